// The small sans-serif face the editor's fixed layouts were made for.
#pragma once

#include <QFont>

namespace kestrello {

inline QFont DialogFont() {
  QFont font;
  font.setFamilies({QStringLiteral("MS Sans Serif"), QStringLiteral("Nimbus Sans"),
                    QStringLiteral("Liberation Sans"), QStringLiteral("Arial")});
  font.setStyleHint(QFont::SansSerif);  // where none of them is installed
  font.setPixelSize(11);
  return font;
}

}  // namespace kestrello
