/*
 * Converts a source movie into a new one by drawing, compressing and writing its frames and sound.
 * RunConversion gives the model's geometry, watermark, filters, segments and time ranges to a
 * ConversionEngine, and Run performs the steps in a fixed order. It opens the source, turns
 * geometry into a matrix on the source movie, makes an offscreen picture the source draws into and
 * creates a temporary movie next to the output. The video pass renders every kept frame, applies
 * the filters and the watermark, and feeds it to an ImageCompressionSequence for the covering
 * segment. The sound pass converts or copies the sound without the cut ranges, and Finish flattens
 * the temporary movie into the output and removes it.
 */
#include "model/ConversionEngine.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

#include "model/CKestroDocModel.h"
#include "platform/client/Platform.h"
#include "platform/client/SettingsContainers.h"
#include "tav/CompressionSettings.h"
#include "tav/ImageDescription.h"

namespace {

// Creator of both the temporary movie file and the flattened output.
constexpr tav::OSType kCreator = tav::FourCC("TVOD");
constexpr std::int32_t kCreateFlags = tav::kCreateMovieFileDeleteCurFile | tav::kCreateMovieFileDontCreateResFile;
constexpr std::int32_t kFlattenFlags = tav::kFlattenAddMovieToDataFork | tav::kFlattenCompressMovieResource |
                                       tav::kFlattenForceMovieResourceBeforeMovieData;
constexpr std::int32_t kEnabledOfCharacteristic = tav::kMovieTrackCharacteristic | tav::kMovieTrackEnabledOnly;
// The output video media counts time at 600 units a second; frame durations are rescaled into it.
constexpr tav::TimeScale kVideoMediaScale = 600;
// 1.0 in 16.16 fixed point, used as a playback rate and as a unit scale factor.
constexpr tav::Fixed kRateOne = 0x10000;
constexpr std::int16_t kFullVolume = 0x100;
// A progress update with an unchanged percentage still goes out after 30 ticks, half a second.
constexpr std::int64_t kProgressTicks = 30;
// Added to the offscreen's pixel bytes in MakeOffscreen's free-memory check.
constexpr std::int32_t kOffscreenSlack = 4069;

// A whole value in 16.16 fixed point, so it must stay within ±32767. Example: 320 becomes
// 0x1400000.
tav::Fixed ToFixed(std::int32_t inValue) { return tav::Fixed(inValue * 65536); }

std::int64_t Ticks() {
  using namespace std::chrono;
  // Sixtieths of a second on the steady clock, for progress pacing only.
  return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count() * 60 / 1000000;
}

// inValue at inScale converted to inToScale, rounded to nearest.
std::int64_t Rescale(std::int64_t inValue, std::int64_t inScale, std::int64_t inToScale) {
  // Rounds half up for values of 0 and above. Example: 1001 at 30000 to 600 gives (1201200 +
  // 30000) / 60000 = 20.
  if (inScale <= 0) return 0;
  return (inValue * inToScale * 2 + inScale) / (inScale * 2);
}

// A setting's video record; a setting without one compresses uncompressed at the defaults.
tav::client::VideoSettingsRecord VideoOf(tav::AtomContainer inSetting) {
  tav::client::VideoSettingsRecord record =
      tav::client::ReadVideoSettings(inSetting).value_or(tav::client::VideoSettingsRecord{});
  // A codec type of 0 falls back to uncompressed "raw ".
  if (record.spatial.codecType == 0) record.spatial.codecType = tav::FourCC("raw ");
  return record;
}

// Frames per second times ten, rounded; 0 when the setting gives no rate.
std::int64_t TenthsFrameRate(tav::AtomContainer inSetting) {
  const tav::Fixed rate = VideoOf(inSetting).temporal.frameRate;
  if (rate <= 0) return 0;
  // Example: 29.97 fps gives 299.7, rounded to 300.
  return (std::int64_t(rate) * 10 + 0x8000) >> 16;
}

// A setting without a sound record is uncompressed at the defaults.
tav::SoundSettings SoundOf(tav::AtomContainer inSetting) {
  tav::SoundSettings sound = tav::client::ReadSoundSettings(inSetting)
                                 .value_or(tav::client::SoundSettingsRecord{{.compressionType = tav::FourCC("NONE")}})
                                 .sound;
  // A record that names no compression also falls back to uncompressed sound.
  if (sound.compressionType == 0) sound.compressionType = tav::FourCC("NONE");
  return sound;
}

tav::OSErr MoviesErrorOr(tav::OSErr inFallback) {
  const tav::OSErr error = tav::GetMoviesError();
  // The movie layer's last error wins; the fallback covers calls that failed without setting one.
  return error != tav::err::kNoErr ? error : inFallback;
}

// The program's code for an output size the compressor refuses ("The output size is not valid.").
constexpr tav::OSErr kOutputSizeNotValid = 10012;

std::int64_t FileSize(const tav::FSSpec& inFile) {
  tav::CatalogInfo info;
  // A file that cannot be read counts as empty, which the sound graph treats as no growth.
  return tav::GetCatalogInfo(&inFile, &info) == tav::err::kNoErr ? std::int64_t(info.dataLength) : 0;
}

}  // namespace

