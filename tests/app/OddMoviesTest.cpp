// Odd and damaged movies through the whole program: started on the movie as its start-up
// file, each either opens as a document and exports with H.264 to a movie a reader agrees
// with, or is refused with an alert that names the file. Never a crash or a hang.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include <QTimer>

#include "app/CKestroDoc.h"
#include "app/EntryPoint.h"
#include "framework/widgets/LApplication.h"
#include "framework/widgets/LWindow.h"
#include "platform/client/PlatformBinding.h"
#include "platform/ui/RecordingResponder.h"
#include "tests/support/ExportHelper.h"
#include "tests/support/MediaFixtures.h"
#include "tests/support/OddMovies.h"
#include "tests/support/ProgramApplication.h"
#include "tests/support/WriterFixtures.h"

namespace {

namespace fs = std::filesystem;
using tav::test::OddMovie;

enum class Outcome { Exports, Refused };

struct Row {
  const char* movie;  // an odd movie of tests/support/OddMovies
  Outcome outcome;
};

void PrintTo(const Row& inRow, std::ostream* outStream) { *outStream << inRow.movie; }

const Row kRows[] = {
    {"mov_h264_aac", Outcome::Exports},
    {"mp4_h264_aac", Outcome::Exports},
    {"m4v_h264_aac", Outcome::Exports},
    {"mkv_h264_aac", Outcome::Exports},
    {"mkv_h264_ac3_51", Outcome::Exports},
    {"avi_mpeg4_pcm", Outcome::Exports},
    {"webm_vp8_vorbis", Outcome::Exports},
    {"webm_vp9_opus", Outcome::Exports},
    {"mts_h264_aac", Outcome::Exports},
    {"mpg_mpeg2_mp2", Outcome::Exports},
    {"3gp_h263_aac", Outcome::Exports},
    {"mkv_named_mov", Outcome::Exports},
    {"avi_named_mp4", Outcome::Exports},
    {"odd_width", Outcome::Exports},
    {"odd_height", Outcome::Exports},
    {"anamorphic", Outcome::Exports},
    {"turned_90", Outcome::Exports},
    {"start_offset", Outcome::Exports},
    {"sound_longer", Outcome::Exports},
    {"variable_rate", Outcome::Exports},
    {"sound_51", Outcome::Exports},
    {"sound_u8_mono", Outcome::Exports},
    {"two_video_tracks", Outcome::Exports},
    // A movie without a picture is no document: there is nothing to compress.
    {"sound_only", Outcome::Refused},
    {"text", Outcome::Refused},
    {"empty", Outcome::Refused},
    {"random", Outcome::Refused},
    {"random_mp4", Outcome::Refused},
    {"garbled_movie_atom", Outcome::Refused},
    // Samples past the end of the file make a damaged movie, wherever the cut is; a cut that
    // leaves every sample whole does not.
    {"cut_faststart_header", Outcome::Refused},
    {"cut_faststart_middle", Outcome::Refused},
    {"cut_faststart_before_end", Outcome::Refused},
    {"cut_moov_last_header", Outcome::Refused},
    {"cut_moov_last_middle", Outcome::Refused},
    {"cut_moov_last_before_end", Outcome::Exports},
};

// Ends the process when a case outlives its time: a hang must fail the run, not stall it.
class Watchdog {
 public:
  Watchdog(std::string inWhat, std::chrono::seconds inLimit)
      : mThread([this, what = std::move(inWhat), inLimit] {
          std::unique_lock lock(mMutex);
          if (!mDone.wait_for(lock, inLimit, [this] { return mFinished; })) {
            std::fprintf(stderr, "%s: still running after %lld s\n", what.c_str(),
                         static_cast<long long>(inLimit.count()));
            std::abort();
          }
        }) {}
  ~Watchdog() {
    {
      std::lock_guard lock(mMutex);
      mFinished = true;
    }
    mDone.notify_one();
    mThread.join();
  }

