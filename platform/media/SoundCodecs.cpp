// Sound compressors: the registry over FFmpeg's audio encoders, as a movie stores them.
#include "platform/media/SoundCodecs.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/media/CodecTypes.h"
#include "platform/media/OperationTable.h"

namespace tav::media {
namespace {

// Turns a sample size in bits into one flag bit, so a set of sizes fits in one mask: Bits(8) is 1,
// Bits(16) is 2, Bits(24) is 4, Bits(64) is 1 << 7. Only multiples of 8 from 8 to 64 give a
// distinct, in-range shift, so callers check the size before using it.
constexpr std::uint32_t Bits(int inSize) { return 1u << (inSize / 8 - 1); }

// One row of the registry; maxChannels and maxRate cap what Describe offers and what
// ResolveSoundFormat accepts, whatever the encoder itself could take.
struct SoundCompressorEntry {
  OSType type;
  const char* name;
  std::uint32_t sampleSizes;  // Bits(n) for each size it takes
  int maxChannels;
  int maxRate;
  bool lossless;
  bool compressed;  // the sample size says what decoding gives back, not the stored form
};

// In the order a dialog lists them. PCM above 65535 Hz is stored as 'lpcm' by movies.
constexpr SoundCompressorEntry kCompressors[] = {
    {FourCC("NONE"), "None", Bits(8) | Bits(16) | Bits(24) | Bits(32), 8, 192000, true, false},
    {FourCC("raw "), "8-bit Unsigned", Bits(8), 8, 192000, true, false},
    {FourCC("twos"), "16-bit Big-Endian", Bits(8) | Bits(16), 8, 192000, true, false},
    {FourCC("sowt"), "16-bit Little-Endian", Bits(16), 8, 192000, true, false},
    {FourCC("in24"), "24-bit Integer", Bits(24), 8, 192000, true, false},
    {FourCC("in32"), "32-bit Integer", Bits(32), 8, 192000, true, false},
    {FourCC("fl32"), "32-bit Floating Point", Bits(32), 8, 192000, true, false},
    {FourCC("fl64"), "64-bit Floating Point", Bits(64), 8, 192000, true, false},
    {FourCC("ulaw"), "mu-Law 2:1", Bits(16), 2, 48000, false, true},
    {FourCC("alaw"), "A-Law 2:1", Bits(16), 2, 48000, false, true},
    {FourCC("ima4"), "IMA 4:1", Bits(16), 2, 48000, false, true},
    {FourCC("mp4a"), "AAC", Bits(16), 8, 96000, false, true},
    {FourCC("alac"), "ALAC Lossless", Bits(16) | Bits(24), 8, 192000, true, true},
};

// Used only when an encoder lists no sample rates: then any rate from kMinRate to the entry's
// maxRate is accepted, and kCommonRates up to that maximum fill the offered list.
constexpr int kMinRate = 8000;
constexpr int kCommonRates[] = {8000, 11025, 16000, 22050, 32000, 44100, 48000, 88200, 96000, 176400, 192000};

// Lets 'aac ' and 'mp4a' find the same entry; the entry, and so what is reported back, always says
// 'mp4a'.
OSType Canonical(OSType inType) { return inType == FourCC("aac ") ? FourCC("mp4a") : inType; }

// Returns the first size, counting up from 8, whose bit is set; for example, ALAC's Bits(16) |
// Bits(24) gives 16. An empty mask falls back to 16.
int SmallestSize(std::uint32_t inSizes) {
  for (int size = 8; size <= 64; size += 8) {
    if (inSizes & Bits(size)) return size;
  }
  return 16;
}

// Null when the type and size map to no codec id, or when this FFmpeg build has no encoder for
// that id.
const AVCodec* EncoderOf(const SoundCompressorEntry& inEntry, int inSampleSize) {
  const AVCodecID id = SoundCodecIdOfType(inEntry.type, inSampleSize);
  return id == AV_CODEC_ID_NONE ? nullptr : avcodec_find_encoder(id);
}

// The entries whose encoders this FFmpeg has.
const std::vector<const SoundCompressorEntry*>& Installed() {
  // Built once, on first use, by probing each entry at its smallest size. Table order is kept, so
  // it is also the order the 1-based indexes of GetSoundCompressorInfo follow.
  static const std::vector<const SoundCompressorEntry*> installed = [] {
    std::vector<const SoundCompressorEntry*> found;
    for (const auto& entry : kCompressors) {
      if (EncoderOf(entry, SmallestSize(entry.sampleSizes))) found.push_back(&entry);
    }
    return found;
  }();
  return installed;
}

// Searches only installed entries, so a type whose encoder is absent reports as unknown, just like
// a type that is not in the table.
const SoundCompressorEntry* FindEntry(OSType inType) {
  inType = Canonical(inType);
  for (const SoundCompressorEntry* entry : Installed()) {
    if (entry->type == inType) return entry;
  }
  return nullptr;
}

// A layout of that many channels the encoder takes: the usual one when it is offered.
bool LayoutFor(const AVCodec* inEncoder, int inChannels, AVChannelLayout& outLayout) {
  // If the encoder lists no layouts, the default layout is taken. Otherwise an exact match with
  // the default wins; failing that, the first listed layout with the same channel count is copied.
  // On success the caller owns outLayout and must uninit it.
  AVChannelLayout usual{};
  av_channel_layout_default(&usual, inChannels);
  if (!inEncoder->ch_layouts) {
    outLayout = usual;
    return true;
  }
  const AVChannelLayout* fallback = nullptr;
  for (const AVChannelLayout* layout = inEncoder->ch_layouts; layout->nb_channels; ++layout) {
    if (!av_channel_layout_compare(layout, &usual)) {
      outLayout = usual;
      return true;
    }
    if (layout->nb_channels == inChannels && !fallback) fallback = layout;
  }
  av_channel_layout_uninit(&usual);
  return fallback && av_channel_layout_copy(&outLayout, fallback) == 0;
}

// When the encoder lists its rates, only an exact match passes and the entry's maxRate is not
// consulted. Otherwise any rate in kMinRate to maxRate passes.
bool TakesRate(const SoundCompressorEntry& inEntry, const AVCodec* inEncoder, int inRate) {
  if (inEncoder->supported_samplerates) {
    for (const int* rate = inEncoder->supported_samplerates; *rate; ++rate) {
      if (*rate == inRate) return true;
    }
    return false;
  }
  return inRate >= kMinRate && inRate <= inEntry.maxRate;
}

// The info is reset first, so fields left unset stay zero. The name is stored with its length in
// the first byte, cut to fit the array.
void Describe(const SoundCompressorEntry& inEntry, SoundCompressorInfo& outInfo) {
  outInfo = SoundCompressorInfo{};
  outInfo.type = inEntry.type;
  // Uncompressed sound is written as its sample size says; 16 bits is what it usually is.
  const bool none = inEntry.type == FourCC("NONE");
  // 'NONE' allows several sizes, so it is described at 16 bits rather than at its smallest, 8.
  const AVCodec* encoder = EncoderOf(inEntry, none ? 16 : SmallestSize(inEntry.sampleSizes));
  const AVCodecID id = encoder ? encoder->id : AV_CODEC_ID_NONE;
  outInfo.fileType = SoundTypeOfCodecId(id);
  const std::size_t length = std::min<std::size_t>(std::strlen(inEntry.name), sizeof outInfo.name - 1);
  outInfo.name[0] = std::uint8_t(length);
  std::memcpy(outInfo.name + 1, inEntry.name, length);
  outInfo.minChannels = 1;
  int channels = 0;
  // Counts up from one channel and stops at the first count with no layout. For example, an
  // encoder that lists only mono and stereo gives 2, even when maxChannels is 8; with no encoder
  // the count stays 0.
  for (int n = 1; encoder && n <= inEntry.maxChannels; ++n) {
    AVChannelLayout layout{};
    if (!LayoutFor(encoder, n, layout)) break;
    av_channel_layout_uninit(&layout);
    channels = n;
  }
  outInfo.maxChannels = std::int16_t(channels);
  outInfo.sampleSizes = inEntry.sampleSizes;
  outInfo.lossless = inEntry.lossless;
  if (encoder && encoder->supported_samplerates) {
    std::vector<int> rates;
    for (const int* rate = encoder->supported_samplerates; *rate; ++rate) {
      if (*rate >= kMinRate && *rate <= inEntry.maxRate) rates.push_back(*rate);
    }
    std::sort(rates.begin(), rates.end());
    rates.resize(std::min<std::size_t>(rates.size(), std::size(outInfo.rates)));
    outInfo.rateCount = std::int16_t(rates.size());
    std::copy(rates.begin(), rates.end(), outInfo.rates);
    outInfo.minRate = rates.empty() ? 0 : rates.front();
    outInfo.maxRate = rates.empty() ? 0 : rates.back();
  } else {
    outInfo.minRate = kMinRate;
    outInfo.maxRate = inEntry.maxRate;
    for (const int rate : kCommonRates) {
      if (rate <= inEntry.maxRate && outInfo.rateCount < std::int16_t(std::size(outInfo.rates))) {
        outInfo.rates[outInfo.rateCount++] = rate;
      }
    }
    outInfo.anyRate = true;
  }
}

}  // namespace

// Checks the entry, the size, the channel count, the encoder, the rate, the layout and the sample
// format, in that order. outFormat is changed only when every check passes.
OSErr ResolveSoundFormat(OSType inType, std::uint32_t inSampleRate, int inChannels, int inSampleSize,
                         SoundFormat& outFormat) {
  const SoundCompressorEntry* entry = FindEntry(inType);
  if (!entry) return err::kInvalidSoundCompression;
  int size = inSampleSize;
  if (entry->compressed) {
    // Stored settings may name any size; decoding gives back the nearest the codec has.
    size = (entry->sampleSizes & Bits(24)) && inSampleSize > 16 ? 24 : 16;
  } else if (size <= 0 || size % 8 || size > 64 || !(entry->sampleSizes & Bits(size))) {
    return err::kParamError;
  }
  // The rate arrives as 16.16 fixed point and is rounded to the nearest hertz: 44100.5 Hz, which
  // is 44100 * 65536 + 32768, gives 44101.
  const int rate = int((std::uint64_t(inSampleRate) + 0x8000) >> 16);
  if (inChannels < 1 || inChannels > entry->maxChannels) return err::kParamError;
  const AVCodec* encoder = EncoderOf(*entry, size);
  if (!encoder) return err::kInvalidSoundCompression;
  if (!TakesRate(*entry, encoder, rate)) return err::kParamError;
  AVChannelLayout layout{};
  // From here on, this function owns the layout until it is handed to outFormat; the failure path
  // below frees it.
  if (!LayoutFor(encoder, inChannels, layout)) return err::kParamError;
  const AVSampleFormat format = SoundSampleFormatOfSize(encoder->sample_fmts, size);
  if (format == AV_SAMPLE_FMT_NONE) {
    av_channel_layout_uninit(&layout);
    return err::kParamError;
  }
  // The layout outFormat already holds is released before being overwritten, so outFormat must
  // come in with a valid or zeroed layout.
  av_channel_layout_uninit(&outFormat.layout);
  outFormat.layout = layout;
  outFormat.type = entry->type;
  outFormat.encoder = encoder;
  outFormat.sampleFormat = format;
  outFormat.sampleRate = rate;
  outFormat.bitsPerSample = size;
  return err::kNoErr;
}

// A codec must pass both the list below and the mov muxer's own check; avformat_query_codec
// answers 1 only for supported codecs, with 0 or a negative value otherwise.
bool MovieCarriesSound(AVCodecID inCodec) {
  // The mov muxer takes some of these only in MP4 files or tags others it cannot describe
  // (Vorbis as 'msVo'), so its own answer is not enough.
  switch (inCodec) {
    case AV_CODEC_ID_AAC:
    case AV_CODEC_ID_MP3:
    case AV_CODEC_ID_MP2:
    case AV_CODEC_ID_AC3:
    case AV_CODEC_ID_EAC3:
    case AV_CODEC_ID_ALAC:
    case AV_CODEC_ID_ADPCM_IMA_QT:
    case AV_CODEC_ID_PCM_ALAW:
    case AV_CODEC_ID_PCM_MULAW:
    case AV_CODEC_ID_PCM_U8:
    case AV_CODEC_ID_PCM_S8:
    case AV_CODEC_ID_PCM_S16BE:
    case AV_CODEC_ID_PCM_S16LE:
    case AV_CODEC_ID_PCM_S24BE:
    case AV_CODEC_ID_PCM_S24LE:
    case AV_CODEC_ID_PCM_S32BE:
    case AV_CODEC_ID_PCM_S32LE:
    case AV_CODEC_ID_PCM_F32BE:
    case AV_CODEC_ID_PCM_F32LE:
    case AV_CODEC_ID_PCM_F64BE:
    case AV_CODEC_ID_PCM_F64LE: break;
    default: return false;
  }
  const AVOutputFormat* movie = av_guess_format("mov", nullptr, nullptr);
  return movie && avformat_query_codec(movie, inCodec, FF_COMPLIANCE_NORMAL) == 1;
}

// Operations ------------------------------------------------------------------------------

std::int16_t CountSoundCompressors() { return std::int16_t(Installed().size()); }

// Takes a 1-based index into the installed list; null output or an out-of-range index gives
// kParamError.
OSErr GetSoundCompressorInfo(std::int16_t inIndex, SoundCompressorInfo* outInfo) {
  if (!outInfo || inIndex < 1 || inIndex > CountSoundCompressors()) return err::kParamError;
  Describe(*Installed()[std::size_t(inIndex - 1)], *outInfo);
  return err::kNoErr;
}

// outInfo may be null, which only checks that the type is installed.
OSErr FindSoundCompressor(OSType inType, SoundCompressorInfo* outInfo) {
  const SoundCompressorEntry* entry = FindEntry(inType);
  if (!entry) return err::kInvalidSoundCompression;
  if (outInfo) Describe(*entry, *outInfo);
  return err::kNoErr;
}

// Runs the full resolution into a local format and keeps only its result code.
OSErr CheckSoundSettings(OSType inType, std::uint32_t inSampleRate, std::int16_t inChannels, std::int16_t inSampleSize) {
  SoundFormat format;
  return ResolveSoundFormat(inType, inSampleRate, inChannels, inSampleSize, format);
}

// Each entry in Sound.def expands through TAV_MEDIA_TABLE_ENTRY inside the registrar's
// initializer. The macro is then undefined so that it affects no later code.
#define TAV_OPERATION TAV_MEDIA_TABLE_ENTRY
const OperationRegistrar kSoundOperations{{
#include "tav/ops/Sound.def"
}};
#undef TAV_OPERATION

}  // namespace tav::media
