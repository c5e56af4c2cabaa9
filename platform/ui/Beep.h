// The system beep. Every beep is counted, so a test can tell that one sounded without
// hearing it.
#pragma once

#include <cstdint>

namespace tav::ui {

void SysBeep();
// Beeps sounded since the program started.
std::int64_t CountBeeps();

}  // namespace tav::ui
