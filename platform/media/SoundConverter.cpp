// Converting a stretch of a movie's sound to a sound setting, appended to the sound media
// of a movie being written.
#include <algorithm>
#include <cstring>

extern "C" {
#include <libavutil/opt.h>
}

#include "platform/media/Movie.h"
#include "platform/media/MovieWriter.h"
#include "platform/media/SoundCodecs.h"

namespace tav::media {

// The encoder of a sound media, kept across stretches so that its frames run on and an
// encoder's lead-in happens once. Samples wait in the fifo until a whole frame is there.
struct SoundEncoding {
  CodecContextPtr encoder;
  AudioFifoPtr fifo;
  int frameSize = 0;
  std::int64_t fed = 0;  // sample frames handed to the encoder, padding not counted
  std::int64_t sent = 0; // sample frames sent, padding counted (the next frame's pts)

  // The setting it was made for; a later stretch must name the same.
  OSType type = 0;
  int sampleRate = 0;
  int channels = 0;
  int bitsPerSample = 0;
};

namespace {

// Sample frames of a PCM packet: small enough to interleave finely, big enough to be cheap.
constexpr int kPcmPacketFrames = 4096;

// Hands a frame (nullptr drains) to the encoder; its packets become samples of the media.
OSErr Encode(MediaRecord& ioMedia, SoundEncoding& ioEncoding, const AVFrame* inFrame) {
  const AVRational encoderBase = ioEncoding.encoder->time_base;
  const AVRational mediaBase{1, ioMedia.scale};
  return EncodeFrame(ioEncoding.encoder.get(), inFrame, [&](AVPacket& inPacket) {
    const std::int64_t time = av_rescale_q(inPacket.pts, encoderBase, mediaBase);
    const std::int64_t duration = av_rescale_q(inPacket.duration, encoderBase, mediaBase);
    return AppendSample(ioMedia, inPacket.data, inPacket.size, time, duration, true, 0);
  });
}

// Encodes inFrames sample frames from the fifo, padded with silence up to inPadTo.
OSErr EncodeFromFifo(MediaRecord& ioMedia, SoundEncoding& ioEncoding, int inFrames, int inPadTo) {
  FramePtr frame = MakeFrame();
  frame->nb_samples = std::max(inFrames, inPadTo);
  frame->format = ioEncoding.encoder->sample_fmt;
  frame->sample_rate = ioEncoding.encoder->sample_rate;
  if (av_channel_layout_copy(&frame->ch_layout, &ioEncoding.encoder->ch_layout) < 0) return err::kMemoryFull;
  if (av_frame_get_buffer(frame.get(), 0) < 0) return err::kMemoryFull;
  if (frame->nb_samples > inFrames) {
    av_samples_set_silence(frame->extended_data, inFrames, frame->nb_samples - inFrames,
                           frame->ch_layout.nb_channels, AVSampleFormat(frame->format));
  }
  if (av_audio_fifo_read(ioEncoding.fifo.get(), reinterpret_cast<void**>(frame->extended_data), inFrames) != inFrames) {
    return err::kCodecError;
  }
  frame->pts = ioEncoding.sent;
  ioEncoding.sent += frame->nb_samples;
  ioEncoding.fed += inFrames;
  return Encode(ioMedia, ioEncoding, frame.get());
}

OSErr EncodeWholeFrames(MediaRecord& ioMedia, SoundEncoding& ioEncoding) {
  while (av_audio_fifo_size(ioEncoding.fifo.get()) >= ioEncoding.frameSize) {
    if (const OSErr encoded = EncodeFromFifo(ioMedia, ioEncoding, ioEncoding.frameSize, 0)) return encoded;
  }
  return err::kNoErr;
}

OSErr StartEncoding(MediaRecord& ioMedia, const SoundFormat& inFormat) {
  auto encoding = std::make_shared<SoundEncoding>();
  encoding->encoder.reset(avcodec_alloc_context3(inFormat.encoder));
  AVCodecContext* encoder = encoding->encoder.get();
  if (!encoder) return err::kMemoryFull;
  encoder->sample_fmt = inFormat.sampleFormat;
  encoder->sample_rate = inFormat.sampleRate;
  encoder->time_base = AVRational{1, inFormat.sampleRate};
  if (av_channel_layout_copy(&encoder->ch_layout, &inFormat.layout) < 0) return err::kMemoryFull;
  if (inFormat.encoder->id == AV_CODEC_ID_ALAC) encoder->bits_per_raw_sample = inFormat.bitsPerSample;
  if (inFormat.encoder->id == AV_CODEC_ID_AAC) {
    // 64 kbit/s a channel at 44.1 or 48 kHz; less for lower rates.
    encoder->bit_rate = std::int64_t(inFormat.layout.nb_channels) * std::min(64000, inFormat.sampleRate * 3 / 2);
  }
  int result = avcodec_open2(encoder, inFormat.encoder, nullptr);
  if (result < 0) return MapAvError(result, err::kParamError);
  const bool wholeFrames = encoder->frame_size > 0 &&
                           !(inFormat.encoder->capabilities & AV_CODEC_CAP_VARIABLE_FRAME_SIZE);
  encoding->frameSize = wholeFrames ? encoder->frame_size : kPcmPacketFrames;
  encoding->fifo.reset(av_audio_fifo_alloc(encoder->sample_fmt, encoder->ch_layout.nb_channels, encoding->frameSize * 2));
  if (!encoding->fifo) return err::kMemoryFull;
  CodecParametersPtr parameters(avcodec_parameters_alloc());
  if (!parameters || avcodec_parameters_from_context(parameters.get(), encoder) < 0) return err::kMemoryFull;
  encoding->type = inFormat.type;
  encoding->sampleRate = inFormat.sampleRate;
  encoding->channels = inFormat.layout.nb_channels;
  encoding->bitsPerSample = inFormat.bitsPerSample;
  ioMedia.formats.push_back(std::move(parameters));
  ioMedia.encoding = std::move(encoding);
  return err::kNoErr;
}

// Writes [inFrom, inFrom + inCount) of converted sound into the fifo, which the encoder
// drains as whole frames fill up.
class StretchWriter {
 public:
  StretchWriter(MediaRecord& ioMedia, SoundEncoding& ioEncoding, std::int64_t inFrom, std::int64_t inCount)
      : mMedia(ioMedia), mEncoding(ioEncoding), mNext(inFrom), mLeft(inCount) {}

