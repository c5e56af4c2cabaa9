// The four-up cells: each shows the frame as the export delivers it with the cell's setting,
// follows the movie without showing a superseded frame, scrolls with the others, and takes
// settings dropped on it.
#include "views/CodecFourUp.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include <unistd.h>

#include <QApplication>
#include <QMimeData>
#include <QMouseEvent>

#include "framework/widgets/LPeriodical.h"
#include "model/CKestroVideoDocModel.h"
#include "platform/client/FileSpec.h"
#include "platform/client/PlatformBinding.h"
#include "platform/ui/Beep.h"
#include "platform/ui/ResourceFile.h"
#include "settings/SettingsFiles.h"
#include "tav/EffectTypes.h"
#include "tests/support/DragAndDrop.h"
#include "tests/support/ExportHelper.h"
#include "tests/support/MediaFixtures.h"
#include "tests/support/ProgramApplication.h"
#include "views/CMoviePreview.h"
#include "views/CSyncronizedFourUp.h"

namespace {

namespace fs = std::filesystem;
using tav::test::Rgba;

constexpr int kWidth = 160;
constexpr int kHeight = 120;

// Frame 0 leans red, frame 1 blue, frame 2 green; each a gradient so compressors have work.
Rgba Painted(int inFrame, int inX, int inY) {
  const auto ramp = std::uint8_t((inX + inY) % 96);
  switch (inFrame) {
    case 0: return {std::uint8_t(160 + ramp), ramp, std::uint8_t(inY)};
    case 1: return {ramp, std::uint8_t(inY), std::uint8_t(160 + ramp)};
    default: return {std::uint8_t(inX / 2), std::uint8_t(160 + ramp), ramp};
  }
}

struct Pixel {
  int r = 0, g = 0, b = 0;
};

Pixel PixelAt(tav::GWorldPtr inWorld, int inX, int inY) {
  const auto* row = reinterpret_cast<const std::uint8_t*>(tav::GetPixBaseAddr(inWorld)) +
                    std::ptrdiff_t(inY) * tav::GetPixRowBytes(inWorld);
  return {row[inX * 3], row[inX * 3 + 1], row[inX * 3 + 2]};
}

int WidthOf(tav::GWorldPtr inWorld) {
  tav::Rect bounds;
  tav::GetPortBounds(inWorld, &bounds);
  return bounds.right - bounds.left;
}

int HeightOf(tav::GWorldPtr inWorld) {
  tav::Rect bounds;
  tav::GetPortBounds(inWorld, &bounds);
  return bounds.bottom - bounds.top;
}

// The largest difference of any channel of any pixel.
int LargestDifference(tav::GWorldPtr inA, tav::GWorldPtr inB) {
  int largest = 0;
  for (int y = 0; y < HeightOf(inA); ++y) {
    for (int x = 0; x < WidthOf(inA); ++x) {
      const Pixel a = PixelAt(inA, x, y);
      const Pixel b = PixelAt(inB, x, y);
      largest = std::max({largest, std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b)});
    }
  }
  return largest;
}

class FourUpTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    tav::test::EnsureProgramApplication();
    ASSERT_EQ(tav::client::PlatformBinding::Initialize(0), 0);
    const fs::path bin = fs::read_symlink("/proc/self/exe").parent_path();
    sResourceFile = tav::ui::OpenResourceFileAt((bin / "Tavrel.rcc").string());
    UFileTypeTranslator::RegisterFileType(tav::FourCC("MooV"), "mov", "Movie");
    UFileTypeTranslator::RegisterFileType(tav::FourCC("QTcd"), "QTcd", "Video settings");
    sFolder = tav::test::FreshFolder("four-up-" + std::to_string(getpid()));
    sMovie = sFolder + "/Gradients.mov";
    tav::test::MovieSpec spec;
    spec.width = kWidth;
    spec.height = kHeight;
    spec.frameCount = 3;
    spec.frameTicks = 60;
    spec.painter = Painted;
    spec.codec = "png";
    ASSERT_EQ(tav::test::WriteMovie(sMovie, spec), "");
  }
  static void TearDownTestSuite() {
    if (sResourceFile != tav::ui::kNoResourceFile) tav::ui::CloseResFile(sResourceFile);
    tav::client::PlatformBinding::Terminate();
    fs::remove_all(sFolder);
  }

  void SetUp() override {
    ASSERT_TRUE(mModel.OpenSource(tav::test::SpecOf(sMovie)));
    mHost.resize(900, 700);
    mPreview = new CMoviePreview(Code("mvPV"), &mHost, nullptr);
    mPreview->setGeometry(0, 0, 200, 200);
    mPanel = new QWidget(&mHost);
    mPanel->setGeometry(200, 0, 700, 600);
    for (int i = 0; i < 4; ++i) {
      mCells[i] = new CodecFourUp(PaneIDT(i + 1), mPanel);
      mCells[i]->setGeometry((i % 2) * 350, (i / 2) * 300, 350, 300);
      mSync.Synchronize(mCells[i]);
    }
    mHost.show();
    QApplication::processEvents();
    mPreview->SetModel(&mModel);
    for (CodecFourUp* cell : mCells) {
      cell->SetModel(&mModel);
      cell->SetSourcePreview(mPreview);
    }
  }
  void TearDown() override {
    for (CodecFourUp* cell : mCells) cell->SetModel(nullptr);
    mPreview->SetModel(nullptr);
  }

  // A settings file as the video settings list keeps it, and its drag record.
  static tav::FSSpec SettingFile(const std::string& inName, tav::OSType inCodec) {
    const tav::FSSpec spec = tav::test::SpecOf(sFolder + "/" + inName + ".QTcd");
    const tav::OwnedAtomContainer setting(tav::test::MakeVideoSetting(inCodec, 0x200, 0));
    EXPECT_TRUE(tavrel::CreateSettingsFile(spec, tav::FourCC("QTcd"), setting.get()));
    return spec;
  }
  static std::unique_ptr<QMimeData> DragData(const tav::FSSpec& inSpec, const char* inFlavor = "QTcd") {
    tav::client::DragRecord record;
    record.spec = inSpec;
    const auto bytes = tav::client::EncodeDragRecord(record);
    auto data = std::make_unique<QMimeData>();
    data->setData(QStringLiteral("application/x-tavrel-flavor-") + QLatin1String(inFlavor),
                  QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size())));
    return data;
  }
  void Drop(CodecFourUp* ioCell, const tav::FSSpec& inSpec) {
    ASSERT_TRUE(tav::test::DragAndDrop(*ioCell, *DragData(inSpec), QPointF(40, 40)));
    LPeriodical::RunPass();
  }
  void GoToFrame(int inFrame) {
    mModel.SetCurrentTime(TimeRecord{inFrame * 60, 600});
    mPreview->GetSourceImage();
  }
  void Mouse(QWidget* inWidget, QEvent::Type inType, QPoint inAt) {
    const Qt::MouseButtons buttons = inType == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(inType, QPointF(inAt), QPointF(inWidget->mapToGlobal(inAt)), Qt::LeftButton, buttons,
                      Qt::NoModifier);
    QApplication::sendEvent(inWidget, &event);
  }

  static inline std::int16_t sResourceFile = tav::ui::kNoResourceFile;
  static inline std::string sFolder;
  static inline std::string sMovie;
  CKestroVideoDocModel mModel;
  QWidget mHost;
  QWidget* mPanel = nullptr;
  CMoviePreview* mPreview = nullptr;
  CodecFourUp* mCells[4] = {};
  CSyncronizedFourUp mSync;
};

// The cell's picture against the first frame of a real export with the same setting and
// geometry, read back through the same decoder; and its size against the exported sample.
TEST_F(FourUpTest, CellShowsWhatTheExportDeliversForTheFrame) {
  struct Case {
    const char* name;
    tav::OSType codec;
    int rotation;
    bool flip;
    SCropRect crop;  // in the turned frame; empty: none
  };
  const Case cases[] = {
      {"jpeg", tav::FourCC("jpeg"), 0, false, {}},
      {"mp4v", tav::FourCC("mp4v"), 0, false, {}},
      {"avc1", tav::FourCC("avc1"), 0, false, {}},
      {"apcn", tav::FourCC("apcn"), 0, false, {}},
      {"jpeg", tav::FourCC("jpeg"), 90, true, {10, 20, 90, 140}},
  };
  int exportNumber = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " rotation " + std::to_string(c.rotation));
    mModel.SetRotation(c.rotation);
    mModel.SetFlipHorizontal(c.flip);
    if (c.crop.right > 0) mModel.SetCrop(c.crop.left, c.crop.top, c.crop.right, c.crop.bottom);
    GoToFrame(0);
    CodecFourUp* cell = mCells[0];
    cell->SetSetting(tav::OwnedAtomContainer(tav::test::MakeVideoSetting(c.codec, 0x200, 0)), c.name);
    cell->FinishRendering();
    ASSERT_NE(cell->GetShownImage(), nullptr);
    ASSERT_GT(cell->GetCompressedSize(), 0);

    const std::string output = sFolder + "/export" + std::to_string(++exportNumber) + ".mov";
    tav::test::ExportPlan plan;
    plan.video.push_back({tav::test::MakeVideoSetting(c.codec, 0x200, 0), 0, 10});
    plan.configure = [&](CKestroVideoDocModel& ioModel) {
      ioModel.SetRotation(c.rotation);
      ioModel.SetFlipHorizontal(c.flip);
      if (c.crop.right > 0) ioModel.SetCrop(c.crop.left, c.crop.top, c.crop.right, c.crop.bottom);
    };
    ASSERT_EQ(tav::test::ExportMovie(sMovie, output, plan), 0);
    CKestroVideoDocModel exported;
    ASSERT_TRUE(exported.OpenSource(tav::test::SpecOf(output)));
    const tav::OwnedGWorld frame(tav::GetMoviePict(exported.GetMovie(), 0));
    ASSERT_NE(frame.get(), nullptr);
    ASSERT_EQ(WidthOf(frame.get()), WidthOf(cell->GetShownImage()));
    ASSERT_EQ(HeightOf(frame.get()), HeightOf(cell->GetShownImage()));
    EXPECT_LE(LargestDifference(frame.get(), cell->GetShownImage()), 2);

    std::string packet;
    ASSERT_EQ(tav::test::RunCommand("ffprobe -v error -select_streams v:0 -show_entries packet=size -of csv=p=0 "
                                    "-read_intervals '%+#1' '" + output + "'",
                                    &packet),
              0);
    EXPECT_EQ(std::atoi(packet.c_str()), cell->GetCompressedSize()) << "the size the export writes";
    mModel.SetCrop(0, 0, 32000, 32000);
  }
}

