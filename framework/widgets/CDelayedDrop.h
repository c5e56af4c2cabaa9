// One drop waiting for the next idle pass. Made by CDelayedReceiver while the drop is in
// progress; copies the first accepted flavour the item carries, then on its first idle
// pass hands the copy to the receiver and deletes itself. The copy is disposed unless the
// receiver takes it.
#pragma once

#include "framework/core/TArray.h"
#include "framework/widgets/LDropArea.h"
#include "framework/widgets/LPeriodical.h"
#include "tav/Types.h"

class CDelayedReceiver;

inline constexpr FlavorType kNoFlavor = tav::FourCC("????");

class CDelayedDrop : public LPeriodical {
 public:
  // Only with new: the drop deletes itself.
  CDelayedDrop(const TArray<FlavorType>& inFlavors, tav::Point inWhere, CDelayedReceiver& inReceiver,
               const LDragReference& inDrag);
  ~CDelayedDrop() override;
  CDelayedDrop(const CDelayedDrop&) = delete;
  CDelayedDrop& operator=(const CDelayedDrop&) = delete;

  FlavorType GetFlavor() const { return mFlavor; }
  tav::Handle GetData() const { return mData; }
  tav::Point GetWhere() const { return mWhere; }

 protected:
  void SpendTime(const EventRecord& inMacEvent) override;

 private:
  friend class CDelayedReceiver;

  FlavorType mFlavor = kNoFlavor;
  tav::Point mWhere;
  CDelayedReceiver* mReceiver;
  tav::Handle mData = nullptr;
  std::int32_t mReserved = 0;
};
