#include "convert/EntryCommitter.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <exception>

#include "convert/OutputPath.h"
#include "convert/PictureTarget.h"
#include "platform/AtomicFile.h"
#include "platform/FileError.h"

namespace kestrello {
namespace {

// Leftovers of a writer killed mid-file older than this are removed from the folders a
// pass writes to; younger ones may belong to a save in progress.
constexpr std::chrono::hours kStaleTemporaryAge{1};

std::string BaseName(const std::string& path) { return path.substr(path.rfind('/') + 1); }

// The error's text without a leading "<file name>: " that would repeat the file.
std::string ReasonWithoutName(const std::string& what, const std::string& path) {
  std::string base = BaseName(path);
  std::string prefix = base + ": ";
  if (!base.empty() && what.compare(0, prefix.size(), prefix) == 0) {
    return what.substr(prefix.size());
  }
  return what;
}

}  // namespace

EntryCommitter::EntryCommitter(const Converter& converter, const TGameProfile& profile,
                               ConversionHost& host, const RegionalSettings& regional)
    : converter_(converter),
      profile_(profile),
      host_(host),
      regional_(regional),
      game_("Game " + profile.GameName.str() + ": ") {}

void EntryCommitter::Commit(const std::string& name, PreparedEntry& entry) {
  const std::string source = SourcePath(profile_, name);
  std::string current_file = source;
  try {
    CommitOrThrow(name, source, entry, current_file);
  } catch (const ConversionError&) {
    throw;
  } catch (const std::exception& e) {
    throw ConversionError(current_file, ReasonWithoutName(e.what(), current_file));
  }
}

std::string EntryCommitter::SourcePath(const TGameProfile& profile, const std::string& name) {
  return ToNativePath(profile.InputFolder.str()) + "/" + name;
}

void EntryCommitter::CommitOrThrow(const std::string& name, const std::string& source,
                                   PreparedEntry& entry, std::string& current_file) {
  switch (entry.state) {
    case PreparedEntry::State::kVanished:
      return;
    case PreparedEntry::State::kSkipped:
      host_.Log(game_ + name + " skipped: " + entry.reason);
      result_.skipped.push_back({source, entry.reason});
      return;
    case PreparedEntry::State::kFailed:
      std::rethrow_exception(entry.failure);
    case PreparedEntry::State::kReady:
      break;
  }
  const std::string folder =
      ComposeOutputDir(profile_, ScreenshotStamp(entry.identity.modified.tv_sec), regional_);
  const std::string native_folder = ToNativePath(folder);
  current_file = native_folder;
  if (!ForceOutputDir(folder, host_)) {
    throw ConversionError(native_folder, "the output folder cannot be created");
  }
  if (cleaned_folders_.insert(native_folder).second) {
    RemoveStaleTemporaries(native_folder.empty() ? "." : native_folder, kStaleTemporaryAge);
  }
  const std::string wanted = native_folder + OutputFileName("", name, converter_.output_extension);
  current_file = wanted;
  const PictureTarget target = ChoosePictureTarget(wanted, source, entry.identity, written_);
  current_file = target.path;
  const bool deletes_source = converter_.delete_step && !profile_.KeepOriginal;
  {
    AtomicFile out(target.path);
    if (!out.ReplacesRegularFile()) throw FileError(kFileAccessDenied);  // took its name
    out.Write(entry.picture.bytes.data(), entry.picture.bytes.size());
    // The picture's time is what tells a later pass that it belongs to this screenshot,
    // so it carries that time from the moment it has its name.
    out.SetModificationTime(entry.identity.modified);
    // The flush to disk guards what a crash would otherwise lose: the screenshot about
    // to be deleted, or the file being replaced. A new picture beside a kept one needs none.
    out.Commit(deletes_source || target.replaces);
  }
  written_.insert(target.path);
  entry.picture.bytes.clear();
  ++result_.converted;
  if (target.path != wanted) host_.Log(game_ + name + " saved as " + BaseName(target.path));

  if (deletes_source) DeleteIfUnchanged(name, source, target.path, entry.identity);
}

// Deletes the screenshot only while its path names the very file that was read: one
// moved over it meanwhile has never been converted.
void EntryCommitter::DeleteIfUnchanged(const std::string& name, const std::string& source,
                                       const std::string& picture, const FileIdentity& read) {
  FileIdentity now;
  if (!CurrentIdentity(source, now)) return;  // already gone
  FileIdentity written;
  if (CurrentIdentity(picture, written) && written.device == now.device &&
      written.inode == now.inode) {
    return;  // the picture itself
  }
  if (!SameIdentity(now, read)) {
    host_.Log(game_ + name + " kept: it changed after it was read");
    return;
  }
  ::unlink(source.c_str());  // a screenshot that cannot be deleted simply stays
}

}  // namespace kestrello
