/*
 * Shows the mask help in a fixed-size window: a read-only text box holding HelpLines with every
 * paragraph centred, and a Close button beneath. The constructor fills the box and then calls
 * FitHelpText, which starts from the dialog's font and picks a pixel size for the text box alone.
 * changeEvent runs that fit again whenever the dialog's font changes.
 */
#include "editor/MaskHelpDialog.h"

#include <algorithm>

#include <QEvent>
#include <QFontMetrics>
#include <QPushButton>
#include <QTextBlockFormat>
#include <QTextCursor>
#include <QTextEdit>

#include "editor/DialogFont.h"

namespace kestrello {

// Each empty entry becomes a blank paragraph once the constructor joins the list with newlines,
// and FitHelpText measures every entry as it stands.
QStringList MaskHelpDialog::HelpLines() {
  // Several lines end in spaces; they are part of the text.
  return {
      QStringLiteral("You can use a combination of the following masks:"),
      QString(),
      QStringLiteral("%dd%    : shows day as number.  "),
      QStringLiteral("%mm% : shows month as number  "),
      QStringLiteral("%yyyy% : shows years as number. "),
      QStringLiteral("%hh% : shows hour as number.  "),
      QStringLiteral("%nn% : shows minutes as number . "),
      QStringLiteral("%ss% : shows seconds as number.  "),
      QStringLiteral("%day%  : shows day name.  "),
      QStringLiteral("'%month% : shows month name. "),
      QStringLiteral("%profile%  : shows the profile name. "),
      QStringLiteral(
          "%game%  : shows the game's name (in Steam's folder of all games: each one's). "),
      QString(),
      QStringLiteral("The date and time that is used is those of the screenshot creation date!"),
      QString(),
      QStringLiteral(
          "You can add backslaches (\\) to create directories. if u don't place a backslash at"),
      QStringLiteral("the end of the mask it will be appended to the screenshots filename."),
      QStringLiteral(
          "A slash (/) works just like a backslash: %yyyy%/%mm%/ makes the same folders."),
      QString(),
      QStringLiteral(
          "It is adviced to use a mask with games that start their filenames with the same name"),
      QStringLiteral(
          "again when they are deleted (for example with quake 4, unreal tournament GOTY, ....)"),
      QStringLiteral(
          "This will prevent converted screenshots from being overwritten. Use a mask with the "),
      QStringLiteral(
          "time in it. For example adding %hh%%nn%%ss% to the end of the mask will prevent this."),
      QString(),
      QStringLiteral("If u need more help with the masks feel free to email me."),
  };
}

// The fixed 434 by 365 size holds the text box, which ends at 329, and the Close button, which
// runs from 336 to 361.
MaskHelpDialog::MaskHelpDialog(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("maskHelp"));
  setWindowTitle(QStringLiteral("File/Dir mask help"));
  setWindowFlag(Qt::WindowContextHelpButtonHint, false);
  setFixedSize(434, 365);
  setFont(DialogFont());

  helpText_ = new QTextEdit(this);
  helpText_->setObjectName(QStringLiteral("helpText"));
  helpText_->setGeometry(8, 8, 417, 321);
  helpText_->setAcceptRichText(false);
  helpText_->document()->setDocumentMargin(2);
  helpText_->setPlainText(HelpLines().join(QLatin1Char('\n')));
  // Merging a centred block format into a whole-document selection centres every paragraph; it
  // follows setPlainText, which creates those paragraphs.
  QTextBlockFormat centred;
  centred.setAlignment(Qt::AlignHCenter);
  QTextCursor all(helpText_->document());
  all.select(QTextCursor::Document);
  all.mergeBlockFormat(centred);
  helpText_->setReadOnly(true);
  helpText_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  helpText_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  helpText_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  FitHelpText();

  closeButton_ = new QPushButton(QStringLiteral("Close"), this);
  closeButton_->setObjectName(QStringLiteral("closeButton"));
  closeButton_->setGeometry(176, 336, 75, 25);
  connect(closeButton_, &QPushButton::clicked, this, [this] { close(); });
  setTabOrder(helpText_, closeButton_);
}

void MaskHelpDialog::FitHelpText() {
  // setFont in the constructor can report a font change before the text box exists; this check
  // makes that call do nothing.
  if (!helpText_) return;
  // Room inside the frame and the document's margins.
  const int margin = 2 * int(helpText_->document()->documentMargin()) + 2 * helpText_->frameWidth();
  const int width = helpText_->width() - margin - 2;
  const int height = helpText_->height() - margin;
  const QStringList lines = HelpLines();
  QFont font = this->font();
  // The first size where both tests pass is kept; when none passes, the loop ends having set 8,
  // the smallest. The 25 lines need a line spacing of at most 12 to fit 315 pixels, so a face
  // spacing 13 at 11 pixels drops to 10.
  for (int pixels = 11; pixels >= 8; --pixels) {
    font.setPixelSize(pixels);
    const QFontMetrics metrics(font);
    int widest = 0;
    for (const QString& line : lines) widest = std::max(widest, metrics.horizontalAdvance(line));
    if (widest <= width && metrics.lineSpacing() * lines.size() <= height) break;
  }
  // Only the text box gets the fitted font, so the Close button keeps the dialog's font and the
  // dialog receives no font change of its own to refit.
  helpText_->setFont(font);
}

void MaskHelpDialog::changeEvent(QEvent* event) {
  QDialog::changeEvent(event);
  if (event->type() == QEvent::FontChange) FitHelpText();
}

}  // namespace kestrello
