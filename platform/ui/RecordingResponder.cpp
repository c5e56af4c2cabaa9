#include "platform/ui/RecordingResponder.h"

namespace tav::ui {
namespace {

bool IsPositive(ModalAnswer inAnswer) { return inAnswer == ModalAnswer::Ok || inAnswer == ModalAnswer::Yes; }

// The button of the request's set that stands for inAnswer.
ModalAnswer Fit(ModalAnswer inAnswer, AlertButtons inButtons) {
  if (inAnswer == ModalAnswer::NotShown) return inAnswer;
  switch (inButtons) {
    case AlertButtons::Ok: return ModalAnswer::Ok;
    case AlertButtons::OkCancel: return IsPositive(inAnswer) ? ModalAnswer::Ok : ModalAnswer::Cancel;
    case AlertButtons::YesNo: return IsPositive(inAnswer) ? ModalAnswer::Yes : ModalAnswer::No;
  }
  return inAnswer;
}

}  // namespace

ModalAnswer RecordingResponder::ShowMessageBox(const MessageBoxRequest& inRequest) {
  mMessageBoxes.push_back(inRequest);
  ModalAnswer answer = mDefault;
  if (!mQueued.empty()) {
    answer = mQueued.front();
    mQueued.pop_front();
  }
  return Fit(answer, inRequest.buttons);
}

}  // namespace tav::ui
