// A picture that feeds a compressor keeps a YUV copy of a movie frame drawn over all of it,
// and the compressor reads that instead of the rows. Whatever is drawn or written into the
// picture afterwards must still reach the compressed frame.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "platform/media/CodecRegistry.h"
#include "platform/media/Operations.h"
#include "platform/media/Picture.h"
#include "tav/CompressionSettings.h"
#include "tests/platform/MediaTestSupport.h"

namespace tav::test {
namespace {

// The movie frame is 144 x 112; turned a quarter it is 112 x 144, drawn 8 pixels up and
// left of a 96 x 128 picture, so its edges are cropped away as an export's crop does.
constexpr int kFrameWidth = 144, kFrameHeight = 112;
constexpr int kWidth = 96, kHeight = 128;

// 4:2:0 ramps, as a decoder hands them over.
media::FramePtr MovieFrame(AVColorSpace inSpace, AVColorRange inRange) {
  media::FramePtr frame = media::MakeFrame();
  frame->width = kFrameWidth;
  frame->height = kFrameHeight;
  frame->format = AV_PIX_FMT_YUV420P;
  frame->colorspace = inSpace;
  frame->color_range = inRange;
  EXPECT_GE(av_frame_get_buffer(frame.get(), 32), 0);
  for (int y = 0; y < kFrameHeight; ++y) {
    for (int x = 0; x < kFrameWidth; ++x) frame->data[0][y * frame->linesize[0] + x] = std::uint8_t(40 + (x + y) % 160);
  }
  for (int y = 0; y < kFrameHeight / 2; ++y) {
    for (int x = 0; x < kFrameWidth / 2; ++x) {
      frame->data[1][y * frame->linesize[1] + x] = std::uint8_t(100 + x / 2);
      frame->data[2][y * frame->linesize[2] + x] = std::uint8_t(150 - y / 2);
    }
  }
  return frame;
}

// What is done to the picture after the frame is drawn.
enum class Overdraw { kNone, kWatermark, kFill, kRowsWritten };

// Picture coordinates of what each overdraw changes (odd edges on purpose).
constexpr Rect kWatermarkArea{101, 55, 127, 95};
constexpr Rect kFillArea{51, 31, 71, 53};
constexpr Rect kRowsArea{9, 61, 30, 80};

void DrawPicture(GWorldRecord& ioPicture, const AVFrame& inFrame, Overdraw inOverdraw) {
  const media::Affine turn = media::Affine::Rotation(90).Then(media::Affine::Translation(kFrameHeight, 0));
  media::SwsPtr scaler;
  ASSERT_EQ(media::DrawImage(media::ViewOf(inFrame), 0, 0, turn.Then(media::Affine::Translation(-8, -8)), ioPicture,
                             nullptr, {}, scaler),
            0);
  switch (inOverdraw) {
    case Overdraw::kNone: break;
    case Overdraw::kWatermark: {
      // Premultiplied white at about 40% over the corner, opaque on its edge.
      const int width = kWatermarkArea.right - kWatermarkArea.left, height = kWatermarkArea.bottom - kWatermarkArea.top;
      std::vector<std::uint8_t> mark(std::size_t(width) * height * 4);
      for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
          std::uint8_t* pixel = &mark[(std::size_t(y) * width + x) * 4];
          pixel[0] = pixel[1] = pixel[2] = pixel[3] = (x == 0 || y == 0) ? 255 : 100;
        }
      }
      media::ImageView view;
      view.format = AV_PIX_FMT_RGBA;
      view.data[0] = mark.data();
      view.linesize[0] = width * 4;
      view.width = width;
      view.height = height;
      media::Composite alpha;
      alpha.alpha = true;
      ASSERT_EQ(media::DrawImage(view, 0, 0, media::Affine::Translation(kWatermarkArea.left, kWatermarkArea.top),
                                 ioPicture, nullptr, alpha, scaler),
                0);
      break;
    }
    case Overdraw::kFill: {
      const RGBColor red{0xFFFF, 0, 0};
      media::FillGWorldRect(&ioPicture, &kFillArea, &red);
      break;
    }
    case Overdraw::kRowsWritten: {
      auto* rows = reinterpret_cast<std::uint8_t*>(media::GetPixBaseAddr(&ioPicture));
      for (int v = kRowsArea.top; v < kRowsArea.bottom; ++v) {
        for (int h = kRowsArea.left; h < kRowsArea.right; ++h) {
          std::uint8_t* pixel = rows + v * media::GetPixRowBytes(&ioPicture) + h * 3;
          pixel[0] = pixel[1] = 0;
          pixel[2] = 255;
        }
      }
      break;
    }
  }
}

struct Compressed {
  std::vector<char> data;
  OwnedHandle description{media::NewHandle(4)};
  bool fromCopy = false;  // whether the compressor was given the picture's YUV copy
};

