#include "convert/ConvertPass.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <algorithm>
#include <functional>
#include <fstream>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "ConvertTest_support.h"
#include "PassTest_support.h"
#include "support/ChildProcess.h"

namespace kestrello {
namespace {

using enum PictureFormat;

namespace fs = std::filesystem;

// Every behaviour of the pass holds one entry at a time and with workers preparing ahead.
class ConvertPassTest : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    in_ = temp_.Path() + "/in";
    out_ = temp_.Path() + "/out";
    fs::create_directories(in_);
  }
  // Runs the pass of a profile over in_ and out_.
  ConversionResult Run(const GameProfile& profile) {
    return ConvertProfile(profile, host_, TestRegional(), workers_, environment_);
  }
  GameProfile Profile(PictureFormat input, PictureFormat output) {
    return TestProfile("Doom", input, output, in_, out_);
  }
  // A screenshot saved a minute ago, so that the pass takes it at once.
  std::string Put(PictureFormat format, const std::string& name, int width = 16, int height = 8) {
    const std::string path = PutFresh(format, name, width, height);
    SetTime(path, std::time(nullptr) - 60);
    return path;
  }
  // A screenshot saved just now.
  std::string PutFresh(PictureFormat format, const std::string& name, int width = 16,
                       int height = 8) {
    WritePicture(format, in_ + "/" + name, TestPicture(width, height));
    return in_ + "/" + name;
  }
  static void SetTime(const std::string& path, std::time_t seconds, long nanoseconds = 0) {
    const timespec times[2] = {{seconds, nanoseconds}, {seconds, nanoseconds}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  }

  TempDir temp_;
  std::string in_, out_;
  RecordingHost host_;
  int workers_ = GetParam();
  JumpingClock clock_;
  PassEnvironment environment_ = clock_.Environment();
};

TEST_P(ConvertPassTest, EveryPairConvertsAndDeletesOnlyAcrossFormats) {
  const PictureFormat inputs[] = {kJpg, kBmp, kTga, kPng, kWebp, kAvif};
  const PictureFormat outputs[] = {kJpg, kBmp, kTga, kPng, kWebp};
  for (PictureFormat input : inputs) {
    for (PictureFormat output : outputs) {
      SCOPED_TRACE(std::string(FormatName(input)) + " to " + std::string(FormatName(output)));
      fs::remove_all(in_);
      fs::remove_all(out_);
      fs::create_directories(in_);
      std::string ext(FormatExtension(input));
      Put(input, "a" + ext);
      Put(input, "b" + ext);
      GameProfile profile = Profile(input, output);
      if (output == kWebp) profile.JpegQuality = 100;  // lossless
      Run(profile);

      std::string out_ext(FormatExtension(output));
      EXPECT_EQ(Names(out_), (std::set<std::string>{"a" + out_ext, "b" + out_ext}));
      Bitmap got = ReadPicture(output, out_ + "/a" + out_ext);
      EXPECT_EQ(got.Width(), 16);
      EXPECT_EQ(got.Height(), 8);
      if (input != kJpg && output != kJpg) {  // lossless both ways: pixels survive
        std::vector<std::uint8_t> want(16 * 3), have(16 * 3);
        TestPicture(16, 8).RowToBgr24(5, want.data());
        got.RowToBgr24(5, have.data());
        EXPECT_EQ(have, want);
      }
      EXPECT_EQ(Names(in_).size(), input == output ? 2u : 0u);
      EXPECT_EQ(host_.lines.back(), "Game Doom: converting ended.");
    }
  }
  EXPECT_EQ(host_.finished, 30);
  // AVIF is never written: no pass converts to it.
  Put(kPng, "c.png");
  Run(Profile(kPng, kAvif));
  EXPECT_EQ(Names(in_), std::set<std::string>{"c.png"});
}

// Below 100 the quality makes lossy WebP: not the same pixels, but close.
TEST_P(ConvertPassTest, WebpQualityBelow100IsLossyAndClose) {
  Bitmap want;
  want.Reset(96, 64, 24);
  for (int y = 0; y < 64; ++y) {
    for (int x = 0; x < 96; ++x) {
      std::uint8_t* p = want.ScanLine(y) + 3 * x;
      p[0] = std::uint8_t(40 + x + y);
      p[1] = std::uint8_t(60 + 2 * y);
      p[2] = std::uint8_t(200 - x);
    }
  }
  WritePicture(kBmp, in_ + "/shot.bmp", want);
  SetTime(in_ + "/shot.bmp", std::time(nullptr) - 60);
  GameProfile lossy = Profile(kBmp, kWebp);
  lossy.JpegQuality = 80;
  Run(lossy);
  const Bitmap got = ReadPicture(kWebp, out_ + "/shot.webp");
  ASSERT_EQ(got.Width(), 96);
  ASSERT_EQ(got.Height(), 64);
  long total = 0;
  bool differs = false;
  for (int y = 0; y < 64; ++y) {
    for (int x = 0; x < 96 * 3; ++x) {
      const int d = std::abs(int(got.ScanLine(y)[x]) - int(want.ScanLine(y)[x]));
      total += d;
      differs = differs || d != 0;
    }
  }
  EXPECT_TRUE(differs);
  EXPECT_LT(double(total) / (96 * 64 * 3), 3.0);  // within a few levels on average
}

// gamescope's and Steam's HDR shots: 10-bit PQ / BT.2020, tone-mapped to a picture for an
// ordinary screen, neither washed out nor black.
TEST_P(ConvertPassTest, HdrAvifBecomesAnSdrPicture) {
  const std::string name = "gamescope_2026-12-17_15-04-05";
  WriteFileBytes(in_ + "/" + name + ".avif", PqAvif(64, 32));
  SetTime(in_ + "/" + name + ".avif", std::time(nullptr) - 60);
  Run(Profile(kAvif, kPng));
  EXPECT_EQ(Names(in_), std::set<std::string>{});
  ASSERT_EQ(Names(out_), std::set<std::string>{name + ".png"});
  const Bitmap got = ReadPicture(kPng, out_ + "/" + name + ".png");
  ASSERT_EQ(got.Width(), 64);
  ASSERT_EQ(got.Height(), 32);
  auto at = [&got](int x, int y) { return got.ScanLine(y) + 3 * x; };  // blue, green, red
  const std::uint8_t* sun = at(4, 4);
  const std::uint8_t* sky = at(48, 8);
  const std::uint8_t* ground = at(48, 24);
  for (int c = 0; c < 3; ++c) EXPECT_GE(sun[c], 240) << c;  // 1000 nits: white
  // The sky (about 100-150 nits): clearly blue, bright but below white.
  EXPECT_GT(sky[0], sky[2] + 20);
  EXPECT_GT(sky[0], 150);
  EXPECT_LT(sky[2], 235);
  // The ground (10-25 nits): dark brown, not black.
  EXPECT_GT(ground[2], 30);
  EXPECT_GT(ground[2], ground[0]);
  EXPECT_LT(ground[2] + 40, sky[0]);
}

TEST_P(ConvertPassTest, KeepOriginalKeepsEveryScreenshot) {
  for (int i = 0; i < 5; ++i) Put(kJpg, "shot000" + std::to_string(i) + ".jpg");
  GameProfile keep = Profile(kJpg, kBmp);
  keep.KeepOriginal = true;
  Run(keep);
  EXPECT_EQ(Names(in_).size(), 5u);
  EXPECT_EQ(Names(out_).size(), 5u);

  Run(Profile(kJpg, kBmp));
  EXPECT_TRUE(Names(in_).empty());
  EXPECT_EQ(Names(out_).size(), 5u);
}

TEST_P(ConvertPassTest, SameFormatInPlaceRewritesEachScreenshot) {
  Put(kPng, "shot.png", 16, 8);
  GameProfile p = TestProfile("Doom", kPng, kPng, in_, in_);
  p.ResizeImages = true;
  p.ResizeWidth = 4;
  p.ResizeHeight = 2;
  Run(p);
  EXPECT_EQ(Names(in_), std::set<std::string>{"shot.png"});  // no temporary file left
  Bitmap got = ReadPicture(kPng, in_ + "/shot.png");
  EXPECT_EQ(got.Width(), 4);
  EXPECT_EQ(got.Height(), 2);
}

TEST_P(ConvertPassTest, FindsHiddenAndUpperCaseNamesInByteOrder) {
  Put(kBmp, ".hidden.bmp");
  Put(kBmp, "SHOT.BMP");
  Put(kBmp, "a.b.bmp");
  Put(kBmp, "other.png");  // not of the input format
  Run(Profile(kBmp, kTga));
  EXPECT_EQ(Names(out_), (std::set<std::string>{".hidden.tga", "SHOT.tga", "a.b.tga"}));
  EXPECT_EQ(Names(in_), std::set<std::string>{"other.png"});
  EXPECT_EQ(host_.progress,
            (std::vector<std::string>{".hidden.bmp 0/3", "SHOT.BMP 1/3", "a.b.bmp 2/3"}));
}

// Whatever cannot be read whole stays, named with its reason, and the pass goes on.
TEST_P(ConvertPassTest, UnreadableScreenshotsAreSkippedAndThePassGoesOn) {
  struct Case {
    const char* name;
    PictureFormat format;
    std::function<void(const std::string& path)> make;
    const char* reason;
    bool short_file;
  };
  auto good = [](PictureFormat format) {
    return [format](const std::string& path) { WritePicture(format, path, TestPicture(64, 64)); };
  };
  auto cut_to = [](PictureFormat format, double part) {
    return [=](const std::string& path) {
      WritePicture(format, path, TestPicture(320, 240));
      fs::resize_file(path, std::uintmax_t(double(fs::file_size(path)) * part));
    };
  };
  auto header_only = [](PictureFormat format) {
    return [format](const std::string& path) {
      WritePicture(format, path, TestPicture(1920, 1080));
      fs::resize_file(path, 60);
    };
  };
  auto text = [](const std::string& bytes) {
    return [bytes](const std::string& path) { std::ofstream(path, std::ios::binary) << bytes; };
  };
  auto corrupt = [good](const std::string& path) {
    good(kJpg)(path);
    std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(std::streamoff(fs::file_size(path) / 2));
    f << std::string(40, '\xFF');
  };
  auto bmp_holding_jpeg = [good](const std::string& path) {
    good(kBmp)(path);
    std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(28);
    const char fields[] = {0, 0, 4};  // depth 0, compression 4
    f.write(fields, 3);
  };
  auto huge_bmp = [good](const std::string& path) {
    good(kBmp)(path);
    std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(18);
    const char size[] = {0x30, 0x75, 0, 0, 0x30, 0x75, 0, 0};  // 30000 x 30000
    f.write(size, 8);
  };
  const Case cases[] = {
      {"BMP cut in half", kBmp, cut_to(kBmp, 0.5), "ends before its picture", true},
      {"BMP header only", kBmp, header_only(kBmp), "ends before its picture", true},
      {"TGA header only", kTga, header_only(kTga), "ends before its picture", true},
      {"JPEG cut to a third", kJpg, cut_to(kJpg, 0.33), "Premature end of JPEG file", true},
      {"JPEG cut in its headers", kJpg, cut_to(kJpg, 0.05), "Premature end of JPEG file", true},
      {"JPEG with corrupt data", kJpg, corrupt, "Corrupt JPEG data", false},
      {"PNG cut short", kPng, cut_to(kPng, 0.5), "end of file", true},
      {"WebP cut in half", kWebp, cut_to(kWebp, 0.5), "ends before its picture", true},
      {"WebP header only", kWebp, header_only(kWebp), "ends before its picture", true},
      {"BMP claiming 30000 x 30000", kBmp, huge_bmp, "needs more than 1 GiB", false},
      {"not a WebP", kWebp, text("this is no picture"), "Not a WebP file", false},
      {"AVIF cut in half", kAvif, cut_to(kAvif, 0.5), "ends before its picture", true},
      {"AVIF header only", kAvif, header_only(kAvif), "ends before its picture", true},
      {"not an AVIF", kAvif, text("this is no picture"), "Not an AVIF file", false},
      {"empty JPEG", kJpg, text(""), "Empty input file", false},
      {"not a BMP", kBmp, text("this is no picture"), "no BM signature", false},
      {"BMP holding a JPEG", kBmp, bmp_holding_jpeg, "embedded JPEG", false},
      {"refused TGA", kTga, text(std::string(40, '\0')), "Invalid TGA file!", false},
      {"folder", kPng, [](const std::string& path) { fs::create_directories(path + "/x"); },
       "it is a folder, not a file", false},
      {"pipe", kBmp, [](const std::string& path) { ::mkfifo(path.c_str(), 0600); },
       "it is a pipe, not a file", false},
      {"link to a device", kBmp,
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
    const ConversionResult result = Run(Profile(c.format, c.format == kPng ? kBmp : kPng));
    ::alarm(0);
    const std::string out_ext = c.format == kPng ? ".bmp" : ".png";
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

void PutBe(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t value, int size) {
  for (int i = 0; i < size; ++i)
    bytes[at + std::size_t(i)] = std::uint8_t(value >> (8 * (size - 1 - i)));
}

std::size_t Find(const std::vector<std::uint8_t>& bytes, std::string_view what) {
  const auto at = std::search(bytes.begin(), bytes.end(), what.begin(), what.end(),
                              [](std::uint8_t a, char b) { return a == std::uint8_t(b); });
  EXPECT_NE(at, bytes.end()) << what;
  return std::size_t(at - bytes.begin());
}

// PNG's chunk checksum (CRC-32 of the type and the data).
std::uint32_t Crc32(const std::uint8_t* data, std::size_t size) {
  std::uint32_t crc = 0xFFFFFFFF;
  for (std::size_t i = 0; i < size; ++i) {
    crc ^= data[i];
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320 & (0 - (crc & 1)));
  }
  return ~crc;
}

// A picture of 64 x 48 whose header says 64 x 16, in each format whose file states its
// size twice, in its header and in its coded pixels: the rows of such a PNG and the
// blocks of such a JPEG decode well until the header's size is filled. Whatever its
// decoder makes of it, the pass refuses it whole and keeps the screenshot. (A BMP's or
// TGA's header alone gives the size: fewer pixels are a file cut short, more are
// followed by other data.)
TEST_P(ConvertPassTest, PictureOfAnotherSizeThanItsHeaderSaysIsRefused) {
  using Patch = std::function<void(std::vector<std::uint8_t>&)>;
  const Patch png = [](std::vector<std::uint8_t>& bytes) {
    const std::size_t ihdr = Find(bytes, "IHDR");
    PutBe(bytes, ihdr + 8, 16, 4);
    PutBe(bytes, ihdr + 17, Crc32(&bytes[ihdr], 17), 4);
  };
  const Patch jpeg = [](std::vector<std::uint8_t>& bytes) {
    PutBe(bytes, Find(bytes, "\xFF\xC0") + 5, 16, 2);
  };
  const Patch webp = [](std::vector<std::uint8_t>& bytes) {
    // The lossless stream behind a VP8X chunk: no flags, a canvas of 64 x 16 (each side
    // less one, in 24 bits).
    std::vector<std::uint8_t> vp8x = {'V', 'P', '8', 'X', 10, 0, 0, 0, 0, 0, 0, 0};
    vp8x.insert(vp8x.end(), {63, 0, 0, 15, 0, 0});
    bytes.insert(bytes.begin() + 12, vp8x.begin(), vp8x.end());
    const std::uint32_t riff = std::uint32_t(bytes.size() - 8);
    for (int i = 0; i < 4; ++i) bytes[4 + std::size_t(i)] = std::uint8_t(riff >> (8 * i));
  };
  const Patch avif = [](std::vector<std::uint8_t>& bytes) {
    PutBe(bytes, Find(bytes, "ispe") + 12, 16, 4);
  };
  const struct {
    PictureFormat format;
    Patch patch;
    const char* reason;
  } cases[] = {
      {kPng, png, "holds more than the 64 x 16 picture"},
      {kJpg, jpeg, "extraneous bytes"},
      {kWebp, webp, "Damaged WebP"},
      {kAvif, avif, "its picture is 64 x 48"},
  };
  for (const auto& c : cases) {
    const std::string ext(FormatExtension(c.format));
    SCOPED_TRACE(ext);
    fs::remove_all(in_);
    fs::remove_all(out_);
    fs::create_directories(in_);
    host_.lines.clear();
    const std::string path = Put(c.format, "m" + ext, 64, 48);
    std::vector<std::uint8_t> bytes = ReadFileBytes(path);
    c.patch(bytes);
    WriteFileBytes(path, bytes);
    SetTime(path, std::time(nullptr) - 60);
    const ConversionResult result = Run(Profile(c.format, c.format == kPng ? kBmp : kPng));
    EXPECT_EQ(result.converted, 0);
    EXPECT_EQ(Names(in_), std::set<std::string>{"m" + ext});
    EXPECT_FALSE(fs::exists(out_) && !fs::is_empty(out_));
    ASSERT_EQ(result.skipped.size(), 1u);
    EXPECT_NE(result.skipped[0].reason.find(c.reason), std::string::npos)
        << result.skipped[0].reason;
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
      SetTime(in_ + "/" + name, std::time(nullptr) - 60);
      expected_lines.push_back("Game Doom: " + name + " skipped: Invalid TGA file!");
    } else {
      Put(kTga, name, i % 2 == 0 ? 400 : 8, 8);  // slow and quick ones mixed
      expected_out.insert("shot" + std::to_string(100 + i) + ".png");
    }
    expected_progress.push_back(name + " " + std::to_string(i) + "/30");
  }
  expected_lines.push_back("Game Doom: converting ended.");
  const ConversionResult result = Run(Profile(kTga, kPng));
  EXPECT_EQ(host_.lines, expected_lines);
  EXPECT_EQ(host_.progress, expected_progress);
  EXPECT_EQ(Names(out_), expected_out);
  EXPECT_EQ(result.converted, 26);
  EXPECT_EQ(result.skipped.size(), 4u);
  EXPECT_EQ(Names(in_).size(), 4u);
}

TEST_P(ConvertPassTest, VanishedScreenshotIsPassedOverQuietly) {
  workers_ = 1;  // removed just before it is read, which workers may already have done
  Put(kBmp, "a.bmp");
  Put(kBmp, "b.bmp");
  host_.on_progress = [&](const std::string& file) {
    if (file == "b.bmp") fs::remove(in_ + "/b.bmp");  // another pass took it
  };
  const ConversionResult result = Run(Profile(kBmp, kPng));
  EXPECT_EQ(Names(out_), std::set<std::string>{"a.png"});
  EXPECT_EQ(host_.lines, std::vector<std::string>{"Game Doom: converting ended."});
  EXPECT_EQ(result.converted, 1);
  EXPECT_TRUE(result.skipped.empty());
}

// Games number their screenshots afresh; Linux names differ in case. No picture whose
// screenshot is gone is ever replaced.
TEST_P(ConvertPassTest, PictureNeverReplacesAnotherOfTheSameName) {
  SetTime(Put(kBmp, "shot0001.bmp", 16, 8), 1000);
  Run(Profile(kBmp, kPng));
  SetTime(Put(kBmp, "shot0001.bmp", 32, 8), 2000);  // the next session
  Run(Profile(kBmp, kPng));
  EXPECT_EQ(Names(out_), (std::set<std::string>{"shot0001.png", "shot0001 (2).png"}));
  EXPECT_EQ(ReadPicture(kPng, out_ + "/shot0001.png").Width(), 16);
  EXPECT_EQ(ReadPicture(kPng, out_ + "/shot0001 (2).png").Width(), 32);
  EXPECT_EQ(host_.lines[1], "Game Doom: shot0001.bmp saved as shot0001 (2).png");

  fs::remove_all(out_);
  host_.lines.clear();
  SetTime(Put(kBmp, "shot.BMP", 8, 8), 3000);
  SetTime(Put(kBmp, "shot.bmp", 24, 8), 3000);  // even with the same time
  const ConversionResult result = Run(Profile(kBmp, kPng));
  EXPECT_EQ(Names(out_), (std::set<std::string>{"shot.png", "shot (2).png"}));
  EXPECT_EQ(ReadPicture(kPng, out_ + "/shot (2).png").Width(), 24);
  EXPECT_EQ(host_.lines, (std::vector<std::string>{"Game Doom: shot.bmp saved as shot (2).png",
                                                   "Game Doom: converting ended."}));
  EXPECT_EQ(result.converted, 2);
}

// File systems keep times to 1 ns, 100 ns (NTFS), 1 s or 2 s (FAT, exFAT): whatever the
// picture's time became, a rerun over kept screenshots finds its own pictures again, and
// a different picture is never taken for one, however close its time.
TEST_P(ConvertPassTest, KeptScreenshotConvertedAgainReplacesOnlyItsOwnPicture) {
  struct Granularity {
    const char* name;
    long nanoseconds;
  };
  const Granularity granularities[] = {
      {"1 ns", 1}, {"100 ns", 100}, {"1 s", 1000000000}, {"2 s", 2000000000}};
  const timespec shot{1000000001, 123456789};  // an odd second and a fraction
  for (const Granularity& g : granularities) {
    SCOPED_TRACE(g.name);
    fs::remove_all(in_);
    fs::remove_all(out_);
    fs::create_directories(in_);
    host_.lines.clear();
    SetTime(Put(kBmp, "a.bmp", 16, 8), shot.tv_sec, shot.tv_nsec);
    SetTime(Put(kBmp, "b.bmp", 24, 8), shot.tv_sec, shot.tv_nsec);
    GameProfile keep = Profile(kBmp, kPng);
    keep.KeepOriginal = true;
    Run(keep);
    // What the file system kept of the time the pass gave.
    const long long total = shot.tv_sec * 1000000000LL + shot.tv_nsec;
    const long long kept = total - total % g.nanoseconds;
    for (const char* picture : {"/a.png", "/b.png"}) {
      SetTime(out_ + picture, std::time_t(kept / 1000000000), long(kept % 1000000000));
    }
    Run(keep);
    Run(keep);
    EXPECT_EQ(Names(out_), (std::set<std::string>{"a.png", "b.png"}));
    EXPECT_EQ(host_.lines, std::vector<std::string>(3, "Game Doom: converting ended."));

    // Another picture of that name, with that very time: kept, and the new one beside it.
    std::ofstream(out_ + "/b.png", std::ios::binary) << "another picture";
    SetTime(out_ + "/b.png", std::time_t(kept / 1000000000), long(kept % 1000000000));
    Run(keep);
    EXPECT_EQ(Names(out_), (std::set<std::string>{"a.png", "b.png", "b (2).png"}));
    EXPECT_EQ(ReadPicture(kPng, out_ + "/b (2).png").Width(), 24);
    std::ifstream other(out_ + "/b.png", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(other), {}), "another picture");
  }
}

// A picture of the same size whose bytes differ only at the end is another picture.
TEST_P(ConvertPassTest, PictureOfTheSameSizeThatDiffersIsKept) {
  const std::string shot = Put(kBmp, "shot.bmp", 16, 8);
  GameProfile p = Profile(kBmp, kTga);
  p.KeepOriginal = true;
  Run(p);
  std::string bytes;
  {
    std::ifstream in(out_ + "/shot.tga", std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), {});
  }
  bytes.back() ^= 1;
  std::ofstream(out_ + "/shot.tga", std::ios::binary) << bytes;
  Run(p);
  EXPECT_EQ(Names(out_), (std::set<std::string>{"shot.tga", "shot (2).tga"}));
  EXPECT_EQ(fs::file_size(out_ + "/shot.tga"), bytes.size());
}

