#include "framework/widgets/StDrawingContext.h"

#include <QFontDatabase>
#include <QFontMetrics>
#include <QGuiApplication>

#include "framework/widgets/CAppearance.h"
#include "framework/widgets/LPane.h"

namespace {

StDrawingContext* gCurrent = nullptr;

}  // namespace

StDrawingContext::StDrawingContext(LPane& inPane) : mPrevious(gCurrent), mPane(&inPane), mFont(inPane.font()) {
  gCurrent = this;
  mPainter = inPane.ActivePainter();
  if (mPainter != nullptr) {
    mPainter->save();
    const QPoint origin = inPane.LocalToWidget(QPoint(0, 0));
    mPainter->translate(origin);
    mPainter->setFont(mFont);
  }
}

StDrawingContext::StDrawingContext(QPaintDevice& ioDevice) : mPrevious(gCurrent) {
  gCurrent = this;
  mOwnPainter.emplace(&ioDevice);
  mPainter = &*mOwnPainter;
  if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr) mFont = QGuiApplication::font();
  mPainter->setFont(mFont);
}

StDrawingContext::~StDrawingContext() {
  if (mPainter != nullptr && !mOwnPainter) mPainter->restore();
  mOwnPainter.reset();
  gCurrent = mPrevious;
}

StDrawingContext* StDrawingContext::Current() { return gCurrent; }

QFont StDrawingContext::MakeFont(const SFontSpec& inSpec, const QFont& inCurrent) {
  QFont font = inCurrent;
  switch (inSpec.choice) {
    case EFontChoice::Arial:
      font = QFont(QStringLiteral("Arial"));
      // fontconfig hands over a metric-compatible sans font when Arial is not installed.
      font.setStyleHint(QFont::SansSerif);
      break;
    case EFontChoice::IconTitle:
      font = qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr
                 ? QFontDatabase::systemFont(QFontDatabase::SmallestReadableFont)
                 : QFont();
      if (font.pointSizeF() < 8) font.setPointSize(8);
      break;
    case EFontChoice::Current:
      break;
  }
  font.setPointSize(inSpec.pointSize == -1 ? 8 : std::max(1, inSpec.pointSize));
  font.setWeight(static_cast<QFont::Weight>(std::clamp(inSpec.weight, 100, 900)));
  font.setItalic(inSpec.italic);
  font.setUnderline(inSpec.underline);
  return font;
}

void StDrawingContext::SelectFont(const SFontSpec& inSpec) {
  mFont = MakeFont(inSpec, mFont);
  if (mPainter != nullptr) mPainter->setFont(mFont);
}

int StDrawingContext::TextWidth(const QString& inText) const { return QFontMetrics(mFont).horizontalAdvance(inText); }

int StDrawingContext::TextHeight() const { return QFontMetrics(mFont).height(); }

void StDrawingContext::SetPen(const QColor& inColor, int inWidth) {
  if (mPainter != nullptr) mPainter->setPen(QPen(inColor, inWidth));
}

void StDrawingContext::SetBrush(const QColor& inColor) {
  if (mPainter != nullptr) mPainter->setBrush(inColor);
}

void StDrawingContext::SetNoBrush() {
  if (mPainter != nullptr) mPainter->setBrush(Qt::NoBrush);
}

void StDrawingContext::FillRect(const QRect& inRect, const QColor& inColor) {
  if (mPainter != nullptr) mPainter->fillRect(inRect, inColor);
}

void StDrawingContext::FrameRect(const QRect& inRect) {
  if (mPainter == nullptr || inRect.isEmpty()) return;
  // A one-pixel pen outlines inside the rectangle, as frames always did.
  const QBrush old = mPainter->brush();
  mPainter->setBrush(Qt::NoBrush);
  mPainter->drawRect(inRect.adjusted(0, 0, -1, -1));
  mPainter->setBrush(old);
}

void StDrawingContext::EraseRect(const QRect& inRect) {
  if (mPainter != nullptr) CAppearance::Get().EraseRect(*mPainter, inRect);
}

void StDrawingContext::DrawLine(QPoint inFrom, QPoint inTo) {
  if (mPainter != nullptr) mPainter->drawLine(inFrom, inTo);
}

void StDrawingContext::DrawText(const QRect& inBox, const QString& inText, Qt::Alignment inAlignment) {
  if (mPainter != nullptr) mPainter->drawText(inBox, static_cast<int>(inAlignment), inText);
}

std::optional<QColor> StDrawingContext::ClassicColor(std::int32_t inConstant) {
  switch (inConstant) {
    case 30: return QColor(0xFF, 0xFF, 0xFF);
    case 33: return QColor(0x00, 0x00, 0x00);
    case 69: return QColor(0xFF, 0xFF, 0x00);
    case 137: return QColor(0xFF, 0x00, 0xFF);
    case 205: return QColor(0xFF, 0x00, 0x00);
    case 273: return QColor(0x00, 0xFF, 0xFF);
    case 341: return QColor(0x00, 0xFF, 0x00);
    case 409: return QColor(0x00, 0x00, 0xFF);
    default: break;
  }
  return std::nullopt;
}
