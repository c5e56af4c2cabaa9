/*
 * Answers modal requests without a window: a message box prints "caption: text" to standard error
 * and counts as Ok, and HasNoDisplay decides when this is used.
 */
#include "droplet/HeadlessResponder.h"

#include <cstdio>
#include <cstdlib>

namespace tavlet {

tav::ui::ModalAnswer HeadlessResponder::ShowMessageBox(const tav::ui::MessageBoxRequest& inRequest) {
  std::fprintf(stderr, "%s: %s\n", inRequest.caption.c_str(), inRequest.text.c_str());
  return tav::ui::ModalAnswer::Ok;
}

bool HasNoDisplay() {
  const auto unset = [](const char* inName) {
    const char* value = std::getenv(inName);
    // An empty value counts as unset, so DISPLAY= still means no display.
    return !value || !*value;
  };
  return unset("DISPLAY") && unset("WAYLAND_DISPLAY");
}

}  // namespace tavlet
