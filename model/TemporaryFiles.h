// Temporary files that a run is writing. Each one has a name of its own, made atomically
// in its folder, so that two runs never write the same file and a file left behind by a
// killed run never collides with a new one. While a file is held, a SIGTERM, SIGINT or
// SIGHUP removes it before the process ends as the signal asks.
#pragma once

#include <string>

#include "tav/Types.h"

// Owns one temporary file from Create to Remove (or destruction).
class TemporaryFile {
 public:
  TemporaryFile() = default;
  ~TemporaryFile() { Remove(); }
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;

  // Makes a new empty file beside inSibling (a path of the same folder) named after
  // inPattern: "stem.ext" becomes "stem-XXXXXX.ext" with six random letters or digits.
  // kBadName when the path does not fit an FSSpec (255 bytes); it is never
  // shortened. Other failures answer the file system's code.
  tav::OSErr Create(const std::string& inSibling, const std::string& inPattern);
  // Deletes the file (when it is still there) and forgets it.
  void Remove();

  bool IsCreated() const { return mSlot >= 0; }
  const tav::FSSpec& GetSpec() const { return mSpec; }

 private:
  tav::FSSpec mSpec;
  int mSlot = -1;
};
