// The main window: profile list commands, the log, start-up and shut-down against a
// temporary data folder.
#include <sys/stat.h>
#include <unistd.h>

#include <QAbstractItemModelTester>
#include <QAction>
#include <QListView>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include "app/AppTestFiles.h"
#include "gui/ProfileEditor.h"
#include "app/ProfileListModel.h"
#include "app/ProfileListView.h"
#include "app/MainWindow.h"
#include "support/RecordingDialogs.h"

using namespace kestrello;
using namespace kestrello::testing;

namespace {

// A solid 32×32 icon of one colour, so icons can be told apart by the colour at their centre.
QIcon Swatch(QColor colour) {
  QPixmap pixmap(32, 32);
  pixmap.fill(colour);
  return QIcon(pixmap);
}

// Reads the centre pixel (16,16) of the icon at 32×32; it is compared with QColor::rgb() of the
// swatch colour.
QRgb IconColour(const QIcon& icon) { return icon.pixmap(32, 32).toImage().pixel(16, 16); }

// The window's profile names in list order, joined by commas, e.g. "Alpha,Gamma" after Beta is
// deleted.
QString Names(MainWindow& window) {
  QStringList names;
  for (int i = 0; i < window.Games().Count(); ++i)
    names << QString::fromStdString(window.Games().At(i).GameName);
  return names.join(QLatin1Char(','));
}

// Stands in for the profile dialogs. Add always returns "Added" with a green icon.
// AddFromInstalledGames counts its openings and returns "Picked" with a blue icon. Edit records
// which profile and icon it was shown and cancels unless rename_to is set.
class FakeEditor : public ProfileEditor {
 public:
  explicit FakeEditor(MainWindow& window) : window_(window) {}
  std::optional<EditedProfile> Add() override {
    GameProfile added;
    added.GameName = "Added";
    added.JpegQuality = 75;
    return EditedProfile{added, Swatch(Qt::green)};
  }
  std::optional<EditedProfile> AddFromInstalledGames() override {
    ++installedGamesOpenings;
    GameProfile picked;
    picked.GameName = "Picked";
    return EditedProfile{picked, Swatch(Qt::blue)};
  }
  std::optional<EditedProfile> Edit(ProfileId id, const QIcon& icon) override {
    // The profile is found by id through IndexOf at each call, so it is the one at its current row
    // even after earlier deletes.
    edited.push_back(window_.Games().At(window_.Games().IndexOf(id)).GameName);
    shownIcons.push_back(icon);
    if (rename_to.empty()) return std::nullopt;
    GameProfile p = window_.Games().At(window_.Games().IndexOf(id));
    p.GameName = rename_to;
    // A rename keeps the icon the editor was shown, so only the name differs from the stored
    // profile.
    return EditedProfile{p, icon};
  }
  std::vector<std::string> edited;  // the names of the profiles opened for editing
  std::vector<QIcon> shownIcons;
  int installedGamesOpenings = 0;
  std::string rename_to;  // what an edit saves as the name; empty: the edit is cancelled

 private:
  MainWindow& window_;
};

}  // namespace

// Each test builds its own MainWindow on a fresh temporary data folder made by init.
class MainWindowTest : public QObject {
  Q_OBJECT

  std::unique_ptr<QTemporaryDir> dir_;
  std::string folder_;

  // Puts the data files in the test's folder and reports a tray as available; every other option
  // keeps its default.
  MainWindowOptions Options() const {
    MainWindowOptions options;
    options.dataFolder = folder_;
    options.trayAvailable = [] { return true; };
    return options;
  }

 private slots:
  // Runs before every test function, so no test sees files left by another. The trailing '/' lets
  // paths be built as folder_ + "name".
  void init() {
    dir_ = std::make_unique<QTemporaryDir>();
    folder_ = dir_->path().toStdString() + "/";
  }

