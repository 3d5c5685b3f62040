// Launcher installs in a temporary home for the game finder's tests: files laid out and
// written as Steam, Lutris and Heroic write them, programs of a chosen size, and the
// four-game home the command line is tried on.
#pragma once

#include <sqlite3.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "games/GameSearchPlaces.h"
#include "platform/AsciiCase.h"
#include "support/TempDir.h"

namespace kestrello {

class FixtureHome {
 public:
  const std::string& Path() const { return dir_.Path(); }
  std::string operator/(const std::string& relative) const { return dir_ / relative; }
  GameSearchPlaces Places() const { return GameSearchPlacesFor(Path(), nullptr, nullptr); }

  std::string Folder(const std::string& relative) const {
    std::filesystem::create_directories(*this / relative);
    return *this / relative;
  }
  // Writes `content` to the file, making its folders; returns its path.
  std::string Write(const std::string& relative, const std::string& content) const {
    const std::string path = *this / relative;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
    return path;
  }
  // An ELF program (or a Windows "MZ" one for .exe names) of `size` bytes, executable.
  std::string Program(const std::string& relative, std::size_t size, bool executable = true) const {
    const std::string_view name(relative);
    const bool windows =
        name.size() >= 4 && EqualsFoldingAsciiCase(name.substr(name.size() - 4), ".exe");
    std::string bytes(size, '\0');
    if (windows) {
      bytes.replace(0, 2, "MZ");
    } else {
      // ELF64, little-endian, e_type 2 (an executable).
      const std::string head(
          "\x7F"
          "ELF\x02\x01\x01\0\0\0\0\0\0\0\0\0\x02\0\x3E\0",
          20);
      bytes.replace(0, head.size(), head);
    }
    const std::string path = Write(relative, bytes);
    ::chmod(path.c_str(), executable ? 0755 : 0644);
    return path;
  }

