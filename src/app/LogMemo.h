// The log: lines appended to the main window's memo, each behind the local date and time
// formatted with the user's regional separators.
#pragma once

#include <functional>

#include "platform/LogSink.h"
#include "platform/RegionalSettings.h"

class QPlainTextEdit;

namespace kestrello {

class LogMemo : public LogSink {
 public:
  using Clock = std::function<LocalTime()>;
  // `memo` is not owned; an empty clock reads the local time.
  LogMemo(QPlainTextEdit* memo, RegionalSettings regional, Clock clock = {});

  void Log(const std::string& message) override;
  const RegionalSettings& Regional() const { return regional_; }

 private:
  QPlainTextEdit* memo_;
  RegionalSettings regional_;
  Clock clock_;
};

}  // namespace kestrello