  void windowLooksAsDesigned() {
    RecordingDialogs dialogs;
    MainWindow window(Options());
    QCOMPARE(window.windowTitle(), QStringLiteral("Kestrello 1.0"));
    // The exact size and the button rectangles below fix the window layout pixel for pixel.
    QCOMPARE(window.size(), QSize(599, 573));
    QVERIFY(!(window.windowFlags() & Qt::WindowMaximizeButtonHint));
    struct Expected {
      const char* name;
      QRect geometry;
      const char* caption;
    };
    const Expected buttons[] = {
        {"addButton", {472, 64, 105, 25}, "Add Game Profile"},
        {"editButton", {472, 104, 105, 25}, "Edit Game Profile"},
        {"deleteButton", {472, 144, 105, 25}, "Delete Game Profile"},
        {"convertButton", {472, 184, 105, 25}, "Convert Now"},
        {"convertAllButton", {472, 224, 105, 25}, "Convert All Now"},
    };
    for (const Expected& e : buttons) {
      auto* button = window.findChild<QPushButton*>(QString::fromLatin1(e.name));
      QVERIFY2(button, e.name);
      QCOMPARE(button->geometry(), e.geometry);
      QCOMPARE(button->text(), QString::fromLatin1(e.caption));
      QVERIFY(button->isEnabled());
    }
    auto* list = window.findChild<QListView*>(QStringLiteral("profileView"));
    QVERIFY(list);
    QCOMPARE(list->geometry(), QRect(8, 16, 449, 249));
    QCOMPARE(list->viewMode(), QListView::IconMode);
    auto* logView = window.findChild<QPlainTextEdit*>(QStringLiteral("logView"));
    QVERIFY(logView && logView->isReadOnly());
    QVERIFY(window.isVisible());
    QVERIFY(dialogs.messages.empty());
  }

  // QAbstractItemModelTester checks the model's contract after each change and fails the test
  // through QtTest on any breach.
  void modelFollowsTheList() {
    GamesList games;
    ProfileListModel model(games);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    GameProfile p;
    p.GameName = "Loaded";
    games.Add(p);
    // Adding to the GamesList alone does not reach the model until Reload.
    QCOMPARE(model.rowCount(), 0);  // rows come with Reload
    model.Reload();
    QCOMPARE(model.rowCount(), 1);
    // A profile loaded without an icon still gets a non-null decoration.
    QVERIFY(!model.index(0, 0).data(Qt::DecorationRole).value<QIcon>().isNull());

    std::vector<ProfileId> ids;
    const QColor colours[] = {Qt::red, Qt::blue, Qt::yellow};
    for (int i = 0; i < 3; ++i) {
      p.GameName = std::string(1, char('A' + i));
      p.InputFormat = p.OutputFormat = PictureFormat{9};  // odd format codes show all the same
      ids.push_back(model.Add(p, Swatch(colours[i])));
    }
    QCOMPARE(games.Count(), 4);
    QCOMPARE(model.rowCount(), 4);
    // Row 2 is "B" because "Loaded" is row 0 and "A" is row 1; the tooltip repeats the name.
    QCOMPARE(model.index(2, 0).data().toString(), QStringLiteral("B"));
    QCOMPARE(model.index(2, 0).data(Qt::ToolTipRole).toString(), QStringLiteral("B"));
    QCOMPARE(model.IdAt(2), ids[1]);

    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    p.GameName = "Bee";
    // Update reports true when the profile changed and false for an identical one. Two dataChanged
    // signals are expected across both calls, the first for row 2.
    QVERIFY(model.Update(ids[1], p, Swatch(Qt::green)));
    QVERIFY(!model.Update(ids[1], p, Swatch(Qt::green)));  // the same profile
    QCOMPARE(changed.size(), 2);
    QCOMPARE(changed[0][0].value<QModelIndex>().row(), 2);
    QCOMPARE(model.index(2, 0).data().toString(), QStringLiteral("Bee"));
    QCOMPARE(IconColour(model.Icon(ids[1])), QColor(Qt::green).rgb());

    // Deleting "A" (row 1) shifts the later rows up: "Bee" moves to row 1 and yellow "C" to row 2,
    // with its icon still on it. The deleted id's icon becomes null.
    model.Delete(ids[0]);
    QCOMPARE(games.Count(), 3);
    QCOMPARE(model.rowCount(), 3);
    QCOMPARE(model.index(1, 0).data().toString(), QStringLiteral("Bee"));
    QCOMPARE(IconColour(model.index(2, 0).data(Qt::DecorationRole).value<QIcon>()),
             QColor(Qt::yellow).rgb());
    QVERIFY(model.Icon(ids[0]).isNull());

    // Clear empties the model and the underlying GamesList together.
    model.Clear();
    QCOMPARE(model.rowCount(), 0);
    QCOMPARE(games.Count(), 0);
  }

