// Offscreen pictures, copying between them and drawing images into them.
#include "platform/media/Picture.h"

#include <sys/sysinfo.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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
    const int fullRange = inImage.colorRange == AVCOL_RANGE_JPEG ? 1 : 0;
    sws_setColorspaceDetails(scaler, sws_getCoefficients(SwsColorSpace(inImage.colorSpace)), fullRange,
                             sws_getCoefficients(SWS_CS_DEFAULT), 1, 0, 1 << 16, 1 << 16);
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

}  // namespace tav::media

namespace tav {

void GWorldRecord::Drawn(const Rect& inArea) {
  if (!yuv.current || media::IsEmpty(inArea)) return;
  if (media::IsEmpty(yuv.changed)) {
    yuv.changed = inArea;
  } else {
    yuv.changed = {std::min(yuv.changed.top, inArea.top), std::min(yuv.changed.left, inArea.left),
                   std::max(yuv.changed.bottom, inArea.bottom), std::max(yuv.changed.right, inArea.right)};
  }
}

}  // namespace tav

namespace tav::media {

YuvColour YuvColourOf(const ImageView& inPicture) {
  if (!IsYuv(inPicture.format)) return {};
  return {SwsColorSpace(inPicture.colorSpace), inPicture.colorRange == AVCOL_RANGE_JPEG};
}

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

namespace {

// Planar 8-bit YUV the draw can turn plane by plane: the image's own subsampling where a turn
// keeps it (4:2:0, 4:4:4), else 4:4:4.
AVPixelFormat WorkingYuvFormat(AVPixelFormat inFormat, bool inSwapped) {
  const AVPixFmtDescriptor* descriptor = av_pix_fmt_desc_get(inFormat);
  const bool full = inFormat == AV_PIX_FMT_YUVJ420P || inFormat == AV_PIX_FMT_YUVJ422P || inFormat == AV_PIX_FMT_YUVJ444P;
  if (descriptor->log2_chroma_w == 1 && descriptor->log2_chroma_h == 1)
    return full ? AV_PIX_FMT_YUVJ420P : AV_PIX_FMT_YUV420P;
  if (descriptor->log2_chroma_w == 1 && descriptor->log2_chroma_h == 0 && !inSwapped)
    return full ? AV_PIX_FMT_YUVJ422P : AV_PIX_FMT_YUV422P;
  return full ? AV_PIX_FMT_YUVJ444P : AV_PIX_FMT_YUV444P;
}

// Where the picture's axes run in the image: turned a quarter, and either axis reversed.
struct Orientation {
  bool swapped = false;
  bool reverseX = false;
  bool reverseY = false;
  bool IsPlain() const { return !swapped && !reverseX && !reverseY; }
};

#if defined(__SSE2__)
// Byte c of row r becomes byte r of row c: rows interleaved by ever wider units.
inline void TransposeBytes16x16(__m128i (&ioRows)[16]) {
  __m128i bytes[16], words[16], doubles[16];
  for (int i = 0; i < 8; ++i) {  // 16-bit unit k: column k (or 8 + k) of rows 2i, 2i + 1
    bytes[2 * i] = _mm_unpacklo_epi8(ioRows[2 * i], ioRows[2 * i + 1]);
    bytes[2 * i + 1] = _mm_unpackhi_epi8(ioRows[2 * i], ioRows[2 * i + 1]);
  }
  for (int j = 0; j < 4; ++j) {  // 32-bit unit k: column 4m + k of rows 4j .. 4j + 3
    words[4 * j] = _mm_unpacklo_epi16(bytes[4 * j], bytes[4 * j + 2]);
    words[4 * j + 1] = _mm_unpackhi_epi16(bytes[4 * j], bytes[4 * j + 2]);
    words[4 * j + 2] = _mm_unpacklo_epi16(bytes[4 * j + 1], bytes[4 * j + 3]);
    words[4 * j + 3] = _mm_unpackhi_epi16(bytes[4 * j + 1], bytes[4 * j + 3]);
  }
  for (int h = 0; h < 2; ++h) {  // 64-bit unit e of doubles[8h + n]: column 2n + e of rows 8h .. 8h + 7
    for (int m = 0; m < 4; ++m) {
      doubles[8 * h + 2 * m] = _mm_unpacklo_epi32(words[8 * h + m], words[8 * h + 4 + m]);
      doubles[8 * h + 2 * m + 1] = _mm_unpackhi_epi32(words[8 * h + m], words[8 * h + 4 + m]);
    }
  }
  for (int n = 0; n < 8; ++n) {
    ioRows[2 * n] = _mm_unpacklo_epi64(doubles[n], doubles[8 + n]);
    ioRows[2 * n + 1] = _mm_unpackhi_epi64(doubles[n], doubles[8 + n]);
  }
}

// The sixteen bytes in the opposite order.
inline __m128i ReverseBytes16(__m128i inBytes) {
  const __m128i swapped = _mm_or_si128(_mm_slli_epi16(inBytes, 8), _mm_srli_epi16(inBytes, 8));
  const __m128i words = _mm_shufflehi_epi16(_mm_shufflelo_epi16(swapped, _MM_SHUFFLE(0, 1, 2, 3)), _MM_SHUFFLE(0, 1, 2, 3));
  return _mm_shuffle_epi32(words, _MM_SHUFFLE(1, 0, 3, 2));
}
#endif

// Byte r of word w becomes byte w of word r (little-endian words): three rounds of swapping
// ever smaller blocks across the diagonal.
[[maybe_unused]] inline void TransposeBytes8x8(std::uint64_t (&ioWords)[8]) {
  for (int i = 0; i < 4; ++i) {
    const std::uint64_t t = ((ioWords[i] >> 32) ^ ioWords[i + 4]) & 0x00000000FFFFFFFFull;
    ioWords[i] ^= t << 32;
    ioWords[i + 4] ^= t;
  }
  for (int i : {0, 1, 4, 5}) {
    const std::uint64_t t = ((ioWords[i] >> 16) ^ ioWords[i + 2]) & 0x0000FFFF0000FFFFull;
    ioWords[i] ^= t << 16;
    ioWords[i + 2] ^= t;
  }
  for (int i : {0, 2, 4, 6}) {
    const std::uint64_t t = ((ioWords[i] >> 8) ^ ioWords[i + 1]) & 0x00FF00FF00FF00FFull;
    ioWords[i] ^= t << 8;
    ioWords[i + 1] ^= t;
  }
}

// Copies inImageWidth x inImageHeight pixels of PixelBytes bytes into their place in the
// picture's orientation. Turns go tile by tile so that both sides stay in the cache.
template <int PixelBytes>
void OrientPixels(const std::uint8_t* inRows, std::ptrdiff_t inStride, int inImageWidth, int inImageHeight,
                  std::uint8_t* outRows, std::ptrdiff_t outStride, const Orientation& inTurn) {
  const int outWidth = inTurn.swapped ? inImageHeight : inImageWidth;
  const int outHeight = inTurn.swapped ? inImageWidth : inImageHeight;
  // For each picture step along x (y): the move in the image, in bytes.
  const std::ptrdiff_t stepX = inTurn.swapped ? (inTurn.reverseY ? -inStride : inStride)
                                              : (inTurn.reverseX ? -PixelBytes : PixelBytes);
  const std::ptrdiff_t stepY = inTurn.swapped ? (inTurn.reverseX ? -PixelBytes : PixelBytes)
                                              : (inTurn.reverseY ? -inStride : inStride);
  const std::uint8_t* origin = inRows + (inTurn.reverseX ? std::ptrdiff_t(inImageWidth - 1) * PixelBytes : 0) +
                               (inTurn.reverseY ? std::ptrdiff_t(inImageHeight - 1) * inStride : 0);
  if (stepX == PixelBytes) {
    for (int y = 0; y < outHeight; ++y)
      std::memcpy(outRows + y * outStride, origin + y * stepY, std::size_t(outWidth) * PixelBytes);
    return;
  }
  int blockedWidth = 0, blockedHeight = 0;  // the part done in square blocks
  if constexpr (PixelBytes == 1) {
    if (inTurn.swapped) {
#if defined(__SSE2__)
      blockedWidth = outWidth & ~15;
      blockedHeight = outHeight & ~15;
      for (int blockY = 0; blockY < blockedHeight; blockY += 16) {
        for (int blockX = 0; blockX < blockedWidth; blockX += 16) {
          // Sixteen image rows, sixteen bytes each, read along the picture's y.
          __m128i rows[16];
          for (int x = 0; x < 16; ++x) {
            const std::uint8_t* in = origin + (blockX + x) * stepX + blockY * stepY;
            rows[x] = stepY > 0 ? _mm_loadu_si128(reinterpret_cast<const __m128i*>(in))
                                : ReverseBytes16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in - 15)));
          }
          TransposeBytes16x16(rows);
          for (int y = 0; y < 16; ++y)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(outRows + (blockY + y) * outStride + blockX), rows[y]);
        }
      }
#else
      if constexpr (std::endian::native == std::endian::little) {
        blockedWidth = outWidth & ~7;
        blockedHeight = outHeight & ~7;
        for (int blockY = 0; blockY < blockedHeight; blockY += 8) {
          for (int blockX = 0; blockX < blockedWidth; blockX += 8) {
            // Eight image rows, eight bytes each, read along the picture's y.
            std::uint64_t words[8];
            for (int x = 0; x < 8; ++x) {
              const std::uint8_t* in = origin + (blockX + x) * stepX + blockY * stepY;
              if (stepY > 0) {
                std::memcpy(&words[x], in, 8);
              } else {
                std::memcpy(&words[x], in - 7, 8);
                words[x] = __builtin_bswap64(words[x]);
              }
            }
            TransposeBytes8x8(words);
            for (int y = 0; y < 8; ++y) std::memcpy(outRows + (blockY + y) * outStride + blockX, &words[y], 8);
          }
        }
      }
#endif
    }
  }
  // What the blocks left: the right columns, then the bottom rows.
  auto orientRect = [&](int inLeft, int inTop, int inRight, int inBottom) {
    for (int y = inTop; y < inBottom; ++y) {
      std::uint8_t* out = outRows + y * outStride + std::ptrdiff_t(inLeft) * PixelBytes;
      const std::uint8_t* in = origin + y * stepY + inLeft * stepX;
      for (int x = inLeft; x < inRight; ++x, out += PixelBytes, in += stepX) std::memcpy(out, in, PixelBytes);
    }
  };
  if (blockedWidth > 0 && blockedHeight > 0) {
    orientRect(blockedWidth, 0, outWidth, blockedHeight);
    orientRect(0, blockedHeight, outWidth, outHeight);
    return;
  }
  constexpr int kTile = 32;
  for (int tileY = 0; tileY < outHeight; tileY += kTile) {
    const int endY = std::min(tileY + kTile, outHeight);
    for (int tileX = 0; tileX < outWidth; tileX += kTile) {
      const int endX = std::min(tileX + kTile, outWidth);
      for (int y = tileY; y < endY; ++y) {
        std::uint8_t* out = outRows + y * outStride + std::ptrdiff_t(tileX) * PixelBytes;
        const std::uint8_t* in = origin + y * stepY + tileX * stepX;
        for (int x = tileX; x < endX; ++x, out += PixelBytes, in += stepX) {
          if constexpr (PixelBytes == 1) {
            *out = *in;
          } else {
            std::memcpy(out, in, PixelBytes);
          }
        }
      }
    }
  }
}

