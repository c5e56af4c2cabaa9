// The program's main road, done in the window as a user does it: settings made in the
// real dialogs, dragged from the lists onto the time line, a span cut out, a cut's edge
// moved, a segment's setting changed by a double click, and the export; ffprobe reads the
// result.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include <unistd.h>

#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>

#include "app/CKestroApp.h"
#include "app/CKestroDoc.h"
#include "framework/core/UFileTypeTranslator.h"
#include "framework/widgets/LPeriodical.h"
#include "framework/widgets/LStdControls.h"
#include "framework/widgets/LWindow.h"
#include "platform/client/FileSpec.h"
#include "platform/client/PlatformBinding.h"
#include "platform/client/SettingsContainers.h"
#include "platform/ui/RecordingResponder.h"
#include "platform/ui/ResourceFile.h"
#include "settings/CAudioCodecList.h"
#include "settings/CVideoCodecList.h"
#include "settings/EffectDragTask.h"
#include "settings/ListFolder.h"
#include "tests/support/DragAndDrop.h"
#include "tests/support/MediaFixtures.h"
#include "tests/support/ProgramApplication.h"
#include "views/CVideoList.h"

namespace {

namespace fs = std::filesystem;

// Answers every save dialog with saveTo. It runs each modal dialog through fillSession and counts
// the sessions, and it cancels any session the fill left open, so a dialog never waits for a user.
class RoadResponder : public tav::ui::RecordingResponder {
 public:
  std::string ChooseFileToSave(const tav::ui::PutFileRequest&) override { return saveTo; }
  std::int32_t RunModalSession(tav::ui::ModalSession& ioSession) override {
    ++sessions;
    if (fillSession) fillSession(*ioSession.SessionWindow());
    // If the fill clicked ok, the session is already done; otherwise ending it with kCancelMessage
    // makes sure RunModalSession returns.
    if (!ioSession.IsSessionDone()) ioSession.EndSession(kCancelMessage);
    return ioSession.SessionResult();
  }
  std::function<void(QWidget&)> fillSession;
  std::string saveTo;
  int sessions = 0;
};

// Sends the event synchronously with sendEvent, giving both the local and the global position. The
// left button counts as held for press and move but not for release.
void Mouse(QWidget* inWidget, QEvent::Type inType, QPoint inAt) {
  const Qt::MouseButtons buttons = inType == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
  QMouseEvent event(inType, QPointF(inAt), QPointF(inWidget->mapToGlobal(inAt)), Qt::LeftButton, buttons,
                    Qt::NoModifier);
  QCoreApplication::sendEvent(inWidget, &event);
}

// The midpoint move means the widget sees motion before the end point; for example, from (60,8) to
// (120,8) the mouse passes through (90,8).
void DragMouse(QWidget* inWidget, QPoint inFrom, QPoint inTo) {
  Mouse(inWidget, QEvent::MouseButtonPress, inFrom);
  Mouse(inWidget, QEvent::MouseMove, (inFrom + inTo) / 2);
  Mouse(inWidget, QEvent::MouseMove, inTo);
  Mouse(inWidget, QEvent::MouseButtonRelease, inTo);
}

void PressKeyOn(QWidget* inWidget, Qt::Key inKey) {
  QKeyEvent press(QEvent::KeyPress, inKey, Qt::NoModifier);
  QCoreApplication::sendEvent(inWidget, &press);
  QKeyEvent release(QEvent::KeyRelease, inKey, Qt::NoModifier);
  QCoreApplication::sendEvent(inWidget, &release);
}

// With csv=p=0, ffprobe prints the bare value. A failed command is only a non-fatal expectation,
// and atof yields 0 for output it cannot parse.
double ProbeNumber(const std::string& inArguments, const std::string& inFile) {
  std::string out;
  EXPECT_EQ(tav::test::RunCommand("ffprobe -v error " + inArguments + " -of csv=p=0 '" + inFile + "'", &out), 0);
  return std::atof(out.c_str());
}

std::string ProbeText(const std::string& inArguments, const std::string& inFile) {
  std::string out;
  EXPECT_EQ(tav::test::RunCommand("ffprobe -v error " + inArguments + " -of csv=p=0 '" + inFile + "'", &out), 0);
  while (!out.empty() && (out.back() == '\n' || out.back() == ',')) out.pop_back();
  return out;
}

class MainRoadTest : public testing::Test {
 protected:
  // Runs once for the suite: it starts the application and platform binding, keeps the resource
  // file open until teardown, registers file types, sets the list folder and writes the source
  // movie.
  static void SetUpTestSuite() {
    tav::test::EnsureProgramApplication();
    ASSERT_EQ(tav::client::PlatformBinding::Initialize(0), 0);
    const fs::path bin = fs::read_symlink("/proc/self/exe").parent_path();
    sResourceFile = tav::ui::OpenResourceFileAt((bin / "Tavrel.rcc").string());
    ASSERT_NE(sResourceFile, tav::ui::kNoResourceFile);
    // GetIndString needs the resource file opened just above, so this registration must come after
    // it.
    UFileTypeTranslator::RegisterFileType(tav::FourCC("MooV"), "mov", tav::ui::GetIndString(3000, 5));
    UFileTypeTranslator::RegisterFileType(tav::FourCC("QTcd"), "QTcd", "Video settings");
    UFileTypeTranslator::RegisterFileType(tav::FourCC("QTac"), "QTac", "Audio settings");
    sFolder = tav::test::FreshFolder("main-road-" + std::to_string(getpid()));
    fs::create_directories(fs::path(sFolder) / "program");
    // Points the settings lists at this suite's own folder, replacing the folder the global
    // environment set earlier.
    tavrel::SetProgramFolderForLists(fs::path(sFolder) / "program");
    sMovie = sFolder + "/Holiday.mov";
    tav::test::MovieSpec spec;
    spec.width = 64;
    spec.height = 48;
    spec.frameCount = 120;  // 4 s at 30 frames a second
    // Each colour channel varies with the frame, x or y; frame 10 at x 3, y 2 gives (20, 12, 10),
    // and no value goes past 255 at this size.
    spec.painter = [](int inFrame, int inX, int inY) {
      return tav::test::Rgba{std::uint8_t(inFrame * 2), std::uint8_t(inX * 4), std::uint8_t(inY * 5)};
    };
    spec.tone = true;
    ASSERT_EQ(tav::test::WriteMovie(sMovie, spec), "");
  }
  static void TearDownTestSuite() {
    tav::ui::CloseResFile(sResourceFile);
    tav::client::PlatformBinding::Terminate();
    fs::remove_all(sFolder);
  }
  void SetUp() override { CKestroApp::RegisterClasses(); }
  // The drag runner is cleared and the document destroyed before posted deletions are flushed, so
  // its windows are gone before the next test.
  void TearDown() override {
    EffectDragTask::SetRunner({});
    mDoc.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }

