#include <gtest/gtest.h>

#include <vector>

#include "tests/model/TestDocModel.h"

namespace {

using Codes = std::vector<std::int32_t>;

struct Crop {
  std::int32_t left, top, right, bottom;
  friend bool operator==(const Crop&, const Crop&) = default;
};

std::ostream& operator<<(std::ostream& ioStream, const Crop& inCrop) {
  return ioStream << "L" << inCrop.left << " T" << inCrop.top << " R" << inCrop.right << " B" << inCrop.bottom;
}

Crop CropOf(const CKestroDocModel& inModel) {
  return {inModel.GetCropLeft(), inModel.GetCropTop(), inModel.GetCropRight(), inModel.GetCropBottom()};
}

// A 320 x 240 source, opened, with an off-centre crop and an observer attached afterwards.
class Geometry : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(mModel.Open());
    mModel.SetCrop(10, 20, 110, 120);
    mObserver.Observe(&mModel);
  }

  TestDocModel mModel;
  RecordingObserver mObserver;
};

TEST(DocModelSource, OpeningClampsTheDefaultCropAndAnnouncesOnce) {
  TestDocModel model;
  EXPECT_EQ(CropOf(model), (Crop{0, 0, 32000, 32000}));
  RecordingObserver observer;
  observer.Observe(&model);
  ASSERT_TRUE(model.Open());
  EXPECT_EQ(CropOf(model), (Crop{0, 0, 320, 240}));
  EXPECT_EQ(observer.Codes(), Codes{kChangeSourceOpened});
  EXPECT_EQ(model.GetDuration(), T600(6000));
}

TEST(DocModelSource, RefusedSourceChangesNothing) {
  TestDocModel model;
  ASSERT_TRUE(model.Open("first.mov"));
  model.SetCrop(1, 2, 3, 4);
  RecordingObserver observer;
  observer.Observe(&model);
  model.mRefuseSource = true;
  EXPECT_FALSE(model.Open("second.mov"));
  EXPECT_TRUE(observer.mChanges.empty());
  EXPECT_EQ(model.GetSourceFile().name[0], 9);
  EXPECT_EQ(CropOf(model), (Crop{1, 2, 3, 4}));
}

TEST(DocModelSource, RefreshReturnsToDefaultsAndReappliesTheStoredSettings) {
  TestDocModel model;
  ASSERT_TRUE(model.Open());
  model.SetCrop(10, 20, 110, 120);
  ASSERT_EQ(model.StoreSettingsInSource(), tav::err::kNoErr);
  model.SetCrop(0, 0, 50, 50);
  model.SetWatermarkPlacement(3);
  RecordingObserver observer;
  observer.Observe(&model);
  model.Refresh();
  EXPECT_EQ(CropOf(model), (Crop{10, 20, 110, 120}));
  EXPECT_EQ(model.GetWatermarkPlacement(), kDefaultWatermarkPlacement);
  EXPECT_EQ(observer.Codes(), (Codes{kChangeVideoSegmentRemoved, kChangeRefreshed}));
}

TEST_F(Geometry, SecondFlipFoldsIntoAHalfTurnAndMirrorsTheCrop) {
  mModel.SetFlipVertical(true);
  EXPECT_EQ(CropOf(mModel), (Crop{10, 120, 110, 220}));  // against the height 240
  mModel.SetFlipHorizontal(true);
  EXPECT_FALSE(mModel.GetFlipHorizontal());
  EXPECT_FALSE(mModel.GetFlipVertical());
  EXPECT_EQ(mModel.GetRotation(), 180);
  EXPECT_EQ(CropOf(mModel), (Crop{210, 120, 310, 220}));  // against the width 320
  EXPECT_EQ(mObserver.Codes(), (Codes{kChangeFlipVertical, kChangeFlipHorizontal}));

  mObserver.Clear();
  mModel.SetFlipHorizontal(false);  // unchanged
  EXPECT_TRUE(mObserver.mChanges.empty());
  mModel.ToggleFlipHorizontal();
  EXPECT_TRUE(mModel.GetFlipHorizontal());
  EXPECT_EQ(mObserver.Codes(), Codes{kChangeFlipHorizontal});
}

