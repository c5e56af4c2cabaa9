#include <gtest/gtest.h>

#include <QElapsedTimer>

#include "framework/core/LException.h"
#include "framework/widgets/LAttachment.h"
#include "framework/widgets/LPeriodical.h"
#include "tests/framework/FrameworkTestSupport.h"

namespace {

class Task : public LPeriodical {
 public:
  Task(std::vector<std::string>& ioLog, std::string inName) : mLog(ioLog), mName(std::move(inName)) {}
  void SpendTime(const EventRecord& inEvent) override {
    mLog.push_back(mName);
    mWhen = inEvent.when;
    if (mOnCall) mOnCall();
  }
  std::vector<std::string>& mLog;
  std::string mName;
  std::uint32_t mWhen = 0;
  std::function<void()> mOnCall;
};

TEST(FrameworkPeriodicalTest, RepeatersThenIdlersInStartOrderAndTasksMayStopThemselves) {
  std::vector<std::string> log;
  Task idleA(log, "idleA");
  Task repeat(log, "repeat");
  Task idleB(log, "idleB");
  auto doomed = std::make_unique<Task>(log, "doomed");
  idleA.StartIdling();
  repeat.StartRepeating();
  idleB.StartIdling();
  doomed->StartIdling();
  // idleA stops itself and fails; idleB deletes a task later in the same pass.
  idleA.mOnCall = [&] {
    idleA.StopIdling();
    throw LException(-108);
  };
  idleB.mOnCall = [&] { doomed.reset(); };

  StFakeTickClock clock(500);
  LPeriodical::RunPass();
  EXPECT_EQ(log, (std::vector<std::string>{"repeat", "idleA", "idleB"}));
  EXPECT_EQ(repeat.mWhen, 500u);
  EXPECT_FALSE(idleA.IsIdling());

  log.clear();
  clock.Advance(60);
  LPeriodical::RunPass();
  EXPECT_EQ(log, (std::vector<std::string>{"repeat", "idleB"}));
  EXPECT_EQ(idleB.mWhen, 560u);
  repeat.StopRepeating();
  idleB.StopIdling();
}

TEST(FrameworkPeriodicalTest, TheEventLoopDrivesPassesAboutEveryTick) {
  std::vector<std::string> log;
  Task task(log, "task");
  int calls = 0;
  task.mOnCall = [&] {
    if (++calls == 5) task.StopIdling();
  };
  task.StartIdling();
  QElapsedTimer elapsed;
  elapsed.start();
  while (task.IsIdling() && elapsed.elapsed() < 5000) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
  EXPECT_EQ(calls, 5);
  // Five passes at a tick apart take well under a second even on a busy machine.
  EXPECT_LT(elapsed.elapsed(), 1000);
}

TEST(FrameworkTickClockTest, TicksAreSixtiethsOfASecond) {
  const std::uint32_t start = LTickClock::Now();
  QElapsedTimer elapsed;
  elapsed.start();
  while (elapsed.elapsed() < 250) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  const std::uint32_t ticks = LTickClock::Now() - start;
  EXPECT_GE(ticks, 14u);
  EXPECT_LE(ticks, 30u);
}

// Attachments hear in order, and one veto keeps the host from its own handling.
class Recorder : public LAttachment {
 public:
  Recorder(std::vector<std::string>& ioLog, std::string inName, MessageT inMessage, bool inExecuteHost)
      : LAttachment(inMessage, inExecuteHost), mLog(ioLog), mName(std::move(inName)) {}

 protected:
  void ExecuteSelf(MessageT inMessage, void*) override { mLog.push_back(mName + ":" + std::to_string(inMessage)); }

 private:
  std::vector<std::string>& mLog;
  std::string mName;
};

TEST(FrameworkAttachmentTest, MessagesReachAttachmentsInOrderWithTheVeto) {
  std::vector<std::string> log;
  LAttachable host;
  auto* any = new Recorder(log, "any", kAnyMessage, true);
  auto* clicks = new Recorder(log, "click", kClickMessage, false);
  host.AddAttachment(any);
  host.AddAttachment(clicks, any);  // before "any"
  EXPECT_FALSE(host.ExecuteAttachments(kClickMessage, nullptr));
  EXPECT_TRUE(host.ExecuteAttachments(kMouseEnteredMessage, nullptr));
  EXPECT_TRUE(host.ExecuteAttachments(kMouseWithinMessage, nullptr));
  EXPECT_TRUE(host.ExecuteAttachments(kMouseLeftMessage, nullptr));
  EXPECT_EQ(log, (std::vector<std::string>{"click:812", "any:812", "any:950", "any:951", "any:952"}));
  // An attachment deleted by its owner leaves the host.
  delete clicks;
  EXPECT_EQ(host.GetAttachments().size(), 1u);
  EXPECT_TRUE(host.ExecuteAttachments(kKeyPressMessage, nullptr));
}

}  // namespace
