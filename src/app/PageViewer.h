// A small page viewer for the support panel: fetches one HTML page (and the images it
// shows) without blocking, displays it, and reports the page's title.
#pragma once

#include <QHash>
#include <QSet>
#include <QTextBrowser>
#include <QUrl>

class QNetworkAccessManager;
class QNetworkReply;

namespace kestrello {

class PageViewer : public QTextBrowser {
  Q_OBJECT
 public:
  explicit PageViewer(QWidget* parent = nullptr);

  // Starts loading `url`; returns at once. Every title the page reports is signalled.
  void Navigate(const QUrl& url);
  // Time after which a page that does not answer counts as failed.
  void SetTimeoutMs(int ms) { timeoutMs_ = ms; }

 signals:
  // The document's title; a page that fails to load reports an error title instead.
  void titleChanged(const QString& title);

 protected:
  QVariant loadResource(int type, const QUrl& name) override;

 private:
  void PageFinished(QNetworkReply* reply);
  void ImageFinished(QNetworkReply* reply, const QUrl& name);

  QNetworkAccessManager* network_;
  QUrl page_;
  int timeoutMs_ = 15000;
  QHash<QUrl, QByteArray> images_;
  QSet<QUrl> pending_;
};

}  // namespace kestrello
