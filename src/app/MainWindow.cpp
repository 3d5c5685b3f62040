#include "app/MainWindow.h"

#include <stdexcept>

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QFontDatabase>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QStyleFactory>
#include <QTimer>

#include "app/AboutDialog.h"
#include "app/AppIcon.h"
#include "app/AutostartCheckBox.h"
#include "app/DesktopNotifier.h"
#include "app/Dialogs.h"
#include "app/ErrorReport.h"
#include "app/LogMemo.h"
#include "app/ProfileEditor.h"
#include "app/ProfileListModel.h"
#include "app/SupportPanel.h"
#include "app/TrayIcon.h"
#include "convert/ConvertPass.h"
#include "platform/DataFolder.h"
#include "profiles/Settings.h"
#include "watch/WatchCycle.h"

namespace kestrello {
namespace {

constexpr int kTimerInterval = 250;

QString Q(const char* text) { return QString::fromUtf8(text); }

// The window keeps its fixed layout whatever fonts the desktop has: a caption that would
// be cut is drawn a little smaller instead.
void FitCaption(QWidget* widget, const QString& caption, int room) {
  QFont font = widget->font();
  while (font.pixelSize() > 8 && QFontMetrics(font).horizontalAdvance(caption) > room)
    font.setPixelSize(font.pixelSize() - 1);
  widget->setFont(font);
}

QPushButton* MakeButton(QWidget* parent, const char* name, const char* caption, int top) {
  auto* button = new QPushButton(Q(caption), parent);
  button->setObjectName(Q(name));
  button->setGeometry(472, top, 105, 25);
  button->setAutoDefault(true);  // Enter presses the focused button, as Space does
  FitCaption(button, button->text(), 105 - 10);
  return button;
}

QGroupBox* MakeGroupBox(QWidget* parent, const char* name, const char* caption, int top,
                        int height) {
  auto* box = new QGroupBox(Q(caption), parent);
  box->setObjectName(Q(name));
  // The controls sit at fixed places inside the boxes, which assumes the caption on the
  // frame line near the top; some desktop styles draw it above the frame instead.
  static QStyle* const inlineCaption = QStyleFactory::create(QStringLiteral("Windows"));
  if (inlineCaption) box->setStyle(inlineCaption);
  box->setGeometry(1, top, 592, height);
  return box;
}

}  // namespace

MainWindow::MainWindow(MainWindowOptions options, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint),
      options_(std::move(options)) {
  setObjectName(QStringLiteral("FrmMain"));
  setWindowTitle(QStringLiteral("Kestrello 1.0"));
  setWindowIcon(ApplicationIcon());
  setFixedSize(599, 573);
  QFont font = this->font();
  // Narrow sans-serif faces first, as the layout was made for one.
  font.setFamilies({QStringLiteral("Liberation Sans"), QStringLiteral("Arial"),
                    QStringLiteral("Nimbus Sans"), QStringLiteral("Helvetica"), font.family()});
  font.setStyleHint(QFont::SansSerif);  // where none of them is installed
  font.setPixelSize(11);
  setFont(font);
  BuildControls();
  BuildMenus();
  BuildPasses();
  RunStartUp();
}

void MainWindow::BuildControls() {
  BuildProfilesBox();

  logBox = MakeGroupBox(this, "GroupBox2", " Log ", 280, 129);
  memolog = new QPlainTextEdit(logBox);
  memolog->setObjectName(QStringLiteral("memolog"));
  memolog->setGeometry(8, 16, 577, 105);
  memolog->setReadOnly(true);
  // A caret shows where the focus is and lets the keyboard select and copy lines.
  memolog->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  memolog->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  fixed.setPixelSize(11);
  memolog->setFont(fixed);
  log_ = std::make_unique<LogMemo>(
      memolog, options_.regional ? *options_.regional : RegionalSettings::FromUserLocale(),
      options_.clock);

  settingsBox = MakeGroupBox(this, "GroupBox3", " Settings ", 416, 65);
  ChkBoxStartMinimized = new QCheckBox(QStringLiteral("Start program minimized."), settingsBox);
  ChkBoxStartMinimized->setObjectName(QStringLiteral("ChkBoxStartMinimized"));
  ChkBoxStartMinimized->setGeometry(8, 24, 137, 17);
  FitCaption(ChkBoxStartMinimized, ChkBoxStartMinimized->text(), 137 - 22);
  // Under "Start program minimized.": the right half of the box shows a pass's progress.
  ChkBoxStartWithSession = new AutostartCheckBox(settingsBox);
  ChkBoxStartWithSession->setGeometry(8, 42, 185, 17);
  FitCaption(ChkBoxStartWithSession, ChkBoxStartWithSession->text(), 185 - 22);
  // The two settings read as one group: the same size of letters, the smaller of the two.
  if (ChkBoxStartMinimized->font().pixelSize() < ChkBoxStartWithSession->font().pixelSize())
    ChkBoxStartWithSession->setFont(ChkBoxStartMinimized->font());
  edtversion = new QLineEdit(Q(kProfileVersion), settingsBox);
  edtversion->setObjectName(QStringLiteral("edtversion"));
  edtversion->setGeometry(368, 32, 121, 21);
  edtversion->hide();
  // The pass under way, shown only while one runs.
  progressLabel = new QLabel(settingsBox);
  progressLabel->setObjectName(QStringLiteral("LblProgress"));
  progressLabel->setGeometry(296, 14, 289, 16);
  progressBar = new QProgressBar(settingsBox);
  progressBar->setObjectName(QStringLiteral("ProgressBar"));
  progressBar->setGeometry(296, 33, 289, 17);
  progressBar->setTextVisible(false);
  progressLabel->hide();
  progressBar->hide();

  supportBox = MakeGroupBox(this, "GroupBox4", " Support ", 488, 81);
  donateFailedLabel = new QLabel(QStringLiteral("Failed loading donate button!"), supportBox);
  donateFailedLabel->setObjectName(QStringLiteral("Label2"));
  donateFailedLabel->move(16, 40);
  donateFailedLabel->adjustSize();
  support_ = new SupportPanel(supportBox);

  Timer = new QTimer(this);
  Timer->setObjectName(QStringLiteral("Timer"));
  Timer->setInterval(kTimerInterval);
  connect(Timer, &QTimer::timeout, this, &MainWindow::WatchTimerTick);

  trayIconData_ = new TrayIcon(options_.trayAvailable, this);
  connect(trayIconData_, &TrayIcon::DoubleClicked, this, &MainWindow::RestoreFromTrayIcon);
  // Hidden with nowhere to come back from: show the window again.
  connect(trayIconData_, &TrayIcon::TrayLost, this, [this] {
    if (isHidden()) ShowFromTray();
  });

  setTabOrder(LstViewProfiles, ButAddProfile);
  setTabOrder(ButAddProfile, ButEditProfile);
  setTabOrder(ButEditProfile, ButDeleteProfile);
  setTabOrder(ButDeleteProfile, ButConvertNow);
  setTabOrder(ButConvertNow, butConvertAllNow);
  // Box by box, top to bottom: profiles, log, settings, support.
  setTabOrder(butConvertAllNow, memolog);
  setTabOrder(memolog, ChkBoxStartMinimized);
  setTabOrder(ChkBoxStartMinimized, ChkBoxStartWithSession);
}

void MainWindow::BuildProfilesBox() {
  profilesBox = MakeGroupBox(this, "GroupBox1", " Profiles ", 0, 273);

  LstViewProfiles = new QListView(profilesBox);
  LstViewProfiles->setObjectName(QStringLiteral("LstViewProfiles"));
  LstViewProfiles->setGeometry(8, 16, 449, 249);
  LstViewProfiles->setViewMode(QListView::IconMode);
  LstViewProfiles->setIconSize(QSize(32, 32));
  LstViewProfiles->setGridSize(QSize(84, 68));
  LstViewProfiles->setMovement(QListView::Static);
  LstViewProfiles->setResizeMode(QListView::Adjust);
  LstViewProfiles->setWordWrap(true);
  LstViewProfiles->setSelectionMode(QAbstractItemView::SingleSelection);
  LstViewProfiles->setEditTriggers(QAbstractItemView::NoEditTriggers);
  LstViewProfiles->setContextMenuPolicy(Qt::CustomContextMenu);
  model_ = new ProfileListModel(games_, this);
  LstViewProfiles->setModel(model_);

  optionsPanel = new QFrame(profilesBox);
  optionsPanel->setObjectName(QStringLiteral("Panel1"));
  optionsPanel->setGeometry(464, 16, 121, 249);
  optionsPanel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  optionsCaption = new QLabel(QStringLiteral("Profile Options"), optionsPanel);
  optionsCaption->setObjectName(QStringLiteral("Label1"));
  QFont big = optionsCaption->font();
  big.setPixelSize(16);
  optionsCaption->setFont(big);
  FitCaption(optionsCaption, optionsCaption->text(), 121 - 12);
  optionsCaption->move(8, 8);
  optionsCaption->adjustSize();

  ButAddProfile = MakeButton(profilesBox, "ButAddProfile", "Add Game Profile", 64);
  ButEditProfile = MakeButton(profilesBox, "ButEditProfile", "Edit Game Profile", 104);
  ButDeleteProfile = MakeButton(profilesBox, "ButDeleteProfile", "Delete Game Profile", 144);
  ButConvertNow = MakeButton(profilesBox, "ButConvertNow", "Convert Now", 184);
  butConvertAllNow = MakeButton(profilesBox, "butConvertAllNow", "Convert All Now", 224);
  connect(ButAddProfile, &QPushButton::clicked, this, &MainWindow::AddProfileCommand);
  connect(ButEditProfile, &QPushButton::clicked, this, &MainWindow::EditProfileCommand);
  connect(ButDeleteProfile, &QPushButton::clicked, this, &MainWindow::DeleteProfileCommand);
  connect(ButConvertNow, &QPushButton::clicked, this, &MainWindow::ConvertSelectedCommand);
  connect(butConvertAllNow, &QPushButton::clicked, this, &MainWindow::ConvertAllCommand);
}

void MainWindow::BuildMenus() {
  // An entry with the object name tests find it by, wired to its command.
  auto add = [this](QMenu* menu, const char* caption, const char* name, void (MainWindow::*command)()) {
    QAction* action = menu->addAction(Q(caption));
    action->setObjectName(Q(name));
    connect(action, &QAction::triggered, this, command);
    return action;
  };
  PopupMenuProfiles = new QMenu(this);
  PopupMenuProfiles->setObjectName(QStringLiteral("PopupMenuProfiles"));
  mnuAddGameProfile = add(PopupMenuProfiles, "Add Game Profile", "mnuAddGameProfile",
                          &MainWindow::AddProfileCommand);
  mnuEditGameProfile = add(PopupMenuProfiles, "Edit Game Profile", "mnuEditGameProfile",
                           &MainWindow::EditProfileCommand);
  mnuDeleteGameProfile = add(PopupMenuProfiles, "Delete Game Profile", "mnuDeleteGameProfile",
                             &MainWindow::DeleteProfileCommand);
  PopupMenuProfiles->addSeparator();
  mnuAbout = add(PopupMenuProfiles, "About Kestrello", "mnuAbout", &MainWindow::ShowAbout);
  connect(PopupMenuProfiles, &QMenu::aboutToShow, this, &MainWindow::UpdateProfileMenu);
  connect(LstViewProfiles, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
    PopupMenuProfiles->popup(LstViewProfiles->viewport()->mapToGlobal(at));
  });

