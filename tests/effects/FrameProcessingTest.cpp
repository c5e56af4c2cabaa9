// Frame processing and the effect catalogue through the bound media library: orientation,
// placement, filters rendered through decompression sequences, compressing with a setting.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "effects/EffectCatalog.h"
#include "effects/FrameProcessing.h"
#include "platform/client/OwnedHandle.h"
#include "platform/client/Platform.h"
#include "platform/client/PlatformBinding.h"
#include "tav/CompressionSettings.h"
#include "tav/EffectTypes.h"

namespace tavrel {
namespace {

// Global environment that brings the media library binding up once before the first test and down
// after the last; every test in the file relies on it having succeeded.
class BindingEnvironment : public ::testing::Environment {
 public:
  // A nonzero result from Initialize aborts the environment's setup, so no test runs against an
  // uninitialized binding.
  void SetUp() override { ASSERT_EQ(tav::client::PlatformBinding::Initialize(0), 0); }
  void TearDown() override {
    // The effect lists that GetEffectList keeps between calls are disposed here, while the binding
    // is still initialized, before Terminate.
    DisposeEffectLists();
    tav::client::PlatformBinding::Terminate();
  }
};

// Registration happens during static initialization; Google Test takes ownership of the
// environment object, and the pointer is kept only so the call has somewhere to go.
[[maybe_unused]] const ::testing::Environment* const kBinding =
    ::testing::AddGlobalTestEnvironment(new BindingEnvironment);

// Where the matrix takes a point (16.16 rows; the third column is not used by 2-D points).
std::pair<double, double> Map(const tav::MatrixRecord& inMatrix, double inX, double inY) {
  // Each entry is 16.16 fixed point, rows 0 and 1 the linear part and row 2 the translation;
  // dividing by 65536 gives pixels. For a quarter turn plus a 240 pixel shift, m[0][1] = 0x10000,
  // m[1][0] = -0x10000 and m[2][0] = 240 << 16, so (320, 240) maps to (-240 + 240, 320) = (0,
  // 320).
  const auto& m = inMatrix.matrix;
  return {(m[0][0] * inX + m[1][0] * inY + m[2][0]) / 65536.0, (m[0][1] * inX + m[1][1] * inY + m[2][1]) / 65536.0};
}

// Only the six entries Map uses are compared, each within 2 units of 1/65536, which absorbs
// rounding where the two matrices were built by different sequences of operations.
void ExpectSameMatrix(const tav::MatrixRecord& inActual, const tav::MatrixRecord& inExpected) {
  for (int row = 0; row < 3; ++row)
    for (int column = 0; column < 2; ++column)
      EXPECT_NEAR(inActual.matrix[row][column], inExpected.matrix[row][column], 2) << row << "," << column;
}

TEST(OrientationTest, QuarterTurnOfAFrameIsMovedBackIntoIt) {
  // Rect fields run top, left, bottom, right, so this frame is 320 wide and 240 tall.
  const tav::Rect frame{0, 0, 240, 320};
  tav::MatrixRecord built;
  // Scale 0x10000 is 1.0 in 16.16, with no flips and a rotation of 90 degrees.
  BuildOrientationTransform(built, frame, 0x10000, false, false, 90);
  tav::MatrixRecord expected;
  tav::SetIdentityMatrix(&expected);
  // RotateMatrix takes its angle as 16.16 degrees and turns about the origin.
  tav::RotateMatrix(&expected, 90 << 16, 0, 0);
  // Shifting right by the frame's height, 240, brings the turned frame back to non-negative x.
  tav::TranslateMatrix(&expected, 240 << 16, 0);
  ExpectSameMatrix(built, expected);
  // The top-left corner lands at the top right of the 240 x 320 result.
  const auto [x, y] = Map(built, 0, 0);
  EXPECT_NEAR(x, 240, 1e-3);
  EXPECT_NEAR(y, 0, 1e-3);
  // The opposite corner, (320, 240), lands at the bottom left of the turned frame.
  const auto [x2, y2] = Map(built, 320, 240);
  EXPECT_NEAR(x2, 0, 1e-3);
  EXPECT_NEAR(y2, 320, 1e-3);
}

// Mirroring both ways gives x' = 320 - x and y' = 240 - y, the same as a half turn; (10, 20) goes
// to (310, 220).
TEST(OrientationTest, BothFlipsAreAHalfTurn) {
  const tav::Rect frame{0, 0, 240, 320};
  tav::MatrixRecord flipped;
  tav::MatrixRecord turned;
  BuildOrientationTransform(flipped, frame, 0x10000, true, true, 0);
  BuildOrientationTransform(turned, frame, 0x10000, false, false, 180);
  ExpectSameMatrix(flipped, turned);
  const auto [x, y] = Map(flipped, 10, 20);
  EXPECT_NEAR(x, 310, 1e-3);
  EXPECT_NEAR(y, 220, 1e-3);
}

TEST(OrientationTest, FlipsComeFirstAndScaleLast) {
  struct Case {
    bool flipV, flipH;
    std::int32_t rotation;
    tav::Fixed scale;
    double x, y;  // where (0, 0) goes
  };
  const tav::Rect frame{0, 0, 240, 320};
  // Traces in the 320 x 240 frame: a horizontal flip sends the origin to (320, 0), a vertical one
  // to (0, 240); 270 degrees puts it at (0, 320) and half scale gives (0, 160); a horizontal flip
  // to (320, 0), then 90 degrees to (240, 320), then double scale gives (480, 640), which pins the
  // order flips, rotation, scale. At 45 degrees the origin stays at (0, 0).
  for (const Case& c : {Case{false, true, 0, 0x10000, 320, 0}, Case{true, false, 0, 0x10000, 0, 240},
                        Case{false, false, 270, 0x8000, 0, 160}, Case{false, true, 90, 0x20000, 480, 640},
                        Case{false, false, 45, 0x10000, 0, 0}}) {
    // The trace prints flips, rotation and 16.16 scale so a failing row of the table can be told
    // apart.
    SCOPED_TRACE(testing::Message() << c.flipV << c.flipH << " " << c.rotation << " " << c.scale);
    tav::MatrixRecord built;
    BuildOrientationTransform(built, frame, c.scale, c.flipV, c.flipH, c.rotation);
    const auto [x, y] = Map(built, 0, 0);
    EXPECT_NEAR(x, c.x, 1e-3);
    EXPECT_NEAR(y, c.y, 1e-3);
  }
}

// For a 50 x 20 rectangle in a 320 x 240 frame: flag 4 puts it against the right edge (320 - 50 =
// 270), flag 8 against the bottom (240 - 20 = 220), 1 with 4 centers it across, 2 with 8 centers
// it down, and no flags leave it at the top left. Halves round toward zero: (321 - 50) / 2 gives
// 135 and (31 - 50) / 2 gives -9.
TEST(PlaceRectTest, FlagsPlaceTheRectangleInsideTheFrame) {
  struct Case {
    std::int32_t flags;
    tav::Rect frame;
    std::int16_t left, top;
  };
  const tav::Rect frame{0, 0, 240, 320};
  for (const Case& c : {Case{12, frame, 270, 220}, Case{15, frame, 135, 110}, Case{0, frame, 0, 0},
                        Case{4, frame, 270, 0}, Case{10, frame, 0, 110}, Case{5, tav::Rect{0, 0, 241, 321}, 135, 0},
                        // Relative to the frame, wherever the frame is.
                        Case{12, tav::Rect{100, 50, 340, 370}, 270, 220},
                        // A rectangle larger than the frame goes out to the left or the top.
                        Case{15, tav::Rect{0, 0, 10, 31}, -9, -5}}) {
    // The flags value identifies the failing row.
    SCOPED_TRACE(c.flags);
    // The starting position is arbitrary; only the rectangle's size carries into the result.
    tav::Rect placed{7, 9, 27, 59};  // 50 x 20 somewhere
    PlaceRect(c.frame, placed, c.flags);
    // Expected rectangles are built top, left, bottom, right and keep the 50 x 20 size; the moved
    // frame's row shows the frame's position does not shift the result.
    EXPECT_EQ(placed, (tav::Rect{c.top, c.left, std::int16_t(c.top + 20), std::int16_t(c.left + 50)}));
  }
}

// Pictures made through the binding, released at scope end.
struct Picture {
  // owned holds the 24-bit world from the binding and releases it when the Picture goes; world is
  // the plain pointer handed to library calls.
  tav::OwnedGWorld owned;
  tav::GWorldPtr world = nullptr;
  Picture(int inWidth, int inHeight) {
    // Built top, left, bottom, right, so the height is the bottom edge and the width the right
    // edge.
    const tav::Rect bounds{0, 0, std::int16_t(inHeight), std::int16_t(inWidth)};
    // Depth 24 gives three bytes per pixel, which the fill loop and Pixels both assume.
    EXPECT_EQ(tav::NewGWorld(owned.out(), 24, &bounds, 0), 0);
    world = owned.get();
    // Gradients and a white block: something every filter changes.
    for (int y = 0; y < inHeight; ++y) {
      // Rows are stepped by the world's row bytes, not by width * 3, since a row may be longer
      // than its pixels.
      auto* row = reinterpret_cast<std::uint8_t*>(tav::GetPixBaseAddr(world)) + y * tav::GetPixRowBytes(world);
      for (int x = 0; x < inWidth; ++x) {
        // Byte 0 ramps left to right from 30 (for width 80, x = 79 gives 30 + 187 = 217), byte 1
        // ramps top to bottom from 50, byte 2 alternates 60 and 200 in 4 x 4 squares.
        row[x * 3] = std::uint8_t(30 + x * 190 / inWidth);
        row[x * 3 + 1] = std::uint8_t(50 + y * 160 / inHeight);
        row[x * 3 + 2] = ((x / 4 + y / 4) % 2) ? 200 : 60;
        // For 80 x 60 the block covers x 27 to 39 and y 21 to 39, with 250 in every channel.
        if (x > inWidth / 3 && x < inWidth / 2 && y > inHeight / 3 && y < inHeight * 2 / 3)
          row[x * 3] = row[x * 3 + 1] = row[x * 3 + 2] = 250;
      }
    }
  }
  // Copying is deleted so each world has exactly one Picture.
  Picture(const Picture&) = delete;
  Picture& operator=(const Picture&) = delete;

