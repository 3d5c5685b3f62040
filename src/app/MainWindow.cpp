#include "app/MainWindow.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QGroupBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QScreen>
#include <QScrollArea>
#include <QStyle>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <QWindow>

#include "app/AboutDialog.h"
#include "gui/AppIcon.h"
#include "app/AutostartCheckBox.h"
#include "app/DesktopOpener.h"
#include "gui/Dialogs.h"
#include "app/ErrorReport.h"
#include "app/FixedLayout.h"
#include "app/GameWatch.h"
#include "app/PassDisplay.h"
#include "app/ProfileListModel.h"
#include "app/ProfilesPanel.h"
#include "app/ScreenFit.h"
#include "app/SupportPanel.h"
#include "app/SystemctlWatchService.h"
#include "app/WatchServiceCheckBox.h"
#include "app/WindowActivation.h"
#include "app/WindowLog.h"
#include "app/WindowTray.h"
#include "convert/ConversionLedger.h"
#include "platform/DataFolder.h"
#include "platform/HistoryFile.h"
#include "platform/WatchUnit.h"
#include "profiles/Settings.h"
#include "watch/WatchCycle.h"

namespace kestrello {
namespace {

// The size the window's fixed layout was made for.
constexpr QSize kLayoutSize{599, 573};

bool OnWayland() { return QGuiApplication::platformName().startsWith(QLatin1String("wayland")); }

}  // namespace

MainWindow::MainWindow(MainWindowOptions options, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint),
      options_(std::move(options)) {
  setObjectName(QStringLiteral("mainWindow"));
  setWindowTitle(QStringLiteral("Kestrello 1.0"));
  setWindowIcon(ApplicationIcon());
  // The boxes keep their places in a widget of the layout's size; the window shows it
  // whole, or scrolled where the screen is smaller.
  content_ = new QWidget;
  content_->setObjectName(QStringLiteral("windowContent"));
  content_->setFixedSize(kLayoutSize);
  auto* scroll = new QScrollArea(this);
  scroll->setObjectName(QStringLiteral("windowScroll"));
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidget(content_);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(scroll);
  setFixedSize(kLayoutSize);
  QFont font = this->font();
  // Narrow sans-serif faces first, as the layout was made for one.
  font.setFamilies({QStringLiteral("Liberation Sans"), QStringLiteral("Arial"),
                    QStringLiteral("Nimbus Sans"), QStringLiteral("Helvetica"), font.family()});
  font.setStyleHint(QFont::SansSerif);  // where none of them is installed
  font.setPixelSize(11);
  setFont(font);
  const RegionalSettings regional =
      options_.regional ? *options_.regional : RegionalSettings::FromUserLocale();
  // Beside the history: the ledger of what the passes converted, and the skipped
  // screenshots already announced.
  PassQueueFiles passFiles;
  if (!options_.historyFile.empty()) {
    const std::string folder = FolderPart(options_.historyFile);
    passFiles = {folder + kLedgerFileName, folder + "notified-skips"};
  }
  passes_ = std::make_unique<PassRunner>(games_, regional, closing_, std::move(passFiles));
  if (!options_.historyFile.empty()) history_ = std::make_unique<HistoryFile>(options_.historyFile);
  BuildControls(regional);
  RunStartUp();
}

MainWindow::~MainWindow() = default;

void MainWindow::BuildControls(const RegionalSettings& regional) {
  model_ = new ProfileListModel(games_, this);
  profiles_ = new ProfilesPanel(MakeGroupBox(content_, "profilesBox", " Profiles ", 0, 273), games_,
                                *model_, *passes_);
  connect(profiles_, &ProfilesPanel::ProfilesChanged, this, &MainWindow::SaveProfilesNow);
  connect(profiles_, &ProfilesPanel::AboutRequested, this, &MainWindow::ShowAbout);
  connect(profiles_, &ProfilesPanel::HistoryRequested, this, &MainWindow::ShowHistory);
  profiles_->OfferHistory(history_ != nullptr);

  QWidget* logView = BuildLogBox(regional);

  tray_ =
      new WindowTray(*this, options_.trayAvailable, options_.minimizedUnseen.value_or(OnWayland()));
  connect(tray_, &WindowTray::ShowRequested, this, [this] { ShowFromTray(); });
  connect(tray_, &WindowTray::ConvertAllRequested, this, &MainWindow::ConvertAllCommand);
  connect(tray_, &WindowTray::PauseRequested, this, &MainWindow::SetWatchPaused);
  connect(tray_, &WindowTray::HistoryRequested, this, &MainWindow::ShowHistory);
  connect(tray_, &WindowTray::AboutRequested, this, &MainWindow::ShowAbout);
  connect(tray_, &WindowTray::ExitRequested, this, &MainWindow::ExitCommand);
  tray_->OfferHistory(history_ != nullptr);

  const QList<QWidget*> settingsColumn = BuildSettingsBox();
  BuildSupportBox();

  watch_ = new GameWatch(games_, *passes_, *log_, this);
  connect(watch_, &GameWatch::PassQueued, profiles_,
          [this] { profiles_->DisableDuringPass(PassKind::Automatic); });

  // Box by box, top to bottom: profiles, log, settings, support.
  setTabOrder(profiles_->LastInTabOrder(), logView);
  setTabOrder(logView, startMinimizedBox_);
  QWidget* previous = startMinimizedBox_;
  for (QWidget* setting : settingsColumn) {
    setTabOrder(previous, setting);
    previous = setting;
  }
}

QWidget* MainWindow::BuildLogBox(const RegionalSettings& regional) {
  // Its height leaves the Settings box below room for three rows.
  QGroupBox* box = MakeGroupBox(content_, "logBox", " Log ", 280, 111);
  auto* view = new QPlainTextEdit(box);
  view->setObjectName(QStringLiteral("logView"));
  view->setGeometry(8, 16, 577, 87);
  view->setReadOnly(true);
  // A caret shows where the focus is and lets the keyboard select and copy lines.
  view->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  fixed.setPixelSize(11);
  view->setFont(fixed);
  log_ = std::make_unique<WindowLog>(view, regional, options_.clock, history_.get());
  return view;
}

// The three settings of starting and ending on the left, one under the other; the right
// half shows a pass's progress. Returns the settings under "Start program minimized.", in
// the tab order.
QList<QWidget*> MainWindow::BuildSettingsBox() {
  QGroupBox* box = MakeGroupBox(content_, "settingsBox", " Settings ", 398, 83);
  startMinimizedBox_ = new QCheckBox(QStringLiteral("Start program minimized."), box);
  startMinimizedBox_->setObjectName(QStringLiteral("startMinimized"));
  startMinimizedBox_->setGeometry(8, 24, 137, 17);
  FitCaption(startMinimizedBox_, startMinimizedBox_->text(), 137 - 22);
  // Under "Start program minimized.": the right half of the box shows a pass's progress.
  auto* startWithSession = new AutostartCheckBox(box);
  startWithSession->setGeometry(8, 42, 185, 17);
  FitCaption(startWithSession, startWithSession->text(), 185 - 22);
  // Under it: the watch without the window, a service of the session.
  auto* keepWatching = new WatchServiceCheckBox(
      box,
      options_.watchService ? options_.watchService() : std::make_unique<SystemctlWatchService>());
  keepWatching->setGeometry(8, 60, 240, 17);
  FitCaption(keepWatching, keepWatching->text(), 240 - 22);
  connect(keepWatching, &WatchServiceCheckBox::Said, this,
          [this](const QString& line) { Log(line.toStdString()); });
  // The settings read as one group: the same size of letters, the smallest of them.
  const QList<QCheckBox*> column = {startMinimizedBox_, startWithSession, keepWatching};
  QFont smallest = startMinimizedBox_->font();
  for (QCheckBox* setting : column) {
    if (setting->font().pixelSize() < smallest.pixelSize()) smallest = setting->font();
  }
  for (QCheckBox* setting : column) setting->setFont(smallest);
  new PassDisplay(box, *passes_, games_, *model_, *profiles_, tray_->Icon(), *log_);  // the box's
  return {startWithSession, keepWatching};
}

void MainWindow::BuildSupportBox() {
  QGroupBox* box = MakeGroupBox(content_, "supportBox", " Support ", 488, 81);
  auto* donateFailed = new QLabel(QStringLiteral("Failed loading donate button!"), box);
  donateFailed->setObjectName(QStringLiteral("donateFailedLabel"));
  donateFailed->move(16, 40);
  donateFailed->adjustSize();
  support_ = new SupportPanel(box);
}

// ---- start-up and shut-down

void MainWindow::RunStartUp() {
  try {
    StartUp();
  } catch (...) {
    ShowException(std::current_exception());
    startFailedUnseen_ = !shown_;
  }
}

void MainWindow::StartUp() {
  LoadSettings();
  VersionCheck();
  Tray().Fill(Tray().IdleTip(), ApplicationIcon());
  if (!startMinimizedBox_->isChecked() && !options_.startHidden) {
    ShowCentred();
  } else {
    // Without a tray to hide in, the window shows as usual.
    tray_->StartHidden([this] { ShowCentred(); });
  }
  shown_ = true;  // on screen or in the tray, or soon one of them
  support_->Navigate(SupportPanel::DonatePageUrl(QString::fromStdString(donatePage_)));
  games_.LoadFromFile(ProfilePath());
  profilesLoaded_ = true;
  model_->Reload();
  closing_ = false;
  watch_->Start();
  firstRun_ = false;
}

void MainWindow::SaveAtShutDown() {
  watch_->Stop();
  // A pass under way stops after its current file; then the profiles are saved.
  closing_ = true;
  passes_->Stop();
  // A list that was never loaded, or only partly, must not replace the file on disk.
  if (profilesLoaded_) {
    try {
      games_.SaveToFile(ProfilePath());
    } catch (...) {
      ShowException(std::current_exception());
    }
  }
  model_->Clear();
  // Settings written before the version check ran would mark an unchecked profile file
  // as current.
  if (versionChecked_) {
    try {
      SaveSettings();
    } catch (...) {
      ShowException(std::current_exception());
    }
  }
}

void MainWindow::LoadSettings() {
  const Settings settings = kestrello::LoadSettings(IniPath());
  startMinimizedBox_->setChecked(settings.Minimized);
  watch_->SetPaused(settings.PauseWatching);
  tray_->ShowPaused(settings.PauseWatching);
  firstRun_ = settings.FirstRun;
  storedProfileVersion_ = settings.ProfileVersion;
  donatePage_ = settings.DonatePage;
}

void MainWindow::SaveSettings() {
  Settings settings;
  settings.Minimized = startMinimizedBox_->isChecked();
  settings.FirstRun = firstRun_;
  settings.ProfileVersion = kProfileVersion;
  settings.PauseWatching = watch_->Paused();
  kestrello::SaveSettings(IniPath(), settings);
}

void MainWindow::VersionCheck() {
  const std::string current = kProfileVersion;
  // The version is recorded before the profiles are set aside and the user is told: after
  // a crash, or a logout while the box below waits, the check would otherwise set them
  // aside again. A settings file that cannot record it leaves them where they are.
  VersionCheckOutcome outcome;
  try {
    outcome = VersionCheckSetsProfilesAside(storedProfileVersion_, current, ProfilePath(),
                                            [this] { SaveSettings(); });
    storedProfileVersion_ = current;
  } catch (...) {
    ShowException(std::current_exception());
  }
  versionChecked_ = true;
  const QString first = QStringLiteral("This is the first time your run this new version!\r");
  if (outcome.action == VersionCheckOutcome::Action::kSetAside) {
    CurrentDialogs().Message(nullptr, QStringLiteral("New version"),
                             first +
                                 QStringLiteral("You'll have to recreate your profiles!\r"
                                                "The old profiles were kept in ") +
                                 QString::fromStdString(outcome.moved_to),
                             MsgIcon::Information, MsgButtons::Ok);
  } else if (outcome.action == VersionCheckOutcome::Action::kNotSetAside) {
    CurrentDialogs().Message(
        nullptr, QStringLiteral("New version"),
        first + QString::fromStdString(ProfilePath() + " could not be set aside (" +
                                       outcome.reason + "), so it is loaded as it is."),
        MsgIcon::Information, MsgButtons::Ok);
  }
}

void MainWindow::ShowCentred() {
  FitToScreen();
  show();
  // The launcher's token is for this first show only.
  if (!options_.activationToken.isEmpty())
    ActivateWindow(*this, std::exchange(options_.activationToken, QString()));
  tray_->WindowShown();
  // X11 window managers tell the frame a little after the window shows, and say nothing
  // when they do: looked at a few times.
  for (const int ms : {100, 400, 1500}) QTimer::singleShot(ms, this, &MainWindow::FitToKnownFrame);
}

void MainWindow::FitToScreen() {
  QScreen* screen = this->screen();
  if (!screen) return;
  // A pixel less on each side: at a fractional scale the frame's size is rounded.
  const QRect available = UsableArea(screen->geometry(), screen->availableGeometry(), !OnWayland())
                              .adjusted(1, 1, -1, -1);
  // The frame the platform knows; an X11 window manager tells it only once the window is
  // on screen, so before that a likely one is assumed.
  winId();  // the platform window, which knows its frame
  WatchMinimize();
  QMargins frame = windowHandle() ? windowHandle()->frameMargins() : QMargins();
  if (frame.isNull()) frame = LikelyWindowFrame();
  fittedFrame_ = frame;
  const QSize size = FittedWindowSize(kLayoutSize, available, frame,
                                      style()->pixelMetric(QStyle::PM_ScrollBarExtent));
  if (size == kLayoutSize) {
    setFixedSize(kLayoutSize);
  } else {
    // Smaller than the layout: the user may make it smaller still, up to what fits.
    setMinimumSize(std::min(size.width(), 200), std::min(size.height(), 150));
    setMaximumSize(size);
  }
  // The window itself, inside the frame: where the frame's top-left goes is plain then.
  setGeometry(
      QRect(FittedFramePosition(size, available, frame) + QPoint(frame.left(), frame.top()), size));
}

void MainWindow::FitToKnownFrame() {
  // Other than assumed, the frame could put the title bar off the screen's free area, or
  // leave room for the whole layout after all.
  if (!isVisible() || isMinimized() || !windowHandle()) return;
  const QMargins frame = windowHandle()->frameMargins();
  if (!frame.isNull() && frame != fittedFrame_) FitToScreen();
}

std::string MainWindow::DataDir() const {
  return options_.dataFolder.empty() ? DataFolder(ExecutableFolder()) : options_.dataFolder;
}
std::string MainWindow::ProfilePath() const { return DataDir() + "profiles.dat"; }
std::string MainWindow::IniPath() const { return DataDir() + "kestrello.ini"; }

void MainWindow::closeEvent(QCloseEvent* event) {
  closing_ = true;
  event->accept();
  QCoreApplication::quit();
}

void MainWindow::SaveProfilesNow() {
  try {
    if (!profilesLoaded_) {
      throw std::runtime_error("The profiles are not saved: " + ProfilePath() +
                               " could not be read at start, and saving would replace it");
    }
    games_.SaveToFile(ProfilePath());
  } catch (...) {
    ShowException(std::current_exception());
  }
}

// ---- the parts' commands

void MainWindow::SetProfileEditor(ProfileEditor* editor) { profiles_->SetEditor(editor); }
TrayIcon& MainWindow::Tray() { return tray_->Icon(); }
int MainWindow::SelectedRow() const { return profiles_->SelectedRow(); }
void MainWindow::SelectRow(int row) { profiles_->SelectRow(row); }
void MainWindow::AddProfileCommand() { profiles_->AddProfile(); }
void MainWindow::EditProfileCommand() { profiles_->EditProfile(); }
void MainWindow::DeleteProfileCommand() { profiles_->DeleteProfile(); }
void MainWindow::UpdateProfileMenu() { profiles_->UpdateMenu(); }
void MainWindow::ConvertSelectedCommand() { profiles_->ConvertSelected(); }
void MainWindow::ConvertAllCommand() { profiles_->ConvertAll(); }
void MainWindow::Log(const std::string& message) { log_->Log(message); }
void MainWindow::SetProcessQuery(std::unique_ptr<ProcessQuery> processes) {
  watch_->SetProcessQuery(std::move(processes));
}
void MainWindow::WatchTimerTick() { watch_->Tick(); }
bool MainWindow::WatchPaused() const { return watch_->Paused(); }

void MainWindow::SetWatchPaused(bool paused) {
  if (paused == watch_->Paused()) return;
  watch_->SetPaused(paused);
  tray_->ShowPaused(paused);
  if (!passes_->Running()) Tray().ShowIdle();  // a pass's progress keeps the tip till it ends
  Log(paused ? "Watching paused: no game's start or end is acted on." : "Watching goes on.");
  try {
    SavePauseWatching(IniPath(), paused);
  } catch (...) {
    ShowException(std::current_exception());
  }
}

// ---- the window itself

void MainWindow::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::WindowStateChange && (windowState() & Qt::WindowMinimized))
    QTimer::singleShot(0, tray_, &WindowTray::HideMinimized);
}

