/*
 * Implements the preview pane: it sizes a scrolled image for the model's frame at a chosen or
 * fitted zoom, draws either the single frame with its crop frame or the split comparison, and
 * turns mouse drags into crop, divider or scroll changes. Model changes arrive through
 * SubjectChanged, which recomputes the image size, refills the crop fields or releases the
 * processed pictures the subclass caches. Drawing goes into mSnapshot first. While a drag is
 * tracked, DrawSelf reuses that snapshot and only XORs the moving frame on top, and the crop is
 * written to the model once, in MouseReleased. TrackCropStep holds the per-step crop rules as a
 * free function on plain values. Without a model, most entry points return early and the pane
 * draws only its background.
 */
#include "views/CMediaPreview.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <span>

#include <QApplication>
#include <QImageReader>
#include <QPainter>
#include <QRegion>
#include <QResizeEvent>

#include "effects/FrameProcessing.h"
#include "framework/widgets/CAppearance.h"
#include "framework/widgets/LControl.h"
#include "framework/widgets/LMultiPanelView.h"
#include "framework/widgets/LWindow.h"
#include "model/CKestroDocModel.h"
#include "platform/client/FileSpec.h"
#include "platform/client/Platform.h"
#include "tav/Errors.h"
#include "platform/ui/ResourceFile.h"

namespace {

// The six crop fields in the order ShowCropInFields fills them: source width and height, then the
// crop's left, top, right and bottom.
constexpr PaneIDT kCropFieldIDs[6] = {Code("iWID"), Code("iHIG"), Code("iLFT"),
                                      Code("iTOP"), Code("iRGT"), Code("iBOT")};
// Panes found in FinishCreateSelf so this pane hears them; the codes match the kMsgZoom messages
// handled in ListenToMessage.
constexpr PaneIDT kZoomButtons[4] = {Code("FITT"), Code("50pc"), Code("100p"), Code("200p")};
// Only drops of this flavor are accepted, both as registered by the constructors and as checked in
// ReceiveDelayedDrop.
constexpr FlavorType kThumbnailFlavor = Code("Vthm");
// Number of leading bytes of a dropped handle passed to DecodeFileSpec; shorter handles are
// refused.
constexpr std::size_t kFileSpecRecordSize = 262;
// Bounds for the watermark size used only when the model has a custom output size.
constexpr int kWatermarkMinimum = 4;
constexpr int kWatermarkMaximum = 500;

const QColor kFrameBlue(0, 64, 224);

// Sets a control's value with broadcasting stopped, so filling fields from the model does not tell
// the control's listeners; null controls and unchanged values are skipped.
void SetFieldValue(LControl* ioField, std::int32_t inValue) {
  if (!ioField || ioField->GetValue() == inValue) return;
  StStopBroadcasting quiet(*ioField);
  ioField->SetValue(inValue);
}

// Moves an interval back so that it reaches at least inLow and at most inHigh with one end.
void KeepInside(std::int32_t& ioLow, std::int32_t& ioHigh, std::int32_t inSize) {
  // An interval ending before kMinimumCrop is shifted right until its high end sits there, keeping
  // its width; low -10 and high 2 become -8 and 6.
  if (ioHigh < CMediaPreview::kMinimumCrop) {
    const std::int32_t shift = CMediaPreview::kMinimumCrop - ioHigh;
    ioLow += shift;
    ioHigh += shift;
  }
  // An interval starting past inSize - kMinimumCrop is shifted left until its low end sits there;
  // with size 100, low 98 and high 120 become 96 and 118. The clamp in TrackCropStep then trims
  // what still overhangs.
  if (ioLow > inSize - CMediaPreview::kMinimumCrop) {
    const std::int32_t shift = ioLow - (inSize - CMediaPreview::kMinimumCrop);
    ioLow -= shift;
    ioHigh -= shift;
  }
}

}  // namespace

