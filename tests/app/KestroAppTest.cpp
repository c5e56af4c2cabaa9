/*
 * Drives a CKestroApp from the outside: the About panel and splash, the help commands, opening
 * files through the open command or OpenDocument, the alert each unopenable file gets, movies in
 * common containers, and where settings may be saved. Each test gets a fresh app. AppResponder
 * feeds the open dialog from a queue, OKs every modal dialog and records what it showed, and
 * message boxes are read back from the recording responder. The suite writes one good movie and
 * one text file named .mov into a fresh folder. TearDown closes every document before the app
 * goes.
 */
#include "app/CKestroApp.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include <QApplication>

#include "app/CKestroDoc.h"
#include "app/EntryPoint.h"
#include "app/ShellOpen.h"
#include "framework/core/UFileTypeTranslator.h"
#include "framework/widgets/LDocument.h"
#include "framework/widgets/LLayout.h"
#include "framework/widgets/LStdControls.h"
#include "framework/widgets/LWindow.h"
#include "platform/client/FileSpec.h"
#include "platform/client/PlatformBinding.h"
#include "tav/Errors.h"
#include "tav/MovieTypes.h"
#include "platform/ui/RecordingResponder.h"
#include "platform/ui/ResourceFile.h"
#include "settings/ListFolder.h"
#include "settings/Alerts.h"
#include "tests/support/MediaFixtures.h"
#include "tests/support/ProgramApplication.h"
#include "views/CJellyButton.h"
#include "views/HintAttachment.h"

namespace {

namespace fs = std::filesystem;

// Answers the open dialog from a queue, and every modal dialog with OK after noting what
// it showed.
class AppResponder : public tav::ui::RecordingResponder {
 public:
  // Records every request. Once the queue is empty, it answers with no files, as a cancelled
  // dialog does.
  std::vector<std::string> ChooseFilesToOpen(const tav::ui::OpenFilesRequest& inRequest) override {
    openRequests.push_back(inRequest);
    if (chosen.empty()) return {};
    std::vector<std::string> answer = chosen.front();
    chosen.pop_front();
    return answer;
  }
  std::int32_t RunModalSession(tav::ui::ModalSession& ioSession) override {
    // Only LDialogBox sessions are recorded, but every session is ended with OK. A missing version
    // pane records "<no pane>", so titles and versions stay index-aligned.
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

// Keeps only regular windows that are shown, from every window LWindow tracks.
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
    tav::test::EnsureProgramApplication();
    ASSERT_EQ(tav::client::PlatformBinding::Initialize(0), 0);
    const fs::path bin = fs::read_symlink("/proc/self/exe").parent_path();
    sResourceFile = tav::ui::OpenResourceFileAt((bin / "Tavrel.rcc").string());
    ASSERT_NE(sResourceFile, tav::ui::kNoResourceFile);
    tavrel::RegisterFileTypes();
    sFolder = tav::test::FreshFolder("kestro-app");
    // The documents' lists keep their folders here, never beside the test program.
    fs::create_directories(fs::path(sFolder) / "program");
    tavrel::SetProgramFolderForLists(fs::path(sFolder) / "program");
    sMovie = sFolder + "/Clip.mov";
    tav::test::MovieSpec spec;
    spec.colors = {{255, 0, 0}, {0, 255, 0}};
    ASSERT_EQ(tav::test::WriteMovie(sMovie, spec), "");
    sNotAMovie = sFolder + "/Notes.mov";
    // Plain text with a movie extension: the bad file for the open-command test.
    std::ofstream(sNotAMovie) << "these are notes, not a movie";
  }
  static void TearDownTestSuite() {
    tav::ui::CloseResFile(sResourceFile);
    tav::client::PlatformBinding::Terminate();
    fs::remove_all(sFolder);
  }

  // Built with 0 here; the splash test rebuilds the app with kSplashTicks.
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
  // Declared after mResponder, so the installer is built after the responder it installs and
  // destroyed before it.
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
  // The first app is destroyed before the second is built.
  mApp.reset();
  mApp = std::make_unique<CKestroApp>(CKestroApp::Options{kSplashTicks});
  // Uninstalled at once, since the clock refers to this test's locals.
  LTickClock::Install({});
  // The constructor must have read the clock at least kSplashTicks and at most kSplashTicks + 2
  // times.
  EXPECT_GE(now - 5000, static_cast<std::uint32_t>(kSplashTicks));
  EXPECT_LE(now - 5000, static_cast<std::uint32_t>(kSplashTicks) + 2);
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.front(), "1.0");
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  // After the deferred deletes run, no window may be visible, the splash included.
  for (LWindow* window : LWindow::Windows()) EXPECT_FALSE(window->isVisible()) << "the splash stayed up";
}

