// Settings stored in a movie as user data: the file is edited at the atom level, every
// other byte stays, a reader nobody here wrote still plays it, and failures leave it whole.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "platform/media/UserData.h"
#include "tests/platform/MediaTestSupport.h"

namespace tav::test {
namespace {

// Item type that every store and load in these tests uses; each test works only on item 1 of this
// type.
constexpr OSType kSettingsType = FourCC("KTRS");

// Captures ffmpeg's per-frame MD5 list for every stream. Equal lists before and after a store show
// that the samples still decode to the same frames. A non-zero exit is flagged through EXPECT, and
// the function still returns whatever text was captured.
std::string FrameChecksums(const std::string& inPath) {
  std::string text;
  EXPECT_EQ(RunCommand("ffmpeg -v error -i " + inPath + " -map 0 -f framemd5 - 2>/dev/null", &text), 0);
  return text;
}

// True only when ffprobe exits with 0 and prints exactly one video line and then one audio line,
// as for the movie written in SetUp. Stderr goes into the same output, so any warning also makes
// this false.
bool ProbeReads(const std::string& inPath) {
  std::string out;
  return RunCommand("ffprobe -v error -show_entries stream=codec_type -of csv=p=0 " + inPath + " 2>&1", &out) == 0 &&
         out == "video\naudio\n";
}

// Stores inBytes as item 1 of 'KTRS' the way the program does: remove, add, update.
OSErr Store(const std::string& inPath, const std::vector<std::uint8_t>& inBytes) {
  // Opened with argument 3 so the update below can write. In the failed-write test, argument 1
  // makes UpdateMovieResource answer kWritePermission.
  ScopedMovie movie(inPath, 3);
  if (movie.error()) return movie.error();
  UserData data = media::GetMovieUserData(movie.get());
  // Removing before adding keeps at most one item of this type across repeated stores. The result
  // is ignored, so the first store, when no item exists yet, still goes on to add one.
  media::RemoveUserData(data, kSettingsType, 1);
  OwnedHandle handle;
  media::PtrToHand(inBytes.data(), handle.out(), std::int32_t(inBytes.size()));
  if (const OSErr result = media::AddUserData(data, handle.get(), kSettingsType)) return result;
  // Only this call changes the file. The tests check that it either rewrites in place, when the
  // file size stays the same, or grows the file, and that it never disturbs the samples.
  return media::UpdateMovieResource(movie.get(), movie.refNum(), -1, nullptr);
}

// Loads item 1 into a handle that starts at size 0. When the item is missing, callers look only at
// outError, as the first check of the round-trip test does.
std::vector<std::uint8_t> Load(const std::string& inPath, OSErr* outError = nullptr) {
  ScopedMovie movie(inPath);
  EXPECT_EQ(movie.error(), 0);
  const OwnedHandle handle(media::NewHandle(0));
  const OSErr result = media::GetUserData(media::GetMovieUserData(movie.get()), handle.get(), kSettingsType, 1);
  if (outError) *outError = result;
  return std::vector<std::uint8_t>(*handle.get(), *handle.get() + media::GetHandleSize(handle.get()));
}

// Byte i is (i * 31 + seed) mod 256; seed 2 gives 2, 33, 64, 95 and so on. Different seeds give
// different contents of the same size, so a stale item cannot pass as the new one.
std::vector<std::uint8_t> Pattern(std::size_t inSize, int inSeed) {
  std::vector<std::uint8_t> bytes(inSize);
  for (std::size_t i = 0; i < inSize; ++i) bytes[i] = std::uint8_t(i * 31 + inSeed);
  return bytes;
}

// The bool parameter picks the file layout. True remuxes with faststart so the movie atom comes
// before the samples; false keeps the layout WriteMovie produced.
class MovieUserDataTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    InitializeLibraryOnce();
    // The folder is named after the running test, so tests never share a movie file.
    mFolder = FreshFolder(std::string("userdata-") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    MovieSpec spec;
    spec.colors = {kRed, kGreen, kBlue, kWhite, kBlack, kYellow};
    spec.tone = true;
    mPath = mFolder + "/movie.mov";
    // WriteMovie answers an empty string on success and a message otherwise, which this assertion
    // then shows.
    ASSERT_EQ(WriteMovie(mPath, spec), "");
    if (GetParam()) {
      // The movie atom before the samples: appending must not move them.
      const std::string fast = mFolder + "/fast.mov";
      // The -c copy option remuxes without re-encoding, and the renamed result replaces the
      // original movie.
      ASSERT_EQ(RunCommand("ffmpeg -v error -i " + mPath + " -c copy -map 0 -movflags faststart -y " + fast), 0);
      std::filesystem::rename(fast, mPath);
    }
    // Reference checksums are taken after any remux, so each later comparison is against the
    // layout under test.
    mChecksums = FrameChecksums(mPath);
    ASSERT_FALSE(mChecksums.empty());
  }

