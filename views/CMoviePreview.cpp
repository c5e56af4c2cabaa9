/*
 * Shows the movie's current frame in the preview pane. The movie draws into an offscreen source
 * image that is built on demand. In the split view a second offscreen is rendered from that
 * source, with the model's filters and, at the current time's video segment, a compress and
 * decompress round trip. TakeMovie is the one place a movie is taken on; it releases the images
 * built for the previous movie, and SetModel and the model's change notices feed it. SpendTime
 * drives the movie and its sound, and DrawWorld maps either offscreen onto the painter with the
 * model's flips, rotation, scale and crop.
 */
#include "views/CMoviePreview.h"

#include <algorithm>
#include <cmath>

#include <QPainter>
#include <QTransform>

#include "effects/FrameProcessing.h"
#include "framework/widgets/LControl.h"
#include "framework/widgets/LLayout.h"
#include "framework/widgets/LWindow.h"
#include "model/CKestroVideoDocModel.h"
#include "platform/client/Platform.h"
#include "tav/Errors.h"
#include "platform/ui/SoundOutput.h"

namespace {

constexpr std::int32_t kHighQualityHint = 0x100;
constexpr PaneIDT kTransportButtons[] = {kMsgGoToStart, kMsgStepBack, kMsgStop,
                                         kMsgPlay,      kMsgStepForward, kMsgGoToEnd};
// One in 16.16 fixed point: each matrix entry is divided by 65536 to give a double, so 65536
// becomes 1.0.
constexpr double kFixedOne = 65536.0;

// A time value moved to another scale, rounded half up and held to 31 bits.
std::int64_t AtScale(std::int64_t inValue, std::int64_t inFrom, std::int64_t inTo) {
  // A non-positive source scale gives 0 rather than dividing by zero. Adding inFrom before
  // dividing by twice inFrom rounds half up: 1 at scale 2 moved to scale 1 is (2 + 2) / 4 = 1, and
  // 300 at 600 moved to 1200 is 720600 / 1200 = 600.
  if (inFrom <= 0) return 0;
  const std::int64_t scaled = (inValue * inTo * 2 + inFrom) / (inFrom * 2);
  return std::min<std::int64_t>(scaled, 0x7FFFFFFF);
}

// The six affine entries go into QTransform's m11, m12, m21, m22, dx, dy order, each turned from
// fixed point to a double.
QTransform ToQTransform(const tav::MatrixRecord& inMatrix) {
  const auto& m = inMatrix.matrix;
  return QTransform(m[0][0] / kFixedOne, m[0][1] / kFixedOne, m[1][0] / kFixedOne, m[1][1] / kFixedOne,
                    m[2][0] / kFixedOne, m[2][1] / kFixedOne);
}

}  // namespace

ArrayIndex FindVideoSegmentAt(const CKestroDocModel& inModel, tav::TimeValue inTime, tav::TimeScale inScale) {
  // A non-positive movie scale is taken as 600, so the conversions below never divide by zero.
  const TimeRecord now{inTime, inScale > 0 ? inScale : 600};
  const TimeRecord six{0, 600};
  // Both the time and every span are moved to this one scale before they are compared.
  const std::int64_t common = CommonScale(six, now);
  const std::int64_t time = AtScale(inTime, now.scale, common);
  for (ArrayIndex i = 1; i <= inModel.CountVideoSegments(); ++i) {
    TimeRange span;
    GetSegmentSpan(inModel.GetVideoSegment(i), span);
    const std::int64_t start = AtScale(span.start.GetValueAtScale(600), 600, common);
    const std::int64_t end = AtScale(span.end.GetValueAtScale(600), 600, common);
    // Spans are half-open, so a time equal to one segment's end falls into a segment that starts
    // there.
    if (start <= time && time < end) return i;
  }
  return 0;
}

CMoviePreview::CMoviePreview(const LLayoutItem& inItem)
    : CMediaPreview(inItem), LCommander(inItem.SuperCommander()) {}

