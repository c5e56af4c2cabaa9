// Writing movies: the movie file, tracks and media, samples with their own durations, edits,
// and flattening into a finished QuickTime file with the movie atom before the data.
#include "platform/media/MovieWriter.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <string_view>

extern "C" {
#include <libavutil/opt.h>
}

#include "platform/media/CodecRegistry.h"
#include "platform/media/CodecTypes.h"
#include "platform/media/Esds.h"
#include "platform/media/Files.h"
#include "platform/media/Movie.h"
#include "platform/media/OperationTable.h"
#include "platform/media/SoundCodecs.h"
#include "tav/CompressionSettings.h"
#include "tav/ImageDescription.h"

namespace tav::media {
namespace {

// The movie file starts with an 'mdat' atom of 64-bit size; samples follow its header.
constexpr std::int64_t kDataHeaderSize = 16;

// Writes all inSize bytes at inAt with pwrite, which leaves the descriptor's file position
// unchanged. A short write moves the pointer, size and offset on and loops; EINTR retries. A write
// of zero bytes sets errno to EIO, so callers that turn errno into an OSErr still get a failure
// code.
bool WriteAll(int inFd, const void* inBytes, std::size_t inSize, std::int64_t inAt) {
  const auto* bytes = static_cast<const std::uint8_t*>(inBytes);
  while (inSize > 0) {
    const ssize_t written = pwrite(inFd, bytes, inSize, off_t(inAt));
    if (written < 0 && errno == EINTR) continue;
    if (written == 0) errno = EIO;
    if (written <= 0) return false;
    bytes += written;
    inSize -= std::size_t(written);
    inAt += written;
  }
  return true;
}

// Reads exactly inSize bytes at inAt with pread, looping over short reads and retrying on EINTR.
// End of file before inSize bytes is a failure (read returns 0), and errno is left as it was.
bool ReadAll(int inFd, void* outBytes, std::size_t inSize, std::int64_t inAt) {
  auto* bytes = static_cast<std::uint8_t*>(outBytes);
  while (inSize > 0) {
    const ssize_t read = pread(inFd, bytes, inSize, off_t(inAt));
    if (read < 0 && errno == EINTR) continue;
    if (read <= 0) return false;
    bytes += read;
    inSize -= std::size_t(read);
    inAt += read;
  }
  return true;
}

// MKTAG puts its first argument in the lowest byte, while an OSType keeps its first character in
// the highest. So the characters are passed from the top byte down, and the FFmpeg tag then spells
// the same four characters in the same order.
std::uint32_t Tag(OSType inType) {
  return MKTAG(char(inType >> 24), char(inType >> 16), char(inType >> 8), char(inType));
}

// Codec parameters of an image description; the extension that carries the encoder's
// configuration becomes the extradata.
OSErr ParametersOfDescription(Handle inDescription, CodecParametersPtr& outParameters) {
  // Returns kNilHandle for a null handle, kBadImageDescription when the bytes don't decode or give
  // a zero or negative size, and kNoCodec when the compressor type has no FFmpeg decoder.
  if (!inDescription || !*inDescription) return err::kNilHandle;
  const std::int32_t size = GetHandleSize(inDescription);
  const auto description = ImageDescription::Decode(*inDescription, std::size_t(size));
  if (!description || description->width <= 0 || description->height <= 0) return err::kBadImageDescription;
  const AVCodecID id = VideoCodecIdOfType(description->cType);
  if (id == AV_CODEC_ID_NONE) return err::kNoCodec;
  CodecParametersPtr parameters(avcodec_parameters_alloc());
  if (!parameters) return err::kMemoryFull;
  parameters->codec_type = AVMEDIA_TYPE_VIDEO;
  parameters->codec_id = id;
  parameters->codec_tag = Tag(description->cType);
  parameters->width = description->width;
  parameters->height = description->height;
  parameters->bits_per_coded_sample = description->depth;
  if (id == AV_CODEC_ID_RAWVIDEO) {
    // Uncompressed pictures need an explicit pixel format. '2vuy' is packed UYVY; any other raw
    // type takes its format from its depth, and a depth with no known format makes the whole
    // description unusable.
    parameters->format = description->cType == FourCC("2vuy") ? AV_PIX_FMT_UYVY422 : RawPixelFormatOfDepth(description->depth);
    if (parameters->format == AV_PIX_FMT_NONE) return err::kBadImageDescription;
    // A depth of 40 is recorded with 8 bits per coded sample instead of 40.
    if (description->depth == 40) parameters->bits_per_coded_sample = 8;
  }
  if (id == AV_CODEC_ID_PRORES) parameters->profile = ProResProfileOfType(description->cType);
  // DV's sample description type follows its pixel format.
  if (id == AV_CODEC_ID_DVVIDEO) {
    // Only the descriptor's first listed depth is used for the pixel format; when the type isn't
    // in the registry, the format stays unset.
    if (const CodecDescriptor* codec = FindCodec(description->cType)) parameters->format = codec->depths.front().format;
  }
  std::optional<std::string_view> config;
  // The first of these extensions found wins, in this order; 'esds' is only looked at when none of
  // the three is present.
  for (const OSType type : {FourCC("avcC"), FourCC("hvcC"), FourCC("glbl")}) {
    if ((config = FindImageDescriptionExtension(*inDescription, std::size_t(size), type))) break;
  }
  if (!config) {
    if (const auto esds = FindImageDescriptionExtension(*inDescription, std::size_t(size), FourCC("esds"))) {
      // A full descriptor starts with version and flags 0 and the ES tag; anything else is
      // the bare configuration.
      const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(esds->data()), esds->size());
      // Five bytes are the least a full descriptor can have: four zero bytes of version and flags,
      // then the 0x03 tag. When DecoderConfigOfEsds finds nothing, config becomes an empty view,
      // so no extradata is attached rather than the whole descriptor.
      if (bytes.size() >= 5 && bytes[0] == 0 && bytes[1] == 0 && bytes[2] == 0 && bytes[3] == 0 && bytes[4] == 0x03) {
        const auto found = DecoderConfigOfEsds(bytes);
        config = found ? std::string_view(reinterpret_cast<const char*>(found->data()), found->size()) : std::string_view();
      } else {
        config = esds;
      }
    }
  }
  if (config && !config->empty()) {
    // FFmpeg needs extradata to be followed by AV_INPUT_BUFFER_PADDING_SIZE bytes. av_mallocz
    // zeroes that padding along with the rest.
    parameters->extradata = static_cast<std::uint8_t*>(av_mallocz(config->size() + AV_INPUT_BUFFER_PADDING_SIZE));
    if (!parameters->extradata) return err::kMemoryFull;
    std::memcpy(parameters->extradata, config->data(), config->size());
    parameters->extradata_size = int(config->size());
  }
  outParameters = std::move(parameters);
  return err::kNoErr;
}

// Two image descriptions describe the same sample format when all but the per-frame fields
// (qualities, data size, frame count, name) agree, extensions included.
bool SameSampleDescription(const std::string& inA, const std::string& inB) {
  // Both descriptions must be the same length and at least a full image description. Bytes 24–31
  // and 44–81 are left out of the comparison; everything from byte 82 on, extensions included,
  // must match exactly.
  if (inA.size() != inB.size() || inA.size() < std::size_t(kImageDescriptionSize)) return false;
  auto range = [](const std::string& inBytes, std::size_t inFrom, std::size_t inTo) {
    return std::string_view(inBytes).substr(inFrom, inTo - inFrom);
  };
  return range(inA, 0, 24) == range(inB, 0, 24) && range(inA, 32, 44) == range(inB, 32, 44) &&
         range(inA, 82, inA.size()) == range(inB, 82, inB.size());
}

// Null for a null track. Otherwise it gives the composition the track was created in by
// NewMovieTrack.
MovieComposition* CompositionOfTrack(Track inTrack) { return inTrack ? inTrack->movie : nullptr; }

// A linear scan that confirms the pointer is one of the composition's own tracks, not merely one
// that names it.
bool Owns(const MovieComposition& inMovie, const TrackRecord* inTrack) {
  return std::any_of(inMovie.tracks.begin(), inMovie.tracks.end(),
                     [&](const std::unique_ptr<TrackRecord>& inOwned) { return inOwned.get() == inTrack; });
}

// 600 when the composition has no movie record, the same scale CreateMovieFile gives every new
// movie.
TimeScale MovieScale(const MovieComposition& inMovie) { return inMovie.movie ? inMovie.movie->scale : 600; }

// Converts movie time into the track's media scale, rounding to the nearest unit. For example,
// 1200 at a movie scale of 600 becomes 60 in a media scale of 30.
std::int64_t ToMedia(const TrackRecord& inTrack, std::int64_t inMovieTime) {
  return av_rescale(inMovieTime, inTrack.media ? inTrack.media->scale : 600, MovieScale(*inTrack.movie));
}

// Edits are kept sorted and back to back (InsertEdit allows no gaps), so the last edit's end is
// the track's length. The result is in media scale, and 0 when there are no edits.
std::int64_t TrackEnd(const TrackRecord& inTrack) {
  return inTrack.edits.empty() ? 0 : inTrack.edits.back().start + inTrack.edits.back().duration;
}

// The movie's duration follows its longest track.
void UpdateMovieDuration(MovieComposition& ioMovie) {
  if (!ioMovie.movie) return;
  std::int64_t longest = 0;
  for (const auto& track : ioMovie.tracks) {
    if (!track->media) continue;
    longest = std::max(longest, av_rescale(TrackEnd(*track), MovieScale(ioMovie), track->media->scale));
  }
  ioMovie.movie->durationValue = longest;
  ioMovie.movie->durationScale = MovieScale(ioMovie);
}

// Splits the edit that contains inAt (media scale, track time) so that an edit starts there.
void SplitAt(TrackRecord& ioTrack, std::int64_t inAt) {
  // Nothing happens when inAt falls on an edit boundary or outside every edit. For example, {start
  // 0, media 100, duration 50} split at 20 becomes {0, 100, 20} followed by {20, 120, 30}.
  for (std::size_t i = 0; i < ioTrack.edits.size(); ++i) {
    TrackEdit& edit = ioTrack.edits[i];
    if (inAt <= edit.start || inAt >= edit.start + edit.duration) continue;
    const std::int64_t head = inAt - edit.start;
    TrackEdit tail{inAt, edit.mediaTime + head, edit.duration - head};
    edit.duration = head;
    ioTrack.edits.insert(ioTrack.edits.begin() + std::ptrdiff_t(i) + 1, tail);
    return;
  }
}

OSErr InsertEdit(TrackRecord& ioTrack, std::int64_t inStart, std::int64_t inMediaTime, std::int64_t inDuration) {
  // Negative starts or durations are rejected. An empty insert succeeds without touching the
  // edits.
  if (inStart < 0 || inDuration < 0) return err::kParamError;
  if (inDuration == 0) return err::kNoErr;
  // A gap before the new edit is not kept: the track plays on without holes.
  inStart = std::min(inStart, TrackEnd(ioTrack));
  // After the split, no edit straddles inStart, so each edit lies wholly before it or starts at or
  // after it.
  SplitAt(ioTrack, inStart);
  for (TrackEdit& edit : ioTrack.edits) {
    // Edits at or after the insertion point move later by the inserted length to make room.
    if (edit.start >= inStart) edit.start += inDuration;
  }
  // Every edit that was moved now starts past inStart, because inDuration is positive, so the new
  // edit goes in just before them. Example: {0,0,100} with 10 units of media 500 inserted at 40
  // gives {0,0,40}, {40,500,10}, {50,40,60}.
  const auto at = std::find_if(ioTrack.edits.begin(), ioTrack.edits.end(),
                               [&](const TrackEdit& inEdit) { return inEdit.start > inStart; });
  ioTrack.edits.insert(at, TrackEdit{inStart, inMediaTime, inDuration});
  return err::kNoErr;
}

// Splits at both ends of the range so that only whole edits remain inside it, removes those, and
// closes the hole by pulling later edits back by inDuration. Example: {0,0,100} with 20 deleted at
// 30 gives {0,0,30} and {30,50,50}.
void DeleteEdits(TrackRecord& ioTrack, std::int64_t inStart, std::int64_t inDuration) {
  const std::int64_t end = inStart + inDuration;
  SplitAt(ioTrack, inStart);
  SplitAt(ioTrack, end);
  std::erase_if(ioTrack.edits,
                [&](const TrackEdit& inEdit) { return inEdit.start >= inStart && inEdit.start + inEdit.duration <= end; });
  for (TrackEdit& edit : ioTrack.edits) {
    if (edit.start >= end) edit.start -= inDuration;
  }
}

// One sample on its way into the output, in the order the muxer gets them.
struct OutputSample {
  // Index of the output stream, which is also the index into mediaBases and adaptersOf.
  int stream = 0;
  // Points into the media's sample vector, which must stay unchanged until WriteMovie has written
  // the packet.
  const StoredSample* sample = nullptr;
  std::int64_t offset = 0;  // the bytes written: all of the sample's, or part of a PCM one
  std::int32_t size = 0;
  // Set by CollectSamples from the edit's track start, so this is output time in the media scale,
  // which is the stream's time base when it is created.
  std::int64_t time = 0;    // stream time base
  std::int64_t duration = 0;
};

// Bytes of one sample frame of uncompressed sound, which can be cut anywhere; 0 otherwise.
int PcmFrameBytes(const AVCodecParameters& inFormat) {
  // The codec ids from PCM_S16LE up to ADPCM_IMA_QT are the FFmpeg PCM formats. A format with
  // inexact or fractional byte sizes, or with no channels, gives 0 and is never cut mid-packet.
  // Example: 16-bit stereo gives 4 bytes per frame.
  const int bits = av_get_exact_bits_per_sample(inFormat.codec_id);
  const bool pcm = inFormat.codec_id >= AV_CODEC_ID_PCM_S16LE && inFormat.codec_id < AV_CODEC_ID_ADPCM_IMA_QT;
  if (!pcm || bits <= 0 || bits % 8 || inFormat.ch_layout.nb_channels <= 0) return 0;
  return bits / 8 * inFormat.ch_layout.nb_channels;
}

// The samples of a track as its edits play them, with their output times. Uncompressed sound
// is cut at the sample frame, compressed sound at whole packets; sound plays on without
// gaps, and an encoder's lead-in goes before the first edit.
void CollectSamples(const TrackRecord& inTrack, int inStream, std::vector<OutputSample>& ioSamples) {
  const MediaRecord& media = *inTrack.media;
  const bool sound = media.type == kSoundMediaType;
  const int pcmBytes = sound ? PcmFrameBytes(*media.formats.front()) : 0;
  // Media time units per sample frame of PCM (media scale at the sample rate: 1).
  const int sampleRate = media.formats.front()->sample_rate;
  // Cutting at sample frames needs one media unit per frame. A PCM track whose scale differs from
  // its sample rate is copied as whole packets, like compressed sound.
  const bool cutsFrames = pcmBytes > 0 && sampleRate == media.scale;
  std::int64_t soundTime = 0;
  bool first = true;
  for (const TrackEdit& edit : inTrack.edits) {
    const std::int64_t mediaEnd = edit.mediaTime + edit.duration;
    // First sample whose media time is at or after the edit's start; samples must be sorted by
    // time for this search.
    auto from = std::lower_bound(media.samples.begin(), media.samples.end(), edit.mediaTime,
                                 [](const StoredSample& inSample, std::int64_t inTime) { return inSample.time < inTime; });
    // The first sound edit that starts at or before media time 0 also takes samples with negative
    // times, an encoder's lead-in written by InsertTrackSegment.
    if (sound && first && edit.mediaTime <= 0) from = media.samples.begin();
    if ((!sound || cutsFrames) && from != media.samples.begin()) {
      // A frame that began before the edit and still shows at its start.
      const auto before = std::prev(from);
      // Steps back one sample only when it covers the edit's start and no sample begins exactly
      // there. Compressed sound is never stepped back, so it starts at the first whole packet
      // inside the edit.
      if (before->time + before->duration > edit.mediaTime && (from == media.samples.end() || from->time > edit.mediaTime)) {
        from = before;
      }
    }
    // Only the first edit sets where sound starts; each later edit carries on from soundTime, so
    // edits that are apart in the track still play back to back.
    if (first && sound && from != media.samples.end()) {
      // Sound that starts late in the source starts as late in the track (the muxer writes
      // an empty edit before it); a lead-in goes before the track's start.
      soundTime = edit.start + std::min<std::int64_t>(0, from->time);
      if (from == media.samples.begin() && from->time > edit.mediaTime) {
        // When the media's first sample starts after the edit's media time, the sound is delayed
        // by the difference. For example, an edit from media 0 whose first sample is at 300 starts
        // playing at edit.start + 300.
        soundTime = edit.start + (from->time - edit.mediaTime);
      }
    }
    first = false;
    for (auto it = from; it != media.samples.end() && it->time < mediaEnd; ++it) {
      OutputSample out{inStream, &*it, it->offset, it->size, 0, it->duration};
      if (cutsFrames) {
        // Example: a 1024-frame packet at time 1000, in an edit that plays media 1200 to 1800,
        // gives head 200 and tail 224. The remaining 600 frames are written, starting 200 ×
        // pcmBytes into the stored bytes.
        const std::int64_t frames = std::int64_t(it->size) / pcmBytes;
        const std::int64_t head = std::max<std::int64_t>(0, edit.mediaTime - it->time);
        const std::int64_t tail = std::max<std::int64_t>(0, it->time + frames - mediaEnd);
        // A packet that the edit cuts away entirely contributes nothing and does not advance
        // soundTime.
        if (head + tail >= frames) continue;
        out.offset += head * pcmBytes;
        out.size = std::int32_t((frames - head - tail) * pcmBytes);
        out.duration = frames - head - tail;
        out.time = soundTime;
        soundTime += out.duration;
      } else if (sound) {
        // Compressed sound packets are kept whole, even when they run past the edit's end, and
        // follow each other with no gaps.
        out.time = soundTime;
        soundTime += it->duration;
      } else {
        // Video keeps its gaps and timing. A frame that began before the edit is clipped to start
        // at the edit, and each frame's duration is cut at the edit's media end.
        const std::int64_t begin = std::max(it->time, edit.mediaTime);
        out.time = edit.start + (begin - edit.mediaTime);
        out.duration = std::min(it->time + it->duration, mediaEnd) - begin;
      }
      ioSamples.push_back(out);
    }
  }
}

// A track stores one sample description, as the mov muxer writes it. Samples described
// otherwise reach it in one of three ways:
//   - the same codec with the same configuration: as they are;
//   - H.264 or MPEG-4 video with another configuration: as they are, with each key frame
//     carrying its own parameter sets in the stream (every format's key frames do, so a
//     decoder always holds the right ones after a switch);
//   - another codec, or uncompressed pictures of another size: decoded and compressed again
//     with the first description's compressor, type and qualities.
class SampleAdapter {
 public:
  // Holds a reference to the media, which must outlive the adapter. inFormat indexes both formats
  // and descriptions.
  SampleAdapter(const MediaRecord& inMedia, int inFormat) : mMedia(inMedia), mFormat(inFormat) {}
  ~SampleAdapter() {
    // The sequence, picture and description are created lazily by Decode and Encode, so each one
    // is released only if it was made.
    if (mEncoder) CDSequenceEnd(mEncoder);
    if (mWorld) DisposeGWorld(mWorld);
    if (mEncodedDescription) DisposeHandle(mEncodedDescription);
  }
  SampleAdapter(const SampleAdapter&) = delete;
  SampleAdapter& operator=(const SampleAdapter&) = delete;

