// Drawing contexts: a stack, the innermost current. A context bound to a pane draws with
// the painter of the pane's paint pass, in the pane's local coordinates (its scroll
// position taken into account); outside a paint pass it can still choose fonts and
// measure text, and drawing does nothing (ask the pane to Draw instead). A context may also
// draw into an image.
#pragma once

#include <cstdint>
#include <optional>

#include <QColor>
#include <QFont>
#include <QPainter>
#include <QString>

class LPane;
class QPaintDevice;

// Font choices: the current font, "Arial" (any sans font where there is none), the
// system's icon-title font.
enum class EFontChoice { Current = 0, Arial = 1, IconTitle = 2 };

struct SFontSpec {
  EFontChoice choice = EFontChoice::Current;
  int pointSize = -1;  // -1 means 8
  int weight = 400;    // 400 normal, 700 bold
  bool italic = false;
  bool underline = false;
};

class StDrawingContext {
 public:
  explicit StDrawingContext(LPane& inPane);
  // Draws into an image or other paint device, in its own coordinates.
  explicit StDrawingContext(QPaintDevice& ioDevice);
  ~StDrawingContext();
  StDrawingContext(const StDrawingContext&) = delete;
  StDrawingContext& operator=(const StDrawingContext&) = delete;

  static StDrawingContext* Current();

  bool IsDrawing() const { return mPainter != nullptr; }
  QPainter* Painter() const { return mPainter; }
  LPane* Pane() const { return mPane; }

  void SelectFont(const SFontSpec& inSpec);
  const QFont& Font() const { return mFont; }
  int TextWidth(const QString& inText) const;
  int TextHeight() const;

  void SetPen(const QColor& inColor, int inWidth = 1);
  void SetBrush(const QColor& inColor);
  void SetNoBrush();

  void FillRect(const QRect& inRect, const QColor& inColor);
  void FrameRect(const QRect& inRect);
  // Fills with the appearance's list background.
  void EraseRect(const QRect& inRect);
  void DrawLine(QPoint inFrom, QPoint inTo);
  void DrawText(const QRect& inBox, const QString& inText, Qt::Alignment inAlignment = Qt::AlignLeft | Qt::AlignVCenter);

  // The classic colour constants: 30 white, 33 black, 69 yellow, 137 magenta, 205 red,
  // 273 cyan, 341 green, 409 blue; nothing for others.
  static std::optional<QColor> ClassicColor(std::int32_t inConstant);
  // A font as the choice, size, weight and styles ask.
  static QFont MakeFont(const SFontSpec& inSpec, const QFont& inCurrent);

 private:
  StDrawingContext* mPrevious;
  LPane* mPane = nullptr;
  QPainter* mPainter = nullptr;
  std::optional<QPainter> mOwnPainter;
  QFont mFont;
};
