// Compressed frames as a movie holds them: each installed compressor's sequence, muxed
// into a .mov with its description's type, depth and decoder configuration, is read back
// by ffprobe and decoded by ffmpeg to the picture we compressed.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
}

#include "platform/media/CodecRegistry.h"
#include "platform/media/CodecTypes.h"
#include "platform/media/Operations.h"
#include "tav/CompressionSettings.h"
#include "tests/platform/MediaTestSupport.h"

namespace tav::test {
namespace {

int kWidth = 96;
int kHeight = 64;
constexpr int kFrames = 4;

struct OutputFree {
  void operator()(AVFormatContext* inContext) const {
    if (inContext->pb) avio_closep(&inContext->pb);
    avformat_free_context(inContext);
  }
};

std::uint8_t ChannelAt(int inX, int inY, int inFrame, int inChannel) {
  if (inChannel == 0) return std::uint8_t(inX * 2 + inFrame * 8);
  if (inChannel == 1) return std::uint8_t(inY * 3);
  return std::uint8_t((inX / 16 + inY / 16) % 2 ? 200 : 40);
}

void Paint(GWorldPtr ioWorld, int inFrame) {
  for (int y = 0; y < kHeight; ++y) {
    auto* row = reinterpret_cast<std::uint8_t*>(media::GetPixBaseAddr(ioWorld)) + y * media::GetPixRowBytes(ioWorld);
    for (int x = 0; x < kWidth; ++x) {
      for (int c = 0; c < 3; ++c) row[3 * x + c] = ChannelAt(x, y, inFrame, c);
    }
  }
}

struct Sample {
  std::vector<std::uint8_t> data;
  bool key = false;
};

// Writes the samples with the mov muxer, one per 1/25 s; empty string or what failed.
std::string Mux(const std::string& inPath, const std::vector<std::uint8_t>& inDescription,
                const std::vector<Sample>& inSamples) {
  const auto record = ImageDescription::Decode(inDescription.data(), inDescription.size());
  AVFormatContext* raw = nullptr;
  if (avformat_alloc_output_context2(&raw, nullptr, "mov", inPath.c_str()) < 0) return "no muxer";
  std::unique_ptr<AVFormatContext, OutputFree> output(raw);
  AVStream* stream = avformat_new_stream(output.get(), nullptr);
  AVCodecParameters* parameters = stream->codecpar;
  parameters->codec_type = AVMEDIA_TYPE_VIDEO;
  parameters->codec_id = media::VideoCodecIdOfType(record->cType);
  parameters->codec_tag = media::AvTagOfType(record->cType);
  parameters->width = record->width;
  parameters->height = record->height;
  parameters->bits_per_coded_sample = record->depth == 40 ? 8 : record->depth;
  if (parameters->codec_id == AV_CODEC_ID_RAWVIDEO) {
    parameters->format = record->cType == FourCC("2vuy") ? AV_PIX_FMT_UYVY422 : media::RawPixelFormatOfDepth(record->depth);
  }
  if (parameters->codec_id == AV_CODEC_ID_DVVIDEO) parameters->format = media::FindCodec(record->cType)->depths.front().format;
  const auto config = media::DecoderConfigOf(record->cType, inDescription);
  if (!config.empty()) {
    parameters->extradata = static_cast<std::uint8_t*>(av_mallocz(config.size() + AV_INPUT_BUFFER_PADDING_SIZE));
    std::memcpy(parameters->extradata, config.data(), config.size());
    parameters->extradata_size = int(config.size());
  }
  stream->time_base = {1, 25};
  if (avio_open(&output->pb, inPath.c_str(), AVIO_FLAG_WRITE) < 0) return "cannot open";
  if (avformat_write_header(output.get(), nullptr) < 0) return "header refused";
  for (std::size_t i = 0; i < inSamples.size(); ++i) {
    AVPacket* packet = av_packet_alloc();
    av_new_packet(packet, int(inSamples[i].data.size()));
    std::memcpy(packet->data, inSamples[i].data.data(), inSamples[i].data.size());
    packet->pts = packet->dts = std::int64_t(i);
    packet->duration = 1;
    packet->flags = inSamples[i].key ? AV_PKT_FLAG_KEY : 0;
    packet->stream_index = 0;
    av_packet_rescale_ts(packet, {1, 25}, stream->time_base);
    const int result = av_interleaved_write_frame(output.get(), packet);
    av_packet_free(&packet);
    if (result < 0) return "sample refused";
  }
  return av_write_trailer(output.get()) < 0 ? "trailer refused" : "";
}

// Compresses inFrames painted frames as one sequence at high quality; outBlock is the
// sequence's image description.
void CompressFrames(GWorldPtr inPicture, CodecType inType, std::int32_t inKeyFrameRate, int inFrames,
                    std::vector<Sample>& outSamples, std::vector<std::uint8_t>& outBlock) {
  OwnedHandle description(media::NewHandle(4));
  OwnedSequence sequence;
  ASSERT_EQ(media::CompressSequenceBegin(sequence.out(), inPicture, nullptr, 0, inType, kAnyCodec, kQualityHigh,
                                         kQualityHigh, inKeyFrameRate, 0, description.get()),
            0);
  std::int32_t maximum = 0;
  ASSERT_EQ(media::GetMaxCompressionSize(inPicture, nullptr, 0, kQualityHigh, inType, 0, &maximum), 0);
  for (int i = 0; i < inFrames; ++i) {
    Paint(inPicture, i);
    Sample sample;
    sample.data.resize(std::size_t(maximum));
    std::int32_t size = 0;
    std::uint8_t similarity = 0;
    ASSERT_EQ(media::CompressSequenceFrame(sequence.get(), inPicture, nullptr, 0,
                                           reinterpret_cast<Ptr>(sample.data.data()), &size, &similarity),
              0);
    sample.data.resize(std::size_t(size));
    sample.key = similarity == 0;
    outSamples.push_back(std::move(sample));
  }
  sequence.reset();
  outBlock.assign(*description.get(), *description.get() + media::GetHandleSize(description.get()));
}

// Odd sizes too, for the compressors that take them: rows of uncompressed samples are
// padded to whole 16-bit words, which readers expect.
TEST(CodecMovieTest, EveryCompressorsSamplesPlayInAMovie) {
  const std::string folder = FreshFolder("CodecMovieTest");
  struct Size {
    int width, height;
    bool losslessOnly;
    bool sizeLimitedOnly;  // for the compressors that refuse 96 x 64
  };
  for (const Size size : {Size{96, 64, false, false}, Size{33, 11, true, false}, Size{720, 480, false, true},
                          Size{720, 576, false, true}}) {
  kWidth = size.width;
  kHeight = size.height;
  OwnedGWorld picture = MakeWorld(kWidth, kHeight);
  for (const media::CodecDescriptor& codec : media::InstalledCodecs()) {
    if (size.losslessOnly && !codec.lossless) continue;
    if (size.sizeLimitedOnly == media::AcceptsSize(codec, 96, 64)) continue;
    if (!media::AcceptsSize(codec, kWidth, kHeight)) continue;
    const std::string type{char(codec.type >> 24), char(codec.type >> 16), char(codec.type >> 8), char(codec.type)};
    SCOPED_TRACE(type);
    std::vector<Sample> samples;
    std::vector<std::uint8_t> block;
    ASSERT_NO_FATAL_FAILURE(CompressFrames(picture.get(), codec.type, 2, kFrames, samples, block));

    std::string safe = type;
    for (char& c : safe) c = c == ' ' ? '_' : c;
    const std::string path = folder + "/" + safe + std::to_string(kWidth) + ".mov";
    ASSERT_EQ(Mux(path, block, samples), "");

    std::string probed;
    ASSERT_EQ(RunCommand("ffprobe -v error -select_streams v:0 -count_frames -show_entries "
                         "stream=codec_tag_string,width,height,nb_read_frames -of default=nw=1 '" + path + "'",
                         &probed),
              0);
    EXPECT_NE(probed.find("codec_tag_string=" + type), std::string::npos) << probed;
    EXPECT_NE(probed.find("width=" + std::to_string(kWidth)), std::string::npos) << probed;
    EXPECT_NE(probed.find("nb_read_frames=" + std::to_string(kFrames)), std::string::npos) << probed;

    // ffmpeg's picture of the last frame against what we compressed.
    std::string pixels;
    ASSERT_EQ(RunCommand("ffmpeg -v error -i '" + path + "' -vf select='eq(n\\," + std::to_string(kFrames - 1) +
                             ")' -frames:v 1 -f rawvideo -pix_fmt rgb24 - 2>/dev/null",
                         &pixels),
              0);
    ASSERT_EQ(pixels.size(), std::size_t(kWidth * kHeight * 3));
    double sum = 0;
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x) {
        for (int c = 0; c < 3; ++c) {
          const double d = std::uint8_t(pixels[std::size_t((y * kWidth + x) * 3 + c)]) - ChannelAt(x, y, kFrames - 1, c);
          sum += d * d;
        }
      }
    }
    const double psnr = sum == 0 ? 99 : 10 * std::log10(255.0 * 255.0 * kWidth * kHeight * 3 / sum);
    EXPECT_GE(psnr, codec.lossless ? 99 : codec.type == FourCC("smc ") ? 18 : 24) << "ffmpeg sees another picture";
  }
  }
}

