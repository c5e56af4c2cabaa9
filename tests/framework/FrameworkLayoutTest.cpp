#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>

#include "framework/core/LException.h"
#include "framework/widgets/LLayout.h"
#include "framework/widgets/LMultiPanelView.h"
#include "framework/widgets/LStdAttachments.h"
#include "framework/widgets/LStdControls.h"
#include "framework/widgets/LWindow.h"
#include "tests/framework/FrameworkTestSupport.h"

namespace {

// A pane class of the program's kind: made through the registrar, it records the order in
// which panes finish their creation and reads an attribute of its own.
std::vector<PaneIDT> gFinished;

class TestPane : public LView {
 public:
  explicit TestPane(const LLayoutItem& inItem) : LView(inItem), mColour(inItem.String("colour")) {}
  QString mColour;

 protected:
  void FinishCreateSelf() override { gFinished.push_back(GetPaneID()); }
};

constexpr const char* kLayout = R"({
  "class": "wind", "id": 2000, "title": "Test window", "frame": [10, 20, 400, 300], "menuBar": false,
  "panes": [
    {"class": "tstP", "id": "OUTR", "frame": [0, 0, 400, 240], "bind": ["left", "top", "right", "bottom"],
     "colour": "red",
     "attachments": [{"class": "cers", "rgb": [65535, 0, 0]}],
     "panes": [
       {"class": "tstP", "id": "INNR", "frame": [10, 10, 100, 50]},
       {"class": "push", "id": "EPRT", "frame": [10, 70, 100, 24], "title": "Export"},
       {"class": "cbox", "id": "ASPC", "frame": [10, 100, 150, 20], "title": "Keep proportions", "value": 1},
       {"class": "edit", "id": "WIDT", "frame": [10, 130, 60, 22], "numbers": true, "min": 1, "max": 4096, "value": 320},
       {"class": "stxt", "id": "iSIZ", "frame": [80, 130, 60, 22], "text": "12K", "align": "right"},
       {"class": "popu", "id": "POPU", "frame": [150, 130, 100, 24], "items": ["One", "Two", "Three"], "value": 2},
       {"class": "slid", "id": "SLID", "frame": [10, 160, 200, 20], "min": 0, "max": 10, "value": 3},
       {"class": "prog", "id": "PROG", "frame": [10, 190, 200, 12], "max": 50, "value": 25}
     ]},
    {"class": "tabs", "id": "PREV", "frame": [0, 240, 200, 28], "tabs": ["Source", "Filtered", "Compressed"]},
    {"class": "mpvw", "id": "mul4", "frame": [200, 240, 200, 60], "listenTo": "PREV",
     "panels": [{"panes": [{"class": "stxt", "id": "BEFO", "frame": [0, 0, 90, 20], "text": "Before"}]},
                {"panes": [{"class": "stxt", "id": "AFTE", "frame": [0, 0, 90, 20], "text": "After"}]},
                {}]}
  ]})";

class FrameworkLayoutTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    URegistrar::RegisterFrameworkClasses();
    URegistrar::Register<TestPane>(tav::FourCC("tstP"));
  }
  void SetUp() override { gFinished.clear(); }

  std::unique_ptr<LWindow> Build(const char* inJson) {
    return std::unique_ptr<LWindow>(ULayout::CreateWindow(QByteArray(inJson), nullptr));
  }
};

