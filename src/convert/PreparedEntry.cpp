#include "convert/PreparedEntry.h"

#include <algorithm>
#include <new>
#include <stdexcept>
#include <vector>

#include "picture/ResizeBitmap.h"
#include "platform/FileError.h"

namespace kestrello {
namespace {

// About a 1920x1200 screenshot's worth.
constexpr std::size_t kKeptFileBytes = std::size_t{8} << 20;

void Skip(PreparedEntry& out, std::string reason) {
  out.state = PreparedEntry::State::kSkipped;
  out.reason = std::move(reason);
  out.picture.bytes.clear();
}

}  // namespace

void PrepareEntry(const Converter& converter, const TGameProfile& profile,
                  const std::string& source, EntryWorkspace& work, PreparedEntry& out) {
  out.reason.clear();
  out.failure = nullptr;
  out.picture.bytes.clear();
  out.memory = 0;
  try {
    switch (ReadScreenshotFile(source, work.file)) {
      case ScreenshotReadOutcome::kVanished:
        out.state = PreparedEntry::State::kVanished;
        return;
      case ScreenshotReadOutcome::kRefused:
        Skip(out, work.file.reason);
        return;
      case ScreenshotReadOutcome::kRead:
        break;
    }
    out.identity = work.file.identity;
    PassObjects& objects = work.objects;
    // Likewise a large picture, which the next entry decodes afresh.
    struct ClearLargePicture {
      Bitmap& picture;
      ~ClearLargePicture() {
        if (picture.Stride() * std::size_t(picture.Height()) > kKeptFileBytes) picture.Clear();
      }
    } clear_large{objects.picture};
    objects.picture.Transparent = false;  // each read starts unmarked
    // The file's bytes are done with once decoded, for a PNG as soon as its rows are
    // inflated. A large buffer is given back, so that a worker holds no 4K screenshot it
    // no longer needs; a small one is kept for the next file.
    auto release_file = [&work] {
      if (work.file.bytes.capacity() > kKeptFileBytes) {
        std::vector<std::uint8_t>().swap(work.file.bytes);
      }
    };
    objects.source_done = release_file;
    const std::size_t file_bytes = work.file.bytes.size();
    std::string incomplete = converter.decode(objects, work.file.bytes.data(), file_bytes);
    objects.source_done = nullptr;
    release_file();
    const std::size_t picture_bytes =
        objects.picture.Stride() * std::size_t(objects.picture.Height());
    // Decoding held the file and the picture; a PNG's, the file with its image data
    // joined and inflated, then the inflated rows and the picture. Encoding holds the
    // picture and one copy of it (filtered rows, a BMP's or TGA's bytes) or, for a JPEG,
    // far less.
    const std::size_t decoded = converter.input == sfPng
                                    ? std::max(2 * file_bytes, picture_bytes) + picture_bytes
                                    : file_bytes + picture_bytes;
    const std::size_t encoding = picture_bytes + (converter.output == sfJpg ? picture_bytes / 8
                                                                            : picture_bytes);
    out.memory = std::max(decoded, encoding);
    if (work.holding) {
      work.holding(out.memory);  // the peak, which sizes the pass's next claims
      work.holding(encoding);    // what stays held from here on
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