  OSErr Prepare() {
    const AVCodecParameters& first = *mMedia.formats.front();
    const AVCodecParameters& own = *mMedia.formats[std::size_t(mFormat)];
    const bool sameSize = own.width == first.width && own.height == first.height && own.format == first.format;
    // Transcoding is needed when the codec differs, or when raw pictures differ in size or pixel
    // format from the first format's.
    mTranscode = own.codec_id != first.codec_id || (own.codec_id == AV_CODEC_ID_RAWVIDEO && !sameSize);
    // H.264 samples carry NAL units prefixed with their lengths. When the length prefix has a
    // different size from the first format's, the muxed stream would be misread, so the samples
    // are re-encoded.
    if (own.codec_id == AV_CODEC_ID_H264 && !mTranscode && NalLengthSize(own) != NalLengthSize(first)) mTranscode = true;
    // Pass-through formats prepare their in-stream parameter sets now. Transcoding formats wait
    // until the first sample arrives to set up a decoder and compressor.
    if (!mTranscode) return ConfigOf(own, mConfig);
    return err::kNoErr;
  }

  // The bytes written for a sample of this format; outKey may turn a transcoded frame into
  // a key frame or not.
  OSErr Adapt(const std::uint8_t* inData, std::int32_t inSize, bool& ioKey, std::vector<std::uint8_t>& outData) {
    outData.clear();
    if (!mTranscode) {
      // Pass-through key frames get this format's parameter sets put in front of them; other
      // frames are copied unchanged.
      if (ioKey) outData.assign(mConfig.begin(), mConfig.end());
      outData.insert(outData.end(), inData, inData + inSize);
      return err::kNoErr;
    }
    if (const OSErr decoded = Decode(inData, inSize, ioKey)) return decoded;
    std::vector<std::uint8_t> encoded;
    if (const OSErr made = Encode(encoded, ioKey)) return made;
    // When transcoded, the compressor's own parameter sets go before its key frames. They are
    // empty until the first key frame has set them in Encode.
    if (ioKey) outData.assign(mEncodedConfig.begin(), mEncodedConfig.end());
    outData.insert(outData.end(), encoded.begin(), encoded.end());
    return err::kNoErr;
  }

