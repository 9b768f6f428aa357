// The SQL editor's text model: lines of 8-bit text (UTF-8 here), every edit
// an undoable action in a history of 256, conversions between (line,
// column) positions and character offsets of the whole text (each line
// break counting 2: the text is exchanged with CR LF), word movement, lazy
// colouring, and the views that show the text (owned by it).
//
// Positions are (line, column), 0-based, the column a byte index. A display
// column counts a tab as the distance to the next multiple of 4, a UTF-8
// character as one (the last byte of its sequence counts, the others not),
// a malformed byte as one.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "worksheet/editor/sqllang.h"

namespace sqleditor {

constexpr uint32_t kNoPosition = 0xFFFFFFFF;

// The bytes of the UTF-8 character at `at`: its whole sequence when well
// formed, else the one byte (also at or past the end).
uint32_t CharBytes(const std::string& s, uint32_t at);
constexpr int kHistoryLimit = 256;

class CLine {
 public:
  CLine() = default;
  explicit CLine(std::string text);
  virtual ~CLine();
  CLine(const CLine&) = delete;
  CLine& operator=(const CLine&) = delete;
  // The text's count of lines by display width, which this line keeps
  // current from now on (so the widest line needs no pass over the lines).
  void CountIn(std::map<uint32_t, uint32_t>* widths);

  const std::string& Text() const { return m_text; }
  uint32_t Length() const { return static_cast<uint32_t>(m_text.size()); }
  uint32_t DisplayWidth() const { return m_width; }
  // One class byte per text byte (Colour fills them).
  const uint8_t* Classes() const { return m_classes.data(); }

  // Inserts at column, padding the line with spaces up to it first.
  void Insert(uint32_t column, const std::string& text);
  // Removes and returns the bytes between two columns (clamped, either
  // order); empty when they are equal.
  std::string Cut(uint32_t from, uint32_t to);
  std::string Copy(uint32_t from, uint32_t to) const;
  // The display column of a byte index (beyond the end: the end's).
  uint32_t DisplayColumn(uint32_t index) const;
  // The first byte index whose display column reaches the given one.
  uint32_t CharIndexAt(uint32_t displayColumn) const;
  // The leading spaces and tabs, plus a tab when the last byte is one of
  // the language's indent-after characters; empty for none.
  std::string GetIndent(const CLanguageSetup* language) const;
  // Recomputes the classes from the start state; clears the recolour flag,
  // sets the redraw flag.
  void Colour(const CLanguageSetup* language);

  bool m_recolour = true;   // the classes are stale
  bool m_redraw = true;     // views must repaint the line
  bool m_startsInComment = false;
  bool m_endsInComment = false;
  // A view's measure of the line in pixels, valid while m_measuredBy is the
  // view's measuring generation (0: stale; every change makes it so).
  uint32_t m_measured = 0;
  uint32_t m_measuredBy = 0;

 private:
  void Changed();
  std::string m_text;
  std::vector<uint8_t> m_classes = std::vector<uint8_t>(1, 0);
  uint32_t m_width = 0;
  std::map<uint32_t, uint32_t>* m_widths = nullptr;
};

enum class ActionKind : int { InsertText = 0, InsertLines = 1, SplitLine = 2, DeleteChars = 3, DeleteRange = 4 };

class CAction {
 public:
  virtual ~CAction() = default;
  ActionKind kind = ActionKind::InsertText;
  uint32_t firstLine = 0, lastLine = 0, firstColumn = 0, lastColumn = 0;
  uint32_t count = 0;
  std::string text;  // inserted, or kept when cut
  bool hasText = false;
  // SplitLine: the bytes of indentation the split put at the new line's
  // start, taken away again when it is reverted.
  uint32_t indent = 0;
  // InsertText, InsertLines: the spaces that padded the line up to the
  // first column, taken away again on revert (undo gives the text back).
  uint32_t padding = 0;
};

// What the text tells the views that show it (the editor window's view).
class CTextView {
 public:
  virtual ~CTextView() = default;
  virtual void SetLinesChanged() = 0;
  virtual void SetWidestLineChanged() = 0;
};

class CText {
 public:
  CText();
  virtual ~CText();
  CText(const CText&) = delete;
  CText& operator=(const CText&) = delete;

