// The text model: loading, positions and offsets, the edits and their
// history, word movement, UTF-8 columns, views, and random edits against
// a model kept as plain lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "worksheet/editor/sqltext.h"

namespace {

using namespace sqleditor;

// Even an empty text has one line, so GetLineCount() - 1 does not wrap. kNoPosition as the last
// column is cut back to the end of that line.
std::string All(const CText& t) { return t.GetRangeText(0, 0, t.GetLineCount() - 1, kNoPosition); }

std::vector<std::string> Lines(const CText& t) {
  std::vector<std::string> out;
  for (uint32_t i = 0; i < t.GetLineCount(); ++i) out.push_back(t.GetLine(i)->Text());
  return out;
}

TEST(SqlText, SetTextBreaksLines) {
  struct Case {
    const char* text;
    std::vector<std::string> lines;
  } cases[] = {
      {"a\r\n\r\nb", {"a", "", "b"}}, {"a\n\nb", {"a", "", "b"}}, {"abc\r\n", {"abc"}},
      {"", {""}},                     {"a\r\rb", {"a", "", "b"}}, {"a\n\r", {"a", ""}},
      {"\r\n", {""}},                 {"x\ry", {"x", "y"}},
  };
  // CR, LF and CR LF each end a line, and a break at the very end opens no further line. "a\n\r"
  // is two breaks, giving "a" and an empty line, but "abc\r\n" is one line.
  for (const Case& c : cases) {
    CText t;
    // Gives SetText a text, a modified state and an undo action to drop.
    t.InsertString(0, 0, "old");
    t.SetText(c.text);
    EXPECT_EQ(Lines(t), c.lines) << c.text;
    EXPECT_FALSE(t.IsModified());
    EXPECT_FALSE(t.CanUndo());
  }
}

TEST(SqlText, PositionsOffsetsAndRanges) {
  CText t;
  t.SetText("hello\r\nab\r\n\r\nxyz");
  // Each break counts as two bytes, so the four lines start at offsets 0, 7, 11 and 13 and the
  // text ends at 16.
  EXPECT_EQ(t.GetTextLength(), 5u + 2 + 2 + 2 + 2 + 3);
  EXPECT_EQ(t.PosToOffset(1, 0), 7u);
  EXPECT_EQ(t.PosToOffset(1, 99), 9u);
  EXPECT_EQ(t.PosToOffset(9, 0), t.GetTextLength());
  struct Case {
    uint32_t offset, line, column;
  } cases[] = {{0, 0, 0}, {5, 0, 5}, {6, 1, 0}, {7, 1, 0}, {9, 1, 2}, {10, 2, 0}, {11, 2, 0},
               {13, 3, 0}, {16, 3, 3}, {17, 3, 3}, {kNoPosition, 3, 3}};
  for (const Case& c : cases) {
    // Starting at 9, which no row expects, shows up an output that was not written.
    uint32_t line = 9, column = 9;
    t.OffsetToPos(c.offset, &line, &column);
    EXPECT_EQ(line, c.line) << c.offset;
    EXPECT_EQ(column, c.column) << c.offset;
  }
  // The columns may come in either order: 4 and 1 read bytes 1 to 3.
  EXPECT_EQ(t.GetLineText(0, 4, 1), "ell");
  EXPECT_EQ(t.GetLineText(0, 2, 2), "");
  EXPECT_EQ(t.GetLineText(7, 0, 3), "");
  EXPECT_EQ(t.GetRangeText(0, 3, 3, 1), "lo\r\nab\r\n\r\nx");
  // A range cuts a last line that is too large to the last one and keeps the column, so 9,2 acts
  // as 3,2. Reading a single line beyond the end, as above, gives nothing.
  EXPECT_EQ(t.GetRangeText(1, 1, 9, 2), "b\r\n\r\nxy");
}

TEST(SqlText, EditsAndTheirUndo) {
  CText t;
  t.SetText("ab\r\ncdef\r\nghi");
  const std::string start = All(t);
  // Beyond a line's end an insertion pads with spaces.
  EXPECT_TRUE(t.InsertString(0, 5, "x"));
  EXPECT_EQ(t.GetLine(0)->Text(), "ab   x");
  EXPECT_TRUE(t.IsModified());
  uint32_t line = 1, column = 2;
  EXPECT_TRUE(t.InsertLines(line, column, "1\r\n2\n3"));
  EXPECT_EQ(line, 3u);
  EXPECT_EQ(column, 1u);
  EXPECT_EQ(Lines(t), (std::vector<std::string>{"ab   x", "cd1", "2", "3ef", "ghi"}));
  EXPECT_TRUE(t.DeleteRange(4, 1, 1, 1));  // either order
  EXPECT_EQ(Lines(t), (std::vector<std::string>{"ab   x", "chi"}));
  // Refused edits must leave no action in the history, or the second Undo below would not meet the
  // DeleteRange.
  EXPECT_FALSE(t.DeleteChars(1, 2, 2));
  EXPECT_FALSE(t.DeleteChars(5, 0, 1));
  EXPECT_FALSE(t.DeleteChars(1, 7, 9));  // nothing to cut: no action
  EXPECT_FALSE(t.InsertString(9, 0, "x"));
  EXPECT_TRUE(t.DeleteChars(1, 3, 0));
  EXPECT_EQ(Lines(t), (std::vector<std::string>{"ab   x", ""}));
  // Undo returns the action it took back, and null once none is left.
  const CAction* a = t.Undo();
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->kind, ActionKind::DeleteChars);
  EXPECT_EQ(Lines(t), (std::vector<std::string>{"ab   x", "chi"}));
  a = t.Undo();
  EXPECT_EQ(a->kind, ActionKind::DeleteRange);
  EXPECT_EQ(Lines(t), (std::vector<std::string>{"ab   x", "cd1", "2", "3ef", "ghi"}));
  a = t.Undo();
  EXPECT_EQ(a->kind, ActionKind::InsertLines);
  EXPECT_EQ(a->lastLine, 3u);
  t.Undo();
  EXPECT_EQ(All(t), start);
  EXPECT_EQ(t.Undo(), nullptr);
  EXPECT_TRUE(t.IsModified());  // undoing back to the loaded text does not clear it
  // Brings back only the oldest action, the padded "x". The three after it can still be redone
  // until the next new edit drops them.
  EXPECT_NE(t.Redo(), nullptr);
  EXPECT_TRUE(t.CanRedo());
  t.InsertChar(0, 0, 'z');
  EXPECT_FALSE(t.CanRedo());
  // A tab's last column is the next multiple of 4.
  t.InsertChar(1, 5, '\t');
  a = t.Undo();
  EXPECT_EQ(a->lastColumn, 8u);
}

