#include "profiles/GamesList.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "platform/AtomicFile.h"
#include "platform/FileDescriptor.h"
#include "platform/FileError.h"
#include "platform/RegularFile.h"

namespace kestrello {
namespace {

// Copies the meaningful characters only; the rest of the field stays 0.
template <std::size_t N>
void CopyString(ShortString<N>& to, const ShortString<N>& from) {
  std::size_t n = from.Length < N ? from.Length : N;
  to = ShortString<N>{};
  to.Length = static_cast<std::uint8_t>(n);
  std::memcpy(to.Chars, from.Chars, n);
}

std::uint8_t Flag(bool value) { return value ? 1 : 0; }

void SetPersistentFields(TGameProfile& p, std::string_view GameName, std::string_view ExeFile,
                         PictureFormat InputFormat, PictureFormat OutputFormat,
                         std::string_view InputFolder, std::string_view OutputFolder,
                         std::string_view DirMask, bool AutoConvert, bool ResizeImages,
                         bool KeepOriginal, bool UseDirMask, std::int32_t ResizeWidth,
                         std::int32_t ResizeHeight, std::int32_t JpegQuality) {
  p.GameName.assign(GameName);
  p.ExeFile.assign(ExeFile);
  p.InputFormat = InputFormat;
  p.OutputFormat = OutputFormat;
  p.InputFolder.assign(InputFolder);
  p.OutputFolder.assign(OutputFolder);
  p.DirMask.assign(DirMask);
  p.AutoConvert = Flag(AutoConvert);
  p.ResizeImages = Flag(ResizeImages);
  p.KeepOriginal = Flag(KeepOriginal);
  p.UseDirMask = Flag(UseDirMask);
  p.ResizeWidth = ResizeWidth;
  p.ResizeHeight = ResizeHeight;
  p.JpegQuality = JpegQuality;
}

// Reads up to `size` bytes; fewer only at the end of the file. Throws FileError.
std::size_t ReadFully(int fd, std::uint8_t* data, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    ssize_t n = ::read(fd, data + done, size - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      ThrowLastFileError();
    }
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return done;
}

}  // namespace

void GamesList::Clear() { records_.clear(); }

void GamesList::CheckIndex(int index) const {
  if (index < 0 || index >= Count()) {
    throw std::out_of_range("List index out of bounds (" + std::to_string(index) + ")");
  }
}

void GamesList::AddProfile(std::string_view GameName, std::string_view ExeFile,
                            PictureFormat InputFormat, PictureFormat OutputFormat,
                            std::string_view InputFolder, std::string_view OutputFolder,
                            std::string_view DirMask, bool AutoConvert, bool ResizeImages,
                            bool KeepOriginal, bool UseDirMask, std::int32_t ResizeWidth,
                            std::int32_t ResizeHeight, std::int32_t JpegQuality) {
  auto p = std::make_unique<TGameProfile>();
  SetPersistentFields(*p, GameName, ExeFile, InputFormat, OutputFormat, InputFolder,
                      OutputFolder, DirMask, AutoConvert, ResizeImages, KeepOriginal, UseDirMask,
                      ResizeWidth, ResizeHeight, JpegQuality);
  records_.push_back(std::move(p));
}

void GamesList::AddRecord(const TGameProfile& record) {
  auto p = std::make_unique<TGameProfile>();
  CopyString(p->GameName, record.GameName);
  CopyString(p->ExeFile, record.ExeFile);
  p->InputFormat = record.InputFormat;
  p->OutputFormat = record.OutputFormat;
  p->AutoConvert = record.AutoConvert;
  p->ResizeImages = record.ResizeImages;
  p->KeepOriginal = record.KeepOriginal;
  p->UseDirMask = record.UseDirMask;
  p->ResizeWidth = record.ResizeWidth;
  p->ResizeHeight = record.ResizeHeight;
  p->JpegQuality = record.JpegQuality;
  CopyString(p->InputFolder, record.InputFolder);
  CopyString(p->OutputFolder, record.OutputFolder);
  CopyString(p->DirMask, record.DirMask);
  // GameRunning, Converting and the filler start at 0.
  records_.push_back(std::move(p));
}

void GamesList::UpdateProfile(int index, std::string_view GameName, std::string_view ExeFile,
                               PictureFormat InputFormat, PictureFormat OutputFormat,
                               std::string_view InputFolder, std::string_view OutputFolder,
                               std::string_view DirMask, bool AutoConvert, bool ResizeImages,
                               bool KeepOriginal, bool UseDirMask, std::int32_t ResizeWidth,
                               std::int32_t ResizeHeight, std::int32_t JpegQuality) {
  CheckIndex(index);
  SetPersistentFields(*records_[static_cast<std::size_t>(index)], GameName, ExeFile, InputFormat,
                      OutputFormat, InputFolder, OutputFolder, DirMask, AutoConvert, ResizeImages,
                      KeepOriginal, UseDirMask, ResizeWidth, ResizeHeight, JpegQuality);
}

void GamesList::SetRunning(int index, bool running) {
  CheckIndex(index);
  records_[static_cast<std::size_t>(index)]->GameRunning = Flag(running);
}

void GamesList::SetConverting(int index, bool converting) {
  CheckIndex(index);
  records_[static_cast<std::size_t>(index)]->Converting = Flag(converting);
}

void GamesList::DeleteProfile(int index) {
  CheckIndex(index);
  records_.erase(records_.begin() + index);
}

TGameProfile GamesList::GetProfile(int index) const {
  CheckIndex(index);
  return *records_[static_cast<std::size_t>(index)];
}

void GamesList::LoadFromMemory(const std::uint8_t* data, std::size_t size) {
  Clear();
  for (std::size_t n = size / kProfileRecordSize, i = 0; i < n; ++i) {
    AddRecord(DecodeProfile(data + i * kProfileRecordSize));
  }
}

void GamesList::LoadFromFile(const std::string& path, ProfileFileAccess access) {
  Clear();
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return;  // the first start
    ThrowLastFileError();
  }
  if (S_ISDIR(st.st_mode)) return;
  // Opening some devices does something; they are refused before they are opened.
  if (!S_ISREG(st.st_mode)) ThrowNotRegularFile(path, st.st_mode);

