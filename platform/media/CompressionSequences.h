// The library's table of image sequences. Compression and decompression sequences share
// one numbering, so CDSequenceEnd ends either; numbers are never reused within a run.
#pragma once

#include <memory>

#include "tav/Types.h"

namespace tav::media {

struct SequenceRecord {
  virtual ~SequenceRecord() = default;
};

ImageSequence AddSequence(std::unique_ptr<SequenceRecord> inSequence);
// nullptr when the number names no live sequence of that kind.
template <class T>
T* FindSequence(ImageSequence inSequence);
SequenceRecord* FindAnySequence(ImageSequence inSequence);
std::unique_ptr<SequenceRecord> TakeSequence(ImageSequence inSequence);

template <class T>
T* FindSequence(ImageSequence inSequence) {
  return dynamic_cast<T*>(FindAnySequence(inSequence));
}

// Ends what a decompression sequence owns outside its record (its data sources).
void ForgetDataSourcesOf(ImageSequence inSequence);

}  // namespace tav::media
