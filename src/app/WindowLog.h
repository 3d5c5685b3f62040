// The log: lines appended to the main window's log view, each behind the local date and time
// formatted with the user's regional separators, and kept in the history file as well.
#pragma once

#include <functional>

#include "platform/HistoryFile.h"
#include "platform/LogSink.h"
#include "platform/RegionalSettings.h"

class QPlainTextEdit;

namespace kestrello {

class WindowLog : public LogSink {
 public:
  using Clock = std::function<LocalTime()>;
  // `view` and `history` are not owned; an empty clock reads the local time, and without
  // a history file the lines live only in the window.
  WindowLog(QPlainTextEdit* view, RegionalSettings regional, Clock clock = {},
            HistoryFile* history = nullptr);

  // Shows the line and appends it to the history file. A history file that cannot be
  // written is said once in the window (again only after it has worked meanwhile); the
  // program goes on.
  void Log(const std::string& message) override;
  const RegionalSettings& Regional() const { return regional_; }

 private:
  void Show(const std::string& line);

  QPlainTextEdit* view_;
  RegionalSettings regional_;
  Clock clock_;
  HistoryFile* history_;
  bool historyFailed_ = false;
};

}  // namespace kestrello
