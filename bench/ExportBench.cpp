// Whole exports against the ffmpeg command line doing the same job in the same run: a
// 1280 x 720 30 fps H.264 + AAC source, cropped 40 px on each side, turned 90 degrees,
// scaled to 480 x 848, a PNG watermark bottom-right, blur off and on, video to 'jpeg' or
// 'avc1' at normal quality, sound to 16-bit big-endian PCM. Each export runs in a child
// process so that its peak memory can be read; the best of five runs of each side counts,
// and the least CPU time (user + system) of each is printed beside it.
// A second table re-encodes the source as it stands, the sound copied, to 'apcn', 'png ' and
// 'mp4v' at normal quality, against ffmpeg with the matching encoder.
// Run: build/bin/bench_export [seconds ...] [jpeg|avc1|apcn|png|mp4v]
//      (default: 20 60, every compressor; needs ffmpeg on the PATH)
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/client/PlatformBinding.h"
#include "tav/EffectTypes.h"
#include "tests/support/ExportHelper.h"
#include "views/ProgressWindow.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace tav::test;

struct Job {
  const char* codec;
  bool blur;
  bool straight = false;  // the source re-encoded as it stands, its sound copied
};

// The ffmpeg command line's encoder for a straight re-encode to this compressor.
std::string StraightVideo(const std::string& inCodec) {
  if (inCodec == "apcn") return "-c:v prores_ks -profile:v 2 -pix_fmt yuv422p10le";
  if (inCodec == "png ") return "-c:v png -pix_fmt rgb24";
  return "-c:v mpeg4 -q:v 6";  // normal quality: quantiser 6
}

std::string MakeSource(const std::string& inFolder, int inSeconds) {
  const std::string path = inFolder + "/source-" + std::to_string(inSeconds) + ".mov";
  MovieSpec spec;
  spec.width = 1280;
  spec.height = 720;
  spec.frameCount = 30 * inSeconds;
  spec.gop = 250;
  spec.tone = true;
  spec.painter = [](int inFrame, int inX, int inY) {
    const unsigned noise = (unsigned(inX) * 2654435761u ^ unsigned(inY) * 40503u ^ unsigned(inFrame) * 977u) >> 27;
    return Rgba{std::uint8_t((inX + inFrame * 4) & 255), std::uint8_t((inY + inFrame * 2) & 255),
                std::uint8_t((((inX ^ inY) >> 3) + inFrame + int(noise)) & 255), 255};
  };
  if (const std::string error = WriteMovie(path, spec); !error.empty()) {
    std::fprintf(stderr, "source: %s\n", error.c_str());
    std::exit(1);
  }
  return path;
}

// Our export of the job, in this (child) process; the exit status is the result's low byte.
int ExportOnce(const std::string& inSource, const std::string& inMark, const std::string& inOutput, const Job& inJob) {
  if (tav::client::PlatformBinding::Initialize(0) != 0) return 99;
  CEffectsFrameProcessor frames;
  ExportPlan plan;
  if (inJob.straight) {
    plan.video = {{MakeVideoSetting(tav::FourCC(*reinterpret_cast<const char(*)[5]>(inJob.codec)), tav::kQualityNormal,
                                    30),
                   0, 1e6}};
    const tav::OSErr result = ExportMovie(inSource, inOutput, plan);
    if (result != 0) std::fprintf(stderr, "export: %d\n", int(result));
    return result == 0 ? 0 : 1;
  }
  plan.video = {{MakeVideoSetting(tav::FourCC(inJob.codec[0] == 'j' ? "jpeg" : "avc1"), tav::kQualityNormal, 30), 0,
                 1e6}};
  plan.sound = MakeSoundSetting(tav::FourCC("twos"), 48000, 2, 16);
  plan.services.frames = &frames;
  plan.configure = [&](CKestroVideoDocModel& ioModel) {
    ioModel.SetRotation(90);
    ioModel.SetCrop(40, 40, 720 - 40, 1280 - 40);
    ioModel.SetCustomSize(true);
    ioModel.SetKeepProportions(false);
    ioModel.SetOutputWidth(480);
    ioModel.SetOutputHeight(848);
    ioModel.SetWatermarkImage(SpecOf(inMark));
    ioModel.SetWatermarkPlacement(12);
    if (inJob.blur) {
      tav::AtomContainer blur = nullptr;
      tav::MakeDefaultEffectDescription(tav::kBlurEffect, &blur);
      ioModel.AddFilter(blur);
    }
  };
  const tav::OSErr result = ExportMovie(inSource, inOutput, plan);
  if (result != 0) std::fprintf(stderr, "export: %d\n", int(result));
  return result == 0 ? 0 : 1;
}

constexpr int kRounds = 5;

// The size of a written movie: both sides should make about the same.
double CpuSeconds(const rusage& inUsage) {
  return double(inUsage.ru_utime.tv_sec + inUsage.ru_stime.tv_sec) +
         double(inUsage.ru_utime.tv_usec + inUsage.ru_stime.tv_usec) / 1e6;
}

double FileMegabytes(const std::string& inPath) {
  struct stat status {};
  return stat(inPath.c_str(), &status) == 0 ? double(status.st_size) / (1024.0 * 1024.0) : 0.0;
}

struct Measured {
  double seconds = 0;
  double cpuSeconds = 0;  // user + system, all threads
  long peakKiB = 0;
  bool ok = false;
};

