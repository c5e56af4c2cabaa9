#include "model/TimeRange.h"

namespace {

// The range an item stands for: the record itself, or what a stored pointer points at.
const TimeRange* RangeOf(const void* inItem, std::uint32_t inSize) {
  if (inSize == sizeof(TimeRange*)) return *static_cast<const TimeRange* const*>(inItem);
  return static_cast<const TimeRange*>(inItem);
}

}  // namespace

std::int32_t TimeRangeComparator::Compare(const void* inItemOne, const void* inItemTwo, std::uint32_t inSizeOne,
                                          std::uint32_t inSizeTwo) const {
  const TimeRange* one = RangeOf(inItemOne, inSizeOne);
  const TimeRange* two = RangeOf(inItemTwo, inSizeTwo);
  if (one == nullptr || two == nullptr) return (one != nullptr) - (two != nullptr);
  return CompareTimes(one->start, two->start);
}

bool TimeRangeComparator::IsEqualTo(const void* inItemOne, const void* inItemTwo, std::uint32_t inSizeOne,
                                    std::uint32_t inSizeTwo) const {
  const TimeRange* one = RangeOf(inItemOne, inSizeOne);
  const TimeRange* two = RangeOf(inItemTwo, inSizeTwo);
  if (one == nullptr || two == nullptr) return one == two;
  return TimesEqual(one->start, two->start) && TimesEqual(one->end, two->end);
}

std::unique_ptr<LComparator> TimeRangeComparator::Clone() const {
  return std::make_unique<TimeRangeComparator>(*this);
}
