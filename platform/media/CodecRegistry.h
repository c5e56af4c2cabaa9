// The video codec registry: every compressor type the library can both encode and decode
// inside a movie, with its name, the depths it takes, its worst-case frame size and how
// the platform's quality settings become encoder options.
//
// Quality mapping (q = spatial quality, 0 .. 0x400; values between the columns are
// interpolated linearly, so a higher quality never gives a coarser setting):
//
//   q                      0     0x100  0x200  0x300  0x3FF  0x400
//   jpeg, mp4v, SVQ1       31    12     6      3      2      1      fixed quantiser (qscale)
//   avc1, hvc1             51    32     23     18     12     0      constant rate factor (crf)
//   cvid                   lambda = quantiser above x FF_LAMBDA_SCALE (cinepak's rate-distortion weight)
//   ProRes family          0.25  0.5    1.0    1.5    2.0    3.0    x the type's bits per macroblock
//                                                                   (apco 240, apcs 560, apcn 800,
//                                                                    apch 1200, ap4h 1800, ap4x 2700;
//                                                                    at least 128, the encoder's floor)
//   jpeg                   4:2:0 below 0x300, 4:4:4 from 0x300
//   AVdn (DNxHR)           LB below 0x180, SQ below 0x280, HQ below 0x380, HQX (10-bit) above
//   raw, png, rle, tiff, tga, sgi   lossless at every quality; q is not used
//   2vuy, v210             4:2:2 Y'CbCr, 8 and 10 bits, uncompressed; q is not used
//   dvc, dvcp, dv5n, dv5p  DV at its fixed rate (25 or 50 Mbit/s); q is not used; only the
//                          standard sizes (720 x 480 NTSC, 720 x 576 PAL)
//   rpza, smc              fixed colour reduction (15-bit colour; the standard 256-colour table)
//
// Temporal quality (difference frames; same table as spatial): mp4v, SVQ1 and cvid code
// difference frames at the quantiser of the temporal quality; avc1 takes it as the ratio
// between key and difference frame quantisers (ipratio = 1.4 x 2^((spatial - temporal) / 0x200),
// 1.0 .. 4.0; hvc1 likewise). Intra-only types ignore it.
// Key-frame rate K > 0: a key frame at least every K frames (the first frame is always
// one); 0 leaves it to the encoder. Frame rate: the encoder's time base (0 = 30 fps).
// Data rate R > 0 bytes/s (mp4v, avc1, hvc1): average and maximum bit rate 8R with a one-second
// buffer; the minimum spatial quality, when given, caps the quantiser. Other types ignore it.
//
// Sequences never hold frames back: encoders run without look-ahead or frame reordering, so
// every CompressSequenceFrame answers its own frame. Queued sequences of intra-only types
// spread their frames over encoders of their own (Compression.cpp).
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "platform/media/AvSupport.h"
#include "platform/media/ImageDecompressor.h"
#include "platform/media/Picture.h"
#include "tav/Types.h"