 private:
  std::mutex mMutex;
  std::condition_variable mDone;
  bool mFinished = false;
  std::thread mThread;
};

// Answers the open dialog with nothing, the export dialog with a path, and every box with
// its default (Yes to the width warning).
class BatteryResponder : public tav::ui::RecordingResponder {
 public:
  std::vector<std::string> ChooseFilesToOpen(const tav::ui::OpenFilesRequest&) override { return {}; }
  std::string ChooseFileToSave(const tav::ui::PutFileRequest&) override { return saveTo; }
  std::vector<tav::ui::MessageBoxRequest> Errors() const {
    std::vector<tav::ui::MessageBoxRequest> errors;
    for (const auto& box : MessageBoxes()) {
      if (box.icon == tav::ui::AlertIcon::Stop) errors.push_back(box);
    }
    return errors;
  }
  std::string saveTo;
};

std::string Describe(const std::vector<tav::ui::MessageBoxRequest>& inBoxes) {
  std::string text;
  for (const auto& box : inBoxes) text += "[" + box.caption + "] " + box.text + "\n";
  return text;
}

double Field(const std::map<std::string, std::string>& inFields, const std::string& inKey) {
  const auto found = inFields.find(inKey);
  if (found == inFields.end()) return NAN;
  try {
    return std::stod(found->second);
  } catch (const std::exception&) {
    return NAN;
  }
}

// Width across as shown: the sample aspect applied.
int ShownWidth(const std::map<std::string, std::string>& inVideo) {
  const int width = int(Field(inVideo, "width"));
  const auto aspect = inVideo.find("sample_aspect_ratio");
  if (aspect == inVideo.end()) return width;
  int num = 0, den = 0;
  if (std::sscanf(aspect->second.c_str(), "%d:%d", &num, &den) != 2 || num <= 0 || den <= 0) return width;
  return int(std::lround(double(width) * num / den));
}

// An odd dimension may come out one pixel either way: encoders that subsample chroma want
// even sizes, and rounding either way is what a user accepts.
void ExpectDimension(int inActual, int inExpected, const char* inWhat) {
  if (inExpected % 2) {
    EXPECT_LE(std::abs(inActual - inExpected), 1) << inWhat;
  } else {
    EXPECT_EQ(inActual, inExpected) << inWhat;
  }
}

class OddMoviesTest : public testing::TestWithParam<Row> {
 protected:
  static void SetUpTestSuite() {
    tav::test::EnsureProgramApplication();
    sFolder = tav::test::FreshFolder("odd-movies");
    fs::create_directories(sFolder + "/program");
    fs::create_directories(sFolder + "/exports");
    std::ofstream(sFolder + "/program/Tavrel").put('\0');
    fs::copy_file(fs::read_symlink("/proc/self/exe").parent_path() / "Tavrel.rcc", sFolder + "/program/Tavrel.rcc");
  }

  void SetUp() override { LTickClock::Install([this] { return mTicks++; }); }
  void TearDown() override { LTickClock::Install({}); }

  // Runs the program on the movie. Once a document window shows, places an H.264 setting
  // over the whole time line, exports to inOutput and quits.
  void Run(const std::string& inMovie, const std::string& inOutput) {
    tavrel::StartupEnvironment environment;
    environment.programPath = sFolder + "/program/Tavrel";
    environment.responder = &mResponder;
    mResponder.saveTo = inOutput;
    QTimer watch;
    watch.setInterval(10);
    QObject::connect(&watch, &QTimer::timeout, [this, &watch] {
      auto* app = dynamic_cast<LDocApplication*>(LApplication::GetApplication());
      if (!app || app->GetDocuments().empty()) return;
      auto* doc = dynamic_cast<CKestroDoc*>(app->GetDocuments().front());
      if (!doc || !doc->GetWindow() || !doc->GetWindow()->isVisible()) return;
      // The export runs its own event passes: this must not come round again.
      watch.stop();
      mOpened = true;
      CKestroVideoDocModel& model = doc->GetModel();
      if (model.HasVideo()) {
        model.PlaceVideoSegment(tav::test::MakeVideoSetting(tav::FourCC("avc1"), 0x200, 0), TimeRecord{0, 600});
      }
      doc->ObeyCommand(kCmdExport);
      app->DoQuit(kNoSaveOption);
    });
    watch.start();
    // An event loop that never ends fails the case rather than the whole run.
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, [] { QCoreApplication::quit(); });
    limit.start(40000);
    char program[] = "Tavrel";
    char* argv[] = {program, nullptr};
    tavrel::RunTavrel(1, argv, inMovie, environment);
    EXPECT_TRUE(limit.isActive()) << "the program did not end by itself";
  }

