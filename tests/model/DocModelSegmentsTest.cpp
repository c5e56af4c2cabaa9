#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <utility>
#include <vector>

#include "tests/model/TestDocModel.h"

namespace {

using Codes = std::vector<std::int32_t>;
using Segments = std::vector<SegmentView>;
using Ranges = std::vector<std::pair<std::int32_t, std::int32_t>>;

// A ten-second source (6000 at 1/600 s) with setting A over the first half and B over the
// second, both placed the way the time line places them.
class Segmented : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(mModel.Open());
    ASSERT_EQ(mModel.PlaceVideoSegment(MakeSetting("A"), T600(0)), 1);
    ASSERT_EQ(mModel.PlaceVideoSegment(MakeSetting("B"), T600(6000)), 2);
    ASSERT_EQ(VideoSegments(mModel), (Segments{{"A", 0, 3000}, {"B", 3000, 6000}}));
    mObserver.Observe(&mModel);
  }

  TestDocModel mModel;
  RecordingObserver mObserver;
};

TEST(DocModelSegments, FirstSettingSpansTheWholeMovie) {
  TestDocModel model;
  ASSERT_TRUE(model.Open());
  RecordingObserver observer;
  observer.Observe(&model);
  EXPECT_EQ(model.PlaceVideoSegment(MakeSetting("V"), T600(1234)), 1);
  EXPECT_EQ(model.PlaceAudioSegment(MakeSetting("S"), T600(99)), 1);
  EXPECT_EQ(VideoSegments(model), (Segments{{"V", 0, 6000}}));
  TimeRange audio;
  ASSERT_TRUE(GetSegmentSpan(model.GetAudioSegment(1), audio));
  EXPECT_EQ(audio.end, T600(6000));
  EXPECT_EQ(observer.Codes(), (Codes{kChangeSegmentPlaced, kChangeSegmentPlaced}));
  EXPECT_EQ(model.PlaceVideoSegment(nullptr, T600(0)), 0);
  EXPECT_EQ(model.PlaceVideoSegment(model.GetVideoSegment(1), T600(3000)), 0);  // already held
  EXPECT_EQ(model.PlaceVideoSegment(model.GetAudioSegment(1), T600(3000)), 0);
  EXPECT_EQ(model.CountVideoSegments(), 1);
  EXPECT_EQ(observer.mChanges.size(), 2u);
}

