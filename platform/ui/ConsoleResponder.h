// A modal responder for runs without anyone to click: each message box becomes one line on
// a stream (standard error by default) and is answered with its cautious button at once;
// file dialogs and modal sessions keep the base class's cautious answers.
#pragma once

#include <iosfwd>
#include <string>

#include "platform/ui/Modal.h"

namespace tav::ui {

class ConsoleResponder : public ModalResponder {
 public:
  ConsoleResponder();
  explicit ConsoleResponder(std::ostream& ioStream) : mStream(&ioStream) {}

  // Writes "caption: text" (or the text alone) with line breaks turned into blanks and
  // answers OK, Cancel or No, whichever the box offers as the cautious choice.
  ModalAnswer ShowMessageBox(const MessageBoxRequest& inRequest) override;

  // The line ShowMessageBox writes, without its end of line.
  static std::string LineFor(const MessageBoxRequest& inRequest);

 private:
  std::ostream* mStream;
};

// True when this process has no display to show windows on: Qt runs on the offscreen or
// minimal platform, or no QGuiApplication is there at all.
bool IsHeadless();

}  // namespace tav::ui
