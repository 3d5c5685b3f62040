// How long finding the installed games takes over a large Steam install: a home with two
// Steam libraries of N apps (half of them Proton games, a third with a user's screenshots),
// each game's folder a small tree of programs, helpers and data files. Prints the median
// wall and CPU time (user and system, of this process) of the whole finder and of its
// executable search alone, warm caches. On a busy machine the CPU time is the steadier.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "games/ExecutableSearch.h"
#include "games/GameFinder.h"
#include "games/GameSearchPlaces.h"

namespace fs = std::filesystem;

namespace {

// Creates any missing parent folders, then replaces the file whole; used for manifests, the
// library list, scripts and one-byte data files.
void Write(const std::string& path, const std::string& content) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
}

// A program of `size` bytes: its header written, the rest a hole, so 500 games cost little
// disk.
void Program(const std::string& path, off_t size, bool windows) {
  // Mode 0755 gives the file execute bits; any failed open, write or resize aborts the benchmark
  // rather than leaving a half-built tree.
  fs::create_directories(fs::path(path).parent_path());
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0755);
  if (fd < 0) std::abort();
  // The length 20 is passed explicitly because the literal holds NUL bytes, where a plain C-string
  // constructor would stop.
  const std::string elf(
      "\x7F"
      "ELF\x02\x01\x01\0\0\0\0\0\0\0\0\0\x02\0\x3E\0",
      20);
  const std::string head = windows ? std::string("MZ") : elf;
  // ftruncate extends the file to `size` bytes without writing them, so the 90000000-byte shipping
  // binary costs only its header's blocks; a short write also counts as failure.
  if (::write(fd, head.data(), head.size()) != static_cast<ssize_t>(head.size()) ||
      ::ftruncate(fd, size) != 0) {
    std::abort();
  }
  ::close(fd);
}

// Steam-style appmanifest text: installdir equals the name, so the game lives in common/<name>,
// and the one installed depot has id id + 1.
std::string Manifest(int id, const std::string& name) {
  return "\"AppState\"\n{\n\t\"appid\"\t\t\"" + std::to_string(id) + "\"\n\t\"name\"\t\t\"" + name +
         "\"\n\t\"StateFlags\"\t\t\"4\"\n\t\"installdir\"\t\t\"" + name +
         "\"\n\t\"InstalledDepots\"\n\t{\n\t\t\"" + std::to_string(id + 1) +
         "\"\n\t\t{\n\t\t\t\"manifest\"\t\t\"42\"\n\t\t}\n\t}\n}\n";
}

void MakeHome(const std::string& home, int apps, int data_files) {
  const std::string root = home + "/.local/share/Steam";
  const std::string second = home + "/Games/SteamLibrary";
  Write(root + "/steamapps/libraryfolders.vdf",
        "\"libraryfolders\"\n{\n\t\"0\"\n\t{\n\t\t\"path\"\t\t\"" + root +
            "\"\n\t}\n\t\"1\"\n\t{\n\t\t\"path\"\t\t\"" + second + "\"\n\t}\n}\n");
  for (int i = 0; i < apps; ++i) {
    // Ids step by 10 from 100000 (app 3 is 100030), so no app's depot id, id + 1, equals another
    // app's id.
    const int id = 100000 + i * 10;
    const std::string name = "Game " + std::to_string(i);
    // Even apps go to the main library and odd ones to the second, half each.
    const std::string library = i % 2 == 0 ? root : second;
    const std::string apps_folder = library + "/steamapps";
    Write(apps_folder + "/appmanifest_" + std::to_string(id) + ".acf", Manifest(id, name));
    const std::string game = apps_folder + "/common/" + name;
    // i % 4 is 2 or 3 for apps 2, 3, 6, 7 and so on, half of all; these get Windows programs and a
    // compatdata prefix, the rest Linux programs and a script.
    const bool proton = i % 4 >= 2;
    if (proton) {
      Program(game + "/Game.exe", 3000000, true);
      Program(game + "/Game/Binaries/Win64/Game-Win64-Shipping.exe", 90000000, true);
      Program(game + "/UnityCrashHandler64.exe", 1500000, true);
      Program(game + "/_CommonRedist/vcredist/vc_redist.x64.exe", 25000000, true);
      fs::create_directories(apps_folder + "/compatdata/" + std::to_string(id) + "/pfx/drive_c");
    } else {
      Program(game + "/game_linux", 40000000, false);
      Program(game + "/bin/libengine.so", 20000000, false);
      Program(game + "/bin/crashpad_handler", 1000000, false);
      Write(game + "/game.sh", "#!/bin/sh\n");
    }
    // Data files rotate over three folders and two extensions: f = 0 gives data/file0.png, f = 1
    // data/textures/file1.pak, f = 2 sound/file2.png.
    for (int f = 0; f < data_files; ++f) {
      const std::string folder = f % 3 == 0 ? "/data" : f % 3 == 1 ? "/data/textures" : "/sound";
      Write(game + folder + "/file" + std::to_string(f) + (f % 2 ? ".pak" : ".png"), "x");
    }
    // Every third app (0, 3, 6...) gets a screenshots folder under the main root's userdata,
    // whichever library holds the game.
    if (i % 3 == 0) {
      fs::create_directories(root + "/userdata/31415926/760/remote/" + std::to_string(id) +
                             "/screenshots");
    }
  }
}