  // Parameter sets in the stream's own form; empty for codecs that need none.
  static OSErr ConfigOf(const AVCodecParameters& inFormat, std::vector<std::uint8_t>& outConfig) {
    outConfig.clear();
    if (!inFormat.extradata || inFormat.extradata_size <= 0) return err::kNoErr;
    const std::uint8_t* b = inFormat.extradata;
    const std::size_t size = std::size_t(inFormat.extradata_size);
    // MPEG-4 Part 2 extradata is already in stream form and is used as it is. Codecs other than
    // H.264 and MPEG-4 need nothing.
    if (inFormat.codec_id == AV_CODEC_ID_MPEG4) {
      outConfig.assign(b, b + size);
      return err::kNoErr;
    }
    if (inFormat.codec_id != AV_CODEC_ID_H264) return err::kNoErr;
    // avcC: version, profile, compatibility, level, length size, then the parameter sets.
    if (size < 7 || b[0] != 1) return err::kBadImageDescription;
    // The low two bits of byte 4 give the length-prefix size minus one, so 3 means 4-byte
    // prefixes.
    const int lengthSize = (b[4] & 3) + 1;
    std::size_t at = 5;
    for (int list = 0; list < 2; ++list) {
      if (at >= size) return err::kBadImageDescription;
      // The first list is the sequence parameter sets, counted in the low five bits. The second is
      // the picture parameter sets, counted in a full byte.
      int count = list == 0 ? (b[at] & 0x1F) : b[at];
      ++at;
      while (count-- > 0) {
        if (at + 2 > size) return err::kBadImageDescription;
        const std::size_t length = (std::size_t(b[at]) << 8) | b[at + 1];
        at += 2;
        // A set longer than the bytes left makes the whole configuration invalid; nothing past the
        // buffer is read.
        if (length > size - at) return err::kBadImageDescription;
        // Each set is rewritten with a big-endian prefix of the stream's own length size. For
        // example, a 25-byte set with 4-byte prefixes gets 00 00 00 19.
        for (int i = lengthSize - 1; i >= 0; --i) outConfig.push_back(std::uint8_t(length >> (8 * i)));
        outConfig.insert(outConfig.end(), b + at, b + at + length);
        at += length;
      }
    }
    return err::kNoErr;
  }

