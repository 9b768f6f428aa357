// The data view's behaviour: page, navigation, status, undo state, editing.
#include "loadsim/ffedwnd.h"

#include <math.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <functional>

#include "loader/script/script.h"

// Keeps a page of visible rows in memory around what the grid shows, and moves, searches, deletes
// and edits through the access object. Nearly every action ends the same way: LoadPage refills
// grid, then SelectRow clamps the row, scrolls topRow, fills the edit box through ShowCell and
// rewrites the status panes. Two numberings meet here: visible row = pageStart + grid row - 1. The
// access object has one current row, shared by paging, tooltips, searches and editing, so code
// that depends on it sets it again first. Undo and redo bring the view's own state back through
// Serialize, which parks it in m_Pending until ApplyPendingState runs.
CFFEdWnd::CFFEdWnd(int32_t screenRows, int32_t gridRows)
    : m_nScreenRows(std::max(screenRows, 1)), m_nGridRows(std::max(gridRows, 1)) {}

// Closing here ends the access object's work while m_Options, m_Pending and the other members
// declared after it still exist; they are destroyed before m_Access is.
CFFEdWnd::~CFFEdWnd() { m_Access.Close(); }

// lround takes halves away from zero: 25 screen rows give 62.5, so 63 rows; a single screen row
// gives 3.
int32_t CFFEdWnd::RowsPerPage() const { return static_cast<int32_t>(lround(m_nScreenRows * 2.5)); }

bool CFFEdWnd::Open(const std::string& path, const FFDisplaySettings& options, int32_t bufferSize, int* error,
                    OdbcImportDescription* description) {
  m_ScriptPath = path;
  if (error) *error = 0;
  if (loader::LoadScriptText(path.c_str()) != loader::kScriptTextDone) {
    const char* missing = nullptr;
    loader::GetScriptTextError(&missing);
    // An included file that is missing is named too; the load is not tried again.
    ShowMessage(nullptr, nullptr, MB_OK | MB_ICONERROR, "Unable to open file %s.", missing ? missing : path.c_str());
    loader::ClearScriptText();
    if (error) *error = -1;
    return false;
  }
  // The buffer has one byte more than the text, a closing zero, which is why the length given to
  // m_Access.Open is the size minus one.
  m_ScriptText.assign(static_cast<size_t>(loader::GetScriptTextLength()) + 1, 0);
  loader::CopyScriptText(m_ScriptText.data());
  loader::ClearScriptText();
  // A description whose first text is already ODBCIMPORT is withheld, so this open has no pointer
  // through which to write to it.
  const bool sample = description && description->text[0] == "ODBCIMPORT";
  int code = 0;
  if (!m_Access.Open(m_ScriptText.data(), static_cast<int64_t>(m_ScriptText.size()) - 1, bufferSize, &code,
                     sample ? nullptr : description)) {
    if (error) *error = code;
    return false;
  }
  // Set before RebuildColumns and LoadPage, because TableMode reads the view mode from here and so
  // decides whether headers and cells come from columns or fields.
  m_Options = options;
  FFAccessSettings s;
  m_Access.GetSettings(&s);
  s.viewMode = options.viewMode;
  s.doc = options.settings;
  m_Access.ApplySettings(s);
  m_Access.SetProgressCallback(&CFFEdWnd::Progress, this);
  RebuildColumns();
  // Read back so that m_Options holds what the access object now has, not what was asked for.
  m_Access.GetSettings(&s);
  m_Options.settings = s.doc;
  m_Options.viewMode = s.viewMode;
  LoadPage(0);
  topRow = 1;
  currentCol = 1;
  SelectRow(1);
  return true;
}

// Must run before LoadPage whenever the view mode changes, since MakeRow takes its cell count from
// headers. Current and left column are pulled into range: column 5 becomes 3 when three remain,
// and with none both stay at 1.
void CFFEdWnd::RebuildColumns() {
  headers.assign(1, std::string());
  if (TableMode())
    for (int32_t i = 0; i < m_Access.ColumnCount(); ++i) headers.push_back(m_Access.ColumnAttributes(i).name);
  else
    for (int32_t i = 0; i < m_Access.FieldCount(); ++i) headers.push_back(m_Access.FieldAttributes(i).name);
  const int32_t last = static_cast<int32_t>(headers.size()) - 1;
  currentCol = std::max(1, std::min(currentCol, last));
  leftCol = std::max(1, std::min(leftCol, last));
}

