// The conversion pass over one profile's screenshots, and the host it reports to: log
// lines, the closing flag read between files, progress and the pass's end.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "convert/WriteWatch.h"
#include "platform/LogSink.h"
#include "platform/RegionalSettings.h"
#include "profiles/GameProfile.h"

namespace kestrello {

class ConversionHost : public LogSink {
 public:
  // Log(message) gets the message without the time prefix.
  virtual bool Closing() const = 0;
  // Called before each entry: its file name, entries done so far and the total.
  virtual void Progress(const std::string& file, int done, int total) {
    (void)file, (void)done, (void)total;
  }
  // The pass is over and its closing line logged; also after an error, before it is thrown.
  virtual void PassFinished() {}
};

// A screenshot that a pass left where it was, and why.
struct SkippedScreenshot {
  std::string file;    // its path
  std::string reason;  // e.g. "the file ends before its picture does (it may ...)"
};

// What one pass did, for a summary such as "Doom 3: 12 screenshots converted".
struct ConversionResult {
  int converted = 0;   // pictures made: new ones, and earlier ones made again
  int up_to_date = 0;  // screenshots whose picture was there already, as they are now
  std::vector<SkippedScreenshot> skipped;  // in entry order
  // The folder that holds every picture written, mask folders included (the deepest one
  // they share), without a trailing '/'; empty when none was written.
  std::string picture_folder;
  // The closing flag ended the pass before it had taken every screenshot it found.
  bool stopped = false;
  int taken = 0;  // screenshots converted, skipped or passed over
  int found = 0;  // screenshots the pass found
  // Of `skipped`, those the user has not been told of yet: set by the pass queue after an
  // automatic pass (a screenshot that stays damaged is announced once), empty otherwise.
  std::vector<SkippedScreenshot> unannounced;
};

// A pass that ended at one of its entries; the text names the file that failed. Result()
// is what the pass did before.
class ConversionError : public std::runtime_error {
 public:
  ConversionError(const std::string& file, const std::string& reason);
  const std::string& File() const noexcept { return file_; }
  const std::string& Reason() const noexcept { return reason_; }
  const ConversionResult& Result() const noexcept { return result_; }
  void SetResult(ConversionResult result) { result_ = std::move(result); }

 private:
  std::string file_;
  std::string reason_;
  ConversionResult result_;
};

// Runs the pass for `profile`, then its closing steps: logs "Game <name>: converting
// stopped after <taken> of <found> screenshots." when the closing flag ended it early,
// "Game <name>: converting ended." and reports PassFinished. The profile's Converting state
// is its caller's to clear.
//
// The entries are the matching names of the input folder when the pass starts (case-free
// extension match; hidden files and sub-folders too), in byte order. A screenshot that a
// process holds open for writing, or that changed in the last two seconds, is not taken
// yet (see WriteWatch): the pass converts the others first, then comes back to it once it
// has been quiet for two seconds and no one writes it, waiting at most kLongestWait in all
// and reading the closing flag meanwhile; one still not quiet then is skipped with a
// reason ending "(it may still be being written)". One written to after it was found
// quiet waits again in the same way.
//
// Each picture is written to a temporary file, flushed and renamed into place, and keeps
// the screenshot's modification time; it never replaces another picture (see
// ChoosePictureTarget: a name taken gives "<name> (2).<ext>" and the log line "Game
// <name>: <file> saved as <new name>"). The screenshot is deleted (where the pair of
// formats has a delete step and KeepOriginal is clear) only after that, within about a
// second, and only while its path still names the very file that was read and no process
// has it open for writing ("Game <name>: <file> kept: ..." otherwise). Screenshots in
// Steam's own screenshot folder, by the path given or its real path, are never deleted:
// Steam keeps an index of them ("Game <name>: the screenshots in <folder> are kept: ...").
//
// A pass that keeps its screenshots keeps a ledger of them (environment.ledger_path, see
// ConversionLedger): a screenshot that is the very file the ledger recorded, for the same
// settings, whose picture is still there as recorded, is up to date: it is not read, and
// the pass logs "Game <name>: <n> screenshots up to date." once. One converted again with
// other settings replaces its own earlier picture while that is still as recorded.
// Without a usable ledger the pass converts them all and compares the pictures' bytes.
//
// A screenshot that cannot be read whole (damaged, cut short, of another format, not a
// regular file) is skipped with the line "Game <name>: <file> skipped: <reason>" and the
// pass goes on; one that vanished before it was read is passed over quietly. So is one
// whose picture cannot be placed: its output folder cannot be made (after the line
// "Something went wrong with the directory creation, possible bug !"), or the file system
// refuses the picture's name. Any other failure of the output side (no room, no
// permission) ends the pass at its entry, screenshot kept; the closing steps still run,
// then ConversionError is thrown.
//
// `workers` screenshots are read, resized and encoded at once on threads of their own
// (0: one per core, at most 8); everything that touches the output and every host call
// happens on the calling thread in entry order, so the log, the progress and what is on
// disk after an error or a kill are those of one entry after another. 1 works through
// the entries one at a time on the calling thread. `environment` gives the /proc tree and
// the clock the pass waits by.
//
// In a Steam user's folder of every game's screenshots, `steam_app` limits the pass to that
// game's folder (after "Game <name>: the screenshots of <title> only."); elsewhere it is
// of no account, and empty takes every folder.
ConversionResult ConvertProfile(const GameProfile& profile, ConversionHost& host,
                                const RegionalSettings& regional, int workers = 0,
                                const PassEnvironment& environment = PassEnvironment(),
                                const std::string& steam_app = {});

// "Game <name>: manual converting starts."
std::string ManualStartLine(std::string_view game_name);

}  // namespace kestrello
