#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/client/FileSpec.h"
#include "platform/client/Platform.h"
#include "platform/client/PlatformBinding.h"
#include "platform/media/Files.h"
#include "platform/media/Operations.h"

namespace media = tav::media;
namespace err = tav::err;
namespace fs = std::filesystem;
using tav::FSSpec;

namespace {

FSSpec Spec(std::int16_t inVolume, std::int32_t inFolder, std::string_view inName) {
  FSSpec spec;
  spec.vRefNum = inVolume;
  spec.parID = inFolder;
  spec.name[0] = static_cast<unsigned char>(inName.size());
  std::memcpy(spec.name + 1, inName.data(), inName.size());
  return spec;
}

FSSpec PathSpec(const std::string& inPath) { return Spec(0, 0, inPath); }

std::string Name(const FSSpec& inSpec) { return tav::client::SpecName(inSpec.name); }

int OpenDescriptorCount() {
  return int(std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator()));
}

std::string ReadWhole(const std::string& inPath) {
  std::ifstream in(inPath, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A fresh folder per test, with the current folder moved into it; both undone after.
class Files : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "tavfiles-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    mFolder = pattern;
    mPreviousFolder = fs::current_path();
    fs::current_path(mFolder);
  }
  void TearDown() override {
    fs::current_path(mPreviousFolder);
    fs::permissions(mFolder, fs::perms::owner_all, fs::perm_options::add);
    fs::remove_all(mFolder);
  }
  std::string Path(const std::string& inLeaf) const { return mFolder + "/" + inLeaf; }
  void MakeFile(const std::string& inLeaf, const std::string& inBytes) const {
    std::ofstream(Path(inLeaf), std::ios::binary) << inBytes;
  }

  std::string mFolder;
  fs::path mPreviousFolder;
};

TEST_F(Files, NativePathsBecomeAbsoluteSpecsAndComeBackUnchanged) {
  MakeFile("present.mov", "x");
  fs::create_directory(Path("sub"));
  struct Case {
    std::string path;
    std::string name;
    tav::OSErr result;
  };
  const Case cases[] = {
      {Path("present.mov"), Path("present.mov"), err::kNoErr},
      {"present.mov", Path("present.mov"), err::kNoErr},
      {"./sub//./../present.mov", Path("sub/../present.mov"), err::kNoErr},  // ".." is kept
      {Path("sub/"), Path("sub"), err::kNoErr},
      {"/", "/", err::kNoErr},
      {"missing.mov", Path("missing.mov"), err::kFileNotFound},
      {"no-folder/missing.mov", Path("no-folder/missing.mov"), err::kDirectoryNotFound},
      {"present.mov/inside", Path("present.mov/inside"), err::kDirectoryNotFound},
      // a command line in quotes is not unquoted: it names a file that is not there
      {"\"" + Path("present.mov") + "\"", Path("\"" + Path("present.mov") + "\""), err::kDirectoryNotFound},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    FSSpec spec = Spec(3, 4, "stale");
    EXPECT_EQ(media::NativePathNameToFSSpec(c.path.c_str(), &spec, 0), c.result);
    EXPECT_EQ(spec.vRefNum, 0);
    EXPECT_EQ(spec.parID, 0);
    EXPECT_EQ(Name(spec), c.name);  // filled whether or not the file exists

    char back[300];
    ASSERT_EQ(media::FSSpecToNativePathName(&spec, back, sizeof back, 0), err::kNoErr);
    EXPECT_EQ(std::string(back), c.name);

    // A spec made from the same name agrees with the conversion.
    tav::Str255 name;
    ASSERT_TRUE(tav::client::SetSpecName(c.path, name));
    FSSpec made;
    EXPECT_EQ(media::FSMakeFSSpec(0, 0, name, &made), c.result);
    EXPECT_EQ(Name(made), c.name);
  }
}

