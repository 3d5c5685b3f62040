#include "convert/ConvertPass.h"

#include <dirent.h>
#include <stdlib.h>

#include <algorithm>
#include <exception>
#include <memory>
#include <new>
#include <optional>
#include <vector>

#include "convert/ConversionLedger.h"
#include "convert/ConverterTable.h"
#include "convert/EntryGames.h"
#include "convert/EntryCommitter.h"
#include "convert/OutputPath.h"
#include "convert/PassPipeline.h"
#include "convert/PreparedEntry.h"
#include "games/SteamGames.h"
#include "platform/AsciiCase.h"
#include "platform/LargeBlocks.h"

namespace kestrello {
namespace {

bool EndsWithNoCase(std::string_view name, std::string_view extension) {
  return name.size() >= extension.size() &&
         EqualsFoldingAsciiCase(name.substr(name.size() - extension.size()), extension);
}

// Every entry of the folder whose name matches "*<extension>" without regard to case,
// hidden files and sub-folders included, in byte order, each named as `prefix` + its name.
// Fixed before the first picture is written, so a picture written into this folder is
// never met again. A folder that cannot be read gives no entries, like a search that finds
// nothing.
void ListEntries(const std::string& folder, std::string_view extension, const std::string& prefix,
                 std::vector<std::string>& entries) {
  std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), ::closedir);
  if (!dir) return;
  while (const dirent* e = ::readdir(dir.get())) {
    std::string_view name = e->d_name;
    if (name == "." || name == ".." || !EndsWithNoCase(name, extension)) continue;
    entries.push_back(prefix + std::string(name));
  }
}

// The entries of the folder (see above); in a Steam user's folder of every game's
// screenshots, those of each <appid>/screenshots below it ("<appid>/screenshots/<name>"),
// or of `steam_app`'s alone, never its thumbnails.
std::vector<std::string> ListEntries(const std::string& folder, std::string_view extension,
                                     bool steam_remote, const std::string& steam_app) {
  std::vector<std::string> entries;
  if (!steam_remote) {
    ListEntries(folder, extension, "", entries);
  } else if (!steam_app.empty()) {
    ListEntries(folder + "/" + steam_app + "/screenshots", extension, steam_app + "/screenshots/",
                entries);
  } else if (std::unique_ptr<DIR, int (*)(DIR*)> apps(::opendir(folder.c_str()), ::closedir);
             apps) {
    while (const dirent* e = ::readdir(apps.get())) {
      const std::string app = e->d_name;
      if (app.empty() || app.find_first_not_of("0123456789") != std::string::npos) continue;
      ListEntries(folder + "/" + app + "/screenshots", extension, app + "/screenshots/", entries);
    }
  }
  std::sort(entries.begin(), entries.end());
  return entries;
}

// The pass over one profile's entries: the quiet ones in entry order, then those that
// were still being written as each settles, for at most kLongestWait in all.
class Pass {
 public:
  Pass(const Converter& converter, const GameProfile& profile, ConversionHost& host,
       const RegionalSettings& regional, int workers, const PassEnvironment& environment,
       ConversionLedger* ledger, EntryGames& games, std::vector<std::string> entries)
      : converter_(converter),
        profile_(profile),
        host_(host),
        workers_(workers),
        environment_(environment),
        entries_(std::move(entries)),
        committer_(converter, profile, host, regional, environment, ledger, &games),
        watch_(environment, SourcePaths()) {}

  ConversionResult Run() {
    try {
      stopped_ = !RunEntries();
      committer_.FinishDeletes();
    } catch (ConversionError& e) {
      FinishDeletesAfterError();
      e.SetResult(std::move(committer_.Result()));
      throw;
    } catch (const std::exception& e) {  // a worker without memory for its codecs
      FinishDeletesAfterError();
      ConversionError error(ToNativePath(profile_.InputFolder), e.what());
      error.SetResult(std::move(committer_.Result()));
      throw error;
    }
    ConversionResult result = std::move(committer_.Result());
    result.stopped = stopped_;
    result.taken = done_;
    result.found = static_cast<int>(entries_.size());
    return result;
  }

