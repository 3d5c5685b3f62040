// The order of work of a pass: entries prepared (read, decoded, encoded into memory) by a
// few workers ahead of one committer that takes them strictly in entry order on the
// calling thread, as pigz compresses on every core and writes in sequence.
#pragma once

#include <cstddef>
#include <functional>

#include "convert/PreparedEntry.h"

namespace kestrello {

struct PipelineSteps {
  // Fills a worker's workspace before its first entry (its own codec objects).
  std::function<void(EntryWorkspace&)> make_workspace;
  // Prepares entry `index`; runs on a worker; must not throw and touches no output.
  std::function<void(std::size_t index, EntryWorkspace&, PreparedEntry&)> prepare;
  // Runs on the calling thread before entry `index` is committed; false ends the run.
  std::function<bool(std::size_t index)> before_commit;
  // Commits entry `index` on the calling thread; an exception ends the run.
  std::function<void(std::size_t index, PreparedEntry&)> commit;
};

// Number of workers for `requested` (0: one per core, at most 8) and `entries` entries.
int PipelineWorkers(int requested, std::size_t entries);

// Runs entries 0 .. total-1. With one worker everything runs on the calling thread, one
// entry at a time: prepare, then commit, then the next. With more, at most `workers` + 2
// entries are prepared and not yet committed, so memory holds a bounded number of
// pictures however many entries there are. When the run ends (the last entry, a false
// before_commit, an exception) the entries in preparation are finished in memory and
// dropped, and the workers are joined before this returns or throws. A worker that fails
// outside `prepare` (no memory for its codecs) ends the run with that exception.
void RunPipeline(std::size_t total, int workers, const PipelineSteps& steps);

}  // namespace kestrello
