// kill -9 at random moments of a parallel pass: every screenshot is either still there
// unchanged or has its complete picture, no picture is half-written, and the next pass
// finishes the work without a second copy of any picture.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "ConvertTest_support.h"
#include "convert/ConvertPass.h"
#include "picture/PngFile.h"
#include "platform/AtomicFile.h"
#include "picture/BmpFile.h"

namespace kestrello {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

constexpr int kScreenshots = 30;
constexpr int kKillsEach = 20;
constexpr int kWorkers = 4;

class QuietHost : public ConversionHost {
 public:
  void Log(const std::string&) override {}
  bool Closing() const override { return false; }
};

Bytes ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Noisy pictures, so that encoding takes long enough to be caught in the middle.
Bitmap Noise(int width, int height, unsigned seed) {
  std::mt19937 random(seed);
  Bitmap b;
  b.Reset(width, height, 24);
  for (int y = 0; y < height; ++y) {
    std::uint8_t* row = b.ScanLine(y);
    for (int x = 0; x < width * 3; ++x) row[x] = static_cast<std::uint8_t>(random());
  }
  return b;
}

Bytes Pixels(const Bitmap& b) {
  Bytes out;
  Bytes row(std::size_t(b.Width()) * 3);
  for (int y = 0; y < b.Height(); ++y) {
    b.RowToBgr24(y, row.data());
    out.insert(out.end(), row.begin(), row.end());
  }
  return out;
}

struct Screenshot {
  std::string name;
  Bytes file;
  Bytes pixels;
  timespec modified;
};

class ConvertPassKillTest : public ::testing::Test {
 protected:
  void SetUp() override {
    in_ = temp_.Path() + "/in";
    out_ = temp_.Path() + "/out";
    for (int i = 0; i < kScreenshots; ++i) {
      const Bitmap picture = Noise(96 + 8 * (i % 5), 64, unsigned(i));
      VectorSink sink;
      EncodeBmp(picture, sink);
      shots_.push_back({"shot" + std::to_string(1000 + i) + ".bmp",
                        sink.bytes,
                        Pixels(picture),
                        {1700000000 + i, 0}});
    }
  }

  void Reset() {
    fs::remove_all(in_);
    fs::remove_all(out_);
    fs::create_directories(in_);
    for (const Screenshot& s : shots_) {
      const std::string path = in_ + "/" + s.name;
      std::ofstream(path, std::ios::binary)
          .write(reinterpret_cast<const char*>(s.file.data()), std::streamsize(s.file.size()));
      const timespec times[2] = {s.modified, s.modified};
      ::utimensat(AT_FDCWD, path.c_str(), times, 0);
    }
  }

  void Convert(bool keep) {
    GameProfile profile = TestProfile("Doom", PictureFormat::kBmp, PictureFormat::kPng, in_, out_);
    profile.KeepOriginal = keep;
    QuietHost host;
    ConvertProfile(profile, host, TestRegional(), kWorkers);
  }

  // Runs a pass in a child and kills it after `delay`; returns how long the child ran
  // when it ended by itself first.
  void ConvertAndKill(bool keep, std::chrono::microseconds delay) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      try {
        Convert(keep);
      } catch (...) {
        ::_exit(1);
      }
      ::_exit(0);
    }
    std::this_thread::sleep_for(delay);
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status) || (WIFEXITED(status) && WEXITSTATUS(status) == 0));
  }

  // What a kill may leave: each screenshot unchanged, or gone with its whole picture
  // there; pictures only whole; besides them at most hidden temporary files.
  void CheckNothingLost(bool keep, bool finished) {
    PngCodec png;
    pictures_ = 0;
    std::set<std::string> expected_names;
    for (const Screenshot& s : shots_) {
      SCOPED_TRACE(s.name);
      const std::string picture_name = s.name.substr(0, s.name.size() - 4) + ".png";
      expected_names.insert(picture_name);
      const std::string source = in_ + "/" + s.name;
      const std::string picture = out_ + "/" + picture_name;
      const bool source_there = fs::exists(source);
      const bool picture_there = fs::exists(picture);
      if (source_there) {
        EXPECT_EQ(ReadAll(source), s.file) << "screenshot changed";
      }
      if (keep) {
        EXPECT_TRUE(source_there);
      }
      if (!source_there || finished) {
        EXPECT_TRUE(picture_there) << "screenshot lost";
      }
      pictures_ += picture_there ? 1 : 0;
      if (picture_there) {
        Bitmap back;
        const Bytes bytes = ReadAll(picture);
        try {
          png.Decode(bytes.data(), bytes.size(), back);
          EXPECT_EQ(Pixels(back), s.pixels) << "picture not whole";
        } catch (const std::exception& e) {
          ADD_FAILURE() << "picture not whole: " << e.what();
        }
      }
      if (finished) {
        EXPECT_EQ(source_there, keep);
      }
    }
    if (!fs::exists(out_)) return;
    for (const auto& e : fs::directory_iterator(out_)) {
      const std::string name = e.path().filename().string();
      EXPECT_TRUE(expected_names.count(name) != 0 || IsAtomicTemporaryName(name))
          << "unexpected file " << name;
    }
  }

  TempDir temp_;
  std::string in_, out_;
  std::vector<Screenshot> shots_;
  int pictures_ = 0;  // found by the last check
};

TEST_F(ConvertPassKillTest, KilledParallelPassLosesNothing) {
  std::mt19937 random(20261217);
  for (bool keep : {false, true}) {
    // One whole pass, timed, so that the kills fall across all of it (a pass that keeps
    // its screenshots flushes less and is quicker).
    Reset();
    const auto start = std::chrono::steady_clock::now();
    Convert(keep);
    const auto whole = std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::steady_clock::now() - start);
    CheckNothingLost(keep, true);
    std::uniform_int_distribution<long> moment(0, whole.count());
    int mid_pass = 0;  // kills that left some screenshots converted and some not
    for (int kill = 0; kill < kKillsEach; ++kill) {
      const std::chrono::microseconds delay(moment(random));
      SCOPED_TRACE((keep ? "keeping, kill " : "deleting, kill ") + std::to_string(kill) +
                   " after " + std::to_string(delay.count()) + " us");
      Reset();
      ConvertAndKill(keep, delay);
      CheckNothingLost(keep, false);
      if (pictures_ > 0 && pictures_ < kScreenshots) ++mid_pass;
      Convert(keep);  // the next pass finishes the work, one picture per screenshot
      CheckNothingLost(keep, true);
      if (HasFailure()) return;
    }
    std::printf("%s: %d of %d kills in the middle of a %ld us pass\n",
                keep ? "keeping" : "deleting", mid_pass, kKillsEach, long(whole.count()));
  }
}

}  // namespace
}  // namespace kestrello
