/*
 * Tests how a live GamesList takes in profiles read from storage. AdoptProfiles matches profiles
 * by name, keeping a matched profile's id and its running and converting state. FollowedProfiles
 * loads a profiles file and a settings ini and, on each Refresh, adopts changes to the file once
 * they have held still for one look. The fixture's Store rewrites the profiles file in a TempDir,
 * and a RecordingLog collects what Refresh says.
 */
#include "watch/FollowedProfiles.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "convert/ConvertTest_support.h"

namespace kestrello {
namespace {

namespace fs = std::filesystem;

// Only the name and the input folder vary, so matching is by name alone.
GameProfile Named(const std::string& name, const std::string& folder = "/in") {
  return TestProfile(name, PictureFormat::kBmp, PictureFormat::kPng, folder, "/out");
}

// Doom matches by name, so it keeps its id and flags but takes the stored folder. Thief, absent
// from the stored list, is dropped, and Quake is added after Doom.
TEST(AdoptProfilesTest, SameNameKeepsItsIdAndStateTheOthersGoAndCome) {
  GamesList games;
  const ProfileId doom = games.Add(Named("Doom"));
  const ProfileId thief = games.Add(Named("Thief"));
  games.SetRunning(doom, true);
  games.SetConverting(doom, true);
  GamesList stored;
  stored.Add(Named("Quake"));
  stored.Add(Named("Doom", "/elsewhere"));

  EXPECT_TRUE(AdoptProfiles(games, stored));
  ASSERT_EQ(games.Count(), 2);
  EXPECT_EQ(games.Find(doom)->InputFolder, "/elsewhere");
  EXPECT_TRUE(games.State(doom).running);
  EXPECT_TRUE(games.State(doom).converting);
  EXPECT_FALSE(games.Contains(thief));
  EXPECT_EQ(games.At(1).GameName, "Quake");
  EXPECT_FALSE(AdoptProfiles(games, stored)) << "nothing new";
}

class FollowedProfilesTest : public ::testing::Test {
 protected:
  // Each call replaces the whole file with a list of just these names.
  void Store(std::initializer_list<const char*> names) {
    GamesList list;
    for (const char* name : names) list.Add(Named(name));
    list.SaveToFile(profiles_);
  }
  TempDir temp_;
  std::string profiles_ = temp_.Path() + "/profiles.dat";
  std::string ini_ = temp_.Path() + "/kestrello.ini";
  RecordingLog log_;
  GamesList games_;
};

// Traced: the first Refresh after writing two names sees a change and waits. The next sees a
// further change and waits again. The one after finds the file unchanged since the last look and
// adopts three profiles, logging once.
TEST_F(FollowedProfilesTest, ChangeIsReadOnceTheFileHasStayedAsItIsForOneLook) {
  Store({"Doom"});
  FollowedProfiles followed(profiles_, ini_);
  followed.Load(games_);
  ASSERT_EQ(games_.Count(), 1);
  EXPECT_FALSE(followed.Refresh(games_, log_));

  Store({"Doom", "Thief"});
  EXPECT_FALSE(followed.Refresh(games_, log_)) << "just written: it may still be being written";
  Store({"Doom", "Thief", "Quake"});  // and it was
  EXPECT_FALSE(followed.Refresh(games_, log_));
  EXPECT_TRUE(followed.Refresh(games_, log_));
  EXPECT_EQ(games_.Count(), 3);
  EXPECT_EQ(log_.lines, std::vector<std::string>{"The profiles were read again: 3 profiles."});

  EXPECT_FALSE(followed.Paused());
  // The ini change gets the same two looks as the profiles file before Paused is checked.
  std::ofstream(ini_) << "[Settings]\nPauseWatching=1\n";
  followed.Refresh(games_, log_);
  followed.Refresh(games_, log_);
  EXPECT_TRUE(followed.Paused());
}

TEST_F(FollowedProfilesTest, FileThatCannotBeReadIsSaidOnceAndTheListKept) {
  Store({"Doom"});
  FollowedProfiles followed(profiles_, ini_);
  followed.Load(games_);
  fs::remove(profiles_);
  ASSERT_EQ(::mkfifo(profiles_.c_str(), 0600), 0);  // refused without blocking
  // Four looks at an unreadable file: the list stays at one profile and only a single line is
  // logged.
  for (int look = 0; look < 4; ++look) followed.Refresh(games_, log_);
  EXPECT_EQ(games_.Count(), 1);
  ASSERT_EQ(log_.lines.size(), 1u);
  // rfind at position 0 returns 0 only when the line starts with the path and the given words.
  EXPECT_EQ(log_.lines[0].rfind(profiles_ + " cannot be read again (", 0), 0u) << log_.lines[0];
}

}  // namespace
}  // namespace kestrello
