// Fitting a window and the frame the window manager draws around it into a screen's free
// area. The frame is known only once the window has been shown under a window manager.
#pragma once

#include <QMargins>
#include <QPoint>
#include <QRect>
#include <QSize>

class LPane;

struct SWindowFit {
  QSize clientSize;    // the window's own size (what resize() takes)
  QPoint frameOrigin;  // where the frame's top-left corner goes (what move() takes)
};

// The client keeps inWanted where the frame (client plus inFrame) fits inRoom, shrinks to
// fit otherwise but never below inMinimum; the frame is centred in inRoom and never starts
// above or left of it.
SWindowFit FitWindowInRoom(QSize inWanted, QSize inMinimum, QMargins inFrame, QRect inRoom);

// Fits a top-level window into its screen's available area. Before the window manager has
// framed it, a title bar of kAssumedTitleBar is reserved; once framed, the window is fitted
// again when its frame does not lie inside the area.
void FitWindowOnScreen(LPane& ioWindow);
inline constexpr int kAssumedTitleBar = 24;
