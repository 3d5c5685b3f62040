// Passes run off the GUI thread: the event loop keeps turning while real pictures are
// converted, the log keeps the pass's order, a game that ends meanwhile waits its turn,
// and closing the window stops a pass after the file it converts.
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include <filesystem>

#include "app/AppTestFiles.h"
#include "app/MainWindow.h"
#include "app/PassRunner.h"
#include "app/ProfileListModel.h"
#include "app/TrayIcon.h"
#include "app/WindowProbes.h"
#include "support/RecordingDialogs.h"
#include "watch/WatchCycle.h"

using namespace kestrello;
using namespace kestrello::testing;
namespace fs = std::filesystem;

namespace {

// Looks up a push button by its object name. findChild gives null when no such button exists, so
// callers use it only with the names the main window's buttons carry.
QPushButton* Button(MainWindow& window, const char* name) {
  return window.findChild<QPushButton*>(QString::fromLatin1(name));
}

}  // namespace

// Each test gets a fresh temporary folder from init(). Start() writes the settings and
// profiles.dat there before it constructs the MainWindow, so the window reads that folder's files
// when it is built.
class BackgroundPassTest : public QObject {
  Q_OBJECT

  std::unique_ptr<QTemporaryDir> dir_;
  // Ends with a slash, so file and folder names append directly, e.g. folder_ + "profiles.dat".
  std::string folder_;

  // One game to put in profiles.dat. The defaults make a manual-only game that reads BMP
  // screenshots and has no executable path of its own.
  struct Profile {
    // The defaulted parameters let a test write {"Alpha"} for a plain game or {"Doom",
    // PictureFormat::kBmp, true, "C:\\Games\\doom.exe"} for an automatic one.
    Profile(std::string n, PictureFormat in = PictureFormat::kBmp, bool automatic = false,
            std::string e = {})
        : name(std::move(n)), input(in), autoConvert(automatic), exe(std::move(e)) {}
    std::string name;
    PictureFormat input;
    bool autoConvert;
    std::string exe;
  };

  // The order matters: settings and profiles.dat must be on disk before make_unique runs the
  // MainWindow constructor, which reads them from options.dataFolder.
  std::unique_ptr<MainWindow> Start(const std::vector<Profile>& profiles) {
    WriteCurrentSettings(folder_);
    GamesList games;
    for (const Profile& p : profiles) {
      // An empty exe becomes "/nowhere/<name>.exe", e.g. "/nowhere/Alpha.exe". Input and output
      // folders come from In() and Out().
      GameProfile game = TestGame(p.name, p.exe.empty() ? "/nowhere/" + p.name + ".exe" : p.exe,
                                  In(p.name), Out(p.name), p.autoConvert);
      game.InputFormat = p.input;
      games.Add(game);
    }
    games.SaveToFile(folder_ + "profiles.dat");
    MainWindowOptions options;
    options.dataFolder = folder_;
    // Tray available, because these tests read the tray's tip and icon while passes run.
    options.trayAvailable = [] { return true; };
    return std::make_unique<MainWindow>(options);
  }
  // For folder_ "/tmp/x/" and name "Alpha", In gives "/tmp/x/Alpha-in" and Out gives
  // "/tmp/x/Alpha-out".
  std::string In(const std::string& name) const { return folder_ + name + "-in"; }
  std::string Out(const std::string& name) const { return folder_ + name + "-out"; }

 private slots:
  void init() {
    // Replacing the unique_ptr destroys the previous QTemporaryDir, which removes its folder by
    // default, so no test sees another's files.
    dir_ = std::make_unique<QTemporaryDir>();
    folder_ = dir_->path().toStdString() + "/";
  }

