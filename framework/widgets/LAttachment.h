// Attachments: small objects hung on a pane (or any attachable) that hear the messages the
// host sends them and may veto the host's own handling of the message.
#pragma once

#include <memory>
#include <vector>

#include "framework/widgets/LTypes.h"

// Messages a host sends to its attachments.
inline constexpr MessageT kAnyMessage = 0;
inline constexpr MessageT kEventMessage = 810;
inline constexpr MessageT kDrawMessage = 811;          // ioParam: the QPainter* of the pass
inline constexpr MessageT kClickMessage = 812;         // ioParam: SMouseDown*
inline constexpr MessageT kAdjustCursorMessage = 813;  // ioParam: SMouseDown*
inline constexpr MessageT kKeyPressMessage = 814;      // ioParam: SKeyPress*
inline constexpr MessageT kMouseEnteredMessage = 950;  // ioParam: tav::Point* (local)
inline constexpr MessageT kMouseWithinMessage = 951;
inline constexpr MessageT kMouseLeftMessage = 952;

class LAttachable;

// The common base of what a layout may create: panes and attachments.
class LLayoutObject {
 public:
  virtual ~LLayoutObject() = default;
};

class LAttachment : public LLayoutObject {
 public:
  // inMessage kAnyMessage hears every message. inExecuteHost is the answer for the host
  // when the attachment hears a message: false vetoes the host's own handling.
  explicit LAttachment(MessageT inMessage = kAnyMessage, bool inExecuteHost = true);
  ~LAttachment() override;

  // Called by the host; answers whether the host should go on with its own handling.
  virtual bool Execute(MessageT inMessage, void* ioParam);

  MessageT GetMessage() const { return mMessage; }
  void SetMessage(MessageT inMessage) { mMessage = inMessage; }
  bool GetExecuteHost() const { return mExecuteHost; }
  void SetExecuteHost(bool inExecuteHost) { mExecuteHost = inExecuteHost; }
  LAttachable* GetOwnerHost() const { return mOwnerHost; }
  virtual void SetOwnerHost(LAttachable* inHost) { mOwnerHost = inHost; }

 protected:
  // The attachment's work; may change mExecuteHost for this one message.
  virtual void ExecuteSelf(MessageT inMessage, void* ioParam) = 0;

  MessageT mMessage;
  bool mExecuteHost;
  LAttachable* mOwnerHost = nullptr;
};

class LAttachable : public LLayoutObject {
 public:
  LAttachable() = default;
  ~LAttachable() override;
  LAttachable(const LAttachable&) = delete;
  LAttachable& operator=(const LAttachable&) = delete;

  // The host owns the attachment unless inOwned is false; inBefore null adds at the end.
  void AddAttachment(LAttachment* inAttachment, LAttachment* inBefore = nullptr, bool inOwned = true);
  // Gives ownership back to the caller.
  void RemoveAttachment(LAttachment* inAttachment);
  // Every attachment hears the message in order; false when any of them vetoed.
  bool ExecuteAttachments(MessageT inMessage, void* ioParam);
  std::vector<LAttachment*> GetAttachments() const;

 private:
  struct Entry {
    LAttachment* attachment;
    bool owned;
  };
  std::vector<Entry> mAttachments;
  std::shared_ptr<bool> mAlive = std::make_shared<bool>(true);
};
