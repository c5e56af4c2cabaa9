// Decompressors of decompression sequences. A sequence draws each frame its decompressor
// produces through the sequence's matrix and mask; the decompressor only turns one frame's
// data (and its named sources) into an image.
//
// The codec registry answers every compressor type. Other parts of the library register
// decompressors for types that are not codecs (each effect type registers one, and its
// "compressed data" is the effect description). A sequence looks its type up here first,
// then among the codecs.
//
// Ownership: a sequence owns its decompressor. The views a decompressor is handed (the
// frame's data, the sources' images) are valid only during the call; the image it answers
// is its own and must stay valid until its next call or its end.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>

#include "platform/media/Picture.h"
#include "tav/Types.h"

namespace tav::media {

// A source given with CDSequenceNewDataSource / CDSequenceSetSourceData, already decoded.
struct DecompressSource {
  OSType name = 0;                // 'srcA', 'srcB'
  std::int32_t inputNumber = 0;
  ImageView image;                // the source's picture in any pixel format
};

struct DecompressFrame {
  std::span<const std::uint8_t> data;         // the frame's compressed data
  std::span<const DecompressSource> sources;  // sources with data, in the order they were made
  // The frame's time (DecompressSequenceFrameWhen), absent for DecompressSequenceFrameS;
  // timeBaseTime is the sequence's time base in the frame's scale (or the frame's value).
  std::optional<ICMFrameTimeRecord> time;
  std::int64_t timeBaseTime = 0;
  CodecQ accuracy = 0x200;
  // The data is one picture on its own (DecompressImage): a decoder may be drained to give it.
  bool drain = false;
};

class ImageDecompressor {
 public:
  virtual ~ImageDecompressor() = default;
  // Called once, before the first frame, with the sequence's image description (the whole
  // block, extensions included).
  virtual OSErr Begin(const ImageDescription& inDescription, std::span<const std::uint8_t> inDescriptionBlock) = 0;
  // Produces the frame as an image of the description's width and height. A decoder that
  // holds the frame back (reordering) answers kNoErr with an empty image (width 0).
  virtual OSErr DecodeFrame(const DecompressFrame& inFrame, ImageView& outImage) = 0;
  // The parameters the decompressor reads, as a parameter description atom container the
  // caller disposes of. Decompressors without parameters answer kNoCodec.
  virtual OSErr GetParameterDescription(AtomContainer* outDescription) {
    if (outDescription) *outDescription = nullptr;
    return err::kNoCodec;
  }
};

using ImageDecompressorFactory = std::function<std::unique_ptr<ImageDecompressor>()>;

// Registers (or replaces) the decompressor of inType. Safe at load time from any file's
// static initialiser.
void RegisterImageDecompressor(CodecType inType, ImageDecompressorFactory inFactory);
// A new decompressor of inType registered here; nullptr when none is.
std::unique_ptr<ImageDecompressor> MakeRegisteredDecompressor(CodecType inType);
// A new decompressor of inType: a registered one, else the codec's; nullptr when neither.
std::unique_ptr<ImageDecompressor> MakeImageDecompressor(CodecType inType);

}  // namespace tav::media
