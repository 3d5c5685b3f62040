/*
 * Implements the Dialogs seam with Qt's own widgets and holds the switch between it and a
 * replacement a test installs. QtDialogs shows message boxes and opens the dialogs that
 * MakeOpenFileDialog and MakeFolderDialog build, so a test can inspect the very dialog the program
 * would show without opening it. CurrentDialogs hands out whatever SetDialogs last installed, and
 * otherwise one QtDialogs made on first use. When the games filter is offered, GamesFilterModel
 * sits between the dialog and its file-system model and decides file by file what is listed.
 */
#include "gui/Dialogs.h"

#include <QFileDialog>
#include <QFileSystemModel>
#include <QMessageBox>
#include <QSortFilterProxyModel>

namespace kestrello {
namespace {

QMessageBox::Icon ToQt(MsgIcon icon) {
  switch (icon) {
    case MsgIcon::Information: return QMessageBox::Information;
    case MsgIcon::Warning: return QMessageBox::Warning;
    case MsgIcon::Question: return QMessageBox::Question;
    case MsgIcon::Stop: return QMessageBox::Critical;
  }
  // Reached only for a value outside the four named ones, since each case returns.
  return QMessageBox::NoIcon;
}

// Under GamesFilter(), the files to show are .exe files and files the user may run; no
// name pattern says that. The dialog's own model is told to disable rather than hide the
// names its patterns refuse, and this model decides what is shown: under the games filter
// by the files themselves, under any other by the patterns.
class GamesFilterModel : public QSortFilterProxyModel {
 public:
  // The dialog, as its parent, deletes it. Each filter change alters the rule filterAcceptsRow
  // applies, so the rows are filtered again.
  explicit GamesFilterModel(QFileDialog* dialog) : QSortFilterProxyModel(dialog), dialog_(dialog) {
    connect(dialog, &QFileDialog::filterSelected, this, [this] { invalidateFilter(); });
  }

  void setSourceModel(QAbstractItemModel* model) override {
    QSortFilterProxyModel::setSourceModel(model);
    // Disabling instead of hiding keeps every name in the source model. filterAcceptsRow can then
    // read the enabled flag under ordinary filters, and show files the patterns refuse under the
    // games filter.
    if (auto* files = qobject_cast<QFileSystemModel*>(model)) files->setNameFilterDisables(true);
  }

  Qt::ItemFlags flags(const QModelIndex& index) const override {
    Qt::ItemFlags flags = QSortFilterProxyModel::flags(index);
    // Under the games filter the patterns would leave a native program without .exe greyed out;
    // forcing ItemIsEnabled lets it be chosen.
    return GamesShown() ? flags | Qt::ItemIsEnabled : flags;
  }

 protected:
  bool filterAcceptsRow(int row, const QModelIndex& parent) const override {
    const auto* files = qobject_cast<const QFileSystemModel*>(sourceModel());
    // With no file-system model there is nothing to judge, so every row passes.
    if (files == nullptr) return true;
    const QModelIndex index = files->index(row, 0, parent);
    // Folders always pass so the user can walk into them.
    if (files->isDir(index)) return true;
    // The source model has already disabled the names the patterns refuse, so that flag is the
    // answer.
    if (!GamesShown()) return files->flags(index) & Qt::ItemIsEnabled;
    const QFileInfo file = files->fileInfo(index);
    // For example, game.EXE passes by its suffix, a script with the execute bit passes by its
    // permission, and readme.txt fails.
    return file.suffix().compare(QLatin1String("exe"), Qt::CaseInsensitive) == 0 ||
           file.isExecutable();
  }

 private:
  // Read from the dialog on each call, so no state here has to follow filter changes.
  bool GamesShown() const { return dialog_->selectedNameFilter() == GamesFilter(); }

  QFileDialog* dialog_;
};

class QtDialogs : public Dialogs {
 public:
  MsgResult Message(QWidget* owner, const QString& caption, const QString& text, MsgIcon icon,
                    MsgButtons buttons) override {
    QString shown = text;
    // The box breaks lines at LF, so "a\rb" shows as two lines.
    shown.replace(QLatin1Char('\r'), QLatin1Char('\n'));  // a lone CR is a line break
    QMessageBox box(
        ToQt(icon), caption, shown,
        buttons == MsgButtons::YesNo ? QMessageBox::Yes | QMessageBox::No : QMessageBox::Ok, owner);
    int answer = box.exec();
    // With only an OK button the answer does not matter, even when the box was closed another way.
    if (buttons == MsgButtons::Ok) return MsgResult::Ok;
    // Anything but Yes, closing the box included, counts as No.
    return answer == QMessageBox::Yes ? MsgResult::Yes : MsgResult::No;
  }

  std::optional<QString> OpenFile(QWidget* owner, const QStringList& filters) override {
    const std::unique_ptr<QFileDialog> dialog = MakeOpenFileDialog(owner, filters);
    // A cancel, or an accept with nothing selected, gives nothing. Otherwise the first selection
    // is returned; ExistingFile permits one.
    if (dialog->exec() != QDialog::Accepted || dialog->selectedFiles().isEmpty()) return {};
    return dialog->selectedFiles().front();
  }

  std::optional<QString> BrowseForFolder(QWidget* owner, const QString& title,
                                         const QString& start) override {
    const std::unique_ptr<QFileDialog> dialog = MakeFolderDialog(owner, title, start);
    if (dialog->exec() != QDialog::Accepted || dialog->selectedFiles().isEmpty()) return {};
    return dialog->selectedFiles().front();
  }
};

// Built on first use and kept until the program ends.
QtDialogs& RealDialogs() {
  static QtDialogs real;
  return real;
}

// Not owned; null means the real dialogs.
Dialogs* g_current = nullptr;

}  // namespace

QString GamesFilter() { return QStringLiteral("Games (*.exe and programs)"); }

std::unique_ptr<QFileDialog> MakeOpenFileDialog(QWidget* owner, const QStringList& filters) {
  auto dialog = std::make_unique<QFileDialog>(owner);
  dialog->setOption(QFileDialog::DontUseNativeDialog, true);
  dialog->setFileMode(QFileDialog::ExistingFile);
  // The proxy is installed only when the games filter is offered; other dialogs keep Qt's plain
  // pattern filtering.
  if (filters.contains(GamesFilter())) dialog->setProxyModel(new GamesFilterModel(dialog.get()));
  dialog->setNameFilters(filters);
  // Hidden lists dot-files and dot-folders; clearing CaseSensitive lets *.exe match GAME.EXE.
  dialog->setFilter((dialog->filter() | QDir::Hidden) & ~QDir::CaseSensitive);
  return dialog;
}

std::unique_ptr<QFileDialog> MakeFolderDialog(QWidget* owner, const QString& title,
                                              const QString& start) {
  auto dialog = std::make_unique<QFileDialog>(owner, title, start);
  dialog->setOption(QFileDialog::DontUseNativeDialog, true);
  dialog->setFileMode(QFileDialog::Directory);
  dialog->setOption(QFileDialog::ShowDirsOnly, true);
  dialog->setFilter(dialog->filter() | QDir::Hidden);
  return dialog;
}

Dialogs& CurrentDialogs() { return g_current ? *g_current : RealDialogs(); }

Dialogs* SetDialogs(Dialogs* dialogs) {
  // Handing back the previous one lets a test put it back when it is done, including when installs
  // are nested.
  Dialogs* previous = g_current;
  g_current = dialogs;
  return previous;
}

}  // namespace kestrello
