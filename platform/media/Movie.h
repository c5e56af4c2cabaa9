// A movie opened from a file: its tracks, its sample table, its clock and its decoder.
//
// Ownership: a MovieRecord owns its demuxer, decoders, scaler and decoded frames. The
// picture it draws into (SetMovieGWorld) belongs to the caller and must outlive its use.
#pragma once

#include <chrono>
#include <deque>
#include <string>
#include <vector>

#include "platform/media/AvSupport.h"
#include "platform/media/Matrix.h"
#include "platform/media/UserData.h"
#include "tav/Types.h"

namespace tav::media {

struct MovieComposition;  // a movie being written (platform/media/MovieWriter.h)

// Sets what GetMoviesError answers on this thread; returns inError.
OSErr SetMoviesError(OSErr inError);

// One video sample as the container's index gives it.
struct VideoSample {
  std::int64_t pts = 0;      // presentation time, stream time base
  std::int64_t seekTs = 0;   // what a seek to this sample asks the demuxer for
  bool key = false;
};

struct MovieTrack {
  int stream = -1;
  bool video = false;
  bool audio = false;
  bool enabled = true;
};

// Decoded, resampled sound for preview playback, read through its own demuxer so that it
// never disturbs the picture's decoding position.
class SoundReader {
 public:
  // inFirstSample counts from inStartTime, the source's time at movie time 0 (AV_TIME_BASE).
  OSErr Read(const std::string& inPath, int inStream, std::int64_t inStartTime, std::int64_t inFirstSample,
             std::int32_t inCount, std::int32_t inRate, int inChannels, std::int16_t* outSamples);

 private:
  OSErr Restart(const std::string& inPath, int inStream, std::int64_t inStartTime, std::int64_t inFirstSample,
                std::int32_t inRate, int inChannels);
  OSErr Decode(std::int64_t inUntil);

  InputContextPtr mFormat;
  int mStream = -1;
  std::int64_t mStartTime = 0;  // AV_TIME_BASE
  CodecContextPtr mDecoder;
  SwrPtr mResampler;
  std::int32_t mRate = 0;
  int mChannels = 0;
  std::int64_t mBufferStart = 0;  // output sample of mBuffer's first frame, once mStarted
  bool mStarted = false;
  std::vector<std::int16_t> mBuffer;
  bool mEnd = false;
};

}  // namespace tav::media

namespace tav {

struct MovieRecord {
  std::string path;
  media::InputContextPtr format;
  std::vector<media::MovieTrack> tracks;
  int videoStream = -1;
  int soundStream = -1;
  media::CodecContextPtr decoder;

  // Time: the movie's scale and its duration as read (value in durationScale).
  TimeScale scale = 600;
  std::int64_t durationValue = 0;
  TimeScale durationScale = 600;
  // Movie time 0: the first picture's time in the source (its container time where it has
  // no picture), so that picture and sound keep their places. QuickTime movies start at 0.
  std::int64_t startTime = 0;  // AV_TIME_BASE
  std::int64_t startPts = 0;   // the same in the video stream's time base

  std::vector<media::VideoSample> samples;  // by pts
  std::vector<int> keyOf;                   // index of the key sample each sample needs
  std::vector<TimeValue> sampleTimes;       // by sample, in the movie's scale

  Rect natural;
  media::Affine display;  // decoded pixels onto the natural bounds (aspect and rotation)
  media::Affine matrix;
  GWorldPtr world = nullptr;
  bool dirty = true;
  int drawnSample = -1;

  // The clock.
  Fixed rate = 0;
  TimeValue anchorTime = 0;
  std::chrono::steady_clock::time_point anchorWall;

  // Decoding position.
  media::FramePtr frame;  // the frame of frameSample
  int frameSample = -1;
  std::deque<media::FramePtr> ahead;  // decoded frames past the one asked for
  bool demuxEnd = false;
  bool drained = false;
  media::SwsPtr scaler;
  std::int32_t framesDecoded = 0;
  std::int32_t seeks = 0;

  media::SoundReader sound;
  std::vector<media::UserDataItem> userData;

  std::shared_ptr<media::MovieComposition> composition;  // movies made by CreateMovieFile
};

}  // namespace tav
