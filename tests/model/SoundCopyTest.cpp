// Exports without an audio setting copy the source's sound: whatever container and codec it
// comes in, the output's sound keeps its timing against the picture (checked with ffprobe),
// and sound a QuickTime movie cannot carry is converted instead of lost.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>

#include "tests/support/ExportHelper.h"
#include "tests/support/WriterFixtures.h"

namespace {

using namespace tav::test;

constexpr double kFrame = 1.0 / 30;

double Field(const std::map<std::string, std::string>& inFields, const std::string& inKey) {
  const auto found = inFields.find(inKey);
  return found == inFields.end() || found->second == "N/A" ? -1 : std::atof(found->second.c_str());
}

// Where a stream ends as a player sees it: its start (an empty edit before late sound) plus
// its duration.
double StreamEnd(const std::map<std::string, std::string>& inFields) {
  return std::max(0.0, Field(inFields, "start_time")) + Field(inFields, "duration");
}

// Where a stream ends by its packets: what a decoder gives, whatever the container's header
// estimates (an MP3 in AVI claims more than it holds; Matroska gives no stream lengths).
double PacketEnd(const std::string& inPath, const std::string& inStream) {
  const auto fields = ProbeStream(inPath, inStream);
  const auto base = fields.find("time_base");
  if (base == fields.end()) return -1;
  const auto slash = base->second.find('/');
  const double unit = std::atof(base->second.substr(0, slash).c_str()) / std::atof(base->second.substr(slash + 1).c_str());
  const auto packets = ProbePackets(inPath, inStream);
  if (packets.empty()) return -1;
  std::int64_t first = packets.front().pts, end = first;
  for (const auto& packet : packets) {
    first = std::min(first, packet.pts);
    end = std::max(end, packet.pts + packet.duration);
  }
  return std::max<double>(0, double(first) * unit) + double(end - first) * unit;
}

struct SoundCase {
  const char* name;
  const char* container;
  SoundSourceSpec source;
  const char* codec;      // what ffprobe names the output's sound
  double soundStart = 0;  // where the output's sound starts
  // False where the source's own duration is the container's estimate, which the picture
  // follows (an MP3 in AVI).
  bool pictureFollowsSound = true;
  std::vector<std::pair<double, double>> cuts = {};  // seconds, left out of picture and sound
};

SoundSourceSpec Source(const char* inEncoder, int inRate = 48000, int inChannels = 2, double inVideo = 2,
                       double inSound = 2, double inOffset = 0) {
  SoundSourceSpec spec;
  spec.encoder = inEncoder;
  spec.rate = inRate;
  spec.channels = inChannels;
  spec.videoSeconds = inVideo;
  spec.soundSeconds = inSound;
  spec.soundOffset = inOffset;
  return spec;
}

void PrintTo(const SoundCase& inCase, std::ostream* outStream) { *outStream << inCase.name; }

class SoundCopy : public ::testing::TestWithParam<SoundCase> {};

TEST_P(SoundCopy, SoundKeepsItsTimingRateAndChannels) {
  const SoundCase& sound = GetParam();
  const std::string folder = FreshFolder(std::string("sound-copy-") + sound.name);
  const std::string written = folder + "/source." + sound.container;
  const std::string output = folder + "/out.mov";
  ASSERT_EQ(WriteSoundSource(written, sound.source), "");
  const double sourceSoundEnd = PacketEnd(written, "a:0");
  const double sourcePictureEnd = PacketEnd(written, "v:0");
  // The export helper opens only names the file-type table gives to movies; libav tells the
  // container from the content, so the source takes such a name.
  const std::string source = folder + "/source.mov";
  std::filesystem::rename(written, source);

  ExportPlan plan;
  const double length = std::max(sound.source.videoSeconds, sound.source.soundSeconds + sound.source.soundOffset);
  plan.video = {{MakeVideoSetting(tav::FourCC("jpeg"), tav::kQualityLow, 30), 0, length}};
  plan.cuts = sound.cuts;
  double cut = 0;
  for (const auto& [from, to] : sound.cuts) cut += to - from;
  ASSERT_EQ(ExportMovie(source, output, plan), 0);

  const auto audio = ProbeStream(output, "a:0");
  const auto video = ProbeStream(output, "v:0");
  ASSERT_FALSE(audio.empty()) << "the sound was left out";
  EXPECT_EQ(audio.at("codec_name"), sound.codec);
  EXPECT_EQ(Field(audio, "sample_rate"), sound.source.rate);
  EXPECT_EQ(Field(audio, "channels"), sound.source.channels);
  // The sound plays from where it started in the source to where it ended there; picture and
  // sound that were as long in the source end together.
  EXPECT_NEAR(std::max(0.0, Field(audio, "start_time")), sound.soundStart, kFrame);
  EXPECT_NEAR(StreamEnd(audio), sourceSoundEnd - cut, kFrame);
  // The movie keeps the source's duration: picture that ends first holds its last frame
  // until the sound ends.
  if (sound.pictureFollowsSound && sourceSoundEnd > sourcePictureEnd - kFrame) {
    EXPECT_NEAR(StreamEnd(audio), StreamEnd(video), kFrame);
  }
  std::string errors;
  EXPECT_TRUE(DecodesCleanly(output, &errors)) << errors;
}

INSTANTIATE_TEST_SUITE_P(
    Conversion, SoundCopy,
    ::testing::Values(
        SoundCase{"MatroskaAac", "mkv", Source("aac"), "aac"},
        SoundCase{"Mp4Aac44k", "mp4", Source("aac", 44100), "aac"},
        SoundCase{"AviMp3", "avi", Source("libmp3lame", 44100), "mp3", 0, false},
        SoundCase{"MatroskaMp3", "mkv", Source("libmp3lame", 48000, 1), "mp3"},
        SoundCase{"MovPcm", "mov", Source("pcm_s16le"), "pcm_s16le"},
        SoundCase{"MatroskaPcm", "mkv", Source("pcm_s16le", 44100), "pcm_s16le"},
        SoundCase{"MatroskaAc3FivePointOne", "mkv", Source("ac3", 48000, 6), "ac3"},
        SoundCase{"AviEightBitMono", "avi", Source("pcm_u8", 22050, 1), "pcm_u8"},
        // Not carried by QuickTime movies: lossy sound becomes AAC, lossless becomes ALAC.
        SoundCase{"MatroskaVorbis", "mkv", Source("libvorbis", 44100), "aac"},
        SoundCase{"WebmOpus", "webm", [] {
                    SoundSourceSpec spec = Source("libopus");
                    spec.videoEncoder = "libvpx-vp9 -deadline realtime -cpu-used 8";
                    return spec;
                  }(), "aac"},
        SoundCase{"MatroskaFlac", "mkv", Source("flac", 44100), "alac"},
        SoundCase{"MatroskaVorbisWithCut", "mkv", Source("libvorbis", 44100), "aac", 0, true, {{0.5, 1.0}}},
        SoundCase{"MatroskaPcmWithCut", "mkv", Source("pcm_s16le", 48000), "pcm_s16le", 0, true, {{0.5, 1.0}}},
        // The movie lasts as long as its longest track: the sound is kept whole.
        SoundCase{"SoundLongerThanPicture", "mkv", Source("aac", 48000, 2, 1, 2), "aac"},
        SoundCase{"SoundStartsLate", "mkv", Source("aac", 48000, 2, 2, 1.5, 0.5), "aac", 0.5},
        SoundCase{"ConvertedSoundStartsLate", "mkv", Source("libvorbis", 48000, 2, 2, 1.5, 0.5), "aac", 0.0}),
    [](const auto& inInfo) { return std::string(inInfo.param.name); });

}  // namespace
