// What the shell's tests look at in a main window: its log without the time prefixes, the
// entries a menu shows, and a process list with one game that runs while a flag says so.
#pragma once

#include <QAction>
#include <QMenu>
#include <QPlainTextEdit>
#include <QString>
#include <QStringList>

#include <string>
#include <string_view>

#include "app/MainWindow.h"
#include "platform/AsciiCase.h"
#include "watch/WatchCycle.h"

namespace kestrello::testing {

// The non-empty lines of `text` without their time prefix "- DD/MM/YYYY HH:NN - ".
inline QStringList WithoutTimePrefix(const QString& text) {
  QStringList lines;
  for (const QString& line : text.split('\n'))
    if (!line.isEmpty()) lines << line.mid(21);
  return lines;
}

inline QStringList LogLines(MainWindow& window) {
  return WithoutTimePrefix(
      window.findChild<QPlainTextEdit*>(QStringLiteral("logView"))->toPlainText());
}

// The texts of the entries `menu` shows, separators left out.
inline QStringList VisibleTexts(const QMenu* menu) {
  QStringList texts;
  for (const QAction* action : menu->actions())
    if (!action->isSeparator() && action->isVisible()) texts << action->text();
  return texts;
}

// One game, `exe` (matched as the watch matches names, A-Z folded), runs while `running`.
class OneGameProcesses : public ProcessQuery {
 public:
  OneGameProcesses(const bool& running, std::string exe)
      : running_(running), exe_(std::move(exe)) {}
  void BeginTick() override {}
  bool IsRunning(std::string_view name) override { return running_ && FoldAsciiCase(name) == exe_; }

 private:
  const bool& running_;
  std::string exe_;
};

}  // namespace kestrello::testing
