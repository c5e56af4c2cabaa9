#include "views/CMoviePreview.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include <unistd.h>

#include <QApplication>
#include <QMouseEvent>

#include "framework/widgets/CAppearance.h"
#include "framework/widgets/LApplication.h"
#include "model/CKestroVideoDocModel.h"
#include "platform/client/PlatformBinding.h"
#include "tests/support/ExportHelper.h"
#include "tests/support/MediaFixtures.h"
#include "tests/support/ProgramApplication.h"

namespace {

namespace fs = std::filesystem;

// Crop tracker steps on a 100 x 80 frame.
TEST(CropTracker, ClampingAndLockedAspectRules) {
  struct Case {
    const char* what;
    SCropRect from;
    std::int32_t mask;
    std::int32_t dh, dv;
    float lock;
    SCropRect expected;
  };
  const Case cases[] = {
      {"edge past its opposite stops 4 short", {10, 10, 50, 50}, kCropRight, -60, 0, 0.0f, {10, 10, 14, 50}},
      {"top past the bottom stops 4 short", {10, 10, 50, 50}, kCropTop, 0, 70, 0.0f, {10, 46, 50, 50}},
      {"corner drags two edges", {10, 10, 50, 50}, kCropLeft | kCropTop, -5, -3, 0.0f, {5, 7, 50, 50}},
      {"edges clamp to the frame", {10, 10, 50, 50}, kCropLeft | kCropBottom, -30, 60, 0.0f, {0, 10, 50, 80}},
      {"free move past the right keeps 4 inside, clipped", {10, 10, 50, 50}, kCropMove, 200, 0, 0.0f, {96, 10, 100, 50}},
      {"free move past the top keeps 4 inside, clipped", {10, 10, 50, 50}, kCropMove, 0, -100, 0.0f, {10, 0, 50, 4}},
      {"free move inside", {10, 10, 50, 50}, kCropMove, 5, 7, 0.0f, {15, 17, 55, 57}},
      {"locked move across an edge is undone", {10, 10, 50, 50}, kCropMove, 60, 0, 1.0f, {10, 10, 50, 50}},
      {"locked move inside", {10, 10, 50, 50}, kCropMove, 50, 30, 1.0f, {60, 40, 100, 80}},
      {"locked top drag changes the width", {10, 10, 50, 50}, kCropTop, 0, -10, 2.0f, {0, 0, 100, 50}},
      {"locked right drag changes the height", {10, 10, 50, 50}, kCropRight, 10, 0, 2.0f, {10, 10, 60, 35}},
      {"locked height past the bottom shifts the top", {10, 60, 50, 70}, kCropRight, 20, 0, 2.0f, {10, 50, 70, 80}},
      {"locked width that cannot fit goes back", {10, 0, 30, 10}, kCropBottom, 0, 70, 2.0f, {10, 0, 30, 10}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TrackCropStep(c.from, c.mask, c.dh, c.dv, 100, 80, c.lock), c.expected) << c.what;
  }
}

class PreviewTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    tav::test::EnsureProgramApplication();
    ASSERT_EQ(tav::client::PlatformBinding::Initialize(0), 0);
    UFileTypeTranslator::RegisterFileType(tav::FourCC("MooV"), "mov", "Movie");
    // One folder per process: ctest runs the cases of this suite side by side.
    sFolder = tav::test::FreshFolder("preview-" + std::to_string(getpid()));
    sMovie = sFolder + "/Bars.mov";
    tav::test::MovieSpec spec;
    spec.width = 100;
    spec.height = 80;
    spec.timeScale = 600;
    spec.frameTicks = 60;
    spec.colors = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 0}, {0, 255, 255}};
    ASSERT_EQ(tav::test::WriteMovie(sMovie, spec), "");
  }
  static void TearDownTestSuite() {
    tav::client::PlatformBinding::Terminate();
    fs::remove_all(sFolder);
  }

  void SetUp() override {
    ASSERT_TRUE(mModel.OpenSource(tav::test::SpecOf(sMovie)));
    mHost.resize(400, 300);
    mPreview = new CMoviePreview(Code("mvPV"), &mHost, nullptr);
    mPreview->setGeometry(0, 0, 400, 300);
    mHost.show();
    QApplication::processEvents();
    mPreview->SetModel(&mModel);
  }
  void TearDown() override { mPreview->SetModel(nullptr); }

  void Mouse(QEvent::Type inType, QPoint inWidget, Qt::KeyboardModifiers inModifiers = Qt::NoModifier) {
    const Qt::MouseButtons buttons = inType == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(inType, QPointF(inWidget), QPointF(mPreview->mapToGlobal(inWidget)), Qt::LeftButton, buttons,
                      inModifiers);
    QApplication::sendEvent(mPreview, &event);
  }
  void Drag(QPoint inFrom, QPoint inTo) {
    Mouse(QEvent::MouseButtonPress, inFrom);
    Mouse(QEvent::MouseMove, (inFrom + inTo) / 2);
    Mouse(QEvent::MouseMove, inTo);
    Mouse(QEvent::MouseButtonRelease, inTo);
  }

  static inline std::string sFolder;
  static inline std::string sMovie;
  CKestroVideoDocModel mModel;
  QWidget mHost;
  CMoviePreview* mPreview = nullptr;
};

