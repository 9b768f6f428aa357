#include "explorer/kernel/ui/framelayout.h"

#include <algorithm>
#include <vector>

FrameLayout FrameDialogLayout(const FrameLayoutInput& in) {
  FrameLayout out{};
  const int margin = in.margin >= 5 && in.margin <= 10 ? in.margin : 5;
  const bool row = (in.flags & FRAME_BUTTON_ROW) != 0, spring = (in.flags & FRAME_SPRING) != 0;
  const bool shown = in.detailsShown;
  out.toggleVisible = !(((in.flags & FRAME_HIDE_TOGGLE_SHOWN) && shown) || ((in.flags & FRAME_HIDE_TOGGLE_HIDDEN) && !shown));

  // The listed buttons, in order, with the label each is measured by.
  std::vector<std::pair<CRect*, CSize>> list = {{&out.ok, in.ok}};
  if (in.flags & FRAME_CANCEL) list.push_back({&out.cancel, in.cancel});
  if (in.flags & FRAME_HELP) list.push_back({&out.help, in.help});
  if (out.toggleVisible && !spring) list.push_back({&out.toggle, in.details});
  bool extra = (in.flags & FRAME_EXTRA) != 0;
  if (extra) list.push_back({&out.extra, in.extra});
  int widest = 0, tallest = 0;
  for (const auto& b : list) {
    widest = std::max(widest, static_cast<int>(b.second.cx));
    tallest = std::max(tallest, static_cast<int>(b.second.cy));
  }
  const int bw = std::max(widest, 60) + 25, bh = tallest + 10;
  out.buttonWidth = bw;
  out.buttonHeight = bh;
  const int mainW = in.mainPage.cx, mainH = in.mainPage.cy, detW = in.detailsPage.cx, detH = in.detailsPage.cy;
  int width = 0, height = 0;

  if (row) {
    if (extra) list.pop_back();  // placed on its own, at the row's left end
    width = mainW;
    height = margin + bh + mainH;
    if (shown) {
      height += detH;
      width = std::max(mainW, detW);
      out.detailsPage = CRect(0, mainH, width, mainH + detH);
    }
    out.mainPage = CRect(0, 0, width, mainH);
    int rowTop = height - margin - bh;
    if (in.flags & FRAME_SEPARATOR) {
      out.separator = CRect(0, rowTop, width, rowTop + 2);
      height += 2 * margin;
      rowTop += 2 * margin;
    }
    if (spring && out.toggleVisible) {
      out.toggle = CRect(5, height, 5 + width - 10, height + 15);
      height += 20;
    }
    int x = width;
    for (auto it = list.rbegin(); it != list.rend(); ++it) {
      x -= margin + bw;
      *it->first = CRect(x, rowTop, x + bw, rowTop + bh);
    }
    if (extra) out.extra = CRect(margin, rowTop, margin + bw, rowTop + bh);
  } else {
    int bx;
    if (shown) {
      if (detW < mainW + margin + bw) {
        bx = mainW;
        width = mainW + margin + bw;
      } else {
        bx = detW - margin - bw;
        width = detW;
      }
      height = mainH + detH;
      out.detailsPage = CRect(0, mainH, width, mainH + detH);
    } else {
      bx = mainW;
      height = mainH;
      width = mainW + margin + bw;
    }
    out.mainPage = CRect(0, 0, bx, mainH);
    if (spring && out.toggleVisible) {
      out.toggle = CRect(margin, height, margin + width - 2 * margin, height + 15);
      height += 20;
    }
    int y = 5;
    for (auto& b : list) {
      *b.first = CRect(bx, y, bx + bw, y + bh);
      y += bh + margin;
    }
  }
  out.client = CSize(width, height);
  return out;
}