  // The recorded answer to the confirmation box: Yes removes Beta, No leaves all three profiles.
  void deleteKeepsIconsAligned_data() {
    QTest::addColumn<int>("answer");
    QTest::addColumn<QString>("names");
    QTest::newRow("yes") << int(MsgResult::Yes) << QStringLiteral("Alpha,Gamma");
    QTest::newRow("no") << int(MsgResult::No) << QStringLiteral("Alpha,Beta,Gamma");
  }
  // Each row gets its own colour through Update, so an icon left at the wrong row after the delete
  // would show as the wrong colour on Gamma.
  void deleteKeepsIconsAligned() {
    QFETCH(int, answer);
    QFETCH(QString, names);
    WriteCurrentSettings(folder_);
    WriteProfiles(folder_, {"Alpha", "Beta", "Gamma"});
    RecordingDialogs dialogs;
    MainWindow window(Options());
    QCOMPARE(window.Profiles().rowCount(), 3);
    // Colours that tell the icons apart.
    const QColor colours[] = {Qt::red, Qt::blue, Qt::yellow};
    for (int i = 0; i < 3; ++i) {
      const ProfileId id = window.Games().IdAt(i);
      window.Profiles().Update(id, window.Games().At(i), Swatch(colours[i]));
    }

    window.SelectRow(1);
    // The queued answer is taken by the confirmation box that DeleteProfileCommand shows.
    dialogs.answers.push_back(MsgResult(answer));
    window.DeleteProfileCommand();

    QCOMPARE(dialogs.messages.size(), size_t(1));
    QCOMPARE(dialogs.messages[0].caption, QStringLiteral("Delete Confirmation"));
    // The two lines of the question are separated by '\r'.
    QCOMPARE(dialogs.messages[0].text,
             QStringLiteral("You are about to delete the game profile: \"Beta\"\r"
                            "Are your sure you wish to delete this profile ?"));
    QCOMPARE(dialogs.messages[0].icon, MsgIcon::Question);
    QCOMPARE(dialogs.messages[0].buttons, MsgButtons::YesNo);
    QCOMPARE(Names(window), names);
    auto* list = window.findChild<QListView*>(QStringLiteral("profileView"));
    const int count = window.Games().Count();
    QCOMPARE(list->model()->rowCount(), count);
    // Row 1 stays selected; after a Yes it holds Gamma, which moved up.
    QCOMPARE(window.SelectedRow(), 1);  // the selection stays where it was
    const QModelIndex last = list->model()->index(count - 1, 0);
    QCOMPARE(last.data().toString(), QStringLiteral("Gamma"));
    QCOMPARE(IconColour(last.data(Qt::DecorationRole).value<QIcon>()), QColor(Qt::yellow).rgb());
  }

