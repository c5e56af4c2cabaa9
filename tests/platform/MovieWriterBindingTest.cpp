// The conversion's road to a written movie: sound converted with a progress callback and
// flattened, every call through the binding into the loaded library.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/client/Platform.h"
#include "platform/client/PlatformBinding.h"
#include "tests/support/WriterFixtures.h"

namespace tav::test {
namespace {

using client::PlatformBinding;

// Every test runs inside Initialize and EnterMovies, which are undone in reverse order.
class MovieWriterBinding : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(PlatformBinding::Initialize(0), 0);
    ASSERT_EQ(tav::EnterMovies(), 0);
  }
  void TearDown() override {
    tav::ExitMovies();
    PlatformBinding::Terminate();
  }
};

// Progress callback state. Report counts each call and answers -128 on the call whose zero-based
// index equals cancelAt; -1 matches no call. With cancelAt 1, the first call gets 0 and the second
// gets -128.
struct Calls {
  int count = 0;
  int cancelAt = -1;
  static std::int16_t Report(std::int32_t, std::int32_t, void* inRefCon) {
    auto* self = static_cast<Calls*>(inRefCon);
    // The count is compared before it is incremented, so the first call has index 0.
    return self->count++ == self->cancelAt ? -128 : 0;
  }
};

TEST_F(MovieWriterBinding, ConvertsSoundWithProgressAndCancelsWithMinus128) {
  const std::string folder = FreshFolder("writer-binding");
  const std::string sourcePath = folder + "/source.mov";
  ASSERT_EQ(WriteToneMovie(sourcePath, 1.0, 44100, 2, "pcm_s16be", true), "");
  const FSSpec sourceSpec = SpecOf(sourcePath);
  std::int16_t sourceRef = 0;
  ASSERT_EQ(tav::OpenMovieFile(&sourceSpec, &sourceRef, 1), 0);
  Movie source = nullptr;
  ASSERT_EQ(tav::NewMovieFromFile(&source, sourceRef, 1), 0);
  // The source file is closed as soon as its movie exists; the test then reads it only through the
  // movie.
  tav::CloseMovieFile(sourceRef);
  // With scale 600, the range 0 to 600 passed below covers the source's one second of tone.
  tav::SetMovieTimeScale(source, 600);

  // -1 lets the conversion finish; 1 cancels on the second progress call.
  for (const int cancelAt : {-1, 1}) {
    SCOPED_TRACE(cancelAt);
    const FSSpec temporary = SpecOf(folder + "/Temporary Movie");
    const FSSpec output = SpecOf(folder + "/out.mov");
    Movie movie = nullptr;
    std::int16_t refNum = 0;
    ASSERT_EQ(tav::CreateMovieFile(&temporary, FourCC("TVOD"), 0, std::int32_t(0x90000000), &refNum, &movie), 0);
    Track track = tav::NewMovieTrack(movie, 0, 0, 0x100);
    Media sound = tav::NewTrackMedia(track, FourCC("soun"), 22050, nullptr, 0);
    ASSERT_NE(sound, nullptr);
    ASSERT_EQ(tav::BeginMediaEdits(sound), 0);
    Calls calls;
    calls.cancelAt = cancelAt;
    // The rate is 22050 shifted into the upper 16 bits, 1445068800. Report receives &calls as its
    // refCon.
    const OSErr converted = tav::ConvertMovieSound(source, 0, 600, FourCC("ima4"), 22050u << 16, 1, 16, sound,
                                                   &Calls::Report, &calls);
    EXPECT_EQ(converted, cancelAt < 0 ? 0 : -128);
    // Even the cancelled run must call back at least twice, because index 1 is the second call.
    EXPECT_GE(calls.count, 2);
    EXPECT_EQ(tav::EndMediaEdits(sound), 0);
    // Only a finished conversion is put into the track and flattened. A cancelled one is still
    // closed out with EndMediaEdits, AddMovieResource and CloseMovieFile.
    if (converted == 0) {
      ASSERT_EQ(tav::InsertMediaIntoTrack(track, 0, 0, tav::GetMediaDuration(sound), 0x10000), 0);
    }
    std::int16_t resID = -1;
    EXPECT_EQ(tav::AddMovieResource(movie, refNum, &resID, nullptr), 0);
    EXPECT_EQ(tav::CloseMovieFile(refNum), 0);
    if (converted == 0) {
      EXPECT_EQ(tav::FlattenMovieData(movie, 0x61, &output, FourCC("TVOD"), -1, std::int32_t(0x90000000)), 0);
    }
    tav::DisposeMovie(movie);
    EXPECT_EQ(tav::DeleteMovieFile(&temporary), 0);
    if (converted == 0) {
      const auto stream = ProbeStream(folder + "/out.mov", "a:0");
      EXPECT_EQ(stream.at("codec_tag_string"), "ima4");
      EXPECT_EQ(stream.at("sample_rate"), "22050");
      // Duration may differ from one second by up to 64 samples at 22050, about 2.9 ms.
      EXPECT_NEAR(std::stod(stream.at("duration")), 1.0, 64.0 / 22050);
      std::filesystem::remove(folder + "/out.mov");
    }
    // After each run only the source remains: the temporary movie is deleted, the output is
    // removed, and a cancelled run never makes one.
    EXPECT_EQ(FolderEntries(folder), std::vector<std::string>{"source.mov"});
  }
  tav::DisposeMovie(source);
}

