#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QImage>
#include <QKeyEvent>
#include <QMimeData>
#include <QPainter>
#include <QThread>
#include <QUrl>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "framework/core/UFileTypeTranslator.h"
#include "framework/widgets/LLayout.h"
#include "framework/widgets/LPeriodical.h"
#include "framework/widgets/LStdControls.h"
#include "framework/widgets/LWindow.h"
#include "platform/client/FileSpec.h"
#include "platform/client/PlatformBinding.h"
#include "platform/ui/RecordingResponder.h"
#include "platform/ui/ResourceFile.h"
#include "settings/ListFolder.h"
#include "tests/support/MediaFixtures.h"
#include "tests/support/ProgramApplication.h"
#include "views/CImageCache.h"
#include "views/CImageFilePreview.h"
#include "views/CThumbsView.h"
#include "views/ImageFileDragTask.h"
#include "views/ImageThumbnail.h"

namespace {

namespace fs = std::filesystem;

tav::FSSpec SpecOf(const fs::path& inPath) { return tav::test::SpecOf(inPath.string()); }

void WriteSolid(const fs::path& inPath, int inWidth, int inHeight, QColor inColor, const char* inFormat = "PNG") {
  QImage image(inWidth, inHeight, QImage::Format_RGB32);
  image.fill(inColor);
  ASSERT_TRUE(image.save(QString::fromStdString(inPath.string()), inFormat));
}

// A PNG whose header announces width x height and that has no pixels at all.
void WriteHeaderOnlyPng(const fs::path& inPath, std::uint32_t inWidth, std::uint32_t inHeight) {
  std::ofstream out(inPath, std::ios::binary);
  const unsigned char signature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  out.write(reinterpret_cast<const char*>(signature), sizeof signature);
  unsigned char ihdr[4 + 4 + 13] = {0, 0, 0, 13, 'I', 'H', 'D', 'R'};
  for (int i = 0; i < 4; ++i) {
    ihdr[8 + i] = std::uint8_t(inWidth >> (24 - 8 * i));
    ihdr[12 + i] = std::uint8_t(inHeight >> (24 - 8 * i));
  }
  ihdr[16] = 8;  // depth
  ihdr[17] = 2;  // RGB
  out.write(reinterpret_cast<const char*>(ihdr), sizeof ihdr);
  // CRC of type and data
  std::uint32_t crc = 0xFFFFFFFFu;
  for (int i = 4; i < int(sizeof ihdr); ++i) {
    crc ^= ihdr[i];
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  crc ^= 0xFFFFFFFFu;
  const unsigned char crcBytes[] = {std::uint8_t(crc >> 24), std::uint8_t(crc >> 16), std::uint8_t(crc >> 8),
                                    std::uint8_t(crc)};
  out.write(reinterpret_cast<const char*>(crcBytes), 4);
}

void WriteBytes(const fs::path& inPath, const std::string& inBytes) { std::ofstream(inPath, std::ios::binary) << inBytes; }

// Runs idle passes and delivers the workers' results until inDone or the time is up.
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

QImage ThumbnailOf(const CImageCache& inCache, const tav::FSSpec& inFile) {
  for (const SImageData& entry : inCache.GetEntries()) {
    if (tav::client::SameFileExactly(entry.file, inFile)) {
      QImage image;
      image.loadFromData(entry.data, entry.description.constData());
      return image;
    }
  }
  return {};
}

// What Qt delivers to the host for one drag that ends in a drop at inAt.
bool DragAndDrop(QWidget& ioHost, const QMimeData& inData, QPoint inAt) {
  QDragEnterEvent enter(inAt, Qt::CopyAction | Qt::MoveAction, &inData, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(&ioHost, &enter);
  if (!enter.isAccepted()) return false;
  QDragMoveEvent move(inAt, Qt::CopyAction | Qt::MoveAction, &inData, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(&ioHost, &move);
  QDropEvent drop(QPointF(inAt), Qt::CopyAction | Qt::MoveAction, &inData, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(&ioHost, &drop);
  return drop.isAccepted();
}

class Recorder : public CObserver, public LListener {
 public:
  void SubjectChanged(tav::FourCharCode inSender, std::int32_t inChange, ChangeParam inParam1, ChangeParam,
                      ChangeParam, ChangeParam) override {
    if (inSender != kImageCacheSender) return;
    codes.push_back(inChange);
    files.push_back(tav::client::SpecName(reinterpret_cast<const tav::FSSpec*>(inParam1)->name));
  }
  void ListenToMessage(MessageT inMessage, void*) override { messages.push_back(inMessage); }
  std::vector<std::int32_t> codes;
  std::vector<std::string> files;
  std::vector<MessageT> messages;
};

class ShortOfMemoryCache : public CImageCache {
 public:
  using CImageCache::CImageCache;

 protected:
  std::int32_t AvailableMemory() const override { return 100000; }
};

class ThumbnailsTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    tav::test::EnsureProgramApplication();
    ASSERT_EQ(tav::client::PlatformBinding::Initialize(0), 0);
    const fs::path bin = fs::read_symlink("/proc/self/exe").parent_path();
    sResourceFile = tav::ui::OpenResourceFileAt((bin / "Tavrel.rcc").string());
    ASSERT_NE(sResourceFile, tav::ui::kNoResourceFile);
    URegistrar::RegisterFrameworkClasses();
    URegistrar::Register<CThumbsView>(kThumbsViewClass);
    URegistrar::Register<CImageFilePreview>(kImageFilePreviewClass);
  }
  static void TearDownTestSuite() {
    tavrel::SetProgramFolderForLists(std::nullopt);
    tav::ui::CloseResFile(sResourceFile);
    tav::client::PlatformBinding::Terminate();
  }
  void SetUp() override {
    tav::ui::UseResFile(sResourceFile);
    const auto* info = testing::UnitTest::GetInstance()->current_test_info();
    mProgram = tav::test::FreshFolder(std::string("thumbs-") + info->name() + "-" + std::to_string(getpid()));
    tavrel::SetProgramFolderForLists(mProgram);
    mFolder = mProgram / tav::ui::GetIndString(1002, kWatermarkFolderItem);
    mOutside = mProgram / "outside";
    fs::create_directories(mFolder);
    fs::create_directories(mOutside);
  }
  void TearDown() override {
    ImageFileDragTask::SetRunner({});
    delete mWindow;
    mWindow = nullptr;
    fs::remove_all(mProgram);
  }

  void MakeWindow() {
    mWindow = ULayout::CreateWindow(QByteArray(R"({"class": "wind", "id": 78, "frame": [0, 0, 600, 400], "panes": [
      {"class": "Vthm", "id": "Vthm", "frame": [0, 0, 320, 300]},
      {"class": "push", "id": "sIMP", "message": "sIMP", "title": "Import", "frame": [340, 0, 80, 24]},
      {"class": "push", "id": "sDEL", "message": "sDEL", "title": "Delete", "frame": [340, 30, 80, 24]},
      {"class": "Prvw", "id": "Prvw", "frame": [340, 100, 200, 150]}]})"),
                                    nullptr);
    mThumbs = mWindow->RequirePane<CThumbsView>(Code("Vthm"));
    mPreview = mWindow->RequirePane<CImageFilePreview>(Code("Prvw"));
    mThumbs->SetImageCache(&mCache);
    mWindow->show();
  }
  std::vector<std::string> Listed() const {
    std::vector<std::string> names;
    for (ArrayIndex i = 1; i <= mThumbs->GetItems().GetCount(); ++i)
      names.push_back(fs::path(tav::client::SpecName(mThumbs->GetItems()[i].name)).filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  // The cell's picture area of item inIndex (1-based) as the window shows it.
  QImage CellPicture(ArrayIndex inIndex) {
    const QRect cell = SFileListGeometry::CellRect(std::int32_t(inIndex - 1), mThumbs->GetGeometry().columns);
    const QRect area = SFileListGeometry::PictureRect(cell);
    return mThumbs->grab().toImage().copy(QRect(mThumbs->LocalToWidget(area.topLeft()), area.size()));
  }
  static bool Shows(const QImage& inImage, QColor inColor) {
    for (int y = 0; y < inImage.height(); ++y)
      for (int x = 0; x < inImage.width(); ++x) {
        const QColor c = inImage.pixelColor(x, y);
        if (std::abs(c.red() - inColor.red()) < 40 && std::abs(c.green() - inColor.green()) < 40 &&
            std::abs(c.blue() - inColor.blue()) < 40)
          return true;
      }
    return false;
  }

  static inline std::int16_t sResourceFile = tav::ui::kNoResourceFile;
  fs::path mProgram, mFolder, mOutside;
  CImageCache mCache{100, 100};
  tav::ui::RecordingResponder mResponder;
  tav::ui::StModalResponder mInstall{mResponder};
  LWindow* mWindow = nullptr;
  CThumbsView* mThumbs = nullptr;
  CImageFilePreview* mPreview = nullptr;
};

TEST(FitRectTest, ShrinksUniformlyToTheLimitingSideAndCentresWithoutGrowing) {
  struct Case {
    QSize natural;
    QRect target, expected;
  };
  const Case cases[] = {
      {{400, 300}, {0, 0, 100, 100}, {0, 12, 100, 75}},    // wider: width limits, centred vertically
      {{300, 400}, {0, 0, 100, 100}, {12, 0, 75, 100}},    // taller
      {{40, 30}, {0, 0, 100, 100}, {30, 35, 40, 30}},      // smaller keeps its size
      {{4000, 3000}, {10, 20, 92, 38}, {31, 20, 50, 38}},  // into a cell's picture area
      {{101, 1}, {0, 0, 100, 100}, {0, 49, 100, 1}},       // never thinner than a pixel
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.natural.width() << "x" << c.natural.height());
    EXPECT_EQ(tavrel::FitRect(c.natural, c.target), c.expected);
  }
}

TEST_F(ThumbnailsTest, CacheKeepsSmallCompressedThumbnailsReReadsChangedFilesAndForgetsRemovedOnes) {
  const fs::path big = mFolder / "big.png", small = mFolder / "small.jpg";
  WriteSolid(big, 400, 300, Qt::red);
  WriteSolid(small, 40, 30, Qt::blue, "JPEG");
  ASSERT_TRUE(mCache.CacheFile(SpecOf(big)));
  ASSERT_TRUE(mCache.CacheFile(SpecOf(small)));
  EXPECT_FALSE(mCache.CacheFile(SpecOf(big))) << "an up-to-date entry is not made again";
  ASSERT_EQ(mCache.GetEntries().size(), 2u);
  EXPECT_EQ(mCache.GetEntries()[0].bounds, QRect(0, 0, 100, 75));
  EXPECT_EQ(mCache.GetEntries()[1].bounds, QRect(0, 0, 40, 30));
  EXPECT_EQ(mCache.GetEntries()[0].description, "PNG");
  // Stored compressed: far below the 30,000 bytes of a 100 x 75 RGB picture.
  EXPECT_LT(mCache.GetEntries()[0].data.size(), 3000);
  EXPECT_EQ(ThumbnailOf(mCache, SpecOf(big)).pixelColor(50, 37), QColor(Qt::red));

  // Rewritten in place (same second, other size): the next draw rebuilds it.
  WriteSolid(big, 200, 200, Qt::green);
  QImage canvas(100, 100, QImage::Format_RGB32);
  QPainter painter(&canvas);
  Recorder recorder;
  EXPECT_TRUE(mCache.DrawThumbnail(&recorder, SpecOf(big), painter, canvas.rect(), 1.0));
  EXPECT_FALSE(mCache.IsCached(SpecOf(big)));
  ASSERT_TRUE(WaitUntil([&] { return mCache.HasThumbnail(SpecOf(big)); }));
  EXPECT_EQ(ThumbnailOf(mCache, SpecOf(big)).pixelColor(50, 50), QColor(Qt::green));
  EXPECT_EQ(recorder.codes, std::vector<std::int32_t>{kThumbnailMade});
  EXPECT_EQ(recorder.files, std::vector<std::string>{big.string()});

  // A removed file leaves the cache, and its drawer learns that it is gone.
  fs::remove(small);
  EXPECT_FALSE(mCache.DrawThumbnail(&recorder, SpecOf(small), painter, canvas.rect(), 1.0));
  EXPECT_FALSE(mCache.IsCached(SpecOf(small)));
  painter.end();
}

TEST_F(ThumbnailsTest, PurgeFreesOldestFirstAndStopsOnceMoreThanTheLimitIsFree) {
  for (const char* name : {"a.png", "b.png", "c.png"}) {
    WriteSolid(mFolder / name, 120, 90, Qt::darkCyan);
    ASSERT_TRUE(mCache.CacheFile(SpecOf(mFolder / name)));
  }
  const std::size_t first = mCache.GetEntries()[0].MemorySize();
  EXPECT_EQ(mCache.Purge(first - 1), first) << "one entry frees more than the limit";
  ASSERT_EQ(mCache.GetEntries().size(), 2u);
  EXPECT_EQ(tav::client::SpecName(mCache.GetEntries()[0].file.name), (mFolder / "b.png").string());
  const std::size_t rest = mCache.MemoryInUse();
  EXPECT_EQ(mCache.Purge(0), rest);
  EXPECT_TRUE(mCache.GetEntries().empty());

  // Short of memory, thumbnails are kept as JPEG.
  ShortOfMemoryCache tight(100, 100);
  ASSERT_TRUE(tight.CacheFile(SpecOf(mFolder / "a.png")));
  EXPECT_EQ(tight.GetEntries()[0].description, "JPG");
  EXPECT_FALSE(ThumbnailOf(tight, SpecOf(mFolder / "a.png")).isNull());
}

TEST_F(ThumbnailsTest, BadImagesAreAnnouncedAsFailedQuicklyAndShowThePlaceholder) {
  WriteBytes(mFolder / "damaged.png", std::string("\x89PNG\r\n\x1a\n", 8) + std::string(2000, '\x5a'));
  WriteHeaderOnlyPng(mFolder / "huge.png", 20000, 20000);
  WriteBytes(mFolder / "notes.txt", "not an image at all");
  WriteSolid(mFolder / "good.png", 64, 64, Qt::red);
  MakeWindow();
  QElapsedTimer timer;
  timer.start();
  LPeriodical::RunPass();
  ASSERT_EQ(Listed(), (std::vector<std::string>{"damaged.png", "good.png", "huge.png", "notes.txt"}));
  mThumbs->grab();  // a first drawing asks for every cell
  ASSERT_TRUE(WaitUntil([&] { return mCache.GetEntries().size() == 4 && mCache.CountPending() == 0; }));
  EXPECT_LT(timer.elapsed(), 3000);
  for (const char* name : {"damaged.png", "huge.png", "notes.txt"}) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(mCache.IsCached(SpecOf(mFolder / name)));
    EXPECT_FALSE(mCache.HasThumbnail(SpecOf(mFolder / name)));
  }
  // Failed files stay listed, drawn as the yellow cross; the good one shows its pixels.
  EXPECT_EQ(Listed().size(), 4u);
  for (ArrayIndex i = 1; i <= 4; ++i) {
    const std::string name = fs::path(tav::client::SpecName(mThumbs->GetItems()[i].name)).filename().string();
    SCOPED_TRACE(name);
    const QImage cell = CellPicture(i);
    EXPECT_EQ(Shows(cell, Qt::red), name == "good.png");
    EXPECT_EQ(Shows(cell, QColor(255, 255, 0)), name != "good.png");
  }
}

TEST_F(ThumbnailsTest, ThumbnailsFollowTheFolderAndAFileManagerDropCopiesIn) {
  WriteSolid(mFolder / "one.png", 300, 200, Qt::red);
  MakeWindow();
  LPeriodical::RunPass();
  ASSERT_EQ(Listed(), std::vector<std::string>{"one.png"});
  ASSERT_TRUE(WaitUntil([&] { return mCache.HasThumbnail(SpecOf(mFolder / "one.png")); }));

  // A PNG dragged from a file manager arrives as a URL list and is copied into the folder.
  WriteSolid(mOutside / "logo.png", 50, 40, Qt::blue);
  QMimeData fromDesktop;
  fromDesktop.setUrls({QUrl::fromLocalFile(QString::fromStdString((mOutside / "logo.png").string()))});
  ASSERT_TRUE(DragAndDrop(*mThumbs, fromDesktop, QPoint(60, 60)));
  LPeriodical::RunPass();  // the delayed drop
  EXPECT_TRUE(fs::exists(mFolder / "logo.png"));
  EXPECT_TRUE(fs::exists(mOutside / "logo.png")) << "copied, not moved";
  ASSERT_TRUE(WaitUntil([&] { return Listed() == std::vector<std::string>{"logo.png", "one.png"}; }));
  ASSERT_TRUE(WaitUntil([&] { return mCache.HasThumbnail(SpecOf(mFolder / "logo.png")); }));

  // Removed from the folder behind the window's back: the list follows.
  fs::remove(mFolder / "one.png");
  mThumbs->MarkFolderChanged();
  ASSERT_TRUE(WaitUntil([&] { return Listed() == std::vector<std::string>{"logo.png"}; }));

  // Delete takes the selected file away at once, without asking.
  mThumbs->SelectItem(SpecOf(mFolder / "logo.png"));
  EXPECT_TRUE(mThumbs->GetDeleteButton()->IsEnabled());
  mThumbs->GetDeleteButton()->SimulateHotSpotClick();
  EXPECT_FALSE(fs::exists(mFolder / "logo.png"));
  EXPECT_TRUE(mResponder.MessageBoxes().empty());
  EXPECT_FALSE(mThumbs->GetDeleteButton()->IsEnabled());
}

TEST_F(ThumbnailsTest, ImportCopiesChosenFilesInOrderAndStopsAtTheFirstFailure) {
  WriteSolid(mOutside / "a.png", 20, 20, Qt::red);
  WriteSolid(mOutside / "c.png", 20, 20, Qt::red);
  class Chooser : public tav::ui::RecordingResponder {
   public:
    std::vector<std::string> ChooseFilesToOpen(const tav::ui::OpenFilesRequest& inRequest) override {
      request = inRequest;
      return answer;
    }
    tav::ui::OpenFilesRequest request;
    std::vector<std::string> answer;
  } chooser;
  tav::ui::StModalResponder install(chooser);
  chooser.answer = {(mOutside / "a.png").string(), (mOutside / "missing.png").string(), (mOutside / "c.png").string()};
  MakeWindow();
  mThumbs->GetImportButton()->SimulateHotSpotClick();
  EXPECT_TRUE(fs::exists(mFolder / "a.png"));
  EXPECT_FALSE(fs::exists(mFolder / "c.png"));
  ASSERT_EQ(chooser.request.filters.size(), 14u);
  const auto& all = chooser.request.filters[0].extensions;
  EXPECT_NE(std::find(all.begin(), all.end(), "png"), all.end());
  EXPECT_NE(std::find(all.begin(), all.end(), "jpg"), all.end());
}

TEST_F(ThumbnailsTest, ImagePreviewShowsADroppedFileAndKeysClearIt) {
  WriteSolid(mOutside / "logo.png", 400, 100, Qt::red);
  MakeWindow();
  Recorder recorder;
  mPreview->AddListener(&recorder);
  QMimeData fromDesktop;
  fromDesktop.setUrls({QUrl::fromLocalFile(QString::fromStdString((mOutside / "logo.png").string()))});
  ASSERT_TRUE(DragAndDrop(*mPreview, fromDesktop, QPoint(20, 20)));
  LPeriodical::RunPass();
  EXPECT_EQ(tav::client::SpecName(mPreview->GetFile().name), fs::canonical(mOutside / "logo.png").string());
  EXPECT_EQ(recorder.messages, std::vector<MessageT>{kMsgImageChanged});
  const QImage shown = mPreview->grab().toImage();
  // 400 x 100 fitted into the 198 x 148 inside: 198 x 49, centred.
  EXPECT_EQ(mPreview->GetDrawingRect(), QRect(1, 50, 198, 49));
  EXPECT_EQ(shown.pixelColor(100, 75), QColor(Qt::red));
  EXPECT_NE(shown.pixelColor(100, 20), QColor(Qt::red));

  for (const std::uint16_t key : {kBackspaceChar, kEscapeChar, kForwardDeleteChar}) {
    SCOPED_TRACE(key);
    mPreview->SetFile(SpecOf(mOutside / "logo.png"));
    recorder.messages.clear();
    SKeyPress press;
    press.charCode = key;
    EXPECT_TRUE(mPreview->HandleKeyPress(press));
    EXPECT_EQ(mPreview->GetFile().name[0], 0);
    EXPECT_EQ(recorder.messages, std::vector<MessageT>{kMsgImageChanged});
  }
  // A file that is no image leaves the inside empty.
  WriteBytes(mOutside / "notes.png", "plain text");
  mPreview->SetFile(SpecOf(mOutside / "notes.png"));
  mPreview->grab();
  EXPECT_TRUE(mPreview->GetDrawingRect().isEmpty());
}

}  // namespace
