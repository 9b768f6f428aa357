// Search: EM_FINDTEXT(EX) over a range, and the find/replace dialog's
// messages (Find Next, Replace, Replace All, both directions).
#include <cstring>

#include "worksheet/editor/sqleditor.h"
#include "worksheet/editor/sqlview.h"

namespace sqleditor {

namespace {

bool Same(const char* a, const char* b, size_t n, bool matchCase) {
  if (matchCase) return memcmp(a, b, n) == 0;
  for (size_t i = 0; i < n; ++i) {
    unsigned x = static_cast<uint8_t>(a[i]), y = static_cast<uint8_t>(b[i]);
    if (x >= 'A' && x <= 'Z') x += 'a' - 'A';
    if (y >= 'A' && y <= 'Z') y += 'a' - 'A';
    if (x != y) return false;
  }
  return true;
}

struct Range {
  uint32_t firstLine, firstColumn, lastLine, lastColumn;
};

Range RangeOf(const CText& t, uint32_t a, uint32_t b) {
  Range r{};
  t.OffsetToPos(a, &r.firstLine, &r.firstColumn);
  t.OffsetToPos(b, &r.lastLine, &r.lastColumn);
  if (r.lastLine < r.firstLine || (r.lastLine == r.firstLine && r.lastColumn < r.firstColumn))
    std::swap(r.firstLine, r.lastLine), std::swap(r.firstColumn, r.lastColumn);
  return r;
}

// The part of a line inside the range: [from, to).
void PartOf(const CText& t, const Range& r, uint32_t line, uint32_t* from, uint32_t* to) {
  uint32_t length = t.GetLine(line)->Length();
  *from = line == r.firstLine ? std::min(r.firstColumn, length) : 0;
  *to = line == r.lastLine ? std::min(r.lastColumn, length) : length;
}

// The match nearest before a position: the rightmost whose end is at or
// before it; false when none.
bool FindBefore(const CText& t, uint32_t line, uint32_t column, const std::string& what, bool matchCase,
                uint32_t* foundLine, uint32_t* foundColumn) {
  if (what.empty()) return false;
  for (int64_t l = line; l >= 0; --l) {
    const std::string& s = t.GetLine(static_cast<uint32_t>(l))->Text();
    size_t to = l == line ? std::min<size_t>(column, s.size()) : s.size();
    if (to < what.size()) continue;
    for (int64_t at = static_cast<int64_t>(to - what.size()); at >= 0; --at)
      if (Same(s.data() + at, what.data(), what.size(), matchCase)) {
        *foundLine = static_cast<uint32_t>(l), *foundColumn = static_cast<uint32_t>(at);
        return true;
      }
  }
  return false;
}

// The first match at or after a position.
bool FindAfter(const CText& t, uint32_t line, uint32_t column, const std::string& what, bool matchCase,
               uint32_t* foundLine, uint32_t* foundColumn) {
  if (what.empty()) return false;
  for (uint32_t l = line; l < t.GetLineCount(); ++l) {
    const std::string& s = t.GetLine(l)->Text();
    for (size_t at = l == line ? column : 0; at + what.size() <= s.size(); ++at)
      if (Same(s.data() + at, what.data(), what.size(), matchCase)) {
        *foundLine = l, *foundColumn = static_cast<uint32_t>(at);
        return true;
      }
  }
  return false;
}

// Replaces the match at a position as EM_SETSEL and EM_REPLACESEL would
// (the same actions), without their refreshes: a pass over a long text
// costs each replacement, not each replacement's offsets.
void ReplaceAt(CTextViewPortWindow& v, uint32_t line, uint32_t column, size_t length, const std::string& with) {
  v.m_sel = Selection{true, column, column + static_cast<uint32_t>(length), line, line};
  v.SetCaret(line, column + static_cast<uint32_t>(length));
  DeleteSelection(v);
  InsertAtCaret(v, with);
}

void Select(CTextViewPortWindow& v, int64_t from, int64_t to) {
  SendMessageA(v.m_hwnd, EM_SETSEL, static_cast<WPARAM>(from), static_cast<LPARAM>(to));
}

void ReplaceSelection(CTextViewPortWindow& v, const std::string& with) {
  SendMessageA(v.m_hwnd, EM_REPLACESEL, 0, reinterpret_cast<LPARAM>(with.c_str()));
}

}  // namespace

LRESULT FindText(CTextViewPortWindow& v, WPARAM flags, FINDTEXTEXA* find) {
  if (find == nullptr) return -1;
  find->chrgText = CHARRANGE{-1, -1};
  const CText& t = *v.m_text;
  if (find->lpstrText == nullptr || *find->lpstrText == 0) return -1;
  const std::string what = find->lpstrText;
  const bool matchCase = (flags & FR_MATCHCASE) != 0, down = (flags & FR_DOWN) != 0;
  Range r = RangeOf(t, static_cast<uint32_t>(find->chrg.cpMin), static_cast<uint32_t>(find->chrg.cpMax));
  const int64_t count = static_cast<int64_t>(r.lastLine) - r.firstLine + 1;
  for (int64_t k = 0; k < count; ++k) {
    uint32_t line = down ? r.firstLine + static_cast<uint32_t>(k) : r.lastLine - static_cast<uint32_t>(k);
    uint32_t from, to;
    PartOf(t, r, line, &from, &to);
    if (to < from || to - from < what.size()) continue;
    const std::string& s = t.GetLine(line)->Text();
    for (uint32_t at = from; at + what.size() <= to; ++at) {
      if (!Same(s.data() + at, what.data(), what.size(), matchCase)) continue;
      uint32_t offset = t.PosToOffset(line, at);
      find->chrgText = CHARRANGE{static_cast<LONG>(offset), static_cast<LONG>(offset + what.size())};
      return offset;
    }
  }
  return -1;
}

void OnFindReplace(CTextViewPortWindow& v, const FINDREPLACEA* fr) {
  if (fr == nullptr) return;
  if ((fr->Flags & FR_DIALOGTERM) != 0) {
    v.m_findDialog = nullptr;
    return;
  }
  if ((fr->Flags & (FR_FINDNEXT | FR_REPLACE | FR_REPLACEALL)) == 0 || fr->lpstrFindWhat == nullptr) return;
  const std::string what = fr->lpstrFindWhat;
  const std::string with = fr->lpstrReplaceWith != nullptr ? fr->lpstrReplaceWith : "";
  if (what.empty()) return;
  const bool down = (fr->Flags & FR_DOWN) != 0, matchCase = (fr->Flags & FR_MATCHCASE) != 0;
  const bool replace = (fr->Flags & FR_REPLACE) != 0, all = (fr->Flags & FR_REPLACEALL) != 0;
  const WPARAM searchFlags = fr->Flags & (FR_DOWN | FR_WHOLEWORD | FR_MATCHCASE);
  CText& t = *v.m_text;
  auto base = [&] {
    if (!v.m_sel.active) return static_cast<int64_t>(v.CaretOffset());
    OrderedRange r = Ordered(v.m_sel);
    // Down from the selection's start; up from its start too, so that the
    // current match is stepped over.
    return static_cast<int64_t>(t.PosToOffset(r.firstLine, r.firstColumn));
  };
  if (down && all) {
    // Every match from the base on (the selected one included), one pass.
    uint32_t line, column;
    t.OffsetToPos(static_cast<uint32_t>(base()), &line, &column);
    uint32_t l, c;
    while (FindAfter(t, line, column, what, matchCase, &l, &c)) {
      ReplaceAt(v, l, c, what.size(), with);
      line = l, column = c + static_cast<uint32_t>(with.size());
    }
    v.Refresh();
    return;
  }
  if (down) {
    int64_t at = base();
    bool current = v.m_sel.active;
    for (;;) {
      FINDTEXTEXA find{{static_cast<LONG>(at), -1}, what.c_str(), {-1, -1}};
      LRESULT found = FindText(v, searchFlags, &find);
      if (found < 0) return;
      if (found == at && current) {
        // The selection is this match.
        if (replace) {
          Select(v, find.chrgText.cpMin, find.chrgText.cpMax);
          ReplaceSelection(v, with);
          at += static_cast<int64_t>(with.size());
        } else {
          at += static_cast<int64_t>(what.size());
        }
        // A match found next at the moved base is not the selection.
        current = false;
        continue;
      }
      Select(v, find.chrgText.cpMin, find.chrgText.cpMax);
      return;
    }
  }
  // Upwards: the match nearest before the base.
  uint32_t baseLine, baseColumn, l, c;
  t.OffsetToPos(static_cast<uint32_t>(base()), &baseLine, &baseColumn);
  auto selectionIsMatch = [&] {
    if (!v.m_sel.active) return false;
    OrderedRange r = Ordered(v.m_sel);
    std::string selected = t.GetRangeText(r.firstLine, r.firstColumn, r.lastLine, r.lastColumn);
    return selected.size() == what.size() && Same(selected.data(), what.data(), what.size(), matchCase);
  };
  if (all) {
    // One pass to the start; a selected match is replaced too (as downwards).
    if (selectionIsMatch()) {
      OrderedRange r = Ordered(v.m_sel);
      baseLine = r.lastLine, baseColumn = r.lastColumn;
    }
    while (FindBefore(t, baseLine, baseColumn, what, matchCase, &l, &c)) {
      ReplaceAt(v, l, c, what.size(), with);
      baseLine = l, baseColumn = c;
    }
    v.Refresh();
    return;
  }
  if (replace && selectionIsMatch()) {
    OrderedRange r = Ordered(v.m_sel);
    ReplaceSelection(v, with);
    // The previous match ends at or before where the replacement starts.
    baseLine = r.firstLine, baseColumn = r.firstColumn;
  }
  if (FindBefore(t, baseLine, baseColumn, what, matchCase, &l, &c)) {
    uint32_t from = t.PosToOffset(l, c);
    Select(v, from, from + static_cast<int64_t>(what.size()));
  }
}

}  // namespace sqleditor
