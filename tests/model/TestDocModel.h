// A concrete document model over a fake source of a given size and duration, so the whole
// model can be driven without a movie, and an observer that records what it is told.
#pragma once

#include <cstring>
#include <functional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "model/CKestroDocModel.h"
#include "platform/client/OwnedHandle.h"
#include "platform/client/Platform.h"

class TestDocModel : public CKestroDocModel {
 public:
  TestDocModel(std::int32_t inWidth = 320, std::int32_t inHeight = 240, TimeRecord inDuration = {6000, 600})
      : mFakeWidth(inWidth), mFakeHeight(inHeight), mFakeDuration(inDuration) {}

  // Opens the fake source, as a document would.
  bool Open(const char* inName = "source.mov") {
    tav::FSSpec file;
    file.name[0] = static_cast<unsigned char>(std::strlen(inName));
    std::memcpy(file.name + 1, inName, file.name[0]);
    return OpenSource(file);
  }

  bool IsReadyToConvert() override { return CountVideoSegments() > 0; }
  tav::OSErr StoreSettingsInSource() override {
    mStoredRecord.reset(WriteSettings());
    mSettingsStored = true;
    return tav::err::kNoErr;
  }
  tav::OSErr SaveSourceAs(const tav::FSSpec& inFile) override {
    mSourceFile = inFile;
    return StoreSettingsInSource();
  }
  tav::OSErr Convert(const tav::FSSpec&, tav::OSType) override { return tav::err::kNoErr; }
  void ReadSourceProperties() override {
    mSourceWidth = mFakeWidth;
    mSourceHeight = mFakeHeight;
    mDuration = mFakeDuration;
    mSourceFileSize = 4096;
  }
  bool CanOpen(const tav::FSSpec&) override { return !mRefuseSource; }
  void LoadSettingsFromSource() override {
    if (mStoredRecord && tav::GetHandleSize(mStoredRecord.get()) > 0) ReadSettings(mStoredRecord.get());
  }
  void LoadSource() override { mSettingsStored = true; }

  // The record the fake source carries, read by LoadSettingsFromSource.
  tav::OwnedHandle mStoredRecord;
  bool mRefuseSource = false;
  std::int32_t mFakeWidth;
  std::int32_t mFakeHeight;
  TimeRecord mFakeDuration;
};

class RecordingObserver : public CObserver {
 public:
  void SubjectChanged(tav::FourCharCode inSender, std::int32_t inChange, ChangeParam inParam1, ChangeParam inParam2,
                      ChangeParam inParam3, ChangeParam inParam4) override {
    mChanges.push_back(SChangeInfo{inChange, inSender, inParam1, inParam2, inParam3, inParam4});
    if (mOnChange) mOnChange(inChange);
  }

  std::vector<std::int32_t> Codes() const {
    std::vector<std::int32_t> codes;
    for (const SChangeInfo& change : mChanges) codes.push_back(change.changeCode);
    return codes;
  }
  void Clear() { mChanges.clear(); }

  std::vector<SChangeInfo> mChanges;
  std::function<void(std::int32_t)> mOnChange;
};

// A compression setting as the settings lists make it: "Edsc" with the name and
// "vide"/"sptl" holding codec type, codec, depth (16) and spatial quality (32).
inline tav::AtomContainer MakeSetting(const std::string& inName, bool inWithSpatial = true) {
  tav::AtomContainer setting = nullptr;
  if (tav::NewAtomContainer(&setting) != tav::err::kNoErr) return nullptr;
  tav::Atom atom = 0;
  tav::InsertChild(setting, tav::kContainerRoot, kSegmentNameAtom, 1, 0, std::int32_t(inName.size()),
                   inName.data(), &atom);
  if (inWithSpatial) {
    tav::Atom video = 0;
    tav::InsertChild(setting, tav::kContainerRoot, kVideoSettingsAtom, 1, 0, 0, nullptr, &video);
    const unsigned char spatial[14] = {'j', 'p', 'e', 'g', 0, 0, 0, 0, 0, 16, 0, 0, 2, 0};
    tav::InsertChild(setting, video, kSpatialSettingsAtom, 1, 0, sizeof spatial, spatial, &atom);
  }
  return setting;
}

inline std::string NameOf(tav::AtomContainer inSegment) {
  tav::Str255 name;
  GetSegmentName(inSegment, name);
  return std::string(reinterpret_cast<const char*>(name + 1), name[0]);
}

// A segment as "name s..e", times in 1/600 s, for readable expectations.
struct SegmentView {
  std::string name;
  std::int32_t start;
  std::int32_t end;
  friend bool operator==(const SegmentView&, const SegmentView&) = default;
};

inline std::ostream& operator<<(std::ostream& ioStream, const SegmentView& inView) {
  return ioStream << inView.name << " " << inView.start << ".." << inView.end;
}

inline std::vector<SegmentView> VideoSegments(const CKestroDocModel& inModel) {
  std::vector<SegmentView> views;
  for (ArrayIndex index = 1; index <= inModel.CountVideoSegments(); ++index) {
    TimeRange span;
    GetSegmentSpan(inModel.GetVideoSegment(index), span);
    views.push_back({NameOf(inModel.GetVideoSegment(index)), span.start.GetValueAtScale(600),
                     span.end.GetValueAtScale(600)});
  }
  return views;
}

inline std::vector<std::pair<std::int32_t, std::int32_t>> Ranges600(const CKestroDocModel& inModel) {
  std::vector<std::pair<std::int32_t, std::int32_t>> ranges;
  for (ArrayIndex index = 1; index <= inModel.CountTimeRanges(); ++index) {
    const TimeRange* range = inModel.GetTimeRange(index);
    ranges.emplace_back(range->start.GetValueAtScale(600), range->end.GetValueAtScale(600));
  }
  return ranges;
}

inline TimeRecord T600(std::int32_t inValue) { return TimeRecord{inValue, 600}; }
inline TimeRange R600(std::int32_t inStart, std::int32_t inEnd) { return TimeRange{T600(inStart), T600(inEnd)}; }
