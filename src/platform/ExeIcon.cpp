/*
 * Pulls the icon out of a Windows PE executable without running or loading it.
 * ExtractExeIconFromFile maps the file read-only and passes the bytes to ExtractExeIcon. That
 * function parses the headers and section table (ParsePe), walks the resource section's type, name
 * and language directories (ResourceTree), reads the first icon group, picks one entry (Best) and
 * fetches that icon image by its id. A PNG image comes back as its bytes; a DIB is decoded into
 * ARGB pixels. Offsets read from the file are range-checked, and a malformed or missing part gives
 * nullopt rather than an exception.
 */
#include "platform/ExeIcon.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <span>

namespace kestrello {
namespace {

using Bytes = std::span<const std::uint8_t>;

// Resource type ids from the PE format: 3 for an icon image and 14 for an icon group. Data
// directory 2 is the resource table.
constexpr std::uint32_t kRtIcon = 3;
constexpr std::uint32_t kRtGroupIcon = 14;
constexpr std::uint32_t kResourceDirectoryIndex = 2;
// Nested resource directories deeper than type/name/language are never followed, and a
// directory lists at most this many entries we look at.
constexpr std::uint32_t kMaxDirectoryEntries = 4096;
// Icon images are at most 256 pixels a side; anything much larger is not an icon.
constexpr std::int32_t kMaxIconSide = 1024;

// Compares against the room left after offset, so no sum can wrap: with size 100, offset 90 and
// length 20, 20 > 10 fails.
bool Has(Bytes b, std::uint64_t offset, std::uint64_t length) {
  return offset <= b.size() && length <= b.size() - offset;
}
// Callers check the range with Has first; these helpers read unchecked.
std::uint16_t Le16(Bytes b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}
std::uint32_t Le32(Bytes b, std::size_t at) {
  return static_cast<std::uint32_t>(b[at]) | (static_cast<std::uint32_t>(b[at + 1]) << 8) |
         (static_cast<std::uint32_t>(b[at + 2]) << 16) |
         (static_cast<std::uint32_t>(b[at + 3]) << 24);
}
std::uint32_t Be32(Bytes b, std::size_t at) {
  return (static_cast<std::uint32_t>(b[at]) << 24) | (static_cast<std::uint32_t>(b[at + 1]) << 16) |
         (static_cast<std::uint32_t>(b[at + 2]) << 8) | static_cast<std::uint32_t>(b[at + 3]);
}

// Filled from the 40-byte section header: virtual size at 8, virtual address at 12, raw size at 16
// and raw offset at 20.
struct Section {
  std::uint32_t virtualAddress = 0;
  std::uint32_t virtualSize = 0;
  std::uint32_t rawSize = 0;
  std::uint32_t rawOffset = 0;
};

struct PeImage {
  Bytes file;
  std::vector<Section> sections;
  std::uint32_t resourceRva = 0;

  // The file bytes from `rva` to the end of its section's raw data.
  std::optional<Bytes> From(std::uint32_t rva) const {
    for (const Section& s : sections) {
      // The subtraction runs only after rva >= virtualAddress. Addresses past the raw data, which
      // exist only in memory, match no section.
      if (rva < s.virtualAddress || rva - s.virtualAddress >= s.rawSize) continue;
      std::uint64_t offset = std::uint64_t{s.rawOffset} + (rva - s.virtualAddress);
      if (offset >= file.size()) return std::nullopt;
      std::uint64_t length =
          std::min<std::uint64_t>(s.rawSize - (rva - s.virtualAddress), file.size() - offset);
      return file.subspan(static_cast<std::size_t>(offset), static_cast<std::size_t>(length));
    }
    return std::nullopt;
  }

