// The result view window: creation, the message table, runs, the tabs,
// the layout and the worker's messages.
#include <cstring>

#include "worksheet/results/gridcontainer.h"
#include "worksheet/results/rvstate.h"

namespace rv {

namespace {

// Runs the result view: it creates the panes, starts batches on the worker and turns the worker's
// messages into grids, history rows and notifications to the parent. The view's data hangs on the
// window as a property from WM_CREATE to WM_DESTROY, and each message looks it up there. Run
// prepares the tabs and outputs, then hands over to the worker, whose messages come back through
// ViewProc until SRVM_BATCHFINISHED clears the running flag. Grids read the batch's statements, so
// they must be cleared before the batch is destroyed.
constexpr char kProp[] = "SqlResultViewInternalData";

HFONT Font(const char* face, int points) {
  LOGFONT lf{};
  // Sized for a fixed 96 dpi: 10 points give -13 and 8 points give -11.
  lf.lfHeight = -MulDiv(points, 96, 72);
  lf.lfWeight = FW_NORMAL;
  snprintf(lf.lfFaceName, sizeof lf.lfFaceName, "%s", face);
  return CreateFontIndirectA(&lf);
}

// Pictures of our own: squares of a colour each on the magenta key.
void Pictures(CImageList& list, int cx, int count, const COLORREF* colours) {
  list.Create(cx, 16, ILC_COLOR32 | ILC_MASK, count, 0);
  for (int i = 0; i < count; ++i) {
    CBitmap b;
    b.CreateBitmap(cx, 16, 1, 32, nullptr);
    CDC dc;
    dc.CreateCompatibleDC(nullptr);
    dc.SelectObject(&b);
    dc.FillSolidRect(CRect(0, 0, cx, 16), RGB(255, 0, 255));
    dc.FillSolidRect(CRect(3, 3, cx - 3, 13), colours[i]);
    dc.SelectObject(static_cast<CBitmap*>(nullptr));
    // Add turns the magenta into transparency, so a picture 16 wide shows a 10 by 10 square and
    // the drag image, 64 wide, a bar of 58 by 10.
    list.Add(&b, RGB(255, 0, 255));
  }
}

// The size of 10 by 10 is a placeholder until Layout runs. Panes made without WS_VISIBLE stay
// hidden until Layout shows the active one.
HWND Child(HWND parent, DWORD exStyle, const char* cls, DWORD style, int id) {
  return CreateWindowExA(exStyle, cls, "", WS_CHILD | WS_CLIPSIBLINGS | style, 0, 0, 10, 10, parent,
                         reinterpret_cast<HMENU>(static_cast<uintptr_t>(id)), nullptr, nullptr);
}

bool Create(HWND hwnd) {
  auto* v = new (std::nothrow) ResultView;
  // A false result makes WM_CREATE return -1, on which Windows destroys the window; with no
  // property set, its WM_DESTROY then goes to the default procedure.
  if (v == nullptr) return false;
  v->hwnd = hwnd;
  // Set before any child exists, so that notifications the children send while being created
  // already find the view.
  SetPropA(hwnd, kProp, v);
  const COLORREF tabColours[4] = {RGB(0, 120, 215), RGB(120, 120, 120), RGB(0, 150, 80), RGB(200, 140, 0)};
  const COLORREF stateColours[3] = {RGB(200, 0, 0), RGB(128, 128, 128), RGB(0, 90, 200)};
  const COLORREF dragColour[1] = {RGB(0, 120, 215)};
  Pictures(v->tabIcons, 16, 4, tabColours);
  Pictures(v->stateIcons, 16, 3, stateColours);
  Pictures(v->dragImage, 64, 1, dragColour);
  v->textFont = Font("Courier New", 10);
  v->listFont = Font("Tahoma", 8);
  // The tab control first: the panes lie over its page.
  v->tabs = Child(hwnd, 0, "SysTabControl32", WS_VISIBLE | TCS_BOTTOM | WS_TABSTOP | WS_CLIPCHILDREN, kRvTabs);
  SendMessageA(v->tabs, TCM_SETIMAGELIST, 0, reinterpret_cast<LPARAM>(&v->tabIcons));
  const DWORD edit = WS_TABSTOP | WS_VSCROLL | WS_HSCROLL | ES_MULTILINE | ES_NOHIDESEL | ES_READONLY;
  v->messages = Child(hwnd, WS_EX_CLIENTEDGE, "RichEdit20A", edit, kRvMessages);
  v->results = Child(hwnd, WS_EX_CLIENTEDGE, "RichEdit20A", edit, kRvResults);
  SendMessageA(v->results, EM_SETEVENTMASK, 0, 0x00020000);  // mouse events
  v->history = Child(hwnd, WS_EX_CLIENTEDGE, "SysListView32", LVS_REPORT | LVS_SHOWSELALWAYS | WS_TABSTOP, kRvHistory);
  SendMessageA(v->history, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_FULLROWSELECT, LVS_EX_FULLROWSELECT);
  CWnd::FromHandle(v->history)->SendMessage(LVM_SETIMAGELIST, LVSIL_SMALL, reinterpret_cast<LPARAM>(&v->stateIcons));
  const char* headings[5] = {"State", "Sql", "Message", "Execution Time", "Total Time"};
  const int widths[5] = {100, 300, 300, 100, 100};
  for (int i = 0; i < 5; ++i) {
    LVCOLUMN c{LVCF_TEXT | LVCF_WIDTH, 0, widths[i], const_cast<char*>(headings[i]), 0, i};
    SendMessageA(v->history, LVM_INSERTCOLUMNA, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&c));
  }
  GridContainerRegister();
  v->grid = GridContainerCreate(hwnd, kRvGrid);
  // WM_SETFONT does not hand over ownership: the view keeps both fonts and deletes them in
  // Destroy.
  for (HWND pane : {v->messages, v->results}) SendMessageA(pane, WM_SETFONT, reinterpret_cast<WPARAM>(v->textFont), 0);
  for (HWND pane : {v->history, v->tabs}) SendMessageA(pane, WM_SETFONT, reinterpret_cast<WPARAM>(v->listFont), 0);
  for (HWND child : {v->tabs, v->results, v->messages, v->history, v->grid}) Subclass(*v, child);
  BuildMenus(*v);
  // There are no tabs before the first run, so the pane that Layout shows until then is named
  // here.
  v->active = v->results;
  return true;
}

void Destroy(HWND hwnd) {
  // Taking the property off first means messages that still arrive, also from the children, which
  // Windows destroys later, no longer find the view about to be deleted.
  auto* v = static_cast<ResultView*>(RemovePropA(hwnd, kProp));
  if (v == nullptr) return;
  GridContainerClear(v->grid);  // the grids read the batch's statements
  // A running worker keeps its own reference: stopped, then let go of.
  if (v->batch != nullptr) {
    if (v->running != 0) SxTheWorker()->startCancel(v->batch);
    SxTheWorker()->destroy(v->batch);
  }
  FreeResultFile(*v);
  if (v->textFont != nullptr) DeleteObject(v->textFont);
  if (v->listFont != nullptr) DeleteObject(v->listFont);
  delete v;
}

void AddTab(ResultView& v, int index, const char* text, int icon, HWND pane) {
  TCITEMA item{TCIF_TEXT | TCIF_IMAGE, 0, 0, const_cast<char*>(text), 0, icon, 0};
  SendMessageA(v.tabs, TCM_INSERTITEMA, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&item));
  // tabPanes must keep the order of the tab control, since Activate uses a tab's index to find its
  // pane. The index is capped at the end of the list.
  v.tabPanes.insert(v.tabPanes.begin() + std::min<size_t>(static_cast<size_t>(index), v.tabPanes.size()), pane);
}

