#include "framework/widgets/CAppearance.h"

#include <QApplication>
#include <QFontDatabase>
#include <QPainter>
#include <QPalette>
#include <QStyleFactory>
#include <QWidget>

#include "platform/ui/ResourceFile.h"

namespace {

std::unique_ptr<CAppearance>& Installed() {
  static std::unique_ptr<CAppearance> appearance;
  return appearance;
}

QPalette CurrentPalette() {
  return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr ? QGuiApplication::palette() : QPalette();
}

// A cursor of the program's own from its resource file, with the hot spot at the centre.
QCursor ProgramCursor(std::int16_t inID, Qt::CursorShape inFallback) {
  const QImage image = tav::ui::GetPicture(inID);
  if (image.isNull()) return QCursor(inFallback);
  return QCursor(QPixmap::fromImage(image), image.width() / 2, image.height() / 2);
}

}  // namespace

CAppearance& CAppearance::Get() {
  if (!Installed()) Installed() = std::make_unique<WindowsAppearance>();
  return *Installed();
}

void CAppearance::Install(std::unique_ptr<CAppearance> inAppearance) { Installed() = std::move(inAppearance); }

void CAppearance::SetCursor(QWidget& ioWidget, int inCursorNumber) const { ioWidget.setCursor(Cursor(inCursorNumber)); }

void CAppearance::EraseRect(QPainter& ioPainter, const QRect& inRect) const {
  ioPainter.fillRect(inRect, Color(kAppearanceListBackground));
}

QColor CAppearance::FromRGB16(std::uint16_t inRed, std::uint16_t inGreen, std::uint16_t inBlue) {
  return QColor::fromRgba64(inRed, inGreen, inBlue, 0xFFFF);
}

QColor WindowsAppearance::Color(int inColorNumber) const {
  const QPalette palette = CurrentPalette();
  switch (inColorNumber) {
    case kAppearanceGridLine: return palette.color(QPalette::Active, QPalette::Mid);
    case kAppearanceBar: return palette.color(QPalette::Active, QPalette::Button);
    case kAppearanceListBackground: return palette.color(QPalette::Active, QPalette::Base);
    case kAppearanceActiveCell: return palette.color(QPalette::Active, QPalette::Highlight);
    case kAppearanceInactiveCell: {
      // A quiet version of the selection, still visible on the list background.
      const QColor base = palette.color(QPalette::Active, QPalette::Base);
      const QColor highlight = palette.color(QPalette::Active, QPalette::Highlight);
      return QColor((base.red() * 3 + highlight.red()) / 4, (base.green() * 3 + highlight.green()) / 4,
                    (base.blue() * 3 + highlight.blue()) / 4);
    }
    default: break;
  }
  return palette.color(QPalette::Active, QPalette::Window);
}

QFont WindowsAppearance::TextStyleFont(int inStyle) const {
  QFont font = qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr
                   ? QFontDatabase::systemFont(QFontDatabase::TitleFont)
                   : QFont();
  if (inStyle == kTextStyleActiveCaption || inStyle == kTextStyleInactiveCaption) font.setBold(true);
  return font;
}

QColor WindowsAppearance::TextStyleColor(int inStyle) const {
  const QPalette palette = CurrentPalette();
  if (inStyle == kTextStyleInactiveCaption) return palette.color(QPalette::Disabled, QPalette::WindowText);
  return palette.color(QPalette::Active, QPalette::WindowText);
}

QCursor WindowsAppearance::Cursor(int inCursorNumber) const {
  switch (inCursorNumber) {
    case kCursorTextBeam: return QCursor(Qt::IBeamCursor);
    case kCursorBusy: return QCursor(Qt::WaitCursor);
    case kCursorProgram202: return ProgramCursor(202, Qt::OpenHandCursor);
    case kCursorProgram201: return ProgramCursor(201, Qt::ClosedHandCursor);
    case kCursorSizeWestEast:
    case kCursorSizeWestEast2: return QCursor(Qt::SizeHorCursor);
    case kCursorSizeNWSE: return QCursor(Qt::SizeFDiagCursor);
    case kCursorSizeNESW: return QCursor(Qt::SizeBDiagCursor);
    case kCursorSizeNorthSouth: return QCursor(Qt::SizeVerCursor);
    case kCursorSizeAll: return QCursor(Qt::SizeAllCursor);
    case kCursorArrow:
    default: break;
  }
  return QCursor(Qt::ArrowCursor);
}

void WindowsAppearance::ApplyLook(QApplication& ioApplication) const {
  // Fusion looks the same on every desktop; a light palette with one accent colour.
  if (QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion"))) ioApplication.setStyle(fusion);
  QPalette palette;
  const QColor window(0xEF, 0xEF, 0xF1);
  const QColor text(0x1E, 0x1F, 0x22);
  const QColor accent(0x2A, 0x6F, 0xD6);
  palette.setColor(QPalette::Window, window);
  palette.setColor(QPalette::WindowText, text);
  palette.setColor(QPalette::Base, QColor(0xFF, 0xFF, 0xFF));
  palette.setColor(QPalette::AlternateBase, QColor(0xF6, 0xF6, 0xF8));
  palette.setColor(QPalette::Text, text);
  palette.setColor(QPalette::Button, QColor(0xF8, 0xF8, 0xFA));
  palette.setColor(QPalette::ButtonText, text);
  palette.setColor(QPalette::Highlight, accent);
  palette.setColor(QPalette::HighlightedText, QColor(0xFF, 0xFF, 0xFF));
  palette.setColor(QPalette::Mid, QColor(0xC4, 0xC6, 0xCC));
  palette.setColor(QPalette::Dark, QColor(0x9A, 0x9C, 0xA3));
  palette.setColor(QPalette::Light, QColor(0xFF, 0xFF, 0xFF));
  palette.setColor(QPalette::ToolTipBase, QColor(0xFF, 0xFF, 0xDE));
  palette.setColor(QPalette::ToolTipText, text);
  palette.setColor(QPalette::PlaceholderText, QColor(0x80, 0x82, 0x88));
  palette.setColor(QPalette::Link, accent);
  for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
    palette.setColor(QPalette::Disabled, role, QColor(0x9A, 0x9C, 0xA3));
  }
  palette.setColor(QPalette::Inactive, QPalette::Highlight, QColor(0xB8, 0xCC, 0xEA));
  ioApplication.setPalette(palette);
}
