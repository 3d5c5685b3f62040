#include "convert/ConverterTable.h"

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

void WriteJpeg(PassObjects& o, ByteSink& sink) {
  o.jpeg->SetQuality(o.quality);
  o.jpeg->Write(o.picture, sink);
}
void WriteBmp(PassObjects& o, ByteSink& sink) { EncodeBmp(o.picture, sink); }
void WriteTga(PassObjects& o, ByteSink& sink) { SaveTga(sink, o.picture, TgaWriteMode::kTrueColour24); }
// The picture is decoded afresh for every entry, so the writer may free it early.
void WritePng(PassObjects& o, ByteSink& sink) { o.png->WriteAndClear(o.picture, sink); }

// Pairs of equal formats have no delete step: with the output folder equal to the input
// folder they rewrite each screenshot in place. PNG to JPEG deletes like the other pairs.
constexpr std::array<Converter, 16> kConverters{{
    {kJpg, kJpg, ".jpg", ClaimJpeg, kWhole, ReadJpegScreenshot, WriteJpeg, ".jpg", false},
    {kJpg, kBmp, ".jpg", ClaimJpeg, kWhole, ReadJpegScreenshot, WriteBmp, ".bmp", true},
    {kJpg, kTga, ".jpg", ClaimJpeg, kWhole, ReadJpegScreenshot, WriteTga, ".tga", true},
    {kJpg, kPng, ".jpg", ClaimJpeg, kWhole, ReadJpegScreenshot, WritePng, ".png", true},
    {kBmp, kJpg, ".bmp", ClaimBmp, kStreamed, ReadBmpScreenshot, WriteJpeg, ".jpg", true},
    {kBmp, kBmp, ".bmp", ClaimBmp, kStreamed, ReadBmpScreenshot, WriteBmp, ".bmp", false},
    {kBmp, kTga, ".bmp", ClaimBmp, kStreamed, ReadBmpScreenshot, WriteTga, ".tga", true},
    {kBmp, kPng, ".bmp", ClaimBmp, kStreamed, ReadBmpScreenshot, WritePng, ".png", true},
    {kTga, kJpg, ".tga", ClaimTga, kStreamed, ReadTgaScreenshot, WriteJpeg, ".jpg", true},
    {kTga, kBmp, ".tga", ClaimTga, kStreamed, ReadTgaScreenshot, WriteBmp, ".bmp", true},
    {kTga, kTga, ".tga", ClaimTga, kStreamed, ReadTgaScreenshot, WriteTga, ".tga", false},
    {kTga, kPng, ".tga", ClaimTga, kStreamed, ReadTgaScreenshot, WritePng, ".png", true},
    {kPng, kJpg, ".png", ClaimPng, kWhole, ReadPngScreenshot, WriteJpeg, ".jpg", true},
    {kPng, kBmp, ".png", ClaimPng, kWhole, ReadPngScreenshot, WriteBmp, ".bmp", true},
    {kPng, kTga, ".png", ClaimPng, kWhole, ReadPngScreenshot, WriteTga, ".tga", true},
    {kPng, kPng, ".png", ClaimPng, kWhole, ReadPngScreenshot, WritePng, ".png", false},
}};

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

void PreparePassObjects(const Converter& converter, PassObjects& objects) {
  if (converter.input == kJpg || converter.output == kJpg) objects.jpeg.emplace();
  if (converter.input == kPng || converter.output == kPng) objects.png.emplace();
}

}  // namespace kestrello
