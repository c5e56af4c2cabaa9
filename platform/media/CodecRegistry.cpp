#include "platform/media/CodecRegistry.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <mutex>
#include <tuple>

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
}

#include "platform/media/CodecTypes.h"
#include "platform/media/Esds.h"
#include "tav/CompressionSettings.h"

namespace tav::media {
namespace {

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

// ---- what differs between compressors: the hooks of the rows below ----

void Append(std::vector<std::uint8_t>& ioSample, std::span<const std::uint8_t> inUnit) {
  Append32(ioSample, std::uint32_t(inUnit.size()));
  ioSample.insert(ioSample.end(), inUnit.begin(), inUnit.end());
}

// Samples hold length-prefixed NAL units; the parameter sets go to the 'avcC' record.
OSErr PackageAvc(std::span<const std::uint8_t> inPacket, bool, std::vector<std::uint8_t>& ioConfig,
                 std::vector<std::uint8_t>& outSample) {
  std::vector<std::span<const std::uint8_t>> sps, pps;
  for (const auto& unit : NalUnits(inPacket)) {
    const int type = unit[0] & 0x1F;
    if (type == 7) sps.push_back(unit);
    if (type == 8) pps.push_back(unit);
    Append(outSample, unit);
  }
  if (ioConfig.empty() && !sps.empty() && !pps.empty()) ioConfig = AvcConfig(sps, pps);
  return err::kNoErr;
}

// The same for HEVC, but the parameter sets live in the 'hvcC' record only, as 'hvc1'
// samples carry none.
OSErr PackageHevc(std::span<const std::uint8_t> inPacket, bool, std::vector<std::uint8_t>& ioConfig,
                  std::vector<std::uint8_t>& outSample) {
  std::vector<std::span<const std::uint8_t>> vps, sps, pps;
  for (const auto& unit : NalUnits(inPacket)) {
    if (unit.size() < 2) continue;
    const int type = (unit[0] >> 1) & 0x3F;
    if (type == 32 || type == 33 || type == 34) {
      (type == 32 ? vps : type == 33 ? sps : pps).push_back(unit);
      continue;
    }
    Append(outSample, unit);
  }
  if (ioConfig.empty()) ioConfig = HevcConfig(vps, sps, pps);
  if (ioConfig.empty()) return err::kCodecError;  // the first frame must bring them
  return err::kNoErr;
}

// The configuration headers before the first picture start code (00 00 01 B6) go to 'esds'.
OSErr PackageMpeg4(std::span<const std::uint8_t> inPacket, bool inKey, std::vector<std::uint8_t>& ioConfig,
                   std::vector<std::uint8_t>& outSample) {
  if (inKey && ioConfig.empty()) {
    for (std::size_t at = 0; at + 4 <= inPacket.size(); ++at) {
      if (inPacket[at] == 0 && inPacket[at + 1] == 0 && inPacket[at + 2] == 1 && inPacket[at + 3] == 0xB6) {
        ioConfig.assign(inPacket.begin(), inPacket.begin() + std::ptrdiff_t(at));
        break;
      }
    }
  }
  outSample.assign(inPacket.begin(), inPacket.end());
  return err::kNoErr;
}

// A fixed quantiser from the spatial quality, or the data rate where the compressor honours one.
void ConfigureQuantiser(const EncoderSetup& inSetup) {
  AVCodecContext* context = inSetup.context;
  context->qmin = 1;
  context->qmax = 31;
  if (inSetup.codec.dataRate && inSetup.bitRate > 0) {
    context->bit_rate = inSetup.bitRate;
    context->rc_max_rate = inSetup.bitRate;
    context->rc_buffer_size = int(std::min<std::int64_t>(inSetup.bitRate, INT32_MAX));
    if (const CodecQ minimum = inSetup.settings.dataRate.minSpatialQuality; minimum > 0) {
      context->qmax = std::clamp(int(std::lround(QuantiserOfQuality(minimum))), 2, 31);
    }
  } else {
    context->flags |= AV_CODEC_FLAG_QSCALE;
    context->global_quality = inSetup.spatialLambda;
  }
}

void ConfigureJpeg(const EncoderSetup& inSetup) {
  ConfigureQuantiser(inSetup);
  // Full-range JPEG from plain YUV formats (the yuvj ones are deprecated).
  inSetup.context->strict_std_compliance = FF_COMPLIANCE_UNOFFICIAL;
}

AVPixelFormat JpegFormat(CodecQ inSpatial, AVPixelFormat inFormat) {
  return inSpatial >= 0x300 ? AV_PIX_FMT_YUV444P : inFormat;
}

// Cinepak's rate-distortion weight: the quantiser of the quality x FF_LAMBDA_SCALE.
int CinepakLambda(CodecQ inQuality) {
  return CodecQ(std::lround(QuantiserOfQuality(inQuality) * FF_LAMBDA_SCALE)) + 1;
}

// x264 and x265 share their rate control; x265 also needs forced key frames to be IDR.
template <bool Hevc>
void ConfigureX26x(const EncoderSetup& inSetup) {
  AVCodecContext* context = inSetup.context;
  AVDictionary** options = inSetup.options;
  av_dict_set(options, "preset", "medium", 0);
  av_dict_set(options, "tune", "zerolatency", 0);
  if (Hevc) av_dict_set(options, "forced-idr", "1", 0);
  if (inSetup.bitRate > 0) {
    context->bit_rate = inSetup.bitRate;
    context->rc_max_rate = inSetup.bitRate;
    context->rc_buffer_size = int(std::min<std::int64_t>(inSetup.bitRate, INT32_MAX));
  } else {
    av_dict_set(options, "crf", std::to_string(RateFactorOfQuality(inSetup.spatial)).c_str(), 0);
  }
  const double ipratio = std::clamp(1.4 * std::exp2(double(inSetup.spatial - inSetup.temporal) / 0x200), 1.0, 4.0);
  const std::string parameters = "ipratio=" + std::to_string(ipratio) + (Hevc ? ":log-level=none:info=0" : ":log=-1");
  av_dict_set(options, Hevc ? "x265-params" : "x264-params", parameters.c_str(), 0);
  if (inSetup.keyFrameRate > 0) context->keyint_min = 1;
}

void ConfigureDnxhr(const EncoderSetup& inSetup) {
  const CodecQ q = inSetup.spatial;
  av_dict_set(inSetup.options, "profile",
              q < 0x180 ? "dnxhr_lb" : q < 0x280 ? "dnxhr_sq" : q < 0x380 ? "dnxhr_hq" : "dnxhr_hqx", 0);
}

AVPixelFormat DnxhrFormat(CodecQ inSpatial, AVPixelFormat inFormat) {
  return inSpatial >= 0x380 ? AV_PIX_FMT_YUV422P10LE : inFormat;
}

// ProRes: the row's profile, and its bits per macroblock scaled by the quality.
template <int BitsPerMacroblock>
void ConfigureProRes(const EncoderSetup& inSetup) {
  av_dict_set_int(inSetup.options, "profile", inSetup.codec.profile, 0);
  const int bits = std::clamp(int(std::lround(BitsPerMacroblock * ProResRateOfQuality(inSetup.spatial))), 128, 8192);
  av_dict_set_int(inSetup.options, "bits_per_mb", bits, 0);
  av_dict_set(inSetup.options, "vendor", "tavr", 0);
}

// The faster ProRes encoder: the profile alone sets its data rate, so it has one quality.
void ConfigureProResFixed(const EncoderSetup& inSetup) {
  inSetup.context->profile = inSetup.codec.profile;
  av_dict_set(inSetup.options, "vendor", "tavr", 0);
}

// ---- the compressors ----

constexpr CodecQ kOneQuality = 0x400;
constexpr CodecQ kFixedRate = 0x200;

std::vector<CodecDescriptor> MakeRows() {
  const AVPixelFormat rgb24 = AV_PIX_FMT_RGB24;
  const CodecSizes even{.alignWidth = 2, .alignHeight = 2};
  return {
      {.type = FourCC("raw "), .name = "Uncompressed RGB", .codecId = AV_CODEC_ID_RAWVIDEO,
       .depths = {{24, rgb24}, {32, AV_PIX_FMT_ARGB}, {16, AV_PIX_FMT_RGB555BE}, {40, AV_PIX_FMT_GRAY8}},
       .minQuality = kOneQuality, .lossless = true, .losslessAtMaxQuality = true, .uncompressed = true},
      {.type = FourCC("jpeg"), .name = "JPEG", .codecId = AV_CODEC_ID_MJPEG, .encoderName = "mjpeg",
       .depths = {{24, AV_PIX_FMT_YUV420P}}, .yuvFullRange = true,
       .formatAtQuality = JpegFormat, .configure = ConfigureJpeg},
      {.type = FourCC("png "), .name = "PNG", .codecId = AV_CODEC_ID_PNG, .encoderName = "png",
       .depths = {{24, rgb24}, {32, AV_PIX_FMT_RGBA}, {40, AV_PIX_FMT_GRAY8}},
       .minQuality = kOneQuality, .lossless = true, .losslessAtMaxQuality = true},
      {.type = FourCC("rle "), .name = "Animation (RLE)", .codecId = AV_CODEC_ID_QTRLE, .encoderName = "qtrle",
       .depths = {{24, rgb24}, {32, AV_PIX_FMT_ARGB}, {16, AV_PIX_FMT_RGB555BE}, {40, AV_PIX_FMT_GRAY8}},
       .minQuality = kOneQuality, .lossless = true, .losslessAtMaxQuality = true, .temporal = true},
      {.type = FourCC("rpza"), .name = "Video (RPZA)", .codecId = AV_CODEC_ID_RPZA, .encoderName = "rpza",
       .depths = {{16, AV_PIX_FMT_RGB555LE}}, .minQuality = kFixedRate, .maxQuality = kFixedRate, .temporal = true},
      {.type = FourCC("smc "), .name = "Graphics (SMC)", .codecId = AV_CODEC_ID_SMC, .encoderName = "smc",
       .depths = {{8, AV_PIX_FMT_PAL8}}, .minQuality = kFixedRate, .maxQuality = kFixedRate, .temporal = true},
      {.type = FourCC("SVQ1"), .name = "Sorenson Video 1", .codecId = AV_CODEC_ID_SVQ1, .encoderName = "svq1",
       .depths = {{24, AV_PIX_FMT_YUV410P}}, .temporal = true, .configure = ConfigureQuantiser},
      {.type = FourCC("cvid"), .name = "Cinepak", .codecId = AV_CODEC_ID_CINEPAK, .encoderName = "cinepak",
       .depths = {{24, rgb24}, {40, AV_PIX_FMT_GRAY8}}, .temporal = true,
       .sizes = {.alignWidth = 4, .alignHeight = 4}, .frameLambda = CinepakLambda},
      {.type = FourCC("mp4v"), .name = "MPEG-4 Video", .codecId = AV_CODEC_ID_MPEG4, .encoderName = "mpeg4",
       .depths = {{24, AV_PIX_FMT_YUV420P}}, .temporal = true, .dataRate = true, .keyOnRequest = true,
       .configure = ConfigureQuantiser, .package = PackageMpeg4},
      {.type = FourCC("avc1"), .name = "H.264", .codecId = AV_CODEC_ID_H264, .encoderName = "libx264",
       .depths = {{24, AV_PIX_FMT_YUV420P}}, .temporal = true, .dataRate = true, .keyOnRequest = true,
       .sizes = even, .configExtension = FourCC("avcC"), .configure = ConfigureX26x<false>, .package = PackageAvc},
      {.type = FourCC("hvc1"), .name = "HEVC", .codecId = AV_CODEC_ID_HEVC, .encoderName = "libx265",
       .depths = {{24, AV_PIX_FMT_YUV420P}}, .temporal = true, .dataRate = true, .keyOnRequest = true,
       .sizes = {.minWidth = 16, .minHeight = 16, .alignWidth = 2, .alignHeight = 2},
       .configExtension = FourCC("hvcC"), .configure = ConfigureX26x<true>, .package = PackageHevc},
      {.type = FourCC("apco"), .name = "ProRes 422 Proxy", .codecId = AV_CODEC_ID_PRORES, .encoderName = "prores_aw",
       .profile = FF_PROFILE_PRORES_PROXY, .depths = {{24, AV_PIX_FMT_YUV422P10LE}}, .minQuality = kFixedRate,
       .maxQuality = kFixedRate, .configure = ConfigureProResFixed},
      {.type = FourCC("apcs"), .name = "ProRes 422 LT", .codecId = AV_CODEC_ID_PRORES, .encoderName = "prores_aw",
       .profile = FF_PROFILE_PRORES_LT, .depths = {{24, AV_PIX_FMT_YUV422P10LE}}, .minQuality = kFixedRate,
       .maxQuality = kFixedRate, .configure = ConfigureProResFixed},
      {.type = FourCC("apcn"), .name = "ProRes 422", .codecId = AV_CODEC_ID_PRORES, .encoderName = "prores_aw",
       .profile = FF_PROFILE_PRORES_STANDARD, .depths = {{24, AV_PIX_FMT_YUV422P10LE}}, .minQuality = kFixedRate,
       .maxQuality = kFixedRate, .configure = ConfigureProResFixed},
      {.type = FourCC("apch"), .name = "ProRes 422 HQ", .codecId = AV_CODEC_ID_PRORES, .encoderName = "prores_aw",
       .profile = FF_PROFILE_PRORES_HQ, .depths = {{24, AV_PIX_FMT_YUV422P10LE}}, .minQuality = kFixedRate,
       .maxQuality = kFixedRate, .configure = ConfigureProResFixed},
      {.type = FourCC("ap4h"), .name = "ProRes 4444", .codecId = AV_CODEC_ID_PRORES, .encoderName = "prores_ks",
       .profile = FF_PROFILE_PRORES_4444, .depths = {{24, AV_PIX_FMT_YUV444P10LE}, {32, AV_PIX_FMT_YUVA444P10LE}},
       .configure = ConfigureProRes<1800>},
      {.type = FourCC("ap4x"), .name = "ProRes 4444 XQ", .codecId = AV_CODEC_ID_PRORES, .encoderName = "prores_ks",
       .profile = FF_PROFILE_PRORES_XQ, .depths = {{24, AV_PIX_FMT_YUV444P10LE}, {32, AV_PIX_FMT_YUVA444P10LE}},
       .configure = ConfigureProRes<2700>},
      {.type = FourCC("tiff"), .name = "TIFF", .codecId = AV_CODEC_ID_TIFF, .encoderName = "tiff",
       .depths = {{24, rgb24}, {32, AV_PIX_FMT_RGBA}, {40, AV_PIX_FMT_GRAY8}},
       .minQuality = kOneQuality, .lossless = true, .losslessAtMaxQuality = true},
      {.type = FourCC("tga "), .name = "TGA", .codecId = AV_CODEC_ID_TARGA, .encoderName = "targa",
       .depths = {{24, AV_PIX_FMT_BGR24}, {32, AV_PIX_FMT_BGRA}, {40, AV_PIX_FMT_GRAY8}},
       .minQuality = kOneQuality, .lossless = true, .losslessAtMaxQuality = true},
      {.type = FourCC("sgi "), .name = "SGI", .codecId = AV_CODEC_ID_SGI, .encoderName = "sgi",
       .depths = {{24, rgb24}, {32, AV_PIX_FMT_RGBA}, {40, AV_PIX_FMT_GRAY8}},
       .minQuality = kOneQuality, .lossless = true, .losslessAtMaxQuality = true},
      {.type = FourCC("2vuy"), .name = "Component Y'CbCr 8-bit 4:2:2", .codecId = AV_CODEC_ID_RAWVIDEO,
       .encoderName = "rawvideo", .depths = {{24, AV_PIX_FMT_UYVY422}}, .minQuality = kOneQuality},
      {.type = FourCC("v210"), .name = "Component Y'CbCr 10-bit 4:2:2", .codecId = AV_CODEC_ID_V210,
       .encoderName = "v210", .depths = {{24, AV_PIX_FMT_YUV422P10LE}}, .minQuality = kOneQuality,
       .sizes = {.alignWidth = 2}},
      // DNxHR pictures are read as BT.709 whatever the file says.
      {.type = FourCC("AVdn"), .name = "DNxHR", .codecId = AV_CODEC_ID_DNXHD, .encoderName = "dnxhd",
       .depths = {{24, AV_PIX_FMT_YUV422P}}, .sizes = {.minWidth = 256, .minHeight = 120},
       .yuvMatrix = SWS_CS_ITU709, .formatAtQuality = DnxhrFormat, .configure = ConfigureDnxhr},
      {.type = FourCC("dvc "), .name = "DV - NTSC", .codecId = AV_CODEC_ID_DVVIDEO, .encoderName = "dvvideo",
       .depths = {{24, AV_PIX_FMT_YUV411P}}, .minQuality = kFixedRate, .maxQuality = kFixedRate,
       .sizes = {.only = {{720, 480}}}},
      {.type = FourCC("dvcp"), .name = "DV - PAL", .codecId = AV_CODEC_ID_DVVIDEO, .encoderName = "dvvideo",
       .depths = {{24, AV_PIX_FMT_YUV420P}}, .minQuality = kFixedRate, .maxQuality = kFixedRate,
       .sizes = {.only = {{720, 576}}}},
      {.type = FourCC("dv5n"), .name = "DVCPRO50 - NTSC", .codecId = AV_CODEC_ID_DVVIDEO, .encoderName = "dvvideo",
       .depths = {{24, AV_PIX_FMT_YUV422P}}, .minQuality = kFixedRate, .maxQuality = kFixedRate,
       .sizes = {.only = {{720, 480}}}},
      {.type = FourCC("dv5p"), .name = "DVCPRO50 - PAL", .codecId = AV_CODEC_ID_DVVIDEO, .encoderName = "dvvideo",
       .depths = {{24, AV_PIX_FMT_YUV422P}}, .minQuality = kFixedRate, .maxQuality = kFixedRate,
       .sizes = {.only = {{720, 576}}}},
  };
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

const std::vector<CodecDescriptor>& CodecRows() {
  static const std::vector<CodecDescriptor> rows = MakeRows();
  return rows;
}

const std::vector<CodecDescriptor>& InstalledCodecs() {
  static const std::vector<CodecDescriptor> installed = [] {
    std::vector<CodecDescriptor> codecs;
    for (const CodecDescriptor& codec : CodecRows()) {
      const bool encodes = codec.uncompressed || avcodec_find_encoder_by_name(codec.encoderName);
      if (codec.codecId != AV_CODEC_ID_NONE && encodes && avcodec_find_decoder(codec.codecId)) codecs.push_back(codec);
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

CodecSizes SizesOf(const CodecDescriptor& inCodec) { return inCodec.sizes; }

bool AcceptsSize(const CodecDescriptor& inCodec, int inWidth, int inHeight) {
  const CodecSizes sizes = SizesOf(inCodec);
  if (inWidth < sizes.minWidth || inHeight < sizes.minHeight) return false;
  return sizes.only.empty() || std::find(sizes.only.begin(), sizes.only.end(), std::pair{inWidth, inHeight}) != sizes.only.end();
}

std::pair<int, int> CodedSizeOf(const CodecDescriptor& inCodec, int inWidth, int inHeight) {
  const auto alignUp = [](int inValue, int inAlign) { return (inValue + inAlign - 1) / inAlign * inAlign; };
  return {alignUp(inWidth, inCodec.sizes.alignWidth), alignUp(inHeight, inCodec.sizes.alignHeight)};
}

std::int32_t MaxCompressedSize(const CodecDescriptor& inCodec, int inWidth, int inHeight, int inDepth) {
  if (inWidth <= 0 || inHeight <= 0 || !AcceptsSize(inCodec, inWidth, inHeight)) return 0;
  const int depth = ChooseDepth(inCodec, inDepth);
  if (!depth) return 0;
  const auto [codedWidth, codedHeight] = CodedSizeOf(inCodec, inWidth, inHeight);
  const std::int64_t pixels = std::int64_t(codedWidth) * codedHeight;
  std::int64_t size = 0;
  if (inCodec.uncompressed) {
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
  std::tie(encoder->mCodedWidth, encoder->mCodedHeight) = CodedSizeOf(inCodec, inSettings.width, inSettings.height);
  AVPixelFormat format = AV_PIX_FMT_NONE;
  for (const CodecDepth& entry : inCodec.depths) {
    if (entry.depth == depth) format = entry.format;
  }
  const CodecQ spatial = std::clamp<CodecQ>(inSettings.spatialQuality, 0, 0x400);
  if (inCodec.formatAtQuality) format = inCodec.formatAtQuality(spatial, format);

  encoder->mFrame = MakeFrame();
  encoder->mFrame->format = format;
  encoder->mFrame->width = encoder->mCodedWidth;
  encoder->mFrame->height = encoder->mCodedHeight;
  if (const int result = av_frame_get_buffer(encoder->mFrame.get(), 0); result < 0) {
    return MapAvError(result, err::kMemoryFull);
  }
  if (inCodec.uncompressed) {
    outEncoder = std::move(encoder);
    return err::kNoErr;
  }

  const AVCodec* codec = avcodec_find_encoder_by_name(inCodec.encoderName);
  if (!codec) return err::kNoCodec;
  CodecContextPtr context(avcodec_alloc_context3(codec));
  if (!context) return err::kMemoryFull;
  context->width = encoder->mCodedWidth;
  context->height = encoder->mCodedHeight;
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
  const DictionaryOwner freeOptions(&options);

  const CodecQ temporal = std::clamp<CodecQ>(inSettings.temporalQuality, 0, 0x400);
  encoder->mSpatialLambda = CodecQ(std::lround(QuantiserOfQuality(spatial) * FF_QP2LAMBDA));
  encoder->mTemporalLambda = CodecQ(std::lround(QuantiserOfQuality(temporal) * FF_QP2LAMBDA));
  if (inCodec.configure) {
    inCodec.configure({.codec = inCodec,
                       .settings = inSettings,
                       .context = context.get(),
                       .options = &options,
                       .spatial = spatial,
                       .temporal = temporal,
                       .bitRate = std::int64_t(std::max(0, inSettings.dataRate.dataRate)) * 8,
                       .keyFrameRate = keyRate,
                       .spatialLambda = encoder->mSpatialLambda});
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
    mFrame->width = mCodedWidth;
    mFrame->height = mCodedHeight;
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
    RepeatEdges(inPicture.width, inPicture.height);
    return err::kNoErr;
  }
  const YuvColour colour = Colour();
  if (IsYuvFormat(inPicture.format)) {
    // The scaler cannot change a YUV matrix: such pictures come in the encoder's own.
    if (YuvColourOf(inPicture).matrix != colour.matrix) return err::kParamError;
    SwsContext* scaler = YuvScaler(inPicture, format, colour);
    if (!scaler) return err::kParamError;
    sws_scale(scaler, inPicture.data, inPicture.linesize, 0, inPicture.height, mFrame->data, mFrame->linesize);
    RepeatEdges(inPicture.width, inPicture.height);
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
  RepeatEdges(inPicture.width, inPicture.height);
  return err::kNoErr;
}

// Fills the coded frame beyond the picture with the picture's last column and row, plane by
// plane, so an encoder that needs an aligned size sees no new edge.
void VideoEncoder::RepeatEdges(int inWidth, int inHeight) {
  if (inWidth == mCodedWidth && inHeight == mCodedHeight) return;
  const auto format = AVPixelFormat(mFrame->format);
  const AVPixFmtDescriptor* descriptor = av_pix_fmt_desc_get(format);
  if (!descriptor || (descriptor->flags & AV_PIX_FMT_FLAG_PAL)) return;
  for (int plane = 0; plane < av_pix_fmt_count_planes(format); ++plane) {
    int step = 0;
    for (int c = 0; c < descriptor->nb_components; ++c) {
      if (descriptor->comp[c].plane == plane) step = std::max(step, descriptor->comp[c].step);
    }
    const bool chroma = plane == 1 || plane == 2;
    const int shiftX = chroma ? descriptor->log2_chroma_w : 0;
    const int shiftY = chroma ? descriptor->log2_chroma_h : 0;
    const int width = AV_CEIL_RSHIFT(inWidth, shiftX), codedWidth = AV_CEIL_RSHIFT(mCodedWidth, shiftX);
    const int height = AV_CEIL_RSHIFT(inHeight, shiftY), codedHeight = AV_CEIL_RSHIFT(mCodedHeight, shiftY);
    const auto row = [&](int inY) { return mFrame->data[plane] + std::ptrdiff_t(inY) * mFrame->linesize[plane]; };
    for (int y = 0; y < height; ++y) {
      std::uint8_t* line = row(y);
      for (int x = width; x < codedWidth; ++x) std::memcpy(line + x * step, line + (width - 1) * step, std::size_t(step));
    }
    for (int y = height; y < codedHeight; ++y) std::memcpy(row(y), row(height - 1), std::size_t(codedWidth) * step);
  }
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
  av_opt_set_int(scaler, "dstw", input.width, 0);
  av_opt_set_int(scaler, "dsth", input.height, 0);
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
    return {inCodec.yuvMatrix, inCodec.yuvFullRange};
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
  } else if (mCodec->frameLambda) {
    mFrame->quality = mCodec->frameLambda(difference ? mSettings.temporalQuality : mSettings.spatialQuality);
  }
  PacketPtr packet;
  if (const OSErr result = SendAndReceive(packet)) return result;
  outKey = (packet->flags & AV_PKT_FLAG_KEY) != 0;
  const std::span<const std::uint8_t> data(packet->data, std::size_t(packet->size));
  if (mCodec->package) return mCodec->package(data, outKey, mConfig, outData);
  outData.assign(data.begin(), data.end());
  return err::kNoErr;
}

// One frame in, its packet out: encoders run without look-ahead, so every frame answers at
// once, and a single picture drains the encoder.
OSErr VideoEncoder::SendAndReceive(PacketPtr& outPacket) {
  const auto take = [&outPacket](AVPacket& ioPacket) {
    if (outPacket) return err::kNoErr;
    outPacket = MakePacket();
    av_packet_move_ref(outPacket.get(), &ioPacket);
    return err::kNoErr;
  };
  if (const OSErr result = EncodeFrame(mContext.get(), mFrame.get(), take)) return result;
  if (!outPacket && mSettings.singleFrame) {
    if (const OSErr result = EncodeFrame(mContext.get(), nullptr, take)) return result;
  }
  return outPacket ? err::kNoErr : err::kCodecError;
}

std::vector<std::uint8_t> VideoEncoder::Description(std::int32_t inDataSize) const {
  ImageDescription record;
  record.cType = mCodec->type;
  record.vendor = FourCC("tavr");
  record.temporalQuality = mCodec->temporal ? std::clamp<CodecQ>(mSettings.temporalQuality, 0, 0x400) : 0;
  record.spatialQuality = std::clamp<CodecQ>(mSettings.spatialQuality, 0, 0x400);
  record.width = std::int16_t(mCodedWidth);
  record.height = std::int16_t(mCodedHeight);
  record.dataSize = inDataSize;
  record.name = mCodec->name;
  record.depth = std::int16_t(mDepth);
  record.clutID = -1;
  std::vector<std::uint8_t> extension;
  OSType extensionType = 0;
  if (!mConfig.empty()) {
    extensionType = mCodec->configExtension;
    extension = extensionType == FourCC("esds") ? VideoEsds(mConfig) : mConfig;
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
  OSType extension = FourCC("esds");
  for (const CodecDescriptor& codec : CodecRows()) {
    if (codec.type == inType) extension = codec.configExtension;
  }
  const auto found = FindImageDescriptionExtension(inDescription.data(), inDescription.size(), extension);
  if (!found) return {};
  const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(found->data()), found->size());
  if (extension == FourCC("esds")) {
    const auto config = DecoderConfigOfEsds(bytes);
    return config ? std::vector<std::uint8_t>(config->begin(), config->end()) : std::vector<std::uint8_t>{};
  }
  return {bytes.begin(), bytes.end()};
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
  explicit CodecDecompressor(const CodecDescriptor& inCodec) : mCodec(inCodec) {}

  OSErr Begin(const ImageDescription& inDescription, std::span<const std::uint8_t> inBlock) override {
    if (inDescription.width <= 0 || inDescription.height <= 0) return err::kBadImageDescription;
    const AVCodec* codec = avcodec_find_decoder(mCodec.codecId);
    if (!codec) return err::kNoCodec;
    CodecContextPtr context(avcodec_alloc_context3(codec));
    if (!context) return err::kMemoryFull;
    context->width = inDescription.width;
    context->height = inDescription.height;
    context->codec_tag = AvTagOfType(mCodec.type);
    context->bits_per_coded_sample = inDescription.depth == 40 ? 8 : inDescription.depth;
    context->flags |= AV_CODEC_FLAG_LOW_DELAY;
    context->thread_type = FF_THREAD_SLICE;
    context->thread_count = 0;
    if (mCodec.profile >= 0) context->profile = mCodec.profile;
    const std::vector<std::uint8_t> config = DecoderConfigOf(mCodec.type, inBlock);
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
    if (!mCodec.temporal) mPacket->flags |= AV_PKT_FLAG_KEY;
    if (mCodec.depths.front().format == AV_PIX_FMT_PAL8 && !mPaletteSent) {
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
    // A damaged picture is an error here, not a sample to skip: the caller asked for this one.
    FramePtr frame;
    int rejected = 0;
    const auto keep = [&frame](FramePtr& ioFrame) { frame = std::move(ioFrame); };
    AvStatus status = DecodePacket(mContext.get(), mPacket.get(), keep, &rejected);
    if (!frame && !rejected && inFrame.drain && status == AvStatus::kOk) {
      status = DecodePacket(mContext.get(), nullptr, keep, &rejected);
    }
    if (rejected < 0) return MapAvError(rejected, err::kCodecBadData);
    if (status == AvStatus::kFailed) return err::kCodecBadData;
    if (!frame) {
      outImage = {};
      return err::kNoErr;
    }
    if (frame->decode_error_flags || (frame->flags & AV_FRAME_FLAG_CORRUPT)) return err::kCodecBadData;
    mFrame = std::move(frame);
    outImage = ViewOf(*mFrame);
    return err::kNoErr;
  }

 private:
  const CodecDescriptor& mCodec;
  CodecContextPtr mContext;
  PacketPtr mPacket;
  FramePtr mFrame;
  bool mPaletteSent = false;
};

}  // namespace

std::unique_ptr<ImageDecompressor> MakeCodecDecompressor(CodecType inType) {
  const CodecDescriptor* codec = FindCodec(inType);
  if (!codec) return nullptr;
  if (codec->uncompressed) return std::make_unique<RawDecompressor>();
  return std::make_unique<CodecDecompressor>(*codec);
}

}  // namespace tav::media
