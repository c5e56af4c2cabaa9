// Image files as the previews and the export use them: natural bounds, straight-alpha
// drawing, the placeholder cross for what does not open, and the memory rule.
#include <gtest/gtest.h>

#include <fstream>

#include "platform/client/OwnedHandle.h"
#include "platform/client/Platform.h"
#include "platform/client/PlatformBinding.h"
#include "tests/support/MediaFixtures.h"
#include "views/CGraphicFile.h"

namespace {

using tav::test::Rgba;

class BoundLibrary : public ::testing::Environment {
 public:
  void SetUp() override { ASSERT_EQ(tav::client::PlatformBinding::Initialize(0), 0); }
  void TearDown() override { tav::client::PlatformBinding::Terminate(); }
};
const auto* const kBound = ::testing::AddGlobalTestEnvironment(new BoundLibrary);

struct World {
  explicit World(int inWidth, int inHeight) {
    const tav::Rect bounds{0, 0, std::int16_t(inHeight), std::int16_t(inWidth)};
    EXPECT_EQ(tav::NewGWorld(owned.out(), 24, &bounds, 0), 0);
    world = owned.get();
  }
  Rgba At(int inH, int inV) const {
    const auto* p = reinterpret_cast<const std::uint8_t*>(tav::GetPixBaseAddr(world)) + inV * tav::GetPixRowBytes(world) + inH * 3;
    return Rgba{p[0], p[1], p[2], 255};
  }
  tav::OwnedGWorld owned;
  tav::GWorldPtr world = nullptr;
};

class MemoryShort : public CGraphicFile {
 public:
  explicit MemoryShort(std::int32_t inAvailable) : mAvailable(inAvailable) {}
  std::int32_t AvailableMemory() const override { return mAvailable; }
  std::int32_t mAvailable;
};

class CGraphicFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    mFolder = tav::test::FreshFolder(std::string("graphic-") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    mImage = mFolder + "/mark.png";
    // Opaque red on the left, transparent on the right.
    ASSERT_EQ(tav::test::WriteImage(mImage, 8, 4, "png",
                                    [](int inX, int) { return inX < 4 ? Rgba{255, 0, 0, 255} : Rgba{0, 255, 0, 0}; }),
              "");
  }
  std::string mFolder, mImage;
};

TEST_F(CGraphicFileTest, DrawsTheImageWithStraightAlphaIntoItsRectangle) {
  CGraphicFile file(tav::test::SpecOf(mImage), 0);  // index 0 is the first image
  ASSERT_TRUE(file.HasImporter());
  EXPECT_EQ(file.GetNaturalBounds(), (tav::Rect{0, 0, 4, 8}));
  World picture(32, 16);
  const tav::RGBColor blue{0, 0, 0xFFFF};
  const tav::Rect all{0, 0, 16, 32};
  tav::FillGWorldRect(picture.world, &all, &blue);
  file.SetGWorld(picture.world);
  file.SetDestRect(tav::Rect{0, 0, 16, 32});
  file.SetGraphicsMode(0);
  file.SetGraphicsMode(tav::kGraphicsModeStraightAlpha);
  file.Draw();
  EXPECT_EQ(picture.At(4, 8), (Rgba{255, 0, 0, 255}));
  EXPECT_EQ(picture.At(28, 8), (Rgba{0, 0, 255, 255}));  // transparent: the picture shows
}

TEST_F(CGraphicFileTest, WhatDoesNotOpenDrawsAYellowCross) {
  std::ofstream(mFolder + "/notes.png") << "not an image\n";
  CGraphicFile file(tav::test::SpecOf(mFolder + "/notes.png"));
  EXPECT_FALSE(file.HasImporter());
  World picture(40, 40);
  file.SetGWorld(picture.world);
  file.SetDestRect(tav::Rect{0, 0, 40, 40});
  file.Draw();
  const Rgba yellow{255, 255, 0, 255}, white{255, 255, 255, 255};
  EXPECT_EQ(picture.At(1, 1), yellow);    // both diagonals
  EXPECT_EQ(picture.At(20, 20), yellow);
  EXPECT_EQ(picture.At(38, 1), yellow);
  EXPECT_EQ(picture.At(1, 38), yellow);
  EXPECT_EQ(picture.At(20, 2), white);    // and nothing else
  EXPECT_EQ(picture.At(2, 20), white);
}

TEST_F(CGraphicFileTest, OpeningNeedsANameAndEnoughMemory) {
  CGraphicFile unnamed{tav::FSSpec{}};
  EXPECT_FALSE(unnamed.HasImporter());
  MemoryShort shortOfMemory(CGraphicFile::kMinimumMemory - 1);
  EXPECT_FALSE(shortOfMemory.Open(tav::test::SpecOf(mImage)));
  MemoryShort justEnough(CGraphicFile::kMinimumMemory);
  EXPECT_TRUE(justEnough.Open(tav::test::SpecOf(mImage)));
  // Reopening a missing file drops the importer it had.
  EXPECT_FALSE(justEnough.Open(tav::test::SpecOf(mFolder + "/gone.png")));
  EXPECT_FALSE(justEnough.HasImporter());
}

}  // namespace
