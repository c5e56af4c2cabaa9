#include "framework/widgets/CDelayedReceiver.h"

#include <algorithm>

#include "framework/widgets/CDelayedDrop.h"

namespace {

tav::Point ToPoint(const QPoint& inPoint) {
  return tav::Point{static_cast<std::int16_t>(std::clamp(inPoint.y(), -32768, 32767)),
                    static_cast<std::int16_t>(std::clamp(inPoint.x(), -32768, 32767))};
}

}  // namespace

CDelayedReceiver::CDelayedReceiver(QWidget* inHost) : LDropArea(inHost) {}

CDelayedReceiver::~CDelayedReceiver() {
  // A window closed between a drop and the next idle pass: the drop dies with it.
  const std::vector<CDelayedDrop*> pending = std::move(mPendingDrops);
  for (CDelayedDrop* drop : pending) {
    drop->mReceiver = nullptr;
    delete drop;
  }
}

void CDelayedReceiver::InsideDropAreaAt(const LDragReference&, tav::Point) {}

bool CDelayedReceiver::ItemIsAcceptable(const LDragReference& inDrag) {
  for (FlavorType flavor : mAcceptedFlavors) {
    if (inDrag.HasFlavor(flavor)) return true;
  }
  return false;
}

void CDelayedReceiver::InsideDropArea(const LDragReference& inDrag) {
  InsideDropAreaAt(inDrag, ToPoint(GetDragMouseLocal()));
}

void CDelayedReceiver::ReceiveDragItem(const LDragReference& inDrag) {
  FocusDropArea();
  new CDelayedDrop(mAcceptedFlavors, ToPoint(GetDragMouseLocal()), *this, inDrag);
}