TEST_F(FrameworkLayoutTest, BuildsEveryPaneThroughTheRegistrar) {
  const auto window = Build(kLayout);
  EXPECT_EQ(window->GetDescriptor(), "Test window");
  EXPECT_EQ(window->size(), QSize(400, 300));

  auto* outer = window->RequirePane<TestPane>(Code("OUTR"));
  EXPECT_EQ(outer->mColour, "red");
  EXPECT_EQ(outer->GetFrame(), QRect(0, 0, 400, 240));
  ASSERT_EQ(outer->GetAttachments().size(), 1u);
  EXPECT_EQ(dynamic_cast<LColorEraseAttachment*>(outer->GetAttachments()[0])->GetColor(), QColor(255, 0, 0));

  // Subpanes sit in their superview at their frames and finish before it.
  auto* inner = window->RequirePane<TestPane>(Code("INNR"));
  EXPECT_EQ(inner->GetSuperView(), outer);
  EXPECT_EQ(inner->GetFrame(), QRect(10, 10, 100, 50));
  EXPECT_EQ(gFinished, (std::vector<PaneIDT>{Code("INNR"), Code("OUTR")}));

  EXPECT_EQ(window->RequirePane<LPushButton>(Code("EPRT"))->GetDescriptor(), "Export");
  EXPECT_EQ(window->RequirePane<LCheckBox>(Code("ASPC"))->GetValue(), 1);
  auto* width = window->RequirePane<LEditField>(Code("WIDT"));
  EXPECT_EQ(width->GetValue(), 320);
  EXPECT_EQ(width->GetDescriptor(), "320");
  EXPECT_EQ(window->RequirePane<LStaticText>(Code("iSIZ"))->GetDescriptor(), "12K");
  auto* popup = window->RequirePane<LPopupButton>(Code("POPU"));
  EXPECT_EQ(popup->GetValue(), 2);
  EXPECT_EQ(popup->GetItemText(3), "Three");
  EXPECT_EQ(window->RequirePane<LSlider>(Code("SLID"))->GetValue(), 3);
  EXPECT_EQ(window->RequirePane<LProgressBar>(Code("PROG"))->GetMaxValue(), 50);

  // Panes of hidden panels are there too; the tabs choose the panel.
  auto* panels = window->RequirePane<LMultiPanelView>(Code("mul4"));
  EXPECT_EQ(panels->GetPanelCount(), 3);
  EXPECT_NE(window->FindPaneByID(Code("AFTE")), nullptr);
  window->RequirePane<LTabsControl>(Code("PREV"))->SetValue(2);
  EXPECT_EQ(panels->GetCurrentIndex(), 2);
  EXPECT_FALSE(panels->GetPanel(1)->isVisibleTo(panels));
  EXPECT_TRUE(panels->GetPanel(2)->isVisibleTo(panels));
}

TEST_F(FrameworkLayoutTest, MissingOrMistypedRequiredPaneRaisesNilP) {
  const auto window = Build(kLayout);
  struct Case {
    const char* what;
    PaneIDT id;
  };
  for (const Case& c : {Case{"missing", Code("none")}, Case{"wrong type", Code("iSIZ")}}) {
    SCOPED_TRACE(c.what);
    try {
      window->RequirePane<LCheckBoxGroupBox>(c.id);
      ADD_FAILURE() << "no exception";
    } catch (const LException& e) {
      EXPECT_EQ(e.GetErrorCode(), kNilPointerError);
    }
    EXPECT_EQ(window->FindPaneOfType<LCheckBoxGroupBox>(c.id), nullptr);
  }
  // A control is found as a control whatever its concrete class.
  EXPECT_NE(window->FindPaneOfType<LControl>(Code("iSIZ")), nullptr);
}

TEST_F(FrameworkLayoutTest, BadLayoutsRaiseAndLeaveNothingBehind) {
  struct Case {
    const char* json;
    std::int32_t code;
  };
  const Case cases[] = {
      {"not json", kBadLayoutError},
      {R"([1, 2])", kBadLayoutError},
      {R"({"class": "wind", "frame": [0, 0, 10]})", kBadLayoutError},
      {R"({"class": "wind", "bind": ["middle"]})", kBadLayoutError},
      {R"({"class": "wind", "panes": [{"class": "zzzz"}]})", kUnknownClassError},
      {R"({"class": "wind", "panes": [{"class": "push", "title": 7}]})", kBadLayoutError},
      {R"({"class": "wind", "panes": [{"class": "push", "attachments": [{"class": "push"}]}]})", kBadLayoutError},
      {R"({"class": "wind", "panes": [{"class": "cers", "rgb": [1, 2]}]})", kBadLayoutError},
      {R"({"class": "stxt", "text": "not a window"})", kNilPointerError},
  };
  const auto before = QApplication::allWidgets().size();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    try {
      Build(c.json);
      ADD_FAILURE() << "no exception";
    } catch (const LException& e) {
      EXPECT_EQ(e.GetErrorCode(), c.code);
    }
    DrainEvents();
    EXPECT_EQ(QApplication::allWidgets().size(), before);
  }
  // No resource file holds layout 1: the layout is not found.
  try {
    ULayout::CreateWindow(ResIDT{1}, nullptr);
    ADD_FAILURE() << "no exception";
  } catch (const LException& e) {
    EXPECT_EQ(e.GetErrorCode(), kLayoutNotFoundError);
  }
}