TEST_F(Segmented, PlacingASettingAtATime) {
  struct Case {
    const char* what;
    TimeRecord time;
    std::optional<std::int32_t> tolerance;  // 1/600 s
    std::optional<std::int32_t> length;     // 1/600 s
    ArrayIndex index;
    Segments expected;
  };
  const Case cases[] = {
      {"boundary matches the earlier end first", T600(3000), {}, {}, 2,
       {{"A", 0, 3000}, {"N", 3000, 4500}, {"B", 4500, 6000}}},
      {"boundary with a length", T600(3000), {}, 600, 2, {{"A", 0, 3000}, {"N", 3000, 5400}, {"B", 5400, 6000}}},
      {"start of the movie", T600(0), {}, {}, 1, {{"N", 0, 1500}, {"A", 1500, 3000}, {"B", 3000, 6000}}},
      {"start with a length", T600(0), {}, 600, 1, {{"N", 0, 600}, {"A", 600, 3000}, {"B", 3000, 6000}}},
      {"exact middle replaces", T600(1500), {}, {}, 1, {{"N", 0, 3000}, {"B", 3000, 6000}}},
      {"middle at another scale", TimeRecord{110250, 44100}, {}, {}, 1, {{"N", 0, 3000}, {"B", 3000, 6000}}},
      {"beyond the tolerance snaps to the middle", T600(1000), 300, {}, 1, {{"N", 0, 3000}, {"B", 3000, 6000}}},
      {"inside without tolerance snaps to the middle", T600(4000), {}, {}, 2, {{"A", 0, 3000}, {"N", 3000, 6000}}},
      {"within the tolerance of a start", T600(200), 300, {}, 1,
       {{"N", 0, 1500}, {"A", 1500, 3000}, {"B", 3000, 6000}}},
      {"within the tolerance of an end", T600(2900), 300, {}, 2,
       {{"A", 0, 3000}, {"N", 3000, 4500}, {"B", 4500, 6000}}},
      {"tolerance wider than half the segment", T600(1000), 2000, {}, 1,
       {{"N", 0, 1500}, {"A", 1500, 3000}, {"B", 3000, 6000}}},
      {"end of the movie", T600(6000), {}, {}, 3, {{"A", 0, 3000}, {"B", 3000, 4500}, {"N", 4500, 6000}}},
      {"end of the movie with a length", T600(6000), {}, 600, 3,
       {{"A", 0, 3000}, {"B", 3000, 5400}, {"N", 5400, 6000}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestDocModel model;
    ASSERT_TRUE(model.Open());
    model.PlaceVideoSegment(MakeSetting("A"), T600(0));
    model.PlaceVideoSegment(MakeSetting("B"), T600(6000));
    const TimeRecord tolerance = T600(c.tolerance.value_or(0));
    const TimeRecord length = T600(c.length.value_or(0));
    const ArrayIndex index = model.PlaceVideoSegment(MakeSetting("N"), c.time, c.length ? &length : nullptr,
                                                     c.tolerance ? &tolerance : nullptr);
    EXPECT_EQ(index, c.index);
    EXPECT_EQ(VideoSegments(model), c.expected);
  }
}

TEST_F(Segmented, ADropBetweenSegmentsSnapsToTheNearestCutEnd) {
  mModel.AddTimeRange(R600(3000, 3600));
  ASSERT_EQ(VideoSegments(mModel), (Segments{{"A", 0, 3000}, {"B", 3600, 6000}}));
  const TimeRecord tolerance = T600(300);
  EXPECT_EQ(mModel.PlaceVideoSegment(MakeSetting("N"), T600(3500), nullptr, &tolerance), 2);
  EXPECT_EQ(VideoSegments(mModel), (Segments{{"A", 0, 3000}, {"N", 3600, 4800}, {"B", 4800, 6000}}));
}

TEST_F(Segmented, RemovedSegmentsSpanGoesToANeighbour) {
  struct Case {
    const char* what;
    ArrayIndex index;
    Segments expected;
  };
  const Case cases[] = {
      {"the following one starts earlier", 2, {{"A", 0, 3000}, {"B", 3000, 6000}}},
      {"the first goes", 1, {{"N", 0, 4500}, {"B", 4500, 6000}}},
      {"the last goes", 3, {{"A", 0, 3000}, {"N", 3000, 6000}}},
      {"out of range", 4, {{"A", 0, 3000}, {"N", 3000, 4500}, {"B", 4500, 6000}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestDocModel model;
    ASSERT_TRUE(model.Open());
    model.PlaceVideoSegment(MakeSetting("A"), T600(0));
    model.PlaceVideoSegment(MakeSetting("B"), T600(6000));
    model.PlaceVideoSegment(MakeSetting("N"), T600(3000));
    RecordingObserver observer;
    observer.Observe(&model);
    model.RemoveVideoSegment(c.index);
    EXPECT_EQ(VideoSegments(model), c.expected);
    EXPECT_EQ(observer.Codes(), Codes{kChangeVideoSegmentRemoved});
    EXPECT_EQ(model.CountTimeRanges(), 0);
  }
}

TEST_F(Segmented, ASpanNobodyTouchesIsCutOut) {
  mModel.AddTimeRange(R600(3000, 3600));
  mModel.RemoveVideoSegment(1);
  EXPECT_EQ(VideoSegments(mModel), (Segments{{"B", 3600, 6000}}));
  EXPECT_EQ(Ranges600(mModel), (Ranges{{0, 3600}}));  // joined with the touching cut

  mModel.RemoveVideoSegment(1);  // the last one: nothing left to cut around
  EXPECT_EQ(mModel.CountVideoSegments(), 0);
  EXPECT_EQ(Ranges600(mModel), (Ranges{{0, 3600}}));
}

TEST_F(Segmented, AudioSegmentsAreTheirOwnList) {
  EXPECT_EQ(mModel.PlaceAudioSegment(MakeSetting("S"), T600(0)), 1);
  EXPECT_EQ(mModel.CountVideoSegments(), 2);
  mModel.AudioSegmentChanged(1);
  mModel.RemoveAudioSegment(1);
  EXPECT_EQ(mModel.CountAudioSegments(), 0);
  EXPECT_EQ(mObserver.Codes(), (Codes{kChangeSegmentPlaced, kChangeAudioSegmentEdited, kChangeAudioSegmentRemoved}));
}

TEST_F(Segmented, CuttingAdjustsTheVideoSegments) {
  struct Case {
    const char* what;
    TimeRange cut;
    Segments expected;
    Ranges ranges;
  };
  const Case cases[] = {
      {"inside one segment splits it", R600(1000, 2000), {{"A", 0, 1000}, {"A", 2000, 3000}, {"B", 3000, 6000}},
       {{1000, 2000}}},
      {"ends given backwards", R600(2000, 1000), {{"A", 0, 1000}, {"A", 2000, 3000}, {"B", 3000, 6000}},
       {{1000, 2000}}},
      {"across a boundary shortens both", R600(2000, 4000), {{"A", 0, 2000}, {"B", 4000, 6000}}, {{2000, 4000}}},
      {"a whole segment goes", R600(3000, 6000), {{"A", 0, 3000}}, {{3000, 6000}}},
      {"everything", R600(0, 6000), {}, {{0, 6000}}},
      {"at another scale", TimeRange{TimeRecord{44100, 44100}, TimeRecord{88200, 44100}},
       {{"A", 0, 600}, {"A", 1200, 3000}, {"B", 3000, 6000}}, {{600, 1200}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestDocModel model;
    ASSERT_TRUE(model.Open());
    model.PlaceVideoSegment(MakeSetting("A"), T600(0));
    model.PlaceVideoSegment(MakeSetting("B"), T600(6000));
    RecordingObserver observer;
    observer.Observe(&model);
    model.AddTimeRange(c.cut);
    EXPECT_EQ(VideoSegments(model), c.expected);
    EXPECT_EQ(Ranges600(model), c.ranges);
    EXPECT_TRUE(observer.mChanges.empty());
  }
}

TEST(DocModelTimeRanges, OverlappingAndTouchingRangesMerge) {
  TestDocModel model;
  ASSERT_TRUE(model.Open());
  model.AddTimeRange(R600(0, 500));
  model.AddTimeRange(R600(1000, 1500));
  model.AddTimeRange(R600(2000, 2500));
  EXPECT_EQ(Ranges600(model), (Ranges{{0, 500}, {1000, 1500}, {2000, 2500}}));

  model.AddTimeRange(R600(1200, 2100));  // bridges the second and the third
  EXPECT_EQ(Ranges600(model), (Ranges{{0, 500}, {1000, 2500}}));
  model.AddTimeRange(R600(500, 700));  // touches the first
  EXPECT_EQ(Ranges600(model), (Ranges{{0, 700}, {1000, 2500}}));
  model.AddTimeRange(TimeRange{TimeRecord{51450, 44100}, TimeRecord{73500, 44100}});  // 700 to 1000
  EXPECT_EQ(Ranges600(model), (Ranges{{0, 2500}}));
  EXPECT_EQ(model.GetTimeRange(1)->start, T600(0));
}

TEST(DocModelTimeRanges, FindingTheRangeAtATime) {
  TestDocModel model;
  ASSERT_TRUE(model.Open());
  model.AddTimeRange(R600(1000, 2000));
  model.AddTimeRange(R600(3000, 3000));
  struct Case {
    TimeRecord time;
    ArrayIndex expected;
  };
  const Case cases[] = {
      {T600(999), 0},  {T600(1000), 1}, {T600(2000), 1}, {T600(2001), 0},
      {T600(3000), 2}, {TimeRecord{73500, 44100}, 1},     {TimeRecord{5, 1}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.time.value << "/" << c.time.scale);
    EXPECT_EQ(model.FindTimeRangeAt(c.time), c.expected == 0 ? nullptr : model.GetTimeRange(c.expected));
  }
  EXPECT_EQ(model.GetTimeRange(3), nullptr);
}

TEST_F(Segmented, RestoringACutGivesItsSpanBack) {
  struct Case {
    const char* what;
    TimeRange cut;
    Segments expected;
  };
  const Case cases[] = {
      {"the later segment reaches back", R600(2000, 4000), {{"A", 0, 2000}, {"B", 2000, 6000}}},
      {"two halves of one setting join", R600(1000, 2000), {{"A", 0, 3000}, {"B", 3000, 6000}}},
      {"the earlier segment reaches forward", R600(5000, 6000), {{"A", 0, 3000}, {"B", 3000, 6000}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestDocModel model;
    ASSERT_TRUE(model.Open());
    model.PlaceVideoSegment(MakeSetting("A"), T600(0));
    model.PlaceVideoSegment(MakeSetting("B"), T600(6000));
    model.AddTimeRange(c.cut);
    RecordingObserver observer;
    observer.Observe(&model);
    model.RemoveTimeRange(2);  // no such range
    model.RemoveTimeRange(1);
    EXPECT_EQ(VideoSegments(model), c.expected);
    EXPECT_EQ(model.CountTimeRanges(), 0);
    EXPECT_TRUE(observer.mChanges.empty());
  }
}

TEST(DocModelSegments, SettingsCompareWithoutTheirSpans) {
  tav::OwnedAtomContainer one(MakeSetting("same"));
  tav::OwnedAtomContainer two(MakeSetting("same"));
  tav::OwnedAtomContainer other(MakeSetting("other"));
  SetSegmentSpan(one.get(), R600(0, 100));
  SetSegmentSpan(two.get(), TimeRange{TimeRecord{7, 1}, TimeRecord{9, 1}});
  EXPECT_TRUE(SegmentSettingsEqual(one.get(), two.get()));
  EXPECT_FALSE(SegmentSettingsEqual(one.get(), other.get()));
  EXPECT_FALSE(SegmentSettingsEqual(one.get(), nullptr));
  TimeRange span;
  EXPECT_TRUE(GetSegmentSpan(two.get(), span));
  EXPECT_EQ(span.end, (TimeRecord{9, 1}));
}

TEST(DocModelSegments, RenamingReplacesTheOneName) {
  tav::OwnedAtomContainer setting(MakeSetting("first"));
  const unsigned char name[] = {6, 's', 'e', 'c', 'o', 'n', 'd'};
  ASSERT_TRUE(SetSegmentName(setting.get(), name));
  EXPECT_EQ(NameOf(setting.get()), "second");
  EXPECT_EQ(tav::CountChildrenOfType(setting.get(), tav::kContainerRoot, kSegmentNameAtom), 1);
  EXPECT_FALSE(SetSegmentName(nullptr, name));
}

TEST(DocModelSegments, DamagedOrMissingSpansCountAsZero) {
  tav::OwnedAtomContainer none(MakeSetting("none"));
  tav::OwnedAtomContainer zeroScale(MakeSetting("zero"));
  const std::int32_t words[4] = {10, 0, 20, 600};
  tav::Atom atom = 0;
  tav::InsertChild(zeroScale.get(), tav::kContainerRoot, kSegmentSpanAtom, 1, 0, sizeof words, words, &atom);
  tav::OwnedAtomContainer shortSpan(MakeSetting("short"));
  tav::InsertChild(shortSpan.get(), tav::kContainerRoot, kSegmentSpanAtom, 1, 0, 8, words, &atom);
  for (tav::AtomContainer segment : {none.get(), zeroScale.get(), shortSpan.get(), tav::AtomContainer{}}) {
    TimeRange span{T600(5), T600(5)};
    EXPECT_FALSE(GetSegmentSpan(segment, span));
    EXPECT_EQ(span.start, (TimeRecord{0, 1}));
    EXPECT_EQ(span.end, (TimeRecord{0, 1}));
  }
}

// The "vide"/"sptl" data of segment 1: type, codec, depth (16), spatial quality (32).
std::vector<unsigned char> SpatialData(tav::AtomContainer inSegment) {
  const tav::Atom video = tav::FindChildByIndex(inSegment, tav::kContainerRoot, kVideoSettingsAtom, 1, nullptr);
  const tav::Atom spatial = tav::FindChildByIndex(inSegment, video, kSpatialSettingsAtom, 1, nullptr);
  std::int32_t size = 0;
  tav::Ptr data = nullptr;
  if (spatial == 0 || tav::GetAtomDataPtr(inSegment, spatial, &size, &data) != tav::err::kNoErr) return {};
  return std::vector<unsigned char>(data, data + size);
}

TEST_F(Segmented, DepthAndQualityAreWrittenBigEndianIntoTheSpatialSettings) {
  mModel.SetVideoSegmentDepth(1, 24);
  mModel.SetVideoSegmentQuality(1, 0x00000300);
  const std::vector<unsigned char> expected = {'j', 'p', 'e', 'g', 0, 0, 0, 0, 0, 24, 0, 0, 3, 0};
  EXPECT_EQ(SpatialData(mModel.GetVideoSegment(1)), expected);

  mModel.SetVideoSegmentDepth(3, 8);  // no such segment: not announced
  EXPECT_EQ(mObserver.Codes(), (Codes{kChangeVideoSegmentEdited, kChangeVideoSegmentEdited}));

  // A setting without the atoms is left alone but the edit is still announced.
  TestDocModel model;
  ASSERT_TRUE(model.Open());
  model.PlaceVideoSegment(MakeSetting("plain", false), T600(0));
  const std::int32_t before = tav::GetHandleSize(model.GetVideoSegment(1));
  RecordingObserver observer;
  observer.Observe(&model);
  model.SetVideoSegmentQuality(1, 5);
  EXPECT_EQ(tav::GetHandleSize(model.GetVideoSegment(1)), before);
  EXPECT_EQ(observer.Codes(), Codes{kChangeVideoSegmentEdited});
}

TEST_F(Segmented, ShortSpatialSettingsAreNotWrittenPast) {
  tav::AtomContainer setting = MakeSetting("short", false);
  tav::Atom video = 0;
  tav::Atom atom = 0;
  tav::InsertChild(setting, tav::kContainerRoot, kVideoSettingsAtom, 1, 0, 0, nullptr, &video);
  const unsigned char shortData[10] = {'r', 'a', 'w', ' ', 0, 0, 0, 0, 0, 32};
  tav::InsertChild(setting, video, kSpatialSettingsAtom, 1, 0, sizeof shortData, shortData, &atom);
  mModel.PlaceVideoSegment(setting, T600(1500));  // replaces A
  mModel.SetVideoSegmentQuality(1, 0x7FFFFFFF);
  EXPECT_EQ(SpatialData(mModel.GetVideoSegment(1)), std::vector<unsigned char>(shortData, shortData + 10));
  mModel.SetVideoSegmentDepth(1, 16);
  EXPECT_EQ(SpatialData(mModel.GetVideoSegment(1)).back(), 16);
}

TEST_F(Segmented, ClearingAndAnnounceOnlyOperations) {
  mModel.VideoSegmentChanged(1);
  mModel.TimeRangesChanged(1);
  mModel.ClearVideoSegments();
  mModel.ClearAudioSegments();
  mModel.ClearTimeRanges();
  mModel.ClearFilters();
  EXPECT_EQ(mModel.CountVideoSegments(), 0);
  EXPECT_EQ(mObserver.Codes(), (Codes{kChangeVideoSegmentEdited, kChangeTimeRanges, kChangeVideoSegmentRemoved}));
}

}  // namespace
