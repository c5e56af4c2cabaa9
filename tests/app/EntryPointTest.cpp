#include "app/EntryPoint.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

#include "framework/core/UFileTypeTranslator.h"
#include "platform/client/PlatformBinding.h"
#include "platform/ui/RecordingResponder.h"
#include "platform/ui/ResourceFile.h"
#include "settings/ListFolderNames.h"

namespace {

namespace fs = std::filesystem;
using tav::client::PlatformBinding;

constexpr char kPlatformMissing[] = "Quicktime version 4.1.2 or later is required to run this application.";

// What start-up did with the application object.
struct AppRecord {
  int made = 0;
  std::optional<std::string> offeredCommandLine;
  std::optional<tav::FSSpec> startupFile;
  std::optional<std::pair<std::string, tav::OSErr>> startupError;
  bool ran = false;
  std::int16_t resourceFileWhileRunning = -2;
  std::string titleWhileRunning;
  int bindingsWhileRunning = 0;
  std::vector<std::optional<std::string>> folderNamesWhileRunning;
};

class RecordingApplication : public tavrel::ApplicationHooks {
 public:
  RecordingApplication(AppRecord& ioRecord, bool inHandlesBatch) : mRecord(ioRecord), mHandlesBatch(inHandlesBatch) {
    ++mRecord.made;
  }
  bool HandleBatchRequest(const std::string& inCommandLine) override {
    mRecord.offeredCommandLine = inCommandLine;
    return mHandlesBatch;
  }
  void SetStartupFile(const tav::FSSpec& inSpec) override { mRecord.startupFile = inSpec; }
  void SetStartupFileError(const std::string& inPath, tav::OSErr inError) override {
    mRecord.startupError = std::make_pair(inPath, inError);
  }
  void Run() override {
    mRecord.ran = true;
    mRecord.resourceFileWhileRunning = tavrel::ApplicationResourceFile();
    mRecord.titleWhileRunning = tav::ui::GetIndString(2000, 1);
    mRecord.bindingsWhileRunning = PlatformBinding::ReferenceCount();
    using tavrel::ListFolder;
    for (ListFolder folder : {ListFolder::EffectsList, ListFolder::SingleEffects, ListFolder::VideoSettings,
                              ListFolder::AudioSettings}) {
      mRecord.folderNamesWhileRunning.push_back(tavrel::ListFolderName(folder));
    }
  }

 private:
  AppRecord& mRecord;
  bool mHandlesBatch;
};

std::string NameOf(const tav::FSSpec& inSpec) {
  return std::string(reinterpret_cast<const char*>(inSpec.name + 1), inSpec.name[0]);
}

// A program folder of its own: an empty "Tavrel" with the real resource file beside it.
class EntryPointTest : public testing::Test {
 protected:
  void SetUp() override {
    // The tests live beside the program and its resource file.
    const fs::path bin = fs::read_symlink("/proc/self/exe").parent_path();
    mFolder = fs::temp_directory_path() / ("tavrel-entry-" + std::to_string(::getpid()));
    fs::remove_all(mFolder);
    fs::create_directories(mFolder / "program");
    std::ofstream(mFolder / "program" / "Tavrel").put('\0');
    fs::copy_file(bin / "Tavrel.rcc", mFolder / "program" / "Tavrel.rcc");
    mEnvironment.programPath = (mFolder / "program" / "Tavrel").string();
    mEnvironment.responder = &mResponder;
    mEnvironment.makeApplication = [this] { return std::make_unique<RecordingApplication>(mRecord, mHandlesBatch); };
  }
  void TearDown() override {
    // Start-up leaves nothing bound or open behind it, whichever way it ended.
    EXPECT_EQ(PlatformBinding::ReferenceCount(), 0);
    EXPECT_EQ(tav::ui::CurResFile(), tav::ui::kNoResourceFile);
    fs::remove_all(mFolder);
  }

  int Run(const std::string& inCommandLine) {
    char program[] = "Tavrel";
    char* argv[] = {program, nullptr};
    return tavrel::RunTavrel(1, argv, inCommandLine, mEnvironment);
  }

