#include "framework/widgets/LView.h"

#include <algorithm>

#include "framework/widgets/LLayout.h"

LView::LView(PaneIDT inPaneID, QWidget* inSuperView) : LPane(inPaneID, inSuperView) {
  mImageSize = {width(), height()};
}

LView::LView(const LLayoutItem& inItem) : LPane(inItem) {
  mImageSize = {width(), height()};
  const QJsonArray image = inItem.Array("image");
  if (!image.isEmpty()) {
    if (image.size() != 2 || !image[0].isDouble() || !image[1].isDouble()) inItem.Bad("image");
    mImageSize = {std::max(0, image[0].toInt()), std::max(0, image[1].toInt())};
  }
}

void LView::ResizeImageTo(std::int32_t inWidth, std::int32_t inHeight, bool inRefresh) {
  mImageSize = {std::max(0, inWidth), std::max(0, inHeight)};
  if (inRefresh) Refresh();
}

void LView::ResizeImageBy(std::int32_t inWidthDelta, std::int32_t inHeightDelta, bool inRefresh) {
  ResizeImageTo(mImageSize.width + inWidthDelta, mImageSize.height + inHeightDelta, inRefresh);
}

void LView::ScrollImageBy(std::int32_t inLeftDelta, std::int32_t inTopDelta, bool inRefresh) {
  if (inLeftDelta == 0 && inTopDelta == 0) return;
  mScrollPosition.h += inLeftDelta;
  mScrollPosition.v += inTopDelta;
  if (inRefresh && isVisible()) {
    // Qt moves the pixels and the subpanes and asks for the uncovered strip.
    scroll(-inLeftDelta, -inTopDelta);
  } else {
    for (LPane* pane : SubPanesOf(this)) {
      if (!pane->isWindow()) pane->move(pane->x() - inLeftDelta, pane->y() - inTopDelta);
    }
  }
  ScrollSelf(inLeftDelta, inTopDelta);
}

void LView::ScrollImageTo(std::int32_t inLeft, std::int32_t inTop, bool inRefresh) {
  ScrollImageBy(inLeft - mScrollPosition.h, inTop - mScrollPosition.v, inRefresh);
}

void LView::ScrollPinnedImageBy(std::int32_t inLeftDelta, std::int32_t inTopDelta, bool inRefresh) {
  auto pin = [](std::int32_t inPosition, std::int32_t inDelta, std::int32_t inImage, std::int32_t inFrame) {
    const std::int32_t wanted = inPosition + inDelta;
    const std::int32_t last = std::max(0, inImage - inFrame);
    return std::clamp(wanted, 0, std::max(last, 0)) - inPosition;
  };
  ScrollImageBy(pin(mScrollPosition.h, inLeftDelta, mImageSize.width, width()),
                pin(mScrollPosition.v, inTopDelta, mImageSize.height, height()), inRefresh);
}

void LView::ScrollToShow(const QRect& inImageRect, bool inRefresh) {
  const QRect frame(QPoint(mScrollPosition.h, mScrollPosition.v), size());
  int dx = 0;
  int dy = 0;
  if (inImageRect.left() < frame.left()) {
    dx = inImageRect.left() - frame.left();
  } else if (inImageRect.right() > frame.right()) {
    dx = std::min(inImageRect.right() - frame.right(), inImageRect.left() - frame.left());
  }
  if (inImageRect.top() < frame.top()) {
    dy = inImageRect.top() - frame.top();
  } else if (inImageRect.bottom() > frame.bottom()) {
    dy = std::min(inImageRect.bottom() - frame.bottom(), inImageRect.top() - frame.top());
  }
  ScrollImageBy(dx, dy, inRefresh);
}

QRect LView::CalcLocalFrameRect() const { return QRect(QPoint(mScrollPosition.h, mScrollPosition.v), size()); }

QPoint LView::LocalToWidget(QPoint inLocal) const {
  return inLocal - QPoint(mScrollPosition.h, mScrollPosition.v);
}

QPoint LView::WidgetToLocal(QPoint inWidget) const {
  return inWidget + QPoint(mScrollPosition.h, mScrollPosition.v);
}

SPoint32 LBigView::LocalToImage(QPoint inWidget) const {
  return {GetScrollPosition().h + inWidget.x(), GetScrollPosition().v + inWidget.y()};
}

QPoint LBigView::ImageToWidget(SPoint32 inImage) const {
  return QPoint(inImage.h - GetScrollPosition().h, inImage.v - GetScrollPosition().v);
}
