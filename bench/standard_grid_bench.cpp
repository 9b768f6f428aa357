// The base grid with text cells against Qt's item views, on Qt's offscreen
// platform: 100,000 rows of 5 columns, one fixed row and column. Filling
// the table, and painting an 800 x 600 client area through the memory DC at
// the top and scrolled to row 99,950, against QTableView::render of the
// same area at the same rows. The cell grid: 1,000 Page Down keys from the
// top, each followed by a paint, against a QTableView moved a page a step;
// copying a 10,000 x 5 selection as text against building the same text
// from the item model.
#include <benchmark/benchmark.h>
#include <stdio.h>
#include <stdlib.h>

#include <QApplication>
#include <QHeaderView>
#include <QScrollBar>
#include <QImage>
#include <QStandardItemModel>
#include <QTableView>
#include <memory>
#include <string>

#include "mfc/standard/standard.h"
#include "platform/win/qtwin.h"

namespace {

// The same table of generated texts is loaded into the grids and into a Qt item model, then both
// are filled, painted, paged and copied. Grids that paint or copy are created as children of one
// window from Host(), which lives until main deletes it; the Qt views are never shown and render
// into an image. Apart from the two fill benchmarks, loading happens before the timed loop. The
// far row leaves 50 rows to the end, so a page of up to 50 rows can still be filled there.
constexpr int kRows = 100000, kCols = 5, kFar = 99950;

std::string Text(int r, int c) {
  char buf[40];
  snprintf(buf, sizeof buf, "R%dC%d text", r, c);
  return buf;
}

// Text cells kept in a matrix, drawn through the base grid's hooks.
class TextGrid : public CExBaseGrid {
 public:
  TextGrid() : CExBaseGrid(0, 0, 1, 1), cells(0, 0) {}
  // The grid's counts and the matrix's size are set separately and must agree, since DrawCell
  // looks a cell up by the grid's own row and column numbers. Filling creates 100,000 * 5 =
  // 500,000 cells.
  void Fill() {
    SetRowCount(kRows);
    SetColCount(kCols);
    SetFixedRowCount(1);
    SetFixedColCount(1);
    cells.SetRowCount(kRows);
    cells.SetColCount(kCols);
    for (int r = 0; r < kRows; ++r)
      for (int c = 0; c < kCols; ++c) cells.SetCell(r, c, new CExTextCell(Text(r, c).c_str()));
  }
  void DrawCell(int r, int c, CDC* dc, int x, int y, UINT flags, CExHintInfo* hint) override {
    // A position without a cell draws nothing. The margin is taken off twice, once for each side.
    if (CExCell* cell = cells.GetCell(r, c))
      cell->DrawConstrained(dc, x, y, GetColWidth(c) - 2 * GetCellMargin(), GetRowHeight(r) - 2 * GetCellMargin(), flags, hint);
  }
  CExCellMatrix cells;
};

CWnd* g_host = nullptr;

// Created on first use and then shared, so a run that selects only Qt benchmarks never creates the
// window.
CWnd& Host() {
  if (g_host == nullptr) {
    g_host = new CWnd;
    g_host->CreateEx(0, nullptr, "host", WS_POPUP | WS_VISIBLE, CRect(0, 0, 800, 600), nullptr, 0);
  }
  return *g_host;
}

void BM_GridFill(benchmark::State& state) {
  // The grid is local to the loop body, so the time covers destroying it as well as filling it.
  for (auto _ : state) {
    TextGrid grid;
    grid.Fill();
    benchmark::DoNotOptimize(grid.cells.GetCell(kRows - 1, kCols - 1));
  }
}
BENCHMARK(BM_GridFill)->Unit(benchmark::kMillisecond);

void FillModel(QStandardItemModel& model) {
  model.setRowCount(kRows);
  model.setColumnCount(kCols);
  for (int r = 0; r < kRows; ++r)
    for (int c = 0; c < kCols; ++c) model.setItem(r, c, new QStandardItem(QString::fromStdString(Text(r, c))));
}

void BM_QtTableFill(benchmark::State& state) {
  for (auto _ : state) {
    QStandardItemModel model;
    FillModel(model);
    // Declared after the model, so the view is destroyed first and never outlives the model it
    // points to; setModel does not take ownership.
    QTableView view;
    view.setModel(&model);
    benchmark::DoNotOptimize(model.item(kRows - 1, kCols - 1));
  }
}
BENCHMARK(BM_QtTableFill)->Unit(benchmark::kMillisecond);

void GridPaint(benchmark::State& state, int row) {
  TextGrid grid;
  grid.Fill();
  grid.Create(CRect(0, 0, 800, 600), &Host(), 1, nullptr, WS_CHILD | WS_VISIBLE);
  grid.SetDrawMethod(1, FALSE);
  // Row 0 is fixed, so scroll position 0 shows row 1 first: row 1 gives position 0 and row 99,950
  // gives 99,949.
  grid.SetScrollPos(SB_VERT, row - 1);
  for (auto _ : state) benchmark::DoNotOptimize(AfxQtRender(&grid));
  // The window goes while the TextGrid is still whole; once its destructor has run, the DrawCell
  // override and the cells are gone.
  grid.DestroyWindow();
}
void BM_GridPaintTop(benchmark::State& state) { GridPaint(state, 1); }
void BM_GridPaintFar(benchmark::State& state) { GridPaint(state, kFar); }
BENCHMARK(BM_GridPaintTop)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GridPaintFar)->Unit(benchmark::kMicrosecond);

