// The sound compressor registry: which compression types exist, what each takes, and the
// encoder set-up a sound setting resolves to.
#pragma once

#include <cstdint>

#include "platform/media/AvSupport.h"
#include "tav/Types.h"

namespace tav::media {

// A sound setting made concrete: the encoder and the exact format it is fed.
struct SoundFormat {
  OSType type = 0;  // the registry's type ('aac ' becomes 'mp4a')
  const AVCodec* encoder = nullptr;
  AVSampleFormat sampleFormat = AV_SAMPLE_FMT_NONE;
  int sampleRate = 0;
  AVChannelLayout layout{};
  int bitsPerSample = 0;  // what a decoder gives back (ALAC: 16 or 24)

  SoundFormat() = default;
  SoundFormat(const SoundFormat&) = delete;
  SoundFormat& operator=(const SoundFormat&) = delete;
  ~SoundFormat() { av_channel_layout_uninit(&layout); }
};

// kInvalidSoundCompression for a type without a compressor, kParamError for a rate, channel
// count or sample size it does not take. inSampleRate is unsigned 16.16; a fraction is
// rounded to whole hertz.
OSErr ResolveSoundFormat(OSType inType, std::uint32_t inSampleRate, int inChannels, int inSampleSize,
                         SoundFormat& outFormat);

// Whether a QuickTime movie carries sound of this codec as it is. Others (Vorbis, Opus,
// FLAC, WMA, ...) are converted when a movie's sound is copied.
bool MovieCarriesSound(AVCodecID inCodec);

}  // namespace tav::media