// Run calls this before it destroys the old batch, because clearing the grids here ends their use
// of its statements. The history flag is read here, so a change by SRVM_SETHISTORY shows with the
// next run.
void RebuildTabs(ResultView& v, bool parse) {
  GridContainerClear(v.grid);
  SendMessageA(v.tabs, TCM_DELETEALLITEMS, 0, 0);
  v.tabPanes.clear();
  int selected = 0;
  // A parse yields no result sets, so it uses the single Results tab whatever the view type.
  uint32_t type = parse ? 1 : v.viewType;
  if (type == 2) {
    AddTab(v, 0, "Grid", 0, v.grid);
    AddTab(v, 1, "Messages", 3, v.messages);
    // Messages is in front while a grid batch runs; SRVM_BATCHFINISHED moves to the Grid tab if
    // there are rows.
    selected = 1;
  } else if (type == 3) {
    AddTab(v, 0, "Messages", 3, v.messages);
  } else {
    AddTab(v, 0, "Results", 2, v.results);
  }
  if (v.historyFlag != 0) AddTab(v, type == 2 ? 2 : 1, "History", 1, v.history);
  Activate(v, selected, false);
}

// Ignored while a batch is running. Type 1 and a parse send text and messages to the Results pane;
// type 2 has no text window, its rows going to grids; type 3 sends text to the result file's
// window and messages to the Messages pane. fileOutput is set here from the type and replaces what
// an option message stored.
void Run(ResultView& v, bool parse) {
  if (v.running != 0) return;
  v.running = 1;
  HWND text = nullptr, messages = v.messages;
  if (parse || v.viewType == 1) {
    v.settings.fileOutput = 0;
    text = messages = v.results;
  } else if (v.viewType == 2) {
    v.settings.fileOutput = 0;
  } else {
    v.settings.fileOutput = 1;
  }
  RebuildTabs(v, parse);
  if (v.viewType == 3 && !parse) text = BeginResultFile(v);
  const SxWorker* worker = SxTheWorker();
  // The previous batch lives until now because its statements fed the grids, which RebuildTabs has
  // just cleared.
  if (v.batch != nullptr) worker->destroy(v.batch);
  SxBatchParams params{v.connection, v.sql ? v.sql->c_str() : "", v.hwnd, text, messages, v.viewType != 2,
                       &v.settings, v.directives.data(), v.directives.size(), v.file.path.c_str()};
  v.batch = worker->create(&params);
  if (v.batch == nullptr) {
    // No worker message will come for a batch that was not created, so the flag is cleared here,
    // or later runs would all be refused.
    v.running = 0;
    return;
  }
  if (parse) worker->startParse(v.batch);
  else worker->startExecute(v.batch);
}

