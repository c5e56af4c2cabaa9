// The program's resource files as the resource manager shows them: a file is a Qt binary
// resource file (.rcc) registered under a root of its own and named by a 16-bit reference
// number. Resources are read from the current file by number:
//   strings/<list>.json   a JSON array of strings, item 1 first
//   pictures/<n>.png      pictures/<n>.png
//   layouts/<n>.json      window layouts, handed on as raw JSON
//   vers/<n>.json         version resources, packed into the published 'vers' record
// User-interface thread only.
#pragma once

#include <cstdint>
#include <string>

#include <QByteArray>
#include <QImage>

#include "tav/Types.h"

namespace tav::ui {

// The reference that the open answers on failure.
constexpr std::int16_t kNoResourceFile = -1;
// Strings of a list are counted strings: longer items are cut at a character boundary.
constexpr std::size_t kMaxStringBytes = 255;

// The resource file that belongs to a program file: "<program>.rcc" beside it.
std::string ResourceFilePathFor(const std::string& inProgramPath);

// Opens the resource file of the program file inSpec names (volume 0, folder 0, the whole
// native path as name) and makes it current. Resource files are read-only whatever
// inPermission asks. Answers the file's reference or kNoResourceFile.
std::int16_t FSpOpenResFile(const FSSpec& inSpec, std::int8_t inPermission);
// Opens a resource file by its own path; the same answers.
std::int16_t OpenResourceFileAt(const std::string& inPath);
// An unknown reference leaves the current file as it is.
void UseResFile(std::int16_t inRefNum);
// kNoResourceFile when none is open.
std::int16_t CurResFile();
// Closing the current file makes the most recently opened remaining file current.
void CloseResFile(std::int16_t inRefNum);

// Item inIndex (from 1) of string list inListID in the current file, as UTF-8; empty when
// the file, the list or the item is missing or is not text.
std::string GetIndString(std::int16_t inListID, std::int16_t inIndex);
// The same item as a length-prefixed string.
void GetIndString(Str255 outText, std::int16_t inListID, std::int16_t inIndex);

// Null when missing or not decodable.
QImage GetPicture(std::int16_t inPictureID);
// Empty when missing.
QByteArray GetLayout(std::int16_t inLayoutID);
// The bytes of resource inID of type inType ("TAVLETAPP"); empty when missing.
QByteArray GetResourceData(const char* inType, std::int16_t inID);

// A version resource: numbers, release stage and the two version texts.
struct VersionInfo {
  std::uint8_t major = 0;
  std::uint8_t minor = 0;   // 0..9
  std::uint8_t bugfix = 0;  // 0..9
  std::uint8_t stage = 0x80;  // 0x20 development, 0x40 alpha, 0x60 beta, 0x80 final
  std::uint8_t prerelease = 0;
  std::int16_t region = 0;
  std::string shortVersion;
  std::string longVersion;
};
// False when the resource is missing or malformed.
bool GetVersion(std::int16_t inVersionID, VersionInfo& outInfo);
// The published record: major (BCD), minor and bug-fix nibbles, stage, pre-release,
// region (big-endian), then the short and the long version as counted strings, so the
// short version starts at byte 6. Empty when the resource is missing.
QByteArray GetVersionRecord(std::int16_t inVersionID);

}  // namespace tav::ui
