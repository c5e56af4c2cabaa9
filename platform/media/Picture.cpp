// Offscreen pictures, copying between them and drawing images into them.
#include "platform/media/Picture.h"

#include <sys/sysinfo.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
}

#include "platform/media/OperationTable.h"

namespace tav::media {
namespace {

thread_local GWorldPtr gCurrentWorld = nullptr;

// One scaler per thread for copies between pictures: CopyBits has no object to keep one.
SwsPtr& CopyScaler() {
  thread_local SwsPtr scaler;
  return scaler;
}

bool IsYuv(AVPixelFormat inFormat) {
  const AVPixFmtDescriptor* descriptor = av_pix_fmt_desc_get(inFormat);
  return descriptor && !(descriptor->flags & AV_PIX_FMT_FLAG_RGB) && descriptor->nb_components >= 3;
}

// Scales the whole image to inWidth x inHeight in inFormat (RGB24 or RGBA) at outRows.
OSErr Scale(const ImageView& inImage, int inWidth, int inHeight, AVPixelFormat inFormat,
            std::uint8_t* outRows, int inRowBytes, SwsPtr& ioScaler) {
  const int pixelBytes = inFormat == AV_PIX_FMT_RGBA ? 4 : 3;
  if (inImage.format == inFormat && inImage.width == inWidth && inImage.height == inHeight) {
    for (int row = 0; row < inHeight; ++row) {
      std::memcpy(outRows + std::ptrdiff_t(row) * inRowBytes, inImage.data[0] + std::ptrdiff_t(row) * inImage.linesize[0],
                  std::size_t(inWidth) * pixelBytes);
    }
    return err::kNoErr;
  }
  SwsContext* scaler = sws_getCachedContext(ioScaler.release(), inImage.width, inImage.height, inImage.format,
                                            inWidth, inHeight, inFormat, SWS_BICUBIC, nullptr, nullptr, nullptr);
  ioScaler.reset(scaler);
  if (!scaler) return err::kParamError;
  if (IsYuv(inImage.format)) {
    int colorSpace = SWS_CS_DEFAULT;
    switch (inImage.colorSpace) {
      case AVCOL_SPC_BT709: colorSpace = SWS_CS_ITU709; break;
      case AVCOL_SPC_BT2020_NCL:
      case AVCOL_SPC_BT2020_CL: colorSpace = SWS_CS_BT2020; break;
      case AVCOL_SPC_SMPTE240M: colorSpace = SWS_CS_SMPTE240M; break;
      case AVCOL_SPC_FCC: colorSpace = SWS_CS_FCC; break;
      default: break;
    }
    const int fullRange = inImage.colorRange == AVCOL_RANGE_JPEG ? 1 : 0;
    sws_setColorspaceDetails(scaler, sws_getCoefficients(colorSpace), fullRange, sws_getCoefficients(SWS_CS_DEFAULT),
                             1, 0, 1 << 16, 1 << 16);
  }
  std::uint8_t* const outPlanes[4] = {outRows, nullptr, nullptr, nullptr};
  const int outStrides[4] = {inRowBytes, 0, 0, 0};
  const int rows = sws_scale(scaler, inImage.data, inImage.linesize, 0, inImage.height, outPlanes, outStrides);
  return rows > 0 ? err::kNoErr : err::kParamError;
}

inline std::uint8_t Over(std::uint8_t inSource, std::uint8_t inAlpha, std::uint8_t inBelow, std::uint32_t inWeight) {
  if (inWeight == 0xFFFF) return std::uint8_t(inSource + (inBelow * (255 - inAlpha) + 127) / 255);
  const std::uint32_t source = inSource * inWeight / 0xFFFF;
  const std::uint32_t alpha = inAlpha * inWeight / 0xFFFF;
  return std::uint8_t(source + (inBelow * (255 - alpha) + 127) / 255);
}

}  // namespace

Rect Intersection(const Rect& inA, const Rect& inB) {
  Rect result{std::max(inA.top, inB.top), std::max(inA.left, inB.left), std::min(inA.bottom, inB.bottom),
              std::min(inA.right, inB.right)};
  if (IsEmpty(result)) return {};
  return result;
}

bool IsEmpty(const Rect& inRect) { return inRect.right <= inRect.left || inRect.bottom <= inRect.top; }

ImageView ViewOf(const AVFrame& inFrame) {
  ImageView view;
  view.format = AVPixelFormat(inFrame.format);
  for (int plane = 0; plane < 4; ++plane) {
    view.data[plane] = inFrame.data[plane];
    view.linesize[plane] = inFrame.linesize[plane];
  }
  view.width = inFrame.width;
  view.height = inFrame.height;
  view.colorSpace = inFrame.colorspace;
  view.colorRange = inFrame.color_range;
  return view;
}

ImageView ViewOf(GWorldRecord& inWorld, const Rect& inArea) {
  ImageView view;
  view.format = AV_PIX_FMT_RGB24;
  view.data[0] = inWorld.PixelAt(inArea.left, inArea.top);
  view.linesize[0] = inWorld.rowBytes;
  view.width = inArea.right - inArea.left;
  view.height = inArea.bottom - inArea.top;
  return view;
}

std::unique_ptr<GWorldRecord> MakeWorld(const Rect& inBounds, OSErr& outError) {
  outError = err::kNoErr;
  const int width = inBounds.right - inBounds.left;
  const int height = inBounds.bottom - inBounds.top;
  if (width <= 0 || height <= 0) {
    outError = err::kParamError;
    return nullptr;
  }
  auto world = std::make_unique<GWorldRecord>();
  world->bounds = inBounds;
  // Rows hold a whole number of 16-pixel groups: the scaler's vector code may write up to
  // that much past the last pixel of a row, and it must land in the row's own padding.
  world->rowBytes = (((width + 15) & ~15) * 3 + 31) & ~31;
  // A little slack after the last row: vector code in the scaler may write whole words.
  const std::size_t size = std::size_t(world->rowBytes) * std::size_t(height) + 64;
  world->pixels.reset(static_cast<std::uint8_t*>(av_malloc(size)));
  if (!world->pixels) {
    outError = err::kMemoryFull;
    return nullptr;
  }
  std::memset(world->pixels.get(), 0xFF, size);  // a new picture is white
  return world;
}

OSErr DrawImage(const ImageView& inImage, double inOriginX, double inOriginY, const Affine& inMap,
                GWorldRecord& ioWorld, const Rect* inClip, const Composite& inComposite, SwsPtr& ioScaler) {
  if (inImage.width <= 0 || inImage.height <= 0) return err::kParamError;
  bool swapped = false;
  if (inMap.b == 0 && inMap.c == 0 && inMap.a != 0 && inMap.d != 0) {
    swapped = false;
  } else if (inMap.a == 0 && inMap.d == 0 && inMap.b != 0 && inMap.c != 0) {
    swapped = true;
  } else {
    return err::kParamError;
  }
  double x0, y0, x1, y1;
  inMap.Apply(inOriginX, inOriginY, x0, y0);
  inMap.Apply(inOriginX + inImage.width, inOriginY + inImage.height, x1, y1);
  auto edge = [](double inValue) { return std::clamp(std::floor(inValue + 0.5), -32768.0, 32767.0); };
  const Rect target{std::int16_t(edge(std::min(y0, y1))), std::int16_t(edge(std::min(x0, x1))),
                    std::int16_t(edge(std::max(y0, y1))), std::int16_t(edge(std::max(x0, x1)))};
  if (IsEmpty(target)) return err::kNoErr;
  Rect visible = Intersection(target, ioWorld.bounds);
  if (inClip) visible = Intersection(visible, *inClip);
  if (IsEmpty(visible)) return err::kNoErr;

  const int targetWidth = target.right - target.left;
  const int targetHeight = target.bottom - target.top;
  // The scaled image in the image's own orientation.
  const int scaledWidth = swapped ? targetHeight : targetWidth;
  const int scaledHeight = swapped ? targetWidth : targetHeight;
  // Whether image x (y) runs against the picture axis it lands on.
  const bool reverseX = swapped ? inMap.b < 0 : inMap.a < 0;
  const bool reverseY = swapped ? inMap.c < 0 : inMap.d < 0;
  const AVPixelFormat format = inComposite.alpha ? AV_PIX_FMT_RGBA : AV_PIX_FMT_RGB24;

  // Straight into the picture only when the target spans whole rows of it; a narrower one
  // goes through a buffer, so nothing beside the target is touched.
  const bool wholeRows = target.left == ioWorld.bounds.left && target.right == ioWorld.bounds.right;
  if (!swapped && !reverseX && !reverseY && !inComposite.alpha && visible == target && wholeRows) {
    return Scale(inImage, scaledWidth, scaledHeight, format, ioWorld.PixelAt(target.left, target.top), ioWorld.rowBytes,
                 ioScaler);
  }

  const int pixelBytes = inComposite.alpha ? 4 : 3;
  const int scaledRowBytes = (((scaledWidth + 15) & ~15) * pixelBytes + 31) & ~31;
  std::vector<std::uint8_t> scaled(std::size_t(scaledRowBytes) * std::size_t(scaledHeight) + 64);
  if (const OSErr result = Scale(inImage, scaledWidth, scaledHeight, format, scaled.data(), scaledRowBytes, ioScaler)) {
    return result;
  }
  // For a picture pixel (h, v): the scaled pixel it shows.
  auto sourceOf = [&](int inH, int inV) {
    const int alongX = swapped ? inV - target.top : inH - target.left;         // image x before reversal
    const int alongY = swapped ? inH - target.left : inV - target.top;
    const int x = reverseX ? (swapped ? targetHeight : targetWidth) - 1 - alongX : alongX;
    const int y = reverseY ? (swapped ? targetWidth : targetHeight) - 1 - alongY : alongY;
    return scaled.data() + std::ptrdiff_t(y) * scaledRowBytes + std::ptrdiff_t(x) * pixelBytes;
  };
  const std::uint32_t w0 = inComposite.weight[0], w1 = inComposite.weight[1], w2 = inComposite.weight[2];
  for (int v = visible.top; v < visible.bottom; ++v) {
    std::uint8_t* out = ioWorld.PixelAt(visible.left, v);
    if (!swapped && !reverseX && !inComposite.alpha) {
      std::memcpy(out, sourceOf(visible.left, v), std::size_t(visible.right - visible.left) * 3);
      continue;
    }
    for (int h = visible.left; h < visible.right; ++h, out += 3) {
      const std::uint8_t* in = sourceOf(h, v);
      if (inComposite.alpha) {
        out[0] = Over(in[0], in[3], out[0], w0);
        out[1] = Over(in[1], in[3], out[1], w1);
        out[2] = Over(in[2], in[3], out[2], w2);
      } else {
        out[0] = in[0];
        out[1] = in[1];
        out[2] = in[2];
      }
    }
  }
  return err::kNoErr;
}

OSErr NewGWorld(GWorldPtr* outWorld, std::int16_t inDepth, const Rect* inBounds, std::int32_t /*inFlags*/) {
  if (!outWorld) return err::kParamError;
  *outWorld = nullptr;
  if (!inBounds || (inDepth != 0 && inDepth != 24)) return err::kParamError;
  OSErr result = err::kNoErr;
  *outWorld = MakeWorld(*inBounds, result).release();
  return result;
}

void DisposeGWorld(GWorldPtr inWorld) {
  if (gCurrentWorld == inWorld) gCurrentWorld = nullptr;
  delete inWorld;
}

GWorldPtr GetGWorld() { return gCurrentWorld; }
void SetGWorld(GWorldPtr inWorld) { gCurrentWorld = inWorld; }
bool LockPixels(GWorldPtr inWorld) { return inWorld != nullptr; }
void UnlockPixels(GWorldPtr) {}
Ptr GetPixBaseAddr(GWorldPtr inWorld) { return inWorld ? reinterpret_cast<Ptr>(inWorld->pixels.get()) : nullptr; }
std::int32_t GetPixRowBytes(GWorldPtr inWorld) { return inWorld ? inWorld->rowBytes : 0; }

void GetPortBounds(GWorldPtr inWorld, Rect* outBounds) {
  if (outBounds) *outBounds = inWorld ? inWorld->bounds : Rect{};
}

namespace {

// Copies within one picture go through a copy of the source area.
OSErr CopyArea(GWorldRecord& inSource, const Rect& inArea, const Affine& inMap, GWorldRecord& ioDestination,
               const Rect* inClip) {
  const Rect area = Intersection(inArea, inSource.bounds);
  if (IsEmpty(area)) return err::kNoErr;
  if (&inSource != &ioDestination) {
    return DrawImage(ViewOf(inSource, area), area.left, area.top, inMap, ioDestination, inClip, {}, CopyScaler());
  }
  OSErr result = err::kNoErr;
  std::unique_ptr<GWorldRecord> copy = MakeWorld(area, result);
  if (!copy) return result;
  for (int v = area.top; v < area.bottom; ++v) {
    std::memcpy(copy->PixelAt(area.left, v), inSource.PixelAt(area.left, v), std::size_t(area.right - area.left) * 3);
  }
  return DrawImage(ViewOf(*copy, area), area.left, area.top, inMap, ioDestination, inClip, {}, CopyScaler());
}

}  // namespace

OSErr CopyBits(GWorldPtr inSource, GWorldPtr inDestination, const Rect* inSourceRect, const Rect* inDestinationRect,
               std::int16_t /*inMode*/, const Rect* inClip) {
  if (!inSource || !inDestination || !inSourceRect || !inDestinationRect) return err::kParamError;
  Affine map;
  if (!Affine::RectToRect(*inSourceRect, *inDestinationRect, map)) return err::kNoErr;
  return CopyArea(*inSource, *inSourceRect, map, *inDestination, inClip);
}

OSErr CopyBitsThroughMatrix(GWorldPtr inSource, const Rect* inSourceRect, GWorldPtr inDestination,
                            const MatrixRecord* inMatrix, const Rect* inClip) {
  if (!inSource || !inDestination) return err::kParamError;
  const Affine map = inMatrix ? Affine::From(*inMatrix) : Affine{};
  return CopyArea(*inSource, inSourceRect ? *inSourceRect : inSource->bounds, map, *inDestination, inClip);
}

void FillGWorldRect(GWorldPtr ioWorld, const Rect* inRect, const RGBColor* inColor) {
  if (!ioWorld || !inRect || !inColor) return;
  const Rect area = Intersection(*inRect, ioWorld->bounds);
  if (IsEmpty(area)) return;
  const std::uint8_t rgb[3] = {std::uint8_t(inColor->red >> 8), std::uint8_t(inColor->green >> 8),
                               std::uint8_t(inColor->blue >> 8)};
  for (int v = area.top; v < area.bottom; ++v) {
    std::uint8_t* out = ioWorld->PixelAt(area.left, v);
    for (int h = area.left; h < area.right; ++h, out += 3) std::memcpy(out, rgb, 3);
  }
}

void DrawGWorldLine(GWorldPtr ioWorld, Point inFrom, Point inTo, std::int16_t inPenSize, const RGBColor* inColor,
                    const Rect* inClip) {
  if (!ioWorld || !inColor || inPenSize <= 0) return;
  const Rect clip = inClip ? Intersection(*inClip, ioWorld->bounds) : ioWorld->bounds;
  int h = inFrom.h, v = inFrom.v;
  const int dh = std::abs(inTo.h - h), dv = -std::abs(inTo.v - v);
  const int stepH = h < inTo.h ? 1 : -1, stepV = v < inTo.v ? 1 : -1;
  int error = dh + dv;
  for (;;) {
    const Rect pen{std::int16_t(v), std::int16_t(h), std::int16_t(std::min(v + inPenSize, 32767)),
                   std::int16_t(std::min(h + inPenSize, 32767))};
    const Rect dot = Intersection(pen, clip);
    if (!IsEmpty(dot)) FillGWorldRect(ioWorld, &dot, inColor);
    if (h == inTo.h && v == inTo.v) break;
    const int twice = 2 * error;
    if (twice >= dv) {
      error += dv;
      h += stepH;
    }
    if (twice <= dh) {
      error += dh;
      v += stepV;
    }
  }
}

std::int32_t FreeMem() {
  struct sysinfo info {};
  if (sysinfo(&info) != 0) return 0x7FFFFFFF;
  const unsigned long long available =
      (static_cast<unsigned long long>(info.freeram) + info.bufferram) * info.mem_unit;
  return available > 0x7FFFFFFFull ? 0x7FFFFFFF : std::int32_t(available);
}

#define TAV_OPERATION TAV_MEDIA_TABLE_ENTRY
const OperationRegistrar kPictureOperations{{
#include "tav/ops/Pictures.def"
}};
#undef TAV_OPERATION

}  // namespace tav::media
