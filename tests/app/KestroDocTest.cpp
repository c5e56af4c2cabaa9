/*
 * Drives a CKestroDoc over a small generated movie inside the running Qt application, covering
 * opening and refusals, size, rotation and key controls, export, save and revert, and the video
 * settings list. SetUpTestSuite runs once per process: it binds the platform, opens Tavrel.rcc,
 * registers the movie file type, points the lists at a per-process folder and writes one movie and
 * one non-movie. Each test registers the app's classes again, opens a document through Open and
 * reaches its controls by four-character pane IDs. DocResponder is installed for the test's life,
 * answering save dialogs with a set path and filling modal sessions through a callback, so no
 * dialog waits for a person. TearDown destroys the document and delivers deferred deletes before
 * the next test starts.
 */
#include "app/CKestroDoc.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>

#include "app/CKestroApp.h"
#include "framework/core/LException.h"
#include "framework/core/UFileTypeTranslator.h"
#include "framework/widgets/LLayout.h"
#include "framework/widgets/LPeriodical.h"
#include "framework/widgets/LStdControls.h"
#include "framework/widgets/LWindow.h"
#include "platform/client/FileSpec.h"
#include "platform/client/PlatformBinding.h"
#include "platform/client/SettingsContainers.h"
#include "tav/Errors.h"
#include "tav/MovieTypes.h"
#include "platform/ui/CompressionDialogs.h"
#include "platform/ui/RecordingResponder.h"
#include "platform/ui/ResourceFile.h"
#include "settings/CVideoCodecList.h"
#include "settings/ListFolder.h"
#include "tests/support/ExportHelper.h"
#include "tests/support/MediaFixtures.h"
#include "tests/support/ProgramApplication.h"
#include "views/CMoviePreview.h"