SCropRect TrackCropStep(const SCropRect& inCrop, std::int32_t inMask, std::int32_t inDeltaH, std::int32_t inDeltaV,
                        std::int32_t inWidth, std::int32_t inHeight, float inLock) {
  // Works on a copy so a refused step can return inCrop unchanged.
  SCropRect crop = inCrop;
  // inLock is width divided by height, as the derived sides below show; 0 leaves the aspect free.
  const bool locked = inLock != 0.0f;
  if (inMask == kCropMove) {
    crop.left += inDeltaH;
    crop.right += inDeltaH;
    crop.top += inDeltaV;
    crop.bottom += inDeltaV;
    if (locked) {
      // A locked move that would leave the frame is refused whole, since clamping one edge would
      // change the proportions.
      if (crop.left < 0 || crop.top < 0 || crop.right > inWidth || crop.bottom > inHeight) return inCrop;
    } else {
      // A free move is pushed back only until kMinimumCrop pixels stay inside the frame; the clamp
      // below then trims the rest, so the crop can shrink against the frame edge.
      KeepInside(crop.left, crop.right, inWidth);
      KeepInside(crop.top, crop.bottom, inHeight);
    }
  } else {
    constexpr std::int32_t m = CMediaPreview::kMinimumCrop;
    // Each dragged edge stops kMinimumCrop short of the opposite edge, so the crop never inverts;
    // left 10, right 20 and a delta of 15 give left = min(25, 16) = 16.
    if (inMask & kCropLeft) crop.left = std::min(crop.left + inDeltaH, crop.right - m);
    if (inMask & kCropRight) crop.right = std::max(crop.right + inDeltaH, crop.left + m);
    if (inMask & kCropTop) crop.top = std::min(crop.top + inDeltaV, crop.bottom - m);
    if (inMask & kCropBottom) crop.bottom = std::max(crop.bottom + inDeltaV, crop.top + m);
  }
  // Clamped to the frame in every mode; for a locked move nothing changes here because moves
  // leaving the frame have already returned.
  crop.right = std::min(crop.right, inWidth);
  crop.left = std::max(crop.left, 0);
  crop.bottom = std::min(crop.bottom, inHeight);
  crop.top = std::max(crop.top, 0);

  // For a locked resize one side follows from the other: a mask with neither left nor right sets
  // the width from the height, any other mask sets the height from the width.
  if (locked && inMask != kCropMove) {
    const bool verticalOnly = (inMask & (kCropLeft | kCropRight)) == 0;
    if (verticalOnly) {
      // With lock 1.5 and a height of 100, the width becomes 150.
      crop.right = crop.left + static_cast<std::int32_t>(std::lround((crop.bottom - crop.top) * double(inLock)));
      // A derived side that runs past the frame slides the crop back instead of shrinking it; if
      // that pushes it below 0, the step is refused below.
      if (crop.right > inWidth) {
        crop.left -= crop.right - inWidth;
        crop.right = inWidth;
      }
    } else {
      // With lock 16/9 and a width of 160, the height becomes lround(90.0) = 90.
      crop.bottom = crop.top + static_cast<std::int32_t>(std::lround((crop.right - crop.left) / double(inLock)));
      if (crop.bottom > inHeight) {
        crop.top -= crop.bottom - inHeight;
        crop.bottom = inHeight;
      }
    }
    if (crop.left < 0 || crop.top < 0) return inCrop;
  }
  return crop;
}

// Both constructors register the thumbnail flavor for drops and turn on Qt mouse tracking, so move
// events arrive with no button pressed.
CMediaPreview::CMediaPreview(const LLayoutItem& inItem) : LView(inItem), CDelayedReceiver(this) {
  mAcceptedFlavors.AddItem(kThumbnailFlavor);
  setMouseTracking(true);
}

CMediaPreview::CMediaPreview(PaneIDT inPaneID, QWidget* inSuperView)
    : LView(inPaneID, inSuperView), CDelayedReceiver(this) {
  mAcceptedFlavors.AddItem(kThumbnailFlavor);
  setMouseTracking(true);
}

CMediaPreview::~CMediaPreview() = default;

// Runs once the window's panes exist; any lookup may fail, and a missing pane leaves its slot
// null, which the rest of the class checks before use.
void CMediaPreview::FinishCreateSelf() {
  LWindow* window = GetContainingWindow();
  if (!window) return;
  // The mode tabs are found by the pane ID kMsgPreviewMode.
  if (auto* tabs = window->FindPaneOfType<LControl>(kMsgPreviewMode)) tabs->AddListener(this);
  for (PaneIDT id : kZoomButtons) {
    if (auto* button = window->FindPaneOfType<LControl>(id)) button->AddListener(this);
  }
  if (auto* panels = window->FindPaneOfType<LMultiPanelView>(Code("mul4"))) {
    // The panels are switched through before the crop fields are looked up below, ending on panel
    // 1.
    panels->SwitchToPanel(3);
    panels->SwitchToPanel(2);
    panels->SwitchToPanel(1);
  }
  for (int i = 0; i < 6; ++i) mCropFields[i] = window->FindPaneOfType<LControl>(kCropFieldIDs[i]);
  mCaptions[0] = window->FindPaneOfType<LControl>(Code("BEFO"));
  mCaptions[1] = window->FindPaneOfType<LControl>(Code("AFTE"));
}

void CMediaPreview::SetModel(CKestroDocModel* inModel) {
  // The watermark is dropped first so the next draw reads it again from the current model.
  DeleteWatermark();
  if (mModel && mModel != inModel) {
    // Both sides forget each other: a model that still listed this pane would call it after
    // the pane is gone.
    mModel->RemoveObserver(this);
    RemoveSubject(mModel);
  }
  mModel = inModel;
  if (!mModel) return;
  // Observe only once, since SetModel is also called again with the same model on
  // kChangeRefreshed.
  if (!IsObserving(mModel)) Observe(mModel);
  RecalcImage();
  ShowCropInFields(false);
  // The cached compressed and filtered pictures belong to the previous state, and are released
  // only for the modes that show them.
  if (mShowCompression) {
    ReleaseCompressedImage();
    Refresh();
  }
  if (mShowFilters) {
    ReleaseFilteredImage();
    Refresh();
  }
}

