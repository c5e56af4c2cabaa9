// A stand-in for the media library, built in several variants to test the binding. It
// counts its loads and its initialise and terminate calls in environment variables, which
// outlive the library's unloading. It avoids std::string conversions, whose unique
// symbols would keep it from ever being unloaded. Variants:
//   FAKE_INIT_RESULT=n      its initialise answers n
//   FAKE_WITHOUT_DISPATCHER it lacks the third entry point
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <tuple>

#include "tav/Dispatch.h"
#include "tav/Errors.h"

#ifndef FAKE_INIT_RESULT
#define FAKE_INIT_RESULT 0
#endif

namespace {

void SetNumber(const char* inName, long inValue) {
  char text[32];
  std::snprintf(text, sizeof text, "%ld", inValue);
  setenv(inName, text, 1);
}

void Bump(const char* inName) {
  const char* value = std::getenv(inName);
  SetNumber(inName, (value ? std::atol(value) : 0) + 1);
}

__attribute__((constructor)) void CountLoad() { Bump("FAKE_MEDIA_LOADS"); }

constexpr std::uint32_t kFakeTicks = 4242;

[[maybe_unused]] std::int32_t Dispatch(tav::Selector inSelector, tav::CallFrame* ioFrame) {
  switch (inSelector) {
    case tav::MakeSelector(0, 1): {  // initialise
      const auto& arguments = *static_cast<std::tuple<std::int32_t>*>(ioFrame->arguments);
      SetNumber("FAKE_MEDIA_FLAGS", std::get<0>(arguments));
      Bump("FAKE_MEDIA_INITS");
      *static_cast<tav::OSErr*>(ioFrame->result) = FAKE_INIT_RESULT;
      return 0;
    }
    case tav::MakeSelector(0, 2):  // terminate
      Bump("FAKE_MEDIA_TERMS");
      return 0;
    case tav::MakeSelector(0, 5):  // tick count
      *static_cast<std::uint32_t*>(ioFrame->result) = kFakeTicks;
      return 0;
    default:
      return tav::err::kBadSelector;
  }
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) std::int32_t _CallComponentFunctionWithStorage(void*, tav::Selector,
                                                                                       tav::CallFrame*) {
  return tav::err::kBadSelector;
}

__attribute__((visibility("default"))) std::int32_t _CallComponent(tav::Selector, tav::CallFrame*) {
  return tav::err::kBadSelector;
}

#ifndef FAKE_WITHOUT_DISPATCHER
__attribute__((visibility("default"))) std::int32_t theQuickTimeDispatcher(tav::Selector inSelector,
                                                                            tav::CallFrame* ioFrame) {
  return Dispatch(inSelector, ioFrame);
}
#endif

}  // extern "C"
