// What every dialog of ours shares: the modal session that runs it through the modal seam
// (OK ends it with 900, anything else with 901) and the OK/Cancel row that tests find by the
// object names "ok" and "cancel".
#pragma once

#include <cstdint>

#include "platform/ui/Modal.h"

class QDialog;
class QDialogButtonBox;

namespace tav::ui {

inline constexpr std::int32_t kDialogOkMessage = 900;

class DialogSession : public ModalSession {
 public:
  explicit DialogSession(QDialog& inDialog);
  QWidget* SessionWindow() override;
  void EndSession(std::int32_t inMessage) override;
  bool IsSessionDone() const override { return mDone; }
  std::int32_t SessionResult() const override { return mResult; }

 private:
  QDialog& mDialog;
  bool mDone = false;
  std::int32_t mResult = kSessionCancelMessage;
};

// A new OK (default) and Cancel row wired to the dialog's accept and reject.
QDialogButtonBox* MakeOkCancelButtons(QDialog& ioDialog);

// Widgets need a QApplication; without one (a batch run) no dialog can be answered.
bool CanShowDialogs();

}  // namespace tav::ui
