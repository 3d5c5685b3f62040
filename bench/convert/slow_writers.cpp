// Games that save a screenshot as many engines and Wine do, its full size set first and
// the pixels filled afterwards, while kestrello-convert passes run back to back over the
// folder: does each screenshot end as one whole picture? Also a screenshot saved half a
// second before its game quits, converted by the pass that follows, and the cost of one
// look at every process's open files.
//
//   slow_writers KESTRELLO_CONVERT FOLDER [WRITERS [FILL_MS [bmp|tga]]]
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "PictureFiles.h"
#include "Screenshots.h"
#include "picture/BmpFile.h"
#include "picture/PngFile.h"
#include "picture/Targa.h"
#include "platform/OpenForWriting.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using Bytes = std::vector<std::uint8_t>;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

Bytes Encoded(const kestrello::Bitmap& picture, bool tga) {
  kestrello::VectorSink sink;
  if (tga) {
    kestrello::SaveTga(sink, picture, kestrello::TgaWriteMode::kTrueColour24);
  } else {
    kestrello::EncodeBmp(picture, sink);
  }
  return sink.bytes;
}

// A game saving one screenshot: full size first, then the bytes in 20 steps over
// `fill`, the file open all along; then it quits.
pid_t StartWriter(const std::string& path, const Bytes& bytes, std::chrono::milliseconds fill) {
  const pid_t pid = ::fork();
  if (pid != 0) return pid;
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0 || ::ftruncate(fd, off_t(bytes.size())) != 0) ::_exit(1);
  const std::size_t steps = 20, step = bytes.size() / steps + 1;
  for (std::size_t at = 0; at < bytes.size(); at += step) {
    std::this_thread::sleep_for(fill / steps);
    const std::size_t n = std::min(step, bytes.size() - at);
    if (::pwrite(fd, bytes.data() + at, n, off_t(at)) != ssize_t(n)) ::_exit(1);
  }
  ::close(fd);
  ::_exit(0);
}

struct PassRun {
  double ms = 0;
  int status = 0;
};

PassRun RunPass(const std::string& program, const std::string& in, const std::string& out,
                const char* from, const std::string& log) {
  const auto start = Clock::now();
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd >= 0) {
      ::dup2(fd, 1);
      ::dup2(fd, 2);
    }
    ::execl(program.c_str(), program.c_str(), "-i", in.c_str(), "-o", out.c_str(), "-f", from, "-t",
            "png", "--no-progress", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return {Ms(Clock::now() - start), WIFEXITED(status) ? WEXITSTATUS(status) : 128};
}

// How far the picture `path` is from `want`: -1 when it cannot be read, else the number
// of rows that differ.
int RowsDiffering(const std::string& path, const kestrello::Bitmap& want) {
  kestrello::Bitmap got;
  try {
    const std::vector<std::uint8_t> bytes = bench::ReadFileBytes(path);
    kestrello::PngCodec().Decode(bytes.data(), bytes.size(), got);
  } catch (const std::exception&) {
    return -1;
  }
  if (got.Width() != want.Width() || got.Height() != want.Height()) return want.Height();
  Bytes a(std::size_t(want.Width()) * 3), b(a.size());
  int differing = 0;
  for (int y = 0; y < want.Height(); ++y) {
    want.RowToBgr24(y, a.data());
    got.RowToBgr24(y, b.data());
    differing += a != b ? 1 : 0;
  }
  return differing;
}

