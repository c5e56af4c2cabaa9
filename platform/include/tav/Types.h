// Basic types shared by the media library and the program. Nothing here owns anything.
#pragma once

#include <cstdint>

namespace tav {

using OSErr = std::int16_t;
using OSStatus = std::int32_t;
using FourCharCode = std::uint32_t;
using OSType = FourCharCode;
using Fixed = std::int32_t;        // 16.16 fixed point
using TimeScale = std::int32_t;
using TimeValue = std::int32_t;

// A relocatable block: a pointer to the master pointer, which points at the bytes.
// Made and disposed only by the media library (NewHandle / DisposeHandle); the program
// may read and write the bytes through *handle but must not free or resize them itself.
using Ptr = char*;
using Handle = char**;

constexpr FourCharCode FourCC(const char (&inCode)[5]) {
  return (FourCharCode(std::uint8_t(inCode[0])) << 24) | (FourCharCode(std::uint8_t(inCode[1])) << 16) |
         (FourCharCode(std::uint8_t(inCode[2])) << 8) | FourCharCode(std::uint8_t(inCode[3]));
}

struct Point {
  std::int16_t v = 0;
  std::int16_t h = 0;
  friend bool operator==(const Point&, const Point&) = default;
};

struct Rect {
  std::int16_t top = 0;
  std::int16_t left = 0;
  std::int16_t bottom = 0;
  std::int16_t right = 0;
  friend bool operator==(const Rect&, const Rect&) = default;
};

// Length-prefixed string: byte 0 is the length, then up to 255 characters.
using Str255 = unsigned char[256];

// An FSSpec. With volume 0 and folder 0 the name carries a whole native path.
// It travels as a 262-byte record (platform/client/FileSpec.h); in memory it is this struct.
struct FSSpec {
  std::int16_t vRefNum = 0;
  std::int32_t parID = 0;
  Str255 name = {};
};

}  // namespace tav

namespace tav {

// Atom containers live in a handle, in the big-endian container format; an atom is the
// byte offset of its header in that block, and kContainerRoot names the container itself.
using AtomContainer = Handle;
using Atom = std::int32_t;
using AtomType = std::uint32_t;
using AtomID = std::int32_t;
constexpr Atom kContainerRoot = 0;

// Catalogue information of a file or folder.
struct CatalogInfo {
  bool isFolder = false;
  std::uint32_t modificationDate = 0;  // seconds since 1904-01-01 00:00 local time
  std::int64_t dataLength = 0;         // bytes; 0 for a folder
};

}  // namespace tav

// Movies, offscreen pictures and image files.
#include "tav/MovieTypes.h"
// Image compression: descriptions, sequences, time bases.
#include "tav/ImageDescription.h"
// Movie writing and sound conversion.
#include "tav/MovieWriterTypes.h"