// Only a picture committed to a regular file lets its screenshot go.
TEST_P(ConvertPassTest, PictureNameTakenByADeviceGetsAFileOfItsOwn) {
  Put(kBmp, "shot.bmp");
  fs::create_directories(out_);
  fs::create_symlink("/dev/null", out_ + "/shot.png");
  Run(Profile(kBmp, kPng));
  EXPECT_TRUE(fs::is_symlink(out_ + "/shot.png"));
  EXPECT_TRUE(fs::is_regular_file(out_ + "/shot (2).png"));
  EXPECT_EQ(ReadPicture(kPng, out_ + "/shot (2).png").Width(), 16);
  EXPECT_FALSE(fs::exists(in_ + "/shot.bmp"));
}

// The screenshot is deleted only while its name still leads to the file that was read.
TEST_P(ConvertPassTest, ScreenshotReplacedDuringItsConversionIsKept) {
  SetTime(Put(kBmp, "shot.bmp", 16, 8), 1000);
  fs::create_directories(out_);
  std::ofstream(out_ + "/shot.png") << "another picture";  // so the pass logs "saved as"
  host_.on_log = [&](const std::string& line) {
    if (line.find("saved as") == std::string::npos) return;
    // A new shot.bmp moved over the one being converted, between its read and its delete.
    WritePicture(kBmp, in_ + "/new.bmp", TestPicture(48, 8));
    fs::rename(in_ + "/new.bmp", in_ + "/shot.bmp");
  };
  Run(Profile(kBmp, kPng));
  EXPECT_EQ(ReadPicture(kBmp, in_ + "/shot.bmp").Width(), 48);
  EXPECT_EQ(ReadPicture(kPng, out_ + "/shot (2).png").Width(), 16);
  EXPECT_EQ(host_.lines[1], "Game Doom: shot.bmp kept: it changed after it was read");
}

