/*
 * Binds the abstract document model to a movie opened from the source file. It reads the movie's
 * size, duration and track kinds, keeps the settings record in the movie's user data, renders
 * preview pictures and drives playback for the previews and the time line. LoadSource opens the
 * movie. ReadSourceProperties reads only from whatever movie is open then, so the source size,
 * duration and track flags come from it only after LoadSource. Every picture, playback and time
 * method does nothing, or answers a neutral value, while no movie is open. Convert sorts the time
 * ranges, fits the video segments to the duration and lends the model's own lists to RunConversion
 * by pointer.
 */
#include "model/CKestroVideoDocModel.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>

#include "framework/core/UFileTypeTranslator.h"
#include "platform/client/OwnedHandle.h"
#include "platform/client/Platform.h"

namespace {

// Compared with the type UFileTypeTranslator reports for the file's path, so a file passes on its
// type and not on its extension.
constexpr tav::OSType kMovieFileType = tav::FourCC("MooV");
// One times normal speed in 16.16 fixed point. The same two values also give NextSample its search
// direction.
constexpr tav::Fixed kForward = 0x10000;
constexpr tav::Fixed kBackward = -0x10000;
// Track lookups match by characteristic and count enabled tracks only; the audio lookups in this
// file use the same flags.
constexpr std::int32_t kVisualTracks = tav::kMovieTrackCharacteristic | tav::kMovieTrackEnabledOnly;

// The FSSpec name is length-prefixed: the first byte gives the count and the bytes after it are
// the path. Example: a name whose first byte is 5 followed by "a.mov" gives "a.mov".
std::string PathOf(const tav::FSSpec& inFile) {
  return std::string(reinterpret_cast<const char*>(inFile.name) + 1, inFile.name[0]);
}

bool IsMovieFile(const tav::FSSpec& inFile) {
  return UFileTypeTranslator::FindFileType(PathOf(inFile)) == kMovieFileType;
}

// Opens a movie from a file read-only and closes the file again; none on failure, with
// the reason in outError when asked.
tav::OwnedMovie OpenMovie(const tav::FSSpec& inFile, tav::OSErr* outError = nullptr) {
  // The movie file is opened with permission 1 and closed when its owner leaves scope; the movie
  // read from it stays open.
  tav::OwnedMovieFile file;
  tav::OSErr error = tav::OpenMovieFile(&inFile, file.out(), 1);
  tav::OwnedMovie movie;
  if (error == tav::err::kNoErr) {
    error = tav::NewMovieFromFile(movie.out(), file.get(), 1);
    if (error != tav::err::kNoErr) movie.release();
  }
  // On success the caller gets kNoErr, which is how CanOpen clears an earlier error.
  if (outError) *outError = error;
  return movie;
}

// True only when the last dot comes after the last slash and is followed by exactly the extension,
// compared case-insensitively, so inExtension must be lower case. "/x/Clip.MOV" passes for "mov";
// "/x.mov/clip" and "clip.mov2" do not.
bool HasExtension(const std::string& inPath, std::string_view inExtension) {
  const std::size_t slash = inPath.find_last_of('/');
  const std::size_t dot = inPath.find_last_of('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash) || dot + 1 + inExtension.size() != inPath.size()) {
    return false;
  }
  for (std::size_t i = 0; i < inExtension.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(inPath[dot + 1 + i])) != inExtension[i]) return false;
  }
  return true;
}

// The matrix at identity and the box's top-left corner at 0,0.
void PlaceAtOrigin(tav::Movie ioMovie) {
  // A nil matrix resets the transform. The box then keeps its size but moves to the origin: a box
  // of top 20, left 10, bottom 260, right 330 becomes 0, 0, 240, 320.
  tav::SetMovieMatrix(ioMovie, nullptr);
  tav::Rect box;
  tav::GetMovieBox(ioMovie, &box);
  const tav::Rect moved{0, 0, std::int16_t(box.bottom - box.top), std::int16_t(box.right - box.left)};
  tav::SetMovieBox(ioMovie, &moved);
}

}  // namespace