// Buffers of the YUV draw, kept per thread between draws of the same size.
struct YuvDrawBuffers {
  FramePtr scaled;
  FramePtr turned;
  SwsPtr converter;
  std::vector<std::uint8_t> rgb;
};

YuvDrawBuffers& DrawBuffers() {
  thread_local YuvDrawBuffers buffers;
  return buffers;
}

// A frame of that size and format, reusing ioFrame's buffers when they match.
AVFrame* FrameOf(FramePtr& ioFrame, int inWidth, int inHeight, AVPixelFormat inFormat) {
  if (ioFrame && ioFrame->width == inWidth && ioFrame->height == inHeight && ioFrame->format == inFormat)
    return ioFrame.get();
  ioFrame = MakeFrame();
  if (!ioFrame) return nullptr;
  ioFrame->width = inWidth;
  ioFrame->height = inHeight;
  ioFrame->format = inFormat;
  if (av_frame_get_buffer(ioFrame.get(), 64) < 0) {
    ioFrame.reset();
    return nullptr;
  }
  return ioFrame.get();
}

// A YUV image drawn without a composite: scaled in YUV (far cheaper than scaling into RGB),
// turned plane by plane, and only the visible part converted to RGB once, at its final size.
OSErr DrawYuvImage(const ImageView& inImage, const Rect& inTarget, const Rect& inVisible, const Orientation& inTurn,
                   GWorldRecord& ioWorld, SwsPtr& ioScaler) {
  const bool makesCopy = ioWorld.yuv.wanted && inVisible == ioWorld.bounds;
  if (makesCopy) {
    ioWorld.yuv.current = false;  // until the draw is through
  } else {
    ioWorld.Drawn(inVisible);
  }
  YuvDrawBuffers& buffers = DrawBuffers();
  const int targetWidth = inTarget.right - inTarget.left;
  const int targetHeight = inTarget.bottom - inTarget.top;
  const int scaledWidth = inTurn.swapped ? targetHeight : targetWidth;
  const int scaledHeight = inTurn.swapped ? targetWidth : targetHeight;
  const AVPixelFormat working = WorkingYuvFormat(inImage.format, inTurn.swapped);
  const int fullRange = inImage.colorRange == AVCOL_RANGE_JPEG ? 1 : 0;

  // The image at its drawn size, in its own orientation.
  const std::uint8_t* const* planes = inImage.data;
  const int* strides = inImage.linesize;
  if (inImage.format != working || inImage.width != scaledWidth || inImage.height != scaledHeight) {
    AVFrame* scaled = FrameOf(buffers.scaled, scaledWidth, scaledHeight, working);
    if (!scaled) return err::kMemoryFull;
    SwsContext* scaler = sws_getCachedContext(ioScaler.release(), inImage.width, inImage.height, inImage.format,
                                              scaledWidth, scaledHeight, working, SWS_BICUBIC, nullptr, nullptr, nullptr);
    ioScaler.reset(scaler);
    if (!scaler) return err::kParamError;
    // The same range on both sides: the range is dealt with once, on the way to RGB.
    const int* coefficients = sws_getCoefficients(SwsColorSpace(inImage.colorSpace));
    sws_setColorspaceDetails(scaler, coefficients, fullRange, coefficients, fullRange, 0, 1 << 16, 1 << 16);
    if (sws_scale(scaler, inImage.data, inImage.linesize, 0, inImage.height, scaled->data, scaled->linesize) <= 0)
      return err::kParamError;
    planes = scaled->data;
    strides = scaled->linesize;
  }

  // Into the picture's orientation, target-sized.
  if (!inTurn.IsPlain()) {
    AVFrame* turned = FrameOf(buffers.turned, targetWidth, targetHeight, working);
    if (!turned) return err::kMemoryFull;
    const AVPixFmtDescriptor* descriptor = av_pix_fmt_desc_get(working);
    for (int plane = 0; plane < 3; ++plane) {
      const int shiftW = plane ? descriptor->log2_chroma_w : 0;
      const int shiftH = plane ? descriptor->log2_chroma_h : 0;
      OrientPixels<1>(planes[plane], strides[plane], AV_CEIL_RSHIFT(scaledWidth, shiftW),
                      AV_CEIL_RSHIFT(scaledHeight, shiftH), turned->data[plane], turned->linesize[plane], inTurn);
    }
    planes = turned->data;
    strides = turned->linesize;
  }

  // The visible part to RGB, from a chroma-aligned corner.
  const AVPixFmtDescriptor* descriptor = av_pix_fmt_desc_get(working);
  const int alignX = 1 << descriptor->log2_chroma_w, alignY = 1 << descriptor->log2_chroma_h;
  const int offsetX = (inVisible.left - inTarget.left) & ~(alignX - 1);
  const int offsetY = (inVisible.top - inTarget.top) & ~(alignY - 1);
  const int skipX = inVisible.left - inTarget.left - offsetX, skipY = inVisible.top - inTarget.top - offsetY;
  const int width = inVisible.right - inVisible.left + skipX;
  const int height = inVisible.bottom - inVisible.top + skipY;
  const std::uint8_t* from[4] = {};
  int fromStrides[4] = {};
  for (int plane = 0; plane < 3; ++plane) {
    const int shiftW = plane ? descriptor->log2_chroma_w : 0;
    const int shiftH = plane ? descriptor->log2_chroma_h : 0;
    from[plane] = planes[plane] + std::ptrdiff_t(offsetY >> shiftH) * strides[plane] + (offsetX >> shiftW);
    fromStrides[plane] = strides[plane];
  }
  SwsContext* converter = sws_getCachedContext(buffers.converter.release(), width, height, working, width, height,
                                               AV_PIX_FMT_RGB24, SWS_BICUBIC, nullptr, nullptr, nullptr);
  buffers.converter.reset(converter);
  if (!converter) return err::kParamError;
  sws_setColorspaceDetails(converter, sws_getCoefficients(SwsColorSpace(inImage.colorSpace)), fullRange,
                           sws_getCoefficients(SWS_CS_DEFAULT), 1, 0, 1 << 16, 1 << 16);
  // Straight into the picture when what the converter may write past a row's end lands in
  // the row's padding; else through a buffer.
  if (skipX == 0 && skipY == 0 && inVisible.right == ioWorld.bounds.right) {
    std::uint8_t* const out[4] = {ioWorld.PixelAt(inVisible.left, inVisible.top), nullptr, nullptr, nullptr};
    const int outStrides[4] = {ioWorld.rowBytes, 0, 0, 0};
    if (sws_scale(converter, from, fromStrides, 0, height, out, outStrides) <= 0) return err::kParamError;
  } else {
    const int rowBytes = (((width + 15) & ~15) * 3 + 31) & ~31;
    buffers.rgb.resize(std::size_t(rowBytes) * std::size_t(height) + 64);
    std::uint8_t* const out[4] = {buffers.rgb.data(), nullptr, nullptr, nullptr};
    const int outStrides[4] = {rowBytes, 0, 0, 0};
    if (sws_scale(converter, from, fromStrides, 0, height, out, outStrides) <= 0) return err::kParamError;
    const std::size_t visibleBytes = std::size_t(inVisible.right - inVisible.left) * 3;
    for (int v = inVisible.top; v < inVisible.bottom; ++v) {
      std::memcpy(ioWorld.PixelAt(inVisible.left, v),
                  buffers.rgb.data() + std::ptrdiff_t(v - inVisible.top + skipY) * rowBytes + skipX * 3, visibleBytes);
    }
  }

  // The copy needs the planes' chroma sited as in the picture: a visible corner between two
  // chroma samples leaves the picture without one.
  if (makesCopy && skipX == 0 && skipY == 0) {
    AVFrame* copy = FrameOf(ioWorld.yuv.frame, width, height, working);
    if (!copy) return err::kNoErr;  // the rows are drawn; the compressor reads those
    av_image_copy(copy->data, copy->linesize, from, fromStrides, working, width, height);
    copy->colorspace = inImage.colorSpace;
    copy->color_range = fullRange ? AVCOL_RANGE_JPEG : AVCOL_RANGE_MPEG;
    ioWorld.yuv.current = true;
    ioWorld.yuv.changed = {};
  }
  return err::kNoErr;
}

}  // namespace

