// The profile editor driven without its modal loop: fields, format rules, the example
// line, the mask key filter, Save's checks and what Save and every close leave behind; the
// installed games it fills a profile from, and where typing goes when it opens.
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QStyle>
#include <QTemporaryDir>
#include <QTreeView>
#include <QtTest>

#include <string_view>

#include "gui/AppIcon.h"
#include "editor/InstalledGamesDialog.h"
#include "editor/MaskHelpDialog.h"
#include "editor/ProfileEditorDialog.h"

#include "support/RecordingDialogs.h"

using namespace kestrello;

namespace {

// A fixed clock reading of 09:05:07 on a Wednesday. The examples turn it into "14", "090507",
// "Wednesday" and "March".
LocalTime March14() {
  LocalTime t;
  t.Year = 2007;
  t.Month = 3;
  t.Day = 14;
  t.Hour = 9;
  t.Minute = 5;
  t.Second = 7;
  t.DayOfWeek = 3;
  return t;
}

// A 32 x 32 single-colour icon. Tests identify it later through cacheKey().
QIcon Solid(Qt::GlobalColor colour) {
  QPixmap p(32, 32);
  p.fill(colour);
  return QIcon(p);
}

// Stores a profile whose width, height and quality match the editor's reset values of 640, 480 and
// 85. Returns the id that GamesList::Add gives.
ProfileId AddGame(GamesList& games, const char* name, const char* exe) {
  GameProfile p;
  p.GameName = name;
  p.ExeFile = exe;
  p.ResizeWidth = 640;
  p.ResizeHeight = 480;
  p.JpegQuality = 85;
  p.InputFolder = "/in";
  p.OutputFolder = "/out";
  return games.Add(p);
}

// The user's pick of a list entry (a selection set in code runs no rule).
void Pick(QComboBox* combo, int index) {
  // setCurrentIndex emits currentIndexChanged but not activated. Emitting activated by hand is
  // what runs the editor's format rules.
  combo->setCurrentIndex(index);
  emit combo->activated(index);
}

// Steam's per-game screenshot folder. Choosing Half-Life 2 must put exactly this text into
// inputFolderEdit.
const char kSteamShots[] = "/home/u/.local/share/Steam/userdata/1234/760/remote/220/screenshots";
// The parent of every per-game folder, used for the "every Steam game" entry.
const char kSteamRemote[] = "/home/u/.local/share/Steam/userdata/1234/760/remote";
const char kSteamPortalShots[] =
    "/home/u/.local/share/Steam/userdata/1234/760/remote/400/screenshots";

// A Steam game with Steam's own screenshot folder, a Lutris game with one executable and
// no known folder, and a Heroic game the launcher knows nothing more of.
InstalledGames CannedGames() {
  InstalledGames found;
  FoundGame hl2;
  hl2.launcher = Launcher::kSteam;
  hl2.name = "Half-Life 2";
  hl2.executables = {"/games/Half-Life 2/hl2_linux", "/games/Half-Life 2/hl2.sh"};
  hl2.screenshot_folders = {{kSteamShots, ScreenshotFormat::kJpeg, true}};
  FoundGame quake;
  quake.launcher = Launcher::kLutris;
  quake.name = "Quake";
  quake.executables = {"/games/quake/quake.exe"};
  FoundGame zeta;
  zeta.launcher = Launcher::kHeroic;
  zeta.name = "Zeta";
  FoundGame portal;  // no screenshot yet: Steam's folder to come
  portal.launcher = Launcher::kSteam;
  portal.name = "Portal";
  portal.executables = {"/games/Portal/portal_linux"};
  portal.future_screenshot_folder = {kSteamPortalShots, ScreenshotFormat::kJpeg, true};
  FoundGame every;
  every.launcher = Launcher::kSteam;
  every.name = "All Steam games of Deck";
  every.executables = {"/home/u/.local/share/Steam/ubuntu12_32/reaper"};
  every.screenshot_folders = {{kSteamRemote, ScreenshotFormat::kJpeg, true}};
  every.every_steam_game = true;
  // The order matters: the list shows games in this order, and games[1] is Quake where a test
  // edits it.
  found.games = {hl2, quake, zeta, every, portal};
  return found;
}

// The editor under test with its GamesList and recorded dialogs. dialogs collects message boxes
// and hands out the queued file and folder answers in order. games and dialogs are declared first,
// so they exist before dialog is built.
struct Editor {
  GamesList games;
  RecordingDialogs dialogs;
  ProfileEditorDialog dialog{games};

  // The fixed clock, English names and canned finder make the examples and the game list the same
  // on every run.
  Editor() {
    dialog.SetClock(&March14);
    dialog.SetRegionalSettings(RegionalSettings::English());
    dialog.SetGameFinder(&CannedGames);
  }
  template <class T>
  T* Get(const char* name) {
    T* w = dialog.findChild<T*>(QLatin1String(name));
    if (!w) qFatal("no control %s", name);
    return w;
  }
  QLineEdit* Edit(const char* name) { return Get<QLineEdit>(name); }
  QCheckBox* Check(const char* name) { return Get<QCheckBox>(name); }
  QComboBox* Combo(const char* name) { return Get<QComboBox>(name); }
  QSpinBox* Spin(const char* name) { return Get<QSpinBox>(name); }
  QPushButton* Button(const char* name) { return Get<QPushButton>(name); }
  QString Example() { return Get<QLabel>("exampleLabel")->text(); }

  // Fills the four fields that Save requires, using setText with no key events.
  void Fill(const QString& name, const QString& exe) {
    Edit("nameEdit")->setText(name);
    Edit("exeEdit")->setText(exe);
    Edit("inputFolderEdit")->setText(QStringLiteral("/shots"));
    Edit("outputFolderEdit")->setText(QStringLiteral("/converted"));
  }
  void Save() { QTest::mouseClick(Button("saveButton"), Qt::LeftButton); }

  // Opens the installed games with the button and chooses the one named, as a user would.
  void ChooseGame(const char* name) {
    QTest::mouseClick(Button("installedGamesButton"), Qt::LeftButton);
    InstalledGamesDialog* list = dialog.InstalledGamesList();
    QVERIFY(list->isVisible());
    // The search runs on a worker, so this waits for it before typing into the filter.
    QTRY_VERIFY(!list->Searching());
    auto* filter = list->findChild<QLineEdit*>(QStringLiteral("filterEdit"));
    QTest::keyClicks(filter, QLatin1String(name));
    // The filter leaves the named game first, and Enter chooses the current row.
    QTest::keyClick(filter, Qt::Key_Return);
    QVERIFY(!list->isVisible());
  }
  QAction* ExeChoices() {
    auto* action = dialog.findChild<QAction*>(QStringLiteral("exeChoicesAction"));
    if (!action) qFatal("no executable choices");
    return action;
  }
  // isVisibleTo judges visibility relative to the dialog, so this works even while the dialog
  // itself is hidden.
  bool SteamNoteShown() { return Get<QLabel>("steamNoteLabel")->isVisibleTo(&dialog); }

  // The values every close leaves, listed field by field.
  void VerifyReset() {
    QVERIFY(Edit("nameEdit")->text().isEmpty());
    QVERIFY(Edit("exeEdit")->text().isEmpty());
    QVERIFY(Edit("inputFolderEdit")->text().isEmpty());
    QVERIFY(Edit("outputFolderEdit")->text().isEmpty());
    QVERIFY(Edit("maskEdit")->text().isEmpty());
    QCOMPARE(Combo("inputFormatBox")->currentIndex(), 0);
    // The reset output format is index 1, JPG, while the input is index 0, BMP.
    QCOMPARE(Combo("outputFormatBox")->currentIndex(), 1);
    QCOMPARE(Spin("qualityBox")->value(), 85);
    QCOMPARE(Spin("widthBox")->value(), 640);
    QCOMPARE(Spin("heightBox")->value(), 480);
    for (const char* box : {"autoConvertBox", "resizeBox", "keepOriginalBox", "useMaskBox"})
      QVERIFY2(!Check(box)->isChecked(), box);
    QVERIFY(Check("keepOriginalBox")->isEnabled());
    QVERIFY(Spin("qualityBox")->isEnabled());
    QVERIFY(Get<QLabel>("qualityLabel")->isEnabled());
    QVERIFY(!Button("saveButton")->isEnabled());
    // After any close the editor is in edit mode; only PrepareAdd or PrepareAddFromInstalledGames
    // switch it to add mode.
    QVERIFY(!dialog.AddMode());
    QVERIFY(dialog.ShownIcon().isNull());
    QVERIFY(!ExeChoices()->isVisible());
    QVERIFY(!SteamNoteShown());
    QVERIFY(!dialog.isVisible());
  }
};

}  // namespace

