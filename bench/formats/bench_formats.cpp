// The WebP writer and the AVIF reader as a conversion pass uses them, for run.sh, and a
// sweep of libwebp's lossless settings that chose WebpWriteOptions' defaults.
//   bench_formats corpus FOLDER COUNT flat|grainy WxH   PNG screenshots FOLDER/shotNNNN.png
//   bench_formats webp QUALITY OUTDIR FILE.png...       PNG -> WebP, as a pass converts
//   bench_formats jpeg QUALITY OUTDIR FILE.png...       PNG -> JPEG, for the size goal
//   bench_formats avif OUTDIR FILE.avif...              AVIF -> PNG, as a pass converts
//   bench_formats avif-read FILE.avif...                AVIF decoded, nothing written
//   bench_formats sweep FILE.png...                     lossless method x effort: CPU, size
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "../convert/PictureFiles.h"
#include "../convert/Screenshots.h"
#include "picture/AvifFile.h"
#include "picture/JpegFile.h"
#include "picture/PngFile.h"
#include "picture/WebpFile.h"
#include "platform/LargeBlocks.h"

namespace {

using kestrello::Bitmap;

std::string OutputPath(const std::string& folder, const std::string& input, const char* ext) {
  return folder + "/" + std::filesystem::path(input).stem().string() + ext;
}

// The whole file, then the codec's decode, as a pass reads a screenshot.
template <typename Codec>
void ReadPicture(Codec& codec, const std::string& path, Bitmap& picture) {
  const std::vector<std::uint8_t> bytes = bench::ReadFileBytes(path);
  codec.Decode(bytes.data(), bytes.size(), picture);
}

double ThreadCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

int Usage() {
  std::fprintf(stderr,
               "usage: bench_formats corpus FOLDER COUNT flat|grainy WxH\n"
               "       bench_formats webp|jpeg QUALITY OUTDIR FILE.png...\n"
               "       bench_formats avif OUTDIR FILE.avif...\n"
               "       bench_formats avif-read FILE.avif...\n"
               "       bench_formats sweep FILE.png...\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return Usage();
  // As kestrello and kestrello-convert run.
  kestrello::ReturnLargeBlocksToTheSystem();
  const kestrello::FreedBlocksKeptForThePass pass;  // all files as one pass
  const std::string mode = argv[1];
  std::vector<std::string> args(argv + 2, argv + argc);
  try {
    if (mode == "corpus" && args.size() == 4) {
      int width = 0, height = 0;
      if (std::sscanf(args[3].c_str(), "%dx%d", &width, &height) != 2) return Usage();
      std::filesystem::create_directories(args[0]);
      kestrello::PngCodec png;
      for (int i = 0; i < std::atoi(args[1].c_str()); ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "/shot%04d.png", i);
        const Bitmap shot = args[2] == "grainy" ? bench::GrainyScreenshot(i, width, height)
                                                : bench::FlatScreenshot(i, width, height);
        bench::WritePictureFile(args[0] + name,
                                [&](kestrello::ByteSink& sink) { png.Write(shot, sink); });
      }
    } else if ((mode == "webp" || mode == "jpeg") && args.size() >= 3) {
      kestrello::PngCodec png;
      kestrello::WebpCodec webp;
      kestrello::JpegCodec jpeg;
      webp.SetQuality(std::atoi(args[0].c_str()));
      jpeg.SetQuality(std::atoi(args[0].c_str()));
      Bitmap picture;
      for (std::size_t i = 2; i < args.size(); ++i) {
        ReadPicture(png, args[i], picture);
        if (mode == "webp") {
          bench::WritePictureFile(OutputPath(args[1], args[i], ".webp"),
                                  [&](kestrello::ByteSink& sink) { webp.Write(picture, sink); });
        } else {
          bench::WritePictureFile(OutputPath(args[1], args[i], ".jpg"),
                                  [&](kestrello::ByteSink& sink) { jpeg.Write(picture, sink); });
        }
      }
    } else if (mode == "avif" && args.size() >= 2) {
      kestrello::AvifReader avif;
      kestrello::PngCodec png;
      Bitmap picture;
      for (std::size_t i = 1; i < args.size(); ++i) {
        ReadPicture(avif, args[i], picture);
        bench::WritePictureFile(OutputPath(args[0], args[i], ".png"),
                                [&](kestrello::ByteSink& sink) { png.Write(picture, sink); });
      }
    } else if (mode == "avif-read") {
      kestrello::AvifReader avif;
      Bitmap picture;
      for (const std::string& file : args) ReadPicture(avif, file, picture);
    } else if (mode == "sweep") {
      kestrello::PngCodec png;
      std::vector<Bitmap> pictures(args.size());
      for (std::size_t i = 0; i < args.size(); ++i) ReadPicture(png, args[i], pictures[i]);
      std::printf("method effort   CPU ms/file   KB/file\n");
      // KESTRELLO_SWEEP="METHODS;EFFORTS" narrows the grid, e.g. "1 2;26 30 40".
      std::vector<int> methods = {0, 1, 2, 3, 4};
      std::vector<float> efforts = {0, 25, 35, 40, 45, 50, 75};
      if (const char* grid = std::getenv("KESTRELLO_SWEEP")) {
        const std::string text = grid;
        const auto split = text.find(';');
        methods.clear();
        efforts.clear();
        std::istringstream m(text.substr(0, split)),
            e(split == std::string::npos ? "" : text.substr(split + 1));
        for (int v; m >> v;) methods.push_back(v);
        for (float v; e >> v;) efforts.push_back(v);
      }
      for (int method : methods) {
        for (float effort : efforts) {
          kestrello::WebpCodec webp({method, effort, false});
          std::size_t bytes = 0;
          const double start = ThreadCpuSeconds();
          for (const Bitmap& p : pictures) {
            kestrello::VectorSink sink;
            webp.Write(p, sink);
            bytes += sink.bytes.size();
          }
          const double cpu = ThreadCpuSeconds() - start;
          std::printf("%6d %6.0f %13.0f %9.0f\n", method, double(effort),
                      cpu * 1000 / double(pictures.size()),
                      double(bytes) / 1024 / double(pictures.size()));
          std::fflush(stdout);
        }
      }
    } else {
      return Usage();
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench_formats: %s\n", e.what());
    return 1;
  }
  return 0;
}
