// Movies: opening, the sample table, the clock, drawing and sound.
#include "platform/media/Movie.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>

extern "C" {
#include <libavutil/display.h>
#include <libavutil/opt.h>
}

#include "platform/media/Files.h"
#include "platform/media/OperationTable.h"
#include "platform/media/Picture.h"

namespace tav::media {
namespace {

thread_local OSErr gMoviesError = err::kNoErr;

OSErr Fail(OSErr inError) { return gMoviesError = inError; }

constexpr int kMaxDimension = 16384;  // larger frames are refused as damaged descriptions

// Movie files opened with OpenMovieFile, by reference number.
struct MovieFile {
  int fd = -1;
  std::string path;
  bool writable = false;
};

std::mutex gFilesMutex;
std::map<std::int16_t, MovieFile> gFiles;

bool FindFile(std::int16_t inRefNum, MovieFile& outFile) {
  std::lock_guard lock(gFilesMutex);
  const auto found = gFiles.find(inRefNum);
  if (found == gFiles.end()) return false;
  outFile = found->second;
  return true;
}

bool IsQuickTimeFamily(const AVInputFormat* inFormat) {
  return inFormat && std::strstr(inFormat->name, "mov") != nullptr;
}

TimeValue ClampTime(std::int64_t inValue) {
  return TimeValue(std::clamp<std::int64_t>(inValue, 0, 0x7FFFFFFF));
}

// Clockwise quarter turns from the stream's display matrix.
int RotationOf(const AVStream* inStream) {
  const std::uint8_t* matrix = av_stream_get_side_data(inStream, AV_PKT_DATA_DISPLAYMATRIX, nullptr);
  if (!matrix) return 0;
  const double counterClockwise = av_display_rotation_get(reinterpret_cast<const std::int32_t*>(matrix));
  if (std::isnan(counterClockwise)) return 0;
  int degrees = int(std::lround(-counterClockwise / 90.0)) * 90 % 360;
  if (degrees < 0) degrees += 360;
  return degrees;
}

// Where a sound packet ends, in AV_TIME_BASE; AV_NOPTS_VALUE if unknown.
std::int64_t SoundPacketEnd(const AVStream& inStream, const AVPacket& inPacket) {
  if (inPacket.pts == AV_NOPTS_VALUE) return AV_NOPTS_VALUE;
  std::int64_t duration = inPacket.duration;
  const int frames = av_get_audio_frame_duration2(inStream.codecpar, inPacket.size);
  if (duration <= 0 && frames > 0 && inStream.codecpar->sample_rate > 0) {
    duration = av_rescale_q(frames, AVRational{1, inStream.codecpar->sample_rate}, inStream.time_base);
  }
  return av_rescale_q(inPacket.pts + std::max<std::int64_t>(duration, 0), inStream.time_base, AV_TIME_BASE_Q);
}

// The sample table: from the demuxer's index where it lists every sample, otherwise by
// reading the packets once (no decoding), which also tells where the picture and the sound
// end (outEnd, AV_TIME_BASE; AV_NOPTS_VALUE from an index).
OSErr BuildSampleTable(MovieRecord& ioMovie, std::int64_t& outEnd) {
  outEnd = AV_NOPTS_VALUE;
  bool scanned = false;
  std::int64_t lastPts = 0, lastDuration = 0;  // of the latest picture read
  AVFormatContext* format = ioMovie.format.get();
  AVStream* stream = format->streams[ioMovie.videoStream];
  std::vector<VideoSample>& samples = ioMovie.samples;
  const bool indexed = IsQuickTimeFamily(format->iformat) || std::strcmp(format->iformat->name, "avi") == 0;
  const int entries = avformat_index_get_entries_count(stream);
  if (indexed && entries > 0) {
    samples.reserve(std::size_t(entries));
    for (int i = 0; i < entries; ++i) {
      const AVIndexEntry* entry = avformat_index_get_entry(stream, i);
      if (!entry || (entry->flags & AVINDEX_DISCARD_FRAME)) continue;
      samples.push_back({entry->timestamp, entry->timestamp, (entry->flags & AVINDEX_KEYFRAME) != 0});
    }
    // The index holds decode times. With reordered frames, presentation runs a constant
    // offset later; the first packets tell it.
    if (stream->codecpar->video_delay > 0 || stream->codecpar->codec_id == AV_CODEC_ID_H264 ||
        stream->codecpar->codec_id == AV_CODEC_ID_HEVC) {
      PacketPtr packet = MakePacket();
      std::int64_t minPts = INT64_MAX, minDts = INT64_MAX;
      for (int seen = 0; seen < 32 && av_read_frame(format, packet.get()) >= 0;) {
        if (packet->stream_index == ioMovie.videoStream) {
          ++seen;
          if (packet->pts != AV_NOPTS_VALUE) minPts = std::min(minPts, packet->pts);
          if (packet->dts != AV_NOPTS_VALUE) minDts = std::min(minDts, packet->dts);
        }
        av_packet_unref(packet.get());
      }
      if (minPts != INT64_MAX && minDts != INT64_MAX && minPts > minDts) {
        for (VideoSample& sample : samples) sample.pts += minPts - minDts;
      }
    }
  } else {
    scanned = true;
    PacketPtr packet = MakePacket();
    while (av_read_frame(format, packet.get()) >= 0) {
      if (packet->stream_index == ioMovie.soundStream) {
        const std::int64_t end = SoundPacketEnd(*format->streams[packet->stream_index], *packet);
        if (end != AV_NOPTS_VALUE) outEnd = outEnd == AV_NOPTS_VALUE ? end : std::max(outEnd, end);
      }
      if (packet->stream_index == ioMovie.videoStream) {
        const std::int64_t pts = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
        if (pts != AV_NOPTS_VALUE && (samples.empty() || pts >= lastPts)) {
          lastPts = pts;
          lastDuration = packet->duration;
        }
        if (pts != AV_NOPTS_VALUE) {
          const std::int64_t seekTs = packet->dts != AV_NOPTS_VALUE ? packet->dts : pts;
          samples.push_back({pts, seekTs, (packet->flags & AV_PKT_FLAG_KEY) != 0});
        }
      }
      av_packet_unref(packet.get());
    }
  }
  av_seek_frame(format, ioMovie.videoStream, samples.empty() ? 0 : samples.front().seekTs, AVSEEK_FLAG_BACKWARD);
  std::stable_sort(samples.begin(), samples.end(),
                   [](const VideoSample& inA, const VideoSample& inB) { return inA.pts < inB.pts; });
  samples.erase(std::unique(samples.begin(), samples.end(),
                            [](const VideoSample& inA, const VideoSample& inB) { return inA.pts == inB.pts; }),
                samples.end());
  if (!samples.empty()) samples.front().key = true;  // decoding starts somewhere
  if (scanned && !samples.empty()) {
    // The last picture lasts as long as the container says, else as long as the one before.
    if (lastDuration <= 0 && samples.size() > 1) lastDuration = samples.back().pts - samples[samples.size() - 2].pts;
    if (lastDuration <= 0 && stream->avg_frame_rate.num > 0) {
      lastDuration = av_rescale_q(1, av_inv_q(stream->avg_frame_rate), stream->time_base);
    }
    const std::int64_t end =
        av_rescale_q(samples.back().pts + std::max<std::int64_t>(lastDuration, 0), stream->time_base, AV_TIME_BASE_Q);
    outEnd = outEnd == AV_NOPTS_VALUE ? end : std::max(outEnd, end);
  }
  ioMovie.keyOf.resize(samples.size());
  int key = 0;
  for (std::size_t i = 0; i < samples.size(); ++i) {
    if (samples[i].key) key = int(i);
    ioMovie.keyOf[i] = key;
  }
  return err::kNoErr;
}

void UpdateSampleTimes(MovieRecord& ioMovie) {
  ioMovie.sampleTimes.clear();
  if (ioMovie.videoStream < 0) return;
  const AVRational base = ioMovie.format->streams[ioMovie.videoStream]->time_base;
  for (const VideoSample& sample : ioMovie.samples) {
    ioMovie.sampleTimes.push_back(
        ClampTime(av_rescale_q_rnd(sample.pts - ioMovie.startPts, base, AVRational{1, ioMovie.scale},
                                   AVRounding(AV_ROUND_NEAR_INF | AV_ROUND_PASS_MINMAX))));
  }
}

TimeValue Duration(const MovieRecord& inMovie) {
  return ClampTime(av_rescale_rnd(inMovie.durationValue, inMovie.scale, inMovie.durationScale, AV_ROUND_NEAR_INF));
}

TimeValue Now(MovieRecord& ioMovie) {
  if (ioMovie.rate == 0) return ioMovie.anchorTime;
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - ioMovie.anchorWall).count();
  const double advanced = seconds * (double(ioMovie.rate) / 65536.0) * ioMovie.scale;
  const TimeValue duration = Duration(ioMovie);
  double time = double(ioMovie.anchorTime) + advanced;
  // A player stops at either end.
  if ((ioMovie.rate > 0 && time >= duration) || (ioMovie.rate < 0 && time <= 0)) {
    ioMovie.anchorTime = ioMovie.rate > 0 ? duration : 0;
    ioMovie.rate = 0;
    return ioMovie.anchorTime;
  }
  return TimeValue(std::clamp(std::floor(time), 0.0, double(duration)));
}

void Anchor(MovieRecord& ioMovie, TimeValue inTime) {
  ioMovie.anchorTime = std::clamp<TimeValue>(inTime, 0, Duration(ioMovie));
  ioMovie.anchorWall = std::chrono::steady_clock::now();
}

int SampleAt(const MovieRecord& inMovie, TimeValue inTime) {
  const auto& times = inMovie.sampleTimes;
  if (times.empty()) return -1;
  const auto after = std::upper_bound(times.begin(), times.end(), inTime);
  return after == times.begin() ? 0 : int(after - times.begin()) - 1;
}

int SampleOfPts(const MovieRecord& inMovie, std::int64_t inPts) {
  const auto& samples = inMovie.samples;
  const auto after = std::upper_bound(samples.begin(), samples.end(), inPts,
                                      [](std::int64_t inValue, const VideoSample& inSample) { return inValue < inSample.pts; });
  return after == samples.begin() ? 0 : int(after - samples.begin()) - 1;
}

std::int64_t PtsOf(const AVFrame& inFrame) {
  return inFrame.best_effort_timestamp != AV_NOPTS_VALUE ? inFrame.best_effort_timestamp : inFrame.pts;
}

// Takes the next decoded frame, reading and decoding packets as needed; nullptr at the end.
FramePtr NextFrame(MovieRecord& ioMovie) {
  PacketPtr packet = MakePacket();
  while (ioMovie.ahead.empty() && !ioMovie.drained) {
    auto keep = [&](FramePtr& inFrame) {
      ++ioMovie.framesDecoded;
      ioMovie.ahead.push_back(std::move(inFrame));
    };
    if (!ioMovie.demuxEnd) {
      const int read = av_read_frame(ioMovie.format.get(), packet.get());
      if (read < 0) {
        ioMovie.demuxEnd = true;
        continue;
      }
      if (packet->stream_index == ioMovie.videoStream) {
        if (DecodePacket(ioMovie.decoder.get(), packet.get(), keep) == AvStatus::kFailed) ioMovie.demuxEnd = true;
      }
      av_packet_unref(packet.get());
    } else {
      DecodePacket(ioMovie.decoder.get(), nullptr, keep);
      ioMovie.drained = true;
    }
  }
  if (ioMovie.ahead.empty()) return nullptr;
  FramePtr frame = std::move(ioMovie.ahead.front());
  ioMovie.ahead.pop_front();
  return frame;
}

void SeekTo(MovieRecord& ioMovie, int inKeySample) {
  ++ioMovie.seeks;
  av_seek_frame(ioMovie.format.get(), ioMovie.videoStream, ioMovie.samples[std::size_t(inKeySample)].seekTs,
                AVSEEK_FLAG_BACKWARD);
  avcodec_flush_buffers(ioMovie.decoder.get());
  ioMovie.ahead.clear();
  ioMovie.demuxEnd = false;
  ioMovie.drained = false;
  ioMovie.frame.reset();
  ioMovie.frameSample = -1;
}

// Makes ioMovie.frame the frame of the sample: decoding on from the current position when
// no key frame lies between, otherwise from the key frame before it.
OSErr DecodeSample(MovieRecord& ioMovie, int inSample) {
  if (inSample < 0 || !ioMovie.decoder) return err::kInvalidTrack;
  if (ioMovie.frame && ioMovie.frameSample == inSample) return err::kNoErr;
  const int key = ioMovie.keyOf[std::size_t(inSample)];
  const bool onward = ioMovie.frame && inSample > ioMovie.frameSample && key <= ioMovie.frameSample + 1;
  if (!onward) SeekTo(ioMovie, key);
  const std::int64_t target = ioMovie.samples[std::size_t(inSample)].pts;
  while (FramePtr next = NextFrame(ioMovie)) {
    const std::int64_t pts = PtsOf(*next);
    if (pts != AV_NOPTS_VALUE && pts > target) {
      ioMovie.ahead.push_front(std::move(next));
      break;
    }
    ioMovie.frame = std::move(next);
    ioMovie.frameSample = pts == AV_NOPTS_VALUE ? inSample : SampleOfPts(ioMovie, pts);
    if (pts == target) break;
  }
  if (!ioMovie.frame) {
    // Nothing decodable up to there: try from the start of the stream once.
    if (key > 0) {
      SeekTo(ioMovie, 0);
      while (FramePtr next = NextFrame(ioMovie)) {
        const std::int64_t pts = PtsOf(*next);
        if (pts != AV_NOPTS_VALUE && pts > target && ioMovie.frame) {
          ioMovie.ahead.push_front(std::move(next));
          break;
        }
        ioMovie.frame = std::move(next);
        ioMovie.frameSample = pts == AV_NOPTS_VALUE ? inSample : SampleOfPts(ioMovie, pts);
        if (pts != AV_NOPTS_VALUE && pts >= target) break;
      }
    }
    if (!ioMovie.frame) return err::kCodecError;
  }
  return err::kNoErr;
}

OSErr DrawFrameInto(MovieRecord& ioMovie, const Affine& inMap, GWorldRecord& ioWorld) {
  if (!ioMovie.frame) return err::kCodecError;
  return DrawImage(ViewOf(*ioMovie.frame), 0, 0, inMap, ioWorld, nullptr, {}, ioMovie.scaler);
}

void Task(MovieRecord& ioMovie) {
  const TimeValue time = Now(ioMovie);
  if (!ioMovie.world || ioMovie.videoStream < 0) return;
  const int sample = SampleAt(ioMovie, time);
  if (sample < 0 || (sample == ioMovie.drawnSample && !ioMovie.dirty)) return;
  if (const OSErr result = DecodeSample(ioMovie, sample); result && !ioMovie.frame) {
    Fail(result);
    return;
  }
  if (const OSErr result = DrawFrameInto(ioMovie, ioMovie.display.Then(ioMovie.matrix), *ioMovie.world)) {
    Fail(result);
    return;
  }
  ioMovie.drawnSample = sample;
  ioMovie.dirty = false;
}

// A QuickTime file cut short keeps its sample table: samples it places beyond the file's
// end are gone, and a movie that plays on into them would be converted short without a word.
bool SamplesRunPastEnd(const AVFormatContext& inFormat, std::int64_t inFileSize) {
  for (unsigned i = 0; i < inFormat.nb_streams; ++i) {
    AVStream* stream = inFormat.streams[i];
    const int entries = avformat_index_get_entries_count(stream);
    for (int entry = 0; entry < entries; ++entry) {
      const AVIndexEntry* sample = avformat_index_get_entry(stream, entry);
      if (sample && sample->pos >= 0 && sample->pos + sample->size > inFileSize) return true;
    }
  }
  return false;
}

OSErr OpenMovie(const MovieFile& inFile, std::unique_ptr<MovieRecord>& outMovie) {
  struct stat status {};
  if (fstat(inFile.fd, &status) != 0) return OSErrFromErrno(errno);
  if (status.st_size == 0) return err::kCantFindHandler;
  auto movie = std::make_unique<MovieRecord>();
  movie->path = inFile.path;
  int opening = 0;
  const OSErr openError = OpenInput(inFile.path, err::kInvalidMovie, movie->format, &opening);
  if (openError && opening < 0) {
    if (opening != AVERROR_INVALIDDATA) return openError;
    // Refused: a QuickTime file that lost its movie atom, or not a movie at all?
    MovieAtomInfo info;
    const bool atoms = ReadMovieAtom(inFile.fd, info) == err::kNoErr && info.hasMovieAtom;
    std::uint8_t head[8] = {};
    const bool looksLikeAtoms = pread(inFile.fd, head, 8, 0) == 8 &&
                                (std::memcmp(head + 4, "ftyp", 4) == 0 || std::memcmp(head + 4, "moov", 4) == 0 ||
                                 std::memcmp(head + 4, "mdat", 4) == 0 || std::memcmp(head + 4, "wide", 4) == 0 ||
                                 std::memcmp(head + 4, "free", 4) == 0);
    return atoms || looksLikeAtoms ? err::kInvalidMovie : err::kCantFindHandler;
  }
  if (openError) return openError;
  AVFormatContext* opened = movie->format.get();

  MovieAtomInfo info;
  // A movie atom our reader finds damaged still plays if the demuxer took it; it then has
  // no user data, every track counts as enabled, and storing settings into it is refused.
  if (IsQuickTimeFamily(opened->iformat) && ReadMovieAtom(inFile.fd, info) != err::kNoErr) info = {};
  for (unsigned i = 0; i < opened->nb_streams; ++i) {
    const AVStream* stream = opened->streams[i];
    MovieTrack track;
    track.stream = int(i);
    track.video = stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO && !(stream->disposition & AV_DISPOSITION_ATTACHED_PIC);
    track.audio = stream->codecpar->codec_type == AVMEDIA_TYPE_AUDIO;
    if (i < info.trackEnabled.size()) track.enabled = info.trackEnabled[i];
    if (track.video && track.enabled && movie->videoStream < 0) movie->videoStream = int(i);
    if (track.audio && track.enabled && movie->soundStream < 0) movie->soundStream = int(i);
    movie->tracks.push_back(track);
  }
  if (IsQuickTimeFamily(opened->iformat) && SamplesRunPastEnd(*opened, status.st_size)) return err::kInvalidMovie;
  if (movie->videoStream < 0 && movie->soundStream < 0) {
    // Nothing to play: an empty movie says so, anything else is damaged.
    return info.hasMovieAtom && info.duration == 0 ? err::kInvalidDuration : err::kInvalidMovie;
  }
  movie->userData = std::move(info.userData);

  if (info.timeScale > 0) {
    movie->scale = info.timeScale;
    movie->durationValue = info.duration;
    movie->durationScale = info.timeScale;
  }
  // Other containers count from wherever their first sample lies (a camera's stream from
  // 1.4 s, say); the movie starts there.
  const bool countsFromZero = IsQuickTimeFamily(opened->iformat);
  const std::int64_t containerStart = opened->start_time != AV_NOPTS_VALUE ? opened->start_time : 0;
  if (!countsFromZero) movie->startTime = containerStart;
  std::int64_t end = AV_NOPTS_VALUE;  // of the picture and the sound as read, AV_TIME_BASE

  movie->natural = Rect{};
  if (movie->videoStream >= 0) {
    AVStream* stream = opened->streams[movie->videoStream];
    const int width = stream->codecpar->width;
    const int height = stream->codecpar->height;
    if (width <= 0 || height <= 0 || width > kMaxDimension || height > kMaxDimension) return err::kBadImageDescription;
    AVRational aspect = av_guess_sample_aspect_ratio(opened, stream, nullptr);
    if (aspect.num <= 0 || aspect.den <= 0) aspect = {1, 1};
    const int shownWidth = int(std::clamp<std::int64_t>(av_rescale(width, aspect.num, aspect.den), 1, kMaxDimension));
    const int rotation = RotationOf(stream);
    const int naturalWidth = rotation % 180 ? height : shownWidth;
    const int naturalHeight = rotation % 180 ? shownWidth : height;
    movie->natural = Rect{0, 0, std::int16_t(naturalHeight), std::int16_t(naturalWidth)};
    Affine display = Affine::Scaling(double(shownWidth) / width, 1).Then(Affine::Rotation(rotation));
    if (rotation == 90) display = display.Then(Affine::Translation(height, 0));
    if (rotation == 180) display = display.Then(Affine::Translation(shownWidth, height));
    if (rotation == 270) display = display.Then(Affine::Translation(0, shownWidth));
    movie->display = display;

    if (const OSErr table = BuildSampleTable(*movie, end)) return table;
    if (!countsFromZero && !movie->samples.empty()) {
      // Sound before the first picture is left out: it is mostly an encoder's lead-in.
      movie->startPts = movie->samples.front().pts;
      movie->startTime = av_rescale_q(movie->startPts, stream->time_base, AV_TIME_BASE_Q);
    }
    // Threads: frame threading for speed in order; libav picks the count.
    if (const OSErr decoder = OpenDecoder(stream, 0, movie->decoder)) return decoder;
  }
  if (movie->durationValue <= 0) {
    // The span from the start to the end, never the end's time. The demuxer's duration runs
    // from the container's start, except a Matroska header's, which runs from the segment's
    // time 0; the packets read may end later still.
    const bool headerFromZero = countsFromZero || std::strncmp(opened->iformat->name, "matroska", 8) == 0;
    if (opened->duration > 0) {
      const std::int64_t claimed = opened->duration + (headerFromZero ? 0 : containerStart);
      end = end == AV_NOPTS_VALUE ? claimed : std::max(end, claimed);
    }
    const std::int64_t span = end == AV_NOPTS_VALUE ? 0 : end - movie->startTime;
    if (span > 0) {
      movie->durationValue = av_rescale(span, movie->scale, AV_TIME_BASE);
      movie->durationScale = movie->scale;
    }
  }
  if (movie->videoStream >= 0) {
    const AVStream* stream = opened->streams[movie->videoStream];
    if (movie->durationValue <= 0 && !movie->samples.empty()) {
      const std::int64_t last = movie->samples.back().pts - movie->startPts;
      const std::int64_t frame = stream->avg_frame_rate.num > 0
                                     ? av_rescale_q(1, av_inv_q(stream->avg_frame_rate), stream->time_base)
                                     : 1;
      movie->durationValue = av_rescale_q(last + frame, stream->time_base, AVRational{1, movie->scale});
      movie->durationScale = movie->scale;
    }
  }
  if (movie->durationValue <= 0) return err::kInvalidDuration;
  UpdateSampleTimes(*movie);
  Anchor(*movie, 0);
  outMovie = std::move(movie);
  return err::kNoErr;
}

}  // namespace

