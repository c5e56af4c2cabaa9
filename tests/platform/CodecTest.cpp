// The video codec registry: every installed compressor round-trips a picture, quality is
// monotonic, sequences report key frames, decompression goes through matrix and mask, and
// bad input answers an error.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <set>
#include <vector>

#include "platform/media/CodecRegistry.h"
#include "platform/media/CodecTypes.h"
#include "platform/media/ImageDecompressor.h"
#include "platform/media/Operations.h"
#include "tav/CompressionSettings.h"
#include "tests/platform/MediaTestSupport.h"

namespace tav::test {
namespace {

// A gradient with hard edges: a smooth ramp, a dark bar and a bright square.
Rgba PatternAt(int inX, int inY, int inShift = 0) {
  const int x = inX + inShift;
  if (x % 40 >= 30 && inY > 8 && inY < 40) return {20, 30, 200};
  if (inX > 70 && inX < 100 && inY > 50 && inY < 80) return {250, 240, 30};
  return {std::uint8_t((x * 2) & 0xFF), std::uint8_t(inY * 2), std::uint8_t(128 + (x - inY) / 4)};
}

void Paint(GWorldPtr ioWorld, int inShift = 0) {
  Rect bounds;
  media::GetPortBounds(ioWorld, &bounds);
  for (int y = 0; y < bounds.bottom; ++y) {
    auto* row = reinterpret_cast<std::uint8_t*>(media::GetPixBaseAddr(ioWorld)) + y * media::GetPixRowBytes(ioWorld);
    for (int x = 0; x < bounds.right; ++x) {
      const Rgba colour = PatternAt(x, y, inShift);
      row[3 * x] = colour.r;
      row[3 * x + 1] = colour.g;
      row[3 * x + 2] = colour.b;
    }
  }
}

// Peak signal to noise ratio over all three channels; 99 for identical pictures.
double Psnr(GWorldPtr inA, GWorldPtr inB) {
  Rect bounds;
  media::GetPortBounds(inA, &bounds);
  double sum = 0;
  for (int y = 0; y < bounds.bottom; ++y) {
    for (int x = 0; x < bounds.right; ++x) {
      const Rgba a = PixelOf(inA, x, y), b = PixelOf(inB, x, y);
      sum += (a.r - b.r) * (a.r - b.r) + (a.g - b.g) * (a.g - b.g) + (a.b - b.b) * (a.b - b.b);
    }
  }
  if (sum == 0) return 99;
  const double mse = sum / (3.0 * bounds.right * bounds.bottom);
  return 10 * std::log10(255.0 * 255.0 / mse);
}

struct Compressed {
  OSErr error = 0;
  OwnedHandle data;
  OwnedHandle description;
};

// Compresses a whole picture as frame processing does: buffer at the maximum, shrunk after.
Compressed Compress(GWorldPtr inPicture, CodecType inType, CodecQ inQuality) {
  Compressed result;
  Rect bounds;
  media::GetPortBounds(inPicture, &bounds);
  std::int32_t maximum = 0;
  result.error = media::GetMaxCompressionSize(inPicture, &bounds, 0, inQuality, inType, kAnyCodec, &maximum);
  if (result.error) return result;
  result.data.reset(media::NewHandle(maximum));
  result.description.reset(media::NewHandle(4));
  result.error =
      media::CompressImage(inPicture, &bounds, inQuality, inType, result.description.get(), *result.data.get());
  if (result.error) return result;
  const auto record =
      ImageDescription::Decode(*result.description.get(), media::GetHandleSize(result.description.get()));
  if (!record) {
    result.error = -1;
    return result;
  }
  EXPECT_GT(record->dataSize, 0);
  EXPECT_LE(record->dataSize, maximum);
  media::SetHandleSize(result.data.get(), record->dataSize);
  return result;
}

OSErr Decompress(const Compressed& inCompressed, GWorldPtr ioTarget) {
  return media::DecompressImage(*inCompressed.data.get(), media::GetHandleSize(inCompressed.data.get()),
                                inCompressed.description.get(), ioTarget, nullptr, nullptr, kDitherCopy, nullptr);
}

// Lowest PSNR accepted at normal quality for each lossy compressor (128 x 96 pattern above).
double MinimumPsnr(CodecType inType) {
  switch (inType) {
    case FourCC("jpeg"): return 30;
    case FourCC("mp4v"): return 29;
    case FourCC("avc1"): return 30;
    case FourCC("hvc1"): return 30;
    case FourCC("apco"): return 30;
    case FourCC("SVQ1"): return 24;
    case FourCC("cvid"): return 24;
    case FourCC("rpza"): return 27;
    case FourCC("dvc "): return 28;  // 4:1:1 colour
    case FourCC("dvcp"): return 30;
    case FourCC("dv5n"): return 30;
    case FourCC("dv5p"): return 30;
    case FourCC("smc "): return 20;
    default: return 34;  // the ProRes family
  }
}

std::string TypeText(CodecType inType) {
  return {char(inType >> 24), char(inType >> 16), char(inType >> 8), char(inType)};
}

// The test picture at 128 x 96, or at a size the compressor takes when it refuses that one.
OwnedGWorld PictureFor(const media::CodecDescriptor& inCodec) {
  int width = 128, height = 96;
  if (!media::AcceptsSize(inCodec, width, height)) {
    const media::CodecSizes sizes = media::SizesOf(inCodec);
    if (!sizes.only.empty()) {
      width = sizes.only.front().first;
      height = sizes.only.front().second;
    } else {
      width = std::max(width, sizes.minWidth);
      height = std::max(height, sizes.minHeight);
    }
  }
  OwnedGWorld picture = MakeWorld(width, height);
  Paint(picture.get());
  return picture;
}

class CodecTest : public ::testing::Test {
 protected:
  void SetUp() override {
    mPicture = MakeWorld(128, 96);
    Paint(mPicture.get());
  }
  OwnedGWorld mPicture;
};

TEST_F(CodecTest, TheNamedCompressorsAreInstalledWithNamesInAStableOrder) {
  CodecNameSpecListPtr list = nullptr;
  ASSERT_EQ(media::GetCodecNameList(&list, 1), 0);
  ASSERT_NE(list, nullptr);
  std::set<CodecType> types;
  for (int i = 0; i < list->count; ++i) {
    const CodecNameSpec& entry = list->list[i];
    types.insert(entry.cType);
    ASSERT_NE(entry.name, nullptr);
    // A counted name shorter than 32 bytes, as the settings lists read it.
    const int size = media::GetHandleSize(entry.name);
    EXPECT_LT(size, 32);
    EXPECT_EQ(std::uint8_t((*entry.name)[0]), size - 1);
    EXPECT_GT(size, 1);
  }
  for (const char* type : {"raw ", "jpeg", "png ", "rle ", "rpza", "smc ", "SVQ1", "cvid", "mp4v", "avc1", "apco",
                           "apcs", "apcn", "apch", "ap4h"}) {
    EXPECT_TRUE(types.count(FourCC(*reinterpret_cast<const char(*)[5]>(type)))) << type;
  }
  CodecNameSpecListPtr again = nullptr;
  ASSERT_EQ(media::GetCodecNameList(&again, 0), 0);
  ASSERT_EQ(again->count, list->count);
  for (int i = 0; i < list->count; ++i) EXPECT_EQ(again->list[i].cType, list->list[i].cType);
  EXPECT_EQ(media::DisposeCodecNameList(list), 0);
  EXPECT_EQ(media::DisposeCodecNameList(again), 0);
  EXPECT_NE(media::DisposeCodecNameList(again), 0) << "a list is disposed of once";

  CodecInfo info;
  ASSERT_EQ(media::GetCodecInfo(&info, FourCC("png "), kAnyCodec), 0);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(info.typeName) + 1, info.typeName[0]), "PNG");
  EXPECT_TRUE(info.lossless);
  EXPECT_EQ(info.depths, CodecDepthBit(24) | CodecDepthBit(32));
  EXPECT_TRUE(info.grey);
  ASSERT_EQ(media::GetCodecInfo(&info, FourCC("avc1"), kAnyCodec), 0);
  EXPECT_TRUE(info.temporal && info.dataRate && !info.lossless);
  EXPECT_EQ(media::GetCodecInfo(&info, FourCC("zzzz"), kAnyCodec), err::kNoCodec);
}