void CFFEdWnd::ApplyOptions(const FFDisplaySettings& options) {
  FFAccessSettings s;
  m_Access.GetSettings(&s);
  s.viewMode = options.viewMode;
  s.reserved = 0;
  s.doc = options.settings;
  const uint32_t changed = m_Access.ApplySettings(s);
  // m_Options has to be current before RebuildColumns, which asks TableMode.
  m_Access.GetSettings(&s);
  m_Options.viewMode = s.viewMode;
  m_Options.settings = s.doc;
  // With no change the page, the selection and the edit box are left alone.
  if (!changed) return;
  if (changed & 32) RebuildColumns();
  const int32_t row = currentRow;
  LoadPage(pageStart);
  // A range selection does not survive this, as SelectRow drops it. The inner maximum keeps the
  // row at 1 or more when the page is empty.
  SelectRow(std::min(row, std::max<int32_t>(static_cast<int32_t>(grid.size()) - 1, 1)));
}

CFFEdWnd::GridRow CFFEdWnd::MakeRow(const CFFRowHdr& row, int32_t visible) const {
  GridRow g;
  g.visible = visible;
  const int32_t n = static_cast<int32_t>(headers.size()) - 1;
  g.cells.assign(static_cast<size_t>(n) + 1, std::string());
  g.cells[0] = std::to_string(visible);
  const CFFRowHdr::Part& whole = TableMode() ? row.columns : row.fields;
  // A row without a buffer gives an empty text, and a long one is cut at kWholeRowMax, 262144
  // bytes.
  g.whole.assign(whole.buffer ? whole.buffer.get() : "",
                 static_cast<size_t>(std::min<int64_t>(whole.buffer ? whole.length : 0, kWholeRowMax)));
  // An erroneous row keeps only its number and whole text. Its cells stay as empty strings, so
  // cells still has one entry per header.
  if (row.status.IsError()) {
    g.kind = kError;
    return g;
  }
  g.kind = row.status.IsRejected() ? kRejected : kClean;
  for (int32_t i = 0; i < n; ++i) {
    const CFFRowHdr::CHDR& h = TableMode() ? row.Column(i) : row.Field(i);
    g.cells[static_cast<size_t>(i) + 1] = CellDisplayText(h.pText, h.nLength);
  }
  return g;
}

// Element 0 is a placeholder, so grid.size() - 1 is the number of loaded rows throughout the
// class. pageStart becomes the row actually reached, which can differ from start; callers must
// compute grid rows from pageStart afterwards.
void CFFEdWnd::LoadPage(int32_t start) {
  grid.assign(1, GridRow{});
  moreRows = false;
  const int32_t reached = m_Access.SetRow(start);
  if (reached < 0) {
    pageStart = 0;
    return;
  }
  pageStart = reached;
  CFFRowHdr row;
  int32_t next = reached;
  while (static_cast<int32_t>(grid.size()) - 1 < RowsPerPage() && next >= 0) {
    // Saved before the read, which overwrites next with the row that follows. A negative next ends
    // the page and leaves moreRows false.
    const int32_t visible = next;
    if (!m_Access.ReadCurrentRowAndNext(&row, &next)) break;
    grid.push_back(MakeRow(row, visible));
  }
  moreRows = next >= 0;
}

void CFFEdWnd::UpdateStatus() {
  pane[1] = TableMode() ? "Table" : "Record";
  pane[2] = HasCurrentRow() ? "Row " + std::to_string(pageStart + currentRow - 1) : std::string();
  int32_t first, last;
  GetSelectionRange(&first, &last);
  pane[3] = first >= 0 ? "Selected " + std::to_string(first) + " : " + std::to_string(last) : std::string();
}