Measured Ours(const std::string& inSource, const std::string& inMark, const std::string& inOutput, const Job& inJob) {
  const auto start = Clock::now();
  const pid_t child = fork();
  if (child == 0) _exit(ExportOnce(inSource, inMark, inOutput, inJob));
  int status = 0;
  rusage usage{};
  wait4(child, &status, 0, &usage);
  Measured measured;
  measured.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  measured.peakKiB = usage.ru_maxrss;
  measured.cpuSeconds = CpuSeconds(usage);
  measured.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return measured;
}

Measured Theirs(const std::string& inSource, const std::string& inMark, const std::string& inOutput, const Job& inJob) {
  if (inJob.straight) {
    const std::string command = "ffmpeg -nostdin -v error -y -i '" + inSource + "' " + StraightVideo(inJob.codec) +
                                " -c:a copy '" + inOutput + "'";
    rusage before{}, after{};
    getrusage(RUSAGE_CHILDREN, &before);
    const auto start = Clock::now();
    Measured measured;
    measured.ok = std::system(command.c_str()) == 0;
    measured.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    getrusage(RUSAGE_CHILDREN, &after);
    measured.cpuSeconds = CpuSeconds(after) - CpuSeconds(before);
    return measured;
  }
  const std::string video = inJob.codec[0] == 'j' ? "-c:v mjpeg -q:v 6 -pix_fmt yuvj420p"
                                                  : "-c:v libx264 -preset medium -tune zerolatency -crf 23";
  std::string chain = "[0:v]transpose=1,crop=640:1200:40:40,scale=480:848";
  if (inJob.blur) chain += ",format=gbrp,gblur=sigma=2";
  chain += "[v];[v][1:v]overlay=W-w:H-h";
  const std::string command = "ffmpeg -nostdin -v error -y -i '" + inSource + "' -i '" + inMark +
                              "' -filter_complex '" + chain + "' " + video + " -c:a pcm_s16be -ar 48000 '" + inOutput +
                              "'";
  rusage before{}, after{};
  getrusage(RUSAGE_CHILDREN, &before);
  const auto start = Clock::now();
  Measured measured;
  measured.ok = std::system(command.c_str()) == 0;
  measured.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  getrusage(RUSAGE_CHILDREN, &after);
  measured.cpuSeconds = CpuSeconds(after) - CpuSeconds(before);
  return measured;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<int> durations;
  std::string onlyCodec;
  for (int i = 1; i < argc; ++i) {
    if (std::atoi(argv[i]) > 0)
      durations.push_back(std::atoi(argv[i]));
    else
      onlyCodec = argv[i];
  }
  if (durations.empty()) durations = {20, 60};
  const std::string folder = FreshFolder("bench-export");
  const std::string mark = folder + "/mark.png";
  WriteImage(mark, 160, 60, "png", [](int inX, int inY) {
    return Rgba{255, 255, 255, std::uint8_t(inX < 8 || inY < 8 ? 255 : 110)};
  });

  std::printf("%-8s %-5s %4s %9s %9s %7s %10s %9s %9s %8s %8s\n", "video", "blur", "s", "ours fps", "ffmpeg", "ratio",
              "peak MiB", "ours MB", "ffmpeg MB", "ours cpu", "ffm cpu");
  for (const int seconds : durations) {
    const std::string source = MakeSource(folder, seconds);
    const double frames = 30.0 * seconds;
    // The long source shows whether memory grows with the movie; the short one runs the table.
    std::vector<Job> jobs = seconds <= 20 ? std::vector<Job>{{"jpeg", false}, {"jpeg", true}, {"avc1", false}, {"avc1", true}}
                                          : std::vector<Job>{{"jpeg", false}, {"avc1", false}};
    if (seconds <= 20) jobs.insert(jobs.end(), {{"apcn", false, true}, {"png ", false, true}, {"mp4v", false, true}});
    for (const Job& job : jobs) {
      std::string name = job.codec;
      if (name.back() == ' ') name.pop_back();
      if (!onlyCodec.empty() && onlyCodec != name) continue;
      // Each side runs kRounds times, taking turns; the fastest run of each counts, so that a
      // moment of load elsewhere on the machine does not decide the ratio.
      Measured ours, theirs;
      for (int round = 0; round < kRounds; ++round) {
        const Measured oursNow = Ours(source, mark, folder + "/ours.mov", job);
        const Measured theirsNow = Theirs(source, mark, folder + "/theirs.mov", job);
        if (round == 0 || oursNow.seconds < ours.seconds) ours.seconds = oursNow.seconds;
        if (round == 0 || theirsNow.seconds < theirs.seconds) theirs.seconds = theirsNow.seconds;
        if (round == 0 || oursNow.cpuSeconds < ours.cpuSeconds) ours.cpuSeconds = oursNow.cpuSeconds;
        if (round == 0 || theirsNow.cpuSeconds < theirs.cpuSeconds) theirs.cpuSeconds = theirsNow.cpuSeconds;
        ours.peakKiB = std::max(ours.peakKiB, oursNow.peakKiB);
        ours.ok = (round == 0 || ours.ok) && oursNow.ok;
        theirs.ok = (round == 0 || theirs.ok) && theirsNow.ok;
      }
      std::printf("%-8s %-5s %4d %9.1f %9.1f %7.2f %10.1f %9.1f %9.1f %8.1f %8.1f%s\n", name.c_str(), job.straight ? "-" : job.blur ? "on" : "off",
                  seconds, frames / ours.seconds, frames / theirs.seconds, theirs.seconds / ours.seconds,
                  ours.peakKiB / 1024.0, FileMegabytes(folder + "/ours.mov"), FileMegabytes(folder + "/theirs.mov"),
                  ours.cpuSeconds, theirs.cpuSeconds,
                  ours.ok && theirs.ok ? "" : "  (failed)");
      std::fflush(stdout);
    }
  }
  return 0;
}