namespace {

namespace fs = std::filesystem;

// Records the put-file requests and answers them with a path (empty: cancel).
class DocResponder : public tav::ui::RecordingResponder {
 public:
  using RecordingResponder::RecordingResponder;
  // Answers the same saveTo for every request and keeps each request so a test can check its
  // default name and filter.
  std::string ChooseFileToSave(const tav::ui::PutFileRequest& inRequest) override {
    putRequests.push_back(inRequest);
    return saveTo;
  }
  // Lets fillSession work the window first; if that did not end the session (by clicking ok, for
  // example), ends it with sessionAnswer, then answers the session's result.
  std::int32_t RunModalSession(tav::ui::ModalSession& ioSession) override {
    if (fillSession) fillSession(*ioSession.SessionWindow());
    if (!ioSession.IsSessionDone()) ioSession.EndSession(sessionAnswer);
    return ioSession.SessionResult();
  }
  // kCancelMessage by default, so a session that nobody fills is cancelled.
  std::int32_t sessionAnswer = kCancelMessage;
  // Works the session's window as a user would before the answer is given.
  std::function<void(QWidget&)> fillSession;
  std::vector<tav::ui::PutFileRequest> putRequests;
  std::string saveTo;
};

// Counts the messages a control sends.
class Counter : public LListener {
 public:
  void ListenToMessage(MessageT inMessage, void*) override { heard.push_back(inMessage); }
  // Every message heard, in order; tests expect it to stay empty wherever no broadcast should
  // happen.
  std::vector<MessageT> heard;
};

// Counts regular windows that are shown, so a refused document can be checked to leave none
// behind.
std::size_t VisibleRegularWindows() {
  std::size_t count = 0;
  for (LWindow* window : LWindow::Windows()) count += window->IsRegularWindow() && window->isVisible();
  return count;
}

class KestroDocTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    tav::test::EnsureProgramApplication();
    // The binding is set up once for the suite and ended in TearDownTestSuite.
    ASSERT_EQ(tav::client::PlatformBinding::Initialize(0), 0);
    const fs::path bin = fs::read_symlink("/proc/self/exe").parent_path();
    sResourceFile = tav::ui::OpenResourceFileAt((bin / "Tavrel.rcc").string());
    ASSERT_NE(sResourceFile, tav::ui::kNoResourceFile);
    // The movie type's name is string 5 of list 3000, so the resource file must already be open
    // here.
    UFileTypeTranslator::RegisterFileType(tav::FourCC("MooV"), "mov", tav::ui::GetIndString(3000, 5));
    // One folder per process: ctest runs the cases of this suite side by side.
    sFolder = tav::test::FreshFolder("kestro-doc-" + std::to_string(getpid()));
    // The documents' lists keep their folders here, never beside the test program.
    fs::create_directories(fs::path(sFolder) / "program");
    tavrel::SetProgramFolderForLists(fs::path(sFolder) / "program");
    // The name has two dots, so the export test can check that only the last extension is dropped.
    sMovie = sFolder + "/Clip.v2.mov";
    tav::test::MovieSpec spec;
    // 66 pixels wide, a width that makes export ask a YesNo warning unless it is cropped.
    spec.width = 66;
    spec.height = 48;
    spec.colors = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
    ASSERT_EQ(tav::test::WriteMovie(sMovie, spec), "");
    sNotAMovie = sFolder + "/Notes.mov";
    std::ofstream(sNotAMovie) << "these are notes, not a movie";
  }
  // Closes the resource file and ends the binding, then removes the per-process folder.
  static void TearDownTestSuite() {
    tav::ui::CloseResFile(sResourceFile);
    tav::client::PlatformBinding::Terminate();
    fs::remove_all(sFolder);
  }

  // Runs before each test, so a class one test registers in place of the app's own does not reach
  // the next test.
  void SetUp() override { CKestroApp::RegisterClasses(); }
  // The document goes first, then posted deferred deletes are delivered, so its windows are gone
  // before the next test counts windows.
  void TearDown() override {
    mDoc.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }

  // Replaces any open document with a new one on the shared movie; if construction throws, mDoc is
  // left as it was.
  CKestroDoc& Open() {
    const tav::FSSpec spec = tav::test::SpecOf(sMovie);
    mDoc = std::make_unique<CKestroDoc>(nullptr, &spec);
    return *mDoc;
  }
  template <class T>
  T* Pane(const char (&inID)[5]) {
    return mDoc->GetWindow()->RequirePane<T>(Code(inID));
  }

  static inline std::int16_t sResourceFile = tav::ui::kNoResourceFile;
  static inline std::string sFolder;
  static inline std::string sMovie;
  static inline std::string sNotAMovie;

  DocResponder mResponder;
  // Declared after mResponder, so the responder exists before it is installed and outlives the
  // install, since members are destroyed in reverse order.
  tav::ui::StModalResponder mInstall{mResponder};
  std::unique_ptr<CKestroDoc> mDoc;
};

TEST_F(KestroDocTest, OpensWithTitleSizeAndTheNaturalSizeInTheSizeFields) {
  CKestroDoc& doc = Open();
  EXPECT_EQ(doc.GetWindow()->GetDescriptor(), "Tavrel - Clip.v2.mov");
  EXPECT_EQ(doc.GetDescriptor(), "Clip.v2.mov");
  EXPECT_TRUE(doc.IsFileSpecified());
  EXPECT_FALSE(doc.IsModified());
  const auto bytes = std::int64_t(fs::file_size(sMovie));
  // The size label shows the file's size in whole kilobytes, rounded down, followed by K: a
  // 5000-byte file shows 4K.
  EXPECT_EQ(Pane<LControl>("iSIZ")->GetDescriptor(), QString::number(bytes / 1024) + "K");
  EXPECT_EQ(Pane<LControl>("SCAL")->GetValue(), 0);
  // The preview keeps the size fields showing the crop's size.
  EXPECT_EQ(Pane<LControl>("WIDT")->GetValue(), 66);
  EXPECT_EQ(Pane<LControl>("HIGH")->GetValue(), 48);
  EXPECT_EQ(Pane<LControl>("iWID")->GetValue(), 66);
  EXPECT_EQ(Pane<LControl>("iBOT")->GetValue(), 48);
  // A path with /./ names the same file, so the document matches the file itself, not the path as
  // spelled.
  EXPECT_TRUE(doc.UsesFileSpec(tav::test::SpecOf(sFolder + "/./Clip.v2.mov")));
  EXPECT_TRUE(doc.GetWindow()->isVisible());
}