// ImageCompressionSequence -----------------------------------------------------------------

ImageCompressionSequence::ImageCompressionSequence(tav::AtomContainer inSettings, tav::GWorldPtr inPicture,
                                                   tav::Media inMedia, IConversionProgress* inProgress)
    : mSettings(inSettings), mPicture(inPicture), mMedia(inMedia), mProgress(inProgress) {}

tav::OSErr ImageCompressionSequence::Begin() {
  const tav::client::VideoSettingsRecord video = VideoOf(mSettings);
  const tav::SpatialSettings& spatial = video.spatial;
  const tav::TemporalSettings& temporal = video.temporal;
  std::int32_t maxSize = 0;
  // The buffer size comes from the compressor for this picture at the requested depth and quality.
  if (const tav::OSErr error = tav::GetMaxCompressionSize(mPicture, nullptr, spatial.depth, spatial.spatialQuality,
                                                          spatial.codecType, spatial.codec, &maxSize)) {
    // Refused at the compressor's own depth too: it is the frame size the compressor cannot
    // take (DV's fixed sizes, DNxHR's minimum), which the user is told as such.
    if (error == tav::err::kParamError &&
        tav::GetMaxCompressionSize(mPicture, nullptr, 0, spatial.spatialQuality, spatial.codecType, spatial.codec,
                                   &maxSize) == tav::err::kParamError)
      return kOutputSizeNotValid;
    return error;
  }
  // mData holds the largest frame the compressor can make, which FrameDone checks against.
  mData.reset(tav::NewHandle(maxSize));
  mDescription.reset(tav::NewHandle(0));
  if (!mData || !mDescription) return tav::err::kMemoryFull;
  if (const tav::OSErr error = tav::CompressSequenceBegin(
          mSequence.out(), mPicture, nullptr, spatial.depth, spatial.codecType, spatial.codec, spatial.spatialQuality,
          temporal.temporalQuality, temporal.keyFrameRate, 0, mDescription.get()))
    return error;
  // Frame rate and data rate are handed on only when the setting gives positive values; otherwise
  // the compressor uses its defaults.
  if (temporal.frameRate > 0) tav::SetCSequenceFrameRate(mSequence.get(), temporal.frameRate);
  if (const tav::DataRateSettings* rate = &video.dataRate; rate->dataRate > 0) {
    tav::DataRateParams params;
    params.dataRate = rate->dataRate;
    params.frameDuration = rate->frameDuration;
    params.keyFrameRate = temporal.keyFrameRate;
    params.minSpatialQuality = rate->minSpatialQuality;
    params.minTemporalQuality = rate->minTemporalQuality;
    tav::SetCSequenceDataRateParams(mSequence.get(), &params);
  }
  return tav::err::kNoErr;
}

tav::OSErr ImageCompressionSequence::CompressFrame(std::int64_t inDuration) {
  if (!mSequence) {
    // The compressor starts only with the first frame, so a segment that gets no frames never
    // opens one.
    if (const tav::OSErr error = Begin()) return error;
  }
  // Any error ends the pass, so the durations need no repair after one.
  mDurations.push_back(inDuration);
  // Frames are queued. Each duration waits in mDurations until FrameDone takes the front one, so
  // completions must arrive in queue order.
  return tav::CompressSequenceFrameQueued(mSequence.get(), mPicture, nullptr, 0, FrameDone, this);
}

tav::OSErr ImageCompressionSequence::Complete() {
  return mSequence ? tav::CompleteSequenceFrames(mSequence.get()) : tav::err::kNoErr;
}

tav::OSErr ImageCompressionSequence::FrameDone(const tav::EncodedFrame* inFrame, void* inRefCon) {
  auto& sequence = *static_cast<ImageCompressionSequence*>(inRefCon);
  // A callback with no duration waiting fails rather than guessing one.
  if (sequence.mDurations.empty()) return tav::err::kParamError;
  const std::int64_t duration = sequence.mDurations.front();
  sequence.mDurations.pop_front();
  // mData holds the largest frame the compressor can make.
  if (inFrame->dataSize > tav::GetHandleSize(sequence.mData.get())) return tav::err::kCodecError;
  std::memcpy(*sequence.mData.get(), inFrame->data, std::size_t(inFrame->dataSize));
  if (const tav::OSErr error =
          tav::AddMediaSample(sequence.mMedia, sequence.mData.get(), 0, inFrame->dataSize, tav::TimeValue(duration),
                              inFrame->description, 1, inFrame->keyFrame ? 0 : tav::kMediaSampleNotSync, nullptr))
    return error;
  if (sequence.mProgress) sequence.mProgress->AddVideoSample(inFrame->dataSize, std::int32_t(duration), inFrame->keyFrame);
  return tav::err::kNoErr;
}

