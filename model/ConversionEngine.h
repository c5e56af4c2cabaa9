// The conversion engine: one object per run. It renders every output frame of the source
// through the crop/turn/flip/scale matrix into one offscreen picture, filters it, lays the
// watermark over it, compresses it with the video setting that covers its time, converts
// or copies the sound, leaves the cut time ranges out and flattens the result into the
// output file. Nothing is written under the output's name unless the whole run succeeded.
//
// The model knows nothing of windows or effects: the progress window and the picture
// operations that live above the model reach the engine through the two interfaces below.
// The engine borrows them; they must outlive the run.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "framework/core/TArray.h"
#include "model/TemporaryFiles.h"
#include "model/TimeRange.h"
#include "platform/client/OwnedHandle.h"
#include "tav/MovieTypes.h"
#include "tav/MovieWriterTypes.h"
#include "tav/Types.h"

// Result of a cancel request polled in the video pass (the sound pass answers -128).
inline constexpr tav::OSErr kConversionCancelled = 901;

// Items of string list 1002 the engine shows or uses.
inline constexpr std::int16_t kConversionStrings = 1002;
inline constexpr std::int16_t kCaptionVideoPass = 27;
inline constexpr std::int16_t kCaptionSoundPass = 28;
inline constexpr std::int16_t kCaptionWriting = 29;
inline constexpr std::int16_t kCaptionTitle = 30;
inline constexpr std::int16_t kTemporaryFileName = 31;
// What item 31 holds, for a run without a resource file. Each run's temporary file is named
// after it with a part of its own: "Tavrel export-XXXXXX.tmp".
inline constexpr const char* kDefaultTemporaryName = "Tavrel export.tmp";

// The progress window as the engine sees it.
class IConversionProgress {
 public:
  virtual ~IConversionProgress() = default;
  // Builds and shows the window; the title names the source.
  virtual void Open(const tav::FSSpec& inSource) = 0;
  // inItem: an item of string list 1002.
  virtual void SetCaption(std::int16_t inItem) = 0;
  virtual void SetProgress(std::int32_t inPercent) = 0;
  // 0: video samples, 1: sound samples.
  virtual void SetGraphMode(std::int32_t inMode) = 0;
  // Durations in 1/600 s.
  virtual void AddVideoSample(std::int32_t inSize, std::int32_t inDuration, bool inKeyFrame) = 0;
  virtual void AddSoundSample(std::int32_t inSize, std::int32_t inDuration) = 0;
  // Lets the window handle its events; true once the user asked to stop.
  virtual bool IsCancelRequested() = 0;
  virtual void Close() = 0;
};

// Picture operations of the effects layer.
class IFrameProcessor {
 public:
  virtual ~IFrameProcessor() = default;
  virtual bool ApplyFilters(tav::GWorldPtr ioPicture, const TArray<tav::AtomContainer>& inFilters) = 0;
  // Moves ioRect within the frame by the watermark placement flags.
  virtual void PlaceRect(const tav::Rect& inFrame, tav::Rect& ioRect, std::int32_t inPlacement) = 0;
};

// What a run needs besides the model: both may be nil (no window; no filters and no
// watermark, a run that needs them fails with kParamError rather than dropping them).
// temporaryName is the pattern of the temporary file's name (see kDefaultTemporaryName).
struct SConversionServices {
  IConversionProgress* progress = nullptr;
  IFrameProcessor* frames = nullptr;
  std::string temporaryName = kDefaultTemporaryName;
};

// Geometry as Convert hands it over; crop in the order top, left, bottom, right.
struct SConversionGeometry {
  std::int16_t crop[4] = {0, 0, 0, 0};
  bool flipHorizontal = false;
  bool flipVertical = false;
  std::int32_t rotation = 0;
  std::int32_t outputWidth = 0;
  std::int32_t outputHeight = 0;
};

// The conversion parameters Convert builds from the model. The lists are the model's own,
// not copies.
struct SConversionParameters {
  SConversionGeometry geometry;
  tav::FSSpec watermarkImage;
  std::int32_t watermarkPlacement = 0;
  const TArray<tav::AtomContainer>* filters = nullptr;
  const TArray<tav::AtomContainer>* videoSegments = nullptr;
  const TArray<tav::AtomContainer>* audioSegments = nullptr;
  const TArray<TimeRange*>* timeRanges = nullptr;
};

// Constructs the engine, hands it the parameters one group at a time, runs it once.
tav::OSErr RunConversion(const tav::FSSpec& inSource, const tav::FSSpec& inOutput,
                         const SConversionParameters& inParameters, const SConversionServices& inServices);

class CompressionSequence {
 public:
  virtual ~CompressionSequence() = default;
};

// A video compression sequence for one segment's settings. Begun by the first frame; frames
// are queued (the library encodes them in the background where it can) and reach the media,
// and the progress graph, in order, each with its own duration. Complete() before the
// segment ends; destroying it drops what is still queued and releases its buffers.
class ImageCompressionSequence : public CompressionSequence {
 public:
  ImageCompressionSequence(tav::AtomContainer inSettings, tav::GWorldPtr inPicture, tav::Media inMedia,
                           IConversionProgress* inProgress);
  ImageCompressionSequence(const ImageCompressionSequence&) = delete;
  ImageCompressionSequence& operator=(const ImageCompressionSequence&) = delete;

