// Change notification: a subject announces each change of its state as a six-word record,
// delivered at once to every attached observer. Neither side owns the other; destroying
// either one detaches it cleanly from the other.
#pragma once

#include <cstdint>
#include <memory>

#include "framework/core/TArray.h"
#include "tav/Types.h"

// Change parameters are pointer-sized: one change hands observers the address of a movie
// reference, which does not fit 32 bits on this platform.
using ChangeParam = std::intptr_t;

struct SChangeInfo {
  std::int32_t changeCode = 0;
  tav::FourCharCode senderCode = 0;
  ChangeParam param1 = 0;
  ChangeParam param2 = 0;
  ChangeParam param3 = 0;
  ChangeParam param4 = 0;

  friend bool operator==(const SChangeInfo&, const SChangeInfo&) = default;
};

class CObserver;

class CSubject {
 public:
  CSubject() = default;
  virtual ~CSubject();
  CSubject(const CSubject&) = delete;
  CSubject& operator=(const CSubject&) = delete;

  virtual void AddObserver(CObserver* inObserver);
  void RemoveObserver(CObserver* inObserver);

  // Synchronous and depth-first: an observer that changes the subject from inside
  // SubjectChanged causes a nested delivery that reaches everyone before the outer walk
  // moves on. Observers attached or detached during a walk are handled by the iterator.
  void Announce(tav::FourCharCode inSender, std::int32_t inChange, ChangeParam inParam1 = 0,
                ChangeParam inParam2 = 0, ChangeParam inParam3 = 0, ChangeParam inParam4 = 0);

  // While deferred, announcements are queued (a record equal to the last queued one is
  // dropped); the queue is delivered in order when the last deferral ends.
  void BeginDeferral();
  void EndDeferral();
  std::int32_t GetDeferralCount() const { return mDeferralCount; }
  const TArray<SChangeInfo>& GetPendingChanges() const { return mPendingChanges; }

  ArrayIndex CountObservers() const { return mObservers.GetCount(); }
  bool HasObserver(CObserver* inObserver) const { return mObservers.ContainsItem(inObserver); }
  bool IsDying() const { return mDying; }

 protected:
  // Set first thing by a subclass destructor: nothing is announced while it is torn down.
  void SetDying() { mDying = true; }

 private:
  void Deliver(const SChangeInfo& inChange);

  TArray<CObserver*> mObservers;
  TArray<SChangeInfo> mPendingChanges;
  std::int32_t mDeferralCount = 0;
  bool mDying = false;
  // Lets a drain of the queue notice that an observer destroyed the subject.
  std::shared_ptr<int> mLifeToken = std::make_shared<int>(0);
};

class CObserver {
 public:
  CObserver() = default;
  virtual ~CObserver();
  CObserver(const CObserver&) = delete;
  CObserver& operator=(const CObserver&) = delete;

  // Test the sender first and ignore records from other senders.
  virtual void SubjectChanged(tav::FourCharCode inSender, std::int32_t inChange, ChangeParam inParam1,
                              ChangeParam inParam2, ChangeParam inParam3, ChangeParam inParam4) = 0;

  // Throws the framework exception 'nilP' for a nil subject.
  void Observe(CSubject* inSubject);

  void AddSubject(CSubject* inSubject);
  void RemoveSubject(CSubject* inSubject);
  bool IsObserving(CSubject* inSubject) const { return mSubjects.ContainsItem(inSubject); }
  ArrayIndex CountSubjects() const { return mSubjects.GetCount(); }

 private:
  TArray<CSubject*> mSubjects;
};
