// Helpers for the media library's own tests: movies opened and closed around a test, and
// pixels read back from pictures.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/media/Operations.h"
#include "tav/Owned.h"
#include "tests/support/MediaFixtures.h"

namespace tav::test {

// Owners for what the library makes: each disposes its object when it goes, so a failed
// assertion leaks nothing. Tests whose subject is the disposal itself call it by hand.
using OwnedMovie = TOwned<Movie, &media::DisposeMovie>;
using OwnedMovieFile = TOwned<std::int16_t, &media::CloseMovieFile>;
using OwnedGWorld = TOwned<GWorldPtr, &media::DisposeGWorld>;
using OwnedSequence = TOwned<ImageSequence, &media::CDSequenceEnd>;
using OwnedTimeBase = TOwned<TimeBase, &media::DisposeTimeBase>;
using OwnedImporter = TOwned<GraphicsImportComponent, &media::CloseGraphicsImporter>;
using OwnedHandle = TOwned<Handle, &media::DisposeHandle>;

// A movie opened read-only (or read/write) from a path; disposed, then its file closed, at
// scope end.
class ScopedMovie {
 public:
  explicit ScopedMovie(const std::string& inPath, std::int8_t inPermission = 1) {
    const FSSpec spec = SpecOf(inPath);
    mError = media::OpenMovieFile(&spec, mFile.out(), inPermission);
    if (mError == 0) mError = media::NewMovieFromFile(mMovie.out(), mFile.get(), 1);
  }

  Movie get() const { return mMovie.get(); }
  OSErr error() const { return mError; }
  std::int16_t refNum() const { return mFile.get(); }

 private:
  OwnedMovieFile mFile;  // declared first: the movie goes before its file
  OwnedMovie mMovie;
  OSErr mError = 0;
};

inline OwnedGWorld MakeWorld(int inWidth, int inHeight) {
  const Rect bounds{0, 0, std::int16_t(inHeight), std::int16_t(inWidth)};
  GWorldPtr world = nullptr;
  EXPECT_EQ(media::NewGWorld(&world, 24, &bounds, 0), 0);
  return OwnedGWorld(world);
}

inline Rgba PixelOf(GWorldPtr inWorld, int inH, int inV) {
  Rect bounds;
  media::GetPortBounds(inWorld, &bounds);
  const auto* row = reinterpret_cast<const std::uint8_t*>(media::GetPixBaseAddr(inWorld)) +
                    (inV - bounds.top) * media::GetPixRowBytes(inWorld);
  const std::uint8_t* pixel = row + (inH - bounds.left) * 3;
  return Rgba{pixel[0], pixel[1], pixel[2], 255};
}

inline ::testing::AssertionResult Near(const Rgba& inActual, const Rgba& inExpected, int inTolerance) {
  if (std::abs(inActual.r - inExpected.r) <= inTolerance && std::abs(inActual.g - inExpected.g) <= inTolerance &&
      std::abs(inActual.b - inExpected.b) <= inTolerance) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << "got (" << int(inActual.r) << "," << int(inActual.g) << "," << int(inActual.b)
                                       << ") expected (" << int(inExpected.r) << "," << int(inExpected.g) << ","
                                       << int(inExpected.b) << ")";
}

inline constexpr Rgba kRed{255, 0, 0}, kGreen{0, 255, 0}, kBlue{0, 0, 255}, kWhite{255, 255, 255}, kBlack{0, 0, 0},
    kYellow{255, 255, 0};

inline void InitializeLibraryOnce() {
  static const bool done = [] {
    media::InitializeQTML(0);
    media::EnterMovies();
    return true;
  }();
  (void)done;
}

}  // namespace tav::test
