#include "effects/FrameProcessing.h"

#include <cstring>

#include "effects/EffectCatalog.h"
#include "platform/client/OwnedHandle.h"
#include "platform/client/Platform.h"
#include "tav/CompressionSettings.h"
#include "tav/EffectTypes.h"

namespace tavrel {
namespace {

constexpr tav::Fixed kFixedOne = 0x10000;
constexpr tav::CodecQ kHighQualityAccuracy = 0x300;
constexpr std::int32_t kImageDescriptionDataSizeOffset = 44;
constexpr std::int32_t kImageDescriptionDepthOffset = 82;

tav::Fixed ToFixed(std::int32_t inValue) { return tav::Fixed(inValue * kFixedOne); }

// Restores the current picture when it goes.
class StGWorldSaver {
 public:
  StGWorldSaver() : mSaved(tav::GetGWorld()) {}
  ~StGWorldSaver() { tav::SetGWorld(mSaved); }
  StGWorldSaver(const StGWorldSaver&) = delete;
  StGWorldSaver& operator=(const StGWorldSaver&) = delete;

 private:
  tav::GWorldPtr mSaved;
};

// A field of an image description block; 0 when the block is too short for it.
std::int32_t DescriptionField32(tav::ImageDescriptionHandle inDescription, std::int32_t inOffset) {
  if (!inDescription || !*inDescription || tav::GetHandleSize(inDescription) < inOffset + 4) return 0;
  return std::int32_t(tav::bigendian::Read32(reinterpret_cast<const unsigned char*>(*inDescription) + inOffset));
}

std::int16_t DescriptionField16(tav::ImageDescriptionHandle inDescription, std::int32_t inOffset) {
  if (!inDescription || !*inDescription || tav::GetHandleSize(inDescription) < inOffset + 2) return 0;
  return std::int16_t(tav::bigendian::Read16(reinterpret_cast<const unsigned char*>(*inDescription) + inOffset));
}

void RemoveSourceAtoms(tav::AtomContainer ioEffect) {
  tav::RemoveChildren(ioEffect, tav::kContainerRoot, tav::kEffectSourceAtom);
}

void InsertSourceAtom(tav::AtomContainer ioEffect, tav::AtomID inID, tav::OSType inName) {
  unsigned char name[4];
  tav::bigendian::Write32(name, inName);
  tav::InsertChild(ioEffect, tav::kContainerRoot, tav::kEffectSourceAtom, inID, 0, sizeof name, name, nullptr);
}

// A new image description handle of the effect type at the given size.
tav::ImageDescriptionHandle MakeEffectDescription(tav::OSType inEffectType, std::int16_t inWidth,
                                                  std::int16_t inHeight) {
  tav::ImageDescription description;
  description.cType = inEffectType;
  description.width = inWidth;
  description.height = inHeight;
  const auto bytes = description.Encode();
  tav::Handle handle = nullptr;
  if (tav::PtrToHand(bytes.data(), &handle, std::int32_t(bytes.size())) != tav::err::kNoErr) return nullptr;
  return handle;
}

// Steps 4 to 9 of rendering: one frame of a decompression sequence whose data is the
// effect description, drawn into ioOutput with the source as 'srcA'.
bool DecompressEffect(tav::GWorldPtr ioOutput, tav::ImageDescriptionHandle inSourceDescription,
                      const void* inSourceData, std::int32_t inDataSize, tav::AtomContainer inEffect) {
  StGWorldSaver savedWorld;
  tav::LockPixels(ioOutput);
  tav::SetGWorld(ioOutput);

  tav::Rect bounds;
  tav::GetPortBounds(ioOutput, &bounds);
  const tav::OwnedHandle ownedDescription(MakeEffectDescription(
      GetEffectType(inEffect), std::int16_t(bounds.right - bounds.left), std::int16_t(bounds.bottom - bounds.top)));
  const tav::ImageDescriptionHandle effectDescription = ownedDescription.get();
  if (!effectDescription) {
    tav::UnlockPixels(ioOutput);
    return false;
  }

  tav::HLock(inEffect);
  const std::int32_t effectSize = tav::GetHandleSize(inEffect);
  bool rendered = false;
  // The sequence is declared last so that it ends before its time base goes.
  tav::OwnedTimeBase timeBase;
  tav::OwnedSequence sequence;
  if (tav::DecompressSequenceBeginS(sequence.out(), effectDescription, *inEffect, effectSize, ioOutput, nullptr, nullptr,
                                    tav::kDitherCopy, nullptr, 0, kHighQualityAccuracy,
                                    tav::kAnyCodec) == tav::err::kNoErr) {
    tav::ImageSequenceDataSource source = 0;
    const bool supplied = tav::CDSequenceNewDataSource(sequence.get(), &source, tav::kEffectSourceA, 1,
                                                       inSourceDescription) == tav::err::kNoErr &&
                          tav::CDSequenceSetSourceData(source, inSourceData, inDataSize) == tav::err::kNoErr;
    timeBase.reset(tav::NewTimeBase());
    if (supplied && timeBase) {
      tav::SetTimeBaseRate(timeBase.get(), 0);
      tav::CDSequenceSetTimeBase(sequence.get(), timeBase.get());
      tav::SetTimeBaseValue(timeBase.get(), 1, 10);
      tav::ICMFrameTimeRecord frameTime;
      frameTime.value = 1;
      frameTime.scale = 10;
      frameTime.base = timeBase.get();
      frameTime.duration = 10;
      frameTime.frameNumber = 1;
      frameTime.virtualStartTime = 0;
      frameTime.virtualDuration = 10;
      tav::CodecFlags outFlags = 0;
      // Only a frame that was really drawn counts: a blank picture must never replace the
      // original.
      rendered = tav::DecompressSequenceFrameWhen(sequence.get(), *inEffect, effectSize, 0, &outFlags, &frameTime) ==
                 tav::err::kNoErr;
    }
  }

  tav::HUnlock(inEffect);
  tav::UnlockPixels(ioOutput);
  return rendered;
}

}  // namespace

void BuildOrientationTransform(tav::MatrixRecord& outTransform, const tav::Rect& inFrame, tav::Fixed inScale,
                               bool inFlipVertical, bool inFlipHorizontal, std::int32_t inRotation) {
  const std::int32_t width = inFrame.right - inFrame.left;
  const std::int32_t height = inFrame.bottom - inFrame.top;
  tav::SetIdentityMatrix(&outTransform);
  if (inFlipHorizontal) {
    tav::ScaleMatrix(&outTransform, -kFixedOne, kFixedOne, 0, 0);
    tav::TranslateMatrix(&outTransform, ToFixed(width), 0);
  }
  if (inFlipVertical) {
    tav::ScaleMatrix(&outTransform, kFixedOne, -kFixedOne, 0, 0);
    tav::TranslateMatrix(&outTransform, 0, ToFixed(height));
  }
  if (inRotation != 0) {
    tav::RotateMatrix(&outTransform, ToFixed(inRotation), 0, 0);
    if (inRotation == 90)
      tav::TranslateMatrix(&outTransform, ToFixed(height), 0);
    else if (inRotation == 180)
      tav::TranslateMatrix(&outTransform, ToFixed(width), ToFixed(height));
    else if (inRotation == 270)
      tav::TranslateMatrix(&outTransform, 0, ToFixed(width));
  }
  if (inScale != kFixedOne) tav::ScaleMatrix(&outTransform, inScale, inScale, 0, 0);
}

bool ApplyFilters(tav::GWorldPtr ioPicture, const TArray<tav::AtomContainer>& inFilters) {
  bool allRendered = true;
  for (tav::AtomContainer filter : inFilters) allRendered = ApplyFilter(ioPicture, filter) && allRendered;
  return allRendered;
}

bool ApplyFilter(tav::GWorldPtr ioPicture, tav::AtomContainer ioEffect) {
  if (!ioPicture || !ioEffect) return false;
  tav::LockPixels(ioPicture);
  tav::ImageDescriptionHandle description = nullptr;
  if (tav::MakeImageDescriptionForPixMap(ioPicture, &description) != tav::err::kNoErr || !description) {
    tav::UnlockPixels(ioPicture);
    return false;
  }
  const tav::OwnedHandle ownedDescription(description);

  tav::OwnedGWorld owned;
  const bool ok = RenderEffect(owned.out(), description, tav::GetPixBaseAddr(ioPicture),
                               DescriptionField32(description, kImageDescriptionDataSizeOffset), ioEffect);
  const tav::GWorldPtr rendered = owned.get();
  bool copied = false;
  if (ok && rendered) {
    StGWorldSaver savedWorld;
    tav::Rect from;
    tav::Rect to;
    tav::GetPortBounds(rendered, &from);
    tav::GetPortBounds(ioPicture, &to);
    copied = tav::CopyBits(rendered, ioPicture, &from, &to, tav::kDitherCopy, nullptr) == tav::err::kNoErr;
  }

  tav::UnlockPixels(ioPicture);
  return ok && copied;
}

bool RenderEffect(tav::GWorldPtr* outPicture, tav::ImageDescriptionHandle inSourceDescription, const void* inSourceData,
                  std::int32_t inDataSize, tav::AtomContainer ioEffect) {
  if (outPicture) *outPicture = nullptr;
  if (!outPicture || !ioEffect || !inSourceDescription || !inSourceData) return false;

  std::int16_t depth = DescriptionField16(inSourceDescription, kImageDescriptionDepthOffset);
  // Pictures here are 24-bit only; a source of another depth still renders into one.
  if (depth != 24) depth = 24;

  const std::int32_t sources = GetEffectSourceCount(ioEffect);
  RemoveSourceAtoms(ioEffect);
  if (sources >= 1) InsertSourceAtom(ioEffect, 1, tav::kEffectSourceA);
  if (sources >= 2) InsertSourceAtom(ioEffect, 2, tav::kEffectSourceB);

  bool rendered = false;
  const auto description =
      tav::ImageDescription::Decode(*inSourceDescription, std::size_t(tav::GetHandleSize(inSourceDescription)));
  tav::OwnedGWorld output;
  if (description && description->width > 0 && description->height > 0) {
    const tav::Rect bounds{0, 0, description->height, description->width};
    if (tav::NewGWorld(output.out(), depth, &bounds, 0) == tav::err::kNoErr && output)
      rendered = DecompressEffect(output.get(), inSourceDescription, inSourceData, inDataSize, ioEffect);
  }

  RemoveSourceAtoms(ioEffect);
  // Only a rendered picture is handed on; the caller owns it.
  if (rendered) *outPicture = output.release();
  return rendered;
}

void CompressWithSetting(tav::AtomContainer inSettings, tav::GWorldPtr inPicture, tav::Handle* outData,
                         tav::ImageDescriptionHandle* outDescription) {
  tav::CodecType type = tav::FourCC("raw ");
  tav::CodecQ quality = tav::kQualityNormal;
  if (inSettings) {
    const tav::Atom video = tav::FindChildByID(inSettings, tav::kContainerRoot, tav::kVideoSettingsAtom, 1, nullptr);
    const tav::Atom spatial =
        video ? tav::FindChildByIndex(inSettings, video, tav::kSpatialSettingsAtom, 1, nullptr) : 0;
    std::int32_t size = 0;
    tav::Ptr data = nullptr;
    if (spatial && tav::GetAtomDataPtr(inSettings, spatial, &size, &data) == tav::err::kNoErr) {
      const auto* bytes = reinterpret_cast<const unsigned char*>(data);
      if (size >= 4) type = tav::bigendian::Read32(bytes);
      if (size >= 14) quality = tav::CodecQ(tav::bigendian::Read32(bytes + 10));
    }
  }
  CompressPicture(type, quality, inPicture, outData, outDescription);
}

void CompressPicture(tav::CodecType inType, tav::CodecQ inQuality, tav::GWorldPtr inPicture, tav::Handle* outData,
                     tav::ImageDescriptionHandle* outDescription) {
  if (!outData || !outDescription) return;
  *outData = nullptr;
  *outDescription = nullptr;
  if (!inPicture) return;
  tav::LockPixels(inPicture);
  StGWorldSaver savedWorld;
  tav::SetGWorld(inPicture);

  tav::Rect bounds;
  tav::GetPortBounds(inPicture, &bounds);
  std::int32_t maxSize = 0;
  tav::OwnedHandle data;
  tav::OwnedHandle description;
  if (tav::GetMaxCompressionSize(inPicture, &bounds, 0, inQuality, inType, tav::kAnyCodec, &maxSize) ==
          tav::err::kNoErr &&
      maxSize > 0) {
    data.reset(tav::NewHandle(maxSize));
  }
  if (data) {
    tav::HLock(data.get());
    description.reset(tav::NewHandle(4));
    if (description &&
        tav::CompressImage(inPicture, &bounds, inQuality, inType, description.get(), *data.get()) ==
            tav::err::kNoErr) {
      tav::HUnlock(data.get());
      const std::int32_t compressedSize = DescriptionField32(description.get(), kImageDescriptionDataSizeOffset);
      if (compressedSize > 0 && compressedSize <= maxSize &&
          tav::SetHandleSize(data.get(), compressedSize) == tav::err::kNoErr) {
        *outData = data.release();
        *outDescription = description.release();
      }
    }
  }
  tav::UnlockPixels(inPicture);
}

void PlaceRect(const tav::Rect& inFrame, tav::Rect& ioRect, std::int32_t inPlacement) {
  const std::int32_t width = ioRect.right - ioRect.left;
  const std::int32_t height = ioRect.bottom - ioRect.top;
  const std::int32_t frameWidth = inFrame.right - inFrame.left;
  const std::int32_t frameHeight = inFrame.bottom - inFrame.top;
  std::int32_t left = 0;
  std::int32_t top = 0;
  if (inPlacement & kPlaceHorizontally)
    left = (inPlacement & kPlaceCentreHorizontally) ? (frameWidth - width) / 2 : frameWidth - width;
  if (inPlacement & kPlaceVertically)
    top = (inPlacement & kPlaceCentreVertically) ? (frameHeight - height) / 2 : frameHeight - height;
  ioRect = tav::Rect{std::int16_t(top), std::int16_t(left), std::int16_t(top + height), std::int16_t(left + width)};
}

}  // namespace tavrel