TEST_F(FourUpTest, ANewerFrameSupersedesOneStillBeingCompressed) {
  CodecFourUp* cell = mCells[0];
  cell->SetSetting(tav::OwnedAtomContainer(tav::test::MakeVideoSetting(tav::FourCC("avc1"), 0x200, 0)), "H.264");
  GoToFrame(0);
  cell->FinishRendering();
  ASSERT_GT(PixelAt(cell->GetShownImage(), 5, 5).r, 140) << "frame 0 is red";

  GoToFrame(1);
  LPeriodical::RunPass();  // frame 1 goes to the compressor
  ASSERT_TRUE(cell->IsCompressing());
  GoToFrame(2);            // and frame 2 comes before it is done
  bool sawFrame2 = false;
  for (int pass = 0; pass < 2000 && cell->IsCompressing(); ++pass) {
    LPeriodical::RunPass();
    const Pixel shown = PixelAt(cell->GetShownImage(), 5, 5);
    if (sawFrame2) {
      EXPECT_LT(shown.b, 140) << "frame 1 never comes back after frame 2";
    }
    sawFrame2 = sawFrame2 || shown.g > 140;
    usleep(1000);
  }
  ASSERT_FALSE(cell->IsCompressing());
  EXPECT_GT(PixelAt(cell->GetShownImage(), 5, 5).g, 140) << "frame 2 is shown in the end";
}

TEST_F(FourUpTest, ZoomAndDragScrollInOneCellReachTheOtherThree) {
  // Cells smaller than the picture at 200%.
  for (int i = 0; i < 4; ++i) mCells[i]->setGeometry((i % 2) * 200, (i / 2) * 150, 200, 150);
  for (CodecFourUp* cell : mCells) cell->ListenToMessage(kMsgZoom200, nullptr);
  for (CodecFourUp* cell : mCells) {
    EXPECT_DOUBLE_EQ(cell->GetScale(), 2.0);
    EXPECT_EQ(cell->GetImageSize().width, kWidth * 2 + CodecFourUp::kMargin);
    EXPECT_EQ(cell->GetImageSize().height, kHeight * 2 + CodecFourUp::kMargin + CodecFourUp::kCaptionHeight);
  }
  CodecFourUp* dragged = mCells[1];
  Mouse(dragged, QEvent::MouseButtonPress, QPoint(200, 200));
  Mouse(dragged, QEvent::MouseMove, QPoint(180, 190));
  Mouse(dragged, QEvent::MouseMove, QPoint(150, 170));
  Mouse(dragged, QEvent::MouseButtonRelease, QPoint(150, 170));
  const SPoint32 position = dragged->GetScrollPosition();
  EXPECT_EQ(position.h, 50);
  EXPECT_EQ(position.v, 30);
  for (CodecFourUp* cell : mCells) {
    EXPECT_EQ(cell->GetScrollPosition().h, position.h);
    EXPECT_EQ(cell->GetScrollPosition().v, position.v);
  }

  for (CodecFourUp* cell : mCells) cell->ListenToMessage(kMsgZoomFit, nullptr);
  // 200 x 150 cells: the height term (150 - 35) / 120 is below (200 - 8) / 160.
  EXPECT_DOUBLE_EQ(mCells[0]->GetScale(), (150.0 - 35) / kHeight);
  mCells[0]->setGeometry(0, 0, 300, 400);
  EXPECT_DOUBLE_EQ(mCells[0]->GetScale(), (300.0 - 8) / kWidth) << "a tall cell: the width limits";
  EXPECT_EQ(mCells[0]->GetScrollPosition().h, 0);
}

