// The program's own application object for tests that drive windows and documents: made
// once per test process, by whichever test sets up first, and kept for the process's life.
#pragma once

#include <QCoreApplication>

#include "framework/widgets/LApplication.h"

namespace tav::test {

inline void EnsureProgramApplication() {
  static int argc = 1;
  static char name[] = "tests";
  static char* argv[] = {name, nullptr};
  if (!QCoreApplication::instance()) new LQtApplication(argc, argv);
}

}  // namespace tav::test
