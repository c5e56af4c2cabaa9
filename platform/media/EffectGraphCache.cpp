// Filter graphs for effects, built once per chain and size and reused: building a graph
// (parsing, format negotiation, the filters' own tables) costs far more than running it.
#include "platform/media/EffectRegistry.h"

extern "C" {
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
}

#if defined(__x86_64__)
#include <tmmintrin.h>
#endif

#include <array>
#include <cstring>
#include <list>
#include <memory>
#include <mutex>
#include <string>

namespace tav::media {
namespace {

// One configured chain buffer -> filters -> buffersink at one size and pixel format, with
// the frame it is fed from, kept so that no frame needs a new picture.
struct FilterGraph {
  FilterGraphPtr graph;
  AVFilterContext* source = nullptr;  // owned by graph
  AVFilterContext* sink = nullptr;    // owned by graph
  FramePtr input;
  std::int64_t nextPts = 0;
};

constexpr std::size_t kKeptGraphs = 8;

struct CacheEntry {
  std::string key;
  std::unique_ptr<FilterGraph> graph;
};

std::mutex gCacheMutex;
std::list<CacheEntry> gCache;  // most recently used first
std::uint64_t gGraphsBuilt = 0;

AVPixelFormat FormatOf(GraphInput inInput) {
  return inInput == GraphInput::kPlanarRgb ? AV_PIX_FMT_GBRP : AV_PIX_FMT_RGB24;
}

std::string KeyOf(const std::string& inGraph, int inWidth, int inHeight, GraphInput inInput) {
  return std::to_string(inWidth) + "x" + std::to_string(inHeight) + "|" + std::to_string(int(inInput)) + "|" +
         inGraph;
}

OSErr Build(const std::string& inGraph, int inWidth, int inHeight, AVPixelFormat inFormat,
            std::unique_ptr<FilterGraph>& outGraph) {
  auto built = std::make_unique<FilterGraph>();
  built->graph.reset(avfilter_graph_alloc());
  if (!built->graph) return err::kMemoryFull;
  // One thread (0 would mean as many as there are cores): slices of one picture gain nothing
  // on a machine whose cores are busy decoding and compressing the other frames, and the
  // hand-over to worker threads costs more than it saves.
  built->graph->nb_threads = 1;

  const std::string sourceArguments = "video_size=" + std::to_string(inWidth) + "x" + std::to_string(inHeight) +
                                      ":pix_fmt=" + std::to_string(int(inFormat)) +
                                      ":time_base=1/25:pixel_aspect=1/1";
  int result = avfilter_graph_create_filter(&built->source, avfilter_get_by_name("buffer"), "in",
                                            sourceArguments.c_str(), nullptr, built->graph.get());
  if (result < 0) return MapAvError(result, err::kParamError);
  result = avfilter_graph_create_filter(&built->sink, avfilter_get_by_name("buffersink"), "out", nullptr, nullptr,
                                        built->graph.get());
  if (result < 0) return MapAvError(result, err::kParamError);
  const AVPixelFormat outputFormats[] = {inFormat, AV_PIX_FMT_NONE};
  result = av_opt_set_int_list(built->sink, "pix_fmts", outputFormats, AV_PIX_FMT_NONE, AV_OPT_SEARCH_CHILDREN);
  if (result < 0) return MapAvError(result, err::kParamError);

  AVFilterInOut* outputs = avfilter_inout_alloc();
  AVFilterInOut* inputs = avfilter_inout_alloc();
  const FilterInOutOwner outputsOwner(&outputs);
  const FilterInOutOwner inputsOwner(&inputs);
  if (!outputs || !inputs) return err::kMemoryFull;
  outputs->name = av_strdup("in");
  outputs->filter_ctx = built->source;
  inputs->name = av_strdup("out");
  inputs->filter_ctx = built->sink;
  result = avfilter_graph_parse_ptr(built->graph.get(), inGraph.c_str(), &inputs, &outputs, nullptr);
  if (result < 0) return MapAvError(result, err::kParamError);
  result = avfilter_graph_config(built->graph.get(), nullptr);
  if (result < 0) return MapAvError(result, err::kParamError);
  outGraph = std::move(built);
  return err::kNoErr;
}

// Packed RGB to the three planes of GBRP (green, blue, red) and back: the same bytes in
// another order, as the chain's own conversion would give, without its scaler. Planes are
// reached here in R, G, B order.
std::array<std::uint8_t*, 3> RgbPlanes(const AVFrame& inPlanar, int inRow) {
  auto row = [&](int inPlane) { return inPlanar.data[inPlane] + std::ptrdiff_t(inRow) * inPlanar.linesize[inPlane]; };
  return {row(2), row(0), row(1)};
}

void SplitRows(const AVFrame& inPacked, AVFrame& ioPlanar, int inFirstColumn) {
  for (int y = 0; y < inPacked.height; ++y) {
    const std::uint8_t* in = inPacked.data[0] + std::ptrdiff_t(y) * inPacked.linesize[0];
    const std::array<std::uint8_t*, 3> out = RgbPlanes(ioPlanar, y);
    for (int x = inFirstColumn; x < inPacked.width; ++x)
      for (std::size_t channel = 0; channel < 3; ++channel) out[channel][x] = in[3 * x + int(channel)];
  }
}

void MergeRows(const AVFrame& inPlanar, AVFrame& ioPacked, int inFirstColumn) {
  for (int y = 0; y < ioPacked.height; ++y) {
    std::uint8_t* out = ioPacked.data[0] + std::ptrdiff_t(y) * ioPacked.linesize[0];
    const std::array<std::uint8_t*, 3> in = RgbPlanes(inPlanar, y);
    for (int x = inFirstColumn; x < ioPacked.width; ++x)
      for (std::size_t channel = 0; channel < 3; ++channel) out[3 * x + int(channel)] = in[channel][x];
  }
}

#if defined(__x86_64__)
// Sixteen pixels at a time with byte shuffles: 48 packed bytes are three vectors, and each
// byte of a plane (or of the packed row) comes from one of them.
using ShuffleMasks = std::array<std::array<std::array<std::int8_t, 16>, 3>, 3>;

// [channel][part]: where channel's sixteen bytes lie in packed part 0, 1 or 2 (-1: not there).
constexpr ShuffleMasks kSplitMasks = [] {
  ShuffleMasks masks{};
  for (int channel = 0; channel < 3; ++channel)
    for (int part = 0; part < 3; ++part)
      for (int x = 0; x < 16; ++x) {
        const int byte = 3 * x + channel;
        masks[std::size_t(channel)][std::size_t(part)][std::size_t(x)] =
            std::int8_t(byte / 16 == part ? byte % 16 : -1);
      }
  return masks;
}();

// [part][channel]: which of channel's sixteen bytes goes to each byte of packed part.
constexpr ShuffleMasks kMergeMasks = [] {
  ShuffleMasks masks{};
  for (int part = 0; part < 3; ++part)
    for (int channel = 0; channel < 3; ++channel)
      for (int position = 0; position < 16; ++position) {
        const int byte = 16 * part + position;
        masks[std::size_t(part)][std::size_t(channel)][std::size_t(position)] =
            std::int8_t(byte % 3 == channel ? byte / 3 : -1);
      }
  return masks;
}();

__m128i Load(const void* inAddress) { return _mm_loadu_si128(static_cast<const __m128i*>(inAddress)); }

__attribute__((target("ssse3"))) __m128i Pick(__m128i inA, __m128i inB, __m128i inC, const __m128i (&inMasks)[3]) {
  return _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(inA, inMasks[0]), _mm_shuffle_epi8(inB, inMasks[1])),
                      _mm_shuffle_epi8(inC, inMasks[2]));
}