// Collapses any range to one row and makes that row the anchor for ExtendSelection. On an empty
// page currentRow is 1, yet HasCurrentRow is false because no row is loaded.
void CFFEdWnd::SelectRow(int32_t r) {
  const int32_t loaded = static_cast<int32_t>(grid.size()) - 1;
  if (loaded < 1) {
    currentRow = 1;
    selFirst = selLast = -1;
    UpdateStatus();
    return;
  }
  r = std::max(1, std::min(r, loaded));
  currentRow = r;
  selFirst = selLast = -1;
  m_nAnchor = r;
  // Scrolls only when the row is out of sight: with topRow 10 and 20 grid rows, rows 10 to 29
  // leave topRow as it is, and row 30 becomes the top.
  if (r < topRow || r >= topRow + m_nGridRows) topRow = r;
  if (currentCol < leftCol) leftCol = currentCol;
  ShowCell(r, currentCol);
  UpdateStatus();
}

// The anchor stays put while the other end moves, in either direction: anchor 5 extended to 3
// selects 3 to 5. The edit box is not refilled.
void CFFEdWnd::ExtendSelection(int32_t r) {
  const int32_t loaded = static_cast<int32_t>(grid.size()) - 1;
  if (loaded < 1 || m_nAnchor < 1) return;
  r = std::max(1, std::min(r, loaded));
  selFirst = std::min(m_nAnchor, r);
  selLast = std::max(m_nAnchor, r);
  currentRow = r;
  UpdateStatus();
}

// Converts grid rows to visible rows: with pageStart 100, grid rows 2 to 4 give 101 to 103.
void CFFEdWnd::GetSelectionRange(int32_t* first, int32_t* last) const {
  if (selFirst < 1 || selLast < selFirst) {
    *first = *last = -1;
    return;
  }
  *first = pageStart + selFirst - 1;
  *last = pageStart + selLast - 1;
}

// A count of 0 or more is what lets Progress report; -1 silences it again. Pane 0 gets its earlier
// text back, so a result message must be written after this returns.
void CFFEdWnd::Long(const std::function<void()>& run) {
  const std::string saved = pane[0];
  m_nProgress = 0;
  run();
  pane[0] = saved;
  m_nProgress = -1;
  waitCursor = false;
}

int CFFEdWnd::Progress(int32_t rows, void* user) {
  auto* v = static_cast<CFFEdWnd*>(user);
  // The callback stays installed between long operations, so calls made outside Long must neither
  // touch the pane nor stop anything.
  if (v->m_nProgress < 0) return 0;
  v->m_nProgress += rows;
  char text[64];
  snprintf(text, sizeof text, "Going through: %ld rows", static_cast<long>(v->m_nProgress));
  v->pane[0] = text;
  v->waitCursor = true;
  if (v->escapePressed && v->escapePressed()) {
    v->pane[0] = "Stopped by user";
    return 1;
  }
  return 0;
}

// ------------------------------------------------------------ navigation

void CFFEdWnd::GoHome() {
  Long([&] { LoadPage(0); });
  topRow = 1;
  SelectRow(1);
}

void CFFEdWnd::PageDown() {
  const int32_t loaded = static_cast<int32_t>(grid.size()) - 1;
  // Loads the new page so that the last screenful of the old one stays above. With rows 0 to 62
  // loaded and 20 grid rows it starts at 43, and topRow 21 is visible row 63, the first not loaded
  // before. Near the end of the data SelectRow pulls topRow back to a loaded row.
  Long([&] { LoadPage(std::max(0, pageStart + loaded - m_nGridRows)); });
  const int32_t now = static_cast<int32_t>(grid.size()) - 1;
  topRow = std::min(m_nGridRows, now) + 1;
  SelectRow(std::min(topRow + m_nGridRows - 1, now));
}

void CFFEdWnd::PageUp() {
  // The new page ends one screenful past the old start. With pageStart 43, 20 grid rows and 63
  // rows a page it starts at 0, and topRow 24 shows visible rows 23 to 42, those just before the
  // old page.
  Long([&] { LoadPage(std::max(0, pageStart + m_nGridRows - RowsPerPage())); });
  const int32_t now = static_cast<int32_t>(grid.size()) - 1;
  topRow = std::max(1, now - 2 * m_nGridRows + 1);
  SelectRow(topRow);
}

void CFFEdWnd::GoEnd() {
  Long([&] {
    // Asking for the largest row number yields the last row. If that is 999, a page of 63 starts
    // at 937; if there is none, the negative result leads to a start of 0.
    const int32_t last = m_Access.SetRow(0x7fffffff);
    LoadPage(std::max(0, last + 1 - RowsPerPage()));
  });
  const int32_t now = static_cast<int32_t>(grid.size()) - 1;
  topRow = std::max(1, now - m_nGridRows + 1);
  SelectRow(std::min(topRow + m_nGridRows - 1, now));
}

