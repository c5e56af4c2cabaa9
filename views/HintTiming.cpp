#include "views/HintTiming.h"

#include <algorithm>

namespace tavrel {

namespace {

std::int32_t Later(std::int32_t inNow, std::int32_t inDelay) {
  return inNow > kHintNever - inDelay ? kHintNever : inNow + inDelay;
}

std::int16_t Clamp16(std::int32_t inValue) {
  return static_cast<std::int16_t>(std::clamp<std::int32_t>(inValue, -32768, 32767));
}

}  // namespace

HintTimer::Verdict HintTimer::Message(std::int32_t inMessage, std::int32_t inNow, tav::Point inGlobalMouse) {
  Verdict verdict;
  switch (inMessage) {
    case kMsgMouseEntered:
      mShowTime = Later(inNow, kHintShowDelay);
      mHideTime = Later(mShowTime, kHintShowPeriod);
      break;
    case kMsgMouseWithin:
      verdict.due = inNow > mShowTime;
      verdict.hide = inNow > mHideTime;
      if (inGlobalMouse != mLastMouse) {
        mLastMouse = inGlobalMouse;
        verdict.hide = true;
        if (inNow <= mShowTime) mShowTime = Later(inNow, kHintShowDelay);
      }
      break;
    case kMsgMouseLeft:
    case kMsgClick:
    case kMsgKeyPress:
      verdict.hide = true;
      break;
    default: break;
  }
  return verdict;
}

tav::Rect PlaceHint(tav::Point inMouse, std::int16_t inPointerHeight, std::int16_t inTextWidth,
                    const tav::Rect& inWindowFrame) {
  const std::int32_t width = inTextWidth + kHintTextMargin;
  std::int32_t top = inMouse.v + inPointerHeight;
  if (top + kHintHeight > inWindowFrame.bottom) top = inMouse.v - (inPointerHeight + 15);
  std::int32_t left = inMouse.h;
  if (left + width > inWindowFrame.right) left = inWindowFrame.right - width - 1;
  return tav::Rect{Clamp16(top), Clamp16(left), Clamp16(top + kHintHeight), Clamp16(left + width)};
}

}  // namespace tavrel
