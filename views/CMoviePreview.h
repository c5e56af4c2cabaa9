// The preview of a movie source (class id 'mvPV'): the movie draws into an offscreen source
// image; in the split comparison a second offscreen holds the processed frame (filters, and
// the compression in force at the current time). A periodic task follows the movie's time,
// and the transport buttons play and step it.
#pragma once

#include <cstdint>
#include <memory>

#include "framework/core/TArray.h"
#include "framework/widgets/LCommander.h"
#include "framework/widgets/LPeriodical.h"
#include "views/CMediaPreview.h"

class CKestroVideoDocModel;
class CSoundOutput;

inline constexpr MessageT kMsgGoToStart = Code("Tbeg");
inline constexpr MessageT kMsgStepBack = Code("Tbac");
inline constexpr MessageT kMsgStop = Code("Tstp");
inline constexpr MessageT kMsgPlay = Code("Tply");
inline constexpr MessageT kMsgStepForward = Code("Tfwd");
inline constexpr MessageT kMsgGoToEnd = Code("Tend");

// The video segment (1-based) whose span holds the time, 0 when none does. Spans are read
// at 600ths and compared with the time at their common scale.
ArrayIndex FindVideoSegmentAt(const CKestroDocModel& inModel, tav::TimeValue inTime, tav::TimeScale inScale);

class CMoviePreview : public CMediaPreview, public LCommander, public LPeriodical {
 public:
  explicit CMoviePreview(const LLayoutItem& inItem);
  CMoviePreview(PaneIDT inPaneID, QWidget* inSuperView, LCommander* inSuper);
  ~CMoviePreview() override;

  void SetModel(CKestroDocModel* inModel) override;
  void DrawSourceImage(QPainter& ioPainter, const QRect& inDest, const QRect& inClip,
                       const SCropRect* inCrop) override;
  void DrawProcessedImage(QPainter& ioPainter, const QRect& inDest, const QRect& inClip,
                          const SCropRect* inCrop) override;
  tav::OwnedGWorld GetFramePicture(std::int32_t inMaxWidth, std::int32_t inMaxHeight) override;
  bool ShowsCropHandles() const override;
  bool IsPlayingBack() const override;
  void ReleaseCompressedImage() override { ReleaseProcessedImage(); }
  void ReleaseFilteredImage() override { ReleaseProcessedImage(); }
  void ReleaseAllImages() override;

  void ListenToMessage(MessageT inMessage, void* ioParam) override;
  void SubjectChanged(tav::FourCharCode inSender, std::int32_t inChange, ChangeParam inParam1, ChangeParam inParam2,
                      ChangeParam inParam3, ChangeParam inParam4) override;
  void SpendTime(const EventRecord& inEvent) override;

  // The source image holding the current frame, for the four-up; nil without a movie.
  tav::GWorldPtr GetSourceImage();
  tav::GWorldPtr GetProcessedImage() const { return mProcessed.get(); }
  // How often the picture itself was drawn, and the processed image rendered.
  std::int64_t CountPictureDraws() const { return mPictureDraws; }
  std::int64_t CountProcessedRenders() const { return mProcessedRenders; }

 protected:
  void FinishCreateSelf() override;
  void ActivateSelf() override;
  void DeactivateSelf() override;

 private:
  // Drops the movie the model has already disposed of, without touching it.
  void ForgetDisposedMovie();
  // Shows inMovie (nil: none), releasing what was built for the last one.
  void TakeMovie(tav::Movie inMovie);
  void BuildImages();
  // Stops the movie drawing into the source picture, which is about to go.
  void DetachSourceImage();
  void ReleaseSourceImage();
  void ReleaseProcessedImage();
  bool RenderProcessedImage();
  void DrawWorld(QPainter& ioPainter, tav::GWorldPtr inWorld, const QRect& inDest, const QRect& inClip,
                 const SCropRect* inCrop) const;
  void UpdateSound();

  CKestroVideoDocModel* mVideoModel = nullptr;
  tav::Movie mMovie = nullptr;
  tav::TimeValue mLastTime = -1;
  std::int32_t mLastDecoded = -1;
  // The processed picture is made from the source one and goes first.
  tav::OwnedGWorld mSource;
  tav::OwnedGWorld mProcessed;
  bool mProcessedFailed = false;
  std::unique_ptr<CSoundOutput> mSound;
  std::int64_t mPictureDraws = 0;
  std::int64_t mProcessedRenders = 0;
};
