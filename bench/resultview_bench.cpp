// The result view's panes: 100,000 result lines of 80 bytes appended to the
// Results pane by EM_REPLACESEL messages (as the worker writes them)
// against appending the same bytes to a std::string; and 10,000 History
// rows inserted at index 0 against std::deque::push_front of the records.
#include <benchmark/benchmark.h>

#include <deque>
#include <string>

#include "platform/win/win.h"
#include "worksheet/results/resultview.h"

namespace {

// Measures what filling the result view's panes by window messages costs beside plain containers
// holding the same data. Each pane benchmark makes its own view, finds the pane by its control id,
// empties and refills it in every iteration, and destroys the view at the end. The container
// benchmarks start from an empty string or deque each time, so growth is part of their cost.
HWND MakeView() {
  // A static initialiser, since a window class name can be registered only once per process while
  // each pane benchmark calls this function.
  static bool registered = [] {
    AfxWinInit();
    WNDCLASSEXA wc;
    ResultViewFillClass(&wc);
    return RegisterClassExA(&wc) != 0;
  }();
  (void)registered;
  return CreateWindowExA(0, kResultViewClass, "", WS_POPUP, 0, 0, 800, 400, nullptr, nullptr, nullptr, nullptr);
}

const std::string& Line() {
  // 78 letters plus CR LF make the 80 bytes.
  static const std::string line = std::string(78, 'r') + "\r\n";
  return line;
}

void BM_AppendResultLines(benchmark::State& state) {
  HWND view = MakeView();
  HWND results = CWnd::FromHandle(view)->GetDlgItem(kRvResults)->GetSafeHwnd();
  for (auto _ : state) {
    SendMessageA(results, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(""));
    for (int i = 0; i < 100000; ++i) {
      // A start of -1 drops any selection, so the next message inserts text and replaces none.
      SendMessageA(results, EM_SETSEL, static_cast<WPARAM>(-1), -1);
      SendMessageA(results, EM_REPLACESEL, 0, reinterpret_cast<LPARAM>(Line().c_str()));
    }
  }
  DestroyWindow(view);
}
BENCHMARK(BM_AppendResultLines)->Unit(benchmark::kMillisecond);

void BM_AppendToAString(benchmark::State& state) {
  for (auto _ : state) {
    std::string text;
    for (int i = 0; i < 100000; ++i) text += Line();
    benchmark::DoNotOptimize(text.data());
  }
}
BENCHMARK(BM_AppendToAString)->Unit(benchmark::kMillisecond);

void BM_HistoryRowsAtTheTop(benchmark::State& state) {
  HWND view = MakeView();
  HWND history = CWnd::FromHandle(view)->GetDlgItem(kRvHistory)->GetSafeHwnd();
  char state_[] = "Information", sql[] = "select count(*) from lineitem", time[] = "01:02";
  for (auto _ : state) {
    // Clearing the previous iteration's 10,000 rows falls inside the timed loop.
    SendMessageA(history, LVM_DELETEALLITEMS, 0, 0);
    for (int i = 0; i < 10000; ++i) {
      // Item 0 puts each new row above the earlier ones, so the column texts below also address
      // row 0.
      LVITEM item{LVIF_TEXT | LVIF_IMAGE, 0, 0, 0, 0, state_, 0, 2, 0};
      SendMessageA(history, LVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&item));
      char* texts[4] = {sql, sql, time, time};
      // Column 0 came with the insert; columns 1 to 4 take texts[0] to texts[3], making five
      // messages a row.
      for (int c = 1; c <= 4; ++c) {
        LVITEM sub{0, 0, c, 0, 0, texts[c - 1], 0, 0, 0};
        SendMessageA(history, LVM_SETITEMTEXTA, 0, reinterpret_cast<LPARAM>(&sub));
      }
    }
  }
  DestroyWindow(view);
}
BENCHMARK(BM_HistoryRowsAtTheTop)->Unit(benchmark::kMillisecond);

void BM_DequePushFront(benchmark::State& state) {
  // Five strings, one for each column of a History row.
  struct Row {
    std::string state, sql, message, execution, total;
  };
  for (auto _ : state) {
    std::deque<Row> rows;
    for (int i = 0; i < 10000; ++i)
      rows.push_front(Row{"Information", "select count(*) from lineitem", "select count(*) from lineitem", "01:02", "01:02"});
    benchmark::DoNotOptimize(rows.size());
  }
}
BENCHMARK(BM_DequePushFront)->Unit(benchmark::kMillisecond);

}  // namespace
