// Image files: every common format decodes and draws into a rectangle of a picture;
// straight alpha blends over what is there; a clip holds; non-images are refused.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "tests/platform/MediaTestSupport.h"

namespace tav::test {
namespace {

OwnedImporter OpenImporter(const std::string& inPath, OSErr* outError = nullptr) {
  const FSSpec spec = SpecOf(inPath);
  OwnedImporter importer;
  const OSErr result = media::GetGraphicsImporterForFile(&spec, importer.out());
  if (outError) *outError = result;
  return importer;
}

struct FormatCase {
  const char* encoder;
  const char* extension;
  int tolerance;
};

class ImageFormatTest : public ::testing::TestWithParam<FormatCase> {
 protected:
  void SetUp() override { InitializeLibraryOnce(); }
};

// Left half red, right half blue, 16 x 8, drawn twice as large at an offset.
TEST_P(ImageFormatTest, DecodesAndDrawsIntoARectangle) {
  const std::string path = FreshFolder(std::string("image-") + GetParam().encoder) + "/image." + GetParam().extension;
  ASSERT_EQ(WriteImage(path, 16, 8, GetParam().encoder, [](int inX, int) { return inX < 8 ? kRed : kBlue; }), "");
  OSErr result = 0;
  OwnedImporter importer = OpenImporter(path, &result);
  ASSERT_EQ(result, 0);
  Rect natural;
  ASSERT_EQ(media::GraphicsImportGetNaturalBounds(importer.get(), &natural), 0);
  EXPECT_EQ(natural, (Rect{0, 0, 8, 16}));
  bool valid = false;
  ASSERT_EQ(media::GraphicsImportValidate(importer.get(), &valid), 0);
  EXPECT_TRUE(valid);
  OwnedGWorld world = MakeWorld(40, 20);
  const Rect target{2, 4, 18, 36};
  media::GraphicsImportSetGWorld(importer.get(), world.get());
  media::GraphicsImportSetBoundsRect(importer.get(), &target);
  ASSERT_EQ(media::GraphicsImportDraw(importer.get()), 0);
  const int tolerance = GetParam().tolerance;
  EXPECT_TRUE(Near(PixelOf(world.get(), 10, 10), kRed, tolerance));
  EXPECT_TRUE(Near(PixelOf(world.get(), 30, 10), kBlue, tolerance));
  EXPECT_TRUE(Near(PixelOf(world.get(), 1, 1), kWhite, 0));
  EXPECT_TRUE(Near(PixelOf(world.get(), 38, 19), kWhite, 0));
}

INSTANTIATE_TEST_SUITE_P(Formats, ImageFormatTest,
                         ::testing::Values(FormatCase{"png", "png", 2}, FormatCase{"mjpeg", "jpg", 24},
                                           FormatCase{"bmp", "bmp", 2}, FormatCase{"tiff", "tif", 2},
                                           FormatCase{"gif", "gif", 40}, FormatCase{"libwebp", "webp", 4}),
                         [](const auto& inInfo) { return std::string(inInfo.param.extension); });

class ImageImporterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InitializeLibraryOnce();
    mFolder = FreshFolder(::testing::UnitTest::GetInstance()->current_test_info()->name());
  }
  std::string mFolder;
};

