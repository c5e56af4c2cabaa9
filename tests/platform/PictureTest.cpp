// Offscreen pictures and 16.16 matrices: quarter turns and flips pixel-exact, scaling,
// clipping and copies within one picture.
#include <gtest/gtest.h>

#include <cstring>
#include <map>

#include "platform/media/Picture.h"
#include "tests/platform/MediaTestSupport.h"

extern "C" {
#include <libswscale/swscale.h>
}

namespace tav::test {
namespace {

// kOne is 1.0 in 16.16 fixed point, so every offset, scale and angle below is a whole number times
// it; 10 * kOne moves ten pixels and 90 * kOne turns ninety degrees.
constexpr Fixed kOne = 0x10000;

// The orientation rule of the frame processing: flip, then turn about the origin and move
// back into the positive quarter, then scale.
MatrixRecord Orientation(int inWidth, int inHeight, bool inFlipH, bool inFlipV, int inDegrees) {
  // Each call below applies after the ones before it, because a later ScaleMatrix also scales an
  // earlier translation (see the order check in the next test).
  MatrixRecord m;
  media::SetIdentityMatrix(&m);
  if (inFlipH) {
    // Mirroring about x = 0 puts the columns in [-width, 0], and the move brings them back; with
    // width 4, column 0 ([0,1]) goes to [-1,0] and then to [3,4], the last column.
    media::ScaleMatrix(&m, -kOne, kOne, 0, 0);
    media::TranslateMatrix(&m, inWidth * kOne, 0);
  }
  if (inFlipV) {
    media::ScaleMatrix(&m, kOne, -kOne, 0, 0);
    media::TranslateMatrix(&m, 0, inHeight * kOne);
  }
  if (inDegrees) {
    // The turn is about the origin, so the turned frame leaves the positive quarter. The move that
    // follows depends on the angle: 90 gives (x, y) → (height − y, x), 180 gives (width − x,
    // height − y), and 270 gives (y, width − x). Any other angle gets no move.
    media::RotateMatrix(&m, inDegrees * kOne, 0, 0);
    if (inDegrees == 90) media::TranslateMatrix(&m, inHeight * kOne, 0);
    if (inDegrees == 180) media::TranslateMatrix(&m, inWidth * kOne, inHeight * kOne);
    if (inDegrees == 270) media::TranslateMatrix(&m, 0, inWidth * kOne);
  }
  return m;
}

// Rects are {top, left, bottom, right}, as the one-pixel fills of the next test use them.
TEST(MatrixTest, QuarterTurnOfAFrameLandsOnTheTurnedFrame) {
  MatrixRecord m = Orientation(320, 240, false, false, 90);
  Rect frame{0, 0, 240, 320};
  EXPECT_TRUE(media::TransformRect(&m, &frame));
  // The 320-wide, 240-tall frame turned a quarter is 240 wide and 320 tall.
  EXPECT_EQ(frame, (Rect{0, 0, 320, 240}));
  // Both flips are the half turn.
  const MatrixRecord flips = Orientation(320, 240, true, true, 0);
  const MatrixRecord half = Orientation(320, 240, false, false, 180);
  for (int row = 0; row < 3; ++row) {
    for (int column = 0; column < 3; ++column) EXPECT_EQ(flips.matrix[row][column], half.matrix[row][column]);
  }
  // Order matters: translate then scale doubles the move; scale then translate does not.
  MatrixRecord moveThenScale, scaleThenMove;
  media::SetIdentityMatrix(&moveThenScale);
  media::TranslateMatrix(&moveThenScale, 10 * kOne, 0);
  media::ScaleMatrix(&moveThenScale, 2 * kOne, 2 * kOne, 0, 0);
  media::SetIdentityMatrix(&scaleThenMove);
  media::ScaleMatrix(&scaleThenMove, 2 * kOne, 2 * kOne, 0, 0);
  MatrixRecord move;
  media::SetIdentityMatrix(&move);
  media::TranslateMatrix(&move, 10 * kOne, 0);
  // ConcatMatrix writes its result into its second argument, so `move` now holds the scale
  // followed by the move.
  media::ConcatMatrix(&scaleThenMove, &move);  // move = scale, then move
  EXPECT_EQ(moveThenScale.matrix[2][0], 20 * kOne);
  EXPECT_EQ(move.matrix[2][0], 10 * kOne);
  // One rectangle onto another.
  const Rect from{10, 10, 20, 30}, to{0, 0, 40, 80};
  MatrixRecord map;
  media::RectMatrix(&map, &from, &to);
  Rect mapped = from;
  media::TransformRect(&map, &mapped);
  EXPECT_EQ(mapped, to);
}

// A 4 x 2 picture of eight different pixels, turned and mirrored.
struct TurnCase {
  const char* name;
  bool flipH, flipV;
  int degrees;
  // The number of rows gives the output height and the row length gives its width, so turned cases
  // are 2 wide and 4 tall.
  std::vector<std::string> expected;  // rows of the result, one letter per pixel
};

class OrientationTest : public ::testing::TestWithParam<TurnCase> {};

TEST_P(OrientationTest, TurnsAndMirrorsPixelExactly) {
  const std::vector<std::string> source{"ABCD", "EFGH"};
  // Each of the eight letters gets its own colour, and none of the channels wraps for i in 0..7.
  // For example, 'C' (i = 2) gives {70, 160, 14}.
  auto colourOf = [](char inLetter) {
    const int i = inLetter - 'A';
    return Rgba{std::uint8_t(30 * i + 10), std::uint8_t(200 - 20 * i), std::uint8_t(i * 7), 255};
  };
  OwnedGWorld from = MakeWorld(4, 2);
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x < 4; ++x) {
      const Rgba c = colourOf(source[std::size_t(y)][std::size_t(x)]);
      // Multiplying by 257 widens 8-bit channels to 16 bits exactly: 0 stays 0 and 255 becomes
      // 65535.
      const RGBColor colour{std::uint16_t(c.r * 257), std::uint16_t(c.g * 257), std::uint16_t(c.b * 257)};
      const Rect pixel{std::int16_t(y), std::int16_t(x), std::int16_t(y + 1), std::int16_t(x + 1)};
      media::FillGWorldRect(from.get(), &pixel, &colour);
    }
  }
  const TurnCase& c = GetParam();
  const int width = int(c.expected[0].size()), height = int(c.expected.size());
  OwnedGWorld to = MakeWorld(width, height);
  // The matrix is built for the 4 x 2 source. With null source and clip rects, the whole picture
  // is copied through it.
  const MatrixRecord m = Orientation(4, 2, c.flipH, c.flipV, c.degrees);
  ASSERT_EQ(media::CopyBitsThroughMatrix(from.get(), nullptr, to.get(), &m, nullptr), 0);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      SCOPED_TRACE(testing::Message() << "pixel " << x << "," << y);
      // The tolerance is 0 because quarter turns and flips only move whole pixels, so any blending
      // or off-by-one landing fails here.
      EXPECT_TRUE(Near(PixelOf(to.get(), x, y), colourOf(c.expected[std::size_t(y)][std::size_t(x)]), 0));
    }
  }
}