TEST_F(PreviewTest, FitFillsTheLimitingSideAndASmallFrameStaysAtNaturalSize) {
  mPreview->ListenToMessage(kMsgZoomFit, nullptr);
  EXPECT_DOUBLE_EQ(mPreview->GetScale(), 1.0) << "100 x 80 fits 400 x 300";
  EXPECT_EQ(mPreview->GetImageSize().width, 100 + 18);

  mPreview->setGeometry(0, 0, 68, 200);
  EXPECT_DOUBLE_EQ(mPreview->GetScale(), 0.5) << "the width limits: 68 - 18 = 50";
  EXPECT_EQ(mPreview->GetImageSize().width, 68);
  EXPECT_EQ(mPreview->GetImageSize().height, 40 + 18);

  mPreview->setGeometry(0, 0, 400, 58);
  EXPECT_DOUBLE_EQ(mPreview->GetScale(), 0.5) << "the height limits: 58 - 18 = 40";
  EXPECT_EQ(mPreview->GetImageSize().height, 58);

  mPreview->ListenToMessage(kMsgZoom200, nullptr);
  EXPECT_DOUBLE_EQ(mPreview->GetScale(), 2.0);
  EXPECT_EQ(mPreview->GetImageSize().width, 200 + 18);
}

TEST_F(PreviewTest, HitTestAndCursorsFollowTheHandles) {
  // Zoom 1: frame pixel c sits at c + 9.
  struct Case {
    QPoint where;
    std::int32_t mask;
    int cursor;
  };
  for (const Case& c : {Case{{9, 9}, 3, kCursorSizeNWSE}, Case{{109, 9}, 6, kCursorSizeNESW},
                        Case{{109, 89}, 12, kCursorSizeNWSE}, Case{{9, 89}, 9, kCursorSizeNESW},
                        Case{{59, 9}, 2, kCursorSizeNorthSouth}, Case{{9, 49}, 1, kCursorSizeWestEast2},
                        Case{{50, 50}, 15, kCursorSizeAll}, Case{{200, 200}, 0, kCursorArrow}}) {
    EXPECT_EQ(mPreview->HitTestCrop(c.where), c.mask) << c.where.x() << "," << c.where.y();
    EXPECT_EQ(mPreview->CursorFor(c.where, false), c.cursor);
  }
  EXPECT_EQ(mPreview->CursorFor({50, 50}, true), kCursorProgram202);
  // Locked: no corners, the top-left corner is the top-left of the move area.
  mModel.SetCustomSize(true);
  mModel.SetOutputWidth(50);
  mModel.SetOutputHeight(40);
  mModel.SetKeepProportions(true);
  ASSERT_FLOAT_EQ(mModel.GetAspect(), 1.25f);
  EXPECT_EQ(mPreview->HitTestCrop({9, 9}), 15);
  EXPECT_EQ(mPreview->HitTestCrop({59, 9}), 2);
}

