// Ends the program through its normal shut-down on SIGTERM, SIGINT and SIGHUP, so a
// logout or a kill saves profiles and settings like "Exit" does.
#pragma once

#include <QObject>

class QSocketNotifier;

namespace kestrello {

class QuitSignals : public QObject {
  Q_OBJECT
 public:
  // Installs the handlers; a caught signal emits Received, then asks the application to
  // quit. One at a time.
  explicit QuitSignals(QObject* parent = nullptr);
  ~QuitSignals() override;

 signals:
  // Before the quit, so a pass under way can be told to stop after its current file.
  void Received();

 private:
  QSocketNotifier* notifier_ = nullptr;
};

}  // namespace kestrello
