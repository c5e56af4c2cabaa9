/*
 * Shows a window titled after the droplet's file and hands dropped files to the launcher. A drag
 * is accepted only when its URLs include at least one local file; on a drop those local paths go
 * to DropletLauncher::Launch and the window closes.
 */
#include "droplet/CMainFrame.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QLabel>
#include <QMenuBar>
#include <QMimeData>
#include <QUrl>

namespace tavlet {

// Non-local URLs are skipped, so a drop of web links alone gives an empty list.
std::vector<std::string> LocalFilesOf(const QList<QUrl>& inUrls) {
  std::vector<std::string> files;
  for (const QUrl& url : inUrls)
    if (url.isLocalFile()) files.push_back(url.toLocalFile().toStdString());
  return files;
}

CMainFrame::CMainFrame(DropletLauncher& ioLauncher) : mLauncher(ioLauncher) {
  // The droplet is known by its file's name ("Web H264").
  const QString name = QFileInfo(QString::fromStdString(ioLauncher.DropletPath())).fileName();
  // An empty file name falls back to a fixed title.
  setWindowTitle(name.isEmpty() ? QStringLiteral("Droplet") : name);
  setAcceptDrops(true);
  QMenu* fileMenu = menuBar()->addMenu(QStringLiteral("&File"));
  fileMenu->addAction(QStringLiteral("E&xit"), QKeySequence::Quit, this, &QWidget::close);
  auto* label = new QLabel(QStringLiteral("Drop movies here to convert them."), this);
  label->setAlignment(Qt::AlignCenter);
  label->setMargin(24);
  setCentralWidget(label);
}

void CMainFrame::LaunchAndClose(const std::vector<std::string>& inFiles) {
  mLauncher.Launch(inFiles);
  // The window closes even when the launch fails.
  close();
}

// Refusing drags that hold no local file keeps the cursor from offering a drop that dropEvent
// would ignore.
void CMainFrame::dragEnterEvent(QDragEnterEvent* inEvent) {
  if (inEvent->mimeData()->hasUrls() && !LocalFilesOf(inEvent->mimeData()->urls()).empty())
    inEvent->acceptProposedAction();
}

void CMainFrame::dropEvent(QDropEvent* inEvent) {
  const std::vector<std::string> files = LocalFilesOf(inEvent->mimeData()->urls());
  if (files.empty()) return;
  inEvent->acceptProposedAction();
  LaunchAndClose(files);
}

}  // namespace tavlet
