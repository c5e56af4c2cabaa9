// A panel group ('MyMP') whose panels 1 to 3 share the view of panel 1 (one preview shown
// as Source, Filtered or Compressed): moving among them changes only the panel number;
// other switches behave as in LMultiPanelView.
#pragma once

#include "framework/widgets/LMultiPanelView.h"

inline constexpr ClassIDT kMyMultiPanelClass = Code("MyMP");

class MyMultiPanel : public LMultiPanelView {
 public:
  explicit MyMultiPanel(const LLayoutItem& inItem);

  void SwitchToPanel(int inIndex) override;
  // The panel number chosen last (1 to 3 all show panel 1's view).
  int GetChosenPanel() const { return mChosen; }

 private:
  int mChosen = 0;
};
