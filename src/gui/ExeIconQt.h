// The icon a profile shows for its executable: the file's own 32 x 32 icon, or the
// application's icon when the file has none that can be read.
#pragma once

#include <QIcon>
#include <QString>

namespace kestrello {

QIcon IconForExecutable(const QString& path);

}  // namespace kestrello
