#include "platform/media/CodecTypes.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace tav::media {
namespace {

struct VideoTypePair {
  CodecType type;
  AVCodecID id;
};

// Types first in this table win when an id maps back.
constexpr VideoTypePair kVideoTypes[] = {
    {FourCC("raw "), AV_CODEC_ID_RAWVIDEO}, {FourCC("jpeg"), AV_CODEC_ID_MJPEG},
    {FourCC("png "), AV_CODEC_ID_PNG},      {FourCC("rle "), AV_CODEC_ID_QTRLE},
    {FourCC("rpza"), AV_CODEC_ID_RPZA},     {FourCC("smc "), AV_CODEC_ID_SMC},
    {FourCC("SVQ1"), AV_CODEC_ID_SVQ1},     {FourCC("cvid"), AV_CODEC_ID_CINEPAK},
    {FourCC("mp4v"), AV_CODEC_ID_MPEG4},    {FourCC("avc1"), AV_CODEC_ID_H264},
    {FourCC("apcn"), AV_CODEC_ID_PRORES},   {FourCC("apco"), AV_CODEC_ID_PRORES},
    {FourCC("apcs"), AV_CODEC_ID_PRORES},   {FourCC("apch"), AV_CODEC_ID_PRORES},
    {FourCC("ap4h"), AV_CODEC_ID_PRORES},   {FourCC("ap4x"), AV_CODEC_ID_PRORES},
    {FourCC("tiff"), AV_CODEC_ID_TIFF},     {FourCC("tga "), AV_CODEC_ID_TARGA},
    {FourCC("sgi "), AV_CODEC_ID_SGI},      {FourCC("hvc1"), AV_CODEC_ID_HEVC},
    {FourCC("2vuy"), AV_CODEC_ID_RAWVIDEO}, {FourCC("v210"), AV_CODEC_ID_V210},
    {FourCC("AVdn"), AV_CODEC_ID_DNXHD},    {FourCC("dvc "), AV_CODEC_ID_DVVIDEO},
    {FourCC("dvcp"), AV_CODEC_ID_DVVIDEO},  {FourCC("dv5n"), AV_CODEC_ID_DVVIDEO},
    {FourCC("dv5p"), AV_CODEC_ID_DVVIDEO},
};

struct ProResPair {
  CodecType type;
  int profile;
};

constexpr ProResPair kProResProfiles[] = {
    {FourCC("apco"), FF_PROFILE_PRORES_PROXY},    {FourCC("apcs"), FF_PROFILE_PRORES_LT},
    {FourCC("apcn"), FF_PROFILE_PRORES_STANDARD}, {FourCC("apch"), FF_PROFILE_PRORES_HQ},
    {FourCC("ap4h"), FF_PROFILE_PRORES_4444},     {FourCC("ap4x"), FF_PROFILE_PRORES_XQ},
};

struct RawDepthPair {
  int depth;
  AVPixelFormat format;
};

constexpr RawDepthPair kRawDepths[] = {
    {24, AV_PIX_FMT_RGB24}, {32, AV_PIX_FMT_ARGB}, {16, AV_PIX_FMT_RGB555BE},
    {8, AV_PIX_FMT_PAL8},   {40, AV_PIX_FMT_GRAY8},
};

}  // namespace

AVCodecID VideoCodecIdOfType(CodecType inType) {
  for (const auto& pair : kVideoTypes) {
    if (pair.type == inType) return pair.id;
  }
  return AV_CODEC_ID_NONE;
}

CodecType VideoTypeOfCodecId(AVCodecID inId, int inProfile) {
  if (inId == AV_CODEC_ID_PRORES) {
    if (const CodecType type = ProResTypeOfProfile(inProfile)) return type;
  }
  for (const auto& pair : kVideoTypes) {
    if (pair.id == inId) return pair.type;
  }
  return 0;
}

unsigned AvTagOfType(CodecType inType) { return __builtin_bswap32(inType); }

CodecType TypeOfAvTag(unsigned inTag) { return __builtin_bswap32(inTag); }

int ProResProfileOfType(CodecType inType) {
  for (const auto& pair : kProResProfiles) {
    if (pair.type == inType) return pair.profile;
  }
  return -1;
}

CodecType ProResTypeOfProfile(int inProfile) {
  for (const auto& pair : kProResProfiles) {
    if (pair.profile == inProfile) return pair.type;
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

AVCodecID SoundCodecIdOfType(OSType inType, int inSampleSize) {
  for (const auto& pair : kSoundTypes) {
    if (pair.type == inType && (pair.sampleSize == 0 || pair.sampleSize == inSampleSize)) return pair.id;
  }
  return AV_CODEC_ID_NONE;
}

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
    if (best == AV_SAMPLE_FMT_NONE || (holds && (!bestHolds || bits < bestBits)) || (!holds && !bestHolds && bits > bestBits)) {
      best = *format;
      bestBits = bits;
    }
  }
  return best;
}

}  // namespace tav::media
