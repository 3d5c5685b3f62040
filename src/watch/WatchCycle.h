// One tick of the game watch: logs games starting and ending and converts the screenshots
// of a game with automatic conversion when it ends.
#pragma once

#include <string>
#include <string_view>

#include "platform/LogSink.h"
#include "watch/ProcessCheck.h"

namespace kestrello {

class TGamesList;

// Which executables run, answered from one reading per tick.
class ProcessQuery {
 public:
  virtual ~ProcessQuery() = default;
  // Forgets the last reading; the next IsRunning reads the process list afresh. Called at
  // the start of a tick and after every pass, since a pass can take seconds.
  virtual void BeginTick() = 0;
  virtual bool IsRunning(std::string_view exe_name) = 0;
};

// What the watch needs of the main window.
class WatchHost : public LogSink {
 public:
  // Tray tip "Converting" and the game's icon (icon `index` of the profile icons).
  virtual void ShowConverting(int index) = 0;
  // Tray tip "Kestrello" and the application's icon.
  virtual void ShowIdle() = 0;
  // Disables "Edit Game Profile", "Delete Game Profile", "Convert Now", "Convert All Now".
  virtual void DisableButtons() = 0;
  // Runs the pass and its closing steps (Converting cleared, closing line, buttons
  // enabled); may throw.
  virtual void ConvertProfile(int index) = 0;
};

// The running processes as /proc shows them, read at most once between two BeginTick
// calls and only when asked.
class ProcProcessQuery : public ProcessQuery {
 public:
  explicit ProcProcessQuery(std::string proc_root = "/proc");
  void BeginTick() override;
  bool IsRunning(std::string_view exe_name) override;

 private:
  std::string proc_root_;
  ProcessSnapshot snapshot_;
  bool fresh_ = false;
};

// The name a profile's game runs under: the text of ExeFile after its last '\', ':' or '/'.
std::string_view ExeFileName(std::string_view exe_file);

// One watch tick over every profile in index order. An error of a pass puts the tray back
// to idle, clears the profile's Converting flag and ends the tick by propagating.
void WatchTick(TGamesList& games, ProcessQuery& processes, WatchHost& host);

}  // namespace kestrello
