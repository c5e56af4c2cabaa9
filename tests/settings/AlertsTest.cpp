#include "settings/Alerts.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include <QCoreApplication>

#include "platform/ui/RecordingResponder.h"
#include "platform/ui/ResourceFile.h"
#include "tav/Types.h"

namespace {

using tav::ui::AlertButtons;
using tav::ui::AlertIcon;
using tav::ui::ModalAnswer;
using tav::ui::RecordingResponder;

// The tests live beside the program, so its resource file is beside them.
std::string ProgramResourceFile() {
  return (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "Tavrel.rcc").string();
}

// The alerts read the program's own resource file.
class AlertsTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    sResourceFile = tav::ui::OpenResourceFileAt(ProgramResourceFile());
    ASSERT_NE(sResourceFile, tav::ui::kNoResourceFile);
  }
  static void TearDownTestSuite() { tav::ui::CloseResFile(sResourceFile); }

  void SetUp() override { tav::ui::UseResFile(sResourceFile); }
  void TearDown() override { tavrel::SetCommandStatusUpdater(nullptr); }

  RecordingResponder mResponder;
  tav::ui::StModalResponder mInstalled{mResponder};
  static inline std::int16_t sResourceFile = tav::ui::kNoResourceFile;
};

TEST_F(AlertsTest, ErrorCodesShowTheirItemOfList1100) {
  struct Case {
    std::int32_t code;
    std::int16_t item;
  };
  const Case cases[] = {
      {-43, 26},   {-47, 28},   {-108, 38},  {-1753, 27}, {10001, 21}, {10002, 22},
      {10003, 23}, {10004, 24}, {10005, 25}, {10006, 29}, {10007, 31}, {10008, 32},
      {10009, 33}, {10010, 34}, {10011, 35}, {10012, 36}, {std::int32_t(tav::FourCC("nilP")), 30},
  };
  std::set<std::string> texts;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    mResponder.Clear();
    tavrel::ErrorAlert(c.code);
    ASSERT_EQ(mResponder.MessageBoxes().size(), 1u);
    const auto& box = mResponder.MessageBoxes()[0];
    const std::string expected = tav::ui::GetIndString(1100, c.item);
    EXPECT_FALSE(expected.empty());
    EXPECT_EQ(box.text, expected);
    EXPECT_EQ(box.caption, "Error");
    EXPECT_EQ(box.icon, AlertIcon::Stop);
    EXPECT_EQ(box.buttons, AlertButtons::Ok);
    texts.insert(box.text);
  }
  // Distinct texts, so a code shown with a neighbour's item cannot pass.
  EXPECT_EQ(texts.size(), std::size(cases));
}

TEST_F(AlertsTest, OtherCodesShowTheFallbackWithTheCodeInDecimal) {
  const std::string fallback = tav::ui::GetIndString(4242, 7);
  ASSERT_NE(fallback.find("^0"), std::string::npos);
  for (std::int32_t code : {-39, -2093, 1, 10013, 2147483647, -2147483647 - 1}) {
    SCOPED_TRACE(code);
    mResponder.Clear();
    tavrel::ErrorAlert(code);
    ASSERT_EQ(mResponder.MessageBoxes().size(), 1u);
    const std::string text = mResponder.MessageBoxes()[0].text;
    EXPECT_EQ(text, tavrel::FillPlaceholders(fallback, std::to_string(code)));
    EXPECT_NE(text.find(std::to_string(code)), std::string::npos);
    EXPECT_EQ(text.find("^0"), std::string::npos);
    EXPECT_EQ(mResponder.MessageBoxes()[0].buttons, AlertButtons::Ok);
  }
}

TEST_F(AlertsTest, NoErrorShowsNothing) {
  tavrel::ErrorAlert(0);
  tavrel::ErrorAlert(10000);
  EXPECT_TRUE(mResponder.MessageBoxes().empty());
}

