/*
 * Finds each Steam screenshot's game folder name for %game%: the constructor splits the remote
 * folder into Steam install and user and reads the app titles once, logging each unreadable file,
 * and FolderOf then maps an entry's app id to a folder name, caching it per id.
 */
#include "convert/EntryGames.h"

#include "games/GameFolderName.h"

namespace kestrello {

SteamRemote SplitSteamRemote(const std::string& remote) {
  std::string path = remote;
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  // remote, 760, <user>, userdata: the user is the third name from the end.
  std::size_t end = path.size();
  // Taken from the end: for "/s/userdata/42/760/remote/" the names are remote, 760, 42 and
  // userdata, so the root is "/s" and the user "42"; fewer than four slashes give an empty result.
  std::string names[4];
  for (std::string& name : names) {
    const std::size_t slash = path.rfind('/', end - 1);
    if (slash == std::string::npos) return {};
    name = path.substr(slash + 1, end - slash - 1);
    end = slash;
  }
  return {path.substr(0, end), names[2]};
}

EntryGames::EntryGames(const std::string& remote, LogSink& log, const std::string& log_prefix,
                       ConversionLedger* ledger)
    : remote_(remote), ledger_(ledger) {
  if (remote_.empty()) return;
  const SteamRemote where = SplitSteamRemote(remote_);
  titles_ = ReadSteamTitles(where.root, where.user);
  for (const GameSourceError& error : titles_.errors) {
    log.Log(log_prefix + error.file + ": " + error.reason);
  }
}

std::string EntryGames::FolderOf(const std::string& name) {
  if (remote_.empty()) return {};
  const std::string app_id = name.substr(0, name.find('/'));
  // The cache keeps the ledger from being asked again for an app already seen.
  if (const auto known = folders_.find(app_id); known != folders_.end()) return known->second;
  std::string title;
  if (const auto found = titles_.by_app_id.find(app_id); found != titles_.by_app_id.end()) {
    title = found->second;
    if (ledger_ != nullptr) ledger_->RememberTitle(remote_, app_id, title);
  } else if (ledger_ != nullptr) {
    title = ledger_->LastTitle(remote_, app_id);  // a game no longer installed
  }
  std::string folder = GameFolderName(title);
  // A title that yields no usable folder name, or no title at all, falls back to a name made from
  // the app id.
  if (folder.empty()) folder = UnknownSteamGameTitle(app_id);
  return folders_[app_id] = folder;
}

}  // namespace kestrello