// The two last cases expect the same picture: flipH then 90 gives (height − y, width − x), and so
// does flipV then 270.
INSTANTIATE_TEST_SUITE_P(
    Turns, OrientationTest,
    ::testing::Values(TurnCase{"none", false, false, 0, {"ABCD", "EFGH"}},
                      TurnCase{"flipH", true, false, 0, {"DCBA", "HGFE"}},
                      TurnCase{"flipV", false, true, 0, {"EFGH", "ABCD"}},
                      TurnCase{"both", true, true, 0, {"HGFE", "DCBA"}},
                      TurnCase{"turn90", false, false, 90, {"EA", "FB", "GC", "HD"}},
                      TurnCase{"turn180", false, false, 180, {"HGFE", "DCBA"}},
                      TurnCase{"turn270", false, false, 270, {"DH", "CG", "BF", "AE"}},
                      TurnCase{"flipHturn90", true, false, 90, {"HD", "GC", "FB", "EA"}},
                      TurnCase{"flipVturn270", false, true, 270, {"HD", "GC", "FB", "EA"}}),
    [](const auto& inInfo) { return std::string(inInfo.param.name); });

TEST(PictureTest, ScalesSmoothlyInsideTheClip) {
  // Four solid quadrants, scaled four times up into a clip that keeps only the left half.
  OwnedGWorld from = MakeWorld(8, 8);
  // Keys are {column, row} of each 4 x 4 quadrant: {1, 0} is the top right and {0, 1} the bottom
  // left.
  const std::map<std::pair<int, int>, Rgba> quadrants{
      {{0, 0}, kRed}, {{1, 0}, kGreen}, {{0, 1}, kBlue}, {{1, 1}, kYellow}};
  for (const auto& [where, c] : quadrants) {
    const RGBColor colour{std::uint16_t(c.r * 257), std::uint16_t(c.g * 257), std::uint16_t(c.b * 257)};
    const Rect area{std::int16_t(where.second * 4), std::int16_t(where.first * 4), std::int16_t(where.second * 4 + 4),
                    std::int16_t(where.first * 4 + 4)};
    media::FillGWorldRect(from.get(), &area, &colour);
  }
  OwnedGWorld to = MakeWorld(40, 40);
  // The destination maps the 8 x 8 source four times larger onto (4, 4)–(36, 36). The clip keeps
  // only x < 20.
  const Rect source{0, 0, 8, 8}, destination{4, 4, 36, 36}, clip{0, 0, 40, 20};
  ASSERT_EQ(media::CopyBits(from.get(), to.get(), &source, &destination, kDitherCopy, &clip), 0);
  // Output (10, 10) comes from source (1.5, 1.5), the red quadrant, and (10, 30) comes from source
  // row 6.5, the blue one. The tolerance of 2 allows for the smooth scaling.
  EXPECT_TRUE(Near(PixelOf(to.get(), 10, 10), kRed, 2));
  EXPECT_TRUE(Near(PixelOf(to.get(), 10, 30), kBlue, 2));
  // These pixels were never drawn, so they keep the fresh picture's white exactly.
  EXPECT_TRUE(Near(PixelOf(to.get(), 30, 10), kWhite, 0));  // clipped away
  EXPECT_TRUE(Near(PixelOf(to.get(), 2, 2), kWhite, 0));    // outside the destination
  // Half size, and a copy onto itself that overlaps.
  const Rect small{0, 0, 4, 4};
  // Halving maps each 4 x 4 quadrant to 2 x 2. The wider tolerance allows for the averaging of
  // neighbouring source pixels.
  ASSERT_EQ(media::CopyBits(from.get(), to.get(), &source, &small, kDitherCopy, nullptr), 0);
  EXPECT_TRUE(Near(PixelOf(to.get(), 0, 0), kRed, 40));
  const Rect shifted{1, 1, 5, 5};
  // Source and destination overlap by three rows and columns of the same picture, so (1, 1) must
  // receive what (0, 0) held before the copy, the red of the source corner, not a pixel already
  // overwritten.
  ASSERT_EQ(media::CopyBits(to.get(), to.get(), &small, &shifted, kDitherCopy, nullptr), 0);
  EXPECT_TRUE(Near(PixelOf(to.get(), 1, 1), PixelOf(from.get(), 0, 0), 40));
}

