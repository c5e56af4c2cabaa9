// The effects registry: lists, parameter descriptions, rendering through the effect
// decompressors from default and edited descriptions, the graph cache and cleaning.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "platform/media/EffectRegistry.h"
#include "platform/media/ImageDecompressor.h"
#include "platform/media/Operations.h"
#include "tav/CompressionSettings.h"
#include "tav/EffectTypes.h"

namespace tav::media {
namespace {

// Disposes of the container at scope end.
struct Container {
  // Owns the atom container for the enclosing scope; a null handle is left alone, so a helper that
  // fails before creating the container leaves nothing to dispose.
  AtomContainer handle = nullptr;
  ~Container() {
    if (handle) DisposeAtomContainer(handle);
  }
};

std::string FourCCText(OSType inType) {
  // Each shift moves one byte of the code into the low eight bits, and the char cast keeps only
  // those bits, so the four characters come out most significant byte first, followed by a
  // terminating zero.
  const char text[5] = {char(inType >> 24), char(inType >> 16), char(inType >> 8), char(inType), 0};
  return text;
}

// An RGB24 picture with gradients, a hard-edged white square and a chequered strip, so
// that colour, blur, edge and geometry effects all have something to change.
struct TestPicture {
  int width = 64;
  int height = 48;
  std::vector<std::uint8_t> pixels;

  // Every channel value stays within a byte. At 64x48 red runs from 40 to 40+63*180/64 = 217,
  // green from 60 to 60+47*150/48 = 206, and blue alternates 200/70 in 4x4 cells. The white square
  // covers x 21..31 and y 16..31.
  explicit TestPicture(int inWidth = 64, int inHeight = 48) : width(inWidth), height(inHeight) {
    pixels.resize(std::size_t(width) * height * 3);
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) {
        std::uint8_t* p = &pixels[(std::size_t(y) * width + x) * 3];
        p[0] = std::uint8_t(40 + x * 180 / width);
        p[1] = std::uint8_t(60 + y * 150 / height);
        p[2] = std::uint8_t(((x / 4 + y / 4) % 2) ? 200 : 70);
        if (x >= width / 3 && x < width / 2 && y >= height / 3 && y < height * 2 / 3) p[0] = p[1] = p[2] = 250;
      }
  }
  // The view borrows the vector's storage, so it is only valid while the picture lives and its
  // pixels are not resized.
  ImageView View() const {
    ImageView view;
    view.format = AV_PIX_FMT_RGB24;
    view.data[0] = pixels.data();
    view.linesize[0] = width * 3;
    view.width = width;
    view.height = height;
    return view;
  }
};

// Copies plane 0 row by row and drops any bytes between width*3 and linesize. For example, a
// 232-byte stride over a 64-pixel row keeps 192 bytes. It assumes three bytes per pixel, so it
// only fits RGB24 images.
std::vector<std::uint8_t> Pixels(const ImageView& inImage) {
  std::vector<std::uint8_t> pixels;
  for (int y = 0; y < inImage.height; ++y) {
    const std::uint8_t* row = inImage.data[0] + std::ptrdiff_t(y) * inImage.linesize[0];
    pixels.insert(pixels.end(), row, row + inImage.width * 3);
  }
  return pixels;
}

// Gives the mean absolute difference per channel byte. If the sizes differ, a failure is recorded,
// only the common prefix is compared, and the sum is still divided by inA's size. An empty inA
// gives 0.
double MeanDifference(const std::vector<std::uint8_t>& inA, const std::vector<std::uint8_t>& inB) {
  EXPECT_EQ(inA.size(), inB.size());
  double sum = 0;
  for (std::size_t i = 0; i < std::min(inA.size(), inB.size()); ++i) sum += std::abs(int(inA[i]) - int(inB[i]));
  return inA.empty() ? 0 : sum / double(inA.size());
}

// Always inserts a new root child with the given id, written as four big-endian bytes. A failed
// ASSERT returns only from this helper, not from the calling test.
void Put32(AtomContainer ioContainer, AtomType inType, AtomID inID, std::uint32_t inValue) {
  unsigned char bytes[4];
  bigendian::Write32(bytes, inValue);
  ASSERT_EQ(InsertChild(ioContainer, kContainerRoot, inType, inID, 0, 4, bytes, nullptr), 0);
}

// Always edits the atom with id 1 of the type. An existing one is overwritten in place; otherwise
// one is added. Negative values are stored in two's complement through the unsigned cast.
void SetNumber(AtomContainer ioContainer, AtomType inType, std::int32_t inValue) {
  const Atom atom = FindChildByID(ioContainer, kContainerRoot, inType, 1, nullptr);
  unsigned char bytes[4];
  bigendian::Write32(bytes, std::uint32_t(inValue));
  if (atom) {
    ASSERT_EQ(SetAtomData(ioContainer, atom, 4, bytes), 0);
  } else {
    ASSERT_EQ(InsertChild(ioContainer, kContainerRoot, inType, 1, 0, 4, bytes, nullptr), 0);
  }
}

// Renders the way a decompression sequence does: the effect's own decompressor, the
// description as the frame's data, the picture as 'srcA' (and inSecond as 'srcB').
OSErr RenderThroughDecompressor(AtomContainer inDescription, const TestPicture& inSource,
                                std::vector<std::uint8_t>& outPixels, const TestPicture* inSecond = nullptr) {
  // The decompressor is picked by the type read from the description, so an uninstalled type ends
  // at kNoCodec before anything is begun.
  const OSType type = EffectTypeOf(inDescription);
  std::unique_ptr<ImageDecompressor> decompressor = MakeRegisteredDecompressor(type);
  if (!decompressor) return err::kNoCodec;
  ImageDescription description;
  description.cType = type;
  description.width = std::int16_t(inSource.width);
  // The image description stores 16-bit sizes, so only pictures up to 32767 on a side pass through
  // unchanged.
  description.height = std::int16_t(inSource.height);
  const auto block = description.Encode();
  OSErr result = decompressor->Begin(description, std::span<const std::uint8_t>(block.data(), block.size()));
  if (result != 0) return result;
  // Source A is given input id 1 and source B input id 2. Without inSecond the decompressor sees
  // only one source.
  std::vector<DecompressSource> sources{{kEffectSourceA, 1, inSource.View()}};
  if (inSecond) sources.push_back({kEffectSourceB, 2, inSecond->View()});
  DecompressFrame frame;
  frame.data = std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(*inDescription),
                                             std::size_t(GetHandleSize(inDescription)));
  frame.sources = sources;
  ImageView image;
  result = decompressor->DecodeFrame(frame, image);
  if (result != 0) return result;
  // A successful decode must keep the source size and come back as packed RGB24, which is also
  // what Pixels needs.
  EXPECT_EQ(image.width, inSource.width);
  EXPECT_EQ(image.height, inSource.height);
  EXPECT_EQ(image.format, AV_PIX_FMT_RGB24);
  outPixels = Pixels(image);
  return 0;
}

