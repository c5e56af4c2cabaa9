#include "app/CKestroApp.h"

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <QApplication>

#include "app/ShellOpen.h"
#include "framework/core/UFileTypeTranslator.h"
#include "framework/widgets/LDocument.h"
#include "framework/widgets/LLayout.h"
#include "framework/widgets/LStdControls.h"
#include "framework/widgets/LWindow.h"
#include "platform/client/FileSpec.h"
#include "platform/client/PlatformBinding.h"
#include "platform/ui/RecordingResponder.h"
#include "platform/ui/ResourceFile.h"
#include "tests/support/MediaFixtures.h"
#include "views/CJellyButton.h"
#include "views/HintAttachment.h"

namespace {

namespace fs = std::filesystem;

// Answers the open dialog from a queue, and every modal dialog with OK after noting what
// it showed.
class AppResponder : public tav::ui::RecordingResponder {
 public:
  std::vector<std::string> ChooseFilesToOpen(const tav::ui::OpenFilesRequest& inRequest) override {
    openRequests.push_back(inRequest);
    if (chosen.empty()) return {};
    std::vector<std::string> answer = chosen.front();
    chosen.pop_front();
    return answer;
  }
  std::int32_t RunModalSession(tav::ui::ModalSession& ioSession) override {
    auto* dialog = dynamic_cast<LDialogBox*>(ioSession.SessionWindow());
    if (dialog) {
      titles.push_back(dialog->GetDescriptor().toStdString());
      auto* version = dialog->FindPaneOfType<LStaticText>(kVersionPane);
      versions.push_back(version ? version->GetDescriptor().toStdString() : "<no pane>");
    }
    ioSession.EndSession(kOKMessage);
    return ioSession.SessionResult();
  }

  std::deque<std::vector<std::string>> chosen;
  std::vector<tav::ui::OpenFilesRequest> openRequests;
  std::vector<std::string> titles;
  std::vector<std::string> versions;
};

std::vector<LWindow*> VisibleRegularWindows() {
  std::vector<LWindow*> windows;
  for (LWindow* window : LWindow::Windows()) {
    if (window->IsRegularWindow() && window->isVisible()) windows.push_back(window);
  }
  return windows;
}

class KestroAppTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    static int argc = 1;
    static char name[] = "tests";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance()) new LQtApplication(argc, argv);
    ASSERT_EQ(tav::client::PlatformBinding::Initialize(0), 0);
    const fs::path bin = fs::read_symlink("/proc/self/exe").parent_path();
    sResourceFile = tav::ui::OpenResourceFileAt((bin / "Tavrel.rcc").string());
    ASSERT_NE(sResourceFile, tav::ui::kNoResourceFile);
    // As start-up registers it.
    UFileTypeTranslator::RegisterFileType(tav::FourCC("MooV"), "mov", tav::ui::GetIndString(3000, 5));
    sFolder = tav::test::FreshFolder("kestro-app");
    sMovie = sFolder + "/Clip.mov";
    tav::test::MovieSpec spec;
    spec.colors = {{255, 0, 0}, {0, 255, 0}};
    ASSERT_EQ(tav::test::WriteMovie(sMovie, spec), "");
    sNotAMovie = sFolder + "/Notes.mov";
    std::ofstream(sNotAMovie) << "these are notes, not a movie";
  }
  static void TearDownTestSuite() {
    tav::ui::CloseResFile(sResourceFile);
    tav::client::PlatformBinding::Terminate();
    fs::remove_all(sFolder);
  }

  void SetUp() override { mApp = std::make_unique<CKestroApp>(CKestroApp::Options{0}); }
  void TearDown() override {
    while (!mApp->GetDocuments().empty()) mApp->GetDocuments().front()->Close();
    mApp.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }

  static tav::FSSpec Spec(const std::string& inPath) { return tav::test::SpecOf(inPath); }

  static inline std::int16_t sResourceFile = tav::ui::kNoResourceFile;
  static inline std::string sFolder;
  static inline std::string sMovie;
  static inline std::string sNotAMovie;

  AppResponder mResponder;
  tav::ui::StModalResponder mInstall{mResponder};
  std::unique_ptr<CKestroApp> mApp;
};

TEST_F(KestroAppTest, AboutPanelShowsTheVersionFromTheResourceFile) {
  ASSERT_TRUE(LCommander::StatusOfCommand(kCmdAbout).enabled);
  ASSERT_TRUE(mApp->ObeyCommand(kCmdAbout));
  ASSERT_EQ(mResponder.versions.size(), 1u);
  EXPECT_EQ(mResponder.versions[0], "1.0");
  EXPECT_EQ(mResponder.titles[0], "About Tavrel");
  EXPECT_EQ(CKestroApp::ShortVersionText(), "1.0");
}

TEST_F(KestroAppTest, SplashStaysUpForItsTicksWithTheVersion) {
  // A clock that moves one tick each time it is read; it notes whether the panel is up.
  std::uint32_t now = 5000;
  std::vector<std::string> seen;
  LTickClock::Install([&] {
    for (LWindow* window : LWindow::Windows()) {
      auto* version = window->FindPaneOfType<LStaticText>(kVersionPane);
      if (version && window->isVisible()) seen.push_back(version->GetDescriptor().toStdString());
    }
    return now++;
  });
  mApp.reset();
  mApp = std::make_unique<CKestroApp>(CKestroApp::Options{kSplashTicks});
  LTickClock::Install({});
  EXPECT_GE(now - 5000, static_cast<std::uint32_t>(kSplashTicks));
  EXPECT_LE(now - 5000, static_cast<std::uint32_t>(kSplashTicks) + 2);
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.front(), "1.0");
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  for (LWindow* window : LWindow::Windows()) EXPECT_FALSE(window->isVisible()) << "the splash stayed up";
}

