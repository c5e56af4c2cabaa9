/*
 * Checks FitWindowInRoom, which takes a wanted and a minimum client size, the window manager's
 * frame margins and a free area, and returns a client size and a frame origin. A table of cases
 * gives the expected result for each.
 */
#include "app/WindowFit.h"

#include <gtest/gtest.h>

namespace {

// The document window's layout is 1280 x 800; a 1280 x 800 screen with a 24-pixel panel
// leaves 1280 x 776, and a window manager adds a title bar and borders.
TEST(WindowFit, TheWholeFrameFitsTheFreeArea) {
  struct Case {
    const char* name;
    QSize wanted, minimum;
    QMargins frame;
    QRect room;
    QSize client;
    QPoint origin;
  };
  // In the centred case the frame is 808 x 532, so the origin is (1280 - 808) / 2 = 236 across and
  // 24 + (776 - 532) / 2 = 146 down. In the first case the margins take 8 and 32 from 1280 x 776.
  const Case cases[] = {
      {"framed, too tall and wide", {1280, 800}, {600, 400}, {4, 28, 4, 4}, {0, 24, 1280, 776}, {1272, 744}, {0, 24}},
      {"no frame", {1280, 800}, {600, 400}, {}, {0, 0, 1280, 800}, {1280, 800}, {0, 0}},
      {"fits: centred, size kept", {800, 500}, {600, 400}, {4, 28, 4, 4}, {0, 24, 1280, 776}, {800, 500}, {236, 146}},
      {"room elsewhere on the desktop", {1280, 800}, {0, 0}, {1, 20, 1, 1}, {1280, 0, 1024, 700}, {1022, 679}, {1280, 0}},
      {"minimum wins over the room", {1280, 800}, {1100, 760}, {4, 28, 4, 4}, {0, 0, 1024, 700}, {1100, 760}, {0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const SWindowFit fit = FitWindowInRoom(c.wanted, c.minimum, c.frame, c.room);
    EXPECT_EQ(fit.clientSize, c.client);
    EXPECT_EQ(fit.frameOrigin, c.origin);
    const QRect frame(fit.frameOrigin, fit.clientSize.grownBy(c.frame));
    // Containment is only required when the minimum plus the frame fits the room; otherwise the
    // minimum wins, as in the last case, and the frame overhangs the room.
    if (c.client.width() <= c.wanted.width() && c.minimum.width() + c.frame.left() + c.frame.right() <= c.room.width() &&
        c.minimum.height() + c.frame.top() + c.frame.bottom() <= c.room.height()) {
      EXPECT_TRUE(c.room.contains(frame)) << "frame " << frame.x() << "," << frame.y() << " " << frame.width() << "x"
                                          << frame.height();
    }
  }
}

}  // namespace
