// The ledger of conversions: for each screenshot converted while it was kept, the file it
// was, the picture it became and the settings that made it, in a SQLite database beside
// the history file. A pass asks it which screenshots are up to date and which earlier
// picture is a screenshot's own; a pass whose ledger cannot be used works without one.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "convert/ScreenshotFile.h"
#include "platform/LogSink.h"
#include "platform/OpenForWriting.h"
#include "profiles/GameProfile.h"

struct sqlite3;

namespace kestrello {

// Its file's name, beside the history file.
inline constexpr const char* kLedgerFileName = "conversions.db";

// StateFolder() + kLedgerFileName. Throws FileError when there is no home folder.
std::string DefaultLedgerPath();

// Raised whenever what a screenshot becomes changes for the same settings: an encoder's
// bytes, a decoder's pixels, the resize. A ledger row of another version is out of date.
inline constexpr int kPictureOutputVersion = 1;

// What made a picture besides its screenshot: any difference converts the screenshot again.
struct PictureSettings {
  int format = 0;
  int quality = 0;  // 0 where the format has none
  int resize_width = 0;
  int resize_height = 0;  // both 0 without a resize
  int version = kPictureOutputVersion;

  bool operator==(const PictureSettings&) const = default;
};

// The settings `profile` converts with.
PictureSettings PictureSettingsOf(const GameProfile& profile);

// One conversion: the screenshot `folder`/`name` as it was read, converted with `settings`
// into `picture`, which was to be `wanted` (its name before any " (2)").
struct LedgerRow {
  std::string folder;
  std::string name;
  std::string wanted;
  FileIdentity screenshot;
  PictureSettings settings;
  std::string picture;
  FileIdentity picture_file;  // as written
};

class ConversionLedger {
 public:
  // Opens the ledger at `path`, making it and its folder when missing. A ledger that
  // cannot be used (locked past the busy timeout, a read-only disk, a newer layout) is
  // left alone; a damaged one is set aside as "<path>.damaged-<time>" and a new one begun.
  // Either way the first problem is logged once, as "<log_prefix>the conversion ledger
  // <path> ...", and from then on the ledger answers nothing and records nothing.
  ConversionLedger(std::string path, LogSink& log, std::string log_prefix);
  ~ConversionLedger();
  ConversionLedger(const ConversionLedger&) = delete;
  ConversionLedger& operator=(const ConversionLedger&) = delete;

  bool Usable() const { return db_ != nullptr; }

  // The row of the screenshot `folder`/`name` for the picture `wanted`.
  std::optional<LedgerRow> Find(const std::string& folder, const std::string& name,
                                const std::string& wanted);
  // Records `row`, replacing the screenshot's earlier row for the same `wanted`.
  void Record(const LedgerRow& row);
  // Drops the rows of `folder` whose screenshot and picture are both gone. `present` are
  // the names the folder holds now (sorted): their rows stay without a look.
  void DropVanished(const std::string& folder, const std::vector<std::string>& present);

  // The title last seen of the app `app_id` whose screenshots the Steam folder `folder`
  // files by number, kept for a game no longer installed; empty when none was seen.
  std::string LastTitle(const std::string& folder, const std::string& app_id);
  void RememberTitle(const std::string& folder, const std::string& app_id,
                     const std::string& title);

 private:
  struct Statements;

  bool OpenFile();
  void Close();
  void SetAside(const std::string& reason);
  void Fail(const std::string& reason);
  bool Check(int code, const char* what);
  bool Exec(const char* sql);

  const std::string path_;
  LogSink& log_;
  const std::string prefix_;
  sqlite3* db_ = nullptr;
  std::unique_ptr<Statements> statements_;
  FileKey opened_;          // the file opened, so that one begun anew is never set aside
  bool set_aside_ = false;  // once per ledger: a new one that fails too is given up
};

// The identity of a picture as the ledger keeps it, compared with what is on disk now: the
// same regular file, of the same size and time.
bool PictureAsRecorded(const std::string& path, const FileIdentity& recorded);

}  // namespace kestrello
