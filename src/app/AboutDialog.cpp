/*
 * Builds the About box. LibraryVersions lists each library's name and version, and the constructor
 * stacks the icon, a rich-text description, the watcher line and a Close button in a fixed-size
 * vertical layout. The description carries the program's facts, one table row per library and,
 * when any path is given, a table of where the program keeps its files. The watcher label is
 * created before ShowWatcher first fills it, and callers refresh it later through ShowWatcher.
 */
#include "app/AboutDialog.h"

#include <cstdio>  // jpeglib.h needs FILE

#include <QDialogButtonBox>
#include <QLabel>
#include <QVBoxLayout>

#include <avif/avif.h>
#include <jpeglib.h>
#include <png.h>
#include <webp/decode.h>
#include <zlib.h>
#if __has_include(<libdeflate.h>)
#include <libdeflate.h>
#endif

#include "gui/AppIcon.h"

// libjpeg-turbo's version is a bare token sequence (2.1.5), not a string.
#define KESTRELLO_TEXT(x) #x
// Two levels of macro let the argument expand before it is stringized; KESTRELLO_TEXT alone would
// give the macro's own name instead of its value.
#define KESTRELLO_STRING(x) KESTRELLO_TEXT(x)

namespace kestrello {

// The build must define these three macros as string literals, or this file does not compile.
const char* const kProgramVersion = KESTRELLO_VERSION;
const char* const kProjectSite = KESTRELLO_SITE;
const char* const kProgramLicense = KESTRELLO_LICENSE;

QList<LibraryVersion> LibraryVersions() {
  QList<LibraryVersion> libraries;
  QString qt = QString::fromLatin1(qVersion());
  // The version running and the version compiled against can differ; only then is the second added
  // in brackets, so one version shows when they match.
  if (qt != QLatin1String(QT_VERSION_STR)) {
    qt += QStringLiteral(" (built with %1)").arg(QLatin1String(QT_VERSION_STR));
  }
  libraries.append({QStringLiteral("Qt"), qt});
#ifdef LIBJPEG_TURBO_VERSION
  // libjpeg-turbo and libdeflate tell their version only to the code built against them.
  libraries.append(
      {QStringLiteral("libjpeg-turbo"), QStringLiteral(KESTRELLO_STRING(LIBJPEG_TURBO_VERSION))});
#else
  // Plain libjpeg gives only its integer API version, shown as a number.
  libraries.append({QStringLiteral("libjpeg"), QString::number(JPEG_LIB_VERSION)});
#endif
  libraries.append({QStringLiteral("libpng"), QString::fromLatin1(png_get_libpng_ver(nullptr))});
  libraries.append({QStringLiteral("zlib"), QString::fromLatin1(zlibVersion())});
#ifdef LIBDEFLATE_VERSION_STRING
  libraries.append({QStringLiteral("libdeflate"), QStringLiteral(LIBDEFLATE_VERSION_STRING)});
#endif
  // libwebp packs its version as 0xMMmmpp.
  const int webp = WebPGetDecoderVersion();
  // For example 0x010302 splits into 1, 3 and 2 and shows as "1.3.2".
  libraries.append(
      {QStringLiteral("libwebp"),
       QStringLiteral("%1.%2.%3").arg(webp >> 16).arg((webp >> 8) & 0xFF).arg(webp & 0xFF)});
  libraries.append({QStringLiteral("libavif"), QString::fromLatin1(avifVersion())});
  return libraries;
}

AboutDialog::AboutDialog(QWidget* parent, const AboutFiles& files) : QDialog(parent) {
  setObjectName(QStringLiteral("AboutDialog"));
  setWindowTitle(QStringLiteral("About Kestrello"));

  auto* icon = new QLabel(this);
  icon->setPixmap(ApplicationIcon().pixmap(64, 64));
  icon->setAlignment(Qt::AlignHCenter);

  QString libraries;
  // Names and versions are escaped because the label renders rich text.
  for (const LibraryVersion& library : LibraryVersions()) {
    libraries += QStringLiteral("<tr><td>%1</td><td>&nbsp;&nbsp;%2</td></tr>")
                     .arg(library.name.toHtmlEscaped(), library.version.toHtmlEscaped());
  }
  QString places;
  auto place = [&places](const char* what, const QString& path) {
    // A path that is not known adds no row; with no rows at all, the table is left out below.
    if (path.isEmpty()) return;
    places += QStringLiteral("<tr><td>%1</td><td>&nbsp;&nbsp;%2</td></tr>")
                  .arg(QString::fromUtf8(what), path.toHtmlEscaped());
  };
  place("Profiles and settings:", files.dataFolder);
  place("History:", files.historyFile);
  if (!places.isEmpty()) places = QStringLiteral("<table>%1</table>").arg(places);
  const QString site = QString::fromLatin1(kProjectSite);
  auto* text = new QLabel(this);
  text->setObjectName(QStringLiteral("AboutText"));
  text->setTextFormat(Qt::RichText);
  // Together with the interaction flags, this makes the site link open in the external browser
  // rather than emit a signal.
  text->setOpenExternalLinks(true);
  text->setTextInteractionFlags(Qt::TextBrowserInteraction);
  // QString::arg fills markers by number, not by position in the text: version %1, licence %2,
  // site %3 (used twice), libraries %4, places %5.
  text->setText(
      QStringLiteral("<h3>Kestrello %1</h3>"
                     "<p>Watches your games and converts the screenshots they leave behind.</p>"
                     "<p>Licence: %2</p>"
                     "<p><a href=\"%3\">%3</a></p>"
                     "%5"
                     "<p>Runs on:</p><table>%4</table>")
          .arg(QString::fromLatin1(kProgramVersion), QString::fromLatin1(kProgramLicense),
               site.toHtmlEscaped(), libraries, places));

  watcher_ = new QLabel(this);
  watcher_->setObjectName(QStringLiteral("AboutWatcher"));
  watcher_->setTextFormat(Qt::PlainText);
  watcher_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  // Until a caller reports a real status, the line shows a default-constructed WatcherStatus.
  ShowWatcher({});

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::close);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(icon);
  layout->addWidget(text);
  layout->addWidget(watcher_);
  layout->addWidget(buttons);
  // SetFixedSize sizes the dialog to the layout's size hint, so the user cannot resize it.
  layout->setSizeConstraint(QLayout::SetFixedSize);
}

void AboutDialog::ShowWatcher(const WatcherStatus& watcher) {
  QString state;
  // With no default case, a state outside these four leaves `state` empty and the line ends after
  // the colon.
  switch (watcher.state) {
    case WatcherStatus::State::kNotInstalled: state = QStringLiteral("not installed"); break;
    case WatcherStatus::State::kNotRunning: state = QStringLiteral("not running"); break;
    case WatcherStatus::State::kWaiting:
      state = QStringLiteral("waiting while Kestrello runs (process %1)").arg(watcher.process);
      break;
    case WatcherStatus::State::kWatching:
      state = QStringLiteral("watching (process %1)").arg(watcher.process);
      break;
  }
  watcher_->setText(QStringLiteral("Watching without the window: ") + state);
}

}  // namespace kestrello
