// Exports that run at the same time in one folder, exports killed by a signal, and the
// names of their temporary files. The parallel and killed exports run in child processes
// of this same program (the test "ExportChild.RunsTheExportItsParentAsks", which does
// nothing unless its parent set the environment), because the media library is called from
// one thread only.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "tests/support/ExportHelper.h"
#include "tests/support/WriterFixtures.h"

extern char** environ;

namespace {

using namespace tav::test;
using namespace std::chrono_literals;

constexpr tav::OSType kJpeg = tav::FourCC("jpeg");
constexpr const char* kSourceVariable = "TAVREL_CHILD_SOURCE";
constexpr const char* kOutputVariable = "TAVREL_CHILD_OUTPUT";
constexpr const char* kStartedVariable = "TAVREL_CHILD_STARTED";

// Slows the run down so that two runs overlap and a signal finds one in the middle; drops a
// marker file once the video pass has begun.
class PacedProgress : public IConversionProgress {
 public:
  explicit PacedProgress(std::string inMarker) : mMarker(std::move(inMarker)) {}
  void Open(const tav::FSSpec&) override {}
  void SetCaption(std::int16_t inItem) override {
    if (inItem == kCaptionVideoPass && !mMarker.empty()) std::ofstream(mMarker) << "started";
  }
  void SetProgress(std::int32_t) override {}
  void SetGraphMode(std::int32_t) override {}
  void AddVideoSample(std::int32_t, std::int32_t, bool) override {}
  void AddSoundSample(std::int32_t, std::int32_t) override {}
  bool IsCancelRequested() override {
    std::this_thread::sleep_for(5ms);
    return false;
  }
  void Close() override {}

 private:
  std::string mMarker;
};

TEST(ExportChild, RunsTheExportItsParentAsks) {
  const char* source = std::getenv(kSourceVariable);
  const char* output = std::getenv(kOutputVariable);
  if (!source || !output) GTEST_SKIP() << "run by the tests below in a child process";
  const char* started = std::getenv(kStartedVariable);
  PacedProgress progress(started ? started : "");
  ExportPlan plan;
  plan.video = {{MakeVideoSetting(kJpeg, tav::kQualityNormal, 30), 0, 4}};
  plan.services.progress = &progress;
  ASSERT_EQ(ExportMovie(source, output, plan), 0);
}

// A child running the export above, with the three signals at their default actions.
pid_t SpawnExport(const std::string& inSource, const std::string& inOutput, const std::string& inStarted = "") {
  std::vector<std::string> environment;
  for (char** entry = environ; *entry; ++entry) environment.emplace_back(*entry);
  environment.push_back(std::string(kSourceVariable) + "=" + inSource);
  environment.push_back(std::string(kOutputVariable) + "=" + inOutput);
  if (!inStarted.empty()) environment.push_back(std::string(kStartedVariable) + "=" + inStarted);
  std::vector<char*> envp;
  for (std::string& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);
  std::string program = "/proc/self/exe";
  std::string filter = "--gtest_filter=ExportChild.RunsTheExportItsParentAsks";
  char* argv[] = {program.data(), filter.data(), nullptr};

  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults;
  sigemptyset(&defaults);
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&defaults, signal);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
  pid_t child = -1;
  const int spawned = posix_spawn(&child, program.c_str(), nullptr, &attributes, argv, envp.data());
  posix_spawnattr_destroy(&attributes);
  return spawned == 0 ? child : -1;
}

