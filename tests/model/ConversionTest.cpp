// Whole exports of generated movies, checked with ffprobe and ffmpeg: frame times from the
// segments' rates and the cut ranges, the picture's geometry, codec changes, sound in sync,
// cancels and failures that leave nothing behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <numeric>

#include "tests/support/ExportHelper.h"
#include "platform/client/OwnedHandle.h"
#include "tests/support/WriterFixtures.h"

namespace {

using namespace tav::test;

constexpr tav::OSType kRaw = tav::FourCC("raw ");
constexpr tav::OSType kJpeg = tav::FourCC("jpeg");
constexpr tav::OSType kAvc = tav::FourCC("avc1");

double Number(const std::map<std::string, std::string>& inFields, const std::string& inKey) {
  const auto found = inFields.find(inKey);
  return found == inFields.end() ? -1 : std::atof(found->second.c_str());
}

// Sum of the packet durations of a stream in seconds (its time base read by ffprobe).
double StreamSeconds(const std::string& inPath, const std::string& inStream) {
  const auto fields = ProbeStream(inPath, inStream);
  const auto base = fields.find("time_base");
  if (base == fields.end()) return -1;
  const auto slash = base->second.find('/');
  const double unit = std::atof(base->second.substr(0, slash).c_str()) / std::atof(base->second.substr(slash + 1).c_str());
  double total = 0;
  for (const auto& packet : ProbePackets(inPath, inStream)) total += double(packet.duration);
  return total * unit;
}

// The movie's duration as ffprobe reads it (a tone may run a little past the last frame).
double MovieSeconds(const std::string& inPath) {
  std::string output;
  RunCommand("ffprobe -v error -show_entries format=duration -of csv=p=0 '" + inPath + "'", &output);
  return std::atof(output.c_str());
}

// The progress window of a test: records what the engine shows and cancels on request.
class ScriptedProgress : public IConversionProgress {
 public:
  void Open(const tav::FSSpec&) override { ++opened; }
  void SetCaption(std::int16_t inItem) override { captions.push_back(inItem); }
  void SetProgress(std::int32_t inPercent) override { percents.push_back(inPercent); }
  void SetGraphMode(std::int32_t inMode) override { modes.push_back(inMode); }
  void AddVideoSample(std::int32_t inSize, std::int32_t, bool inKey) override {
    ++videoSamples;
    keyFrames += inKey;
    EXPECT_GT(inSize, 0);
  }
  void AddSoundSample(std::int32_t, std::int32_t) override { ++soundSamples; }
  bool IsCancelRequested() override {
    ++polls;
    return cancelInCaption != 0 && !captions.empty() && captions.back() == cancelInCaption && polls > cancelAfter;
  }
  void Close() override { ++closed; }

  std::int16_t cancelInCaption = 0;
  int cancelAfter = 0;
  int opened = 0, closed = 0, polls = 0, videoSamples = 0, keyFrames = 0, soundSamples = 0;
  std::vector<std::int16_t> captions;
  std::vector<std::int32_t> percents, modes;
};

class ConversionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    mFolder = FreshFolder(std::string("convert-") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    mOutput = mFolder + "/out.mov";
  }

  // 2 s at 30 fps (scale 600) with a tone; frame i has a grey level of 4 i.
  std::string TwoSecondSource(bool inTone = true) {
    MovieSpec spec;
    for (int i = 0; i < 60; ++i) spec.colors.push_back(Rgba{std::uint8_t(4 * i), std::uint8_t(4 * i), std::uint8_t(4 * i)});
    spec.tone = inTone;
    const std::string path = mFolder + "/source.mov";
    EXPECT_EQ(WriteMovie(path, spec), "");
    return path;
  }

  std::vector<std::string> Leftovers() const {
    auto entries = FolderEntries(mFolder);
    entries.erase(std::remove(entries.begin(), entries.end(), "source.mov"), entries.end());
    return entries;
  }

  std::string mFolder, mOutput;
};

