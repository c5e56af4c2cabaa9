#include <gtest/gtest.h>

#include <QImage>
#include <QMouseEvent>

#include "framework/widgets/CAppearance.h"
#include "framework/widgets/LMultiPanelView.h"
#include "framework/widgets/LView.h"
#include "framework/widgets/StDrawingContext.h"
#include "tests/framework/FrameworkTestSupport.h"

namespace {

// Draws a red square at image point (100, 40) in local coordinates.
class SquareView : public LView {
 public:
  using LView::LView;

 protected:
  void DrawSelf() override {
    StDrawingContext context(*this);
    context.FillRect(QRect(0, 0, 400, 400), Qt::white);
    context.FillRect(QRect(100, 40, 10, 10), Qt::red);
  }
};

TEST(FrameworkViewTest, ScrollingMovesTheImageAndItsSubpanes) {
  SquareView view(Code("view"));
  view.resize(80, 60);
  view.ResizeImageTo(400, 200, false);
  auto* sub = new LPane(Code("sub "), &view);
  sub->setGeometry(10, 10, 5, 5);
  view.show();

  view.ScrollImageBy(95, 35, true);
  EXPECT_EQ(view.GetScrollPosition(), (SPoint32{95, 35}));
  EXPECT_EQ(sub->GetFrame().topLeft(), QPoint(-85, -25));
  EXPECT_EQ(view.CalcLocalFrameRect(), QRect(95, 35, 80, 60));
  EXPECT_EQ(view.WidgetToLocal(QPoint(5, 5)), QPoint(100, 40));
  // The drawing context puts local coordinates where the image is.
  const QImage shot = view.grab().toImage();
  EXPECT_EQ(shot.pixelColor(5, 5), QColor(Qt::red));
  EXPECT_EQ(shot.pixelColor(4, 4), QColor(Qt::white));

  // Pinned: the frame stays inside the image.
  view.ScrollPinnedImageBy(1000, -1000, false);
  EXPECT_EQ(view.GetScrollPosition(), (SPoint32{320, 0}));
  EXPECT_EQ(sub->GetFrame().topLeft(), QPoint(10 - 320, 10));
  // Resizing the image scrolls nothing.
  view.ResizeImageTo(1000, 1000, false);
  EXPECT_EQ(view.GetScrollPosition(), (SPoint32{320, 0}));
  EXPECT_EQ(view.GetImageSize(), (SDimension32{1000, 1000}));
}

class ClickPane : public LPane {
 public:
  using LPane::LPane;
  std::vector<int> mClickCounts;
  QPoint mWhere;

 protected:
  void ClickSelf(const SMouseDown& inMouse) override {
    mClickCounts.push_back(inMouse.clickCount);
    mWhere = inMouse.whereLocal;
  }
};

class VetoClicks : public LAttachment {
 public:
  VetoClicks() : LAttachment(kClickMessage, false) {}
  int mHeard = 0;

