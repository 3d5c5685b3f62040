// Output paths of converted pictures: the text helpers, the dir/file mask tokens, the
// composed output folder and file name, and the creation of missing folders.
#pragma once

#include <string>
#include <string_view>

#include "platform/LogSink.h"
#include "platform/RegionalSettings.h"
#include "profiles/GameProfile.h"

namespace kestrello {

// Every occurrence of `pattern` replaced, compared without regard to case (accented
// letters fold too); replaced text is not scanned again. An empty pattern finds nothing.
std::string ReplaceAllNoCase(std::string_view text, std::string_view pattern,
                             std::string_view replacement);

// The ten tokens %dd% %mm% %yyyy% %hh% %nn% %ss% %day% %month% %profile% %game%, in that
// order, after the mask's '/' are written as '\'. %game% is `game`, the screenshot's game
// as one folder name; empty: the profile's name made one (GameFolderName).
std::string ExpandDirMask(std::string_view text, const LocalTime& stamp,
                          std::string_view profile_name, const RegionalSettings& regional,
                          std::string_view game = {});

// OutputFolder + "\" + DirMask expanded when UseDirMask is set (the tokens of both, the
// mask's '/' as '\'), else OutputFolder + "\".
std::string ComposeOutputDir(const GameProfile& profile, const LocalTime& stamp,
                             const RegionalSettings& regional, std::string_view game = {});
// Folder text + source name with its last extension replaced by `extension`.
std::string OutputFileName(std::string_view output_dir, std::string_view source_name,
                           std::string_view extension);

// The screenshot's time stamp: its modification time in local time, seconds rounded down
// to an even number.
LocalTime ScreenshotStamp(std::time_t modified);

// The composed text as a path for this file system: backslashes become "/".
std::string ToNativePath(std::string_view text);

// Creates the missing folders of the folder part of `path`; true when it exists on
// return. On failure logs "Something went wrong with the directory creation, possible
// bug !" to `log` and returns false.
bool ForceOutputDir(std::string_view path, LogSink& log);
// The same, giving in `error` the errno of the first level that could not be made (0
// when the folder exists on return; ENOTDIR for a file in the way).
bool ForceOutputDir(std::string_view path, LogSink& log, int& error);

}  // namespace kestrello
