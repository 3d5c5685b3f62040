#include "convert/EntryCommitter.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <exception>
#include <optional>

#include "convert/OutputPath.h"
#include "convert/PictureTarget.h"
#include "platform/AtomicFile.h"
#include "platform/FileError.h"

namespace kestrello {
namespace {

// Leftovers of a writer killed mid-file older than this are removed from the folders a
// pass writes to; younger ones may belong to a save in progress.
constexpr std::chrono::hours kStaleTemporaryAge{1};
// Screenshots whose pictures are done are deleted together after about this long, so that
// the look at every process's open files before a delete costs little.
constexpr std::chrono::milliseconds kDeleteBatchTime{1000};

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

std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// The deepest folder that holds both folders, by whole names: "/p/Doom" and "/p/Doom 3"
// share "/p".
std::string SharedFolder(const std::string& a, const std::string& b) {
  std::size_t n = 0;
  while (n < a.size() && n < b.size() && a[n] == b[n]) ++n;
  auto ends_name = [](const std::string& s, std::size_t i) { return i == s.size() || s[i] == '/'; };
  while (n > 0 && !(ends_name(a, n) && ends_name(b, n))) --n;
  if (n == 0) return !a.empty() && a[0] == '/' && !b.empty() && b[0] == '/' ? "/" : "";
  return a.substr(0, n);
}

}  // namespace

std::string InputFolderPath(const GameProfile& profile) {
  std::string folder = ToNativePath(profile.InputFolder);
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder;
}

std::string WantedPicturePath(const Converter& converter, const GameProfile& profile,
                              const RegionalSettings& regional, const std::string& name,
                              const timespec& modified, std::string_view game) {
  return ToNativePath(ComposeOutputDir(profile, ScreenshotStamp(modified.tv_sec), regional, game)) +
         OutputFileName("", BaseName(name), converter.output_extension);
}

EntryCommitter::EntryCommitter(const Converter& converter, const GameProfile& profile,
                               ConversionHost& host, const RegionalSettings& regional,
                               const PassEnvironment& environment, ConversionLedger* ledger,
                               EntryGames* games)
    : converter_(converter),
      profile_(profile),
      host_(host),
      regional_(regional),
      game_("Game " + profile.GameName + ": "),
      input_folder_(InputFolderPath(profile)),
      ledger_(ledger),
      games_(games),
      settings_(PictureSettingsOf(profile)),
      environment_(environment) {}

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
  if (!pending_.empty() && std::chrono::steady_clock::now() - pending_since_ >= kDeleteBatchTime) {
    FinishDeletes();
  }
}

void EntryCommitter::Skip(const std::string& name, const std::string& reason) {
  host_.Log(game_ + name + " skipped: " + reason);
  result_.skipped.push_back({SourcePath(profile_, name), reason});
}

std::string EntryCommitter::SourcePath(const GameProfile& profile, const std::string& name) {
  return InputFolderPath(profile) + "/" + name;
}

void EntryCommitter::CommitOrThrow(const std::string& name, const std::string& source,
                                   PreparedEntry& entry, std::string& current_file) {
  switch (entry.state) {
    case PreparedEntry::State::kVanished: return;
    case PreparedEntry::State::kSkipped: Skip(name, entry.reason); return;
    case PreparedEntry::State::kFailed: std::rethrow_exception(entry.failure);
    case PreparedEntry::State::kReady: break;
  }
  const std::string folder =
      ComposeOutputDir(profile_, ScreenshotStamp(entry.identity.modified.tv_sec), regional_,
                       games_ != nullptr ? games_->FolderOf(name) : std::string());
  const std::string native_folder = ToNativePath(folder);
  current_file = native_folder;
  int error = 0;
  if (!ForceOutputDir(folder, host_, error)) {
    // A full disk stops every later entry alike; a folder a mask cannot make (a file in
    // its way) costs only the screenshots that go there.
    if (error == ENOSPC || error == EDQUOT) throw FileError(kDiskFull);
    Skip(name,
         "the output folder " + native_folder + " cannot be created: " + FileErrorText(-error));
    return;
  }
  // The folder the picture goes to: the mask's text after its last separator starts the
  // file name.
  const std::size_t slash = native_folder.rfind('/');
  const std::string picture_folder =
      slash == std::string::npos ? "." : native_folder.substr(0, slash + 1);
  if (cleaned_folders_.insert(picture_folder).second) {
    // Only leftovers of pictures: whatever else looks like one is the user's.
    RemoveStaleTemporaries(picture_folder, IsWrittenPictureName, kStaleTemporaryAge,
                           std::chrono::system_clock::to_time_t(environment_.wall()));
  }
  Place(name, source, native_folder, entry, current_file);
}