CKestroVideoDocModel::CKestroVideoDocModel() = default;

CKestroVideoDocModel::~CKestroVideoDocModel() = default;

void CKestroVideoDocModel::SetDefaults() {
  // The base defaults come first; the movie is then disposed, and both track flags stay true until
  // ReadSourceProperties looks at a real movie.
  CKestroDocModel::SetDefaults();
  mMovie.reset();
  mResumeRate = 0;
  mHasSound = true;
  mHasVideo = true;
}

tav::TimeValue CKestroVideoDocModel::NextSample(tav::TimeValue inTime, tav::Fixed inRate) const {
  const tav::OSType visual = tav::kVisualMediaCharacteristic;
  // The -1 preset is what comes back when the search finds no sample in that direction.
  tav::TimeValue found = -1;
  tav::GetMovieNextInterestingTime(mMovie.get(), tav::kNextTimeMediaSample, 1, &visual, inTime, inRate, &found, nullptr);
  return found;
}

void CKestroVideoDocModel::SkipTimeRange(tav::Fixed inRate) {
  if (!mMovie) return;
  const tav::Fixed movieRate = tav::GetMovieRate(mMovie.get());
  // While playing, the movie's own direction decides; a stopped movie uses the direction the
  // caller asks for.
  const tav::Fixed rate = movieRate != 0 ? movieRate : inRate;
  const tav::TimeScale scale = tav::GetMovieTimeScale(mMovie.get());
  const TimeRange* range = FindTimeRangeAt(TimeRecord{tav::GetMovieTime(mMovie.get()), scale});
  if (!range) return;
  // Inside a cut range, forward motion jumps to the range's end. Backward motion jumps to the
  // video sample before its start, clamped at 0. Example at scale 600, range 600..1200, time 900,
  // backward: the time goes to the last sample before 600.
  if (rate > 0) {
    tav::SetMovieTimeValue(mMovie.get(), range->end.GetValueAtScale(scale));
  } else {
    const tav::TimeValue before = NextSample(range->start.GetValueAtScale(scale), kBackward);
    tav::SetMovieTimeValue(mMovie.get(), std::max<tav::TimeValue>(before, 0));
  }
  // Lets the movie redraw at its new time.
  tav::MoviesTask(mMovie.get(), 0);
}

// Both arguments are unused. The caller owns the returned block, and it is nil without a movie,
// without a picture or when allocation fails.
tav::Handle CKestroVideoDocModel::GetCurrentPicture(std::int32_t, std::int32_t) {
  if (!mMovie) return nullptr;
  const tav::OwnedGWorld owned(tav::GetMoviePict(mMovie.get(), tav::GetMovieTime(mMovie.get())));
  const tav::GWorldPtr picture = owned.get();
  if (!picture) return nullptr;
  tav::Rect bounds;
  tav::GetPortBounds(picture, &bounds);
  const std::int32_t width = bounds.right - bounds.left, height = bounds.bottom - bounds.top;
  // Rows are packed without padding: a 320 by 240 picture gives 960 bytes a row and 230400 bytes
  // after the header. Each source row is read at the pixmap's own row stride.
  const std::int32_t rowBytes = width * 3;
  tav::Handle block = tav::NewHandle(std::int32_t(sizeof(SPictureBlockHeader)) + rowBytes * height);
  if (block) {
    const SPictureBlockHeader header{bounds};
    std::memcpy(*block, &header, sizeof header);
    const char* rows = tav::GetPixBaseAddr(picture);
    const std::int32_t stride = tav::GetPixRowBytes(picture);
    for (std::int32_t row = 0; row < height; ++row) {
      std::memcpy(*block + sizeof header + std::size_t(row) * std::size_t(rowBytes), rows + std::ptrdiff_t(row) * stride,
                  std::size_t(rowBytes));
    }
  }
  return block;
}

// A movie without video needs no video segment; one with video needs at least one.
bool CKestroVideoDocModel::IsReadyToConvert() { return !mHasVideo || CountVideoSegments() > 0; }

