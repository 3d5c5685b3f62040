// The half of converting one screenshot that touches no output: read it, decode it,
// resize it and encode the picture into memory. A pass's workers do this ahead while the
// pass commits earlier entries; it never calls the pass's host.
#pragma once

#include <cstddef>
#include <exception>
#include <functional>
#include <string>

#include "convert/ConverterTable.h"
#include "convert/ScreenshotFile.h"
#include "convert/ScreenshotReader.h"
#include "platform/ByteSink.h"
#include "profiles/GameProfile.h"

namespace kestrello {

struct PreparedEntry {
  enum class State {
    kReady,     // `picture` holds the encoded file, `identity` the screenshot as read
    kVanished,  // gone before it was read: passed over quietly
    kSkipped,   // cannot be converted; `reason` says why; the screenshot stays
    kFailed,    // no fault of the file (out of memory): `failure` ends the pass
  };
  State state = State::kFailed;
  std::string reason;
  std::exception_ptr failure;
  FileIdentity identity;
  VectorSink picture;
};

// What one worker reuses from entry to entry.
struct EntryWorkspace {
  PassObjects objects;
  ScreenshotReader file;
  // Set by a pass that prepares several entries at once, to keep what they hold together
  // within a budget. `claim` waits until the preparation under way may hold `bytes` (what
  // its screenshot's header says it will take at most) beside what the others hold, and
  // counts them held; a preparation calls it once, before it reads the pixels, and it
  // throws when the run ends meanwhile. `holding` tells what the preparation holds from
  // then on, once that is known.
  std::function<void(std::size_t bytes)> claim;
  std::function<void(std::size_t bytes)> holding;
};

// Prepares the screenshot at `source` as the converter and the profile say. Never throws.
void PrepareEntry(const Converter& converter, const GameProfile& profile, const std::string& source,
                  EntryWorkspace& work, PreparedEntry& out);

}  // namespace kestrello