TEST_F(KestroDocTest, SourcesTheModelRefusesRaiseOneAndLeaveNoWindow) {
  const std::size_t before = VisibleRegularWindows();
  const tav::FSSpec notAMovie = tav::test::SpecOf(sNotAMovie);
  struct Case {
    const tav::FSSpec* spec;
    std::int32_t code;  // no file at all, or the model's reason
  };
  // No spec at all fails with kCannotOpenSource; a file that is not a movie fails with the model's
  // own kCantFindHandler.
  for (const Case& c : {Case{nullptr, kCannotOpenSource}, Case{&notAMovie, tav::err::kCantFindHandler}}) {
    try {
      CKestroDoc doc(nullptr, c.spec);
      ADD_FAILURE() << "a document was made";
    } catch (const LException& error) {
      EXPECT_EQ(error.GetErrorCode(), c.code);
    }
  }
  // Windows made before the throw are deleted later, so posted deletes are delivered before the
  // count.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(VisibleRegularWindows(), before);
}

TEST_F(KestroDocTest, APreviewOfAnotherTypeIsAMissingRequiredPane) {
  // mvPV is registered as a plain LView, so the preview pane has the wrong type and building the
  // document throws kNilPointerError.
  URegistrar::Register<LView>(tav::FourCC("mvPV"));
  const std::size_t before = VisibleRegularWindows();
  const tav::FSSpec spec = tav::test::SpecOf(sMovie);
  try {
    CKestroDoc doc(nullptr, &spec);
    ADD_FAILURE() << "a document was made";
  } catch (const LException& error) {
    EXPECT_EQ(error.GetErrorCode(), kNilPointerError);
  }
  // Puts the app's own classes back before the count below, so later tests get the real preview.
  CKestroApp::RegisterClasses();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(VisibleRegularWindows(), before);
}

TEST_F(KestroDocTest, SizeControlsReachTheModelAndModelChangesComeBackWithoutEcho) {
  CKestroDoc& doc = Open();
  CKestroVideoDocModel& model = doc.GetModel();
  auto* custom = Pane<LControl>("SCAL");
  auto* width = Pane<LControl>("WIDT");
  auto* height = Pane<LControl>("HIGH");
  auto* keep = Pane<LControl>("ASPC");

  // Once custom size is on, each field's value reaches the model and marks the document modified.
  custom->SetValue(1);
  EXPECT_TRUE(model.GetCustomSize());
  width->SetValue(320);
  height->SetValue(200);
  EXPECT_EQ(model.GetOutputWidth(), 320);
  EXPECT_EQ(model.GetOutputHeight(), 200);
  EXPECT_TRUE(doc.IsModified());

  // The counter listens to both fields, so any broadcast made while the model sets them is caught.
  Counter echo;
  width->AddListener(&echo);
  height->AddListener(&echo);
  model.SetOutputWidth(640);
  model.SetOutputHeight(360);
  EXPECT_EQ(width->GetValue(), 640);
  EXPECT_EQ(height->GetValue(), 360);
  EXPECT_TRUE(echo.heard.empty()) << "a field set from the model broadcast";
  keep->SetValue(1);
  EXPECT_TRUE(model.GetKeepProportions());

  // Off: proportions off without a message, the fields show the crop's size again.
  keep->AddListener(&echo);
  custom->SetValue(0);
  EXPECT_FALSE(model.GetCustomSize());
  EXPECT_EQ(keep->GetValue(), 0);
  EXPECT_EQ(width->GetValue(), 66);
  EXPECT_TRUE(echo.heard.empty());
}

