/*
 * Builds the desktop entry that starts the program with the session, and writes or removes that
 * file. The program path is escaped twice: first quoted for Exec by QuoteExecArgument, then
 * escaped as a string value by EscapeString. SetEnabled writes the finished text through
 * AtomicFile, and rethrows any FileError with the entry's path in front.
 */
#include "platform/AutostartEntry.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <utility>

#include "platform/AtomicFile.h"
#include "platform/DataFolder.h"
#include "platform/FileError.h"

namespace kestrello {
namespace {

// Escapes of a desktop entry string value, which holds one line.
std::string EscapeString(const std::string& value) {
  // Each input character is looked at once, so the backslash that an escape adds is never escaped
  // again: a tab becomes the two characters "\t".
  std::string out;
  for (char c : value) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      default: out += c;
    }
  }
  return out;
}

}  // namespace

std::string DefaultAutostartPath() {
  std::string config = ConfigDataFolder();  // ".../kestrello/"
  // Drops the trailing '/' so that FolderPart yields the parent: "/home/u/.config/kestrello/"
  // gives "/home/u/.config/", then "/home/u/.config/autostart/kestrello.desktop".
  config.pop_back();
  return FolderPart(config) + "autostart/kestrello.desktop";
}

std::string QuoteExecArgument(const std::string& argument) {
  static const std::string kReserved = " \t\n\"'\\><~|&;$*?#()`";
  std::string quoted;
  // An empty argument is quoted so it stays one empty argument instead of vanishing from the
  // command line.
  bool needs_quotes = argument.empty();
  for (char c : argument) {
    if (kReserved.find(c) != std::string::npos) needs_quotes = true;
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    // A lone '%' would be read as a field code.
    if (c == '%') quoted += '%';
    quoted += c;
  }
  if (needs_quotes) quoted = '"' + quoted + '"';
  // The quoted argument is then escaped as a string value, which doubles the backslashes added
  // above: a$b becomes "a\$b" and then "a\\$b" in the file.
  return EscapeString(quoted);
}

std::string AutostartEntryText(const std::string& program) {
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Name=Kestrello\n"
         "Comment=Converts your games' screenshots when a game ends\n"
         "Exec=" +
         QuoteExecArgument(program) + " " + kStartMinimizedOption +
         "\n"
         // A program removed since: the session skips the entry instead of failing.
         "TryExec=" +
         EscapeString(program) +
         "\n"
         "Icon=kestrello\n"
         "Terminal=false\n";
}

AutostartEntry::AutostartEntry(std::string entry_path, std::string program)
    : path_(std::move(entry_path)), program_(std::move(program)) {}

bool AutostartEntry::Enabled() const {
  struct stat st {};
  // lstat looks at the entry itself, so a symbolic link whose target is gone still counts as
  // enabled.
  return ::lstat(path_.c_str(), &st) == 0;
}

void AutostartEntry::SetEnabled(bool enabled) {
  const std::string failure = (enabled ? "Unable to write to " : "Unable to remove ") + path_;
  try {
    if (enabled) {
      // The folder must exist before AtomicFile is made, because its temporary file is created
      // beside the entry.
      CreateFolders(FolderPart(path_));
      const std::string text = AutostartEntryText(program_);
      AtomicFile file(path_);
      file.Write(text.data(), text.size());
      file.Commit();
    } else if (::unlink(path_.c_str()) != 0 && errno != ENOENT) {
      ThrowLastFileError();
    }
  } catch (const FileError& e) {
    throw FileError(e.Code(), failure + ": " + e.what());
  }
}

}  // namespace kestrello