class ProfileEditorTest : public QObject {
  Q_OBJECT
 private slots:
  void layoutAndLimits() {
    Editor e;
    QCOMPARE(e.dialog.size(), QSize(461, 462));
    // Equal minimum and maximum sizes mean the user cannot resize the dialog.
    QCOMPARE(e.dialog.minimumSize(), e.dialog.maximumSize());
    QCOMPARE(e.Edit("nameEdit")->maxLength(), 50);
    QCOMPARE(e.Edit("maskEdit")->maxLength(), 75);
    // Paths can be typed or pasted.
    for (const char* path : {"exeEdit", "inputFolderEdit", "outputFolderEdit"})
      QVERIFY2(!e.Edit(path)->isReadOnly(), path);
    // A long title shows whole; the button and the icon beside it keep to the right.
    QLineEdit* name = e.Edit("nameEdit");
    const QString title = QStringLiteral("The Elder Scrolls V: Skyrim Special Edition");
    name->setText(title);
    // The title must fit inside the field's text area: the width minus a frame on each side and 4
    // more pixels.
    QVERIFY(name->fontMetrics().horizontalAdvance(title) <
            name->width() - 2 * name->style()->pixelMetric(QStyle::PM_DefaultFrameWidth) - 4);
    QCOMPARE(name->geometry().left(), 16);
    QVERIFY(name->geometry().right() < e.Button("installedGamesButton")->x());
    QVERIFY(e.Button("installedGamesButton")->geometry().right() < e.Get<QLabel>("iconLabel")->x());
    // The icon's right edge sits at 448, leaving a fixed margin inside the 461-pixel-wide dialog.
    QCOMPARE(e.Get<QLabel>("iconLabel")->geometry().right(), 448);
    QVERIFY(e.Button("installedGamesButton")->width() >=
            e.Button("installedGamesButton")->sizeHint().width());
    name->clear();
    QCOMPARE(e.Spin("qualityBox")->maximum(), 100);
    QCOMPARE(e.Spin("widthBox")->maximum(), 1600);
    QCOMPARE(e.Spin("heightBox")->maximum(), 1200);
    QCOMPARE(e.Button("saveButton")->geometry(), QRect(132, 434, 75, 25));
    QVERIFY(e.Button("saveButton")->isDefault());
    QVERIFY(e.Example().isEmpty());
    // AVIF is read, never written.
    const QStringList outputs{"BMP", "JPG", "TGA", "PNG", "WEBP"};
    for (const char* list : {"inputFormatBox", "outputFormatBox"}) {
      QStringList items;
      for (int i = 0; i < e.Combo(list)->count(); ++i) items << e.Combo(list)->itemText(i);
      // The input list is the output list plus AVIF at index 5.
      QCOMPARE(items, list == std::string_view("inputFormatBox") ? outputs + QStringList{"AVIF"}
                                                                 : outputs);
    }
    // Tab order: the named controls that take focus, in chain order from the name field.
    QStringList order;
    QWidget* w = e.Edit("nameEdit");
    do {
      // Only the dialog's direct children that accept Tab count. The walk stops once the chain
      // returns to nameEdit.
      if ((w->focusPolicy() & Qt::TabFocus) && w->parentWidget() == &e.dialog)
        order << w->objectName();
      w = w->nextInFocusChain();
    } while (w != e.Edit("nameEdit"));
    QCOMPARE(order, QStringList({"nameEdit",          "installedGamesButton",
                                 "exeEdit",           "exeButton",
                                 "inputFormatBox",    "inputFolderEdit",
                                 "inputFolderButton", "outputFormatBox",
                                 "qualityBox",        "resizeBox",
                                 "widthBox",          "heightBox",
                                 "outputFolderEdit",  "outputFolderButton",
                                 "useMaskBox",        "maskEdit",
                                 "maskHelpButton",    "autoConvertBox",
                                 "keepOriginalBox",   "saveButton",
                                 "cancelButton"}));
  }

  void formatCodes() {
    const PictureFormat codes[] = {PictureFormat::kBmp, PictureFormat::kJpg,  PictureFormat::kTga,
                                   PictureFormat::kPng, PictureFormat::kWebp, PictureFormat::kAvif};
    for (int i = 0; i < 6; ++i) {
      // List index and format code map both ways: index 1 is JPG, index 4 is WEBP, and index 5 is
      // AVIF.
      QCOMPARE(FormatOfListIndex(i), codes[i]);
      QCOMPARE(ListIndexOfFormat(codes[i]), i);
    }
    // A code past the last list entry has no index, which PrepareEdit relies on to keep the reset
    // entries.
    QCOMPARE(ListIndexOfFormat(PictureFormat{6}), -1);
  }

  void saveChecks_data() {
    // editIndex -1 opens the editor with PrepareAdd; any other value edits that profile of the
    // three that saveChecks adds. Messages use "\r" between their lines.
    QTest::addColumn<int>("editIndex");  // -1: add mode
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("exe");
    QTest::addColumn<QString>("mask");
    QTest::addColumn<QString>("caption");  // empty: saved
    QTest::addColumn<QString>("text");
    const QString maskA =
        "Can not save the profile due to an error in the dir/file mask!\rThe dir/file mask can "
        "not contain two backslashes (\\) next to each other,\rplease correct the problem before "
        "saving the profile.";
    const QString maskB =
        "Can not save the profile due to an error in the dir/file mask!\rThe dir/file mask can "
        "not start with a backslash (\\),\rplease correct the problem before saving the profile.";
    const QString mask = "Error in file/dir mask!";
    // clang-format off
    QTest::newRow("two backslashes before the leading one") << -1 << "New" << "/new.exe" << "\\\\shots" << mask << maskA;
    QTest::newRow("two backslashes inside") << -1 << "New" << "/new.exe" << "shots\\\\png" << mask << maskA;
    QTest::newRow("leading backslash") << -1 << "New" << "/new.exe" << "\\shots" << mask << maskB;
    // The name also repeats "Alpha", but the mask error comes first.
    QTest::newRow("mask checked before duplicates") << -1 << "Alpha" << "/new.exe" << "\\x" << mask << maskB;
    QTest::newRow("first conflicting profile decides")
        << -1 << "Quake" << "/games/QUAKE.EXE" << "" << "Exename Exists!"
        << "There already exists a profile with the exe file:\r\"/games/QUAKE.EXE\"\rThe profile can not be saved!";
    QTest::newRow("name folds A-Z")
        << -1 << "QUAKE" << "/new.exe" << "" << "Profile Exists!"
        << "There already exists a profile with the name: \"QUAKE\"\rThe profile can not be saved! Please use a diffrent profile name.";
    // Case folding covers only A-Z, so this name does not clash with the third profile and is
    // saved.
    QTest::newRow("accented letters do not fold") << -1 << QString::fromUtf8("émile") << "/new.exe" << "" << "" << "";
    // Editing profile 1 with its own name and executable: the edited profile itself is skipped in
    // the duplicate scan.
    QTest::newRow("edit without change") << 1 << "Quake" << "/games/other.exe" << "" << "" << "";
    QTest::newRow("edit renamed onto another")
        << 1 << "alpha" << "/games/other.exe" << "" << "Profile Exists!"
        << "There already exists a profile with the name: \"alpha\"\rThe profile can not be saved! Please use a diffrent profile name.";
    // Profile 0's own executable in different case is not a conflict, and "%dd%\\" passes the mask
    // checks.
    QTest::newRow("edit keeps own exe in other case") << 0 << "Alpha" << "/GAMES/quake.exe" << "%dd%\\" << "" << "";
    // Texts the record cannot hold are refused, counted in bytes, before the duplicate scan.
    QString cyrillic;
    // U+0416 takes two bytes in UTF-8. So the exe is 7 + 175 × 2 + 9 = 366 bytes. The name checks
    // work the same way: 26 letters give 52 bytes, over the 50-byte limit, and 25 letters give
    // exactly 50, which fits. The 38-letter mask gives 76 bytes, over its limit of 75.
    for (int i = 0; i < 175; ++i) cyrillic += QChar(0x416);
    const QString tooLong = "Text too long!";
    QTest::newRow("executable longer than 255 bytes")
        << -1 << "Alpha" << "/games/" + cyrillic + "/Game.exe" << "" << tooLong
        << "The game's executable is 366 bytes long; a profile holds at most 255 bytes.\rThe profile can not be saved!";
    QTest::newRow("name of 26 letters is 52 bytes")
        << -1 << cyrillic.left(26) << "/new.exe" << "" << tooLong
        << "The game name is 52 bytes long; a profile holds at most 50 bytes.\rThe profile can not be saved!";
    QTest::newRow("mask of 38 letters is 76 bytes")
        << 1 << "Quake" << "/games/other.exe" << cyrillic.left(38) << tooLong
        << "The dir/file mask is 76 bytes long; a profile holds at most 75 bytes.\rThe profile can not be saved!";
    QTest::newRow("name of 25 letters fits") << -1 << cyrillic.left(25) << "/new.exe" << "" << "" << "";
    // clang-format on
  }
  void saveChecks() {
    QFETCH(int, editIndex);
    QFETCH(QString, name);
    QFETCH(QString, exe);
    QFETCH(QString, mask);
    QFETCH(QString, caption);
    QFETCH(QString, text);
    Editor e;
    AddGame(e.games, "Alpha", "/games/quake.exe");
    AddGame(e.games, "Quake", "/games/other.exe");
    AddGame(e.games, "\xC3\x89mile", "/games/emile.exe");
    if (editIndex < 0)
      e.dialog.PrepareAdd();
    else
      e.dialog.PrepareEdit(e.games.IdAt(editIndex), Solid(Qt::green));
    e.dialog.show();
    e.Fill(name, exe);
    e.Edit("maskEdit")->setText(mask);
    e.Save();
    // The editor never adds to games itself; a successful save is only reported through Saved().
    QCOMPARE(e.games.Count(), 3);  // the editor only returns what was saved

    // An empty caption means the row expects a save with no message.
    if (caption.isEmpty()) {
      QVERIFY(e.dialogs.messages.empty());
      QVERIFY(!e.dialog.isVisible());
      QVERIFY(e.dialog.Saved());
      QCOMPARE(QString::fromStdString(e.dialog.Saved()->profile.GameName), name);
      QCOMPARE(QString::fromStdString(e.dialog.Saved()->profile.DirMask), mask);
      return;
    }
    // A refusal shows exactly one Warning box with OK. The dialog stays open with the typed texts
    // intact.
    QCOMPARE(e.dialogs.messages.size(), std::size_t{1});
    const RecordedMessage& m = e.dialogs.messages.front();
    QCOMPARE(m.caption, caption);
    QCOMPARE(m.text, text);
    QCOMPARE(m.icon, MsgIcon::Warning);
    QCOMPARE(m.buttons, MsgButtons::Ok);
    QVERIFY(e.dialog.isVisible());
    QCOMPARE(e.Edit("nameEdit")->text(), name);
    QCOMPARE(e.Edit("maskEdit")->text(), mask);
    QVERIFY(!e.dialog.Saved());
  }