// The dialog reads each compressor's quality range from its row: one value for those with a
// single quality, the whole range for the others; each type maps to its codec id and back.
TEST(CodecRows, InfoAndTypeTranslationsReadFromTheRows) {
  for (const media::CodecDescriptor& codec : media::InstalledCodecs()) {
    SCOPED_TRACE(TypeText(codec.type));
    CodecInfo info;
    ASSERT_EQ(media::GetCodecInfo(&info, codec.type, kAnyCodec), 0);
    EXPECT_LE(info.minQuality, info.maxQuality);
    if (codec.lossless) {
      EXPECT_EQ(info.minQuality, info.maxQuality);
    }
    EXPECT_EQ(media::VideoCodecIdOfType(codec.type), codec.codecId);
    if (codec.profile >= 0) {
      EXPECT_EQ(media::VideoTypeOfCodecId(codec.codecId, codec.profile), codec.type);
    }
  }
  CodecInfo info;
  ASSERT_EQ(media::GetCodecInfo(&info, FourCC("jpeg"), kAnyCodec), 0);
  EXPECT_EQ(info.minQuality, 0);
  EXPECT_EQ(info.maxQuality, 0x400);
  EXPECT_EQ(media::ProResTypeOfProfile(media::ProResProfileOfType(FourCC("apch"))), FourCC("apch"));
  EXPECT_EQ(media::ProResProfileOfType(FourCC("avc1")), -1);
}

// Every installed compressor: lossless ones come back exact, lossy ones within their
// bound; the best quality is never worse than a low one.
TEST_F(CodecTest, EveryCompressorRoundTripsAPicture) {
  for (const media::CodecDescriptor& codec : media::InstalledCodecs()) {
    SCOPED_TRACE(TypeText(codec.type));
    const OwnedGWorld picture = PictureFor(codec);
    Rect bounds;
    media::GetPortBounds(picture.get(), &bounds);
    const Compressed normal = Compress(picture.get(), codec.type, kQualityNormal);
    ASSERT_EQ(normal.error, 0);
    const auto record =
        ImageDescription::Decode(*normal.description.get(), media::GetHandleSize(normal.description.get()));
    EXPECT_EQ(record->cType, codec.type);
    EXPECT_EQ(record->width, bounds.right);
    EXPECT_EQ(record->height, bounds.bottom);
    EXPECT_EQ(record->depth, codec.depths.front().depth);
    EXPECT_EQ(record->name, codec.name);

    OwnedGWorld back = MakeWorld(bounds.right, bounds.bottom);
    ASSERT_EQ(Decompress(normal, back.get()), 0);
    const double psnr = Psnr(picture.get(), back.get());
    if (codec.lossless) {
      EXPECT_EQ(psnr, 99) << "lossless compressor changed the picture";
    } else {
      EXPECT_GE(psnr, MinimumPsnr(codec.type));
    }

    const Compressed low = Compress(picture.get(), codec.type, kQualityLow);
    const Compressed best = Compress(picture.get(), codec.type, kQualityLossless);
    ASSERT_EQ(low.error, 0);
    ASSERT_EQ(best.error, 0);
    OwnedGWorld lowBack = MakeWorld(bounds.right, bounds.bottom), bestBack = MakeWorld(bounds.right, bounds.bottom);
    ASSERT_EQ(Decompress(low, lowBack.get()), 0);
    ASSERT_EQ(Decompress(best, bestBack.get()), 0);
    const double lowPsnr = Psnr(picture.get(), lowBack.get()), bestPsnr = Psnr(picture.get(), bestBack.get());
    EXPECT_GE(bestPsnr, lowPsnr);
    EXPECT_GE(bestPsnr, psnr - 0.01);
  }
}