// ConversionEngine -------------------------------------------------------------------------

ConversionEngine::ConversionEngine(const tav::FSSpec& inSource, const tav::FSSpec& inOutput,
                                   const SConversionServices& inServices)
    : mSourceFile(inSource), mOutputFile(inOutput), mServices(inServices) {}

ConversionEngine::~ConversionEngine() {
  // The sequence compresses from the offscreen's pixels: it ends while they are still locked.
  mSequence.reset();
  // Pixels were locked in MakeOffscreen for the whole run; they are unlocked only after the
  // sequence is gone.
  if (mOffscreen) tav::UnlockPixels(mOffscreen.get());
}

tav::OSErr ConversionEngine::OpenSource() {
  tav::OwnedMovieFile file;
  // Read-only. The movie file closes on return while the movie stays open in mSource.
  if (const tav::OSErr error = tav::OpenMovieFile(&mSourceFile, file.out(), 1)) return error;
  const tav::OSErr error = tav::NewMovieFromFile(mSource.out(), file.get(), 1);
  if (error) mSource.release();
  return error;
}

tav::OSErr ConversionEngine::CreateTemporaryMovie() {
  // The temporary movie sits beside the output, in the same folder, under a name of its own.
  const std::string output(reinterpret_cast<const char*>(mOutputFile.name) + 1, mOutputFile.name[0]);
  // An empty name from the services falls back to kDefaultTemporaryName.
  const std::string& pattern = mServices.temporaryName.empty() ? std::string(kDefaultTemporaryName)
                                                               : mServices.temporaryName;
  if (const tav::OSErr error = mTemporaryFile.Create(output, pattern)) return error;
  // The file is ours alone now; the movie file replaces its (empty) contents.
  const tav::FSSpec& file = mTemporaryFile.GetSpec();
  const tav::OSErr error = tav::CreateMovieFile(&file, kCreator, 0, kCreateFlags, mOutputMovieFile.out(), mOutput.out());
  // A failed movie file takes the just-created temporary file with it, so nothing is left beside
  // the output.
  if (error) {
    mOutputMovieFile.release();
    mOutput.release();
    mTemporaryFile.Remove();
  }
  return error;
}

// The steps are applied in this order: flips, rotation with a shift back to positive coordinates,
// the crop offset, and then an optional scale to the output size. Rotations other than 90, 180 and
// 270 get no shift back.
tav::OSErr ConversionEngine::BuildMatrix() {
  tav::Rect natural;
  tav::GetMovieNaturalBoundsRect(mSource.get(), &natural);
  const std::int32_t width = natural.right - natural.left;
  const std::int32_t height = natural.bottom - natural.top;
  tav::MatrixRecord matrix;
  tav::SetIdentityMatrix(&matrix);
  if (mGeometry.flipHorizontal) {
    tav::ScaleMatrix(&matrix, -kRateOne, kRateOne, 0, 0);
    tav::TranslateMatrix(&matrix, ToFixed(width), 0);
  }
  if (mGeometry.flipVertical) {
    tav::ScaleMatrix(&matrix, kRateOne, -kRateOne, 0, 0);
    tav::TranslateMatrix(&matrix, 0, ToFixed(height));
  }
  const std::int32_t rotation = mGeometry.rotation;
  if (rotation != 0) {
    tav::RotateMatrix(&matrix, ToFixed(rotation), 0, 0);
    if (rotation == 90) tav::TranslateMatrix(&matrix, ToFixed(height), 0);
    if (rotation == 180) tav::TranslateMatrix(&matrix, ToFixed(width), ToFixed(height));
    if (rotation == 270) tav::TranslateMatrix(&matrix, 0, ToFixed(width));
  }
  // The crop is kept inside the turned picture: the model's "whole picture" is 0..32000.
  const bool turned = rotation == 90 || rotation == 270;
  const std::int32_t turnedWidth = turned ? height : width;
  const std::int32_t turnedHeight = turned ? width : height;
  const std::int32_t top = std::clamp<std::int32_t>(mGeometry.crop[0], 0, turnedHeight);
  const std::int32_t left = std::clamp<std::int32_t>(mGeometry.crop[1], 0, turnedWidth);
  // Bottom and right are clamped no lower than top and left, so a crossed crop gives an empty
  // frame rather than a negative one.
  const std::int32_t bottom = std::clamp<std::int32_t>(mGeometry.crop[2], top, turnedHeight);
  const std::int32_t right = std::clamp<std::int32_t>(mGeometry.crop[3], left, turnedWidth);
  tav::TranslateMatrix(&matrix, ToFixed(-left), ToFixed(-top));
  mFrame = tav::Rect{0, 0, std::int16_t(bottom - top), std::int16_t(right - left)};
  // Scaling needs both output sizes; with either at 0 the frame is the cropped size.
  if (mGeometry.outputWidth > 0 && mGeometry.outputHeight > 0) {
    tav::MatrixRecord scale;
    const tav::Rect output{0, 0, std::int16_t(mGeometry.outputHeight), std::int16_t(mGeometry.outputWidth)};
    tav::RectMatrix(&scale, &mFrame, &output);
    tav::ConcatMatrix(&matrix, &scale);
    matrix = scale;
    mFrame = output;
  }
  // An empty frame fails a source with video; a sound-only source gets a 1 by 1 frame so later
  // sizes stay valid.
  if (mFrame.right <= 0 || mFrame.bottom <= 0) {
    // A source without pictures still converts its sound.
    if (mHasVideo) return tav::err::kParamError;
    mFrame = tav::Rect{0, 0, 1, 1};
  }
  // Setting the matrix on the source makes every later MoviesTask draw the frame already turned,
  // cropped and scaled.
  tav::SetMovieMatrix(mSource.get(), &matrix);
  return tav::err::kNoErr;
}

