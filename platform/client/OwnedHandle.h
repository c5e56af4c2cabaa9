// Ownership of media-library blocks on the program side. An OwnedHandle disposes its
// handle (or atom container) when it goes; release() hands the block on to a new owner.
#pragma once

#include <memory>

#include "platform/client/Platform.h"

namespace tav {

struct HandleDisposer {
  void operator()(char** inHandle) const { DisposeHandle(inHandle); }
};
using OwnedHandle = std::unique_ptr<char*, HandleDisposer>;

struct AtomContainerDisposer {
  void operator()(char** inContainer) const { DisposeAtomContainer(inContainer); }
};
using OwnedAtomContainer = std::unique_ptr<char*, AtomContainerDisposer>;

}  // namespace tav
