// The pass queue with real passes over temporary folders: its order, the automatic passes
// it keeps once, Convert All's end at an error, profiles deleted while they wait, and Stop.
// Its reports are handled the way the window handles them: those of the pass's thread
// posted to the test's thread and taken there in order. Run under ThreadSanitizer too.
#include "convert/PassQueue.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <ctime>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ConvertTest_support.h"
#include "PassTest_support.h"

namespace kestrello {
namespace {

namespace fs = std::filesystem;
using Events = std::vector<std::string>;

// The queue's owner, as the window's event loop is: the pass thread's reports are posted
// and handled on the test's thread; the owner's own reports are recorded as they come.
class Owner : public PassQueueEvents {
 public:
  explicit Owner(const std::map<ProfileId, std::string>& names) : names_(names) {}

  PassQueue* queue = nullptr;
  Events events;  // the test's thread only
  // Runs on the test's thread after each recorded report.
  std::function<void(const std::string&)> on_event;
  // The pass thread waits in its report of this progress until Open is called.
  int hold_at_done = -1;

  void PassStarting(ProfileId, PassKind kind, const std::string& name) override {
    Record("start " + name + (kind == PassKind::Automatic ? " automatic" : ""));
  }
  void PassLog(const std::string& message) override {
    {
      std::lock_guard lock(mutex_);
      log_threads_[message] = std::this_thread::get_id();
    }
    Post([this, message] { Record("log " + message); });
  }
  // The thread that logged `message`.
  std::thread::id LogThread(const std::string& message) {
    std::lock_guard lock(mutex_);
    return log_threads_[message];
  }
  void PassProgress(const std::string& name, int done, int total) override {
    Post([this, name, done, total] {
      Record("progress " + name + " " + std::to_string(done) + "/" + std::to_string(total));
    });
    if (done != hold_at_done) return;
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return open_; });
  }
  void PassThreadDone(int pass) override {
    // Like a posted event of a deleted object, dropped once the queue is gone.
    Post([this, pass] {
      if (queue) queue->Finish(pass);
    });
  }
  void PassEnded(ProfileId id, PassKind, const ConversionResult& result) override {
    Record(
        "end " + names_.at(id) + " " + std::to_string(result.converted) +
        (result.skipped.empty() ? "" : " skipped " + std::to_string(result.skipped.size())) +
        (result.unannounced.empty() ? "" : " news " + std::to_string(result.unannounced.size())));
  }
  void PassFailed(std::exception_ptr failure) override {
    try {
      std::rethrow_exception(failure);
    } catch (const ConversionError& e) {
      Record("failed " + e.File());
    }
  }
  void Idle() override { Record("idle"); }

  void Open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }

  // Handles the posted reports until `done` holds; false when none came for a minute.
  bool RunUntil(const std::function<bool()>& done) {
    while (!done()) {
      std::function<void()> next;
      {
        std::unique_lock lock(mutex_);
        if (!changed_.wait_for(lock, std::chrono::minutes(1), [this] { return !posted_.empty(); }))
          return false;
        next = std::move(posted_.front());
        posted_.pop_front();
      }
      next();
    }
    return true;
  }
  // Handles what is posted already.
  void Drain() {
    RunUntil([this] {
      std::lock_guard lock(mutex_);
      return posted_.empty();
    });
  }

 private:
  void Post(std::function<void()> report) {
    std::lock_guard lock(mutex_);
    posted_.push_back(std::move(report));
    changed_.notify_all();
  }
  void Record(const std::string& event) {
    events.push_back(event);
    if (on_event) on_event(event);
  }

  const std::map<ProfileId, std::string>& names_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::function<void()>> posted_;
  std::map<std::string, std::thread::id> log_threads_;
  bool open_ = false;
};

