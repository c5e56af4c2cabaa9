/*
 * Shows the model's movie as a horizontally scrolling timeline: a ruler, a row of video setting
 * segments, a row of audio setting segments, the cut ranges laid over them, a selected span and
 * the play position. Times become pixels through TimeLinePosition at mZoom pixels per second.
 * RecalcRows caches the segment boxes in pixel terms, so it must run again after any change to
 * segments, cuts, zoom or movie. Clicks move the current time and select a segment, a cut or a
 * dragged span, and dragging a cut's edge edits it in the model until release. Dropped settings
 * become segments, and model notices and SpendTime keep the view in step with edits and playback.
 */
#include "views/CVideoList.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <span>

#include <QPaintEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QScrollBar>
#include <QWheelEvent>

#include "framework/core/LException.h"
#include "framework/widgets/LControl.h"
#include "framework/widgets/LLayout.h"
#include "framework/widgets/LWindow.h"
#include "model/CKestroVideoDocModel.h"
#include "platform/client/FileSpec.h"
#include "platform/client/Platform.h"
#include "platform/ui/Beep.h"
#include "settings/CAudioCodecList.h"
#include "settings/CFileListBase.h"
#include "settings/CVideoCodecList.h"
#include "settings/EffectDragTask.h"
#include "settings/SettingsNames.h"
#include "views/CMoviePreview.h"

namespace {

constexpr std::int32_t kFitStartZoom = 4096;
// Width of the space kept after the movie's end, so the last frame's edge can be grabbed.
constexpr std::int32_t kImageMargin = 8;
// Pixels the mouse must move from the click before a drag starts a span.
constexpr int kSpanDragThreshold = 3;

constexpr PaneIDT kZoomInButton = Code("ZMin");
constexpr PaneIDT kZoomOutButton = Code("ZMot");
constexpr PaneIDT kDepthPopup = Code("DEPT");
constexpr PaneIDT kQualityControl = Code("QUAL");

TimeRecord MovieDuration(tav::Movie inMovie) {
  // No movie gives an empty duration in 600ths. A non-positive movie scale is taken as 600.
  if (!inMovie) return {0, 600};
  const tav::TimeScale scale = tav::GetMovieTimeScale(inMovie);
  return {tav::GetMovieDuration(inMovie), scale > 0 ? scale : 600};
}

std::string NameOf(tav::AtomContainer inSegment) {
  tav::Str255 name{};
  GetSegmentName(inSegment, name);
  // name[0] holds the length of the name that follows it. An empty name falls back to the
  // setting's own name, then to an empty string.
  if (name[0] != 0) return std::string(reinterpret_cast<const char*>(&name[1]), name[0]);
  std::string fallback;
  if (tavrel::GetSettingsName(inSegment, fallback)) return fallback;
  return {};
}

// The setting's file leaf without its extension, as the lists show it.
std::string SettingNameOfFile(const tav::FSSpec& inSpec) {
  // Only the last dot counts, and a leading dot is kept: "Fast.preset" gives "Fast", "a.b.c" gives
  // "a.b", and ".hidden" stays whole.
  std::string leaf = tav::client::SpecLeafName(inSpec);
  const std::size_t dot = leaf.rfind('.');
  if (dot != std::string::npos && dot > 0) leaf.erase(dot);
  return leaf;
}

bool SetNameText(tav::AtomContainer ioSegment, const std::string& inName) {
  tav::Str255 name{};
  // Names longer than 255 bytes are cut, because the length has to fit in the first byte.
  const std::size_t length = std::min<std::size_t>(inName.size(), 255);
  name[0] = static_cast<unsigned char>(length);
  std::memcpy(&name[1], inName.data(), length);
  return SetSegmentName(ioSegment, name);
}

// The file a drop names: a drag record (type, creator, flags, FSSpec) or a
// bare FSSpec.
std::optional<tav::FSSpec> DroppedFile(tav::Handle inData) {
  if (!inData || !*inData) return std::nullopt;
  // A negative handle size counts as zero.
  const auto size = static_cast<std::size_t>(std::max(0, tav::GetHandleSize(inData)));
  return tav::client::DroppedFileSpec(std::span(reinterpret_cast<const std::uint8_t*>(*inData), size));
}

// Copies a dialog's new container into the model's own block, so the model keeps owning it.
bool ReplaceContents(tav::Handle ioTarget, tav::Handle inSource) {
  const std::int32_t size = tav::GetHandleSize(inSource);
  // If the resize fails, nothing is copied, and EditSegment then leaves the segment unchanged.
  if (tav::SetHandleSize(ioTarget, size) != tav::err::kNoErr) return false;
  std::memcpy(*ioTarget, *inSource, std::size_t(size));
  return true;
}

QString TimeLabel(double inSeconds, double inStep) {
  // 65 s at a 1 s step gives "1:05". 12.5 s at a 0.5 s step gives "12.5s". 61.5 s at a 0.5 s step
  // gives "1:01.5". 30 s at a 1 s step gives "0:30".
  const int minutes = int(inSeconds) / 60;
  const double seconds = inSeconds - minutes * 60;
  const int decimals = inStep < 1.0 ? 1 : 0;
  if (minutes == 0 && inStep < 1.0) return QString::number(seconds, 'f', decimals) + QStringLiteral("s");
  return QStringLiteral("%1:%2").arg(minutes).arg(seconds, decimals == 0 ? 2 : 4, 'f', decimals, QLatin1Char('0'));
}

}  // namespace

std::int32_t TimeLinePosition(const TimeRecord& inTime, std::int32_t inZoom) {
  // A non-positive scale maps to 0. For 300 at 600ths and zoom 64: trunc((19200 + 0.5) / 600) = 32
  // pixels. The result is held to the int32 range.
  if (inTime.scale <= 0) return 0;
  const double position = std::trunc((double(inZoom) * inTime.value + 0.5) / inTime.scale);
  return std::int32_t(std::clamp(position, -2147483648.0, 2147483647.0));
}

