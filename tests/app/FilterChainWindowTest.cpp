// The movie window's effects tab and filter chain with a real movie: the panes are found and
// wired, a filter dropped in the chain changes the Filtered picture, and an export with two
// filters shows exactly what frame processing makes of the source frame.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QComboBox>
#include <cstring>
#include <filesystem>

#include "app/CKestroApp.h"
#include "app/CKestroDoc.h"
#include "effects/CEffectsListView.h"
#include "effects/CFilterList.h"
#include "effects/EffectCatalog.h"
#include "effects/EffectPictures.h"
#include "effects/FrameProcessing.h"
#include "framework/core/UFileTypeTranslator.h"
#include "framework/widgets/LControl.h"
#include "framework/widgets/LWindow.h"
#include "platform/client/FileSpec.h"
#include "platform/client/PlatformBinding.h"
#include "platform/ui/RecordingResponder.h"
#include "platform/ui/ResourceFile.h"
#include "settings/ListFolder.h"
#include "settings/SettingsFiles.h"
#include "tav/CompressionSettings.h"
#include "tav/EffectTypes.h"
#include "tests/support/ExportHelper.h"
#include "tests/support/MediaFixtures.h"
#include "tests/support/ProgramApplication.h"
#include "views/CMoviePreview.h"

namespace {

namespace fs = std::filesystem;

// Answers every save dialog with saveTo, which stays empty until a test sets it. Every modal
// session is counted, and the effect types listed in the session window's combo box named "effect"
// are recorded before the session is cancelled.
class SaveResponder : public tav::ui::RecordingResponder {
 public:
  std::string ChooseFileToSave(const tav::ui::PutFileRequest&) override { return saveTo; }
  // Notes the effects a dialog offers, then cancels it.
  std::int32_t RunModalSession(tav::ui::ModalSession& ioSession) override {
    // The list is cleared per session, so offered always holds only the latest dialog's types. A
    // window with no "effect" combo box leaves it empty.
    ++sessions;
    offered.clear();
    if (auto* chooser = ioSession.SessionWindow()->findChild<QComboBox*>("effect"))
      for (int i = 0; i < chooser->count(); ++i) offered.push_back(chooser->itemData(i).toUInt());
    ioSession.EndSession(tav::ui::kSessionCancelMessage);
    return ioSession.SessionResult();
  }
  std::string saveTo;
  int sessions = 0;
  std::vector<tav::OSType> offered;
};

// The size of the movie's frames. The export test decodes one frame of 64 * 48 * 3 = 9216 bytes of
// RGB against this.
constexpr int kWidth = 64;
constexpr int kHeight = 48;

class FilterChainWindowTest : public testing::Test {
 protected:
  // Runs once for the suite, in order: the application, then the platform binding, then the
  // resource file beside the test binary, then the file types, then a per-process folder with its
  // list folder override, and last a three-frame movie. Every test opens that same movie.
  static void SetUpTestSuite() {
    tav::test::EnsureProgramApplication();
    ASSERT_EQ(tav::client::PlatformBinding::Initialize(0), 0);
    // The executable's directory is found through /proc/self/exe, so the resource file is found
    // whatever the working directory is.
    const fs::path bin = fs::read_symlink("/proc/self/exe").parent_path();
    sResourceFile = tav::ui::OpenResourceFileAt((bin / "Tavrel.rcc").string());
    ASSERT_NE(sResourceFile, tav::ui::kNoResourceFile);
    UFileTypeTranslator::RegisterFileType(tav::FourCC("MooV"), "mov", "Movie");
    UFileTypeTranslator::RegisterFileType(tav::FourCC("QTfx"), "QTfx", "Effect Settings");
    // The process id in the folder name keeps parallel runs from sharing or deleting each other's
    // files.
    sFolder = tav::test::FreshFolder("filter-chain-" + std::to_string(getpid()));
    fs::create_directories(fs::path(sFolder) / "program");
    tavrel::SetProgramFolderForLists(fs::path(sFolder) / "program");
    sMovie = sFolder + "/Garden.mov";
    tav::test::MovieSpec spec;
    spec.width = kWidth;
    spec.height = kHeight;
    spec.frameCount = 3;
    // Edges and a ramp: blur and contrast both show in it.
    spec.painter = [](int, int inX, int inY) {
      // The box covers x 17..39 and y 13..31. For example, (28,22) paints (230,220,60) and (5,40)
      // paints (15,160,140). The ramp never overflows a byte: 63*3 = 189 and 47*4 = 188.
      const bool box = inX > 16 && inX < 40 && inY > 12 && inY < 32;
      return tav::test::Rgba{std::uint8_t(box ? 230 : inX * 3), std::uint8_t(box ? 220 : inY * 4),
                             std::uint8_t(box ? 60 : 140), 255};
    };
    ASSERT_EQ(tav::test::WriteMovie(sMovie, spec), "");
  }
  // The list folder override is cleared before the folder it points into is removed.
  static void TearDownTestSuite() {
    tavrel::SetProgramFolderForLists(std::nullopt);
    tav::ui::CloseResFile(sResourceFile);
    tav::client::PlatformBinding::Terminate();
    fs::remove_all(sFolder);
  }
  void SetUp() override { CKestroApp::RegisterClasses(); }
  // The document is destroyed first, so that widgets it scheduled with deleteLater are really
  // deleted before the next test registers classes again.
  void TearDown() override {
    mDoc.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }

  // Each call replaces any earlier document, and the returned reference dies with it.
  CKestroDoc& Open() {
    const tav::FSSpec spec = tav::test::SpecOf(sMovie);
    mDoc = std::make_unique<CKestroDoc>(nullptr, &spec);
    return *mDoc;
  }
  // Drops an effect file with these values at the end of the chain.
  void DropEffect(CFilterList& ioList, const std::string& inName, tav::OSType inType,
                  const std::vector<std::pair<tav::AtomType, std::int32_t>>& inValues) {
    tav::AtomContainer made = nullptr;
    ASSERT_EQ(tav::MakeDefaultEffectDescription(inType, &made), 0);
    const tav::OwnedAtomContainer effect(made);
    for (const auto& [atom, value] : inValues) {
      unsigned char bytes[4];
      // Values are stored as 4 big-endian bytes: 80 becomes 00 00 00 50, and a negative value
      // keeps its two's-complement bits.
      tav::bigendian::Write32(bytes, std::uint32_t(value));
      tav::SetAtomData(effect.get(), tav::FindChildByID(effect.get(), tav::kContainerRoot, atom, 1, nullptr), 4, bytes);
    }
    const fs::path file = fs::path(sFolder) / (inName + ".QTfx");
    ASSERT_TRUE(tavrel::CreateSettingsFile(*tavrel::SpecOfPath(file), tav::FourCC("QTfx"), effect.get()));
    tav::client::DragRecord record;
    record.spec = *tavrel::SpecOfPath(file);
    const auto bytes = tav::client::EncodeDragRecord(record);
    const tav::OwnedHandle data(tav::NewHandle(std::int32_t(bytes.size())));
    std::memcpy(*data, bytes.data(), bytes.size());
    ioList.ReceiveDelayedDrop(data.get(), tav::FourCC("QTfx"), tav::Point{10, 2000}, 0);
  }
  // Pulls the source image, lets pending events run and repaints synchronously before converting
  // the processed picture. The result therefore reflects the chain as it stands at the call.
  QImage FilteredTabPicture(CMoviePreview& ioPreview) {
    // The window must have been exposed before a repaint paints.
    ioPreview.GetSourceImage();
    QCoreApplication::processEvents();
    ioPreview.repaint();
    return tavrel::ImageOfPicture(ioPreview.GetProcessedImage());
  }