double Milliseconds(std::chrono::steady_clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

double CpuMilliseconds() {
  timespec t{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// Takes the vector by value so sorting leaves the caller's samples in run order; an even count
// gives the upper middle value, e.g. index 2 of 4.
double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  int apps = 500, data_files = 40, runs = 15;
  // Options come in name-value pairs; a trailing name with no value is ignored, and atoi turns a
  // non-number into 0.
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string option = argv[i];
    const int value = std::atoi(argv[i + 1]);
    if (option == "--apps")
      apps = value;
    else if (option == "--files")
      data_files = value;
    else if (option == "--runs")
      runs = value;
    else {
      std::fprintf(stderr, "usage: bench_games [--apps N] [--files N] [--runs N]\n");
      return 2;
    }
  }
  std::string pattern = (fs::temp_directory_path() / "kestrello-bench-games-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) return 1;
  // canonical resolves any symlink in the temporary path, so the library paths written into
  // libraryfolders.vdf are resolved ones.
  const std::string home = fs::canonical(pattern).string();
  MakeHome(home, apps, data_files);
  const kestrello::GameSearchPlaces places = kestrello::GameSearchPlacesFor(home, nullptr, nullptr);

  std::vector<double> whole, search, whole_cpu, search_cpu;
  std::size_t games = 0, errors = 0;
  // The tree is built once before all runs; each run times the finder alone, then a separate pass
  // over the games it found.
  for (int r = 0; r < runs; ++r) {
    const auto start = std::chrono::steady_clock::now();
    const double cpu = CpuMilliseconds();
    const kestrello::InstalledGames found = kestrello::FindInstalledGames(places);
    whole_cpu.push_back(CpuMilliseconds() - cpu);
    whole.push_back(Milliseconds(std::chrono::steady_clock::now() - start));
    games = found.games.size();
    errors = found.errors.size();
    const auto search_start = std::chrono::steady_clock::now();
    const double search_cpu_start = CpuMilliseconds();
    // A game with an empty wine_prefix is searched for ELF programs, any other for Windows ones;
    // the results are dropped, only the time counts.
    for (const kestrello::FoundGame& game : found.games) {
      kestrello::FindExecutables(game.install_folder, game.wine_prefix.empty()
                                                          ? kestrello::ExecutableKind::kElf
                                                          : kestrello::ExecutableKind::kWindows);
    }
    search_cpu.push_back(CpuMilliseconds() - search_cpu_start);
    search.push_back(Milliseconds(std::chrono::steady_clock::now() - search_start));
  }
  std::printf("%d apps, %d data files each: %zu games found, %zu errors\n", apps, data_files, games,
              errors);
  std::printf("medians of %d runs      wall ms    CPU ms\n", runs);
  std::printf("whole finder        %9.2f %9.2f   (wall min %.2f, max %.2f)\n", Median(whole),
              Median(whole_cpu), *std::min_element(whole.begin(), whole.end()),
              *std::max_element(whole.begin(), whole.end()));
  std::printf("executable search   %9.2f %9.2f\n", Median(search), Median(search_cpu));
  std::error_code ec;
  fs::remove_all(home, ec);
  // Exit status 1 also flags a wrong result: a game count different from the apps created, or any
  // error from the finder.
  return games == static_cast<std::size_t>(apps) && errors == 0 ? 0 : 1;
}
