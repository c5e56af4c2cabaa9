/*
 * Drives a document window end to end for watermarks: a library thumbnail is dragged out through a
 * captured drag runner, dropped on the movie preview, checked in the model and in the image
 * preview, exported, and read back as raw pixels with ffmpeg. A second test stores a watermark
 * path in a movie's settings and checks how the window resolves it against the program's watermark
 * folder. The suite opens the resource file next to the executable once, and each test gets a
 * fresh folder holding a 64×48 solid blue movie and a program folder for lists. Teardown clears
 * the drag runner, closes the document and flushes deferred deletes before it removes the folder.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QImage>
#include <QMimeData>
#include <QMouseEvent>
#include <QThread>
#include <filesystem>
#include <memory>
#include <string>

#include "app/CKestroApp.h"
#include "app/CKestroDoc.h"
#include "framework/core/UFileTypeTranslator.h"
#include "framework/widgets/LMultiPanelView.h"
#include "framework/widgets/LPeriodical.h"
#include "framework/widgets/LWindow.h"
#include "platform/client/FileSpec.h"
#include "platform/client/PlatformBinding.h"
#include "platform/ui/RecordingResponder.h"
#include "platform/ui/ResourceFile.h"
#include "settings/ListFolder.h"
#include "tests/support/ExportHelper.h"
#include "tests/support/MediaFixtures.h"
#include "tests/support/ProgramApplication.h"
#include "views/CImageCache.h"
#include "views/CImageFilePreview.h"
#include "views/CMediaPreview.h"
#include "views/CThumbsView.h"
#include "views/ImageFileDragTask.h"

namespace {

namespace fs = std::filesystem;

class SaveResponder : public tav::ui::RecordingResponder {
 public:
  // Answers every save dialog with saveTo, so an export writes to a known path without any dialog
  // being shown.
  std::string ChooseFileToSave(const tav::ui::PutFileRequest&) override { return saveTo; }
  std::string saveTo;
};

// Polls inDone, running periodical tasks and queued events between tries and sleeping 2 ms each
// time; it returns false once inMilliseconds (10 s by default) have passed.
bool WaitUntil(const std::function<bool()>& inDone, int inMilliseconds = 10000) {
  QElapsedTimer timer;
  timer.start();
  while (!inDone()) {
    if (timer.elapsed() > inMilliseconds) return false;
    LPeriodical::RunPass();
    QCoreApplication::processEvents();
    QThread::msleep(2);
  }
  return true;
}

void SendMouse(QWidget& ioWidget, QEvent::Type inType, QPointF inAt, Qt::MouseButton inButton,
               Qt::MouseButtons inHeld) {
  // The global position is mapped from the widget, and sendEvent delivers the event synchronously,
  // before this returns.
  QMouseEvent event(inType, inAt, ioWidget.mapToGlobal(inAt), inButton, inHeld, Qt::NoModifier);
  QCoreApplication::sendEvent(&ioWidget, &event);
}

class WatermarkWindowTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    tav::test::EnsureProgramApplication();
    ASSERT_EQ(tav::client::PlatformBinding::Initialize(0), 0);
    // Finds the executable's folder through /proc, which ties the suite to Linux.
    const fs::path bin = fs::read_symlink("/proc/self/exe").parent_path();
    sResourceFile = tav::ui::OpenResourceFileAt((bin / "Tavrel.rcc").string());
    ASSERT_NE(sResourceFile, tav::ui::kNoResourceFile);
    UFileTypeTranslator::RegisterFileType(tav::FourCC("MooV"), "mov", tav::ui::GetIndString(3000, 5));
  }
  static void TearDownTestSuite() {
    // Undoes the list-folder override that SetUp installs for each test.
    tavrel::SetProgramFolderForLists(std::nullopt);
    tav::ui::CloseResFile(sResourceFile);
    tav::client::PlatformBinding::Terminate();
  }
  void SetUp() override {
    tav::ui::UseResFile(sResourceFile);
    CKestroApp::RegisterClasses();
    // The process id keeps folders from parallel test processes apart.
    mFolder = tav::test::FreshFolder("watermark-window-" + std::to_string(getpid()));
    tavrel::SetProgramFolderForLists(fs::path(mFolder) / "program");
    mMovie = mFolder + "/Blue.mov";
    tav::test::MovieSpec spec;
    spec.width = 64;
    spec.height = 48;
    spec.colors = {{0, 0, 255}, {0, 0, 255}, {0, 0, 255}};
    // WriteMovie returns an error text, and an empty text means success.
    ASSERT_EQ(tav::test::WriteMovie(mMovie, spec), "");
  }
  void TearDown() override {
    // The runner lambda captures a local of the test that is about to end, so it is cleared first.
    ImageFileDragTask::SetRunner({});
    mDoc.reset();
    // Widgets of the closed document may be queued for deferred deletion; flushing them here keeps
    // them from outliving the folder removal.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    fs::remove_all(mFolder);
  }

  static inline std::int16_t sResourceFile = tav::ui::kNoResourceFile;
  std::string mFolder, mMovie;
  SaveResponder mResponder;
  tav::ui::StModalResponder mInstall{mResponder};
  CImageCache mCache{100, 100};
  std::unique_ptr<CKestroDoc> mDoc;
};

TEST_F(WatermarkWindowTest, ALogoDraggedFromTheLibraryOntoThePreviewIsExportedAtItsCorner) {
  const tav::FSSpec source = tav::test::SpecOf(mMovie);
  mDoc = std::make_unique<CKestroDoc>(nullptr, &source);
  CThumbsView* thumbs = mDoc->GetThumbsView();
  CImageFilePreview* shown = mDoc->GetImagePreview();
  ASSERT_TRUE(thumbs && shown);
  thumbs->SetImageCache(&mCache);
  const fs::path logo = thumbs->GetFolderPath() / "logo.png";
  QImage yellow(16, 12, QImage::Format_RGB32);
  yellow.fill(QColor(255, 255, 0));
  ASSERT_TRUE(yellow.save(QString::fromStdString(logo.string())));
  // The library notices the new file only after being told and then loads it asynchronously, hence
  // the wait for exactly one item.
  thumbs->MarkFolderChanged();
  ASSERT_TRUE(WaitUntil([&] { return thumbs->GetItems().GetCount() == 1; }));

  // Drag the first thumbnail out of the library...
  std::unique_ptr<QMimeData> dragged;
  // The drag itself is replaced by capturing its mime data, which is later delivered to the
  // preview by hand.
  ImageFileDragTask::SetRunner([&](ImageFileDragTask& ioTask) {
    dragged = ioTask.MakeMimeData();
    return true;
  });
  SendMouse(*thumbs, QEvent::MouseButtonPress, QPointF(40, 40), Qt::LeftButton, Qt::LeftButton);
  SendMouse(*thumbs, QEvent::MouseMove, QPointF(52, 40), Qt::NoButton, Qt::LeftButton);
  SendMouse(*thumbs, QEvent::MouseButtonRelease, QPointF(52, 40), Qt::LeftButton, Qt::NoButton);
  ASSERT_TRUE(dragged);
  EXPECT_EQ(dragged->data("application/x-tavrel-flavor-Vthm").size(), 262);
  EXPECT_EQ(dragged->data("application/x-tavrel-flavor-hfs%20").size(), 272);

  // ...onto the movie preview: it becomes the model's watermark and 'Prvw' shows it.
  CMediaPreview* preview = mDoc->GetPreview();
  const QPoint at(preview->width() / 2, preview->height() / 2);
  QDragEnterEvent enter(at, Qt::CopyAction, dragged.get(), Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(preview, &enter);
  ASSERT_TRUE(enter.isAccepted());
  QDropEvent drop(QPointF(at), Qt::CopyAction, dragged.get(), Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(preview, &drop);
  // One periodical pass lets the drop take effect before the model is checked.
  LPeriodical::RunPass();
  const tav::FSSpec logoSpec = tav::test::SpecOf(logo.string());
  EXPECT_TRUE(tav::client::SameFileExactly(mDoc->GetModel().GetWatermarkImage(), logoSpec));
  EXPECT_TRUE(tav::client::SameFileExactly(shown->GetFile(), logoSpec));
  // Makes the panel holding the image preview current so that grab renders it.
  mDoc->GetWindow()->FindPaneOfType<LMultiPanelView>(Code("mul1"))->SwitchToPanel(4);
  const QImage picture = shown->grab().toImage();
  EXPECT_EQ(picture.pixelColor(shown->GetDrawingRect().center()), QColor(255, 255, 0));
  EXPECT_EQ(shown->GetNaturalSize(), QSize(16, 12));

  // The exported frame carries the logo's pixels at the bottom-right corner only.
  mDoc->GetModel().PlaceVideoSegment(tav::test::MakeVideoSetting(tav::FourCC("jpeg"), 0x300, 0), TimeRecord{0, 600});
  const std::string output = mFolder + "/stamped.mov";
  mResponder.saveTo = output;
  mDoc->ObeyCommand(kCmdExport);
  EXPECT_TRUE(mResponder.MessageBoxes().empty());
  const std::string raw = mFolder + "/frame.rgb";
  // ffmpeg decodes the first frame as packed RGB into a raw file of exactly 64 × 48 × 3 = 9216
  // bytes.
  ASSERT_EQ(tav::test::RunCommand("ffmpeg -nostdin -v error -y -i '" + output +
                                  "' -frames:v 1 -f rawvideo -pix_fmt rgb24 '" + raw + "'"),
            0);
  const auto pixels = tav::test::ReadFileBytes(raw);
  ASSERT_EQ(pixels.size(), std::size_t(64 * 48 * 3));
  // Index of pixel (x, y) is (y × 64 + x) × 3; the tolerance of 60 per channel allows for JPEG
  // loss.
  auto near = [&](int inX, int inY, int inR, int inG, int inB) {
    const std::size_t at = (std::size_t(inY) * 64 + std::size_t(inX)) * 3;
    return std::abs(pixels[at] - inR) < 60 && std::abs(pixels[at + 1] - inG) < 60 && std::abs(pixels[at + 2] - inB) < 60;
  };
  // (56, 42) lies within the 16×12 logo's size of the bottom-right corner of the 64×48 frame.
  EXPECT_TRUE(near(56, 42, 255, 255, 0)) << "the logo inside the bottom-right corner";
  EXPECT_TRUE(near(8, 8, 0, 0, 255));
  EXPECT_TRUE(near(56, 20, 0, 0, 255)) << "nothing above the logo";
  EXPECT_TRUE(near(30, 42, 0, 0, 255)) << "nothing left of the logo";

  // Delete in 'Prvw' takes the watermark away again.
  SKeyPress press;
  press.charCode = kForwardDeleteChar;
  shown->HandleKeyPress(press);
  // An empty name means no watermark is set.
  EXPECT_EQ(mDoc->GetModel().GetWatermarkImage().name[0], 0);
}

TEST_F(WatermarkWindowTest, AWatermarkNamedBySavedSettingsIsFoundInTheWatermarkFolder) {
  // The watermark folder is named by a string resource and lives under the program folder that
  // SetUp installed.
  const fs::path folder = fs::path(mFolder) / "program" / tav::ui::GetIndString(1002, kWatermarkFolderItem);
  fs::create_directories(folder);
  QImage logo(8, 8, QImage::Format_RGB32);
  logo.fill(Qt::green);
  ASSERT_TRUE(logo.save(QString::fromStdString((folder / "mark.png").string())));
  struct Case {
    const char* what;
    std::string named;     // the watermark the movie's settings name
    std::string expected;  // the model's watermark once the window is open
  };
  const std::string elsewhere = mFolder + "/kept.png";
  ASSERT_TRUE(logo.save(QString::fromStdString(elsewhere)));
  const Case cases[] = {
      {"moved from another machine", "/home/someone/marks/mark.png", (folder / "mark.png").string()},
      {"not in the folder: kept as it is", elsewhere, elsewhere},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    {
      // The model lives in its own scope, so it is destroyed before the document reopens the same
      // movie.
      CKestroVideoDocModel model;
      ASSERT_TRUE(model.OpenSource(tav::test::SpecOf(mMovie)));
      model.SetWatermarkImage(tav::test::SpecOf(c.named));
      ASSERT_EQ(model.StoreSettingsInSource(), 0);
    }
    const tav::FSSpec source = tav::test::SpecOf(mMovie);
    mDoc = std::make_unique<CKestroDoc>(nullptr, &source);
    // A path from another machine is mapped to the file of the same name in the watermark folder,
    // while a file that exists outside the folder keeps its path.
    EXPECT_EQ(tav::client::SpecName(mDoc->GetModel().GetWatermarkImage().name), c.expected);
    EXPECT_EQ(tav::client::SpecName(mDoc->GetImagePreview()->GetFile().name), c.expected);
    // Closed and flushed within each iteration, so the next case opens the movie afresh.
    mDoc.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
}

}  // namespace