TEST(SqlText, UndoingEnterGivesTheLineBackWithoutItsIndent) {
  CText t;
  t.SetText("  ab");
  // The new line begins with a copy of the leading blanks. Just joining the two lines again would
  // leave "  ab  ", so Undo has to take the copied indent out as well.
  ASSERT_TRUE(t.SplitLine(0, 4));
  EXPECT_EQ(Lines(t), (std::vector<std::string>{"  ab", "  "}));
  ASSERT_NE(t.Undo(), nullptr);
  EXPECT_EQ(Lines(t), (std::vector<std::string>{"  ab"}));
  ASSERT_NE(t.Redo(), nullptr);
  EXPECT_EQ(Lines(t), (std::vector<std::string>{"  ab", "  "}));
  t.Undo();
  t.SetText("\tx = 1");
  ASSERT_TRUE(t.SplitLine(0, 3));
  EXPECT_EQ(Lines(t), (std::vector<std::string>{"\tx ", "\t= 1"}));
  t.Undo();
  EXPECT_EQ(Lines(t), (std::vector<std::string>{"\tx = 1"}));
}

TEST(SqlText, TheHistoryKeeps256Actions) {
  CText t;
  // Column i is the line's current length, so no insertion pads.
  for (int i = 0; i < 257; ++i) ASSERT_TRUE(t.InsertChar(0, static_cast<uint32_t>(i), 'a'));
  int undone = 0;
  while (t.Undo() != nullptr) ++undone;
  EXPECT_EQ(undone, 256);
  EXPECT_EQ(t.GetLine(0)->Text(), "a");  // the first action is gone from the history
  EXPECT_TRUE(t.CanRedo());
}

