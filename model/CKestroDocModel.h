// The document model: everything the user decides about converting one source movie, and
// the settings record that stores it inside movies and droplets. Abstract: whatever needs
// the source movie itself is a virtual slot that the movie-bound model fills in.
//
// Ownership: the model owns every container in its filter and segment lists and every
// TimeRange in its range list. Containers handed to AddFilter, InsertFilter and the Place
// operations become the model's; RemoveFilter hands the removed container back to the
// caller; the segment removals dispose theirs. WriteSettings returns a block the caller owns.
#pragma once

#include <cstdint>

#include "framework/core/TArray.h"
#include "model/Subject.h"
#include "model/TimeRange.h"
#include "model/TimeValue.h"
#include "tav/Types.h"

inline constexpr tav::FourCharCode kModelSender = tav::FourCC("kMDL");

// Change codes announced with kModelSender.
enum EModelChange : std::int32_t {
  kChangeRefreshed = 10000,
  kChangeRotation = 10001,
  kChangeFlipHorizontal = 10002,
  kChangeFlipVertical = 10003,
  kChangeSourceOpened = 10004,
  kChangeCrop = 10006,
  kChangeWatermarkImage = 10007,
  kChangeKeepProportions = 10008,
  kChangeOutputWidth = 10009,
  kChangeOutputHeight = 10010,
  kChangeCustomSize = 10011,
  kChangeFilterAdded = 10012,
  kChangeFilterRemoved = 10013,
  kChangeFilterEdited = 10014,
  kChangeSegmentPlaced = 10015,
  kChangeVideoSegmentRemoved = 10016,
  kChangeVideoSegmentEdited = 10017,
  kChangeAudioSegmentRemoved = 10019,
  kChangeAudioSegmentEdited = 10020,
  kChangeTimeRanges = 10023,
  kChangePlaybackStarted = 10024,
  kChangePlaybackStopped = 10025,
  kChangeCurrentTime = 10026,
  kChangeSourceReplaced = 10027,
};

// Atoms of the segment containers that the model itself reads and writes.
inline constexpr tav::AtomType kSegmentNameAtom = tav::FourCC("Edsc");
inline constexpr tav::AtomType kSegmentSpanAtom = tav::FourCC("Etim");
inline constexpr tav::AtomType kVideoSettingsAtom = tav::FourCC("vide");
inline constexpr tav::AtomType kSpatialSettingsAtom = tav::FourCC("sptl");

// The settings record's version as written.
inline constexpr std::int32_t kSettingsRecordVersion = 256;
// User data type under which a movie keeps the record (item 1).
inline constexpr tav::OSType kSettingsUserDataType = tav::FourCC("KTRS");

// Default watermark placement: bottom-right corner.
inline constexpr std::int32_t kDefaultWatermarkPlacement = 12;

// A segment container's span as its "Etim" atom stores it. A container without the atom,
// or with a damaged one (short data, a time scale of 0 or below), spans 0 to 0 at scale 1.
bool GetSegmentSpan(tav::AtomContainer inSegment, TimeRange& outSpan);
// Writes (or adds) the "Etim" atom; false when the container could not be changed.
bool SetSegmentSpan(tav::AtomContainer ioSegment, const TimeRange& inSpan);
// The "Edsc" display name as a length-prefixed string (empty without the atom).
void GetSegmentName(tav::AtomContainer inSegment, tav::Str255& outName);
// Replaces the "Edsc" atom with the name's bytes (no length byte).
bool SetSegmentName(tav::AtomContainer ioSegment, const unsigned char* inName);
// Equal settings: the two containers are byte for byte the same once every top-level
// "Etim" atom is taken out of copies of both. Nil equals only nil.
bool SegmentSettingsEqual(tav::AtomContainer inOne, tav::AtomContainer inTwo);

class CKestroDocModel : public CSubject {
 public:
  CKestroDocModel();
  ~CKestroDocModel() override;

