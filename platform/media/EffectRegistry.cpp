#include "platform/media/EffectRegistry.h"

extern "C" {
#include <libavutil/imgutils.h>
}

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <list>
#include <mutex>
#include <numbers>
#include <random>

#include "platform/media/ImageDecompressor.h"
#include "platform/media/Operations.h"
#include "tav/CompressionSettings.h"

namespace tav::media {
namespace {

constexpr std::int32_t kFixedOne = 0x10000;

OSType Code(const char* inText) {
  return (OSType(std::uint8_t(inText[0])) << 24) | (OSType(std::uint8_t(inText[1])) << 16) |
         (OSType(std::uint8_t(inText[2])) << 8) | OSType(std::uint8_t(inText[3]));
}

// Parameter makers, so the table below reads as a list of what each effect offers.
EffectParameter Integer(const char* inType, const char* inName, std::int32_t inMin, std::int32_t inMax,
                        std::int32_t inDefault) {
  EffectParameter parameter;
  parameter.type = Code(inType);
  parameter.name = inName;
  parameter.kind = kEffectValueInteger;
  parameter.minimum = inMin;
  parameter.maximum = inMax;
  parameter.defaultValue = inDefault;
  return parameter;
}

EffectParameter Fixed(const char* inType, const char* inName, double inMin, double inMax, double inDefault) {
  EffectParameter parameter =
      Integer(inType, inName, std::int32_t(std::lround(inMin * kFixedOne)),
              std::int32_t(std::lround(inMax * kFixedOne)), std::int32_t(std::lround(inDefault * kFixedOne)));
  parameter.kind = kEffectValueFixed;
  return parameter;
}

EffectParameter Choice(const char* inType, const char* inName, std::vector<EffectChoice> inChoices,
                       std::int32_t inDefault) {
  EffectParameter parameter = Integer(inType, inName, 0, 0, inDefault);
  parameter.kind = kEffectValueChoice;
  parameter.minimum = inChoices.front().value;
  parameter.maximum = inChoices.back().value;
  parameter.choices = std::move(inChoices);
  return parameter;
}

EffectParameter Colour(const char* inType, const char* inName, RGBColor inDefault) {
  EffectParameter parameter = Integer(inType, inName, 0, 0, 0);
  parameter.kind = kEffectValueColour;
  parameter.defaultColour = inDefault;
  return parameter;
}

double AsFixed(const EffectValue& inValue) { return double(inValue.number) / kFixedOne; }

std::uint8_t Clamp8(double inValue) { return std::uint8_t(std::clamp(std::lround(inValue), 0L, 255L)); }
std::uint8_t Eight(std::uint16_t inChannel) { return std::uint8_t(inChannel >> 8); }

// Pictures come from one buffer pool per size, so that frame after frame reuses the same
// few buffers instead of allocating whole pictures.
class PicturePools {
 public:
  ~PicturePools() {
    for (Pool& pool : mPools) av_buffer_pool_uninit(&pool.pool);
  }

  // A buffer for inHeight rows of outRowBytes; nullptr when memory is short.
  AVBufferRef* Get(int inWidth, int inHeight, int& outRowBytes) {
    outRowBytes = (inWidth * 3 + 63) & ~63;
    std::lock_guard lock(mMutex);
    auto pool = std::find_if(mPools.begin(), mPools.end(),
                             [&](const Pool& inPool) { return inPool.width == inWidth && inPool.height == inHeight; });
    if (pool == mPools.end()) {
      // Slack after the last row: vector code may read or write whole words past it.
      const std::size_t size = std::size_t(outRowBytes) * std::size_t(inHeight) + 64;
      AVBufferPool* made = av_buffer_pool_init(size, nullptr);
      if (!made) return nullptr;
      mPools.push_front(Pool{inWidth, inHeight, made});
      // A pool let go is freed once its last buffer comes back.
      while (mPools.size() > kKeptPools) {
        av_buffer_pool_uninit(&mPools.back().pool);
        mPools.pop_back();
      }
      pool = mPools.begin();
    } else if (pool != mPools.begin()) {
      mPools.splice(mPools.begin(), mPools, pool);
      pool = mPools.begin();
    }
    return av_buffer_pool_get(pool->pool);
  }

