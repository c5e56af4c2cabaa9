// Windows: the top-level panes, each a commander between its panes and its document or
// the application. Built from numbered layouts ('wind', 'dlog', 'CWIN'); closing a window
// that belongs to a document asks the document to close (which may ask to save).
#pragma once

#include <QPointer>

#include "framework/widgets/LBroadcaster.h"
#include "framework/widgets/LCommander.h"
#include "framework/widgets/LView.h"
#include "platform/ui/Modal.h"

class QMenuBar;

// Layout attributes: "title", "frame" [left, top, width, height] (left and top on the
// screen, or "position": "center" / "stagger"), "minSize" [w, h], "resizable" (true),
// "menuBar" (true for 'wind').
class LWindow : public LView, public LCommander {
 public:
  explicit LWindow(LCommander* inSuperCommander = nullptr, bool inMenuBar = false);
  explicit LWindow(const LLayoutItem& inItem);
  ~LWindow() override;

  QString GetDescriptor() const { return windowTitle(); }
  void SetDescriptor(const QString& inTitle) { setWindowTitle(inTitle); }

  // Shows the window and brings it to the front, active.
  void Select();
  bool IsActiveWindow() const { return isActiveWindow(); }
  // A window the user works in (not a dialog, a floating panel or a hint).
  virtual bool IsRegularWindow() const { return true; }

  QWidget* SubPaneContainer() override;
  QMenuBar* MenuBar() const { return mMenuBar; }

  // Asks whoever owns the window to close it: its document when it has one, else itself.
  virtual void AttemptClose();
  // Hides the window and deletes it once control is back in the event loop.
  virtual void DoClose();

  void FindCommandStatus(CommandT inCommand, SCommandStatus& ioStatus) override;
  bool ObeyCommand(CommandT inCommand, void* ioParam = nullptr) override;

  // Every window of the framework still open, front first.
  static std::vector<LWindow*> Windows();

 protected:
  bool event(QEvent* inEvent) override;
  void closeEvent(QCloseEvent* inEvent) override;
  void resizeEvent(QResizeEvent* inEvent) override;

 private:
  void Build(const LLayoutItem* inItem, bool inMenuBar);

  LView* mContent = nullptr;
  QMenuBar* mMenuBar = nullptr;
  bool mClosing = false;
};

// 'dlog': a dialog box. It listens to every control inside it and passes each message on
// to its own listeners; message 900 (OK) or 901 (Cancel) ends a modal run. Return clicks
// the "defaultButton", Escape the "cancelButton" (pane ids).
class LDialogBox : public LWindow, public LListener, public LBroadcaster, public tav::ui::ModalSession {
 public:
  explicit LDialogBox(LCommander* inSuperCommander = nullptr);
  explicit LDialogBox(const LLayoutItem& inItem);

  bool IsRegularWindow() const override { return false; }
  void SetDefaultButton(PaneIDT inButtonID) { mDefaultButton = inButtonID; }
  void SetCancelButton(PaneIDT inButtonID) { mCancelButton = inButtonID; }

  void ListenToMessage(MessageT inMessage, void* ioParam) override;
  bool HandleKeyPress(const SKeyPress& inKey) override;

  // Runs the dialog through the modal seam until 900 or 901; answers the message.
  MessageT RunModal();
  bool IsDone() const { return mResult != 0; }
  MessageT GetResult() const { return mResult; }
  void ResetResult() { mResult = 0; }

  // ModalSession
  QWidget* SessionWindow() override { return this; }
  void EndSession(std::int32_t inMessage) override;
  bool IsSessionDone() const override { return IsDone(); }
  std::int32_t SessionResult() const override { return mResult; }

 protected:
  void FinishCreateSelf() override;
  void closeEvent(QCloseEvent* inEvent) override;

 private:
  PaneIDT mDefaultButton = kNoPaneID;
  PaneIDT mCancelButton = kNoPaneID;
  MessageT mResult = 0;
  bool mInSession = false;
};

// 'CWIN': a small window floating over the window that was in front when it was made,
// for tools that belong to that window; Escape closes it.
class LContextWindow : public LWindow {
 public:
  explicit LContextWindow(const LLayoutItem& inItem);
  bool IsRegularWindow() const override { return false; }
  bool HandleKeyPress(const SKeyPress& inKey) override;
};
