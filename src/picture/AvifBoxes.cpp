#include "picture/AvifBoxes.h"

#include <cstdint>
#include <cstring>
#include <map>
#include <utility>
#include <vector>

namespace kestrello {
namespace {

std::uint32_t Be32(const std::uint8_t* p) {
  return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 |
         std::uint32_t(p[3]);
}

std::uint16_t Be16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] << 8 | p[1]); }

struct Box {
  char type[4] = {};
  std::size_t body = 0;           // offset of the payload
  std::size_t end = 0;            // offset just past the box
  std::uint64_t claimed_end = 0;  // the same by the box's size, also past the data
  bool open_ended = false;
};

enum class BoxState { kOk, kCutShort, kDamaged };

// Reads the box header at `at` within [at, end). A size of 0 runs to `end`.
BoxState ReadBox(const std::uint8_t* data, std::size_t at, std::size_t end, Box& box) {
  if (end - at < 8) return BoxState::kCutShort;
  std::uint64_t size = Be32(data + at);
  std::memcpy(box.type, data + at + 4, 4);
  box.open_ended = size == 0;
  std::size_t header = 8;
  if (size == 1) {
    if (end - at < 16) return BoxState::kCutShort;
    size = std::uint64_t(Be32(data + at + 8)) << 32 | Be32(data + at + 12);
    header = 16;
  } else if (size == 0) {
    size = end - at;
  }
  if (size < header) return BoxState::kDamaged;
  box.claimed_end = size <= UINT64_MAX - at ? at + size : UINT64_MAX;
  if (size > end - at) return BoxState::kCutShort;
  box.body = at + header;
  box.end = at + static_cast<std::size_t>(size);
  return BoxState::kOk;
}

bool Is(const Box& box, const char* type) { return std::memcmp(box.type, type, 4) == 0; }

// The first box of `type` among the children in [at, end); false when there is none or
// the children are damaged.
bool FindChild(const std::uint8_t* data, std::size_t at, std::size_t end, const char* type,
               Box& found) {
  while (at < end) {
    Box box;
    if (ReadBox(data, at, end, box) != BoxState::kOk) return false;
    if (Is(box, type)) {
      found = box;
      return true;
    }
    at = box.end;
  }
  return false;
}

void ReadLightLevels(const std::uint8_t* data, const Box& ipco, HdrLightLevels& light) {
  Box box;
  if (FindChild(data, ipco.body, ipco.end, "clli", box) && box.end - box.body >= 4) {
    light.max_content_nits = Be16(data + box.body);
  }
  // Three primaries and the white point (2 x 2 bytes each), then the maximum and minimum
  // luminance in units of 0.0001 nits.
  if (FindChild(data, ipco.body, ipco.end, "mdcv", box) && box.end - box.body >= 24) {
    light.mastering_peak_nits = Be32(data + box.body + 16) / 10000.0;
  }
}

// The boxes in [at, end), up to the first that is damaged or cut short.
std::vector<Box> Children(const std::uint8_t* data, std::size_t at, std::size_t end) {
  std::vector<Box> children;
  while (at < end) {
    Box box;
    if (ReadBox(data, at, end, box) != BoxState::kOk) break;
    children.push_back(box);
    at = box.end;
  }
  return children;
}

// Big-endian fields one after another in [at, end); a field past `end` reads as 0 and
// marks the reader.
class Fields {
 public:
  Fields(const std::uint8_t* data, std::size_t at, std::size_t end)
      : data_(data), at_(at), end_(end) {}
  std::uint64_t Read(std::size_t bytes) {
    if (end_ - at_ < bytes) {
      failed_ = true;
      at_ = end_;
      return 0;
    }
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < bytes; ++i) value = value << 8 | data_[at_++];
    return value;
  }
  std::size_t At() const { return at_; }
  bool Failed() const { return failed_; }

 private:
  const std::uint8_t* data_;
  std::size_t at_;
  std::size_t end_;
  bool failed_ = false;
};

constexpr std::uint64_t kAv01 = 0x61763031;  // "av01"

// The ids of the AV1 image items of an iinf box, in its order.
std::vector<std::uint32_t> Av1ItemIds(const std::uint8_t* data, const Box& iinf) {
  std::vector<std::uint32_t> ids;
  Fields f(data, iinf.body, iinf.end);
  const std::uint64_t version = f.Read(1);
  f.Read(3);                     // flags
  f.Read(version == 0 ? 2 : 4);  // entry_count: the boxes tell
  if (f.Failed()) return ids;
  for (const Box& infe : Children(data, f.At(), iinf.end)) {
    if (!Is(infe, "infe")) continue;
    Fields e(data, infe.body, infe.end);
    const std::uint64_t infe_version = e.Read(1);
    e.Read(3);
    if (infe_version < 2) continue;  // no item type
    const auto id = static_cast<std::uint32_t>(e.Read(infe_version == 2 ? 2 : 4));
    e.Read(2);  // item_protection_index
    if (e.Read(4) == kAv01 && !e.Failed()) ids.push_back(id);
  }
  return ids;
}

