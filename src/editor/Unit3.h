// Tfrmmaskhelp: the read-only window that explains the dir/file mask tokens.
#pragma once

#include <QDialog>

class QPushButton;
class QTextEdit;

namespace kestrello {

class Tfrmmaskhelp : public QDialog {
  Q_OBJECT
 public:
  explicit Tfrmmaskhelp(QWidget* parent = nullptr);

  // The help text, one entry per line.
  static QStringList HelpLines();

 private:
  QTextEdit* Memo1 = nullptr;
  QPushButton* Butclose = nullptr;
};

}  // namespace kestrello
