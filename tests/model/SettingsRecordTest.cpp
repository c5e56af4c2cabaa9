#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "framework/core/LException.h"
#include "framework/core/LStream.h"
#include "tests/model/TestDocModel.h"

namespace {

using Bytes = std::vector<unsigned char>;

// A small record written out by hand, field by field, big-endian.
const Bytes kGolden = {
    0x00, 0x00, 0x01, 0x00,                          // version 256
    0x00, 0x00, 0x00, 0x14,                          // crop top 20
    0x00, 0x00, 0x00, 0x0A,                          // crop left 10
    0x00, 0x00, 0x00, 0xC8,                          // crop bottom 200
    0x00, 0x00, 0x01, 0x2C,                          // crop right 300
    0x00, 0x00, 0x01, 0x22,                          // output width 290
    0x00, 0x00, 0x00, 0xB4,                          // output height 180
    0x00, 0x00, 0x00, 0x5A,                          // rotation 90
    0x01, 0x00, 0x01, 0x01,                          // flip h, flip v, custom size, keep proportions
    0xFF, 0xFF,                                      // watermark volume -1
    0x01, 0x02, 0x03, 0x04,                          // watermark folder
    0x03, 'a',  'b',  'c',                           // watermark name
    0x00, 0x00, 0x00, 0x0F,                          // placement 15
    0x00, 0x00, 0x00, 0x01,                          // one filter:
    0xFF, 0xFF, 0xFF, 0xFF,                          //   nil
    0x00, 0x00, 0x00, 0x01,                          // one video segment:
    0x00, 0x00, 0x00, 0x20,                          //   32 bytes, an empty container:
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  //   header
    0x00, 0x00, 0x00, 0x00,                          //
    0x00, 0x00, 0x00, 0x14, 's',  'e',  'a',  'n',   //   root atom
    0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00,  //
    0x00, 0x00, 0x00, 0x00,                          //
    0x00, 0x00, 0x00, 0x00,                          // no audio segment
    0x00, 0x00, 0x00, 0x02,                          // two ranges:
    0x00, 0x00, 0x02, 0x58, 0x00, 0x00, 0x02, 0x58,  //   600/600 ..
    0x00, 0x00, 0x04, 0xB0, 0x00, 0x00, 0x02, 0x58,  //   1200/600
    0x00, 0x02, 0x04, 0xCC, 0x00, 0x00, 0xAC, 0x44,  //   132300/44100 ..
    0x00, 0x02, 0xB1, 0x10, 0x00, 0x00, 0xAC, 0x44,  //   176400/44100
};

// Offsets into kGolden.
constexpr std::size_t kNameLengthAt = 42;
constexpr std::size_t kFilterCountAt = 50;
constexpr std::size_t kVideoLengthAt = 62;
constexpr std::size_t kRootSizeAt = 78;
constexpr std::size_t kRangeCountAt = 102;
constexpr std::size_t kFirstRangeAt = 106;

// What a freshly opened 320 x 240 model writes: the whole-frame crop as four zeros.
const Bytes kFreshModel = {
    0x00, 0x00, 0x01, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // version, crop
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,                                      // output size, rotation
    0, 0, 0, 0,                                                              // switches
    0, 0, 0, 0, 0, 0, 0x00,                                                  // watermark
    0x00, 0x00, 0x00, 0x0C,                                                  // placement 12
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,                          // four empty lists
};

tav::OwnedHandle ToHandle(const Bytes& inBytes) {
  tav::Handle handle = nullptr;
  if (tav::PtrToHand(inBytes.data(), &handle, std::int32_t(inBytes.size())) != tav::err::kNoErr) return {};
  return tav::OwnedHandle(handle);
}

Bytes ToBytes(tav::Handle inHandle) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(*inHandle);
  return Bytes(bytes, bytes + tav::GetHandleSize(inHandle));
}

Bytes Written(const CKestroDocModel& inModel) {
  tav::OwnedHandle record(inModel.WriteSettings());
  return ToBytes(record.get());
}

