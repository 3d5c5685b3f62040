#include "picture/WebpFile.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <vector>

#include <webp/decode.h>
#include <webp/encode.h>

namespace kestrello {
namespace {

constexpr std::size_t kRiffHeaderSize = 12;  // "RIFF", size, "WEBP"
constexpr std::size_t kChunkHeaderSize = 8;
constexpr int kMaxWebpDimension = 16383;
constexpr int kLossyMethod = 4;  // libwebp's default: method 5 and 6 cost far more for ~1 %

std::uint32_t Le32(const std::uint8_t* p) {
  return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
         std::uint32_t(p[3]) << 24;
}

struct WebpHeader {
  int width = 0;
  int height = 0;
  bool has_alpha = false;
  bool animated = false;
  bool lossy = false;         // a plain VP8 stream; a VP8X file may hold either
  std::size_t file_size = 0;  // the RIFF chunk: bytes after it are not the picture's
};

const char* StatusText(VP8StatusCode status) {
  switch (status) {
    case VP8_STATUS_OUT_OF_MEMORY: return "out of memory";
    case VP8_STATUS_INVALID_PARAM: return "invalid parameter";
    case VP8_STATUS_BITSTREAM_ERROR: return "damaged WebP data";
    case VP8_STATUS_UNSUPPORTED_FEATURE: return "a WebP feature that is not supported";
    case VP8_STATUS_SUSPENDED: return "decoding suspended";
    case VP8_STATUS_USER_ABORT: return "decoding aborted";
    case VP8_STATUS_NOT_ENOUGH_DATA: return "the file ends before its picture does";
    default: return "unknown WebP error";
  }
}

// Step one: the RIFF header and libwebp's reading of the first chunks, from the first
// `size` bytes of a file of `file_size` bytes.
WebpHeader ParseWebpHeader(const std::uint8_t* data, std::size_t size, std::uint64_t file_size) {
  static constexpr char kRiff[] = "RIFF";
  static constexpr char kWebp[] = "WEBP";
  if (size < kRiffHeaderSize) {
    // A prefix of a WebP file's first bytes is a WebP file cut short.
    const std::size_t n = std::min<std::size_t>(size, 4);
    if (size == 0 || std::memcmp(data, kRiff, n) != 0 ||
        (size > 8 && std::memcmp(data + 8, kWebp, size - 8) != 0)) {
      throw PictureError("Not a WebP file");
    }
    throw PictureCutShort(StatusText(VP8_STATUS_NOT_ENOUGH_DATA));
  }
  if (std::memcmp(data, kRiff, 4) != 0 || std::memcmp(data + 8, kWebp, 4) != 0) {
    throw PictureError("Not a WebP file");
  }
  const std::uint64_t riff_size = Le32(data + 4);
  if (riff_size < 4 + kChunkHeaderSize)
    throw PictureError("Damaged WebP header: RIFF size too small");
  if (riff_size + 8 > file_size) throw PictureCutShort(StatusText(VP8_STATUS_NOT_ENOUGH_DATA));

  WebpHeader h;
  h.file_size = static_cast<std::size_t>(riff_size + 8);
  WebPBitstreamFeatures features{};
  const VP8StatusCode status =
      WebPGetFeatures(data, std::min<std::size_t>(size, h.file_size), &features);
  if (status == VP8_STATUS_NOT_ENOUGH_DATA) throw PictureCutShort(StatusText(status));
  if (status != VP8_STATUS_OK) {
    throw PictureError(std::string("Damaged WebP header: ") + StatusText(status));
  }
  h.width = features.width;
  h.height = features.height;
  h.has_alpha = features.has_alpha != 0;
  h.animated = features.has_animation != 0;
  h.lossy = features.format == 1;
  return h;
}

// libwebp's own buffers while it decodes into our rows. A lossless stream is decoded whole
// into an image of 4 bytes a pixel (its alpha inside), with 17 rows of cache. A lossy one
// keeps a few rows of macroblocks; its alpha plane takes a byte a pixel and, compressed
// losslessly, an image of 4 bytes a pixel and its cache while it is decoded.
std::uint64_t LibwebpBytes(const WebpHeader& h) {
  const std::uint64_t width = std::uint64_t(h.width);
  const std::uint64_t pixels = width * std::uint64_t(h.height);
  const std::uint64_t lossless_image = 4 * pixels + 68 * width;
  if (!h.lossy) return lossless_image;
  return 64 * width + (h.has_alpha ? pixels + lossless_image : 0);
}

// Step two: the decoded picture must fit the limit, as every format's (the format's own
// size limit keeps libwebp's buffers near it). Returns what a decode holds: the picture and
// libwebp's buffers.
std::uint64_t CheckWebpHeader(const WebpHeader& h) {
  if (h.width <= 0 || h.height <= 0) throw PictureError("Damaged WebP header: empty picture");
  const std::uint64_t picture =
      std::uint64_t(CheckedStride(h.width, h.height, 24)) * std::uint64_t(h.height);
  return picture + LibwebpBytes(h);
}

class DecodeBufferFree {
 public:
  explicit DecodeBufferFree(WebPDecBuffer* buffer) : buffer_(buffer) {}
  ~DecodeBufferFree() { WebPFreeDecBuffer(buffer_); }
  DecodeBufferFree(const DecodeBufferFree&) = delete;
  DecodeBufferFree& operator=(const DecodeBufferFree&) = delete;