TEST_F(ConversionTest, FrameTimesFollowEachSegmentsRate) {
  const std::string source = TwoSecondSource();
  ExportPlan plan;
  plan.video = {{MakeVideoSetting(kJpeg, tav::kQualityNormal, 15), 0, 1}, {MakeVideoSetting(kJpeg, tav::kQualityHigh, 30), 1, 2}};
  ScriptedProgress progress;
  plan.services.progress = &progress;
  ASSERT_EQ(ExportMovie(source, mOutput, plan), 0);

  // The tone runs a few milliseconds past the last picture: one short frame covers that.
  const double seconds = MovieSeconds(source);
  const auto packets = ProbePackets(mOutput, "v:0");
  ASSERT_EQ(packets.size(), 15u + 30u + (seconds > 2.0 ? 1 : 0));
  for (std::size_t i = 0; i < 45; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(packets[i].duration, i < 15 ? 40 : 20);  // 1/600 s
  }
  EXPECT_TRUE(DecodesCleanly(mOutput));
  EXPECT_NEAR(StreamSeconds(mOutput, "v:0"), seconds, 1.0 / 600);
  // The copied AAC is cut at whole packets.
  EXPECT_NEAR(StreamSeconds(mOutput, "a:0"), seconds, 1024.0 / 48000 + 0.002);
  // The window saw both passes and the writing, and was closed.
  EXPECT_EQ(progress.captions, (std::vector<std::int16_t>{27, 28, 29}));
  EXPECT_EQ(progress.modes, (std::vector<std::int32_t>{0, 1}));
  EXPECT_EQ(progress.videoSamples, int(packets.size()));
  EXPECT_GT(progress.keyFrames, 0);
  EXPECT_EQ(progress.opened, 1);
  EXPECT_EQ(progress.closed, 1);
  EXPECT_EQ(progress.percents.back() >= 90 || progress.percents.back() == 0, true);
  EXPECT_TRUE(Leftovers() == std::vector<std::string>{"out.mov"});
}

TEST_F(ConversionTest, RateZeroKeepsTheSourcesOwnFrameTimes) {
  MovieSpec spec;
  spec.colors = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 0}, {0, 255, 255}};
  spec.frameTimes = {0, 20, 60, 70, 120};
  spec.lastDuration = 30;
  const std::string source = mFolder + "/source.mov";
  ASSERT_EQ(WriteMovie(source, spec), "");
  ExportPlan plan;
  plan.video = {{MakeVideoSetting(kRaw, tav::kQualityNormal, 0), 0, 0.25}};
  ASSERT_EQ(ExportMovie(source, mOutput, plan), 0);
  std::vector<std::int64_t> durations;
  for (const auto& packet : ProbePackets(mOutput, "v:0")) durations.push_back(packet.duration);
  EXPECT_EQ(durations, (std::vector<std::int64_t>{20, 40, 10, 50, 30}));
}

TEST_F(ConversionTest, TimesNoSegmentCoversUseTheNearestSegment) {
  const std::string source = TwoSecondSource(false);
  ExportPlan plan;
  // Nothing covers 0.5 .. 1.0 s: the first half takes 10 fps, the second 30 fps.
  plan.video = {{MakeVideoSetting(kJpeg, tav::kQualityNormal, 10), 0, 0.5}, {MakeVideoSetting(kJpeg, tav::kQualityNormal, 30), 1, 2}};
  plan.configure = [](CKestroVideoDocModel& ioModel) {
    TimeRange span;
    GetSegmentSpan(ioModel.GetVideoSegment(1), span);
    ASSERT_EQ(span.end.value, 300);
  };
  ASSERT_EQ(ExportMovie(source, mOutput, plan), 0);
  const auto packets = ProbePackets(mOutput, "v:0");
  std::int64_t total = 0;
  for (const auto& packet : packets) total += packet.duration;
  EXPECT_EQ(total, 1200);
  // 0 .. 0.5 at 10 fps (5 frames of 60), 0.5 .. 0.75 nearest the first (60s), the rest 20s.
  ASSERT_GE(packets.size(), 5u);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(packets[std::size_t(i)].duration, 60);
  EXPECT_EQ(packets.back().duration, 20);
}

struct CutCase {
  const char* name;
  std::vector<std::pair<double, double>> cuts;
  bool convertSound;
};

class CutRanges : public ConversionTest, public ::testing::WithParamInterface<CutCase> {};