  // Slots 2 to 13, in this order.
  virtual void SetDefaults();
  virtual void SkipTimeRange(tav::Fixed inRate);
  virtual tav::Handle GetCurrentPicture(std::int32_t inArgumentOne, std::int32_t inArgumentTwo);
  virtual bool IsReadyToConvert() = 0;
  virtual bool IsWidthMultipleOfFour();
  virtual tav::OSErr StoreSettingsInSource() = 0;
  virtual tav::OSErr SaveSourceAs(const tav::FSSpec& inFile) = 0;
  virtual tav::OSErr Convert(const tav::FSSpec& inOutputFile, tav::OSType inFileType) = 0;
  virtual void ReadSourceProperties() = 0;
  virtual bool CanOpen(const tav::FSSpec& inFile) = 0;
  virtual void LoadSettingsFromSource() = 0;
  virtual void LoadSource() = 0;

  // Source.
  bool OpenSource(const tav::FSSpec& inFile);
  void Refresh();
  const tav::FSSpec& GetSourceFile() const { return mSourceFile; }
  const tav::FSSpec& GetExportDestination() const { return mExportDestination; }
  void SetExportDestination(const tav::FSSpec& inFile) { mExportDestination = inFile; }
  std::int32_t GetSourceFileSize() const { return mSourceFileSize; }
  std::int32_t GetSourceWidth() const { return mSourceWidth; }
  std::int32_t GetSourceHeight() const { return mSourceHeight; }
  const TimeRecord& GetDuration() const { return mDuration; }
  bool IsSettingsStored() const { return mSettingsStored; }
  // The source size, exchanged when the picture is turned by 90 or 270 degrees.
  std::int32_t GetDisplayWidth() const;
  std::int32_t GetDisplayHeight() const;

  // Geometry and output.
  void SetRotation(std::int32_t inDegrees);
  void SetFlipHorizontal(bool inFlip);
  void SetFlipVertical(bool inFlip);
  void ToggleFlipHorizontal() { SetFlipHorizontal(!mFlipHorizontal); }
  void ToggleFlipVertical() { SetFlipVertical(!mFlipVertical); }
  void SetCrop(std::int32_t inLeft, std::int32_t inTop, std::int32_t inRight, std::int32_t inBottom);
  void SetWatermarkImage(const tav::FSSpec& inFile);
  void SetWatermarkPlacement(std::int32_t inFlags) { mWatermarkPlacement = inFlags; }
  void SetKeepProportions(bool inKeep);
  void SetCustomSize(bool inCustom);
  void SetOutputWidth(std::int32_t inWidth);
  void SetOutputHeight(std::int32_t inHeight);

  std::int32_t GetRotation() const { return mRotation; }
  bool GetFlipHorizontal() const { return mFlipHorizontal; }
  bool GetFlipVertical() const { return mFlipVertical; }
  std::int32_t GetCropLeft() const { return mCropLeft; }
  std::int32_t GetCropRight() const { return mCropRight; }
  std::int32_t GetCropTop() const { return mCropTop; }
  std::int32_t GetCropBottom() const { return mCropBottom; }
  const tav::FSSpec& GetWatermarkImage() const { return mWatermarkImage; }
  std::int32_t GetWatermarkPlacement() const { return mWatermarkPlacement; }
  bool GetKeepProportions() const { return mKeepProportions; }
  bool GetCustomSize() const { return mCustomSize; }
  std::int32_t GetOutputWidth() const { return mOutputWidth; }
  std::int32_t GetOutputHeight() const { return mOutputHeight; }
  float GetAspect() const { return mAspect; }

  // Filters, in application order (1-based; nil out of range).
  ArrayIndex CountFilters() const { return mFilters.GetCount(); }
  tav::AtomContainer GetFilter(ArrayIndex inIndex) const;
  void AddFilter(tav::AtomContainer inFilter);
  void InsertFilter(ArrayIndex inIndex, tav::AtomContainer inFilter);
  // The removed container goes back to the caller undisposed.
  void RemoveFilter(ArrayIndex inIndex);
  void FilterChanged(ArrayIndex inIndex);