// Stores the outside size fields and fills them at once when a model is present; later updates
// come from ShowCropInFields.
void CMediaPreview::SetSizeDisplays(LControl* inWidth, LControl* inHeight) {
  mWidthDisplay = inWidth;
  mHeightDisplay = inHeight;
  if (!mModel) return;
  const SCropRect crop = GetModelCrop();
  SetFieldValue(mWidthDisplay, crop.right - crop.left);
  SetFieldValue(mHeightDisplay, crop.bottom - crop.top);
}

std::int32_t CMediaPreview::FrameWidth() const { return mModel ? mModel->GetDisplayWidth() : 0; }
std::int32_t CMediaPreview::FrameHeight() const { return mModel ? mModel->GetDisplayHeight() : 0; }

SCropRect CMediaPreview::GetModelCrop() const {
  if (!mModel) return {};
  // The model starts with edges far outside any frame: the whole frame.
  const std::int32_t w = FrameWidth();
  const std::int32_t h = FrameHeight();
  // Each edge is clamped into the frame, so the model's far-out defaults become 0 and the frame
  // size. A crop that ends at or before its start is widened to kMinimumCrop where the frame
  // allows; left 50 and right 30 give right 54.
  SCropRect crop{std::clamp(mModel->GetCropLeft(), 0, w), std::clamp(mModel->GetCropTop(), 0, h),
                 std::clamp(mModel->GetCropRight(), 0, w), std::clamp(mModel->GetCropBottom(), 0, h)};
  if (crop.right <= crop.left) crop.right = std::min(w, crop.left + kMinimumCrop);
  if (crop.bottom <= crop.top) crop.bottom = std::min(h, crop.top + kMinimumCrop);
  return crop;
}

double CMediaPreview::GetScale() const {
  // Zoom 0 means fit: the scale then comes from mFitScale, which RecalcImage sets. Without a model
  // the result is 0.
  if (mZoom == 0.0f && mModel) return mFitScale;
  return mZoom;
}

void CMediaPreview::RecalcImage() {
  const std::int32_t frameW = FrameWidth();
  const std::int32_t frameH = FrameHeight();
  // With no model or an empty frame, the image area shrinks to nothing.
  if (!mModel || frameW <= 0 || frameH <= 0) {
    ResizeImageTo(0, 0, false);
    Refresh();
    return;
  }
  // In the split comparison each half shows the crop.
  const SCropRect crop = GetModelCrop();
  const std::int32_t W = IsSplit() ? crop.right - crop.left : frameW;
  const std::int32_t H = IsSplit() ? crop.bottom - crop.top : frameH;
  const int b = kBorder;
  // Each split half gets half the pane width less 2 pixels.
  const int paneW = IsSplit() ? width() / 2 - 2 : width();
  const int paneH = height();
  double s = mZoom;
  std::int32_t w = 0;
  std::int32_t h = 0;
  if (mZoom == 0.0f) {
    const int roomW = std::max(1, paneW - 2 * b);
    const int roomH = std::max(1, paneH - 2 * b);
    // Fit only shrinks: a frame that fits the room is shown at scale 1 and never enlarged.
    if (roomW < W || roomH < H) {
      // The aspect ratios are compared by cross-multiplying in 64 bits so large sizes cannot
      // overflow. A 1920x1080 frame in 800x600 room gives 1152000 > 864000, so the width fills: w
      // 800, h 450, s 800/1920.
      if (std::int64_t(W) * roomH <= std::int64_t(roomW) * H) {
        h = roomH;
        s = double(h) / H;
        w = std::int32_t(std::int64_t(W) * h / H);
      } else {
        w = roomW;
        h = std::int32_t(std::int64_t(H) * w / W);
        s = double(w) / W;
      }
    } else {
      s = 1.0;
      w = W;
      h = H;
    }
    // Saved so GetScale and the coordinate mappings use the same fitted scale.
    mFitScale = s;
  } else {
    // Fixed zoom rounds each side; 640 at zoom 0.5 gives 320.
    w = std::int32_t(std::lround(W * s));
    h = std::int32_t(std::lround(H * s));
  }
  // The border is added on every side; PictureRect takes it off again.
  ResizeImageTo(w + 2 * b, h + 2 * b, false);
  // A smaller image than before may leave the frame scrolled past its end.
  const SPoint32 scroll = GetScrollPosition();
  const std::int32_t maxH = std::max(0, GetImageSize().width - width());
  const std::int32_t maxV = std::max(0, GetImageSize().height - height());
  if (scroll.h > maxH || scroll.v > maxV || scroll.h < 0 || scroll.v < 0) {
    ScrollImageTo(std::clamp(scroll.h, 0, maxH), std::clamp(scroll.v, 0, maxV), false);
  }
  Refresh();
}

// Fit mode and the split widths depend on the pane size, so the image is recomputed on every
// resize when a model is set.
void CMediaPreview::resizeEvent(QResizeEvent* inEvent) {
  LView::resizeEvent(inEvent);
  if (mModel) RecalcImage();
}