// Each ProRes type is read back as its own profile, whichever encoder wrote it.
TEST(CodecMovieTest, ProResTypesAreReadAsTheirProfiles) {
  const std::string folder = FreshFolder("CodecMovieProRes");
  const std::pair<const char*, const char*> cases[] = {{"apco", "Proxy"},    {"apcs", "LT"},   {"apcn", "Standard"},
                                                       {"apch", "HQ"},       {"ap4h", "4444"}, {"ap4x", "XQ"}};
  kWidth = 96;
  kHeight = 64;
  OwnedGWorld picture = MakeWorld(kWidth, kHeight);
  for (const auto& [text, profile] : cases) {
    const CodecType type = FourCC(*reinterpret_cast<const char(*)[5]>(text));
    if (!media::FindCodec(type)) continue;
    SCOPED_TRACE(text);
    std::vector<Sample> samples;
    std::vector<std::uint8_t> block;
    ASSERT_NO_FATAL_FAILURE(CompressFrames(picture.get(), type, 0, 2, samples, block));
    const std::string path = folder + "/" + text + ".mov";
    ASSERT_EQ(Mux(path, block, samples), "");
    std::string probed;
    ASSERT_EQ(RunCommand("ffprobe -v error -select_streams v:0 -show_entries stream=codec_tag_string,profile "
                         "-of csv=p=0 '" + path + "'",
                         &probed),
              0);
    EXPECT_EQ(probed, std::string(profile) + "," + text + "\n");
  }
}