// Draws the picture in a new picture that feeds a sequence, and compresses it. inRowsOnly
// hands the rows out first, which leaves the compressor nothing but the rows.
Compressed DrawAndCompress(CodecType inType, const AVFrame& inFrame, Overdraw inOverdraw, bool inRowsOnly) {
  Compressed result;
  OwnedGWorld picture = MakeWorld(kWidth, kHeight);
  OwnedSequence sequence;
  EXPECT_EQ(media::CompressSequenceBegin(sequence.out(), picture.get(), nullptr, 0, inType, kAnyCodec, kQualityNormal,
                                         kQualityNormal, 0, 0, result.description.get()),
            0);
  DrawPicture(*picture.get(), inFrame, inOverdraw);
  if (inRowsOnly) media::GetPixBaseAddr(picture.get());
  const Rect whole{0, 0, kHeight, kWidth};
  const media::YuvColour colour = media::YuvColourOf(*media::FindCodec(inType), 0);
  result.fromCopy = media::CompressionViewOf(*picture.get(), whole, colour).format != AV_PIX_FMT_RGB24;
  std::int32_t maximum = 0;
  EXPECT_EQ(media::GetMaxCompressionSize(picture.get(), nullptr, 0, kQualityNormal, inType, 0, &maximum), 0);
  result.data.resize(std::size_t(maximum));
  std::int32_t size = 0;
  EXPECT_EQ(media::CompressSequenceFrame(sequence.get(), picture.get(), nullptr, 0, result.data.data(), &size, nullptr),
            0);
  result.data.resize(std::size_t(size));
  EXPECT_EQ(media::CDSequenceEnd(sequence.release()), 0);
  return result;
}

OwnedGWorld Decompressed(Compressed& inCompressed) {
  OwnedGWorld back = MakeWorld(kWidth, kHeight);
  EXPECT_EQ(media::DecompressImage(inCompressed.data.data(), std::int32_t(inCompressed.data.size()),
                                   inCompressed.description.get(), back.get(), nullptr, nullptr, 0, nullptr),
            0);
  return back;
}

// Mean difference per channel over an area of two pictures.
double MeanDifference(GWorldPtr inA, GWorldPtr inB, const Rect& inArea) {
  double sum = 0;
  int count = 0;
  for (int v = inArea.top; v < inArea.bottom; ++v) {
    for (int h = inArea.left; h < inArea.right; ++h) {
      const Rgba a = PixelOf(inA, h, v), b = PixelOf(inB, h, v);
      sum += std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b);
      count += 3;
    }
  }
  return sum / count;
}

struct CopyCase {
  const char* name;
  CodecType type;
  AVColorSpace space;
  AVColorRange range;
  Overdraw overdraw;
  bool readsCopy;  // the compressor takes the copy rather than the rows
};

class YuvCopyTest : public ::testing::TestWithParam<CopyCase> {
 protected:
  void SetUp() override { InitializeLibraryOnce(); }
};

TEST_P(YuvCopyTest, CompressesThePictureTheRowsHold) {
  const CopyCase& c = GetParam();
  const media::FramePtr frame = MovieFrame(c.space, c.range);
  Compressed fromCopy = DrawAndCompress(c.type, *frame, c.overdraw, false);
  Compressed fromRows = DrawAndCompress(c.type, *frame, c.overdraw, true);
  EXPECT_EQ(fromCopy.fromCopy, c.readsCopy);
  EXPECT_FALSE(fromRows.fromCopy);
  if (!c.readsCopy) {
    EXPECT_EQ(fromCopy.data, fromRows.data);
    return;
  }
  OwnedGWorld copied = Decompressed(fromCopy), read = Decompressed(fromRows);
  // The two inputs differ by rounding and by where chroma is subsampled; a copy that missed
  // a change differs by tens of levels over the changed area.
  const Rect whole{0, 0, kHeight, kWidth};
  EXPECT_LT(MeanDifference(copied.get(), read.get(), whole), 2.5);
  for (const Rect& area : {kWatermarkArea, kFillArea, kRowsArea}) {
    SCOPED_TRACE(testing::Message() << "area " << area.left << "," << area.top);
    EXPECT_LT(MeanDifference(copied.get(), read.get(), area), 8.0);
  }
}