TEST_F(Files, PathsLongerThan255BytesAreRefusedNeverShortened) {
  const std::string longest = "/" + std::string(254, 'a');
  FSSpec spec;
  EXPECT_EQ(media::NativePathNameToFSSpec(longest.c_str(), &spec, 0), err::kFileNotFound);
  EXPECT_EQ(Name(spec), longest);

  const std::string tooLong = longest + "b";
  spec = Spec(0, 0, "stale");
  EXPECT_EQ(media::NativePathNameToFSSpec(tooLong.c_str(), &spec, 0), err::kBadName);
  EXPECT_EQ(spec.name[0], 0);

  // Short as given, too long once made absolute.
  const std::string relative(255 - mFolder.size(), 'r');
  EXPECT_EQ(media::NativePathNameToFSSpec(relative.c_str(), &spec, 0), err::kBadName);
  EXPECT_EQ(media::NativePathNameToFSSpec(relative.substr(1).c_str(), &spec, 0), err::kFileNotFound);
  EXPECT_EQ(spec.name[0], 255);

  // A buffer one byte short of the path and its terminator gets nothing.
  FSSpec full = PathSpec(longest);
  std::vector<char> buffer(longest.size(), 'z');
  EXPECT_EQ(media::FSSpecToNativePathName(&full, buffer.data(), std::int32_t(buffer.size()), 0), err::kParamError);
  EXPECT_EQ(buffer[0], '\0');
  buffer.resize(longest.size() + 1);
  EXPECT_EQ(media::FSSpecToNativePathName(&full, buffer.data(), std::int32_t(buffer.size()), 0), err::kNoErr);
  EXPECT_EQ(std::string(buffer.data()), longest);

  tav::Str255 name;
  EXPECT_TRUE(tav::client::SetSpecName(std::string(255, 'n'), name));
  EXPECT_FALSE(tav::client::SetSpecName(std::string(256, 'n'), name));
  EXPECT_EQ(name[0], 0);
}

TEST_F(Files, BadNamesAndVolumes) {
  FSSpec spec;
  EXPECT_EQ(media::NativePathNameToFSSpec("", &spec, 0), err::kBadName);
  EXPECT_EQ(media::NativePathNameToFSSpec(nullptr, &spec, 0), err::kParamError);
  EXPECT_EQ(media::NativePathNameToFSSpec("x", nullptr, 0), err::kParamError);

  const unsigned char name[] = "\x05/tmp/";
  EXPECT_EQ(media::FSMakeFSSpec(-1, 0, name, &spec), err::kNoSuchVolume);
  EXPECT_EQ(media::FSMakeFSSpec(0, 17, name, &spec), err::kDirectoryNotFound);
  const unsigned char empty[] = "\x00";
  EXPECT_EQ(media::FSMakeFSSpec(0, 0, empty, &spec), err::kBadName);

  char back[64];
  EXPECT_EQ(media::FSSpecToNativePathName(&spec, back, sizeof back, 0), err::kBadName);  // empty spec
  FSSpec otherVolume = Spec(2, 0, "/tmp");
  EXPECT_EQ(media::FSSpecToNativePathName(&otherVolume, back, sizeof back, 0), err::kNoSuchVolume);

  // A NUL inside a name must not shorten it to another file's path.
  const std::string withNul = Path("made") + std::string(1, '\0') + "tail";
  FSSpec nul = PathSpec(withNul);
  EXPECT_EQ(media::FSpCreate(&nul, 0, 0, 0), err::kBadName);
  EXPECT_FALSE(fs::exists(Path("made")));
}