tav::OSErr ConversionEngine::MakeOffscreen() {
  // Four bytes a pixel plus slack must be free before the 24-bit offscreen is made. Example: 320
  // by 240 needs 307200 bytes plus the slack.
  const std::int64_t needed = std::int64_t(mFrame.right) * mFrame.bottom * 4 + kOffscreenSlack;
  if (tav::FreeMem() < needed) return tav::err::kMemoryFull;
  if (const tav::OSErr error = tav::NewGWorld(mOffscreen.out(), 24, &mFrame, 0)) return error;
  tav::LockPixels(mOffscreen.get());
  // The source draws into the offscreen from here on; MoviesTask draws its first frame.
  tav::SetMovieGWorld(mSource.get(), mOffscreen.get());
  tav::MoviesTask(mSource.get(), 0);
  return tav::err::kNoErr;
}

std::vector<ConversionEngine::Span> ConversionEngine::SegmentSpans() const {
  std::vector<Span> spans;
  if (!mVideoSegments) return spans;
  const tav::TimeScale scale = tav::GetMovieTimeScale(mSource.get());
  for (tav::AtomContainer segment : *mVideoSegments) {
    TimeRange span;
    GetSegmentSpan(segment, span);
    // Spans keep the model's list order and point at its containers without owning them.
    spans.push_back({span.start.GetValueAtScale(scale), span.end.GetValueAtScale(scale), segment});
  }
  return spans;
}

std::vector<ConversionEngine::Span> ConversionEngine::RangeSpans() const {
  std::vector<Span> spans;
  if (!mTimeRanges) return spans;
  const tav::TimeScale scale = tav::GetMovieTimeScale(mSource.get());
  for (const TimeRange* range : *mTimeRanges) {
    if (!range) continue;
    const std::int64_t start = range->start.GetValueAtScale(scale), end = range->end.GetValueAtScale(scale);
    // Null ranges and ranges that are empty or inverted at the source scale are dropped.
    if (end > start) spans.push_back({start, end, nullptr});
  }
  // SkipRanges needs the ranges in start order.
  std::sort(spans.begin(), spans.end(), [](const Span& a, const Span& b) { return a.start < b.start; });
  return spans;
}

std::int64_t ConversionEngine::SkipRanges(const std::vector<Span>& inRanges, std::int64_t inTime) const {
  // Sorted by start, so one walk also passes overlapping and touching ranges.
  for (const Span& range : inRanges) {
    // Example with ranges 10–20, 15–30 and 30–40 and time 12: the walk goes to 20, then 30, then
    // 40.
    if (range.start <= inTime && inTime < range.end) inTime = range.end;
  }
  return inTime;
}

bool ConversionEngine::UpdateProgress(std::int64_t inDone, std::int64_t inTotal, tav::TimeScale inScale) {
  // Without a progress window nothing is reported, and a run can never be cancelled.
  if (!mServices.progress) return false;
  // Tenths of a second, truncated.
  const std::int64_t doneTenths = inDone * 10 / std::max<std::int64_t>(inScale, 1);
  const std::int64_t totalTenths = inTotal * 10 / std::max<std::int64_t>(inScale, 1);
  // Example at scale 600: 450 of 900 gives 7 and 15 tenths, so 46 percent.
  const std::int32_t percent = totalTenths > 0 ? std::int32_t(std::clamp<std::int64_t>(100 * doneTenths / totalTenths, 0, 100)) : 0;
  const std::int64_t now = Ticks();
  if (percent != mLastPercent || now - mLastProgressTick >= kProgressTicks) {
    mServices.progress->SetProgress(percent);
    mLastPercent = percent;
    mLastProgressTick = now;
  }
  // Once a cancel is seen it stays set for the rest of the run.
  if (mServices.progress->IsCancelRequested()) mCancelled = true;
  return mCancelled;
}

