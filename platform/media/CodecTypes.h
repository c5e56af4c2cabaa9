// The one file of paired translations between the platform's four-character types and
// FFmpeg's ids and formats. Each pair is written as two functions side by side so a new
// entry is added to both directions at once.
#pragma once

#include "platform/media/AvSupport.h"
#include "tav/Types.h"

namespace tav::media {

// Video compressor types <-> codec ids, read from the compressor rows (CodecRegistry).
// Several types share one id (the ProRes family); its profile picks the type back.
AVCodecID VideoCodecIdOfType(CodecType inType);
CodecType VideoTypeOfCodecId(AVCodecID inId, int inProfile);

// Our types are read as big-endian numbers ('jpeg' = 0x6A706567); FFmpeg's codec tags hold
// the same four bytes in file order, read little-endian.
unsigned AvTagOfType(CodecType inType);
CodecType TypeOfAvTag(unsigned inTag);

// The ProRes family: type <-> profile; -1 / 0 for anything else.
int ProResProfileOfType(CodecType inType);
CodecType ProResTypeOfProfile(int inProfile);

// Depths of uncompressed pictures <-> pixel formats, as a movie stores 'raw ' samples.
// 40 is 8-bit grey.
AVPixelFormat RawPixelFormatOfDepth(int inDepth);
int RawDepthOfPixelFormat(AVPixelFormat inFormat);

// Sound compression types <-> codec ids. 'NONE' and the PCM types pick their codec by
// sample size (bits); compressed types decode to the size given, so it does not change the
// codec. AV_CODEC_ID_NONE for a type and size that do not go together.
AVCodecID SoundCodecIdOfType(OSType inType, int inSampleSize);
// The type a movie's sample description carries for a codec ('twos' for 8-bit signed).
OSType SoundTypeOfCodecId(AVCodecID inId);
// The sample format an encoder takes for a sample size: the one of inFormats (ending with
// AV_SAMPLE_FMT_NONE) whose width fits it best; AV_SAMPLE_FMT_NONE when none does.
AVSampleFormat SoundSampleFormatOfSize(const AVSampleFormat* inFormats, int inSampleSize);

}  // namespace tav::media
