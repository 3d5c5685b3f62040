/*
 * Keeps profiles in a vector ordered by the ids Append hands out from lastId_, so IndexOf can
 * binary search. Add and Update cut the texts through Storable. Loads decode whole records through
 * DecodeRecord and ProfileOf and keep the four flag bytes as read. Saves encode each entry through
 * RecordOf with its current run-time state. Clear empties entries_ but leaves lastId_, so ids keep
 * rising across reloads.
 */
#include "profiles/GamesList.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>

#include "platform/AtomicFile.h"
#include "platform/FileDescriptor.h"
#include "platform/FileError.h"
#include "platform/ReadFully.h"
#include "platform/RegularFile.h"
#include "profiles/ProfileRecord.h"

namespace kestrello {
namespace {

using FlagBytes = std::array<std::uint8_t, 4>;

// Profiles therefore yield flag bytes of 0 or 1, while bytes read from a file may be any non-zero
// value.
std::uint8_t Flag(bool value) { return value ? 1 : 0; }

FlagBytes FlagsOf(const GameProfile& p) {
  return {Flag(p.AutoConvert), Flag(p.ResizeImages), Flag(p.KeepOriginal), Flag(p.UseDirMask)};
}

std::string Cut(const std::string& text, std::size_t capacity) {
  return text.substr(0, Utf8CutLength(text, capacity));
}

// The texts as the record can hold them.
GameProfile Storable(GameProfile p) {
  // The texts are cut to 50 bytes for the name, 255 for the executable and both folders, and 75
  // for the mask. Update therefore compares the text as it will be stored.
  p.GameName = Cut(p.GameName, kGameNameCapacity);
  p.ExeFile = Cut(p.ExeFile, kPathCapacity);
  p.InputFolder = Cut(p.InputFolder, kPathCapacity);
  p.OutputFolder = Cut(p.OutputFolder, kPathCapacity);
  p.DirMask = Cut(p.DirMask, kDirMaskCapacity);
  return p;
}

GameProfile ProfileOf(const ProfileRecord& r) {
  GameProfile p;
  p.GameName = r.GameName.str();
  p.ExeFile = r.ExeFile.str();
  // The code is cast as read, so a code of no format is kept and written back unchanged.
  p.InputFormat = static_cast<PictureFormat>(r.InputFormat);
  p.OutputFormat = static_cast<PictureFormat>(r.OutputFormat);
  // Any non-zero byte reads as true.
  p.AutoConvert = r.AutoConvert != 0;
  p.ResizeImages = r.ResizeImages != 0;
  p.KeepOriginal = r.KeepOriginal != 0;
  p.UseDirMask = r.UseDirMask != 0;
  p.ResizeWidth = r.ResizeWidth;
  p.ResizeHeight = r.ResizeHeight;
  p.JpegQuality = r.JpegQuality;
  p.InputFolder = r.InputFolder.str();
  p.OutputFolder = r.OutputFolder.str();
  p.DirMask = r.DirMask.str();
  return p;
}

// The record of a stored profile: the filler is 0, the run-time flags are written as they
// are now.
ProfileRecord RecordOf(const GameProfile& p, const ProfileState& state, const FlagBytes& flags) {
  ProfileRecord r;
  r.GameName.assign(p.GameName);
  r.ExeFile.assign(p.ExeFile);
  r.InputFormat = static_cast<std::uint8_t>(p.InputFormat);
  r.OutputFormat = static_cast<std::uint8_t>(p.OutputFormat);
  // GameRunning and Converting come from the run-time state, not from the profile or the flag
  // bytes.
  r.GameRunning = Flag(state.running);
  // The four flags come from the entry's bytes, so a file byte of 2 is written back as 2 until
  // Update replaces it.
  r.AutoConvert = flags[0];
  r.Converting = Flag(state.converting);
  r.ResizeImages = flags[1];
  r.KeepOriginal = flags[2];
  r.UseDirMask = flags[3];
  r.ResizeWidth = p.ResizeWidth;
  r.ResizeHeight = p.ResizeHeight;
  r.JpegQuality = p.JpegQuality;
  r.InputFolder.assign(p.InputFolder);
  r.OutputFolder.assign(p.OutputFolder);
  r.DirMask.assign(p.DirMask);
  return r;
}

}  // namespace

void GamesList::Append(GameProfile profile, const FlagBytes& flagBytes) {
  // The pre-increment makes 1 the first id. Appending at the end with a larger id keeps entries_
  // ascending.
  entries_.push_back({ProfileId{++lastId_}, std::move(profile), ProfileState{}, flagBytes});
}

void GamesList::AppendRecord(const std::uint8_t* bytes) {
  const ProfileRecord record = DecodeRecord(bytes);
  // A record's own run-time flags and filler mean nothing to this run.
  Append(ProfileOf(record),
         {record.AutoConvert, record.ResizeImages, record.KeepOriginal, record.UseDirMask});
}

ProfileId GamesList::Add(const GameProfile& profile) {
  GameProfile stored = Storable(profile);
  // Flags taken from the profile replace whatever bytes the file held.
  const FlagBytes flags = FlagsOf(stored);
  Append(std::move(stored), flags);
  return entries_.back().id;
}

bool GamesList::Update(ProfileId id, const GameProfile& profile) {
  // For an unknown id, Position throws before anything changes.
  Entry& entry = entries_[Position(id)];
  GameProfile stored = Storable(profile);
  const FlagBytes flags = FlagsOf(stored);
  // A file byte of 2 becoming 1 counts as a change even though the bool is the same, so updating
  // with an identical profile can still return true.
  const bool changed = stored != entry.profile || flags != entry.flagBytes;
  entry.profile = std::move(stored);
  entry.flagBytes = flags;
  return changed;
}

void GamesList::Delete(ProfileId id) {
  // erase keeps the order, so the entries stay ascending for IndexOf.
  entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(Position(id)));
}