  // Copies only width * 3 bytes of each row, leaving out anything past the pixels, so two pictures
  // of one size compare byte for byte; the size is read from the port bounds, not from the
  // constructor arguments.
  std::vector<std::uint8_t> Pixels() const {
    tav::Rect bounds;
    tav::GetPortBounds(world, &bounds);
    std::vector<std::uint8_t> pixels;
    for (int y = 0; y < bounds.bottom - bounds.top; ++y) {
      const auto* row =
          reinterpret_cast<const std::uint8_t*>(tav::GetPixBaseAddr(world)) + y * tav::GetPixRowBytes(world);
      pixels.insert(pixels.end(), row, row + (bounds.right - bounds.left) * 3);
    }
    return pixels;
  }
};

// Mean absolute difference over all bytes: {10, 20} against {13, 20} gives 1.5. Arrays of
// different sizes, or empty ones, give 1e9.
double MeanDifference(const std::vector<std::uint8_t>& inA, const std::vector<std::uint8_t>& inB) {
  if (inA.size() != inB.size() || inA.empty()) return 1e9;
  double sum = 0;
  for (std::size_t i = 0; i < inA.size(); ++i) sum += std::abs(int(inA[i]) - int(inB[i]));
  return sum / double(inA.size());
}

// EXPECT rather than ASSERT because the function returns a value; on failure the test is marked
// failed and the wrapper takes whatever description holds, starting from nullptr.
tav::OwnedAtomContainer DefaultEffect(tav::OSType inType) {
  tav::AtomContainer description = nullptr;
  EXPECT_EQ(tav::MakeDefaultEffectDescription(inType, &description), 0);
  return tav::OwnedAtomContainer(description);
}

// Stores the value as four big-endian bytes at the given root type and ID; an existing atom has
// its data replaced, so repeated calls keep one atom, otherwise a child is inserted. A failed
// ASSERT returns only from this helper, not from the calling test.
void SetNumber(tav::AtomContainer ioContainer, tav::AtomType inType, tav::AtomID inID, std::uint32_t inValue) {
  unsigned char bytes[4];
  tav::bigendian::Write32(bytes, inValue);
  const tav::Atom atom = tav::FindChildByID(ioContainer, tav::kContainerRoot, inType, inID, nullptr);
  if (atom) {
    ASSERT_EQ(tav::SetAtomData(ioContainer, atom, 4, bytes), 0);
  } else {
    ASSERT_EQ(tav::InsertChild(ioContainer, tav::kContainerRoot, inType, inID, 0, 4, bytes, nullptr), 0);
  }
}

// Counts effect source atoms directly under the root; ApplyFilter is expected to leave none.
std::int32_t CountSourceAtoms(tav::AtomContainer inDescription) {
  return tav::CountChildrenOfType(inDescription, tav::kContainerRoot, tav::kEffectSourceAtom);
}

TEST(ApplyFilterTest, EveryInstalledEffectChangesThePictureThroughASequence) {
  // The list of every installed effect, the same kept container a later test gets for key 7.
  const tav::AtomContainer all = GetEffectList(kAllEffects);
  ASSERT_NE(all, nullptr);
  // Each list entry holds an effect type in its first four bytes, big-endian.
  const std::int32_t count = tav::CountChildrenOfType(all, tav::kContainerRoot, tav::kEffectListTypeAtom);
  // The catalogue is expected to hold at least 17 effects.
  ASSERT_GE(count, 17);
  // Atom indexes count from 1.
  for (std::int16_t index = 1; index <= count; ++index) {
    const tav::Atom entry = tav::FindChildByIndex(all, tav::kContainerRoot, tav::kEffectListTypeAtom, index, nullptr);
    std::int32_t size = 0;
    tav::Ptr data = nullptr;
    ASSERT_EQ(tav::GetAtomDataPtr(all, entry, &size, &data), 0);
    const tav::OSType type = tav::bigendian::Read32(reinterpret_cast<const unsigned char*>(data));
    // The four type bytes are shown as text in any failure.
    SCOPED_TRACE(std::string(data, 4));
    // A fresh picture per effect, so each is measured against the same starting pixels.
    Picture picture(80, 60);
    const std::vector<std::uint8_t> before = picture.Pixels();
    tav::OwnedAtomContainer effect = DefaultEffect(type);
    // ApplyFilter renders in place into picture.world and must succeed for every installed effect.
    EXPECT_TRUE(ApplyFilter(picture.world, effect.get()));
    // A mean change above 3 per byte counts as changed.
    EXPECT_GT(MeanDifference(picture.Pixels(), before), 3.0);
    // Whatever sources ApplyFilter put into the description are gone afterwards.
    EXPECT_EQ(CountSourceAtoms(effect.get()), 0);
  }
}

// Stale sources naming 'srcB' as the first input would make a one-source filter read
// black; it must see the picture through exactly one fresh 'srcA'.
TEST(ApplyFilterTest, StaleSourceAtomsAreReplacedAndRemoved) {
  tav::OwnedAtomContainer effect = DefaultEffect(tav::kBrightnessContrastEffect);
  // Brightness and contrast of 0 leave the pixels as they were, so any change would come from
  // reading the wrong input.
  SetNumber(effect.get(), tav::FourCC("brit"), 1, 0);
  SetNumber(effect.get(), tav::FourCC("cont"), 1, 0);
  // A stale source at ID 1 naming the second input, and another at ID 5 with an unknown name.
  SetNumber(effect.get(), tav::kEffectSourceAtom, 1, tav::kEffectSourceB);
  SetNumber(effect.get(), tav::kEffectSourceAtom, 5, tav::FourCC("srcZ"));
  Picture picture(64, 48);
  const std::vector<std::uint8_t> before = picture.Pixels();
  EXPECT_TRUE(ApplyFilter(picture.world, effect.get()));
  // Under 0.01 per byte means the filter read the picture itself.
  EXPECT_LT(MeanDifference(picture.Pixels(), before), 0.01);
  // Both stale atoms and the one ApplyFilter used are removed.
  EXPECT_EQ(CountSourceAtoms(effect.get()), 0);
}

TEST(ApplyFilterTest, AFilterThatCannotRenderLeavesThePictureAndTheOthersStillRun) {
  // A hand-built description whose effect type no installed effect has.
  tav::OwnedAtomContainer unknown;
  {
    tav::AtomContainer made = nullptr;
    ASSERT_EQ(tav::NewAtomContainer(&made), 0);
    unknown.reset(made);
  }
  SetNumber(unknown.get(), tav::kEffectTypeAtom, 1, tav::FourCC("zzzz"));
  SetNumber(unknown.get(), tav::kEffectSourceAtom, 1, tav::kEffectSourceA);
  Picture alone(64, 48);
  const std::vector<std::uint8_t> original = alone.Pixels();
  // ApplyFilter reports failure, every byte of the picture is kept, and even so the source atom is
  // taken out.
  EXPECT_FALSE(ApplyFilter(alone.world, unknown.get()));
  EXPECT_EQ(alone.Pixels(), original);
  EXPECT_EQ(CountSourceAtoms(unknown.get()), 0);

  tav::OwnedAtomContainer blur = DefaultEffect(tav::kBlurEffect);
  tav::OwnedAtomContainer bright = DefaultEffect(tav::kBrightnessContrastEffect);
  // The reference: blur, then brightness, applied one by one to an identical picture.
  Picture expected(64, 48);
  ASSERT_TRUE(ApplyFilter(expected.world, blur.get()));
  ASSERT_TRUE(ApplyFilter(expected.world, bright.get()));

  // The array holds raw containers; the owning wrappers above stay responsible for them.
  TArray<tav::AtomContainer> chain;
  chain.AddItem(blur.get());
  chain.AddItem(unknown.get());
  chain.AddItem(bright.get());
  Picture filtered(64, 48);
  // The chain reports failure because one member failed, yet blur and brightness still ran in
  // order, as the byte-for-byte match with the reference shows.
  EXPECT_FALSE(ApplyFilters(filtered.world, chain));
  EXPECT_EQ(filtered.Pixels(), expected.Pixels());

  TArray<tav::AtomContainer> good;
  good.AddItem(blur.get());
  good.AddItem(bright.get());
  Picture again(64, 48);
  // With every member rendering, ApplyFilters reports success.
  EXPECT_TRUE(ApplyFilters(again.world, good));
}

TEST(RenderEffectTest, MissingInputsFailAtOnce) {
  tav::OwnedAtomContainer effect = DefaultEffect(tav::kBlurEffect);
  Picture picture(16, 16);
  tav::ImageDescriptionHandle description = nullptr;
  ASSERT_EQ(tav::MakeImageDescriptionForPixMap(picture.world, &description), 0);
  tav::OwnedHandle owned(description);
  // Preset to a non-null value so the test can see RenderEffect clear it on failure.
  tav::GWorldPtr out = reinterpret_cast<tav::GWorldPtr>(1);
  // Null source data fails and sets out to nullptr.
  EXPECT_FALSE(RenderEffect(&out, description, nullptr, 0, effect.get()));
  EXPECT_EQ(out, nullptr);
  // A null image description fails too, as does a null effect description on the next line.
  EXPECT_FALSE(RenderEffect(&out, nullptr, tav::GetPixBaseAddr(picture.world), 0, effect.get()));
  EXPECT_FALSE(RenderEffect(&out, description, tav::GetPixBaseAddr(picture.world), 0, nullptr));
  // Rendered: the caller gets a picture of the source's size.
  ASSERT_TRUE(RenderEffect(&out, description, tav::GetPixBaseAddr(picture.world),
                           16 * tav::GetPixRowBytes(picture.world), effect.get()));
  ASSERT_NE(out, nullptr);
  // The returned world belongs to the caller, so it is wrapped for release.
  const tav::OwnedGWorld ownedOut(out);
  tav::Rect bounds;
  tav::GetPortBounds(out, &bounds);
  // The result has the source's 16 x 16 bounds.
  EXPECT_EQ(bounds, (tav::Rect{0, 0, 16, 16}));
}

// Decodes the description bytes held by the handle; a failed decode is recorded and a
// default-constructed description returned.
tav::ImageDescription DescriptionOf(tav::ImageDescriptionHandle inHandle) {
  const auto decoded = tav::ImageDescription::Decode(*inHandle, std::size_t(tav::GetHandleSize(inHandle)));
  EXPECT_TRUE(decoded.has_value());
  return decoded.value_or(tav::ImageDescription{});
}

// Builds a settings container with one video atom at ID 1 holding an encoded spatial settings
// child with the given codec type and quality.
tav::OwnedAtomContainer VideoSetting(tav::CodecType inType, tav::CodecQ inQuality) {
  tav::AtomContainer settings = nullptr;
  EXPECT_EQ(tav::NewAtomContainer(&settings), 0);
  tav::Atom video = 0;
  // video receives the new atom so the spatial child can go under it.
  EXPECT_EQ(tav::InsertChild(settings, tav::kContainerRoot, tav::kVideoSettingsAtom, 1, 0, 0, nullptr, &video), 0);
  tav::SpatialSettings spatial;
  spatial.codecType = inType;
  spatial.spatialQuality = inQuality;
  const auto bytes = spatial.Encode();
  EXPECT_EQ(tav::InsertChild(settings, video, tav::kSpatialSettingsAtom, 1, 0, std::int32_t(bytes.size()), bytes.data(),
                             nullptr),
            0);
  return tav::OwnedAtomContainer(settings);
}

TEST(CompressTest, SettingsChooseTheCompressorAndRawAtNormalQualityStandsInForNone) {
  struct Case {
    const char* name;
    bool withSpatial;
    tav::CodecType type;
    tav::CodecQ quality;
    tav::CodecType expected;
  };
  // Each row: what the settings hold, and the compressor type the resulting description must name.
  for (const Case& c : {Case{"no sptl", false, 0, 0, tav::FourCC("raw ")},
                        Case{"png", true, tav::FourCC("png "), 0x400, tav::FourCC("png ")},
                        Case{"jpeg", true, tav::FourCC("jpeg"), 0x200, tav::FourCC("jpeg")}}) {
    SCOPED_TRACE(c.name);
    tav::OwnedAtomContainer settings;
    if (c.withSpatial) {
      settings = VideoSetting(c.type, c.quality);
    } else {
      // An empty container, with no video atom at all.
      tav::AtomContainer empty = nullptr;
      ASSERT_EQ(tav::NewAtomContainer(&empty), 0);
      settings.reset(empty);
    }
    Picture picture(48, 32);
    tav::Handle data = nullptr;
    tav::ImageDescriptionHandle description = nullptr;
    // Results come back only through the two handles, which the caller then owns.
    CompressWithSetting(settings.get(), picture.world, &data, &description);
    ASSERT_NE(data, nullptr);
    ASSERT_NE(description, nullptr);
    tav::OwnedHandle ownedData(data);
    tav::OwnedHandle ownedDescription(description);
    const tav::ImageDescription decoded = DescriptionOf(description);
    EXPECT_EQ(decoded.cType, c.expected);
    EXPECT_EQ(decoded.width, 48);
    EXPECT_EQ(decoded.height, 32);
    // The data handle was shrunk to what was written.
    EXPECT_EQ(tav::GetHandleSize(data), decoded.dataSize);

    // It decompresses back into the picture (exactly for the lossless ones).
    Picture back(48, 32);
    // Decompresses the data into a second picture of the same size with a plain copy transfer.
    ASSERT_EQ(tav::DecompressImage(*data, tav::GetHandleSize(data), description, back.world, nullptr, nullptr,
                                   tav::kSrcCopy, nullptr),
              0);
    const double difference = MeanDifference(back.Pixels(), picture.Pixels());
    // jpeg is lossy, so a mean difference under 12 per byte is accepted; the other rows must match
    // exactly.
    if (c.expected == tav::FourCC("jpeg"))
      EXPECT_LT(difference, 12.0);
    else
      EXPECT_EQ(difference, 0.0);
  }
  // Nil settings compress too, as 'raw '.
  Picture picture(8, 8);
  tav::Handle data = nullptr;
  tav::ImageDescriptionHandle description = nullptr;
  // A null settings container also produces output, named 'raw '.
  CompressWithSetting(nullptr, picture.world, &data, &description);
  tav::OwnedHandle ownedData(data);
  tav::OwnedHandle ownedDescription(description);
  ASSERT_NE(description, nullptr);
  EXPECT_EQ(DescriptionOf(description).cType, tav::FourCC("raw "));
}

TEST(CompressTest, AnUnknownCompressorGivesNilOutputs) {
  Picture picture(8, 8);
  // Both outputs start non-null so the test sees them set to nullptr.
  tav::Handle data = reinterpret_cast<tav::Handle>(1);
  tav::ImageDescriptionHandle description = reinterpret_cast<tav::Handle>(1);
  // CompressPicture takes the compressor type and quality directly, without a settings container.
  CompressPicture(tav::FourCC("zzzz"), 0x200, picture.world, &data, &description);
  EXPECT_EQ(data, nullptr);
  EXPECT_EQ(description, nullptr);
}

// Keys 0, 1 and 2 give lists of effects with that many sources; -1 and 7 give lists whose effects
// may have any count.
TEST(EffectCatalogTest, ListsAndSourceCounts) {
  struct Case {
    std::int32_t key;
    std::int32_t sources;  // -1: any
  };
  for (const Case& c : {Case{0, 0}, Case{1, 1}, Case{2, 2}, Case{-1, -1}, Case{7, -1}}) {
    SCOPED_TRACE(c.key);
    const tav::AtomContainer list = GetEffectList(c.key);
    ASSERT_NE(list, nullptr);
    // A second call returns the same container, so a list is built once and then kept.
    EXPECT_EQ(GetEffectList(c.key), list) << "kept, not rebuilt";
    const std::int32_t count = tav::CountChildrenOfType(list, tav::kContainerRoot, tav::kEffectListTypeAtom);
    // Every list holds at least two effects.
    EXPECT_GE(count, 2);
    for (std::int16_t index = 1; index <= count; ++index) {
      const tav::Atom entry =
          tav::FindChildByIndex(list, tav::kContainerRoot, tav::kEffectListTypeAtom, index, nullptr);
      std::int32_t size = 0;
      tav::Ptr data = nullptr;
      ASSERT_EQ(tav::GetAtomDataPtr(list, entry, &size, &data), 0);
      // A default description is made from each listed type so its source count can be checked.
      tav::OwnedAtomContainer effect = DefaultEffect(tav::bigendian::Read32(reinterpret_cast<unsigned char*>(data)));
      if (c.sources >= 0) {
        EXPECT_EQ(GetEffectSourceCount(effect.get()), c.sources);
      }
    }
  }
  // Key 7 returns the same kept list as kAllEffects.
  EXPECT_EQ(GetEffectList(7), GetEffectList(kAllEffects));
  tav::OwnedAtomContainer unknown = DefaultEffect(tav::kBlurEffect);
  SetNumber(unknown.get(), tav::kEffectTypeAtom, 1, tav::FourCC("zzzz"));
  // A type no installed effect has counts as zero sources.
  EXPECT_EQ(GetEffectSourceCount(unknown.get()), 0);
  tav::AtomContainer empty = nullptr;
  ASSERT_EQ(tav::NewAtomContainer(&empty), 0);
  tav::OwnedAtomContainer ownedEmpty(empty);
  // So does a container with no effect type atom.
  EXPECT_EQ(GetEffectSourceCount(empty), 0);
}

TEST(EffectCatalogTest, CleaningDropsUndeclaredAtomsAndKeepsTheProgramsOwn) {
  // The wipe's default description already holds its declared atoms, such as 'pcnt' 1 and 'dirc'
  // 1.
  tav::OwnedAtomContainer effect = DefaultEffect(tav::kWipeEffect);
  // An atom of a type the effect does not declare.
  SetNumber(effect.get(), tav::FourCC("junk"), 1, 1);
  SetNumber(effect.get(), tav::FourCC("pcnt"), 3, 1);  // a declared type under another id
  ASSERT_EQ(
      tav::InsertChild(effect.get(), tav::kContainerRoot, tav::kEffectDescriptionTextAtom, 1, 0, 5, "Sweep", nullptr),
      0);
  SetNumber(effect.get(), tav::kEffectTimeSpanAtom, 1, 600);
  // Type 0 counts children of every type; taking away the four atoms just added leaves the
  // default's count.
  const std::int32_t declared = tav::CountChildrenOfType(effect.get(), tav::kContainerRoot, 0) - 4;
  CleanEffectDescription(effect.get());
  auto has = [&](tav::AtomType inType, tav::AtomID inID) {
    return tav::FindChildByID(effect.get(), tav::kContainerRoot, inType, inID, nullptr) != 0;
  };
  EXPECT_FALSE(has(tav::FourCC("junk"), 1));
  EXPECT_FALSE(has(tav::FourCC("pcnt"), 3));
  EXPECT_TRUE(has(tav::FourCC("pcnt"), 1));
  EXPECT_TRUE(has(tav::FourCC("dirc"), 1));
  EXPECT_TRUE(has(tav::kEffectDescriptionTextAtom, 1));
  EXPECT_TRUE(has(tav::kEffectTimeSpanAtom, 1));
  // Cleaning removed two atoms, 'junk' 1 and 'pcnt' 3, and kept the description text and the time
  // span.
  EXPECT_EQ(tav::CountChildrenOfType(effect.get(), tav::kContainerRoot, 0), declared + 2);
}

TEST(EffectCatalogTest, FilterNamesComeFromTheDescriptionOrTheEffect) {
  tav::OwnedAtomContainer effect = DefaultEffect(tav::kBlurEffect);
  std::string name;
  // Without a description text the name is the effect's own, "Blur".
  ASSERT_TRUE(GetFilterName(effect.get(), name));
  EXPECT_EQ(name, "Blur");
  ASSERT_EQ(
      tav::InsertChild(effect.get(), tav::kContainerRoot, tav::kEffectDescriptionTextAtom, 1, 0, 4, "Soft", nullptr),
      0);
  // A non-empty description text takes precedence.
  ASSERT_TRUE(GetFilterName(effect.get(), name));
  EXPECT_EQ(name, "Soft");
  // An empty text falls back to the effect's name.
  const tav::Atom text =
      tav::FindChildByID(effect.get(), tav::kContainerRoot, tav::kEffectDescriptionTextAtom, 1, nullptr);
  ASSERT_EQ(tav::SetAtomData(effect.get(), text, 0, nullptr), 0);
  ASSERT_TRUE(GetFilterName(effect.get(), name));
  EXPECT_EQ(name, "Blur");
  // With an unknown type and an empty text there is no name to give.
  SetNumber(effect.get(), tav::kEffectTypeAtom, 1, tav::FourCC("zzzz"));
  name = "kept";
  // Failure returns false and leaves name untouched.
  EXPECT_FALSE(GetFilterName(effect.get(), name));
  EXPECT_EQ(name, "kept");
}

}  // namespace
}  // namespace tavrel
