// The filter chain on a 1280 x 720 picture: a blur and a brightness/contrast filter through
// ApplyFilters, the way every converted frame meets them. The first application builds the
// filter graphs; later ones must reuse them, so set-up does not dominate per frame. Single
// filters are also timed on a frame of the export benchmark's size. Times are the whole
// process's CPU time, graph threads included; on a shared machine, repeat and take the least:
// Run: build/bin/bench_filters [--benchmark_filter=...] [--benchmark_repetitions=10]
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>

#include "effects/EffectCatalog.h"
#include "effects/FrameProcessing.h"
#include "platform/client/OwnedHandle.h"
#include "platform/client/Platform.h"
#include "platform/client/PlatformBinding.h"
#include "tav/EffectTypes.h"

namespace {

using Clock = std::chrono::steady_clock;

tav::GWorldPtr MakePicture(std::int16_t inWidth = 1280, std::int16_t inHeight = 720) {
  const tav::Rect bounds{0, 0, inHeight, inWidth};
  tav::GWorldPtr world = nullptr;
  if (tav::NewGWorld(&world, 24, &bounds, 0) != 0) return nullptr;
  for (int y = 0; y < inHeight; ++y) {
    auto* row = reinterpret_cast<std::uint8_t*>(tav::GetPixBaseAddr(world)) + y * tav::GetPixRowBytes(world);
    for (int x = 0; x < inWidth; ++x) {
      row[x * 3] = std::uint8_t(x * 7 + y);
      row[x * 3 + 1] = std::uint8_t(y * 3 - x);
      row[x * 3 + 2] = std::uint8_t((x ^ y) * 5);
    }
  }
  return world;
}

tav::OwnedAtomContainer Effect(tav::OSType inType, tav::AtomType inParameter, std::uint32_t inValue) {
  tav::AtomContainer made = nullptr;
  tav::MakeDefaultEffectDescription(inType, &made);
  // A value no other run uses, so the first call really builds its graph.
  unsigned char bytes[4] = {std::uint8_t(inValue >> 24), std::uint8_t(inValue >> 16), std::uint8_t(inValue >> 8),
                            std::uint8_t(inValue)};
  const tav::Atom atom = tav::FindChildByID(made, tav::kContainerRoot, inParameter, 1, nullptr);
  if (atom) tav::SetAtomData(made, atom, 4, bytes);
  return tav::OwnedAtomContainer(made);
}

// The first application of a new chain: graph set-up plus one frame.
void BM_ApplyFiltersFirstCall(benchmark::State& ioState) {
  tav::GWorldPtr picture = MakePicture();
  std::uint32_t radius = 2;
  for (auto _ : ioState) {
    ioState.PauseTiming();
    tav::OwnedAtomContainer blur = Effect(tav::kBlurEffect, tav::FourCC("radi"), 1 + radius++ % 40);
    tav::OwnedAtomContainer contrast = Effect(tav::kBrightnessContrastEffect, tav::FourCC("cont"), radius % 200 - 100);
    TArray<tav::AtomContainer> chain;
    chain.AddItem(blur.get());
    chain.AddItem(contrast.get());
    ioState.ResumeTiming();
    benchmark::DoNotOptimize(tavrel::ApplyFilters(picture, chain));
  }
  tav::DisposeGWorld(picture);
}

// Every further frame through the same chain.
void BM_ApplyFiltersRepeated(benchmark::State& ioState) {
  tav::GWorldPtr picture = MakePicture();
  tav::OwnedAtomContainer blur = Effect(tav::kBlurEffect, tav::FourCC("radi"), 4);
  tav::OwnedAtomContainer contrast = Effect(tav::kBrightnessContrastEffect, tav::FourCC("cont"), 25);
  TArray<tav::AtomContainer> chain;
  chain.AddItem(blur.get());
  chain.AddItem(contrast.get());
  tavrel::ApplyFilters(picture, chain);  // builds the graphs once
  for (auto _ : ioState) benchmark::DoNotOptimize(tavrel::ApplyFilters(picture, chain));
  ioState.counters["fps"] = benchmark::Counter(double(ioState.iterations()), benchmark::Counter::kIsRate);
  tav::DisposeGWorld(picture);
}

// One filter alone on a frame of the export benchmark's size (480 x 848), default settings.
void BM_ApplyOneFilter(benchmark::State& ioState) {
  tav::GWorldPtr picture = MakePicture(480, 848);
  const auto type = tav::OSType(ioState.range(0));
  tav::AtomContainer made = nullptr;
  tav::MakeDefaultEffectDescription(type, &made);
  tav::OwnedAtomContainer effect(made);
  tavrel::ApplyFilter(picture, effect.get());
  for (auto _ : ioState) benchmark::DoNotOptimize(tavrel::ApplyFilter(picture, effect.get()));
  ioState.counters["fps"] = benchmark::Counter(double(ioState.iterations()), benchmark::Counter::kIsRate);
  tav::DisposeGWorld(picture);
}

BENCHMARK(BM_ApplyFiltersFirstCall)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_ApplyFiltersRepeated)->Unit(benchmark::kMillisecond)->MinTime(2.0)->MeasureProcessCPUTime();
BENCHMARK(BM_ApplyOneFilter)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1.0)
    ->MeasureProcessCPUTime()
    ->ArgName("type")
    ->Arg(tav::kBlurEffect)
    ->Arg(tav::kBrightnessContrastEffect)
    ->Arg(tav::kColourTintEffect);

}  // namespace

int main(int argc, char** argv) {
  if (tav::client::PlatformBinding::Initialize(0) != 0) return 1;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  tavrel::DisposeEffectLists();
  tav::client::PlatformBinding::Terminate();
  return 0;
}
