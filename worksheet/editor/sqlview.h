// The SQL editor's views: CTextViewPort (caret, selection, the visible part
// of one text, the refresh protocol) and CTextViewPortWindow (the same bound
// to the editor window: pixels, scroll bars, fonts, notifications). The
// text owns its views. Input (keys, mouse, clipboard, find) builds on these.
#pragma once

#include <cstdint>
#include <string>

#include "platform/win/win32.h"
#include "worksheet/editor/sqllang.h"
#include "worksheet/editor/sqltext.h"

namespace sqleditor {

// A stream selection: the anchor is where it started, the end moves with
// the caret; the two are not kept in order.
struct Selection {
  bool active = false;
  uint32_t anchorColumn = 0, endColumn = 0, anchorLine = 0, endLine = 0;
  bool operator==(const Selection&) const = default;
};

// The selection's positions in text order.
struct OrderedRange {
  uint32_t firstLine, firstColumn, lastLine, lastColumn;
};
OrderedRange Ordered(const Selection& s);

// Which bytes of a line the selection covers: [from, to), to kNoPosition
// meaning the line's end; false when none.
bool LineSelection(const Selection& s, uint32_t line, uint32_t* from, uint32_t* to);

class CTextViewPort : public CTextView {
 public:
  explicit CTextViewPort(CText* text) : m_text(text) {}
  ~CTextViewPort() override = default;

  // After every change, input event and scroll: redraws what changed,
  // follows the caret, normalises the selection.
  virtual void Refresh();
  virtual void UpdateCaret() {}
  virtual void OnLinesChanged() {}
  virtual void OnWidestLineChanged() {}
  virtual void OnScrolled() {}
  virtual void RedrawLine(uint32_t line);

  void SetLinesChanged() override { m_linesChanged = true; }
  void SetWidestLineChanged() override { m_widestChanged = true; }

  // Clamps (line and column 0xFFFFFFFF to 0, a line past the last to the
  // last, a column above 32768 to 32768, past the line's end with the
  // clamp-column flag), then the view follows; true when the caret moved.
  bool SetCaret(uint32_t line, uint32_t column);
  // A selection whose anchor is its end is switched off.
  void NormaliseSelection();
  uint32_t CaretOffset() const { return m_text->PosToOffset(m_caretLine, m_caretColumn); }

  bool m_caretMoved = false;
  bool m_linesChanged = false;
  bool m_clampColumn = true;
  bool m_ctrl = false;
  bool m_repaint = false;
  bool m_extending = false;
  bool m_widestChanged = false;
  bool m_readOnly = false;
  const COLORREF* m_colours = nullptr;
  CText* m_text;
  Selection m_sel;
  uint32_t m_firstLine = 0, m_firstColumn = 0;
  uint32_t m_caretLine = 0, m_caretColumn = 0, m_caretDisplay = 0;
  uint32_t m_visibleLines = 0, m_visibleColumns = 0;
};

class CTextViewPortWindow : public CTextViewPort {
 public:
  CTextViewPortWindow(CText* text, HWND hwnd);
  ~CTextViewPortWindow() override;

  void Refresh() override;
  void UpdateCaret() override;
  void OnScrolled() override;
  void RedrawLine(uint32_t line) override;

