// The droplet's window: it takes files dropped on it and hands them to the launcher.
#pragma once

#include <string>
#include <vector>

#include <QMainWindow>

#include "droplet/DropletLaunch.h"

namespace tavlet {

class CMainFrame : public QMainWindow {
 public:
  explicit CMainFrame(DropletLauncher& ioLauncher);

  // Launches with inFiles and closes the window, whatever the launch did.
  void LaunchAndClose(const std::vector<std::string>& inFiles);

 protected:
  void dragEnterEvent(QDragEnterEvent* inEvent) override;
  void dropEvent(QDropEvent* inEvent) override;

 private:
  DropletLauncher& mLauncher;
};

// The local files among dropped URLs, in the order given.
std::vector<std::string> LocalFilesOf(const QList<QUrl>& inUrls);

}  // namespace tavlet