// Runs when the parameterised suite is instantiated, so every effect in the registry at that point
// gets its own test.
std::vector<OSType> InstalledTypes() {
  std::vector<OSType> types;
  for (const EffectDefinition& effect : InstalledEffects()) types.push_back(effect.type);
  return types;
}

TEST(EffectListsTest, ListsHoldNamePairsOfTheAskedSourceCounts) {
  struct Case {
    std::int32_t minimum, maximum;
    std::size_t atLeast;
  };
  // The fields are the minimum and maximum source counts and the least number of entries expected.
  // 0-2 expects at least all 17 effects in the next test's table, 0-0 the two generators, 1-1 the
  // nine filters and 2-2 the six transitions.
  for (const Case& c : {Case{0, 2, 17}, Case{0, 0, 2}, Case{1, 1, 9}, Case{2, 2, 6}}) {
    SCOPED_TRACE(testing::Message() << c.minimum << "-" << c.maximum);
    Container list;
    ASSERT_EQ(GetEffectsList(&list.handle, c.minimum, c.maximum), 0);
    const std::int32_t count = CountChildrenOfType(list.handle, kContainerRoot, kEffectListTypeAtom);
    EXPECT_GE(std::size_t(count), c.atLeast);
    // Type and name atoms come in pairs sharing ids 1..count, so every id looked up below must
    // find both.
    EXPECT_EQ(CountChildrenOfType(list.handle, kContainerRoot, kEffectListNameAtom), count);
    for (AtomID id = 1; id <= count; ++id) {
      const Atom typeAtom = FindChildByID(list.handle, kContainerRoot, kEffectListTypeAtom, id, nullptr);
      const Atom nameAtom = FindChildByID(list.handle, kContainerRoot, kEffectListNameAtom, id, nullptr);
      ASSERT_NE(typeAtom, 0);
      ASSERT_NE(nameAtom, 0);
      std::int32_t size = 0;
      Ptr data = nullptr;
      ASSERT_EQ(GetAtomDataPtr(list.handle, typeAtom, &size, &data), 0);
      ASSERT_EQ(size, 4);
      const OSType type = bigendian::Read32(reinterpret_cast<const unsigned char*>(data));
      std::int32_t sources = -1;
      // GetEffectInfo fills a Pascal string: byte 0 is the length and the characters follow. The
      // comparison below rebuilds it from name+1 with length name[0].
      unsigned char name[256] = {};
      ASSERT_EQ(GetEffectInfo(type, &sources, name), 0) << FourCCText(type);
      EXPECT_GE(sources, c.minimum);
      EXPECT_LE(sources, c.maximum);
      ASSERT_EQ(GetAtomDataPtr(list.handle, nameAtom, &size, &data), 0);
      EXPECT_EQ(std::string(data, std::size_t(size)), std::string(reinterpret_cast<char*>(name + 1), name[0]));
    }
  }
}

TEST(EffectListsTest, TheRequiredEffectsAreInstalledWithTheirSourceCounts) {
  const std::vector<std::pair<OSType, std::int32_t>> required = {{kCloudsEffect, 0},
                                                                 {kFireEffect, 0},
                                                                 {kBlurEffect, 1},
                                                                 {kSharpenEffect, 1},
                                                                 {kEmbossEffect, 1},
                                                                 {kEdgeDetectEffect, 1},
                                                                 {kBrightnessContrastEffect, 1},
                                                                 {kColourTintEffect, 1},
                                                                 {kColourStyleEffect, 1},
                                                                 {kHSLBalanceEffect, 1},
                                                                 {kFilmNoiseEffect, 1},
                                                                 {kCrossFadeEffect, 2},
                                                                 {kWipeEffect, 2},
                                                                 {kPushEffect, 2},
                                                                 {kSlideEffect, 2},
                                                                 {kIrisEffect, 2},
                                                                 {kRadialEffect, 2}};
  for (const auto& [type, sources] : required) {
    std::int32_t count = -1;
    EXPECT_EQ(GetEffectInfo(type, &count, nullptr), 0) << FourCCText(type);
    EXPECT_EQ(count, sources) << FourCCText(type);
  }
  // An unknown type is refused with kNoEffect even when both outputs are null.
  EXPECT_EQ(GetEffectInfo(FourCC("zzzz"), nullptr, nullptr), err::kNoEffect);
}

