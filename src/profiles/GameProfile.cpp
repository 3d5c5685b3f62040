#include "profiles/GameProfile.h"

namespace kestrello {
namespace {

// One line per format: its code, the name the lists show and the file name extension.
struct FormatInfo {
  PictureFormat format;
  std::string_view name;
  std::string_view extension;
};
constexpr FormatInfo kFormats[] = {
    {PictureFormat::kJpg, "JPG", ".jpg"},
    {PictureFormat::kBmp, "BMP", ".bmp"},
    {PictureFormat::kTga, "TGA", ".tga"},
    {PictureFormat::kPng, "PNG", ".png"},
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

}  // namespace kestrello