TEST_F(KestroAppTest, HelpAndWebCommandsOpenTheirLocations) {
  std::vector<std::string> opened;
  tavrel::StLocationOpener opener([&](const std::string& inLocation) { opened.push_back(inLocation); });
  struct Case {
    CommandT command;
    const char* location;
  };
  for (const Case& c : {Case{kCmdHelpChat, "https://tavrel.example/help"},
                        Case{kCmdHelpInfo, "https://tavrel.example/about"},
                        Case{kCmdHelpSupport, "https://tavrel.example/support"},
                        Case{kCmdHelpMarket, "https://tavrel.example/tips"}}) {
    SCOPED_TRACE(c.location);
    opened.clear();
    EXPECT_TRUE(LCommander::StatusOfCommand(c.command).enabled);
    EXPECT_TRUE(LCommander::ProcessCommand(c.command));
    EXPECT_EQ(opened, std::vector<std::string>{c.location});
  }
}

TEST_F(KestroAppTest, OpeningTheSameFileTwiceGivesOneWindow) {
  LDocument* first = mApp->OpenDocument(Spec(sMovie));
  ASSERT_NE(first, nullptr);
  // Another spelling of the same path is the same file.
  const std::string other = sFolder + "/./Clip.mov";
  EXPECT_EQ(mApp->OpenDocument(Spec(other)), first);
  EXPECT_EQ(mApp->OpenDocument(Spec(sMovie)), first);
  EXPECT_EQ(mApp->GetDocuments().size(), 1u);
  const std::vector<LWindow*> windows = VisibleRegularWindows();
  ASSERT_EQ(windows.size(), 1u);
  EXPECT_EQ(windows[0]->GetDescriptor(), "Tavrel - Clip.mov");
  EXPECT_TRUE(mResponder.MessageBoxes().empty());
}

TEST_F(KestroAppTest, ChosenFilesOpenLastToFirstAndABadOneGetsTheAlert) {
  mResponder.chosen.push_back({sMovie, sNotAMovie});
  ASSERT_TRUE(LCommander::ProcessCommand(kCmdOpen));

  ASSERT_EQ(mResponder.openRequests.size(), 1u);
  const tav::ui::OpenFilesRequest& request = mResponder.openRequests[0];
  EXPECT_TRUE(request.multiple);
  ASSERT_EQ(request.filters.size(), 2u);
  EXPECT_EQ(request.filters[0].extensions, std::vector<std::string>{"mov"});
  EXPECT_TRUE(request.filters[1].extensions.empty()) << "the any-file filter";

  ASSERT_EQ(mResponder.MessageBoxes().size(), 1u);
  EXPECT_EQ(mResponder.MessageBoxes()[0].caption, "Error");
  EXPECT_EQ(mResponder.MessageBoxes()[0].text, tav::ui::GetIndString(1100, 37));
  EXPECT_EQ(mResponder.MessageBoxes()[0].buttons, tav::ui::AlertButtons::Ok);
  ASSERT_EQ(mApp->GetDocuments().size(), 1u);
  EXPECT_EQ(mApp->GetDocuments()[0]->GetDescriptor(), "Clip.mov");
}

TEST_F(KestroAppTest, NewMakesNoDocument) {
  LCommander::ProcessCommand(kCmdNew);
  EXPECT_TRUE(mApp->GetDocuments().empty());
  EXPECT_TRUE(VisibleRegularWindows().empty());
}

TEST_F(KestroAppTest, StartingWithNoFileAndCancellingTheDialogQuits) {
  // The event loop starts, asks for files, gets none and ends: Run returns.
  mApp->Run();
  EXPECT_EQ(mResponder.openRequests.size(), 1u);
  EXPECT_TRUE(mApp->GetDocuments().empty());
  EXPECT_TRUE(VisibleRegularWindows().empty());
}

TEST_F(KestroAppTest, TheProgramsClassesBuildFromALayout) {
  const QByteArray layout = R"({
    "class": "wind", "title": "Export", "frame": [0, 0, 200, 80], "menuBar": false,
    "panes": [ { "class": "JELY", "id": "EPRT", "title": "Export", "frame": [10, 10, 120, 32],
                 "attachments": [ { "class": "Hint", "text": "Export the movie" } ] } ]
  })";
  std::unique_ptr<LWindow> window(ULayout::CreateWindow(layout, mApp.get()));
  auto* button = window->RequirePane<CJellyButton>(Code("EPRT"));
  EXPECT_EQ(button->GetDescriptor(), "Export");
  std::vector<LAttachment*> attachments = button->GetAttachments();
  ASSERT_EQ(attachments.size(), 1u);
  auto* hint = dynamic_cast<LHintAttachment*>(attachments[0]);
  ASSERT_NE(hint, nullptr);
  EXPECT_EQ(hint->GetText(), "Export the movie");
  EXPECT_THROW(window->RequirePane<CJellyButton>(Code("nope")), LException);
}

}  // namespace
