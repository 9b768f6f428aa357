// The Grid pane's container without a display, fed by the scripted worker:
// bands and layout, splitters and scrolling, copies, focus, and printing
// the Results pane through a recording print service.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/win/menu.h"
#include "platform/win/print.h"
#include "worksheet/editor/splitter.h"
#include "worksheet/results/gridcontainer.h"
#include "worksheet/results/rvstate.h"
#include "worksheet/results/testing/printdouble.h"
#include "worksheet/results/testing/scriptedworker.h"
#include "worksheet/results/tests/viewhost.h"

namespace {
using namespace viewhost;

// A child's rectangle in the container's client coordinates.
RECT Placed(HWND container, int id) {
  RECT r{};
  HWND child = CWnd::FromHandle(container)->GetDlgItem(id)->GetSafeHwnd();
  GetWindowRect(child, &r);
  POINT a{r.left, r.top}, b{r.right, r.bottom};
  ScreenToClient(container, &a);
  ScreenToClient(container, &b);
  return RECT{a.x, a.y, b.x, b.y};
}
bool Has(HWND container, int id) { return CWnd::FromHandle(container)->GetDlgItem(id) != nullptr; }
bool VerticalBar(HWND h) { return (GetWindowLongA(h, GWL_STYLE) & WS_VSCROLL) != 0; }

std::string Clipboard() {
  CString text;
  AfxGetClipboardText(text);
  return text.str();
}

ScriptedStatement Select(int rows) { return {"select", false, rows, "", 0, 0}; }

// The worker outlives the view (a base made first): the view's end gives its batch back.
struct Scripted {
  ScriptedWorker worker;
  ScriptedWorkerScope scope{&worker};
};
struct GridView : Scripted, View {
  GridView() { Send(SRVM_SETVIEWTYPE, 2); }
  HWND Container() const { return Pane(kRvGrid); }
  HWND Grid(int id) const { return CWnd::FromHandle(Container())->GetDlgItem(id)->GetSafeHwnd(); }
  int Scroll() const {
    SCROLLINFO si{sizeof si, SIF_POS, 0, 0, 0, 0, 0};
    GetScrollInfo(Container(), SB_VERT, &si);
    return si.nPos;
  }
};

TEST(GridContainer, BandsStackTheGridsWithASplitterUnderEach) {
  GridView v;
  v.worker.statements = {Select(2)};
  v.Send(SRVM_EXECUTE);
  HWND c = v.Container();
  RECT client;
  GetClientRect(c, &client);
  // One result set fills the pane: no splitter, no scroll bar.
  RECT only = Placed(c, 1);
  EXPECT_EQ(only.top, 0);
  EXPECT_EQ(only.bottom, client.bottom);
  EXPECT_EQ(only.right, client.right);
  EXPECT_FALSE(Has(c, 501));
  EXPECT_FALSE(VerticalBar(c));
  EXPECT_EQ(SendMessageA(v.Grid(1), VGM_GETROWHEIGHT, 0, 0), 17);

  // 1, 1,000 and 2 rows: bands 2 x 17 + 3, 200 and 3 x 17 + 3, plus 7 each.
  v.worker.statements = {Select(1), {"update", false, -1, "", 0, 0}, Select(1000), Select(2)};
  v.Send(SRVM_EXECUTE);
  EXPECT_EQ(GridContainerBottoms(c), (std::vector<int32_t>{0, 44, 251, 312}));
  EXPECT_FALSE(Has(c, 4));
  EXPECT_TRUE(VerticalBar(c));
  GetClientRect(c, &client);
  struct Band {
    int id, top, bottom;
  };
  for (Band b : {Band{1, 0, 37}, Band{501, 37, 44}, Band{2, 44, 244}, Band{502, 244, 251}, Band{3, 251, 305},
                 Band{503, 305, 312}}) {
    RECT r = Placed(c, b.id);
    EXPECT_EQ(r.top, b.top) << b.id;
    EXPECT_EQ(r.bottom, b.bottom) << b.id;
    EXPECT_EQ(r.right, client.right) << b.id;
  }
  SCROLLINFO si{sizeof si, SIF_ALL, 0, 0, 0, 0, 0};
  GetScrollInfo(c, SB_VERT, &si);
  EXPECT_EQ(si.nMax, 312);
  EXPECT_EQ(static_cast<LONG>(si.nPage), client.bottom);
  // The next run starts from an empty container.
  v.worker.statements = {Select(3)};
  v.Send(SRVM_EXECUTE);
  EXPECT_EQ(GridContainerBottoms(c), (std::vector<int32_t>{0, 78}));
  EXPECT_FALSE(Has(c, 2));
  EXPECT_FALSE(Has(c, 501));
  EXPECT_FALSE(VerticalBar(c));
}

TEST(GridContainer, SplittersResizeAndTheScrollBarMovesTheStack) {
  GridView v;
  v.worker.statements = {Select(1), Select(1000), Select(2)};
  v.Send(SRVM_EXECUTE);
  HWND c = v.Container();
  HWND first = CWnd::FromHandle(c)->GetDlgItem(501)->GetSafeHwnd();
  // Scrolling: a line is 10 pixels, thumb tracking changes nothing.
  SendMessageA(c, WM_VSCROLL, SB_LINEDOWN, 0);
  EXPECT_EQ(v.Scroll(), 10);
  EXPECT_EQ(Placed(c, 1).top, -10);
  SendMessageA(c, WM_VSCROLL, MAKEWPARAM(SB_THUMBTRACK, 0), 0);
  EXPECT_EQ(v.Scroll(), 10);
  SendMessageA(c, WM_VSCROLL, SB_PAGEDOWN, 0);
  RECT client;
  GetClientRect(c, &client);
  EXPECT_EQ(v.Scroll(), 312 - client.bottom + 1);  // as far as the range allows
  SendMessageA(c, WM_VSCROLL, SB_PAGEUP, 0);
  SendMessageA(c, WM_VSCROLL, SB_LINEUP, 0);
  EXPECT_EQ(v.Scroll(), 0);
  // A position of 0 is ignored; the very top leaves the first grid 0 high
  // and moves the others up by as much.
  SendMessageA(c, SPLM_MOVED, 0, reinterpret_cast<LPARAM>(first));
  EXPECT_EQ(GridContainerBottoms(c), (std::vector<int32_t>{0, 44, 251, 312}));
  SendMessageA(c, SPLM_MOVED, 3, reinterpret_cast<LPARAM>(first));
  EXPECT_EQ(GridContainerBottoms(c), (std::vector<int32_t>{0, 7, 214, 275}));
  EXPECT_EQ(Placed(c, 1).bottom - Placed(c, 1).top, 0);
  EXPECT_EQ(Placed(c, 2).top, 7);
  EXPECT_EQ(Placed(c, 503).top, 268);
  // The second splitter dragged down grows the second grid only.
  HWND second = CWnd::FromHandle(c)->GetDlgItem(502)->GetSafeHwnd();
  SendMessageA(c, SPLM_MOVED, 250, reinterpret_cast<LPARAM>(second));
  EXPECT_EQ(GridContainerBottoms(c), (std::vector<int32_t>{0, 7, 250, 311}));
  SCROLLINFO si{sizeof si, SIF_RANGE, 0, 0, 0, 0, 0};
  GetScrollInfo(c, SB_VERT, &si);
  EXPECT_EQ(si.nMax, 311);
}

// The rectangle a copy takes, over a grid of 3 columns and 9 rows.
TEST(GridContainer, TheCopiedRectangleFollowsTheSelection) {
  struct Case {
    const char* what;
    std::vector<VirtualGridItem> items;
    bool found;
    GridCopyRect rect;
  };
  const uint32_t all = kVgNone;
  const std::vector<Case> cases = {
      {"corner", {{kVgRect, 0, 0, all, all}}, true, {0, 1, 2, 8}},
      {"second column's header", {{kVgColumn, 2, 0, 0, 0}}, true, {2, 1, 2, 8}},
      {"two headers", {{kVgColumn, 1, 0, 0, 0}, {kVgColumn, 2, 0, 0, 0}}, true, {1, 1, 2, 8}},
      {"headers with a gap", {{kVgColumn, 0, 0, 0, 0}, {kVgColumn, 2, 0, 0, 0}}, true, {0, 1, 0, 8}},
      {"block from row 5", {{kVgRect, 1, 5, 2, 7}}, true, {1, 5, 2, 7}},
      {"one cell", {{kVgCell, 2, 3, 0, 0}}, true, {2, 3, 2, 3}},
      {"down the last column", {{kVgRect, 1, 2, 2, 2}, {kVgCell, 2, 3, 0, 0}, {kVgCell, 1, 4, 0, 0}}, true, {1, 2, 2, 3}},
      {"a whole row", {{kVgRow, 6, 0, 0, 0}}, true, {0, 6, 2, 6}},
      {"nothing", {}, false, {0, 0, 0, 0}},
  };
  for (const Case& k : cases) {
    VirtualGridSelection* s = VirtualGridNewSelection();
    for (const VirtualGridItem& it : k.items) {
      switch (it.kind) {
        case kVgCell: s->ops->addCell(s, it.a, it.b); break;
        case kVgColumn: s->ops->addColumn(s, it.a); break;
        case kVgRow: s->ops->addRow(s, it.a); break;
        default: {
          VirtualGridRect r{it.a, it.b, it.c, it.d};
          s->ops->addRect(s, &r);
        }
      }
    }
    GridCopyRect r{-1, -1, -1, -1};
    EXPECT_EQ(GridCopyRectangle(s, 3, 9, &r), k.found) << k.what;
    if (k.found) {
      EXPECT_EQ((std::vector<int>{r.c1, r.r1, r.c2, r.r2}), (std::vector<int>{k.rect.c1, k.rect.r1, k.rect.c2, k.rect.r2}))
          << k.what;
    }
    s->ops->destroy(s);
  }
}

TEST(GridContainer, CopiesGoToTheClipboardAsTabSeparatedLines) {
  GridView v;
  v.worker.statements = {Select(2), Select(8)};
  v.worker.grids = {{{"A", "B"}, {{"x", "y"}, {"z", "w"}}}, {{"N", "S"}, {}}};
  for (int r = 1; r <= 8; ++r) v.worker.grids[1].cells.push_back({std::to_string(r * 10), r == 3 ? "(null)" : "s"});
  v.Send(SRVM_EXECUTE);
  AfxSetClipboardText(CString("before"));
  // The second grid is current: a click on its corner and Copy.
  EXPECT_EQ(GridContainerCurrent(v.Container()), v.Grid(2));
  v.Send(WM_COMMAND, 242);
  EXPECT_EQ(Clipboard(), "before");  // nothing selected: nothing copied
  SetFocus(v.Grid(1));
  v.Send(WM_COMMAND, 248);
  v.Send(WM_COMMAND, 242);
  EXPECT_EQ(Clipboard(), "\tA\tB\r\n1\tx\ty\r\n2\tz\tw\r\n");
  // The header of the second column of the second grid, by the mouse, then
  // WM_COPY to the container (Ctrl+C of the pane).
  SetFocus(v.Grid(2));
  SendMessageA(v.Grid(2), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(36 + 150 + 20, 5));
  SendMessageA(v.Grid(2), WM_LBUTTONUP, 0, MAKELPARAM(36 + 150 + 20, 5));
  SendMessageA(v.Container(), WM_COPY, 0, 0);
  EXPECT_EQ(Clipboard(), "S\r\ns\r\ns\r\n(null)\r\ns\r\ns\r\ns\r\ns\r\ns\r\n");
  // A block from row 5: the label line first.
  VirtualGridSelection* s = VirtualGridNewSelection();
  VirtualGridRect block{1, 5, 2, 8};
  s->ops->addRect(s, &block);
  SendMessageA(v.Grid(2), VGM_SETSELECTION, reinterpret_cast<WPARAM>(s), 0);
  SendMessageA(v.Grid(2), WM_COPY, 0, 0);
  EXPECT_EQ(Clipboard(), "N\tS\r\n50\ts\r\n60\ts\r\n70\ts\r\n80\ts\r\n");
}

TEST(GridContainer, FocusMakesAGridCurrentAndReachesTheView) {
  GridView v;
  v.worker.statements = {Select(1), Select(1)};
  v.Send(SRVM_EXECUTE);
  SetFocus(v.Grid(1));
  EXPECT_EQ(GridContainerCurrent(v.Container()), v.Grid(1));
  g_notes.clear();
  SetFocus(v.Grid(2));
  EXPECT_EQ(GridContainerCurrent(v.Container()), v.Grid(2));
  ASSERT_FALSE(g_notes.empty());
  EXPECT_EQ(g_notes.back().code, SRVN_FOCUS);
  auto menu = reinterpret_cast<HMENU>(v.Send(SRVM_GETCONTEXTMENU));
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(CMenu::FromHandle(menu)->GetMenuItemID(0), 242u);  // the Grid menu
  // The container's own focus goes on to the current grid.
  SetFocus(v.Pane(kRvHistory));
  SetFocus(v.Container());
  EXPECT_EQ(GetFocus(), v.Grid(2));
}

TEST(GridContainer, PrintedLinesWrapAndExpandTabs) {
  struct Case {
    const char* text;
    std::vector<std::string> lines;
  };
  const std::vector<Case> cases = {
      {"", {}},
      {"abc def ghi jkl", {"abc def", "ghi jkl"}},
      {"a\tb\tc", {"a       b", "c"}},
      {"abcdefghijklmnop", {"abcdefghij", "klmnop"}},
      {"x\r\n\r\ny\r\n", {"x", "", "y"}},
      {"one\ntwo\rthree", {"one", "two", "three"}},
  };
  auto measure = [](std::string_view s) { return static_cast<int>(s.size()) * 6; };
  for (const Case& k : cases) {
    std::vector<std::string> got;
    size_t expectBegin = 0;
    std::vector<rv::PrintLine> lines = rv::PrintWrap(k.text, 60, measure);
    for (const rv::PrintLine& l : lines) {
      EXPECT_EQ(l.begin, expectBegin) << k.text;  // the lines cover the text
      expectBegin = l.end;
      got.push_back(l.text);
    }
    if (!lines.empty()) EXPECT_EQ(lines.back().end, strlen(k.text)) << k.text;
    EXPECT_EQ(got, k.lines) << k.text;
  }
}

TEST(GridContainer, PrintingTheResultsPanePageByPage) {
  View v;
  HWND results = v.Pane(kRvResults);
  std::string text;
  for (int i = 1; i <= 100; ++i) {
    char line[32];
    snprintf(line, sizeof line, "line %03d of results", i);  // 20 characters
    text += line;
    text += "\r\n";
  }
  SendMessageA(results, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
  const std::string flags = "choose " + std::to_string(PD_RETURNDC | PD_HIDEPRINTTOFILE | PD_NOSELECTION);
  {
    RecordingPrinter printer(600, 40 * 13);  // 40 lines of the recording DC's 13 pixels
    v.Send(WM_COMMAND, 247);
    EXPECT_EQ(printer.events, (std::vector<std::string>{flags, "start corvisql", "page", "end page", "page", "end page",
                                                        "page", "end page", "end", "release"}));
    ASSERT_EQ(printer.pages.size(), 3u);
    EXPECT_EQ(printer.pages[0].size(), 40u);
    EXPECT_EQ(printer.pages[1].size(), 40u);
    EXPECT_EQ(printer.pages[2].size(), 20u);
    EXPECT_EQ(printer.pages[1][0], "line 041 of results");
    EXPECT_EQ(printer.pages[2][19], "line 100 of results");
    EXPECT_EQ(printer.LastDC()->GetMapMode(), MM_TEXT);
    EXPECT_EQ(printer.LastDC()->GetBkMode(), OPAQUE);
  }
  {
    // A page that cannot be ended aborts the document.
    RecordingPrinter printer(600, 40 * 13);
    printer.failEndPage = 2;
    v.Send(WM_COMMAND, 247);
    EXPECT_EQ(printer.events, (std::vector<std::string>{flags, "start corvisql", "page", "end page", "page", "end page",
                                                        "abort", "release"}));
  }
  {
    RecordingPrinter printer(600, 40 * 13);
    printer.cancel = true;
    v.Send(WM_COMMAND, 247);
    EXPECT_EQ(printer.events, (std::vector<std::string>{flags}));
  }
  {
    // An empty pane: an empty document.
    SendMessageA(results, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(""));
    RecordingPrinter printer(600, 40 * 13);
    v.Send(WM_COMMAND, 247);
    EXPECT_EQ(printer.events, (std::vector<std::string>{flags, "start corvisql", "end", "release"}));
  }
}

}  // namespace