// A dialog builds its items from these: each parameter declares its atom and offers a
// default inside its range (a choice among its choices).
TEST(EffectListsTest, ParameterDescriptionsDeclareEveryParameterWithUsableRanges) {
  for (const EffectDefinition& effect : InstalledEffects()) {
    SCOPED_TRACE(FourCCText(effect.type));
    Container description;
    // Each parameter atom is numbered from 1 in the same order as effect.parameters, which is what
    // lets the declaration be checked against parameters[id - 1].
    ASSERT_EQ(GetEffectParameterDescription(effect.type, &description.handle), 0);
    ASSERT_EQ(ValidateAtomContainer(description.handle), 0);
    const std::int32_t count = CountChildrenOfType(description.handle, kContainerRoot, kEffectParameterAtom);
    ASSERT_EQ(std::size_t(count), effect.parameters.size());
    for (AtomID id = 1; id <= count; ++id) {
      const Atom parameter = FindChildByID(description.handle, kContainerRoot, kEffectParameterAtom, id, nullptr);
      // Returns the data of the id-1 child of inType under inParent. It returns null if that child
      // is missing or unreadable, or if its size differs from inSize; a negative inSize skips the
      // size check. The pointer points into the container, so it is used before anything edits it.
      auto read = [&](Atom inParent, AtomType inType, std::int32_t inSize) -> const unsigned char* {
        const Atom atom = FindChildByID(description.handle, inParent, inType, 1, nullptr);
        std::int32_t size = 0;
        Ptr data = nullptr;
        if (!atom || GetAtomDataPtr(description.handle, atom, &size, &data) != 0) return nullptr;
        if (inSize >= 0 && size != inSize) return nullptr;
        return reinterpret_cast<const unsigned char*>(data);
      };
      // The declaration is eight bytes, and its first four must be the atom type the parameter is
      // stored under.
      const unsigned char* declaration = read(parameter, kEffectParameterDeclarationAtom, 8);
      ASSERT_NE(declaration, nullptr);
      EXPECT_EQ(bigendian::Read32(declaration), effect.parameters[std::size_t(id - 1)].type);
      ASSERT_NE(read(parameter, kEffectParameterNameAtom, -1), nullptr);
      const Atom data = FindChildByID(description.handle, parameter, kEffectParameterDataAtom, 1, nullptr);
      const unsigned char* kind = read(data, kEffectParameterKindAtom, 4);
      ASSERT_NE(kind, nullptr);
      // Colour parameters have only a six-byte default and no range, so the range checks below are
      // skipped for them.
      if (bigendian::Read32(kind) == kEffectValueColour) {
        EXPECT_NE(read(data, kEffectParameterDefaultAtom, 6), nullptr);
        continue;
      }
      const unsigned char* minimum = read(data, kEffectParameterMinimumAtom, 4);
      const unsigned char* maximum = read(data, kEffectParameterMaximumAtom, 4);
      const unsigned char* initial = read(data, kEffectParameterDefaultAtom, 4);
      ASSERT_TRUE(minimum && maximum && initial);
      // Range bounds and defaults are read as signed values, so negative ranges such as brightness
      // compare correctly.
      const auto value = std::int32_t(bigendian::Read32(initial));
      EXPECT_LE(std::int32_t(bigendian::Read32(minimum)), value);
      EXPECT_GE(std::int32_t(bigendian::Read32(maximum)), value);
      if (bigendian::Read32(kind) == kEffectValueChoice) {
        std::set<std::int32_t> choices;
        // The count is taken again on each pass; indices are 1-based. Each choice atom is longer
        // than four bytes and starts with its big-endian value.
        for (std::int16_t i = 1; i <= CountChildrenOfType(description.handle, data, kEffectParameterChoiceAtom); ++i) {
          const Atom choice = FindChildByIndex(description.handle, data, kEffectParameterChoiceAtom, i, nullptr);
          Ptr bytes = nullptr;
          std::int32_t size = 0;
          ASSERT_EQ(GetAtomDataPtr(description.handle, choice, &size, &bytes), 0);
          ASSERT_GT(size, 4);
          choices.insert(std::int32_t(bigendian::Read32(reinterpret_cast<const unsigned char*>(bytes))));
        }
        EXPECT_TRUE(choices.contains(value));
      }
    }
  }
}

class EveryEffectTest : public testing::TestWithParam<OSType> {};

TEST_P(EveryEffectTest, RendersFromDefaultsAndChangesThePicture) {
  Container description;
  ASSERT_EQ(MakeDefaultEffectDescription(GetParam(), &description.handle), 0);
  const TestPicture picture;
  std::vector<std::uint8_t> rendered;
  ASSERT_EQ(RenderThroughDecompressor(description.handle, picture, rendered), 0);
  // Every installed effect, run from its defaults on the test picture with only source A, must
  // move the mean byte by more than 3.
  EXPECT_GT(MeanDifference(rendered, picture.pixels), 3.0);
}

