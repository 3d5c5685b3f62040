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

inline constexpr const char* kWebSiteUrl = "https://kestrello.example.org/";
inline constexpr const char* kMailAddress = "support@kestrello.example.org";

class SupportPanel : public QObject {
  Q_OBJECT
 public:
  // Fills `groupBox` (the " Support " box, which already holds the fallback label).
  explicit SupportPanel(QGroupBox* groupBox);
  ~SupportPanel() override;

  // The page at `address` (kestrello.ini's "DonatePage"), with "program" naming this
  // program and version; none (an empty URL) where the address is empty or not http(s).
  static QUrl DonatePageUrl(const QString& address);

  // Starts loading the page; start-up does not wait for it. An empty URL asks nothing of
  // the network and shows the fallback at once.
  void Navigate(const QUrl& url);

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
