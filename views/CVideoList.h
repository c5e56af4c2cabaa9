// The time line of one document: time runs left to right at a zoom in pixels per second.
// It shows the ruler, the video segments and the sound segment as labelled spans, the cut
// ranges, the current span and the play position. The user selects and cuts spans, drags
// the edges of cuts, drops saved settings from the codec lists, edits a segment's setting
// with a double click, and sets the first video segment's depth and quality.
//
// The model is borrowed (the document owns it); the movie is the model's. Positions are in
// image coordinates: x = 0 is time 0.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <QRect>

#include "framework/widgets/CDelayedReceiver.h"
#include "framework/widgets/LBroadcaster.h"
#include "framework/widgets/LCommander.h"
#include "framework/widgets/LPeriodical.h"
#include "framework/widgets/LView.h"
#include "model/Subject.h"
#include "model/TimeRange.h"
#include "tav/Types.h"

class CKestroVideoDocModel;
class CMoviePreview;
class QScrollBar;

inline constexpr ClassIDT kVideoListClass = Code("vcST");
inline constexpr MessageT kMsgZoomIn = Code("ZMin");
inline constexpr MessageT kMsgZoomOut = Code("ZMot");
inline constexpr MessageT kMsgDepth = Code("DEPT");
inline constexpr MessageT kMsgQuality = Code("QUAL");
inline constexpr FlavorType kAudioSettingsFlavor = tav::FourCC("QTac");
inline constexpr FlavorType kVideoSettingsFlavor = tav::FourCC("QTcd");

// Pixel position of a time at a zoom: trunc((zoom * value + 0.5) / scale), at most 0x7FFFFFFF.
std::int32_t TimeLinePosition(const TimeRecord& inTime, std::int32_t inZoom);
// The depth a popup item stands for: items 1 to 6 are 1, 2, 4, 8, 16 and 32 bits; others 32.
std::int16_t DepthOfPopupItem(std::int32_t inItem);

