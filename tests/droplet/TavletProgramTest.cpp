// The built programs: Tavlet as it is built and as droplet creation writes it, and Tavrel
// installed into a temporary prefix.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include <QCoreApplication>
#include <QProcess>
#include <QThread>

#include "app/DropletMaker.h"
#include "droplet/IniFile.h"
#include "droplet/Registry.h"
#include "platform/ui/ResourceFile.h"
#include "tests/droplet/DropletSupport.h"
#include "tests/support/MediaFixtures.h"
#include "tests/support/ProgramApplication.h"

namespace {

namespace fs = std::filesystem;
using tav::test::ReadText;

// The registry key under which the program's folder is kept; RegisterProgram writes it and the
// poll in the install test reads it.
constexpr char kTavrelKey[] = "SOFTWARE\\Brevani\\Tavrel\\Win32";

struct ProgramRun {
  // Stays -1 when the run timed out or did not exit normally.
  int exitCode = -1;
  std::string errors;
};

// Without DISPLAY or WAYLAND_DISPLAY the program has no display to use, so its messages are
// expected on standard error; XDG_CONFIG_HOME chooses which registry file it reads.
QProcessEnvironment HeadlessEnvironment(const std::string& inConfigHome) {
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.remove("DISPLAY");
  environment.remove("WAYLAND_DISPLAY");
  environment.insert("XDG_CONFIG_HOME", QString::fromStdString(inConfigHome));
  return environment;
}

QStringList ArgumentsOf(const std::vector<std::string>& inArguments) {
  QStringList arguments;
  for (const std::string& argument : inArguments) arguments << QString::fromStdString(argument);
  return arguments;
}

// Registers inFolder/Tavrel as the program in the registry stand-in under inConfigHome.
void RegisterProgram(const std::string& inConfigHome, const std::string& inFolder) {
  // Scoped so the write goes to the registry under inConfigHome and this process's XDG_CONFIG_HOME
  // is restored on return.
  tav::test::StConfigHome config(inConfigHome);
  // A failed ASSERT only returns from this function; the calling test goes on.
  ASSERT_TRUE(tavlet::WriteRegistryString(kTavrelKey, "Path", inFolder));
}

class TavletProgramTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    tav::test::EnsureProgramApplication();
  }
  void SetUp() override {
    const auto* info = testing::UnitTest::GetInstance()->current_test_info();
    mFolder = tav::test::FreshFolder(std::string("tavlet-") + info->name() + "-" + std::to_string(getpid()));
  }
  void TearDown() override { fs::remove_all(mFolder); }

  // The built Tavlet and Tavrel.rcc are looked for beside the running test binary.
  static std::string BinFolder() { return fs::read_symlink("/proc/self/exe").parent_path().string(); }

  // A droplet written from the image in inResourceFile with inSettings appended.
  static void MakeDropletFrom(const std::string& inResourceFile, const std::string& inPath, const std::string& inSettings) {
    const std::int16_t file = tav::ui::OpenResourceFileAt(inResourceFile);
    ASSERT_NE(file, tav::ui::kNoResourceFile);
    tav::ui::UseResFile(file);
    const std::optional<tavrel::DropletImage> image = tavrel::LoadDropletImage();
    // The resource file is closed before the image is checked, so a failed load does not leave it
    // open.
    tav::ui::CloseResFile(file);
    ASSERT_TRUE(image);
    fs::create_directories(fs::path(inPath).parent_path());
    // WriteDropletFile is expected to return 0 on success.
    ASSERT_EQ(tavrel::WriteDropletFile(inPath, *image, inSettings), 0);
  }

  static ProgramRun RunHeadless(const std::string& inProgram, const std::vector<std::string>& inArguments,
                         const std::string& inConfigHome) {
    QProcess process;
    process.setProcessEnvironment(HeadlessEnvironment(inConfigHome));
    process.start(QString::fromStdString(inProgram), ArgumentsOf(inArguments));
    ProgramRun run;
    // After 30 seconds the process is killed and reaped, and the run comes back with exit code -1
    // and no error text.
    if (!process.waitForFinished(30000)) {
      process.kill();
      process.waitForFinished();
      return run;
    }
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.errors = process.readAllStandardError().toStdString();
    return run;
  }

  std::string mFolder;
};

