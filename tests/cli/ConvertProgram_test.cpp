// The built kestrello-convert run from outside on WebP and AVIF, as a user's script would.
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "cli/CliRun.h"
#include "convert/ConvertTest_support.h"
#include "convert/PassTest_support.h"
#include "support/AvifFixture.h"
#include "support/FileBytes.h"

#ifdef KESTRELLO_CONVERT_BINARY

// Declared here so that Convert can hand the child the test process's own environment, with only
// XDG_STATE_HOME put in its place.
extern char** environ;

namespace kestrello {
namespace {

namespace fs = std::filesystem;

// What one run left behind: status stays -1 when the program could not be started, otherwise it is
// the exit status, or 128 plus the signal number when a signal ended it.
struct Finished {
  int status = -1;
  std::string out;
  std::string err;
};

// Each test gets a fresh temporary folder with an input folder made in SetUp; the output folder is
// not made, so the program has to create it, and the refused run shows it is never created.
class ConvertProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    in_ = temp_.Path() + "/in";
    out_ = temp_.Path() + "/out";
    fs::create_directories(in_);
  }
  // Runs the program with `args`, its state (the conversion ledger) in a folder of the
  // test's; what it prints is kept.
  Finished Convert(const std::vector<std::string>& args) {
    // Output goes to files, not pipes, so the child can never block on a full pipe while the test
    // waits in waitpid; O_TRUNC makes each Finished hold only its own run's text.
    const std::string out_file = temp_.Path() + "/stdout";
    const std::string err_file = temp_.Path() + "/stderr";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    posix_spawn_file_actions_addopen(&actions, 2, err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    // XDG_STATE_HOME goes first and any inherited one is skipped, so the ledger lands under the
    // test's state folder (state/kestrello/conversions.db, checked below); every other variable
    // passes through unchanged.
    std::vector<std::string> variables{"XDG_STATE_HOME=" + temp_.Path() + "/state"};
    for (char** e = environ; *e != nullptr; ++e) {
      if (std::string_view(*e).rfind("XDG_STATE_HOME=", 0) != 0) variables.emplace_back(*e);
    }
    std::vector<char*> env;
    // These pointers point into `variables`, which must not grow or be destroyed before
    // posix_spawn has run.
    for (std::string& v : variables) env.push_back(v.data());
    env.push_back(nullptr);
    // posix_spawn does not search PATH, so argv[0] must be a usable path to the binary itself.
    std::vector<char*> argv{const_cast<char*>(KESTRELLO_CONVERT_BINARY)};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    Finished finished;
    // posix_spawn returns an error number instead of setting errno; on failure `finished` comes
    // back with status -1 and empty output.
    const int spawned = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), env.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return finished;
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A child ended by a signal is reported as a shell would: SIGKILL (9) gives 128 + 9 = 137.
    finished.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    const std::vector<std::uint8_t> out = ReadFileBytes(out_file);
    finished.out.assign(out.begin(), out.end());
    const std::vector<std::uint8_t> err = ReadFileBytes(err_file);
    finished.err.assign(err.begin(), err.end());
    return finished;
  }
  // A screenshot file saved a minute ago, so that the pass takes it at once.
  void Put(const std::string& name, const std::vector<std::uint8_t>& bytes) {
    WriteFileBytes(in_ + "/" + name, bytes);
    // Index 0 is the access time and index 1 the modification time; both are set. An ASSERT
    // failing here only leaves Put, and the test goes on.
    const timespec minute_ago{std::time(nullptr) - 60, 0};
    const timespec times[2] = {minute_ago, minute_ago};
    ASSERT_EQ(::utimensat(AT_FDCWD, (in_ + "/" + name).c_str(), times, 0), 0);
  }

  TempDir temp_;
  std::string in_, out_;
};

// A screenshot with smooth light and fine detail, as games save them.
Bitmap Scene(int width, int height) {
  Bitmap picture;
  picture.Reset(width, height, 24);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      std::uint8_t* p = picture.ScanLine(y) + 3 * x;
      // `grain` runs 0..6 and adds fine detail, while the third byte alternates between 200 and
      // 120 in diagonal bands 24 pixels wide. At x=30, y=0: grain = 1110 % 7 = 4, the bytes are
      // 64, 99 and, since 30 % 48 >= 24, 120; at the largest size used (160 x 96) no byte goes
      // past 255.
      const int grain = (x * 37 + y * 91) % 7;
      p[0] = std::uint8_t(60 + y + grain);
      p[1] = std::uint8_t(80 + x / 2 + grain);
      p[2] = std::uint8_t((x + y) % 48 < 24 ? 200 : 120);
    }
  }
  return picture;
}

// The first run writes quality 100 and is compared row by row, 160 * 3 bytes each, against the
// source scene; -k keeps shot.png in place, so the later runs find it again.
TEST_F(ConvertProgramTest, PngToWebpLosslessAtQuality100AndSmallerThanJpegAt80) {
  const Bitmap scene = Scene(160, 96);
  VectorSink png;
  PngCodec().Write(scene, png);
  Put("shot.png", png.bytes);
  const Finished lossless = Convert(
      {"-i", in_, "-o", out_ + "/q100", "--from", "png", "--to", "webp", "-q", "100", "-k"});
  ASSERT_EQ(lossless.status, 0) << lossless.err;
  const Bitmap same = ReadPicture(PictureFormat::kWebp, out_ + "/q100/shot.webp");
  ASSERT_EQ(same.Height(), 96);
  for (int y = 0; y < 96; ++y) {
    ASSERT_TRUE(std::equal(same.ScanLine(y), same.ScanLine(y) + 160 * 3, scene.ScanLine(y))) << y;
  }

  // Each format gets its own folder (webp80, jpg80), so the two sizes compared below come from the
  // same screenshot at the same quality.
  for (const char* format : {"webp", "jpg"}) {
    const std::string folder = out_ + "/" + format + "80";
    const Finished run =
        Convert({"-i", in_, "-o", folder, "-f", "png", "-t", format, "-q", "80", "-k"});
    ASSERT_EQ(run.status, 0) << run.err;
  }
  EXPECT_LT(fs::file_size(out_ + "/webp80/shot.webp"), fs::file_size(out_ + "/jpg80/shot.jpg"));
}