 private:
  static int NalLengthSize(const AVCodecParameters& inFormat) {
    // Without an avcC long enough to hold byte 4, 4-byte prefixes are assumed.
    return inFormat.extradata && inFormat.extradata_size > 4 ? (inFormat.extradata[4] & 3) + 1 : 4;
  }

  // Decoded here rather than through a decompression sequence: one thread and low delay,
  // so each sample's picture is out before the next sample is compressed.
  OSErr Decode(const std::uint8_t* inData, std::int32_t inSize, bool inKey) {
    const AVCodecParameters& first = *mMedia.formats.front();
    const AVCodecParameters& own = *mMedia.formats[std::size_t(mFormat)];
    if (!mWorld) {
      // The picture matches the first format's size, since every transcoded frame is compressed at
      // that size. Rect fields are top, left, bottom, right.
      const Rect bounds{0, 0, std::int16_t(first.height), std::int16_t(first.width)};
      // Made in the same step as the decoder, so a later call finds both, or neither and tries
      // again.
      if (const OSErr made = NewGWorld(&mWorld, 24, &bounds, 0)) return made;
      const AVCodec* codec = avcodec_find_decoder(own.codec_id);
      if (!codec) return err::kNoCodec;
      mDecoder.reset(avcodec_alloc_context3(codec));
      if (!mDecoder) return err::kMemoryFull;
      if (avcodec_parameters_to_context(mDecoder.get(), &own) < 0) return err::kBadImageDescription;
      mDecoder->thread_count = 1;
      mDecoder->flags |= AV_CODEC_FLAG_LOW_DELAY;
      if (const int opened = avcodec_open2(mDecoder.get(), codec, nullptr); opened < 0) {
        return MapAvError(opened, err::kCodecError);
      }
    }
    PacketPtr packet = MakePacket();
    if (av_new_packet(packet.get(), inSize) < 0) return err::kMemoryFull;
    std::memcpy(packet->data, inData, std::size_t(inSize));
    packet->flags = inKey ? AV_PKT_FLAG_KEY : 0;  // some decoders take other packets as differences
    OSErr drawn = err::kNoErr;
    const AvStatus status = DecodePacket(mDecoder.get(), packet.get(), [&](FramePtr& inFrame) {
      // The cached context is reused while the frame's size and format stay the same. Every frame
      // is scaled into the picture as RGB24 at the first format's size.
      mScaler.reset(sws_getCachedContext(mScaler.release(), inFrame->width, inFrame->height,
                                         AVPixelFormat(inFrame->format), first.width, first.height, AV_PIX_FMT_RGB24,
                                         SWS_BICUBIC, nullptr, nullptr, nullptr));
      if (!mScaler) {
        drawn = err::kCodecError;
        return;
      }
      std::uint8_t* planes[4] = {reinterpret_cast<std::uint8_t*>(GetPixBaseAddr(mWorld)), nullptr, nullptr, nullptr};
      const int strides[4] = {int(GetPixRowBytes(mWorld)), 0, 0, 0};
      // When a packet gives no frame, the picture keeps its previous contents, and Encode
      // compresses that picture again.
      sws_scale(mScaler.get(), inFrame->data, inFrame->linesize, 0, inFrame->height, planes, strides);
    });
    // A decoder failure overrides a scaling failure, and a scaling failure in the callback
    // overrides success.
    return status == AvStatus::kFailed ? err::kCodecError : drawn;
  }

  OSErr Encode(std::vector<std::uint8_t>& outData, bool& outKey) {
    // The compressor takes its type, depth and qualities from the media's first description. A
    // quality of 0 falls back to normal quality when the sequence begins.
    const auto first = ImageDescription::Decode(mMedia.descriptions.front().data(), mMedia.descriptions.front().size());
    if (!first) return err::kBadImageDescription;
    if (!mEncoder) {
      mEncodedDescription = NewHandle(0);
      if (!mEncodedDescription) return err::kMemoryFull;
      if (const OSErr begun = CompressSequenceBegin(&mEncoder, mWorld, nullptr, first->depth, first->cType, kAnyCodec,
                                                    first->spatialQuality ? first->spatialQuality : kQualityNormal,
                                                    first->temporalQuality ? first->temporalQuality : kQualityNormal, 0,
                                                    0, mEncodedDescription)) {
        return begun;
      }
      std::int32_t most = 0;
      if (const OSErr sized = GetMaxCompressionSize(mWorld, nullptr, first->depth, first->spatialQuality, first->cType,
                                                    kAnyCodec, &most)) {
        return sized;
      }
      // The output buffer holds the largest frame the compressor can produce, and at least one
      // byte.
      mBuffer.resize(std::size_t(std::max(most, 1)));
    }
    std::int32_t size = 0;
    std::uint8_t similarity = 0;
    if (const OSErr compressed = CompressSequenceFrame(mEncoder, mWorld, nullptr, outKey ? kCodecFlagForceKeyFrame : 0,
                                                       reinterpret_cast<Ptr>(mBuffer.data()), &size, &similarity)) {
      return compressed;
    }
    // A similarity of 0 means the compressed frame stands alone, so it is marked as a key frame
    // whatever the caller asked for.
    outKey = similarity == 0;
    outData.assign(mBuffer.begin(), mBuffer.begin() + size);
    // The parameter sets are taken once, at the first key frame, from the description the
    // compressor has filled in. If that fails, mEncodedConfig stays empty and the next key frame
    // tries again.
    if (mEncodedConfig.empty() && outKey) {
      // The new sequence's own parameter sets go in front of its key frames.
      CodecParametersPtr parameters;
      if (ParametersOfDescription(mEncodedDescription, parameters) == err::kNoErr) ConfigOf(*parameters, mEncodedConfig);
    }
    return err::kNoErr;
  }

