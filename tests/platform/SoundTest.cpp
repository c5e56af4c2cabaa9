// Sound compressors and sound conversion: every registered type written into a movie and
// read back by ffprobe, stretches that continue one another, silence, cancelling.
#include <cmath>
#include <cstring>
#include <vector>

#include "tests/platform/MediaTestSupport.h"
#include "tests/support/WriterFixtures.h"

namespace tav::test {
namespace {

constexpr std::int32_t kCreateFlags = kCreateMovieFileDeleteCurFile | kCreateMovieFileDontCreateResFile;
constexpr std::int32_t kFlattenFlags = kFlattenAddMovieToDataFork | kFlattenForceMovieResourceBeforeMovieData;

std::string NameOf(const SoundCompressorInfo& inInfo) {
  return std::string(reinterpret_cast<const char*>(inInfo.name) + 1, inInfo.name[0]);
}

struct Setting {
  OSType type;
  std::int16_t sampleSize;
  std::int32_t rate;
  std::int16_t channels;
};

struct Progress {
  std::vector<std::pair<std::int32_t, std::int32_t>> calls;
  int cancelAt = -1;  // answer -128 on this call
  static std::int16_t Report(std::int32_t inDone, std::int32_t inTotal, void* inRefCon) {
    auto* self = static_cast<Progress*>(inRefCon);
    self->calls.emplace_back(inDone, inTotal);
    return int(self->calls.size()) - 1 == self->cancelAt ? err::kUserCancelled : 0;
  }
};

using Stretches = std::vector<std::pair<TimeValue, TimeValue>>;  // from, to in 1/600 s

// Converts the stretches of the source one after another into one sound media, as a
// conversion does between cut ranges, flattens into inOutput and answers the first error.
OSErr ConvertInto(const std::string& inSource, const std::string& inTemporary, const std::string& inOutput,
                  const Setting& inSetting, const Stretches& inStretches, Progress* ioProgress = nullptr) {
  ScopedMovie source(inSource);
  if (source.error()) return source.error();
  media::SetMovieTimeScale(source.get(), 600);
  const FSSpec temporary = SpecOf(inTemporary);
  OwnedMovieFile file;
  OwnedMovie movie;
  OSErr result = media::CreateMovieFile(&temporary, FourCC("TVOD"), 0, kCreateFlags, file.out(), movie.out());
  if (result) return result;
  Track track = media::NewMovieTrack(movie.get(), 0, 0, 0x100);
  Media sound = media::NewTrackMedia(track, kSoundMediaType, inSetting.rate, nullptr, 0);
  result = media::BeginMediaEdits(sound);
  for (std::size_t i = 0; result == 0 && i < inStretches.size(); ++i) {
    const auto [from, to] = inStretches[i];
    result = media::ConvertMovieSound(source.get(), from, to - from, inSetting.type,
                                      std::uint32_t(inSetting.rate) << 16, inSetting.channels, inSetting.sampleSize,
                                      sound, ioProgress ? &Progress::Report : nullptr, ioProgress);
  }
  const OSErr ended = media::EndMediaEdits(sound);
  if (result == 0) result = ended;
  if (result == 0) result = media::InsertMediaIntoTrack(track, 0, 0, media::GetMediaDuration(sound), 0x10000);
  std::int16_t resID = -1;
  const OSErr added = media::AddMovieResource(movie.get(), file.get(), &resID, nullptr);
  if (result == 0) result = added;
  file.reset();
  if (result == 0) {
    const FSSpec output = SpecOf(inOutput);
    result = media::FlattenMovieData(movie.get(), kFlattenFlags, &output, FourCC("TVOD"), -1, kCreateFlags);
  }
  movie.reset();
  media::DeleteMovieFile(&temporary);
  return result;
}

class SoundTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    InitializeLibraryOnce();
    sFolder = FreshFolder("sound");
    sTone = sFolder + "/tone.mov";
    ASSERT_EQ(WriteToneMovie(sTone, 2.0, 48000, 2, "pcm_s16le", true), "");
  }
  static inline std::string sFolder;
  static inline std::string sTone;
};

