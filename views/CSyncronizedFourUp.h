// Keeps the four-up cells scrolled alike: a drag-scroll in one cell moves the others to
// the same place.
#pragma once

#include <vector>

#include <QPointer>

#include "views/CodecFourUp.h"

#include "framework/widgets/LBroadcaster.h"

class CSyncronizedFourUp : public LListener {
 public:
  // The synchroniser listens to the cell from now on.
  void Synchronize(CodecFourUp* inCell);

  void ListenToMessage(MessageT inMessage, void* ioParam) override;

 private:
  // Cells go with their window, which may close before the synchroniser goes.
  std::vector<QPointer<CodecFourUp>> mCells;
};