  FileDescriptor file(
      OpenRegularFile(path, access == ProfileFileAccess::kReadOnly ? O_RDONLY : O_RDWR));
  if (file.get() < 0) ThrowLastFileError();
  if (::fstat(file.get(), &st) != 0) ThrowLastFileError();
  const auto records = static_cast<std::uint64_t>(st.st_size) / kProfileRecordSize;

  constexpr std::size_t kChunk = 64;
  std::vector<std::uint8_t> buffer(kChunk * kProfileRecordSize);
  for (std::uint64_t done = 0; done < records;) {
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(kChunk, records - done));
    const std::size_t got = ReadFully(file.get(), buffer.data(), want * kProfileRecordSize);
    const std::size_t whole = got / kProfileRecordSize;
    for (std::size_t i = 0; i < whole; ++i) {
      AddRecord(DecodeProfile(buffer.data() + i * kProfileRecordSize));
    }
    done += whole;
    // The file shrank while it was read.
    if (whole < want) throw FileError(kReadBeyondEnd);
  }
}

void GamesList::WriteTo(ByteSink& sink) const {
  std::uint8_t bytes[kProfileRecordSize];
  for (const auto& record : records_) {
    EncodeProfile(*record, bytes);
    sink.Write(bytes, sizeof bytes);
  }
}

void GamesList::SaveToFile(const std::string& path) const {
  // The writer would write a device or a FIFO in place, and wait on a FIFO's reader.
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    ThrowNotRegularFile(path, st.st_mode);
  }
  AtomicFile file(path);
  WriteTo(file);
  file.Commit();
}

}  // namespace kestrello