// A picture whose data the decoder refuses is an error, not a picture left as it was.
TEST_F(CodecTest, ADamagedPictureIsAnError) {
  for (const char* type : {"png ", "jpeg"}) {
    SCOPED_TRACE(type);
    const CodecType codecType = FourCC(*reinterpret_cast<const char(*)[5]>(type));
    const media::CodecDescriptor* codec = media::FindCodec(codecType);
    ASSERT_NE(codec, nullptr);
    const OwnedGWorld picture = PictureFor(*codec);
    Compressed damaged = Compress(picture.get(), codecType, kQualityNormal);
    ASSERT_EQ(damaged.error, 0);
    const std::int32_t size = media::GetHandleSize(damaged.data.get());
    for (std::int32_t i = 0; i < size; ++i) (*damaged.data.get())[i] = char(i * 37 + 11);
    Rect bounds;
    media::GetPortBounds(picture.get(), &bounds);
    OwnedGWorld back = MakeWorld(bounds.right, bounds.bottom);
    EXPECT_NE(Decompress(damaged, back.get()), 0);
  }
}

TEST_F(CodecTest, DepthsOtherThanTheCompressorsOwnRoundTrip) {
  struct Case {
    CodecType type;
    std::int16_t depth;
    bool exact;
  };
  for (const Case& c : {Case{FourCC("raw "), 32, true}, Case{FourCC("raw "), 40, false}, Case{FourCC("png "), 32, true},
                        Case{FourCC("rle "), 16, false}, Case{FourCC("rle "), 32, true}}) {
    SCOPED_TRACE(TypeText(c.type) + " depth " + std::to_string(c.depth));
    OwnedSequence sequence;
    OwnedHandle description(media::NewHandle(4));
    const Rect bounds{0, 0, 96, 128};
    ASSERT_EQ(media::CompressSequenceBegin(sequence.out(), mPicture.get(), &bounds, c.depth, c.type, kAnyCodec,
                                           kQualityNormal, kQualityNormal, 0, 0, description.get()),
              0);
    std::int32_t maximum = 0;
    ASSERT_EQ(media::GetMaxCompressionSize(mPicture.get(), &bounds, c.depth, kQualityNormal, c.type, 0, &maximum), 0);
    std::vector<char> data(static_cast<std::size_t>(maximum));
    std::int32_t size = 0;
    std::uint8_t similarity = 1;
    ASSERT_EQ(media::CompressSequenceFrame(sequence.get(), mPicture.get(), &bounds, 0, data.data(), &size, &similarity),
              0);
    EXPECT_EQ(similarity, 0);
    EXPECT_EQ(media::CDSequenceEnd(sequence.release()), 0);
    const auto record = ImageDescription::Decode(*description.get(), media::GetHandleSize(description.get()));
    EXPECT_EQ(record->depth, c.depth);
    OwnedGWorld back = MakeWorld(128, 96);
    ASSERT_EQ(media::DecompressImage(data.data(), size, description.get(), back.get(), nullptr, nullptr, 0, nullptr), 0);
    if (c.exact) {
      EXPECT_EQ(Psnr(mPicture.get(), back.get()), 99);
    } else {
      EXPECT_GE(Psnr(mPicture.get(), back.get()), c.depth == 40 ? 10 : 30);
    }
  }
  OwnedSequence refused;
  OwnedHandle description(media::NewHandle(4));
  EXPECT_EQ(media::CompressSequenceBegin(refused.out(), mPicture.get(), nullptr, 8, FourCC("jpeg"), 0, kQualityNormal,
                                         kQualityNormal, 0, 0, description.get()),
            err::kParamError)
      << "JPEG takes no 8-bit pictures";
}

// Compressors with fixed or minimum frame sizes refuse others at every entry point.
TEST_F(CodecTest, SizesACompressorCannotTakeAreRefused) {
  for (const char* name : {"dvc ", "dvcp", "dv5n", "dv5p", "AVdn"}) {
    const CodecType type = FourCC(*reinterpret_cast<const char(*)[5]>(name));
    if (!media::FindCodec(type)) continue;
    SCOPED_TRACE(name);
    std::int32_t maximum = 0;
    EXPECT_EQ(media::GetMaxCompressionSize(mPicture.get(), nullptr, 0, kQualityNormal, type, 0, &maximum),
              err::kParamError);
    OwnedHandle description(media::NewHandle(4));
    std::vector<char> data(1 << 20);
    EXPECT_EQ(media::CompressImage(mPicture.get(), nullptr, kQualityNormal, type, description.get(), data.data()),
              err::kParamError);
    OwnedSequence sequence;
    EXPECT_EQ(media::CompressSequenceBegin(sequence.out(), mPicture.get(), nullptr, 0, type, 0, kQualityNormal,
                                           kQualityNormal, 0, 0, description.get()),
              err::kParamError);
    EXPECT_EQ(sequence.get(), 0);
    const OwnedGWorld accepted = PictureFor(*media::FindCodec(type));
    EXPECT_EQ(media::GetMaxCompressionSize(accepted.get(), nullptr, 0, kQualityNormal, type, 0, &maximum), 0);
  }
}