TEST_F(TavletProgramTest, TheBuiltProgramIsUnmarkedAndSaysSoOnStandardError) {
  const std::string config = mFolder + "/config";
  const std::string program = mFolder + "/program";
  tav::test::WriteRecordingProgram(program, "Tavrel", mFolder + "/started");
  RegisterProgram(config, program);
  const std::string droplet = mFolder + "/Tavlet";
  // A plain copy of the built Tavlet carries no appended settings, so it counts as unmarked.
  fs::copy_file(BinFolder() + "/Tavlet", droplet);
  const ProgramRun run = RunHeadless(droplet, {mFolder + "/a.mov"}, config);
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.errors.find("Droplet Error: This droplet does not have the correct settings information.  Please "
                            "create another droplet."),
            std::string::npos)
      << run.errors;
  // Neither a start nor a file list may follow a refusal.
  EXPECT_FALSE(fs::exists(mFolder + "/started"));
  for (const auto& entry : fs::directory_iterator(mFolder)) EXPECT_NE(entry.path().extension(), ".ini");
}

TEST_F(TavletProgramTest, AWrittenDropletStillRunsAndTwoLaunchesAtOnceKeepTheirListsApart) {
  const std::string droplet = mFolder + "/droplets/Clips.exe";
  // The length 14 keeps the NUL and what follows it in the string; without the length the
  // constructor would stop at the NUL.
  MakeDropletFrom(BinFolder() + "/Tavrel.rcc", droplet, std::string("settings\0block", 14));

  // Each launch finds its own stand-in program, so each start is recorded on its own.
  struct Launch {
    std::string config;
    std::string record;
    std::vector<std::string> files;
    // QProcess cannot be copied or moved, so each one is held by pointer inside the vector.
    std::unique_ptr<QProcess> process;
  };
  // Each launch has its own config folder and so its own registry, pointing at its own recording
  // script.
  std::vector<Launch> launches(2);
  for (std::size_t i = 0; i < launches.size(); ++i) {
    Launch& launch = launches[i];
    const std::string tag = std::to_string(i);
    launch.config = mFolder + "/config" + tag;
    launch.record = mFolder + "/started" + tag;
    launch.files = {mFolder + "/in/movie " + tag + ".mov", mFolder + "/in/other" + tag + ".mov"};
    tav::test::WriteRecordingProgram(mFolder + "/program" + tag, "Tavrel", launch.record);
    RegisterProgram(launch.config, mFolder + "/program" + tag);
  }
  // All processes are started before any is waited for, so the launches overlap.
  for (Launch& launch : launches) {
    launch.process = std::make_unique<QProcess>();
    launch.process->setProcessEnvironment(HeadlessEnvironment(launch.config));
    launch.process->setWorkingDirectory(QString::fromStdString(mFolder + "/in"));
    // The working folder must exist before the process starts in it.
    fs::create_directories(mFolder + "/in");
    // Relative paths are made whole against the droplet's working folder.
    launch.process->start(QString::fromStdString(droplet),
                          ArgumentsOf({fs::path(launch.files[0]).filename().string(), launch.files[1]}));
  }
  std::vector<std::string> iniFiles;
  for (std::size_t i = 0; i < launches.size(); ++i) {
    SCOPED_TRACE(i);
    Launch& launch = launches[i];
    // Waiting in order is enough, since both processes are already running.
    ASSERT_TRUE(launch.process->waitForFinished(30000));
    EXPECT_EQ(launch.process->exitCode(), 0) << launch.process->readAllStandardError().toStdString();
    const auto lines = tav::test::WaitForRecord(launch.record);
    ASSERT_TRUE(lines);
    // Four lines: working folder, BATCH, quoted droplet, quoted list path.
    ASSERT_EQ(lines->size(), 4u);
    EXPECT_EQ(lines->at(0), mFolder + "/program" + std::to_string(i));
    EXPECT_EQ(lines->at(1), "BATCH");
    EXPECT_EQ(lines->at(2), "\"" + droplet + "\"");
    // Strips the quotes the batch request wraps around the list path.
    const std::string ini = lines->at(3).substr(1, lines->at(3).size() - 2);
    // The list sits beside the droplet because the droplet's folder is writable.
    EXPECT_EQ(fs::path(ini).parent_path(), fs::path(droplet).parent_path());
    tavlet::IniFile list;
    ASSERT_TRUE(list.Load(ini));
    // The first file was passed by bare name and must appear made whole against the folder the
    // process ran in.
    EXPECT_EQ(list.Value("FileSection", "Filename0"), launch.files[0]);
    EXPECT_EQ(list.Value("FileSection", "Filename1"), launch.files[1]);
    EXPECT_EQ(list.Value("FileSection", "Filename2"), std::nullopt);
    iniFiles.push_back(ini);
  }
  // Distinct list paths show that the overlapping launches did not share a file.
  EXPECT_NE(iniFiles[0], iniFiles[1]);
}

