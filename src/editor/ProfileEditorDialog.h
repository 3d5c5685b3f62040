// ProfileEditorDialog: the modal dialog that adds and edits game profiles.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QDialog>
#include <QIcon>

#include "app/ProfileEditor.h"
#include "editor/InstalledGamesDialog.h"
#include "platform/RegionalSettings.h"
#include "profiles/GamesList.h"

class QAction;
class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QSpinBox;

namespace kestrello {

class MaskHelpDialog;

// The format lists show "BMP", "JPG", "TGA", "PNG": list index <-> format.
PictureFormat FormatOfListIndex(int index);
// -1 for a code of no format.
int ListIndexOfFormat(PictureFormat format);

class ProfileEditorDialog : public QDialog, public ProfileEditor {
  Q_OBJECT
 public:
  // `games` is read for the profile to edit and for the names and executables taken.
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

  bool AddMode() const { return addMode_; }
  InstalledGamesDialog* InstalledGamesList() const { return installedGames_; }
  QIcon ShownIcon() const { return icon_; }
  bool RequiredFieldsFilled() const;
  QString MaskExampleText() const;

  void done(int result) override;

 protected:
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void BuildControls();
  void SetIcon(const QIcon& icon);
  void EnableSaveIfFilled();
  void ApplySameFormatRule();

  void ShowForMode();
  void ResetFields();
  void NameChanged();
  void ShowInstalledGames();
  void FillFromGame(const FoundGame& game);
  void SetExecutable(const QString& path);
  void ShowExecutableChoices();
  void ChooseExecutable();
  void ChooseInputFolder();
  void InputFolderChosen();
  void UpdateSteamNote();
  bool SteamFolderShown() const;
  void ChooseOutputFolder();
  void InputFormatChanged();
  void OutputFormatChanged();
  void MaskChanged();
  void ShowMaskHelp();
  void SaveProfile();
  void Cancel();

  const GamesList& games_;
  MaskHelpDialog* maskHelp_ = nullptr;
  std::function<LocalTime()> clock_;
  RegionalSettings regional_;

  bool addMode_ = false;             // edit mode is the resting state
  bool openInstalledGames_ = false;  // once the editor shows
  std::optional<ProfileId> editId_;
  QIcon icon_;
  std::optional<EditedProfile> saved_;
  // The chosen game's executables, best first, and what its choice filled in: a later
  // choice clears what it does not know only where the field still holds that.
  std::vector<std::string> exeChoices_;
  QString filledExe_;
  QString filledFolder_;
  QString gameDrive_;  // the chosen game's Wine or Proton C: drive, where it has one

  QFrame* fieldsFrame_ = nullptr;
  QLabel* nameLabel_ = nullptr;
  QLineEdit* nameEdit_ = nullptr;
  QPushButton* installedGamesButton_ = nullptr;
  InstalledGamesDialog* installedGames_ = nullptr;
  QLabel* iconLabel_ = nullptr;
  QLabel* exeLabel_ = nullptr;
  QLineEdit* exeEdit_ = nullptr;
  QPushButton* exeButton_ = nullptr;
  QAction* exeChoicesAction_ = nullptr;
  QMenu* exeChoicesMenu_ = nullptr;
  QLabel* inputFormatLabel_ = nullptr;
  QComboBox* inputFormatBox_ = nullptr;
  QLabel* inputFolderLabel_ = nullptr;
  QLineEdit* inputFolderEdit_ = nullptr;
  QPushButton* inputFolderButton_ = nullptr;
  QLabel* outputFormatLabel_ = nullptr;
  QComboBox* outputFormatBox_ = nullptr;
  QLabel* qualityLabel_ = nullptr;
  QSpinBox* qualityBox_ = nullptr;
  QCheckBox* resizeBox_ = nullptr;
  QSpinBox* widthBox_ = nullptr;
  QLabel* timesLabel_ = nullptr;
  QSpinBox* heightBox_ = nullptr;
  QLabel* outputFolderLabel_ = nullptr;
  QLineEdit* outputFolderEdit_ = nullptr;
  QPushButton* outputFolderButton_ = nullptr;
  QCheckBox* useMaskBox_ = nullptr;
  QLineEdit* maskEdit_ = nullptr;
  QPushButton* maskHelpButton_ = nullptr;
  QLabel* exampleCaption_ = nullptr;
  QLabel* exampleLabel_ = nullptr;
  QCheckBox* autoConvertBox_ = nullptr;
  QCheckBox* keepOriginalBox_ = nullptr;
  QLabel* steamNoteLabel_ = nullptr;
  QPushButton* saveButton_ = nullptr;
  QPushButton* cancelButton_ = nullptr;
};

}  // namespace kestrello
