// Files whose rows libdeflate inflates must read as libpng alone reads them, odd chunk
// layouts and damage included.
#include "picture/PngInflate.h"

#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "picture/PngFile.h"

namespace kestrello {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Reads a big-endian 32-bit value, the form chunk lengths are stored in.
std::uint32_t Be32(const std::uint8_t* p) {
  return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}

// Appends a whole chunk: the big-endian length, the type, the data, then the CRC of the type and
// data. With good_crc false, the CRC's low bit is flipped.
void AppendChunk(Bytes& out, const std::string& type, const Bytes& data, bool good_crc = true) {
  for (int i = 0; i < 4; ++i) out.push_back(std::uint8_t(data.size() >> (24 - 8 * i)));
  Bytes body(type.begin(), type.end());
  body.insert(body.end(), data.begin(), data.end());
  out.insert(out.end(), body.begin(), body.end());
  const uLong crc = crc32(0, body.data(), uInt(body.size())) ^ (good_crc ? 0 : 1);
  for (int i = 0; i < 4; ++i) out.push_back(std::uint8_t(crc >> (24 - 8 * i)));
}

// A file split so its image data can be put back in any chunk layout.
struct Parts {
  Bytes head;    // signature and chunks before the image data
  Bytes stream;  // the IDAT data joined
};

// Every chunk except IDAT and IEND goes to head in order, including any that come after the image
// data; the IDAT data is joined into stream.
Parts Split(const Bytes& png) {
  Parts parts{Bytes(png.begin(), png.begin() + 8), {}};
  for (std::size_t at = 8; at + 12 <= png.size();) {
    const std::uint32_t length = Be32(&png[at]);
    const std::string type(reinterpret_cast<const char*>(&png[at + 4]), 4);
    if (type == "IDAT") {
      parts.stream.insert(parts.stream.end(), &png[at + 8], &png[at + 8] + length);
    } else if (type != "IEND") {
      parts.head.insert(parts.head.end(), &png[at], &png[at] + 12 + length);
    }
    at += 12 + length;
  }
  return parts;
}

// The head, then `stream` in IDAT chunks of the given sizes (the rest in a last one).
Bytes Assemble(const Bytes& head, const Bytes& stream, const std::vector<std::size_t>& sizes) {
  Bytes out = head;
  std::size_t at = 0;
  for (std::size_t size : sizes) {
    AppendChunk(
        out, "IDAT",
        Bytes(stream.begin() + std::ptrdiff_t(at), stream.begin() + std::ptrdiff_t(at + size)));
    at += size;
  }
  // The last chunk takes whatever the sizes left and is empty when they used it all; with no
  // sizes, it holds the whole stream.
  AppendChunk(out, "IDAT", Bytes(stream.begin() + std::ptrdiff_t(at), stream.end()));
  return out;
}

// Deflates rows at level 6 into a buffer sized by compressBound, then trims it to the stream's
// length.
Bytes Compress(const Bytes& raw) {
  uLongf size = compressBound(uLong(raw.size()));
  Bytes out(size);
  EXPECT_EQ(compress2(out.data(), &size, raw.data(), uLong(raw.size()), 6), Z_OK);
  out.resize(size);
  return out;
}

// libpng's own reading, row by row, as BGR.
std::optional<Bytes> LibpngBgr(const Bytes& png) {
  // Reads with libpng's simplified API; a failure to begin or finish the read returns nothing.
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, png.data(), png.size())) return std::nullopt;
  image.format = PNG_FORMAT_BGR;
  Bytes pixels(PNG_IMAGE_SIZE(image));
  // A row stride of 0 asks for rows packed at their natural width.
  const bool ok = png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr) != 0;
  png_image_free(&image);
  if (!ok) return std::nullopt;
  return pixels;
}

// Reads with the codec and lays the result out in the same packed BGR as LibpngBgr, or returns
// nothing when the codec throws PictureError.
std::optional<Bytes> OurBgr(const Bytes& png) {
  PngCodec codec;
  Bitmap picture;
  try {
    codec.Decode(png.data(), png.size(), picture);
  } catch (const PictureError&) {
    return std::nullopt;
  }
  Bytes pixels(std::size_t(picture.Width()) * 3 * std::size_t(picture.Height()));
  for (int y = 0; y < picture.Height(); ++y) {
    picture.RowToBgr24(y, pixels.data() + std::size_t(picture.Width()) * 3 * std::size_t(y));
  }
  return pixels;
}