// A description with nothing but its type renders as its defaults do (film noise is
// random, so it is left out).
TEST_P(EveryEffectTest, MissingParametersTakeTheirDefaults) {
  if (GetParam() == kFilmNoiseEffect) GTEST_SKIP() << "random by design";
  Container defaults;
  Container bare;
  ASSERT_EQ(MakeDefaultEffectDescription(GetParam(), &defaults.handle), 0);
  ASSERT_EQ(NewAtomContainer(&bare.handle), 0);
  // The bare description holds nothing but the type atom with id 1.
  Put32(bare.handle, kEffectTypeAtom, 1, GetParam());
  const TestPicture picture;
  std::vector<std::uint8_t> fromDefaults;
  std::vector<std::uint8_t> fromBare;
  ASSERT_EQ(RenderThroughDecompressor(defaults.handle, picture, fromDefaults), 0);
  ASSERT_EQ(RenderThroughDecompressor(bare.handle, picture, fromBare), 0);
  EXPECT_EQ(fromBare, fromDefaults);
}

// The parameter name keeps only the alphanumeric characters of the type's four characters, because
// test names may not hold spaces or punctuation.
INSTANTIATE_TEST_SUITE_P(Registry, EveryEffectTest, testing::ValuesIn(InstalledTypes()),
                         [](const testing::TestParamInfo<OSType>& inInfo) {
                           std::string name;
                           for (char c : FourCCText(inInfo.param))
                             if (std::isalnum(static_cast<unsigned char>(c))) name += c;
                           return name;
                         });

class EffectValuesTest : public testing::Test {
 protected:
  Container MakeDescription(OSType inType) {
    Container description;
    EXPECT_EQ(MakeDefaultEffectDescription(inType, &description.handle), 0);
    return description;
  }
  // A failed render is recorded through EXPECT and yields an empty vector, so the comparisons that
  // follow then fail instead of crashing.
  std::vector<std::uint8_t> Render(AtomContainer inDescription, const TestPicture* inSecond = nullptr) {
    std::vector<std::uint8_t> pixels;
    EXPECT_EQ(RenderThroughDecompressor(inDescription, mPicture, pixels, inSecond), 0);
    return pixels;
  }
  // The default picture is 64x48.
  TestPicture mPicture;
};

TEST_F(EffectValuesTest, ValuesOutsideTheRangeArePulledIntoIt) {
  Container wild;
  Container widest;
  ASSERT_EQ(MakeDefaultEffectDescription(kBlurEffect, &wild.handle), 0);
  ASSERT_EQ(MakeDefaultEffectDescription(kBlurEffect, &widest.handle), 0);
  // 100000 must be pulled down to the top of the radius range, which this check takes to be 40, so
  // both descriptions must give identical bytes.
  SetNumber(wild.handle, FourCC("radi"), 100000);
  SetNumber(widest.handle, FourCC("radi"), 40);
  EXPECT_EQ(Render(wild.handle), Render(widest.handle));
  // An unknown choice keeps the default.
  Container style;
  ASSERT_EQ(MakeDefaultEffectDescription(kColourStyleEffect, &style.handle), 0);
  const std::vector<std::uint8_t> byDefault = Render(style.handle);
  // 77 is not among the style's declared choices.
  SetNumber(style.handle, FourCC("styl"), 77);
  EXPECT_EQ(Render(style.handle), byDefault);
}

TEST_F(EffectValuesTest, ParametersChangeWhatIsRendered) {
  // Neutral brightness and contrast leave the picture as it is.
  Container neutral;
  ASSERT_EQ(MakeDefaultEffectDescription(kBrightnessContrastEffect, &neutral.handle), 0);
  SetNumber(neutral.handle, FourCC("brit"), 0);
  SetNumber(neutral.handle, FourCC("cont"), 0);
  // Below 0.01 means at most a handful of bytes in the 9216 differ, so in practice the result is
  // exact.
  EXPECT_LT(MeanDifference(Render(neutral.handle), mPicture.pixels), 0.01);
  // Neutral HSL goes through YUV and back: close, not exact.
  Container balance;
  ASSERT_EQ(MakeDefaultEffectDescription(kHSLBalanceEffect, &balance.handle), 0);
  SetNumber(balance.handle, FourCC("satu"), 0);
  EXPECT_LT(MeanDifference(Render(balance.handle), mPicture.pixels), 2.0);

  // Two posterize levels leave only the extremes.
  Container posterize;
  ASSERT_EQ(MakeDefaultEffectDescription(kColourStyleEffect, &posterize.handle), 0);
  SetNumber(posterize.handle, FourCC("levl"), 2);
  // ASSERT stops at the first byte that is neither 0 nor 255 and prints it.
  for (std::uint8_t value : Render(posterize.handle)) ASSERT_TRUE(value == 0 || value == 255) << int(value);

  // A stronger blur smooths the chequered strip more.
  auto roughness = [](const std::vector<std::uint8_t>& inPixels, int inWidth) {
    double sum = 0;
    for (std::size_t i = 3; i < inPixels.size(); ++i)
      if ((i / 3) % std::size_t(inWidth) != 0) sum += std::abs(int(inPixels[i]) - int(inPixels[i - 3]));
    return sum;
  };
  Container light;
  Container heavy;
  ASSERT_EQ(MakeDefaultEffectDescription(kBlurEffect, &light.handle), 0);
  ASSERT_EQ(MakeDefaultEffectDescription(kBlurEffect, &heavy.handle), 0);
  // Radius 1 and 12 sit inside the range pinned at 40 above.
  SetNumber(light.handle, FourCC("radi"), 1);
  SetNumber(heavy.handle, FourCC("radi"), 12);
  const double original = roughness(mPicture.pixels, mPicture.width);
  const double lightly = roughness(Render(light.handle), mPicture.width);
  const double heavily = roughness(Render(heavy.handle), mPicture.width);
  // Each step must strictly lower the total, so the blur cannot be a copy and must grow with its
  // radius.
  EXPECT_LT(lightly, original);
  EXPECT_LT(heavily, lightly);
}

