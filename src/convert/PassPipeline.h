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

// What preparations and prepared entries waiting for the committer may hold together. A
// 3840x2160 screenshot takes about 50 MB to prepare and its PNG up to 25 MB; a 1920x1080
// one a quarter of that. The program itself and the buffers workers keep for small
// pictures come on top.
inline constexpr std::size_t kPipelineMemoryBudget = std::size_t{108} << 20;

// Number of workers for `requested` (0: one per core, at most 8) and `entries` entries.
int PipelineWorkers(int requested, std::size_t entries);

// Runs entries 0 .. total-1. With one worker everything runs on the calling thread, one
// entry at a time: prepare, then commit, then the next. With more, workers take entries
// in order, at most `workers` + 1 ahead of the committer, and each preparation claims
// what its screenshot will take (EntryWorkspace::claim) before it reads the pixels. A
// claim waits behind those of earlier entries, then until it fits kPipelineMemoryBudget
// beside what is held, or else until nothing is held but what later entries keep for the
// committer: a screenshot that alone exceeds the budget is prepared alone. What is held:
// by each preparation, its claim or what it last told through EntryWorkspace::holding; by
// each prepared entry, its encoded picture until it is committed. So memory holds a
// bounded number of pictures however many entries there are and whatever their headers
// claim. When the run ends (the last entry, a false before_commit, an exception) a claim
// still waiting throws, the entries in preparation are finished in memory and dropped,
// and the workers are joined before this returns or throws. A worker that fails outside
// `prepare` (no memory for its codecs) ends the run with that exception.
void RunPipeline(std::size_t total, int workers, const PipelineSteps& steps);

}  // namespace kestrello
