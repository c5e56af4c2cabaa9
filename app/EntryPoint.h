// The program's start-up and take-down.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "tav/Types.h"

namespace tav::ui {
class ModalResponder;
}

namespace tavrel {

// What start-up needs of the application object; the application object fills it.
class ApplicationHooks {
 public:
  virtual ~ApplicationHooks() = default;
  // True when inCommandLine was a droplet batch request and the batch has been carried out.
  virtual bool HandleBatchRequest(const std::string& inCommandLine) = 0;
  // An empty name means no start-up file.
  virtual void SetStartupFile(const tav::FSSpec& inSpec) = 0;
  // The command line named a file that no FSSpec can hold (inError says why, -37 for a
  // path too long); the application tells the user before anything else.
  virtual void SetStartupFileError(const std::string& /*inPath*/, tav::OSErr /*inError*/) {}
  // The event loop; returns when the program quits.
  virtual void Run() = 0;
  // The program's exit status once it is done: non-zero when a batch left files unconverted.
  virtual int ExitStatus() const { return 0; }
};

// Where start-up looks for its pieces; the defaults are the real ones.
struct StartupEnvironment {
  // The media library; the binding's own default when empty.
  std::string libraryPath;
  // The program file whose resource file is opened; /proc/self/exe when not given, and
  // an empty path means it could not be obtained.
  std::optional<std::string> programPath;
  // Answers message boxes; the installed responder when null.
  tav::ui::ModalResponder* responder = nullptr;
  // Makes the application object; the program's own (CKestroApp) when empty.
  std::function<std::unique_ptr<ApplicationHooks>()> makeApplication;
  // Records the program's folder in the registry stand-in, as an installer would, so that
  // droplets find the program. Only the program itself asks for it.
  bool recordProgramFolder = false;
};

// Runs the whole program for one command line; answers the application's exit status (0
// unless a batch failed for some file, and 0 for every start-up failure).
int RunTavrel(int inArgc, char** inArgv, const std::string& inCommandLine, const StartupEnvironment& inEnvironment = {});

// The file types of start-up: the six the dialogs know, and every common movie extension
// as 'MooV'. Descriptions come from list 3000 of the current resource file.
void RegisterFileTypes();

// The resource file recorded at start-up for the application; -1 when there is none.
std::int16_t ApplicationResourceFile();

}  // namespace tavrel