TEST_F(Files, CreateWriteReadPositionAndTruncate) {
  const FSSpec spec = PathSpec(Path("data.bin"));
  ASSERT_EQ(media::FSpCreate(&spec, tav::FourCC("QTcd"), tav::FourCC("Tvr6"), 0), err::kNoErr);
  EXPECT_EQ(media::FSpCreate(&spec, 0, 0, 0), err::kDuplicateFile);

  std::int16_t ref = 0;
  ASSERT_EQ(media::FSpOpenDF(&spec, 3, &ref), err::kNoErr);
  ASSERT_GT(ref, 0);
  std::int32_t count = 10;
  ASSERT_EQ(media::FSWrite(ref, &count, "0123456789"), err::kNoErr);
  EXPECT_EQ(count, 10);
  std::int32_t length = 0;
  EXPECT_EQ(media::GetEOF(ref, &length), err::kNoErr);
  EXPECT_EQ(length, 10);

  char buffer[32] = {};
  ASSERT_EQ(media::SetFPos(ref, 1, 2), err::kNoErr);
  count = 4;
  EXPECT_EQ(media::FSRead(ref, &count, buffer), err::kNoErr);
  EXPECT_EQ(std::string(buffer, 4), "2345");
  count = 100;  // past the end: what there is, and the end reported
  EXPECT_EQ(media::FSRead(ref, &count, buffer), err::kEndOfFile);
  EXPECT_EQ(count, 4);
  EXPECT_EQ(std::string(buffer, 4), "6789");
  count = 1;
  EXPECT_EQ(media::FSRead(ref, &count, buffer), err::kEndOfFile);
  EXPECT_EQ(count, 0);

  std::int32_t mark = -1;
  EXPECT_EQ(media::SetFPos(ref, 2, -3), err::kNoErr);
  EXPECT_EQ(media::GetFPos(ref, &mark), err::kNoErr);
  EXPECT_EQ(mark, 7);
  EXPECT_EQ(media::SetFPos(ref, 3, -8), err::kPositionError);  // before the start: mark stays
  EXPECT_EQ(media::GetFPos(ref, &mark), err::kNoErr);
  EXPECT_EQ(mark, 7);
  EXPECT_EQ(media::SetFPos(ref, 1, 50), err::kEndOfFile);  // past the end: mark at the end
  EXPECT_EQ(media::GetFPos(ref, &mark), err::kNoErr);
  EXPECT_EQ(mark, 10);
  EXPECT_EQ(media::SetFPos(ref, 9, 0), err::kParamError);

  ASSERT_EQ(media::SetEOF(ref, 4), err::kNoErr);
  EXPECT_EQ(media::GetEOF(ref, &length), err::kNoErr);
  EXPECT_EQ(length, 4);
  EXPECT_EQ(media::GetFPos(ref, &mark), err::kNoErr);
  EXPECT_EQ(mark, 4);  // a mark past the new end moves back to it
  ASSERT_EQ(media::SetEOF(ref, 6), err::kNoErr);
  EXPECT_EQ(media::SetEOF(ref, -1), err::kParamError);

  EXPECT_EQ(media::FSClose(ref), err::kNoErr);
  EXPECT_EQ(ReadWhole(Path("data.bin")), std::string("0123\0\0", 6));
  EXPECT_EQ(media::FSClose(ref), err::kBadFileRef);
  count = 1;
  EXPECT_EQ(media::FSRead(ref, &count, buffer), err::kBadFileRef);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(media::GetEOF(ref, &length), err::kBadFileRef);
  EXPECT_EQ(media::SetFPos(ref, 1, 0), err::kBadFileRef);

  ASSERT_EQ(media::FSpDelete(&spec), err::kNoErr);
  EXPECT_FALSE(fs::exists(Path("data.bin")));
  EXPECT_EQ(media::FSpDelete(&spec), err::kFileNotFound);
}

TEST_F(Files, LengthsBeyond32BitsAreRefusedNotMisreported) {
  MakeFile("huge.bin", "");
  fs::resize_file(Path("huge.bin"), std::uintmax_t(1) << 32 | 5);  // sparse: nothing is written
  const FSSpec spec = PathSpec(Path("huge.bin"));
  std::int16_t ref = 0;
  ASSERT_EQ(media::FSpOpenDF(&spec, 3, &ref), err::kNoErr);
  std::int32_t length = 1;
  EXPECT_EQ(media::GetEOF(ref, &length), err::kPositionError);
  EXPECT_EQ(length, 0);
  EXPECT_EQ(media::SetFPos(ref, 2, 0), err::kPositionError);
  ASSERT_EQ(media::SetFPos(ref, 1, INT32_MAX - 1), err::kNoErr);
  std::int32_t count = 4;
  EXPECT_EQ(media::FSWrite(ref, &count, "abcd"), err::kPositionError);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(media::FSClose(ref), err::kNoErr);
  tav::CatalogInfo info;
  ASSERT_EQ(media::GetCatalogInfo(&spec, &info), err::kNoErr);
  EXPECT_EQ(info.dataLength, (std::int64_t(1) << 32) + 5);  // 64 bits here
}