TEST_F(SoundTest, RegistryListsTheCompressorsWithWhatTheyTake) {
  std::vector<OSType> listed;
  for (std::int16_t i = 1; i <= media::CountSoundCompressors(); ++i) {
    SoundCompressorInfo info;
    ASSERT_EQ(media::GetSoundCompressorInfo(i, &info), 0);
    EXPECT_FALSE(NameOf(info).empty());
    EXPECT_GE(info.maxChannels, 1);
    EXPECT_NE(info.sampleSizes, 0u);
    EXPECT_TRUE(info.anyRate || info.rateCount > 0);
    listed.push_back(info.type);
  }
  for (const char* type : {"NONE", "raw ", "twos", "sowt", "in24", "fl32", "ulaw", "alaw", "ima4", "mp4a", "alac"}) {
    const OSType code = FourCC(*reinterpret_cast<const char(*)[5]>(type));
    EXPECT_NE(std::find(listed.begin(), listed.end(), code), listed.end()) << type;
  }
  SoundCompressorInfo aac;
  ASSERT_EQ(media::FindSoundCompressor(FourCC("aac "), &aac), 0);
  EXPECT_EQ(aac.type, FourCC("mp4a"));
  EXPECT_FALSE(aac.anyRate);
  EXPECT_EQ(media::FindSoundCompressor(FourCC("QDM2"), nullptr), err::kInvalidSoundCompression);
  EXPECT_EQ(media::GetSoundCompressorInfo(0, &aac), err::kParamError);

  struct Check {
    Setting setting;
    OSErr expected;
  };
  const Check checks[] = {
      {{FourCC("NONE"), 8, 22050, 1}, 0},
      {{FourCC("twos"), 16, 44100, 2}, 0},
      {{FourCC("twos"), 24, 44100, 2}, err::kParamError},   // not a size it stores
      {{FourCC("twos"), 16, 44100, 0}, err::kParamError},
      {{FourCC("ima4"), 16, 44100, 3}, err::kParamError},   // at most stereo
      {{FourCC("mp4a"), 16, 12345, 2}, err::kParamError},   // not a rate AAC has
      {{FourCC("mp4a"), 24, 48000, 2}, 0},                  // compressed: decodes to 16
      {{FourCC("alac"), 24, 96000, 2}, 0},
      {{FourCC("fl32"), 32, 1000, 2}, err::kParamError},
      {{FourCC("QDM2"), 16, 44100, 2}, err::kInvalidSoundCompression},
  };
  for (const Check& check : checks) {
    SCOPED_TRACE(testing::Message() << std::hex << check.setting.type << std::dec << " " << check.setting.sampleSize
                                    << " bits " << check.setting.rate << " Hz " << check.setting.channels << " ch");
    EXPECT_EQ(media::CheckSoundSettings(check.setting.type, std::uint32_t(check.setting.rate) << 16,
                                        check.setting.channels, check.setting.sampleSize),
              check.expected);
  }
}