const GamesList::Entry& GamesList::EntryAt(int index) const {
  if (index < 0 || index >= Count()) {
    throw std::out_of_range("List index out of bounds (" + std::to_string(index) + ")");
  }
  return entries_[static_cast<std::size_t>(index)];
}

const GameProfile& GamesList::At(int index) const { return EntryAt(index).profile; }
ProfileId GamesList::IdAt(int index) const { return EntryAt(index).id; }

int GamesList::IndexOf(ProfileId id) const {
  // lower_bound needs entries_ ascending by id and gives the first entry whose id is not below
  // `id`.
  const auto at = std::lower_bound(entries_.begin(), entries_.end(), id,
                                   [](const Entry& e, ProfileId wanted) { return e.id < wanted; });
  // For a deleted id, lower_bound may land on a larger id, hence the equality check.
  return at != entries_.end() && at->id == id ? static_cast<int>(at - entries_.begin()) : -1;
}

std::size_t GamesList::Position(ProfileId id) const {
  const int index = IndexOf(id);
  if (index < 0) {
    throw std::out_of_range("No profile with id " + std::to_string(static_cast<std::uint32_t>(id)));
  }
  return static_cast<std::size_t>(index);
}

const GameProfile* GamesList::Find(ProfileId id) const {
  const int index = IndexOf(id);
  return index < 0 ? nullptr : &entries_[static_cast<std::size_t>(index)].profile;
}

ProfileState GamesList::State(ProfileId id) const { return entries_[Position(id)].state; }

void GamesList::SetRunning(ProfileId id, bool running) {
  entries_[Position(id)].state.running = running;
}

void GamesList::SetConverting(ProfileId id, bool converting) {
  entries_[Position(id)].state.converting = converting;
}

void GamesList::SetSteamGames(ProfileId id, std::vector<std::string> app_ids) {
  entries_[Position(id)].state.steam_games = std::move(app_ids);
}

void GamesList::LoadFromMemory(const std::uint8_t* data, std::size_t size) {
  Clear();
  // Only whole records count: a size of 2000 gives 2 records, and the last 168 bytes are ignored.
  for (std::size_t n = size / kProfileRecordSize, i = 0; i < n; ++i) {
    AppendRecord(data + i * kProfileRecordSize);
  }
}

void GamesList::LoadFromFile(const std::string& path, ProfileFileAccess access) {
  Clear();
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    // A missing file, or a path through something that is not a folder, gives an empty list
    // without error.
    if (errno == ENOENT || errno == ENOTDIR) return;  // the first start
    ThrowLastFileError();
  }
  if (S_ISDIR(st.st_mode)) return;
  // Opening some devices does something; they are refused before they are opened.
  if (!S_ISREG(st.st_mode)) ThrowNotRegularFile(path, st.st_mode);

  FileDescriptor file(
      OpenRegularFile(path, access == ProfileFileAccess::kReadOnly ? O_RDONLY : O_RDWR));
  if (file.get() < 0) ThrowLastFileError();
  // The size comes from the opened descriptor, so it describes the file actually read even if
  // `path` changed after the stat.
  if (::fstat(file.get(), &st) != 0) ThrowLastFileError();
  const auto records = static_cast<std::uint64_t>(st.st_size) / kProfileRecordSize;

  constexpr std::size_t kChunk = 64;
  // Reads 64 records (58,624 bytes) at a time.
  std::vector<std::uint8_t> buffer(kChunk * kProfileRecordSize);
  for (std::uint64_t done = 0; done < records;) {
    const std::size_t want =
        static_cast<std::size_t>(std::min<std::uint64_t>(kChunk, records - done));
    const ssize_t got = ReadFully(file.get(), buffer.data(), want * kProfileRecordSize);
    if (got < 0) ThrowLastFileError();
    // Partial reads keep their whole records. With 64 wanted and 30,000 bytes got, 32 records are
    // appended before the throw below.
    const std::size_t whole = std::size_t(got) / kProfileRecordSize;
    for (std::size_t i = 0; i < whole; ++i) AppendRecord(buffer.data() + i * kProfileRecordSize);
    done += whole;
    // The file shrank while it was read.
    if (whole < want) throw FileError(kReadBeyondEnd);
  }
}

void GamesList::WriteTo(ByteSink& sink) const {
  std::uint8_t bytes[kProfileRecordSize];
  for (const Entry& entry : entries_) {
    EncodeRecord(RecordOf(entry.profile, entry.state, entry.flagBytes), bytes);
    sink.Write(bytes, sizeof bytes);
  }
}

void GamesList::SaveToFile(const std::string& path) const {
  // The writer would write a device or a FIFO in place, and wait on a FIFO's reader.
  struct stat st {};
  // A failed stat, such as a file that does not exist yet, goes on to AtomicFile. stat follows a
  // symbolic link, so a link to a regular file is accepted.
  if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    ThrowNotRegularFile(path, st.st_mode);
  }
  AtomicFile file(path);
  WriteTo(file);
  // Commit comes only after every record is written, so an exception from WriteTo leaves before
  // it.
  file.Commit();
}

}  // namespace kestrello
