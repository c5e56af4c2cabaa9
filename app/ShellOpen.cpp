#include "app/ShellOpen.h"

#include <QDesktopServices>
#include <QString>
#include <QUrl>

namespace tavrel {
namespace {

constexpr std::size_t kMaxLocationBytes = 255;

void OpenWithDesktop(const std::string& inLocation) {
  // A plain path opens as a local file; anything with a scheme as it stands.
  QDesktopServices::openUrl(QUrl::fromUserInput(QString::fromStdString(inLocation)));
}

LocationOpener& Installed() {
  static LocationOpener opener;
  return opener;
}

}  // namespace

void OpenLocation(const std::string& inLocation) {
  std::string location = inLocation.substr(0, kMaxLocationBytes);
  if (location.empty()) return;
  if (Installed()) {
    Installed()(location);
  } else {
    OpenWithDesktop(location);
  }
}

StLocationOpener::StLocationOpener(LocationOpener inOpener) : mPrevious(std::move(Installed())) {
  Installed() = std::move(inOpener);
}

StLocationOpener::~StLocationOpener() { Installed() = std::move(mPrevious); }

}  // namespace tavrel
