/*
 * Tests the finder that reads installed games from Lutris's SQLite game list and from each game's
 * YAML config, collecting games and per-file errors in an InstalledGames. Each test builds a fake
 * home with FixtureHome and writes rows with WriteLutrisDatabase and config files beside them. It
 * then calls FindLutrisGames on the home's search places. Damage costs only what it touches: a bad
 * database yields one named error and no games, and a bad YAML costs only its game's executable.
 */
#include "games/LutrisGames.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "games/LauncherFile.h"
#include "support/GameFixtures.h"

namespace kestrello {
namespace {

using Paths = std::vector<std::string>;

class LutrisGamesTest : public ::testing::Test {
 protected:
  // Starts from an empty result on every call, so repeated calls within one test do not pile up.
  InstalledGames Find() const {
    InstalledGames found;
    FindLutrisGames(home_.Places(), found);
    return found;
  }
  std::string Database() const { return home_ / ".local/share/lutris/pga.db"; }
  // Writes a database with one linux game whose configpath ember-vale-1 names the YAML written
  // beside it under .local/share/lutris/games.
  void OneGame(const std::string& yml) {
    WriteLutrisDatabase(
        Database(), {{"Ember Vale", "ember-vale", "linux", home_ / "Games/ember", "ember-vale-1"}});
    home_.Write(".local/share/lutris/games/ember-vale-1.yml", yml);
  }

