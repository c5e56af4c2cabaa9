// Playback with a filter chain: a 1280 x 720, 30 fps H.264 movie played for 10 s at fit
// zoom in a 1024 x 640 preview with the Filtered tab showing, the window's filter chain
// holding a blur and a brightness and contrast filter; frames actually drawn per second, and
// how often the chain redrew its sample pictures meanwhile. Run under a display (xvfb-run)
// or the offscreen platform.
#include <cstdio>
#include <filesystem>
#include <string>

#include <QApplication>
#include <QElapsedTimer>

#include "effects/CFilterList.h"
#include "framework/core/UFileTypeTranslator.h"
#include "framework/widgets/LApplication.h"
#include "framework/widgets/LLayout.h"
#include "framework/widgets/LWindow.h"
#include "model/CKestroVideoDocModel.h"
#include "platform/client/Platform.h"
#include "platform/client/PlatformBinding.h"
#include "tav/EffectTypes.h"
#include "tests/support/MediaFixtures.h"
#include "views/CMoviePreview.h"

namespace {

double PlayFor(CKestroVideoDocModel& ioModel, CMoviePreview& ioPreview, int inSeconds) {
  ioModel.GoToStart();
  const std::int64_t before = ioPreview.CountPictureDraws();
  ioModel.Play();
  QElapsedTimer clock;
  clock.start();
  while (clock.elapsed() < inSeconds * 1000) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    if (!ioModel.IsPlaying()) ioModel.Play();
  }
  ioModel.Stop();
  return double(ioPreview.CountPictureDraws() - before) * 1000.0 / double(clock.elapsed());
}

tav::AtomContainer DefaultEffect(tav::OSType inType) {
  tav::AtomContainer effect = nullptr;
  tav::MakeDefaultEffectDescription(inType, &effect);
  return effect;
}

}  // namespace

int main(int argc, char** argv) {
  LQtApplication app(argc, argv);
  if (tav::client::PlatformBinding::Initialize(0) != 0) {
    std::fprintf(stderr, "the media library did not load\n");
    return 1;
  }
  UFileTypeTranslator::RegisterFileType(tav::FourCC("MooV"), "mov", "Movie");
  URegistrar::RegisterFrameworkClasses();
  URegistrar::Register<CMoviePreview>(Code("mvPV"));
  URegistrar::Register<CFilterList>(kFilterListClass);
  const std::string folder = tav::test::FreshFolder("bench-filter-playback");
  const std::string movie = folder + "/hd.mov";
  const std::string made = "ffmpeg -v error -y -f lavfi -i testsrc2=size=1280x720:rate=30:duration=12 "
                           "-c:v libx264 -pix_fmt yuv420p -g 30 '" + movie + "'";
  if (tav::test::RunCommand(made) != 0) {
    std::fprintf(stderr, "ffmpeg could not make the movie\n");
    return 1;
  }

  LWindow* window = ULayout::CreateWindow(R"({"class": "wind", "id": 80, "frame": [0, 0, 1040, 740], "panes": [
      {"class": "mvPV", "id": "mvPV", "frame": [0, 0, 1024, 640]},
      {"class": "fLST", "id": "filt", "frame": [0, 648, 400, 80]}]})",
                                          nullptr);
  if (!window) return 1;
  auto* preview = window->RequirePane<CMoviePreview>(Code("mvPV"));
  auto* chain = window->RequirePane<CFilterList>(kFilterListPane);
  CKestroVideoDocModel model;
  if (!model.OpenSource(tav::test::SpecOf(movie))) return 1;
  window->show();
  preview->ListenToMessage(kMsgZoomFit, nullptr);
  preview->SetModel(&model);
  chain->SetModel(&model);
  chain->SetFramePictureSource(
      [preview](std::int32_t inWidth, std::int32_t inHeight) { return preview->GetFramePicture(inWidth, inHeight); });
  model.AddFilter(DefaultEffect(tav::kBlurEffect));
  model.AddFilter(DefaultEffect(tav::kBrightnessContrastEffect));
  std::int32_t tab = 2;
  preview->ListenToMessage(kMsgPreviewMode, &tab);
  chain->repaint();
  preview->repaint();
  preview->StartRepeating();

  const std::int64_t samplesBefore = chain->CountSampleRenders();
  const double drawn = PlayFor(model, *preview, 10);
  const std::int64_t samplesDuring = chain->CountSampleRenders() - samplesBefore;

  std::printf("frames drawn per second, Filtered tab, blur + brightness and contrast: %.1f\n", drawn);
  std::printf("sample pictures redrawn during playback: %lld\n", static_cast<long long>(samplesDuring));
  chain->SetModel(nullptr);
  preview->SetModel(nullptr);
  delete window;
  tav::client::PlatformBinding::Terminate();
  std::filesystem::remove_all(folder);
  return 0;
}
