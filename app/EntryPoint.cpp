#include "app/EntryPoint.h"

#include <cstring>
#include <filesystem>

#include <QApplication>

#include "app/CKestroApp.h"
#include "app/DropletBatch.h"
#include "droplet/Registry.h"
#include "framework/core/UFileTypeTranslator.h"
#include "framework/widgets/CAppearance.h"
#include "framework/widgets/LApplication.h"
#include "platform/client/Platform.h"
#include "platform/client/PlatformBinding.h"
#include "platform/ui/ConsoleResponder.h"
#include "platform/ui/Modal.h"
#include "platform/ui/ResourceFile.h"
#include "settings/ListFolder.h"
#include "settings/ListFolderNames.h"

namespace tavrel {
namespace {

using tav::client::PlatformBinding;

std::int16_t gApplicationResourceFile = tav::ui::kNoResourceFile;

constexpr char kPlatformMissingText[] = "Quicktime version 4.1.2 or later is required to run this application.";
constexpr std::int16_t kFileTypeDescriptionsList = 3000;
constexpr std::int8_t kReadWritePermission = 3;

void ShowStartupFailure(const char* inCaption, const char* inText) {
  tav::ui::MessageBoxRequest request;
  request.owner = tav::ui::ModalOwner::None;
  request.caption = inCaption;
  request.text = inText;
  request.icon = tav::ui::AlertIcon::Stop;
  request.buttons = tav::ui::AlertButtons::Ok;
  tav::ui::ShowMessageBox(request);
}

std::string ProgramPath(const StartupEnvironment& inEnvironment) {
  if (inEnvironment.programPath) return *inEnvironment.programPath;
  std::error_code error;
  const std::filesystem::path path = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::string() : path.string();
}

}  // namespace

void RegisterFileTypes() {
  struct FileType {
    tav::OSType type;
    const char* extension;
    std::int16_t descriptionItem;
  };
  static constexpr FileType kFileTypes[] = {
      {tav::FourCC("QTfx"), "QTfx", 1}, {tav::FourCC("QTcd"), "QTcd", 2}, {tav::FourCC("QTac"), "QTac", 3},
      {tav::FourCC("DExe"), "exe", 4},  {tav::FourCC("MooV"), "mov", 5},  {tav::FourCC("AllI"), "AllI", 8},
  };
  for (const FileType& fileType : kFileTypes) {
    UFileTypeTranslator::RegisterFileType(fileType.type, fileType.extension,
                                          tav::ui::GetIndString(kFileTypeDescriptionsList, fileType.descriptionItem));
  }
  // A user's movies come in every container the media library reads; "mov" stays the
  // extension movies are saved with.
  static constexpr const char* kOtherMovieExtensions[] = {"qt",  "mp4", "m4v", "mkv",  "avi", "mts", "m2ts", "webm", "mpg",
                                                          "mpeg", "dv",  "3gp", "mxf", "flv", "wmv", "ogv"};
  for (const char* extension : kOtherMovieExtensions) UFileTypeTranslator::AddExtension(tav::FourCC("MooV"), extension);
}

namespace {

struct StartupFile {
  tav::FSSpec spec;
  tav::OSErr error = tav::err::kNoErr;  // why the command line names no usable FSSpec
};

// The start-up file named by the whole command line, quotes and blanks included. A path
// that names nothing yet still makes one (opening it says "not found"); one the platform
// cannot make an FSSpec of at all gives an empty name and the reason.
StartupFile StartupFileFor(const std::string& inCommandLine) {
  StartupFile startup;
  if (inCommandLine.empty()) return startup;
  if (inCommandLine.size() > 255) {
    startup.error = tav::err::kBadName;
    return startup;
  }
  tav::FSSpec converted;
  const tav::OSErr error = tav::NativePathNameToFSSpec(inCommandLine.c_str(), &converted, 0);
  if (error != tav::err::kNoErr && converted.name[0] == 0) {
    startup.error = error;
    return startup;
  }
  startup.spec.vRefNum = converted.vRefNum;
  startup.spec.parID = converted.parID;
  startup.spec.name[0] = static_cast<unsigned char>(inCommandLine.size());
  std::memcpy(startup.spec.name + 1, inCommandLine.data(), inCommandLine.size());
  return startup;
}

// Puts the binding's library path back when start-up chose its own.
class StLibraryPath {
 public:
  explicit StLibraryPath(const std::string& inPath) : mChanged(!inPath.empty()) {
    if (!mChanged) return;
    mPrevious = PlatformBinding::LibraryPath();
    PlatformBinding::SetLibraryPath(inPath);
  }
  ~StLibraryPath() {
    if (mChanged) PlatformBinding::SetLibraryPath(mPrevious);
  }
  StLibraryPath(const StLibraryPath&) = delete;
  StLibraryPath& operator=(const StLibraryPath&) = delete;

