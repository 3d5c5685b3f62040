/*
 * Checks how a Steam install under a FixtureHome is read: game titles and folder names, each
 * player's non-Steam shortcut names, the users who have screenshots, and the current user.
 * SteamTitlesTest writes the whole install once per test, and each test then overwrites or adds
 * one file before it calls ReadSteamTitles or SteamScreenshotUsers. Tests of damaged files expect
 * exactly one error that names the damaged file, while every other title still resolves. Binary
 * shortcut bytes come from the BinaryVdf builder, so expected byte offsets are searched for in the
 * same bytes the reader gets.
 */
#include "games/SteamTitles.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "games/BinaryKeyValues.h"
#include "support/BinaryVdf.h"
#include "support/GameFixtures.h"

namespace kestrello {
namespace {

const std::string kRoot = ".local/share/Steam";
const std::string kPlayer = "31415926";
// The SteamID64 is 76561197960265728 plus this account number, the same sum LoginUsers makes.
const std::string kSecondPlayer = "27182818";  // SteamID64 76561197987448546
// Worked: -1294967296 + 2^32 = 3000000000, so the reader has to turn the signed field into this
// unsigned text.
const std::string kShortcutId = "3000000000";  // -1294967296 as Steam's int32 holds it

// A Steam install with two libraries: three installed games, a non-Steam game in the
// player's shortcuts.vdf, the screenshots of a game since uninstalled, and a second user.
class SteamTitlesTest : public ::testing::Test {
 protected:
  SteamTitlesTest() {
    root_ = WriteSteamInstallOfThreeGames(home_, kRoot);
    // Screenshot folders for the three installed games, the shortcut, and 999999, which has no
    // manifest, so every kind of title lookup has a folder behind it.
    for (const char* app : {"410", "220", "1245620", "3000000000", "999999"}) {
      Screenshot(kPlayer, app);
    }
    // A shortcut that took a Steam app's number renames nothing.
    shortcuts_ = home_.Write(kRoot + "/userdata/" + kPlayer + "/config/shortcuts.vdf",
                             SteamShortcutsVdf({{-1294967296, "Emulated Tides", "/usr/bin/tides"},
                                                {410, "Impostor", "/bin/false"}}));
    // Gives the second account screenshots of its own, so it counts as a user with screenshots and
    // can be read with its own shortcuts.
    Screenshot(kSecondPlayer, "410");
    // The second account is named by SteamID64 with a PersonaName; the block for account 1 has no
    // userdata folder here, so it must not appear among users with screenshots.
    home_.Write(
        kRoot + "/config/loginusers.vdf",
        "\"users\"\n{\n\t\"76561197987448546\"\n\t{\n\t\t\"AccountName\"\t\t\"second\"\n"
        "\t\t\"PersonaName\"\t\t\"Second Player\"\n\t\t\"MostRecent\"\t\t\"1\"\n\t}\n"
        "\t\"76561197960265729\"\n\t{\n\t\t\"PersonaName\"\t\t\"No Screenshots\"\n\t}\n}\n");
  }

  // A screenshot as Steam files it, with its thumbnail beside it.
  void Screenshot(const std::string& user, const std::string& app) const {
    // The layout userdata/<account>/760/remote/<app>/screenshots is the one the user and title
    // tests rely on.
    const std::string folder = kRoot + "/userdata/" + user + "/760/remote/" + app + "/screenshots";
    // Only a JPEG start marker: the tests look at names and paths, not at picture content.
    home_.Write(folder + "/20240101120000_1.jpg", "\xFF\xD8\xFF");
    home_.Write(folder + "/thumbnails/20240101120000_1.jpg", "\xFF\xD8\xFF");
  }

