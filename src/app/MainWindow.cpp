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
#include "app/WindowLog.h"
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
  setObjectName(QStringLiteral("mainWindow"));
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

  logBox_ = MakeGroupBox(this, "logBox", " Log ", 280, 129);
  logView_ = new QPlainTextEdit(logBox_);
  logView_->setObjectName(QStringLiteral("logView"));
  logView_->setGeometry(8, 16, 577, 105);
  logView_->setReadOnly(true);
  // A caret shows where the focus is and lets the keyboard select and copy lines.
  logView_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  logView_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  fixed.setPixelSize(11);
  logView_->setFont(fixed);
  log_ = std::make_unique<WindowLog>(
      logView_, options_.regional ? *options_.regional : RegionalSettings::FromUserLocale(),
      options_.clock);

  settingsBox_ = MakeGroupBox(this, "settingsBox", " Settings ", 416, 65);
  startMinimizedBox_ = new QCheckBox(QStringLiteral("Start program minimized."), settingsBox_);
  startMinimizedBox_->setObjectName(QStringLiteral("startMinimized"));
  startMinimizedBox_->setGeometry(8, 24, 137, 17);
  FitCaption(startMinimizedBox_, startMinimizedBox_->text(), 137 - 22);
  // Under "Start program minimized.": the right half of the box shows a pass's progress.
  startWithSessionBox_ = new AutostartCheckBox(settingsBox_);
  startWithSessionBox_->setGeometry(8, 42, 185, 17);
  FitCaption(startWithSessionBox_, startWithSessionBox_->text(), 185 - 22);
  // The two settings read as one group: the same size of letters, the smaller of the two.
  if (startMinimizedBox_->font().pixelSize() < startWithSessionBox_->font().pixelSize())
    startWithSessionBox_->setFont(startMinimizedBox_->font());
  // The pass under way, shown only while one runs.
  progressLabel_ = new QLabel(settingsBox_);
  progressLabel_->setObjectName(QStringLiteral("progressLabel"));
  progressLabel_->setGeometry(296, 14, 289, 16);
  progressBar_ = new QProgressBar(settingsBox_);
  progressBar_->setObjectName(QStringLiteral("progressBar"));
  progressBar_->setGeometry(296, 33, 289, 17);
  progressBar_->setTextVisible(false);
  progressLabel_->hide();
  progressBar_->hide();

  supportBox_ = MakeGroupBox(this, "supportBox", " Support ", 488, 81);
  donateFailedLabel_ = new QLabel(QStringLiteral("Failed loading donate button!"), supportBox_);
  donateFailedLabel_->setObjectName(QStringLiteral("donateFailedLabel"));
  donateFailedLabel_->move(16, 40);
  donateFailedLabel_->adjustSize();
  support_ = new SupportPanel(supportBox_);

  watchTimer_ = new QTimer(this);
  watchTimer_->setObjectName(QStringLiteral("watchTimer"));
  watchTimer_->setInterval(kTimerInterval);
  connect(watchTimer_, &QTimer::timeout, this, &MainWindow::WatchTimerTick);

  tray_ = new TrayIcon(options_.trayAvailable, this);
  connect(tray_, &TrayIcon::DoubleClicked, this, &MainWindow::RestoreFromTrayIcon);
  // Hidden with nowhere to come back from: show the window again.
  connect(tray_, &TrayIcon::TrayLost, this, [this] {
    if (isHidden()) ShowFromTray();
  });

  setTabOrder(profileView_, addButton_);
  setTabOrder(addButton_, editButton_);
  setTabOrder(editButton_, deleteButton_);
  setTabOrder(deleteButton_, convertButton_);
  setTabOrder(convertButton_, convertAllButton_);
  // Box by box, top to bottom: profiles, log, settings, support.
  setTabOrder(convertAllButton_, logView_);
  setTabOrder(logView_, startMinimizedBox_);
  setTabOrder(startMinimizedBox_, startWithSessionBox_);
}

