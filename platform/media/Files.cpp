// Files: FSSpecs made from native paths and back, and the data of files opened by
// reference number. The library owns the descriptors behind the reference numbers.
//
// Linux keeps no file type or creator, so FSpCreate accepts and ignores them (and the
// script); a file's type comes from its extension on the program side.
#include "platform/media/Files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

#include "platform/media/OperationTable.h"

namespace tav::media {
namespace {

constexpr std::size_t kMaxNameLength = 255;
constexpr std::int64_t kSecondsFrom1904To1970 = 2082844800;

// Permissions of FSpOpenDF.
constexpr std::int8_t kCurrentPermission = 0;  // read and write if allowed, else read
constexpr std::int8_t kReadPermission = 1;
constexpr std::int8_t kWritePermission = 2;
constexpr std::int8_t kReadWritePermission = 3;
constexpr std::int8_t kSharedReadWritePermission = 4;  // same as 3 here

// Positioning modes of SetFPos.
constexpr std::int16_t kAtMark = 0;
constexpr std::int16_t kFromStart = 1;
constexpr std::int16_t kFromEnd = 2;
constexpr std::int16_t kFromMark = 3;

// Owns one file descriptor and closes it when it goes; Release() hands it on.
class UniqueFd {
 public:
  explicit UniqueFd(int inFd = -1) : mFd(inFd) {}
  UniqueFd(UniqueFd&& ioOther) noexcept : mFd(ioOther.Release()) {}
  UniqueFd& operator=(UniqueFd&& ioOther) noexcept {
    if (this != &ioOther) {
      Reset();
      mFd = ioOther.Release();
    }
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { Reset(); }

  int Get() const { return mFd; }
  int Release() { return std::exchange(mFd, -1); }
  void Reset() {
    if (mFd >= 0) ::close(mFd);
    mFd = -1;
  }

 private:
  int mFd;
};

struct OpenFile {
  UniqueFd fd;
  bool canRead = false;
  bool canWrite = false;
};

// Reference numbers run 1..32767 and are handed out round-robin, so that a number closed
// a moment ago is not at once given to another file and a stale caller gets kBadFileRef.
class OpenFileTable {
 public:
  OSErr Add(OpenFile inFile, std::int16_t& outRefNum) {
    std::lock_guard lock(mMutex);
    for (int tries = 0; tries < SHRT_MAX; ++tries) {
      const std::int16_t candidate = mNext;
      mNext = mNext == SHRT_MAX ? 1 : std::int16_t(mNext + 1);
      if (mFiles.try_emplace(candidate, std::move(inFile)).second) {
        outRefNum = candidate;
        return err::kNoErr;
      }
    }
    return err::kTooManyFilesOpen;
  }

  // Runs inAction(OpenFile&) under the table's lock, so a file cannot close under it.
  template <class Action>
  OSErr With(std::int16_t inRefNum, Action&& inAction) {
    std::lock_guard lock(mMutex);
    auto found = mFiles.find(inRefNum);
    if (found == mFiles.end()) return err::kBadFileRef;
    return inAction(found->second);
  }

  OSErr Close(std::int16_t inRefNum) {
    UniqueFd fd;
    {
      std::lock_guard lock(mMutex);
      auto found = mFiles.find(inRefNum);
      if (found == mFiles.end()) return err::kBadFileRef;
      fd = std::move(found->second.fd);
      mFiles.erase(found);
    }
    // A failed close can mean lost data (network file systems report write errors here).
    if (::close(fd.Release()) != 0 && errno != EINTR) return OSErrFromErrno(errno);
    return err::kNoErr;
  }

  void CloseAll() {
    std::lock_guard lock(mMutex);
    mFiles.clear();
  }

  int Count() {
    std::lock_guard lock(mMutex);
    return int(mFiles.size());
  }