void KeepYuvCopy(GWorldRecord& ioWorld) { ioWorld.yuv.wanted = true; }

namespace {

// Converts the rows of inArea (chroma-aligned) into the YUV copy, through a buffer: the
// scaler's vector code may write past the end of an output row.
OSErr RefreshYuvCopy(GWorldRecord& ioWorld, const Rect& inArea) {
  AVFrame& copy = *ioWorld.yuv.frame;
  const AVPixelFormat format = AVPixelFormat(copy.format);
  const AVPixFmtDescriptor* descriptor = av_pix_fmt_desc_get(format);
  const int alignX = 1 << descriptor->log2_chroma_w, alignY = 1 << descriptor->log2_chroma_h;
  const int left = (inArea.left - ioWorld.bounds.left) & ~(alignX - 1);
  const int top = (inArea.top - ioWorld.bounds.top) & ~(alignY - 1);
  const int right = std::min(ioWorld.Width(), (inArea.right - ioWorld.bounds.left + alignX - 1) & ~(alignX - 1));
  const int bottom = std::min(ioWorld.Height(), (inArea.bottom - ioWorld.bounds.top + alignY - 1) & ~(alignY - 1));
  const int width = right - left, height = bottom - top;
  thread_local FramePtr converted;
  if (!FrameOf(converted, width, height, format)) return err::kMemoryFull;
  thread_local SwsPtr converter;
  SwsContext* context = sws_getCachedContext(converter.release(), width, height, AV_PIX_FMT_RGB24, width, height, format,
                                             SWS_BICUBIC, nullptr, nullptr, nullptr);
  converter.reset(context);
  if (!context) return err::kParamError;
  const int* coefficients = sws_getCoefficients(SwsColorSpace(copy.colorspace));
  sws_setColorspaceDetails(context, coefficients, 1, coefficients, copy.color_range == AVCOL_RANGE_JPEG ? 1 : 0, 0,
                           1 << 16, 1 << 16);
  const std::uint8_t* const in[4] = {ioWorld.pixels.get() + std::ptrdiff_t(top) * ioWorld.rowBytes + left * 3, nullptr,
                                     nullptr, nullptr};
  const int inStrides[4] = {ioWorld.rowBytes, 0, 0, 0};
  if (sws_scale(context, in, inStrides, 0, height, converted->data, converted->linesize) <= 0) return err::kParamError;
  for (int plane = 0; plane < 3; ++plane) {
    const int shiftW = plane ? descriptor->log2_chroma_w : 0;
    const int shiftH = plane ? descriptor->log2_chroma_h : 0;
    std::uint8_t* out = copy.data[plane] + std::ptrdiff_t(top >> shiftH) * copy.linesize[plane] + (left >> shiftW);
    av_image_copy_plane(out, copy.linesize[plane], converted->data[plane], converted->linesize[plane],
                        AV_CEIL_RSHIFT(width, shiftW), AV_CEIL_RSHIFT(height, shiftH));
  }
  return err::kNoErr;
}

}  // namespace

