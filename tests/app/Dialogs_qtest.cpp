// The real file-open dialog and folder browser (shown, never run modally): "(*.EXE)"
// offers executables in any letter case and nothing else; the games filter offers .exe
// files and programs; hidden folders are shown, where launchers keep their games.
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QListView>
#include <QTemporaryDir>
#include <QtTest>

#include "gui/Dialogs.h"

using namespace kestrello;

namespace {

// Creates an empty file and sets its permissions. A failing QVERIFY here returns from this helper
// and marks the test failed.
void MakeFile(const QString& path, QFileDevice::Permissions permissions) {
  QFile file(path);
  QVERIFY(file.open(QIODevice::WriteOnly));
  QVERIFY(file.setPermissions(permissions));
}

// The names the dialog's list shows, sorted, and whether each can be picked.
QStringList ShownNames(QFileDialog& dialog, QStringList* disabled = nullptr) {
  // Finds the dialog's list view by object name. When it is missing, the returned "no list" entry
  // makes the comparison fail instead of dereferencing null.
  auto* list = dialog.findChild<QListView*>(QStringLiteral("listView"));
  if (list == nullptr) return {QStringLiteral("no list")};
  QStringList shown;
  const QModelIndex root = list->rootIndex();
  // Counts only rows under the root index, i.e. the entries of the folder being shown.
  for (int row = 0; row < list->model()->rowCount(root); ++row) {
    const QModelIndex index = list->model()->index(row, 0, root);
    shown << index.data().toString();
    // Records every shown entry whose flags lack ItemIsEnabled, meaning the user cannot pick it.
    if (disabled && !(index.flags() & Qt::ItemIsEnabled)) *disabled << index.data().toString();
  }
  // Sorting is case-sensitive by character code, so ".hidden_tool" sorts first and "B.EXE" sorts
  // before "a.exe".
  shown.sort();
  return shown;
}

}  // namespace

class DialogsTest : public QObject {
  Q_OBJECT
 private slots:
  void exeFilterMatchesAnyCase() {
    QTemporaryDir dir;
    // Only the three .exe names, whatever their letter case, may show. "notes.txt" and
    // "game.exe.bak" must not.
    for (const char* name : {"a.exe", "B.EXE", "c.Exe", "notes.txt", "game.exe.bak"}) {
      QFile file(dir.path() + QLatin1Char('/') + QLatin1String(name));
      QVERIFY(file.open(QIODevice::WriteOnly));
    }
    const std::unique_ptr<QFileDialog> dialog =
        MakeOpenFileDialog(nullptr, {QStringLiteral("(*.EXE)"), QStringLiteral("All files (*)")});
    dialog->setDirectory(dir.path());
    dialog->show();
    // With no other choice made, the first filter is the selected one.
    QCOMPARE(dialog->selectedNameFilter(), QStringLiteral("(*.EXE)"));
    auto* list = dialog->findChild<QListView*>(QStringLiteral("listView"));
    QVERIFY(list);
    auto names = [&] {
      QStringList shown;
      const QModelIndex root = list->rootIndex();
      for (int row = 0; row < list->model()->rowCount(root); ++row)
        shown << list->model()->index(row, 0, root).data().toString();
      shown.sort();
      return shown;
    };
    // QTRY because the dialog's file model fills the list after show() returns.
    QTRY_COMPARE(names(), (QStringList{"B.EXE", "a.exe", "c.Exe"}));
    dialog->close();
  }

  void gamesFilterShowsExeFilesAndPrograms() {
    QTemporaryDir dir;
    const QString at = dir.path() + QLatin1Char('/');
    const auto plain = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    const auto runnable = plain | QFileDevice::ExeOwner | QFileDevice::ExeUser;
    // Without an execute bit, an .exe still shows through its extension, while the runnable files
    // show through their execute bits.
    MakeFile(at + "Game.EXE", plain);  // a Windows program needs no execute bit
    MakeFile(at + "launcher.exe", plain);
    MakeFile(at + "hl2_linux", runnable);
    MakeFile(at + "start.sh", runnable);
    MakeFile(at + ".hidden_tool", runnable);
    MakeFile(at + "readme.txt", plain);
    MakeFile(at + "game.exe.bak", plain);
    MakeFile(at + "data.pak", plain);
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("bin")));
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral(".steam")));

    const std::unique_ptr<QFileDialog> dialog =
        MakeOpenFileDialog(nullptr, {GamesFilter(), QStringLiteral("All files (*)")});
    dialog->setDirectory(dir.path());
    dialog->show();
    QCOMPARE(GamesFilter(), QStringLiteral("Games (*.exe and programs)"));
    QCOMPARE(dialog->selectedNameFilter(), GamesFilter());
    QStringList disabled;
    // Five files plus the folders bin and .steam. readme.txt, game.exe.bak and data.pak are
    // hidden, and none of the seven is disabled.
    QTRY_COMPARE(ShownNames(*dialog, &disabled),
                 (QStringList{".hidden_tool", ".steam", "Game.EXE", "bin", "hl2_linux",
                              "launcher.exe", "start.sh"}));
    QVERIFY2(disabled.isEmpty(), qPrintable(disabled.join(' ')));

    // The user's pick of "All files (*)" shows every file, each one choosable.
    auto* types = dialog->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
    QVERIFY(types);
    // Key_Down moves the type combo to its second entry, "All files (*)".
    QTest::keyClick(types, Qt::Key_Down);
    QCOMPARE(dialog->selectedNameFilter(), QStringLiteral("All files (*)"));
    disabled.clear();
    // Eight files plus two folders gives 10 entries.
    QTRY_COMPARE(ShownNames(*dialog, &disabled).size(), 10);
    QVERIFY2(disabled.isEmpty(), qPrintable(disabled.join(' ')));
    // And back.
    QTest::keyClick(types, Qt::Key_Up);
    // Back on the games filter: the same 7 entries as before.
    QTRY_COMPARE(ShownNames(*dialog).size(), 7);
    dialog->close();
  }

  void folderBrowserShowsHiddenFolders() {
    QTemporaryDir dir;
    for (const char* folder : {".local", ".steam", "Games"})
      QVERIFY(QDir(dir.path()).mkdir(QLatin1String(folder)));
    MakeFile(dir.path() + "/notes.txt", QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    const std::unique_ptr<QFileDialog> dialog =
        MakeFolderDialog(nullptr, QStringLiteral("Select Game Screenshots Folder!"), dir.path());
    dialog->show();
    QCOMPARE(dialog->windowTitle(), QStringLiteral("Select Game Screenshots Folder!"));
    QCOMPARE(QDir(dialog->directory()).canonicalPath(), QDir(dir.path()).canonicalPath());
    // Only folders show, hidden ones included; notes.txt is left out.
    QTRY_COMPARE(ShownNames(*dialog), (QStringList{".local", ".steam", "Games"}));
    dialog->close();
  }
};

QTEST_MAIN(DialogsTest)
#include "Dialogs_qtest.moc"
