// The output half of converting one screenshot, on the pass's own thread and in entry
// order: its folder, a name that replaces no other picture, the atomic write, the delete
// of the screenshot that was read, and every log line of the entry.
#pragma once

#include <chrono>
#include <set>
#include <string>
#include <vector>

#include "convert/ConversionLedger.h"
#include "convert/ConvertPass.h"
#include "convert/ConverterTable.h"
#include "convert/EntryGames.h"
#include "convert/PictureTarget.h"
#include "convert/PreparedEntry.h"
#include "convert/WriteWatch.h"
#include "platform/OpenForWriting.h"
#include "platform/RegionalSettings.h"
#include "profiles/GameProfile.h"

namespace kestrello {

// The profile's input folder as a path of this file system, without a trailing '/'.
std::string InputFolderPath(const GameProfile& profile);

// Where the picture of the screenshot `name`, last modified at `modified`, goes before any
// " (2)": the output folder, the mask expanded for that time, the name with the output
// format's extension.
// `game` is the text of %game% (EntryGames::FolderOf).
std::string WantedPicturePath(const Converter& converter, const GameProfile& profile,
                              const RegionalSettings& regional, const std::string& name,
                              const timespec& modified, std::string_view game = {});

class EntryCommitter {
 public:
  // `environment` gives where the processes that may still write a screenshot are looked
  // for, and the wall clock that stale temporary files are judged by. `ledger`, where
  // given, tells each screenshot's own earlier picture and records each picture made for a
  // screenshot that stays.
  EntryCommitter(const Converter& converter, const GameProfile& profile, ConversionHost& host,
                 const RegionalSettings& regional, const PassEnvironment& environment,
                 ConversionLedger* ledger = nullptr, EntryGames* games = nullptr);

  // Commits the prepared entry of the screenshot `name`: logs a skipped one, writes a ready
  // one. A screenshot whose picture cannot be placed (its output folder cannot be made,
  // its name is too long for the file system) is skipped. Throws ConversionError naming
  // the file when the output side fails otherwise (no room, no permission). The
  // screenshot's delete waits in a short queue (see FinishDeletes).
  void Commit(const std::string& name, PreparedEntry& entry);

  // Logs "Game <name>: <file> skipped: <reason>" and records the skip.
  void Skip(const std::string& name, const std::string& reason);

  // Deletes the screenshots whose pictures are done, after one look at the processes: a
  // screenshot is deleted only while its path names the very file that was read and no
  // process has it open for writing. Commit runs this itself about once a second, so
  // that look costs little however many screenshots a pass has; the pass runs it before
  // it waits and when it ends, also by an error. Never throws but std::bad_alloc.
  void FinishDeletes();

  // What the entries committed so far did.
  ConversionResult& Result() { return result_; }

  // The path of the screenshot `name` of the profile's input folder.
  static std::string SourcePath(const GameProfile& profile, const std::string& name);

 private:
  void CommitOrThrow(const std::string& name, const std::string& source, PreparedEntry& entry,
                     std::string& current_file);
  struct PendingDelete {
    std::string name;
    std::string source;
    std::string picture;
    FileIdentity read;
  };
  void Place(const std::string& name, const std::string& source, const std::string& folder,
             PreparedEntry& entry, std::string& current_file);
  void Record(const std::string& name, const std::string& source, const std::string& wanted,
              const PreparedEntry& entry, const PictureTarget& target);
  void DeleteIfUnchanged(const PendingDelete& pending, const std::vector<FileKey>& written);

  const Converter& converter_;
  const GameProfile& profile_;
  ConversionHost& host_;
  const RegionalSettings& regional_;
  const std::string game_;
  const std::string input_folder_;
  ConversionLedger* const ledger_;
  EntryGames* const games_;
  const PictureSettings settings_;
  std::set<std::string> written_;          // pictures this pass wrote
  std::set<std::string> cleaned_folders_;  // folders cleared of stale temporary files
  const PassEnvironment& environment_;
  std::vector<PendingDelete> pending_;  // pictures done, screenshots not yet deleted
  std::chrono::steady_clock::time_point pending_since_;
  ConversionResult result_;
};

}  // namespace kestrello
