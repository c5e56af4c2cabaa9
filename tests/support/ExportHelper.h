// Exports without a document window, for tests and benchmarks: a movie-bound model opened
// on a source, set up by the caller, converted once. Header only, so that the support
// library itself stays below the model; whoever includes it links tavmodel.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "framework/core/UFileTypeTranslator.h"
#include "model/CKestroVideoDocModel.h"
#include "platform/client/Platform.h"
#include "tav/CompressionSettings.h"
#include "tests/support/MediaFixtures.h"

namespace tav::test {

// A video setting: compressor type and spatial quality, temporal quality, frame rate
// (frames per second; 0 keeps the source's frame times) and key-frame rate.
inline AtomContainer MakeVideoSetting(OSType inCodec, std::int32_t inQuality, double inFramesPerSecond,
                                      std::int32_t inKeyFrameRate = 0) {
  AtomContainer setting = nullptr;
  NewAtomContainer(&setting);
  Atom video = 0, atom = 0;
  InsertChild(setting, kContainerRoot, kVideoSettingsAtom, 1, 0, 0, nullptr, &video);
  SpatialSettings spatial;
  spatial.codecType = inCodec;
  spatial.spatialQuality = inQuality;
  const auto spatialBytes = spatial.Encode();
  InsertChild(setting, video, kSpatialSettingsAtom, 1, 0, std::int32_t(spatialBytes.size()), spatialBytes.data(), &atom);
  TemporalSettings temporal;
  temporal.temporalQuality = inQuality;
  temporal.frameRate = Fixed(inFramesPerSecond * 65536.0 + 0.5);
  temporal.keyFrameRate = inKeyFrameRate;
  const auto temporalBytes = temporal.Encode();
  InsertChild(setting, video, kTemporalSettingsAtom, 1, 0, std::int32_t(temporalBytes.size()), temporalBytes.data(),
              &atom);
  return setting;
}

inline AtomContainer MakeSoundSetting(OSType inType, std::uint32_t inRate, std::int16_t inChannels,
                                      std::int16_t inSampleSize) {
  AtomContainer setting = nullptr;
  NewAtomContainer(&setting);
  Atom sound = 0, atom = 0;
  InsertChild(setting, kContainerRoot, kSoundSettingsAtom, 1, 0, 0, nullptr, &sound);
  unsigned char bytes[4];
  bigendian::Write32(bytes, inType);
  InsertChild(setting, sound, kSoundCompressionTypeAtom, 1, 0, 4, bytes, &atom);
  bigendian::Write32(bytes, inRate << 16);
  InsertChild(setting, sound, kSoundSampleRateAtom, 1, 0, 4, bytes, &atom);
  bigendian::Write16(bytes, std::uint16_t(inChannels));
  InsertChild(setting, sound, kSoundChannelCountAtom, 1, 0, 2, bytes, &atom);
  bigendian::Write16(bytes, std::uint16_t(inSampleSize));
  InsertChild(setting, sound, kSoundSampleSizeAtom, 1, 0, 2, bytes, &atom);
  return setting;
}

// A video segment spanning [inStart, inEnd) seconds (times in 600ths).
struct SegmentPlan {
  AtomContainer setting = nullptr;  // becomes the model's
  double start = 0;
  double end = 0;
};

struct ExportPlan {
  std::vector<SegmentPlan> video;
  AtomContainer sound = nullptr;              // the one audio segment, or nil to copy the sound
  std::vector<std::pair<double, double>> cuts;  // seconds
  std::function<void(CKestroVideoDocModel&)> configure;  // geometry, watermark, filters
  SConversionServices services;
};

inline TimeRecord Seconds(double inSeconds) { return TimeRecord{std::int32_t(inSeconds * 600 + 0.5), 600}; }

// Opens the source, applies the plan and converts; answers Convert's result, or -43 when
// the source does not open.
inline OSErr ExportMovie(const std::string& inSource, const std::string& inOutput, const ExportPlan& inPlan) {
  UFileTypeTranslator::RegisterFileType(FourCC("MooV"), "mov", "Movie");
  CKestroVideoDocModel model;
  if (!model.OpenSource(SpecOf(inSource))) {
    for (const auto& segment : inPlan.video) DisposeAtomContainer(segment.setting);
    if (inPlan.sound) DisposeAtomContainer(inPlan.sound);
    return err::kFileNotFound;
  }
  // Each goes after the last (a drop at the end), then gets the span the plan gives it.
  std::vector<ArrayIndex> placed;
  for (const auto& segment : inPlan.video) {
    const ArrayIndex index = model.PlaceVideoSegment(segment.setting, model.GetDuration());
    if (index == 0) DisposeAtomContainer(segment.setting);
    placed.push_back(index);
  }
  for (std::size_t i = 0; i < placed.size(); ++i) {
    if (placed[i] == 0) continue;
    const TimeRange span{Seconds(inPlan.video[i].start), Seconds(inPlan.video[i].end)};
    SetSegmentSpan(model.GetVideoSegment(placed[i]), span);
  }
  if (inPlan.sound && model.PlaceAudioSegment(inPlan.sound, TimeRecord{0, 600}) == 0)
    DisposeAtomContainer(inPlan.sound);
  for (const auto& [start, end] : inPlan.cuts) model.AddTimeRange(TimeRange{Seconds(start), Seconds(end)});
  if (inPlan.configure) inPlan.configure(model);
  return model.Convert(SpecOf(inOutput), FourCC("MooV"), inPlan.services);
}

}  // namespace tav::test
