#include "convert/ConvertPass.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <exception>
#include <memory>
#include <set>
#include <vector>

#include "convert/ConverterTable.h"
#include "convert/OutputPath.h"
#include "convert/PassPipeline.h"
#include "convert/PictureTarget.h"
#include "convert/PreparedEntry.h"
#include "platform/AtomicFile.h"
#include "platform/FileError.h"

namespace kestrello {
namespace {

// Leftovers of a writer killed mid-file older than this are removed from the folders a
// pass writes to; younger ones may belong to a save in progress.
constexpr std::chrono::hours kStaleTemporaryAge{1};

bool EndsWithNoCase(std::string_view name, std::string_view extension) {
  if (name.size() < extension.size()) return false;
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
  std::string_view tail = name.substr(name.size() - extension.size());
  for (std::size_t i = 0; i < tail.size(); ++i) {
    if (lower(tail[i]) != lower(extension[i])) return false;
  }
  return true;
}

// Every entry of the folder whose name matches "*<extension>" without regard to case,
// hidden files and sub-folders included, in byte order. Fixed before the first picture is
// written, so a picture written into this folder is never met again. A folder that cannot
// be read gives no entries, like a search that finds nothing.
std::vector<std::string> ListEntries(const std::string& folder, std::string_view extension) {
  std::vector<std::string> entries;
  std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), ::closedir);
  if (!dir) return entries;
  while (const dirent* e = ::readdir(dir.get())) {
    std::string_view name = e->d_name;
    if (name == "." || name == ".." || !EndsWithNoCase(name, extension)) continue;
    entries.emplace_back(name);
  }
  std::sort(entries.begin(), entries.end());
  return entries;
}

std::string BaseName(const std::string& path) { return path.substr(path.rfind('/') + 1); }

// The error's text without a leading "<file name>: " that would repeat the file.
std::string ReasonWithoutName(const std::string& what, const std::string& path) {
  std::string base = BaseName(path);
  std::string prefix = base + ": ";
  if (!base.empty() && what.compare(0, prefix.size(), prefix) == 0) return what.substr(prefix.size());
  return what;
}

// The output half of each entry, in entry order on the pass's own thread: folders,
// names, the write, the time stamp, the delete, and every line of the log.
class EntryCommitter {
 public:
  EntryCommitter(const Converter& converter, const TGameProfile& profile, ConversionHost& host,
                 const RegionalSettings& regional)
      : converter_(converter), profile_(profile), host_(host), regional_(regional),
        game_("Game " + profile.GameName.str() + ": ") {}

  // Throws ConversionError naming the file when the output side fails.
  void Commit(const std::string& name, PreparedEntry& entry) {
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

  ConversionResult& Result() { return result_; }

  static std::string SourcePath(const TGameProfile& profile, const std::string& name) {
    return ToNativePath(profile.InputFolder.str()) + "/" + name;
  }

 private:
  void CommitOrThrow(const std::string& name, const std::string& source, PreparedEntry& entry,
                     std::string& current_file) {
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
    const std::string wanted =
        native_folder + OutputFileName("", name, converter_.output_extension);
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
  void DeleteIfUnchanged(const std::string& name, const std::string& source,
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

  const Converter& converter_;
  const TGameProfile& profile_;
  ConversionHost& host_;
  const RegionalSettings& regional_;
  const std::string game_;
  std::set<std::string> written_;
  std::set<std::string> cleaned_folders_;
  ConversionResult result_;
};

ConversionResult RunPass(const TGameProfile& profile, ConversionHost& host,
                         const RegionalSettings& regional, int workers) {
  const Converter* converter = FindConverter(profile.InputFormat, profile.OutputFormat);
  if (converter == nullptr) return {};
  const std::vector<std::string> entries =
      ListEntries(ToNativePath(profile.InputFolder.str()), converter->input_extension);
  if (entries.empty()) return {};

  EntryCommitter committer(*converter, profile, host, regional);
  const int total = static_cast<int>(entries.size());
  PipelineSteps steps;
  steps.make_workspace = [&](EntryWorkspace& work) { PreparePassObjects(*converter, work.objects); };
  steps.prepare = [&](std::size_t i, EntryWorkspace& work, PreparedEntry& entry) {
    PrepareEntry(*converter, profile, EntryCommitter::SourcePath(profile, entries[i]), work, entry);
  };
  // Closing is read between entries, never before the first one.
  steps.before_commit = [&](std::size_t i) {
    if (i > 0 && host.Closing()) return false;
    host.Progress(entries[i], static_cast<int>(i), total);
    return true;
  };
  steps.commit = [&](std::size_t i, PreparedEntry& entry) { committer.Commit(entries[i], entry); };
  try {
    RunPipeline(entries.size(), PipelineWorkers(workers, entries.size()), steps);
  } catch (ConversionError& e) {
    e.SetResult(std::move(committer.Result()));
    throw;
  } catch (const std::exception& e) {  // a worker without memory for its codecs
    ConversionError error(ToNativePath(profile.InputFolder.str()), e.what());
    error.SetResult(std::move(committer.Result()));
    throw error;
  }
  return std::move(committer.Result());
}

}  // namespace

ConversionError::ConversionError(const std::string& file, const std::string& reason)
    : std::runtime_error(file + ": " + reason), file_(file), reason_(reason) {}

ConversionResult ConvertProfile(TGamesList& games, int index, ConversionHost& host,
                                const RegionalSettings& regional, int workers) {
  const TGameProfile profile = games.GetProfile(index);
  std::exception_ptr failure;
  ConversionResult result;
  try {
    result = RunPass(profile, host, regional, workers);
  } catch (...) {
    failure = std::current_exception();
  }
  // The closing steps run after an error too, so the starter's state is always restored.
  games.SetConverting(index, false);
  host.Log("Game " + profile.GameName.str() + ": converting ended.");
  host.EnableButtons();
  if (failure) std::rethrow_exception(failure);
  return result;
}

std::string ManualStartLine(std::string_view game_name) {
  return "Game " + std::string(game_name) + ": manual converting starts.";
}

}  // namespace kestrello