TEST(FillPlaceholders, FillsFirstThenSecondOccurrence) {
  struct Case {
    const char* text;
    std::optional<std::string> first;
    std::optional<std::string> second;
    const char* expected;
  };
  const Case cases[] = {
      {"Delete ^0 from ^0?", "clip.QTcd", "Settings", "Delete clip.QTcd from Settings?"},
      {"^0^0^0", "a", "b", "ab^0"},
      {"only ^0", "a", "b", "only a"},
      {"none", "a", "b", "none"},
      {"^0 and ^0", std::nullopt, "b", "^0 and b"},
      {"^0 and ^0", "a", std::nullopt, "a and ^0"},
      // A fill that itself holds "^0" is not filled again.
      {"Delete ^0 from ^0?", "odd^0name", "Settings", "Delete odd^0name from Settings?"},
      {"^0", "", "b", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(tavrel::FillPlaceholders(c.text, c.first, c.second), c.expected);
  }
}

TEST_F(AlertsTest, MessageAlertsReportWhetherTheBoxWasShown) {
  EXPECT_TRUE(tavrel::MessageAlert(1100, 37, true));
  mResponder.QueueAnswer(ModalAnswer::Cancel);
  EXPECT_TRUE(tavrel::FormattedMessageAlert(1100, 1, std::string("Clip"), std::nullopt, true));
  mResponder.QueueAnswer(ModalAnswer::NotShown);
  EXPECT_FALSE(tavrel::WarningAlert("Careful", false));

  const auto& boxes = mResponder.MessageBoxes();
  ASSERT_EQ(boxes.size(), 3u);
  EXPECT_EQ(boxes[0].buttons, AlertButtons::OkCancel);
  EXPECT_EQ(boxes[1].text, tavrel::FillPlaceholders(tav::ui::GetIndString(1100, 1), std::string("Clip")));
  EXPECT_NE(boxes[1].text.find("Clip"), std::string::npos);
  EXPECT_EQ(boxes[2].caption, "Error");
  EXPECT_EQ(boxes[2].text, "Careful");
  EXPECT_EQ(boxes[2].icon, AlertIcon::Caution);
  EXPECT_EQ(boxes[2].buttons, AlertButtons::Ok);
}

TEST_F(AlertsTest, MissingItemShowsAnEmptyText) {
  EXPECT_TRUE(tavrel::MessageAlert(1100, 250, false));
  EXPECT_TRUE(tavrel::FormattedMessageAlert(9999, 1, std::string("x"), std::nullopt, false));
  tav::ui::UseResFile(tav::ui::kNoResourceFile);
  tav::ui::CloseResFile(sResourceFile);
  EXPECT_TRUE(tavrel::MessageAlert(1100, 26, false));
  sResourceFile = tav::ui::OpenResourceFileAt(ProgramResourceFile());
  ASSERT_EQ(mResponder.MessageBoxes().size(), 3u);
  for (const auto& box : mResponder.MessageBoxes()) EXPECT_EQ(box.text, "");
}

TEST_F(AlertsTest, ConfirmationCaptionIsTheItemAndBodyTheTextOrItem) {
  int updates = 0;
  tavrel::SetCommandStatusUpdater([&] { ++updates; });
  const std::string item = tav::ui::GetIndString(4242, 15);
  ASSERT_FALSE(item.empty());

  mResponder.QueueAnswer(ModalAnswer::Yes);
  EXPECT_TRUE(tavrel::ConfirmationAlert(4242, 15, std::nullopt));
  mResponder.QueueAnswer(ModalAnswer::No);
  EXPECT_FALSE(tavrel::ConfirmationAlert(4242, 15, std::string("Delete clip.QTcd?")));
  mResponder.QueueAnswer(ModalAnswer::NotShown);
  EXPECT_FALSE(tavrel::ConfirmationAlert(4242, 15, std::nullopt));

  const auto& boxes = mResponder.MessageBoxes();
  ASSERT_EQ(boxes.size(), 3u);
  EXPECT_EQ(boxes[0].caption, item);
  EXPECT_EQ(boxes[0].text, item);
  EXPECT_EQ(boxes[1].caption, item);
  EXPECT_EQ(boxes[1].text, "Delete clip.QTcd?");
  EXPECT_EQ(boxes[0].icon, AlertIcon::Question);
  EXPECT_EQ(boxes[0].buttons, AlertButtons::YesNo);
  // Command status follows each box that closed, not the one never shown.
  EXPECT_EQ(updates, 2);
}

// Without a QApplication the real responder cannot show anything, and says so.
TEST(AlertsWithoutDisplay, ReportTheBoxWasNotShown) {
  if (QCoreApplication::instance()) GTEST_SKIP() << "an application object exists";
  int updates = 0;
  tavrel::SetCommandStatusUpdater([&] { ++updates; });
  EXPECT_FALSE(tavrel::MessageAlert(1100, 26, false));
  EXPECT_FALSE(tavrel::WarningAlert("Careful", true));
  EXPECT_FALSE(tavrel::ConfirmationAlert(4242, 15, std::nullopt));
  tavrel::ErrorAlert(-43);
  EXPECT_EQ(updates, 0);
  tavrel::SetCommandStatusUpdater(nullptr);
}

}  // namespace