// Sound ---------------------------------------------------------------------------------

OSErr SoundReader::Restart(const std::string& inPath, int inStream, std::int64_t inStartTime, std::int64_t inFirstSample,
                           std::int32_t inRate, int inChannels) {
  if (!mFormat) {
    if (const OSErr opened = OpenInput(inPath, err::kInvalidMovie, mFormat)) return opened;
    if (inStream < 0 || inStream >= int(mFormat->nb_streams)) return err::kInvalidTrack;
    if (const OSErr decoder = OpenDecoder(mFormat->streams[inStream], 1, mDecoder)) return decoder;
    mStream = inStream;
  }
  mRate = inRate;
  mChannels = inChannels;
  mStartTime = inStartTime;
  // A little before the start, so that the first frame covers it.
  const AVStream* stream = mFormat->streams[mStream];
  const std::int64_t seconds = std::max<std::int64_t>(0, inFirstSample / inRate - 1);
  av_seek_frame(mFormat.get(), mStream,
                av_rescale_q(seconds * AV_TIME_BASE + inStartTime, AV_TIME_BASE_Q, stream->time_base),
                AVSEEK_FLAG_BACKWARD);
  avcodec_flush_buffers(mDecoder.get());
  mResampler.reset();
  mBuffer.clear();
  mBufferStart = 0;
  mStarted = false;
  mEnd = false;
  return err::kNoErr;
}

