// The time line on a 4-second movie (30 frames a second, scale 600) in a 400-pixel strip:
// the fit gives 64 pixels a second, so x = 64 is 1 s.
#include "views/CVideoList.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollBar>

#include "framework/core/LException.h"
#include "framework/core/UFileTypeTranslator.h"
#include "framework/widgets/LPeriodical.h"
#include "model/CKestroVideoDocModel.h"
#include "platform/client/FileSpec.h"
#include "platform/client/OwnedHandle.h"
#include "platform/client/Platform.h"
#include "platform/client/PlatformBinding.h"
#include "platform/client/SettingsContainers.h"
#include "platform/ui/Beep.h"
#include "settings/SettingsFiles.h"
#include "tests/support/DragAndDrop.h"
#include "tests/support/MediaFixtures.h"
#include "tests/support/ProgramApplication.h"

namespace {

namespace fs = std::filesystem;

constexpr int kSecond = 64;  // pixels at the fitted zoom

TEST(TimeLineArithmetic, PositionsAndDepthItems) {
  struct Position {
    TimeRecord time;
    std::int32_t zoom;
    std::int32_t expected;
  };
  for (const Position& c : {Position{{600, 600}, 8, 8}, Position{{1, 3}, 1, 0}, Position{{2, 3}, 1, 0},
                            Position{{599, 600}, 64, 63}, Position{{30, 30}, 512, 512},
                            Position{{0x7FFFFFFF, 1}, 512, 0x7FFFFFFF}, Position{{600, 0}, 8, 0}}) {
    SCOPED_TRACE(std::to_string(c.time.value) + "/" + std::to_string(c.time.scale) + " at " + std::to_string(c.zoom));
    EXPECT_EQ(TimeLinePosition(c.time, c.zoom), c.expected);
  }
  const std::int16_t depths[] = {32, 1, 2, 4, 8, 16, 32, 32};
  for (std::int32_t item = 0; item <= 7; ++item) EXPECT_EQ(DepthOfPopupItem(item), depths[item]) << item;
  EXPECT_EQ(DepthOfPopupItem(-1), 32);
}

class Recorder : public CObserver {
 public:
  void SubjectChanged(tav::FourCharCode, std::int32_t inChange, ChangeParam, ChangeParam, ChangeParam,
                      ChangeParam) override {
    changes.push_back(inChange);
  }
  std::vector<std::int32_t> changes;
};

class TimeLineTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    tav::test::EnsureProgramApplication();
    ASSERT_EQ(tav::client::PlatformBinding::Initialize(0), 0);
    UFileTypeTranslator::RegisterFileType(tav::FourCC("MooV"), "mov", "Movie");
    sFolder = tav::test::FreshFolder("timeline-" + std::to_string(getpid()));
    tav::test::MovieSpec spec;
    spec.painter = [](int inFrame, int, int) { return tav::test::Rgba{std::uint8_t(inFrame * 2), 90, 160}; };
    spec.frameCount = 120;
    spec.tone = true;
    ASSERT_EQ(tav::test::WriteMovie(sFolder + "/Sound.mov", spec), "");
    spec.tone = false;
    ASSERT_EQ(tav::test::WriteMovie(sFolder + "/Silent.mov", spec), "");
    WriteSetting("Web.QTcd", tav::FourCC("jpeg"));
    WriteSetting("Archive.QTcd", tav::FourCC("png "));
    tav::client::SoundSettingsRecord sound;
    const tav::OwnedAtomContainer container = tav::client::MakeSoundSettingsContainer(sound, {});
    ASSERT_TRUE(tavrel::CreateSettingsFile(tav::test::SpecOf(sFolder + "/Plain.QTac"), tav::FourCC("QTac"), container.get()));
  }
  static void TearDownTestSuite() {
    tav::client::PlatformBinding::Terminate();
    fs::remove_all(sFolder);
  }
  static void WriteSetting(const std::string& inName, tav::OSType inCodec) {
    tav::client::VideoSettingsRecord record;
    record.spatial.codecType = inCodec;
    const tav::OwnedAtomContainer container = tav::client::MakeVideoSettingsContainer(record);
    ASSERT_TRUE(tavrel::CreateSettingsFile(tav::test::SpecOf(sFolder + "/" + inName), tav::FourCC("QTcd"), container.get()));
  }

  void Open(const std::string& inMovie = "Sound.mov") {
    ASSERT_TRUE(mModel.OpenSource(tav::test::SpecOf(sFolder + "/" + inMovie)));
    mHost.resize(400, 128);
    mList = new CVideoList(Code("vcST"), &mHost, nullptr);
    mList->setGeometry(0, 0, 400, 128);
    mHost.show();
    QApplication::processEvents();
    mList->SetModel(&mModel);
    ASSERT_EQ(mList->GetZoom(), kSecond);
  }
  void TearDown() override {
    if (mList) mList->SetModel(nullptr);
  }

  // Drags a settings file of the folder from a list onto the strip at x, as the lists do.
  void DropSetting(const std::string& inName, FlavorType inFlavor, int inX) {
    LDragTask task(nullptr);
    tav::client::DragRecord record;
    record.spec = tav::test::SpecOf(sFolder + "/" + inName);
    const auto bytes = tav::client::EncodeDragRecord(record);
    task.AddFlavor(inFlavor, bytes.data(), bytes.size());
    const std::unique_ptr<QMimeData> data = task.MakeMimeData();
    const QPointF at(inX, CVideoList::kVideoTop + 5);
    EXPECT_TRUE(tav::test::DragAndDrop(*mList, *data, at));
    LPeriodical::RunPass();
  }
  void Mouse(QEvent::Type inType, QPoint inAt) {
    const Qt::MouseButtons buttons = inType == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(inType, QPointF(inAt), QPointF(mList->mapToGlobal(inAt)), Qt::LeftButton, buttons, Qt::NoModifier);
    QApplication::sendEvent(mList, &event);
  }
  void Drag(int inFromX, int inToX, int inY = 10) {
    Mouse(QEvent::MouseButtonPress, QPoint(inFromX, inY));
    Mouse(QEvent::MouseMove, QPoint((inFromX + inToX) / 2, inY));
    Mouse(QEvent::MouseMove, QPoint(inToX, inY));
    Mouse(QEvent::MouseButtonRelease, QPoint(inToX, inY));
  }
  void Click(int inX, int inY) {
    Mouse(QEvent::MouseButtonPress, QPoint(inX, inY));
    Mouse(QEvent::MouseButtonRelease, QPoint(inX, inY));
  }
  void PressKey(int inKey) {
    QKeyEvent event(QEvent::KeyPress, inKey, Qt::NoModifier);
    QApplication::sendEvent(mList, &event);
  }
  static double Seconds(const TimeRecord& inTime) { return double(inTime.value) / inTime.scale; }
  // To a tenth of a second: the tone makes the movie a few milliseconds longer than 4 s.
  static double Tenths(const TimeRecord& inTime) { return std::round(Seconds(inTime) * 10) / 10; }
  std::vector<std::pair<double, double>> Spans(bool inVideo) const {
    std::vector<std::pair<double, double>> spans;
    const ArrayIndex count = inVideo ? mModel.CountVideoSegments() : mModel.CountAudioSegments();
    for (ArrayIndex i = 1; i <= count; ++i) {
      TimeRange span;
      GetSegmentSpan(inVideo ? mModel.GetVideoSegment(i) : mModel.GetAudioSegment(i), span);
      spans.emplace_back(Tenths(span.start), Tenths(span.end));
    }
    return spans;
  }
  std::vector<std::pair<double, double>> Cuts() const {
    std::vector<std::pair<double, double>> cuts;
    for (ArrayIndex i = 1; i <= mModel.CountTimeRanges(); ++i) {
      cuts.emplace_back(Tenths(mModel.GetTimeRange(i)->start), Tenths(mModel.GetTimeRange(i)->end));
    }
    return cuts;
  }
  static std::string NameOf(tav::AtomContainer inSegment) {
    tav::Str255 name{};
    GetSegmentName(inSegment, name);
    return std::string(reinterpret_cast<const char*>(&name[1]), name[0]);
  }
  static TimeRange Seconds(double inStart, double inEnd) {
    return TimeRange{{std::int32_t(inStart * 600), 600}, {std::int32_t(inEnd * 600), 600}};
  }

  static inline std::string sFolder;
  CKestroVideoDocModel mModel;
  QWidget mHost;
  CVideoList* mList = nullptr;
};