bool CFFEdWnd::GoToRow(int32_t n) {
  if (n < 0) {
    Beep();
    return false;
  }
  const int32_t loaded = static_cast<int32_t>(grid.size()) - 1;
  // The page is kept only if enough rows follow n to fill the grid: with rows 0 to 62 loaded and
  // 20 grid rows, row 42 stays and row 43 reloads.
  if (n < pageStart || n + m_nGridRows > pageStart + loaded - 1) Long([&] { LoadPage(n); });
  topRow = std::max(1, n - pageStart + 1);
  // A row past the end of the data gives a topRow beyond the page; SelectRow clamps the row and
  // brings topRow back with it.
  SelectRow(topRow);
  return true;
}

// Goes to the row a search finds (from the current top row unless
// `fromStart`); a beep when there is none or the top row cannot be set.
void CFFEdWnd::GoToFound(bool fromStart, const std::function<int32_t(CFFRowHdr*)>& search) {
  if (!fromStart) {
    // The search starts at the top row, not the selected one. GoToRow puts each hit at the top, so
    // a repeated search carries on from the last hit.
    const int32_t top = pageStart + topRow - 1;
    if (m_Access.SetRow(top) != top) {
      Beep();
      return;
    }
  }
  int32_t found = -1;
  Long([&] {
    CFFRowHdr row;
    found = search(&row);
  });
  if (found < 0) Beep();
  else GoToRow(found);
}

void CFFEdWnd::FirstError() {
  GoToFound(true, [&](CFFRowHdr* row) { return m_Access.FirstError(row); });
}

void CFFEdWnd::NextError() {
  GoToFound(false, [&](CFFRowHdr* row) { return m_Access.NextError(row); });
}

void CFFEdWnd::FirstRejected(uint32_t mask) {
  GoToFound(true, [&](CFFRowHdr* row) { return m_Access.FirstRejected(row, mask); });
}

void CFFEdWnd::NextRejected() {
  GoToFound(false, [&](CFFRowHdr* row) { return m_Access.NextRejected(row); });
}

void CFFEdWnd::DeleteRows() {
  int32_t first, last;
  GetSelectionRange(&first, &last);
  // Without a range the current row alone is deleted.
  if (first < 0) {
    if (!HasCurrentRow()) {
      Beep();
      return;
    }
    first = last = pageStart + currentRow - 1;
  }
  bool ok = false;
  Long([&] { ok = m_Access.DeleteRows(first, last); });
  if (!ok) {
    Beep();
    return;
  }
  LoadPage(pageStart);
  const int32_t loaded = static_cast<int32_t>(grid.size()) - 1;
  if (topRow > loaded) topRow = 1;
  // Visible rows close up after a deletion, so the place of the first deleted row now holds its
  // successor. With pageStart 100 and rows 105 to 107 deleted, grid row 6 is selected and shows
  // the former 108.
  SelectRow(std::min(first - pageStart + 1, loaded));
}

void CFFEdWnd::ApplyPendingState() {
  if (!m_bPending) return;
  m_bPending = false;
  const ViewState s = m_Pending;
  if (s.options.viewMode != m_Options.viewMode ||
      memcmp(&s.options.settings, &m_Options.settings, sizeof s.options.settings) != 0) {
    FFAccessSettings a;
    m_Access.GetSettings(&a);
    a.viewMode = s.options.viewMode;
    a.doc = s.options.settings;
    if (m_Access.ApplySettings(a) & 32) {
      // Needed before RebuildColumns, which would otherwise take the headers of the mode being
      // left.
      m_Options.viewMode = s.options.viewMode;
      RebuildColumns();
    }
    m_Options = s.options;
  }
  // Restored after RebuildColumns, which may have clamped the old column, and before SelectRow,
  // which shows the cell in this column.
  currentCol = s.currentCol;
  LoadPage(s.pageStart);
  SelectRow(s.currentRow);
  // SelectRow may move topRow and leftCol, so the saved scroll position is put back after it.
  topRow = std::max(1, s.topRow);
  leftCol = std::max(1, s.leftCol);
  UpdateStatus();
}

