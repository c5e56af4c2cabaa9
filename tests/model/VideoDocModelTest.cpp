// The movie-bound model on generated movies: opening and its properties, transport with
// its announcements, stepping at both ends, snapping, settings stored in the source.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "framework/core/UFileTypeTranslator.h"
#include "model/CKestroVideoDocModel.h"
#include "platform/client/OwnedHandle.h"
#include "platform/client/Platform.h"
#include "tests/support/MediaFixtures.h"

namespace {

using tav::test::Rgba;

class Recorder : public CObserver {
 public:
  void SubjectChanged(tav::FourCharCode inSender, std::int32_t inChange, ChangeParam, ChangeParam, ChangeParam,
                      ChangeParam) override {
    if (inSender == kModelSender) changes.push_back(inChange);
  }
  std::vector<std::int32_t> changes;
};

class VideoDocModelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    UFileTypeTranslator::RegisterFileType(tav::FourCC("MooV"), "mov", "Movie");
    mFolder = tav::test::FreshFolder(std::string("model-") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Frames at 0, 20, 40, 60, 80 and 100 (scale 600), with sound.
    tav::test::MovieSpec spec;
    spec.colors = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}, {0, 0, 0}, {255, 255, 0}};
    spec.tone = true;
    mPath = mFolder + "/source.mov";
    ASSERT_EQ(tav::test::WriteMovie(mPath, spec), "");
    ASSERT_TRUE(mModel.OpenSource(tav::test::SpecOf(mPath)));
    tav::SetMovieTimeScale(mModel.GetMovie(), 600);
    mRecorder.Observe(&mModel);
  }

  tav::TimeValue Now() const { return tav::GetMovieTime(mModel.GetMovie()); }

  std::string mFolder, mPath;
  CKestroVideoDocModel mModel;
  Recorder mRecorder;
};

TEST_F(VideoDocModelTest, OpensAMovieAndReadsItsProperties) {
  EXPECT_EQ(mModel.GetSourceWidth(), 64);
  EXPECT_EQ(mModel.GetSourceHeight(), 48);
  EXPECT_EQ(mModel.GetSourceFileSize(), std::int32_t(std::filesystem::file_size(mPath)));
  EXPECT_GT(mModel.GetDuration().value, 0);
  EXPECT_TRUE(mModel.HasVideo());
  EXPECT_TRUE(mModel.HasSound());
  EXPECT_FALSE(mModel.IsReadyToConvert());  // video and no video segment yet
  // Refused: not a movie type, not a movie, no such file.
  CKestroVideoDocModel other;
  std::ofstream(mFolder + "/notes.mov") << "text";
  std::filesystem::copy_file(mPath, mFolder + "/source.avi");
  // Each refusal keeps its reason for the alert.
  EXPECT_FALSE(other.CanOpen(tav::test::SpecOf(mFolder + "/notes.mov")));
  EXPECT_EQ(other.GetOpenError(), tav::err::kCantFindHandler);
  EXPECT_FALSE(other.CanOpen(tav::test::SpecOf(mFolder + "/source.avi")));  // no movie type registered for .avi here
  EXPECT_EQ(other.GetOpenError(), tav::err::kCantFindHandler);
  EXPECT_FALSE(other.CanOpen(tav::test::SpecOf(mFolder + "/missing.mov")));
  EXPECT_EQ(other.GetOpenError(), tav::err::kFileNotFound);
  EXPECT_TRUE(other.CanOpen(tav::test::SpecOf(mPath)));
  EXPECT_EQ(other.GetOpenError(), tav::err::kNoErr);
}

TEST_F(VideoDocModelTest, TransportAnnouncesWhatChanged) {
  mModel.Play();
  EXPECT_TRUE(mModel.IsPlaying());
  mModel.PausePlayback();
  EXPECT_FALSE(mModel.IsPlaying());
  mModel.ResumePlayback();
  EXPECT_TRUE(mModel.IsPlaying());
  mModel.GoToEnd();
  EXPECT_FALSE(mModel.IsPlaying());
  EXPECT_EQ(Now(), tav::GetMovieDuration(mModel.GetMovie()));
  mModel.GoToEnd();  // already there: nothing to announce
  mModel.Play();     // from the end: back to the start first
  mModel.Stop();
  EXPECT_EQ(mRecorder.changes, (std::vector<std::int32_t>{kChangePlaybackStarted, kChangePlaybackStopped,
                                                          kChangePlaybackStarted, kChangePlaybackStopped,
                                                          kChangeCurrentTime, kChangeCurrentTime,
                                                          kChangePlaybackStarted, kChangePlaybackStopped}));
}

