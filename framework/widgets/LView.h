// Views: panes that hold subpanes and show an image that may be larger or smaller than the
// frame. The scroll position is the image point at the frame's top-left corner; subpanes
// sit at image coordinates and move with the image.
#pragma once

#include "framework/widgets/LPane.h"

class LView : public LPane {
 public:
  explicit LView(PaneIDT inPaneID = kNoPaneID, QWidget* inSuperView = nullptr);
  // Layout attributes: "image": [width, height] (the frame's size when absent).
  explicit LView(const LLayoutItem& inItem);

  SDimension32 GetImageSize() const { return mImageSize; }
  SPoint32 GetScrollPosition() const { return mScrollPosition; }

  // Resizing the image never scrolls or moves subpanes.
  virtual void ResizeImageTo(std::int32_t inWidth, std::int32_t inHeight, bool inRefresh);
  void ResizeImageBy(std::int32_t inWidthDelta, std::int32_t inHeightDelta, bool inRefresh);
  // Moves the image by an offset: positive inLeftDelta shows more of the image's right.
  virtual void ScrollImageBy(std::int32_t inLeftDelta, std::int32_t inTopDelta, bool inRefresh);
  void ScrollImageTo(std::int32_t inLeft, std::int32_t inTop, bool inRefresh);
  // As ScrollImageBy, but keeps the frame within the image where the image is big enough.
  void ScrollPinnedImageBy(std::int32_t inLeftDelta, std::int32_t inTopDelta, bool inRefresh);
  // Scrolls as little as possible so that the image rectangle becomes visible.
  void ScrollToShow(const QRect& inImageRect, bool inRefresh);

  QRect CalcLocalFrameRect() const override;
  QPoint LocalToWidget(QPoint inLocal) const override;
  QPoint WidgetToLocal(QPoint inWidget) const override;

 protected:
  virtual void ScrollSelf(std::int32_t /*inLeftDelta*/, std::int32_t /*inTopDelta*/) {}

 private:
  SDimension32 mImageSize;
  SPoint32 mScrollPosition;
};

// The view base for wide images (the time line): the same operations, 32-bit throughout.
class LBigView : public LView {
 public:
  using LView::LView;
  // The image point shown at a point of the frame, and back, without 16-bit limits.
  SPoint32 LocalToImage(QPoint inWidget) const;
  QPoint ImageToWidget(SPoint32 inImage) const;
};
