#include "app/DesktopNotifier.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QImage>
#include <QUrl>
#include <QVariantMap>

#include "app/DesktopOpener.h"
#include "convert/PassNotice.h"

namespace kestrello {
namespace {

const char* const kService = "org.freedesktop.Notifications";
const char* const kPath = "/org/freedesktop/Notifications";
const char* const kInterface = "org.freedesktop.Notifications";
// A service that has not answered by then never will: its reply (the id "Open folder"
// names) is given up.
constexpr int kReplyTimeoutMs = 5000;
// Notifications whose folder is kept for a click; a service that never says it closed
// them must not make the list grow without end.
constexpr std::size_t kFoldersKept = 32;

// The "image-data" hint: width, height, row stride, alpha, bits per sample, channels, RGBA
// bytes, as the notification service expects the (iiibiiay) structure.
struct ImageData {
  QImage image;
};

QDBusArgument& operator<<(QDBusArgument& out, const ImageData& data) {
  const QImage& image = data.image;
  out.beginStructure();
  out << image.width() << image.height() << static_cast<int>(image.bytesPerLine()) << true << 8 << 4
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
  pass.folder = QString::fromStdString(NoticeFolder(result));
  pass.converted = result.converted;
  for (const std::string& name : SkippedFileNames(result)) {
    pass.skippedFiles << QString::fromStdString(name);
  }
  pass.gameIcon = gameIcon;
  return pass;
}

NotificationText NotificationFor(const PassSummary& pass) {
  std::vector<std::string> skipped;
  for (const QString& name : pass.skippedFiles) skipped.push_back(name.toStdString());
  const PassNotice notice =
      NoticeOfPass(pass.gameName.toStdString(), pass.folder.toStdString(), pass.converted, skipped);
  return {QString::fromStdString(notice.summary), QString::fromStdString(notice.body),
          notice.warning};
}

DesktopNotifier::DesktopNotifier(QDBusConnection bus, QObject* parent)
    : QObject(parent), bus_(std::move(bus)) {
  qDBusRegisterMetaType<ImageData>();
  if (!bus_.isConnected()) return;
  // QDBusConnection::connect takes its slot only by signature.
  bus_.connect(QLatin1String(kService), QLatin1String(kPath), QLatin1String(kInterface),
               QStringLiteral("ActionInvoked"), this, SLOT(OnActionInvoked(uint, QString)));
  bus_.connect(QLatin1String(kService), QLatin1String(kPath), QLatin1String(kInterface),
               QStringLiteral("NotificationClosed"), this, SLOT(OnNotificationClosed(uint, uint)));
}

void DesktopNotifier::OnActionInvoked(uint id, const QString& action) {
  const auto found = folders_.find(id);
  if (found == folders_.end() || action != QLatin1String(kOpenFolderAction)) return;
  OpenWithDesktop(QUrl::fromLocalFile(found->second));
}

void DesktopNotifier::OnNotificationClosed(uint id, uint) { folders_.erase(id); }

void DesktopNotifier::AutomaticPassEnded(const PassSummary& pass) {
  const NotificationText text = NotificationFor(pass);
  if (text.summary.isEmpty() || !bus_.isConnected()) return;

  QVariantMap hints;
  hints.insert(QStringLiteral("desktop-entry"), QStringLiteral("kestrello"));
  hints.insert(QStringLiteral("category"), text.warning ? QStringLiteral("transfer.error")
                                                        : QStringLiteral("transfer.complete"));
  if (!text.warning && !pass.gameIcon.isNull()) {
    const QImage image =
        pass.gameIcon.pixmap(32, 32).toImage().convertToFormat(QImage::Format_RGBA8888);
    if (!image.isNull()) {
      hints.insert(QStringLiteral("image-data"), QVariant::fromValue(ImageData{image}));
    }
  }

  QDBusMessage call =
      QDBusMessage::createMethodCall(QLatin1String(kService), QLatin1String(kPath),
                                     QLatin1String(kInterface), QStringLiteral("Notify"));
  QStringList actions;
  if (!pass.folder.isEmpty()) {
    actions << QLatin1String(kOpenFolderAction) << QStringLiteral("Open folder");
  }
  call << QStringLiteral("Kestrello") << 0u
       << (text.warning ? QStringLiteral("dialog-warning") : QStringLiteral("kestrello"))
       << text.summary << text.body << actions << hints << -1;
  call.setAutoStartService(true);
  if (actions.isEmpty()) {
    bus_.send(call);
    return;
  }
  // Never waited for: the reply brings the id that a click on "Open folder" will name
  // (a desktop without the service answers with an error, which is of no use).
  auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call, kReplyTimeoutMs), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this,
          [this, folder = pass.folder](QDBusPendingCallWatcher* finished) {
            finished->deleteLater();
            const QDBusPendingReply<uint> reply = *finished;
            if (reply.isError()) return;
            if (folders_.size() >= kFoldersKept) folders_.erase(folders_.begin());
            folders_[reply.value()] = folder;
          });
}

}  // namespace kestrello