// At position 0 a transition shows its first source, at 1 its second, in every direction
// and shape; in between, some of each.
TEST_F(EffectValuesTest, EveryTransitionRunsFromTheFirstSourceToTheSecond) {
  TestPicture white;
  std::fill(white.pixels.begin(), white.pixels.end(), std::uint8_t(255));
  for (const EffectDefinition& effect : InstalledEffects()) {
    if (effect.sourceCount != 2) continue;
    // The entry {0, 0} is the unchanged default. Each declared choice of any parameter adds one
    // variant with only that parameter set, so every direction and shape is covered.
    std::vector<std::pair<AtomType, std::int32_t>> variants = {{0, 0}};
    for (const EffectParameter& parameter : effect.parameters)
      for (const EffectChoice& choice : parameter.choices) variants.emplace_back(parameter.type, choice.value);
    for (const auto& [variantType, variantValue] : variants) {
      SCOPED_TRACE(testing::Message() << FourCCText(effect.type) << " " << variantValue);
      Container description;
      ASSERT_EQ(MakeDefaultEffectDescription(effect.type, &description.handle), 0);
      if (variantType) SetNumber(description.handle, variantType, variantValue);
      // pcnt is a fixed-point position where 0x10000 is 1, so 0x8000 below is one half.
      SetNumber(description.handle, FourCC("pcnt"), 0);
      EXPECT_EQ(Render(description.handle, &white), mPicture.pixels);
      SetNumber(description.handle, FourCC("pcnt"), 0x10000);
      EXPECT_EQ(Render(description.handle, &white), white.pixels);
      SetNumber(description.handle, FourCC("pcnt"), 0x8000);
      const std::vector<std::uint8_t> halfway = Render(description.handle, &white);
      // Halfway must stand more than 5 per byte away from both ends, so a transition that jumps
      // straight to either source fails.
      EXPECT_GT(MeanDifference(halfway, mPicture.pixels), 5.0);
      EXPECT_GT(MeanDifference(halfway, white.pixels), 5.0);
    }
  }
}

// Neighbourhood filters whose kernels sum to one leave a flat picture as it is.
TEST_F(EffectValuesTest, SmoothingAndSharpeningKeepFlatAreas) {
  // The flat colour is (90, 140, 200) on every pixel, with no edge or gradient for a kernel to act
  // on.
  TestPicture flat;
  for (std::size_t i = 0; i < flat.pixels.size(); i += 3) {
    flat.pixels[i] = 90;
    flat.pixels[i + 1] = 140;
    flat.pixels[i + 2] = 200;
  }
  for (OSType type : {kBlurEffect, kSharpenEffect}) {
    SCOPED_TRACE(FourCCText(type));
    for (std::int32_t strength : {1, 4}) {
      Container description;
      ASSERT_EQ(MakeDefaultEffectDescription(type, &description.handle), 0);
      // Blur gets radius 5 or 20. Sharpen's amount is scaled by 0x10000, so strengths 1 and 4 give
      // 0x10000 and 0x40000.
      SetNumber(description.handle, type == kBlurEffect ? FourCC("radi") : FourCC("amnt"),
                type == kBlurEffect ? strength * 5 : strength * 0x10000);
      std::vector<std::uint8_t> rendered;
      ASSERT_EQ(RenderThroughDecompressor(description.handle, flat, rendered), 0);
      EXPECT_LT(MeanDifference(rendered, flat.pixels), 1.0);
    }
  }
}

// Transitions run from the first source to the second, which is black when not supplied.
TEST_F(EffectValuesTest, TransitionsMixTheFirstSourceWithTheSecond) {
  Container fade;
  ASSERT_EQ(MakeDefaultEffectDescription(kCrossFadeEffect, &fade.handle), 0);
  SetNumber(fade.handle, FourCC("pcnt"), 0);
  // With only one source given, the end of the fade must be all zero bytes; the ASSERT stops at
  // the first byte that is not.
  EXPECT_EQ(Render(fade.handle), mPicture.pixels);
  SetNumber(fade.handle, FourCC("pcnt"), 0x10000);
  for (std::uint8_t value : Render(fade.handle)) ASSERT_EQ(value, 0);
  TestPicture white;
  std::fill(white.pixels.begin(), white.pixels.end(), std::uint8_t(255));
  EXPECT_EQ(Render(fade.handle, &white), white.pixels);

  // A wipe from the left at one half: the left half is the second source.
  Container wipe;
  ASSERT_EQ(MakeDefaultEffectDescription(kWipeEffect, &wipe.handle), 0);
  // The wipe runs from its default description, and only the red byte of column 3 and column w-3
  // is checked, on rows 0, 7, ..., 42.
  const std::vector<std::uint8_t> wiped = Render(wipe.handle, &white);
  const int w = mPicture.width;
  for (int y = 0; y < mPicture.height; y += 7) {
    const std::size_t left = (std::size_t(y) * w + 3) * 3;
    const std::size_t right = (std::size_t(y) * w + w - 3) * 3;
    EXPECT_EQ(wiped[left], 255);
    EXPECT_EQ(wiped[right], mPicture.pixels[right]);
  }
}

