// The four-up on a 1280x720 movie with 'jpeg', 'avc1', 'mp4v' and 'apcn' cells: the time
// from asking for a frame until all four cells show it, against the four compressions of
// the same frame done one after another; then stepping through 100 frames with the four
// cells following, in steps per second and frames each cell showed.
// Run: QT_QPA_PLATFORM=offscreen build/bin/bench_four_up; needs ffmpeg on the PATH.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include <QApplication>
#include <QWidget>

#include "framework/core/UFileTypeTranslator.h"
#include "framework/widgets/LApplication.h"
#include "framework/widgets/LPeriodical.h"
#include "model/CKestroVideoDocModel.h"
#include "platform/client/PlatformBinding.h"
#include "tests/support/ExportHelper.h"
#include "tests/support/MediaFixtures.h"
#include "views/CMoviePreview.h"
#include "views/CodecFourUp.h"

namespace {

using Clock = std::chrono::steady_clock;

double Milliseconds(Clock::time_point inStart) {
  return std::chrono::duration<double, std::milli>(Clock::now() - inStart).count();
}

double Median(std::vector<double> inValues) {
  std::sort(inValues.begin(), inValues.end());
  return inValues[inValues.size() / 2];
}

bool AnyCompressing(CodecFourUp* const (&inCells)[4]) {
  return std::any_of(std::begin(inCells), std::end(inCells), [](CodecFourUp* inCell) { return inCell->IsCompressing(); });
}

}  // namespace

int main(int argc, char** argv) {
  LQtApplication app(argc, argv);
  if (tav::client::PlatformBinding::Initialize(0) != 0) {
    std::fprintf(stderr, "the media library did not load\n");
    return 1;
  }
  UFileTypeTranslator::RegisterFileType(tav::FourCC("MooV"), "mov", "Movie");
  const std::string folder = tav::test::FreshFolder("bench-four-up");
  const std::string movie = folder + "/hd.mov";
  const std::string made = "ffmpeg -v error -y -f lavfi -i testsrc2=size=1280x720:rate=30:duration=4 "
                           "-c:v libx264 -pix_fmt yuv420p -g 30 '" + movie + "'";
  if (tav::test::RunCommand(made) != 0) {
    std::fprintf(stderr, "ffmpeg could not make the movie\n");
    return 1;
  }
  {
    CKestroVideoDocModel model;
    if (!model.OpenSource(tav::test::SpecOf(movie))) return 1;
    QWidget host;
    host.resize(1400, 900);
    auto* preview = new CMoviePreview(Code("mvPV"), &host, nullptr);
    preview->setGeometry(0, 0, 300, 200);
    CodecFourUp* cells[4];
    const tav::OSType codecs[4] = {tav::FourCC("jpeg"), tav::FourCC("avc1"), tav::FourCC("mp4v"),
                                   tav::FourCC("apcn")};
    const char* names[4] = {"jpeg", "avc1", "mp4v", "apcn"};
    for (int i = 0; i < 4; ++i) {
      cells[i] = new CodecFourUp(PaneIDT(i + 1), &host);
      cells[i]->setGeometry(300 + (i % 2) * 550, (i / 2) * 450, 550, 450);
    }
    host.show();
    QApplication::processEvents();
    preview->SetModel(&model);
    for (int i = 0; i < 4; ++i) {
      cells[i]->SetModel(&model);
      cells[i]->SetSourcePreview(preview);
      cells[i]->SetSetting(tav::OwnedAtomContainer(tav::test::MakeVideoSetting(codecs[i], 0x200, 0)), names[i]);
      cells[i]->FinishRendering();  // opens the encoders
    }

    // One frame: one cell after another, then all four at once.
    std::vector<double> sequential[4];
    std::vector<double> together;
    for (int round = 0; round < 7; ++round) {
      model.SetCurrentTime(TimeRecord{(round + 1) * 40, 600});
      preview->GetSourceImage();
      for (int i = 0; i < 4; ++i) {
        const auto start = Clock::now();
        cells[i]->RequestRender();
        LPeriodical::RunPass();
        cells[i]->FinishRendering();
        sequential[i].push_back(Milliseconds(start));
      }
      for (CodecFourUp* cell : cells) cell->RequestRender();
      const auto start = Clock::now();
      while (AnyCompressing(cells)) {
        LPeriodical::RunPass();
        QApplication::processEvents();
      }
      together.push_back(Milliseconds(start));
    }
    double sum = 0;
    double slowest = 0;
    for (int i = 0; i < 4; ++i) {
      const double ms = Median(sequential[i]);
      std::printf("%s alone: %.1f ms (%d bytes)\n", names[i], ms, cells[i]->GetCompressedSize());
      sum += ms;
      slowest = std::max(slowest, ms);
    }
    std::printf("one after another: %.1f ms; slowest alone: %.1f ms; all four at once: %.1f ms (median of 7)\n", sum,
                slowest, Median(together));

    // Stepping: one step per pass of the event loop, as held-down arrow keys deliver them;
    // first with the four-up hidden, only decoding each frame into the preview's picture.
    for (CodecFourUp* cell : cells) cell->hide();
    model.SetCurrentTime(TimeRecord{0, 600});
    auto alone = Clock::now();
    for (int step = 0; step < 100; ++step) {
      model.StepFrames(1);
      preview->GetSourceImage();
      LPeriodical::RunPass();
      QApplication::processEvents();
    }
    std::printf("stepping 100 frames without the four-up: %.1f steps per second\n", 100000.0 / Milliseconds(alone));
    for (CodecFourUp* cell : cells) cell->show();
    model.SetCurrentTime(TimeRecord{0, 600});
    LPeriodical::RunPass();
    for (CodecFourUp* cell : cells) cell->FinishRendering();
    std::uint64_t firstTicket[4];
    for (int i = 0; i < 4; ++i) firstTicket[i] = cells[i]->GetShownTicket();
    const auto start = Clock::now();
    for (int step = 0; step < 100; ++step) {
      model.StepFrames(1);
      LPeriodical::RunPass();
      QApplication::processEvents();
    }
    const double stepping = Milliseconds(start);
    std::printf("stepping 100 frames with four cells: %.1f steps per second\n", 100000.0 / stepping);
    for (int i = 0; i < 4; ++i) {
      std::printf("  %s showed %llu of the frames on the way\n", names[i],
                  static_cast<unsigned long long>(cells[i]->GetShownTicket() - firstTicket[i]));
    }
    for (CodecFourUp* cell : cells) cell->FinishRendering();
    for (CodecFourUp* cell : cells) cell->SetModel(nullptr);
    preview->SetModel(nullptr);
  }
  tav::client::PlatformBinding::Terminate();
  return 0;
}