 private:
  WebPDecBuffer* buffer_;
};

class PictureFree {
 public:
  explicit PictureFree(WebPPicture* picture) : picture_(picture) {}
  ~PictureFree() { WebPPictureFree(picture_); }
  PictureFree(const PictureFree&) = delete;
  PictureFree& operator=(const PictureFree&) = delete;

 private:
  WebPPicture* picture_;
};

// libwebp hands the encoded bytes to this function; a sink that throws is remembered and
// the encoding stopped, so no C++ exception passes through the library.
struct SinkTarget {
  ByteSink* sink = nullptr;
  std::exception_ptr failure;
};

int WriteToSink(const std::uint8_t* data, std::size_t size, const WebPPicture* picture) {
  auto* target = static_cast<SinkTarget*>(picture->custom_ptr);
  try {
    target->sink->Write(data, size);
    return 1;
  } catch (...) {
    target->failure = std::current_exception();
    return 0;
  }
}

const char* EncodingErrorText(WebPEncodingError error) {
  switch (error) {
    case VP8_ENC_ERROR_OUT_OF_MEMORY:
    case VP8_ENC_ERROR_BITSTREAM_OUT_OF_MEMORY: return "Out of memory while encoding WebP";
    case VP8_ENC_ERROR_BAD_DIMENSION: return "Picture size not possible in WebP";
    case VP8_ENC_ERROR_PARTITION0_OVERFLOW:
    case VP8_ENC_ERROR_PARTITION_OVERFLOW: return "Picture too detailed for lossy WebP";
    case VP8_ENC_ERROR_FILE_TOO_BIG: return "WebP file would be larger than 4 GiB";
    case VP8_ENC_ERROR_BAD_WRITE: return "Could not write the WebP data";
    default: return "WebP encoding failed";
  }
}

}  // namespace

std::optional<PictureHeader> PeekWebp(const std::uint8_t* data, std::size_t size) {
  try {
    const WebpHeader h = ParseWebpHeader(data, size, size);
    return PictureHeader{h.width, h.height, CheckWebpHeader(h)};
  } catch (const PictureError&) {
    return std::nullopt;
  }
}

std::optional<PictureClaim> ClaimWebp(const std::uint8_t* head, std::size_t size,
                                      std::uint64_t file_size) {
  if (size >= kRiffHeaderSize && std::memcmp(head, "RIFF", 4) == 0 &&
      std::memcmp(head + 8, "WEBP", 4) == 0 && std::uint64_t(Le32(head + 4)) + 8 > file_size) {
    PictureClaim cut;  // the RIFF chunk ends past the file
    cut.whole_file = std::uint64_t(Le32(head + 4)) + 8;
    return cut;
  }
  try {
    const WebpHeader h = ParseWebpHeader(head, size, file_size);
    if (h.animated) return PictureClaim{};
    PictureClaim claim;
    claim.bits_per_pixel = 24;
    claim.picture = ClaimedPictureBytes(std::uint64_t(h.width), std::uint64_t(h.height), 24);
    claim.beside = CheckWebpHeader(h) - claim.picture;
    claim.whole_file = h.file_size;
    return claim;
  } catch (const PictureCutShort&) {
    // The head ends inside the first chunks: more of the file tells.
    if (size < file_size) return std::nullopt;
    PictureClaim cut;
    cut.whole_file = file_size + 1;
    return cut;
  } catch (const PictureError&) {
    return PictureClaim{};
  }
}

void WebpCodec::Decode(const std::uint8_t* data, std::size_t size, Bitmap& out) {
  const WebpHeader h = ParseWebpHeader(data, size, size);
  if (h.animated) {
    throw PictureError("Animated WebP is not converted: only its first frame would be kept");
  }
  CheckWebpHeader(h);

  WebPDecoderConfig config;
  if (!WebPInitDecoderConfig(&config)) throw PictureError("libwebp version mismatch");
  DecodeBufferFree free_buffer(&config.output);
  out.Reset(h.width, h.height, 24);
  out.SetPalette({});
  out.Transparent = false;
  out.TransparentColor = {};
  // Straight into the picture's rows: blue, green, red, alpha dropped.
  config.output.colorspace = MODE_BGR;
  config.output.is_external_memory = 1;
  config.output.u.RGBA.rgba = out.ScanLine(0);
  config.output.u.RGBA.stride = static_cast<int>(out.Stride());
  config.output.u.RGBA.size = out.Stride() * std::size_t(h.height);
  const VP8StatusCode status = WebPDecode(data, h.file_size, &config);
  if (status == VP8_STATUS_NOT_ENOUGH_DATA) throw PictureCutShort(StatusText(status));
  if (status != VP8_STATUS_OK) throw PictureError(StatusText(status));
}

void WebpCodec::SetQuality(int quality) { quality_ = std::clamp(quality, 1, 100); }

void WebpCodec::Write(const Bitmap& picture, ByteSink& sink) {
  const int width = picture.Width();
  const int height = picture.Height();
  if (width <= 0 || height <= 0) throw PictureError("Cannot write an empty picture");
  if (width > kMaxWebpDimension || height > kMaxWebpDimension) {
    throw PictureError("Picture too large for WebP: " + std::to_string(width) + " x " +
                       std::to_string(height) + " (at most 16383 x 16383)");
  }
  WebPConfig config;
  if (!WebPConfigInit(&config)) throw PictureError("libwebp version mismatch");
  const bool lossless = quality_ >= 100;
  if (lossless) {
    config.lossless = 1;
    config.method = options_.lossless_method;
    config.quality = options_.lossless_effort;
    config.exact = 1;
  } else {
    config.quality = float(quality_);
    config.method = kLossyMethod;
  }
  config.thread_level = options_.threads ? 1 : 0;
  if (!WebPValidateConfig(&config)) throw PictureError("Invalid WebP settings");

  WebPPicture target;
  if (!WebPPictureInit(&target)) throw PictureError("libwebp version mismatch");
  PictureFree free_picture(&target);
  target.width = width;
  target.height = height;
  target.use_argb = lossless ? 1 : 0;
  const int stride = static_cast<int>(picture.Stride());
  const ChannelMasks& masks = picture.Masks();
  int imported = 0;
  if (picture.PixelFormat() == 24) {
    imported = WebPPictureImportBGR(&target, picture.ScanLine(0), stride);
  } else if (picture.PixelFormat() == 32 && masks.red == 0x00FF0000 && masks.green == 0x0000FF00 &&
             masks.blue == 0x000000FF) {
    imported = WebPPictureImportBGRX(&target, picture.ScanLine(0), stride);
  } else {
    const std::size_t row_bytes = std::size_t(width) * 3;
    std::vector<std::uint8_t> bgr(row_bytes * std::size_t(height));
    for (int y = 0; y < height; ++y) picture.RowToBgr24(y, bgr.data() + row_bytes * std::size_t(y));
    imported = WebPPictureImportBGR(&target, bgr.data(), static_cast<int>(row_bytes));
  }
  if (!imported) throw PictureError(EncodingErrorText(target.error_code));

  SinkTarget sink_target{&sink, nullptr};
  target.writer = WriteToSink;
  target.custom_ptr = &sink_target;
  if (!WebPEncode(&config, &target)) {
    if (sink_target.failure) std::rethrow_exception(sink_target.failure);
    throw PictureError(EncodingErrorText(target.error_code));
  }
}

}  // namespace kestrello
