// Types of movie writing and sound conversion. Tracks and media belong to the movie made
// by CreateMovieFile and go with it (DisposeMovie); the program holds them as references.
#pragma once

#include <cstdint>

namespace tav {

struct TrackRecord;
using Track = TrackRecord*;
struct MediaRecord;
using Media = MediaRecord*;

// CreateMovieFile flags.
constexpr std::int32_t kCreateMovieFileDeleteCurFile = std::int32_t(0x80000000u);
constexpr std::int32_t kCreateMovieFileDontCreateResFile = 0x10000000;

// FlattenMovieData flags.
constexpr std::int32_t kFlattenAddMovieToDataFork = 0x01;
constexpr std::int32_t kFlattenCompressMovieResource = 0x20;
constexpr std::int32_t kFlattenForceMovieResourceBeforeMovieData = 0x40;

// AddMediaSample flags: a sample that is not a key frame.
constexpr std::int16_t kMediaSampleNotSync = 0x0001;

// Progress of a sound conversion: inDone of inTotal sample frames. Any answer other than 0
// (-128 when the user cancels) stops the conversion, which then answers it.
using SoundProgressProc = std::int16_t (*)(std::int32_t inDone, std::int32_t inTotal, void* inRefCon);

// A sound compressor as the settings dialog offers it.
struct SoundCompressorInfo {
  std::uint32_t type = 0;         // the compression type a setting names ('ssct')
  std::uint32_t fileType = 0;     // the sample description type written into movies
  unsigned char name[64] = {};    // length-prefixed
  std::int16_t minChannels = 1;
  std::int16_t maxChannels = 2;
  std::uint32_t sampleSizes = 0;  // bit n set: a sample size of 8 * (n + 1) bits
  std::int32_t minRate = 0;       // Hz
  std::int32_t maxRate = 0;
  bool anyRate = false;           // every rate in [minRate, maxRate]; else only rates[]
  std::int16_t rateCount = 0;     // the rates a dialog offers
  std::int32_t rates[16] = {};
  bool lossless = false;
};

}  // namespace tav

namespace tav::err {
constexpr std::int16_t kInvalidSoundCompression = -223;  // no such sound compressor
}  // namespace tav::err