  // New… in a list, the dialog worked by inFill, saved under inName; the cell after a rescan.
  tav::FSSpec MakeSetting(CSettingsList* ioList, const char (&inButton)[5], const std::string& inName,
                         std::function<void(QWidget&)> inFill) {
    // The dialog is filled, then accepted, so the setting gets saved.
    mResponder.fillSession = [inFill](QWidget& inDialog) {
      inFill(inDialog);
      inDialog.findChild<QPushButton*>("ok")->click();
    };
    // The save dialog's answer puts the new file inside the list's own folder.
    mResponder.saveTo = (ioList->GetFolderPath() / inName).string();
    // Clicking the list's New button opens the settings dialog through RunModalSession.
    mDoc->GetWindow()->RequirePane<LControl>(Code(inButton))->SimulateHotSpotClick();
    mResponder.fillSession = nullptr;
    // Marking the folder changed and running a periodical pass makes the list rescan and show the
    // new file.
    ioList->MarkFolderChanged();
    LPeriodical::RunPass();
    // The saved file gets the list's extension appended to inName.
    const std::string extension = ioList == mDoc->GetAudioSettingsList() ? ".QTac" : ".QTcd";
    const tav::FSSpec made = tav::test::SpecOf((ioList->GetFolderPath() / (inName + extension)).string());
    // IndexOfItem counts from 1, and 0 means the item is not listed.
    EXPECT_NE(ioList->IndexOfItem(made), 0u) << inName;
    return made;
  }

