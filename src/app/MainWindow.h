// MainWindow: the main window. It assembles the profiles box, the log, the settings with the
// pass display, the support box, the tray and the game watch; runs start-up and shut-down
// and keeps the profiles and settings on disk.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <QList>
#include <QMargins>
#include <QString>
#include <QWidget>

#include "app/PassRunner.h"
#include "platform/RegionalSettings.h"
#include "profiles/GamesList.h"

class QCheckBox;

namespace kestrello {

class AboutDialog;
class GameWatch;
class HistoryFile;
class ProcessQuery;
class ProfileEditor;
class ProfileListModel;
class ProfilesPanel;
class SupportPanel;
class TrayIcon;
class WatchService;
class WindowLog;
class WindowTray;

// What tests and the start-up choose; the defaults are the real ones.
struct MainWindowOptions {
  std::string dataFolder;                    // with a trailing '/'; empty: DataFolder()
  std::function<bool()> trayAvailable;       // empty: ask the desktop
  std::optional<RegionalSettings> regional;  // empty: the user's locale
  std::function<LocalTime()> clock;          // empty: the local time
  bool startHidden = false;  // in the tray as with "Start program minimized." ticked
  // The launcher's activation token, for the window's first show (Wayland).
  QString activationToken;
  // The window system may minimize the window without telling (Wayland); empty: asks the
  // platform.
  std::optional<bool> minimizedUnseen;
  // The history file, kestrello.log (DefaultHistoryPath()); the state of the skipped
  // screenshots already announced and the conversion ledger lie beside it. Empty: the log
  // lives only in the window, and the passes keep no ledger (tests).
  std::string historyFile;
  // The watch without the window as a service of the session; empty: systemctl --user.
  std::function<std::unique_ptr<WatchService>()> watchService;
};

class MainWindow : public QWidget {
  Q_OBJECT
 public:
  // Builds the window, then runs StartUp; a failing step is shown in the error box and
  // the steps after it do not run.
  explicit MainWindow(MainWindowOptions options = {}, QWidget* parent = nullptr);
  // Tests script the running processes; the default reads /proc.
  void SetProcessQuery(std::unique_ptr<ProcessQuery> processes);
  ~MainWindow() override;

  // Saves the profiles and the settings; each failure is shown in the error box.
  void SaveAtShutDown();
  // True when start-up failed before the window or its tray icon appeared: the program
  // would run on unseen, so it ends instead.
  bool StartFailedUnseen() const { return startFailedUnseen_; }
  // Writes profiles.dat at once (after each Save in the editor and each delete), so a
  // crash or a forced quit loses nothing. A failure is shown in the error box and the list
  // stays in memory for the next save.
  void SaveProfilesNow();

  void LoadSettings();
  void SaveSettings();

  // The profile editor, created after this window (not owned).
  void SetProfileEditor(ProfileEditor* editor);

  GamesList& Games() { return games_; }
  // The rows of the list view: the profiles and their icons.
  ProfileListModel& Profiles() { return *model_; }
  TrayIcon& Tray();
  // The row of the selected profile, -1 when none is selected.
  int SelectedRow() const;
  // Selects the profile in `row`; a row past the last clears the selection.
  void SelectRow(int row);
  bool FirstRun() const { return firstRun_; }

  // A line in the log, behind the time prefix.
  void Log(const std::string& message);
  // Set by closing the window, "Exit" and the quit signals; a running pass stops after
  // the file it converts.
  bool Closing() const { return closing_; }
  void SetClosing() { closing_ = true; }
  // The passes, run one at a time off the GUI thread.
  PassRunner& Passes() { return *passes_; }

  // Commands of the profiles box (see ProfilesPanel).
  void AddProfileCommand();
  void EditProfileCommand();
  void DeleteProfileCommand();
  void UpdateProfileMenu();
  void ConvertSelectedCommand();
  void ConvertAllCommand();
  // Brings the window back on screen, with the activation token of a second start.
  void ShowFromTray(const QString& activationToken = {});
  void ExitCommand();
  // Shows the About box (not modal), from the tray menu or the list's context menu.
  void ShowAbout();
  // Opens the history file in the desktop's text viewer, from the same menus.
  void ShowHistory();
  // "Pause watching": while paused no game's start or end is acted on and the tray's tip
  // says so; remembered in the settings at once.
  void SetWatchPaused(bool paused);
  bool WatchPaused() const;
  // One tick of the 250 ms watch timer.
  void WatchTimerTick();

 protected:
  void closeEvent(QCloseEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void BuildControls(const RegionalSettings& regional);
  QWidget* BuildLogBox(const RegionalSettings& regional);
  QList<QWidget*> BuildSettingsBox();
  void BuildSupportBox();
  void RunStartUp();
  void StartUp();
  void VersionCheck();
  void ShowCentred();
  // The whole layout where the screen's free area holds it, else as much as it holds,
  // scrolled; the frame centred, its title bar on the screen.
  void FitToScreen();
  // Fits again once the window manager has told the frame, when it is not the one assumed.
  void FitToKnownFrame();
  // Hides in the tray on a minimize of the platform window too, once it exists.
  void WatchMinimize();

  std::string DataDir() const;
  std::string ProfilePath() const;
  std::string IniPath() const;

  MainWindowOptions options_;

  std::atomic<bool> closing_ = false;
  bool firstRun_ = false;
  std::string storedProfileVersion_;
  // The list on disk may be longer than the one in memory when loading failed or never
  // ran; the shut-down then leaves the file alone.
  bool profilesLoaded_ = false;
  bool versionChecked_ = false;
  bool shown_ = false;
  bool startFailedUnseen_ = false;
  bool minimizeWatched_ = false;
  std::string donatePage_;  // kestrello.ini's address of the support panel's page
  GamesList games_;

  QWidget* content_ = nullptr;  // the fixed layout, in a scroll area as large as the window
  QMargins fittedFrame_;        // the frame the last fit assumed
  ProfileListModel* model_ = nullptr;
  ProfilesPanel* profiles_ = nullptr;
  std::unique_ptr<WindowLog> log_;
  QCheckBox* startMinimizedBox_ = nullptr;
  SupportPanel* support_ = nullptr;
  WindowTray* tray_ = nullptr;
  GameWatch* watch_ = nullptr;
  AboutDialog* about_ = nullptr;
  std::unique_ptr<HistoryFile> history_;
  // Last, so the running pass has stopped before the members it reads go.
  std::unique_ptr<PassRunner> passes_;
};

}  // namespace kestrello
