#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <QMenuBar>

#include "framework/widgets/LApplication.h"
#include "framework/widgets/LDocument.h"
#include "framework/widgets/LMenuBar.h"
#include "framework/widgets/LStdAttachments.h"
#include "framework/widgets/LStdControls.h"
#include "framework/widgets/LWindow.h"
#include "tests/framework/FrameworkTestSupport.h"

namespace {

// Each level of the chain knows one command and one key, and records what reached it.
template <class Base>
class Knows : public Base {
 public:
  template <class... Args>
  explicit Knows(CommandT inCommand, std::uint16_t inKey, Args&&... inArgs)
      : Base(std::forward<Args>(inArgs)...), mCommand(inCommand), mKey(inKey) {}

  void FindCommandStatus(CommandT inCommand, SCommandStatus& ioStatus) override {
    if (inCommand == mCommand) {
      ioStatus.enabled = true;
      return;
    }
    Base::FindCommandStatus(inCommand, ioStatus);
  }
  bool ObeyCommand(CommandT inCommand, void* ioParam = nullptr) override {
    if (inCommand == mCommand) {
      ++mObeyed;
      return true;
    }
    return Base::ObeyCommand(inCommand, ioParam);
  }
  bool HandleKeyPress(const SKeyPress& inKey) override {
    mKeys.push_back(inKey.charCode);
    return inKey.charCode == mKey || Base::HandleKeyPress(inKey);
  }

  CommandT mCommand;
  std::uint16_t mKey;
  int mObeyed = 0;
  std::vector<std::uint16_t> mKeys;
};

class ChainApplication : public LDocApplication {
 public:
  void FindCommandStatus(CommandT inCommand, SCommandStatus& ioStatus) override {
    if (inCommand == Code("Happ")) {
      ioStatus.enabled = true;
      return;
    }
    LDocApplication::FindCommandStatus(inCommand, ioStatus);
  }
  bool ObeyCommand(CommandT inCommand, void* ioParam = nullptr) override {
    if (inCommand == Code("Happ")) {
      ++mObeyed;
      return true;
    }
    return LDocApplication::ObeyCommand(inCommand, ioParam);
  }
  int mObeyed = 0;
};

class VetoKeys : public LAttachment {
 public:
  VetoKeys() : LAttachment(kKeyPressMessage, false) {}
  int mHeard = 0;

 protected:
  void ExecuteSelf(MessageT, void*) override { ++mHeard; }
};

class FrameworkCommanderTest : public testing::Test {
 protected:
  void SetUp() override {
    mDocument = new Knows<LDocument>(Code("ROTL"), kEndChar, &mApp);
    mWindow = new Knows<LWindow>(Code("FLPH"), kHomeChar, mDocument, true);
    mWindow->resize(300, 200);
    mField = new Knows<LEditField>(Code("Hfld"), kSpaceChar, Code("fld "), mWindow->SubPaneContainer(), false, mWindow);
    mField->setGeometry(10, 10, 100, 22);
    mWindow->show();
    ASSERT_TRUE(LCommander::SwitchTarget(mField));
  }
  void TearDown() override {
    mDocument->Close();
    DrainEvents();
  }

