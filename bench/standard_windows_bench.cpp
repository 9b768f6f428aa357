// The log window's text model and the sorted list, headless: 10 MB of loader
// output in pieces of up to 2,048 bytes with carriage-return progress lines
// and backspaces, kept to about 1,000 lines as the log frame does; and a
// click-sort of 10,000 rows.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "mfc/standard/standard.h"

namespace {

// Feeds the log page and the sorted list with generated data and times them without showing a
// window. LoaderOutput prepares the text pieces once, outside the timed loop; the log benchmark
// then replays them into a new page on each pass, trimming old lines as it goes. The list
// benchmark fills its rows once and sorts them repeatedly, reversing the direction each time.
std::vector<std::string> LoaderOutput(size_t total) {
  std::vector<std::string> pieces;
  std::string piece;
  size_t made = 0;
  for (int row = 0; made < total; ++row) {
    std::string line = "table ORDERS row " + std::to_string(row) + ": loaded\r\n";
    if (row % 10 == 0) {
      // Every tenth row becomes a progress text without a line feed. Row 20 gives "20% done", five
      // backspaces that cover " done", then "done."; the next row's text follows directly.
      line.assign(1, '\r');
      line.append(std::to_string(row % 100)).append("% done\b\b\b\b\bdone.");
    }
    piece += line;
    // Rows here are at most 33 bytes, so a piece closes at no more than 1,932 bytes. The total
    // grows only when a piece is pushed, so the loop ends with nothing left over.
    if (piece.size() >= 1900) {
      made += piece.size();
      pieces.push_back(std::move(piece));
      piece.clear();
    }
  }
  return pieces;
}

void BM_RunningLogAddString10MB(benchmark::State& state) {
  AfxWinInit();
  const std::vector<std::string> pieces = LoaderOutput(10u << 20);
  size_t bytes = 0;
  for (auto _ : state) {
    CWnd host;
    host.CreateEx(0, nullptr, "host", WS_POPUP, CRect(0, 0, 400, 300), nullptr, 0);
    CRunningLogDlg page;
    page.CreateDlg(&host);
    page.MoveWindow(0, 0, 400, 300);
    CRichEditCtrl& log = page.GetLogCtrl();
    for (const std::string& p : pieces) {
      page.AddString(p.c_str());
      if (log.GetLineCount() > 1000) {
        // Removes the first 500 lines: a log of 1,010 lines drops to 510.
        log.SetSel(0, log.LineIndex(500));
        log.ReplaceSel("", FALSE);
        log.SetSel(-1, -1);
      }
      bytes += p.size();
    }
    benchmark::DoNotOptimize(log.GetTextLength());
  }
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
}
BENCHMARK(BM_RunningLogAddString10MB)->Unit(benchmark::kMillisecond);

void BM_SortedListClickSort(benchmark::State& state) {
  AfxWinInit();
  CWnd host;
  host.CreateEx(0, nullptr, "host", WS_POPUP, CRect(0, 0, 400, 300), nullptr, 0);
  CSortedListCtrl list;
  list.Create("SysListView32", "", WS_CHILD | LVS_REPORT, CRect(0, 0, 400, 300), &host, 1);
  list.InsertColumn(0, "name");
  list.InsertColumn(1, "value");
  const int rows = static_cast<int>(state.range(0));
  for (int i = 0; i < rows; ++i) {
    // 7919 shares no factor with 10,000, so each name appears exactly once in scattered order: 0,
    // 7919, 5838 and so on. The product fits an int up to about 271,000 rows.
    list.InsertItem(i, ("row " + std::to_string((i * 7919) % rows)).c_str());
    list.SetItemText(i, 1, std::to_string(i).c_str());
    list.SetItemData(i, static_cast<DWORD_PTR>(i));
  }
  bool ascending = true;
  for (auto _ : state) {
    list.Sort(0, ascending);
    ascending = !ascending;
  }
  state.SetItemsProcessed(state.iterations() * rows);
}
BENCHMARK(BM_SortedListClickSort)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace
