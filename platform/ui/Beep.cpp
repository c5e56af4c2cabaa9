#include "platform/ui/Beep.h"

#include <QApplication>
#include <atomic>

namespace tav::ui {

namespace {
std::atomic<std::int64_t> sBeeps{0};
}

void SysBeep() {
  ++sBeeps;
  QApplication::beep();
}

std::int64_t CountBeeps() { return sBeeps.load(); }

}  // namespace tav::ui
