// Compressing pictures: the installed compressors, single pictures, compression sequences
// (synchronous and queued) and image descriptions.
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <limits>
#include <map>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>
#include <vector>

extern "C" {
#include <libavutil/imgutils.h>
}

#include "platform/media/CodecRegistry.h"
#include "platform/media/CompressionSequences.h"
#include "platform/media/OperationTable.h"
#include "platform/media/Picture.h"

namespace tav::media {
namespace {

std::mutex gTableMutex;
std::map<ImageSequence, std::unique_ptr<SequenceRecord>> gSequences;
ImageSequence gNextSequence = 1;
std::set<CodecNameSpecList*> gNameLists;

// One frame of a queued sequence, from the picture given to the data handed back.
struct QueuedFrame {
  std::int64_t number = 0;
  EncodedFrameProc proc = nullptr;
  void* refCon = nullptr;
  std::vector<std::uint8_t> picture;  // the caller's pixels, copied; kept for reuse
  ImageView view;                     // of picture
  CodecFlags flags = 0;
  std::atomic<bool> done{false};
  OSErr error = err::kNoErr;
  std::vector<std::uint8_t> data;
  std::vector<std::uint8_t> description;
  bool key = false;
  std::uint8_t similarity = 0;
};

// What a worker does with each frame it takes; made once per worker, on its own thread.
using FrameJob = std::function<void(QueuedFrame&)>;

// Worker threads filling in queued frames. The caller hands frames out in order and takes
// them back in order; workers only fill them in. With several workers each has an encoder
// of its own (intra-only sequences: each frame stands alone, so any worker may take it);
// a single worker encodes the frames of a difference-frame sequence one after the other.
class EncoderPool {
 public:
  // Throws std::system_error when no thread can be started.
  EncoderPool(const std::function<FrameJob()>& inMakeJob, int inWorkers) {
    try {
      for (int i = 0; i < inWorkers; ++i) mThreads.emplace_back([this, inMakeJob] { Work(inMakeJob()); });
    } catch (const std::system_error&) {
      if (mThreads.empty()) throw;
    }
  }

  // Frames not yet begun are dropped; the ones being encoded are finished first.
  ~EncoderPool() {
    {
      std::lock_guard lock(mMutex);
      mStopping = true;
      mPending.clear();
    }
    mWork.notify_all();
    for (std::thread& thread : mThreads) thread.join();
  }

  EncoderPool(const EncoderPool&) = delete;
  EncoderPool& operator=(const EncoderPool&) = delete;

  int Workers() const { return int(mThreads.size()); }

  void Submit(QueuedFrame* inFrame) {
    {
      std::lock_guard lock(mMutex);
      mPending.push_back(inFrame);
    }
    mWork.notify_one();
  }

  void WaitFor(const QueuedFrame& inFrame) {
    std::unique_lock lock(mMutex);
    mDone.wait(lock, [&] { return inFrame.done.load(); });
  }

 private:
  void Work(const FrameJob& inJob) {
    for (;;) {
      QueuedFrame* frame = nullptr;
      {
        std::unique_lock lock(mMutex);
        mWork.wait(lock, [&] { return mStopping || !mPending.empty(); });
        if (mStopping) return;
        frame = mPending.front();
        mPending.pop_front();
      }
      inJob(*frame);
      {
        std::lock_guard lock(mMutex);
        frame->done = true;
      }
      mDone.notify_all();
    }
  }

  std::mutex mMutex;
  std::condition_variable mWork;
  std::condition_variable mDone;
  std::deque<QueuedFrame*> mPending;
  bool mStopping = false;
  std::vector<std::thread> mThreads;
};

// One worker's own encoder for intra-only frames, opened by its first frame.
struct IntraFrameJob {
  const CodecDescriptor* codec = nullptr;
  EncoderSettings settings;
  std::int32_t limit = 0;
  std::unique_ptr<VideoEncoder> encoder;
  OSErr openError = err::kNoErr;

