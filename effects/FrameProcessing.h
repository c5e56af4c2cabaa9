// Picture operations shared by everything that shows or writes a processed frame: the
// orientation transform, the filter chain, compressing one picture with a setting, and
// placing a rectangle inside a frame. They keep no state between calls and report failure
// only through their results; whatever they make is released before they return, except
// the results they hand over.
#pragma once

#include <cstdint>

#include "framework/core/TArray.h"
#include "tav/ImageDescription.h"
#include "tav/Types.h"

namespace tavrel {

// Placement flags of PlaceRect.
enum EPlacement : std::int32_t {
  kPlaceCentreHorizontally = 1,
  kPlaceCentreVertically = 2,
  kPlaceHorizontally = 4,
  kPlaceVertically = 8,
  kPlaceBottomRight = 12,
};

// Flips first, then the turn (about the origin, moved back into the frame for 90, 180 and
// 270 degrees), then the scale (16.16), each concatenated after the last.
void BuildOrientationTransform(tav::MatrixRecord& outTransform, const tav::Rect& inFrame, tav::Fixed inScale,
                               bool inFlipVertical, bool inFlipHorizontal, std::int32_t inRotation);

// Every filter in order, also after one has failed; true only when every one rendered.
bool ApplyFilters(tav::GWorldPtr ioPicture, const TArray<tav::AtomContainer>& inFilters);
// Renders the effect from the picture and copies the result back over it. A failure leaves
// the picture as it was.
bool ApplyFilter(tav::GWorldPtr ioPicture, tav::AtomContainer ioEffect);

// Renders ioEffect with the source pixels as its only source ('srcA') into a new picture of
// the source's size, which the caller owns. The description comes back without 'src '
// atoms in every outcome. On failure *outPicture is nil.
bool RenderEffect(tav::GWorldPtr* outPicture, tav::ImageDescriptionHandle inSourceDescription, const void* inSourceData,
                  std::int32_t inDataSize, tav::AtomContainer ioEffect);

// Compresses with the setting's compressor type and spatial quality ('vide'/'sptl'), or
// 'raw ' at normal quality when the setting does not say.
void CompressWithSetting(tav::AtomContainer inSettings, tav::GWorldPtr inPicture, tav::Handle* outData,
                         tav::ImageDescriptionHandle* outDescription);
// Both outputs are nil on failure; the caller owns both handles.
void CompressPicture(tav::CodecType inType, tav::CodecQ inQuality, tav::GWorldPtr inPicture, tav::Handle* outData,
                     tav::ImageDescriptionHandle* outDescription);

// Moves ioRect to the frame's top-left corner, then by the flags; the result is relative
// to the frame's top-left corner.
void PlaceRect(const tav::Rect& inFrame, tav::Rect& ioRect, std::int32_t inPlacement);

}  // namespace tavrel
