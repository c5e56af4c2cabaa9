#include <gtest/gtest.h>

#include <malloc.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include <QApplication>

#include "framework/widgets/LApplication.h"
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>
#include <QWidget>

#include "framework/core/UFileTypeTranslator.h"
#include "framework/widgets/CDelayedDrop.h"
#include "framework/widgets/CDelayedReceiver.h"
#include "framework/widgets/LDragTask.h"
#include "framework/widgets/LPeriodical.h"
#include "platform/client/FileSpec.h"
#include "platform/client/Platform.h"
#include "platform/client/PlatformBinding.h"
#include "tests/support/DragAndDrop.h"

namespace {

constexpr FlavorType kAudio = tav::FourCC("QTac");
constexpr FlavorType kVideo = tav::FourCC("QTcd");

class DragDropEnvironment : public testing::Environment {
 public:
  void SetUp() override {
    static int argc = 1;
    static char name[] = "tests";
    static char* argv[] = {name, nullptr};
    // The framework's own application, whichever test file sets up first.
    if (!QCoreApplication::instance()) mApp = new LQtApplication(argc, argv);
    ASSERT_EQ(tav::client::PlatformBinding::Initialize(0), 0);
    // A fixed threshold: big blocks always come from mmap, so freeing one shows.
    mallopt(M_MMAP_THRESHOLD, 256 * 1024);
  }
  void TearDown() override { tav::client::PlatformBinding::Terminate(); }

 private:
  QApplication* mApp = nullptr;
};
const auto* const kEnvironment = testing::AddGlobalTestEnvironment(new DragDropEnvironment);

struct Delivery {
  std::string bytes;
  FlavorType flavor = 0;
  tav::Point where;
  std::int32_t reserved = -1;
};

// A view accepting audio, then video settings; it takes the data when told to.
class TestReceiver : public CDelayedReceiver {
 public:
  TestReceiver(QWidget* inHost, std::vector<FlavorType> inFlavors) : CDelayedReceiver(inHost) {
    for (FlavorType flavor : inFlavors) mAcceptedFlavors.AddItem(flavor);
  }
  ~TestReceiver() override {
    for (tav::Handle data : mTaken) tav::DisposeHandle(data);
  }
  bool ReceiveDelayedDrop(tav::Handle inData, FlavorType inFlavor, tav::Point inWhere,
                          std::int32_t inReserved) override {
    const std::int32_t size = tav::GetHandleSize(inData);
    deliveries.push_back({std::string(*inData, static_cast<std::size_t>(size)), inFlavor, inWhere, inReserved});
    if (takeData) mTaken.push_back(inData);
    return takeData;
  }
  void InsideDropAreaAt(const LDragReference&, tav::Point inLocal) override { insidePoints.push_back(inLocal); }

  std::vector<Delivery> deliveries;
  std::vector<tav::Point> insidePoints;
  bool takeData = true;