void Put32(Bytes& ioBytes, std::size_t inAt, std::uint32_t inValue) {
  for (int i = 0; i < 4; ++i) ioBytes[inAt + i] = static_cast<unsigned char>(inValue >> (24 - 8 * i));
}

// The error code ReadSettings refused the record with, or 0.
std::int32_t ReadError(CKestroDocModel& ioModel, const Bytes& inRecord) {
  tav::OwnedHandle record = ToHandle(inRecord);
  try {
    ioModel.ReadSettings(record.get());
  } catch (const LException& e) {
    return e.GetErrorCode();
  }
  return 0;
}

TEST(SettingsRecord, HandWrittenRecordReadsIntoEveryFieldAndWritesBackUnchanged) {
  TestDocModel model;
  ASSERT_TRUE(model.Open());
  model.AddFilter(MakeSetting("old"));
  RecordingObserver observer;
  observer.Observe(&model);

  ASSERT_EQ(ReadError(model, kGolden), 0);
  EXPECT_EQ(model.GetCropTop(), 20);
  EXPECT_EQ(model.GetCropLeft(), 10);
  EXPECT_EQ(model.GetCropBottom(), 200);
  EXPECT_EQ(model.GetCropRight(), 300);
  EXPECT_EQ(model.GetOutputWidth(), 290);
  EXPECT_EQ(model.GetOutputHeight(), 180);
  EXPECT_EQ(model.GetRotation(), 90);
  EXPECT_TRUE(model.GetFlipHorizontal());
  EXPECT_FALSE(model.GetFlipVertical());
  EXPECT_TRUE(model.GetCustomSize());
  EXPECT_TRUE(model.GetKeepProportions());
  EXPECT_FLOAT_EQ(model.GetAspect(), 290.0f / 180.0f);
  EXPECT_EQ(model.GetWatermarkImage().vRefNum, -1);
  EXPECT_EQ(model.GetWatermarkImage().parID, 0x01020304);
  EXPECT_EQ(std::memcmp(model.GetWatermarkImage().name, "\x03" "abc", 4), 0);
  EXPECT_EQ(model.GetWatermarkPlacement(), 15);
  ASSERT_EQ(model.CountFilters(), 1);
  EXPECT_EQ(model.GetFilter(1), nullptr);
  ASSERT_EQ(model.CountVideoSegments(), 1);
  EXPECT_EQ(tav::GetHandleSize(model.GetVideoSegment(1)), 32);
  EXPECT_EQ(model.CountAudioSegments(), 0);
  ASSERT_EQ(model.CountTimeRanges(), 2);
  EXPECT_EQ(model.GetTimeRange(2)->start, (TimeRecord{132300, 44100}));
  EXPECT_EQ(model.GetTimeRange(2)->end, (TimeRecord{176400, 44100}));
  EXPECT_TRUE(model.IsSettingsStored());
  EXPECT_EQ(observer.Codes(), std::vector<std::int32_t>{kChangeVideoSegmentRemoved});

  EXPECT_EQ(Written(model), kGolden);
}

TEST(SettingsRecord, WholeFrameCropIsWrittenAsZerosAndZerosKeepTheCrop) {
  TestDocModel model;
  ASSERT_TRUE(model.Open());
  EXPECT_EQ(Written(model), kFreshModel);

  TestDocModel cropped;
  ASSERT_TRUE(cropped.Open());
  cropped.SetCrop(1, 2, 3, 4);
  ASSERT_EQ(ReadError(cropped, kFreshModel), 0);
  EXPECT_EQ(cropped.GetCropLeft(), 1);
  EXPECT_EQ(cropped.GetCropTop(), 2);
  EXPECT_EQ(cropped.GetCropRight(), 3);
  EXPECT_EQ(cropped.GetCropBottom(), 4);
}

