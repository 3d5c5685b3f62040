#include "app/DesktopNotifier.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QImage>
#include <QVariantMap>

namespace kestrello {
namespace {

const char* const kService = "org.freedesktop.Notifications";
const char* const kPath = "/org/freedesktop/Notifications";
const char* const kInterface = "org.freedesktop.Notifications";
constexpr int kSkippedNamesShown = 5;

// The "image-data" hint: width, height, row stride, alpha, bits per sample, channels, RGBA
// bytes, as the notification service expects the (iiibiiay) structure.
struct ImageData {
  QImage image;
};

QDBusArgument& operator<<(QDBusArgument& out, const ImageData& data) {
  const QImage& image = data.image;
  out.beginStructure();
  out << image.width() << image.height() << static_cast<int>(image.bytesPerLine()) << true
      << 8 << 4
      << QByteArray(reinterpret_cast<const char*>(image.constBits()),
                    static_cast<int>(image.sizeInBytes()));
  out.endStructure();
  return out;
}

const QDBusArgument& operator>>(const QDBusArgument& in, ImageData&) { return in; }

}  // namespace
}  // namespace kestrello

Q_DECLARE_METATYPE(kestrello::ImageData)

namespace kestrello {

PassSummary SummaryOfPass(const GameProfile& profile, const ConversionResult& result,
                          const QIcon& gameIcon) {
  PassSummary pass;
  pass.gameName = QString::fromStdString(profile.GameName);
  pass.outputFolder = QString::fromStdString(profile.OutputFolder);
  pass.converted = result.converted;
  for (const SkippedScreenshot& skipped : result.skipped) {
    const std::string& path = skipped.file;
    pass.skippedFiles << QString::fromStdString(path.substr(path.find_last_of('/') + 1));
  }
  pass.gameIcon = gameIcon;
  return pass;
}

NotificationText NotificationFor(const PassSummary& pass) {
  NotificationText text;
  const int skipped = static_cast<int>(pass.skippedFiles.size());
  if (pass.converted <= 0 && skipped == 0) return text;
  const QString folder = pass.outputFolder.toHtmlEscaped();
  if (skipped == 0) {
    text.summary = pass.converted == 1
                       ? QStringLiteral("%1: 1 screenshot converted").arg(pass.gameName)
                       : QStringLiteral("%1: %2 screenshots converted")
                             .arg(pass.gameName)
                             .arg(pass.converted);
    text.body = folder;
    return text;
  }
  text.warning = true;
  text.summary = skipped == 1 ? QStringLiteral("%1: 1 screenshot skipped").arg(pass.gameName)
                              : QStringLiteral("%1: %2 screenshots skipped")
                                    .arg(pass.gameName)
                                    .arg(skipped);
  QStringList names = pass.skippedFiles.mid(0, kSkippedNamesShown);
  QString list = names.join(QStringLiteral(", ")).toHtmlEscaped();
  if (skipped > kSkippedNamesShown) {
    list += QStringLiteral(" and %1 more").arg(skipped - kSkippedNamesShown);
  }
  text.body = QStringLiteral("Not converted: %1").arg(list);
  if (pass.converted > 0) {
    text.body += QStringLiteral("\n%1 converted to %2").arg(pass.converted).arg(folder);
  }
  return text;
}

DesktopNotifier::DesktopNotifier(QDBusConnection bus) : bus_(std::move(bus)) {
  qDBusRegisterMetaType<ImageData>();
}

void DesktopNotifier::AutomaticPassEnded(const PassSummary& pass) {
  const NotificationText text = NotificationFor(pass);
  if (text.summary.isEmpty() || !bus_.isConnected()) return;

  QVariantMap hints;
  hints.insert(QStringLiteral("desktop-entry"), QStringLiteral("kestrello"));
  hints.insert(QStringLiteral("category"),
               text.warning ? QStringLiteral("transfer.error")
                            : QStringLiteral("transfer.complete"));
  if (!text.warning && !pass.gameIcon.isNull()) {
    const QImage image =
        pass.gameIcon.pixmap(32, 32).toImage().convertToFormat(QImage::Format_RGBA8888);
    if (!image.isNull()) {
      hints.insert(QStringLiteral("image-data"), QVariant::fromValue(ImageData{image}));
    }
  }

  QDBusMessage call = QDBusMessage::createMethodCall(
      QLatin1String(kService), QLatin1String(kPath), QLatin1String(kInterface),
      QStringLiteral("Notify"));
  call << QStringLiteral("Kestrello") << 0u
       << (text.warning ? QStringLiteral("dialog-warning") : QStringLiteral("kestrello"))
       << text.summary << text.body << QStringList() << hints << -1;
  // Fire and forget: the reply (or the error of a desktop without the service) is of no
  // use, and waiting for it would stall the window.
  call.setAutoStartService(true);
  bus_.send(call);
}

}  // namespace kestrello