int Wait(pid_t inChild) {
  int status = 0;
  while (waitpid(inChild, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

class ConcurrentExportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    mFolder = FreshFolder(std::string("concurrent-") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
  }

  // 4 s at 30 fps of one solid colour.
  std::string Source(const std::string& inName, int inWidth, int inHeight, Rgba inColour) {
    MovieSpec spec;
    spec.width = inWidth;
    spec.height = inHeight;
    spec.colors.assign(120, inColour);
    const std::string path = mFolder + "/" + inName;
    EXPECT_EQ(WriteMovie(path, spec), "");
    return path;
  }

  std::vector<std::string> TemporaryLeftovers() const {
    std::vector<std::string> found;
    for (const std::string& entry : FolderEntries(mFolder)) {
      if (entry.ends_with(".tmp") || entry.starts_with(".")) found.push_back(entry);
    }
    return found;
  }

  // The first frame of a movie as RGB bytes.
  static std::string FirstFrame(const std::string& inPath) {
    std::string pixels;
    RunCommand("ffmpeg -nostdin -v error -i '" + inPath + "' -frames:v 1 -f rawvideo -pix_fmt rgb24 -", &pixels);
    return pixels;
  }

  std::string mFolder;
};

TEST_F(ConcurrentExportTest, TwoExportsIntoOneFolderAtOnceBothComeOutWhole) {
  struct Job {
    std::string source, output;
    int width, height;
    Rgba colour;
    pid_t child = -1;
  };
  Job jobs[] = {{Source("red.mov", 160, 120, {220, 30, 30}), mFolder + "/red out.mov", 160, 120, {220, 30, 30}},
                {Source("blue.mov", 96, 64, {30, 30, 220}), mFolder + "/blue out.mov", 96, 64, {30, 30, 220}}};
  for (Job& job : jobs) ASSERT_GT(job.child = SpawnExport(job.source, job.output), 0);
  for (Job& job : jobs) {
    const int status = Wait(job.child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << job.output << " status " << status;
  }
  for (const Job& job : jobs) {
    SCOPED_TRACE(job.output);
    const auto stream = ProbeStream(job.output, "v:0");
    EXPECT_EQ(stream.count("width") ? std::stoi(stream.at("width")) : -1, job.width);
    EXPECT_EQ(stream.count("height") ? std::stoi(stream.at("height")) : -1, job.height);
    EXPECT_EQ(ProbePackets(job.output, "v:0").size(), 120u);
    EXPECT_TRUE(DecodesCleanly(job.output));
    const std::string pixels = FirstFrame(job.output);
    ASSERT_EQ(pixels.size(), std::size_t(job.width * job.height * 3));
    const std::size_t middle = (std::size_t(job.height / 2) * job.width + job.width / 2) * 3;
    EXPECT_NEAR(std::uint8_t(pixels[middle]), job.colour.r, 24);
    EXPECT_NEAR(std::uint8_t(pixels[middle + 2]), job.colour.b, 24);
  }
  EXPECT_TRUE(TemporaryLeftovers().empty()) << ::testing::PrintToString(TemporaryLeftovers());
}

class KilledExport : public ConcurrentExportTest, public ::testing::WithParamInterface<int> {};

TEST_P(KilledExport, RemovesItsTemporaryFileAndEndsByTheSignal) {
  const int signal = GetParam();
  const std::string source = Source("source.mov", 160, 120, {40, 200, 40});
  const std::string output = mFolder + "/out.mov";
  const std::string started = mFolder + "/started";
  const pid_t child = SpawnExport(source, output, started);
  ASSERT_GT(child, 0);
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (!std::filesystem::exists(started) && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(5ms);
  const bool running = std::filesystem::exists(started);
  if (running) {
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(TemporaryLeftovers().size(), 1u) << "the export writes its temporary file";
  }
  kill(child, running ? signal : SIGKILL);
  const int status = Wait(child);
  ASSERT_TRUE(running) << "the export never began its video pass";
  ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
  EXPECT_EQ(WTERMSIG(status), signal) << "the signal's own action ends the process";
  EXPECT_TRUE(TemporaryLeftovers().empty()) << ::testing::PrintToString(TemporaryLeftovers());
  EXPECT_FALSE(std::filesystem::exists(output));
}

INSTANTIATE_TEST_SUITE_P(Signals, KilledExport, ::testing::Values(SIGTERM, SIGINT, SIGHUP),
                         [](const auto& inInfo) { return std::string(sigabbrev_np(inInfo.param)); });

TEST_F(ConcurrentExportTest, StaleTemporaryFilesAreNeitherUsedNorTouched) {
  // What a killed run leaves: the old fixed name and a unique one.
  for (const char* stale : {"Tavrel export.tmp", "Tavrel export-abc123.tmp"}) std::ofstream(mFolder + "/" + stale) << "stale";
  MovieSpec spec;
  spec.colors.assign(10, Rgba{128, 128, 128});
  const std::string source = mFolder + "/source.mov";
  ASSERT_EQ(WriteMovie(source, spec), "");
  ExportPlan plan;
  plan.video = {{MakeVideoSetting(kJpeg, tav::kQualityNormal, 30), 0, 1}};
  ASSERT_EQ(ExportMovie(source, mFolder + "/out.mov", plan), 0);
  EXPECT_TRUE(DecodesCleanly(mFolder + "/out.mov"));
  EXPECT_EQ(TemporaryLeftovers(), (std::vector<std::string>{"Tavrel export-abc123.tmp", "Tavrel export.tmp"}));
  for (const char* stale : {"Tavrel export.tmp", "Tavrel export-abc123.tmp"}) {
    const auto bytes = ReadFileBytes(mFolder + "/" + stale);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "stale");
  }
}

TEST_F(ConcurrentExportTest, ATemporaryPathThatDoesNotFitAnFSSpecFailsAsABadName) {
  MovieSpec spec;
  spec.colors.assign(5, Rgba{128, 128, 128});
  const std::string source = mFolder + "/source.mov";
  ASSERT_EQ(WriteMovie(source, spec), "");
  // The output's own path fits in 255 bytes; the temporary name beside it does not.
  const std::string output = "/o.mov";
  std::string folder = mFolder + "/";
  folder += std::string(255 - output.size() - folder.size(), 'd');
  ASSERT_EQ((folder + output).size(), 255u);
  std::filesystem::create_directory(folder);
  ExportPlan plan;
  plan.video = {{MakeVideoSetting(kJpeg, tav::kQualityNormal, 30), 0, 1}};
  EXPECT_EQ(ExportMovie(source, folder + output, plan), tav::err::kBadName);
  EXPECT_TRUE(FolderEntries(folder).empty()) << ::testing::PrintToString(FolderEntries(folder));
}

}  // namespace
