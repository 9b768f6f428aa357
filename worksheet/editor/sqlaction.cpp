// Editing: the five action kinds, applying and reverting them, the history
// with its limit, and the multi-line steps they are made of.
#include <algorithm>

#include "worksheet/editor/sqltext.h"

namespace sqleditor {

namespace {

// The pieces of a text between its breaks (CR LF and LF CR are one break, a
// lone CR or LF one).
std::vector<std::string> Pieces(const std::string& text) {
  // Starting with one empty piece gives one more piece than there are breaks, so pieces[0] exists
  // even for an empty text; InsertTextAt relies on that.
  std::vector<std::string> out(1);
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c != '\r' && c != '\n') {
      out.back() += c;
      continue;
    }
    // Two different break characters in a row are taken as one, two equal ones as two: "a\r\n\nb"
    // gives "a", "" and "b".
    if (i + 1 < text.size() && (text[i + 1] == '\r' || text[i + 1] == '\n') && text[i + 1] != c) ++i;
    out.emplace_back();
  }
  return out;
}

// Builds an action whose range is empty at the given position; callers or Apply move the last
// position on.
std::unique_ptr<CAction> Make(ActionKind kind, uint32_t line, uint32_t column) {
  auto a = std::make_unique<CAction>();
  a->kind = kind;
  a->firstLine = a->lastLine = line;
  a->firstColumn = a->lastColumn = column;
  return a;
}

}  // namespace

// Runs after a successful Do and also after Undo and Redo, so undoing an edit marks the text as
// modified too.
void CText::Edited() {
  m_modified = true;
  OnChanged();
}

// The text goes into one line as it is, without looking for breaks; text that may hold breaks
// belongs in InsertLines.
bool CText::InsertString(uint32_t line, uint32_t column, const std::string& text) {
  auto a = Make(ActionKind::InsertText, line, column);
  a->text = text;
  a->hasText = true;
  a->lastColumn = column + static_cast<uint32_t>(text.size());
  if (!Do(std::move(a))) return false;
  Edited();
  return true;
}

// For a tab at column 5 the last column is 5 + 1 + (3 - 1) = 8; at column 4 it is 4 + 1 + 3 = 8.
bool CText::InsertChar(uint32_t line, uint32_t column, char byte) {
  auto a = Make(ActionKind::InsertText, line, column);
  a->text.assign(1, byte);
  a->hasText = true;
  // A tab's last column is the next multiple of 4 (where a redo puts the caret).
  a->lastColumn = column + 1 + (byte == '\t' ? 3 - column % 4 : 0);
  if (!Do(std::move(a))) return false;
  Edited();
  return true;
}

// On success line and column are moved to the end of the inserted text; on failure they stay as
// they were.
bool CText::InsertLines(uint32_t& line, uint32_t& column, const std::string& text) {
  auto a = Make(ActionKind::InsertLines, line, column);
  a->text = text;
  a->hasText = true;
  // Do takes ownership, but on success the action lives on in the history, so this pointer still
  // reads the end position that Apply stored in it.
  CAction* raw = a.get();
  if (!Do(std::move(a))) return false;
  line = raw->lastLine, column = raw->lastColumn;
  Edited();
  return true;
}

bool CText::SplitLine(uint32_t line, uint32_t column) {
  if (!Do(Make(ActionKind::SplitLine, line, column))) return false;
  Edited();
  return true;
}

// The two columns may come in either order: 5 and 2 give first column 2 and count 3. A range that
// cuts nothing makes Apply fail, so it leaves no history entry.
bool CText::DeleteChars(uint32_t line, uint32_t from, uint32_t to) {
  if (from == to || GetLine(line) == nullptr) return false;
  auto a = Make(ActionKind::DeleteChars, line, std::min(from, to));
  a->count = std::max(from, to) - std::min(from, to);
  a->lastColumn = a->firstColumn + a->count;
  if (!Do(std::move(a))) return false;
  Edited();
  return true;
}