TEST(SettingsRecord, AnyVersionIsReadAndNilReadsNothing) {
  Bytes record = kGolden;
  Put32(record, 0, 1);
  TestDocModel model;
  EXPECT_EQ(ReadError(model, record), 0);
  EXPECT_EQ(model.GetRotation(), 90);

  model.AddFilter(MakeSetting("kept"));
  RecordingObserver observer;
  observer.Observe(&model);
  model.ReadSettings(nullptr);
  EXPECT_EQ(model.CountFilters(), 2);
  EXPECT_TRUE(observer.mChanges.empty());
}

TEST(SettingsRecord, RangeStoredBackwardsIsReadInOrder) {
  Bytes record = kGolden;
  Put32(record, kFirstRangeAt, 1200);
  Put32(record, kFirstRangeAt + 8, 600);
  TestDocModel model;
  ASSERT_EQ(ReadError(model, record), 0);
  EXPECT_EQ(model.GetTimeRange(1)->start, T600(600));
  EXPECT_EQ(model.GetTimeRange(1)->end, T600(1200));
}

TEST(SettingsRecord, EveryFieldAndListSurvivesARoundTrip) {
  TestDocModel model;
  ASSERT_TRUE(model.Open());
  model.SetCrop(8, 16, 296, 224);
  model.SetRotation(270);
  model.SetFlipHorizontal(true);
  model.SetCustomSize(true);
  model.SetKeepProportions(true);
  tav::FSSpec image;
  image.vRefNum = 3;
  image.parID = 77;
  image.name[0] = 255;
  for (int i = 1; i <= 255; ++i) image.name[i] = static_cast<unsigned char>(i);
  model.SetWatermarkImage(image);
  model.SetWatermarkPlacement(5);
  model.AddFilter(MakeSetting("blur"));
  model.AddFilter(nullptr);
  model.PlaceVideoSegment(MakeSetting("fast"), T600(0));
  model.PlaceVideoSegment(MakeSetting("slow"), T600(6000));
  model.PlaceAudioSegment(MakeSetting("sound"), T600(0));
  model.AddTimeRange(R600(100, 200));
  model.AddTimeRange(TimeRange{TimeRecord{220500, 44100}, TimeRecord{264600, 44100}});
  const Bytes written = Written(model);

  TestDocModel copy(640, 480);
  ASSERT_TRUE(copy.Open());
  ASSERT_EQ(ReadError(copy, written), 0);
  EXPECT_EQ(Written(copy), written);
  EXPECT_EQ(copy.GetCropLeft(), model.GetCropLeft());
  EXPECT_EQ(copy.GetCropBottom(), model.GetCropBottom());
  EXPECT_EQ(copy.GetRotation(), 270);
  EXPECT_EQ(copy.GetFlipHorizontal(), model.GetFlipHorizontal());
  EXPECT_EQ(copy.GetOutputWidth(), model.GetOutputWidth());
  EXPECT_EQ(copy.GetAspect(), model.GetAspect());
  EXPECT_EQ(std::memcmp(copy.GetWatermarkImage().name, image.name, 256), 0);
  ASSERT_EQ(copy.CountFilters(), 2);
  EXPECT_EQ(NameOf(copy.GetFilter(1)), "blur");
  EXPECT_EQ(copy.GetFilter(2), nullptr);
  EXPECT_EQ(VideoSegments(copy), VideoSegments(model));
  EXPECT_EQ(NameOf(copy.GetAudioSegment(1)), "sound");
  EXPECT_EQ(Ranges600(copy), Ranges600(model));
  EXPECT_EQ(copy.GetTimeRange(2)->end, (TimeRecord{264600, 44100}));
}

TEST(SettingsRecord, EveryTruncationIsRefusedWithTheStreamError) {
  TestDocModel model;
  for (std::size_t length = 0; length < kGolden.size(); ++length) {
    SCOPED_TRACE(length);
    const Bytes cut(kGolden.begin(), kGolden.begin() + std::ptrdiff_t(length));
    EXPECT_EQ(ReadError(model, cut), tav::err::kEndOfFile);
  }
}

