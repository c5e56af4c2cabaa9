// The watermark library on a folder of 500 PNG and JPEG images up to 4000 x 3000 (made by
// the benchmark on its first run and kept in /tmp for later runs): the time until the first
// screenful of thumbnails is drawn and until all 500 are cached, the cache's memory, the
// process's peak memory, and the longest pass of the event loop while they load (how long
// the window could not answer a click).
// Run: QT_QPA_PLATFORM=offscreen build/bin/bench_thumbnails
#include <benchmark/benchmark.h>

#include <QColor>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QThread>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>

#include "framework/widgets/LLayout.h"
#include "framework/widgets/LPeriodical.h"
#include "framework/widgets/LWindow.h"
#include "platform/client/FileSpec.h"
#include "platform/client/PlatformBinding.h"
#include "platform/ui/ResourceFile.h"
#include "settings/ListFolder.h"
#include "tests/support/ProgramApplication.h"
#include "views/CImageCache.h"
#include "views/CThumbsView.h"

namespace {

namespace fs = std::filesystem;

constexpr int kImageCount = 500;
const fs::path kProgram = "/tmp/tavrel-thumbnail-bench";

const QByteArray kWindow = R"({"class": "wind", "id": 1, "frame": [0, 0, 500, 400], "panes": [
  {"class": "Vthm", "id": "Vthm", "frame": [0, 0, 320, 300]},
  {"class": "push", "id": "sIMP", "message": "sIMP", "frame": [400, 0, 80, 24]},
  {"class": "push", "id": "sDEL", "message": "sDEL", "frame": [400, 30, 80, 24]}]})";

// Every tenth image is a 4000 x 3000 photo size; the rest range from 300 to 2000 wide.
void MakeFolder(const fs::path& inFolder) {
  const fs::path done = kProgram / "made";
  if (fs::exists(done)) return;
  fs::remove_all(inFolder);
  fs::create_directories(inFolder);
  for (int i = 0; i < kImageCount; ++i) {
    const bool large = i % 10 == 0;
    const int width = large ? 4000 : 300 + (i * 37) % 1700;
    const int height = large ? 3000 : 200 + (i * 53) % 1300;
    QImage image(width, height, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, width, height);
    gradient.setColorAt(0, QColor::fromHsv((i * 29) % 360, 200, 230));
    gradient.setColorAt(1, QColor::fromHsv((i * 71) % 360, 255, 90));
    painter.fillRect(image.rect(), gradient);
    painter.drawEllipse(QRect(width / 4, height / 4, width / 2, height / 2));
    painter.end();
    const bool png = i % 2 == 0;
    image.save(QString::fromStdString((inFolder / ("image" + std::to_string(i) + (png ? ".png" : ".jpg"))).string()),
               png ? "PNG" : "JPEG", png ? -1 : 85);
  }
  std::ofstream(done) << "made\n";
}

double ThreadCpuMs() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

double PeakResidentMB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
  }
  return 0;
}

void BM_WatermarkFolder(benchmark::State& ioState) {
  const fs::path folder = kProgram / tav::ui::GetIndString(1002, kWatermarkFolderItem);
  MakeFolder(folder);
  for (auto _ : ioState) {
    CImageCache cache(100, 100);
    LWindow* window = ULayout::CreateWindow(kWindow, nullptr);
    auto* thumbs = window->RequirePane<CThumbsView>(Code("Vthm"));
    thumbs->SetImageCache(&cache);
    window->show();
    QElapsedTimer clock;
    clock.start();
    double firstScreen = -1;
    qint64 longestPass = 0;
    qint64 firstPass = -1;
    double longestPassCpu = 0;
    std::size_t cacheBytes = 0;
    const ArrayIndex visible = 8;  // two columns of four rows in 300 pixels
    auto firstScreenDone = [&] {
      if (thumbs->GetItems().GetCount() < visible) return false;
      for (ArrayIndex i = 1; i <= visible; ++i) {
        if (!cache.IsCached(thumbs->GetItems()[i])) return false;
      }
      return true;
    };
    while (true) {
      QElapsedTimer pass;
      pass.start();
      const double cpuBefore = ThreadCpuMs();
      LPeriodical::RunPass();
      QCoreApplication::processEvents();
      thumbs->repaint();
      // The first pass scans the folder (500 files) and lays out the grid.
      if (firstPass < 0)
        firstPass = pass.elapsed();
      else
      {
        longestPass = std::max(longestPass, pass.elapsed());
        longestPassCpu = std::max(longestPassCpu, ThreadCpuMs() - cpuBefore);
      }
      cacheBytes = std::max(cacheBytes, cache.MemoryInUse());
      if (firstScreen < 0 && firstScreenDone()) firstScreen = double(clock.nsecsElapsed()) / 1e6;
      if (cache.GetEntries().size() >= kImageCount && cache.CountPending() == 0) break;
      if (clock.elapsed() > 600000) break;
      QThread::msleep(1);
    }
    const double all = double(clock.nsecsElapsed()) / 1e6;
    ioState.counters["first_screen_ms"] = firstScreen;
    ioState.counters["all_500_ms"] = all;
    ioState.counters["cache_KiB"] = double(cacheBytes) / 1024.0;
    ioState.counters["first_pass_ms"] = double(firstPass);
    ioState.counters["longest_later_pass_ms"] = double(longestPass);
    // The same pass in the window thread's own processor time: the rest is waiting for a core.
    ioState.counters["longest_later_pass_cpu_ms"] = longestPassCpu;
    ioState.counters["peak_rss_MiB"] = PeakResidentMB();
    std::size_t failed = 0;
    for (const SImageData& entry : cache.GetEntries()) {
      if (!entry.data.isEmpty()) continue;
      ++failed;
      fprintf(stderr, "no thumbnail: %s\n", tav::client::SpecName(entry.file.name).c_str());
    }
    ioState.counters["failed"] = double(failed);
    delete window;
  }
}
BENCHMARK(BM_WatermarkFolder)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  tav::test::EnsureProgramApplication();
  if (tav::client::PlatformBinding::Initialize(0) != 0) return 1;
  const fs::path bin = fs::read_symlink("/proc/self/exe").parent_path();
  if (tav::ui::OpenResourceFileAt((bin / "Tavrel.rcc").string()) == tav::ui::kNoResourceFile) return 1;
  URegistrar::RegisterFrameworkClasses();
  URegistrar::Register<CThumbsView>(kThumbsViewClass);
  tavrel::SetProgramFolderForLists(kProgram);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
