// Writes a deterministic corpus of game-like screenshots (flat, grainy, foggy or pixel art;
// 1920x1080 unless told), the same pictures in each of the four formats:
// <folder>/{bmp,jpg,tga,png}/shotNNNN.<ext>.
// They are dated an hour back, as screenshots met by a pass are: a pass waits for a
// screenshot changed in the last two seconds, which would time that wait instead.
#include <fcntl.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>

#include "PictureFiles.h"
#include "Screenshots.h"
#include "picture/JpegFile.h"
#include "picture/PngFile.h"
#include "picture/BmpFile.h"
#include "picture/Targa.h"

int main(int argc, char** argv) {
  if (argc < 3 || argc > 5) {
    std::fprintf(stderr, "usage: bench_corpus FOLDER COUNT [flat|grainy|foggy|pixel [WxH]]\n");
    return 2;
  }
  const std::string folder = argv[1];
  const int count = std::atoi(argv[2]);
  const char* kind = argc > 3 ? argv[3] : "flat";
  int width = 1920, height = 1080;
  if (argc > 4 && std::sscanf(argv[4], "%dx%d", &width, &height) != 2) return 2;
  for (const char* ext : {"bmp", "jpg", "tga", "png"}) {
    std::filesystem::create_directories(folder + "/" + ext);
  }
  kestrello::JpegCodec jpeg;
  jpeg.SetQuality(92);
  kestrello::PngCodec png;
  for (int i = 0; i < count; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "shot%04d", i);
    const kestrello::Bitmap shot = bench::Screenshot(kind, i, width, height);
    if (shot.Width() == 0) {
      std::fprintf(stderr, "bench_corpus: no kind of screenshot called %s\n", kind);
      return 2;
    }
    const std::string stem = std::string("/") + name;
    bench::WritePictureFile(folder + "/bmp" + stem + ".bmp",
                            [&](kestrello::ByteSink& sink) { kestrello::EncodeBmp(shot, sink); });
    {
      kestrello::VectorSink tga;
      kestrello::SaveTga(tga, shot, kestrello::TgaWriteMode::kTrueColour24);
      std::FILE* f = std::fopen((folder + "/tga" + stem + ".tga").c_str(), "wb");
      if (!f || std::fwrite(tga.bytes.data(), 1, tga.bytes.size(), f) != tga.bytes.size()) return 1;
      std::fclose(f);
    }
    bench::WritePictureFile(folder + "/png" + stem + ".png",
                            [&](kestrello::ByteSink& sink) { png.Write(shot, sink); });
    bench::WritePictureFile(folder + "/jpg" + stem + ".jpg",
                            [&](kestrello::ByteSink& sink) { jpeg.Write(shot, sink); });
    const timespec hour_ago{std::time(nullptr) - 3600, 0};
    const timespec times[2] = {hour_ago, hour_ago};
    for (const char* ext : {"bmp", "tga", "png", "jpg"}) {
      const std::string path = folder + "/" + ext + stem + "." + ext;
      ::utimensat(AT_FDCWD, path.c_str(), times, 0);
    }
  }
  return 0;
}