struct ItemExtent {
  std::uint64_t offset = 0;
  std::uint64_t length = 0;  // 0: to the end of the file or of the idat box
};

struct ItemPlace {
  std::uint64_t method = 0;  // 0: offsets in the file, 1: in the idat box
  std::uint64_t base = 0;
  std::vector<ItemExtent> extents;
};

// Where the items' data lies, from an iloc box; items in other files are left out.
std::map<std::uint32_t, ItemPlace> ItemPlaces(const std::uint8_t* data, const Box& iloc) {
  std::map<std::uint32_t, ItemPlace> places;
  Fields f(data, iloc.body, iloc.end);
  const std::uint64_t version = f.Read(1);
  f.Read(3);
  const std::uint64_t sizes = f.Read(1);
  const std::uint64_t more_sizes = f.Read(1);
  const std::size_t offset_size = sizes >> 4;
  const std::size_t length_size = sizes & 0xF;
  const std::size_t base_size = more_sizes >> 4;
  const std::size_t index_size = version >= 1 ? more_sizes & 0xF : 0;
  auto valid = [](std::size_t n) { return n == 0 || n == 4 || n == 8; };
  if (version > 2 || !valid(offset_size) || !valid(length_size) || !valid(base_size) ||
      !valid(index_size)) {
    return places;
  }
  const std::uint64_t count = f.Read(version < 2 ? 2 : 4);
  for (std::uint64_t i = 0; i < count && !f.Failed(); ++i) {
    const auto id = static_cast<std::uint32_t>(f.Read(version < 2 ? 2 : 4));
    ItemPlace place;
    if (version >= 1) place.method = f.Read(2) & 0xF;
    const std::uint64_t reference = f.Read(2);  // data_reference_index: 0 is this file
    place.base = f.Read(base_size);
    const std::uint64_t extents = f.Read(2);
    // Extents of no bytes at all would let a short box make a long loop.
    if (offset_size + length_size + index_size == 0 && extents > 1) return places;
    for (std::uint64_t e = 0; e < extents && !f.Failed(); ++e) {
      f.Read(index_size);
      ItemExtent extent;
      extent.offset = f.Read(offset_size);
      extent.length = f.Read(length_size);
      place.extents.push_back(extent);
    }
    if (!f.Failed() && reference == 0) places.emplace(id, std::move(place));
  }
  return places;
}

// The property indexes (from 1, into ipco) of each item, from an ipma box.
std::map<std::uint32_t, std::vector<std::uint32_t>> ItemProperties(const std::uint8_t* data,
                                                                   const Box& ipma) {
  std::map<std::uint32_t, std::vector<std::uint32_t>> properties;
  Fields f(data, ipma.body, ipma.end);
  const std::uint64_t version = f.Read(1);
  const bool wide = (f.Read(3) & 1) != 0;
  const std::uint64_t count = f.Read(4);
  for (std::uint64_t i = 0; i < count && !f.Failed(); ++i) {
    const auto id = static_cast<std::uint32_t>(f.Read(version < 1 ? 2 : 4));
    const std::uint64_t associations = f.Read(1);
    std::vector<std::uint32_t>& indexes = properties[id];
    for (std::uint64_t a = 0; a < associations && !f.Failed(); ++a) {
      // The top bit marks an essential property.
      indexes.push_back(static_cast<std::uint32_t>(wide ? f.Read(2) & 0x7FFF : f.Read(1) & 0x7F));
    }
  }
  return properties;
}

