#include "platform/media/CodecRegistry.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <mutex>

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
}

#include "platform/media/CodecTypes.h"
#include "tav/CompressionSettings.h"

namespace tav::media {
namespace {

// Every candidate; InstalledCodecs keeps those whose encoder and decoder exist.
std::vector<CodecDescriptor> Candidates() {
  const AVPixelFormat rgb24 = AV_PIX_FMT_RGB24;
  std::vector<CodecDescriptor> candidates{
      {FourCC("raw "), "Uncompressed RGB", "",
       {{24, rgb24}, {32, AV_PIX_FMT_ARGB}, {16, AV_PIX_FMT_RGB555BE}, {40, AV_PIX_FMT_GRAY8}}, true, true, false, false},
      {FourCC("jpeg"), "JPEG", "mjpeg", {{24, AV_PIX_FMT_YUV420P}}, false, false, false, false},
      {FourCC("png "), "PNG", "png", {{24, rgb24}, {32, AV_PIX_FMT_RGBA}, {40, AV_PIX_FMT_GRAY8}}, true, true, false, false},
      {FourCC("rle "), "Animation (RLE)", "qtrle",
       {{24, rgb24}, {32, AV_PIX_FMT_ARGB}, {16, AV_PIX_FMT_RGB555BE}, {40, AV_PIX_FMT_GRAY8}}, true, true, true, false},
      {FourCC("rpza"), "Video (RPZA)", "rpza", {{16, AV_PIX_FMT_RGB555LE}}, false, false, true, false},
      {FourCC("smc "), "Graphics (SMC)", "smc", {{8, AV_PIX_FMT_PAL8}}, false, false, true, false},
      {FourCC("SVQ1"), "Sorenson Video 1", "svq1", {{24, AV_PIX_FMT_YUV410P}}, false, false, true, false},
      {FourCC("cvid"), "Cinepak", "cinepak", {{24, rgb24}, {40, AV_PIX_FMT_GRAY8}}, false, false, true, false},
      {FourCC("mp4v"), "MPEG-4 Video", "mpeg4", {{24, AV_PIX_FMT_YUV420P}}, false, false, true, true},
      {FourCC("avc1"), "H.264", "libx264", {{24, AV_PIX_FMT_YUV420P}}, false, false, true, true},
      {FourCC("hvc1"), "HEVC", "libx265", {{24, AV_PIX_FMT_YUV420P}}, false, false, true, true},
      {FourCC("apco"), "ProRes 422 Proxy", "prores_ks", {{24, AV_PIX_FMT_YUV422P10LE}}, false, false, false, false},
      {FourCC("apcs"), "ProRes 422 LT", "prores_ks", {{24, AV_PIX_FMT_YUV422P10LE}}, false, false, false, false},
      {FourCC("apcn"), "ProRes 422", "prores_ks", {{24, AV_PIX_FMT_YUV422P10LE}}, false, false, false, false},
      {FourCC("apch"), "ProRes 422 HQ", "prores_ks", {{24, AV_PIX_FMT_YUV422P10LE}}, false, false, false, false},
      {FourCC("ap4h"), "ProRes 4444", "prores_ks",
       {{24, AV_PIX_FMT_YUV444P10LE}, {32, AV_PIX_FMT_YUVA444P10LE}}, false, false, false, false},
      {FourCC("ap4x"), "ProRes 4444 XQ", "prores_ks",
       {{24, AV_PIX_FMT_YUV444P10LE}, {32, AV_PIX_FMT_YUVA444P10LE}}, false, false, false, false},
      {FourCC("tiff"), "TIFF", "tiff", {{24, rgb24}, {32, AV_PIX_FMT_RGBA}, {40, AV_PIX_FMT_GRAY8}}, true, true, false, false},
      {FourCC("tga "), "TGA", "targa", {{24, AV_PIX_FMT_BGR24}, {32, AV_PIX_FMT_BGRA}, {40, AV_PIX_FMT_GRAY8}}, true, true, false, false},
      {FourCC("sgi "), "SGI", "sgi", {{24, rgb24}, {32, AV_PIX_FMT_RGBA}, {40, AV_PIX_FMT_GRAY8}}, true, true, false, false},
      {FourCC("2vuy"), "Component Y'CbCr 8-bit 4:2:2", "rawvideo", {{24, AV_PIX_FMT_UYVY422}}, false, false, false, false},
      {FourCC("v210"), "Component Y'CbCr 10-bit 4:2:2", "v210", {{24, AV_PIX_FMT_YUV422P10LE}}, false, false, false, false},
      {FourCC("AVdn"), "DNxHR", "dnxhd", {{24, AV_PIX_FMT_YUV422P}}, false, false, false, false},
      {FourCC("dvc "), "DV - NTSC", "dvvideo", {{24, AV_PIX_FMT_YUV411P}}, false, false, false, false},
      {FourCC("dvcp"), "DV - PAL", "dvvideo", {{24, AV_PIX_FMT_YUV420P}}, false, false, false, false},
      {FourCC("dv5n"), "DVCPRO50 - NTSC", "dvvideo", {{24, AV_PIX_FMT_YUV422P}}, false, false, false, false},
      {FourCC("dv5p"), "DVCPRO50 - PAL", "dvvideo", {{24, AV_PIX_FMT_YUV422P}}, false, false, false, false},
  };
  return candidates;
}

// Interpolates the quality table: kQualityPoints -> inValues.
constexpr CodecQ kQualityPoints[6] = {0, 0x100, 0x200, 0x300, 0x3FF, 0x400};

double Interpolate(CodecQ inQuality, const double (&inValues)[6]) {
  const CodecQ q = std::clamp<CodecQ>(inQuality, 0, 0x400);
  for (int i = 1; i < 6; ++i) {
    if (q <= kQualityPoints[i]) {
      const double t = double(q - kQualityPoints[i - 1]) / double(kQualityPoints[i] - kQualityPoints[i - 1]);
      return inValues[i - 1] + t * (inValues[i] - inValues[i - 1]);
    }
  }
  return inValues[5];
}

int ProResBitsPerMacroblock(CodecType inType) {
  switch (inType) {
    case FourCC("apco"): return 240;
    case FourCC("apcs"): return 560;
    case FourCC("apcn"): return 800;
    case FourCC("apch"): return 1200;
    case FourCC("ap4h"): return 1800;
    case FourCC("ap4x"): return 2700;
    default: return 800;
  }
}

bool IsYuvFormat(AVPixelFormat inFormat) {
  const AVPixFmtDescriptor* descriptor = av_pix_fmt_desc_get(inFormat);
  return descriptor && !(descriptor->flags & AV_PIX_FMT_FLAG_RGB) && descriptor->nb_components >= 3;
}

// Splits an Annex B stream into its NAL units.
std::vector<std::span<const std::uint8_t>> NalUnits(std::span<const std::uint8_t> inStream) {
  std::vector<std::span<const std::uint8_t>> units;
  const std::size_t size = inStream.size();
  auto startCodeAt = [&](std::size_t inAt, std::size_t& outLength) {
    if (inAt + 3 <= size && inStream[inAt] == 0 && inStream[inAt + 1] == 0 && inStream[inAt + 2] == 1) {
      outLength = 3;
      return true;
    }
    if (inAt + 4 <= size && inStream[inAt] == 0 && inStream[inAt + 1] == 0 && inStream[inAt + 2] == 0 &&
        inStream[inAt + 3] == 1) {
      outLength = 4;
      return true;
    }
    return false;
  };
  std::size_t at = 0;
  std::size_t length = 0;
  while (at < size && !startCodeAt(at, length)) ++at;
  while (at < size) {
    const std::size_t begin = at + length;
    std::size_t end = begin;
    while (end < size && !startCodeAt(end, length)) ++end;
    std::size_t last = end;
    while (last > begin && inStream[last - 1] == 0) --last;  // trailing zeros belong to the next start code
    if (last > begin) units.push_back(inStream.subspan(begin, last - begin));
    at = end;
  }
  return units;
}

void Append32(std::vector<std::uint8_t>& ioBytes, std::uint32_t inValue) {
  ioBytes.push_back(std::uint8_t(inValue >> 24));
  ioBytes.push_back(std::uint8_t(inValue >> 16));
  ioBytes.push_back(std::uint8_t(inValue >> 8));
  ioBytes.push_back(std::uint8_t(inValue));
}

// An avcC record from the sequence and picture parameter sets.
std::vector<std::uint8_t> AvcConfig(const std::vector<std::span<const std::uint8_t>>& inSps,
                                    const std::vector<std::span<const std::uint8_t>>& inPps) {
  if (inSps.empty() || inSps[0].size() < 4) return {};
  std::vector<std::uint8_t> record{1, inSps[0][1], inSps[0][2], inSps[0][3], 0xFF,
                                   std::uint8_t(0xE0 | std::min<std::size_t>(inSps.size(), 31))};
  for (std::size_t i = 0; i < std::min<std::size_t>(inSps.size(), 31); ++i) {
    record.push_back(std::uint8_t(inSps[i].size() >> 8));
    record.push_back(std::uint8_t(inSps[i].size()));
    record.insert(record.end(), inSps[i].begin(), inSps[i].end());
  }
  record.push_back(std::uint8_t(std::min<std::size_t>(inPps.size(), 255)));
  for (std::size_t i = 0; i < std::min<std::size_t>(inPps.size(), 255); ++i) {
    record.push_back(std::uint8_t(inPps[i].size() >> 8));
    record.push_back(std::uint8_t(inPps[i].size()));
    record.insert(record.end(), inPps[i].begin(), inPps[i].end());
  }
  return record;
}

// A NAL unit's payload without its emulation prevention bytes (00 00 03 -> 00 00).
std::vector<std::uint8_t> Unescaped(std::span<const std::uint8_t> inUnit) {
  std::vector<std::uint8_t> bytes;
  bytes.reserve(inUnit.size());
  int zeros = 0;
  for (const std::uint8_t byte : inUnit) {
    if (zeros >= 2 && byte == 3) {
      zeros = 0;
      continue;
    }
    zeros = byte == 0 ? zeros + 1 : 0;
    bytes.push_back(byte);
  }
  return bytes;
}

// An hvcC record from the parameter sets of 8-bit 4:2:0 HEVC; the profile, tier and level
// come from the first sequence parameter set's general profile_tier_level.
std::vector<std::uint8_t> HevcConfig(const std::vector<std::span<const std::uint8_t>>& inVps,
                                     const std::vector<std::span<const std::uint8_t>>& inSps,
                                     const std::vector<std::span<const std::uint8_t>>& inPps) {
  if (inVps.empty() || inSps.empty() || inPps.empty()) return {};
  // NAL header (2 bytes), then vps id, sub-layer count and nesting flag (1 byte), then
  // the 12 bytes of the general profile, tier and level.
  const std::vector<std::uint8_t> sps = Unescaped(inSps[0]);
  if (sps.size() < 15) return {};
  const int subLayers = ((sps[2] >> 1) & 7) + 1;
  const int nested = sps[2] & 1;
  std::vector<std::uint8_t> record{1};
  record.insert(record.end(), sps.begin() + 3, sps.begin() + 15);
  record.insert(record.end(), {0xF0, 0x00,  // no minimum spatial segmentation
                               0xFC,        // parallelism unknown
                               0xFD,        // 4:2:0
                               0xF8, 0xF8,  // 8-bit luma and chroma
                               0x00, 0x00,  // no average frame rate
                               std::uint8_t((subLayers << 3) | (nested << 2) | 3),  // 4-byte lengths
                               3});
  const std::pair<int, const std::vector<std::span<const std::uint8_t>>*> arrays[] = {
      {32, &inVps}, {33, &inSps}, {34, &inPps}};
  for (const auto& [type, units] : arrays) {
    record.push_back(std::uint8_t(0x80 | type));  // complete: no parameter sets in the samples
    record.push_back(std::uint8_t(units->size() >> 8));
    record.push_back(std::uint8_t(units->size()));
    for (const auto& unit : *units) {
      record.push_back(std::uint8_t(unit.size() >> 8));
      record.push_back(std::uint8_t(unit.size()));
      record.insert(record.end(), unit.begin(), unit.end());
    }
  }
  return record;
}

// An MPEG-4 descriptor: tag, length in four 7-bit groups, body.
void AppendDescriptor(std::vector<std::uint8_t>& ioBytes, std::uint8_t inTag, const std::vector<std::uint8_t>& inBody) {
  ioBytes.push_back(inTag);
  const std::uint32_t length = std::uint32_t(inBody.size());
  ioBytes.push_back(std::uint8_t(0x80 | ((length >> 21) & 0x7F)));
  ioBytes.push_back(std::uint8_t(0x80 | ((length >> 14) & 0x7F)));
  ioBytes.push_back(std::uint8_t(0x80 | ((length >> 7) & 0x7F)));
  ioBytes.push_back(std::uint8_t(length & 0x7F));
  ioBytes.insert(ioBytes.end(), inBody.begin(), inBody.end());
}

// The contents of an 'esds' atom for MPEG-4 video with this decoder specific information.
std::vector<std::uint8_t> VideoEsds(std::span<const std::uint8_t> inConfig) {
  std::vector<std::uint8_t> decoderConfig{0x20, 0x11, 0, 0, 0};  // MPEG-4 visual, visual stream; buffer size
  Append32(decoderConfig, 0);                                     // maximum bit rate
  Append32(decoderConfig, 0);                                     // average bit rate
  AppendDescriptor(decoderConfig, 0x05, std::vector<std::uint8_t>(inConfig.begin(), inConfig.end()));
  std::vector<std::uint8_t> es{0, 1, 0};  // ES id 1, no flags
  AppendDescriptor(es, 0x04, decoderConfig);
  AppendDescriptor(es, 0x06, {0x02});
  std::vector<std::uint8_t> esds{0, 0, 0, 0};  // version and flags
  AppendDescriptor(esds, 0x03, es);
  return esds;
}

// Reads one descriptor header; false when it overruns.
bool ReadDescriptor(std::span<const std::uint8_t> inBytes, std::size_t& ioAt, std::uint8_t& outTag,
                    std::size_t& outLength) {
  if (ioAt >= inBytes.size()) return false;
  outTag = inBytes[ioAt++];
  outLength = 0;
  for (int i = 0; i < 4; ++i) {
    if (ioAt >= inBytes.size()) return false;
    const std::uint8_t byte = inBytes[ioAt++];
    outLength = (outLength << 7) | (byte & 0x7F);
    if (!(byte & 0x80)) break;
  }
  return outLength <= inBytes.size() - ioAt;
}

// The decoder specific information inside an 'esds' atom's contents.
std::vector<std::uint8_t> EsdsConfig(std::span<const std::uint8_t> inEsds) {
  std::size_t at = 4;
  std::uint8_t tag = 0;
  std::size_t length = 0;
  if (!ReadDescriptor(inEsds, at, tag, length) || tag != 0x03 || length < 3) return {};
  const std::uint8_t flags = inEsds[at + 2];
  std::size_t end = at + length;
  at += 3;
  if (flags & 0x80) at += 2;
  if (flags & 0x40) {
    if (at >= end) return {};
    at += 1 + inEsds[at];
  }
  if (flags & 0x20) at += 2;
  if (at > end) return {};
  const auto es = inEsds.first(end);
  if (!ReadDescriptor(es, at, tag, length) || tag != 0x04 || length < 13) return {};
  end = at + length;
  at += 13;
  const auto config = es.first(end);
  if (!ReadDescriptor(config, at, tag, length) || tag != 0x05) return {};
  return {config.begin() + std::ptrdiff_t(at), config.begin() + std::ptrdiff_t(at + length)};
}

}  // namespace

double QuantiserOfQuality(CodecQ inQuality) {
  static constexpr double kValues[6] = {31, 12, 6, 3, 2, 1};
  return Interpolate(inQuality, kValues);
}

double RateFactorOfQuality(CodecQ inQuality) {
  static constexpr double kValues[6] = {51, 32, 23, 18, 12, 0};
  return Interpolate(inQuality, kValues);
}

double ProResRateOfQuality(CodecQ inQuality) {
  static constexpr double kValues[6] = {0.25, 0.5, 1.0, 1.5, 2.0, 3.0};
  return Interpolate(inQuality, kValues);
}

const std::vector<CodecDescriptor>& InstalledCodecs() {
  static const std::vector<CodecDescriptor> installed = [] {
    std::vector<CodecDescriptor> codecs;
    for (CodecDescriptor& codec : Candidates()) {
      const AVCodecID id = VideoCodecIdOfType(codec.type);
      const bool encodes = codec.type == FourCC("raw ") || avcodec_find_encoder_by_name(codec.encoderName);
      if (id != AV_CODEC_ID_NONE && encodes && avcodec_find_decoder(id)) codecs.push_back(std::move(codec));
    }
    return codecs;
  }();
  return installed;
}

const CodecDescriptor* FindCodec(CodecType inType) {
  for (const CodecDescriptor& codec : InstalledCodecs()) {
    if (codec.type == inType) return &codec;
  }
  return nullptr;
}

int ChooseDepth(const CodecDescriptor& inCodec, int inDepth) {
  if (inDepth == 0) return inCodec.depths.front().depth;
  for (const CodecDepth& depth : inCodec.depths) {
    if (depth.depth == inDepth) return inDepth;
  }
  return 0;
}

CodecSizes SizesOf(const CodecDescriptor& inCodec) {
  CodecSizes sizes;
  switch (inCodec.type) {
    case FourCC("AVdn"):  // DNxHR: any size from 256 x 120
      sizes.minWidth = 256;
      sizes.minHeight = 120;
      break;
    case FourCC("dvc "):
    case FourCC("dv5n"):
      sizes.only = {{720, 480}};
      break;
    case FourCC("dvcp"):
    case FourCC("dv5p"):
      sizes.only = {{720, 576}};
      break;
    default:
      break;
  }
  return sizes;
}

bool AcceptsSize(const CodecDescriptor& inCodec, int inWidth, int inHeight) {
  const CodecSizes sizes = SizesOf(inCodec);
  if (inWidth < sizes.minWidth || inHeight < sizes.minHeight) return false;
  return sizes.only.empty() || std::find(sizes.only.begin(), sizes.only.end(), std::pair{inWidth, inHeight}) != sizes.only.end();
}

std::int32_t MaxCompressedSize(const CodecDescriptor& inCodec, int inWidth, int inHeight, int inDepth) {
  if (inWidth <= 0 || inHeight <= 0 || !AcceptsSize(inCodec, inWidth, inHeight)) return 0;
  const int depth = ChooseDepth(inCodec, inDepth);
  if (!depth) return 0;
  const std::int64_t pixels = std::int64_t(inWidth) * inHeight;
  std::int64_t size = 0;
  if (inCodec.type == FourCC("raw ")) {
    const int bytes = depth == 40 ? 1 : (depth + 7) / 8;
    size = ((std::int64_t(inWidth) * bytes + 1) & ~std::int64_t(1)) * inHeight;
  } else {
    // Worst cases: incompressible pictures plus the formats' own headers and tables; ProRes
    // at its highest rate takes up to 8192 bits per 16x16 macroblock plus slice headers.
    size = pixels * 8 + 256 * 1024;
  }
  return size > 0x7FFFFFFF ? 0 : std::int32_t(size);
}

const std::uint8_t (&StandardColourTable())[256][3] {
  static const auto table = [] {
    std::array<std::array<std::uint8_t, 3>, 256> colours{};
    static constexpr std::uint8_t kCube[6] = {0xFF, 0xCC, 0x99, 0x66, 0x33, 0x00};
    static constexpr std::uint8_t kRamp[10] = {0xEE, 0xDD, 0xBB, 0xAA, 0x88, 0x77, 0x55, 0x44, 0x22, 0x11};
    for (int i = 0; i < 215; ++i) colours[i] = {kCube[i / 36], kCube[(i / 6) % 6], kCube[i % 6]};
    for (int i = 0; i < 10; ++i) {
      colours[215 + i] = {kRamp[i], 0, 0};
      colours[225 + i] = {0, kRamp[i], 0};
      colours[235 + i] = {0, 0, kRamp[i]};
      colours[245 + i] = {kRamp[i], kRamp[i], kRamp[i]};
    }
    colours[255] = {0, 0, 0};
    return colours;
  }();
  return *reinterpret_cast<const std::uint8_t(*)[256][3]>(table.data());
}

// ---- encoding ----

VideoEncoder::~VideoEncoder() = default;

OSErr VideoEncoder::Open(const CodecDescriptor& inCodec, const EncoderSettings& inSettings,
                         std::unique_ptr<VideoEncoder>& outEncoder) {
  if (inSettings.width <= 0 || inSettings.height <= 0) return err::kParamError;
  if (!AcceptsSize(inCodec, inSettings.width, inSettings.height)) return err::kParamError;
  const int depth = ChooseDepth(inCodec, inSettings.depth);
  if (!depth) return err::kParamError;
  std::unique_ptr<VideoEncoder> encoder(new VideoEncoder);
  encoder->mCodec = &inCodec;
  encoder->mSettings = inSettings;
  encoder->mDepth = depth;
  AVPixelFormat format = AV_PIX_FMT_NONE;
  for (const CodecDepth& entry : inCodec.depths) {
    if (entry.depth == depth) format = entry.format;
  }
  const CodecQ spatial = std::clamp<CodecQ>(inSettings.spatialQuality, 0, 0x400);
  if (inCodec.type == FourCC("jpeg") && spatial >= 0x300) format = AV_PIX_FMT_YUV444P;
  const char* dnxProfile = spatial < 0x180 ? "dnxhr_lb" : spatial < 0x280 ? "dnxhr_sq" : spatial < 0x380 ? "dnxhr_hq" : "dnxhr_hqx";
  if (inCodec.type == FourCC("AVdn") && spatial >= 0x380) format = AV_PIX_FMT_YUV422P10LE;

  encoder->mFrame = MakeFrame();
  encoder->mFrame->format = format;
  encoder->mFrame->width = inSettings.width;
  encoder->mFrame->height = inSettings.height;
  if (const int result = av_frame_get_buffer(encoder->mFrame.get(), 0); result < 0) {
    return MapAvError(result, err::kMemoryFull);
  }
  if (inCodec.type == FourCC("raw ")) {
    outEncoder = std::move(encoder);
    return err::kNoErr;
  }

  const AVCodec* codec = avcodec_find_encoder_by_name(inCodec.encoderName);
  if (!codec) return err::kNoCodec;
  CodecContextPtr context(avcodec_alloc_context3(codec));
  if (!context) return err::kMemoryFull;
  context->width = inSettings.width;
  context->height = inSettings.height;
  context->pix_fmt = format;
  context->codec_tag = AvTagOfType(inCodec.type);
  context->bits_per_coded_sample = depth == 40 ? 8 : depth;
  const double fps = inSettings.frameRate > 0 ? inSettings.frameRate / 65536.0 : 30.0;
  const AVRational rate = av_d2q(fps, 65535);
  context->time_base = av_inv_q(rate);
  context->framerate = rate;
  context->sample_aspect_ratio = {1, 1};
  if (IsYuvFormat(format)) {
    const YuvColour colour = encoder->Colour();
    const bool bt709 = colour.matrix == SWS_CS_ITU709;
    context->colorspace = bt709 ? AVCOL_SPC_BT709 : AVCOL_SPC_SMPTE170M;
    context->color_primaries = bt709 ? AVCOL_PRI_BT709 : AVCOL_PRI_SMPTE170M;
    context->color_trc = bt709 ? AVCOL_TRC_BT709 : AVCOL_TRC_SMPTE170M;
    context->color_range = colour.fullRange ? AVCOL_RANGE_JPEG : AVCOL_RANGE_MPEG;
  }
  // Slices only: frame threads would hold frames back.
  context->thread_type = FF_THREAD_SLICE;
  context->thread_count = std::max(0, inSettings.threads);
  const std::int32_t keyRate = inSettings.singleFrame ? 1 : inSettings.keyFrameRate;
  if (keyRate > 0) context->gop_size = keyRate;
  context->max_b_frames = 0;

  AVDictionary* options = nullptr;
  struct DictionaryFree {
    AVDictionary** dictionary;
    ~DictionaryFree() { av_dict_free(dictionary); }
  } freeOptions{&options};

  const CodecQ temporal = std::clamp<CodecQ>(inSettings.temporalQuality, 0, 0x400);
  const double spatialQ = QuantiserOfQuality(spatial);
  const double temporalQ = QuantiserOfQuality(temporal);
  encoder->mSpatialLambda = CodecQ(std::lround(spatialQ * FF_QP2LAMBDA));
  encoder->mTemporalLambda = CodecQ(std::lround(temporalQ * FF_QP2LAMBDA));
  const std::int64_t bitRate = std::int64_t(std::max(0, inSettings.dataRate.dataRate)) * 8;
  switch (inCodec.type) {
    case FourCC("jpeg"):
    case FourCC("mp4v"):
    case FourCC("SVQ1"):
      context->qmin = 1;
      context->qmax = 31;
      if (inCodec.type == FourCC("mp4v") && bitRate > 0) {
        context->bit_rate = bitRate;
        context->rc_max_rate = bitRate;
        context->rc_buffer_size = int(std::min<std::int64_t>(bitRate, INT32_MAX));
        if (inSettings.dataRate.minSpatialQuality > 0) {
          context->qmax = std::clamp(int(std::lround(QuantiserOfQuality(inSettings.dataRate.minSpatialQuality))), 2, 31);
        }
      } else {
        context->flags |= AV_CODEC_FLAG_QSCALE;
        context->global_quality = encoder->mSpatialLambda;
      }
      if (inCodec.type == FourCC("jpeg")) {
        // Full-range JPEG from plain YUV formats (the yuvj ones are deprecated).
        context->strict_std_compliance = FF_COMPLIANCE_UNOFFICIAL;
      }
      break;
    case FourCC("cvid"):
      break;
    case FourCC("avc1"):
    case FourCC("hvc1"): {
      // The two share their rate control; x265 also needs forced key frames to be IDR.
      const bool hevc = inCodec.type == FourCC("hvc1");
      av_dict_set(&options, "preset", "medium", 0);
      av_dict_set(&options, "tune", "zerolatency", 0);
      if (hevc) av_dict_set(&options, "forced-idr", "1", 0);
      if (bitRate > 0) {
        context->bit_rate = bitRate;
        context->rc_max_rate = bitRate;
        context->rc_buffer_size = int(std::min<std::int64_t>(bitRate, INT32_MAX));
      } else {
        av_dict_set(&options, "crf", std::to_string(RateFactorOfQuality(spatial)).c_str(), 0);
      }
      const double ipratio = std::clamp(1.4 * std::exp2(double(spatial - temporal) / 0x200), 1.0, 4.0);
      const std::string parameters = "ipratio=" + std::to_string(ipratio) + (hevc ? ":log-level=none:info=0" : ":log=-1");
      av_dict_set(&options, hevc ? "x265-params" : "x264-params", parameters.c_str(), 0);
      if (keyRate > 0) context->keyint_min = 1;
      break;
    }
    case FourCC("AVdn"):
      av_dict_set(&options, "profile", dnxProfile, 0);
      break;
    default:
      if (const int profile = ProResProfileOfType(inCodec.type); profile >= 0) {
        av_dict_set_int(&options, "profile", profile, 0);
        const int bits = std::clamp(int(std::lround(ProResBitsPerMacroblock(inCodec.type) * ProResRateOfQuality(spatial))), 128, 8192);
        av_dict_set_int(&options, "bits_per_mb", bits, 0);
        av_dict_set(&options, "vendor", "tavr", 0);
      }
      break;
  }
  if (const int result = avcodec_open2(context.get(), codec, &options); result < 0) {
    return MapAvError(result, err::kNoCodec);
  }
  encoder->mContext = std::move(context);
  outEncoder = std::move(encoder);
  return err::kNoErr;
}

OSErr VideoEncoder::Convert(const ImageView& inPicture) {
  if (inPicture.width != mSettings.width || inPicture.height != mSettings.height) return err::kParamError;
  const AVPixelFormat format = AVPixelFormat(mFrame->format);
  if (!av_frame_is_writable(mFrame.get())) {
    // The encoder still holds the last picture: take a fresh buffer rather than copy it.
    av_frame_unref(mFrame.get());
    mFrame->format = format;
    mFrame->width = mSettings.width;
    mFrame->height = mSettings.height;
    if (const int result = av_frame_get_buffer(mFrame.get(), 0); result < 0) return MapAvError(result, err::kMemoryFull);
  }
  if (format == AV_PIX_FMT_PAL8) {
    // The standard colour table, each channel to its nearest cube level.
    const auto& table = StandardColourTable();
    auto* palette = reinterpret_cast<std::uint32_t*>(mFrame->data[1]);
    for (int i = 0; i < 256; ++i) {
      palette[i] = 0xFF000000u | (std::uint32_t(table[i][0]) << 16) | (std::uint32_t(table[i][1]) << 8) | table[i][2];
    }
    for (int y = 0; y < inPicture.height; ++y) {
      const std::uint8_t* in = inPicture.data[0] + std::ptrdiff_t(y) * inPicture.linesize[0];
      std::uint8_t* out = mFrame->data[0] + std::ptrdiff_t(y) * mFrame->linesize[0];
      for (int x = 0; x < inPicture.width; ++x, in += 3) {
        const int r = (255 - in[0] + 25) / 51, g = (255 - in[1] + 25) / 51, b = (255 - in[2] + 25) / 51;
        const int index = r * 36 + g * 6 + b;
        out[x] = std::uint8_t(index == 215 ? 255 : index);
      }
    }
    return err::kNoErr;
  }
  const YuvColour colour = Colour();
  if (IsYuvFormat(inPicture.format)) {
    // The scaler cannot change a YUV matrix: such pictures come in the encoder's own.
    if (YuvColourOf(inPicture).matrix != colour.matrix) return err::kParamError;
    SwsContext* scaler = YuvScaler(inPicture, format, colour);
    if (!scaler) return err::kParamError;
    sws_scale(scaler, inPicture.data, inPicture.linesize, 0, inPicture.height, mFrame->data, mFrame->linesize);
    return err::kNoErr;
  }
  SwsContext* scaler = sws_getCachedContext(mScaler.release(), inPicture.width, inPicture.height, inPicture.format,
                                            mSettings.width, mSettings.height, format,
                                            SWS_BICUBIC, nullptr, nullptr, nullptr);
  mScaler.reset(scaler);
  if (!scaler) return err::kParamError;
  if (IsYuvFormat(format)) {
    const int* coefficients = sws_getCoefficients(colour.matrix);
    sws_setColorspaceDetails(scaler, coefficients, 1, coefficients, colour.fullRange ? 1 : 0, 0, 1 << 16, 1 << 16);
  }
  sws_scale(scaler, inPicture.data, inPicture.linesize, 0, inPicture.height, mFrame->data, mFrame->linesize);
  return err::kNoErr;
}

// Both ranges are set before the scaler initialises: otherwise swscale takes a same-sized
// picture of the encoder's own format for a plain copy and leaves its range as it is.
SwsContext* VideoEncoder::YuvScaler(const ImageView& inPicture, AVPixelFormat inFormat, const YuvColour& inColour) {
  const YuvScalerInput input{inPicture.width, inPicture.height, inPicture.format,
                             inPicture.colorRange == AVCOL_RANGE_JPEG};
  if (mYuvScaler && mYuvScalerInput == input) return mYuvScaler.get();
  mYuvScaler.reset(sws_alloc_context());
  SwsContext* scaler = mYuvScaler.get();
  if (!scaler) return nullptr;
  av_opt_set_int(scaler, "srcw", input.width, 0);
  av_opt_set_int(scaler, "srch", input.height, 0);
  av_opt_set_int(scaler, "src_format", input.format, 0);
  av_opt_set_int(scaler, "src_range", input.fullRange ? 1 : 0, 0);
  av_opt_set_int(scaler, "dstw", mSettings.width, 0);
  av_opt_set_int(scaler, "dsth", mSettings.height, 0);
  av_opt_set_int(scaler, "dst_format", inFormat, 0);
  av_opt_set_int(scaler, "dst_range", inColour.fullRange ? 1 : 0, 0);
  av_opt_set_int(scaler, "sws_flags", SWS_BICUBIC, 0);
  if (sws_init_context(scaler, nullptr, nullptr) < 0) {
    mYuvScaler.reset();
    return nullptr;
  }
  const int* coefficients = sws_getCoefficients(inColour.matrix);
  sws_setColorspaceDetails(scaler, coefficients, input.fullRange ? 1 : 0, coefficients, inColour.fullRange ? 1 : 0, 0,
                           1 << 16, 1 << 16);
  mYuvScalerInput = input;
  return scaler;
}

YuvColour YuvColourOf(const CodecDescriptor& inCodec, int inDepth) {
  const int depth = ChooseDepth(inCodec, inDepth);
  for (const CodecDepth& entry : inCodec.depths) {
    if (entry.depth != depth) continue;
    if (!IsYuvFormat(entry.format)) return {};
    // DNxHR pictures are read as BT.709 whatever the file says; BT.601 is what readers
    // assume of the others when the bitstream says nothing.
    return {inCodec.type == FourCC("AVdn") ? SWS_CS_ITU709 : SWS_CS_ITU601, inCodec.type == FourCC("jpeg")};
  }
  return {};
}

YuvColour VideoEncoder::Colour() const { return YuvColourOf(*mCodec, mDepth); }

OSErr VideoEncoder::Encode(const ImageView& inPicture, bool inForceKey, std::vector<std::uint8_t>& outData,
                           bool& outKey) {
  outData.clear();
  outKey = false;
  if (const OSErr result = Convert(inPicture)) return result;
  if (!mContext) {
    // Uncompressed: rows one after the other, each padded to a whole 16-bit word as movies
    // store them.
    const int bytes = av_image_get_linesize(AVPixelFormat(mFrame->format), mFrame->width, 0);
    const std::size_t rowBytes = (std::size_t(bytes) + 1) & ~std::size_t(1);
    outData.assign(rowBytes * std::size_t(mFrame->height), 0);
    for (int y = 0; y < mFrame->height; ++y) {
      std::memcpy(outData.data() + std::size_t(y) * rowBytes, mFrame->data[0] + std::ptrdiff_t(y) * mFrame->linesize[0],
                  std::size_t(bytes));
    }
    outKey = true;
    return err::kNoErr;
  }
  mFrame->pts = mNextPts++;
  mFrame->pict_type = inForceKey ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
  mFrame->key_frame = inForceKey ? 1 : 0;
  // Fixed-quantiser encoders take each frame's quantiser from the frame; only difference
  // frames take the temporal quality.
  const bool difference = mCodec->temporal && !inForceKey && mNextPts != 1;
  if (mContext->flags & AV_CODEC_FLAG_QSCALE) {
    mFrame->quality = difference ? mTemporalLambda : mSpatialLambda;
  } else if (mCodec->type == FourCC("cvid")) {
    mFrame->quality = CodecQ(std::lround(QuantiserOfQuality(difference ? mSettings.temporalQuality
                                                                       : mSettings.spatialQuality) *
                                         FF_LAMBDA_SCALE)) + 1;
  }
  int result = avcodec_send_frame(mContext.get(), mFrame.get());
  if (result < 0) return MapAvError(result, err::kCodecError);
  PacketPtr packet = MakePacket();
  result = avcodec_receive_packet(mContext.get(), packet.get());
  if (result == AVERROR(EAGAIN) && mSettings.singleFrame) {
    avcodec_send_frame(mContext.get(), nullptr);
    result = avcodec_receive_packet(mContext.get(), packet.get());
  }
  if (result < 0) return MapAvError(result, err::kCodecError);
  outKey = (packet->flags & AV_PKT_FLAG_KEY) != 0;
  const std::span<const std::uint8_t> data(packet->data, std::size_t(packet->size));

  if (mCodec->type == FourCC("avc1")) {
    // Samples hold length-prefixed NAL units; the parameter sets go to the 'avcC' record.
    std::vector<std::span<const std::uint8_t>> sps, pps;
    for (const auto& unit : NalUnits(data)) {
      const int type = unit[0] & 0x1F;
      if (type == 7) sps.push_back(unit);
      if (type == 8) pps.push_back(unit);
      Append32(outData, std::uint32_t(unit.size()));
      outData.insert(outData.end(), unit.begin(), unit.end());
    }
    if (mAvcConfig.empty() && !sps.empty() && !pps.empty()) mAvcConfig = AvcConfig(sps, pps);
    return err::kNoErr;
  }
  if (mCodec->type == FourCC("hvc1")) {
    // The same for HEVC, but the parameter sets live in the 'hvcC' record only, as 'hvc1'
    // samples carry none.
    std::vector<std::span<const std::uint8_t>> vps, sps, pps;
    for (const auto& unit : NalUnits(data)) {
      if (unit.size() < 2) continue;
      const int type = (unit[0] >> 1) & 0x3F;
      if (type == 32 || type == 33 || type == 34) {
        (type == 32 ? vps : type == 33 ? sps : pps).push_back(unit);
        continue;
      }
      Append32(outData, std::uint32_t(unit.size()));
      outData.insert(outData.end(), unit.begin(), unit.end());
    }
    if (mAvcConfig.empty()) mAvcConfig = HevcConfig(vps, sps, pps);
    if (mAvcConfig.empty()) return err::kCodecError;  // the first frame must bring them
    return err::kNoErr;
  }
  if (mCodec->type == FourCC("mp4v") && outKey && mAvcConfig.empty()) {
    // The configuration headers before the first picture start code (00 00 01 B6).
    for (std::size_t at = 0; at + 4 <= data.size(); ++at) {
      if (data[at] == 0 && data[at + 1] == 0 && data[at + 2] == 1 && data[at + 3] == 0xB6) {
        mAvcConfig.assign(data.begin(), data.begin() + std::ptrdiff_t(at));
        break;
      }
    }
  }
  outData.assign(data.begin(), data.end());
  return err::kNoErr;
}

std::vector<std::uint8_t> VideoEncoder::Description(std::int32_t inDataSize) const {
  ImageDescription record;
  record.cType = mCodec->type;
  record.vendor = FourCC("tavr");
  record.temporalQuality = mCodec->temporal ? std::clamp<CodecQ>(mSettings.temporalQuality, 0, 0x400) : 0;
  record.spatialQuality = std::clamp<CodecQ>(mSettings.spatialQuality, 0, 0x400);
  record.width = std::int16_t(mSettings.width);
  record.height = std::int16_t(mSettings.height);
  record.dataSize = inDataSize;
  record.name = mCodec->name;
  record.depth = std::int16_t(mDepth);
  record.clutID = -1;
  std::vector<std::uint8_t> extension;
  OSType extensionType = 0;
  if (!mAvcConfig.empty()) {
    extensionType = mCodec->type == FourCC("avc1")   ? FourCC("avcC")
                    : mCodec->type == FourCC("hvc1") ? FourCC("hvcC")
                                                     : FourCC("esds");
    extension = extensionType == FourCC("esds") ? VideoEsds(mAvcConfig) : mAvcConfig;
  }
  record.idSize = kImageDescriptionSize + (extension.empty() ? 0 : std::int32_t(extension.size()) + 8);
  const auto bytes = record.Encode();
  std::vector<std::uint8_t> block(bytes.begin(), bytes.end());
  if (!extension.empty()) {
    Append32(block, std::uint32_t(extension.size() + 8));
    Append32(block, extensionType);
    block.insert(block.end(), extension.begin(), extension.end());
  }
  return block;
}

std::vector<std::uint8_t> DecoderConfigOf(CodecType inType, std::span<const std::uint8_t> inDescription) {
  if (inType == FourCC("avc1") || inType == FourCC("hvc1")) {
    const OSType extension = inType == FourCC("avc1") ? FourCC("avcC") : FourCC("hvcC");
    if (auto config = FindImageDescriptionExtension(inDescription.data(), inDescription.size(), extension)) {
      return {config->begin(), config->end()};
    }
    return {};
  }
  if (auto esds = FindImageDescriptionExtension(inDescription.data(), inDescription.size(), FourCC("esds"))) {
    return EsdsConfig({reinterpret_cast<const std::uint8_t*>(esds->data()), esds->size()});
  }
  return {};
}

// ---- decoding ----

namespace {

// Uncompressed pictures are shown straight from the data.
class RawDecompressor final : public ImageDecompressor {
 public:
  OSErr Begin(const ImageDescription& inDescription, std::span<const std::uint8_t>) override {
    mFormat = RawPixelFormatOfDepth(inDescription.depth == 0 ? 24 : inDescription.depth);
    if (mFormat == AV_PIX_FMT_NONE || mFormat == AV_PIX_FMT_PAL8) return err::kNoCodec;
    mWidth = inDescription.width;
    mHeight = inDescription.height;
    return mWidth > 0 && mHeight > 0 ? err::kNoErr : err::kBadImageDescription;
  }

