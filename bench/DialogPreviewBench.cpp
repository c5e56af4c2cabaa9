// The video compression dialog's preview of a 1280 x 720 test picture: the time from a
// changed value (the compressor chosen) to the compressed picture drawn back in the dialog,
// per compressor. Each run starts a new dialog, so nothing comes from its kept results.
// Run: QT_QPA_PLATFORM=offscreen build/bin/bench_dialog_preview [--benchmark_filter=...]
// With --show=video or --show=sound it shows that dialog on the screen instead, for a look;
// --compressor=jpeg --quality=256 open the video dialog on that setting.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>
#include <string>

#include <QApplication>
#include <QComboBox>

#include "platform/client/OwnedHandle.h"
#include "platform/client/PlatformBinding.h"
#include "platform/ui/CompressionDialogs.h"
#include "platform/ui/VideoCompressionDialog.h"

namespace {

tav::OwnedGWorld MakePicture(std::int16_t inWidth, std::int16_t inHeight) {
  const tav::Rect bounds{0, 0, inHeight, inWidth};
  tav::OwnedGWorld world;
  if (tav::NewGWorld(world.out(), 24, &bounds, 0) != 0) return world;
  for (int y = 0; y < inHeight; ++y) {
    auto* row = reinterpret_cast<std::uint8_t*>(tav::GetPixBaseAddr(world.get())) + y * tav::GetPixRowBytes(world.get());
    for (int x = 0; x < inWidth; ++x) {
      row[x * 3] = std::uint8_t(x * 7 + y);
      row[x * 3 + 1] = std::uint8_t(y * 3 - x);
      row[x * 3 + 2] = std::uint8_t((x ^ y) * 5);
    }
  }
  return world;
}

void BM_PreviewAfterChange(benchmark::State& ioState, tav::CodecType inType) {
  const tav::OwnedGWorld picture = MakePicture(1280, 720);
  // The dialog opens on another compressor; choosing this one is the change timed.
  tav::client::VideoSettingsRecord start;
  start.spatial.codecType = inType == tav::FourCC("raw ") ? tav::FourCC("png ") : tav::FourCC("raw ");
  for (auto _ : ioState) {
    ioState.PauseTiming();
    tav::ui::VideoCompressionDialog dialog(start, picture.get());
    QCoreApplication::processEvents();
    auto* compressor = dialog.findChild<QComboBox*>(QStringLiteral("compressor"));
    const int shown = dialog.PreviewsShown();
    ioState.ResumeTiming();
    compressor->setCurrentIndex(compressor->findData(QVariant(uint(inType))));
    while (dialog.PreviewsShown() == shown) QCoreApplication::processEvents();
    ioState.PauseTiming();
    if (dialog.Compressions() != 2) ioState.SkipWithError("the preview was not compressed anew");
    ioState.ResumeTiming();
  }
}

std::string TypeText(tav::CodecType inType) {
  std::string text;
  for (int shift = 24; shift >= 0; shift -= 8) text += char((inType >> shift) & 0xFF);
  return text;
}

}  // namespace

// Shows a dialog through the program's own modal path; the answer is printed.
int ShowDialog(const std::string& inWhich, const std::string& inCompressor, int inQuality) {
  tav::OwnedAtomContainer settings;
  bool accepted = false;
  if (inWhich == "video") {
    if (inCompressor.size() == 4) {
      tav::client::VideoSettingsRecord record;
      for (const char letter : inCompressor) record.spatial.codecType = (record.spatial.codecType << 8) | std::uint8_t(letter);
      record.spatial.spatialQuality = inQuality;
      settings = tav::client::MakeVideoSettingsContainer(record);
    }
    const tav::OwnedGWorld picture = MakePicture(1280, 720);
    accepted = tav::ui::RequestVideoCompressionSettings(settings, picture.get());
  } else {
    std::vector<std::uint8_t> own;
    accepted = tav::ui::RequestSoundCompressionSettings(settings, own);
  }
  std::printf("%s\n", accepted ? "OK" : "Cancel");
  return 0;
}

int main(int argc, char** argv) {
  std::string show;
  std::string compressor;
  int quality = 0x200;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (argument.starts_with("--show=")) show = argument.substr(7);
    if (argument.starts_with("--compressor=")) compressor = argument.substr(13);
    if (argument.starts_with("--quality=")) quality = std::atoi(argument.c_str() + 10);
  }
  if (show.empty() && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  if (tav::client::PlatformBinding::Initialize(0) != 0) return 1;
  if (!show.empty()) {
    const int result = ShowDialog(show, compressor, quality);
    tav::client::PlatformBinding::Terminate();
    return result;
  }
  for (const tav::ui::CompressorChoice& choice : tav::ui::OfferedCompressors()) {
    benchmark::RegisterBenchmark(("BM_PreviewAfterChange/" + TypeText(choice.type)).c_str(), BM_PreviewAfterChange,
                                 choice.type)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->MinTime(0.5);
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  tav::client::PlatformBinding::Terminate();
  return 0;
}
