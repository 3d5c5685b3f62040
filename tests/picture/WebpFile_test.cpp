#include "picture/WebpFile.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "picture/JpegFile.h"
#include "platform/FileError.h"
#include "support/FailingSink.h"

namespace kestrello {
namespace {

// A small game-like screenshot: a sky gradient, a textured ground, hard-edged shapes and
// a HUD bar, with a little grain.
Bitmap GameLike(int width, int height) {
  Bitmap picture;
  picture.Reset(width, height, 24);
  std::uint32_t seed = 12345;
  auto noise = [&seed] {
    seed = seed * 1664525u + 1013904223u;
    return int(seed >> 28) - 8;
  };
  for (int y = 0; y < height; ++y) {
    std::uint8_t* row = picture.ScanLine(y);
    for (int x = 0; x < width; ++x) {
      int b = 0, g = 0, r = 0;
      if (y < height / 2) {
        b = 230 - y * 80 / height;
        g = 170 - y * 60 / height;
        r = 110 - y * 40 / height;
      } else {
        const int texture = ((x / 4 + y / 3) % 7) * 9 + ((x * y) % 13);
        b = 40 + texture;
        g = 90 + texture;
        r = 60 + texture / 2;
      }
      if ((x - width / 3) * (x - width / 3) + (y - height / 2) * (y - height / 2) < 400) {
        b = 20, g = 20, r = 200;
      }
      if (y > height - 12) b = g = r = (x / 8) % 2 ? 240 : 16;
      auto clamp = [](int v) { return std::uint8_t(v < 0 ? 0 : v > 255 ? 255 : v); };
      row[x * 3] = clamp(b + noise());
      row[x * 3 + 1] = clamp(g + noise());
      row[x * 3 + 2] = clamp(r + noise());
    }
  }
  return picture;
}

std::vector<std::uint8_t> Bgr24(const Bitmap& picture) {
  const std::size_t row = std::size_t(picture.Width()) * 3;
  std::vector<std::uint8_t> bgr(row * std::size_t(picture.Height()));
  for (int y = 0; y < picture.Height(); ++y)
    picture.RowToBgr24(y, bgr.data() + row * std::size_t(y));
  return bgr;
}

std::vector<std::uint8_t> Encode(const Bitmap& picture, int quality) {
  WebpCodec codec;
  codec.SetQuality(quality);
  VectorSink sink;
  codec.Write(picture, sink);
  return sink.bytes;
}

Bitmap Decode(const std::vector<std::uint8_t>& bytes) {
  WebpCodec codec;
  Bitmap out;
  codec.Decode(bytes.data(), bytes.size(), out);
  return out;
}

Bitmap Indexed(int bits, int width, int height) {
  Bitmap picture;
  picture.Reset(width, height, bits);
  const int colours = 1 << bits;
  std::vector<PaletteEntry> palette;
  for (int i = 0; i < colours; ++i) {
    palette.push_back({std::uint8_t(i * 37), std::uint8_t(255 - i * 11), std::uint8_t(i * 73), 0});
  }
  picture.SetPalette(palette);
  for (int y = 0; y < height; ++y) {
    std::uint8_t* row = picture.ScanLine(y);
    for (std::size_t i = 0; i < picture.RowBytes(); ++i)
      row[i] = std::uint8_t(i * 29 + std::size_t(y) * 7);
  }
  return picture;
}

Bitmap Wide(int bits, int width, int height) {
  Bitmap picture;
  picture.Reset(width, height, bits);
  for (int y = 0; y < height; ++y) {
    std::uint8_t* row = picture.ScanLine(y);
    for (std::size_t i = 0; i < picture.RowBytes(); ++i)
      row[i] = std::uint8_t(i * 13 + std::size_t(y) * 31);
  }
  return picture;
}

struct LosslessCase {
  const char* name;
  Bitmap picture;
};

TEST(WebpCodec, QualityHundredKeepsEveryPixelOfEveryFormat) {
  Bitmap masked = Wide(32, 23, 9);
  masked.SetMasks({0x000000FF, 0x0000FF00, 0x00FF0000, 0});  // red and blue swapped
  const LosslessCase cases[] = {
      {"24-bit", GameLike(61, 37)},
      {"1-bit palette", Indexed(1, 19, 7)},
      {"4-bit palette", Indexed(4, 21, 9)},
      {"8-bit palette", Indexed(8, 33, 17)},
      {"16-bit 5-5-5", Wide(16, 17, 5)},
      {"32-bit, alpha byte dropped", Wide(32, 29, 11)},
      {"32-bit, other masks", std::move(masked)},
  };
  for (const LosslessCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Bitmap out = Decode(Encode(c.picture, 100));
    ASSERT_EQ(out.Width(), c.picture.Width());
    ASSERT_EQ(out.Height(), c.picture.Height());
    EXPECT_EQ(out.PixelFormat(), 24);
    EXPECT_EQ(Bgr24(out), Bgr24(c.picture));
  }
}

TEST(WebpCodec, LossyIsSmallerThanJpegOfTheSameQualityAndClose) {
  const Bitmap picture = GameLike(320, 200);
  const std::vector<std::uint8_t> webp = Encode(picture, 80);
  JpegCodec jpeg;
  jpeg.SetQuality(80);
  VectorSink jpeg_sink;
  jpeg.Write(picture, jpeg_sink);
  EXPECT_LT(webp.size(), jpeg_sink.bytes.size());

  const std::vector<std::uint8_t> in = Bgr24(picture), out = Bgr24(Decode(webp));
  ASSERT_EQ(in.size(), out.size());
  double error = 0;
  for (std::size_t i = 0; i < in.size(); ++i) error += std::abs(int(in[i]) - int(out[i]));
  EXPECT_LT(error / double(in.size()), 6.0);
  // Lower quality, smaller file.
  EXPECT_LT(Encode(picture, 30).size(), webp.size());
}

TEST(WebpCodec, FileCutShortAnywhereIsRefusedAsSuch) {
  for (int quality : {100, 80}) {
    const std::vector<std::uint8_t> whole = Encode(GameLike(40, 30), quality);
    for (std::size_t length : {std::size_t{1}, std::size_t{4}, std::size_t{11}, std::size_t{20},
                               std::size_t{40}, whole.size() / 2, whole.size() - 1}) {
      SCOPED_TRACE(std::to_string(quality) + " cut at " + std::to_string(length));
      WebpCodec codec;
      Bitmap out;
      EXPECT_THROW(codec.Decode(whole.data(), length, out), PictureCutShort);
      EXPECT_FALSE(PeekWebp(whole.data(), length));
    }
  }
}

void PutLe32(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[at + std::size_t(i)] = std::uint8_t(value >> (8 * i));
}

// RIFF, then a VP8X chunk of the given flags and canvas size, then `extra`.
std::vector<std::uint8_t> Vp8xFile(std::uint8_t flags, std::uint32_t width, std::uint32_t height,
                                   const std::vector<std::uint8_t>& extra) {
  std::vector<std::uint8_t> bytes = {'R', 'I', 'F', 'F', 0,  0, 0, 0, 'W',   'E', 'B', 'P',
                                     'V', 'P', '8', 'X', 10, 0, 0, 0, flags, 0,   0,   0};
  for (std::uint32_t v : {width - 1, height - 1}) {
    for (int i = 0; i < 3; ++i) bytes.push_back(std::uint8_t(v >> (8 * i)));
  }
  bytes.insert(bytes.end(), extra.begin(), extra.end());
  PutLe32(bytes, 4, std::uint32_t(bytes.size() - 8));
  return bytes;
}

TEST(WebpCodec, DamagedOrHostileFilesAreRefusedWithAReason) {
  std::vector<std::uint8_t> lossless = Encode(GameLike(40, 30), 100);
  std::vector<std::uint8_t> wrong_signature = lossless;
  wrong_signature[8] = 'X';
  std::vector<std::uint8_t> riff_too_small = lossless;
  PutLe32(riff_too_small, 4, 6);
  // WebP has no checksum: damage inside the coded pixels may well decode to other pixels,
  // so the fixtures damage what the decoder checks.
  std::vector<std::uint8_t> damaged_lossless = lossless;
  damaged_lossless[20] = 0x2E;  // the VP8L signature byte, 0x2F
  std::vector<std::uint8_t> damaged_lossy = Encode(GameLike(40, 30), 80);
  damaged_lossy[23] = 0x00;  // the VP8 start code 9D 01 2A after the 3-byte frame tag
  const std::vector<std::uint8_t> anim = {'A', 'N', 'I', 'M', 6, 0, 0, 0, 0, 0, 0, 0, 0, 0};

  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    const char* reason;
  };
  const Case cases[] = {
      {"not RIFF at all",
       {'G', 'I', 'F', '8', '9', 'a', 0, 0, 0, 0, 0, 0, 0, 0},
       "Not a WebP file"},
      {"RIFF of another kind", wrong_signature, "Not a WebP file"},
      {"RIFF size smaller than a chunk", riff_too_small, "RIFF size too small"},
      {"damaged lossless header", damaged_lossless, "Damaged WebP header"},
      {"damaged lossy header", damaged_lossy, "Damaged WebP header"},
      {"huge canvas", Vp8xFile(0, 1u << 24, 1u << 24, {}), ""},
      {"20000 x 20000 canvas: a picture over 1 GiB",
       Vp8xFile(0, 20000, 20000, {'V', 'P', '8', 'L', 0, 0, 0, 0}), "1 GiB"},
      {"animation", Vp8xFile(0x02, 64, 64, anim), "Animated WebP"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WebpCodec codec;
    Bitmap out;
    try {
      codec.Decode(c.bytes.data(), c.bytes.size(), out);
      ADD_FAILURE() << "decoded";
    } catch (const PictureCutShort& e) {
      ADD_FAILURE() << "taken for a file cut short: " << e.what();
    } catch (const PictureError& e) {
      EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << e.what();
    }
  }
}

TEST(WebpCodec, PeekGivesTheSizeAndWhatADecodeTakes) {
  const std::vector<std::uint8_t> lossless = Encode(GameLike(40, 30), 100);
  const auto header = PeekWebp(lossless.data(), lossless.size());
  ASSERT_TRUE(header);
  EXPECT_EQ(header->width, 40);
  EXPECT_EQ(header->height, 30);
  // The 24-bit picture and libwebp's 4 bytes a pixel at least.
  EXPECT_GE(header->decode_bytes, 40u * 30u * 7u);
  const std::vector<std::uint8_t> lossy = Encode(GameLike(40, 30), 80);
  const auto lossy_header = PeekWebp(lossy.data(), lossy.size());
  ASSERT_TRUE(lossy_header);
  EXPECT_LT(lossy_header->decode_bytes, header->decode_bytes);
  EXPECT_FALSE(PeekWebp(nullptr, 0));
}

// A lossless chunk's 5-byte header (signature, 14-bit width and height less one, alpha)
// and a byte to make its size even.
std::vector<std::uint8_t> Vp8lChunk(std::uint32_t width, std::uint32_t height, bool alpha) {
  const std::uint32_t bits = (width - 1) | (height - 1) << 14 | std::uint32_t(alpha) << 28;
  std::vector<std::uint8_t> chunk = {'V', 'P', '8', 'L', 5, 0, 0, 0, 0x2F};
  for (int i = 0; i < 4; ++i) chunk.push_back(std::uint8_t(bits >> (8 * i)));
  chunk.push_back(0);
  return chunk;
}

// A lossy chunk's 10-byte header: a key frame's tag, the start code, width and height.
std::vector<std::uint8_t> Vp8Chunk(std::uint32_t width, std::uint32_t height) {
  std::vector<std::uint8_t> chunk = {'V', 'P', '8', ' ', 10, 0, 0, 0, 0x10, 0, 0, 0x9D, 0x01, 0x2A};
  for (std::uint32_t v : {width, height}) {
    chunk.push_back(std::uint8_t(v));
    chunk.push_back(std::uint8_t(v >> 8));
  }
  return chunk;
}

// The 1 GiB limit is on the decoded picture, as for a BMP; libwebp's own buffers are
// counted beside it, as they are: a lossless stream's 4 bytes a pixel (its alpha among
// them), a lossy one's alpha plane and the lossless image it may be coded as. Headers
// alone, so nothing this large is decoded.
TEST(WebpCodec, LimitIsOnThePictureAndLibwebpsBuffersAreCountedBesideIt) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    std::uint64_t least_per_pixel;  // libwebp's bytes, at least this many a pixel
  };
  // A simple file: the chunk alone after the RIFF header.
  std::vector<std::uint8_t> lossless = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'E', 'B', 'P'};
  const std::vector<std::uint8_t> chunk = Vp8lChunk(16000, 16000, false);
  lossless.insert(lossless.end(), chunk.begin(), chunk.end());
  PutLe32(lossless, 4, std::uint32_t(lossless.size() - 8));
  const Case cases[] = {
      {"16000 x 16000 lossless", lossless, 4},
      {"16000 x 16000 lossless with alpha",
       Vp8xFile(0x10, 16000, 16000, Vp8lChunk(16000, 16000, true)), 4},
      {"16383 x 16383 lossy", Vp8xFile(0, 16383, 16383, Vp8Chunk(16383, 16383)), 0},
      {"16000 x 16000 lossy with alpha", Vp8xFile(0x10, 16000, 16000, Vp8Chunk(16000, 16000)), 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto header = PeekWebp(c.bytes.data(), c.bytes.size());
    ASSERT_TRUE(header) << "refused";
    const auto claim = ClaimWebp(c.bytes.data(), c.bytes.size(), c.bytes.size());
    ASSERT_TRUE(claim);
    const std::uint64_t width = std::uint64_t(header->width);
    const std::uint64_t pixels = width * std::uint64_t(header->height);
    EXPECT_EQ(claim->picture, (width * 3 + 3) / 4 * 4 * std::uint64_t(header->height));
    EXPECT_EQ(claim->picture + claim->beside, header->decode_bytes);
    // No more than a few rows beyond that.
    EXPECT_GE(claim->beside, c.least_per_pixel * pixels);
    EXPECT_LE(claim->beside, c.least_per_pixel * pixels + 200 * width);
  }
}

