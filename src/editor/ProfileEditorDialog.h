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
PictureFormat FormatCodeOfIndex(int index);
// -1 for a code of no format.
int IndexOfFormatCode(PictureFormat format);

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

  QFrame* fieldsFrame = nullptr;
  QLabel* lblName = nullptr;
  QLineEdit* EdtName = nullptr;
  QLabel* ImgIcon = nullptr;
  QLabel* LblExeName = nullptr;
  QLineEdit* EdtExeName = nullptr;
  QPushButton* ButExeName = nullptr;
  QLabel* lblintputPictures = nullptr;
  QComboBox* cmbInputPictures = nullptr;
  QLabel* lblInputFolder = nullptr;
  QLineEdit* edtInputFolder = nullptr;
  QPushButton* ButInputFolder = nullptr;
  QLabel* lbloutputPictures = nullptr;
  QComboBox* CmbOutPutPictures = nullptr;
  QLabel* lbljpegcompression = nullptr;
  QSpinBox* spinedtJpegCompression = nullptr;
  QCheckBox* chkboxResizeImages = nullptr;
  QSpinBox* spinedtWidth = nullptr;
  QLabel* lblX = nullptr;
  QSpinBox* SpinEdtHeight = nullptr;
  QLabel* lblOutPutFolder = nullptr;
  QLineEdit* EdtOutPutFolder = nullptr;
  QPushButton* Butoutputfolder = nullptr;
  QCheckBox* chkboxusedirectorymask = nullptr;
  QLineEdit* edtdirectorymask = nullptr;
  QPushButton* butmaskhelp = nullptr;
  QLabel* exampleCaption = nullptr;
  QLabel* LblExample = nullptr;
  QCheckBox* ChkBoxAutomaticConversion = nullptr;
  QCheckBox* chkboxkeeporiginalfile = nullptr;
  QPushButton* ButSave = nullptr;
  QPushButton* ButCancel = nullptr;
};

}  // namespace kestrello
