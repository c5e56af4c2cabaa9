#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "framework/core/LException.h"
#include "model/Subject.h"
#include "tests/model/TestDocModel.h"

namespace {

constexpr tav::FourCharCode kSender = tav::FourCC("test");

TEST(Subject, AttachingTwiceGivesOneEntryAndOneDelivery) {
  CSubject subject;
  RecordingObserver observer;
  observer.Observe(&subject);
  observer.Observe(&subject);
  subject.AddObserver(&observer);

  EXPECT_EQ(subject.CountObservers(), 1);
  EXPECT_EQ(observer.CountSubjects(), 1);
  subject.Announce(kSender, 7, 1, 2, 3, 4);
  ASSERT_EQ(observer.mChanges.size(), 1u);
  EXPECT_EQ(observer.mChanges[0], (SChangeInfo{7, kSender, 1, 2, 3, 4}));
}

TEST(Subject, ObservingNilThrowsNilP) {
  RecordingObserver observer;
  try {
    observer.Observe(nullptr);
    FAIL() << "no exception";
  } catch (const LException& e) {
    EXPECT_EQ(e.GetErrorCode(), tav::FourCC("nilP"));
  }
  EXPECT_EQ(observer.CountSubjects(), 0);
}

TEST(Subject, ObserverDestroyedByAnEarlierOneIsNotCalled) {
  CSubject subject;
  RecordingObserver first;
  auto second = std::make_unique<RecordingObserver>();
  RecordingObserver third;
  first.Observe(&subject);
  second->Observe(&subject);
  third.Observe(&subject);
  first.mOnChange = [&](std::int32_t) { second.reset(); };

  subject.Announce(kSender, 1);
  EXPECT_EQ(first.mChanges.size(), 1u);
  EXPECT_EQ(third.mChanges.size(), 1u);
  EXPECT_EQ(subject.CountObservers(), 2);
}

TEST(Subject, ObserverAttachedDuringAWalkIsReachedInThatWalk) {
  CSubject subject;
  RecordingObserver first;
  RecordingObserver late;
  first.Observe(&subject);
  first.mOnChange = [&](std::int32_t) { late.Observe(&subject); };
  subject.Announce(kSender, 1);
  EXPECT_EQ(late.mChanges.size(), 1u);
}

TEST(Subject, NestedAnnouncementsReachEveryoneBeforeTheOuterWalkGoesOn) {
  CSubject subject;
  RecordingObserver first;
  RecordingObserver second;
  first.Observe(&subject);
  second.Observe(&subject);
  first.mOnChange = [&](std::int32_t inChange) {
    if (inChange == 1) subject.Announce(kSender, 2);
  };
  subject.Announce(kSender, 1);
  EXPECT_EQ(first.Codes(), (std::vector<std::int32_t>{1, 2}));
  EXPECT_EQ(second.Codes(), (std::vector<std::int32_t>{2, 1}));
}

TEST(Subject, EitherSideMayGoFirstWithoutDanglingEntries) {
  RecordingObserver observer;
  {
    CSubject subject;
    observer.Observe(&subject);
    EXPECT_TRUE(observer.IsObserving(&subject));
  }
  EXPECT_TRUE(observer.mChanges.empty());
  EXPECT_EQ(observer.CountSubjects(), 0);

  CSubject subject;
  {
    RecordingObserver shortLived;
    shortLived.Observe(&subject);
  }
  EXPECT_EQ(subject.CountObservers(), 0);
  subject.Announce(kSender, 1);  // would reach a dead observer if it were still listed
}

TEST(Subject, SubjectDestroyedByAnObserverEndsTheWalk) {
  auto subject = std::make_unique<CSubject>();
  RecordingObserver first;
  RecordingObserver second;
  first.Observe(subject.get());
  second.Observe(subject.get());
  first.mOnChange = [&](std::int32_t) { subject.reset(); };
  subject->Announce(kSender, 1);
  EXPECT_TRUE(second.mChanges.empty());
  EXPECT_EQ(first.CountSubjects(), 0);
  EXPECT_EQ(second.CountSubjects(), 0);
}

TEST(Subject, DeferredAnnouncementsQueueWithoutRepeatingTheLastRecord) {
  CSubject subject;
  RecordingObserver observer;
  observer.Observe(&subject);

  subject.BeginDeferral();
  subject.Announce(kSender, 1);
  subject.Announce(kSender, 1);
  subject.Announce(kSender, 1, 5);  // another parameter makes another record
  subject.Announce(kSender, 2);
  subject.Announce(kSender, 1);
  EXPECT_TRUE(observer.mChanges.empty());
  EXPECT_EQ(subject.GetPendingChanges().GetCount(), 4);

  subject.EndDeferral();
  EXPECT_EQ(observer.Codes(), (std::vector<std::int32_t>{1, 1, 2, 1}));
  EXPECT_EQ(observer.mChanges[1].param1, 5);
  EXPECT_EQ(subject.GetPendingChanges().GetCount(), 0);
}

TEST(Subject, SubjectDestroyedWhileItsQueueDrainsStopsTheDrain) {
  auto subject = std::make_unique<CSubject>();
  RecordingObserver observer;
  observer.Observe(subject.get());
  observer.mOnChange = [&](std::int32_t) { subject.reset(); };
  subject->BeginDeferral();
  subject->Announce(kSender, 1);
  subject->Announce(kSender, 2);
  subject->EndDeferral();
  EXPECT_EQ(observer.Codes(), (std::vector<std::int32_t>{1}));
}

TEST(Subject, NestedDeferralsDeliverOnlyWhenTheLastEnds) {
  CSubject subject;
  RecordingObserver observer;
  observer.Observe(&subject);
  subject.BeginDeferral();
  subject.BeginDeferral();
  subject.Announce(kSender, 1);
  subject.EndDeferral();
  EXPECT_TRUE(observer.mChanges.empty());
  subject.EndDeferral();
  EXPECT_EQ(observer.Codes(), (std::vector<std::int32_t>{1}));
  subject.EndDeferral();  // unbalanced: ignored
  subject.Announce(kSender, 2);
  EXPECT_EQ(observer.Codes(), (std::vector<std::int32_t>{1, 2}));
}

TEST(Subject, ModelAnnouncesNothingWhileItIsDestroyed) {
  RecordingObserver observer;
  {
    TestDocModel model;
    ASSERT_TRUE(model.Open());
    model.PlaceVideoSegment(MakeSetting("A"), T600(0));
    observer.Observe(&model);
    observer.Clear();
  }
  EXPECT_TRUE(observer.mChanges.empty());
  EXPECT_EQ(observer.CountSubjects(), 0);
}

}  // namespace