// The fields of the settings a mask names.
void CopySettings(ResultViewSettings& to, const ResultViewSettings& from, uint32_t mask) {
  // Copies whole fields by size, arrays included, and leaves a field alone when its bit is not
  // set. RVS_EXPORT covers five fields at once: format, delimiter, qualifier, end of line and NULL
  // text. The same function serves both directions, and in both the mask comes from the host's
  // structure.
  auto take = [&](uint32_t bit, auto& a, const auto& b) {
    if ((mask & bit) != 0) memcpy(&a, &b, sizeof a);
  };
  take(RVS_EXPONENT, to.ExponentConversion, from.ExponentConversion);
  take(RVS_PRECISION, to.DecimalPrecision, from.DecimalPrecision);
  take(RVS_HISTORYFILE, to.HistoryFile, from.HistoryFile);
  take(RVS_HISTORYFILE2, to.HistoryFile2, from.HistoryFile2);
  take(RVS_HISTORYFILENAME, to.HistoryFileName, from.HistoryFileName);
  take(RVS_HISTORYHANDLE, to.historyHandle, from.historyHandle);
  take(RVS_TEMPFILENAME, to.tempFileName, from.tempFileName);
  take(RVS_TEMPHANDLE, to.tempHandle, from.tempHandle);
  take(RVS_FILEOUTPUT, to.fileOutput, from.fileOutput);
  take(RVS_EXPORT, to.ExportFormat, from.ExportFormat);
  take(RVS_EXPORTFIELDNAME, to.ExportFieldName, from.ExportFieldName);
  take(RVS_EXPORT, to.ExportDelimiter, from.ExportDelimiter);
  take(RVS_EXPORT, to.ExportQualifier, from.ExportQualifier);
  take(RVS_EXPORT, to.ExportEOL, from.ExportEOL);
  take(RVS_EXPORT, to.ExportNULL, from.ExportNULL);
  take(RVS_GENERATETYLD, to.GenerateTyld, from.GenerateTyld);
  take(RVS_GENERATEDDL, to.GenerateDDL, from.GenerateDDL);
  take(RVS_CONTINUEONERROR, to.ContinueOnError, from.ContinueOnError);
  take(RVS_TRUNCATECOL, to.TruncateCol, from.TruncateCol);
  take(RVS_MAXROWS, to.MaxRows, from.MaxRows);
  take(RVS_BUFFERSIZE, to.BufferSize, from.BufferSize);
  take(RVS_CODEPAGE, to.UseCodepage, from.UseCodepage);
  take(RVS_NULLVALUE, to.NullValue, from.NullValue);
}

