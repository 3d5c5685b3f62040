/*
 * Turns the result of an automatic watch pass into a desktop notification and handles its one
 * action. The constructor gives SessionNotifications a callback that opens a folder when the
 * "open-folder" action comes back. AutomaticPassEnded adds that action only when a folder is
 * known, and stores the folder as the notice's context so the callback receives it.
 */
#include "cli/DesktopWatchNotifier.h"

#include <spawn.h>
#include <sys/wait.h>

#include <csignal>

#include "convert/PassNotice.h"

extern char** environ;

namespace kestrello {
namespace {

constexpr const char* kOpenFolderAction = "open-folder";

// The desktop's file manager on `folder`; never waited for, and never a zombie.
void OpenFolder(const std::string& folder) {
  // Ignoring SIGCHLD lets the system reap the spawned opener, so it is never waited for. This
  // setting holds for the whole process from then on.
  std::signal(SIGCHLD, SIG_IGN);
  char* argv[] = {const_cast<char*>("xdg-open"), const_cast<char*>(folder.c_str()), nullptr};
  pid_t pid = 0;
  ::posix_spawnp(&pid, "xdg-open", nullptr, nullptr, argv, environ);
}

}  // namespace

DesktopWatchNotifier::DesktopWatchNotifier()
    : notifications_([](const std::string& folder, const std::string& action) {
        if (action == kOpenFolderAction) OpenFolder(folder);
      }) {}

void DesktopWatchNotifier::AutomaticPassEnded(const GameProfile& profile,
                                              const ConversionResult& result) {
  const std::string folder = NoticeFolder(result);
  const PassNotice notice =
      NoticeOfPass(profile.GameName, folder, result.converted, SkippedFileNames(result));
  // An empty summary means there is nothing to announce, so no notification is sent.
  if (notice.summary.empty()) return;
  DesktopNotice sent;
  sent.app_name = "Kestrello";
  sent.icon = notice.warning ? "dialog-warning" : "kestrello";
  sent.summary = notice.summary;
  sent.body = notice.body;
  if (!folder.empty()) sent.actions.push_back({kOpenFolderAction, "Open folder"});
  sent.hints = {{"desktop-entry", "kestrello"},
                {"category", notice.warning ? "transfer.error" : "transfer.complete"}};
  sent.context = folder;
  notifications_.Send(sent);
}

}  // namespace kestrello