TEST_F(KestroDocTest, RotatingAndFlippingThroughCommands) {
  CKestroDoc& doc = Open();
  CKestroVideoDocModel& model = doc.GetModel();
  // Each left turn takes 90 degrees off and wraps at 0: four turns from 0 give 270, 180, 90 and 0.
  const std::int32_t expected[] = {270, 180, 90, 0};
  for (std::int32_t rotation : expected) {
    EXPECT_TRUE(doc.ObeyCommand(kCmdRotateLeft));
    EXPECT_EQ(model.GetRotation(), rotation);
  }
  doc.ObeyCommand(kCmdRotateRight);
  EXPECT_EQ(model.GetRotation(), 90);
  // Turned: the crop fields follow the exchanged frame.
  EXPECT_EQ(Pane<LControl>("iWID")->GetValue(), 66);
  doc.ObeyCommand(kCmdFlipHorizontal);
  EXPECT_TRUE(model.GetFlipHorizontal());
  // Both mirrors make a half turn.
  doc.ObeyCommand(kCmdFlipVertical);
  EXPECT_FALSE(model.GetFlipHorizontal());
  // Both flips at rotation 90 turn it half a turn to 270 and clear the horizontal flip.
  EXPECT_EQ(model.GetRotation(), 270);
  // These commands are enabled while a document is open.
  for (CommandT command : {kCmdExport, kCmdMakeDroplet, kCmdFlipHorizontal, kCmdRotateLeft}) {
    SCommandStatus status;
    doc.FindCommandStatus(command, status);
    EXPECT_TRUE(status.enabled);
  }
}

TEST_F(KestroDocTest, KeysPlayStopAndStep) {
  CKestroDoc& doc = Open();
  CKestroVideoDocModel& model = doc.GetModel();
  SKeyPress key;
  key.charCode = kRightArrowChar;
  // The right arrow steps forward and reports the key as handled; Home goes back to time 0; Space
  // starts playing, and a second Space stops it.
  EXPECT_TRUE(doc.HandleKeyPress(key));
  EXPECT_GT(tav::GetMovieTime(model.GetMovie()), 0);
  key.charCode = kHomeChar;
  doc.HandleKeyPress(key);
  EXPECT_EQ(tav::GetMovieTime(model.GetMovie()), 0);
  key.charCode = kSpaceChar;
  doc.HandleKeyPress(key);
  EXPECT_TRUE(model.IsPlaying());
  doc.HandleKeyPress(key);
  EXPECT_FALSE(model.IsPlaying());
  // Playing is not an edit.
  EXPECT_FALSE(doc.IsModified());
}

TEST_F(KestroDocTest, ExportDefaultNameDropsOnlyTheLastExtension) {
  struct Case {
    const char* name;
    const char* expected;
  };
  // Only the text after the last dot goes, then " new.mov" is added: Clip.v2.mov gives Clip.v2
  // new.mov, and .hidden, all of it extension, leaves only the suffix.
  for (const Case& c : {Case{"Clip.v2.mov", "Clip.v2 new.mov"}, Case{"Clip.mov", "Clip new.mov"},
                        Case{"Clip", "Clip new.mov"}, Case{".hidden", " new.mov"}}) {
    EXPECT_EQ(CKestroDoc::DefaultExportName(c.name), c.expected) << c.name;
  }
}