  void ExpectExported(const OddMovie& inMovie, const std::string& inOutput) {
    ASSERT_TRUE(mOpened) << "no document opened; alerts:\n" << Describe(mResponder.MessageBoxes());
    EXPECT_TRUE(mResponder.Errors().empty()) << Describe(mResponder.Errors());
    ASSERT_TRUE(fs::exists(inOutput)) << "no movie exported";
    const tav::test::OddMovieFacts& facts = inMovie.facts;
    const auto video = tav::test::ProbeStream(inOutput, "v:0");
    ASSERT_FALSE(video.empty()) << "no picture in the export";
    // Turned a quarter, the picture is shown the other way up.
    const bool quarter = std::lround(std::abs(Field(video, "rotation"))) % 180 == 90;
    const int shownWidth = quarter ? int(Field(video, "height")) : ShownWidth(video);
    const int shownHeight = quarter ? ShownWidth(video) : int(Field(video, "height"));
    ExpectDimension(shownWidth, facts.shownWidth, "width");
    ExpectDimension(shownHeight, facts.shownHeight, "height");

    // Within one frame (and a little for rounding in the containers).
    const double frame = 1.0 / facts.framesPerSecond + 0.005;
    const double picture = Field(video, "duration");
    const double movie = std::max(facts.pictureSeconds, facts.soundSeconds);
    EXPECT_GE(picture, facts.pictureSeconds - frame) << "picture too short";
    // A picture shorter than the sound may be held to the end of the sound.
    EXPECT_LE(picture, movie + frame) << "picture too long";
    if (facts.soundSeconds > 0) {
      const auto sound = tav::test::ProbeStream(inOutput, "a:0");
      ASSERT_FALSE(sound.empty()) << "the sound was lost";
      EXPECT_NEAR(Field(sound, "duration"), facts.soundSeconds, frame) << "sound length";
      EXPECT_EQ(Field(sound, "channels"), facts.channels) << "channels";
    }
    std::string errors;
    EXPECT_TRUE(tav::test::DecodesCleanly(inOutput, &errors)) << errors;
  }

  void ExpectRefused(const OddMovie& inMovie, const std::string& inOutput) {
    EXPECT_FALSE(mOpened) << "a document opened";
    EXPECT_FALSE(fs::exists(inOutput));
    const auto errors = mResponder.Errors();
    ASSERT_EQ(errors.size(), 1u) << Describe(mResponder.MessageBoxes());
    EXPECT_NE(errors[0].text.find(inMovie.fileName), std::string::npos) << errors[0].text;
  }

  static inline std::string sFolder;
  std::uint32_t mTicks = 1;
  BatteryResponder mResponder;
  bool mOpened = false;
};

TEST_P(OddMoviesTest, ExportsRightOrIsRefusedWithItsAlert) {
  const Row& row = GetParam();
  const OddMovie& movie = tav::test::OddMovieNamed(row.movie);
  SCOPED_TRACE(movie.fileName + ": " + movie.what);
  std::string path;
  ASSERT_EQ(tav::test::WriteOddMovie(sFolder, movie, &path), "");
  const std::string output = sFolder + "/exports/" + movie.name + " export.mov";
  {
    const Watchdog watchdog(movie.name, std::chrono::seconds(90));
    Run(path, output);
  }
  if (row.outcome == Outcome::Exports) {
    ASSERT_FALSE(movie.damaged) << "a damaged movie has no facts to check an export against";
    ExpectExported(movie, output);
  } else {
    ExpectRefused(movie, output);
  }
}

