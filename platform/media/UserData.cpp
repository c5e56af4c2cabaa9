#include "platform/media/UserData.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>

#include "platform/media/Files.h"

namespace tav::media {
namespace {

constexpr OSType kMoov = FourCC("moov");
constexpr OSType kMvhd = FourCC("mvhd");
constexpr OSType kTrak = FourCC("trak");
constexpr OSType kTkhd = FourCC("tkhd");
constexpr OSType kUdta = FourCC("udta");
constexpr OSType kFree = FourCC("free");
constexpr OSType kCmov = FourCC("cmov");
constexpr std::int64_t kMaxMovieAtom = std::int64_t(1) << 30;
constexpr int kMaxTopLevelAtoms = 1 << 20;

std::uint32_t Read32(const std::uint8_t* inBytes) {
  return (std::uint32_t(inBytes[0]) << 24) | (std::uint32_t(inBytes[1]) << 16) | (std::uint32_t(inBytes[2]) << 8) |
         inBytes[3];
}

std::uint64_t Read64(const std::uint8_t* inBytes) { return (std::uint64_t(Read32(inBytes)) << 32) | Read32(inBytes + 4); }

void Put32(std::vector<std::uint8_t>& ioBytes, std::uint32_t inValue) {
  for (int shift = 24; shift >= 0; shift -= 8) ioBytes.push_back(std::uint8_t(inValue >> shift));
}

bool ReadAt(int inFile, std::int64_t inOffset, void* outBytes, std::size_t inCount) {
  auto* bytes = static_cast<std::uint8_t*>(outBytes);
  while (inCount > 0) {
    const ssize_t got = pread(inFile, bytes, inCount, off_t(inOffset));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    bytes += got;
    inOffset += got;
    inCount -= std::size_t(got);
  }
  return true;
}

bool WriteAt(int inFile, std::int64_t inOffset, const void* inBytes, std::size_t inCount) {
  const auto* bytes = static_cast<const std::uint8_t*>(inBytes);
  while (inCount > 0) {
    const ssize_t put = pwrite(inFile, bytes, inCount, off_t(inOffset));
    if (put < 0 && errno == EINTR) continue;
    if (put == 0) errno = EIO;
    if (put <= 0) return false;
    bytes += put;
    inOffset += put;
    inCount -= std::size_t(put);
  }
  return true;
}

// A descriptor open only for reading answers EBADF: the file may not be written.
OSErr WriteError() { return errno == EBADF ? err::kWritePermission : OSErrFromErrno(errno); }

// An atom inside a byte range: header and payload bounds, all checked.
struct AtomSpan {
  OSType type = 0;
  std::int64_t offset = 0;  // of the header
  std::int64_t header = 8;
  std::int64_t size = 0;    // whole atom
};

// The atom at inOffset of a range ending at inEnd; nullopt when its header or size do not
// fit. A size of 0 runs to the end of the range.
std::optional<AtomSpan> AtomAt(const std::uint8_t* inBytes, std::int64_t inOffset, std::int64_t inEnd) {
  if (inEnd - inOffset < 8) return std::nullopt;
  AtomSpan atom;
  atom.offset = inOffset;
  atom.type = Read32(inBytes + inOffset + 4);
  std::uint64_t size = Read32(inBytes + inOffset);
  if (size == 1) {
    if (inEnd - inOffset < 16) return std::nullopt;
    size = Read64(inBytes + inOffset + 8);
    atom.header = 16;
  } else if (size == 0) {
    size = std::uint64_t(inEnd - inOffset);
  }
  if (size < std::uint64_t(atom.header) || size > std::uint64_t(inEnd - inOffset)) return std::nullopt;
  atom.size = std::int64_t(size);
  return atom;
}

struct TopLevel {
  std::optional<AtomSpan> movie;
  std::int64_t end = 0;          // end of the last whole atom
  bool lastRunsToEnd = false;    // the last atom has size 0
  std::int64_t lastOffset = 0;
  bool trailingBytes = false;    // bytes after the last whole atom
};

OSErr ScanTopLevel(int inFile, std::int64_t inFileSize, TopLevel& outLevel) {
  std::int64_t offset = 0;
  for (int count = 0; offset < inFileSize && count < kMaxTopLevelAtoms; ++count) {
    std::uint8_t header[16] = {};
    const std::int64_t available = std::min<std::int64_t>(16, inFileSize - offset);
    if (!ReadAt(inFile, offset, header, std::size_t(available))) return err::kIOError;
    std::optional<AtomSpan> atom;
    if (available >= 8) {
      const std::uint32_t size32 = Read32(header);
      const std::int64_t headerSize = size32 == 1 ? 16 : 8;
      std::uint64_t size = size32;
      if (size32 == 1) size = available >= 16 ? Read64(header + 8) : 0;
      if (size32 == 0) size = std::uint64_t(inFileSize - offset);
      if (size >= std::uint64_t(headerSize) && size <= std::uint64_t(inFileSize - offset)) {
        atom = AtomSpan{Read32(header + 4), offset, headerSize, std::int64_t(size)};
      }
    }
    if (!atom) {
      outLevel.trailingBytes = true;
      break;
    }
    if (atom->type == kMoov && !outLevel.movie) outLevel.movie = atom;
    outLevel.lastRunsToEnd = Read32(header) == 0;
    outLevel.lastOffset = offset;
    offset += atom->size;
    outLevel.end = offset;
  }
  if (offset < inFileSize && !outLevel.trailingBytes) outLevel.trailingBytes = true;
  return err::kNoErr;
}

OSErr LoadMovieAtom(int inFile, TopLevel& outLevel, std::vector<std::uint8_t>& outBytes) {
  struct stat status {};
  if (fstat(inFile, &status) != 0) return err::kIOError;
  if (const OSErr result = ScanTopLevel(inFile, status.st_size, outLevel)) return result;
  if (!outLevel.movie) return err::kNoErr;
  if (outLevel.movie->size > kMaxMovieAtom) return err::kInvalidMovie;
  outBytes.resize(std::size_t(outLevel.movie->size));
  if (!ReadAt(inFile, outLevel.movie->offset, outBytes.data(), outBytes.size())) return err::kIOError;
  return err::kNoErr;
}

// Children of the atom that spans [inBegin, inEnd) of the bytes, its header already skipped.
template <class Visit>
bool ForEachChild(const std::uint8_t* inBytes, std::int64_t inBegin, std::int64_t inEnd, Visit inVisit) {
  std::int64_t offset = inBegin;
  while (offset < inEnd) {
    // A 32-bit zero may close a list of user data items.
    if (inEnd - offset < 8) return inEnd - offset == 4 && Read32(inBytes + offset) == 0;
    if (Read32(inBytes + offset) == 0 && inEnd - offset == 4) return true;
    const std::optional<AtomSpan> atom = AtomAt(inBytes, offset, inEnd);
    if (!atom) return false;
    if (!inVisit(*atom)) return false;
    offset += atom->size;
  }
  return true;
}

bool ReadUserDataItems(const std::uint8_t* inBytes, const AtomSpan& inUdta, std::vector<UserDataItem>& outItems) {
  return ForEachChild(inBytes, inUdta.offset + inUdta.header, inUdta.offset + inUdta.size, [&](const AtomSpan& inItem) {
    UserDataItem item;
    item.type = inItem.type;
    item.data.assign(inBytes + inItem.offset + inItem.header, inBytes + inItem.offset + inItem.size);
    outItems.push_back(std::move(item));
    return true;
  });
}

std::vector<std::uint8_t> BuildUserData(const std::vector<UserDataItem>& inItems) {
  std::vector<std::uint8_t> bytes;
  Put32(bytes, 0);
  Put32(bytes, kUdta);
  for (const UserDataItem& item : inItems) {
    Put32(bytes, std::uint32_t(item.data.size() + 8));
    Put32(bytes, item.type);
    bytes.insert(bytes.end(), item.data.begin(), item.data.end());
  }
  const std::uint32_t size = std::uint32_t(bytes.size());
  bytes[0] = std::uint8_t(size >> 24);
  bytes[1] = std::uint8_t(size >> 16);
  bytes[2] = std::uint8_t(size >> 8);
  bytes[3] = std::uint8_t(size);
  return bytes;
}

}  // namespace

OSErr ReadMovieAtom(int inFile, MovieAtomInfo& outInfo) {
  outInfo = {};
  TopLevel level;
  std::vector<std::uint8_t> movie;
  if (const OSErr result = LoadMovieAtom(inFile, level, movie)) return result;
  if (!level.movie) return err::kNoErr;
  outInfo.hasMovieAtom = true;
  const std::uint8_t* bytes = movie.data();
  const AtomSpan& moov = *level.movie;
  const std::int64_t begin = moov.header;
  const std::int64_t end = std::int64_t(movie.size());
  const bool ok = ForEachChild(bytes, begin, end, [&](const AtomSpan& inChild) {
    const std::uint8_t* payload = bytes + inChild.offset + inChild.header;
    const std::int64_t payloadSize = inChild.size - inChild.header;
    if (inChild.type == kMvhd) {
      if (payloadSize < 20) return false;
      if (payload[0] == 1) {
        if (payloadSize < 32) return false;
        outInfo.timeScale = TimeScale(Read32(payload + 20));
        outInfo.duration = std::int64_t(Read64(payload + 24) & 0x7FFFFFFFFFFFFFFFull);
      } else {
        outInfo.timeScale = TimeScale(Read32(payload + 12));
        outInfo.duration = Read32(payload + 16);
      }
    } else if (inChild.type == kTrak) {
      bool enabled = true;
      ForEachChild(bytes, inChild.offset + inChild.header, inChild.offset + inChild.size, [&](const AtomSpan& inPart) {
        if (inPart.type == kTkhd && inPart.size - inPart.header >= 4) {
          enabled = (Read32(bytes + inPart.offset + inPart.header) & 1) != 0;
        }
        return true;
      });
      outInfo.trackEnabled.push_back(enabled);
    } else if (inChild.type == kUdta) {
      // Damaged user data is ignored rather than refusing a movie that plays.
      std::vector<UserDataItem> items;
      if (ReadUserDataItems(bytes, inChild, items)) outInfo.userData = std::move(items);
    }
    return true;
  });
  return ok ? err::kNoErr : err::kInvalidMovie;
}

OSErr WriteUserData(int inFile, const std::vector<UserDataItem>& inItems) {
  // A movie atom we cannot read whole is not rewritten.
  MovieAtomInfo check;
  if (const OSErr result = ReadMovieAtom(inFile, check)) return result;
  TopLevel level;
  std::vector<std::uint8_t> movie;
  if (const OSErr result = LoadMovieAtom(inFile, level, movie)) return result;
  if (!level.movie) return err::kCantPutMovieAtom;
  const AtomSpan& moov = *level.movie;
  const std::uint8_t* bytes = movie.data();

  // The new movie atom: every child byte for byte, the user data replaced where it stood.
  const std::vector<std::uint8_t> userData = BuildUserData(inItems);
  std::vector<std::uint8_t> body;
  bool placed = false;
  bool compressed = false;
  const bool ok = ForEachChild(bytes, moov.header, std::int64_t(movie.size()), [&](const AtomSpan& inChild) {
    if (inChild.type == kCmov) compressed = true;
    if (inChild.type == kUdta) {
      if (!placed) body.insert(body.end(), userData.begin(), userData.end());
      placed = true;
    } else {
      body.insert(body.end(), bytes + inChild.offset, bytes + inChild.offset + inChild.size);
    }
    return true;
  });
  if (!ok) return err::kInvalidMovie;
  if (compressed) return err::kCantPutMovieAtom;
  if (!placed && !inItems.empty()) body.insert(body.end(), userData.begin(), userData.end());
  if (body.size() + 8 > 0xFFFFFFFFull) return err::kCantPutMovieAtom;
  std::vector<std::uint8_t> newMovie;
  newMovie.reserve(body.size() + 8);
  Put32(newMovie, std::uint32_t(body.size() + 8));
  Put32(newMovie, kMoov);
  newMovie.insert(newMovie.end(), body.begin(), body.end());

  const std::int64_t oldSize = moov.size;
  const std::int64_t newSize = std::int64_t(newMovie.size());
  if (newSize == oldSize || oldSize - newSize >= 8) {
    // Fits: the new atom, then a 'free' atom over the rest of the old one's space.
    std::vector<std::uint8_t> region = newMovie;
    if (oldSize > newSize) {
      const std::int64_t rest = oldSize - newSize;
      if (rest > 0xFFFFFFFFll) return err::kCantPutMovieAtom;
      Put32(region, std::uint32_t(rest));
      Put32(region, kFree);
      region.resize(std::size_t(oldSize), 0);
    }
    if (!WriteAt(inFile, moov.offset, region.data(), region.size())) {
      const OSErr result = WriteError();
      WriteAt(inFile, moov.offset, movie.data(), movie.size());  // put the old bytes back
      fsync(inFile);
      return result;
    }
    return fsync(inFile) == 0 ? err::kNoErr : err::kIOError;
  }

  // Does not fit: append. Anything after the last whole atom would hide the new one.
  if (level.trailingBytes) return err::kCantPutMovieAtom;
  const std::int64_t end = level.end;
  if (level.lastRunsToEnd) {
    // A last atom that runs to the end of the file gets its size written out first.
    const std::int64_t size = end - level.lastOffset;
    if (size > 0xFFFFFFFFll) return err::kCantPutMovieAtom;
    std::uint8_t sizeBytes[4] = {std::uint8_t(size >> 24), std::uint8_t(size >> 16), std::uint8_t(size >> 8),
                                 std::uint8_t(size)};
    if (!WriteAt(inFile, level.lastOffset, sizeBytes, 4)) {
      const std::uint8_t zero[4] = {};
      WriteAt(inFile, level.lastOffset, zero, 4);
      return WriteError();
    }
  }
  // Written as 'free' first, so that no moment has a second movie atom half written.
  std::vector<std::uint8_t> appended;
  appended.reserve(newMovie.size());
  Put32(appended, std::uint32_t(newMovie.size()));
  Put32(appended, kFree);
  appended.insert(appended.end(), body.begin(), body.end());
  auto undoAppend = [&] {
    if (ftruncate(inFile, off_t(end)) != 0) {
      // Cannot shorten: the appended bytes stay a harmless 'free' atom.
      WriteAt(inFile, end + 4, "free", 4);
    }
    fsync(inFile);
  };
  if (!WriteAt(inFile, end, appended.data(), appended.size()) || fsync(inFile) != 0) {
    const OSErr result = WriteError();
    undoAppend();
    return result;
  }
  // Two four-byte renames: first the new atom becomes the movie (readers still take the
  // first one, the old), then the old one becomes free space.
  if (!WriteAt(inFile, end + 4, "moov", 4) || fsync(inFile) != 0) {
    const OSErr result = WriteError();
    undoAppend();
    return result;
  }
  if (!WriteAt(inFile, moov.offset + 4, "free", 4) || fsync(inFile) != 0) {
    const OSErr result = WriteError();
    WriteAt(inFile, moov.offset + 4, "moov", 4);
    undoAppend();
    return result;
  }
  return err::kNoErr;
}

}  // namespace tav::media