  void windowKeepsTurningWhileConvertAllRuns() {
    // Twelve 1024x768 pictures make Alpha's pass long enough for the 5 ms ticker to fire several
    // times. Beta gets a single picture at the helper's default size.
    WriteNoisyShots(In("Alpha"), 12, 1024, 768);
    WriteNoisyShots(In("Beta"), 1);
    RecordingDialogs dialogs;
    auto window = Start({{"Alpha"}, {"Beta"}});
    auto* bar = window->findChild<QProgressBar*>(QStringLiteral("progressBar"));
    auto* label = window->findChild<QLabel*>(QStringLiteral("progressLabel"));
    QVERIFY(bar && label && !bar->isVisible());

    int ticksDuringPass = 0;
    QStringList shownTexts;
    QTimer ticker;
    // The timer fires only if the GUI thread's event loop is free. It counts ticks that fall
    // during a pass and, once the bar has a real maximum, records the label text and tray tip
    // joined by '|'.
    connect(&ticker, &QTimer::timeout, this, [&] {
      if (!window->Passes().Running()) return;
      ++ticksDuringPass;
      if (bar->isVisible() && bar->maximum() > 0)
        shownTexts << label->text() + QLatin1Char('|') + window->Tray().Tip();
    });
    ticker.start(5);
    QList<int> converted;
    connect(&window->Passes(), &PassRunner::PassEnded, this,
            [&](ProfileId, PassKind, const ConversionResult& result) {
              converted << result.converted;
            });

    // Returns before converting anything. The log already holds Alpha's start line, and the edit,
    // delete and convert buttons are disabled.
    window->ConvertAllCommand();
    // The command returns at once; the pass goes on behind it.
    QVERIFY(window->Passes().Busy());
    QCOMPARE(LogLines(*window),
             QStringList{QStringLiteral("Game Alpha: manual converting starts.")});
    QVERIFY(!Button(*window, "editButton")->isEnabled());
    QVERIFY(!Button(*window, "deleteButton")->isEnabled());
    QVERIFY(!Button(*window, "convertButton")->isEnabled());
    QVERIFY(Button(*window, "convertAllButton")->isEnabled());  // as the manual starters leave it

    // Waits up to 120 s for the whole queue, Alpha then Beta, to drain.
    QTRY_VERIFY_WITH_TIMEOUT(!window->Passes().Busy(), 120000);
    // Three or more ticks during the pass show that the event loop kept running while pictures
    // were converted.
    QVERIFY2(ticksDuringPass >= 3, qPrintable(QString::number(ticksDuringPass)));
    QVERIFY(!shownTexts.isEmpty());
    // Label and tray tip agree: "Converting Alpha: 3 of 12".
    const QRegularExpression progress(
        QStringLiteral("^Converting (Alpha: \\d+ of 12|Beta: 0 of 1)\\|Converting \\1$"));
    for (const QString& text : shownTexts)
      QVERIFY2(progress.match(text).hasMatch(), qPrintable(text));

    QCOMPARE(LogLines(*window), (QStringList{
                                    QStringLiteral("Game Alpha: manual converting starts."),
                                    QStringLiteral("Game Alpha: converting ended."),
                                    QStringLiteral("Game Beta: manual converting starts."),
                                    QStringLiteral("Game Beta: converting ended."),
                                }));
    // PassEnded reports Alpha's 12 before Beta's 1, in queue order.
    QCOMPARE(converted, (QList<int>{12, 1}));
    QCOMPARE(CountFiles(Out("Alpha"), ".png"), 12);
    QCOMPARE(CountFiles(Out("Beta"), ".png"), 1);
    // Where the progress was, what the passes did, for a few seconds.
    QVERIFY(!bar->isVisible() && label->isVisible());
    // The summary adds the passes' counts: 12 + 1 = 13 for 2 games.
    QCOMPARE(label->text(), QStringLiteral("2 games: 13 converted"));
    QCOMPARE(window->Tray().Tip(), QStringLiteral("Kestrello"));
    for (auto* button : window->findChildren<QPushButton*>()) QVERIFY(button->isEnabled());
    QVERIFY(dialogs.messages.empty());
  }

  // Three .tga files holding text give one "skipped" line each. These must fall between Alpha's
  // start and end lines and come before Beta's lines: 1 + 3 + 1 + 2 = 7.
  void logLinesArriveInThePassOrder() {
    fs::create_directories(In("Alpha"));
    for (const char* name : {"a.tga", "b.tga", "c.tga"})
      WriteText(In("Alpha") + "/" + name, "not a picture");
    WriteNoisyShots(In("Beta"), 1, 8, 8);
    RecordingDialogs dialogs;
    auto window = Start({{"Alpha", PictureFormat::kTga}, {"Beta"}});
    window->ConvertAllCommand();
    QTRY_VERIFY_WITH_TIMEOUT(!window->Passes().Busy(), 60000);
    const QStringList lines = LogLines(*window);
    QCOMPARE(lines.size(), 7);
    QCOMPARE(lines[0], QStringLiteral("Game Alpha: manual converting starts."));
    for (int i = 0; i < 3; ++i)
      QVERIFY2(
          lines[1 + i].startsWith(QStringLiteral("Game Alpha: %1.tga skipped").arg(QChar('a' + i))),
          qPrintable(lines[1 + i]));
    QCOMPARE(lines[4], QStringLiteral("Game Alpha: converting ended."));
    QCOMPARE(lines[5], QStringLiteral("Game Beta: manual converting starts."));
    QCOMPARE(lines[6], QStringLiteral("Game Beta: converting ended."));
  }

