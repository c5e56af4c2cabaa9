// Binds the media library at run time: a reference count of initialisations under one
// process-wide mutex, the three entry points looked up by name, and fallbacks that answer
// kNotInitialized while nothing is bound.
#pragma once

#include <cstdint>
#include <string>

#include "tav/Dispatch.h"
#include "tav/Types.h"

namespace tav::client {

class PlatformBinding {
 public:
  // Loads the library on the first call (later calls only count) and runs its initialise.
  // 0, kCantLoadLibrary, kCantFindEntryPoint, or the library's own initialise error.
  static OSErr Initialize(std::int32_t inFlags);
  // Counts down; the last call runs the library's terminate and unloads it.
  static void Terminate();

  // Routes one operation to the bound entry point (component groups to _CallComponent).
  static std::int32_t Dispatch(Selector inSelector, CallFrame* ioFrame);

  // The library file to load; by default libtavmedia.so beside the program, then
  // ../lib/tavrel/ for an installed program.
  static void SetLibraryPath(const std::string& inPath);
  static std::string LibraryPath();

  static int ReferenceCount();
  static bool IsBound();
};

inline constexpr const char* kMediaLibraryName = "libtavmedia.so";

}  // namespace tav::client
