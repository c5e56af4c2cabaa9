#include "platform/ui/Modal.h"

#include <gtest/gtest.h>

#include <memory>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include "platform/ui/RecordingResponder.h"

namespace {

using tav::ui::AlertButtons;
using tav::ui::AlertIcon;
using tav::ui::ModalAnswer;

// The real responder, with the box's button pressed from inside its own modal loop.
class QtModalResponderTest : public testing::Test {
 protected:
  void SetUp() override {
    if (!QCoreApplication::instance()) {
      static int argc = 1;
      static char name[] = "tests_app";
      static char* argv[] = {name, nullptr};
      mApplication = std::make_unique<QApplication>(argc, argv);
    }
  }

  // Shows inRequest and presses inPress; records what the box looked like.
  ModalAnswer ShowAndPress(const tav::ui::MessageBoxRequest& inRequest, QMessageBox::StandardButton inPress) {
    QTimer::singleShot(0, [&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (!box) return;
      mTitle = box->windowTitle().toStdString();
      mText = box->text().toStdString();
      mIcon = box->icon();
      mButtons = box->standardButtons();
      if (QAbstractButton* button = box->button(inPress)) {
        button->click();
      } else {
        box->reject();
      }
    });
    return tav::ui::QtModalResponder().ShowMessageBox(inRequest);
  }

  std::unique_ptr<QApplication> mApplication;
  std::string mTitle;
  std::string mText;
  QMessageBox::Icon mIcon = QMessageBox::NoIcon;
  QMessageBox::StandardButtons mButtons;
};

TEST_F(QtModalResponderTest, ShowsTheRequestAndAnswersTheButtonPressed) {
  struct Case {
    AlertIcon icon;
    AlertButtons buttons;
    QMessageBox::StandardButton press;
    QMessageBox::Icon expectedIcon;
    QMessageBox::StandardButtons expectedButtons;
    ModalAnswer expected;
  };
  const Case cases[] = {
      {AlertIcon::Stop, AlertButtons::Ok, QMessageBox::Ok, QMessageBox::Critical, QMessageBox::Ok, ModalAnswer::Ok},
      {AlertIcon::Caution, AlertButtons::OkCancel, QMessageBox::Cancel, QMessageBox::Warning,
       QMessageBox::Ok | QMessageBox::Cancel, ModalAnswer::Cancel},
      {AlertIcon::Question, AlertButtons::YesNo, QMessageBox::Yes, QMessageBox::Question,
       QMessageBox::Yes | QMessageBox::No, ModalAnswer::Yes},
      {AlertIcon::Question, AlertButtons::YesNo, QMessageBox::No, QMessageBox::Question,
       QMessageBox::Yes | QMessageBox::No, ModalAnswer::No},
      {AlertIcon::Note, AlertButtons::Ok, QMessageBox::Ok, QMessageBox::Information, QMessageBox::Ok, ModalAnswer::Ok},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.expected));
    tav::ui::MessageBoxRequest request;
    request.caption = "Caption \xC3\xA9";
    request.text = "<b>not markup</b>";
    request.icon = c.icon;
    request.buttons = c.buttons;
    EXPECT_EQ(ShowAndPress(request, c.press), c.expected);
    EXPECT_EQ(mTitle, "Caption \xC3\xA9");
    EXPECT_EQ(mText, "<b>not markup</b>");
    EXPECT_EQ(mIcon, c.expectedIcon);
    EXPECT_EQ(mButtons, c.expectedButtons);
  }
}

TEST_F(QtModalResponderTest, ClosingWithoutAButtonIsTheNegativeAnswer) {
  tav::ui::MessageBoxRequest request;
  request.buttons = AlertButtons::YesNo;
  EXPECT_EQ(ShowAndPress(request, QMessageBox::NoButton), ModalAnswer::No);
}

TEST(ModalSeam, InstalledResponderAnswersAndIsPutBack) {
  tav::ui::RecordingResponder outer(ModalAnswer::Cancel);
  tav::ui::StModalResponder installOuter(outer);
  {
    tav::ui::RecordingResponder inner;
    tav::ui::StModalResponder installInner(inner);
    inner.QueueAnswer(ModalAnswer::No);
    tav::ui::MessageBoxRequest request;
    request.buttons = AlertButtons::YesNo;
    EXPECT_EQ(tav::ui::ShowMessageBox(request), ModalAnswer::No);
    EXPECT_EQ(tav::ui::ShowMessageBox(request), ModalAnswer::Yes);  // default Ok on a Yes/No box
    EXPECT_EQ(inner.MessageBoxes().size(), 2u);
  }
  tav::ui::MessageBoxRequest request;
  request.buttons = AlertButtons::OkCancel;
  EXPECT_EQ(tav::ui::ShowMessageBox(request), ModalAnswer::Cancel);
  EXPECT_EQ(outer.MessageBoxes().size(), 1u);
}

}  // namespace