TEST(PngInflate, ReadsAsLibpngDoesWhateverTheChunkLayout) {
  // 24-bit noise, 100 x 300: about 90 KB of rows, so the rows go on in two stored blocks.
  Bitmap picture;
  picture.Reset(100, 300, 24);
  std::uint32_t state = 99;
  for (int y = 0; y < 300; ++y) {
    for (std::size_t i = 0; i < picture.RowBytes(); ++i) {
      state = state * 1664525u + 1013904223u;
      picture.ScanLine(y)[i] = std::uint8_t(state >> 24);
    }
  }
  VectorSink sink;
  PngCodec().Write(picture, sink);
  const Parts parts = Split(sink.bytes);
  // Each row is a filter byte plus 100 pixels of 3 bytes, 301 bytes, for 300 rows.
  Bytes raw(300 * 301);
  uLongf raw_size = raw.size();
  ASSERT_EQ(uncompress(raw.data(), &raw_size, parts.stream.data(), uLong(parts.stream.size())),
            Z_OK);

  Bytes damaged_after = Assemble(parts.head, parts.stream, {});
  // A tEXt chunk with a bad CRC after all the image data, which must be treated as libpng treats
  // it.
  AppendChunk(damaged_after, "tEXt", {'a', 0, 'b'}, false);
  AppendChunk(damaged_after, "IEND", {});
  Bytes text_between = parts.head;
  AppendChunk(text_between, "IDAT", Bytes(parts.stream.begin(), parts.stream.begin() + 1000));
  AppendChunk(text_between, "tEXt", {'a', 0, 'b'});
  AppendChunk(text_between, "IDAT", Bytes(parts.stream.begin() + 1000, parts.stream.end()));
  Bytes bad_idat_crc = parts.head;
  AppendChunk(bad_idat_crc, "IDAT", Bytes(parts.stream.begin(), parts.stream.begin() + 1000));
  AppendChunk(bad_idat_crc, "IDAT", Bytes(parts.stream.begin() + 1000, parts.stream.end()), false);
  // Three stray bytes after the end of the zlib stream.
  Bytes trailing_junk = parts.stream;
  trailing_junk.insert(trailing_junk.end(), {1, 2, 3});
  // Drops the last row, 301 bytes.
  const Bytes short_rows = Compress(Bytes(raw.begin(), raw.end() - 301));
  Bytes long_rows_raw = raw;
  // Adds a copy of the first row after the last one.
  long_rows_raw.insert(long_rows_raw.end(), raw.begin(), raw.begin() + 301);
  Bytes bad_filter_raw = raw;
  // Sets row 7's filter byte to 9, outside the types 0 to 4.
  bad_filter_raw[301 * 7] = 9;

  struct Case {
    const char* name;
    Bytes png;
    // Image data for more rows than the header gives: libpng reads the header's rows and
    // stops, the codec refuses a picture that is not the one its header says.
    bool more_than_header = false;
  };
  const std::vector<Case> cases = {
      {"one chunk", Assemble(parts.head, parts.stream, {})},
      {"tiny and empty chunks", Assemble(parts.head, parts.stream, {1, 0, 2, 0, 5, 65535})},
      {"damaged chunk after the rows", damaged_after},
      {"chunk between IDATs", text_between},
      {"bad IDAT CRC", bad_idat_crc},
      {"junk after the zlib stream", Assemble(parts.head, trailing_junk, {})},
      {"one row short", Assemble(parts.head, short_rows, {})},
      {"one row too many", Assemble(parts.head, Compress(long_rows_raw), {}), true},
      {"unknown filter type", Assemble(parts.head, Compress(bad_filter_raw), {})},
      {"cut in the zlib stream",
       Assemble(parts.head, Bytes(parts.stream.begin(), parts.stream.end() - 50), {})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto want = LibpngBgr(c.png);
    const auto got = OurBgr(c.png);
    if (c.more_than_header) {
      EXPECT_TRUE(want.has_value());
      EXPECT_FALSE(got.has_value());
      continue;
    }
    // Apart from that case, the codec must fail where libpng fails and match libpng's pixels where
    // it succeeds.
    ASSERT_EQ(got.has_value(), want.has_value());
    if (want) {
      EXPECT_TRUE(*got == *want);
    }
  }
  // The plain one-chunk file must read, so the comparisons above are not all between two failures.
  EXPECT_TRUE(LibpngBgr(cases[0].png).has_value());
}

TEST(PngInflate, TakesOnlyWholeNonInterlacedFiles) {
  Bitmap picture;
  picture.Reset(5, 4, 8);
  VectorSink sink;
  PngCodec().Write(picture, sink);
  PngInflatedStream stream;
  // Open accepts the codec's own whole, non-interlaced file.
  EXPECT_TRUE(stream.Open(sink.bytes.data(), sink.bytes.size()));
  Bytes interlaced = sink.bytes;
  interlaced[8 + 8 + 12] = 1;  // IHDR's interlace method, CRC made right again
  // The CRC covers IHDR's type and data, 17 bytes from offset 12, and is stored at byte 29.
  const uLong crc = crc32(0, &interlaced[12], 17);
  for (int i = 0; i < 4; ++i) interlaced[std::size_t(29 + i)] = std::uint8_t(crc >> (24 - 8 * i));
  EXPECT_FALSE(stream.Open(interlaced.data(), interlaced.size()));
  Bytes bad_header_crc = sink.bytes;
  bad_header_crc[29] ^= 1;
  EXPECT_FALSE(stream.Open(bad_header_crc.data(), bad_header_crc.size()));
  // 20 bytes end inside IHDR.
  EXPECT_FALSE(stream.Open(sink.bytes.data(), 20));
}

}  // namespace
}  // namespace kestrello
