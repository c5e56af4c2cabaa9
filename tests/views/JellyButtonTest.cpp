#include "views/CJellyButton.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>

#include <vector>

#include "framework/widgets/LView.h"

namespace {

QImage Filled(int inWidth, int inHeight, QColor inColor) {
  QImage image(inWidth, inHeight, QImage::Format_RGB32);
  image.fill(inColor);
  return image;
}

TEST(JellyButtonTest, TintFollowsStateAndPushingHalvesIt) {
  struct Case {
    const char* name;
    int tint;
    bool pushed;
    QColor expected;
  };
  for (const Case& c : {Case{"enabled", 2, false, QColor(0x00, 0x50, 0x90)},
                        Case{"enabled, pushed", 2, true, QColor(0x00, 0x28, 0x48)},
                        Case{"disabled", 5, false, QColor(0x80, 0x80, 0x80)},
                        Case{"out of the table: grey", 9, false, QColor(0x80, 0x80, 0x80)}}) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(tavrel::JellyTintColor(c.tint, c.pushed), c.expected);
  }
}

TEST(JellyButtonTest, ShapeBlendsTintOverTheWindowBehind) {
  const QImage background = Filled(60, 24, QColor(0xF0, 0xF0, 0xF0));
  tavrel::JellyFace face;

  // A solid shape takes the tint wherever it lies; the right 4 columns and the bottom 2
  // rows stay the window's.
  const QImage solid = tavrel::RenderJellyButton(background, Filled(8, 8, Qt::black), face);
  EXPECT_EQ(QColor(solid.pixel(30, 10)), QColor(0x00, 0x50, 0x90));
  EXPECT_EQ(QColor(solid.pixel(2, 0)), QColor(0x00, 0x50, 0x90));
  EXPECT_EQ(QColor(solid.pixel(57, 10)), QColor(0xF0, 0xF0, 0xF0));
  EXPECT_EQ(QColor(solid.pixel(30, 23)), QColor(0xF0, 0xF0, 0xF0));
  EXPECT_EQ(QColor(solid.pixel(0, 10)), QColor(0xF0, 0xF0, 0xF0));

  // Mid grey mixes the two halves.
  const QImage half = tavrel::RenderJellyButton(background, Filled(8, 8, QColor(128, 128, 128)), face);
  const QColor mixed(half.pixel(30, 10));
  EXPECT_NEAR(mixed.red(), 0xF0 * 128 / 255, 1);
  EXPECT_NEAR(mixed.blue(), (0x90 * 127 + 0xF0 * 128) / 255, 1);

  // Pushed is darker; disabled is grey.
  face.pushed = true;
  EXPECT_EQ(QColor(tavrel::RenderJellyButton(background, Filled(8, 8, Qt::black), face).pixel(30, 10)),
            QColor(0x00, 0x28, 0x48));
  face.pushed = false;
  face.tintIndex = tavrel::kJellyInactiveTint;
  EXPECT_EQ(QColor(tavrel::RenderJellyButton(background, Filled(8, 8, Qt::black), face).pixel(30, 10)),
            QColor(0x80, 0x80, 0x80));

  // No picture: nothing drawn.
  const QImage none = tavrel::RenderJellyButton(background, QImage(), face);
  EXPECT_EQ(none.convertToFormat(QImage::Format_RGB32), background);
}

TEST(JellyButtonTest, DisabledTitleIsGrey) {
  static int argc = 1;
  static char name[] = "tests";
  static char* argv[] = {name, nullptr};
  if (!QCoreApplication::instance()) new QApplication(argc, argv);
  const QImage background = Filled(120, 40, Qt::white);
  tavrel::JellyFace face;
  face.tintIndex = tavrel::kJellyInactiveTint;
  face.title = "WWWW";
  face.font.setPixelSize(20);
  face.font.setBold(true);
  // A white shape keeps the background, so only the title's pixels change.
  const QImage drawn = tavrel::RenderJellyButton(background, Filled(8, 8, Qt::white), face);
  int titlePixels = 0;
  for (int y = 0; y < drawn.height(); ++y) {
    for (int x = 0; x < drawn.width(); ++x) {
      const QColor c(drawn.pixel(x, y));
      if (c == Qt::white) continue;
      ++titlePixels;
      EXPECT_EQ(c.red(), c.green());
      EXPECT_EQ(c.green(), c.blue());
      EXPECT_GE(c.red(), 0x80);
    }
  }
  EXPECT_GT(titlePixels, 20);
}

}  // namespace

namespace {

class MessageCounter : public LListener {
 public:
  void ListenToMessage(MessageT inMessage, void*) override { messages.push_back(inMessage); }
  std::vector<MessageT> messages;
};

void SendMouse(QWidget& ioWidget, QEvent::Type inType, QPoint inAt) {
  const Qt::MouseButtons buttons = inType == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
  QMouseEvent event(inType, QPointF(inAt), ioWidget.mapToGlobal(QPointF(inAt)), Qt::LeftButton, buttons,
                    Qt::NoModifier);
  QCoreApplication::sendEvent(&ioWidget, &event);
}

TEST(JellyButtonTest, PushedFollowsTheMouseAndOnlyAReleaseInsideClicks) {
  static int argc = 1;
  static char name[] = "tests";
  static char* argv[] = {name, nullptr};
  if (!QCoreApplication::instance()) new QApplication(argc, argv);
  LView window(Code("wind"));
  window.resize(200, 100);
  auto* button = new CJellyButton(Code("EPRT"), &window, QStringLiteral("Export"));
  button->setGeometry(10, 10, 120, 32);
  window.show();
  MessageCounter counter;
  button->AddListener(&counter);
  EXPECT_EQ(button->TintIndex(), tavrel::kJellyActiveTint);

  SendMouse(*button, QEvent::MouseButtonPress, {20, 10});
  EXPECT_TRUE(button->IsPushed());
  SendMouse(*button, QEvent::MouseMove, {200, 10});
  EXPECT_FALSE(button->IsPushed());
  SendMouse(*button, QEvent::MouseMove, {30, 12});
  EXPECT_TRUE(button->IsPushed());
  SendMouse(*button, QEvent::MouseButtonRelease, {30, 12});
  EXPECT_FALSE(button->IsPushed());
  EXPECT_EQ(counter.messages, std::vector<MessageT>{Code("EPRT")});

  // Let go outside: nothing.
  SendMouse(*button, QEvent::MouseButtonPress, {20, 10});
  SendMouse(*button, QEvent::MouseMove, {300, 10});
  SendMouse(*button, QEvent::MouseButtonRelease, {300, 10});
  EXPECT_EQ(counter.messages.size(), 1u);

  // Disabled: grey, and clicks do nothing.
  button->Disable();
  EXPECT_EQ(button->TintIndex(), tavrel::kJellyInactiveTint);
  SendMouse(*button, QEvent::MouseButtonPress, {20, 10});
  SendMouse(*button, QEvent::MouseButtonRelease, {20, 10});
  EXPECT_EQ(counter.messages.size(), 1u);
}

}  // namespace
