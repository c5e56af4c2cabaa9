// Compressing 1280 x 720 pictures as a sequence, per compressor, against the ffmpeg command
// line encoding the same raw rgb24 frames with the same encoder and options in the same run.
// Ours twice: synchronous frames (slice threads only: every call answers its own frame) and
// queued frames (intra-only compressors encode several frames at once). "sync_ratio_slice"
// compares the synchronous path with ffmpeg held to slice threads, the "_default" ratios
// compare with ffmpeg's own threading choice (frame threads where the encoder has them).
// Run: build/bin/bench_codec [--benchmark_filter=...]; needs ffmpeg on the PATH.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "platform/media/Operations.h"
#include "tav/CompressionSettings.h"
#include "tests/support/MediaFixtures.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kWidth = 1280;
constexpr int kHeight = 720;

double Seconds(Clock::time_point inStart) { return std::chrono::duration<double>(Clock::now() - inStart).count(); }

// Moving gradients with texture, so temporal coders have motion to find.
std::vector<std::uint8_t> FrameBytes(int inFrame) {
  std::vector<std::uint8_t> bytes(std::size_t(kWidth) * kHeight * 3);
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      const unsigned noise = (unsigned(x) * 2654435761u ^ unsigned(y) * 40503u) >> 28;
      std::uint8_t* pixel = &bytes[(std::size_t(y) * kWidth + std::size_t(x)) * 3];
      pixel[0] = std::uint8_t((x + inFrame * 4) & 255);
      pixel[1] = std::uint8_t((y + inFrame * 2) & 255);
      pixel[2] = std::uint8_t((((x ^ y) >> 3) + inFrame + int(noise)) & 255);
    }
  }
  return bytes;
}

struct Frames {
  std::vector<tav::GWorldPtr> worlds;
  std::string rawPath;
};

const Frames& FramesOf(int inCount) {
  static Frames frames;
  if (int(frames.worlds.size()) >= inCount) return frames;
  const std::string folder = tav::test::FreshFolder("bench-codec");
  frames.rawPath = folder + "/frames.rgb";
  std::ofstream raw(frames.rawPath, std::ios::binary);
  const tav::Rect bounds{0, 0, kHeight, kWidth};
  for (int i = 0; i < inCount; ++i) {
    const std::vector<std::uint8_t> bytes = FrameBytes(i);
    raw.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    tav::GWorldPtr world = nullptr;
    tav::media::NewGWorld(&world, 24, &bounds, 0);
    auto* base = reinterpret_cast<std::uint8_t*>(tav::media::GetPixBaseAddr(world));
    for (int y = 0; y < kHeight; ++y) {
      std::memcpy(base + std::size_t(y) * std::size_t(tav::media::GetPixRowBytes(world)), &bytes[std::size_t(y) * kWidth * 3],
                  std::size_t(kWidth) * 3);
    }
    frames.worlds.push_back(world);
  }
  return frames;
}

double FfmpegFramesPerSecond(const std::string& inRawPath, int inFrames, const std::string& inOptions,
                             const std::string& inThreads) {
  const auto start = Clock::now();
  const std::string command = "ffmpeg -v error -f rawvideo -pix_fmt rgb24 -s 1280x720 -r 30 -i " + inRawPath +
                              " -frames:v " + std::to_string(inFrames) + " -sws_flags bicubic " +
                              inThreads + " " + inOptions + " -f null -";
  if (std::system(command.c_str()) != 0) return 0;
  return inFrames / Seconds(start);
}

tav::OSErr CountFrame(const tav::EncodedFrame* inFrame, void* inRefCon) {
  *static_cast<std::int64_t*>(inRefCon) += inFrame->dataSize;
  return 0;
}

// Frames per second of one sequence, synchronous or queued; 0 when compression failed.
double OurFramesPerSecond(const Frames& inFrames, tav::CodecType inType, int inCount, bool inQueued,
                          std::vector<char>& ioBuffer, std::int64_t& outBytes) {
  tav::Handle description = tav::media::NewHandle(4);
  const auto start = Clock::now();
  tav::ImageSequence sequence = 0;
  tav::media::CompressSequenceBegin(&sequence, inFrames.worlds[0], nullptr, 0, inType, tav::kAnyCodec,
                                    tav::kQualityNormal, tav::kQualityNormal, 30, 0, description);
  tav::media::SetCSequenceFrameRate(sequence, 30 << 16);
  outBytes = 0;
  bool failed = false;
  for (int i = 0; i < inCount && !failed; ++i) {
    if (inQueued) {
      failed = tav::media::CompressSequenceFrameQueued(sequence, inFrames.worlds[std::size_t(i)], nullptr, 0,
                                                       CountFrame, &outBytes) != 0;
    } else {
      std::int32_t size = 0;
      std::uint8_t similarity = 0;
      failed = tav::media::CompressSequenceFrame(sequence, inFrames.worlds[std::size_t(i)], nullptr, 0, ioBuffer.data(),
                                                 &size, &similarity) != 0;
      outBytes += size;
    }
  }
  if (inQueued && !failed) failed = tav::media::CompleteSequenceFrames(sequence) != 0;
  tav::media::CDSequenceEnd(sequence);
  const double fps = inCount / Seconds(start);
  tav::media::DisposeHandle(description);
  return failed ? 0 : fps;
}