void ConversionEngine::OpenWatermark() {
  // An empty name means no watermark. Each failure below also just leaves the run without one.
  if (mWatermarkFile.name[0] == 0) return;
  tav::OwnedImporter owned;
  if (tav::GetGraphicsImporterForFile(&mWatermarkFile, owned.out()) != tav::err::kNoErr || !owned) return;
  const tav::GraphicsImportComponent importer = owned.get();
  bool valid = false;
  if (tav::GraphicsImportValidate(importer, &valid) != tav::err::kNoErr || !valid) return;
  tav::Rect bounds;
  tav::GraphicsImportGetNaturalBounds(importer, &bounds);
  tav::Rect placed{0, 0, std::int16_t(bounds.bottom - bounds.top), std::int16_t(bounds.right - bounds.left)};
  // frames is present here, because Run refuses a watermark with video when there is no frames
  // service and only the video pass calls this.
  mServices.frames->PlaceRect(mFrame, placed, mWatermarkPlacement);
  tav::GraphicsImportSetGWorld(importer, mOffscreen.get());
  tav::GraphicsImportSetBoundsRect(importer, &placed);
  tav::GraphicsImportSetGraphicsMode(importer, tav::kGraphicsModeStraightAlpha, nullptr);
  // The importer is kept only after every step has succeeded; otherwise its owner disposes it
  // here.
  mWatermark = std::move(owned);
}

void ConversionEngine::DrawWatermark() {
  if (!mWatermark) return;
  // The current GWorld is restored so other drawing is not sent into the offscreen.
  tav::GWorldPtr previous = tav::GetGWorld();
  tav::SetGWorld(mOffscreen.get());
  tav::GraphicsImportDraw(mWatermark.get());
  tav::SetGWorld(previous);
}