  // The file bytes of [rva, rva + length), when one section holds them in the file.
  std::optional<Bytes> At(std::uint32_t rva, std::uint32_t length) const {
    for (const Section& s : sections) {
      if (rva < s.virtualAddress) continue;
      std::uint64_t inSection = rva - s.virtualAddress;
      // A section matches up to the larger of its two sizes, and the bytes must then lie in its
      // raw data. A range that runs past the raw data gives nullopt rather than a search of later
      // sections.
      std::uint64_t extent = std::max(s.virtualSize, s.rawSize);
      if (inSection >= extent) continue;
      // inSection is 64-bit, so adding a 32-bit length cannot wrap.
      if (inSection + length > s.rawSize) return std::nullopt;
      std::uint64_t offset = std::uint64_t{s.rawOffset} + inSection;
      if (!Has(file, offset, length)) return std::nullopt;
      return file.subspan(static_cast<std::size_t>(offset), length);
    }
    return std::nullopt;
  }
};

std::optional<PeImage> ParsePe(Bytes file) {
  // The 64-byte MZ header is needed to read the PE header's offset at 0x3C.
  if (!Has(file, 0, 64) || file[0] != 'M' || file[1] != 'Z') return std::nullopt;
  std::uint32_t pe = Le32(file, 0x3C);
  // The offset is 32-bit and Has takes 64-bit values, so a huge offset simply fails the check. The
  // 24 bytes are the 4-byte signature plus the 20-byte file header.
  if (!Has(file, pe, 24)) return std::nullopt;
  if (file[pe] != 'P' || file[pe + 1] != 'E' || file[pe + 2] != 0 || file[pe + 3] != 0)
    return std::nullopt;
  // The section count sits at +6 and the optional header's size at +20, counted from the
  // signature.
  std::uint16_t sectionCount = Le16(file, pe + 6);
  std::uint16_t optionalSize = Le16(file, pe + 20);
  std::uint64_t optional = std::uint64_t{pe} + 24;
  // At least the two-byte magic must be present.
  if (!Has(file, optional, optionalSize) || optionalSize < 2) return std::nullopt;

  std::uint64_t dirCountAt = 0;
  std::uint64_t dirsAt = 0;
  // The magic tells the header layout: PE32+ has wider fields before the directory count, which
  // moves it from 92 to 108.
  switch (Le16(file, static_cast<std::size_t>(optional))) {
    case 0x10B:
      dirCountAt = 92;
      dirsAt = 96;
      break;  // PE32
    case 0x20B:
      dirCountAt = 108;
      dirsAt = 112;
      break;  // PE32+
    default: return std::nullopt;
  }
  if (dirCountAt + 4 > optionalSize) return std::nullopt;
  std::uint32_t dirCount = Le32(file, static_cast<std::size_t>(optional + dirCountAt));
  // Each data directory entry is 8 bytes (address, size). For PE32, entry 2 starts at 96 + 16 =
  // 112, so the optional header must have at least 120 bytes.
  std::uint64_t resourceEntry = dirsAt + 8 * std::uint64_t{kResourceDirectoryIndex};
  if (dirCount <= kResourceDirectoryIndex || resourceEntry + 8 > optionalSize) return std::nullopt;

  PeImage image;
  image.file = file;
  image.resourceRva = Le32(file, static_cast<std::size_t>(optional + resourceEntry));
  // A zero address means the image has no resources.
  if (image.resourceRva == 0) return std::nullopt;

  // The section table follows the optional header at 40 bytes per entry. The count is 16-bit, so
  // the product stays small.
  std::uint64_t table = optional + optionalSize;
  if (!Has(file, table, std::uint64_t{sectionCount} * 40)) return std::nullopt;
  for (std::uint16_t i = 0; i < sectionCount; ++i) {
    std::size_t at = static_cast<std::size_t>(table + 40 * std::uint64_t{i});
    image.sections.push_back(
        {Le32(file, at + 12), Le32(file, at + 8), Le32(file, at + 16), Le32(file, at + 20)});
  }
  return image;
}

// The resource section's bytes, through which directory offsets are resolved.
class ResourceTree {
 public:
  explicit ResourceTree(Bytes root) : root_(root) {}