class CVideoList : public LBigView,
                   public CDelayedReceiver,
                   public LCommander,
                   public LPeriodical,
                   public CObserver,
                   public LListener {
 public:
  enum class ESelection { None, Span, VideoSegment, AudioSegment, TimeRange };

  static constexpr std::int32_t kMinZoom = 1;
  static constexpr std::int32_t kMaxZoom = 512;
  static constexpr std::int32_t kEdgeGrab = 5;
  // Rows, from the top of the frame.
  static constexpr int kRulerHeight = 20;
  static constexpr int kVideoTop = 22;
  static constexpr int kVideoHeight = 42;
  static constexpr int kAudioTop = 68;
  static constexpr int kAudioHeight = 28;
  static constexpr int kScrollBarHeight = 12;

  explicit CVideoList(const LLayoutItem& inItem);
  CVideoList(PaneIDT inPaneID, QWidget* inSuperView, LCommander* inSuper);
  ~CVideoList() override;

  // Raises LException 'nilP' for anything but a video document model; null lets go.
  void SetModel(CSubject* inModel);
  void SetPreview(CMoviePreview* inPreview) { mPreview = inPreview; }
  CKestroVideoDocModel* GetModel() const { return mModel; }
  tav::Movie GetMovie() const { return mMovie; }

  std::int32_t GetZoom() const { return mZoom; }
  void SetZoom(std::int32_t inZoom);
  std::int32_t PositionOf(const TimeRecord& inTime) const { return TimeLinePosition(inTime, mZoom); }
  // The movie time (in the movie's scale) at an image position.
  TimeRecord TimeAt(std::int32_t inPosition) const;

  const TimeRecord& GetCurrentTime() const { return mCurrentTime; }
  const TimeRecord& GetSpanStart() const { return mSpanStart; }
  const TimeRecord& GetSpanEnd() const { return mSpanEnd; }
  bool HasSpan() const { return mSpanEnd.value != -1; }
  // Selects the span between two times (in any order); the selection becomes that span.
  void SelectSpan(const TimeRecord& inStart, const TimeRecord& inEnd);
  ESelection GetSelectionKind() const { return mSelection; }
  std::int32_t GetSelectedIndex() const { return mSelectedIndex; }
  void Select(ESelection inKind, std::int32_t inIndex);
  std::int32_t GetDropTarget() const { return mDropTarget; }

  // What Delete, Backspace, Escape and Forward Delete do.
  void DeleteSelection();

  void ListenToMessage(MessageT inMessage, void* ioParam) override;
  void SubjectChanged(tav::FourCharCode inSender, std::int32_t inChange, ChangeParam inParam1, ChangeParam inParam2,
                      ChangeParam inParam3, ChangeParam inParam4) override;
  bool HandleKeyPress(const SKeyPress& inKey) override;
  bool ReceiveDelayedDrop(tav::Handle inData, FlavorType inFlavor, tav::Point inWhere,
                          std::int32_t inReserved) override;
  void InsideDropAreaAt(const LDragReference& inDrag, tav::Point inLocal) override;
  void SpendTime(const EventRecord& inEvent) override;

  // Row hit areas in frame coordinates (the ruler belongs to no row).
  static bool InVideoRow(int inY) { return inY >= kVideoTop && inY < kVideoTop + kVideoHeight; }
  static bool InAudioRow(int inY) { return inY >= kAudioTop && inY < kAudioTop + kAudioHeight; }
  // The 1-based segment whose span holds an image position, 0 for none.
  std::int32_t VideoSegmentAt(std::int32_t inPosition) const;
  std::int32_t AudioSegmentAt(std::int32_t inPosition) const;
  // How many full redraws were painted (for the benchmark).
  std::int64_t CountRedraws() const { return mRedraws; }
  QScrollBar* GetScrollBar() const { return mScrollBar; }

 protected:
  void DrawSelf() override;
  void ClickSelf(const SMouseDown& inMouseDown) override;
  void MouseTracked(const SMouseDown& inMouse, bool inInside) override;
  void MouseReleased(const SMouseDown& inMouse, bool inInside) override;
  void AdjustMouseSelf(QPoint inLocal) override;
  void FinishCreateSelf() override;
  void ScrollSelf(std::int32_t inLeftDelta, std::int32_t inTopDelta) override;
  void LeaveDropArea(const LDragReference& inDrag) override;
  void resizeEvent(QResizeEvent* inEvent) override;
  void wheelEvent(QWheelEvent* inEvent) override;
  void paintEvent(QPaintEvent* inEvent) override;

 private:
  struct SSpanBox {
    std::int32_t left = 0;
    std::int32_t right = 0;
    std::string name;
  };

  void Build();
  void TakeMovie(tav::Movie inMovie);
  void FitZoom();
  void RecalcImage();
  void RecalcRows();
  void SyncScrollBar();
  void ScrollHorizontallyTo(std::int32_t inLeft);
  // Scrolls as little as needed to bring an image position into the frame.
  void ScrollToPosition(std::int32_t inPosition);
  TimeRecord SnappedTimeAt(std::int32_t inPosition) const;
  bool FindRangeEdge(std::int32_t inPosition, std::int32_t& outIndex, bool& outEnd) const;
  std::int32_t RangeAt(std::int32_t inPosition) const;
  void EditSegment(bool inVideo, std::int32_t inIndex);
  bool DropVideoSetting(tav::Handle ioSetting, std::int32_t inPosition);
  bool DropAudioSetting(tav::Handle ioSetting);
  void ListenToControls();

  CKestroVideoDocModel* mModel = nullptr;
  CMoviePreview* mPreview = nullptr;
  tav::Movie mMovie = nullptr;
  std::int32_t mZoom = 8;
  TimeRecord mDuration{0, 600};
  TimeRecord mCurrentTime{0, 600};
  TimeRecord mSpanStart{0, 600};
  TimeRecord mSpanEnd{-1, 600};
  ESelection mSelection = ESelection::None;
  std::int32_t mSelectedIndex = -1;
  std::int32_t mDropTarget = -1;
  std::int32_t mDropPosition = -1;

  std::vector<SSpanBox> mVideoBoxes;
  std::vector<SSpanBox> mAudioBoxes;

  // Mouse tracking.
  enum class ETrack { None, Span, RangeEdge };
  ETrack mTrack = ETrack::None;
  std::int32_t mAnchor = 0;
  bool mMoved = false;
  std::int32_t mGrabbedRange = 0;
  bool mGrabbedEnd = false;

  // The area the paint being handled covers (empty outside a paint).
  QRect mExposed;
  QScrollBar* mScrollBar = nullptr;
  bool mSyncingScrollBar = false;
  std::int64_t mRedraws = 0;
};
