#include "views/HintMouseTracker.h"

#include <algorithm>

#include <QApplication>
#include <QCursor>

#include "views/HintTiming.h"

namespace {

tav::Point LocalPoint(LPane& inPane, QPoint inGlobal) {
  const QPoint local = inPane.WidgetToLocal(inPane.mapFromGlobal(inGlobal));
  return tav::Point{static_cast<std::int16_t>(std::clamp(local.y(), -32768, 32767)),
                    static_cast<std::int16_t>(std::clamp(local.x(), -32768, 32767))};
}

}  // namespace

void LHintMouseTracker::SpendTime(const EventRecord& inEvent) {
  if (inEvent.what == kHighLevelEvent) return;
  TrackMouseAt(QCursor::pos(), inEvent);
}

LPane* LHintMouseTracker::FindPaneAt(QPoint inGlobal) {
  QWidget* widget = QApplication::widgetAt(inGlobal);
  if (!widget) return nullptr;
  // The deepest widget there; its nearest pane is the deepest pane.
  LPane* pane = PaneOfWidget(widget);
  return pane && pane->IsVisible() ? pane : nullptr;
}

void LHintMouseTracker::TrackMouseAt(QPoint inGlobal, const EventRecord& inEvent) {
  QPointer<LPane> pane = FindPaneAt(inGlobal);
  if (pane && pane == mLastPane) {
    tav::Point local = LocalPoint(*pane, inGlobal);
    if (pane->ExecuteAttachments(tavrel::kMsgMouseWithin, &local) && pane) {
      pane->MouseWithin(QPoint(local.h, local.v), inEvent);
    }
    return;
  }
  if (QPointer<LPane> old = mLastPane) {
    if (old->ExecuteAttachments(tavrel::kMsgMouseLeft, nullptr) && old) old->MouseLeave();
  }
  mLastPane = pane;
  if (pane) {
    tav::Point local = LocalPoint(*pane, inGlobal);
    if (pane->ExecuteAttachments(tavrel::kMsgMouseEntered, &local) && pane) {
      pane->MouseEnter(QPoint(local.h, local.v), inEvent);
    }
  }
}