OSErr SoundReader::Decode(std::int64_t inUntil) {
  PacketPtr packet = MakePacket();
  const AVStream* stream = mFormat->streams[mStream];
  auto take = [&](FramePtr& inFrame) {
    if (!mResampler) {
      AVChannelLayout output;
      av_channel_layout_default(&output, mChannels);
      SwrContext* made = nullptr;
      if (swr_alloc_set_opts2(&made, &output, AV_SAMPLE_FMT_S16, mRate, &inFrame->ch_layout,
                              AVSampleFormat(inFrame->format), inFrame->sample_rate, 0, nullptr) < 0) {
        return;
      }
      mResampler.reset(made);
      if (swr_init(made) < 0) {
        mResampler.reset();
        return;
      }
    }
    if (!mStarted) {
      // May be before 0: encoders prime with samples that the movie's edit leaves out.
      const std::int64_t pts = PtsOf(*inFrame);
      mBufferStart = pts == AV_NOPTS_VALUE ? 0
                                           : av_rescale_q(pts, stream->time_base, AVRational{1, mRate}) -
                                                 av_rescale_q(mStartTime, AV_TIME_BASE_Q, AVRational{1, mRate});
      mStarted = true;
    }
    const int room = swr_get_out_samples(mResampler.get(), inFrame->nb_samples);
    if (room <= 0) return;
    const std::size_t used = mBuffer.size();
    mBuffer.resize(used + std::size_t(room) * std::size_t(mChannels));
    std::uint8_t* out = reinterpret_cast<std::uint8_t*>(mBuffer.data() + used);
    const int made = swr_convert(mResampler.get(), &out, room, const_cast<const std::uint8_t**>(inFrame->extended_data),
                                 inFrame->nb_samples);
    mBuffer.resize(used + std::size_t(std::max(made, 0)) * std::size_t(mChannels));
  };
  while (!mEnd && (!mStarted || mBufferStart + std::int64_t(mBuffer.size()) / mChannels < inUntil)) {
    const int read = av_read_frame(mFormat.get(), packet.get());
    if (read < 0) {
      DecodePacket(mDecoder.get(), nullptr, take);
      mEnd = true;
      break;
    }
    if (packet->stream_index == mStream) {
      if (DecodePacket(mDecoder.get(), packet.get(), take) == AvStatus::kFailed) mEnd = true;
    }
    av_packet_unref(packet.get());
  }
  return err::kNoErr;
}