 private:
  std::vector<std::string> SourcePaths() const {
    std::vector<std::string> paths;
    paths.reserve(entries_.size());
    for (const std::string& name : entries_) {
      paths.push_back(EntryCommitter::SourcePath(profile_, name));
    }
    return paths;
  }

  // False when the closing flag stopped the pass with screenshots left.
  bool RunEntries() {
    if (!RunRound(watch_.Quiet())) return false;
    committer_.FinishDeletes();
    if (!watch_.AnyWaiting()) return true;
    const auto give_up = environment_.now() + kLongestWait;
    while (watch_.AnyWaiting()) {
      const std::vector<std::size_t> settled = watch_.Settled();
      if (!settled.empty()) {
        if (!RunRound(settled)) return false;
        committer_.FinishDeletes();
        continue;
      }
      if (host_.Closing()) return false;
      if (environment_.now() >= give_up) break;
      environment_.sleep(kWaitStep);
    }
    for (const auto& [index, reason] : watch_.GiveUp()) committer_.Skip(entries_[index], reason);
    return true;
  }

  // Converts the entries `round` (indexes into entries_) in their order; false when the
  // pass is closing.
  bool RunRound(const std::vector<std::size_t>& round) {
    if (round.empty()) return true;
    bool closing = false;
    PipelineSteps steps;
    steps.make_workspace = [&](EntryWorkspace& work) {
      PreparePassObjects(converter_, work.objects);
    };
    steps.prepare = [&](std::size_t k, EntryWorkspace& work, PreparedEntry& entry) {
      PrepareEntry(converter_, profile_, EntryCommitter::SourcePath(profile_, entries_[round[k]]),
                   work, entry);
    };
    // Closing is read between entries, never before the first one.
    steps.before_commit = [&](std::size_t k) {
      if (started_ > 0 && host_.Closing()) {
        closing = true;
        return false;
      }
      ++started_;
      host_.Progress(entries_[round[k]], done_, static_cast<int>(entries_.size()));
      return true;
    };
    steps.commit = [&](std::size_t k, PreparedEntry& entry) {
      // Written to since it was found quiet: what was read may be half of it.
      if (entry.state != PreparedEntry::State::kVanished && watch_.ChangedSinceQuiet(round[k])) {
        return;
      }
      committer_.Commit(entries_[round[k]], entry);
      ++done_;
    };
    RunPipeline(round.size(), PipelineWorkers(workers_, round.size()), steps);
    return !closing;
  }

  // The pictures written before the error stay; their screenshots go as usual.
  void FinishDeletesAfterError() {
    try {
      committer_.FinishDeletes();
    } catch (const std::bad_alloc&) {
      // The screenshots stay; the next pass finds their pictures and deletes them.
    }
  }

  const Converter& converter_;
  const GameProfile& profile_;
  ConversionHost& host_;
  const int workers_;
  const PassEnvironment& environment_;
  const std::vector<std::string> entries_;
  EntryCommitter committer_;
  WriteWatch watch_;
  int started_ = 0;  // entries taken, counting one met again
  int done_ = 0;     // entries committed
  bool stopped_ = false;
};

// Whether the screenshot `name` is the very file the ledger recorded, converted with
// these settings, and its picture still there as recorded.
bool UpToDate(ConversionLedger& ledger, const Converter& converter, const GameProfile& profile,
              const RegionalSettings& regional, const PictureSettings& settings,
              const std::string& folder, const std::string& name, EntryGames& games) {
  FileIdentity now;
  if (!CurrentIdentity(folder + "/" + name, now)) return false;
  const std::optional<LedgerRow> row = ledger.Find(
      folder, name,
      WantedPicturePath(converter, profile, regional, name, now.modified, games.FolderOf(name)));
  return row && row->settings == settings && SameIdentity(row->screenshot, now) &&
         PictureAsRecorded(row->picture, row->picture_file);
}

// What Steam makes of an input folder, by the path given or else its real path: its own
// screenshot folder of one game, or a user's folder of every game's screenshots.
struct SteamFolder {
  bool steams = false;
  std::string every_game;  // the user's folder of every game's, as it was recognised
};

SteamFolder SteamFolderOf(const std::string& folder) {
  std::unique_ptr<char, void (*)(void*)> real(::realpath(folder.c_str(), nullptr), std::free);
  for (const std::string& path : {folder, real ? std::string(real.get()) : std::string()}) {
    if (IsSteamRemoteFolder(path)) return {true, path};
    if (IsSteamScreenshotFolder(path)) return {true, {}};
  }
  return {};
}