CMoviePreview::CMoviePreview(PaneIDT inPaneID, QWidget* inSuperView, LCommander* inSuper)
    : CMediaPreview(inPaneID, inSuperView), LCommander(inSuper) {}

// Periodic calls stop first, so SpendTime cannot run during teardown. The movie is then unhooked
// from the source image before the member destructor frees that image.
CMoviePreview::~CMoviePreview() {
  StopRepeating();
  mSound.reset();
  DetachSourceImage();
}

void CMoviePreview::FinishCreateSelf() {
  CMediaPreview::FinishCreateSelf();
  // From here SpendTime runs periodically. Each transport button found in the window sends its
  // clicks to ListenToMessage, and a button that is missing is skipped.
  StartRepeating();
  if (LWindow* window = GetContainingWindow()) {
    for (PaneIDT id : kTransportButtons) {
      if (auto* button = window->FindPaneOfType<LControl>(id)) button->AddListener(this);
    }
  }
}

void CMoviePreview::SetModel(CKestroDocModel* inModel) {
  CMediaPreview::SetModel(inModel);
  // A model that is not a video model leaves mVideoModel null, so TakeMovie gets no movie and the
  // transport and sound code do nothing.
  mVideoModel = dynamic_cast<CKestroVideoDocModel*>(inModel);
  TakeMovie(mVideoModel ? mVideoModel->GetMovie() : nullptr);
}

void CMoviePreview::ForgetDisposedMovie() {
  if (mSound) mSound->Stop();
  // Clearing mMovie before TakeMovie runs makes DetachSourceImage skip the disposed movie, because
  // it checks mMovie first.
  mMovie = nullptr;
}

void CMoviePreview::TakeMovie(tav::Movie inMovie) {
  if (mSound) mSound->Stop();
  // The processed image is released before the source one, and the source is unhooked from the old
  // movie before it is freed.
  ReleaseProcessedImage();
  ReleaseSourceImage();
  mMovie = inMovie;
  // -1 makes the first decode count that SpendTime reads differ, so the first time change redraws.
  mLastDecoded = -1;
  if (!mMovie) {
    RecalcImage();
    return;
  }
  tav::SetMoviePlayHints(mMovie, kHighQualityHint, kHighQualityHint);
  // Starting from the movie's present time keeps SpendTime from redrawing until the time actually
  // moves.
  mLastTime = tav::GetMovieTime(mMovie);
  BuildImages();
  RecalcImage();
}

void CMoviePreview::BuildImages() {
  // Builds once per movie. DrawSourceImage and GetSourceImage call it again for as long as mSource
  // is still missing.
  if (!mMovie || mSource.get()) return;
  tav::Rect box;
  tav::GetMovieBox(mMovie, &box);
  // The box is moved to the origin, with fields in the order top, left, bottom, right. A 320 by
  // 240 box at (10, 20) gives {0, 0, 240, 320}.
  const tav::Rect bounds{0, 0, std::int16_t(box.bottom - box.top), std::int16_t(box.right - box.left)};
  // An empty or inverted movie box builds nothing, and the draw methods then show nothing.
  if (bounds.right <= 0 || bounds.bottom <= 0) return;
  if (tav::NewGWorld(mSource.out(), 24, &bounds, 0) != tav::err::kNoErr || !mSource) {
    mSource.release();
    return;
  }
  tav::LockPixels(mSource.get());
  const tav::RGBColor black{};
  // Black shows until the movie draws a frame. MoviesTask then has it draw the current frame into
  // the new image.
  tav::FillGWorldRect(mSource.get(), &bounds, &black);
  tav::SetMovieGWorld(mMovie, mSource.get());
  tav::MoviesTask(mMovie, 0);
}

void CMoviePreview::DetachSourceImage() {
  // The movie is unhooked only when it still draws into this image; any other target it was given
  // is left alone.
  if (mSource && mMovie && tav::GetMovieGWorld(mMovie) == mSource.get()) tav::SetMovieGWorld(mMovie, nullptr);
}