std::int16_t DepthOfPopupItem(std::int32_t inItem) {
  static constexpr std::int16_t kDepths[] = {1, 2, 4, 8, 16, 32};
  // Items 1 to 6 give depths 1, 2, 4, 8, 16 and 32; any other item gives 32.
  return inItem >= 1 && inItem <= 6 ? kDepths[inItem - 1] : 32;
}

CVideoList::CVideoList(const LLayoutItem& inItem)
    : LBigView(inItem), CDelayedReceiver(this), LCommander(inItem.SuperCommander()) {
  Build();
}

CVideoList::CVideoList(PaneIDT inPaneID, QWidget* inSuperView, LCommander* inSuper)
    : LBigView(inPaneID, inSuperView), CDelayedReceiver(this), LCommander(inSuper) {
  Build();
}

CVideoList::~CVideoList() {
  // Idle calls stop before the observer link to the model is dropped.
  StopIdling();
  if (mModel) mModel->RemoveObserver(this);
}

void CVideoList::Build() {
  // Only audio and video setting drags are accepted.
  mAcceptedFlavors.AddItem(kAudioSettingsFlavor);
  mAcceptedFlavors.AddItem(kVideoSettingsFlavor);
  setFocusPolicy(Qt::ClickFocus);
  setMouseTracking(true);
  mScrollBar = new QScrollBar(Qt::Horizontal, this);
  mScrollBar->setObjectName(QStringLiteral("timeLineScroll"));
  mScrollBar->setFocusPolicy(Qt::NoFocus);
  // The guard stops SyncScrollBar's own setValue from scrolling the image back through this slot.
  QObject::connect(mScrollBar, &QScrollBar::valueChanged, mScrollBar, [this](int inValue) {
    if (!mSyncingScrollBar) ScrollHorizontallyTo(inValue);
  });
  SyncScrollBar();
  StartIdling();
}

void CVideoList::FinishCreateSelf() { ListenToControls(); }

void CVideoList::ListenToControls() {
  LWindow* window = GetContainingWindow();
  if (!window) return;
  for (PaneIDT id : {kZoomInButton, kZoomOutButton, kDepthPopup, kQualityControl}) {
    if (auto* control = window->FindPaneOfType<LControl>(id)) {
      // A control that already has this view as a listener is not given it twice.
      if (!control->HasListener(this)) control->AddListener(this);
    }
  }
}

void CVideoList::SetModel(CSubject* inModel) {
  auto* model = dynamic_cast<CKestroVideoDocModel*>(inModel);
  // A model of any other kind is refused with an exception. Null detaches the view.
  if (inModel && !model) throw LException(kNilPointerError);
  // The old model is dropped only when a different one arrives, so setting the same model keeps
  // its observation.
  if (mModel && mModel != model) {
    mModel->RemoveObserver(this);
    RemoveSubject(mModel);
  }
  mModel = model;
  if (!mModel) {
    mMovie = nullptr;
    mVideoBoxes.clear();
    mAudioBoxes.clear();
    Refresh();
    return;
  }
  // The order matters: the movie and duration come first, the zoom is fitted to that duration, and
  // only then are the image and boxes sized at the new zoom.
  if (!IsObserving(mModel)) Observe(mModel);
  TakeMovie(mModel->GetMovie());
  FitZoom();
  RecalcImage();
  Refresh();
}

void CVideoList::TakeMovie(tav::Movie inMovie) {
  mMovie = inMovie;
  // With no movie, the model's own duration is used, and the current time is left as it was.
  mDuration = mMovie ? MovieDuration(mMovie) : (mModel ? mModel->GetDuration() : TimeRecord{0, 600});
  if (mMovie) mCurrentTime = {tav::GetMovieTime(mMovie), mDuration.scale};
  RecalcRows();
}

void CVideoList::FitZoom() {
  const std::int32_t frame = std::max(1, width());
  // A 10 s movie in an 800-pixel view goes 4096, 2048 and so on down to 64, where 640 pixels fit.
  // The loop never goes below 2, and the result is then clamped to the zoom limits.
  std::int32_t zoom = kFitStartZoom;
  while (zoom > 2 && TimeLinePosition(mDuration, zoom) > frame) zoom /= 2;
  // The fit never goes past the zoom buttons' own limit.
  mZoom = std::clamp(zoom, kMinZoom, kMaxZoom);
}

void CVideoList::SetZoom(std::int32_t inZoom) {
  mZoom = std::clamp(inZoom, kMinZoom, kMaxZoom);
  RecalcImage();
  Refresh();
}

void CVideoList::RecalcImage() {
  // The image width is the movie's length in pixels plus the margin, capped at the int32 maximum.
  const std::int64_t wide = std::int64_t(PositionOf(mDuration)) + kImageMargin;
  ResizeImageTo(std::int32_t(std::min<std::int64_t>(wide, 0x7FFFFFFF)), height(), false);
  RecalcRows();
  // A shrunk image must not leave the frame past its end.
  const std::int32_t last = std::max(0, GetImageSize().width - width());
  if (GetScrollPosition().h > last) ScrollHorizontallyTo(last);
  SyncScrollBar();
}