  // Compression segments along the time line, in time order.
  ArrayIndex CountVideoSegments() const { return mVideoSegments.GetCount(); }
  tav::AtomContainer GetVideoSegment(ArrayIndex inIndex) const;
  ArrayIndex CountAudioSegments() const { return mAudioSegments.GetCount(); }
  tav::AtomContainer GetAudioSegment(ArrayIndex inIndex) const;
  // Places a dropped setting at a time (length and tolerance may be nil) and returns its
  // index; a nil setting, or one the model already holds, places nothing and answers 0.
  ArrayIndex PlaceVideoSegment(tav::AtomContainer inSetting, const TimeRecord& inTime,
                               const TimeRecord* inLength = nullptr, const TimeRecord* inTolerance = nullptr);
  ArrayIndex PlaceAudioSegment(tav::AtomContainer inSetting, const TimeRecord& inTime);
  void RemoveVideoSegment(ArrayIndex inIndex);
  void RemoveAudioSegment(ArrayIndex inIndex);
  void VideoSegmentChanged(ArrayIndex inIndex);
  void AudioSegmentChanged(ArrayIndex inIndex);
  void SetVideoSegmentDepth(ArrayIndex inIndex, std::int16_t inDepth);
  void SetVideoSegmentQuality(ArrayIndex inIndex, std::int32_t inQuality);

  // Time ranges: the spans cut out of the movie.
  ArrayIndex CountTimeRanges() const { return mTimeRanges.GetCount(); }
  TimeRange* GetTimeRange(ArrayIndex inIndex) const;
  TimeRange* FindTimeRangeAt(const TimeRecord& inTime) const;
  void AddTimeRange(const TimeRange& inRange);
  void RemoveTimeRange(ArrayIndex inIndex);
  void TimeRangesChanged(ArrayIndex inIndex);
  // The list itself, for sorting before a conversion.
  TArray<TimeRange*>& GetTimeRangeList() { return mTimeRanges; }
  const TArray<char**>& GetFilterList() const { return mFilters; }
  const TArray<char**>& GetVideoSegmentList() const { return mVideoSegments; }
  const TArray<char**>& GetAudioSegmentList() const { return mAudioSegments; }

  // The settings record.
  tav::Handle WriteSettings() const;
  // Refuses a damaged record with LException: kEndOfFile when a length or count runs past
  // the end, kParamError for a time range whose scale is 0 or below, kInvalidAtomContainer
  // for a damaged container. Whatever was read before the failure stays applied.
  void ReadSettings(tav::Handle inRecord);

  void ClearFilters();
  void ClearVideoSegments();
  void ClearAudioSegments();
  void ClearTimeRanges();

 protected:
  void RecomputeAspect();
  void ClampCropToPicture();
  void FoldFlipsIntoHalfTurn();
  void AnnounceChange(std::int32_t inChange, ChangeParam inParam1 = 0) {
    Announce(kModelSender, inChange, inParam1);
  }

  // The segment rules, shared by video and audio; nothing here announces.
  ArrayIndex PlaceSegment(TArray<char**>& ioSegments, tav::AtomContainer inSetting, const TimeRecord& inTime,
                          const TimeRecord* inLength, const TimeRecord* inTolerance);
  void RemoveSegment(TArray<char**>& ioSegments, ArrayIndex inIndex);
  TimeRecord SnapTime(const TArray<char**>& inSegments, const TimeRecord& inTime,
                      const TimeRecord* inTolerance) const;

  tav::FSSpec mSourceFile;
  tav::FSSpec mExportDestination;
  TArray<char**> mFilters;
  TArray<char**> mVideoSegments;
  TArray<char**> mAudioSegments;
  TArray<TimeRange*> mTimeRanges;
  std::int32_t mCropLeft = 0;
  std::int32_t mCropRight = 32000;
  std::int32_t mCropTop = 0;
  std::int32_t mCropBottom = 32000;
  std::int32_t mRotation = 0;
  bool mFlipHorizontal = false;
  bool mFlipVertical = false;
  bool mKeepProportions = false;
  bool mCustomSize = false;
  tav::FSSpec mWatermarkImage;
  std::int32_t mWatermarkPlacement = kDefaultWatermarkPlacement;
  std::int32_t mOutputWidth = 0;
  std::int32_t mOutputHeight = 0;
  std::int32_t mSourceFileSize = 0;
  std::int32_t mSourceWidth = 0;
  std::int32_t mSourceHeight = 0;
  float mAspect = 0.0f;
  bool mSettingsStored = false;
  TimeRecord mDuration{0, 600};
};