  FixtureHome home_;
};

TEST_F(LutrisGamesTest, InstalledGamesWithTheirExe) {
  // Of five rows only three come back, in row order. The row with 0 in its sixth field and the row
  // with the steam runner are left out. The row with no configpath is kept with no executable.
  WriteLutrisDatabase(Database(),
                      {{"Ember Vale", "ember-vale", "linux", home_ / "Games/ember", "ember-vale-1"},
                       {"Wine Game", "wine-game", "wine", home_ / "Games/wine-game", "wine-game-2"},
                       {"Gone", "gone", "linux", home_ / "Games/gone", "gone-3", 0},
                       {"From Steam", "from-steam", "steam", "", "from-steam-4"},
                       {"No Config", "no-config", "linux", "", ""}});
  // A relative exe is joined to the row's directory, which gives Games/ember/bin/ember.
  home_.Write(".local/share/lutris/games/ember-vale-1.yml", "game:\n  exe: ./bin/ember\n");
  home_.Write(".local/share/lutris/games/wine-game-2.yml",
              "game:\n  exe: ~/Games/wine-game/drive_c/Game/Game.exe\n  prefix: "
              "~/Games/wine-game\nwine:\n  version: lutris-7\n");
  const InstalledGames found = Find();
  for (const auto& e : found.errors) ADD_FAILURE() << e.file << ": " << e.reason;
  ASSERT_EQ(found.games.size(), 3u);
  EXPECT_EQ(found.games[0].launcher, Launcher::kLutris);
  EXPECT_EQ(found.games[0].id, "ember-vale");
  EXPECT_EQ(found.games[0].name, "Ember Vale");
  EXPECT_EQ(found.games[0].install_folder, home_ / "Games/ember");
  EXPECT_EQ(found.games[0].executables, Paths{home_ / "Games/ember/bin/ember"});
  // A leading ~ in exe and in prefix is taken as the home folder, and prefix becomes wine_prefix.
  EXPECT_EQ(found.games[1].executables, Paths{home_ / "Games/wine-game/drive_c/Game/Game.exe"});
  EXPECT_EQ(found.games[1].wine_prefix, home_ / "Games/wine-game");
  EXPECT_EQ(found.games[2].name, "No Config");
  EXPECT_TRUE(found.games[2].executables.empty());
}

TEST_F(LutrisGamesTest, ExeResolvedAsLutrisDoes) {
  struct Case {
    const char* exe;
    std::string expected;
  };
  // The cases cover a path relative to the directory, an absolute path kept as it is, a ~
  // expanded, a YAML-quoted name unquoted and then joined, and an empty quoted string that gives
  // no executable at all.
  for (const Case& c :
       {Case{"bin/ember", home_ / "Games/ember/bin/ember"},
        Case{"/opt/ember/run", "/opt/ember/run"}, Case{"~/bin/ember", home_ / "bin/ember"},
        Case{"'quoted name.x86_64'", home_ / "Games/ember/quoted name.x86_64"}, Case{"\"\"", ""}}) {
    OneGame(std::string("game:\n  exe: ") + c.exe + "\n");
    const InstalledGames found = Find();
    ASSERT_EQ(found.games.size(), 1u);
    EXPECT_EQ(found.games[0].executables, c.expected.empty() ? Paths{} : Paths{c.expected})
        << c.exe;
  }
}

// Older Lutris keeps the YAML in ~/.config/lutris/games; the Flatpak in its own folders.
TEST_F(LutrisGamesTest, OlderLayoutAndFlatpak) {
  // A directory of /games/old with exe run gives /games/old/run, read from the config folder of
  // the older layout.
  WriteLutrisDatabase(Database(), {{"Old Layout", "old", "linux", "/games/old", "old-1"}});
  home_.Write(".config/lutris/games/old-1.yml", "game:\n  exe: run\n");
  const std::string flatpak = ".var/app/net.lutris.Lutris/";
  WriteLutrisDatabase(home_ / (flatpak + "data/lutris/pga.db"),
                      {{"In Flatpak", "flat", "linux", "/games/flat", "flat-1"}});
  home_.Write(flatpak + "config/lutris/games/flat-1.yml", "game:\n  exe: run\n");
  const InstalledGames found = Find();
  EXPECT_TRUE(found.errors.empty());
  ASSERT_EQ(found.games.size(), 2u);
  EXPECT_EQ(found.games[0].executables, Paths{"/games/old/run"});
  EXPECT_EQ(found.games[1].executables, Paths{"/games/flat/run"});
}

TEST_F(LutrisGamesTest, SameDatabaseReachedTwiceIsReadOnce) {
  // The database sits under the data folder passed to GameSearchPlacesFor, and
  // ~/.local/share/lutris links to the same folder, so two search places reach one file.
  WriteLutrisDatabase(home_ / "data/lutris/pga.db", {{"Once", "once", "linux", "", ""}});
  home_.Folder(".local/share");
  std::filesystem::create_directory_symlink(home_ / "data/lutris", home_ / ".local/share/lutris");
  InstalledGames found;
  FindLutrisGames(GameSearchPlacesFor(home_.Path(), (home_ / "data").c_str(), nullptr), found);
  EXPECT_EQ(found.games.size(), 1u);
}

struct DamagedDatabase {
  const char* name;
  std::string content;
  const char* reason;
};

class LutrisDamagedDatabaseTest : public ::testing::TestWithParam<DamagedDatabase> {};

// Only the database's own error is reported. It names the file and gives the SQLite message as its
// reason.
TEST_P(LutrisDamagedDatabaseTest, CostsLutrisOnlyAndIsNamed) {
  FixtureHome home;
  const std::string db = home.Write(".local/share/lutris/pga.db", GetParam().content);
  InstalledGames found;
  FindLutrisGames(home.Places(), found);
  EXPECT_TRUE(found.games.empty());
  ASSERT_EQ(found.errors.size(), 1u);
  EXPECT_EQ(found.errors[0].launcher, Launcher::kLutris);
  EXPECT_EQ(found.errors[0].file, db);
  EXPECT_EQ(found.errors[0].reason, GetParam().reason);
}

// Creates a real SQLite file with the given schema in a scratch home and returns its bytes, so a
// row can hold a whole or a truncated database as its content.
std::string DatabaseBytes(const char* schema) {
  FixtureHome scratch;
  const std::string path = scratch / "x.db";
  sqlite3* db = nullptr;
  sqlite3_open(path.c_str(), &db);
  sqlite3_exec(db, schema, nullptr, nullptr, nullptr);
  sqlite3_close(db);
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// The reasons are SQLite's own messages: for no games table, for a games table without the
// directory column, and for a file cut to 1000 bytes.
INSTANTIATE_TEST_SUITE_P(
    Lutris, LutrisDamagedDatabaseTest,
    ::testing::Values(
        DamagedDatabase{"NotADatabase", std::string(4096, 'x'), "file is not a database"},
        DamagedDatabase{"NoGamesTable", DatabaseBytes("CREATE TABLE other (a)"),
                        "no such table: games"},
        DamagedDatabase{"OtherVersion", DatabaseBytes("CREATE TABLE games (name, slug)"),
                        "no such column: directory"},
        DamagedDatabase{"CutShort", DatabaseBytes("CREATE TABLE games (a)").substr(0, 1000),
                        "database disk image is malformed"}),
    [](const auto& row) { return std::string(row.param.name); });

// Each YAML is unusable in its own way: a flow list never closed, a top level that is a list, and
// a game section that is plain text.
TEST_F(LutrisGamesTest, DamagedYamlCostsTheExeOnly) {
  for (const char* yml : {"game: [unclosed\n", "- a list\n- not a map\n", "game: just text\n"}) {
    OneGame(yml);
    const InstalledGames found = Find();
    ASSERT_EQ(found.games.size(), 1u) << yml;
    EXPECT_TRUE(found.games[0].executables.empty());
    ASSERT_EQ(found.errors.size(), 1u) << yml;
    EXPECT_EQ(found.errors[0].file, home_ / ".local/share/lutris/games/ember-vale-1.yml");
  }
  // A config that parses but has no game section is not an error.
  OneGame("system:\n  env: {}\n");  // no game section: no exe, no error
  EXPECT_TRUE(Find().errors.empty());
}

TEST_F(LutrisGamesTest, ConfigPathThatLeavesTheFolderIsRefused) {
  // The configpath must be a bare file name. One with parent steps is refused and the error is
  // charged to the database, yet the game still appears without an executable.
  WriteLutrisDatabase(Database(), {{"Sly", "sly", "linux", "", "../../../etc/passwd"}});
  const InstalledGames found = Find();
  ASSERT_EQ(found.games.size(), 1u);
  EXPECT_TRUE(found.games[0].executables.empty());
  ASSERT_EQ(found.errors.size(), 1u);
  EXPECT_EQ(found.errors[0].file, Database());
  EXPECT_EQ(found.errors[0].reason,
            "the configpath \"../../../etc/passwd\" of Sly is not a file name");
}

// A running Lutris holding its database locked neither blocks the finder nor is changed by
// it: no journal, no WAL, not a byte of the file.
TEST_F(LutrisGamesTest, ReadsWithoutLockingOrChangingTheDatabase) {
  OneGame("game:\n  exe: run\n");
  const auto before = std::filesystem::last_write_time(Database());
  const auto size = std::filesystem::file_size(Database());
  sqlite3* lutris = nullptr;
  ASSERT_EQ(sqlite3_open(Database().c_str(), &lutris), SQLITE_OK);
  // Another connection holds an exclusive lock with an uncommitted rename. The finder runs before
  // the ROLLBACK and must still see the old name, report no error, and leave the time, the size
  // and the side files untouched.
  ASSERT_EQ(sqlite3_exec(lutris, "BEGIN EXCLUSIVE; UPDATE games SET name = 'Renamed'", nullptr,
                         nullptr, nullptr),
            SQLITE_OK);
  const InstalledGames found = Find();
  sqlite3_exec(lutris, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(lutris);
  EXPECT_TRUE(found.errors.empty());
  ASSERT_EQ(found.games.size(), 1u);
  EXPECT_EQ(found.games[0].name, "Ember Vale");
  EXPECT_EQ(std::filesystem::last_write_time(Database()), before);
  EXPECT_EQ(std::filesystem::file_size(Database()), size);
  EXPECT_FALSE(std::filesystem::exists(Database() + "-wal"));
  EXPECT_FALSE(std::filesystem::exists(Database() + "-shm"));
}

TEST_F(LutrisGamesTest, DatabaseThatIsNotAFileDoesNotBlock) {
  home_.Folder(".local/share/lutris");
  // Opening a FIFO for reading waits for a writer, so the finder has to refuse it by file type
  // rather than hang.
  ASSERT_EQ(::mkfifo(Database().c_str(), 0600), 0);
  const InstalledGames found = Find();
  ASSERT_EQ(found.errors.size(), 1u);
  EXPECT_EQ(found.errors[0].reason, "not a regular file");
}

// Characters a URI gives meaning to are percent-encoded, slashes are kept, and the immutable=1
// query is appended. For example, "a b" becomes a%20b and ? becomes %3F.
TEST(ImmutableSqliteUriTest, EscapesWhatAUriGivesMeaningTo) {
  EXPECT_EQ(ImmutableSqliteUri("/home/a b/lutris/pga.db"),
            "file:/home/a%20b/lutris/pga.db?immutable=1");
  EXPECT_EQ(ImmutableSqliteUri("/x/?mode=rwc#%"), "file:/x/%3Fmode%3Drwc%23%25?immutable=1");
}

}  // namespace
}  // namespace kestrello
