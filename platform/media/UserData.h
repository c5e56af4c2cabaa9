// The movie atom of a QuickTime file, read and edited at the atom level. The file is
// untrusted: every size is checked against its parent and the file before it is used.
#pragma once

#include <cstdint>
#include <vector>

#include "tav/Errors.h"
#include "tav/Types.h"

namespace tav::media {

struct UserDataItem {
  OSType type = 0;
  std::vector<std::uint8_t> data;
};

struct MovieAtomInfo {
  bool hasMovieAtom = false;
  TimeScale timeScale = 0;
  std::int64_t duration = 0;
  std::vector<bool> trackEnabled;  // one per track, in file order
  std::vector<UserDataItem> userData;
};

// kNoErr with hasMovieAtom false for a file that is not made of atoms (another format);
// kInvalidMovie when the movie atom itself is damaged.
OSErr ReadMovieAtom(int inFile, MovieAtomInfo& outInfo);

// Replaces the user data of the file's movie atom with inItems, keeping every other byte.
// In place when the new movie atom fits (the rest becomes a 'free' atom), otherwise the new
// one is appended and the old one turned into 'free'. The file is synced; on any failure
// it is left as it was.
OSErr WriteUserData(int inFile, const std::vector<UserDataItem>& inItems);

}  // namespace tav::media
