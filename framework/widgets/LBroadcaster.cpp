#include "framework/widgets/LBroadcaster.h"

#include <algorithm>

LBroadcaster::LBroadcaster() : mAlive(std::make_shared<bool>(true)) {}

LBroadcaster::~LBroadcaster() {
  *mAlive = false;
  for (LListener* listener : mListeners) std::erase(listener->mBroadcasters, this);
}

void LBroadcaster::AddListener(LListener* inListener) {
  if (inListener == nullptr || HasListener(inListener)) return;
  mListeners.push_back(inListener);
  inListener->mBroadcasters.push_back(this);
}

void LBroadcaster::RemoveListener(LListener* inListener) {
  if (inListener == nullptr) return;
  std::erase(mListeners, inListener);
  std::erase(inListener->mBroadcasters, this);
}

bool LBroadcaster::HasListener(const LListener* inListener) const {
  return std::find(mListeners.begin(), mListeners.end(), inListener) != mListeners.end();
}

void LBroadcaster::BroadcastMessage(MessageT inMessage, void* ioParam) {
  if (!mIsBroadcasting) return;
  // A listener may remove others, itself or even this broadcaster while it is called.
  const std::vector<LListener*> snapshot = mListeners;
  const std::shared_ptr<bool> alive = mAlive;
  for (LListener* listener : snapshot) {
    if (!*alive) return;
    if (!HasListener(listener) || !listener->IsListening()) continue;
    listener->ListenToMessage(inMessage, ioParam);
  }
}

LListener::~LListener() {
  const std::vector<LBroadcaster*> broadcasters = mBroadcasters;
  for (LBroadcaster* broadcaster : broadcasters) broadcaster->RemoveListener(this);
}
