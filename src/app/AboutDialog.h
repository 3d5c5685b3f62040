// The About box: the program's name, version, licence and site, and the libraries it runs
// on with their versions. Opened from the tray menu and the profile list's context menu.
#pragma once

#include <QDialog>
#include <QList>
#include <QString>

#include "platform/WatchUnit.h"

class QLabel;

namespace kestrello {

// From the build's project description.
extern const char* const kProgramVersion;
extern const char* const kProjectSite;
extern const char* const kProgramLicense;  // an SPDX identifier

struct LibraryVersion {
  QString name;
  QString version;  // the one in use where the library tells it, else the one built with
};

// Qt, libjpeg-turbo, libpng, zlib and libdeflate.
QList<LibraryVersion> LibraryVersions();

// Where the program keeps what it knows, named in the box so a user can find it.
struct AboutFiles {
  QString dataFolder;   // profiles.dat and kestrello.ini
  QString historyFile;  // the log of every run
};

class AboutDialog : public QDialog {
  Q_OBJECT
 public:
  explicit AboutDialog(QWidget* parent = nullptr, const AboutFiles& files = {});

  // The line on the watch without the window, told each time the box is shown.
  void ShowWatcher(const WatcherStatus& watcher);

 private:
  QLabel* watcher_ = nullptr;
};

}  // namespace kestrello