  PopupMenu = new QMenu(this);
  PopupMenu->setObjectName(QStringLiteral("PopupMenu"));
  showAction = add(PopupMenu, "Show", "Show1", &MainWindow::ShowFromTray);
  aboutAction = add(PopupMenu, "About", "About1", &MainWindow::ShowAbout);
  exitAction = add(PopupMenu, "Exit", "Exit1", &MainWindow::ExitCommand);
  trayIconData_->SetMenu(PopupMenu);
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
  InstallMouseHook();
  trayIconData_->Fill(Q(kTrayTipIdle), ApplicationIcon());
  if (!ChkBoxStartMinimized->isChecked()) {
    ShowCentred();
  } else if (!trayIconData_->Add()) {
    // No tray to hide in: start minimized where the window can be found again.
    ShowCentred();
    showMinimized();
  }
  shown_ = true;
  StartSupportPage();
  games_.LoadFromFile(ProfilePath());
  profilesLoaded_ = true;
  model_->Reload();
  closing_ = false;
  Timer->start();
  firstRun_ = false;
}

void MainWindow::SaveAtShutDown() {
  Timer->stop();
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
  ChkBoxStartMinimized->setChecked(settings.Minimized);
  firstRun_ = settings.FirstRun;
  storedProfileVersion_ = settings.ProfileVersion;
}

