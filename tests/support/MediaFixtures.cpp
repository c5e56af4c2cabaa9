#include "tests/support/MediaFixtures.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/display.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

namespace tav::test {
namespace {

template <auto F>
struct Free {
  template <class T>
  void operator()(T* inObject) const {
    F(&inObject);
  }
};
using Frame = std::unique_ptr<AVFrame, Free<av_frame_free>>;
using Packet = std::unique_ptr<AVPacket, Free<av_packet_free>>;
using Codec = std::unique_ptr<AVCodecContext, Free<avcodec_free_context>>;
struct OutputFree {
  void operator()(AVFormatContext* inContext) const {
    if (inContext->pb) avio_closep(&inContext->pb);
    avformat_free_context(inContext);
  }
};
using Output = std::unique_ptr<AVFormatContext, OutputFree>;
struct SwsFree {
  void operator()(SwsContext* inContext) const { sws_freeContext(inContext); }
};

std::string Text(int inError) {
  char buffer[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(inError, buffer, sizeof buffer);
  return buffer;
}

// A frame of the encoder's format painted from RGBA.
Frame Paint(int inWidth, int inHeight, AVPixelFormat inFormat, const std::function<Rgba(int, int)>& inPainter) {
  Frame rgba(av_frame_alloc());
  rgba->format = AV_PIX_FMT_RGBA;
  rgba->width = inWidth;
  rgba->height = inHeight;
  av_frame_get_buffer(rgba.get(), 0);
  for (int y = 0; y < inHeight; ++y) {
    for (int x = 0; x < inWidth; ++x) {
      const Rgba c = inPainter(x, y);
      std::uint8_t* p = rgba->data[0] + y * rgba->linesize[0] + x * 4;
      p[0] = c.r;
      p[1] = c.g;
      p[2] = c.b;
      p[3] = c.a;
    }
  }
  if (inFormat == AV_PIX_FMT_RGBA) return rgba;
  Frame out(av_frame_alloc());
  out->format = inFormat;
  out->width = inWidth;
  out->height = inHeight;
  av_frame_get_buffer(out.get(), 0);
  std::unique_ptr<SwsContext, SwsFree> scaler(sws_getContext(inWidth, inHeight, AV_PIX_FMT_RGBA, inWidth, inHeight,
                                                              inFormat, SWS_POINT, nullptr, nullptr, nullptr));
  sws_scale(scaler.get(), rgba->data, rgba->linesize, 0, inHeight, out->data, out->linesize);
  return out;
}

// Sends one frame (nullptr flushes) and writes every packet that comes out.
// Frames come out in order (no reordering), so each packet takes the next frame's duration.
std::string Encode(AVFormatContext* ioOutput, AVCodecContext* ioCodec, AVStream* inStream, AVFrame* inFrame,
                   std::deque<std::int64_t>* ioDurations = nullptr) {
  int result = avcodec_send_frame(ioCodec, inFrame);
  if (result < 0) return "send frame: " + Text(result);
  Packet packet(av_packet_alloc());
  while ((result = avcodec_receive_packet(ioCodec, packet.get())) >= 0) {
    if (ioDurations && !ioDurations->empty()) {
      packet->duration = ioDurations->front();
      ioDurations->pop_front();
    }
    av_packet_rescale_ts(packet.get(), ioCodec->time_base, inStream->time_base);
    packet->stream_index = inStream->index;
    if ((result = av_interleaved_write_frame(ioOutput, packet.get())) < 0) return "write: " + Text(result);
  }
  return result == AVERROR(EAGAIN) || result == AVERROR_EOF ? "" : "receive packet: " + Text(result);
}

AVPixelFormat PickFormat(const AVCodec* inCodec, bool inAlpha) {
  if (!inCodec->pix_fmts) return AV_PIX_FMT_YUV420P;
  AVPixelFormat first = inCodec->pix_fmts[0];
  for (const AVPixelFormat* f = inCodec->pix_fmts; *f != AV_PIX_FMT_NONE; ++f) {
    if (inAlpha && (*f == AV_PIX_FMT_RGBA || *f == AV_PIX_FMT_YUVA420P || *f == AV_PIX_FMT_ARGB)) return *f;
    if (!inAlpha && (*f == AV_PIX_FMT_YUV420P || *f == AV_PIX_FMT_RGB24)) return *f;
  }
  return first;
}

}  // namespace

std::string WriteMovie(const std::string& inPath, const MovieSpec& inSpec) {
  const int frames = inSpec.painter ? inSpec.frameCount : int(inSpec.colors.size());
  std::vector<std::int64_t> times = inSpec.frameTimes;
  if (times.empty()) {
    for (int i = 0; i < frames; ++i) times.push_back(std::int64_t(i) * inSpec.frameTicks);
  }
  AVFormatContext* made = nullptr;
  int result = avformat_alloc_output_context2(&made, nullptr, inSpec.container.c_str(), inPath.c_str());
  if (result < 0) return "output: " + Text(result);
  Output output(made);

  const AVCodec* videoCodec = avcodec_find_encoder_by_name(inSpec.codec.c_str());
  if (!videoCodec) return "no encoder " + inSpec.codec;
  Codec video(avcodec_alloc_context3(videoCodec));
  video->width = inSpec.width;
  video->height = inSpec.height;
  video->time_base = AVRational{1, inSpec.timeScale};
  video->framerate = AVRational{inSpec.timeScale, inSpec.frameTicks};
  video->gop_size = inSpec.gop;
  video->max_b_frames = inSpec.bFrames;
  video->pix_fmt = inSpec.codec == "mjpeg" ? AV_PIX_FMT_YUVJ420P : PickFormat(videoCodec, false);
  video->sample_aspect_ratio = AVRational{inSpec.aspectNum, inSpec.aspectDen};
  if (inSpec.codec == "libx264") {
    av_opt_set(video->priv_data, "preset", "ultrafast", 0);
    av_opt_set(video->priv_data, "x264-params", "keyint_min=1:scenecut=0", 0);
  }
  if (output->oformat->flags & AVFMT_GLOBALHEADER) video->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  if ((result = avcodec_open2(video.get(), videoCodec, nullptr)) < 0) return "open video encoder: " + Text(result);
  AVStream* videoStream = avformat_new_stream(output.get(), nullptr);
  avcodec_parameters_from_context(videoStream->codecpar, video.get());
  videoStream->time_base = video->time_base;
  videoStream->sample_aspect_ratio = video->sample_aspect_ratio;
  if (inSpec.rotation) {
    auto* matrix = reinterpret_cast<std::int32_t*>(
        av_stream_new_side_data(videoStream, AV_PKT_DATA_DISPLAYMATRIX, sizeof(std::int32_t) * 9));
    // The stream's display matrix is the transpose of the track's: a positive angle here
    // becomes a clockwise turn in the file, as a phone held upright writes it.
    av_display_rotation_set(matrix, inSpec.rotation);
  }

  Codec audio;
  AVStream* audioStream = nullptr;
  if (inSpec.tone) {
    const AVCodec* audioCodec = avcodec_find_encoder(AV_CODEC_ID_AAC);
    audio.reset(avcodec_alloc_context3(audioCodec));
    audio->sample_rate = inSpec.toneRate;
    audio->sample_fmt = AV_SAMPLE_FMT_FLTP;
    av_channel_layout_default(&audio->ch_layout, 2);
    audio->time_base = AVRational{1, inSpec.toneRate};
    audio->bit_rate = 128000;
    if (output->oformat->flags & AVFMT_GLOBALHEADER) audio->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if ((result = avcodec_open2(audio.get(), audioCodec, nullptr)) < 0) return "open audio encoder: " + Text(result);
    audioStream = avformat_new_stream(output.get(), nullptr);
    avcodec_parameters_from_context(audioStream->codecpar, audio.get());
    audioStream->time_base = audio->time_base;
  }

  if ((result = avio_open(&output->pb, inPath.c_str(), AVIO_FLAG_WRITE)) < 0) return "open file: " + Text(result);
  if ((result = avformat_write_header(output.get(), nullptr)) < 0) return "header: " + Text(result);
  std::deque<std::int64_t> durations;
  for (int i = 0; i < frames; ++i) {
    Frame frame = Paint(inSpec.width, inSpec.height, video->pix_fmt, [&](int inX, int inY) {
      return inSpec.painter ? inSpec.painter(i, inX, inY) : inSpec.colors[std::size_t(i)];
    });
    frame->pts = times[std::size_t(i)];
    durations.push_back(i + 1 < frames ? times[std::size_t(i) + 1] - times[std::size_t(i)] : inSpec.lastDuration);
    frame->pict_type = i % inSpec.gop == 0 ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
    if (std::string error = Encode(output.get(), video.get(), videoStream, frame.get(), &durations); !error.empty()) {
      return error;
    }
  }
  if (std::string error = Encode(output.get(), video.get(), videoStream, nullptr, &durations); !error.empty()) {
    return error;
  }

  if (audio) {
    const std::int64_t total =
        av_rescale(times.empty() ? 0 : times.back() + inSpec.lastDuration, inSpec.toneRate, inSpec.timeScale);
    const int chunk = audio->frame_size > 0 ? audio->frame_size : 1024;
    for (std::int64_t at = 0; at < total; at += chunk) {
      Frame frame(av_frame_alloc());
      frame->format = AV_SAMPLE_FMT_FLTP;
      frame->sample_rate = inSpec.toneRate;
      av_channel_layout_copy(&frame->ch_layout, &audio->ch_layout);
      frame->nb_samples = chunk;
      av_frame_get_buffer(frame.get(), 0);
      for (int c = 0; c < 2; ++c) {
        auto* samples = reinterpret_cast<float*>(frame->data[c]);
        for (int s = 0; s < chunk; ++s) {
          samples[s] = 0.5f * float(std::sin(2 * M_PI * 440.0 * double(at + s) / inSpec.toneRate));
        }
      }
      frame->pts = at;
      if (std::string error = Encode(output.get(), audio.get(), audioStream, frame.get()); !error.empty()) return error;
    }
    if (std::string error = Encode(output.get(), audio.get(), audioStream, nullptr); !error.empty()) return error;
  }
  if ((result = av_write_trailer(output.get())) < 0) return "trailer: " + Text(result);
  return {};
}

std::string WriteImage(const std::string& inPath, int inWidth, int inHeight, const std::string& inEncoder,
                       const std::function<Rgba(int, int)>& inPainter) {
  const AVCodec* codec = avcodec_find_encoder_by_name(inEncoder.c_str());
  if (!codec) return "no encoder " + inEncoder;
  Codec context(avcodec_alloc_context3(codec));
  context->width = inWidth;
  context->height = inHeight;
  context->time_base = AVRational{1, 25};
  context->pix_fmt = inEncoder == "mjpeg" ? AV_PIX_FMT_YUVJ444P : inEncoder == "gif" ? AV_PIX_FMT_RGB8 : PickFormat(codec, true);
  if (inEncoder == "mjpeg") context->flags |= AV_CODEC_FLAG_QSCALE, context->global_quality = FF_QP2LAMBDA * 2;
  if (inEncoder == "libwebp") av_opt_set_int(context->priv_data, "lossless", 1, 0);
  int result = avcodec_open2(context.get(), codec, nullptr);
  if (result < 0) return "open encoder: " + Text(result);
  // Containers that are the bitstream itself are written as it comes; GIF needs its muxer.
  const char* muxer = inEncoder == "gif" ? "gif" : inEncoder == "libwebp" ? "webp" : "image2";
  AVFormatContext* made = nullptr;
  if ((result = avformat_alloc_output_context2(&made, nullptr, muxer, inPath.c_str())) < 0) return "output: " + Text(result);
  Output output(made);
  AVStream* stream = avformat_new_stream(output.get(), nullptr);
  avcodec_parameters_from_context(stream->codecpar, context.get());
  stream->time_base = context->time_base;
  if ((result = avio_open(&output->pb, inPath.c_str(), AVIO_FLAG_WRITE)) < 0) return "open file: " + Text(result);
  AVDictionary* options = nullptr;
  if (std::string(muxer) == "image2") av_dict_set(&options, "update", "1", 0);
  result = avformat_write_header(output.get(), &options);
  av_dict_free(&options);
  if (result < 0) return "header: " + Text(result);
  Frame frame = Paint(inWidth, inHeight, context->pix_fmt, inPainter);
  frame->pts = 0;
  if (std::string error = Encode(output.get(), context.get(), stream, frame.get()); !error.empty()) return error;
  if (std::string error = Encode(output.get(), context.get(), stream, nullptr); !error.empty()) return error;
  if ((result = av_write_trailer(output.get())) < 0) return "trailer: " + Text(result);
  return {};
}

// Test programs run in parallel, so each process works in a folder of its own, removed
// when the process ends.
const std::filesystem::path& ProcessFolder() {
  struct Folder {
    std::filesystem::path path = std::filesystem::temp_directory_path() /
                                 ("tavrel-tests-" + std::to_string(::getuid())) / std::to_string(::getpid());
    ~Folder() {
      std::error_code ignored;
      std::filesystem::remove_all(path, ignored);
    }
  };
  static const Folder folder;
  return folder.path;
}

std::string FreshFolder(const std::string& inName) {
  const auto folder = ProcessFolder() / inName;
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  return folder.string();
}

FSSpec SpecOf(const std::string& inPath) {
  FSSpec spec;
  const std::size_t length = std::min<std::size_t>(inPath.size(), 255);
  spec.name[0] = static_cast<unsigned char>(length);
  std::memcpy(spec.name + 1, inPath.data(), length);
  return spec;
}

int RunCommand(const std::string& inCommand, std::string* outOutput) {
  FILE* pipe = popen(inCommand.c_str(), "r");
  if (!pipe) return -1;
  std::string text;
  char buffer[4096];
  std::size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) text.append(buffer, got);
  const int status = pclose(pipe);
  if (outOutput) *outOutput = text;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::vector<std::uint8_t> ReadFileBytes(const std::string& inPath) {
  std::ifstream in(inPath, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace tav::test
