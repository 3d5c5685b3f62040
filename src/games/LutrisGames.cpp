/*
 * Lists Lutris's installed games from its pga.db SQLite database and each game's YAML file.
 * FindLutrisGames checks the XDG, default and Flatpak folder pairs and reads each distinct
 * database once through ReadInstalledRows. It passes each non-Steam row to AddGame, which looks
 * for the game's configuration in the data folder, then the config folder, for its executable and
 * Wine prefix. A failing database or configuration is recorded in out.errors and the search goes
 * on.
 */
#include "games/LutrisGames.h"

#include <sqlite3.h>
#include <yaml-cpp/yaml.h>

#include <array>
#include <memory>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "games/LauncherFile.h"

namespace kestrello {
namespace {

struct LutrisFolders {
  std::string data;    // pga.db, and games/ since Lutris 0.5.18
  std::string config;  // games/ (and pga.db) of older versions
};

struct DatabaseCloser {
  void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
struct StatementFinalizer {
  void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};

struct LutrisRow {
  std::string name, slug, directory, configpath, runner;
};

std::string ColumnText(sqlite3_stmt* statement, int column) {
  const unsigned char* text = sqlite3_column_text(statement, column);
  // SQL NULL gives a null pointer, and so empty text.
  if (text == nullptr) return {};
  // The byte count is taken after the text call, so text holding NUL bytes is kept whole.
  return std::string(reinterpret_cast<const char*>(text),
                     static_cast<std::size_t>(sqlite3_column_bytes(statement, column)));
}

// The installed games of a pga.db. Throws LauncherFileError with SQLite's own message.
std::vector<LutrisRow> ReadInstalledRows(const std::string& file) {
  // A FIFO named pga.db would block SQLite's open; anything not a file is refused first.
  if (!IsRegularFile(file)) throw LauncherFileError(file, "not a regular file");
  sqlite3* raw = nullptr;
  // immutable=1 tells SQLite the file cannot change, so it takes no locks and writes nothing
  // beside the database Lutris uses.
  const int opened = sqlite3_open_v2(ImmutableSqliteUri(file).c_str(), &raw,
                                     SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr);
  // The handle is owned before the check: even a failed open may return one, which must be closed
  // and gives the more precise message.
  std::unique_ptr<sqlite3, DatabaseCloser> db(raw);
  if (opened != SQLITE_OK) {
    throw LauncherFileError(file, db ? sqlite3_errmsg(db.get()) : sqlite3_errstr(opened));
  }
  sqlite3_stmt* raw_statement = nullptr;
  const char* sql =
      "SELECT name, slug, directory, configpath, runner FROM games WHERE installed = ?1";
  if (sqlite3_prepare_v2(db.get(), sql, -1, &raw_statement, nullptr) != SQLITE_OK) {
    // "no such table: games", "no such column: configpath": another kind of database.
    throw LauncherFileError(file, sqlite3_errmsg(db.get()));
  }
  std::unique_ptr<sqlite3_stmt, StatementFinalizer> statement(raw_statement);
  // Binding 1 to ?1 selects only the installed games.
  sqlite3_bind_int(statement.get(), 1, 1);
  std::vector<LutrisRow> rows;
  for (;;) {
    const int step = sqlite3_step(statement.get());
    if (step == SQLITE_DONE) break;
    // Any other step result, such as a busy or corrupt file, fails the whole database; rows read
    // so far are dropped.
    if (step != SQLITE_ROW) throw LauncherFileError(file, sqlite3_errmsg(db.get()));
    LutrisRow row;
    row.name = ColumnText(statement.get(), 0);
    row.slug = ColumnText(statement.get(), 1);
    row.directory = ColumnText(statement.get(), 2);
    row.configpath = ColumnText(statement.get(), 3);
    row.runner = ColumnText(statement.get(), 4);
    rows.push_back(std::move(row));
  }
  return rows;
}

std::string WithHome(const std::string& path, const std::string& home) {
  // Only "~" alone or a leading "~/" expands; "~user/..." stays as written.
  if (path == "~") return home;
  if (path.rfind("~/", 0) == 0) return home + path.substr(1);
  return path;
}

// The game's executable as Lutris runs it: `exe` relative to the game's folder unless it
// is absolute.
std::string ResolveExe(const std::string& exe, const std::string& directory,
                       const std::string& home) {
  return JoinedPath(WithHome(directory, home), WithHome(exe, home));
}

void AddGame(const LutrisRow& row, const std::string& database, const LutrisFolders& folders,
             const std::string& home, InstalledGames& out) {
  FoundGame game;
  game.launcher = Launcher::kLutris;
  game.id = row.slug;
  game.name = row.name.empty() ? row.slug : row.name;
  game.install_folder = WithHome(row.directory, home);
  if (!row.configpath.empty()) {
    // configpath becomes part of a file name, so one holding '/' or ".." could point outside
    // games/; it is reported, and the game is still listed without executables.
    if (!IsPlainName(row.configpath)) {
      out.errors.push_back(
          {Launcher::kLutris, database,
           "the configpath \"" + row.configpath + "\" of " + game.name + " is not a file name"});
    } else {
      // The data folder is tried first, and the loop ends at the first file that exists, even when
      // reading it fails, so an older copy in the config folder never overrides it.
      for (const std::string& base : {folders.data, folders.config}) {
        const std::string file = base + "/games/" + row.configpath + ".yml";
        try {
          const std::optional<std::string> text = ReadLauncherFile(file);
          // A missing file moves on to the next folder.
          if (!text) continue;
          const LutrisGameConfig config = ReadLutrisGameConfig(*text, file);
          const std::string exe = ResolveExe(config.exe, row.directory, home);
          // A configuration without exe adds no executable, but its prefix is still taken.
          if (!exe.empty()) game.executables.push_back(exe);
          game.wine_prefix = WithHome(config.prefix, home);
        } catch (const LauncherFileError& e) {
          out.errors.push_back({Launcher::kLutris, e.File(), e.what()});
        }
        break;
      }
    }
  }
  out.games.push_back(std::move(game));
}

}  // namespace

std::string ImmutableSqliteUri(std::string_view path) {
  // Each byte outside letters, digits and / - _ . ~ is percent-encoded, so '?', '#' or '%' in a
  // path cannot end or alter the URI: "/a b?" becomes "file:/a%20b%3F?immutable=1".
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string uri = "file:";
  for (const char c : path) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == '/' || c == '-' || c == '_' || c == '.' || c == '~';
    if (plain) {
      uri += c;
    } else {
      const auto byte = static_cast<unsigned char>(c);
      uri += '%';
      uri += kHex[byte >> 4];
      uri += kHex[byte & 15];
    }
  }
  return uri + "?immutable=1";
}

LutrisGameConfig ReadLutrisGameConfig(std::string_view text, const std::string& file) {
  LutrisGameConfig config;
  try {
    const YAML::Node root = YAML::Load(std::string(text));
    // An empty file loads as null and gives empty fields, not an error.
    if (!root.IsDefined() || root.IsNull()) return config;
    if (!root.IsMap()) throw LauncherFileError(file, "not a Lutris game configuration");
    const YAML::Node game = root["game"];
    // A file without a game section gives empty fields too.
    if (!game.IsDefined() || game.IsNull()) return config;
    if (!game.IsMap()) throw LauncherFileError(file, "its \"game\" section is not a map");
    // A missing key gives an invalid node, which throws when asked anything but this.
    if (const YAML::Node exe = game["exe"]; exe.IsDefined() && exe.IsScalar()) {
      config.exe = exe.Scalar();
    }
    if (const YAML::Node prefix = game["prefix"]; prefix.IsDefined() && prefix.IsScalar()) {
      config.prefix = prefix.Scalar();
    }
  } catch (const YAML::Exception& e) {
    throw LauncherFileError(file, e.what());
  }
  return config;
}

void FindLutrisGames(const GameSearchPlaces& places, InstalledGames& out) {
  const std::string flatpak = places.home + "/.var/app/net.lutris.Lutris";
  // The XDG pair first, then the defaults below home, then the Flatpak's; the first two often
  // coincide and are told apart by canonical path.
  const std::array<LutrisFolders, 3> installs = {{
      {places.data_home + "/lutris", places.config_home + "/lutris"},
      {places.home + "/.local/share/lutris", places.home + "/.config/lutris"},
      {flatpak + "/data/lutris", flatpak + "/config/lutris"},
  }};
  std::set<std::string> databases_seen;
  for (const LutrisFolders& folders : installs) {
    // For each pair, the data folder's pga.db is used if it resolves, else the config folder's.
    for (const std::string& base : {folders.data, folders.config}) {
      const std::string file = base + "/pga.db";
      const std::optional<std::string> canonical = CanonicalPath(file);
      if (!canonical) continue;
      // A database already read through another pair is skipped, yet it still ends this pair's
      // search.
      if (databases_seen.insert(*canonical).second) {
        try {
          for (const LutrisRow& row : ReadInstalledRows(file)) {
            // Steam's games that Lutris lists are Steam's to tell, with more.
            if (row.runner != "steam") AddGame(row, file, folders, places.home, out);
          }
        } catch (const LauncherFileError& e) {
          out.errors.push_back({Launcher::kLutris, e.File(), e.what()});
        }
      }
      break;  // pga.db of the data folder, else of the older configuration folder
    }
  }
}

}  // namespace kestrello