TEST(CodecQualityTable, HigherQualityNeverGivesACoarserSetting) {
  for (CodecQ q = 0; q < 0x400; q += 8) {
    EXPECT_LE(media::QuantiserOfQuality(q + 8), media::QuantiserOfQuality(q));
    EXPECT_LE(media::RateFactorOfQuality(q + 8), media::RateFactorOfQuality(q));
    EXPECT_GE(media::ProResRateOfQuality(q + 8), media::ProResRateOfQuality(q));
  }
  EXPECT_EQ(media::QuantiserOfQuality(kQualityNormal), 6);
  EXPECT_EQ(media::RateFactorOfQuality(kQualityNormal), 23);
}

// A moving picture compressed as a sequence with a key-frame rate, then decompressed as a
// sequence: difference frames must decode against the frames before them.
TEST_F(CodecTest, SequencesMarkKeyFramesAtTheKeyFrameRateAndDecodeBack) {
  for (const char* name : {"mp4v", "avc1", "hvc1", "rle ", "cvid", "SVQ1", "jpeg"}) {
    if (!media::FindCodec(FourCC(*reinterpret_cast<const char(*)[5]>(name)))) continue;
    const CodecType type = FourCC(*reinterpret_cast<const char(*)[5]>(name));
    SCOPED_TRACE(name);
    OwnedHandle description(media::NewHandle(4));
    OwnedSequence compressor;
    ASSERT_EQ(media::CompressSequenceBegin(compressor.out(), mPicture.get(), nullptr, 0, type, kAnyCodec, kQualityHigh,
                                           kQualityHigh, 3, 0, description.get()),
              0);
    ASSERT_EQ(media::SetCSequenceFrameRate(compressor.get(), 25 << 16), 0);
    std::int32_t maximum = 0;
    ASSERT_EQ(media::GetMaxCompressionSize(mPicture.get(), nullptr, 0, kQualityHigh, type, 0, &maximum), 0);
    std::vector<std::vector<char>> frames;
    std::vector<bool> keys;
    for (int i = 0; i < 7; ++i) {
      Paint(mPicture.get(), i * 2);
      std::vector<char> data(static_cast<std::size_t>(maximum));
      std::int32_t size = 0;
      std::uint8_t similarity = 0;
      ASSERT_EQ(
          media::CompressSequenceFrame(compressor.get(), mPicture.get(), nullptr, 0, data.data(), &size, &similarity),
          0);
      ASSERT_GT(size, 0);
      data.resize(std::size_t(size));
      frames.push_back(std::move(data));
      keys.push_back(similarity == 0);
    }
    EXPECT_EQ(media::CDSequenceEnd(compressor.release()), 0);
    const bool temporal = media::FindCodec(type)->temporal;
    for (int i = 0; i < 7; ++i) {
      // A key frame at least every third frame; compressors with difference frames use them between.
      if (i % 3 == 0 || !temporal) {
        EXPECT_TRUE(keys[std::size_t(i)]) << "frame " << i;
      } else {
        EXPECT_FALSE(keys[std::size_t(i)]) << "frame " << i;
      }
    }

    OwnedGWorld back = MakeWorld(128, 96);
    OwnedSequence decompressor;
    ASSERT_EQ(media::DecompressSequenceBeginS(decompressor.out(), description.get(), nullptr, 0, back.get(), nullptr,
                                              nullptr, kDitherCopy, nullptr, 0, kQualityNormal, kAnyCodec),
              0);
    for (const auto& frame : frames) {
      CodecFlags flags = 0;
      ASSERT_EQ(
          media::DecompressSequenceFrameS(decompressor.get(), frame.data(), std::int32_t(frame.size()), 0, &flags), 0);
      EXPECT_TRUE(flags & kCodecFlagUsedImageBuffer);
    }
    EXPECT_EQ(media::CDSequenceEnd(decompressor.release()), 0);
    EXPECT_GE(Psnr(mPicture.get(), back.get()), type == FourCC("rle ") ? 99 : 26) << "last frame decoded wrong";
  }
}

// Temporal quality governs difference frames only: lower gives smaller ones, key frames
// stay as spatial quality makes them.
TEST_F(CodecTest, TemporalQualitySetsTheDifferenceFrames) {
  for (const char* name : {"mp4v", "SVQ1", "cvid", "avc1"}) {
    const CodecType type = FourCC(*reinterpret_cast<const char(*)[5]>(name));
    SCOPED_TRACE(name);
    std::int32_t keySize[2] = {}, differenceBytes[2] = {};
    const CodecQ temporal[2] = {kQualityMin, kQualityMax};
    for (int run = 0; run < 2; ++run) {
      OwnedHandle description(media::NewHandle(4));
      OwnedSequence sequence;
      ASSERT_EQ(media::CompressSequenceBegin(sequence.out(), mPicture.get(), nullptr, 0, type, 0, kQualityNormal,
                                             temporal[run], 0, 0, description.get()),
                0);
      std::vector<char> data(1 << 20);
      for (int i = 0; i < 4; ++i) {
        Paint(mPicture.get(), i * 3);
        std::int32_t size = 0;
        std::uint8_t similarity = 0;
        ASSERT_EQ(
            media::CompressSequenceFrame(sequence.get(), mPicture.get(), nullptr, 0, data.data(), &size, &similarity),
            0);
        (i == 0 ? keySize[run] : differenceBytes[run]) += size;
      }
    }
    if (type != FourCC("avc1")) {
      EXPECT_EQ(keySize[0], keySize[1]);
    }
    EXPECT_LT(differenceBytes[0], differenceBytes[1]);
  }
}

