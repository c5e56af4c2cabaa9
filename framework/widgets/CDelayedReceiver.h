// A drop area that acts on a drop only after the drag has ended: the first acceptable
// flavour is copied while the drop is in progress and handed to ReceiveDelayedDrop on the
// next idle pass of the event loop (see CDelayedDrop).
#pragma once

#include <vector>

#include "framework/core/TArray.h"
#include "framework/widgets/LDropArea.h"
#include "tav/Types.h"

class CDelayedDrop;

class CDelayedReceiver : public LDropArea {
 public:
  explicit CDelayedReceiver(QWidget* inHost);
  ~CDelayedReceiver() override;

  // Called once per drop from the idle pass. True means the view now owns ioData.
  virtual bool ReceiveDelayedDrop(tav::Handle inData, FlavorType inFlavor, tav::Point inWhere,
                                  std::int32_t inReserved) = 0;
  // The mouse moved inside the area; inLocal is in the host's coordinates.
  virtual void InsideDropAreaAt(const LDragReference& inDrag, tav::Point inLocal);

  const TArray<FlavorType>& GetAcceptedFlavors() const { return mAcceptedFlavors; }
  // Drops taken here that wait for their idle pass.
  std::size_t CountPendingDrops() const { return mPendingDrops.size(); }

 protected:
  bool ItemIsAcceptable(const LDragReference& inDrag) override;
  void InsideDropArea(const LDragReference& inDrag) override;
  void ReceiveDragItem(const LDragReference& inDrag) override;

  // In order of preference; each view fills it in its constructor.
  TArray<FlavorType> mAcceptedFlavors;

 private:
  friend class CDelayedDrop;
  // Drops made here that have not had their idle pass yet; they go with the receiver.
  std::vector<CDelayedDrop*> mPendingDrops;
};
