// Writing movies: samples with their own durations, copied sound with spans cut out,
// flattening with the movie atom first, and nothing left behind when a write fails.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/media/CodecRegistry.h"
#include "tav/CompressionSettings.h"
#include "tests/platform/MediaTestSupport.h"
#include "tests/support/WriterFixtures.h"

namespace tav::test {
namespace {

// Used both to create the temporary movie and, by default, to create the flatten output. The
// failed-flatten test passes 0 instead to see an existing output kept.
constexpr std::int32_t kCreateFlags = kCreateMovieFileDeleteCurFile | kCreateMovieFileDontCreateResFile;
// These flags produce a single output file whose movie atom precedes its data, as the first test
// checks with moov before mdat.
constexpr std::int32_t kFlattenFlags =
    kFlattenAddMovieToDataFork | kFlattenCompressMovieResource | kFlattenForceMovieResourceBeforeMovieData;

// A failing PtrToHand is flagged through EXPECT, and whatever handle results is still returned.
OwnedHandle HandleOf(const void* inBytes, std::size_t inSize) {
  OwnedHandle made;
  EXPECT_EQ(media::PtrToHand(inBytes, made.out(), std::int32_t(inSize)), 0);
  return made;
}

// A movie being written into a temporary file, as a conversion does it; the temporary file
// is deleted when the test is done with it.
class MovieUnderConstruction {
 public:
  // The creation result is kept so that Finish deletes the temporary file only when this object
  // actually created it.
  explicit MovieUnderConstruction(const std::string& inTemporary) : mTemporary(SpecOf(inTemporary)) {
    mCreated = media::CreateMovieFile(&mTemporary, FourCC("TVOD"), 0, kCreateFlags, mFile.out(), mMovie.out());
  }
  // Finishing in the destructor means an ASSERT that returns early still releases the movie and
  // removes the temporary file.
  ~MovieUnderConstruction() { Finish(); }

  OSErr created() const { return mCreated; }
  Movie get() const { return mMovie.get(); }

  // Movie resource, close, flatten; then the movie and its temporary file go.
  OSErr Flatten(const std::string& inOutput, std::int32_t inCreateFlags = kCreateFlags) {
    std::int16_t resID = -1;
    OSErr result = media::AddMovieResource(mMovie.get(), mFile.get(), &resID, nullptr);
    if (result == 0) {
      const FSSpec output = SpecOf(inOutput);
      result = media::FlattenMovieData(mMovie.get(), kFlattenFlags, &output, FourCC("TVOD"), -1, inCreateFlags);
    }
    Finish();
    return result;
  }

 private:
  // The file is closed and the movie disposed before the temporary file is deleted. Setting
  // mCreated to 1 afterwards makes the destructor's second call after Flatten do nothing.
  void Finish() {
    mFile.reset();
    mMovie.reset();
    if (mCreated == 0) media::DeleteMovieFile(&mTemporary);
    mCreated = 1;
  }

