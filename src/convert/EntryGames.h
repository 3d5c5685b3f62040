// The game of each screenshot of a pass, for the mask token %game%: the profile's own in an
// ordinary folder; in a Steam user's folder of every game's screenshots
// (userdata/<user>/760/remote), the title of the app whose number names the screenshot's
// folder, so that every game's pictures go to a folder named after it.
#pragma once

#include <map>
#include <string>

#include "convert/ConversionLedger.h"
#include "games/SteamTitles.h"
#include "platform/LogSink.h"

namespace kestrello {

class EntryGames {
 public:
  // `remote` is the Steam user's folder, or empty for an ordinary folder (then nothing is
  // read). The titles are read once; each file that could not be read is logged once as
  // "<log_prefix><file>: <reason>". `ledger`, where given, keeps each title seen, for the
  // games no longer installed.
  EntryGames(const std::string& remote, LogSink& log, const std::string& log_prefix,
             ConversionLedger* ledger);

  // %game% for the entry `name` ("<appid>/screenshots/<file>" in a Steam folder): the title
  // as one folder name; empty in an ordinary folder, for the profile's own name.
  std::string FolderOf(const std::string& name);

 private:
  std::string remote_;
  ConversionLedger* ledger_;
  SteamTitles titles_;
  std::map<std::string, std::string, std::less<>> folders_;  // by app id
};

// Where `remote` (.../<root>/userdata/<user>/760/remote) says the Steam install and user
// are.
struct SteamRemote {
  std::string root;
  std::string user;
};
SteamRemote SplitSteamRemote(const std::string& remote);

}  // namespace kestrello
