// Copying a whole grid of 100,000 rows x 6 columns from the Grid pane (a
// click on the corner, then the grid's VGN_COPY through WM_COPY), against
// joining the same cells into a std::string with TAB and CR LF in a hand
// loop. The clipboard is a no-op here.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "platform/win/win.h"
#include "worksheet/results/gridcontainer.h"
#include "worksheet/results/sxbatch.h"

namespace {

constexpr int kRows = 100000, kColumns = 6;

class NoClipboard final : public CClipboardA {
 public:
  bool SetText(const CString& text) override {
    benchmark::DoNotOptimize(text.GetString());
    return true;
  }
  bool GetText(CString&) override { return false; }
};

// A finished statement with its grid store, as the worker leaves it.
SxStmt& Statement() {
  static std::unique_ptr<SxStmt> s = [] {
    auto made = std::make_unique<SxStmt>();
    SxStmt& st = *made;
    st.hasResultSet = 1, st.rows = kRows, st.kind = kSxResultSet, st.state = kSxFinished;
    for (int c = 0; c < kColumns; ++c) st.columns.push_back(SxColumn{"COLUMN" + std::to_string(c)});
    for (int r = 0; r < kRows; ++r) {
      for (int c = 0; c < kColumns; ++c) {
        std::string cell = c % 2 == 0 ? std::to_string(r * 7 + c) : "text of row " + std::to_string(r);
        st.cellIndex.push_back(SxGridCell{st.cells.size(), static_cast<uint32_t>(cell.size())});
        st.cells += cell;
      }
    }
    return made;
  }();
  return *s;
}

void BM_CopyAWholeGrid(benchmark::State& state) {
  AfxWinInit();
  GridContainerRegister();
  NoClipboard clipboard;
  CClipboardA* previous = AfxSetClipboard(&clipboard);
  HWND host = CreateWindowExA(0, "STATIC", "", WS_POPUP, 0, 0, 800, 600, nullptr, nullptr, nullptr, nullptr);
  HWND container = GridContainerCreate(host, 2);
  GridContainerAdd(container, &Statement());
  HWND grid = GridContainerCurrent(container);
  SetFocus(grid);
  SendMessageA(grid, WM_LBUTTONDOWN, MK_LBUTTON, 0);
  SendMessageA(grid, WM_LBUTTONUP, 0, 0);
  for (auto _ : state) SendMessageA(grid, WM_COPY, 0, 0);
  DestroyWindow(host);
  AfxSetClipboard(previous);
}
BENCHMARK(BM_CopyAWholeGrid)->Unit(benchmark::kMillisecond);

void BM_JoinCellsByHand(benchmark::State& state) {
  const SxStmt& s = Statement();
  for (auto _ : state) {
    std::string out;
    for (int c = 0; c < kColumns; ++c) out += "\t" + s.columns[static_cast<size_t>(c)].label;
    out += "\r\n";
    for (int r = 0; r < kRows; ++r) {
      out += std::to_string(r + 1);
      for (int c = 0; c < kColumns; ++c) {
        const SxGridCell& cell = s.cellIndex[static_cast<size_t>(r) * kColumns + static_cast<size_t>(c)];
        out += '\t';
        out.append(s.cells.data() + cell.offset, cell.length);
      }
      out += "\r\n";
    }
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_JoinCellsByHand)->Unit(benchmark::kMillisecond);

}  // namespace
