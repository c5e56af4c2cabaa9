// The data-rate graph's arithmetic on sample series (which samples show, base, scale with
// its damping, kilobyte and time marks, the one-second rate), and one rendering.
#include "views/CDataRateView.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>

namespace {

TArray<SDataInfo> Series(std::initializer_list<std::int32_t> inSizes, std::int32_t inDuration = 20) {
  TArray<SDataInfo> samples;
  for (std::int32_t size : inSizes) samples.AddItem(SDataInfo{size, inDuration, false});
  return samples;
}

TArray<SDataInfo> Constant(int inCount, std::int32_t inSize, std::int32_t inDuration = 20) {
  TArray<SDataInfo> samples;
  for (int i = 0; i < inCount; ++i) samples.AddItem(SDataInfo{inSize, inDuration, false});
  return samples;
}

TEST(DataRatePlotTest, TheNewestSamplesThatFitAreVisible) {
  CDataRatePlot plot;
  // 30 pixels hold 10 samples: of 25, samples 16 .. 25 (the newest included).
  const auto many = Constant(25, 1000);
  SDataRateLayout layout = plot.Compute(many, 30, 100);
  EXPECT_EQ(layout.first, 16u);
  EXPECT_EQ(layout.count, 10);
  // Fewer than fit: all of them from the left edge.
  const auto few = Constant(4, 1000);
  layout = plot.Compute(few, 30, 100);
  EXPECT_EQ(layout.first, 1u);
  EXPECT_EQ(layout.count, 4);
  // Nothing yet: nothing visible, nothing read.
  layout = plot.Compute(TArray<SDataInfo>(), 30, 100);
  EXPECT_EQ(layout.count, 0);
}

TEST(DataRatePlotTest, BaseAndTopFollowTheVisibleSizesWithTheirMargins) {
  struct Case {
    const char* name;
    std::vector<std::int32_t> sizes;
    std::int32_t base, max, step;
  };
  const Case cases[] = {
      // Equal sizes: no margin below 10 bytes of spread, step 10240, rounded outwards.
      {"equal", {5000, 5000, 5000}, 0, 10240, 10240},
      // 20000 .. 40000: margin 2000 -> 18000 .. 42000; the base goes a whole step down, to 0.
      {"spread", {20000, 40000, 30000}, 0, 51200, 10240},
      // 50000 .. 60000: margin 1000 -> 49000 .. 61000; base (38760 / 10240) steps, top 6 steps.
      {"high", {50000, 60000}, 30720, 61440, 10240},
      // 100000 .. 400000: margin 30000 -> 70000 .. 430000: 360000 / 10240 > 5, step 102400.
      {"large", {100000, 400000}, 0, 512000, 102400},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TArray<SDataInfo> samples;
    // Long durations, so the one-second rate is the sample itself and does not lift the top.
    for (std::int32_t size : c.sizes) samples.AddItem(SDataInfo{size, 600, false});
    CDataRatePlot plot;
    const SDataRateLayout layout = plot.Compute(samples, 300, 100);
    EXPECT_EQ(layout.base, c.base);
    EXPECT_EQ(layout.max, c.max);
    EXPECT_EQ(layout.step, c.step);
    EXPECT_EQ(plot.GetBase(), c.base);
  }
}

TEST(DataRatePlotTest, TheRateLineLiftsTheTopWhenItRunsAbove) {
  // 30 frames a second of 1000 bytes: 30000 bytes a second, drawn at a tenth: 3000 > 1100.
  CDataRatePlot plot;
  const auto samples = Constant(60, 1000);
  const SDataRateLayout layout = plot.Compute(samples, 300, 100);
  EXPECT_EQ(layout.peakRate, 30000);
  EXPECT_EQ(layout.max, 10240);
}

TEST(DataRatePlotTest, ScaleChangesOnlyBeyondTheHysteresis) {
  CDataRatePlot plot;
  EXPECT_FLOAT_EQ(plot.GetScale(), 1.0f);
  const auto samples = Series({5000, 5000}, 600);
  plot.Compute(samples, 300, 100);  // 100 px over 10240 bytes
  const float first = plot.GetScale();
  EXPECT_FLOAT_EQ(first, 100.0f / 10240);
  // 105 px: a factor of 1.05, kept; 115 px: beyond 1.1, adopted; 100 again: 1/1.15, adopted.
  plot.Compute(samples, 300, 105);
  EXPECT_FLOAT_EQ(plot.GetScale(), first);
  plot.Compute(samples, 300, 115);
  EXPECT_FLOAT_EQ(plot.GetScale(), 115.0f / 10240);
  plot.Compute(samples, 300, 108);
  EXPECT_FLOAT_EQ(plot.GetScale(), 115.0f / 10240);
  plot.Compute(samples, 300, 100);
  EXPECT_FLOAT_EQ(plot.GetScale(), 100.0f / 10240);
  // A new mode starts again from 1.
  plot.Reset(1);
  EXPECT_FLOAT_EQ(plot.GetScale(), 1.0f);
  EXPECT_EQ(plot.GetSpacing(), 8400);
}

TEST(DataRatePlotTest, KilobyteMarksStepFromAboveTheBase) {
  SDataRateLayout layout;
  layout.base = 10240;
  layout.max = 51200;
  layout.step = 10240;
  EXPECT_EQ(CDataRatePlot::KilobyteMarks(layout), (std::vector<std::int32_t>{20480, 30720, 40960, 51200}));
}

TEST(DataRatePlotTest, OneSecondRateWalksBackASecond) {
  // Durations of 200: three samples make a second.
  const auto samples = Series({1, 10, 100, 1000, 10000}, 200);
  EXPECT_EQ(CDataRatePlot::OneSecondRate(samples, 0), 0);
  EXPECT_EQ(CDataRatePlot::OneSecondRate(samples, 1), 1);      // less than a second so far
  EXPECT_EQ(CDataRatePlot::OneSecondRate(samples, 3), 111);
  EXPECT_EQ(CDataRatePlot::OneSecondRate(samples, 5), 11100);  // stops at the one that reaches 600
}

TEST(DataRatePlotTest, TimeMarksEverySecondWidenWhenCrowded) {
  // 20 ticks a frame: a second is 30 samples = 90 pixels apart, wide enough.
  CDataRatePlot plot;
  auto samples = Constant(100, 1000, 20);
  SDataRateLayout layout = plot.Compute(samples, 300, 100);
  auto marks = plot.TimeMarks(samples, layout);
  ASSERT_EQ(marks.size(), 3u);
  EXPECT_EQ(marks[0].offset, 29 * 3);
  EXPECT_EQ(marks[0].time, 600);
  EXPECT_EQ(marks[2].time, 1800);
  EXPECT_EQ(plot.GetSpacing(), 600);

  // 200 ticks a frame: a mark every 3 samples (9 px) is too close; each crowded mark widens
  // the spacing by a second until marks are 40 px or more apart.
  CDataRatePlot crowded;
  samples = Constant(100, 1000, 200);
  layout = crowded.Compute(samples, 300, 100);
  marks = crowded.TimeMarks(samples, layout);
  EXPECT_GT(crowded.GetSpacing(), 600);
  for (std::size_t i = 1; i < marks.size(); ++i) EXPECT_GE(marks[i].offset - marks[i - 1].offset, 40);
  // Marks count from the samples scrolled out to the left.
  auto longRun = Constant(400, 1000, 20);
  CDataRatePlot scrolled;
  layout = scrolled.Compute(longRun, 300, 100);
  marks = scrolled.TimeMarks(longRun, layout);
  ASSERT_FALSE(marks.empty());
  EXPECT_EQ(marks[0].time % 600, 0);
  EXPECT_GT(marks[0].time, 300 * 20);
}

TEST(DataRatePlotTest, TimesReadAsMinutesAndSeconds) {
  EXPECT_EQ(CDataRatePlot::FormatTime(3000), "00:05");
  EXPECT_EQ(CDataRatePlot::FormatTime(600 * 62), "01:02");
  EXPECT_EQ(CDataRatePlot::FormatTime(600 * 3723), "1:02:03");
}

TEST(DataRateViewTest, KeyFramesAreRedAndSamplesGoToTheirKind) {
  static int argc = 1;
  static char name[] = "tests";
  static char* argv[] = {name, nullptr};
  if (!QCoreApplication::instance()) new QApplication(argc, argv);
  CDataRateView view;
  view.resize(200, 120);
  view.SetMode(0);
  view.AddVideoSample(8000, 20, true);
  for (int i = 0; i < 20; ++i) view.AddVideoSample(2000 + 100 * i, 20, false);
  view.AddSoundSample(4000, 600);
  EXPECT_EQ(view.GetVideoSamples().GetCount(), 21u);
  EXPECT_EQ(view.GetSoundSamples().GetCount(), 1u);

  const QImage image = view.Render();
  ASSERT_EQ(image.size(), QSize(200, 120));
  // The first bar (a key frame) stands at the plot's left edge in red.
  const int plotBottom = 120 - kDataRateBottomMargin;
  EXPECT_EQ(image.pixelColor(kDataRateLeftMargin, plotBottom - 3), QColor(255, 0, 0));
  // Some green of the rate line and the black axis.
  bool green = false;
  for (int y = 0; y < 120 && !green; ++y)
    for (int x = kDataRateLeftMargin; x < 200 && !green; ++x) green = image.pixelColor(x, y) == QColor(0, 255, 0);
  EXPECT_TRUE(green);
  EXPECT_EQ(image.pixelColor(31, 10), QColor(0, 0, 0));

  // Sound mode draws the sound samples: no key frame red at the left edge.
  view.SetMode(1);
  const QImage sound = view.Render();
  EXPECT_NE(sound.pixelColor(kDataRateLeftMargin, plotBottom - 3), QColor(255, 0, 0));
}

}  // namespace