  std::int64_t left() const { return mLeft; }
  std::int64_t next() const { return mNext; }

  // inData holds inFrames sample frames that start at output sample inAt.
  OSErr Put(std::uint8_t* const* inData, int inFrames, std::int64_t inAt) {
    if (inAt > mNext) {
      if (const OSErr silent = Silence(std::min(inAt - mNext, mLeft))) return silent;
    }
    const std::int64_t skip = mNext - inAt;
    if (skip >= inFrames || mLeft == 0) return err::kNoErr;
    const int take = int(std::min<std::int64_t>(inFrames - skip, mLeft));
    const int planes = av_sample_fmt_is_planar(mEncoding.encoder->sample_fmt) ? mEncoding.channels : 1;
    const int bytesPerFrame = av_get_bytes_per_sample(mEncoding.encoder->sample_fmt) *
                              (planes == 1 ? mEncoding.channels : 1);
    std::uint8_t* from[AV_NUM_DATA_POINTERS] = {};
    for (int p = 0; p < planes && p < AV_NUM_DATA_POINTERS; ++p) from[p] = inData[p] + skip * bytesPerFrame;
    if (av_audio_fifo_write(mEncoding.fifo.get(), reinterpret_cast<void**>(from), take) != take) return err::kMemoryFull;
    mNext += take;
    mLeft -= take;
    return EncodeWholeFrames(mMedia, mEncoding);
  }

