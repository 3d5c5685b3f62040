/*
 * Turns kestrello-convert's arguments into CliOptions. ParseCommandLine walks the arguments once,
 * filling fields and picking one mode through SetMode, then checks the combination that mode
 * allows. Every problem is thrown as a CliUsageError with a text for the user. The small parsers
 * check format names, numbers, quality and sizes. FolderProfile builds the profile that --input
 * converts with, which the parse checks through CheckProfile, and HelpText holds the usage text.
 */
#include "cli/CliOptions.h"

#include <charconv>
#include <optional>
#include <string_view>

#include "platform/AsciiCase.h"
#include "profiles/GameProfile.h"
#include "profiles/ProfileRules.h"

namespace kestrello {
namespace {

// Format names are matched in any letter case, so "JPEG", "Jpg" and "jpg" all give kJpg. The error
// quotes the text as typed.
PictureFormat ParseFormat(std::string_view text) {
  const std::string f = FoldAsciiCase(text);
  if (f == "jpg" || f == "jpeg") return PictureFormat::kJpg;
  if (f == "bmp") return PictureFormat::kBmp;
  if (f == "tga") return PictureFormat::kTga;
  if (f == "png") return PictureFormat::kPng;
  if (f == "webp") return PictureFormat::kWebp;
  if (f == "avif") return PictureFormat::kAvif;
  throw CliUsageError("unknown picture format '" + std::string(text) +
                      "' (use bmp, jpg, tga, png, webp or avif)");
}

// Only a whole text of digits, with an optional leading minus, counts. "12a", " 12", "+12" and ""
// give nullopt. A value beyond int's range gives nullopt too, since from_chars reports it as out
// of range.
std::optional<int> ParseInt(std::string_view text) {
  int value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

int ParseQuality(std::string_view text) {
  std::optional<int> q = ParseInt(text);
  // Example: "85" passes, "0" and "101" are out of range, and "8.5" fails in ParseInt because
  // parsing stops at the dot.
  if (!q || *q < 1 || *q > 100) {
    throw CliUsageError("the quality must be a number from 1 to 100, not '" + std::string(text) +
                        "'");
  }
  return *q;
}

void ParseSize(std::string_view text, CliOptions& o) {
  // The separator is looked for in the case-folded text, so an upper-case X can serve; the index
  // found then cuts the original text.
  std::size_t x = FoldAsciiCase(text).find('x');
  std::optional<int> w, h;
  // Example: "1280x720" gives x=4, w=1280 from "1280" and h=720 from "720". With "1280x", h stays
  // empty because "" fails, and a text with no x leaves both unset, so all of these reach the
  // error below.
  if (x != std::string_view::npos) {
    w = ParseInt(text.substr(0, x));
    h = ParseInt(text.substr(x + 1));
  }
  if (!w || !h || *w < 1 || *h < 1 || *w > 65535 || *h > 65535) {
    throw CliUsageError("the size must be WIDTHxHEIGHT, e.g. 1280x720, not '" + std::string(text) +
                        "'");
  }
  o.resize = true;
  o.resize_width = *w;
  o.resize_height = *h;
}

void SetMode(CliOptions& o, CliOptions::Mode mode) {
  // A mode still at kHelp means none has been chosen yet. Repeating the same mode is let through,
  // so "--all --all" works and a second --profile only replaces the name.
  if (o.mode != CliOptions::Mode::kHelp && o.mode != mode) {
    throw CliUsageError("choose one of --profile, --all, --input, --find-games and --watch");
  }
  o.mode = mode;
}

}  // namespace

CliOptions ParseCommandLine(const std::vector<std::string>& args) {
  CliOptions o;
  bool help = false;
  bool folder_options = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string arg = args[i];
    std::optional<std::string> inline_value;
    // Only long options may carry "=VALUE". "--quality=90" becomes the option "--quality" with the
    // value "90", while "-q=90" stays one word and ends as an unknown argument.
    if (arg.rfind("--", 0) == 0) {
      std::size_t eq = arg.find('=');
      if (eq != std::string::npos) {
        inline_value = arg.substr(eq + 1);
        arg.erase(eq);
      }
    }
    // value takes the inline value or consumes the next argument, whatever it looks like:
    // "--output --keep" sets the output folder to "--keep".
    auto value = [&]() -> std::string {
      if (inline_value) return *inline_value;
      if (i + 1 >= args.size()) throw CliUsageError("option " + arg + " needs a value");
      return args[++i];
    };
    // Flags refuse an inline value, so "--keep=yes" is a usage error.
    auto no_value = [&] {
      if (inline_value) throw CliUsageError("option " + arg + " takes no value");
    };

    // --help is only noted here. The loop still parses every other argument, and rejects a bad
    // one, before help wins.
    if (arg == "-h" || arg == "--help") {
      no_value();
      help = true;
    } else if (arg == "-p" || arg == "--profile") {
      SetMode(o, CliOptions::Mode::kProfile);
      o.profile_name = value();
    } else if (arg == "-a" || arg == "--all") {
      no_value();
      SetMode(o, CliOptions::Mode::kAll);
    } else if (arg == "--find-games") {
      no_value();
      SetMode(o, CliOptions::Mode::kFindGames);
    } else if (arg == "--watch") {
      no_value();
      SetMode(o, CliOptions::Mode::kWatch);
    } else if (arg == "--profiles") {
      // --profiles sets no mode and no folder flag; whether it fits is checked for each mode after
      // the loop.
      o.profiles_file = value();
    } else if (arg == "-i" || arg == "--input") {
      SetMode(o, CliOptions::Mode::kFolder);
      o.input_folder = value();
    } else if (arg == "-f" || arg == "--from") {
      o.input_format = ParseFormat(value());
      // folder_options records that a profile option was given, so the mode checks after the loop
      // can refuse it outside --input.
      folder_options = true;
    } else if (arg == "-o" || arg == "--output") {
      o.output_folder = value();
      folder_options = true;
    } else if (arg == "-t" || arg == "--to") {
      o.output_format = ParseFormat(value());
      folder_options = true;
    } else if (arg == "-q" || arg == "--quality") {
      o.quality = ParseQuality(value());
      folder_options = true;
    } else if (arg == "-r" || arg == "--resize") {
      // ParseSize also turns resizing on, so giving a size means the pictures are stretched.
      ParseSize(value(), o);
      folder_options = true;
    } else if (arg == "-m" || arg == "--mask") {
      o.use_mask = true;
      o.mask = value();
      folder_options = true;
    } else if (arg == "-n" || arg == "--name") {
      o.name = value();
      folder_options = true;
    } else if (arg == "-k" || arg == "--keep") {
      no_value();
      o.keep = true;
      folder_options = true;
    } else if (arg == "--no-progress") {
      no_value();
      o.progress = false;
    } else if (arg == "-j" || arg == "--jobs") {
      const std::string text = value();
      const std::optional<int> jobs = ParseInt(text);
      // The job count is held to 1 through 64; o.jobs stays 0 when --jobs is absent.
      if (!jobs || *jobs < 1 || *jobs > 64) {
        throw CliUsageError("--jobs must be a number from 1 to 64, not '" + text + "'");
      }
      o.jobs = *jobs;
    } else {
      // Unknown words and any positional argument end the parse. The error quotes the word as
      // typed, "=VALUE" included, since args[i] is the original.
      throw CliUsageError("unknown argument '" + args[i] + "'");
    }
  }
  // Help overrides every mode and skips the checks below, so "--all --help" returns kHelp.
  if (help) {
    o.mode = CliOptions::Mode::kHelp;
    return o;
  }
  switch (o.mode) {
    // Reaching kHelp here means no mode option was given at all.
    case CliOptions::Mode::kHelp:
      throw CliUsageError("nothing to convert: give --profile NAME, --all or --input FOLDER");
    case CliOptions::Mode::kFolder:
      if (o.input_folder.empty()) throw CliUsageError("--input needs a folder");
      if (o.output_folder.empty()) throw CliUsageError("--input needs --output FOLDER");
      if (!o.profiles_file.empty()) throw CliUsageError("--profiles goes with --profile or --all");
      // The profile the editor would refuse: a mask it cannot use, or a text the profile
      // record cannot hold that would be used cut (pictures in a folder whose name ends
      // mid-word, screenshots taken from a parent folder).
      if (const auto problem = CheckProfile(FolderProfile(o))) {
        // CheckProfile's result is tested as a value, and its reason becomes the usage error's
        // text, so the run stops at the command line.
        throw CliUsageError(problem->reason);
      }
      break;
    case CliOptions::Mode::kFindGames:
      // A nonzero jobs or a false progress shows that --jobs or --no-progress was given, since
      // those fields keep other values when the options are absent.
      if (folder_options || !o.profiles_file.empty() || !o.progress || o.jobs != 0) {
        throw CliUsageError("--find-games takes no other option");
      }
      break;
    case CliOptions::Mode::kProfile:
    case CliOptions::Mode::kAll:
    case CliOptions::Mode::kWatch:
      // A stored profile carries its own settings, so the options that would build one are refused
      // here.
      if (folder_options) {
        throw CliUsageError("the profile options go with --input, not with a stored profile");
      }
      break;
  }
  return o;
}

// Copies the options field by field into a fresh GameProfile; fields the command line cannot set
// keep GameProfile's own defaults.
GameProfile FolderProfile(const CliOptions& o) {
  GameProfile p;
  p.GameName = o.name;
  p.InputFormat = o.input_format;
  p.OutputFormat = o.output_format;
  p.ResizeImages = o.resize;
  p.KeepOriginal = o.keep;
  p.UseDirMask = o.use_mask;
  p.ResizeWidth = o.resize_width;
  p.ResizeHeight = o.resize_height;
  p.JpegQuality = o.quality;
  p.InputFolder = o.input_folder;
  p.OutputFolder = o.output_folder;
  p.DirMask = o.mask;
  return p;
}

// Kept in step with ParseCommandLine by hand: an option added to the parser is not listed here by
// itself.
std::string HelpText() {
  return R"(Usage: kestrello-convert --profile NAME [--profiles FILE]
       kestrello-convert --all [--profiles FILE]
       kestrello-convert --input FOLDER --output FOLDER [PROFILE OPTION]...
       kestrello-convert --find-games
       kestrello-convert --watch [--profiles FILE]

Converts game screenshots (BMP, JPG, TGA, PNG, WebP, AVIF) in one pass, as
Kestrello's "Convert Now" does, and prints the same log lines. For scripts: a game
launcher's post-exit hook, a Steam launch option, cron.

With --watch it runs until stopped and does what the window does without a window:
it watches the games of the stored profiles four times a second and converts a
game's screenshots when it ends (profiles with automatic converting), following
changes of the profiles and of "Pause watching". While the window runs, or another
watcher of the same profiles, it waits. It is what the user service
kestrello-watch.service runs: a Steam Deck's Game Mode starts no autostart entries.

What to convert (choose one):
  -p, --profile NAME     the stored profile of that name
  -a, --all              every stored profile, in list order
  -i, --input FOLDER     the screenshots of FOLDER, as the options below say
      --watch            every stored profile's game, converted when it ends, until
                         stopped (SIGTERM, SIGINT or SIGHUP: exit status 0)
      --profiles FILE    the profile file to read (default: profiles.dat in
                         Kestrello's data folder); it is never written

Profile options (with --input):
  -f, --from FORMAT      format of the screenshots: bmp, jpg, tga, png, webp or
                         avif (default bmp)
  -o, --output FOLDER    where the converted pictures go (required)
  -t, --to FORMAT        format to convert to: bmp, jpg, tga, png or webp (default
                         jpg); AVIF is read, not written
  -q, --quality N        JPEG and WebP quality, 1 to 100 (default 85); WebP at 100
                         is lossless, the very pixels of the screenshot
  -r, --resize WxH       stretch every picture to W x H pixels, e.g. 1280x720
  -m, --mask MASK        dir/file mask below the output folder (see below)
  -n, --name NAME        profile name, for %profile% and the log (default Screenshots)
  -k, --keep             keep the screenshots; otherwise each is deleted once its
                         converted picture is safely on disk (never when both
                         formats are the same, and never in Steam's own folder
                         userdata/<user>/760/remote/<app>/screenshots, however it
                         is reached: Steam keeps an index of those)

Installed games:
      --find-games       list the games Steam, Lutris and Heroic have installed, one
                         a line: launcher, name, likely executable and screenshot
                         folder (empty when none is known), separated by tabs

Other options:
      --no-progress      no progress line on standard error (shown only on a terminal)
  -j, --jobs N           screenshots read and encoded at once (default: one per
                         core, at most 8; 1 converts them strictly one by one)
  -h, --help             show this text

Mask: each backslash or slash starts a folder level; whatever follows the last one
is put in front of the file name. Tokens, in any letter case, taken from each
screenshot's modification time: %dd% %mm% %yyyy% %hh% %nn% %ss% %day% %month%
%profile%, and %game%: the game as one folder name, in Steam's userdata/<user>/760/remote folder of
every game's screenshots each screenshot's game (--input that folder --from jpg
--mask '%game%\' sorts all of Steam's screenshots by game), else the profile's name.
Example: --mask '%profile%\%yyyy%-%mm%\' puts shots of March 2006 into
OUTPUT/NAME/2006-03/.

Kept screenshots are converted once: a ledger beside Kestrello's history file
(~/.local/state/kestrello/conversions.db) records what each became, so a later
pass with the same settings leaves them be ("up to date"), and one with other
settings replaces each earlier picture it made, never a picture it did not make
or one changed since.

Ctrl+C stops after the file being converted; nothing is left half-written.

Exit status: 0 when done; 1 when a screenshot was skipped (damaged, cut short,
not a file: it stays, and the others are converted) or the output failed (the
pass stops there), each such file named on standard error, and when Kestrello's
data folder cannot be made; 2 for a wrong command line (a text longer than a
profile holds or a mask that starts with a backslash or holds two in a row,
too), an unknown profile, --all with no stored profile or a --profiles FILE that
does not exist; 130 when stopped by Ctrl+C, SIGTERM or SIGHUP. --find-games
exits with 1 when a launcher's file could not be read (each is named on standard
error; the games of the others are still listed).
)";
}

}  // namespace kestrello
