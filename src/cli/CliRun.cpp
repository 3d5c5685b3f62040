#include "cli/CliRun.h"

#include <sys/stat.h>

#include <cerrno>
#include <exception>
#include <string_view>

#include "cli/CliLog.h"
#include "cli/FindGamesCommand.h"
#include "cli/WatchCommand.h"
#include "convert/ConvertPass.h"
#include "profiles/GamesList.h"

namespace kestrello {
namespace {

// The pass's host on a terminal: log lines with their time prefix (also in the history
// file), a progress line that is rewritten in place, and the interrupt flag as the closing
// flag.
class CliHost : public ConversionHost {
 public:
  explicit CliHost(CliContext& context)
      : c_(context), log_(context.out, context.err, context.regional, context.history_path) {
    log_.SetBeforeLine([this] { ClearProgress(); });
  }
  ~CliHost() override { ClearProgress(); }
  CliHost(const CliHost&) = delete;
  CliHost& operator=(const CliHost&) = delete;

  void Log(const std::string& message) override { log_.Log(message); }
  bool Closing() const override { return Interrupted(); }
  void PassFinished() override { ClearProgress(); }
  void Progress(const std::string& file, int done, int total) override {
    if (!c_.show_progress) return;
    constexpr int kBar = 24;
    const int filled = total > 0 ? done * kBar / total : 0;
    c_.err << "\r\033[K[" << std::string(filled, '#') << std::string(kBar - filled, '.') << "] "
           << done + 1 << '/' << total << ' ' << file << std::flush;
    showing_ = true;
  }
  bool Interrupted() const { return c_.interrupted != nullptr && *c_.interrupted != 0; }

 private:
  void ClearProgress() {
    if (!showing_) return;
    c_.err << "\r\033[K" << std::flush;
    showing_ = false;
  }

  CliContext& c_;
  CliLog log_;
  bool showing_ = false;
};

int IndexOfProfile(const GamesList& games, const std::string& name) {
  for (int i = 0; i < games.Count(); ++i) {
    if (games.At(i).GameName == name) return i;
  }
  return -1;
}

// Names each screenshot the pass left in place; true when there was one.
bool ReportSkipped(const ConversionResult& result, CliContext& context) {
  for (const SkippedScreenshot& s : result.skipped) {
    context.err << "kestrello-convert: " << s.file << " skipped: " << s.reason << '\n';
  }
  return !result.skipped.empty();
}

}  // namespace

int RunConvert(const CliOptions& options, CliContext& context) {
  GamesList games;
  if (options.mode == CliOptions::Mode::kFolder) {
    games.Add(FolderProfile(options));
  } else {
    std::string file = options.profiles_file;
    if (file.empty() && context.default_profiles_file) {
      file = context.default_profiles_file();
    } else if (struct stat st{}; ::stat(file.c_str(), &st) != 0 && errno == ENOENT) {
      // Named on the command line: a wrong path is not an empty profile list.
      context.err << "kestrello-convert: the profile file " << file << " does not exist\n";
      return kExitUsage;
    }
    // Only read: the help promises that the file is never written.
    games.LoadFromFile(file, ProfileFileAccess::kReadOnly);
  }

  int first = 0;
  int count = games.Count();
  if (options.mode == CliOptions::Mode::kProfile) {
    first = IndexOfProfile(games, options.profile_name);
    if (first < 0) {
      context.err << "kestrello-convert: no game profile named '" << options.profile_name << "'\n";
      return kExitUsage;
    }
    count = 1;
  } else if (count == 0) {
    context.err << "kestrello-convert: There are no gameprofiles present, please add some game "
                   "profiles first!\n";
    return kExitUsage;
  }

  CliHost host(context);
  PassEnvironment environment;
  environment.ledger_path = context.ledger_path;
  // Like "Convert All Now": a start line, then the pass with its closing line, for each
  // profile in list order; an error stops the profiles after it, a skipped screenshot
  // does not.
  bool skipped = false;
  for (int i = first; i < first + count; ++i) {
    const GameProfile& profile = games.At(i);
    host.Log(ManualStartLine(profile.GameName));
    try {
      const ConversionResult result =
          ConvertProfile(profile, host, context.regional, options.jobs, environment);
      skipped = ReportSkipped(result, context) || skipped;
    } catch (const ConversionError& e) {
      ReportSkipped(e.Result(), context);
      context.err << "kestrello-convert: " << e.what() << '\n';
      return kExitConversionError;
    } catch (const std::exception& e) {
      context.err << "kestrello-convert: " << e.what() << '\n';
      return kExitConversionError;
    }
    if (host.Interrupted()) return kExitInterrupted;
  }
  return skipped ? kExitConversionError : kExitDone;
}

int RunCommandLine(const std::vector<std::string>& args, CliContext& context) {
  CliOptions options;
  try {
    options = ParseCommandLine(args);
  } catch (const CliUsageError& e) {
    context.err << "kestrello-convert: " << e.what() << "\nTry 'kestrello-convert --help'.\n";
    return kExitUsage;
  }
  if (options.mode == CliOptions::Mode::kHelp) {
    context.out << HelpText();
    return kExitDone;
  }
  context.show_progress = context.show_progress && options.progress;
  try {
    if (options.mode == CliOptions::Mode::kWatch) return RunWatch(options, context);
    if (options.mode == CliOptions::Mode::kFindGames) {
      if (!context.game_search_places) throw std::logic_error("no places to look for games");
      return RunFindGames(context.game_search_places(), context.out, context.err);
    }
    return RunConvert(options, context);
  } catch (const std::exception& e) {  // the profile file, the data or the home folder
    context.err << "kestrello-convert: " << e.what() << '\n';
    return kExitConversionError;
  }
}

}  // namespace kestrello