TEST_F(KestroAppTest, HelpAndWebCommandsOpenTheirLocations) {
  std::vector<std::string> opened;
  // Locations are captured instead of opened for as long as opener lives.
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
    // Each command opens exactly one location, its own.
    EXPECT_EQ(opened, std::vector<std::string>{c.location});
  }
}

TEST_F(KestroAppTest, OpeningTheSameFileTwiceGivesOneWindow) {
  LDocument* first = mApp->OpenDocument(Spec(sMovie));
  ASSERT_NE(first, nullptr);
  // Another spelling of the same path is the same file.
  const std::string other = sFolder + "/./Clip.mov";
  // "/./" names the same file, so the existing document comes back and no second one is made.
  EXPECT_EQ(mApp->OpenDocument(Spec(other)), first);
  EXPECT_EQ(mApp->OpenDocument(Spec(sMovie)), first);
  EXPECT_EQ(mApp->GetDocuments().size(), 1u);
  const std::vector<LWindow*> windows = VisibleRegularWindows();
  ASSERT_EQ(windows.size(), 1u);
  EXPECT_EQ(windows[0]->GetDescriptor(), "Tavrel - Clip.mov");
  EXPECT_TRUE(mResponder.MessageBoxes().empty());
}

// The queue holds one answer with two files: the good movie and the text file.
TEST_F(KestroAppTest, ChosenFilesOpenLastToFirstAndABadOneGetsTheAlert) {
  mResponder.chosen.push_back({sMovie, sNotAMovie});
  ASSERT_TRUE(LCommander::ProcessCommand(kCmdOpen));

  ASSERT_EQ(mResponder.openRequests.size(), 1u);
  const tav::ui::OpenFilesRequest& request = mResponder.openRequests[0];
  EXPECT_TRUE(request.multiple);
  // Two filters: movie extensions with "mov" first, and an any-file filter with no extensions.
  ASSERT_EQ(request.filters.size(), 2u);
  const std::vector<std::string>& movies = request.filters[0].extensions;
  ASSERT_FALSE(movies.empty());
  EXPECT_EQ(movies.front(), "mov");
  for (const char* extension : {"mp4", "m4v", "mkv", "avi", "mts", "m2ts", "webm", "mpg", "mpeg", "dv", "3gp", "mxf",
                                "flv", "wmv", "ogv", "qt"}) {
    EXPECT_NE(std::find(movies.begin(), movies.end(), extension), movies.end()) << extension;
  }
  EXPECT_TRUE(request.filters[1].extensions.empty()) << "the any-file filter";

  ASSERT_EQ(mResponder.MessageBoxes().size(), 1u);
  EXPECT_EQ(mResponder.MessageBoxes()[0].caption, "Error");
  // The alert text is list 1100 item 37, filled with the leaf name and item 39, the same reason
  // item the later test expects for text posing as a movie.
  EXPECT_EQ(mResponder.MessageBoxes()[0].text,
            tavrel::FillPlaceholders(tav::ui::GetIndString(1100, 37), std::string("Notes.mov"),
                                     tav::ui::GetIndString(1100, 39)));
  EXPECT_EQ(mResponder.MessageBoxes()[0].buttons, tav::ui::AlertButtons::Ok);
  ASSERT_EQ(mApp->GetDocuments().size(), 1u);
  // The document's descriptor is the leaf name, while its window title adds a prefix.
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
  // A window whose "JELY" pane carries a "Hint" attachment, so both program classes must be
  // registered with the layout reader.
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
  // RequirePane throws LException for an ID the window does not have.
  EXPECT_THROW(window->RequirePane<CJellyButton>(Code("nope")), LException);
}

// A movie made by the ffmpeg command line, as a user makes one.
std::string MakeWithFfmpeg(const std::string& inPath, const std::string& inArguments) {
  // Makes a one-second 160x120 test pattern at 25 fps with a 440 Hz tone. stderr is merged into
  // the captured output, so ffmpeg's message is returned on failure and an empty string on
  // success, and ASSERT_EQ(..., "") prints the reason.
  std::string output;
  const int status = tav::test::RunCommand(
      "ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=160x120:rate=25:duration=1 -f lavfi -i "
      "sine=frequency=440:sample_rate=44100:duration=1 " + inArguments + " '" + inPath + "' 2>&1",
      &output);
  return status == 0 ? std::string() : output;
}