  // Geometry over the font of "TCEWIN_FONT" (headless 6 x 13 a character).
  TEXTMETRIC Metrics() const;
  // The extent of a text with the editor's font.
  int Extent(const std::string& text) const;
  // Tabs to spaces up to the next multiple of 4; with show-spaces every
  // space (those of a tab too) as ".".
  std::string ExpandTabs(const std::string& line) const;
  CPoint PosToPoint(uint32_t line, uint32_t column) const;
  // The position under a client point: line, display column, byte column.
  void PointToPos(int x, int y, uint32_t* line, uint32_t* display, uint32_t* column) const;
  // Measures every changed line; a new widest line posts WM_SIZE once.
  void RecalcWidth();
  void OnSize();
  // WM_VSCROLL/WM_HSCROLL: the code in the low word, a thumb's position in
  // the high one.
  void OnScroll(int bar, WPARAM wParam);
  // Posts a message to the window unless one of that number waits already.
  void PostOnce(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
  void Notify(WORD code);
  void SendSelChange();
  void Paint();
  void DrawLine(HDC dc, uint32_t line, const RECT& rect);
  void PaintMargin();
  // Invalidates the measures (a new font, show-spaces).
  void Remeasure() { ++m_measureGeneration; }

  bool m_changeLatch = false;
  bool m_showSpaces = false;
  Selection m_reported;
  int m_widestPixels = 0;
  int m_hOffset = 0;
  UINT m_findMessage = 0;
  HWND m_findDialog = nullptr;
  HWND m_hwnd;
  HBRUSH m_normalBrush = nullptr, m_readOnlyBrush = nullptr;
  HBITMAP m_marginPattern = nullptr;
  HCURSOR m_ibeam = nullptr, m_marginCursor = nullptr;
  COLORREF m_table[kColourTableSize];
  uint32_t m_measureGeneration = 1;
};

}  // namespace sqleditor

namespace sqleditor {

// --- input (sqlinput.cpp, sqlmouse.cpp, sqlclip.cpp, sqlfind.cpp) ---------------

// The Ctrl-held and extending flags from the key state (a key is down when
// any bit but the toggle bit is set).
void SampleModifiers(CTextViewPortWindow& view);
// Keys and characters; false when the key is not the editor's (the caller
// sends it on to the parent).
bool OnKeyDown(CTextViewPortWindow& view, WPARAM key);
void OnChar(CTextViewPortWindow& view, WPARAM character);
// Navigation: each extends the selection while the extending flag is set.
void MoveLeft(CTextViewPortWindow& view);
void MoveRight(CTextViewPortWindow& view);
void MoveUp(CTextViewPortWindow& view);
void MoveDown(CTextViewPortWindow& view);
void MovePageUp(CTextViewPortWindow& view);
void MovePageDown(CTextViewPortWindow& view);
void MoveHome(CTextViewPortWindow& view);
void MoveEnd(CTextViewPortWindow& view);
void BeginExtend(CTextViewPortWindow& view);
void EndExtend(CTextViewPortWindow& view);
// Editing through the view (the caret follows).
void Backspace(CTextViewPortWindow& view);
void DeleteForward(CTextViewPortWindow& view);
// Deletes the selection, the caret at its start; false when there was none.
bool DeleteSelection(CTextViewPortWindow& view);
void NewLine(CTextViewPortWindow& view);
// A byte typed; a tab over a selection of several lines indents them.
void TypeChar(CTextViewPortWindow& view, char byte);
// Inserts at the caret (lines when the text holds CR or LF), the caret
// after it.
void InsertAtCaret(CTextViewPortWindow& view, const std::string& text);
// Undo: a reverted deletion puts the caret at the action's last position,
// anything else at its first; redo the other way round. The selection goes.
void UndoEdit(CTextViewPortWindow& view);
void RedoEdit(CTextViewPortWindow& view);

// The mouse and the margin; false for a message left to the default.
bool OnMouse(CTextViewPortWindow& view, UINT message, WPARAM wParam, LPARAM lParam);
bool OnMarginMouse(CTextViewPortWindow& view, UINT message, WPARAM wParam, LPARAM lParam);

// The clipboard (text) and the edit menu.
void CopyToClipboard(CTextViewPortWindow& view);
void PasteFromClipboard(CTextViewPortWindow& view);
// A new pop-up with the states of the moment (the caller destroys it).
HMENU BuildEditMenu(CTextViewPortWindow& view);
void OnContextMenu(CTextViewPortWindow& view, LPARAM lParam);

// EM_FINDTEXTEX: the offset of the match and its range in chrgText, or -1
// (chrgText (-1, -1)).
LRESULT FindText(CTextViewPortWindow& view, WPARAM flags, FINDTEXTEXA* find);
// The registered find/replace message with its FINDREPLACEA record.
void OnFindReplace(CTextViewPortWindow& view, const FINDREPLACEA* record);

}  // namespace sqleditor