TEST_F(PreviewTest, DraggingAHandleMovesTheCropWithoutRedrawingThePictureUntilRelease) {
  ASSERT_NE(mPreview->GetSourceImage(), nullptr);
  ASSERT_TRUE(mPreview->isVisible());
  mPreview->repaint();
  const std::int64_t draws = mPreview->CountPictureDraws();
  ASSERT_GT(draws, 0);
  Mouse(QEvent::MouseButtonPress, {109, 49});  // right middle
  Mouse(QEvent::MouseMove, {89, 49});
  mPreview->repaint();
  Mouse(QEvent::MouseMove, {79, 49});
  mPreview->repaint();
  EXPECT_EQ(mPreview->GetTrackedCrop(), (SCropRect{0, 0, 70, 80}));
  EXPECT_EQ(mModel.GetCropRight(), 100) << "the model waits for the release";
  EXPECT_EQ(mPreview->CountPictureDraws(), draws) << "the picture was drawn during the drag";
  Mouse(QEvent::MouseButtonRelease, {79, 49});
  EXPECT_EQ(mModel.GetCropRight(), 70);
  EXPECT_GT(mPreview->CountPictureDraws(), draws);

  // Past the left edge: stops 4 short of it.
  Drag({79, 49}, {-100, 49});
  EXPECT_EQ(mModel.GetCropRight(), 4);
  EXPECT_EQ(mModel.GetCropLeft(), 0);
}

TEST_F(PreviewTest, ControlDragScrollsThePictureWithTheHandAndLeavesTheCrop) {
  Mouse(QEvent::MouseButtonPress, {50, 50}, Qt::ControlModifier);
  Mouse(QEvent::MouseMove, {60, 55}, Qt::ControlModifier);
  Mouse(QEvent::MouseButtonRelease, {60, 55}, Qt::ControlModifier);
  EXPECT_EQ(mPreview->GetScrollPosition().h, -10);
  EXPECT_EQ(mPreview->GetScrollPosition().v, -5);
  EXPECT_EQ(mPreview->GetModelCrop(), (SCropRect{0, 0, 100, 80}));
}

TEST_F(PreviewTest, SplitComparisonDividerStaysTenPixelsFromEitherSide) {
  std::int32_t tab = 2;
  mPreview->ListenToMessage(kMsgPreviewMode, &tab);
  ASSERT_TRUE(mPreview->IsSplit());
  EXPECT_TRUE(mPreview->ShowsFilters());
  EXPECT_FALSE(mPreview->ShowsCompression());
  mPreview->repaint();
  EXPECT_EQ(mPreview->CountProcessedRenders(), 1);
  EXPECT_EQ(mPreview->CursorFor({200, 20}, false), kCursorSizeWestEast);
  EXPECT_EQ(mPreview->CursorFor({150, 20}, false), kCursorProgram201);

  Drag({200, 20}, {2, 20});
  EXPECT_EQ(mPreview->GetDividerPosition(), 10 * 256 / 400);
  const int split = mPreview->SplitX();
  Drag({split, 20}, {399, 20});
  EXPECT_EQ(mPreview->GetDividerPosition(), 390 * 256 / 400);

  tab = 4;
  mPreview->ListenToMessage(kMsgPreviewMode, &tab);
  EXPECT_TRUE(mPreview->ShowsFilters()) << "the four-up tab changes nothing";
  tab = 3;
  mPreview->ListenToMessage(kMsgPreviewMode, &tab);
  EXPECT_TRUE(mPreview->ShowsCompression());
  tab = 1;
  mPreview->ListenToMessage(kMsgPreviewMode, &tab);
  EXPECT_FALSE(mPreview->IsSplit());
}