  // With no profile selected and none loaded, each of the four commands shows exactly one warning
  // and does nothing else. Convert All warns about an empty list instead of a missing selection.
  void commandsWithoutSelection() {
    RecordingDialogs dialogs;
    MainWindow window(Options());
    FakeEditor editor(window);
    window.SetProfileEditor(&editor);
    window.DeleteProfileCommand();
    window.EditProfileCommand();
    window.ConvertSelectedCommand();
    window.ConvertAllCommand();
    const std::pair<const char*, const char*> expected[] = {
        {"Select game profile", "Please Select a game profile first"},
        {"Select game profile", "Please Select a game profile first"},
        {"No Profile selected!",
         "There are is no game profile selected, please select a game profile first!"},
        {"No Profiles!", "There are no gameprofiles present, please add some game profiles first!"},
    };
    QCOMPARE(dialogs.messages.size(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i) {
      QCOMPARE(dialogs.messages[i].caption, QString::fromLatin1(expected[i].first));
      QCOMPARE(dialogs.messages[i].text, QString::fromLatin1(expected[i].second));
      QCOMPARE(dialogs.messages[i].icon, MsgIcon::Warning);
    }
    // Neither the editor nor the log is reached by a refused command.
    QVERIFY(editor.edited.empty());
    QCOMPARE(window.findChild<QPlainTextEdit*>(QStringLiteral("logView"))->toPlainText(),
             QString());
  }

  // The Add button and the edit action both go through the editor set with SetProfileEditor.
  void addAndEditReachTheEditor() {
    RecordingDialogs dialogs;
    MainWindow window(Options());
    FakeEditor editor(window);
    window.SetProfileEditor(&editor);
    window.findChild<QPushButton*>(QStringLiteral("addButton"))->click();
    auto* list = window.findChild<QListView*>(QStringLiteral("profileView"));
    QCOMPARE(list->model()->rowCount(), 1);
    QCOMPARE(list->model()->index(0, 0).data().toString(), QStringLiteral("Added"));
    window.SelectRow(0);
    window.findChild<QAction*>(QStringLiteral("editAction"))->trigger();
    QCOMPARE(editor.edited, std::vector<std::string>{"Added"});
    QCOMPARE(IconColour(editor.shownIcons.at(0)), QColor(Qt::green).rgb());

    // Enter and a double-click on the profile edit it too.
    list->setFocus();
    QTest::keyClick(list, Qt::Key_Return);
    // Enter on the focused list opens the selected profile a second time.
    QCOMPARE(editor.edited.size(), std::size_t(2));
    const QRect item = list->visualRect(list->model()->index(0, 0));
    // As a mouse sends it: a click, then the second press as a double-click.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, item.center());
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, item.center());
    // The click and double-click add exactly one more edit, three in all.
    QCOMPARE(editor.edited, (std::vector<std::string>{"Added", "Added", "Added"}));
  }

  // The empty list says how to add a game; its menu adds one from the installed games.
  void emptyListHintAndAddFromInstalledGames() {
    // Current settings are written first so start-up shows no new-version message.
    WriteCurrentSettings(folder_);
    RecordingDialogs dialogs;
    MainWindow window(Options());
    FakeEditor editor(window);
    window.SetProfileEditor(&editor);
    auto* view = window.findChild<ProfileListView*>(QStringLiteral("profileView"));
    QVERIFY(view);
    // With no profiles the list shows its hint on how to add a game.
    QVERIFY(view->HintShown());

    auto* menu = window.findChild<QMenu*>(QStringLiteral("profileMenu"));
    auto* fromInstalled = window.findChild<QAction*>(QStringLiteral("addFromInstalledAction"));
    QVERIFY(fromInstalled);
    QCOMPARE(fromInstalled->text(), QStringLiteral("Add from installed games…"));
    const QList<QAction*> entries = menu->actions();
    // The "from installed games" entry sits right after the plain add entry in the list's menu.
    QCOMPARE(entries.indexOf(fromInstalled),
             entries.indexOf(window.findChild<QAction*>(QStringLiteral("addAction"))) + 1);
    // UpdateProfileMenu sets the enabling; adding from installed games does not need a selection.
    window.UpdateProfileMenu();
    QVERIFY(fromInstalled->isEnabled());

    // The picked profile is added, the hint goes away, and profiles.dat holds it at once.
    fromInstalled->trigger();
    QCOMPARE(editor.installedGamesOpenings, 1);
    QCOMPARE(Names(window), QStringLiteral("Picked"));
    QVERIFY(!view->HintShown());
    GamesList onDisk;
    onDisk.LoadFromFile(folder_ + "profiles.dat");
    QCOMPARE(onDisk.Count(), 1);
    QCOMPARE(onDisk.At(0).GameName, std::string("Picked"));
    QVERIFY(dialogs.messages.empty());
  }

