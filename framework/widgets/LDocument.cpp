#include "framework/widgets/LDocument.h"

#include <algorithm>

#include "framework/core/UFileTypeTranslator.h"
#include "framework/widgets/LApplication.h"
#include "framework/widgets/LWindow.h"
#include "platform/client/FileSpec.h"
#include "platform/ui/Modal.h"

LDocument::LDocument(LCommander* inSuper) : LCommander(inSuper), mApplication(dynamic_cast<LDocApplication*>(inSuper)) {
  if (mApplication != nullptr) mApplication->mDocuments.insert(mApplication->mDocuments.begin(), this);
}

LDocument::~LDocument() {
  if (mApplication != nullptr) std::erase(mApplication->mDocuments, this);
  if (IsOnDuty()) SwitchTarget(GetSuperCommander());
  bool regularLeft = false;
  for (LWindow* window : LWindow::Windows()) {
    if (window->GetSuperCommander() == this) {
      window->SetSuperCommander(nullptr);
      window->DoClose();
    } else if (window->IsRegularWindow() && window->isVisible()) {
      regularLeft = true;
    }
  }
  if (!regularLeft && mApplication != nullptr) mApplication->NoRegularWindowLeft();
}

void LDocument::SetModified(bool inModified) {
  if (mIsModified != inModified) SetUpdateCommandStatus(true);
  mIsModified = inModified;
}

void LDocument::MakeCurrent() {
  for (LWindow* window : LWindow::Windows()) {
    if (window->GetSuperCommander() == this) window->Select();
  }
}

bool LDocument::AskSaveAs() {
  tav::ui::PutFileRequest request;
  request.caption = "Save As";
  request.defaultName = GetDescriptor().toStdString();
  request.filter = LDocApplication::SaveFilterForType(GetFileType());
  const std::string path = tav::ui::ChooseFileToSave(request);
  if (path.empty()) return false;
  tav::FSSpec spec;
  if (!tav::client::SetSpecName(path, spec.name)) {
    tav::ui::MessageBoxRequest box;
    box.icon = tav::ui::AlertIcon::Caution;
    box.text = "The document cannot be saved there because the path is longer than 255 bytes:\n" + path;
    tav::ui::ShowMessageBox(box);
    return false;
  }
  DoAESave(spec, GetFileType());
  return true;
}

bool LDocument::SaveBeforeClosing(bool inQuitting, std::int32_t inSaveOption) {
  if (!IsModified() || inSaveOption == kNoSaveOption) return true;
  if (inSaveOption == kAskSaveOption) {
    MakeCurrent();
    switch (tav::ui::AskSaveChanges({GetDescriptor().toStdString(), inQuitting})) {
      case tav::ui::SaveChangesAnswer::Cancel: return false;
      case tav::ui::SaveChangesAnswer::DontSave: return true;
      case tav::ui::SaveChangesAnswer::Save: break;
    }
  }
  // A save that throws leaves the document open; the exception goes on to the caller.
  if (IsFileSpecified()) {
    DoSave();
  } else if (!AskSaveAs()) {
    return false;
  }
  return !IsModified();
}

bool LDocument::AttemptQuitSelf(std::int32_t inSaveOption) {
  if (!SaveBeforeClosing(true, inSaveOption)) return false;
  Close();
  return true;
}

bool LDocument::AttemptClose(bool inQuitting) {
  if (!SaveBeforeClosing(inQuitting, kAskSaveOption)) return false;
  Close();
  return true;
}

void LDocument::Close() { delete this; }

void LDocument::FindCommandStatus(CommandT inCommand, SCommandStatus& ioStatus) {
  switch (inCommand) {
    case kCmdClose:
    case kCmdSaveAs:
      ioStatus.enabled = true;
      return;
    case kCmdSave:
      ioStatus.enabled = IsModified() || !IsFileSpecified();
      return;
    case kCmdRevert:
      ioStatus.enabled = IsModified() && IsFileSpecified();
      return;
    default:
      LCommander::FindCommandStatus(inCommand, ioStatus);
      return;
  }
}

bool LDocument::ObeyCommand(CommandT inCommand, void* ioParam) {
  switch (inCommand) {
    case kCmdClose:
      AttemptClose(false);
      return true;
    case kCmdSave:
      if (IsFileSpecified()) {
        DoSave();
      } else {
        AskSaveAs();
      }
      return true;
    case kCmdSaveAs:
      AskSaveAs();
      return true;
    case kCmdRevert: {
      tav::ui::MessageBoxRequest box;
      box.icon = tav::ui::AlertIcon::Caution;
      box.buttons = tav::ui::AlertButtons::OkCancel;
      box.text = "Revert to the saved version of \"" + GetDescriptor().toStdString() + "\"? Your changes will be lost.";
      if (tav::ui::ShowMessageBox(box) == tav::ui::ModalAnswer::Ok) DoRevert();
      return true;
    }
    default:
      return LCommander::ObeyCommand(inCommand, ioParam);
  }
}