  const MediaRecord& mMedia;
  int mFormat;
  bool mTranscode = false;
  std::vector<std::uint8_t> mConfig;
  std::vector<std::uint8_t> mEncodedConfig;
  Handle mEncodedDescription = nullptr;
  GWorldPtr mWorld = nullptr;
  CodecContextPtr mDecoder;
  SwsPtr mScaler;
  ImageSequence mEncoder = 0;
  std::vector<std::uint8_t> mBuffer;
};

OSErr WriteMovie(MovieComposition& ioMovie, const std::string& inPath) {
  OutputContextPtr output;
  {
    AVFormatContext* made = nullptr;
    // The "mov" muxer writes a QuickTime movie whatever the extension of inPath.
    if (avformat_alloc_output_context2(&made, nullptr, "mov", inPath.c_str()) < 0 || !made) return err::kMemoryFull;
    output.reset(made);
  }
  std::vector<OutputSample> samples;
  std::vector<const TrackRecord*> written;
  std::vector<AVRational> mediaBases;  // by stream: sample times are in their media's scale
  std::map<std::size_t, std::vector<std::unique_ptr<SampleAdapter>>> adaptersOf;  // by stream
  int videoScale = 0;
  // Tracks without media, formats, samples or edits are left out of the output. The output stream
  // indices follow the tracks that remain.
  for (const auto& track : ioMovie.tracks) {
    const MediaRecord* media = track->media.get();
    if (!media || media->formats.empty() || media->samples.empty() || track->edits.empty()) continue;
    AVStream* stream = avformat_new_stream(output.get(), nullptr);
    if (!stream) return err::kMemoryFull;
    if (avcodec_parameters_copy(stream->codecpar, media->formats.front().get()) < 0) return err::kMemoryFull;
    // Each stream starts with its media's scale as its time base. The muxer may replace it in
    // avformat_write_header, so mediaBases keeps the original for rescaling.
    stream->time_base = AVRational{1, media->scale};
    mediaBases.push_back(stream->time_base);
    if (media->type == kVideoMediaType && !videoScale) videoScale = media->scale;
    // Sound at volume 0 is written without the default disposition.
    if (media->type == kSoundMediaType && track->volume == 0) stream->disposition = 0;
    const std::size_t before = samples.size();
    CollectSamples(*track, stream->index, samples);
    if (samples.size() == before) {
      // Every sample was cut away: the stream goes again.
      return err::kInvalidDuration;
    }
    written.push_back(track.get());
    // Adapters are made only for media with more than one format, one adapter per format, so a
    // sample's format index picks its adapter.
    if (media->formats.size() > 1) {
      auto& adapters = adaptersOf[std::size_t(stream->index)];
      for (std::size_t f = 0; f < media->formats.size(); ++f) {
        adapters.push_back(std::make_unique<SampleAdapter>(*media, int(f)));
        if (const OSErr prepared = adapters.back()->Prepare()) return prepared;
      }
    }
  }
  if (written.empty()) return err::kInvalidDuration;
  AVDictionary* options = nullptr;
  const DictionaryOwner ownedOptions(&options);
  // faststart makes the muxer move the movie atom in front of the sample data when it writes the
  // trailer.
  av_dict_set(&options, "movflags", "+faststart", 0);
  // The first video media's scale becomes the video track's time scale, so frame times written in
  // it stay exact.
  if (videoScale) av_dict_set_int(&options, "video_track_timescale", videoScale, 0);

  int result = avio_open(&output->pb, inPath.c_str(), AVIO_FLAG_WRITE);
  if (result < 0) return MapAvError(result, err::kIOError);
  result = avformat_write_header(output.get(), &options);
  if (result < 0) return MapAvError(result, err::kCantPutMovieAtom);

  // Interleaved by time, so the data of tracks that play together lies together.
  std::stable_sort(samples.begin(), samples.end(), [&](const OutputSample& a, const OutputSample& b) {
    return av_compare_ts(a.time, mediaBases[std::size_t(a.stream)], b.time, mediaBases[std::size_t(b.stream)]) < 0;
  });
  PacketPtr packet = MakePacket();
  std::vector<std::uint8_t> stored, adapted;
  for (const OutputSample& out : samples) {
    // The stored sync flag is the default. A transcoding adapter may change it according to the
    // frame it actually produced.
    bool key = out.sample->sync;
    const auto adapters = adaptersOf.find(std::size_t(out.stream));
    if (adapters == adaptersOf.end()) {
      if (av_new_packet(packet.get(), out.size) < 0) return err::kMemoryFull;
      // Single-format streams read the stored bytes straight into the packet. Adapted streams go
      // through a buffer because the size written can change.
      if (!ReadAll(ioMovie.fd, packet->data, std::size_t(out.size), out.offset)) return err::kIOError;
    } else {
      stored.resize(std::size_t(out.size));
      if (!ReadAll(ioMovie.fd, stored.data(), stored.size(), out.offset)) return err::kIOError;
      SampleAdapter& adapter = *adapters->second.at(std::size_t(out.sample->format));
      if (const OSErr made = adapter.Adapt(stored.data(), out.size, key, adapted)) return made;
      if (av_new_packet(packet.get(), int(adapted.size())) < 0) return err::kMemoryFull;
      std::memcpy(packet->data, adapted.data(), adapted.size());
    }
    packet->stream_index = out.stream;
    // Times are written as both pts and dts because samples reach the muxer in this order, with no
    // reordering.
    packet->pts = packet->dts = out.time;
    packet->duration = out.duration;
    packet->flags = key ? AV_PKT_FLAG_KEY : 0;
    // The muxer may have chosen its own time scale for a track (sound: the sample rate).
    av_packet_rescale_ts(packet.get(), mediaBases[std::size_t(out.stream)], output->streams[out.stream]->time_base);
    result = av_write_frame(output.get(), packet.get());
    av_packet_unref(packet.get());
    if (result < 0) return MapAvError(result, err::kIOError);
  }
  result = av_write_trailer(output.get());
  if (result < 0) return MapAvError(result, err::kIOError);
  // Resetting the context closes the output, so the file is complete before it is opened again to
  // flush it to disk.
  output.reset();
  const int fd = open(inPath.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return OSErrFromErrno(errno, inPath);
  // Only success of fsync counts; any failure is reported as kIOError.
  const bool synced = fsync(fd) == 0;
  close(fd);
  return synced ? err::kNoErr : err::kIOError;
}

}  // namespace

// The composition ---------------------------------------------------------------------

MovieComposition::~MovieComposition() {
  // The descriptor opened by CreateMovieFile is closed here, and nowhere else in this file.
  if (fd >= 0) close(fd);
}

// Appends at dataEnd, the end of the data atom, and returns where the bytes went. dataEnd moves
// only after the write succeeded, so a failed store leaves no gap in the accounting.
OSErr MovieComposition::Store(const void* inBytes, std::int32_t inSize, std::int64_t* outOffset) {
  if (fd < 0) return err::kFileNotOpen;
  if (!WriteAll(fd, inBytes, std::size_t(inSize), dataEnd)) return OSErrFromErrno(errno);
  *outOffset = dataEnd;
  dataEnd += inSize;
  return err::kNoErr;
}

// Null for movies that were opened rather than made by CreateMovieFile, so writing operations
// reject those movies.
MovieComposition* CompositionOf(Movie inMovie) { return inMovie ? inMovie->composition.get() : nullptr; }

OSErr AppendSample(MediaRecord& ioMedia, const void* inBytes, std::int32_t inSize, std::int64_t inTime,
                   std::int64_t inDuration, bool inSync, int inFormat) {
  // A negative size or duration is rejected before anything is written.
  if (inSize < 0 || inDuration < 0) return err::kParamError;
  StoredSample sample;
  sample.size = inSize;
  sample.time = inTime;
  sample.duration = inDuration;
  sample.sync = inSync;
  sample.format = inFormat;
  if (const OSErr stored = ioMedia.track->movie->Store(inBytes, inSize, &sample.offset)) return stored;
  ioMedia.samples.push_back(sample);
  // The media's end grows to the latest sample end. Samples at earlier times never shorten it.
  ioMedia.end = std::max(ioMedia.end, inTime + inDuration);
  return err::kNoErr;
}

// Operations ------------------------------------------------------------------------------

OSErr CreateMovieFile(const FSSpec* inSpec, OSType /*inCreator*/, std::int16_t /*inScript*/, std::int32_t inFlags,
                      std::int16_t* outRefNum, Movie* outMovie) {
  if (outRefNum) *outRefNum = 0;
  if (outMovie) *outMovie = nullptr;
  // Both outputs are cleared before any check, so a failure never leaves stale values behind.
  if (!outMovie) return err::kParamError;
  std::string path;
  if (const OSErr named = PathFromSpec(inSpec, path)) return named;
  const bool replace = (inFlags & kCreateMovieFileDeleteCurFile) != 0;
  struct stat status {};
  // A path that exists but is not a regular file is refused before open.
  if (stat(path.c_str(), &status) == 0 && !S_ISREG(status.st_mode)) return err::kNotAFile;
  // Without the replace flag, O_EXCL makes open fail on an existing file; with it, the file is
  // emptied.
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | (replace ? O_TRUNC : O_EXCL), 0666);
  if (fd < 0) return OSErrFromErrno(errno, path);
  auto composition = std::make_shared<MovieComposition>();
  composition->fd = fd;
  composition->path = path;
  // 'mdat' with a 64-bit size, filled in by AddMovieResource.
  const unsigned char header[kDataHeaderSize] = {0, 0, 0, 1, 'm', 'd', 'a', 't', 0, 0, 0, 0, 0, 0, 0, kDataHeaderSize};
  if (!WriteAll(fd, header, sizeof header, 0)) {
    const OSErr error = OSErrFromErrno(errno);
    // The composition is released first, closing the descriptor, and then the half-made file is
    // removed.
    composition.reset();
    unlink(path.c_str());
    return error;
  }
  composition->dataEnd = kDataHeaderSize;
  if (outRefNum) {
    if (const OSErr opened = OpenMovieFile(inSpec, outRefNum, 3)) {
      composition.reset();
      unlink(path.c_str());
      return opened;
    }
  }
  auto movie = std::make_unique<MovieRecord>();
  movie->path = path;
  movie->scale = 600;
  movie->durationValue = 0;
  movie->durationScale = 600;
  // The record owns the composition through a shared pointer, and the composition points back at
  // the record without owning it.
  composition->movie = movie.get();
  movie->composition = std::move(composition);
  *outMovie = movie.release();
  return err::kNoErr;
}

