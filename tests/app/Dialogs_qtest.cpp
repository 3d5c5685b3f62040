// The real file-open dialog (shown, never run modally): "(*.EXE)" offers executables in
// any letter case and nothing else.
#include <QFileDialog>
#include <QListView>
#include <QTemporaryDir>
#include <QtTest>

#include "app/Dialogs.h"

using namespace kestrello;

class DialogsTest : public QObject {
  Q_OBJECT
 private slots:
  void exeFilterMatchesAnyCase() {
    QTemporaryDir dir;
    for (const char* name : {"a.exe", "B.EXE", "c.Exe", "notes.txt", "game.exe.bak"}) {
      QFile file(dir.path() + QLatin1Char('/') + QLatin1String(name));
      QVERIFY(file.open(QIODevice::WriteOnly));
    }
    const std::unique_ptr<QFileDialog> dialog =
        MakeOpenFileDialog(nullptr, {QStringLiteral("(*.EXE)"), QStringLiteral("All files (*)")});
    dialog->setDirectory(dir.path());
    dialog->show();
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
    QTRY_COMPARE(names(), (QStringList{"B.EXE", "a.exe", "c.Exe"}));
    dialog->close();
  }
};

QTEST_MAIN(DialogsTest)
#include "Dialogs_qtest.moc"