  // --- reading ---
  uint32_t GetLineCount() const { return static_cast<uint32_t>(m_lines.size()); }
  // Null beyond the last line.
  CLine* GetLine(uint32_t index) const;
  // Line lengths plus 2 a break.
  uint32_t GetTextLength() const;
  // The bytes between two columns of a line (either order, clamped; `to`
  // kNoPosition: the line's end); empty when equal or no such line.
  std::string GetLineText(uint32_t line, uint32_t from, uint32_t to) const;
  // An ordered range, lines clamped to the last: across lines the rest of
  // the first, CR LF, each middle line and CR LF, the last up to its column.
  std::string GetRangeText(uint32_t firstLine, uint32_t firstColumn, uint32_t lastLine, uint32_t lastColumn) const;
  // A line beyond the last gives the text's end; the column is clamped.
  uint32_t PosToOffset(uint32_t line, uint32_t column) const;
  // An offset inside a break gives column 0 of the next line; beyond the
  // text (kNoPosition) the end of the last line.
  void OffsetToPos(uint32_t offset, uint32_t* line, uint32_t* column) const;
  void WordLeft(uint32_t& line, uint32_t& column) const;
  void WordRight(uint32_t& line, uint32_t& column) const;
  uint32_t GetWidestLine() const { return m_widest; }
  bool IsModified() const { return m_modified; }
  void SetModified(bool modified) { m_modified = modified; }
  bool CanUndo() const { return m_position > 0; }
  bool CanRedo() const { return m_position < static_cast<int>(m_history.size()); }
  CLanguageSetup* GetLanguage() const { return m_language.get(); }

  // --- editing: each makes one action, sets the modified flag and calls
  // OnChanged; false when no action was made ---
  // A text without line breaks.
  bool InsertString(uint32_t line, uint32_t column, const std::string& text);
  bool InsertChar(uint32_t line, uint32_t column, char byte);
  // The position returns as the end of what was inserted.
  bool InsertLines(uint32_t& line, uint32_t& column, const std::string& text);
  bool SplitLine(uint32_t line, uint32_t column);
  bool DeleteChars(uint32_t line, uint32_t from, uint32_t to);
  bool DeleteRange(uint32_t firstLine, uint32_t firstColumn, uint32_t lastLine, uint32_t lastColumn);
  // Empties the history and the modified flag; CR ends a line, LF ends one
  // unless it follows the CR that ended the previous; a final break adds no
  // line; an empty text gives one empty line.
  void SetText(const std::string& text);
  // The action undone or redone (the caller places the caret from it), null
  // when there is none.
  const CAction* Undo();
  const CAction* Redo();
  // Takes the language and colours every line from the first.
  void SetLanguage(std::unique_ptr<CLanguageSetup> language);

  // The text owns its views: AddView sets the view's lines-changed flag;
  // RemoveView gives one back to the caller (null when not held).
  void AddView(std::unique_ptr<CTextView> view);
  std::unique_ptr<CTextView> RemoveView(CTextView* view);
  const std::vector<std::unique_ptr<CTextView>>& GetViews() const { return m_views; }
  // Before a line is drawn: recolours it when stale, carries its end state
  // to the next line (marking that one stale when it differs); true when it
  // was recoloured or wants a redraw.
  bool PrepareLine(uint32_t index);
  // Recomputes the widest line; on a change every view hears of it.
  virtual void OnChanged();

 private:
  bool Do(std::unique_ptr<CAction> action);
  bool Apply(CAction& a);
  bool Revert(CAction& a);
  void InsertTextAt(uint32_t& line, uint32_t& column, const std::string& text);
  // The indentation's length put at the new line.
  uint32_t SplitLineAt(uint32_t line, uint32_t column);
  std::string CutRange(uint32_t firstLine, uint32_t firstColumn, uint32_t lastLine, uint32_t lastColumn);
  void MarkRedrawFrom(uint32_t line);
  void LinesChanged();
  void Edited();

  // A new line counted in m_widthCounts.
  std::unique_ptr<CLine> MakeLine(std::string text = std::string());

  bool m_modified = false;
  std::vector<std::unique_ptr<CAction>> m_history;
  int m_position = 0;
  // Lines by display width (before the lines: they uncount themselves).
  std::map<uint32_t, uint32_t> m_widthCounts;
  std::vector<std::unique_ptr<CLine>> m_lines;
  uint32_t m_widest = 0;
  std::vector<std::unique_ptr<CTextView>> m_views;
  std::unique_ptr<CLanguageSetup> m_language;
};

}  // namespace sqleditor
