// Test stand-in for the dialog seam: records every box it would have shown and answers
// from scripted replies.
#pragma once

#include <deque>
#include <optional>
#include <vector>

#include "gui/Dialogs.h"

namespace kestrello {

struct RecordedMessage {
  QString caption;
  QString text;
  MsgIcon icon;
  MsgButtons buttons;
};

class RecordingDialogs : public Dialogs {
 public:
  // Whatever SetDialogs returns is kept and reinstalled by the destructor, so two recorders unwind
  // correctly only when destroyed in reverse order of creation.
  RecordingDialogs() { previous_ = SetDialogs(this); }
  ~RecordingDialogs() override { SetDialogs(previous_); }

  MsgResult Message(QWidget*, const QString& caption, const QString& text, MsgIcon icon,
                    MsgButtons buttons) override {
    messages.push_back({caption, text, icon, buttons});
    // A box with only Ok is answered Ok without consuming a scripted reply; any other box takes
    // the next reply, or No once the queue is empty.
    if (buttons == MsgButtons::Ok) return MsgResult::Ok;
    if (answers.empty()) return MsgResult::No;
    MsgResult r = answers.front();
    answers.pop_front();
    return r;
  }
  std::optional<QString> OpenFile(QWidget*, const QStringList& filters) override {
    // Recorded even when no reply is queued, so a test can check the filters of a cancelled pick.
    openFilters.push_back(filters);
    return Pop(files);
  }
  std::optional<QString> BrowseForFolder(QWidget*, const QString& title,
                                         const QString& start) override {
    folderTitles.push_back(title);
    folderStarts.push_back(start);
    return Pop(folders);
  }

  std::vector<RecordedMessage> messages;
  std::deque<MsgResult> answers;               // replies to Yes/No boxes
  std::deque<std::optional<QString>> files;    // replies to OpenFile (empty: cancel)
  std::deque<std::optional<QString>> folders;  // replies to BrowseForFolder
  std::vector<QStringList> openFilters;
  std::vector<QString> folderTitles;
  std::vector<QString> folderStarts;

 private:
  // An empty queue reads as cancel; a queued empty optional also cancels but uses up its place.
  static std::optional<QString> Pop(std::deque<std::optional<QString>>& q) {
    std::optional<QString> r;
    if (q.empty()) return r;
    if (q.front().has_value()) r.emplace(*q.front());
    q.pop_front();
    return r;
  }
  Dialogs* previous_ = nullptr;
};

}  // namespace kestrello
