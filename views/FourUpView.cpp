#include "views/FourUpView.h"

void FourUpView::AdaptToSuperFrameSize(int inWidthDelta, int inHeightDelta, bool inRefresh) {
  LView::AdaptToSuperFrameSize(inWidthDelta, inHeightDelta, inRefresh);
  const QWidget* super = parentWidget();
  if (!super) return;
  // Halves round down, so with odd sizes the quarters leave a pixel over.
  const int dx = super->width() / 2 - width();
  const int dy = super->height() / 2 - height();
  if (dx == 0 && dy == 0) return;
  const SBooleanRect& binding = GetFrameBinding();
  MoveBy(binding.left ? 0 : -dx, binding.top ? 0 : -dy, inRefresh);
  ResizeFrameBy(dx, dy, inRefresh);
  Refresh();
}