bool CKestroVideoDocModel::IsWidthMultipleOfFour() {
  // An output width of 0 means no scaling, so the crop span decides. Example: crop 10 to 330 gives
  // 320, a multiple of four.
  const std::int32_t width = mOutputWidth != 0 ? mOutputWidth : mCropRight - mCropLeft;
  return width % 4 == 0;
}

bool CKestroVideoDocModel::CanStoreSettingsIn(const tav::FSSpec& inFile) {
  const std::string path = PathOf(inFile);
  // HasExtension compares in lower case, so ".MOV" and ".Qt" also qualify.
  return HasExtension(path, "mov") || HasExtension(path, "qt");
}

tav::OSErr CKestroVideoDocModel::StoreSettingsInSource() {
  // Never write into a container the user-data editor is not meant for.
  if (mMovie && !CanStoreSettingsIn(mSourceFile)) return tav::err::kWritePermission;
  tav::OwnedHandle settings(WriteSettings());
  // The record is built before any file is opened, so running out of memory leaves the file
  // untouched.
  if (!settings) return tav::err::kMemoryFull;
  tav::OSErr result = tav::err::kNoErr;
  // Without a movie there is no file to write: the record is only built, and the model counts as
  // stored.
  if (mMovie) {
    tav::OwnedMovieFile file;
    // Permission 3, unlike the read-only opens elsewhere, so that UpdateMovieResource can write
    // the movie resource back.
    result = tav::OpenMovieFile(&mSourceFile, file.out(), 3);
    if (result == tav::err::kNoErr) {
      tav::UserData data = tav::GetMovieUserData(mMovie.get());
      // Item 1 is removed first, so the file keeps exactly one record rather than gathering one
      // per store.
      tav::RemoveUserData(data, kSettingsUserDataType, 1);
      result = tav::AddUserData(data, settings.get(), kSettingsUserDataType);
      if (result == tav::err::kNoErr) result = tav::UpdateMovieResource(mMovie.get(), file.get(), -1, nullptr);
      // The file is closed even after a failure; a close error is reported only when everything
      // before it succeeded.
      const tav::OSErr closed = tav::CloseMovieFile(file.release());
      if (result == tav::err::kNoErr) result = closed;
    }
  }
  // Only settings that reached the file count as stored.
  if (result == tav::err::kNoErr) mSettingsStored = true;
  return result;
}

tav::OSErr CKestroVideoDocModel::SaveSourceAs(const tav::FSSpec& inFile) {
  if (!mMovie) return tav::err::kNoErr;
  // The playhead is kept so the reopened copy shows the same frame.
  const tav::TimeValue time = tav::GetMovieTime(mMovie.get());
  if (const tav::OSErr result = tav::CopyMovieToFile(mMovie.get(), &inFile)) return result;
  tav::OwnedMovie copy = OpenMovie(inFile);
  // A failed reopen with no error from the movie layer still reports kInvalidMovie rather than
  // success.
  if (!copy) return tav::GetMoviesError() ? tav::GetMoviesError() : tav::err::kInvalidMovie;
  // The copy replaces the owned movie, so from here on the model works on the new file.
  mMovie = std::move(copy);
  PlaceAtOrigin(mMovie.get());
  tav::SetMovieTimeValue(mMovie.get(), time);
  mSourceFile = inFile;
  // Settings go into the new file; a name without ".mov" or ".qt" makes this return
  // kWritePermission even though the movie was already replaced. The announcement below goes out
  // either way.
  const tav::OSErr result = StoreSettingsInSource();
  // Listeners read the movie through this address when the change reaches them, which may be
  // after a deferral: the owner's own slot, not a copy that goes out of scope.
  AnnounceChange(kChangeSourceReplaced, ChangeParam(mMovie.address()));
  return result;
}

// Conversion --------------------------------------------------------------------------------