TEST(EffectRenderTest, RepeatedRendersReuseTheirFilterGraph) {
  Container description;
  ASSERT_EQ(MakeDefaultEffectDescription(kBlurEffect, &description.handle), 0);
  // The radius makes this graph new to the process-wide cache, so the count after the first render
  // includes its one build.
  SetNumber(description.handle, FourCC("radi"), 7);  // a value no other test uses
  const TestPicture picture(96, 40);
  const ImageView view = picture.View();
  FramePtr frame;
  // The arguments are the description, source A, no source B, the output size and the frame to
  // fill.
  ASSERT_EQ(RenderEffectFrame(description.handle, &view, nullptr, 96, 40, frame), 0);
  const std::uint64_t builtAfterFirst = GetFilterGraphCacheStats().built;
  for (int i = 0; i < 5; ++i) ASSERT_EQ(RenderEffectFrame(description.handle, &view, nullptr, 96, 40, frame), 0);
  // Five more renders with the same description and size must build no graph.
  EXPECT_EQ(GetFilterGraphCacheStats().built, builtAfterFirst);
  // Another size is another graph.
  ASSERT_EQ(RenderEffectFrame(description.handle, &view, nullptr, 48, 20, frame), 0);
  // Only the size changed, and exactly one more graph is built.
  EXPECT_EQ(GetFilterGraphCacheStats().built, builtAfterFirst + 1);
  EXPECT_EQ(frame->width, 48);
}

// A frame that shows the picture's pixels where they are.
AVFrame FrameOf(const TestPicture& inPicture) {
  // The frame owns no buffer: its plane points into the picture's vector, so it is valid only
  // while the picture lives. The const_cast exists only because AVFrame planes are non-const, and
  // nothing writes through it.
  AVFrame frame{};
  frame.format = AV_PIX_FMT_RGB24;
  frame.width = inPicture.width;
  frame.height = inPicture.height;
  frame.data[0] = const_cast<std::uint8_t*>(inPicture.pixels.data());
  frame.linesize[0] = inPicture.width * 3;
  return frame;
}

FramePtr NewOutput(int inWidth, int inHeight) {
  FramePtr frame = MakeFrame();
  frame->format = AV_PIX_FMT_RGB24;
  frame->width = inWidth;
  frame->height = inHeight;
  // Alignment 0 lets av_frame_get_buffer choose the padding, so linesize may exceed width*3.
  // Results are therefore compared through Pixels, which drops the padding.
  EXPECT_GE(av_frame_get_buffer(frame.get(), 0), 0);
  return frame;
}

// Chains fed with the picture's planes answer exactly what they answer when they convert
// the packed picture themselves, also for widths that are not a multiple of sixteen.
TEST(EffectRenderTest, PlanarChainsGiveWhatTheChainsOwnConversionGives) {
  // One chain treats its planes differently, so that a plane given the wrong channel shows.
  const char* const chains[] = {"gblur=sigma=2.0000", "gblur=sigma=3:planes=5", "convolution=0m='0 -1 0 -1 5 -1 0 -1 0'",
                                "sobel=planes=7"};
  // Widths 37 and 17 are not multiples of sixteen, and 17x5 also leaves very few rows for the
  // kernels.
  for (const auto& [width, height] : {std::pair{64, 48}, std::pair{37, 23}, std::pair{17, 5}}) {
    const TestPicture picture(width, height);
    const AVFrame source = FrameOf(picture);
    for (const char* chain : chains) {
      SCOPED_TRACE(testing::Message() << chain << " " << width << "x" << height);
      FramePtr converted = NewOutput(width, height);
      FramePtr planar = NewOutput(width, height);
      // The reference graph converts the packed picture to gbrp itself. The planar run gets the
      // same chain with the planes already split.
      ASSERT_EQ(RunFilterGraph(std::string("format=gbrp,") + chain, source, *converted), 0);
      ASSERT_EQ(RunFilterGraph(chain, source, *planar, GraphInput::kPlanarRgb), 0);
      EXPECT_EQ(Pixels(ViewOf(*planar)), Pixels(ViewOf(*converted)));
    }
  }
}

