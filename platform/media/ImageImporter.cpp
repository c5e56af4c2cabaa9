// Image files through the library's image decoders. The decoded image is kept as
// premultiplied RGBA at its natural size, so drawing it scaled keeps clean edges.
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/media/AvSupport.h"
#include "platform/media/Files.h"
#include "platform/media/OperationTable.h"
#include "platform/media/Picture.h"

namespace tav {

struct GraphicsImporterRecord {
  std::string path;
  std::int32_t imageIndex = 1;
  Rect natural;
  Rect bounds;
  bool hasBounds = false;
  bool hasClip = false;
  Rect clip;
  GWorldPtr world = nullptr;
  std::int32_t mode = kDitherCopy;
  RGBColor color{0x8000, 0x8000, 0x8000};
  // The decoded image of imageIndex; empty until decoded.
  std::vector<std::uint8_t> rgba;
  std::int32_t decodedIndex = 0;
  int width = 0;
  int height = 0;
  media::SwsPtr scaler;
};

}  // namespace tav

namespace tav::media {
namespace {

constexpr int kMaxImageDimension = 16384;

bool IsStillImageCodec(AVCodecID inCodec) {
  switch (inCodec) {
    case AV_CODEC_ID_PNG:
    case AV_CODEC_ID_APNG:
    case AV_CODEC_ID_MJPEG:
    case AV_CODEC_ID_JPEGLS:
    case AV_CODEC_ID_JPEG2000:
    case AV_CODEC_ID_BMP:
    case AV_CODEC_ID_GIF:
    case AV_CODEC_ID_TIFF:
    case AV_CODEC_ID_WEBP:
    case AV_CODEC_ID_TARGA:
    case AV_CODEC_ID_PPM:
    case AV_CODEC_ID_PGM:
    case AV_CODEC_ID_PBM:
    case AV_CODEC_ID_PAM:
    case AV_CODEC_ID_SGI:
    case AV_CODEC_ID_PCX:
    case AV_CODEC_ID_SUNRAST:
    case AV_CODEC_ID_XBM:
    case AV_CODEC_ID_XWD:
    case AV_CODEC_ID_QDRAW:
    case AV_CODEC_ID_PICTOR:
    case AV_CODEC_ID_DDS:
    case AV_CODEC_ID_PHOTOCD:
    case AV_CODEC_ID_PSD:
    case AV_CODEC_ID_EXR:
      return true;
    default:
      return false;
  }
}

struct OpenImage {
  InputContextPtr format;
  int stream = -1;
};

OSErr Open(const std::string& inPath, OpenImage& outImage) {
  // Only regular files: opening a pipe would wait for a writer.
  struct stat status {};
  if (stat(inPath.c_str(), &status) != 0) return OSErrFromErrno(errno, inPath);
  if (!S_ISREG(status.st_mode)) return err::kNotAFile;
  if (const OSErr opened = OpenInput(inPath, err::kCantFindHandler, outImage.format)) {
    return opened == err::kInvalidMovie ? err::kCantFindHandler : opened;
  }
  AVFormatContext* opened = outImage.format.get();
  const int result = av_find_best_stream(opened, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  if (result < 0) return err::kCantFindHandler;
  outImage.stream = result;
  const AVCodecParameters* parameters = opened->streams[result]->codecpar;
  if (!IsStillImageCodec(parameters->codec_id)) return err::kCantFindHandler;
  return err::kNoErr;
}

// Decodes image number inIndex (from 1) into premultiplied RGBA.
OSErr Decode(GraphicsImporterRecord& ioImporter) {
  if (!ioImporter.rgba.empty() && ioImporter.decodedIndex == ioImporter.imageIndex) return err::kNoErr;
  OpenImage image;
  if (const OSErr result = Open(ioImporter.path, image)) return result;
  CodecContextPtr decoder;
  if (const OSErr result = OpenDecoder(image.format->streams[image.stream], 1, decoder)) return result;
  FramePtr found;
  std::int32_t seen = 0;
  auto take = [&](FramePtr& inFrame) {
    if (!found && ++seen == ioImporter.imageIndex) found = std::move(inFrame);
  };
  PacketPtr packet = MakePacket();
  while (!found && av_read_frame(image.format.get(), packet.get()) >= 0) {
    if (packet->stream_index == image.stream) DecodePacket(decoder.get(), packet.get(), take);
    av_packet_unref(packet.get());
  }
  if (!found) DecodePacket(decoder.get(), nullptr, take);
  if (!found) return err::kCodecError;
  if (found->width <= 0 || found->height <= 0 || found->width > kMaxImageDimension ||
      found->height > kMaxImageDimension) {
    return err::kBadImageDescription;
  }
  const int width = found->width;
  const int height = found->height;
  std::vector<std::uint8_t> rgba(std::size_t(width) * std::size_t(height) * 4 + 64);
  SwsPtr converter(sws_getContext(width, height, AVPixelFormat(found->format), width, height, AV_PIX_FMT_RGBA,
                                  SWS_BICUBIC | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT, nullptr, nullptr, nullptr));
  if (!converter) return err::kCodecError;
  std::uint8_t* planes[4] = {rgba.data(), nullptr, nullptr, nullptr};
  const int strides[4] = {width * 4, 0, 0, 0};
  if (sws_scale(converter.get(), found->data, found->linesize, 0, height, planes, strides) <= 0) return err::kCodecError;
  for (std::size_t i = 0; i < std::size_t(width) * std::size_t(height); ++i) {
    std::uint8_t* pixel = rgba.data() + i * 4;
    const unsigned alpha = pixel[3];
    if (alpha == 255) continue;
    for (int c = 0; c < 3; ++c) pixel[c] = std::uint8_t((pixel[c] * alpha + 127) / 255);
  }
  ioImporter.rgba = std::move(rgba);
  ioImporter.width = width;
  ioImporter.height = height;
  ioImporter.decodedIndex = ioImporter.imageIndex;
  ioImporter.natural = Rect{0, 0, std::int16_t(height), std::int16_t(width)};
  return err::kNoErr;
}

}  // namespace

OSErr GetGraphicsImporterForFile(const FSSpec* inSpec, GraphicsImportComponent* outImporter) {
  if (!outImporter) return err::kParamError;
  *outImporter = nullptr;
  std::string path;
  if (const OSErr named = PathFromSpec(inSpec, path)) return named;
  OpenImage image;
  if (const OSErr result = Open(path, image)) return result;
  const AVCodecParameters* parameters = image.format->streams[image.stream]->codecpar;
  // No size at all: the decoder found no picture in it.
  if (parameters->width <= 0 || parameters->height <= 0) return err::kCantFindHandler;
  if (parameters->width > kMaxImageDimension || parameters->height > kMaxImageDimension) {
    return err::kBadImageDescription;
  }
  auto importer = std::make_unique<GraphicsImporterRecord>();
  importer->path = path;
  importer->natural = Rect{0, 0, std::int16_t(parameters->height), std::int16_t(parameters->width)};
  *outImporter = importer.release();
  return err::kNoErr;
}

OSErr CloseGraphicsImporter(GraphicsImportComponent inImporter) {
  delete inImporter;
  return err::kNoErr;
}

OSErr GraphicsImportValidate(GraphicsImportComponent inImporter, bool* outValid) {
  if (!inImporter || !outValid) return err::kParamError;
  *outValid = Decode(*inImporter) == err::kNoErr;
  return err::kNoErr;
}

OSErr GraphicsImportSetImageIndex(GraphicsImportComponent inImporter, std::int32_t inIndex) {
  if (!inImporter || inIndex < 0) return err::kParamError;
  inImporter->imageIndex = inIndex == 0 ? 1 : inIndex;
  return err::kNoErr;
}

OSErr GraphicsImportGetNaturalBounds(GraphicsImportComponent inImporter, Rect* outBounds) {
  if (!inImporter || !outBounds) return err::kParamError;
  *outBounds = inImporter->natural;
  return err::kNoErr;
}

OSErr GraphicsImportSetBoundsRect(GraphicsImportComponent inImporter, const Rect* inBounds) {
  if (!inImporter || !inBounds) return err::kParamError;
  inImporter->bounds = *inBounds;
  inImporter->hasBounds = true;
  return err::kNoErr;
}

OSErr GraphicsImportSetClipRect(GraphicsImportComponent inImporter, const Rect* inClip) {
  if (!inImporter) return err::kParamError;
  inImporter->hasClip = inClip != nullptr;
  if (inClip) inImporter->clip = *inClip;
  return err::kNoErr;
}

OSErr GraphicsImportSetGWorld(GraphicsImportComponent inImporter, GWorldPtr inWorld) {
  if (!inImporter) return err::kParamError;
  inImporter->world = inWorld;
  return err::kNoErr;
}

OSErr GraphicsImportSetGraphicsMode(GraphicsImportComponent inImporter, std::int32_t inMode, const RGBColor* inColor) {
  if (!inImporter) return err::kParamError;
  inImporter->mode = inMode;
  if (inColor) inImporter->color = *inColor;
  return err::kNoErr;
}

OSErr GraphicsImportDraw(GraphicsImportComponent inImporter) {
  if (!inImporter) return err::kParamError;
  GWorldPtr world = inImporter->world ? inImporter->world : GetGWorld();
  if (!world) return err::kParamError;
  if (const OSErr result = Decode(*inImporter)) return result;
  const Rect bounds = inImporter->hasBounds ? inImporter->bounds : inImporter->natural;
  Affine map;
  if (!Affine::RectToRect(Rect{0, 0, std::int16_t(inImporter->height), std::int16_t(inImporter->width)}, bounds, map)) {
    return err::kNoErr;
  }
  ImageView view;
  view.format = AV_PIX_FMT_RGBA;
  view.data[0] = inImporter->rgba.data();
  view.linesize[0] = inImporter->width * 4;
  view.width = inImporter->width;
  view.height = inImporter->height;
  Composite composite;
  const std::int32_t mode = inImporter->mode;
  if (mode == kGraphicsModeStraightAlpha || mode == kGraphicsModeStraightAlphaBlend || mode == kGraphicsModeBlend) {
    composite.alpha = true;
    if (mode != kGraphicsModeStraightAlpha) {
      composite.weight[0] = inImporter->color.red;
      composite.weight[1] = inImporter->color.green;
      composite.weight[2] = inImporter->color.blue;
    }
  }
  if (!composite.alpha) {
    // Copy modes show the colour as decoded: undo the premultiplication onto an opaque view.
    std::vector<std::uint8_t> opaque(std::size_t(view.width) * std::size_t(view.height) * 3 + 64);
    for (std::size_t i = 0; i < std::size_t(view.width) * std::size_t(view.height); ++i) {
      const std::uint8_t* in = inImporter->rgba.data() + i * 4;
      std::uint8_t* out = opaque.data() + i * 3;
      for (int c = 0; c < 3; ++c) out[c] = in[3] ? std::uint8_t(std::min(255, (in[c] * 255 + in[3] / 2) / in[3])) : 0;
    }
    view.format = AV_PIX_FMT_RGB24;
    view.data[0] = opaque.data();
    view.linesize[0] = view.width * 3;
    return DrawImage(view, 0, 0, map, *world, inImporter->hasClip ? &inImporter->clip : nullptr, composite,
                     inImporter->scaler);
  }
  return DrawImage(view, 0, 0, map, *world, inImporter->hasClip ? &inImporter->clip : nullptr, composite,
                   inImporter->scaler);
}

#define TAV_OPERATION TAV_MEDIA_TABLE_ENTRY
const OperationRegistrar kImageOperations{{
#include "tav/ops/Images.def"
}};
#undef TAV_OPERATION

}  // namespace tav::media
