// The four-up in the movie window, worked as a user would: the "Four-up" tab shows the
// cells, and a setting dragged from the Video tab's list onto a cell is compressed there.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include <unistd.h>

#include <QApplication>
#include <QMimeData>
#include <QMouseEvent>

#include "app/CKestroApp.h"
#include "app/CKestroDoc.h"
#include "framework/core/UFileTypeTranslator.h"
#include "framework/widgets/LControl.h"
#include "framework/widgets/LMultiPanelView.h"
#include "framework/widgets/LPeriodical.h"
#include "framework/widgets/LWindow.h"
#include "platform/client/FileSpec.h"
#include "platform/client/PlatformBinding.h"
#include "platform/ui/ResourceFile.h"
#include "settings/CVideoCodecList.h"
#include "settings/EffectDragTask.h"
#include "settings/ListFolder.h"
#include "tests/support/DragAndDrop.h"
#include "tests/support/MediaFixtures.h"
#include "tests/support/ProgramApplication.h"
#include "views/CMoviePreview.h"
#include "views/CodecFourUp.h"

namespace {

namespace fs = std::filesystem;

// Sends a synthetic mouse event straight to the widget, bypassing the event queue. The button is
// always left, but the held-buttons state is empty for a release and left for a press or move, as
// a real drag reports it. inAt is in widget coordinates, and the global position is mapped from
// it.
void Mouse(QWidget* inWidget, QEvent::Type inType, QPoint inAt) {
  const Qt::MouseButtons buttons = inType == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
  QMouseEvent event(inType, QPointF(inAt), QPointF(inWidget->mapToGlobal(inAt)), Qt::LeftButton, buttons,
                    Qt::NoModifier);
  QCoreApplication::sendEvent(inWidget, &event);
}

class FourUpWindowTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    tav::test::EnsureProgramApplication();
    ASSERT_EQ(tav::client::PlatformBinding::Initialize(0), 0);
    const fs::path bin = fs::read_symlink("/proc/self/exe").parent_path();
    sResourceFile = tav::ui::OpenResourceFileAt((bin / "Tavrel.rcc").string());
    ASSERT_NE(sResourceFile, tav::ui::kNoResourceFile);
    UFileTypeTranslator::RegisterFileType(tav::FourCC("MooV"), "mov", tav::ui::GetIndString(3000, 5));
    UFileTypeTranslator::RegisterFileType(tav::FourCC("QTcd"), "QTcd", "Video settings");
    UFileTypeTranslator::RegisterFileType(tav::FourCC("QTac"), "QTac", "Audio settings");
    sFolder = tav::test::FreshFolder("four-up-window-" + std::to_string(getpid()));
    fs::create_directories(fs::path(sFolder) / "program");
    tavrel::SetProgramFolderForLists(fs::path(sFolder) / "program");
    sMovie = sFolder + "/Street.mov";
    tav::test::MovieSpec spec;
    spec.width = 320;
    spec.height = 240;
    spec.frameCount = 10;
    // Red steps 20 per frame (frame 9 gives 180), green is x and blue is y. The byte cast wraps x
    // past 255, so x 300 gives green 44.
    spec.painter = [](int inFrame, int inX, int inY) {
      return tav::test::Rgba{std::uint8_t(inFrame * 20), std::uint8_t(inX), std::uint8_t(inY)};
    };
    ASSERT_EQ(tav::test::WriteMovie(sMovie, spec), "");
  }
  static void TearDownTestSuite() {
    tav::ui::CloseResFile(sResourceFile);
    tav::client::PlatformBinding::Terminate();
    fs::remove_all(sFolder);
  }
  void SetUp() override { CKestroApp::RegisterClasses(); }
  // The runner is cleared here as well, because a failed assertion can leave the test's lambda
  // installed, and that lambda refers to the test body's locals.
  void TearDown() override {
    EffectDragTask::SetRunner({});
    mDoc.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }

  static inline std::int16_t sResourceFile = tav::ui::kNoResourceFile;
  static inline std::string sFolder;
  static inline std::string sMovie;
  std::unique_ptr<CKestroDoc> mDoc;
};