TEST(SqlText, WordMovement) {
  CText t;
  t.SetText("select a.b,  'x'\r\nh\xC3\xA9llo world");
  t.SetLanguage(MakeLanguage(1));
  struct Case {
    bool right;
    uint32_t line, column, toLine, toColumn;
  } cases[] = {
      {true, 0, 0, 0, 6},   {true, 0, 6, 0, 7},   {true, 0, 8, 0, 9},   {true, 0, 10, 0, 11},
      {true, 0, 11, 0, 13}, {true, 0, 16, 1, 0},  {true, 1, 0, 1, 6},   {true, 1, 12, 1, 12},
      {true, 7, 0, 1, 12},  {false, 0, 6, 0, 0},  {false, 0, 13, 0, 11}, {false, 0, 9, 0, 8},
      {false, 1, 0, 0, 16}, {false, 0, 0, 0, 0},  {false, 9, 3, 1, 7},  {false, 1, 6, 1, 0},
  };
  for (const Case& c : cases) {
    uint32_t line = c.line, column = c.column;
    if (c.right) t.WordRight(line, column);
    else t.WordLeft(line, column);
    EXPECT_EQ(line, c.toLine) << c.right << " " << c.line << "," << c.column;
    EXPECT_EQ(column, c.toColumn) << c.right << " " << c.line << "," << c.column;
  }
}

TEST(SqlText, Utf8CharactersAreOneColumn) {
  CLine l("\xC3\xA9\tx");
  EXPECT_EQ(l.DisplayWidth(), 5u);
  struct Case {
    uint32_t index, column;
  } display[] = {{0, 0}, {1, 0}, {2, 1}, {3, 4}, {4, 5}, {9, 5}};
  // The bytes are a two-byte letter, a tab and "x". Index 1, inside the letter, has the letter's
  // column 0. The tab runs from column 1 to 4, and indexes past the end give the full width, 5.
  for (const Case& c : display) EXPECT_EQ(l.DisplayColumn(c.index), c.column) << c.index;
  struct Back {
    uint32_t column, index;
  } back[] = {{0, 0}, {1, 2}, {2, 3}, {4, 3}, {5, 4}, {7, 4}};
  // Column 2 lies inside the tab and maps to index 3, the byte after it, not back to the tab.
  for (const Back& b : back) EXPECT_EQ(l.CharIndexAt(b.column), b.index) << b.column;
  // A malformed byte counts as one column.
  EXPECT_EQ(CLine("a\x80z").DisplayWidth(), 3u);
  // A three-byte character cut short counts each of its bytes as a column.
  EXPECT_EQ(CLine("\xE2\x82").DisplayWidth(), 2u);
}

struct CountingView : CTextView {
  int* alive;
  int lines = 0, widest = 0;
  // The counter belongs to the test and must outlive the view, whose destructor writes to it.
  explicit CountingView(int* counter) : alive(counter) { ++*alive; }
  ~CountingView() override { --*alive; }
  void SetLinesChanged() override { ++lines; }
  void SetWidestLineChanged() override { ++widest; }
};

TEST(SqlText, ViewsHearOfChangesAndGoWithTheText) {
  int alive = 0;
  CountingView* seen = nullptr;
  {
    CText t;
    auto v = std::make_unique<CountingView>(&alive);
    // Taken before the move below, which leaves v empty.
    seen = v.get();
    t.AddView(std::move(v));
    // Adding a view already tells it about the lines once, so the later break brings the count to
    // 2.
    EXPECT_EQ(seen->lines, 1);
    t.InsertString(0, 0, "abcd");
    EXPECT_EQ(seen->widest, 1);
    t.InsertString(0, 0, "");
    EXPECT_EQ(seen->widest, 1);
    uint32_t line = 0, column = 2;
    t.InsertLines(line, column, "\r\n");
    EXPECT_EQ(seen->lines, 2);
    // RemoveView hands ownership back, so the view lives on in back and can be added again.
    auto back = t.RemoveView(seen);
    EXPECT_EQ(back.get(), seen);
    t.AddView(std::move(back));
    EXPECT_EQ(alive, 1);
  }
  // The text has destroyed the view by now and seen dangles, so only the counter may be read.
  EXPECT_EQ(alive, 0);
}