// Brightness and contrast map every level through one table: each byte is the level moved
// away from mid grey by the contrast factor and up by the brightness, within one step of
// rounding. Settings rendered by turns each keep their own result.
TEST(EffectRenderTest, BrightnessAndContrastFollowTheirFormula) {
  const TestPicture picture;
  struct Setting {
    std::int32_t brightness;
    std::int32_t contrast;
  };
  // The factor is 2^(contrast/50), so contrast 100 gives 4, -100 gives 0.25 and 0 gives 1.
  // Brightness adds brightness*255/200. For level 200 at {20, 25}: 72*1.414+128+25.5 = 255.3,
  // clamped to 255.
  const Setting settings[] = {{0, 0}, {20, 25}, {-100, 100}, {100, -100}, {-37, -20}, {55, 33}};
  std::vector<std::vector<std::uint8_t>> first;
  // Round 0 checks each setting against the formula and stores it. Round 1 renders them all again
  // after all six have run once and expects the same bytes.
  for (int round = 0; round < 2; ++round) {
    for (std::size_t i = 0; i < std::size(settings); ++i) {
      const Setting setting = settings[i];
      SCOPED_TRACE(testing::Message() << setting.brightness << " " << setting.contrast);
      Container description;
      ASSERT_EQ(MakeDefaultEffectDescription(kBrightnessContrastEffect, &description.handle), 0);
      SetNumber(description.handle, FourCC("brit"), setting.brightness);
      SetNumber(description.handle, FourCC("cont"), setting.contrast);
      std::vector<std::uint8_t> rendered;
      ASSERT_EQ(RenderThroughDecompressor(description.handle, picture, rendered), 0);
      if (round == 1) {
        // first holds one entry per setting in order, because a failed ASSERT in round 0 returns
        // before round 1.
        EXPECT_EQ(rendered, first[i]);
        continue;
      }
      // For {-37, -20}, level 100 gives -28*0.758+128-47.2, about 59.6, which the rendered byte
      // must match within 1.
      const double factor = std::pow(2.0, setting.contrast / 50.0);
      for (std::size_t byte = 0; byte < rendered.size(); ++byte) {
        const double expected =
            std::clamp((picture.pixels[byte] - 128) * factor + 128 + setting.brightness * 255.0 / 200.0, 0.0, 255.0);
        ASSERT_NEAR(rendered[byte], expected, 1.0) << "byte " << byte << " of level " << int(picture.pixels[byte]);
      }
      first.push_back(rendered);
    }
  }
}

// Sources are taken as they come: padded rows, other pixel formats and other sizes give the
// same picture on every frame, whatever was converted in between; a rendered frame stays
// as it was while others are rendered.
TEST(EffectRenderTest, SourcesOfAnyLayoutRenderTheSameOnEveryFrame) {
  Container tint;
  ASSERT_EQ(MakeDefaultEffectDescription(kColourTintEffect, &tint.handle), 0);
  const TestPicture picture;
  // Each padded row is 64*3+40 = 232 bytes. The extra 40 bytes stay zero and must not reach the
  // output.
  std::vector<std::uint8_t> padded(std::size_t(picture.width * 3 + 40) * picture.height);
  for (int y = 0; y < picture.height; ++y)
    std::memcpy(&padded[std::size_t(y) * (picture.width * 3 + 40)], &picture.pixels[std::size_t(y) * picture.width * 3],
                std::size_t(picture.width) * 3);
  ImageView paddedView = picture.View();
  paddedView.data[0] = padded.data();
  paddedView.linesize[0] = picture.width * 3 + 40;
  const ImageView view = picture.View();
  FramePtr tight;
  FramePtr wide;
  ASSERT_EQ(RenderEffectFrame(tint.handle, &view, nullptr, picture.width, picture.height, tight), 0);
  ASSERT_EQ(RenderEffectFrame(tint.handle, &paddedView, nullptr, picture.width, picture.height, wide), 0);
  const std::vector<std::uint8_t> expected = Pixels(ViewOf(*tight));
  EXPECT_EQ(Pixels(ViewOf(*wide)), expected);

  // A 4:2:0 picture of another size, scaled to the output; in between, another source is
  // scaled to another size.
  std::vector<std::uint8_t> planes(std::size_t(70 * 50) * 3 / 2);
  // The pattern wraps modulo 256 and shifts by one on each 70-byte step, so all three planes hold
  // varied values.
  for (std::size_t i = 0; i < planes.size(); ++i) planes[i] = std::uint8_t(i * 7 + i / 70);
  ImageView yuv;
  yuv.format = AV_PIX_FMT_YUV420P;
  yuv.width = 70;
  yuv.height = 50;
  yuv.data[0] = planes.data();
  yuv.linesize[0] = 70;
  yuv.data[1] = planes.data() + 70 * 50;
  yuv.linesize[1] = 35;
  yuv.data[2] = yuv.data[1] + 35 * 25;
  yuv.linesize[2] = 35;
  FramePtr scaled;
  ASSERT_EQ(RenderEffectFrame(tint.handle, &yuv, nullptr, 64, 48, scaled), 0);
  const std::vector<std::uint8_t> firstScaled = Pixels(ViewOf(*scaled));
  FramePtr other;
  // Between the two YUV renders, a different source is scaled to a different size. The second YUV
  // render must still match the first byte for byte.
  ASSERT_EQ(RenderEffectFrame(tint.handle, &paddedView, nullptr, 40, 30, other), 0);
  FramePtr again;
  ASSERT_EQ(RenderEffectFrame(tint.handle, &yuv, nullptr, 64, 48, again), 0);
  EXPECT_EQ(Pixels(ViewOf(*again)), firstScaled);
  // The scaled YUV source must not come out as the tint of the test picture.
  EXPECT_GT(MeanDifference(firstScaled, expected), 3.0);
  // Every frame above is still the one it was rendered as.
  EXPECT_EQ(Pixels(ViewOf(*tight)), expected);
  EXPECT_EQ(Pixels(ViewOf(*scaled)), firstScaled);
}