TEST_F(FourUpTest, ADropReplacesTheSettingAndTheLabelTellsNameSizeAndTime) {
  CodecFourUp* cell = mCells[2];
  cell->FinishRendering();
  EXPECT_EQ(cell->CaptionLine1(), QStringLiteral("Drop a video setting here"));
  EXPECT_EQ(cell->CaptionLine2(), QStringLiteral("No filter"));
  EXPECT_EQ(cell->GetSetting(), nullptr);

  Drop(cell, SettingFile("Photo JPEG", tav::FourCC("jpeg")));
  EXPECT_EQ(cell->GetSettingName(), "Photo JPEG");
  cell->FinishRendering();
  const std::int32_t jpegSize = cell->GetCompressedSize();
  ASSERT_GT(jpegSize, 0);
  const QString label = cell->CaptionLine1();
  const long percent = std::lround(jpegSize / (3.0 * kWidth * kHeight) * 100);
  EXPECT_TRUE(label.startsWith(QStringLiteral("Photo JPEG, size ") + QString::number(percent) + QStringLiteral("% ")))
      << label.toStdString();
  EXPECT_TRUE(label.contains(QStringLiteral(" KB, ")) && label.endsWith(QStringLiteral(" ms)"))) << label.toStdString();

  Drop(cell, SettingFile("Uncompressed", tav::FourCC("raw ")));
  EXPECT_EQ(cell->GetSettingName(), "Uncompressed");
  cell->FinishRendering();
  EXPECT_GT(cell->GetCompressedSize(), jpegSize) << "the new setting compressed the frame";

  // A filter dropped on the cell runs before the compression and names the second line.
  const Pixel plain = PixelAt(cell->GetShownImage(), 40, 40);
  tav::AtomContainer edges = nullptr;
  ASSERT_EQ(tav::MakeDefaultEffectDescription(tav::kEdgeDetectEffect, &edges), 0);
  const tav::OwnedAtomContainer ownedEdges(edges);
  const tav::FSSpec filterFile = tav::test::SpecOf(sFolder + "/Edges.QTfx");
  ASSERT_TRUE(tavrel::CreateSettingsFile(filterFile, tav::FourCC("QTfx"), edges));
  ASSERT_TRUE(tav::test::DragAndDrop(*cell, *DragData(filterFile, "QTfx"), QPointF(40, 40)));
  LPeriodical::RunPass();
  cell->FinishRendering();
  EXPECT_EQ(cell->CaptionLine2(), QStringLiteral("Edges"));
  EXPECT_EQ(cell->GetSettingName(), "Uncompressed");
  const Pixel filtered = PixelAt(cell->GetShownImage(), 40, 40);
  EXPECT_GT(std::abs(plain.r - filtered.r) + std::abs(plain.g - filtered.g) + std::abs(plain.b - filtered.b), 60);

  // A file that cannot be read changes nothing; another flavour only beeps.
  Drop(cell, tav::test::SpecOf(sFolder + "/missing.QTcd"));
  EXPECT_EQ(cell->GetSettingName(), "Uncompressed");
  const std::int64_t beeps = tav::ui::CountBeeps();
  cell->ReceiveDelayedDrop(nullptr, Code("Vthm"), tav::Point{}, 0);
  EXPECT_EQ(tav::ui::CountBeeps(), beeps + 1);
  EXPECT_EQ(cell->GetSettingName(), "Uncompressed");
}

TEST_F(FourUpTest, EachCellStaysAQuarterOfItsSuperview) {
  LView super;
  super.resize(400, 300);
  const SBooleanRect bindings[4] = {{true, true, false, false},
                                    {false, true, true, false},
                                    {true, false, false, true},
                                    {false, false, true, true}};
  FourUpView* cells[4];
  for (int i = 0; i < 4; ++i) {
    cells[i] = new FourUpView(PaneIDT(i + 1), &super);
    cells[i]->setGeometry((i % 2) * 200, (i / 2) * 150, 200, 150);
    cells[i]->SetFrameBinding(bindings[i]);
  }
  super.show();
  QApplication::processEvents();
  super.resize(501, 351);
  QApplication::processEvents();
  const QRect expected[4] = {{0, 0, 250, 175}, {251, 0, 250, 175}, {0, 176, 250, 175}, {251, 176, 250, 175}};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(cells[i]->geometry(), expected[i]) << "cell " << i + 1;
}

}  // namespace
