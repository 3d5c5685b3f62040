#include "profiles/GameProfile.h"

namespace kestrello {
namespace {

// One line per format: its code, the name the lists show, the file name extension and
// whether pictures are written in it.
struct FormatInfo {
  PictureFormat format;
  std::string_view name;
  std::string_view extension;
  bool writable;
};
constexpr FormatInfo kFormats[] = {
    {PictureFormat::kJpg, "JPG", ".jpg", true},    {PictureFormat::kBmp, "BMP", ".bmp", true},
    {PictureFormat::kTga, "TGA", ".tga", true},    {PictureFormat::kPng, "PNG", ".png", true},
    {PictureFormat::kWebp, "WEBP", ".webp", true}, {PictureFormat::kAvif, "AVIF", ".avif", false},
};

const FormatInfo* Find(PictureFormat format) {
  for (const FormatInfo& info : kFormats)
    if (info.format == format) return &info;
  return nullptr;
}

}  // namespace

std::string_view FormatName(PictureFormat format) {
  const FormatInfo* info = Find(format);
  return info ? info->name : std::string_view();
}

std::string_view FormatExtension(PictureFormat format) {
  const FormatInfo* info = Find(format);
  return info ? info->extension : std::string_view();
}

bool FormatWritable(PictureFormat format) {
  const FormatInfo* info = Find(format);
  return info != nullptr && info->writable;
}

}  // namespace kestrello