void CKestroVideoDocModel::FitVideoSegments() {
  // The index is not advanced after a removal, because the next segment then moves into that
  // place. Example with a 10 s duration and segments 0–4, 4–12 and 12–15: the third is disposed,
  // the second is cut to 4–10, and the last is then already at 10.
  ArrayIndex index = 1;
  while (index <= mVideoSegments.GetCount()) {
    tav::AtomContainer segment = mVideoSegments[index];
    TimeRange span;
    GetSegmentSpan(segment, span);
    // A segment that starts exactly at the end is kept; only one that starts past the end goes.
    if (CompareTimes(span.start, mDuration) > 0) {
      // Past the end there is nothing to hand over or to cut.
      mVideoSegments.RemoveItemsAt(1, index);
      const tav::OwnedAtomContainer pastTheEnd(segment);
      continue;
    }
    if (CompareTimes(span.end, mDuration) > 0) {
      span.end = mDuration;
      SetSegmentSpan(segment, span);
    }
    ++index;
  }
  // The last segment reaches the duration even when it ended early, so the whole movie has a
  // setting. Example: 0–4 and 4–8 in a 10 s movie make the second 4–10.
  if (const ArrayIndex count = mVideoSegments.GetCount(); count > 0) {
    TimeRange span;
    GetSegmentSpan(mVideoSegments[count], span);
    if (CompareTimes(span.end, mDuration) < 0) {
      span.end = mDuration;
      SetSegmentSpan(mVideoSegments[count], span);
    }
  }
}

tav::OSErr CKestroVideoDocModel::Convert(const tav::FSSpec& inOutputFile, tav::OSType inFileType) {
  // The caller gets no progress window and no frame services, so a run that needs frames drawn
  // over fails in the engine.
  return Convert(inOutputFile, inFileType, SConversionServices{});
}

tav::OSErr CKestroVideoDocModel::Convert(const tav::FSSpec& inOutputFile, tav::OSType,
                                         const SConversionServices& inServices) {
  // The comparator is set only for this sort; the engine relies on the time ranges being in order.
  mTimeRanges.SetComparator(std::make_unique<TimeRangeComparator>());
  mTimeRanges.Sort();
  mTimeRanges.SetComparator(nullptr);

  SConversionParameters parameters;
  // The crop is clamped into 16-bit range for the engine; the model's whole-picture value of 32000
  // still fits.
  parameters.geometry.crop[0] = std::int16_t(std::clamp<std::int32_t>(mCropTop, -32768, 32767));
  parameters.geometry.crop[1] = std::int16_t(std::clamp<std::int32_t>(mCropLeft, -32768, 32767));
  parameters.geometry.crop[2] = std::int16_t(std::clamp<std::int32_t>(mCropBottom, -32768, 32767));
  parameters.geometry.crop[3] = std::int16_t(std::clamp<std::int32_t>(mCropRight, -32768, 32767));
  parameters.geometry.flipHorizontal = mFlipHorizontal;
  parameters.geometry.flipVertical = mFlipVertical;
  parameters.geometry.rotation = mRotation;
  parameters.geometry.outputWidth = mOutputWidth;
  parameters.geometry.outputHeight = mOutputHeight;
  parameters.watermarkImage = mWatermarkImage;
  parameters.watermarkPlacement = mWatermarkPlacement;
  // These are the model's own lists, lent by pointer. The engine reads them during the call and
  // keeps nothing afterwards.
  parameters.filters = &mFilters;
  parameters.videoSegments = &mVideoSegments;
  parameters.audioSegments = &mAudioSegments;
  parameters.timeRanges = &mTimeRanges;

  // This edits the model's segments in place, so they stay fitted after the conversion. It runs
  // after the pointers are taken, and the engine sees the fitted list.
  FitVideoSegments();
  return RunConversion(mSourceFile, inOutputFile, parameters, inServices);
}

