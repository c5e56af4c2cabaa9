// The program's road to movies: every call through the binding into the loaded library.
#include <gtest/gtest.h>

#include "platform/client/Platform.h"
#include "platform/client/PlatformBinding.h"
#include "tests/support/MediaFixtures.h"

namespace tav::test {
namespace {

using client::PlatformBinding;

class MovieBinding : public ::testing::Test {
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

TEST_F(MovieBinding, PlaysAFrameAndStoresSettingsThroughTheStubs) {
  const std::string path = FreshFolder("binding") + "/movie.mov";
  MovieSpec spec;
  spec.colors = {{255, 0, 0}, {0, 0, 255}};
  ASSERT_EQ(WriteMovie(path, spec), "");
  const FSSpec file = SpecOf(path);
  std::int16_t refNum = 0;
  ASSERT_EQ(tav::OpenMovieFile(&file, &refNum, 3), 0);
  Movie movie = nullptr;
  ASSERT_EQ(tav::NewMovieFromFile(&movie, refNum, 1), 0);
  ASSERT_NE(movie, nullptr);
  tav::SetMovieTimeScale(movie, 600);

  Rect box;
  tav::GetMovieBox(movie, &box);
  EXPECT_EQ(box, (Rect{0, 0, 48, 64}));
  GWorldPtr world = nullptr;
  ASSERT_EQ(tav::NewGWorld(&world, 24, &box, 0), 0);
  tav::SetMovieGWorld(movie, world);
  tav::SetMovieTimeValue(movie, 25);
  tav::MoviesTask(movie, 0);
  const auto* pixel = reinterpret_cast<const std::uint8_t*>(tav::GetPixBaseAddr(world)) + 10 * tav::GetPixRowBytes(world) + 30;
  EXPECT_LT(pixel[0], 20);
  EXPECT_GT(pixel[2], 230);

  const char settings[] = "settings record";
  Handle data = nullptr;
  ASSERT_EQ(tav::PtrToHand(settings, &data, sizeof settings), 0);
  UserData userData = tav::GetMovieUserData(movie);
  tav::RemoveUserData(userData, FourCC("KTRS"), 1);
  ASSERT_EQ(tav::AddUserData(userData, data, FourCC("KTRS")), 0);
  EXPECT_EQ(tav::UpdateMovieResource(movie, refNum, -1, nullptr), 0);
  tav::DisposeHandle(data);
  tav::DisposeMovie(movie);
  tav::DisposeGWorld(world);
  EXPECT_EQ(tav::CloseMovieFile(refNum), 0);

  ASSERT_EQ(tav::OpenMovieFile(&file, &refNum, 1), 0);
  ASSERT_EQ(tav::NewMovieFromFile(&movie, refNum, 1), 0);
  tav::CloseMovieFile(refNum);
  Handle read = tav::NewHandle(0);
  ASSERT_EQ(tav::GetUserData(tav::GetMovieUserData(movie), read, FourCC("KTRS"), 1), 0);
  EXPECT_EQ(std::string(*read, std::size_t(tav::GetHandleSize(read))), std::string(settings, sizeof settings));
  tav::DisposeHandle(read);
  tav::DisposeMovie(movie);
}

}  // namespace
}  // namespace tav::test