// Normal quality, a key frame every 30 frames, 30 fps: what ffmpeg is given as options.
void Compress(benchmark::State& ioState, tav::CodecType inType, int inFrames, const std::string& inFfmpegOptions) {
  const Frames& frames = FramesOf(inFrames);
  std::int32_t maximum = 0;
  tav::media::GetMaxCompressionSize(frames.worlds[0], nullptr, 0, tav::kQualityNormal, inType, 0, &maximum);
  std::vector<char> data(static_cast<std::size_t>(maximum));
  // Best of three rounds, ours and ffmpeg's interleaved: the machine is shared, and the
  // best round is the one least disturbed.
  const int rounds = inFrames >= 10 ? 3 : 1;
  for (auto _ : ioState) {
    double sync = 0, queued = 0, same = 0, defaults = 0;
    std::int64_t bytes = 0;
    for (int round = 0; round < rounds; ++round) {
      const double syncRound = OurFramesPerSecond(frames, inType, inFrames, false, data, bytes);
      const double queuedRound = OurFramesPerSecond(frames, inType, inFrames, true, data, bytes);
      if (syncRound == 0 || queuedRound == 0) {
        ioState.SkipWithError("compression failed");
        break;
      }
      sync = std::max(sync, syncRound);
      queued = std::max(queued, queuedRound);
      same = std::max(same, FfmpegFramesPerSecond(frames.rawPath, inFrames, inFfmpegOptions,
                                                  "-threads 0 -thread_type slice"));
      defaults = std::max(defaults, FfmpegFramesPerSecond(frames.rawPath, inFrames, inFfmpegOptions, ""));
    }
    ioState.counters["sync_fps"] = sync;
    ioState.counters["queued_fps"] = queued;
    ioState.counters["ffmpeg_slice_fps"] = same;
    ioState.counters["ffmpeg_default_fps"] = defaults;
    ioState.counters["sync_ratio_slice"] = same > 0 ? sync / same : 0;
    ioState.counters["sync_ratio_default"] = defaults > 0 ? sync / defaults : 0;
    ioState.counters["queued_ratio_default"] = defaults > 0 ? queued / defaults : 0;
    ioState.counters["kB_per_frame"] = double(bytes) / inFrames / 1024;
  }
}

void Register() {
  struct Case {
    const char* name;
    tav::CodecType type;
    int frames;
    const char* options;
  };
  static const Case kCases[] = {
      {"jpeg", tav::FourCC("jpeg"), 60, "-c:v mjpeg -pix_fmt yuv420p -color_range pc -strict -1 -q:v 6 -qmin 1 -qmax 31 -g 30"},
      {"rle", tav::FourCC("rle "), 60, "-c:v qtrle -pix_fmt rgb24 -g 30"},
      {"png", tav::FourCC("png "), 30, "-c:v png -pix_fmt rgb24"},
      {"SVQ1", tav::FourCC("SVQ1"), 30, "-c:v svq1 -q:v 6 -qmin 1 -qmax 31 -g 30"},
      {"cvid", tav::FourCC("cvid"), 3, "-c:v cinepak -pix_fmt rgb24 -global_quality:v 769 -g 30"},
      {"mp4v", tav::FourCC("mp4v"), 60, "-c:v mpeg4 -q:v 6 -qmin 1 -qmax 31 -g 30 -bf 0"},
      {"avc1", tav::FourCC("avc1"), 60,
       "-c:v libx264 -preset medium -tune zerolatency -crf 23 -x264-params ipratio=1.4:log=-1 -g 30 -keyint_min 1 -bf 0"},
      {"apcn", tav::FourCC("apcn"), 60, "-c:v prores_ks -profile:v 2 -bits_per_mb 800 -vendor tavr -pix_fmt yuv422p10le"},
      {"ap4h", tav::FourCC("ap4h"), 30, "-c:v prores_ks -profile:v 4 -bits_per_mb 1800 -vendor tavr -pix_fmt yuv444p10le"},
  };
  for (const Case& c : kCases) {
    benchmark::RegisterBenchmark((std::string("Compress/") + c.name).c_str(), [c](benchmark::State& ioState) {
      Compress(ioState, c.type, c.frames, c.options);
    })->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
  }
}

}  // namespace

int main(int argc, char** argv) {
  tav::media::InitializeQTML(0);
  tav::media::EnterMovies();
  Register();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
