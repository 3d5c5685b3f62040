#include "app/FixedLayout.h"

#include <QFontMetrics>
#include <QGroupBox>
#include <QPushButton>
#include <QStyle>
#include <QStyleFactory>

namespace kestrello {

void FitCaption(QWidget* widget, const QString& caption, int room) {
  QFont font = widget->font();
  while (font.pixelSize() > 8 && QFontMetrics(font).horizontalAdvance(caption) > room)
    font.setPixelSize(font.pixelSize() - 1);
  widget->setFont(font);
}

QGroupBox* MakeGroupBox(QWidget* parent, const char* name, const char* caption, int top,
                        int height) {
  auto* box = new QGroupBox(QString::fromUtf8(caption), parent);
  box->setObjectName(QString::fromUtf8(name));
  // The controls sit at fixed places inside the boxes, which assumes the caption on the
  // frame line near the top; some desktop styles draw it above the frame instead.
  static QStyle* const inlineCaption = QStyleFactory::create(QStringLiteral("Windows"));
  if (inlineCaption) box->setStyle(inlineCaption);
  box->setGeometry(1, top, 592, height);
  return box;
}

QPushButton* MakeButton(QWidget* parent, const char* name, const char* caption, int top) {
  auto* button = new QPushButton(QString::fromUtf8(caption), parent);
  button->setObjectName(QString::fromUtf8(name));
  button->setGeometry(472, top, 105, 25);
  button->setAutoDefault(true);  // Enter presses the focused button, as Space does
  FitCaption(button, button->text(), 105 - 10);
  return button;
}

}  // namespace kestrello