// Another pass's file being saved carries its screenshot's old time already; the sweep
// of killed writers' leftovers judges by the change time, and leaves other users' alone.
TEST_P(ConvertPassTest, LeavesTemporaryFilesThatMayStillBeInUse) {
  Put(kBmp, "shot.bmp");
  fs::create_directories(out_);
  const std::string saving = out_ + "/.old.png.kestrello-a8Xk2Q";
  const std::string theirs = out_ + "/.their.png.kestrello-b8Xk2Q";
  std::ofstream(saving) << "another pass saving";
  SetTime(saving, std::time(nullptr) - 3 * 24 * 3600);
  std::ofstream(theirs) << "another user's";
  SetTime(theirs, std::time(nullptr) - 3 * 24 * 3600);
  ASSERT_EQ(::chown(theirs.c_str(), NobodyUid(), NobodyGid()), 0);
  Run(Profile(kBmp, kPng));
  EXPECT_EQ(Names(out_), (std::set<std::string>{"shot.png", ".old.png.kestrello-a8Xk2Q",
                                                ".their.png.kestrello-b8Xk2Q"}));
}

// Leftovers of killed writers go from the folder a picture is written to, the mask's
// file-name part aside, once they have not changed for an hour.
TEST_P(ConvertPassTest, RemovesStaleTemporaryFilesWhereItWrites) {
  Put(kBmp, "shot.bmp");
  fs::create_directories(out_ + "/Doom");
  for (const char* name : {"/Doom/.old.png.kestrello-a8Xk2Q", "/Doom/.their.png.kestrello-b8Xk2Q",
                           "/.other.png.kestrello-c8Xk2Q"}) {
    std::ofstream(out_ + name) << "killed";
  }
  ASSERT_EQ(::chown((out_ + "/Doom/.their.png.kestrello-b8Xk2Q").c_str(), NobodyUid(), NobodyGid()),
            0);
  clock_.Jump(std::chrono::hours(2));
  GameProfile p = Profile(kBmp, kPng);
  p.UseDirMask = true;
  p.DirMask = "%profile%\\pre_";
  Run(p);
  EXPECT_EQ(Names(out_ + "/Doom"),
            (std::set<std::string>{"pre_shot.png", ".their.png.kestrello-b8Xk2Q"}));
  EXPECT_TRUE(fs::exists(out_ + "/.other.png.kestrello-c8Xk2Q"));  // not written to
}