ImageView CompressionViewOf(GWorldRecord& ioWorld, const Rect& inArea, const YuvColour& inColour) {
  YuvCopyRecord& copy = ioWorld.yuv;
  if (!copy.current || inColour.matrix < 0 || !(inArea == ioWorld.bounds) ||
      YuvColourOf(ViewOf(*copy.frame)).matrix != inColour.matrix) {
    return ViewOf(ioWorld, inArea);
  }
  if (!IsEmpty(copy.changed)) {
    // Converting more than half the picture back saves nothing over reading the rows.
    const Rect& changed = copy.changed;
    const std::int64_t area = std::int64_t(changed.right - changed.left) * (changed.bottom - changed.top);
    if (2 * area > std::int64_t(ioWorld.Width()) * ioWorld.Height() || RefreshYuvCopy(ioWorld, changed)) {
      copy.current = false;
      return ViewOf(ioWorld, inArea);
    }
    copy.changed = {};
  }
  return ViewOf(*copy.frame);
}

OSErr DrawImage(const ImageView& inImage, double inOriginX, double inOriginY, const Affine& inMap,
                GWorldRecord& ioWorld, const Rect* inClip, const Composite& inComposite, SwsPtr& ioScaler) {
  if (inImage.width <= 0 || inImage.height <= 0) return err::kParamError;
  Orientation turn;
  if (inMap.b == 0 && inMap.c == 0 && inMap.a != 0 && inMap.d != 0) {
    turn.swapped = false;
  } else if (inMap.a == 0 && inMap.d == 0 && inMap.b != 0 && inMap.c != 0) {
    turn.swapped = true;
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
  const int scaledWidth = turn.swapped ? targetHeight : targetWidth;
  const int scaledHeight = turn.swapped ? targetWidth : targetHeight;
  // Whether image x (y) runs against the picture axis it lands on.
  turn.reverseX = turn.swapped ? inMap.b < 0 : inMap.a < 0;
  turn.reverseY = turn.swapped ? inMap.c < 0 : inMap.d < 0;

  if (!inComposite.alpha && IsYuv(inImage.format)) {
    return DrawYuvImage(inImage, target, visible, turn, ioWorld, ioScaler);
  }
  ioWorld.Drawn(visible);

  const AVPixelFormat format = inComposite.alpha ? AV_PIX_FMT_RGBA : AV_PIX_FMT_RGB24;
  // Straight into the picture only when the target spans whole rows of it; a narrower one
  // goes through a buffer, so nothing beside the target is touched.
  const bool wholeRows = target.left == ioWorld.bounds.left && target.right == ioWorld.bounds.right;
  if (turn.IsPlain() && !inComposite.alpha && visible == target && wholeRows) {
    return Scale(inImage, scaledWidth, scaledHeight, format, ioWorld.PixelAt(target.left, target.top), ioWorld.rowBytes,
                 ioScaler);
  }

  const int pixelBytes = inComposite.alpha ? 4 : 3;
  const int scaledRowBytes = (((scaledWidth + 15) & ~15) * pixelBytes + 31) & ~31;
  std::vector<std::uint8_t> scaled(std::size_t(scaledRowBytes) * std::size_t(scaledHeight) + 64);
  if (const OSErr result = Scale(inImage, scaledWidth, scaledHeight, format, scaled.data(), scaledRowBytes, ioScaler)) {
    return result;
  }
  if (!inComposite.alpha && !turn.IsPlain()) {
    // Turned into the picture's orientation whole, then the visible rows copied.
    const int turnedRowBytes = (((targetWidth + 15) & ~15) * 3 + 31) & ~31;
    std::vector<std::uint8_t> turned(std::size_t(turnedRowBytes) * std::size_t(targetHeight) + 64);
    OrientPixels<3>(scaled.data(), scaledRowBytes, scaledWidth, scaledHeight, turned.data(), turnedRowBytes, turn);
    for (int v = visible.top; v < visible.bottom; ++v) {
      std::memcpy(ioWorld.PixelAt(visible.left, v),
                  turned.data() + std::ptrdiff_t(v - target.top) * turnedRowBytes +
                      std::ptrdiff_t(visible.left - target.left) * 3,
                  std::size_t(visible.right - visible.left) * 3);
    }
    return err::kNoErr;
  }
  // For a picture pixel (h, v): the scaled pixel it shows.
  auto sourceOf = [&](int inH, int inV) {
    const int alongX = turn.swapped ? inV - target.top : inH - target.left;  // image x before reversal
    const int alongY = turn.swapped ? inH - target.left : inV - target.top;
    const int x = turn.reverseX ? scaledWidth - 1 - alongX : alongX;
    const int y = turn.reverseY ? scaledHeight - 1 - alongY : alongY;
    return scaled.data() + std::ptrdiff_t(y) * scaledRowBytes + std::ptrdiff_t(x) * pixelBytes;
  };
  const std::uint32_t w0 = inComposite.weight[0], w1 = inComposite.weight[1], w2 = inComposite.weight[2];
  for (int v = visible.top; v < visible.bottom; ++v) {
    std::uint8_t* out = ioWorld.PixelAt(visible.left, v);
    if (turn.IsPlain() && !inComposite.alpha) {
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
Ptr GetPixBaseAddr(GWorldPtr inWorld) {
  if (!inWorld) return nullptr;
  inWorld->RowsHandedOut();
  return reinterpret_cast<Ptr>(inWorld->pixels.get());
}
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
  ioWorld->Drawn(area);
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
