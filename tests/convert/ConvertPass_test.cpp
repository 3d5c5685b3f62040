#include "convert/ConvertPass.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "ConvertTest_support.h"
#include "convert/JpegFile.h"
#include "convert/PngFile.h"
#include "platform/BmpFile.h"
#include "targa/Targa.h"

namespace kestrello {
namespace {

namespace fs = std::filesystem;

class RecordingHost : public ConversionHost {
 public:
  void Log(const std::string& message) override { lines.push_back(message); }
  bool Closing() const override { return closing; }
  void EnableButtons() override { ++buttons_enabled; }
  void Progress(const std::string& file, int done, int total) override {
    progress.push_back(file + " " + std::to_string(done) + "/" + std::to_string(total));
  }
  std::vector<std::string> lines;
  std::vector<std::string> progress;
  bool closing = false;
  int buttons_enabled = 0;
};

Bitmap TestPicture(int width, int height) {
  Bitmap b;
  b.Reset(width, height, 24);
  for (int y = 0; y < height; ++y) {
    std::uint8_t* row = b.ScanLine(y);
    for (int x = 0; x < width; ++x) {
      row[3 * x] = static_cast<std::uint8_t>(x * 16);
      row[3 * x + 1] = static_cast<std::uint8_t>(y * 32);
      row[3 * x + 2] = 200;
    }
  }
  return b;
}

void WritePicture(std::uint8_t format, const std::string& path, const Bitmap& picture) {
  switch (format) {
    case sfJpg: JpegCodec().Save(picture, path); break;
    case sfBmp: SaveBmp(picture, path); break;
    case sfTga: SaveTga(path, picture, 2); break;
    case sfPng: PngCodec().Save(picture, path); break;
  }
}

Bitmap ReadPicture(std::uint8_t format, const std::string& path) {
  Bitmap b;
  switch (format) {
    case sfJpg: JpegCodec().Read(path, b); break;
    case sfBmp: LoadBmp(path, b); break;
    case sfTga: LoadTga(path, b); break;
    case sfPng: PngCodec().Read(path, b); break;
  }
  return b;
}

std::set<std::string> Names(const std::string& folder) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.insert(e.path().filename().string());
  return names;
}

class ConvertPassTest : public ::testing::Test {
 protected:
  void SetUp() override {
    in_ = temp_.Path() + "/in";
    out_ = temp_.Path() + "/out";
    fs::create_directories(in_);
  }
  // Adds a profile over in_ and out_ and runs its pass.
  void Run(TGameProfile profile) {
    games_.AddRecord(profile);
    ConvertProfile(games_, games_.Count() - 1, host_, TestRegional());
  }
  TGameProfile Profile(std::uint8_t input, std::uint8_t output) {
    return TestProfile("Doom", input, output, in_, out_);
  }
  void Put(std::uint8_t format, const std::string& name, int width = 16, int height = 8) {
    WritePicture(format, in_ + "/" + name, TestPicture(width, height));
  }

