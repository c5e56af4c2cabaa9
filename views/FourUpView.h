// A view that always fills one quarter of its superview: cells bound to the superview's
// left or top edge keep that edge as the superview resizes, the others keep their far edge.
#pragma once

#include "framework/widgets/LView.h"

class FourUpView : public LView {
 public:
  using LView::LView;

  void AdaptToSuperFrameSize(int inWidthDelta, int inHeightDelta, bool inRefresh = true) override;
};
