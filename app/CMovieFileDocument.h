// A movie file open in a plain window titled with the file's name, showing what the file
// holds. It stands where the movie document window will go; a file the media library
// cannot open as a movie never becomes one.
#pragma once

#include <QString>

#include "framework/widgets/LDocument.h"
#include "tav/Types.h"

class LWindow;

class CMovieFileDocument : public LDocument {
 public:
  // Raises the platform's error when the file cannot be opened as a movie.
  CMovieFileDocument(LCommander* inSuper, const tav::FSSpec& inSpec);
  ~CMovieFileDocument() override;

  bool UsesFileSpec(const tav::FSSpec& inSpec) const override;
  bool IsFileSpecified() const override { return true; }
  QString GetDescriptor() const override;
  tav::OSType GetFileType() const override { return tav::FourCC("MooV"); }

  const tav::FSSpec& GetFileSpec() const { return mSpec; }
  LWindow* GetWindow() const { return mWindow; }

 private:
  tav::FSSpec mSpec;
  LWindow* mWindow = nullptr;
};
