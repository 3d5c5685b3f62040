// The support box of the main window: the donation page viewer with its title check, the
// fallback label under it, the credit line and two links, and the filter that keeps right
// clicks away from the page.
#pragma once

#include <QObject>
#include <QString>
#include <QUrl>

class QGroupBox;
class QLabel;

namespace kestrello {

class PageViewer;

// Our donation page; "program" names this program and version.
inline constexpr const char* kDonatePageUrl =
    "https://kestrello.example.org/donate.html?program=Kestrello%201.0";
inline constexpr const char* kWebSiteUrl = "https://kestrello.example.org/";
inline constexpr const char* kMailAddress = "support@kestrello.example.org";

class SupportPanel : public QObject {
  Q_OBJECT
 public:
  // Fills `groupBox` (the " Support " box, which already holds the fallback label).
  explicit SupportPanel(QGroupBox* groupBox);
  ~SupportPanel() override;

  // Starts loading the page; start-up does not wait for it.
  void Navigate(const QUrl& url = QUrl(QString::fromLatin1(kDonatePageUrl)));

  PageViewer* DonatePage() const { return donatePage_; }

  // Hides the viewer for good unless the title is exactly "Donate".
  void PageTitleChanged(const QString& title);

 protected:
  // Swallows right-button presses and releases on the page content, and the context menu
  // they would open; everything else passes.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  PageViewer* donatePage_;
  QLabel* creditLine_;
  QLabel* siteLink_;
  QLabel* mailLink_;
};

}  // namespace kestrello
