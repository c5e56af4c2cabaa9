/*
 * Tests the video and audio settings lists: their grid geometry, the rule that picks their folder,
 * and how they scan, poll, edit, create, delete, drag and alert. The fixture installs a
 * ListResponder as the modal responder, so dialogs, save prompts and message boxes return canned
 * answers and are recorded for checks. A fake tick clock and LPeriodical::RunPass drive the lists'
 * idle-time work, and Poll moves the clock past the poll interval first. Each test gets a fresh
 * program folder that is set as the lists' program folder, with its Settings subfolder as mFolder.
 * Tests usually write settings files, then call MakeWindow, then run a pass, and only then inspect
 * the lists.
 */
#include <gtest/gtest.h>

#include <QHelpEvent>
#include <QToolTip>
#include <unistd.h>

#include <QApplication>
#include <QMimeData>
#include <QMouseEvent>
#include <QScrollBar>
#include <QUrl>
#include <QWheelEvent>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "framework/core/LException.h"
#include "framework/core/UFileTypeTranslator.h"
#include "framework/widgets/LLayout.h"
#include "framework/widgets/LPeriodical.h"
#include "framework/widgets/LStdControls.h"
#include "framework/widgets/LWindow.h"
#include "platform/client/FileSpec.h"
#include "platform/client/PlatformBinding.h"
#include "platform/client/SettingsContainers.h"
#include "platform/ui/CompressionDialogs.h"
#include "platform/ui/RecordingResponder.h"
#include "platform/ui/ResourceFile.h"
#include "settings/CAudioCodecList.h"
#include "settings/CVideoCodecList.h"
#include "settings/EffectDragTask.h"
#include "settings/ListFolder.h"
#include "settings/SettingsFiles.h"
#include "settings/SettingsNames.h"
#include "tests/framework/FrameworkTestSupport.h"
#include "tests/support/MediaFixtures.h"
#include "tests/support/ProgramApplication.h"

namespace {

namespace fs = std::filesystem;
using tav::client::SoundSettingsRecord;
using tav::client::VideoSettingsRecord;
using tav::ui::ModalAnswer;

// Answers the dialogs' sessions with a message, the save dialog with a path, and the
// message boxes from the recording responder's queue.
class ListResponder : public tav::ui::RecordingResponder {
 public:
  using RecordingResponder::RecordingResponder;
  // Ends every session at once with sessionAnswer and counts it, so any dialog finishes without
  // input; tests switch sessionAnswer between the OK and cancel messages to choose the outcome.
  std::int32_t RunModalSession(tav::ui::ModalSession& ioSession) override {
    ++sessions;
    ioSession.EndSession(sessionAnswer);
    return ioSession.SessionResult();
  }
  // Records each save request so tests can check its folder and caption, then answers with saveTo;
  // the tests use an empty saveTo to answer the way a cancelled save dialog would, and expect
  // nothing to be written.
  std::string ChooseFileToSave(const tav::ui::PutFileRequest& inRequest) override {
    putRequests.push_back(inRequest);
    return saveTo;
  }
  // Counts sessions across a test; tests reset it by hand when they need a fresh count.
  int sessions = 0;
  std::int32_t sessionAnswer = tav::ui::kDialogOkMessage;
  std::string saveTo;
  std::vector<tav::ui::PutFileRequest> putRequests;
};

// Builds a window layout with the video list at the top and the audio list 220 pixels down, each
// inListWidth wide and 200 high, with New and Edit buttons beside each; the width is spliced
// between raw-string pieces.
QByteArray ListWindowJson(int inListWidth, bool inWithDeleteButtons = true) {
  const std::string width = std::to_string(inListWidth);
  std::string json = R"({"class": "wind", "id": 77, "frame": [0, 0, 700, 500], "panes": [
    {"class": "Vcod", "id": "codV", "frame": [0, 0, )" +
                     width + R"(, 200]},
    {"class": "Acod", "id": "codA", "frame": [0, 220, )" +
                     width + R"(, 200]},
    {"class": "push", "id": "cNEW", "message": "cNEW", "title": "New", "frame": [600, 0, 80, 24]},
    {"class": "push", "id": "cEDT", "message": "cEDT", "title": "Edit", "frame": [600, 30, 80, 24]},
    {"class": "push", "id": "aNEW", "message": "aNEW", "title": "New", "frame": [600, 220, 80, 24]},
    {"class": "push", "id": "aEDT", "message": "aEDT", "title": "Edit", "frame": [600, 250, 80, 24]})";
  // Without the Delete buttons, building the window throws, as AMissingButtonRaisesNilP expects.
  if (inWithDeleteButtons) {
    json += R"(,
    {"class": "push", "id": "cDEL", "message": "cDEL", "title": "Delete", "frame": [600, 60, 80, 24]},
    {"class": "push", "id": "aDEL", "message": "aDEL", "title": "Delete", "frame": [600, 280, 80, 24]})";
  }
  // The raw strings leave the panes array open, so the optional buttons can be appended with a
  // leading comma before it is closed here.
  json += "]}";
  return QByteArray::fromStdString(json);
}

// The array reference admits only a four-character literal plus its terminator, which FourCC turns
// into the codec type.
VideoSettingsRecord VideoRecord(const char (&inCodec)[5]) {
  VideoSettingsRecord record;
  record.spatial.codecType = tav::FourCC(inCodec);
  record.spatial.spatialQuality = tav::kQualityHigh;
  return record;
}

// ASSERT_TRUE in a void helper returns only from the helper; the calling test goes on but is
// already marked failed.
void WriteVideoSetting(const fs::path& inPath, const char (&inCodec)[5] = "jpeg") {
  const auto container = tav::client::MakeVideoSettingsContainer(VideoRecord(inCodec));
  ASSERT_TRUE(container);
  ASSERT_TRUE(tavrel::CreateSettingsFile(*tavrel::SpecOfPath(inPath), tavrel::kVideoSettingsFileType, container.get()));
}

void WriteSoundSetting(const fs::path& inPath, const char (&inType)[5] = "twos") {
  SoundSettingsRecord record;
  record.sound.compressionType = tav::FourCC(inType);
  const auto container = tav::client::MakeSoundSettingsContainer(record);
  ASSERT_TRUE(container);
  ASSERT_TRUE(tavrel::CreateSettingsFile(*tavrel::SpecOfPath(inPath), tavrel::kAudioSettingsFileType, container.get()));
}

// Items are indexed from 1 to the count inclusive; stem drops only the last extension, so
// "Tiny.v2.QTcd" gives "Tiny.v2".
std::vector<std::string> Captions(const CFileListBase& inList) {
  std::vector<std::string> names;
  for (ArrayIndex i = 1; i <= inList.GetItems().GetCount(); ++i) {
    tav::FSSpec spec;
    inList.GetItems().FetchItemAt(i, spec);
    names.push_back(fs::path(tav::client::SpecName(spec.name)).stem().string());
  }
  return names;
}

class SettingsListTest : public testing::Test {
 protected:
  // Runs once per suite: the resource file is found beside the test executable through
  // /proc/self/exe, and the file types and list classes are registered before any window layout
  // needs them.
  static void SetUpTestSuite() {
    tav::test::EnsureProgramApplication();
    ASSERT_EQ(tav::client::PlatformBinding::Initialize(0), 0);
    const fs::path bin = fs::read_symlink("/proc/self/exe").parent_path();
    sResourceFile = tav::ui::OpenResourceFileAt((bin / "Tavrel.rcc").string());
    ASSERT_NE(sResourceFile, tav::ui::kNoResourceFile);
    UFileTypeTranslator::RegisterFileType(tav::FourCC("QTcd"), "QTcd", "Video settings");
    UFileTypeTranslator::RegisterFileType(tav::FourCC("QTac"), "QTac", "Audio settings");
    URegistrar::RegisterFrameworkClasses();
    URegistrar::Register<CVideoCodecList>(kVideoCodecListClass);
    URegistrar::Register<CAudioCodecList>(kAudioCodecListClass);
  }
  // Undoes the suite setup in reverse: the program-folder override is cleared before the resource
  // file closes and the platform binding ends.
  static void TearDownTestSuite() {
    tavrel::SetProgramFolderForLists(std::nullopt);
    tav::ui::CloseResFile(sResourceFile);
    tav::client::PlatformBinding::Terminate();
  }

