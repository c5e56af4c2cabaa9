#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <QApplication>
#include <QCoreApplication>

#include "droplet/CMainFrame.h"
#include "droplet/DropletLaunch.h"
#include "droplet/HeadlessResponder.h"
#include "droplet/Products.h"
#include "platform/ui/Modal.h"

namespace {

std::string OwnPath(const char* inArgv0) {
  std::error_code error;
  const std::filesystem::path path = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::filesystem::absolute(inArgv0).string() : path.string();
}

}  // namespace

int main(int argc, char** argv) {
  // Every argument is one file, as the file manager and the shell hand them over.
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) {
    std::error_code error;
    const std::filesystem::path path = std::filesystem::absolute(argv[i], error);
    files.push_back(error ? std::string(argv[i]) : path.lexically_normal().string());
  }
  tavlet::DropletLauncher launcher(tavlet::ReadProductMarker(), OwnPath(argv[0]));
  QCoreApplication::setOrganizationName(QStringLiteral("Brevani Software Inc."));
  QCoreApplication::setApplicationName(QStringLiteral("Droplet"));

  // Files named on the command line (a shell, GNU parallel, a file manager's launcher): no
  // window; the conversion runs as a child and its exit status is the droplet's.
  if (!files.empty()) {
    launcher.SetWaitForProgram(true);
    if (tavlet::HasNoDisplay()) {
      QCoreApplication application(argc, argv);
      tavlet::HeadlessResponder responder;
      tav::ui::StModalResponder answering(responder);
      return launcher.Launch(files) ? launcher.ProgramExitStatus() : 1;
    }
    QApplication application(argc, argv);
    return launcher.Launch(files) ? launcher.ProgramExitStatus() : 1;
  }

  if (files.empty() && tavlet::HasNoDisplay() && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
    std::fprintf(stderr, "No display to show the droplet on: name the movies to convert, as in %s MOVIE...\n", argv[0]);
    return 2;
  }
  QApplication application(argc, argv);
  tavlet::CMainFrame window(launcher);
  window.show();
  return application.exec();
}