  // Menu actions change their enabling only when UpdateProfileMenu runs. With no selection only
  // Add is enabled; after selecting row 0 all three are.
  void contextMenuEnabling() {
    WriteCurrentSettings(folder_);
    WriteProfiles(folder_, {"Alpha"});
    RecordingDialogs dialogs;
    MainWindow window(Options());
    auto* add = window.findChild<QAction*>(QStringLiteral("addAction"));
    auto* edit = window.findChild<QAction*>(QStringLiteral("editAction"));
    auto* del = window.findChild<QAction*>(QStringLiteral("deleteAction"));
    window.UpdateProfileMenu();
    QVERIFY(add->isEnabled() && !edit->isEnabled() && !del->isEnabled());
    window.SelectRow(0);
    window.UpdateProfileMenu();
    QVERIFY(add->isEnabled() && edit->isEnabled() && del->isEnabled());
  }

  // A fixed clock and regional separators make the prefix exact. 5 March 2007 21:07:30 with '.'
  // and 'h' gives "05.03.2007 21h07": day and month have two digits and the seconds are dropped.
  void logLinesCarryTheRegionalPrefix() {
    MainWindowOptions options = Options();
    RegionalSettings regional = RegionalSettings::English();
    regional.DateSeparator = ".";
    regional.TimeSeparator = "h";
    options.regional = regional;
    options.clock = [] {
      LocalTime t;
      t.Year = 2007, t.Month = 3, t.Day = 5, t.Hour = 21, t.Minute = 7, t.Second = 30;
      return t;
    };
    RecordingDialogs dialogs;
    MainWindow window(options);
    window.Log("first");
    window.Log("second");
    QCOMPARE(window.findChild<QPlainTextEdit*>(QStringLiteral("logView"))->toPlainText(),
             QStringLiteral("- 05.03.2007 21h07 - first\n- 05.03.2007 21h07 - second"));
  }

  // Convert Now is disabled first, so the last check shows the pass enables every button again
  // once it ends.
  void convertNowLogsAndEnablesButtons() {
    WriteCurrentSettings(folder_);
    WriteProfiles(folder_, {"Alpha", "Beta"});
    RecordingDialogs dialogs;
    MainWindow window(Options());
    window.findChild<QPushButton*>(QStringLiteral("convertButton"))->setEnabled(false);
    window.ConvertAllCommand();
    // The pass runs asynchronously, so QTRY_VERIFY waits until the runner is idle.
    QTRY_VERIFY(!window.Passes().Busy());
    const QStringList lines =
        window.findChild<QPlainTextEdit*>(QStringLiteral("logView"))->toPlainText().split('\n');
    // Two lines per profile, start and end, in list order: Alpha's pair, then Beta's.
    QCOMPARE(lines.size(), 4);
    const char* endings[] = {
        "Game Alpha: manual converting starts.", "Game Alpha: converting ended.",
        "Game Beta: manual converting starts.", "Game Beta: converting ended."};
    for (int i = 0; i < 4; ++i) QVERIFY2(lines[i].endsWith(QLatin1String(endings[i])), endings[i]);
    for (auto* button : window.findChildren<QPushButton*>()) QVERIFY(button->isEnabled());
    QVERIFY(dialogs.messages.empty());
  }

  // ---- start-up and shut-down

