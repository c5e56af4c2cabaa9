// Names the framework's interfaces use for ids, messages, commands and the tick clock.
#pragma once

#include <cstdint>
#include <functional>

#include "tav/Types.h"

using PaneIDT = std::int32_t;     // a four-character code or a small number; 0 = none
using MessageT = std::int32_t;    // broadcast and attachment messages
using CommandT = std::int32_t;    // menu and key commands
using ClassIDT = std::uint32_t;   // four-character class id in layouts
using ResIDT = std::int16_t;      // resource numbers (layouts, string lists, pictures)

constexpr std::int32_t Code(const char (&inCode)[5]) { return static_cast<std::int32_t>(tav::FourCC(inCode)); }

inline constexpr PaneIDT kNoPaneID = 0;
inline constexpr std::int32_t kNeverTicks = 0x7FFFFFFF;

struct SDimension32 {
  std::int32_t width = 0;
  std::int32_t height = 0;
  friend bool operator==(const SDimension32&, const SDimension32&) = default;
};

struct SPoint32 {
  std::int32_t h = 0;
  std::int32_t v = 0;
  friend bool operator==(const SPoint32&, const SPoint32&) = default;
};

// Which edges of a pane follow the same edges of its superview when that is resized.
struct SBooleanRect {
  bool left = true;
  bool top = true;
  bool right = false;
  bool bottom = false;
  friend bool operator==(const SBooleanRect&, const SBooleanRect&) = default;
};

// The event a periodic task is called with: a null event (what 0) on idle passes.
struct EventRecord {
  std::int16_t what = 0;
  std::uint32_t message = 0;
  std::uint32_t when = 0;  // ticks
  tav::Point where;        // global mouse position
  std::uint16_t modifiers = 0;
};
inline constexpr std::int16_t kNullEvent = 0;
inline constexpr std::int16_t kHighLevelEvent = 23;

// Ticks are 1/60 s on a monotonic clock. Tests install a clock of their own.
class LTickClock {
 public:
  using Source = std::function<std::uint32_t()>;
  static std::uint32_t Now();
  // An empty source puts the monotonic clock back.
  static void Install(Source inSource);
};

// A clock that stands still until a test moves it; installed for its scope.
class StFakeTickClock {
 public:
  explicit StFakeTickClock(std::uint32_t inStart = 1000);
  ~StFakeTickClock();
  StFakeTickClock(const StFakeTickClock&) = delete;
  StFakeTickClock& operator=(const StFakeTickClock&) = delete;

  void Advance(std::uint32_t inTicks) { mNow += inTicks; }
  void Set(std::uint32_t inTicks) { mNow = inTicks; }
  std::uint32_t Now() const { return mNow; }

 private:
  std::uint32_t mNow;
};
