// Drawing movies into 24-bit offscreen pictures: in order against the ffmpeg command line,
// at random times against decoding from the preceding key frame, and stepping one sample.
// Run: build/bin/bench_movie_decode [--benchmark_filter=...]; needs ffmpeg on the PATH.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <unistd.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include "platform/media/Operations.h"
#include "tests/support/MediaFixtures.h"

namespace {

using Clock = std::chrono::steady_clock;
using tav::test::Rgba;

double Seconds(Clock::time_point inStart) { return std::chrono::duration<double>(Clock::now() - inStart).count(); }

// 1280 x 720, 30 fps, 20 s, with sound; moving texture so the coder has real work.
std::string Reference(const std::string& inCodec) {
  const std::string folder = tav::test::FreshFolder("bench-" + inCodec);
  const std::string path = folder + "/reference.mov";
  tav::test::MovieSpec spec;
  spec.width = 1280;
  spec.height = 720;
  spec.timeScale = 600;
  spec.frameTicks = 20;
  spec.frameCount = 30 * 20;
  spec.gop = 250;
  spec.codec = inCodec;
  spec.tone = true;
  spec.painter = [](int inFrame, int inX, int inY) {
    const unsigned noise = (unsigned(inX) * 2654435761u ^ unsigned(inY) * 40503u ^ unsigned(inFrame) * 977u) >> 27;
    return Rgba{std::uint8_t((inX + inFrame * 4) & 255), std::uint8_t((inY + inFrame * 2) & 255),
                std::uint8_t((((inX ^ inY) >> 3) + inFrame + int(noise)) & 255), 255};
  };
  const std::string error = tav::test::WriteMovie(path, spec);
  if (!error.empty()) {
    std::fprintf(stderr, "reference %s: %s\n", inCodec.c_str(), error.c_str());
    std::exit(1);
  }
  return path;
}

const std::string& ReferenceOf(const std::string& inCodec) {
  static std::map<std::string, std::string> made;
  auto found = made.find(inCodec);
  if (found == made.end()) found = made.emplace(inCodec, Reference(inCodec)).first;
  return found->second;
}

struct Opened {
  explicit Opened(const std::string& inPath) {
    const tav::FSSpec spec = tav::test::SpecOf(inPath);
    tav::media::OpenMovieFile(&spec, &refNum, 1);
    tav::media::NewMovieFromFile(&movie, refNum, 1);
    Rect box;
    tav::media::GetMovieBox(movie, &box);
    tav::media::NewGWorld(&world, 24, &box, 0);
    tav::media::SetMovieGWorld(movie, world);
  }
  ~Opened() {
    tav::media::DisposeMovie(movie);
    tav::media::DisposeGWorld(world);
    tav::media::CloseMovieFile(refNum);
  }
  using Rect = tav::Rect;
  tav::Movie movie = nullptr;
  tav::GWorldPtr world = nullptr;
  std::int16_t refNum = 0;
};

std::vector<tav::TimeValue> SampleTimes(tav::Movie inMovie) {
  std::vector<tav::TimeValue> times;
  const tav::OSType eyes = tav::kVisualMediaCharacteristic;
  tav::TimeValue time = 0;
  tav::media::GetMovieNextInterestingTime(inMovie, tav::kNextTimeMediaSample | tav::kNextTimeEdgeOK, 1, &eyes, 0,
                                          0x10000, &time, nullptr);
  while (time >= 0) {
    times.push_back(time);
    tav::media::GetMovieNextInterestingTime(inMovie, tav::kNextTimeMediaSample, 1, &eyes, time, 0x10000, &time, nullptr);
  }
  return times;
}

long ResidentKiB() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0, resident = 0;
  statm >> pages >> resident;
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

double FfmpegFramesPerSecond(const std::string& inPath, int inFrames) {
  const auto start = Clock::now();
  const std::string command = "ffmpeg -v error -i " + inPath + " -f rawvideo -pix_fmt rgb24 -y /dev/null";
  if (std::system(command.c_str()) != 0) return 0;
  return inFrames / Seconds(start);
}

void DrawInOrder(benchmark::State& ioState, const std::string& inCodec) {
  const std::string& path = ReferenceOf(inCodec);
  for (auto _ : ioState) {
    Opened opened(path);
    const std::vector<tav::TimeValue> times = SampleTimes(opened.movie);
    long earlyPeak = 0, peak = 0;
    const auto start = Clock::now();
    for (std::size_t i = 0; i < times.size(); ++i) {
      tav::media::SetMovieTimeValue(opened.movie, times[i]);
      tav::media::MoviesTask(opened.movie, 0);
      if (i % 30 == 0) {
        peak = std::max(peak, ResidentKiB());
        if (i < times.size() / 4) earlyPeak = peak;
      }
    }
    const double ours = double(times.size()) / Seconds(start);
    const double theirs = FfmpegFramesPerSecond(path, int(times.size()));
    ioState.counters["frames"] = double(times.size());
    ioState.counters["fps"] = ours;
    ioState.counters["ffmpeg_fps"] = theirs;
    ioState.counters["ratio"] = theirs > 0 ? ours / theirs : 0;
    ioState.counters["rss_first_quarter_MiB"] = double(earlyPeak) / 1024;
    ioState.counters["rss_whole_MiB"] = double(peak) / 1024;
  }
}

// Seek to the key frame before the target and decode up to it: the least any reader can do.
double KeyFrameDecodeSeconds(const std::string& inPath, const std::vector<double>& inSeconds) {
  AVFormatContext* format = nullptr;
  avformat_open_input(&format, inPath.c_str(), nullptr, nullptr);
  avformat_find_stream_info(format, nullptr);
  const int stream = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  AVStream* video = format->streams[stream];
  const AVCodec* codec = avcodec_find_decoder(video->codecpar->codec_id);
  AVCodecContext* decoder = avcodec_alloc_context3(codec);
  avcodec_parameters_to_context(decoder, video->codecpar);
  decoder->thread_count = 0;
  decoder->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
  avcodec_open2(decoder, codec, nullptr);
  AVPacket* packet = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  std::vector<double> each;
  for (double seconds : inSeconds) {
    const std::int64_t target = std::int64_t(seconds / av_q2d(video->time_base));
    const auto start = Clock::now();
    av_seek_frame(format, stream, target, AVSEEK_FLAG_BACKWARD);
    avcodec_flush_buffers(decoder);
    bool done = false;
    while (!done && av_read_frame(format, packet) >= 0) {
      if (packet->stream_index == stream) {
        avcodec_send_packet(decoder, packet);
        while (avcodec_receive_frame(decoder, frame) >= 0) {
          if (frame->best_effort_timestamp >= target) done = true;
          av_frame_unref(frame);
        }
      }
      av_packet_unref(packet);
    }
    each.push_back(Seconds(start));
  }
  av_frame_free(&frame);
  av_packet_free(&packet);
  avcodec_free_context(&decoder);
  avformat_close_input(&format);
  std::nth_element(each.begin(), each.begin() + long(each.size() / 2), each.end());
  return each[each.size() / 2];
}

void DrawAtRandomTimes(benchmark::State& ioState, const std::string& inCodec) {
  const std::string& path = ReferenceOf(inCodec);
  for (auto _ : ioState) {
    Opened opened(path);
    const tav::TimeScale scale = tav::media::GetMovieTimeScale(opened.movie);
    const tav::TimeValue duration = tav::media::GetMovieDuration(opened.movie);
    std::mt19937 random(42);
    std::vector<tav::TimeValue> targets(100);
    for (auto& target : targets) target = tav::TimeValue(random() % std::uint32_t(duration - 1));
    std::vector<double> each;
    std::int32_t framesBefore = 0, seeksBefore = 0, frames = 0, seeks = 0;
    tav::media::GetMovieDecodeStatistics(opened.movie, &framesBefore, &seeksBefore);
    for (tav::TimeValue target : targets) {
      const auto start = Clock::now();
      tav::media::SetMovieTimeValue(opened.movie, target);
      tav::media::MoviesTask(opened.movie, 0);
      each.push_back(Seconds(start));
    }
    tav::media::GetMovieDecodeStatistics(opened.movie, &frames, &seeks);
    std::nth_element(each.begin(), each.begin() + 50, each.end());
    const double ours = each[50];
    std::vector<double> seconds;
    for (tav::TimeValue target : targets) seconds.push_back(double(target) / scale);
    const double keyFrame = KeyFrameDecodeSeconds(path, seconds);
    ioState.counters["median_ms"] = ours * 1000;
    ioState.counters["keyframe_decode_median_ms"] = keyFrame * 1000;
    ioState.counters["ratio"] = ours / keyFrame;
    ioState.counters["seeks"] = seeks - seeksBefore;
    ioState.counters["frames_decoded"] = frames - framesBefore;
  }
}

void StepForward(benchmark::State& ioState, const std::string& inCodec) {
  const std::string& path = ReferenceOf(inCodec);
  Opened opened(path);
  const std::vector<tav::TimeValue> times = SampleTimes(opened.movie);
  std::size_t next = 100;
  tav::media::SetMovieTimeValue(opened.movie, times[next]);
  tav::media::MoviesTask(opened.movie, 0);
  std::int32_t framesBefore = 0, seeksBefore = 0, frames = 0, seeks = 0;
  tav::media::GetMovieDecodeStatistics(opened.movie, &framesBefore, &seeksBefore);
  std::int64_t steps = 0, stepFrames = 0, stepSeeks = 0;
  for (auto _ : ioState) {
    if (++next >= times.size()) {
      ioState.PauseTiming();
      // Going back to the start is a seek; only the steps are counted.
      tav::media::GetMovieDecodeStatistics(opened.movie, &frames, &seeks);
      stepFrames += frames - framesBefore;
      stepSeeks += seeks - seeksBefore;
      next = 100;
      tav::media::SetMovieTimeValue(opened.movie, times[next]);
      tav::media::MoviesTask(opened.movie, 0);
      tav::media::GetMovieDecodeStatistics(opened.movie, &framesBefore, &seeksBefore);
      ioState.ResumeTiming();
      continue;
    }
    tav::media::SetMovieTimeValue(opened.movie, times[next]);
    tav::media::MoviesTask(opened.movie, 0);
    ++steps;
  }
  tav::media::GetMovieDecodeStatistics(opened.movie, &frames, &seeks);
  stepFrames += frames - framesBefore;
  stepSeeks += seeks - seeksBefore;
  ioState.counters["frames_per_step"] = steps ? double(stepFrames) / double(steps) : 0;
  ioState.counters["seeks"] = double(stepSeeks);
}

}  // namespace

int main(int argc, char** argv) {
  tav::media::InitializeQTML(0);
  tav::media::EnterMovies();
  for (const char* codec : {"libx264", "mjpeg"}) {
    const std::string name = codec;
    benchmark::RegisterBenchmark(("DrawInOrder/" + name).c_str(), DrawInOrder, name)
        ->Iterations(1)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("DrawAtRandomTimes/" + name).c_str(), DrawAtRandomTimes, name)
        ->Iterations(1)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("StepForward/" + name).c_str(), StepForward, name)->Unit(benchmark::kMillisecond);
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
