// Feeds arbitrary bytes to the settings record reader, as a movie's or a droplet's stored
// record would arrive. A damaged record must be refused with the framework exception and
// never read past; an accepted one must write out a record that reads back to itself.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "framework/core/LException.h"
#include "model/CKestroDocModel.h"
#include "platform/client/OwnedHandle.h"
#include "platform/client/Platform.h"
#include "platform/client/PlatformBinding.h"

namespace {

void Require(bool inCondition) {
  if (!inCondition) std::abort();
}

// A model without a source, ten seconds long: only the record matters here.
class RecordOnlyModel : public CKestroDocModel {
 public:
  RecordOnlyModel() { mDuration = TimeRecord{6000, 600}; }
  bool IsReadyToConvert() override { return false; }
  tav::OSErr StoreSettingsInSource() override { return tav::err::kNoErr; }
  tav::OSErr SaveSourceAs(const tav::FSSpec&) override { return tav::err::kNoErr; }
  tav::OSErr Convert(const tav::FSSpec&, tav::OSType) override { return tav::err::kNoErr; }
  void ReadSourceProperties() override {}
  bool CanOpen(const tav::FSSpec&) override { return false; }
  void LoadSettingsFromSource() override {}
  void LoadSource() override {}
};

bool SameBytes(tav::Handle inOne, tav::Handle inTwo) {
  const std::int32_t size = tav::GetHandleSize(inOne);
  return size == tav::GetHandleSize(inTwo) && std::memcmp(*inOne, *inTwo, std::size_t(size)) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* inData, std::size_t inSize) {
  static const bool bound = tav::client::PlatformBinding::Initialize(0) == tav::err::kNoErr;
  Require(bound);
  if (inSize > 1 << 20) return 0;

  tav::Handle input = nullptr;
  Require(tav::PtrToHand(inData, &input, std::int32_t(inSize)) == tav::err::kNoErr);
  tav::OwnedHandle record(input);

  RecordOnlyModel model;
  try {
    model.ReadSettings(record.get());
  } catch (const LException&) {
    // Refused: the model must still hold consistent lists and write a record.
    tav::OwnedHandle partial(model.WriteSettings());
    Require(partial != nullptr);
    return 0;
  }

  tav::OwnedHandle written(model.WriteSettings());
  RecordOnlyModel again;
  again.ReadSettings(written.get());  // must not throw: it was written by the model
  tav::OwnedHandle rewritten(again.WriteSettings());
  Require(SameBytes(written.get(), rewritten.get()));

  // Whatever spans the stored segments and ranges carry, the time-line rules must cope:
  // place a setting, cut, restore and remove as a user would.
  const auto pick = [&](std::size_t inFromEnd) -> std::int32_t {
    return inSize > inFromEnd ? std::int32_t(inData[inSize - 1 - inFromEnd]) * 40 : 0;
  };
  tav::AtomContainer setting = nullptr;
  Require(tav::NewAtomContainer(&setting) == tav::err::kNoErr);
  const TimeRecord length{pick(2), 600};
  const TimeRecord tolerance{pick(3), 600};
  model.PlaceVideoSegment(setting, TimeRecord{pick(0), 600}, &length, &tolerance);
  model.AddTimeRange(TimeRange{TimeRecord{pick(4), 600}, TimeRecord{pick(5), 600}});
  model.RemoveTimeRange(1 + pick(6) % 3);
  model.RemoveVideoSegment(1 + pick(7) % 3);
  Require(model.FindTimeRangeAt(TimeRecord{pick(8), 600}) == nullptr || model.CountTimeRanges() > 0);
  return 0;
}
