#include "views/CJellyButton.h"

#include <QPainter>

#include "framework/widgets/LLayout.h"
#include "platform/ui/ResourceFile.h"

namespace tavrel {
namespace {

constexpr int kGreyTitle = 0x80;
constexpr int kLoweredTitleLift = 20;

int Channel8(std::uint16_t inChannel16, bool inPushed) {
  const int value = inPushed ? inChannel16 / 2 : inChannel16;
  return value >> 8;
}

}  // namespace

QColor JellyTintColor(int inTintIndex, bool inPushed) {
  const std::size_t index = inTintIndex >= 0 && static_cast<std::size_t>(inTintIndex) < kJellyTints.size()
                                ? static_cast<std::size_t>(inTintIndex)
                                : static_cast<std::size_t>(kJellyInactiveTint);
  const JellyTint& tint = kJellyTints[index];
  return QColor(Channel8(tint.red, inPushed), Channel8(tint.green, inPushed), Channel8(tint.blue, inPushed));
}

QImage RenderJellyOverlay(QSize inSize, const QImage& inShape, const JellyFace& inFace) {
  QImage overlay(inSize, QImage::Format_ARGB32_Premultiplied);
  if (overlay.isNull()) return overlay;
  overlay.fill(Qt::transparent);
  if (inShape.isNull()) return overlay;
  const int width = inSize.width();
  const int height = inSize.height();

  // The shape leaves room on the right and at the bottom for the window's own edge.
  const QRect shapeRect(2, 0, width - 6, height - 2);
  QImage mask(inSize, QImage::Format_Grayscale8);
  if (mask.isNull()) return QImage();
  mask.fill(Qt::white);
  if (shapeRect.isValid()) {
    QPainter painter(&mask);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(shapeRect, inShape.convertToFormat(QImage::Format_Grayscale8));
  }

  const QColor tint = JellyTintColor(inFace.tintIndex, inFace.pushed);
  for (int y = 0; y < height; ++y) {
    const uchar* maskRow = mask.constScanLine(y);
    auto* row = reinterpret_cast<QRgb*>(overlay.scanLine(y));
    for (int x = 0; x < width; ++x) {
      const int alpha = 255 - maskRow[x];
      row[x] = qRgba((tint.red() * alpha + 127) / 255, (tint.green() * alpha + 127) / 255,
                     (tint.blue() * alpha + 127) / 255, alpha);
    }
  }

  if (!inFace.title.isEmpty()) {
    QPainter painter(&overlay);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setFont(inFace.font);
    const bool live = inFace.tintIndex == kJellyActiveTint;
    painter.setPen(live ? QColor(Qt::white) : QColor(kGreyTitle, kGreyTitle, kGreyTitle));
    QRect titleBox(0, 0, width, height);
    if (inFace.loweredTitle) titleBox.setBottom(titleBox.bottom() - kLoweredTitleLift);
    painter.drawText(titleBox, Qt::AlignCenter | Qt::TextSingleLine, inFace.title);
  }
  return overlay;
}

QImage RenderJellyButton(const QImage& inBackground, const QImage& inShape, const JellyFace& inFace) {
  QImage result = inBackground.convertToFormat(QImage::Format_RGB32);
  if (result.isNull()) return result;
  const QImage overlay = RenderJellyOverlay(result.size(), inShape, inFace);
  if (overlay.isNull()) return result;
  QPainter painter(&result);
  painter.drawImage(0, 0, overlay);
  return result;
}

}  // namespace tavrel

CJellyButton::CJellyButton(const LLayoutItem& inItem)
    : LControl(inItem),
      mTextTraitsID(static_cast<std::int16_t>(inItem.Int("textTraits", 0))),
      mLoweredTitle(static_cast<std::int16_t>(inItem.Int("loweredTitle", 0))) {
  Setup();
}

CJellyButton::CJellyButton(PaneIDT inPaneID, QWidget* inSuperView, const QString& inTitle, MessageT inMessage)
    : LControl(inPaneID, inSuperView) {
  if (inMessage != 0) SetValueMessage(inMessage);
  SetDescriptor(inTitle);
  Setup();
}

void CJellyButton::Setup() {
  // The window shows through around the shape.
  setAttribute(Qt::WA_OpaquePaintEvent, false);
  setAttribute(Qt::WA_NoSystemBackground);
  setAutoFillBackground(false);
  setFocusPolicy(Qt::NoFocus);
  setCursor(Qt::PointingHandCursor);
}

int CJellyButton::TintIndex() const {
  return IsEnabled() && IsVisible() && IsActive() ? tavrel::kJellyActiveTint : tavrel::kJellyInactiveTint;
}

void CJellyButton::SimulateHotSpotClick() {
  if (!IsEnabled()) return;
  BroadcastValueMessage();
}

void CJellyButton::DrawSelf() {
  QPainter* painter = ActivePainter();
  if (!painter) return;
  const QImage shape = tav::ui::GetPicture(tavrel::kJellyShapePicture);
  if (shape.isNull()) return;
  tavrel::JellyFace face;
  face.tintIndex = TintIndex();
  face.pushed = mPushed;
  face.title = GetDescriptor();
  face.font = font();
  face.font.setBold(true);
  face.loweredTitle = mLoweredTitle != 0;
  const QImage overlay = tavrel::RenderJellyOverlay(size(), shape, face);
  if (!overlay.isNull()) painter->drawImage(0, 0, overlay);
}

void CJellyButton::SetPushed(bool inPushed) {
  if (mPushed == inPushed) return;
  mPushed = inPushed;
  Draw();
}

void CJellyButton::ClickSelf(const SMouseDown&) {
  if (IsEnabled()) SetPushed(true);
}

void CJellyButton::MouseTracked(const SMouseDown&, bool inInside) {
  if (IsEnabled()) SetPushed(inInside);
}

void CJellyButton::MouseReleased(const SMouseDown&, bool inInside) {
  const bool wasPushed = mPushed;
  SetPushed(false);
  if (wasPushed && inInside && IsEnabled()) BroadcastValueMessage();
}