TEST_F(KestroDocTest, ExportIsRefusedWhenNotReadyOrWhenTheWidthWarningIsDeclined) {
  CKestroDoc& doc = Open();
  CKestroVideoDocModel& model = doc.GetModel();
  const std::string output = sFolder + "/out.mov";
  mResponder.saveTo = output;

  // With no setting placed yet, export stops at an Ok alert whose text is string 10 of list 4242,
  // and no save dialog is asked for.
  doc.ObeyCommand(kCmdExport);
  ASSERT_EQ(mResponder.MessageBoxes().size(), 1u);
  EXPECT_EQ(mResponder.MessageBoxes()[0].text, tav::ui::GetIndString(4242, 10)) << "a movie without sound";
  EXPECT_EQ(mResponder.MessageBoxes()[0].buttons, tav::ui::AlertButtons::Ok);
  EXPECT_TRUE(mResponder.putRequests.empty());

  // Ready, but 66 pixels wide: No to the warning ends it.
  ASSERT_EQ(model.PlaceVideoSegment(tav::test::MakeVideoSetting(tav::FourCC("jpeg"), 0x200, 0), TimeRecord{0, 600}),
            1);
  mResponder.Clear();
  // The queued No answers the YesNo width warning, so no save dialog follows and nothing is
  // written.
  mResponder.QueueAnswer(tav::ui::ModalAnswer::No);
  doc.ObeyCommand(kCmdExport);
  ASSERT_EQ(mResponder.MessageBoxes().size(), 1u);
  EXPECT_EQ(mResponder.MessageBoxes()[0].buttons, tav::ui::AlertButtons::YesNo);
  EXPECT_TRUE(mResponder.putRequests.empty());
  EXPECT_FALSE(fs::exists(output));

  // Yes: the dialog comes with the default name, and a cancel writes nothing.
  mResponder.Clear();
  mResponder.saveTo.clear();
  doc.ObeyCommand(kCmdExport);
  ASSERT_EQ(mResponder.putRequests.size(), 1u);
  // The default name comes from DefaultExportName, and the dialog's filter allows only mov.
  EXPECT_EQ(mResponder.putRequests[0].defaultName, "Clip.v2 new.mov");
  EXPECT_EQ(mResponder.putRequests[0].filter.extensions, std::vector<std::string>{"mov"});
  // saveTo is empty, which this responder uses as a cancel, so no output file appears.
  EXPECT_FALSE(fs::exists(output));
}

TEST_F(KestroDocTest, ExportWritesAMovieThatFfprobeReads) {
  CKestroDoc& doc = Open();
  CKestroVideoDocModel& model = doc.GetModel();
  // Cropping one column off the left leaves 64 of the 66, so no width warning comes and the export
  // runs without any alert.
  model.SetCrop(1, 0, 65, 48);
  model.PlaceVideoSegment(tav::test::MakeVideoSetting(tav::FourCC("jpeg"), 0x200, 0), TimeRecord{0, 600});
  const std::string output = sFolder + "/exported.mov";
  mResponder.saveTo = output;
  doc.ObeyCommand(kCmdExport);
  EXPECT_TRUE(mResponder.MessageBoxes().empty());
  std::string probed;
  ASSERT_EQ(tav::test::RunCommand("ffprobe -v error -select_streams v:0 -show_entries stream=width,height -of csv=p=0 '" +
                                      output + "'",
                                  &probed),
            0);
  // ffprobe prints width,height for the first video stream; the first five characters must read
  // 64,48.
  EXPECT_EQ(probed.substr(0, 5), "64,48");
}

TEST_F(KestroDocTest, SaveStoresTheSettingsAndRevertBringsThemBack) {
  {
    CKestroDoc& doc = Open();
    // One right turn makes the rotation 90; saving clears the modified mark, and revert undoes the
    // second turn, back to the saved 90.
    doc.ObeyCommand(kCmdRotateRight);
    EXPECT_TRUE(doc.IsModified());
    doc.DoSave();
    EXPECT_FALSE(doc.IsModified());
    doc.ObeyCommand(kCmdRotateRight);
    doc.DoRevert();
    EXPECT_EQ(doc.GetModel().GetRotation(), 90);
    EXPECT_FALSE(doc.IsModified());
    // The document is destroyed before reopening, so the second open reads the settings saved with
    // the file.
    mDoc.reset();
  }
  CKestroDoc& reopened = Open();
  EXPECT_EQ(reopened.GetModel().GetRotation(), 90);
  // Turns back to 0 and saves, so later tests in this process open the movie unrotated.
  reopened.ObeyCommand(kCmdRotateLeft);
  reopened.DoSave();
}

}  // namespace

