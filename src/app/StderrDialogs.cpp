/*
 * Prints message boxes to standard error with a fixed answer, and reads the environment switch
 * that selects this.
 */
#include "app/StderrDialogs.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace kestrello {

MsgResult StderrDialogs::Message(QWidget*, const QString& caption, const QString& text, MsgIcon,
                                 MsgButtons buttons) {
  QString shown = text;
  // "\r\n" thus becomes two line breaks.
  shown.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  std::fprintf(stderr, "%s: %s\n", caption.toUtf8().constData(), shown.toUtf8().constData());
  std::fflush(stderr);
  // Any set of buttons but OK alone answers No.
  return buttons == MsgButtons::Ok ? MsgResult::Ok : MsgResult::No;
}

bool NoModalRequested() {
  const char* value = std::getenv("KESTRELLO_TEST_NO_MODAL");
  // Only exactly "1" counts; "true" or "0" leaves boxes modal.
  return value != nullptr && std::strcmp(value, "1") == 0;
}

}  // namespace kestrello
