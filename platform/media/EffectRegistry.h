// The installed effects: each with its type, name, source count, the parameters it reads
// from an effect description (tav/EffectTypes.h gives the formats) and how it renders.
//
// Rendering takes the sources as pictures of any pixel format and answers a new RGB24
// frame of the size asked for. A source that is not supplied is black: frame processing
// supplies only the first, so a transition there runs from the picture to black.
// Filters that libavfilter does well run through a filter graph; graphs are kept per
// effect, parameter values and size, so applying the same filter again reuses its graph.
// Frame after frame nothing whole is allocated: an RGB24 source of the output size is read
// where it is, and frames come from buffer pools kept per size.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/media/AvSupport.h"
#include "platform/media/Picture.h"
#include "tav/EffectTypes.h"
#include "tav/ImageDescription.h"
#include "tav/Types.h"

namespace tav::media {

struct EffectChoice {
  std::int32_t value = 0;
  const char* name = "";
};

struct EffectParameter {
  AtomType type = 0;
  AtomID id = 1;
  const char* name = "";
  OSType kind = kEffectValueInteger;
  std::int32_t minimum = 0;
  std::int32_t maximum = 0;
  std::int32_t defaultValue = 0;      // integer, fixed and choice
  RGBColor defaultColour{};           // colour
  std::vector<EffectChoice> choices;  // choice
};

// A parameter's value as read from a description: the number, or the colour.
struct EffectValue {
  std::int32_t number = 0;
  RGBColor colour{};
};

struct EffectDefinition;

// What one render sees. inSource and inSecond are RGB24 at the output size (black when not
// supplied), to be read only: they may be the caller's own pixels. ioOutput is an RGB24
// frame of that size to fill.
using EffectRenderer = OSErr (*)(const EffectDefinition& inEffect, const std::vector<EffectValue>& inValues,
                                 const AVFrame& inSource, const AVFrame& inSecond, AVFrame& ioOutput);

struct EffectDefinition {
  OSType type = 0;
  const char* name = "";
  std::int32_t sourceCount = 0;
  std::vector<EffectParameter> parameters;
  EffectRenderer render = nullptr;
};

class ImageDecompressor;
// The decompressor that renders effects of inType in decompression sequences.
std::unique_ptr<ImageDecompressor> MakeEffectDecompressor(OSType inType);

// Every installed effect, in list order.
const std::vector<EffectDefinition>& InstalledEffects();
// nullptr when no effect of that type is installed.
const EffectDefinition* FindEffect(OSType inType);

// The effect type of a description's first top-level 'what' atom; 0 when there is none.
OSType EffectTypeOf(AtomContainer inDescription);

// The values of the effect's parameters as inDescription holds them, in the order of
// inEffect.parameters: defaults for missing or malformed atoms, numbers pulled into range.
std::vector<EffectValue> ReadEffectValues(const EffectDefinition& inEffect, AtomContainer inDescription);

// Renders the effect inDescription names at inWidth x inHeight into outFrame (RGB24) from
// its first and second sources (either may be null). kNoEffect for an effect that is not
// installed.
OSErr RenderEffectFrame(AtomContainer inDescription, const ImageView* inFirst, const ImageView* inSecond, int inWidth,
                        int inHeight, FramePtr& outFrame);

// What a chain is fed: the packed RGB24 picture as it is, or its three planes as GBRP
// (for filters that work plane by plane, which would otherwise convert to it and back).
// The chain answers the format it is fed.
enum class GraphInput { kPackedRgb, kPlanarRgb };

// Runs inSource (RGB24) through the filter graph described by inGraph (a libavfilter
// chain), kept in the graph cache under inGraph, the input and the frame's size. The
// result goes into ioOutput (RGB24, the source's size): written into its buffer from
// planes, or, from a packed chain, by ioOutput taking the graph's frame.
OSErr RunFilterGraph(const std::string& inGraph, const AVFrame& inSource, AVFrame& ioOutput,
                     GraphInput inInput = GraphInput::kPackedRgb);

// Graphs kept in the cache now, and how many have been built in all (for tests and benches).
struct FilterGraphCacheStats {
  std::size_t kept = 0;
  std::uint64_t built = 0;
};
FilterGraphCacheStats GetFilterGraphCacheStats();

}  // namespace tav::media
