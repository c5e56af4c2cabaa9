#include "platform/ui/SoundOutput.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QIODevice>
#include <QMediaDevices>

#include "platform/client/Platform.h"
#include "tav/Errors.h"

namespace {

// How much sound is asked of the movie at a time, in sample frames.
constexpr std::int64_t kChunkFrames = CSoundOutput::kSampleRate / 10;
constexpr int kFrameBytes = CSoundOutput::kChannels * 2;

}  // namespace

struct CSoundOutput::Impl {
  QAudioDevice device;
  std::unique_ptr<QAudioSink> sink;
  QIODevice* feed = nullptr;
  tav::Movie movie = nullptr;
  tav::TimeValue startTime = 0;
  std::int64_t framesFed = 0;
  bool ended = false;
  tav::Handle samples = nullptr;
};

CSoundOutput::CSoundOutput() : mImpl(std::make_unique<Impl>()) {
  mImpl->device = QMediaDevices::defaultAudioOutput();
}

CSoundOutput::~CSoundOutput() {
  Stop();
  if (mImpl->samples) tav::DisposeHandle(mImpl->samples);
}

bool CSoundOutput::HasDevice() const { return !mImpl->device.isNull(); }
bool CSoundOutput::IsRunning() const { return mImpl->sink != nullptr; }

void CSoundOutput::Start(tav::Movie inMovie, tav::TimeValue inTime) {
  Stop();
  if (!inMovie || !HasDevice()) return;
  QAudioFormat format;
  format.setSampleRate(kSampleRate);
  format.setChannelCount(kChannels);
  format.setSampleFormat(QAudioFormat::Int16);
  if (!mImpl->device.isFormatSupported(format)) return;
  mImpl->sink = std::make_unique<QAudioSink>(mImpl->device, format);
  mImpl->sink->setBufferSize(kChunkFrames * kFrameBytes * 3);
  mImpl->feed = mImpl->sink->start();
  if (!mImpl->feed || mImpl->sink->error() != QAudio::NoError) {
    // A device that will not open: the movie plays silently.
    Stop();
    return;
  }
  mImpl->movie = inMovie;
  mImpl->startTime = inTime;
  mImpl->framesFed = 0;
  mImpl->ended = false;
  if (!mImpl->samples) mImpl->samples = tav::NewHandle(0);
  Pump();
}

void CSoundOutput::Stop() {
  if (mImpl->sink) mImpl->sink->stop();
  mImpl->sink.reset();
  mImpl->feed = nullptr;
  mImpl->movie = nullptr;
}

void CSoundOutput::Pump() {
  Impl& impl = *mImpl;
  if (!impl.sink || !impl.feed || !impl.movie || !impl.samples) return;
  const tav::TimeScale scale = tav::GetMovieTimeScale(impl.movie);
  if (scale <= 0) return;
  while (!impl.ended && impl.sink->bytesFree() >= kChunkFrames * kFrameBytes) {
    // Chunks start where the last one ended, measured in sample frames from the start.
    const std::int64_t firstFrame = std::int64_t(impl.startTime) * kSampleRate / scale + impl.framesFed;
    const auto start = static_cast<tav::TimeValue>((firstFrame * scale + kSampleRate - 1) / kSampleRate);
    const auto duration = static_cast<tav::TimeValue>(kChunkFrames * scale / kSampleRate);
    if (duration <= 0 || start >= tav::GetMovieDuration(impl.movie)) {
      impl.ended = true;
      break;
    }
    if (tav::GetMovieSoundSamples(impl.movie, start, duration, kSampleRate, kChannels, impl.samples) !=
        tav::err::kNoErr) {
      impl.ended = true;
      break;
    }
    const std::int32_t bytes = tav::GetHandleSize(impl.samples);
    if (bytes <= 0) {
      impl.ended = true;
      break;
    }
    impl.feed->write(*impl.samples, bytes);
    impl.framesFed += bytes / kFrameBytes;
  }
  const qint64 played = impl.sink->processedUSecs();
  if (played > 0) {
    tav::SyncMovieClock(impl.movie,
                        static_cast<tav::TimeValue>(impl.startTime + played * scale / 1000000));
  }
}