  void addReturnsEveryFieldAndTheIcon() {
    Editor e;
    AddGame(e.games, "Alpha", "/a.exe");
    // These answers are used in click order: the file by exeButton, then "/shots" by
    // inputFolderButton and "/" by outputFolderButton.
    e.dialogs.files.push_back(QStringLiteral("/nonexistent/Game.EXE"));
    e.dialogs.folders.push_back(QStringLiteral("/shots"));
    e.dialogs.folders.push_back(QStringLiteral("/"));
    e.dialog.PrepareAdd();
    e.dialog.show();
    QCOMPARE(e.dialog.windowTitle(), QStringLiteral("Add New Game Profile"));
    QVERIFY(!e.Button("saveButton")->isEnabled());
    e.Edit("nameEdit")->setText(QStringLiteral("Doom"));
    QTest::mouseClick(e.Button("exeButton"), Qt::LeftButton);
    QTest::mouseClick(e.Button("inputFolderButton"), Qt::LeftButton);
    QVERIFY(!e.Button("saveButton")->isEnabled());
    QTest::mouseClick(e.Button("outputFolderButton"), Qt::LeftButton);
    // Save becomes enabled only when name, executable and both folders are set, and the output
    // folder is the last of them here.
    QVERIFY(e.Button("saveButton")->isEnabled());
    // Clearing a field afterwards does not disable Save again.
    e.Edit("nameEdit")->clear();
    QVERIFY(e.Button("saveButton")->isEnabled());
    e.Edit("nameEdit")->setText(QStringLiteral("Doom"));

    // Index 2 is TGA and index 3 is PNG. PNG output disables the quality box, but the value 70
    // typed before stays and is saved.
    Pick(e.Combo("inputFormatBox"), 2);
    e.Spin("qualityBox")->setValue(70);
    Pick(e.Combo("outputFormatBox"), 3);
    QVERIFY(!e.Spin("qualityBox")->isEnabled());
    QVERIFY(!e.Get<QLabel>("qualityLabel")->isEnabled());
    QCOMPARE(e.Spin("qualityBox")->value(), 70);
    e.Check("resizeBox")->setChecked(true);
    // QSpinBox clamps 5000 to the maximum of 1600, which is the width saved below.
    e.Spin("widthBox")->setValue(5000);  // brought to the bound
    e.Spin("heightBox")->setValue(200);
    e.Check("useMaskBox")->setChecked(true);
    e.Edit("maskEdit")->setText(QStringLiteral("%yyyy%\\"));
    e.Check("autoConvertBox")->setChecked(true);
    e.Check("keepOriginalBox")->setChecked(true);
    e.Save();

    QCOMPARE(e.games.Count(), 1);
    QVERIFY(e.dialog.Saved());
    // No icon in the file: the application's.
    QCOMPARE(e.dialog.Saved()->icon.cacheKey(), ApplicationIcon().cacheKey());
    const GameProfile p = e.dialog.Saved()->profile;
    QCOMPARE(p.GameName, std::string("Doom"));
    QCOMPARE(p.ExeFile, std::string("/nonexistent/Game.EXE"));
    QCOMPARE(p.InputFormat, PictureFormat::kTga);
    QCOMPARE(p.OutputFormat, PictureFormat::kPng);
    QCOMPARE(p.InputFolder, std::string("/shots"));
    QCOMPARE(p.OutputFolder, std::string("/"));
    QCOMPARE(p.DirMask, std::string("%yyyy%\\"));
    QVERIFY(p.AutoConvert);
    QVERIFY(p.ResizeImages);
    QVERIFY(p.KeepOriginal);
    QVERIFY(p.UseDirMask);
    QCOMPARE(p.ResizeWidth, 1600);
    QCOMPARE(p.ResizeHeight, 200);
    QCOMPARE(p.JpegQuality, 70);
    e.VerifyReset();
  }

  void executableIconShownAndStored() {
    // The icon fuzzer's seed: a PE32+ file whose 32 x 32 icon (32 bits, opaque alpha) has a
    // red top row and blue below.
    const QString exe =
        qEnvironmentVariable("KESTRELLO_TEST_DATA") + QStringLiteral("/ExeIcon/pe64_32bpp.exe");
    // The file comes from the directory named by KESTRELLO_TEST_DATA; without it the test fails
    // here.
    QVERIFY(QFile::exists(exe));
    Editor e;
    e.dialogs.files.push_back(exe);
    e.dialog.PrepareAdd();
    e.dialog.show();
    QTest::mouseClick(e.Button("exeButton"), Qt::LeftButton);
    QCOMPARE(e.Edit("exeEdit")->text(), exe);
    QImage image =
        e.dialog.ShownIcon().pixmap(32, 32).toImage().convertToFormat(QImage::Format_ARGB32);
    QCOMPARE(image.size(), QSize(32, 32));
    QCOMPARE(image.pixel(1, 0), qRgb(255, 0, 0));
    QCOMPARE(image.pixel(5, 20), qRgb(0, 0, 255));
    QVERIFY(!e.Get<QLabel>("iconLabel")->pixmap().isNull());

    e.Fill(QStringLiteral("Doom"), exe);
    // A line edit passes Enter on to the dialog's default button, which is Save.
    QTest::keyClick(e.Edit("maskEdit"), Qt::Key_Return);  // Enter presses Save
    QVERIFY(e.dialog.Saved());
    QCOMPARE(e.dialog.Saved()->icon.pixmap(32, 32).toImage().pixel(1, 0), qRgb(255, 0, 0));
  }

