// What the desktop's notification says after an automatic pass: the window's notifier and
// the watcher without a window send the same texts.
#pragma once

#include <string>
#include <vector>

#include "convert/ConvertPass.h"

namespace kestrello {

struct PassNotice {
  std::string summary;  // empty: nothing to say (nothing made, nothing skipped)
  std::string body;     // escaped: the service may read it as markup
  bool warning = false;
};

// The folder a pass's notification names and opens: where the pictures went, mask folders
// included; where none was made, the folder of the first screenshot skipped.
std::string NoticeFolder(const ConversionResult& result);

// The file names (not the paths) of the screenshots the pass skipped.
std::vector<std::string> SkippedFileNames(const ConversionResult& result);

PassNotice NoticeOfPass(const std::string& game_name, const std::string& folder, int converted,
                        const std::vector<std::string>& skipped_files);

}  // namespace kestrello
