// What a pass costs once every kept screenshot of its folder is up to date: the CPU time
// per screenshot of a second pass over N kept 1920x1080 BMP screenshots (converted to JPEG
// by the first), and the size of the ledger that knows them. The screenshots are sparse
// files (a header, then a hole of black pixels), so 10 000 of them take no room on disk.
// With GAMES, the screenshots are Steam's: a Steam install of GAMES installed games whose
// user folder of every game's screenshots holds N of them spread over the games, sorted
// into a folder per game by the mask %game%.
//
//   up_to_date FOLDER [N [GAMES]]
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>

#include "convert/ConversionLedger.h"
#include "convert/ConvertPass.h"

namespace {

namespace fs = std::filesystem;

class QuietHost : public kestrello::ConversionHost {
 public:
  void Log(const std::string& message) override {
    if (message.find("up to date") != std::string::npos ||
        message.find("ledger") != std::string::npos) {
      std::printf("  log: %s\n", message.c_str());
    }
  }
  bool Closing() const override { return false; }
};

double CpuSeconds() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

void Put32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = std::uint8_t(v >> (8 * i));
}

// A black 1920x1080 24-bit BMP whose pixels are a hole in the file.
bool WriteSparseScreenshot(const std::string& path, std::time_t modified) {
  constexpr std::uint32_t kWidth = 1920, kHeight = 1080, kImage = kWidth * 3 * kHeight;
  std::uint8_t head[54] = {'B', 'M'};
  Put32(head + 2, 54 + kImage);
  Put32(head + 10, 54);
  Put32(head + 14, 40);
  Put32(head + 18, kWidth);
  Put32(head + 22, kHeight);
  head[26] = 1;
  head[28] = 24;
  Put32(head + 34, kImage);
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  const bool written =
      ::write(fd, head, sizeof head) == ssize_t(sizeof head) && ::ftruncate(fd, 54 + kImage) == 0;
  const timespec times[2] = {{modified, 0}, {modified, 0}};
  const bool timed = ::futimens(fd, times) == 0;
  return ::close(fd) == 0 && written && timed;
}

std::uintmax_t SizeOr0(const std::string& path) {
  std::error_code ec;
  const std::uintmax_t size = fs::file_size(path, ec);
  return ec ? 0 : size;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 4) {
    std::fprintf(stderr, "usage: up_to_date FOLDER [N [GAMES]]\n");
    return 2;
  }
  const std::string root = argv[1];
  const int count = argc >= 3 ? std::atoi(argv[2]) : 10000;
  const int games = argc == 4 ? std::atoi(argv[3]) : 0;
  const std::string steam = root + "/Steam";
  const std::string in = games > 0 ? steam + "/userdata/1234/760/remote" : root + "/screenshots";
  const std::string out = root + "/pictures";
  const std::string ledger = root + "/state/conversions.db";
  fs::remove_all(root);
  fs::create_directories(in);
  for (int g = 0; g < games; ++g) {
    const std::string app = std::to_string(1000 + g);
    fs::create_directories(in + "/" + app + "/screenshots/thumbnails");
    fs::create_directories(steam + "/steamapps");
    std::FILE* manifest =
        std::fopen((steam + "/steamapps/appmanifest_" + app + ".acf").c_str(), "w");
    if (manifest == nullptr) return 1;
    std::fprintf(manifest,
                 "\"AppState\"\n{\n\t\"appid\"\t\"%s\"\n\t\"name\"\t\"Game %d\"\n"
                 "\t\"installdir\"\t\"Game%d\"\n}\n",
                 app.c_str(), g, g);
    std::fclose(manifest);
  }
  const std::time_t an_hour_ago = std::time(nullptr) - 3600;
  for (int i = 0; i < count; ++i) {
    char name[64];
    if (games > 0) {
      std::snprintf(name, sizeof name, "/%d/screenshots/shot%05d.bmp", 1000 + i % games, i);
    } else {
      std::snprintf(name, sizeof name, "/shot%05d.bmp", i);
    }
    if (!WriteSparseScreenshot(in + name, an_hour_ago - i)) {
      std::perror("up_to_date: writing a screenshot");
      return 1;
    }
  }

  kestrello::GameProfile profile;
  profile.GameName = "Bench";
  profile.InputFormat = kestrello::PictureFormat::kBmp;
  profile.OutputFormat = kestrello::PictureFormat::kJpg;
  profile.JpegQuality = 85;
  profile.KeepOriginal = true;
  profile.InputFolder = in;
  profile.OutputFolder = out;
  if (games > 0) {
    profile.UseDirMask = true;
    profile.DirMask = "%game%\\";
  }
  kestrello::PassEnvironment environment;
  environment.ledger_path = ledger;
  const kestrello::RegionalSettings regional = kestrello::RegionalSettings::English();

  QuietHost host;
  std::printf("%d kept 1920x1080 screenshots%s\n", count,
              games > 0 ? (", Steam's, of " + std::to_string(games) + " games").c_str() : "");
  double cpu = CpuSeconds();
  auto wall = std::chrono::steady_clock::now();
  const kestrello::ConversionResult first = ConvertProfile(profile, host, regional, 0, environment);
  std::printf("first pass:  %d converted, %.1f s wall, %.1f s CPU\n", first.converted,
              std::chrono::duration<double>(std::chrono::steady_clock::now() - wall).count(),
              CpuSeconds() - cpu);

  cpu = CpuSeconds();
  wall = std::chrono::steady_clock::now();
  const kestrello::ConversionResult second =
      ConvertProfile(profile, host, regional, 0, environment);
  const double second_cpu = CpuSeconds() - cpu;
  const double second_wall =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - wall).count();
  std::printf(
      "second pass: %d converted, %d up to date, %.3f s wall, %.3f s CPU: %.3f ms CPU "
      "a screenshot\n",
      second.converted, second.up_to_date, second_wall, second_cpu, second_cpu * 1000 / count);
  std::printf("ledger: %.2f MB (%ju bytes, write-ahead log %ju bytes)\n",
              double(SizeOr0(ledger) + SizeOr0(ledger + "-wal")) / 1e6, SizeOr0(ledger),
              SizeOr0(ledger + "-wal"));
  fs::remove_all(root);
  return second.up_to_date == count && second.converted == 0 ? 0 : 1;
}
