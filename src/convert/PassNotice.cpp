#include "convert/PassNotice.h"

namespace kestrello {
namespace {

constexpr std::size_t kSkippedNamesShown = 5;

std::string Escaped(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string Counted(int n, const char* one, const char* many) {
  return n == 1 ? std::string("1 ") + one : std::to_string(n) + " " + many;
}

}  // namespace

std::string NoticeFolder(const ConversionResult& result) {
  if (!result.picture_folder.empty()) return result.picture_folder;
  if (result.skipped.empty()) return {};
  const std::string& first = result.skipped.front().file;
  return first.substr(0, first.find_last_of('/'));
}

std::vector<std::string> SkippedFileNames(const ConversionResult& result) {
  std::vector<std::string> names;
  for (const SkippedScreenshot& skipped : result.skipped) {
    names.push_back(skipped.file.substr(skipped.file.find_last_of('/') + 1));
  }
  return names;
}

PassNotice NoticeOfPass(const std::string& game_name, const std::string& folder, int converted,
                        const std::vector<std::string>& skipped_files) {
  PassNotice notice;
  const int skipped = int(skipped_files.size());
  if (converted <= 0 && skipped == 0) return notice;
  const std::string escaped_folder = Escaped(folder);
  if (skipped == 0) {
    notice.summary =
        game_name + ": " + Counted(converted, "screenshot converted", "screenshots converted");
    notice.body = escaped_folder;
    return notice;
  }
  notice.warning = true;
  notice.summary = game_name + ": " + Counted(skipped, "screenshot skipped", "screenshots skipped");
  std::string list;
  for (std::size_t i = 0; i < skipped_files.size() && i < kSkippedNamesShown; ++i) {
    if (i > 0) list += ", ";
    list += skipped_files[i];
  }
  list = Escaped(list);
  if (skipped_files.size() > kSkippedNamesShown) {
    list += " and " + std::to_string(skipped_files.size() - kSkippedNamesShown) + " more";
  }
  notice.body = "Not converted: " + list;
  if (converted > 0) {
    notice.body.append("\n").append(std::to_string(converted)).append(" converted to ");
    notice.body += escaped_folder;
  } else if (!folder.empty()) {
    notice.body += "\nLeft in " + escaped_folder;
  }
  return notice;
}

}  // namespace kestrello
