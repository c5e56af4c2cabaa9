// One four-up cell's compression of single frames on the media library's workers: a queued
// compression sequence per setting and picture size, every frame a key frame, set up as an
// export sets up its sequence. Results are taken without waiting, on the program's thread,
// so a slow compressor never holds up the window; one frame is in flight at a time.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

#include "platform/client/OwnedHandle.h"
#include "tav/Types.h"

class FourUpCompressor {
 public:
  struct Result {
    std::uint64_t ticket = 0;
    tav::OSErr error = 0;
    tav::OwnedHandle data;         // nil after an error
    tav::OwnedHandle description;  // an image description
    std::int32_t size = 0;
    double milliseconds = 0;       // from Start to the frame's delivery
  };

  FourUpCompressor() = default;
  // Ends every sequence; an encode in progress is finished first.
  ~FourUpCompressor();
  FourUpCompressor(const FourUpCompressor&) = delete;
  FourUpCompressor& operator=(const FourUpCompressor&) = delete;

  // Copies the picture's pixels and starts compressing them with the setting. Refused
  // (kParamError) while a frame is in flight. A failure to begin comes back as a result.
  tav::OSErr Start(tav::AtomContainer inSetting, tav::GWorldPtr inPicture, std::uint64_t inTicket);
  bool IsBusy() const { return mInFlight; }
  // The frame in flight once it is done; nothing while it is still being encoded.
  std::optional<Result> TakeFinished();
  // Waits for the frame in flight (benchmarks, tests); nothing when none is.
  std::optional<Result> WaitForFinished();
  // The setting's contents changed: the next Start begins a new sequence (the frame in
  // flight, if any, still comes back).
  void Forget();

 private:
  static tav::OSErr FrameDone(const tav::EncodedFrame* inFrame, void* inRefCon);
  tav::OSErr Begin(tav::AtomContainer inSetting, tav::GWorldPtr inPicture);
  std::optional<Result> Collect(tav::OSErr inDeliveryError);

  tav::OwnedSequence mSequence;
  tav::OwnedHandle mDescription;
  tav::AtomContainer mSetting = nullptr;
  std::int32_t mWidth = 0;
  std::int32_t mHeight = 0;

  bool mInFlight = false;
  std::uint64_t mTicket = 0;
  std::chrono::steady_clock::time_point mStarted;
  std::optional<Result> mDelivered;
};