TEST_F(Geometry, FlipsOfATurnedPictureMirrorTheOtherAxis) {
  mModel.SetKeepProportions(true);  // keeps the crop still while turning
  mModel.SetRotation(90);
  mModel.SetKeepProportions(false);
  mModel.SetFlipHorizontal(true);
  EXPECT_EQ(CropOf(mModel), (Crop{10, 320 - 120, 110, 320 - 20}));
  mModel.SetFlipHorizontal(false);
  mModel.SetFlipVertical(true);
  EXPECT_EQ(CropOf(mModel), (Crop{240 - 110, 20, 240 - 10, 120}));
}

TEST_F(Geometry, TurningTheCropWithThePicture) {
  struct Case {
    std::int32_t from, to;
    Crop expected;
  };
  // From L10 T20 R110 B120 on 320 x 240.
  const Case cases[] = {
      {0, 90, {120, 10, 220, 110}},
      {0, 270, {20, 210, 120, 310}},
      {0, 180, {210, 120, 310, 220}},
      {0, -90, {20, 210, 120, 310}},
      {0, 450, {120, 10, 220, 110}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.from << " -> " << c.to);
    TestDocModel model;
    ASSERT_TRUE(model.Open());
    model.SetCrop(10, 20, 110, 120);
    RecordingObserver observer;
    observer.Observe(&model);
    model.SetRotation(c.to);
    EXPECT_EQ(model.GetRotation(), c.to);
    EXPECT_EQ(CropOf(model), c.expected);
    EXPECT_EQ(observer.Codes(), Codes{kChangeRotation});
  }
}

TEST_F(Geometry, TurningThereAndBackRestoresTheCrop) {
  for (const std::int32_t angle : {90, 180, 270}) {
    SCOPED_TRACE(angle);
    mModel.SetRotation(angle);
    mModel.SetRotation(0);
    EXPECT_EQ(CropOf(mModel), (Crop{10, 20, 110, 120}));
  }
}

TEST_F(Geometry, CropStaysWhileProportionsAreKept) {
  mModel.SetKeepProportions(true);
  mObserver.Clear();
  mModel.SetRotation(90);
  EXPECT_EQ(CropOf(mModel), (Crop{10, 20, 110, 120}));
  EXPECT_EQ(mModel.GetDisplayWidth(), 240);
  EXPECT_EQ(mModel.GetDisplayHeight(), 320);
  mModel.SetRotation(90);
  EXPECT_EQ(mObserver.Codes(), Codes{kChangeRotation});
}

TEST_F(Geometry, KeptProportionsDriveTheOtherSide) {
  mModel.SetKeepProportions(true);
  EXPECT_FLOAT_EQ(mModel.GetAspect(), 320.0f / 240.0f);
  mObserver.Clear();
  mModel.SetOutputWidth(320);
  EXPECT_EQ(mModel.GetOutputHeight(), 240);
  EXPECT_EQ(mObserver.Codes(), (Codes{kChangeOutputHeight, kChangeOutputWidth}));

  mObserver.Clear();
  mModel.SetOutputHeight(120);
  EXPECT_EQ(mModel.GetOutputWidth(), 160);
  EXPECT_EQ(mObserver.Codes(), (Codes{kChangeOutputWidth, kChangeOutputHeight}));

  mObserver.Clear();
  mModel.SetOutputHeight(120);  // nothing changes
  EXPECT_TRUE(mObserver.mChanges.empty());

  mModel.SetOutputWidth(101);  // 75.75 rounds up
  EXPECT_EQ(mModel.GetOutputHeight(), 76);
}

TEST_F(Geometry, FreeProportionsLeaveTheOtherSide) {
  mModel.SetOutputWidth(500);
  EXPECT_EQ(mModel.GetOutputHeight(), 0);
  EXPECT_EQ(mObserver.Codes(), Codes{kChangeOutputWidth});
}

