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

 private:
  QTextEdit* helpText = nullptr;
  QPushButton* Butclose = nullptr;
};

}  // namespace kestrello
