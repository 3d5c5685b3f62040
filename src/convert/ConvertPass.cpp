#include "convert/ConvertPass.h"

#include <dirent.h>

#include <algorithm>
#include <exception>
#include <memory>
#include <vector>

#include "convert/ConverterTable.h"
#include "convert/EntryCommitter.h"
#include "convert/OutputPath.h"
#include "convert/PassPipeline.h"
#include "convert/PreparedEntry.h"

namespace kestrello {
namespace {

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
  steps.make_workspace = [&](EntryWorkspace& work) {
    PreparePassObjects(*converter, work.objects);
  };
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