// Tab 1 shows the plain frame, tab 2 the split with filters, tab 3 the split with compression and
// filters; any other value keeps the current modes but hides the captions.
void CMediaPreview::SetPreviewMode(std::int32_t inTab) {
  bool compression = mShowCompression;
  bool filters = mShowFilters;
  bool captions = false;
  switch (inTab) {
    case 1: compression = false; filters = false; break;
    case 2: compression = false; filters = true; captions = true; break;
    case 3: compression = true; filters = true; captions = true; break;
    default: break;
  }
  for (LControl* caption : mCaptions) {
    if (!caption) continue;
    if (captions) caption->Show(); else caption->Hide();
  }
  // Captions are updated even when the modes are unchanged; images are released and the layout
  // recomputed only on a real change, since the split changes the picture size.
  if (compression == mShowCompression && filters == mShowFilters) return;
  mShowCompression = compression;
  mShowFilters = filters;
  ReleaseCompressedImage();
  ReleaseFilteredImage();
  if (mModel) RecalcImage(); else Refresh();
}

void CMediaPreview::ListenToMessage(MessageT inMessage, void* ioParam) {
  // -1 marks messages that are not zoom changes; all of them return inside the switch.
  float zoom = -1.0f;
  switch (inMessage) {
    case kMsgZoom100: zoom = 1.0f; break;
    case kMsgZoom200: zoom = 2.0f; break;
    case kMsgZoom50: zoom = 0.5f; break;
    case kMsgZoomFit: zoom = 0.0f; break;
    case kMsgPreviewMode:
      // The tab number arrives by pointer; a null parameter is ignored.
      if (ioParam) SetPreviewMode(*static_cast<std::int32_t*>(ioParam));
      return;
    case kMsgReleaseImages:
      ReleaseAllImages();
      Refresh();
      return;
    default: return;
  }
  // 0 is stored as fit mode, which GetScale and RecalcImage treat specially.
  mZoom = zoom;
  if (mModel) RecalcImage();
  Refresh();
  Draw();
}

void CMediaPreview::SubjectChanged(tav::FourCharCode inSender, std::int32_t inChange, ChangeParam, ChangeParam,
                                   ChangeParam, ChangeParam) {
  // Only changes sent by the model, with a model set, are handled.
  if (inSender != kModelSender || !mModel) return;
  switch (inChange) {
    // A refresh resyncs everything by binding the same model again.
    case kChangeRefreshed: SetModel(mModel); break;
    case kChangeRotation:
    case kChangeFlipHorizontal:
    case kChangeFlipVertical:
    case kChangeSourceOpened:
      // These changes may alter the frame's display size, so the image size and crop fields are
      // recomputed.
      RecalcImage();
      ShowCropInFields(true);
      break;
    case kChangeCrop:
      ShowCropInFields(true);
      // The split picture is the crop's size.
      if (IsSplit()) RecalcImage();
      break;
    case kChangeWatermarkImage:
      DeleteWatermark();
      Refresh();
      break;
    case kChangeKeepProportions:
    case kChangePlaybackStopped: Refresh(); break;
    case kChangeOutputWidth:
    case kChangeOutputHeight:
    case kChangeCustomSize:
      // Output size only affects the watermark's scale, and only matters once a watermark was
      // loaded or tried.
      if (mWatermark || mWatermarkTried) {
        DeleteWatermark();
        Refresh();
      }
      break;
    case kChangeFilterAdded:
    case kChangeFilterRemoved:
    case kChangeFilterEdited:
    case kChangeSegmentPlaced:
    case kChangeVideoSegmentRemoved:
    case kChangeVideoSegmentEdited:
    case 10021:
    case 10022:
    case kChangeTimeRanges:
      // Edits to filters, segments or time ranges release the cached processed pictures of the
      // modes currently shown.
      if (mShowCompression) {
        ReleaseCompressedImage();
        Refresh();
      }
      if (mShowFilters) {
        ReleaseFilteredImage();
        Refresh();
      }
      if (IsSplit()) Refresh();
      break;
    default: break;
  }
}

bool CMediaPreview::ReceiveDelayedDrop(tav::Handle inData, FlavorType inFlavor, tav::Point, std::int32_t) {
  // Returns false on every path, including when a watermark is set. A wrong flavor or empty handle
  // beeps; a short handle is refused silently.
  if (inFlavor != kThumbnailFlavor || !inData) {
    QApplication::beep();
    return false;
  }
  const std::int32_t size = tav::GetHandleSize(inData);
  if (size < std::int32_t(kFileSpecRecordSize)) return false;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(*inData);
  // Only the first kFileSpecRecordSize bytes are decoded; a failed decode or missing model leaves
  // the watermark as it is.
  const auto spec = tav::client::DecodeFileSpec(std::span<const std::uint8_t>(bytes, kFileSpecRecordSize));
  if (spec && mModel) mModel->SetWatermarkImage(*spec);
  return false;
}

