// The application object of Tavrel: registers the view classes, shows the splash, opens
// the start-up file or asks for files, opens each movie once, and carries the about, help
// and web commands. It is also what start-up hands the command line to.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/EntryPoint.h"
#include "framework/core/TArray.h"
#include "framework/widgets/LApplication.h"
#include "platform/client/OwnedHandle.h"
#include "tav/Types.h"
#include "views/CImageCache.h"
#include "views/HintMouseTracker.h"

class CKestroDocModel;

// The program's commands.
inline constexpr CommandT kCmdHelpChat = Code("Hcht");
inline constexpr CommandT kCmdHelpInfo = Code("Hinf");
inline constexpr CommandT kCmdHelpSupport = Code("Hsup");
inline constexpr CommandT kCmdHelpMarket = Code("Hmkw");

inline constexpr ResIDT kAboutLayout = 3000;
inline constexpr PaneIDT kVersionPane = Code("vers");
inline constexpr std::int32_t kSplashTicks = 180;

class CKestroApp : public LDocApplication, public tavrel::ApplicationHooks {
 public:
  struct Options {
    // How long the splash stays; none at all when 0.
    std::int32_t splashTicks = kSplashTicks;
  };

  CKestroApp();
  explicit CKestroApp(const Options& inOptions);
  ~CKestroApp() override;

  static CKestroApp* GetKestroApp();
  // The view classes of the program's layouts, under their class ids.
  static void RegisterClasses();

  // ApplicationHooks. A droplet's batch request converts every file its INI lists with the
  // droplet's settings into "<droplet name> Output" beside each source; each file gets one
  // result line (converted on standard output, refused or failed on standard error).
  bool HandleBatchRequest(const std::string& inCommandLine) override;
  // Non-zero after a batch in which any file was not converted.
  int ExitStatus() const override { return mBatchFailures > 0 ? 1 : 0; }
  void SetStartupFile(const tav::FSSpec& inSpec) override { mStartupFile = inSpec; }
  void SetStartupFileError(const std::string& inPath, tav::OSErr inError) override;
  void Run() override { LDocApplication::Run(); }
  const tav::FSSpec& GetStartupFile() const { return mStartupFile; }

  // An open document for the file comes to the front; otherwise a new one is made, and a
  // file that cannot become one gets the message alert.
  LDocument* OpenDocument(const tav::FSSpec& inSpec) override;
  virtual LDocument* CreateDocument(const tav::FSSpec& inSpec);
  LDocument* MakeNewDocument() override { return nullptr; }

  // A chosen file whose path no FSSpec holds gets the same alert as any file not opened.
  void ReportPathTooLong(const std::string& inPath) override;

  void FindCommandStatus(CommandT inCommand, SCommandStatus& ioStatus) override;
  bool ObeyCommand(CommandT inCommand, void* ioParam = nullptr) override;

  // The about panel: modal when inTicks is 0, else shown for that many ticks.
  void ShowAboutPanel(std::int32_t inTicks);
  // The short version of 'vers' 1; empty when it cannot be read.
  static QString ShortVersionText();

  LHintMouseTracker& GetHintTracker() { return mHintTracker; }
  CImageCache& GetImageCache() { return mImageCache; }

 protected:
  void StartUp() override;
  void DoReopenApp() override;
  void Initialize() override {}
  void ShowAboutBox() override;

 private:
  // Builds one model per file with the droplet's settings and runs the queue.
  void OpenFilesForBatch(const std::vector<std::string>& inFiles);
  // Converts and destroys every queued model.
  void RunQueue();
  void ConvertQueued(CKestroDocModel& ioModel);
  void ReportConverted(const std::string& inSource, const std::string& inOutput);
  void ReportNotConverted(const char* inWhat, const std::string& inSource, const std::string& inReason);

  // Kept for the droplet batch. The queue owns its models: each is destroyed once
  // converted, and whatever is left when the application goes.
  tav::OwnedHandle mDropletSettings;
  std::string mDropletName;
  CImageCache mImageCache{100, 100};
  LHintMouseTracker mHintTracker;
  TArray<CKestroDocModel*> mModelQueue;
  bool mBatchBusy = false;
  int mBatchFailures = 0;
  tav::FSSpec mStartupFile;
  struct StartupFailure {
    std::string path;
    tav::OSErr error;
  };
  std::optional<StartupFailure> mStartupFailure;
};
