/*
 * Decides from repeated stat looks, and a /proc look only when needed, when each screenshot of a
 * pass may be taken. The constructor judges every path once. The pass then calls Settled each step
 * until none waits, ChangedSinceQuiet before taking one, and GiveUp at the end. Per screenshot,
 * `seen` is the last stat, quiet_since the steady-clock time it last changed, and held the last
 * /proc result.
 */
#include "convert/WriteWatch.h"

#include <algorithm>

#include "convert/ScreenshotFile.h"
#include "platform/OpenForWriting.h"

namespace kestrello {
namespace {

bool SameTime(const timespec& a, const timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// Unchanged: the same file, of the same size, neither written nor touched since.
bool Unchanged(const struct stat& a, const struct stat& b) {
  // The change time is compared too, so a rewrite that restores size and modification time still
  // counts as a change.
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
         SameTime(a.st_mtim, b.st_mtim) && SameTime(a.st_ctim, b.st_ctim);
}

bool RegularFile(const std::string& path, struct stat& st) {
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// How long before `now` the wall clock showed `t`, at most kQuietTime; 0 for a time to
// come, so a file stamped in the future is watched for kQuietTime.
std::chrono::nanoseconds AgeOf(const timespec& t, std::chrono::system_clock::time_point now) {
  const std::chrono::system_clock::time_point then(
      std::chrono::duration_cast<std::chrono::system_clock::duration>(
          std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec)));
  // Example: modified 0.5 s ago gives 0.5 s; 10 s ago gives kQuietTime; a future stamp gives 0.
  return std::clamp<std::chrono::nanoseconds>(now - then, std::chrono::nanoseconds(0), kQuietTime);
}

}  // namespace

WriteWatch::WriteWatch(const PassEnvironment& environment, std::vector<std::string> paths)
    : environment_(environment) {
  const auto now = environment_.now();
  const auto wall = environment_.wall();
  screenshots_.resize(paths.size());
  std::vector<std::size_t> regular;
  for (std::size_t i = 0; i < paths.size(); ++i) {
    Screenshot& s = screenshots_[i];
    s.path = std::move(paths[i]);
    s.regular = RegularFile(s.path, s.seen);
    if (!s.regular) continue;
    const std::chrono::nanoseconds age = AgeOf(s.seen.st_mtim, wall);
    // The wall-clock age becomes a steady-clock time here; after this only the steady clock is
    // used. A file modified 0.5 s ago waits 1.5 s more.
    s.quiet_since = now - age;
    s.waiting = age < kQuietTime;
    regular.push_back(i);
  }
  // One /proc look for all regular files; one held open waits however old it is.
  LookAtWriters(regular);
  for (std::size_t i : regular) {
    if (screenshots_[i].held) screenshots_[i].waiting = true;
  }
}

std::vector<std::size_t> WriteWatch::Quiet() const {
  std::vector<std::size_t> quiet;
  for (std::size_t i = 0; i < screenshots_.size(); ++i) {
    if (!screenshots_[i].waiting) quiet.push_back(i);
  }
  return quiet;
}

bool WriteWatch::AnyWaiting() const {
  return std::any_of(screenshots_.begin(), screenshots_.end(),
                     [](const Screenshot& s) { return s.waiting; });
}

bool WriteWatch::ChangedSinceQuiet(std::size_t index) {
  Screenshot& s = screenshots_[index];
  struct stat now {};
  if (!RegularFile(s.path, now)) return false;
  if (s.regular && Unchanged(s.seen, now)) return false;
  // A path that was no regular file at the first look and is one now also counts as changed; held
  // stays cleared until Settled looks at /proc again.
  s.regular = true;
  s.seen = now;
  s.quiet_since = environment_.now();
  s.waiting = true;
  s.held = false;
  return true;
}

std::vector<std::size_t> WriteWatch::Settled() {
  const auto now = environment_.now();
  std::vector<std::size_t> settled, quiet;
  for (std::size_t i = 0; i < screenshots_.size(); ++i) {
    Screenshot& s = screenshots_[i];
    if (!s.waiting) continue;
    struct stat st {};
    if (!RegularFile(s.path, st)) {  // gone, or something the reader refuses
      s.waiting = false;
      settled.push_back(i);
    } else if (!Unchanged(s.seen, st)) {
      s.seen = st;
      s.quiet_since = now;
    } else if (now - s.quiet_since >= kQuietTime) {
      quiet.push_back(i);
    }
  }
  // Only candidates go to /proc, so the process look is skipped while nothing has been quiet long
  // enough.
  LookAtWriters(quiet);
  for (std::size_t i : quiet) {
    // A held file keeps waiting with its quiet_since, so the next call looks at /proc again.
    if (screenshots_[i].held) continue;
    screenshots_[i].waiting = false;
    settled.push_back(i);
  }
  // Vanished ones were collected before quiet ones, so sorting restores index order.
  std::sort(settled.begin(), settled.end());
  return settled;
}

std::vector<std::pair<std::size_t, std::string>> WriteWatch::GiveUp() {
  std::vector<std::pair<std::size_t, std::string>> left;
  for (std::size_t i = 0; i < screenshots_.size(); ++i) {
    Screenshot& s = screenshots_[i];
    if (!s.waiting) continue;
    s.waiting = false;
    left.emplace_back(i, std::string(s.held ? "a program still has it open for writing"
                                            : "it changed less than two seconds ago") +
                             kStillBeingWrittenHint);
  }
  return left;
}

void WriteWatch::LookAtWriters(const std::vector<std::size_t>& indexes) {
  if (indexes.empty()) return;
  std::vector<FileKey> keys;
  keys.reserve(indexes.size());
  for (std::size_t i : indexes) {
    // Files are matched by device and inode from the last stat, not by path.
    keys.push_back({screenshots_[i].seen.st_dev, screenshots_[i].seen.st_ino});
  }
  const std::vector<FileKey> written = FilesOpenForWriting(environment_.proc_root, keys);
  for (std::size_t i : indexes) {
    const FileKey key{screenshots_[i].seen.st_dev, screenshots_[i].seen.st_ino};
    screenshots_[i].held = std::find(written.begin(), written.end(), key) != written.end();
  }
}

}  // namespace kestrello
