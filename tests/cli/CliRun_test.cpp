/*
 * Runs the command-line tool through RunCommandLine with a CliContext that writes the log to one
 * string stream and errors to another, reads an interrupt flag and puts the default profile file
 * in a temporary folder. The fixture fills an input folder with bitmaps dated a minute back, so a
 * pass takes them at once. Tests check the exit status, the converted and kept files, each log
 * line's time prefix through Messages, and the exact error text. Stored profiles are written by
 * SaveProfiles to that default file before a run reads them.
 */
#include "cli/CliRun.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "convert/ConvertTest_support.h"
#include "profiles/GamesList.h"
#include "support/ChildProcess.h"
#include "support/PictureFiles.h"

namespace kestrello {
namespace {

namespace fs = std::filesystem;

class CliRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    in_ = temp_.Path() + "/in";
    out_ = temp_.Path() + "/out";
    fs::create_directories(in_);
    context_.regional = TestRegional();
    context_.interrupted = &interrupted_;
    // A function rather than a path, so a run without --profiles reads the file SaveProfiles
    // writes in this test's own temporary folder.
    context_.default_profiles_file = [this] { return temp_.Path() + "/profiles.dat"; };
  }
  void PutBmp(const std::string& name) {
    Bitmap b;
    // A blank 8x4 picture at 24 bits is enough for a valid BMP.
    b.Reset(8, 4, 24);
    WriteBmpFile(in_ + "/" + name, b);
    Age(name);
  }
  // Saved a minute ago: a pass takes at once what has not changed for two seconds.
  void Age(const std::string& name) {
    const timespec minute_ago{std::time(nullptr) - 60, 0};
    const timespec times[2] = {minute_ago, minute_ago};
    // Both the access and the modification time are set to a minute ago; the run is not attempted
    // if this fails.
    ASSERT_EQ(::utimensat(AT_FDCWD, (in_ + "/" + name).c_str(), times, 0), 0);
  }
  int Run(const std::vector<std::string>& args) { return RunCommandLine(args, context_); }
  // The log lines without their time prefix, after checking it.
  std::vector<std::string> Messages() const {
    // The dotted date is required, so any line with another prefix fails the EXPECT; capture 1 is
    // the message itself.
    static const std::regex prefix(R"(^- \d\d\.\d\d\.\d{4} \d\d:\d\d - (.*)$)");
    std::vector<std::string> messages;
    std::istringstream lines(out_stream_.str());
    for (std::string line; std::getline(lines, line);) {
      std::smatch m;
      EXPECT_TRUE(std::regex_match(line, m, prefix)) << line;
      messages.push_back(m[1]);
    }
    return messages;
  }
  void SaveProfiles(const std::vector<std::string>& names) {
    GamesList games;
    for (const auto& name : names) {
      GameProfile p;
      p.GameName = name;
      p.OutputFormat = PictureFormat::kPng;
      // Every profile reads the same input folder and writes to its own subfolder; keeping the
      // originals lets a later profile in the same run still find a.bmp.
      p.KeepOriginal = true;
      p.JpegQuality = 85;
      p.InputFolder = in_;
      p.OutputFolder = out_ + "/" + name;
      games.Add(p);
    }
    games.SaveToFile(temp_.Path() + "/profiles.dat");
  }

  TempDir temp_;
  std::string in_, out_;
  std::ostringstream out_stream_, err_stream_;
  // The context holds only a pointer to this flag, so a test can set it before running.
  volatile std::sig_atomic_t interrupted_ = 0;
  // Members are built in declaration order, so both streams exist before the context binds to
  // them.
  CliContext context_{out_stream_, err_stream_};
};