  void fileAndFolderDialogs() {
    Editor e;
    e.dialog.PrepareAdd();
    e.dialog.show();
    // A nullopt answer stands for a cancelled picker, so the field and the icon stay empty.
    e.dialogs.files.push_back(std::nullopt);
    QTest::mouseClick(e.Button("exeButton"), Qt::LeftButton);
    QVERIFY(e.Edit("exeEdit")->text().isEmpty());
    QVERIFY(e.dialog.ShownIcon().isNull());
    // The first entry offers .exe files and programs, the second any file.
    QCOMPARE(e.dialogs.openFilters.size(), std::size_t{1});
    // Every opening of the file dialog records its filter list. One click gives one entry.
    QCOMPARE(e.dialogs.openFilters.front(),
             (QStringList{"Games (*.exe and programs)", "All files (*)"}));

    e.Edit("inputFolderEdit")->setText(QStringLiteral("/kept"));
    e.dialogs.folders.push_back(std::nullopt);
    // The cancelled folder browser leaves "/kept" in place.
    QTest::mouseClick(e.Button("inputFolderButton"), Qt::LeftButton);
    QTest::mouseClick(e.Button("outputFolderButton"), Qt::LeftButton);
    QCOMPARE(e.Edit("inputFolderEdit")->text(), QStringLiteral("/kept"));
    QVERIFY(e.Edit("outputFolderEdit")->text().isEmpty());
    // Each browser opening records its title in order, input first, then output.
    QCOMPARE(e.dialogs.folderTitles,
             (std::vector<QString>{"Select Game Screenshots Folder!",
                                   "Select Converted Screenshots Folder!"}));
  }

  void folderBrowserOpensAtTheFieldsFolder() {
    QTemporaryDir shots;
    const QString home = QDir::homePath();
    // Each pair is the field's text and where the browser must open: the folder itself when it
    // exists, home when the field is empty or nothing on the path exists, otherwise the nearest
    // existing parent.
    const std::pair<QString, QString> cases[] = {
        {shots.path(), shots.path()},  // the folder in the field
        {QString(), home},             // nothing chosen yet
        {QStringLiteral("/nowhere/at/all"), home},
        {shots.path() + QStringLiteral("/not yet/made"), shots.path()},  // the nearest there
    };
    for (const auto& [field, start] : cases) {
      Editor e;
      e.dialog.PrepareAdd();
      e.dialog.show();
      e.Edit("inputFolderEdit")->setText(field);
      e.Edit("outputFolderEdit")->setText(field);
      // Both answers are cancellations, so the fields keep the texts just set.
      e.dialogs.folders = {std::nullopt, std::nullopt};
      QTest::mouseClick(e.Button("inputFolderButton"), Qt::LeftButton);
      QTest::mouseClick(e.Button("outputFolderButton"), Qt::LeftButton);
      QCOMPARE(e.dialogs.folderStarts, (std::vector<QString>{start, start}));
    }
  }

  void everyCloseResets_data() {
    // 0 presses Cancel, 1 sends Escape to the dialog, and 2 closes it through close(), as the
    // title bar's box would.
    QTest::addColumn<int>("how");
    QTest::newRow("cancel") << 0;
    QTest::newRow("escape") << 1;
    QTest::newRow("close box") << 2;
  }
  void everyCloseResets() {
    QFETCH(int, how);
    Editor e;
    AddGame(e.games, "Alpha", "/a.exe");
    e.dialog.PrepareAdd();
    e.dialog.show();
    e.Fill(QStringLiteral("Doom"), QStringLiteral("/doom.exe"));
    Pick(e.Combo("inputFormatBox"), 1);
    Pick(e.Combo("outputFormatBox"), 1);
    e.Spin("qualityBox")->setValue(10);
    e.Check("resizeBox")->setChecked(true);
    e.Check("useMaskBox")->setChecked(true);
    e.Edit("maskEdit")->setText(QStringLiteral("x"));
    if (how == 0) QTest::mouseClick(e.Button("cancelButton"), Qt::LeftButton);
    if (how == 1) QTest::keyClick(&e.dialog, Qt::Key_Escape);
    if (how == 2) e.dialog.close();
    // Nothing is added and nothing is reported saved, whichever way the dialog was closed.
    QCOMPARE(e.games.Count(), 1);
    QVERIFY(!e.dialog.Saved());
    e.VerifyReset();
    // Emptying the mask rebuilt the example.
    QCOMPARE(e.Example(), QStringLiteral("c:\\test.jpg"));
    // The next opening shows the reset state, in edit mode unless the add command asks.
    e.dialog.show();
    QCOMPARE(e.dialog.windowTitle(), QStringLiteral("Edit Game Profile"));
    // After a reset, Save is disabled again even though an add had enabled it.
    QVERIFY(!e.Button("saveButton")->isEnabled());
  }

  void editFillsFromProfileAndReturnsIt() {
    Editor e;
    AddGame(e.games, "Alpha", "/a.exe");
    GameProfile doom;
    doom.GameName = "Doom";
    doom.ExeFile = "/doom.exe";
    // PNG to PNG: both lists show index 3, the quality box is disabled, and Keep original is
    // greyed out.
    doom.InputFormat = doom.OutputFormat = PictureFormat::kPng;
    doom.AutoConvert = doom.ResizeImages = doom.KeepOriginal = doom.UseDirMask = true;
    doom.ResizeWidth = 800;
    doom.ResizeHeight = 600;
    doom.JpegQuality = 42;
    doom.InputFolder = "/in";
    doom.OutputFolder = "/out";
    doom.DirMask = "%profile%_";
    const ProfileId id = e.games.Add(doom);
    AddGame(e.games, "Gamma", "/g.exe");
    const QIcon green = Solid(Qt::green);

    e.dialog.PrepareEdit(id, green);
    e.dialog.show();
    QCOMPARE(e.dialog.windowTitle(), QStringLiteral("Edit Game Profile"));
    QVERIFY(e.Button("saveButton")->isEnabled());
    QCOMPARE(e.Edit("nameEdit")->text(), QStringLiteral("Doom"));
    QCOMPARE(e.Combo("inputFormatBox")->currentIndex(), 3);
    QCOMPARE(e.Combo("outputFormatBox")->currentIndex(), 3);
    QVERIFY(!e.Spin("qualityBox")->isEnabled());
    QCOMPARE(e.Spin("qualityBox")->value(), 42);
    // Same formats: disabled, but the stored check mark stays.
    QVERIFY(!e.Check("keepOriginalBox")->isEnabled());
    QVERIFY(e.Check("keepOriginalBox")->isChecked());
    // The mask "%profile%_" with the name "Doom" makes "c:\Doom_test.jpg".
    QCOMPARE(e.Example(), QStringLiteral("c:\\Doom_test.jpg"));
    QCOMPARE(e.dialog.ShownIcon().cacheKey(), green.cacheKey());
    // Saved as shown: every field comes back as it was, with the icon shown.
    e.Save();
    QVERIFY(e.dialog.Saved());
    // GameProfile's == compares every field, so nothing changed on the way through the editor.
    QVERIFY(e.dialog.Saved()->profile == doom);
    QCOMPARE(e.dialog.Saved()->icon.cacheKey(), green.cacheKey());

    e.dialog.PrepareEdit(id, green);
    e.dialog.show();
    e.dialogs.files.push_back(QStringLiteral("/other/doom2.exe"));
    // The new executable has no icon, so the stored icon becomes the application's instead of the
    // green one.
    QTest::mouseClick(e.Button("exeButton"), Qt::LeftButton);
    e.Save();
    // Still three profiles: the edit is returned, not stored.
    QCOMPARE(e.games.Count(), 3);
    QVERIFY(e.dialog.Saved());
    GameProfile expected = doom;
    expected.ExeFile = "/other/doom2.exe";
    QVERIFY(e.dialog.Saved()->profile == expected);
    // A file without an icon: the application's.
    QCOMPARE(e.dialog.Saved()->icon.cacheKey(), ApplicationIcon().cacheKey());
  }

