#include "platform/LargeBlocks.h"

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <mutex>

namespace kestrello {
namespace {

constexpr std::uintptr_t kHugePage = std::uintptr_t{2} << 20;
// Blocks from this size on are mapped on their own (files, pictures, encoded pictures):
// among the allocator's small blocks, freed ones would stay resident where small ones
// come after them.
constexpr std::size_t kOwnMapping = std::size_t{1} << 20;
// During a pass: blocks mapped on their own from this size, and up to this much free at
// the top of a heap kept rather than given back.
constexpr std::size_t kPassOwnMapping = std::size_t{16} << 20;
constexpr std::size_t kPassKeptFree = std::size_t{64} << 20;
constexpr std::size_t kDefaultTrimThreshold = std::size_t{128} << 10;
// Huge pages pay only for blocks of several of them.
constexpr std::size_t kHugePagesFrom = std::size_t{4} << 20;

// The passes running now; the allocator's settings are the process's.
std::mutex passes_mutex;
int passes = 0;

}  // namespace

void ReturnLargeBlocksToTheSystem() noexcept {
  // Setting the threshold also stops glibc from moving it.
  mallopt(M_MMAP_THRESHOLD, int(kOwnMapping));
}

FreedBlocksKeptForThePass::FreedBlocksKeptForThePass() noexcept {
  const std::lock_guard lock(passes_mutex);
  if (passes++ > 0) return;
  mallopt(M_MMAP_THRESHOLD, int(kPassOwnMapping));
  mallopt(M_TRIM_THRESHOLD, int(kPassKeptFree));
}

FreedBlocksKeptForThePass::~FreedBlocksKeptForThePass() {
  const std::lock_guard lock(passes_mutex);
  if (--passes > 0) return;
  mallopt(M_MMAP_THRESHOLD, int(kOwnMapping));
  mallopt(M_TRIM_THRESHOLD, int(kDefaultTrimThreshold));
  malloc_trim(0);  // every arena, whole free pages inside the heaps too
}

void AdviseHugePages(void* data, std::size_t size) noexcept {
  if (size < kHugePagesFrom) return;
  const auto start = reinterpret_cast<std::uintptr_t>(data);
  const std::uintptr_t first = (start + kHugePage - 1) & ~(kHugePage - 1);
  const std::uintptr_t end = (start + size) & ~(kHugePage - 1);
  if (end <= first) return;
  ::madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
}

void DiscardPages(void* data, std::size_t size) noexcept {
  const auto page = std::uintptr_t(::sysconf(_SC_PAGESIZE));
  const auto start = reinterpret_cast<std::uintptr_t>(data);
  const std::uintptr_t first = (start + page - 1) & ~(page - 1);
  const std::uintptr_t end = (start + size) & ~(page - 1);
  if (end <= first) return;
  ::madvise(reinterpret_cast<void*>(first), end - first, MADV_DONTNEED);
}

void ReserveLarge(std::vector<std::uint8_t>& bytes, std::size_t size) {
  if (size <= bytes.capacity()) return;
  // No bytes to copy: the old block goes back before the new one comes.
  if (bytes.empty()) std::vector<std::uint8_t>().swap(bytes);
  bytes.reserve(size);
  AdviseHugePages(bytes.data(), bytes.capacity());
}

}  // namespace kestrello