tav::OSErr ConversionEngine::VideoPass() {
  const tav::TimeScale scale = tav::GetMovieTimeScale(mSource.get());
  const std::int64_t duration = tav::GetMovieDuration(mSource.get());
  if (mServices.progress) {
    mServices.progress->SetCaption(kCaptionVideoPass);
  }
  // The track is sized by the final frame, which is the cropped or scaled picture.
  tav::Track track = tav::NewMovieTrack(mOutput.get(), ToFixed(mFrame.right), ToFixed(mFrame.bottom), 0);
  if (!track) return MoviesErrorOr(tav::err::kMemoryFull);
  tav::Media media = tav::NewTrackMedia(track, tav::FourCC("vide"), kVideoMediaScale, nullptr, 0);
  if (!media) return MoviesErrorOr(tav::err::kMemoryFull);
  if (const tav::OSErr error = tav::BeginMediaEdits(media)) return error;
  OpenWatermark();
  if (mServices.progress) mServices.progress->SetGraphMode(0);

  const std::vector<Span> segments = SegmentSpans();
  const std::vector<Span> ranges = RangeSpans();
  const tav::OSType visual = tav::kVisualMediaCharacteristic;
  std::int64_t time = 0;
  std::int64_t written = 0;  // output time so far, in the source's scale
  const Span* previous = nullptr;
  const Span* anchorSegment = nullptr;
  // The anchor is the start of the current run of frames at one segment's fixed rate. anchorNext
  // is where the next frame must begin for that run to continue.
  std::int64_t anchorTime = 0, anchorFrames = 0, anchorNext = -1;
  tav::OSErr result = tav::err::kNoErr;
  while (time < duration) {
    // Progress and cancel are checked once per frame.
    if (UpdateProgress(time, duration, scale)) {
      result = kConversionCancelled;
      break;
    }
    // Cut ranges are jumped over and never reach the output.
    time = SkipRanges(ranges, time);
    if (time >= duration) break;

    // The covering segment; a time no segment covers takes the nearest one.
    const Span* covering = nullptr;
    std::int64_t nearest = INT64_MAX;
    // Without a covering segment the nearest wins. Example: segments 0–100 and 200–300 at time 150
    // give distances 51 and 50, so the second is chosen. covering is null only when there are no
    // segments.
    for (const Span& segment : segments) {
      if (segment.start <= time && time < segment.end) {
        covering = &segment;
        break;
      }
      const std::int64_t distance = time < segment.start ? segment.start - time : time - segment.end + 1;
      if (distance < nearest) {
        nearest = distance;
        covering = &segment;
      }
    }

    // How long the frame lasts: the segment's rate, or the source's own frame times.
    const std::int64_t tenths = covering ? TenthsFrameRate(covering->settings) : 0;
    std::int64_t end = 0;
    if (tenths > 0) {
      // Frame times count from where the run of frames began, so that a rate the time
      // scale cannot hold (30 fps at 1000) does not drift.
      if (covering != anchorSegment || time != anchorNext) {
        anchorSegment = covering;
        anchorTime = time;
        anchorFrames = 0;
      }
      // Frame n ends at n frame times from the anchor, rounded. Example at 30 fps and scale 1000:
      // 33, 67, 100, rather than adding 33 each time and reaching 99.
      const std::int64_t offset = ((anchorFrames + 1) * scale * 10 * 2 + tenths) / (2 * tenths);
      // Each frame moves forward at least one unit, so the loop always advances.
      end = std::max(anchorTime + offset, time + 1);
    } else {
      tav::TimeValue next = -1;
      tav::GetMovieNextInterestingTime(mSource.get(), tav::kNextTimeMediaSample, 1, &visual, tav::TimeValue(time),
                                       kRateOne, &next, nullptr);
      // Without a further sample, the frame lasts to the end of the movie.
      end = next > time ? next : duration;
    }
    const std::int64_t naturalEnd = end;
    // A frame stops at its segment's end, at the next segment, at a cut and at the end.
    if (covering && covering->start <= time && covering->end > time) end = std::min(end, covering->end);
    for (const Span& segment : segments) {
      if (segment.start > time) end = std::min(end, segment.start);
    }
    for (const Span& range : ranges) {
      if (range.start > time) end = std::min(end, range.start);
    }
    end = std::min(end, duration);
    // Only an unclipped frame continues the run; a clipped one makes the next frame start a new
    // anchor.
    if (end == naturalEnd) {
      anchorNext = end;
      ++anchorFrames;
    } else {
      anchorNext = -1;
    }

    // Durations come from the cumulative output time, so rounding never builds up. Example: frames
    // of 33 at scale 1000 become 20, 20 and 19 at 600.
    const std::int64_t mediaDuration =
        Rescale(written + end - time, scale, kVideoMediaScale) - Rescale(written, scale, kVideoMediaScale);
    // A frame that rounds to zero output time is neither drawn nor counted.
    if (mediaDuration > 0) {
      tav::SetMovieTimeValue(mSource.get(), tav::TimeValue(time));
      tav::MoviesTask(mSource.get(), 0);
      // A filter that does not render fails the run: an unfiltered frame is not what was asked for.
      if (mFilters && mFilters->GetCount() > 0 && !mServices.frames->ApplyFilters(mOffscreen.get(), *mFilters)) {
        result = tav::err::kCodecError;
        break;
      }
      DrawWatermark();
      // A change of segment gets a new sequence, so each segment compresses with its own settings;
      // a null setting uses uncompressed defaults.
      if (!mSequence || covering != previous) {
        // The last segment's frames reach the media before the next segment's.
        if (mSequence && (result = static_cast<ImageCompressionSequence&>(*mSequence).Complete())) break;
        mSequence.reset();
        mSequence = std::make_unique<ImageCompressionSequence>(covering ? covering->settings : nullptr, mOffscreen.get(),
                                                               media, mServices.progress);
        previous = covering;
      }
      if ((result = static_cast<ImageCompressionSequence&>(*mSequence).CompressFrame(mediaDuration))) break;
      // written counts only output time, so cut ranges and skipped frames add nothing.
      written += end - time;
    }
    time = end;
  }
  // What is still queued goes into the media; after a cancel or an error it is dropped,
  // as nothing is written then.
  if (!result && mSequence) result = static_cast<ImageCompressionSequence&>(*mSequence).Complete();
  mSequence.reset();
  // Media edits are always ended. The pass's own error is reported before the error from ending
  // the edits.
  const tav::OSErr ended = tav::EndMediaEdits(media);
  if (result) return result;
  if (ended) return ended;
  const tav::TimeValue mediaLength = tav::GetMediaDuration(media);
  // The whole media goes into the track from time 0 at normal rate.
  if (mediaLength > 0) return tav::InsertMediaIntoTrack(track, 0, 0, mediaLength, kRateOne);
  return tav::err::kNoErr;
}