// A decoded movie frame (YUV) drawn through every quarter turn and mirror, scaled and clipped:
// each quadrant's colour lands where the same picture drawn from RGB puts it.
struct YuvDrawCase {
  const char* name;
  bool flipH, flipV;
  int degrees;
  // Scaling is applied after the orientation, so the output is the turned size times this.
  int scale;      // output pixels per image pixel
  Rect clip;      // in the output; empty: none
  // Sizes other than the default are given by the last two cases only.
  int width = 32, height = 16;
};

class YuvDrawTest : public ::testing::TestWithParam<YuvDrawCase> {};

TEST_P(YuvDrawTest, LandsLikeTheSamePictureInRgb) {
  const YuvDrawCase& c = GetParam();
  const int kWidth = c.width, kHeight = c.height;
  const Rgba quadrant[2][2] = {{kRed, kGreen}, {kBlue, kYellow}};
  OwnedGWorld rgb = MakeWorld(kWidth, kHeight);
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x < 2; ++x) {
      const Rgba c = quadrant[y][x];
      const RGBColor colour{std::uint16_t(c.r * 257), std::uint16_t(c.g * 257), std::uint16_t(c.b * 257)};
      // Each quadrant is half the width by half the height, split by integer division.
      const Rect area{std::int16_t(y * kHeight / 2), std::int16_t(x * kWidth / 2), std::int16_t((y + 1) * kHeight / 2),
                      std::int16_t((x + 1) * kWidth / 2)};
      media::FillGWorldRect(rgb.get(), &area, &colour);
    }
  }
  // The same picture as a 4:2:0 frame, as a decoder gives it.
  media::FramePtr frame = media::MakeFrame();
  frame->width = kWidth;
  frame->height = kHeight;
  frame->format = AV_PIX_FMT_YUV420P;
  // The YUV420P planes are allocated with 32-byte alignment; a negative result means no buffer.
  ASSERT_GE(av_frame_get_buffer(frame.get(), 32), 0);
  // Point sampling converts the filled RGB24 picture to 4:2:0 without smoothing across the
  // quadrant borders.
  media::SwsPtr toYuv(sws_getContext(kWidth, kHeight, AV_PIX_FMT_RGB24, kWidth, kHeight, AV_PIX_FMT_YUV420P,
                                     SWS_POINT, nullptr, nullptr, nullptr));
  // Only plane 0 is given, the pixels at rowBytes stride; the other entries are zeroed by the
  // aggregate initialisation.
  const std::uint8_t* rows[4] = {rgb.get()->pixels.get()};
  const int strides[4] = {rgb.get()->rowBytes};
  sws_scale(toYuv.get(), rows, strides, 0, kHeight, frame->data, frame->linesize);

  const bool turned = c.degrees % 180 != 0;
  // A quarter turn swaps the sides. For example, turn90 at 32 x 16 and scale 2 gives an output 32
  // wide and 64 tall.
  const int outWidth = (turned ? kHeight : kWidth) * c.scale, outHeight = (turned ? kWidth : kHeight) * c.scale;
  MatrixRecord m = Orientation(kWidth, kHeight, c.flipH, c.flipV, c.degrees);
  // Scaling last also scales the moves that put the turned frame into the positive quarter, so it
  // fills exactly outWidth x outHeight.
  media::ScaleMatrix(&m, c.scale * kOne, c.scale * kOne, 0, 0);
  OwnedGWorld fromYuv = MakeWorld(outWidth, outHeight), fromRgb = MakeWorld(outWidth, outHeight);
  const Rect* clip = media::IsEmpty(c.clip) ? nullptr : &c.clip;
  media::SwsPtr scaler;
  ASSERT_EQ(media::DrawImage(media::ViewOf(*frame), 0, 0, media::Affine::From(m), *fromYuv.get(), clip, {}, scaler), 0);
  // The RGB reference goes through the same matrix and clip, so the two outputs must agree pixel
  // by pixel outside the blended borders.
  ASSERT_EQ(media::CopyBitsThroughMatrix(rgb.get(), nullptr, fromRgb.get(), &m, clip), 0);
  // Compared away from the quadrants' borders, where scaling blends them.
  const int margin = 2 * c.scale + 1;
  for (int y = 0; y < outHeight; ++y) {
    for (int x = 0; x < outWidth; ++x) {
      const bool nearBorder = std::abs(x - outWidth / 2) < margin || std::abs(y - outHeight / 2) < margin;
      if (nearBorder) continue;
      SCOPED_TRACE(testing::Message() << "pixel " << x << "," << y);
      ASSERT_TRUE(Near(PixelOf(fromYuv.get(), x, y), PixelOf(fromRgb.get(), x, y), 12));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Draws, YuvDrawTest,
    ::testing::Values(YuvDrawCase{"plain", false, false, 0, 1, {}}, YuvDrawCase{"scaled", false, false, 0, 3, {}},
                      YuvDrawCase{"flipH", true, false, 0, 2, {}}, YuvDrawCase{"flipV", false, true, 0, 2, {}},
                      YuvDrawCase{"turn90", false, false, 90, 2, {}}, YuvDrawCase{"turn180", false, false, 180, 1, {}},
                      YuvDrawCase{"turn270", false, false, 270, 3, {}},
                      YuvDrawCase{"flipHturn90", true, false, 90, 2, {}},
                      YuvDrawCase{"oddClip", false, false, 90, 2, Rect{3, 5, 41, 27}},
                      YuvDrawCase{"clipLeftOfEdge", true, true, 0, 2, Rect{1, 1, 31, 63}},
                      YuvDrawCase{"oddSizeTurn90", false, false, 90, 1, {}, 46, 22},
                      YuvDrawCase{"oddSizeFlipTurn270", true, false, 270, 1, {}, 42, 26}),
    [](const auto& inInfo) { return std::string(inInfo.param.name); });

// Every pixel of a frame whose brightness differs pixel by pixel lands exactly where the
// turn puts it (grey frames convert pixel by pixel, so the unturned draw is the reference).
TEST(YuvTurnTest, EveryPixelLandsWhereTheTurnPutsIt) {
  // Both sides are odd, so the chroma planes are rounded up to 19 x 11 and the last chroma sample
  // covers a single luma column and row.
  constexpr int kWidth = 37, kHeight = 21;
  media::FramePtr frame = media::MakeFrame();
  frame->width = kWidth;
  frame->height = kHeight;
  frame->format = AV_PIX_FMT_YUV420P;
  ASSERT_GE(av_frame_get_buffer(frame.get(), 32), 0);
  for (int y = 0; y < kHeight; ++y) {
    // Luma stays in 16..235 and changes from pixel to pixel, so a pixel landing one place off
    // shows a different value.
    for (int x = 0; x < kWidth; ++x) frame->data[0][y * frame->linesize[0] + x] = std::uint8_t(16 + (x * 7 + y * 29) % 220);
  }
  for (int plane = 1; plane < 3; ++plane) {
    // Both chroma planes are set to 128, which makes every pixel grey.
    for (int y = 0; y < (kHeight + 1) / 2; ++y) std::memset(frame->data[plane] + y * frame->linesize[plane], 128, (kWidth + 1) / 2);
  }
  OwnedGWorld plain = MakeWorld(kWidth, kHeight);
  media::SwsPtr scaler;
  // The draw with a default Affine is the reference that every turned draw is compared with.
  ASSERT_EQ(media::DrawImage(media::ViewOf(*frame), 0, 0, media::Affine{}, *plain.get(), nullptr, {}, scaler), 0);
  struct Turn {
    bool flipH, flipV;
    int degrees;
  };
  for (const Turn& t : {Turn{false, false, 90}, Turn{false, false, 270}, Turn{true, false, 90}, Turn{false, true, 90},
                        Turn{true, true, 90}, Turn{false, false, 180}, Turn{true, false, 0}, Turn{false, true, 0}}) {
    SCOPED_TRACE(testing::Message() << t.degrees << (t.flipH ? " flipH" : "") << (t.flipV ? " flipV" : ""));
    const bool turned = t.degrees % 180 != 0;
    // A quarter turn swaps the output sides to 21 x 37.
    const int width = turned ? kHeight : kWidth, height = turned ? kWidth : kHeight;
    const MatrixRecord m = Orientation(kWidth, kHeight, t.flipH, t.flipV, t.degrees);
    const media::Affine map = media::Affine::From(m);
    OwnedGWorld out = MakeWorld(width, height);
    ASSERT_EQ(media::DrawImage(media::ViewOf(*frame), 0, 0, map, *out.get(), nullptr, {}, scaler), 0);
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x) {
        double h = 0, v = 0;
        // The centre of each source pixel goes through the map and is truncated to the output
        // pixel it lands in. For example, with a 90 turn, (0, 0) goes to (20.5, 0.5), that is,
        // pixel (20, 0).
        map.Apply(x + 0.5, y + 0.5, h, v);
        // The tolerance is 0: grey pixels convert one by one, so a turned draw must copy values,
        // not blend them.
        ASSERT_TRUE(Near(PixelOf(out.get(), int(h), int(v)), PixelOf(plain.get(), x, y), 0)) << x << "," << y;
      }
    }
  }
}

TEST(PictureTest, RefusesWhatItCannotDraw) {
  GWorldPtr world = nullptr;
  // `empty` has top and bottom both 0, so it has no height.
  const Rect empty{0, 0, 0, 10}, ok{0, 0, 2, 2};
  // The rejected call must leave the output pointer null.
  EXPECT_EQ(media::NewGWorld(&world, 24, &empty, 0), err::kParamError);
  EXPECT_EQ(world, nullptr);
  // The rectangle is valid, but a 16-bit depth is refused.
  EXPECT_EQ(media::NewGWorld(&world, 16, &ok, 0), err::kParamError);
  OwnedGWorld a = MakeWorld(4, 4), b = MakeWorld(4, 4);
  MatrixRecord skew;
  media::SetIdentityMatrix(&skew);
  // A 45-degree turn is not a quarter turn or a flip, and CopyBitsThroughMatrix refuses it.
  media::RotateMatrix(&skew, 45 * kOne, 0, 0);
  EXPECT_EQ(media::CopyBitsThroughMatrix(a.get(), nullptr, b.get(), &skew, nullptr), err::kParamError);
}

}  // namespace
}  // namespace tav::test