// Writes the picture under a name that replaces no other picture, and queues the
// screenshot's delete.
void EntryCommitter::Place(const std::string& name, const std::string& source,
                           const std::string& folder, PreparedEntry& entry,
                           std::string& current_file) {
  const std::string wanted =
      folder + OutputFileName("", BaseName(name), converter_.output_extension);
  current_file = wanted;
  std::optional<EarlierPicture> earlier;
  if (ledger_ != nullptr) {
    const std::optional<LedgerRow> row = ledger_->Find(input_folder_, name, wanted);
    if (row && SameIdentity(row->screenshot, entry.identity)) {
      earlier = EarlierPicture{row->picture, row->picture_file};
    }
  }
  const PictureTarget target = ChoosePictureTarget(wanted, source, entry.picture.bytes, written_,
                                                   earlier ? &*earlier : nullptr);
  current_file = target.path;
  const bool deletes_source = converter_.delete_step && !profile_.KeepOriginal;
  try {
    AtomicFile out(target.path);
    if (!out.ReplacesRegularFile()) throw FileError(kFileAccessDenied);  // took its name
    out.Write(entry.picture.bytes.data(), entry.picture.bytes.size());
    // The picture carries its screenshot's time from the moment it has its name.
    out.SetModificationTime(entry.identity.modified);
    // The flush to disk guards what a crash would otherwise lose: the screenshot about
    // to be deleted, or the file being replaced. A new picture beside a kept one needs none.
    out.Commit(deletes_source || target.Replaces());
  } catch (const FileError& e) {
    // A name this file system refuses (too long, a character it cannot hold) fails only
    // this picture.
    if (!IsRefusedNameCode(e.Code())) throw;
    Skip(name, BaseName(target.path) + ": " + e.what());
    return;
  }
  written_.insert(target.path);
  entry.picture.bytes.clear();
  if (target.kind == PictureTarget::Kind::kSameBytes) {
    ++result_.up_to_date;  // the very picture was there already: nothing new was made
  } else {
    ++result_.converted;
    result_.picture_folder = result_.converted == 1
                                 ? FolderOf(target.path)
                                 : SharedFolder(result_.picture_folder, FolderOf(target.path));
  }
  if (target.kind == PictureTarget::Kind::kNew && target.path != wanted) {
    host_.Log(game_ + name + " saved as " + BaseName(target.path));
  }
  if (ledger_ != nullptr && !deletes_source) Record(name, source, wanted, entry, target);

  if (!deletes_source) return;
  if (pending_.empty()) pending_since_ = std::chrono::steady_clock::now();
  pending_.push_back({name, source, target.path, entry.identity});
}

// What the screenshot became, for the next pass to find it up to date.
void EntryCommitter::Record(const std::string& name, const std::string& source,
                            const std::string& wanted, const PreparedEntry& entry,
                            const PictureTarget& target) {
  LedgerRow row{input_folder_, name, wanted, entry.identity, settings_, target.path, {}};
  if (!CurrentIdentity(target.path, row.picture_file)) return;
  // Converted in place, the screenshot is now the picture's file.
  if (target.kind == PictureTarget::Kind::kSelf && !CurrentIdentity(source, row.screenshot)) {
    return;
  }
  ledger_->Record(row);
}

void EntryCommitter::FinishDeletes() {
  if (pending_.empty()) return;
  std::vector<FileKey> keys;
  keys.reserve(pending_.size());
  for (const PendingDelete& p : pending_) keys.push_back({p.read.device, p.read.inode});
  const std::vector<FileKey> written = FilesOpenForWriting(environment_.proc_root, keys);
  for (const PendingDelete& p : pending_) DeleteIfUnchanged(p, written);
  pending_.clear();
}

// Deletes the screenshot only while its path names the very file that was read, and no
// process is writing it: one moved over it meanwhile has never been converted, and one
// still being written would be lost with what its writer adds.
void EntryCommitter::DeleteIfUnchanged(const PendingDelete& pending,
                                       const std::vector<FileKey>& written) {
  FileIdentity now;
  if (!CurrentIdentity(pending.source, now)) return;  // already gone
  FileIdentity picture;
  if (CurrentIdentity(pending.picture, picture) && picture.device == now.device &&
      picture.inode == now.inode) {
    return;  // the picture itself
  }
  if (!SameIdentity(now, pending.read)) {
    host_.Log(game_ + pending.name + " kept: it changed after it was read");
    return;
  }
  if (std::find(written.begin(), written.end(), FileKey{now.device, now.inode}) != written.end()) {
    host_.Log(game_ + pending.name + " kept: a program still has it open for writing");
    return;
  }
  ::unlink(pending.source.c_str());  // a screenshot that cannot be deleted simply stays
}

}  // namespace kestrello