  // Holds every file of the install; each test gets a fresh one because gtest builds a new fixture
  // per test.
  FixtureHome home_;
  // root_ is the install folder passed to the readers; shortcuts_ is the full path of kPlayer's
  // shortcuts.vdf, which the error checks compare with.
  std::string root_, shortcuts_;
};

// Titles come from manifests in either library and from the player's shortcuts, with an "Unknown
// game <id>" fallback.
TEST_F(SteamTitlesTest, GamesOfBothLibrariesAndTheShortcutNamed) {
  const SteamTitles titles = ReadSteamTitles(root_, kPlayer);
  EXPECT_TRUE(titles.errors.empty());
  EXPECT_EQ(titles.Title("410"), "Lantern Coast");
  EXPECT_EQ(titles.Title("220"), "AC/DC: Thunder Road");
  EXPECT_EQ(titles.Title("1245620"), "Hollow Meridian");
  EXPECT_EQ(titles.Title(kShortcutId), "Emulated Tides");
  EXPECT_EQ(titles.Title("999999"), "Unknown game 999999");  // uninstalled: no manifest

  // FolderName is expected to turn the slash into an underscore, while Title keeps it.
  EXPECT_EQ(titles.FolderName("220"), "AC_DC: Thunder Road");
  EXPECT_EQ(titles.FolderName("999999"), "Unknown game 999999");

  // Another user's shortcuts are their own.
  EXPECT_EQ(ReadSteamTitles(root_, kSecondPlayer).Title(kShortcutId), "Unknown game 3000000000");
}

// A title made only of dots still serves as the Title, but FolderName is expected to fall back to
// the unknown name.
TEST_F(SteamTitlesTest, TitleWithNothingLeftForAFolderIsUnknown) {
  home_.Write(kRoot + "/steamapps/appmanifest_7.acf", SteamAppManifestText("7", "...", "Dots"));
  const SteamTitles titles = ReadSteamTitles(root_, kPlayer);
  EXPECT_EQ(titles.Title("7"), "...");
  EXPECT_EQ(titles.FolderName("7"), "Unknown game 7");
}

// Cutting the manifest at half its length loses only game 220's name; the other library's game and
// the shortcut still resolve.
TEST_F(SteamTitlesTest, DamagedManifestCostsItsNameOnly) {
  const std::string whole = SteamAppManifestText("220", "AC/DC: Thunder Road", "ThunderRoad");
  const std::string manifest =
      home_.Write(kRoot + "/steamapps/appmanifest_220.acf", whole.substr(0, whole.size() / 2));
  const SteamTitles titles = ReadSteamTitles(root_, kPlayer);
  EXPECT_EQ(titles.Title("220"), "Unknown game 220");
  EXPECT_EQ(titles.Title("1245620"), "Hollow Meridian");
  EXPECT_EQ(titles.Title(kShortcutId), "Emulated Tides");
  ASSERT_EQ(titles.errors.size(), 1u);
  // The error names the path returned by Write, the same file the reader opened.
  EXPECT_EQ(titles.errors[0].file, manifest);
}

// One damaged shortcuts.vdf: its bytes and the exact reason text expected in the single error.
struct BadShortcutsCase {
  const char* name;
  std::string bytes;  // empty: a folder where the file should be
  std::string reason;
};

// One shortcut whose id is stored as the signed int32 form of kShortcutId.
std::string OneShortcutVdf() {
  return SteamShortcutsVdf({{-1294967296, "Emulated Tides", "/usr/bin/tides"}});
}

// Ends four bytes into "Emulated", so the name has no closing NUL; the expected reason gives the
// offset where that text starts.
std::string CutInsideTheName() {
  return OneShortcutVdf().substr(0, OneShortcutVdf().find("Emulated") + 4);
}

// Overwrites the type byte of the appid field (2) with 0x09; the reason gives the offset of that
// byte.
std::string TypeByteOverwritten() {
  std::string bytes = OneShortcutVdf();
  bytes[bytes.find(std::string("\2appid"))] = '\x09';
  return bytes;
}

// Reuses the full install so each case can also check that games outside the shortcuts keep their
// names.
class SteamTitlesBadShortcutsTest : public SteamTitlesTest,
                                    public ::testing::WithParamInterface<BadShortcutsCase> {};

TEST_P(SteamTitlesBadShortcutsTest, CostTheirNamesOnlyAndAreNamed) {
  // An empty bytes field stands for the case where a folder sits at the file's path; the file is
  // removed first so the folder can take that path.
  if (GetParam().bytes.empty()) {
    std::filesystem::remove(shortcuts_);
    home_.Folder(kRoot + "/userdata/" + kPlayer + "/config/shortcuts.vdf");
  } else {
    home_.Write(kRoot + "/userdata/" + kPlayer + "/config/shortcuts.vdf", GetParam().bytes);
  }
  const SteamTitles titles = ReadSteamTitles(root_, kPlayer);
  EXPECT_EQ(titles.Title(kShortcutId), "Unknown game 3000000000");
  EXPECT_EQ(titles.Title("410"), "Lantern Coast");
  EXPECT_EQ(titles.Title("1245620"), "Hollow Meridian");
  ASSERT_EQ(titles.errors.size(), 1u);
  // Errors carry their launcher, so Steam's problems can be told apart from other launchers'.
  EXPECT_EQ(titles.errors[0].launcher, Launcher::kSteam);
  EXPECT_EQ(titles.errors[0].file, shortcuts_);
  EXPECT_EQ(titles.errors[0].reason, GetParam().reason);
}

// Offsets in the reasons are computed from OneShortcutVdf itself, so they follow any change in the
// builder's layout.
INSTANTIATE_TEST_SUITE_P(
    Files, SteamTitlesBadShortcutsTest,
    ::testing::Values(
        BadShortcutsCase{"CutShortInsideAName", CutInsideTheName(),
                         "byte " + std::to_string(OneShortcutVdf().find("Emulated")) +
                             ": the data ends inside the text of \"AppName\" (its closing NUL "
                             "is missing)"},
        BadShortcutsCase{"DamagedTypeByte", TypeByteOverwritten(),
                         "byte " + std::to_string(OneShortcutVdf().find(std::string("\2appid"))) +
                             ": the type byte 0x09 is not a KeyValues type"},
        BadShortcutsCase{"NotAShortcutsList", BinaryVdf().Node("config").End().End().Bytes(),
                         "no \"shortcuts\" node: not a list of shortcuts"},
        BadShortcutsCase{"AFolder", "", "a folder, not a regular file"}),
    [](const auto& row) { return std::string(row.param.name); });

// A single shortcut entry and the id=name lines expected from it.
struct ShortcutCase {
  const char* name;
  BinaryVdf entry;
  std::string found;  // id=name per shortcut read
};

// Reads shortcuts from bytes alone, with no install or fixture home.
class SteamShortcutsTest : public ::testing::TestWithParam<ShortcutCase> {};

// Wraps the entry as shortcut "0" inside a "shortcuts" node; the three End calls close "0",
// "shortcuts" and then the outer list.
TEST_P(SteamShortcutsTest, Read) {
  const std::string bytes = BinaryVdf()
                                .Node("shortcuts")
                                .Node("0")
                                .Raw(GetParam().entry.Bytes())
                                .End()
                                .End()
                                .End()
                                .Bytes();
  std::string found;
  // Each kept shortcut adds one id=name line, so an entry that is left out leaves the string
  // empty.
  for (const SteamShortcut& s : ReadSteamShortcuts(ReadBinaryKeyValues(bytes))) {
    found += s.app_id + "=" + s.name + "\n";
  }
  EXPECT_EQ(found, GetParam().found);
}

// Worked ids: int32 -1 reads as 4294967295 and INT32_MIN as 2147483648. Ids given as text, in
// signed or unsigned form, end up the same, and the lower-case "appname" key is accepted too.
// Entries with no id, an id past 32 bits, a non-numeric or empty id, or an empty name are dropped.
INSTANTIATE_TEST_SUITE_P(
    AppIds, SteamShortcutsTest,
    ::testing::Values(
        ShortcutCase{"SignedInt", BinaryVdf().Int32("appid", -1294967296).Text("AppName", "T"),
                     "3000000000=T\n"},
        ShortcutCase{"HighBitOnly",
                     BinaryVdf()
                         .Int32("appid", std::numeric_limits<std::int32_t>::min())
                         .Text("AppName", "T"),
                     "2147483648=T\n"},
        ShortcutCase{"MinusOne", BinaryVdf().Int32("appid", -1).Text("AppName", "T"),
                     "4294967295=T\n"},
        ShortcutCase{"PositiveInt", BinaryVdf().Int32("appid", 1234).Text("AppName", "T"),
                     "1234=T\n"},
        ShortcutCase{"UnsignedText", BinaryVdf().Text("appid", "3000000000").Text("AppName", "T"),
                     "3000000000=T\n"},
        ShortcutCase{"SignedText", BinaryVdf().Text("appid", "-1294967296").Text("AppName", "T"),
                     "3000000000=T\n"},
        ShortcutCase{"OlderLowerCaseKeys", BinaryVdf().Int32("appid", 5).Text("appname", "T"),
                     "5=T\n"},
        ShortcutCase{"NoAppIdLeftOut", BinaryVdf().Text("AppName", "T").Text("exe", "/bin/t"), ""},
        ShortcutCase{"AppIdPast32BitsLeftOut",
                     BinaryVdf().Uint64("appid", 1ull << 40).Text("AppName", "T"), ""},
        ShortcutCase{"AppIdNotANumberLeftOut",
                     BinaryVdf().Text("appid", "12abc").Text("AppName", "T"), ""},
        ShortcutCase{"EmptyAppIdLeftOut", BinaryVdf().Text("appid", "").Text("AppName", "T"), ""},
        ShortcutCase{"NoNameLeftOut", BinaryVdf().Int32("appid", 5).Text("AppName", ""), ""}),
    [](const auto& row) { return std::string(row.param.name); });

// One id=name line per user, in the order SteamScreenshotUsers returns them.
std::string Users(const SteamUsers& found) {
  std::string users;
  for (const SteamUser& user : found.users) users += user.id + "=" + user.name + "\n";
  return users;
}

// Each added folder fails one rule: 11111111 has thumbnails only, 22222222 has a PNG and a folder
// named .jpg, 33333333 has a non-numeric app folder, "anonymous" is not a number, and 4294967296
// does not fit in 32 bits.
TEST_F(SteamTitlesTest, UsersWithScreenshotsNamedByPersona) {
  // Not users with screenshots: thumbnails alone, no picture Steam takes, not an account.
  home_.Write(kRoot + "/userdata/11111111/760/remote/410/screenshots/thumbnails/a.jpg", "x");
  home_.Write(kRoot + "/userdata/22222222/760/remote/410/screenshots/a.png", "x");
  home_.Folder(kRoot + "/userdata/22222222/760/remote/410/screenshots/folder.jpg");
  home_.Write(kRoot + "/userdata/33333333/760/remote/tf2/screenshots/a.jpg", "x");
  home_.Write(kRoot + "/userdata/anonymous/760/remote/410/screenshots/a.jpg", "x");
  home_.Write(kRoot + "/userdata/4294967296/760/remote/410/screenshots/a.jpg", "x");
  const SteamUsers found = SteamScreenshotUsers(root_);
  // The second player is named by the PersonaName in loginusers.vdf; kPlayer has no block there
  // and is named by its own id.
  EXPECT_EQ(Users(found), "27182818=Second Player\n31415926=31415926\n");
  EXPECT_TRUE(found.errors.empty());
}

// A list cut off inside a quoted id names nobody, yet the users with screenshots are still listed
// under their ids.
TEST_F(SteamTitlesTest, DamagedLoginListNamesNobodyAndIsNamed) {
  const std::string list = home_.Write(kRoot + "/config/loginusers.vdf", "\"users\"\n{\n\t\"7656");
  const SteamUsers found = SteamScreenshotUsers(root_);
  EXPECT_EQ(Users(found), "27182818=27182818\n31415926=31415926\n");
  ASSERT_EQ(found.errors.size(), 1u);
  EXPECT_EQ(found.errors[0].file, list);
  EXPECT_EQ(found.errors[0].reason,
            "line 3: a quoted text is not closed (the file ends inside it)");
}

// loginusers.vdf with one block per SteamID64 and its "MostRecent".
std::string LoginUsers(const std::vector<std::pair<std::uint64_t, const char*>>& users) {
  // Each block's key is 76561197960265728 plus the account, for example 111 becomes
  // 76561197960265839.
  std::string text = "\"users\"\n{\n";
  for (const auto& [account, recent] : users) {
    text += "\t\"" + std::to_string(76561197960265728ull + account) +
            "\"\n\t{\n\t\t\"AccountName\"\t\t\"a\"\n\t\t\"MostRecent\"\t\t\"" + recent +
            "\"\n\t}\n";
  }
  return text + "}\n";
}

// The user marked MostRecent wins only when that user has a folder under userdata. Otherwise the
// folder with the lowest number is chosen, compared as numbers: 90 comes before 100 even though
// "100" sorts first as text. Without any numeric folder the result is empty.
TEST(SteamCurrentUserTest, TheUserLoggedInLastElseTheFirstFolder) {
  const struct {
    const char* name;
    std::vector<const char*> folders;  // below userdata/
    std::optional<std::string> login_users;
    const char* user;
  } rows[] = {
      {"marked most recent", {"111", "222"}, LoginUsers({{111, "0"}, {222, "1"}}), "222"},
      {"most recent without a folder", {"222", "111"}, LoginUsers({{333, "1"}, {222, "0"}}), "111"},
      {"no login list", {"555"}, std::nullopt, "555"},
      {"a damaged list", {"222", "111"}, std::string("\"users\"\n{\n\t\"7656"), "111"},
      {"a list of something else", {"111", "222"}, std::string("\"x\" { }"), "111"},
      {"ids by number, not by name", {"90", "100"}, std::nullopt, "90"},
      {"not account folders", {"anonymous", "ac"}, LoginUsers({{111, "1"}}), ""},
      {"no userdata", {}, LoginUsers({{111, "1"}}), ""},
  };
  // Each row builds its own home, so no folder or list carries over between rows.
  for (const auto& row : rows) {
    FixtureHome home;
    const std::string root = home.Folder("Steam");
    for (const char* folder : row.folders) home.Folder(std::string("Steam/userdata/") + folder);
    if (row.login_users) home.Write("Steam/config/loginusers.vdf", *row.login_users);
    // The row's name is added to a failure message, so the failing row shows up in the output.
    EXPECT_EQ(SteamCurrentUser(root), row.user) << row.name;
  }
}

}  // namespace
}  // namespace kestrello
