/*
 * Launch writes the dropped paths into a new uniquely named INI file, then starts a product
 * program with "BATCH", the droplet path and that INI path. The program's folder comes from the
 * registry entry of the product found by the marker; failing that, the user is asked to locate the
 * program, and the folder chosen is stored for next time. Errors are shown in a caution message
 * box.
 */
#include "droplet/DropletLaunch.h"

#include <cstdlib>
#include <filesystem>

#include <unistd.h>

#include <QProcess>
#include <QString>

#include "droplet/IniFile.h"
#include "droplet/Products.h"
#include "droplet/Registry.h"
#include "platform/ui/Modal.h"

namespace tavlet {
namespace {

// mkstemps replaces the six X's and keeps the 4-character ".ini" suffix, creating the file so no
// other process gets the same name; the descriptor is closed because IniFile reopens it by path.
// Returns an empty string on failure.
std::string CreateUniqueIni(const std::filesystem::path& inFolder) {
  std::string pattern = (inFolder / "Droplet-XXXXXX.ini").string();
  const int descriptor = mkstemps(pattern.data(), 4);
  if (descriptor < 0) return {};
  close(descriptor);
  return pattern;
}


void ShowDropletError(const std::string& inText) {
  tav::ui::MessageBoxRequest request;
  request.owner = tav::ui::ModalOwner::ForegroundWindow;
  request.caption = kDropletErrorCaption;
  request.text = inText;
  request.icon = tav::ui::AlertIcon::Caution;
  request.buttons = tav::ui::AlertButtons::Ok;
  tav::ui::ShowMessageBox(request);
}

}  // namespace

// Tries the droplet's own folder, then XDG_RUNTIME_DIR when set, non-empty and writable, then
// /tmp; an empty result means every attempt failed.
std::string CreateLaunchIniFile(const std::string& inDropletPath) {
  const std::filesystem::path beside = std::filesystem::path(inDropletPath).parent_path();
  if (access(beside.c_str(), W_OK) == 0) {
    if (std::string path = CreateUniqueIni(beside); !path.empty()) return path;
  }
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime && *runtime && access(runtime, W_OK) == 0) {
    if (std::string path = CreateUniqueIni(runtime); !path.empty()) return path;
  }
  return CreateUniqueIni("/tmp");
}

// Load works on the empty file mkstemps made; entries are keyed "Filename0", "Filename1" and so on
// in drop order, e.g. two files give Filename0 and Filename1.
bool WriteFileList(const std::string& inIniPath, const std::vector<std::string>& inFiles) {
  IniFile file;
  if (!file.Load(inIniPath)) return false;
  IniFile::Entries entries;
  for (std::size_t i = 0; i < inFiles.size(); ++i) entries.emplace_back("Filename" + std::to_string(i), inFiles[i]);
  file.ReplaceSection(kFileSection, entries);
  return file.Save(inIniPath);
}

// The quotes become part of each argument's text, e.g. "/a/b.ini" with its quote marks included.
QStringList BatchArguments(const std::string& inDropletPath, const std::string& inIniPath) {
  const auto quoted = [](const std::string& inPath) { return QStringLiteral("\"%1\"").arg(QString::fromStdString(inPath)); };
  return {QStringLiteral("BATCH"), quoted(inDropletPath), quoted(inIniPath)};
}

DropletLauncher::DropletLauncher(std::string inMarker, std::string inDropletPath)
    : mMarker(std::move(inMarker)), mDropletPath(std::move(inDropletPath)) {}

// An empty list returns false without showing any error or creating a file.
bool DropletLauncher::Launch(const std::vector<std::string>& inFiles) {
  mIniPath.clear();
  if (inFiles.empty()) return false;
  mIniPath = CreateLaunchIniFile(mDropletPath);
  if (mIniPath.empty() || !WriteFileList(mIniPath, inFiles)) {
    if (!mIniPath.empty()) std::filesystem::remove(mIniPath);
    ShowDropletError("The list of dropped files could not be written.");
    return false;
  }
  const QStringList arguments = BatchArguments(mDropletPath, mIniPath);
  // Locate runs only when StartProduct fails.
  const bool started = StartProduct(arguments) || Locate(arguments);
  // A list nobody will read would only pile up beside the droplet.
  if (!started) std::filesystem::remove(mIniPath);
  return started;
}

// Returns false for an unknown marker or a missing or empty registry folder; the program path is
// the folder string joined directly to programFile, and the program runs in that folder.
bool DropletLauncher::StartProduct(const QStringList& inArguments) {
  const Product* product = FindProduct(mMarker);
  if (!product) return false;
  const std::optional<std::string> folder = ReadRegistryString(product->registryKey, kProgramFolderValue);
  if (!folder || folder->empty()) return false;
  return Start(*folder + product->programFile, inArguments, *folder);
}

// Detached, it returns at once and the exit status stays 0; waiting, it blocks with no time limit,
// and a crash is stored as status 1. True means started, whatever the exit code.
bool DropletLauncher::Start(const std::string& inProgram, const QStringList& inArguments,
                            const std::string& inFolder) {
  mProgramExitStatus = 0;
  if (!mWaitForProgram)
    return QProcess::startDetached(QString::fromStdString(inProgram), inArguments, QString::fromStdString(inFolder));
  QProcess program;
  program.setProcessChannelMode(QProcess::ForwardedChannels);
  program.setWorkingDirectory(QString::fromStdString(inFolder));
  program.start(QString::fromStdString(inProgram), inArguments);
  if (!program.waitForStarted(-1)) return false;
  program.waitForFinished(-1);
  mProgramExitStatus = program.exitStatus() == QProcess::NormalExit ? program.exitCode() : 1;
  return true;
}

// Without a matching product only the no-settings message is shown; cancelling the chooser returns
// false.
bool DropletLauncher::Locate(const QStringList& inArguments) {
  const Product* product = FindProduct(mMarker);
  if (!product) {
    ShowDropletError(kNoSettingsMessage);
    return false;
  }
  ShowDropletError(product->missingMessage);
  tav::ui::OpenFilesRequest request;
  request.caption = std::string("Locate ") + product->locateFileName;
  request.filters = {{"Application", {}}};
  request.multiple = false;
  const std::vector<std::string> chosen = tav::ui::ChooseFilesToOpen(request);
  if (chosen.empty()) return false;
  const std::string folder = std::filesystem::path(chosen.front()).parent_path().string();
  // The folder is stored only after the chosen program has started.
  if (!Start(chosen.front(), inArguments, folder)) return false;
  // The lookup appends the program file to "Path", so the folder is what is stored.
  WriteRegistryString(product->registryKey, kProgramFolderValue, folder);
  return true;
}

}  // namespace tavlet
