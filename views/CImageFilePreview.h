// The picture of one image file (class 'Prvw'), fitted into the pane; the watermark window
// shows the chosen watermark in it. A file dropped on it ("hfs ") is shown and announced
// with 'IPch'; Backspace, Escape or Delete clear it and announce the same.
#pragma once

#include <QImage>
#include <optional>

#include "framework/widgets/CDelayedReceiver.h"
#include "framework/widgets/LBroadcaster.h"
#include "framework/widgets/LCommander.h"
#include "framework/widgets/LView.h"
#include "tav/Types.h"
#include "views/CImageCache.h"

inline constexpr ClassIDT kImageFilePreviewClass = Code("Prvw");
inline constexpr MessageT kMsgImageChanged = Code("IPch");

class CImageFilePreview : public LView, public CDelayedReceiver, public LBroadcaster, public LCommander {
 public:
  explicit CImageFilePreview(const LLayoutItem& inItem);

  // An empty name shows no file.
  void SetFile(const tav::FSSpec& inFile);
  const tav::FSSpec& GetFile() const { return mFile; }
  // The image's size, empty while no file is shown or it cannot be read.
  QSize GetNaturalSize() const { return mNaturalSize; }
  // Where the image is drawn (local), empty when nothing is.
  QRect GetDrawingRect() const { return mDrawingRect; }

  bool ReceiveDelayedDrop(tav::Handle inData, FlavorType inFlavor, tav::Point inWhere,
                          std::int32_t inReserved) override;
  bool HandleKeyPress(const SKeyPress& inKey) override;

 protected:
  void DrawSelf() override;
  void ClickSelf(const SMouseDown& inMouse) override;
  void BeTarget() override { Refresh(); }
  void DontBeTarget() override { Refresh(); }

 private:
  // Reads the file fitted into inArea's size unless that was done for this file as it is.
  void PrepareImage(const QRect& inArea);

  tav::FSSpec mFile;
  QSize mNaturalSize;
  QRect mDrawingRect;
  // The image as last decoded, for the file at that stamp and that area.
  QImage mImage;
  std::optional<SFileStamp> mImageStamp;
  QSize mImageArea;
  bool mImageTried = false;
};
