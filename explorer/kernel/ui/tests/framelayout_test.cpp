/*
 * Runs FrameDialogLayout over a table of dialog descriptions and compares the client size, the
 * common button width, the toggle's visibility and eight rectangles with written-out numbers. The
 * rows cover buttons in a row and in a column, details shown and hidden, and both ways of hiding
 * the toggle. Each row stands alone, so rows can be added or reordered.
 */
#include "explorer/kernel/ui/framelayout.h"

#include <gtest/gtest.h>

namespace {

// Only the four edges count, so two empty rectangles at different places are different.
bool same(const CRect& a, const CRect& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

struct Case {
  const char* what;
  FrameLayoutInput in;
  // In the first row the 100 high page, a 23 high button and 5 below it make 128; the hidden
  // details page, 400 wide, does not widen the 300.
  CSize client;
  // In these rows it is the widest button size in the input plus 25, but at least 85: 70 gives 95,
  // 90 gives 115 and 50 stays at 85.
  int buttonWidth;
  // A part that is absent or hidden is expected as an empty rectangle, as is the third row's
  // toggle, although its size is given.
  CRect ok, cancel, help, toggle, extra, separator, mainPage, detailsPage;
  bool toggleVisible;
};

TEST(FrameLayoutTest, RowsAndColumnsAsATable) {
  const CSize none(0, 0);
  const Case cases[] = {
      {"row, details hidden, a push-button toggle in the row, margin 4 used as 5",
       {FRAME_BUTTON_ROW | FRAME_CANCEL, 4, {20, 13}, {40, 13}, none, {50, 13}, none, {300, 100}, {400, 80}, false},
       {300, 128}, 85,
       {30, 100, 115, 123}, {120, 100, 205, 123}, {}, {210, 100, 295, 123}, {}, {}, {0, 0, 300, 100}, {}, true},
      {"row, details shown, separator, spring row, extra button at the left, margin 11 used as 5",
       {FRAME_BUTTON_ROW | FRAME_SPRING | FRAME_SEPARATOR | FRAME_EXTRA, 11, {70, 15}, none, none, none, {30, 15},
        {300, 100}, {400, 80}, true},
       {400, 240}, 95,
       {300, 190, 395, 215}, {}, {}, {5, 220, 395, 235}, {5, 190, 100, 215}, {0, 180, 400, 182},
       {0, 0, 400, 100}, {0, 100, 400, 180}, true},
      {"column, details hidden, toggle hidden while hidden, margin 10",
       {FRAME_CANCEL | FRAME_HELP | FRAME_HIDE_TOGGLE_HIDDEN, 10, {20, 13}, {20, 13}, {90, 14}, {30, 13}, none,
        {200, 150}, {100, 50}, false},
       {325, 150}, 115,
       {200, 5, 315, 29}, {200, 39, 315, 63}, {200, 73, 315, 97}, {}, {}, {}, {0, 0, 200, 150}, {}, false},
      {"column, details shown and wide, toggle hidden while shown",
       {FRAME_SPRING | FRAME_HIDE_TOGGLE_SHOWN, 5, {10, 13}, none, none, none, none, {200, 100}, {500, 50}, true},
       {500, 150}, 85,
       {410, 5, 495, 28}, {}, {}, {}, {}, {}, {0, 0, 410, 100}, {0, 100, 500, 150}, false},
      {"column, details shown and narrow, spring under the pages, margin 7",
       {FRAME_SPRING, 7, {10, 13}, none, none, none, none, {200, 100}, {150, 40}, true},
       {292, 160}, 85,
       {200, 5, 285, 28}, {}, {}, {7, 140, 285, 155}, {}, {}, {0, 0, 200, 100}, {0, 100, 292, 140}, true},
  };
  for (const Case& c : cases) {
    // EXPECT lets the other rows run after a failure; the label names the row, as a failed
    // rectangle does not print its numbers.
    FrameLayout l = FrameDialogLayout(c.in);
    EXPECT_EQ(l.client, c.client) << c.what;
    EXPECT_EQ(l.buttonWidth, c.buttonWidth) << c.what;
    EXPECT_EQ(l.toggleVisible, c.toggleVisible) << c.what;
    EXPECT_TRUE(same(l.ok, c.ok)) << c.what;
    EXPECT_TRUE(same(l.cancel, c.cancel)) << c.what;
    EXPECT_TRUE(same(l.help, c.help)) << c.what;
    EXPECT_TRUE(same(l.toggle, c.toggle)) << c.what;
    EXPECT_TRUE(same(l.extra, c.extra)) << c.what;
    EXPECT_TRUE(same(l.separator, c.separator)) << c.what;
    EXPECT_TRUE(same(l.mainPage, c.mainPage)) << c.what;
    EXPECT_TRUE(same(l.detailsPage, c.detailsPage)) << c.what;
  }
}

}  // namespace
