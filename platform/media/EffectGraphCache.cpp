// Filter graphs for effects, built once per chain and size and reused: building a graph
// (parsing, format negotiation, the filters' own tables) costs far more than running it.
#include "platform/media/EffectRegistry.h"

extern "C" {
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/opt.h>
}

#include <cstring>
#include <list>
#include <memory>
#include <mutex>
#include <string>

namespace tav::media {
namespace {

using GraphPtr = std::unique_ptr<AVFilterGraph, AvFree<avfilter_graph_free>>;

// One configured chain buffer -> filters -> buffersink, RGB24 at one size.
struct FilterGraph {
  GraphPtr graph;
  AVFilterContext* source = nullptr;  // owned by graph
  AVFilterContext* sink = nullptr;    // owned by graph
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

std::string KeyOf(const std::string& inGraph, int inWidth, int inHeight) {
  return std::to_string(inWidth) + "x" + std::to_string(inHeight) + "|" + inGraph;
}

OSErr Build(const std::string& inGraph, int inWidth, int inHeight, std::unique_ptr<FilterGraph>& outGraph) {
  auto built = std::make_unique<FilterGraph>();
  built->graph.reset(avfilter_graph_alloc());
  if (!built->graph) return err::kMemoryFull;
  // Set-up and small frames gain little from threads; the machine is shared.
  built->graph->nb_threads = 0;

  const std::string sourceArguments = "video_size=" + std::to_string(inWidth) + "x" + std::to_string(inHeight) +
                                      ":pix_fmt=" + std::to_string(int(AV_PIX_FMT_RGB24)) +
                                      ":time_base=1/25:pixel_aspect=1/1";
  int result = avfilter_graph_create_filter(&built->source, avfilter_get_by_name("buffer"), "in",
                                            sourceArguments.c_str(), nullptr, built->graph.get());
  if (result < 0) return MapAvError(result, err::kParamError);
  result = avfilter_graph_create_filter(&built->sink, avfilter_get_by_name("buffersink"), "out", nullptr, nullptr,
                                        built->graph.get());
  if (result < 0) return MapAvError(result, err::kParamError);
  const AVPixelFormat outputFormats[] = {AV_PIX_FMT_RGB24, AV_PIX_FMT_NONE};
  result = av_opt_set_int_list(built->sink, "pix_fmts", outputFormats, AV_PIX_FMT_NONE, AV_OPT_SEARCH_CHILDREN);
  if (result < 0) return MapAvError(result, err::kParamError);

  AVFilterInOut* outputs = avfilter_inout_alloc();
  AVFilterInOut* inputs = avfilter_inout_alloc();
  std::unique_ptr<AVFilterInOut*, void (*)(AVFilterInOut**)> outputsOwner(&outputs, avfilter_inout_free);
  std::unique_ptr<AVFilterInOut*, void (*)(AVFilterInOut**)> inputsOwner(&inputs, avfilter_inout_free);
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

OSErr RunFilterGraph(const std::string& inGraph, const AVFrame& inSource, AVFrame& ioOutput) {
  if (inSource.format != AV_PIX_FMT_RGB24 || inSource.width <= 0 || inSource.height <= 0) return err::kParamError;
  const std::string key = KeyOf(inGraph, inSource.width, inSource.height);
  std::unique_ptr<FilterGraph> graph = TakeFromCache(key);
  if (!graph) {
    const OSErr built = Build(inGraph, inSource.width, inSource.height, graph);
    if (built != err::kNoErr) return built;
    std::lock_guard lock(gCacheMutex);
    ++gGraphsBuilt;
  }

  FramePtr input = MakeFrame();
  if (av_frame_ref(input.get(), &inSource) < 0) return err::kMemoryFull;
  input->pts = graph->nextPts++;
  int result = av_buffersrc_add_frame_flags(graph->source, input.get(), AV_BUFFERSRC_FLAG_KEEP_REF);
  if (result < 0) return MapAvError(result, err::kParamError);
  FramePtr filtered = MakeFrame();
  result = av_buffersink_get_frame(graph->sink, filtered.get());
  // A chain that holds frames back (none of ours does) would answer EAGAIN here; such a
  // graph is not kept, since its next answer would belong to this frame.
  if (result < 0) return MapAvError(result, err::kParamError);
  if (filtered->width != ioOutput.width || filtered->height != ioOutput.height || filtered->format != ioOutput.format)
    return err::kParamError;
  // The output takes the filtered frame's buffers instead of a copy of them.
  av_frame_unref(&ioOutput);
  av_frame_move_ref(&ioOutput, filtered.get());
  ReturnToCache(key, std::move(graph));
  return err::kNoErr;
}

FilterGraphCacheStats GetFilterGraphCacheStats() {
  std::lock_guard lock(gCacheMutex);
  return FilterGraphCacheStats{gCache.size(), gGraphsBuilt};
}

}  // namespace tav::media