// What a writing call answered, GetMoviesError tells afterwards, also for the calls that
// answer nullptr.
TEST_F(MovieWriterBinding, GetMoviesErrorTellsWhyAWritingCallFailed) {
  const std::string folder = FreshFolder("writer-errors");
  const FSSpec temporary = SpecOf(folder + "/Temporary Movie");
  Movie movie = nullptr;
  std::int16_t refNum = 0;
  ASSERT_EQ(tav::CreateMovieFile(&temporary, FourCC("TVOD"), 0, std::int32_t(0x90000000), &refNum, &movie), 0);
  // A successful create leaves 0 behind.
  EXPECT_EQ(tav::GetMoviesError(), 0);

  // A null movie yields nullptr with kParamError, and the next successful call below resets the
  // error to 0.
  EXPECT_EQ(tav::NewMovieTrack(nullptr, 0, 0, 0), nullptr);
  EXPECT_EQ(tav::GetMoviesError(), err::kParamError);
  Track track = tav::NewMovieTrack(movie, 0, 0, 0x100);
  ASSERT_NE(track, nullptr);
  EXPECT_EQ(tav::GetMoviesError(), 0);

  struct Case {
    const char* what;
    OSType type;
    TimeScale scale;
    OSErr expected;
  };
  // Text media is refused with kInvalidMedia; video media with a zero time scale gets kParamError.
  for (const Case& c : {Case{"text media", FourCC("text"), 600, err::kInvalidMedia},
                        Case{"no time scale", FourCC("vide"), 0, err::kParamError}}) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(tav::NewTrackMedia(track, c.type, c.scale, nullptr, 0), nullptr);
    EXPECT_EQ(tav::GetMoviesError(), c.expected);
  }
  Media media = tav::NewTrackMedia(track, FourCC("vide"), 600, nullptr, 0);
  ASSERT_NE(media, nullptr);
  EXPECT_EQ(tav::GetMoviesError(), 0);

  // Operations answering a code leave the same code.
  EXPECT_EQ(tav::InsertMediaIntoTrack(track, 0, 0, 600, 0x10000), err::kInvalidDuration);
  EXPECT_EQ(tav::GetMoviesError(), err::kInvalidDuration);
  EXPECT_EQ(tav::BeginMediaEdits(media), 0);
  EXPECT_EQ(tav::GetMoviesError(), 0);
  const FSSpec missing = SpecOf(folder + "/no such folder/out.mov");
  // The output folder does not exist, so the flatten fails. Only its agreement with GetMoviesError
  // is checked, not the exact code.
  const OSErr flattened = tav::FlattenMovieData(movie, kFlattenAddMovieToDataFork, &missing, FourCC("TVOD"), 0, 0);
  EXPECT_NE(flattened, 0);
  EXPECT_EQ(tav::GetMoviesError(), flattened);

  // The movie is disposed before its file is closed and then deleted.
  tav::DisposeMovie(movie);
  tav::CloseMovieFile(refNum);
  EXPECT_EQ(tav::DeleteMovieFile(&temporary), 0);
}

}  // namespace
}  // namespace tav::test
