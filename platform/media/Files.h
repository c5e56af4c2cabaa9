// File helpers shared inside the media library: the one errno translation, the native path
// an FSSpec names, and the shutdown of the open-file table.
//
// On this platform only volume 0 exists and only folder 0 in it; an FSSpec's name is
// a native path (made absolute when the FSSpec is made from a path).
#pragma once

#include <string>

#include "tav/Types.h"

namespace tav::media {

// The published code for a failed system call on inPath (empty when no path is involved):
// a missing entry is kFileNotFound, or kDirectoryNotFound when its folder is missing too.
OSErr OSErrFromErrno(int inErrno, const std::string& inPath = {});

// The native path inSpec names: kParamError for nullptr, kNoSuchVolume or
// kDirectoryNotFound for a volume or folder other than 0, kBadName for an empty name or
// one with a NUL byte in it.
OSErr PathFromSpec(const FSSpec* inSpec, std::string& outPath);

// Closes every file still open (at TerminateQTML); their reference numbers become unknown.
void CloseAllFiles();

// Number of files open through FSpOpenDF.
int OpenFileCount();

}  // namespace tav::media