void CVideoList::RecalcRows() {
  mVideoBoxes.clear();
  mAudioBoxes.clear();
  if (!mModel) return;
  // Each box holds a segment's pixel start and end at the current zoom, plus its shown name.
  // Vector index i is segment i + 1 in the model.
  auto fill = [this](std::vector<SSpanBox>& outBoxes, ArrayIndex inCount, auto inGet) {
    outBoxes.reserve(inCount);
    for (ArrayIndex index = 1; index <= inCount; ++index) {
      tav::AtomContainer segment = inGet(index);
      TimeRange span;
      GetSegmentSpan(segment, span);
      outBoxes.push_back({PositionOf(span.start), PositionOf(span.end), NameOf(segment)});
    }
  };
  fill(mVideoBoxes, mModel->CountVideoSegments(), [this](ArrayIndex i) { return mModel->GetVideoSegment(i); });
  fill(mAudioBoxes, mModel->CountAudioSegments(), [this](ArrayIndex i) { return mModel->GetAudioSegment(i); });
}

void CVideoList::SyncScrollBar() {
  if (!mScrollBar) return;
  mSyncingScrollBar = true;
  const int page = std::max(1, width());
  mScrollBar->setGeometry(0, height() - kScrollBarHeight, width(), kScrollBarHeight);
  mScrollBar->setPageStep(page);
  mScrollBar->setSingleStep(std::max(1, page / 10));
  // The range is the image width beyond one page, so a 1000-pixel image in a 400-pixel view
  // scrolls from 0 to 600. The bar hides when the image fits.
  mScrollBar->setRange(0, std::max(0, GetImageSize().width - page));
  mScrollBar->setValue(GetScrollPosition().h);
  mScrollBar->setVisible(GetImageSize().width > page);
  mSyncingScrollBar = false;
}

void CVideoList::ScrollHorizontallyTo(std::int32_t inLeft) {
  const std::int32_t last = std::max(0, GetImageSize().width - width());
  // Requests outside the range are clamped. A request for the present position does nothing, not
  // even a repaint.
  const std::int32_t left = std::clamp(inLeft, 0, last);
  if (left == GetScrollPosition().h) return;
  // Not through Qt's pixel scroll, which would carry the scroll bar along with the image.
  ScrollImageTo(left, GetScrollPosition().v, false);
  Refresh();
}

void CVideoList::ScrollSelf(std::int32_t, std::int32_t) { SyncScrollBar(); }

void CVideoList::ScrollToPosition(std::int32_t inPosition) {
  const std::int32_t left = GetScrollPosition().h;
  // Scrolls as little as needed: a position left of the frame becomes its left edge, and one past
  // the right becomes its rightmost column.
  if (inPosition < left) {
    ScrollHorizontallyTo(inPosition);
  } else if (inPosition >= left + width()) {
    ScrollHorizontallyTo(inPosition - width() + 1);
  }
}

void CVideoList::resizeEvent(QResizeEvent* inEvent) {
  LBigView::resizeEvent(inEvent);
  // A new size changes the page and the frame's last position, so the image and bar are
  // recomputed.
  RecalcImage();
}

void CVideoList::wheelEvent(QWheelEvent* inEvent) {
  const QPoint delta = inEvent->angleDelta();
  const int steps = delta.x() != 0 ? delta.x() : delta.y();
  // A horizontal wheel delta is used before a vertical one. One 120-unit notch moves a tenth of
  // the width, which is 80 pixels in an 800-pixel view; a positive delta moves toward the start.
  ScrollHorizontallyTo(GetScrollPosition().h - steps * std::max(1, width() / 10) / 120);
  inEvent->accept();
}

TimeRecord CVideoList::TimeAt(std::int32_t inPosition) const {
  // Negative positions count as 0, and times past the movie's end are held to its duration.
  // Position 32 at zoom 64 is half a second, so 300 at a duration scale of 600.
  const TimeRecord atZoom{std::max(0, inPosition), mZoom};
  TimeRecord time{atZoom.GetValueAtScale(mDuration.scale), mDuration.scale};
  if (CompareTimes(time, mDuration) > 0) time = mDuration;
  return time;
}

TimeRecord CVideoList::SnappedTimeAt(std::int32_t inPosition) const {
  const TimeRecord time = TimeAt(inPosition);
  if (!mModel) return time;
  // The model's SnapToSample adjusts the time value and the scale is kept. Without a model, the
  // raw time stands.
  return {mModel->SnapToSample(time, 0), time.scale};
}

void CVideoList::SelectSpan(const TimeRecord& inStart, const TimeRecord& inEnd) {
  // The ends are stored in order, so a drag to the left still puts mSpanStart before mSpanEnd.
  const bool ordered = CompareTimes(inStart, inEnd) <= 0;
  mSpanStart = ordered ? inStart : inEnd;
  mSpanEnd = ordered ? inEnd : inStart;
  mSelection = ESelection::Span;
  mSelectedIndex = -1;
  Refresh();
}

void CVideoList::Select(ESelection inKind, std::int32_t inIndex) {
  mSelection = inKind;
  mSelectedIndex = inKind == ESelection::None || inKind == ESelection::Span ? -1 : inIndex;
  // A span end value of -1 marks no span, as the zoom-in code reads it, so any other kind of
  // selection drops the span.
  if (inKind != ESelection::Span) mSpanEnd = {-1, 600};
  Refresh();
}

std::int32_t CVideoList::VideoSegmentAt(std::int32_t inPosition) const {
  for (std::size_t i = 0; i < mVideoBoxes.size(); ++i) {
    // Boxes are half-open and searched in order. A shared edge belongs to the later segment, and
    // the first match wins.
    if (inPosition >= mVideoBoxes[i].left && inPosition < mVideoBoxes[i].right) return std::int32_t(i + 1);
  }
  return 0;
}

std::int32_t CVideoList::AudioSegmentAt(std::int32_t inPosition) const {
  for (std::size_t i = 0; i < mAudioBoxes.size(); ++i) {
    if (inPosition >= mAudioBoxes[i].left && inPosition < mAudioBoxes[i].right) return std::int32_t(i + 1);
  }
  return 0;
}