void CMediaPreview::ShowCropInFields(bool inRedraw) {
  if (!mModel) return;
  // The tracked crop makes the fields follow the mouse during a drag, before the model changes on
  // release.
  const SCropRect crop = GetTrackedCrop();
  const std::int32_t values[6] = {mModel->GetSourceWidth(), mModel->GetSourceHeight(), crop.left,
                                  crop.top, crop.right, crop.bottom};
  for (int i = 0; i < 6; ++i) {
    SetFieldValue(mCropFields[i], values[i]);
    // inRedraw draws each control at once, as MouseTracked and SubjectChanged ask for.
    if (inRedraw && mCropFields[i]) mCropFields[i]->Draw();
  }
  SetFieldValue(mWidthDisplay, crop.right - crop.left);
  SetFieldValue(mHeightDisplay, crop.bottom - crop.top);
  if (inRedraw) {
    if (mWidthDisplay) mWidthDisplay->Draw();
    if (mHeightDisplay) mHeightDisplay->Draw();
  }
}

void CMediaPreview::DeleteWatermark() {
  // Clearing mWatermarkTried makes the next DrawWatermark try to read the file again.
  mWatermark.reset();
  mWatermarkTried = false;
}

int CMediaPreview::HitCoord(std::int32_t inFrame) const {
  // Hit testing maps a frame pixel to its scaled edge plus the border; frame 10 at scale 2 gives
  // 29.
  return int(std::lround(inFrame * GetScale())) + kBorder;
}

int CMediaPreview::DrawCoord(std::int32_t inFrame) const {
  const double s = GetScale();
  // Drawing adds half a scale step before scaling; frame 10 at scale 2 gives lround(11 * 2) + 9 =
  // 31.
  return int(std::lround((inFrame + s / 2) * s)) + kBorder;
}

QRect CMediaPreview::CropFrameRect(const SCropRect& inCrop) const {
  // Right and bottom are exclusive frame edges, so one pixel is taken off for QRect's inclusive
  // corner.
  return QRect(QPoint(DrawCoord(inCrop.left), DrawCoord(inCrop.top)),
               QPoint(DrawCoord(inCrop.right) - 1, DrawCoord(inCrop.bottom) - 1));
}

QRect CMediaPreview::PictureRect() const {
  const SDimension32 image = GetImageSize();
  // The image area less the border on each side, in image coordinates; sizes never go below 0.
  return QRect(kBorder, kBorder, std::max(0, image.width - 2 * kBorder), std::max(0, image.height - 2 * kBorder));
}

// mDivider is the split position in 256ths of the width; the default 128 puts it in the middle.
int CMediaPreview::SplitX() const { return width() * mDivider / 256; }

std::int32_t CMediaPreview::HitTestCrop(QPoint inLocal) const {
  // Each target is a 10-pixel square from 5 before to 4 after the point. Corners are tested first
  // and only for a free aspect, so a locked crop resizes only from edge midpoints. Anything within
  // one pixel of the crop counts as a move.
  if (!mModel) return 0;
  const SCropRect crop = GetModelCrop();
  const int l = HitCoord(crop.left);
  const int r = HitCoord(crop.right);
  const int t = HitCoord(crop.top);
  const int b = HitCoord(crop.bottom);
  auto near = [&](int inX, int inY) {
    return inLocal.x() >= inX - 5 && inLocal.x() <= inX + 4 && inLocal.y() >= inY - 5 && inLocal.y() <= inY + 4;
  };
  if (mModel->GetAspect() == 0.0f) {
    if (near(l, t)) return kCropLeft | kCropTop;
    if (near(r, t)) return kCropTop | kCropRight;
    if (near(r, b)) return kCropRight | kCropBottom;
    if (near(l, b)) return kCropLeft | kCropBottom;
  }
  const int midX = (l + r) / 2;
  const int midY = (t + b) / 2;
  if (near(midX, t)) return kCropTop;
  if (near(midX, b)) return kCropBottom;
  if (near(l, midY)) return kCropLeft;
  if (near(r, midY)) return kCropRight;
  if (inLocal.x() >= l - 1 && inLocal.x() <= r + 1 && inLocal.y() >= t - 1 && inLocal.y() <= b + 1) return kCropMove;
  return 0;
}

int CMediaPreview::CursorFor(QPoint inLocal, bool inControl) const {
  // Control always shows the scrolling cursor. In the split view the only target is the divider,
  // within one pixel of SplitX in widget coordinates.
  if (inControl) return kCursorProgram202;
  if (IsSplit()) {
    const int x = LocalToWidget(inLocal).x();
    return std::abs(x - SplitX()) <= 1 ? kCursorSizeWestEast : kCursorProgram201;
  }
  // The cases are ECropEdge masks: 3 and 12 are the top-left and bottom-right corners, 6 and 9 the
  // other diagonal, 1 and 4 left and right, 2 and 8 top and bottom, 15 a move.
  switch (HitTestCrop(inLocal)) {
    case 3:
    case 12: return kCursorSizeNWSE;
    case 6:
    case 9: return kCursorSizeNESW;
    case 1:
    case 4: return kCursorSizeWestEast2;
    case 2:
    case 8: return kCursorSizeNorthSouth;
    case 15: return kCursorSizeAll;
    default: return kCursorArrow;
  }
}