  void firstStartWritesBothFiles() {
    // The data folder as the program finds it: the user's configuration folder.
    const QByteArray saved = qgetenv("XDG_CONFIG_HOME");
    // The options name no data folder here, so the window finds it under XDG_CONFIG_HOME, pointed
    // at the temporary folder. The data ends up in <dir>/kestrello/. The variable is restored once
    // the window is gone.
    qputenv("XDG_CONFIG_HOME", dir_->path().toUtf8());
    {
      RecordingDialogs dialogs;
      MainWindowOptions options;
      options.trayAvailable = [] { return true; };
      MainWindow window(options);
      QVERIFY(window.isVisible());
      // A completed first start clears the first-run flag, which the ini then stores as
      // firstrun=0.
      QVERIFY(!window.FirstRun());
      window.SaveAtShutDown();
      QVERIFY(dialogs.messages.empty());
    }
    qputenv("XDG_CONFIG_HOME", saved);
    const std::string data = folder_ + "kestrello/";
    const std::string ini = ReadText(data + "kestrello.ini");
    QVERIFY2(ini.find("[Settings]") != std::string::npos, ini.c_str());
    for (const char* line : {"Minimized=0", "firstrun=0", "Profile Version=1.0"})
      QVERIFY2(ini.find(line) != std::string::npos, line);
    QVERIFY(QFileInfo::exists(QString::fromStdString(data + "profiles.dat")));
    // An empty list is saved as an existing file of zero bytes.
    QCOMPARE(ReadBytes(data + "profiles.dat").size(), size_t(0));
  }

  void wholeRecordsSurviveWithRunTimeFlagsCleared() {
    WriteCurrentSettings(folder_);
    WriteProfiles(folder_, {"Alpha", "Beta"});
    std::vector<std::uint8_t> bytes = ReadBytes(folder_ + "profiles.dat");
    // Each profile record is 916 bytes; two profiles give 1832.
    QCOMPARE(bytes.size(), size_t(2 * 916));
    for (int r = 0; r < 2; ++r)
      bytes[r * 916 + 309] = bytes[r * 916 + 311] = 1;  // running, converting
    bytes.resize(2 * 916 + 100, 0x55);
    WriteText(folder_ + "profiles.dat", std::string(bytes.begin(), bytes.end()));
    {
      RecordingDialogs dialogs;
      MainWindow window(Options());
      QCOMPARE(window.Games().Count(), 2);
      QCOMPARE(window.Profiles().rowCount(), 2);
      window.SaveAtShutDown();
      QVERIFY(dialogs.messages.empty());
    }
    const std::vector<std::uint8_t> after = ReadBytes(folder_ + "profiles.dat");
    // Only the two whole records come back, 1932 bytes in and 1832 out, with both run-time flags
    // written as 0.
    QCOMPARE(after.size(), size_t(1832));
    for (int r = 0; r < 2; ++r) {
      QCOMPARE(int(after[r * 916 + 309]), 0);
      QCOMPARE(int(after[r * 916 + 311]), 0);
    }
  }

  // "1.00" counts as an older layout although it equals "1.0" as a number, so the check is not a
  // numeric comparison.
  void versionCheck_data() {
    QTest::addColumn<QString>("storedVersion");  // empty: no settings file
    QTest::addColumn<bool>("told");
    QTest::newRow("no settings") << QString() << true;
    QTest::newRow("older layout") << QStringLiteral("1.00") << true;
    QTest::newRow("current") << QStringLiteral("1.0") << false;
  }
  void versionCheck() {
    QFETCH(QString, storedVersion);
    QFETCH(bool, told);
    // An empty storedVersion writes no ini at all, which is the "no settings" row.
    if (!storedVersion.isEmpty())
      WriteText(folder_ + "kestrello.ini",
                "[Settings]\nProfile Version=" + storedVersion.toStdString() + "\n");
    WriteProfiles(folder_, {"Alpha"});
    const std::vector<std::uint8_t> records = ReadBytes(folder_ + "profiles.dat");
    RecordingDialogs dialogs;
    MainWindow window(Options());
    if (told) {
      QCOMPARE(dialogs.messages.size(), size_t(1));
      QCOMPARE(dialogs.messages[0].caption, QStringLiteral("New version"));
      QCOMPARE(dialogs.messages[0].text,
               QStringLiteral("This is the first time your run this new version!\r"
                              "You'll have to recreate your profiles!\r"
                              "The old profiles were kept in ") +
                   QString::fromStdString(folder_ + "profiles.dat.old"));
      QCOMPARE(dialogs.messages[0].icon, MsgIcon::Information);
      // Set aside, not deleted.
      QVERIFY(ReadBytes(folder_ + "profiles.dat.old") == records);
    } else {
      QVERIFY(dialogs.messages.empty());
    }
    // When told, the profiles were moved to profiles.dat.old, so the list is empty and
    // profiles.dat is gone.
    QCOMPARE(window.Games().Count(), told ? 0 : 1);
    QCOMPARE(QFileInfo::exists(QString::fromStdString(folder_ + "profiles.dat")), !told);
    // The version is recorded at once, so a crash before shut-down does not set aside
    // the profiles of this run at the next start.
    QVERIFY(ReadText(folder_ + "kestrello.ini").find("Profile Version=1.0") != std::string::npos);
  }