TEST_F(CliRunTest, FolderProfileLogsLikeTheWindow) {
  PutBmp("a.bmp");
  PutBmp("b.bmp");
  // The mask "%profile%\" puts the output in a subfolder named after the game, and without --keep
  // the bitmaps are removed afterwards.
  EXPECT_EQ(Run({"-i", in_, "-o", out_, "-t", "png", "-n", "Doom", "-m", "%profile%\\"}),
            kExitDone);
  EXPECT_EQ(Messages(), (std::vector<std::string>{"Game Doom: manual converting starts.",
                                                  "Game Doom: converting ended."}));
  EXPECT_TRUE(fs::exists(out_ + "/Doom/a.png"));
  EXPECT_TRUE(fs::exists(out_ + "/Doom/b.png"));
  EXPECT_FALSE(fs::exists(in_ + "/a.bmp"));
  EXPECT_EQ(err_stream_.str(), "");
}

// Converts all it can; every screenshot left behind is named, and the status says so.
TEST_F(CliRunTest, SkippedFilesAreNamedAndExitNonZero) {
  PutBmp("a.bmp");
  std::ofstream(in_ + "/b.bmp") << "no bitmap";
  // b.bmp holds text and c.bmp is empty, so neither starts with BM; both are aged so that the run
  // takes them.
  std::ofstream(in_ + "/c.bmp");
  Age("b.bmp");
  Age("c.bmp");
  PutBmp("d.bmp");
  // One job handles the files in order, so the errors appear b first and then c.
  EXPECT_EQ(Run({"-i", in_, "-o", out_, "--jobs", "1"}), kExitConversionError);
  EXPECT_EQ(err_stream_.str(), "kestrello-convert: " + in_ +
                                   "/b.bmp skipped: Not a bitmap file (no BM signature)\n"
                                   "kestrello-convert: " +
                                   in_ + "/c.bmp skipped: Not a bitmap file (no BM signature)\n");
  EXPECT_EQ(Messages().back(), "Game Screenshots: converting ended.");
  EXPECT_TRUE(fs::exists(out_ + "/a.jpg"));
  EXPECT_TRUE(fs::exists(out_ + "/d.jpg"));
  EXPECT_TRUE(fs::exists(in_ + "/b.bmp"));
  EXPECT_TRUE(fs::exists(in_ + "/c.bmp"));
}

// The screenshot was not converted: it is named, kept, and the status says so.
TEST_F(CliRunTest, OutputFolderThatCannotBeMadeExitsNonZero) {
  PutBmp("a.bmp");
  std::ofstream(out_) << "a file where the folder should be";
  // out_ is a file, so out_/sub cannot be made and a.bmp is skipped with "Not a directory".
  EXPECT_EQ(Run({"-i", in_, "-o", out_ + "/sub"}), kExitConversionError);
  EXPECT_EQ(err_stream_.str(), "kestrello-convert: " + in_ + "/a.bmp skipped: the output folder " +
                                   out_ + "/sub/ cannot be created: Not a directory\n");
  EXPECT_TRUE(fs::exists(in_ + "/a.bmp"));
}

TEST_F(CliRunTest, InterruptStopsBetweenFiles) {
  PutBmp("a.bmp");
  PutBmp("b.bmp");
  // Although the flag is set before the run, a.bmp is still converted and b.bmp is not: the flag
  // is checked between files.
  interrupted_ = 1;
  EXPECT_EQ(Run({"-i", in_, "-o", out_, "--keep", "-j", "2"}), kExitInterrupted);
  EXPECT_TRUE(fs::exists(out_ + "/a.jpg"));
  EXPECT_FALSE(fs::exists(out_ + "/b.jpg"));
}

TEST_F(CliRunTest, StoredProfilesOneOrAll) {
  PutBmp("a.bmp");
  SaveProfiles({"Doom", "Quake"});
  EXPECT_EQ(Run({"--profile", "Quake"}), kExitDone);
  EXPECT_TRUE(fs::exists(out_ + "/Quake/a.png"));
  // Only Quake ran, so not even Doom's folder was made.
  EXPECT_FALSE(fs::exists(out_ + "/Doom"));

  // Emptying the log stream leaves only the --all run in Messages, where profiles follow in the
  // order they were saved.
  out_stream_.str("");
  EXPECT_EQ(Run({"--all"}), kExitDone);
  EXPECT_EQ(Messages(),
            (std::vector<std::string>{
                "Game Doom: manual converting starts.", "Game Doom: converting ended.",
                "Game Quake: manual converting starts.", "Game Quake: converting ended."}));
  EXPECT_TRUE(fs::exists(out_ + "/Doom/a.png"));
}