TEST_F(Files, PermissionsLimitWhatAnOpenFileAllows) {
  MakeFile("locked.bin", "abc");
  const FSSpec spec = PathSpec(Path("locked.bin"));
  char buffer[8] = {};
  std::int32_t count = 0;

  std::int16_t reader = 0;
  ASSERT_EQ(media::FSpOpenDF(&spec, 1, &reader), err::kNoErr);
  count = 1;
  EXPECT_EQ(media::FSWrite(reader, &count, "z"), err::kWrongPermission);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(media::SetEOF(reader, 0), err::kWrongPermission);

  std::int16_t writer = 0;
  ASSERT_EQ(media::FSpOpenDF(&spec, 2, &writer), err::kNoErr);
  EXPECT_NE(writer, reader);
  count = 1;
  EXPECT_EQ(media::FSRead(writer, &count, buffer), err::kWrongPermission);
  count = 1;
  EXPECT_EQ(media::FSWrite(writer, &count, "A"), err::kNoErr);

  // Each open file has a mark of its own.
  count = 3;
  EXPECT_EQ(media::FSRead(reader, &count, buffer), err::kNoErr);
  EXPECT_EQ(std::string(buffer, 3), "Abc");
  EXPECT_EQ(media::FSClose(reader), err::kNoErr);
  EXPECT_EQ(media::FSClose(writer), err::kNoErr);

  std::int16_t ref = 99;
  EXPECT_EQ(media::FSpOpenDF(&spec, 9, &ref), err::kParamError);
  EXPECT_EQ(ref, 0);
  EXPECT_EQ(media::FSRead(1, nullptr, buffer), err::kParamError);
  count = -1;
  EXPECT_EQ(media::FSWrite(1, &count, buffer), err::kParamError);

  if (::geteuid() != 0) {  // root reads and writes whatever the mode says
    fs::permissions(Path("locked.bin"), fs::perms::owner_read);
    EXPECT_EQ(media::FSpOpenDF(&spec, 3, &ref), err::kPermissionDenied);
    ASSERT_EQ(media::FSpOpenDF(&spec, 0, &ref), err::kNoErr);  // current permission falls back to reading
    count = 1;
    EXPECT_EQ(media::FSWrite(ref, &count, "z"), err::kWrongPermission);
    EXPECT_EQ(media::FSClose(ref), err::kNoErr);
  }
}

TEST_F(Files, ErrorsOfMissingAndUnsuitableEntries) {
  MakeFile("file", "x");
  fs::create_directories(Path("full/inner"));
  fs::create_directory(Path("empty"));
  ASSERT_EQ(::mkfifo(Path("pipe").c_str(), 0600), 0);
  const int descriptors = OpenDescriptorCount();

  struct Case {
    const char* what;
    FSSpec spec;
    tav::OSErr open, create, remove, catalog;  // tried in the order open, catalog, create, remove
  };
  const Case cases[] = {
      {"missing file", PathSpec(Path("nothing")), err::kFileNotFound, err::kNoErr, err::kNoErr, err::kFileNotFound},
      {"missing folder", PathSpec(Path("nowhere/nothing")), err::kDirectoryNotFound, err::kDirectoryNotFound,
       err::kDirectoryNotFound, err::kDirectoryNotFound},
      {"file as folder", PathSpec(Path("file/nothing")), err::kDirectoryNotFound, err::kDirectoryNotFound,
       err::kDirectoryNotFound, err::kDirectoryNotFound},
      {"folder", PathSpec(Path("empty")), err::kNotAFile, err::kDuplicateFile, err::kNoErr, err::kNoErr},
      {"folder with contents", PathSpec(Path("full")), err::kNotAFile, err::kDuplicateFile, err::kFileBusy,
       err::kNoErr},
      {"named pipe", PathSpec(Path("pipe")), err::kNotAFile, err::kDuplicateFile, err::kNoErr, err::kNoErr},
      {"other volume", Spec(-1, 0, Path("file")), err::kNoSuchVolume, err::kNoSuchVolume, err::kNoSuchVolume,
       err::kNoSuchVolume},
      {"empty name", Spec(0, 0, ""), err::kBadName, err::kBadName, err::kBadName, err::kBadName},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::int16_t ref = 5;
    EXPECT_EQ(media::FSpOpenDF(&c.spec, 1, &ref), c.open);
    if (c.open != err::kNoErr) {
      EXPECT_EQ(ref, 0);
    }
    tav::CatalogInfo info;
    EXPECT_EQ(media::GetCatalogInfo(&c.spec, &info), c.catalog);
    EXPECT_EQ(media::FSpCreate(&c.spec, 0, 0, 0), c.create);
    EXPECT_EQ(media::FSpDelete(&c.spec), c.remove);
  }
  EXPECT_TRUE(fs::exists(Path("full/inner")));
  EXPECT_EQ(OpenDescriptorCount(), descriptors);  // refused opens leave nothing open
}