TEST_P(CutRanges, VideoAndSoundLoseExactlyTheCutTime) {
  const CutCase& cut = GetParam();
  const std::string source = TwoSecondSource();
  ExportPlan plan;
  plan.video = {{MakeVideoSetting(kJpeg, tav::kQualityNormal, 30), 0, 2}};
  if (cut.convertSound) plan.sound = MakeSoundSetting(tav::FourCC("twos"), 44100, 2, 16);
  plan.cuts = cut.cuts;
  ASSERT_EQ(ExportMovie(source, mOutput, plan), 0);
  double expected = MovieSeconds(source);
  for (const auto& [start, end] : cut.cuts) expected -= std::min(end, MovieSeconds(source)) - start;
  EXPECT_NEAR(StreamSeconds(mOutput, "v:0"), expected, 1.0 / 30);
  EXPECT_NEAR(StreamSeconds(mOutput, "a:0"), expected, cut.convertSound ? 0.002 : 0.03);
  EXPECT_TRUE(DecodesCleanly(mOutput));

  // The first frame shown is the first one after a cut at the start (grey 4 i).
  std::string pixels;
  RunCommand("ffmpeg -nostdin -v error -i " + mOutput + " -frames:v 1 -f rawvideo -pix_fmt gray -", &pixels);
  ASSERT_FALSE(pixels.empty());
  double firstShown = 0;
  for (const auto& [start, end] : cut.cuts)
    if (start == 0) firstShown = end;
  EXPECT_NEAR(std::uint8_t(pixels[pixels.size() / 2]), 4 * std::lround(firstShown * 30), 6);
}

INSTANTIATE_TEST_SUITE_P(
    Conversion, CutRanges,
    ::testing::Values(CutCase{"Start", {{0, 0.5}}, true}, CutCase{"Middle", {{0.8, 1.2}}, true},
                      CutCase{"End", {{1.5, 2.0}}, true}, CutCase{"ThreeCopied", {{0, 0.3}, {0.9, 1.1}, {1.7, 2.0}}, false},
                      CutCase{"ThreeConverted", {{1.7, 2.0}, {0, 0.3}, {0.9, 1.1}}, true}),
    [](const auto& inInfo) { return std::string(inInfo.param.name); });

// Geometry: a source with a distinct colour in each corner.
struct GeometryCase {
  int rotation;
  bool flipH, flipV;
  int cropLeft, cropTop, cropRight, cropBottom;  // in the turned picture; right/bottom 0 = whole
  int outWidth, outHeight;                       // 0 = the crop's size
};

class Geometry : public ConversionTest, public ::testing::WithParamInterface<GeometryCase> {};

TEST_P(Geometry, EachCornerLandsWhereTheTransformPutsIt) {
  const GeometryCase& g = GetParam();
  constexpr int kW = 64, kH = 48;
  const Rgba red{255, 0, 0}, green{0, 255, 0}, blue{0, 0, 255}, white{255, 255, 255};
  MovieSpec spec;
  spec.width = kW;
  spec.height = kH;
  spec.frameCount = 2;
  spec.codec = "libx264";
  spec.painter = [&](int, int inX, int inY) {
    const bool right = inX >= kW / 2, bottom = inY >= kH / 2;
    return bottom ? (right ? white : blue) : (right ? green : red);
  };
  const std::string source = mFolder + "/source.mov";
  ASSERT_EQ(WriteMovie(source, spec), "");

  const bool turned = g.rotation == 90 || g.rotation == 270;
  const int turnedW = turned ? kH : kW, turnedH = turned ? kW : kH;
  const int cropRight = g.cropRight ? g.cropRight : turnedW, cropBottom = g.cropBottom ? g.cropBottom : turnedH;
  ExportPlan plan;
  plan.video = {{MakeVideoSetting(kRaw, tav::kQualityNormal, 30), 0, 1}};
  plan.configure = [&](CKestroVideoDocModel& ioModel) {
    ioModel.SetRotation(g.rotation);
    ioModel.SetFlipHorizontal(g.flipH);
    ioModel.SetFlipVertical(g.flipV);
    ioModel.SetCrop(g.cropLeft, g.cropTop, g.cropRight ? g.cropRight : 32000, g.cropBottom ? g.cropBottom : 32000);
    if (g.outWidth) {
      ioModel.SetCustomSize(true);
      ioModel.SetKeepProportions(false);
      ioModel.SetOutputWidth(g.outWidth);
      ioModel.SetOutputHeight(g.outHeight);
    }
  };
  ASSERT_EQ(ExportMovie(source, mOutput, plan), 0);

  const int width = g.outWidth ? g.outWidth : cropRight - g.cropLeft;
  const int height = g.outHeight ? g.outHeight : cropBottom - g.cropTop;
  const auto stream = ProbeStream(mOutput, "v:0");
  ASSERT_EQ(Number(stream, "width"), width);
  ASSERT_EQ(Number(stream, "height"), height);

  std::string pixels;
  RunCommand("ffmpeg -nostdin -v error -i " + mOutput + " -frames:v 1 -f rawvideo -pix_fmt rgb24 -", &pixels);
  ASSERT_EQ(pixels.size(), std::size_t(width * height * 3));
  // Where the output corner (inset 2 px) comes from in the source: undo scale, crop, turn, flips.
  auto sourceColour = [&](int inX, int inY) {
    double x = g.cropLeft + (inX + 0.5) * (cropRight - g.cropLeft) / width;
    double y = g.cropTop + (inY + 0.5) * (cropBottom - g.cropTop) / height;
    double sx = x, sy = y;  // in the flipped source, before the turn
    if (g.rotation == 90) { sx = y; sy = kH - x; }
    if (g.rotation == 180) { sx = kW - x; sy = kH - y; }
    if (g.rotation == 270) { sx = kW - y; sy = x; }
    if (g.flipH) sx = kW - sx;
    if (g.flipV) sy = kH - sy;
    return spec.painter(0, int(sx), int(sy));
  };
  for (const auto& [x, y] : std::vector<std::pair<int, int>>{{2, 2}, {width - 3, 2}, {2, height - 3}, {width - 3, height - 3}}) {
    SCOPED_TRACE(::testing::Message() << "corner " << x << "," << y);
    const Rgba want = sourceColour(x, y);
    const auto* p = reinterpret_cast<const std::uint8_t*>(pixels.data()) + (std::size_t(y) * width + x) * 3;
    EXPECT_NEAR(p[0], want.r, 40);
    EXPECT_NEAR(p[1], want.g, 40);
    EXPECT_NEAR(p[2], want.b, 40);
  }
}

