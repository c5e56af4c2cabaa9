// The appearance layer: one process-wide object that gives the program's drawing its
// colours, text styles and cursors by number, and the look of the whole program. The
// installed WindowsAppearance maps them onto the Qt style and palette.
#pragma once

#include <memory>

#include <QColor>
#include <QCursor>
#include <QFont>

class QApplication;
class QPainter;
class QRect;
class QWidget;

// Appearance colours.
inline constexpr int kAppearanceGridLine = 2;
inline constexpr int kAppearanceBar = 9;
inline constexpr int kAppearanceListBackground = 25;
inline constexpr int kAppearanceActiveCell = 45;
inline constexpr int kAppearanceInactiveCell = 47;
// Text styles.
inline constexpr int kTextStyleActiveCaption = 9;
inline constexpr int kTextStyleInactiveCaption = 10;
// Cursors.
inline constexpr int kCursorArrow = 0;
inline constexpr int kCursorTextBeam = 4;
inline constexpr int kCursorBusy = 7;
inline constexpr int kCursorProgram202 = 8;
inline constexpr int kCursorProgram201 = 9;
inline constexpr int kCursorSizeWestEast = 17;
inline constexpr int kCursorSizeNWSE = 1000;
inline constexpr int kCursorSizeNESW = 1001;
inline constexpr int kCursorSizeWestEast2 = 1002;
inline constexpr int kCursorSizeNorthSouth = 1003;
inline constexpr int kCursorSizeAll = 1004;

class CAppearance {
 public:
  virtual ~CAppearance() = default;

  // The installed appearance (a WindowsAppearance until another is installed).
  static CAppearance& Get();
  static void Install(std::unique_ptr<CAppearance> inAppearance);

  // A colour by appearance number; unknown numbers give the window background.
  virtual QColor Color(int inColorNumber) const = 0;
  virtual QFont TextStyleFont(int inStyle) const = 0;
  virtual QColor TextStyleColor(int inStyle) const = 0;
  virtual QCursor Cursor(int inCursorNumber) const = 0;

  // Sets the pane's cursor by number.
  void SetCursor(QWidget& ioWidget, int inCursorNumber) const;
  // Fills with the list background (colour 25).
  virtual void EraseRect(QPainter& ioPainter, const QRect& inRect) const;
  // The look of every widget of the program: style, palette, fonts.
  virtual void ApplyLook(QApplication& ioApplication) const = 0;

  // RGB with 16 bits per channel.
  static QColor FromRGB16(std::uint16_t inRed, std::uint16_t inGreen, std::uint16_t inBlue);
};

class WindowsAppearance : public CAppearance {
 public:
  QColor Color(int inColorNumber) const override;
  QFont TextStyleFont(int inStyle) const override;
  QColor TextStyleColor(int inStyle) const override;
  QCursor Cursor(int inCursorNumber) const override;
  void ApplyLook(QApplication& ioApplication) const override;
};
