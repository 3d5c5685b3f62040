/*
 * Turns the icon extracted from an executable into a QIcon with sides of kIconSide, falling back
 * to the application's icon. The extractor gives either PNG bytes or raw 32-bit pixels, and either
 * kind is scaled when its size differs.
 */
#include "gui/ExeIconQt.h"

#include <QFile>
#include <QImage>
#include <QPixmap>

#include "gui/AppIcon.h"
#include "platform/ExeIcon.h"

namespace kestrello {

QIcon IconForExecutable(const QString& path) {
  auto icon = ExtractExeIconFromFile(QFile::encodeName(path).toStdString());
  QImage image;
  if (icon && !icon->png.empty()) {
    image.loadFromData(icon->png.data(), static_cast<int>(icon->png.size()), "PNG");
  } else if (icon) {
    // copy() detaches the image from icon's buffer, which is freed when this function returns.
    image = QImage(reinterpret_cast<const uchar*>(icon->argb.data()), icon->width, icon->height,
                   icon->width * 4, QImage::Format_ARGB32)
                .copy();
  }
  // Covers no icon, PNG bytes that do not load, and empty pixels.
  if (image.isNull()) return ApplicationIcon();
  if (image.width() != kIconSide || image.height() != kIconSide)
    image = image.scaled(kIconSide, kIconSide, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  return QIcon(QPixmap::fromImage(image));
}

}  // namespace kestrello