ConversionResult RunPass(const GameProfile& asked, ConversionHost& host,
                         const RegionalSettings& regional, int workers,
                         const PassEnvironment& environment, const std::string& asked_app) {
  const Converter* converter = FindConverter(asked.InputFormat, asked.OutputFormat);
  if (converter == nullptr) return {};
  const std::string game = "Game " + asked.GameName + ": ";
  const std::string folder = InputFolderPath(asked);
  GameProfile profile = asked;
  // Steam indexes the screenshots of its own folders: deleting them breaks its screenshot
  // manager, whatever path or link led the pass there.
  const SteamFolder steam = SteamFolderOf(folder);
  if (converter->delete_step && !profile.KeepOriginal && steam.steams) {
    profile.KeepOriginal = true;
    host.Log(game + "the screenshots in " + folder +
             " are kept: it is Steam's screenshot folder, and Steam needs them.");
  }
  const bool every_game = !steam.every_game.empty();
  // Only a plain app id names one of its folders.
  const std::string steam_app =
      every_game && !asked_app.empty() &&
              asked_app.find_first_not_of("0123456789") == std::string::npos
          ? asked_app
          : std::string();
  std::vector<std::string> entries =
      ListEntries(folder, converter->input_extension, every_game, steam_app);

  std::optional<ConversionLedger> ledger;
  const bool keeps = !converter->delete_step || profile.KeepOriginal;
  if (keeps && !environment.ledger_path.empty()) {
    ledger.emplace(environment.ledger_path, host, game);
  }
  const std::vector<std::string> present = ledger ? entries : std::vector<std::string>();
  EntryGames games(steam.every_game, host, game, ledger ? &*ledger : nullptr);
  if (!steam_app.empty()) {
    host.Log(game + "the screenshots of " + games.FolderOf(steam_app + "/") + " only.");
  }
  int up_to_date = 0;
  if (ledger && ledger->Usable()) {
    const PictureSettings settings = PictureSettingsOf(profile);
    std::erase_if(entries, [&](const std::string& name) {
      const bool done =
          UpToDate(*ledger, *converter, profile, regional, settings, folder, name, games);
      up_to_date += done;
      return done;
    });
    if (up_to_date > 0) {
      host.Log(game + std::to_string(up_to_date) +
               (up_to_date == 1 ? " screenshot" : " screenshots") + " up to date.");
    }
  }

  ConversionResult result;
  if (!entries.empty()) {
    Pass pass(*converter, profile, host, regional, workers, environment,
              ledger ? &*ledger : nullptr, games, std::move(entries));
    result = pass.Run();
  }
  result.up_to_date += up_to_date;
  // A pass over one game's folder leaves the others' rows to the next whole pass.
  if (ledger && !result.stopped && steam_app.empty()) ledger->DropVanished(folder, present);
  return result;
}

}  // namespace

ConversionError::ConversionError(const std::string& file, const std::string& reason)
    : std::runtime_error(file + ": " + reason), file_(file), reason_(reason) {}

ConversionResult ConvertProfile(const GameProfile& profile, ConversionHost& host,
                                const RegionalSettings& regional, int workers,
                                const PassEnvironment& environment, const std::string& steam_app) {
  std::exception_ptr failure;
  ConversionResult result;
  try {
    const FreedBlocksKeptForThePass kept;
    result = RunPass(profile, host, regional, workers, environment, steam_app);
  } catch (...) {
    failure = std::current_exception();
  }
  // The closing steps run after an error too, so the starter's state is always restored.
  if (result.stopped) {
    host.Log("Game " + profile.GameName + ": converting stopped after " +
             std::to_string(result.taken) + " of " + std::to_string(result.found) +
             " screenshots.");
  }
  host.Log("Game " + profile.GameName + ": converting ended.");
  host.PassFinished();
  if (failure) std::rethrow_exception(failure);
  return result;
}

std::string ManualStartLine(std::string_view game_name) {
  return "Game " + std::string(game_name) + ": manual converting starts.";
}

}  // namespace kestrello