std::int16_t ConversionEngine::SoundProgress(std::int32_t inDone, std::int32_t inTotal, void* inRefCon) {
  auto& engine = *static_cast<ConversionEngine*>(inRefCon);
  if (engine.mServices.progress) {
    // The graph gets what reached the file since the last call.
    const std::int32_t frames = inDone - engine.mLastSoundFrames;
    if (frames > 0 && engine.mSoundRate > 0) {
      const std::int64_t fileSize = FileSize(engine.mTemporaryFile.GetSpec());
      const std::int64_t bytes = std::max<std::int64_t>(fileSize - engine.mLastFileSize, 0);
      engine.mLastFileSize = std::max(fileSize, engine.mLastFileSize);
      engine.mLastSoundFrames = inDone;
      // Frames in 600ths of a second, rounded. Example: 22050 frames at 44100 Hz give 300.
      const std::int64_t sixHundredths =
          std::min<std::int64_t>((std::int64_t(frames) * 600 * 2 + engine.mSoundRate) / (2 * engine.mSoundRate),
                                 0x7FFFFFFF);
      engine.mServices.progress->AddSoundSample(std::int32_t(std::min<std::int64_t>(bytes, 0x7FFFFFFF)),
                                                std::int32_t(sixHundredths));
    }
  }
  // Progress counts the whole stretch in proportion to inDone and inTotal, from the stretch's
  // start.
  const std::int64_t done =
      engine.mStretchStart + (inTotal > 0 ? engine.mStretchLength * inDone / inTotal : 0);
  if (engine.UpdateProgress(done, engine.mSoundTotal, tav::GetMovieTimeScale(engine.mSource.get())))
    return tav::err::kUserCancelled;
  return 0;
}

tav::OSErr ConversionEngine::SoundPass() {
  if (mServices.progress) {
    mServices.progress->SetCaption(kCaptionSoundPass);
    mServices.progress->SetProgress(0);
    mServices.progress->SetGraphMode(1);
  }
  mLastPercent = 0;
  // The source takes the output's time scale before any spans are read, so all times below are in
  // that scale.
  tav::SetMovieTimeScale(mSource.get(), tav::GetMovieTimeScale(mOutput.get()));
  if (!mAudioSegments || mAudioSegments->GetCount() == 0) return CopySound();

  // Only the first audio setting is used, and it applies to all the sound.
  const tav::SoundSettings sound = SoundOf((*mAudioSegments)[1]);
  tav::Track track = tav::NewMovieTrack(mOutput.get(), 0, 0, kFullVolume);
  if (!track) return MoviesErrorOr(tav::err::kMemoryFull);
  // The media scale is the whole part of the sample rate; 44100 Hz gives 44100.
  tav::Media media = tav::NewTrackMedia(track, tav::FourCC("soun"), tav::TimeScale(sound.sampleRate >> 16), nullptr, 0);
  if (!media) return MoviesErrorOr(tav::err::kParamError);
  if (const tav::OSErr error = tav::BeginMediaEdits(media)) return error;

  const std::vector<Span> ranges = RangeSpans();
  const std::int64_t duration = tav::GetMovieDuration(mSource.get());
  mSoundTotal = duration;
  mSoundRate = std::int32_t(sound.sampleRate >> 16);
  mLastFileSize = FileSize(mTemporaryFile.GetSpec());
  tav::OSErr result = tav::err::kNoErr;
  std::int64_t time = 0;
  while (time < duration) {
    time = SkipRanges(ranges, time);
    if (UpdateProgress(time, duration, tav::GetMovieTimeScale(mSource.get()))) {
      result = tav::err::kUserCancelled;
      break;
    }
    if (time >= duration) break;
    // Each stretch runs to the next cut or the end, so the cut ranges are never converted.
    std::int64_t end = duration;
    for (const Span& range : ranges) {
      if (range.start > time) {
        end = std::min(end, range.start);
      }
    }
    mStretchStart = time;
    mStretchLength = end - time;
    // Frame counts start again with each stretch's conversion.
    mLastSoundFrames = 0;
    result = tav::ConvertMovieSound(mSource.get(), tav::TimeValue(time), tav::TimeValue(end - time),
                                    sound.compressionType, sound.sampleRate, sound.channelCount, sound.sampleSize,
                                    media, &ConversionEngine::SoundProgress, this);
    if (result) break;
    time = end;
  }
  const tav::OSErr ended = tav::EndMediaEdits(media);
  if (result) return result;
  if (ended) return ended;
  const tav::TimeValue mediaLength = tav::GetMediaDuration(media);
  if (mediaLength > 0) return tav::InsertMediaIntoTrack(track, 0, 0, mediaLength, kRateOne);
  return tav::err::kNoErr;
}