INSTANTIATE_TEST_SUITE_P(Battery, OddMoviesTest, testing::ValuesIn(kRows),
                         [](const testing::TestParamInfo<Row>& inInfo) { return std::string(inInfo.param.movie); });

// Two exports into one folder at the same moment, as two programs would make them: each
// must end with a whole movie of its own source and leave nothing else behind. The sources
// differ in size and length, so that one export's frames in the other's file show.
TEST(OddMoviesTogether, TwoExportsIntoOneFolderAtOnceBothDecodeFully) {
  struct Job {
    std::string source, output, picture;
    int width, height;
    double seconds;
  };
  const std::string folder = tav::test::FreshFolder("odd-movies-together");
  const Job jobs[] = {{folder + "/First Source.mov", folder + "/First.mov", "testsrc2", 640, 480, 4},
                      {folder + "/Second Source.mov", folder + "/Second.mov", "smptebars", 480, 272, 3}};
  for (const Job& job : jobs) {
    std::string output;
    const std::string seconds = std::to_string(int(job.seconds));
    ASSERT_EQ(tav::test::RunCommand("ffmpeg -nostdin -v error -y -f lavfi -i " + job.picture + "=size=" +
                                        std::to_string(job.width) + "x" + std::to_string(job.height) +
                                        ":rate=25:duration=" + seconds + " -f lavfi -i sine=sample_rate=48000:duration=" +
                                        seconds + " -c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a aac '" +
                                        job.source + "' 2>&1",
                                    &output),
              0)
        << output;
  }

  // Both wait on the pipe, so that they start together.
  int start[2];
  ASSERT_EQ(pipe(start), 0);
  std::vector<pid_t> children;
  for (const Job& job : jobs) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      close(start[1]);
      char go;
      if (read(start[0], &go, 1) != 1) _exit(3);
      if (tav::client::PlatformBinding::Initialize(0) != 0) _exit(4);
      tav::test::ExportPlan plan;
      plan.video.push_back({tav::test::MakeVideoSetting(tav::FourCC("avc1"), 0x200, 0), 0, job.seconds});
      const tav::OSErr result = tav::test::ExportMovie(job.source, job.output, plan);
      if (result != 0) std::fprintf(stderr, "export to %s: %d\n", job.output.c_str(), int(result));
      _exit(result == 0 ? 0 : 1);
    }
    children.push_back(child);
  }
  close(start[0]);
  ASSERT_EQ(write(start[1], "gogo", 2), 2);
  close(start[1]);

  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
  for (const pid_t child : children) {
    int status = 0;
    while (waitpid(child, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
        ADD_FAILURE() << "an export did not end";
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "export process ended with status " << status;
  }
  for (const Job& job : jobs) {
    SCOPED_TRACE(job.output);
    const auto video = tav::test::ProbeStream(job.output, "v:0", true);
    EXPECT_EQ(Field(video, "width"), job.width);
    EXPECT_EQ(Field(video, "height"), job.height);
    EXPECT_EQ(Field(video, "nb_read_frames"), job.seconds * 25);
    EXPECT_NEAR(Field(tav::test::ProbeStream(job.output, "a:0"), "duration"), job.seconds, 0.045);
    std::string errors;
    EXPECT_TRUE(tav::test::DecodesCleanly(job.output, &errors)) << errors;
  }
  EXPECT_EQ(tav::test::FolderEntries(folder),
            (std::vector<std::string>{"First Source.mov", "First.mov", "Second Source.mov", "Second.mov"}));
}

}  // namespace
