// What the script editor and the text view do with their text, apart from
// their windows: the line and column indicator of the status bar and the
// searches (F3 and the find dialogs); and the About box's text.
#pragma once

#include <stdint.h>

#include <string>

// "%d : %d": the caret's line (from 1) and the selection start's column on
// it (from 1); when the start lies before that line, the end's column.
std::string PositionIndicatorText(const std::string& text, int32_t selStart, int32_t selEnd, int32_t caret);

struct TextMatch {
  bool found = false;
  int32_t start = 0, end = 0;
};
// F3 in the script editor: the selected text again, forward from the
// selection, ignoring case; not found (beep) when nothing is selected.
TextMatch EditorFindNext(const std::string& text, int32_t selStart, int32_t selEnd);
// The editor's find dialog: down from the selection's end or up before its
// start, with or without case.
TextMatch EditorFind(const std::string& text, const std::string& what, int32_t selStart, int32_t selEnd, bool down,
                     bool matchCase);
// The text view (F3 and its dialog): from the selection's end to the end of
// the text, never round to the top.
TextMatch TextViewFind(const std::string& text, const std::string& what, int32_t selEnd, bool matchCase,
                       bool wholeWord);

// "Vorn Load Simulator - Release 8,1,3498\n<copyright> <maker>\n<patent notice>".
std::string AboutText();
