// The video settings list on a folder of 1,000 settings files: the first fill (a scan that
// reads every file once to see whether it can be used), a poll that finds one file added
// (a scan that reads only the new file), and a poll that finds nothing changed, which must
// neither rescan nor read any file (counters "reloads" and "reads" per iteration).
// Run: QT_QPA_PLATFORM=offscreen build/bin/bench_settings_list
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <QByteArray>
#include <filesystem>
#include <string>

#include "framework/core/UFileTypeTranslator.h"
#include "framework/widgets/LLayout.h"
#include "framework/widgets/LPeriodical.h"
#include "framework/widgets/LWindow.h"
#include "platform/client/PlatformBinding.h"
#include "platform/client/SettingsContainers.h"
#include "platform/ui/ResourceFile.h"
#include "settings/CVideoCodecList.h"
#include "settings/ListFolder.h"
#include "settings/SettingsFiles.h"
#include "tests/support/ProgramApplication.h"

namespace {

namespace fs = std::filesystem;

// Used both as the number of files main writes and as the least count BM_FirstFill accepts after a
// reload.
constexpr int kFileCount = 1000;

// ListWindow looks up the pane "codV" as a CVideoCodecList, so its class code must match the one
// main registers for CVideoCodecList before any window is built.
const QByteArray kWindow = R"({"class": "wind", "id": 1, "frame": [0, 0, 500, 400], "panes": [
  {"class": "Vcod", "id": "codV", "frame": [0, 0, 320, 300]},
  {"class": "push", "id": "cNEW", "message": "cNEW", "frame": [400, 0, 80, 24]},
  {"class": "push", "id": "cEDT", "message": "cEDT", "frame": [400, 30, 80, 24]},
  {"class": "push", "id": "cDEL", "message": "cDEL", "frame": [400, 60, 80, 24]}]})";

// Set by main before any benchmark runs; BM_PollFindsOneAdded writes its new files here.
fs::path gFolder;
// Counts across every iteration and run, so each added file gets a new name; added files stay
// until main removes the folder, so the list keeps growing by one per iteration.
int gAdded = 0;

// Writes one video settings file whose record has codec type "jpeg"; the ".QTcd" names used with
// it match the file type main registers.
void WriteSetting(const fs::path& inPath) {
  tav::client::VideoSettingsRecord record;
  record.spatial.codecType = tav::FourCC("jpeg");
  const auto container = tav::client::MakeVideoSettingsContainer(record);
  tavrel::CreateSettingsFile(*tavrel::SpecOfPath(inPath), tavrel::kVideoSettingsFileType, container.get());
}

// The window is deleted in the destructor; list is not deleted on its own and must not be used
// once the window is gone.
struct ListWindow {
  ListWindow()
      : window(ULayout::CreateWindow(kWindow, nullptr)), list(window->RequirePane<CVideoCodecList>(Code("codV"))) {}
  ~ListWindow() { delete window; }
  LWindow* window;
  CVideoCodecList* list;
};

// Building the window and checking the count are kept out of the timing, so only Reload and
// reading the count are measured; "<" rather than "!=" allows for files added by
// BM_PollFindsOneAdded.
void BM_FirstFill(benchmark::State& ioState) {
  for (auto _ : ioState) {
    ioState.PauseTiming();
    ListWindow made;
    ioState.ResumeTiming();
    made.list->Reload();
    benchmark::DoNotOptimize(made.list->GetItems().GetCount());
    ioState.PauseTiming();
    if (made.list->GetItems().GetCount() < kFileCount) ioState.SkipWithError("files missing from the list");
    ioState.ResumeTiming();
  }
}

// The first RunPass does the initial fill, so its content checks are left out of the "reads"
// baseline.
void BM_PollFindsOneAdded(benchmark::State& ioState) {
  StFakeTickClock clock;
  ListWindow made;
  LPeriodical::RunPass();
  const auto reads = made.list->CountContentChecks();
  for (auto _ : ioState) {
    ioState.PauseTiming();
    WriteSetting(gFolder / ("Added " + std::to_string(++gAdded) + ".QTcd"));
    // One tick past the poll interval makes the next pass due to poll, so each timed pass should
    // find exactly the file just written.
    clock.Advance(SFileListGeometry::kPollTicks + 1);
    ioState.ResumeTiming();
    LPeriodical::RunPass();
  }
  ioState.counters["reads"] =
      benchmark::Counter(double(made.list->CountContentChecks() - reads), benchmark::Counter::kAvgIterations);
}

// Nothing is written between passes, so any change in either counter, averaged per iteration,
// comes from a poll that rescanned or read a file although the folder did not change.
void BM_PollUnchanged(benchmark::State& ioState) {
  StFakeTickClock clock;
  ListWindow made;
  LPeriodical::RunPass();
  const auto reloads = made.list->CountReloads();
  const auto reads = made.list->CountContentChecks();
  for (auto _ : ioState) {
    clock.Advance(SFileListGeometry::kPollTicks + 1);
    LPeriodical::RunPass();
  }
  ioState.counters["reloads"] =
      benchmark::Counter(double(made.list->CountReloads() - reloads), benchmark::Counter::kAvgIterations);
  ioState.counters["reads"] =
      benchmark::Counter(double(made.list->CountContentChecks() - reads), benchmark::Counter::kAvgIterations);
}

BENCHMARK(BM_FirstFill)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PollFindsOneAdded)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PollUnchanged)->Unit(benchmark::kMicrosecond);

}  // namespace

// Order matters: the platform and resource file come first, the file type and classes must be
// registered before ULayout builds a window, and all files exist before any benchmark runs.
int main(int argc, char** argv) {
  // Set only when unset, so a platform given in the environment wins.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  tav::test::EnsureProgramApplication();
  if (tav::client::PlatformBinding::Initialize(0) != 0) return 1;
  // Reads the executable's path through Linux's /proc; the resource file must lie beside the
  // binary.
  const fs::path bin = fs::read_symlink("/proc/self/exe").parent_path();
  const auto resources = tav::ui::OpenResourceFileAt((bin / "Tavrel.rcc").string());
  if (resources == tav::ui::kNoResourceFile) return 1;
  UFileTypeTranslator::RegisterFileType(tav::FourCC("QTcd"), "QTcd", "Video settings");
  URegistrar::RegisterFrameworkClasses();
  URegistrar::Register<CVideoCodecList>(kVideoCodecListClass);

  // Naming the folder by process id keeps parallel runs apart.
  const fs::path program = fs::temp_directory_path() / ("tavrel-settings-bench-" + std::to_string(getpid()));
  gFolder = program / "Settings";
  fs::create_directories(gFolder);
  tavrel::SetProgramFolderForLists(program);
  for (int i = 0; i < kFileCount; ++i) WriteSetting(gFolder / ("Setting " + std::to_string(i) + ".QTcd"));

  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // Removes the 1,000 files and any added during the polls.
  fs::remove_all(program);
  tav::client::PlatformBinding::Terminate();
  return 0;
}
