// The text windows' indicator and searches, the About text.
#include "loadsim/lstext.h"

#include <ctype.h>
#include <stdio.h>

#include <algorithm>

namespace {

// Works out caret positions and search hits on plain strings, with byte offsets and half-open
// ranges. LineStart clamps its offset into the text and looks for the newline before it, which
// gives the indicator its line and column. The searches try one offset after another through
// MatchAt, which compares bytes through Same. EditorFindNext only cuts the selected text out and
// passes it to EditorFind.
int32_t LineStart(const std::string& text, int32_t at) {
  at = std::max(0, std::min(at, static_cast<int32_t>(text.size())));
  const size_t nl = at > 0 ? text.rfind('\n', static_cast<size_t>(at - 1)) : std::string::npos;
  return nl == std::string::npos ? 0 : static_cast<int32_t>(nl) + 1;
}

bool Same(char a, char b, bool matchCase) {
  // The casts keep bytes above 127 from reaching tolower as negative values, for which it is
  // undefined.
  return matchCase ? a == b : tolower(static_cast<unsigned char>(a)) == tolower(static_cast<unsigned char>(b));
}

bool MatchAt(const std::string& text, const std::string& what, size_t at, bool matchCase) {
  if (at + what.size() > text.size()) return false;
  for (size_t i = 0; i < what.size(); ++i)
    if (!Same(text[at + i], what[i], matchCase)) return false;
  return true;
}

bool WordChar(char c) { return isalnum(static_cast<unsigned char>(c)) || c == '_'; }

}  // namespace

std::string PositionIndicatorText(const std::string& text, int32_t selStart, int32_t selEnd, int32_t caret) {
  const int32_t first = LineStart(text, caret);
  int32_t line = static_cast<int32_t>(std::count(text.begin(), text.begin() + first, '\n'));
  // For "ab\ncd" with caret and selection start at 4, the line starts at 3 and one newline
  // precedes it, so the result is "2 : 2".
  int32_t column = selStart - first + 1;
  if (column < 0) {
    line = static_cast<int32_t>(std::count(text.begin(), text.begin() + LineStart(text, selEnd), '\n'));
    column = selEnd - first + 1;
  }
  char out[48];
  snprintf(out, sizeof out, "%d : %d", line + 1, column);
  return out;
}

TextMatch EditorFind(const std::string& text, const std::string& what, int32_t selStart, int32_t selEnd, bool down,
                     bool matchCase) {
  TextMatch m;
  if (what.empty() || what.size() > text.size()) return m;
  if (down) {
    // Starting at the selection's end lets a repeated search move on: in "abab" with 0 to 2
    // selected, "ab" is found at 2 to 4.
    for (size_t at = static_cast<size_t>(std::max(selEnd, 0)); at + what.size() <= text.size(); ++at)
      if (MatchAt(text, what, at, matchCase)) return {true, static_cast<int32_t>(at), static_cast<int32_t>(at + what.size())};
  } else {
    // The counter is signed so that it can pass below 0 and end the loop. Only the hit's start
    // must lie before the selection; its end may reach into it.
    for (int64_t at = static_cast<int64_t>(selStart) - 1; at >= 0; --at)
      if (MatchAt(text, what, static_cast<size_t>(at), matchCase))
        return {true, static_cast<int32_t>(at), static_cast<int32_t>(at + static_cast<int64_t>(what.size()))};
  }
  return m;
}

TextMatch EditorFindNext(const std::string& text, int32_t selStart, int32_t selEnd) {
  if (selEnd <= selStart) return {};
  return EditorFind(text, text.substr(static_cast<size_t>(selStart), static_cast<size_t>(selEnd - selStart)), selStart,
                    selEnd, true, false);
}

TextMatch TextViewFind(const std::string& text, const std::string& what, int32_t selEnd, bool matchCase, bool wholeWord) {
  if (what.empty()) return {};
  for (size_t at = static_cast<size_t>(std::max(selEnd, 0)); at + what.size() <= text.size(); ++at) {
    if (!MatchAt(text, what, at, matchCase)) continue;
    // The text's two ends count as word borders. In "cats cat", "cat" fails at 0 because of the
    // "s" after it and is found at 5.
    if (wholeWord && ((at > 0 && WordChar(text[at - 1])) ||
                      (at + what.size() < text.size() && WordChar(text[at + what.size()]))))
      continue;
    return {true, static_cast<int32_t>(at), static_cast<int32_t>(at + what.size())};
  }
  return {};
}

std::string AboutText() {
  char out[512];
  snprintf(out, sizeof out, "Vorn Load Simulator - Release %d,%d,%d\n%s %s\n%s", 8, 1, 3498,
           "Copyright (c) Vorn Technology.", "Vorn Technology", "Protected by patents of Vorn Technology.");
  return out;
}
