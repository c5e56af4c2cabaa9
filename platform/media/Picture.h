// Offscreen pictures and the one routine that draws any image into them.
//
// Ownership: a GWorldRecord owns its pixel rows (one aligned block, freed with it). An
// ImageView owns nothing; it points at rows that outlive the draw.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/media/AvSupport.h"
#include "platform/media/Matrix.h"
#include "tav/Types.h"

namespace tav {

// A YUV copy of a whole picture, made when a YUV frame is drawn over all of it, so that a
// compressor can read the planes instead of converting the rows back (media::KeepYuvCopy).
struct YuvCopyRecord {
  media::FramePtr frame;  // picture-sized, with the drawn frame's colour space and range
  bool wanted = false;    // only pictures that feed a compressor keep one
  bool current = false;
  Rect changed{};         // drawn over since the copy was made; empty when nothing was
};

struct GWorldRecord {
  Rect bounds;
  std::int32_t rowBytes = 0;
  std::unique_ptr<std::uint8_t, media::AvFree<av_freep>> pixels;
  YuvCopyRecord yuv;

  // Every write to the rows reports itself here, so that the YUV copy never stands for an
  // older picture: drawing records the area, handing the rows out forgets the copy.
  void Drawn(const Rect& inArea);
  void RowsHandedOut() { yuv.current = false; }

  std::uint8_t* PixelAt(int inH, int inV) {
    return pixels.get() + std::ptrdiff_t(inV - bounds.top) * rowBytes + std::ptrdiff_t(inH - bounds.left) * 3;
  }
  int Width() const { return bounds.right - bounds.left; }
  int Height() const { return bounds.bottom - bounds.top; }
};

}  // namespace tav

namespace tav::media {

struct ImageView {
  AVPixelFormat format = AV_PIX_FMT_NONE;
  const std::uint8_t* data[4] = {};
  int linesize[4] = {};
  int width = 0;
  int height = 0;
  AVColorSpace colorSpace = AVCOL_SPC_UNSPECIFIED;
  AVColorRange colorRange = AVCOL_RANGE_UNSPECIFIED;
};

ImageView ViewOf(const AVFrame& inFrame);
// A picture's YuvColour; RGB pictures have none.
YuvColour YuvColourOf(const ImageView& inPicture);
// The part inArea of a picture (which must lie inside its bounds).
ImageView ViewOf(GWorldRecord& inWorld, const Rect& inArea);

// How the scaled image meets the picture. An alpha image is premultiplied RGBA.
struct Composite {
  bool alpha = false;
  std::uint16_t weight[3] = {0xFFFF, 0xFFFF, 0xFFFF};  // per channel, for blend modes
};

// Draws the image through inMap, which maps image coordinates (inOriginX, inOriginY at the
// image's top-left pixel corner) onto the picture's coordinates; clipped to the picture's
// bounds and to inClip when given. The map may scale, translate, flip and turn by quarter
// turns; anything else gives kParamError. ioScaler is reused between calls.
OSErr DrawImage(const ImageView& inImage, double inOriginX, double inOriginY, const Affine& inMap,
                GWorldRecord& ioWorld, const Rect* inClip, const Composite& inComposite, SwsPtr& ioScaler);

// From now on the picture keeps a YUV copy whenever a YUV frame is drawn over all of it.
void KeepYuvCopy(GWorldRecord& ioWorld);

// The area as a compressor that takes inColour reads it: the YUV copy when it is current,
// covers the area and has that matrix (the compressor converts the range), after what was
// drawn over it since is converted into it; else the rows.
ImageView CompressionViewOf(GWorldRecord& ioWorld, const Rect& inArea, const YuvColour& inColour);

// A new picture; nullptr with kMemoryFull or kParamError in outError.
std::unique_ptr<GWorldRecord> MakeWorld(const Rect& inBounds, OSErr& outError);

Rect Intersection(const Rect& inA, const Rect& inB);
bool IsEmpty(const Rect& inRect);

}  // namespace tav::media