// What the sweep takes is a leftover of a picture a pass writes, of the exact form the
// writer makes; a user's files that look much like one stay.
TEST_P(ConvertPassTest, SweepTakesOnlyLeftoversOfThePicturesItWrites) {
  Put(kBmp, "shot.bmp");
  fs::create_directories(out_);
  const std::set<std::string> go = {
      ".a.png.kestrello-a8Xk2Q",
      ".b.jpg.kestrello-000000",
      ".c.webp.kestrello-zzzzzz",
      ".d.bmp.kestrello-Ab12Cd",
      ".e (2).tga.kestrello-ZZZZZZ",
      "." + std::string(224, 'l') + ".webp.kestrello-Qq1234",  // a long name's, cut short
  };
  const std::set<std::string> stay = {
      ".notes.txt.kestrello-backup", ".a.kestrello-!!!!!!",        ".a.png.kestrello-a8Xk2",
      ".a.png.kestrello-a8Xk2!",     ".a.png.kestrello-a8Xk2Qz",   ".profiles.dat.kestrello-a8Xk2Q",
      ".shot.avif.kestrello-a8Xk2Q", ".shot.PNG.kestrello-a8Xk2Q", ".png.kestrello-a8Xk2Q",
      "a.png.kestrello-a8Xk2Q",
  };
  for (const auto* names : {&go, &stay}) {
    for (const std::string& name : *names) std::ofstream(out_ + "/" + name) << "x";
  }
  clock_.Jump(std::chrono::hours(2));
  Run(Profile(kBmp, kPng));
  std::set<std::string> left = stay;
  left.insert("shot.png");
  EXPECT_EQ(Names(out_), left);
}

