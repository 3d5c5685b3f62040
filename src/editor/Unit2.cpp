/*
 * Holds the games list and icons by reference; both Exec methods just run the dialog modally.
 */
#include "editor/Unit2.h"

namespace kestrello {

TFrmAddEditProfile::TFrmAddEditProfile(TGamesList& games, IconList& largeImages, QWidget* parent)
    : QDialog(parent), games_(games), largeImages_(largeImages) {}

void TFrmAddEditProfile::ExecAdd() { exec(); }

void TFrmAddEditProfile::ExecEdit(int) { exec(); }

}  // namespace kestrello
