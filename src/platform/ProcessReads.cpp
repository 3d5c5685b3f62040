/*
 * Reads a process's stat line, exe link and command line from a /proc tree, each path relative to
 * a root descriptor. ReadArguments reads the command line in fixed chunks. ArgumentTail keeps each
 * argument's file name across chunk boundaries, and each argument goes to a callback that can stop
 * the read. ReadCommandNames and ReadArgv0Name build on it: argv[0] first, then either the first
 * argument not starting with '-' after a script interpreter, or the AppId of reaper.
 */
#include "platform/ProcessReads.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>

#include "platform/FileDescriptor.h"
#include "platform/ReadFully.h"

namespace kestrello {
namespace {

constexpr std::size_t kLinkBuffer = 4096;
constexpr std::size_t kStatBuffer = 512;
constexpr std::size_t kCmdlineChunk = 512;
constexpr std::size_t kLongestArgument = 4096;

int OpenIn(int root, const char* path) {
  return openat(root, path, O_RDONLY | O_CLOEXEC | O_NOCTTY);
}

// The next space-separated field of a stat line, as a number.
template <typename Number>
bool TakeField(std::string_view& rest, Number& value) {
  // from_chars stops at the first non-digit, and one following space is dropped. For example,
  // "1234 5678" gives 1234 and leaves "5678".
  auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), value);
  if (ec != std::errc()) return false;
  rest.remove_prefix(static_cast<std::size_t>(end - rest.data()));
  if (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
  return true;
}

// Fails when no space is left, so a stat line that ends early fails the whole read.
bool SkipField(std::string_view& rest) {
  std::size_t space = rest.find(' ');
  if (space == std::string_view::npos) return false;
  rest.remove_prefix(space + 1);
  return true;
}

// Keeps the text of an argument after its last separator while its bytes arrive in pieces.
class ArgumentTail {
 public:
  void Add(const char* begin, const char* end) {
    if (begin == end) return;
    // Only the first byte of the argument's first piece decides dashed_.
    if (!started_) dashed_ = *begin == '-';
    started_ = true;
    std::string_view piece(begin, static_cast<std::size_t>(end - begin));
    // A separator in a later piece drops what came before. For example, pieces "/usr/bin/py" and
    // "thon3" give "py", then "python3".
    std::size_t sep = piece.find_last_of("/\\");
    if (sep != std::string_view::npos) {
      tail_.assign(piece.substr(sep + 1));
      too_long_ = false;
    } else if (!too_long_) {
      tail_.append(piece);
    }
    // Once too long, pieces without a separator are no longer appended; a later separator starts
    // the tail afresh.
    if (tail_.size() > kLongestArgument) {  // no file name of any system
      tail_.clear();
      too_long_ = true;
    }
  }
  bool started() const { return started_; }
  bool dashed() const { return dashed_; }
  std::string_view name() const { return tail_; }
  void Reset() {
    tail_.clear();
    started_ = dashed_ = too_long_ = false;
  }

 private:
  std::string tail_;
  bool started_ = false, dashed_ = false, too_long_ = false;
};

// How far into reaper's command line its AppId is looked for.
constexpr std::size_t kReaperOptions = 16;

}  // namespace