void CMediaPreview::AdjustMouseSelf(QPoint inLocal) {
  // The modifier comes from the application's current key state.
  const bool control = QApplication::keyboardModifiers().testFlag(Qt::ControlModifier);
  CAppearance::Get().SetCursor(*this, CursorFor(inLocal, control));
}

void CMediaPreview::ClickSelf(const SMouseDown& inMouseDown) {
  // Chooses the drag for MouseTracked and MouseReleased: control scrolls anywhere; in the split
  // view the divider drags and any other click scrolls; otherwise a crop hit starts a crop drag
  // and a miss does nothing.
  mDrag = Drag::None;
  if (!mModel) return;
  // Scroll drags use global positions, since local positions are image coordinates that shift as
  // the image scrolls.
  mLastGlobal = inMouseDown.whereGlobal;
  if (inMouseDown.modifiers.testFlag(Qt::ControlModifier)) {
    mDrag = Drag::Scroll;
    return;
  }
  if (IsSplit()) {
    const int x = LocalToWidget(inMouseDown.whereLocal).x();
    if (std::abs(x - SplitX()) <= 1) {
      mDrag = Drag::Divider;
      mDividerX = SplitX();
      // mTracking makes DrawSelf keep the snapshot and draw only the divider line over it.
      mTracking = true;
      Draw();
    } else {
      mDrag = Drag::Scroll;
    }
    return;
  }
  mTrackMask = HitTestCrop(inMouseDown.whereLocal);
  if (mTrackMask == 0) return;
  mDrag = Drag::Crop;
  // The drag works on a copy of the model crop; the model changes only on release.
  mTrackCrop = GetModelCrop();
  mTrackLast = inMouseDown.whereLocal;
  mTracking = true;
  Draw();
}

void CMediaPreview::MouseTracked(const SMouseDown& inMouse, bool) {
  switch (mDrag) {
    case Drag::Scroll: {
      const QPoint delta = inMouse.whereGlobal - mLastGlobal;
      mLastGlobal = inMouse.whereGlobal;
      if (delta.isNull()) return;
      // The content follows the mouse, so the scroll goes the opposite way.
      ScrollImageBy(-delta.x(), -delta.y(), false);
      Refresh();
      Draw();
      return;
    }
    case Drag::Divider: {
      const int x = LocalToWidget(inMouse.whereLocal).x();
      // Keeps the divider kDividerMargin from both sides; the max keeps the range valid for panes
      // narrower than twice the margin.
      mDividerX = std::clamp(x, kDividerMargin, std::max(kDividerMargin, width() - kDividerMargin));
      Draw();
      return;
    }
    case Drag::Crop: {
      if (!mModel) return;
      const double s = GetScale();
      if (s <= 0) return;
      const QPoint delta = inMouse.whereLocal - mTrackLast;
      // Mouse deltas become frame pixels; 7 pixels at scale 2 is lround(3.5) = 4.
      const auto dh = static_cast<std::int32_t>(std::lround(delta.x() / s));
      const auto dv = static_cast<std::int32_t>(std::lround(delta.y() / s));
      // Moves under half a frame pixel return before mTrackLast is updated, so slow drags add up
      // until they reach a whole pixel.
      if (dh == 0 && dv == 0) return;
      mTrackLast = inMouse.whereLocal;
      const QRect frame = CalcLocalFrameRect();
      if (!frame.contains(inMouse.whereLocal)) {
        // Auto-scrolling is the one time the picture is drawn again during a drag.
        const SPoint32 before = GetScrollPosition();
        const QPoint p = inMouse.whereLocal;
        // The distance past the frame edge on each axis sets the scroll amount; it is 0 inside.
        const int dx = p.x() < frame.left() ? p.x() - frame.left() : p.x() > frame.right() ? p.x() - frame.right() : 0;
        const int dy = p.y() < frame.top() ? p.y() - frame.top() : p.y() > frame.bottom() ? p.y() - frame.bottom() : 0;
        ScrollPinnedImageBy(dx, dy, false);
        if (GetScrollPosition().h != before.h || GetScrollPosition().v != before.v) {
          // With mTracking off the pane draws in full, taking a new snapshot at the new scroll;
          // tracking then resumes over it.
          mTracking = false;
          Draw();
          mTracking = true;
        }
      }
      // The model's aspect serves as the lock, 0 for a free crop.
      mTrackCrop = TrackCropStep(mTrackCrop, mTrackMask, dh, dv, FrameWidth(), FrameHeight(), mModel->GetAspect());
      ShowCropInFields(true);
      Draw();
      return;
    }
    case Drag::None: return;
  }
}

void CMediaPreview::MouseReleased(const SMouseDown& inMouse, bool inInside) {
  const Drag drag = mDrag;
  // The release point is applied as a last move first, so no motion is lost.
  if (drag != Drag::None) MouseTracked(inMouse, inInside);
  mDrag = Drag::None;
  mTracking = false;
  if (drag == Drag::Divider) {
    const int w = std::max(1, width());
    // Stored as 256ths of the width; x 300 in a 600-wide pane gives 128.
    mDivider = mDividerX * 256 / w;
    RecalcImage();
    Draw();
  } else if (drag == Drag::Crop && mModel) {
    const SCropRect crop = mTrackCrop;
    // The model is set only when the crop really changed.
    if (!(crop == GetModelCrop())) mModel->SetCrop(crop.left, crop.top, crop.right, crop.bottom);
    Refresh();
    Draw();
  }
}

