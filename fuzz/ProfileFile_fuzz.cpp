// Any bytes as a profile file: whole records load, and save back to whole records.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "platform/ByteSink.h"
#include "profiles/GamesList.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  kestrello::GamesList list;
  list.LoadFromMemory(data, size);
  // Only whole records load: size / kProfileRecordSize, so any trailing partial record is ignored.
  if (static_cast<std::size_t>(list.Count()) != size / kestrello::kProfileRecordSize) std::abort();
  for (int i = 0; i < list.Count(); ++i) {
    const kestrello::ProfileState state = list.State(list.IdAt(i));
    // Freshly loaded profiles must be neither running nor converting.
    if (state.running || state.converting) std::abort();
    const kestrello::GameProfile& p = list.At(i);
    if (p.GameName.size() > kestrello::kGameNameCapacity ||
        p.ExeFile.size() > kestrello::kPathCapacity ||
        p.DirMask.size() > kestrello::kDirMaskCapacity) {
      std::abort();
    }
  }
  kestrello::VectorSink sink;
  list.WriteTo(sink);
  // Saving writes exactly one fixed-size record per profile.
  if (sink.bytes.size() != static_cast<std::size_t>(list.Count()) * kestrello::kProfileRecordSize) {
    std::abort();
  }
  // What was written reads back the same.
  kestrello::GamesList again;
  again.LoadFromMemory(sink.bytes.data(), sink.bytes.size());
  kestrello::VectorSink twice;
  again.WriteTo(twice);
  // Reloading the saved bytes and saving again must give identical bytes.
  if (twice.bytes != sink.bytes) std::abort();
  return 0;
}