  // Presses on the list's cell and moves off it: the list starts its drag, which is taken
  // here and delivered to the time line at inX, coming in from its right edge.
  void DragCellToTimeLine(CSettingsList* ioList, const tav::FSSpec& inItem, CVideoList* ioTimeLine, int inX) {
    const ArrayIndex index = ioList->IndexOfItem(inItem);
    ASSERT_NE(index, 0u);
    std::unique_ptr<QMimeData> dragged;
    // Stands in for the platform drag loop: it keeps the drag's MIME data and reports success.
    EffectDragTask::SetRunner([&](EffectDragTask& inTask) {
      dragged = inTask.MakeMimeData();
      return true;
    });
    // CellRect counts cells from 0, while the list index counts from 1.
    const QRect cell = SFileListGeometry::CellRect(std::int32_t(index - 1), ioList->GetGeometry().columns);
    const QPoint at = ioList->LocalToWidget(cell.center());
    Mouse(ioList, QEvent::MouseButtonPress, at);
    // Moving 12 px off the cell while the button is held is what makes the list start its drag.
    Mouse(ioList, QEvent::MouseMove, at + QPoint(12, 0));
    Mouse(ioList, QEvent::MouseButtonRelease, at + QPoint(12, 0));
    // The runner is cleared right away so that no later mouse event is captured.
    EffectDragTask::SetRunner({});
    ASSERT_TRUE(dragged) << "the list started no drag";
    // A height of kVideoTop + 10 falls inside the video row of the time line.
    const double y = CVideoList::kVideoTop + 10;
    ASSERT_TRUE(tav::test::DragAndDrop(*ioTimeLine, *dragged, QPointF(inX, y)));
    // A periodical pass lets the time line and model take in the drop before the counts are
    // checked.
    LPeriodical::RunPass();
  }