 protected:
  void ExecuteSelf(MessageT, void*) override { ++mHeard; }
};

void Click(QWidget* inWidget, QPoint inWhere, bool inDouble, ulong inTime) {
  QMouseEvent press(inDouble ? QEvent::MouseButtonDblClick : QEvent::MouseButtonPress, inWhere, inWidget->mapToGlobal(inWhere),
                    Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  press.setTimestamp(inTime);
  QCoreApplication::sendEvent(inWidget, &press);
  QMouseEvent release(QEvent::MouseButtonRelease, inWhere, inWidget->mapToGlobal(inWhere), Qt::LeftButton, Qt::NoButton,
                      Qt::NoModifier);
  release.setTimestamp(inTime + 1);
  QCoreApplication::sendEvent(inWidget, &release);
}

TEST(FrameworkViewTest, ClicksCountAndAttachmentsMayVetoThem) {
  SquareView view(Code("view"));
  view.resize(200, 200);
  auto* pane = new ClickPane(Code("clik"), &view);
  pane->setGeometry(20, 20, 100, 100);
  view.show();

  Click(pane, QPoint(10, 12), false, 1000);
  Click(pane, QPoint(10, 12), true, 1100);  // Qt's double click in place of the second press
  Click(pane, QPoint(11, 12), false, 1200);  // a third quick press counts on
  Click(pane, QPoint(10, 12), false, 5000);  // too late: a new first click
  EXPECT_EQ(pane->mClickCounts, (std::vector<int>{1, 2, 3, 1}));
  EXPECT_EQ(pane->mWhere, QPoint(10, 12));

  auto* veto = new VetoClicks;
  pane->AddAttachment(veto);
  Click(pane, QPoint(10, 12), false, 9000);
  EXPECT_EQ(veto->mHeard, 1);
  EXPECT_EQ(pane->mClickCounts.size(), 4u);
}

TEST(FrameworkViewTest, PlaceHolderFitsItsOccupantAndGivesItBack) {
  LView home(Code("home"));
  home.resize(300, 300);
  auto* occupant = new LPane(Code("occu"), &home);
  occupant->setGeometry(5, 6, 20, 30);
  auto* holder = new LPlaceHolder(Code("plac"), &home);
  holder->setGeometry(100, 100, 120, 80);
  holder->InstallOccupant(occupant);
  EXPECT_EQ(occupant->parentWidget(), holder);
  EXPECT_EQ(occupant->GetFrame(), QRect(0, 0, 120, 80));
  holder->ResizeFrameBy(10, 20);
  EXPECT_EQ(occupant->size(), QSize(130, 100));
  EXPECT_EQ(holder->RemoveOccupant(), occupant);
  EXPECT_EQ(occupant->parentWidget(), &home);
  EXPECT_EQ(occupant->GetFrame(), QRect(5, 6, 20, 30));
}

TEST(FrameworkDrawingTest, ClassicColoursFontsAndTheContextStack) {
  struct Colour {
    std::int32_t constant;
    QColor rgb;
  };
  for (const Colour& c : {Colour{30, Qt::white}, Colour{33, Qt::black}, Colour{69, Qt::yellow}, Colour{137, Qt::magenta},
                          Colour{205, Qt::red}, Colour{273, Qt::cyan}, Colour{341, Qt::green}, Colour{409, Qt::blue}}) {
    SCOPED_TRACE(c.constant);
    ASSERT_TRUE(StDrawingContext::ClassicColor(c.constant).has_value());
    EXPECT_EQ(*StDrawingContext::ClassicColor(c.constant), c.rgb);
  }
  EXPECT_FALSE(StDrawingContext::ClassicColor(31).has_value());

  const QFont eight = StDrawingContext::MakeFont({EFontChoice::Arial, -1, 700, true, false}, QFont());
  EXPECT_EQ(eight.pointSize(), 8);
  EXPECT_TRUE(eight.bold());
  EXPECT_TRUE(eight.italic());
  EXPECT_EQ(eight.family(), "Arial");
  EXPECT_EQ(StDrawingContext::MakeFont({EFontChoice::Current, 12, 400, false, true}, QFont()).pointSize(), 12);

  // Contexts nest; the innermost is current. Outside a paint pass a pane context measures.
  QImage image(20, 20, QImage::Format_ARGB32);
  LPane pane;
  {
    StDrawingContext outer(image);
    EXPECT_EQ(StDrawingContext::Current(), &outer);
    {
      StDrawingContext inner(pane);
      EXPECT_EQ(StDrawingContext::Current(), &inner);
      EXPECT_FALSE(inner.IsDrawing());
      inner.SelectFont({EFontChoice::Arial, -1});
      EXPECT_GT(inner.TextWidth("Hint text"), inner.TextWidth("Hint"));
    }
    EXPECT_EQ(StDrawingContext::Current(), &outer);
    outer.FillRect(QRect(0, 0, 20, 20), *StDrawingContext::ClassicColor(409));
    outer.SetPen(Qt::black);
    outer.FrameRect(QRect(0, 0, 20, 20));
  }
  EXPECT_EQ(StDrawingContext::Current(), nullptr);
  EXPECT_EQ(image.pixelColor(0, 0), QColor(Qt::black));
  EXPECT_EQ(image.pixelColor(19, 19), QColor(Qt::black));
  EXPECT_EQ(image.pixelColor(10, 10), QColor(Qt::blue));
}

TEST(FrameworkAppearanceTest, CursorsAndColoursByNumber) {
  const CAppearance& appearance = CAppearance::Get();
  struct Cursor {
    int number;
    Qt::CursorShape shape;
  };
  for (const Cursor& c : {Cursor{0, Qt::ArrowCursor}, Cursor{4, Qt::IBeamCursor}, Cursor{7, Qt::WaitCursor},
                          Cursor{17, Qt::SizeHorCursor}, Cursor{1000, Qt::SizeFDiagCursor},
                          Cursor{1001, Qt::SizeBDiagCursor}, Cursor{1002, Qt::SizeHorCursor},
                          Cursor{1003, Qt::SizeVerCursor}, Cursor{1004, Qt::SizeAllCursor}}) {
    SCOPED_TRACE(c.number);
    EXPECT_EQ(appearance.Cursor(c.number).shape(), c.shape);
  }
  // The program's own cursors stand in until the resource file has them.
  EXPECT_NE(appearance.Cursor(8).shape(), Qt::ArrowCursor);
  EXPECT_NE(appearance.Cursor(9).shape(), Qt::ArrowCursor);
  // Active and inactive cells must be told apart, and from the list background.
  EXPECT_NE(appearance.Color(45), appearance.Color(47));
  EXPECT_NE(appearance.Color(47), appearance.Color(25));
  EXPECT_NE(appearance.Color(2), appearance.Color(25));
  EXPECT_TRUE(appearance.TextStyleFont(9).bold());
  EXPECT_NE(appearance.TextStyleColor(9), appearance.TextStyleColor(10));
  EXPECT_EQ(CAppearance::FromRGB16(0xFFFF, 0x8000, 0).rgb(), QColor(255, 128, 0).rgb());
}

}  // namespace
