// Ownership of media-library objects on the program side. Each owner disposes its object
// when it goes; release() hands the object on to a new owner.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/client/Platform.h"
#include "tav/Owned.h"

namespace tav {

struct HandleDisposer {
  void operator()(char** inHandle) const { DisposeHandle(inHandle); }
};
using OwnedHandle = std::unique_ptr<char*, HandleDisposer>;

struct AtomContainerDisposer {
  void operator()(char** inContainer) const { DisposeAtomContainer(inContainer); }
};
using OwnedAtomContainer = std::unique_ptr<char*, AtomContainerDisposer>;

using OwnedMovie = TOwned<Movie, &DisposeMovie>;
using OwnedGWorld = TOwned<GWorldPtr, &DisposeGWorld>;
using OwnedSequence = TOwned<ImageSequence, &CDSequenceEnd>;
using OwnedTimeBase = TOwned<TimeBase, &DisposeTimeBase>;
using OwnedImporter = TOwned<GraphicsImportComponent, &CloseGraphicsImporter>;
using OwnedCodecNameList = TOwned<CodecNameSpecListPtr, &DisposeCodecNameList>;
// A movie file reference from OpenMovieFile or CreateMovieFile; 0 is never a valid one.
// Where the close's answer matters, CloseMovieFile(file.release()).
using OwnedMovieFile = TOwned<std::int16_t, &CloseMovieFile>;

}  // namespace tav
