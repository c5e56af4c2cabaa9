// Helpers for the tests of movie writing and sound conversion: uncompressed frames and their
// image descriptions, sound movies made by the ffmpeg command line, and what ffprobe and
// ffmpeg say about a written file.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/MediaFixtures.h"

namespace tav::test {

// An image description record of uncompressed ('raw ') RGB pictures, no extensions.
std::string RawImageDescription(int inWidth, int inHeight);

// A frame of packed R, G, B bytes, one colour.
std::vector<std::uint8_t> SolidRgbFrame(int inWidth, int inHeight, const Rgba& inColor);

// A movie with a 440 Hz tone of amplitude 0.5 (mean volume -9 dB) of that length, written by ffmpeg with the
// named audio encoder; with a small test picture when inVideo.
std::string WriteToneMovie(const std::string& inPath, double inSeconds, int inRate, int inChannels,
                           const std::string& inEncoder, bool inVideo);

// A movie of a test picture (libx264, 30 fps) and a 440 Hz tone made by the ffmpeg command
// line, in whatever container the file name says.
struct SoundSourceSpec {
  double videoSeconds = 2;
  double soundSeconds = 2;
  double soundOffset = 0;     // the sound's first sample plays this late
  int rate = 48000;
  int channels = 2;
  std::string encoder = "aac";  // with its options, e.g. "libmp3lame -b:a 128k"
  std::string videoEncoder = "libx264 -pix_fmt yuv420p -g 12";
};
std::string WriteSoundSource(const std::string& inPath, const SoundSourceSpec& inSpec);

struct ProbedPacket {
  std::int64_t pts = 0;
  std::int64_t duration = 0;
  bool key = false;
};

// Packets of one stream ("v:0", "a:0") in its time base, in file order.
std::vector<ProbedPacket> ProbePackets(const std::string& inPath, const std::string& inStream);

// Stream fields ffprobe reports (codec_tag_string, sample_rate, channels, time_base, ...),
// with "nb_read_frames" when inCountFrames.
std::map<std::string, std::string> ProbeStream(const std::string& inPath, const std::string& inStream,
                                               bool inCountFrames = false);

// ffmpeg decodes the whole file without a complaint; outErrors gets what it said.
bool DecodesCleanly(const std::string& inPath, std::string* outErrors = nullptr);

// Mean volume of the first sound stream in dB (volumedetect); nullopt when it cannot tell.
std::optional<double> MeanVolume(const std::string& inPath);

// Offset of a top-level atom of the file; nullopt when absent.
std::optional<std::int64_t> TopLevelAtomOffset(const std::string& inPath, const char (&inType)[5]);

// Names in a folder (not recursive), sorted.
std::vector<std::string> FolderEntries(const std::string& inFolder);

}  // namespace tav::test
