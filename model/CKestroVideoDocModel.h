// The document model bound to a movie: it opens the source, plays it for the previews,
// stores the settings inside it and (in the conversion engine) converts it.
//
// Ownership: the model owns its movie (disposed on reset, reload and destruction).
// GetCurrentPicture hands the caller a new picture block it must dispose.
#pragma once

#include "model/CKestroDocModel.h"
#include "model/ConversionEngine.h"
#include "platform/client/OwnedHandle.h"

// The block GetCurrentPicture answers: the picture's bounds (four 16-bit values, top,
// left, bottom, right, in the machine's order), then its rows of R, G, B bytes, each row
// (right - left) * 3 bytes long.
struct SPictureBlockHeader {
  tav::Rect bounds;
};

class CKestroVideoDocModel : public CKestroDocModel {
 public:
  CKestroVideoDocModel();
  ~CKestroVideoDocModel() override;

  void SetDefaults() override;
  void SkipTimeRange(tav::Fixed inRate) override;
  tav::Handle GetCurrentPicture(std::int32_t inArgumentOne, std::int32_t inArgumentTwo) override;
  bool IsReadyToConvert() override;
  bool IsWidthMultipleOfFour() override;
  tav::OSErr StoreSettingsInSource() override;
  tav::OSErr SaveSourceAs(const tav::FSSpec& inFile) override;
  // Without a progress window or the effects layer (a model with filters or a watermark
  // then fails with kParamError).
  tav::OSErr Convert(const tav::FSSpec& inOutputFile, tav::OSType inFileType) override;
  // With the progress window and the effects operations for this run only; they are
  // borrowed for the call and not kept.
  tav::OSErr Convert(const tav::FSSpec& inOutputFile, tav::OSType inFileType, const SConversionServices& inServices);
  void ReadSourceProperties() override;
  bool CanOpen(const tav::FSSpec& inFile) override;
  void LoadSettingsFromSource() override;
  void LoadSource() override;

  // Playback, for the previews and the time line. Nothing happens without a movie.
  bool IsPlaying() const;
  void Play();
  void Stop();
  void PausePlayback();
  void ResumePlayback();
  void GoToStart();
  void GoToEnd();
  void StepFrames(std::int32_t inDirection);
  // A time in the movie's time scale snapped to the video samples (see the time line).
  tav::TimeValue SnapToSample(const TimeRecord& inTime, std::int32_t inDirection);
  void SetCurrentTime(const TimeRecord& inTime);

  // Why the last CanOpen refused its file: the platform's error, kCantFindHandler for a
  // file that is not of the movie type, kInvalidTrack for a movie without video; 0 after
  // a file it took.
  tav::OSErr GetOpenError() const { return mOpenError; }
  // Settings are stored only into QuickTime movies (".mov", ".qt"): other containers the
  // library reads are left untouched, and saving them goes through Save As.
  static bool CanStoreSettingsIn(const tav::FSSpec& inFile);

  tav::Movie GetMovie() const { return mMovie.get(); }
  bool HasSound() const { return mHasSound; }
  bool HasVideo() const { return mHasVideo; }

 private:
  // The next video sample from inTime in the rate's direction; -1 when there is none.
  tav::TimeValue NextSample(tav::TimeValue inTime, tav::Fixed inRate) const;

  // Removes segments past the source's end, cuts the one that runs over, stretches the last.
  // Nothing else changes: no neighbour takes a removed span and no time range is added.
  void FitVideoSegments();

  tav::OwnedMovie mMovie;
  tav::Fixed mResumeRate = 0;
  tav::OSErr mOpenError = 0;
  bool mHasSound = true;
  bool mHasVideo = true;
};
