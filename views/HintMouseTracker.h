// Finds the pane under the mouse on every idle pass and tells its attachments (and the
// pane) when the mouse enters it, rests within it and leaves it. One for the program.
#pragma once

#include <QPointer>

#include "framework/widgets/LPane.h"
#include "framework/widgets/LPeriodical.h"

class LHintMouseTracker : public LPeriodical {
 public:
  void SpendTime(const EventRecord& inEvent) override;

  // One pass with the mouse at inGlobal: the deepest visible pane of a window there.
  void TrackMouseAt(QPoint inGlobal, const EventRecord& inEvent);
  // The pane under the mouse at inGlobal, or null outside every window's content.
  static LPane* FindPaneAt(QPoint inGlobal);

  LPane* GetLastPane() const { return mLastPane; }

 private:
  // Windows close under the tracker: the pane it remembers may go at any time.
  QPointer<LPane> mLastPane;
};