 private:
  struct Pool {
    int width = 0;
    int height = 0;
    AVBufferPool* pool = nullptr;
  };
  static constexpr std::size_t kKeptPools = 4;
  std::mutex mMutex;
  std::list<Pool> mPools;  // most recently used first
};

FramePtr NewRgbFrame(int inWidth, int inHeight) {
  static PicturePools sPools;
  if (inWidth <= 0 || inHeight <= 0) return nullptr;
  int rowBytes = 0;
  AVBufferRef* buffer = sPools.Get(inWidth, inHeight, rowBytes);
  if (!buffer) return nullptr;
  FramePtr frame = MakeFrame();
  if (!frame) {
    av_buffer_unref(&buffer);
    return nullptr;
  }
  frame->buf[0] = buffer;
  frame->data[0] = buffer->data;
  frame->linesize[0] = rowBytes;
  frame->format = AV_PIX_FMT_RGB24;
  frame->width = inWidth;
  frame->height = inHeight;
  return frame;
}

// Every pixel through one table per channel.
void ApplyTables(const AVFrame& inSource, AVFrame& ioOutput, const std::uint8_t (&inTables)[3][256]) {
  for (int y = 0; y < inSource.height; ++y) {
    const std::uint8_t* in = inSource.data[0] + std::ptrdiff_t(y) * inSource.linesize[0];
    std::uint8_t* out = ioOutput.data[0] + std::ptrdiff_t(y) * ioOutput.linesize[0];
    for (int x = 0; x < inSource.width; ++x, in += 3, out += 3) {
      out[0] = inTables[0][in[0]];
      out[1] = inTables[1][in[1]];
      out[2] = inTables[2][in[2]];
    }
  }
}

std::string Number(double inValue) {
  char text[32];
  std::snprintf(text, sizeof text, "%.4f", inValue);
  return text;
}

// A chain that maps each channel through a table (lutrgb) gives the bytes its tables give:
// they are read once from the chain itself, by running it over a ramp of every level, and
// kept, so that every frame is a table lookup.
OSErr TablesOf(const std::string& inGraph, std::uint8_t (&outTables)[3][256]) {
  using Tables = std::array<std::array<std::uint8_t, 256>, 3>;
  static std::mutex sMutex;
  static std::list<std::pair<std::string, Tables>> sKept;  // most recently used first
  constexpr std::size_t kKeptTables = 16;
  auto copyOut = [&](const Tables& inTables) {
    for (int channel = 0; channel < 3; ++channel)
      std::memcpy(outTables[channel], inTables[std::size_t(channel)].data(), 256);
  };
  {
    std::lock_guard lock(sMutex);
    for (auto kept = sKept.begin(); kept != sKept.end(); ++kept) {
      if (kept->first != inGraph) continue;
      sKept.splice(sKept.begin(), sKept, kept);
      copyOut(kept->second);
      return err::kNoErr;
    }
  }
  FramePtr ramp = NewRgbFrame(256, 1);
  FramePtr mapped = NewRgbFrame(256, 1);
  if (!ramp || !mapped) return err::kMemoryFull;
  for (int level = 0; level < 256; ++level) std::memset(ramp->data[0] + level * 3, level, 3);
  const OSErr result = RunFilterGraph(inGraph, *ramp, *mapped);
  if (result != err::kNoErr) return result;
  Tables tables;
  for (int level = 0; level < 256; ++level)
    for (int channel = 0; channel < 3; ++channel)
      tables[std::size_t(channel)][std::size_t(level)] = mapped->data[0][level * 3 + channel];
  copyOut(tables);
  std::lock_guard lock(sMutex);
  sKept.emplace_front(inGraph, tables);
  while (sKept.size() > kKeptTables) sKept.pop_back();
  return err::kNoErr;
}

// Filters.

OSErr RenderBlur(const EffectDefinition&, const std::vector<EffectValue>& inValues, const AVFrame& inSource,
                 const AVFrame&, AVFrame& ioOutput) {
  const double sigma = inValues[0].number / 2.0;
  return RunFilterGraph("gblur=sigma=" + Number(sigma), inSource, ioOutput, GraphInput::kPlanarRgb);
}

OSErr RenderSharpen(const EffectDefinition&, const std::vector<EffectValue>& inValues, const AVFrame& inSource,
                    const AVFrame&, AVFrame& ioOutput) {
  // Kernel (1 + 4a) at the centre, -a at the four neighbours (summing to 1, so flat areas
  // stay), in quarters so the matrix is whole.
  const long quarters = std::lround(AsFixed(inValues[0]) * 4);
  const std::string n = std::to_string(-quarters);
  const std::string matrix = "0 " + n + " 0 " + n + " " + std::to_string(4 + 4 * quarters) + " " + n + " 0 " + n + " 0";
  return RunFilterGraph("convolution=0m='" + matrix + "':1m='" + matrix + "':2m='" + matrix +
                            "':0rdiv=0.25:1rdiv=0.25:2rdiv=0.25",
                        inSource, ioOutput, GraphInput::kPlanarRgb);
}

OSErr RenderEmboss(const EffectDefinition&, const std::vector<EffectValue>& inValues, const AVFrame& inSource,
                   const AVFrame&, AVFrame& ioOutput) {
  // A grey relief lit from the top left: a derivative kernel on mid grey.
  const std::string s = std::to_string(inValues[0].number);
  const std::string m = std::to_string(-inValues[0].number);
  return RunFilterGraph(
      "format=gray,convolution=0m='" + m + " " + m + " 0 " + m + " 0 " + s + " 0 " + s + " " + s + "':0bias=128",
      inSource, ioOutput);
}

OSErr RenderEdges(const EffectDefinition&, const std::vector<EffectValue>& inValues, const AVFrame& inSource,
                  const AVFrame&, AVFrame& ioOutput) {
  return RunFilterGraph("sobel=planes=7:scale=" + Number(inValues[0].number), inSource, ioOutput,
                        GraphInput::kPlanarRgb);
}

OSErr RenderBrightnessContrast(const EffectDefinition&, const std::vector<EffectValue>& inValues,
                               const AVFrame& inSource, const AVFrame&, AVFrame& ioOutput) {
  const double brightness = inValues[0].number * 255.0 / 200.0;      // -100..100 -> half the range either way
  const double contrast = std::pow(2.0, inValues[1].number / 50.0);  // -100..100 -> x1/4..x4
  const std::string expression = "clip((val-128)*" + Number(contrast) + "+128+" + Number(brightness) + "\\,0\\,255)";
  std::uint8_t tables[3][256];
  const OSErr result = TablesOf("lutrgb=r=" + expression + ":g=" + expression + ":b=" + expression, tables);
  if (result != err::kNoErr) return result;
  ApplyTables(inSource, ioOutput, tables);
  return err::kNoErr;
}

OSErr RenderTint(const EffectDefinition&, const std::vector<EffectValue>& inValues, const AVFrame& inSource,
                 const AVFrame&, AVFrame& ioOutput) {
  const RGBColor dark = inValues[0].colour;
  const RGBColor light = inValues[1].colour;
  const double from[3] = {double(Eight(dark.red)), double(Eight(dark.green)), double(Eight(dark.blue))};
  const double to[3] = {double(Eight(light.red)), double(Eight(light.green)), double(Eight(light.blue))};
  std::uint8_t ramp[3][256];
  for (int level = 0; level < 256; ++level)
    for (int channel = 0; channel < 3; ++channel)
      ramp[channel][level] = Clamp8(from[channel] + (to[channel] - from[channel]) * level / 255.0);
  for (int y = 0; y < inSource.height; ++y) {
    const std::uint8_t* in = inSource.data[0] + std::ptrdiff_t(y) * inSource.linesize[0];
    std::uint8_t* out = ioOutput.data[0] + std::ptrdiff_t(y) * ioOutput.linesize[0];
    for (int x = 0; x < inSource.width; ++x, in += 3, out += 3) {
      const int luma = (77 * in[0] + 150 * in[1] + 29 * in[2] + 128) >> 8;
      out[0] = ramp[0][luma];
      out[1] = ramp[1][luma];
      out[2] = ramp[2][luma];
    }
  }
  return err::kNoErr;
}

constexpr std::int32_t kPosterize = 1;
constexpr std::int32_t kSolarize = 2;

OSErr RenderColourStyle(const EffectDefinition&, const std::vector<EffectValue>& inValues, const AVFrame& inSource,
                        const AVFrame&, AVFrame& ioOutput) {
  std::uint8_t table[256];
  if (inValues[0].number == kSolarize) {
    const int threshold = inValues[2].number;
    for (int level = 0; level < 256; ++level) table[level] = std::uint8_t(level >= threshold ? 255 - level : level);
  } else {
    const int levels = inValues[1].number;
    for (int level = 0; level < 256; ++level) {
      const int step = std::min(levels - 1, level * levels / 256);
      table[level] = std::uint8_t(step * 255 / (levels - 1));
    }
  }
  std::uint8_t tables[3][256];
  for (auto& channel : tables) std::memcpy(channel, table, sizeof table);
  ApplyTables(inSource, ioOutput, tables);
  return err::kNoErr;
}

OSErr RenderHSLBalance(const EffectDefinition&, const std::vector<EffectValue>& inValues, const AVFrame& inSource,
                       const AVFrame&, AVFrame& ioOutput) {
  const double hue = inValues[0].number;
  const double saturation = 1.0 + inValues[1].number / 100.0;
  const double lightness = inValues[2].number / 10.0;  // the hue filter's brightness, -10..10
  return RunFilterGraph("format=yuv444p,hue=h=" + Number(hue) + ":s=" + Number(saturation) + ":b=" + Number(lightness),
                        inSource, ioOutput);
}

OSErr RenderFilmNoise(const EffectDefinition&, const std::vector<EffectValue>& inValues, const AVFrame& inSource,
                      const AVFrame&, AVFrame& ioOutput) {
  const int grain = inValues[0].number;
  OSErr result = err::kNoErr;
  if (grain > 0) {
    // Temporal grain: every frame gets fresh noise, as film does.
    result = RunFilterGraph("noise=alls=" + std::to_string(grain) + ":allf=t+u", inSource, ioOutput,
                            GraphInput::kPlanarRgb);
    if (result != err::kNoErr) return result;
  } else {
    av_image_copy(ioOutput.data, ioOutput.linesize, const_cast<const std::uint8_t**>(inSource.data), inSource.linesize,
                  AV_PIX_FMT_RGB24, inSource.width, inSource.height);
  }
  thread_local std::minstd_rand random{20240611u};
  const int width = ioOutput.width;
  const int height = ioOutput.height;
  // Scratches: thin light vertical lines over the whole height.
  const int scratches = inValues[1].number * width / 2000;
  for (int i = 0; i < scratches; ++i) {
    const int x = int(random() % unsigned(width));
    const std::uint8_t shade = std::uint8_t(200 + random() % 56);
    for (int y = 0; y < height; ++y) {
      std::uint8_t* pixel = ioOutput.data[0] + std::ptrdiff_t(y) * ioOutput.linesize[0] + x * 3;
      pixel[0] = pixel[1] = pixel[2] = shade;
    }
  }
  // Dust: small dark specks.
  const int specks = inValues[2].number * (width * height) / 200000;
  for (int i = 0; i < specks; ++i) {
    const int cx = int(random() % unsigned(width));
    const int cy = int(random() % unsigned(height));
    const int radius = 1 + int(random() % 3);
    for (int y = std::max(0, cy - radius); y <= std::min(height - 1, cy + radius); ++y)
      for (int x = std::max(0, cx - radius); x <= std::min(width - 1, cx + radius); ++x) {
        if ((x - cx) * (x - cx) + (y - cy) * (y - cy) > radius * radius) continue;
        std::uint8_t* pixel = ioOutput.data[0] + std::ptrdiff_t(y) * ioOutput.linesize[0] + x * 3;
        pixel[0] = pixel[1] = pixel[2] = 24;
      }
  }
  return err::kNoErr;
}

// Transitions. The position runs from 0 (all of the first source) to 1 (all of the second);
// it is the description's own value, not the frame's time, so a transition used as a filter
// shows the same stage on every frame.

constexpr std::int32_t kFromLeft = 1;
constexpr std::int32_t kFromRight = 2;
constexpr std::int32_t kFromTop = 3;
constexpr std::int32_t kFromBottom = 4;

std::vector<EffectChoice> Directions() {
  return {{kFromLeft, "From left"}, {kFromRight, "From right"}, {kFromTop, "From top"}, {kFromBottom, "From bottom"}};
}

const std::uint8_t* PixelOf(const AVFrame& inFrame, int inX, int inY) {
  return inFrame.data[0] + std::ptrdiff_t(inY) * inFrame.linesize[0] + inX * 3;
}

std::uint8_t* OutputPixel(AVFrame& ioOutput, int inX, int inY) {
  return ioOutput.data[0] + std::ptrdiff_t(inY) * ioOutput.linesize[0] + inX * 3;
}

// For every output pixel, inPick answers the source pixel to show there.
template <class Pick>
void Compose(AVFrame& ioOutput, Pick&& inPick) {
  for (int y = 0; y < ioOutput.height; ++y) {
    std::uint8_t* out = OutputPixel(ioOutput, 0, y);
    for (int x = 0; x < ioOutput.width; ++x, out += 3) std::memcpy(out, inPick(x, y), 3);
  }
}

OSErr RenderCrossFade(const EffectDefinition&, const std::vector<EffectValue>& inValues, const AVFrame& inSource,
                      const AVFrame& inSecond, AVFrame& ioOutput) {
  const int weight = int(std::lround(AsFixed(inValues[0]) * 256));
  for (int y = 0; y < ioOutput.height; ++y) {
    const std::uint8_t* a = PixelOf(inSource, 0, y);
    const std::uint8_t* b = PixelOf(inSecond, 0, y);
    std::uint8_t* out = OutputPixel(ioOutput, 0, y);
    for (int i = 0; i < ioOutput.width * 3; ++i)
      out[i] = std::uint8_t((a[i] * (256 - weight) + b[i] * weight + 128) >> 8);
  }
  return err::kNoErr;
}

OSErr RenderWipe(const EffectDefinition&, const std::vector<EffectValue>& inValues, const AVFrame& inSource,
                 const AVFrame& inSecond, AVFrame& ioOutput) {
  const double position = AsFixed(inValues[0]);
  const int edgeX = int(std::lround(position * inSource.width));
  const int edgeY = int(std::lround(position * inSource.height));
  const std::int32_t direction = inValues[1].number;
  Compose(ioOutput, [&](int x, int y) {
    bool second = false;
    switch (direction) {
      case kFromRight:
        second = x >= inSource.width - edgeX;
        break;
      case kFromTop:
        second = y < edgeY;
        break;
      case kFromBottom:
        second = y >= inSource.height - edgeY;
        break;
      default:
        second = x < edgeX;
        break;
    }
    return PixelOf(second ? inSecond : inSource, x, y);
  });
  return err::kNoErr;
}

// Push moves the first source out as the second comes in; slide lays the second over the
// first, which stays where it is.
OSErr RenderMoving(const std::vector<EffectValue>& inValues, const AVFrame& inSource, const AVFrame& inSecond,
                   AVFrame& ioOutput, bool inPush) {
  const double position = AsFixed(inValues[0]);
  const int width = inSource.width;
  const int height = inSource.height;
  const int shiftX = int(std::lround(position * width));
  const int shiftY = int(std::lround(position * height));
  int dx = 0;
  int dy = 0;
  switch (inValues[1].number) {
    case kFromRight:
      dx = -shiftX;
      break;
    case kFromTop:
      dy = shiftY;
      break;
    case kFromBottom:
      dy = -shiftY;
      break;
    default:
      dx = shiftX;
      break;
  }
  Compose(ioOutput, [&](int x, int y) {
    // Where the second source has arrived, show it at its moved place.
    const bool second =
        (dx > 0 && x < dx) || (dx < 0 && x >= width + dx) || (dy > 0 && y < dy) || (dy < 0 && y >= height + dy);
    if (second) {
      const int sx = dx > 0 ? x + width - dx : dx < 0 ? x - width - dx : x;
      const int sy = dy > 0 ? y + height - dy : dy < 0 ? y - height - dy : y;
      return PixelOf(inSecond, sx, sy);
    }
    return inPush ? PixelOf(inSource, x - dx, y - dy) : PixelOf(inSource, x, y);
  });
  return err::kNoErr;
}

OSErr RenderPush(const EffectDefinition&, const std::vector<EffectValue>& inValues, const AVFrame& inSource,
                 const AVFrame& inSecond, AVFrame& ioOutput) {
  return RenderMoving(inValues, inSource, inSecond, ioOutput, true);
}

OSErr RenderSlide(const EffectDefinition&, const std::vector<EffectValue>& inValues, const AVFrame& inSource,
                  const AVFrame& inSecond, AVFrame& ioOutput) {
  return RenderMoving(inValues, inSource, inSecond, ioOutput, false);
}

constexpr std::int32_t kCircle = 1;
constexpr std::int32_t kRectangle = 2;
constexpr std::int32_t kDiamond = 3;

OSErr RenderIris(const EffectDefinition&, const std::vector<EffectValue>& inValues, const AVFrame& inSource,
                 const AVFrame& inSecond, AVFrame& ioOutput) {
  const double position = AsFixed(inValues[0]);
  const std::int32_t shape = inValues[1].number;
  const double cx = inSource.width / 2.0;
  const double cy = inSource.height / 2.0;
  // The opening grows from the centre until it covers the corners.
  const double reach = shape == kCircle ? std::hypot(cx, cy) : shape == kDiamond ? cx + cy : std::max(cx, cy);
  const double radius = position * reach;
  const double aspectX = shape == kRectangle ? cx / std::max(cx, cy) : 1.0;
  const double aspectY = shape == kRectangle ? cy / std::max(cx, cy) : 1.0;
  Compose(ioOutput, [&](int x, int y) {
    const double px = x + 0.5 - cx;
    const double py = y + 0.5 - cy;
    double distance = 0;
    if (shape == kCircle)
      distance = std::hypot(px, py);
    else if (shape == kDiamond)
      distance = std::abs(px) + std::abs(py);
    else
      distance = std::max(std::abs(px) / aspectX, std::abs(py) / aspectY);
    return PixelOf(distance < radius ? inSecond : inSource, x, y);
  });
  return err::kNoErr;
}

OSErr RenderRadial(const EffectDefinition&, const std::vector<EffectValue>& inValues, const AVFrame& inSource,
                   const AVFrame& inSecond, AVFrame& ioOutput) {
  const double sweep = AsFixed(inValues[0]) * 360.0;
  const double start = inValues[1].number;
  const double cx = inSource.width / 2.0;
  const double cy = inSource.height / 2.0;
  Compose(ioOutput, [&](int x, int y) {
    // Clockwise from twelve o'clock, turned by the start angle.
    double angle = std::atan2(x + 0.5 - cx, cy - (y + 0.5)) * 180.0 / std::numbers::pi - start;
    angle = std::fmod(angle + 720.0, 360.0);
    return PixelOf(angle < sweep ? inSecond : inSource, x, y);
  });
  return err::kNoErr;
}

// Generators: smooth value noise summed over octaves.

double Lattice(int inX, int inY, std::uint32_t inSeed) {
  std::uint32_t h = std::uint32_t(inX) * 374761393u + std::uint32_t(inY) * 668265263u + inSeed * 2246822519u;
  h = (h ^ (h >> 13)) * 1274126177u;
  return double(h ^ (h >> 16)) / 4294967295.0;
}

double SmoothNoise(double inX, double inY, std::uint32_t inSeed) {
  const int x0 = int(std::floor(inX));
  const int y0 = int(std::floor(inY));
  const double fx = inX - x0;
  const double fy = inY - y0;
  const double sx = fx * fx * (3 - 2 * fx);
  const double sy = fy * fy * (3 - 2 * fy);
  const double top = Lattice(x0, y0, inSeed) + (Lattice(x0 + 1, y0, inSeed) - Lattice(x0, y0, inSeed)) * sx;
  const double bottom =
      Lattice(x0, y0 + 1, inSeed) + (Lattice(x0 + 1, y0 + 1, inSeed) - Lattice(x0, y0 + 1, inSeed)) * sx;
  return top + (bottom - top) * sy;
}

double Turbulence(double inX, double inY, std::uint32_t inSeed) {
  double sum = 0;
  double amplitude = 0.5;
  double frequency = 1;
  for (int octave = 0; octave < 5; ++octave) {
    sum += amplitude * SmoothNoise(inX * frequency, inY * frequency, inSeed + std::uint32_t(octave));
    amplitude /= 2;
    frequency *= 2;
  }
  return sum / 0.96875;
}

OSErr RenderClouds(const EffectDefinition&, const std::vector<EffectValue>& inValues, const AVFrame&, const AVFrame&,
                   AVFrame& ioOutput) {
  const double scale = inValues[0].number;
  const std::uint32_t seed = std::uint32_t(inValues[1].number);
  const RGBColor sky = inValues[2].colour;
  const RGBColor cloud = inValues[3].colour;
  for (int y = 0; y < ioOutput.height; ++y)
    for (int x = 0; x < ioOutput.width; ++x) {
      const double density = std::clamp((Turbulence(x / scale, y / scale, seed) - 0.35) / 0.5, 0.0, 1.0);
      std::uint8_t* out = OutputPixel(ioOutput, x, y);
      out[0] = Clamp8(Eight(sky.red) + (Eight(cloud.red) - Eight(sky.red)) * density);
      out[1] = Clamp8(Eight(sky.green) + (Eight(cloud.green) - Eight(sky.green)) * density);
      out[2] = Clamp8(Eight(sky.blue) + (Eight(cloud.blue) - Eight(sky.blue)) * density);
    }
  return err::kNoErr;
}

OSErr RenderFire(const EffectDefinition&, const std::vector<EffectValue>& inValues, const AVFrame&, const AVFrame&,
                 AVFrame& ioOutput) {
  const double height = inValues[0].number / 100.0;
  const std::uint32_t seed = std::uint32_t(inValues[1].number);
  const double scale = std::max(8.0, ioOutput.width / 12.0);
  for (int y = 0; y < ioOutput.height; ++y) {
    // 1 at the bottom edge, 0 where the flames end.
    const double rise = 1.0 - (ioOutput.height - 1 - y) / (height * ioOutput.height);
    for (int x = 0; x < ioOutput.width; ++x) {
      const double flicker = Turbulence(x / scale, y / (scale * 0.5), seed);
      const double heat = std::clamp(rise + (flicker - 0.5) * 0.9, 0.0, 1.0);
      std::uint8_t* out = OutputPixel(ioOutput, x, y);
      // Black through red and orange to pale yellow.
      out[0] = Clamp8(heat * 3.0 * 255);
      out[1] = Clamp8((heat - 0.33) * 2.0 * 255);
      out[2] = Clamp8((heat - 0.75) * 4.0 * 255);
    }
  }
  return err::kNoErr;
}

std::vector<EffectDefinition> MakeEffects() {
  const RGBColor white{0xFFFF, 0xFFFF, 0xFFFF};
  std::vector<EffectDefinition> effects;
  auto add = [&](OSType inType, const char* inName, std::int32_t inSources, std::vector<EffectParameter> inParameters,
                 EffectRenderer inRender) {
    effects.push_back(EffectDefinition{inType, inName, inSources, std::move(inParameters), inRender});
  };
  add(kCloudsEffect, "Clouds", 0,
      {Integer("scal", "Scale", 8, 512, 96), Integer("seed", "Seed", 0, 65535, 1),
       Colour("sky ", "Sky colour", RGBColor{0x3000, 0x6000, 0xC800}), Colour("clod", "Cloud colour", white)},
      RenderClouds);
  add(kFireEffect, "Fire", 0, {Integer("heit", "Flame height", 10, 100, 60), Integer("seed", "Seed", 0, 65535, 1)},
      RenderFire);

  add(kBlurEffect, "Blur", 1, {Integer("radi", "Radius", 1, 40, 4)}, RenderBlur);
  add(kSharpenEffect, "Sharpen", 1, {Fixed("amnt", "Amount", 0.25, 4.0, 1.0)}, RenderSharpen);
  add(kEmbossEffect, "Emboss", 1, {Integer("dpth", "Depth", 1, 8, 2)}, RenderEmboss);
  add(kEdgeDetectEffect, "Edge Detection", 1, {Integer("amnt", "Strength", 1, 10, 2)}, RenderEdges);
  add(kBrightnessContrastEffect, "Brightness and Contrast", 1,
      {Integer("brit", "Brightness", -100, 100, 20), Integer("cont", "Contrast", -100, 100, 25)},
      RenderBrightnessContrast);
  add(kColourTintEffect, "Color Tint", 1,
      {Colour("dark", "Dark colour", RGBColor{0x2800, 0x1400, 0x0000}),
       Colour("lite", "Light colour", RGBColor{0xFFFF, 0xF000, 0xC800})},
      RenderTint);
  add(kColourStyleEffect, "Color Style", 1,
      {Choice("styl", "Style", {{kPosterize, "Posterize"}, {kSolarize, "Solarize"}}, kPosterize),
       Integer("levl", "Levels", 2, 64, 4), Integer("thrs", "Solarize threshold", 0, 255, 128)},
      RenderColourStyle);
  add(kHSLBalanceEffect, "HSL Balance", 1,
      {Integer("hue ", "Hue", -180, 180, 0), Integer("satu", "Saturation", -100, 100, 50),
       Integer("lite", "Lightness", -100, 100, 0)},
      RenderHSLBalance);
  add(kFilmNoiseEffect, "Film Noise", 1,
      {Integer("grai", "Grain", 0, 100, 20), Integer("scrt", "Scratches", 0, 100, 10),
       Integer("dust", "Dust", 0, 100, 10)},
      RenderFilmNoise);

  add(kCrossFadeEffect, "Cross Fade", 2, {Fixed("pcnt", "Position", 0, 1, 0.5)}, RenderCrossFade);
  add(kWipeEffect, "Wipe", 2,
      {Fixed("pcnt", "Position", 0, 1, 0.5), Choice("dirc", "Direction", Directions(), kFromLeft)}, RenderWipe);
  add(kPushEffect, "Push", 2,
      {Fixed("pcnt", "Position", 0, 1, 0.5), Choice("dirc", "Direction", Directions(), kFromLeft)}, RenderPush);
  add(kSlideEffect, "Slide", 2,
      {Fixed("pcnt", "Position", 0, 1, 0.5), Choice("dirc", "Direction", Directions(), kFromLeft)}, RenderSlide);
  add(kIrisEffect, "Iris", 2,
      {Fixed("pcnt", "Position", 0, 1, 0.5),
       Choice("shap", "Shape", {{kCircle, "Circle"}, {kRectangle, "Rectangle"}, {kDiamond, "Diamond"}}, kCircle)},
      RenderIris);
  add(kRadialEffect, "Radial", 2, {Fixed("pcnt", "Position", 0, 1, 0.5), Integer("angl", "Start angle", 0, 359, 0)},
      RenderRadial);
  return effects;
}

// The source at the output size in RGB24; black when there is none. An RGB24 source of
// that size is read where it is.
OSErr PrepareSource(const ImageView* inSource, int inWidth, int inHeight, FramePtr& outFrame) {
  if (inSource && inSource->format == AV_PIX_FMT_RGB24 && inSource->width == inWidth && inSource->height == inHeight) {
    outFrame = MakeFrame();
    if (!outFrame) return err::kMemoryFull;
    outFrame->format = AV_PIX_FMT_RGB24;
    outFrame->width = inWidth;
    outFrame->height = inHeight;
    outFrame->data[0] = const_cast<std::uint8_t*>(inSource->data[0]);
    outFrame->linesize[0] = inSource->linesize[0];
    return err::kNoErr;
  }
  outFrame = NewRgbFrame(inWidth, inHeight);
  if (!outFrame) return err::kMemoryFull;
  if (!inSource || inSource->width <= 0 || inSource->height <= 0) {
    for (int y = 0; y < inHeight; ++y)
      std::memset(outFrame->data[0] + std::ptrdiff_t(y) * outFrame->linesize[0], 0, std::size_t(inWidth) * 3);
    return err::kNoErr;
  }
  // Kept per thread: a scaler serves one caller at a time, and successive frames of one
  // sequence ask for the same conversion.
  thread_local SwsPtr tScaler;
  tScaler.reset(sws_getCachedContext(tScaler.release(), inSource->width, inSource->height, inSource->format, inWidth,
                                     inHeight, AV_PIX_FMT_RGB24, SWS_BICUBIC, nullptr, nullptr, nullptr));
  if (!tScaler) return err::kParamError;
  sws_scale(tScaler.get(), inSource->data, inSource->linesize, 0, inSource->height, outFrame->data,
            outFrame->linesize);
  return err::kNoErr;
}

bool ReadBytes(AtomContainer inContainer, Atom inAtom, std::int32_t inSize, const unsigned char*& outBytes) {
  std::int32_t size = 0;
  Ptr data = nullptr;
  if (!inAtom || GetAtomDataPtr(inContainer, inAtom, &size, &data) != err::kNoErr || size != inSize) return false;
  outBytes = reinterpret_cast<const unsigned char*>(data);
  return true;
}

}  // namespace

// Registered where the effects are, so that whatever reaches the effects reaches their
// decompressors too.
const bool kDecompressorsRegistered = [] {
  for (const EffectDefinition& effect : InstalledEffects()) {
    const OSType type = effect.type;
    RegisterImageDecompressor(type, [type] { return MakeEffectDecompressor(type); });
  }
  return true;
}();

const std::vector<EffectDefinition>& InstalledEffects() {
  static const std::vector<EffectDefinition> kEffects = MakeEffects();
  return kEffects;
}

const EffectDefinition* FindEffect(OSType inType) {
  for (const EffectDefinition& effect : InstalledEffects())
    if (effect.type == inType) return &effect;
  return nullptr;
}

OSType EffectTypeOf(AtomContainer inDescription) {
  const Atom what = FindChildByIndex(inDescription, kContainerRoot, kEffectTypeAtom, 1, nullptr);
  const unsigned char* bytes = nullptr;
  if (!ReadBytes(inDescription, what, 4, bytes)) return 0;
  return bigendian::Read32(bytes);
}

std::vector<EffectValue> ReadEffectValues(const EffectDefinition& inEffect, AtomContainer inDescription) {
  std::vector<EffectValue> values;
  values.reserve(inEffect.parameters.size());
  for (const EffectParameter& parameter : inEffect.parameters) {
    EffectValue value{parameter.defaultValue, parameter.defaultColour};
    const Atom atom = FindChildByID(inDescription, kContainerRoot, parameter.type, parameter.id, nullptr);
    const unsigned char* bytes = nullptr;
    if (parameter.kind == kEffectValueColour) {
      if (ReadBytes(inDescription, atom, 6, bytes))
        value.colour = RGBColor{bigendian::Read16(bytes), bigendian::Read16(bytes + 2), bigendian::Read16(bytes + 4)};
    } else if (ReadBytes(inDescription, atom, 4, bytes)) {
      const std::int32_t number = std::int32_t(bigendian::Read32(bytes));
      if (parameter.kind == kEffectValueChoice) {
        const bool known = std::any_of(parameter.choices.begin(), parameter.choices.end(),
                                       [&](const EffectChoice& inChoice) { return inChoice.value == number; });
        if (known) value.number = number;
      } else {
        value.number = std::clamp(number, parameter.minimum, parameter.maximum);
      }
    }
    values.push_back(value);
  }
  return values;
}

OSErr RenderEffectFrame(AtomContainer inDescription, const ImageView* inFirst, const ImageView* inSecond, int inWidth,
                        int inHeight, FramePtr& outFrame) {
  outFrame.reset();
  if (!inDescription || !*inDescription) return err::kNilHandle;
  if (inWidth <= 0 || inHeight <= 0) return err::kParamError;
  const OSErr valid = ValidateAtomContainer(inDescription);
  if (valid != err::kNoErr) return valid;
  const EffectDefinition* effect = FindEffect(EffectTypeOf(inDescription));
  if (!effect) return err::kNoEffect;
  const std::vector<EffectValue> values = ReadEffectValues(*effect, inDescription);

  FramePtr first;
  FramePtr second;
  OSErr result = PrepareSource(effect->sourceCount >= 1 ? inFirst : nullptr, inWidth, inHeight, first);
  // Only transitions look at a second source.
  if (result == err::kNoErr && effect->sourceCount >= 2) result = PrepareSource(inSecond, inWidth, inHeight, second);
  if (result != err::kNoErr) return result;
  const AVFrame& secondSource = second ? *second : *first;
  FramePtr output = NewRgbFrame(inWidth, inHeight);
  if (!output) return err::kMemoryFull;
  result = effect->render(*effect, values, *first, secondSource, *output);
  if (result != err::kNoErr) return result;
  outFrame = std::move(output);
  return err::kNoErr;
}

}  // namespace tav::media