TEST_F(CliRunTest, UsageErrorsAndUnknownProfiles) {
  // No profiles.dat exists yet in this test's folder.
  EXPECT_EQ(Run({"--all"}), kExitUsage);  // no profile file: no profiles
  EXPECT_NE(err_stream_.str().find("There are no gameprofiles present"), std::string::npos);
  SaveProfiles({"Doom"});
  EXPECT_EQ(Run({"--profile", "Nope"}), kExitUsage);
  EXPECT_EQ(Run({"--frobnicate"}), kExitUsage);
  EXPECT_EQ(Run({"--all", "--jobs", "0"}), kExitUsage);
  EXPECT_NE(err_stream_.str().find("--jobs must be a number from 1 to 64, not '0'"),
            std::string::npos);
  // Usage errors leave the log stream empty; only --help writes there.
  EXPECT_EQ(out_stream_.str(), "");
  EXPECT_EQ(Run({"--help"}), kExitDone);
  EXPECT_NE(out_stream_.str().find("Usage: kestrello-convert"), std::string::npos);
}

// --profiles names a file to read: a wrong path says so, and a file the user may not
// write is read all the same.
TEST_F(CliRunTest, ProfileFileIsOnlyRead) {
  const std::string file = temp_.Path() + "/mine.dat";
  // mine.dat does not exist yet at this point.
  EXPECT_EQ(Run({"--all", "--profiles", file}), kExitUsage);
  EXPECT_EQ(err_stream_.str(), "kestrello-convert: the profile file " + file + " does not exist\n");

  PutBmp("a.bmp");
  SaveProfiles({"Doom"});
  fs::rename(temp_.Path() + "/profiles.dat", file);
  ASSERT_EQ(::chmod(file.c_str(), 0444), 0);
  ASSERT_EQ(::chmod(temp_.Path().c_str(), 0777), 0);
  // The profile file becomes read-only, while the temporary and input folders are opened to
  // everyone, so the child running as nobody can create out_ and read the bitmaps.
  ASSERT_EQ(::chmod(in_.c_str(), 0777), 0);
  err_stream_.str("");
  // As an ordinary user: root may write anything.
  EXPECT_EQ(RunInChild(
                [&] {
                  return Run({"--all", "--profiles", file});
                },
                /*as_nobody=*/true),
            kExitDone);
  EXPECT_TRUE(fs::exists(out_ + "/Doom/a.png"));
}

// A folder profile whose texts the record cannot hold is refused like a wrong option,
// before anything is converted.
TEST_F(CliRunTest, TooLongTextIsRefusedBeforeAnyPicture) {
  PutBmp("a.bmp");
  // Each letter adds two bytes: starting from out_ + "/", the loop stops at the first length of
  // 300 or more, and the message must give exactly long_output.size().
  const std::string cyrillic = "\xD0\x9F";  // one letter, two bytes
  std::string long_output = out_ + "/";
  while (long_output.size() < 300) long_output += cyrillic;
  EXPECT_EQ(Run({"-i", in_, "-o", long_output}), kExitUsage);
  EXPECT_NE(err_stream_.str().find("The converted screenshots folder is " +
                                   std::to_string(long_output.size()) +
                                   " bytes long; a profile holds at most 255 bytes."),
            std::string::npos)
      << err_stream_.str();
  EXPECT_TRUE(fs::exists(in_ + "/a.bmp"));
  // Not even the output folder was made: the refusal comes before any conversion.
  EXPECT_FALSE(fs::exists(out_));
}

}  // namespace
}  // namespace kestrello
