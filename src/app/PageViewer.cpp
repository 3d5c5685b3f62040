#include "app/PageViewer.h"

#include <QImage>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTextDocument>

namespace kestrello {
namespace {

bool IsWebUrl(const QUrl& url) {
  return url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https");
}

}  // namespace

PageViewer::PageViewer(QWidget* parent)
    : QTextBrowser(parent), network_(new QNetworkAccessManager(this)) {
  // Links on the page (the donation button) open in the desktop's browser.
  setOpenLinks(false);
  setOpenExternalLinks(true);
  setFrameShape(QFrame::NoFrame);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setFocusPolicy(Qt::NoFocus);
}

void PageViewer::Navigate(const QUrl& url) {
  page_ = url;
  QNetworkRequest request(url);
  request.setTransferTimeout(timeoutMs_);
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                       QNetworkRequest::NoLessSafeRedirectPolicy);
  QNetworkReply* reply = network_->get(request);
  connect(reply, &QNetworkReply::finished, this, [this, reply] { PageFinished(reply); });
}

void PageViewer::PageFinished(QNetworkReply* reply) {
  reply->deleteLater();
  if (reply->error() != QNetworkReply::NoError) {
    // The counterpart of a browser's error page: a title that is not the page's.
    clear();
    emit titleChanged(QStringLiteral("Navigation canceled"));
    return;
  }
  setHtml(QString::fromUtf8(reply->readAll()));
  emit titleChanged(document()->metaInformation(QTextDocument::DocumentTitle));
}

QVariant PageViewer::loadResource(int type, const QUrl& name) {
  if (type != QTextDocument::ImageResource) return {};
  QUrl url = page_.resolved(name);
  // A remote page may show remote images only; it never reaches local files.
  if (!IsWebUrl(url)) return {};
  if (auto it = images_.constFind(url); it != images_.constEnd()) return QImage::fromData(*it);
  if (!pending_.contains(url)) {
    pending_.insert(url);
    QNetworkRequest request(url);
    request.setTransferTimeout(timeoutMs_);
    QNetworkReply* reply = network_->get(request);
    connect(reply, &QNetworkReply::finished, this,
            [this, reply, name] { ImageFinished(reply, name); });
  }
  return {};
}

void PageViewer::ImageFinished(QNetworkReply* reply, const QUrl& name) {
  reply->deleteLater();
  if (reply->error() != QNetworkReply::NoError) return;
  QByteArray bytes = reply->readAll();
  images_.insert(page_.resolved(name), bytes);
  document()->addResource(QTextDocument::ImageResource, name, QImage::fromData(bytes));
  // Lay the page out again so the image takes its place.
  document()->markContentsDirty(0, document()->characterCount());
  viewport()->update();
}

}  // namespace kestrello