  // A settings file that cannot be read is shown, never taken for a missing one: neither
  // file is touched, and the program does not run on unseen.
  void unreadableSettingsTouchNothing() {
    const std::string ini = folder_ + "kestrello.ini";
    // A folder at the ini's path makes reading the settings fail rather than look missing.
    QVERIFY(QDir().mkdir(QString::fromStdString(ini)));
    WriteProfiles(folder_, {"Alpha"});
    const std::vector<std::uint8_t> records = ReadBytes(folder_ + "profiles.dat");
    {
      RecordingDialogs dialogs;
      MainWindow window(Options());
      QCOMPARE(dialogs.messages.size(), size_t(1));
      QCOMPARE(dialogs.messages[0].icon, MsgIcon::Stop);
      QVERIFY2(dialogs.messages[0].text.contains(QString::fromStdString(ini)),
               qPrintable(dialogs.messages[0].text));
      // StartFailedUnseen tells the caller the start failed; SaveAtShutDown is still called, and
      // the checks below show it writes neither file.
      QVERIFY(window.StartFailedUnseen());
      window.SaveAtShutDown();
    }
    QVERIFY(ReadBytes(folder_ + "profiles.dat") == records);
    QVERIFY(!QFileInfo::exists(QString::fromStdString(folder_ + "profiles.dat.old")));
    QVERIFY(QFileInfo(QString::fromStdString(ini)).isDir());
  }

  // Adding, editing and deleting reach profiles.dat at once, not only at shut-down.
  void changesAreSavedAtOnce() {
    WriteCurrentSettings(folder_);
    WriteProfiles(folder_, {"Alpha", "Beta"});
    RecordingDialogs dialogs;
    MainWindow window(Options());
    FakeEditor editor(window);
    window.SetProfileEditor(&editor);
    // Reads profiles.dat back into a fresh GamesList at each call, so it shows only what reached
    // the disk.
    auto on_disk = [&] {
      GamesList games;
      games.LoadFromFile(folder_ + "profiles.dat");
      QStringList names;
      for (int i = 0; i < games.Count(); ++i) names << QString::fromStdString(games.At(i).GameName);
      return names.join(QLatin1Char(','));
    };
    window.AddProfileCommand();
    // An added profile goes to the end of the list.
    QCOMPARE(on_disk(), QStringLiteral("Alpha,Beta,Added"));
    window.SelectRow(0);
    dialogs.answers.push_back(MsgResult::Yes);
    window.DeleteProfileCommand();
    QCOMPARE(on_disk(), QStringLiteral("Beta,Added"));
    editor.rename_to = "Renamed";
    window.SelectRow(1);
    window.EditProfileCommand();
    QCOMPARE(on_disk(), QStringLiteral("Beta,Renamed"));
    // Only the delete box was shown; add and edit ask nothing.
    QVERIFY(dialogs.messages.size() == 1);  // the delete confirmation only
    // Saved without a change, or cancelled: nothing to write.
    QVERIFY(QFile::remove(QString::fromStdString(folder_ + "profiles.dat")));
    window.EditProfileCommand();
    editor.rename_to.clear();
    window.EditProfileCommand();
    QVERIFY(!QFileInfo::exists(QString::fromStdString(folder_ + "profiles.dat")));

    // A write that fails is shown; the list in memory keeps the change for the next try.
    QVERIFY(QDir().mkdir(QString::fromStdString(folder_ + "profiles.dat")));
    window.SelectRow(0);
    dialogs.answers.push_back(MsgResult::Yes);
    window.DeleteProfileCommand();
    QCOMPARE(dialogs.messages.size(), size_t(3));
    QCOMPARE(dialogs.messages[2].icon, MsgIcon::Stop);
    QVERIFY2(dialogs.messages[2].text.contains(QStringLiteral("profiles.dat is a folder")),
             qPrintable(dialogs.messages[2].text));
    // The delete of Beta stands in memory although it could not be saved.
    QCOMPARE(Names(window), QStringLiteral("Renamed"));
  }