void MainWindow::BuildProfilesBox() {
  profilesBox_ = MakeGroupBox(this, "profilesBox", " Profiles ", 0, 273);

  profileView_ = new QListView(profilesBox_);
  profileView_->setObjectName(QStringLiteral("profileView"));
  profileView_->setGeometry(8, 16, 449, 249);
  profileView_->setViewMode(QListView::IconMode);
  profileView_->setIconSize(QSize(32, 32));
  profileView_->setGridSize(QSize(84, 68));
  profileView_->setMovement(QListView::Static);
  profileView_->setResizeMode(QListView::Adjust);
  profileView_->setWordWrap(true);
  profileView_->setSelectionMode(QAbstractItemView::SingleSelection);
  profileView_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  profileView_->setContextMenuPolicy(Qt::CustomContextMenu);
  model_ = new ProfileListModel(games_, this);
  profileView_->setModel(model_);

  buttonPanel_ = new QFrame(profilesBox_);
  buttonPanel_->setObjectName(QStringLiteral("buttonPanel"));
  buttonPanel_->setGeometry(464, 16, 121, 249);
  buttonPanel_->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  buttonPanelCaption_ = new QLabel(QStringLiteral("Profile Options"), buttonPanel_);
  buttonPanelCaption_->setObjectName(QStringLiteral("buttonPanelCaption"));
  QFont big = buttonPanelCaption_->font();
  big.setPixelSize(16);
  buttonPanelCaption_->setFont(big);
  FitCaption(buttonPanelCaption_, buttonPanelCaption_->text(), 121 - 12);
  buttonPanelCaption_->move(8, 8);
  buttonPanelCaption_->adjustSize();

  addButton_ = MakeButton(profilesBox_, "addButton", "Add Game Profile", 64);
  editButton_ = MakeButton(profilesBox_, "editButton", "Edit Game Profile", 104);
  deleteButton_ = MakeButton(profilesBox_, "deleteButton", "Delete Game Profile", 144);
  convertButton_ = MakeButton(profilesBox_, "convertButton", "Convert Now", 184);
  convertAllButton_ = MakeButton(profilesBox_, "convertAllButton", "Convert All Now", 224);
  connect(addButton_, &QPushButton::clicked, this, &MainWindow::AddProfileCommand);
  connect(editButton_, &QPushButton::clicked, this, &MainWindow::EditProfileCommand);
  connect(deleteButton_, &QPushButton::clicked, this, &MainWindow::DeleteProfileCommand);
  connect(convertButton_, &QPushButton::clicked, this, &MainWindow::ConvertSelectedCommand);
  connect(convertAllButton_, &QPushButton::clicked, this, &MainWindow::ConvertAllCommand);
}

void MainWindow::BuildMenus() {
  // An entry with the object name tests find it by, wired to its command.
  auto add = [this](QMenu* menu, const char* caption, const char* name, void (MainWindow::*command)()) {
    QAction* action = menu->addAction(Q(caption));
    action->setObjectName(Q(name));
    connect(action, &QAction::triggered, this, command);
    return action;
  };
  profileMenu_ = new QMenu(this);
  profileMenu_->setObjectName(QStringLiteral("profileMenu"));
  addAction_ = add(profileMenu_, "Add Game Profile", "addAction", &MainWindow::AddProfileCommand);
  editAction_ =
      add(profileMenu_, "Edit Game Profile", "editAction", &MainWindow::EditProfileCommand);
  deleteAction_ =
      add(profileMenu_, "Delete Game Profile", "deleteAction", &MainWindow::DeleteProfileCommand);
  profileMenu_->addSeparator();
  listAboutAction_ =
      add(profileMenu_, "About Kestrello", "listAboutAction", &MainWindow::ShowAbout);
  connect(profileMenu_, &QMenu::aboutToShow, this, &MainWindow::UpdateProfileMenu);
  connect(profileView_, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
    profileMenu_->popup(profileView_->viewport()->mapToGlobal(at));
  });

  trayMenu_ = new QMenu(this);
  trayMenu_->setObjectName(QStringLiteral("trayMenu"));
  showAction_ = add(trayMenu_, "Show", "showAction", &MainWindow::ShowFromTray);
  aboutAction_ = add(trayMenu_, "About", "aboutAction", &MainWindow::ShowAbout);
  exitAction_ = add(trayMenu_, "Exit", "exitAction", &MainWindow::ExitCommand);
  tray_->SetMenu(trayMenu_);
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
  tray_->Fill(Q(kTrayTipIdle), ApplicationIcon());
  if (!startMinimizedBox_->isChecked()) {
    ShowCentred();
  } else if (!tray_->Add()) {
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
  watchTimer_->start();
  firstRun_ = false;
}

void MainWindow::SaveAtShutDown() {
  watchTimer_->stop();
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
  firstRun_ = settings.FirstRun;
  storedProfileVersion_ = settings.ProfileVersion;
}

