// The framework's attachments that layouts may hang on panes.
#pragma once

#include <memory>
#include <vector>

#include <QColor>
#include <QString>

#include "framework/widgets/LAttachment.h"
#include "framework/widgets/LCommander.h"

class LLayoutItem;

// 'PPer', 'PPtb': erases the host's frame before it draws, with an appearance colour
// ("color"; 25, the list background, for 'PPer' and the window background for 'PPtb').
class LEraseAttachment : public LAttachment {
 public:
  explicit LEraseAttachment(int inAppearanceColor = 25);
  explicit LEraseAttachment(const LLayoutItem& inItem);

 protected:
  void ExecuteSelf(MessageT inMessage, void* ioParam) override;

 private:
  int mAppearanceColor;
};

// 'cers': erases the host's frame with a colour, "rgb": [red, green, blue] of 16 bits each.
class LColorEraseAttachment : public LAttachment {
 public:
  explicit LColorEraseAttachment(const QColor& inColor);
  explicit LColorEraseAttachment(const LLayoutItem& inItem);
  const QColor& GetColor() const { return mColor; }

 protected:
  void ExecuteSelf(MessageT inMessage, void* ioParam) override;

 private:
  QColor mColor;
};

// 'ksca': scrolls the view it hangs on with the arrow keys ("step" pixels, 16 unless
// given), Page Up/Down (a frame less one step), Home and End; the host does not see the
// keys it used.
class LKeyScrollAttachment : public LAttachment {
 public:
  explicit LKeyScrollAttachment(int inStep = 16);
  explicit LKeyScrollAttachment(const LLayoutItem& inItem);

 protected:
  void ExecuteSelf(MessageT inMessage, void* ioParam) override;

 private:
  int mStep;
};

// An undoable change: done once when posted, then undone and redone by the undoer.
class LAction {
 public:
  virtual ~LAction() = default;
  virtual QString Name() const = 0;
  virtual void Undo() = 0;
  virtual void Redo() = 0;
};

inline constexpr CommandT kCmdUndo = 9;
inline constexpr MessageT kPostActionMessage = 816;      // ioParam: LAction*, ownership passes
inline constexpr MessageT kCommandStatusMessage = 815;  // ioParam: SCommandStatusQuery*
inline constexpr MessageT kObeyCommandMessage = 817;    // ioParam: SCommandStatusQuery*

struct SCommandStatusQuery {
  CommandT command = 0;
  SCommandStatus* status = nullptr;
};

// 'undo': keeps the last action posted to its host (a commander) and answers the Undo
// command, which toggles between undoing and redoing it.
class LUndoer : public LAttachment {
 public:
  LUndoer();
  explicit LUndoer(const LLayoutItem& inItem);
  bool CanUndo() const { return mAction && !mUndone; }
  bool CanRedo() const { return mAction && mUndone; }

 protected:
  void ExecuteSelf(MessageT inMessage, void* ioParam) override;

 private:
  std::unique_ptr<LAction> mAction;
  bool mUndone = false;
};
