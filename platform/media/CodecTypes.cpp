/*
 * Translates between the platform's four-character types and FFmpeg's ids and formats in both
 * directions. Video lookups scan the compressor rows of CodecRows, and depths and sound types scan
 * the local tables below. Every lookup takes the first entry that matches, so table order decides
 * what a shared id maps back to.
 */
#include "platform/media/CodecTypes.h"

#include "platform/media/CodecRegistry.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace tav::media {
namespace {

struct RawDepthPair {
  int depth;
  AVPixelFormat format;
};

// Depths and formats are each distinct here, so the two raw lookups invert each other exactly.
constexpr RawDepthPair kRawDepths[] = {
    {24, AV_PIX_FMT_RGB24}, {32, AV_PIX_FMT_ARGB}, {16, AV_PIX_FMT_RGB555BE},
    {8, AV_PIX_FMT_PAL8},   {40, AV_PIX_FMT_GRAY8},
};

}  // namespace

AVCodecID VideoCodecIdOfType(CodecType inType) {
  for (const CodecDescriptor& codec : CodecRows()) {
    if (codec.type == inType) return codec.codecId;
  }
  return AV_CODEC_ID_NONE;
}

// The row of that id and profile; failing that, the first row of the id.
CodecType VideoTypeOfCodecId(AVCodecID inId, int inProfile) {
  // Rows whose profile is -1 never match by profile; they and any other row of the id only serve
  // as this fallback. The result is 0 when no row has the id.
  CodecType first = 0;
  for (const CodecDescriptor& codec : CodecRows()) {
    if (codec.codecId != inId) continue;
    if (codec.profile >= 0 && codec.profile == inProfile) return codec.type;
    if (!first) first = codec.type;
  }
  return first;
}

// Reverses the byte order, so 0x6A706567 becomes 0x6765706A; TypeOfAvTag applies the same swap and
// undoes it.
unsigned AvTagOfType(CodecType inType) { return __builtin_bswap32(inType); }

CodecType TypeOfAvTag(unsigned inTag) { return __builtin_bswap32(inTag); }

// Only ProRes rows count, so a type of another codec gives -1 even when its row has a profile.
int ProResProfileOfType(CodecType inType) {
  for (const CodecDescriptor& codec : CodecRows()) {
    if (codec.type == inType && codec.codecId == AV_CODEC_ID_PRORES) return codec.profile;
  }
  return -1;
}

CodecType ProResTypeOfProfile(int inProfile) {
  for (const CodecDescriptor& codec : CodecRows()) {
    if (codec.codecId == AV_CODEC_ID_PRORES && codec.profile == inProfile) return codec.type;
  }
  return 0;
}

AVPixelFormat RawPixelFormatOfDepth(int inDepth) {
  for (const auto& pair : kRawDepths) {
    if (pair.depth == inDepth) return pair.format;
  }
  return AV_PIX_FMT_NONE;
}

int RawDepthOfPixelFormat(AVPixelFormat inFormat) {
  for (const auto& pair : kRawDepths) {
    if (pair.format == inFormat) return pair.depth;
  }
  return 0;
}

namespace {

struct SoundTypePair {
  OSType type;
  int sampleSize;  // 0: any
  AVCodecID id;
};

// Types first in this table win when an id maps back.
constexpr SoundTypePair kSoundTypes[] = {
    {FourCC("raw "), 8, AV_CODEC_ID_PCM_U8},        {FourCC("twos"), 16, AV_CODEC_ID_PCM_S16BE},
    {FourCC("twos"), 8, AV_CODEC_ID_PCM_S8},        {FourCC("sowt"), 16, AV_CODEC_ID_PCM_S16LE},
    {FourCC("in24"), 24, AV_CODEC_ID_PCM_S24BE},    {FourCC("in32"), 32, AV_CODEC_ID_PCM_S32BE},
    {FourCC("fl32"), 32, AV_CODEC_ID_PCM_F32BE},    {FourCC("fl64"), 64, AV_CODEC_ID_PCM_F64BE},
    {FourCC("ulaw"), 0, AV_CODEC_ID_PCM_MULAW},     {FourCC("alaw"), 0, AV_CODEC_ID_PCM_ALAW},
    {FourCC("ima4"), 0, AV_CODEC_ID_ADPCM_IMA_QT},  {FourCC("mp4a"), 0, AV_CODEC_ID_AAC},
    {FourCC("aac "), 0, AV_CODEC_ID_AAC},           {FourCC("alac"), 0, AV_CODEC_ID_ALAC},
    // Uncompressed: the sample size picks the PCM type.
    {FourCC("NONE"), 8, AV_CODEC_ID_PCM_U8},        {FourCC("NONE"), 16, AV_CODEC_ID_PCM_S16BE},
    {FourCC("NONE"), 24, AV_CODEC_ID_PCM_S24BE},    {FourCC("NONE"), 32, AV_CODEC_ID_PCM_S32BE},
};

}  // namespace

// For example, 'twos' with 8 bits skips the 16-bit row and gets PCM_S8, while 'NONE' with 12 bits
// matches no row and gives AV_CODEC_ID_NONE.
AVCodecID SoundCodecIdOfType(OSType inType, int inSampleSize) {
  for (const auto& pair : kSoundTypes) {
    if (pair.type == inType && (pair.sampleSize == 0 || pair.sampleSize == inSampleSize)) return pair.id;
  }
  return AV_CODEC_ID_NONE;
}

// Because the first row wins, PCM_U8 gives 'raw ' rather than 'NONE', and AAC gives 'mp4a'.
OSType SoundTypeOfCodecId(AVCodecID inId) {
  for (const auto& pair : kSoundTypes) {
    if (pair.id == inId) return pair.type;
  }
  return 0;
}

AVSampleFormat SoundSampleFormatOfSize(const AVSampleFormat* inFormats, int inSampleSize) {
  if (!inFormats) return AV_SAMPLE_FMT_NONE;
  AVSampleFormat best = AV_SAMPLE_FMT_NONE;
  int bestBits = 0;
  for (const AVSampleFormat* format = inFormats; *format != AV_SAMPLE_FMT_NONE; ++format) {
    const int bits = av_get_bytes_per_sample(*format) * 8;
    // The narrowest format that holds the size; failing that, the widest there is.
    const bool holds = bits >= inSampleSize;
    const bool bestHolds = bestBits >= inSampleSize;
    // For example, with {S16, S32, FLT} and 24 bits, S16 is taken first, S32 replaces it because
    // it holds the size, and FLT is not narrower. With 64 bits none holds, so the widest, S32,
    // wins.
    if (best == AV_SAMPLE_FMT_NONE || (holds && (!bestHolds || bits < bestBits)) || (!holds && !bestHolds && bits > bestBits)) {
      best = *format;
      bestBits = bits;
    }
  }
  return best;
}

}  // namespace tav::media
