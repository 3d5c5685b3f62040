/*
 * Writes each log line to the window's view and, when a history file is given, appends the same
 * prefixed line to it. A failing history file is reported in the view once for each run of
 * failures.
 */
#include "app/WindowLog.h"

#include <QPlainTextEdit>
#include <QScrollBar>

#include "platform/FileError.h"

namespace kestrello {

WindowLog::WindowLog(QPlainTextEdit* view, RegionalSettings regional, Clock clock,
                     HistoryFile* history)
    : view_(view), regional_(std::move(regional)), clock_(std::move(clock)), history_(history) {}

void WindowLog::Log(const std::string& message) {
  const std::string prefix = LogPrefix(clock_ ? clock_() : LocalTime::Now(), regional_);
  Show(prefix + message);
  if (!history_) return;
  try {
    history_->Append(prefix + message);
    historyFailed_ = false;
  } catch (const FileError& e) {
    // Each successful append clears historyFailed_, so a file that fails, then works, then fails
    // again is reported twice.
    if (historyFailed_) return;
    historyFailed_ = true;
    Show(prefix + "The history is not kept: " + e.what());
  }
}

void WindowLog::Show(const std::string& line) {
  view_->appendPlainText(QString::fromStdString(line));
  view_->verticalScrollBar()->setValue(view_->verticalScrollBar()->maximum());
}

}  // namespace kestrello
