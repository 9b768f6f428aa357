// The item tip's request of one mouse move, headless: a report list of
// 100,000 rows and 8 columns, the record filled as a move fills it and
// answered by the built-in rule (rows of the page, columns in display order,
// the text measured), with the list at the top and scrolled to row 99,950;
// against a hand-written hit test on the same geometry (row from the top
// index and the row height, column by a running sum of widths).
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "mfc/standard/standard.h"

namespace {

constexpr int kRows = 100000, kCols = 8, kFar = 99950, kWidth = 90;

struct Fixture {
  CWnd host;
  CListCtrl list;
  CExItemTip tip;
  Fixture() {
    AfxWinInit();
    host.CreateEx(0, nullptr, "host", WS_POPUP | WS_VISIBLE, CRect(0, 0, 800, 600), nullptr, 0);
    list.CreateEx(0, nullptr, "", WS_CHILD | WS_VISIBLE | LVS_REPORT, CRect(0, 0, 760, 560), &host, 1);
    for (int c = 0; c < kCols; ++c) list.InsertColumn(c, "column", LVCFMT_LEFT, kWidth);
    for (int r = 0; r < kRows; ++r) {
      list.InsertItem(r, ("row " + std::to_string(r)).c_str());
      for (int c = 1; c < kCols; ++c) list.SetItemText(r, c, "a cell text longer than its column");
    }
    tip.Attach(&list);
  }
};

Fixture& Shared() {
  static Fixture* f = new Fixture;
  return *f;
}

// The pointer over column 5 of the page's 20th row.
CPoint Pointer() { return CPoint(5 * kWidth + 20, CHeaderCtrl::Height() + 19 * CListCtrl::RowHeight() + 5); }

void Request(benchmark::State& state, int top) {
  Fixture& f = Shared();
  f.list.EnsureVisible(0, FALSE);
  f.list.EnsureVisible(top + f.list.GetCountPerPage() - 1, FALSE);
  int shown = 0;
  for (auto _ : state) {
    NEEDITEMTIPINFO info{};
    info.pt = Pointer();
    info.row = info.col = -1;
    info.nTextMax = static_cast<int32_t>(sizeof info.szText);
    info.nOffset = f.tip.GetOffset();
    info.pFont = reinterpret_cast<CFont*>(f.list.SendMessage(WM_GETFONT));
    info.clrText = static_cast<COLORREF>(f.list.SendMessage(LVM_GETTEXTCOLOR));
    info.clrBackground = f.tip.GetBkColor();
    info.nResult = ITEMTIP_SHOW;
    f.tip.NeedItemTip(&info);
    shown += info.nResult == ITEMTIP_SHOW;
    benchmark::DoNotOptimize(info);
  }
  if (shown != static_cast<int>(state.iterations())) state.SkipWithError("no tip");
  state.counters["top"] = f.list.GetTopIndex();
}

void BM_ItemTipRequestAtTop(benchmark::State& state) { Request(state, 0); }
void BM_ItemTipRequestAtRow99950(benchmark::State& state) { Request(state, kFar); }

void BM_HandWrittenHitTest(benchmark::State& state) {
  Fixture& f = Shared();
  int widths[kCols];
  for (int c = 0; c < kCols; ++c) widths[c] = f.list.GetColumnWidth(c);
  for (auto _ : state) {
    CPoint p = Pointer();
    benchmark::DoNotOptimize(p);
    int row = f.list.GetTopIndex() + (p.y - CHeaderCtrl::Height()) / CListCtrl::RowHeight();
    int col = -1;
    for (int c = 0, x = 0; c < kCols; x += widths[c], ++c)
      if (p.x >= x && p.x < x + widths[c]) {
        col = c;
        break;
      }
    benchmark::DoNotOptimize(row);
    benchmark::DoNotOptimize(col);
  }
}

BENCHMARK(BM_ItemTipRequestAtTop);
BENCHMARK(BM_ItemTipRequestAtRow99950);
BENCHMARK(BM_HandWrittenHitTest);

}  // namespace

BENCHMARK_MAIN();