// Inserts at row 0, so the newest statement is on top. The order of the texts must match the
// columns made in Create, State being column 0. SendMessageA returns only after the list has
// handled the text, so the local strings live long enough.
void AddHistoryRow(ResultView& v, const SxStatement& s) {
  HistoryRow row = MakeHistoryRow(s.text != nullptr ? s.text : "", s.message != nullptr ? s.message : "", s.failed != 0,
                                  s.start, s.executed, s.fetched);
  LVITEM item{LVIF_TEXT | LVIF_IMAGE, 0, 0, 0, 0, row.state.data(), 0, row.icon, 0};
  SendMessageA(v.history, LVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&item));
  std::string* texts[4] = {&row.sql, &row.message, &row.execution, &row.total};
  for (int column = 1; column <= 4; ++column) {
    LVITEM sub{0, 0, column, 0, 0, texts[column - 1]->data(), 0, 0, 0};
    SendMessageA(v.history, LVM_SETITEMTEXTA, 0, reinterpret_cast<LPARAM>(&sub));
  }
}

LRESULT CALLBACK ViewProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_CREATE) return Create(hwnd) ? 0 : -1;
  ResultView* pv = Of(hwnd);
  // Messages before WM_CREATE and after Destroy find no view and get the default handling.
  if (pv == nullptr) return DefWindowProcA(hwnd, message, wParam, lParam);
  ResultView& v = *pv;
  switch (message) {
    case WM_DESTROY: Destroy(hwnd); return 0;
    case WM_SIZE: Layout(v); return 0;
    case WM_SETFOCUS:
      if (v.active != nullptr) SetFocus(v.active);
      return 0;
    case WM_NOTIFY: {
      const auto* h = reinterpret_cast<const NMHDR*>(lParam);
      if (h->hwndFrom == v.tabs && h->code == TCN_SELCHANGE) {
        // Only a change by the user gets here: TCM_SETCURSEL, which Activate sends itself, raises
        // no TCN_SELCHANGE, so the two do not call each other in a loop.
        Activate(v, static_cast<int>(SendMessageA(v.tabs, TCM_GETCURSEL, 0, 0)), true);
        return 0;
      }
      if (h->hwndFrom == v.history && h->code == LVN_BEGINDRAG) {
        BeginHistoryDrag(v);
        return 0;
      }
      if (h->code == static_cast<UINT>(-15)) {  // NM_KEYDOWN from a grid: on to the parent
        SendMessageA(GetParent(hwnd), WM_NOTIFY, wParam, lParam);
        return 0;
      }
      return 0;
    }
    case WM_COMMAND:
      if (OnCommand(v, LOWORD(wParam))) return 0;
      return DefWindowProcA(hwnd, message, wParam, lParam);
    case WM_CONTEXTMENU: OnContextMenu(v, lParam); return 0;
    // The parent's answer goes back to PaneProc, where anything but 0 means that the key is used
    // up and the pane must not see it.
    case WM_KEYDOWN: return SendMessageA(GetParent(hwnd), WM_KEYDOWN, wParam, lParam);
    case SRVM_SETSQL: {
      const char* text = reinterpret_cast<const char*>(lParam);
      // The length is read as signed: a negative one means the text ends at its terminator. With
      // 5, "SELECT" is stored as "SELEC". A null text removes the statement.
      auto length = static_cast<intptr_t>(wParam);
      if (text == nullptr) v.sql.reset();
      else v.sql = length < 0 ? std::string(text) : std::string(text, static_cast<size_t>(length));
      return 0;
    }
    case SRVM_GETSQL: {
      auto* out = reinterpret_cast<char*>(lParam);
      size_t need = v.sql ? v.sql->size() + 1 : 1;
      // The size needed counts the terminator: for "SELECT 1" a buffer of 8 gets 9 back and
      // nothing is written, while one of 9 is filled and the answer is 0.
      if (v.sql && wParam < need) return static_cast<LRESULT>(need);
      if (out != nullptr) memcpy(out, v.sql ? v.sql->c_str() : "", need);
      return 0;
    }
    case SRVM_GETVIEWTYPE: return v.viewType;
    case SRVM_SETVIEWTYPE:
      if (wParam >= 1 && wParam <= 3) v.viewType = static_cast<uint32_t>(wParam);
      return 0;
    case SRVM_SETCONNECTION: v.connection = reinterpret_cast<void*>(lParam); return 0;
    case SRVM_GETCONNECTION: return reinterpret_cast<LRESULT>(v.connection);
    case SRVM_EXECUTE: Run(v, false); return 0;
    case SRVM_PARSE: Run(v, true); return 0;
    case SRVM_CANCEL:
      // Only asks the worker to stop. The view still counts as running until SRVM_BATCHFINISHED
      // arrives.
      if (v.batch != nullptr && v.running != 0) SxTheWorker()->startCancel(v.batch);
      return 0;
    case SRVM_GETSTATE: return v.running;
    case SRVM_SETHISTORY: v.historyFlag = wParam != 0; return 0;
    case SRVM_GETHISTORY: return v.historyFlag;
    case SRVM_SETRESULTFILE: SetResultFile(v, reinterpret_cast<const char*>(lParam)); return 0;
    case SRVM_SETOPTIONS:
      if (const auto* s = reinterpret_cast<const ResultViewSettings*>(lParam)) CopySettings(v.settings, *s, s->mask);
      return 0;
    case SRVM_GETOPTIONS:
      // The caller sets the mask before asking; fields outside it keep what the caller had in
      // them.
      if (auto* s = reinterpret_cast<ResultViewSettings*>(lParam)) CopySettings(*s, v.settings, s->mask);
      return 0;
    case SRVM_ISDRAGGING: return v.drag;
    case SRVM_ENDDRAG: return EndDrag(v);
    case SRVM_GETDRAGTEXT: {
      auto** out = reinterpret_cast<char**>(lParam);
      if (out == nullptr) return 0;
      // The selected statements go out in a malloc block that the view does not keep, so the
      // receiver has to free it. The pointer is null if the allocation fails.
      std::string text = SelectedHistorySql(v, ";");
      *out = static_cast<char*>(malloc(text.size() + 1));
      if (*out != nullptr) memcpy(*out, text.c_str(), text.size() + 1);
      return 0;
    }
    case SRVM_GETACTIVEPANE: return reinterpret_cast<LRESULT>(v.active);
    case SRVM_GETACTIVEPANEID: return v.active != nullptr ? GetDlgCtrlID(v.active) : -1;
    // Null when no pane has the focus or when it is on the tab control, which has no menu.
    case SRVM_GETCONTEXTMENU: return reinterpret_cast<LRESULT>(MenuOfChild(v, v.lastFocus));
    case SRVM_SETCLIENTEDGES: SetClientEdges(v, wParam != 0); return 0;
    case SRVM_GETCLIENTEDGES: return v.clientEdges;
    case SRVM_ADDDIRECTIVE: {
      const auto* d = reinterpret_cast<const ResultViewDirective*>(lParam);
      // The answer 1 means refused: a directive needs a name. Accepted ones add up in the order
      // they came, and each run gets the whole list.
      if (d == nullptr || d->name[0] == '\0') return 1;
      v.directives.push_back(*d);
      return 0;
    }
    case SRVM_SETEXPORTFORMAT: v.settings.ExportFormat = static_cast<uint32_t>(lParam); return 0;
    case SRVM_SETFILEOUTPUT: v.settings.fileOutput = lParam != 0; return 0;
    case SRVM_SETEXPORTFIELDNAMES: v.settings.ExportFieldName = lParam != 0; return 0;
    case SRVM_CHILDFOCUS: {
      HWND child = reinterpret_cast<HWND>(lParam);
      // When the focus moves between panes, the loss arrives before the gain, so this ends up
      // holding the new pane.
      v.lastFocus = child;
      // The tab control does not keep the focus; it passes to the active pane, whose own
      // SRVM_CHILDFOCUS is handled inside this call.
      if (child == v.tabs && v.active != nullptr) SetFocus(v.active);
      ResultViewFocusNotify n{{hwnd, static_cast<UINT_PTR>(GetDlgCtrlID(hwnd)), SRVN_FOCUS},
                              static_cast<uint32_t>(GetDlgCtrlID(hwnd)), 0};
      SendMessageA(GetParent(hwnd), WM_NOTIFY, static_cast<WPARAM>(GetDlgCtrlID(hwnd)), reinterpret_cast<LPARAM>(&n));
      return 0;
    }
    case EM_GETSCROLLPOS: return v.active != nullptr ? SendMessageA(v.active, message, wParam, lParam) : 0;
    // The worker's messages.
    case SRVM_BATCHSTARTED:
      v.progress = ResultViewProgress{0, static_cast<uint32_t>(wParam), 0, 0, 0};
      NotifyParent(v, SRVN_PROGRESS, &v.progress);
      return 0;
    case SRVM_STATEMENTSTARTED:
      // Each statement starts its row counts anew, while the ordinal goes on through the batch.
      v.progress.kind = 1, v.progress.total = 0, v.progress.rows = 0, ++v.progress.ordinal;
      NotifyParent(v, SRVN_PROGRESS, &v.progress);
      return 0;
    case SRVM_ROWSFETCHED:
      // Adds up the portions: 100 and then 50 make a total of 150.
      v.progress.kind = 2, v.progress.total += static_cast<uint32_t>(wParam);
      NotifyParent(v, SRVN_PROGRESS, &v.progress);
      return 0;
    case SRVM_STATEMENTFINISHED: {
      const auto* s = reinterpret_cast<const SxStatement*>(lParam);
      if (s == nullptr) return 0;
      // The grid is given the statement itself, which belongs to the batch.
      if (v.viewType == 2 && s->hasResultSet != 0) AddStatementGrid(v, *s);
      // The result is not looked at: a log that cannot be written does not keep the row out of the
      // history.
      AppendToHistoryLog(v.settings, s->text != nullptr ? s->text : "");
      AddHistoryRow(v, *s);
      v.progress.kind = 3;
      // The statement's own row count replaces the running sum; without a result set both are 0.
      v.progress.rows = v.progress.total = s->hasResultSet != 0 ? s->rows : 0;
      NotifyParent(v, SRVN_PROGRESS, &v.progress);
      return 0;
    }
    case SRVM_BATCHFINISHED: {
      const auto* summary = reinterpret_cast<const ResultViewBatchSummary*>(lParam);
      ResultViewBatchSummary done = summary != nullptr ? *summary : ResultViewBatchSummary{};
      // Cleared before the parent is told, so a parent that asks for SRVM_GETSTATE while handling
      // SRVN_DONE gets 0.
      v.running = 0;
      NotifyParent(v, SRVN_DONE, &done);
      if (v.viewType == 3) EndResultFile(v);
      // The grid comes to the front only when the batch brought rows and no error; otherwise the
      // Messages tab stays. The focus is not moved, as the user may be typing elsewhere.
      if (v.viewType == 2 && done.totalRows != 0 && done.error == 0 && !v.tabPanes.empty()) {
        SendMessageA(v.tabs, TCM_SETCURSEL, 0, 0);
        Activate(v, 0, false);
      }
      return 0;
    }
    default: return DefWindowProcA(hwnd, message, wParam, lParam);
  }
}

}  // namespace

