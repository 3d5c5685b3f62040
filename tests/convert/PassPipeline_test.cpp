#include "convert/PassPipeline.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <string>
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
    steps.prepare = [this](std::size_t i, EntryWorkspace& work, PreparedEntry& entry) {
      if (work.claim) work.claim(memory);
      const int now = ++preparing;
      int seen = most_at_once.load();
      while (now > seen && !most_at_once.compare_exchange_weak(seen, now)) {}
      std::this_thread::sleep_for(std::chrono::milliseconds(i % 3 == 0 ? 15 : 2));
      {
        std::lock_guard lock(mutex);
        prepared.push_back(i);
      }
      entry.state = PreparedEntry::State::kReady;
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

// Claims that fit the budget together do not wait for each other: the second entry
// starts while the first is still being prepared.
TEST(PassPipeline, ClaimsThatFitArePreparedTogether) {
  std::mutex mutex;
  std::condition_variable changed;
  bool second_started = false;
  PipelineSteps steps;
  steps.make_workspace = [](EntryWorkspace&) {};
  steps.prepare = [&](std::size_t i, EntryWorkspace& work, PreparedEntry& entry) {
    work.claim(kPipelineMemoryBudget / 3);
    std::unique_lock lock(mutex);
    if (i == 0) {
      // Bounded only so that a fault fails the test instead of hanging it.
      EXPECT_TRUE(changed.wait_for(lock, std::chrono::seconds(30), [&] { return second_started; }))
          << "entry 1 waited for entry 0";
    } else {
      second_started = true;
      changed.notify_all();
    }
    entry.state = PreparedEntry::State::kReady;
  };
  steps.before_commit = [](std::size_t) { return true; };
  steps.commit = [](std::size_t, PreparedEntry&) {};
  RunPipeline(2, 2, steps);
}

// Screenshots of every size, from headers that claim 16000 x 16000 pictures to small
// ones: at the moment a preparation starts, what the others hold fits the budget beside
// its claim, or else nothing is held but what later entries keep for the committer (a
// claim larger than the budget runs alone).
TEST(PassPipeline, ClaimsKeepWhatIsHeldWithinTheBudget) {
  const std::size_t budget = kPipelineMemoryBudget;
  const std::size_t huge = std::size_t{16000} * 16000 * 4;
  const std::size_t sizes[] = {huge,       huge,       budget / 10, budget / 2,  huge,
                               budget / 3, huge,       budget / 10, budget / 10, budget / 10,
                               budget + 1, budget / 4, budget / 2,  budget / 2};
  const std::size_t total = std::size(sizes) * 3;
  std::mutex mutex;
  std::vector<std::size_t> active(total, 0);  // per entry, its claim while it is prepared
  std::vector<std::size_t> kept(total, 0);    // per entry, its picture until committed
  std::vector<std::string> faults;
  std::size_t most_huge_at_once = 0;
  std::size_t huge_now = 0;
  PipelineSteps steps;
  steps.make_workspace = [](EntryWorkspace&) {};
  steps.prepare = [&](std::size_t i, EntryWorkspace& work, PreparedEntry& entry) {
    const std::size_t size = sizes[i % std::size(sizes)];
    work.claim(size);
    {
      std::lock_guard lock(mutex);
      std::size_t others = 0;
      std::size_t kept_after = 0;
      bool other_preparation = false;
      for (std::size_t j = 0; j < total; ++j) {
        others += active[j] + kept[j];
        if (j > i) kept_after += kept[j];
        if (active[j] != 0) other_preparation = true;
      }
      if (others + size > budget && (other_preparation || others != kept_after)) {
        faults.push_back("entry " + std::to_string(i) + " claimed " + std::to_string(size) +
                         " beside " + std::to_string(others));
      }
      active[i] = size;
      if (size > budget) most_huge_at_once = std::max(most_huge_at_once, ++huge_now);
    }
    // The encoded picture: a tenth of the claim, at most an eighth of the budget.
    entry.picture.bytes.reserve(std::min(size / 10, budget / 8));
    {
      std::lock_guard lock(mutex);
      active[i] = 0;
      if (size > budget) --huge_now;
      kept[i] = entry.picture.bytes.capacity();
    }
    entry.state = PreparedEntry::State::kReady;
  };
  steps.before_commit = [](std::size_t) { return true; };
  steps.commit = [&](std::size_t i, PreparedEntry&) {
    std::lock_guard lock(mutex);
    kept[i] = 0;
  };
  RunPipeline(total, 4, steps);
  EXPECT_EQ(faults, std::vector<std::string>{});
  EXPECT_EQ(most_huge_at_once, 1u);
}

// A screenshot larger than the budget whose later neighbours were prepared before it
// claimed: what they keep waits for it to be committed, so it runs beside them.
TEST(PassPipeline, AHugeEntryBehindPreparedOnesDoesNotWaitForThem) {
  std::mutex mutex;
  std::condition_variable changed;
  std::size_t done_after_it = 0;
  PipelineSteps steps;
  steps.make_workspace = [](EntryWorkspace&) {};
  steps.prepare = [&](std::size_t i, EntryWorkspace& work, PreparedEntry& entry) {
    if (i == 1) {
      std::unique_lock lock(mutex);
      EXPECT_TRUE(
          changed.wait_for(lock, std::chrono::seconds(30), [&] { return done_after_it >= 2; }));
      lock.unlock();
      work.claim(kPipelineMemoryBudget * 4);
    } else {
      work.claim(kPipelineMemoryBudget / 4);
      entry.picture.bytes.reserve(kPipelineMemoryBudget / 4);
    }
    entry.state = PreparedEntry::State::kReady;
    entry.reason = std::to_string(i);
    if (i > 1) {
      std::lock_guard lock(mutex);
      ++done_after_it;
      changed.notify_all();
    }
  };
  std::vector<std::size_t> committed;
  steps.before_commit = [](std::size_t) { return true; };
  steps.commit = [&](std::size_t i, PreparedEntry& entry) {
    EXPECT_EQ(entry.reason, std::to_string(i));
    committed.push_back(i);
  };
  RunPipeline(6, 3, steps);
  EXPECT_EQ(committed, Upto(6));
}

// A claim that waits when the run ends throws, so the run ends without preparing it.
TEST(PassPipeline, AClaimWaitingWhenTheRunEndsThrows) {
  std::mutex mutex;
  std::condition_variable changed;
  int started = 0;
  int granted = 0;
  int refused = 0;
  PipelineSteps steps;
  steps.make_workspace = [](EntryWorkspace&) {};
  steps.prepare = [&](std::size_t, EntryWorkspace& work, PreparedEntry& entry) {
    {
      std::lock_guard lock(mutex);
      ++started;
      changed.notify_all();
    }
    try {
      work.claim(kPipelineMemoryBudget);
    } catch (...) {
      std::lock_guard lock(mutex);
      ++refused;
      changed.notify_all();
      return;
    }
    // The first claim granted holds the whole budget until the other one gave up.
    std::unique_lock lock(mutex);
    ++granted;
    EXPECT_TRUE(changed.wait_for(lock, std::chrono::seconds(30), [&] { return refused > 0; }));
    entry.state = PreparedEntry::State::kReady;
  };
  // The run ends once both entries are being prepared.
  steps.before_commit = [&](std::size_t) {
    std::unique_lock lock(mutex);
    EXPECT_TRUE(changed.wait_for(lock, std::chrono::seconds(30), [&] { return started == 2; }));
    return false;
  };
  steps.commit = [](std::size_t, PreparedEntry&) {};
  RunPipeline(2, 2, steps);
  EXPECT_EQ(granted, 1);
  EXPECT_EQ(refused, 1);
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
