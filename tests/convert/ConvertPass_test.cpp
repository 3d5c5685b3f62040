#include "convert/ConvertPass.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <ctime>
#include <filesystem>
#include <functional>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "ConvertTest_support.h"
#include "picture/JpegFile.h"
#include "picture/PngFile.h"
#include "picture/BmpFile.h"
#include "picture/Targa.h"
#include "support/FileBytes.h"

namespace kestrello {
namespace {

namespace fs = std::filesystem;

class RecordingHost : public ConversionHost {
 public:
  void Log(const std::string& message) override {
    lines.push_back(message);
    if (on_log) on_log(message);
  }
  bool Closing() const override { return closing; }
  void EnableButtons() override { ++buttons_enabled; }
  void Progress(const std::string& file, int done, int total) override {
    progress.push_back(file + " " + std::to_string(done) + "/" + std::to_string(total));
    if (on_progress) on_progress(file);
  }
  std::function<void(const std::string&)> on_log;
  std::function<void(const std::string&)> on_progress;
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
    case sfTga: {
      VectorSink sink;
      SaveTga(sink, picture, TgaWriteMode::kTrueColour24);
      WriteFileBytes(path, sink.bytes);
      break;
    }
    case sfPng: PngCodec().Save(picture, path); break;
  }
}

Bitmap ReadPicture(std::uint8_t format, const std::string& path) {
  Bitmap b;
  switch (format) {
    case sfJpg: JpegCodec().Read(path, b); break;
    case sfBmp: LoadBmp(path, b); break;
    case sfTga: {
      const std::vector<std::uint8_t> bytes = ReadFileBytes(path);
      LoadTga(bytes.data(), bytes.size(), b);
      break;
    }
    case sfPng: PngCodec().Read(path, b); break;
  }
  return b;
}

std::set<std::string> Names(const std::string& folder) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.insert(e.path().filename().string());
  return names;
}

// Every behaviour of the pass holds one entry at a time and with workers preparing ahead.
class ConvertPassTest : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    in_ = temp_.Path() + "/in";
    out_ = temp_.Path() + "/out";
    fs::create_directories(in_);
  }
  // Adds a profile over in_ and out_ and runs its pass.
  ConversionResult Run(TGameProfile profile) {
    games_.AddRecord(profile);
    return ConvertProfile(games_, games_.Count() - 1, host_, TestRegional(), workers_);
  }
  TGameProfile Profile(std::uint8_t input, std::uint8_t output) {
    return TestProfile("Doom", input, output, in_, out_);
  }
  std::string Put(std::uint8_t format, const std::string& name, int width = 16, int height = 8) {
    WritePicture(format, in_ + "/" + name, TestPicture(width, height));
    return in_ + "/" + name;
  }
  static void SetTime(const std::string& path, std::time_t seconds, long nanoseconds = 0) {
    const timespec times[2] = {{seconds, nanoseconds}, {seconds, nanoseconds}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  }

  TempFolder temp_;
  std::string in_, out_;
  TGamesList games_;
  RecordingHost host_;
  int workers_ = GetParam();
};

