#include "model/Subject.h"

#include "framework/core/LException.h"

CSubject::~CSubject() {
  mDying = true;
  // Observers forget this subject; nobody is told anything.
  TArrayIterator<CObserver*> iterator(mObservers);
  CObserver* observer = nullptr;
  while (iterator.Next(observer)) {
    observer->RemoveSubject(this);
  }
  mObservers.RemoveItemsAt(kIndexLast, 1);
  mPendingChanges.RemoveItemsAt(kIndexLast, 1);
}

void CSubject::AddObserver(CObserver* inObserver) {
  if (inObserver == nullptr || mObservers.ContainsItem(inObserver)) {
    return;
  }
  mObservers.AddItem(inObserver);
  inObserver->AddSubject(this);
}

void CSubject::RemoveObserver(CObserver* inObserver) { mObservers.Remove(inObserver); }

void CSubject::Announce(tav::FourCharCode inSender, std::int32_t inChange, ChangeParam inParam1,
                        ChangeParam inParam2, ChangeParam inParam3, ChangeParam inParam4) {
  if (mDying) {
    return;
  }
  const SChangeInfo change{inChange, inSender, inParam1, inParam2, inParam3, inParam4};
  if (mDeferralCount > 0) {
    const ArrayIndex count = mPendingChanges.GetCount();
    if (count > 0 && mPendingChanges[count] == change) {
      return;
    }
    mPendingChanges.AddItem(change);
    return;
  }
  Deliver(change);
}

void CSubject::Deliver(const SChangeInfo& inChange) {
  // An observer may destroy this subject during the walk: the iterator then simply ends,
  // and nothing of the subject is touched afterwards.
  TArrayIterator<CObserver*> iterator(mObservers);
  CObserver* observer = nullptr;
  while (iterator.Next(observer)) {
    observer->SubjectChanged(inChange.senderCode, inChange.changeCode, inChange.param1, inChange.param2,
                             inChange.param3, inChange.param4);
  }
}

void CSubject::BeginDeferral() { ++mDeferralCount; }

void CSubject::EndDeferral() {
  if (mDeferralCount <= 0) {
    return;
  }
  if (--mDeferralCount > 0) {
    return;
  }
  // Take the queue first: records announced while it drains go out directly.
  TArray<SChangeInfo> queued;
  SChangeInfo change;
  for (ArrayIndex index = 1; mPendingChanges.FetchItemAt(index, change); ++index) {
    queued.AddItem(change);
  }
  mPendingChanges.RemoveItemsAt(kIndexLast, 1);
  const std::weak_ptr<int> alive = mLifeToken;
  for (ArrayIndex index = 1; queued.FetchItemAt(index, change); ++index) {
    if (alive.expired() || mDying) {
      return;
    }
    Deliver(change);
  }
}

CObserver::~CObserver() {
  TArrayIterator<CSubject*> iterator(mSubjects);
  CSubject* subject = nullptr;
  while (iterator.Next(subject)) {
    subject->RemoveObserver(this);
  }
  mSubjects.RemoveItemsAt(kIndexLast, 1);
}

void CObserver::Observe(CSubject* inSubject) {
  if (inSubject == nullptr) {
    ThrowOSErr(kNilPointerError);
  }
  inSubject->AddObserver(this);
}

void CObserver::AddSubject(CSubject* inSubject) {
  if (inSubject != nullptr && !mSubjects.ContainsItem(inSubject)) {
    mSubjects.AddItem(inSubject);
  }
}

void CObserver::RemoveSubject(CSubject* inSubject) { mSubjects.Remove(inSubject); }