// Every frame of an intra-only compressor is made at the spatial quality, however low the
// temporal quality is.
TEST_F(CodecTest, IntraOnlyCompressorsIgnoreTemporalQuality) {
  OwnedHandle description(media::NewHandle(4));
  OwnedSequence sequence;
  ASSERT_EQ(media::CompressSequenceBegin(sequence.out(), mPicture.get(), nullptr, 0, FourCC("jpeg"), 0, kQualityHigh,
                                         kQualityMin, 0, 0, description.get()),
            0);
  std::vector<char> data(1 << 20);
  std::int32_t sizes[3] = {};
  for (std::int32_t& size : sizes) {
    ASSERT_EQ(media::CompressSequenceFrame(sequence.get(), mPicture.get(), nullptr, 0, data.data(), &size, nullptr), 0);
  }
  EXPECT_EQ(sizes[1], sizes[0]);
  EXPECT_EQ(sizes[2], sizes[0]);
  EXPECT_EQ(media::CDSequenceEnd(sequence.release()), 0);
}

// A data rate limit holds the compressors that honour it near the rate: 20 moving frames
// at 25 fps within twice the budget, and well below what the best quality spends.
TEST_F(CodecTest, ADataRateLimitsTheSequencesSize) {
  for (const char* name : {"mp4v", "avc1", "hvc1"}) {
    if (!media::FindCodec(FourCC(*reinterpret_cast<const char(*)[5]>(name)))) continue;
    const CodecType type = FourCC(*reinterpret_cast<const char(*)[5]>(name));
    SCOPED_TRACE(name);
    std::int64_t total[2] = {};
    for (int limited = 0; limited < 2; ++limited) {
      OwnedHandle description(media::NewHandle(4));
      OwnedSequence sequence;
      ASSERT_EQ(media::CompressSequenceBegin(sequence.out(), mPicture.get(), nullptr, 0, type, 0, kQualityMax,
                                             kQualityMax, 10, 0, description.get()),
                0);
      ASSERT_EQ(media::SetCSequenceFrameRate(sequence.get(), 25 << 16), 0);
      if (limited) {
        DataRateParams rate;
        rate.dataRate = 2500;
        ASSERT_EQ(media::SetCSequenceDataRateParams(sequence.get(), &rate), 0);
      }
      std::vector<char> data(1 << 20);
      for (int i = 0; i < 20; ++i) {
        Paint(mPicture.get(), i * 5);
        std::int32_t size = 0;
        ASSERT_EQ(media::CompressSequenceFrame(sequence.get(), mPicture.get(), nullptr, 0, data.data(), &size, nullptr),
                  0);
        total[limited] += size;
      }
    }
    EXPECT_LE(total[1], 2 * 2500 * 20 / 25) << total[0];
    EXPECT_LT(total[1], total[0] / 2);
  }
}

TEST_F(CodecTest, AForcedKeyFrameAndAnIdenticalFrameAreReported) {
  OwnedHandle description(media::NewHandle(4));
  OwnedSequence sequence;
  ASSERT_EQ(media::CompressSequenceBegin(sequence.out(), mPicture.get(), nullptr, 0, FourCC("mp4v"), 0, kQualityNormal,
                                         kQualityNormal, 0, 0, description.get()),
            0);
  std::vector<char> data(1 << 20);
  std::int32_t size = 0;
  std::uint8_t similarity[3] = {};
  ASSERT_EQ(
      media::CompressSequenceFrame(sequence.get(), mPicture.get(), nullptr, 0, data.data(), &size, &similarity[0]), 0);
  ASSERT_EQ(
      media::CompressSequenceFrame(sequence.get(), mPicture.get(), nullptr, 0, data.data(), &size, &similarity[1]), 0);
  ASSERT_EQ(media::CompressSequenceFrame(sequence.get(), mPicture.get(), nullptr, kCodecFlagForceKeyFrame, data.data(),
                                         &size, &similarity[2]),
            0);
  EXPECT_EQ(similarity[0], 0);
  EXPECT_GT(similarity[1], 200) << "the same picture again is nearly free";
  EXPECT_EQ(similarity[2], 0);
  const ImageSequence ended = sequence.release();
  EXPECT_EQ(media::CDSequenceEnd(ended), 0);
  EXPECT_EQ(media::CDSequenceEnd(ended), err::kParamError);
}

TEST_F(CodecTest, CompressedH264CarriesItsConfigurationAsAnExtension) {
  const Compressed avc = Compress(mPicture.get(), FourCC("avc1"), kQualityNormal);
  ASSERT_EQ(avc.error, 0);
  std::int32_t count = 0;
  ASSERT_EQ(media::CountImageDescriptionExtensionType(avc.description.get(), FourCC("avcC"), &count), 0);
  EXPECT_EQ(count, 1);
  Handle avcc = nullptr;
  ASSERT_EQ(media::GetImageDescriptionExtension(avc.description.get(), &avcc, FourCC("avcC"), 1), 0);
  OwnedHandle owned(avcc);
  ASSERT_GT(media::GetHandleSize(avcc), 7);
  EXPECT_EQ((*avcc)[0], 1) << "configuration version";
  // Samples are length-prefixed NAL units, not start codes.
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(*avc.data.get());
  const std::uint32_t first = (bytes[0] << 24) | (bytes[1] << 16) | (bytes[2] << 8) | bytes[3];
  EXPECT_LT(first, std::uint32_t(media::GetHandleSize(avc.data.get())));

  const Compressed mp4v = Compress(mPicture.get(), FourCC("mp4v"), kQualityNormal);
  const auto block = std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(*mp4v.description.get()),
                                                   std::size_t(media::GetHandleSize(mp4v.description.get())));
  const auto config = media::DecoderConfigOf(FourCC("mp4v"), block);
  ASSERT_GE(config.size(), 4u);
  EXPECT_EQ(config[3], 0xB0) << "the configuration starts with the visual object sequence header";
}