TEST(SettingsRecord, DamagedRecordsAreRefused) {
  struct Case {
    const char* what;
    std::size_t at;
    std::uint32_t value;
    std::int32_t error;
  };
  const Case cases[] = {
      {"huge filter count", kFilterCountAt, 0x7FFFFFFF, tav::err::kEndOfFile},
      {"negative filter count", kFilterCountAt, 0xFFFFFFFE, tav::err::kEndOfFile},
      {"block longer than the record", kVideoLengthAt, 0x7FFFFFF0, tav::err::kEndOfFile},
      {"block length below -1", kVideoLengthAt, 0xFFFFFFFE, tav::err::kEndOfFile},
      {"huge range count", kRangeCountAt, 0x10000000, tav::err::kEndOfFile},
      {"range count one too many", kRangeCountAt, 3, tav::err::kEndOfFile},
      {"name longer than the record", kNameLengthAt, 0xFF616263, tav::err::kEndOfFile},
      {"time scale 0", kFirstRangeAt + 4, 0, tav::err::kParamError},
      {"negative time scale", kFirstRangeAt + 12, 0xFFFFFDA8, tav::err::kParamError},
      {"container atom overruns its block", kRootSizeAt, 0x7F, tav::err::kInvalidAtomContainer},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes record = kGolden;
    Put32(record, c.at, c.value);
    TestDocModel model;
    EXPECT_EQ(ReadError(model, record), c.error);
  }
}

TEST(SettingsRecord, FieldsReadBeforeAFailureStayApplied) {
  TestDocModel model;
  ASSERT_TRUE(model.Open());
  model.AddFilter(MakeSetting("old"));
  model.PlaceVideoSegment(MakeSetting("old"), T600(0));
  RecordingObserver observer;
  observer.Observe(&model);

  // Cut inside the watermark name: the switches are read, the watermark file is not.
  const Bytes cut(kGolden.begin(), kGolden.begin() + kNameLengthAt + 2);
  EXPECT_EQ(ReadError(model, cut), tav::err::kEndOfFile);
  EXPECT_EQ(model.GetCropRight(), 300);
  EXPECT_EQ(model.GetRotation(), 90);
  EXPECT_TRUE(model.GetKeepProportions());
  EXPECT_FLOAT_EQ(model.GetAspect(), 290.0f / 180.0f);  // agrees with the switches read
  EXPECT_EQ(model.GetWatermarkImage().parID, 0);       // applied whole or not at all
  EXPECT_EQ(model.CountFilters(), 0);
  EXPECT_EQ(model.CountVideoSegments(), 0);
  EXPECT_EQ(observer.Codes(), std::vector<std::int32_t>{kChangeVideoSegmentRemoved});
}

TEST(Stream, WritesBigEndianAndReadsBack) {
  tav::OwnedHandle block(tav::NewHandle(0));
  LStream out(block.get());
  out.WriteInt16(-2);
  out.WriteUInt32(0xA1B2C3D4);
  out.WriteHandle(nullptr);
  const unsigned char name[] = {2, 'h', 'i'};
  out.WritePString(name);
  EXPECT_EQ(ToBytes(block.get()),
            (Bytes{0xFF, 0xFE, 0xA1, 0xB2, 0xC3, 0xD4, 0xFF, 0xFF, 0xFF, 0xFF, 2, 'h', 'i'}));

  LStream in(block.get());
  EXPECT_EQ(in.ReadInt16(), -2);
  EXPECT_EQ(in.ReadUInt32(), 0xA1B2C3D4u);
  EXPECT_EQ(in.ReadHandle(), nullptr);
  tav::Str255 read;
  in.ReadPString(read);
  EXPECT_EQ(std::memcmp(read, name, 3), 0);
  EXPECT_EQ(in.BytesLeft(), 0);
  EXPECT_THROW(in.ReadUInt8(), LException);
  EXPECT_EQ(in.GetMarker(), 13);
}

}  // namespace