// Sets TZ for one test and puts it back.
class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const char* inZone) {
    if (const char* old = std::getenv("TZ")) mOld = old;
    setenv("TZ", inZone, 1);
    tzset();
  }
  ~ScopedTimeZone() {
    if (mOld) {
      setenv("TZ", mOld->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }

 private:
  std::optional<std::string> mOld;
};

void SetModificationTime(const std::string& inPath, std::time_t inUnixTime) {
  const timespec times[2] = {{inUnixTime, 0}, {inUnixTime, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, inPath.c_str(), times, 0), 0);
}

TEST_F(Files, CatalogueGivesLocalDatesSince1904AndLengths) {
  ScopedTimeZone zone("EST5");  // five hours west of UTC, no summer time
  MakeFile("movie.mov", "12345");
  fs::create_directory(Path("folder"));
  fs::create_directory(Path("old"));
  constexpr std::time_t k2020 = 1577836800;  // 2020-01-01 00:00 UTC
  SetModificationTime(Path("movie.mov"), k2020);
  SetModificationTime(Path("folder"), k2020 + 60);
  SetModificationTime(Path("old"), -2100000000);  // 1903

  tav::CatalogInfo info;
  const FSSpec file = PathSpec(Path("movie.mov"));
  ASSERT_EQ(media::GetCatalogInfo(&file, &info), err::kNoErr);
  EXPECT_FALSE(info.isFolder);
  EXPECT_EQ(info.dataLength, 5);
  EXPECT_EQ(info.modificationDate, 3660681600u - 5 * 3600);  // 2019-12-31 19:00 local

  const FSSpec folder = PathSpec(Path("folder"));
  ASSERT_EQ(media::GetCatalogInfo(&folder, &info), err::kNoErr);
  EXPECT_TRUE(info.isFolder);
  EXPECT_EQ(info.dataLength, 0);
  EXPECT_EQ(info.modificationDate, 3660681600u - 5 * 3600 + 60);

  const FSSpec old = PathSpec(Path("old"));
  ASSERT_EQ(media::GetCatalogInfo(&old, &info), err::kNoErr);
  EXPECT_EQ(info.modificationDate, 0u);  // before 1904: the earliest date, not a wrapped one

  // A folder's date moves when an entry is added to it.
  SetModificationTime(Path("folder"), k2020);
  MakeFile("folder/new.QTcd", "");
  ASSERT_EQ(media::GetCatalogInfo(&folder, &info), err::kNoErr);
  EXPECT_GT(info.modificationDate, 3660681600u);
}

TEST_F(Files, TerminateClosesFilesLeftOpen) {
  MakeFile("a", "a");
  MakeFile("b", "b");
  const int descriptors = OpenDescriptorCount();
  ASSERT_EQ(media::InitializeQTML(0), err::kNoErr);
  const FSSpec a = PathSpec(Path("a"));
  const FSSpec b = PathSpec(Path("b"));
  std::int16_t refA = 0;
  std::int16_t refB = 0;
  ASSERT_EQ(media::FSpOpenDF(&a, 1, &refA), err::kNoErr);
  ASSERT_EQ(media::FSpOpenDF(&b, 3, &refB), err::kNoErr);
  EXPECT_EQ(OpenDescriptorCount(), descriptors + 2);
  media::TerminateQTML();
  EXPECT_EQ(OpenDescriptorCount(), descriptors);
  EXPECT_EQ(media::OpenFileCount(), 0);
  EXPECT_EQ(media::FSClose(refA), err::kBadFileRef);
  EXPECT_EQ(media::FSClose(refB), err::kBadFileRef);
}

TEST_F(Files, OperationsWorkThroughTheBinding) {
  ASSERT_EQ(tav::client::PlatformBinding::Initialize(0), err::kNoErr);
  const std::string path = Path("through.QTcd");
  FSSpec spec;
  EXPECT_EQ(tav::NativePathNameToFSSpec(path.c_str(), &spec, 0), err::kFileNotFound);
  ASSERT_EQ(tav::FSpCreate(&spec, tav::FourCC("Tvr6"), tav::FourCC("QTcd"), 0), err::kNoErr);
  std::int16_t ref = 0;
  ASSERT_EQ(tav::FSpOpenDF(&spec, 3, &ref), err::kNoErr);
  std::int32_t count = 3;
  EXPECT_EQ(tav::FSWrite(ref, &count, "abc"), err::kNoErr);
  EXPECT_EQ(tav::FSClose(ref), err::kNoErr);
  tav::CatalogInfo info;
  EXPECT_EQ(tav::GetCatalogInfo(&spec, &info), err::kNoErr);
  EXPECT_EQ(info.dataLength, 3);
  // A file left open is closed when the library goes.
  ASSERT_EQ(tav::FSpOpenDF(&spec, 1, &ref), err::kNoErr);
  tav::client::PlatformBinding::Terminate();
  EXPECT_EQ(tav::FSClose(ref), err::kNotInitialized);
  EXPECT_EQ(ReadWhole(path), "abc");
}

// Records and comparisons of FSSpecs on the program side.

TEST(FileSpecRecords, RoundTripAndByteLayout) {
  const FSSpec specs[] = {Spec(-1, 0x12345678, "Movie.mov"), Spec(0, 0, std::string(255, 'p')), Spec(0, -2, "")};
  for (const FSSpec& spec : specs) {
    SCOPED_TRACE(Name(spec));
    const auto record = tav::client::EncodeFileSpec(spec);
    const auto decoded = tav::client::DecodeFileSpec(record);
    ASSERT_TRUE(decoded);
    EXPECT_TRUE(tav::client::SameFileExactly(*decoded, spec));
  }

  FSSpec stale = Spec(-1, 0x12345678, "ab");
  stale.name[3] = 'Z';  // bytes behind the name are not the record's
  const auto record = tav::client::EncodeFileSpec(stale);
  const std::uint8_t head[] = {0xFF, 0xFF, 0x12, 0x34, 0x56, 0x78, 2, 'a', 'b', 0};
  EXPECT_EQ(std::vector<std::uint8_t>(record.begin(), record.begin() + 10),
            std::vector<std::uint8_t>(std::begin(head), std::end(head)));

  tav::client::DragRecord drag;
  drag.fileType = tav::FourCC("QTcd");
  drag.creator = tav::FourCC("Tvr6");
  drag.flags = 0x0102;
  drag.spec = Spec(0, 0, "/settings/Fast.QTcd");
  const auto bytes = tav::client::EncodeDragRecord(drag);
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 8), "QTcdTvr6");
  EXPECT_EQ(bytes[8], 0x01);
  EXPECT_EQ(bytes[9], 0x02);
  EXPECT_EQ(bytes[16], 19);  // name length, after flags, volume and folder
  const auto back = tav::client::DecodeDragRecord(bytes);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->fileType, drag.fileType);
  EXPECT_EQ(back->creator, drag.creator);
  EXPECT_EQ(back->flags, drag.flags);
  EXPECT_EQ(Name(back->spec), "/settings/Fast.QTcd");
}