  OSErr Silence(std::int64_t inFrames) {
    std::uint8_t** silence = nullptr;
    const int chunk = int(std::min<std::int64_t>(inFrames, 8192));
    if (chunk <= 0) return err::kNoErr;
    if (av_samples_alloc_array_and_samples(&silence, nullptr, mEncoding.channels, chunk, mEncoding.encoder->sample_fmt,
                                           0) < 0) {
      return err::kMemoryFull;
    }
    av_samples_set_silence(silence, 0, chunk, mEncoding.channels, mEncoding.encoder->sample_fmt);
    OSErr result = err::kNoErr;
    for (std::int64_t done = 0; done < inFrames && result == err::kNoErr; done += chunk) {
      const int frames = int(std::min<std::int64_t>(chunk, inFrames - done));
      result = Put(silence, frames, mNext);
    }
    av_freep(&silence[0]);
    av_freep(&silence);
    return result;
  }

 private:
  MediaRecord& mMedia;
  SoundEncoding& mEncoding;
  std::int64_t mNext;
  std::int64_t mLeft;
};

// Decodes the source's sound from a little before inFirst and hands the converted samples
// to the writer until it has what it needs or the sound ends.
OSErr ConvertSource(const MovieRecord& inSource, int inStream, SoundEncoding& ioEncoding, StretchWriter& ioWriter,
                    std::int64_t inFirst, SoundProgressProc inProgress, void* inRefCon, std::int64_t inTotal) {
  InputContextPtr input;
  if (const OSErr opened = OpenInput(inSource.path, err::kInvalidMovie, input)) return opened;
  const int index = inStream;
  if (index < 0 || index >= int(input->nb_streams)) return err::kInvalidTrack;
  const AVStream* stream = input->streams[index];
  CodecContextPtr decoder;
  if (const OSErr opened = OpenDecoder(stream, 1, decoder)) return opened;
  const int rate = ioEncoding.sampleRate;
  // Source movie time 0 lies at the source's start time.
  const std::int64_t origin = av_rescale_q(inSource.startTime, AV_TIME_BASE_Q, AVRational{1, rate});
  const std::int64_t seconds = std::max<std::int64_t>(0, inFirst / rate - 1);
  if (seconds > 0) {
    av_seek_frame(input.get(), index,
                  av_rescale_q(seconds * AV_TIME_BASE + inSource.startTime, AV_TIME_BASE_Q, stream->time_base),
                  AVSEEK_FLAG_BACKWARD);
  }

  SwrPtr resampler;
  std::int64_t position = 0;  // output sample of the next resampled frame
  bool positioned = false;
  std::vector<std::uint8_t*> planes;
  OSErr failure = err::kNoErr;
  AVCodecContext* encoder = ioEncoding.encoder.get();

  auto convert = [&](const AVFrame* inFrame) -> OSErr {
    const int room = swr_get_out_samples(resampler.get(), inFrame ? inFrame->nb_samples : 0);
    if (room <= 0) return err::kNoErr;
    std::uint8_t** out = nullptr;
    if (av_samples_alloc_array_and_samples(&out, nullptr, ioEncoding.channels, room, encoder->sample_fmt, 0) < 0) {
      return err::kMemoryFull;
    }
    const int made = swr_convert(resampler.get(), out, room,
                                 inFrame ? const_cast<const std::uint8_t**>(inFrame->extended_data) : nullptr,
                                 inFrame ? inFrame->nb_samples : 0);
    OSErr result = made < 0 ? err::kCodecError : err::kNoErr;
    if (made > 0) result = ioWriter.Put(out, made, position);
    position += std::max(made, 0);
    av_freep(&out[0]);
    av_freep(&out);
    return result;
  };
  auto take = [&](FramePtr& inFrame) {
    if (failure || ioWriter.left() == 0) return;
    if (!resampler) {
      SwrContext* made = nullptr;
      // Mixing never raises the level: two equal channels down to one give that channel,
      // whatever the sample format.
      if (swr_alloc_set_opts2(&made, &encoder->ch_layout, encoder->sample_fmt, rate, &inFrame->ch_layout,
                              AVSampleFormat(inFrame->format), inFrame->sample_rate, 0, nullptr) < 0 ||
          av_opt_set_double(made, "rematrix_maxval", 1.0, 0) < 0 || swr_init(made) < 0) {
        swr_free(&made);
        failure = err::kCodecError;
        return;
      }
      resampler.reset(made);
    }
    if (!positioned) {
      // May lie before 0: encoders prime with samples that the movie's edit leaves out.
      const std::int64_t pts = inFrame->best_effort_timestamp != AV_NOPTS_VALUE ? inFrame->best_effort_timestamp
                                                                                 : inFrame->pts;
      position = pts == AV_NOPTS_VALUE ? 0 : av_rescale_q(pts, stream->time_base, AVRational{1, rate}) - origin;
      positioned = true;
    }
    failure = convert(inFrame.get());
  };

  PacketPtr packet = MakePacket();
  bool ended = false;
  while (!ended && !failure && ioWriter.left() > 0) {
    const int read = av_read_frame(input.get(), packet.get());
    if (read < 0) {
      DecodePacket(decoder.get(), nullptr, take);
      ended = true;
    } else {
      if (packet->stream_index == index && DecodePacket(decoder.get(), packet.get(), take) == AvStatus::kFailed) {
        ended = true;
      }
      av_packet_unref(packet.get());
    }
    if (!failure && inProgress) {
      const std::int64_t done = inTotal - ioWriter.left();
      if (const std::int16_t answer = inProgress(std::int32_t(done), std::int32_t(inTotal), inRefCon)) return answer;
    }
  }
  if (!failure && resampler && ioWriter.left() > 0) failure = convert(nullptr);  // what the resampler holds
  return failure;
}

}  // namespace

OSErr FinishSoundEncoding(MediaRecord& ioMedia) {
  if (!ioMedia.encoding) return err::kNoErr;
  std::shared_ptr<SoundEncoding> encoding = std::move(ioMedia.encoding);
  const int left = av_audio_fifo_size(encoding->fifo.get());
  const AVCodec* codec = encoding->encoder->codec;
  const bool shortLastFrame = encoding->encoder->frame_size == 0 ||
                              (codec->capabilities & (AV_CODEC_CAP_SMALL_LAST_FRAME | AV_CODEC_CAP_VARIABLE_FRAME_SIZE));
  if (left > 0) {
    if (const OSErr encoded = EncodeFromFifo(ioMedia, *encoding, left, shortLastFrame ? 0 : encoding->frameSize)) {
      return encoded;
    }
  }
  if (const OSErr drained = Encode(ioMedia, *encoding, nullptr)) return drained;
  // The media lasts as long as the sound it was given; a padded last frame plays past it.
  ioMedia.end = av_rescale(encoding->fed, ioMedia.scale, encoding->sampleRate);
  return err::kNoErr;
}

namespace {

// Converts [inStart, inStart + inDuration) of the source's stream inStream (source movie
// time; no stream gives silence) onto the end of the sound being encoded into the media.
OSErr ConvertStretch(const MovieRecord& inSource, int inStream, TimeValue inStart, TimeValue inDuration,
                     MediaRecord& ioMedia, SoundProgressProc inProgress, void* inRefCon) {
  SoundEncoding& encoding = *ioMedia.encoding;
  const int rate = encoding.sampleRate;
  const TimeScale scale = inSource.scale > 0 ? inSource.scale : 600;
  const std::int64_t first = av_rescale(inStart, rate, scale);
  const std::int64_t count = av_rescale(std::int64_t(inStart) + inDuration, rate, scale) - first;
  if (count <= 0) return err::kNoErr;
  if (count > 0x7FFFFFFF) return err::kParamError;
  StretchWriter writer(ioMedia, encoding, first, count);
  if (inProgress) {
    if (const std::int16_t answer = inProgress(0, std::int32_t(count), inRefCon)) return answer;
  }
  if (inStream >= 0) {
    if (const OSErr converted = ConvertSource(inSource, inStream, encoding, writer, first, inProgress, inRefCon, count)) {
      return converted;
    }
  }
  // Silence where the source's sound ends early or there is none.
  if (const OSErr silent = writer.Silence(writer.left())) return silent;
  ioMedia.end = std::max(ioMedia.end, av_rescale(encoding.fed + av_audio_fifo_size(encoding.fifo.get()), ioMedia.scale, rate));
  if (inProgress) {
    if (const std::int16_t answer = inProgress(std::int32_t(count), std::int32_t(count), inRefCon)) return answer;
  }
  return err::kNoErr;
}

// What a sound the movie cannot carry becomes: lossless sound stays lossless (ALAC at its
// own depth), any other becomes AAC; 16-bit PCM when those do not take its rate or channels.
OSErr FormatForUncarriedSound(const AVCodecParameters& inSound, SoundFormat& outFormat) {
  const int channels = inSound.ch_layout.nb_channels;
  const std::uint32_t rate = std::uint32_t(inSound.sample_rate) << 16;
  const AVCodecDescriptor* codec = avcodec_descriptor_get(inSound.codec_id);
  const bool lossless = codec && (codec->props & AV_CODEC_PROP_LOSSLESS);
  const int depth = inSound.bits_per_raw_sample > 16 ? 24 : 16;
  if (lossless && ResolveSoundFormat(FourCC("alac"), rate, channels, depth, outFormat) == err::kNoErr) return err::kNoErr;
  if (!lossless && ResolveSoundFormat(FourCC("aac "), rate, channels, 16, outFormat) == err::kNoErr) return err::kNoErr;
  return ResolveSoundFormat(FourCC("twos"), rate, channels, 16, outFormat);
}

}  // namespace

OSErr ConvertUncarriedSound(const MovieRecord& inSource, int inStream, TimeValue inStart, TimeValue inDuration,
                            MediaRecord& ioMedia) {
  if (ioMedia.encoding || !ioMedia.samples.empty() || !ioMedia.formats.empty()) return err::kParamError;
  InputContextPtr input;
  if (const OSErr opened = OpenInput(inSource.path, err::kInvalidMovie, input)) return opened;
  if (inStream < 0 || inStream >= int(input->nb_streams)) return err::kInvalidTrack;
  SoundFormat format;
  if (const OSErr resolved = FormatForUncarriedSound(*input->streams[inStream]->codecpar, format)) return resolved;
  input.reset();
  ioMedia.scale = format.sampleRate;
  ioMedia.end = 0;
  if (const OSErr started = StartEncoding(ioMedia, format)) return started;
  if (const OSErr converted = ConvertStretch(inSource, inStream, inStart, inDuration, ioMedia, nullptr, nullptr)) {
    ioMedia.encoding.reset();
    return converted;
  }
  return FinishSoundEncoding(ioMedia);
}

OSErr ConvertMovieSound(Movie inSource, TimeValue inStart, TimeValue inDuration, OSType inType, std::uint32_t inSampleRate,
                        std::int16_t inChannels, std::int16_t inSampleSize, Media ioMedia, SoundProgressProc inProgress,
                        void* inRefCon) {
  if (!inSource || inSource->composition || !ioMedia || !ioMedia->track || !ioMedia->track->movie) return err::kParamError;
  if (ioMedia->type != kSoundMediaType || ioMedia->copied || inStart < 0 || inDuration < 0) return err::kParamError;
  if (inType == 0) inType = FourCC("NONE");
  SoundFormat format;
  if (const OSErr resolved = ResolveSoundFormat(inType, inSampleRate, inChannels, inSampleSize, format)) return resolved;
  if (ioMedia->encoding) {
    const SoundEncoding& encoding = *ioMedia->encoding;
    if (encoding.type != format.type || encoding.sampleRate != format.sampleRate ||
        encoding.channels != format.layout.nb_channels || encoding.bitsPerSample != format.bitsPerSample) {
      return err::kParamError;
    }
  } else {
    if (!ioMedia->samples.empty() || !ioMedia->formats.empty()) return err::kParamError;
    if (const OSErr started = StartEncoding(*ioMedia, format)) return started;
  }
  return ConvertStretch(*inSource, inSource->soundStream, inStart, inDuration, *ioMedia, inProgress, inRefCon);
}

}  // namespace tav::media