  // The offset of the subdirectory entered by the entry with `id`, or of the first entry
  // when `id` is empty. Named entries come first in a directory.
  std::optional<std::uint32_t> Child(std::uint32_t directory, std::optional<std::uint32_t> id,
                                     bool wantDirectory) const {
    if (!Has(root_, directory, 16)) return std::nullopt;
    // The named-entry count is at +12 and the id-entry count at +14 of the 16-byte directory
    // header. The sum is capped, so a hostile directory cannot force a long scan.
    std::uint32_t count = std::uint32_t{Le16(root_, directory + 12)} + Le16(root_, directory + 14);
    count = std::min(count, kMaxDirectoryEntries);
    for (std::uint32_t i = 0; i < count; ++i) {
      std::uint64_t entry = std::uint64_t{directory} + 16 + 8 * std::uint64_t{i};
      if (!Has(root_, entry, 8)) return std::nullopt;
      std::uint32_t name = Le32(root_, static_cast<std::size_t>(entry));
      std::uint32_t target = Le32(root_, static_cast<std::size_t>(entry + 4));
      // The high bit of the name marks a string name. Such entries never match an id; with no id,
      // the first entry is taken even if it is named.
      bool named = (name & 0x80000000u) != 0;
      if (id && (named || name != *id)) continue;
      bool isDirectory = (target & 0x80000000u) != 0;
      // The high bit of the target marks a subdirectory. A kind that differs from the one wanted
      // ends the search, even if later entries share the id.
      if (isDirectory != wantDirectory) return std::nullopt;
      return target & 0x7FFFFFFFu;
    }
    return std::nullopt;
  }

  // Type -> name (or the first) -> first language -> the data entry's bytes.
  std::optional<Bytes> Find(const PeImage& image, std::uint32_t type,
                            std::optional<std::uint32_t> id) const {
    // The root directory starts at offset 0 of the resource bytes.
    auto names = Child(0, type, true);
    if (!names) return std::nullopt;
    auto languages = Child(*names, id, true);
    if (!languages) return std::nullopt;
    auto data = Child(*languages, std::nullopt, false);
    if (!data || !Has(root_, *data, 16)) return std::nullopt;
    // A data entry holds an image-relative address at 0 and a size at 4. Unlike directory offsets,
    // the address is resolved through image.At.
    return image.At(Le32(root_, *data), Le32(root_, *data + 4));
  }

