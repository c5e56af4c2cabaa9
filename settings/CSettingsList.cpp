/*
 * Lists the settings files of one kind, given by SSettingsListKind, and drives New, Edit and
 * Delete from three buttons in the containing window. The buttons are found by the kind's
 * messages, and each button reports back to ListenToMessage. New and Edit both go through
 * RequestSettings, the subclass's dialog. When a file is written, MarkFolderChanged makes the base
 * rescan on its next idle pass, so the list picks up the change. Only files of the kind's type
 * become items, and CheckSettingsFile decides which items are usable.
 */
#include "settings/CSettingsList.h"

#include "framework/widgets/LControl.h"
#include "framework/widgets/LWindow.h"
#include "platform/client/Platform.h"
#include "platform/ui/ResourceFile.h"
#include "settings/Alerts.h"
#include "settings/DefaultSettings.h"
#include "settings/EffectDragTask.h"
#include "settings/ListFolderNames.h"
#include "settings/SettingsFiles.h"
#include "tav/Errors.h"

namespace {

// Index in kFolderNamesList of the folder name used when ListFolderName gives none.
constexpr std::int16_t kSettingsFolderItem = 2;

}  // namespace

CSettingsList::CSettingsList(const LLayoutItem& inItem, const SSettingsListKind& inKind)
    : CFileListBase(inItem), mKind(inKind) {}

void CSettingsList::FinishCreateSelf() {
  // The base setup runs first; a list outside a window throws before any button is looked up.
  CFileListBase::FinishCreateSelf();
  LPane* top = GetContainingWindow();
  if (top == nullptr) throw LException(kNilPointerError);
  mNewButton = top->RequirePane<LControl>(mKind.newMessage);
  mEditButton = top->RequirePane<LControl>(mKind.editMessage);
  mDeleteButton = top->RequirePane<LControl>(mKind.deleteMessage);
  // Each button's message comes back through ListenToMessage, which tells the three apart by the
  // kind's messages.
  for (LControl* button : {mNewButton, mEditButton, mDeleteButton}) button->AddListener(this);
  // Sets the Edit and Delete buttons to match whether something is selected when the list is
  // created.
  SelectionChanged();
}

void CSettingsList::ListenToMessage(MessageT inMessage, void*) {
  if (inMessage == mKind.newMessage) {
    NewItem();
  } else if (inMessage == mKind.editMessage) {
    if (HasSelection()) EditItem(GetSelectedItem());
  } else if (inMessage == mKind.deleteMessage) {
    // The Delete button deletes without asking first.
    DeleteSelectedItem(false);
  }
}

void CSettingsList::NewItem() {
  tav::OwnedAtomContainer settings;
  // The container starts null, so the dialog opens on its defaults; a cancel or an empty result
  // stops before any file is chosen.
  if (!RequestSettings(settings) || !settings) return;
  tav::FSSpec spec;
  if (!ChooseNewItemFile(spec, mKind.fileType)) return;
  if (tavrel::CreateSettingsFile(spec, mKind.fileType, settings.get())) {
    // The next idle pass rescans the folder, so the new file shows up in the list.
    MarkFolderChanged();
  } else {
    tavrel::ErrorAlert(mKind.cannotSaveError);
  }
}

void CSettingsList::EditItem(const tav::FSSpec& inSpec) {
  tav::OwnedAtomContainer settings = ReadSettingsFile(inSpec);
  // A damaged file opens the dialog on its defaults; OK then replaces it.
  if (settings && tav::ValidateAtomContainer(settings.get()) != tav::err::kNoErr) settings.reset();
  // Cancelling leaves the file as it was.
  if (!RequestSettings(settings) || !settings) return;
  // The folder's time does not change when a file is rewritten in place.
  if (WriteSettingsFile(inSpec, settings.get())) MarkFolderChanged();
}

void CSettingsList::AddFoundFile(const tav::FSSpec& inSpec, tav::OSType inFileType) {
  // Files of any other type found while scanning are left out of the list.
  if (inFileType == mKind.fileType) Items().AddItem(inSpec);
}

void CSettingsList::SelectionChanged() {
  // The buttons stay null until FinishCreateSelf finds them, so an earlier call changes nothing.
  if (mNewButton != nullptr) mNewButton->Enable();
  for (LControl* button : {mEditButton, mDeleteButton}) {
    if (button == nullptr) continue;
    if (HasSelection())
      button->Enable();
    else
      button->Disable();
  }
}

void CSettingsList::DragItem(const SMouseDown& inMouse, const tav::FSSpec& inSpec, const QRect& inGlobalCell) {
  EffectDragTask task(this, inMouse, inSpec, inGlobalCell, mKind.fileType, mKind.pictureID);
  task.DoDrag();
}

std::string CSettingsList::GetFolderName() const {
  // The audio settings type uses the audio folder; any other type uses the video folder.
  const auto name =
      tavrel::ListFolderName(mKind.fileType == tavrel::kAudioSettingsFileType ? tavrel::ListFolder::AudioSettings
                                                                              : tavrel::ListFolder::VideoSettings);
  if (name && !name->empty()) return *name;
  return tav::ui::GetIndString(tavrel::kFolderNamesList, kSettingsFolderItem);
}

void CSettingsList::DrawItemPicture(ArrayIndex, const QRect& inArea, const tav::FSSpec& inSpec, bool) {
  DrawPictureResource(mKind.pictureID, inArea, inSpec);
}

bool CSettingsList::CheckItemContents(const tav::FSSpec& inSpec) {
  // The base caches this answer per file and modification, and greys items that are not usable.
  return tavrel::CheckSettingsFile(inSpec, mKind.fileType) == tavrel::SettingsFileState::Usable;
}

void CSettingsList::FillNewFolder(const std::filesystem::path& inFolder) { tavrel::WriteDefaultSettings(inFolder); }