 private:
  TempDir dir_;  // canonical, as the finder reports Steam's paths
};

// appmanifest_<id>.acf as Steam writes it.
inline std::string SteamAppManifestText(const std::string& app_id, const std::string& name,
                                        const std::string& install_dir) {
  return "\"AppState\"\n{\n\t\"appid\"\t\t\"" + app_id +
         "\"\n\t\"Universe\"\t\t\"1\"\n\t\"name\"\t\t\"" + name +
         "\"\n\t\"StateFlags\"\t\t\"4\"\n\t\"installdir\"\t\t\"" + install_dir +
         "\"\n\t\"LastUpdated\"\t\t\"1700000000\"\n\t\"SizeOnDisk\"\t\t\"1024\"\n"
         "\t\"InstalledDepots\"\n\t{\n\t\t\"" +
         app_id +
         "1\"\n\t\t{\n\t\t\t\"manifest\"\t\t"
         "\"123\"\n\t\t}\n\t}\n}\n";
}

// libraryfolders.vdf as Steam writes it since 2021, one block per library.
inline std::string SteamLibraryFoldersText(const std::vector<std::string>& libraries) {
  std::string text = "\"libraryfolders\"\n{\n";
  for (std::size_t i = 0; i < libraries.size(); ++i) {
    text += "\t\"" + std::to_string(i) + "\"\n\t{\n\t\t\"path\"\t\t\"" + libraries[i] +
            "\"\n\t\t\"label\"\t\t\"\"\n\t\t\"contentid\"\t\t\"4242\"\n\t\t\"totalsize\"\t\t"
            "\"0\"\n\t\t\"apps\"\n\t\t{\n\t\t\t\"228980\"\t\t\"1000\"\n\t\t}\n\t}\n";
  }
  return text + "}\n";
}

// A Steam install at `root` (below the home) with two libraries and three installed games:
// 410 "Lantern Coast" and 220 "AC/DC: Thunder Road" in its own, 1245620 "Hollow Meridian"
// in Games/SteamLibrary. Returns the install's folder.
inline std::string WriteSteamInstallOfThreeGames(const FixtureHome& home, const std::string& root) {
  const std::string folder = home.Folder(root);
  home.Write(root + "/steamapps/libraryfolders.vdf",
             SteamLibraryFoldersText({folder, home / "Games/SteamLibrary"}));
  home.Write(root + "/steamapps/appmanifest_410.acf",
             SteamAppManifestText("410", "Lantern Coast", "Lantern Coast"));
  home.Write(root + "/steamapps/appmanifest_220.acf",
             SteamAppManifestText("220", "AC/DC: Thunder Road", "ThunderRoad"));
  home.Write("Games/SteamLibrary/steamapps/appmanifest_1245620.acf",
             SteamAppManifestText("1245620", "Hollow Meridian", "HollowMeridian"));
  return folder;
}

struct LutrisGameRow {
  std::string name, slug, runner, directory, configpath;
  int installed = 1;
};

// A pga.db with Lutris's games table, filled through bound parameters.
inline void WriteLutrisDatabase(const std::string& path, const std::vector<LutrisGameRow>& rows) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::filesystem::remove(path);
  sqlite3* db = nullptr;
  if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) {
    sqlite3_close(db);
    throw std::runtime_error("cannot make " + path);
  }
  const char* schema =
      "CREATE TABLE games (id INTEGER PRIMARY KEY, name TEXT, sortname TEXT, slug TEXT, "
      "installer_slug TEXT, parent_slug TEXT, platform TEXT, runner TEXT, executable TEXT, "
      "directory TEXT, updated DATETIME, lastplayed INTEGER, installed INTEGER, "
      "installed_at INTEGER, year INTEGER, configpath TEXT, has_custom_banner INTEGER, "
      "has_custom_icon INTEGER, has_custom_coverart_big INTEGER, playtime REAL, "
      "hidden INTEGER, service TEXT, service_id TEXT, discord_id TEXT)";
  sqlite3_exec(db, schema, nullptr, nullptr, nullptr);
  sqlite3_stmt* insert = nullptr;
  sqlite3_prepare_v2(db,
                     "INSERT INTO games (name, slug, runner, directory, configpath, installed, "
                     "platform) VALUES (?1, ?2, ?3, ?4, ?5, ?6, 'Linux')",
                     -1, &insert, nullptr);
  for (const LutrisGameRow& row : rows) {
    sqlite3_bind_text(insert, 1, row.name.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(insert, 2, row.slug.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(insert, 3, row.runner.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(insert, 4, row.directory.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(insert, 5, row.configpath.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int(insert, 6, row.installed);
    sqlite3_step(insert);
    sqlite3_reset(insert);
  }
  sqlite3_finalize(insert);
  sqlite3_close(db);
}

// The home the command line is tried on: Steam with two libraries (a native game with the
// user's screenshots in the first, a Proton game in the second, a cut-short manifest), a
// Lutris game and a Heroic (Legendary) game. Each path a test checks is kept.
struct FourGameHome {
  explicit FourGameHome(const FixtureHome& home) {
    const std::string root = home / ".local/share/Steam";
    const std::string second = home / "Games/SteamLibrary";
    home.Write(".local/share/Steam/steamapps/libraryfolders.vdf",
               SteamLibraryFoldersText({root, second}));
    // The native game: its program is the biggest ELF; a bigger library, a bigger crash
    // reporter and a start script beside it are not programs to watch.
    home.Write(".local/share/Steam/steamapps/appmanifest_410.acf",
               SteamAppManifestText("410", "Lantern Coast", "Lantern Coast"));
    native_exe =
        home.Program(".local/share/Steam/steamapps/common/Lantern Coast/lantern_linux", 40000);
    home.Program(".local/share/Steam/steamapps/common/Lantern Coast/bin/engine.so", 90000);
    home.Program(".local/share/Steam/steamapps/common/Lantern Coast/bin/crashhandler", 80000);
    home.Program(".local/share/Steam/steamapps/common/Lantern Coast/bin/vpk_linux", 9000);
    home.Write(".local/share/Steam/steamapps/common/Lantern Coast/lantern.sh",
               "#!/bin/sh\nexec ./lantern_linux \"$@\"\n");
    screenshots = home.Folder(".local/share/Steam/userdata/31415926/760/remote/410/screenshots");
    home.Write(
        ".local/share/Steam/userdata/31415926/760/remote/410/screenshots/"
        "20240101120000_1.jpg",
        "\xFF\xD8\xFF");
    // A manifest cut short while Steam wrote it.
    const std::string whole = SteamAppManifestText("777", "Cut Short", "Cut Short");
    broken_manifest = home.Write(".local/share/Steam/steamapps/appmanifest_777.acf",
                                 whole.substr(0, whole.find("\"StateFlags\"")));
    // The Proton game in the second library: its biggest .exe, not the redistributable or
    // the crash handler, though both are bigger.
    home.Write("Games/SteamLibrary/steamapps/appmanifest_1245620.acf",
               SteamAppManifestText("1245620", "Hollow Meridian", "HollowMeridian"));
    const std::string game = "Games/SteamLibrary/steamapps/common/HollowMeridian/";
    proton_exe =
        home.Program(game + "Game/Binaries/Win64/HollowMeridian-Win64-Shipping.exe", 70000);
    home.Program(game + "HollowMeridian.exe", 20000);
    home.Program(game + "_CommonRedist/vcredist/vc_redist.x64.exe", 200000);
    home.Program(game + "UnityCrashHandler64.exe", 150000);
    proton_prefix = home.Folder("Games/SteamLibrary/steamapps/compatdata/1245620/pfx/drive_c");
    proton_prefix.resize(proton_prefix.size() - std::string("/drive_c").size());

    // Lutris: the database of the data folder, the YAML of the older configuration folder,
    // the exe relative to the game's folder.
    WriteLutrisDatabase(
        home / ".local/share/lutris/pga.db",
        {{"Ember Vale", "ember-vale", "linux", home / "Games/ember-vale", "ember-vale-1700000000"},
         {"Not Installed", "not-installed", "linux", "", "", 0}});
    home.Write(".config/lutris/games/ember-vale-1700000000.yml",
               "game:\n  exe: bin/ember_vale\n  working_dir: bin\nsystem:\n  disable_runtime: "
               "false\n");
    lutris_exe = home / "Games/ember-vale/bin/ember_vale";

    // Heroic: a game installed through Legendary.
    home.Write(".config/heroic/legendaryConfig/legendary/installed.json",
               R"({"Falcon": {"app_name": "Falcon", "title": "Quartz Harbor", "install_path": ")" +
                   home / "Games/Heroic/QuartzHarbor" +
                   R"(", "executable": "Binaries/Win64/QuartzHarbor.exe", "platform": "Windows",)"
                   R"( "is_dlc": false, "version": "1.0", "install_size": 1024}})");
    heroic_exe = home / "Games/Heroic/QuartzHarbor/Binaries/Win64/QuartzHarbor.exe";
  }

  std::string native_exe, screenshots, broken_manifest, proton_exe, proton_prefix, lutris_exe,
      heroic_exe;
};

}  // namespace kestrello