  TempFolder temp_;
  std::string in_, out_;
  TGamesList games_;
  RecordingHost host_;
};

TEST_F(ConvertPassTest, EveryPairConvertsAndDeletesOnlyAcrossFormats) {
  const std::uint8_t formats[] = {sfJpg, sfBmp, sfTga, sfPng};
  for (std::uint8_t input : formats) {
    for (std::uint8_t output : formats) {
      SCOPED_TRACE(std::string(FormatName(input)) + " to " + std::string(FormatName(output)));
      fs::remove_all(in_);
      fs::remove_all(out_);
      fs::create_directories(in_);
      std::string ext(FormatExtension(input));
      Put(input, "a" + ext);
      Put(input, "b" + ext);
      Run(Profile(input, output));

      std::string out_ext(FormatExtension(output));
      EXPECT_EQ(Names(out_), (std::set<std::string>{"a" + out_ext, "b" + out_ext}));
      Bitmap got = ReadPicture(output, out_ + "/a" + out_ext);
      EXPECT_EQ(got.Width(), 16);
      EXPECT_EQ(got.Height(), 8);
      if (input != sfJpg && output != sfJpg) {  // lossless both ways: pixels survive
        std::vector<std::uint8_t> want(16 * 3), have(16 * 3);
        TestPicture(16, 8).RowToBgr24(5, want.data());
        got.RowToBgr24(5, have.data());
        EXPECT_EQ(have, want);
      }
      EXPECT_EQ(Names(in_).size(), input == output ? 2u : 0u);
      EXPECT_EQ(host_.lines.back(), "Game Doom: converting ended.");
    }
  }
  EXPECT_EQ(host_.buttons_enabled, 16);
}

TEST_F(ConvertPassTest, KeepOriginalKeepsEveryScreenshot) {
  for (int i = 0; i < 5; ++i) Put(sfJpg, "shot000" + std::to_string(i) + ".jpg");
  TGameProfile keep = Profile(sfJpg, sfBmp);
  keep.KeepOriginal = 1;
  Run(keep);
  EXPECT_EQ(Names(in_).size(), 5u);
  EXPECT_EQ(Names(out_).size(), 5u);

  Run(Profile(sfJpg, sfBmp));
  EXPECT_TRUE(Names(in_).empty());
  EXPECT_EQ(Names(out_).size(), 5u);
}

TEST_F(ConvertPassTest, SameFormatInPlaceRewritesEachScreenshot) {
  Put(sfPng, "shot.png", 16, 8);
  TGameProfile p = TestProfile("Doom", sfPng, sfPng, in_, in_);
  p.ResizeImages = 1;
  p.ResizeWidth = 4;
  p.ResizeHeight = 2;
  Run(p);
  EXPECT_EQ(Names(in_), std::set<std::string>{"shot.png"});  // no temporary file left
  Bitmap got = ReadPicture(sfPng, in_ + "/shot.png");
  EXPECT_EQ(got.Width(), 4);
  EXPECT_EQ(got.Height(), 2);
}

TEST_F(ConvertPassTest, FindsHiddenAndUpperCaseNamesInByteOrder) {
  Put(sfBmp, ".hidden.bmp");
  Put(sfBmp, "SHOT.BMP");
  Put(sfBmp, "a.b.bmp");
  Put(sfBmp, "other.png");  // not of the input format
  Run(Profile(sfBmp, sfTga));
  EXPECT_EQ(Names(out_), (std::set<std::string>{".hidden.tga", "SHOT.tga", "a.b.tga"}));
  EXPECT_EQ(Names(in_), std::set<std::string>{"other.png"});
  EXPECT_EQ(host_.progress,
            (std::vector<std::string>{".hidden.bmp 0/3", "SHOT.BMP 1/3", "a.b.bmp 2/3"}));
}

TEST_F(ConvertPassTest, MatchingSubFolderEndsThePassWithItsName) {
  Put(sfPng, "a.png");
  fs::create_directories(in_ + "/m.png");
  Put(sfPng, "z.png");
  games_.AddRecord(Profile(sfPng, sfBmp));
  games_.SetConverting(0, true);
  try {
    ConvertProfile(games_, 0, host_, TestRegional());
    FAIL() << "no error";
  } catch (const ConversionError& e) {
    EXPECT_EQ(e.File(), in_ + "/m.png");
    EXPECT_NE(std::string(e.what()).find("m.png"), std::string::npos);
  }
  EXPECT_EQ(Names(out_), std::set<std::string>{"a.bmp"});
  EXPECT_EQ(Names(in_), (std::set<std::string>{"m.png", "z.png"}));
  // The closing steps still ran.
  EXPECT_FALSE(games_.GetProfile(0).Converting);
  EXPECT_EQ(host_.lines, std::vector<std::string>{"Game Doom: converting ended."});
  EXPECT_EQ(host_.buttons_enabled, 1);
}

TEST_F(ConvertPassTest, NoPictureFileEndsThePassAndKeepsIt) {
  std::ofstream(in_ + "/bad.jpg") << "this is no picture";
  EXPECT_THROW(Run(Profile(sfJpg, sfPng)), ConversionError);
  EXPECT_TRUE(fs::exists(in_ + "/bad.jpg"));
  EXPECT_FALSE(fs::exists(out_ + "/bad.png"));
}

TEST_F(ConvertPassTest, FailedWriteDeletesNothingAndLeavesNoTemporaryFile) {
  Put(sfBmp, "a.bmp");
  fs::create_directories(out_ + "/a.png/blocker");  // the target name is taken by a folder
  try {
    Run(Profile(sfBmp, sfPng));
    FAIL() << "no error";
  } catch (const ConversionError& e) {
    EXPECT_EQ(e.File(), out_ + "/a.png");
  }
  EXPECT_TRUE(fs::exists(in_ + "/a.bmp"));
  EXPECT_EQ(Names(out_), std::set<std::string>{"a.png"});
}

TEST_F(ConvertPassTest, ClosingStopsAfterTheFirstEntry) {
  Put(sfTga, "1.tga");
  Put(sfTga, "2.tga");
  Put(sfTga, "3.tga");
  host_.closing = true;
  Run(Profile(sfTga, sfJpg));
  EXPECT_EQ(Names(out_), std::set<std::string>{"1.jpg"});
  EXPECT_EQ(Names(in_), (std::set<std::string>{"2.tga", "3.tga"}));
  EXPECT_EQ(host_.lines, std::vector<std::string>{"Game Doom: converting ended."});
}

TEST_F(ConvertPassTest, RejectedTgaIsSkippedWithItsLine) {
  std::ofstream(in_ + "/bad.tga", std::ios::binary) << std::string(40, '\0');
  Put(sfTga, "good.tga");
  Run(Profile(sfTga, sfPng));
  EXPECT_EQ(Names(out_), std::set<std::string>{"good.png"});
  EXPECT_EQ(Names(in_), std::set<std::string>{"bad.tga"});
  EXPECT_EQ(host_.lines, (std::vector<std::string>{"Game Doom: bad.tga skipped: Invalid TGA file!",
                                                   "Game Doom: converting ended."}));
}

TEST_F(ConvertPassTest, MaskUsesTheModificationTimeWhichThePictureKeeps) {
  Put(sfBmp, "shot.bmp");
  std::tm tm{};
  tm.tm_year = 106, tm.tm_mon = 2, tm.tm_mday = 5, tm.tm_hour = 21, tm.tm_min = 7;
  tm.tm_sec = 43, tm.tm_isdst = -1;
  const timespec times[2] = {{std::mktime(&tm), 0}, {std::mktime(&tm), 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, (in_ + "/shot.bmp").c_str(), times, 0), 0);
  TGameProfile p = Profile(sfBmp, sfPng);
  p.UseDirMask = 1;
  p.DirMask.assign("%profile%\\%Month%\\%ss%_");
  Run(p);
  const std::string target = out_ + "/Doom/Marzo/42_shot.png";
  ASSERT_TRUE(fs::exists(target));
  struct stat st;
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mtim.tv_sec, times[1].tv_sec);
}

