#include "app/WindowLog.h"

#include <QPlainTextEdit>
#include <QScrollBar>

namespace kestrello {

WindowLog::WindowLog(QPlainTextEdit* view, RegionalSettings regional, Clock clock)
    : view_(view), regional_(std::move(regional)), clock_(std::move(clock)) {}

void WindowLog::Log(const std::string& message) {
  const LocalTime now = clock_ ? clock_() : LocalTime::Now();
  view_->appendPlainText(QString::fromStdString(LogPrefix(now, regional_) + message));
  view_->verticalScrollBar()->setValue(view_->verticalScrollBar()->maximum());
}

}  // namespace kestrello
