#include "framework/widgets/CDelayedDrop.h"

#include <algorithm>
#include <cstring>

#include "framework/widgets/CDelayedReceiver.h"
#include "platform/client/Platform.h"

CDelayedDrop::CDelayedDrop(const TArray<FlavorType>& inFlavors, tav::Point inWhere, CDelayedReceiver& inReceiver,
                           const LDragReference& inDrag)
    : mWhere(inWhere), mReceiver(&inReceiver) {
  StartIdling();
  mReceiver->mPendingDrops.push_back(this);
  for (FlavorType flavor : inFlavors) {
    if (!inDrag.HasFlavor(flavor)) continue;
    const QByteArray bytes = inDrag.FlavorData(flavor);
    if (bytes.isEmpty()) continue;
    tav::Handle data = tav::NewHandle(static_cast<std::int32_t>(bytes.size()));
    if (!data) continue;
    tav::HLock(data);
    std::memcpy(*data, bytes.constData(), static_cast<std::size_t>(bytes.size()));
    tav::HUnlock(data);
    mData = data;
    mFlavor = flavor;
    break;
  }
}

CDelayedDrop::~CDelayedDrop() {
  if (mReceiver) std::erase(mReceiver->mPendingDrops, this);
  if (mData) tav::DisposeHandle(mData);
}

void CDelayedDrop::SpendTime(const EventRecord&) {
  StopIdling();
  if (mData && mReceiver && mReceiver->ReceiveDelayedDrop(mData, mFlavor, mWhere, mReserved)) mData = nullptr;
  delete this;
}