  // The resource file is made current again for every test; the folder name joins the test name
  // and process id so concurrent runs never share a folder. mFolder is not created here.
  void SetUp() override {
    tav::ui::UseResFile(sResourceFile);
    const auto* info = testing::UnitTest::GetInstance()->current_test_info();
    mProgram = tav::test::FreshFolder(std::string("settings-list-") + info->name() + "-" + std::to_string(getpid()));
    tavrel::SetProgramFolderForLists(mProgram);
    mFolder = mProgram / "Settings";
  }
  // The drag runner is cleared first because a test's runner may capture that test's locals by
  // reference; then the window and the whole program folder go.
  void TearDown() override {
    EffectDragTask::SetRunner({});
    delete mWindow;
    mWindow = nullptr;
    fs::remove_all(mProgram);
  }

  // A window with both lists; an existing settings folder keeps the first run's files out.
  void MakeWindow(int inListWidth = 320, bool inCreateFolder = true) {
    // When the folder is missing, the lists create it themselves and fill it with their default
    // files on the first pass.
    if (inCreateFolder) fs::create_directories(mFolder);
    // The fixture owns the window and deletes it in TearDown.
    mWindow = ULayout::CreateWindow(ListWindowJson(inListWidth), nullptr);
    mVideo = mWindow->RequirePane<CVideoCodecList>(Code("codV"));
    mAudio = mWindow->RequirePane<CAudioCodecList>(Code("codA"));
  }
  // The next idle pass after the poll interval.
  void Poll() {
    // One tick more than the interval, so the pass falls strictly after it.
    mClock.Advance(SFileListGeometry::kPollTicks + 1);
    LPeriodical::RunPass();
  }
  tav::FSSpec Spec(const std::string& inLeaf) const { return *tavrel::SpecOfPath(mFolder / inLeaf); }