TEST_F(Geometry, CustomSizeTakesTheCropAndSwitchingOffReleasesProportions) {
  mModel.SetCustomSize(true);
  EXPECT_EQ(mModel.GetOutputWidth(), 100);
  EXPECT_EQ(mModel.GetOutputHeight(), 100);
  EXPECT_EQ(mObserver.Codes(), Codes{kChangeCustomSize});

  mModel.SetOutputWidth(200);
  mModel.SetKeepProportions(true);
  EXPECT_FLOAT_EQ(mModel.GetAspect(), 2.0f);  // output width / output height

  mObserver.Clear();
  mModel.SetCustomSize(false);
  EXPECT_EQ(mObserver.Codes(), (Codes{kChangeKeepProportions, kChangeCustomSize}));
  EXPECT_FALSE(mModel.GetKeepProportions());
  EXPECT_EQ(mModel.GetAspect(), 0.0f);
  EXPECT_EQ(mModel.GetOutputWidth(), 0);
  EXPECT_EQ(mModel.GetOutputHeight(), 0);

  mObserver.Clear();
  mModel.SetCustomSize(false);
  mModel.SetKeepProportions(false);
  EXPECT_TRUE(mObserver.mChanges.empty());
}

TEST(DocModelGeometry, AZeroHeightNeverDividesByZero) {
  TestDocModel model(320, 0);
  ASSERT_TRUE(model.Open());
  model.SetKeepProportions(true);
  EXPECT_EQ(model.GetAspect(), 0.0f);
  model.SetOutputWidth(100);
  EXPECT_EQ(model.GetOutputWidth(), 100);
  EXPECT_EQ(model.GetOutputHeight(), 0);

  model.SetCustomSize(true);  // a crop of height 0 gives an output of height 0
  model.SetOutputHeight(50);
  EXPECT_EQ(model.GetOutputHeight(), 50);
}

TEST_F(Geometry, CropAndWatermarkAnnounceEvenWhenUnchanged) {
  mModel.SetCrop(10, 20, 110, 120);
  tav::FSSpec image;
  image.name[0] = 1;
  image.name[1] = 'w';
  mModel.SetWatermarkImage(image);
  mModel.SetWatermarkImage(image);
  EXPECT_EQ(mObserver.Codes(), (Codes{kChangeCrop, kChangeWatermarkImage, kChangeWatermarkImage}));
  EXPECT_EQ(mModel.GetWatermarkImage().name[1], 'w');
}

TEST(DocModelGeometry, DefaultsResetTheDecisionsButNotTheLists) {
  TestDocModel model;
  ASSERT_TRUE(model.Open());
  model.SetRotation(90);
  model.SetFlipHorizontal(true);
  model.SetCustomSize(true);
  model.SetKeepProportions(true);
  model.AddFilter(MakeSetting("F"));
  model.SetDefaults();
  EXPECT_EQ(CropOf(model), (Crop{0, 0, 32000, 32000}));
  EXPECT_EQ(model.GetRotation(), 0);
  EXPECT_FALSE(model.GetFlipHorizontal());
  EXPECT_FALSE(model.GetCustomSize());
  EXPECT_FALSE(model.GetKeepProportions());
  EXPECT_EQ(model.GetAspect(), 0.0f);
  EXPECT_EQ(model.GetOutputWidth(), 0);
  EXPECT_FALSE(model.IsSettingsStored());
  EXPECT_EQ(model.CountFilters(), 1);
  EXPECT_EQ(model.GetDuration(), T600(6000));
}

TEST(DocModelFilters, ListOperationsAndTheirAnnouncements) {
  TestDocModel model;
  RecordingObserver observer;
  observer.Observe(&model);
  tav::AtomContainer a = MakeSetting("a");
  tav::AtomContainer b = MakeSetting("b");
  tav::AtomContainer c = MakeSetting("c");
  model.AddFilter(a);
  model.AddFilter(b);
  model.InsertFilter(1, c);
  EXPECT_EQ(model.GetFilter(1), c);
  EXPECT_EQ(model.GetFilter(2), a);
  EXPECT_EQ(model.GetFilter(3), b);
  EXPECT_EQ(model.GetFilter(4), nullptr);
  EXPECT_EQ(model.GetFilter(0), nullptr);

  model.RemoveFilter(9);  // nothing removed, still announced
  model.RemoveFilter(1);
  tav::OwnedAtomContainer removed(c);  // handed back to the caller
  model.FilterChanged(1);
  EXPECT_EQ(model.CountFilters(), 2);
  EXPECT_EQ(model.GetFilter(1), a);
  EXPECT_EQ(observer.Codes(), (Codes{kChangeFilterAdded, kChangeFilterAdded, kChangeFilterAdded,
                                     kChangeFilterRemoved, kChangeFilterRemoved, kChangeFilterEdited}));
}

}  // namespace