 private:
  bool mChanged;
  std::string mPrevious;
};

}  // namespace

std::int16_t ApplicationResourceFile() { return gApplicationResourceFile; }

int RunTavrel(int inArgc, char** inArgv, const std::string& inCommandLine, const StartupEnvironment& inEnvironment) {
  // The QApplication is the instance; it comes first so that boxes can be shown. Ours
  // catches what escapes the handling of one event.
  int argc = inArgc;
  std::unique_ptr<QApplication> instance;
  if (!QCoreApplication::instance()) {
    // Without any display (a batch over ssh, a server) Qt would refuse to start at all.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY") &&
        qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
      qputenv("QT_QPA_PLATFORM", "offscreen");
    instance = std::make_unique<LQtApplication>(argc, inArgv);
  }
  // Nobody can click a box without a display: alerts become lines on standard error.
  tav::ui::ConsoleResponder console;
  std::optional<tav::ui::StModalResponder> responder;
  if (inEnvironment.responder)
    responder.emplace(*inEnvironment.responder);
  else if (tav::ui::IsHeadless())
    responder.emplace(console);
  StLibraryPath libraryPath(inEnvironment.libraryPath);

  // The media platform. Whatever came up is taken down again before leaving, so that a
  // failed start leaves the process as it found it.
  if (PlatformBinding::Initialize(0) != tav::err::kNoErr) {
    ShowStartupFailure("", kPlatformMissingText);
    return 0;
  }
  if (tav::EnterMovies() != tav::err::kNoErr) {
    ShowStartupFailure("", kPlatformMissingText);
    PlatformBinding::Terminate();
    return 0;
  }

  // The resource file beside the program.
  std::int16_t resourceFile = tav::ui::kNoResourceFile;
  const std::string programPath = ProgramPath(inEnvironment);
  // The lists' folders lie beside the program that was started.
  if (inEnvironment.programPath && !programPath.empty())
    SetProgramFolderForLists(std::filesystem::path(programPath).parent_path());
  if (!programPath.empty()) {
    tav::FSSpec programSpec;
    if (tav::NativePathNameToFSSpec(programPath.c_str(), &programSpec, 0) == tav::err::kNoErr) {
      resourceFile = tav::ui::FSpOpenResFile(programSpec, kReadWritePermission);
    }
    if (resourceFile == tav::ui::kNoResourceFile) {
      ShowStartupFailure("Error", "Unable to load resource file");
      tav::ExitMovies();
      PlatformBinding::Terminate();
      return 0;
    }
    tav::ui::UseResFile(resourceFile);
    if (inEnvironment.recordProgramFolder) {
      tavlet::WriteRegistryString(tavlet::kTavrelRegistryKey, tavlet::kProgramFolderValue,
                                  std::filesystem::path(programPath).parent_path().string());
    }
  }

  // Drag and drop is Qt's own and needs no set-up of ours.

  // The framework's global window and document lists join here.
  gApplicationResourceFile = tav::ui::CurResFile();
  CreateListFolderNames();

  RegisterFileTypes();

  CAppearance::Install(std::make_unique<WindowsAppearance>());
  if (auto* qtApplication = qobject_cast<QApplication*>(QCoreApplication::instance())) {
    CAppearance::Get().ApplyLook(*qtApplication);
  }

  // No splash before a batch: it would hold up every run of a droplet by three seconds.
  CKestroApp::Options options;
  if (ParseBatchRequest(inCommandLine)) options.splashTicks = 0;
  std::unique_ptr<ApplicationHooks> application =
      inEnvironment.makeApplication ? inEnvironment.makeApplication() : std::make_unique<CKestroApp>(options);

  // A batch request is carried out at once; anything else names the start-up file.
  if (application && !application->HandleBatchRequest(inCommandLine)) {
    const StartupFile startup = StartupFileFor(inCommandLine);
    application->SetStartupFile(startup.spec);
    if (startup.error != tav::err::kNoErr) application->SetStartupFileError(inCommandLine, startup.error);
    application->Run();
  }
  const int status = application ? application->ExitStatus() : 0;

  // Take-down in reverse order.
  FreeListFolderNames();
  application.reset();
  tav::ExitMovies();
  if (resourceFile != tav::ui::kNoResourceFile) tav::ui::CloseResFile(resourceFile);
  gApplicationResourceFile = tav::ui::kNoResourceFile;
  PlatformBinding::Terminate();
  return status;
}

}  // namespace tavrel
