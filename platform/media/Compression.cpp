// Compressing pictures: the installed compressors, single pictures, compression sequences
// and image descriptions.
#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <vector>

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

struct CompressionSequence final : SequenceRecord {
  const CodecDescriptor* codec = nullptr;
  EncoderSettings settings;
  Rect area;
  Handle description = nullptr;  // the caller's; refreshed after every frame
  std::unique_ptr<VideoEncoder> encoder;
  std::int64_t framesSinceKey = 0;
  std::int32_t lastKeySize = 0;
};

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
  return *outSequence ? err::kNoErr : err::kMemoryFull;
}

OSErr CompressSequenceFrame(ImageSequence inSequence, GWorldPtr inSource, const Rect* inSourceRect, CodecFlags inFlags,
                            Ptr outData, std::int32_t* outDataSize, std::uint8_t* outSimilarity) {
  if (outDataSize) *outDataSize = 0;
  CompressionSequence* sequence = FindSequence<CompressionSequence>(inSequence);
  if (!sequence || !outData) return err::kParamError;
  Rect area;
  if (const OSErr result = AreaOf(inSource, inSourceRect ? inSourceRect : &sequence->area, area)) return result;
  if (area.right - area.left != sequence->settings.width || area.bottom - area.top != sequence->settings.height) {
    return err::kParamError;
  }
  const bool opening = !sequence->encoder;
  if (opening) {
    if (const OSErr result = VideoEncoder::Open(*sequence->codec, sequence->settings, sequence->encoder)) return result;
  }
  const std::int32_t keyRate = sequence->settings.keyFrameRate;
  const bool forceKey = opening || (inFlags & kCodecFlagForceKeyFrame) ||
                        (keyRate > 0 && sequence->framesSinceKey + 1 >= keyRate);
  std::vector<std::uint8_t> data;
  bool key = false;
  if (const OSErr result = sequence->encoder->Encode(ViewOf(*inSource, area), forceKey, data, key)) return result;
  const std::int32_t limit =
      MaxCompressedSize(*sequence->codec, sequence->settings.width, sequence->settings.height, sequence->settings.depth);
  if (data.size() > std::size_t(limit)) return err::kCodecError;
  if (const OSErr result = StoreBlock(sequence->description, sequence->encoder->Description(std::int32_t(data.size())))) {
    return result;
  }
  std::memcpy(outData, data.data(), data.size());
  if (outDataSize) *outDataSize = std::int32_t(data.size());
  std::uint8_t similarity = 0;
  if (key) {
    sequence->framesSinceKey = 0;
    sequence->lastKeySize = std::max<std::int32_t>(1, std::int32_t(data.size()));
  } else {
    ++sequence->framesSinceKey;
    // The smaller a difference frame is next to the last key frame, the more alike the pictures.
    const double ratio = std::min(1.0, double(data.size()) / double(sequence->lastKeySize));
    similarity = std::uint8_t(std::clamp(int(std::lround(255.0 * (1.0 - ratio))), 1, 255));
  }
  if (outSimilarity) *outSimilarity = similarity;
  return err::kNoErr;
}

OSErr SetCSequenceFrameRate(ImageSequence inSequence, Fixed inFrameRate) {
  CompressionSequence* sequence = FindSequence<CompressionSequence>(inSequence);
  if (!sequence || inFrameRate < 0) return err::kParamError;
  sequence->settings.frameRate = inFrameRate;
  sequence->encoder.reset();  // reopened by the next frame, which is then a key frame
  return err::kNoErr;
}

OSErr SetCSequenceDataRateParams(ImageSequence inSequence, const DataRateParams* inParams) {
  CompressionSequence* sequence = FindSequence<CompressionSequence>(inSequence);
  if (!sequence || !inParams || inParams->dataRate < 0) return err::kParamError;
  sequence->settings.dataRate = *inParams;
  sequence->encoder.reset();
  return err::kNoErr;
}

OSErr CDSequenceEnd(ImageSequence inSequence) {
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
