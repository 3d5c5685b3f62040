// ProfileEditorDialog: the modal dialog that adds and edits game profiles. Its state and
// rules are a ProfileForm; the dialog shows the form in its widgets and hands it the user's
// changes, and shows what the form asks of other windows (file and folder browsers, the
// installed games, the mask help, Save's warnings).
#pragma once

#include <functional>
#include <optional>
#include <string>

#include <QDialog>
#include <QIcon>

#include "gui/ProfileEditor.h"
#include "editor/InstalledGamesDialog.h"
#include "editor/ProfileEditorWidgets.h"
#include "platform/RegionalSettings.h"
#include "profiles/GamesList.h"
#include "profiles/ProfileForm.h"

namespace kestrello {

class MaskHelpDialog;

// The format lists show "BMP", "JPG", "TGA", "PNG", "WEBP" (and "AVIF" for the input):
// list index <-> format.
PictureFormat FormatOfListIndex(int index);
// -1 for a code of no format.
int ListIndexOfFormat(PictureFormat format);

class ProfileEditorDialog : public QDialog, public ProfileEditor {
  Q_OBJECT
 public:
  // `games` is read for the profile to edit, for Save's checks and for the installed games
  // that already have a profile.
  explicit ProfileEditorDialog(const GamesList& games, QWidget* parent = nullptr);
  void SetMaskHelp(MaskHelpDialog* maskHelp) { maskHelp_ = maskHelp; }

  // What the "Installed games…" list finds; called on a worker thread.
  void SetGameFinder(GameFinderFunction finder);

  std::optional<EditedProfile> Add() override;
  // Add mode with the installed games' list open over the editor.
  std::optional<EditedProfile> AddFromInstalledGames() override;
  std::optional<EditedProfile> Edit(ProfileId id, const QIcon& icon) override;

  // The state Add, AddFromInstalledGames and Edit show, without running the modal loop.
  void PrepareAdd();
  void PrepareAddFromInstalledGames();
  void PrepareEdit(ProfileId id, const QIcon& icon);
  // What the last Save gave since the editor was prepared; nothing after any other close.
  const std::optional<EditedProfile>& Saved() const { return saved_; }

  // The clock and regional settings of the example line.
  void SetClock(std::function<LocalTime()> clock) { clock_ = std::move(clock); }
  void SetRegionalSettings(RegionalSettings regional) { regional_ = std::move(regional); }

  bool AddMode() const { return form_.AddMode(); }
  InstalledGamesDialog* InstalledGamesList() const { return installedGames_; }
  QIcon ShownIcon() const { return icon_; }

  void done(int result) override;

 protected:
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Connect();
  // Runs the user's change on the form, then shows the form; nothing while the form is
  // being shown (the widgets' own signals).
  template <class Change>
  void Apply(Change change);
  void ShowForm();
  void ShowIconOfExecutable();
  void SetIcon(const QIcon& icon);

  void ShowInstalledGames();
  void ShowExecutableChoices();
  void ChooseExecutable();
  void ChooseInputFolder();
  void ChooseOutputFolder();
  void ShowMaskHelp();
  void SaveProfile();

  const GamesList& games_;
  MaskHelpDialog* maskHelp_ = nullptr;
  std::function<LocalTime()> clock_;
  RegionalSettings regional_;
  ProfileForm form_;
  bool showingForm_ = false;
  bool openInstalledGames_ = false;  // once the editor shows
  QIcon icon_;
  std::string iconExecutable_;  // the executable whose icon is shown
  std::optional<EditedProfile> saved_;

  ProfileEditorWidgets w_;
  InstalledGamesDialog* installedGames_ = nullptr;
};

}  // namespace kestrello