OSErr DeleteMovieFile(const FSSpec* inSpec) {
  std::string path;
  if (const OSErr named = PathFromSpec(inSpec, path)) return named;
  struct stat status {};
  // lstat is used so that a symbolic link counts as not a regular file and is refused rather than
  // followed.
  if (lstat(path.c_str(), &status) != 0) return OSErrFromErrno(errno, path);
  if (!S_ISREG(status.st_mode)) return err::kNotAFile;
  return unlink(path.c_str()) == 0 ? err::kNoErr : OSErrFromErrno(errno, path);
}

Track NewMovieTrack(Movie inMovie, Fixed inWidth, Fixed inHeight, std::int16_t inVolume) {
  MovieComposition* movie = CompositionOf(inMovie);
  // Negative sizes or a movie without a composition are refused, and the error is left for
  // GetMoviesError.
  if (!movie || inWidth < 0 || inHeight < 0) {
    SetMoviesError(err::kParamError);
    return nullptr;
  }
  auto track = std::make_unique<TrackRecord>();
  track->movie = movie;
  track->width = inWidth;
  track->height = inHeight;
  track->volume = inVolume;
  movie->tracks.push_back(std::move(track));
  SetMoviesError(err::kNoErr);
  // The track belongs to the composition; the pointer stays valid while the composition lives,
  // because each track is held by its own unique_ptr.
  return movie->tracks.back().get();
}

Media NewTrackMedia(Track inTrack, OSType inMediaType, TimeScale inTimeScale, Handle inDataRef, OSType /*inDataRefType*/) {
  MovieComposition* movie = CompositionOfTrack(inTrack);
  // Each track gets one media, in the file's own data, so a data reference is refused; the scale
  // must be positive.
  if (!movie || !Owns(*movie, inTrack) || inTrack->media || inDataRef || inTimeScale <= 0) {
    SetMoviesError(err::kParamError);
    return nullptr;
  }
  if (inMediaType != kVideoMediaType && inMediaType != kSoundMediaType) {
    SetMoviesError(err::kInvalidMedia);
    return nullptr;
  }
  auto media = std::make_unique<MediaRecord>();
  media->track = inTrack;
  media->type = inMediaType;
  media->scale = inTimeScale;
  inTrack->media = std::move(media);
  SetMoviesError(err::kNoErr);
  return inTrack->media.get();
}

Media GetTrackMedia(Track inTrack) { return inTrack ? inTrack->media.get() : nullptr; }

OSErr BeginMediaEdits(Media inMedia) {
  if (!inMedia) return err::kParamError;
  inMedia->editing = true;
  return err::kNoErr;
}

OSErr EndMediaEdits(Media inMedia) {
  if (!inMedia) return err::kParamError;
  inMedia->editing = false;
  // Ending edits also finishes any sound encoding still pending on the media, and returns its
  // result.
  return FinishSoundEncoding(*inMedia);
}

OSErr AddMediaSample(Media inMedia, Handle inData, std::int32_t inDataOffset, std::int32_t inDataSize,
                     TimeValue inDurationPerSample, Handle inDescription, std::int32_t inSampleCount, std::int16_t inFlags,
                     TimeValue* outSampleTime) {
  if (outSampleTime) *outSampleTime = -1;
  if (!inMedia || !inData || !*inData) return err::kParamError;
  // Only video takes samples this way, and only for media not filled by InsertTrackSegment.
  if (inMedia->type != kVideoMediaType || inMedia->copied) return err::kParamError;
  // Exactly one sample per call, with a positive duration and a range that lies within the data
  // handle.
  if (inSampleCount != 1 || inDurationPerSample <= 0 || inDataOffset < 0 || inDataSize <= 0) return err::kParamError;
  if (inDataSize > GetHandleSize(inData) - inDataOffset) return err::kParamError;
  if (!inDescription || !*inDescription) return err::kNilHandle;
  const std::string bytes(*inDescription, std::size_t(GetHandleSize(inDescription)));
  const auto same = [&](const std::string& inKnown) { return SameSampleDescription(inKnown, bytes); };
  // Finds the index of a known description with the same sample format. When none matches, the
  // index equals the count, and the new description is added at that index.
  int format = int(std::find_if(inMedia->descriptions.begin(), inMedia->descriptions.end(), same) -
                   inMedia->descriptions.begin());
  if (format == int(inMedia->descriptions.size())) {
    CodecParametersPtr parameters;
    if (const OSErr described = ParametersOfDescription(inDescription, parameters)) return described;
    // formats and descriptions grow together, so one index names both.
    inMedia->formats.push_back(std::move(parameters));
    inMedia->descriptions.push_back(bytes);
  }
  // Samples are placed one after another: each starts where the media's last sample ended.
  const std::int64_t time = inMedia->end;
  if (const OSErr appended = AppendSample(*inMedia, *inData + inDataOffset, inDataSize, time, inDurationPerSample,
                                          !(inFlags & kMediaSampleNotSync), format)) {
    return appended;
  }
  // Times beyond the 32-bit range are reported as its largest value.
  if (outSampleTime) *outSampleTime = TimeValue(std::min<std::int64_t>(time, 0x7FFFFFFF));
  return err::kNoErr;
}

