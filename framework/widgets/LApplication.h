// The application object: the top of the command chain, and the owner of the event loop.
// The loop is Qt's; the application runs its start-up action once the loop has started,
// drives the periodic tasks through their timer, and quits with a save option that lets
// each document ask about unsaved changes.
#pragma once

#include <string>
#include <vector>

#include <QApplication>

#include "framework/widgets/LAttachment.h"
#include "framework/widgets/LCommander.h"
#include "platform/ui/Modal.h"

class LDocument;

// Save options of quit and close.
inline constexpr std::int32_t kAskSaveOption = Code("ask ");
inline constexpr std::int32_t kYesSaveOption = Code("yes ");
inline constexpr std::int32_t kNoSaveOption = Code("no  ");

// A QApplication whose dispatch catches what escapes the handling of one event, so that
// code outside the framework's own handlers cannot end the loop either.
class LQtApplication : public QApplication {
 public:
  LQtApplication(int& ioArgc, char** ioArgv);
  bool notify(QObject* inReceiver, QEvent* inEvent) override;
};

class LApplication : public LCommander, public LAttachable {
 public:
  enum class EState { Starting, Running, Quitting };

  LApplication();
  ~LApplication() override;

  static LApplication* GetApplication() { return sApplication; }
  EState GetState() const { return mState; }

  // Runs the event loop until the application quits; nothing without a QApplication.
  virtual void Run();
  // Asks to quit: documents are asked according to inSaveOption; a cancel keeps running.
  virtual void DoQuit(std::int32_t inSaveOption = kAskSaveOption);

  void FindCommandStatus(CommandT inCommand, SCommandStatus& ioStatus) override;
  bool ObeyCommand(CommandT inCommand, void* ioParam = nullptr) override;

  // Called when the last regular window has gone while the application runs.
  void NoRegularWindowLeft();

 protected:
  // Run once when the loop starts.
  virtual void StartUp() {}
  // Run before StartUp.
  virtual void Initialize() {}
  // No regular window is visible: by default nothing (the application then quits).
  virtual void DoReopenApp() {}
  virtual void ShowAboutBox() {}
  // False when something refused to quit (a document the user did not want to close).
  virtual bool AttemptQuitSelf(std::int32_t /*inSaveOption*/) { return true; }

 private:
  static constexpr int kModalRecheckMs = 100;
  void ScheduleWindowCheck(int inDelayMs);

  static LApplication* sApplication;
  EState mState = EState::Starting;
  bool mLoopRunning = false;
  bool mCheckPending = false;
};

class LDocApplication : public LApplication {
 public:
  LDocApplication();
  ~LDocApplication() override;

  static LDocApplication* GetDocApplication();

  // Opens a document for the file; answers it (null when none was made).
  virtual LDocument* OpenDocument(const tav::FSSpec& /*inSpec*/) { return nullptr; }
  virtual LDocument* MakeNewDocument() { return nullptr; }
  // Command 3: the open-file dialog; each chosen file, last to first, goes to OpenDocument.
  virtual void ChooseDocument();

  // A chosen file whose path is too long for an FSSpec; by default a caution box names it.
  virtual void ReportPathTooLong(const std::string& inPath);

  // The open-file dialog for files of the given types ('****' any file), several at once
  // when inMultiple; the chosen files in the order chosen, none when cancelled. A path too
  // long for an FSSpec is left out: added to outTooLong when given, else reported in a box.
  static std::vector<tav::FSSpec> ChooseFiles(const std::vector<tav::OSType>& inTypes, bool inMultiple,
                                              std::vector<std::string>* outTooLong = nullptr);
  // An open dialog's filter for a file type: its description and every extension it is
  // recognised by, the saving extension first.
  static tav::ui::FileFilter FilterForType(tav::OSType inType);
  // A save dialog's filter: the description and only the extension files are saved with.
  static tav::ui::FileFilter SaveFilterForType(tav::OSType inType);

  const std::vector<LDocument*>& GetDocuments() const { return mDocuments; }
  // The open document that uses the file, or null.
  LDocument* FindDocumentFor(const tav::FSSpec& inSpec) const;

  void FindCommandStatus(CommandT inCommand, SCommandStatus& ioStatus) override;
  bool ObeyCommand(CommandT inCommand, void* ioParam = nullptr) override;

 protected:
  bool AttemptQuitSelf(std::int32_t inSaveOption) override;

 private:
  friend class LDocument;
  std::vector<LDocument*> mDocuments;
};
