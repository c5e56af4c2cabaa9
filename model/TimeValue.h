// A movie time: a value in units of a time scale (units per second).
//
// A record whose scale is not positive stands for no time at all: it converts to 0 at
// every scale and compares like time 0. Conversions and comparisons work in 64 bits, so no
// pair of 32-bit fields can overflow them.
#pragma once

#include <cstdint>

struct TimeRecord {
  std::int32_t value = 0;
  std::int32_t scale = 600;

  void Set(const TimeRecord& inTime) { *this = inTime; }
  std::int32_t GetScale() const { return scale; }
  // The value at inScale, rounded half up and limited to the 32-bit range
  // (0x7FFFFFFF at most); 0 when either scale is not positive.
  std::int32_t GetValueAtScale(std::int32_t inScale) const;

  friend bool operator==(const TimeRecord&, const TimeRecord&) = default;  // field by field
};

// The least common multiple of the two scales. A scale that is not positive is ignored (the
// other one is returned; 600 when neither is positive); a multiple beyond 32 bits gives the
// larger of the two scales.
std::int32_t CommonScale(const TimeRecord& inOne, const TimeRecord& inTwo);

// -1, 0 or +1 as inOne is before, at or after inTwo, compared exactly as instants.
int CompareTimes(const TimeRecord& inOne, const TimeRecord& inTwo);

// Equal field by field, or the same instant.
bool TimesEqual(const TimeRecord& inOne, const TimeRecord& inTwo);