bool CVideoList::FindRangeEdge(std::int32_t inPosition, std::int32_t& outIndex, bool& outEnd) const {
  if (!mModel) return false;
  // The search starts just past the grab distance, so only an edge within kEdgeGrab pixels can
  // win. A start is tested before its end, and the strict test lets a tie keep the earlier edge.
  // outIndex and outEnd are written only when a closer edge is found.
  std::int32_t best = kEdgeGrab + 1;
  for (ArrayIndex index = 1; index <= mModel->CountTimeRanges(); ++index) {
    const TimeRange* range = mModel->GetTimeRange(index);
    for (bool end : {false, true}) {
      const std::int32_t distance = std::abs(PositionOf(end ? range->end : range->start) - inPosition);
      if (distance < best) {
        best = distance;
        outIndex = std::int32_t(index);
        outEnd = end;
      }
    }
  }
  return best <= kEdgeGrab;
}

std::int32_t CVideoList::RangeAt(std::int32_t inPosition) const {
  if (!mModel) return 0;
  for (ArrayIndex index = 1; index <= mModel->CountTimeRanges(); ++index) {
    const TimeRange* range = mModel->GetTimeRange(index);
    // The first cut whose half-open pixel span holds the position wins.
    if (inPosition >= PositionOf(range->start) && inPosition < PositionOf(range->end)) return std::int32_t(index);
  }
  return 0;
}

void CVideoList::DeleteSelection() {
  if (!mModel) return;
  switch (mSelection) {
    case ESelection::Span:
      // Deleting a span adds it as a new cut range; no segment is removed.
      if (HasSpan()) {
        mModel->AddTimeRange(TimeRange{mSpanStart, mSpanEnd});
        // The previews and the document learn of the cut as of any change to the cuts.
        mModel->TimeRangesChanged(0);
        mSpanEnd = {-1, 600};
        mSelection = ESelection::None;
      }
      break;
    case ESelection::VideoSegment:
      if (mSelectedIndex >= 1) {
        mModel->RemoveVideoSegment(ArrayIndex(mSelectedIndex));
        // The same index stays selected, held to the new count. With 3 segments, deleting the
        // third selects the second.
        mSelectedIndex = std::min<std::int32_t>(mSelectedIndex, std::int32_t(mModel->CountVideoSegments()));
      }
      break;
    case ESelection::AudioSegment:
      if (mSelectedIndex >= 1) {
        mModel->RemoveAudioSegment(ArrayIndex(mSelectedIndex));
        mSelectedIndex = std::min<std::int32_t>(mSelectedIndex, std::int32_t(mModel->CountAudioSegments()));
      }
      break;
    case ESelection::TimeRange:
      if (mSelectedIndex >= 1) {
        mModel->RemoveTimeRange(ArrayIndex(mSelectedIndex));
        mModel->TimeRangesChanged(0);
        mSelectedIndex = std::min<std::int32_t>(mSelectedIndex, std::int32_t(mModel->CountTimeRanges()));
      }
      break;
    case ESelection::None: break;
  }
  // Removing the only item leaves the index at 0, which ends the selection.
  if (mSelectedIndex == 0) {
    mSelectedIndex = -1;
    mSelection = ESelection::None;
  }
  RecalcRows();
  Refresh();
}

