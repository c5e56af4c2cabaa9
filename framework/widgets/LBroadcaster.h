// Broadcasters and listeners: a broadcaster delivers each message, in the order listeners
// were added, synchronously. Either side may go away at any time, even during a broadcast.
#pragma once

#include <memory>
#include <vector>

#include "framework/widgets/LTypes.h"

class LListener;

class LBroadcaster {
 public:
  LBroadcaster();
  virtual ~LBroadcaster();
  LBroadcaster(const LBroadcaster&) = delete;
  LBroadcaster& operator=(const LBroadcaster&) = delete;

  void AddListener(LListener* inListener);
  void RemoveListener(LListener* inListener);
  bool HasListener(const LListener* inListener) const;

  void StartBroadcasting() { mIsBroadcasting = true; }
  void StopBroadcasting() { mIsBroadcasting = false; }
  bool IsBroadcasting() const { return mIsBroadcasting; }

  // Every listener present when the broadcast starts and still present when its turn comes
  // hears the message; nothing is sent while broadcasting is off.
  virtual void BroadcastMessage(MessageT inMessage, void* ioParam = nullptr);

 private:
  std::vector<LListener*> mListeners;
  bool mIsBroadcasting = true;
  std::shared_ptr<bool> mAlive;
};

class LListener {
 public:
  LListener() = default;
  virtual ~LListener();
  LListener(const LListener&) = delete;
  LListener& operator=(const LListener&) = delete;

  virtual void ListenToMessage(MessageT inMessage, void* ioParam) = 0;

  void StartListening() { mIsListening = true; }
  void StopListening() { mIsListening = false; }
  bool IsListening() const { return mIsListening; }

 private:
  friend class LBroadcaster;
  std::vector<LBroadcaster*> mBroadcasters;
  bool mIsListening = true;
};

// Switches a broadcaster off for one scope, e.g. to set a control's value from the model.
class StStopBroadcasting {
 public:
  explicit StStopBroadcasting(LBroadcaster& ioBroadcaster)
      : mBroadcaster(ioBroadcaster), mWasBroadcasting(ioBroadcaster.IsBroadcasting()) {
    mBroadcaster.StopBroadcasting();
  }
  ~StStopBroadcasting() {
    if (mWasBroadcasting) mBroadcaster.StartBroadcasting();
  }
  StStopBroadcasting(const StStopBroadcasting&) = delete;
  StStopBroadcasting& operator=(const StStopBroadcasting&) = delete;

 private:
  LBroadcaster& mBroadcaster;
  bool mWasBroadcasting;
};