  // The resource file reference is shared by every test of the suite.
  static inline std::int16_t sResourceFile = tav::ui::kNoResourceFile;
  fs::path mProgram;
  fs::path mFolder;
  StFakeTickClock mClock;
  ListResponder mResponder;
  // Declared after mResponder, so it is constructed after it and destroyed before it, and the
  // installed responder outlives its installation.
  tav::ui::StModalResponder mInstall{mResponder};
  LWindow* mWindow = nullptr;
  CVideoCodecList* mVideo = nullptr;
  CAudioCodecList* mAudio = nullptr;
};

TEST(FileListGeometryTest, ColumnsRowsAndImageFollowTheFrameWidth) {
  struct Case {
    std::int32_t items, width, columns, rows, imageWidth, imageHeight;
  };
  // The rows fit cells 110 by 70 on a pitch of 122 across and 82 down from a 12-pixel margin:
  // columns is width div 110 but at least 1, rows is items over columns rounded up, image width is
  // columns × 122 and height is 12 + rows × 82; for 7 items at 300, 2 columns, 4 rows, 244 by 340.
  const Case cases[] = {
      {7, 300, 2, 4, 244, 340},  // 300 div 110 = 2
      {0, 300, 2, 0, 244, 12},   // empty: just the margin
      {5, 320, 2, 3, 244, 258},  // the window's lists: whole cells, right edge 244
      {3, 100, 1, 3, 122, 258},  // narrower than a cell: one column still shows all
      {3, 0, 1, 3, 122, 258},   {4, 440, 4, 1, 488, 94},
  };
  // SCOPED_TRACE labels each failure with its case.
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.items << " items at " << c.width);
    const auto geometry = SFileListGeometry::For(c.items, c.width);
    EXPECT_EQ(geometry.columns, c.columns);
    EXPECT_EQ(geometry.rows, c.rows);
    EXPECT_EQ(geometry.imageWidth, c.imageWidth);
    EXPECT_EQ(geometry.imageHeight, c.imageHeight);
  }
  // CellRect takes a 0-based index and the column count: index 3 of 2 columns is column 1, row 1,
  // at (12+122, 12+82); index 6 is row 3, so y = 12+3×82 = 258.
  EXPECT_EQ(SFileListGeometry::CellRect(0, 2), QRect(12, 12, 110, 70));
  EXPECT_EQ(SFileListGeometry::CellRect(3, 2), QRect(134, 94, 110, 70));
  EXPECT_EQ(SFileListGeometry::CellRect(6, 2), QRect(12, 258, 110, 70));
  // The inner rectangles of a cell.
  EXPECT_EQ(SFileListGeometry::CaptionRect(QRect(12, 12, 110, 70)), QRect(19, 63, 96, 14));
  // The well is inset 7 from the cell's left and top, 96 by 42; the picture sits 2 inside the well
  // on every side; the caption above has the well's width and starts 2 below it.
  EXPECT_EQ(SFileListGeometry::WellRect(QRect(12, 12, 110, 70)), QRect(19, 19, 96, 42));
  EXPECT_EQ(SFileListGeometry::PictureRect(QRect(12, 12, 110, 70)), QRect(21, 21, 92, 38));
}