TEST_F(PreviewTest, TheCompressionShownIsTheSegmentAtTheCurrentTime) {
  // Placed first, then given the spans to look up (placing fits spans to one another).
  mModel.PlaceVideoSegment(tav::test::MakeVideoSetting(tav::FourCC("jpeg"), 0x100, 0), TimeRecord{0, 600});
  mModel.PlaceVideoSegment(tav::test::MakeVideoSetting(tav::FourCC("jpeg"), 0x200, 0), mModel.GetDuration());
  ASSERT_TRUE(SetSegmentSpan(mModel.GetVideoSegment(1), TimeRange{{0, 600}, {120, 600}}));
  ASSERT_TRUE(SetSegmentSpan(mModel.GetVideoSegment(2), TimeRange{{2, 10}, {4, 10}}));  // 120/600 to 240/600
  ASSERT_EQ(mModel.CountVideoSegments(), 2);
  struct Case {
    tav::TimeValue time;
    tav::TimeScale scale;
    ArrayIndex expected;
  };
  for (const Case& c : {Case{0, 600, 1}, Case{119, 600, 1}, Case{120, 600, 2}, Case{2, 10, 2}, Case{239, 600, 2},
                        Case{4, 10, 0}, Case{1, 5, 2}, Case{3, 10, 2}}) {
    EXPECT_EQ(FindVideoSegmentAt(mModel, c.time, c.scale), c.expected) << c.time << "/" << c.scale;
  }
  // No segment covers the time: the compressed comparison shows the filtered frame.
  std::int32_t tab = 3;
  mPreview->ListenToMessage(kMsgPreviewMode, &tab);
  tav::SetMovieTimeValue(mModel.GetMovie(), tav::GetMovieTimeScale(mModel.GetMovie()) * 45 / 100);
  mPreview->SpendTime(EventRecord{});
  tav::GWorldPtr processed = mPreview->GetProcessedImage();
  tav::GWorldPtr source = mPreview->GetSourceImage();
  ASSERT_NE(processed, nullptr);
  ASSERT_NE(source, nullptr);
  const auto* before = reinterpret_cast<const std::uint8_t*>(tav::GetPixBaseAddr(source));
  const auto* after = reinterpret_cast<const std::uint8_t*>(tav::GetPixBaseAddr(processed));
  EXPECT_TRUE(std::equal(before, before + 3 * 100, after)) << "the frame went through a compressor";
}

TEST_F(PreviewTest, TransportAndThePeriodicTaskFollowTheMovie) {
  const tav::TimeScale scale = tav::GetMovieTimeScale(mModel.GetMovie());
  mPreview->ListenToMessage(kMsgStepForward, nullptr);
  EXPECT_EQ(tav::GetMovieTime(mModel.GetMovie()), scale / 10) << "one frame lasts a tenth of a second";
  mPreview->ListenToMessage(kMsgGoToEnd, nullptr);
  EXPECT_GE(tav::GetMovieTime(mModel.GetMovie()), scale * 4 / 10);
  mPreview->ListenToMessage(kMsgGoToStart, nullptr);
  const std::int64_t draws = mPreview->CountPictureDraws();
  tav::SetMovieTimeValue(mModel.GetMovie(), scale / 5);
  mPreview->SpendTime(EventRecord{});
  EXPECT_GT(mPreview->CountPictureDraws(), draws) << "a new time is drawn at once";
  const std::int64_t after = mPreview->CountPictureDraws();
  mPreview->SpendTime(EventRecord{});
  EXPECT_EQ(mPreview->CountPictureDraws(), after) << "the same time is not drawn again";
  mPreview->ListenToMessage(kMsgPlay, nullptr);
  EXPECT_TRUE(mModel.IsPlaying());
  EXPECT_FALSE(mPreview->ShowsCropHandles());
  mPreview->ListenToMessage(kMsgStop, nullptr);
  EXPECT_FALSE(mModel.IsPlaying());
  EXPECT_TRUE(mPreview->ShowsCropHandles());
}

}  // namespace

