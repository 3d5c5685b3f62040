/*
 * Keeps an SQLite ledger recording which screenshot became which picture, with the settings and
 * file identities involved, plus remembered titles per folder and app id. The constructor makes
 * the folder and calls OpenFile. OpenFile turns on WAL, refuses a later layout, runs a quick
 * check, creates tables only for a new or older layout, then prepares every statement. Each result
 * code goes through Check: damage sets the file aside and opens a new one, and other failures
 * close the connection through Fail. Once db_ is null, every method returns at once and callers
 * compare screenshots with their pictures instead.
 */
#include "convert/ConversionLedger.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>

#include "platform/DataFolder.h"
#include "platform/FileError.h"

namespace kestrello {
namespace {

// Long enough for another pass's write to end; short enough that a ledger a program holds
// locked costs a pass two seconds once, before it goes on without it.
constexpr int kBusyTimeoutMs = 2000;
// The layout of the table below; a ledger of a later layout is left alone.
constexpr int kLayout = 2;  // PRAGMA user_version; 2 added the titles

// One row per screenshot and wanted picture name, keyed by (folder, name, wanted). WITHOUT ROWID
// stores the rows in key order.
constexpr const char* kCreateTable = R"sql(
CREATE TABLE IF NOT EXISTS conversions (
  folder TEXT NOT NULL,
  name TEXT NOT NULL,
  wanted TEXT NOT NULL,
  device INTEGER NOT NULL,
  inode INTEGER NOT NULL,
  size INTEGER NOT NULL,
  modified_ns INTEGER NOT NULL,
  format INTEGER NOT NULL,
  quality INTEGER NOT NULL,
  resize_width INTEGER NOT NULL,
  resize_height INTEGER NOT NULL,
  version INTEGER NOT NULL,
  picture TEXT NOT NULL,
  picture_device INTEGER NOT NULL,
  picture_inode INTEGER NOT NULL,
  picture_size INTEGER NOT NULL,
  picture_modified_ns INTEGER NOT NULL,
  PRIMARY KEY (folder, name, wanted)
) WITHOUT ROWID)sql";

constexpr const char* kCreateTitles = R"sql(
CREATE TABLE IF NOT EXISTS titles (
  folder TEXT NOT NULL,
  app_id TEXT NOT NULL,
  title TEXT NOT NULL,
  PRIMARY KEY (folder, app_id)
) WITHOUT ROWID)sql";

constexpr const char* kFindTitle = "SELECT title FROM titles WHERE folder = ?1 AND app_id = ?2";
constexpr const char* kRecordTitle = "INSERT OR REPLACE INTO titles VALUES (?1, ?2, ?3)";

constexpr const char* kFind =
    "SELECT device, inode, size, modified_ns, format, quality, resize_width, resize_height, "
    "version, picture, picture_device, picture_inode, picture_size, picture_modified_ns "
    "FROM conversions WHERE folder = ?1 AND name = ?2 AND wanted = ?3";
// INSERT OR REPLACE overwrites an existing row with the same key, so recording a screenshot again
// updates its row rather than failing.
constexpr const char* kRecord =
    "INSERT OR REPLACE INTO conversions VALUES "
    "(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17)";
// Read by DropVanished to find rows whose files may be gone.
constexpr const char* kOfFolder = "SELECT name, wanted, picture FROM conversions WHERE folder = ?1";
constexpr const char* kDrop =
    "DELETE FROM conversions WHERE folder = ?1 AND name = ?2 AND wanted = ?3";

