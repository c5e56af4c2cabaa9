// The program's glossy push button (class id 'JELY'): a shape from picture 7000 tinted by
// the button's state and blended over the window behind it, with a centred title.
#pragma once

#include <array>
#include <cstdint>

#include <QColor>
#include <QFont>
#include <QImage>
#include <QString>

#include "framework/widgets/LControl.h"

namespace tavrel {

struct JellyTint {
  std::uint16_t red;
  std::uint16_t green;
  std::uint16_t blue;
};

// Indexed by tint index: 2 for an enabled, visible and active button, 5 otherwise.
inline constexpr std::array<JellyTint, 6> kJellyTints = {{
    {0xC000, 0x6000, 0x1000},
    {0xB000, 0x2000, 0x6000},
    {0x0000, 0x5000, 0x9000},
    {0x8000, 0x2000, 0x9000},
    {0x1000, 0xB000, 0x1000},
    {0x8000, 0x8000, 0x8000},
}};
inline constexpr int kJellyActiveTint = 2;
inline constexpr int kJellyInactiveTint = 5;
inline constexpr std::int16_t kJellyShapePicture = 7000;
inline constexpr std::int16_t kJellyOutlinePicture = 7001;

// The tint as drawn: each channel halved while the button is pushed.
QColor JellyTintColor(int inTintIndex, bool inPushed);

struct JellyFace {
  int tintIndex = kJellyActiveTint;
  bool pushed = false;
  QString title;
  QFont font;
  bool loweredTitle = false;
};

// The tinted shape and title as an image to lay over the window: the shape's alpha is
// the inverse of the mask, so laying it over the window blends as the deep mask does.
QImage RenderJellyOverlay(QSize inSize, const QImage& inShape, const JellyFace& inFace);

// The button drawn over inBackground (the window's pixels under the frame, the frame's
// size). inShape is the deep mask: black takes the tint, white keeps the background.
// A null shape leaves the background as it is.
QImage RenderJellyButton(const QImage& inBackground, const QImage& inShape, const JellyFace& inFace);

}  // namespace tavrel

// Layout attributes: "title", "textTraits" (resource id), "loweredTitle" (non-zero lifts
// the title's box by 20 pixels). Broadcasts its value message when clicked.
class CJellyButton : public LControl {
 public:
  explicit CJellyButton(const LLayoutItem& inItem);
  CJellyButton(PaneIDT inPaneID, QWidget* inSuperView, const QString& inTitle, MessageT inMessage = 0);

  bool IsPushed() const { return mPushed; }
  // 2 while enabled, visible and active, 5 otherwise.
  int TintIndex() const;
  void SimulateHotSpotClick() override;

 protected:
  void DrawSelf() override;
  void ClickSelf(const SMouseDown& inMouseDown) override;
  void MouseTracked(const SMouseDown& inMouse, bool inInside) override;
  void MouseReleased(const SMouseDown& inMouse, bool inInside) override;
  void ActivateSelf() override { Refresh(); }
  void DeactivateSelf() override { Refresh(); }
  void EnableSelf() override { Refresh(); }
  void DisableSelf() override { Refresh(); }
  void DescriptorChanged() override { Refresh(); }

 private:
  void Setup();
  void SetPushed(bool inPushed);

  bool mPushed = false;
  std::int16_t mTextTraitsID = 0;
  std::int16_t mLoweredTitle = 0;
};
