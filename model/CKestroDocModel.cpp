/*
 * Keeps the settings of one conversion document: the crop, rotation, flips and output size of a
 * source picture, plus lists of filter, video-segment and audio-segment atom containers and a list
 * of cut time ranges. The segment code treats segments as covering the timeline end to end.
 * Placing a segment snaps the drop time to a segment edge, a segment middle or a cut end, then
 * splits a neighbour or replaces a segment; removing one hands its span to a neighbour or turns it
 * into a cut. Adding a cut trims, splits or drops the video segments it covers and merges
 * overlapping cuts, while removing a cut gives its span back to a bordering video segment. The
 * lists' containers and ranges are disposed or deleted when the lists are cleared, the public
 * setters report changes through AnnounceChange, and WriteSettings and ReadSettings carry the
 * whole state in one record whose field order must match in both.
 */
#include "model/CKestroDocModel.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

#include "framework/core/LException.h"
#include "framework/core/LStream.h"
#include "platform/client/OwnedHandle.h"
#include "platform/client/Platform.h"

namespace {

// Starting distance in SnapTime: when no segment holds the time, a cut end is chosen only if it
// lies closer than this many 1/600 s units.
constexpr std::int32_t kSnapNoCandidate = 0x7FFFF;

// Saturates instead of wrapping: 3000000000 gives INT32_MAX and -3000000000 gives INT32_MIN.
std::int32_t ClampToInt32(std::int64_t inValue) {
  if (inValue > std::numeric_limits<std::int32_t>::max()) return std::numeric_limits<std::int32_t>::max();
  if (inValue < std::numeric_limits<std::int32_t>::min()) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(inValue);
}

// truncate(x + 0.5) as the output size rules ask, 0 for a result that is not a number.
std::int32_t RoundHalfUp(double inValue) {
  // Truncation goes toward zero, so 2.5 gives 3 but -2.5 gives trunc(-2.0) = -2; results out of
  // range saturate as in ClampToInt32.
  if (!std::isfinite(inValue)) return 0;
  const double rounded = std::trunc(inValue + 0.5);
  if (rounded >= 2147483647.0) return std::numeric_limits<std::int32_t>::max();
  if (rounded <= -2147483648.0) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(rounded);
}

// A time in units of 1/600 s: (value x 600 + 0.5) / scale, truncated.
std::int64_t Units600(const TimeRecord& inTime) {
  // A scale of 0 or below yields 0 instead of dividing by zero. Example: value 1 at scale 30 gives
  // trunc(600.5 / 30) = trunc(20.02) = 20.
  if (inTime.scale <= 0) return 0;
  const double units = std::trunc((600.0 * inTime.value + 0.5) / inTime.scale);
  return ClampToInt32(static_cast<std::int64_t>(units));
}

// GetSegmentSpan, FindTimeRangeAt, AddTimeRange and ReadSettings all reject times that fail this
// test.
bool ValidTime(const TimeRecord& inTime) { return inTime.scale > 0; }

int Compare(const TimeRecord& inOne, const TimeRecord& inTwo) { return CompareTimes(inOne, inTwo); }
bool Equal(const TimeRecord& inOne, const TimeRecord& inTwo) { return TimesEqual(inOne, inTwo); }

// (start + end) / 2 in the common scale of the two, truncated toward zero.
TimeRecord Middle(const TimeRange& inSpan) {
  // The sum is taken in 64 bits so two large values cannot overflow before halving. Example: 0/600
  // and 601/600 sum to 601, and 601 / 2 truncates to 300.
  const std::int32_t scale = CommonScale(inSpan.start, inSpan.end);
  const std::int64_t sum =
      std::int64_t(inSpan.start.GetValueAtScale(scale)) + std::int64_t(inSpan.end.GetValueAtScale(scale));
  return TimeRecord{ClampToInt32(sum / 2), scale};
}

// Builds a time at scale 600, the unit that Units600 and the split arithmetic in PlaceSegment work
// in.
TimeRecord At600(std::int64_t inUnits) { return TimeRecord{ClampToInt32(inUnits), 600}; }

// Empties the array; the containers in it are the model's own and go with it.
void DisposeAll(TArray<char**>& ioContainers) {
  // Each container is handed to a temporary owner that ends with the statement, so it is released
  // at once; the array is emptied afterwards so it keeps no pointers to released containers.
  for (char** container : ioContainers) const tav::OwnedAtomContainer owned(container);
  ioContainers.RemoveAllItems();
}

TimeRange SpanOf(tav::AtomContainer inSegment) {
  // On failure GetSegmentSpan leaves the span at 0/1 to 0/1, so a segment without a readable span
  // acts as an empty span at time zero.
  TimeRange span;
  GetSegmentSpan(inSegment, span);
  return span;
}

void SetStart(tav::AtomContainer ioSegment, const TimeRecord& inStart) {
  // Read, change one end, write back: the other end keeps its stored value and scale; SetEnd below
  // works the same way for the end.
  TimeRange span = SpanOf(ioSegment);
  span.start = inStart;
  SetSegmentSpan(ioSegment, span);
}

void SetEnd(tav::AtomContainer ioSegment, const TimeRecord& inEnd) {
  TimeRange span = SpanOf(ioSegment);
  span.end = inEnd;
  SetSegmentSpan(ioSegment, span);
}

// The data of "vide"/"sptl" in a segment, copied out; empty when either atom is missing.
tav::Atom FindSpatialSettings(tav::AtomContainer inSegment) {
  // Yields the atom reference, not a copy of its data: the spatial-settings atom with index 1
  // inside the video-settings atom with index 1, or 0 when the segment is null or either atom is
  // missing.
  if (inSegment == nullptr) return 0;
  const tav::Atom video = tav::FindChildByIndex(inSegment, tav::kContainerRoot, kVideoSettingsAtom, 1, nullptr);
  if (video == 0) return 0;
  return tav::FindChildByIndex(inSegment, video, kSpatialSettingsAtom, 1, nullptr);
}

// Overwrites inSize bytes at inOffset of the "vide"/"sptl" data, when the data is long enough.
void PatchSpatialSettings(tav::AtomContainer ioSegment, std::int32_t inOffset, const unsigned char* inBytes,
                          std::int32_t inSize) {
  const tav::Atom spatial = FindSpatialSettings(ioSegment);
  if (spatial == 0) return;
  std::int32_t size = 0;
  tav::Ptr data = nullptr;
  // The patch is skipped without notice when the data is shorter than offset plus size; quality at
  // offset 10 with 4 bytes, for example, needs at least 14 bytes of data.
  if (tav::GetAtomDataPtr(ioSegment, spatial, &size, &data) != tav::err::kNoErr || data == nullptr ||
      size < inOffset + inSize) {
    return;
  }
  // The bytes are changed in a separate copy and written back whole with SetAtomData, so the write
  // never reads from the container storage it is replacing.
  std::vector<unsigned char> copy(data, data + size);
  std::memcpy(copy.data() + inOffset, inBytes, static_cast<std::size_t>(inSize));
  tav::SetAtomData(ioSegment, spatial, size, copy.data());
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Segment containers

bool GetSegmentSpan(tav::AtomContainer inSegment, TimeRange& outSpan) {
  // The zero span is set first, so every false return leaves outSpan at 0/1 to 0/1.
  outSpan = TimeRange{TimeRecord{0, 1}, TimeRecord{0, 1}};
  if (inSegment == nullptr) return false;
  const tav::Atom atom = tav::FindChildByIndex(inSegment, tav::kContainerRoot, kSegmentSpanAtom, 1, nullptr);
  if (atom == 0) return false;
  std::int32_t size = 0;
  tav::Ptr data = nullptr;
  // The atom holds four 32-bit words, start value, start scale, end value and end scale, so data
  // shorter than 16 bytes is rejected.
  if (tav::GetAtomDataPtr(inSegment, atom, &size, &data) != tav::err::kNoErr || data == nullptr || size < 16) {
    return false;
  }
  std::int32_t words[4];
  std::memcpy(words, data, sizeof words);  // native byte order, as stored
  const TimeRange span{TimeRecord{words[0], words[1]}, TimeRecord{words[2], words[3]}};
  // A stored scale of 0 or below makes the whole span unreadable, and outSpan keeps the zero span.
  if (!ValidTime(span.start) || !ValidTime(span.end)) return false;
  outSpan = span;
  return true;
}

bool SetSegmentSpan(tav::AtomContainer ioSegment, const TimeRange& inSpan) {
  // Writes the same four-word layout GetSegmentSpan reads, overwriting the existing span atom or
  // inserting a new one; false on a null segment or any container error.
  if (ioSegment == nullptr) return false;
  const std::int32_t words[4] = {inSpan.start.value, inSpan.start.scale, inSpan.end.value, inSpan.end.scale};
  const tav::Atom atom = tav::FindChildByIndex(ioSegment, tav::kContainerRoot, kSegmentSpanAtom, 1, nullptr);
  if (atom != 0) {
    return tav::SetAtomData(ioSegment, atom, sizeof words, words) == tav::err::kNoErr;
  }
  tav::Atom added = 0;
  return tav::InsertChild(ioSegment, tav::kContainerRoot, kSegmentSpanAtom, 1, 0, sizeof words, words, &added) ==
         tav::err::kNoErr;
}

void GetSegmentName(tav::AtomContainer inSegment, tav::Str255& outName) {
  // The name is a length-prefixed string: it comes back empty on any failure, and data longer than
  // 255 bytes is cut to 255.
  outName[0] = 0;
  if (inSegment == nullptr) return;
  const tav::Atom atom = tav::FindChildByIndex(inSegment, tav::kContainerRoot, kSegmentNameAtom, 1, nullptr);
  if (atom == 0) return;
  std::int32_t size = 0;
  tav::Ptr data = nullptr;
  if (tav::GetAtomDataPtr(inSegment, atom, &size, &data) != tav::err::kNoErr || data == nullptr || size <= 0) {
    return;
  }
  const std::int32_t length = size > 255 ? 255 : size;
  outName[0] = static_cast<unsigned char>(length);
  std::memcpy(outName + 1, data, static_cast<std::size_t>(length));
}

bool SetSegmentName(tav::AtomContainer ioSegment, const unsigned char* inName) {
  if (ioSegment == nullptr || inName == nullptr) return false;
  const tav::Atom old = tav::FindChildByIndex(ioSegment, tav::kContainerRoot, kSegmentNameAtom, 1, nullptr);
  // The old name atom goes before the new one is inserted; if removal fails nothing changes, but
  // if insertion then fails the segment is left with no name.
  if (old != 0 && tav::RemoveAtom(ioSegment, old) != tav::err::kNoErr) return false;
  tav::Atom added = 0;
  // inName[0] gives the byte count, copied from inName + 1.
  return tav::InsertChild(ioSegment, tav::kContainerRoot, kSegmentNameAtom, 0, 0, inName[0], inName + 1, &added) ==
         tav::err::kNoErr;
}

bool SegmentSettingsEqual(tav::AtomContainer inOne, tav::AtomContainer inTwo) {
  // Two nulls compare equal; a null against a container compares unequal.
  if (inOne == nullptr || inTwo == nullptr) return inOne == inTwo;
  tav::Handle one = inOne;
  tav::Handle two = inTwo;
  // Both containers are duplicated so the span atoms can be stripped from the copies without
  // touching the originals; the owners dispose the copies on every return, also when the second
  // duplication fails.
  if (tav::HandToHand(&one) != tav::err::kNoErr) return false;
  tav::OwnedAtomContainer ownOne(one);
  if (tav::HandToHand(&two) != tav::err::kNoErr) return false;
  tav::OwnedAtomContainer ownTwo(two);
  if (tav::RemoveChildren(one, tav::kContainerRoot, kSegmentSpanAtom) != tav::err::kNoErr ||
      tav::RemoveChildren(two, tav::kContainerRoot, kSegmentSpanAtom) != tav::err::kNoErr) {
    return false;
  }
  // Compared byte for byte after the spans are removed, so segments that differ only in their time
  // span are equal, while the same atoms stored in another order are not.
  const std::int32_t size = tav::GetHandleSize(one);
  return size == tav::GetHandleSize(two) && std::memcmp(*one, *two, static_cast<std::size_t>(size)) == 0;
}

// ---------------------------------------------------------------------------------------
// Life

CKestroDocModel::CKestroDocModel() = default;

CKestroDocModel::~CKestroDocModel() {
  SetDying();
  ClearAudioSegments();
  ClearVideoSegments();
  ClearTimeRanges();
  ClearFilters();
}

void CKestroDocModel::SetDefaults() {
  // ClampCropToPicture later cuts right and bottom down to the turned picture size, for example to
  // 640 and 480 for a 640 by 480 source at rotation 0.
  mCropLeft = 0;
  mCropRight = 32000;
  mCropTop = 0;
  mCropBottom = 32000;
  mRotation = 0;
  mFlipHorizontal = false;
  mFlipVertical = false;
  mKeepProportions = false;
  mCustomSize = false;
  mWatermarkImage = tav::FSSpec{};
  mWatermarkPlacement = kDefaultWatermarkPlacement;
  mOutputWidth = 0;
  mOutputHeight = 0;
  mSourceFileSize = 0;
  mAspect = 0.0f;
  mSettingsStored = false;
}

void CKestroDocModel::SkipTimeRange(tav::Fixed) {}

tav::Handle CKestroDocModel::GetCurrentPicture(std::int32_t, std::int32_t) { return nullptr; }

bool CKestroDocModel::IsWidthMultipleOfFour() { return true; }

// ---------------------------------------------------------------------------------------
// Source

bool CKestroDocModel::OpenSource(const tav::FSSpec& inFile) {
  if (!CanOpen(inFile)) {
    return false;
  }
  // ClampCropToPicture and RecomputeAspect run after the load steps, so they work from the source
  // size and switches those steps leave.
  mSourceFile = inFile;
  LoadSource();
  LoadSettingsFromSource();
  ReadSourceProperties();
  ClampCropToPicture();
  RecomputeAspect();
  AnnounceChange(kChangeSourceOpened);
  return true;
}

void CKestroDocModel::Refresh() {
  // Crop and switches are reset to the defaults before reloading; the segment, filter and cut
  // lists are not touched.
  SetDefaults();
  LoadSource();
  LoadSettingsFromSource();
  ReadSourceProperties();
  ClampCropToPicture();
  RecomputeAspect();
  AnnounceChange(kChangeRefreshed);
}

// The crop is kept in the turned picture (SetRotation turns it with the picture), so it is
// held to the turned size.
void CKestroDocModel::ClampCropToPicture() {
  // Only right and bottom are held; left and top are not checked. Example: a 640 by 480 source at
  // rotation 90 has a turned width of 480, so a right edge of 32000 becomes 480.
  if (mCropRight > GetDisplayWidth()) mCropRight = GetDisplayWidth();
  if (mCropBottom > GetDisplayHeight()) mCropBottom = GetDisplayHeight();
}

std::int32_t CKestroDocModel::GetDisplayWidth() const {
  // A quarter turn either way swaps width and height; any other rotation value keeps the source
  // size.
  return (mRotation == 90 || mRotation == 270) ? mSourceHeight : mSourceWidth;
}

std::int32_t CKestroDocModel::GetDisplayHeight() const {
  return (mRotation == 90 || mRotation == 270) ? mSourceWidth : mSourceHeight;
}

// ---------------------------------------------------------------------------------------
// Geometry and output

void CKestroDocModel::RecomputeAspect() {
  // A zero denominator leaves the proportions free rather than dividing by zero.
  if (!mKeepProportions) {
    // An aspect of 0 means free proportions: SetRotation turns the crop only then, and the
    // output-size setters skip the proportional step.
    mAspect = 0.0f;
  } else if (mCustomSize) {
    // Example: custom size 320 by 240 gives 1.333..., as does a 640 by 480 source when custom size
    // is off.
    mAspect = mOutputHeight != 0 ? float(mOutputWidth) / float(mOutputHeight) : 0.0f;
  } else {
    mAspect = mSourceHeight != 0 ? float(mSourceWidth) / float(mSourceHeight) : 0.0f;
  }
}

void CKestroDocModel::SetRotation(std::int32_t inDegrees) {
  if (inDegrees == mRotation) {
    return;
  }
  // The crop turns with the picture only while the aspect is free; with proportions kept it stays
  // where it is.
  if (mAspect == 0.0f) {
    const std::int32_t dh = GetDisplayHeight();
    const std::int32_t dw = GetDisplayWidth();
    // d is the turn from the old rotation to the new one; the negative branches below cover a
    // negative sum. Example: 0 to 90 gives (90 - 0 + 1440) % 360 = 90. A turn that is no multiple
    // of 90 leaves the crop alone but still sets the rotation.
    const std::int64_t d = (std::int64_t(inDegrees) - mRotation + 1440) % 360;
    const std::int32_t left = mCropLeft, right = mCropRight, top = mCropTop, bottom = mCropBottom;
    // Example: 640 by 480 at 0 with crop left 10, top 20, right 630, bottom 470 turned to 90 gives
    // top 10, bottom 630, right 480 - 20 = 460 and left 480 - 470 = 10.
    if (d == 90 || d == -270) {
      mCropTop = left;
      mCropBottom = right;
      mCropRight = dh - top;
      mCropLeft = dh - bottom;
    } else if (d == 270 || d == -90) {
      mCropRight = bottom;
      mCropLeft = top;
      mCropTop = dw - right;
      mCropBottom = dw - left;
    } else if (d == 180 || d == -180) {
      mCropLeft = dw - right;
      mCropRight = dw - left;
      mCropTop = dh - bottom;
      mCropBottom = dh - top;
    }
  }
  mRotation = inDegrees;
  AnnounceChange(kChangeRotation);
}

// Two mirrors make a half turn.
void CKestroDocModel::FoldFlipsIntoHalfTurn() {
  // Example: rotation 90 with both flips set becomes rotation 270 with neither; the rotation
  // changes without the crop turning and without a rotation change being announced.
  if (!mFlipHorizontal || !mFlipVertical) return;
  mFlipHorizontal = false;
  mFlipVertical = false;
  mRotation = static_cast<std::int32_t>((std::int64_t(mRotation) + 180) % 360);
}

void CKestroDocModel::SetFlipHorizontal(bool inFlip) {
  if (inFlip == mFlipHorizontal) {
    return;
  }
  mFlipHorizontal = inFlip;
  // The fold runs first, so the mirror below uses the rotation left after folding, and the crop is
  // mirrored even when the fold cleared the flag again.
  FoldFlipsIntoHalfTurn();
  const std::int32_t w = mSourceWidth;
  const std::int32_t left = mCropLeft, right = mCropRight, top = mCropTop, bottom = mCropBottom;
  // After a quarter turn the source width lies along the vertical, so top and bottom are mirrored
  // instead. Example: width 640 with left 0, right 320 at rotation 0 becomes left 320, right 640.
  if (mRotation == 90 || mRotation == 270) {
    mCropTop = w - bottom;
    mCropBottom = w - top;
  } else {
    mCropLeft = w - right;
    mCropRight = w - left;
  }
  AnnounceChange(kChangeFlipHorizontal);
}

void CKestroDocModel::SetFlipVertical(bool inFlip) {
  if (inFlip == mFlipVertical) {
    return;
  }
  mFlipVertical = inFlip;
  FoldFlipsIntoHalfTurn();
  const std::int32_t h = mSourceHeight;
  const std::int32_t left = mCropLeft, right = mCropRight, top = mCropTop, bottom = mCropBottom;
  // Same as the horizontal case with the source height, which lies along the horizontal after a
  // quarter turn.
  if (mRotation == 90 || mRotation == 270) {
    mCropLeft = h - right;
    mCropRight = h - left;
  } else {
    mCropTop = h - bottom;
    mCropBottom = h - top;
  }
  AnnounceChange(kChangeFlipVertical);
}

void CKestroDocModel::SetCrop(std::int32_t inLeft, std::int32_t inTop, std::int32_t inRight,
                              std::int32_t inBottom) {
  // The edges are stored as given, with no clamping and no check that left lies below right.
  mCropLeft = inLeft;
  mCropTop = inTop;
  mCropRight = inRight;
  mCropBottom = inBottom;
  AnnounceChange(kChangeCrop);
}

void CKestroDocModel::SetWatermarkImage(const tav::FSSpec& inFile) {
  mWatermarkImage = inFile;
  AnnounceChange(kChangeWatermarkImage);
}

void CKestroDocModel::SetKeepProportions(bool inKeep) {
  if (inKeep == mKeepProportions) {
    return;
  }
  mKeepProportions = inKeep;
  // The new aspect comes from the current state, so switching on while custom size is set uses the
  // output-size ratio.
  RecomputeAspect();
  AnnounceChange(kChangeKeepProportions);
}

void CKestroDocModel::SetCustomSize(bool inCustom) {
  if (inCustom == mCustomSize) {
    return;
  }
  mCustomSize = inCustom;
  if (mCustomSize) {
    // Enabling seeds the output size from the crop box, subtracted in 64 bits and clamped; a crop
    // from 10 to 630 gives width 620.
    mOutputWidth = ClampToInt32(std::int64_t(mCropRight) - mCropLeft);
    mOutputHeight = ClampToInt32(std::int64_t(mCropBottom) - mCropTop);
  } else {
    // Disabling zeroes the output size and also switches proportions off, announcing that before
    // the custom-size change.
    mOutputWidth = 0;
    mOutputHeight = 0;
    if (mKeepProportions) {
      mKeepProportions = false;
      RecomputeAspect();
      AnnounceChange(kChangeKeepProportions);
    }
  }
  // Recomputed here because the enable branch changed the size switch the aspect depends on.
  RecomputeAspect();
  AnnounceChange(kChangeCustomSize);
}

void CKestroDocModel::SetOutputWidth(std::int32_t inWidth) {
  // With no usable aspect the height is left alone rather than divided by zero.
  const bool proportional = mKeepProportions && mAspect > 0.0f && std::isfinite(mAspect);
  // Example: aspect 1.333... and width 320 gives RoundHalfUp(240.0) = 240.
  const std::int32_t height = proportional ? RoundHalfUp(double(inWidth) / double(mAspect)) : mOutputHeight;
  // No announcement when neither value would change.
  if (inWidth == mOutputWidth && height == mOutputHeight) {
    return;
  }
  mOutputWidth = inWidth;
  // With proportions kept but no usable aspect, the height stays as it was, yet a height change is
  // still announced, before the width one.
  if (mKeepProportions) {
    mOutputHeight = height;
    AnnounceChange(kChangeOutputHeight);
  }
  AnnounceChange(kChangeOutputWidth);
}

void CKestroDocModel::SetOutputHeight(std::int32_t inHeight) {
  const bool proportional = mKeepProportions && mAspect > 0.0f && std::isfinite(mAspect);
  // Example: height 240 at aspect 1.333... gives width 320.
  const std::int32_t width = proportional ? RoundHalfUp(double(inHeight) * double(mAspect)) : mOutputWidth;
  if (inHeight == mOutputHeight && width == mOutputWidth) {
    return;
  }
  mOutputHeight = inHeight;
  if (mKeepProportions) {
    mOutputWidth = width;
    AnnounceChange(kChangeOutputWidth);
  }
  AnnounceChange(kChangeOutputHeight);
}

// ---------------------------------------------------------------------------------------
// Filters

tav::AtomContainer CKestroDocModel::GetFilter(ArrayIndex inIndex) const {
  // Indices count from 1; an index outside the list yields null.
  char** filter = nullptr;
  return mFilters.FetchItemAt(inIndex, filter) ? filter : nullptr;
}

void CKestroDocModel::AddFilter(tav::AtomContainer inFilter) {
  // The list holds the container from here on, and ClearFilters disposes everything in it.
  mFilters.AddItem(inFilter);
  AnnounceChange(kChangeFilterAdded);
}

void CKestroDocModel::InsertFilter(ArrayIndex inIndex, tav::AtomContainer inFilter) {
  // An index below 1 inserts at the front.
  mFilters.InsertItemsAt(1, inIndex < 1 ? 1 : inIndex, inFilter);
  AnnounceChange(kChangeFilterAdded);
}

void CKestroDocModel::RemoveFilter(ArrayIndex inIndex) {
  // Takes the container out of the list only; nothing here disposes it.
  mFilters.RemoveItemsAt(1, inIndex);
  AnnounceChange(kChangeFilterRemoved);
}

void CKestroDocModel::FilterChanged(ArrayIndex) { AnnounceChange(kChangeFilterEdited); }

// ---------------------------------------------------------------------------------------
// Segments

tav::AtomContainer CKestroDocModel::GetVideoSegment(ArrayIndex inIndex) const {
  char** segment = nullptr;
  return mVideoSegments.FetchItemAt(inIndex, segment) ? segment : nullptr;
}

tav::AtomContainer CKestroDocModel::GetAudioSegment(ArrayIndex inIndex) const {
  char** segment = nullptr;
  return mAudioSegments.FetchItemAt(inIndex, segment) ? segment : nullptr;
}

ArrayIndex CKestroDocModel::PlaceVideoSegment(tav::AtomContainer inSetting, const TimeRecord& inTime,
                                              const TimeRecord* inLength, const TimeRecord* inTolerance) {
  // A container already in a list would end up owned twice.
  if (inSetting == nullptr || mVideoSegments.ContainsItem(inSetting) || mAudioSegments.ContainsItem(inSetting)) {
    return 0;
  }
  // Returns 0 when the container is null or already in either list, otherwise the 1-based position
  // it was placed at.
  const ArrayIndex index = PlaceSegment(mVideoSegments, inSetting, inTime, inLength, inTolerance);
  AnnounceChange(kChangeSegmentPlaced);
  return index;
}

ArrayIndex CKestroDocModel::PlaceAudioSegment(tav::AtomContainer inSetting, const TimeRecord& inTime) {
  if (inSetting == nullptr || mVideoSegments.ContainsItem(inSetting) || mAudioSegments.ContainsItem(inSetting)) {
    return 0;
  }
  // With no tolerance the drop time snaps to the start or end of the segment holding it when it
  // lies exactly there, to its middle when strictly inside, or to a nearer cut end.
  const ArrayIndex index = PlaceSegment(mAudioSegments, inSetting, inTime, nullptr, nullptr);
  AnnounceChange(kChangeSegmentPlaced);
  return index;
}

TimeRecord CKestroDocModel::SnapTime(const TArray<char**>& inSegments, const TimeRecord& inTime,
                                     const TimeRecord* inTolerance) const {
  // All distances are in 1/600 s units, whatever the scales of the inputs.
  const std::int64_t t = Units600(inTime);
  const std::int64_t tolerance = inTolerance != nullptr ? Units600(*inTolerance) : 0;
  bool found = false;
  TimeRecord candidate{0, 600};
  std::int64_t distance = kSnapNoCandidate;

  char** segment = nullptr;
  for (ArrayIndex index = 1; inSegments.FetchItemAt(index, segment); ++index) {
    const TimeRange span = SpanOf(segment);
    const std::int64_t s = Units600(span.start);
    const std::int64_t e = Units600(span.end);
    // Only the first segment in list order containing the time counts, so a time on a shared edge
    // matches the earlier one.
    if (s <= t && t <= e) {
      std::int64_t lo = s + tolerance;
      std::int64_t hi = e - tolerance;
      // A segment shorter than twice the tolerance has no middle zone; both limits collapse to its
      // midpoint, splitting it into a start half and an end half.
      if (lo > hi) {
        lo = hi = s + (e - s) / 2;
      }
      // Example: span 0..600 units with tolerance 100 gives lo 100 and hi 500, so t = 50 snaps to
      // the start, t = 550 to the end and t = 300 to the middle.
      if (t <= lo) {
        candidate = span.start;
        distance = std::llabs(t - s);
      } else if (t >= hi) {
        candidate = span.end;
        distance = std::llabs(t - e);
      } else {
        candidate = Middle(span);
        distance = std::llabs(t - Units600(candidate));
      }
      found = true;
      break;
    }
  }

  TimeRange* range = nullptr;
  // Cut ends then compete: any end strictly closer than the best so far wins, even over a segment
  // choice.
  for (ArrayIndex index = 1; mTimeRanges.FetchItemAt(index, range); ++index) {
    for (const TimeRecord* end : {&range->start, &range->end}) {
      const std::int64_t d = std::llabs(t - Units600(*end));
      if (d < distance) {
        candidate = *end;
        distance = d;
        found = true;
      }
    }
  }
  // The input time itself is never returned; with no containing segment and no cut end close
  // enough the result is time zero.
  return found ? candidate : TimeRecord{0, 600};
}

ArrayIndex CKestroDocModel::PlaceSegment(TArray<char**>& ioSegments, tav::AtomContainer inSetting,
                                         const TimeRecord& inTime, const TimeRecord* inLength,
                                         const TimeRecord* inTolerance) {
  // The snapped time is a segment edge, a segment middle, a cut end or zero, which lets the exact
  // comparisons below match.
  const TimeRecord time = SnapTime(ioSegments, inTime, inTolerance);

  ArrayIndex insertAt = 1;
  int mode = 0;
  // A time at or past the movie duration appends at the end.
  if (Compare(time, mDuration) >= 0) {
    insertAt = ioSegments.GetCount() + 1;
  } else {
    char** segment = nullptr;
    for (ArrayIndex index = 1; ioSegments.FetchItemAt(index, segment); ++index) {
      const TimeRange span = SpanOf(segment);
      // Start is checked before end within each segment; mode -1 means the new segment goes before
      // the one found, mode 1 after it.
      if (Equal(time, span.start)) {
        insertAt = index;
        mode = -1;
        break;
      }
      if (Equal(time, span.end)) {
        insertAt = index + 1;
        mode = 1;
        break;
      }
      if (Equal(time, Middle(span))) {
        // A drop on the middle replaces the segment and keeps its span.
        SetSegmentSpan(inSetting, span);
        ioSegments.RemoveItemsAt(1, index);
        // The replaced container is out of the list and is released when replaced goes out of
        // scope at the return.
        const tav::OwnedAtomContainer replaced(segment);
        ioSegments.InsertItemsAt(1, index, inSetting);
        return index;
      }
    }
  }

  // A length counts only with a valid scale and a non-negative value.
  const bool hasLength = inLength != nullptr && ValidTime(*inLength) && inLength->value >= 0;
  const std::int64_t length = hasLength ? Units600(*inLength) : 0;
  auto splitOf = [&](const TimeRange& inSpan) {
    const std::int64_t s = Units600(inSpan.start);
    const std::int64_t e = Units600(inSpan.end);
    std::int64_t split = (s + e) / 2;
    // The neighbour is halved unless the half exceeds the length; then split moves to s + length
    // when inserting before, e - length otherwise. Example: neighbour 0..6000 units, length 600,
    // mode -1 gives split 600.
    if (hasLength && split > s + length) {
      split = mode < 0 ? s + length : e - length;
    }
    return At600(split);
  };

  char** next = nullptr;
  char** previous = nullptr;
  // The new segment takes the front part of the segment now at its position; at the list end it
  // takes the back part of the last segment; in an empty list it spans zero to the movie duration.
  if (ioSegments.FetchItemAt(insertAt, next)) {
    const TimeRange span = SpanOf(next);
    const TimeRecord split = splitOf(span);
    SetSegmentSpan(inSetting, TimeRange{span.start, split});
    SetSegmentSpan(next, TimeRange{split, span.end});
  } else if (ioSegments.FetchItemAt(insertAt - 1, previous)) {
    const TimeRange span = SpanOf(previous);
    const TimeRecord split = splitOf(span);
    SetSegmentSpan(inSetting, TimeRange{split, span.end});
    SetSegmentSpan(previous, TimeRange{span.start, split});
  } else {
    SetSegmentSpan(inSetting, TimeRange{TimeRecord{0, 600}, mDuration});
  }
  ioSegments.InsertItemsAt(1, insertAt, inSetting);
  return insertAt;
}

void CKestroDocModel::RemoveSegment(TArray<char**>& ioSegments, ArrayIndex inIndex) {
  char** removed = nullptr;
  if (!ioSegments.FetchItemAt(inIndex, removed)) {
    return;
  }
  ioSegments.RemoveItemsAt(1, inIndex);
  // owned keeps the container alive until the function returns, so its span can still be read just
  // below.
  const tav::OwnedAtomContainer owned(removed);
  const TimeRange span = SpanOf(removed);

  char** segment = nullptr;
  // First choice: the segment starting where the removed one ended grows back to its start;
  // second: the one ending where it started grows forward.
  for (ArrayIndex index = 1; ioSegments.FetchItemAt(index, segment); ++index) {
    if (Equal(SpanOf(segment).start, span.end)) {
      SetStart(segment, span.start);
      return;
    }
  }
  for (ArrayIndex index = 1; ioSegments.FetchItemAt(index, segment); ++index) {
    if (Equal(SpanOf(segment).end, span.start)) {
      SetEnd(segment, span.end);
      return;
    }
  }
  // Nobody takes the span over: it is cut out of the movie.
  if (ioSegments.GetCount() > 0) {
    // AddTimeRange works on the video list even when the removed segment was audio; with an empty
    // list the span is simply dropped.
    AddTimeRange(span);
  }
}

void CKestroDocModel::RemoveVideoSegment(ArrayIndex inIndex) {
  RemoveSegment(mVideoSegments, inIndex);
  AnnounceChange(kChangeVideoSegmentRemoved);
}

void CKestroDocModel::RemoveAudioSegment(ArrayIndex inIndex) {
  RemoveSegment(mAudioSegments, inIndex);
  AnnounceChange(kChangeAudioSegmentRemoved);
}

void CKestroDocModel::VideoSegmentChanged(ArrayIndex) { AnnounceChange(kChangeVideoSegmentEdited); }

void CKestroDocModel::AudioSegmentChanged(ArrayIndex) { AnnounceChange(kChangeAudioSegmentEdited); }

void CKestroDocModel::SetVideoSegmentDepth(ArrayIndex inIndex, std::int16_t inDepth) {
  char** segment = nullptr;
  if (!mVideoSegments.FetchItemAt(inIndex, segment)) return;
  // The depth goes in as two bytes, high byte first, at offset 8 of the spatial data; 32 becomes
  // 0x00 0x20.
  const auto depth = static_cast<std::uint16_t>(inDepth);
  const unsigned char bytes[2] = {static_cast<unsigned char>(depth >> 8), static_cast<unsigned char>(depth)};
  PatchSpatialSettings(segment, 8, bytes, 2);
  // The change is announced even when the patch was skipped for missing or short data.
  AnnounceChange(kChangeVideoSegmentEdited);
}

void CKestroDocModel::SetVideoSegmentQuality(ArrayIndex inIndex, std::int32_t inQuality) {
  char** segment = nullptr;
  if (!mVideoSegments.FetchItemAt(inIndex, segment)) return;
  // The quality goes in as four bytes, high byte first, at offset 10.
  const auto quality = static_cast<std::uint32_t>(inQuality);
  const unsigned char bytes[4] = {static_cast<unsigned char>(quality >> 24), static_cast<unsigned char>(quality >> 16),
                                  static_cast<unsigned char>(quality >> 8), static_cast<unsigned char>(quality)};
  PatchSpatialSettings(segment, 10, bytes, 4);
  AnnounceChange(kChangeVideoSegmentEdited);
}

// ---------------------------------------------------------------------------------------
// Time ranges

TimeRange* CKestroDocModel::GetTimeRange(ArrayIndex inIndex) const {
  TimeRange* range = nullptr;
  // The pointer is owned by the list and stays valid until the range is removed, merged away by
  // AddTimeRange, or cleared.
  return mTimeRanges.FetchItemAt(inIndex, range) ? range : nullptr;
}

TimeRange* CKestroDocModel::FindTimeRangeAt(const TimeRecord& inTime) const {
  // Both ends count as inside, and the first matching range in list order is returned.
  if (!ValidTime(inTime)) return nullptr;
  TimeRange* range = nullptr;
  for (ArrayIndex index = 1; mTimeRanges.FetchItemAt(index, range); ++index) {
    if (Compare(range->start, inTime) <= 0 && Compare(inTime, range->end) <= 0) {
      return range;
    }
  }
  return nullptr;
}

void CKestroDocModel::AddTimeRange(const TimeRange& inRange) {
  if (!ValidTime(inRange.start) || !ValidTime(inRange.end)) return;
  TimeRange cut = inRange;
  // A reversed range is turned round, so 6..4 is cut as 4..6.
  if (Compare(cut.end, cut.start) < 0) std::swap(cut.start, cut.end);

  ArrayIndex index = 1;
  char** segment = nullptr;
  while (mVideoSegments.FetchItemAt(index, segment)) {
    const TimeRange span = SpanOf(segment);
    const bool startsBeforeCut = Compare(span.start, cut.start) < 0;
    const bool endsAfterCut = Compare(span.end, cut.end) > 0;
    // A segment lying wholly inside the cut is removed and disposed; index stays, since the next
    // segment has moved up.
    if (!startsBeforeCut && !endsAfterCut) {
      mVideoSegments.RemoveItemsAt(1, index);
      const tav::OwnedAtomContainer cutAway(segment);
      continue;
    }
    // A segment reaching past the cut on both sides is split: the original keeps the part before,
    // a copy gets the part after right behind it. Example: 0..10 s cut at 4..6 becomes 0..4 and
    // 6..10.
    if (startsBeforeCut && endsAfterCut) {
      tav::Handle copy = segment;
      // A failed copy throws after earlier segments have already been trimmed or removed.
      if (tav::HandToHand(&copy) != tav::err::kNoErr) ThrowOSErr(tav::err::kMemoryFull);
      SetSegmentSpan(segment, TimeRange{span.start, cut.start});
      SetSegmentSpan(copy, TimeRange{cut.end, span.end});
      mVideoSegments.InsertItemsAt(1, index + 1, copy);
      index += 2;
      continue;
    }
    // Partial overlaps lose the covered end; segments wholly outside the cut, or merely touching
    // it, are left alone.
    if (startsBeforeCut && Compare(span.end, cut.start) > 0) {
      SetSegmentSpan(segment, TimeRange{span.start, cut.start});
    } else if (endsAfterCut && Compare(span.start, cut.end) < 0) {
      SetSegmentSpan(segment, TimeRange{cut.end, span.end});
    }
    ++index;
  }

  // The list owns the new range; it is deleted on merge, removal or clearing.
  mTimeRanges.AddItem(new TimeRange(cut));

  // Merge overlapping or touching ranges. A range that grew is checked again against every
  // later one, so a cut bridging two older ranges joins all three.
  for (ArrayIndex a = 1; a <= mTimeRanges.GetCount(); ++a) {
    // Example: with cuts 2..4 and 6..8 listed, adding 4..6 makes 2..4 take in 4..6 to become 2..6,
    // then 6..8 to become 2..8; touching ends count as overlap.
    TimeRange* first = mTimeRanges[a];
    bool grew = true;
    while (grew) {
      grew = false;
      for (ArrayIndex b = a + 1; b <= mTimeRanges.GetCount(); ++b) {
        TimeRange* second = mTimeRanges[b];
        if (Compare(second->end, first->start) >= 0 && Compare(first->end, second->start) >= 0) {
          if (Compare(second->start, first->start) < 0) first->start = second->start;
          if (Compare(second->end, first->end) > 0) first->end = second->end;
          mTimeRanges.RemoveItemsAt(1, b);
          delete second;
          grew = true;
          break;
        }
      }
    }
  }
}

void CKestroDocModel::RemoveTimeRange(ArrayIndex inIndex) {
  TimeRange* taken = nullptr;
  if (!mTimeRanges.FetchItemAt(inIndex, taken)) {
    return;
  }
  mTimeRanges.RemoveItemsAt(1, inIndex);
  // The range is copied before deletion because its ends are needed below.
  const TimeRange range = *taken;
  delete taken;

  ArrayIndex beginsAtEnd = 0;
  ArrayIndex endsAtStart = 0;
  char** segment = nullptr;
  for (ArrayIndex index = 1; mVideoSegments.FetchItemAt(index, segment); ++index) {
    const TimeRange span = SpanOf(segment);
    // Only the first segment found for each border counts.
    if (beginsAtEnd == 0 && Equal(span.start, range.end)) beginsAtEnd = index;
    if (endsAtStart == 0 && Equal(span.end, range.start)) endsAtStart = index;
  }
  // Only one segment grows, preferring the one after the cut; when no segment borders the cut its
  // span stays without a segment, and nothing is announced here.
  if (beginsAtEnd != 0) {
    SetStart(mVideoSegments[beginsAtEnd], range.start);
  } else if (endsAtStart != 0) {
    SetEnd(mVideoSegments[endsAtStart], range.end);
  }
  if (beginsAtEnd != 0 && endsAtStart != 0 && beginsAtEnd != endsAtStart &&
      SegmentSettingsEqual(mVideoSegments[beginsAtEnd], mVideoSegments[endsAtStart])) {
    // The earlier one gives its span to the later one, which makes them a single segment.
    RemoveSegment(mVideoSegments, endsAtStart);
  }
}

void CKestroDocModel::TimeRangesChanged(ArrayIndex) { AnnounceChange(kChangeTimeRanges); }

// ---------------------------------------------------------------------------------------
// Clearing

void CKestroDocModel::ClearFilters() {
  // Filters and audio segments are disposed without an announcement; only ClearVideoSegments
  // announces.
  DisposeAll(mFilters);
}

void CKestroDocModel::ClearVideoSegments() {
  DisposeAll(mVideoSegments);
  AnnounceChange(kChangeVideoSegmentRemoved);
}

void CKestroDocModel::ClearAudioSegments() {
  DisposeAll(mAudioSegments);
}

void CKestroDocModel::ClearTimeRanges() {
  // Each range is deleted before the list drops its pointers.
  for (TimeRange* range : mTimeRanges) delete range;
  mTimeRanges.RemoveAllItems();
}

// ---------------------------------------------------------------------------------------
// The settings record

tav::Handle CKestroDocModel::WriteSettings() const {
  // record disposes the handle if a write throws; release hands it to the caller, who owns it from
  // then on.
  tav::OwnedHandle record(tav::NewHandle(0));
  if (!record) ThrowOSErr(tav::err::kMemoryFull);
  LStream stream(record.get());

  // Field order here must match ReadSettings read for read.
  stream.WriteInt32(kSettingsRecordVersion);
  // A crop covering the whole turned picture is stored as four zeros, which ReadSettings takes as
  // keeping the current crop; for 640 by 480 at rotation 0 that is top 0, left 0, bottom 480,
  // right 640.
  const bool wholeFrame =
      mCropTop == 0 && mCropLeft == 0 && mCropBottom == GetDisplayHeight() && mCropRight == GetDisplayWidth();
  stream.WriteInt32(wholeFrame ? 0 : mCropTop);
  stream.WriteInt32(wholeFrame ? 0 : mCropLeft);
  stream.WriteInt32(wholeFrame ? 0 : mCropBottom);
  stream.WriteInt32(wholeFrame ? 0 : mCropRight);
  stream.WriteInt32(mOutputWidth);
  stream.WriteInt32(mOutputHeight);
  stream.WriteInt32(mRotation);
  stream.WriteBool(mFlipHorizontal);
  stream.WriteBool(mFlipVertical);
  stream.WriteBool(mCustomSize);
  stream.WriteBool(mKeepProportions);
  stream.WriteInt16(mWatermarkImage.vRefNum);
  stream.WriteInt32(mWatermarkImage.parID);
  stream.WritePString(mWatermarkImage.name);
  stream.WriteInt32(mWatermarkPlacement);
  // Each list is a count followed by its containers, in the order filters, video, audio.
  for (const TArray<char**>* list : {&mFilters, &mVideoSegments, &mAudioSegments}) {
    stream.WriteInt32(list->GetCount());
    for (char** block : *list) stream.WriteHandle(block);
  }
  // Each cut is four 32-bit words: start value, start scale, end value, end scale.
  stream.WriteInt32(mTimeRanges.GetCount());
  for (const TimeRange* range : mTimeRanges) {
    stream.WriteInt32(range->start.value);
    stream.WriteInt32(range->start.scale);
    stream.WriteInt32(range->end.value);
    stream.WriteInt32(range->end.scale);
  }
  return record.release();
}

void CKestroDocModel::ReadSettings(tav::Handle inRecord) {
  // A null record changes nothing; otherwise all four lists are emptied first, so a failed read
  // leaves them holding only what was read before the failure.
  if (inRecord == nullptr) {
    return;
  }
  ClearFilters();
  ClearVideoSegments();
  ClearAudioSegments();
  ClearTimeRanges();

  LStream stream(inRecord);
  try {
    stream.ReadInt32();  // version: any is accepted
    // Groups of fields (the crop, the watermark file) are applied whole or not at all.
    const std::int32_t top = stream.ReadInt32();
    const std::int32_t left = stream.ReadInt32();
    const std::int32_t bottom = stream.ReadInt32();
    const std::int32_t right = stream.ReadInt32();
    if (top != 0 || left != 0 || bottom != 0 || right != 0) {
      mCropTop = top;
      mCropLeft = left;
      mCropBottom = bottom;
      mCropRight = right;
    }
    mOutputWidth = stream.ReadInt32();
    mOutputHeight = stream.ReadInt32();
    // The rotation is taken as stored, without turning the crop.
    mRotation = stream.ReadInt32();
    mFlipHorizontal = stream.ReadBool();
    mFlipVertical = stream.ReadBool();
    mCustomSize = stream.ReadBool();
    mKeepProportions = stream.ReadBool();
    tav::FSSpec watermark;
    watermark.vRefNum = stream.ReadInt16();
    watermark.parID = stream.ReadInt32();
    stream.ReadPString(watermark.name);
    mWatermarkImage = watermark;
    mWatermarkPlacement = stream.ReadInt32();

    for (TArray<char**>* list : {&mFilters, &mVideoSegments, &mAudioSegments}) {
      const std::int32_t count = stream.ReadCount(4);
      for (std::int32_t item = 0; item < count; ++item) {
        // block disposes the container if validation or AddItem throws; once AddItem succeeds the
        // list owns it and block gives it up.
        tav::OwnedAtomContainer block(stream.ReadHandle());
        if (block && tav::ValidateAtomContainer(block.get()) != tav::err::kNoErr) {
          ThrowOSErr(tav::err::kInvalidAtomContainer);
        }
        list->AddItem(block.get());
        block.release();
      }
    }

    const std::int32_t ranges = stream.ReadCount(16);
    // Cuts are added as read: not merged and not applied to the video segments, unlike
    // AddTimeRange.
    for (std::int32_t item = 0; item < ranges; ++item) {
      TimeRange range;
      range.start.value = stream.ReadInt32();
      range.start.scale = stream.ReadInt32();
      range.end.value = stream.ReadInt32();
      range.end.scale = stream.ReadInt32();
      // A scale of 0 or below stands for no instant at all and cannot be compared.
      if (!ValidTime(range.start) || !ValidTime(range.end)) {
        ThrowOSErr(tav::err::kParamError);
      }
      if (Compare(range.end, range.start) < 0) std::swap(range.start, range.end);
      mTimeRanges.AddItem(new TimeRange(range));
    }
  } catch (...) {
    // The switches read so far stay; the aspect must agree with them.
    RecomputeAspect();
    throw;
  }
  // mSettingsStored becomes true only after a complete read.
  RecomputeAspect();
  mSettingsStored = true;
}
