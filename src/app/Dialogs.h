// The one seam for message boxes and file and folder dialogs: the program shows them
// through CurrentDialogs(); tests install a recorder and never meet a modal box.
#pragma once

#include <optional>

#include <QString>
#include <QStringList>

class QWidget;

namespace kestrello {

enum class MsgIcon { Information, Warning, Question, Stop };
enum class MsgButtons { Ok, YesNo };
enum class MsgResult { Ok, Yes, No };

class Dialogs {
 public:
  virtual ~Dialogs() = default;
  // A modal message box. `text` keeps its carriage returns; each shows as a line break.
  virtual MsgResult Message(QWidget* owner, const QString& caption, const QString& text,
                            MsgIcon icon, MsgButtons buttons) = 0;
  // The file-open dialog; nothing when cancelled. `filters` as QFileDialog takes them.
  virtual std::optional<QString> OpenFile(QWidget* owner, const QStringList& filters) = 0;
  // The folder browser rooted at the file-system root; nothing when cancelled.
  virtual std::optional<QString> BrowseForFolder(QWidget* owner, const QString& title) = 0;
};

// The real dialogs unless a test has installed others.
Dialogs& CurrentDialogs();
// Installs `dialogs` (not owned) and returns the previous ones; nullptr restores the real.
Dialogs* SetDialogs(Dialogs* dialogs);

}  // namespace kestrello
