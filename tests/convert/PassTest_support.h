// Helpers of the pass tests: a host that records what the pass reports, test pictures in
// every format, a folder listing, and a clock that moves only when the pass waits.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "convert/ConvertPass.h"
#include "picture/AvifFile.h"
#include "picture/BmpFile.h"
#include "picture/JpegFile.h"
#include "picture/PngFile.h"
#include "picture/Targa.h"
#include "picture/WebpFile.h"
#include "support/AvifFixture.h"
#include "support/FileBytes.h"
#include "support/PictureFiles.h"

namespace kestrello {

class RecordingHost : public ConversionHost {
 public:
  void Log(const std::string& message) override {
    lines.push_back(message);
    if (on_log) on_log(message);
  }
  bool Closing() const override { return closing; }
  void PassFinished() override { ++finished; }
  void Progress(const std::string& file, int done, int total) override {
    progress.push_back(file + " " + std::to_string(done) + "/" + std::to_string(total));
    if (on_progress) on_progress(file);
  }
  std::function<void(const std::string&)> on_log;
  std::function<void(const std::string&)> on_progress;
  std::vector<std::string> lines;
  std::vector<std::string> progress;
  bool closing = false;
  int finished = 0;
};

inline Bitmap TestPicture(int width, int height) {
  Bitmap b;
  b.Reset(width, height, 24);
  for (int y = 0; y < height; ++y) {
    std::uint8_t* row = b.ScanLine(y);
    for (int x = 0; x < width; ++x) {
      row[3 * x] = static_cast<std::uint8_t>(x * 16);
      row[3 * x + 1] = static_cast<std::uint8_t>(y * 32);
      row[3 * x + 2] = 200;
    }
  }
  return b;
}

inline void WritePicture(PictureFormat format, const std::string& path, const Bitmap& picture) {
  WritePictureFile(path, [&](ByteSink& sink) {
    switch (format) {
      case PictureFormat::kJpg: JpegCodec().Write(picture, sink); break;
      case PictureFormat::kBmp: EncodeBmp(picture, sink); break;
      case PictureFormat::kTga: SaveTga(sink, picture, TgaWriteMode::kTrueColour24); break;
      case PictureFormat::kPng: PngCodec().Write(picture, sink); break;
      case PictureFormat::kWebp: WebpCodec().Write(picture, sink); break;  // lossless
      case PictureFormat::kAvif: {
        const std::vector<std::uint8_t> avif = LosslessAvif(picture);
        sink.Write(avif.data(), avif.size());
        break;
      }
    }
  });
}

inline Bitmap ReadPicture(PictureFormat format, const std::string& path) {
  const std::vector<std::uint8_t> bytes = ReadFileBytes(path);
  Bitmap b;
  switch (format) {
    case PictureFormat::kJpg: JpegCodec().Decode(bytes.data(), bytes.size(), b); break;
    case PictureFormat::kBmp: DecodeBmp(bytes.data(), bytes.size(), b); break;
    case PictureFormat::kTga: LoadTga(bytes.data(), bytes.size(), b); break;
    case PictureFormat::kPng: PngCodec().Decode(bytes.data(), bytes.size(), b); break;
    case PictureFormat::kWebp: WebpCodec().Decode(bytes.data(), bytes.size(), b); break;
    case PictureFormat::kAvif: AvifReader().Decode(bytes.data(), bytes.size(), b); break;
  }
  return b;
}

inline std::set<std::string> Names(const std::string& folder) {
  std::set<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(folder)) {
    names.insert(e.path().filename().string());
  }
  return names;
}

// A steady clock that stands still until the pass sleeps, then jumps by the sleep: a pass
// that waits ten seconds takes none. The wall clock runs on and jumps along. `on_sleep`
// runs at each sleep, after the jump.
class JumpingClock {
 public:
  PassEnvironment Environment() {
    PassEnvironment environment;
    environment.now = [this] { return now_ + jumped_; };
    environment.wall = [this] { return std::chrono::system_clock::now() + jumped_; };
    environment.sleep = [this](std::chrono::milliseconds step) {
      Jump(step);
      slept_ += step;
      ++sleeps_;
      if (on_sleep) on_sleep();
    };
    return environment;
  }
  // Moves both clocks on, as if that much time had passed.
  void Jump(std::chrono::milliseconds by) { jumped_ += by; }
  std::chrono::milliseconds Slept() const { return slept_; }
  int Sleeps() const { return sleeps_; }
  std::function<void()> on_sleep;

 private:
  const std::chrono::steady_clock::time_point now_ = std::chrono::steady_clock::now();
  std::chrono::milliseconds jumped_{0};
  std::chrono::milliseconds slept_{0};
  int sleeps_ = 0;
};

}  // namespace kestrello
