// Drawing the time line: a 400 s movie with 200 cuts (and so 201 video segments), one full
// redraw of a 1024-pixel strip per iteration at each zoom. Run with the offscreen platform.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include <QApplication>
#include <QImage>

#include "framework/core/UFileTypeTranslator.h"
#include "framework/widgets/LApplication.h"
#include "model/CKestroVideoDocModel.h"
#include "platform/client/PlatformBinding.h"
#include "tests/support/ExportHelper.h"
#include "tests/support/MediaFixtures.h"
#include "views/CVideoList.h"

namespace {

struct TimeLineFixture {
  CKestroVideoDocModel model;
  QWidget window;
  CVideoList* list = nullptr;
};

TimeLineFixture* gFixture = nullptr;

void BM_FullRedraw(benchmark::State& ioState) {
  CVideoList& list = *gFixture->list;
  list.SetZoom(std::int32_t(ioState.range(0)));
  // Somewhere in the middle of the movie, where segments and cuts lie on both sides.
  list.ScrollImageTo(std::max(0, list.GetImageSize().width / 2 - list.width() / 2), 0, false);
  // Rendering into an image runs the whole paint, with or without a window system.
  QImage target(list.size(), QImage::Format_ARGB32_Premultiplied);
  const std::int64_t before = list.CountRedraws();
  for (auto _ : ioState) list.render(&target);
  if (list.CountRedraws() == before) ioState.SkipWithError("the time line was not drawn");
  ioState.counters["segments"] = double(gFixture->model.CountVideoSegments());
  ioState.counters["cuts"] = double(gFixture->model.CountTimeRanges());
}
BENCHMARK(BM_FullRedraw)->Arg(1)->Arg(8)->Arg(64)->Arg(512)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  LQtApplication app(argc, argv);
  if (tav::client::PlatformBinding::Initialize(0) != 0) {
    std::fprintf(stderr, "the media library did not load\n");
    return 1;
  }
  UFileTypeTranslator::RegisterFileType(tav::FourCC("MooV"), "mov", "Movie");
  const std::string folder = tav::test::FreshFolder("bench-timeline");
  const std::string movie = folder + "/long.mov";
  if (tav::test::RunCommand("ffmpeg -v error -y -f lavfi -i testsrc2=size=64x48:rate=2:duration=400 -c:v libx264 '" +
                            movie + "'") != 0) {
    std::fprintf(stderr, "ffmpeg could not make the movie\n");
    return 1;
  }
  auto fixture = std::make_unique<TimeLineFixture>();
  gFixture = fixture.get();
  if (!fixture->model.OpenSource(tav::test::SpecOf(movie))) return 1;
  fixture->model.PlaceVideoSegment(tav::test::MakeVideoSetting(tav::FourCC("jpeg"), 0x200, 0), TimeRecord{0, 600});
  for (int i = 0; i < 200; ++i) {
    fixture->model.AddTimeRange(TimeRange{{(2 * i + 1) * 600 + 150, 600}, {(2 * i + 1) * 600 + 450, 600}});
  }
  fixture->window.resize(1024, 128);
  fixture->list = new CVideoList(Code("vcST"), &fixture->window, nullptr);
  fixture->list->setGeometry(0, 0, 1024, 128);
  fixture->window.show();
  fixture->list->SetModel(&fixture->model);

  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  fixture->list->SetModel(nullptr);
  fixture.reset();
  tav::client::PlatformBinding::Terminate();
  std::filesystem::remove_all(folder);
  return 0;
}
