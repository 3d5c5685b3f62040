// Message boxes written to standard error instead of shown: used when the environment
// holds KESTRELLO_TEST_NO_MODAL=1, so tests of the whole program never wait on a box.
#pragma once

#include "gui/Dialogs.h"

namespace kestrello {

class StderrDialogs : public Dialogs {
 public:
  // Prints "<caption>: <text>" (carriage returns as line breaks); answers OK or No.
  MsgResult Message(QWidget* owner, const QString& caption, const QString& text, MsgIcon icon,
                    MsgButtons buttons) override;
  std::optional<QString> OpenFile(QWidget*, const QStringList&) override { return {}; }
  std::optional<QString> BrowseForFolder(QWidget*, const QString&, const QString&) override {
    return {};
  }
};

// True when the environment asks for boxes on standard error.
bool NoModalRequested();

}  // namespace kestrello
