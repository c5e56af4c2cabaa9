// What the video and sound settings lists share: the list's file type, buttons, picture,
// flavour and alert, and New, Edit and Delete of settings files through a dialog.
#pragma once

#include <cstdint>

#include "platform/client/OwnedHandle.h"
#include "settings/CFileListBase.h"

class LControl;

struct SSettingsListKind {
  tav::OSType fileType;
  MessageT newMessage;
  MessageT editMessage;
  MessageT deleteMessage;
  std::int16_t pictureID;
  std::int32_t cannotSaveError;  // the error alert for a new file that cannot be written
};

class CSettingsList : public CFileListBase {
 public:
  CSettingsList(const LLayoutItem& inItem, const SSettingsListKind& inKind);

  void ListenToMessage(MessageT inMessage, void* ioParam) override;

  // New: the dialog, then where to save; nothing is written when either is cancelled.
  void NewItem();
  // Edit: the dialog on the file's settings (its defaults when the file cannot be used);
  // OK writes them back.
  void EditItem(const tav::FSSpec& inSpec);

  LControl* GetNewButton() const { return mNewButton; }
  LControl* GetEditButton() const { return mEditButton; }
  LControl* GetDeleteButton() const { return mDeleteButton; }

 protected:
  // Shows the list's settings dialog on ioSettings (null: the defaults).
  virtual bool RequestSettings(tav::OwnedAtomContainer& ioSettings) = 0;

  void FinishCreateSelf() override;
  void AddFoundFile(const tav::FSSpec& inSpec, tav::OSType inFileType) override;
  void SelectionChanged() override;
  void OpenItem(const tav::FSSpec& inSpec) override { EditItem(inSpec); }
  void DragItem(const SMouseDown& inMouse, const tav::FSSpec& inSpec, const QRect& inGlobalCell) override;
  std::string GetFolderName() const override;
  void DrawItemPicture(ArrayIndex inIndex, const QRect& inArea, const tav::FSSpec& inSpec, bool inActive) override;
  bool CheckItemContents(const tav::FSSpec& inSpec) override;
  void FillNewFolder(const std::filesystem::path& inFolder) override;

 private:
  SSettingsListKind mKind;
  LControl* mNewButton = nullptr;
  LControl* mEditButton = nullptr;
  LControl* mDeleteButton = nullptr;
};