// Bringing the copy up to date converts the drawn area (to whole chroma samples) and leaves
// every other sample as it was, whatever the area's width and place in the row.
TEST(YuvCopyRefreshTest, ConvertsTheDrawnAreaAndNothingElse) {
  InitializeLibraryOnce();
  const media::FramePtr frame = MovieFrame(AVCOL_SPC_UNSPECIFIED, AVCOL_RANGE_MPEG);
  const Rect whole{0, 0, kHeight, kWidth};
  const media::YuvColour bt601{SWS_CS_ITU601, false};
  for (const Rect& area : {Rect{10, 3, 13, 4}, Rect{20, 17, 41, 54}, Rect{7, 60, 8, 96}, Rect{121, 0, 128, 37},
                           Rect{40, 1, 99, 2}}) {
    SCOPED_TRACE(testing::Message() << "area " << area.left << "," << area.top << " to " << area.right << ","
                                    << area.bottom);
    OwnedGWorld picture = MakeWorld(kWidth, kHeight);
    media::KeepYuvCopy(*picture.get());
    DrawPicture(*picture.get(), *frame, Overdraw::kNone);
    std::vector<std::vector<std::uint8_t>> before(3);
    const media::ImageView drawn = media::CompressionViewOf(*picture.get(), whole, bt601);
    ASSERT_EQ(drawn.format, AV_PIX_FMT_YUV420P);
    for (int plane = 0; plane < 3; ++plane) {
      const int rows = plane ? kHeight / 2 : kHeight;
      before[plane].assign(drawn.data[plane], drawn.data[plane] + std::ptrdiff_t(rows) * drawn.linesize[plane]);
    }
    const RGBColor red{0xFFFF, 0, 0};
    media::FillGWorldRect(picture.get(), &area, &red);
    const media::ImageView refreshed = media::CompressionViewOf(*picture.get(), whole, bt601);
    ASSERT_EQ(refreshed.format, AV_PIX_FMT_YUV420P);
    const Rect aligned{std::int16_t(area.top & ~1), std::int16_t(area.left & ~1), std::int16_t((area.bottom + 1) & ~1),
                       std::int16_t((area.right + 1) & ~1)};
    for (int plane = 0; plane < 3; ++plane) {
      const int shift = plane ? 1 : 0;
      for (int y = 0; y < kHeight >> shift; ++y) {
        for (int x = 0; x < kWidth >> shift; ++x) {
          const std::uint8_t now = refreshed.data[plane][y * refreshed.linesize[plane] + x];
          const bool inside = (x << shift) >= aligned.left && (x << shift) < aligned.right &&
                              (y << shift) >= aligned.top && (y << shift) < aligned.bottom;
          const bool filled = x >= area.left && x < area.right && y >= area.top && y < area.bottom;
          if (!inside) {
            ASSERT_EQ(now, before[plane][y * drawn.linesize[plane] + x]) << "plane " << plane << " at " << x << "," << y;
          } else if (plane == 0 && filled) {
            ASSERT_NEAR(now, 81, 2) << "red's luma at " << x << "," << y;
          }
        }
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Codecs, YuvCopyTest,
    ::testing::Values(
        CopyCase{"avc1", FourCC("avc1"), AVCOL_SPC_UNSPECIFIED, AVCOL_RANGE_MPEG, Overdraw::kNone, true},
        CopyCase{"avc1Watermark", FourCC("avc1"), AVCOL_SPC_SMPTE170M, AVCOL_RANGE_MPEG, Overdraw::kWatermark, true},
        CopyCase{"avc1Fill", FourCC("avc1"), AVCOL_SPC_UNSPECIFIED, AVCOL_RANGE_MPEG, Overdraw::kFill, true},
        CopyCase{"avc1RowsWritten", FourCC("avc1"), AVCOL_SPC_UNSPECIFIED, AVCOL_RANGE_MPEG, Overdraw::kRowsWritten,
                 false},
        CopyCase{"proRes422", FourCC("apcn"), AVCOL_SPC_BT470BG, AVCOL_RANGE_MPEG, Overdraw::kFill, true},
        CopyCase{"jpegFullRange", FourCC("jpeg"), AVCOL_SPC_UNSPECIFIED, AVCOL_RANGE_JPEG, Overdraw::kWatermark, true},
        CopyCase{"avc1FullRangeSource", FourCC("avc1"), AVCOL_SPC_UNSPECIFIED, AVCOL_RANGE_JPEG, Overdraw::kNone, true},
        CopyCase{"jpegLimitedRange", FourCC("jpeg"), AVCOL_SPC_UNSPECIFIED, AVCOL_RANGE_MPEG, Overdraw::kFill, true},
        CopyCase{"jpegOtherMatrix", FourCC("jpeg"), AVCOL_SPC_BT709, AVCOL_RANGE_JPEG, Overdraw::kNone, false},
        CopyCase{"pngTakesRgb", FourCC("png "), AVCOL_SPC_UNSPECIFIED, AVCOL_RANGE_MPEG, Overdraw::kWatermark, false}),
    [](const auto& inInfo) { return std::string(inInfo.param.name); });

}  // namespace
}  // namespace tav::test
