// The profile editor's form without a widget: format rules, what Save checks and when it is
// enabled, the example line, filling from installed games and what a later choice clears,
// opening a stored profile, Steam's folders, and the reset of every close.
#include "profiles/ProfileForm.h"

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace kestrello {
namespace {

using Format = PictureFormat;

// Steam's folders here: /steam/.../screenshots or /steam/.../remote, a trailing '/' allowed.
bool SteamFolder(std::string_view folder) {
  // One trailing '/' is dropped unless the folder is "/" itself. For example,
  // "/steam/userdata/1/760/remote/" becomes ".../remote", has the "/steam/" prefix and is
  // accepted, while ".../remot" is not.
  if (folder.size() > 1 && folder.back() == '/') folder.remove_suffix(1);
  auto ends = [&](std::string_view end) {
    return folder.size() >= end.size() && folder.substr(folder.size() - end.size()) == end;
  };
  return folder.substr(0, 7) == "/steam/" && (ends("/screenshots") || ends("/remote"));
}

// Shows which mask and name the example was last built from.
std::string Expansion(std::string_view mask, std::string_view name) {
  // For example, mask "%dd%_" with name "X" gives "[%dd%_|X]", which Example then places between
  // "c:\\" and "test.jpg".
  return "[" + std::string(mask) + "|" + std::string(name) + "]";
}

// Every form built here gets both the folder test and the expansion; a plain ProfileForm() is used
// where a test checks their absence.
ProfileForm MakeForm() { return ProfileForm(&SteamFolder, &Expansion); }

void Fill(ProfileForm& form, const std::string& name, const std::string& exe, const std::string& in,
          const std::string& out) {
  form.SetName(name);
  form.SetExecutable(exe);
  form.SetInputFolder(in);
  form.SetOutputFolder(out);
}

// Given in field order: name, executables, screenshot_folder, a flag, the drive that WindowsDrive
// reports, and a second flag; ChooseGame fills in the first executable.
GameChoice HalfLife() {
  return {"Half-Life 2",
          {"/games/hl2/hl2_linux", "/games/hl2/hl2.sh"},
          "/steam/userdata/1/760/remote/220/screenshots",
          true,
          "",
          false};
}
GameChoice Quake() {
  // Quake() fills an executable and a drive but no folder, and Zeta() has only its name, so
  // choosing Zeta() shows what an earlier game's values are cleared to.
  return {"Quake", {"/games/quake/quake.exe"}, "", false, "/pfx/drive_c", false};
}
GameChoice Zeta() { return {"Zeta", {}, "", false, "", false}; }
// Its screenshot folder ends in "/remote", which SteamFolder accepts, and choosing it also gives
// the form a mask.
GameChoice EverySteamGame() {
  return {"All Steam games of Deck",
          {"/steam/ubuntu12_32/reaper"},
          "/steam/userdata/1/760/remote",
          true,
          "",
          true};
}

TEST(ProfileForm, FormatRules) {
  const struct {
    const char* name;
    bool steam_folder;
    bool keep_before;
    Format in, out;
    bool keep_after, keep_enabled, quality_enabled;
  } rows[] = {
      {"different formats keep the tick", false, true, Format::kTga, Format::kPng, true, true,
       false},
      {"equal formats clear and disable it", false, true, Format::kBmp, Format::kBmp, false, false,
       false},
      {"JPG to JPG takes the quality", false, true, Format::kJpg, Format::kJpg, false, false, true},
      {"Steam's folder keeps the tick", true, true, Format::kJpg, Format::kJpg, true, false, true},
      {"WebP takes the quality", false, false, Format::kPng, Format::kWebp, false, true, true},
      {"AVIF to WebP is no equal pair", false, true, Format::kAvif, Format::kWebp, true, true,
       true},
  };
  // Each row starts from StartAdd, sometimes on a folder SteamFolder accepts, then sets the tick
  // and quality 70 and picks input before output. Equal formats clear and disable the tick unless
  // the folder is accepted. Quality is enabled only for JPG or WebP output.
  for (const auto& row : rows) {
    ProfileForm form = MakeForm();
    form.StartAdd();
    if (row.steam_folder) form.ChooseInputFolder("/steam/userdata/1/760/remote/9/screenshots");
    form.SetKeepOriginal(row.keep_before);
    form.SetQuality(70);
    form.PickInputFormat(row.in);
    form.PickOutputFormat(row.out);
    EXPECT_EQ(form.Fields().InputFormat, row.in) << row.name;
    EXPECT_EQ(form.Fields().OutputFormat, row.out) << row.name;
    EXPECT_EQ(form.Fields().KeepOriginal, row.keep_after) << row.name;
    EXPECT_EQ(form.KeepOriginalEnabled(), row.keep_enabled) << row.name;
    EXPECT_EQ(form.QualityEnabled(), row.quality_enabled) << row.name;
    // Quality stays 70 even while its control is disabled.
    EXPECT_EQ(form.Fields().JpegQuality, 70) << row.name << ": kept and stored when disabled";
  }
  // Different formats again: enabled, but not ticked again.
  ProfileForm form = MakeForm();
  // With no StartAdd, the form starts at BMP to JPG, as EditShowsTheStoredProfile's reset formats
  // show. BMP output makes an equal pair that clears the tick, and TGA input then re-enables the
  // box without ticking it again.
  form.SetKeepOriginal(true);
  form.PickOutputFormat(Format::kBmp);
  form.PickInputFormat(Format::kTga);
  EXPECT_TRUE(form.KeepOriginalEnabled());
  EXPECT_FALSE(form.Fields().KeepOriginal);
}

TEST(ProfileForm, SaveChecksRequiredFieldsThenFoldersThenTheProfileRules) {
  GamesList games;
  GameProfile alpha;
  alpha.GameName = "Alpha";
  alpha.ExeFile = "/games/alpha";
  const ProfileId alpha_id = games.Add(alpha);

  // Rows follow the check order: the four required fields by label, then whether both folders are
  // full paths, then the mask, then the name. A full path starts with / or a drive letter, and the
  // executable is exempt. The name must not match another profile's, ignoring case, though the
  // profile being edited may keep its own.
  const struct {
    const char* name;
    bool edit_alpha;
    std::string game, exe, in, out, mask;
    std::optional<ProfileRule> rule;
    std::string reason;
  } rows[] = {
      {"all filled", false, "Doom", "/doom", "/in", "/out", "", std::nullopt, ""},
      {"empty name", false, "", "/doom", "/in", "/out", "", ProfileRule::kFieldEmpty,
       "The field \"Profile - Game Name\" is empty"},
      {"empty executable", false, "Doom", "", "/in", "/out", "", ProfileRule::kFieldEmpty,
       "The field \"Game's Executeable\" is empty"},
      {"empty screenshots folder", false, "Doom", "/doom", "", "/out", "", ProfileRule::kFieldEmpty,
       "The field \"Game Screenshots Folder\" is empty"},
      {"empty converted folder", false, "Doom", "/doom", "/in", "", "", ProfileRule::kFieldEmpty,
       "The field \"Converted Screenshots Folder\" is empty"},
      {"the first empty field is named", false, "", "/doom", "", "/out", "",
       ProfileRule::kFieldEmpty, "The field \"Profile - Game Name\" is empty"},
      {"empty before the mask", false, "Doom", "/doom", "", "/out", "\\x", ProfileRule::kFieldEmpty,
       "The field \"Game Screenshots Folder\" is empty"},
      {"relative screenshots folder", false, "Doom", "/doom", "shots", "/out", "",
       ProfileRule::kFolderNotFullPath,
       "The folder \"shots\" of the field \"Game Screenshots Folder\" is not a full path"},
      {"home not expanded", false, "Doom", "/doom", "/in", "~/Pictures", "",
       ProfileRule::kFolderNotFullPath,
       "The folder \"~/Pictures\" of the field \"Converted Screenshots Folder\" is not a full "
       "path"},
      {"a Windows profile's folders", false, "Doom", "C:\\doom.exe", "C:\\Shots", "d:\\Out", "",
       std::nullopt, ""},
      {"an executable by name alone", false, "Doom", "doom.exe", "/in", "/out", "", std::nullopt,
       ""},
      {"then the mask", false, "Doom", "/doom", "/in", "/out", "a//b",
       ProfileRule::kMaskDoubleSeparator, ""},
      {"then the other profiles", false, "ALPHA", "/doom", "/in", "/out", "",
       ProfileRule::kNameTaken, ""},
      {"but not the one edited", true, "alpha", "/games/ALPHA", "/in", "/out", "", std::nullopt,
       ""},
  };
  for (const auto& row : rows) {
    ProfileForm form = MakeForm();
    if (row.edit_alpha)
      form.StartEdit(alpha_id, alpha);
    else
      form.StartAdd();
    Fill(form, row.game, row.exe, row.in, row.out);
    form.SetMask(row.mask);
    // Empty when saving may go ahead, otherwise the first broken rule with its reason, caption and
    // message.
    const std::optional<ProfileProblem> problem = form.CheckSave(games);
    ASSERT_EQ(problem.has_value(), row.rule.has_value()) << row.name;
    if (!problem) continue;
    EXPECT_EQ(problem->rule, *row.rule) << row.name;
    if (!row.reason.empty()) {
      EXPECT_EQ(problem->reason, row.reason) << row.name;
    }
  }

  ProfileForm form = MakeForm();
  form.StartAdd();
  Fill(form, "Doom", "/doom", "", "/out");
  const std::optional<ProfileProblem> empty = form.CheckSave(games);
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->caption, "Empty Field");
  // The message is the reason followed by ",\r" and a request to fix it; the caption differs by
  // rule.
  EXPECT_EQ(empty->message,
            "The field \"Game Screenshots Folder\" is empty,\rplease fill it in before saving the "
            "profile.");
  form.SetInputFolder("shots");
  const std::optional<ProfileProblem> relative = form.CheckSave(games);
  ASSERT_TRUE(relative);
  EXPECT_EQ(relative->caption, "Error in folder!");
  EXPECT_EQ(relative->message,
            "The folder \"shots\" of the field \"Game Screenshots Folder\" is not a full path,\r"
            "please give the whole path, starting with /, before saving the profile.");
}

// The field handlers only ever enable Save; showing and closing set it.
TEST(ProfileForm, SaveEnabledOnceTheFieldsAreFilled) {
  ProfileForm form = MakeForm();
  form.StartAdd();
  form.Show();
  EXPECT_FALSE(form.SaveEnabled());
  Fill(form, "Doom", "/doom", "/in", "");
  EXPECT_FALSE(form.SaveEnabled());
  form.SetOutputFolder("/out");
  EXPECT_TRUE(form.SaveEnabled());
  form.SetName("");
  // Emptying a field after Save was enabled leaves it enabled; only RequiredFieldsFilled turns
  // false.
  EXPECT_TRUE(form.SaveEnabled());
  EXPECT_FALSE(form.RequiredFieldsFilled());
  // Show sets Save from RequiredFieldsFilled, so Save is disabled again here.
  form.Show();
  EXPECT_FALSE(form.SaveEnabled());
  form.SetName("Doom");
  EXPECT_TRUE(form.SaveEnabled());
  form.Reset();
  EXPECT_FALSE(form.SaveEnabled());

  GameProfile stored;
  stored.GameName = "Doom";
  stored.ExeFile = "/doom";
  stored.InputFolder = "/in";
  stored.OutputFolder = "/out";
  GamesList games;
  // A stored profile with all four required fields filled enables Save as soon as it is shown.
  form.StartEdit(games.Add(stored), stored);
  form.Show();
  EXPECT_TRUE(form.SaveEnabled());
}

// Each step on one form, and the example it leaves.
TEST(ProfileForm, ExampleFollowsTheMaskAndTheNameWhereTheMaskHoldsIt) {
  // One form runs through every step, each depending on the state the earlier steps left.
  ProfileForm form = MakeForm();
  // The example stays empty until a mask is set and is rebuilt on each mask change. A name change
  // rebuilds it only while the mask holds %profile% or %game% in any case. Reset rebuilds it from
  // an empty mask and name.
  const struct {
    const char* step;
    std::function<void(ProfileForm&)> act;
    const char* example;
  } steps[] = {
      {"before any change", [](ProfileForm&) {}, ""},
      {"a name, no mask", [](ProfileForm& f) { f.SetName("Doom"); }, ""},
      {"a mask", [](ProfileForm& f) { f.SetMask("%dd%_"); }, "c:\\[%dd%_|Doom]test.jpg"},
      {"the name without a token", [](ProfileForm& f) { f.SetName("Quake"); },
       "c:\\[%dd%_|Doom]test.jpg"},
      {"%profile% in any case", [](ProfileForm& f) { f.SetMask("%PROFILE%_"); },
       "c:\\[%PROFILE%_|Quake]test.jpg"},
      {"the name with %profile%", [](ProfileForm& f) { f.SetName("Doom"); },
       "c:\\[%PROFILE%_|Doom]test.jpg"},
      {"%game%", [](ProfileForm& f) { f.SetMask("%Game%/"); }, "c:\\[%Game%/|Doom]test.jpg"},
      {"the name with %game%", [](ProfileForm& f) { f.SetName("Hexen"); },
       "c:\\[%Game%/|Hexen]test.jpg"},
      {"a close empties the mask", [](ProfileForm& f) { f.Reset(); }, "c:\\[|]test.jpg"},
      {"an empty mask emptied again", [](ProfileForm& f) { f.Reset(); }, "c:\\[|]test.jpg"},
  };
  for (const auto& step : steps) {
    step.act(form);
    EXPECT_EQ(form.Example(), step.example) << step.step;
  }
  // Without an expansion, the mask as typed.
  ProfileForm plain;
  plain.SetMask("%dd%/");
  // Without an expansion, the mask goes between "c:\\" and "test.jpg" as typed.
  EXPECT_EQ(plain.Example(), "c:\\%dd%/test.jpg");
}

TEST(ProfileForm, InstalledGameFillsNameExecutableAndFolder) {
  ProfileForm form = MakeForm();
  form.StartAdd();
  form.SetAutoConvert(true);
  form.SetOutputFolder("/converted");
  // The output folder and AutoConvert set before the choice are kept.
  form.ChooseGame(HalfLife());
  const GameProfile& f = form.Fields();
  EXPECT_EQ(f.GameName, "Half-Life 2");
  EXPECT_EQ(f.ExeFile, "/games/hl2/hl2_linux");
  EXPECT_EQ(form.ExecutableChoices(), HalfLife().executables);
  EXPECT_EQ(f.InputFolder, HalfLife().screenshot_folder);
  // This choice sets JPG input, which with the starting JPG output makes an equal pair.
  EXPECT_EQ(f.InputFormat, Format::kJpg);
  // Steam's folder: originals kept; JPG to JPG disables the box with its tick.
  EXPECT_TRUE(f.KeepOriginal);
  // The folder is one SteamFolder accepts, so its tick survives the equal pair while the box is
  // disabled. Save is enabled because name, executable and both folders are now filled.
  EXPECT_FALSE(form.KeepOriginalEnabled());
  EXPECT_TRUE(form.SteamNoteShown());
  EXPECT_TRUE(f.AutoConvert);
  EXPECT_EQ(f.OutputFolder, "/converted");
  EXPECT_TRUE(f.DirMask.empty());
  EXPECT_FALSE(f.UseDirMask);
  EXPECT_TRUE(form.SaveEnabled());
  // Another output format: the tick stays, the user's to change.
  form.PickOutputFormat(Format::kPng);
  // A different pair re-enables the box, and the tick set earlier stays.
  EXPECT_TRUE(form.KeepOriginalEnabled());
  EXPECT_TRUE(form.Fields().KeepOriginal);
}

TEST(ProfileForm, EverySteamGameSortsEachGameIntoAFolder) {
  ProfileForm form = MakeForm();
  form.StartAdd();
  form.ChooseGame(EverySteamGame());
  EXPECT_EQ(form.Fields().ExeFile, "/steam/ubuntu12_32/reaper");
  EXPECT_EQ(form.Fields().InputFolder, "/steam/userdata/1/760/remote");
  // The choice sets the mask "%game%\\" and turns UseDirMask on; KeepOriginal is ticked because
  // SteamFolder accepts the folder.
  EXPECT_EQ(form.Fields().DirMask, "%game%\\");
  EXPECT_TRUE(form.Fields().UseDirMask);
  EXPECT_TRUE(form.Fields().KeepOriginal);
  // A later ordinary game leaves the mask as it is.
  form.ChooseGame(HalfLife());
  // The second choice brings no mask, and the one already set stays with UseDirMask on.
  EXPECT_EQ(form.Fields().DirMask, "%game%\\");
  EXPECT_TRUE(form.Fields().UseDirMask);
}

// A first game, the user's changes, a second game: what the second clears.
TEST(ProfileForm, LaterChoiceClearsOnlyWhatTheEarlierFilled) {
  const struct {
    const char* name;
    GameChoice first;
    std::function<void(ProfileForm&)> user;
    GameChoice second;
    const char* exe;
    const char* folder;
    Format input;
    const char* drive;
  } rows[] = {
      {"the second knows nothing", HalfLife(), [](ProfileForm&) {}, Zeta(), "", "", Format::kJpg,
       ""},
      {"a folder typed since", HalfLife(), [](ProfileForm& f) { f.SetInputFolder("/my/shots"); },
       Zeta(), "", "/my/shots", Format::kJpg, ""},
      {"an executable chosen since", HalfLife(),
       [](ProfileForm& f) { f.SetExecutable("/games/zeta/zeta"); }, Zeta(), "/games/zeta/zeta", "",
       Format::kJpg, ""},
      {"the user's own before any game", Zeta(),
       [](ProfileForm& f) {
         f.PickInputFormat(Format::kTga);
         f.ChooseInputFolder("/my/shots");
       },
       Quake(), "/games/quake/quake.exe", "/my/shots", Format::kTga, "/pfx/drive_c"},
      {"the drive of the last game", Quake(), [](ProfileForm&) {}, Zeta(), "", "", Format::kBmp,
       ""},
      {"each field its own", Quake(), [](ProfileForm&) {}, HalfLife(), "/games/hl2/hl2_linux",
       "/steam/userdata/1/760/remote/220/screenshots", Format::kJpg, ""},
  };
  // A later choice empties the executable and folder only while they still hold what the earlier
  // choice put there. It keeps the input format and replaces the drive with the new game's, which
  // is empty for Zeta().
  for (const auto& row : rows) {
    ProfileForm form = MakeForm();
    form.StartAdd();
    form.ChooseGame(row.first);
    row.user(form);
    form.ChooseGame(row.second);
    EXPECT_EQ(form.Fields().GameName, row.second.name) << row.name;
    EXPECT_EQ(form.Fields().ExeFile, row.exe) << row.name;
    EXPECT_EQ(form.Fields().InputFolder, row.folder) << row.name;
    EXPECT_EQ(form.Fields().InputFormat, row.input) << row.name;
    EXPECT_EQ(form.WindowsDrive(), row.drive) << row.name;
    // ExecutableChoices lists the last chosen game's executables, an empty list for Zeta().
    EXPECT_EQ(form.ExecutableChoices(), row.second.executables) << row.name;
  }
}

// Codes of no format leave the starting BMP input and JPG output shown. AVIF as output shows as
// JPG, since FormatWritable is false for it, while AVIF input is kept. The tick shows as stored,
// even for an equal pair whose box is disabled.
TEST(ProfileForm, EditShowsTheStoredProfile) {
  const struct {
    const char* name;
    Format in, out;
    bool keep;
    Format shown_in, shown_out;
    bool quality_enabled, keep_enabled;
  } rows[] = {
      {"equal formats keep the stored tick", Format::kPng, Format::kPng, true, Format::kPng,
       Format::kPng, false, false},
      {"codes of no format leave the reset ones", Format{9}, Format{7}, false, Format::kBmp,
       Format::kJpg, true, true},
      {"AVIF is no output", Format::kWebp, Format::kAvif, true, Format::kWebp, Format::kJpg, true,
       true},
      {"WebP output", Format::kAvif, Format::kWebp, true, Format::kAvif, Format::kWebp, true, true},
  };
  for (const auto& row : rows) {
    GameProfile stored;
    stored.GameName = "Doom";
    stored.ExeFile = "/doom";
    stored.InputFolder = "/steam/userdata/1/760/remote/9/screenshots";
    stored.OutputFolder = "/out";
    stored.InputFormat = row.in;
    stored.OutputFormat = row.out;
    stored.KeepOriginal = row.keep;
    stored.JpegQuality = 0;  // brought to the range
    stored.ResizeWidth = 5000;
    stored.ResizeHeight = 600;
    stored.DirMask = "%profile%_";
    stored.UseDirMask = stored.AutoConvert = true;
    GamesList games;
    const ProfileId id = games.Add(stored);
    ProfileForm form = MakeForm();
    form.StartAdd();
    // StartEdit after StartAdd takes the form out of add mode and records the edited id.
    form.StartEdit(id, stored);
    EXPECT_FALSE(form.AddMode()) << row.name;
    EXPECT_EQ(form.EditedId(), id) << row.name;
    EXPECT_EQ(form.Fields().InputFormat, row.shown_in) << row.name;
    EXPECT_EQ(form.Fields().OutputFormat, row.shown_out) << row.name;
    EXPECT_EQ(form.QualityEnabled(), row.quality_enabled) << row.name;
    EXPECT_EQ(form.KeepOriginalEnabled(), row.keep_enabled) << row.name;
    // Steam's folder shows its note; the tick is the stored one.
    EXPECT_TRUE(form.SteamNoteShown()) << row.name;
    EXPECT_EQ(form.Fields().KeepOriginal, row.keep) << row.name;
    // Quality 0 is raised to 1 and width 5000 lowered to kMaxResizeWidth, while height 600 is in
    // range and kept.
    EXPECT_EQ(form.Fields().JpegQuality, 1) << row.name;
    EXPECT_EQ(form.Fields().ResizeWidth, kMaxResizeWidth) << row.name;
    EXPECT_EQ(form.Fields().ResizeHeight, 600) << row.name;
    // The example is built at once from the stored mask, which holds %profile%, and the stored
    // name.
    EXPECT_EQ(form.Example(), "c:\\[%profile%_|Doom]test.jpg") << row.name;
  }
}

// Reaching Steam's folder ticks "Keep original file" once; the user may untick it.
TEST(ProfileForm, SteamsFolderTypedOrChosen) {
  const std::string steam = "/steam/userdata/1/760/remote/9/screenshots";
  ProfileForm form = MakeForm();
  form.StartAdd();
  // Typed letter by letter: the first folder of Steam's on the way (the user's folder of
  // every game) ticks it.
  const std::size_t remote = steam.find("/9/");
  // The prefix of length remote ends in "/remote", the first one SteamFolder accepts. From there
  // on the tick stays, although the longer prefixes in between are not accepted.
  for (std::size_t i = 1; i <= steam.size(); ++i) {
    form.SetInputFolder(steam.substr(0, i));
    ASSERT_EQ(form.Fields().KeepOriginal, i >= remote) << i;
  }
  EXPECT_TRUE(form.SteamNoteShown());
  form.SetKeepOriginal(false);
  form.SetInputFolder(steam + "/");
  // Typing while already on an accepted folder does not tick again, so the user's untick holds.
  EXPECT_FALSE(form.Fields().KeepOriginal);
  // Chosen again in the browser: ticked again.
  form.ChooseInputFolder(steam);
  // Choosing such a folder in the browser ticks it each time.
  EXPECT_TRUE(form.Fields().KeepOriginal);
  // Another folder: the note goes, the tick is the user's.
  form.ChooseInputFolder("/shots");
  EXPECT_FALSE(form.SteamNoteShown());
  // Moving to a folder that is not accepted hides the note but does not untick.
  EXPECT_TRUE(form.Fields().KeepOriginal);
  // Without a test of Steam's folders, none is.
  ProfileForm plain;
  plain.ChooseInputFolder(steam);
  EXPECT_FALSE(plain.SteamNoteShown());
  // A form without the folder test accepts no folder, so it shows no note and sets no tick.
  EXPECT_FALSE(plain.Fields().KeepOriginal);
}

TEST(ProfileForm, EveryCloseResets) {
  GameProfile stored;
  stored.GameName = "Doom";
  stored.ExeFile = "/doom";
  stored.InputFolder = "/in";
  stored.OutputFolder = "/out";
  stored.InputFormat = stored.OutputFormat = Format::kPng;
  stored.AutoConvert = stored.ResizeImages = stored.KeepOriginal = stored.UseDirMask = true;
  stored.JpegQuality = 10;
  stored.ResizeWidth = stored.ResizeHeight = 100;
  stored.DirMask = "x";
  GamesList games;
  ProfileForm form = MakeForm();
  // The form goes through an edit, a game choice and Show before the single Reset.
  form.StartEdit(games.Add(stored), stored);
  form.ChooseGame(Quake());
  form.Show();
  form.Reset();
  GameProfile reset;
  reset.JpegQuality = 85;
  reset.ResizeWidth = 640;
  reset.ResizeHeight = 480;
  // After a reset the fields are a default GameProfile except for quality 85 and a size of 640 by
  // 480.
  EXPECT_EQ(form.Fields(), reset);
  EXPECT_FALSE(form.AddMode());
  // EditedId is empty and AddMode is false, so the form is in neither mode until StartAdd or
  // StartEdit.
  EXPECT_FALSE(form.EditedId());
  EXPECT_FALSE(form.SaveEnabled());
  EXPECT_TRUE(form.QualityEnabled());
  EXPECT_TRUE(form.KeepOriginalEnabled());
  EXPECT_TRUE(form.ExecutableChoices().empty());
  EXPECT_TRUE(form.WindowsDrive().empty());
  // The game's executable is no longer the one a next choice may clear.
  form.StartAdd();
  form.SetExecutable("/games/quake/quake.exe");
  form.ChooseGame(Zeta());
  // The typed executable equals Quake()'s, but the reset forgot what the game had filled, so
  // choosing Zeta() keeps it.
  EXPECT_EQ(form.Fields().ExeFile, "/games/quake/quake.exe");
}

TEST(ProfileForm, ProfileOfAnInstalledGame) {
  GamesList games;
  GameProfile p;
  p.GameName = "Half-Life 2";
  p.ExeFile = "/games/other";
  const ProfileId hl2 = games.Add(p);
  p.GameName = "Doom";
  p.ExeFile = "/Games/Quake/QUAKE.EXE";
  const ProfileId doom = games.Add(p);
  const struct {
    const char* name;
    GameChoice game;
    std::optional<ProfileId> profile;
  } rows[] = {
      {"by name, A-Z folded", {"HALF-LIFE 2", {}, "", false, "", false}, hl2},
      {"by executable, A-Z folded", Quake(), doom},
      {"by any of its executables",
       {"Q", {"/x", "/games/quake/quake.exe"}, "", false, "", false},
       doom},
      {"neither", Zeta(), std::nullopt},
      {"no name matches no empty name", {"", {""}, "", false, "", false}, std::nullopt},
  };
  // ProfileOfGame returns the id of a profile whose name equals the game's name, or whose
  // executable equals any of the game's executables, with A-Z case folded in both comparisons. It
  // returns nullopt when none matches, including for an empty name and executable.
  for (const auto& row : rows) EXPECT_EQ(ProfileOfGame(games, row.game), row.profile) << row.name;
}

}  // namespace
}  // namespace kestrello