// Line numbers past the end mean the last line, and a range given backwards is turned round,
// columns along with lines. Within one line it becomes a DeleteChars action.
bool CText::DeleteRange(uint32_t firstLine, uint32_t firstColumn, uint32_t lastLine, uint32_t lastColumn) {
  uint32_t last = GetLineCount() - 1;
  firstLine = std::min(firstLine, last);
  lastLine = std::min(lastLine, last);
  if (firstLine == lastLine) return DeleteChars(firstLine, firstColumn, lastColumn);
  if (lastLine < firstLine) std::swap(firstLine, lastLine), std::swap(firstColumn, lastColumn);
  // Columns past a line's end mean its end: reverting then puts back exactly
  // what was cut, with no padding.
  auto a = Make(ActionKind::DeleteRange, firstLine, std::min(firstColumn, m_lines[firstLine]->Length()));
  a->lastLine = lastLine, a->lastColumn = std::min(lastColumn, m_lines[lastLine]->Length());
  if (!Do(std::move(a))) return false;
  Edited();
  return true;
}

// m_position counts the applied actions: entries below it can be undone, those from it on redone.
// The returned action still belongs to the history and may be dropped by the next Do.
const CAction* CText::Undo() {
  if (m_position <= 0) return nullptr;
  CAction* a = m_history[static_cast<size_t>(--m_position)].get();
  Revert(*a);
  Edited();
  return a;
}

const CAction* CText::Redo() {
  if (m_position >= static_cast<int>(m_history.size())) return nullptr;
  CAction* a = m_history[static_cast<size_t>(m_position++)].get();
  Apply(*a);
  Edited();
  return a;
}

// The action is applied first, so a failed one leaves the history, including what can be redone,
// untouched.
bool CText::Do(std::unique_ptr<CAction> action) {
  if (!Apply(*action)) return false;
  // A new edit discards the undone actions, since they were recorded against a text that no longer
  // comes about.
  m_history.erase(m_history.begin() + m_position, m_history.end());
  // At the limit the oldest action goes, which keeps the size within kHistoryLimit; m_position is
  // then set to the end again.
  if (m_history.size() >= static_cast<size_t>(kHistoryLimit)) m_history.erase(m_history.begin());
  m_history.push_back(std::move(action));
  m_position = static_cast<int>(m_history.size());
  return true;
}

bool CText::Apply(CAction& a) {
  CLine* l = GetLine(a.firstLine);
  if (l == nullptr) return false;
  // Measured before the line changes, and anew on a redo. With a line of length 3 and an insertion
  // at column 5 the padding is 2, and Revert cuts from column 3 to bring the old length back.
  a.padding = a.firstColumn > l->Length() ? a.firstColumn - l->Length() : 0;
  switch (a.kind) {
    case ActionKind::InsertText: l->Insert(a.firstColumn, a.text); return true;
    case ActionKind::InsertLines: {
      uint32_t line = a.firstLine, column = a.firstColumn;
      InsertTextAt(line, column, a.text);
      a.lastLine = line, a.lastColumn = column;
      return true;
    }
    case ActionKind::SplitLine: a.indent = SplitLineAt(a.firstLine, a.firstColumn); return true;
    case ActionKind::DeleteChars: {
      // The cut characters are kept in the action, as Revert needs them to put the text back.
      std::string cut = l->Cut(a.firstColumn, a.firstColumn + a.count);
      if (cut.empty()) return false;
      a.text = std::move(cut);
      a.hasText = true;
      return true;
    }
    case ActionKind::DeleteRange:
      a.text = CutRange(a.firstLine, a.firstColumn, a.lastLine, a.lastColumn);
      a.hasText = true;
      return true;
  }
  return false;
}

