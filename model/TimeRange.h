// A span of movie time: a cut-out range or the span of a compression segment. Stored as
// 16 bytes: start value, start scale, end value, end scale.
#pragma once

#include <memory>
#include <utility>

#include "framework/core/LComparator.h"
#include "model/TimeValue.h"

struct TimeRange {
  TimeRecord start;
  TimeRecord end;

  // A range read back with its end before its start has its ends exchanged.
  void PutEndsInOrder() {
    if (CompareTimes(end, start) < 0) std::swap(start, end);
  }
};
static_assert(sizeof(TimeRange) == 16);

// Orders ranges by their starts only; equal when both starts and both ends are equal, at
// any scales. Items may be TimeRange records or TimeRange pointers (told apart by the item
// size); a null pointer sorts first and equals only another null.
class TimeRangeComparator : public LComparator {
 public:
  std::int32_t Compare(const void* inItemOne, const void* inItemTwo, std::uint32_t inSizeOne,
                       std::uint32_t inSizeTwo) const override;
  bool IsEqualTo(const void* inItemOne, const void* inItemTwo, std::uint32_t inSizeOne,
                 std::uint32_t inSizeTwo) const override;
  std::unique_ptr<LComparator> Clone() const override;
};
