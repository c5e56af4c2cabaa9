// The application object, the event loop and documents. The tests' application is the
// framework's own, whose dispatch catches exceptions.
#include <gtest/gtest.h>

#include <QMouseEvent>
#include <QDialog>
#include <QTimer>

#include "framework/core/LException.h"
#include "framework/core/UFileTypeTranslator.h"
#include "framework/widgets/LApplication.h"
#include "framework/widgets/LDocument.h"
#include "framework/widgets/LEventGuard.h"
#include "framework/widgets/LPeriodical.h"
#include "framework/widgets/LWindow.h"
#include "platform/client/FileSpec.h"
#include "tests/framework/FrameworkTestSupport.h"

namespace {

class FrameworkEnvironment : public testing::Environment {
 public:
  void SetUp() override {
    static int argc = 1;
    static char name[] = "tests_framework";
    static char* argv[] = {name, nullptr};
    if (QCoreApplication::instance() == nullptr) new LQtApplication(argc, argv);
  }
};
const auto* const kEnvironment = testing::AddGlobalTestEnvironment(new FrameworkEnvironment);

tav::FSSpec SpecOf(const std::string& inPath) {
  tav::FSSpec spec;
  EXPECT_TRUE(tav::client::SetSpecName(inPath, spec.name));
  return spec;
}

// A pane whose click fails the way a command can.
class ThrowingPane : public LPane {
 public:
  using LPane::LPane;
  int mClicks = 0;

 protected:
  void ClickSelf(const SMouseDown&) override {
    ++mClicks;
    throw LException(-43);
  }
};

class ThrowingObject : public QObject {
 public:
  bool event(QEvent* inEvent) override {
    if (inEvent->type() == QEvent::User) throw std::runtime_error("not a framework exception");
    return QObject::event(inEvent);
  }
};

TEST(FrameworkEventLoopTest, AnExceptionEscapingOneEventIsDroppedAndTheLoopGoesOn) {
  const int caughtBefore = LEventGuard::CaughtCount();
  LPane pane;
  auto* throwing = new ThrowingPane(Code("thrw"), &pane);
  throwing->setGeometry(0, 0, 50, 50);
  pane.resize(100, 100);
  pane.show();

  // A click through Qt's own dispatch: the pane's failure is caught at the pane.
  QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(throwing, &press);
  EXPECT_EQ(throwing->mClicks, 1);
  EXPECT_EQ(LEventGuard::CaughtCount(), caughtBefore + 1);
  EXPECT_EQ(LEventGuard::LastCode(), -43);
  EXPECT_EQ(LEventGuard::LastMessage(), "Exception caught in LApplication.\nError Code: -43");

  // Anything else that throws inside the loop: the loop runs the events after it.
  ASSERT_NE(dynamic_cast<LQtApplication*>(QCoreApplication::instance()), nullptr)
      << "the tests' application must be the framework's";
  ThrowingObject object;
  QEventLoop loop;
  bool later = false;
  QCoreApplication::postEvent(&object, new QEvent(QEvent::User));
  QTimer::singleShot(20, &loop, [&] {
    later = true;
    loop.quit();
  });
  QTimer::singleShot(2000, &loop, &QEventLoop::quit);
  loop.exec();
  EXPECT_TRUE(later);
  EXPECT_EQ(LEventGuard::CaughtCount(), caughtBefore + 2);
  EXPECT_EQ(LEventGuard::LastCode(), 0);
}

// A document over a file name, counting what the framework asked of it.
class TestDocument : public LDocument {
 public:
  TestDocument(LCommander* inSuper, std::string inPath, bool inHasFile = true)
      : LDocument(inSuper), mPath(std::move(inPath)), mHasFile(inHasFile) {
    mWindow = new LWindow(this);
    mWindow->SetDescriptor(QString::fromStdString(mPath));
    mWindow->resize(200, 100);
    mWindow->show();
  }
  ~TestDocument() override { ++sDestroyed; }

  bool IsFileSpecified() const override { return mHasFile; }
  bool UsesFileSpec(const tav::FSSpec& inSpec) const override {
    return tav::client::SameFileIgnoringCase(inSpec, SpecOf(mPath));
  }
  QString GetDescriptor() const override { return QString::fromStdString(mPath); }
  tav::OSType GetFileType() const override { return tav::FourCC("MooV"); }
  void DoSave() override {
    ++mSaves;
    if (mSaveFails) throw LException(-34);
    SetModified(false);
  }
  void DoAESave(const tav::FSSpec& inSpec, tav::OSType) override {
    mSavedAs = tav::client::SpecName(inSpec.name);
    mHasFile = true;
    SetModified(false);
  }

