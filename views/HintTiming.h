// The hover hint's timing and placement, apart from any window so that both can be driven
// by a fake tick clock. Times are ticks (1/60 s).
#pragma once

#include <cstdint>
#include <limits>

#include "tav/Types.h"

namespace tavrel {

// Attachment messages of the hint tracker, and the framework's click and key messages.
inline constexpr std::int32_t kMsgMouseEntered = 950;
inline constexpr std::int32_t kMsgMouseWithin = 951;
inline constexpr std::int32_t kMsgMouseLeft = 952;
inline constexpr std::int32_t kMsgClick = 812;
inline constexpr std::int32_t kMsgKeyPress = 814;

inline constexpr std::int32_t kHintShowDelay = 120;   // 2 s of rest before showing
inline constexpr std::int32_t kHintShowPeriod = 180;  // 3 s on screen
inline constexpr std::int32_t kHintNever = std::numeric_limits<std::int32_t>::max();

class HintTimer {
 public:
  struct Verdict {
    bool hide = false;  // hide a visible hint
    bool due = false;   // show the hint if it is not on screen
  };

  // One message with the tick count and the mouse in global coordinates (read only for
  // 951). Other messages change nothing.
  Verdict Message(std::int32_t inMessage, std::int32_t inNow, tav::Point inGlobalMouse);
  // The hint went on screen at inNow.
  void Shown(std::int32_t inNow) {
    mHideTime = inNow + kHintShowPeriod;
    mShowTime = kHintNever;
  }
  // A visible hint was taken down: it stays down until the mouse enters again.
  void Hidden() { mShowTime = kHintNever; }

  std::int32_t ShowTime() const { return mShowTime; }
  std::int32_t HideTime() const { return mHideTime; }

 private:
  std::int32_t mShowTime = 0;
  std::int32_t mHideTime = 0;
  tav::Point mLastMouse;
};

inline constexpr std::int16_t kHintHeight = 14;
inline constexpr std::int16_t kHintTextMargin = 8;

// Where the hint box goes in its window: below the pointer, above it when it would pass
// the frame's bottom, pushed left when it would pass the right edge. inMouse and
// inWindowFrame are in the window's coordinates.
tav::Rect PlaceHint(tav::Point inMouse, std::int16_t inPointerHeight, std::int16_t inTextWidth,
                    const tav::Rect& inWindowFrame);

}  // namespace tavrel