void MainWindow::SaveSettings() {
  Settings settings;
  settings.Minimized = startMinimizedBox_->isChecked();
  settings.FirstRun = firstRun_;
  settings.ProfileVersion = kProfileVersion;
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

int MainWindow::SelectedRow() const {
  const QModelIndexList selected = profileView_->selectionModel()->selectedIndexes();
  return selected.isEmpty() ? -1 : selected.front().row();
}

void MainWindow::SelectRow(int row) {
  if (row < 0 || row >= model_->rowCount()) {
    profileView_->selectionModel()->clearSelection();
    return;
  }
  profileView_->selectionModel()->setCurrentIndex(model_->index(row),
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

int MainWindow::SelectedRowOrWarn() {
  const int index = SelectedRow();
  if (index == -1) {
    CurrentDialogs().Message(this, QStringLiteral("Select game profile"),
                             QStringLiteral("Please Select a game profile first"),
                             MsgIcon::Warning, MsgButtons::Ok);
  }
  return index;
}

void MainWindow::EditProfileCommand() {
  const int index = SelectedRowOrWarn();
  if (index == -1) return;
  if (!editor_) return;
  const ProfileId id = model_->IdAt(index);
  const std::optional<EditedProfile> edited = editor_->Edit(id, model_->Icon(id));
  if (edited && games_.Contains(id) && model_->Update(id, edited->profile, edited->icon))
    SaveProfilesNow();
}

void MainWindow::DeleteProfileCommand() {
  const int index = SelectedRowOrWarn();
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
  SelectRow(index);
  SaveProfilesNow();
}

void MainWindow::UpdateProfileMenu() {
  // Edit and delete wait for the passes, as their buttons do.
  const bool selected = SelectedRow() != -1 && !passes_->Busy();
  editAction_->setEnabled(selected);
  deleteAction_->setEnabled(selected);
}

// ---- conversion

void MainWindow::BuildPasses() {
  passes_ = std::make_unique<PassRunner>(games_, log_->Regional(), closing_);
  connect(passes_.get(), &PassRunner::PassStarting, this, &MainWindow::PassStarting);
  connect(passes_.get(), &PassRunner::LogLine, this,
          [this](const QString& line) { Log(line.toStdString()); });
  connect(passes_.get(), &PassRunner::Progress, this, &MainWindow::PassProgress);
  connect(passes_.get(), &PassRunner::PassEnded, this, &MainWindow::PassEnded);
  connect(passes_.get(), &PassRunner::PassFailed, this, &ShowException);
  connect(passes_.get(), &PassRunner::Idle, this, &MainWindow::PassesIdle);
}

void MainWindow::Log(const std::string& message) { log_->Log(message); }

void MainWindow::EnableButtons() {
  editButton_->setEnabled(true);
  deleteButton_->setEnabled(true);
  convertButton_->setEnabled(true);
  convertAllButton_->setEnabled(true);
}

void MainWindow::DisableButtons() {
  editButton_->setEnabled(false);
  deleteButton_->setEnabled(false);
  convertButton_->setEnabled(false);
  convertAllButton_->setEnabled(false);
}

void MainWindow::ConvertSelectedCommand() {
  const int index = SelectedRow();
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
    editButton_->setEnabled(false);
    deleteButton_->setEnabled(false);
    convertButton_->setEnabled(false);
  } else {
    // The watch logged the game's end when it queued the pass; the end of a pass that ran
    // meanwhile enabled the buttons again.
    DisableButtons();
    tray_->ShowConverting(model_->Icon(id));
  }
  PassProgress(name, 0, 0);
  progressBar_->setRange(0, 0);  // busy until the pass has counted its files
  progressLabel_->show();
  progressBar_->show();
}

void MainWindow::PassProgress(const QString& name, int done, int total) {
  const QString text = ConvertingText(name, done, total);
  progressLabel_->setText(text);
  if (total > 0) {
    progressBar_->setRange(0, total);
    progressBar_->setValue(done);
  }
  tray_->SetTip(text);
}

void MainWindow::PassEnded(ProfileId id, PassKind kind, const ConversionResult& result) {
  const GameProfile* profile = games_.Find(id);  // gone when deleted meanwhile
  if (profile) games_.SetConverting(id, false);
  tray_->ShowIdle();
  // A pass that waits disables them again as it starts.
  EnableButtons();
  // The user who started a pass sees it end; after a game nobody is looking at the window.
  if (kind == PassKind::Automatic && profile) {
    if (!notifier_) notifier_ = std::make_unique<DesktopNotifier>();
    notifier_->AutomaticPassEnded(
        SummaryOfPass(*profile, result, model_->Icon(id)));
  }
}

void MainWindow::PassesIdle() {
  progressLabel_->hide();
  progressBar_->hide();
}

// ---- watch timer

// What the watch cycle sees of this window: the log and the passes.
class MainWindow::WatchBridge : public WatchHost {
 public:
  explicit WatchBridge(MainWindow& window) : window_(window) {}
  void Log(const std::string& message) override { window_.Log(message); }
  // The buttons wait while a pass waits, as they do while one runs. The tray follows the
  // pass when it runs, not when it is queued.
  void QueuePass(ProfileId id) override {
    window_.DisableButtons();
    window_.Passes().Add(id, PassKind::Automatic);
  }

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
  if (!tray_->Add()) return;  // no tray: stay minimized the ordinary way
  // The minimized state stays until the window is shown again: clearing it on X11 maps
  // the window again, a black frame that answers nothing.
  hide();
}

void MainWindow::RestoreFromTrayIcon() {
  tray_->Delete();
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
  tray_->Delete();
}

}  // namespace kestrello