 private:
  std::mutex mMutex;
  std::map<std::int16_t, OpenFile> mFiles;
  std::int16_t mNext = 1;
};

OpenFileTable& Files() {
  static OpenFileTable table;
  return table;
}

// inPath made absolute against the current folder, with "." segments and doubled or
// trailing separators removed. ".." is kept: collapsing it across a symbolic link would
// name another file.
OSErr AbsolutePath(std::string_view inPath, std::string& outPath) {
  if (inPath.empty() || inPath.find('\0') != std::string_view::npos) return err::kBadName;
  std::string joined;
  if (inPath.front() != '/') {
    char folder[PATH_MAX];
    if (!::getcwd(folder, sizeof folder)) return errno == ENOENT ? err::kDirectoryNotFound : OSErrFromErrno(errno);
    joined = folder;
    joined += '/';
  }
  joined += inPath;

  std::string cleaned;
  std::size_t start = 0;
  while (start <= joined.size()) {
    std::size_t end = joined.find('/', start);
    if (end == std::string::npos) end = joined.size();
    const std::string_view segment(joined.data() + start, end - start);
    if (!segment.empty() && segment != ".") {
      cleaned += '/';
      cleaned += segment;
    }
    start = end + 1;
  }
  if (cleaned.empty()) cleaned = "/";
  if (cleaned.size() > kMaxNameLength) return err::kBadName;
  outPath = std::move(cleaned);
  return err::kNoErr;
}

void FillSpec(const std::string& inPath, FSSpec& outSpec) {
  outSpec = FSSpec{};
  outSpec.name[0] = static_cast<unsigned char>(inPath.size());
  std::memcpy(outSpec.name + 1, inPath.data(), inPath.size());
}

// 0 when something exists at inPath, else why not.
OSErr Existence(const std::string& inPath) {
  struct stat status {};
  if (::stat(inPath.c_str(), &status) == 0) return err::kNoErr;
  return OSErrFromErrno(errno, inPath);
}

// A path made from a native path or name: the spec is filled even when nothing is there
// yet, so that callers creating the file can use it; the result says whether it exists.
OSErr SpecFromPath(std::string_view inPath, FSSpec& outSpec) {
  outSpec = FSSpec{};
  std::string path;
  if (const OSErr error = AbsolutePath(inPath, path)) return error;
  FillSpec(path, outSpec);
  return Existence(path);
}

std::uint32_t LocalSecondsSince1904(std::time_t inUnixTime) {
  std::tm local{};
  const std::int64_t offset = ::localtime_r(&inUnixTime, &local) ? local.tm_gmtoff : 0;
  const std::int64_t seconds = std::int64_t(inUnixTime) + offset + kSecondsFrom1904To1970;
  // Dates outside 1904..2040 do not fit; the nearest end is closer to the truth than a wrap.
  if (seconds < 0) return 0;
  if (seconds > std::int64_t(UINT32_MAX)) return UINT32_MAX;
  return std::uint32_t(seconds);
}

}  // namespace

OSErr OSErrFromErrno(int inErrno, const std::string& inPath) {
  switch (inErrno) {
    case 0:
      return err::kNoErr;
    case ENOENT: {
      if (inPath.empty()) return err::kFileNotFound;
      const std::size_t slash = inPath.find_last_of('/');
      const std::string parent = slash == std::string::npos ? "." : slash == 0 ? "/" : inPath.substr(0, slash);
      struct stat status {};
      return ::stat(parent.c_str(), &status) == 0 && S_ISDIR(status.st_mode) ? err::kFileNotFound
                                                                               : err::kDirectoryNotFound;
    }
    case ENOTDIR:
      return err::kDirectoryNotFound;
    case EACCES:
    case EPERM:
      return err::kPermissionDenied;
    case EROFS:
      return err::kWritePermission;
    case EEXIST:
      return err::kDuplicateFile;
    case EMFILE:
    case ENFILE:
      return err::kTooManyFilesOpen;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return err::kDiskFull;
    case EISDIR:
      return err::kNotAFile;
    case ENOTEMPTY:
    case EBUSY:
    case ETXTBSY:
      return err::kFileBusy;
    case ENAMETOOLONG:
    case ELOOP:
      return err::kBadName;
    case EBADF:
      return err::kBadFileRef;
    case EINVAL:
      return err::kParamError;
    case ENOMEM:
      return err::kMemoryFull;
    default:
      return err::kIOError;
  }
}

OSErr PathFromSpec(const FSSpec* inSpec, std::string& outPath) {
  if (!inSpec) return err::kParamError;
  if (inSpec->vRefNum != 0) return err::kNoSuchVolume;
  if (inSpec->parID != 0) return err::kDirectoryNotFound;
  const std::size_t length = inSpec->name[0];
  const char* name = reinterpret_cast<const char*>(inSpec->name + 1);
  if (length == 0 || std::memchr(name, '\0', length)) return err::kBadName;
  outPath.assign(name, length);
  return err::kNoErr;
}

void CloseAllFiles() { Files().CloseAll(); }

int OpenFileCount() { return Files().Count(); }

// inFlags are accepted for the callers' sake; no flag changes the conversion here.
OSErr NativePathNameToFSSpec(const char* inPath, FSSpec* outSpec, std::int32_t /*inFlags*/) {
  if (!outSpec) return err::kParamError;
  *outSpec = FSSpec{};
  if (!inPath) return err::kParamError;
  return SpecFromPath(inPath, *outSpec);
}

OSErr FSSpecToNativePathName(const FSSpec* inSpec, char* outPath, std::int32_t inPathSize,
                             std::int32_t /*inFlags*/) {
  if (!outPath || inPathSize <= 0) return err::kParamError;
  outPath[0] = '\0';
  std::string path;
  if (const OSErr error = PathFromSpec(inSpec, path)) return error;
  // Never a shortened path: a caller could act on a different file.
  if (path.size() >= std::size_t(inPathSize)) return err::kParamError;
  std::memcpy(outPath, path.c_str(), path.size() + 1);
  return err::kNoErr;
}

// Only volume 0 and folder 0 exist, so the name is a native path; a relative one is taken
// against the current folder, as NativePathNameToFSSpec takes it.
OSErr FSMakeFSSpec(std::int16_t inVolume, std::int32_t inFolder, const unsigned char* inName, FSSpec* outSpec) {
  if (!outSpec) return err::kParamError;
  *outSpec = FSSpec{};
  if (inVolume != 0) return err::kNoSuchVolume;
  if (inFolder != 0) return err::kDirectoryNotFound;
  if (!inName) return err::kParamError;
  if (inName[0] == 0) return err::kBadName;
  return SpecFromPath(std::string_view(reinterpret_cast<const char*>(inName + 1), inName[0]), *outSpec);
}

OSErr FSpCreate(const FSSpec* inSpec, OSType /*inCreator*/, OSType /*inFileType*/, std::int16_t /*inScript*/) {
  std::string path;
  if (const OSErr error = PathFromSpec(inSpec, path)) return error;
  UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666));
  if (fd.Get() < 0) return OSErrFromErrno(errno, path);
  if (::close(fd.Release()) != 0 && errno != EINTR) return OSErrFromErrno(errno, path);
  return err::kNoErr;
}