OSErr InsertMediaIntoTrack(Track inTrack, TimeValue inTrackStart, TimeValue inMediaTime, TimeValue inMediaDuration,
                           Fixed inRate) {
  MovieComposition* movie = CompositionOfTrack(inTrack);
  if (!movie || !inTrack->media) return err::kParamError;
  // Only normal rate, 0x10000 in Fixed, is accepted.
  if (inRate != 0x10000 || inTrackStart < 0 || inMediaTime < 0 || inMediaDuration < 0) return err::kParamError;
  if (std::int64_t(inMediaTime) + inMediaDuration > inTrack->media->end) return err::kInvalidDuration;
  // Only the track start is in movie scale and needs converting; the media time and duration are
  // already in the media's scale.
  const OSErr result = InsertEdit(*inTrack, ToMedia(*inTrack, inTrackStart), inMediaTime, inMediaDuration);
  UpdateMovieDuration(*movie);
  return result;
}

OSErr InsertTrackSegment(Movie inSource, std::int32_t inSourceTrack, TimeValue inSourceIn, TimeValue inSourceDuration,
                         Track inDestination, TimeValue inDestinationIn) {
  MovieComposition* movie = CompositionOfTrack(inDestination);
  // The source must be a movie that was opened, not one made here.
  if (!inSource || inSource->composition || !movie || !inDestination->media) return err::kParamError;
  MediaRecord& media = *inDestination->media;
  if (inSourceIn < 0 || inSourceDuration < 0 || inDestinationIn < 0) return err::kParamError;
  // The destination must be empty or filled only by earlier copies, and not in the middle of
  // encoding sound.
  if (media.encoding || (!media.samples.empty() && !media.copied)) return err::kParamError;
  // Track numbers count from 1, and the track's index is taken to be its stream's index in the
  // source file.
  const int index = inSourceTrack - 1;
  if (index < 0 || index >= int(inSource->tracks.size())) return err::kInvalidTrack;

  InputContextPtr input;
  // The source file is opened again here, so reading it doesn't disturb the source movie's own
  // decoding position.
  if (const OSErr opened = OpenInput(inSource->path, err::kInvalidMovie, input)) return opened;
  if (index >= int(input->nb_streams)) return err::kInvalidTrack;
  const AVStream* stream = input->streams[index];
  const AVCodecParameters& source = *stream->codecpar;
  const AVMediaType kind = source.codec_type;
  if ((media.type == kSoundMediaType) != (kind == AVMEDIA_TYPE_AUDIO) ||
      (media.type == kVideoMediaType) != (kind == AVMEDIA_TYPE_VIDEO)) {
    return err::kInvalidTrack;
  }
  const bool sound = media.type == kSoundMediaType;
  if (sound && source.sample_rate <= 0) return err::kInvalidMovie;
  if (sound && media.formats.empty() && !MovieCarriesSound(source.codec_id)) {
    // Sound the movie cannot hold is converted whole, never left out.
    input.reset();
    if (const OSErr converted = ConvertUncarriedSound(*inSource, index, inSourceIn, inSourceDuration, media)) {
      return converted;
    }
    media.copied = true;
    const std::int64_t length = av_rescale(inSourceDuration, media.scale, inSource->scale);
    // The converted sound becomes one edit from media time 0. Its length is limited to the sound
    // actually produced.
    const OSErr inserted = InsertEdit(*inDestination, ToMedia(*inDestination, inDestinationIn), 0, std::min(length, media.end));
    UpdateMovieDuration(*movie);
    return inserted;
  }
  if (media.formats.empty()) {
    CodecParametersPtr parameters(avcodec_parameters_alloc());
    if (!parameters || avcodec_parameters_copy(parameters.get(), &source) < 0) return err::kMemoryFull;
    // A cleared tag lets the muxer choose the QuickTime tag for the codec.
    parameters->codec_tag = 0;  // the muxer picks the movie's own tag for the codec
    media.formats.push_back(std::move(parameters));
    // Sound is timed in sample frames whatever the source's container counts in (Matroska:
    // milliseconds), so that cuts and packet durations stay exact.
    if (sound) {
      media.scale = source.sample_rate;
    } else if (stream->time_base.num == 1 && stream->time_base.den > 0) {
      // Video keeps its stream's time base as its scale when that base is 1/N. Otherwise the scale
      // given to NewTrackMedia stays.
      media.scale = stream->time_base.den;
    }
    media.copied = true;
  } else {
    const AVCodecParameters* format = media.formats.front().get();
    // A later copy must match the first in codec, sample rate and channel count, because all of
    // its samples are written under the first description.
    if (format->codec_id != source.codec_id || format->sample_rate != source.sample_rate ||
        format->ch_layout.nb_channels != source.ch_layout.nb_channels) {
      return err::kParamError;
    }
  }

  const AVRational sourceScale{1, inSource->scale};
  const AVRational mediaScale{1, media.scale};
  // Source movie time 0 lies at the source's start time.
  const std::int64_t origin = av_rescale_q(inSource->startTime, AV_TIME_BASE_Q, stream->time_base);
  // from and until are in the stream's time base, offset by the source's start time.
  const std::int64_t from = origin + av_rescale_q(inSourceIn, sourceScale, stream->time_base);
  const std::int64_t until =
      origin + av_rescale_q(std::int64_t(inSourceIn) + inSourceDuration, sourceScale, stream->time_base);
  // New samples go after all existing ones, so each copied stretch has its own media times.
  const std::int64_t base = media.end;
  const std::int64_t length = av_rescale_q(inSourceDuration, sourceScale, mediaScale);
  // A stretch too short to last one media unit adds nothing and succeeds.
  if (length == 0) return err::kNoErr;
  const bool atStart = from <= origin;
  // Seeking backward lands at or before the stretch's start. The packets before it are then
  // skipped by the check below.
  if (!atStart) av_seek_frame(input.get(), index, from, AVSEEK_FLAG_BACKWARD);
  PacketPtr packet = MakePacket();
  int result = 0;
  while ((result = av_read_frame(input.get(), packet.get())) >= 0) {
    // Unrefs the packet on every path out of the loop body: continue, break and return.
    struct Unref {
      AVPacket* packet;
      ~Unref() { av_packet_unref(packet); }
    } unref{packet.get()};
    if (packet->stream_index != index) continue;
    const std::int64_t pts = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
    if (pts == AV_NOPTS_VALUE) continue;
    // Packets are taken to arrive in presentation order; the first one at or past the end stops
    // the reading.
    if (pts >= until) break;
    // Packets before the start of the stretch; from the very start, an encoder's lead-in
    // (before the movie's start) is kept so that the first sound decodes as it did.
    if (pts < from && !atStart) continue;
    // Times are relative to from, so lead-in packets kept from the very start get times below
    // base.
    const std::int64_t time = base + av_rescale_q(pts - from, stream->time_base, mediaScale);
    std::int64_t duration = 0;
    if (sound) {
      // A sound packet lasts as many sample frames as it holds; the container's duration,
      // rounded to its own time base, only when the codec cannot tell.
      duration = av_get_audio_frame_duration2(media.formats.front().get(), packet->size);
      if (duration <= 0) duration = av_rescale_q(packet->duration, stream->time_base, mediaScale);
      if (duration <= 0) duration = source.frame_size;
    } else {
      duration = av_rescale_q(packet->duration, stream->time_base, mediaScale);
    }
    if (const OSErr appended = AppendSample(media, packet->data, packet->size, time, std::max<std::int64_t>(duration, 0),
                                            (packet->flags & AV_PKT_FLAG_KEY) != 0, 0)) {
      return appended;
    }
  }
  if (result < 0 && result != AVERROR_EOF) return MapAvError(result, err::kInvalidMovie);
  // The media's end is moved to the full stretch length, even when the packets read cover less, so
  // the next copy begins after it.
  media.end = std::max(media.end, base + length);
  const OSErr inserted = InsertEdit(*inDestination, ToMedia(*inDestination, inDestinationIn), base, length);
  UpdateMovieDuration(*movie);
  return inserted;
}

