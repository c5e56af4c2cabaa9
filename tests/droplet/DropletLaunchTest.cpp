/*
 * Tests the droplet launcher: the BATCH arguments it passes, the file list it writes into an ini
 * file for each launch, how it finds the registered program or asks the user to locate it, and
 * files dropped on its window. Each test runs in a fresh folder with XDG_CONFIG_HOME pointed at
 * its config subfolder, so the registry file is the test's own. A LocateResponder answers any
 * message box or open-file request. Launch writes the list and then starts the program from the
 * folder recorded in the registry; a recording script reports that start back through a file.
 */
#include "droplet/DropletLaunch.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include <QCoreApplication>
#include <QMimeData>
#include <QUrl>

#include "droplet/CMainFrame.h"
#include "droplet/IniFile.h"
#include "droplet/Products.h"
#include "droplet/Registry.h"
#include "platform/ui/RecordingResponder.h"
#include "tests/droplet/DropletSupport.h"
#include "tests/support/DragAndDrop.h"
#include "tests/support/MediaFixtures.h"
#include "tests/support/ProgramApplication.h"

namespace {

namespace fs = std::filesystem;
using tav::test::ReadText;

// Answers the locate dialog with a path (empty: cancel) and records the requests.
class LocateResponder : public tav::ui::RecordingResponder {
 public:
  // Each request is kept so tests can check how many were made and whether multiple files were
  // allowed; an empty answer returns no path, which the launcher treats as a cancel.
  std::vector<std::string> ChooseFilesToOpen(const tav::ui::OpenFilesRequest& inRequest) override {
    requests.push_back(inRequest);
    if (answer.empty()) return {};
    return {answer};
  }
  std::vector<tav::ui::OpenFilesRequest> requests;
  std::string answer;
};

// The paths as the batch side takes them apart: between the first two quotes, then two
// characters skipped, then up to the next quote.
std::pair<std::string, std::string> ParseBatchRequest(const std::string& inText) {
  const std::size_t first = inText.find('"');
  const std::size_t second = inText.find('"', first + 1);
  // For BATCH "/a/Clips.exe" "/a/Droplet-1.ini", second is the quote closing the droplet path, and
  // adding 3 skips that quote, the blank and the opening quote of the ini path.
  const std::size_t iniStart = second + 3;
  const std::size_t iniEnd = inText.find('"', iniStart);
  return {inText.substr(first + 1, second - first - 1), inText.substr(iniStart, iniEnd - iniStart)};
}

class DropletLaunchTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    tav::test::EnsureProgramApplication();
  }
  void SetUp() override {
    const auto* info = testing::UnitTest::GetInstance()->current_test_info();
    // The test name and process id keep the folders of concurrent runs apart.
    mFolder = tav::test::FreshFolder(std::string("droplet-launch-") + info->name() + "-" + std::to_string(getpid()));
    // Pointing XDG_CONFIG_HOME here makes RegistryFilePath land under this folder, as the last
    // test checks.
    mConfig.emplace(mFolder + "/config");
    // A blank in both the folder and the name tests that paths with blanks survive the batch
    // request.
    mDroplet = mFolder + "/drop here/Web H264";
    fs::create_directories(fs::path(mDroplet).parent_path());
    std::ofstream(mDroplet) << "droplet";
  }
  void TearDown() override {
    // Restores XDG_CONFIG_HOME before the folder it pointed at is removed.
    mConfig.reset();
    fs::remove_all(mFolder);
  }
  std::vector<fs::path> IniFilesBesideDroplet() const {
    std::vector<fs::path> found;
    for (const auto& entry : fs::directory_iterator(fs::path(mDroplet).parent_path()))
      if (entry.path().extension() == ".ini") found.push_back(entry.path());
    return found;
  }

  std::string mFolder;
  std::string mDroplet;
  // Held in an optional so SetUp can build it once mFolder is known, and TearDown can end it
  // before removing the folder.
  std::optional<tav::test::StConfigHome> mConfig;
  LocateResponder mResponder;
  // Declared after mResponder, so it is built from a live responder and destroyed before it.
  tav::ui::StModalResponder mInstall{mResponder};
};

