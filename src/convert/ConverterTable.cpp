#include "convert/ConverterTable.h"

#include <array>

#include "convert/ScreenshotFile.h"
#include "picture/BmpFile.h"
#include "profiles/GameProfile.h"
#include "picture/Targa.h"

namespace kestrello {
namespace {

std::string CutShort() {
  return std::string("the file ends before its picture does") + kStillBeingWrittenHint;
}

// libjpeg decodes what it can of damaged data and warns; such a picture is partly gray.
std::string ReadJpeg(PassObjects& o, const std::uint8_t* data, std::size_t size) {
  try {
    o.jpeg->Decode(data, size, o.picture);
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
std::string ReadBmp(PassObjects& o, const std::uint8_t* data, std::size_t size) {
  return DecodeBmp(data, size, o.picture) ? std::string() : CutShort();
}
// A header the reader refuses leaves a one-pixel picture and a text, not an error: the
// entry is skipped, so it is neither written nor deleted.
std::string ReadTga(PassObjects& o, const std::uint8_t* data, std::size_t size) {
  const TgaLoadResult loaded = LoadTga(data, size, o.picture);
  if (!loaded.error.empty()) return loaded.error;
  return loaded.whole ? std::string() : CutShort();
}
std::string ReadPng(PassObjects& o, const std::uint8_t* data, std::size_t size) {
  try {
    o.png->Decode(data, size, o.picture, o.source_done);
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
    {sfJpg, sfJpg, ".jpg", ReadJpeg, WriteJpeg, ".jpg", false},
    {sfJpg, sfBmp, ".jpg", ReadJpeg, WriteBmp, ".bmp", true},
    {sfJpg, sfTga, ".jpg", ReadJpeg, WriteTga, ".tga", true},
    {sfJpg, sfPng, ".jpg", ReadJpeg, WritePng, ".png", true},
    {sfBmp, sfJpg, ".bmp", ReadBmp, WriteJpeg, ".jpg", true},
    {sfBmp, sfBmp, ".bmp", ReadBmp, WriteBmp, ".bmp", false},
    {sfBmp, sfTga, ".bmp", ReadBmp, WriteTga, ".tga", true},
    {sfBmp, sfPng, ".bmp", ReadBmp, WritePng, ".png", true},
    {sfTga, sfJpg, ".tga", ReadTga, WriteJpeg, ".jpg", true},
    {sfTga, sfBmp, ".tga", ReadTga, WriteBmp, ".bmp", true},
    {sfTga, sfTga, ".tga", ReadTga, WriteTga, ".tga", false},
    {sfTga, sfPng, ".tga", ReadTga, WritePng, ".png", true},
    {sfPng, sfJpg, ".png", ReadPng, WriteJpeg, ".jpg", true},
    {sfPng, sfBmp, ".png", ReadPng, WriteBmp, ".bmp", true},
    {sfPng, sfTga, ".png", ReadPng, WriteTga, ".tga", true},
    {sfPng, sfPng, ".png", ReadPng, WritePng, ".png", false},
}};

}  // namespace

const Converter* FindConverter(std::uint8_t input, std::uint8_t output) {
  for (const Converter& c : kConverters) {
    if (c.input == input && c.output == output) return &c;
  }
  return nullptr;
}

void PreparePassObjects(const Converter& converter, PassObjects& objects) {
  if (converter.input == sfJpg || converter.output == sfJpg) objects.jpeg.emplace();
  if (converter.input == sfPng || converter.output == sfPng) objects.png.emplace();
}

}  // namespace kestrello
