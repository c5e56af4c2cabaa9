// A modal responder for tests and headless runs: it records every request and answers
// from a queue, then with a fixed answer.
#pragma once

#include <deque>
#include <vector>

#include "platform/ui/Modal.h"

namespace tav::ui {

class RecordingResponder : public ModalResponder {
 public:
  // inDefault answers every request once the queue is empty; Ok, Cancel, Yes and No are
  // mapped onto the buttons the request offers (Yes for Ok on a Yes/No box, and so on).
  explicit RecordingResponder(ModalAnswer inDefault = ModalAnswer::Ok) : mDefault(inDefault) {}

  ModalAnswer ShowMessageBox(const MessageBoxRequest& inRequest) override;

  void QueueAnswer(ModalAnswer inAnswer) { mQueued.push_back(inAnswer); }
  const std::vector<MessageBoxRequest>& MessageBoxes() const { return mMessageBoxes; }
  void Clear() { mMessageBoxes.clear(); }

 private:
  ModalAnswer mDefault;
  std::deque<ModalAnswer> mQueued;
  std::vector<MessageBoxRequest> mMessageBoxes;
};

}  // namespace tav::ui