  void failedLoadIsNotOverwritten() {
    WriteCurrentSettings(folder_);
    // A profile file that cannot be read: a link that leads back to itself.
    const std::string path = folder_ + "profiles.dat";
    // A link to itself cannot be opened, so loading profiles.dat fails.
    QCOMPARE(::symlink(path.c_str(), path.c_str()), 0);
    {
      RecordingDialogs dialogs;
      MainWindow window(Options());
      QCOMPARE(dialogs.messages.size(), size_t(1));
      QCOMPARE(dialogs.messages[0].caption, QStringLiteral("Kestrello (Beta)"));
      QCOMPARE(dialogs.messages[0].icon, MsgIcon::Stop);
      QVERIFY(dialogs.messages[0].text.endsWith(QLatin1Char('.')));
      window.SaveAtShutDown();
      // After a failed load, shut-down writes no profiles: no second error, and the link stays a
      // link.
      QCOMPARE(dialogs.messages.size(), size_t(1));  // no save was attempted
    }
    struct stat st {};
    QCOMPARE(::lstat(path.c_str(), &st), 0);
    QVERIFY(S_ISLNK(st.st_mode));
    // The settings are still written; start-up did not complete, so firstrun stays set.
    QVERIFY(ReadText(folder_ + "kestrello.ini").find("firstrun=1") != std::string::npos);
  }

  // Walks nextInFocusChain once round the circle from the list, keeping visible, enabled widgets
  // that take focus by Tab.
  void tabFollowsTheBoxesAndEnterPresses() {
    RecordingDialogs dialogs;
    MainWindow window(Options());
    QStringList chain;
    QWidget* start = window.findChild<QWidget*>(QStringLiteral("profileView"));
    QWidget* w = start;
    do {
      if (w->isVisible() && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus))
        chain << w->objectName();
      w = w->nextInFocusChain();
    } while (w != start);
    // The first nine stops follow the boxes in this order; the two links come later, site before
    // mail.
    QCOMPARE(chain.mid(0, 9),
             (QStringList{"profileView", "addButton", "editButton", "deleteButton", "convertButton",
                          "convertAllButton", "logView", "startMinimized", "startWithSession"}));
    QVERIFY(chain.indexOf(QStringLiteral("siteLink")) > 8);
    QVERIFY(chain.indexOf(QStringLiteral("mailLink")) > chain.indexOf(QStringLiteral("siteLink")));
    // The log shows a caret when it has the focus.
    QVERIFY(window.findChild<QPlainTextEdit*>(QStringLiteral("logView"))->textInteractionFlags() &
            Qt::TextSelectableByKeyboard);

    // Return and Enter on the focused Convert Now each press it. With no selection each press adds
    // a "No Profile selected!" warning, so two messages mean both keys worked.
    for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter}) {
      auto* convertNow = window.findChild<QPushButton*>(QStringLiteral("convertButton"));
      convertNow->setFocus();
      QTest::keyClick(convertNow, key);
    }
    QCOMPARE(dialogs.messages.size(), size_t(2));
    QCOMPARE(dialogs.messages[1].caption, QStringLiteral("No Profile selected!"));
  }

  // close() sets Closing at once, before the window is destroyed.
  void closingTheWindowSetsClosing() {
    RecordingDialogs dialogs;
    MainWindow window(Options());
    QVERIFY(!window.Closing());
    window.close();
    QVERIFY(window.Closing());
  }
};

// QTEST_MAIN creates the application object and runs every private slot of MainWindowTest.
QTEST_MAIN(MainWindowTest)
#include "MainWindow_qtest.moc"
