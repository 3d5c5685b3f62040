// The ordered list of game profiles, each with a stable id and the run-time state kept
// beside it, and the profile file it is loaded from and saved to.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/ByteSink.h"
#include "profiles/GameProfile.h"

namespace kestrello {

// Bytes per profile in profiles.dat; the file is a plain run of such records.
inline constexpr std::size_t kProfileRecordSize = 916;

// Names one profile of a list for as long as the list holds it, whatever is added or
// deleted around it; never given to another profile of that list.
enum class ProfileId : std::uint32_t {};

// What the program knows of a profile while it runs; never read from the file.
struct ProfileState {
  bool running = false;     // the game was seen running
  bool converting = false;  // a pass for the game that ended is queued or runs
  // Of a profile that follows every Steam game: the app ids of those running, ascending.
  std::vector<std::string> steam_games;
};

// How the profile file is opened for loading: the window opens it for writing too, as the
// profile file has always been; kestrello-convert never writes it and only reads.
enum class ProfileFileAccess { kReadWrite, kReadOnly };

class GamesList {
 public:
  GamesList() = default;
  GamesList(const GamesList&) = delete;
  GamesList& operator=(const GamesList&) = delete;

  int Count() const noexcept { return static_cast<int>(entries_.size()); }
  void Clear() { entries_.clear(); }

  // Appends the profile, texts cut to what the file holds (never inside a UTF-8
  // character), neither running nor converting.
  ProfileId Add(const GameProfile& profile);
  // Replaces the stored profile (texts cut as by Add); its state stays. True when what the
  // file holds of it changed.
  bool Update(ProfileId id, const GameProfile& profile);
  void Delete(ProfileId id);

  // In list order, which is the file's. Throw std::out_of_range "List index out of bounds
  // (<index>)".
  const GameProfile& At(int index) const;
  ProfileId IdAt(int index) const;

  // -1 and nullptr for an id the list does not hold (any more).
  int IndexOf(ProfileId id) const;
  const GameProfile* Find(ProfileId id) const;
  bool Contains(ProfileId id) const { return IndexOf(id) >= 0; }

  // The run-time state; the file records it as it is when saved, and a load clears it.
  // Throw std::out_of_range for an id the list does not hold.
  ProfileState State(ProfileId id) const;
  void SetRunning(ProfileId id, bool running);
  void SetConverting(ProfileId id, bool converting);
  void SetSteamGames(ProfileId id, std::vector<std::string> app_ids);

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
  struct Entry {
    ProfileId id;
    GameProfile profile;
    ProfileState state;
    // AutoConvert, ResizeImages, KeepOriginal and UseDirMask as the file held them (any
    // byte but 0 is true): written back as they were until the profile is updated.
    std::array<std::uint8_t, 4> flagBytes;
  };

  void Append(GameProfile profile, const std::array<std::uint8_t, 4>& flagBytes);
  // Appends the record at `bytes` (kProfileRecordSize of them).
  void AppendRecord(const std::uint8_t* bytes);
  const Entry& EntryAt(int index) const;
  // The index of `id`; throws std::out_of_range "No profile with id <id>".
  std::size_t Position(ProfileId id) const;

  // Ascending: ids are handed out in increasing order and entries never move past another.
  std::vector<Entry> entries_;
  std::uint32_t lastId_ = 0;
};

}  // namespace kestrello
