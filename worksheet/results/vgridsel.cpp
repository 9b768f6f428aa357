// The default selection object: items of cells, columns, rows and
// rectangles, with the anchor and current cell.
#include <algorithm>
#include <cstdlib>

#include "worksheet/results/vgrid.h"

namespace {

void Push(VirtualGridSelection* s, VirtualGridItem item) {
  if (s->count == s->capacity) {
    s->capacity += 5;
    s->items = static_cast<VirtualGridItem*>(realloc(s->items, sizeof(VirtualGridItem) * s->capacity));
  }
  // The first item sets the anchor.
  if (s->count == 0) {
    switch (item.kind) {
      case kVgCell: s->anchorColumn = item.a, s->anchorRow = item.b; break;
      case kVgColumn: s->anchorColumn = item.a, s->anchorRow = kVgNone; break;
      case kVgRow: s->anchorColumn = kVgNone, s->anchorRow = item.a; break;
      default: s->anchorColumn = item.a, s->anchorRow = item.b; break;
    }
  }
  s->items[s->count++] = item;
}

void Current(VirtualGridSelection* s, uint32_t column, uint32_t row) { s->currentColumn = column, s->currentRow = row; }

void Destroy(VirtualGridSelection* s) {
  free(s->items);
  delete s;
}
void AddCell(VirtualGridSelection* s, uint32_t c, uint32_t r) {
  Push(s, {kVgCell, c, r, 0, 0});
  Current(s, c, r);
}
void AddColumn(VirtualGridSelection* s, uint32_t c) {
  Push(s, {kVgColumn, c, 0, 0, 0});
  Current(s, c, kVgNone);
}
void AddRow(VirtualGridSelection* s, uint32_t r) {
  Push(s, {kVgRow, r, 0, 0, 0});
  Current(s, kVgNone, r);
}
// Corners ordered; -1 (an upper corner "to the end") sorts last.
void AddRect(VirtualGridSelection* s, const VirtualGridRect* r) {
  bool first = s->count == 0;
  Push(s, {kVgRect, std::min(r->c1, r->c2), std::min(r->r1, r->r2), std::max(r->c1, r->c2), std::max(r->r1, r->r2)});
  // The anchor is the corner the rectangle was given first.
  if (first) s->anchorColumn = r->c1, s->anchorRow = r->r1;
}
int IsSelected(const VirtualGridSelection* s, uint32_t c, uint32_t r) {
  for (uint32_t i = 0; i < s->count; ++i) {
    const VirtualGridItem& it = s->items[i];
    switch (it.kind) {
      case kVgCell:
        if (it.a == c && it.b == r) return 1;
        break;
      case kVgColumn:
        if (it.a == c) return 1;
        break;
      case kVgRow:
        if (it.a == r) return 1;
        break;
      case kVgRect:
        if (c >= it.a && c <= it.c && r >= it.b && r <= it.d) return 1;
        break;
      default: break;
    }
  }
  return 0;
}
void Empty(VirtualGridSelection* s) {
  if (s->count == 0) s->anchorColumn = s->anchorRow = s->currentColumn = s->currentRow = kVgNone;
}
void RemoveLast(VirtualGridSelection* s) {
  if (s->count > 0) --s->count;
  Empty(s);
}
void Clear(VirtualGridSelection* s) {
  s->count = 0;
  Empty(s);
}
// The minima start at 0 (so they stay 0), the maxima from the items.
void BoundingBox(const VirtualGridSelection* s, VirtualGridRect* box) {
  *box = VirtualGridRect{0, 0, 0, 0};
  auto take = [&](uint32_t c1, uint32_t r1, uint32_t c2, uint32_t r2) {
    box->c1 = std::min(box->c1, c1), box->r1 = std::min(box->r1, r1);
    box->c2 = std::max(box->c2, c2), box->r2 = std::max(box->r2, r2);
  };
  for (uint32_t i = 0; i < s->count; ++i) {
    const VirtualGridItem& it = s->items[i];
    switch (it.kind) {
      case kVgCell: take(it.a, it.b, it.a, it.b); break;
      case kVgColumn: take(it.a, 0, it.a, kVgNone); break;
      case kVgRow: take(0, it.a, kVgNone, it.a); break;
      case kVgRect: take(it.a, it.b, it.c, it.d); break;
      default: break;
    }
  }
}
void GetAnchor(const VirtualGridSelection* s, uint32_t* c, uint32_t* r) { *c = s->anchorColumn, *r = s->anchorRow; }
void GetCurrent(const VirtualGridSelection* s, uint32_t* c, uint32_t* r) { *c = s->currentColumn, *r = s->currentRow; }

constexpr VirtualGridSelectionOps kOps = {&Destroy,    &AddCell,    &AddColumn,   &AddRow,    &AddRect,   &IsSelected,
                                          &RemoveLast, &Clear,      &BoundingBox, &GetAnchor, &GetCurrent};

}  // namespace

VirtualGridSelection* VirtualGridNewSelection() {
  return new VirtualGridSelection{&kOps, nullptr, 0, 0, kVgNone, kVgNone, kVgNone, kVgNone};
}
