// ProfileEditorWidgets: the profile editor's controls at their fixed places, named so that
// tests find them, and chained in their tab order. No behaviour: the dialog binds them.
#pragma once

class QAction;
class QCheckBox;
class QComboBox;
class QDialog;
class QFrame;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QSpinBox;

namespace kestrello {

struct ProfileEditorWidgets {
  QFrame* fieldsFrame = nullptr;
  QLabel* nameLabel = nullptr;
  QLineEdit* nameEdit = nullptr;
  QPushButton* installedGamesButton = nullptr;
  QLabel* iconLabel = nullptr;
  QLabel* exeLabel = nullptr;
  QLineEdit* exeEdit = nullptr;
  QAction* exeChoicesAction = nullptr;  // the drop-down arrow at the end of exeEdit
  QMenu* exeChoicesMenu = nullptr;
  QPushButton* exeButton = nullptr;
  QLabel* inputFormatLabel = nullptr;
  QComboBox* inputFormatBox = nullptr;
  QLabel* inputFolderLabel = nullptr;
  QLineEdit* inputFolderEdit = nullptr;
  QPushButton* inputFolderButton = nullptr;
  QLabel* outputFormatLabel = nullptr;
  QComboBox* outputFormatBox = nullptr;
  QLabel* qualityLabel = nullptr;
  QSpinBox* qualityBox = nullptr;
  QCheckBox* resizeBox = nullptr;
  QSpinBox* widthBox = nullptr;
  QLabel* timesLabel = nullptr;
  QSpinBox* heightBox = nullptr;
  QLabel* outputFolderLabel = nullptr;
  QLineEdit* outputFolderEdit = nullptr;
  QPushButton* outputFolderButton = nullptr;
  QCheckBox* useMaskBox = nullptr;
  QLineEdit* maskEdit = nullptr;
  QPushButton* maskHelpButton = nullptr;
  QLabel* exampleCaption = nullptr;
  QLabel* exampleLabel = nullptr;
  QCheckBox* autoConvertBox = nullptr;
  QCheckBox* keepOriginalBox = nullptr;
  QLabel* steamNoteLabel = nullptr;
  QPushButton* saveButton = nullptr;
  QPushButton* cancelButton = nullptr;
};

// The format lists' entries: "BMP", "JPG", "TGA", "PNG", "WEBP", and "AVIF" in the input
// list alone, which is only read.
inline constexpr int kJpgListIndex = 1;

// Makes the controls as children of `dialog`, which gets its fixed size and font. Every
// push button takes Enter while it has the focus; Save is the dialog's default button.
ProfileEditorWidgets BuildProfileEditorWidgets(QDialog* dialog);

}  // namespace kestrello
