// Queued compression sequences: frames come back in order, on the calling thread, as the
// synchronous path would have made them; completing hands back everything; errors and
// ending a sequence with frames outstanding behave.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "platform/media/CodecRegistry.h"
#include "platform/media/Operations.h"
#include "tav/CompressionSettings.h"
#include "tests/platform/MediaTestSupport.h"

namespace tav::test {
namespace {

// The same 160 x 96 size is used for painting, compressing and decoding.
constexpr int kWidth = 160;
constexpr int kHeight = 96;
constexpr int kFrames = 10;

// A moving ramp with a grey block whose level tells the frame number.
std::uint8_t MarkOf(int inFrame) { return std::uint8_t(20 + inFrame * 20); }

// Writes 3 bytes per pixel at the picture's own row stride. The 32 x 32 block at 16..47 holds the
// grey mark, and elsewhere the red ramp shifts 3 columns per frame and wraps at 256.
void PaintFrame(GWorldPtr ioWorld, int inFrame) {
  for (int y = 0; y < kHeight; ++y) {
    auto* row = reinterpret_cast<std::uint8_t*>(media::GetPixBaseAddr(ioWorld)) + y * media::GetPixRowBytes(ioWorld);
    for (int x = 0; x < kWidth; ++x) {
      std::uint8_t* pixel = row + 3 * x;
      if (x >= 16 && x < 48 && y >= 16 && y < 48) {
        pixel[0] = pixel[1] = pixel[2] = MarkOf(inFrame);
      } else {
        pixel[0] = std::uint8_t((x + inFrame * 3) * 2);
        pixel[1] = std::uint8_t(y * 2);
        pixel[2] = std::uint8_t(100 + ((x ^ y) & 31));
      }
    }
  }
}

struct Delivered {
  std::vector<std::uint8_t> data;
  bool key = false;
  std::uint8_t similarity = 0;
  // -1 stays only if nothing filled it; delivered frames are numbered from 0.
  std::int64_t number = -1;
  // Records the thread that ran the callback, so the test can require the calling thread.
  std::thread::id thread;
  std::vector<std::uint8_t> description;
};

struct Collector {
  std::vector<Delivered> frames;
  // -1 never matches, since frame numbers start at 0.
  int failAt = -1;  // answer an error for this frame number
};

// Copies the bytes and the description into owned vectors so they can be checked after the
// sequence has ended.
OSErr Collect(const EncodedFrame* inFrame, void* inRefCon) {
  auto& collector = *static_cast<Collector*>(inRefCon);
  Delivered frame;
  const auto* bytes = static_cast<const std::uint8_t*>(inFrame->data);
  frame.data.assign(bytes, bytes + inFrame->dataSize);
  frame.key = inFrame->keyFrame;
  frame.similarity = inFrame->similarity;
  frame.number = inFrame->frameNumber;
  frame.thread = std::this_thread::get_id();
  // The handle is dereferenced to its block, and GetHandleSize gives the length to copy.
  const auto* block = reinterpret_cast<const std::uint8_t*>(*inFrame->description);
  frame.description.assign(block, block + media::GetHandleSize(inFrame->description));
  collector.frames.push_back(std::move(frame));
  // Returning an error for frame failAt is what the callback-error test relies on.
  return inFrame->frameNumber == collector.failAt ? err::kCodecError : err::kNoErr;
}

struct SequenceRun {
  std::vector<Delivered> frames;
  // Starts at 4 bytes; CompressSequenceBegin fills it with the sequence's description.
  OwnedHandle description{media::NewHandle(4)};
};

// The argument 4 sets the key frame rate that the key checks expect (frames 0 and 4). 25 << 16 is
// 25 frames per second in 16.16. Failures are only EXPECTed, so a test goes on with whatever
// sequence it got.
OwnedSequence Begin(GWorldPtr inPicture, CodecType inType, Handle ioDescription) {
  OwnedSequence sequence;
  EXPECT_EQ(media::CompressSequenceBegin(sequence.out(), inPicture, nullptr, 0, inType, kAnyCodec, kQualityNormal,
                                         kQualityNormal, 4, 0, ioDescription),
            0);
  EXPECT_EQ(media::SetCSequenceFrameRate(sequence.get(), 25 << 16), 0);
  return sequence;
}

// Frame 6 is asked to be a key frame.
CodecFlags FlagsOf(int inFrame) { return inFrame == 6 ? kCodecFlagForceKeyFrame : 0; }

SequenceRun CompressSynchronously(CodecType inType) {
  SequenceRun run;
  OwnedGWorld picture = MakeWorld(kWidth, kHeight);
  OwnedSequence sequence = Begin(picture.get(), inType, run.description.get());
  std::int32_t maximum = 0;
  // The buffer is sized by the largest output the codec reports, so no frame can overrun it.
  EXPECT_EQ(media::GetMaxCompressionSize(picture.get(), nullptr, 0, kQualityNormal, inType, 0, &maximum), 0);
  std::vector<std::uint8_t> buffer(static_cast<std::size_t>(maximum));
  for (int i = 0; i < kFrames; ++i) {
    PaintFrame(picture.get(), i);
    std::int32_t size = 0;
    std::uint8_t similarity = 0;
    EXPECT_EQ(media::CompressSequenceFrame(sequence.get(), picture.get(), nullptr, FlagsOf(i),
                                           reinterpret_cast<Ptr>(buffer.data()), &size, &similarity),
              0);
    Delivered frame;
    frame.data.assign(buffer.begin(), buffer.begin() + size);
    frame.similarity = similarity;
    // Similarity 0 is taken as a key frame, the same way the queued frames are marked.
    frame.key = similarity == 0;
    frame.number = i;
    run.frames.push_back(std::move(frame));
  }
  EXPECT_EQ(media::CDSequenceEnd(sequence.release()), 0);
  return run;
}

// The picture is redrawn as soon as each call returns: the queued frame must be the picture
// as it was during the call.
SequenceRun CompressQueued(CodecType inType, std::size_t& outBeforeCompleting) {
  SequenceRun run;
  OwnedGWorld picture = MakeWorld(kWidth, kHeight);
  OwnedSequence sequence = Begin(picture.get(), inType, run.description.get());
  Collector collector;
  for (int i = 0; i < kFrames; ++i) {
    PaintFrame(picture.get(), i);
    EXPECT_EQ(
        media::CompressSequenceFrameQueued(sequence.get(), picture.get(), nullptr, FlagsOf(i), Collect, &collector), 0);
    PaintFrame(picture.get(), 99);
  }
  // How many frames arrived before completing is recorded; anything from 0 to kFrames passes.
  outBeforeCompleting = collector.frames.size();
  EXPECT_EQ(media::CompleteSequenceFrames(sequence.get()), 0);
  // Once everything is delivered, a second completion must do nothing and still answer 0.
  EXPECT_EQ(media::CompleteSequenceFrames(sequence.get()), 0) << "nothing left to deliver";
  EXPECT_EQ(media::CDSequenceEnd(sequence.release()), 0);
  run.frames = std::move(collector.frames);
  return run;
}

// The mark of every frame, decoded in order as a movie plays them.
std::vector<int> DecodedMarks(const std::vector<Delivered>& inFrames) {
  std::vector<int> marks;
  // Nothing to decode means an empty result and no sequence is opened.
  if (inFrames.empty()) return marks;
  OwnedHandle description(media::NewHandle(std::int32_t(inFrames.back().description.size())));
  std::memcpy(*description.get(), inFrames.back().description.data(), inFrames.back().description.size());
  OwnedGWorld back = MakeWorld(kWidth, kHeight);
  OwnedSequence sequence;
  EXPECT_EQ(media::DecompressSequenceBeginS(sequence.out(), description.get(), nullptr, 0, back.get(), nullptr, nullptr,
                                            kDitherCopy, nullptr, 0, kQualityNormal, kAnyCodec),
            0);
  for (const Delivered& frame : inFrames) {
    CodecFlags flags = 0;
    EXPECT_EQ(
        media::DecompressSequenceFrameS(sequence.get(), frame.data.data(), std::int32_t(frame.data.size()), 0, &flags),
        0);
    marks.push_back(PixelOf(back.get(), 32, 32).g);
  }
  EXPECT_EQ(media::CDSequenceEnd(sequence.release()), 0);
  return marks;
}

class QueuedCompressionTest : public ::testing::TestWithParam<const char*> {
 protected:
  static void SetUpTestSuite() { InitializeLibraryOnce(); }
  // The parameter is a four-letter literal, so it is read as char[5] (the letters and the
  // terminator) for FourCC.
  CodecType Type() const { return FourCC(*reinterpret_cast<const char(*)[5]>(GetParam())); }
};

// Same frames, same order, same key frames as the synchronous path; each decodes to the
// picture it was queued with.
TEST_P(QueuedCompressionTest, DeliversWhatTheSynchronousPathMakesInOrder) {
  // Codecs not in the registry are skipped rather than failed.
  if (!media::FindCodec(Type())) GTEST_SKIP() << "not installed";
  const SequenceRun expected = CompressSynchronously(Type());
  std::size_t beforeCompleting = 0;
  const SequenceRun queued = CompressQueued(Type(), beforeCompleting);
  ASSERT_EQ(queued.frames.size(), std::size_t(kFrames));
  EXPECT_LE(beforeCompleting, std::size_t(kFrames));
  // Only jpeg output bytes may differ between the two paths, so byte equality is checked for the
  // other codecs.
  const bool deterministic = Type() != FourCC("jpeg");  // slices differ between one and many threads
  for (int i = 0; i < kFrames; ++i) {
    SCOPED_TRACE("frame " + std::to_string(i));
    const Delivered& frame = queued.frames[std::size_t(i)];
    EXPECT_EQ(frame.number, i);
    EXPECT_EQ(frame.thread, std::this_thread::get_id()) << "delivered on another thread";
    EXPECT_EQ(frame.key, expected.frames[std::size_t(i)].key);
    EXPECT_EQ(frame.similarity, expected.frames[std::size_t(i)].similarity);
    if (deterministic) {
      EXPECT_TRUE(frame.data == expected.frames[std::size_t(i)].data);
    }
    // The description delivered with the frame is filled in for it.
    const auto record = ImageDescription::Decode(frame.description.data(), frame.description.size());
    ASSERT_TRUE(record);
    // The description's data size must match the frame it came with, not the sequence as a whole.
    EXPECT_EQ(record->dataSize, std::int32_t(frame.data.size()));
  }
  const std::vector<int> marks = DecodedMarks(queued.frames);
  ASSERT_EQ(marks.size(), std::size_t(kFrames));
  // A grey mark can be off by up to half a step of 51 under smc, so 26 is allowed; the other
  // codecs get 10.
  const int tolerance = Type() == FourCC("smc ") ? 26 : 10;  // 256 colours: grey in steps of 51
  for (int i = 0; i < kFrames; ++i) EXPECT_NEAR(marks[std::size_t(i)], MarkOf(i), tolerance) << "frame " << i;
  const bool temporal = media::FindCodec(Type())->temporal;
  for (int i = 0; i < 8; ++i) {
    // Key frames at 0 and 4 (rate 4) and the forced one at 6; difference frames between.
    const bool key = !temporal || i == 0 || i == 4 || i == 6;
    EXPECT_EQ(queued.frames[std::size_t(i)].key, key) << "frame " << i << " key " << queued.frames[std::size_t(i)].key;
  }
}

INSTANTIATE_TEST_SUITE_P(Codecs, QueuedCompressionTest,
                         ::testing::Values("jpeg", "png ", "apcn", "raw ", "avc1", "hvc1", "mp4v", "rle ", "SVQ1", "cvid", "smc "),
                         [](const auto& inInfo) {
                           std::string name = inInfo.param;
                           // Trailing spaces are dropped from the test names, so "png " is named
                           // png.
                           if (name.back() == ' ') name.pop_back();
                           return name;
                         });

class QueuedCompressionErrors : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { InitializeLibraryOnce(); }
  // Each test gets a fresh picture and description from the fixture.
  OwnedGWorld mPicture = MakeWorld(kWidth, kHeight);
  OwnedHandle mDescription{media::NewHandle(4)};
};

// An error from the callback stops delivery there; the frames after it come with the next
// call, nothing is lost or repeated.
TEST_F(QueuedCompressionErrors, ACallbackErrorStopsDeliveryAndTheRestFollowsLater) {
  OwnedSequence sequence = Begin(mPicture.get(), FourCC("png "), mDescription.get());
  Collector collector;
  // Frame 2's callback answers kCodecError.
  collector.failAt = 2;
  OSErr firstError = 0;
  for (int i = 0; i < 6; ++i) {
    PaintFrame(mPicture.get(), i);
    const OSErr result =
        media::CompressSequenceFrameQueued(sequence.get(), mPicture.get(), nullptr, 0, Collect, &collector);
    // The error may come back from a later queued call or only from completing, so the first
    // nonzero result is kept wherever it appears.
    if (!firstError) firstError = result;
  }
  OSErr completed = media::CompleteSequenceFrames(sequence.get());
  if (!firstError) firstError = completed;
  EXPECT_EQ(firstError, err::kCodecError);
  // If completing stopped at the error, a second completion delivers the rest and must return 0.
  if (completed) completed = media::CompleteSequenceFrames(sequence.get());
  EXPECT_EQ(completed, 0);
  // All six frames arrive once and in order, including frame 2, whose callback failed.
  ASSERT_EQ(collector.frames.size(), 6u);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(collector.frames[std::size_t(i)].number, i);
  EXPECT_EQ(media::CDSequenceEnd(sequence.release()), 0);
}

// A synchronous frame after queued ones first hands the queued ones back; ending a sequence.get()
// with frames outstanding drops them without calling back.
TEST_F(QueuedCompressionErrors, SynchronousFramesWaitForQueuedOnesAndEndingDropsTheRest) {
  OwnedSequence sequence = Begin(mPicture.get(), FourCC("apcn"), mDescription.get());
  Collector collector;
  for (int i = 0; i < 3; ++i) {
    PaintFrame(mPicture.get(), i);
    ASSERT_EQ(media::CompressSequenceFrameQueued(sequence.get(), mPicture.get(), nullptr, 0, Collect, &collector), 0);
  }
  std::vector<char> buffer(1 << 20);
  std::int32_t size = 0;
  // The synchronous call returns only after the three queued frames have been delivered, so the
  // count is exactly 3.
  ASSERT_EQ(media::CompressSequenceFrame(sequence.get(), mPicture.get(), nullptr, 0, buffer.data(), &size, nullptr), 0);
  EXPECT_EQ(collector.frames.size(), 3u);
  EXPECT_GT(size, 0);

  for (int i = 0; i < 8; ++i) {
    ASSERT_EQ(media::CompressSequenceFrameQueued(sequence.get(), mPicture.get(), nullptr, 0, Collect, &collector), 0);
  }
  const std::size_t delivered = collector.frames.size();
  // Releasing first keeps the owner from ending the sequence a second time.
  const ImageSequence ended = sequence.release();
  EXPECT_EQ(media::CDSequenceEnd(ended), 0);
  // The eight frames still outstanding are dropped without calling back.
  EXPECT_EQ(collector.frames.size(), delivered) << "ending the sequence called back";
  // An ended sequence is no longer known, so completing it is refused.
  EXPECT_EQ(media::CompleteSequenceFrames(ended), err::kParamError);
}

TEST_F(QueuedCompressionErrors, BadArgumentsAnswerAnError) {
  OwnedSequence sequence = Begin(mPicture.get(), FourCC("png "), mDescription.get());
  Collector collector;
  // A null callback is refused.
  EXPECT_EQ(media::CompressSequenceFrameQueued(sequence.get(), mPicture.get(), nullptr, 0, nullptr, &collector),
            err::kParamError);
  OwnedGWorld small = MakeWorld(kWidth / 2, kHeight);
  // A picture of half the width is refused.
  EXPECT_EQ(media::CompressSequenceFrameQueued(sequence.get(), small.get(), nullptr, 0, Collect, &collector),
            err::kParamError);
  // An unknown sequence id is refused.
  EXPECT_EQ(media::CompressSequenceFrameQueued(sequence.get() + 1000, mPicture.get(), nullptr, 0, Collect, &collector),
            err::kParamError);
  EXPECT_EQ(media::CompleteSequenceFrames(0), err::kParamError);
  // None of the refused calls delivered anything.
  EXPECT_TRUE(collector.frames.empty());
  EXPECT_EQ(media::CDSequenceEnd(sequence.release()), 0);
}

// Taking the finished frames never waits: polled while the workers encode, every frame still
// comes back once, in order, and the one still in work stays for a later poll.
TEST_F(QueuedCompressionErrors, FinishedFramesComeBackInOrderWithoutWaiting) {
  for (const CodecType type : {FourCC("apcn"), FourCC("avc1")}) {
    SCOPED_TRACE(type == FourCC("apcn") ? "apcn" : "avc1");
    OwnedSequence sequence = Begin(mPicture.get(), type, mDescription.get());
    Collector collector;
    for (int i = 0; i < 3; ++i) {
      PaintFrame(mPicture.get(), i);
      ASSERT_EQ(media::CompressSequenceFrameQueued(sequence.get(), mPicture.get(), nullptr, kCodecFlagForceKeyFrame,
                                                   Collect, &collector),
                0);
    }
    // Polls up to 10000 times with 200 µs pauses, which gives the workers about two seconds plus
    // the polling time. Each poll returns 0 even when no frame is finished yet.
    for (int poll = 0; poll < 10000 && collector.frames.size() < 3; ++poll) {
      ASSERT_EQ(media::DeliverFinishedSequenceFrames(sequence.get()), 0);
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    ASSERT_EQ(collector.frames.size(), 3u);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(collector.frames[std::size_t(i)].number, i);
    const std::vector<int> marks = DecodedMarks(collector.frames);
    ASSERT_EQ(marks.size(), 3u);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(marks[std::size_t(i)], MarkOf(i), 10) << "frame " << i;
    // Polling after every frame has come back delivers nothing more.
    EXPECT_EQ(media::DeliverFinishedSequenceFrames(sequence.get()), 0) << "nothing left";
    EXPECT_EQ(collector.frames.size(), 3u);
    EXPECT_EQ(media::CDSequenceEnd(sequence.release()), 0);
  }
  // Sequence id 0 is refused.
  EXPECT_EQ(media::DeliverFinishedSequenceFrames(0), err::kParamError);
}

}  // namespace
}  // namespace tav::test