class PassQueueTest : public ::testing::Test {
 protected:
  // A profile converting BMP screenshots of its own folder to PNG, with `shots` of them.
  ProfileId AddGame(const std::string& name, int shots, std::string output = {}) {
    const std::string in = temp_.Path() + "/" + name + "-in";
    fs::create_directories(in);
    for (int i = 0; i < shots; ++i) {
      const std::string path = in + "/shot" + std::to_string(i) + ".bmp";
      WritePicture(PictureFormat::kBmp, path, TestPicture(16, 8));
      // Saved a minute ago, so the pass takes it at once.
      fs::last_write_time(path, fs::last_write_time(path) - std::chrono::minutes(1));
    }
    if (output.empty()) output = Out(name);
    const ProfileId id =
        games_.Add(TestProfile(name, PictureFormat::kBmp, PictureFormat::kPng, in, output));
    names_[id] = name;
    return id;
  }
  std::string Out(const std::string& name) const { return temp_.Path() + "/" + name + "-out"; }
  int Pictures(const std::string& name) const {
    return fs::exists(Out(name)) ? static_cast<int>(Names(Out(name)).size()) : 0;
  }
  int Screenshots(const std::string& name) const {
    return static_cast<int>(Names(temp_.Path() + "/" + name + "-in").size());
  }
  // Runs the passes until none runs or waits.
  void RunAll() {
    ASSERT_TRUE(owner_.RunUntil([this] { return !queue_->Busy(); }));
  }

  TempDir temp_;
  GamesList games_;
  std::map<ProfileId, std::string> names_;
  std::atomic<bool> closing_ = false;
  Owner owner_{names_};
  std::unique_ptr<PassQueue> queue_ = [this] {
    auto queue = std::make_unique<PassQueue>(games_, TestRegional(), closing_, owner_, 3);
    owner_.queue = queue.get();
    return queue;
  }();
};

TEST_F(PassQueueTest, ConvertAllRunsEveryProfileInListOrderOneAfterAnother) {
  AddGame("Alpha", 3);
  AddGame("Beta", 1);
  AddGame("Gamma", 0);
  queue_->AddAll();
  EXPECT_TRUE(queue_->Running());
  RunAll();
  EXPECT_EQ(owner_.events, (Events{
                               "start Alpha",
                               "progress Alpha 0/3",
                               "progress Alpha 1/3",
                               "progress Alpha 2/3",
                               "log Game Alpha: converting ended.",
                               "end Alpha 3",
                               "start Beta",
                               "progress Beta 0/1",
                               "log Game Beta: converting ended.",
                               "end Beta 1",
                               "start Gamma",
                               "log Game Gamma: converting ended.",
                               "end Gamma 0",
                               "idle",
                           }));
  EXPECT_EQ(Pictures("Alpha"), 3);
  EXPECT_EQ(Pictures("Beta"), 1);
  EXPECT_EQ(Screenshots("Alpha") + Screenshots("Beta"), 0);
}

// A game that ends again while its pass waits needs no second one; a pass asked for by
// hand always runs, and so does an automatic one asked for while the profile's runs.
TEST_F(PassQueueTest, AnAutomaticPassWaitsOnceForItsProfile) {
  const ProfileId alpha = AddGame("Alpha", 1);
  const ProfileId beta = AddGame("Beta", 1);
  const ProfileId gamma = AddGame("Gamma", 1);
  queue_->Add(alpha, PassKind::Manual);  // runs until its thread's end is handled
  queue_->Add(beta, PassKind::Automatic);
  queue_->Add(beta, PassKind::Automatic);
  queue_->Add(alpha, PassKind::Automatic);
  queue_->Add(gamma, PassKind::Manual);
  queue_->Add(gamma, PassKind::Manual);
  queue_->Add(beta, PassKind::Automatic);
  RunAll();
  Events starts;
  for (const std::string& event : owner_.events)
    if (event.starts_with("start ")) starts.push_back(event);
  EXPECT_EQ(starts, (Events{"start Alpha", "start Beta automatic", "start Alpha automatic",
                            "start Gamma", "start Gamma"}));
  EXPECT_EQ(owner_.events.back(), "idle");
}

// Steam's games ending one after another: a pass waits once for each game's folder, and
// none for a game whose folder a waiting pass of every folder takes anyway. The profile is
// Converting from the first until its last automatic pass has ended.
TEST_F(PassQueueTest, AnAutomaticPassWaitsOnceForEachSteamGame) {
  const ProfileId alpha = AddGame("Alpha", 1);
  const ProfileId steam = AddGame("Steam", 1);
  queue_->Add(alpha, PassKind::Manual);  // runs until its thread's end is handled
  for (const char* app : {"620", "70", "620", "", "440", "70"})
    queue_->Add(steam, PassKind::Automatic, app);
  EXPECT_TRUE(games_.State(steam).converting);
  EXPECT_FALSE(games_.State(alpha).converting) << "a pass asked for by hand";
  std::vector<bool> converting_at_end;
  owner_.on_event = [&](const std::string& event) {
    if (event.starts_with("end Steam")) converting_at_end.push_back(games_.State(steam).converting);
  };
  RunAll();
  EXPECT_EQ(converting_at_end, (std::vector<bool>{true, true, false}));
  Events starts;
  for (const std::string& event : owner_.events)
    if (event.starts_with("start ")) starts.push_back(event);
  EXPECT_EQ(starts, (Events{"start Alpha", "start Steam automatic", "start Steam automatic",
                            "start Steam automatic"}));
}