// --- random edits against plain lines -------------------------------------------------

struct Model {
  // Starts with one empty line, as a new CText does.
  std::vector<std::string> lines{""};
  std::string Join() const {
    std::string out;
    for (size_t i = 0; i < lines.size(); ++i) out += (i ? "\r\n" : "") + lines[i];
    return out;
  }
  static void Pad(std::string& s, size_t column) {
    if (column > s.size()) s.append(column - s.size(), ' ');
  }
  bool InsertString(uint32_t l, uint32_t c, const std::string& text) {
    if (l >= lines.size()) return false;
    Pad(lines[l], c);
    // string::insert throws if the position is past the end, so the padding has to come first.
    lines[l].insert(c, text);
    return true;
  }
  bool SplitLine(uint32_t l, uint32_t c) {
    if (l >= lines.size()) return false;
    std::string rest = c < lines[l].size() ? lines[l].substr(c) : "";
    if (c < lines[l].size()) lines[l].resize(c);
    // The indent is measured after the cut, so a split inside the leading blanks copies only those
    // before it: four blanks and "ab" split at 2 give two blanks, then two copied ones before the
    // remaining "  ab". A line of blanks only is copied whole.
    size_t n = lines[l].find_first_not_of(" \t");
    std::string indent = lines[l].substr(0, n == std::string::npos ? lines[l].size() : n);
    lines.insert(lines.begin() + l + 1, indent + rest);
    return true;
  }
  bool DeleteChars(uint32_t l, uint32_t a, uint32_t b) {
    if (a == b || l >= lines.size()) return false;
    size_t lo = std::min<size_t>(std::min(a, b), lines[l].size()), hi = std::min<size_t>(std::max(a, b), lines[l].size());
    if (lo == hi) return false;
    lines[l].erase(lo, hi - lo);
    return true;
  }
  bool DeleteRange(uint32_t fl, uint32_t fc, uint32_t ll, uint32_t lc) {
    uint32_t last = static_cast<uint32_t>(lines.size() - 1);
    // Only the lines are clamped here. Two lines beyond the end can become the same one, which the
    // one-line case then handles, including its false for equal columns.
    fl = std::min(fl, last), ll = std::min(ll, last);
    if (fl == ll) return DeleteChars(fl, fc, lc);
    if (ll < fl) std::swap(fl, ll), std::swap(fc, lc);
    std::string tail = lc < lines[ll].size() ? lines[ll].substr(lc) : "";
    // No padding here: with fc past the end of the first line, the tail joins directly at that
    // end.
    if (fc < lines[fl].size()) lines[fl].resize(fc);
    lines[fl] += tail;
    lines.erase(lines.begin() + fl + 1, lines.begin() + ll + 1);
    return true;
  }
  bool InsertLines(uint32_t l, uint32_t c, const std::string& text) {
    if (l >= lines.size()) return false;
    std::string rest = c < lines[l].size() ? lines[l].substr(c) : "";
    if (c < lines[l].size()) lines[l].resize(c);
    Pad(lines[l], c);
    std::vector<std::string> pieces(1);
    for (size_t i = 0; i < text.size(); ++i) {
      char ch = text[i];
      if (ch != '\r' && ch != '\n') {
        pieces.back() += ch;
        continue;
      }
      // Two different break characters in a row are one break, two equal ones are two.
      if (i + 1 < text.size() && (text[i + 1] == '\r' || text[i + 1] == '\n') && text[i + 1] != ch) ++i;
      pieces.emplace_back();
    }
    lines[l] += pieces[0];
    for (size_t i = 1; i < pieces.size(); ++i) lines.insert(lines.begin() + l + i, pieces[i]);
    // n breaks make n + 1 pieces, so this is the line of the last piece, or line l itself without
    // a break. "q\r\nr" put into "abcd" at 2 gives "abq" and "rcd".
    lines[l + pieces.size() - 1] += rest;
    return true;
  }
};