TEST_F(DropletLaunchTest, TheBatchRequestReadsBackAsThePathsWhateverTheyHoldIn) {
  for (const auto& [droplet, ini] : std::vector<std::pair<std::string, std::string>>{
           {"/a/Clips.exe", "/a/Droplet-1.ini"}, {"/with blank/Web H264", "/run/user/1/Droplet-x y.ini"}}) {
    const QStringList arguments = tavlet::BatchArguments(droplet, ini);
    ASSERT_EQ(arguments.size(), 3);
    // The program joins its arguments with single blanks into its command line.
    const std::string commandLine = arguments.join(' ').toStdString();
    EXPECT_EQ(commandLine, "BATCH \"" + droplet + "\" \"" + ini + "\"");
    // The round trip holds for a path with a blank in its folder and in its file name.
    EXPECT_EQ(ParseBatchRequest(commandLine), std::make_pair(droplet, ini));
  }
}

TEST_F(DropletLaunchTest, TheFileListReplacesTheWholeSectionAndKeepsPathsAsTheyAre) {
  const std::string ini = mFolder + "/list.ini";
  // Three old entries plus another section, so the test sees both that Filename2 goes and that
  // other sections stay.
  std::ofstream(ini) << "[Other]\nkeep=me\n[FileSection]\nFilename0=/old/a.mov\nFilename1=/old/b.mov\nFilename2=/old/c.mov\n";
  // A blank, a comma, an equals sign and non-ASCII letters must be written as they are, with no
  // quoting or escaping.
  const std::vector<std::string> files = {"/m/with blank, comma=equals.mov", "/m/Ünïcode é.mov"};
  ASSERT_TRUE(tavlet::WriteFileList(ini, files));
  EXPECT_EQ(ReadText(ini), "[Other]\nkeep=me\n[FileSection]\nFilename0=" + files[0] + "\nFilename1=" + files[1] + "\n");
  tavlet::IniFile read;
  ASSERT_TRUE(read.Load(ini));
  EXPECT_EQ(read.Value("FileSection", "Filename0"), files[0]);
  EXPECT_EQ(read.Value("FileSection", "Filename2"), std::nullopt);
}

TEST_F(DropletLaunchTest, EachLaunchGetsAnIniFileOfItsOwnAndAnUnwritableFolderUsesTheRuntimeFolder) {
  // Two launches from one droplet must not share a list, so each call creates a new file beside
  // the droplet.
  const std::string one = tavlet::CreateLaunchIniFile(mDroplet);
  const std::string two = tavlet::CreateLaunchIniFile(mDroplet);
  EXPECT_NE(one, two);
  EXPECT_EQ(fs::path(one).parent_path(), fs::path(mDroplet).parent_path());
  EXPECT_EQ(fs::path(two).parent_path(), fs::path(mDroplet).parent_path());

  // A folder nobody may create files in, whoever runs the test.
  const std::string runtime = mFolder + "/runtime";
  fs::create_directories(runtime);
  const char* previous = std::getenv("XDG_RUNTIME_DIR");
  const std::string saved = previous ? previous : "";
  // The droplet path under /proc names a folder where no file can be created, so the list must go
  // to XDG_RUNTIME_DIR instead.
  setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  const std::string moved = tavlet::CreateLaunchIniFile("/proc/Clips.exe");
  // The environment is restored before the check, so a failed expectation does not leave the
  // variable pointed at a folder that is about to be removed.
  if (previous) setenv("XDG_RUNTIME_DIR", saved.c_str(), 1);
  else unsetenv("XDG_RUNTIME_DIR");
  EXPECT_EQ(fs::path(moved).parent_path(), fs::path(runtime));
}

TEST_F(DropletLaunchTest, AnUnmarkedDropletSaysItLacksSettingsAndStartsNothing) {
  // An unknown marker, an empty one and one that is one letter shorter than the accepted VANTOKRIS
  // are all refused.
  for (const char* marker : {"NOFLAG", "", "VANTOKRI"}) {
    SCOPED_TRACE(marker);
    // The responder is shared across iterations, so its recorded boxes are cleared each time.
    mResponder.Clear();
    tavlet::DropletLauncher launcher(marker, mDroplet);
    EXPECT_FALSE(launcher.Launch({"/m/a.mov"}));
    ASSERT_EQ(mResponder.MessageBoxes().size(), 1u);
    EXPECT_EQ(mResponder.MessageBoxes()[0].text,
              "This droplet does not have the correct settings information.  Please create another droplet.");
    EXPECT_EQ(mResponder.MessageBoxes()[0].caption, "Droplet Error");
    // No locate dialog is shown for a refused marker.
    EXPECT_TRUE(mResponder.requests.empty());
    EXPECT_TRUE(IniFilesBesideDroplet().empty()) << "a list nobody reads was left behind";
  }
}