OSErr SoundReader::Read(const std::string& inPath, int inStream, std::int64_t inStartTime, std::int64_t inFirstSample,
                        std::int32_t inCount, std::int32_t inRate, int inChannels, std::int16_t* outSamples) {
  std::fill(outSamples, outSamples + std::size_t(inCount) * std::size_t(inChannels), std::int16_t(0));
  if (inStream < 0) return err::kNoErr;
  const std::int64_t bufferEnd = mBufferStart + std::int64_t(mBuffer.size()) / std::max(mChannels, 1);
  const bool continues = mFormat && mRate == inRate && mChannels == inChannels && mStartTime == inStartTime && mStarted &&
                         inFirstSample >= mBufferStart && inFirstSample <= bufferEnd + inRate / 4;
  if (!continues) {
    if (const OSErr result = Restart(inPath, inStream, inStartTime, inFirstSample, inRate, inChannels)) return result;
  } else if (inFirstSample > mBufferStart) {
    // Keep only what the next call may still ask for.
    const std::int64_t drop = std::min<std::int64_t>(inFirstSample - mBufferStart, std::int64_t(mBuffer.size()) / mChannels);
    mBuffer.erase(mBuffer.begin(), mBuffer.begin() + drop * mChannels);
    mBufferStart += drop;
  }
  if (const OSErr result = Decode(inFirstSample + inCount)) return result;
  if (!mStarted) return err::kNoErr;
  const std::int64_t available = std::int64_t(mBuffer.size()) / mChannels;
  for (std::int64_t i = 0; i < inCount; ++i) {
    const std::int64_t at = inFirstSample + i - mBufferStart;
    if (at < 0 || at >= available) continue;
    std::memcpy(outSamples + i * inChannels, mBuffer.data() + at * inChannels, sizeof(std::int16_t) * std::size_t(inChannels));
  }
  return err::kNoErr;
}