TEST_F(CodecTest, ExtensionsAreAddedFoundAndCounted) {
  Handle description = nullptr;
  ASSERT_EQ(media::MakeImageDescriptionForPixMap(mPicture.get(), &description), 0);
  OwnedHandle owned(description);
  const auto record = ImageDescription::Decode(*description, media::GetHandleSize(description));
  EXPECT_EQ(record->cType, FourCC("raw "));
  EXPECT_EQ(record->dataSize, media::GetPixRowBytes(mPicture.get()) * 96);
  OwnedHandle first(media::NewHandle(3)), second(media::NewHandle(5));
  std::memcpy(*first.get(), "abc", 3);
  std::memcpy(*second.get(), "defgh", 5);
  ASSERT_EQ(media::AddImageDescriptionExtension(description, first.get(), FourCC("test")), 0);
  ASSERT_EQ(media::AddImageDescriptionExtension(description, second.get(), FourCC("test")), 0);
  EXPECT_EQ(media::GetHandleSize(description), kImageDescriptionSize + 11 + 13);
  std::int32_t count = 0;
  ASSERT_EQ(media::CountImageDescriptionExtensionType(description, FourCC("test"), &count), 0);
  EXPECT_EQ(count, 2);
  Handle found = nullptr;
  ASSERT_EQ(media::GetImageDescriptionExtension(description, &found, FourCC("test"), 2), 0);
  OwnedHandle foundOwned(found);
  EXPECT_EQ(std::string(*found, 5), "defgh");
  EXPECT_EQ(media::GetImageDescriptionExtension(description, &found, FourCC("none"), 1), err::kCodecExtensionNotFound);
  // An extension whose size runs past the record is not followed.
  (*description)[kImageDescriptionSize + 3] = 100;
  ASSERT_EQ(media::CountImageDescriptionExtensionType(description, FourCC("test"), &count), 0);
  EXPECT_EQ(count, 0);
}

// A 4 x 2 picture of distinct colours drawn through a quarter turn (rotate 90, then
// translate by the height) into a 2 x 4 picture, then again with a mask.
TEST_F(CodecTest, ADecompressionSequenceDrawsThroughItsMatrixAndMask) {
  OwnedGWorld source = MakeWorld(4, 2);
  const Rgba colours[2][4] = {{kRed, kGreen, kBlue, kWhite}, {kBlack, kYellow, Rgba{0, 255, 255}, Rgba{255, 0, 255}}};
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x < 4; ++x) {
      const Rect pixel{std::int16_t(y), std::int16_t(x), std::int16_t(y + 1), std::int16_t(x + 1)};
      const RGBColor colour{std::uint16_t(colours[y][x].r * 257), std::uint16_t(colours[y][x].g * 257),
                            std::uint16_t(colours[y][x].b * 257)};
      media::FillGWorldRect(source.get(), &pixel, &colour);
    }
  }
  Handle description = nullptr;
  ASSERT_EQ(media::MakeImageDescriptionForPixMap(source.get(), &description), 0);
  OwnedHandle owned(description);
  MatrixRecord matrix;
  media::SetIdentityMatrix(&matrix);
  media::RotateMatrix(&matrix, 90 << 16, 0, 0);
  media::TranslateMatrix(&matrix, 2 << 16, 0);

  OwnedGWorld target = MakeWorld(2, 4);
  OwnedSequence sequence;
  ASSERT_EQ(media::DecompressSequenceBeginS(sequence.out(), description, nullptr, 0, target.get(), nullptr, &matrix,
                                            kDitherCopy, nullptr, 0, kQualityHigh, kAnyCodec),
            0);
  const std::int32_t size = media::GetPixRowBytes(source.get()) * 2;
  ASSERT_EQ(media::DecompressSequenceFrameS(sequence.get(), media::GetPixBaseAddr(source.get()), size, 0, nullptr), 0);
  // Source (x, y) lands at (1 - y, x).
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x < 4; ++x) EXPECT_EQ(PixelOf(target.get(), 1 - y, x), colours[y][x]) << x << "," << y;
  }
  // A mask over the top half: the rest keeps what is there.
  const RGBColor grey{0x8080, 0x8080, 0x8080};
  const Rect all{0, 0, 4, 2};
  media::FillGWorldRect(target.get(), &all, &grey);
  const Rect mask{0, 0, 2, 2};
  ASSERT_EQ(media::SetDSequenceMask(sequence.get(), &mask), 0);
  ASSERT_EQ(media::DecompressSequenceFrameS(sequence.get(), media::GetPixBaseAddr(source.get()), size, 0, nullptr), 0);
  EXPECT_EQ(PixelOf(target.get(), 1, 0), kRed);
  EXPECT_EQ(PixelOf(target.get(), 0, 1), kYellow);
  EXPECT_EQ(PixelOf(target.get(), 1, 2), (Rgba{128, 128, 128}));
  EXPECT_EQ(PixelOf(target.get(), 0, 3), (Rgba{128, 128, 128}));
  // The identity again: the picture drawn as it is, clipped to the target.
  ASSERT_EQ(media::SetDSequenceMatrix(sequence.get(), nullptr), 0);
  ASSERT_EQ(media::SetDSequenceMask(sequence.get(), nullptr), 0);
  ASSERT_EQ(media::DecompressSequenceFrameS(sequence.get(), media::GetPixBaseAddr(source.get()), size, 0, nullptr), 0);
  EXPECT_EQ(PixelOf(target.get(), 1, 1), kYellow);
  EXPECT_EQ(media::CDSequenceEnd(sequence.release()), 0);
}