TEST_F(FourUpWindowTest, TheFourUpTabShowsCellsThatTakeASettingDraggedFromTheVideoList) {
  const tav::FSSpec source = tav::test::SpecOf(sMovie);
  mDoc = std::make_unique<CKestroDoc>(nullptr, &source);
  LWindow* window = mDoc->GetWindow();
  window->show();
  QApplication::processEvents();
  // Cells are numbered 1 to 4.
  for (int i = 1; i <= 4; ++i) ASSERT_NE(mDoc->GetFourUpCell(i), nullptr) << "cell " << i;
  CodecFourUp* cell = mDoc->GetFourUpCell(1);
  EXPECT_FALSE(cell->isVisible()) << "the Source tab shows the preview";

  auto* tabs = window->RequirePane<LControl>(Code("PREV"));
  // Tab value 4 shows the four-up panel in place of the preview, and value 1 brings the preview
  // back.
  tabs->SetValue(4);
  QApplication::processEvents();
  EXPECT_TRUE(cell->isVisible());
  EXPECT_FALSE(mDoc->GetPreview()->isVisible());
  // Each cell a quarter of the panel.
  QWidget* panel = cell->parentWidget();
  // A cell is half the panel's width. geometry().right() is inclusive, so the fourth cell ends at
  // width - 1.
  EXPECT_EQ(cell->width(), panel->width() / 2);
  EXPECT_EQ(mDoc->GetFourUpCell(4)->geometry().right(), panel->width() - 1);

  CVideoCodecList* list = mDoc->GetVideoSettingsList();
  ASSERT_NE(list, nullptr);
  // One periodic pass lets the list fill from the new settings folder's defaults.
  LPeriodical::RunPass();
  ASSERT_GT(list->GetItems().GetCount(), 0u) << "a new settings folder has its defaults";
  // Index 1 is the item under the first cell, cell 0, that is dragged below.
  const tav::FSSpec item = list->GetItems()[1];
  std::unique_ptr<QMimeData> dragged;
  // The runner replaces the real drag. It only captures the task's mime data and reports success,
  // so the drag finishes without a modal loop.
  EffectDragTask::SetRunner([&](EffectDragTask& inTask) {
    dragged = inTask.MakeMimeData();
    return true;
  });
  const QRect listCell = SFileListGeometry::CellRect(0, list->GetGeometry().columns);
  const QPoint at = list->LocalToWidget(listCell.center());
  Mouse(list, QEvent::MouseButtonPress, at);
  // The move between press and release makes the list start a drag. A press and release alone
  // gives no drag.
  Mouse(list, QEvent::MouseMove, at + QPoint(12, 0));
  Mouse(list, QEvent::MouseButtonRelease, at + QPoint(12, 0));
  EffectDragTask::SetRunner({});
  ASSERT_TRUE(dragged) << "the list started no drag";
  ASSERT_TRUE(tav::test::DragAndDrop(*cell, *dragged, QPointF(60, 60)));
  // The drop is handled on a later periodic pass, so one pass runs before the cell is checked.
  LPeriodical::RunPass();

  std::string name = tav::client::SpecLeafName(item);
  // Cuts the extension from the last dot: "Fast.QTcd" becomes "Fast". The leaf must contain a dot,
  // or erase throws.
  name.erase(name.rfind('.'));
  EXPECT_EQ(cell->GetSettingName(), name);
  // Polls up to 5000 passes with 1 ms sleeps, at least about five seconds, for the compression to
  // end.
  for (int pass = 0; pass < 5000 && cell->IsCompressing(); ++pass) {
    LPeriodical::RunPass();
    usleep(1000);
  }
  EXPECT_FALSE(cell->IsCompressing());
  EXPECT_GT(cell->GetCompressedSize(), 0);
  EXPECT_TRUE(cell->CaptionLine1().startsWith(QString::fromStdString(name) + QStringLiteral(", size ")))
      << cell->CaptionLine1().toStdString();
  // Cell 2 was never given a setting, so it keeps its prompt.
  EXPECT_EQ(mDoc->GetFourUpCell(2)->CaptionLine1(), QStringLiteral("Drop a video setting here"));

  tabs->SetValue(1);
  QApplication::processEvents();
  EXPECT_FALSE(cell->isVisible());
  EXPECT_TRUE(mDoc->GetPreview()->isVisible());
}

}  // namespace