TEST_F(SoundTest, EachTypeIsWrittenAsItsSettingSays) {
  struct Case {
    Setting setting;
    const char* tag;
    const char* sampleFormat;  // as ffmpeg decodes it
    int packetFrames;          // one packet's worth of tolerance on the duration
  };
  const Case cases[] = {
      {{FourCC("NONE"), 16, 44100, 2}, "twos", "s16", 1},
      {{FourCC("NONE"), 8, 22050, 1}, "raw ", "u8", 1},
      {{FourCC("raw "), 8, 11025, 2}, "raw ", "u8", 1},
      {{FourCC("twos"), 16, 48000, 1}, "twos", "s16", 1},
      {{FourCC("twos"), 8, 22050, 2}, "sowt", "u8", 1},  // 8-bit signed: the muxer's tag, same bytes
      {{FourCC("sowt"), 16, 32000, 2}, "sowt", "s16", 1},
      {{FourCC("in24"), 24, 48000, 2}, "in24", "s32", 1},
      {{FourCC("in32"), 32, 44100, 2}, "in32", "s32", 1},
      {{FourCC("fl32"), 32, 44100, 2}, "fl32", "flt", 1},
      {{FourCC("fl64"), 64, 44100, 1}, "fl64", "dbl", 1},
      {{FourCC("ulaw"), 16, 8000, 1}, "ulaw", "s16", 1},
      {{FourCC("alaw"), 16, 16000, 2}, "alaw", "s16", 1},
      {{FourCC("ima4"), 16, 22050, 2}, "ima4", "s16p", 64},
      {{FourCC("aac "), 16, 44100, 2}, "mp4a", "fltp", 1024},
      {{FourCC("mp4a"), 16, 32000, 1}, "mp4a", "fltp", 1024},
      {{FourCC("alac"), 16, 44100, 2}, "alac", "s16p", 4096},
      {{FourCC("alac"), 24, 48000, 2}, "alac", "s32p", 4096},
  };
  for (const Case& c : cases) {
    const std::string name = std::string(c.tag) + "-" + std::to_string(c.setting.sampleSize) + "-" +
                             std::to_string(c.setting.rate) + "-" + std::to_string(c.setting.channels);
    SCOPED_TRACE(name);
    const std::string output = sFolder + "/" + name + ".mov";
    // Two stretches that run on into each other, 1.5 s in all.
    ASSERT_EQ(ConvertInto(sTone, sFolder + "/Temporary Movie", output, c.setting, {{0, 300}, {300, 900}}), 0);
    const auto stream = ProbeStream(output, "a:0");
    ASSERT_FALSE(stream.empty());
    EXPECT_EQ(stream.at("codec_tag_string"), c.tag);
    EXPECT_EQ(stream.at("sample_rate"), std::to_string(c.setting.rate));
    EXPECT_EQ(stream.at("channels"), std::to_string(c.setting.channels));
    EXPECT_EQ(stream.at("sample_fmt"), c.sampleFormat);
    if (c.setting.type == FourCC("alac")) {
      EXPECT_EQ(stream.at("bits_per_raw_sample"), std::to_string(c.setting.sampleSize));
    }
    EXPECT_NEAR(std::stod(stream.at("duration")), 1.5, double(c.packetFrames) / c.setting.rate + 1e-6);
    const auto volume = MeanVolume(output);
    ASSERT_TRUE(volume);
    EXPECT_NEAR(*volume, -9.0, 1.0);  // the tone came through at its level
    std::string errors;
    EXPECT_TRUE(DecodesCleanly(output, &errors)) << errors;
  }
}

// The output's samples as floats, one channel, at its own rate.
std::vector<float> DecodedSamples(const std::string& inPath) {
  const std::string raw = inPath + ".f32";
  RunCommand("ffmpeg -nostdin -v error -y -i '" + inPath + "' -map 0:a:0 -ac 1 -f f32le '" + raw + "'");
  const std::vector<std::uint8_t> bytes = ReadFileBytes(raw);
  std::vector<float> samples(bytes.size() / sizeof(float));
  std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(float));
  return samples;
}

TEST_F(SoundTest, StretchesComeFromTheirPlaceInTheSource) {
  // The source's tone at 0.25 to 0.75 s, then at 1.0 to 1.5 s (a range between cut out):
  // each output sample must be the tone's value at its source time.
  const std::string aacSource = sFolder + "/tone-aac.mov";
  MovieSpec spec;
  spec.colors = {kRed, kGreen};
  spec.frameTicks = 600;
  spec.lastDuration = 600;
  spec.tone = true;
  ASSERT_EQ(WriteMovie(aacSource, spec), "");
  for (const std::string& source : {sTone, aacSource}) {
    SCOPED_TRACE(source);
    const std::string output = sFolder + "/placed.mov";
    ASSERT_EQ(ConvertInto(source, sFolder + "/Temporary Movie", output, {FourCC("twos"), 16, 48000, 1},
                          {{150, 450}, {600, 900}}),
              0);
    const std::vector<float> samples = DecodedSamples(output);
    ASSERT_EQ(samples.size(), 48000u);
    double error = 0;
    for (std::size_t i = 0; i < samples.size(); ++i) {
      const double t = (i < 24000 ? 0.25 : 0.5) + double(i) / 48000;
      const double expected = 0.5 * std::sin(2 * M_PI * 440.0 * t);
      error += (samples[i] - expected) * (samples[i] - expected);
    }
    EXPECT_LT(std::sqrt(error / double(samples.size())), 0.02);  // a shift of 0.1 ms gives more
  }
}