TEST(EffectRenderTest, BadDescriptionsAreRefused) {
  const TestPicture picture;
  std::vector<std::uint8_t> pixels;
  // A description of another effect is not this decompressor's data.
  Container fire;
  ASSERT_EQ(MakeDefaultEffectDescription(kFireEffect, &fire.handle), 0);
  std::unique_ptr<ImageDecompressor> blur = MakeRegisteredDecompressor(kBlurEffect);
  ASSERT_TRUE(blur);
  ImageDescription description;
  description.cType = kBlurEffect;
  description.width = 64;
  description.height = 48;
  // Begin succeeds with an empty block. Refusal comes only from DecodeFrame, once it sees the
  // data.
  ASSERT_EQ(blur->Begin(description, {}), 0);
  DecompressFrame frame;
  frame.data = std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(*fire.handle),
                                             std::size_t(GetHandleSize(fire.handle)));
  ImageView image;
  // The fire description is a well-formed container, but its type is not this decompressor's, so
  // it must be refused as bad data.
  EXPECT_EQ(blur->DecodeFrame(frame, image), err::kCodecBadData);
  // Damaged bytes: a size field pointing past the end.
  std::vector<std::uint8_t> damaged(frame.data.begin(), frame.data.end());
  bigendian::Write32(&damaged[12], 0x7FFFFFFF);
  // The span now views the damaged copy, while the fire container itself stays untouched.
  frame.data = damaged;
  EXPECT_EQ(blur->DecodeFrame(frame, image), err::kCodecBadData);
  // An effect that is not installed.
  Container unknown;
  ASSERT_EQ(NewAtomContainer(&unknown.handle), 0);
  Put32(unknown.handle, kEffectTypeAtom, 1, FourCC("zzzz"));
  FramePtr rendered;
  const ImageView view = picture.View();
  EXPECT_EQ(RenderEffectFrame(unknown.handle, &view, nullptr, 64, 48, rendered), err::kNoEffect);
  // An uninstalled type yields no decompressor at all, which is what makes
  // RenderThroughDecompressor return kNoCodec.
  EXPECT_EQ(MakeRegisteredDecompressor(FourCC("zzzz")), nullptr);
}

TEST(EffectCleaningTest, DropsUndeclaredAtomsAndKeepsTheProgramsOwn) {
  Container description;
  ASSERT_EQ(MakeDefaultEffectDescription(kBlurEffect, &description.handle), 0);
  // The radi type is declared, but only its id 1 is a parameter; id 2 must be dropped.
  Put32(description.handle, FourCC("radi"), 2, 9);  // declared type, undeclared id
  Put32(description.handle, FourCC("junk"), 1, 1);
  Put32(description.handle, kEffectSourceAtom, 1, kEffectSourceA);
  Put32(description.handle, kEffectTrackAtom, 1, 0);
  // The text is four bytes with no terminator.
  ASSERT_EQ(InsertChild(description.handle, kContainerRoot, kEffectDescriptionTextAtom, 1, 0, 4, "Soft", nullptr), 0);
  Put32(description.handle, kEffectTimeSpanAtom, 1, 1234);

  ASSERT_EQ(CleanEffectDescription(description.handle), 0);
  auto has = [&](AtomType inType, AtomID inID) {
    return FindChildByID(description.handle, kContainerRoot, inType, inID, nullptr) != 0;
  };
  EXPECT_FALSE(has(FourCC("junk"), 1));
  EXPECT_FALSE(has(FourCC("radi"), 2));
  EXPECT_TRUE(has(FourCC("radi"), 1));
  EXPECT_TRUE(has(kEffectTypeAtom, 1));
  EXPECT_TRUE(has(kEffectSourceAtom, 1));
  EXPECT_TRUE(has(kEffectTrackAtom, 1));
  EXPECT_TRUE(has(kEffectDescriptionTextAtom, 1));
  EXPECT_TRUE(has(kEffectTimeSpanAtom, 1));
  // Type 0 counts children of every type. Exactly the six kept atoms must remain, so the default
  // blur description may hold only its type atom and radi id 1.
  EXPECT_EQ(CountChildrenOfType(description.handle, kContainerRoot, 0), 6);
}

TEST(EffectCleaningTest, UnknownEffectsAndDamagedBlocksAreLeftAsTheyWere) {
  Container unknown;
  ASSERT_EQ(NewAtomContainer(&unknown.handle), 0);
  Put32(unknown.handle, kEffectTypeAtom, 1, FourCC("zzzz"));
  Put32(unknown.handle, FourCC("junk"), 1, 1);
  const std::int32_t size = GetHandleSize(unknown.handle);
  // For an uninstalled type nothing is declared, so cleaning refuses with kNoEffect instead of
  // dropping every atom. Size and contents stay as they were.
  EXPECT_EQ(CleanEffectDescription(unknown.handle), err::kNoEffect);
  EXPECT_EQ(GetHandleSize(unknown.handle), size);
  EXPECT_NE(FindChildByID(unknown.handle, kContainerRoot, FourCC("junk"), 1, nullptr), 0);

  Container damaged;
  ASSERT_EQ(MakeDefaultEffectDescription(kBlurEffect, &damaged.handle), 0);
  std::vector<char> before(*damaged.handle, *damaged.handle + GetHandleSize(damaged.handle));
  bigendian::Write32(reinterpret_cast<unsigned char*>(*damaged.handle) + 12, 0x7FFFFFFF);
  before.assign(*damaged.handle, *damaged.handle + GetHandleSize(damaged.handle));
  // Damaged containers are refused with kInvalidAtomContainer, and the bytes must match the
  // damaged state captured just before.
  EXPECT_EQ(CleanEffectDescription(damaged.handle), err::kInvalidAtomContainer);
  EXPECT_EQ(std::vector<char>(*damaged.handle, *damaged.handle + GetHandleSize(damaged.handle)), before);
}

}  // namespace
}  // namespace tav::media
