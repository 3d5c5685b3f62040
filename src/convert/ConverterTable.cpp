#include "convert/ConverterTable.h"

#include <algorithm>
#include <array>
#include <span>

#include "convert/ScreenshotFile.h"
#include "picture/BmpFile.h"
#include "profiles/GameProfile.h"
#include "picture/Targa.h"

namespace kestrello {
namespace {

using enum PictureFormat;

constexpr ScreenshotReading kWhole = ScreenshotReading::kWhole;
constexpr ScreenshotReading kStreamed = ScreenshotReading::kStreamed;

// The whole file into memory, checked that it did not change while it was read; "" when
// it is there, else the reason.
std::string ReadWhole(ScreenshotReader& file) {
  if (file.ReadWhole() == ScreenshotReadOutcome::kRead) return {};
  return file.Reason();
}

// libjpeg decodes what it can of damaged data and warns; such a picture is partly gray.
std::string ReadJpegScreenshot(PassObjects& o, ScreenshotReader& file) {
  if (std::string changed = ReadWhole(file); !changed.empty()) return changed;
  const std::span<const std::uint8_t> bytes = file.Bytes();
  try {
    o.jpeg->Decode(bytes.data(), bytes.size(), o.picture);
  } catch (const PictureError&) {
    // Headers cut short: the end of the data is the cause, whatever error followed it.
    if (o.jpeg->DataWarning().starts_with("Premature end")) {
      throw PictureError(o.jpeg->DataWarning() + kStillBeingWrittenHint);
    }
    throw;
  }
  std::string warning = o.jpeg->DataWarning();
  if (warning.starts_with("Premature end")) warning += kStillBeingWrittenHint;
  return warning;
}
// The rows go from the file straight into the picture; the file's end is checked after.
std::string ReadBmpScreenshot(PassObjects& o, ScreenshotReader& file) {
  const bool whole = ReadBmp(file, o.picture);
  if (file.Finish() != ScreenshotReadOutcome::kRead) return file.Reason();
  return whole ? std::string() : CutShortReason();
}
// A header the reader refuses leaves a one-pixel picture and a text, not an error: the
// entry is skipped, so it is neither written nor deleted.
std::string ReadTgaScreenshot(PassObjects& o, ScreenshotReader& file) {
  const TgaLoadResult loaded = LoadTga(file, o.picture);
  if (file.Finish() != ScreenshotReadOutcome::kRead) return file.Reason();
  if (!loaded.error.empty()) return loaded.error;
  return loaded.whole ? std::string() : CutShortReason();
}
std::string ReadPngScreenshot(PassObjects& o, ScreenshotReader& file) {
  if (std::string changed = ReadWhole(file); !changed.empty()) return changed;
  const std::span<const std::uint8_t> bytes = file.Bytes();
  try {
    o.png->Decode(bytes.data(), bytes.size(), o.picture, o.source_done);
  } catch (const PictureError& e) {
    // The PNG reader's text for data that ends early.
    if (std::string_view(e.what()) == "Read beyond end of file") {
      throw PictureError(std::string(e.what()) + kStillBeingWrittenHint);
    }
    throw;
  }
  return {};
}

// WebP and AVIF files are read whole, then decoded; their readers tell a file cut short
// from a damaged one.
template <typename Reader>
std::string DecodeWhole(Reader& reader, PassObjects& o, ScreenshotReader& file) {
  if (std::string changed = ReadWhole(file); !changed.empty()) return changed;
  const std::span<const std::uint8_t> bytes = file.Bytes();
  try {
    reader.Decode(bytes.data(), bytes.size(), o.picture);
  } catch (const PictureCutShort& e) {
    throw PictureError(std::string(e.what()) + kStillBeingWrittenHint);
  }
  return {};
}
std::string ReadWebpScreenshot(PassObjects& o, ScreenshotReader& file) {
  return DecodeWhole(*o.webp, o, file);
}
std::string ReadAvifScreenshot(PassObjects& o, ScreenshotReader& file) {
  return DecodeWhole(*o.avif, o, file);
}

void WriteJpeg(PassObjects& o, ByteSink& sink) {
  o.jpeg->SetQuality(o.quality);
  o.jpeg->Write(o.picture, sink);
}
void WriteBmp(PassObjects& o, ByteSink& sink) { EncodeBmp(o.picture, sink); }
void WriteTga(PassObjects& o, ByteSink& sink) {
  SaveTga(sink, o.picture, TgaWriteMode::kTrueColour24);
}
// Quality 100 is lossless WebP.
void WriteWebp(PassObjects& o, ByteSink& sink) {
  o.webp->SetQuality(o.quality);
  o.webp->Write(o.picture, sink);
}
// The picture is decoded afresh for every entry, so the writer may free it early.
void WritePng(PassObjects& o, ByteSink& sink) { o.png->WriteAndClear(o.picture, sink); }

// How each format is read and written; every format read pairs with every format written.
struct FormatReading {
  PictureFormat format;
  std::string_view extension;
  ClaimStep claim;
  ScreenshotReading reading;
  DecodeStep decode;
};
struct FormatWriting {
  PictureFormat format;
  WriteStep write;
  std::string_view extension;
};
constexpr FormatReading kReadings[] = {
    {kJpg, ".jpg", ClaimJpeg, kWhole, ReadJpegScreenshot},
    {kBmp, ".bmp", ClaimBmp, kStreamed, ReadBmpScreenshot},
    {kTga, ".tga", ClaimTga, kStreamed, ReadTgaScreenshot},
    {kPng, ".png", ClaimPng, kWhole, ReadPngScreenshot},
    {kWebp, ".webp", ClaimWebp, kWhole, ReadWebpScreenshot},
    {kAvif, ".avif", ClaimAvif, kWhole, ReadAvifScreenshot},
};
constexpr FormatWriting kWritings[] = {
    {kJpg, WriteJpeg, ".jpg"}, {kBmp, WriteBmp, ".bmp"},    {kTga, WriteTga, ".tga"},
    {kPng, WritePng, ".png"},  {kWebp, WriteWebp, ".webp"},
};

// Pairs of equal formats have no delete step: with the output folder equal to the input
// folder they rewrite each screenshot in place. Every other pair deletes.
constexpr auto kConverters = [] {
  std::array<Converter, std::size(kReadings) * std::size(kWritings)> all{};
  std::size_t i = 0;
  for (const FormatReading& r : kReadings) {
    for (const FormatWriting& w : kWritings) {
      all[i++] = {r.format, w.format,    r.extension,         r.claim, r.reading, r.decode,
                  w.write,  w.extension, r.format != w.format};
    }
  }
  return all;
}();

}  // namespace

std::string CutShortReason() {
  return std::string("the file ends before its picture does") + kStillBeingWrittenHint;
}

const Converter* FindConverter(PictureFormat input, PictureFormat output) {
  for (const Converter& c : kConverters) {
    if (c.input == input && c.output == output) return &c;
  }
  return nullptr;
}

bool IsWrittenPictureName(std::string_view name) {
  return std::any_of(std::begin(kWritings), std::end(kWritings), [name](const FormatWriting& w) {
    return name.size() > w.extension.size() && name.ends_with(w.extension);
  });
}

void PreparePassObjects(const Converter& converter, PassObjects& objects) {
  if (converter.input == kJpg || converter.output == kJpg) objects.jpeg.emplace();
  if (converter.input == kPng || converter.output == kPng) objects.png.emplace();
  if (converter.input == kWebp || converter.output == kWebp) objects.webp.emplace();
  if (converter.input == kAvif) objects.avif.emplace();
}

}  // namespace kestrello