void CMediaPreview::DrawWatermark(QPainter& ioPainter, const QRect& inDest, const QRect& inClip,
                                  const SCropRect* inCrop) {
  // inCrop is given in the split view, where inDest is already the crop's picture; otherwise the
  // crop is placed inside the full picture at inDest.
  if (!mModel || IsPlayingBack()) return;
  // The file is read at most once until DeleteWatermark; a failed read leaves mWatermark null
  // without retrying.
  if (!mWatermark && !mWatermarkTried) {
    mWatermarkTried = true;
    const tav::FSSpec& spec = mModel->GetWatermarkImage();
    const std::string path = tav::client::SpecName(spec.name);
    std::error_code error;
    // An empty path or a path that is not a regular file skips the read; the error_code form keeps
    // filesystem errors from throwing.
    if (!path.empty() && std::filesystem::is_regular_file(path, error)) {
      QImageReader reader(QString::fromStdString(path));
      QImage image = reader.read();
      if (!image.isNull()) mWatermark = std::make_unique<QImage>(std::move(image));
    }
  }
  if (!mWatermark) return;
  const double s = GetScale();
  const SCropRect crop = inCrop ? *inCrop : GetModelCrop();
  double w = mWatermark->width() * s;
  double h = mWatermark->height() * s;
  // With a custom output size, each side is scaled by the crop-to-output ratio, then kept between
  // the minimum and maximum; a 200-wide image, a 960-wide crop and a 480-wide output give 400.
  if (mModel->GetCustomSize() && mModel->GetOutputWidth() > 0 && mModel->GetOutputHeight() > 0) {
    w = mWatermark->width() * double(crop.right - crop.left) / mModel->GetOutputWidth();
    h = mWatermark->height() * double(crop.bottom - crop.top) / mModel->GetOutputHeight();
    w = std::clamp(w, double(kWatermarkMinimum), double(kWatermarkMaximum));
    h = std::clamp(h, double(kWatermarkMinimum), double(kWatermarkMaximum));
  }
  // Placed in the crop as the export places it.
  const QRect cropRect = inCrop ? inDest : QRect(QPoint(inDest.left() + int(std::lround(crop.left * s)),
                                                        inDest.top() + int(std::lround(crop.top * s))),
                                                 QSize(int(std::lround((crop.right - crop.left) * s)),
                                                       int(std::lround((crop.bottom - crop.top) * s))));
  // PlaceRect works on 16-bit rects, so sizes are capped at 32767; height sits in the third field
  // and width in the fourth, as the target below reads them back.
  const tav::Rect frame{0, 0, std::int16_t(std::min(cropRect.height(), 32767)),
                        std::int16_t(std::min(cropRect.width(), 32767))};
  tav::Rect placed{0, 0, std::int16_t(std::lround(h)), std::int16_t(std::lround(w))};
  tavrel::PlaceRect(frame, placed, mModel->GetWatermarkPlacement());
  const QRect target(cropRect.left() + placed.left, cropRect.top() + placed.top, placed.right - placed.left,
                     placed.bottom - placed.top);
  ioPainter.save();
  // Clipping to the crop as well cuts off a watermark larger than the crop.
  ioPainter.setClipRect(inClip.intersected(cropRect));
  ioPainter.setRenderHint(QPainter::SmoothPixmapTransform);
  ioPainter.drawImage(target, *mWatermark);
  ioPainter.restore();
}

void CMediaPreview::DrawCropFrame(QPainter& ioPainter, const SCropRect& inCrop) const {
  // Veils the picture outside the crop in half-transparent grey, then draws a white ring just
  // outside a blue outline, then the handles.
  const QRect picture = PictureRect();
  const QRect crop = CropFrameRect(inCrop);
  const QColor shade = QColor(128, 128, 128);
  QColor veil = shade;
  veil.setAlpha(128);
  QRegion outside(picture);
  // QRect's inclusive corner is widened by one so the veil stops at the outline.
  outside -= QRegion(crop.adjusted(0, 0, 1, 1));
  for (const QRect& part : outside) ioPainter.fillRect(part, veil);
  ioPainter.setBrush(Qt::NoBrush);
  ioPainter.setPen(QPen(Qt::white, 1));
  ioPainter.drawRect(crop.adjusted(-1, -1, 1, 1));
  ioPainter.setPen(QPen(kFrameBlue, 1));
  ioPainter.drawRect(crop);

  if (!mModel) return;
  const bool free = mModel->GetAspect() == 0.0f;
  const int l = crop.left();
  const int r = crop.right() + 1;
  const int t = crop.top();
  const int b = crop.bottom() + 1;
  struct Handle {
    std::int16_t picture;
    QPoint where;
    bool corner;
  };
  const Handle handles[] = {
      {2031, {l, t}, true},           {2032, {r, t}, true},           {2033, {r, b}, true},
      {2034, {l, b}, true},           {2035, {(l + r) / 2, t}, false}, {2036, {(l + r) / 2, b}, false},
      {2037, {l, (t + b) / 2}, false}, {2038, {r, (t + b) / 2}, false},
  };
  for (const Handle& handle : handles) {
    // Corner handles are drawn only for a free aspect, matching HitTestCrop.
    if (handle.corner && !free) continue;
    const QRect square(handle.where - QPoint(kHandleSize / 2, kHandleSize / 2), QSize(kHandleSize, kHandleSize));
    // Pictures are cached in a static array indexed from the first handle ID; a failed load draws
    // a blue square and is tried again on the next draw.
    static QImage pictures[8];
    QImage& picture = pictures[handle.picture - 2031];
    if (picture.isNull()) picture = tav::ui::GetPicture(handle.picture);
    if (picture.isNull()) {
      ioPainter.fillRect(square, kFrameBlue);
    } else {
      ioPainter.drawImage(square, picture);
    }
  }
}