TEST(ListFolderRuleTest, BesideAWritableProgramElseTheUserDataFolder) {
  const auto writable = [](const fs::path&) { return true; };
  const auto readOnly = [](const fs::path&) { return false; };
  struct Case {
    const char* what;
    bool programWritable;
    const char* dataHome;
    const char* home;
    const char* expected;
  };
  // A writable program folder holds the list folder directly; otherwise the data home is used only
  // when set, non-empty and absolute, and the home's .local/share is used in its place.
  const Case cases[] = {
      {"build tree", true, "/data", "/home/u", "/opt/prog/Settings"},
      {"installed, XDG set", false, "/data", "/home/u", "/data/Tavrel/Settings"},
      {"installed, XDG unset", false, nullptr, "/home/u", "/home/u/.local/share/Tavrel/Settings"},
      {"installed, XDG empty", false, "", "/home/u", "/home/u/.local/share/Tavrel/Settings"},
      {"installed, XDG relative", false, "rel/data", "/home/u", "/home/u/.local/share/Tavrel/Settings"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The lambdas are wrapped as FolderWritable so that both arms of the conditional have one
    // type.
    EXPECT_EQ(tavrel::ChooseListFolder(
                  "Settings", "/opt/prog",
                  c.programWritable ? tavrel::FolderWritable(writable) : tavrel::FolderWritable(readOnly), c.dataHome,
                  c.home),
              fs::path(c.expected));
  }
  // The predicate is asked about the program's folder itself.
  fs::path asked;
  // A predicate that records its argument and answers false, so the rule falls back past the
  // program folder; a null data home sends it on to the home.
  tavrel::ChooseListFolder(
      "Effects", "/opt/prog",
      [&](const fs::path& inFolder) {
        asked = inFolder;
        return false;
      },
      nullptr, "/h");
  EXPECT_EQ(asked, fs::path("/opt/prog"));
}

TEST_F(SettingsListTest, FirstRunFillsAMissingFolderWithDefaultsThatReadBack) {
  // With no folder, the first pass creates it and writes three video and two audio defaults.
  MakeWindow(320, false);
  LPeriodical::RunPass();
  ASSERT_TRUE(fs::is_directory(mFolder));
  EXPECT_EQ(Captions(*mVideo), (std::vector<std::string>{"H.264 for the web", "Photo JPEG", "ProRes 422 for editing"}));
  EXPECT_EQ(Captions(*mAudio), (std::vector<std::string>{"16-bit PCM 48 kHz", "AAC 48 kHz stereo"}));
  // Every default file must be a valid atom container with a non-empty settings name, and the test
  // expects each one to be usable by both lists.
  for (const auto& entry : fs::directory_iterator(mFolder)) {
    SCOPED_TRACE(entry.path().string());
    const auto spec = *tavrel::SpecOfPath(entry.path());
    const auto block = CFileListBase::ReadSettingsFile(spec);
    ASSERT_TRUE(block);
    EXPECT_EQ(tav::ValidateAtomContainer(block.get()), 0);
    std::string name;
    EXPECT_TRUE(tavrel::GetSettingsName(block.get(), name));
    EXPECT_FALSE(name.empty());
    EXPECT_TRUE(mVideo->IsItemUsable(spec) && mAudio->IsItemUsable(spec));
  }
  // The defaults read back with their own values, such as the H.264 codec type and its data rate.
  const auto h264 =
      tav::client::ReadVideoSettings(CFileListBase::ReadSettingsFile(Spec("H.264 for the web.QTcd")).get());
  ASSERT_TRUE(h264);
  EXPECT_EQ(h264->spatial.codecType, tav::FourCC("avc1"));
  EXPECT_EQ(h264->dataRate.dataRate, 625000);
  const auto aac =
      tav::client::ReadSoundSettings(CFileListBase::ReadSettingsFile(Spec("AAC 48 kHz stereo.QTac")).get());
  ASSERT_TRUE(aac);
  // The rate is compared against 48000 shifted left 16 bits, so the record holds it in 16.16 fixed
  // point.
  EXPECT_EQ(aac->sound.sampleRate, 48000u << 16);
  EXPECT_EQ(aac->sound.channelCount, 2);
}

TEST_F(SettingsListTest, AnExistingEmptyFolderStaysEmpty) {
  // MakeWindow creates the folder here, so no defaults are written even after a poll.
  MakeWindow();
  LPeriodical::RunPass();
  Poll();
  EXPECT_TRUE(fs::is_empty(mFolder));
  EXPECT_EQ(mVideo->GetItems().GetCount(), 0u);
  // An empty list's image is the 12-pixel margin alone, matching the empty geometry case.
  EXPECT_EQ(mVideo->GetImageSize().height, 12);
}

TEST_F(SettingsListTest, ListsItsOwnTypeInSubFoldersButNeverFilesWithoutExtension) {
  fs::create_directories(mFolder / "Web" / "Small");
  // Only files ending in the list's own extension are listed, nested folders included; NoExtension
  // holds a valid setting and notes.txt is another type, and neither appears.
  WriteVideoSetting(mFolder / "Top.QTcd");
  WriteVideoSetting(mFolder / "Web" / "Small" / "Tiny.v2.QTcd");
  WriteSoundSetting(mFolder / "Voice.QTac");
  WriteVideoSetting(mFolder / "NoExtension");
  std::ofstream(mFolder / "notes.txt") << "not a setting";
  MakeWindow();
  LPeriodical::RunPass();
  EXPECT_EQ(Captions(*mVideo), (std::vector<std::string>{"Top", "Tiny.v2"}));
  EXPECT_EQ(Captions(*mAudio), (std::vector<std::string>{"Voice"}));
}

TEST_F(SettingsListTest, TheGridFollowsFilesAddedRenamedAndRemovedOnDisk) {
  fs::create_directories(mFolder);
  for (int i = 1; i <= 7; ++i) WriteVideoSetting(mFolder / ("S" + std::to_string(i) + ".QTcd"));
  // Seven files at width 300 give 2 columns and a 244 by 340 image, as in the first geometry case.
  MakeWindow(300);
  LPeriodical::RunPass();
  ASSERT_EQ(mVideo->GetItems().GetCount(), 7u);
  EXPECT_EQ(mVideo->GetGeometry().columns, 2);
  EXPECT_EQ(mVideo->GetImageSize().width, 244);
  EXPECT_EQ(mVideo->GetImageSize().height, 340);

  // An unchanged folder is not rescanned and no file is read again.
  const auto reloads = mVideo->CountReloads();
  const auto checks = mVideo->CountContentChecks();
  for (int i = 0; i < 5; ++i) Poll();
  EXPECT_EQ(mVideo->CountReloads(), reloads);
  EXPECT_EQ(mVideo->CountContentChecks(), checks);

  WriteVideoSetting(mFolder / "S8.QTcd");
  // The clock has not moved, so this pass does not poll the folder.
  LPeriodical::RunPass();  // before the poll interval: not seen yet
  EXPECT_EQ(mVideo->GetItems().GetCount(), 7u);
  Poll();
  EXPECT_EQ(mVideo->GetItems().GetCount(), 8u);
  // Only the new file's contents were read.
  EXPECT_EQ(mVideo->CountContentChecks(), checks + 1);

  // A rename and a removal are both picked up by a single poll.
  fs::rename(mFolder / "S1.QTcd", mFolder / "Renamed.QTcd");
  fs::remove(mFolder / "S2.QTcd");
  Poll();
  EXPECT_EQ(Captions(*mVideo), (std::vector<std::string>{"Renamed", "S3", "S4", "S5", "S6", "S7", "S8"}));
}

TEST_F(SettingsListTest, ATallGridScrollsByWheelAndBarWithinItsImage) {
  fs::create_directories(mFolder);
  for (int i = 1; i <= 7; ++i) WriteVideoSetting(mFolder / ("S" + std::to_string(i) + ".QTcd"));
  MakeWindow(300);
  mWindow->show();
  LPeriodical::RunPass();
  // An image 340 high in a 200-high frame leaves 340 − 200 = 140 to scroll, the bar's maximum.
  ASSERT_EQ(mVideo->GetImageSize().height, 340);  // the frame is 200 high
  auto* bar = mVideo->findChild<QScrollBar*>();
  ASSERT_NE(bar, nullptr);
  EXPECT_TRUE(bar->isVisible());
  EXPECT_EQ(bar->maximum(), 140);
  for (int i = 0; i < 10; ++i) {
    // Ten downward notches of 120 ask for far more than 140, so the position must stop at the
    // image's end.
    QWheelEvent wheel(QPointF(50, 50), mVideo->mapToGlobal(QPointF(50, 50)), QPoint(), QPoint(0, -120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(mVideo, &wheel);
  }
  // Pinned at the image's end; the bar follows.
  EXPECT_EQ(mVideo->GetScrollPosition().v, 140);
  EXPECT_EQ(bar->value(), 140);
  // Moving the bar moves the view, so bar and view stay in step both ways.
  bar->setValue(0);
  EXPECT_EQ(mVideo->GetScrollPosition().v, 0);
  // A click in the last row, scrolled into view, finds the last cell.
  bar->setValue(140);
  // LocalToWidget maps image coordinates through the scroll: cell 6 has its centre at image y 292,
  // which is widget y 152 at scroll 140, inside the 200-high frame; unscrolled it would fall below
  // the frame.
  const QPoint lastCell = mVideo->LocalToWidget(SFileListGeometry::CellRect(6, 2).center());
  QMouseEvent press(QEvent::MouseButtonPress, QPointF(lastCell), mVideo->mapToGlobal(QPointF(lastCell)), Qt::LeftButton,
                    Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(mVideo, &press);
  EXPECT_TRUE(tav::client::SameListItem(mVideo->GetSelectedItem(), Spec("S7.QTcd")));
  // Fewer files: the bar goes and the view scrolls back within the smaller image.
  for (int i = 1; i <= 5; ++i) fs::remove(mFolder / ("S" + std::to_string(i) + ".QTcd"));
  Poll();
  // Two items left make one row and a 94-high image that fits the frame, so the bar hides and the
  // position is clamped to 0.
  EXPECT_FALSE(bar->isVisible());
  EXPECT_EQ(mVideo->GetScrollPosition().v, 0);
}

TEST_F(SettingsListTest, CopiedFilesAreListedAtTheNextPassAndRemovedOnesStayOnDisk) {
  MakeWindow();
  LPeriodical::RunPass();
  WriteVideoSetting(mProgram / "Elsewhere.QTcd");
  // The copy is listed on the very next pass, before any poll interval has passed.
  ASSERT_TRUE(mVideo->CopyIntoFolder(*tavrel::SpecOfPath(mProgram / "Elsewhere.QTcd")));
  LPeriodical::RunPass();
  EXPECT_EQ(Captions(*mVideo), std::vector<std::string>{"Elsewhere"});
  // Removing a listed file drops it from the list only; the file stays in the folder.
  mVideo->RemoveListedFile(Spec("Elsewhere.QTcd"));
  EXPECT_EQ(mVideo->GetItems().GetCount(), 0u);
  EXPECT_TRUE(fs::exists(mFolder / "Elsewhere.QTcd"));
}

TEST_F(SettingsListTest, DoubleClickEditsAndOkWritesTheSettingBack) {
  fs::create_directories(mFolder);
  WriteVideoSetting(mFolder / "Old.QTcd", "jpeg");
  MakeWindow();
  LPeriodical::RunPass();
  const QPoint cell = mVideo->LocalToWidget(SFileListGeometry::CellRect(0, 2).center());
  QMouseEvent press(QEvent::MouseButtonPress, QPointF(cell), mVideo->mapToGlobal(QPointF(cell)), Qt::LeftButton,
                    Qt::LeftButton, Qt::NoModifier);
  // A single press only selects; the dialog opens on the double click.
  QCoreApplication::sendEvent(mVideo, &press);
  EXPECT_EQ(mResponder.sessions, 0);
  QMouseEvent twice(QEvent::MouseButtonDblClick, QPointF(cell), mVideo->mapToGlobal(QPointF(cell)), Qt::LeftButton,
                    Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(mVideo, &twice);
  EXPECT_EQ(mResponder.sessions, 1);
  // The interim dialog gives back what it was shown: the file keeps its compressor.
  const auto edited = tav::client::ReadVideoSettings(CFileListBase::ReadSettingsFile(Spec("Old.QTcd")).get());
  ASSERT_TRUE(edited);
  EXPECT_EQ(edited->spatial.codecType, tav::FourCC("jpeg"));
}

TEST_F(SettingsListTest, NewSavesTheDialogsSettingsAndCancelWritesNothing) {
  MakeWindow();
  LPeriodical::RunPass();
  // No extension typed: the list's own is added, or the file would never be listed.
  mResponder.saveTo = (mFolder / "Mine").string();
  // New runs the compression dialog first, then asks for a save path in the list folder with the
  // caption from string list 1000.
  mVideo->GetNewButton()->BroadcastValueMessage();
  ASSERT_EQ(mResponder.sessions, 1);
  ASSERT_EQ(mResponder.putRequests.size(), 1u);
  EXPECT_EQ(mResponder.putRequests[0].folder, mFolder.string());
  EXPECT_EQ(mResponder.putRequests[0].caption, tav::ui::GetIndString(1000, 1));
  // The typed name "Mine" is saved as Mine.QTcd.
  const auto saved = CFileListBase::ReadSettingsFile(Spec("Mine.QTcd"));
  ASSERT_TRUE(saved);
  // The file is exactly the dialog's container.
  tav::OwnedAtomContainer expected;
  // This call also goes through mResponder, so the session count rises again; it is reset before
  // the next part.
  ASSERT_TRUE(tav::ui::RequestVideoCompressionSettings(expected, nullptr));
  ASSERT_EQ(tav::GetHandleSize(saved.get()), tav::GetHandleSize(expected.get()));
  EXPECT_EQ(std::memcmp(*saved, *expected, std::size_t(tav::GetHandleSize(saved.get()))), 0);
  // The new file is listed after the following poll.
  Poll();
  EXPECT_EQ(Captions(*mVideo), std::vector<std::string>{"Mine"});

  // Cancel of the dialog asks for no name; cancel of the save dialog writes nothing.
  mResponder.sessions = 0;
  // Cancelling the compression dialog ends New before any save request.
  mResponder.putRequests.clear();
  mResponder.sessionAnswer = tav::ui::kSessionCancelMessage;
  mResponder.saveTo = (mFolder / "Other.QTcd").string();
  mVideo->GetNewButton()->BroadcastValueMessage();
  EXPECT_EQ(mResponder.sessions, 1);
  EXPECT_TRUE(mResponder.putRequests.empty());
  mResponder.sessionAnswer = tav::ui::kDialogOkMessage;
  // An empty answer to the save request writes nothing, so the folder still holds only Mine.QTcd.
  mResponder.saveTo.clear();
  mAudio->GetNewButton()->BroadcastValueMessage();
  EXPECT_EQ(mResponder.putRequests.size(), 1u);
  Poll();
  // The count covers only the direct entries of the folder.
  EXPECT_EQ(std::distance(fs::directory_iterator(mFolder), fs::directory_iterator()), 1);
  EXPECT_TRUE(mResponder.MessageBoxes().empty());
}

TEST_F(SettingsListTest, ANewFileThatCannotBeWrittenShowsItsAlert) {
  MakeWindow();
  LPeriodical::RunPass();
  std::ofstream(mProgram / "plain") << "a file, not a folder";
  struct Case {
    CSettingsList* list;
    std::int16_t item;  // of list 1100: 10008 video, 10007 audio
  };
  // "plain" is a file, so a path under it cannot be written; each list must show one alert with
  // its own string from list 1100.
  for (const Case& c : {Case{mVideo, 32}, Case{mAudio, 31}}) {
    SCOPED_TRACE(c.item);
    // Clears what the responder recorded, so each case counts its own alert.
    mResponder.Clear();
    mResponder.saveTo = (mProgram / "plain" / "Setting").string();
    c.list->GetNewButton()->BroadcastValueMessage();
    ASSERT_EQ(mResponder.MessageBoxes().size(), 1u);
    EXPECT_EQ(mResponder.MessageBoxes()[0].text, tav::ui::GetIndString(1100, c.item));
  }
  // The failed saves leave the list folder untouched.
  EXPECT_TRUE(fs::is_empty(mFolder));
}

TEST_F(SettingsListTest, DeleteByKeyAsksByButtonDoesNotAndTheSelectionMoves) {
  fs::create_directories(mFolder);
  for (const char* name : {"A.QTcd", "B.QTcd", "C.QTcd", "D.QTcd"}) WriteVideoSetting(mFolder / name);
  MakeWindow();
  LPeriodical::RunPass();
  ASSERT_EQ(mVideo->GetItems().GetCount(), 4u);
  // Edit and Delete stay disabled until an item is selected.
  EXPECT_FALSE(mVideo->GetEditButton()->IsEnabled());
  EXPECT_FALSE(mVideo->GetDeleteButton()->IsEnabled());
  mVideo->SelectItem(Spec("B.QTcd"));
  EXPECT_TRUE(mVideo->GetEditButton()->IsEnabled());
  EXPECT_TRUE(mVideo->GetDeleteButton()->IsEnabled());
  // Makes the list the key target so the key presses below reach it.
  ASSERT_TRUE(LCommander::SwitchTarget(mVideo));

  // No keeps the file; the question names the file and the folder.
  mResponder.QueueAnswer(ModalAnswer::No);
  // The Delete key asks first; the queued No keeps the file, and the question must name both the
  // file and its folder.
  PressKey(mVideo, Qt::Key_Delete);
  ASSERT_EQ(mResponder.MessageBoxes().size(), 1u);
  EXPECT_NE(mResponder.MessageBoxes()[0].text.find("B.QTcd"), std::string::npos);
  EXPECT_NE(mResponder.MessageBoxes()[0].text.find("Settings"), std::string::npos);
  EXPECT_TRUE(fs::exists(mFolder / "B.QTcd"));

  // Yes deletes it and selects the one after.
  mResponder.QueueAnswer(ModalAnswer::Yes);
  // Backspace deletes the same way; after Yes the item that followed B becomes the selection.
  PressKey(mVideo, Qt::Key_Backspace);
  EXPECT_FALSE(fs::exists(mFolder / "B.QTcd"));
  EXPECT_TRUE(tav::client::SameListItem(mVideo->GetSelectedItem(), Spec("C.QTcd")));

  // The button does not ask; deleting the last selects the one before, the only one none.
  mResponder.Clear();
  // D is the last item, so after the button deletes it without asking, the selection moves back to
  // C.
  mVideo->SelectItem(Spec("D.QTcd"));
  mVideo->GetDeleteButton()->BroadcastValueMessage();
  EXPECT_TRUE(mResponder.MessageBoxes().empty());
  EXPECT_FALSE(fs::exists(mFolder / "D.QTcd"));
  EXPECT_TRUE(tav::client::SameListItem(mVideo->GetSelectedItem(), Spec("C.QTcd")));
  Poll();
  EXPECT_EQ(Captions(*mVideo), (std::vector<std::string>{"A", "C"}));
  // Deleting C, now last of A and C, selects A; deleting A, the only item, leaves no selection and
  // disables Delete.
  mVideo->GetDeleteButton()->BroadcastValueMessage();
  EXPECT_TRUE(tav::client::SameListItem(mVideo->GetSelectedItem(), Spec("A.QTcd")));
  mVideo->GetDeleteButton()->BroadcastValueMessage();
  EXPECT_FALSE(mVideo->HasSelection());
  EXPECT_FALSE(mVideo->GetDeleteButton()->IsEnabled());
  EXPECT_TRUE(mResponder.MessageBoxes().empty());
  EXPECT_TRUE(fs::is_empty(mFolder));
}

TEST_F(SettingsListTest, ADragCarriesTheDragRecordUnderTheListsFlavourAndTheFileURL) {
  fs::create_directories(mFolder);
  WriteVideoSetting(mFolder / "First.QTcd");
  WriteSoundSetting(mFolder / "Voice.QTac");
  MakeWindow();
  mWindow->show();
  LPeriodical::RunPass();
  struct Case {
    CFileListBase* list;
    const char* flavor;
    const char* leaf;
  };
  for (const Case& c : {Case{mVideo, "QTcd", "First.QTcd"}, Case{mAudio, "QTac", "Voice.QTac"}}) {
    SCOPED_TRACE(c.flavor);
    std::unique_ptr<QMimeData> dragged;
    // The runner replaces the real drag and keeps the mime data it would carry; returning true
    // reports the drag as done.
    EffectDragTask::SetRunner([&](EffectDragTask& ioTask) {
      dragged = ioTask.MakeMimeData();
      return true;
    });
    // Press in the first cell, then move more than 4 pixels with the button held.
    const QPointF inCell(40, 40);
    // The press at (40, 40) falls inside the first cell, which starts at (12, 12) in a 110 by 70
    // cell.
    QMouseEvent press(QEvent::MouseButtonPress, inCell, c.list->mapToGlobal(inCell), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(c.list, &press);
    // A 2-pixel move stays under the drag threshold.
    const QPointF near(42, 42);
    QMouseEvent small(QEvent::MouseMove, near, c.list->mapToGlobal(near), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(c.list, &small);
    EXPECT_FALSE(dragged) << "a move of 2 pixels is no drag";
    // A 10-pixel move passes the threshold, and the drag runs before the release.
    const QPointF away(50, 40);
    QMouseEvent move(QEvent::MouseMove, away, c.list->mapToGlobal(away), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(c.list, &move);
    QMouseEvent release(QEvent::MouseButtonRelease, away, c.list->mapToGlobal(away), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QCoreApplication::sendEvent(c.list, &release);
    ASSERT_TRUE(dragged);
    // The record travels under a mime type built from the list's file type, and the test expects
    // exactly 272 bytes.
    const QByteArray bytes = dragged->data(QString("application/x-tavrel-flavor-") + c.flavor);
    ASSERT_EQ(bytes.size(), 272);
    const auto record = tav::client::DecodeDragRecord(
        std::span(reinterpret_cast<const std::uint8_t*>(bytes.constData()), std::size_t(bytes.size())));
    ASSERT_TRUE(record);
    EXPECT_EQ(record->fileType, 0u);
    EXPECT_EQ(record->creator, 0u);
    EXPECT_EQ(record->flags, 0u);
    // The record's type, creator and flags are zero and its spec is the dragged file; the press
    // also selected that file.
    EXPECT_TRUE(tav::client::SameListItem(record->spec, Spec(c.leaf)));
    ASSERT_EQ(dragged->urls().size(), 1);
    EXPECT_EQ(dragged->urls()[0].toLocalFile().toStdString(), (mFolder / c.leaf).string());
    EXPECT_TRUE(tav::client::SameListItem(c.list->GetSelectedItem(), Spec(c.leaf)));
  }
}

TEST_F(SettingsListTest, BadSettingsFilesAreListedAsUnusableAndEditShowsTheDefaults) {
  fs::create_directories(mFolder);
  WriteVideoSetting(mFolder / "Good.QTcd");
  const auto good = tav::test::ReadFileBytes((mFolder / "Good.QTcd").string());
  struct Case {
    const char* leaf;
    std::vector<std::uint8_t> bytes;
  };
  // Three damaged forms of a video setting: no bytes, the first half of a good file, and 300 bytes
  // of one repeated value.
  const std::vector<Case> cases = {
      {"Empty.QTcd", {}},
      {"Truncated.QTcd", std::vector<std::uint8_t>(good.begin(), good.begin() + std::ptrdiff_t(good.size() / 2))},
      {"Garbage.QTcd", std::vector<std::uint8_t>(300, 0xA5)},
  };
  for (const Case& c : cases)
    std::ofstream(mFolder / c.leaf, std::ios::binary)
        .write(reinterpret_cast<const char*>(c.bytes.data()), std::streamsize(c.bytes.size()));
  // A well-formed setting whose codec type is unknown is listed too, but as unusable.
  WriteVideoSetting(mFolder / "Unknown.QTcd", "zzzz");
  WriteSoundSetting(mFolder / "UnknownSound.QTac", "zzzz");
  MakeWindow();
  mWindow->show();
  LPeriodical::RunPass();
  // All five video files are listed, though only Good is usable.
  ASSERT_EQ(mVideo->GetItems().GetCount(), 5u);
  EXPECT_TRUE(mVideo->IsItemUsable(Spec("Good.QTcd")));
  for (const char* leaf : {"Empty.QTcd", "Truncated.QTcd", "Garbage.QTcd", "Unknown.QTcd"}) {
    SCOPED_TRACE(leaf);
    EXPECT_FALSE(mVideo->IsItemUsable(Spec(leaf)));
  }
  EXPECT_FALSE(mAudio->IsItemUsable(Spec("UnknownSound.QTac")));
  // Drawn without trouble, as the window would.
  EXPECT_FALSE(mVideo->grab().isNull());
  // Painting damaged items must succeed, and polling afterwards must not raise any alert.
  EXPECT_FALSE(mAudio->grab().isNull());
  Poll();
  EXPECT_TRUE(mResponder.MessageBoxes().empty());

  // The cell's tip gives the whole name and says why the item cannot be used.
  const ArrayIndex garbage = mVideo->IndexOfItem(Spec("Garbage.QTcd"));
  // IndexOfItem is 1-based and gives 0 when the item is missing, hence the check and the "− 1" for
  // CellRect.
  ASSERT_NE(garbage, 0u);
  const QPoint at = mVideo->LocalToWidget(
      SFileListGeometry::CellRect(std::int32_t(garbage - 1), mVideo->GetGeometry().columns).center());
  // A tooltip request at the cell's centre, as the window would send on hover.
  QHelpEvent help(QEvent::ToolTip, at, mVideo->mapToGlobal(at));
  QCoreApplication::sendEvent(mVideo, &help);
  // The tip starts with the name without its extension, then says why the item cannot be used.
  EXPECT_TRUE(QToolTip::text().startsWith("Garbage (cannot be used")) << QToolTip::text().toStdString();

  // Edit of a damaged file shows the dialog on the defaults; OK makes it a good file.
  mVideo->SelectItem(Spec("Garbage.QTcd"));
  // Editing a damaged item still opens one dialog, on the default settings; with the OK answer the
  // file is rewritten as a valid container.
  mVideo->GetEditButton()->BroadcastValueMessage();
  EXPECT_EQ(mResponder.sessions, 1);
  const auto repaired = CFileListBase::ReadSettingsFile(Spec("Garbage.QTcd"));
  ASSERT_TRUE(repaired);
  EXPECT_EQ(tav::ValidateAtomContainer(repaired.get()), 0);
  // After the next poll the rewritten file is listed as usable.
  Poll();
  EXPECT_TRUE(mVideo->IsItemUsable(Spec("Garbage.QTcd")));
}

TEST_F(SettingsListTest, AFolderThatCannotBeCreatedAlertsOnceOverManyPolls) {
  // A file stands where the program folder should be, so the Settings folder under it can never be
  // created.
  std::ofstream(mProgram / "plain") << "a file where the program's folder should be";
  tavrel::SetProgramFolderForLists(mProgram / "plain");
  mFolder = mProgram / "plain" / "Settings";
  MakeWindow(320, false);
  // Five polls must give exactly one alert, and it must name the folder's path.
  for (int i = 0; i < 5; ++i) Poll();
  ASSERT_EQ(mResponder.MessageBoxes().size(), 1u);
  EXPECT_NE(mResponder.MessageBoxes()[0].text.find(mFolder.string()), std::string::npos);
  EXPECT_EQ(mVideo->GetItems().GetCount(), 0u);
  // New asks nothing more when there is nowhere to save.
  mVideo->GetNewButton()->BroadcastValueMessage();
  // With nowhere to save, New neither asks for a path nor alerts again.
  EXPECT_TRUE(mResponder.putRequests.empty());
  EXPECT_EQ(mResponder.MessageBoxes().size(), 1u);
}

TEST_F(SettingsListTest, AMissingButtonRaisesNilP) {
  fs::create_directories(mFolder);
  // If building succeeds, the window is deleted and the test fails; the folder exists beforehand
  // so no defaults are written.
  try {
    delete ULayout::CreateWindow(ListWindowJson(320, false), nullptr);
    FAIL() << "built without its Delete buttons";
  } catch (const LException& inError) {
    // The missing Delete buttons must surface as an LException with kNilPointerError.
    EXPECT_EQ(inError.GetErrorCode(), kNilPointerError);
  }
}

TEST_F(SettingsListTest, TheDefaultTestPictureIsPicture2001InA24BitPicture) {
  // A 320 by 240 picture with 3 bytes per pixel: a pixel's bytes sit at row × rowBytes + x × 3.
  const tav::OwnedGWorld picture = MakeDefaultTestPicture();
  ASSERT_TRUE(picture);
  tav::Rect bounds;
  tav::GetPortBounds(picture.get(), &bounds);
  EXPECT_EQ(bounds.right - bounds.left, 320);
  EXPECT_EQ(bounds.bottom - bounds.top, 240);
  const auto* rows = reinterpret_cast<const std::uint8_t*>(tav::GetPixBaseAddr(picture.get()));
  const std::int32_t rowBytes = tav::GetPixRowBytes(picture.get());
  // The second bar is yellow, the sixth red: the channels are in place.
  const std::uint8_t* yellow = rows + 10 * rowBytes + 60 * 3;
  // Yellow has its first two channels high and the third low, red only the first high, so the
  // channel order shows.
  EXPECT_EQ((std::vector<int>{yellow[0], yellow[1], yellow[2]}), (std::vector<int>{235, 235, 16}));
  const std::uint8_t* red = rows + 10 * rowBytes + 250 * 3;
  EXPECT_EQ((std::vector<int>{red[0], red[1], red[2]}), (std::vector<int>{235, 16, 16}));
}

TEST_F(SettingsListTest, SoundDialogKeepsTheCompressorsOwnSettingsAndMarkersAreRefused) {
  SoundSettingsRecord record;
  record.sound.compressionType = tav::FourCC("aac ");
  // The compressor's own block must come back byte for byte after the dialog.
  const std::vector<std::uint8_t> own = {1, 2, 3, 4, 5, 250};
  tav::OwnedAtomContainer settings = tav::client::MakeSoundSettingsContainer(record, own);
  ASSERT_TRUE(RequestAudioSettings(settings));
  EXPECT_EQ(tav::client::ReadSoundCompressorSettings(settings.get()), own);
  // The dialog names AAC by the compressor's own type.
  EXPECT_EQ(tav::client::ReadSoundSettings(settings.get())->sound.compressionType, tav::FourCC("mp4a"));

  // Without a block of its own the result has no 'CSTa'.
  tav::OwnedAtomContainer plain = tav::client::MakeSoundSettingsContainer(record);
  // A container made without an own block must come back with no compressor-settings child at the
  // root.
  ASSERT_TRUE(RequestAudioSettings(plain));
  EXPECT_EQ(tav::CountChildrenOfType(plain.get(), tav::kContainerRoot, tav::client::kSoundCompressorSettingsAtom), 0);

  // Cancel leaves the caller's container as it was.
  mResponder.sessionAnswer = tav::ui::kSessionCancelMessage;
  // On cancel the call returns false and the caller keeps the very same handle.
  tav::Handle before = settings.get();
  EXPECT_FALSE(RequestAudioSettings(settings));
  EXPECT_EQ(settings.get(), before);
  // Two OK sessions and one cancel make 3.
  EXPECT_EQ(mResponder.sessions, 3);

  // Containers holding only a NONE or DELT marker atom are refused by both calls.
  for (const char* marker : {"NONE", "DELT"}) {
    SCOPED_TRACE(marker);
    tav::AtomContainer raw = nullptr;
    ASSERT_EQ(tav::NewAtomContainer(&raw), 0);
    tav::OwnedAtomContainer container(raw);
    // Inserts one marker child with ID 1 and no data at the root of an empty container.
    ASSERT_EQ(tav::InsertChild(container.get(), tav::kContainerRoot, tav::AtomType(CodeOf(marker)), 1, 0, 0, nullptr,
                               nullptr),
              0);
    // The answer is back to OK, so a refusal cannot come from a cancelled dialog.
    mResponder.sessionAnswer = tav::ui::kDialogOkMessage;
    EXPECT_FALSE(RequestAudioSettings(container));
    EXPECT_FALSE(RequestVideoSettings(container, nullptr));
  }
  // The count is still 3, so neither call opened a dialog for a marker container.
  EXPECT_EQ(mResponder.sessions, 3);
}

}  // namespace