  OSErr DecodeFrame(const DecompressFrame& inFrame, ImageView& outImage) override {
    const int packed = av_image_get_linesize(mFormat, mWidth, 0);
    if (packed <= 0) return err::kBadImageDescription;
    // Rows may be padded (a picture's own pixels): the data size tells by how much.
    std::size_t rowBytes = std::size_t(packed);
    const std::size_t size = inFrame.data.size();
    if (size / std::size_t(mHeight) > rowBytes) rowBytes = size / std::size_t(mHeight);
    if (size < rowBytes * std::size_t(mHeight - 1) + std::size_t(packed)) return err::kCodecBadData;
    outImage = {};
    outImage.format = mFormat;
    outImage.data[0] = inFrame.data.data();
    outImage.linesize[0] = int(rowBytes);
    outImage.width = mWidth;
    outImage.height = mHeight;
    return err::kNoErr;
  }

 private:
  AVPixelFormat mFormat = AV_PIX_FMT_NONE;
  int mWidth = 0;
  int mHeight = 0;
};

class CodecDecompressor final : public ImageDecompressor {
 public:
  explicit CodecDecompressor(CodecType inType) : mType(inType) {}

  OSErr Begin(const ImageDescription& inDescription, std::span<const std::uint8_t> inBlock) override {
    if (inDescription.width <= 0 || inDescription.height <= 0) return err::kBadImageDescription;
    const AVCodec* codec = avcodec_find_decoder(VideoCodecIdOfType(mType));
    if (!codec) return err::kNoCodec;
    CodecContextPtr context(avcodec_alloc_context3(codec));
    if (!context) return err::kMemoryFull;
    context->width = inDescription.width;
    context->height = inDescription.height;
    context->codec_tag = AvTagOfType(mType);
    context->bits_per_coded_sample = inDescription.depth == 40 ? 8 : inDescription.depth;
    context->flags |= AV_CODEC_FLAG_LOW_DELAY;
    context->thread_type = FF_THREAD_SLICE;
    context->thread_count = 0;
    if (const int profile = ProResProfileOfType(mType); profile >= 0) context->profile = profile;
    const std::vector<std::uint8_t> config = DecoderConfigOf(mType, inBlock);
    if (!config.empty()) {
      context->extradata = static_cast<std::uint8_t*>(av_mallocz(config.size() + AV_INPUT_BUFFER_PADDING_SIZE));
      if (!context->extradata) return err::kMemoryFull;
      std::memcpy(context->extradata, config.data(), config.size());
      context->extradata_size = int(config.size());
    }
    if (const int result = avcodec_open2(context.get(), codec, nullptr); result < 0) {
      return MapAvError(result, err::kNoCodec);
    }
    mContext = std::move(context);
    mPacket = MakePacket();
    return err::kNoErr;
  }