__attribute__((target("ssse3"))) int SplitVectors(const AVFrame& inPacked, AVFrame& ioPlanar) {
  __m128i masks[3][3];
  for (std::size_t i = 0; i < 3; ++i)
    for (std::size_t j = 0; j < 3; ++j) masks[i][j] = Load(kSplitMasks[i][j].data());
  const int whole = inPacked.width & ~15;
  for (int y = 0; y < inPacked.height; ++y) {
    const std::uint8_t* in = inPacked.data[0] + std::ptrdiff_t(y) * inPacked.linesize[0];
    const std::array<std::uint8_t*, 3> out = RgbPlanes(ioPlanar, y);
    for (int x = 0; x < whole; x += 16) {
      const __m128i a = Load(in + 3 * x);
      const __m128i b = Load(in + 3 * x + 16);
      const __m128i c = Load(in + 3 * x + 32);
      for (std::size_t channel = 0; channel < 3; ++channel)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out[channel] + x), Pick(a, b, c, masks[channel]));
    }
  }
  return whole;
}

__attribute__((target("ssse3"))) int MergeVectors(const AVFrame& inPlanar, AVFrame& ioPacked) {
  __m128i masks[3][3];
  for (std::size_t i = 0; i < 3; ++i)
    for (std::size_t j = 0; j < 3; ++j) masks[i][j] = Load(kMergeMasks[i][j].data());
  const int whole = ioPacked.width & ~15;
  for (int y = 0; y < ioPacked.height; ++y) {
    std::uint8_t* out = ioPacked.data[0] + std::ptrdiff_t(y) * ioPacked.linesize[0];
    const std::array<std::uint8_t*, 3> in = RgbPlanes(inPlanar, y);
    for (int x = 0; x < whole; x += 16) {
      const __m128i red = Load(in[0] + x);
      const __m128i green = Load(in[1] + x);
      const __m128i blue = Load(in[2] + x);
      for (std::size_t part = 0; part < 3; ++part)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 3 * x + 16 * int(part)), Pick(red, green, blue, masks[part]));
    }
  }
  return whole;
}

