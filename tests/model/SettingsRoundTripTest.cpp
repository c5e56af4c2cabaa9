// Everything a user sets, stored in the movie and read back by a new document: the same
// record, the same model, and an export of the same size and the same pictures. The table
// runs over the four turns and both flips, the crop kept in the turned picture.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/client/FileSpec.h"
#include "platform/client/OwnedHandle.h"
#include "tests/support/ExportHelper.h"
#include "tests/support/WriterFixtures.h"

namespace {

using namespace tav::test;

constexpr tav::OSType kRaw = tav::FourCC("raw ");
constexpr tav::OSType kMovieType = tav::FourCC("MooV");
constexpr int kWidth = 96, kHeight = 64;

// Filters pass the picture through; the record is what is under test, not the effects.
class PassThroughFrames : public IFrameProcessor {
 public:
  bool ApplyFilters(tav::GWorldPtr, const TArray<tav::AtomContainer>&) override { return true; }
  void PlaceRect(const tav::Rect&, tav::Rect&, std::int32_t) override {}
};

std::vector<std::uint8_t> RecordOf(const CKestroDocModel& inModel) {
  tav::OwnedHandle record(inModel.WriteSettings());
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(*record.get());
  return std::vector<std::uint8_t>(bytes, bytes + tav::GetHandleSize(record.get()));
}

std::string AllFrames(const std::string& inPath) {
  std::string pixels;
  RunCommand("ffmpeg -nostdin -v error -i '" + inPath + "' -f rawvideo -pix_fmt rgb24 -", &pixels);
  return pixels;
}

struct RoundTripCase {
  int rotation;
  bool flipHorizontal, flipVertical;
  bool customSize;
};

class SettingsRoundTrip : public ::testing::TestWithParam<RoundTripCase> {
 protected:
  void SetUp() override {
    UFileTypeTranslator::RegisterFileType(kMovieType, "mov", "Movie");
    mFolder = FreshFolder("roundtrip-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
                          ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // A picture whose every corner and row differ, so that any turn, flip or crop shows.
    MovieSpec spec;
    spec.width = kWidth;
    spec.height = kHeight;
    spec.frameCount = 3;
    spec.frameTicks = 60;
    spec.codec = "libx264";
    spec.painter = [](int inFrame, int inX, int inY) {
      return Rgba{std::uint8_t(inX * 255 / kWidth), std::uint8_t(inY * 255 / kHeight),
                  std::uint8_t(inX < kWidth / 2 ? 40 + 60 * inFrame : 220 - 60 * inFrame)};
    };
    mSource = mFolder + "/source.mov";
    ASSERT_EQ(WriteMovie(mSource, spec), "");
  }

  std::string mFolder, mSource;
};

TEST_P(SettingsRoundTrip, StoredSettingsReadBackEqualAndExportTheSamePicture) {
  const RoundTripCase& c = GetParam();
  PassThroughFrames frames;
  SConversionServices services;
  services.frames = &frames;

  CKestroVideoDocModel stored;
  ASSERT_TRUE(stored.OpenSource(SpecOf(mSource)));
  stored.SetRotation(c.rotation);
  stored.SetFlipHorizontal(c.flipHorizontal);
  stored.SetFlipVertical(c.flipVertical);
  // In the turned picture: a quarter turn of this 96x64 movie is 64 wide and 96 high.
  const std::int32_t turnedWidth = stored.GetDisplayWidth(), turnedHeight = stored.GetDisplayHeight();
  ASSERT_EQ(turnedWidth, c.rotation % 180 ? kHeight : kWidth);
  stored.SetCrop(2, 2, turnedWidth - 2, turnedHeight - 4);
  if (c.customSize) {
    stored.SetCustomSize(true);
    stored.SetKeepProportions(false);
    stored.SetOutputWidth(40);
    stored.SetOutputHeight(52);
  }
  stored.PlaceVideoSegment(MakeVideoSetting(kRaw, tav::kQualityNormal, 10), stored.GetDuration());
  stored.PlaceVideoSegment(MakeVideoSetting(kRaw, tav::kQualityHigh, 10), stored.GetDuration());
  ASSERT_EQ(stored.CountVideoSegments(), 2u);
  SetSegmentSpan(stored.GetVideoSegment(1), TimeRange{Seconds(0), Seconds(0.1)});
  SetSegmentSpan(stored.GetVideoSegment(2), TimeRange{Seconds(0.1), Seconds(0.3)});
  stored.PlaceAudioSegment(MakeSoundSetting(tav::FourCC("twos"), 44100, 2, 16), TimeRecord{0, 600});
  stored.AddTimeRange(TimeRange{Seconds(0.1), Seconds(0.2)});
  tav::AtomContainer filter = nullptr;
  tav::NewAtomContainer(&filter);
  const char what[] = "blur";
  tav::InsertChild(filter, tav::kContainerRoot, tav::FourCC("what"), 1, 0, 4, what, nullptr);
  stored.AddFilter(filter);
  stored.SetWatermarkImage(SpecOf(mFolder + "/no such mark.png"));
  stored.SetWatermarkPlacement(5);
  ASSERT_EQ(stored.StoreSettingsInSource(), 0);
  const std::vector<std::uint8_t> record = RecordOf(stored);
  ASSERT_EQ(stored.Convert(SpecOf(mFolder + "/first.mov"), kMovieType, services), 0);

  CKestroVideoDocModel reopened;
  ASSERT_TRUE(reopened.OpenSource(SpecOf(mSource)));
  EXPECT_EQ(reopened.GetRotation(), stored.GetRotation());
  EXPECT_EQ(reopened.GetFlipHorizontal(), stored.GetFlipHorizontal());
  EXPECT_EQ(reopened.GetFlipVertical(), stored.GetFlipVertical());
  EXPECT_EQ(reopened.GetCropLeft(), 2);
  EXPECT_EQ(reopened.GetCropTop(), 2);
  EXPECT_EQ(reopened.GetCropRight(), turnedWidth - 2);
  EXPECT_EQ(reopened.GetCropBottom(), turnedHeight - 4);
  EXPECT_EQ(reopened.GetCustomSize(), c.customSize);
  EXPECT_EQ(reopened.GetOutputWidth(), stored.GetOutputWidth());
  EXPECT_EQ(reopened.GetOutputHeight(), stored.GetOutputHeight());
  EXPECT_EQ(reopened.GetWatermarkPlacement(), 5);
  EXPECT_EQ(tav::client::SpecName(reopened.GetWatermarkImage().name), mFolder + "/no such mark.png");
  EXPECT_EQ(reopened.CountFilters(), 1u);
  EXPECT_EQ(reopened.CountVideoSegments(), 2u);
  EXPECT_EQ(reopened.CountAudioSegments(), 1u);
  EXPECT_EQ(reopened.CountTimeRanges(), 1u);
  EXPECT_EQ(RecordOf(reopened), record) << "the record reads back byte for byte";
  ASSERT_EQ(reopened.Convert(SpecOf(mFolder + "/second.mov"), kMovieType, services), 0);

  const int width = c.customSize ? 40 : turnedWidth - 4, height = c.customSize ? 52 : turnedHeight - 6;
  for (const char* name : {"/first.mov", "/second.mov"}) {
    SCOPED_TRACE(name);
    const auto stream = ProbeStream(mFolder + name, "v:0");
    EXPECT_EQ(stream.count("width") ? std::stoi(stream.at("width")) : -1, width);
    EXPECT_EQ(stream.count("height") ? std::stoi(stream.at("height")) : -1, height);
  }
  const std::string first = AllFrames(mFolder + "/first.mov");
  EXPECT_EQ(first.size(), std::size_t(width * height * 3 * 2)) << "two frames, the cut one left out";
  EXPECT_TRUE(first == AllFrames(mFolder + "/second.mov")) << "the pictures differ";
}

// A whole turned picture is stored as "no crop" and comes back as the whole turned picture.
TEST_P(SettingsRoundTrip, AnUncroppedPictureComesBackWhole) {
  const RoundTripCase& c = GetParam();
  CKestroVideoDocModel stored;
  ASSERT_TRUE(stored.OpenSource(SpecOf(mSource)));
  stored.SetRotation(c.rotation);
  stored.SetFlipHorizontal(c.flipHorizontal);
  stored.SetFlipVertical(c.flipVertical);
  stored.SetCrop(0, 0, stored.GetDisplayWidth(), stored.GetDisplayHeight());
  ASSERT_EQ(stored.StoreSettingsInSource(), 0);
  CKestroVideoDocModel reopened;
  ASSERT_TRUE(reopened.OpenSource(SpecOf(mSource)));
  EXPECT_EQ(reopened.GetCropLeft(), 0);
  EXPECT_EQ(reopened.GetCropTop(), 0);
  EXPECT_EQ(reopened.GetCropRight(), reopened.GetDisplayWidth());
  EXPECT_EQ(reopened.GetCropBottom(), reopened.GetDisplayHeight());
  EXPECT_EQ(RecordOf(reopened), RecordOf(stored));
}

std::vector<RoundTripCase> RoundTripCases() {
  std::vector<RoundTripCase> cases;
  for (int rotation : {0, 90, 180, 270})
    for (bool flipHorizontal : {false, true})
      for (bool flipVertical : {false, true})
        cases.push_back({rotation, flipHorizontal, flipVertical, (rotation / 90 + flipHorizontal) % 2 == 1});
  return cases;
}

INSTANTIATE_TEST_SUITE_P(TurnsAndFlips, SettingsRoundTrip, ::testing::ValuesIn(RoundTripCases()),
                         [](const auto& inInfo) {
                           const RoundTripCase& c = inInfo.param;
                           return "Turn" + std::to_string(c.rotation) + (c.flipHorizontal ? "FlipH" : "") +
                                  (c.flipVertical ? "FlipV" : "") + (c.customSize ? "Sized" : "");
                         });

}  // namespace
