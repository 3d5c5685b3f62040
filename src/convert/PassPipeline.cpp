#include "convert/PassPipeline.h"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace kestrello {
namespace {

constexpr int kMaxWorkers = 8;
// Prepared entries that may wait for the committer beside those being prepared.
constexpr std::size_t kSpareEntries = 1;

void RunSerial(std::size_t total, const PipelineSteps& steps) {
  EntryWorkspace workspace;
  steps.make_workspace(workspace);
  for (std::size_t i = 0; i < total; ++i) {
    if (!steps.before_commit(i)) return;
    PreparedEntry entry;  // its picture's memory goes with it
    steps.prepare(i, workspace, entry);
    steps.commit(i, entry);
  }
}

// What a claim still waiting throws when the run ends: its entry is dropped unread.
struct RunEnded {};

class ParallelRun {
 public:
  ParallelRun(std::size_t total, int workers, const PipelineSteps& steps)
      : total_(total),
        workers_(std::size_t(workers)),
        steps_(steps),
        holding_(std::size_t(workers)),
        entry_of_(std::size_t(workers)),
        kept_(total),
        prepared_(total) {
    threads_.reserve(std::size_t(workers));
    try {
      for (int w = 0; w < workers; ++w) threads_.emplace_back([this, w] { Work(std::size_t(w)); });
    } catch (...) {
      Stop();
      throw;
    }
  }
  ~ParallelRun() { Stop(); }
  ParallelRun(const ParallelRun&) = delete;
  ParallelRun& operator=(const ParallelRun&) = delete;

  void Commit() {
    for (std::size_t i = 0; i < total_; ++i) {
      if (!steps_.before_commit(i)) return;
      std::unique_ptr<PreparedEntry> entry = Take(i);
      steps_.commit(i, *entry);
      entry.reset();
      Release(i);
    }
  }

 private:
  // Waits for entry `index`, takes it and lets the workers claim one more.
  std::unique_ptr<PreparedEntry> Take(std::size_t index) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return prepared_[index] != nullptr || worker_failure_; });
    if (prepared_[index] == nullptr) std::rethrow_exception(worker_failure_);
    std::unique_ptr<PreparedEntry> entry = std::move(prepared_[index]);
    taken_ = index + 1;
    lock.unlock();
    changed_.notify_all();
    return entry;
  }

  // An entry committed (or dropped) gives its memory back.
  void Release(std::size_t index) {
    {
      std::lock_guard lock(mutex_);
      held_ -= kept_[index];
      kept_[index] = 0;
    }
    changed_.notify_all();
  }

  // What entries after `index` keep for the committer: held until `index` is committed.
  std::size_t KeptAfter(std::size_t index) const {
    std::size_t kept = 0;
    for (std::size_t j = index + 1; j < next_; ++j) kept += kept_[j];
    return kept;
  }

  // Whether the preparation of entry `index` on `worker` may hold `bytes`: an earlier
  // entry's claim goes first; then the claim must fit the budget beside what the others
  // hold, or else nothing may be held but what later entries keep, which waiting would
  // never free.
  bool MayHold(std::size_t worker, std::size_t index, std::size_t bytes) const {
    if (*waiting_.begin() != index) return false;
    const std::size_t others = held_ - holding_[worker];
    return others + bytes <= kPipelineMemoryBudget || others == KeptAfter(index);
  }

  // A preparation's claim: waits for its turn and for room, then counts it held.
  void Claim(std::size_t worker, std::size_t bytes) {
    std::unique_lock lock(mutex_);
    const std::size_t index = entry_of_[worker];
    waiting_.insert(index);
    changed_.wait(lock, [&] { return stop_ || MayHold(worker, index, bytes); });
    waiting_.erase(index);
    const bool ended = stop_;
    if (!ended) {
      held_ = held_ - holding_[worker] + bytes;
      holding_[worker] = bytes;
    }
    lock.unlock();
    changed_.notify_all();  // the next claim in line may go now
    if (ended) throw RunEnded();
  }

  // A worker's report of what its preparation holds from now on.
  void Holding(std::size_t worker, std::size_t bytes) {
    {
      std::lock_guard lock(mutex_);
      held_ = held_ - holding_[worker] + bytes;
      holding_[worker] = bytes;
    }
    changed_.notify_all();
  }

  void Work(std::size_t worker) {
    try {
      EntryWorkspace workspace;
      steps_.make_workspace(workspace);
      workspace.claim = [this, worker](std::size_t bytes) { Claim(worker, bytes); };
      workspace.holding = [this, worker](std::size_t bytes) { Holding(worker, bytes); };
      for (;;) {
        std::size_t index = 0;
        {
          std::unique_lock lock(mutex_);
          changed_.wait(lock, [&] {
            return stop_ || next_ >= total_ || next_ < taken_ + workers_ + kSpareEntries;
          });
          if (stop_ || next_ >= total_) return;
          index = next_++;
          entry_of_[worker] = index;
        }
        auto entry = std::make_unique<PreparedEntry>();
        steps_.prepare(index, workspace, *entry);
        {
          std::lock_guard lock(mutex_);
          // From here the entry holds only its encoded picture, until it is committed.
          const std::size_t kept = entry->picture.bytes.capacity();
          held_ = held_ - holding_[worker] + kept;
          holding_[worker] = 0;
          kept_[index] = kept;
          prepared_[index] = std::move(entry);
        }
        changed_.notify_all();
      }
    } catch (...) {
      {
        std::lock_guard lock(mutex_);
        if (!worker_failure_) worker_failure_ = std::current_exception();
        stop_ = true;
      }
      changed_.notify_all();
    }
  }

  void Stop() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    changed_.notify_all();
    for (std::thread& t : threads_) {
      if (t.joinable()) t.join();
    }
  }

  const std::size_t total_;
  const std::size_t workers_;
  const PipelineSteps& steps_;

  std::mutex mutex_;
  std::condition_variable changed_;
  std::size_t next_ = 0;               // the next entry a worker takes
  std::size_t taken_ = 0;              // entries the committer has taken
  std::size_t held_ = 0;               // by preparations and by entries not yet committed
  std::vector<std::size_t> holding_;   // per worker, by its preparation
  std::vector<std::size_t> entry_of_;  // per worker, the entry it prepares
  std::set<std::size_t> waiting_;      // entries whose claims wait
  std::vector<std::size_t> kept_;      // per entry, by its encoded picture
  bool stop_ = false;
  std::exception_ptr worker_failure_;
  std::vector<std::unique_ptr<PreparedEntry>> prepared_;
  std::vector<std::thread> threads_;
};

}  // namespace

int PipelineWorkers(int requested, std::size_t entries) {
  int workers = requested;
  if (workers <= 0) {
    workers = std::clamp(static_cast<int>(std::thread::hardware_concurrency()), 1, kMaxWorkers);
  }
  return static_cast<int>(
      std::min<std::size_t>(std::size_t(workers), std::max<std::size_t>(entries, 1)));
}

void RunPipeline(std::size_t total, int workers, const PipelineSteps& steps) {
  if (workers <= 1) {
    RunSerial(total, steps);
    return;
  }
  ParallelRun run(total, workers, steps);
  run.Commit();
}

}  // namespace kestrello