void CMoviePreview::ReleaseSourceImage() {
  DetachSourceImage();
  mSource.reset();
}

void CMoviePreview::ReleaseProcessedImage() {
  mProcessed.reset();
  mProcessedFailed = false;
}

void CMoviePreview::ReleaseAllImages() {
  ReleaseProcessedImage();
  ReleaseSourceImage();
}

bool CMoviePreview::RenderProcessedImage() {
  // The processed image is always a copy of the source, so nothing is rendered without one.
  if (!mSource || !mModel) return false;
  tav::Rect bounds;
  tav::GetPortBounds(mSource.get(), &bounds);
  // The processed image is made once at the source's size and reused by later renders. A failure
  // sets mProcessedFailed, so DrawProcessedImage stops retrying until ReleaseProcessedImage clears
  // it.
  if (!mProcessed && tav::NewGWorld(mProcessed.out(), 24, &bounds, 0) != tav::err::kNoErr) {
    mProcessed.release();
    mProcessedFailed = true;
    return false;
  }
  ++mProcessedRenders;
  tav::CopyBits(mSource.get(), mProcessed.get(), &bounds, &bounds, tav::kDitherCopy, nullptr);
  if (mShowFilters) tavrel::ApplyFilters(mProcessed.get(), mModel->GetFilterList());
  // The frame goes through the compression setting of the segment at the current time and is
  // decompressed back over itself. Where no segment covers that time, the filtered frame stays as
  // it is.
  if (mShowCompression && mMovie) {
    const ArrayIndex segment =
        FindVideoSegmentAt(*mModel, tav::GetMovieTime(mMovie), tav::GetMovieTimeScale(mMovie));
    if (segment != 0) {
      tav::Handle data = nullptr;
      tav::ImageDescriptionHandle description = nullptr;
      tavrel::CompressWithSetting(mModel->GetVideoSegment(segment), mProcessed.get(), &data, &description);
      // The owners free both handles on every path out of this block, including when only one of
      // them came back.
      const tav::OwnedHandle ownedData(data);
      const tav::OwnedHandle ownedDescription(description);
      if (data && description) {
        tav::DecompressImage(*data, tav::GetHandleSize(data), description, mProcessed.get(), nullptr, &bounds,
                             tav::kDitherCopy, nullptr);
      }
    }
  }
  return true;
}

void CMoviePreview::DrawWorld(QPainter& ioPainter, tav::GWorldPtr inWorld, const QRect& inDest, const QRect& inClip,
                              const SCropRect* inCrop) const {
  if (!inWorld || !mModel) return;
  tav::Rect bounds;
  tav::GetPortBounds(inWorld, &bounds);
  const int width = bounds.right - bounds.left;
  const int height = bounds.bottom - bounds.top;
  // The QImage reads the offscreen's pixels in place, using its own row stride, for the length of
  // this call.
  const QImage pixels(reinterpret_cast<const uchar*>(tav::GetPixBaseAddr(inWorld)), width, height,
                      tav::GetPixRowBytes(inWorld), QImage::Format_RGB888);
  const double s = GetScale();
  tav::MatrixRecord matrix;
  // The scale goes in as 16.16 fixed point, so a scale of 1.5 becomes 98304. The model's flips and
  // rotation go in with it.
  tavrel::BuildOrientationTransform(matrix, bounds, tav::Fixed(std::lround(kFixedOne * s)),
                                    mModel->GetFlipVertical(), mModel->GetFlipHorizontal(), mModel->GetRotation());
  QTransform transform = ToQTransform(matrix);
  double dx = inDest.left();
  double dy = inDest.top();
  QRect clip = inClip;
  // A crop shifts the picture so its cropped top-left corner lands on inDest's corner, and it
  // limits the clip to the crop's scaled size. At scale 2, a crop starting at left 10 moves the
  // picture 20 pixels left.
  if (inCrop) {
    dx -= inCrop->left * s;
    dy -= inCrop->top * s;
    clip = clip.intersected(QRect(inDest.topLeft(), QSize(int(std::lround((inCrop->right - inCrop->left) * s)),
                                                          int(std::lround((inCrop->bottom - inCrop->top) * s)))));
  }
  // The translation is multiplied in after the orientation, so it moves the picture in widget
  // pixels.
  transform *= QTransform::fromTranslate(dx, dy);
  ioPainter.save();
  ioPainter.setClipRect(clip);
  // Black fills whatever the picture leaves uncovered inside the clip, such as the corners a
  // rotation leaves.
  ioPainter.fillRect(clip, Qt::black);
  ioPainter.setTransform(transform, true);
  // Smooth scaling costs little next to decoding, except while a movie plays large.
  ioPainter.setRenderHint(QPainter::SmoothPixmapTransform, s != 1.0);
  ioPainter.drawImage(QPointF(0, 0), pixels);
  ioPainter.restore();
}