 private:
  Bytes root_;
};

struct GroupEntry {
  int width = 0;
  int height = 0;
  int bitCount = 0;
  std::uint16_t id = 0;
};

// The group header has type 1 (icon) at 2 and the count at 4. Entries of 14 bytes follow from 6,
// with width and height bytes (0 meaning 256), bit count at 6 and resource id at 12. A cut-short
// list keeps the entries read so far.
std::vector<GroupEntry> ParseGroup(Bytes group) {
  std::vector<GroupEntry> entries;
  if (!Has(group, 0, 6) || Le16(group, 2) != 1) return entries;
  std::uint16_t count = Le16(group, 4);
  for (std::uint16_t i = 0; i < count; ++i) {
    std::size_t at = 6 + 14 * std::size_t{i};
    if (!Has(group, at, 14)) break;
    GroupEntry e;
    e.width = group[at] == 0 ? 256 : group[at];
    e.height = group[at + 1] == 0 ? 256 : group[at + 1];
    e.bitCount = Le16(group, at + 6);
    e.id = Le16(group, at + 12);
    entries.push_back(e);
  }
  return entries;
}

// 32 x 32 with the most colours; else the smallest larger square; else the largest.
std::optional<GroupEntry> Best(const std::vector<GroupEntry>& entries) {
  // Rank 0 for an exact side. A larger side ranks as the side itself, so the smallest larger wins.
  // A smaller side ranks 100000 - side, so it comes after every larger one and the largest small
  // one wins. If kIconSide were 32, sides 16, 48 and 256 would rank 99984, 48 and 256, and 48
  // would be picked. Negating the bit count puts more colours first.
  auto rank = [](const GroupEntry& e) {
    int side = std::max(e.width, e.height);
    int sizeRank = side == kIconSide ? 0 : side > kIconSide ? side : 100000 - side;
    return std::pair{sizeRank, -e.bitCount};
  };
  if (entries.empty()) return std::nullopt;
  // min_element returns the first of equal ranks, so a tie goes to the earlier entry.
  return *std::min_element(
      entries.begin(), entries.end(),
      [&](const GroupEntry& a, const GroupEntry& b) { return rank(a) < rank(b); });
}

std::optional<IconImage> DecodePng(Bytes data) {
  static constexpr std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  // The signature, then the IHDR chunk's length and type, put the big-endian width at 16 and the
  // height at 20.
  if (!Has(data, 0, 24) || !std::equal(kSignature, kSignature + 8, data.begin()))
    return std::nullopt;
  std::uint32_t width = Be32(data, 16);
  std::uint32_t height = Be32(data, 20);
  if (width == 0 || height == 0 || width > kMaxIconSide || height > kMaxIconSide)
    return std::nullopt;
  IconImage image;
  image.width = static_cast<int>(width);
  image.height = static_cast<int>(height);
  // The PNG is kept whole and not decoded; only its size was checked.
  image.png.assign(data.begin(), data.end());
  return image;
}

// A DIB icon image: header, palette, colour rows bottom-up, then the 1-bit AND mask.
// The mask may be missing (the image is then opaque); the colour rows may not.
std::optional<IconImage> DecodeDib(Bytes data) {
  if (!Has(data, 0, 40)) return std::nullopt;
  std::uint32_t headerSize = Le32(data, 0);
  auto width = static_cast<std::int32_t>(Le32(data, 4));
  // An icon's DIB height counts the colour rows and the mask rows together. A negative (top-down)
  // height fails the < 2 check.
  auto doubledHeight = static_cast<std::int32_t>(Le32(data, 8));
  std::uint16_t bitCount = Le16(data, 14);
  std::uint32_t compression = Le32(data, 16);
  std::uint32_t colorsUsed = Le32(data, 32);
  // The header may be longer than 40 bytes; the palette starts right after it.
  if (headerSize < 40 || !Has(data, 0, headerSize)) return std::nullopt;
  if (width <= 0 || width > kMaxIconSide || doubledHeight < 2 || doubledHeight > 2 * kMaxIconSide)
    return std::nullopt;
  // Only uncompressed images are decoded, and 16-bit ones are rejected below.
  if (compression != 0) return std::nullopt;
  if (bitCount != 1 && bitCount != 4 && bitCount != 8 && bitCount != 24 && bitCount != 32)
    return std::nullopt;
  // An odd doubled height rounds down: 65 gives 32.
  const int height = doubledHeight / 2;

  std::uint64_t paletteSize = 0;
  if (bitCount <= 8) {
    std::uint32_t maxColors = 1u << bitCount;
    // A count of 0 or above the depth's limit gives the full table: 16 entries, or 64 bytes, at 4
    // bits.
    paletteSize = colorsUsed == 0 || colorsUsed > maxColors ? maxColors : colorsUsed;
  }
  std::uint64_t paletteAt = headerSize;
  // Rows round up to 4 bytes: width 32 at 4 bits gives 16 bytes, and its 1-bit mask rows are 4
  // bytes.
  std::uint64_t stride =
      ((std::uint64_t{static_cast<std::uint32_t>(width)} * bitCount + 31) / 32) * 4;
  std::uint64_t pixelsAt = paletteAt + 4 * paletteSize;
  std::uint64_t maskStride = ((std::uint64_t{static_cast<std::uint32_t>(width)} + 31) / 32) * 4;
  std::uint64_t maskAt = pixelsAt + stride * static_cast<std::uint64_t>(height);
  // The colour rows are required; past this check the palette and all pixel reads lie in range.
  // The mask is read only when it is wholly present.
  if (!Has(data, pixelsAt, stride * static_cast<std::uint64_t>(height))) return std::nullopt;
  bool hasMask = Has(data, maskAt, maskStride * static_cast<std::uint64_t>(height));

  IconImage image;
  image.width = width;
  image.height = height;
  image.argb.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0);
  bool anyAlpha = false;
  for (int y = 0; y < height; ++y) {
    std::size_t row =
        static_cast<std::size_t>(pixelsAt + stride * static_cast<std::uint64_t>(height - 1 - y));
    for (int x = 0; x < width; ++x) {
      std::uint32_t pixel = 0;
      if (bitCount <= 8) {
        std::size_t bit = static_cast<std::size_t>(x) * bitCount;
        // The most significant bits come first: at 4 bits, x = 1 is bit 4 and shift 8 - 4 - 4 = 0,
        // which gives the low nibble.
        unsigned index = (data[row + bit / 8] >> (8 - bitCount - bit % 8)) & ((1u << bitCount) - 1);
        if (index < paletteSize) {
          std::size_t p = static_cast<std::size_t>(paletteAt + 4 * std::uint64_t{index});
          // Palette entries are stored blue, green, red, reserved; the pixel is made opaque.
          pixel = 0xFF000000u | (std::uint32_t{data[p + 2]} << 16) |
                  (std::uint32_t{data[p + 1]} << 8) | data[p];
        } else {
          pixel = 0xFF000000u;  // an index past the palette reads as black
        }
      } else {
        std::size_t p = row + static_cast<std::size_t>(x) * (bitCount / 8);
        std::uint32_t alpha = bitCount == 32 ? data[p + 3] : 0xFF;
        // Records whether any 32-bit pixel has a nonzero alpha, which decides whether the mask is
        // used.
        anyAlpha = anyAlpha || (bitCount == 32 && alpha != 0);
        pixel = (alpha << 24) | (std::uint32_t{data[p + 2]} << 16) |
                (std::uint32_t{data[p + 1]} << 8) | data[p];
      }
      image.argb[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                 static_cast<std::size_t>(x)] = pixel;
    }
  }

