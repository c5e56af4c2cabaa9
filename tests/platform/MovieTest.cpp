// Movies opened from generated files: tracks, times, the frame drawn at a time, sample
// stepping and the decoder's work, rotation and aspect, the clock, sound, damaged input.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <thread>

#include "tests/platform/MediaTestSupport.h"
#include "tests/support/OddMovies.h"

namespace tav::test {
namespace {

const std::vector<Rgba> kSixColours{kRed, kGreen, kBlue, kWhite, kBlack, kYellow};

class MovieTest : public ::testing::Test {
 protected:
  void SetUp() override { InitializeLibraryOnce(); }

  std::string Make(const std::string& inName, const MovieSpec& inSpec) {
    if (mFolder.empty()) mFolder = FreshFolder(::testing::UnitTest::GetInstance()->current_test_info()->name());
    const std::string path = mFolder + "/" + inName;
    const std::string error = WriteMovie(path, inSpec);
    EXPECT_EQ(error, "");
    return path;
  }

  std::string mFolder;

  static Rgba ColourAt(Movie inMovie, GWorldPtr inWorld, TimeValue inTime) {
    media::SetMovieTimeValue(inMovie, inTime);
    media::MoviesTask(inMovie, 0);
    return PixelOf(inWorld, 8, 8);
  }
};

TEST_F(MovieTest, ReportsTracksBoundsScaleAndDuration) {
  MovieSpec spec;
  spec.colors = kSixColours;
  spec.width = 80;
  spec.height = 40;
  spec.tone = true;
  ScopedMovie movie(Make("a.mov", spec));
  ASSERT_EQ(movie.error(), 0);
  Rect bounds;
  media::GetMovieNaturalBoundsRect(movie.get(), &bounds);
  EXPECT_EQ(bounds, (Rect{0, 0, 40, 80}));
  const TimeScale movieScale = media::GetMovieTimeScale(movie.get());
  EXPECT_GT(movieScale, 0);
  EXPECT_NEAR(double(media::GetMovieDuration(movie.get())) / movieScale, 0.2, 0.03);
  const std::int32_t flags = kMovieTrackCharacteristic | kMovieTrackEnabledOnly;
  EXPECT_NE(media::GetMovieIndTrackType(movie.get(), 1, kVisualMediaCharacteristic, flags), 0);
  EXPECT_NE(media::GetMovieIndTrackType(movie.get(), 1, kAudioMediaCharacteristic, flags), 0);
  EXPECT_EQ(media::GetMovieIndTrackType(movie.get(), 2, kVisualMediaCharacteristic, flags), 0);
}

TEST_F(MovieTest, TimeScaleComesFromTheMovieHeader) {
  MovieSpec spec;
  spec.colors = {kRed, kGreen};
  const std::string path = Make("a.mov", spec);
  // Rewrite the header's scale to 3000 (and the duration with it) to see it read back.
  std::vector<std::uint8_t> bytes = ReadFileBytes(path);
  const std::string text(bytes.begin(), bytes.end());
  const std::size_t mvhd = text.find("mvhd");
  ASSERT_NE(mvhd, std::string::npos);
  auto read32 = [&](std::size_t inAt) {
    return std::uint32_t(bytes[inAt]) << 24 | std::uint32_t(bytes[inAt + 1]) << 16 | std::uint32_t(bytes[inAt + 2]) << 8 |
           bytes[inAt + 3];
  };
  auto write32 = [&](std::size_t inAt, std::uint32_t inValue) {
    for (int i = 0; i < 4; ++i) bytes[inAt + i] = std::uint8_t(inValue >> (24 - 8 * i));
  };
  const std::size_t scaleAt = mvhd + 4 + 12, durationAt = mvhd + 4 + 16;
  const std::uint32_t oldScale = read32(scaleAt), oldDuration = read32(durationAt);
  write32(scaleAt, 3000);
  write32(durationAt, oldDuration * 3000 / oldScale);
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  ScopedMovie movie(path);
  ASSERT_EQ(movie.error(), 0);
  EXPECT_EQ(media::GetMovieTimeScale(movie.get()), 3000);
  EXPECT_EQ(media::GetMovieDuration(movie.get()), TimeValue(oldDuration * 3000 / oldScale));
}

struct CodecCase {
  const char* name;
  const char* codec;
  int gop;
  int bFrames;
};

class MovieFrameTest : public MovieTest, public ::testing::WithParamInterface<CodecCase> {};

// Frames of six colours 20 ticks apart (scale 600): every time shows the frame that
// covers it, in order, backwards and at random.
TEST_P(MovieFrameTest, DrawsTheFrameOfTheCurrentTime) {
  MovieSpec spec;
  spec.colors = kSixColours;
  spec.codec = GetParam().codec;
  spec.gop = GetParam().gop;
  spec.bFrames = GetParam().bFrames;
  ScopedMovie movie(Make("a.mov", spec));
  ASSERT_EQ(movie.error(), 0);
  media::SetMovieTimeScale(movie.get(), 600);
  OwnedGWorld world = MakeWorld(64, 48);
  media::SetMovieGWorld(movie.get(), world.get());
  const std::vector<std::pair<TimeValue, int>> visits{{0, 0},  {19, 0},  {20, 1}, {59, 2}, {60, 3},  {119, 5},
                                                      {100, 5}, {30, 1}, {80, 4}, {0, 0},  {115, 5}, {41, 2}};
  for (const auto& [time, frame] : visits) {
    SCOPED_TRACE(testing::Message() << "time " << time);
    EXPECT_TRUE(Near(ColourAt(movie.get(), world.get(), time), kSixColours[std::size_t(frame)], 12));
  }
}

INSTANTIATE_TEST_SUITE_P(Codecs, MovieFrameTest,
                         ::testing::Values(CodecCase{"h264", "libx264", 3, 0}, CodecCase{"h264Reordered", "libx264", 6, 2},
                                           CodecCase{"mjpeg", "mjpeg", 1, 0}, CodecCase{"mpeg4", "mpeg4", 4, 0},
                                           CodecCase{"mpeg4Reordered", "mpeg4", 6, 2}),
                         [](const auto& inInfo) { return std::string(inInfo.param.name); });

struct ContainerCase {
  const char* name;
  const char* container;
  const char* codec;
  int width, height, frameTicks;
};

class MovieContainerTest : public MovieTest, public ::testing::WithParamInterface<ContainerCase> {};

// Other containers open as movies too: their sample times come from the index or from
// one pass over the packets, and each time shows its frame.
TEST_P(MovieContainerTest, OpensAndDrawsEachFrameAtItsTime) {
  const ContainerCase& c = GetParam();
  MovieSpec spec;
  spec.colors = {kRed, kGreen, kBlue, kWhite};
  spec.container = c.container;
  spec.codec = c.codec;
  spec.width = c.width;
  spec.height = c.height;
  spec.frameTicks = c.frameTicks;
  spec.lastDuration = c.frameTicks;
  spec.gop = 2;
  ScopedMovie movie(Make(std::string("a.") + c.name, spec));
  ASSERT_EQ(movie.error(), 0);
  // Without a movie header the scale is 600; with one it is the header's.
  const bool hasHeader = std::string(c.container) == "mp4" || std::string(c.container) == "ipod";
  if (!hasHeader) {
    EXPECT_EQ(media::GetMovieTimeScale(movie.get()), 600);
  }
  media::SetMovieTimeScale(movie.get(), 600);
  EXPECT_EQ(media::GetMovieDuration(movie.get()), 4 * c.frameTicks);
  OwnedGWorld world = MakeWorld(c.width, c.height);
  media::SetMovieGWorld(movie.get(), world.get());
  for (int frame : {0, 3, 1, 2}) {
    SCOPED_TRACE(testing::Message() << "frame " << frame);
    EXPECT_TRUE(Near(ColourAt(movie.get(), world.get(), frame * c.frameTicks + 1), spec.colors[std::size_t(frame)], 16));
    const OSType eyes = kVisualMediaCharacteristic;
    TimeValue next = 0;
    media::GetMovieNextInterestingTime(movie.get(), kNextTimeMediaSample, 1, &eyes, frame * c.frameTicks, 0x10000,
                                       &next, nullptr);
    EXPECT_EQ(next, frame < 3 ? (frame + 1) * c.frameTicks : -1);
  }
}

INSTANTIATE_TEST_SUITE_P(Containers, MovieContainerTest,
                         ::testing::Values(ContainerCase{"mp4", "mp4", "libx264", 64, 48, 20},
                                           ContainerCase{"m4v", "ipod", "libx264", 64, 48, 20},
                                           ContainerCase{"avi", "avi", "mjpeg", 64, 48, 20},
                                           ContainerCase{"mkv", "matroska", "libx264", 64, 48, 20},
                                           ContainerCase{"dv", "dv", "dvvideo", 720, 576, 24}),
                         [](const auto& inInfo) { return std::string(inInfo.param.name); });

TEST_F(MovieTest, StepsOneSampleWithOneDecodedFrameAndSeeksOnlyToJumpBack) {
  MovieSpec spec;
  spec.colors = kSixColours;
  spec.gop = 6;
  ScopedMovie movie(Make("a.mov", spec));
  ASSERT_EQ(movie.error(), 0);
  media::SetMovieTimeScale(movie.get(), 600);
  OwnedGWorld world = MakeWorld(64, 48);
  media::SetMovieGWorld(movie.get(), world.get());
  std::int32_t frames = 0, seeks = 0;
  // Every step decodes on from the last frame: no seek, and no frame decoded twice (a
  // threaded decoder may hand over the next frame early; it is kept for the next step).
  for (TimeValue time = 0; time <= 100; time += 20) {
    ColourAt(movie.get(), world.get(), time);
    std::int32_t nowSeeks = 0;
    media::GetMovieDecodeStatistics(movie.get(), &frames, &nowSeeks);
    if (time == 0) seeks = nowSeeks;
    EXPECT_EQ(nowSeeks, seeks) << "time " << time;
    EXPECT_LE(frames, time / 20 + 2) << "time " << time;
  }
  EXPECT_EQ(frames, 6);
  EXPECT_TRUE(Near(ColourAt(movie.get(), world.get(), 40), kBlue, 12));
  std::int32_t nowSeeks = 0;
  media::GetMovieDecodeStatistics(movie.get(), &frames, &nowSeeks);
  EXPECT_EQ(nowSeeks, seeks + 1);
}

TEST_F(MovieTest, NextSampleTimesComeFromTheIndexAtBothEnds) {
  MovieSpec spec;
  spec.colors = {kRed, kGreen, kBlue, kWhite};
  spec.frameTimes = {0, 10, 50, 55};
  spec.lastDuration = 45;
  ScopedMovie movie(Make("a.mov", spec));
  ASSERT_EQ(movie.error(), 0);
  media::SetMovieTimeScale(movie.get(), 600);
  EXPECT_EQ(media::GetMovieDuration(movie.get()), 100);
  const OSType eyes = kVisualMediaCharacteristic;
  struct Case {
    TimeValue from;
    Fixed rate;
    std::int16_t flags;
    TimeValue expected;
    TimeValue duration;
  };
  const Case cases[] = {
      {0, 0x10000, kNextTimeMediaSample, 10, 40},     {10, 0x10000, kNextTimeMediaSample, 50, 5},
      {30, 0x10000, kNextTimeMediaSample, 50, 5},     {55, 0x10000, kNextTimeMediaSample, -1, 0},
      {99, 0x10000, kNextTimeMediaSample, -1, 0},     {0, -0x10000, kNextTimeMediaSample, -1, 0},
      {10, -0x10000, kNextTimeMediaSample, 0, 10},    {30, -0x10000, kNextTimeMediaSample, 10, 40},
      {100, -0x10000, kNextTimeMediaSample, 55, 45},  {50, 0x10000, kNextTimeMediaSample | kNextTimeEdgeOK, 50, 5},
      {50, -0x10000, kNextTimeMediaSample | kNextTimeEdgeOK, 50, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "from " << c.from << " rate " << c.rate << " flags " << c.flags);
    TimeValue time = 0, duration = 0;
    media::GetMovieNextInterestingTime(movie.get(), c.flags, 1, &eyes, c.from, c.rate, &time, &duration);
    EXPECT_EQ(time, c.expected);
    if (c.expected >= 0) {
      EXPECT_EQ(duration, c.duration);
    }
  }
  // Sound has no video samples to find.
  const OSType ears = kAudioMediaCharacteristic;
  TimeValue time = 0;
  media::GetMovieNextInterestingTime(movie.get(), kNextTimeMediaSample, 1, &ears, 0, 0x10000, &time, nullptr);
  EXPECT_EQ(time, -1);
}

TEST_F(MovieTest, PhoneMovieStandsUprightAndPixelsAreSquare) {
  // Left half red, right half green; stored turned, as a phone held upright writes it.
  MovieSpec spec;
  spec.width = 64;
  spec.height = 32;
  spec.frameCount = 1;
  spec.painter = [](int, int inX, int) { return inX < 32 ? kRed : kGreen; };
  spec.rotation = 90;
  ScopedMovie turned(Make("turned.mov", spec));
  ASSERT_EQ(turned.error(), 0);
  Rect bounds;
  media::GetMovieNaturalBoundsRect(turned.get(), &bounds);
  EXPECT_EQ(bounds, (Rect{0, 0, 64, 32}));
  GWorldPtr picture = media::GetMoviePict(turned.get(), 0);
  ASSERT_NE(picture, nullptr);
  OwnedGWorld owned(picture);
  // Turned clockwise: the left half is now on top.
  EXPECT_TRUE(Near(PixelOf(picture, 16, 8), kRed, 12));
  EXPECT_TRUE(Near(PixelOf(picture, 16, 56), kGreen, 12));

  spec.rotation = 0;
  spec.aspectNum = 2;
  ScopedMovie wide(Make("wide.mov", spec));
  ASSERT_EQ(wide.error(), 0);
  media::GetMovieNaturalBoundsRect(wide.get(), &bounds);
  EXPECT_EQ(bounds, (Rect{0, 0, 32, 128}));
}

TEST_F(MovieTest, DrawsThroughTheMovieBox) {
  MovieSpec spec;
  spec.width = 64;
  spec.height = 32;
  spec.frameCount = 1;
  spec.painter = [](int, int inX, int) { return inX < 32 ? kRed : kGreen; };
  ScopedMovie movie(Make("a.mov", spec));
  ASSERT_EQ(movie.error(), 0);
  OwnedGWorld world = MakeWorld(100, 100);
  const Rect box{10, 20, 26, 52};  // half size, moved
  media::SetMovieBox(movie.get(), &box);
  Rect readBack;
  media::GetMovieBox(movie.get(), &readBack);
  EXPECT_EQ(readBack, box);
  media::SetMovieGWorld(movie.get(), world.get());
  media::MoviesTask(movie.get(), 0);
  EXPECT_TRUE(Near(PixelOf(world.get(), 24, 18), kRed, 16));
  EXPECT_TRUE(Near(PixelOf(world.get(), 48, 18), kGreen, 16));
  EXPECT_TRUE(Near(PixelOf(world.get(), 5, 5), kWhite, 0));   // outside the box: untouched
  EXPECT_TRUE(Near(PixelOf(world.get(), 60, 18), kWhite, 0));
}

TEST_F(MovieTest, DrawingIntoAnOddBoxLeavesEverythingBesideItAlone) {
  MovieSpec spec;
  spec.width = 66;  // not a whole number of vector groups
  spec.height = 32;
  spec.colors = {kBlue};
  ScopedMovie movie(Make("a.mov", spec));
  ASSERT_EQ(movie.error(), 0);
  OwnedGWorld world = MakeWorld(101, 50);
  // Natural size (the scaler's unscaled converters), scaled, at the edges, whole rows.
  for (const Rect box : {Rect{3, 20, 35, 86}, Rect{3, 20, 40, 81}, Rect{0, 0, 33, 61}, Rect{5, 35, 37, 101},
                         Rect{5, 0, 38, 101}}) {
    SCOPED_TRACE(testing::Message() << "box " << box.left << "," << box.top << "," << box.right << "," << box.bottom);
    const Rect all{0, 0, 50, 101};
    const RGBColor white{0xFFFF, 0xFFFF, 0xFFFF};
    media::FillGWorldRect(world.get(), &all, &white);
    media::SetMovieBox(movie.get(), &box);
    media::SetMovieGWorld(movie.get(), world.get());
    media::MoviesTask(movie.get(), 0);
    int outside = 0, inside = 0;
    for (int v = 0; v < 50; ++v) {
      for (int h = 0; h < 101; ++h) {
        const bool in = h >= box.left && h < box.right && v >= box.top && v < box.bottom;
        const Rgba pixel = PixelOf(world.get(), h, v);
        if (in) {
          inside += Near(pixel, kBlue, 16) ? 1 : 0;
        } else {
          outside += Near(pixel, kWhite, 0) ? 0 : 1;
        }
      }
    }
    EXPECT_EQ(outside, 0);
    EXPECT_EQ(inside, (box.right - box.left) * (box.bottom - box.top));
  }
}

TEST_F(MovieTest, ClockRunsWhileTheRateIsNotZeroAndStopsAtTheEnd) {
  MovieSpec spec;
  spec.colors = kSixColours;
  ScopedMovie movie(Make("a.mov", spec));
  ASSERT_EQ(movie.error(), 0);
  Movie m = movie.get();
  media::SetMovieTimeScale(m, 600);
  media::SetMovieTimeValue(m, 30);
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_EQ(media::GetMovieTime(m), 30);
  media::SetMovieRate(m, 0x10000);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  const TimeValue running = media::GetMovieTime(m);
  EXPECT_GE(running, 30 + 25);
  EXPECT_LE(running, 30 + 70);
  media::SyncMovieClock(m, 10);  // the sound output says where playback really is
  EXPECT_LE(media::GetMovieTime(m), 20);
  std::this_thread::sleep_for(std::chrono::milliseconds(250));
  EXPECT_EQ(media::GetMovieTime(m), 120);
  EXPECT_EQ(media::GetMovieRate(m), 0);
}

TEST_F(MovieTest, SoundIsDecodedAndResampledForASpanOfTime) {
  MovieSpec spec;
  spec.colors = std::vector<Rgba>(30, kRed);
  spec.tone = true;
  ScopedMovie movie(Make("a.mov", spec));
  ASSERT_EQ(movie.error(), 0);
  media::SetMovieTimeScale(movie.get(), 600);
  const OwnedHandle samples(media::NewHandle(0));
  // 0.2 s from 0.3 s, at 44.1 kHz mono: the 440 Hz tone crosses zero about 176 times.
  ASSERT_EQ(media::GetMovieSoundSamples(movie.get(), 180, 120, 44100, 1, samples.get()), 0);
  ASSERT_EQ(media::GetHandleSize(samples.get()), 44100 / 5 * 2);
  const auto* pcm = reinterpret_cast<const std::int16_t*>(*samples.get());
  int crossings = 0;
  double energy = 0;
  for (int i = 1; i < 44100 / 5; ++i) {
    crossings += (pcm[i - 1] < 0) != (pcm[i] < 0);
    energy += double(pcm[i]) * pcm[i];
  }
  EXPECT_NEAR(crossings, 176, 4);
  EXPECT_NEAR(std::sqrt(energy / (44100 / 5)), 0.5 / std::sqrt(2) * 32767, 2500);
  // In step with the movie: the tone as written, 0.3 s in.
  double correlation = 0, norm = 0;
  for (int i = 0; i < 44100 / 5; ++i) {
    const double expected = std::sin(2 * M_PI * 440.0 * (0.3 + double(i) / 44100));
    correlation += expected * pcm[i];
    norm += expected * expected;
  }
  EXPECT_GT(correlation / norm / (0.5 * 32767), 0.9);
  // The next span continues where that one ended.
  ASSERT_EQ(media::GetMovieSoundSamples(movie.get(), 300, 60, 44100, 1, samples.get()), 0);
  EXPECT_EQ(media::GetHandleSize(samples.get()), 44100 / 10 * 2);
}

class LateStartTest : public MovieTest, public ::testing::WithParamInterface<const char*> {};

// A stream whose clock starts late (a camera's transport stream, a Matroska file cut from a
// longer one) plays from its first picture: one second long, sound from the start.
TEST_P(LateStartTest, PlaysFromTheFirstPictureWithItsSound) {
  std::string path;
  ASSERT_EQ(WriteOddMovie(FreshFolder(std::string("late-") + GetParam()), OddMovieNamed(GetParam()), &path), "");
  ScopedMovie movie(path);
  ASSERT_EQ(movie.error(), 0);
  media::SetMovieTimeScale(movie.get(), 600);
  EXPECT_NEAR(media::GetMovieDuration(movie.get()), 600, 15);
  const OSType eyes = kVisualMediaCharacteristic;
  TimeValue first = -1;
  media::GetMovieNextInterestingTime(movie.get(), kNextTimeMediaSample | kNextTimeEdgeOK, 1, &eyes, 0, 0x10000, &first,
                                     nullptr);
  EXPECT_EQ(first, 0);
  // 0.1 s to 0.3 s holds the 440 Hz tone: about 176 zero crossings.
  Handle samples = media::NewHandle(0);
  ASSERT_EQ(media::GetMovieSoundSamples(movie.get(), 60, 120, 44100, 1, samples), 0);
  const auto* pcm = reinterpret_cast<const std::int16_t*>(*samples);
  int crossings = 0;
  double energy = 0;
  for (int i = 1; i < 44100 / 5; ++i) {
    crossings += (pcm[i - 1] < 0) != (pcm[i] < 0);
    energy += double(pcm[i]) * pcm[i];
  }
  media::DisposeHandle(samples);
  EXPECT_NEAR(crossings, 176, 6);
  EXPECT_GT(std::sqrt(energy / (44100 / 5)), 1000);
}

INSTANTIATE_TEST_SUITE_P(Sources, LateStartTest, ::testing::Values("start_offset", "mts_h264_aac", "mpg_mpeg2_mp2"),
                         [](const auto& inInfo) { return std::string(inInfo.param); });

// Sound from 0, picture from 0.5 s: the movie starts with its picture and the sound's head
// is left out, so that what is heard at a time is what the source played with that picture.
TEST_F(MovieTest, SoundBeforeTheFirstPictureIsLeftOut) {
  const std::string path = FreshFolder("soundFirst") + "/a.mkv";
  // Silence until the picture starts, then a tone.
  ASSERT_EQ(RunCommand("ffmpeg -nostdin -v error -y "
                       "-f lavfi -i 'aevalsrc=if(lt(t\\,0.5)\\,0\\,0.5*sin(2*PI*440*t)):s=44100:d=1.5' "
                       "-itsoffset 0.5 -f lavfi -i 'testsrc2=size=64x48:rate=25:duration=1' -map 1:v -map 0:a "
                       "-c:v mjpeg -c:a pcm_s16le " +
                           path),
            0);
  ScopedMovie movie(path);
  ASSERT_EQ(movie.error(), 0);
  media::SetMovieTimeScale(movie.get(), 600);
  EXPECT_NEAR(media::GetMovieDuration(movie.get()), 600, 15);
  Handle samples = media::NewHandle(0);
  ASSERT_EQ(media::GetMovieSoundSamples(movie.get(), 60, 120, 44100, 1, samples), 0);
  const auto* pcm = reinterpret_cast<const std::int16_t*>(*samples);
  double energy = 0;
  for (int i = 0; i < 44100 / 5; ++i) energy += double(pcm[i]) * pcm[i];
  media::DisposeHandle(samples);
  EXPECT_NEAR(std::sqrt(energy / (44100 / 5)), 0.5 / std::sqrt(2) * 32767, 1500);
}

struct DamagedCase {
  const char* name;
  std::function<std::string(const std::string& inFolder)> make;  // answers the path
  OSErr expected;
};

class MovieDamageTest : public MovieTest, public ::testing::WithParamInterface<DamagedCase> {};

TEST_P(MovieDamageTest, GivesAnErrorCodeNeverACrash) {
  const std::string folder = FreshFolder(std::string("damage-") + GetParam().name);
  const std::string path = GetParam().make(folder);
  ScopedMovie movie(path);
  EXPECT_EQ(movie.error(), GetParam().expected);
  EXPECT_EQ(movie.get() == nullptr, GetParam().expected != 0);
}

std::string Written(const std::string& inPath, const MovieSpec& inSpec) {
  EXPECT_EQ(WriteMovie(inPath, inSpec), "");
  return inPath;
}

std::string Truncated(const std::string& inFolder, double inKeep) {
  MovieSpec spec;
  spec.colors = kSixColours;
  const std::string path = Written(inFolder + "/whole.mov", spec);
  std::filesystem::resize_file(path, std::uintmax_t(double(std::filesystem::file_size(path)) * inKeep));
  return path;
}

const DamagedCase kDamagedCases[] = {
    {"missing", [](const std::string& inFolder) { return inFolder + "/none.mov"; }, err::kFileNotFound},
    {"text",
     [](const std::string& inFolder) {
       std::ofstream(inFolder + "/text.mov") << "This is not a movie at all, only a few words of text.\n";
       return inFolder + "/text.mov";
     },
     err::kCantFindHandler},
    {"folder",
     [](const std::string& inFolder) {
       std::filesystem::create_directory(inFolder + "/folder.mov");
       return inFolder + "/folder.mov";
     },
     err::kNotAFile},
    {"pipe",
     [](const std::string& inFolder) {
       mkfifo((inFolder + "/pipe.mov").c_str(), 0600);  // opening must not wait for a writer
       return inFolder + "/pipe.mov";
     },
     err::kNotAFile},
    {"empty",
     [](const std::string& inFolder) {
       std::ofstream(inFolder + "/empty.mov");
       return inFolder + "/empty.mov";
     },
     err::kCantFindHandler},
    // The movie atom is written last: cut in half, the file has samples and no movie.
    {"truncated", [](const std::string& inFolder) { return Truncated(inFolder, 0.5); }, err::kInvalidMovie},
    {"noFrames",
     [](const std::string& inFolder) {
       MovieSpec spec;
       return Written(inFolder + "/none.mov", spec);
     },
     err::kInvalidDuration},
    {"absurdSize",
     [](const std::string& inFolder) {
       MovieSpec spec;
       spec.codec = "rawvideo";
       spec.width = 20000;
       spec.height = 2;
       spec.colors = {kRed};
       return Written(inFolder + "/wide.mov", spec);
     },
     err::kBadImageDescription},
};

INSTANTIATE_TEST_SUITE_P(Inputs, MovieDamageTest, ::testing::ValuesIn(kDamagedCases),
                         [](const auto& inInfo) { return std::string(inInfo.param.name); });

TEST_F(MovieTest, AMovieWithoutVideoOpensButHasNoPicture) {
  // A sound-only file: the mov muxer, an AAC tone and no video stream.
  const std::string folder = FreshFolder("soundOnly");
  const std::string path = folder + "/tone.mov";
  ASSERT_EQ(RunCommand("ffmpeg -v error -f lavfi -i sine=f=440:d=0.5 -c:a aac -y " + path), 0);
  ScopedMovie movie(path);
  ASSERT_EQ(movie.error(), 0);
  EXPECT_EQ(media::GetMovieIndTrackType(movie.get(), 1, kVisualMediaCharacteristic, kMovieTrackCharacteristic), 0);
  EXPECT_NE(media::GetMovieIndTrackType(movie.get(), 1, kAudioMediaCharacteristic, kMovieTrackCharacteristic), 0);
  EXPECT_EQ(media::GetMoviePict(movie.get(), 0), nullptr);
  EXPECT_EQ(media::GetMoviesError(), err::kInvalidTrack);
  OwnedGWorld world = MakeWorld(8, 8);
  media::SetMovieGWorld(movie.get(), world.get());
  media::MoviesTask(movie.get(), 0);  // nothing to draw, nothing drawn
  EXPECT_TRUE(Near(PixelOf(world.get(), 4, 4), kWhite, 0));
}

TEST_F(MovieTest, DamagedSamplesStillPlayWhatDecodes) {
  // Garbage over the middle of the sample data. (A file cut short before its samples end is
  // refused as damaged: see the "truncated" case above.)
  MovieSpec spec;
  spec.colors = std::vector<Rgba>(24, kBlue);
  spec.gop = 4;
  spec.codec = "mjpeg";
  const std::string folder = FreshFolder("damagedSamples");
  const std::string path = Written(folder + "/a.mov", spec);
  // Move the movie atom first so the samples can be damaged without touching it.
  const std::string fast = folder + "/fast.mov";
  ASSERT_EQ(RunCommand("ffmpeg -v error -i " + path + " -c copy -movflags faststart -y " + fast), 0);
  std::vector<std::uint8_t> bytes = ReadFileBytes(fast);
  for (std::size_t i = bytes.size() / 2; i < bytes.size() / 2 + 3000 && i < bytes.size(); ++i) bytes[i] = std::uint8_t(i * 7);
  std::ofstream(fast, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  ScopedMovie movie(fast);
  ASSERT_EQ(movie.error(), 0);
  media::SetMovieTimeScale(movie.get(), 600);
  OwnedGWorld world = MakeWorld(64, 48);
  media::SetMovieGWorld(movie.get(), world.get());
  for (TimeValue time = 0; time < 480; time += 20) ColourAt(movie.get(), world.get(), time);
  EXPECT_TRUE(Near(ColourAt(movie.get(), world.get(), 0), kBlue, 12));
}

TEST_F(MovieTest, CopiesEveryTrackIntoANewMovie) {
  MovieSpec spec;
  spec.colors = kSixColours;
  spec.tone = true;
  const std::string folder = FreshFolder("copy");
  const std::string source = Written(folder + "/source.mov", spec);
  ScopedMovie movie(source);
  ASSERT_EQ(movie.error(), 0);
  const std::string copy = folder + "/copy.mov";
  const FSSpec destination = SpecOf(copy);
  ASSERT_EQ(media::CopyMovieToFile(movie.get(), &destination), 0);
  std::string streams;
  ASSERT_EQ(RunCommand("ffprobe -v error -show_entries stream=codec_type -of csv=p=0 " + copy, &streams), 0);
  EXPECT_EQ(streams, "video\naudio\n");
  std::string before, after;
  RunCommand("ffmpeg -v error -i " + source + " -map 0:v -f framemd5 -", &before);
  RunCommand("ffmpeg -v error -i " + copy + " -map 0:v -f framemd5 -", &after);
  EXPECT_FALSE(before.empty());
  EXPECT_EQ(before, after);
  EXPECT_FALSE(std::filesystem::exists(copy + ".partial"));
}

}  // namespace
}  // namespace tav::test

namespace tav::test {
namespace {

// Damaged copies of a small movie (bytes overwritten at random, with a fixed seed): each
// opens or is refused, draws or does not, stores settings or refuses without changing a
// byte, and never crashes or hangs.
TEST(MovieDamage, RandomlyDamagedMoviesNeverCrashAndFailedWritesChangeNothing) {
  InitializeLibraryOnce();
  const std::string folder = FreshFolder("randomDamage");
  MovieSpec spec;
  spec.colors = {kRed, kGreen, kBlue, kWhite, kBlack, kYellow};
  spec.tone = true;
  spec.gop = 3;
  const std::string clean = folder + "/clean.mov";
  ASSERT_EQ(WriteMovie(clean, spec), "");
  const std::vector<std::uint8_t> original = ReadFileBytes(clean);
  std::uint32_t state = 12345;
  auto next = [&] { return state = state * 1664525u + 1013904223u; };
  int opened = 0;
  for (int round = 0; round < 120; ++round) {
    std::vector<std::uint8_t> bytes = original;
    const int damage = 1 + int(next() % 8);
    // Half the rounds hit the movie atom at the end, where the sizes and tables are.
    for (int i = 0; i < damage; ++i) {
      const std::size_t span = round % 2 ? bytes.size() : std::min<std::size_t>(bytes.size(), 1500);
      bytes[bytes.size() - 1 - next() % span] = std::uint8_t(next());
    }
    const std::string path = folder + "/damaged.mov";
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    SCOPED_TRACE(testing::Message() << "round " << round);
    ScopedMovie movie(path, 3);
    if (movie.error()) continue;
    ++opened;
    OwnedGWorld world = MakeWorld(64, 48);
    media::SetMovieGWorld(movie.get(), world.get());
    for (TimeValue time : {TimeValue(0), media::GetMovieDuration(movie.get()) / 2, media::GetMovieDuration(movie.get())}) {
      media::SetMovieTimeValue(movie.get(), time);
      media::MoviesTask(movie.get(), 0);
    }
    const OwnedGWorld picture(media::GetMoviePict(movie.get(), 0));
    OwnedHandle settings;
    media::PtrToHand("settings", settings.out(), 8);
    media::AddUserData(media::GetMovieUserData(movie.get()), settings.get(), FourCC("KTRS"));
    if (media::UpdateMovieResource(movie.get(), movie.refNum(), -1, nullptr) != 0) {
      EXPECT_EQ(ReadFileBytes(path), bytes);
    }
  }
  EXPECT_GT(opened, 0);
}

}  // namespace
}  // namespace tav::test