TEST(FileSpecRecords, DamagedRecordsAreRefused) {
  auto full = tav::client::EncodeFileSpec(Spec(0, 0, std::string(255, 'x')));
  auto drag = tav::client::EncodeDragRecord({0, 0, 0, Spec(0, 0, std::string(200, 'y'))});
  struct Case {
    const char* what;
    std::vector<std::uint8_t> bytes;
    bool isDrag;
  };
  const Case cases[] = {
      {"empty", {}, false},
      {"no length byte", {0, 0, 0, 0, 0, 0}, false},
      {"name runs past the end", {0, 0, 0, 0, 0, 0, 10, 'a', 'b', 'c'}, false},
      {"longest name one byte short", std::vector<std::uint8_t>(full.begin(), full.end() - 1), false},
      {"drag record without its FSSpec", {'Q', 'T', 'c', 'd', 'T', 'v', 'r', '6', 0}, true},
      {"drag record cut inside the name", std::vector<std::uint8_t>(drag.begin(), drag.begin() + 100), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.isDrag) {
      EXPECT_FALSE(tav::client::DecodeDragRecord(c.bytes));
    } else {
      EXPECT_FALSE(tav::client::DecodeFileSpec(c.bytes));
    }
  }
  // Every cut of a record: good exactly when the name it announces is all there.
  const auto record = tav::client::EncodeFileSpec(Spec(0, 0, "/m/A.mov"));
  const auto dragged = tav::client::EncodeDragRecord({0, 0, 0, Spec(0, 0, "/m/A.mov")});
  for (std::size_t size = 0; size <= record.size(); ++size) {
    EXPECT_EQ(tav::client::DecodeFileSpec(std::span(record.data(), size)).has_value(), size >= 7 + 8) << size;
    EXPECT_EQ(tav::client::DecodeDragRecord(std::span(dragged.data(), size)).has_value(), size >= 17 + 8) << size;
  }
  // A short record is still good when its name fits.
  const std::vector<std::uint8_t> shortRecord = {0, 0, 0, 0, 0, 0, 3, 'a', 'b', 'c'};
  const auto spec = tav::client::DecodeFileSpec(shortRecord);
  ASSERT_TRUE(spec);
  EXPECT_EQ(Name(*spec), "abc");
}