 private:
  std::vector<tav::Handle> mTaken;
};

std::unique_ptr<QMimeData> Item(std::initializer_list<std::pair<FlavorType, QByteArray>> inFlavors) {
  LDragTask task(nullptr);
  for (const auto& [flavor, bytes] : inFlavors) task.AddFlavor(flavor, bytes);
  return task.MakeMimeData();
}

using tav::test::DragAndDrop;

TEST(DragFlavorTest, FlavorsTravelAsMimeTypes) {
  struct Case {
    FlavorType flavor;
    const char* mime;
  };
  for (const Case& c : {Case{kVideo, "application/x-tavrel-flavor-QTcd"},
                        Case{tav::FourCC("hfs "), "application/x-tavrel-flavor-hfs%20"},
                        Case{tav::FourCC("????"), "application/x-tavrel-flavor-%3F%3F%3F%3F"}}) {
    SCOPED_TRACE(c.mime);
    EXPECT_EQ(FlavorMimeType(c.flavor).toStdString(), c.mime);
    EXPECT_EQ(FlavorFromMimeType(QString::fromLatin1(c.mime)), c.flavor);
  }
  for (const char* foreign : {"text/uri-list", "application/x-tavrel-flavor-QTc", "application/x-tavrel-flavor-QTcdX",
                              "application/x-tavrel-flavor-hfs%2", "application/x-tavrel-flavor-hfs%ZZ",
                              "application/x-tavrel-flavor-hf s"}) {
    SCOPED_TRACE(foreign);
    EXPECT_FALSE(FlavorFromMimeType(QString::fromLatin1(foreign)).has_value());
  }
}

TEST(DragFlavorTest, ADesktopFileBecomesAnFSSpecRecord) {
  // The file type comes from the extension table; this test leaves the table as it is.
  const tav::OSType movieType = UFileTypeTranslator::FindFileType("Clip One.MOV").value_or(tav::FourCC("????"));
  QMimeData desktop;
  desktop.setUrls({QUrl("https://example.org/a.mov"), QUrl::fromLocalFile("/tmp/Clip One.MOV")});
  const LDragReference drag(&desktop);
  ASSERT_TRUE(drag.HasFlavor(kFileSpecFlavor));
  EXPECT_FALSE(drag.HasFlavor(kVideo));
  const QByteArray bytes = drag.FlavorData(kFileSpecFlavor);
  const auto record = tav::client::DecodeDragRecord(
      std::span(reinterpret_cast<const std::uint8_t*>(bytes.constData()), static_cast<std::size_t>(bytes.size())));
  ASSERT_TRUE(record.has_value());
  EXPECT_EQ(bytes.size(), 272);
  EXPECT_EQ(record->fileType, movieType);
  EXPECT_EQ(record->creator, 0u);
  EXPECT_EQ(tav::client::SpecName(record->spec.name), "/tmp/Clip One.MOV");

  // A path no FSSpec can hold gives no data rather than a shortened name.
  QMimeData deep;
  deep.setUrls({QUrl::fromLocalFile("/" + QString(300, 'x') + ".mov")});
  EXPECT_TRUE(LDragReference(&deep).FlavorData(kFileSpecFlavor).isEmpty());
  // Web locations alone are not files.
  QMimeData web;
  web.setUrls({QUrl("https://example.org/a.mov")});
  EXPECT_FALSE(LDragReference(&web).HasFlavor(kFileSpecFlavor));
}

TEST(DelayedDropTest, DeliveredOnTheNextPassWithTheFirstAcceptedFlavorItCarries) {
  struct Case {
    const char* name;
    std::unique_ptr<QMimeData> item;
    FlavorType expectedFlavor;
    const char* expectedBytes;
  };
  Case cases[] = {
      {"both flavours: the first accepted", Item({{kVideo, "video"}, {kAudio, "audio"}}), kAudio, "audio"},
      {"the second accepted flavour only", Item({{kVideo, "video"}}), kVideo, "video"},
      {"first accepted without data", Item({{kAudio, ""}, {kVideo, "video"}}), kVideo, "video"},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    QWidget host;
    host.resize(200, 100);
    TestReceiver receiver(&host, {kAudio, kVideo});
    ASSERT_TRUE(DragAndDrop(host, *c.item, QPointF(12, 34)));
    EXPECT_TRUE(receiver.deliveries.empty()) << "acted on during the drop";
    EXPECT_EQ(receiver.CountPendingDrops(), 1u);
    EXPECT_EQ(receiver.insidePoints.size(), 2u);
    EXPECT_FALSE(receiver.IsHilited());

    LPeriodical::RunPass();
    ASSERT_EQ(receiver.deliveries.size(), 1u);
    EXPECT_EQ(receiver.deliveries[0].flavor, c.expectedFlavor);
    EXPECT_EQ(receiver.deliveries[0].bytes, c.expectedBytes);
    EXPECT_EQ(receiver.deliveries[0].where, (tav::Point{34, 12}));
    EXPECT_EQ(receiver.deliveries[0].reserved, 0);
    EXPECT_EQ(receiver.CountPendingDrops(), 0u);
    LPeriodical::RunPass();
    EXPECT_EQ(receiver.deliveries.size(), 1u) << "delivered once only";
  }
}

TEST(DelayedDropTest, UnacceptableItemsAreRefusedAtTheArea) {
  QWidget host;
  host.resize(200, 100);
  TestReceiver receiver(&host, {kAudio});
  EXPECT_FALSE(DragAndDrop(host, *Item({{kVideo, "video"}}), QPointF(5, 5)));
  EXPECT_EQ(receiver.CountPendingDrops(), 0u);
  EXPECT_FALSE(receiver.IsHilited());
}

TEST(DelayedDropTest, ADropYieldingNoDataStillRunsItsIdleTaskOnce) {
  QWidget host;
  host.resize(200, 100);
  TestReceiver receiver(&host, {kAudio, kVideo});
  ASSERT_TRUE(DragAndDrop(host, *Item({{kAudio, ""}}), QPointF(5, 5)));
  EXPECT_EQ(receiver.CountPendingDrops(), 1u);
  LPeriodical::RunPass();
  EXPECT_EQ(receiver.CountPendingDrops(), 0u);
  EXPECT_TRUE(receiver.deliveries.empty());
}

std::size_t MappedBytes() { return mallinfo2().hblkhd; }

TEST(DelayedDropTest, DataIsFreedWhenRefusedAndKeptWhenTaken) {
  // Big enough that the copy lives in a block of its own whose freeing shows.
  const QByteArray big(4 * 1024 * 1024, 'x');
  for (bool take : {false, true}) {
    SCOPED_TRACE(take ? "taken" : "refused");
    QWidget host;
    host.resize(200, 100);
    TestReceiver receiver(&host, {kVideo});
    receiver.takeData = take;
    const auto item = Item({{kVideo, big}});
    ASSERT_TRUE(DragAndDrop(host, *item, QPointF(5, 5)));
    const std::size_t beforePass = MappedBytes();
    LPeriodical::RunPass();
    ASSERT_EQ(receiver.deliveries.size(), 1u);
    EXPECT_EQ(receiver.deliveries[0].bytes.size(), big.size());
    receiver.deliveries.clear();
    const std::size_t afterPass = MappedBytes();
    if (take) {
      EXPECT_GE(afterPass + 4096, beforePass) << "the taken data was freed under the view";
    } else {
      EXPECT_LE(afterPass + static_cast<std::size_t>(big.size()), beforePass) << "the refused data was kept";
    }
  }
}

TEST(DelayedDropTest, AReceiverClosedBeforeThePassTakesItsDropWithIt) {
  auto host = std::make_unique<QWidget>();
  auto receiver = std::make_unique<TestReceiver>(host.get(), std::vector<FlavorType>{kVideo});
  ASSERT_TRUE(DragAndDrop(*host, *Item({{kVideo, "video"}}), QPointF(5, 5)));
  receiver.reset();
  host.reset();
  LPeriodical::RunPass();  // nothing left to call
  SUCCEED();
}

}  // namespace
