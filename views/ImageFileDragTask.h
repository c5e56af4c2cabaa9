// Drags of an image file: the 262-byte FSSpec under the task's flavour and the file's URL
// for other programs. A thumbnail drag also carries "hfs " (the 272-byte drag record:
// type, creator and flags 0, then the FSSpec) and shows the thumbnail under the mouse.
#pragma once

#include <QImage>
#include <QRect>
#include <functional>

#include "framework/widgets/LDragTask.h"
#include "tav/Types.h"

class CImageCache;

class ImageFileDragTask : public LDragTask {
 public:
  ImageFileDragTask(QWidget* inSource, const tav::FSSpec& inFile, const QRect& inGlobalRect, FlavorType inFlavor);

  // Runs the drag through the runner when one is installed (tests look at the task
  // instead of running a drag loop), else through the platform, allowing copy and move.
  bool DoDrag() override;

  using Runner = std::function<bool(ImageFileDragTask&)>;
  // An empty runner puts the platform's drag back.
  static void SetRunner(Runner inRunner);

  const tav::FSSpec& GetFile() const { return mFile; }
  FlavorType GetFlavor() const { return mFlavor; }
  const QRect& GetDragRect() const { return mDragRect; }

 protected:
  // What the mouse carries; none by default.
  virtual QImage DragImage() const { return {}; }

 private:
  QWidget* mSource;
  tav::FSSpec mFile;
  QRect mDragRect;
  FlavorType mFlavor;
};

class ThumbNailDragTask : public ImageFileDragTask {
 public:
  ThumbNailDragTask(QWidget* inSource, const tav::FSSpec& inFile, const QRect& inGlobalRect, FlavorType inFlavor,
                    CImageCache* inCache);

 protected:
  QImage DragImage() const override;

 private:
  CImageCache* mCache;
};