std::vector<GeometryCase> GeometryCases() {
  std::vector<GeometryCase> cases;
  for (int rotation : {0, 90, 180, 270})
    for (bool flipH : {false, true})
      for (bool flipV : {false, true}) cases.push_back({rotation, flipH, flipV, 0, 0, 0, 0, 0, 0});
  cases.push_back({90, false, false, 4, 8, 44, 56, 0, 0});     // crop only
  cases.push_back({0, true, false, 8, 4, 56, 40, 96, 64});     // crop and scale up
  cases.push_back({270, false, true, 0, 0, 0, 0, 20, 36});     // turned and scaled down
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Conversion, Geometry, ::testing::ValuesIn(GeometryCases()));

TEST_F(ConversionTest, TwoCodecsShareOneTrackAndDecodeWhole) {
  const std::string source = TwoSecondSource(false);
  ExportPlan plan;
  plan.video = {{MakeVideoSetting(kJpeg, tav::kQualityNormal, 30), 0, 1}, {MakeVideoSetting(kAvc, tav::kQualityNormal, 30), 1, 2}};
  ASSERT_EQ(ExportMovie(source, mOutput, plan), 0);
  std::string streams;
  RunCommand("ffprobe -v error -show_entries stream=index,codec_type -of csv=p=0 " + mOutput, &streams);
  EXPECT_EQ(std::count(streams.begin(), streams.end(), '\n'), 1) << streams;
  EXPECT_EQ(ProbePackets(mOutput, "v:0").size(), 60u);
  std::string errors;
  EXPECT_TRUE(DecodesCleanly(mOutput, &errors)) << errors;
  const auto fields = ProbeStream(mOutput, "v:0", true);
  EXPECT_EQ(Number(fields, "nb_read_frames"), 60);
  // Readers take one codec per track: the writer stores the later span with the first
  // segment's compressor, so every frame is JPEG.
  EXPECT_EQ(fields.count("codec_name") ? fields.at("codec_name") : "", "mjpeg");
}