void QtPaint(benchmark::State& state, int row) {
  QStandardItemModel model;
  FillModel(model);
  QTableView view;
  view.setModel(&model);
  view.resize(800, 600);
  view.scrollTo(model.index(row, 0), QAbstractItemView::PositionAtTop);
  QImage image(800, 600, QImage::Format_RGB32);
  for (auto _ : state) view.render(&image);
}
// Starts at row 0, not 1 as for the grid, because the model has no fixed row; the view's headers
// are separate from its rows.
void BM_QtTablePaintTop(benchmark::State& state) { QtPaint(state, 0); }
void BM_QtTablePaintFar(benchmark::State& state) { QtPaint(state, kFar); }
BENCHMARK(BM_QtTablePaintTop)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_QtTablePaintFar)->Unit(benchmark::kMicrosecond);

// The cell grid with the same text cells.
class CellGrid : public CExCellGrid {
 public:
  CellGrid() : CExCellGrid(kRows, kCols, 1, 1) {
    for (int r = 0; r < kRows; ++r)
      for (int c = 0; c < kCols; ++c) SetLeftText(r, c, Text(r, c).c_str(), FALSE);
  }
};

// 1,000 pages stay inside 100,000 rows as long as a page moves fewer than 100 rows. The reported
// time is for all 1,000 steps, not for one.
constexpr int kPages = 1000, kCopyRows = 10000;

void BM_CellGridPageDown(benchmark::State& state) {
  CellGrid grid;
  grid.Create(CRect(0, 0, 800, 600), &Host(), 1, nullptr, WS_CHILD | WS_VISIBLE | WS_TABSTOP);
  grid.SetDrawMethod(1, FALSE);
  for (auto _ : state) {
    // Going back to the top and to the first cell that is not fixed makes each iteration walk the
    // same rows; otherwise the next one would start where the last ended.
    grid.SendMessage(WM_VSCROLL, SB_TOP);
    grid.SetSelectedRange(CExCellRange(1, 1, 1, 1));
    for (int i = 0; i < kPages; ++i) {
      CWnd::AfxDispatchInput(&grid, WM_KEYDOWN, VK_NEXT, 1);
      benchmark::DoNotOptimize(AfxQtRender(&grid));
    }
  }
  grid.DestroyWindow();
}
BENCHMARK(BM_CellGridPageDown)->Unit(benchmark::kMillisecond);

void BM_QtTablePageDown(benchmark::State& state) {
  QStandardItemModel model;
  FillModel(model);
  QTableView view;
  view.setModel(&model);
  view.resize(800, 600);
  QImage image(800, 600, QImage::Format_RGB32);
  for (auto _ : state) {
    view.scrollToTop();
    for (int i = 0; i < kPages; ++i) {
      // This moves only the scroll bar by its page step; unlike the key press on the grid, it
      // moves no selection.
      view.verticalScrollBar()->triggerAction(QAbstractSlider::SliderPageStepAdd);
      view.render(&image);
    }
  }
}
BENCHMARK(BM_QtTablePageDown)->Unit(benchmark::kMillisecond);

// Stands in for the clipboard and keeps the text in memory, so the copy is timed without a system
// clipboard. The comma expressions assign first and then return true.
class KeptText final : public CClipboardA {
 public:
  bool SetText(const CString& t) override { return text = t, true; }
  bool GetText(CString& t) override { return t = text, true; }
  CString text;
};

void BM_CellGridCopy(benchmark::State& state) {
  CellGrid grid;
  grid.Create(CRect(0, 0, 800, 600), &Host(), 1, nullptr, WS_CHILD | WS_VISIBLE);
  grid.SetCopyFixedWithSelection(0);
  // Rows 1 to 10,000 and columns 0 to 4, both ends included: 50,000 cells, the same ones the Qt
  // loop below reads.
  grid.SetSelectedRange(CExCellRange(1, 0, kCopyRows, kCols - 1));
  KeptText kept;
  CClipboardA* previous = AfxSetClipboard(&kept);
  for (auto _ : state) benchmark::DoNotOptimize(grid.CopyToClipboard());
  // kept is a local object, so the previous clipboard must be put back before this function
  // returns, or the global pointer would dangle.
  AfxSetClipboard(previous);
  grid.DestroyWindow();
}
BENCHMARK(BM_CellGridCopy)->Unit(benchmark::kMillisecond);

void BM_QtModelCopyText(benchmark::State& state) {
  QStandardItemModel model;
  FillModel(model);
  for (auto _ : state) {
    QString text;
    for (int r = 1; r <= kCopyRows; ++r) {
      // Separators go before every row and cell but the first, so the text ends without a trailing
      // line break or tab.
      if (r > 1) text += QStringLiteral("\r\n");
      for (int c = 0; c < kCols; ++c) {
        if (c > 0) text += QLatin1Char('\t');
        text += model.item(r, c)->text();
      }
    }
    // QString holds UTF-16; the conversion brings the result to one byte per character and is part
    // of the timed work.
    QByteArray bytes = text.toLatin1();
    benchmark::DoNotOptimize(bytes.constData());
  }
}
BENCHMARK(BM_QtModelCopyText)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // Qt reads this variable when the application object is created, so it must be set before
  // AfxQtStart; the 1 overrides a value already in the environment.
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  if (!AfxQtStart(argc, argv)) return 1;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  delete g_host;  // before the back end goes
  AfxQtStop();
  return 0;
}
