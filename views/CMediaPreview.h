// The preview pane: the current frame at a zoom, the crop frame with its handles, and the
// split comparison of the source (left) with the processed frame (right). The geometry,
// the mouse and the drawing order live here; the pixels come from the subclass.
#pragma once

#include <cstdint>
#include <memory>

#include <QImage>
#include <QRect>

#include "framework/widgets/CDelayedReceiver.h"
#include "framework/widgets/LBroadcaster.h"
#include "framework/widgets/LView.h"
#include "model/Subject.h"
#include "platform/client/OwnedHandle.h"
#include "tav/Types.h"

class CKestroDocModel;
class LControl;

// Edges named by the crop hit test.
enum ECropEdge : std::int32_t {
  kCropLeft = 1,
  kCropTop = 2,
  kCropRight = 4,
  kCropBottom = 8,
  kCropMove = 15,
};

// A crop rectangle in frame pixels.
struct SCropRect {
  std::int32_t left = 0;
  std::int32_t top = 0;
  std::int32_t right = 0;
  std::int32_t bottom = 0;
  friend bool operator==(const SCropRect&, const SCropRect&) = default;
};

// One mouse step of the crop tracker: moves the edges in inMask by the frame-pixel deltas
// and applies the clamping rules for a frame of inWidth x inHeight (inLock 0: free).
SCropRect TrackCropStep(const SCropRect& inCrop, std::int32_t inMask, std::int32_t inDeltaH, std::int32_t inDeltaV,
                        std::int32_t inWidth, std::int32_t inHeight, float inLock);

inline constexpr MessageT kMsgZoom100 = Code("100p");
inline constexpr MessageT kMsgZoom200 = Code("200p");
inline constexpr MessageT kMsgZoom50 = Code("50pc");
inline constexpr MessageT kMsgZoomFit = Code("FITT");
inline constexpr MessageT kMsgPreviewMode = Code("PREV");
inline constexpr MessageT kMsgReleaseImages = 801;

class CMediaPreview : public LView, public LListener, public CObserver, public CDelayedReceiver {
 public:
  static constexpr std::int32_t kBorder = 9;
  static constexpr std::int32_t kHandleSize = 10;
  static constexpr std::int32_t kMinimumCrop = 4;
  static constexpr std::int32_t kDividerMargin = 10;

  explicit CMediaPreview(const LLayoutItem& inItem);
  CMediaPreview(PaneIDT inPaneID, QWidget* inSuperView);
  ~CMediaPreview() override;

  virtual void DrawSourceImage(QPainter& ioPainter, const QRect& inDest, const QRect& inClip,
                               const SCropRect* inCrop) = 0;
  virtual void DrawProcessedImage(QPainter& ioPainter, const QRect& inDest, const QRect& inClip,
                                  const SCropRect* inCrop) = 0;
  virtual void SetModel(CKestroDocModel* inModel);
  virtual double GetScale() const;
  virtual float GetZoom() const { return mZoom; }
  virtual std::int32_t GetBorder() const { return kBorder; }
  // A picture of the current frame, or none.
  virtual tav::OwnedGWorld GetFramePicture(std::int32_t /*inMaxWidth*/, std::int32_t /*inMaxHeight*/) { return {}; }
  virtual bool ShowsCropHandles() const { return true; }
  // While playing, neither the watermark nor the crop handles are drawn.
  virtual bool IsPlayingBack() const { return false; }
  virtual void RecalcImage();
  virtual void ReleaseCompressedImage() = 0;
  virtual void ReleaseFilteredImage() = 0;
  virtual void ReleaseAllImages() = 0;

  void SetSizeDisplays(LControl* inWidth, LControl* inHeight);
  CKestroDocModel* GetModel() const { return mModel; }
  bool IsSplit() const { return mShowCompression || mShowFilters; }
  bool ShowsCompression() const { return mShowCompression; }
  bool ShowsFilters() const { return mShowFilters; }
  std::int32_t GetDividerPosition() const { return mDivider; }

  void ListenToMessage(MessageT inMessage, void* ioParam) override;
  void SubjectChanged(tav::FourCharCode inSender, std::int32_t inChange, ChangeParam inParam1, ChangeParam inParam2,
                      ChangeParam inParam3, ChangeParam inParam4) override;
  bool ReceiveDelayedDrop(tav::Handle inData, FlavorType inFlavor, tav::Point inWhere,
                          std::int32_t inReserved) override;

  // Geometry, in the pane's local (image) coordinates.
  SCropRect GetModelCrop() const;
  std::int32_t FrameWidth() const;
  std::int32_t FrameHeight() const;
  // The split x in widget coordinates.
  int SplitX() const;
  // Edges under a local point (ECropEdge), 0 for none.
  std::int32_t HitTestCrop(QPoint inLocal) const;
  // The cursor number for a local point and the control modifier.
  int CursorFor(QPoint inLocal, bool inControl) const;
  // The crop being dragged (the model's when nothing is dragged).
  SCropRect GetTrackedCrop() const { return mTracking ? mTrackCrop : GetModelCrop(); }
  bool IsTracking() const { return mTracking; }

 protected:
  void DrawSelf() override;
  void ClickSelf(const SMouseDown& inMouseDown) override;
  void MouseTracked(const SMouseDown& inMouse, bool inInside) override;
  void MouseReleased(const SMouseDown& inMouse, bool inInside) override;
  void AdjustMouseSelf(QPoint inLocal) override;
  void ActivateSelf() override { Refresh(); }
  void DeactivateSelf() override { Refresh(); }
  void FinishCreateSelf() override;
  void resizeEvent(QResizeEvent* inEvent) override;

  void ShowCropInFields(bool inRedraw);
  void DeleteWatermark();
  void DrawWatermark(QPainter& ioPainter, const QRect& inDest, const QRect& inClip, const SCropRect* inCrop);
  // Frame coordinate to local coordinate for drawing and for hit testing.
  int DrawCoord(std::int32_t inFrame) const;
  int HitCoord(std::int32_t inFrame) const;
  QRect CropFrameRect(const SCropRect& inCrop) const;
  QRect PictureRect() const;
  void SetPreviewMode(std::int32_t inTab);

  CKestroDocModel* mModel = nullptr;
  // The watermark image, read on first draw; null when there is none or it cannot be read.
  std::unique_ptr<QImage> mWatermark;
  bool mWatermarkTried = false;
  bool mShowCompression = false;
  bool mShowFilters = false;
  float mZoom = 1.0f;
  double mFitScale = 1.0;
  std::int32_t mDivider = 128;
  LControl* mWidthDisplay = nullptr;
  LControl* mHeightDisplay = nullptr;
  LControl* mCropFields[6] = {};
  LControl* mCaptions[2] = {};

 private:
  enum class Drag { None, Crop, Divider, Scroll };
  void DrawCropFrame(QPainter& ioPainter, const SCropRect& inCrop) const;
  void DrawTrackingFrame(QPainter& ioPainter) const;

  Drag mDrag = Drag::None;
  bool mTracking = false;
  std::int32_t mTrackMask = 0;
  SCropRect mTrackCrop;
  QPoint mTrackLast;
  QPoint mLastGlobal;
  int mDividerX = 0;
  // The pane as drawn when a drag began: shown under the tracking frame until release.
  QImage mSnapshot;
};
