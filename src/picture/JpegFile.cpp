#include "picture/JpegFile.h"

#include <algorithm>
#include <array>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <exception>
#include <utility>
#include <vector>

#include <jpeglib.h>
#include <jerror.h>

namespace kestrello {
namespace {

constexpr int kGrayLevels = 236;
constexpr std::size_t kOutputBufferSize = 64 * 1024;
constexpr int kRowsPerBatch = 16;

// libjpeg reports errors by calling error_exit, which must not return: we jump back to
// the setjmp of the small function that made the library call.
struct JpegErrorManager {
  jpeg_error_mgr pub;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
  char first_warning[JMSG_LENGTH_MAX];  // about the pixel data; "" when none
};

[[noreturn]] void OnJpegError(j_common_ptr cinfo) {
  auto* manager = reinterpret_cast<JpegErrorManager*>(cinfo->err);
  (*cinfo->err->format_message)(cinfo, manager->message);
  std::longjmp(manager->jump, 1);
}

bool IsMetadataWarning(int code) {
  return code == JWRN_JFIF_MAJOR || code == JWRN_ADOBE_XFORM || code == JWRN_BOGUS_ICC;
}

// Warnings (corrupt or missing scan data) are never printed and never fatal; the first one
// about the pixels is kept, so the caller can tell a damaged picture from a whole one.
void OnJpegMessage(j_common_ptr cinfo, int level) {
  if (level >= 0) return;
  ++cinfo->err->num_warnings;
  auto* manager = reinterpret_cast<JpegErrorManager*>(cinfo->err);
  if (manager->first_warning[0] == '\0' && !IsMetadataWarning(cinfo->err->msg_code)) {
    (*cinfo->err->format_message)(cinfo, manager->first_warning);
  }
}

void InitErrorManager(JpegErrorManager& manager) {
  jpeg_std_error(&manager.pub);
  manager.pub.error_exit = OnJpegError;
  manager.pub.emit_message = OnJpegMessage;
  manager.message[0] = '\0';
  manager.first_warning[0] = '\0';
}

}  // namespace

struct JpegCodec::State {
  State() = default;
  ~State() {
    if (decoder_made) jpeg_destroy_decompress(&decoder);
    if (encoder_made) jpeg_destroy_compress(&encoder);
  }
  State(const State&) = delete;
  State& operator=(const State&) = delete;

  JpegErrorManager decode_error;
  jpeg_decompress_struct decoder;
  bool decoder_made = false;

  JpegErrorManager encode_error;
  jpeg_compress_struct encoder;
  bool encoder_made = false;

  jpeg_destination_mgr destination;
  ByteSink* sink = nullptr;
  std::exception_ptr sink_failure;
  std::vector<JOCTET> output_buffer;

