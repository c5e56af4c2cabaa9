// Decompressing: single pictures, decompression sequences with their data sources, and
// time bases.
#include <algorithm>
#include <chrono>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <vector>

#include "platform/media/CodecRegistry.h"
#include "platform/media/CompressionSequences.h"
#include "platform/media/ImageDecompressor.h"
#include "platform/media/Operations.h"
#include "platform/media/Picture.h"

namespace tav {

struct TimeBaseRecord {
  std::int64_t value = 0;
  TimeScale scale = 600;
  Fixed rate = 0;
  std::chrono::steady_clock::time_point setAt = std::chrono::steady_clock::now();
};

}  // namespace tav

namespace tav::media {
namespace {

struct DataSource {
  ImageSequence sequence = 0;
  OSType name = 0;
  std::int32_t inputNumber = 0;
  ImageDescription description;
  std::vector<std::uint8_t> block;
  const std::uint8_t* data = nullptr;
  std::int32_t size = 0;
  std::unique_ptr<ImageDecompressor> decoder;  // made when its first data is decoded
};

std::mutex gMutex;
std::map<ImageSequenceDataSource, std::unique_ptr<DataSource>> gSources;
ImageSequenceDataSource gNextSource = 1;
std::set<TimeBase> gTimeBases;

struct DecompressionSequence final : SequenceRecord {
  ImageDescription description;
  std::vector<std::uint8_t> block;
  std::unique_ptr<ImageDecompressor> decompressor;
  bool begun = false;
  GWorldPtr destination = nullptr;
  bool hasSourceRect = false;
  Rect sourceRect;
  Affine map;
  bool hasMask = false;
  Rect mask;
  CodecQ accuracy = 0x200;
  TimeBase timeBase = nullptr;
  std::vector<ImageSequenceDataSource> sources;
  SwsPtr scaler;
  SwsPtr cropScaler;
  std::unique_ptr<GWorldRecord> cropWorld;
};

bool IsLive(TimeBase inBase) {
  std::lock_guard lock(gMutex);
  return inBase && gTimeBases.count(inBase);
}

std::int64_t TimeIn(const TimeBaseRecord& inBase, TimeScale inScale) {
  if (inScale <= 0 || inBase.scale <= 0) return 0;
  long double seconds = static_cast<long double>(inBase.value) / inBase.scale;
  if (inBase.rate != 0) {
    const std::chrono::duration<long double> elapsed = std::chrono::steady_clock::now() - inBase.setAt;
    seconds += elapsed.count() * (inBase.rate / 65536.0L);
  }
  return std::int64_t(seconds * inScale);
}

// The description block of a handle, checked.
OSErr ReadDescription(ImageDescriptionHandle inHandle, ImageDescription& outRecord, std::vector<std::uint8_t>& outBlock) {
  if (!inHandle || !*inHandle) return err::kNilHandle;
  const std::int32_t size = GetHandleSize(inHandle);
  const auto record = ImageDescription::Decode(*inHandle, std::size_t(std::max(0, size)));
  if (!record || record->width <= 0 || record->height <= 0) return err::kBadImageDescription;
  outRecord = *record;
  outBlock.assign(reinterpret_cast<const std::uint8_t*>(*inHandle),
                  reinterpret_cast<const std::uint8_t*>(*inHandle) + record->idSize);
  return err::kNoErr;
}

// Formats one row can be cropped in by moving the data pointer.
int PackedPixelBytes(AVPixelFormat inFormat) {
  switch (inFormat) {
    case AV_PIX_FMT_RGB24:
    case AV_PIX_FMT_BGR24: return 3;
    case AV_PIX_FMT_ARGB:
    case AV_PIX_FMT_RGBA:
    case AV_PIX_FMT_BGRA:
    case AV_PIX_FMT_ABGR: return 4;
    case AV_PIX_FMT_RGB555BE: return 2;
    case AV_PIX_FMT_GRAY8: return 1;
    default: return 0;
  }
}

// The part inArea (image coordinates, inside the image) of an image. Planar and paletted
// images are drawn whole into ioWhole first, with the colour handling of any drawing.
OSErr Crop(const ImageView& inImage, const Rect& inArea, SwsPtr& ioScaler, std::unique_ptr<GWorldRecord>& ioWhole,
           ImageView& outView) {
  if (const int pixelBytes = PackedPixelBytes(inImage.format)) {
    outView = inImage;
    outView.data[0] = inImage.data[0] + std::ptrdiff_t(inArea.top) * inImage.linesize[0] +
                      std::ptrdiff_t(inArea.left) * pixelBytes;
    outView.width = inArea.right - inArea.left;
    outView.height = inArea.bottom - inArea.top;
    return err::kNoErr;
  }
  const Rect whole{0, 0, std::int16_t(inImage.height), std::int16_t(inImage.width)};
  if (!ioWhole || ioWhole->bounds != whole) {
    OSErr result = err::kNoErr;
    ioWhole = MakeWorld(whole, result);
    if (!ioWhole) return result;
  }
  if (const OSErr result = DrawImage(inImage, 0, 0, Affine{}, *ioWhole, nullptr, {}, ioScaler)) return result;
  outView = ViewOf(*ioWhole, inArea);
  return err::kNoErr;
}

// Decodes a data source's current data into outImage.
OSErr DecodeSource(DataSource& ioSource, ImageView& outImage) {
  if (!ioSource.decoder) {
    std::unique_ptr<ImageDecompressor> decoder = MakeImageDecompressor(ioSource.description.cType);
    if (!decoder) return err::kNoCodec;
    if (const OSErr result = decoder->Begin(ioSource.description, ioSource.block)) return result;
    ioSource.decoder = std::move(decoder);
  }
  DecompressFrame frame;
  frame.data = {ioSource.data, std::size_t(ioSource.size)};
  frame.drain = true;
  return ioSource.decoder->DecodeFrame(frame, outImage);
}

OSErr DecompressFrameOf(ImageSequence inSequence, const void* inData, std::int32_t inDataSize, CodecFlags* outFlags,
                        const ICMFrameTimeRecord* inFrameTime) {
  if (outFlags) *outFlags = 0;
  DecompressionSequence* sequence = FindSequence<DecompressionSequence>(inSequence);
  if (!sequence || inDataSize < 0 || (!inData && inDataSize > 0)) return err::kParamError;
  GWorldPtr destination = sequence->destination ? sequence->destination : GetGWorld();
  if (!destination || !destination->pixels) return err::kParamError;
  if (!sequence->begun) {
    std::unique_ptr<ImageDecompressor> decompressor = MakeImageDecompressor(sequence->description.cType);
    if (!decompressor) return err::kNoCodec;
    if (const OSErr result = decompressor->Begin(sequence->description, sequence->block)) return result;
    sequence->decompressor = std::move(decompressor);
    sequence->begun = true;
  }

  // The sources in the order they were made; one that cannot be decoded fails the frame.
  std::vector<DecompressSource> sources;
  {
    std::lock_guard lock(gMutex);
    for (const ImageSequenceDataSource number : sequence->sources) {
      const auto found = gSources.find(number);
      if (found == gSources.end() || !found->second->data) continue;
      DataSource& source = *found->second;
      DecompressSource decoded;
      decoded.name = source.name;
      decoded.inputNumber = source.inputNumber;
      if (const OSErr result = DecodeSource(source, decoded.image)) return result;
      if (decoded.image.width > 0) sources.push_back(decoded);
    }
  }

  DecompressFrame frame;
  frame.data = {static_cast<const std::uint8_t*>(inData), std::size_t(inDataSize)};
  frame.sources = sources;
  frame.accuracy = sequence->accuracy;
  if (inFrameTime) {
    frame.time = *inFrameTime;
    const TimeBase base = inFrameTime->base ? inFrameTime->base : sequence->timeBase;
    frame.timeBaseTime = IsLive(base) ? TimeIn(*base, inFrameTime->scale) : inFrameTime->value;
  } else if (IsLive(sequence->timeBase)) {
    frame.timeBaseTime = TimeIn(*sequence->timeBase, sequence->timeBase->scale);
  }
  ImageView image;
  if (const OSErr result = sequence->decompressor->DecodeFrame(frame, image)) return result;
  if (image.width <= 0 || image.height <= 0) return err::kNoErr;  // held back by the decoder

  ImageView shown = image;
  double originX = 0, originY = 0;
  if (sequence->hasSourceRect) {
    const Rect area = Intersection(sequence->sourceRect, Rect{0, 0, std::int16_t(image.height), std::int16_t(image.width)});
    if (IsEmpty(area)) return err::kNoErr;
    if (const OSErr result = Crop(image, area, sequence->cropScaler, sequence->cropWorld, shown)) return result;
    originX = area.left;
    originY = area.top;
  }
  const OSErr result = DrawImage(shown, originX, originY, sequence->map, *destination,
                                 sequence->hasMask ? &sequence->mask : nullptr, {}, sequence->scaler);
  if (result == err::kNoErr && outFlags) *outFlags = kCodecFlagUsedImageBuffer;
  return result;
}

}  // namespace

std::unique_ptr<ImageDecompressor> MakeImageDecompressor(CodecType inType) {
  if (std::unique_ptr<ImageDecompressor> registered = MakeRegisteredDecompressor(inType)) return registered;
  return MakeCodecDecompressor(inType);
}

void ForgetDataSourcesOf(ImageSequence inSequence) {
  std::lock_guard lock(gMutex);
  std::erase_if(gSources, [&](const auto& inEntry) { return inEntry.second->sequence == inSequence; });
}

OSErr DecompressSequenceBeginS(ImageSequence* outSequence, ImageDescriptionHandle inDescription, const void* /*inData*/,
                               std::int32_t /*inDataSize*/, GWorldPtr inDestination, const Rect* inSourceRect,
                               const MatrixRecord* inMatrix, std::int16_t /*inMode*/, const Rect* inMask,
                               CodecFlags /*inFlags*/, CodecQ inAccuracy, CodecComponent /*inCodec*/) {
  if (!outSequence) return err::kParamError;
  *outSequence = 0;
  auto sequence = std::make_unique<DecompressionSequence>();
  if (const OSErr result = ReadDescription(inDescription, sequence->description, sequence->block)) return result;
  if (!MakeRegisteredDecompressor(sequence->description.cType) && !FindCodec(sequence->description.cType)) {
    return err::kNoCodec;
  }
  sequence->destination = inDestination;
  if (inSourceRect) {
    if (IsEmpty(*inSourceRect)) return err::kParamError;
    sequence->hasSourceRect = true;
    sequence->sourceRect = *inSourceRect;
  }
  if (inMatrix) sequence->map = Affine::From(*inMatrix);
  if (inMask) {
    sequence->hasMask = true;
    sequence->mask = *inMask;
  }
  sequence->accuracy = inAccuracy;
  *outSequence = AddSequence(std::move(sequence));
  return *outSequence ? err::kNoErr : err::kMemoryFull;
}

OSErr DecompressSequenceFrameS(ImageSequence inSequence, const void* inData, std::int32_t inDataSize, CodecFlags /*inFlags*/,
                               CodecFlags* outFlags) {
  return DecompressFrameOf(inSequence, inData, inDataSize, outFlags, nullptr);
}

OSErr DecompressSequenceFrameWhen(ImageSequence inSequence, const void* inData, std::int32_t inDataSize,
                                  CodecFlags /*inFlags*/, CodecFlags* outFlags, const ICMFrameTimeRecord* inFrameTime) {
  return DecompressFrameOf(inSequence, inData, inDataSize, outFlags, inFrameTime);
}

OSErr SetDSequenceMatrix(ImageSequence inSequence, const MatrixRecord* inMatrix) {
  DecompressionSequence* sequence = FindSequence<DecompressionSequence>(inSequence);
  if (!sequence) return err::kParamError;
  sequence->map = inMatrix ? Affine::From(*inMatrix) : Affine{};
  return err::kNoErr;
}

OSErr SetDSequenceMask(ImageSequence inSequence, const Rect* inMask) {
  DecompressionSequence* sequence = FindSequence<DecompressionSequence>(inSequence);
  if (!sequence) return err::kParamError;
  sequence->hasMask = inMask != nullptr;
  if (inMask) sequence->mask = *inMask;
  return err::kNoErr;
}

OSErr DecompressImage(const void* inData, std::int32_t inDataSize, ImageDescriptionHandle inDescription,
                      GWorldPtr inDestination, const Rect* inSourceRect, const Rect* inDestinationRect,
                      std::int16_t /*inMode*/, const Rect* inMask) {
  if (!inData || inDataSize <= 0 || !inDestination || !inDestination->pixels) return err::kParamError;
  ImageDescription record;
  std::vector<std::uint8_t> block;
  if (const OSErr result = ReadDescription(inDescription, record, block)) return result;
  std::unique_ptr<ImageDecompressor> decompressor = MakeImageDecompressor(record.cType);
  if (!decompressor) return err::kNoCodec;
  if (const OSErr result = decompressor->Begin(record, block)) return result;
  DecompressFrame frame;
  frame.data = {static_cast<const std::uint8_t*>(inData), std::size_t(inDataSize)};
  frame.drain = true;
  ImageView image;
  if (const OSErr result = decompressor->DecodeFrame(frame, image)) return result;
  if (image.width <= 0 || image.height <= 0) return err::kCodecBadData;
  const Rect whole{0, 0, std::int16_t(image.height), std::int16_t(image.width)};
  const Rect area = inSourceRect ? Intersection(*inSourceRect, whole) : whole;
  if (IsEmpty(area)) return err::kNoErr;
  Affine map;
  if (!Affine::RectToRect(inSourceRect ? *inSourceRect : whole, inDestinationRect ? *inDestinationRect : inDestination->bounds,
                          map)) {
    return err::kParamError;
  }
  SwsPtr cropScaler;
  std::unique_ptr<GWorldRecord> cropWorld;
  ImageView shown = image;
  if (area != whole) {
    if (const OSErr result = Crop(image, area, cropScaler, cropWorld, shown)) return result;
  }
  SwsPtr scaler;
  return DrawImage(shown, area.left, area.top, map, *inDestination, inMask, {}, scaler);
}

OSErr CDSequenceNewDataSource(ImageSequence inSequence, ImageSequenceDataSource* outSource, OSType inSourceType,
                              std::int32_t inSourceInputNumber, ImageDescriptionHandle inDescription) {
  if (!outSource) return err::kParamError;
  *outSource = 0;
  DecompressionSequence* sequence = FindSequence<DecompressionSequence>(inSequence);
  if (!sequence) return err::kParamError;
  auto source = std::make_unique<DataSource>();
  if (const OSErr result = ReadDescription(inDescription, source->description, source->block)) return result;
  source->sequence = inSequence;
  source->name = inSourceType;
  source->inputNumber = inSourceInputNumber;
  std::lock_guard lock(gMutex);
  if (gNextSource == 0x7FFFFFFF) return err::kMemoryFull;
  const ImageSequenceDataSource number = gNextSource++;
  gSources.emplace(number, std::move(source));
  sequence->sources.push_back(number);
  *outSource = number;
  return err::kNoErr;
}

OSErr CDSequenceSetSourceData(ImageSequenceDataSource inSource, const void* inData, std::int32_t inDataSize) {
  if (inDataSize < 0 || (!inData && inDataSize > 0)) return err::kParamError;
  std::lock_guard lock(gMutex);
  const auto found = gSources.find(inSource);
  if (found == gSources.end()) return err::kParamError;
  found->second->data = static_cast<const std::uint8_t*>(inData);
  found->second->size = inDataSize;
  return err::kNoErr;
}

OSErr CDSequenceDisposeDataSource(ImageSequenceDataSource inSource) {
  std::lock_guard lock(gMutex);
  const auto found = gSources.find(inSource);
  if (found == gSources.end()) return err::kParamError;
  const ImageSequence owner = found->second->sequence;
  gSources.erase(found);
  if (auto* sequence = FindSequence<DecompressionSequence>(owner)) std::erase(sequence->sources, inSource);
  return err::kNoErr;
}

OSErr CDSequenceSetTimeBase(ImageSequence inSequence, TimeBase inBase) {
  DecompressionSequence* sequence = FindSequence<DecompressionSequence>(inSequence);
  if (!sequence || (inBase && !IsLive(inBase))) return err::kParamError;
  sequence->timeBase = inBase;
  return err::kNoErr;
}

TimeBase NewTimeBase() {
  auto base = std::make_unique<TimeBaseRecord>();
  std::lock_guard lock(gMutex);
  gTimeBases.insert(base.get());
  return base.release();
}

void DisposeTimeBase(TimeBase inBase) {
  {
    std::lock_guard lock(gMutex);
    if (!gTimeBases.erase(inBase)) return;
  }
  delete inBase;
}

void SetTimeBaseRate(TimeBase inBase, Fixed inRate) {
  if (!IsLive(inBase)) return;
  // The time so far is kept; the new rate runs from now.
  inBase->value = TimeIn(*inBase, inBase->scale);
  inBase->setAt = std::chrono::steady_clock::now();
  inBase->rate = inRate;
}

void SetTimeBaseValue(TimeBase inBase, TimeValue inValue, TimeScale inScale) {
  if (!IsLive(inBase) || inScale <= 0) return;
  inBase->value = inValue;
  inBase->scale = inScale;
  inBase->setAt = std::chrono::steady_clock::now();
}

TimeValue GetTimeBaseTime(TimeBase inBase, TimeScale inScale) {
  if (!IsLive(inBase)) return 0;
  return TimeValue(std::clamp<std::int64_t>(TimeIn(*inBase, inScale), INT32_MIN, INT32_MAX));
}

}  // namespace tav::media