// Operations ------------------------------------------------------------------------------

OSErr OpenMovieFile(const FSSpec* inSpec, std::int16_t* outRefNum, std::int8_t inPermission) {
  if (!outRefNum) return Fail(err::kParamError);
  *outRefNum = 0;
  std::string path;
  if (const OSErr named = PathFromSpec(inSpec, path)) return Fail(named);
  const bool writable = (inPermission & 2) != 0;
  // Not blocking, so that a pipe or device answers at once instead of waiting forever.
  const int fd = open(path.c_str(), (writable ? O_RDWR : O_RDONLY) | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return Fail(OSErrFromErrno(errno, path));
  struct stat status {};
  if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    close(fd);
    return Fail(err::kNotAFile);
  }
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  std::lock_guard lock(gFilesMutex);
  std::int16_t refNum = 1;
  while (gFiles.count(refNum) && refNum < 0x7FFF) ++refNum;
  if (gFiles.count(refNum)) {
    close(fd);
    return Fail(err::kTooManyFilesOpen);
  }
  gFiles[refNum] = MovieFile{fd, path, writable};
  *outRefNum = refNum;
  return Fail(err::kNoErr);
}

OSErr CloseMovieFile(std::int16_t inRefNum) {
  std::lock_guard lock(gFilesMutex);
  const auto found = gFiles.find(inRefNum);
  if (found == gFiles.end()) return Fail(err::kBadFileRef);
  const int result = close(found->second.fd);
  gFiles.erase(found);
  return Fail(result == 0 ? err::kNoErr : err::kIOError);
}

