// Where the core writes its log lines; the host adds the time prefix.
#pragma once

#include <string>

namespace kestrello {

class LogSink {
 public:
  virtual ~LogSink() = default;
  virtual void Log(const std::string& message) = 0;
};

}  // namespace kestrello
