// Documents: commanders between their windows and the application. The framework's close
// asks to save a modified document first (the modal seam's save-changes question) and
// keeps it open when the user cancels or saving does not succeed.
#pragma once

#include <QString>

#include "framework/widgets/LAttachment.h"
#include "framework/widgets/LCommander.h"
#include "tav/Types.h"

class LDocApplication;

class LDocument : public LCommander, public LAttachable {
 public:
  // Joins the application's list of documents when inSuper is the document application.
  explicit LDocument(LCommander* inSuper);
  ~LDocument() override;

  virtual bool IsModified() const { return mIsModified; }
  virtual void SetModified(bool inModified);
  // Whether saving needs no file to be chosen.
  virtual bool IsFileSpecified() const { return false; }
  virtual bool UsesFileSpec(const tav::FSSpec& /*inSpec*/) const { return false; }
  virtual QString GetDescriptor() const { return {}; }
  virtual tav::OSType GetFileType() const { return tav::FourCC("****"); }

  virtual void DoSave() {}
  // Save as: to the file chosen.
  virtual void DoAESave(const tav::FSSpec& /*inSpec*/, tav::OSType /*inFileType*/) {}
  virtual void DoRevert() {}
  // Brings the document's windows to the front.
  virtual void MakeCurrent();

  // Asks for a file and saves to it; false when cancelled.
  virtual bool AskSaveAs();
  // Close with saving: when modified, asks (or not, after inSaveOption) whether to save;
  // closes and deletes the document unless the user cancels. Answers whether it closed.
  // The document is gone when this answers true: touch nothing of it afterwards.
  bool AttemptQuitSelf(std::int32_t inSaveOption);
  bool AttemptClose(bool inQuitting);
  // Closes without asking; deletes the document.
  virtual void Close();

  void FindCommandStatus(CommandT inCommand, SCommandStatus& ioStatus) override;
  bool ObeyCommand(CommandT inCommand, void* ioParam = nullptr) override;

 private:
  bool SaveBeforeClosing(bool inQuitting, std::int32_t inSaveOption);
  LDocApplication* mApplication = nullptr;
  bool mIsModified = false;
};