// A full disk ends the pass at its entry: nothing deleted, nothing half-written, the
// entries after it untouched.
TEST_P(ConvertPassTest, FailedWriteEndsThePassDeletesNothingAndLeavesNoTemporaryFile) {
  Put(kBmp, "a.bmp", 4, 4);
  Put(kBmp, "b.bmp", 300, 300);
  Put(kBmp, "c.bmp", 4, 4);
  rlimit saved{};
  ::getrlimit(RLIMIT_FSIZE, &saved);
  auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit limit = saved;
  limit.rlim_cur = 4096;  // b's picture does not fit
  ::setrlimit(RLIMIT_FSIZE, &limit);
  try {
    Run(Profile(kBmp, kTga));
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
  Put(kTga, "1.tga");
  Put(kTga, "2.tga");
  Put(kTga, "3.tga");
  host_.closing = true;
  const ConversionResult result = Run(Profile(kTga, kJpg));
  EXPECT_EQ(Names(out_), std::set<std::string>{"1.jpg"});
  EXPECT_EQ(Names(in_), (std::set<std::string>{"2.tga", "3.tga"}));
  EXPECT_EQ(host_.lines,
            (std::vector<std::string>{"Game Doom: converting stopped after 1 of 3 screenshots.",
                                      "Game Doom: converting ended."}));
  EXPECT_TRUE(result.stopped);
  EXPECT_EQ(result.taken, 1);
  EXPECT_EQ(result.found, 3);
}

TEST_P(ConvertPassTest, MaskUsesTheModificationTimeWhichThePictureKeeps) {
  Put(kBmp, "shot.bmp");
  std::tm tm{};
  tm.tm_year = 106, tm.tm_mon = 2, tm.tm_mday = 5, tm.tm_hour = 21, tm.tm_min = 7;
  tm.tm_sec = 43, tm.tm_isdst = -1;
  const timespec times[2] = {{std::mktime(&tm), 0}, {std::mktime(&tm), 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, (in_ + "/shot.bmp").c_str(), times, 0), 0);
  GameProfile p = Profile(kBmp, kPng);
  p.UseDirMask = true;
  p.DirMask = "%profile%\\%Month%\\%ss%_";
  Run(p);
  const std::string target = out_ + "/Doom/Marzo/42_shot.png";
  ASSERT_TRUE(fs::exists(target));
  struct stat st;
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mtim.tv_sec, times[1].tv_sec);
}

