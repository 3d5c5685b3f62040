/*
 * Checks the helpers that find and inspect the watcher's user unit. It covers the unit search
 * folders built from HOME and the XDG variables, and the lookup of a unit file across those
 * folders. It also covers the parsing of the user manager's printed properties and the watcher
 * status read from two lock files. ScopedEnv sets the environment for one test and restores it
 * afterwards, so UserUnitFolders sees only the values given here. The status test holds the locks
 * in this very process, so a held watcher lock reports the test's own process id.
 */
#include "platform/WatchUnit.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>

#include "platform/LockHolder.h"
#include "platform/SingleInstance.h"
#include "support/TempDir.h"

namespace kestrello {
namespace {

// Sets environment variables for one test and puts the old values back.
class ScopedEnv {
 public:
  // Each old value is read before its variable is changed, so old_ holds what the process had; a
  // name listed twice is impossible, since the map's keys are unique.
  explicit ScopedEnv(const std::map<std::string, std::optional<std::string>>& values) {
    for (const auto& [name, value] : values) {
      const char* old = ::getenv(name.c_str());
      // An unset variable is remembered as nullopt, so the destructor unsets it again rather than
      // setting it to an empty string.
      old_[name] = old ? std::optional<std::string>(old) : std::nullopt;
      Set(name, value);
    }
  }
  // Puts every saved variable back: the ones that had a value are set again and the ones that had
  // none are unset.
  ~ScopedEnv() {
    for (const auto& [name, value] : old_) Set(name, value);
  }

 private:
  // nullopt unsets the variable; any other value replaces it, the final 1 of setenv allowing
  // overwriting.
  static void Set(const std::string& name, const std::optional<std::string>& value) {
    if (value) {
      ::setenv(name.c_str(), value->c_str(), 1);
    } else {
      ::unsetenv(name.c_str());
    }
  }
  std::map<std::string, std::optional<std::string>> old_;
};

TEST(WatchUnitTest, FoldersFollowSystemdsUserSearchOrder) {
  // XDG_CONFIG_DIRS holds a relative entry between two absolute ones, and XDG_DATA_HOME is
  // relative; the expected list shows both are dropped. The data home then falls back to
  // HOME/.local/share, and the unset XDG_DATA_DIRS falls back to /usr/local/share and /usr/share.
  ScopedEnv env({{"HOME", "/home/ann"},
                 {"XDG_CONFIG_HOME", "/cfg"},
                 {"XDG_CONFIG_DIRS", "/etc/xdg:relative:/opt/xdg"},
                 {"XDG_RUNTIME_DIR", "/run/user/1000"},
                 {"XDG_DATA_HOME", "relative"},  // ignored: the home's default then
                 {"XDG_DATA_DIRS", std::nullopt}});
  // Order: config home, each absolute config dir in its given order, /etc, the runtime dir, /run,
  // the data home, the default data dirs, then the two lib folders.
  const std::vector<std::string> expected = {
      "/cfg/systemd/user",
      "/etc/xdg/systemd/user",
      "/opt/xdg/systemd/user",
      "/etc/systemd/user",
      "/run/user/1000/systemd/user",
      "/run/systemd/user",
      "/home/ann/.local/share/systemd/user",
      "/usr/local/share/systemd/user",
      "/usr/share/systemd/user",
      "/usr/local/lib/systemd/user",
      "/usr/lib/systemd/user",
  };
  EXPECT_EQ(UserUnitFolders(), expected);
}

TEST(WatchUnitTest, TheFirstFolderHoldingTheUnitNamesIt) {
  TempDir dir;
  const std::vector<std::string> folders = {dir / "config", dir / "data", dir / "lib"};
  for (const std::string& folder : folders) std::filesystem::create_directories(folder);
  // With no folder holding the file the result is an empty string, not an error.
  EXPECT_EQ(FindUserUnit(kWatchUnitName, folders), "");
  std::ofstream(dir / "lib/kestrello-watch.service") << "[Service]\n";
  EXPECT_EQ(FindUserUnit(kWatchUnitName, folders), dir / "lib/kestrello-watch.service");
  // The user's own copy overrides the package's, as in systemd.
  std::ofstream(dir / "config/kestrello-watch.service") << "[Service]\n";
  // Folders are searched in the given order and the first hit wins, so the copy under config now
  // hides the one under lib.
  EXPECT_EQ(FindUserUnit(kWatchUnitName, folders), dir / "config/kestrello-watch.service");
}

TEST(WatchUnitTest, TheUserManagersAnswerIsRead) {
  // Lines may come in any order, and enabled-runtime counts as enabled while linked counts as
  // disabled. A load state other than loaded, masked or not-found gives kOther, as does a file
  // state such as static or empty output.
  const std::pair<const char*, UnitFileState> cases[] = {
      {"LoadState=loaded\nUnitFileState=enabled\n", UnitFileState::kEnabled},
      {"LoadState=loaded\nUnitFileState=enabled-runtime\n", UnitFileState::kEnabled},
      {"UnitFileState=disabled\nLoadState=loaded\n", UnitFileState::kDisabled},  // any order
      {"LoadState=loaded\nUnitFileState=linked\n", UnitFileState::kDisabled},
      {"LoadState=masked\nUnitFileState=masked\n", UnitFileState::kMasked},
      {"LoadState=not-found\nUnitFileState=\n", UnitFileState::kNotFound},
      {"LoadState=bad-setting\nUnitFileState=disabled\n", UnitFileState::kOther},
      {"LoadState=loaded\nUnitFileState=static\n", UnitFileState::kOther},
      {"", UnitFileState::kOther},  // no manager: systemctl said why on its standard error
  };
  for (const auto& [printed, state] : cases) EXPECT_EQ(ParseUnitShow(printed), state) << printed;
}

// The test process holds the locks itself; LockHolder names whoever holds them.
TEST(WatchUnitTest, WatcherStatusComesFromTheLocks) {
  struct Case {
    bool watcher, window, installed;
    WatcherStatus::State state;
  };
  // Each row gives whether the watcher lock is held, whether the window's data lock is held,
  // whether the unit is installed, and the state expected from these three.
  const Case cases[] = {
      {false, false, false, WatcherStatus::State::kNotInstalled},
      {false, true, true, WatcherStatus::State::kNotRunning},
      {true, true, false, WatcherStatus::State::kWaiting},  // started by hand, say
      {true, false, true, WatcherStatus::State::kWatching},
  };
  for (const Case& c : cases) {
    TempDir dir;
    std::unique_ptr<HeldLock> watcher, window;
    // Each HeldLock takes its lock file inside this case's own TempDir, so no case sees another's
    // locks.
    if (c.watcher) watcher = std::make_unique<HeldLock>(dir / SingleInstance::kWatchLockName);
    if (c.window) window = std::make_unique<HeldLock>(dir / SingleInstance::kDataLockName);
    const WatcherStatus status = ReadWatcherStatus(dir.Path(), c.installed);
    EXPECT_EQ(status.state, c.state) << c.watcher << c.window << c.installed;
    // The reported process is this test's pid when it holds the watcher lock, and 0 when nobody
    // does.
    EXPECT_EQ(status.process, c.watcher ? ::getpid() : 0);
  }
}

}  // namespace
}  // namespace kestrello