bool HasShuffles() {
  static const bool kHas = __builtin_cpu_supports("ssse3");
  return kHas;
}
#endif

void SplitPlanes(const AVFrame& inPacked, AVFrame& ioPlanar) {
  int done = 0;
#if defined(__x86_64__)
  if (HasShuffles()) done = SplitVectors(inPacked, ioPlanar);
#endif
  SplitRows(inPacked, ioPlanar, done);
}

void MergePlanes(const AVFrame& inPlanar, AVFrame& ioPacked) {
  int done = 0;
#if defined(__x86_64__)
  if (HasShuffles()) done = MergeVectors(inPlanar, ioPacked);
#endif
  MergeRows(inPlanar, ioPacked, done);
}

std::unique_ptr<FilterGraph> TakeFromCache(const std::string& inKey) {
  std::lock_guard lock(gCacheMutex);
  for (auto entry = gCache.begin(); entry != gCache.end(); ++entry) {
    if (entry->key == inKey) {
      std::unique_ptr<FilterGraph> graph = std::move(entry->graph);
      gCache.erase(entry);
      return graph;
    }
  }
  return nullptr;
}

void ReturnToCache(const std::string& inKey, std::unique_ptr<FilterGraph> inGraph) {
  std::lock_guard lock(gCacheMutex);
  gCache.push_front(CacheEntry{inKey, std::move(inGraph)});
  while (gCache.size() > kKeptGraphs) gCache.pop_back();
}

}  // namespace

OSErr RunFilterGraph(const std::string& inGraph, const AVFrame& inSource, AVFrame& ioOutput, GraphInput inInput) {
  if (inSource.format != AV_PIX_FMT_RGB24 || inSource.width <= 0 || inSource.height <= 0) return err::kParamError;
  if (ioOutput.format != AV_PIX_FMT_RGB24 || ioOutput.width != inSource.width || ioOutput.height != inSource.height)
    return err::kParamError;
  const AVPixelFormat format = FormatOf(inInput);
  const std::string key = KeyOf(inGraph, inSource.width, inSource.height, inInput);
  std::unique_ptr<FilterGraph> graph = TakeFromCache(key);
  if (!graph) {
    const OSErr built = Build(inGraph, inSource.width, inSource.height, format, graph);
    if (built != err::kNoErr) return built;
    std::lock_guard lock(gCacheMutex);
    ++gGraphsBuilt;
  }

  // One kept picture feeds every frame: the graph lets go of a frame once it has answered
  // it, so the picture is free to refill (were it still held, it would be copied first).
  FramePtr& input = graph->input;
  if (!input) {
    input = MakeFrame();
    if (!input) return err::kMemoryFull;
    input->format = format;
    input->width = inSource.width;
    input->height = inSource.height;
    if (av_frame_get_buffer(input.get(), 0) < 0) return err::kMemoryFull;
  } else if (av_frame_make_writable(input.get()) < 0) {
    return err::kMemoryFull;
  }
  if (inInput == GraphInput::kPlanarRgb)
    SplitPlanes(inSource, *input);
  else
    av_image_copy_plane(input->data[0], input->linesize[0], inSource.data[0], inSource.linesize[0],
                        inSource.width * 3, inSource.height);
  input->pts = graph->nextPts++;
  int result = av_buffersrc_add_frame_flags(graph->source, input.get(), AV_BUFFERSRC_FLAG_KEEP_REF);
  if (result < 0) return MapAvError(result, err::kParamError);
  FramePtr filtered = MakeFrame();
  if (!filtered) return err::kMemoryFull;
  result = av_buffersink_get_frame(graph->sink, filtered.get());
  // A chain that holds frames back (none of ours does) would answer EAGAIN here; such a
  // graph is not kept, since its next answer would belong to this frame.
  if (result < 0) return MapAvError(result, err::kParamError);
  if (filtered->width != ioOutput.width || filtered->height != ioOutput.height || filtered->format != format)
    return err::kParamError;
  if (inInput == GraphInput::kPlanarRgb) {
    MergePlanes(*filtered, ioOutput);
  } else {
    // The output takes the filtered frame's buffers instead of a copy of them.
    av_frame_unref(&ioOutput);
    av_frame_move_ref(&ioOutput, filtered.get());
  }
  ReturnToCache(key, std::move(graph));
  return err::kNoErr;
}

FilterGraphCacheStats GetFilterGraphCacheStats() {
  std::lock_guard lock(gCacheMutex);
  return FilterGraphCacheStats{gCache.size(), gGraphsBuilt};
}

}  // namespace tav::media