  // A 32-bit image carries its own alpha; the mask decides only when that alpha is all zero.
  bool useMask = bitCount != 32 || !anyAlpha;
  for (int y = 0; y < height; ++y) {
    std::size_t row =
        static_cast<std::size_t>(maskAt + maskStride * static_cast<std::uint64_t>(height - 1 - y));
    for (int x = 0; x < width; ++x) {
      std::uint32_t& pixel =
          image.argb[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                     static_cast<std::size_t>(x)];
      if (!useMask) continue;
      // A set mask bit makes the pixel 0 (fully transparent); otherwise its alpha is forced to
      // 255. With no mask, every pixel becomes opaque.
      bool transparent =
          hasMask && ((data[row + static_cast<std::size_t>(x) / 8] >> (7 - x % 8)) & 1);
      pixel = transparent ? 0 : (pixel | 0xFF000000u);
    }
  }
  return image;
}

}  // namespace

std::optional<IconImage> ExtractExeIcon(const std::uint8_t* data, std::size_t size) {
  // A null pointer is rejected before a span is built over it.
  if (data == nullptr) return std::nullopt;
  Bytes file(data, size);
  auto image = ParsePe(file);
  if (!image) return std::nullopt;
  // Directory offsets count from the start of the resource data, which runs to the end of
  // its section's bytes in the file.
  auto tree = image->From(image->resourceRva);
  if (!tree) return std::nullopt;
  ResourceTree resources(*tree);

  // No id is given, so the first group in the directory is used.
  auto group = resources.Find(*image, kRtGroupIcon, std::nullopt);
  if (!group) return std::nullopt;
  auto best = Best(ParseGroup(*group));
  if (!best) return std::nullopt;
  // The icon image is fetched by the resource id that the chosen group entry names.
  auto icon = resources.Find(*image, kRtIcon, best->id);
  if (!icon) return std::nullopt;
  // PNG is tried first; anything without the PNG signature is read as a DIB.
  if (auto png = DecodePng(*icon)) return png;
  return DecodeDib(*icon);
}

std::optional<IconImage> ExtractExeIconFromFile(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  // Closes the descriptor on every return. A mapping stays valid after its descriptor is closed.
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat st {};
  // Rejects anything but a regular file, and an empty file, which could not be mapped.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0) return std::nullopt;
  auto size = static_cast<std::size_t>(st.st_size);
  // Mapped rather than read: game executables reach hundreds of megabytes, and only the
  // headers and the resource section are touched.
  void* map = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
  if (map == MAP_FAILED) return std::nullopt;
  // Unmaps on return. The result holds copied pixels or bytes, so nothing points into the mapping
  // afterwards.
  struct Unmapper {
    void* map;
    std::size_t size;
    ~Unmapper() { ::munmap(map, size); }
  } unmapper{map, size};
  return ExtractExeIcon(static_cast<const std::uint8_t*>(map), size);
}

}  // namespace kestrello