OSErr NewMovieFromFile(Movie* outMovie, std::int16_t inRefNum, std::int16_t /*inFlags*/) {
  if (!outMovie) return Fail(err::kParamError);
  *outMovie = nullptr;
  MovieFile file;
  if (!FindFile(inRefNum, file)) return Fail(err::kBadFileRef);
  std::unique_ptr<MovieRecord> movie;
  if (const OSErr result = OpenMovie(file, movie)) return Fail(result);
  *outMovie = movie.release();
  return Fail(err::kNoErr);
}

void DisposeMovie(Movie inMovie) { delete inMovie; }

OSErr GetMoviesError() { return gMoviesError; }

OSErr SetMoviesError(OSErr inError) { return Fail(inError); }

void GetMovieNaturalBoundsRect(Movie inMovie, Rect* outBounds) {
  if (outBounds) *outBounds = inMovie ? inMovie->natural : Rect{};
}

void GetMovieBox(Movie inMovie, Rect* outBox) {
  if (!outBox) return;
  *outBox = inMovie ? inMovie->natural : Rect{};
  if (!inMovie) return;
  const MatrixRecord record = inMovie->matrix.Record();
  TransformRect(&record, outBox);
}

void SetMovieBox(Movie inMovie, const Rect* inBox) {
  if (!inMovie || !inBox) return;
  Rect box;
  GetMovieBox(inMovie, &box);
  Affine map;
  if (!Affine::RectToRect(box, *inBox, map)) {
    // An empty box: start from the natural bounds at the origin.
    inMovie->matrix = Affine{};
    if (!Affine::RectToRect(inMovie->natural, *inBox, map)) return;
  }
  inMovie->matrix = inMovie->matrix.Then(map);
  inMovie->dirty = true;
}

void GetMovieMatrix(Movie inMovie, MatrixRecord* outMatrix) {
  if (outMatrix) *outMatrix = inMovie ? inMovie->matrix.Record() : Affine{}.Record();
}

void SetMovieMatrix(Movie inMovie, const MatrixRecord* inMatrix) {
  if (!inMovie) return;
  inMovie->matrix = inMatrix ? Affine::From(*inMatrix) : Affine{};
  inMovie->dirty = true;
}

void SetMovieGWorld(Movie inMovie, GWorldPtr inWorld) {
  if (!inMovie) return;
  inMovie->world = inWorld;
  inMovie->dirty = true;
}

GWorldPtr GetMovieGWorld(Movie inMovie) { return inMovie ? inMovie->world : nullptr; }

void MoviesTask(Movie inMovie, std::int32_t /*inMaxMilliseconds*/) {
  gMoviesError = err::kNoErr;
  if (inMovie) Task(*inMovie);
}

TimeScale GetMovieTimeScale(Movie inMovie) { return inMovie ? inMovie->scale : 0; }

void SetMovieTimeScale(Movie inMovie, TimeScale inScale) {
  if (!inMovie || inScale <= 0) return;
  const TimeValue now = Now(*inMovie);
  const TimeValue converted = ClampTime(av_rescale_rnd(now, inScale, inMovie->scale, AV_ROUND_NEAR_INF));
  inMovie->scale = inScale;
  UpdateSampleTimes(*inMovie);
  inMovie->anchorTime = converted;
  inMovie->anchorWall = std::chrono::steady_clock::now();
}

TimeValue GetMovieDuration(Movie inMovie) { return inMovie ? Duration(*inMovie) : 0; }
TimeValue GetMovieTime(Movie inMovie) { return inMovie ? Now(*inMovie) : 0; }

void SetMovieTimeValue(Movie inMovie, TimeValue inTime) {
  if (inMovie) Anchor(*inMovie, inTime);
}

Fixed GetMovieRate(Movie inMovie) {
  if (!inMovie) return 0;
  Now(*inMovie);  // a movie that reached its end has stopped
  return inMovie->rate;
}

void SetMovieRate(Movie inMovie, Fixed inRate) {
  if (!inMovie) return;
  Anchor(*inMovie, Now(*inMovie));
  inMovie->rate = inRate;
}

void SetMoviePlayHints(Movie, std::int32_t, std::int32_t) {}  // drawing is always high quality

