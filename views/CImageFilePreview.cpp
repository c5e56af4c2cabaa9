#include "views/CImageFilePreview.h"

#include <QApplication>
#include <QImageReader>
#include <QPainter>
#include <span>
#include <system_error>

#include "framework/widgets/LLayout.h"
#include "platform/client/FileSpec.h"
#include "platform/client/Platform.h"
#include "views/ImageThumbnail.h"

namespace fs = std::filesystem;

CImageFilePreview::CImageFilePreview(const LLayoutItem& inItem)
    : LView(inItem), CDelayedReceiver(this), LCommander(inItem.SuperCommander()) {
  mAcceptedFlavors.AddItem(kFileSpecFlavor);
}

void CImageFilePreview::SetFile(const tav::FSSpec& inFile) {
  mFile = inFile;
  mNaturalSize = {};
  mDrawingRect = {};
  mImage = {};
  mImageStamp.reset();
  mImageTried = false;
  Draw();
}

void CImageFilePreview::PrepareImage(const QRect& inArea) {
  const auto stamp = SFileStamp::Of(mFile);
  if (mImageTried && stamp == mImageStamp && inArea.size() == mImageArea) return;
  mImageTried = true;
  mImageStamp = stamp;
  mImageArea = inArea.size();
  mImage = {};
  mNaturalSize = {};
  if (!stamp) return;
  const QString path = QString::fromStdString(tav::client::SpecName(mFile.name));
  QImageReader header(path);
  header.setAutoTransform(true);
  mImage = tavrel::ReadImageFitted(path, inArea.size());
  if (!mImage.isNull()) mNaturalSize = header.size();
}

void CImageFilePreview::DrawSelf() {
  QPainter* painter = ActivePainter();
  if (painter == nullptr || !isEnabled() || !isVisible()) return;
  const QRect frame = CalcLocalFrameRect();
  painter->fillRect(frame, palette().base());
  painter->setPen(palette().mid().color());
  painter->drawRect(frame.adjusted(0, 0, -1, -1));
  mDrawingRect = {};
  if (mFile.name[0] != 0) {
    const QRect inside = frame.adjusted(1, 1, -1, -1);
    PrepareImage(inside);
    if (!mImage.isNull()) {
      mDrawingRect = tavrel::FitRect(mNaturalSize.isValid() ? mNaturalSize : mImage.size(), inside);
      painter->save();
      painter->setClipRect(inside);
      painter->setRenderHint(QPainter::SmoothPixmapTransform);
      painter->drawImage(mDrawingRect, mImage);
      painter->restore();
      painter->setPen(Qt::black);
      painter->drawRect(frame.adjusted(0, 0, -1, -1));
    }
  }
  if (IsTarget()) {
    painter->setPen(QPen(palette().highlight().color(), 2));
    painter->drawRect(frame.adjusted(3, 3, -3, -3));
  }
}

void CImageFilePreview::ClickSelf(const SMouseDown&) { SwitchTarget(this); }

bool CImageFilePreview::HandleKeyPress(const SKeyPress& inKey) {
  switch (inKey.charCode) {
    case kBackspaceChar:
    case kEscapeChar:
    case kForwardDeleteChar:
      SetFile(tav::FSSpec{});
      BroadcastMessage(kMsgImageChanged);
      return true;
    default: return LCommander::HandleKeyPress(inKey);
  }
}

bool CImageFilePreview::ReceiveDelayedDrop(tav::Handle inData, FlavorType inFlavor, tav::Point, std::int32_t) {
  if (inFlavor != kFileSpecFlavor || inData == nullptr) {
    QApplication::beep();
    return false;
  }
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(*inData);
  const auto record = tav::client::DecodeDragRecord(
      std::span<const std::uint8_t>(bytes, std::size_t(std::max(0, tav::GetHandleSize(inData)))));
  if (!record) return false;
  std::error_code error;
  const fs::path resolved = fs::canonical(tav::client::SpecName(record->spec.name), error);
  tav::FSSpec file;
  if (error || !fs::is_regular_file(resolved, error) || !tav::client::SetSpecName(resolved.string(), file.name))
    return false;
  SetFile(file);
  BroadcastMessage(kMsgImageChanged);
  return false;
}
