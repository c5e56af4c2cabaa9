// A movie's sound played through the default audio output while the movie plays. The sound
// clock drives the movie: each pump hands the time actually played to the movie's clock.
// Without an audio device the movie plays silently on its own clock.
#pragma once

#include <cstdint>
#include <memory>

#include "tav/MovieTypes.h"
#include "tav/Types.h"

class CSoundOutput {
 public:
  CSoundOutput();
  ~CSoundOutput();
  CSoundOutput(const CSoundOutput&) = delete;
  CSoundOutput& operator=(const CSoundOutput&) = delete;

  // Starts from inTime (movie time); a running output is stopped first.
  void Start(tav::Movie inMovie, tav::TimeValue inTime);
  void Stop();
  // Feeds the device and synchronises the movie's clock; call often while playing.
  void Pump();
  bool IsRunning() const;
  // Whether a device was found at all.
  bool HasDevice() const;

  static constexpr std::int32_t kSampleRate = 48000;
  static constexpr std::int16_t kChannels = 2;

 private:
  struct Impl;
  std::unique_ptr<Impl> mImpl;
};
