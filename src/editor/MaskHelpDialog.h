// MaskHelpDialog: the read-only window that explains the dir/file mask tokens.
#pragma once

#include <QDialog>

class QPushButton;
class QTextEdit;

namespace kestrello {

class MaskHelpDialog : public QDialog {
  Q_OBJECT
 public:
  explicit MaskHelpDialog(QWidget* parent = nullptr);

  // The help text, one entry per line.
  static QStringList HelpLines();

  // Sizes the help's font so that every line fits the window's width unwrapped and all
  // lines its height, whatever face the desktop gives; where even the smallest size does
  // not fit, a scroll bar reaches the rest. Done again when the font changes.
  void FitHelpText();

 protected:
  void changeEvent(QEvent* event) override;

 private:
  QTextEdit* helpText_ = nullptr;
  QPushButton* closeButton_ = nullptr;
};

}  // namespace kestrello
