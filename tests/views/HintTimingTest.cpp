#include "views/HintTiming.h"

#include <gtest/gtest.h>

namespace {

using tavrel::HintTimer;

constexpr tav::Point kRest{100, 200};
constexpr tav::Point kMoved{101, 200};

// Drives one timer the way the tracker does: 951 on every pass the test names.
struct Hover {
  HintTimer timer;
  HintTimer::Verdict Within(std::int32_t inNow, tav::Point inMouse = kRest) {
    return timer.Message(tavrel::kMsgMouseWithin, inNow, inMouse);
  }
};

TEST(HintTimingTest, ShowsAfterTwoSecondsOfRestAndHidesThreeSecondsLater) {
  Hover hover;
  hover.timer.Message(tavrel::kMsgMouseEntered, 0, kRest);
  hover.Within(1);  // the tracker's first pass records where the mouse rests
  EXPECT_FALSE(hover.Within(120).due);
  EXPECT_FALSE(hover.Within(121).due);
  ASSERT_TRUE(hover.Within(122).due);
  hover.timer.Shown(122);
  EXPECT_FALSE(hover.Within(123).due);
  EXPECT_FALSE(hover.Within(302).hide);
  EXPECT_TRUE(hover.Within(303).hide);
}

TEST(HintTimingTest, MovingBeforeTheHintShowsRestartsTheDelay) {
  Hover hover;
  hover.timer.Message(tavrel::kMsgMouseEntered, 0, kRest);
  hover.Within(1);
  hover.Within(100, kMoved);
  EXPECT_FALSE(hover.Within(200, kMoved).due);
  EXPECT_FALSE(hover.Within(220, kMoved).due);
  EXPECT_TRUE(hover.Within(221, kMoved).due);
}

TEST(HintTimingTest, MovingAfterTheHintShowedHidesItUntilTheMouseEntersAgain) {
  Hover hover;
  hover.timer.Message(tavrel::kMsgMouseEntered, 0, kRest);
  hover.Within(1);
  ASSERT_TRUE(hover.Within(130).due);
  hover.timer.Shown(130);
  EXPECT_TRUE(hover.Within(140, kMoved).hide);
  hover.timer.Hidden();
  for (std::int32_t now : {200, 400, 10000}) EXPECT_FALSE(hover.Within(now, kMoved).due) << now;
  hover.timer.Message(tavrel::kMsgMouseEntered, 10001, kMoved);
  EXPECT_TRUE(hover.Within(10122, kMoved).due);
}

TEST(HintTimingTest, LeavingClickingAndTypingHideAtOnce) {
  for (std::int32_t message : {tavrel::kMsgMouseLeft, tavrel::kMsgClick, tavrel::kMsgKeyPress}) {
    SCOPED_TRACE(message);
    Hover hover;
    hover.timer.Message(tavrel::kMsgMouseEntered, 0, kRest);
    hover.Within(1);
    hover.timer.Shown(130);
    const HintTimer::Verdict verdict = hover.timer.Message(message, 131, kRest);
    EXPECT_TRUE(verdict.hide);
    EXPECT_FALSE(verdict.due);
  }
  // Anything else passes untouched.
  Hover hover;
  EXPECT_FALSE(hover.timer.Message(800, 5, kRest).hide);
}

TEST(HintTimingTest, PlacementStaysInsideTheWindowNearItsEdges) {
  constexpr tav::Rect kWindow{0, 0, 100, 200};
  constexpr std::int16_t kPointer = 16;
  constexpr std::int16_t kTextWidth = 50;  // box 58 wide, 14 high
  struct Case {
    const char* name;
    tav::Point mouse;
    tav::Rect expected;
  };
  const Case cases[] = {
      {"below and right of the pointer", {20, 30}, {36, 30, 50, 88}},
      {"just fits above the bottom", {70, 30}, {86, 30, 100, 88}},
      {"near the bottom: above the pointer", {71, 30}, {40, 30, 54, 88}},
      {"near the right edge: pushed left", {20, 170}, {36, 141, 50, 199}},
      {"in the bottom right corner", {95, 190}, {64, 141, 78, 199}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(tavrel::PlaceHint(c.mouse, kPointer, kTextWidth, kWindow), c.expected);
  }
}

}  // namespace