void GetMovieNextInterestingTime(Movie inMovie, std::int16_t inFlags, std::int16_t inTypeCount, const OSType* inTypes,
                                 TimeValue inTime, Fixed inRate, TimeValue* outTime, TimeValue* outDuration) {
  if (outTime) *outTime = -1;
  if (outDuration) *outDuration = 0;
  if (!inMovie || inRate == 0 || !(inFlags & kNextTimeMediaSample)) return;
  bool visual = inTypeCount <= 0 || !inTypes;
  for (int i = 0; !visual && i < inTypeCount; ++i) {
    visual = inTypes[i] == kVisualMediaCharacteristic || inTypes[i] == kVideoMediaType;
  }
  const auto& times = inMovie->sampleTimes;
  if (!visual || times.empty()) return;
  const bool edge = (inFlags & kNextTimeEdgeOK) != 0;
  std::ptrdiff_t index;
  if (inRate > 0) {
    const auto found = edge ? std::lower_bound(times.begin(), times.end(), inTime)
                            : std::upper_bound(times.begin(), times.end(), inTime);
    if (found == times.end()) return;
    index = found - times.begin();
  } else {
    const auto found = edge ? std::upper_bound(times.begin(), times.end(), inTime)
                            : std::lower_bound(times.begin(), times.end(), inTime);
    if (found == times.begin()) return;
    index = (found - times.begin()) - 1;
  }
  if (outTime) *outTime = times[std::size_t(index)];
  if (outDuration) {
    const TimeValue next = std::size_t(index) + 1 < times.size() ? times[std::size_t(index) + 1] : Duration(*inMovie);
    *outDuration = std::max<TimeValue>(0, next - times[std::size_t(index)]);
  }
}

std::int32_t GetMovieIndTrackType(Movie inMovie, std::int32_t inIndex, OSType inType, std::int32_t inFlags) {
  if (!inMovie || inIndex < 1) return 0;
  std::int32_t seen = 0;
  for (const MovieTrack& track : inMovie->tracks) {
    if ((inFlags & kMovieTrackEnabledOnly) && !track.enabled) continue;
    const bool visual = inType == kVisualMediaCharacteristic || inType == kVideoMediaType;
    const bool audible = inType == kAudioMediaCharacteristic || inType == kSoundMediaType;
    if ((visual && track.video) || (audible && track.audio)) {
      if (++seen == inIndex) return track.stream + 1;
    }
  }
  return 0;
}

GWorldPtr GetMoviePict(Movie inMovie, TimeValue inTime) {
  if (!inMovie) {
    Fail(err::kParamError);
    return nullptr;
  }
  if (inMovie->videoStream < 0) {
    Fail(err::kInvalidTrack);
    return nullptr;
  }
  if (const OSErr result = DecodeSample(*inMovie, SampleAt(*inMovie, inTime)); result && !inMovie->frame) {
    Fail(result);
    return nullptr;
  }
  OSErr result = err::kNoErr;
  std::unique_ptr<GWorldRecord> world = MakeWorld(inMovie->natural, result);
  if (!world) {
    Fail(result);
    return nullptr;
  }
  if ((result = DrawFrameInto(*inMovie, inMovie->display, *world))) {
    Fail(result);
    return nullptr;
  }
  inMovie->dirty = true;  // the movie's own picture was not drawn
  Fail(err::kNoErr);
  return world.release();
}

UserData GetMovieUserData(Movie inMovie) { return inMovie; }

OSErr GetUserData(UserData inData, Handle ioData, OSType inType, std::int32_t inIndex) {
  if (!inData || inIndex < 1) return Fail(err::kParamError);
  std::int32_t seen = 0;
  for (const UserDataItem& item : inData->userData) {
    if (item.type != inType || ++seen != inIndex) continue;
    if (!ioData) return Fail(err::kNoErr);
    if (item.data.size() > 0x7FFFFFFF) return Fail(err::kMemoryFull);
    if (const OSErr result = SetHandleSize(ioData, std::int32_t(item.data.size()))) return Fail(result);
    if (!item.data.empty()) std::memcpy(*ioData, item.data.data(), item.data.size());
    return Fail(err::kNoErr);
  }
  return Fail(err::kUserDataItemNotFound);
}

OSErr AddUserData(UserData ioData, Handle inData, OSType inType) {
  if (!ioData || !inData) return Fail(err::kParamError);
  const std::int32_t size = GetHandleSize(inData);
  UserDataItem item;
  item.type = inType;
  item.data.assign(*inData, *inData + size);
  ioData->userData.push_back(std::move(item));
  return Fail(err::kNoErr);
}

OSErr RemoveUserData(UserData ioData, OSType inType, std::int32_t inIndex) {
  if (!ioData || inIndex < 1) return Fail(err::kParamError);
  std::int32_t seen = 0;
  auto& items = ioData->userData;
  for (auto item = items.begin(); item != items.end(); ++item) {
    if (item->type == inType && ++seen == inIndex) {
      items.erase(item);
      return Fail(err::kNoErr);
    }
  }
  return Fail(err::kUserDataItemNotFound);
}

std::int16_t CountUserDataType(UserData inData, OSType inType) {
  if (!inData) return 0;
  return std::int16_t(std::count_if(inData->userData.begin(), inData->userData.end(),
                                    [&](const UserDataItem& inItem) { return inItem.type == inType; }));
}

OSErr UpdateMovieResource(Movie inMovie, std::int16_t inRefNum, std::int16_t /*inResID*/, const unsigned char* /*inName*/) {
  if (!inMovie) return Fail(err::kParamError);
  MovieFile file;
  if (!FindFile(inRefNum, file)) return Fail(err::kBadFileRef);
  if (!file.writable) return Fail(err::kWritePermission);
  return Fail(WriteUserData(file.fd, inMovie->userData));
}