  std::string mPath;
  bool mHasFile;
  bool mSaveFails = false;
  int mSaves = 0;
  std::string mSavedAs;
  LWindow* mWindow = nullptr;
  static inline int sDestroyed = 0;
};

class TestApplication : public LDocApplication {
 public:
  LDocument* OpenDocument(const tav::FSSpec& inSpec) override {
    mOpened.push_back(tav::client::SpecName(inSpec.name));
    if (LDocument* open = FindDocumentFor(inSpec)) {
      open->MakeCurrent();
      return open;
    }
    return new TestDocument(this, tav::client::SpecName(inSpec.name));
  }
  std::vector<std::string> mOpened;
  std::function<void()> mStartUp;
  int mStartUps = 0;

 protected:
  void StartUp() override {
    ++mStartUps;
    if (mStartUp) mStartUp();
  }
};

class FrameworkDocumentTest : public testing::Test {
 protected:
  void TearDown() override { DrainEvents(); }
  QueueResponder mResponder;
  tav::ui::StModalResponder mInstalled{mResponder};
  TestApplication mApp;
};

TEST_F(FrameworkDocumentTest, ClosingAModifiedDocumentAsksFirst) {
  using tav::ui::SaveChangesAnswer;
  struct Case {
    const char* what;
    bool hasFile;
    SaveChangesAnswer answer;
    std::string putFile;  // what the save dialog answers
    bool closes;
    int saves;
    std::string savedAs;
  };
  const Case cases[] = {
      {"cancel", true, SaveChangesAnswer::Cancel, "", false, 0, ""},
      {"don't save", true, SaveChangesAnswer::DontSave, "", true, 0, ""},
      {"save to its file", true, SaveChangesAnswer::Save, "", true, 1, ""},
      {"save as", false, SaveChangesAnswer::Save, "/tmp/chosen.mov", true, 0, "/tmp/chosen.mov"},
      {"save as cancelled", false, SaveChangesAnswer::Save, "", false, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    mResponder.mSaveQuestions.clear();
    mResponder.mSaveAnswers = {c.answer};
    mResponder.mFileToSave = c.putFile;
    auto* document = new TestDocument(&mApp, "/tmp/a.mov", c.hasFile);
    document->SetModified(true);
    const int destroyed = TestDocument::sDestroyed;
    // The window's close box goes through the document.
    LWindow* window = document->mWindow;
    window->close();
    EXPECT_EQ(mResponder.mSaveQuestions, std::vector<std::string>{"/tmp/a.mov"});
    EXPECT_EQ(TestDocument::sDestroyed - destroyed, c.closes ? 1 : 0);
    if (!c.closes) {
      EXPECT_EQ(document->mSaves, c.saves);
      EXPECT_TRUE(window->isVisible());
      EXPECT_EQ(mApp.GetDocuments().size(), 1u);
      document->Close();
    }
    DrainEvents();
    EXPECT_TRUE(mApp.GetDocuments().empty());
  }
  // An unmodified document closes without a question.
  mResponder.mSaveQuestions.clear();
  auto* quiet = new TestDocument(&mApp, "/tmp/b.mov");
  EXPECT_TRUE(quiet->AttemptClose(false));
  EXPECT_TRUE(mResponder.mSaveQuestions.empty());
}

TEST_F(FrameworkDocumentTest, AFailedSaveKeepsTheDocumentOpen) {
  mResponder.mSaveAnswers = {tav::ui::SaveChangesAnswer::Save};
  auto* document = new TestDocument(&mApp, "/tmp/a.mov");
  document->SetModified(true);
  document->mSaveFails = true;
  EXPECT_THROW(document->AttemptClose(false), LException);
  ASSERT_EQ(mApp.GetDocuments().size(), 1u);
  EXPECT_TRUE(document->IsModified());
  document->Close();
}

TEST_F(FrameworkDocumentTest, QuitAsksEachModifiedDocumentAndStopsAtCancel) {
  auto* first = new TestDocument(&mApp, "/tmp/1.mov");
  auto* second = new TestDocument(&mApp, "/tmp/2.mov");
  auto* third = new TestDocument(&mApp, "/tmp/3.mov");
  first->SetModified(true);
  third->SetModified(true);
  (void)second;
  // Front document first: the third is asked, then the first, which cancels the quit.
  mResponder.mSaveAnswers = {tav::ui::SaveChangesAnswer::DontSave, tav::ui::SaveChangesAnswer::Cancel};
  mApp.DoQuit(kAskSaveOption);
  EXPECT_EQ(mResponder.mSaveQuestions, (std::vector<std::string>{"/tmp/3.mov", "/tmp/1.mov"}));
  ASSERT_EQ(mApp.GetDocuments().size(), 1u);
  EXPECT_EQ(mApp.GetDocuments()[0], first);
  EXPECT_NE(mApp.GetState(), LApplication::EState::Quitting);

  // 'no  ' closes without asking.
  mResponder.mSaveQuestions.clear();
  mApp.DoQuit(kNoSaveOption);
  EXPECT_TRUE(mResponder.mSaveQuestions.empty());
  EXPECT_TRUE(mApp.GetDocuments().empty());
}

TEST_F(FrameworkDocumentTest, OpenCommandChoosesSeveralMoviesAndOpensLastToFirst) {
  std::string longPath = "/tmp/" + std::string(300, 'x') + ".mov";
  mResponder.mFilesToOpen = {"/tmp/one.mov", longPath, "/tmp/two.mov", "/tmp/ONE.mov"};
  ASSERT_TRUE(LCommander::StatusOfCommand(kCmdOpen).enabled);
  LCommander::ProcessCommand(kCmdOpen);

  ASSERT_EQ(mResponder.mOpenRequests.size(), 1u);
  const tav::ui::OpenFilesRequest& request = mResponder.mOpenRequests[0];
  EXPECT_TRUE(request.multiple);
  ASSERT_EQ(request.filters.size(), 2u);
  // Movies: every extension the file-type table has for 'MooV' (the table is the start-up's).
  std::vector<std::string> movieExtensions;
  for (const auto& entry : UFileTypeTranslator::GetEntries()) {
    if (entry.fileType == tav::FourCC("MooV")) movieExtensions.push_back(entry.extension);
  }
  EXPECT_EQ(request.filters[0].extensions, movieExtensions);
  EXPECT_TRUE(request.filters[1].extensions.empty());
  EXPECT_EQ(tav::ui::QtFilterText({"QuickTime Movie", {"mov", "qt"}}), "QuickTime Movie (*.mov *.MOV *.qt *.QT)");
  EXPECT_EQ(tav::ui::QtFilterText(request.filters[1]), "All files (*)");

  // The path too long for an FSSpec is reported, the others opened; the same
  // file in another case brings the open document forward.
  EXPECT_EQ(mApp.mOpened, (std::vector<std::string>{"/tmp/ONE.mov", "/tmp/two.mov", "/tmp/one.mov"}));
  EXPECT_EQ(mApp.GetDocuments().size(), 2u);
  ASSERT_EQ(mResponder.mBoxes.size(), 1u);
  EXPECT_NE(mResponder.mBoxes[0].find(longPath), std::string::npos);
}

TEST_F(FrameworkDocumentTest, RunStartsUpOnceInsideTheLoopAndQuitEndsIt) {
  bool periodicalRan = false;
  struct Once : LPeriodical {
    bool* ran;
    void SpendTime(const EventRecord&) override {
      *ran = true;
      StopRepeating();
    }
  } once;
  once.ran = &periodicalRan;
  mApp.mStartUp = [&] {
    EXPECT_EQ(mApp.GetState(), LApplication::EState::Running);
    once.StartRepeating();
    // Quit once the loop has had a pass.
    QTimer::singleShot(100, [&] { mApp.DoQuit(kAskSaveOption); });
  };
  mApp.Run();
  EXPECT_EQ(mApp.mStartUps, 1);
  EXPECT_TRUE(periodicalRan);
  EXPECT_EQ(mApp.GetState(), LApplication::EState::Quitting);
}

TEST_F(FrameworkDocumentTest, ClosingTheLastWindowRunsTheReopenHookThenQuits) {
  struct ReopenApplication : TestApplication {
    int reopened = 0;
    void DoReopenApp() override { ++reopened; }
  };
  // The fixture's application stands aside for this one.
  ReopenApplication app;
  app.mStartUp = [&] {
    auto* document = new TestDocument(&app, "/tmp/last.mov");
    QTimer::singleShot(20, [document] { document->mWindow->close(); });
  };
  // A safety net; the quit should come long before.
  QTimer safety;
  safety.setSingleShot(true);
  QObject::connect(&safety, &QTimer::timeout, [] { QCoreApplication::exit(1); });
  safety.start(3000);
  app.Run();
  EXPECT_EQ(app.reopened, 1);
  EXPECT_TRUE(app.GetDocuments().empty());
}

// A document that goes while an alert is up (a movie that could not be opened) must not bring
// the open dialog over the alert: the hook waits until the alert is answered.
TEST_F(FrameworkDocumentTest, TheReopenHookWaitsForAnAlertToBeAnswered) {
  struct ReopenApplication : TestApplication {
    int reopened = 0;
    bool alertUpWhenReopened = false;
    void DoReopenApp() override {
      ++reopened;
      alertUpWhenReopened = QApplication::activeModalWidget() != nullptr;
    }
  };
  ReopenApplication app;
  QDialog alert;
  int reopenedWhileAlertUp = -1;
  app.mStartUp = [&] {
    alert.setModal(true);
    alert.show();
    delete new TestDocument(&app, "/tmp/refused.mov");
    QTimer::singleShot(400, [&] {
      reopenedWhileAlertUp = app.reopened;
      alert.accept();
    });
  };
  QTimer safety;
  safety.setSingleShot(true);
  QObject::connect(&safety, &QTimer::timeout, [] { QCoreApplication::exit(1); });
  safety.start(3000);
  app.Run();
  EXPECT_EQ(reopenedWhileAlertUp, 0);
  EXPECT_EQ(app.reopened, 1);
  EXPECT_FALSE(app.alertUpWhenReopened);
}

}  // namespace
