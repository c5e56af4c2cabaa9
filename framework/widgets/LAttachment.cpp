#include "framework/widgets/LAttachment.h"

#include <algorithm>

LAttachment::LAttachment(MessageT inMessage, bool inExecuteHost)
    : mMessage(inMessage), mExecuteHost(inExecuteHost) {}

LAttachment::~LAttachment() {
  if (mOwnerHost != nullptr) mOwnerHost->RemoveAttachment(this);
}

bool LAttachment::Execute(MessageT inMessage, void* ioParam) {
  if (mMessage != kAnyMessage && mMessage != inMessage) return true;
  const bool executeHost = mExecuteHost;
  ExecuteSelf(inMessage, ioParam);
  const bool answer = mExecuteHost;
  mExecuteHost = executeHost;  // a veto holds for this one message
  return answer;
}

LAttachable::~LAttachable() {
  *mAlive = false;
  const std::vector<Entry> entries = std::move(mAttachments);
  mAttachments.clear();
  for (const Entry& entry : entries) {
    entry.attachment->SetOwnerHost(nullptr);
    if (entry.owned) delete entry.attachment;
  }
}

void LAttachable::AddAttachment(LAttachment* inAttachment, LAttachment* inBefore, bool inOwned) {
  if (inAttachment == nullptr) return;
  if (inAttachment->GetOwnerHost() != nullptr) inAttachment->GetOwnerHost()->RemoveAttachment(inAttachment);
  auto where = std::find_if(mAttachments.begin(), mAttachments.end(),
                            [inBefore](const Entry& e) { return inBefore != nullptr && e.attachment == inBefore; });
  mAttachments.insert(where, Entry{inAttachment, inOwned});
  inAttachment->SetOwnerHost(this);
}

void LAttachable::RemoveAttachment(LAttachment* inAttachment) {
  const auto removed = std::erase_if(mAttachments, [inAttachment](const Entry& e) { return e.attachment == inAttachment; });
  if (removed > 0 && inAttachment->GetOwnerHost() == this) inAttachment->SetOwnerHost(nullptr);
}

std::vector<LAttachment*> LAttachable::GetAttachments() const {
  std::vector<LAttachment*> result;
  for (const Entry& entry : mAttachments) result.push_back(entry.attachment);
  return result;
}

bool LAttachable::ExecuteAttachments(MessageT inMessage, void* ioParam) {
  bool executeHost = true;
  const std::vector<LAttachment*> snapshot = GetAttachments();
  const std::shared_ptr<bool> alive = mAlive;
  for (LAttachment* attachment : snapshot) {
    if (!*alive) return false;
    const bool present = std::any_of(mAttachments.begin(), mAttachments.end(),
                                     [attachment](const Entry& e) { return e.attachment == attachment; });
    if (!present) continue;
    executeHost = attachment->Execute(inMessage, ioParam) && executeHost;
  }
  return executeHost;
}