TEST_F(TimeLineTest, TakesOnlyAVideoModelAndFitsItsZoom) {
  Open();
  EXPECT_EQ(Tenths(mModel.GetDuration()), 4.0);
  EXPECT_EQ(mList->GetImageSize().width, mList->PositionOf(mModel.GetDuration()) + 8);
  EXPECT_EQ(mList->PositionOf(TimeRecord{600, 600}), kSecond);
  CSubject notAVideoModel;
  try {
    mList->SetModel(&notAVideoModel);
    FAIL() << "took a subject that is not a video model";
  } catch (const LException& e) {
    EXPECT_EQ(e.GetErrorCode(), kNilPointerError);
  }
  EXPECT_EQ(mList->GetModel(), &mModel);
}

TEST_F(TimeLineTest, ZoomStaysWithinItsLimitsAndScrolls) {
  Open();
  mList->ListenToMessage(kMsgZoomOut, nullptr);
  EXPECT_EQ(mList->GetZoom(), kSecond) << "the whole movie already fits";
  mList->SetZoom(256);
  mList->ListenToMessage(kMsgZoomIn, nullptr);
  EXPECT_EQ(mList->GetZoom(), 512);
  mList->ListenToMessage(kMsgZoomIn, nullptr);
  EXPECT_EQ(mList->GetZoom(), 512);
  EXPECT_EQ(mList->GetImageSize().width, mList->PositionOf(mModel.GetDuration()) + 8);
  EXPECT_GE(mList->GetImageSize().width, 4 * 512);
  EXPECT_TRUE(mList->GetScrollBar()->isVisibleTo(&mHost)) << "a zoomed-in time line can be scrolled";
  mList->GetScrollBar()->setValue(600);
  EXPECT_EQ(mList->GetScrollPosition().h, 600);
  mList->SetZoom(1);
  EXPECT_EQ(mList->GetScrollPosition().h, 0) << "a shrunk image is not left scrolled past its end";
  mList->ListenToMessage(kMsgZoomOut, nullptr);
  EXPECT_EQ(mList->GetZoom(), 1);
}