unsigned Seed() {
  const char* s = std::getenv("CORVANE_SEED");
  // Without the variable the seed is fixed, so each run makes the same edits. A value that is no
  // number reads as 0.
  return s != nullptr ? static_cast<unsigned>(std::strtoul(s, nullptr, 10)) : 20270103u;
}

TEST(SqlText, RandomEditsUndosAndRedosMatchAModel) {
  std::mt19937 rng(Seed());
  // The standard fixes the numbers mt19937 yields, and a plain modulo keeps them the same with
  // each library, which the standard distributions do not promise.
  auto pick = [&](uint32_t n) { return static_cast<uint32_t>(rng() % n); };
  const char* pieces[] = {"a", "bc", " ", "\t", "\xC3\xA9", "x y", "\r\n", "\n", "q\r\nr", "\r", " \tz"};
  CText t;
  Model m;
  // states[at] is the text as it stands. Entries before it are what Undo goes back to, those after
  // it what Redo brings.
  std::vector<std::vector<std::string>> states{m.lines};
  size_t at = 0;
  auto join = [](const std::vector<std::string>& lines) {
    Model j;
    j.lines = lines;
    return j.Join();
  };
  for (int step = 0; step < 3000; ++step) {
    uint32_t lines = static_cast<uint32_t>(m.lines.size());
    // One more than the last line can be drawn, so refusals are tested too, and columns up to 11
    // often lie past a line's end.
    uint32_t l = pick(lines + 1), c = pick(12), l2 = pick(lines + 1), c2 = pick(12);
    // 11 is the number of pieces above and has to change with them.
    std::string text = pieces[pick(11)];
    bool made = false, expected = false;
    switch (pick(8)) {
      case 0: {
        // A text with a break is replaced, because the model's InsertString would put the break
        // inside a line.
        std::string flat = text.find_first_of("\r\n") == std::string::npos ? text : "k";
        made = t.InsertString(l, c, flat), expected = m.InsertString(l, c, flat);
        break;
      }
      case 1: made = t.InsertChar(l, c, 'w'), expected = m.InsertString(l, c, "w"); break;
      case 2: {
        // Copies, since InsertLines moves the position it is given and the model needs the one
        // drawn.
        uint32_t line = l, column = c;
        made = t.InsertLines(line, column, text), expected = m.InsertLines(l, c, text);
        break;
      }
      case 3: made = t.SplitLine(l, c), expected = m.SplitLine(l, c); break;
      case 4: made = t.DeleteChars(l, c, c2), expected = m.DeleteChars(l, c, c2); break;
      case 5: made = t.DeleteRange(l, c, l2, c2), expected = m.DeleteRange(l, c, l2, c2); break;
      case 6:
        if (t.Undo() != nullptr) {
          // Stops the test before --at could wrap below zero.
          ASSERT_GT(at, 0u);
          m.lines = states[--at];
        }
        ASSERT_EQ(Lines(t), states[at]) << "undo at step " << step;
        // Leaves out the code below the switch, which would record the undo as a new edit.
        continue;
      default:
        if (t.Redo() != nullptr) {
          ASSERT_LT(at + 1, states.size());
          m.lines = states[++at];
        }
        ASSERT_EQ(Lines(t), states[at]) << "redo at step " << step;
        continue;
    }
    ASSERT_EQ(made, expected) << "step " << step;
    ASSERT_EQ(All(t), join(m.lines)) << "step " << step;
    uint32_t widest = 0;
    for (uint32_t i = 0; i < t.GetLineCount(); ++i) widest = std::max(widest, t.GetLine(i)->DisplayWidth());
    // Compared with a full count after each edit, as a deletion can make the widest line narrower.
    ASSERT_EQ(t.GetWidestLine(), widest) << "step " << step;
    if (!made) continue;
    // A new edit after some undos drops the states that could have been redone.
    states.resize(at + 1);
    states.push_back(m.lines);
    at = states.size() - 1;
    // 256 actions lie between 257 states. Dropping the oldest moves the others down by one, so at
    // has to follow.
    if (states.size() > static_cast<size_t>(kHistoryLimit) + 1) states.erase(states.begin()), --at;
  }
}

}  // namespace
