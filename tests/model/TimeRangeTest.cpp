#include "model/TimeRange.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

#include "framework/core/TArray.h"
#include "model/TimeValue.h"

namespace {

constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();

TimeRange Range(std::int32_t inStart, std::int32_t inStartScale, std::int32_t inEnd, std::int32_t inEndScale) {
  return TimeRange{{inStart, inStartScale}, {inEnd, inEndScale}};
}

// --- Time values ------------------------------------------------------------------------------

TEST(TimeValue, ConvertsToAnotherScaleRoundingHalfUpWithinTheLimit) {
  struct Case {
    TimeRecord time;
    std::int32_t toScale;
    std::int32_t expected;
  };
  const Case cases[] = {
      {{30, 600}, 44100, 2205},
      {{2205, 44100}, 600, 30},
      {{1, 4}, 2, 1},       // 0.5 rounds up
      {{1, 3}, 2, 1},       // 0.67
      {{1, 6}, 2, 0},       // 0.33
      {{5, 600}, 60, 1},    // 0.5 tick
      {{4, 600}, 60, 0},    // 0.4 tick
      {{-1, 4}, 2, 0},      // -0.5 rounds up, toward zero
      {{-3, 4}, 2, -1},     // -1.5 rounds up
      {{-1, 3}, 2, -1},     // -0.67
      {{7, 600}, 600, 7},
      {{kMax, 1}, 600, kMax},       // limited, not wrapped
      {{kMax, 600}, 44100, kMax},
      {{kMax, 44100}, 600, 29217465},  // 29217464.58
      {{kMin, 1}, 600, kMin},
      {{1000, 0}, 600, 0},          // no valid scale
      {{1000, -600}, 600, 0},
      {{1000, 600}, 0, 0},
      {{1000, 600}, -600, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.time.value << "/" << c.time.scale << " at " << c.toScale);
    EXPECT_EQ(c.time.GetValueAtScale(c.toScale), c.expected);
  }
}

TEST(TimeValue, CommonScaleIsTheLeastCommonMultiple) {
  struct Case {
    std::int32_t one;
    std::int32_t two;
    std::int32_t expected;
  };
  const Case cases[] = {
      {600, 44100, 88200},
      {44100, 48000, 7056000},
      {600, 600, 600},
      {1, 1000, 1000},
      {30000, 1001, 30030000},
      {0, 600, 600},  // an invalid scale is ignored
      {-5, 0, 600},
      {kMax, kMax - 1, kMax},  // the multiple needs more than 32 bits: the larger scale
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.one << " and " << c.two);
    EXPECT_EQ(CommonScale({0, c.one}, {0, c.two}), c.expected);
    EXPECT_EQ(CommonScale({0, c.two}, {0, c.one}), c.expected);
  }
}

TEST(TimeValue, ComparesInstantsAcrossScales) {
  struct Case {
    TimeRecord one;
    TimeRecord two;
    int expected;
  };
  const Case cases[] = {
      {{30, 600}, {2205, 44100}, 0},  // both 0.05 s
      {{31, 600}, {2205, 44100}, 1},
      {{30, 600}, {2206, 44100}, -1},
      {{0, 600}, {0, 1}, 0},
      {{-1, 600}, {0, 44100}, -1},
      {{600, 600}, {1, 1}, 0},
      // Both beyond 0x7FFFFFFF at the common scale 7056000, yet 2e9/44100 s > 2e9/48000 s.
      {{2000000000, 44100}, {2000000000, 48000}, 1},
      {{kMax, 1}, {kMax, 2}, 1},
      {{5, 0}, {0, 600}, 0},  // no valid scale: time 0
      {{5, -600}, {1, 600}, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.one.value << "/" << c.one.scale << " vs " << c.two.value << "/"
                                      << c.two.scale);
    EXPECT_EQ(CompareTimes(c.one, c.two), c.expected);
    EXPECT_EQ(CompareTimes(c.two, c.one), -c.expected);
    EXPECT_EQ(TimesEqual(c.one, c.two), c.expected == 0);
  }
  EXPECT_TRUE(TimesEqual({5, 0}, {5, 0})) << "equal fields are equal whatever the scale";
}