  void operator()(QueuedFrame& ioFrame) {
    if (!encoder && !openError) openError = VideoEncoder::Open(*codec, settings, encoder);
    ioFrame.error = openError;
    if (!ioFrame.error) ioFrame.error = encoder->Encode(ioFrame.view, true, ioFrame.data, ioFrame.key);
    if (!ioFrame.error && ioFrame.data.size() > std::size_t(limit)) ioFrame.error = err::kCodecError;
    if (!ioFrame.error) ioFrame.description = encoder->Description(std::int32_t(ioFrame.data.size()));
  }
};

struct CompressionSequence final : SequenceRecord {
  const CodecDescriptor* codec = nullptr;
  EncoderSettings settings;
  Rect area;
  Handle description = nullptr;  // the caller's; refreshed after every frame
  std::unique_ptr<VideoEncoder> encoder;
  std::int64_t framesSinceKey = 0;
  std::int32_t lastKeySize = 0;
  // Queued frames, oldest first, and finished ones kept for reuse. The pool is declared
  // last so that it stops before the frames its workers fill in go.
  std::deque<std::unique_ptr<QueuedFrame>> queued;
  std::vector<std::unique_ptr<QueuedFrame>> spare;
  std::int64_t nextNumber = 0;
  bool delivering = false;  // inside a frame's EncodedFrameProc
  bool noPool = false;      // frames are encoded in the calling thread
  std::unique_ptr<EncoderPool> pool;
};

// How many frames a queued sequence keeps in flight per worker: enough that none waits
// for the caller, few enough that the copies stay small.
constexpr int kFramesPerWorker = 2;
constexpr std::size_t kQueuedBytes = std::size_t(256) << 20;

void SetCounted(unsigned char (&outText)[32], const char* inText) {
  const std::size_t length = std::min<std::size_t>(std::strlen(inText), 31);
  outText[0] = std::uint8_t(length);
  std::memcpy(outText + 1, inText, length);
}

// The part of a picture to compress: inArea (nullptr: all of it), which must lie inside.
OSErr AreaOf(GWorldPtr inSource, const Rect* inArea, Rect& outArea) {
  if (!inSource || !inSource->pixels) return err::kParamError;
  outArea = inArea ? *inArea : inSource->bounds;
  if (IsEmpty(outArea) || Intersection(outArea, inSource->bounds) != outArea) return err::kParamError;
  return err::kNoErr;
}

OSErr StoreBlock(Handle ioHandle, const std::vector<std::uint8_t>& inBlock) {
  if (!ioHandle) return err::kNilHandle;
  if (const OSErr result = SetHandleSize(ioHandle, std::int32_t(inBlock.size()))) return result;
  std::memcpy(*ioHandle, inBlock.data(), inBlock.size());
  return err::kNoErr;
}

std::span<const std::uint8_t> BytesOf(Handle inHandle) {
  if (!inHandle || !*inHandle) return {};
  return {reinterpret_cast<const std::uint8_t*>(*inHandle), std::size_t(std::max(0, GetHandleSize(inHandle)))};
}

}  // namespace

ImageSequence AddSequence(std::unique_ptr<SequenceRecord> inSequence) {
  std::lock_guard lock(gTableMutex);
  if (gNextSequence == 0x7FFFFFFF) return 0;
  const ImageSequence number = gNextSequence++;
  gSequences.emplace(number, std::move(inSequence));
  return number;
}

SequenceRecord* FindAnySequence(ImageSequence inSequence) {
  std::lock_guard lock(gTableMutex);
  const auto found = gSequences.find(inSequence);
  return found == gSequences.end() ? nullptr : found->second.get();
}

std::unique_ptr<SequenceRecord> TakeSequence(ImageSequence inSequence) {
  std::lock_guard lock(gTableMutex);
  const auto found = gSequences.find(inSequence);
  if (found == gSequences.end()) return nullptr;
  std::unique_ptr<SequenceRecord> sequence = std::move(found->second);
  gSequences.erase(found);
  return sequence;
}

OSErr GetCodecNameList(CodecNameSpecListPtr* outList, std::int16_t /*inShowAll*/) {
  if (!outList) return err::kParamError;
  *outList = nullptr;
  const auto& codecs = InstalledCodecs();
  auto list = std::make_unique<CodecNameSpecList>();
  list->list = new CodecNameSpec[codecs.size()];
  list->count = std::int16_t(codecs.size());
  for (std::size_t i = 0; i < codecs.size(); ++i) {
    CodecNameSpec& entry = list->list[i];
    entry.codec = CodecComponent(i + 1);
    entry.cType = codecs[i].type;
    SetCounted(entry.typeName, codecs[i].name);
    entry.name = NewHandle(entry.typeName[0] + 1);
    if (entry.name) std::memcpy(*entry.name, entry.typeName, entry.typeName[0] + 1u);
  }
  std::lock_guard lock(gTableMutex);
  gNameLists.insert(list.get());
  *outList = list.release();
  return err::kNoErr;
}

OSErr DisposeCodecNameList(CodecNameSpecListPtr inList) {
  if (!inList) return err::kNoErr;
  {
    std::lock_guard lock(gTableMutex);
    if (!gNameLists.erase(inList)) return err::kParamError;
  }
  for (std::int16_t i = 0; i < inList->count; ++i) DisposeHandle(inList->list[i].name);
  delete[] inList->list;
  delete inList;
  return err::kNoErr;
}

OSErr GetCodecInfo(CodecInfo* outInfo, CodecType inType, CodecComponent /*inCodec*/) {
  if (!outInfo) return err::kParamError;
  const CodecDescriptor* codec = FindCodec(inType);
  if (!codec) return err::kNoCodec;
  *outInfo = CodecInfo{};
  SetCounted(outInfo->typeName, codec->name);
  for (const CodecDepth& depth : codec->depths) {
    if (depth.depth == 40) {
      outInfo->grey = true;
    } else {
      outInfo->depths |= CodecDepthBit(depth.depth);
    }
  }
  outInfo->preferredDepth = std::int16_t(codec->depths.front().depth);
  outInfo->lossless = codec->lossless;
  outInfo->losslessAtMaxQuality = codec->losslessAtMaxQuality;
  outInfo->temporal = codec->temporal;
  outInfo->dataRate = codec->dataRate;
  outInfo->minQuality = codec->minQuality;
  outInfo->maxQuality = codec->maxQuality;
  return err::kNoErr;
}

OSErr GetMaxCompressionSize(GWorldPtr inSource, const Rect* inSourceRect, std::int16_t inDepth, CodecQ /*inQuality*/,
                            CodecType inType, CodecComponent /*inCodec*/, std::int32_t* outSize) {
  if (!outSize) return err::kParamError;
  *outSize = 0;
  const Rect area = inSourceRect ? *inSourceRect : inSource ? inSource->bounds : Rect{};
  if (IsEmpty(area)) return err::kParamError;
  const CodecDescriptor* codec = FindCodec(inType);
  if (!codec) return err::kNoCodec;
  if (!ChooseDepth(*codec, inDepth)) return err::kParamError;
  *outSize = MaxCompressedSize(*codec, area.right - area.left, area.bottom - area.top, inDepth);
  return *outSize > 0 ? err::kNoErr : err::kParamError;
}

OSErr CompressImage(GWorldPtr inSource, const Rect* inSourceRect, CodecQ inQuality, CodecType inType,
                    ImageDescriptionHandle ioDescription, Ptr outData) {
  if (!ioDescription || !outData) return err::kParamError;
  Rect area;
  if (const OSErr result = AreaOf(inSource, inSourceRect, area)) return result;
  const CodecDescriptor* codec = FindCodec(inType);
  if (!codec) return err::kNoCodec;
  EncoderSettings settings;
  settings.width = area.right - area.left;
  settings.height = area.bottom - area.top;
  settings.spatialQuality = inQuality;
  settings.temporalQuality = inQuality;
  settings.singleFrame = true;
  std::unique_ptr<VideoEncoder> encoder;
  if (const OSErr result = VideoEncoder::Open(*codec, settings, encoder)) return result;
  std::vector<std::uint8_t> data;
  bool key = false;
  if (const OSErr result = encoder->Encode(ViewOf(*inSource, area), true, data, key)) return result;
  // The caller's buffer holds the maximum size and no more.
  if (data.size() > std::size_t(MaxCompressedSize(*codec, settings.width, settings.height, 0))) return err::kCodecError;
  if (const OSErr result = StoreBlock(ioDescription, encoder->Description(std::int32_t(data.size())))) return result;
  std::memcpy(outData, data.data(), data.size());
  return err::kNoErr;
}

OSErr CompressSequenceBegin(ImageSequence* outSequence, GWorldPtr inSource, const Rect* inSourceRect,
                            std::int16_t inDepth, CodecType inType, CodecComponent /*inCodec*/, CodecQ inSpatialQuality,
                            CodecQ inTemporalQuality, std::int32_t inKeyFrameRate, CodecFlags /*inFlags*/,
                            ImageDescriptionHandle ioDescription) {
  if (!outSequence) return err::kParamError;
  *outSequence = 0;
  if (!ioDescription) return err::kNilHandle;
  Rect area;
  if (inSource) {
    if (const OSErr result = AreaOf(inSource, inSourceRect, area)) return result;
  } else if (inSourceRect && !IsEmpty(*inSourceRect)) {
    area = *inSourceRect;
  } else {
    return err::kParamError;
  }
  const CodecDescriptor* codec = FindCodec(inType);
  if (!codec) return err::kNoCodec;
  if (!ChooseDepth(*codec, inDepth)) return err::kParamError;
  if (!AcceptsSize(*codec, area.right - area.left, area.bottom - area.top)) return err::kParamError;
  auto sequence = std::make_unique<CompressionSequence>();
  sequence->codec = codec;
  sequence->area = area;
  sequence->description = ioDescription;
  sequence->settings.width = area.right - area.left;
  sequence->settings.height = area.bottom - area.top;
  sequence->settings.depth = inDepth;
  sequence->settings.spatialQuality = inSpatialQuality;
  sequence->settings.temporalQuality = inTemporalQuality;
  sequence->settings.keyFrameRate = std::max(0, inKeyFrameRate);
  // The description is known before the first frame, bar the data size and extensions.
  ImageDescription record;
  record.cType = codec->type;
  record.vendor = FourCC("tavr");
  record.spatialQuality = inSpatialQuality;
  record.temporalQuality = codec->temporal ? inTemporalQuality : 0;
  record.width = std::int16_t(sequence->settings.width);
  record.height = std::int16_t(sequence->settings.height);
  record.name = codec->name;
  record.depth = std::int16_t(ChooseDepth(*codec, inDepth));
  const auto bytes = record.Encode();
  if (const OSErr result = StoreBlock(ioDescription, {bytes.begin(), bytes.end()})) return result;
  *outSequence = AddSequence(std::move(sequence));
  if (!*outSequence) return err::kMemoryFull;
  if (inSource) KeepYuvCopy(*inSource);
  return err::kNoErr;
}

namespace {

// Encodes the sequence's next frame in the calling thread: the encoder opens with the first
// frame (a key frame), the key-frame rate and forced key frames decide the rest.
OSErr EncodeNow(CompressionSequence& ioSequence, const ImageView& inPicture, CodecFlags inFlags,
                std::vector<std::uint8_t>& outData, bool& outKey, std::uint8_t& outSimilarity) {
  // Some encoders place key frames by their own frame count and ignore a frame's type: a
  // forced key frame restarts them, so their count starts again with it.
  if ((inFlags & kCodecFlagForceKeyFrame) && ioSequence.codec->temporal && !ioSequence.codec->keyOnRequest) {
    ioSequence.encoder.reset();
  }
  const bool opening = !ioSequence.encoder;
  if (opening) {
    if (const OSErr result = VideoEncoder::Open(*ioSequence.codec, ioSequence.settings, ioSequence.encoder)) return result;
  }
  const std::int32_t keyRate = ioSequence.settings.keyFrameRate;
  const bool forceKey = opening || (inFlags & kCodecFlagForceKeyFrame) ||
                        (keyRate > 0 && ioSequence.framesSinceKey + 1 >= keyRate);
  if (const OSErr result = ioSequence.encoder->Encode(inPicture, forceKey, outData, outKey)) return result;
  const std::int32_t limit = MaxCompressedSize(*ioSequence.codec, ioSequence.settings.width,
                                               ioSequence.settings.height, ioSequence.settings.depth);
  if (outData.size() > std::size_t(limit)) return err::kCodecError;
  outSimilarity = 0;
  if (outKey) {
    ioSequence.framesSinceKey = 0;
    ioSequence.lastKeySize = std::max<std::int32_t>(1, std::int32_t(outData.size()));
  } else {
    ++ioSequence.framesSinceKey;
    // The smaller a difference frame is next to the last key frame, the more alike the pictures.
    const double ratio = std::min(1.0, double(outData.size()) / double(ioSequence.lastKeySize));
    outSimilarity = std::uint8_t(std::clamp(int(std::lround(255.0 * (1.0 - ratio))), 1, 255));
  }
  return err::kNoErr;
}

// The sequence's next picture as its compressor takes it.
ImageView PictureOf(const CompressionSequence& inSequence, GWorldRecord& ioSource, const Rect& inArea) {
  return CompressionViewOf(ioSource, inArea, YuvColourOf(*inSequence.codec, inSequence.settings.depth));
}

// The frame area of a sequence's next picture; it must have the sequence's size.
OSErr FrameAreaOf(const CompressionSequence& inSequence, GWorldPtr inSource, const Rect* inSourceRect, Rect& outArea) {
  if (const OSErr result = AreaOf(inSource, inSourceRect ? inSourceRect : &inSequence.area, outArea)) return result;
  if (outArea.right - outArea.left != inSequence.settings.width ||
      outArea.bottom - outArea.top != inSequence.settings.height) {
    return err::kParamError;
  }
  return err::kNoErr;
}

// Hands back queued frames in order while more than inKeep are queued, waiting for those
// still being encoded; frames that are done are handed back in any case.
OSErr DeliverQueued(CompressionSequence& ioSequence, std::size_t inKeep) {
  while (!ioSequence.queued.empty()) {
    QueuedFrame& front = *ioSequence.queued.front();
    if (!front.done) {
      if (ioSequence.queued.size() <= inKeep) break;
      ioSequence.pool->WaitFor(front);
    }
    std::unique_ptr<QueuedFrame> frame = std::move(ioSequence.queued.front());
    ioSequence.queued.pop_front();
    OSErr result = frame->error;
    if (!result) result = StoreBlock(ioSequence.description, frame->description);
    if (!result) {
      EncodedFrame encoded;
      encoded.data = frame->data.data();
      encoded.dataSize = std::int32_t(frame->data.size());
      encoded.similarity = frame->key ? 0 : frame->similarity;
      encoded.keyFrame = frame->key;
      encoded.description = ioSequence.description;
      encoded.frameNumber = frame->number;
      ioSequence.delivering = true;
      result = frame->proc(&encoded, frame->refCon);
      ioSequence.delivering = false;
    }
    if (ioSequence.spare.size() < 4) ioSequence.spare.push_back(std::move(frame));
    if (result) return result;
  }
  return err::kNoErr;
}

// Lets the frames already queued finish with the settings they were queued under, then
// stops the pool so that the next frames get encoders with the new settings.
void FinishPool(CompressionSequence& ioSequence) {
  if (!ioSequence.pool) return;
  for (const auto& frame : ioSequence.queued) {
    if (!frame->done) ioSequence.pool->WaitFor(*frame);
  }
  ioSequence.pool.reset();
}

// The workers of a sequence, started by its first queued frame: a pool of encoders for an
// intra-only compressor, one worker running the sequence's own encoder for a compressor with
// difference frames (the caller draws the next picture meanwhile). nullptr when the frames
// are encoded in the calling thread: one core gains nothing.
EncoderPool* PoolOf(CompressionSequence& ioSequence) {
  if (ioSequence.pool || ioSequence.noPool) return ioSequence.pool.get();
  const unsigned cores = std::thread::hardware_concurrency();
  if (cores < 2) {
    ioSequence.noPool = true;
    return nullptr;
  }
  try {
    if (ioSequence.codec->temporal) {
      CompressionSequence* sequence = &ioSequence;
      ioSequence.pool = std::make_unique<EncoderPool>(
          [sequence] {
            return FrameJob([sequence](QueuedFrame& ioFrame) {
              ioFrame.error = EncodeNow(*sequence, ioFrame.view, ioFrame.flags, ioFrame.data, ioFrame.key,
                                        ioFrame.similarity);
              if (!ioFrame.error)
                ioFrame.description = sequence->encoder->Description(std::int32_t(ioFrame.data.size()));
            });
          },
          1);
    } else {
      const CodecDescriptor* codec = ioSequence.codec;
      EncoderSettings settings = ioSequence.settings;
      settings.threads = 1;  // the pool is the parallelism
      const std::int32_t limit = MaxCompressedSize(*codec, settings.width, settings.height, settings.depth);
      ioSequence.pool = std::make_unique<EncoderPool>(
          [codec, settings, limit] {
            auto own = std::make_shared<IntraFrameJob>();
            own->codec = codec;
            own->settings = settings;
            own->limit = limit;
            return FrameJob([own](QueuedFrame& ioFrame) { (*own)(ioFrame); });
          },
          int(std::min(cores, 16u)));
    }
  } catch (const std::system_error&) {
    ioSequence.noPool = true;
  }
  return ioSequence.pool.get();
}

}  // namespace

OSErr CompressSequenceFrame(ImageSequence inSequence, GWorldPtr inSource, const Rect* inSourceRect, CodecFlags inFlags,
                            Ptr outData, std::int32_t* outDataSize, std::uint8_t* outSimilarity) {
  if (outDataSize) *outDataSize = 0;
  CompressionSequence* sequence = FindSequence<CompressionSequence>(inSequence);
  if (!sequence || !outData || sequence->delivering) return err::kParamError;
  Rect area;
  if (const OSErr result = FrameAreaOf(*sequence, inSource, inSourceRect, area)) return result;
  // Frames queued before this one go first.
  if (const OSErr result = DeliverQueued(*sequence, 0)) return result;
  std::vector<std::uint8_t> data;
  bool key = false;
  std::uint8_t similarity = 0;
  if (const OSErr result = EncodeNow(*sequence, PictureOf(*sequence, *inSource, area), inFlags, data, key, similarity)) {
    return result;
  }
  if (const OSErr result = StoreBlock(sequence->description, sequence->encoder->Description(std::int32_t(data.size())))) {
    return result;
  }
  std::memcpy(outData, data.data(), data.size());
  if (outDataSize) *outDataSize = std::int32_t(data.size());
  if (outSimilarity) *outSimilarity = similarity;
  return err::kNoErr;
}

OSErr CompressSequenceFrameQueued(ImageSequence inSequence, GWorldPtr inSource, const Rect* inSourceRect,
                                  CodecFlags inFlags, EncodedFrameProc inProc, void* inRefCon) {
  CompressionSequence* sequence = FindSequence<CompressionSequence>(inSequence);
  if (!sequence || !inProc || sequence->delivering) return err::kParamError;
  Rect area;
  if (const OSErr result = FrameAreaOf(*sequence, inSource, inSourceRect, area)) return result;
  std::unique_ptr<QueuedFrame> frame;
  if (sequence->spare.empty()) {
    frame = std::make_unique<QueuedFrame>();
  } else {
    frame = std::move(sequence->spare.back());
    sequence->spare.pop_back();
  }
  frame->number = sequence->nextNumber++;
  frame->proc = inProc;
  frame->refCon = inRefCon;
  frame->flags = inFlags;
  frame->error = err::kNoErr;
  frame->done = false;
  const ImageView view = PictureOf(*sequence, *inSource, area);
  std::size_t keep = 0;
  if (EncoderPool* pool = PoolOf(*sequence)) {
    // The picture is copied now: the caller draws the next one into it.
    const int size = av_image_get_buffer_size(view.format, view.width, view.height, 1);
    if (size <= 0) return err::kParamError;
    frame->picture.resize(std::size_t(size));
    std::uint8_t* planes[4] = {};
    int lines[4] = {};
    av_image_fill_arrays(planes, lines, frame->picture.data(), view.format, view.width, view.height, 1);
    av_image_copy(planes, lines, const_cast<const std::uint8_t**>(view.data), view.linesize, view.format, view.width,
                  view.height);
    frame->view = view;
    for (int i = 0; i < 4; ++i) {
      frame->view.data[i] = planes[i];
      frame->view.linesize[i] = lines[i];
    }
    pool->Submit(frame.get());
    sequence->queued.push_back(std::move(frame));
    // Large pictures keep fewer copies in flight, but never fewer than there are workers.
    const std::size_t copies = std::max<std::size_t>(1, kQueuedBytes / std::size_t(size));
    keep = std::clamp(copies, std::size_t(pool->Workers()), std::size_t(pool->Workers() * kFramesPerWorker));
  } else {
    frame->error = EncodeNow(*sequence, view, inFlags, frame->data, frame->key, frame->similarity);
    if (!frame->error) frame->description = sequence->encoder->Description(std::int32_t(frame->data.size()));
    frame->done = true;
    sequence->queued.push_back(std::move(frame));
  }
  return DeliverQueued(*sequence, keep);
}

OSErr CompleteSequenceFrames(ImageSequence inSequence) {
  CompressionSequence* sequence = FindSequence<CompressionSequence>(inSequence);
  if (!sequence || sequence->delivering) return err::kParamError;
  return DeliverQueued(*sequence, 0);
}

OSErr DeliverFinishedSequenceFrames(ImageSequence inSequence) {
  CompressionSequence* sequence = FindSequence<CompressionSequence>(inSequence);
  if (!sequence || sequence->delivering) return err::kParamError;
  return DeliverQueued(*sequence, std::numeric_limits<std::size_t>::max());
}

OSErr SetCSequenceFrameRate(ImageSequence inSequence, Fixed inFrameRate) {
  CompressionSequence* sequence = FindSequence<CompressionSequence>(inSequence);
  if (!sequence || inFrameRate < 0 || sequence->delivering) return err::kParamError;
  FinishPool(*sequence);
  sequence->settings.frameRate = inFrameRate;
  sequence->encoder.reset();  // reopened by the next frame, which is then a key frame
  return err::kNoErr;
}

OSErr SetCSequenceDataRateParams(ImageSequence inSequence, const DataRateParams* inParams) {
  CompressionSequence* sequence = FindSequence<CompressionSequence>(inSequence);
  if (!sequence || !inParams || inParams->dataRate < 0 || sequence->delivering) return err::kParamError;
  FinishPool(*sequence);
  sequence->settings.dataRate = *inParams;
  sequence->encoder.reset();
  return err::kNoErr;
}

OSErr CDSequenceEnd(ImageSequence inSequence) {
  // A sequence is not ended from inside its own delivery.
  if (const auto* compression = FindSequence<CompressionSequence>(inSequence); compression && compression->delivering) {
    return err::kParamError;
  }
  std::unique_ptr<SequenceRecord> sequence = TakeSequence(inSequence);
  if (!sequence) return err::kParamError;
  ForgetDataSourcesOf(inSequence);
  return err::kNoErr;
}

OSErr MakeImageDescriptionForPixMap(GWorldPtr inSource, ImageDescriptionHandle* outDescription) {
  if (!outDescription) return err::kParamError;
  *outDescription = nullptr;
  if (!inSource || !inSource->pixels) return err::kParamError;
  ImageDescription record;
  record.cType = FourCC("raw ");
  record.width = std::int16_t(inSource->Width());
  record.height = std::int16_t(inSource->Height());
  record.dataSize = inSource->rowBytes * inSource->Height();
  record.depth = 24;
  record.name = "Uncompressed RGB";
  const auto bytes = record.Encode();
  Handle handle = NewHandle(kImageDescriptionSize);
  if (!handle) return err::kMemoryFull;
  std::memcpy(*handle, bytes.data(), bytes.size());
  *outDescription = handle;
  return err::kNoErr;
}

OSErr AddImageDescriptionExtension(ImageDescriptionHandle ioDescription, Handle inExtension, OSType inType) {
  if (!ioDescription || !inExtension) return err::kNilHandle;
  const auto block = BytesOf(ioDescription);
  const auto record = ImageDescription::Decode(block.data(), block.size());
  if (!record) return err::kBadImageDescription;
  const auto extension = BytesOf(inExtension);
  const std::int64_t newSize = std::int64_t(record->idSize) + 8 + std::int64_t(extension.size());
  if (newSize > 0x7FFFFFFF) return err::kMemoryFull;
  std::vector<std::uint8_t> bytes(block.begin(), block.begin() + record->idSize);
  const std::uint32_t atomSize = std::uint32_t(extension.size() + 8);
  for (int shift = 24; shift >= 0; shift -= 8) bytes.push_back(std::uint8_t(atomSize >> shift));
  for (int shift = 24; shift >= 0; shift -= 8) bytes.push_back(std::uint8_t(inType >> shift));
  bytes.insert(bytes.end(), extension.begin(), extension.end());
  for (int i = 0; i < 4; ++i) bytes[std::size_t(i)] = std::uint8_t(std::uint32_t(newSize) >> (24 - 8 * i));
  // Bytes past the record (a stale tail) are dropped.
  return StoreBlock(ioDescription, bytes);
}

OSErr GetImageDescriptionExtension(ImageDescriptionHandle inDescription, Handle* outExtension, OSType inType,
                                   std::int32_t inIndex) {
  if (!outExtension) return err::kParamError;
  *outExtension = nullptr;
  const auto block = BytesOf(inDescription);
  if (!ImageDescription::Decode(block.data(), block.size())) return err::kBadImageDescription;
  const auto found = FindImageDescriptionExtension(block.data(), block.size(), inType, std::max(1, inIndex));
  if (!found) return err::kCodecExtensionNotFound;
  Handle handle = NewHandle(std::int32_t(found->size()));
  if (!handle) return err::kMemoryFull;
  std::memcpy(*handle, found->data(), found->size());
  *outExtension = handle;
  return err::kNoErr;
}

OSErr CountImageDescriptionExtensionType(ImageDescriptionHandle inDescription, OSType inType, std::int32_t* outCount) {
  if (!outCount) return err::kParamError;
  *outCount = 0;
  const auto block = BytesOf(inDescription);
  if (!ImageDescription::Decode(block.data(), block.size())) return err::kBadImageDescription;
  while (FindImageDescriptionExtension(block.data(), block.size(), inType, *outCount + 1)) ++*outCount;
  return err::kNoErr;
}

#define TAV_OPERATION TAV_MEDIA_TABLE_ENTRY
const OperationRegistrar kCompressionOperations{{
#include "tav/ops/Compression.def"
}};
#undef TAV_OPERATION

}  // namespace tav::media