void CMoviePreview::DrawSourceImage(QPainter& ioPainter, const QRect& inDest, const QRect& inClip,
                                    const SCropRect* inCrop) {
  // A movie whose image could not be built yet gets another try on each draw.
  if (!mSource && mMovie) BuildImages();
  if (!mSource) return;
  ++mPictureDraws;
  DrawWorld(ioPainter, mSource.get(), inDest, inClip, inCrop);
}

void CMoviePreview::DrawProcessedImage(QPainter& ioPainter, const QRect& inDest, const QRect& inClip,
                                       const SCropRect* inCrop) {
  // Renders at most once until the image is released, and not again after a failed allocation.
  if (!mProcessed && !mProcessedFailed) RenderProcessedImage();
  if (!mProcessed) return;
  DrawWorld(ioPainter, mProcessed.get(), inDest, inClip, inCrop);
  DrawWatermark(ioPainter, inDest, inClip, inCrop);
}

tav::OwnedGWorld CMoviePreview::GetFramePicture(std::int32_t inMaxWidth, std::int32_t inMaxHeight) {
  if (!mMovie) return {};
  tav::OwnedGWorld frame(tav::GetMoviePict(mMovie, tav::GetMovieTime(mMovie)));
  if (!frame) return {};
  tav::Rect bounds;
  tav::GetPortBounds(frame.get(), &bounds);
  const int width = bounds.right - bounds.left;
  const int height = bounds.bottom - bounds.top;
  // A non-positive limit on either side means no limit. A frame that already fits is returned as
  // taken.
  if (inMaxWidth <= 0 || inMaxHeight <= 0 || (width <= inMaxWidth && height <= inMaxHeight)) return frame;
  // Scaled down into the box, keeping the proportions.
  const double scale = std::min(double(inMaxWidth) / width, double(inMaxHeight) / height);
  const tav::Rect small{0, 0, std::int16_t(std::max(1L, std::lround(height * scale))),
                        std::int16_t(std::max(1L, std::lround(width * scale)))};
  tav::OwnedGWorld scaled;
  // When the smaller image cannot be made, the full-size frame is returned instead.
  if (tav::NewGWorld(scaled.out(), 24, &small, 0) != tav::err::kNoErr || !scaled) return frame;
  tav::CopyBits(frame.get(), scaled.get(), &bounds, &small, tav::kDitherCopy, nullptr);
  return scaled;
}

tav::GWorldPtr CMoviePreview::GetSourceImage() {
  if (!mMovie) return nullptr;
  if (!mSource) BuildImages();
  // Lets the movie draw its current frame into the source image before the caller reads it.
  tav::MoviesTask(mMovie, 0);
  return mSource.get();
}

// Crop handles are hidden while the movie plays.
bool CMoviePreview::ShowsCropHandles() const { return !IsPlayingBack(); }

bool CMoviePreview::IsPlayingBack() const { return mVideoModel && mVideoModel->IsPlaying(); }

