// The calling convention between the program and the media library.
//
// Every operation has a 32-bit selector (high half: group, low half: index in the group).
// A caller packs its arguments, untouched, into a std::tuple of the operation's parameter
// types and hands the library a CallFrame; the library unpacks the same tuple type (both
// sides take the types from the one operation list, tav/Operations.def) and writes the
// result. The dispatcher's own return value is 0, or an error for the call as a whole
// (library not initialised, unknown selector, exception inside the library).
#pragma once

#include <cstdint>

namespace tav {

using Selector = std::uint32_t;

constexpr Selector MakeSelector(std::uint16_t inGroup, std::uint16_t inIndex) {
  return (Selector(inGroup) << 16) | inIndex;
}

struct CallFrame {
  void* arguments;  // std::tuple<Parameters...>*
  void* result;     // Result*, or nullptr for void operations
};

// The three entry points the client layer looks up by name, in this order.
inline constexpr const char* kEntryPointNames[3] = {
    "_CallComponentFunctionWithStorage", "_CallComponent", "theQuickTimeDispatcher"};

// Component calls: operations of a component instance (codecs, effects, dialogs' data side).
using ComponentStorageEntry = std::int32_t (*)(void* ioStorage, Selector, CallFrame*);
using ComponentEntry = std::int32_t (*)(Selector, CallFrame*);
// Toolbox and movie operations.
using DispatcherEntry = std::int32_t (*)(Selector, CallFrame*);

// Groups of selectors at or above this one are component calls.
constexpr std::uint16_t kFirstComponentGroup = 0x8000;

}  // namespace tav
