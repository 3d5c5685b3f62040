/*
 * Appends each message to the memo as one line behind a date-and-time prefix, then scrolls down so
 * the newest line is in view.
 */
#include "app/LogMemo.h"

#include <QPlainTextEdit>
#include <QScrollBar>

namespace kestrello {

LogMemo::LogMemo(QPlainTextEdit* memo, RegionalSettings regional, Clock clock)
    : memo_(memo), regional_(std::move(regional)), clock_(std::move(clock)) {}

void LogMemo::Log(const std::string& message) {
  // A clock given to the constructor takes the place of the local time.
  const LocalTime now = clock_ ? clock_() : LocalTime::Now();
  memo_->appendPlainText(QString::fromStdString(LogPrefix(now, regional_) + message));
  // Setting the bar to its maximum shows the last line.
  memo_->verticalScrollBar()->setValue(memo_->verticalScrollBar()->maximum());
}

}  // namespace kestrello
