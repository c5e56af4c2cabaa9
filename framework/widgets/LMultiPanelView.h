// Views that hold other panes: a stack of panels of which one shows, a tab group (tabs
// over a stack of panels), and a place holder that takes in a pane made elsewhere.
#pragma once

#include <vector>

#include <QPointer>

#include "framework/widgets/LBroadcaster.h"
#include "framework/widgets/LView.h"

class LTabsControl;

// 'mpvw': "panels": [{"panes": [...]}, ...], each panel a view filling this one; all panels
// are built with the layout, so their panes are found by id whichever panel shows.
// "listenTo": the pane id of a control whose value chooses the panel; "value": the first panel.
class LMultiPanelView : public LView, public LListener {
 public:
  explicit LMultiPanelView(PaneIDT inPaneID = kNoPaneID, QWidget* inSuperView = nullptr);
  explicit LMultiPanelView(const LLayoutItem& inItem);

  int GetPanelCount() const { return static_cast<int>(mPanels.size()); }
  // 1-based; 0 when there are no panels.
  int GetCurrentIndex() const { return mCurrent; }
  LView* GetPanel(int inIndex) const;
  // Adds an empty panel at the end and answers it.
  LView* AddPanel();
  // Shows panel inIndex and hides the one showing; out of range does nothing.
  virtual void SwitchToPanel(int inIndex);

  void ListenToMessage(MessageT inMessage, void* ioParam) override;

 protected:
  void FinishCreateSelf() override;

 private:
  std::vector<LView*> mPanels;
  int mCurrent = 0;
  PaneIDT mSwitchControl = kNoPaneID;
};

// 'tbgv': tabs over panels; "tabs": [{"title": "...", "panes": [...]}, ...]. The tabs take
// the id "tabsID" and the panels "panelsID" (both 0 unless given).
class LTabGroupView : public LView, public LListener {
 public:
  explicit LTabGroupView(const LLayoutItem& inItem);

  LTabsControl* GetTabs() const { return mTabs; }
  LMultiPanelView* GetPanels() const { return mPanels; }
  void SwitchToTab(int inIndex);

  void ListenToMessage(MessageT inMessage, void* ioParam) override;

 private:
  LTabsControl* mTabs = nullptr;
  LMultiPanelView* mPanels = nullptr;
};

// 'plac': holds one pane made elsewhere, fitted to its frame, until it is removed again.
class LPlaceHolder : public LView {
 public:
  explicit LPlaceHolder(PaneIDT inPaneID = kNoPaneID, QWidget* inSuperView = nullptr);
  explicit LPlaceHolder(const LLayoutItem& inItem);
  ~LPlaceHolder() override;

  // The pane's frame becomes the place holder's and follows it; the previous occupant is
  // removed first.
  void InstallOccupant(LPane* inOccupant);
  // Puts the occupant back where it was; answers it (null when there was none).
  LPane* RemoveOccupant();
  LPane* GetOccupant() const { return mOccupant; }

 private:
  LPane* mOccupant = nullptr;
  QPointer<QWidget> mOldSuperView;
  QRect mOldFrame;
  SBooleanRect mOldBinding;
};