OSErr FSpDelete(const FSSpec* inSpec) {
  std::string path;
  if (const OSErr error = PathFromSpec(inSpec, path)) return error;
  struct stat status {};
  if (::lstat(path.c_str(), &status) != 0) return OSErrFromErrno(errno, path);
  if (S_ISDIR(status.st_mode)) {
    if (::rmdir(path.c_str()) == 0) return err::kNoErr;
    // A folder with something in it is busy, whichever of the two codes the system chose.
    return errno == EEXIST ? err::kFileBusy : OSErrFromErrno(errno, path);
  }
  if (::unlink(path.c_str()) != 0) return OSErrFromErrno(errno, path);
  return err::kNoErr;
}

OSErr FSpOpenDF(const FSSpec* inSpec, std::int8_t inPermission, std::int16_t* outRefNum) {
  if (!outRefNum) return err::kParamError;
  *outRefNum = 0;
  int mode = 0;
  switch (inPermission) {
    case kReadPermission:
      mode = O_RDONLY;
      break;
    case kWritePermission:
      mode = O_WRONLY;
      break;
    case kCurrentPermission:
    case kReadWritePermission:
    case kSharedReadWritePermission:
      mode = O_RDWR;
      break;
    default:
      return err::kParamError;
  }
  std::string path;
  if (const OSErr error = PathFromSpec(inSpec, path)) return error;

  // O_NONBLOCK so that a named pipe cannot hang the open; it is refused below anyway.
  constexpr int kOpenFlags = O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
  UniqueFd fd(::open(path.c_str(), mode | kOpenFlags));
  if (fd.Get() < 0 && inPermission == kCurrentPermission && (errno == EACCES || errno == EROFS)) {
    mode = O_RDONLY;
    fd = UniqueFd(::open(path.c_str(), mode | kOpenFlags));
  }
  if (fd.Get() < 0) return OSErrFromErrno(errno, path);

  struct stat status {};
  if (::fstat(fd.Get(), &status) != 0) return OSErrFromErrno(errno, path);
  if (!S_ISREG(status.st_mode)) return err::kNotAFile;
  const int statusFlags = ::fcntl(fd.Get(), F_GETFL);
  if (statusFlags < 0 || ::fcntl(fd.Get(), F_SETFL, statusFlags & ~O_NONBLOCK) != 0) return OSErrFromErrno(errno, path);

  OpenFile file;
  file.fd = std::move(fd);
  file.canRead = mode != O_WRONLY;
  file.canWrite = mode != O_RDONLY;
  return Files().Add(std::move(file), *outRefNum);
}