void CKestroVideoDocModel::ReadSourceProperties() {
  tav::CatalogInfo info;
  if (tav::GetCatalogInfo(&mSourceFile, &info) == tav::err::kNoErr) {
    // The file size is read even without a movie; sizes past 2^31 - 1 are capped there.
    mSourceFileSize = std::int32_t(std::min<std::int64_t>(info.dataLength, 0x7FFFFFFF));
  }
  if (!mMovie) return;
  tav::Rect bounds;
  tav::GetMovieNaturalBoundsRect(mMovie.get(), &bounds);
  mSourceWidth = bounds.right - bounds.left;
  mSourceHeight = bounds.bottom - bounds.top;
  mDuration = TimeRecord{tav::GetMovieDuration(mMovie.get()), tav::GetMovieTimeScale(mMovie.get())};
  // These track flags decide IsReadyToConvert and what playback can offer.
  mHasVideo = tav::GetMovieIndTrackType(mMovie.get(), 1, tav::kVisualMediaCharacteristic, kVisualTracks) != 0;
  mHasSound = tav::GetMovieIndTrackType(mMovie.get(), 1, tav::kAudioMediaCharacteristic, kVisualTracks) != 0;
}

bool CKestroVideoDocModel::CanOpen(const tav::FSSpec& inFile) {
  // A missing or unreadable file says so before its name is judged.
  tav::CatalogInfo info;
  // The catalog check runs first, so a missing file reports the platform's error. A folder reports
  // kNotAFile, and any other file of the wrong type reports kCantFindHandler.
  mOpenError = tav::GetCatalogInfo(&inFile, &info);
  if (mOpenError == tav::err::kNoErr && !IsMovieFile(inFile)) mOpenError = info.isFolder ? tav::err::kNotAFile : tav::err::kCantFindHandler;
  if (mOpenError != tav::err::kNoErr) return false;
  // The trial movie is disposed when CanOpen returns; only the answer and mOpenError remain.
  const tav::OwnedMovie trial = OpenMovie(inFile, &mOpenError);
  if (!trial) {
    // A failed open with no error code still gets a reason.
    if (mOpenError == tav::err::kNoErr) mOpenError = tav::err::kInvalidMovie;
    return false;
  }
  const bool visual = tav::GetMovieIndTrackType(trial.get(), 1, tav::kVisualMediaCharacteristic, kVisualTracks) != 0;
  if (!visual) mOpenError = tav::err::kInvalidTrack;
  return visual;
}

void CKestroVideoDocModel::LoadSettingsFromSource() {
  if (!mMovie) return;
  // An empty block that GetUserData fills; without a record, nothing changes.
  tav::OwnedHandle record(tav::NewHandle(0));
  if (!record) return;
  if (tav::GetUserData(tav::GetMovieUserData(mMovie.get()), record.get(), kSettingsUserDataType, 1) != tav::err::kNoErr) {
    return;
  }
  // An empty record is skipped. A damaged one throws out of here, because ReadSettings refuses it
  // with LException.
  if (tav::GetHandleSize(record.get()) > 0) ReadSettings(record.get());
}

void CKestroVideoDocModel::LoadSource() {
  // The old movie is disposed before the new one opens, so two are never open at once.
  mMovie.reset();
  mMovie = OpenMovie(mSourceFile);
  if (mMovie) PlaceAtOrigin(mMovie.get());
  // The stored flag follows the file's extension, whether or not the movie already holds a record.
  mSettingsStored = CanStoreSettingsIn(mSourceFile);
}

// Playback ---------------------------------------------------------------------------------

bool CKestroVideoDocModel::IsPlaying() const { return mMovie && tav::GetMovieRate(mMovie.get()) != 0; }

void CKestroVideoDocModel::Play() {
  if (!mMovie || IsPlaying()) return;
  // Playing from the end first rewinds to 0, which announces a time change before playback starts.
  if (tav::GetMovieTime(mMovie.get()) >= tav::GetMovieDuration(mMovie.get())) GoToStart();
  tav::SetMovieRate(mMovie.get(), kForward);
  AnnounceChange(kChangePlaybackStarted);
}

void CKestroVideoDocModel::Stop() {
  if (!mMovie || !IsPlaying()) return;
  tav::SetMovieRate(mMovie.get(), 0);
  AnnounceChange(kChangePlaybackStopped);
}

void CKestroVideoDocModel::PausePlayback() {
  // The current rate is recorded before Stop clears it; it is 0 when the movie was stopped or
  // absent.
  mResumeRate = mMovie ? tav::GetMovieRate(mMovie.get()) : 0;
  Stop();
}

