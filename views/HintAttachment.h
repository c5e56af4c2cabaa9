// The hover hint of one pane (class id 'Hint' in layouts, attribute "text"): hears the
// tracker's enter/within/leave messages and the pane's clicks and key presses, and shows
// or hides the window's hint box (CHintView) by the hint's timing.
#pragma once

#include <QPoint>
#include <QString>

#include "framework/widgets/LAttachment.h"
#include "views/HintTiming.h"

class LLayoutItem;
class QWidget;
class LPane;
class CHintView;

class LHintAttachment : public LAttachment {
 public:
  explicit LHintAttachment(const LLayoutItem& inItem);
  explicit LHintAttachment(const QString& inText);

  const QString& GetText() const { return mText; }

 protected:
  void ExecuteSelf(MessageT inMessage, void* ioParam) override;

 private:
  LPane* HostPane() const;

  QString mText;
  tavrel::HintTimer mTimer;
  QPoint mMouseInWindow;
};

// The window's hint box, or null.
CHintView* FindHintView(QWidget* inWindow);
