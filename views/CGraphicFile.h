// One image file opened through the media library's graphics importer, drawable into any
// rectangle of any offscreen picture. Without an importer it draws a placeholder cross.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/client/OwnedHandle.h"
#include "tav/Types.h"

class CGraphicFile {
 public:
  // Opening needs at least this much free memory.
  static constexpr std::int32_t kMinimumMemory = 204800;

  CGraphicFile() = default;
  // Opens at once; HasImporter() tells whether it worked.
  explicit CGraphicFile(const tav::FSSpec& inFile, std::int32_t inImageIndex = 1);
  virtual ~CGraphicFile();
  CGraphicFile(const CGraphicFile&) = delete;
  CGraphicFile& operator=(const CGraphicFile&) = delete;

  // Fails without a message: empty name, memory short, no importer, or an image that
  // does not decode. inImageIndex is 1-based; 0 is taken as 1.
  bool Open(const tav::FSSpec& inFile, std::int32_t inImageIndex = 1);
  bool HasImporter() const { return bool(mImporter); }

  tav::Rect GetNaturalBounds() const { return mNaturalBounds; }
  void SetDestRect(const tav::Rect& inRect);
  // nullptr: no clip beyond the picture.
  void SetClip(const tav::Rect* inClip);
  // nullptr: the current picture at the time of drawing.
  void SetGWorld(tav::GWorldPtr inWorld);
  // Without a colour the importer keeps its own (not used by straight alpha, 257).
  void SetGraphicsMode(std::int32_t inMode, const tav::RGBColor* inBlendColor = nullptr);
  void Draw();

 protected:
  // Physical memory available; a seam for tests.
  virtual std::int32_t AvailableMemory() const;

 private:
  void Close();
  void DrawPlaceholder(tav::GWorldPtr inWorld) const;

  std::int32_t mImageIndex = 1;
  tav::FSSpec mFile;
  tav::Rect mNaturalBounds;
  tav::Rect mDestRect;
  std::optional<tav::Rect> mClip;
  tav::GWorldPtr mWorld = nullptr;
  std::int32_t mMode = tav::kDitherCopy;
  tav::RGBColor mBlendColor;
  bool mHasBlendColor = false;
  tav::OwnedImporter mImporter;
};