void CKestroVideoDocModel::ResumePlayback() {
  // Only a recorded nonzero rate resumes, and Play always resumes forward at normal speed. The
  // record is cleared either way.
  if (mResumeRate != 0) Play();
  mResumeRate = 0;
}

void CKestroVideoDocModel::GoToStart() {
  if (!mMovie) return;
  // Stopping first keeps a playing movie from moving on past the new time.
  Stop();
  // Only a real move is announced.
  if (tav::GetMovieTime(mMovie.get()) != 0) {
    tav::SetMovieTimeValue(mMovie.get(), 0);
    AnnounceChange(kChangeCurrentTime);
  }
}

void CKestroVideoDocModel::GoToEnd() {
  if (!mMovie) return;
  Stop();
  const tav::TimeValue duration = tav::GetMovieDuration(mMovie.get());
  if (tav::GetMovieTime(mMovie.get()) != duration) {
    tav::SetMovieTimeValue(mMovie.get(), duration);
    AnnounceChange(kChangeCurrentTime);
  }
}

void CKestroVideoDocModel::StepFrames(std::int32_t inDirection) {
  if (!mMovie) return;
  Stop();
  // Stepping forward from the end wraps to the start.
  if (inDirection > 0 && tav::GetMovieTime(mMovie.get()) >= tav::GetMovieDuration(mMovie.get())) GoToStart();
  const tav::Fixed rate = inDirection > 0 ? kForward : kBackward;
  const tav::TimeValue next = NextSample(tav::GetMovieTime(mMovie.get()), rate);
  if (next >= 0) tav::SetMovieTimeValue(mMovie.get(), next);
  // A step that lands in a cut range leaves it in the step's direction.
  SkipTimeRange(rate);
  // Announced even when no sample was found and the time did not move.
  AnnounceChange(kChangeCurrentTime);
}

tav::TimeValue CKestroVideoDocModel::SnapToSample(const TimeRecord& inTime, std::int32_t inDirection) {
  if (!mMovie) return inTime.value;
  const tav::TimeScale scale = tav::GetMovieTimeScale(mMovie.get());
  const tav::TimeValue duration = tav::GetMovieDuration(mMovie.get());
  // Times are taken at the movie's scale and clamped to 0 through the duration.
  const tav::TimeValue time = std::clamp<tav::TimeValue>(inTime.GetValueAtScale(scale), 0, duration);
  // With a direction, this gives the next sample that way, or the clamped time when there is none.
  if (inDirection != 0) {
    const tav::TimeValue next = NextSample(time, inDirection > 0 ? kForward : kBackward);
    return next >= 0 ? next : time;
  }
  tav::TimeValue previous = NextSample(time, kBackward);
  if (previous < 0) previous = 0;
  tav::TimeValue following = NextSample(time, kForward);
  if (following < 0) following = duration;
  // At the very start there is no sample before: 0 stays 0 rather than moving half a frame.
  if (time <= previous) return previous;
  // Otherwise it snaps to the nearest of the previous sample, the half-way point and the following
  // sample. Example with samples at 100 and 200: 120 gives 100, 130 gives 150, 170 gives 150 and
  // 190 gives 200.
  const tav::TimeValue middle = previous + (following - previous) / 2;
  if (time > previous && time < middle) return time - previous < middle - time ? previous : middle;
  return following - time < time - middle ? following : middle;
}

void CKestroVideoDocModel::SetCurrentTime(const TimeRecord& inTime) {
  if (!mMovie) return;
  const tav::TimeScale scale = tav::GetMovieTimeScale(mMovie.get());
  // A time scale of 0 or below cannot be converted and is ignored.
  if (inTime.scale <= 0) return;
  // Converted to the movie's scale and cut down to a whole value, capped at 2^31 - 1. Example: 1 s
  // at scale 1000 is 600 at scale 600.
  const double converted = (double(scale) * inTime.value + 0.5) / inTime.scale;
  const tav::TimeValue time = tav::TimeValue(std::min(converted, double(0x7FFFFFFF)));
  tav::SetMovieTimeValue(mMovie.get(), time);
  AnnounceChange(kChangeCurrentTime);
}