  QueueResponder mResponder;
  tav::ui::StModalResponder mInstalled{mResponder};
  ChainApplication mApp;
  Knows<LDocument>* mDocument = nullptr;
  Knows<LWindow>* mWindow = nullptr;
  Knows<LEditField>* mField = nullptr;
};

TEST_F(FrameworkCommanderTest, StatusAndCommandsFlowUpTheChainFromTheTarget) {
  struct Case {
    CommandT command;
    bool enabled;
  };
  for (const Case& c : {Case{Code("Hfld"), true}, Case{Code("FLPH"), true}, Case{Code("ROTL"), true},
                        Case{Code("Happ"), true}, Case{kCmdOpen, true}, Case{kCmdClose, true}, Case{Code("none"), false}}) {
    SCOPED_TRACE(c.command);
    EXPECT_EQ(LCommander::StatusOfCommand(c.command).enabled, c.enabled);
  }
  EXPECT_TRUE(LCommander::ProcessCommand(Code("ROTL")));
  EXPECT_TRUE(LCommander::ProcessCommand(Code("Happ")));
  EXPECT_FALSE(LCommander::ProcessCommand(Code("none")));
  EXPECT_EQ(mDocument->mObeyed, 1);
  EXPECT_EQ(mApp.mObeyed, 1);
  EXPECT_EQ(mWindow->mObeyed, 0);

  // With the window as target, the field's command is out of reach; the keyboard focus
  // stays where it was.
  mField->focusProxy()->setFocus();
  LCommander::SwitchTarget(mWindow);
  EXPECT_EQ(mWindow->focusWidget(), mField->focusProxy());
  EXPECT_FALSE(LCommander::StatusOfCommand(Code("Hfld")).enabled);
  EXPECT_TRUE(LCommander::StatusOfCommand(Code("FLPH")).enabled);
}

TEST_F(FrameworkCommanderTest, KeysGoToTheTargetFirstThenUp) {
  QWidget* edit = mField->focusProxy();
  edit->setFocus();
  // Home: the field passes it on (its line edit ignores nothing but Home moves the cursor),
  // so drive the chain the way the window does for keys nobody below took.
  const SKeyPress home{kHomeChar, Qt::Key_Home, Qt::NoModifier, {}, false};
  EXPECT_TRUE(mField->ProcessKeyPress(home));
  EXPECT_EQ(mField->mKeys, std::vector<std::uint16_t>{kHomeChar});
  EXPECT_EQ(mWindow->mKeys, std::vector<std::uint16_t>{kHomeChar});
  EXPECT_TRUE(mDocument->mKeys.empty());

  // Keys through Qt: the line edit does not take Escape, so it climbs to the document,
  // once per press.
  PressKey(edit, Qt::Key_Escape);
  PressKey(edit, Qt::Key_Escape);
  EXPECT_EQ(mDocument->mKeys, (std::vector<std::uint16_t>{kEscapeChar, kEscapeChar}));
  EXPECT_EQ(mField->mKeys.back(), kEscapeChar);
  EXPECT_EQ(mWindow->mKeys.back(), kEscapeChar);

  // An attachment on the window that vetoes keys stops them there.
  auto* veto = new VetoKeys;
  mWindow->AddAttachment(veto);
  EXPECT_TRUE(mField->ProcessKeyPress(SKeyPress{kEndChar, Qt::Key_End, Qt::NoModifier, {}, false}));
  EXPECT_EQ(veto->mHeard, 1);
  EXPECT_EQ(mDocument->mKeys.size(), 2u);
}

TEST_F(FrameworkCommanderTest, MenuItemsCarryCommandsAndFollowTheStatusAnswers) {
  QMenuBar* bar = mWindow->MenuBar();
  ASSERT_NE(bar, nullptr);
  for (CommandT command : {kCmdAbout, kCmdOpen, kCmdClose, kCmdSave, kCmdSaveAs, kCmdRevert, kCmdQuit, kCmdDelete,
                           Code("EPRT"), Code("EPT2"), Code("FLPH"), Code("FLPV"), Code("ROTL"), Code("ROTR"),
                           Code("Hcht"), Code("Hinf"), Code("Hsup"), Code("Hmkw")}) {
    SCOPED_TRACE(command);
    ASSERT_NE(LMenuBar::FindAction(bar, command), nullptr);
  }
  // Before a menu shows, its items ask the chain.
  QMenu* movie = LMenuBar::FindAction(bar, Code("FLPH"))->menu() != nullptr
                     ? nullptr
                     : qobject_cast<QMenu*>(LMenuBar::FindAction(bar, Code("FLPH"))->parent());
  ASSERT_NE(movie, nullptr);
  emit movie->aboutToShow();
  EXPECT_TRUE(LMenuBar::FindAction(bar, Code("FLPH"))->isEnabled());
  EXPECT_TRUE(LMenuBar::FindAction(bar, Code("ROTL"))->isEnabled());
  EXPECT_FALSE(LMenuBar::FindAction(bar, Code("FLPV"))->isEnabled());
  EXPECT_TRUE(LMenuBar::FindAction(bar, Code("FLPH"))->shortcut() != QKeySequence());

  LMenuBar::FindAction(bar, Code("ROTL"))->trigger();
  EXPECT_EQ(mDocument->mObeyed, 1);
  // A command nobody enables does nothing even when its item is triggered.
  LMenuBar::FindAction(bar, Code("FLPV"))->setEnabled(true);
  LMenuBar::FindAction(bar, Code("FLPV"))->trigger();
  EXPECT_EQ(mWindow->mObeyed, 0);

  // Save follows the document's modified state on the next pass.
  LCommander::SetUpdateCommandStatus(true);
  LMenuBar::UpdateAllIfNeeded();
  const bool savedBefore = LMenuBar::FindAction(bar, kCmdRevert)->isEnabled();
  EXPECT_FALSE(savedBefore);
}

class TestAction : public LAction {
 public:
  explicit TestAction(int& ioValue) : mValue(ioValue) { mValue = 1; }
  QString Name() const override { return "Change"; }
  void Undo() override { mValue = 0; }
  void Redo() override { mValue = 1; }
  int& mValue;
};

TEST_F(FrameworkCommanderTest, AnUndoerOnTheChainTakesPostedActions) {
  auto* undoer = new LUndoer;
  mWindow->AddAttachment(undoer);
  EXPECT_FALSE(LCommander::StatusOfCommand(kCmdUndo).enabled);
  int value = 0;
  mField->PostAction(new TestAction(value));
  EXPECT_EQ(value, 1);
  const SCommandStatus status = LCommander::StatusOfCommand(kCmdUndo);
  EXPECT_TRUE(status.enabled);
  EXPECT_EQ(status.name, "Undo Change");
  LCommander::ProcessCommand(kCmdUndo);
  EXPECT_EQ(value, 0);
  EXPECT_EQ(LCommander::StatusOfCommand(kCmdUndo).name, "Redo Change");
  LCommander::ProcessCommand(kCmdUndo);
  EXPECT_EQ(value, 1);
}

}  // namespace