// Positions are those of the text just after Apply, so actions must be reverted in the reverse
// order of their application, as Undo does.
bool CText::Revert(CAction& a) {
  CLine* l = GetLine(a.firstLine);
  if (l == nullptr) return false;
  switch (a.kind) {
    case ActionKind::InsertText:
      l->Cut(a.firstColumn - a.padding, a.firstColumn + static_cast<uint32_t>(a.text.size()));
      return true;
    case ActionKind::InsertLines:
      // Uses the end position that Apply stored, which is not known when the action is made.
      CutRange(a.firstLine, a.firstColumn - a.padding, a.lastLine, a.lastColumn);
      return true;
    // The split's indentation goes with it (it was put there by the split).
    case ActionKind::SplitLine: CutRange(a.firstLine, a.firstColumn, a.firstLine + 1, a.indent); return true;
    case ActionKind::DeleteChars: l->Insert(a.firstColumn, a.text); return true;
    case ActionKind::DeleteRange: {
      // Copies, because InsertTextAt moves its arguments to the end of the text and the action
      // must keep its start for a redo.
      uint32_t line = a.firstLine, column = a.firstColumn;
      InsertTextAt(line, column, a.text);
      return true;
    }
  }
  return false;
}

// Inserting "X\nY" at column 2 of "abcd" cuts off "cd", makes the line "abX", adds a line "Y" and
// appends the rest to give "Ycd"; the position becomes the next line, column 1.
void CText::InsertTextAt(uint32_t& line, uint32_t& column, const std::string& text) {
  CLine* current = m_lines[line].get();
  std::string rest = current->Cut(column, current->Length());
  std::vector<std::string> pieces = Pieces(text);
  current->Insert(column, pieces[0]);
  uint32_t at = line;
  for (size_t i = 1; i < pieces.size(); ++i) {
    ++at;
    m_lines.insert(m_lines.begin() + at, MakeLine(std::move(pieces[i])));
  }
  CLine* last = m_lines[at].get();
  // Taken before the rest is appended, so that it marks the end of the inserted text and not of
  // the line.
  uint32_t end = pieces.size() > 1 ? last->Length() : column + static_cast<uint32_t>(pieces[0].size());
  last->Insert(last->Length(), rest);
  line = at, column = end;
  MarkRedrawFrom(at);
  if (pieces.size() > 1) LinesChanged();
}

uint32_t CText::SplitLineAt(uint32_t line, uint32_t column) {
  CLine* current = m_lines[line].get();
  std::string rest = current->Cut(column, current->Length());
  // Read after the cut, so the indentation comes from the part that stays on the line. Its size is
  // returned because Revert has to remove it again.
  std::string indent = current->GetIndent(m_language.get());
  auto added = MakeLine(indent + rest);
  m_lines.insert(m_lines.begin() + line + 1, std::move(added));
  MarkRedrawFrom(line + 2);
  LinesChanged();
  return static_cast<uint32_t>(indent.size());
}

std::string CText::CutRange(uint32_t firstLine, uint32_t firstColumn, uint32_t lastLine, uint32_t lastColumn) {
  CLine* first = m_lines[firstLine].get();
  std::string cut;
  if (firstLine == lastLine) {
    cut = first->Cut(firstColumn, lastColumn);
  } else {
    cut = first->Cut(firstColumn, first->Length());
    for (uint32_t i = firstLine + 1; i < lastLine; ++i) cut.append(1, '\n').append(m_lines[i]->Text());
    const CLine* last = m_lines[lastLine].get();
    cut.append(1, '\n').append(last->Copy(0, lastColumn));
    // The tail of the last line must be joined on before the erase below, which destroys that
    // line.
    first->Insert(first->Length(), last->Copy(lastColumn, last->Length()));
    m_lines.erase(m_lines.begin() + firstLine + 1, m_lines.begin() + lastLine + 1);
  }
  MarkRedrawFrom(firstLine);
  LinesChanged();
  return cut;
}

}  // namespace sqleditor
