// The one seam for message boxes and file and folder dialogs: the program shows them
// through CurrentDialogs(); tests install a recorder and never meet a modal box.
#pragma once

#include <memory>
#include <optional>

#include <QString>
#include <QStringList>

class QFileDialog;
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
  // The file-open dialog; nothing when cancelled. `filters` as QFileDialog takes them;
  // their patterns match names without regard to case.
  virtual std::optional<QString> OpenFile(QWidget* owner, const QStringList& filters) = 0;
  // The folder browser over the whole file system, opened at `start`; nothing when
  // cancelled.
  virtual std::optional<QString> BrowseForFolder(QWidget* owner, const QString& title,
                                                 const QString& start) = 0;
};

// The filter entry for games: Windows programs (.exe in any letter case) and native ones
// (files the user may run), which no name pattern can pick out.
QString GamesFilter();

// The file-open dialog that OpenFile shows, not yet opened. Qt's own dialog, since the
// desktops' dialogs may match the patterns with regard to case and hide dot-folders such as
// ~/.local, where launchers install games. GamesFilter() among `filters` works as it says.
std::unique_ptr<QFileDialog> MakeOpenFileDialog(QWidget* owner, const QStringList& filters);
// The folder browser that BrowseForFolder shows, not yet opened: Qt's own, hidden folders
// included.
std::unique_ptr<QFileDialog> MakeFolderDialog(QWidget* owner, const QString& title,
                                              const QString& start);

// The real dialogs unless a test has installed others.
Dialogs& CurrentDialogs();
// Installs `dialogs` (not owned) and returns the previous ones; nullptr restores the real.
Dialogs* SetDialogs(Dialogs* dialogs);

}  // namespace kestrello