TEST_F(SoundTest, ASourceWithoutSoundGivesSilenceOfTheFullLength) {
  const std::string source = sFolder + "/silent-source.mov";
  MovieSpec spec;
  spec.colors = {kRed, kGreen, kBlue};
  spec.frameTicks = 200;
  spec.lastDuration = 200;
  ASSERT_EQ(WriteMovie(source, spec), "");
  const std::string output = sFolder + "/silence.mov";
  ASSERT_EQ(ConvertInto(source, sFolder + "/Temporary Movie", output, {FourCC("twos"), 16, 22050, 2}, {{0, 600}}), 0);
  const auto stream = ProbeStream(output, "a:0");
  EXPECT_NEAR(std::stod(stream.at("duration")), 1.0, 1e-4);
  const auto volume = MeanVolume(output);
  ASSERT_TRUE(volume);
  EXPECT_LT(*volume, -80.0);
}

TEST_F(SoundTest, ProgressRunsToTheEndAndACancelStopsWithMinus128) {
  const Setting setting{FourCC("mp4a"), 16, 48000, 2};
  Progress progress;
  const std::string output = sFolder + "/progress.mov";
  ASSERT_EQ(ConvertInto(sTone, sFolder + "/Temporary Movie", output, setting, {{0, 1200}}, &progress), 0);
  ASSERT_GE(progress.calls.size(), 3u);
  EXPECT_EQ(progress.calls.front().first, 0);
  EXPECT_EQ(progress.calls.back().first, progress.calls.back().second);
  EXPECT_EQ(progress.calls.back().second, 96000);
  for (std::size_t i = 1; i < progress.calls.size(); ++i) EXPECT_GE(progress.calls[i].first, progress.calls[i - 1].first);

  const std::string folder = FreshFolder("sound-cancel");
  Progress cancelling;
  cancelling.cancelAt = 2;
  EXPECT_EQ(ConvertInto(sTone, folder + "/Temporary Movie", folder + "/out.mov", setting, {{0, 1200}}, &cancelling),
            err::kUserCancelled);
  EXPECT_EQ(cancelling.calls.size(), 3u);
  EXPECT_TRUE(FolderEntries(folder).empty());
}

TEST_F(SoundTest, AStretchWithAnotherSettingIsRefused) {
  ScopedMovie source(sTone);
  ASSERT_EQ(source.error(), 0);
  const FSSpec temporary = SpecOf(sFolder + "/Temporary Movie");
  OwnedMovie movie;
  ASSERT_EQ(media::CreateMovieFile(&temporary, 0, 0, kCreateFlags, nullptr, movie.out()), 0);
  Track track = media::NewMovieTrack(movie.get(), 0, 0, 0x100);
  Media sound = media::NewTrackMedia(track, kSoundMediaType, 44100, nullptr, 0);
  const TimeScale scale = media::GetMovieTimeScale(source.get());
  EXPECT_EQ(media::ConvertMovieSound(source.get(), 0, scale / 2, FourCC("twos"), 44100u << 16, 2, 16, sound, nullptr, nullptr), 0);
  EXPECT_EQ(media::ConvertMovieSound(source.get(), scale / 2, scale / 2, FourCC("sowt"), 44100u << 16, 2, 16, sound, nullptr,
                                     nullptr),
            err::kParamError);
  EXPECT_EQ(media::ConvertMovieSound(source.get(), scale / 2, scale / 2, FourCC("twos"), 44100u << 16, 2, 16, nullptr, nullptr,
                                     nullptr),
            err::kParamError);
  EXPECT_GT(media::GetMediaSampleCount(sound), 0);
  movie.reset();
  EXPECT_EQ(media::DeleteMovieFile(&temporary), 0);
}

}  // namespace
}  // namespace tav::test
