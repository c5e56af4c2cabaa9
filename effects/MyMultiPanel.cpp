#include "effects/MyMultiPanel.h"

namespace {

bool SharesFirstView(int inIndex) { return inIndex >= 1 && inIndex <= 3; }

}  // namespace

MyMultiPanel::MyMultiPanel(const LLayoutItem& inItem) : LMultiPanelView(inItem) { mChosen = GetCurrentIndex(); }

void MyMultiPanel::SwitchToPanel(int inIndex) {
  if (inIndex < 1 || inIndex > GetPanelCount()) return;
  if (SharesFirstView(inIndex)) {
    if (!SharesFirstView(mChosen) || GetCurrentIndex() != 1) LMultiPanelView::SwitchToPanel(1);
  } else {
    LMultiPanelView::SwitchToPanel(inIndex);
  }
  mChosen = inIndex;
}