// A mask folder that cannot be made costs only the screenshots that go there.
TEST_P(ConvertPassTest, OutputFolderThatCannotBeMadeKeepsItsScreenshotsOnly) {
  auto year = [](int y) {
    std::tm tm{};
    tm.tm_year = y - 1900, tm.tm_mon = 5, tm.tm_mday = 15, tm.tm_hour = 12, tm.tm_isdst = -1;
    return std::mktime(&tm);
  };
  SetTime(Put(kBmp, "a.bmp"), year(2006));
  SetTime(Put(kBmp, "b.bmp"), year(2007));
  SetTime(Put(kBmp, "c.bmp"), year(2007));
  SetTime(Put(kBmp, "d.bmp"), year(2008));
  fs::create_directories(out_);
  std::ofstream(out_ + "/2007") << "a file where the folder should be";
  GameProfile p = Profile(kBmp, kJpg);
  p.UseDirMask = true;
  p.DirMask = "%yyyy%\\";
  const ConversionResult result = Run(p);
  EXPECT_EQ(result.converted, 2);
  EXPECT_TRUE(fs::exists(out_ + "/2006/a.jpg"));
  EXPECT_TRUE(fs::exists(out_ + "/2008/d.jpg"));
  EXPECT_EQ(Names(in_), (std::set<std::string>{"b.bmp", "c.bmp"}));
  const std::string refused = "Something went wrong with the directory creation, possible bug !";
  const std::string reason =
      "the output folder " + out_ + "/2007/ cannot be created: Not a directory";
  EXPECT_EQ(host_.lines, (std::vector<std::string>{refused, "Game Doom: b.bmp skipped: " + reason,
                                                   refused, "Game Doom: c.bmp skipped: " + reason,
                                                   "Game Doom: converting ended."}));
  ASSERT_EQ(result.skipped.size(), 2u);
  EXPECT_EQ(result.skipped[0].file, in_ + "/b.bmp");
  EXPECT_EQ(result.skipped[1].reason, reason);
}

