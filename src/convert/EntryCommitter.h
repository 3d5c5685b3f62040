// The output half of converting one screenshot, on the pass's own thread and in entry
// order: its folder, a name that replaces no other picture, the atomic write, the delete
// of the screenshot that was read, and every log line of the entry.
#pragma once

#include <set>
#include <string>

#include "convert/ConvertPass.h"
#include "convert/ConverterTable.h"
#include "convert/PreparedEntry.h"
#include "platform/RegionalSettings.h"
#include "profiles/GameProfile.h"

namespace kestrello {

class EntryCommitter {
 public:
  EntryCommitter(const Converter& converter, const TGameProfile& profile, ConversionHost& host,
                 const RegionalSettings& regional);

  // Commits the prepared entry of the screenshot `name`: logs a skipped one, writes a ready
  // one. Throws ConversionError naming the file when the output side fails.
  void Commit(const std::string& name, PreparedEntry& entry);

  // What the entries committed so far did.
  ConversionResult& Result() { return result_; }

  // The path of the screenshot `name` of the profile's input folder.
  static std::string SourcePath(const TGameProfile& profile, const std::string& name);

 private:
  void CommitOrThrow(const std::string& name, const std::string& source, PreparedEntry& entry,
                     std::string& current_file);
  void DeleteIfUnchanged(const std::string& name, const std::string& source,
                         const std::string& picture, const FileIdentity& read);

  const Converter& converter_;
  const TGameProfile& profile_;
  ConversionHost& host_;
  const RegionalSettings& regional_;
  const std::string game_;
  std::set<std::string> written_;          // pictures this pass wrote
  std::set<std::string> cleaned_folders_;  // folders cleared of stale temporary files
  ConversionResult result_;
};

}  // namespace kestrello