  OSErr DecodeFrame(const DecompressFrame& inFrame, ImageView& outImage) override {
    if (inFrame.data.empty()) return err::kCodecBadData;
    av_packet_unref(mPacket.get());
    if (const int result = av_new_packet(mPacket.get(), int(inFrame.data.size())); result < 0) {
      return MapAvError(result, err::kMemoryFull);
    }
    std::memcpy(mPacket->data, inFrame.data.data(), inFrame.data.size());
    // Every frame of an intra-only type stands alone; unmarked, the PNG decoder would add
    // each frame to the one before it.
    if (const CodecDescriptor* codec = FindCodec(mType); codec && !codec->temporal) mPacket->flags |= AV_PKT_FLAG_KEY;
    if (mType == FourCC("smc ") && !mPaletteSent) {
      // 8-bit pictures use the standard colour table unless the data says otherwise.
      std::uint8_t* palette = av_packet_new_side_data(mPacket.get(), AV_PKT_DATA_PALETTE, AVPALETTE_SIZE);
      if (!palette) return err::kMemoryFull;
      const auto& table = StandardColourTable();
      for (int i = 0; i < 256; ++i) {
        const std::uint32_t colour =
            0xFF000000u | (std::uint32_t(table[i][0]) << 16) | (std::uint32_t(table[i][1]) << 8) | table[i][2];
        std::memcpy(palette + 4 * i, &colour, 4);
      }
      mPaletteSent = true;
    }
    FramePtr decoded;
    int result = avcodec_send_packet(mContext.get(), mPacket.get());
    if (result < 0 && result != AVERROR(EAGAIN)) return MapAvError(result, err::kCodecBadData);
    FramePtr frame = MakeFrame();
    result = avcodec_receive_frame(mContext.get(), frame.get());
    if (result == AVERROR(EAGAIN) && inFrame.drain) {
      avcodec_send_packet(mContext.get(), nullptr);
      result = avcodec_receive_frame(mContext.get(), frame.get());
    }
    if (result == AVERROR(EAGAIN)) {
      outImage = {};
      return err::kNoErr;
    }
    if (result < 0) return MapAvError(result, err::kCodecBadData);
    if (frame->decode_error_flags || (frame->flags & AV_FRAME_FLAG_CORRUPT)) return err::kCodecBadData;
    mFrame = std::move(frame);
    outImage = ViewOf(*mFrame);
    return err::kNoErr;
  }

 private:
  CodecType mType;
  CodecContextPtr mContext;
  PacketPtr mPacket;
  FramePtr mFrame;
  bool mPaletteSent = false;
};

}  // namespace

std::unique_ptr<ImageDecompressor> MakeCodecDecompressor(CodecType inType) {
  if (!FindCodec(inType)) return nullptr;
  if (inType == FourCC("raw ")) return std::make_unique<RawDecompressor>();
  return std::make_unique<CodecDecompressor>(inType);
}

}  // namespace tav::media
