#include "views/CGraphicFile.h"

#include <algorithm>
#include <utility>

#include "platform/client/Platform.h"

CGraphicFile::CGraphicFile(const tav::FSSpec& inFile, std::int32_t inImageIndex) { Open(inFile, inImageIndex); }

CGraphicFile::~CGraphicFile() = default;

void CGraphicFile::Close() { mImporter.reset(); }

std::int32_t CGraphicFile::AvailableMemory() const { return tav::FreeMem(); }

bool CGraphicFile::Open(const tav::FSSpec& inFile, std::int32_t inImageIndex) {
  Close();
  mFile = inFile;
  mImageIndex = inImageIndex == 0 ? 1 : inImageIndex;
  mNaturalBounds = {};
  if (inFile.name[0] == 0) return false;
  if (AvailableMemory() < kMinimumMemory) return false;
  tav::OwnedImporter importer;
  if (tav::GetGraphicsImporterForFile(&mFile, importer.out()) != tav::err::kNoErr || !importer) return false;
  bool valid = false;
  if (tav::GraphicsImportSetImageIndex(importer.get(), mImageIndex) != tav::err::kNoErr ||
      tav::GraphicsImportValidate(importer.get(), &valid) != tav::err::kNoErr || !valid)
    return false;
  mImporter = std::move(importer);
  tav::GraphicsImportGetNaturalBounds(mImporter.get(), &mNaturalBounds);
  tav::GraphicsImportSetBoundsRect(mImporter.get(), &mDestRect);
  if (mClip) tav::GraphicsImportSetClipRect(mImporter.get(), &*mClip);
  if (mWorld) tav::GraphicsImportSetGWorld(mImporter.get(), mWorld);
  tav::GraphicsImportSetGraphicsMode(mImporter.get(), mMode, mHasBlendColor ? &mBlendColor : nullptr);
  return true;
}

void CGraphicFile::SetDestRect(const tav::Rect& inRect) {
  mDestRect = inRect;
  if (mImporter) tav::GraphicsImportSetBoundsRect(mImporter.get(), &mDestRect);
}

void CGraphicFile::SetClip(const tav::Rect* inClip) {
  mClip.reset();
  if (inClip) mClip = *inClip;
  if (mImporter) tav::GraphicsImportSetClipRect(mImporter.get(), inClip);
}

void CGraphicFile::SetGWorld(tav::GWorldPtr inWorld) {
  mWorld = inWorld;
  if (mImporter) tav::GraphicsImportSetGWorld(mImporter.get(), inWorld);
}

void CGraphicFile::SetGraphicsMode(std::int32_t inMode, const tav::RGBColor* inBlendColor) {
  mMode = inMode;
  if (inBlendColor) {
    mBlendColor = *inBlendColor;
    mHasBlendColor = true;
  }
  if (mImporter) tav::GraphicsImportSetGraphicsMode(mImporter.get(), inMode, inBlendColor);
}

void CGraphicFile::Draw() {
  tav::GWorldPtr world = mWorld ? mWorld : tav::GetGWorld();
  if (!mImporter) {
    DrawPlaceholder(world);
    return;
  }
  tav::GraphicsImportDraw(mImporter.get());
}

// Both diagonals of the destination in yellow with a 4 x 4 pen, kept inside it.
void CGraphicFile::DrawPlaceholder(tav::GWorldPtr inWorld) const {
  if (!inWorld) return;
  constexpr std::int16_t kPen = 4;
  const tav::RGBColor yellow{0xFFFF, 0xFFFF, 0};
  const tav::Rect& r = mDestRect;
  if (r.right - r.left < kPen || r.bottom - r.top < kPen) return;
  const tav::Rect* clip = mClip ? &*mClip : nullptr;
  const std::int16_t right = std::int16_t(r.right - kPen), bottom = std::int16_t(r.bottom - kPen);
  tav::DrawGWorldLine(inWorld, tav::Point{r.top, r.left}, tav::Point{bottom, right}, kPen, &yellow, clip);
  tav::DrawGWorldLine(inWorld, tav::Point{r.top, right}, tav::Point{bottom, r.left}, kPen, &yellow, clip);
}