OSErr CopyMovieToFile(Movie inMovie, const FSSpec* inDestination) {
  if (!inMovie) return Fail(err::kParamError);
  std::string destination;
  if (const OSErr named = PathFromSpec(inDestination, destination)) return Fail(named);
  const std::string temporary = destination + ".partial";
  InputContextPtr input;
  if (const OSErr opened = OpenInput(inMovie->path, err::kInvalidMovie, input)) return Fail(opened);
  OutputContextPtr output;
  {
    AVFormatContext* made = nullptr;
    if (avformat_alloc_output_context2(&made, nullptr, "mov", temporary.c_str()) < 0 || !made) {
      return Fail(err::kMemoryFull);
    }
    output.reset(made);
  }
  auto failed = [&](OSErr inError) {
    output.reset();
    std::remove(temporary.c_str());
    return Fail(inError);
  };
  std::vector<int> mapping(input->nb_streams, -1);
  for (unsigned i = 0; i < input->nb_streams; ++i) {
    const AVStream* from = input->streams[i];
    const AVMediaType type = from->codecpar->codec_type;
    if (type != AVMEDIA_TYPE_VIDEO && type != AVMEDIA_TYPE_AUDIO) continue;
    if (from->disposition & AV_DISPOSITION_ATTACHED_PIC) continue;
    AVStream* to = avformat_new_stream(output.get(), nullptr);
    if (!to) return failed(err::kMemoryFull);
    if (avcodec_parameters_copy(to->codecpar, from->codecpar) < 0) return failed(err::kMemoryFull);
    to->codecpar->codec_tag = 0;
    to->time_base = from->time_base;
    to->disposition = from->disposition;
    to->sample_aspect_ratio = from->sample_aspect_ratio;
    for (int s = 0; s < from->nb_side_data; ++s) {
      const AVPacketSideData& side = from->side_data[s];
      std::uint8_t* copy = av_stream_new_side_data(to, side.type, side.size);
      if (copy) std::memcpy(copy, side.data, side.size);
    }
    mapping[i] = to->index;
  }
  if (output->nb_streams == 0) return failed(err::kInvalidTrack);
  int result = avio_open(&output->pb, temporary.c_str(), AVIO_FLAG_WRITE);
  if (result < 0) return failed(MapAvError(result, err::kIOError));
  result = avformat_write_header(output.get(), nullptr);
  if (result < 0) return failed(MapAvError(result, err::kCantPutMovieAtom));
  PacketPtr packet = MakePacket();
  while ((result = av_read_frame(input.get(), packet.get())) >= 0) {
    const int index = packet->stream_index;
    if (index < 0 || index >= int(mapping.size()) || mapping[std::size_t(index)] < 0) {
      av_packet_unref(packet.get());
      continue;
    }
    packet->stream_index = mapping[std::size_t(index)];
    av_packet_rescale_ts(packet.get(), input->streams[index]->time_base, output->streams[packet->stream_index]->time_base);
    packet->pos = -1;
    result = av_interleaved_write_frame(output.get(), packet.get());
    if (result < 0) return failed(MapAvError(result, err::kIOError));
  }
  if (result != AVERROR_EOF) return failed(MapAvError(result, err::kInvalidMovie));
  result = av_write_trailer(output.get());
  if (result < 0) return failed(MapAvError(result, err::kIOError));
  avio_flush(output->pb);
  output.reset();
  // Synced before it takes the destination's name, so a crash leaves the old file or the new.
  const int fd = open(temporary.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0 || fsync(fd) != 0) {
    if (fd >= 0) close(fd);
    return failed(err::kIOError);
  }
  close(fd);
  if (std::rename(temporary.c_str(), destination.c_str()) != 0) return failed(OSErrFromErrno(errno, destination));
  return Fail(err::kNoErr);
}

OSErr GetMovieSoundSamples(Movie inMovie, TimeValue inStart, TimeValue inDuration, std::int32_t inSampleRate,
                           std::int16_t inChannels, Handle ioSamples) {
  if (!inMovie || !ioSamples || inSampleRate <= 0 || inSampleRate > 384000 || inChannels < 1 || inChannels > 8 ||
      inStart < 0 || inDuration < 0) {
    return Fail(err::kParamError);
  }
  const std::int64_t first = av_rescale(inStart, inSampleRate, inMovie->scale);
  const std::int64_t count = av_rescale(inDuration, inSampleRate, inMovie->scale);
  const std::int64_t bytes = count * inChannels * std::int64_t(sizeof(std::int16_t));
  if (bytes > 0x7FFFFFFF) return Fail(err::kParamError);
  if (const OSErr result = SetHandleSize(ioSamples, std::int32_t(bytes))) return Fail(result);
  if (count == 0) return Fail(err::kNoErr);
  int stream = inMovie->soundStream;
  return Fail(inMovie->sound.Read(inMovie->path, stream, inMovie->startTime, first, std::int32_t(count), inSampleRate,
                                  inChannels, reinterpret_cast<std::int16_t*>(*ioSamples)));
}

void SyncMovieClock(Movie inMovie, TimeValue inPlayedTime) {
  if (inMovie) Anchor(*inMovie, inPlayedTime);
}

void GetMovieDecodeStatistics(Movie inMovie, std::int32_t* outFramesDecoded, std::int32_t* outSeeks) {
  if (outFramesDecoded) *outFramesDecoded = inMovie ? inMovie->framesDecoded : 0;
  if (outSeeks) *outSeeks = inMovie ? inMovie->seeks : 0;
}

#define TAV_OPERATION TAV_MEDIA_TABLE_ENTRY
const OperationRegistrar kMovieOperations{{
#include "tav/ops/Movies.def"
}};
#undef TAV_OPERATION

}  // namespace tav::media
