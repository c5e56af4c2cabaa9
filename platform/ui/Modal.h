// The one way into anything modal. Every message box (and later every dialog) is a request
// to the installed ModalResponder; the program's default shows real Qt boxes, tests install
// a responder that answers at once, since a modal loop without a display never returns.
#pragma once

#include <string>

namespace tav::ui {

enum class ModalOwner { None, ForegroundWindow };
enum class AlertIcon { Stop, Caution, Note, Question };
enum class AlertButtons { Ok, OkCancel, YesNo };
enum class ModalAnswer { Ok, Cancel, Yes, No, NotShown };

struct MessageBoxRequest {
  ModalOwner owner = ModalOwner::ForegroundWindow;
  std::string caption;  // UTF-8
  std::string text;     // UTF-8, shown whole
  AlertIcon icon = AlertIcon::Note;
  AlertButtons buttons = AlertButtons::Ok;
};

class ModalResponder {
 public:
  virtual ~ModalResponder() = default;
  // Which button closed the box, or NotShown.
  virtual ModalAnswer ShowMessageBox(const MessageBoxRequest& inRequest) = 0;
};

// Shows QMessageBoxes owned by the active window; NotShown without a QApplication.
class QtModalResponder : public ModalResponder {
 public:
  ModalAnswer ShowMessageBox(const MessageBoxRequest& inRequest) override;
};

// The installed responder; a QtModalResponder unless another is installed.
ModalResponder& CurrentModalResponder();
// nullptr puts the default back. The caller keeps ownership.
void SetModalResponder(ModalResponder* inResponder);

// Installs a responder for one scope and puts the previous one back.
class StModalResponder {
 public:
  explicit StModalResponder(ModalResponder& inResponder);
  ~StModalResponder();
  StModalResponder(const StModalResponder&) = delete;
  StModalResponder& operator=(const StModalResponder&) = delete;

 private:
  ModalResponder* mPrevious;
};

// Convenience for callers: the request through the installed responder.
ModalAnswer ShowMessageBox(const MessageBoxRequest& inRequest);

}  // namespace tav::ui