namespace tav::media {

struct CodecDepth {
  int depth;
  AVPixelFormat format;  // what the encoder is given at that depth
};

struct CodecDescriptor {
  CodecType type = 0;
  const char* name = "";
  const char* encoderName = "";
  std::vector<CodecDepth> depths;  // the first is the compressor's own
  bool lossless = false;
  bool losslessAtMaxQuality = false;
  bool temporal = false;
  bool dataRate = false;
};

// Frame sizes a compressor takes: only these (empty: any), and at least the minimum. Other
// sizes are refused (kParamError) rather than padded: a padded frame would not be the
// picture its description names.
struct CodecSizes {
  std::vector<std::pair<int, int>> only;
  int minWidth = 1;
  int minHeight = 1;
};
CodecSizes SizesOf(const CodecDescriptor& inCodec);

// The compressors whose encoder and decoder are both present, in a stable order.
const std::vector<CodecDescriptor>& InstalledCodecs();
const CodecDescriptor* FindCodec(CodecType inType);
// The depth a compression at inDepth uses (0: the compressor's own); 0 when not accepted.
int ChooseDepth(const CodecDescriptor& inCodec, int inDepth);
// Whether the compressor takes pictures of this size.
bool AcceptsSize(const CodecDescriptor& inCodec, int inWidth, int inHeight);
// The colour a compressor at that depth takes YUV pictures in (no matrix when it takes RGB).
// Known before an encoder opens, so a picture can be made ready for it.
YuvColour YuvColourOf(const CodecDescriptor& inCodec, int inDepth);
// The most bytes one frame can take; 0 for an absurd size or one the compressor refuses.
std::int32_t MaxCompressedSize(const CodecDescriptor& inCodec, int inWidth, int inHeight, int inDepth);

struct EncoderSettings {
  int width = 0;
  int height = 0;
  int depth = 0;                      // 0: the compressor's own
  CodecQ spatialQuality = 0x200;
  CodecQ temporalQuality = 0x200;
  std::int32_t keyFrameRate = 0;
  Fixed frameRate = 0;                // 16.16; 0 = 30
  DataRateParams dataRate;
  bool singleFrame = false;           // one picture: no sequence state
  int threads = 0;                    // the encoder's slice threads; 0: one per core
};

// One open encoder of a compression sequence (or of one CompressImage).
class VideoEncoder {
 public:
  static OSErr Open(const CodecDescriptor& inCodec, const EncoderSettings& inSettings,
                    std::unique_ptr<VideoEncoder>& outEncoder);
  ~VideoEncoder();

  // Compresses one picture (RGB24, or YUV in its own colour space and range; the settings'
  // size). outData is what a movie sample holds; outKey whether it decodes on its own.
  OSErr Encode(const ImageView& inPicture, bool inForceKey, std::vector<std::uint8_t>& outData, bool& outKey);

  // YuvColourOf this encoder: YUV pictures with any other matrix must come as RGB.
  YuvColour Colour() const;

  // The image description of what this encoder writes, extensions included.
  std::vector<std::uint8_t> Description(std::int32_t inDataSize) const;
  int Depth() const { return mDepth; }

 private:
  VideoEncoder() = default;
  OSErr Convert(const ImageView& inPicture);
  SwsContext* YuvScaler(const ImageView& inPicture, AVPixelFormat inFormat, const YuvColour& inColour);

  struct YuvScalerInput {
    int width = 0, height = 0;
    AVPixelFormat format = AV_PIX_FMT_NONE;
    bool fullRange = false;
    friend bool operator==(const YuvScalerInput&, const YuvScalerInput&) = default;
  };

  const CodecDescriptor* mCodec = nullptr;
  EncoderSettings mSettings;
  int mDepth = 24;
  CodecContextPtr mContext;
  FramePtr mFrame;
  SwsPtr mScaler;     // from RGB pictures
  SwsPtr mYuvScaler;  // from YUV pictures, made for mYuvScalerInput
  YuvScalerInput mYuvScalerInput;
  std::int64_t mNextPts = 0;
  CodecQ mTemporalLambda = 0;
  CodecQ mSpatialLambda = 0;
  std::vector<std::uint8_t> mAvcConfig;  // avcC record, once known
};

// Compressor settings for one quality, as the table above gives them.
double QuantiserOfQuality(CodecQ inQuality);
double RateFactorOfQuality(CodecQ inQuality);
double ProResRateOfQuality(CodecQ inQuality);

// FFmpeg's decoder configuration (extradata) for an image description block: the 'avcC' or
// 'hvcC' record, or the decoder specific information inside 'esds'; empty when there is none.
std::vector<std::uint8_t> DecoderConfigOf(CodecType inType, std::span<const std::uint8_t> inDescription);

// The decompressor of a codec type; nullptr when the type is not installed.
std::unique_ptr<ImageDecompressor> MakeCodecDecompressor(CodecType inType);

// The standard 256-colour table of 8-bit pictures (red, green, blue per entry).
const std::uint8_t (&StandardColourTable())[256][3];

}  // namespace tav::media
