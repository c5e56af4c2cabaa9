#include "model/TimeValue.h"

#include <algorithm>
#include <limits>
#include <numeric>

namespace {

constexpr std::int64_t kMaxValue = std::numeric_limits<std::int32_t>::max();
constexpr std::int64_t kMinValue = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t kDefaultScale = 600;

// floor(inNumerator / inDenominator + 1/2) for a positive denominator, without the
// intermediate sum that could overflow.
std::int64_t DivideRoundingHalfUp(std::int64_t inNumerator, std::int64_t inDenominator) {
  std::int64_t quotient = inNumerator / inDenominator;
  std::int64_t remainder = inNumerator % inDenominator;
  if (remainder < 0) {  // floor, not truncation toward zero
    --quotient;
    remainder += inDenominator;
  }
  return 2 * remainder >= inDenominator ? quotient + 1 : quotient;
}

// The value as an instant, for comparisons: a record without a valid scale is time 0.
TimeRecord Instant(const TimeRecord& inTime) {
  return inTime.scale > 0 ? inTime : TimeRecord{0, 1};
}

}  // namespace

std::int32_t TimeRecord::GetValueAtScale(std::int32_t inScale) const {
  if (scale <= 0 || inScale <= 0) return 0;
  if (inScale == scale) return value;
  const std::int64_t converted = DivideRoundingHalfUp(std::int64_t{inScale} * value, scale);
  return static_cast<std::int32_t>(std::clamp(converted, kMinValue, kMaxValue));
}

std::int32_t CommonScale(const TimeRecord& inOne, const TimeRecord& inTwo) {
  const std::int32_t a = inOne.scale;
  const std::int32_t b = inTwo.scale;
  if (a <= 0 || b <= 0) {
    if (a > 0) return a;
    return b > 0 ? b : kDefaultScale;
  }
  if (a == b) return a;
  // The first divisor of both met counting down from b is their greatest common divisor.
  const std::int64_t multiple = std::int64_t{a} / std::gcd(a, b) * b;
  return multiple <= kMaxValue ? static_cast<std::int32_t>(multiple) : std::max(a, b);
}

int CompareTimes(const TimeRecord& inOne, const TimeRecord& inTwo) {
  const TimeRecord one = Instant(inOne);
  const TimeRecord two = Instant(inTwo);
  // Both converted to the common scale are exact multiples of these cross products, so
  // this orders them as that conversion would, without its 32-bit limit.
  const std::int64_t left = std::int64_t{one.value} * two.scale;
  const std::int64_t right = std::int64_t{two.value} * one.scale;
  return left < right ? -1 : (left > right ? 1 : 0);
}

bool TimesEqual(const TimeRecord& inOne, const TimeRecord& inTwo) {
  return inOne == inTwo || CompareTimes(inOne, inTwo) == 0;
}
