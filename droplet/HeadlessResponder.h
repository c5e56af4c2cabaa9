// Without a display the droplet's messages go to standard error and nothing can be chosen.
#pragma once

#include "platform/ui/Modal.h"

namespace tavlet {

class HeadlessResponder : public tav::ui::ModalResponder {
 public:
  tav::ui::ModalAnswer ShowMessageBox(const tav::ui::MessageBoxRequest& inRequest) override;
};

// True when no window can be shown: neither DISPLAY nor WAYLAND_DISPLAY is set.
bool HasNoDisplay();

}  // namespace tavlet