  std::vector<std::uint8_t> row_buffer;
  std::vector<JSAMPROW> rows;
};

namespace {

using State = JpegCodec::State;

// --- Library calls. Each function below holds no object with a destructor, so the jump
// back from OnJpegError skips nothing that needs cleaning up. ---

bool JpegMakeDecoder(State* s) {
  s->decoder.err = &s->decode_error.pub;
  if (setjmp(s->decode_error.jump)) return false;
  jpeg_create_decompress(&s->decoder);
  s->decoder.mem->max_memory_to_use = static_cast<long>(kMaxPictureBytes);
  return true;
}

bool JpegMakeEncoder(State* s) {
  s->encoder.err = &s->encode_error.pub;
  if (setjmp(s->encode_error.jump)) return false;
  jpeg_create_compress(&s->encoder);
  return true;
}

bool JpegReadHeader(State* s, const std::uint8_t* data, std::size_t size) {
  if (setjmp(s->decode_error.jump)) return false;
  jpeg_mem_src(&s->decoder, data, static_cast<unsigned long>(size));
  jpeg_read_header(&s->decoder, TRUE);
  return true;
}

bool JpegStartDecoder(State* s) {
  if (setjmp(s->decode_error.jump)) return false;
  jpeg_start_decompress(&s->decoder);
  return true;
}

// Reads exactly `count` rows into `rows`.
bool JpegReadRows(State* s, JSAMPARRAY rows, JDIMENSION count) {
  if (setjmp(s->decode_error.jump)) return false;
  JDIMENSION done = 0;
  while (done < count) {
    const JDIMENSION n = jpeg_read_scanlines(&s->decoder, rows + done, count - done);
    if (n == 0) ERREXIT(&s->decoder, JERR_INPUT_EMPTY);  // a memory source never suspends
    done += n;
  }
  return true;
}

// Reads on to the end of the image: data past the last row the header gives (a header
// that claims a smaller picture than the scans hold) draws a warning here.
bool JpegFinishDecoder(State* s) {
  if (setjmp(s->decode_error.jump)) return false;
  jpeg_finish_decompress(&s->decoder);
  return true;
}

bool JpegStartEncoder(State* s, JDIMENSION width, JDIMENSION height, int quality) {
  if (setjmp(s->encode_error.jump)) return false;
  jpeg_compress_struct& c = s->encoder;
  c.dest = &s->destination;
  c.image_width = width;
  c.image_height = height;
  c.input_components = 3;
  c.in_color_space = JCS_EXT_BGR;  // our rows are blue, green, red: no swap needed
  jpeg_set_defaults(&c);
  c.dct_method = JDCT_FLOAT;
  jpeg_set_quality(&c, quality, TRUE);
  jpeg_start_compress(&c, TRUE);
  return true;
}

bool JpegWriteRows(State* s, JSAMPARRAY rows, JDIMENSION count) {
  if (setjmp(s->encode_error.jump)) return false;
  JDIMENSION done = 0;
  while (done < count) {
    done += jpeg_write_scanlines(&s->encoder, rows + done, count - done);
  }
  return true;
}

bool JpegFinishEncoder(State* s) {
  if (setjmp(s->encode_error.jump)) return false;
  jpeg_finish_compress(&s->encoder);
  return true;
}

// --- Destination manager: libjpeg's output goes to the codec's buffer, then the sink. A
// sink that throws is remembered and turned into a libjpeg error, so no C++ exception
// ever passes through the library. ---

bool FlushOutput(State* s, std::size_t size) {
  try {
    s->sink->Write(s->output_buffer.data(), size);
    return true;
  } catch (...) {
    s->sink_failure = std::current_exception();
    return false;
  }
}

void InitDestination(j_compress_ptr cinfo) {
  auto* s = static_cast<State*>(cinfo->client_data);
  s->destination.next_output_byte = s->output_buffer.data();
  s->destination.free_in_buffer = s->output_buffer.size();
}

boolean EmptyDestination(j_compress_ptr cinfo) {
  auto* s = static_cast<State*>(cinfo->client_data);
  if (!FlushOutput(s, s->output_buffer.size())) ERREXIT(cinfo, JERR_FILE_WRITE);
  InitDestination(cinfo);
  return TRUE;
}

void TermDestination(j_compress_ptr cinfo) {
  auto* s = static_cast<State*>(cinfo->client_data);
  const std::size_t used = s->output_buffer.size() - s->destination.free_in_buffer;
  if (used > 0 && !FlushOutput(s, used)) ERREXIT(cinfo, JERR_FILE_WRITE);
}

// --- C++ side ---

class DecoderReset {
 public:
  explicit DecoderReset(jpeg_decompress_struct* d) : d_(d) {}
  ~DecoderReset() { jpeg_abort_decompress(d_); }
  DecoderReset(const DecoderReset&) = delete;
  DecoderReset& operator=(const DecoderReset&) = delete;

 private:
  jpeg_decompress_struct* d_;
};

class EncoderReset {
 public:
  explicit EncoderReset(State* s) : s_(s) {}
  ~EncoderReset() {
    jpeg_abort_compress(&s_->encoder);
    s_->sink = nullptr;
    s_->sink_failure = nullptr;
  }
  EncoderReset(const EncoderReset&) = delete;
  EncoderReset& operator=(const EncoderReset&) = delete;