  void editWithUnknownFormatCodesKeepsResetEntries() {
    Editor e;
    GameProfile odd;
    odd.GameName = "Odd";
    odd.ExeFile = "/odd.exe";
    // Both codes lie past the lists, so the combos keep the reset entries BMP and JPG. Because
    // those differ, quality and Keep original stay enabled.
    odd.InputFormat = PictureFormat{9};
    odd.OutputFormat = PictureFormat{7};
    const ProfileId id = e.games.Add(odd);
    e.dialog.PrepareEdit(id, Solid(Qt::red));
    QCOMPARE(e.Combo("inputFormatBox")->currentIndex(), 0);
    QCOMPARE(e.Combo("outputFormatBox")->currentIndex(), 1);
    QVERIFY(e.Spin("qualityBox")->isEnabled());
    QVERIFY(e.Check("keepOriginalBox")->isEnabled());

    // AVIF as the output (a hand-edited file): the output list does not hold it.
    odd.GameName = "Odd AVIF";
    odd.ExeFile = "/odd-avif.exe";
    odd.InputFormat = PictureFormat::kWebp;
    odd.OutputFormat = PictureFormat::kAvif;
    e.dialog.PrepareEdit(e.games.Add(odd), Solid(Qt::red));
    // WEBP is input index 4. AVIF has no output entry, so the output keeps JPG at index 1.
    QCOMPARE(e.Combo("inputFormatBox")->currentIndex(), 4);
    QCOMPARE(e.Combo("outputFormatBox")->currentIndex(), 1);
  }

  void formatRules() {
    Editor e;
    e.dialog.show();
    QCheckBox* keep = e.Check("keepOriginalBox");
    keep->setChecked(true);
    // With the input at reset BMP, BMP output is an equal pair: the tick is cleared and the box
    // disabled. BMP also takes no quality.
    Pick(e.Combo("outputFormatBox"), 0);  // BMP to BMP
    QVERIFY(!keep->isChecked());
    QVERIFY(!keep->isEnabled());
    QVERIFY(!e.Spin("qualityBox")->isEnabled());
    // TGA to BMP differ, so the box is enabled again, but the tick cleared before does not come
    // back.
    Pick(e.Combo("inputFormatBox"), 2);  // TGA to BMP
    QVERIFY(keep->isEnabled());
    QVERIFY(!keep->isChecked());
    Pick(e.Combo("outputFormatBox"), 1);
    // JPG output enables both the quality box and its label.
    QVERIFY(e.Spin("qualityBox")->isEnabled());
    QVERIFY(e.Get<QLabel>("qualityLabel")->isEnabled());
    keep->setChecked(true);
    // PNG to JPG still differ, so the user's tick stays.
    Pick(e.Combo("inputFormatBox"), 3);
    QVERIFY(keep->isChecked());
    // WebP takes the quality (100: lossless); AVIF to WebP is no pair of equal formats.
    Pick(e.Combo("outputFormatBox"), 4);
    QVERIFY(e.Spin("qualityBox")->isEnabled());
    QVERIFY(e.Spin("qualityBox")->toolTip().contains("100 is lossless"));
    Pick(e.Combo("inputFormatBox"), 5);
    QVERIFY(keep->isEnabled());
    QCOMPARE(FormatOfListIndex(e.Combo("inputFormatBox")->currentIndex()), PictureFormat::kAvif);
    QCOMPARE(FormatOfListIndex(e.Combo("outputFormatBox")->currentIndex()), PictureFormat::kWebp);
  }