// Convert All while passes run or wait leaves out their profiles, and says which.
TEST_F(PassQueueTest, ConvertAllLeavesOutWhatRunsOrWaits) {
  const ProfileId alpha = AddGame("Alpha", 2);
  const ProfileId beta = AddGame("Beta", 1);
  AddGame("Gamma", 1);
  queue_->Add(alpha, PassKind::Manual);
  queue_->Add(beta, PassKind::Automatic);
  EXPECT_EQ(queue_->AddAll(), (std::vector<ProfileId>{alpha, beta}));
  RunAll();
  Events starts;
  for (const std::string& event : owner_.events)
    if (event.starts_with("start ")) starts.push_back(event);
  EXPECT_EQ(starts, (Events{"start Alpha", "start Beta automatic", "start Gamma"}));
  EXPECT_TRUE(queue_->AddAll().empty());  // nothing runs now: all of them again
  RunAll();
}

// The screenshot of the failing pass stays; the rest of its Convert All is not started,
// a pass asked for apart from it still runs, and the error is told once that one started.
TEST_F(PassQueueTest, AnErrorEndsTheRestOfItsConvertAllOnly) {
  AddGame("Alpha", 1);
  AddGame("Broken", 1, "/proc");  // no file can be made there, root or not
  AddGame("Gamma", 1);
  const ProfileId delta = AddGame("Delta", 1);
  queue_->AddAll();
  queue_->Add(delta, PassKind::Manual);
  RunAll();
  EXPECT_EQ(owner_.events, (Events{
                               "start Alpha",
                               "progress Alpha 0/1",
                               "log Game Alpha: converting ended.",
                               "end Alpha 1",
                               "start Broken",
                               "progress Broken 0/1",
                               "log Game Broken: converting ended.",
                               "end Broken 0",
                               "start Delta",
                               "failed /proc/shot0.png",
                               "progress Delta 0/1",
                               "log Game Delta: converting ended.",
                               "end Delta 1",
                               "idle",
                           }));
  EXPECT_EQ(Screenshots("Broken"), 1);
  EXPECT_EQ(Screenshots("Gamma"), 1);
  EXPECT_EQ(Pictures("Gamma"), 0);
}

// Passes wait by profile id: one whose profile goes is dropped at its turn, the others keep
// their own profiles, and a running one ends as usual.
TEST_F(PassQueueTest, APassWhoseProfileIsDeletedIsDroppedAtItsTurn) {
  const ProfileId alpha = AddGame("Alpha", 1);
  const ProfileId beta = AddGame("Beta", 1);
  AddGame("Gamma", 1);
  queue_->AddAll();
  games_.Delete(alpha);  // while its pass runs
  games_.Delete(beta);   // while its pass waits
  RunAll();
  EXPECT_EQ(owner_.events, (Events{
                               "start Alpha",
                               "progress Alpha 0/1",
                               "log Game Alpha: converting ended.",
                               "end Alpha 1",
                               "start Gamma",
                               "progress Gamma 0/1",
                               "log Game Gamma: converting ended.",
                               "end Gamma 1",
                               "idle",
                           }));
  EXPECT_EQ(Pictures("Beta"), 0);
}