TEST_F(KestroAppTest, EveryFileThatDoesNotOpenGetsTheAlertWithItsNameAndWhy) {
  const std::string folder = sFolder + "/bad";
  fs::create_directories(folder);
  const std::string good = folder + "/good.mov";
  {
    tav::test::MovieSpec spec;
    // Twelve identically coloured frames with a tone: a valid movie whose bytes are cut below.
    spec.colors = std::vector<tav::test::Rgba>(12, {10, 20, 30});
    spec.tone = true;
    ASSERT_EQ(tav::test::WriteMovie(good, spec), "");
  }
  const std::vector<std::uint8_t> movie = tav::test::ReadFileBytes(good);
  const auto writeBytes = [&](const std::string& inName, const std::vector<std::uint8_t>& inBytes) {
    std::ofstream(folder + "/" + inName, std::ios::binary).write(reinterpret_cast<const char*>(inBytes.data()),
                                                                  std::streamsize(inBytes.size()));
    return folder + "/" + inName;
  };
  std::vector<std::uint8_t> noise(4096);
  std::uint32_t state = 12345;
  // A fixed seed makes the same noise every run. Each byte is the top 8 bits of the 32-bit state
  // after one step.
  for (std::uint8_t& byte : noise) byte = std::uint8_t((state = state * 1103515245u + 12345u) >> 24);
  // Keeps the first inSize bytes of the good movie.
  const auto cut = [&](std::size_t inSize) { return std::vector<std::uint8_t>(movie.begin(), movie.begin() + inSize); };
  // Without a movie atom at the end nothing says what the samples are; its last bytes
  // (a trailing tag) may go without harm.
  const std::string moovTag = "moov";
  // Offset of the first "moov" bytes. The ASSERT makes sure a cut 120 bytes past it ends inside
  // the file.
  const std::size_t moovAt = std::size_t(
      std::search(movie.begin(), movie.end(), moovTag.begin(), moovTag.end()) - movie.begin());
  ASSERT_LT(moovAt + 120, movie.size());
  std::ofstream(folder + "/notamovie.mov") << "these are notes, not a movie\n";
  // A directory carrying a movie name.
  fs::create_directories(folder + "/folder.mov");
  std::string audioOnly = folder + "/audio only.mov";
  ASSERT_EQ(tav::test::RunCommand("ffmpeg -nostdin -v error -y -f lavfi -i sine=duration=1 -c:a aac '" + audioOnly +
                                  "' 2>&1"),
            0);
  // The 240-character directory is never created.
  const std::string longPath = folder + "/" + std::string(240, 'x') + "/clip.mov";

  struct Case {
    std::string path;
    std::int16_t reasonItem;  // of list 1100
  };
  // Content that is not a movie shares reason item 39, truncated copies share 40, and the
  // audio-only, missing, directory and long-path cases each have their own item.
  const Case cases[] = {
      {folder + "/notamovie.mov", 39},
      {writeBytes("empty.mov", {}), 39},
      {writeBytes("noise.mov", noise), 39},
      {writeBytes("cut at 16.mov", cut(16)), 40},
      {writeBytes("cut in half.mov", cut(movie.size() / 2)), 40},
      {writeBytes("cut in the movie atom.mov", cut(moovAt + 120)), 40},
      {audioOnly, 41},
      {folder + "/missing.mov", 26},
      {folder + "/folder.mov", 44},
      {longPath, 43},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    // Cleared per case, so the size check counts only this case's boxes.
    mResponder.Clear();
    mResponder.chosen.push_back({c.path});
    ASSERT_TRUE(LCommander::ProcessCommand(kCmdOpen));
    ASSERT_EQ(mResponder.MessageBoxes().size(), 1u);
    // The leaf after the last '/', for example "cut at 16.mov".
    const std::string name = c.path.substr(c.path.find_last_of('/') + 1);
    EXPECT_EQ(mResponder.MessageBoxes()[0].text,
              tavrel::FillPlaceholders(tav::ui::GetIndString(1100, 37), name, tav::ui::GetIndString(1100, c.reasonItem)));
    EXPECT_EQ(mResponder.MessageBoxes()[0].caption, "Error");
    // No failed file may leave a document behind.
    EXPECT_TRUE(mApp->GetDocuments().empty());
  }
  EXPECT_TRUE(VisibleRegularWindows().empty());

  // Without permission to read (root reads everything, so only for others).
  if (::geteuid() != 0) {
    const std::string locked = writeBytes("locked.mov", movie);
    fs::permissions(locked, fs::perms::none);
    mResponder.Clear();
    // OpenDocument returns null and shows one alert.
    EXPECT_EQ(mApp->OpenDocument(Spec(locked)), nullptr);
    ASSERT_EQ(mResponder.MessageBoxes().size(), 1u);
    EXPECT_EQ(mResponder.MessageBoxes()[0].text,
              tavrel::FillPlaceholders(tav::ui::GetIndString(1100, 37), std::string("locked.mov"),
                                       tav::ui::GetIndString(1100, 42)));
  }
}