  FSSpec mTemporary;
  OwnedMovieFile mFile;
  OwnedMovie mMovie;
  // Any non-zero value means no temporary file is owned.
  OSErr mCreated = 1;
};

// Duration in media units of the 600-per-second scale used by AddRawFrames and
// AddCompressedSegments.
struct Frame {
  Rgba color;
  TimeValue duration;
};

// Adds frames of one colour each to a new 'vide' media (scale 600) of a new track.
void AddRawFrames(Movie inMovie, int inWidth, int inHeight, const std::vector<Frame>& inFrames) {
  // Width and height are shifted into the upper 16 bits; 64 becomes 4194304.
  Track track = media::NewMovieTrack(inMovie, inWidth << 16, inHeight << 16, 0);
  ASSERT_NE(track, nullptr);
  Media video = media::NewTrackMedia(track, kVideoMediaType, 600, nullptr, 0);
  ASSERT_NE(video, nullptr);
  ASSERT_EQ(media::BeginMediaEdits(video), 0);
  const std::string description = RawImageDescription(inWidth, inHeight);
  OwnedHandle descriptionHandle = HandleOf(description.data(), description.size());
  TimeValue expectedTime = 0;
  for (const Frame& frame : inFrames) {
    const std::vector<std::uint8_t> pixels = SolidRgbFrame(inWidth, inHeight, frame.color);
    OwnedHandle data = HandleOf(pixels.data(), pixels.size());
    // Each sample must start at the sum of the earlier durations; with 20, 20 and 20 the third
    // sample starts at 40.
    TimeValue sampleTime = -1;
    ASSERT_EQ(media::AddMediaSample(video, data.get(), 0, std::int32_t(pixels.size()), frame.duration,
                                    descriptionHandle.get(), 1, 0, &sampleTime),
              0);
    EXPECT_EQ(sampleTime, expectedTime);
    expectedTime += frame.duration;
  }
  ASSERT_EQ(media::EndMediaEdits(video), 0);
  EXPECT_EQ(media::GetMediaDuration(video), expectedTime);
  // The whole media is placed at track time 0 with rate 0x10000.
  ASSERT_EQ(media::InsertMediaIntoTrack(track, 0, 0, media::GetMediaDuration(video), 0x10000), 0);
}

// Every frame of the first video stream as packed RGB, decoded by ffmpeg.
std::vector<Rgba> FirstPixels(const std::string& inPath, int inWidth, int inHeight) {
  const std::string frames = inPath + ".rgb";
  // Decoded frames are written to a sibling .rgb file that is removed after reading. Passthrough
  // gives one output frame per stored sample instead of filling a fixed rate, so the count matches
  // the sample count.
  RunCommand("ffmpeg -nostdin -v error -y -i '" + inPath + "' -map 0:v:0 -fps_mode passthrough -enc_time_base -1 -f rawvideo -pix_fmt rgb24 '" + frames + "'");
  const std::vector<std::uint8_t> bytes = ReadFileBytes(frames);
  std::filesystem::remove(frames);
  std::vector<Rgba> pixels;
  const std::size_t frameSize = std::size_t(inWidth) * std::size_t(inHeight) * 3;
  // Each frame here is solid, so only its first pixel is kept. A 64 x 48 frame is 9216 bytes, and
  // a trailing partial frame is ignored.
  for (std::size_t at = 0; at + frameSize <= bytes.size(); at += frameSize) {
    pixels.push_back(Rgba{bytes[at], bytes[at + 1], bytes[at + 2]});
  }
  return pixels;
}

void Fill(GWorldPtr inWorld, int inWidth, int inHeight, const Rgba& inColor) {
  // Rows lie rowBytes apart, which can exceed width * 3, so each row is addressed from its own
  // start.
  auto* base = reinterpret_cast<std::uint8_t*>(media::GetPixBaseAddr(inWorld));
  const std::int32_t rowBytes = media::GetPixRowBytes(inWorld);
  for (int y = 0; y < inHeight; ++y) {
    for (int x = 0; x < inWidth; ++x) {
      std::uint8_t* pixel = base + y * rowBytes + x * 3;
      pixel[0] = inColor.r;
      pixel[1] = inColor.g;
      pixel[2] = inColor.b;
    }
  }
}

struct Segment {
  OSType type;
  CodecQ quality;
  std::vector<Frame> frames;
  int width = 64;
  int height = 48;
};

// Each segment compressed by its own sequence, as a conversion does it, into one track.
void AddCompressedSegments(Movie inMovie, const std::vector<Segment>& inSegments) {
  // The track takes the first segment's size only; a later segment of another size is still added
  // to the same track.
  Track track = media::NewMovieTrack(inMovie, inSegments.front().width << 16, inSegments.front().height << 16, 0);
  Media video = media::NewTrackMedia(track, kVideoMediaType, 600, nullptr, 0);
  ASSERT_NE(video, nullptr);
  ASSERT_EQ(media::BeginMediaEdits(video), 0);
  for (const Segment& segment : inSegments) {
    SCOPED_TRACE(testing::Message() << "segment of " << std::hex << segment.type);
    OwnedGWorld world = MakeWorld(segment.width, segment.height);
    // A new description per segment, filled by CompressSequenceBegin. Every sample carries its
    // segment's description, which lets the codec or its settings change within one track.
    OwnedHandle description(media::NewHandle(0));
    OwnedSequence sequence;
    ASSERT_EQ(media::CompressSequenceBegin(sequence.out(), world.get(), nullptr, 0, segment.type, kAnyCodec,
                                           segment.quality, segment.quality, 0, 0, description.get()),
              0);
    std::int32_t most = 0;
    // The data handle is sized to the largest frame the compressor may produce for this world and
    // quality, and it is reused for every frame.
    ASSERT_EQ(media::GetMaxCompressionSize(world.get(), nullptr, 0, segment.quality, segment.type, kAnyCodec, &most), 0);
    OwnedHandle data(media::NewHandle(most));
    for (const Frame& frame : segment.frames) {
      Fill(world.get(), segment.width, segment.height, frame.color);
      std::int32_t size = 0;
      std::uint8_t similarity = 0;
      ASSERT_EQ(media::CompressSequenceFrame(sequence.get(), world.get(), nullptr, 0, *data.get(), &size, &similarity),
                0);
      ASSERT_EQ(media::AddMediaSample(video, data.get(), 0, size, frame.duration, description.get(), 1,
                                      similarity == 0 ? 0 : kMediaSampleNotSync, nullptr),
                0);
    }
  }
  ASSERT_EQ(media::EndMediaEdits(video), 0);
  ASSERT_EQ(media::InsertMediaIntoTrack(track, 0, 0, media::GetMediaDuration(video), 0x10000), 0);
}

class MovieWriterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InitializeLibraryOnce();
    mFolder = FreshFolder(std::string("writer-") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
  }
  std::string mFolder;
};

TEST_F(MovieWriterTest, FramesKeepTheirOwnDurationsAndTheMovieAtomComesFirst) {
  // Three segments at 30, 12 and 25 frames a second; the last frame is cut short where its
  // segment ends.
  const std::vector<Frame> frames = {
      {kRed, 20},    {kGreen, 20}, {kBlue, 20},  {kWhite, 20}, {kBlack, 50},
      {kYellow, 50}, {kRed, 50},   {kGreen, 24}, {kBlue, 24},  {kWhite, 7},
  };
  const std::string output = mFolder + "/out.mov";
  {
    MovieUnderConstruction movie(mFolder + "/Temporary Movie");
    ASSERT_EQ(movie.created(), 0);
    AddRawFrames(movie.get(), 64, 48, frames);
    ASSERT_EQ(media::GetMovieDuration(movie.get()), 20 * 4 + 50 * 3 + 24 * 2 + 7);
    ASSERT_EQ(movie.Flatten(output), 0);
  }
  // Only the output remains, so Flatten's Finish deleted the temporary movie.
  EXPECT_EQ(FolderEntries(mFolder), std::vector<std::string>{"out.mov"});

  const auto stream = ProbeStream(output, "v:0", true);
  EXPECT_EQ(stream.at("codec_tag_string"), "raw ");
  EXPECT_EQ(stream.at("time_base"), "1/600");
  EXPECT_EQ(stream.at("nb_read_frames"), "10");
  const auto packets = ProbePackets(output, "v:0");
  ASSERT_EQ(packets.size(), frames.size());
  std::int64_t time = 0;
  for (std::size_t i = 0; i < frames.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(packets[i].pts, time);
    EXPECT_EQ(packets[i].duration, frames[i].duration);
    time += frames[i].duration;
  }
  // Forced by kFlattenFlags: the movie atom's offset must be below the data's.
  const auto moov = TopLevelAtomOffset(output, "moov");
  const auto mdat = TopLevelAtomOffset(output, "mdat");
  ASSERT_TRUE(moov && mdat);
  EXPECT_LT(*moov, *mdat);

  const std::vector<Rgba> pixels = FirstPixels(output, 64, 48);
  ASSERT_EQ(pixels.size(), frames.size());
  for (std::size_t i = 0; i < frames.size(); ++i) EXPECT_EQ(pixels[i], frames[i].color) << "frame " << i;
  std::string errors;
  EXPECT_TRUE(DecodesCleanly(output, &errors)) << errors;
}

TEST_F(MovieWriterTest, EveryCompressorsFramesAreWrittenAsThatCodec) {
  CodecNameSpecListPtr list = nullptr;
  ASSERT_EQ(media::GetCodecNameList(&list, 1), 0);
  std::vector<OSType> types;
  // One entry for each listed compressor's type; each type is tested in turn.
  for (int i = 0; i < list->count; ++i) types.push_back(list->list[i].cType);
  media::DisposeCodecNameList(list);
  ASSERT_FALSE(types.empty());
  const std::vector<Frame> frames = {{kRed, 20}, {kGreen, 20}, {kBlue, 40}, {kWhite, 40}, {kBlack, 10}, {kYellow, 30}};
  for (const OSType type : types) {
    const char tag[5] = {char(type >> 24), char(type >> 16), char(type >> 8), char(type), 0};
    SCOPED_TRACE(tag);
    const std::string output = mFolder + "/" + std::to_string(type) + ".mov";
    // 64 x 48, or the size a compressor with fixed or minimum sizes takes.
    Segment segment{type, kQualityHigh, frames};
    // A compressor with fixed sizes takes the first one listed, and any minimum is then applied on
    // top; otherwise 64 x 48 stays.
    const media::CodecSizes sizes = media::SizesOf(*media::FindCodec(type));
    if (!sizes.only.empty()) {
      segment.width = sizes.only.front().first;
      segment.height = sizes.only.front().second;
    }
    segment.width = std::max(segment.width, sizes.minWidth);
    segment.height = std::max(segment.height, sizes.minHeight);
    {
      MovieUnderConstruction movie(mFolder + "/Temporary Movie");
      AddCompressedSegments(movie.get(), {segment});
      ASSERT_EQ(movie.Flatten(output), 0);
    }
    const auto stream = ProbeStream(output, "v:0", true);
    EXPECT_EQ(stream.at("codec_tag_string"), tag);
    EXPECT_EQ(stream.at("nb_read_frames"), "6");
    const auto packets = ProbePackets(output, "v:0");
    ASSERT_EQ(packets.size(), frames.size());
    for (std::size_t i = 0; i < frames.size(); ++i) EXPECT_EQ(packets[i].duration, frames[i].duration) << i;
    std::string errors;
    EXPECT_TRUE(DecodesCleanly(output, &errors)) << errors;
    const std::vector<Rgba> pixels = FirstPixels(output, segment.width, segment.height);
    ASSERT_EQ(pixels.size(), frames.size());
    // Small palettes and 15-bit colour give these pure colours back nearly exactly.
    for (std::size_t i = 0; i < frames.size(); ++i) EXPECT_TRUE(Near(pixels[i], frames[i].color, 24)) << "frame " << i;
  }
}

TEST_F(MovieWriterTest, ATrackWhoseCompressionChangesDecodesWhole) {
  struct Case {
    const char* name;
    std::vector<Segment> segments;
    const char* tag;
  };
  // The expected tag is the first segment's codec in both cases.
  const std::vector<Case> cases = {
      // Another H.264 configuration, then another codec, then the first one's again.
      {"h264",
       {{FourCC("avc1"), kQualityLow, {{kRed, 20}, {kRed, 20}, {kGreen, 20}}},
        {FourCC("avc1"), kQualityHigh, {{kBlue, 50}, {kWhite, 50}}},
        {FourCC("jpeg"), kQualityNormal, {{kYellow, 24}, {kBlack, 24}}},
        {FourCC("avc1"), kQualityLow, {{kGreen, 20}, {kRed, 20}}}},
       "avc1"},
      // Uncompressed pictures of another size, PNG, MPEG-4.
      {"jpeg",
       {{FourCC("jpeg"), kQualityHigh, {{kRed, 30}, {kGreen, 30}}},
        {FourCC("raw "), kQualityNormal, {{kBlue, 30}}, 32, 24},
        {FourCC("png "), kQualityNormal, {{kWhite, 30}, {kYellow, 30}}},
        {FourCC("mp4v"), kQualityNormal, {{kBlack, 30}, {kRed, 30}}}},
       "jpeg"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string output = mFolder + "/" + c.name + ".mov";
    {
      MovieUnderConstruction movie(mFolder + "/Temporary Movie");
      AddCompressedSegments(movie.get(), c.segments);
      ASSERT_EQ(movie.Flatten(output), 0);
    }
    std::vector<Frame> frames;
    for (const Segment& segment : c.segments) frames.insert(frames.end(), segment.frames.begin(), segment.frames.end());
    const auto stream = ProbeStream(output, "v:0", true);
    EXPECT_EQ(stream.at("codec_tag_string"), c.tag);
    EXPECT_EQ(stream.at("nb_read_frames"), std::to_string(frames.size()));
    std::string errors;
    EXPECT_TRUE(DecodesCleanly(output, &errors)) << errors;
    const auto packets = ProbePackets(output, "v:0");
    ASSERT_EQ(packets.size(), frames.size());
    // Pixels are read at 64 x 48, the first segment's size, for every frame of each case.
    const std::vector<Rgba> pixels = FirstPixels(output, 64, 48);
    ASSERT_EQ(pixels.size(), frames.size());
    for (std::size_t i = 0; i < frames.size(); ++i) {
      EXPECT_EQ(packets[i].duration, frames[i].duration) << "frame " << i;
      EXPECT_TRUE(Near(pixels[i], frames[i].color, 40)) << "frame " << i;
    }
  }
}

TEST_F(MovieWriterTest, CopiedSoundLosesTheDeletedSpans) {
  struct Case {
    const char* encoder;
    const char* tag;
    double tolerance;  // seconds: exact for PCM, whole packets for AAC
  };
  // The AAC tolerance is three 1024-sample packets at 48000, about 64 ms.
  for (const Case& c : {Case{"pcm_s16be", "twos", 0.0005}, Case{"aac", "mp4a", 3 * 1024.0 / 48000}}) {
    SCOPED_TRACE(c.encoder);
    const std::string source = mFolder + "/source-" + c.encoder + ".mov";
    ASSERT_EQ(WriteToneMovie(source, 3.0, 48000, 2, c.encoder, true), "");
    const std::string output = mFolder + "/copied-" + c.encoder + ".mov";
    {
      ScopedMovie from(source);
      ASSERT_EQ(from.error(), 0);
      // With movie scale 600, the track times below are in 1/600 s, so three seconds is 1800.
      media::SetMovieTimeScale(from.get(), 600);
      const std::int32_t soundTrack =
          media::GetMovieIndTrackType(from.get(), 1, kAudioMediaCharacteristic, kMovieTrackCharacteristic | kMovieTrackEnabledOnly);
      ASSERT_GT(soundTrack, 0);
      MovieUnderConstruction movie(mFolder + "/Temporary Movie");
      ASSERT_EQ(movie.created(), 0);
      Track track = media::NewMovieTrack(movie.get(), 0, 0, 0x100);
      Media sound = media::NewTrackMedia(track, kSoundMediaType, 600, nullptr, 0);
      ASSERT_NE(sound, nullptr);
      ASSERT_EQ(media::InsertTrackSegment(from.get(), soundTrack, 0, media::GetMovieDuration(from.get()), track, 0), 0);
      // The copied sound keeps the source's 48000 scale, not the 600 passed to NewTrackMedia.
      EXPECT_EQ(media::GetMediaTimeScale(sound), 48000);
      // Last range first, so the earlier cut does not move the later one.
      ASSERT_EQ(media::DeleteTrackSegment(track, 1200, 300), 0);
      ASSERT_EQ(media::DeleteTrackSegment(track, 300, 300), 0);
      EXPECT_EQ(media::GetTrackDuration(track), 1200);
      ASSERT_EQ(movie.Flatten(output), 0);
    }
    const auto stream = ProbeStream(output, "a:0");
    EXPECT_EQ(stream.at("codec_tag_string"), c.tag);
    EXPECT_EQ(stream.at("sample_rate"), "48000");
    EXPECT_EQ(stream.at("channels"), "2");
    EXPECT_NEAR(std::stod(stream.at("duration")), 2.0, c.tolerance);
    const auto volume = MeanVolume(output);
    ASSERT_TRUE(volume);
    // The tone measures about -9 dB; silence would be far lower.
    EXPECT_NEAR(*volume, -9.0, 1.5);  // the tone, not silence
    std::string errors;
    EXPECT_TRUE(DecodesCleanly(output, &errors)) << errors;
  }
}

TEST_F(MovieWriterTest, AFailedFlattenLeavesNothingAndAnExistingOutputIsKeptUnlessReplaced) {
  const std::string output = mFolder + "/out.mov";
  {
    MovieUnderConstruction empty(mFolder + "/Temporary Movie");
    ASSERT_EQ(empty.created(), 0);
    // A movie with no tracks is refused with kInvalidDuration, and the folder is left empty: no
    // output and no temporary file.
    EXPECT_EQ(empty.Flatten(output), err::kInvalidDuration);
  }
  EXPECT_TRUE(FolderEntries(mFolder).empty());

  // A 7-byte file that the next flatten must not replace.
  std::ofstream(output) << "keep me";
  {
    MovieUnderConstruction movie(mFolder + "/Temporary Movie");
    AddRawFrames(movie.get(), 32, 16, {{kRed, 30}});
    // With create flags 0, an existing output is refused with kDuplicateFile and its 7 bytes stay.
    EXPECT_EQ(movie.Flatten(output, 0), err::kDuplicateFile);
  }
  EXPECT_EQ(ReadFileBytes(output).size(), 7u);
  EXPECT_EQ(FolderEntries(mFolder), std::vector<std::string>{"out.mov"});
  {
    MovieUnderConstruction movie(mFolder + "/Temporary Movie");
    AddRawFrames(movie.get(), 32, 16, {{kRed, 30}});
    // The default create flags replace the existing file.
    EXPECT_EQ(movie.Flatten(output), 0);
  }
  EXPECT_EQ(ProbeStream(output, "v:0", true).at("nb_read_frames"), "1");
}

TEST_F(MovieWriterTest, OutputFolderErrorsComeBackAsTheirCodes) {
  struct Case {
    std::string folder;
    OSErr expected;
  };
  // Root writes anywhere it may chmod; /sys refuses even root.
  std::string locked = mFolder + "/locked";
  std::filesystem::create_directory(locked);
  chmod(locked.c_str(), 0555);
  if (geteuid() == 0) locked = "/sys";
  for (const Case& c : {Case{mFolder + "/missing", err::kDirectoryNotFound}, Case{locked, err::kPermissionDenied}}) {
    SCOPED_TRACE(c.folder);
    MovieUnderConstruction movie(mFolder + "/Temporary Movie");
    AddRawFrames(movie.get(), 32, 16, {{kRed, 30}});
    EXPECT_EQ(movie.Flatten(c.folder + "/out.mov"), c.expected);
  }
  // Made writable again so the file below can be created inside it.
  chmod((mFolder + "/locked").c_str(), 0755);
  EXPECT_EQ(FolderEntries(mFolder), std::vector<std::string>{"locked"});
  EXPECT_TRUE(FolderEntries(mFolder + "/locked").empty());

  // The temporary movie itself: an existing file is kept without the replace flag.
  const FSSpec temporary = SpecOf(mFolder + "/locked/Temporary Movie");
  std::ofstream(mFolder + "/locked/Temporary Movie") << "old";
  Movie movie = nullptr;
  std::int16_t refNum = 0;
  // With flags 0, the existing temporary file is refused and kept, and no movie is returned.
  EXPECT_EQ(media::CreateMovieFile(&temporary, 0, 0, 0, &refNum, &movie), err::kDuplicateFile);
  EXPECT_EQ(movie, nullptr);
  EXPECT_EQ(ReadFileBytes(mFolder + "/locked/Temporary Movie").size(), 3u);
}

}  // namespace
}  // namespace tav::test