  std::string mFolder;
  std::string mPath;
  std::string mChecksums;
};

// Grow (appended), shrink (in place with a free atom), same size (in place), grow again.
TEST_P(MovieUserDataTest, RoundTripsAndKeepsTheMoviePlayable) {
  OSErr result = 0;
  // A fresh movie has no settings item, so loading reports kUserDataItemNotFound.
  Load(mPath, &result);
  EXPECT_EQ(result, err::kUserDataItemNotFound);
  struct Step {
    std::size_t size;
    bool sameFileSize;
  };
  // A sameFileSize step must not change the file size. 120 after 300 and 0 after 5000 fit in the
  // space already used, and 120 after 120 matches exactly. The 300 and 5000 steps exceed the space
  // already used, so file growth there is allowed and not checked.
  const Step steps[] = {{300, false}, {120, true}, {120, true}, {5000, false}, {0, true}};
  // The seed rises before every step, so the two 120-byte stores write different bytes and the
  // second must really replace the first.
  int seed = 0;
  for (const Step& step : steps) {
    SCOPED_TRACE(testing::Message() << "settings of " << step.size << " bytes");
    // Size taken before the store, for the sameFileSize check.
    const auto before = std::filesystem::file_size(mPath);
    const std::vector<std::uint8_t> settings = Pattern(step.size, ++seed);
    ASSERT_EQ(Store(mPath, settings), 0);
    if (step.sameFileSize) {
      EXPECT_EQ(std::filesystem::file_size(mPath), before);
    }
    // Each step checks that the item reads back, that ffprobe still accepts the file, and that the
    // frames are unchanged.
    EXPECT_EQ(Load(mPath), settings);
    EXPECT_TRUE(ProbeReads(mPath));
    EXPECT_EQ(FrameChecksums(mPath), mChecksums);
  }
}

TEST_P(MovieUserDataTest, OtherUserDataSurvivesAndTheLastItemIsKept) {
  // Adds an item of another type directly, then uses Store. This checks that Store's
  // remove-and-add touches only its own type.
  ScopedMovie movie(mPath, 3);
  ASSERT_EQ(movie.error(), 0);
  UserData data = media::GetMovieUserData(movie.get());
  const std::vector<std::uint8_t> other = Pattern(40, 9), settings = Pattern(64, 3);
  OwnedHandle handle;
  media::PtrToHand(other.data(), handle.out(), 40);
  ASSERT_EQ(media::AddUserData(data, handle.get(), FourCC("othr")), 0);
  // Committed to the file before Store opens the movie again on its own.
  ASSERT_EQ(media::UpdateMovieResource(movie.get(), movie.refNum(), -1, nullptr), 0);
  ASSERT_EQ(Store(mPath, settings), 0);
  ScopedMovie again(mPath);
  const OwnedHandle read(media::NewHandle(0));
  ASSERT_EQ(media::GetUserData(media::GetMovieUserData(again.get()), read.get(), FourCC("othr"), 1), 0);
  EXPECT_EQ(std::vector<std::uint8_t>(*read.get(), *read.get() + media::GetHandleSize(read.get())), other);
  // Exactly one settings item after the store, so Store added no duplicate.
  EXPECT_EQ(media::CountUserDataType(media::GetMovieUserData(again.get()), kSettingsType), 1);
}

TEST_P(MovieUserDataTest, AFailedWriteLeavesTheFileAsItWas) {
  // Snapshot of every byte, compared after each refused write.
  const std::vector<std::uint8_t> original = ReadFileBytes(mPath);
  // Read-only reference: refused before anything is written.
  {
    ScopedMovie movie(mPath, 1);
    ASSERT_EQ(movie.error(), 0);
    EXPECT_EQ(media::UpdateMovieResource(movie.get(), movie.refNum(), -1, nullptr), err::kWritePermission);
  }
  EXPECT_EQ(ReadFileBytes(mPath), original);
  // The disk fills up while the new movie atom is appended.
  struct rlimit saved {};
  // The current file-size limit is saved so it can be restored afterwards.
  getrlimit(RLIMIT_FSIZE, &saved);
  // With SIGXFSZ ignored, a write past RLIMIT_FSIZE fails with an error instead of killing the
  // test process.
  const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit tight = saved;
  // Only 100 bytes of room beyond the current size, so appending a movie atom that carries a
  // 20000-byte item must fail partway through.
  tight.rlim_cur = original.size() + 100;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &tight), 0);
  const OSErr result = Store(mPath, Pattern(20000, 1));
  // Restored before the checks, because the ffmpeg child run by FrameChecksums would inherit the
  // tight limit.
  setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, oldHandler);
  EXPECT_NE(result, 0);
  EXPECT_EQ(ReadFileBytes(mPath), original);
  EXPECT_EQ(FrameChecksums(mPath), mChecksums);
}

