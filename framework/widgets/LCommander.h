// The command chain: application, document, window, focused pane. The current target gets
// key presses and commands first; what it does not handle goes to its super-commander.
#pragma once

#include <string>
#include <vector>

#include <QString>
#include <Qt>

#include "framework/widgets/LTypes.h"

class QKeyEvent;
class LAction;

// Commands of the framework; the program's own commands are four-character codes.
inline constexpr CommandT kCmdNothing = 0;
inline constexpr CommandT kCmdAbout = 1;
inline constexpr CommandT kCmdNew = 2;
inline constexpr CommandT kCmdOpen = 3;
inline constexpr CommandT kCmdClose = 4;
inline constexpr CommandT kCmdSave = 5;
inline constexpr CommandT kCmdSaveAs = 6;
inline constexpr CommandT kCmdRevert = 7;
inline constexpr CommandT kCmdQuit = 8;
inline constexpr CommandT kCmdDelete = 15;

// Character codes of the keys that have no printable character.
inline constexpr std::uint16_t kHomeChar = 1;
inline constexpr std::uint16_t kEnterChar = 3;
inline constexpr std::uint16_t kEndChar = 4;
inline constexpr std::uint16_t kBackspaceChar = 8;
inline constexpr std::uint16_t kTabChar = 9;
inline constexpr std::uint16_t kPageUpChar = 11;
inline constexpr std::uint16_t kPageDownChar = 12;
inline constexpr std::uint16_t kReturnChar = 13;
inline constexpr std::uint16_t kEscapeChar = 27;
inline constexpr std::uint16_t kLeftArrowChar = 28;
inline constexpr std::uint16_t kRightArrowChar = 29;
inline constexpr std::uint16_t kUpArrowChar = 30;
inline constexpr std::uint16_t kDownArrowChar = 31;
inline constexpr std::uint16_t kSpaceChar = 32;
inline constexpr std::uint16_t kForwardDeleteChar = 127;

struct SKeyPress {
  std::uint16_t charCode = 0;  // the codes above, or the character (UTF-16) typed
  int key = 0;                 // Qt::Key
  Qt::KeyboardModifiers modifiers;
  QString text;
  bool autoRepeat = false;

  static SKeyPress FromQt(const QKeyEvent& inEvent);
};

struct SCommandStatus {
  bool enabled = false;
  bool usesMark = false;
  bool marked = false;
  QString name;  // empty keeps the menu item's own text
};

class LCommander {
 public:
  explicit LCommander(LCommander* inSuper = nullptr);
  virtual ~LCommander();
  LCommander(const LCommander&) = delete;
  LCommander& operator=(const LCommander&) = delete;

  LCommander* GetSuperCommander() const { return mSuperCommander; }
  virtual void SetSuperCommander(LCommander* inSuper);
  const std::vector<LCommander*>& GetSubCommanders() const { return mSubCommanders; }

  // The current target; the chain from it up is where keys and commands go.
  static LCommander* GetTarget() { return sTarget; }
  // Makes inNewTarget the target (null: none); answers false when it refuses.
  static bool SwitchTarget(LCommander* inNewTarget);
  bool IsTarget() const { return sTarget == this; }
  // True when this commander is the target or above it in the chain.
  bool IsOnDuty() const;

  // Attachments first (for attachable commanders), then HandleKeyPress, then the super-commander.
  virtual bool ProcessKeyPress(const SKeyPress& inKey);
  virtual bool HandleKeyPress(const SKeyPress& inKey);

  // Status and execution: what a commander does not know goes to its super-commander;
  // at the top an unknown command is disabled and not handled.
  virtual void FindCommandStatus(CommandT inCommand, SCommandStatus& ioStatus);
  virtual bool ObeyCommand(CommandT inCommand, void* ioParam = nullptr);
  // From the target (or from this commander when there is none) up the chain.
  static SCommandStatus StatusOfCommand(CommandT inCommand);
  static bool ProcessCommand(CommandT inCommand, void* ioParam = nullptr);

  // An undoable change that has been done: the first undoer up the chain keeps it; with
  // none, the action is deleted.
  void PostAction(LAction* inAction);

  // Command status may have changed: the menu bar asks again on the next pass.
  static void SetUpdateCommandStatus(bool inUpdate) { sUpdateCommandStatus = inUpdate; }
  static bool GetUpdateCommandStatus() { return sUpdateCommandStatus; }

 protected:
  // Asked before becoming or ceasing to be on duty.
  virtual bool AllowBeTarget(LCommander* /*inNewTarget*/) { return true; }
  virtual bool AllowDontBeTarget(LCommander* /*inNewTarget*/) { return true; }
  virtual void BeTarget() {}
  virtual void DontBeTarget() {}
  virtual void PutOnDuty(LCommander* /*inNewTarget*/) {}
  virtual void TakeOffDuty() {}

 private:
  static LCommander* sTarget;
  static bool sUpdateCommandStatus;
  LCommander* mSuperCommander = nullptr;
  std::vector<LCommander*> mSubCommanders;
};
