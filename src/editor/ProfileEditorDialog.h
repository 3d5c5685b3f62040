// ProfileEditorDialog: the modal dialog that adds and edits game profiles.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include <QDialog>
#include <QIcon>

#include "app/ProfileEditor.h"
#include "platform/RegionalSettings.h"
#include "profiles/GamesList.h"

class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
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

  std::optional<EditedProfile> Add() override;
  std::optional<EditedProfile> Edit(ProfileId id, const QIcon& icon) override;

  // The state Add and Edit show, without running the modal loop.
  void PrepareAdd();
  void PrepareEdit(ProfileId id, const QIcon& icon);
  // What the last Save gave since the editor was prepared; nothing after any other close.
  const std::optional<EditedProfile>& Saved() const { return saved_; }

  // The clock and regional settings of the example line.
  void SetClock(std::function<LocalTime()> clock) { clock_ = std::move(clock); }
  void SetRegionalSettings(RegionalSettings regional) { regional_ = std::move(regional); }

  bool AddMode() const { return addMode_; }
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
  void ChooseExecutable();
  void ChooseInputFolder();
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

  bool addMode_ = false;  // edit mode is the resting state
  std::optional<ProfileId> editId_;
  QIcon icon_;
  std::optional<EditedProfile> saved_;

  QFrame* fieldsFrame_ = nullptr;
  QLabel* nameLabel_ = nullptr;
  QLineEdit* nameEdit_ = nullptr;
  QLabel* iconLabel_ = nullptr;
  QLabel* exeLabel_ = nullptr;
  QLineEdit* exeEdit_ = nullptr;
  QPushButton* exeButton_ = nullptr;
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
  QPushButton* saveButton_ = nullptr;
  QPushButton* cancelButton_ = nullptr;
};

}  // namespace kestrello