// The folder a notification names and opens: the one that holds every picture the pass
// wrote, by whole folder names.
TEST_P(ConvertPassTest, PictureFolderHoldsEveryPictureOfThePass) {
  auto month = [](int y, int m) {
    std::tm tm{};
    tm.tm_year = y - 1900, tm.tm_mon = m - 1, tm.tm_mday = 15, tm.tm_hour = 12;
    tm.tm_isdst = -1;
    return std::mktime(&tm);
  };
  struct Case {
    const char* name;
    const char* mask;  // empty: none
    std::vector<std::pair<int, int>> shots;
    const char* folder;  // below the output folder; "-" for none
  };
  const Case cases[] = {
      {"no mask", "", {{2006, 6}, {2007, 1}}, ""},
      {"one month", "%profile%\\%yyyy%\\%mm%\\", {{2006, 6}, {2006, 6}}, "/Doom/2006/06"},
      {"two months", "%profile%\\%yyyy%\\%mm%\\", {{2006, 6}, {2006, 7}}, "/Doom/2006"},
      {"two years", "%profile%\\%yyyy%\\%mm%\\", {{2006, 6}, {2007, 6}}, "/Doom"},
      {"names sharing a start", "%yyyy%0\\", {{2006, 6}, {2007, 6}}, ""},
      {"file name prefix", "%yyyy%\\%mm%_", {{2006, 6}, {2006, 7}}, "/2006"},
      {"nothing converted", "", {}, "-"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(in_);
    fs::remove_all(out_);
    fs::create_directories(in_);
    int n = 0;
    for (const auto& [y, m] : c.shots) {
      SetTime(Put(kBmp, std::to_string(n++) + ".bmp"), month(y, m));
    }
    std::ofstream(in_ + "/damaged.bmp") << "no bitmap";
    SetTime(in_ + "/damaged.bmp", month(2006, 1));
    GameProfile p = Profile(kBmp, kPng);
    p.UseDirMask = *c.mask != '\0';
    p.DirMask = c.mask;
    const ConversionResult result = Run(p);
    EXPECT_EQ(result.converted, static_cast<int>(c.shots.size()));
    EXPECT_EQ(result.picture_folder, std::string(c.folder) == "-" ? "" : out_ + c.folder);
  }
}

// The temporary file's name is cut to fit; a picture name the file system refuses costs
// only its screenshot.
TEST_P(ConvertPassTest, LongNamesAreConvertedAndATooLongOneDoesNotStopThePass) {
  const std::string long240 = std::string(236, 'l') + ".bmp";
  const std::string long255 = std::string(251, 'm') + ".bmp";
  const std::string too_long = std::string(250, 'n') + ".bmp";  // "pre_" makes it 258
  for (const std::string& name : {long240, long255}) Put(kBmp, name);
  Run(Profile(kBmp, kPng));
  EXPECT_EQ(Names(out_), (std::set<std::string>{std::string(236, 'l') + ".png",
                                                std::string(251, 'm') + ".png"}));
  EXPECT_TRUE(Names(in_).empty());

  fs::remove_all(out_);
  host_.lines.clear();
  Put(kBmp, "a.bmp");
  Put(kBmp, long240);
  Put(kBmp, too_long);
  Put(kBmp, "z.bmp");
  GameProfile p = Profile(kBmp, kPng);
  p.UseDirMask = true;
  p.DirMask = "pre_";
  const ConversionResult result = Run(p);
  EXPECT_EQ(Names(out_), (std::set<std::string>{
                             "pre_a.png", "pre_" + std::string(236, 'l') + ".png", "pre_z.png"}));
  EXPECT_EQ(Names(in_), std::set<std::string>{too_long});
  ASSERT_EQ(result.skipped.size(), 1u);
  EXPECT_EQ(result.skipped[0].reason, "pre_" + std::string(250, 'n') + ".png: File name too long");
  EXPECT_EQ(result.converted, 3);
}

// No room for a folder ends the pass as no room for a picture does. A file system with
// no inodes left, mounted where only this child sees it.
TEST_P(ConvertPassTest, FullDiskWhileMakingAFolderEndsThePass) {
  Put(kBmp, "a.bmp");
  Put(kBmp, "b.bmp");
  const std::string full = temp_.Path() + "/full";
  fs::create_directories(full);
  constexpr int kNoMount = 77;
  const int status = RunInChild([&] {
    if (::unshare(CLONE_NEWNS) != 0 ||
        ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("tmpfs", full.c_str(), "tmpfs", 0, "size=1m,nr_inodes=8") != 0) {
      return kNoMount;
    }
    for (int i = 0; i < 16; ++i) std::ofstream(full + "/" + std::to_string(i)) << "x";
    GameProfile p = TestProfile("Doom", kBmp, kPng, in_, full);
    p.UseDirMask = true;
    p.DirMask = "%profile%\\";
    try {
      ConvertProfile(p, host_, TestRegional(), workers_, environment_);
    } catch (const ConversionError& e) {
      const bool named = e.File() == full + "/Doom/" && e.Reason() == "Disk full";
      const bool kept = Names(in_).size() == 2 && e.Result().skipped.empty();
      return named && kept ? 0 : 2;
    }
    return 1;
  });
  if (status == kNoMount) GTEST_SKIP() << "no private tmpfs mount here";
  EXPECT_EQ(status, 0);
}

TEST_P(ConvertPassTest, NothingToDoStillRunsTheClosingSteps) {
  GameProfile masked = Profile(kPng, kJpg);
  masked.UseDirMask = true;
  masked.DirMask = "%yyyy%\\";
  Run(masked);                           // no matching file: no folder is made
  Run(Profile(PictureFormat{7}, kJpg));  // unknown format code
  GameProfile missing = Profile(kPng, kJpg);
  missing.InputFolder = temp_.Path() + "/nowhere";
  Run(missing);
  EXPECT_FALSE(fs::exists(out_));
  EXPECT_EQ(host_.lines, std::vector<std::string>(3, "Game Doom: converting ended."));
  EXPECT_EQ(host_.finished, 3);
}

INSTANTIATE_TEST_SUITE_P(Workers, ConvertPassTest, ::testing::Values(1, 3),
                         [](const auto& test) { return "workers" + std::to_string(test.param); });

TEST(ManualStartLineTest, NamesTheGame) {
  EXPECT_EQ(ManualStartLine("Doom"), "Game Doom: manual converting starts.");
}

}  // namespace
}  // namespace kestrello
