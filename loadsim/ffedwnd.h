// The data view's behaviour without its grid control: the page of rows the
// grid holds, its texts and colours, navigation, the searches, deletion,
// undo and redo with the view's own state, extraction, the status panes
// with the progress count, and the editing of cells and records. Grid row
// 0 is the header, column 0 the row number; row numbers exchanged with the
// access object are visible rows.
#pragma once

#include <stdint.h>

#include <functional>
#include <string>
#include <vector>

#include "loadsim/ffaccess.h"
#include "loadsim/lsdialogs.h"

class CFFEdWnd {
 public:
  enum : int { kClean = 0, kError = 1, kRejected = 2 };
  struct GridRow {
    int32_t visible = -1;
    int kind = kClean;
    std::vector<std::string> cells;  // cells[0] is the row number
    std::string whole;               // the input record, or the column image
  };
  static constexpr int64_t kWholeRowMax = 0x40000;

  // screenRows: rows of the screen (the page holds 2.5 screens); gridRows:
  // rows the grid shows at once.
  CFFEdWnd(int32_t screenRows, int32_t gridRows);
  ~CFFEdWnd();
  CFFEdWnd(const CFFEdWnd&) = delete;
  CFFEdWnd& operator=(const CFFEdWnd&) = delete;

  // Loads the script with its includes ("Unable to open file %s." when a file
  // cannot be opened) and opens it; error receives the document's code (4:
  // an ODBC import script, described).
  bool Open(const std::string& scriptPath, const FFDisplaySettings& options, int32_t bufferSize, int* error,
            OdbcImportDescription* description);
  void ApplyOptions(const FFDisplaySettings& options);
  const FFDisplaySettings& GetOptions() const { return m_Options; }
  uint32_t AllowedOperations() const { return m_Access.AllowedOperations(); }
  const std::string& GetScriptPath() const { return m_ScriptPath; }
  CFFAccess& GetAccess() { return m_Access; }

  void GoHome();
  void GoEnd();
  void PageDown();
  void PageUp();
  bool GoToRow(int32_t n);
  void FirstError();
  void NextError();
  void FirstRejected(uint32_t mask);
  void NextRejected();
  void DeleteRows();
  void Undo();
  void Redo();
  // Rows written, or -1 ("Unable to open file" shown).
  int64_t Extract(int32_t from, int32_t to, const std::string& path, bool append, uint32_t filter);
  int64_t SaveData(const std::string& path, uint32_t filter) { return Extract(0, 0x7fffffff, path, false, filter); }

  // Selection: one row, or a range from the anchor.
  void SelectRow(int32_t gridRow);
  void ExtendSelection(int32_t gridRow);
  void SetCurrentColumn(int32_t column) { currentCol = column; }
  // First and last selected visible rows, -1 when no range.
  void GetSelectionRange(int32_t* first, int32_t* last) const;
  bool HasCurrentRow() const { return currentRow > 0 && currentRow <= static_cast<int32_t>(grid.size()) - 1; }
  bool HasRowsBefore() const { return pageStart > 0; }
  bool HasRowsAfter() const { return moreRows; }
  bool CanUndoOrRedo() const { return m_Access.CanUndo() || m_Access.CanRedo(); }
  std::string Tooltip(int32_t gridRow, int32_t column);

  // ---- editing (the edit box above the grid)
  void ShowCell(int32_t gridRow, int32_t column);
  bool CanEdit(int32_t gridRow, int32_t column);
  bool BeginEdit();
  bool CommitEdit(const std::string& text);
  void CancelEdit();

  // Escape since the last progress call (the window's key state).
  std::function<bool()> escapePressed;

  // What the grid and the status bar show.
  std::vector<std::string> headers;  // headers[0] is empty
  std::vector<GridRow> grid;         // grid[0] stands for the header row
  int32_t pageStart = 0, topRow = 1, leftCol = 1, currentRow = 1, currentCol = 1;
  int32_t selFirst = -1, selLast = -1;
  bool moreRows = false;
  std::string pane[4];
  int beeps = 0;
  bool waitCursor = false;
  std::string editText;
  bool editReadOnly = true;
  int32_t editSelStart = 0, editSelEnd = 0;
  int32_t editRow = -1, editCol = -1;
  bool editNull = false;

 private:
  class CFFAcs : public CFFAccess {
   public:
    explicit CFFAcs(CFFEdWnd* view) : m_pView(view) {}
    int Serialize(int kind, CFile& f, bool storing) override;

   private:
    CFFEdWnd* m_pView;
  };
  struct ViewState {
    int32_t topRow, leftCol, pageStart, currentRow, currentCol;
    FFDisplaySettings options;
  };
  int32_t RowsPerPage() const;
  void RebuildColumns();
  void LoadPage(int32_t start);
  GridRow MakeRow(const CFFRowHdr& row, int32_t visible) const;
  void UpdateStatus();
  void Long(const std::function<void()>& run);
  void GoToFound(bool fromStart, const std::function<int32_t(CFFRowHdr*)>& search);
  static int Progress(int32_t rows, void* user);
  void ApplyPendingState();
  void Beep() { ++beeps; }
  bool TableMode() const { return m_Options.viewMode == 1; }

  CFFAcs m_Access{this};
  std::string m_ScriptPath;
  std::vector<char> m_ScriptText;
  FFDisplaySettings m_Options;
  int32_t m_nScreenRows, m_nGridRows;
  int64_t m_nProgress = -1;
  int32_t m_nAnchor = -1;
  bool m_bPending = false;
  ViewState m_Pending{};
};
