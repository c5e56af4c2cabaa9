// The drag of one saved file out of a list: the 272-byte drag record (type, creator and
// flags 0, then the file's FSSpec) under the list's flavour, and the file's URL for other
// programs. The drag image is the list's picture resource.
#pragma once

#include <QRect>
#include <cstdint>
#include <functional>

#include "framework/widgets/LDragTask.h"
#include "framework/widgets/LPane.h"
#include "tav/Types.h"

class EffectDragTask : public LDragTask {
 public:
  // The side of the square picture that travels with the drag, in pixels.
  static constexpr int kImageSide = 48;

  EffectDragTask(QWidget* inSource, const SMouseDown& inMouse, const tav::FSSpec& inSpec, const QRect& inGlobalCell,
                 FlavorType inFlavor, std::int16_t inPictureID);

  // Runs the drag through the runner when one is installed (tests look at the task
  // instead of running a drag loop), else through the platform.
  bool DoDrag() override;

  using Runner = std::function<bool(EffectDragTask&)>;
  // An empty runner puts the platform's drag back.
  static void SetRunner(Runner inRunner);

  FlavorType GetFlavor() const { return mFlavor; }
  const QRect& GetGlobalCell() const { return mGlobalCell; }

 private:
  QWidget* mSource;
  SMouseDown mMouse;
  QRect mGlobalCell;
  FlavorType mFlavor;
  std::int16_t mPictureID;
};
