// Printing the Results pane: the print dialog's DC, Courier New 10 pt, the
// text word-wrapped with tabs expanded, page after page.
#include <functional>

#include "platform/win/print.h"
#include "worksheet/results/rvstate.h"

namespace rv {

namespace {

// Wraps a text into printable lines and sends them to a printer page by page. PrintWrap knows
// nothing of devices: it asks a callback for the width of each candidate line, and PrintResults
// supplies one that measures in the printer's DC. The font must therefore be selected before
// wrapping, or the lines would be broken for another font than the one drawn. Both work on the
// whole text of the Results pane, fetched once.
constexpr int kTabColumns = 8;

bool Blank(char c) { return c == ' ' || c == '\t'; }

// Appends a run of blanks, tabs to the next multiple of eight columns.
void AppendBlank(std::string& line, char c) {
  // Columns count from the start of the printed line: after "ab" a tab adds 6 spaces, and at
  // column 8 it adds 8.
  if (c == ' ') line += ' ';
  else line.append(kTabColumns - line.size() % kTabColumns, ' ');
}

}  // namespace

std::vector<PrintLine> PrintWrap(std::string_view text, int width, const std::function<int(std::string_view)>& measure) {
  std::vector<PrintLine> lines;
  size_t i = 0;
  while (i < text.size()) {
    size_t end = text.find_first_of("\r\n", i);
    if (end == std::string_view::npos) end = text.size();
    size_t next = end;
    // CR LF counts as one break of two characters; a CR or LF alone is a break of one.
    if (next < text.size()) next += text[next] == '\r' && next + 1 < text.size() && text[next + 1] == '\n' ? 2 : 1;
    // One paragraph, greedily: a word that does not fit starts a new line;
    // a word wider than a line alone is cut where it stops fitting.
    PrintLine line{i, i, {}};
    size_t at = i;
    while (at < end) {
      if (Blank(text[at])) {
        AppendBlank(line.text, text[at++]);
        continue;
      }
      size_t wordEnd = at;
      while (wordEnd < end && !Blank(text[wordEnd])) ++wordEnd;
      std::string_view word = text.substr(at, wordEnd - at);
      std::string tryLine = line.text + std::string(word);
      if (measure(tryLine) <= width) {
        line.text = std::move(tryLine);
        at = wordEnd;
        continue;
      }
      // True for an empty line as well. Moving the word down would then gain nothing and the loop
      // would never advance, so it is cut instead.
      bool onlyBlanks = line.text.find_first_not_of(' ') == std::string::npos;
      if (!onlyBlanks) {
        // With room for 10 characters, "hello world foo" gives "hello" as [0, 6), its end past the
        // blank, and then "world foo" as [6, 15).
        line.end = at;
        line.text.erase(line.text.find_last_not_of(' ') + 1);  // the blanks the wrap took
        lines.push_back(std::move(line));
        line = PrintLine{at, at, {}};
        continue;
      }
      // Alone and too wide: as many characters as fit (at least one).
      size_t fit = 1;
      while (fit < word.size() && measure(line.text + std::string(word.substr(0, fit + 1))) <= width) ++fit;
      line.text += word.substr(0, fit);
      at += fit;
      // With room for 4 characters, "abcdefghij" becomes "abcd", "efgh" and "ij". A cut reaches
      // the word's end only for a one-character word, which then stays on the current line.
      if (at < wordEnd) {
        line.end = at;
        lines.push_back(std::move(line));
        line = PrintLine{at, at, {}};
      }
    }
    // Two breaks in a row leave a line with empty text here, so blank lines keep their place on
    // the page.
    line.end = next;
    lines.push_back(std::move(line));
    i = next;
  }
  return lines;
}

void PrintResults(ResultView& v) {
  PRINTDLGA request{};
  request.lStructSize = sizeof request;
  request.hwndOwner = v.hwnd;
  request.Flags = PD_RETURNDC | PD_HIDEPRINTTOFILE | PD_NOSELECTION;
  if (PrintDlgA(&request) == FALSE || request.hDC == nullptr) return;
  HDC dc = request.hDC;
  AfxDCOf(dc)->SetMapMode(MM_TEXT);
  SetBkMode(dc, OPAQUE);
  LOGFONT lf{};
  // Ten points in device pixels: at 600 dpi this is -83, the minus sign asking for character
  // height without internal leading.
  lf.lfHeight = -MulDiv(10, GetDeviceCaps(dc, LOGPIXELSY), 72);
  lf.lfWeight = FW_NORMAL;
  lf.lfPitchAndFamily = 0x30;  // FF_MODERN
  snprintf(lf.lfFaceName, sizeof lf.lfFaceName, "%s", "Courier New");
  HFONT font = CreateFontIndirectA(&lf);
  HGDIOBJ oldFont = font != nullptr ? SelectObject(dc, font) : nullptr;
  DOCINFOA doc{sizeof doc, "corvisql", nullptr, nullptr, 0};
  if (StartDocA(dc, &doc) > 0) {
    auto length = static_cast<size_t>(SendMessageA(v.results, WM_GETTEXTLENGTH, 0, 0));
    std::string text(length + 1, '\0');
    SendMessageA(v.results, WM_GETTEXT, length + 1, reinterpret_cast<LPARAM>(text.data()));
    // The reported length can exceed what is copied, so the text is cut at its terminator.
    text.resize(strlen(text.c_str()));
    const int width = GetDeviceCaps(dc, HORZRES), height = GetDeviceCaps(dc, VERTRES);
    TEXTMETRIC tm{};
    GetTextMetricsA(dc, &tm);
    const int lineHeight = std::max<LONG>(1, tm.tmHeight);
    // At least one line a page, or the page loop would not advance. A height of 6600 with lines of
    // 94 gives 70.
    const size_t perPage = static_cast<size_t>(std::max(1, height / lineHeight));
    auto measure = [&](std::string_view s) {
      CSize size;
      GetTextExtentPoint32A(dc, s.data(), static_cast<int>(s.size()), &size);
      return static_cast<int>(size.cx);
    };
    std::vector<PrintLine> lines = PrintWrap(text, width, measure);
    bool aborted = false;
    for (size_t first = 0; first < lines.size() && !aborted; first += perPage) {
      if (StartPage(dc) <= 0) {
        aborted = true;
        break;
      }
      size_t last = std::min(lines.size(), first + perPage);
      for (size_t k = first; k < last; ++k)
        TextOutA(dc, 0, static_cast<int>(k - first) * lineHeight, lines[k].text.data(), static_cast<int>(lines[k].text.size()));
      if (EndPage(dc) <= 0) aborted = true;
    }
    // A page that fails to start or end discards the whole job; otherwise the document is closed
    // normally.
    if (aborted) AbortDoc(dc);
    else EndDoc(dc);
  }
  // A font still selected into a DC cannot be deleted, so the old one goes back first.
  if (oldFont != nullptr) SelectObject(dc, oldFont);
  if (font != nullptr) DeleteObject(font);
  DeleteDC(dc);
}

}  // namespace rv
