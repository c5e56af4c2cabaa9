#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QTabBar>

#include "framework/widgets/LLayout.h"
#include "framework/widgets/LStdControls.h"
#include "framework/widgets/LWindow.h"
#include "tests/framework/FrameworkTestSupport.h"

namespace {

using Heard = std::vector<std::pair<MessageT, std::int32_t>>;

class FrameworkControlTest : public testing::Test {
 protected:
  static void SetUpTestSuite() { URegistrar::RegisterFrameworkClasses(); }
  void SetUp() override {
    mWindow.reset(ULayout::CreateWindow(QByteArray(R"({"class": "wind", "frame": [0, 0, 300, 200], "menuBar": false,
      "panes": [
        {"class": "cbox", "id": "ASPC", "frame": [0, 0, 100, 20], "title": "Keep"},
        {"class": "slid", "id": "SLID", "frame": [0, 30, 200, 20], "max": 10},
        {"class": "popu", "id": "POPU", "frame": [0, 60, 100, 24], "items": ["A", "B", "C"]},
        {"class": "tabs", "id": "TABS", "frame": [0, 90, 200, 28], "tabs": ["A", "B", "C"]},
        {"class": "edit", "id": "WIDT", "frame": [0, 120, 80, 22], "numbers": true, "min": 1, "max": 4096, "value": 320},
        {"class": "push", "id": "EPRT", "frame": [100, 120, 80, 24], "title": "Export"},
        {"class": "push", "id": "OKAY", "frame": [200, 120, 80, 24], "title": "OK", "message": 900}
      ]})"),
                                        nullptr));
    mWindow->show();
  }

  template <class T>
  T* Pane(const char* inID) {
    return mWindow->RequirePane<T>(CodeOf(inID));
  }

  std::unique_ptr<LWindow> mWindow;
};

TEST_F(FrameworkControlTest, ValueChangesBroadcastThePaneIdUnlessBroadcastingIsOff) {
  struct Case {
    const char* id;
    std::int32_t value;
  };
  for (const Case& c : {Case{"ASPC", 1}, Case{"SLID", 7}, Case{"POPU", 3}, Case{"TABS", 2}, Case{"WIDT", 640}}) {
    SCOPED_TRACE(c.id);
    auto* control = Pane<LControl>(c.id);
    RecordingListener listener;
    control->AddListener(&listener);
    {
      const StStopBroadcasting quiet(*control);
      control->SetValue(c.value);
    }
    EXPECT_EQ(control->GetValue(), c.value);
    EXPECT_TRUE(listener.mHeard.empty());
    EXPECT_TRUE(control->IsBroadcasting());
    // Setting the value it has already says nothing either.
    control->SetValue(c.value);
    EXPECT_TRUE(listener.mHeard.empty());
    control->SetValue(c.value == 1 ? 0 : 1);
    EXPECT_EQ(listener.mHeard, (Heard{{CodeOf(c.id), c.value == 1 ? 0 : 1}}));
  }
  // Out of the range: clamped.
  auto* slider = Pane<LSlider>("SLID");
  slider->SetValue(50);
  EXPECT_EQ(slider->GetValue(), 10);
}

TEST_F(FrameworkControlTest, UserActionsOnTheQtWidgetsBroadcast) {
  RecordingListener listener;
  for (const char* id : {"ASPC", "SLID", "POPU", "TABS", "WIDT", "EPRT", "OKAY"}) Pane<LControl>(id)->AddListener(&listener);

  Pane<LCheckBox>("ASPC")->findChild<QCheckBox*>()->click();
  Pane<LSlider>("SLID")->findChild<QSlider*>()->setValue(4);
  Pane<LPopupButton>("POPU")->findChild<QComboBox*>()->setCurrentIndex(2);
  Pane<LTabsControl>("TABS")->findChild<QTabBar*>()->setCurrentIndex(1);
  QLineEdit* edit = Pane<LEditField>("WIDT")->findChild<QLineEdit*>();
  edit->setFocus();
  edit->selectAll();
  TypeText(edit, "1024");
  PressKey(edit, Qt::Key_Return);
  Pane<LPushButton>("EPRT")->findChild<QPushButton*>()->click();
  Pane<LPushButton>("OKAY")->findChild<QPushButton*>()->click();

  EXPECT_EQ(listener.mHeard, (Heard{{Code("ASPC"), 1},
                                    {Code("SLID"), 4},
                                    {Code("POPU"), 3},
                                    {Code("TABS"), 2},
                                    {Code("WIDT"), 1024},
                                    {Code("EPRT"), 0},
                                    {900, 0}}));
  // The number field takes digits only; a number out of range becomes the nearest in it,
  // and a field left without a number shows its value again.
  listener.mHeard.clear();
  edit->selectAll();
  TypeText(edit, "99x999");
  PressKey(edit, Qt::Key_Return);
  EXPECT_EQ(Pane<LEditField>("WIDT")->GetValue(), 4096);
  EXPECT_EQ(edit->text(), "4096");
  EXPECT_EQ(listener.mHeard, (Heard{{Code("WIDT"), 4096}}));
  edit->clear();
  PressKey(edit, Qt::Key_Return);
  EXPECT_EQ(edit->text(), "4096");
  EXPECT_EQ(listener.mHeard.size(), 1u);
}

class Counter : public LListener {
 public:
  std::function<void()> mOnHear;
  int mCount = 0;
  void ListenToMessage(MessageT, void*) override {
    ++mCount;
    if (mOnHear) mOnHear();
  }
};

TEST(FrameworkBroadcasterTest, DeliversInOrderAndSurvivesChangesDuringABroadcast) {
  auto broadcaster = std::make_unique<LBroadcaster>();
  std::vector<int> order;
  Counter first;
  auto second = std::make_unique<Counter>();
  Counter third;
  Counter late;
  first.mOnHear = [&] {
    order.push_back(1);
    second.reset();  // a listener deleted before its turn is skipped
    broadcaster->AddListener(&late);  // one added now hears the next message only
  };
  second->mOnHear = [&] { order.push_back(2); };
  third.mOnHear = [&] { order.push_back(3); };
  broadcaster->AddListener(&first);
  broadcaster->AddListener(second.get());
  broadcaster->AddListener(&third);
  broadcaster->AddListener(&third);  // once only
  broadcaster->BroadcastMessage(Code("TEST"));
  EXPECT_EQ(order, (std::vector<int>{1, 3}));
  EXPECT_EQ(late.mCount, 0);

  // The broadcaster itself going away mid-broadcast ends it.
  first.mOnHear = [&] { broadcaster.reset(); };
  broadcaster->BroadcastMessage(Code("TEST"));
  EXPECT_EQ(third.mCount, 1);
  EXPECT_EQ(late.mCount, 0);
}

}  // namespace