// An intra-only compressor encodes several frames at once: they still reach the file in
// order, each with its own duration, across a change of segment.
TEST_F(ConversionTest, FramesEncodedTogetherKeepTheirOrderAndDurations) {
  const std::string source = TwoSecondSource(false);
  constexpr tav::OSType kProRes = tav::FourCC("apcn");
  ExportPlan plan;
  plan.video = {{MakeVideoSetting(kProRes, tav::kQualityNormal, 15), 0, 1},
                {MakeVideoSetting(kProRes, tav::kQualityHigh, 30), 1, 2}};
  ScriptedProgress progress;
  plan.services.progress = &progress;
  ASSERT_EQ(ExportMovie(source, mOutput, plan), 0);
  const auto packets = ProbePackets(mOutput, "v:0");
  ASSERT_EQ(packets.size(), 45u);
  EXPECT_EQ(progress.videoSamples, 45);
  EXPECT_EQ(progress.keyFrames, 45);
  // The centre pixel's grey level of every frame, in file order.
  std::string grey;
  ASSERT_EQ(RunCommand("ffmpeg -v error -i '" + mOutput + "' -vf crop=2:2 -vsync passthrough -pix_fmt gray -f rawvideo -", &grey), 0);
  ASSERT_EQ(grey.size(), 45u * 4);
  for (std::size_t i = 0; i < 45; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(packets[i].duration, i < 15 ? 40 : 20);
    const int sourceFrame = i < 15 ? int(2 * i) : int(i) + 15;
    EXPECT_NEAR(std::uint8_t(grey[4 * i]), 4 * sourceFrame, 1);
  }
}

TEST_F(ConversionTest, SoundOnlyAndVideoOnlySources) {
  // The model opens only movies with pictures; the engine itself converts the sound alone.
  const std::string toneOnly = mFolder + "/tone.mov";
  ASSERT_EQ(WriteToneMovie(toneOnly, 1.0, 48000, 2, "aac", false), "");
  tav::OwnedAtomContainer sound(MakeSoundSetting(tav::FourCC("twos"), 48000, 2, 16));
  TArray<tav::AtomContainer> audio;
  audio.AddItem(sound.get());
  TArray<TimeRange*> cuts;
  TimeRange cut{Seconds(0.25), Seconds(0.5)};
  cuts.AddItem(&cut);
  SConversionParameters parameters;
  parameters.audioSegments = &audio;
  parameters.timeRanges = &cuts;
  ASSERT_EQ(RunConversion(SpecOf(toneOnly), SpecOf(mOutput), parameters, {}), 0);
  EXPECT_TRUE(ProbeStream(mOutput, "v:0").empty());
  EXPECT_NEAR(StreamSeconds(mOutput, "a:0"), 0.75, 0.03);

  const std::string pictures = TwoSecondSource(false);
  ExportPlan videoPlan;
  videoPlan.video = {{MakeVideoSetting(kJpeg, tav::kQualityNormal, 30), 0, 2}};
  videoPlan.sound = MakeSoundSetting(tav::FourCC("twos"), 48000, 2, 16);
  ASSERT_EQ(ExportMovie(pictures, mOutput, videoPlan), 0);
  EXPECT_TRUE(ProbeStream(mOutput, "a:0").empty());
  EXPECT_EQ(ProbePackets(mOutput, "v:0").size(), 60u);
}

TEST_F(ConversionTest, SoundOfEveryRegisteredTypeStaysWithinAPacket) {
  const std::string source = TwoSecondSource();
  const std::int16_t count = tav::CountSoundCompressors();
  ASSERT_GT(count, 0);
  for (std::int16_t i = 1; i <= count; ++i) {
    tav::SoundCompressorInfo info;
    ASSERT_EQ(tav::GetSoundCompressorInfo(i, &info), 0);
    const std::string name(reinterpret_cast<const char*>(info.name) + 1, info.name[0]);
    SCOPED_TRACE(name);
    // A rate, channel count and sample size the compressor takes.
    std::int32_t rate = 0;
    for (std::int32_t candidate : {44100, 48000, 32000, 22050, 16000, 8000})
      if (tav::CheckSoundSettings(info.type, std::uint32_t(candidate) << 16, 2, 16) == 0 ||
          tav::CheckSoundSettings(info.type, std::uint32_t(candidate) << 16, 1, 16) == 0) {
        rate = candidate;
        break;
      }
    if (rate == 0) rate = info.anyRate ? info.maxRate : info.rates[0];
    const std::int16_t channels = tav::CheckSoundSettings(info.type, std::uint32_t(rate) << 16, 2, 16) == 0 ? 2 : 1;
    std::int16_t size = 16;
    for (std::int16_t bits : {16, 24, 8, 32, 64})
      if (tav::CheckSoundSettings(info.type, std::uint32_t(rate) << 16, channels, bits) == 0) {
        size = bits;
        break;
      }
    ExportPlan plan;
    plan.video = {{MakeVideoSetting(kJpeg, tav::kQualityLow, 10), 0, 2}};
    plan.sound = MakeSoundSetting(info.type, std::uint32_t(rate), channels, size);
    plan.cuts = {{0.5, 0.9}};
    ASSERT_EQ(ExportMovie(source, mOutput, plan), 0);
    const auto packets = ProbePackets(mOutput, "a:0");
    ASSERT_FALSE(packets.empty());
    const auto fields = ProbeStream(mOutput, "a:0");
    const std::string base = fields.count("time_base") ? fields.at("time_base") : "1/1";
    const double unit = 1.0 / std::atof(base.substr(base.find('/') + 1).c_str());
    std::int64_t longest = 0;
    for (const auto& packet : packets) longest = std::max(longest, packet.duration);
    EXPECT_NEAR(StreamSeconds(mOutput, "a:0"), MovieSeconds(source) - 0.4, double(longest) * unit + 1.0 / 600);
    EXPECT_TRUE(DecodesCleanly(mOutput));
  }
}