namespace {

QRgb PixelAt(CMoviePreview& ioPreview, QPoint inWhere) {
  const QImage shot = ioPreview.grab().toImage();
  return shot.pixel(inWhere);
}

bool IsGreen(QRgb inColor) { return qGreen(inColor) > 200 && qRed(inColor) < 60 && qBlue(inColor) < 60; }

// Save Settings As and a reload dispose of the movie the preview shows: the preview must
// take the model's new movie and never touch the old one (run under ASan to see a miss).
TEST_F(PreviewTest, AReplacedMovieIsTheOneThePreviewShowsAndPlays) {
  struct Case {
    const char* what;
    std::function<void(CKestroVideoDocModel&)> replace;
  };
  const std::string copy = sFolder + "/Saved " + std::to_string(getpid()) + ".mov";
  const Case cases[] = {
      {"save settings as", [&](CKestroVideoDocModel& ioModel) { ASSERT_EQ(ioModel.SaveSourceAs(tav::test::SpecOf(copy)), 0); }},
      {"refresh", [](CKestroVideoDocModel& ioModel) { ioModel.Refresh(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    mPreview->ListenToMessage(kMsgStepForward, nullptr);
    mPreview->SpendTime(EventRecord{});
    c.replace(mModel);
    ASSERT_NE(mModel.GetMovie(), nullptr);
    for (int pass = 0; pass < 3; ++pass) mPreview->SpendTime(EventRecord{});
    ASSERT_NE(mPreview->GetSourceImage(), nullptr);
    EXPECT_EQ(tav::GetMovieGWorld(mModel.GetMovie()), mPreview->GetSourceImage()) << "the new movie draws into the pane";

    mPreview->ListenToMessage(kMsgGoToStart, nullptr);
    mPreview->SpendTime(EventRecord{});
    const std::int64_t draws = mPreview->CountPictureDraws();
    mPreview->ListenToMessage(kMsgPlay, nullptr);
    ASSERT_TRUE(mModel.IsPlaying());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (mPreview->CountPictureDraws() == draws && std::chrono::steady_clock::now() < deadline) {
      mPreview->SpendTime(EventRecord{});
      QApplication::processEvents();
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_GT(tav::GetMovieTime(mModel.GetMovie()), 0) << "the time moves";
    EXPECT_GT(mPreview->CountPictureDraws(), draws) << "the pane follows the playing movie";
    mPreview->ListenToMessage(kMsgStop, nullptr);
    EXPECT_FALSE(mModel.IsPlaying());
  }
}

TEST_F(PreviewTest, TheWatermarkSitsInTheCropsCornerAtTheOutputsScale) {
  const std::string image = sFolder + "/mark.png";
  ASSERT_EQ(tav::test::WriteImage(image, 20, 10, "png", [](int, int) { return tav::test::Rgba{0, 255, 0, 255}; }), "");
  EXPECT_FALSE(IsGreen(PixelAt(*mPreview, {100, 85})));
  mModel.SetWatermarkImage(tav::test::SpecOf(image));
  // Zoom 1: the picture spans 9..109 by 9..89; the mark takes its bottom-right 20 x 10.
  EXPECT_TRUE(IsGreen(PixelAt(*mPreview, {100, 85})));
  EXPECT_FALSE(IsGreen(PixelAt(*mPreview, {85, 85})));
  // Exported at half the crop's size, the mark covers twice as much of the crop.
  mModel.SetCustomSize(true);
  mModel.SetOutputWidth(50);
  mModel.SetOutputHeight(40);
  EXPECT_TRUE(IsGreen(PixelAt(*mPreview, {75, 75})));
  EXPECT_FALSE(IsGreen(PixelAt(*mPreview, {65, 75})));
  // Playing: no watermark.
  mModel.Play();
  EXPECT_FALSE(IsGreen(PixelAt(*mPreview, {75, 75})));
  mModel.Stop();
}

TEST_F(PreviewTest, AMovieWithSoundPlaysWithOrWithoutASoundDevice) {
  const std::string toned = sFolder + "/Toned.mov";
  tav::test::MovieSpec spec;
  spec.colors = {{255, 0, 0}, {0, 255, 0}};
  spec.tone = true;
  ASSERT_EQ(tav::test::WriteMovie(toned, spec), "");
  CKestroVideoDocModel model;
  ASSERT_TRUE(model.OpenSource(tav::test::SpecOf(toned)));
  ASSERT_TRUE(model.HasSound());
  mPreview->SetModel(&model);
  mPreview->ListenToMessage(kMsgPlay, nullptr);
  EXPECT_TRUE(model.IsPlaying());
  for (int pass = 0; pass < 5; ++pass) mPreview->SpendTime(EventRecord{});
  EXPECT_TRUE(model.IsPlaying()) << "no sound device is no reason to stop";
  mPreview->ListenToMessage(kMsgStop, nullptr);
  EXPECT_FALSE(model.IsPlaying());
  mPreview->SetModel(&mModel);
}

}  // namespace