  // Queues the picture as it is now, lasting inDuration (media time scale). The answer may
  // be an earlier frame's error, or that of adding it to the media.
  tav::OSErr CompressFrame(std::int64_t inDuration);
  // Waits for every queued frame and adds it to the media.
  tav::OSErr Complete();
  tav::AtomContainer GetSettings() const { return mSettings; }

 private:
  tav::OSErr Begin();
  static tav::OSErr FrameDone(const tav::EncodedFrame* inFrame, void* inRefCon);

  tav::AtomContainer mSettings;
  tav::GWorldPtr mPicture;
  tav::Media mMedia;
  IConversionProgress* mProgress;
  tav::OwnedHandle mData;                // a delivered frame on its way into the media
  tav::OwnedHandle mDescription;
  std::deque<std::int64_t> mDurations;   // of the frames queued and not yet delivered
  // Last, so it ends (dropping what is queued) before the buffers its frames reach go.
  tav::OwnedSequence mSequence;
};

// The sound pass keeps its sequence only to match the video side; the platform's sound
// conversion keeps its own state in the media.
class AudioCompressionSequence : public CompressionSequence {};

class ConversionEngine {
 public:
  ConversionEngine(const tav::FSSpec& inSource, const tav::FSSpec& inOutput, const SConversionServices& inServices);
  ~ConversionEngine();
  ConversionEngine(const ConversionEngine&) = delete;
  ConversionEngine& operator=(const ConversionEngine&) = delete;

  void SetGeometry(const SConversionGeometry& inGeometry) { mGeometry = inGeometry; }
  void SetWatermark(const tav::FSSpec& inImage, std::int32_t inPlacement) {
    mWatermarkFile = inImage;
    mWatermarkPlacement = inPlacement;
  }
  void SetFilters(const TArray<tav::AtomContainer>* inFilters) { mFilters = inFilters; }
  void SetVideoSegments(const TArray<tav::AtomContainer>* inSegments) { mVideoSegments = inSegments; }
  void SetAudioSegments(const TArray<tav::AtomContainer>* inSegments) { mAudioSegments = inSegments; }
  void SetTimeRanges(const TArray<TimeRange*>* inRanges) { mTimeRanges = inRanges; }

  // 0, the first error, or 0 after a cancel (with no output written).
  tav::OSErr Run();

  // The temporary movie beside the output, while the run holds it.
  const tav::FSSpec& GetTemporaryFile() const { return mTemporaryFile.GetSpec(); }

 private:
  struct Span {
    std::int64_t start = 0;
    std::int64_t end = 0;
    tav::AtomContainer settings = nullptr;
  };

  tav::OSErr OpenSource();
  tav::OSErr CreateTemporaryMovie();
  tav::OSErr BuildMatrix();
  tav::OSErr MakeOffscreen();
  tav::OSErr VideoPass();
  tav::OSErr SoundPass();
  tav::OSErr CopySound();
  tav::OSErr Finish(tav::OSErr inResult);
  void OpenWatermark();
  void DrawWatermark();

  // Spans in the source's current time scale.
  std::vector<Span> SegmentSpans() const;
  std::vector<Span> RangeSpans() const;
  std::int64_t SkipRanges(const std::vector<Span>& inRanges, std::int64_t inTime) const;
  bool UpdateProgress(std::int64_t inDone, std::int64_t inTotal, tav::TimeScale inScale);
  static std::int16_t SoundProgress(std::int32_t inDone, std::int32_t inTotal, void* inRefCon);

  tav::FSSpec mSourceFile;
  tav::FSSpec mOutputFile;
  TemporaryFile mTemporaryFile;
  SConversionServices mServices;

  SConversionGeometry mGeometry;
  tav::FSSpec mWatermarkFile;
  std::int32_t mWatermarkPlacement = 0;
  const TArray<tav::AtomContainer>* mFilters = nullptr;
  const TArray<tav::AtomContainer>* mVideoSegments = nullptr;
  const TArray<tav::AtomContainer>* mAudioSegments = nullptr;
  const TArray<TimeRange*>* mTimeRanges = nullptr;

  // Declared in the order they are made, so they go in reverse: the importer that draws into
  // the offscreen, the offscreen the source movie draws into, the output file, the movies.
  tav::OwnedMovie mSource;
  tav::OwnedMovie mOutput;
  tav::OwnedMovieFile mOutputMovieFile;
  tav::OwnedGWorld mOffscreen;
  tav::Rect mFrame{};
  tav::OwnedImporter mWatermark;
  bool mHasVideo = false;
  bool mHasSound = false;
  tav::Media mCopiedSoundMedia = nullptr;
  std::unique_ptr<CompressionSequence> mSequence;

  std::int32_t mLastPercent = -1;
  std::int64_t mLastProgressTick = 0;
  bool mCancelled = false;
  // Sound pass progress: where the current stretch starts and how the graph is fed.
  std::int64_t mStretchStart = 0;
  std::int64_t mStretchLength = 0;
  std::int64_t mSoundTotal = 0;
  std::int32_t mSoundRate = 0;
  std::int32_t mLastSoundFrames = 0;
  std::int64_t mLastFileSize = 0;
};