  // Suite-wide state shared by all tests: set once in SetUpTestSuite and released in
  // TearDownTestSuite.
  static inline std::int16_t sResourceFile = tav::ui::kNoResourceFile;
  static inline std::string sFolder;
  static inline std::string sMovie;
  SaveResponder mResponder;
  // Declared after mResponder, so the installer is built after the responder it installs and
  // destroyed before it.
  tav::ui::StModalResponder mInstall{mResponder};
  std::unique_ptr<CKestroDoc> mDoc;
};

TEST_F(FilterChainWindowTest, AFilterDroppedInTheChainChangesTheFilteredTab) {
  CKestroDoc& doc = Open();
  ASSERT_NE(doc.GetFilterList(), nullptr);
  ASSERT_NE(dynamic_cast<CSingleEffectsList*>(doc.GetEffectsList()), nullptr);
  CFilterList& chain = *doc.GetFilterList();
  EXPECT_EQ(chain.GetModel(), &doc.GetModel());
  EXPECT_TRUE(chain.IsHorizontal());
  auto* preview = dynamic_cast<CMoviePreview*>(doc.GetPreview());
  ASSERT_NE(preview, nullptr);
  doc.GetWindow()->show();
  // Passed by pointer as the message's parameter.
  std::int32_t filtered = 2;
  preview->ListenToMessage(kMsgPreviewMode, &filtered);
  const QImage before = FilteredTabPicture(*preview);
  ASSERT_FALSE(before.isNull());

  DropEffect(chain, "Punchy", tav::kBrightnessContrastEffect, {{tav::FourCC("cont"), 80}});
  // Filters are counted and indexed from 1, so the dropped effect is filter 1.
  ASSERT_EQ(doc.GetModel().CountFilters(), 1);
  const QImage after = FilteredTabPicture(*preview);
  ASSERT_FALSE(after.isNull());
  // A contrast of 80 must change some pixel of the box or the ramp, or the drop did not reach the
  // Filtered tab.
  EXPECT_NE(after, before);
  // The chain's sample is the current frame through the filter, not picture 2001.
  const tav::OwnedGWorld frame = preview->GetFramePicture(0, 0);
  const QImage sample = chain.SamplePicture(1);
  EXPECT_EQ(sample, SampleOf(tavrel::FilteredImage(frame.get(), doc.GetModel().GetFilter(1))));
  // The sample is bounded to at most 78 pixels wide and exactly 45 high, whatever the 64x48
  // source.
  EXPECT_LE(sample.width(), 78);
  EXPECT_EQ(sample.height(), 45);

  // Taking it out again brings the picture back.
  chain.SelectFilter(1);
  chain.RemoveSelectedFilter();
  // With the only filter removed, the picture must match the unfiltered one exactly.
  EXPECT_EQ(FilteredTabPicture(*preview), before);
}

TEST_F(FilterChainWindowTest, TheTransitionsTabHasItsOwnListAndButtons) {
  CKestroDoc& doc = Open();
  LWindow& window = *doc.GetWindow();
  // RequirePane throws if the pane is missing, so both lists exist once these lines pass.
  auto* filters = window.RequirePane<CSingleEffectsList>(Code("filV"));
  auto* transitions = window.RequirePane<CDoubleEffectsList>(Code("trnV"));
  window.show();
  // Setting "libT" to 3 shows the filters list, and setting "efxT" to 2 then swaps it for the
  // transitions list. processEvents lets the visibility changes land before they are checked.
  window.RequirePane<LControl>(Code("libT"))->SetValue(3);
  QCoreApplication::processEvents();
  EXPECT_TRUE(filters->isVisible());
  window.RequirePane<LControl>(Code("efxT"))->SetValue(2);
  QCoreApplication::processEvents();
  EXPECT_TRUE(transitions->isVisible());
  EXPECT_FALSE(filters->isVisible());

  // New beside the transitions offers two-source effects only, in one dialog.
  LControl* newTransition = transitions->GetSuperView()->RequirePane<LControl>(Code("eNEW"));
  // Each list's superview holds its own "eNEW" button, so the two found here must differ.
  ASSERT_NE(newTransition, filters->GetSuperView()->RequirePane<LControl>(Code("eNEW")));
  newTransition->SimulateHotSpotClick();
  EXPECT_EQ(mResponder.sessions, 1);
  ASSERT_FALSE(mResponder.offered.empty());
  // Each offered type's default description must report two sources.
  for (const tav::OSType type : mResponder.offered) {
    tav::AtomContainer made = nullptr;
    ASSERT_EQ(tav::MakeDefaultEffectDescription(type, &made), 0);
    const tav::OwnedAtomContainer effect(made);
    EXPECT_EQ(tavrel::GetEffectSourceCount(effect.get()), 2);
  }
}

TEST_F(FilterChainWindowTest, AnExportWithTwoFiltersAndAWatermarkShowsWhatFrameProcessingMakes) {
  CKestroDoc& doc = Open();
  CFilterList& chain = *doc.GetFilterList();
  // Blur goes in first and brightness/contrast second, and the expected frame below applies them
  // in that same order.
  DropEffect(chain, "Soft", tav::kBlurEffect, {{tav::FourCC("radi"), 3}});
  DropEffect(chain, "Bright", tav::kBrightnessContrastEffect,
             {{tav::FourCC("brit"), 30}, {tav::FourCC("cont"), 40}});
  CKestroVideoDocModel& model = doc.GetModel();
  ASSERT_EQ(model.CountFilters(), 2);
  // An opaque logo, stamped at its own size in the placed corner after the filters.
  const std::string logo = sFolder + "/Logo.png";
  QImage logoImage(10, 8, QImage::Format_RGB32);
  logoImage.fill(QColor(250, 230, 20));
  ASSERT_TRUE(logoImage.save(QString::fromStdString(logo), "PNG"));
  // The logo is set after both filters, and its placement comes from the model's watermark
  // placement setting.
  model.SetWatermarkImage(tav::test::SpecOf(logo));
  // A lossless compressor, so that the output's pixels are the processed frame's.
  model.PlaceVideoSegment(tav::test::MakeVideoSetting(tav::FourCC("png "), 0x400, 0), TimeRecord{0, 600});

  // The expectation: the source's first frame through both filters, as frame processing does it.
  auto* preview = dynamic_cast<CMoviePreview*>(doc.GetPreview());
  ASSERT_NE(preview, nullptr);
  tav::OwnedGWorld frame = preview->GetFramePicture(0, 0);
  ASSERT_TRUE(frame);
  // Built from frame 0 with the model's own filter list, so the expected picture goes through the
  // same filter code as the export.
  ASSERT_TRUE(tavrel::ApplyFilters(frame.get(), model.GetFilterList()));
  QImage expected = tavrel::ImageOfPicture(frame.get()).convertToFormat(QImage::Format_RGB32);
  ASSERT_EQ(expected.size(), QSize(kWidth, kHeight));
  // Rect fields run top, left, bottom, right: {0,0,8,10} is 10 wide and 8 high. PlaceRect moves it
  // within the 48x64 frame bounds.
  tav::Rect placed{0, 0, 8, 10};
  tavrel::PlaceRect(tav::Rect{0, 0, kHeight, kWidth}, placed, model.GetWatermarkPlacement());
  const QRect logoRect(placed.left, placed.top, placed.right - placed.left, placed.bottom - placed.top);
  ASSERT_EQ(logoRect.size(), QSize(10, 8));
  // QRect's bottom() and right() are inclusive, so these loops paint exactly 8 rows of 10 pixels.
  for (int y = logoRect.top(); y <= logoRect.bottom(); ++y)
    for (int x = logoRect.left(); x <= logoRect.right(); ++x) expected.setPixelColor(x, y, QColor(250, 230, 20));

  const std::string output = sFolder + "/Garden filtered.mov";
  // The export's save dialog is answered with this path through ChooseFileToSave.
  mResponder.saveTo = output;
  doc.ObeyCommand(kCmdExport);
  // No message box means the export reported no error.
  EXPECT_TRUE(mResponder.MessageBoxes().empty());
  const std::string raw = sFolder + "/first.rgb";
  // ffmpeg writes only the first frame, as packed rgb24 with no header, so a pixel's bytes can be
  // indexed directly.
  ASSERT_EQ(tav::test::RunCommand("ffmpeg -nostdin -v error -y -i '" + output +
                                  "' -frames:v 1 -f rawvideo -pix_fmt rgb24 '" + raw + "'"),
            0);
  const std::vector<std::uint8_t> decoded = tav::test::ReadFileBytes(raw);
  ASSERT_EQ(decoded.size(), std::size_t(kWidth * kHeight * 3));
  // Inside the box, on its edge and in the ramp.
  for (const QPoint at : {QPoint(28, 22), QPoint(17, 13), QPoint(40, 20), QPoint(5, 40), QPoint(60, 5),
                          logoRect.center(), logoRect.topLeft(), logoRect.topLeft() - QPoint(1, 1)}) {
    SCOPED_TRACE(testing::Message() << at.x() << "," << at.y());
    // The offset is (y * 64 + x) * 3. For (28,22) that is (1408 + 28) * 3 = 4308.
    const std::uint8_t* pixel = &decoded[std::size_t((at.y() * kWidth + at.x()) * 3)];
    const QColor want = expected.pixelColor(at);
    // A tolerance of 3 per channel absorbs conversion rounding between the saved frame and rgb24.
    EXPECT_NEAR(pixel[0], want.red(), 3);
    EXPECT_NEAR(pixel[1], want.green(), 3);
    EXPECT_NEAR(pixel[2], want.blue(), 3);
  }
  // And the filters did something there.
  const tav::OwnedGWorld plain = preview->GetFramePicture(0, 0);
  // A fresh, unfiltered frame must differ from the expectation, so the pixel checks cannot pass on
  // an untouched copy.
  EXPECT_NE(tavrel::ImageOfPicture(plain.get()), expected);
}

}  // namespace
