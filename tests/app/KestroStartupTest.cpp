// The whole program from its entry point with the real application object: the splash,
// the start-up file or the open dialog, and the end of the run.
#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <QTimer>

#include "app/EntryPoint.h"
#include "framework/widgets/LApplication.h"
#include "framework/widgets/LWindow.h"
#include "platform/client/PlatformBinding.h"
#include "platform/ui/RecordingResponder.h"
#include "platform/ui/ResourceFile.h"
#include "settings/Alerts.h"
#include "tests/support/MediaFixtures.h"
#include "tests/support/ProgramApplication.h"

namespace {

namespace fs = std::filesystem;

// Records each open-dialog request and how many message boxes were already recorded at that
// moment, then answers as if the user chose no file at all.
class StartupResponder : public tav::ui::RecordingResponder {
 public:
  std::vector<std::string> ChooseFilesToOpen(const tav::ui::OpenFilesRequest&) override {
    ++openDialogs;
    // This snapshot lets a test check that an alert was shown before the open dialog, not after
    // it.
    boxesBeforeOpenDialog = MessageBoxes().size();
    // An empty choice gives the program nothing to open, so the run ends with no document window.
    return {};
  }
  int openDialogs = 0;
  std::size_t boxesBeforeOpenDialog = 0;
};

// An item of the program's string lists, read while no program runs.
std::string ListItem(std::int16_t inList, std::int16_t inItem) {
  // Finds the folder of the running test binary through /proc, which works only on Linux; the
  // resource file is read from beside it.
  const fs::path bin = fs::read_symlink("/proc/self/exe").parent_path();
  const std::int16_t file = tav::ui::OpenResourceFileAt((bin / "Tavrel.rcc").string());
  std::string text = tav::ui::GetIndString(inList, inItem);
  // The file is closed again so that no resource file stays current, which TearDown checks after
  // every test.
  tav::ui::CloseResFile(file);
  return text;
}

// Each test gets a fresh folder holding a program file and a copy of the resource file, and the
// start-up environment points at that file and at the recording responder.
class KestroStartupTest : public testing::Test {
 protected:
  void SetUp() override {
    tav::test::EnsureProgramApplication();
    const fs::path bin = fs::read_symlink("/proc/self/exe").parent_path();
    mFolder = tav::test::FreshFolder("kestro-startup");
    fs::create_directories(mFolder + "/program");
    // Writes a file holding a single zero byte, so the program path names a file that exists.
    std::ofstream(mFolder + "/program/Tavrel").put('\0');
    fs::copy_file(bin / "Tavrel.rcc", mFolder + "/program/Tavrel.rcc");
    mEnvironment.programPath = mFolder + "/program/Tavrel";
    mEnvironment.responder = &mResponder;
    // The splash waits on a clock that moves a tick each time it is read.
    LTickClock::Install([this] { return mTicks++; });
  }
  // Puts back the default clock so later tests do not read this fixture's ticks.
  void TearDown() override {
    LTickClock::Install({});
    // The run must leave no platform binding reference and no current resource file behind.
    EXPECT_EQ(tav::client::PlatformBinding::ReferenceCount(), 0);
    EXPECT_EQ(tav::ui::CurResFile(), tav::ui::kNoResourceFile);
    fs::remove_all(mFolder);
  }

  // Runs the program; once a document window shows, notes its title and quits.
  int Run(const std::string& inCommandLine) {
    // Polls every 10 ms for a document window, because the run blocks inside the program's own
    // event loop.
    QTimer watch;
    watch.setInterval(10);
    QObject::connect(&watch, &QTimer::timeout, [this] {
      for (LWindow* window : LWindow::Windows()) {
        // Skips windows that are not regular or not yet visible, such as the splash and dialogs.
        if (!window->IsRegularWindow() || !window->isVisible()) continue;
        mTitles.push_back(window->GetDescriptor().toStdString());
        // Quitting without saving ends the event loop so that RunTavrel returns; returning at once
        // keeps this tick to a single recorded title.
        if (LApplication* app = LApplication::GetApplication()) app->DoQuit(kNoSaveOption);
        return;
      }
    });
    watch.start();
    // Never hang the suite, whatever goes wrong.
    QTimer::singleShot(20000, [] { QCoreApplication::quit(); });
    // argv needs writable strings, and an argc of 1 passes only the program name; the start-up
    // file arrives separately as inCommandLine.
    char program[] = "Tavrel";
    char* argv[] = {program, nullptr};
    return tavrel::RunTavrel(1, argv, inCommandLine, mEnvironment);
  }

