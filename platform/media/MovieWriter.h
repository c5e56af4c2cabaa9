// A movie being written: its file, tracks, media, sample tables and edits.
//
// Ownership: the MovieRecord made by CreateMovieFile owns its MovieComposition, which owns
// its tracks, each track its one media. Sample bytes live in the movie file (an 'mdat' atom
// grown as samples come); a media keeps only where each sample lies and when it plays.
// The file descriptor is the composition's own and is closed with it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/media/AvSupport.h"
#include "tav/Types.h"

namespace tav::media {

struct StoredSample {
  std::int64_t offset = 0;  // in the movie file
  std::int32_t size = 0;
  std::int64_t time = 0;    // media time; below 0 only for an encoder's lead-in
  std::int64_t duration = 0;
  bool sync = true;
  int format = 0;           // index into MediaRecord::formats
};

// A stretch of media placed in the track. Track times are kept in the media's scale, so a
// sound track's cuts fall on whole sample frames.
struct TrackEdit {
  std::int64_t start = 0;
  std::int64_t mediaTime = 0;
  std::int64_t duration = 0;
};

struct SoundEncoding;  // platform/media/SoundConverter.cpp

struct MovieComposition;

}  // namespace tav::media

namespace tav {

struct MediaRecord {
  TrackRecord* track = nullptr;
  OSType type = 0;
  TimeScale scale = 600;
  bool editing = false;
  std::vector<media::StoredSample> samples;
  std::int64_t end = 0;  // media time after the last sample

  // One per distinct sample description, in the order they first came; for video the
  // description bytes each was made from (fields that change per frame do not count).
  std::vector<media::CodecParametersPtr> formats;
  std::vector<std::string> descriptions;

  std::shared_ptr<media::SoundEncoding> encoding;  // while sound is converted into it
  bool copied = false;                              // samples copied from another movie
};

struct TrackRecord {
  media::MovieComposition* movie = nullptr;
  Fixed width = 0;
  Fixed height = 0;
  std::int16_t volume = 0;
  std::unique_ptr<MediaRecord> media;
  std::vector<media::TrackEdit> edits;  // by start, without gaps or overlaps
};

}  // namespace tav

namespace tav::media {

struct MovieComposition {
  ~MovieComposition();

  MovieRecord* movie = nullptr;  // for its time scale
  std::string path;
  int fd = -1;
  std::int64_t dataEnd = 0;  // where the next sample's bytes go
  std::vector<std::unique_ptr<TrackRecord>> tracks;

  // Appends sample bytes to the movie file; *outOffset is where they went.
  OSErr Store(const void* inBytes, std::int32_t inSize, std::int64_t* outOffset);
};

// The written movie behind a movie reference, or nullptr.
MovieComposition* CompositionOf(Movie inMovie);

// Appends one sample to a media (sample bytes stored in the movie file).
OSErr AppendSample(MediaRecord& ioMedia, const void* inBytes, std::int32_t inSize, std::int64_t inTime,
                   std::int64_t inDuration, bool inSync, int inFormat);

// Finishes a sound conversion into the media (platform/media/SoundConverter.cpp).
OSErr FinishSoundEncoding(MediaRecord& ioMedia);

// Converts [inStart, inStart + inDuration) (source movie time) of a source sound stream that
// a movie cannot carry as it is into the empty media, finished; the media takes the sample
// rate as its time scale (platform/media/SoundConverter.cpp).
OSErr ConvertUncarriedSound(const MovieRecord& inSource, int inStream, TimeValue inStart, TimeValue inDuration,
                            MediaRecord& ioMedia);

}  // namespace tav::media