TEST(FileSpecComparisons, ThreeRules) {
  struct Case {
    const char* what;
    FSSpec a, b;
    bool ignoringCase, listItem, exactly;
  };
  const Case cases[] = {
      {"same", Spec(0, 0, "/m/A.mov"), Spec(0, 0, "/m/A.mov"), true, true, true},
      {"case differs", Spec(0, 0, "/m/A.mov"), Spec(0, 0, "/M/a.MOV"), true, false, false},
      {"both empty", Spec(0, 0, ""), Spec(0, 0, ""), true, false, true},
      {"one empty", Spec(0, 0, "/m"), Spec(0, 0, ""), false, false, false},
      {"prefix", Spec(0, 0, "/m/A"), Spec(0, 0, "/m/A.mov"), false, false, false},
      {"other volume", Spec(-1, 0, "/m/A.mov"), Spec(0, 0, "/m/A.mov"), false, false, false},
      {"other folder", Spec(0, 7, "/m/A.mov"), Spec(0, 0, "/m/A.mov"), false, false, false},
      {"case differs and other folder", Spec(0, 7, "/m/a.mov"), Spec(0, 0, "/m/A.mov"), false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(tav::client::SameFileIgnoringCase(c.a, c.b), c.ignoringCase);
    EXPECT_EQ(tav::client::SameListItem(c.a, c.b), c.listItem);
    EXPECT_EQ(tav::client::SameFileExactly(c.a, c.b), c.exactly);
    EXPECT_EQ(tav::client::SameFileIgnoringCase(c.b, c.a), c.ignoringCase);
  }
  // Stale bytes behind the names do not take part.
  FSSpec a = Spec(0, 0, "/x");
  FSSpec b = Spec(0, 0, "/x");
  a.name[4] = 'q';
  EXPECT_TRUE(tav::client::SameFileExactly(a, b));
  EXPECT_EQ(tav::client::SpecLeafName(Spec(0, 0, "/set/Fast.QTcd")), "Fast.QTcd");
  EXPECT_EQ(tav::client::SpecLeafName(Spec(0, 0, "plain")), "plain");
}

}  // namespace