// Shut-down: the window sets the closing flag, then Stop waits for the file under way.
TEST_F(PassQueueTest, StopEndsTheRunningPassAfterItsFileAndDropsTheRest) {
  AddGame("Alpha", 6);
  AddGame("Beta", 1);
  owner_.hold_at_done = 1;  // the pass waits before its second file
  owner_.on_event = [&](const std::string& event) {
    if (event != "progress Alpha 1/6") return;
    closing_ = true;
    owner_.Open();
    queue_->Stop();
  };
  queue_->AddAll();
  RunAll();
  // Stop reports the end at once; the pass's last line and its thread's end were posted
  // meanwhile and come after.
  owner_.Drain();
  EXPECT_EQ(owner_.events, (Events{
                               "start Alpha",
                               "progress Alpha 0/6",
                               "progress Alpha 1/6",
                               "end Alpha 2",
                               "idle",
                               "log Game Alpha: converting stopped after 2 of 6 screenshots.",
                               "log Game Alpha: converting ended.",
                           }));
  EXPECT_EQ(Pictures("Alpha"), 2);
  EXPECT_EQ(Screenshots("Alpha"), 4);
  EXPECT_EQ(Screenshots("Beta"), 1);
  queue_->Add(games_.IdAt(1), PassKind::Manual);  // closing: nothing starts any more
  EXPECT_FALSE(queue_->Busy());
}

// A queue that goes while its pass runs lets the pass stop after its file, waits for it and
// reports nothing more.
TEST_F(PassQueueTest, DestroyingTheQueueStopsItsPass) {
  AddGame("Alpha", 6);
  owner_.hold_at_done = 1;
  owner_.on_event = [&](const std::string& event) {
    if (event != "progress Alpha 1/6") return;
    owner_.Open();
    owner_.queue = nullptr;
    queue_.reset();
  };
  queue_->AddAll();
  ASSERT_TRUE(owner_.RunUntil([this] { return queue_ == nullptr; }));
  owner_.Drain();
  // How far it got depends on when the pass saw the queue go: the second file at least.
  const int converted = Pictures("Alpha");
  EXPECT_GE(converted, 2);
  Events expected{"start Alpha"};
  for (int done = 0; done < converted; ++done)
    expected.push_back("progress Alpha " + std::to_string(done) + "/6");
  expected.push_back("log Game Alpha: converting stopped after " + std::to_string(converted) +
                     " of 6 screenshots.");
  expected.push_back("log Game Alpha: converting ended.");
  EXPECT_EQ(owner_.events, expected);
  EXPECT_EQ(Pictures("Alpha") + Screenshots("Alpha"), 6);  // nothing half-written
}

// After an automatic pass, which of its skipped screenshots are news comes with its end:
// a damaged one is announced once, and a manual pass announces nothing. The state file
// that remembers them is read and written on the pass's thread, never the owner's: one
// grown too large is set aside there, and its pass's log says so.
TEST_F(PassQueueTest, AnAutomaticPassTellsItsNewsAndKeepsItsStateFileOnItsThread) {
  const std::string state = temp_.Path() + "/state/notified-skips";
  fs::create_directories(temp_.Path() + "/state");
  const std::string huge(NotifiedSkips::kMaxFileBytes + 1, '#');
  std::ofstream(state, std::ios::binary) << huge;
  owner_.queue = nullptr;
  queue_ = std::make_unique<PassQueue>(games_, TestRegional(), closing_, owner_, 3,
                                       PassQueueFiles{.ledger = "", .notified_skips = state});
  owner_.queue = queue_.get();
  const ProfileId alpha = AddGame("Alpha", 1);
  const std::string damaged = temp_.Path() + "/Alpha-in/damaged.bmp";
  std::ofstream(damaged) << "no bitmap";
  fs::last_write_time(damaged, fs::last_write_time(damaged) - std::chrono::minutes(1));

  queue_->Add(alpha, PassKind::Automatic);
  RunAll();
  queue_->Add(alpha, PassKind::Automatic);
  RunAll();
  queue_->Add(alpha, PassKind::Manual);
  RunAll();
  Events ends;
  std::string set_aside;
  for (const std::string& event : owner_.events) {
    if (event.starts_with("end ")) ends.push_back(event);
    if (event.find("set aside") != std::string::npos) set_aside = event.substr(4);
  }
  EXPECT_EQ(ends, (Events{"end Alpha 1 skipped 1 news 1", "end Alpha 0 skipped 1",
                          "end Alpha 0 skipped 1"}));
  EXPECT_EQ(set_aside, state + " is larger than 1 MB, which no list of announced screenshots " +
                           "is; it is set aside as " + state + ".too-large");
  EXPECT_NE(owner_.LogThread(set_aside), std::this_thread::get_id());
  EXPECT_EQ(fs::file_size(state + ".too-large"), huge.size());
  std::ifstream in(state);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_NE(text.str().find(damaged), std::string::npos);
}

}  // namespace
}  // namespace kestrello
