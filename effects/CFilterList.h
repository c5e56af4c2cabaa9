// The movie window's filter chain (class 'fLST', pane 'filt'): one cell per filter of the
// document model, with a sample of the current frame run through that filter and the
// filter's name. Effect files dropped on it join the chain at the drop position; a double
// click edits a filter's values; Delete removes the selected one; the move buttons ('fMVL',
// 'fMVR') or Ctrl+Left/Right move it earlier or later. It keeps no filters of its own:
// every change goes to the model, and the list follows the model's announcements.
//
// Cells, filter i from 1, before the inset of 2: horizontal (frame wider than tall) at left
// (i - 1) x 92, 92 wide, the frame's height; vertical at top (i - 1) x 72, 72 high, the
// frame's width. Image: horizontal 92 x count + 46 by 72; vertical 92 by 72 x count + 36.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include <QImage>
#include <QRect>

#include "framework/widgets/CDelayedReceiver.h"
#include "framework/widgets/LBroadcaster.h"
#include "framework/widgets/LCommander.h"
#include "framework/widgets/LView.h"
#include "model/Subject.h"
#include "platform/client/OwnedHandle.h"

class CKestroDocModel;
class LControl;
class QScrollBar;

inline constexpr ClassIDT kFilterListClass = Code("fLST");
inline constexpr PaneIDT kFilterListPane = Code("filt");
inline constexpr MessageT kMsgMoveFilterEarlier = Code("fMVL");
inline constexpr MessageT kMsgMoveFilterLater = Code("fMVR");
inline constexpr MessageT kMsgRemoveFilter = Code("fDEL");

struct SFilterListGeometry {
  static constexpr int kCellWidth = 92;
  static constexpr int kCellHeight = 72;
  static constexpr int kInset = 2;

  // Cell i (1-based) after the inset, in image coordinates.
  static QRect CellRect(ArrayIndex inIndex, bool inHorizontal, QSize inFrame);
  static QSize ImageSize(ArrayIndex inCount, bool inHorizontal, QSize inFrame);
  // Inside an inset cell.
  static QRect PictureRect(const QRect& inCell);
  static QRect CaptionRect(const QRect& inCell);
};

// A filtered frame made small enough for a cell's picture area, keeping its shape.
QImage SampleOf(const QImage& inFiltered);

class CFilterList : public LView, public CDelayedReceiver, public LCommander, public CObserver, public LListener {
 public:
  explicit CFilterList(const LLayoutItem& inItem);
  ~CFilterList() override;

  void SetModel(CKestroDocModel* inModel);
  CKestroDocModel* GetModel() const { return mModel; }
  // The document's current frame at most inMaxWidth x inMaxHeight; null without one.
  using FramePictureSource = std::function<tav::OwnedGWorld(std::int32_t inMaxWidth, std::int32_t inMaxHeight)>;
  void SetFramePictureSource(FramePictureSource inSource);

  bool IsHorizontal() const { return mHorizontal; }
  ArrayIndex GetSelectedFilter() const { return mSelected; }
  void SelectFilter(ArrayIndex inIndex);
  // Where a drop at inLocal (image coordinates) inserts: 1 to count + 1.
  ArrayIndex InsertionIndexAt(QPoint inLocal) const;
  // The drop marker being shown (image coordinates); empty when none.
  QRect GetDropMarker() const { return mDropMarker; }

  // Edits filter inIndex in its dialog; the name falls back to the effect's own.
  void EditFilter(ArrayIndex inIndex);
  void RemoveSelectedFilter();
  // Moves the selected filter by one place; false when it cannot move.
  bool MoveSelectedFilter(int inDelta);

  // The sample picture of filter inIndex as drawn (the current frame through the filter).
  QImage SamplePicture(ArrayIndex inIndex);
  std::int64_t CountSampleRenders() const { return mSampleRenders; }

  bool ReceiveDelayedDrop(tav::Handle inData, FlavorType inFlavor, tav::Point inWhere,
                          std::int32_t inReserved) override;
  void InsideDropAreaAt(const LDragReference& inDrag, tav::Point inWhere) override;
  void SubjectChanged(tav::FourCharCode inSender, std::int32_t inChange, ChangeParam inParam1, ChangeParam inParam2,
                      ChangeParam inParam3, ChangeParam inParam4) override;
  void ListenToMessage(MessageT inMessage, void* ioParam) override;
  bool HandleKeyPress(const SKeyPress& inKey) override;
  void FindCommandStatus(CommandT inCommand, SCommandStatus& ioStatus) override;
  bool ObeyCommand(CommandT inCommand, void* ioParam = nullptr) override;

 protected:
  void FinishCreateSelf() override;
  void DrawSelf() override;
  void ClickSelf(const SMouseDown& inMouse) override;
  void ActivateSelf() override { Refresh(); }
  void DeactivateSelf() override { Refresh(); }
  void BeTarget() override { Refresh(); }
  void DontBeTarget() override { Refresh(); }
  void LeaveDropArea(const LDragReference& inDrag) override;
  void resizeEvent(QResizeEvent* inEvent) override;
  void wheelEvent(QWheelEvent* inEvent) override;

 private:
  void Relayout();
  void UpdateScrollBar();
  void ForgetSamples();
  void UpdateButtons();
  ArrayIndex FilterAt(QPoint inLocal) const;
  QRect Cell(ArrayIndex inIndex) const { return SFilterListGeometry::CellRect(inIndex, mHorizontal, size()); }

  CKestroDocModel* mModel = nullptr;
  FramePictureSource mFramePicture;
  ArrayIndex mSelected = 0;
  bool mHorizontal = true;
  bool mPlaying = false;
  QRect mDropMarker;
  // Samples follow the filters in order; a change of the chain or the frame drops them.
  std::vector<QImage> mSamples;
  std::int64_t mSampleRenders = 0;
  LControl* mEarlierButton = nullptr;
  LControl* mLaterButton = nullptr;
  LControl* mRemoveButton = nullptr;
  // Shown along the far edge when the chain is longer than the frame.
  QScrollBar* mScrollBar = nullptr;
};