// The right half of a compressed picture drawn into a picture of half the width, for a
// packed and for planar decoded formats.
TEST_F(CodecTest, ASourceRectangleShowsThatPartOfTheImage) {
  OwnedGWorld half = MakeWorld(64, 96);
  OwnedGWorld expected = MakeWorld(64, 96);
  const Rect right{0, 64, 96, 128};
  const Rect target{0, 0, 96, 64};
  ASSERT_EQ(media::CopyBits(mPicture.get(), expected.get(), &right, &target, kSrcCopy, nullptr), 0);
  for (const char* name : {"raw ", "jpeg", "apch"}) {
    SCOPED_TRACE(name);
    const Compressed compressed = Compress(mPicture.get(), FourCC(*reinterpret_cast<const char(*)[5]>(name)), kQualityHigh);
    ASSERT_EQ(compressed.error, 0);
    ASSERT_EQ(media::DecompressImage(*compressed.data.get(), media::GetHandleSize(compressed.data.get()),
                                     compressed.description.get(), half.get(), &right, &target, kDitherCopy, nullptr),
              0);
    EXPECT_GE(Psnr(expected.get(), half.get()), name[0] == 'r' ? 99 : 30);
  }
}

// What the effects build on: a type registered by another part of the library is found
// before the codecs, gets the description as its data, the 'srcA' source decoded, and the
// frame's time.
TEST_F(CodecTest, RegisteredDecompressorsGetTheirDataSourcesAndTime) {
  struct Seen {
    std::vector<std::uint8_t> data;
    OSType sourceName = 0;
    Rgba sourcePixel;
    std::int64_t time = -1;
  };
  static Seen seen;
  class Inverter final : public media::ImageDecompressor {
   public:
    OSErr Begin(const ImageDescription& inDescription, std::span<const std::uint8_t>) override {
      mPicture = MakeWorld(inDescription.width, inDescription.height);
      return err::kNoErr;
    }
    OSErr DecodeFrame(const media::DecompressFrame& inFrame, media::ImageView& outImage) override {
      seen.data.assign(inFrame.data.begin(), inFrame.data.end());
      seen.time = inFrame.timeBaseTime;
      if (inFrame.sources.empty()) return err::kParamError;
      const media::ImageView& source = inFrame.sources[0].image;
      seen.sourceName = inFrame.sources[0].name;
      seen.sourcePixel = {source.data[0][0], source.data[0][1], source.data[0][2]};
      for (int y = 0; y < source.height; ++y) {
        for (int x = 0; x < source.width * 3; ++x) {
          mPicture.get()->PixelAt(0, y)[x] = std::uint8_t(255 - source.data[0][y * source.linesize[0] + x]);
        }
      }
      outImage = media::ViewOf(*mPicture.get(), mPicture.get()->bounds);
      return err::kNoErr;
    }

   private:
    OwnedGWorld mPicture;
  };
  media::RegisterImageDecompressor(FourCC("tinv"), [] { return std::make_unique<Inverter>(); });

  ImageDescription record;
  record.cType = FourCC("tinv");
  record.width = 128;
  record.height = 96;
  const auto bytes = record.Encode();
  OwnedHandle description(media::NewHandle(kImageDescriptionSize));
  std::memcpy(*description.get(), bytes.data(), bytes.size());
  Handle sourceDescription = nullptr;
  ASSERT_EQ(media::MakeImageDescriptionForPixMap(mPicture.get(), &sourceDescription), 0);
  OwnedHandle sourceOwned(sourceDescription);

  OwnedGWorld output = MakeWorld(128, 96);
  OwnedSequence sequence;
  const char effect[] = "effect description";
  ASSERT_EQ(media::DecompressSequenceBeginS(sequence.out(), description.get(), effect, sizeof effect, output.get(),
                                            nullptr, nullptr, kDitherCopy, nullptr, 0, kQualityHigh, kAnyCodec),
            0);
  ImageSequenceDataSource source = 0;
  ASSERT_EQ(media::CDSequenceNewDataSource(sequence.get(), &source, FourCC("srcA"), 1, sourceDescription), 0);
  const auto record2 = ImageDescription::Decode(*sourceDescription, kImageDescriptionSize);
  ASSERT_EQ(media::CDSequenceSetSourceData(source, media::GetPixBaseAddr(mPicture.get()), record2->dataSize), 0);
  const OwnedTimeBase base(media::NewTimeBase());
  ASSERT_TRUE(base);
  media::SetTimeBaseRate(base.get(), 0);
  ASSERT_EQ(media::CDSequenceSetTimeBase(sequence.get(), base.get()), 0);
  media::SetTimeBaseValue(base.get(), 1, 10);
  ICMFrameTimeRecord when;
  when.value = 1;
  when.scale = 10;
  when.duration = 10;
  when.frameNumber = 1;
  when.virtualDuration = 10;
  ASSERT_EQ(media::DecompressSequenceFrameWhen(sequence.get(), effect, sizeof effect, 0, nullptr, &when), 0);
  EXPECT_EQ(std::string(seen.data.begin(), seen.data.end() - 1), "effect description");
  EXPECT_EQ(seen.sourceName, FourCC("srcA"));
  EXPECT_EQ(seen.sourcePixel, PatternAt(0, 0));
  EXPECT_EQ(seen.time, 1);
  const Rgba in = PatternAt(75, 60), out = PixelOf(output.get(), 75, 60);
  EXPECT_EQ(out, (Rgba{std::uint8_t(255 - in.r), std::uint8_t(255 - in.g), std::uint8_t(255 - in.b)}));
  EXPECT_EQ(media::CDSequenceEnd(sequence.release()), 0);
  EXPECT_EQ(media::CDSequenceSetSourceData(source, nullptr, 0), err::kParamError) << "sources end with their sequence";
}