void CFFEdWnd::Undo() {
  bool ok = false;
  Long([&] { ok = m_Access.Undo(); });
  if (!ok) Beep();
  // Does nothing unless Serialize has read a complete view state in the meantime.
  ApplyPendingState();
}

void CFFEdWnd::Redo() {
  bool ok = false;
  Long([&] { ok = m_Access.Redo(); });
  if (!ok) Beep();
  ApplyPendingState();
}

int CFFEdWnd::CFFAcs::Serialize(int kind, CFile& f, bool storing) {
  // The base class's part comes first in the record, both ways; the view's part follows it. The
  // reads below must keep the order and sizes of the writes.
  const int r = CFFAccess::Serialize(kind, f, storing);
  if (kind < 1 || kind > 3) return r;
  CFFEdWnd& v = *m_pView;
  if (storing) {
    for (int32_t w : {v.topRow, v.leftCol, v.pageStart, v.currentRow, v.currentCol}) FFWrite32(f, w);
    FFWrite32(f, v.m_Options.viewMode);
    FFWrite32(f, v.m_Options.settings.unprintable);
    FFWrite32(f, v.m_Options.settings.leadingBlanks);
    f.Write(v.m_Options.settings.nullText, sizeof v.m_Options.settings.nullText);
    FFWrite32(f, static_cast<int32_t>(v.m_Options.settings.ops));
    return r;
  }
  ViewState& s = v.m_Pending;
  s.topRow = FFRead32(f);
  s.leftCol = FFRead32(f);
  s.pageStart = FFRead32(f);
  s.currentRow = FFRead32(f);
  s.currentCol = FFRead32(f);
  s.options.viewMode = FFRead32(f);
  s.options.settings.unprintable = FFRead32(f);
  s.options.settings.leadingBlanks = FFRead32(f);
  if (f.Read(s.options.settings.nullText, sizeof s.options.settings.nullText) != sizeof s.options.settings.nullText)
    AfxThrowFileException(CFileException::endOfFile);
  // Forces a terminator, whatever bytes were read.
  s.options.settings.nullText[255] = 0;
  s.options.settings.ops = static_cast<uint32_t>(FFRead32(f));
  // Applied once the whole record is read (the driver moves its row last).
  v.m_bPending = true;
  return r;
}

int64_t CFFEdWnd::Extract(int32_t from, int32_t to, const std::string& path, bool append, uint32_t filter) {
  CPointsRgnList ranges;
  ranges.InsertRange(from, to, 1, 0);
  int64_t written = -1;
  Long([&] { written = m_Access.ExtractRows(ranges, path.c_str(), append, filter); });
  if (written < 0) {
    ShowMessage(nullptr, "Extract To File", MB_OK | MB_ICONERROR, "Unable to open file \"%s\".", path.c_str());
    return -1;
  }
  // Set after Long, which would have put the old text back. Zero rows is a success and is reported
  // too.
  pane[0] = std::to_string(written) + " rows written";
  return written;
}

std::string CFFEdWnd::Tooltip(int32_t gridRow, int32_t column) {
  if (gridRow < 1) return std::string();
  const int32_t v = pageStart + gridRow - 1;
  // This moves the access object's current row without changing the view's selection.
  if (m_Access.SetRow(v) != v) return std::string();
  CFFRecRTMInfo info;
  if (!m_Access.ClassifyCurrentRow(&info)) return std::string();
  std::vector<CFFFieldAttributes> fields;
  for (int32_t i = 0; i < m_Access.FieldCount(); ++i) fields.push_back(m_Access.FieldAttributes(i));
  std::vector<CFFColumnAttributes> columns;
  for (int32_t i = 0; i < m_Access.ColumnCount(); ++i) columns.push_back(m_Access.ColumnAttributes(i));
  return RowTooltipText(info, column - 1, TableMode(), fields, columns);
}

// ------------------------------------------------------------ editing

