// Types of the movie, picture and image services. Objects behind these pointers are made
// and disposed only by the media library; the program holds them as opaque references.
#pragma once

#include <cstdint>

namespace tav {

// A 3 x 3 transform in the platform's record layout: rows of 16.16 values, except the
// third column, which holds 2.30 values ([2][2] is 1.0 = 0x40000000). A point is a row
// vector: x' = m[0][0] x + m[1][0] y + m[2][0], y' = m[0][1] x + m[1][1] y + m[2][1].
struct MatrixRecord {
  std::int32_t matrix[3][3] = {};
};

// 16 bits per channel, as the drawing services take colours.
struct RGBColor {
  std::uint16_t red = 0;
  std::uint16_t green = 0;
  std::uint16_t blue = 0;
};

// Offscreen picture: 24 bits per pixel, bytes R, G, B; see NewGWorld.
struct GWorldRecord;
using GWorldPtr = GWorldRecord*;

// A movie opened from a file; a movie file reference is a small positive number.
struct MovieRecord;
using Movie = MovieRecord*;
using UserData = MovieRecord*;  // a movie's user data is reached through its movie

struct GraphicsImporterRecord;
using GraphicsImportComponent = GraphicsImporterRecord*;

// GetMovieIndTrackType flags.
constexpr std::int32_t kMovieTrackMediaType = 1 << 0;
constexpr std::int32_t kMovieTrackCharacteristic = 1 << 1;
constexpr std::int32_t kMovieTrackEnabledOnly = 1 << 2;
constexpr std::uint32_t kVisualMediaCharacteristic = 0x65796573;   // 'eyes'
constexpr std::uint32_t kAudioMediaCharacteristic = 0x65617273;    // 'ears'
constexpr std::uint32_t kVideoMediaType = 0x76696465;              // 'vide'
constexpr std::uint32_t kSoundMediaType = 0x736F756E;              // 'soun'

// GetMovieNextInterestingTime flags.
constexpr std::int16_t kNextTimeMediaSample = 1 << 0;
constexpr std::int16_t kNextTimeEdgeOK = 1 << 14;

// Transfer and graphics modes.
constexpr std::int16_t kSrcCopy = 0;
constexpr std::int16_t kDitherCopy = 64;
constexpr std::int32_t kGraphicsModeBlend = 32;
constexpr std::int32_t kGraphicsModeStraightAlpha = 257;
constexpr std::int32_t kGraphicsModeStraightAlphaBlend = 260;

// SetMoviePlayHints: high quality.
constexpr std::int32_t kHintsHighQuality = 0x100;

}  // namespace tav

namespace tav::err {

constexpr std::int16_t kCantFindHandler = -2003;      // not a movie / not an image we read
constexpr std::int16_t kBadImageDescription = -2001;  // absurd or missing picture dimensions
constexpr std::int16_t kInvalidMedia = -2008;         // a media of a kind the writer does not make
constexpr std::int16_t kInvalidTrack = -2009;         // no such track (e.g. no video to draw)
constexpr std::int16_t kInvalidMovie = -2010;         // damaged or truncated movie
constexpr std::int16_t kInvalidDuration = -2014;      // a movie with nothing to play
constexpr std::int16_t kInvalidTime = -2015;
constexpr std::int16_t kUserDataItemNotFound = -2026;
constexpr std::int16_t kCantPutMovieAtom = -2016;     // the movie atom could not be written
constexpr std::int16_t kCodecError = -8960;           // a sample could not be decoded

}  // namespace tav::err
