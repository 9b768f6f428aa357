// The rectangle a grid's copy takes and its text, over the selection's
// is-selected test and the grid's cell text function.
#include "worksheet/results/gridcontainer.h"

namespace {

// Reduces a selection, known only through a test of single cells, to one rectangle and then
// renders that rectangle as text. Label cells are tried before data cells, so a selected label
// wins. The text step reads cells through a callback and can serve any source.
bool Selected(const VirtualGridSelection* s, int column, int row) {
  return s->ops->isSelected(s, static_cast<uint32_t>(column), static_cast<uint32_t>(row)) != 0;
}

}  // namespace

bool GridCopyRectangle(const VirtualGridSelection* s, int columns, int rows, GridCopyRect* rect) {
  if (s == nullptr || columns <= 0 || rows <= 0) return false;
  for (int c = 0; c < columns; ++c) {
    if (!Selected(s, c, 0)) continue;
    // With labels 2 and 3 selected in a grid of 6 rows this gives columns 2 to 3, rows 1 to 5.
    int last = c;
    while (last + 1 < columns && Selected(s, last + 1, 0)) ++last;
    *rect = GridCopyRect{c, 1, last, rows - 1};
    return true;
  }
  for (int r = 1; r < rows; ++r) {
    for (int c = 0; c < columns; ++c) {
      if (!Selected(s, c, r)) continue;
      // Downward growth tests only the rightmost column found, so gaps further left do not stop
      // it.
      int right = c, bottom = r;
      while (right + 1 < columns && Selected(s, right + 1, r)) ++right;
      while (bottom + 1 < rows && Selected(s, right, bottom + 1)) ++bottom;
      *rect = GridCopyRect{c, r, right, bottom};
      return true;
    }
  }
  return false;
}

std::string GridCopyText(const GridCopyRect& rect, VirtualGridCellTextProc text, void* context) {
  std::string out;
  auto line = [&](int row) {
    for (int c = rect.c1; c <= rect.c2; ++c) {
      if (c != rect.c1) out += '\t';
      const char* cell = nullptr;
      // Starting values that count as an empty cell if the callback sets nothing.
      int length = -1;
      text(context, c, row, &cell, &length);
      if (cell != nullptr && length > 0) out.append(cell, static_cast<size_t>(length));
    }
    out += "\r\n";
  };
  line(0);
  for (int r = rect.r1; r <= rect.r2; ++r) line(r);
  return out;
}