// Compressors that code only aligned sizes (4:2:0 H.264 and HEVC, v210, Cinepak) take any
// size: the coded frame grows by the picture's own last column and row, so the picture is
// neither scaled nor cut, and what ffmpeg decodes is the picture with that edge repeated.
TEST(CodecMovieTest, OddSizesCodeThePictureUnscaledAtTheAlignedSize) {
  const std::string folder = FreshFolder("CodecMovieOddSizes");
  struct Case {
    const char* type;
    int width, height;
    int codedWidth, codedHeight;
  };
  const Case cases[] = {
      {"avc1", 853, 480, 854, 480},  // an anamorphic 720 x 480 picture at its display size
      {"avc1", 96, 63, 96, 64},     {"avc1", 33, 11, 34, 12}, {"avc1", 1, 1, 2, 2},
      {"hvc1", 33, 17, 34, 18},     {"v210", 33, 11, 34, 11}, {"cvid", 33, 11, 36, 12},
      // Compressors that take odd sizes keep them.
      {"mp4v", 33, 11, 33, 11},     {"jpeg", 853, 480, 853, 480},
  };
  for (const Case& c : cases) {
    const CodecType type = FourCC(*reinterpret_cast<const char(*)[5]>(c.type));
    if (!media::FindCodec(type)) continue;
    SCOPED_TRACE(std::string(c.type) + " " + std::to_string(c.width) + "x" + std::to_string(c.height));
    kWidth = c.width;
    kHeight = c.height;
    OwnedGWorld picture = MakeWorld(kWidth, kHeight);
    std::vector<Sample> samples;
    std::vector<std::uint8_t> block;
    ASSERT_NO_FATAL_FAILURE(CompressFrames(picture.get(), type, 0, 2, samples, block));
    const auto record = ImageDescription::Decode(block.data(), block.size());
    ASSERT_TRUE(record);
    EXPECT_EQ(record->width, c.codedWidth);
    EXPECT_EQ(record->height, c.codedHeight);

    const std::string path = folder + "/" + std::string(c.type, 4) + std::to_string(c.width) + "x" +
                             std::to_string(c.height) + ".mov";
    ASSERT_EQ(Mux(path, block, samples), "");
    std::string probed;
    ASSERT_EQ(RunCommand("ffprobe -v error -select_streams v:0 -show_entries stream=width,height -of csv=p=0 '" +
                             path + "'",
                         &probed),
              0);
    EXPECT_EQ(probed, std::to_string(c.codedWidth) + "," + std::to_string(c.codedHeight) + "\n");

    std::string pixels;
    ASSERT_EQ(RunCommand("ffmpeg -v error -i '" + path + "' -vf select='eq(n\\,1)' -frames:v 1 -f rawvideo "
                             "-pix_fmt rgb24 - 2>/dev/null",
                         &pixels),
              0);
    ASSERT_EQ(pixels.size(), std::size_t(c.codedWidth * c.codedHeight * 3));
    const auto at = [&](int inX, int inY, int inChannel) {
      return double(std::uint8_t(pixels[std::size_t((inY * c.codedWidth + inX) * 3 + inChannel)]));
    };
    // The picture, unscaled, from the top left; then the repeated edge.
    double sum = 0;
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x) {
        for (int ch = 0; ch < 3; ++ch) sum += std::pow(at(x, y, ch) - ChannelAt(x, y, 1, ch), 2);
      }
    }
    const double psnr = sum == 0 ? 99 : 10 * std::log10(255.0 * 255.0 * kWidth * kHeight * 3 / sum);
    EXPECT_GE(psnr, 24) << "the picture is not where it was, or not at its size";
    double edge = 0;
    int count = 0;
    for (int y = 0; y < c.codedHeight; ++y) {
      for (int x = 0; x < c.codedWidth; ++x) {
        if (x < kWidth && y < kHeight) continue;
        // Against the decoded edge it repeats: the compression error there is the same.
        const int nearX = std::min(x, kWidth - 1), nearY = std::min(y, kHeight - 1);
        for (int ch = 0; ch < 3; ++ch) edge += std::abs(at(x, y, ch) - at(nearX, nearY, ch));
        ++count;
      }
    }
    if (count) {
      EXPECT_LE(edge / (count * 3), 12) << "the added rows and columns do not repeat the edge";
    }
  }
  kWidth = 96;
  kHeight = 64;
}

// Below its minimum a compressor refuses the size rather than failing to open.
TEST(CodecMovieTest, SizesBelowACompressorsMinimumAreRefused) {
  if (!media::FindCodec(FourCC("hvc1"))) GTEST_SKIP() << "not installed";
  OwnedGWorld picture = MakeWorld(8, 8);
  std::int32_t maximum = 0;
  EXPECT_EQ(media::GetMaxCompressionSize(picture.get(), nullptr, 0, kQualityHigh, FourCC("hvc1"), 0, &maximum),
            err::kParamError);
  OwnedHandle description(media::NewHandle(4));
  OwnedSequence sequence;
  EXPECT_EQ(media::CompressSequenceBegin(sequence.out(), picture.get(), nullptr, 0, FourCC("hvc1"), kAnyCodec,
                                         kQualityHigh, kQualityHigh, 0, 0, description.get()),
            err::kParamError);
}

}  // namespace
}  // namespace tav::test
