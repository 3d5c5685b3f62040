// How the program's allocator and the kernel treat large blocks (a 4K picture is 25 MB).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kestrello {

// Blocks of a megabyte and more are mapped on their own and go back to the system when
// freed. Without this the allocator raises its threshold after the first such free
// and serves later pictures from its heaps, which keep the pages a long pass has used.
void ReturnLargeBlocksToTheSystem() noexcept;

// For the length of a conversion pass (passes at once share it): blocks under 16 MB (a
// 1080p picture is 6 MB) come from the allocator's heaps, and up to 64 MB of what a file
// frees there is kept for the next file rather than given back and faulted in afresh,
// page by page (libwebp alone takes about 30 bytes a pixel for lossless WebP, in blocks
// no buffer of ours can stand in for). Larger blocks, 4K pictures among them, are still
// mapped on their own, so a pass holds little more than before. At the end of the pass
// the policy above comes back and every free page goes back to the system.
class FreedBlocksKeptForThePass {
 public:
  FreedBlocksKeptForThePass() noexcept;
  ~FreedBlocksKeptForThePass();
  FreedBlocksKeptForThePass(const FreedBlocksKeptForThePass&) = delete;
  FreedBlocksKeptForThePass& operator=(const FreedBlocksKeptForThePass&) = delete;
};

// For a block about to be filled: asks the kernel to back its whole 2 MB spans with huge
// pages, which costs a 512th of the page faults of small pages (for a 4K picture, most of
// the system time of converting it). A hint only; blocks under a few megabytes are left
// alone.
void AdviseHugePages(void* data, std::size_t size) noexcept;

// Gives back to the system the whole pages inside the block's span, which read as 0 from
// then on: for memory the program is done with before it frees the block. Blocks of
// anonymous memory only (what the allocator hands out).
void DiscardPages(void* data, std::size_t size) noexcept;

// bytes.reserve(size), with a new large block advised as above.
void ReserveLarge(std::vector<std::uint8_t>& bytes, std::size_t size);

}  // namespace kestrello