// Packs a timespec into one integer; 3 s and 5 ns give 3000000005.
std::int64_t Nanoseconds(const timespec& t) {
  return std::int64_t(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

// Division truncates toward zero, so a negative value leaves a negative remainder that is borrowed
// from the seconds. For example, -1 ns gives tv_sec -1 and tv_nsec 999999999.
timespec FromNanoseconds(std::int64_t ns) {
  timespec t{};
  t.tv_sec = time_t(ns / 1'000'000'000);
  t.tv_nsec = long(ns % 1'000'000'000);
  if (t.tv_nsec < 0) t.tv_nsec += 1'000'000'000, --t.tv_sec;
  return t;
}

// A prepared statement of the ledger's connection, reset after each use: before a failure
// is handled, since that may close the connection.
struct Statement {
  // A failed prepare leaves s null; Statements::Ready checks for that before any statement is
  // used.
  Statement(sqlite3* db, const char* sql) { sqlite3_prepare_v2(db, sql, -1, &s, nullptr); }
  ~Statement() { sqlite3_finalize(s); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  void Text(int i, const std::string& text) {
    // The text is bound by pointer and explicit length, so it needs no terminator and an embedded
    // NUL is kept.
    sqlite3_bind_text(s, i, text.data(), int(text.size()), SQLITE_STATIC);
  }
  void Int(int i, std::int64_t value) { sqlite3_bind_int64(s, i, value); }
  std::int64_t IntAt(int i) const { return sqlite3_column_int64(s, i); }
  std::string TextAt(int i) const {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(s, i));
    // A NULL column gives an empty string. The byte count is read after sqlite3_column_text, so it
    // matches the text returned.
    return text ? std::string(text, std::size_t(sqlite3_column_bytes(s, i))) : std::string();
  }
  int Step() { return sqlite3_step(s); }
  // Ready for the next use, its texts let go (they were bound without a copy).
  void Reset() {
    sqlite3_reset(s);
    sqlite3_clear_bindings(s);
  }
  sqlite3_stmt* s = nullptr;
};

bool IsDamage(int code) {
  // Extended result codes are on, so only the low byte holds the primary code compared here.
  code &= 0xff;
  return code == SQLITE_CORRUPT || code == SQLITE_NOTADB;
}

// Local time as year, month and day, a dash, then hours, minutes and seconds: 15 characters, well
// within the 32-byte buffer.
std::string TimeSuffix() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &local);
  return text;
}

}  // namespace

struct ConversionLedger::Statements {
  explicit Statements(sqlite3* db)
      : find(db, kFind),
        record(db, kRecord),
        of_folder(db, kOfFolder),
        drop(db, kDrop),
        find_title(db, kFindTitle),
        record_title(db, kRecordTitle) {}
  // All six statements must be prepared; one null statement makes the ledger unusable.
  bool Ready() const {
    return find.s && record.s && of_folder.s && drop.s && find_title.s && record_title.s;
  }
  Statement find, record, of_folder, drop, find_title, record_title;
};

std::string DefaultLedgerPath() { return StateFolder() + kLedgerFileName; }

// Quality is recorded only for JPEG and WebP; every other format records 0, so a PNG profile's
// quality value never enters its settings. The resize size counts only when resizing is on;
// otherwise the two fields stay as PictureSettings leaves them.
PictureSettings PictureSettingsOf(const GameProfile& profile) {
  PictureSettings settings;
  settings.format = int(profile.OutputFormat);
  const bool has_quality =
      profile.OutputFormat == PictureFormat::kJpg || profile.OutputFormat == PictureFormat::kWebp;
  settings.quality = has_quality ? profile.JpegQuality : 0;
  if (profile.ResizeImages) {
    settings.resize_width = profile.ResizeWidth;
    settings.resize_height = profile.ResizeHeight;
  }
  return settings;
}

// True only for a regular file whose identity matches the recorded one. A missing file, a folder
// or a changed file all give false.
bool PictureAsRecorded(const std::string& path, const FileIdentity& recorded) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
         SameIdentity(IdentityOf(st), recorded);
}

ConversionLedger::ConversionLedger(std::string path, LogSink& log, std::string log_prefix)
    : path_(std::move(path)), log_(log), prefix_(std::move(log_prefix)) {
  // A folder that cannot be made leaves db_ null, so every later call does nothing.
  try {
    CreateFolders(FolderPart(path_));
  } catch (const FileError& e) {
    Fail(e.what());
    return;
  }
  OpenFile();
}

ConversionLedger::~ConversionLedger() { Close(); }

void ConversionLedger::Close() {
  statements_.reset();
  sqlite3_close_v2(db_);
  db_ = nullptr;
}

