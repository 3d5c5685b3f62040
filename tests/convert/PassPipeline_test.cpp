#include "convert/PassPipeline.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <random>
#include <stdexcept>
#include <thread>
#include <vector>

namespace kestrello {
namespace {

// Steps that record what ran where, with preparations of uneven length.
struct Recorder {
  explicit Recorder(std::size_t memory_per_entry) : memory(memory_per_entry) {}

  PipelineSteps Steps() {
    PipelineSteps steps;
    steps.make_workspace = [](EntryWorkspace&) {};
    steps.prepare = [this](std::size_t i, EntryWorkspace&, PreparedEntry& entry) {
      const int now = ++preparing;
      int seen = most_at_once.load();
      while (now > seen && !most_at_once.compare_exchange_weak(seen, now)) {
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(i % 3 == 0 ? 15 : 2));
      {
        std::lock_guard lock(mutex);
        prepared.push_back(i);
      }
      entry.state = PreparedEntry::State::kReady;
      entry.memory = memory;
      entry.reason = std::to_string(i);
      --preparing;
    };
    steps.before_commit = [this](std::size_t i) {
      EXPECT_EQ(std::this_thread::get_id(), caller);
      before.push_back(i);
      return i != stop_before;
    };
    steps.commit = [this](std::size_t i, PreparedEntry& entry) {
      EXPECT_EQ(std::this_thread::get_id(), caller);
      EXPECT_EQ(entry.reason, std::to_string(i));
      if (i == fail_at) throw std::runtime_error("disk full");
      committed.push_back(i);
    };
    return steps;
  }

  const std::size_t memory;
  std::size_t stop_before = SIZE_MAX;
  std::size_t fail_at = SIZE_MAX;
  std::thread::id caller = std::this_thread::get_id();
  std::atomic<int> preparing{0};
  std::atomic<int> most_at_once{0};
  std::mutex mutex;
  std::vector<std::size_t> prepared;
  std::vector<std::size_t> before;
  std::vector<std::size_t> committed;
};

std::vector<std::size_t> Upto(std::size_t n) {
  std::vector<std::size_t> v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = i;
  return v;
}

TEST(PassPipeline, CommitsEveryEntryInOrderOnTheCallingThread) {
  for (int workers : {1, 2, 4}) {
    SCOPED_TRACE(workers);
    Recorder r(1 << 20);
    RunPipeline(20, workers, r.Steps());
    EXPECT_EQ(r.committed, Upto(20));
    EXPECT_EQ(r.before, Upto(20));
    if (workers == 1) {
      EXPECT_EQ(r.prepared, Upto(20));  // one at a time, in order
    } else {
      EXPECT_GT(r.most_at_once.load(), 1);
    }
  }
}

TEST(PassPipeline, LargeEntriesArePreparedOneAtATime) {
  Recorder r(kPipelineMemoryBudget / 2 + 1);
  RunPipeline(12, 4, r.Steps());
  EXPECT_EQ(r.committed, Upto(12));
  EXPECT_EQ(r.most_at_once.load(), 1);
}

// The first entry is prepared alone only until it tells its size: a small one lets the
// next start while it is still being encoded.
TEST(PassPipeline, AFirstEntryThatTellsItsSizeDoesNotRunAlone) {
  std::atomic<bool> second_started{false};
  PipelineSteps steps;
  steps.make_workspace = [](EntryWorkspace&) {};
  steps.prepare = [&](std::size_t i, EntryWorkspace& work, PreparedEntry& entry) {
    if (i == 0) {
      work.holding(1 << 20);
      for (int wait = 0; wait < 10000 && !second_started; ++wait) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      EXPECT_TRUE(second_started) << "entry 1 waited for entry 0";
    } else {
      second_started = true;
    }
    entry.state = PreparedEntry::State::kReady;
  };
  steps.before_commit = [](std::size_t) { return true; };
  steps.commit = [](std::size_t, PreparedEntry&) {};
  RunPipeline(2, 2, steps);
}

// What preparations say they hold and what prepared entries keep until committed stays
// within the budget, bar the one preparation that may always start.
TEST(PassPipeline, HeldMemoryStaysWithinTheBudget) {
  const std::size_t budget = kPipelineMemoryBudget;
  std::mutex mutex;
  std::size_t held = 0, most = 0, largest = 0;
  auto add = [&](std::ptrdiff_t bytes) {
    std::lock_guard lock(mutex);
    held = std::size_t(std::ptrdiff_t(held) + bytes);
    most = std::max(most, held);
  };
  PipelineSteps steps;
  steps.make_workspace = [](EntryWorkspace&) {};
  steps.prepare = [&](std::size_t i, EntryWorkspace& work, PreparedEntry& entry) {
    // Sizes from a tenth to half of the budget; the encoded picture a third of that.
    const std::size_t size = budget / 10 + (i * 7919 % 5) * (budget / 10);
    {
      std::lock_guard lock(mutex);
      largest = std::max(largest, size);
    }
    add(std::ptrdiff_t(size));
    work.holding(size);
    std::this_thread::sleep_for(std::chrono::milliseconds(3));
    entry.picture.bytes.reserve(size / 3);
    add(std::ptrdiff_t(entry.picture.bytes.capacity()) - std::ptrdiff_t(size));
    entry.state = PreparedEntry::State::kReady;
  };
  steps.before_commit = [](std::size_t) { return true; };
  steps.commit = [&](std::size_t i, PreparedEntry& entry) {
    std::this_thread::sleep_for(std::chrono::milliseconds(i % 2 == 0 ? 4 : 1));
    add(-std::ptrdiff_t(entry.picture.bytes.capacity()));
  };
  RunPipeline(30, 4, steps);
  EXPECT_LE(most, budget + largest);
  EXPECT_EQ(held, 0u);
}

// Whatever ends the run, nothing after that entry is committed and every worker is
// joined before RunPipeline returns; only a few entries were prepared ahead.
TEST(PassPipeline, AnEndStopsTheWorkersAtThatEntry) {
  Recorder stopped(1 << 20);
  stopped.stop_before = 5;
  RunPipeline(40, 3, stopped.Steps());
  EXPECT_EQ(stopped.committed, Upto(5));
  EXPECT_LE(stopped.prepared.size(), 5u + 3 + 1 + 1);

  Recorder failed(1 << 20);
  failed.fail_at = 7;
  EXPECT_THROW(RunPipeline(40, 3, failed.Steps()), std::runtime_error);
  EXPECT_EQ(failed.committed, Upto(7));
  EXPECT_EQ(failed.preparing.load(), 0);
  EXPECT_LE(failed.prepared.size(), 8u + 3 + 1);
}

TEST(PassPipeline, WorkerThatCannotStartEndsTheRun) {
  Recorder r(1 << 20);
  PipelineSteps steps = r.Steps();
  steps.make_workspace = [](EntryWorkspace&) { throw std::bad_alloc(); };
  EXPECT_THROW(RunPipeline(10, 2, steps), std::bad_alloc);
  EXPECT_TRUE(r.committed.empty());
}

TEST(PassPipeline, WorkersFollowTheRequestCoresAndEntries) {
  EXPECT_EQ(PipelineWorkers(3, 100), 3);
  EXPECT_EQ(PipelineWorkers(4, 2), 2);
  EXPECT_EQ(PipelineWorkers(1, 0), 1);
  const int automatic = PipelineWorkers(0, 100);
  EXPECT_GE(automatic, 1);
  EXPECT_LE(automatic, 8);
}

}  // namespace
}  // namespace kestrello