TEST_F(ConversionTest, CancelInEitherPassWritesNothingAndAnswersNoError) {
  const std::string source = TwoSecondSource();
  for (std::int16_t caption : {kCaptionVideoPass, kCaptionSoundPass, kCaptionWriting}) {
    SCOPED_TRACE(caption);
    ScriptedProgress progress;
    progress.cancelInCaption = caption;
    progress.cancelAfter = caption == kCaptionVideoPass ? 10 : 0;
    ExportPlan plan;
    plan.video = {{MakeVideoSetting(kJpeg, tav::kQualityNormal, 30), 0, 2}};
    plan.sound = MakeSoundSetting(tav::FourCC("twos"), 44100, 2, 16);
    plan.services.progress = &progress;
    EXPECT_EQ(ExportMovie(source, mOutput, plan), 0);
    EXPECT_TRUE(Leftovers().empty()) << ::testing::PrintToString(Leftovers());
    EXPECT_EQ(progress.closed, 1);
    // A cancelled video pass skips the sound pass.
    if (caption == kCaptionVideoPass) {
      EXPECT_EQ(progress.captions, std::vector<std::int16_t>{kCaptionVideoPass});
    }
  }
}

TEST_F(ConversionTest, FailuresAnswerTheirOwnCodeAndLeaveNothing) {
  const std::string source = TwoSecondSource(false);
  ExportPlan plan;
  plan.video = {{MakeVideoSetting(kJpeg, tav::kQualityNormal, 30), 0, 2}};
  EXPECT_EQ(ExportMovie(source, mFolder + "/no such folder/out.mov", plan), tav::err::kDirectoryNotFound);

  // An output frame the memory cannot hold.
  ExportPlan huge;
  huge.video = {{MakeVideoSetting(kJpeg, tav::kQualityNormal, 30), 0, 2}};
  huge.configure = [](CKestroVideoDocModel& ioModel) {
    ioModel.SetCustomSize(true);
    ioModel.SetKeepProportions(false);
    ioModel.SetOutputWidth(32000);
    ioModel.SetOutputHeight(32000);
  };
  EXPECT_EQ(ExportMovie(source, mOutput, huge), tav::err::kMemoryFull);

  // Filters without the effects layer are refused rather than dropped.
  ExportPlan filtered;
  filtered.video = {{MakeVideoSetting(kJpeg, tav::kQualityNormal, 30), 0, 2}};
  filtered.configure = [](CKestroVideoDocModel& ioModel) {
    tav::AtomContainer filter = nullptr;
    tav::NewAtomContainer(&filter);
    ioModel.AddFilter(filter);
  };
  EXPECT_EQ(ExportMovie(source, mOutput, filtered), tav::err::kParamError);
  EXPECT_TRUE(Leftovers().empty()) << ::testing::PrintToString(Leftovers());
}

// The effects layer as a test drives it: filters render or fail as told.
class ScriptedFrames : public IFrameProcessor {
 public:
  bool ApplyFilters(tav::GWorldPtr, const TArray<tav::AtomContainer>& inFilters) override {
    ++calls;
    EXPECT_GT(inFilters.GetCount(), 0u);
    return calls <= failAfter;
  }
  void PlaceRect(const tav::Rect&, tav::Rect&, std::int32_t) override {}
  int failAfter = 0;
  int calls = 0;
};

