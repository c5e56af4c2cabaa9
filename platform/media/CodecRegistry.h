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
//   ap4h, ap4x             0.25  0.5    1.0    1.5    2.0    3.0    x the type's bits per macroblock
//                                                                   (ap4h 1800, ap4x 2700; at least
//                                                                    128, the encoder's floor)
//   apco, apcs, apcn, apch the profile's own data rate (prores_aw, about three times faster than
//                          prores_ks at the same or better quality); q is not used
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
// Sizes: every compressor is one row of CodecRegistry.cpp. One that codes only even (or
// 4-aligned) sizes takes any size: the coded frame is the next aligned size, its extra
// column and row repeating the picture's edge (see CodecSizes).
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

// Frame sizes a compressor takes: only these (empty: any), and at least the minimum. Other
// sizes are refused (kParamError). A size off the alignment is coded one or more rows and
// columns larger, the picture's last row and column repeated into them: the picture is not
// scaled, and the description names the coded size, which is what decoders show (an H.264
// or HEVC 4:2:0 cropping window cannot take away a single row or column).
struct CodecSizes {
  std::vector<std::pair<int, int>> only{};
  int minWidth = 1;
  int minHeight = 1;
  int alignWidth = 1;
  int alignHeight = 1;
};

struct EncoderSettings;
struct CodecDescriptor;

// What a compressor's open hook sets up, besides what every encoder gets.
struct EncoderSetup {
  const CodecDescriptor& codec;
  const EncoderSettings& settings;
  AVCodecContext* context;
  AVDictionary** options;
  CodecQ spatial;          // 0 .. 0x400
  CodecQ temporal;         // 0 .. 0x400
  std::int64_t bitRate;    // bits per second; 0: no data rate
  std::int32_t keyFrameRate;  // 0: the encoder's choice
  CodecQ spatialLambda;    // the fixed quantiser of the spatial quality, as a lambda
};

// One row per compressor type: everything that tells one compressor from another.
struct CodecDescriptor {
  CodecType type = 0;
  const char* name = "";
  AVCodecID codecId = AV_CODEC_ID_NONE;
  const char* encoderName = "";
  int profile = -1;                // FFmpeg's profile, where one codec id carries several types
  std::vector<CodecDepth> depths{};  // the first is the compressor's own
  // The spatial quality the compression dialog offers; one value when the compressor has a
  // single quality (lossless, uncompressed, fixed rate).
  CodecQ minQuality = 0;
  CodecQ maxQuality = 0x400;
  bool lossless = false;
  bool losslessAtMaxQuality = false;
  bool temporal = false;           // difference frames; the key-frame rate applies
  bool dataRate = false;           // honours a data rate
  bool uncompressed = false;       // rows stored as they are, no FFmpeg encoder
  // The encoder takes a frame's picture type as a key-frame request; others place key frames
  // by their own count and are restarted for a forced one.
  bool keyOnRequest = false;
  CodecSizes sizes{};
  int yuvMatrix = SWS_CS_ITU601;   // what readers assume of YUV samples
  bool yuvFullRange = false;
  // The image description extension that carries the decoder configuration.
  OSType configExtension = FourCC("esds");

  // Hooks, each optional.
  // The pixel format at a spatial quality, when it is not the depth's own.
  AVPixelFormat (*formatAtQuality)(CodecQ inSpatial, AVPixelFormat inFormat) = nullptr;
  // Encoder options: rate control, profile.
  void (*configure)(const EncoderSetup& inSetup) = nullptr;
  // Each frame's quality (lambda) for a quality, for encoders that read it from the frame.
  int (*frameLambda)(CodecQ inQuality) = nullptr;
  // Turns a packet into a movie sample; ioConfig collects the decoder configuration
  // (extradata) once the stream brings it.
  OSErr (*package)(std::span<const std::uint8_t> inPacket, bool inKey, std::vector<std::uint8_t>& ioConfig,
                   std::vector<std::uint8_t>& outSample) = nullptr;
};

// Every compressor type the library knows, installed or not, in a stable order.
const std::vector<CodecDescriptor>& CodecRows();
CodecSizes SizesOf(const CodecDescriptor& inCodec);

// The compressors whose encoder and decoder are both present, in a stable order.
const std::vector<CodecDescriptor>& InstalledCodecs();
const CodecDescriptor* FindCodec(CodecType inType);
// The depth a compression at inDepth uses (0: the compressor's own); 0 when not accepted.
int ChooseDepth(const CodecDescriptor& inCodec, int inDepth);
// Whether the compressor takes pictures of this size.
bool AcceptsSize(const CodecDescriptor& inCodec, int inWidth, int inHeight);
// The size a picture of this size is coded at: rounded up to the compressor's alignment.
std::pair<int, int> CodedSizeOf(const CodecDescriptor& inCodec, int inWidth, int inHeight);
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
  void RepeatEdges(int inWidth, int inHeight);
  OSErr SendAndReceive(PacketPtr& outPacket);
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
  int mCodedWidth = 0;
  int mCodedHeight = 0;
  CodecContextPtr mContext;
  FramePtr mFrame;
  SwsPtr mScaler;     // from RGB pictures
  SwsPtr mYuvScaler;  // from YUV pictures, made for mYuvScalerInput
  YuvScalerInput mYuvScalerInput;
  std::int64_t mNextPts = 0;
  CodecQ mTemporalLambda = 0;
  CodecQ mSpatialLambda = 0;
  std::vector<std::uint8_t> mConfig;  // the decoder configuration, once known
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