  std::string mFolder;
  // Starts at 1, and each read returns the value and then adds one, so after n reads this holds n
  // + 1.
  std::uint32_t mTicks = 1;
  StartupResponder mResponder;
  tavrel::StartupEnvironment mEnvironment;
  std::vector<std::string> mTitles;
};

TEST_F(KestroStartupTest, NoCommandLineAsksForFilesAndEndsWhenNoneIsChosen) {
  EXPECT_EQ(Run(""), 0);
  // A value of 180 or more means the clock was read at least 179 times, which shows the splash
  // waited on it.
  EXPECT_GE(mTicks, 180u) << "no splash";
  EXPECT_EQ(mResponder.openDialogs, 1);
  EXPECT_TRUE(mResponder.MessageBoxes().empty());
  EXPECT_TRUE(mTitles.empty());
}

TEST_F(KestroStartupTest, AStartupMovieOpensInItsWindow) {
  const std::string movie = mFolder + "/Start Clip.mov";
  tav::test::MovieSpec spec;
  spec.colors = {{0, 0, 255}};
  // WriteMovie returns an empty string on success and error text otherwise.
  ASSERT_EQ(tav::test::WriteMovie(movie, spec), "");
  EXPECT_EQ(Run(movie), 0);
  // A start-up file that opens means the open dialog is skipped.
  EXPECT_EQ(mResponder.openDialogs, 0);
  ASSERT_FALSE(mTitles.empty());
  EXPECT_NE(mTitles[0].find("Start Clip.mov"), std::string::npos) << mTitles[0];
}

TEST_F(KestroStartupTest, AStartupFileThatDoesNotOpenSaysWhyBeforeTheOpenDialog) {
  const std::string notes = mFolder + "/notes.mov";
  // A file named .mov that holds only plain text.
  std::ofstream(notes) << "not a movie";
  const std::string audioOnly = mFolder + "/tone.mov";
  // Uses ffmpeg to make a one-second AAC sine tone with no video stream; ffmpeg must be on the
  // PATH.
  ASSERT_EQ(tav::test::RunCommand("ffmpeg -nostdin -v error -y -f lavfi -i sine=duration=1 -c:a aac '" + audioOnly +
                                  "' 2>&1"),
            0);
  // The file name is 254 characters long (250 x's plus .mov), and the file is never created.
  const std::string tooLong = mFolder + "/" + std::string(250, 'x') + ".mov";
  struct Case {
    std::string commandLine;
    std::string name;
    std::int16_t reasonItem;  // of list 1100
  };
  // Each case gives the command line, the name the alert should show, and the item of list 1100
  // that supplies the reason. The quoted path keeps its quotes, so it names no file and shares its
  // reason item with missing.mov.
  const Case cases[] = {
      {notes, "notes.mov", 39},
      {audioOnly, "tone.mov", 41},
      {mFolder + "/missing.mov", "missing.mov", 26},
      {"\"" + notes + "\"", "notes.mov\"", 26},  // not unquoted: no file of that name
      {tooLong, tooLong.substr(tooLong.find_last_of('/') + 1), 43},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.commandLine);
    // One test runs the program five times, so the recorded boxes and the dialog count are reset
    // before each run.
    mResponder.Clear();
    mResponder.openDialogs = 0;
    EXPECT_EQ(Run(c.commandLine), 0);
    ASSERT_EQ(mResponder.MessageBoxes().size(), 1u);
    EXPECT_EQ(mResponder.MessageBoxes()[0].caption, "Error");
    EXPECT_EQ(mResponder.MessageBoxes()[0].text,
              tavrel::FillPlaceholders(ListItem(1100, 37), c.name, ListItem(1100, c.reasonItem)));
    EXPECT_EQ(mResponder.openDialogs, 1);
    EXPECT_EQ(mResponder.boxesBeforeOpenDialog, 1u) << "the alert comes first";
    EXPECT_TRUE(mTitles.empty());
  }
}

TEST_F(KestroStartupTest, AStartupMp4OpensInItsWindow) {
  const std::string movie = mFolder + "/phone clip.mp4";
  // Makes a one-second 160x120 H.264 video at 25 frames a second, with an AAC tone, in an MP4
  // container.
  ASSERT_EQ(tav::test::RunCommand("ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=160x120:rate=25:duration=1 "
                                  "-f lavfi -i sine=duration=1 -c:v libx264 -pix_fmt yuv420p -c:a aac '" + movie +
                                  "' 2>&1"),
            0);
  EXPECT_EQ(Run(movie), 0);
  EXPECT_TRUE(mResponder.MessageBoxes().empty());
  EXPECT_EQ(mResponder.openDialogs, 0);
  ASSERT_FALSE(mTitles.empty());
  EXPECT_NE(mTitles[0].find("phone clip.mp4"), std::string::npos) << mTitles[0];
}

}  // namespace
