// The ordered list of game profiles, and the profile file it is loaded from and saved to.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ByteSink.h"
#include "profiles/GameProfile.h"

namespace kestrello {

// How the profile file is opened for loading: the window opens it for writing too, as the
// profile file has always been; kestrello-convert never writes it and only reads.
enum class ProfileFileAccess { kReadWrite, kReadOnly };

class GamesList {
 public:
  GamesList() = default;
  ~GamesList() { Clear(); }
  GamesList(const GamesList&) = delete;
  GamesList& operator=(const GamesList&) = delete;

  int Count() const noexcept { return static_cast<int>(records_.size()); }
  void Clear();

  // Appends a new record; GameRunning and Converting start at 0. Texts are cut to their
  // field's capacity.
  void AddProfile(std::string_view GameName, std::string_view ExeFile, PictureFormat InputFormat,
                  PictureFormat OutputFormat, std::string_view InputFolder,
                  std::string_view OutputFolder, std::string_view DirMask, bool AutoConvert,
                  bool ResizeImages, bool KeepOriginal, bool UseDirMask, std::int32_t ResizeWidth,
                  std::int32_t ResizeHeight, std::int32_t JpegQuality);
  // Appends a copy (names and masks cut to capacity, run-time flags cleared, meaningless
  // bytes not carried over).
  void AddRecord(const TGameProfile& record);
  // Overwrites the 14 persistent fields; GameRunning, Converting and the filler stay.
  void UpdateProfile(int index, std::string_view GameName, std::string_view ExeFile,
                     PictureFormat InputFormat, PictureFormat OutputFormat,
                     std::string_view InputFolder, std::string_view OutputFolder,
                     std::string_view DirMask, bool AutoConvert, bool ResizeImages,
                     bool KeepOriginal, bool UseDirMask, std::int32_t ResizeWidth,
                     std::int32_t ResizeHeight, std::int32_t JpegQuality);
  void SetRunning(int index, bool running);
  void SetConverting(int index, bool converting);
  void DeleteProfile(int index);
  TGameProfile GetProfile(int index) const;

  // Replaces the contents with the file's whole records; a missing file (or a folder of
  // that name) gives an empty list. Throws FileError; records read before a failure stay.
  // A FIFO or a device is refused with an error naming it, without blocking.
  void LoadFromFile(const std::string& path,
                    ProfileFileAccess access = ProfileFileAccess::kReadWrite);
  // Writes every record to a temporary file in the same folder, flushes it to disk and
  // renames it over `path` (through a symbolic link to its target), so a failure leaves
  // the previous file whole. Anything at `path` but a regular file is refused with an
  // error naming it. Throws FileError.
  void SaveToFile(const std::string& path) const;

  // The same over bytes in memory: replaces the contents with the whole records of
  // `data`, and writes every record to `sink`.
  void LoadFromMemory(const std::uint8_t* data, std::size_t size);
  void WriteTo(ByteSink& sink) const;

 private:
  // Throws std::out_of_range "List index out of bounds (%d)".
  void CheckIndex(int index) const;

  std::vector<std::unique_ptr<TGameProfile>> records_;
};

}  // namespace kestrello