TEST_F(CodecTest, TimeBasesKeepTheirTimeAtRateZero) {
  TimeBase base = media::NewTimeBase();
  media::SetTimeBaseValue(base, 1, 10);
  EXPECT_EQ(media::GetTimeBaseTime(base, 10), 1);
  EXPECT_EQ(media::GetTimeBaseTime(base, 600), 60);
  media::DisposeTimeBase(base);
  EXPECT_EQ(media::GetTimeBaseTime(base, 10), 0) << "a disposed time base is not read";
}

TEST_F(CodecTest, BadInputGivesAnErrorNeverACrash) {
  std::int32_t size = 0;
  EXPECT_EQ(media::GetMaxCompressionSize(mPicture.get(), nullptr, 0, kQualityNormal, FourCC("zzzz"), 0, &size),
            err::kNoCodec);
  OwnedHandle description(media::NewHandle(4));
  std::vector<char> data(1 << 20);
  EXPECT_EQ(media::CompressImage(mPicture.get(), nullptr, kQualityNormal, FourCC("zzzz"), description.get(), data.data()),
            err::kNoCodec);
  const Rect empty{10, 10, 10, 10};
  EXPECT_NE(media::CompressImage(mPicture.get(), &empty, kQualityNormal, FourCC("jpeg"), description.get(), data.data()), 0);
  const Rect outside{0, 0, 200, 200};
  EXPECT_NE(media::CompressImage(mPicture.get(), &outside, kQualityNormal, FourCC("png "), description.get(), data.data()),
            0);
  EXPECT_NE(media::CompressImage(nullptr, nullptr, kQualityNormal, FourCC("png "), description.get(), data.data()), 0);

  // A description too short, one of an unknown type, one with no size.
  OwnedGWorld target = MakeWorld(128, 96);
  EXPECT_EQ(media::DecompressImage(data.data(), 100, description.get(), target.get(), nullptr, nullptr, 0, nullptr),
            err::kBadImageDescription);
  ImageDescription record;
  record.cType = FourCC("zzzz");
  record.width = 16;
  record.height = 16;
  auto bytes = record.Encode();
  media::SetHandleSize(description.get(), kImageDescriptionSize);
  std::memcpy(*description.get(), bytes.data(), bytes.size());
  OwnedSequence sequence;
  EXPECT_EQ(media::DecompressSequenceBeginS(sequence.out(), description.get(), nullptr, 0, target.get(), nullptr,
                                            nullptr, 0, nullptr, 0, 0, 0),
            err::kNoCodec);
  record.cType = FourCC("raw ");
  record.width = 0;
  bytes = record.Encode();
  std::memcpy(*description.get(), bytes.data(), bytes.size());
  EXPECT_EQ(media::DecompressImage(data.data(), 100, description.get(), target.get(), nullptr, nullptr, 0, nullptr),
            err::kBadImageDescription);
  // Raw data shorter than the picture.
  record.width = 16;
  bytes = record.Encode();
  std::memcpy(*description.get(), bytes.data(), bytes.size());
  EXPECT_EQ(media::DecompressImage(data.data(), 16 * 3 * 15, description.get(), target.get(), nullptr, nullptr, 0, nullptr),
            err::kCodecBadData);
  // Numbers that name nothing.
  EXPECT_EQ(media::DecompressSequenceFrameS(12345678, data.data(), 10, 0, nullptr), err::kParamError);
  EXPECT_EQ(media::CompressSequenceFrame(12345678, mPicture.get(), nullptr, 0, data.data(), &size, nullptr),
            err::kParamError);
  EXPECT_EQ(media::CDSequenceSetSourceData(12345678, data.data(), 1), err::kParamError);

  // Every decoder given noise: an error or a picture, nothing else.
  std::mt19937 random(7);
  for (const media::CodecDescriptor& codec : media::InstalledCodecs()) {
    SCOPED_TRACE(TypeText(codec.type));
    const OwnedGWorld picture = PictureFor(codec);
    Rect bounds;
    media::GetPortBounds(picture.get(), &bounds);
    OwnedGWorld codecTarget = MakeWorld(bounds.right, bounds.bottom);
    const Compressed good = Compress(picture.get(), codec.type, kQualityNormal);
    ASSERT_EQ(good.error, 0);
    for (int round = 0; round < 3; ++round) {
      std::vector<char> noise(std::size_t(round == 0 ? 7 : 4096));
      for (char& byte : noise) byte = char(random());
      (void)media::DecompressImage(noise.data(), std::int32_t(noise.size()), good.description.get(), codecTarget.get(),
                                   nullptr, nullptr, 0, nullptr);
      // The real data cut short.
      const std::int32_t half = media::GetHandleSize(good.data.get()) / (round + 2);
      if (half > 0) {
        (void)media::DecompressImage(*good.data.get(), half, good.description.get(), codecTarget.get(), nullptr,
                                     nullptr, 0, nullptr);
      }
    }
  }
}

}  // namespace
}  // namespace tav::test
