/*
 * Builds the mask help dialog, setting only its window title.
 */
#include "editor/Unit3.h"

namespace kestrello {

Tfrmmaskhelp::Tfrmmaskhelp(QWidget* parent) : QDialog(parent) {
  setWindowTitle(QStringLiteral("File/Dir mask help"));
}

}  // namespace kestrello
