// Handles inside the library: the same blocks as the program's, reached without the binding.
#pragma once

#include <memory>

#include "platform/media/Operations.h"

namespace tav::media {

struct HandleDisposer {
  void operator()(char** inHandle) const { DisposeHandle(inHandle); }
};
using OwnedHandle = std::unique_ptr<char*, HandleDisposer>;

}  // namespace tav::media