int CountLines(const std::string& path, const std::string& text) {
  std::ifstream in(path);
  int count = 0;
  for (std::string line; std::getline(in, line);) count += line.find(text) != std::string::npos;
  return count;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr,
                 "usage: slow_writers KESTRELLO_CONVERT FOLDER [WRITERS [FILL_MS [bmp|tga]]]\n");
    return 2;
  }
  const std::string program = argv[1];
  const std::string folder = argv[2];
  const int writers = argc > 3 ? std::atoi(argv[3]) : 5;
  const std::chrono::milliseconds fill(argc > 4 ? std::atoi(argv[4]) : 2000);
  const bool tga = argc > 5 && std::string(argv[5]) == "tga";
  const char* from = tga ? "tga" : "bmp";
  const std::string in = folder + "/in", out = folder + "/out", log = folder + "/passes.log";
  fs::remove_all(folder);
  fs::create_directories(in);

  // Five games, each saving one 1280x720 screenshot; they start a second apart while the
  // passes run back to back, until every game has quit and a pass has run after that.
  std::vector<kestrello::Bitmap> pictures;
  std::vector<Bytes> files;
  for (int i = 0; i < writers; ++i) {
    pictures.push_back(bench::FlatScreenshot(i, 1280, 720));
    files.push_back(Encoded(pictures.back(), tga));
  }
  std::vector<pid_t> games(std::size_t(writers), 0);
  std::atomic<int> started{0};
  const auto start = Clock::now();
  std::thread starter([&] {
    for (int i = 0; i < writers; ++i) {
      std::this_thread::sleep_until(start + std::chrono::seconds(i));
      games[std::size_t(i)] =
          StartWriter(in + "/shot" + std::to_string(i) + "." + from, files[std::size_t(i)], fill);
      started = i + 1;
    }
  });
  std::vector<PassRun> passes;
  int ended = 0;
  for (bool last = false; !last;) {
    last = ended == writers;
    passes.push_back(RunPass(program, in, out, from, log));
    for (int i = 0; i < started; ++i) {
      pid_t& game = games[std::size_t(i)];
      if (game > 0 && ::waitpid(game, nullptr, WNOHANG) == game) {
        game = 0;
        ++ended;
      }
    }
  }
  starter.join();
  const double total = Ms(Clock::now() - start);

  int whole = 0, broken = 0, missing = 0, extra = 0;
  for (int i = 0; i < writers; ++i) {
    const std::string picture = out + "/shot" + std::to_string(i) + ".png";
    if (!fs::exists(picture)) {
      ++missing;
      continue;
    }
    (RowsDiffering(picture, pictures[std::size_t(i)]) == 0 ? whole : broken) += 1;
  }
  if (fs::exists(out)) {
    for (const auto& e : fs::directory_iterator(out)) {
      const std::string name = e.path().filename().string();
      extra += name.find(" (") != std::string::npos || name.front() == '.' ? 1 : 0;
    }
  }
  const long left = std::distance(fs::directory_iterator(in), fs::directory_iterator());
  std::vector<double> ms;
  for (const PassRun& p : passes) ms.push_back(p.ms);
  std::sort(ms.begin(), ms.end());
  std::printf("%s: %d games filling a %s over %lld ms, %zu passes back to back in %.0f ms\n",
              program.c_str(), writers, from, static_cast<long long>(fill.count()), passes.size(),
              total);
  std::printf(
      "  pictures whole %d, broken %d, missing %d, extra (N) or temporaries %d, "
      "screenshots left %ld\n",
      whole, broken, missing, extra, left);
  std::printf(
      "  pass ms: min %.0f, median %.0f, max %.0f; skip lines \"may still be being "
      "written\": %d\n",
      ms.front(), ms[ms.size() / 2], ms.back(), CountLines(log, "may still be being written"));

  // A screenshot saved half a second before its game quits, then the automatic pass.
  fs::remove_all(folder);
  fs::create_directories(in);
  const kestrello::Bitmap late = bench::FlatScreenshot(99, 1280, 720);
  const pid_t game = StartWriter(in + "/late." + std::string(from), Encoded(late, tga),
                                 std::chrono::milliseconds(100));
  ::waitpid(game, nullptr, 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const PassRun pass = RunPass(program, in, out, from, log);
  std::printf("  saved 0.5 s before its game quit: the pass took %.0f ms, exit %d, picture %s\n",
              pass.ms, pass.status,
              !fs::exists(out + "/late.png")                ? "missing"
              : RowsDiffering(out + "/late.png", late) == 0 ? "whole"
                                                            : "broken");

  // One look at every process's open files, as a pass makes before each batch of deletes.
  std::vector<kestrello::FileKey> keys;
  struct stat st {};
  if (::stat(argv[0], &st) == 0) keys.push_back({st.st_dev, st.st_ino});
  int processes = 0, descriptors = 0;
  for (const auto& p : fs::directory_iterator("/proc")) {
    const std::string name = p.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    ++processes;
    std::error_code ec;
    for (fs::directory_iterator fd(p.path() / "fd", ec), end; !ec && fd != end; fd.increment(ec)) {
      ++descriptors;
    }
  }
  timespec a{}, b{};
  constexpr int kLooks = 50;
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &a);
  for (int i = 0; i < kLooks; ++i) kestrello::FilesOpenForWriting("/proc", keys);
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &b);
  const double cpu_ms = (double(b.tv_sec - a.tv_sec) * 1e3 + double(b.tv_nsec - a.tv_nsec) / 1e6);
  std::printf("  one look at the open files of %d processes (%d descriptors): %.2f ms CPU\n",
              processes, descriptors, cpu_ms / kLooks);
  fs::remove_all(folder);
  return whole == writers && extra == 0 && left == 0 ? 0 : 1;
}
