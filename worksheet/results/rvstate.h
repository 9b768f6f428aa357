// The result view's per-window data and what its units share (not for
// hosts).
#pragma once

#include <memory>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/win/ctrls.h"
#include "platform/win/imagelist.h"
#include "platform/win/menu.h"
#include "worksheet/results/resultview.h"
#include "worksheet/results/sxworker.h"

// A view's result file (each view has its own, so two views in one process
// never write into each other's file): the hidden window the worker writes
// into, the path, the open descriptor, the code page, the bytes written
// since it was opened.
struct ResultFileState {
  HWND window = nullptr;
  std::string path;
  int fd = -1;
  uint32_t codePage = 3;
  uint32_t bytes = 0;
};

struct ResultView {
  HWND hwnd = nullptr;
  CMenu menus[4];  // History, Results, Messages, Grid
  HWND lastFocus = nullptr;
  HWND active = nullptr;
  HWND tabs = nullptr, results = nullptr, messages = nullptr, history = nullptr, grid = nullptr;
  CImageList tabIcons, stateIcons, dragImage;
  uint32_t viewType = 1, running = 0, historyFlag = 1;
  void* connection = nullptr;
  std::optional<std::string> sql;
  SxBatch* batch = nullptr;
  ResultViewSettings settings{};
  ResultViewProgress progress{};
  uint32_t drag = 0, clientEdges = 0;
  std::vector<ResultViewDirective> directives;
  HFONT textFont = nullptr, listFont = nullptr;
  std::vector<HWND> tabPanes;  // the pane of each tab
  ResultFileState file;
};

namespace rv {

ResultView* Of(HWND hwnd);
// The panes' shared subclass and the view's handling of menus, copies,
// context menus, drags and client edges (rvmenus.cpp).
void Subclass(ResultView& v, HWND child);
void BuildMenus(ResultView& v);
bool OnCommand(ResultView& v, UINT id);
void OnContextMenu(ResultView& v, LPARAM lParam);
void CopyHistorySql(ResultView& v);
std::string SelectedHistorySql(ResultView& v, const char* separator);
void BeginHistoryDrag(ResultView& v);
LRESULT EndDrag(ResultView& v);
void SetClientEdges(ResultView& v, bool on);
HMENU MenuOfChild(ResultView& v, HWND child);
// The layout and the active pane (rvwindow.cpp).
void Layout(ResultView& v);
void Activate(ResultView& v, int tab, bool focus);
LRESULT NotifyParent(ResultView& v, UINT code, const void* data);
// Grid mode: a statement's result set gets its grid (the container's).
void AddStatementGrid(ResultView& v, const SxStatement& statement);
// Printing the Results pane (rvprint.cpp): one printed line of a text,
// [begin, end) of the text (end past its break or the blanks a wrap
// consumed) and what is drawn (tabs expanded to every eighth column).
struct PrintLine {
  size_t begin, end;
  std::string text;
};
// The text's lines word-wrapped to a width by a measure of drawn texts;
// CR LF, LF or CR end a line; a break at the end starts no line.
std::vector<PrintLine> PrintWrap(std::string_view text, int width, const std::function<int(std::string_view)>& measure);
void PrintResults(ResultView& v);
// View type 3: the result file opened for a run (its text window), the
// path kept, the file's end after the batch (the success line when it got
// bytes), and the window and file let go of with the view.
HWND BeginResultFile(ResultView& v);
void SetResultFile(ResultView& v, const char* path);
void EndResultFile(ResultView& v);
void FreeResultFile(ResultView& v);

}  // namespace rv
