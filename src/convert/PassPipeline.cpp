#include "convert/PassPipeline.h"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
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
  PreparedEntry entry;
  for (std::size_t i = 0; i < total; ++i) {
    if (!steps.before_commit(i)) return;
    steps.prepare(i, workspace, entry);
    steps.commit(i, entry);
  }
}

class ParallelRun {
 public:
  ParallelRun(std::size_t total, int workers, const PipelineSteps& steps)
      : total_(total), workers_(std::size_t(workers)), steps_(steps), prepared_(total) {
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

  // Only the first `parallel_` workers take entries: the memory each worker's thread keeps
  // for reuse then stays that of `parallel_` of them.
  void Work(std::size_t worker) {
    try {
      EntryWorkspace workspace;
      steps_.make_workspace(workspace);
      for (;;) {
        std::size_t index = 0;
        {
          std::unique_lock lock(mutex_);
          changed_.wait(lock, [&] {
            return stop_ || next_ >= total_ ||
                   (worker < parallel_ && preparing_ < parallel_ &&
                    next_ < taken_ + parallel_ + kSpareEntries);
          });
          if (stop_ || next_ >= total_) return;
          index = next_++;
          ++preparing_;
        }
        auto entry = std::make_unique<PreparedEntry>();
        steps_.prepare(index, workspace, *entry);
        {
          std::lock_guard lock(mutex_);
          --preparing_;
          largest_ = std::max(largest_, entry->memory);
          parallel_ = largest_ == 0
                          ? parallel_
                          : std::clamp<std::size_t>(kPipelineMemoryBudget / largest_, 1, workers_);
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
  std::size_t next_ = 0;   // the next entry a worker claims
  std::size_t taken_ = 0;  // entries the committer has taken
  std::size_t preparing_ = 0;
  std::size_t parallel_ = 1;  // entries that may be prepared at once
  std::size_t largest_ = 0;   // the most memory an entry took so far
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
