// The published error numbers the program tests by value, and the program's own codes.
#pragma once

#include "tav/Types.h"

namespace tav::err {

constexpr OSErr kNoErr = 0;
constexpr OSErr kIOError = -36;
constexpr OSErr kBadName = -37;
constexpr OSErr kFileNotOpen = -38;
constexpr OSErr kEndOfFile = -39;
constexpr OSErr kPositionError = -40;
constexpr OSErr kTooManyFilesOpen = -42;
constexpr OSErr kFileNotFound = -43;
constexpr OSErr kWritePermission = -44;       // file or volume locked / not writable
constexpr OSErr kFileBusy = -47;
constexpr OSErr kDuplicateFile = -48;
constexpr OSErr kParamError = -50;
constexpr OSErr kBadFileRef = -51;
constexpr OSErr kPermissionDenied = -54;
constexpr OSErr kDirectoryNotFound = -120;
constexpr OSErr kMemoryFull = -108;
constexpr OSErr kNilHandle = -109;
constexpr OSErr kUserCancelled = -128;
constexpr OSErr kResourceNotFound = -192;
constexpr OSErr kInvalidAtom = -2021;
constexpr OSErr kInvalidAtomContainer = -2022;  // damaged or untrusted block refused
constexpr OSErr kInvalidAtomType = -2023;
constexpr OSErr kDuplicateAtomTypeAndID = -2024;
constexpr OSErr kCantLoadLibrary = -2093;
constexpr OSErr kCantFindEntryPoint = -2094;
constexpr OSErr kNotInitialized = -2095;
constexpr OSErr kBadSelector = -32766;  // the library has no operation for the selector
// Files.
constexpr OSErr kDiskFull = -34;
constexpr OSErr kNoSuchVolume = -35;
constexpr OSErr kWrongPermission = -61;  // read-only file written, or write-only file read
constexpr OSErr kNotAFile = -1302;       // a folder where a file was expected

// The program's own codes.
constexpr std::int32_t kProgramFirst = 10001;
constexpr std::int32_t kProgramLast = 10012;

}  // namespace tav::err
