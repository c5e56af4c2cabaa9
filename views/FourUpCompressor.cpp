#include "views/FourUpCompressor.h"

#include <cstring>

#include "platform/client/SettingsContainers.h"
#include "tav/Errors.h"

FourUpCompressor::~FourUpCompressor() = default;

void FourUpCompressor::Forget() { mSetting = nullptr; }

tav::OSErr FourUpCompressor::Begin(tav::AtomContainer inSetting, tav::GWorldPtr inPicture) {
  mSequence.reset();
  mSetting = nullptr;
  const std::optional<tav::client::VideoSettingsRecord> video = tav::client::ReadVideoSettings(inSetting);
  if (!video) return tav::err::kParamError;
  mDescription.reset(tav::NewHandle(0));
  if (!mDescription) return tav::err::kMemoryFull;
  const tav::SpatialSettings& spatial = video->spatial;
  const tav::TemporalSettings& temporal = video->temporal;
  if (const tav::OSErr error = tav::CompressSequenceBegin(
          mSequence.out(), inPicture, nullptr, spatial.depth, spatial.codecType, spatial.codec, spatial.spatialQuality,
          temporal.temporalQuality, temporal.keyFrameRate, 0, mDescription.get())) {
    mSequence.release();
    return error;
  }
  // The same rate settings as an export: they shape a key frame's size too.
  if (temporal.frameRate > 0) tav::SetCSequenceFrameRate(mSequence.get(), temporal.frameRate);
  if (video->dataRate.dataRate > 0) {
    tav::DataRateParams params;
    params.dataRate = video->dataRate.dataRate;
    params.frameDuration = video->dataRate.frameDuration;
    params.keyFrameRate = temporal.keyFrameRate;
    params.minSpatialQuality = video->dataRate.minSpatialQuality;
    params.minTemporalQuality = video->dataRate.minTemporalQuality;
    tav::SetCSequenceDataRateParams(mSequence.get(), &params);
  }
  mSetting = inSetting;
  return tav::err::kNoErr;
}

tav::OSErr FourUpCompressor::Start(tav::AtomContainer inSetting, tav::GWorldPtr inPicture, std::uint64_t inTicket) {
  if (mInFlight || !inSetting || !inPicture) return tav::err::kParamError;
  tav::Rect bounds;
  tav::GetPortBounds(inPicture, &bounds);
  const std::int32_t width = bounds.right - bounds.left;
  const std::int32_t height = bounds.bottom - bounds.top;
  mTicket = inTicket;
  mStarted = std::chrono::steady_clock::now();
  mDelivered.reset();
  tav::OSErr error = tav::err::kNoErr;
  if (!mSequence || inSetting != mSetting || width != mWidth || height != mHeight) {
    mWidth = width;
    mHeight = height;
    error = Begin(inSetting, inPicture);
  }
  if (!error) {
    error = tav::CompressSequenceFrameQueued(mSequence.get(), inPicture, nullptr, tav::kCodecFlagForceKeyFrame,
                                             &FrameDone, this);
  }
  mInFlight = true;
  if (error) {
    // Nothing was queued: the failure is the frame's result.
    Result failed;
    failed.ticket = mTicket;
    failed.error = error;
    mDelivered = std::move(failed);
    mSequence.reset();
    mSetting = nullptr;
  }
  return tav::err::kNoErr;
}

tav::OSErr FourUpCompressor::FrameDone(const tav::EncodedFrame* inFrame, void* inRefCon) {
  auto& self = *static_cast<FourUpCompressor*>(inRefCon);
  Result result;
  result.ticket = self.mTicket;
  result.data.reset(tav::NewHandle(inFrame->dataSize));
  const std::int32_t descriptionSize = tav::GetHandleSize(inFrame->description);
  result.description.reset(tav::NewHandle(descriptionSize));
  if (!result.data || !result.description) return tav::err::kMemoryFull;
  std::memcpy(*result.data, inFrame->data, std::size_t(inFrame->dataSize));
  std::memcpy(*result.description, *inFrame->description, std::size_t(descriptionSize));
  result.size = inFrame->dataSize;
  self.mDelivered = std::move(result);
  return tav::err::kNoErr;
}

std::optional<FourUpCompressor::Result> FourUpCompressor::Collect(tav::OSErr inDeliveryError) {
  if (inDeliveryError && !mDelivered) {
    Result failed;
    failed.ticket = mTicket;
    failed.error = inDeliveryError;
    mDelivered = std::move(failed);
    // A sequence whose frame failed starts afresh.
    mSequence.reset();
    mSetting = nullptr;
  }
  if (!mDelivered) return std::nullopt;
  mInFlight = false;
  std::optional<Result> result = std::move(mDelivered);
  mDelivered.reset();
  result->milliseconds = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - mStarted).count();
  return result;
}

std::optional<FourUpCompressor::Result> FourUpCompressor::TakeFinished() {
  if (!mInFlight) return std::nullopt;
  if (mDelivered || !mSequence) return Collect(tav::err::kNoErr);
  return Collect(tav::DeliverFinishedSequenceFrames(mSequence.get()));
}

std::optional<FourUpCompressor::Result> FourUpCompressor::WaitForFinished() {
  if (!mInFlight) return std::nullopt;
  if (mDelivered || !mSequence) return Collect(tav::err::kNoErr);
  return Collect(tav::CompleteSequenceFrames(mSequence.get()));
}
