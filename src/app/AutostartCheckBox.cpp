#include "app/AutostartCheckBox.h"

#include <exception>

#include <QCoreApplication>
#include <QEvent>
#include <QFileInfo>
#include <QFileSystemWatcher>

#include "app/ErrorReport.h"
#include "platform/FileError.h"

namespace kestrello {

AutostartCheckBox::AutostartCheckBox(QWidget* parent, std::string entryPath, std::string program)
    : QCheckBox(QStringLiteral("Start with my desktop session"), parent) {
  setObjectName(QStringLiteral("startWithSession"));
  if (program.empty()) program = QCoreApplication::applicationFilePath().toStdString();
  if (entryPath.empty()) {
    try {
      entryPath = DefaultAutostartPath();
    } catch (const FileError& e) {
      // No home folder: nowhere to put the entry, and the box says why.
      setEnabled(false);
      setToolTip(QString::fromUtf8(e.what()));
      return;
    }
  }
  entry_.emplace(std::move(entryPath), std::move(program));
  setToolTip(QString::fromStdString(entry_->Path()));
  watcher_ = new QFileSystemWatcher(this);
  connect(watcher_, &QFileSystemWatcher::directoryChanged, this, &AutostartCheckBox::Refresh);
  Watch();
  Refresh();
  // clicked, not toggled: Refresh's own setChecked must not write the entry.
  connect(this, &QCheckBox::clicked, this, &AutostartCheckBox::Apply);
}

void AutostartCheckBox::Refresh() {
  if (!entry_) return;
  setChecked(entry_->Enabled());
  Watch();  // a folder removed and made again is a new one to watch
}

void AutostartCheckBox::Watch() {
  const QString folder = QFileInfo(QString::fromStdString(entry_->Path())).absolutePath();
  if (!watcher_->directories().contains(folder) && QFileInfo(folder).isDir())
    watcher_->addPath(folder);
}

void AutostartCheckBox::showEvent(QShowEvent* event) {
  Refresh();
  QCheckBox::showEvent(event);
}

bool AutostartCheckBox::event(QEvent* event) {
  if (event->type() == QEvent::WindowActivate) Refresh();
  return QCheckBox::event(event);
}

void AutostartCheckBox::Apply(bool enabled) {
  try {
    entry_->SetEnabled(enabled);
  } catch (...) {
    ShowException(std::current_exception());
  }
  Refresh();  // after a failure the box shows what is really on disk
}

}  // namespace kestrello
