// Playback in the preview: a 1280 x 720, 30 fps H.264 movie played for 10 s at fit zoom in
// a 1024 x 640 preview, counting the frames actually drawn; once plain and once in the
// split comparison with one blur. Also the time from opening the movie to its first drawn
// frame. Run under a display (xvfb-run) or the offscreen platform.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include <QApplication>
#include <QElapsedTimer>

#include "framework/core/UFileTypeTranslator.h"
#include "framework/widgets/LApplication.h"
#include "model/CKestroVideoDocModel.h"
#include "platform/client/Platform.h"
#include "platform/client/PlatformBinding.h"
#include "tav/EffectTypes.h"
#include "tests/support/MediaFixtures.h"
#include "views/CMoviePreview.h"
#include "views/CVideoList.h"

namespace {

double PlayFor(CKestroVideoDocModel& ioModel, CMoviePreview& ioPreview, int inSeconds) {
  ioModel.GoToStart();
  const std::int64_t before = ioPreview.CountPictureDraws();
  ioModel.Play();
  QElapsedTimer clock;
  clock.start();
  while (clock.elapsed() < inSeconds * 1000) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    // The movie may end before the time is up: play it again.
    if (!ioModel.IsPlaying()) ioModel.Play();
  }
  ioModel.Stop();
  return double(ioPreview.CountPictureDraws() - before) * 1000.0 / double(clock.elapsed());
}

}  // namespace

int main(int argc, char** argv) {
  LQtApplication app(argc, argv);
  if (tav::client::PlatformBinding::Initialize(0) != 0) {
    std::fprintf(stderr, "the media library did not load\n");
    return 1;
  }
  UFileTypeTranslator::RegisterFileType(tav::FourCC("MooV"), "mov", "Movie");
  const std::string folder = tav::test::FreshFolder("bench-playback");
  const std::string movie = folder + "/hd.mov";
  const std::string made = "ffmpeg -v error -y -f lavfi -i testsrc2=size=1280x720:rate=30:duration=12 "
                           "-c:v libx264 -pix_fmt yuv420p -g 30 '" + movie + "'";
  if (tav::test::RunCommand(made) != 0) {
    std::fprintf(stderr, "ffmpeg could not make the movie\n");
    return 1;
  }

  QWidget window;
  window.resize(1024, 640);
  window.show();
  QElapsedTimer opening;
  opening.start();
  CKestroVideoDocModel model;
  if (!model.OpenSource(tav::test::SpecOf(movie))) return 1;
  auto* preview = new CMoviePreview(Code("mvPV"), &window, nullptr);
  preview->setGeometry(0, 0, 1024, 640);
  preview->show();
  preview->ListenToMessage(kMsgZoomFit, nullptr);
  preview->SetModel(&model);
  preview->repaint();
  const double openMs = double(opening.nsecsElapsed()) / 1e6;
  preview->StartRepeating();

  const double plain = PlayFor(model, *preview, 10);

  // The time line under the preview, zoomed in so that it pages along while following.
  window.resize(1024, 768);
  auto* timeLine = new CVideoList(Code("vcST"), &window, nullptr);
  timeLine->setGeometry(0, 640, 1024, 128);
  timeLine->show();
  timeLine->SetModel(&model);
  timeLine->SetZoom(512);
  const std::int64_t lineDraws = timeLine->CountRedraws();
  const double withTimeLine = PlayFor(model, *preview, 10);
  const std::int64_t lineDrawn = timeLine->CountRedraws() - lineDraws;

  tav::AtomContainer blur = nullptr;
  tav::MakeDefaultEffectDescription(tav::kBlurEffect, &blur);
  model.AddFilter(blur);
  std::int32_t tab = 2;
  preview->ListenToMessage(kMsgPreviewMode, &tab);
  const double split = PlayFor(model, *preview, 10);

  std::printf("open to first frame: %.1f ms\n", openMs);
  std::printf("frames drawn per second, fit zoom: %.1f\n", plain);
  std::printf("frames drawn per second, split comparison with one blur: %.1f\n", split);
  std::printf("frames drawn per second, time line following at 512 px/s: %.1f (time line painted %lld times)\n",
              withTimeLine, static_cast<long long>(lineDrawn));
  timeLine->SetModel(nullptr);
  preview->SetModel(nullptr);
  tav::client::PlatformBinding::Terminate();
  std::filesystem::remove_all(folder);
  return 0;
}