 private:
  State* s_;
};

[[noreturn]] void ThrowDecodeError(const State& s) {
  // Without a backing store, buffers beyond max_memory_to_use end in this error.
  if (s.decode_error.pub.msg_code == JERR_NO_BACKING_STORE) {
    throw PictureError("Picture too large: " + std::to_string(s.decoder.image_width) + " x " +
                       std::to_string(s.decoder.image_height) + " needs more than 1 GiB to decode");
  }
  throw PictureError(s.decode_error.message);
}

[[noreturn]] void ThrowEncodeError(State& s) {
  if (s.sink_failure) std::rethrow_exception(s.sink_failure);
  throw PictureError(s.encode_error.message);
}

std::uint8_t Scale255(unsigned a, unsigned b) {
  return static_cast<std::uint8_t>((a * b + 127) / 255);
}

// CMYK as Adobe applications store it is inverted: 255 means no ink.
void CmykRowToBgr(const std::uint8_t* cmyk, std::uint8_t* bgr, int width, bool inverted) {
  for (int x = 0; x < width; ++x, cmyk += 4, bgr += 3) {
    unsigned c = cmyk[0], m = cmyk[1], y = cmyk[2], k = cmyk[3];
    if (!inverted) {
      c = 255 - c;
      m = 255 - m;
      y = 255 - y;
      k = 255 - k;
    }
    bgr[0] = Scale255(y, k);
    bgr[1] = Scale255(m, k);
    bgr[2] = Scale255(c, k);
  }
}

}  // namespace

JpegCodec::JpegCodec() : state_(std::make_unique<State>()) {
  State& s = *state_;
  InitErrorManager(s.decode_error);
  InitErrorManager(s.encode_error);
  if (!JpegMakeDecoder(&s)) throw PictureError(s.decode_error.message);
  s.decoder_made = true;
  if (!JpegMakeEncoder(&s)) throw PictureError(s.encode_error.message);
  s.encoder_made = true;
  s.encoder.client_data = &s;
  s.destination.init_destination = InitDestination;
  s.destination.empty_output_buffer = EmptyDestination;
  s.destination.term_destination = TermDestination;
  s.output_buffer.resize(kOutputBufferSize);
}

JpegCodec::~JpegCodec() = default;

void JpegCodec::SetQuality(int quality) { quality_ = std::clamp(quality, 1, 100); }

void JpegCodec::Decode(const std::uint8_t* data, std::size_t size, Bitmap& out) {
  state_->decode_error.first_warning[0] = '\0';
  try {
    DecodeWithoutWarning(data, size, out);
  } catch (...) {
    // A header cut short fails after libjpeg warned that the data ended.
    data_warning_ = state_->decode_error.first_warning;
    throw;
  }
  data_warning_ = state_->decode_error.first_warning;
}

void JpegCodec::DecodeWithoutWarning(const std::uint8_t* data, std::size_t size, Bitmap& out) {
  State& s = *state_;
  jpeg_decompress_struct& d = s.decoder;
  DecoderReset reset(&d);
  if (!JpegReadHeader(&s, data, size)) ThrowDecodeError(s);

  int bits_per_pixel = 24;
  switch (d.jpeg_color_space) {
    case JCS_GRAYSCALE:
      d.out_color_space = JCS_GRAYSCALE;
      d.quantize_colors = TRUE;
      d.desired_number_of_colors = kGrayLevels;
      bits_per_pixel = 8;
      break;
    case JCS_YCbCr:
    case JCS_RGB: d.out_color_space = JCS_EXT_BGR; break;
    case JCS_CMYK:
    case JCS_YCCK: d.out_color_space = JCS_CMYK; break;
    default:
      throw PictureError("Unsupported JPEG colour space with " + std::to_string(d.num_components) +
                         " components");
  }
  d.scale_num = 1;
  d.scale_denom = 1;
  d.dct_method = JDCT_FLOAT;
  d.do_block_smoothing = TRUE;
  // Refuse before the library or the picture allocates anything for the pixels. The
  // library may use what the picture leaves of the limit: a progressive file keeps all
  // its coefficients, as much again as the picture.
  const std::uint64_t picture_bytes =
      std::uint64_t(CheckedStride(static_cast<int>(d.image_width), static_cast<int>(d.image_height),
                                  bits_per_pixel)) *
      d.image_height;
  d.mem->max_memory_to_use = static_cast<long>(kMaxPictureBytes - picture_bytes);
  if (!JpegStartDecoder(&s)) ThrowDecodeError(s);

  const int width = static_cast<int>(d.output_width);
  const int height = static_cast<int>(d.output_height);
  out.Reset(width, height, bits_per_pixel);
  out.Transparent = false;
  out.TransparentColor = {};
  std::vector<PaletteEntry> palette;
  if (bits_per_pixel == 8) {
    palette.resize(static_cast<std::size_t>(d.actual_number_of_colors));
    for (std::size_t i = 0; i < palette.size(); ++i) {
      const std::uint8_t level = d.colormap[0][i];
      palette[i] = {level, level, level, 0};
    }
  }
  out.SetPalette(std::move(palette));

  if (d.out_color_space == JCS_CMYK) {
    s.row_buffer.resize(std::size_t(width) * 4);
    JSAMPROW row = s.row_buffer.data();
    const bool inverted = d.saw_Adobe_marker;
    for (int y = 0; y < height; ++y) {
      if (!JpegReadRows(&s, &row, 1)) ThrowDecodeError(s);
      CmykRowToBgr(row, out.ScanLine(y), width, inverted);
    }
  } else {
    s.rows.resize(std::size_t(height));
    for (int y = 0; y < height; ++y) s.rows[std::size_t(y)] = out.ScanLine(y);
    if (!JpegReadRows(&s, s.rows.data(), JDIMENSION(height))) ThrowDecodeError(s);
  }
  // Every row is there: what goes wrong past them is damaged data, told as a warning as
  // damage within them is.
  if (!JpegFinishDecoder(&s) && s.decode_error.first_warning[0] == '\0') {
    std::memcpy(s.decode_error.first_warning, s.decode_error.message, JMSG_LENGTH_MAX);
  }
}

void JpegCodec::Write(const Bitmap& picture, ByteSink& sink) {
  State& s = *state_;
  EncoderReset reset(&s);
  s.sink = &sink;
  s.sink_failure = nullptr;
  const int width = picture.Width();
  const int height = picture.Height();
  if (!JpegStartEncoder(&s, JDIMENSION(width), JDIMENSION(height), quality_)) {
    ThrowEncodeError(s);
  }
  if (picture.PixelFormat() == 24) {
    // The library only reads the rows it is given.
    s.rows.resize(std::size_t(height));
    for (int y = 0; y < height; ++y) {
      s.rows[std::size_t(y)] = const_cast<JSAMPROW>(picture.ScanLine(y));
    }
    if (!JpegWriteRows(&s, s.rows.data(), JDIMENSION(height))) ThrowEncodeError(s);
  } else {
    const std::size_t row_size = std::size_t(width) * 3;
    s.row_buffer.resize(row_size * kRowsPerBatch);
    s.rows.resize(kRowsPerBatch);
    for (int y = 0; y < height; y += kRowsPerBatch) {
      const int count = std::min(kRowsPerBatch, height - y);
      for (int i = 0; i < count; ++i) {
        s.rows[std::size_t(i)] = s.row_buffer.data() + row_size * std::size_t(i);
        picture.RowToBgr24(y + i, s.rows[std::size_t(i)]);
      }
      if (!JpegWriteRows(&s, s.rows.data(), JDIMENSION(count))) ThrowEncodeError(s);
    }
  }
  if (!JpegFinishEncoder(&s)) ThrowEncodeError(s);
}

// --- What a read will hold, from the markers before the first scan, walked as libjpeg
// walks them ---

namespace {

struct JpegFrame {
  std::uint64_t width = 0;
  std::uint64_t height = 0;
  int components = 0;
  bool progressive = false;
  std::array<unsigned, 4> h{};  // sampling factors
  std::array<unsigned, 4> v{};
};

// libjpeg's coefficient arrays for a whole image, kept when the file has several scans:
// a 64-coefficient block of 2-byte values per 8 x 8 pixels of each component, padded to
// whole MCUs.
std::uint64_t CoefficientBytes(const JpegFrame& f) {
  const unsigned h_max = *std::max_element(f.h.begin(), f.h.begin() + f.components);
  const unsigned v_max = *std::max_element(f.v.begin(), f.v.begin() + f.components);
  std::uint64_t bytes = 0;
  for (int c = 0; c < f.components; ++c) {
    const std::uint64_t wide = (f.width * f.h[std::size_t(c)] + 8 * h_max - 1) / (8 * h_max);
    const std::uint64_t high = (f.height * f.v[std::size_t(c)] + 8 * v_max - 1) / (8 * v_max);
    const std::uint64_t h = f.h[std::size_t(c)], v = f.v[std::size_t(c)];
    bytes += (wide + h - 1) / h * h * ((high + v - 1) / v * v) * 128;
  }
  return bytes;
}

std::optional<PictureClaim> ClaimFrame(const JpegFrame& f, bool single_scan) {
  // Refused before anything is allocated: no size (DNL), an unsupported colour space,
  // bad sampling factors, a picture or coefficients beyond the limit.
  if (f.width == 0 || f.height == 0) return PictureClaim{};
  if (f.components != 1 && f.components != 3 && f.components != 4) return PictureClaim{};
  for (int c = 0; c < f.components; ++c) {
    if (f.h[std::size_t(c)] < 1 || f.h[std::size_t(c)] > 4) return PictureClaim{};
    if (f.v[std::size_t(c)] < 1 || f.v[std::size_t(c)] > 4) return PictureClaim{};
  }
  PictureClaim claim;
  claim.bits_per_pixel = f.components == 1 ? 8 : 24;
  claim.picture = ClaimedPictureBytes(f.width, f.height, claim.bits_per_pixel);
  if (claim.picture > kMaxPictureBytes) return PictureClaim{};
  // A few rows of MCUs for the decoder and the upsampler, a CMYK row.
  std::uint64_t own = f.width * 64 * std::uint64_t(f.components);
  if (f.progressive || !single_scan) {
    const std::uint64_t coefficients = CoefficientBytes(f);
    if (coefficients > kMaxPictureBytes - claim.picture) return PictureClaim{};
    own += coefficients;
  }
  claim.ahead = own;
  claim.beside = own;
  return claim;
}

}  // namespace

std::optional<PictureClaim> ClaimJpeg(const std::uint8_t* head, std::size_t size,
                                      std::uint64_t file_size) {
  const bool all = size >= file_size;
  if (size < 2) return all ? std::optional<PictureClaim>(PictureClaim{}) : std::nullopt;
  if (head[0] != 0xFF || head[1] != 0xD8) return PictureClaim{};  // not a JPEG file
  auto be16 = [head](std::size_t at) { return unsigned(head[at]) << 8 | head[at + 1]; };
  JpegFrame frame;
  bool framed = false;
  std::size_t at = 2;
  for (;;) {
    // Bytes before a marker are skipped (libjpeg warns), and so are fill bytes.
    while (at < size && head[at] != 0xFF) ++at;
    while (at < size && head[at] == 0xFF) ++at;
    if (at >= size) break;
    const unsigned marker = head[at++];
    if (marker == 0x00) continue;  // a stuffed zero, no marker: skipped too
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) continue;  // no length
    const bool frame_marker =
        marker == 0xC0 || marker == 0xC1 || marker == 0xC2 || marker == 0xC9 || marker == 0xCA;
    const bool skipped = marker == 0xC4 || marker == 0xCC || marker == 0xDB || marker == 0xDC ||
                         marker == 0xDD || marker == 0xFE || (marker >= 0xE0 && marker <= 0xEF);
    // Another SOI, EOI before any scan, other frame types, unknown markers: refused.
    if (!frame_marker && !skipped && marker != 0xDA) return PictureClaim{};
    if (at + 2 > size) break;
    const unsigned length = be16(at);
    if (marker == 0xDA) {
      if (!framed) return PictureClaim{};
      if (at + 3 > size) break;
      return ClaimFrame(frame, !frame.progressive && head[at + 2] >= frame.components);
    }
    if (frame_marker) {
      if (framed) return PictureClaim{};  // two frame headers
      if (at + length > size) break;
      frame.components = length >= 8 ? head[at + 7] : 0;
      if (length < 8 || length != 8 + 3u * unsigned(frame.components)) return PictureClaim{};
      frame.height = be16(at + 3);
      frame.width = be16(at + 5);
      frame.progressive = marker == 0xC2 || marker == 0xCA;
      for (int c = 0; c < std::min(frame.components, 4); ++c) {
        const std::uint8_t factors = head[at + 8 + 3 * std::size_t(c) + 1];
        frame.h[std::size_t(c)] = factors >> 4;
        frame.v[std::size_t(c)] = factors & 15u;
      }
      framed = true;
    }
    // A length below 2 skips nothing past itself; libjpeg goes on from there (or, for
    // tables, refuses the file: then this claims too much, never too little).
    at += std::max(length, 2u);
  }
  // The head ended before the first scan: without a frame header the reader fails on a
  // whole file, and more of a longer file may tell; with one, count coefficients.
  if (!framed) return all ? std::optional<PictureClaim>(PictureClaim{}) : std::nullopt;
  return ClaimFrame(frame, false);
}

}  // namespace kestrello
