/*
 * Keeps the live profile list and the pause flag in step with two files on disk, using stat
 * snapshots. Load reads both files unconditionally and records their snapshots. Refresh, called on
 * each tick, rereads a file only when Due reports that it changed since the last read and then
 * held still for one look, and it drops a read if the file moved meanwhile. AdoptProfiles merges a
 * freshly read list into the live one by game name. Each Followed pairs the snapshot from the last
 * read with the one from the last look, and its failed flag limits a read error to one log line
 * per streak.
 */
#include "watch/FollowedProfiles.h"

#include <utility>
#include <vector>

#include "platform/FileError.h"
#include "profiles/Settings.h"

namespace kestrello {

// Nanoseconds of both mtime and ctime take part, so a rewrite within the same second at the same
// size still counts as a change. Two looks at a missing file compare equal, so a file that stays
// absent does not become Due.
bool FollowedProfiles::Look::operator==(const Look& other) const {
  return exists == other.exists && device == other.device && inode == other.inode &&
         size == other.size && modified.tv_sec == other.modified.tv_sec &&
         modified.tv_nsec == other.modified.tv_nsec && changed.tv_sec == other.changed.tv_sec &&
         changed.tv_nsec == other.changed.tv_nsec;
}

FollowedProfiles::FollowedProfiles(std::string profiles_path, std::string settings_path) {
  profiles_.path = std::move(profiles_path);
  settings_.path = std::move(settings_path);
}

FollowedProfiles::Look FollowedProfiles::LookAt(const std::string& path) {
  struct stat st {};
  // Any stat failure gives the default Look, with exists false and every field zero.
  if (::stat(path.c_str(), &st) != 0) return {};
  return {true, st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim};
}

// Example: the file is rewritten, so this look is B while seen was A; quiet is false and seen
// becomes B. On the next tick the look is still B, so quiet is true, and since read is A the file
// is Due. A file written on every tick is never read.
bool FollowedProfiles::Due(Followed& file) {
  const Look now = LookAt(file.path);
  const bool quiet = now == file.seen;
  file.seen = now;
  return quiet && !(now == file.read);
}

void FollowedProfiles::Load(GamesList& games) {
  // The snapshots are taken before reading, so a change made during the read leaves read behind
  // the disk, and a later Refresh picks it up. Nothing here catches FileError.
  for (Followed* file : {&profiles_, &settings_}) file->seen = LookAt(file->path);
  GamesList stored;
  stored.LoadFromFile(profiles_.path, ProfileFileAccess::kReadOnly);
  AdoptProfiles(games, stored);
  profiles_.read = profiles_.seen;
  paused_ = LoadSettings(settings_.path).PauseWatching;
  settings_.read = settings_.seen;
}

bool FollowedProfiles::Refresh(GamesList& games, LogSink& log) {
  bool changed = false;
  for (Followed* file : {&profiles_, &settings_}) {
    if (!Due(*file)) continue;
    try {
      if (file == &profiles_) {
        GamesList stored;
        stored.LoadFromFile(file->path, ProfileFileAccess::kReadOnly);
        // The continue skips the updates of read and failed, so the dropped copy is tried again
        // after the next quiet look.
        if (!(LookAt(file->path) == file->seen)) continue;  // changed while it was read
        if (AdoptProfiles(games, stored)) {
          changed = true;
          log.Log("The profiles were read again: " + std::to_string(games.Count()) +
                  (games.Count() == 1 ? " profile." : " profiles."));
        }
      } else {
        const bool paused = LoadSettings(file->path).PauseWatching;
        if (!(LookAt(file->path) == file->seen)) continue;
        // Only a flip of the flag is logged.
        if (paused != paused_) {
          log.Log(paused ? "Watching paused: no game's start or end is acted on."
                         : "Watching goes on.");
        }
        paused_ = paused;
      }
      // Once read equals seen, the file is not Due again until it changes.
      file->read = file->seen;
      file->failed = false;
    } catch (const FileError& e) {
      file->read = file->seen;  // tried as it is: the next change is read again
      // exchange returns the previous flag, so only the first failure in a run is logged, and a
      // successful read clears it.
      if (!std::exchange(file->failed, true)) {
        log.Log(file->path + " cannot be read again (" + e.what() +
                "): watching goes on as it was read before.");
      }
    }
  }
  return changed;
}

bool AdoptProfiles(GamesList& games, const GamesList& stored) {
  bool changed = false;
  // Marks stored entries already paired, so duplicate names pair one to one.
  std::vector<bool> kept(std::size_t(stored.Count()), false);
  // Those gone first, then the others in place, then the new ones at the end.
  for (int i = games.Count() - 1; i >= 0; --i) {
    const ProfileId id = games.IdAt(i);
    int match = -1;
    // Takes the first unpaired stored entry with the same name. With two live "X" and one stored
    // "X", the later live one keeps it.
    for (int j = 0; j < stored.Count() && match < 0; ++j) {
      if (!kept[std::size_t(j)] && stored.At(j).GameName == games.At(i).GameName) match = j;
    }
    if (match < 0) {
      games.Delete(id);
      changed = true;
      continue;
    }
    kept[std::size_t(match)] = true;
    // A profile is updated only when it differs, so an unchanged list reports false.
    if (!(*games.Find(id) == stored.At(match))) {
      games.Update(id, stored.At(match));
      changed = true;
    }
  }
  for (int j = 0; j < stored.Count(); ++j) {
    if (kept[std::size_t(j)]) continue;
    // Appended in stored order.
    games.Add(stored.At(j));
    changed = true;
  }
  return changed;
}

}  // namespace kestrello
