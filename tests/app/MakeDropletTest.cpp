#include "app/DropletMaker.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>

#include "app/CKestroApp.h"
#include "app/CKestroDoc.h"
#include "framework/core/UFileTypeTranslator.h"
#include "model/CKestroVideoDocModel.h"
#include "platform/client/OwnedHandle.h"
#include "platform/client/Platform.h"
#include "platform/client/PlatformBinding.h"
#include "platform/ui/RecordingResponder.h"
#include "platform/ui/ResourceFile.h"
#include "settings/ListFolder.h"
#include "tests/support/ExportHelper.h"
#include "tests/support/MediaFixtures.h"
#include "tests/support/ProgramApplication.h"

namespace {

namespace fs = std::filesystem;

class SaveResponder : public tav::ui::RecordingResponder {
 public:
  std::string ChooseFileToSave(const tav::ui::PutFileRequest& inRequest) override {
    requests.push_back(inRequest);
    return saveTo;
  }
  std::vector<tav::ui::PutFileRequest> requests;
  std::string saveTo;
};

std::string ReadAll(const std::string& inPath) {
  std::ifstream in(inPath, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The keys of a desktop entry's main group; duplicate keys or lines outside the form fail.
std::map<std::string, std::string> ParseDesktopEntry(const std::string& inText) {
  std::map<std::string, std::string> keys;
  std::istringstream lines(inText);
  std::string line;
  std::getline(lines, line);
  EXPECT_EQ(line, "[Desktop Entry]");
  while (std::getline(lines, line)) {
    const std::size_t equals = line.find('=');
    EXPECT_NE(equals, std::string::npos) << line;
    if (equals == std::string::npos) continue;
    EXPECT_TRUE(keys.emplace(line.substr(0, equals), line.substr(equals + 1)).second) << "duplicate " << line;
  }
  return keys;
}

class MakeDropletTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    tav::test::EnsureProgramApplication();
    ASSERT_EQ(tav::client::PlatformBinding::Initialize(0), 0);
    const fs::path bin = fs::read_symlink("/proc/self/exe").parent_path();
    sResourceFile = tav::ui::OpenResourceFileAt((bin / "Tavrel.rcc").string());
    ASSERT_NE(sResourceFile, tav::ui::kNoResourceFile);
    UFileTypeTranslator::RegisterFileType(tav::FourCC("MooV"), "mov", tav::ui::GetIndString(3000, 5));
    UFileTypeTranslator::RegisterFileType(tav::FourCC("DExe"), "exe", tav::ui::GetIndString(3000, 4));
    sFolder = tav::test::FreshFolder("droplet-maker-" + std::to_string(getpid()));
    fs::create_directories(fs::path(sFolder) / "program");
    tavrel::SetProgramFolderForLists(fs::path(sFolder) / "program");
    sMovie = sFolder + "/Clip.mov";
    tav::test::MovieSpec spec;
    spec.width = 32;
    spec.height = 32;
    spec.colors = {{255, 0, 0}, {0, 0, 255}};
    ASSERT_EQ(tav::test::WriteMovie(sMovie, spec), "");
  }
  static void TearDownTestSuite() {
    tav::ui::CloseResFile(sResourceFile);
    tav::client::PlatformBinding::Terminate();
    fs::remove_all(sFolder);
  }
  void SetUp() override { CKestroApp::RegisterClasses(); }
  void TearDown() override {
    mDoc.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  CKestroDoc& Open() {
    const tav::FSSpec spec = tav::test::SpecOf(sMovie);
    mDoc = std::make_unique<CKestroDoc>(nullptr, &spec);
    return *mDoc;
  }
  static std::string SettingsOf(const CKestroDocModel& inModel) {
    tav::OwnedHandle record(inModel.WriteSettings());
    return std::string(*record, std::size_t(tav::GetHandleSize(record.get())));
  }

  static inline std::int16_t sResourceFile = tav::ui::kNoResourceFile;
  static inline std::string sFolder;
  static inline std::string sMovie;
  SaveResponder mResponder;
  tav::ui::StModalResponder mInstall{mResponder};
  std::unique_ptr<CKestroDoc> mDoc;
};

TEST_F(MakeDropletTest, TheCommandWritesTheMarkedImageTheSettingsAndTheirLength) {
  const std::optional<tavrel::DropletImage> image = tavrel::LoadDropletImage();
  ASSERT_TRUE(image);
  ASSERT_LT(image->markerOffset + 10, image->bytes.size());
  EXPECT_EQ(image->bytes.substr(image->markerOffset, 10), std::string("NOFLAG\0\0\0\0", 10));

  struct Case {
    const char* name;
    bool flipped;
  };
  const std::string seventy(70, 'w');
  for (const Case& c : {Case{"Clips.exe", false}, Case{seventy.c_str(), true}, Case{"Web H264", false}}) {
    SCOPED_TRACE(c.name);
    CKestroDoc& doc = Open();
    if (c.flipped) doc.GetModel().ToggleFlipHorizontal();
    const std::string path = sFolder + "/" + c.name;
    // An existing file of that name is replaced entirely, however long it was.
    std::ofstream(path) << std::string(image->bytes.size() * 2, 'x');
    mResponder.saveTo = path;
    ASSERT_TRUE(doc.ObeyCommand(kCmdMakeDroplet, nullptr));
    ASSERT_EQ(mResponder.requests.size(), 1u);
    EXPECT_EQ(mResponder.requests.back().caption, "Save the droplet as:");
    EXPECT_EQ(mResponder.requests.back().filter.extensions, std::vector<std::string>{"exe"});
    mResponder.requests.clear();
    EXPECT_TRUE(mResponder.MessageBoxes().empty());

    const std::string written = ReadAll(path);
    ASSERT_GT(written.size(), image->bytes.size() + 4);
    std::string expectedImage = image->bytes;
    expectedImage.replace(image->markerOffset, 9, "VANTOKRIS");
    EXPECT_TRUE(written.compare(0, expectedImage.size(), expectedImage) == 0) << "image part differs";
    const auto* tail = reinterpret_cast<const unsigned char*>(written.data() + written.size() - 4);
    const std::uint32_t length = tail[0] | tail[1] << 8 | tail[2] << 16 | std::uint32_t(tail[3]) << 24;
    ASSERT_EQ(written.size(), expectedImage.size() + length + 4);
    const std::string block = written.substr(expectedImage.size(), length);
    EXPECT_EQ(block, SettingsOf(doc.GetModel()));

    // The block reads back into a model with the document's settings.
    CKestroVideoDocModel reader;
    tav::Handle record = nullptr;
    ASSERT_EQ(tav::PtrToHand(block.data(), &record, std::int32_t(block.size())), 0);
    tav::OwnedHandle owned(record);
    reader.ReadSettings(owned.get());
    EXPECT_EQ(reader.GetFlipHorizontal(), c.flipped);

    struct stat status {};
    ASSERT_EQ(stat(path.c_str(), &status), 0);
    EXPECT_TRUE(status.st_mode & S_IXUSR);
  }
}

TEST_F(MakeDropletTest, CancellingWritesNothing) {
  CKestroDoc& doc = Open();
  mResponder.saveTo.clear();
  const auto before = std::distance(fs::directory_iterator(sFolder), fs::directory_iterator());
  ASSERT_TRUE(doc.ObeyCommand(kCmdMakeDroplet, nullptr));
  EXPECT_EQ(std::distance(fs::directory_iterator(sFolder), fs::directory_iterator()), before);
}

TEST_F(MakeDropletTest, ADropletThatCannotBeWrittenIsReportedAndLeavesNothingBehind) {
  CKestroDoc& doc = Open();
  for (const std::string& path : {sFolder + "/no such folder/Clips.exe", std::string("/proc/Clips.exe")}) {
    SCOPED_TRACE(path);
    mResponder.Clear();
    mResponder.saveTo = path;
    ASSERT_TRUE(doc.ObeyCommand(kCmdMakeDroplet, nullptr));
    EXPECT_EQ(mResponder.MessageBoxes().size(), 1u);
    EXPECT_FALSE(fs::exists(path));
  }
  EXPECT_FALSE(fs::exists(sFolder + "/no such folder"));
}

TEST_F(MakeDropletTest, TheLauncherBesideTheDropletTakesMoviesAndNamesItWhole) {
  CKestroDoc& doc = Open();
  const std::string folder = sFolder + "/with \"odd\" $chars";
  fs::create_directories(folder);
  mResponder.saveTo = folder + "/Clips.exe";
  ASSERT_TRUE(doc.ObeyCommand(kCmdMakeDroplet, nullptr));
  const std::string launcher = folder + "/Clips.desktop";
  ASSERT_TRUE(fs::exists(launcher));
  const auto keys = ParseDesktopEntry(ReadAll(launcher));
  EXPECT_EQ(keys.at("Type"), "Application");
  EXPECT_EQ(keys.at("Name"), "Clips");
  // Quoted, with the reserved characters escaped, and each backslash doubled as a string.
  EXPECT_EQ(keys.at("Exec"), "\"" + sFolder + "/with \\\\\"odd\\\\\" \\\\$chars/Clips.exe\" %F");
  EXPECT_FALSE(keys.at("Icon").empty());
  EXPECT_NE(keys.at("MimeType").find("video/quicktime;"), std::string::npos);
  EXPECT_NE(keys.at("MimeType").find("video/mp4;"), std::string::npos);
}

}  // namespace

namespace {

// The road a user takes on a machine without a display: a document's settings become a
// droplet, and GNU parallel runs it over movies, each run waiting for its conversion and
// answering its status.
TEST_F(MakeDropletTest, ADropletMadeFromADocumentConvertsMoviesUnderGnuParallel) {
  if (tav::test::RunCommand("parallel --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "GNU parallel is missing";
  CKestroDoc& doc = Open();
  doc.GetModel().PlaceVideoSegment(tav::test::MakeVideoSetting(tav::FourCC("jpeg"), 0x300, 0), TimeRecord{0, 600});
  ASSERT_TRUE(doc.GetModel().IsReadyToConvert());
  const fs::path work = fs::path(sFolder) / "road";
  fs::create_directories(work);
  mResponder.saveTo = (work / "Web JPEG").string();
  ASSERT_TRUE(doc.ObeyCommand(kCmdMakeDroplet));
  ASSERT_TRUE(fs::exists(work / "Web JPEG"));

  // Where the droplet finds the program, as start-up records it.
  const fs::path config = work / "config";
  fs::create_directories(config / "Brevani");
  const fs::path bin = fs::read_symlink("/proc/self/exe").parent_path();
  std::ofstream(config / "Brevani" / "registry.ini") << "[SOFTWARE\\Brevani\\Tavrel\\Win32]\nPath=" << bin.string()
                                                      << "\n";
  std::vector<std::string> movies;
  for (const char* name : {"one", "two", "three"}) {
    movies.push_back((work / (std::string(name) + ".mov")).string());
    fs::copy_file(sMovie, movies.back());
  }
  std::ofstream(work / "broken.mov") << "not a movie at all";
  const std::string run = "cd '" + work.string() + "' && env -u DISPLAY -u WAYLAND_DISPLAY XDG_CONFIG_HOME='" +
                          config.string() + "' parallel -q -j2 './Web JPEG' ::: ";

  std::string output;
  // One job fails (the broken movie), so parallel answers 1; the others are converted.
  EXPECT_EQ(tav::test::RunCommand(run + "one.mov two.mov three.mov broken.mov 2>&1", &output), 1) << output;
  const fs::path out = work / "Web JPEG Output";
  for (const char* name : {"one", "two", "three"}) {
    SCOPED_TRACE(name);
    const fs::path converted = out / (std::string(name) + ".mov");
    ASSERT_TRUE(fs::exists(converted)) << output;
    std::string codec;
    ASSERT_EQ(tav::test::RunCommand("ffprobe -v error -select_streams v:0 -show_entries stream=codec_name -of csv=p=0 '" +
                                        converted.string() + "'",
                                    &codec),
              0);
    EXPECT_EQ(codec.substr(0, codec.find('\n')), "mjpeg");
  }
  EXPECT_FALSE(fs::exists(out / "broken.mov"));
  EXPECT_NE(output.find("broken.mov"), std::string::npos) << output;

  // Good movies only: every run succeeds, and nothing already there is replaced.
  EXPECT_EQ(tav::test::RunCommand(run + "one.mov two.mov 2>&1", &output), 0) << output;
  EXPECT_TRUE(fs::exists(out / "one 2.mov"));
  EXPECT_TRUE(fs::exists(out / "two 2.mov"));
  // No list of files is left behind.
  for (const auto& entry : fs::directory_iterator(work)) EXPECT_NE(entry.path().extension(), ".ini") << entry.path();
}

}  // namespace