void CMediaPreview::DrawTrackingFrame(QPainter& ioPainter) const {
  ioPainter.save();
  // XOR drawing keeps the line or frame visible on any background.
  ioPainter.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
  ioPainter.setPen(QPen(Qt::white, 2));
  ioPainter.setBrush(Qt::NoBrush);
  if (mDrag == Drag::Divider) {
    ioPainter.drawLine(mDividerX, 0, mDividerX, height());
  } else {
    const QPoint scroll(GetScrollPosition().h, GetScrollPosition().v);
    // CropFrameRect is in image coordinates, so the scroll is taken off to reach pane coordinates.
    ioPainter.drawRect(CropFrameRect(mTrackCrop).translated(-scroll));
  }
  ioPainter.restore();
}

void CMediaPreview::DrawSelf() {
  QPainter* target = ActivePainter();
  if (!target) return;
  const QSize paneSize = size();
  // While a drag is tracked the picture drawn before it stays; only the frame moves.
  if (mTracking && mSnapshot.size() == paneSize * devicePixelRatioF()) {
    target->drawImage(QPoint(0, 0), mSnapshot);
    DrawTrackingFrame(*target);
    return;
  }
  // The snapshot is allocated in device pixels so it stays sharp on high-density screens.
  mSnapshot = QImage(paneSize * devicePixelRatioF(), QImage::Format_RGB32);
  mSnapshot.setDevicePixelRatio(devicePixelRatioF());
  const QColor background = CAppearance::Get().Color(kAppearanceListBackground);
  mSnapshot.fill(background);
  {
    QPainter painter(&mSnapshot);
    // A hidden or inactive pane gets a grey veil and no crop handles or divider.
    const bool lively = IsVisible() && IsActive();
    const QColor shade = [&] {
      QColor grey = QColor(128, 128, 128);
      grey.setAlpha(128);
      return grey;
    }();
    const QPoint scroll(GetScrollPosition().h, GetScrollPosition().v);
    if (mModel && !IsSplit()) {
      const QRect picture = PictureRect().translated(-scroll);
      DrawSourceImage(painter, picture, picture, nullptr);
      DrawWatermark(painter, picture, picture, nullptr);
      if (!lively) painter.fillRect(picture, shade);
      if (lively && ShowsCropHandles()) {
        painter.save();
        painter.translate(-scroll);
        DrawCropFrame(painter, GetModelCrop());
        painter.restore();
      }
    } else if (mModel) {
      const int split = SplitX();
      // The left half ends 2 pixels short of the split, leaving room for the divider lines drawn
      // at split - 1 and split.
      const QRect left(0, 0, std::max(0, split - 2), height());
      const QRect right(split, 0, std::max(0, width() - split), height());
      const SCropRect crop = GetModelCrop();
      const QSize picture(GetImageSize().width - 2 * kBorder, GetImageSize().height - 2 * kBorder);
      // Both halves show the same picture size, each offset by the border from its own half and
      // clipped to it so they do not overlap.
      const QRect leftDest(QPoint(left.left() + kBorder, kBorder) - scroll, picture);
      const QRect rightDest(QPoint(right.left() + kBorder, kBorder) - scroll, picture);
      DrawSourceImage(painter, leftDest, left.intersected(leftDest), &crop);
      DrawWatermark(painter, leftDest, left.intersected(leftDest), &crop);
      DrawProcessedImage(painter, rightDest, right.intersected(rightDest), &crop);
      if (!lively) {
        painter.fillRect(left.intersected(leftDest), shade);
        painter.fillRect(right.intersected(rightDest), shade);
      }
      if (lively) {
        painter.setPen(Qt::white);
        painter.drawLine(split - 1, 0, split - 1, height());
        painter.setPen(kFrameBlue);
        painter.drawLine(split, 0, split, height());
      }
    }
  }
  // The tracking frame goes on the target, not into the snapshot, so later tracked draws start
  // from a picture without it.
  target->drawImage(QPoint(0, 0), mSnapshot);
  if (mTracking) DrawTrackingFrame(*target);
}