TEST_F(TimeLineTest, DepthAndQualitySetTheFirstVideoSegment) {
  Open();
  DropSetting("Web.QTcd", kVideoSettingsFlavor, 2 * kSecond);
  ASSERT_EQ(mModel.CountVideoSegments(), 1u);
  auto spatial = [this] { return tav::client::ReadVideoSettings(mModel.GetVideoSegment(1))->spatial; };
  struct Case {
    std::int32_t item;
    std::int16_t depth;
  };
  for (const Case& c : {Case{3, 4}, Case{1, 1}, Case{6, 32}, Case{9, 32}, Case{0, 32}}) {
    std::int32_t item = c.item;
    mList->ListenToMessage(kMsgDepth, &item);
    EXPECT_EQ(spatial().depth, c.depth) << "item " << c.item;
  }
  std::int32_t quality = 700;
  mList->ListenToMessage(kMsgQuality, &quality);
  EXPECT_EQ(spatial().spatialQuality, 700);
  EXPECT_EQ(spatial().codecType, tav::FourCC("jpeg"));
}

TEST_F(TimeLineTest, DropsFollowTheirRules) {
  struct Case {
    const char* what;
    const char* movie;
    double cutFrom, cutTo;  // a cut made first (none when equal)
    const char* first;      // a video setting dropped first at 2 s, or null
    const char* file;
    FlavorType flavor;
    int x;
    bool beeps;
    std::vector<std::pair<double, double>> video;
    std::vector<std::pair<double, double>> audio;
    const char* selectedName;
  };
  const Case cases[] = {
      {"past the movie's end there is no target", "Sound.mov", 0, 0, nullptr, "Web.QTcd", kVideoSettingsFlavor,
       4 * kSecond + 20, true, {}, {}, nullptr},
      {"sound on a silent movie does nothing", "Silent.mov", 0, 0, nullptr, "Plain.QTac", kAudioSettingsFlavor,
       kSecond, false, {}, {}, nullptr},
      {"sound covers the whole movie", "Sound.mov", 0, 0, nullptr, "Plain.QTac", kAudioSettingsFlavor, kSecond, false,
       {}, {{0, 4}}, "Plain"},
      {"video with only cuts covers the movie around them", "Sound.mov", 1, 2, nullptr, "Web.QTcd",
       kVideoSettingsFlavor, 3 * kSecond, false, {{0, 1}, {2, 4}}, {}, "Web"},
      {"video onto a segment's middle replaces it", "Sound.mov", 0, 0, "Web.QTcd", "Archive.QTcd",
       kVideoSettingsFlavor, 2 * kSecond + 3, false, {{0, 4}}, {}, "Archive"},
      {"video near a segment's end takes the drag picture's width (48 pixels) off it", "Sound.mov", 0, 0,
       "Web.QTcd", "Archive.QTcd", kVideoSettingsFlavor, 4 * kSecond - 2, false, {{0, 3.3}, {3.3, 4}}, {},
       "Archive"},
      {"video near a segment's start", "Sound.mov", 0, 0, "Web.QTcd", "Archive.QTcd", kVideoSettingsFlavor, 3,
       false, {{0, 0.8}, {0.8, 4}}, {}, "Archive"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    delete mList;
    mList = nullptr;
    Open(c.movie);
    if (c.cutFrom != c.cutTo) mModel.AddTimeRange(Seconds(c.cutFrom, c.cutTo));
    if (c.first) DropSetting(c.first, kVideoSettingsFlavor, 2 * kSecond);
    const std::int64_t beeps = tav::ui::CountBeeps();
    DropSetting(c.file, c.flavor, c.x);
    EXPECT_EQ(tav::ui::CountBeeps() - beeps, c.beeps ? 1 : 0);
    EXPECT_EQ(Spans(true), c.video);
    EXPECT_EQ(Spans(false), c.audio);
    EXPECT_EQ(mList->GetDropTarget(), -1);
    if (c.selectedName) {
      const bool audio = c.flavor == kAudioSettingsFlavor;
      ASSERT_EQ(mList->GetSelectionKind(),
                audio ? CVideoList::ESelection::AudioSegment : CVideoList::ESelection::VideoSegment);
      const auto index = ArrayIndex(mList->GetSelectedIndex());
      EXPECT_EQ(NameOf(audio ? mModel.GetAudioSegment(index) : mModel.GetVideoSegment(index)), c.selectedName);
    }
    mModel.ClearVideoSegments();
    mModel.ClearAudioSegments();
    mModel.ClearTimeRanges();
  }
}

TEST_F(TimeLineTest, ACutOverTwoCutsLeavesOneAndDeleteActsOnTheSelectionKind) {
  Open();
  DropSetting("Web.QTcd", kVideoSettingsFlavor, 2 * kSecond);
  DropSetting("Plain.QTac", kAudioSettingsFlavor, kSecond);
  mModel.AddTimeRange(Seconds(0.5, 1));
  mModel.AddTimeRange(Seconds(2, 2.5));
  LCommander::SwitchTarget(mList);

  // A span dragged on the ruler from 0.75 s to 2.25 s, then Delete.
  Drag(48, 144);
  ASSERT_TRUE(mList->HasSpan());
  EXPECT_EQ(mList->GetSelectionKind(), CVideoList::ESelection::Span);
  EXPECT_DOUBLE_EQ(Seconds(mList->GetSpanStart()), 0.75);
  EXPECT_DOUBLE_EQ(Seconds(mList->GetSpanEnd()), 2.25);
  PressKey(Qt::Key_Delete);
  EXPECT_EQ(Cuts(), (std::vector<std::pair<double, double>>{{0.5, 2.5}}));
  EXPECT_FALSE(mList->HasSpan());
  EXPECT_EQ(Spans(true), (std::vector<std::pair<double, double>>{{0, 0.5}, {2.5, 4}}));

  // A click inside the cut selects it; Backspace puts the time back.
  Click(100, CVideoList::kVideoTop + 5);
  EXPECT_EQ(mList->GetSelectionKind(), CVideoList::ESelection::TimeRange);
  PressKey(Qt::Key_Backspace);
  EXPECT_TRUE(Cuts().empty());

  // A second setting near the end, selected by its drop; deleting it gives its time to the
  // first, and the selection is limited to the one segment left.
  ASSERT_EQ(mModel.CountVideoSegments(), 1u);
  DropSetting("Archive.QTcd", kVideoSettingsFlavor, 4 * kSecond - 2);
  ASSERT_EQ(mModel.CountVideoSegments(), 2u);
  EXPECT_EQ(mList->GetSelectionKind(), CVideoList::ESelection::VideoSegment);
  EXPECT_EQ(mList->GetSelectedIndex(), 2);
  PressKey(Qt::Key_Delete);
  EXPECT_EQ(Spans(true), (std::vector<std::pair<double, double>>{{0, 4}}));
  EXPECT_EQ(NameOf(mModel.GetVideoSegment(1)), "Web");
  EXPECT_EQ(mList->GetSelectedIndex(), 1) << "limited to the new count";
  Click(10, CVideoList::kVideoTop + 5);
  EXPECT_EQ(mList->GetSelectionKind(), CVideoList::ESelection::VideoSegment);
  EXPECT_EQ(mList->GetSelectedIndex(), 1);

  // The sound segment, with Escape.
  Click(10, CVideoList::kAudioTop + 5);
  EXPECT_EQ(mList->GetSelectionKind(), CVideoList::ESelection::AudioSegment);
  PressKey(Qt::Key_Escape);
  EXPECT_EQ(mModel.CountAudioSegments(), 0u);
}

TEST_F(TimeLineTest, DraggingACutsEdgeMovesItAndAnnouncesTheChange) {
  Open();
  mModel.AddTimeRange(Seconds(1, 2));
  Recorder recorder;
  recorder.Observe(&mModel);
  // Grabbed 4 pixels off the start, dropped at 1.5 s.
  Drag(kSecond + 4, kSecond + kSecond / 2, CVideoList::kVideoTop + 5);
  EXPECT_EQ(Cuts(), (std::vector<std::pair<double, double>>{{1.5, 2}}));
  EXPECT_EQ(recorder.changes, std::vector<std::int32_t>{kChangeTimeRanges});
  // 7 pixels off the end is not the edge: that drag selects a span instead.
  recorder.changes.clear();
  Drag(2 * kSecond + 7, 3 * kSecond, CVideoList::kVideoTop + 5);
  EXPECT_EQ(Cuts(), (std::vector<std::pair<double, double>>{{1.5, 2}}));
  EXPECT_TRUE(mList->HasSpan());
  EXPECT_TRUE(std::find(recorder.changes.begin(), recorder.changes.end(), kChangeTimeRanges) == recorder.changes.end());
  // An end dragged past its start leaves the cut in order.
  Drag(2 * kSecond, kSecond, CVideoList::kVideoTop + 5);
  EXPECT_EQ(Cuts(), (std::vector<std::pair<double, double>>{{1, 1.5}}));
  recorder.RemoveSubject(&mModel);
  mModel.RemoveObserver(&recorder);
}

TEST_F(TimeLineTest, FollowsPlaybackAndStopsAtTheEnd) {
  Open();
  mList->SetZoom(512);
  mModel.Play();
  ASSERT_TRUE(mModel.IsPlaying());
  mModel.SetCurrentTime(TimeRecord{3 * 600, 600});
  mList->SpendTime(EventRecord{});
  EXPECT_DOUBLE_EQ(Seconds(mList->GetCurrentTime()), 3.0);
  const std::int32_t x = mList->PositionOf(mList->GetCurrentTime());
  EXPECT_GE(x, mList->GetScrollPosition().h);
  EXPECT_LT(x, mList->GetScrollPosition().h + mList->width()) << "the play position stays in the frame";

  mModel.SetCurrentTime(mModel.GetDuration());
  mList->SpendTime(EventRecord{});
  EXPECT_FALSE(mModel.IsPlaying()) << "stopped at the movie's end";
  EXPECT_EQ(mList->GetCurrentTime(), mModel.GetDuration());

  // A selected span is not moved by the movie.
  Drag(10, 60);
  const TimeRecord selected = mList->GetCurrentTime();
  mModel.SetCurrentTime(TimeRecord{600, 600});
  mList->SpendTime(EventRecord{});
  EXPECT_EQ(mList->GetCurrentTime(), selected);
}

}  // namespace
