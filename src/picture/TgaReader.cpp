// LoadTga: header, colour map, then rows, plain or run-length encoded, into a Bitmap.
#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "picture/Targa.h"
#include "picture/TgaHeader.h"
#include "picture/TgaPalette.h"
#include "picture/TgaStream.h"

namespace kestrello {
namespace {

constexpr const char* kInvalidTga = "Invalid TGA file!";

// Colour-map entries go to `map` from index map_first; entries past 255 are read
// and dropped. 15- and 16-bit entries are 5-5-5, 32-bit ones blue, green, red, alpha;
// entries of any other size are skipped whole so the pixels after the map are found.
void ReadColourMap(TgaStream& in, const TgaHeader& h, TgaColourMap& map) {
  const unsigned size = h.map_entry_size;
  for (unsigned k = 0; k < h.map_length; ++k) {
    const unsigned index = h.map_first + k;
    TgaRgb c{0, 0, 0};
    if (size == 15 || size == 16) {
      const unsigned w = in.ReadWord();
      c = {static_cast<std::uint8_t>(((w >> 10) & 31) * 2),
           static_cast<std::uint8_t>(((w >> 5) & 31) * 2), static_cast<std::uint8_t>((w & 31) * 2)};
    } else if (size == 24 || size == 32) {
      const std::uint8_t blue = in.ReadByte();
      const std::uint8_t green = in.ReadByte();
      const std::uint8_t red = in.ReadByte();
      if (size == 32) in.ReadByte();
      c = {static_cast<std::uint8_t>(red >> 2), static_cast<std::uint8_t>(green >> 2),
           static_cast<std::uint8_t>(blue >> 2)};
    } else {
      in.Skip((size + 7) / 8);
      continue;
    }
    if (index < 256) map[index] = c;
  }
}

// Decodes the rows of one picture. An element is one pixel, except for 1- and 4-bit
// pictures, whose elements are whole bytes of 8 or 2 pixels (as in the file).
class RowDecoder {
 public:
  RowDecoder(TgaStream& in, const TgaHeader& h)
      : in_(in), depth_(h.pixel_depth), rle_(h.RunLength()) {
    const std::size_t width = h.width;
    switch (depth_) {
      case 1: elements_ = (width + 7) / 8; break;
      case 4: elements_ = (width + 1) / 2; break;
      default: elements_ = width; break;
    }
    out_size_ = depth_ > 8 ? 3 : 1;
  }

  // Bytes of a decoded row.
  std::size_t RowSize() const { return elements_ * out_size_; }

  // True when every element still to come is 0 once the data has ended: no run packet
  // repeats a value read before the end (a header past the end is a raw packet of one).
  bool OnlyZerosAfterTheEnd() const { return !rle_ || pending_ == 0 || !run_; }

  // Fills the row's RowSize() bytes.
  void ReadRow(std::uint8_t* row) {
    if (!rle_) {
      ReadPixels(row, elements_);
      return;
    }
    // A packet that passes the end of a row goes on into the next one; what is left of
    // it after the last row is never read.
    std::size_t done = 0;
    while (done < elements_) {
      if (pending_ == 0) {
        const std::uint8_t header = in_.ReadByte();
        pending_ = (header & 127u) + 1;
        run_ = (header & 128u) != 0;
        if (run_) ReadPixels(run_value_, 1);
      }
      const std::size_t n = std::min(pending_, elements_ - done);
      std::uint8_t* out = row + done * out_size_;
      if (!run_) {
        ReadPixels(out, n);
      } else if (out_size_ == 1) {
        std::memset(out, run_value_[0], n);
      } else {
        for (std::size_t i = 0; i < n; ++i) std::memcpy(out + i * 3, run_value_, 3);
      }
      done += n;
      pending_ -= n;
    }
  }

 private:
  // `count` elements as a plain row holds them; 16- and 32-bit pixels become blue,
  // green, red.
  void ReadPixels(std::uint8_t* out, std::size_t count) {
    switch (depth_) {
      case 16:
        while (count > 0) {
          const std::size_t n = std::min(count, kChunk);
          in_.ReadBlock(scratch_.data(), n * 2);
          for (std::size_t i = 0; i < n; ++i) {
            const unsigned w = scratch_[i * 2] | (scratch_[i * 2 + 1] << 8);
            out[0] = static_cast<std::uint8_t>((w & 31) * 8);
            out[1] = static_cast<std::uint8_t>(((w >> 5) & 31) * 8);
            out[2] = static_cast<std::uint8_t>(((w >> 10) & 31) * 8);
            out += 3;
          }
          count -= n;
        }
        return;
      case 24: in_.ReadBlock(out, count * 3); return;
      case 32:
        while (count > 0) {
          const std::size_t n = std::min(count, kChunk);
          in_.ReadBlock(scratch_.data(), n * 4);
          for (std::size_t i = 0; i < n; ++i) {
            std::memcpy(out, scratch_.data() + i * 4, 3);
            out += 3;
          }
          count -= n;
        }
        return;
      default:  // 1, 4 and 8 bits: bytes as they are
        in_.ReadBlock(out, count);
        return;
    }
  }

  static constexpr std::size_t kChunk = 4096;