TEST_F(ConvertPassTest, RefusedOutputFolderSkipsEachEntryWithTheLogLine) {
  Put(sfBmp, "a.bmp");
  Put(sfBmp, "b.bmp");
  std::ofstream(out_) << "a file where the folder should be";
  Run(Profile(sfBmp, sfJpg));
  const std::string refused = "Something went wrong with the directory creation, possible bug !";
  EXPECT_EQ(host_.lines,
            (std::vector<std::string>{refused, refused, "Game Doom: converting ended."}));
  EXPECT_EQ(Names(in_).size(), 2u);
}

TEST_F(ConvertPassTest, NothingToDoStillRunsTheClosingSteps) {
  TGameProfile masked = Profile(sfPng, sfJpg);
  masked.UseDirMask = 1;
  masked.DirMask.assign("%yyyy%\\");
  Run(masked);                    // no matching file: no folder is made
  Run(Profile(7, sfJpg));         // unknown format code
  TGameProfile missing = Profile(sfPng, sfJpg);
  missing.InputFolder.assign(temp_.Path() + "/nowhere");
  Run(missing);
  EXPECT_FALSE(fs::exists(out_));
  EXPECT_EQ(host_.lines, std::vector<std::string>(3, "Game Doom: converting ended."));
  EXPECT_EQ(host_.buttons_enabled, 3);
}

TEST(ManualStartLineTest, NamesTheGame) {
  EXPECT_EQ(ManualStartLine("Doom"), "Game Doom: manual converting starts.");
}

}  // namespace
}  // namespace kestrello