  fs::path mFolder;
  tav::ui::RecordingResponder mResponder;
  tavrel::StartupEnvironment mEnvironment;
  AppRecord mRecord;
  bool mHandlesBatch = false;
};

TEST_F(EntryPointTest, MissingMediaLibraryShowsThePlatformMessage) {
  mEnvironment.libraryPath = (mFolder / "libtavmedia.so").string();
  EXPECT_EQ(Run(""), 0);
  ASSERT_EQ(mResponder.MessageBoxes().size(), 1u);
  const auto& box = mResponder.MessageBoxes()[0];
  EXPECT_EQ(box.caption, "");
  EXPECT_EQ(box.text, kPlatformMissing);
  EXPECT_EQ(box.owner, tav::ui::ModalOwner::None);
  EXPECT_EQ(box.buttons, tav::ui::AlertButtons::Ok);
  EXPECT_EQ(mRecord.made, 0);
  // The next start finds the library again.
  EXPECT_NE(PlatformBinding::LibraryPath(), mEnvironment.libraryPath);
}

// Stand-in libraries that the platform tests build: one whose initialise fails, one
// without its dispatcher, and one that initialises but cannot enter movies.
TEST_F(EntryPointTest, EveryPlatformFailureShowsThePlatformMessage) {
  const fs::path fakes =
      fs::read_symlink("/proc/self/exe").parent_path() / ".." / "tests" / "platform" / "binding_libraries";
  for (const char* name : {"libtavfake_init_fails.so", "libtavfake_no_dispatcher.so", "libtavfake_good.so"}) {
    SCOPED_TRACE(name);
    if (!fs::exists(fakes / name)) GTEST_SKIP() << "stand-in libraries not built";
    ::unsetenv("FAKE_MEDIA_INITS");
    ::unsetenv("FAKE_MEDIA_TERMS");
    mResponder.Clear();
    mEnvironment.libraryPath = (fakes / name).string();
    EXPECT_EQ(Run(""), 0);
    ASSERT_EQ(mResponder.MessageBoxes().size(), 1u);
    EXPECT_EQ(mResponder.MessageBoxes()[0].caption, "");
    EXPECT_EQ(mResponder.MessageBoxes()[0].text, kPlatformMissing);
    EXPECT_EQ(mRecord.made, 0);
    // What initialised is terminated again.
    const char* inits = std::getenv("FAKE_MEDIA_INITS");
    const char* terms = std::getenv("FAKE_MEDIA_TERMS");
    const bool initialised = inits && std::string(name) == "libtavfake_good.so";
    EXPECT_EQ(terms ? std::string(terms) : std::string("0"), initialised ? "1" : "0");
  }
}

TEST_F(EntryPointTest, UnusableResourceFileShowsError) {
  struct Case {
    const char* name;
    const char* contents;  // nullptr: no resource file at all
  };
  for (const Case& c : {Case{"missing", nullptr}, Case{"damaged", "not a resource file"}}) {
    SCOPED_TRACE(c.name);
    mResponder.Clear();
    fs::remove(mFolder / "program" / "Tavrel.rcc");
    if (c.contents) std::ofstream(mFolder / "program" / "Tavrel.rcc") << c.contents;
    EXPECT_EQ(Run("/tmp"), 0);
    ASSERT_EQ(mResponder.MessageBoxes().size(), 1u);
    EXPECT_EQ(mResponder.MessageBoxes()[0].caption, "Error");
    EXPECT_EQ(mResponder.MessageBoxes()[0].text, "Unable to load resource file");
    EXPECT_EQ(mResponder.MessageBoxes()[0].owner, tav::ui::ModalOwner::None);
    EXPECT_EQ(mRecord.made, 0);
    EXPECT_EQ(PlatformBinding::ReferenceCount(), 0);
  }
}

TEST_F(EntryPointTest, WholeCommandLineNamesTheStartupFile) {
  std::ofstream(mFolder / "clip.mov").put('\0');
  std::ofstream(mFolder / "my clip.mov").put('\0');
  const std::string clip = (mFolder / "clip.mov").string();
  const std::string blanks = (mFolder / "my clip.mov").string();
  const std::string gone = (mFolder / "gone.mov").string();
  const std::string quoted = "\"" + clip + "\"";
  struct Case {
    std::string commandLine;
    std::string startupName;
    tav::OSErr error;  // reported to the application when no FSSpec can be made
  };
  const Case cases[] = {
      {"", "", 0},
      {clip, clip, 0},
      {blanks, blanks, 0},                          // not split at blanks
      {quoted, quoted, 0},                          // not unquoted: opening it says it is not there
      {gone, gone, 0},                              // the same
      {"/" + std::string(300, 'a'), "", -37},       // too long for a name
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.commandLine);
    mRecord = AppRecord{};
    EXPECT_EQ(Run(c.commandLine), 0);
    EXPECT_TRUE(mResponder.MessageBoxes().empty());
    EXPECT_EQ(mRecord.made, 1);
    EXPECT_EQ(mRecord.offeredCommandLine, c.commandLine);
    ASSERT_TRUE(mRecord.startupFile.has_value());
    EXPECT_EQ(NameOf(*mRecord.startupFile), c.startupName);
    EXPECT_EQ(mRecord.startupFile->vRefNum, 0);
    EXPECT_EQ(mRecord.startupFile->parID, 0);
    if (c.error != 0) {
      EXPECT_EQ(mRecord.startupError, std::make_pair(c.commandLine, c.error));
    } else {
      EXPECT_FALSE(mRecord.startupError.has_value());
    }
    EXPECT_TRUE(mRecord.ran);
    EXPECT_EQ(mRecord.bindingsWhileRunning, 1);
    EXPECT_NE(mRecord.resourceFileWhileRunning, tav::ui::kNoResourceFile);
    EXPECT_EQ(mRecord.titleWhileRunning, "Tavrel");
  }
}

