// Keys and typing: the key and character tables, navigation with the
// selection extending while Shift is held, and the editing steps.
#include <algorithm>

#include "worksheet/editor/sqleditor.h"
#include "worksheet/editor/sqlview.h"

namespace sqleditor {

namespace {

// Turns key and character messages into caret moves, selection changes and text edits on the view.
// OnKeyDown and OnChar first sample Ctrl and Shift into the view, then run one step and refresh
// once it has been handled. Caret moves follow a fixed order: BeginExtend anchors the selection at
// the old caret, the caret moves, and EndExtend stretches or drops the selection. Editing steps
// reuse those moves to find character and word boundaries, so they depend on the sampled flags and
// sometimes override them. Columns count bytes, not characters.
bool Down(int key) { return (static_cast<unsigned short>(GetKeyState(key)) & ~1u) != 0; }

const CLine& LineOf(const CTextViewPortWindow& v, uint32_t line) { return *v.m_text->GetLine(line); }

// The start of the character before a column (a whole UTF-8 sequence).
uint32_t PreviousChar(const std::string& s, uint32_t column) {
  if (column == 0) return 0;
  // Steps back over continuation bytes, at most four bytes in all. If the sequence found does not
  // end exactly at the column, the bytes are malformed and only one byte is stepped over.
  uint32_t k = column - 1;
  while (k > 0 && column - k < 4 && (static_cast<uint8_t>(s[k]) & 0xC0) == 0x80) --k;
  return CharBytes(s, k) == column - k ? k : column - 1;
}

uint32_t NextChar(const std::string& s, uint32_t column) {
  return column >= s.size() ? column + 1 : column + CharBytes(s, column);
}

// Takes the two lines in either order, both included. The bound on the line count matters after a
// deletion, when the old last line may no longer exist.
void MarkRedraw(CTextViewPortWindow& v, uint32_t a, uint32_t b) {
  for (uint32_t i = std::min(a, b); i <= std::max(a, b) && i < v.m_text->GetLineCount(); ++i)
    v.m_text->GetLine(i)->m_redraw = true;
}

// The caret one character (with Ctrl one word) left or right, without the
// selection's extending.
void StepLeft(CTextViewPortWindow& v) {
  uint32_t line = v.m_caretLine, column = v.m_caretColumn;
  if (v.m_ctrl) {
    v.m_text->WordLeft(line, column);
  } else if (column > 0) {
    // A caret beyond the line's end is first pulled to one past it, so the step lands on the end:
    // with length 5 and column 9, min(9, 6) is 6 and the result is 5.
    column = PreviousChar(LineOf(v, line).Text(), std::min(column, LineOf(v, line).Length() + 1));
  } else if (line > 0) {
    --line;
    column = LineOf(v, line).Length();
  }
  v.SetCaret(line, column);
}

void StepRight(CTextViewPortWindow& v) {
  uint32_t line = v.m_caretLine, column = v.m_caretColumn;
  const CLine& l = LineOf(v, line);
  if (v.m_ctrl) {
    v.m_text->WordRight(line, column);
  } else if (column < l.Length()) {
    column = NextChar(l.Text(), column);
  } else if (line + 1 < v.m_text->GetLineCount()) {
    ++line;
    column = 0;
  }
  v.SetCaret(line, column);
}

// UTF-8 of a code point (through UTF-16: a lone surrogate becomes U+FFFD).
std::string Utf8(uint32_t c) {
  std::u16string u;
  if (c < 0x10000) {
    u += static_cast<char16_t>(c);
  } else if (c < 0x110000) {
    // Splits a code point above U+FFFF into a surrogate pair: 0x1F600 less 0x10000 is 0xF600,
    // giving 0xD83D and 0xDE00. Values from 0x110000 up add nothing to the string.
    c -= 0x10000;
    u += static_cast<char16_t>(0xD800 + (c >> 10));
    u += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
  }
  return AfxUtf8FromUtf16(u);
}

}  // namespace

// The steps read these two flags and not the keyboard, which lets NewLine and TypeChar clear them
// and reuse the moves as plain ones.
void SampleModifiers(CTextViewPortWindow& v) {
  v.m_ctrl = Down(VK_CONTROL);
  v.m_extending = Down(VK_SHIFT);
}

// Must run before the caret moves, since the caret is the anchor. A selection already active keeps
// its own anchor. The initializer takes both columns first, then both lines.
void BeginExtend(CTextViewPortWindow& v) {
  if (!v.m_sel.active && v.m_extending)
    v.m_sel = Selection{true, v.m_caretColumn, v.m_caretColumn, v.m_caretLine, v.m_caretLine};
}

void EndExtend(CTextViewPortWindow& v) {
  if (!v.m_sel.active) return;
  if (v.m_extending) {
    // Read before the end is overwritten, so that lines leaving the selection near its old last
    // line are redrawn too.
    uint32_t before = Ordered(v.m_sel).lastLine;
    v.m_sel.endLine = v.m_caretLine;
    v.m_sel.endColumn = v.m_caretColumn;
    MarkRedraw(v, v.m_caretLine, before);
  } else {
    OrderedRange r = Ordered(v.m_sel);
    v.m_sel.active = false;
    MarkRedraw(v, r.firstLine, r.lastLine);
  }
}

void MoveLeft(CTextViewPortWindow& v) {
  BeginExtend(v);
  StepLeft(v);
  EndExtend(v);
}

void MoveRight(CTextViewPortWindow& v) {
  BeginExtend(v);
  StepRight(v);
  EndExtend(v);
}

void MoveUp(CTextViewPortWindow& v) {
  // With Ctrl the view scrolls by a line and the caret and selection stay as they are.
  if (v.m_ctrl) {
    if (v.m_firstLine > 0) --v.m_firstLine, v.m_repaint = true;
    return;
  }
  BeginExtend(v);
  v.SetCaret(v.m_caretLine - 1, v.m_caretColumn);  // from line 0: 0xFFFFFFFF, which is 0
  EndExtend(v);
}

void MoveDown(CTextViewPortWindow& v) {
  if (v.m_ctrl) {
    ++v.m_firstLine;
    v.m_repaint = true;
    return;
  }
  BeginExtend(v);
  v.SetCaret(v.m_caretLine + 1, v.m_caretColumn);
  EndExtend(v);
}

void MovePageUp(CTextViewPortWindow& v) {
  if (v.m_ctrl) {
    v.m_firstLine = v.m_firstLine > v.m_visibleLines ? v.m_firstLine - v.m_visibleLines : 0;
    v.m_repaint = true;
    return;
  }
  BeginExtend(v);
  v.SetCaret(v.m_firstLine > v.m_visibleLines ? v.m_firstLine - v.m_visibleLines : 0, v.m_caretColumn);
  EndExtend(v);
}

void MovePageDown(CTextViewPortWindow& v) {
  if (v.m_ctrl) {
    v.m_firstLine += v.m_visibleLines;
    v.m_repaint = true;
    return;
  }
  BeginExtend(v);
  v.SetCaret(v.m_caretLine + v.m_visibleLines, v.m_caretColumn);
  EndExtend(v);
}

void MoveHome(CTextViewPortWindow& v) {
  BeginExtend(v);
  if (v.m_ctrl) {
    v.m_firstLine = 0;
    v.m_repaint = true;
    v.SetCaret(0, 0);
  } else {
    const std::string& s = LineOf(v, v.m_caretLine).Text();
    size_t first = s.find_first_not_of(" \t");
    // Toggles between the first non-blank and column 0. With two leading spaces, column 5 goes to
    // 2, 2 goes to 0, and 0 goes back to 2. A blank line gives 0.
    uint32_t target = first == std::string::npos || first == v.m_caretColumn ? 0 : static_cast<uint32_t>(first);
    v.SetCaret(v.m_caretLine, target);
  }
  EndExtend(v);
}

void MoveEnd(CTextViewPortWindow& v) {
  BeginExtend(v);
  if (v.m_ctrl) {
    uint32_t last = v.m_text->GetLineCount() - 1;
    v.SetCaret(last, LineOf(v, last).Length());
    if (v.m_text->GetLineCount() > v.m_visibleLines) {
      v.m_firstLine = v.m_text->GetLineCount() - v.m_visibleLines;
      v.m_repaint = true;
    }
  } else {
    v.SetCaret(v.m_caretLine, LineOf(v, v.m_caretLine).Length());
  }
  EndExtend(v);
}

// The selection is dropped even when DeleteRange reports no deletion, but the caret moves only
// after a real one. DeleteForward relies on the result to decide whether a character must still be
// deleted.
bool DeleteSelection(CTextViewPortWindow& v) {
  if (!v.m_sel.active) return false;
  OrderedRange r = Ordered(v.m_sel);
  bool deleted = v.m_text->DeleteRange(r.firstLine, r.firstColumn, r.lastLine, r.lastColumn);
  v.m_sel.active = false;
  MarkRedraw(v, r.firstLine, r.lastLine);
  if (deleted) v.SetCaret(r.firstLine, r.firstColumn);
  return deleted;
}

void Backspace(CTextViewPortWindow& v) {
  if (v.m_sel.active) {
    DeleteSelection(v);
    return;
  }
  uint32_t line = v.m_caretLine, old = v.m_caretColumn;
  if (old > 0) {
    StepLeft(v);
    // StepLeft has found the start of the character or word, and the bytes from there to the old
    // column go. If a word step ended on an earlier line, nothing is deleted.
    if (v.m_caretLine == line) v.m_text->DeleteChars(line, v.m_caretColumn, old);
  } else if (line > 0) {
    // Taken before the join, because afterwards the line also holds the text of the one below and
    // its length no longer marks the seam.
    uint32_t join = LineOf(v, line - 1).Length();
    v.m_text->DeleteRange(line - 1, join, line, 0);
    v.SetCaret(line - 1, join);
  }
}

void DeleteForward(CTextViewPortWindow& v) {
  if (v.m_extending) {
    CopyToClipboard(v);
    if (!v.m_readOnly) DeleteSelection(v);
    return;
  }
  if (DeleteSelection(v)) return;
  uint32_t line = v.m_caretLine, old = v.m_caretColumn;
  if (old >= LineOf(v, line).Length()) {
    if (line + 1 < v.m_text->GetLineCount()) v.m_text->DeleteRange(line, old, line + 1, 0);
    return;
  }
  StepRight(v);
  // A word step may run on to a later line; the deletion then stops at the end of this one. The
  // caret is put back where it started.
  uint32_t to = v.m_caretLine == line ? v.m_caretColumn : LineOf(v, line).Length();
  v.m_text->DeleteChars(line, old, to);
  v.SetCaret(line, old);
}

void NewLine(CTextViewPortWindow& v) {
  DeleteSelection(v);
  if (v.m_ctrl) return;
  v.m_text->SplitLine(v.m_caretLine, v.m_caretColumn);
  // Keeps a held Shift from making the two moves below select text. The split has to come first,
  // so that there is a new line to move down to.
  v.m_extending = false;
  bool ctrl = v.m_ctrl;
  v.m_ctrl = false;
  MoveDown(v);
  MoveHome(v);
  v.m_ctrl = ctrl;
}

void TypeChar(CTextViewPortWindow& v, char byte) {
  if (v.m_sel.active && byte == '\t') {
    OrderedRange r = Ordered(v.m_sel);
    if (r.lastLine > r.firstLine) {
      if (v.m_extending) return;  // Shift+Tab: nothing
      uint32_t last = r.lastColumn != 0 ? r.lastLine : r.lastLine - 1;
      for (uint32_t line = r.firstLine; line <= last; ++line) v.m_text->InsertChar(line, 0, '\t');
      MarkRedraw(v, r.firstLine, r.lastLine);
      return;
    }
  }
  DeleteSelection(v);
  if (!v.m_text->InsertChar(v.m_caretLine, v.m_caretColumn, byte)) return;
  bool extending = v.m_extending, ctrl = v.m_ctrl;
  // Cleared so that MoveRight steps over just the new character, without a word jump or a
  // selection, then restored.
  v.m_extending = v.m_ctrl = false;
  MoveRight(v);
  v.m_extending = extending, v.m_ctrl = ctrl;
}

// Does not touch the selection, so callers delete it first. The caret moves only if the insertion
// succeeded.
void InsertAtCaret(CTextViewPortWindow& v, const std::string& s) {
  if (s.empty()) return;
  if (s.find_first_of("\r\n") == std::string::npos) {
    if (v.m_text->InsertString(v.m_caretLine, v.m_caretColumn, s))
      v.SetCaret(v.m_caretLine, v.m_caretColumn + static_cast<uint32_t>(s.size()));
    return;
  }
  uint32_t line = v.m_caretLine, column = v.m_caretColumn;
  if (v.m_text->InsertLines(line, column, s)) v.SetCaret(line, column);
}

void UndoEdit(CTextViewPortWindow& v) {
  const CAction* a = v.m_text->Undo();
  if (a == nullptr) return;
  // Undoing a deletion brings text back, so the caret goes to its end: columns 3 to 8 restored put
  // it at 8. Undoing an insertion leaves it where the text began. RedoEdit mirrors this.
  bool deletion = a->kind == ActionKind::DeleteChars || a->kind == ActionKind::DeleteRange;
  if (deletion) v.SetCaret(a->lastLine, a->lastColumn);
  else v.SetCaret(a->firstLine, a->firstColumn);
  v.m_sel.active = false;
}

void RedoEdit(CTextViewPortWindow& v) {
  const CAction* a = v.m_text->Redo();
  if (a == nullptr) return;
  bool deletion = a->kind == ActionKind::DeleteChars || a->kind == ActionKind::DeleteRange;
  if (deletion) v.SetCaret(a->firstLine, a->firstColumn);
  else v.SetCaret(a->lastLine, a->lastColumn);
  v.m_sel.active = false;
}

// Returns false, without a refresh, for keys it does not handle, including editing keys in a
// read-only view.
bool OnKeyDown(CTextViewPortWindow& v, WPARAM key) {
  SampleModifiers(v);
  const bool ro = v.m_readOnly, ctrl = v.m_ctrl, shift = v.m_extending;
  switch (key) {
    case VK_BACK:
      if (ro) return false;
      Backspace(v);
      break;
    case VK_PRIOR: MovePageUp(v); break;
    case VK_NEXT: MovePageDown(v); break;
    case VK_END: MoveEnd(v); break;
    case VK_HOME: MoveHome(v); break;
    case VK_LEFT: MoveLeft(v); break;
    case VK_RIGHT: MoveRight(v); break;
    case VK_UP: MoveUp(v); break;
    case VK_DOWN: MoveDown(v); break;
    case VK_INSERT:
      if (shift && !ctrl && !ro) SendMessageA(v.m_hwnd, WM_PASTE, 0, 0);
      else if (ctrl && !shift) SendMessageA(v.m_hwnd, WM_COPY, 0, 0);
      else return false;
      break;
    case VK_DELETE:
      if (ro) return false;
      if (!shift) {
        DeleteForward(v);
      } else {
        SendMessageA(v.m_hwnd, WM_COPY, 0, 0);
        DeleteSelection(v);
      }
      break;
    case 'A':
      if (!ctrl) return false;
      SendMessageA(v.m_hwnd, EM_SETSEL, 0, static_cast<LPARAM>(0xFFFFFFFF));
      break;
    case 'C':
      if (!ctrl) return false;
      SendMessageA(v.m_hwnd, WM_COPY, 0, 0);
      break;
    default: return false;
  }
  v.Refresh();
  return true;
}

void OnChar(CTextViewPortWindow& v, WPARAM character) {
  SampleModifiers(v);
  const bool ro = v.m_readOnly;
  switch (character) {
    case 1: SendMessageA(v.m_hwnd, EM_SETSEL, 0, static_cast<LPARAM>(0xFFFFFFFF)); break;
    case 9:
      if (!ro) TypeChar(v, '\t');
      break;
    case 10: case 13:
      if (!ro) NewLine(v);
      break;
    case 22:
      if (!ro) PasteFromClipboard(v);
      break;
    case 24:
      CopyToClipboard(v);
      if (!ro) DeleteSelection(v);
      break;
    case 25:
      if (!ro) RedoEdit(v);
      break;
    case 26:
      if (!ro) UndoEdit(v);
      break;
    default:
      // Control codes without a case above are ignored. Backspace (8) and Ctrl+C (3) also arrive
      // here as characters after OnKeyDown has acted on the key, and must not act twice.
      if (character < 28 || ro) break;
      if (character < 0x80) {
        TypeChar(v, static_cast<char>(character));
      } else {
        // A character beyond ASCII: its UTF-8 bytes at once.
        std::string bytes = Utf8(static_cast<uint32_t>(character));
        // Checked before the selection is deleted, so a value that yields no bytes does not cost
        // the user the selected text.
        if (bytes.empty()) break;
        DeleteSelection(v);
        InsertAtCaret(v, bytes);
      }
      break;
  }
  v.Refresh();
}

}  // namespace sqleditor
