// The stored profiles and the "Pause watching" setting as a watcher without a window follows
// them: read again when their files change on disk, so that a profile saved in the window
// or a pause ticked in its tray takes effect at the next tick.
#pragma once

#include <sys/stat.h>

#include <string>

#include "platform/LogSink.h"
#include "profiles/GamesList.h"

namespace kestrello {

class FollowedProfiles {
 public:
  FollowedProfiles(std::string profiles_path, std::string settings_path);

  // Reads the files now, whatever they look like. Throws FileError naming a file that
  // cannot be read.
  void Load(GamesList& games);

  // Reads a file again once it has changed and then stayed unchanged for one look (a file
  // being written is never read in part), and only keeps what was read while the file did
  // not change. The profiles of `games` are made those of the file: a profile of the same
  // name keeps its id and run-time state (a game running, a pass queued), one no longer
  // stored goes, a new one comes. A file that cannot be read is said once in `log` and
  // kept as it was read last. True when the profiles changed, which is logged.
  bool Refresh(GamesList& games, LogSink& log);

  bool Paused() const { return paused_; }

 private:
  // What a file looked like: a change of any of these is a change of the file.
  struct Look {
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};
    timespec changed{};
    bool operator==(const Look& other) const;
  };
  struct Followed {
    std::string path;
    Look read;  // as it was when last read
    Look seen;  // as it was at the last look
    bool failed = false;
  };

  static Look LookAt(const std::string& path);
  // Whether `file` should be read now: changed since it was read, and unchanged since the
  // look before.
  static bool Due(Followed& file);
  bool ReadProfiles(GamesList& games);
  bool ReadSettings();

  Followed profiles_;
  Followed settings_;
  bool paused_ = false;
};

// Makes the profiles of `games` those of `stored`, by name (see FollowedProfiles::Refresh);
// true when anything changed.
bool AdoptProfiles(GamesList& games, const GamesList& stored);

}  // namespace kestrello
