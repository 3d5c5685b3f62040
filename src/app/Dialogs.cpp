/*
 * Backs the dialog seam with Qt's own boxes. The single static QtDialogs serves whenever no other
 * Dialogs is installed, and CurrentDialogs checks the unowned pointer set by SetDialogs on each
 * call.
 */
#include "app/Dialogs.h"

#include <QFileDialog>
#include <QMessageBox>

namespace kestrello {
namespace {

// Stop shows as Qt's Critical icon; the fallback return covers a value outside the enum.
QMessageBox::Icon ToQt(MsgIcon icon) {
  switch (icon) {
    case MsgIcon::Information: return QMessageBox::Information;
    case MsgIcon::Warning: return QMessageBox::Warning;
    case MsgIcon::Question: return QMessageBox::Question;
    case MsgIcon::Stop: return QMessageBox::Critical;
  }
  return QMessageBox::NoIcon;
}

class QtDialogs : public Dialogs {
 public:
  MsgResult Message(QWidget* owner, const QString& caption, const QString& text, MsgIcon icon,
                    MsgButtons buttons) override {
    QString shown = text;
    shown.replace(QLatin1Char('\r'), QLatin1Char('\n'));  // a lone CR is a line break
    QMessageBox box(ToQt(icon), caption, shown,
                    buttons == MsgButtons::YesNo ? QMessageBox::Yes | QMessageBox::No
                                                 : QMessageBox::Ok,
                    owner);
    int answer = box.exec();
    // With only OK there is no choice to report, so the box's answer is ignored; with Yes and No,
    // any answer other than Yes counts as No.
    if (buttons == MsgButtons::Ok) return MsgResult::Ok;
    return answer == QMessageBox::Yes ? MsgResult::Yes : MsgResult::No;
  }

  std::optional<QString> OpenFile(QWidget* owner, const QStringList& filters) override {
    const std::unique_ptr<QFileDialog> dialog = MakeOpenFileDialog(owner, filters);
    if (dialog->exec() != QDialog::Accepted || dialog->selectedFiles().isEmpty()) return {};
    return dialog->selectedFiles().front();
  }

  std::optional<QString> BrowseForFolder(QWidget* owner, const QString& title,
                                         const QString& start) override {
    QString dir = QFileDialog::getExistingDirectory(owner, title, start, QFileDialog::ShowDirsOnly);
    // Qt returns an empty path when the folder dialog is cancelled, so that becomes nothing.
    if (dir.isEmpty()) return {};
    return dir;
  }
};

QtDialogs& RealDialogs() {
  static QtDialogs real;
  return real;
}

Dialogs* g_current = nullptr;

}  // namespace

std::unique_ptr<QFileDialog> MakeOpenFileDialog(QWidget* owner, const QStringList& filters) {
  auto dialog = std::make_unique<QFileDialog>(owner);
  // Qt's own dialog is used rather than the desktop's, and clearing CaseSensitive matches file
  // names against the filters regardless of case.
  dialog->setOption(QFileDialog::DontUseNativeDialog, true);
  dialog->setFileMode(QFileDialog::ExistingFile);
  dialog->setNameFilters(filters);
  dialog->setFilter(dialog->filter() & ~QDir::CaseSensitive);
  return dialog;
}

Dialogs& CurrentDialogs() { return g_current ? *g_current : RealDialogs(); }

Dialogs* SetDialogs(Dialogs* dialogs) {
  Dialogs* previous = g_current;
  g_current = dialogs;
  return previous;
}

}  // namespace kestrello
