#include "gui/AppIcon.h"

// The resource file lives in a static library: name it so the linker keeps it.
static void InitIconResources() { Q_INIT_RESOURCE(kestrello); }

namespace kestrello {

QIcon ApplicationIcon() {
  static const QIcon icon = [] {
    InitIconResources();
    QIcon built;
    for (int size : {16, 32, 48, 64, 128, 256})
      built.addFile(QStringLiteral(":/icons/kestrello-%1.png").arg(size), QSize(size, size));
    return built;
  }();
  return icon;
}

}  // namespace kestrello
