#include "convert/PreparedEntry.h"

#include <algorithm>
#include <cstdint>
#include <optional>

#include "picture/ResizeBitmap.h"
#include "platform/FileError.h"

namespace kestrello {
namespace {

using enum PictureFormat;

// About a 1920x1200 screenshot's worth.
constexpr std::size_t kKeptFileBytes = std::size_t{8} << 20;
// The first bytes of a screenshot tell what reading it will take; a JPEG's frame header
// may follow long metadata, so a longer head is read when the first does not tell.
constexpr std::size_t kHeadBytes = std::size_t{64} << 10;
constexpr std::size_t kLongHeadBytes = std::size_t{1} << 20;

void Skip(PreparedEntry& out, std::string reason) {
  out.state = PreparedEntry::State::kSkipped;
  out.reason = std::move(reason);
  out.picture.bytes.clear();
}

// What a preparation holds at its most, and at most from the end of decoding on.
struct PreparationMemory {
  std::uint64_t most = 0;
  std::uint64_t after_decoding = 0;
};

PreparationMemory PlanMemory(const Converter& converter, const GameProfile& profile,
                             const PictureClaim& claim, std::uint64_t file_size) {
  const std::uint64_t file = converter.reading == ScreenshotReading::kWhole ? file_size : 0;
  // A resize holds the picture and the resized one (shrinking in place, less).
  std::uint64_t out = claim.picture;
  std::uint64_t resizing = 0;
  if (profile.ResizeImages) {
    out =
        ClaimedPictureBytes(std::uint64_t(std::max(0, profile.ResizeWidth)),
                            std::uint64_t(std::max(0, profile.ResizeHeight)), claim.bits_per_pixel);
    resizing = claim.picture + out;
  }
  // Encoding holds the picture and one copy of it (filtered rows and their compressed
  // stream, a BMP's or TGA's bytes) or, for a JPEG, far less; libwebp's encoder about 31
  // bytes a pixel for lossless WebP (quality 100), 16 for lossy (measured at 1080p).
  std::uint64_t encoder = converter.output == kJpg ? out / 8 : out;
  if (converter.output == kWebp) {
    const std::uint64_t pixels = out * 8 / std::uint64_t(std::max(1, claim.bits_per_pixel));
    encoder = pixels * (profile.JpegQuality >= 100 ? 32 : 17);
  }
  const std::uint64_t encoding = out + encoder;
  const std::uint64_t after_decoding = std::max(resizing, encoding);
  return {std::max(claim.Peak(file), after_decoding), after_decoding};
}

// The size_t a pass counts in, for a figure kept below a few GiB by the picture limit.
std::size_t Bytes(std::uint64_t figure) {
  return std::size_t(std::min<std::uint64_t>(figure, SIZE_MAX));
}

}  // namespace

void PrepareEntry(const Converter& converter, const GameProfile& profile, const std::string& source,
                  EntryWorkspace& work, PreparedEntry& out) {
  out.reason.clear();
  out.failure = nullptr;
  out.picture.bytes.clear();
  ScreenshotReader& file = work.file;
  // A large buffer is given back once read, so that a worker holds no 4K screenshot it
  // no longer needs; a small one is kept for the next file.
  struct ReleaseLargeFile {
    ScreenshotReader& file;
    ~ReleaseLargeFile() { file.ReleaseBytesAbove(kKeptFileBytes); }
  } release_large_file{file};
  try {
    switch (file.Open(source)) {
      case ScreenshotReadOutcome::kVanished: out.state = PreparedEntry::State::kVanished; return;
      case ScreenshotReadOutcome::kRefused: Skip(out, file.Reason()); return;
      case ScreenshotReadOutcome::kRead: break;
    }
    // What reading will hold, from the header, before anything is read for the pixels.
    std::optional<PictureClaim> told;
    for (const std::size_t head : {kHeadBytes, kLongHeadBytes}) {
      if (file.ReadHead(head) != ScreenshotReadOutcome::kRead) {
        Skip(out, file.Reason());
        return;
      }
      told = converter.claim(file.Bytes().data(), file.Bytes().size(), file.Size());
      if (told || file.Bytes().size() == file.Size()) break;
    }
    const PictureClaim claim = told.value_or(UnknownPictureClaim());
    if (claim.whole_file > file.Size()) {
      Skip(out, CutShortReason());  // no need to make the picture to know
      return;
    }
    if (work.claim) work.claim(Bytes(PlanMemory(converter, profile, claim, file.Size()).most));

    PassObjects& objects = work.objects;
    // Likewise a large picture, which the next entry decodes afresh.
    struct ClearLargePicture {
      Bitmap& picture;
      ~ClearLargePicture() {
        if (picture.Stride() * std::size_t(picture.Height()) > kKeptFileBytes) picture.Clear();
      }
    } clear_large{objects.picture};
    objects.picture.Transparent = false;  // each read starts unmarked
    // A PNG's bytes are done with as soon as its rows are inflated.
    objects.source_done = [&file] { file.ReleaseBytesAbove(kKeptFileBytes); };
    std::string incomplete = converter.decode(objects, file);
    objects.source_done = nullptr;
    file.ReleaseBytesAbove(kKeptFileBytes);
    out.identity = file.Identity();
    if (work.holding) {
      // What stays held from here on, from the picture made: more than claimed when the
      // header claimed less than the reader made.
      PictureClaim made = claim;
      made.bits_per_pixel = objects.picture.PixelFormat();
      made.picture =
          std::uint64_t(objects.picture.Stride()) * std::uint64_t(objects.picture.Height());
      work.holding(Bytes(PlanMemory(converter, profile, made, file.Size()).after_decoding));
    }
    if (!incomplete.empty()) {
      Skip(out, std::move(incomplete));
      return;
    }
    if (profile.ResizeImages) {
      ResizeBitmap(objects.picture, profile.ResizeWidth, profile.ResizeHeight);
    }
    objects.quality = profile.JpegQuality;
    converter.write(objects, out.picture);
    out.state = PreparedEntry::State::kReady;
  } catch (const PictureError& e) {
    // A picture this pass cannot read or cannot write in the output format fails the same
    // way every time: skipping it keeps it from stopping every later pass.
    Skip(out, e.what());
  } catch (const FileError& e) {
    Skip(out, e.what());
  } catch (...) {
    out.state = PreparedEntry::State::kFailed;
    out.failure = std::current_exception();
    out.picture.bytes.clear();
  }
}

}  // namespace kestrello
