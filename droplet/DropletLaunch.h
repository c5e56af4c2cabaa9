// What a droplet does with the files dropped on it: lists them in an INI file of this
// launch's own, finds the product's program through the registry stand-in (or asks the
// user where it is) and starts it with the batch request.
#pragma once

#include <string>
#include <vector>

#include <QStringList>

namespace tavlet {

inline constexpr char kFileSection[] = "FileSection";
inline constexpr char kDropletErrorCaption[] = "Droplet Error";
inline constexpr char kNoSettingsMessage[] =
    "This droplet does not have the correct settings information.  Please create another droplet.";

// A new, empty INI file with a name no other launch has: beside the droplet when its folder
// is writable, else in $XDG_RUNTIME_DIR or /tmp. Empty when none can be created.
std::string CreateLaunchIniFile(const std::string& inDropletPath);

// Writes "Filename0=...", "Filename1=..." as the whole "FileSection" of inIniPath.
bool WriteFileList(const std::string& inIniPath, const std::vector<std::string>& inFiles);

// The batch request as the program's arguments: BATCH, then each path between double
// quotes, so that the program's command line reads BATCH "droplet" "ini".
QStringList BatchArguments(const std::string& inDropletPath, const std::string& inIniPath);

class DropletLauncher {
 public:
  DropletLauncher(std::string inMarker, std::string inDropletPath);

  // Lists inFiles (full paths) and starts the program; true when a program was started.
  // When nothing could be started the INI file is removed again.
  bool Launch(const std::vector<std::string>& inFiles);

  const std::string& DropletPath() const { return mDropletPath; }
  // The INI file of the last launch.
  const std::string& IniPath() const { return mIniPath; }

  // Run from a shell (files named on the command line): the program runs as a child whose
  // output goes where the droplet's goes, and Launch returns once it has ended, so that
  // `parallel ./droplet ::: *.mov` runs as many conversions as it is told to at once.
  void SetWaitForProgram(bool inWait) { mWaitForProgram = inWait; }
  // The program's exit status after a launch that waited; 0 otherwise.
  int ProgramExitStatus() const { return mProgramExitStatus; }

 private:
  bool StartProduct(const QStringList& inArguments);
  bool Locate(const QStringList& inArguments);
  bool Start(const std::string& inProgram, const QStringList& inArguments, const std::string& inFolder);

  std::string mMarker;
  std::string mDropletPath;
  std::string mIniPath;
  bool mWaitForProgram = false;
  int mProgramExitStatus = 0;
};

}  // namespace tavlet
