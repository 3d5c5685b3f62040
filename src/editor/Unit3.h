// Tfrmmaskhelp: the read-only window that explains the dir/file mask tokens.
#pragma once

#include <QDialog>

namespace kestrello {

class Tfrmmaskhelp : public QDialog {
  Q_OBJECT
 public:
  explicit Tfrmmaskhelp(QWidget* parent = nullptr);
};

}  // namespace kestrello