// Reads up to *ioCount bytes at the mark; *ioCount becomes the number read, and a read
// that meets the end of the file answers kEndOfFile with what there was.
OSErr FSRead(std::int16_t inRefNum, std::int32_t* ioCount, void* outBuffer) {
  if (!ioCount || *ioCount < 0 || (*ioCount > 0 && !outBuffer)) return err::kParamError;
  const std::int32_t requested = *ioCount;
  *ioCount = 0;
  return Files().With(inRefNum, [&](OpenFile& ioFile) -> OSErr {
    if (!ioFile.canRead) return err::kWrongPermission;
    auto* bytes = static_cast<char*>(outBuffer);
    std::int32_t done = 0;
    while (done < requested) {
      const ssize_t got = ::read(ioFile.fd.Get(), bytes + done, std::size_t(requested - done));
      if (got < 0) {
        if (errno == EINTR) continue;
        *ioCount = done;
        return OSErrFromErrno(errno);
      }
      if (got == 0) break;
      done += std::int32_t(got);
    }
    *ioCount = done;
    return done < requested ? err::kEndOfFile : err::kNoErr;
  });
}

// Writes *ioCount bytes at the mark; *ioCount becomes the number written.
OSErr FSWrite(std::int16_t inRefNum, std::int32_t* ioCount, const void* inBuffer) {
  if (!ioCount || *ioCount < 0 || (*ioCount > 0 && !inBuffer)) return err::kParamError;
  const std::int32_t requested = *ioCount;
  *ioCount = 0;
  return Files().With(inRefNum, [&](OpenFile& ioFile) -> OSErr {
    if (!ioFile.canWrite) return err::kWrongPermission;
    const off_t mark = ::lseek(ioFile.fd.Get(), 0, SEEK_CUR);
    if (mark < 0) return OSErrFromErrno(errno);
    // Positions are 32-bit: a file may not grow past what GetEOF can report.
    if (std::int64_t(mark) + requested > INT32_MAX) return err::kPositionError;
    const auto* bytes = static_cast<const char*>(inBuffer);
    std::int32_t done = 0;
    while (done < requested) {
      const ssize_t put = ::write(ioFile.fd.Get(), bytes + done, std::size_t(requested - done));
      if (put < 0) {
        if (errno == EINTR) continue;
        *ioCount = done;
        return OSErrFromErrno(errno);
      }
      done += std::int32_t(put);
    }
    *ioCount = done;
    return err::kNoErr;
  });
}