TEST_F(FrameworkLayoutTest, FrameBindingsFollowTheResizedSuperview) {
  const auto window = Build(R"({"class": "wind", "frame": [0, 0, 400, 300], "menuBar": false, "panes": [
      {"class": "pane", "id": 1, "frame": [10, 10, 50, 50]},
      {"class": "pane", "id": 2, "frame": [340, 10, 50, 50], "bind": ["right", "top"]},
      {"class": "pane", "id": 3, "frame": [10, 70, 380, 50], "bind": ["left", "top", "right"]},
      {"class": "pane", "id": 4, "frame": [10, 240, 50, 50], "bind": ["left", "bottom"]},
      {"class": "view", "id": 5, "frame": [70, 130, 320, 100], "bind": ["left", "top", "right", "bottom"],
       "panes": [{"class": "pane", "id": 6, "frame": [260, 40, 50, 50], "bind": ["right", "bottom"]}]},
      {"class": "pane", "id": 7, "frame": [200, 10, 50, 50], "bind": []}
    ]})");
  // Resized before it is ever shown (Qt reports that only at show), then again while shown.
  window->ResizeFrameTo(500, 360);
  window->show();
  window->ResizeFrameTo(520, 380);
  const int dw = 120;
  const int dh = 80;
  EXPECT_EQ(window->FindPaneByID(1)->GetFrame(), QRect(10, 10, 50, 50));
  EXPECT_EQ(window->FindPaneByID(2)->GetFrame(), QRect(340 + dw, 10, 50, 50));
  EXPECT_EQ(window->FindPaneByID(3)->GetFrame(), QRect(10, 70, 380 + dw, 50));
  EXPECT_EQ(window->FindPaneByID(4)->GetFrame(), QRect(10, 240 + dh, 50, 50));
  EXPECT_EQ(window->FindPaneByID(5)->GetFrame(), QRect(70, 130, 320 + dw, 100 + dh));
  EXPECT_EQ(window->FindPaneByID(6)->GetFrame(), QRect(260 + dw, 40 + dh, 50, 50));
  EXPECT_EQ(window->FindPaneByID(7)->GetFrame(), QRect(200, 10, 50, 50));
}

TEST_F(FrameworkLayoutTest, MenuBarWindowKeepsTheLayoutFrameForItsPanes) {
  const auto window = Build(R"({"class": "wind", "frame": [0, 0, 300, 200], "panes": [
      {"class": "pane", "id": 1, "frame": [0, 0, 300, 200], "bind": ["left", "top", "right", "bottom"]}]})");
  ASSERT_NE(window->MenuBar(), nullptr);
  LPane* pane = window->FindPaneByID(1);
  EXPECT_EQ(pane->size(), QSize(300, 200));
  EXPECT_EQ(window->height(), 200 + window->MenuBar()->height());
  EXPECT_GE(pane->mapTo(window.get(), QPoint(0, 0)).y(), window->MenuBar()->height());
  window->ResizeFrameBy(40, 30);
  EXPECT_EQ(pane->size(), QSize(340, 230));
}

TEST_F(FrameworkLayoutTest, TabGroupAndCheckBoxGroupBox) {
  const auto window = Build(R"({"class": "wind", "frame": [0, 0, 300, 200], "menuBar": false, "panes": [
      {"class": "tbgv", "id": "mul1", "tabsID": "TABS", "frame": [0, 0, 300, 120], "tabs": [
         {"title": "Video", "panes": [{"class": "pane", "id": "codV", "frame": [0, 0, 50, 50]}]},
         {"title": "Audio", "panes": [{"class": "pane", "id": "codA", "frame": [0, 0, 50, 50]}]}]},
      {"class": "cbgb", "id": "SCAL", "title": "Custom size", "frame": [0, 120, 300, 80], "value": 0, "panes": [
         {"class": "edit", "id": "HIGH", "numbers": true, "frame": [10, 30, 60, 22]}]}
    ]})");
  auto* group = window->RequirePane<LTabGroupView>(Code("mul1"));
  EXPECT_EQ(group->GetPanels()->GetCurrentIndex(), 1);
  window->RequirePane<LTabsControl>(Code("TABS"))->SetValue(2);
  EXPECT_EQ(group->GetPanels()->GetCurrentIndex(), 2);

  auto* box = window->RequirePane<LCheckBoxGroupBox>(Code("SCAL"));
  auto* height = window->RequirePane<LEditField>(Code("HIGH"));
  EXPECT_FALSE(height->isEnabled());
  box->SetValue(1);
  EXPECT_TRUE(height->isEnabled());
}

}  // namespace
