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