bool ReadProcessStat(int root, const char* path, ProcessStat& stat) {
  FileDescriptor fd(OpenIn(root, path));
  if (fd.get() < 0) return false;
  char buf[kStatBuffer];
  ssize_t n = ReadFully(fd.get(), buf, sizeof buf);
  if (n <= 0) return false;
  std::string_view line(buf, static_cast<std::size_t>(n));
  // "pid (comm) S ppid ...": comm may hold ')' and spaces, so it ends at the last ')'.
  std::size_t open = line.find('(');
  std::size_t close = line.rfind(')');
  // Requiring bytes past ") " keeps rest.front() below from reading an empty view.
  if (open == std::string_view::npos || close == std::string_view::npos || close < open ||
      close + 2 >= line.size())
    return false;
  // comm is cut to kCommLength bytes.
  stat.comm.assign(line.substr(open + 1, std::min(close - open - 1, kCommLength)));
  std::string_view rest = line.substr(close + 2);
  stat.state = rest.front();
  rest.remove_prefix(1);
  if (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
  // Fields 4 (ppid), 20 (num_threads) and 22 (starttime).
  if (!TakeField(rest, stat.ppid)) return false;
  // Skips fields 5 to 19, so field 20 (num_threads) comes next; field 21 is skipped before
  // starttime.
  for (int field = 5; field < 20; ++field)
    if (!SkipField(rest)) return false;
  if (!TakeField(rest, stat.threads) || !SkipField(rest)) return false;
  return TakeField(rest, stat.start_time);
}

ExeLink ReadExeName(int root, const char* path, std::string& name) {
  name.clear();
  char buf[kLinkBuffer];
  ssize_t n = readlinkat(root, path, buf, sizeof buf);
  // A missing link (ENOENT) means no memory image; any other error, such as denied access, counts
  // as unreadable.
  if (n < 0) return errno == ENOENT ? ExeLink::kNoImage : ExeLink::kUnreadable;
  // A link that fills the whole buffer may be cut short, so it counts as unreadable.
  if (n == 0 || static_cast<std::size_t>(n) >= sizeof buf) return ExeLink::kUnreadable;
  std::string_view target(buf, static_cast<std::size_t>(n));
  // The binary was replaced or removed while running (a game updated in place).
  constexpr std::string_view kDeleted = " (deleted)";
  // A target that is only " (deleted)" keeps it, since removing it would leave nothing.
  if (target.size() > kDeleted.size() && target.ends_with(kDeleted))
    target.remove_suffix(kDeleted.size());
  std::size_t slash = target.rfind('/');
  name.assign(slash == std::string_view::npos ? target : target.substr(slash + 1));
  return ExeLink::kRead;
}

bool ReadArguments(int root, const char* path, const ArgumentTaker& take) {
  FileDescriptor fd(OpenIn(root, path));
  if (fd.get() < 0) return false;
  char chunk[kCmdlineChunk];
  ArgumentTail argument;
  std::size_t index = 0;
  for (;;) {
    ssize_t n = ReadFully(fd.get(), chunk, sizeof chunk);
    if (n < 0) return false;
    if (n == 0) break;
    const char* p = chunk;
    const char* end = chunk + n;
    while (p < end) {
      const char* nul =
          static_cast<const char*>(std::memchr(p, '\0', static_cast<std::size_t>(end - p)));
      argument.Add(p, nul ? nul : end);
      // Without a NUL, the argument goes on in the next chunk.
      if (!nul) break;
      // A callback answering false ends the read early, which still counts as success.
      if (!take(index++, argument.dashed(), argument.name())) return true;
      argument.Reset();
      p = nul + 1;
    }
  }
  // A rewritten command line may lack its final NUL.
  if (argument.started()) take(index, argument.dashed(), argument.name());
  return true;
}

bool IsScriptInterpreter(std::string_view file_name) {
  // A version may follow the name: python3.11, perl5.36.0, lua5.4, tclsh8.6.
  std::size_t end = file_name.find_last_not_of("0123456789.");
  if (end == std::string_view::npos) return false;
  std::string_view name = file_name.substr(0, end + 1);
  static constexpr std::string_view kInterpreters[] = {
      "ash", "bash",   "csh",  "dash", "fish",   "ksh",  "mksh", "sh",     "tcsh", "zsh",   "java",
      "lua", "luajit", "mono", "node", "nodejs", "perl", "pypy", "python", "ruby", "tclsh", "wish"};
  for (std::string_view interpreter : kInterpreters)
    if (name == interpreter) return true;
  return false;
}

bool ReadCommandNames(int root, const char* path, std::string_view exe, CommandNames& names) {
  names = {};
  bool interpreter = false;
  bool reaper = false;
  return ReadArguments(root, path, [&](std::size_t index, bool dashed, std::string_view name) {
    if (index == 0) {
      names.argv0.assign(name);
      // The exe link's name decides when it was read; otherwise argv[0] does.
      const std::string_view program = exe.empty() ? std::string_view(names.argv0) : exe;
      interpreter = IsScriptInterpreter(program);
      reaper = program == "reaper";
      // For other programs the read stops after argv[0].
      return interpreter || reaper;
    }
    if (reaper) {
      // Its own options end at "--"; what follows is the game's command line.
      if (name == "--" || index > kReaperOptions) return false;
      constexpr std::string_view kAppId = "AppId=";
      if (!name.starts_with(kAppId)) return true;
      const std::string_view id = name.substr(kAppId.size());
      // An AppId that is empty, longer than 10 bytes or not all digits leaves steam_app empty, and
      // the search still stops.
      if (!id.empty() && id.size() <= 10 && id.find_first_not_of("0123456789") == id.npos)
        names.steam_app.assign(id);
      return false;
    }
    // Options are passed over, so "python3 -u game.py" gives the script "game.py".
    if (dashed) return true;
    names.script.assign(name);
    return false;
  });
}

std::string ReadArgv0Name(int root, const char* path) {
  std::string argv0;
  ReadArguments(root, path, [&](std::size_t, bool, std::string_view name) {
    argv0.assign(name);
    // Stops after argv[0], the only argument wanted.
    return false;
  });
  return argv0;
}

}  // namespace kestrello