TEST_F(KestroAppTest, MoviesInTheCommonContainersOpenWithVideoAndDuration) {
  struct Case {
    const char* name;
    const char* arguments;
  };
  const Case cases[] = {
      {"clip.mp4", "-c:v libx264 -pix_fmt yuv420p -c:a aac"},
      {"clip.m4v", "-c:v libx264 -pix_fmt yuv420p -c:a aac"},
      {"clip.mkv", "-c:v libx264 -pix_fmt yuv420p -c:a aac"},
      {"clip.avi", "-c:v mpeg4 -c:a libmp3lame"},
      {"clip.webm", "-c:v libvpx -c:a libvorbis"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = sFolder + "/" + c.name;
    ASSERT_EQ(MakeWithFfmpeg(path, c.arguments), "");
    mResponder.Clear();
    auto* doc = dynamic_cast<CKestroDoc*>(mApp->OpenDocument(Spec(path)));
    ASSERT_NE(doc, nullptr);
    EXPECT_TRUE(mResponder.MessageBoxes().empty());
    CKestroVideoDocModel& model = doc->GetModel();
    EXPECT_TRUE(model.HasVideo());
    EXPECT_TRUE(model.HasSound());
    EXPECT_EQ(model.GetSourceWidth(), 160);
    EXPECT_EQ(model.GetSourceHeight(), 120);
    ASSERT_GT(model.GetDuration().scale, 0);
    // For example, a value of 1200 on a scale of 1200 gives 1.0 seconds. The scale must be
    // positive for this division to be meaningful.
    const double seconds = double(model.GetDuration().value) / model.GetDuration().scale;
    EXPECT_NEAR(seconds, 1.0, 0.1);
    // Not a QuickTime file: nothing to save the settings into, so saving asks for a file.
    EXPECT_FALSE(doc->IsFileSpecified());
    doc->Close();
  }
}

TEST_F(KestroAppTest, SettingsAreStoredOnlyIntoQuickTimeMovies) {
  const std::string path = sFolder + "/keep.mp4";
  ASSERT_EQ(MakeWithFfmpeg(path, "-c:v libx264 -pix_fmt yuv420p -c:a aac"), "");
  const std::vector<std::uint8_t> before = tav::test::ReadFileBytes(path);
  auto* doc = dynamic_cast<CKestroDoc*>(mApp->OpenDocument(Spec(path)));
  ASSERT_NE(doc, nullptr);
  doc->GetModel().ToggleFlipHorizontal();
  ASSERT_TRUE(doc->IsModified());

  // List 1100 item 45 with the leaf name and no second placeholder.
  const std::string refusal =
      tavrel::FillPlaceholders(tav::ui::GetIndString(1100, 45), std::string("keep.mp4"), std::nullopt);
  doc->DoSave();
  ASSERT_EQ(mResponder.MessageBoxes().size(), 1u);
  EXPECT_EQ(mResponder.MessageBoxes()[0].text, refusal);
  EXPECT_TRUE(doc->IsModified());
  // The model refuses too, not only the document: kWritePermission comes back, and the file's
  // bytes must stay identical.
  EXPECT_EQ(doc->GetModel().StoreSettingsInSource(), tav::err::kWritePermission) << "the model refuses too";
  EXPECT_EQ(tav::test::ReadFileBytes(path), before) << "the file was changed";

  // Save As another non-QuickTime name is refused the same way and writes nothing.
  mResponder.Clear();
  // Save As with the MooV type but an .mkv name is refused, creates no file and leaves the
  // document without a file.
  doc->DoAESave(Spec(sFolder + "/copy.mkv"), tav::FourCC("MooV"));
  ASSERT_EQ(mResponder.MessageBoxes().size(), 1u);
  EXPECT_NE(mResponder.MessageBoxes()[0].text.find("copy.mkv"), std::string::npos);
  EXPECT_FALSE(fs::exists(sFolder + "/copy.mkv"));
  EXPECT_FALSE(doc->IsFileSpecified());

  // A QuickTime copy takes them, and from then on Save goes there.
  mResponder.Clear();
  // A .mov copy is accepted. The document now has that file and is unmodified, and the original
  // .mp4 is still untouched.
  doc->DoAESave(Spec(sFolder + "/copy.mov"), tav::FourCC("MooV"));
  EXPECT_TRUE(mResponder.MessageBoxes().empty());
  EXPECT_TRUE(doc->IsFileSpecified());
  EXPECT_FALSE(doc->IsModified());
  EXPECT_EQ(tav::test::ReadFileBytes(path), before);
  // A separate model opens the copy, proving the flip was stored in the file rather than only held
  // in memory.
  CKestroVideoDocModel reread;
  ASSERT_TRUE(reread.OpenSource(Spec(sFolder + "/copy.mov")));
  EXPECT_TRUE(reread.GetFlipHorizontal());
}

}  // namespace
