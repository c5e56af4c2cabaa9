// Exports at sizes a compressor cannot code as they stand: odd sizes for 4:2:0 H.264, an
// anamorphic source at its display size, and sizes a compressor refuses outright.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/ExportHelper.h"
#include "tests/support/WriterFixtures.h"

namespace {

using namespace tav::test;

// The program's code for an output size the compressor refuses.
constexpr tav::OSErr kOutputSizeNotValid = 10012;

struct SizeCase {
  const char* what;
  int sourceWidth, sourceHeight;
  int aspectNum, aspectDen;      // the source's sample aspect ratio
  int outWidth, outHeight;       // 0: the picture's own (display) size
  const char* codec;
  tav::OSErr result;
  int probedWidth, probedHeight;  // what ffprobe reads from the export
};

class OddSizeExportTest : public ::testing::TestWithParam<SizeCase> {};

TEST_P(OddSizeExportTest, ExportsAtTheNearestCodedSizeOrSaysTheSizeIsNotValid) {
  const SizeCase& c = GetParam();
  const std::string folder = FreshFolder(std::string("odd-size-") + c.what);
  MovieSpec spec;
  spec.width = c.sourceWidth;
  spec.height = c.sourceHeight;
  spec.aspectNum = c.aspectNum;
  spec.aspectDen = c.aspectDen;
  spec.codec = "mpeg4";
  spec.painter = [](int, int inX, int inY) {
    return Rgba{std::uint8_t(inX * 3), std::uint8_t(inY * 5), std::uint8_t((inX / 8 + inY / 8) % 2 ? 200 : 40)};
  };
  spec.frameCount = 3;
  const std::string source = folder + "/source.mov";
  ASSERT_EQ(WriteMovie(source, spec), "");

  ExportPlan plan;
  plan.video = {{MakeVideoSetting(tav::FourCC(*reinterpret_cast<const char(*)[5]>(c.codec)), tav::kQualityNormal, 0),
                 0, 1}};
  plan.configure = [&](CKestroVideoDocModel& ioModel) {
    if (!c.outWidth) return;
    ioModel.SetCustomSize(true);
    ioModel.SetKeepProportions(false);
    ioModel.SetOutputWidth(c.outWidth);
    ioModel.SetOutputHeight(c.outHeight);
  };
  const std::string output = folder + "/out.mov";
  ASSERT_EQ(ExportMovie(source, output, plan), c.result);
  if (c.result != 0) {
    EXPECT_FALSE(std::filesystem::exists(output)) << "a refused export leaves no movie";
    return;
  }
  const auto fields = ProbeStream(output, "v:0", true);
  EXPECT_EQ(fields.at("width"), std::to_string(c.probedWidth));
  EXPECT_EQ(fields.at("height"), std::to_string(c.probedHeight));
  EXPECT_EQ(fields.at("nb_read_frames"), "3");
  std::string errors;
  EXPECT_TRUE(DecodesCleanly(output, &errors)) << errors;
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, OddSizeExportTest,
    ::testing::Values(
        // 720 x 480 at 32:27 shows 853 wide: H.264 codes 854, the picture unscaled.
        SizeCase{"anamorphic", 720, 480, 32, 27, 0, 0, "avc1", 0, 854, 480},
        SizeCase{"oddWidth", 64, 48, 1, 1, 33, 48, "avc1", 0, 34, 48},
        SizeCase{"oddHeight", 64, 48, 1, 1, 64, 21, "avc1", 0, 64, 22},
        SizeCase{"oddBoth", 64, 48, 1, 1, 33, 21, "avc1", 0, 34, 22},
        SizeCase{"oneByOne", 64, 48, 1, 1, 1, 1, "avc1", 0, 2, 2},
        // MPEG-4 and JPEG code odd sizes as they are.
        SizeCase{"oddMpeg4", 64, 48, 1, 1, 33, 21, "mp4v", 0, 33, 21},
        SizeCase{"anamorphicJpeg", 720, 480, 32, 27, 0, 0, "jpeg", 0, 853, 480},
        // DV takes only its standard sizes; DNxHR nothing below 256 x 120.
        SizeCase{"dvSize", 64, 48, 1, 1, 0, 0, "dvc ", kOutputSizeNotValid, 0, 0},
        SizeCase{"dnxhrMinimum", 64, 48, 1, 1, 0, 0, "AVdn", kOutputSizeNotValid, 0, 0}),
    [](const ::testing::TestParamInfo<SizeCase>& inInfo) { return std::string(inInfo.param.what); });

}  // namespace