tav::OSErr ConversionEngine::CopySound() {
  const std::int32_t trackIndex =
      tav::GetMovieIndTrackType(mSource.get(), 1, tav::kAudioMediaCharacteristic, kEnabledOfCharacteristic);
  // A source without an enabled sound track adds no track.
  if (trackIndex == 0) return tav::err::kNoErr;
  tav::Track track = tav::NewMovieTrack(mOutput.get(), 0, 0, kFullVolume);
  if (!track) return MoviesErrorOr(tav::err::kMemoryFull);
  // The copy takes the source media's own scale; this one only names the kind.
  tav::Media media = tav::NewTrackMedia(track, tav::FourCC("soun"), tav::GetMovieTimeScale(mSource.get()), nullptr, 0);
  if (!media) return MoviesErrorOr(tav::err::kParamError);
  if (const tav::OSErr error = tav::BeginMediaEdits(media)) return error;
  // These edits stay open; Finish ends them.
  mCopiedSoundMedia = media;
  const tav::TimeValue duration = tav::GetMovieDuration(mSource.get());
  // The whole sound track is copied first, and the cut ranges are then deleted from the copy.
  if (const tav::OSErr error = tav::InsertTrackSegment(mSource.get(), trackIndex, 0, duration, track, 0)) return error;
  // Last to first, so that a deletion never moves the ranges still to come.
  const std::vector<Span> ranges = RangeSpans();
  std::int64_t limit = duration;
  for (auto range = ranges.rbegin(); range != ranges.rend(); ++range) {
    // Example with ranges 10–30 and 20–40: 20–40 is deleted, and then only 10–20 of the first
    // range.
    const std::int64_t start = std::min<std::int64_t>(range->start, limit);
    const std::int64_t end = std::min<std::int64_t>(range->end, limit);
    // Overlapping ranges: what a later range already took out is not taken again.
    limit = std::min(limit, start);
    if (end <= start) continue;
    if (const tav::OSErr error = tav::DeleteTrackSegment(track, tav::TimeValue(start), tav::TimeValue(end - start)))
      return error;
  }
  return tav::err::kNoErr;
}

// The temporary movie gets its movie resource and is closed. Unless a cancel or an error came
// first, it is flattened into the output file. The first error wins.
tav::OSErr ConversionEngine::Finish(tav::OSErr inResult) {
  tav::OSErr result = inResult;
  if (mOutput) {
    if (mCopiedSoundMedia) {
      const tav::OSErr ended = tav::EndMediaEdits(mCopiedSoundMedia);
      if (!result) result = ended;
    }
    std::int16_t resourceID = -1;
    const tav::OSErr added = tav::AddMovieResource(mOutput.get(), mOutputMovieFile.get(), &resourceID, nullptr);
    const tav::OSErr closed = tav::CloseMovieFile(mOutputMovieFile.release());
    // A failure to add the resource is reported before a failure to close.
    if (!result) result = added ? added : closed;
    if (!result) {
      if (mServices.progress) {
        mServices.progress->SetCaption(kCaptionWriting);
        // A cancel during writing is still caught before the flatten starts.
        if (mServices.progress->IsCancelRequested()) result = kConversionCancelled;
      }
      if (!result)
        result = tav::FlattenMovieData(mOutput.get(), kFlattenFlags, &mOutputFile, kCreator, -1, kCreateFlags);
    }
    mOutput.reset();
  }
  // The temporary file goes in every case.
  mTemporaryFile.Remove();
  if (mServices.progress) mServices.progress->Close();
  // A cancelled run reports success; the output file is only written when nothing was cancelled.
  if (result == kConversionCancelled || result == tav::err::kUserCancelled) result = tav::err::kNoErr;
  return result;
}

tav::OSErr ConversionEngine::Run() {
  if (mServices.progress) mServices.progress->Open(mSourceFile);
  tav::OSErr result = OpenSource();
  if (!result) {
    mHasVideo = tav::GetMovieIndTrackType(mSource.get(), 1, tav::kVisualMediaCharacteristic, kEnabledOfCharacteristic) != 0;
    mHasSound = tav::GetMovieIndTrackType(mSource.get(), 1, tav::kAudioMediaCharacteristic, kEnabledOfCharacteristic) != 0;
    const bool needsFrames = (mFilters && mFilters->GetCount() > 0) || mWatermarkFile.name[0] != 0;
    // Filters or a watermark need the frame services, but only when there is video to draw.
    if (needsFrames && mHasVideo && !mServices.frames) result = tav::err::kParamError;
  }
  if (!result) result = BuildMatrix();
  // Only a source with video gets an offscreen and a video pass.
  if (!result && mHasVideo) result = MakeOffscreen();
  if (!result) result = CreateTemporaryMovie();
  if (!result && mHasVideo) result = VideoPass();
  if (!result && mHasSound) result = SoundPass();
  // When the output movie was never created there is nothing to finish, so the progress window is
  // closed here.
  if (!mOutput && mServices.progress) mServices.progress->Close();
  return mOutput ? Finish(result) : result;
}

tav::OSErr RunConversion(const tav::FSSpec& inSource, const tav::FSSpec& inOutput,
                         const SConversionParameters& inParameters, const SConversionServices& inServices) {
  // The engine only borrows the model's lists. Its destructor ends the sequence and unlocks the
  // offscreen once Run returns.
  ConversionEngine engine(inSource, inOutput, inServices);
  engine.SetGeometry(inParameters.geometry);
  engine.SetWatermark(inParameters.watermarkImage, inParameters.watermarkPlacement);
  engine.SetFilters(inParameters.filters);
  engine.SetVideoSegments(inParameters.videoSegments);
  engine.SetAudioSegments(inParameters.audioSegments);
  engine.SetTimeRanges(inParameters.timeRanges);
  return engine.Run();
}