  void example_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("mask");
    QTest::addColumn<QString>("example");
    // clang-format off
    QTest::newRow("profile and date folders") << "Doom" << "%profile%\\%YYYY%-%mm%\\" << "c:\\Doom\\2007-03\\test.jpg";
    // With %hh%, %nn% and %ss%, 09:05:07 becomes "090507".
    QTest::newRow("time prefix") << "Doom" << "%hh%%nn%%ss%_" << "c:\\090507_test.jpg";
    QTest::newRow("names") << "Doom" << "%Day%-%MONTH%\\" << "c:\\Wednesday-March\\test.jpg";
    // Unknown tokens and a lone % are copied unchanged.
    QTest::newRow("other text kept") << "Doom" << "%x% 100%\\" << "c:\\%x% 100%\\test.jpg";
    // Slashes in the mask become backslashes, but the slash inside the name "AC/DC" stays.
    QTest::newRow("slashes as backslashes") << "AC/DC" << "%yyyy%/%profile%/" << "c:\\2007\\AC/DC\\test.jpg";
    // clang-format on
  }
  void example() {
    QFETCH(QString, name);
    QFETCH(QString, mask);
    QFETCH(QString, example);
    Editor e;
    e.Edit("nameEdit")->setText(name);
    e.Edit("maskEdit")->setText(mask);
    // The example is "c:\", then the expanded mask, then "test.jpg".
    QCOMPARE(e.Example(), example);
    e.Edit("maskEdit")->clear();
    QCOMPARE(e.Example(), QStringLiteral("c:\\test.jpg"));
  }

  void exampleFollowsNameOnlyWithProfileToken() {
    Editor e;
    e.Edit("maskEdit")->setText(QStringLiteral("%dd%_"));
    QCOMPARE(e.Example(), QStringLiteral("c:\\14_test.jpg"));
    // The clock now reads day 15. A name change that does not rebuild the example keeps showing
    // 14.
    e.dialog.SetClock([] {
      LocalTime t = March14();
      t.Day = 15;
      return t;
    });
    e.Edit("nameEdit")->setText(QStringLiteral("Quake"));
    // The mask has no %profile%, so the name change does not rebuild the example and the old date
    // remains.
    QCOMPARE(e.Example(), QStringLiteral("c:\\14_test.jpg"));
    e.Edit("maskEdit")->setText(QStringLiteral("%PROFILE%_"));
    e.Edit("nameEdit")->setText(QStringLiteral("Doom"));
    // Once the mask holds %PROFILE%, a name change rebuilds the example.
    QCOMPARE(e.Example(), QStringLiteral("c:\\Doom_test.jpg"));
  }

  void maskKeyFilter() {
    Editor e;
    e.dialog.show();
    QLineEdit* mask = e.Edit("maskEdit");
    mask->setFocus();
    QTest::keyClicks(mask, QStringLiteral("2007"));
    // Digits are dropped, so "2007" leaves the field empty.
    QVERIFY(mask->text().isEmpty());
    QTest::keyClicks(mask, QStringLiteral("a.b,"));
    QTest::sendKeyEvent(QTest::Click, mask, Qt::Key_Eacute, QString::fromUtf8("é"), Qt::NoModifier);
    // A slash starts a folder as a backslash does, and is let through like it.
    QTest::keyClicks(mask, QStringLiteral(":Z%_(-) \\y/"));
    QCOMPARE(mask->text(), QStringLiteral("abZ%_(-) \\y/"));
    QTest::keyClick(mask, Qt::Key_Backspace);
    // Backspace still edits the field; it is not filtered like the characters.
    QCOMPARE(mask->text(), QStringLiteral("abZ%_(-) \\y"));
    // Ctrl+X and Ctrl+Z are dropped like other control characters.
    mask->selectAll();
    QTest::keyClick(mask, Qt::Key_X, Qt::ControlModifier);
    QTest::keyClick(mask, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(mask->text(), QStringLiteral("abZ%_(-) \\y"));
    // The field says what it takes.
    for (const char* said : {"Letters", "% ( ) - _", "\\ and /", "pasted"})
      QVERIFY2(mask->toolTip().contains(QLatin1String(said)), said);
    // Pasting is not filtered.
    mask->clear();
    QGuiApplication::clipboard()->setText(QStringLiteral("2007."));
    QTest::keyClick(mask, Qt::Key_V, Qt::ControlModifier);
    // The pasted text bypasses the key filter. The example then shows the dot and the digits as
    // they are.
    QCOMPARE(mask->text(), QStringLiteral("2007."));
    QCOMPARE(e.Example(), QStringLiteral("c:\\2007.test.jpg"));
  }

  void installedGameFillsNameExecutableAndSteamsFolder() {
    Editor e;
    e.dialog.PrepareAdd();
    e.dialog.show();
    // What the user set before choosing stays.
    e.Check("autoConvertBox")->setChecked(true);
    // The output folder and Auto convert are set before choosing, and the choice must leave both
    // untouched.
    e.dialogs.folders.push_back(QStringLiteral("/converted"));
    QTest::mouseClick(e.Button("outputFolderButton"), Qt::LeftButton);
    QVERIFY(!e.SteamNoteShown());

    e.ChooseGame("Half-Life 2");
    QCOMPARE(e.Edit("nameEdit")->text(), QStringLiteral("Half-Life 2"));
    QCOMPARE(e.Edit("exeEdit")->text(), QStringLiteral("/games/Half-Life 2/hl2_linux"));
    QCOMPARE(e.Edit("inputFolderEdit")->text(), QLatin1String(kSteamShots));
    // The folder's JPEG format selects the input entry "JPG".
    QCOMPARE(e.Combo("inputFormatBox")->currentText(), QStringLiteral("JPG"));
    // Steam's folder: originals kept, and the editor says why. JPG to JPG deletes nothing
    // either way, so the box is disabled with its tick.
    QVERIFY(e.Check("keepOriginalBox")->isChecked());
    QVERIFY(!e.Check("keepOriginalBox")->isEnabled());
    QVERIFY(e.SteamNoteShown());
    QCOMPARE(e.Get<QLabel>("steamNoteLabel")->text(),
             QStringLiteral("Steam keeps an index of these screenshots: deleting them breaks its "
                            "screenshot manager."));
    QVERIFY(e.Check("autoConvertBox")->isChecked());
    QCOMPARE(e.Edit("outputFolderEdit")->text(), QStringLiteral("/converted"));
    QVERIFY(e.Edit("maskEdit")->text().isEmpty());
    // Choosing a game with an executable sets an icon.
    QVERIFY(!e.dialog.ShownIcon().isNull());
    // The chosen game supplies name, executable and input folder. The output folder was already
    // set, so Save is enabled.
    QVERIFY(e.Button("saveButton")->isEnabled());

    // Another output format: the tick stays, now the user's to change.
    Pick(e.Combo("outputFormatBox"), 3);
    QVERIFY(e.Check("keepOriginalBox")->isEnabled());
    QVERIFY(e.Check("keepOriginalBox")->isChecked());
    e.Save();
    QVERIFY(e.dialog.Saved());
    const GameProfile& p = e.dialog.Saved()->profile;
    QCOMPARE(p.GameName, std::string("Half-Life 2"));
    QCOMPARE(p.ExeFile, std::string("/games/Half-Life 2/hl2_linux"));
    QCOMPARE(p.InputFolder, std::string(kSteamShots));
    QCOMPARE(p.InputFormat, PictureFormat::kJpg);
    QCOMPARE(p.OutputFormat, PictureFormat::kPng);
    QCOMPARE(p.OutputFolder, std::string("/converted"));
    QVERIFY(p.KeepOriginal);
    QVERIFY(p.AutoConvert);
    e.VerifyReset();
  }

  // Every game of a Steam user: each game's pictures in a folder of its own, Steam's kept.
  void everySteamGameFillsTheGameMask() {
    Editor e;
    e.dialog.PrepareAdd();
    e.dialog.show();
    e.ChooseGame("All Steam games of Deck");
    QCOMPARE(e.Edit("inputFolderEdit")->text(), QLatin1String(kSteamRemote));
    QCOMPARE(e.Edit("exeEdit")->text(),
             QStringLiteral("/home/u/.local/share/Steam/ubuntu12_32/reaper"));
    QVERIFY(e.Check("useMaskBox")->isChecked());
    // Choosing that entry sets "%game%" with one backslash after it, which gives each game a
    // folder of its own.
    QCOMPARE(e.Edit("maskEdit")->text(), QStringLiteral("%game%\\"));
    QVERIFY(e.Check("keepOriginalBox")->isChecked());
    QVERIFY(e.SteamNoteShown());
    // A later ordinary game leaves the mask as the user may have made it.
    e.ChooseGame("Half-Life 2");
    QCOMPARE(e.Edit("maskEdit")->text(), QStringLiteral("%game%\\"));
  }

  void otherExecutablesOneClickAway() {
    Editor e;
    e.dialog.PrepareAdd();
    e.dialog.show();
    QVERIFY(!e.ExeChoices()->isVisible());
    e.ChooseGame("Half-Life 2");
    QVERIFY(e.ExeChoices()->isVisible());
    // Triggering the action opens a menu of every executable found for the game. QTRY waits until
    // the popup is shown.
    e.ExeChoices()->trigger();
    auto* menu = e.dialog.findChild<QMenu*>(QStringLiteral("exeChoicesMenu"));
    QVERIFY(menu);
    QTRY_VERIFY(menu->isVisible());
    const QList<QAction*> entries = menu->actions();
    QCOMPARE(entries.size(), 2);
    QCOMPARE(entries[0]->text(), QStringLiteral("/games/Half-Life 2/hl2_linux"));
    QCOMPARE(entries[1]->text(), QStringLiteral("/games/Half-Life 2/hl2.sh"));
    // The executable in the field is the checked entry.
    QVERIFY(entries[0]->isChecked());
    QVERIFY(!entries[1]->isChecked());
    entries[1]->trigger();
    menu->close();
    QCOMPARE(e.Edit("exeEdit")->text(), QStringLiteral("/games/Half-Life 2/hl2.sh"));
    // A game of one executable has no others to offer.
    e.ChooseGame("Quake");
    QVERIFY(!e.ExeChoices()->isVisible());
  }

  void laterChoiceClearsOnlyWhatTheEarlierFilled() {
    Editor e;
    e.dialog.PrepareAdd();
    e.dialog.show();
    // The user's TGA input and browsed folder are set first.
    Pick(e.Combo("inputFormatBox"), 2);
    e.dialogs.folders.push_back(QStringLiteral("/my/shots"));
    QTest::mouseClick(e.Button("inputFolderButton"), Qt::LeftButton);
    // A game whose folder is unknown leaves the user's folder and format.
    e.ChooseGame("Quake");
    QCOMPARE(e.Edit("exeEdit")->text(), QStringLiteral("/games/quake/quake.exe"));
    QCOMPARE(e.Edit("inputFolderEdit")->text(), QStringLiteral("/my/shots"));
    QCOMPARE(e.Combo("inputFormatBox")->currentIndex(), 2);
    // Quake comes from Lutris with no known folder, so nothing ticks Keep original for it.
    QVERIFY(!e.Check("keepOriginalBox")->isChecked());
    // The Steam game's folder and executable give way to the next game's unknown ones...
    e.ChooseGame("Half-Life 2");
    e.ChooseGame("Zeta");
    QCOMPARE(e.Edit("nameEdit")->text(), QStringLiteral("Zeta"));
    QVERIFY(e.Edit("exeEdit")->text().isEmpty());
    // Zeta has no executable, so the executable and icon filled from Half-Life 2 are cleared.
    QVERIFY(e.dialog.ShownIcon().isNull());
    QVERIFY(e.Edit("inputFolderEdit")->text().isEmpty());
    QVERIFY(!e.SteamNoteShown());
    // ...but an executable the user chose stays.
    e.dialogs.files.push_back(QStringLiteral("/games/zeta/zeta"));
    QTest::mouseClick(e.Button("exeButton"), Qt::LeftButton);
    // Choosing Zeta again leaves the executable alone because the user picked it in the file
    // dialog.
    e.ChooseGame("Zeta");
    QCOMPARE(e.Edit("exeEdit")->text(), QStringLiteral("/games/zeta/zeta"));
  }

  void steamsFolderFromTheBrowser() {
    Editor e;
    e.dialog.PrepareAdd();
    e.dialog.show();
    // JPG to PNG: different formats, so the box stays enabled when the Steam folder ticks it.
    Pick(e.Combo("inputFormatBox"), 1);
    Pick(e.Combo("outputFormatBox"), 3);
    e.dialogs.folders = {QString::fromLatin1(kSteamShots), QStringLiteral("/shots")};
    QTest::mouseClick(e.Button("inputFolderButton"), Qt::LeftButton);
    // A Steam folder from the browser ticks Keep original and shows the note, just as a chosen
    // Steam game does.
    QVERIFY(e.Check("keepOriginalBox")->isChecked());
    QVERIFY(e.Check("keepOriginalBox")->isEnabled());
    QVERIFY(e.SteamNoteShown());
    // Equal formats picked by hand keep the tick for Steam's folder.
    Pick(e.Combo("outputFormatBox"), 1);
    QVERIFY(e.Check("keepOriginalBox")->isChecked());
    QVERIFY(!e.Check("keepOriginalBox")->isEnabled());
    Pick(e.Combo("outputFormatBox"), 3);
    // Another folder: the note goes, the tick is the user's.
    QTest::mouseClick(e.Button("inputFolderButton"), Qt::LeftButton);
    QVERIFY(!e.SteamNoteShown());
    QVERIFY(e.Check("keepOriginalBox")->isChecked());
    Pick(e.Combo("outputFormatBox"), 1);
    // With the note gone, JPG to JPG is a plain equal pair and clears the tick as usual.
    QVERIFY(!e.Check("keepOriginalBox")->isChecked());
  }

  void editShowsTheSteamNoteAndTheStoredTick() {
    Editor e;
    GameProfile p;
    p.GameName = "Half-Life 2";
    p.ExeFile = "/games/hl2_linux";
    p.InputFolder = kSteamShots;
    p.OutputFolder = "/out";
    p.InputFormat = PictureFormat::kJpg;
    p.OutputFormat = PictureFormat::kPng;
    const ProfileId id = e.games.Add(p);
    // The Steam folder is detected from the stored path, so the note shows. KeepOriginal was never
    // set here, and the box is not ticked.
    e.dialog.PrepareEdit(id, Solid(Qt::green));
    e.dialog.show();
    QVERIFY(e.SteamNoteShown());
    QVERIFY(!e.Check("keepOriginalBox")->isChecked());
  }

  void addFromInstalledGamesOpensTheListOverTheEditor() {
    Editor e;
    e.dialog.PrepareAddFromInstalledGames();
    e.dialog.show();
    QCOMPARE(e.dialog.windowTitle(), QStringLiteral("Add New Game Profile"));
    InstalledGamesDialog* list = e.dialog.InstalledGamesList();
    // The list opens after the editor shows, so QTRY waits for it and then for the search.
    QTRY_VERIFY(list->isVisible());
    QTRY_VERIFY(!list->Searching());
    // With an empty filter, Enter chooses row 0, which is Half-Life 2.
    QTest::keyClick(list->findChild<QLineEdit*>(QStringLiteral("filterEdit")), Qt::Key_Return);
    QVERIFY(!list->isVisible());
    QVERIFY(e.dialog.isVisible());
    QCOMPARE(e.Edit("nameEdit")->text(), QStringLiteral("Half-Life 2"));
    QTest::mouseClick(e.Button("cancelButton"), Qt::LeftButton);
    // A plain add afterwards opens no list.
    e.dialog.PrepareAdd();
    e.dialog.show();
    // Lets any pending events run, so that a list opened by a later event would be caught.
    QCoreApplication::processEvents();
    QVERIFY(!list->isVisible());
  }

  void typingGoesToTheFirstFieldEachTimeTheEditorOpens() {
    Editor e;
    for (const QString& name : {QStringLiteral("Doom"), QStringLiteral("Quake")}) {
      e.dialog.PrepareAdd();
      e.dialog.show();
      QVERIFY(QTest::qWaitForWindowActive(&e.dialog));
      // QTest sends to the focus widget when given nullptr, so this checks where the focus landed.
      QTest::keyClicks(static_cast<QWidget*>(nullptr), name);  // wherever the focus is
      QCOMPARE(e.Edit("nameEdit")->text(), name);
      e.dialogs.files.push_back("/games/" + name);
      e.dialogs.folders = {QStringLiteral("/in"), QStringLiteral("/out")};
      QTest::mouseClick(e.Button("exeButton"), Qt::LeftButton);
      QTest::mouseClick(e.Button("inputFolderButton"), Qt::LeftButton);
      QTest::mouseClick(e.Button("outputFolderButton"), Qt::LeftButton);
      // Saved with a click, which focuses the button that the close then disables.
      e.Button("saveButton")->setFocus(Qt::MouseFocusReason);
      e.Save();
      QVERIFY(!e.dialog.isVisible());
      QVERIFY(e.dialog.Saved());
      // The saved profile is added, so the second round's name must differ to pass the duplicate
      // scan.
      e.games.Add(e.dialog.Saved()->profile);
    }
    // Editing starts at the executable, the field after the name.
    e.dialog.PrepareEdit(e.games.IdAt(0), Solid(Qt::red));
    e.dialog.show();
    QVERIFY(QTest::qWaitForWindowActive(&e.dialog));
    QCOMPARE(QApplication::focusWidget(), e.Edit("exeEdit"));
    e.dialog.close();
  }

  // Enter on the button with the focus presses that button; in a field, Save.
  void enterPressesTheFocusedButton_data() {
    QTest::addColumn<QString>("focused");
    // "closed" is Cancel, "saved" is Save, and the rest name the window that Enter opened.
    QTest::addColumn<QString>("pressed");  // what Enter did
    QTest::newRow("Cancel") << "cancelButton"
                            << "closed";
    QTest::newRow("Save") << "saveButton"
                          << "saved";
    QTest::newRow("the executable's ...") << "exeButton"
                                          << "file dialog";
    QTest::newRow("the screenshots folder's ...") << "inputFolderButton"
                                                  << "folder browser";
    QTest::newRow("the converted folder's ...") << "outputFolderButton"
                                                << "folder browser";
    QTest::newRow("Installed games") << "installedGamesButton"
                                     << "installed games";
    QTest::newRow("the mask's ?") << "maskHelpButton"
                                  << "mask help";
    QTest::newRow("a field after a button") << "nameEdit"
                                            << "saved";
  }
  void enterPressesTheFocusedButton() {
    QFETCH(QString, focused);
    QFETCH(QString, pressed);
    Editor e;
    MaskHelpDialog help;
    // The "?" button shows this window, so its visibility can be checked.
    e.dialog.SetMaskHelp(&help);
    e.dialog.PrepareAdd();
    e.dialog.show();
    QVERIFY(QTest::qWaitForWindowActive(&e.dialog));
    e.Fill(QStringLiteral("Doom"), QStringLiteral("/doom"));
    // A button had the focus before, the one pressed now or another.
    e.Button("cancelButton")->setFocus(Qt::TabFocusReason);
    QWidget* target = e.Get<QWidget>(qPrintable(focused));
    target->setFocus(Qt::TabFocusReason);
    QCOMPARE(QApplication::focusWidget(), target);
    // The focused button shows as the one Enter presses.
    if (auto* button = qobject_cast<QPushButton*>(target)) QVERIFY(button->isDefault());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);

    // Each expectation holds only for the row's own outcome, so each row proves Enter did exactly
    // one thing.
    QCOMPARE(e.dialog.Saved().has_value(), pressed == "saved");
    QCOMPARE(e.dialog.isVisible(), pressed != "saved" && pressed != "closed");
    QCOMPARE(e.dialogs.openFilters.size(), std::size_t{pressed == "file dialog" ? 1u : 0u});
    QCOMPARE(e.dialogs.folderTitles.size(), std::size_t{pressed == "folder browser" ? 1u : 0u});
    QCOMPARE(e.dialog.InstalledGamesList()->isVisible(), pressed == "installed games");
    QCOMPARE(help.isVisible(), pressed == "mask help");
    help.close();
    // Closes whatever Enter opened and waits until no search is running before the editor is used
    // again.
    e.dialog.InstalledGamesList()->reject();
    QTRY_VERIFY(!e.dialog.InstalledGamesList()->Searching());
    // Back in a field, Enter is Save's again.
    if (e.dialog.isVisible()) {
      e.Edit("maskEdit")->setFocus(Qt::TabFocusReason);
      // Leaving the buttons for a field makes Save the default again.
      QVERIFY(e.Button("saveButton")->isDefault());
      QTest::keyClick(e.Edit("maskEdit"), Qt::Key_Return);
      QVERIFY(e.dialog.Saved());
    }
  }

  // Save enabled once stays enabled; what is empty by then is named, and nothing is saved.
  void saveNamesTheEmptyField() {
    Editor e;
    e.dialog.PrepareAdd();
    e.dialog.show();
    e.Edit("outputFolderEdit")->setText(QStringLiteral("/converted"));
    e.ChooseGame("Half-Life 2");
    QVERIFY(e.Button("saveButton")->isEnabled());
    // Zeta clears the executable and the input folder that Half-Life 2 filled, but Save stays
    // enabled.
    e.ChooseGame("Zeta");  // no executable, no folder: what Half-Life 2 filled goes
    QVERIFY(e.Button("saveButton")->isEnabled());
    e.Save();
    QCOMPARE(e.dialogs.messages.size(), std::size_t{1});
    QCOMPARE(e.dialogs.messages[0].caption, QStringLiteral("Empty Field"));
    // Only the first empty field is named. The executable is named here because the name is still
    // filled.
    QCOMPARE(e.dialogs.messages[0].text,
             QStringLiteral("The field \"Game's Executeable\" is empty,\rplease fill it in "
                            "before saving the profile."));
    QCOMPARE(e.dialogs.messages[0].icon, MsgIcon::Warning);
    QVERIFY(e.dialog.isVisible());
    QVERIFY(!e.dialog.Saved());
    e.Edit("nameEdit")->clear();
    e.Save();
    // With both fields empty, the name is reported first.
    QVERIFY(e.dialogs.messages[1].text.startsWith("The field \"Profile - Game Name\" is empty"));
    QVERIFY(!e.dialog.Saved());
  }

  void steamGameWithoutScreenshotsGetsTheFolderSteamWillMake() {
    Editor e;
    e.dialog.PrepareAdd();
    e.dialog.show();
    e.ChooseGame("Portal");
    // Portal has no screenshots yet, so future_screenshot_folder supplies the folder, and it is
    // handled like Steam's existing one.
    QCOMPARE(e.Edit("inputFolderEdit")->text(), QLatin1String(kSteamPortalShots));
    QCOMPARE(e.Combo("inputFormatBox")->currentText(), QStringLiteral("JPG"));
    QVERIFY(e.Check("keepOriginalBox")->isChecked());
    QVERIFY(e.SteamNoteShown());
  }

  void installedGamesWithAProfileAreMarked() {
    Editor e;
    // "quake" matches the found Quake by name, with case ignored.
    AddGame(e.games, "quake", "/elsewhere/quake.exe");        // by name
    // This executable matches Half-Life 2's second executable, with case ignored, so it marks that
    // game even under another profile name.
    AddGame(e.games, "Gordon", "/GAMES/Half-Life 2/hl2.sh");  // by its second executable
    e.dialog.PrepareAdd();
    e.dialog.show();
    QTest::mouseClick(e.Button("installedGamesButton"), Qt::LeftButton);
    InstalledGamesDialog* list = e.dialog.InstalledGamesList();
    QTRY_VERIFY(!list->Searching());
    const QAbstractItemModel* model = list->findChild<QTreeView*>("gamesView")->model();
    QStringList names;
    for (int row = 0; row < model->rowCount(); ++row)
      names << model->index(row, 0).data().toString();
    // Marked games keep their place in the found order; only the suffix is added.
    QCOMPARE(names, (QStringList{"Half-Life 2 (has a profile)", "Quake (has a profile)", "Zeta",
                                 "All Steam games of Deck", "Portal"}));
    // Chosen all the same, under its own name.
    QTest::keyClicks(list->findChild<QLineEdit*>("filterEdit"), QStringLiteral("Quake"));
    QTest::keyClick(list->findChild<QLineEdit*>("filterEdit"), Qt::Key_Return);
    // The name field gets the game's own name, without the "(has a profile)" suffix.
    QCOMPARE(e.Edit("nameEdit")->text(), QStringLiteral("Quake"));
    QVERIFY(model->index(0, 0).data(Qt::ToolTipRole).toString().contains("Executable: "));
  }

  // Paths typed or pasted are saved as they are; a folder that does not exist yet too (the
  // pass makes it), a folder that is no full path not.
  void typedPaths() {
    QTemporaryDir home;
    const QString shots = home.path() + QStringLiteral("/not yet/shots");
    Editor e;
    e.dialog.PrepareAdd();
    e.dialog.show();
    QTest::keyClicks(e.Edit("nameEdit"), QStringLiteral("Doom"));
    QTest::keyClicks(e.Edit("exeEdit"), QStringLiteral("/games/doom/doom.x86_64"));
    // The icon is updated from the typed executable while typing, although the saved icon below is
    // the application's.
    QVERIFY(!e.dialog.ShownIcon().isNull());  // the icon follows the typed executable
    // "shots" is not a full path, so Save shows "Error in folder!" and nothing is saved.
    QTest::keyClicks(e.Edit("inputFolderEdit"), QStringLiteral("shots"));
    QGuiApplication::clipboard()->setText(home.path() + QStringLiteral("/converted"));
    e.Edit("outputFolderEdit")->setFocus();
    QTest::keyClick(e.Edit("outputFolderEdit"), Qt::Key_V, Qt::ControlModifier);
    QVERIFY(e.Button("saveButton")->isEnabled());
    QTest::keyClick(e.Edit("outputFolderEdit"), Qt::Key_Return);
    QCOMPARE(e.dialogs.messages.size(), std::size_t{1});
    QCOMPARE(e.dialogs.messages[0].caption, QStringLiteral("Error in folder!"));
    QVERIFY(e.dialog.isVisible());

    // A full path that does not exist yet is accepted as it is.
    e.Edit("inputFolderEdit")->setText(shots);
    QTest::keyClick(e.Edit("outputFolderEdit"), Qt::Key_Return);
    QVERIFY(e.dialog.Saved());
    const GameProfile& p = e.dialog.Saved()->profile;
    QCOMPARE(p.ExeFile, std::string("/games/doom/doom.x86_64"));
    QCOMPARE(QString::fromStdString(p.InputFolder), shots);
    QCOMPARE(QString::fromStdString(p.OutputFolder), home.path() + QStringLiteral("/converted"));
    QCOMPARE(e.dialog.Saved()->icon.cacheKey(), ApplicationIcon().cacheKey());
  }

  // Centred on the main window, client on client, at every opening alike.
  void opensAtTheSamePlaceEachTime() {
    QWidget mainWindow;
    mainWindow.setGeometry(200, 150, 700, 560);
    mainWindow.show();
    QVERIFY(QTest::qWaitForWindowExposed(&mainWindow));
    GamesList games;
    ProfileEditorDialog dialog(games, &mainWindow);
    QRect first;
    // Three openings. Each one must open at the first opening's rectangle, centred on the main
    // window within 2 pixels, even though the user moved it 20 pixels down before closing.
    for (int opening = 0; opening < 3; ++opening) {
      dialog.PrepareAdd();
      dialog.show();
      QVERIFY(QTest::qWaitForWindowExposed(&dialog));
      if (opening == 0) first = dialog.geometry();
      QCOMPARE(dialog.geometry(), first);
      QVERIFY((dialog.geometry().center() - mainWindow.geometry().center()).manhattanLength() <= 2);
      dialog.move(dialog.pos() + QPoint(0, 20));  // where the user put it last time
      dialog.close();
    }
  }

  void screenshotBrowserOpensOnTheGamesWindowsDrive() {
    QTemporaryDir prefix;
    QVERIFY(QDir(prefix.path()).mkdir(QStringLiteral("drive_c")));
    Editor e;
    // Gives the second canned game, Quake, a Wine prefix that contains drive_c.
    e.dialog.SetGameFinder([pfx = prefix.path().toStdString()] {
      InstalledGames found = CannedGames();
      found.games[1].wine_prefix = pfx;  // Quake, under Proton
      return found;
    });
    e.dialog.PrepareAdd();
    e.dialog.show();
    e.dialogs.folders = {std::nullopt, std::nullopt};
    e.ChooseGame("Quake");
    QTest::mouseClick(e.Button("inputFolderButton"), Qt::LeftButton);
    e.ChooseGame("Zeta");
    QTest::mouseClick(e.Button("inputFolderButton"), Qt::LeftButton);
    // With a prefix, the screenshot browser opens in its drive_c. Zeta has no prefix and an empty
    // folder field, so its browser opens at home.
    QCOMPARE(e.dialogs.folderStarts,
             (std::vector<QString>{prefix.path() + "/drive_c", QDir::homePath()}));
  }
};

QTEST_MAIN(ProfileEditorTest)
#include "ProfileEditor_qtest.moc"