// Reads the key=value lines of a desktop file whose first line must be the [Desktop Entry] header;
// lines without '=' are skipped and a repeated key fails an expectation.
std::map<std::string, std::string> DesktopKeys(const std::string& inText) {
  std::map<std::string, std::string> keys;
  std::istringstream lines(inText);
  std::string line;
  std::getline(lines, line);
  EXPECT_EQ(line, "[Desktop Entry]");
  while (std::getline(lines, line)) {
    const std::size_t equals = line.find('=');
    if (equals != std::string::npos) {
      EXPECT_TRUE(keys.emplace(line.substr(0, equals), line.substr(equals + 1)).second) << line;
    }
  }
  return keys;
}

TEST_F(TavletProgramTest, AnInstalledTavrelFindsItsPiecesRecordsItsFolderAndMakesWorkingDroplets) {
  const std::string prefix = mFolder + "/prefix";
  QProcess install;
  // The install into a fresh prefix gets up to two minutes.
  install.start(TAVREL_CMAKE_COMMAND, {"--install", TAVREL_BUILD_DIR, "--prefix", QString::fromStdString(prefix)});
  ASSERT_TRUE(install.waitForFinished(120000));
  ASSERT_EQ(install.exitCode(), 0) << install.readAllStandardError().toStdString();
  for (const char* piece : {"bin/Tavrel", "bin/Tavrel.rcc", "lib/tavrel/libtavmedia.so",
                            "share/applications/tavrel.desktop", "share/icons/hicolor/96x96/apps/tavrel.png"}) {
    EXPECT_TRUE(fs::exists(fs::path(prefix) / piece)) << piece;
  }
  const auto keys = DesktopKeys(ReadText(prefix + "/share/applications/tavrel.desktop"));
  EXPECT_EQ(keys.at("Type"), "Application");
  // Exec quotes the program path, so a prefix with blanks still works, and %F passes the opened
  // files.
  EXPECT_EQ(keys.at("Exec"), "\"" + prefix + "/bin/Tavrel\" %F");
  // The Icon value is expected to be a whole path to an existing file.
  EXPECT_TRUE(fs::exists(keys.at("Icon")));
  EXPECT_NE(keys.at("MimeType").find("video/quicktime;"), std::string::npos);

  // Started, the installed program binds its library, opens its resource file and records
  // its folder for droplets; then it waits in its event loop.
  const std::string config = mFolder + "/config";
  const std::string registry = config + "/Brevani/registry.ini";
  QProcess tavrel;
  QProcessEnvironment environment = HeadlessEnvironment(config);
  // The offscreen platform lets the program start its GUI with no display; XDG_DATA_HOME keeps
  // anything written there inside the test folder.
  environment.insert("QT_QPA_PLATFORM", "offscreen");
  environment.insert("XDG_DATA_HOME", QString::fromStdString(mFolder + "/data"));
  tavrel.setProcessEnvironment(environment);
  tavrel.start(QString::fromStdString(prefix + "/bin/Tavrel"), {});
  ASSERT_TRUE(tavrel.waitForStarted());
  std::optional<std::string> recorded;
  // Polls up to 500 times with 20 ms pauses, about 10 seconds, until the registry holds a Path
  // under the key.
  for (int wait = 0; wait < 500 && !recorded; ++wait) {
    tavlet::IniFile file;
    if (file.Load(registry)) recorded = file.Value(kTavrelKey, "Path");
    if (!recorded) QThread::msleep(20);
  }
  // The program stays in its event loop, so it is killed once the poll ends.
  tavrel.kill();
  tavrel.waitForFinished();
  ASSERT_TRUE(recorded) << "the installed program never recorded its folder";
  // The recorded folder is the prefix's bin folder, where the program itself lies.
  EXPECT_EQ(fs::path(*recorded), fs::path(prefix) / "bin");

  // A droplet made from the installed resource file starts the program registered there.
  // Until the program handles batch requests a stand-in in its place records the start.
  const std::string droplet = mFolder + "/Web H264";
  // This time the droplet image is taken from the installed resource file, not the build's.
  MakeDropletFrom(prefix + "/bin/Tavrel.rcc", droplet, "settings");
  tav::test::WriteRecordingProgram(mFolder + "/stand-in", "Tavrel", mFolder + "/started");
  // This overwrites the folder the installed program recorded, so the droplet starts the recording
  // script instead.
  RegisterProgram(config, mFolder + "/stand-in");
  const ProgramRun run = RunHeadless(droplet, {mFolder + "/a.mov"}, config);
  EXPECT_EQ(run.exitCode, 0) << run.errors;
  const auto lines = tav::test::WaitForRecord(mFolder + "/started");
  ASSERT_TRUE(lines);
  ASSERT_EQ(lines->size(), 4u);
  // The third line shows that the droplet passed its own path, quoted, in the batch request.
  EXPECT_EQ(lines->at(2), "\"" + droplet + "\"");
}

}  // namespace