void CFFEdWnd::ShowCell(int32_t r, int32_t c) {
  const int32_t v = pageStart + r - 1;
  CFFRowHdr row;
  // If the row cannot be reached or read, the edit box keeps its earlier contents and position.
  if (r < 1 || m_Access.SetRow(v) != v || !m_Access.ReadCurrentRow(&row)) return;
  const bool cellMode = !row.status.IsError();
  editNull = false;
  const CFFRowHdr::Part& whole = TableMode() ? row.columns : row.fields;
  if (c <= 0 || !cellMode) {
    editText.assign(whole.buffer ? whole.buffer.get() : "",
                    static_cast<size_t>(std::min<int64_t>(whole.buffer ? whole.length : 0, kWholeRowMax)));
  } else {
    const CFFRowHdr::CHDR& h = TableMode() ? row.Column(c - 1) : row.Field(c - 1);
    editText = CellDisplayText(h.pText, h.nLength);
    editNull = h.nLength == 1 && h.pText && h.pText[0] == loader::kNullMarker;
  }
  if (cellMode) {
    editSelStart = 0;
    editSelEnd = static_cast<int32_t>(editText.size());
    editRow = r;
    editCol = c;
  } else {
    // The position counts from 1: 7 selects offsets 6 to 7, the seventh character, and 0 puts the
    // caret at the start. An editCol of -1 marks the whole record as the thing being edited.
    const int32_t p = row.status.position;
    editSelStart = p > 0 ? p - 1 : 0;
    editSelEnd = p > 0 ? p : 0;
    editRow = r;
    editCol = -1;
  }
}

bool CFFEdWnd::CanEdit(int32_t r, int32_t c) {
  if (c == -1) return !TableMode();
  if (c <= 0) return false;
  // Also makes r the access object's current row, which ClassifyCurrentRow below relies on. The
  // edit box is refilled as a side effect.
  ShowCell(r, c);
  if (editCol == -1) return !TableMode();
  if (editNull) return false;
  int32_t field = c - 1;
  // In table mode the edit goes to the field behind the column; a column with a negative value
  // here cannot be edited.
  if (TableMode()) field = m_Access.ColumnAttributes(c - 1).value2;
  if (field < 0 || m_Access.FieldAttributes(field).start >= 0) return false;
  CFFRecRTMInfo info;
  if (!m_Access.ClassifyCurrentRow(&info)) return false;
  return info.flags[static_cast<size_t>(field)] == 0;
}

bool CFFEdWnd::BeginEdit() {
  // Works on the cell ShowCell last put in the box; editRow is -1 until then.
  if (editRow < 1 || !CanEdit(editRow, editCol)) {
    Beep();
    return false;
  }
  editReadOnly = false;
  return true;
}

bool CFFEdWnd::CommitEdit(const std::string& text) {
  if (editReadOnly) return false;
  // Copied first, because ShowCell and SelectRow overwrite editRow and editCol. The box turns
  // read-only before anything is tried, so a failed commit needs a new BeginEdit.
  const int32_t r = editRow, c = editCol;
  editReadOnly = true;
  const int32_t v = pageStart + r - 1;
  // The current row may have moved since BeginEdit, for example through Tooltip.
  bool ok = m_Access.SetRow(v) == v;
  if (ok && c <= 0) {
    ok = m_Access.ReplaceCurrentRowText(text.data(), static_cast<int64_t>(text.size()));
  } else if (ok) {
    const int32_t field = TableMode() ? m_Access.ColumnAttributes(c - 1).value2 : c - 1;
    std::vector<const char*> values(static_cast<size_t>(m_Access.FieldCount()), nullptr);
    values[static_cast<size_t>(field)] = text.c_str();
    FFStatus st;
    ok = field >= 0 && m_Access.ReplaceCurrentRowFields(values, &st);
  }
  if (!ok) {
    Beep();
    // Puts the stored text back in place of the rejected one.
    ShowCell(r, c);
    return false;
  }
  CFFRowHdr row;
  // Only the edited row is rebuilt; the rest of the page keeps its texts.
  if (m_Access.SetRow(v) == v && m_Access.ReadCurrentRow(&row)) grid[static_cast<size_t>(r)] = MakeRow(row, v);
  else Beep();
  SelectRow(r);
  return true;
}

void CFFEdWnd::CancelEdit() {
  if (editReadOnly) return;
  editReadOnly = true;
  // Refills the box from the stored row, which drops the typed text.
  SelectRow(editRow);
}