  TgaStream& in_;
  int depth_;
  bool rle_;
  std::size_t elements_ = 0;
  std::size_t out_size_ = 1;
  std::size_t pending_ = 0;
  bool run_ = false;
  std::uint8_t run_value_[3] = {0, 0, 0};
  std::array<std::uint8_t, kChunk * 4> scratch_{};
};

// Reverses the order of the `width` pixels of one decoded row in place.
void MirrorRow(std::uint8_t* row, std::size_t width, int bitmap_depth) {
  switch (bitmap_depth) {
    case 1: {
      std::vector<std::uint8_t> copy(row, row + (width + 7) / 8);
      std::fill(row, row + copy.size(), std::uint8_t{0});
      for (std::size_t x = 0; x < width; ++x) {
        const std::size_t from = width - 1 - x;
        if (copy[from / 8] & (0x80u >> (from % 8)))
          row[x / 8] |= static_cast<std::uint8_t>(0x80u >> (x % 8));
      }
      return;
    }
    case 4: {
      std::vector<std::uint8_t> copy(row, row + (width + 1) / 2);
      std::fill(row, row + copy.size(), std::uint8_t{0});
      for (std::size_t x = 0; x < width; ++x) {
        const std::size_t from = width - 1 - x;
        const unsigned v = (from % 2 == 0) ? copy[from / 2] >> 4 : copy[from / 2] & 15u;
        row[x / 2] |= static_cast<std::uint8_t>(x % 2 == 0 ? v << 4 : v);
      }
      return;
    }
    case 8: std::reverse(row, row + width); return;
    default:
      for (std::size_t left = 0, right = width - 1; left < right; ++left, --right) {
        std::swap_ranges(row + left * 3, row + left * 3 + 3, row + right * 3);
      }
      return;
  }
}

void Load(TgaSource& source, Bitmap& bitmap, TgaLoadResult& result) {
  TgaStream in(source);
  std::array<std::uint8_t, kTgaHeaderSize> raw{};
  in.ReadBlock(raw.data(), raw.size());
  const TgaHeader h = ParseTgaHeader(raw);
  switch (CheckTgaHeader(h, kMaxPictureBytes)) {
    case TgaHeaderCheck::kAccepted: break;
    case TgaHeaderCheck::kRejected:
      result.error = kInvalidTga;
      bitmap.SetWidth(1);
      bitmap.SetHeight(1);
      result.whole = !in.RanPastEnd();
      return;
    case TgaHeaderCheck::kTooLarge:
      throw PictureError("Picture too large: " + std::to_string(h.width) + "x" +
                         std::to_string(h.height));
  }

  in.Skip(h.id_length);
  TgaColourMap& map = result.colour_map;
  if (h.color_map_type != 0) ReadColourMap(in, h, map);
  if (h.color_map_type == 0) {
    // Grey pictures carry no map; without a ramp a 4-bit one would come out all black.
    if (h.pixel_depth == 8) SetGreyRamp(map);
    if (h.pixel_depth == 4) SetFourBitGreyRamp(map);
  }

  const int depth = TgaBitmapDepth(h.pixel_depth);
  bitmap.Reset(h.width, h.height, depth);
  bitmap.Transparent = false;
  switch (depth) {
    case 1: bitmap.SetPalette({{0, 0, 0, 0}, {255, 255, 255, 0}}); break;
    case 4: bitmap.SetPalette(BitmapPaletteOf(map, 16)); break;
    case 8: bitmap.SetPalette(BitmapPaletteOf(map, 256)); break;
    default:
      SetColourCube(map);
      bitmap.SetPalette(BitmapPaletteOf(map, 256));
      break;
  }

  RowDecoder decoder(in, h);
  const int height = h.height;
  for (int i = 0; i < height; ++i) {
    std::uint8_t* row = bitmap.ScanLine(h.TopFirst() ? i : height - 1 - i);
    if (in.RanPastEnd() && decoder.OnlyZerosAfterTheEnd()) {
      // Past the end every byte reads as 0 and makes a pixel of 0: no need to decode
      // them one by one, which for a short file claiming a huge picture takes seconds.
      std::memset(row, 0, decoder.RowSize());
      continue;
    }
    decoder.ReadRow(row);
    if (h.RightToLeft()) MirrorRow(row, h.width, depth);
  }
  result.whole = !in.RanPastEnd();
}

}  // namespace

TgaLoadResult LoadTga(const std::uint8_t* data, std::size_t size, Bitmap& bitmap) {
  TgaLoadResult result;
  TgaMemorySource source(data, size);
  Load(source, bitmap, result);
  return result;
}

TgaLoadResult LoadTga(ByteSource& source, Bitmap& bitmap) {
  TgaLoadResult result;
  Load(source, bitmap, result);
  return result;
}

std::optional<PictureClaim> ClaimTga(const std::uint8_t* head, std::size_t size,
                                     std::uint64_t file_size) {
  if (size < kTgaHeaderSize && size < file_size) return std::nullopt;
  std::array<std::uint8_t, kTgaHeaderSize> raw{};  // past the end of a file, 0
  std::copy_n(head, std::min(size, kTgaHeaderSize), raw.begin());
  const TgaHeader h = ParseTgaHeader(raw);
  if (CheckTgaHeader(h, kMaxPictureBytes) != TgaHeaderCheck::kAccepted) return PictureClaim{};
  PictureClaim claim;
  claim.bits_per_pixel = TgaBitmapDepth(h.pixel_depth);
  claim.picture = ClaimedPictureBytes(h.width, h.height, claim.bits_per_pixel);
  if (!h.RunLength()) {
    const std::uint64_t row_bytes = (std::uint64_t{h.width} * h.pixel_depth + 7) / 8;
    const std::uint64_t map_bytes =
        h.color_map_type != 0 ? std::uint64_t{h.map_length} * ((h.map_entry_size + 7u) / 8) : 0;
    claim.whole_file = kTgaHeaderSize + h.id_length + map_bytes + row_bytes * h.height;
  }
  return claim;
}

}  // namespace kestrello