// Two AVIFs are given, one cut to two thirds of its bytes. The run must end with
// kExitConversionError, name the cut file, leave it in the input folder and convert only the whole
// one, which, run without -k, is removed.
TEST_F(ConvertProgramTest, HdrAvifToPngAndACutShortOneIsKeptAndNamed) {
  const std::string shot = "gamescope_2026-12-17_15-04-05";
  Put(shot + ".avif", PqAvif(64, 32));
  std::vector<std::uint8_t> cut = PqAvif(64, 32);
  // Integer arithmetic: a 300-byte file is cut to 200 bytes, so its header survives but its
  // picture data does not.
  cut.resize(cut.size() * 2 / 3);
  Put("gamescope_2026-12-17_15-06-00.avif", cut);

  const Finished run = Convert({"-i", in_, "-o", out_, "--from", "avif", "--to", "png"});
  EXPECT_EQ(run.status, kExitConversionError);
  EXPECT_NE(run.err.find("gamescope_2026-12-17_15-06-00.avif"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("ends before its picture"), std::string::npos) << run.err;
  EXPECT_EQ(Names(in_), std::set<std::string>{"gamescope_2026-12-17_15-06-00.avif"});
  ASSERT_EQ(Names(out_), std::set<std::string>{shot + ".png"});
  // Tone-mapped: the 1000-nit sun white, the sky of about 130 nits neither white nor dark.
  const Bitmap got = ReadPicture(PictureFormat::kPng, out_ + "/" + shot + ".png");
  ASSERT_EQ(got.Width(), 64);
  // `3 * x + 1` picks the second byte of the pixel at column x in a 24-bit row: column 4 of row 4
  // must be near full, column 48 of row 8 in between.
  EXPECT_GE(got.ScanLine(4)[3 * 4 + 1], 240);
  const std::uint8_t* sky = got.ScanLine(8) + 3 * 48;
  EXPECT_GT(sky[1], 100);
  EXPECT_LT(sky[1], 240);
}

// The first run converts the three screenshots, the second finds all three up to date, and the
// third, with other settings, replaces each picture in place, so the output still holds exactly
// three names.
TEST_F(ConvertProgramTest, KeptScreenshotsAreConvertedOnceAndSteamsOwnAreNeverDeleted) {
  VectorSink png;
  PngCodec().Write(Scene(32, 16), png);
  for (const char* name : {"a.png", "b.png", "c.png"}) Put(name, png.bytes);
  const std::vector<std::string> args = {"-i", in_, "-o", out_, "-f", "png", "-k"};
  ASSERT_EQ(Convert(args).status, 0);
  const Finished again = Convert(args);
  ASSERT_EQ(again.status, 0) << again.err;
  EXPECT_NE(again.out.find("3 screenshots up to date."), std::string::npos) << again.out;
  EXPECT_TRUE(fs::exists(temp_.Path() + "/state/kestrello/conversions.db"));
  std::vector<std::string> quality = args;
  quality.insert(quality.end(), {"-q", "50"});
  ASSERT_EQ(Convert(quality).status, 0);
  EXPECT_EQ(Names(out_), (std::set<std::string>{"a.jpg", "b.jpg", "c.jpg"}));

  // Steam's own folder, through a link and without --keep: its screenshots stay.
  const std::string steam = temp_.Path() + "/Steam/userdata/7/760/remote/620/screenshots";
  // Copies of a converted picture stand in for the screenshots of the Steam folder, and the run is
  // given a symbolic link to that folder without -k: it must still see through the link, keep all
  // three and say why.
  fs::create_directories(steam);
  for (const char* name : {"1.jpg", "2.jpg", "3.jpg"}) {
    fs::copy_file(out_ + "/a.jpg", steam + "/" + name);
  }
  fs::create_directory_symlink(steam, temp_.Path() + "/portal");
  const Finished steam_run =
      Convert({"-i", temp_.Path() + "/portal", "-o", out_ + "/steam", "-f", "jpg", "-t", "png"});
  ASSERT_EQ(steam_run.status, 0) << steam_run.err;
  EXPECT_EQ(Names(steam), (std::set<std::string>{"1.jpg", "2.jpg", "3.jpg"}));
  EXPECT_EQ(Names(out_ + "/steam"), (std::set<std::string>{"1.png", "2.png", "3.png"}));
  EXPECT_NE(steam_run.out.find("it is Steam's screenshot folder"), std::string::npos)
      << steam_run.out;
}

// Asking for AVIF output is refused with kExitUsage before anything is written: the output folder
// is never made and the screenshot stays.
TEST_F(ConvertProgramTest, ToAvifIsRefusedWithExitStatus2) {
  VectorSink png;
  PngCodec().Write(Scene(8, 8), png);
  Put("shot.png", png.bytes);
  const Finished run = Convert({"-i", in_, "-o", out_, "--from", "png", "--to", "avif"});
  EXPECT_EQ(run.status, kExitUsage);
  EXPECT_NE(run.err.find("AVIF pictures are read but not written"), std::string::npos) << run.err;
  EXPECT_FALSE(fs::exists(out_));
  EXPECT_EQ(Names(in_), std::set<std::string>{"shot.png"});
}

}  // namespace
}  // namespace kestrello

#endif  // KESTRELLO_CONVERT_BINARY