OSErr DeleteTrackSegment(Track inTrack, TimeValue inStart, TimeValue inDuration) {
  MovieComposition* movie = CompositionOfTrack(inTrack);
  if (!movie || !inTrack->media || inStart < 0 || inDuration < 0) return err::kParamError;
  const std::int64_t start = ToMedia(*inTrack, inStart);
  // Both ends are converted separately, so rounding can't pile up on the length.
  const std::int64_t end = ToMedia(*inTrack, std::int64_t(inStart) + inDuration);
  if (end > start) DeleteEdits(*inTrack, start, end - start);
  UpdateMovieDuration(*movie);
  return err::kNoErr;
}

TimeValue GetMediaDuration(Media inMedia) {
  // Clamped to the non-negative 32-bit range of TimeValue.
  return inMedia ? TimeValue(std::clamp<std::int64_t>(inMedia->end, 0, 0x7FFFFFFF)) : 0;
}

TimeScale GetMediaTimeScale(Media inMedia) { return inMedia ? inMedia->scale : 0; }

std::int32_t GetMediaSampleCount(Media inMedia) { return inMedia ? std::int32_t(inMedia->samples.size()) : 0; }

TimeValue GetTrackDuration(Track inTrack) {
  if (!inTrack || !inTrack->media || !inTrack->movie) return 0;
  return TimeValue(std::clamp<std::int64_t>(
      av_rescale(TrackEnd(*inTrack), MovieScale(*inTrack->movie), inTrack->media->scale), 0, 0x7FFFFFFF));
}

OSErr AddMovieResource(Movie inMovie, std::int16_t /*inRefNum*/, std::int16_t* ioResID, const unsigned char* /*inName*/) {
  MovieComposition* movie = CompositionOf(inMovie);
  if (!movie) return err::kParamError;
  if (ioResID) *ioResID = -1;
  for (const auto& track : movie->tracks) {
    if (track->media) {
      // Sound encoding still pending is finished first, so its samples are stored inside the data
      // atom.
      if (const OSErr finished = FinishSoundEncoding(*track->media)) return finished;
    }
  }
  unsigned char size[8];
  const std::uint64_t length = std::uint64_t(movie->dataEnd);
  // The data atom's 64-bit size, big-endian, goes at byte 8 of the file. It covers everything from
  // the file's start to dataEnd, header included.
  for (int i = 0; i < 8; ++i) size[i] = std::uint8_t(length >> (56 - 8 * i));
  if (!WriteAll(movie->fd, size, sizeof size, 8)) return err::kIOError;
  return fsync(movie->fd) == 0 ? err::kNoErr : err::kIOError;
}

OSErr FlattenMovieData(Movie inMovie, std::int32_t inFlattenFlags, const FSSpec* inDestination, OSType /*inCreator*/,
                       std::int16_t /*inScript*/, std::int32_t inCreateFlags) {
  MovieComposition* movie = CompositionOf(inMovie);
  if (!movie || !(inFlattenFlags & kFlattenAddMovieToDataFork)) return err::kParamError;
  std::string destination;
  if (const OSErr named = PathFromSpec(inDestination, destination)) return named;
  // Writing onto the composition's own file would overwrite the samples while they are being read.
  if (destination == movie->path) return err::kFileBusy;
  const bool replace = (inCreateFlags & kCreateMovieFileDeleteCurFile) != 0;
  struct stat status {};
  if (stat(destination.c_str(), &status) == 0) {
    if (!S_ISREG(status.st_mode)) return err::kNotAFile;
    // An existing file is replaced only when the caller asks.
    if (!replace) return err::kDuplicateFile;
  }
  for (const auto& track : movie->tracks) {
    if (track->media) {
      if (const OSErr finished = FinishSoundEncoding(*track->media)) return finished;
    }
  }
  const std::size_t slash = destination.find_last_of('/');
  const std::string folder = slash == std::string::npos ? "." : destination.substr(0, slash);
  const std::string name = slash == std::string::npos ? destination : destination.substr(slash + 1);
  // The hidden temporary file sits in the destination's folder so that rename can move it into
  // place. The name is cut to 200 characters so the path stays within name limits.
  std::string temporary = folder + "/." + name.substr(0, 200) + ".XXXXXX";
  const int fd = mkstemp(temporary.data());
  if (fd < 0) return OSErrFromErrno(errno, temporary);
  // Only the unique name is needed; WriteMovie opens the path again itself.
  close(fd);
  const OSErr written = WriteMovie(*movie, temporary);
  if (written) {
    unlink(temporary.c_str());
    return written;
  }
  // mkstemp makes the file private; the finished movie gets what any new file would.
  const mode_t mask = umask(0);
  umask(mask);
  chmod(temporary.c_str(), 0666 & ~mask);
  // Without the replace flag, RENAME_NOREPLACE fails if the destination appeared since the check
  // above. The temporary file is removed whenever the rename fails.
  const int renamed = replace ? rename(temporary.c_str(), destination.c_str())
                              : renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, destination.c_str(), RENAME_NOREPLACE);
  if (renamed != 0) {
    const OSErr error = OSErrFromErrno(errno, destination);
    unlink(temporary.c_str());
    return error;
  }
  return err::kNoErr;
}

namespace {

// Every writing operation that answers an error code also leaves it for GetMoviesError.
template <auto Function>
struct Reported;

// Matches functions that return OSErr and passes their result through SetMoviesError, which
// returns it unchanged.
template <class... Parameters, OSErr (*Function)(Parameters...)>
struct Reported<Function> {
  static OSErr Call(Parameters... inArguments) { return SetMoviesError(Function(inArguments...)); }
};

// Operations that don't return OSErr are invoked directly.
template <class Signature, auto Function>
constexpr OperationInvoker kWritingInvoker = &Invoker<Signature>::template Invoke<Function>;

// Operations that return OSErr are invoked through Reported, so their error code is also left for
// GetMoviesError.
template <class... Parameters, OSErr (*Function)(Parameters...)>
constexpr OperationInvoker kWritingInvoker<OSErr(Parameters...), Function> =
    &Invoker<OSErr(Parameters...)>::template Invoke<&Reported<Function>::Call>;

}  // namespace

// Each operation listed in the definitions file becomes an entry that pairs its selector with the
// invoker for its signature and function.
#define TAV_OPERATION(group, index, Result, Name, Parameters, Arguments) \
  OperationEntry{::tav::MakeSelector(group, index), kWritingInvoker<Result Parameters, &::tav::media::Name>},
// The registrar is built during static initialization from every entry the definitions file
// expands to.
const OperationRegistrar kMovieWritingOperations{{
#include "tav/ops/MovieWriting.def"
}};
#undef TAV_OPERATION

}  // namespace tav::media