  // A long game name is cut in the middle to fit the line; its counts and the tooltip stay.
  void longGameNameFitsTheProgressLine() {
    const std::string name = "The Elder Scrolls V: Skyrim Special Edition 2016 X";  // 50 bytes
    WriteNoisyShots(In(name), 1, 8, 8);
    RecordingDialogs dialogs;
    auto window = Start({{name}});
    auto* label = window->findChild<QLabel*>(QStringLiteral("progressLabel"));
    window->ConvertAllCommand();
    QTRY_VERIFY_WITH_TIMEOUT(!window->Passes().Busy(), 60000);
    QVERIFY(label->isVisible());
    const QString whole = QString::fromStdString(name) + QStringLiteral(": 1 converted");
    QCOMPARE(label->toolTip(), whole);
    // The shown text is cut and differs from the tooltip's whole text, yet it keeps the ": 1
    // converted" ending and fits the label's width.
    QVERIFY(label->text() != whole);
    QVERIFY(label->text().endsWith(QStringLiteral(": 1 converted")));
    QVERIFY(label->fontMetrics().horizontalAdvance(label->text()) <= label->width());
  }

  void gameEndingDuringAPassWaitsItsTurn() {
    WriteNoisyShots(In("Alpha"), 10);
    WriteNoisyShots(In("Doom"), 2, 8, 8);
    RecordingDialogs dialogs;
    // Doom is automatic and has an executable path, so watch ticks can see it start and end. Alpha
    // stays manual.
    auto window = Start({{"Alpha"}, {"Doom", PictureFormat::kBmp, true, "C:\\Games\\doom.exe"}});
    QPixmap red(32, 32);
    red.fill(Qt::red);
    // Doom's icon
    window->Profiles().Update(window->Games().IdAt(1), window->Games().At(1), QIcon(red));
    bool running = true;
    // The test flips `running` between ticks to make doom.exe seem to start and then quit.
    window->SetProcessQuery(std::make_unique<OneGameProcesses>(running, "doom.exe"));

    // passesAtOnce rises on each start and falls on each end. A peak of 1 at the end shows Doom's
    // pass never overlapped Alpha's.
    int passesAtOnce = 0, mostAtOnce = 0;
    QStringList doomTips;
    connect(&window->Passes(), &PassRunner::PassStarting, this,
            [&] { mostAtOnce = std::max(mostAtOnce, ++passesAtOnce); });
    connect(&window->Passes(), &PassRunner::PassEnded, this, [&] { --passesAtOnce; });
    connect(&window->Passes(), &PassRunner::Progress, this, [&](const QString& name) {
      if (name != QLatin1String("Doom")) return;
      // Samples the centre pixel of the 16x16 tray icon at each Doom progress report. Red means
      // the tray shows Doom's own icon.
      const QRgb colour = window->Tray().Icon().pixmap(16, 16).toImage().pixel(8, 8);
      doomTips << window->Tray().Tip() + (colour == QColor(Qt::red).rgb() ? "|red" : "|?");
    });

    window->SelectRow(0);
    window->ConvertSelectedCommand();
    window->WatchTimerTick();  // Doom seen running
    running = false;
    // Doom ending while Alpha's pass runs queues Doom's automatic pass behind Alpha. Doom is
    // marked converting at once and all four buttons are disabled.
    window->WatchTimerTick();  // and gone, while Alpha's pass runs
    QVERIFY(window->Passes().Running());
    QVERIFY(window->Games().State(window->Games().IdAt(1)).converting);
    for (const char* name : {"editButton", "deleteButton", "convertButton", "convertAllButton"})
      QVERIFY2(!Button(*window, name)->isEnabled(), name);
    // The log below holds a single "automatic converting starts" line for Doom, which shows this
    // tick queued no second pass.
    window->WatchTimerTick();  // a tick more queues nothing more

    QTRY_VERIFY_WITH_TIMEOUT(!window->Passes().Busy(), 120000);
    QCOMPARE(LogLines(*window),
             (QStringList{
                 QStringLiteral("Game Alpha: manual converting starts."),
                 QStringLiteral("Game Doom: started."),
                 QStringLiteral("Game Doom: ended ... automatic converting starts."),
                 QStringLiteral("Game Alpha: converting ended."),
                 QStringLiteral("Game Doom: converting ended."),
             }));
    QCOMPARE(mostAtOnce, 1);
    // Two progress reports for two pictures: 0 of 2 and then 1 of 2, each with the red icon.
    QCOMPARE(doomTips, (QStringList{QStringLiteral("Converting Doom: 0 of 2|red"),
                                    QStringLiteral("Converting Doom: 1 of 2|red")}));
    QCOMPARE(window->Tray().Tip(), QStringLiteral("Kestrello"));
    QVERIFY(!window->Games().State(window->Games().IdAt(1)).converting);
    QCOMPARE(CountFiles(Out("Doom"), ".png"), 2);
    for (auto* button : window->findChildren<QPushButton*>()) QVERIFY(button->isEnabled());
  }