// Opens and checks the file; false when it cannot be used as it is (closed, with the
// problem logged, or set aside and begun anew).
bool ConversionLedger::OpenFile() {
  const int opened =
      sqlite3_open_v2(path_.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  // sqlite3_open_v2 can hand back a handle even when it fails, so Check reads that handle's
  // message and Fail closes it.
  if (opened != SQLITE_OK) return Check(opened, "open");
  struct stat st {};
  // The device and inode opened are kept so that SetAside can tell whether the file at path_ is
  // still this one.
  if (::stat(path_.c_str(), &st) == 0) opened_ = {st.st_dev, st.st_ino};
  sqlite3_extended_result_codes(db_, 1);
  sqlite3_busy_timeout(db_, kBusyTimeoutMs);
  // WAL lets passes read while another writes; NORMAL syncs less often than FULL.
  if (!Exec("PRAGMA journal_mode=WAL") || !Exec("PRAGMA synchronous=NORMAL")) return false;
  bool older = false;
  {
    Statement layout(db_, "PRAGMA user_version");
    const int step = layout.s ? layout.Step() : sqlite3_errcode(db_);
    if (step != SQLITE_ROW) return Check(step, "read");
    // A layout newer than kLayout is refused untouched, since its tables may differ from those
    // this code reads and writes.
    if (layout.IntAt(0) > kLayout) {
      Fail("a later version of Kestrello wrote it");
      return false;
    }
    older = layout.IntAt(0) < kLayout;
  }
  {
    // quick_check(1) stops at the first problem. A sound file yields the single row "ok"; any
    // other text describes the damage, and the file is set aside.
    Statement check(db_, "PRAGMA quick_check(1)");
    const int step = check.s ? check.Step() : sqlite3_errcode(db_);
    if (step != SQLITE_ROW) return Check(step, "check");
    if (const std::string verdict = check.TextAt(0); verdict != "ok") {
      SetAside(verdict);
      return false;
    }
  }
  // Only a new ledger, or one of an earlier layout, is written to here: a pass that finds
  // another holding it for a while can still read it.
  const std::string layout = "PRAGMA user_version=" + std::to_string(kLayout);
  // CREATE TABLE IF NOT EXISTS keeps existing rows, so a layout-1 ledger only gains the titles
  // table before its version is raised.
  if (older && (!Exec(kCreateTable) || !Exec(kCreateTitles) || !Exec(layout.c_str()))) {
    return false;
  }
  statements_ = std::make_unique<Statements>(db_);
  if (!statements_->Ready()) return Check(sqlite3_errcode(db_), "read");
  return true;
}

bool ConversionLedger::Exec(const char* sql) {
  return Check(sqlite3_exec(db_, sql, nullptr, nullptr, nullptr), "write");
}

// Success codes, including DONE when no row is found, pass silently. The message is read before
// Fail or SetAside closes the connection.
bool ConversionLedger::Check(int code, const char* what) {
  if (code == SQLITE_OK || code == SQLITE_DONE || code == SQLITE_ROW) return true;
  const std::string reason = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(code);
  // Damage leads to a set-aside only once per ledger. Later damage found through Check goes to
  // Fail, which keeps SetAside and OpenFile from calling each other again.
  if (IsDamage(code) && !set_aside_) {
    SetAside(reason);
  } else if ((code & 0xff) == SQLITE_BUSY || (code & 0xff) == SQLITE_LOCKED) {
    Fail(std::string("another program holds it locked: ") + what + ": " + reason);
  } else {
    Fail(reason);
  }
  return false;
}

void ConversionLedger::Fail(const std::string& reason) {
  Close();
  log_.Log(prefix_ + "the conversion ledger " + path_ + " cannot be used (" + reason +
           "): screenshots are compared with their pictures instead.");
}

// Moves a damaged ledger (with its write-ahead log) out of the way, never deleting it, and
// begins a new one. Another pass may have set it aside and begun anew already: a file that
// is no longer the one opened is left alone.
void ConversionLedger::SetAside(const std::string& reason) {
  set_aside_ = true;
  Close();
  struct stat st {};
  // The comparison with opened_ means a file another pass has already replaced is not renamed; the
  // reopen below then uses that newer file.
  if (::stat(path_.c_str(), &st) == 0 && FileKey{st.st_dev, st.st_ino} == opened_) {
    const std::string aside = path_ + ".damaged-" + TimeSuffix();
    if (::rename(path_.c_str(), aside.c_str()) != 0) {
      Fail("it is damaged (" + reason +
           ") and cannot be set aside: " + FileErrorText(FileErrorCodeFromErrno(errno)));
      return;
    }
    // The write-ahead log and shared-memory files follow under the same suffix. A failed rename
    // here, as when a file does not exist, is ignored.
    for (const char* part : {"-wal", "-shm"}) {
      ::rename((path_ + part).c_str(), (aside + part).c_str());
    }
    log_.Log(prefix_ + "the conversion ledger " + path_ + " is damaged (" + reason +
             "): it is kept as " + aside + " and a new one is begun.");
  }
  // Reopens at path_, creating an empty ledger when the old one was moved.
  OpenFile();
}

std::optional<LedgerRow> ConversionLedger::Find(const std::string& folder, const std::string& name,
                                                const std::string& wanted) {
  if (db_ == nullptr) return std::nullopt;
  Statement& find = statements_->find;
  find.Text(1, folder);
  find.Text(2, name);
  find.Text(3, wanted);
  const int step = find.Step();
  // A missing row gives SQLITE_DONE, which Check accepts without a log line; only a real error is
  // reported or sets the file aside.
  if (step != SQLITE_ROW) {
    find.Reset();
    Check(step, "read");
    return std::nullopt;
  }
  LedgerRow row;
  row.folder = folder;
  row.name = name;
  row.wanted = wanted;
  row.screenshot = {dev_t(find.IntAt(0)), ino_t(find.IntAt(1)), off_t(find.IntAt(2)),
                    FromNanoseconds(find.IntAt(3))};
  row.settings = {int(find.IntAt(4)), int(find.IntAt(5)), int(find.IntAt(6)), int(find.IntAt(7)),
                  int(find.IntAt(8))};
  row.picture = find.TextAt(9);
  // An empty stored picture means the picture lies at the wanted path itself, which is how Record
  // writes that case.
  if (row.picture.empty()) row.picture = wanted;
  row.picture_file = {dev_t(find.IntAt(10)), ino_t(find.IntAt(11)), off_t(find.IntAt(12)),
                      FromNanoseconds(find.IntAt(13))};
  find.Reset();
  return row;
}

void ConversionLedger::Record(const LedgerRow& row) {
  if (db_ == nullptr) return;
  Statement& record = statements_->record;
  record.Text(1, row.folder);
  record.Text(2, row.name);
  record.Text(3, row.wanted);
  record.Int(4, std::int64_t(row.screenshot.device));
  record.Int(5, std::int64_t(row.screenshot.inode));
  record.Int(6, row.screenshot.size);
  record.Int(7, Nanoseconds(row.screenshot.modified));
  record.Int(8, row.settings.format);
  record.Int(9, row.settings.quality);
  record.Int(10, row.settings.resize_width);
  record.Int(11, row.settings.resize_height);
  record.Int(12, row.settings.version);
  // The usual case, a picture under its own name, costs no second path.
  const std::string picture = row.picture == row.wanted ? std::string() : row.picture;
  record.Text(13, picture);
  record.Int(14, std::int64_t(row.picture_file.device));
  record.Int(15, std::int64_t(row.picture_file.inode));
  record.Int(16, row.picture_file.size);
  record.Int(17, Nanoseconds(row.picture_file.modified));
  const int step = record.Step();
  record.Reset();
  Check(step, "write");
}

// Drops rows of folder whose screenshot is missing from present, but only when both the screenshot
// and its picture are also gone from disk. present must be sorted, because it is searched with
// binary_search.
void ConversionLedger::DropVanished(const std::string& folder,
                                    const std::vector<std::string>& present) {
  if (db_ == nullptr) return;
  struct Gone {
    std::string name, wanted;
  };
  std::vector<Gone> gone;
  {
    Statement& rows = statements_->of_folder;
    rows.Text(1, folder);
    int step;
    while ((step = rows.Step()) == SQLITE_ROW) {
      std::string name = rows.TextAt(0);
      if (std::binary_search(present.begin(), present.end(), name)) continue;
      std::string wanted = rows.TextAt(1);
      const std::string picture = rows.TextAt(2);
      struct stat st {};
      // lstat counts a dangling symbolic link as present, so its row is kept.
      if (::lstat((folder + "/" + name).c_str(), &st) == 0 ||
          ::lstat((picture.empty() ? wanted : picture).c_str(), &st) == 0) {
        continue;
      }
      gone.push_back({std::move(name), std::move(wanted)});
    }
    rows.Reset();
    if (!Check(step, "read")) return;
  }
  // Rows are gathered first and deleted only after the reading statement is reset. BEGIN IMMEDIATE
  // takes the write lock up front, so all deletions are committed together.
  if (gone.empty() || !Exec("BEGIN IMMEDIATE")) return;
  Statement& drop = statements_->drop;
  for (const Gone& g : gone) {
    drop.Text(1, folder);
    drop.Text(2, g.name);
    drop.Text(3, g.wanted);
    const int step = drop.Step();
    drop.Reset();
    if (!Check(step, "write")) return;  // closed, and its transaction with it
  }
  Exec("COMMIT");
}

std::string ConversionLedger::LastTitle(const std::string& folder, const std::string& app_id) {
  if (db_ == nullptr) return {};
  Statement& find = statements_->find_title;
  find.Text(1, folder);
  find.Text(2, app_id);
  const int step = find.Step();
  std::string title = step == SQLITE_ROW ? find.TextAt(0) : std::string();
  find.Reset();
  if (step != SQLITE_ROW) Check(step, "read");
  return title;
}

void ConversionLedger::RememberTitle(const std::string& folder, const std::string& app_id,
                                     const std::string& title) {
  // Skips empty titles and titles already stored, so repeated passes write nothing. LastTitle may
  // close a failing ledger, which is why db_ is tested after it.
  if (title.empty() || LastTitle(folder, app_id) == title || db_ == nullptr) return;
  Statement& record = statements_->record_title;
  record.Text(1, folder);
  record.Text(2, app_id);
  record.Text(3, title);
  const int step = record.Step();
  record.Reset();
  Check(step, "write");
}

}  // namespace kestrello
