// The conversion progress window from layout 2800 and whole exports through it with the
// effects layer: captions from the program's strings, Cancel and Escape, the watermark at
// its corner blended by its alpha, and filters applied to every frame.
#include "views/ProgressWindow.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QTimer>
#include <filesystem>

#include "framework/widgets/LControl.h"
#include "framework/widgets/LLayout.h"
#include "framework/widgets/LWindow.h"
#include "platform/client/PlatformBinding.h"
#include "platform/ui/ResourceFile.h"
#include "tav/EffectTypes.h"
#include "tests/support/ExportHelper.h"
#include "tests/support/WriterFixtures.h"
#include "views/CDataRateView.h"

namespace {

using namespace tav::test;

class ProgressWindowTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    static int argc = 1;
    static char name[] = "tests";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance()) new QApplication(argc, argv);
    ASSERT_EQ(tav::client::PlatformBinding::Initialize(0), 0);
    URegistrar::RegisterFrameworkClasses();
    const auto rcc = std::filesystem::read_symlink("/proc/self/exe").parent_path() / "Tavrel.rcc";
    sResources = tav::ui::OpenResourceFileAt(rcc.string());
    ASSERT_GE(sResources, 0);
  }
  static void TearDownTestSuite() { tav::ui::CloseResFile(sResources); }

  void SetUp() override {
    mFolder = FreshFolder(std::string("progress-") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    mOutput = mFolder + "/out.mov";
  }

  // Pixels of the output's first frame, R, G, B.
  std::string FirstFrame() const {
    std::string pixels;
    RunCommand("ffmpeg -nostdin -v error -i '" + mOutput + "' -frames:v 1 -f rawvideo -pix_fmt rgb24 -", &pixels);
    return pixels;
  }

  static inline std::int16_t sResources = -1;
  std::string mFolder, mOutput;
};

TEST_F(ProgressWindowTest, ShowsTheCaptionsBarAndGraphOfLayout2800) {
  CProgressWindow progress;
  progress.Open(SpecOf("/somewhere/Holiday clip.mov"));
  ASSERT_NE(progress.GetWindow(), nullptr);
  EXPECT_EQ(progress.GetWindow()->GetDescriptor(), QString::fromStdString(tav::ui::GetIndString(1002, 30)) + "Holiday clip.mov");
  ASSERT_NE(progress.GetGraph(), nullptr);
  auto* caption = progress.GetWindow()->FindPaneOfType<LControl>(tav::FourCC("CAPT"));
  auto* bar = progress.GetWindow()->FindPaneOfType<LControl>(tav::FourCC("BAR!"));
  ASSERT_NE(caption, nullptr);
  ASSERT_NE(bar, nullptr);
  progress.SetCaption(kCaptionSoundPass);
  EXPECT_EQ(caption->GetDescriptor().toStdString(), tav::ui::GetIndString(1002, 28));
  EXPECT_FALSE(caption->GetDescriptor().isEmpty());
  progress.SetProgress(42);
  EXPECT_EQ(bar->GetValue(), 42);
  progress.SetGraphMode(1);
  progress.AddSoundSample(1000, 600);
  EXPECT_EQ(progress.GetGraph()->GetMode(), 1);
  EXPECT_EQ(progress.GetGraph()->GetSoundSamples().GetCount(), 1u);
  EXPECT_FALSE(progress.IsCancelRequested());
  progress.Close();
  EXPECT_EQ(progress.GetWindow(), nullptr);
}

TEST_F(ProgressWindowTest, CancelAndEscapeAskTheEngineToStop) {
  for (bool escape : {false, true}) {
    SCOPED_TRACE(escape ? "Escape" : "Cancel");
    CProgressWindow progress;
    progress.Open(SpecOf("/x/a.mov"));
    if (escape) {
      QKeyEvent key(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier, QString(QChar(27)));
      QCoreApplication::sendEvent(progress.GetWindow(), &key);
    } else {
      progress.GetWindow()->FindPaneOfType<LControl>(tav::FourCC("Cncl"))->SimulateHotSpotClick();
    }
    EXPECT_TRUE(progress.IsCancelRequested());
  }
}

