// TFrmAddEditProfile: the modal dialog that adds and edits game profiles.
#pragma once

#include <QDialog>

#include "app/IconList.h"
#include "app/ProfileEditor.h"
#include "profiles/GamesList.h"

namespace kestrello {

class Tfrmmaskhelp;

class TFrmAddEditProfile : public QDialog, public ProfileEditor {
  Q_OBJECT
 public:
  TFrmAddEditProfile(TGamesList& games, IconList& largeImages, QWidget* parent = nullptr);
  void SetMaskHelp(Tfrmmaskhelp* maskHelp) { maskHelp_ = maskHelp; }

  void ExecAdd() override;
  void ExecEdit(int index) override;

 private:
  TGamesList& games_;
  IconList& largeImages_;
  Tfrmmaskhelp* maskHelp_ = nullptr;
};

}  // namespace kestrello