OSErr GetEOF(std::int16_t inRefNum, std::int32_t* outLength) {
  if (!outLength) return err::kParamError;
  *outLength = 0;
  return Files().With(inRefNum, [&](OpenFile& ioFile) -> OSErr {
    struct stat status {};
    if (::fstat(ioFile.fd.Get(), &status) != 0) return OSErrFromErrno(errno);
    // Larger than a 32-bit length can say: refuse rather than report a wrong length.
    if (status.st_size > INT32_MAX) return err::kPositionError;
    *outLength = std::int32_t(status.st_size);
    return err::kNoErr;
  });
}

OSErr SetEOF(std::int16_t inRefNum, std::int32_t inLength) {
  if (inLength < 0) return err::kParamError;
  return Files().With(inRefNum, [&](OpenFile& ioFile) -> OSErr {
    if (!ioFile.canWrite) return err::kWrongPermission;
    if (::ftruncate(ioFile.fd.Get(), inLength) != 0) return OSErrFromErrno(errno);
    const off_t mark = ::lseek(ioFile.fd.Get(), 0, SEEK_CUR);
    if (mark > inLength && ::lseek(ioFile.fd.Get(), inLength, SEEK_SET) < 0) return OSErrFromErrno(errno);
    return err::kNoErr;
  });
}

// A position before the start is refused and the mark stays; one past the end puts the
// mark at the end and answers kEndOfFile.
OSErr SetFPos(std::int16_t inRefNum, std::int16_t inMode, std::int32_t inOffset) {
  if (inMode < kAtMark || inMode > kFromMark) return err::kParamError;
  return Files().With(inRefNum, [&](OpenFile& ioFile) -> OSErr {
    const int fd = ioFile.fd.Get();
    struct stat status {};
    if (::fstat(fd, &status) != 0) return OSErrFromErrno(errno);
    const off_t mark = ::lseek(fd, 0, SEEK_CUR);
    if (mark < 0) return OSErrFromErrno(errno);
    std::int64_t target = 0;
    switch (inMode) {
      case kAtMark:
        return err::kNoErr;
      case kFromStart:
        target = inOffset;
        break;
      case kFromEnd:
        target = std::int64_t(status.st_size) + inOffset;
        break;
      default:
        target = std::int64_t(mark) + inOffset;
        break;
    }
    if (target < 0 || target > INT32_MAX) return err::kPositionError;
    OSErr result = err::kNoErr;
    if (target > status.st_size) {
      target = status.st_size;
      result = err::kEndOfFile;
    }
    if (::lseek(fd, off_t(target), SEEK_SET) < 0) return OSErrFromErrno(errno);
    return result;
  });
}

OSErr GetFPos(std::int16_t inRefNum, std::int32_t* outPosition) {
  if (!outPosition) return err::kParamError;
  *outPosition = 0;
  return Files().With(inRefNum, [&](OpenFile& ioFile) -> OSErr {
    const off_t mark = ::lseek(ioFile.fd.Get(), 0, SEEK_CUR);
    if (mark < 0) return OSErrFromErrno(errno);
    if (mark > INT32_MAX) return err::kPositionError;
    *outPosition = std::int32_t(mark);
    return err::kNoErr;
  });
}

OSErr FSClose(std::int16_t inRefNum) { return Files().Close(inRefNum); }

OSErr GetCatalogInfo(const FSSpec* inSpec, CatalogInfo* outInfo) {
  if (!outInfo) return err::kParamError;
  *outInfo = CatalogInfo{};
  std::string path;
  if (const OSErr error = PathFromSpec(inSpec, path)) return error;
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) return OSErrFromErrno(errno, path);
  outInfo->isFolder = S_ISDIR(status.st_mode);
  outInfo->modificationDate = LocalSecondsSince1904(status.st_mtim.tv_sec);
  outInfo->dataLength = outInfo->isFolder ? 0 : std::int64_t(status.st_size);
  return err::kNoErr;
}

#define TAV_OPERATION TAV_MEDIA_TABLE_ENTRY
const OperationRegistrar kFileOperations{{
#include "tav/ops/Files.def"
}};
#undef TAV_OPERATION

}  // namespace tav::media