TEST_F(VideoDocModelTest, StepsOneSampleAtATimeAtBothEnds) {
  mModel.StepFrames(1);
  EXPECT_EQ(Now(), 20);
  mModel.StepFrames(5);  // one sample whatever the magnitude
  EXPECT_EQ(Now(), 40);
  mModel.StepFrames(-1);
  mModel.StepFrames(-1);
  EXPECT_EQ(Now(), 0);
  mModel.StepFrames(-1);  // nothing before the first sample
  EXPECT_EQ(Now(), 0);
  mModel.GoToEnd();
  mModel.StepFrames(1);  // forward from the end starts over
  EXPECT_EQ(Now(), 20);
  mModel.GoToEnd();
  mModel.StepFrames(-1);
  EXPECT_EQ(Now(), 100);
  // A cut-out range is stepped over.
  mModel.AddTimeRange(TimeRange{{40, 600}, {80, 600}});
  mModel.SetCurrentTime(TimeRecord{20, 600});
  mModel.StepFrames(1);
  EXPECT_EQ(Now(), 80);
}

TEST_F(VideoDocModelTest, SnapsToSamplesAndHalfSamples) {
  struct Case {
    TimeRecord time;
    std::int32_t direction;
    tav::TimeValue expected;
  };
  const Case cases[] = {
      {{0, 600}, 0, 0},    {{4, 600}, 0, 0},    {{7, 600}, 0, 10},
      {{23, 600}, 0, 20},  {{27, 600}, 0, 30},  {{37, 600}, 0, 40}, {{33, 600}, 0, 30},
      {{50, 1200}, 0, 30}, {{500, 600}, 0, -1}, {{23, 600}, 1, 40}, {{23, 600}, -1, 20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.time.value << "/" << c.time.scale << " direction " << c.direction);
    // -1: the duration (the sound runs a little longer than the last frame).
    const tav::TimeValue expected = c.expected < 0 ? tav::GetMovieDuration(mModel.GetMovie()) : c.expected;
    EXPECT_EQ(mModel.SnapToSample(c.time, c.direction), expected);
  }
}

TEST_F(VideoDocModelTest, SettingsStoredInTheSourceComeBackAndTheMovieStillPlays) {
  std::string before;
  tav::test::RunCommand("ffmpeg -v error -i " + mPath + " -map 0 -f framemd5 -", &before);
  mModel.SetRotation(90);
  mModel.SetFlipHorizontal(true);
  ASSERT_EQ(mModel.StoreSettingsInSource(), 0);
  EXPECT_TRUE(mModel.IsSettingsStored());
  CKestroVideoDocModel reopened;
  ASSERT_TRUE(reopened.OpenSource(tav::test::SpecOf(mPath)));
  EXPECT_EQ(reopened.GetRotation(), 90);
  EXPECT_TRUE(reopened.GetFlipHorizontal());
  std::string after;
  tav::test::RunCommand("ffmpeg -v error -i " + mPath + " -map 0 -f framemd5 -", &after);
  EXPECT_EQ(before, after);
}

TEST_F(VideoDocModelTest, SaveSourceAsWritesANewMovieWithTheSettings) {
  mModel.SetRotation(180);
  mModel.SetCurrentTime(TimeRecord{40, 600});
  const std::string copy = mFolder + "/copy.mov";
  ASSERT_EQ(mModel.SaveSourceAs(tav::test::SpecOf(copy)), 0);
  EXPECT_EQ(mRecorder.changes.back(), kChangeSourceReplaced);
  EXPECT_EQ(mModel.GetSourceFile().name[0], copy.size());
  CKestroVideoDocModel reopened;
  ASSERT_TRUE(reopened.OpenSource(tav::test::SpecOf(copy)));
  EXPECT_EQ(reopened.GetRotation(), 180);
  EXPECT_TRUE(reopened.HasSound());
}

TEST_F(VideoDocModelTest, CurrentPictureIsTheFrameAtTheCurrentTime) {
  mModel.SetCurrentTime(TimeRecord{1, 15});  // 40 at scale 600: the blue frame
  const tav::OwnedHandle owned(mModel.GetCurrentPicture(0, 0));
  const tav::Handle picture = owned.get();
  ASSERT_NE(picture, nullptr);
  SPictureBlockHeader header;
  std::memcpy(&header, *picture, sizeof header);
  EXPECT_EQ(header.bounds, (tav::Rect{0, 0, 48, 64}));
  ASSERT_EQ(tav::GetHandleSize(picture), std::int32_t(sizeof header) + 64 * 48 * 3);
  const auto* pixel = reinterpret_cast<const std::uint8_t*>(*picture + sizeof header) + (10 * 64 + 10) * 3;
  EXPECT_LT(pixel[0], 20);
  EXPECT_GT(pixel[2], 230);
}

}  // namespace
