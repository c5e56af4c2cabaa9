// The hint box: one per window (pane id '@hnt'), pale yellow with the hint's text, placed
// next to the pointer by the hinted pane's attachment.
#pragma once

#include <QString>

#include "framework/widgets/LView.h"
#include "tav/Types.h"

inline constexpr PaneIDT kHintViewID = Code("@hnt");

class CHintView : public LView {
 public:
  explicit CHintView(QWidget* inWindow);

  // Sizes the box to the text, places it by the pointer (inMouse in the window's
  // coordinates), shows it and draws it at once.
  void ShowHint(const QString& inText, QPoint inMouse);
  const QString& GetText() const { return mText; }

  // The pointer's height; the platform's cursor size, 16 when it reports none.
  static std::int16_t PointerHeight();
  static QFont HintFont();

 protected:
  void DrawSelf() override;

 private:
  QString mText;
};
