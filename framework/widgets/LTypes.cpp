#include "framework/widgets/LTypes.h"

#include <chrono>

namespace {

LTickClock::Source& InstalledSource() {
  static LTickClock::Source source;
  return source;
}

std::uint32_t MonotonicTicks() {
  static const auto start = std::chrono::steady_clock::now();
  const auto elapsed = std::chrono::steady_clock::now() - start;
  // Starts above 0 so that "show at tick 0" never looks due at launch.
  return 60 + static_cast<std::uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count() * 60 / 1000);
}

}  // namespace

std::uint32_t LTickClock::Now() {
  const Source& source = InstalledSource();
  return source ? source() : MonotonicTicks();
}

void LTickClock::Install(Source inSource) { InstalledSource() = std::move(inSource); }

StFakeTickClock::StFakeTickClock(std::uint32_t inStart) : mNow(inStart) {
  LTickClock::Install([this] { return mNow; });
}

StFakeTickClock::~StFakeTickClock() { LTickClock::Install({}); }