TEST_F(DropletLaunchTest, TheRegisteredProgramIsStartedWithTheBatchRequestInItsFolder) {
  const std::string program = mFolder + "/installed";
  const std::string record = mFolder + "/started";
  // The script records its working folder and arguments once it runs; registering its folder lets
  // the launcher find Tavrel there.
  tav::test::WriteRecordingProgram(program, "Tavrel", record);
  ASSERT_TRUE(tavlet::WriteRegistryString("SOFTWARE\\Brevani\\Tavrel\\Win32", "Path", program));

  tavlet::DropletLauncher launcher("VANTOKRIS", mDroplet);
  const std::vector<std::string> files = {"/m/one.mov", "/m/two with blank.mov"};
  ASSERT_TRUE(launcher.Launch(files));
  const auto lines = tav::test::WaitForRecord(record);
  ASSERT_TRUE(lines);
  // The first line is the working folder, so the program runs from its registered folder; the
  // paths arrive with their quotes kept.
  const std::vector<std::string> expected = {program, "BATCH", "\"" + mDroplet + "\"", "\"" + launcher.IniPath() + "\""};
  EXPECT_EQ(*lines, expected);
  EXPECT_TRUE(mResponder.MessageBoxes().empty());
  tavlet::IniFile ini;
  ASSERT_TRUE(ini.Load(launcher.IniPath()));
  EXPECT_EQ(ini.Value("FileSection", "Filename0"), files[0]);
  EXPECT_EQ(ini.Value("FileSection", "Filename1"), files[1]);
}

TEST_F(DropletLaunchTest, AMissingProgramIsLocatedStartedAndRemembered) {
  const std::string program = mFolder + "/elsewhere";
  const std::string record = mFolder + "/started";
  tav::test::WriteRecordingProgram(program, "Tavrel", record);
  // A stale folder: the program is not there any more.
  ASSERT_TRUE(tavlet::WriteRegistryString("SOFTWARE\\Brevani\\Tavrel\\Win32", "Path", mFolder + "/gone"));
  // The answer names the program file, while the registry is expected to record only its folder.
  mResponder.answer = program + "/Tavrel";

  tavlet::DropletLauncher launcher("VANTOKRIS", mDroplet);
  ASSERT_TRUE(launcher.Launch({"/m/a.mov"}));
  ASSERT_EQ(mResponder.MessageBoxes().size(), 1u);
  EXPECT_EQ(mResponder.MessageBoxes()[0].text, "Unable to locate Kovanta.  Please indicate where Kovanta is located.");
  EXPECT_EQ(mResponder.MessageBoxes()[0].caption, "Droplet Error");
  ASSERT_EQ(mResponder.requests.size(), 1u);
  // The locate dialog asks for a single file.
  EXPECT_FALSE(mResponder.requests[0].multiple);
  const auto lines = tav::test::WaitForRecord(record);
  ASSERT_TRUE(lines);
  EXPECT_EQ(lines->at(0), program);
  EXPECT_EQ(lines->at(1), "BATCH");
  // The located folder replaces the stale one in the registry for later launches.
  EXPECT_EQ(tavlet::ReadRegistryString("SOFTWARE\\Brevani\\Tavrel\\Win32", "Path"), program);
}