void MainWindow::WatchMinimize() {
  if (minimizeWatched_ || !windowHandle()) return;
  minimizeWatched_ = true;
  // Qt's own window decorations (Wayland) minimize the window itself, which the widget is
  // never told of: the Wayland plugin takes the state back at once.
  connect(windowHandle(), &QWindow::windowStateChanged, this, [this](Qt::WindowState state) {
    if (state == Qt::WindowMinimized) QTimer::singleShot(0, tray_, &WindowTray::HideMinimized);
  });
}

void MainWindow::ShowFromTray(const QString& activationToken) {
  // A window the compositor may have minimized without a word comes back for sure only as
  // a new one.
  if (tray_->MinimizedUnseen() && isVisible()) hide();
  showNormal();
  ActivateWindow(*this, activationToken);
  tray_->WindowShown();
}

void MainWindow::ShowAbout() {
  if (!about_) {
    AboutFiles files;
    files.dataFolder = QString::fromStdString(DataDir());
    if (history_) files.historyFile = QString::fromStdString(history_->Path());
    about_ = new AboutDialog(this, files);
  }
  // Read afresh each time: the watcher may have started or ended since.
  about_->ShowWatcher(
      ReadWatcherStatus(DataDir(), !FindUserUnit(kWatchUnitName, UserUnitFolders()).empty()));
  about_->show();
  about_->raise();
  about_->activateWindow();
}

void MainWindow::ShowHistory() {
  if (!history_) return;
  try {
    history_->Create();  // nothing logged yet: an empty history rather than none
  } catch (...) {
    ShowException(std::current_exception());
    return;
  }
  const QString path = QString::fromStdString(history_->Path());
  if (!OpenWithDesktop(QUrl::fromLocalFile(path))) {
    CurrentDialogs().Message(this, QStringLiteral("Show history"),
                             QStringLiteral("No program of the desktop opened the history "
                                            "file:\r") +
                                 path,
                             MsgIcon::Warning, MsgButtons::Ok);
  }
}

void MainWindow::ExitCommand() {
  closing_ = true;
  QCoreApplication::quit();
  Tray().Delete();
}

}  // namespace kestrello