TEST_F(ConversionTest, AFilterThatFailsToRenderFailsTheExport) {
  const std::string source = TwoSecondSource(false);
  for (int failAfter : {0, 30}) {
    SCOPED_TRACE(failAfter);
    ScriptedFrames frames;
    frames.failAfter = failAfter;
    ExportPlan plan;
    plan.video = {{MakeVideoSetting(kJpeg, tav::kQualityNormal, 30), 0, 2}};
    plan.configure = [](CKestroVideoDocModel& ioModel) {
      tav::AtomContainer filter = nullptr;
      tav::NewAtomContainer(&filter);
      ioModel.AddFilter(filter);
    };
    plan.services.frames = &frames;
    EXPECT_EQ(ExportMovie(source, mOutput, plan), tav::err::kCodecError);
    EXPECT_EQ(frames.calls, failAfter + 1) << "the run stops at the frame that failed";
    EXPECT_TRUE(Leftovers().empty()) << ::testing::PrintToString(Leftovers());
  }
}

TEST_F(ConversionTest, ServicesServeOneConvertAndAreNotKept) {
  const std::string source = TwoSecondSource(false);
  UFileTypeTranslator::RegisterFileType(tav::FourCC("MooV"), "mov", "Movie");
  CKestroVideoDocModel model;
  ASSERT_TRUE(model.OpenSource(SpecOf(source)));
  model.PlaceVideoSegment(MakeVideoSetting(kJpeg, tav::kQualityNormal, 30), model.GetDuration());
  tav::AtomContainer filter = nullptr;
  tav::NewAtomContainer(&filter);
  model.AddFilter(filter);
  {
    ScriptedFrames frames;
    frames.failAfter = 1000;
    SConversionServices services;
    services.frames = &frames;
    ASSERT_EQ(model.Convert(SpecOf(mOutput), tav::FourCC("MooV"), services), 0);
    EXPECT_EQ(frames.calls, 60);
  }
  // The frames object is gone: a later run without services must not reach it.
  EXPECT_EQ(model.Convert(SpecOf(mFolder + "/again.mov"), tav::FourCC("MooV")), tav::err::kParamError);
}

TEST_F(ConversionTest, ConvertFitsTheSegmentsToTheSource) {
  const std::string source = TwoSecondSource(false);
  UFileTypeTranslator::RegisterFileType(tav::FourCC("MooV"), "mov", "Movie");
  CKestroVideoDocModel model;
  ASSERT_TRUE(model.OpenSource(SpecOf(source)));
  for (std::int32_t quality : {tav::kQualityNormal, tav::kQualityHigh, tav::kQualityLow})
    model.PlaceVideoSegment(MakeVideoSetting(kJpeg, quality, 30), model.GetDuration());
  ASSERT_EQ(model.CountVideoSegments(), 3u);
  // One running over the end, one starting after it.
  SetSegmentSpan(model.GetVideoSegment(1), TimeRange{Seconds(0), Seconds(0.5)});
  SetSegmentSpan(model.GetVideoSegment(2), TimeRange{Seconds(0.5), Seconds(3)});
  SetSegmentSpan(model.GetVideoSegment(3), TimeRange{Seconds(2.5), Seconds(4)});
  ASSERT_EQ(model.Convert(SpecOf(mOutput), tav::FourCC("MooV")), 0);
  ASSERT_EQ(model.CountVideoSegments(), 2u);
  TimeRange span;
  GetSegmentSpan(model.GetVideoSegment(1), span);
  EXPECT_EQ(CompareTimes(span.end, Seconds(0.5)), 0) << "the segment before the dropped one keeps its span";
  GetSegmentSpan(model.GetVideoSegment(2), span);
  EXPECT_EQ(CompareTimes(span.end, model.GetDuration()), 0);
  EXPECT_EQ(model.CountTimeRanges(), 0u) << "the dropped segment leaves no cut behind";
  EXPECT_EQ(ProbePackets(mOutput, "v:0").size(), 60u);
}

TEST_F(ConversionTest, TheLastSegmentIsStretchedToTheEnd) {
  const std::string source = TwoSecondSource(false);
  ExportPlan plan;
  plan.video = {{MakeVideoSetting(kJpeg, tav::kQualityNormal, 30), 0, 1}};
  ASSERT_EQ(ExportMovie(source, mOutput, plan), 0);
  EXPECT_EQ(ProbePackets(mOutput, "v:0").size(), 60u);
}

}  // namespace
