// What the main window needs of the profile editor: opened modally in add or edit mode.
#pragma once

namespace kestrello {

class ProfileEditor {
 public:
  virtual ~ProfileEditor() = default;
  // Add mode, shown modally; returns when the dialog has closed.
  virtual void ExecAdd() = 0;
  // Edit mode for the profile at `index`: fields filled from it, shown modally.
  virtual void ExecEdit(int index) = 0;
};

}  // namespace kestrello
