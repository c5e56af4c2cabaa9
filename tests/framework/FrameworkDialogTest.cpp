#include <gtest/gtest.h>

#include <algorithm>

#include <QEventLoop>
#include <QPushButton>
#include <QTimer>

#include "framework/widgets/LLayout.h"
#include "framework/widgets/LStdControls.h"
#include "framework/widgets/LWindow.h"
#include "tests/framework/FrameworkTestSupport.h"

namespace {

constexpr const char* kDialog = R"({"class": "dlog", "title": "Question", "frame": [0, 0, 240, 100],
  "defaultButton": "OKAY", "cancelButton": "CNCL", "panes": [
    {"class": "stxt", "id": "vers", "frame": [10, 10, 220, 20], "text": "1.0"},
    {"class": "cbox", "id": "OPTN", "frame": [10, 35, 100, 20], "title": "Option"},
    {"class": "push", "id": "CNCL", "frame": [70, 64, 80, 26], "title": "Cancel", "message": 901},
    {"class": "push", "id": "OKAY", "frame": [150, 64, 80, 26], "title": "OK", "message": 900, "default": true}]})";

class FrameworkDialogTest : public testing::Test {
 protected:
  static void SetUpTestSuite() { URegistrar::RegisterFrameworkClasses(); }
  void SetUp() override {
    mDialog.reset(dynamic_cast<LDialogBox*>(ULayout::CreateWindow(QByteArray(kDialog), nullptr)));
    ASSERT_NE(mDialog, nullptr);
  }
  std::unique_ptr<LDialogBox> mDialog;
};

TEST_F(FrameworkDialogTest, RunsModallyUntilOkOrCancelAndPassesMessagesOn) {
  RecordingListener listener;
  mDialog->AddListener(&listener);
  tav::ui::QtModalResponder qt;
  tav::ui::StModalResponder installed(qt);

  // The user ticks the option, then clicks OK: the real modal loop ends with 900.
  QTimer::singleShot(30, [&] {
    mDialog->RequirePane<LCheckBox>(Code("OPTN"))->SimulateHotSpotClick();
    mDialog->RequirePane<LPushButton>(Code("OKAY"))->SimulateHotSpotClick();
  });
  EXPECT_EQ(mDialog->RunModal(), kOKMessage);
  EXPECT_FALSE(mDialog->isVisible());
  EXPECT_EQ(listener.mHeard.front(), (std::pair<MessageT, std::int32_t>{Code("OPTN"), 1}));
  EXPECT_EQ(listener.mHeard.back().first, kOKMessage);

  // Escape clicks Cancel; Return the default button.
  QTimer::singleShot(30, [&] { PressKey(mDialog.get(), Qt::Key_Escape); });
  EXPECT_EQ(mDialog->RunModal(), kCancelMessage);
  QTimer::singleShot(30, [&] { PressKey(mDialog.get(), Qt::Key_Return); });
  EXPECT_EQ(mDialog->RunModal(), kOKMessage);
  // The close box answers Cancel.
  QTimer::singleShot(30, [&] { mDialog->close(); });
  EXPECT_EQ(mDialog->RunModal(), kCancelMessage);
}

// A key that clicks a button sends the button's message once, also after the button has
// been shown pressed.
TEST_F(FrameworkDialogTest, AKeyClickSendsItsMessageOnce) {
  RecordingListener listener;
  mDialog->AddListener(&listener);
  tav::ui::QtModalResponder qt;
  tav::ui::StModalResponder installed(qt);
  QTimer::singleShot(30, [&] { PressKey(mDialog.get(), Qt::Key_Return); });
  ASSERT_EQ(mDialog->RunModal(), kOKMessage);
  QEventLoop settle;
  QTimer::singleShot(250, &settle, &QEventLoop::quit);
  settle.exec();
  const auto oks = std::count_if(listener.mHeard.begin(), listener.mHeard.end(),
                                 [](const auto& inHeard) { return inHeard.first == kOKMessage; });
  EXPECT_EQ(oks, 1);
}

TEST_F(FrameworkDialogTest, AResponderThatShowsNothingCancels) {
  QueueResponder quiet;
  tav::ui::StModalResponder installed(quiet);
  EXPECT_EQ(mDialog->RunModal(), kCancelMessage);
  EXPECT_FALSE(mDialog->isVisible());
}

}  // namespace