bool CVideoList::HandleKeyPress(const SKeyPress& inKey) {
  // Only keys without Control, Alt or Meta are handled here; all others go on to the commander
  // chain.
  const bool plain = !inKey.modifiers.testAnyFlags(Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
  if (plain) {
    switch (inKey.charCode) {
      case kBackspaceChar:
      case kEscapeChar:
      case kForwardDeleteChar:
        DeleteSelection();
        return true;
      case kLeftArrowChar:
      case kRightArrowChar:
        if (mModel && mMovie) {
          mModel->StepFrames(inKey.charCode == kLeftArrowChar ? -1 : 1);
          // A frame step drops any span and scrolls the new play position into view.
          mSpanEnd = {-1, 600};
          if (mSelection == ESelection::Span) mSelection = ESelection::None;
          mCurrentTime = {tav::GetMovieTime(mMovie), mDuration.scale};
          ScrollToPosition(PositionOf(mCurrentTime));
          Refresh();
          return true;
        }
        break;
      default: break;
    }
  }
  return LCommander::HandleKeyPress(inKey);
}

void CVideoList::ListenToMessage(MessageT inMessage, void* ioParam) {
  // The control's new value arrives as an int32 behind ioParam; a missing parameter reads as 0.
  const std::int32_t value = ioParam ? *static_cast<const std::int32_t*>(ioParam) : 0;
  switch (inMessage) {
    case kMsgZoomIn: {
      if (mZoom >= kMaxZoom) return;
      SetZoom(mZoom * 2);
      // After zooming in, the span's start is centred if it fell out of view. When there is no
      // span, the current time is used instead.
      const std::int32_t start = PositionOf(mSpanEnd.value != -1 ? mSpanStart : mCurrentTime);
      const std::int32_t left = GetScrollPosition().h;
      if (start < left || start >= left + width()) ScrollHorizontallyTo(start - width() / 2);
      return;
    }
    case kMsgZoomOut:
      // Zooming out stops once the whole movie already fits the width.
      if (mZoom <= kMinZoom || PositionOf(mDuration) <= width()) return;
      SetZoom(mZoom / 2);
      return;
    case kMsgDepth:
      // Depth and quality are applied to video segment 1 only.
      if (mModel) mModel->SetVideoSegmentDepth(1, DepthOfPopupItem(value));
      return;
    case kMsgQuality:
      if (mModel) mModel->SetVideoSegmentQuality(1, value);
      return;
    default: return;
  }
}

void CVideoList::SubjectChanged(tav::FourCharCode inSender, std::int32_t inChange, ChangeParam inParam1, ChangeParam,
                                ChangeParam, ChangeParam) {
  if (inSender != kModelSender || !mModel) return;
  switch (inChange) {
    case kChangeRefreshed:
      // A reload brings in the model's current movie. A replacement passes the new movie through
      // inParam1.
      TakeMovie(mModel->GetMovie());
      RecalcImage();
      Refresh();
      return;
    case kChangeSourceReplaced:
      TakeMovie(inParam1 ? *reinterpret_cast<const tav::Movie*>(inParam1) : nullptr);
      RecalcImage();
      Refresh();
      return;
    case kChangeSegmentPlaced:
    case kChangeVideoSegmentRemoved:
    case kChangeVideoSegmentEdited:
    case 10018:
    case kChangeAudioSegmentRemoved:
    case kChangeAudioSegmentEdited:
      // Segment changes only rebuild the boxes; the zoom and image width stay.
      RecalcRows();
      Refresh();
      return;
    case kChangeTimeRanges:
      // Cuts move the segments' ends too.
      RecalcRows();
      Refresh();
      return;
    default: return;
  }
}

void CVideoList::ClickSelf(const SMouseDown& inMouse) {
  if (!mModel) return;
  LCommander::SwitchTarget(this);
  setFocus(Qt::MouseFocusReason);
  const std::int32_t x = inMouse.whereLocal.x();
  // y becomes relative to the frame by removing the vertical scroll, while x stays in image
  // coordinates like the boxes.
  const int y = inMouse.whereLocal.y() - GetScrollPosition().v;
  mAnchor = x;
  mMoved = false;
  mTrack = ETrack::Span;

  std::int32_t range = 0;
  bool end = false;
  // A cut's edge takes precedence over the segments and the time: grabbing it selects that cut and
  // starts an edge drag.
  if (FindRangeEdge(x, range, end)) {
    mTrack = ETrack::RangeEdge;
    mGrabbedRange = range;
    mGrabbedEnd = end;
    Select(ESelection::TimeRange, range);
    return;
  }

  const std::int32_t video = InVideoRow(y) ? VideoSegmentAt(x) : 0;
  const std::int32_t audio = InAudioRow(y) ? AudioSegmentAt(x) : 0;
  // A double click on a segment opens its settings dialog instead of moving the time, and no drag
  // follows.
  if (inMouse.clickCount >= 2 && (video != 0 || audio != 0)) {
    mTrack = ETrack::None;
    Select(video != 0 ? ESelection::VideoSegment : ESelection::AudioSegment, video != 0 ? video : audio);
    EditSegment(video != 0, video != 0 ? video : audio);
    return;
  }

  // The click moves the current time; what it selects depends on where it lands.
  mCurrentTime = SnappedTimeAt(x);
  // The span starts at the snapped click time, so a later drag measures from here.
  mSpanStart = mCurrentTime;
  mModel->SetCurrentTime(mCurrentTime);
  if (video != 0) {
    Select(ESelection::VideoSegment, video);
  } else if (audio != 0) {
    Select(ESelection::AudioSegment, audio);
  } else if (const std::int32_t cut = RangeAt(x); cut != 0) {
    Select(ESelection::TimeRange, cut);
  } else {
    Select(ESelection::None, -1);
  }
}

void CVideoList::MouseTracked(const SMouseDown& inMouse, bool) {
  if (!mModel || mTrack == ETrack::None) return;
  const std::int32_t imageWidth = GetImageSize().width;
  // x is held inside the image, so a drag past either end stops at the first or last pixel.
  const std::int32_t x = std::clamp(inMouse.whereLocal.x(), 0, std::max(0, imageWidth - 1));
  // Leaving the frame scrolls the image along.
  ScrollToPosition(x);

  if (mTrack == ETrack::RangeEdge) {
    TimeRange* range = mModel->GetTimeRange(ArrayIndex(mGrabbedRange));
    if (!range) return;
    const TimeRecord time = SnappedTimeAt(x);
    (mGrabbedEnd ? range->end : range->start) = time;
    mMoved = true;
    Refresh();
    return;
  }
  // The click stays a click until the mouse has moved kSpanDragThreshold pixels; after that, every
  // move updates the span.
  if (!mMoved && std::abs(x - mAnchor) < kSpanDragThreshold) return;
  mMoved = true;
  SelectSpan(mCurrentTime, SnappedTimeAt(x));
}

void CVideoList::MouseReleased(const SMouseDown&, bool) {
  // The track is cleared first, so an early return still ends the drag.
  const ETrack track = mTrack;
  mTrack = ETrack::None;
  if (!mModel) return;
  if (track == ETrack::RangeEdge && mMoved) {
    if (TimeRange* range = mModel->GetTimeRange(ArrayIndex(mGrabbedRange))) {
      range->PutEndsInOrder();
      // The model hears of the changed range once, at release, not on each move.
      mModel->TimeRangesChanged(ArrayIndex(mGrabbedRange));
    }
  } else if (track == ETrack::Span && mMoved && HasSpan() && TimesEqual(mSpanStart, mSpanEnd)) {
    // A drag that came back to where it began selects nothing.
    Select(ESelection::None, -1);
  }
  mMoved = false;
  Refresh();
}

void CVideoList::AdjustMouseSelf(QPoint inLocal) {
  std::int32_t range = 0;
  bool end = false;
  // The cursor becomes a horizontal resize arrow over any edge FindRangeEdge would grab.
  setCursor(mModel && FindRangeEdge(inLocal.x(), range, end) ? Qt::SizeHorCursor : Qt::ArrowCursor);
}

void CVideoList::EditSegment(bool inVideo, std::int32_t inIndex) {
  if (!mModel) return;
  tav::AtomContainer segment =
      inVideo ? mModel->GetVideoSegment(ArrayIndex(inIndex)) : mModel->GetAudioSegment(ArrayIndex(inIndex));
  if (!segment) return;
  TimeRange span;
  // The span is saved because the chosen container replaces the segment's whole contents. The span
  // and the setting's name are written back afterwards.
  GetSegmentSpan(segment, span);
  tav::Handle copy = segment;
  if (tav::HandToHand(&copy) != tav::err::kNoErr) return;
  tav::OwnedAtomContainer settings(copy);
  // The dialog works on an owned copy, so cancelling leaves the segment untouched. The video
  // dialog gets the preview's current frame when a preview is set.
  const bool chosen = inVideo ? RequestVideoSettings(settings, mPreview ? mPreview->GetSourceImage() : nullptr)
                              : RequestAudioSettings(settings);
  if (!chosen || !settings) return;
  if (!ReplaceContents(segment, settings.get())) return;
  SetSegmentSpan(segment, span);
  std::string name;
  tavrel::GetSettingsName(segment, name);
  SetNameText(segment, name);
  if (inVideo) {
    mModel->VideoSegmentChanged(ArrayIndex(inIndex));
  } else {
    mModel->AudioSegmentChanged(ArrayIndex(inIndex));
  }
}

void CVideoList::InsideDropAreaAt(const LDragReference&, tav::Point inLocal) {
  const std::int32_t x = GetScrollPosition().h + inLocal.h;
  std::int32_t target = -1;
  // -1 means outside the movie, 0 means inside it but over no segment, and any other value is the
  // segment under the pointer. Repaints happen only when the target or the position changes.
  if (mModel && x >= 0 && x <= PositionOf(mDuration)) target = VideoSegmentAt(x);
  if (target != mDropTarget || x != mDropPosition) {
    mDropTarget = target;
    mDropPosition = x;
    Refresh();
  }
}

void CVideoList::LeaveDropArea(const LDragReference& inDrag) {
  CDelayedReceiver::LeaveDropArea(inDrag);
  mDropTarget = -1;
  mDropPosition = -1;
  Refresh();
}

bool CVideoList::ReceiveDelayedDrop(tav::Handle inData, FlavorType inFlavor, tav::Point inWhere, std::int32_t) {
  const std::int32_t target = mDropTarget;
  mDropTarget = -1;
  mDropPosition = -1;
  // The target is read and cleared first, so the drop line goes away whatever the outcome. A drop
  // outside the movie beeps.
  if (target == -1 || !mModel) {
    tav::ui::SysBeep();
    Refresh();
    return false;
  }
  const std::optional<tav::FSSpec> file = DroppedFile(inData);
  if (!file) return false;
  const bool video = inFlavor == kVideoSettingsFlavor;
  // A video setting needs a movie with video. Anything else must be an audio setting, and the
  // movie must have sound.
  if ((video && !mModel->HasVideo()) || (!video && (inFlavor != kAudioSettingsFlavor || !mModel->HasSound()))) {
    Refresh();
    return false;
  }
  tav::OwnedAtomContainer setting = CFileListBase::ReadSettingsFile(*file);
  if (!setting) {
    tav::ui::SysBeep();
    return false;
  }
  // The segment's name is the file's leaf without its extension.
  SetNameText(setting.get(), SettingNameOfFile(*file));
  const std::int32_t x = GetScrollPosition().h + inWhere.h;
  const bool placed = video ? DropVideoSetting(setting.get(), x) : DropAudioSetting(setting.get());
  // Once placed, the setting belongs to the model, so the owner lets go of it; otherwise the owner
  // frees it here.
  if (placed) setting.release();
  RecalcRows();
  Refresh();
  return false;
}

bool CVideoList::DropAudioSetting(tav::Handle ioSetting) {
  // One sound setting covers the whole movie.
  mModel->ClearAudioSegments();
  // The setting is placed at time 0, and the clear just before leaves it alone in the row.
  const ArrayIndex index = mModel->PlaceAudioSegment(ioSetting, TimeRecord{0, 600});
  if (index == 0) return false;
  Select(ESelection::AudioSegment, std::int32_t(index));
  return true;
}

bool CVideoList::DropVideoSetting(tav::Handle ioSetting, std::int32_t inPosition) {
  ArrayIndex index = 0;
  // This path is taken only when cuts exist and there is no video segment yet.
  if (mModel->CountTimeRanges() > 0 && mModel->CountVideoSegments() == 0) {
    // The setting covers the whole movie; the cuts are then made again through it.
    std::vector<TimeRange> cuts;
    for (ArrayIndex i = 1; i <= mModel->CountTimeRanges(); ++i) cuts.push_back(*mModel->GetTimeRange(i));
    mModel->ClearTimeRanges();
    index = mModel->PlaceVideoSegment(ioSetting, TimeRecord{0, 600});
    if (index == 0) return false;
    for (const TimeRange& cut : cuts) mModel->AddTimeRange(cut);
    // The index is held between 1 and the segment count as it stands after the cuts are added
    // back.
    index = std::max<ArrayIndex>(1, std::min<ArrayIndex>(index, mModel->CountVideoSegments()));
  } else {
    // The drop position becomes a time at the zoom's scale. At zoom 64 the tolerance is (10000 /
    // 64) * 12000 / 10000 = 187 600ths, about 20 pixels.
    const TimeRecord at{std::max(0, inPosition), mZoom};
    const TimeRecord tolerance{(10000 / mZoom) * 12000 / 10000, 600};
    // As long as the picture the drag showed is wide, at the current zoom.
    const TimeRecord length{EffectDragTask::kImageSide, mZoom};
    index = mModel->PlaceVideoSegment(ioSetting, at, &length, &tolerance);
    if (index == 0) return false;
  }
  Select(ESelection::VideoSegment, std::int32_t(index));
  return true;
}

void CVideoList::SpendTime(const EventRecord&) {
  if (!mModel || !mMovie) return;
  const TimeRecord now{tav::GetMovieTime(mMovie), mDuration.scale};
  const bool playing = mModel->IsPlaying();
  if (playing) {
    const std::int32_t x = PositionOf(now);
    // The jump puts the play position an eighth of the width from the frame's left edge.
    const std::int32_t left = GetScrollPosition().h;
    // Page along so the play position stays in the frame.
    if (x < left || x >= left + width()) ScrollHorizontallyTo(x - width() / 8);
    // Playback is stopped once the movie time reaches the duration.
    if (CompareTimes(now, mDuration) >= 0) mModel->Stop();
  }
  // During a drag, or while a span is shown, the play line does not follow the movie.
  if (mTrack != ETrack::None || HasSpan()) return;
  if (!TimesEqual(now, mCurrentTime)) {
    const int oldX = PositionOf(mCurrentTime);
    mCurrentTime = now;
    const int newX = PositionOf(mCurrentTime);
    // Only a strip from the old to the new play line, with a few pixels of slack, is repainted.
    RefreshRect(QRect(std::min(oldX, newX) - 2, GetScrollPosition().v, std::abs(newX - oldX) + 5, height()));
  }
}

void CVideoList::paintEvent(QPaintEvent* inEvent) {
  // The exposed rectangle lasts only for this paint, so DrawSelf can skip boxes outside it; any
  // other draw leaves it empty and paints everything.
  mExposed = inEvent->rect();
  LBigView::paintEvent(inEvent);
  mExposed = QRect();
}

void CVideoList::DrawSelf() {
  QPainter* painter = ActivePainter();
  if (!painter) return;
  ++mRedraws;
  const QRect frame = rect();
  const QPalette& colours = palette();
  painter->fillRect(frame, colours.color(QPalette::Base));
  if (!mModel) return;

  const std::int32_t left = GetScrollPosition().h;
  const int bottom = height() - kScrollBarHeight;
  // Image positions become widget x, held between -10 and 2^24, so a box far off-screen still fits
  // int drawing coordinates.
  auto widgetX = [left](std::int32_t inPosition) { return int(std::clamp<std::int64_t>(std::int64_t(inPosition) - left, -10, 1 << 24)); };
  const std::int32_t endX = widgetX(PositionOf(mDuration));
  const int visibleRight = frame.width();
  // Only what the paint asked for is drawn: following playback repaints a few columns.
  const int exposedLeft = mExposed.isEmpty() ? 0 : mExposed.left() - 2;
  const int exposedRight = mExposed.isEmpty() ? visibleRight : mExposed.right() + 2;

  // Past the movie's end.
  if (endX < visibleRight) painter->fillRect(QRect(endX, 0, visibleRight - endX, bottom), colours.color(QPalette::Window));

  // The ruler.
  painter->fillRect(QRect(0, 0, visibleRight, kRulerHeight), colours.color(QPalette::AlternateBase));
  painter->setPen(colours.color(QPalette::Mid));
  painter->drawLine(0, kRulerHeight - 1, visibleRight, kRulerHeight - 1);
  static constexpr double kSteps[] = {0.1, 0.2, 0.5, 1, 2, 5, 10, 15, 30, 60, 120, 300, 600, 1200, 1800, 3600};
  // The first step whose ticks fall at least 64 pixels apart is used: at zoom 20, 2 s gives only
  // 40 pixels and 5 s gives 100. If no step is wide enough, the last one stands.
  double step = kSteps[std::size(kSteps) - 1];
  for (double candidate : kSteps) {
    if (candidate * mZoom >= 64) {
      step = candidate;
      break;
    }
  }
  const double seconds = double(mDuration.value) / mDuration.scale;
  QFont small = painter->font();
  small.setPointSizeF(std::max(6.0, small.pointSizeF() * 0.8));
  painter->setFont(small);
  // Ticks start at the last step multiple at or before the frame's left edge. They stop past the
  // movie's end or the frame's right side.
  const double firstTick = std::floor(double(left) / mZoom / step) * step;
  for (double t = firstTick; t <= seconds + 1e-9; t += step) {
    const int x = widgetX(std::int32_t(std::llround(t * mZoom)));
    if (x > visibleRight) break;
    painter->setPen(colours.color(QPalette::Mid));
    painter->drawLine(x, kRulerHeight - 7, x, kRulerHeight - 1);
    painter->setPen(colours.color(QPalette::Text));
    painter->drawText(x + 3, 2, 80, kRulerHeight - 6, Qt::AlignLeft | Qt::AlignTop, TimeLabel(t, step));
  }

  // Segment rows.
  auto drawRow = [&](const std::vector<SSpanBox>& inBoxes, int inTop, int inHeight, QColor inFill, ESelection inKind,
                     const QString& inEmpty) {
    // An empty row shows its placeholder text across the movie's extent instead of boxes.
    if (inBoxes.empty()) {
      painter->setPen(colours.color(QPalette::PlaceholderText));
      painter->drawText(QRect(std::max(0, widgetX(0)) + 6, inTop, std::max(0, endX) - 6, inHeight),
                        Qt::AlignVCenter | Qt::AlignLeft, inEmpty);
      return;
    }
    // Boxes go in batches by colour: one call each, however many segments there are.
    QVector<QRect> boxes[2];
    QVector<QRect> outlines;
    std::vector<std::pair<QRect, std::size_t>> labelled;
    int highlighted = -1;
    QRect highlightBox;
    for (std::size_t i = 0; i < inBoxes.size(); ++i) {
      const int x0 = widgetX(inBoxes[i].left);
      const int x1 = widgetX(inBoxes[i].right);
      if (x1 < exposedLeft || x0 > exposedRight) continue;
      const QRect box(x0, inTop, std::max(1, x1 - x0), inHeight);
      // Neighbouring segments alternate between the fill and a slightly darker shade by index.
      boxes[i % 2].append(box);
      outlines.append(box.adjusted(0, 0, -1, -1));
      // Only boxes wider than 12 pixels get a name.
      if (box.width() > 12) labelled.emplace_back(box, i);
      const bool selected = mSelection == inKind && mSelectedIndex == std::int32_t(i + 1);
      const bool target = inKind == ESelection::VideoSegment && mDropTarget == std::int32_t(i + 1);
      if (target || selected) {
        // If several boxes qualify, the last one seen is highlighted. A drop target gets a filled
        // highlight as well as the outline.
        highlighted = target ? 1 : 0;
        highlightBox = box;
      }
    }
    painter->setPen(Qt::NoPen);
    for (int parity = 0; parity < 2; ++parity) {
      painter->setBrush(parity == 0 ? inFill : inFill.darker(112));
      painter->drawRects(boxes[parity]);
    }
    if (highlighted == 1) painter->fillRect(highlightBox, colours.color(QPalette::Highlight).lighter(130));
    painter->setBrush(Qt::NoBrush);
    painter->setPen(QPen(inFill.darker(150), 1));
    painter->drawRects(outlines);
    if (highlighted >= 0) {
      painter->setPen(QPen(colours.color(QPalette::Highlight), 2));
      painter->drawRect(highlightBox.adjusted(1, 1, -1, -1));
    }
    painter->setPen(Qt::black);
    const QRect visibleRow = QRect(0, inTop, visibleRight, inHeight).adjusted(4, 0, 0, 0);
    for (const auto& [box, i] : labelled) {
      // Labels are clipped to the visible row, so a box that starts off-screen shows its name at
      // the frame's left.
      const QRect text = box.adjusted(4, 0, -4, 0).intersected(visibleRow);
      painter->drawText(text, Qt::AlignVCenter | Qt::AlignLeft,
                        painter->fontMetrics().elidedText(QString::fromStdString(inBoxes[i].name), Qt::ElideRight,
                                                           text.width()));
    }
  };
  drawRow(mVideoBoxes, kVideoTop, kVideoHeight, QColor(120, 170, 230), ESelection::VideoSegment,
          tr("Drop a video setting here"));
  drawRow(mAudioBoxes, kAudioTop, kAudioHeight, QColor(130, 200, 140), ESelection::AudioSegment,
          mModel->HasSound() ? tr("Drop an audio setting here") : tr("No sound"));

  // Cut ranges: greyed and hatched over every row, each layer in one call for all of them.
  QVector<QRect> cuts;
  QVector<QLine> edges;
  QVector<QLine> selectedEdges;
  // Each cut covers every row from the ruler down. The selected cut's edges are drawn wider, in
  // the highlight colour.
  for (ArrayIndex index = 1; index <= mModel->CountTimeRanges(); ++index) {
    const TimeRange* range = mModel->GetTimeRange(index);
    const int x0 = widgetX(PositionOf(range->start));
    const int x1 = widgetX(PositionOf(range->end));
    if (x1 < exposedLeft || x0 > exposedRight) continue;
    cuts.append(QRect(x0, kRulerHeight, std::max(1, x1 - x0), bottom - kRulerHeight));
    const bool selected = mSelection == ESelection::TimeRange && mSelectedIndex == std::int32_t(index);
    QVector<QLine>& into = selected ? selectedEdges : edges;
    into.append(QLine(x0, kRulerHeight, x0, bottom - 1));
    into.append(QLine(x1, kRulerHeight, x1, bottom - 1));
  }
  if (!cuts.isEmpty()) {
    painter->setPen(Qt::NoPen);
    painter->setBrush(QColor(60, 60, 60, 150));
    // Cuts are drawn twice: a translucent grey first, then a hatch over it.
    painter->drawRects(cuts);
    painter->setBrush(QBrush(QColor(230, 230, 230, 170), Qt::BDiagPattern));
    painter->drawRects(cuts);
    painter->setBrush(Qt::NoBrush);
    painter->setPen(QPen(QColor(200, 40, 40), 2));
    painter->drawLines(edges);
    painter->setPen(QPen(colours.color(QPalette::Highlight), 3));
    painter->drawLines(selectedEdges);
  }

  // The current span.
  if (HasSpan()) {
    const int x0 = widgetX(PositionOf(mSpanStart));
    const int x1 = widgetX(PositionOf(mSpanEnd));
    QColor span = colours.color(QPalette::Highlight);
    span.setAlpha(80);
    // The span is a translucent highlight over the full height, with a line at each end.
    painter->fillRect(QRect(x0, 0, std::max(1, x1 - x0), bottom), span);
    painter->setPen(colours.color(QPalette::Highlight));
    painter->drawLine(x0, 0, x0, bottom - 1);
    painter->drawLine(x1, 0, x1, bottom - 1);
  }

  // Where a drop would land.
  if (mDropPosition >= 0) {
    painter->setPen(QPen(colours.color(QPalette::Highlight), 2, Qt::DashLine));
    const int x = widgetX(mDropPosition);
    // The dashed line marks the pointer's drop position in the video row.
    painter->drawLine(x, kVideoTop, x, kVideoTop + kVideoHeight);
  }

  // The play position.
  const int playX = widgetX(PositionOf(mCurrentTime));
  painter->setPen(QPen(QColor(220, 30, 30), 1));
  painter->drawLine(playX, 0, playX, bottom - 1);
  painter->setBrush(QColor(220, 30, 30));
  // A small triangle at the top marks the head of the play line.
  const QPoint head[] = {QPoint(playX - 5, 0), QPoint(playX + 5, 0), QPoint(playX, 7)};
  painter->drawPolygon(head, 3);
}
