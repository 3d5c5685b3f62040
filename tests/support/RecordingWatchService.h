// Test stand-in for the watch service of the session: records each question and change and
// holds their answers until the test gives them, as systemd answers later. The record lives
// apart from the service, which the window owns.
#pragma once

#include <memory>
#include <utility>
#include <vector>

#include "app/WatchService.h"

namespace kestrello {

struct WatchServiceRecord {
  std::vector<WatchService::StatusAnswer> queries;                   // not answered yet
  std::vector<std::pair<bool, WatchService::ChangeAnswer>> changes;  // enabled?, not answered yet
  int queriesAsked = 0;
  std::vector<bool> changesAsked;

  // Answers every question still open.
  void Answer(const WatchServiceStatus& status) {
    for (auto& answer : std::exchange(queries, {})) answer(status);
  }
  void Answer(WatchServiceStatus::State state) { Answer(WatchServiceStatus{state, {}}); }
  void AnswerChange(const WatchServiceChange& change) {
    for (auto& pending : std::exchange(changes, {})) pending.second(change);
  }
};

class RecordingWatchService : public WatchService {
 public:
  explicit RecordingWatchService(std::shared_ptr<WatchServiceRecord> record)
      : record_(std::move(record)) {}
  void Query(StatusAnswer answer) override {
    ++record_->queriesAsked;
    record_->queries.push_back(std::move(answer));
  }
  void SetEnabled(bool enabled, ChangeAnswer answer) override {
    record_->changesAsked.push_back(enabled);
    record_->changes.emplace_back(enabled, std::move(answer));
  }

 private:
  std::shared_ptr<WatchServiceRecord> record_;
};

}  // namespace kestrello