  static inline std::int16_t sResourceFile = tav::ui::kNoResourceFile;
  static inline std::string sFolder;
  static inline std::string sMovie;
  RoadResponder mResponder;
  // Installs mResponder for the fixture's lifetime; it is declared after mResponder, so it is
  // built after it and destroyed before it.
  tav::ui::StModalResponder mInstall{mResponder};
  std::unique_ptr<CKestroDoc> mDoc;
};

TEST_F(MainRoadTest, SettingsDroppedOnTheTimeLineACutAndTheExportMakeTheMovie) {
  const tav::FSSpec source = tav::test::SpecOf(sMovie);
  // The document opens the four-second source movie.
  mDoc = std::make_unique<CKestroDoc>(nullptr, &source);
  CKestroVideoDocModel& model = mDoc->GetModel();
  CVideoList* timeLine = mDoc->GetTimeLine();
  ASSERT_NE(timeLine, nullptr);
  ASSERT_EQ(timeLine->GetModel(), &model);
  CVideoCodecList* videoList = mDoc->GetVideoSettingsList();
  CAudioCodecList* audioList = mDoc->GetAudioSettingsList();
  ASSERT_TRUE(videoList && audioList);
  LPeriodical::RunPass();
  // The zoom is used as pixels per second, so 4 * second is the x of the movie's end.
  const int second = timeLine->GetZoom();
  ASSERT_LE(4 * second, timeLine->width()) << "the whole movie fits the strip when opened";

  // Two video settings and a sound setting, made in the dialogs.
  auto h264 = [](int inQuality) {
    // Picks the avc1 compressor, the given quality and the first frame-rate entry that starts with
    // "25".
    return [inQuality](QWidget& inDialog) {
      auto* compressor = inDialog.findChild<QComboBox*>("compressor");
      compressor->setCurrentIndex(compressor->findData(uint(tav::FourCC("avc1"))));
      inDialog.findChild<QSlider*>("spatialQuality")->setValue(inQuality);
      auto* rate = inDialog.findChild<QComboBox*>("frameRate");
      rate->setCurrentIndex(rate->findText("25", Qt::MatchStartsWith));
    };
  };
  const tav::FSSpec web = MakeSetting(videoList, "cNEW", "Web", h264(tav::kQualityHigh));
  const tav::FSSpec draft = MakeSetting(videoList, "cNEW", "Draft", h264(tav::kQualityLow));
  // libT is set to 2 before the sound list is worked and to 1 before the video list.
  mDoc->GetWindow()->RequirePane<LControl>(Code("libT"))->SetValue(2);
  const tav::FSSpec aac = MakeSetting(audioList, "aNEW", "Voice", [](QWidget& inDialog) {
    auto* format = inDialog.findChild<QComboBox*>("format");
    format->setCurrentIndex(format->findData(uint(tav::FourCC("mp4a"))));
  });

  // The first covers the movie; the second, dropped near the end, takes the end off it.
  mDoc->GetWindow()->RequirePane<LControl>(Code("libT"))->SetValue(1);
  // Dropped at 2 s, the first setting covers the whole movie as one segment.
  DragCellToTimeLine(videoList, web, timeLine, 2 * second);
  ASSERT_EQ(model.CountVideoSegments(), 1u);
  // Dropped 3 px before the end, the second setting splits off the end into a second segment.
  DragCellToTimeLine(videoList, draft, timeLine, 4 * second - 3);
  ASSERT_EQ(model.CountVideoSegments(), 2u);
  mDoc->GetWindow()->RequirePane<LControl>(Code("libT"))->SetValue(2);
  DragCellToTimeLine(audioList, aac, timeLine, second);
  ASSERT_EQ(model.CountAudioSegments(), 1u);

  // 1 s to 2 s selected on the ruler and cut out; then the cut's end dragged to 2.5 s.
  DragMouse(timeLine, QPoint(second, 8), QPoint(2 * second, 8));
  // Delete turns the ruler selection from 1 s to 2 s into one cut time range.
  PressKeyOn(timeLine, Qt::Key_Delete);
  ASSERT_EQ(model.CountTimeRanges(), 1u);
  // Dragging in the video row from just past 2 s to 2.5 s moves the cut's end.
  DragMouse(timeLine, QPoint(2 * second + 2, CVideoList::kVideoTop + 10),
            QPoint(2 * second + second / 2, CVideoList::kVideoTop + 10));
  const TimeRange* cut = model.GetTimeRange(1);
  // At scale 600, a value of 600 is 1 s and 1500 is 2.5 s.
  EXPECT_EQ(cut->start.GetValueAtScale(600), 600);
  EXPECT_EQ(cut->end.GetValueAtScale(600), 1500);

  // A double click on the last segment changes its quality in the dialog.
  const int sessions = mResponder.sessions;
  int chosenQuality = -1;
  mResponder.fillSession = [&](QWidget& inDialog) {
    auto* quality = inDialog.findChild<QSlider*>("spatialQuality");
    quality->setValue(tav::kQualityNormal);
    // The slider's value is read back, so the check uses whatever value it actually kept.
    chosenQuality = quality->value();
    inDialog.findChild<QPushButton*>("ok")->click();
  };
  // Ten pixels before the end lies inside the last segment.
  const QPoint onLast(4 * second - 10, CVideoList::kVideoTop + 10);
  // Follows the event order Qt delivers for a double click: press, release, double click, release.
  Mouse(timeLine, QEvent::MouseButtonPress, onLast);
  Mouse(timeLine, QEvent::MouseButtonRelease, onLast);
  Mouse(timeLine, QEvent::MouseButtonDblClick, onLast);
  Mouse(timeLine, QEvent::MouseButtonRelease, onLast);
  mResponder.fillSession = nullptr;
  ASSERT_EQ(mResponder.sessions, sessions + 1) << "the double click opened the dialog";
  // Segments count from 1, so the count is the index of the last segment.
  const ArrayIndex last = model.CountVideoSegments();
  const auto edited = tav::client::ReadVideoSettings(model.GetVideoSegment(last));
  ASSERT_TRUE(edited);
  EXPECT_EQ(edited->spatial.spatialQuality, chosenQuality);
  TimeRange span;
  GetSegmentSpan(model.GetVideoSegment(last), span);
  EXPECT_EQ(span.end, model.GetDuration()) << "the segment keeps its span";

  // Export through the button.
  const std::string output = sFolder + "/Holiday new.mov";
  mResponder.saveTo = output;
  // The export button's save dialog is answered with the output path set just above.
  mDoc->GetWindow()->RequirePane<LControl>(Code("EPRT"))->SimulateHotSpotClick();
  ASSERT_TRUE(fs::exists(output));

  EXPECT_EQ(ProbeText("-select_streams v:0 -show_entries stream=codec_name", output), "h264");
  EXPECT_EQ(ProbeText("-select_streams v:0 -show_entries stream=r_frame_rate", output), "25/1");
  // Source length in seconds, taken as value over scale; here 4 s.
  const double sourceSeconds = double(model.GetDuration().value) / model.GetDuration().scale;
  const double video = ProbeNumber("-select_streams v:0 -show_entries stream=duration", output);
  // The cut runs from 1 s to 2.5 s, so the 4 s source should leave about 2.5 s.
  EXPECT_NEAR(video, sourceSeconds - 1.5, 0.1) << "the source less the cut";
  EXPECT_EQ(ProbeText("-select_streams a:0 -show_entries stream=codec_name", output), "aac");
  const double sound = ProbeNumber("-select_streams a:0 -show_entries stream=duration", output);
  // Both stream lengths must agree within 0.1 s.
  EXPECT_NEAR(sound, video, 0.1) << "the sound is as long as the picture";
}

}  // namespace