namespace {

// Sends a left press and release at the widget-local point through sendEvent, so the widget
// handles them at once with no event loop; the global position is mapped from the local one.
void ClickAt(QWidget* inWidget, QPoint inWhere) {
  const QPointF where(inWhere);
  QMouseEvent press(QEvent::MouseButtonPress, where, inWidget->mapToGlobal(where), Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
  QCoreApplication::sendEvent(inWidget, &press);
  QMouseEvent release(QEvent::MouseButtonRelease, where, inWidget->mapToGlobal(where), Qt::LeftButton, Qt::NoButton,
                      Qt::NoModifier);
  QCoreApplication::sendEvent(inWidget, &release);
}

// Sends a key press and release with no modifiers straight to the widget.
void PressKeyOn(QWidget* inWidget, Qt::Key inKey) {
  QKeyEvent press(QEvent::KeyPress, inKey, Qt::NoModifier);
  QCoreApplication::sendEvent(inWidget, &press);
  QKeyEvent release(QEvent::KeyRelease, inKey, Qt::NoModifier);
  QCoreApplication::sendEvent(inWidget, &release);
}

TEST_F(KestroDocTest, ASavedVideoSettingIsMadeFoundSelectedAndDeletedInTheWindow) {
  // Registers the settings file type, so files ending in .QTcd are listed.
  UFileTypeTranslator::RegisterFileType(tav::FourCC("QTcd"), "QTcd", "Video settings");
  // A fake tick clock, so list polls happen only when the test advances it.
  StFakeTickClock clock;
  CKestroDoc& doc = Open();
  CVideoCodecList* list = doc.GetVideoSettingsList();
  ASSERT_NE(list, nullptr);
  ASSERT_NE(doc.GetAudioSettingsList(), nullptr);
  ASSERT_TRUE(list->isVisible()) << "the Video tab shows first";
  // The video dialog is given the movie's current frame.
  auto* preview = dynamic_cast<CMoviePreview*>(doc.GetPreview());
  ASSERT_NE(preview, nullptr);
  EXPECT_NE(list->GetTestPicture(), nullptr);
  EXPECT_EQ(list->GetTestPicture(), preview->GetSourceImage());
  // Whole cells fit the grid's width.
  EXPECT_GE(list->width(), list->GetGeometry().columns * SFileListGeometry::kColumnStep);
  LPeriodical::RunPass();
  const fs::path folder = list->GetFolderPath();
  // The list's folder is Settings inside the program folder set in SetUpTestSuite.
  EXPECT_EQ(folder, fs::path(sFolder) / "program" / "Settings");

  // New…: H.264 at high quality, 25 fps, a key frame every 50 frames, 2 Mbit/s, OK; the save
  // dialog gets a name; the cell appears after a poll.
  QString compressedSize;
  // The callback runs inside the modal session. processEvents lets the dialog update its
  // compressed-size label before it is read, and clicking ok ends the session.
  mResponder.fillSession = [&](QWidget& inDialog) {
    auto* compressor = inDialog.findChild<QComboBox*>("compressor");
    ASSERT_NE(compressor, nullptr);
    compressor->setCurrentIndex(compressor->findData(uint(tav::FourCC("avc1"))));
    inDialog.findChild<QSlider*>("spatialQuality")->setValue(tav::kQualityHigh);
    auto* rate = inDialog.findChild<QComboBox*>("frameRate");
    rate->setCurrentIndex(rate->findText("25", Qt::MatchStartsWith));
    inDialog.findChild<QSpinBox*>("keyFrameEvery")->setValue(50);
    inDialog.findChild<QSpinBox*>("dataRate")->setValue(2000);
    QCoreApplication::processEvents();
    compressedSize = inDialog.findChild<QLabel*>("compressedSize")->text();
    inDialog.findChild<QPushButton*>("ok")->click();
  };
  // The save answer has no extension; the saved file is expected with .QTcd added.
  mResponder.saveTo = (folder / "A clip for the web").string();
  auto* newButton = mDoc->GetWindow()->RequirePane<LControl>(Code("cNEW"));
  ASSERT_TRUE(newButton->isVisible());
  newButton->SimulateHotSpotClick();
  // Cleared, so later sessions in this test are not filled.
  mResponder.fillSession = nullptr;
  ASSERT_TRUE(fs::exists(folder / "A clip for the web.QTcd"));
  EXPECT_TRUE(compressedSize.startsWith("Compressed: ")) << compressedSize.toStdString();
  {
    std::ifstream file(folder / "A clip for the web.QTcd", std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // The file's bytes are copied into a new handle, so ReadVideoSettings can parse them.
    tav::OwnedAtomContainer saved(tav::NewHandle(std::int32_t(bytes.size())));
    ASSERT_TRUE(saved);
    std::copy(bytes.begin(), bytes.end(), *saved);
    const auto video = tav::client::ReadVideoSettings(saved.get());
    ASSERT_TRUE(video);
    EXPECT_EQ(video->spatial.codecType, tav::FourCC("avc1"));
    EXPECT_EQ(video->spatial.spatialQuality, tav::kQualityHigh);
    // The frame rate is stored as 16.16 fixed point, 25 << 16; the data rate holds bytes per
    // second, so 2000 kbit/s gives 250000.
    EXPECT_EQ(video->temporal.frameRate, 25 << 16);
    EXPECT_EQ(video->temporal.keyFrameRate, 50);
    EXPECT_EQ(video->dataRate.dataRate, 2000 * 1000 / 8);
  }
  // Advancing past the poll interval lets the next pass rescan the folder and list the new file.
  clock.Advance(SFileListGeometry::kPollTicks + 1);
  LPeriodical::RunPass();
  const tav::FSSpec made = tav::test::SpecOf((folder / "A clip for the web.QTcd").string());
  // IndexOfItem answers a 1-based index, with 0 meaning absent, hence the index - 1 for the cell.
  const ArrayIndex index = list->IndexOfItem(made);
  ASSERT_NE(index, 0u);

  // Click its cell, press Delete, answer Yes.
  const QRect cell = SFileListGeometry::CellRect(std::int32_t(index - 1), list->GetGeometry().columns);
  // The cell's centre is in list coordinates and is mapped to widget coordinates before the click.
  ClickAt(list, list->LocalToWidget(cell.center()));
  EXPECT_TRUE(tav::client::SameListItem(list->GetSelectedItem(), made));
  EXPECT_TRUE(mDoc->GetWindow()->RequirePane<LControl>(Code("cEDT"))->IsEnabled());
  mResponder.Clear();
  // Yes answers the YesNo confirmation that Delete raises. The file is removed at once, but the
  // list drops it only after the next poll.
  mResponder.QueueAnswer(tav::ui::ModalAnswer::Yes);
  PressKeyOn(list, Qt::Key_Delete);
  ASSERT_EQ(mResponder.MessageBoxes().size(), 1u);
  EXPECT_EQ(mResponder.MessageBoxes()[0].buttons, tav::ui::AlertButtons::YesNo);
  EXPECT_FALSE(fs::exists(folder / "A clip for the web.QTcd"));
  clock.Advance(SFileListGeometry::kPollTicks + 1);
  LPeriodical::RunPass();
  EXPECT_EQ(list->IndexOfItem(made), 0u);
}

}  // namespace
