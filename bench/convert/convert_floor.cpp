// The floor of the conversion benchmark: every file of a folder read, optionally resized
// and written with the same codecs and settings as the pass, in one process, and nothing
// else (no output paths, no temporary file, no flush to disk, no time stamps).
#include <dirent.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "picture/JpegFile.h"
#include "picture/PngFile.h"
#include "picture/ResizeBitmap.h"
#include "picture/BmpFile.h"
#include "picture/Targa.h"

namespace {

// Sends encoder output straight to a new file whose FILE* it owns: construction throws if the file
// cannot be created, Write throws on a short write, and the destructor closes the file.
class FileSink : public kestrello::ByteSink {
 public:
  explicit FileSink(const std::string& path) : f_(std::fopen(path.c_str(), "wb")) {
    if (!f_) throw std::runtime_error("cannot create " + path);
  }
  ~FileSink() override { std::fclose(f_); }
  void Write(const void* data, std::size_t size) override {
    if (std::fwrite(data, 1, size, f_) != size) throw std::runtime_error("write failed");
  }

 private:
  std::FILE* f_;
};

// Appends the file to one vector in 64 KiB blocks until fread returns 0; a file that cannot be
// opened throws.
std::vector<std::uint8_t> ReadWhole(const std::string& path) {
  std::vector<std::uint8_t> bytes;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) throw std::runtime_error("cannot open " + path);
  std::uint8_t block[1 << 16];
  for (std::size_t n; (n = std::fread(block, 1, sizeof block, f)) > 0;) {
    bytes.insert(bytes.end(), block, block + n);
  }
  std::fclose(f);
  return bytes;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) {
    std::fprintf(stderr, "usage: convert_floor FROM TO IN_FOLDER OUT_FOLDER [QUALITY [WxH]]\n");
    return 2;
  }
  const std::string from = argv[1], to = argv[2], in = argv[3], out = argv[4];
  const int quality = argc > 5 ? std::atoi(argv[5]) : 85;
  int width = 0, height = 0;
  // A missing or unparsed size leaves width at 0, so no picture is resized.
  if (argc > 6) std::sscanf(argv[6], "%dx%d", &width, &height);

  std::vector<std::string> names;
  std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(in.c_str()), ::closedir);
  // A folder that cannot be opened leaves dir null, so the loop ends at once and nothing is
  // converted; files come in readdir's order.
  while (const dirent* e = dir ? ::readdir(dir.get()) : nullptr) {
    std::string name = e->d_name;
    // Keeps names longer than the extension plus one that end with it, so "shot.bmp" matches
    // "bmp"; the dot itself is not checked.
    if (name.size() > from.size() + 1 && name.substr(name.size() - from.size()) == from) {
      names.push_back(name);
    }
  }
  kestrello::Bitmap picture;
  kestrello::JpegCodec jpeg;
  kestrello::PngCodec png;
  jpeg.SetQuality(quality);
  for (const std::string& name : names) {
    const std::vector<std::uint8_t> bytes = ReadWhole(in + "/" + name);
    // Any source extension other than jpg, png or tga is decoded as BMP, and the output choice
    // below falls back the same way; the one bitmap is reused for every file.
    if (from == "jpg")
      jpeg.Decode(bytes.data(), bytes.size(), picture);
    else if (from == "png")
      png.Decode(bytes.data(), bytes.size(), picture);
    else if (from == "tga")
      kestrello::LoadTga(bytes.data(), bytes.size(), picture);
    else
      kestrello::DecodeBmp(bytes.data(), bytes.size(), picture);
    if (width > 0) kestrello::ResizeBitmap(picture, width, height);
    // Cuts only the extension's letters and keeps the dot: "shot0001.bmp" from bmp to png becomes
    // "shot0001.png". The sink closes its file at the end of each iteration.
    FileSink sink(out + "/" + name.substr(0, name.size() - from.size()) + to);
    if (to == "jpg")
      jpeg.Write(picture, sink);
    else if (to == "png")
      png.Write(picture, sink);
    else if (to == "tga")
      kestrello::SaveTga(sink, picture, kestrello::TgaWriteMode::kTrueColour24);
    else
      kestrello::EncodeBmp(picture, sink);
  }
  return 0;
}
