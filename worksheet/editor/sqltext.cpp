// The text model: lines, reading, positions and offsets, word movement,
// the text as a whole, lazy colouring and the views.
#include <algorithm>

#include "worksheet/editor/sqltext.h"

namespace sqleditor {

// Holds the text as lines that keep their derived data current, and answers questions about
// positions in it. Each edit of a CLine ends in Changed, which marks its colouring stale and moves
// its entry in the text's shared count of display widths; OnChanged reads the widest line from
// that count. Colouring waits until PrepareLine is called for a line, which then hands its closing
// comment state to the next. Character steps go through CharBytes, so a malformed byte advances by
// one instead of stopping a walk.
uint32_t CharBytes(const std::string& s, uint32_t at) {
  if (at >= s.size()) return 1;
  auto b = static_cast<uint8_t>(s[at]);
  // The lead byte gives the length, and the continuation bytes must then be present: E2 82 AC
  // gives 3, but E2 82 at the end of the string gives 1.
  uint32_t n = b >= 0xC2 && b <= 0xDF ? 2 : b >= 0xE0 && b <= 0xEF ? 3 : b >= 0xF0 && b <= 0xF4 ? 4 : 1;
  if (n == 1 || at + n > s.size()) return 1;
  for (uint32_t k = 1; k < n; ++k)
    if ((static_cast<uint8_t>(s[at + k]) & 0xC0) != 0x80) return 1;
  return n;
}

namespace {

// The display column after one character that begins at column col.
uint32_t Advance(char c, uint32_t col) { return c == '\t' ? col + 4 - col % 4 : col + 1; }

}  // namespace

// --- CLine ---------------------------------------------------------------------

CLine::CLine(std::string text) : m_text(std::move(text)) { Changed(); }

// Takes the line out of the width count, which must therefore outlive it. An entry that falls to
// zero is erased, since OnChanged takes the largest key as a width in use.
CLine::~CLine() {
  if (m_widths != nullptr)
    if (auto at = m_widths->find(m_width); at != m_widths->end() && --at->second == 0) m_widths->erase(at);
}

// Adds the present width without leaving an earlier map, so it is meant to be called once for a
// line. The constructor has already measured the text by then.
void CLine::CountIn(std::map<uint32_t, uint32_t>* widths) {
  m_widths = widths;
  ++(*m_widths)[m_width];
}

// Must follow every change of m_text. The classes are reset to plain at the new size, plus one
// byte so that the buffer is never empty, and the count moves from the old width to the new.
void CLine::Changed() {
  m_recolour = m_redraw = true;
  m_measuredBy = 0;
  m_classes.assign(m_text.size() + 1, kClassPlain);
  uint32_t before = m_width;
  m_width = DisplayColumn(Length());
  if (m_widths != nullptr && before != m_width) {
    if (auto at = m_widths->find(before); at != m_widths->end() && --at->second == 0) m_widths->erase(at);
    ++(*m_widths)[m_width];
  }
}

void CLine::Insert(uint32_t column, const std::string& text) {
  if (column > Length()) m_text.append(column - Length(), ' ');
  m_text.insert(column, text);
  Changed();
}

std::string CLine::Cut(uint32_t from, uint32_t to) {
  std::string out = Copy(from, to);
  if (out.empty()) return out;
  // A non-empty copy proves that the smaller column lies inside the line, so erase cannot be given
  // a start past the end.
  m_text.erase(std::min(from, to), out.size());
  Changed();
  return out;
}

std::string CLine::Copy(uint32_t from, uint32_t to) const {
  uint32_t a = std::min(std::min(from, to), Length()), b = std::min(std::max(from, to), Length());
  return m_text.substr(a, b - a);
}

uint32_t CLine::DisplayColumn(uint32_t index) const {
  uint32_t end = std::min(index, Length()), col = 0;
  for (uint32_t at = 0; at < end;) {
    uint32_t n = static_cast<uint8_t>(m_text[at]) < 0x80 ? 1 : CharBytes(m_text, at);
    // A character counts once it is whole before the index.
    if (at + n > end) break;
    col = Advance(m_text[at], col);
    at += n;
  }
  return col;
}

uint32_t CLine::CharIndexAt(uint32_t displayColumn) const {
  uint32_t col = 0, at = 0;
  // A column inside a tab lands after it: in "a\tb" display column 2 gives index 2, as the tab
  // runs from column 1 to 4.
  while (at < Length() && col < displayColumn) {
    col = Advance(m_text[at], col);
    at += CharBytes(m_text, at);
  }
  return at;
}

std::string CLine::GetIndent(const CLanguageSetup* language) const {
  size_t n = m_text.find_first_not_of(" \t");
  std::string indent = m_text.substr(0, n == std::string::npos ? m_text.size() : n);
  if (language != nullptr && !m_text.empty() && language->IsIndentAfter(static_cast<uint8_t>(m_text.back())))
    indent += '\t';
  return indent;
}

void CLine::Colour(const CLanguageSetup* language) {
  // m_startsInComment must be set beforehand. Changed has sized the class buffer to hold at least
  // the text's length, as ColourLine requires.
  m_endsInComment = ColourLine(m_text, m_startsInComment, language, m_classes.data());
  m_recolour = false;
  m_redraw = true;
}

// --- CText: reading ---------------------------------------------------------------

CText::CText() { m_lines.push_back(MakeLine()); }

std::unique_ptr<CLine> CText::MakeLine(std::string text) {
  auto line = std::make_unique<CLine>(std::move(text));
  line->CountIn(&m_widthCounts);
  return line;
}

CText::~CText() {
  // A view's end may ask the text to let it go: the list is empty by then.
  std::vector<std::unique_ptr<CTextView>> views = std::move(m_views);
  views.clear();
}

CLine* CText::GetLine(uint32_t index) const { return index < m_lines.size() ? m_lines[index].get() : nullptr; }

uint32_t CText::GetTextLength() const {
  // Relies on the text holding at least one line, which the constructor and SetText provide. Lines
  // of 3 and 5 bytes give 2 + 8 = 10.
  uint64_t n = 2 * (m_lines.size() - 1);
  for (const auto& l : m_lines) n += l->Length();
  return static_cast<uint32_t>(n);
}

std::string CText::GetLineText(uint32_t line, uint32_t from, uint32_t to) const {
  const CLine* l = GetLine(line);
  if (l == nullptr) return std::string();
  return l->Copy(from, to == kNoPosition ? l->Length() : to);
}

std::string CText::GetRangeText(uint32_t firstLine, uint32_t firstColumn, uint32_t lastLine,
                                uint32_t lastColumn) const {
  uint32_t last = GetLineCount() - 1;
  firstLine = std::min(firstLine, last);
  lastLine = std::min(lastLine, last);
  if (firstLine == lastLine) return GetLineText(firstLine, firstColumn, lastColumn);
  std::string out = GetLineText(firstLine, firstColumn, kNoPosition);
  for (uint32_t i = firstLine + 1; i < lastLine; ++i) out.append("\r\n").append(m_lines[i]->Text());
  out.append("\r\n").append(GetLineText(lastLine, 0, lastColumn));
  return out;
}

uint32_t CText::PosToOffset(uint32_t line, uint32_t column) const {
  if (line >= GetLineCount()) return GetTextLength();
  uint64_t at = 0;
  for (uint32_t i = 0; i < line; ++i) at += m_lines[i]->Length() + 2;
  return static_cast<uint32_t>(at + std::min(column, m_lines[line]->Length()));
}

void CText::OffsetToPos(uint32_t offset, uint32_t* line, uint32_t* column) const {
  uint64_t start = 0;
  for (uint32_t i = 0; i < GetLineCount(); ++i) {
    uint64_t end = start + m_lines[i]->Length();
    if (offset <= end) {
      *line = i, *column = static_cast<uint32_t>(offset - start);
      return;
    }
    if (offset < end + 2 && i + 1 < GetLineCount()) {
      *line = i + 1, *column = 0;
      return;
    }
    start = end + 2;
  }
  *line = GetLineCount() - 1;
  *column = m_lines.back()->Length();
}

void CText::WordLeft(uint32_t& line, uint32_t& column) const {
  if (line >= GetLineCount()) {
    line = GetLineCount() - 1;
    column = m_lines[line]->Length();
  }
  const std::string& t = m_lines[line]->Text();
  column = std::min<uint32_t>(column, static_cast<uint32_t>(t.size()));
  // From column 0 the step just crosses the break and stops at the end of the line above; at the
  // very start of the text nothing moves.
  if (column == 0) {
    if (line > 0) --line, column = m_lines[line]->Length();
    return;
  }
  const CLanguageSetup* l = m_language.get();
  auto delimiter = [&](char c) { return l != nullptr && l->IsDelimiter(static_cast<uint8_t>(c)); };
  char before = t[column - 1];
  // A run of one and the same delimiter is a single step: in "a  b", with space a delimiter,
  // column 3 goes to column 1. Without a language nothing delimits, and the step reaches the
  // line's start.
  if (delimiter(before))
    while (column > 0 && t[column - 1] == before) --column;
  else
    while (column > 0 && !delimiter(t[column - 1])) --column;
}

void CText::WordRight(uint32_t& line, uint32_t& column) const {
  // Unlike WordLeft, which goes on to step from the clamped position, this stops at the end of the
  // text.
  if (line >= GetLineCount()) {
    line = GetLineCount() - 1;
    column = m_lines[line]->Length();
    return;
  }
  const std::string& t = m_lines[line]->Text();
  if (column >= t.size()) {
    if (line + 1 < GetLineCount()) ++line, column = 0;
    else column = static_cast<uint32_t>(t.size());
    return;
  }
  const CLanguageSetup* l = m_language.get();
  auto delimiter = [&](char c) { return l != nullptr && l->IsDelimiter(static_cast<uint8_t>(c)); };
  char at = t[column];
  if (delimiter(at))
    while (column < t.size() && t[column] == at) ++column;
  else
    while (column < t.size() && !delimiter(t[column])) ++column;
}

// --- CText: the whole text, colouring, views ------------------------------------

void CText::SetText(const std::string& text) {
  // The old lines uncount their widths as they go. The history is emptied with them because its
  // actions refer to positions in the old text.
  m_lines.clear();
  m_history.clear();
  m_position = 0;
  m_modified = false;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find_first_of("\r\n", at);
    if (end == std::string::npos) {
      m_lines.push_back(MakeLine(text.substr(at)));
      break;
    }
    m_lines.push_back(MakeLine(text.substr(at, end - at)));
    // An LF right after the CR that ended the line is part of its break.
    at = end + (text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n' ? 2 : 1);
  }
  if (m_lines.empty()) m_lines.push_back(MakeLine());
  // Views are told here in any case, since OnChanged reports just a change of the widest line.
  LinesChanged();
  OnChanged();
}

void CText::SetLanguage(std::unique_ptr<CLanguageSetup> language) {
  m_language = std::move(language);
  // Every line is coloured at once, in order, because each needs the end state of the one above.
  bool state = false;
  for (auto& l : m_lines) {
    l->m_startsInComment = state;
    l->Colour(m_language.get());
    state = l->m_endsInComment;
  }
}

void CText::AddView(std::unique_ptr<CTextView> view) {
  if (!view) return;
  // The view is told first, as the pointer is empty once moved into the list.
  view->SetLinesChanged();
  m_views.push_back(std::move(view));
}

std::unique_ptr<CTextView> CText::RemoveView(CTextView* view) {
  for (auto at = m_views.begin(); at != m_views.end(); ++at)
    if (at->get() == view) {
      // Moved out before the erase, which would otherwise destroy the view.
      std::unique_ptr<CTextView> out = std::move(*at);
      m_views.erase(at);
      return out;
    }
  return nullptr;
}

bool CText::PrepareLine(uint32_t index) {
  CLine* l = GetLine(index);
  if (l == nullptr) return false;
  bool recoloured = false;
  if (l->m_recolour) {
    l->Colour(m_language.get());
    recoloured = true;
  }
  if (CLine* next = GetLine(index + 1); next != nullptr && next->m_startsInComment != l->m_endsInComment) {
    next->m_startsInComment = l->m_endsInComment;
    next->m_recolour = true;
  }
  return recoloured || l->m_redraw;
}

void CText::OnChanged() {
  // The map is ordered by width, so its last key is the widest line's.
  uint32_t widest = m_widthCounts.empty() ? 0 : m_widthCounts.rbegin()->first;
  if (widest == m_widest) return;
  m_widest = widest;
  for (auto& v : m_views) v->SetWidestLineChanged();
}

void CText::MarkRedrawFrom(uint32_t line) {
  for (uint32_t i = line; i < GetLineCount(); ++i) m_lines[i]->m_redraw = true;
}

void CText::LinesChanged() {
  for (auto& v : m_views) v->SetLinesChanged();
}

}  // namespace sqleditor
