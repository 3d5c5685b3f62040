/*
 * Builds the Support box's contents at fixed positions: a PageViewer for the donation page, a
 * credit line and two links. DonatePageUrl checks the configured address and adds the program's
 * name, Navigate loads it or hides the viewer at once, and PageTitleChanged hides the viewer when
 * the loaded page's title is not "Donate", uncovering the fallback label beneath. An
 * application-wide event filter, installed by the constructor and removed by the destructor, keeps
 * right clicks from the page.
 */
#include "app/SupportPanel.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QEvent>
#include <QGroupBox>
#include <QLabel>
#include <QMouseEvent>
#include <QUrlQuery>

#include "app/PageViewer.h"

namespace kestrello {
namespace {

// A link drawn in its palette's link colour, also after the desktop's theme changes: rich
// text would otherwise keep the colour of the application's palette when it was parsed.
class LinkLabel : public QLabel {
 public:
  // Caption and target are kept so the markup can be rebuilt whenever the palette changes.
  LinkLabel(QWidget* parent, QString caption, QString href)
      : QLabel(parent), caption_(std::move(caption)), href_(std::move(href)) {
    setTextFormat(Qt::RichText);
    Fill();
  }

 protected:
  void changeEvent(QEvent* event) override {
    QLabel::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) Fill();
  }

 private:
  void Fill() {
    // Both parts are escaped, so a quote or '<' in either cannot break the markup.
    setText(QStringLiteral("<a href=\"%1\" style=\"color:%2;\">%3</a>")
                .arg(href_.toHtmlEscaped(), palette().color(QPalette::Link).name(),
                     caption_.toHtmlEscaped()));
  }

  QString caption_;
  QString href_;
};

QLabel* MakeLink(QGroupBox* box, const char* name, const QString& caption, const QString& href,
                 int left, int top) {
  auto* label = new LinkLabel(box, caption, href);
  label->setObjectName(QString::fromLatin1(name));
  label->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
  label->setOpenExternalLinks(true);  // opened by the desktop's browser or mail program
  label->setCursor(Qt::PointingHandCursor);
  // A right click on a link opens no menu.
  label->setContextMenuPolicy(Qt::NoContextMenu);
  label->move(left, top);
  // Sized after its text is set, so the label fits the link at the given position.
  label->adjustSize();
  return label;
}

}  // namespace

SupportPanel::SupportPanel(QGroupBox* groupBox) : QObject(groupBox) {
  donatePage_ = new PageViewer(groupBox);
  donatePage_->setObjectName(QStringLiteral("donatePage"));
  donatePage_->setGeometry(8, 16, 153, 57);
  donatePage_->raise();  // lies over the fallback label until it is hidden
  // Any page whose title is not exactly "Donate" hides the viewer.
  connect(donatePage_, &PageViewer::titleChanged, this, &SupportPanel::PageTitleChanged);

  creditLine_ = new QLabel(
      QStringLiteral("Kestrello 1.0, made with care by the Kestrello developers."), groupBox);
  creditLine_->setObjectName(QStringLiteral("creditLine"));
  creditLine_->move(248, 16);
  creditLine_->adjustSize();

  const QString site = QString::fromLatin1(kWebSiteUrl);
  const QString mail = QString::fromLatin1(kMailAddress);
  siteLink_ = MakeLink(groupBox, "siteLink", site, site, 292, 36);
  mailLink_ = MakeLink(groupBox, "mailLink", mail, QStringLiteral("mailto:") + mail, 288, 56);

  // Installed on the whole application, so events for the viewport reach eventFilter first; every
  // other event in the program passes through it too, hence the early return there.
  qApp->installEventFilter(this);
}

SupportPanel::~SupportPanel() { qApp->removeEventFilter(this); }

QUrl SupportPanel::DonatePageUrl(const QString& address) {
  QUrl url(address.trimmed(), QUrl::TolerantMode);  // as typed: a space is taken for %20
  if (!url.isValid() || url.host().isEmpty() ||
      (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https")))
    return {};
  QUrlQuery query(url);
  // An address that already names "program" keeps its own value; otherwise "program=Kestrello 1.0"
  // joins its other query items.
  if (!query.hasQueryItem(QStringLiteral("program"))) {
    query.addQueryItem(QStringLiteral("program"), QStringLiteral("Kestrello 1.0"));
    url.setQuery(query);
  }
  return url;
}

void SupportPanel::Navigate(const QUrl& url) {
  if (url.isEmpty()) {
    donatePage_->hide();  // no page was set: the fallback without asking anyone
    return;
  }
  donatePage_->Navigate(url);
}

void SupportPanel::PageTitleChanged(const QString& title) {
  // Exact and case-sensitive: any other title, empty included, hides it.
  if (title != QLatin1String("Donate")) donatePage_->hide();
}

bool SupportPanel::eventFilter(QObject* watched, QEvent* event) {
  // Only the page's viewport is filtered; other widgets' events pass untouched.
  if (watched != donatePage_->viewport()) return false;
  switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
      // Press and release are both swallowed, so the page sees neither half of a right click;
      // other buttons pass.
      return static_cast<QMouseEvent*>(event)->button() == Qt::RightButton;
    case QEvent::ContextMenu:
      // Only a menu asked for by the mouse is swallowed; one from the keyboard passes.
      return static_cast<QContextMenuEvent*>(event)->reason() == QContextMenuEvent::Mouse;
    default: return false;
  }
}

}  // namespace kestrello
