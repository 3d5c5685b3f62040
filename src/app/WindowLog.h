// The log: lines appended to the main window's log view, each behind the local date and time
// formatted with the user's regional separators.
#pragma once

#include <functional>

#include "platform/LogSink.h"
#include "platform/RegionalSettings.h"

class QPlainTextEdit;

namespace kestrello {

class WindowLog : public LogSink {
 public:
  using Clock = std::function<LocalTime()>;
  // `view` is not owned; an empty clock reads the local time.
  WindowLog(QPlainTextEdit* view, RegionalSettings regional, Clock clock = {});

  void Log(const std::string& message) override;
  const RegionalSettings& Regional() const { return regional_; }

 private:
  QPlainTextEdit* view_;
  RegionalSettings regional_;
  Clock clock_;
};

}  // namespace kestrello
