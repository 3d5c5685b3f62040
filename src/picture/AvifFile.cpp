#include "picture/AvifFile.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <thread>
#include <type_traits>

#include <avif/avif.h>

#include "picture/AvifBoxes.h"
#include "picture/HdrToSdr.h"

namespace kestrello {
namespace {

constexpr const char* kCutShortText = "the file ends before its picture does";
// The fewest bytes a pixel can take to decode (8-bit gray planes and our 24-bit picture):
// a picture of more pixels than this allows cannot fit the limit, whatever the AV1
// stream says of its size.
constexpr std::uint64_t kFewestBytesPerPixel = 4;
constexpr std::uint32_t kMaxDimension = 32768;
// The RGB buffer of an HDR picture up to 4K is kept for the next one.
constexpr std::size_t kKeptBytes = std::size_t{64} << 20;

struct DecoderFree {
  void operator()(avifDecoder* decoder) const { avifDecoderDestroy(decoder); }
};
using DecoderPointer = std::unique_ptr<avifDecoder, DecoderFree>;

bool IsHdr(const avifImage& image) {
  return image.transferCharacteristics == AVIF_TRANSFER_CHARACTERISTICS_SMPTE2084 ||
         image.transferCharacteristics == AVIF_TRANSFER_CHARACTERISTICS_HLG;
}

// libavif reports failures as result codes: this is where they become our exceptions.
// It says "truncated" also of a file that lacks a box it looks for, so only a file whose
// last box runs to its end counts as cut short by its word; our own walk over the boxes
// has found every other file cut short before.
[[noreturn]] void ThrowAvifError(avifResult result, const avifDecoder& decoder,
                                 const AvifBoxes& boxes) {
  if (result == AVIF_RESULT_TRUNCATED_DATA && boxes.open_ended) {
    throw PictureCutShort(kCutShortText);
  }
  std::string text = avifResultToString(result);
  if (decoder.diag.error[0] != '\0') {
    text += ": ";
    text += decoder.diag.error;
  }
  throw PictureError(text);
}

// The first bytes of a file for libavif to read its headers from: the file's size is the
// size it is told, and bytes past the head are not there yet (AVIF_RESULT_WAITING_ON_IO).
struct HeadIO {
  avifIO io;  // first: libavif's pointer to it is a pointer to the whole
  const std::uint8_t* data = nullptr;
  std::size_t size = 0;
};
static_assert(std::is_standard_layout_v<HeadIO>);

avifResult ReadHead(avifIO* io, std::uint32_t flags, std::uint64_t offset, std::size_t size,
                    avifROData* out) {
  const auto* head = reinterpret_cast<const HeadIO*>(io);
  if (flags != 0 || offset > io->sizeHint) return AVIF_RESULT_IO_ERROR;
  const std::uint64_t end = std::min<std::uint64_t>(io->sizeHint, offset + size);
  if (end > head->size) return AVIF_RESULT_WAITING_ON_IO;
  out->data = head->data + offset;
  out->size = static_cast<std::size_t>(end - offset);
  return AVIF_RESULT_OK;
}

void DestroyHead(avifIO* io) { delete reinterpret_cast<HeadIO*>(io); }

struct ParsedAvif {
  DecoderPointer decoder;
  AvifBoxes boxes;
};

std::string SizeText(const Av1PictureSize& size) {
  return std::to_string(size.width) + " x " + std::to_string(size.height);
}

// libavif scales each AV1 picture to the size its item claims, so a damaged claim would
// give a picture of that size: a picture whose data is of another size is refused whole.
void CheckCodedSizes(const AvifBoxes& boxes) {
  for (const AvifAv1Item& item : boxes.av1_items) {
    if (item.coded && *item.coded != item.claimed) {
      throw PictureError("Damaged AVIF: its picture is " + SizeText(*item.coded) +
                         " but its header says " + SizeText(item.claimed));
    }
  }
}

// Step one: the container's headers, through libavif, with our limits set, from the first
// `size` bytes of a file of `file_size` bytes. libavif needs only the boxes before the
// picture's data (ftyp and meta) for this; a head that ends before them throws
// PictureCutShort.
ParsedAvif ParseAvif(const std::uint8_t* data, std::size_t size, int threads,
                     std::uint64_t file_size) {
  ParsedAvif parsed;
  parsed.boxes = ScanAvifBoxes(data, size);
  const bool head_only = size < file_size;
  // A file that starts as an ISO-BMFF file (an ftyp box) and ends inside a box.
  if (parsed.boxes.cut_short && !head_only && size >= 8 && std::memcmp(data + 4, "ftyp", 4) == 0) {
    throw PictureCutShort(kCutShortText);
  }
  const avifROData bytes{data, size};
  if (size == 0 || !avifPeekCompatibleFileType(&bytes)) throw PictureError("Not an AVIF file");
  if (parsed.boxes.cut_short && !head_only) throw PictureCutShort(kCutShortText);
  parsed.decoder.reset(avifDecoderCreate());
  avifDecoder* decoder = parsed.decoder.get();
  if (decoder == nullptr) throw std::bad_alloc();
  decoder->maxThreads = threads;
  decoder->imageSizeLimit = static_cast<std::uint32_t>(kMaxPictureBytes / kFewestBytesPerPixel);
  decoder->imageDimensionLimit = kMaxDimension;
  decoder->ignoreExif = AVIF_TRUE;
  decoder->ignoreXMP = AVIF_TRUE;
  avifResult result = AVIF_RESULT_OK;
  if (head_only) {
    auto head = std::make_unique<HeadIO>();
    head->io.destroy = DestroyHead;
    head->io.read = ReadHead;
    head->io.sizeHint = file_size;
    head->io.persistent = AVIF_TRUE;
    head->data = data;
    head->size = size;
    avifDecoderSetIO(decoder, &head.release()->io);  // the decoder destroys it
  } else {
    result = avifDecoderSetIOMemory(decoder, data, size);
  }
  if (result == AVIF_RESULT_OK) result = avifDecoderParse(decoder);
  if (head_only && (result == AVIF_RESULT_WAITING_ON_IO || result == AVIF_RESULT_TRUNCATED_DATA)) {
    throw PictureCutShort(kCutShortText);
  }
  if (result != AVIF_RESULT_OK) ThrowAvifError(result, *decoder, parsed.boxes);
  if (!head_only) CheckCodedSizes(parsed.boxes);
  return parsed;
}

// Step two: the bytes a decode takes, checked against the limit. The YUV planes are
// libavif's and dav1d's, the RGB buffer (16 bits a sample) the tone mapping's.
std::uint64_t CheckAvifImage(const avifImage& image, bool alpha) {
  const int width = static_cast<int>(std::min<std::uint32_t>(image.width, kMaxDimension + 1));
  const int height = static_cast<int>(std::min<std::uint32_t>(image.height, kMaxDimension + 1));
  if (width <= 0 || height <= 0) throw PictureError("Damaged AVIF header: empty picture");
  const std::uint64_t picture =
      std::uint64_t(CheckedStride(width, height, 24)) * std::uint64_t(height);
  const std::uint64_t w = std::uint64_t(width), h = std::uint64_t(height);
  const std::uint64_t sample = image.depth > 8 ? 2 : 1;
  std::uint64_t chroma = 0;
  switch (image.yuvFormat) {
    case AVIF_PIXEL_FORMAT_YUV444: chroma = 2 * w * h; break;
    case AVIF_PIXEL_FORMAT_YUV422: chroma = 2 * ((w + 1) / 2) * h; break;
    case AVIF_PIXEL_FORMAT_YUV420: chroma = 2 * ((w + 1) / 2) * ((h + 1) / 2); break;
    default: break;
  }
  const std::uint64_t planes = sample * (w * h + chroma + (alpha ? w * h : 0));
  const std::uint64_t rgb16 = IsHdr(image) ? 6 * w * h : 0;
  const std::uint64_t total = picture + planes + rgb16;
  if (total > kMaxPictureBytes) {
    throw PictureError("Picture too large: " + std::to_string(width) + " x " +
                       std::to_string(height) + " needs more than 1 GiB to decode");
  }
  return total;
}

HdrTransfer TransferOf(const avifImage& image) {
  return image.transferCharacteristics == AVIF_TRANSFER_CHARACTERISTICS_HLG ? HdrTransfer::kHlg
                                                                            : HdrTransfer::kPq;
}

// Rows [first, end) of the HDR RGB picture into the 24-bit one.
void MapRows(const HdrToSdr& mapper, const std::uint16_t* rgb, std::size_t rgb_stride, Bitmap& out,
             int first, int end) {
  for (int y = first; y < end; ++y) {
    mapper.MapRow(rgb + rgb_stride * std::size_t(y), out.ScanLine(y), out.Width());
  }
}

}  // namespace

std::optional<PictureHeader> PeekAvif(const std::uint8_t* data, std::size_t size) {
  try {
    const ParsedAvif parsed = ParseAvif(data, size, 1, size);
    const avifDecoder* decoder = parsed.decoder.get();
    const std::uint64_t bytes = CheckAvifImage(*decoder->image, decoder->alphaPresent);
    return PictureHeader{int(decoder->image->width), int(decoder->image->height), bytes};
  } catch (const PictureError&) {
    return std::nullopt;
  }
}

std::optional<PictureClaim> ClaimAvif(const std::uint8_t* head, std::size_t size,
                                      std::uint64_t file_size) {
  const AvifBoxes boxes = ScanAvifBoxes(head, size);
  if (size >= 8 && std::memcmp(head + 4, "ftyp", 4) == 0 && boxes.claimed_end > file_size) {
    PictureClaim cut;  // a box ends past the file
    cut.whole_file = boxes.claimed_end;
    return cut;
  }
  try {
    const ParsedAvif parsed = ParseAvif(head, size, 1, file_size);
    const avifDecoder* decoder = parsed.decoder.get();
    if (decoder->imageCount > 1) return PictureClaim{};
    PictureClaim claim;
    claim.bits_per_pixel = 24;
    claim.picture = ClaimedPictureBytes(decoder->image->width, decoder->image->height, 24);
    claim.beside = CheckAvifImage(*decoder->image, decoder->alphaPresent) - claim.picture;
    return claim;
  } catch (const PictureCutShort&) {
    if (size < file_size) return std::nullopt;  // more of the file tells
    PictureClaim cut;
    cut.whole_file = file_size + 1;
    return cut;
  } catch (const PictureError&) {
    return PictureClaim{};
  }
}

void AvifReader::SetThreads(int threads) { threads_ = std::clamp(threads, 1, 64); }

void AvifReader::Decode(const std::uint8_t* data, std::size_t size, Bitmap& out) {
  const ParsedAvif parsed = ParseAvif(data, size, threads_, size);
  avifDecoder* decoder = parsed.decoder.get();
  if (decoder->imageCount > 1) {
    throw PictureError("Animated AVIF is not converted: only its first frame would be kept");
  }
  CheckAvifImage(*decoder->image, decoder->alphaPresent);
  const avifResult result = avifDecoderNextImage(decoder);
  if (result != AVIF_RESULT_OK) ThrowAvifError(result, *decoder, parsed.boxes);
  // What libavif made decides the size in the end: check it again before allocating.
  CheckAvifImage(*decoder->image, decoder->image->alphaPlane != nullptr);
  const int width = int(decoder->image->width);
  const int height = int(decoder->image->height);

  out.Reset(width, height, 24);
  out.SetPalette({});
  out.Transparent = false;
  out.TransparentColor = {};
  // Without its alpha plane: libavif would multiply the colour by alpha (blend over
  // black), and a screenshot's alpha is the framebuffer's leftover, not the picture.
  avifImage image = *decoder->image;
  image.alphaPlane = nullptr;
  image.alphaRowBytes = 0;
  avifRGBImage rgb;
  avifRGBImageSetDefaults(&rgb, &image);
  if (!IsHdr(image)) {
    // Straight into the picture's rows, any depth scaled to 8 bits.
    rgb.depth = 8;
    rgb.format = AVIF_RGB_FORMAT_BGR;
    rgb.pixels = out.ScanLine(0);
    rgb.rowBytes = static_cast<std::uint32_t>(out.Stride());
    const avifResult converted = avifImageYUVToRGB(&image, &rgb);
    if (converted != AVIF_RESULT_OK) ThrowAvifError(converted, *decoder, parsed.boxes);
    return;
  }

  // HDR: RGB of 12 bits first (kHdrSignalBits), at least the signal's own precision,
  // then the tone mapping.
  const std::size_t rgb_stride = std::size_t(width) * 3;
  rgb16_.resize(rgb_stride * std::size_t(height));
  rgb.depth = kHdrSignalBits;
  rgb.format = AVIF_RGB_FORMAT_RGB;
  rgb.pixels = reinterpret_cast<std::uint8_t*>(rgb16_.data());
  rgb.rowBytes = static_cast<std::uint32_t>(rgb_stride * sizeof(std::uint16_t));
  const avifResult converted = avifImageYUVToRGB(&image, &rgb);
  if (converted != AVIF_RESULT_OK) ThrowAvifError(converted, *decoder, parsed.boxes);

  Primaries primaries{};
  avifColorPrimariesGetValues(image.colorPrimaries, primaries.data());
  const HdrTransfer transfer = TransferOf(image);
  const HdrToSdr mapper(transfer, primaries, SourcePeakNits(transfer, parsed.boxes.light));
  const int bands = std::min(threads_, std::max(1, height / 64));
  std::vector<std::jthread> helpers;
  for (int band = 1; band < bands; ++band) {
    helpers.emplace_back([&, band] {
      MapRows(mapper, rgb16_.data(), rgb_stride, out, height * band / bands,
              height * (band + 1) / bands);
    });
  }
  MapRows(mapper, rgb16_.data(), rgb_stride, out, 0, height / bands);
  for (std::jthread& helper : helpers) helper.join();
  if (rgb16_.capacity() * sizeof(std::uint16_t) > kKeptBytes)
    std::vector<std::uint16_t>().swap(rgb16_);
}

}  // namespace kestrello