  void closingMidPassStopsAfterTheCurrentFile() {
    const int total = 30;
    WriteNoisyShots(In("Alpha"), total);
    RecordingDialogs dialogs;
    auto window = Start({{"Alpha"}});
    // Closed as soon as the window hears that the first picture is done.
    connect(&window->Passes(), &PassRunner::Progress, this, [&](const QString&, int done) {
      // The Closing() guard makes close() run once, at the first progress report with done >= 1.
      if (done >= 1 && !window->Closing()) window->close();
    });
    window->SelectRow(0);
    window->ConvertSelectedCommand();
    QTRY_VERIFY_WITH_TIMEOUT(window->Closing(), 60000);
    // Returns only after the file being converted is finished, so no pass is busy afterwards.
    window->SaveAtShutDown();  // waits for the file under way
    QVERIFY(!window->Passes().Busy());

    const int converted = CountFiles(Out("Alpha"), ".png");
    QVERIFY2(converted < total, qPrintable(QString::number(converted)));
    // Converted and remaining inputs add up to the total, e.g. 3 .png leave 27 .bmp. Each finished
    // picture leaves the input folder.
    QCOMPARE(CountFiles(In("Alpha"), ".bmp"), total - converted);
    // Nothing half-written or hidden beside the pictures.
    int others = 0;
    // Any non-.png entry in the output folder, such as a partly written or temporary file, fails
    // the check.
    for (const auto& entry : fs::directory_iterator(Out("Alpha")))
      if (entry.path().extension() != ".png") ++others;
    QCOMPARE(others, 0);
    QVERIFY(fs::exists(folder_ + "profiles.dat"));
    QVERIFY(dialogs.messages.empty());
  }

  // Drives a PassRunner without a window. The games have empty exe paths and input and output
  // folders under /nowhere.
  void deletedProfileKeepsTheQueueInStep() {
    GamesList games;
    std::vector<ProfileId> ids;
    for (const char* name : {"Alpha", "Beta", "Gamma", "Delta"})
      ids.push_back(games.Add(TestGame(name, "", "/nowhere/in", "/nowhere/out")));
    std::atomic<bool> closing = false;
    // `closing` stays false, so the runner is never told to stop.
    PassRunner runner(games, RegionalSettings::English(), closing);
    QStringList started;
    std::vector<ProfileId> ended;
    connect(&runner, &PassRunner::PassStarting, this,
            [&](ProfileId, PassKind, const QString& name) { started << name; });
    connect(&runner, &PassRunner::PassEnded, this, [&](ProfileId id) { ended.push_back(id); });
    // AddAll starts the first pass before it returns, so only Alpha has started at the next line.
    runner.AddAll();
    QCOMPARE(started, QStringList{"Alpha"});
    games.Delete(ids[0]);                     // Alpha goes while its pass runs,
    games.Delete(ids[2]);                     // Gamma while its pass waits
    // Queued again after Delta, even though Beta is already waiting earlier in the queue.
    runner.Add(ids[1], PassKind::Automatic);  // Beta once more, after Delta
    QTRY_VERIFY_WITH_TIMEOUT(!runner.Busy(), 60000);
    // Gamma, deleted while it waited, never starts. Alpha, deleted mid-pass, still ends with its
    // own id, so PassEnded's ids pair up with the starts.
    QCOMPARE(started, (QStringList{"Alpha", "Beta", "Delta", "Beta"}));
    QVERIFY(ended == (std::vector<ProfileId>{ids[0], ids[1], ids[3], ids[1]}));
  }
};

QTEST_MAIN(BackgroundPassTest)
#include "BackgroundPass_qtest.moc"