TEST_F(ImageImporterTest, StraightAlphaBlendsOverThePicture) {
  // Columns of red at alpha 255, 128 and 0, over a blue picture.
  const std::string path = mFolder + "/alpha.png";
  ASSERT_EQ(WriteImage(path, 3, 1, "png",
                       [](int inX, int) { return Rgba{255, 0, 0, std::uint8_t(inX == 0 ? 255 : inX == 1 ? 128 : 0)}; }),
            "");
  OwnedImporter importer = OpenImporter(path);
  ASSERT_TRUE(importer);
  OwnedGWorld world = MakeWorld(3, 1);
  const Rect all{0, 0, 1, 3};
  const RGBColor blue{0, 0, 0xFFFF};
  media::FillGWorldRect(world.get(), &all, &blue);
  media::GraphicsImportSetGWorld(importer.get(), world.get());
  media::GraphicsImportSetBoundsRect(importer.get(), &all);
  ASSERT_EQ(media::GraphicsImportSetGraphicsMode(importer.get(), kGraphicsModeStraightAlpha, nullptr), 0);
  ASSERT_EQ(media::GraphicsImportDraw(importer.get()), 0);
  EXPECT_TRUE(Near(PixelOf(world.get(), 0, 0), kRed, 1));
  EXPECT_TRUE(Near(PixelOf(world.get(), 1, 0), Rgba{128, 0, 127}, 1));
  EXPECT_TRUE(Near(PixelOf(world.get(), 2, 0), kBlue, 0));
  // Copy mode ignores alpha and shows the colour.
  media::FillGWorldRect(world.get(), &all, &blue);
  media::GraphicsImportSetGraphicsMode(importer.get(), kDitherCopy, nullptr);
  ASSERT_EQ(media::GraphicsImportDraw(importer.get()), 0);
  EXPECT_TRUE(Near(PixelOf(world.get(), 1, 0), kRed, 1));
  // The blend colour weighs the image: half of it over the blue.
  media::FillGWorldRect(world.get(), &all, &blue);
  const RGBColor half{0x8000, 0x8000, 0x8000};
  media::GraphicsImportSetGraphicsMode(importer.get(), kGraphicsModeStraightAlphaBlend, &half);
  ASSERT_EQ(media::GraphicsImportDraw(importer.get()), 0);
  EXPECT_TRUE(Near(PixelOf(world.get(), 0, 0), Rgba{128, 0, 127}, 1));
}

TEST_F(ImageImporterTest, DrawsOnlyInsideTheClip) {
  const std::string path = mFolder + "/green.png";
  ASSERT_EQ(WriteImage(path, 4, 4, "png", [](int, int) { return kGreen; }), "");
  OwnedImporter importer = OpenImporter(path);
  OwnedGWorld world = MakeWorld(20, 20);
  const Rect target{0, 0, 20, 20}, clip{5, 5, 10, 10};
  media::GraphicsImportSetGWorld(importer.get(), world.get());
  media::GraphicsImportSetBoundsRect(importer.get(), &target);
  media::GraphicsImportSetClipRect(importer.get(), &clip);
  ASSERT_EQ(media::GraphicsImportDraw(importer.get()), 0);
  EXPECT_TRUE(Near(PixelOf(world.get(), 7, 7), kGreen, 2));
  EXPECT_TRUE(Near(PixelOf(world.get(), 4, 7), kWhite, 0));
  EXPECT_TRUE(Near(PixelOf(world.get(), 12, 12), kWhite, 0));
}

TEST_F(ImageImporterTest, RefusesWhatIsNotAnImage) {
  std::ofstream(mFolder + "/notes.png") << "plain words, not pixels\n";
  MovieSpec spec;
  spec.colors = {kRed};
  ASSERT_EQ(WriteMovie(mFolder + "/movie.mov", spec), "");
  const std::string truncated = mFolder + "/cut.png";
  ASSERT_EQ(WriteImage(truncated, 64, 64, "png", [](int inX, int inY) { return Rgba{std::uint8_t(inX * 4), std::uint8_t(inY * 4), 9}; }), "");
  std::vector<std::uint8_t> bytes = ReadFileBytes(truncated);
  bytes.resize(bytes.size() / 3);
  std::ofstream(truncated, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));

  OSErr result = 0;
  EXPECT_FALSE(OpenImporter(mFolder + "/missing.png", &result));
  EXPECT_EQ(result, err::kFileNotFound);
  mkfifo((mFolder + "/pipe.png").c_str(), 0600);
  EXPECT_FALSE(OpenImporter(mFolder + "/pipe.png", &result));
  EXPECT_EQ(result, err::kNotAFile);
  EXPECT_FALSE(OpenImporter(mFolder + "/notes.png", &result));
  EXPECT_EQ(result, err::kCantFindHandler);
  EXPECT_FALSE(OpenImporter(mFolder + "/movie.mov", &result));
  EXPECT_EQ(result, err::kCantFindHandler);
  // A cut image may open, but it does not validate.
  OwnedImporter cut = OpenImporter(truncated, &result);
  if (cut) {
    bool valid = true;
    EXPECT_EQ(media::GraphicsImportValidate(cut.get(), &valid), 0);
    EXPECT_FALSE(valid);
  }
}

}  // namespace
}  // namespace tav::test
