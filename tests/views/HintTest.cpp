#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include <QApplication>

#include "framework/widgets/LPane.h"
#include "framework/widgets/LTypes.h"
#include "framework/widgets/LView.h"
#include "views/HintAttachment.h"
#include "views/HintMouseTracker.h"
#include "views/HintView.h"

namespace {

void App() {
  static int argc = 1;
  static char name[] = "tests";
  static char* argv[] = {name, nullptr};
  if (!QCoreApplication::instance()) new QApplication(argc, argv);
}

// Records what the tracker tells a pane's attachments.
class MessageLog : public LAttachment {
 public:
  explicit MessageLog(std::vector<MessageT>& ioLog) : mLog(ioLog) {}

 protected:
  void ExecuteSelf(MessageT inMessage, void*) override { mLog.push_back(inMessage); }

 private:
  std::vector<MessageT>& mLog;
};

// A 300x200 window with two hinted panes side by side along the top and one in the
// bottom right corner.
class HintTest : public testing::Test {
 protected:
  void SetUp() override {
    App();
    mWindow = std::make_unique<LView>(Code("wind"));
    mWindow->resize(300, 200);
    mLeft = new LPane(Code("left"), mWindow.get());
    mLeft->setGeometry(10, 10, 100, 50);
    mLeft->AddAttachment(new LHintAttachment(QStringLiteral("Export the movie")));
    mRight = new LPane(Code("rite"), mWindow.get());
    mRight->setGeometry(150, 10, 100, 50);
    mRight->AddAttachment(new MessageLog(mRightLog));
    mCorner = new LPane(Code("corn"), mWindow.get());
    mCorner->setGeometry(200, 150, 100, 50);
    mCorner->AddAttachment(new LHintAttachment(QStringLiteral("Zoom")));
    mWindow->show();
  }

  // The tracker's pass: 950 on the first, 951 on the following, at the fake clock's time.
  void Rest(LPane& ioPane, QPoint inLocal, int inPasses) {
    tav::Point local{static_cast<std::int16_t>(inLocal.y()), static_cast<std::int16_t>(inLocal.x())};
    for (int i = 0; i < inPasses; ++i) {
      ioPane.ExecuteAttachments(i == 0 && mEnter ? kMouseEnteredMessage : kMouseWithinMessage, &local);
      mEnter = false;
      mClock.Advance(1);
    }
  }
  CHintView* Hint() const { return FindHintView(mWindow.get()); }
  bool HintShown() const { return Hint() && Hint()->isVisible(); }

  StFakeTickClock mClock;
  std::unique_ptr<LView> mWindow;
  LPane* mLeft = nullptr;
  LPane* mRight = nullptr;
  LPane* mCorner = nullptr;
  std::vector<MessageT> mRightLog;
  bool mEnter = true;
};

TEST_F(HintTest, ShowsAfterTwoSecondsBelowThePointerAndHidesOnClickOrKey) {
  for (MessageT dismiss : {kClickMessage, kKeyPressMessage}) {
    SCOPED_TRACE(dismiss);
    mEnter = true;
    Rest(*mLeft, QPoint(20, 20), 120);
    EXPECT_FALSE(HintShown()) << "shown before 2 s of rest";
    Rest(*mLeft, QPoint(20, 20), 3);
    ASSERT_TRUE(HintShown());
    EXPECT_EQ(Hint()->GetText(), "Export the movie");
    EXPECT_EQ(Hint()->GetPaneID(), kHintViewID);
    // Mouse at (30, 30) in the window: the box starts there, one pointer lower.
    EXPECT_EQ(Hint()->geometry().left(), 30);
    EXPECT_EQ(Hint()->geometry().top(), 30 + CHintView::PointerHeight());
    EXPECT_EQ(Hint()->geometry().height(), 14);

    mLeft->ExecuteAttachments(dismiss, nullptr);
    EXPECT_FALSE(HintShown());
    // It stays down while the mouse rests on.
    Rest(*mLeft, QPoint(20, 20), 300);
    EXPECT_FALSE(HintShown());
  }
}

TEST_F(HintTest, MovingBeforeTwoSecondsRestartsAndTheHintGoesAfterThreeSeconds) {
  Rest(*mLeft, QPoint(20, 20), 100);
  Rest(*mLeft, QPoint(21, 20), 100);  // moved at 100: 2 s more from there
  EXPECT_FALSE(HintShown());
  Rest(*mLeft, QPoint(21, 20), 25);  // shown at the 21st of these passes
  ASSERT_TRUE(HintShown());
  Rest(*mLeft, QPoint(21, 20), 176);
  EXPECT_TRUE(HintShown());
  Rest(*mLeft, QPoint(21, 20), 2);
  EXPECT_FALSE(HintShown()) << "still up after 3 s";
}

TEST_F(HintTest, NearTheBottomRightCornerTheHintStaysInsideTheWindow) {
  Rest(*mCorner, QPoint(95, 45), 125);  // (295, 195) in the window
  ASSERT_TRUE(HintShown());
  const QRect box = Hint()->geometry();
  EXPECT_LT(box.bottom(), 195) << "not above the pointer";
  EXPECT_LE(box.right(), 299);
  EXPECT_EQ(box.top(), 195 - (CHintView::PointerHeight() + 15));
}

TEST_F(HintTest, TrackerSendsEnterWithinAndLeave) {
  LHintMouseTracker tracker;
  const EventRecord idle;
  const QPoint overRight = mRight->mapToGlobal(QPoint(50, 25));
  if (LHintMouseTracker::FindPaneAt(overRight) != mRight) GTEST_SKIP() << "this platform cannot tell what is under a point";
  tracker.TrackMouseAt(overRight, idle);
  tracker.TrackMouseAt(overRight, idle);
  tracker.TrackMouseAt(mLeft->mapToGlobal(QPoint(5, 5)), idle);
  EXPECT_EQ(mRightLog, (std::vector<MessageT>{kMouseEnteredMessage, kMouseWithinMessage, kMouseLeftMessage}));
  EXPECT_EQ(tracker.GetLastPane(), mLeft);
  // A pane that goes away is forgotten, not told.
  delete mLeft;
  mLeft = nullptr;
  EXPECT_EQ(tracker.GetLastPane(), nullptr);
  tracker.TrackMouseAt(overRight, idle);
  EXPECT_EQ(mRightLog.back(), kMouseEnteredMessage);
}

}  // namespace
