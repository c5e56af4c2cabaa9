#include "framework/widgets/LCommander.h"

#include <algorithm>

#include <QKeyEvent>

#include "framework/widgets/LAttachment.h"
#include "framework/widgets/LStdAttachments.h"

LCommander* LCommander::sTarget = nullptr;
bool LCommander::sUpdateCommandStatus = true;

SKeyPress SKeyPress::FromQt(const QKeyEvent& inEvent) {
  SKeyPress key;
  key.key = inEvent.key();
  key.modifiers = inEvent.modifiers();
  key.text = inEvent.text();
  key.autoRepeat = inEvent.isAutoRepeat();
  switch (inEvent.key()) {
    case Qt::Key_Home: key.charCode = kHomeChar; break;
    case Qt::Key_End: key.charCode = kEndChar; break;
    case Qt::Key_Backspace: key.charCode = kBackspaceChar; break;
    case Qt::Key_Tab: key.charCode = kTabChar; break;
    case Qt::Key_PageUp: key.charCode = kPageUpChar; break;
    case Qt::Key_PageDown: key.charCode = kPageDownChar; break;
    case Qt::Key_Return: key.charCode = kReturnChar; break;
    case Qt::Key_Enter: key.charCode = kEnterChar; break;
    case Qt::Key_Escape:
    case Qt::Key_Clear: key.charCode = kEscapeChar; break;
    case Qt::Key_Left: key.charCode = kLeftArrowChar; break;
    case Qt::Key_Right: key.charCode = kRightArrowChar; break;
    case Qt::Key_Up: key.charCode = kUpArrowChar; break;
    case Qt::Key_Down: key.charCode = kDownArrowChar; break;
    case Qt::Key_Space: key.charCode = kSpaceChar; break;
    case Qt::Key_Delete: key.charCode = kForwardDeleteChar; break;
    default:
      if (!key.text.isEmpty()) key.charCode = key.text.at(0).unicode();
      break;
  }
  return key;
}

LCommander::LCommander(LCommander* inSuper) { SetSuperCommander(inSuper); }

LCommander::~LCommander() {
  // Subcommanders outlive their super only briefly (Qt deletes children after the parent's
  // destructor has run); they must not point at a dead commander meanwhile.
  for (LCommander* sub : std::vector<LCommander*>(mSubCommanders)) sub->mSuperCommander = nullptr;
  if (IsOnDuty()) {
    LCommander* next = mSuperCommander;
    sTarget = nullptr;
    if (next != nullptr) SwitchTarget(next);
  }
  if (mSuperCommander != nullptr) std::erase(mSuperCommander->mSubCommanders, this);
}

void LCommander::SetSuperCommander(LCommander* inSuper) {
  if (inSuper == mSuperCommander) return;
  if (mSuperCommander != nullptr) std::erase(mSuperCommander->mSubCommanders, this);
  mSuperCommander = inSuper;
  if (inSuper != nullptr) inSuper->mSubCommanders.push_back(this);
}

bool LCommander::IsOnDuty() const {
  for (const LCommander* c = sTarget; c != nullptr; c = c->mSuperCommander) {
    if (c == this) return true;
  }
  return false;
}

bool LCommander::SwitchTarget(LCommander* inNewTarget) {
  if (inNewTarget == sTarget) return true;
  LCommander* old = sTarget;
  if (old != nullptr && !old->AllowDontBeTarget(inNewTarget)) return false;
  if (inNewTarget != nullptr && !inNewTarget->AllowBeTarget(inNewTarget)) return false;

  // Commanders on the old chain but not the new one go off duty, from the bottom up.
  auto onChain = [](const LCommander* inTop, const LCommander* inWhich) {
    for (const LCommander* c = inTop; c != nullptr; c = c->mSuperCommander) {
      if (c == inWhich) return true;
    }
    return false;
  };
  if (old != nullptr) old->DontBeTarget();
  for (LCommander* c = old; c != nullptr; c = c->mSuperCommander) {
    if (!onChain(inNewTarget, c)) c->TakeOffDuty();
  }
  sTarget = inNewTarget;
  for (LCommander* c = inNewTarget; c != nullptr; c = c->mSuperCommander) {
    if (!onChain(old, c)) c->PutOnDuty(inNewTarget);
  }
  if (inNewTarget != nullptr) inNewTarget->BeTarget();
  SetUpdateCommandStatus(true);
  return true;
}

bool LCommander::ProcessKeyPress(const SKeyPress& inKey) {
  SetUpdateCommandStatus(true);
  if (auto* attachable = dynamic_cast<LAttachable*>(this)) {
    SKeyPress key = inKey;
    if (!attachable->ExecuteAttachments(kKeyPressMessage, &key)) return true;
  }
  if (HandleKeyPress(inKey)) return true;
  return mSuperCommander != nullptr && mSuperCommander->ProcessKeyPress(inKey);
}

bool LCommander::HandleKeyPress(const SKeyPress&) { return false; }

void LCommander::FindCommandStatus(CommandT inCommand, SCommandStatus& ioStatus) {
  if (mSuperCommander != nullptr) {
    mSuperCommander->FindCommandStatus(inCommand, ioStatus);
  } else {
    ioStatus.enabled = false;
  }
}

bool LCommander::ObeyCommand(CommandT inCommand, void* ioParam) {
  return mSuperCommander != nullptr && mSuperCommander->ObeyCommand(inCommand, ioParam);
}

SCommandStatus LCommander::StatusOfCommand(CommandT inCommand) {
  SCommandStatus status;
  SCommandStatusQuery query{inCommand, &status};
  // Attachments on the chain (an undoer) answer before the commanders themselves.
  for (LCommander* c = sTarget; c != nullptr; c = c->mSuperCommander) {
    auto* attachable = dynamic_cast<LAttachable*>(c);
    if (attachable != nullptr && !attachable->ExecuteAttachments(kCommandStatusMessage, &query)) return status;
  }
  if (sTarget != nullptr) sTarget->FindCommandStatus(inCommand, status);
  return status;
}

bool LCommander::ProcessCommand(CommandT inCommand, void* ioParam) {
  SetUpdateCommandStatus(true);
  SCommandStatus status;
  SCommandStatusQuery query{inCommand, &status};
  for (LCommander* c = sTarget; c != nullptr; c = c->mSuperCommander) {
    auto* attachable = dynamic_cast<LAttachable*>(c);
    if (attachable != nullptr && !attachable->ExecuteAttachments(kObeyCommandMessage, &query)) return true;
  }
  return sTarget != nullptr && sTarget->ObeyCommand(inCommand, ioParam);
}

void LCommander::PostAction(LAction* inAction) {
  if (inAction == nullptr) return;
  SetUpdateCommandStatus(true);
  for (LCommander* c = this; c != nullptr; c = c->mSuperCommander) {
    auto* attachable = dynamic_cast<LAttachable*>(c);
    if (attachable != nullptr && !attachable->ExecuteAttachments(kPostActionMessage, inAction)) return;
  }
  delete inAction;
}