void CMoviePreview::ListenToMessage(MessageT inMessage, void* ioParam) {
  // Without a video model, every message goes to the base class, the transport ones included.
  if (!mVideoModel) {
    CMediaPreview::ListenToMessage(inMessage, ioParam);
    return;
  }
  switch (inMessage) {
    case kMsgGoToStart: mVideoModel->GoToStart(); break;
    case kMsgStepBack: mVideoModel->StepFrames(-1); break;
    case kMsgStop:
      mVideoModel->Stop();
      // Stopping repaints at once, because SpendTime redraws only when the time changes.
      Refresh();
      break;
    case kMsgPlay: mVideoModel->Play(); break;
    case kMsgStepForward: mVideoModel->StepFrames(1); break;
    case kMsgGoToEnd: mVideoModel->GoToEnd(); break;
    default: CMediaPreview::ListenToMessage(inMessage, ioParam); break;
  }
}

void CMoviePreview::SubjectChanged(tav::FourCharCode inSender, std::int32_t inChange, ChangeParam inParam1,
                                   ChangeParam inParam2, ChangeParam inParam3, ChangeParam inParam4) {
  if (inSender != kModelSender) return;
  switch (inChange) {
    case kChangeSourceReplaced:
      // The old movie is already disposed: the saved copy comes in its place.
      ForgetDisposedMovie();
      // inParam1 points at the new movie handle. A null parameter leaves the preview with no
      // movie.
      TakeMovie(inParam1 ? *reinterpret_cast<const tav::Movie*>(inParam1) : nullptr);
      return;
    case kChangeRefreshed:
      // Everything reloaded: the old movie is disposed and another one may have come.
      ForgetDisposedMovie();
      // Running SetModel again fetches whatever movie the reloaded model now holds.
      SetModel(mModel);
      return;
    case kChangePlaybackStarted:
    case kChangePlaybackStopped:
    case kChangeCurrentTime:
      // Sound follows play, stop and seeks. These three changes then also reach the base class,
      // while the two cases above return without it.
      UpdateSound();
      break;
    default: break;
  }
  CMediaPreview::SubjectChanged(inSender, inChange, inParam1, inParam2, inParam3, inParam4);
}

void CMoviePreview::UpdateSound() {
  if (!mMovie || !mVideoModel) return;
  const bool playing = mVideoModel->IsPlaying();
  if (playing && mVideoModel->HasSound()) {
    // The sound output is made on first need. Each play or time change during playback restarts it
    // from the movie's present time.
    if (!mSound) mSound = std::make_unique<CSoundOutput>();
    mSound->Start(mMovie, tav::GetMovieTime(mMovie));
  } else if (mSound) {
    mSound->Stop();
  }
}

void CMoviePreview::SpendTime(const EventRecord&) {
  if (!mMovie || !mModel) return;
  // Sound is pumped and the movie tasked before the time is read, so the time below is the one
  // just reached.
  if (mSound) mSound->Pump();
  tav::MoviesTask(mMovie, 0);
  mModel->SkipTimeRange(tav::GetMovieRate(mMovie));
  const tav::TimeValue now = tav::GetMovieTime(mMovie);
  // Nothing redraws while the time stands still.
  if (now == mLastTime) return;
  mLastTime = now;
  // While playing, the time moves on every pass but the picture only with each new frame.
  std::int32_t decoded = 0;
  tav::GetMovieDecodeStatistics(mMovie, &decoded, nullptr);
  const bool newFrame = decoded != mLastDecoded;
  mLastDecoded = decoded;
  // At rate zero, as after a step or a seek, every time change redraws.
  if (!newFrame && tav::GetMovieRate(mMovie) != 0) return;
  // In the split view, the processed image is rendered again from the new source frame before
  // drawing.
  if (IsSplit()) RenderProcessedImage();
  Draw();
}

void CMoviePreview::ActivateSelf() {
  // Playback pauses while the window is inactive and resumes when it becomes active again; both
  // cases repaint.
  if (mVideoModel) mVideoModel->ResumePlayback();
  Refresh();
}

void CMoviePreview::DeactivateSelf() {
  if (mVideoModel) mVideoModel->PausePlayback();
  Refresh();
}