TEST_F(ProgressWindowTest, CancelClickedDuringAnExportLeavesNothing) {
  MovieSpec spec;
  for (int i = 0; i < 60; ++i) spec.colors.push_back(Rgba{std::uint8_t(i * 4), 0, 0});
  spec.tone = true;
  const std::string source = mFolder + "/source.mov";
  ASSERT_EQ(WriteMovie(source, spec), "");
  CProgressWindow progress;
  ExportPlan plan;
  plan.video = {{MakeVideoSetting(tav::FourCC("jpeg"), tav::kQualityNormal, 30), 0, 2}};
  plan.services.progress = &progress;
  // The click arrives through the event loop the engine lets run between frames.
  QTimer::singleShot(0, [&] {
    if (progress.GetWindow()) progress.GetWindow()->FindPaneOfType<LControl>(tav::FourCC("Cncl"))->SimulateHotSpotClick();
  });
  EXPECT_EQ(ExportMovie(source, mOutput, plan), 0);
  EXPECT_EQ(FolderEntries(mFolder), std::vector<std::string>{"source.mov"});
  EXPECT_EQ(progress.GetWindow(), nullptr);
}

struct PlacementCase {
  std::int32_t flags;
  int left, top;  // where the 16 x 16 mark lands in the 64 x 48 frame
};

TEST_F(ProgressWindowTest, TheWatermarkLandsAtItsCornerBlendedByItsAlpha) {
  MovieSpec spec;
  spec.colors = {{0, 0, 255}, {0, 0, 255}};
  spec.codec = "libx264";
  const std::string source = mFolder + "/source.mov";
  ASSERT_EQ(WriteMovie(source, spec), "");
  const std::string mark = mFolder + "/mark.png";
  ASSERT_EQ(WriteImage(mark, 16, 16, "png", [](int, int) { return Rgba{255, 0, 0, 128}; }), "");

  const PlacementCase cases[] = {{12, 48, 32}, {0, 0, 0}, {4, 48, 0}, {8 | 4 | 1, 24, 32}};
  for (const PlacementCase& c : cases) {
    SCOPED_TRACE(c.flags);
    CEffectsFrameProcessor frames;
    ExportPlan plan;
    plan.video = {{MakeVideoSetting(tav::FourCC("raw "), tav::kQualityNormal, 30), 0, 1}};
    plan.services.frames = &frames;
    plan.configure = [&](CKestroVideoDocModel& ioModel) {
      ioModel.SetWatermarkImage(SpecOf(mark));
      ioModel.SetWatermarkPlacement(c.flags);
    };
    ASSERT_EQ(ExportMovie(source, mOutput, plan), 0);
    const std::string pixels = FirstFrame();
    ASSERT_EQ(pixels.size(), 64u * 48 * 3);
    auto at = [&](int inX, int inY) {
      const auto* p = reinterpret_cast<const std::uint8_t*>(pixels.data()) + (std::size_t(inY) * 64 + inX) * 3;
      return Rgba{p[0], p[1], p[2]};
    };
    // Inside: half red over blue; outside: blue.
    const Rgba inside = at(c.left + 8, c.top + 8);
    EXPECT_NEAR(inside.r, 128, 14);
    EXPECT_NEAR(inside.b, 127, 14);
    const Rgba outside = at(c.left >= 24 ? 4 : 60, c.top >= 16 ? 4 : 44);
    EXPECT_LT(outside.r, 20);
    EXPECT_GT(outside.b, 230);
  }
}

TEST_F(ProgressWindowTest, FiltersChangeEveryFrame) {
  MovieSpec spec;
  spec.width = 64;
  spec.height = 48;
  spec.frameCount = 3;
  spec.painter = [](int, int inX, int) { return inX < 32 ? Rgba{0, 0, 0} : Rgba{255, 255, 255}; };
  const std::string source = mFolder + "/source.mov";
  ASSERT_EQ(WriteMovie(source, spec), "");
  std::string sharp, blurred;
  for (bool blur : {false, true}) {
    CEffectsFrameProcessor frames;
    ExportPlan plan;
    plan.video = {{MakeVideoSetting(tav::FourCC("raw "), tav::kQualityNormal, 30), 0, 1}};
    plan.services.frames = &frames;
    if (blur) {
      plan.configure = [](CKestroVideoDocModel& ioModel) {
        tav::AtomContainer filter = nullptr;
        ASSERT_EQ(tav::MakeDefaultEffectDescription(tav::kBlurEffect, &filter), 0);
        ioModel.AddFilter(filter);
      };
    }
    ASSERT_EQ(ExportMovie(source, mOutput, plan), 0);
    (blur ? blurred : sharp) = FirstFrame();
  }
  ASSERT_EQ(sharp.size(), blurred.size());
  // Next to the edge the blurred picture is neither black nor white.
  const std::size_t edge = (std::size_t(24) * 64 + 31) * 3;
  EXPECT_LT(std::uint8_t(sharp[edge]), 30);
  EXPECT_GT(std::uint8_t(blurred[edge]), 30);
}

}  // namespace