// --- Time ranges ------------------------------------------------------------------------------

TEST(TimeRange, ReversedEndsAreExchanged) {
  TimeRange reversed = Range(1200, 600, 22050, 44100);  // 2 s to 0.5 s
  reversed.PutEndsInOrder();
  EXPECT_EQ(reversed.start, (TimeRecord{22050, 44100}));
  EXPECT_EQ(reversed.end, (TimeRecord{1200, 600}));
  TimeRange ordered = Range(0, 600, 600, 600);
  ordered.PutEndsInOrder();
  EXPECT_EQ(ordered.start, (TimeRecord{0, 600}));
}

TEST(TimeRangeComparator, EqualityNeedsBothEndsAtAnyScale) {
  struct Case {
    const char* name;
    TimeRange one;
    TimeRange two;
    bool equal;
  };
  const Case cases[] = {
      {"same fields", Range(0, 600, 600, 600), Range(0, 600, 600, 600), true},
      {"ends at different scales", Range(0, 600, 600, 600), Range(0, 44100, 44100, 44100), true},
      {"starts at different scales", Range(30, 600, 60, 600), Range(2205, 44100, 60, 600), true},
      {"ends differ", Range(0, 600, 600, 600), Range(0, 600, 601, 600), false},
      {"starts differ", Range(0, 600, 600, 600), Range(1, 44100, 600, 600), false},
  };
  const TimeRangeComparator comparator;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(comparator.IsEqualTo(&c.one, &c.two, sizeof(TimeRange), sizeof(TimeRange)), c.equal);
    const TimeRange* one = &c.one;
    const TimeRange* two = &c.two;
    EXPECT_EQ(comparator.IsEqualTo(&one, &two, sizeof one, sizeof two), c.equal) << "as stored pointers";
  }
}

TEST(TimeRangeComparator, OrdersByStartOnly) {
  const TimeRangeComparator comparator;
  const TimeRange early = Range(30, 600, 9000, 600);
  const TimeRange sameStartShort = Range(2205, 44100, 31, 600);
  const TimeRange late = Range(31, 600, 32, 600);
  EXPECT_EQ(comparator.Compare(&early, &sameStartShort, 16, 16), 0) << "ends are not looked at";
  EXPECT_LT(comparator.Compare(&early, &late, 16, 16), 0);
  EXPECT_GT(comparator.Compare(&late, &sameStartShort, 16, 16), 0);
  const TimeRange* none = nullptr;
  const TimeRange* some = &early;
  EXPECT_LT(comparator.Compare(&none, &some, 8, 8), 0);
  EXPECT_FALSE(comparator.IsEqualTo(&none, &some, 8, 8));
}

TEST(TimeRangeComparator, SortsAndFindsTheModelsRangeList) {
  TimeRange ranges[] = {
      Range(3, 1, 4, 1),           // 3 s
      Range(600, 600, 1200, 600),  // 1 s
      Range(88200, 44100, 3, 1),   // 2 s
      Range(1, 1, 9, 1),           // 1 s, other end
  };
  TArray<TimeRange*> list(std::make_unique<TimeRangeComparator>());
  for (TimeRange& range : ranges) list.AddItem(&range);
  list.Sort();

  std::vector<std::int32_t> startSeconds;
  for (const TimeRange* range : list) startSeconds.push_back(range->start.GetValueAtScale(1));
  EXPECT_EQ(startSeconds, (std::vector<std::int32_t>{1, 1, 2, 3}));

  // A range read back at another scale finds the stored one it equals.
  TimeRange copy = Range(2, 1, 132300, 44100);
  EXPECT_EQ(list.FetchIndexOf(&copy), 3);
  TimeRange other = Range(2, 1, 4, 1);
  EXPECT_EQ(list.FetchIndexOf(&other), 0);

  // Ranges kept as records sort the same way.
  TArray<TimeRange> records(std::make_unique<TimeRangeComparator>(), true);
  for (const TimeRange& range : ranges) records.AddItem(range);
  EXPECT_EQ(records[1].start.GetValueAtScale(1), 1);
  EXPECT_EQ(records[4].start, (TimeRecord{3, 1}));
}

}  // namespace