ResultView* Of(HWND hwnd) { return static_cast<ResultView*>(GetPropA(hwnd, kProp)); }

void AddStatementGrid(ResultView& v, const SxStatement& statement) { GridContainerAdd(v.grid, &statement); }

// The notification and often its data are locals of the sender, so the parent must copy what it
// wants to keep after returning.
LRESULT NotifyParent(ResultView& v, UINT code, const void* data) {
  int id = GetDlgCtrlID(v.hwnd);
  ResultViewNotify n{{v.hwnd, static_cast<UINT_PTR>(id), code}, data, 0};
  return SendMessageA(GetParent(v.hwnd), WM_NOTIFY, static_cast<WPARAM>(id), reinterpret_cast<LPARAM>(&n));
}

void Layout(ResultView& v) {
  RECT client;
  GetClientRect(v.hwnd, &client);
  MoveWindow(v.tabs, 0, 0, client.right + 4, client.bottom, TRUE);
  // Leaves the strip at the bottom for the tabs: a client height of 300 gives panes of 277, or 272
  // with client edges.
  int height = client.bottom - (v.clientEdges != 0 ? 28 : 23);
  for (HWND pane : {v.results, v.messages, v.history, v.grid}) {
    // The panes all get the same rectangle and only the active one is shown, so changing tabs
    // needs no other bookkeeping than v.active.
    MoveWindow(pane, 0, 0, client.right, std::max(0, height), TRUE);
    ShowWindow(pane, pane == v.active ? SW_SHOW : SW_HIDE);
  }
}