// The pass reserves memory from a file's first bytes: the claim of a head is the whole
// file's, a file shorter than its RIFF chunk is known as cut short, a refused one claims
// nothing.
TEST(WebpCodec, ClaimFromTheHeadOfTheFile) {
  const std::vector<std::uint8_t> file = Encode(GameLike(200, 150), 100);
  const auto whole = ClaimWebp(file.data(), file.size(), file.size());
  ASSERT_TRUE(whole);
  EXPECT_EQ(whole->bits_per_pixel, 24);
  EXPECT_EQ(whole->picture, 600u * 150u);
  EXPECT_EQ(whole->beside + whole->picture, PeekWebp(file.data(), file.size())->decode_bytes);
  EXPECT_EQ(whole->whole_file, file.size());
  const auto head = ClaimWebp(file.data(), 64, file.size());
  ASSERT_TRUE(head);
  EXPECT_EQ(head->picture, whole->picture);
  EXPECT_EQ(head->beside, whole->beside);
  EXPECT_EQ(head->whole_file, file.size());
  EXPECT_FALSE(ClaimWebp(file.data(), 8, file.size()));  // more of the file tells

  const auto cut = ClaimWebp(file.data(), 64, 64);
  ASSERT_TRUE(cut);
  EXPECT_EQ(cut->whole_file, file.size());
  EXPECT_EQ(cut->picture, 0u);
  const auto* junk = reinterpret_cast<const std::uint8_t*>("no picture at all");
  const auto not_webp = ClaimWebp(junk, 17, 17);
  ASSERT_TRUE(not_webp);
  EXPECT_EQ(not_webp->picture, 0u);
  EXPECT_EQ(not_webp->whole_file, 0u);
}

TEST(WebpCodec, WriterRefusesEmptyPicturesAndPassesSinkFailuresOn) {
  WebpCodec codec;
  VectorSink sink;
  EXPECT_THROW(codec.Write(Bitmap(), sink), PictureError);
  for (int quality : {100, 80}) {
    codec.SetQuality(quality);
    FailingSink full(100);
    EXPECT_THROW(codec.Write(GameLike(64, 48), full), FileError);
  }
}

}  // namespace
}  // namespace kestrello