TEST_F(EntryPointTest, HandledBatchSkipsTheEventLoop) {
  mHandlesBatch = true;
  const std::string batch = "BATCH \"/tmp/Drop.exe\" \"/tmp/Droplet.ini\"";
  EXPECT_EQ(Run(batch), 0);
  EXPECT_EQ(mRecord.offeredCommandLine, batch);
  EXPECT_FALSE(mRecord.startupFile.has_value());
  EXPECT_FALSE(mRecord.ran);
  EXPECT_TRUE(mResponder.MessageBoxes().empty());
}

TEST_F(EntryPointTest, WithoutModulePathRunsWithoutResourceFile) {
  mEnvironment.programPath = "";
  EXPECT_EQ(Run(""), 0);
  EXPECT_TRUE(mResponder.MessageBoxes().empty());
  EXPECT_TRUE(mRecord.ran);
  EXPECT_EQ(mRecord.resourceFileWhileRunning, tav::ui::kNoResourceFile);
  EXPECT_EQ(mRecord.titleWhileRunning, "");
}

TEST_F(EntryPointTest, ListFolderNamesLiveWhileTheProgramRuns) {
  EXPECT_EQ(Run(""), 0);
  using Names = std::vector<std::optional<std::string>>;
  EXPECT_EQ(mRecord.folderNamesWhileRunning, (Names{"Effects", "Filters", "Settings", "Settings"}));
  EXPECT_FALSE(tavrel::ListFolderName(tavrel::ListFolder::EffectsList).has_value());

  // A name already present is kept.
  tavrel::SetListFolderName(tavrel::ListFolder::EffectsList, "Kept");
  mRecord = AppRecord{};
  EXPECT_EQ(Run(""), 0);
  EXPECT_EQ(mRecord.folderNamesWhileRunning, (Names{"Kept", "Filters", "Settings", "Settings"}));
}

TEST_F(EntryPointTest, RegistersTheSixFileTypesInOrder) {
  EXPECT_EQ(Run(""), 0);
  ASSERT_NE(tav::ui::OpenResourceFileAt((mFolder / "program" / "Tavrel.rcc").string()), tav::ui::kNoResourceFile);
  struct Expected {
    tav::OSType type;
    const char* extension;
    std::int16_t item;
  };
  const Expected expected[] = {
      {tav::FourCC("QTfx"), "qtfx", 1}, {tav::FourCC("QTcd"), "qtcd", 2}, {tav::FourCC("QTac"), "qtac", 3},
      {tav::FourCC("DExe"), "exe", 4},  {tav::FourCC("MooV"), "mov", 5},  {tav::FourCC("AllI"), "alli", 8},
  };
  const auto entries = UFileTypeTranslator::GetEntries();
  ASSERT_EQ(entries.size(), std::size(expected));
  for (std::size_t i = 0; i < entries.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(entries[i].fileType, expected[i].type);
    EXPECT_EQ(entries[i].extension, expected[i].extension);
    const std::string description = tav::ui::GetIndString(3000, expected[i].item);
    EXPECT_FALSE(description.empty());
    EXPECT_EQ(entries[i].DescriptionText(), description);
  }
  EXPECT_EQ(UFileTypeTranslator::FindFileType("Clip.MOV"), tav::FourCC("MooV"));
  for (const char* name : {"a.mp4", "a.M4V", "a.mkv", "a.avi", "a.mts", "a.m2ts", "a.webm", "a.mpg", "a.mpeg", "a.dv",
                           "a.3gp", "a.mxf", "a.flv", "a.wmv", "a.ogv", "a.qt"}) {
    EXPECT_EQ(UFileTypeTranslator::FindFileType(name), tav::FourCC("MooV")) << name;
  }
  EXPECT_EQ(UFileTypeTranslator::FindExtension(tav::FourCC("MooV")), "mov") << "movies are saved as .mov";
  tav::ui::CloseResFile(tav::ui::CurResFile());
}

}  // namespace