// The bytes of an item's data: in place when it lies in one extent, else joined into
// `joined`. Empty when they do not lie within the data, or when `budget` (bytes left to
// read of all items) is spent.
std::pair<const std::uint8_t*, std::size_t> ItemData(const std::uint8_t* data, std::size_t size,
                                                     const ItemPlace& place, const Box* idat,
                                                     std::uint64_t& budget,
                                                     std::vector<std::uint8_t>& joined) {
  std::uint64_t begin = 0;
  std::uint64_t end = size;
  if (place.method == 1) {
    if (idat == nullptr) return {};
    begin = idat->body;
    end = idat->end;
  } else if (place.method != 0) {
    return {};
  }
  std::vector<std::pair<std::uint64_t, std::uint64_t>> ranges;
  std::uint64_t total = 0;
  for (const ItemExtent& extent : place.extents) {
    if (place.base > end - begin || extent.offset > end - begin - place.base) return {};
    const std::uint64_t start = begin + place.base + extent.offset;
    const std::uint64_t length = extent.length == 0 ? end - start : extent.length;
    if (length > end - start) return {};
    ranges.emplace_back(start, length);
    total += length;
    if (total > budget) return {};
  }
  budget -= total;
  if (ranges.size() == 1) {
    return {data + ranges[0].first, static_cast<std::size_t>(ranges[0].second)};
  }
  joined.clear();
  for (const auto& [start, length] : ranges) {
    joined.insert(joined.end(), data + start, data + start + length);
  }
  return {joined.data(), joined.size()};
}

// The AV1 items of a meta box, with the size each claims and the size its data decodes to.
std::vector<AvifAv1Item> ReadAv1Items(const std::uint8_t* data, std::size_t size, const Box& meta) {
  std::vector<AvifAv1Item> items;
  const std::size_t first = meta.body + 4;  // a full box
  Box iinf, iloc, iprp, ipco, ipma, idat;
  if (!FindChild(data, first, meta.end, "iinf", iinf) ||
      !FindChild(data, first, meta.end, "iloc", iloc) ||
      !FindChild(data, first, meta.end, "iprp", iprp) ||
      !FindChild(data, iprp.body, iprp.end, "ipco", ipco) ||
      !FindChild(data, iprp.body, iprp.end, "ipma", ipma)) {
    return items;
  }
  const bool has_idat = FindChild(data, first, meta.end, "idat", idat);
  const std::vector<Box> properties = Children(data, ipco.body, ipco.end);
  const auto places = ItemPlaces(data, iloc);
  const auto associations = ItemProperties(data, ipma);
  // Items whose data overlaps could make the walk long: about the file's bytes twice.
  std::uint64_t budget = 2 * std::uint64_t(size) + (std::uint64_t{1} << 16);
  std::vector<std::uint8_t> joined;
  for (const std::uint32_t id : Av1ItemIds(data, iinf)) {
    const Box* ispe = nullptr;
    const Box* av1c = nullptr;
    if (const auto found = associations.find(id); found != associations.end()) {
      for (const std::uint32_t index : found->second) {
        if (index == 0 || index > properties.size()) continue;
        const Box& property = properties[index - 1];
        if (ispe == nullptr && Is(property, "ispe")) ispe = &property;
        if (av1c == nullptr && Is(property, "av1C")) av1c = &property;
      }
    }
    // A full box: version and flags, then the width and the height.
    if (ispe == nullptr || ispe->end - ispe->body < 12) continue;
    AvifAv1Item item;
    item.id = id;
    item.claimed = {Be32(data + ispe->body + 4), Be32(data + ispe->body + 8)};
    const auto place = places.find(id);
    if (place != places.end()) {
      const auto [bytes, length] =
          ItemData(data, size, place->second, has_idat ? &idat : nullptr, budget, joined);
      // The configuration box: 4 bytes, then OBUs that may hold the sequence header.
      const bool config = av1c != nullptr && av1c->end - av1c->body > 4;
      if (bytes != nullptr) {
        item.coded = Av1ShownPictureSize(config ? data + av1c->body + 4 : nullptr,
                                         config ? av1c->end - av1c->body - 4 : 0, bytes, length);
      }
    }
    items.push_back(item);
  }
  return items;
}

}  // namespace

AvifBoxes ScanAvifBoxes(const std::uint8_t* data, std::size_t size) {
  AvifBoxes result;
  bool seen_meta = false;
  std::size_t at = 0;
  while (at < size) {
    Box box;
    const BoxState state = ReadBox(data, at, size, box);
    if (state == BoxState::kCutShort) result.cut_short = true;
    if (box.claimed_end != 0) result.claimed_end = box.claimed_end;
    if (state != BoxState::kOk) break;
    result.open_ended = box.open_ended;
    if (Is(box, "meta") && box.end - box.body >= 4 && !seen_meta) {
      seen_meta = true;
      // A full box: version and flags come before the children.
      Box iprp, ipco;
      if (FindChild(data, box.body + 4, box.end, "iprp", iprp) &&
          FindChild(data, iprp.body, iprp.end, "ipco", ipco)) {
        ReadLightLevels(data, ipco, result.light);
      }
      result.av1_items = ReadAv1Items(data, size, box);
    }
    at = box.end;
  }
  return result;
}

}  // namespace kestrello