TEST_P(ConvertPassTest, EveryPairConvertsAndDeletesOnlyAcrossFormats) {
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

TEST_P(ConvertPassTest, KeepOriginalKeepsEveryScreenshot) {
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

TEST_P(ConvertPassTest, SameFormatInPlaceRewritesEachScreenshot) {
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

TEST_P(ConvertPassTest, FindsHiddenAndUpperCaseNamesInByteOrder) {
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

// Whatever cannot be read whole stays, named with its reason, and the pass goes on.
TEST_P(ConvertPassTest, UnreadableScreenshotsAreSkippedAndThePassGoesOn) {
  struct Case {
    const char* name;
    std::uint8_t format;
    std::function<void(const std::string& path)> make;
    const char* reason;
    bool short_file;
  };
  auto good = [](std::uint8_t format) {
    return [format](const std::string& path) { WritePicture(format, path, TestPicture(64, 64)); };
  };
  auto cut_to = [](std::uint8_t format, double part) {
    return [=](const std::string& path) {
      WritePicture(format, path, TestPicture(320, 240));
      fs::resize_file(path, std::uintmax_t(double(fs::file_size(path)) * part));
    };
  };
  auto header_only = [](std::uint8_t format) {
    return [format](const std::string& path) {
      WritePicture(format, path, TestPicture(1920, 1080));
      fs::resize_file(path, 60);
    };
  };
  auto text = [](const std::string& bytes) {
    return [bytes](const std::string& path) { std::ofstream(path, std::ios::binary) << bytes; };
  };
  auto corrupt = [good](const std::string& path) {
    good(sfJpg)(path);
    std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(std::streamoff(fs::file_size(path) / 2));
    f << std::string(40, '\xFF');
  };
  auto bmp_holding_jpeg = [good](const std::string& path) {
    good(sfBmp)(path);
    std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(28);
    const char fields[] = {0, 0, 4};  // depth 0, compression 4
    f.write(fields, 3);
  };
  const Case cases[] = {
      {"BMP cut in half", sfBmp, cut_to(sfBmp, 0.5), "ends before its picture", true},
      {"BMP header only", sfBmp, header_only(sfBmp), "ends before its picture", true},
      {"TGA header only", sfTga, header_only(sfTga), "ends before its picture", true},
      {"JPEG cut to a third", sfJpg, cut_to(sfJpg, 0.33), "Premature end of JPEG file", true},
      {"JPEG cut in its headers", sfJpg, cut_to(sfJpg, 0.05), "Premature end of JPEG file", true},
      {"JPEG with corrupt data", sfJpg, corrupt, "Corrupt JPEG data", false},
      {"PNG cut short", sfPng, cut_to(sfPng, 0.5), "end of file", true},
      {"empty JPEG", sfJpg, text(""), "Empty input file", false},
      {"not a BMP", sfBmp, text("this is no picture"), "no BM signature", false},
      {"BMP holding a JPEG", sfBmp, bmp_holding_jpeg, "embedded JPEG", false},
      {"refused TGA", sfTga, text(std::string(40, '\0')), "Invalid TGA file!", false},
      {"folder", sfPng, [](const std::string& path) { fs::create_directories(path + "/x"); },
       "it is a folder, not a file", false},
      {"pipe", sfBmp, [](const std::string& path) { ::mkfifo(path.c_str(), 0600); },
       "it is a pipe, not a file", false},
      {"link to a device", sfBmp,
       [](const std::string& path) { fs::create_symlink("/dev/zero", path); },
       "it is a device, not a file", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(in_);
    fs::remove_all(out_);
    fs::create_directories(in_);
    host_.lines.clear();
    const std::string ext(FormatExtension(c.format));
    Put(c.format, "a" + ext);
    c.make(in_ + "/m" + ext);
    Put(c.format, "z" + ext);
    ::alarm(20);  // a pass that blocks would hang the test: end it instead
    const ConversionResult result = Run(Profile(c.format, c.format == sfPng ? sfBmp : sfPng));
    ::alarm(0);
    const std::string out_ext = c.format == sfPng ? ".bmp" : ".png";
    EXPECT_EQ(Names(out_), (std::set<std::string>{"a" + out_ext, "z" + out_ext}));
    EXPECT_EQ(Names(in_), std::set<std::string>{"m" + ext});
    ASSERT_EQ(host_.lines.size(), 2u);
    EXPECT_TRUE(host_.lines[0].starts_with("Game Doom: m" + ext + " skipped: ")) << host_.lines[0];
    EXPECT_NE(host_.lines[0].find(c.reason), std::string::npos) << host_.lines[0];
    EXPECT_EQ(host_.lines[0].ends_with("(it may still be being written)"), c.short_file)
        << host_.lines[0];
    EXPECT_EQ(result.converted, 2);
    ASSERT_EQ(result.skipped.size(), 1u);
    EXPECT_EQ(result.skipped[0].file, in_ + "/m" + ext);
  }
}

// Workers finish in any order; the log, the progress and the pictures come in entry order.
TEST_P(ConvertPassTest, LogAndProgressFollowTheEntryOrder) {
  std::vector<std::string> expected_lines;
  std::vector<std::string> expected_progress;
  std::set<std::string> expected_out;
  for (int i = 0; i < 30; ++i) {
    const std::string name = "shot" + std::to_string(100 + i) + ".tga";
    if (i % 7 == 3) {
      std::ofstream(in_ + "/" + name, std::ios::binary) << std::string(40, '\0');
      expected_lines.push_back("Game Doom: " + name + " skipped: Invalid TGA file!");
    } else {
      Put(sfTga, name, i % 2 == 0 ? 400 : 8, 8);  // slow and quick ones mixed
      expected_out.insert("shot" + std::to_string(100 + i) + ".png");
    }
    expected_progress.push_back(name + " " + std::to_string(i) + "/30");
  }
  expected_lines.push_back("Game Doom: converting ended.");
  const ConversionResult result = Run(Profile(sfTga, sfPng));
  EXPECT_EQ(host_.lines, expected_lines);
  EXPECT_EQ(host_.progress, expected_progress);
  EXPECT_EQ(Names(out_), expected_out);
  EXPECT_EQ(result.converted, 26);
  EXPECT_EQ(result.skipped.size(), 4u);
  EXPECT_EQ(Names(in_).size(), 4u);
}

TEST_P(ConvertPassTest, VanishedScreenshotIsPassedOverQuietly) {
  workers_ = 1;  // removed just before it is read, which workers may already have done
  Put(sfBmp, "a.bmp");
  Put(sfBmp, "b.bmp");
  host_.on_progress = [&](const std::string& file) {
    if (file == "b.bmp") fs::remove(in_ + "/b.bmp");  // another pass took it
  };
  const ConversionResult result = Run(Profile(sfBmp, sfPng));
  EXPECT_EQ(Names(out_), std::set<std::string>{"a.png"});
  EXPECT_EQ(host_.lines, std::vector<std::string>{"Game Doom: converting ended."});
  EXPECT_EQ(result.converted, 1);
  EXPECT_TRUE(result.skipped.empty());
}

// Games number their screenshots afresh; Linux names differ in case. No picture whose
// screenshot is gone is ever replaced.
TEST_P(ConvertPassTest, PictureNeverReplacesAnotherOfTheSameName) {
  SetTime(Put(sfBmp, "shot0001.bmp", 16, 8), 1000);
  Run(Profile(sfBmp, sfPng));
  SetTime(Put(sfBmp, "shot0001.bmp", 32, 8), 2000);  // the next session
  Run(Profile(sfBmp, sfPng));
  EXPECT_EQ(Names(out_), (std::set<std::string>{"shot0001.png", "shot0001 (2).png"}));
  EXPECT_EQ(ReadPicture(sfPng, out_ + "/shot0001.png").Width(), 16);
  EXPECT_EQ(ReadPicture(sfPng, out_ + "/shot0001 (2).png").Width(), 32);
  EXPECT_EQ(host_.lines[1], "Game Doom: shot0001.bmp saved as shot0001 (2).png");

  fs::remove_all(out_);
  host_.lines.clear();
  SetTime(Put(sfBmp, "shot.BMP", 8, 8), 3000);
  SetTime(Put(sfBmp, "shot.bmp", 24, 8), 3000);  // even with the same time
  const ConversionResult result = Run(Profile(sfBmp, sfPng));
  EXPECT_EQ(Names(out_), (std::set<std::string>{"shot.png", "shot (2).png"}));
  EXPECT_EQ(ReadPicture(sfPng, out_ + "/shot (2).png").Width(), 24);
  EXPECT_EQ(host_.lines, (std::vector<std::string>{"Game Doom: shot.bmp saved as shot (2).png",
                                                   "Game Doom: converting ended."}));
  EXPECT_EQ(result.converted, 2);
}

TEST_P(ConvertPassTest, KeptScreenshotConvertedAgainReplacesItsOwnPicture) {
  SetTime(Put(sfBmp, "a.bmp", 16, 8), 1000);
  SetTime(Put(sfBmp, "b.bmp", 16, 8), 1000, 500);
  TGameProfile keep = Profile(sfBmp, sfPng);
  keep.KeepOriginal = 1;
  Run(keep);
  SetTime(out_ + "/b.png", 1002, 0);  // a file system that keeps only coarse times
  Run(keep);
  EXPECT_EQ(Names(out_), (std::set<std::string>{"a.png", "b.png"}));
  EXPECT_EQ(host_.lines, std::vector<std::string>(2, "Game Doom: converting ended."));
  SetTime(out_ + "/b.png", 1000, 5);  // a fine time that differs: another picture
  Run(keep);
  EXPECT_EQ(Names(out_), (std::set<std::string>{"a.png", "b.png", "b (2).png"}));
}

// Only a picture committed to a regular file lets its screenshot go.
TEST_P(ConvertPassTest, PictureNameTakenByADeviceGetsAFileOfItsOwn) {
  Put(sfBmp, "shot.bmp");
  fs::create_directories(out_);
  fs::create_symlink("/dev/null", out_ + "/shot.png");
  Run(Profile(sfBmp, sfPng));
  EXPECT_TRUE(fs::is_symlink(out_ + "/shot.png"));
  EXPECT_TRUE(fs::is_regular_file(out_ + "/shot (2).png"));
  EXPECT_EQ(ReadPicture(sfPng, out_ + "/shot (2).png").Width(), 16);
  EXPECT_FALSE(fs::exists(in_ + "/shot.bmp"));
}

// The screenshot is deleted only while its name still leads to the file that was read.
TEST_P(ConvertPassTest, ScreenshotReplacedDuringItsConversionIsKept) {
  SetTime(Put(sfBmp, "shot.bmp", 16, 8), 1000);
  fs::create_directories(out_);
  std::ofstream(out_ + "/shot.png") << "another picture";  // so the pass logs "saved as"
  host_.on_log = [&](const std::string& line) {
    if (line.find("saved as") == std::string::npos) return;
    // A new shot.bmp moved over the one being converted, between its read and its delete.
    WritePicture(sfBmp, in_ + "/new.bmp", TestPicture(48, 8));
    fs::rename(in_ + "/new.bmp", in_ + "/shot.bmp");
  };
  Run(Profile(sfBmp, sfPng));
  EXPECT_EQ(ReadPicture(sfBmp, in_ + "/shot.bmp").Width(), 48);
  EXPECT_EQ(ReadPicture(sfPng, out_ + "/shot (2).png").Width(), 16);
  EXPECT_EQ(host_.lines[1], "Game Doom: shot.bmp kept: it changed after it was read");
}

TEST_P(ConvertPassTest, RemovesStaleTemporaryFilesWhereItWrites) {
  Put(sfBmp, "shot.bmp");
  fs::create_directories(out_);
  std::ofstream(out_ + "/.old.png.kestrello-a8Xk2Q") << "killed";
  SetTime(out_ + "/.old.png.kestrello-a8Xk2Q", std::time(nullptr) - 7200);
  std::ofstream(out_ + "/.new.png.kestrello-b8Xk2Q") << "in progress";
  Run(Profile(sfBmp, sfPng));
  EXPECT_EQ(Names(out_), (std::set<std::string>{"shot.png", ".new.png.kestrello-b8Xk2Q"}));
}
// A full disk ends the pass at its entry: nothing deleted, nothing half-written, the
// entries after it untouched.
TEST_P(ConvertPassTest, FailedWriteEndsThePassDeletesNothingAndLeavesNoTemporaryFile) {
  Put(sfBmp, "a.bmp", 4, 4);
  Put(sfBmp, "b.bmp", 300, 300);
  Put(sfBmp, "c.bmp", 4, 4);
  rlimit saved{};
  ::getrlimit(RLIMIT_FSIZE, &saved);
  auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit limit = saved;
  limit.rlim_cur = 4096;  // b's picture does not fit
  ::setrlimit(RLIMIT_FSIZE, &limit);
  try {
    Run(Profile(sfBmp, sfTga));
    ADD_FAILURE() << "no error";
  } catch (const ConversionError& e) {
    EXPECT_EQ(e.File(), out_ + "/b.tga");
    EXPECT_EQ(e.Reason(), "Disk full");
    EXPECT_EQ(e.Result().converted, 1);
  }
  ::setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, old_handler);
  EXPECT_EQ(Names(in_), (std::set<std::string>{"b.bmp", "c.bmp"}));
  EXPECT_EQ(Names(out_), std::set<std::string>{"a.tga"});
}

TEST_P(ConvertPassTest, ClosingStopsAfterTheFirstEntry) {
  Put(sfTga, "1.tga");
  Put(sfTga, "2.tga");
  Put(sfTga, "3.tga");
  host_.closing = true;
  Run(Profile(sfTga, sfJpg));
  EXPECT_EQ(Names(out_), std::set<std::string>{"1.jpg"});
  EXPECT_EQ(Names(in_), (std::set<std::string>{"2.tga", "3.tga"}));
  EXPECT_EQ(host_.lines, std::vector<std::string>{"Game Doom: converting ended."});
}

TEST_P(ConvertPassTest, MaskUsesTheModificationTimeWhichThePictureKeeps) {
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

// An output folder that cannot be made fails every entry alike: the pass ends there.
TEST_P(ConvertPassTest, RefusedOutputFolderEndsThePassAndKeepsEverything) {
  Put(sfBmp, "a.bmp");
  Put(sfBmp, "b.bmp");
  std::ofstream(out_) << "a file where the folder should be";
  try {
    Run(Profile(sfBmp, sfJpg));
    FAIL() << "no error";
  } catch (const ConversionError& e) {
    EXPECT_EQ(e.File(), out_ + "/");
    EXPECT_EQ(e.Result().converted, 0);
  }
  const std::string refused = "Something went wrong with the directory creation, possible bug !";
  EXPECT_EQ(host_.lines, (std::vector<std::string>{refused, "Game Doom: converting ended."}));
  EXPECT_EQ(Names(in_).size(), 2u);
}
TEST_P(ConvertPassTest, NothingToDoStillRunsTheClosingSteps) {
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

INSTANTIATE_TEST_SUITE_P(Workers, ConvertPassTest, ::testing::Values(1, 3),
                         [](const auto& test) { return "workers" + std::to_string(test.param); });

TEST(ManualStartLineTest, NamesTheGame) {
  EXPECT_EQ(ManualStartLine("Doom"), "Game Doom: manual converting starts.");
}

}  // namespace
}  // namespace kestrello