TEST_F(DropletLaunchTest, CancellingTheLocateDialogStartsNothingAndKeepsNoList) {
  mResponder.answer.clear();
  // The trailing blank is part of the marker. This marker is expected to name Lumetta and the
  // Pelmora key, which holds no path here, so the locate message appears.
  tavlet::DropletLauncher launcher("LUMETTAS ", mDroplet);
  EXPECT_FALSE(launcher.Launch({"/m/a.mov"}));
  ASSERT_EQ(mResponder.MessageBoxes().size(), 1u);
  EXPECT_EQ(mResponder.MessageBoxes()[0].text, "Unable to locate Lumetta.  Please indicate where Lumetta is located.");
  EXPECT_EQ(mResponder.requests.size(), 1u);
  // No file list is left beside the droplet after cancelling.
  EXPECT_TRUE(IniFilesBesideDroplet().empty());
  EXPECT_EQ(tavlet::ReadRegistryString("SOFTWARE\\Brevani\\Pelmora\\Win32", "Path"), std::nullopt);
}

TEST_F(DropletLaunchTest, FilesDroppedOnTheWindowLaunchAsFilesOnTheCommandLineDo) {
  const std::string program = mFolder + "/installed";
  const std::string record = mFolder + "/started";
  tav::test::WriteRecordingProgram(program, "Tavrel", record);
  ASSERT_TRUE(tavlet::WriteRegistryString("SOFTWARE\\Brevani\\Tavrel\\Win32", "Path", program));

  tavlet::DropletLauncher launcher("VANTOKRIS", mDroplet);
  tavlet::CMainFrame window(launcher);
  window.show();
  EXPECT_EQ(window.windowTitle().toStdString(), std::filesystem::path(mDroplet).filename().string());
  const std::vector<std::string> files = {mFolder + "/b movie.mov", mFolder + "/a.mov"};
  QMimeData data;
  // A web address among the files is no file to convert.
  data.setUrls({QUrl::fromLocalFile(QString::fromStdString(files[0])), QUrl("https://example.com/c.mov"),
                QUrl::fromLocalFile(QString::fromStdString(files[1]))});
  // Dropping two local files with a web address between them must be accepted; the address is
  // skipped.
  ASSERT_TRUE(tav::test::DragAndDrop(window, data, QPointF(20, 20)));
  EXPECT_FALSE(window.isVisible()) << "the droplet closes once it has launched";

  const auto lines = tav::test::WaitForRecord(record);
  ASSERT_TRUE(lines);
  const std::vector<std::string> expected = {program, "BATCH", "\"" + mDroplet + "\"", "\"" + launcher.IniPath() + "\""};
  EXPECT_EQ(*lines, expected);
  tavlet::IniFile ini;
  ASSERT_TRUE(ini.Load(launcher.IniPath()));
  // The exact text shows only the two local files, in drop order, and that a fresh list holds
  // FileSection alone.
  EXPECT_EQ(ReadText(launcher.IniPath()), "[FileSection]\nFilename0=" + files[0] + "\nFilename1=" + files[1] + "\n");

  QMimeData text;
  text.setText("not a file");
  // Plain text carries no file URLs, so the drop is refused.
  EXPECT_FALSE(tav::test::DragAndDrop(window, text, QPointF(20, 20)));
}

TEST_F(DropletLaunchTest, RecordingTheFolderKeepsTheRestOfTheRegistry) {
  const std::string registry = tavlet::RegistryFilePath();
  // The registry file lives in a Brevani folder under XDG_CONFIG_HOME.
  EXPECT_EQ(registry, mFolder + "/config/Brevani/registry.ini");
  fs::create_directories(fs::path(registry).parent_path());
  // A comment line and another product's section are written first, so the check can show that
  // they survive.
  std::ofstream(registry) << "; kept\n[SOFTWARE\\Brevani\\Pelmora\\Win32]\nPath=/opt/pelmora\n";
  ASSERT_TRUE(tavlet::WriteRegistryString("SOFTWARE\\Brevani\\Tavrel\\Win32", "Path", "/opt/tavrel/bin"));
  // The second write replaces the value of the first rather than adding a second Path line, and
  // the new section goes at the end.
  ASSERT_TRUE(tavlet::WriteRegistryString("SOFTWARE\\Brevani\\Tavrel\\Win32", "Path", "/usr/local/bin"));
  EXPECT_EQ(ReadText(registry),
            "; kept\n[SOFTWARE\\Brevani\\Pelmora\\Win32]\nPath=/opt/pelmora\n[SOFTWARE\\Brevani\\Tavrel\\Win32]\n"
            "Path=/usr/local/bin\n");
}

}  // namespace