// Runs every TEST_P of the suite once per layout; the lambda turns the bool into a readable name
// suffix.
INSTANTIATE_TEST_SUITE_P(Layouts, MovieUserDataTest, ::testing::Bool(),
                         [](const auto& inInfo) { return inInfo.param ? "MovieAtomFirst" : "MovieAtomLast"; });

// Files whose atoms lie: each is refused or read without touching anything outside it.
TEST(MovieAtomParsing, UntrustedAtomsAreRefusedNotFollowed) {
  const std::string folder = FreshFolder("atoms");
  // Builds an atom from a 4-byte big-endian size, four type bytes and the payload. The size is a
  // separate argument, so a case can declare a size that disagrees with the bytes actually
  // present.
  auto atom = [](const char* inType, std::uint32_t inSize, const std::vector<std::uint8_t>& inPayload) {
    std::vector<std::uint8_t> bytes{std::uint8_t(inSize >> 24), std::uint8_t(inSize >> 16), std::uint8_t(inSize >> 8),
                                    std::uint8_t(inSize)};
    for (int i = 0; i < 4; ++i) bytes.push_back(std::uint8_t(inType[i]));
    bytes.insert(bytes.end(), inPayload.begin(), inPayload.end());
    return bytes;
  };
  // A 28-byte atom: the 8-byte header plus 20 zero bytes.
  const std::vector<std::uint8_t> mvhd = atom("mvhd", 8 + 20, std::vector<std::uint8_t>(20, 0));
  // inExtra is added to the declared size without adding bytes, making moov claim more than the
  // file holds.
  auto moov = [&](const std::vector<std::uint8_t>& inChildren, std::uint32_t inExtra = 0) {
    return atom("moov", std::uint32_t(8 + inChildren.size() + inExtra), inChildren);
  };
  auto join = [](std::vector<std::uint8_t> inA, const std::vector<std::uint8_t>& inB) {
    inA.insert(inA.end(), inB.begin(), inB.end());
    return inA;
  };
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    OSErr expected;
    bool hasMovie;
  };
  // Cases in order. A moov claiming 1000 bytes beyond the file is not taken as a movie atom. A
  // 12-byte udta inside a 48-byte moov claims 4000 bytes. A trak declares 3, below the 8-byte
  // header. Size 1 makes an 8-byte size follow, here FFFFFFFF00000000. An mvhd of 12 bytes carries
  // 4. The last case is valid except for a 16-byte udta whose item claims 100 bytes.
  const Case cases[] = {
      {"moov past the end", moov(mvhd, 1000), 0, false},
      {"child past its parent", moov(join(mvhd, atom("udta", 4000, {1, 2, 3, 4}))), err::kInvalidMovie, true},
      {"size below the header", moov(join(mvhd, atom("trak", 3, {}))), err::kInvalidMovie, true},
      {"huge 64-bit size", join(atom("moov", 1, {0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0}), mvhd), 0, false},
      {"short mvhd", moov(atom("mvhd", 12, {0, 0, 0, 0})), err::kInvalidMovie, true},
      {"user data item past udta", moov(join(mvhd, atom("udta", 16, join(atom("KTRS", 100, {}), {})))),
       err::kNoErr, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = folder + "/case.mov";
    // The temporary stream writes and closes within this statement, so open below sees the whole
    // file.
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(c.bytes.data()), std::streamsize(c.bytes.size()));
    const int fd = open(path.c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    media::MovieAtomInfo info;
    EXPECT_EQ(media::ReadMovieAtom(fd, info), c.expected);
    EXPECT_EQ(info.hasMovieAtom, c.hasMovie);
    // No case yields any user data, not even the last one, which reads without error.
    EXPECT_TRUE(info.userData.empty());
    // Writing to a damaged or missing movie atom is refused and changes nothing.
    if (c.expected != 0 || !c.hasMovie) {
      EXPECT_NE(media::WriteUserData(fd, {{kSettingsType, {1, 2, 3}}}), 0);
      EXPECT_EQ(ReadFileBytes(path), c.bytes);
    }
    close(fd);
  }
}

}  // namespace
}  // namespace tav::test