void Activate(ResultView& v, int tab, bool focus) {
  // Also catches the -1 that TCM_GETCURSEL returns when no tab is selected.
  if (tab < 0 || static_cast<size_t>(tab) >= v.tabPanes.size()) return;
  SendMessageA(v.tabs, TCM_SETCURSEL, static_cast<WPARAM>(tab), 0);
  v.active = v.tabPanes[static_cast<size_t>(tab)];
  // Layout shows whatever v.active names, so it has to come after the assignment, and the focus
  // comes last, when the pane is visible.
  Layout(v);
  if (focus) SetFocus(v.active);
}

}  // namespace rv

// Only fills the structure; registering the class is left to the caller.
void ResultViewFillClass(WNDCLASSEXA* wc) {
  *wc = WNDCLASSEXA{};
  wc->cbSize = sizeof *wc;
  wc->style = CS_VREDRAW | CS_HREDRAW | CS_DBLCLKS;
  wc->lpfnWndProc = &rv::ViewProc;
  wc->hCursor = LoadCursorA(nullptr, IDC_ARROW);
  // Windows takes a system colour index plus one in place of a brush handle here, so there is no
  // brush to delete.
  wc->hbrBackground = reinterpret_cast<HBRUSH>(static_cast<uintptr_t>(COLOR_WINDOW + 1));
  wc->lpszClassName = kResultViewClass;
}
