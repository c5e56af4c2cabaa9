/*
 * Mirrors a drag-scroll in any registered four-up cell into every other registered cell, each
 * scrolled to the sender's position and redrawn.
 */
#include "views/CSyncronizedFourUp.h"

#include <algorithm>

#include "views/CodecFourUp.h"

void CSyncronizedFourUp::Synchronize(CodecFourUp* inCell) {
  // Null and already registered cells are ignored, so no cell is listened to twice.
  if (!inCell || std::find(mCells.begin(), mCells.end(), inCell) != mCells.end()) return;
  mCells.push_back(inCell);
  inCell->AddListener(this);
}

void CSyncronizedFourUp::ListenToMessage(MessageT inMessage, void* ioParam) {
  if (inMessage != kMsgCellScrolled || !ioParam) return;
  const auto* sender = static_cast<CodecFourUp*>(ioParam);
  const SPoint32 position = sender->GetScrollPosition();
  for (const QPointer<CodecFourUp>& cell : mCells) {
    if (!cell || cell == sender) continue;
    cell->ScrollImageTo(position.h, position.v, false);
    cell->Draw();
  }
}