void MainWindow::SaveSettings() {
  Settings settings;
  settings.Minimized = ChkBoxStartMinimized->isChecked();
  settings.FirstRun = firstRun_;
  settings.ProfileVersion = edtversion->text().toStdString();
  kestrello::SaveSettings(IniPath(), settings);
}

void MainWindow::VersionCheck() {
  const std::string current = edtversion->text().toStdString();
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
                             first + QStringLiteral("You'll have to recreate your profiles!\r"
                                                    "The old profiles were kept in ") +
                                 QString::fromStdString(outcome.moved_to),
                             MsgIcon::Information, MsgButtons::Ok);
  } else if (outcome.action == VersionCheckOutcome::Action::kNotSetAside) {
    CurrentDialogs().Message(nullptr, QStringLiteral("New version"),
                             first + QString::fromStdString(ProfilePath() +
                                                            " could not be set aside (" +
                                                            outcome.reason +
                                                            "), so it is loaded as it is."),
                             MsgIcon::Information, MsgButtons::Ok);
  }
}

void MainWindow::InstallMouseHook() {
  // Nothing to install: the support box filters right clicks on its page itself.
}

void MainWindow::StartSupportPage() { support_->Navigate(); }

void MainWindow::ShowCentred() {
  if (QScreen* screen = this->screen()) {
    QRect frame = frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    move(frame.topLeft());
  }
  show();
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

// ---- the profile list

int MainWindow::ItemIndex() const {
  const QModelIndexList selected = LstViewProfiles->selectionModel()->selectedIndexes();
  return selected.isEmpty() ? -1 : selected.front().row();
}

void MainWindow::SetItemIndex(int index) {
  if (index < 0 || index >= model_->rowCount()) {
    LstViewProfiles->selectionModel()->clearSelection();
    return;
  }
  LstViewProfiles->selectionModel()->setCurrentIndex(model_->index(index),
                                                     QItemSelectionModel::ClearAndSelect);
}

void MainWindow::AddProfileCommand() {
  if (!editor_) return;
  const std::optional<EditedProfile> added = editor_->Add();
  if (!added) return;
  model_->Add(added->profile, added->icon);
  SaveProfilesNow();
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

int MainWindow::SelectedProfileOrWarn() {
  const int index = ItemIndex();
  if (index == -1) {
    CurrentDialogs().Message(this, QStringLiteral("Select game profile"),
                             QStringLiteral("Please Select a game profile first"),
                             MsgIcon::Warning, MsgButtons::Ok);
  }
  return index;
}

void MainWindow::EditProfileCommand() {
  const int index = SelectedProfileOrWarn();
  if (index == -1) return;
  if (!editor_) return;
  const ProfileId id = model_->IdAt(index);
  const std::optional<EditedProfile> edited = editor_->Edit(id, model_->Icon(id));
  if (edited && games_.Contains(id) && model_->Update(id, edited->profile, edited->icon))
    SaveProfilesNow();
}

void MainWindow::DeleteProfileCommand() {
  const int index = SelectedProfileOrWarn();
  if (index == -1) return;
  const ProfileId id = model_->IdAt(index);
  const QString caption = model_->index(index).data(Qt::DisplayRole).toString();
  const QString text = QStringLiteral("You are about to delete the game profile: \"") + caption +
                       QStringLiteral("\"\rAre your sure you wish to delete this profile ?");
  if (CurrentDialogs().Message(this, QStringLiteral("Delete Confirmation"), text,
                               MsgIcon::Question, MsgButtons::YesNo) != MsgResult::Yes)
    return;
  model_->Delete(id);
  // The selection stays on its row, which now shows the next profile.
  SetItemIndex(index);
  SaveProfilesNow();
}

void MainWindow::UpdateProfileMenu() {
  // Edit and delete wait for the passes, as their buttons do.
  const bool selected = ItemIndex() != -1 && !passes_->Busy();
  mnuEditGameProfile->setEnabled(selected);
  mnuDeleteGameProfile->setEnabled(selected);
}

// ---- conversion

void MainWindow::BuildPasses() {
  passes_ = std::make_unique<PassRunner>(games_, log_->Regional(), closing_);
  connect(passes_.get(), &PassRunner::PassStarting, this, &MainWindow::PassStarting);
  connect(passes_.get(), &PassRunner::LogLine, this,
          [this](const QString& line) { Log(line.toStdString()); });
  connect(passes_.get(), &PassRunner::Progress, this, &MainWindow::PassProgress);
  connect(passes_.get(), &PassRunner::ButtonsEnabled, this, &MainWindow::EnableButtons);
  connect(passes_.get(), &PassRunner::PassEnded, this, &MainWindow::PassEnded);
  connect(passes_.get(), &PassRunner::PassFailed, this, &ShowException);
  connect(passes_.get(), &PassRunner::Idle, this, &MainWindow::PassesIdle);
}

void MainWindow::Log(const std::string& message) { log_->Log(message); }

void MainWindow::EnableButtons() {
  ButEditProfile->setEnabled(true);
  ButDeleteProfile->setEnabled(true);
  ButConvertNow->setEnabled(true);
  butConvertAllNow->setEnabled(true);
}

void MainWindow::DisableButtons() {
  ButEditProfile->setEnabled(false);
  ButDeleteProfile->setEnabled(false);
  ButConvertNow->setEnabled(false);
  butConvertAllNow->setEnabled(false);
}

void MainWindow::ConvertSelectedCommand() {
  const int index = ItemIndex();
  if (index == -1) {
    CurrentDialogs().Message(
        this, QStringLiteral("No Profile selected!"),
        QStringLiteral(
            "There are is no game profile selected, please select a game profile first!"),
        MsgIcon::Warning, MsgButtons::Ok);
    return;
  }
  passes_->Add(model_->IdAt(index), PassKind::Manual);
}

void MainWindow::ConvertAllCommand() {
  if (games_.Count() == 0) {
    CurrentDialogs().Message(
        this, QStringLiteral("No Profiles!"),
        QStringLiteral("There are no gameprofiles present, please add some game profiles first!"),
        MsgIcon::Warning, MsgButtons::Ok);
    return;
  }
  passes_->AddAll();
}

namespace {

QString ConvertingText(const QString& name, int done, int total) {
  QString text = QStringLiteral("Converting ") + name;
  if (total > 0) text += QStringLiteral(": %1 of %2").arg(done).arg(total);
  return text;
}

}  // namespace

void MainWindow::PassStarting(ProfileId id, PassKind kind, const QString& name) {
  if (kind == PassKind::Manual) {
    Log(ManualStartLine(name.toStdString()));
    ButEditProfile->setEnabled(false);
    ButDeleteProfile->setEnabled(false);
    ButConvertNow->setEnabled(false);
  } else {
    // The watch logged the game's end when it queued the pass; the closing steps of a pass
    // that ran meanwhile enabled the buttons again.
    DisableButtons();
    trayIconData_->ShowConverting(model_->Icon(id));
  }
  PassProgress(name, 0, 0);
  progressBar->setRange(0, 0);  // busy until the pass has counted its files
  progressLabel->show();
  progressBar->show();
}

void MainWindow::PassProgress(const QString& name, int done, int total) {
  const QString text = ConvertingText(name, done, total);
  progressLabel->setText(text);
  if (total > 0) {
    progressBar->setRange(0, total);
    progressBar->setValue(done);
  }
  trayIconData_->SetTip(text);
}

void MainWindow::PassEnded(ProfileId id, PassKind kind, const ConversionResult& result) {
  const GameProfile* profile = games_.Find(id);  // gone when deleted meanwhile
  if (profile) games_.SetConverting(id, false);
  trayIconData_->ShowIdle();
  // The user who started a pass sees it end; after a game nobody is looking at the window.
  if (kind == PassKind::Automatic && profile) {
    if (!notifier_) notifier_ = std::make_unique<DesktopNotifier>();
    notifier_->AutomaticPassEnded(
        SummaryOfPass(*profile, result, model_->Icon(id)));
  }
}

void MainWindow::PassesIdle() {
  progressLabel->hide();
  progressBar->hide();
}

// ---- watch timer

// What the watch cycle sees of this window: the log, the tray, the buttons, the pass.
class MainWindow::WatchBridge : public WatchHost {
 public:
  explicit WatchBridge(MainWindow& window) : window_(window) {}
  void Log(const std::string& message) override { window_.Log(message); }
  // The tray follows the pass when it runs, not when it is queued.
  void ShowConverting(ProfileId) override {}
  void ShowIdle() override {}
  void DisableButtons() override { window_.DisableButtons(); }
  // Queued behind a running pass; the pass itself shows its tray tip and icon.
  void ConvertProfile(ProfileId id) override { window_.Passes().Add(id, PassKind::Automatic); }

 private:
  MainWindow& window_;
};

MainWindow::~MainWindow() = default;

void MainWindow::SetProcessQuery(std::unique_ptr<ProcessQuery> processes) {
  processes_ = std::move(processes);
}

void MainWindow::WatchTimerTick() {
  if (!processes_) processes_ = std::make_unique<ProcProcessQuery>();
  if (!watchBridge_) watchBridge_ = std::make_unique<WatchBridge>(*this);
  WatchTick(games_, *processes_, *watchBridge_);
}

// ---- tray

void MainWindow::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::WindowStateChange && (windowState() & Qt::WindowMinimized))
    QTimer::singleShot(0, this, &MainWindow::MinimizeToTray);
}

void MainWindow::MinimizeToTray() {
  if (!(windowState() & Qt::WindowMinimized)) return;
  if (!trayIconData_->Add()) return;  // no tray: stay minimized the ordinary way
  // The minimized state stays until the window is shown again: clearing it on X11 maps
  // the window again, a black frame that answers nothing.
  hide();
}

void MainWindow::RestoreFromTrayIcon() {
  trayIconData_->Delete();
  ShowFromTray();
}

void MainWindow::ShowFromTray() {
  showNormal();
  raise();
  activateWindow();
}

void MainWindow::ShowAbout() {
  if (!about_) about_ = new AboutDialog(this);
  about_->show();
  about_->raise();
  about_->activateWindow();
}

void MainWindow::ExitCommand() {
  closing_ = true;
  QCoreApplication::quit();
  trayIconData_->Delete();
}

}  // namespace kestrello
