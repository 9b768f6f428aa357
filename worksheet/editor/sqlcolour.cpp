// Colouring one line: literals, line and block comments, keywords,
// operators and numbers, in that order of precedence at each byte.
#include <cstring>

#include "worksheet/editor/sqllang.h"

namespace sqleditor {

namespace {

// What is carried from byte to byte within a line. prevDelimiter starts true so that a number can
// begin at the first byte.
struct ColourState {
  bool inComment;
  bool inString = false;
  bool escapeNext = false;
  bool inNumber = false;
  bool prevLetter = false;
  bool prevDelimiter = true;
  uint8_t quote = 0;
};

// An empty marker matches nothing; otherwise the callers' size() - 1 would wrap. The position must
// lie within the text.
bool StartsWith(const std::string& text, size_t at, const std::string& what) {
  return !what.empty() && text[at] == what[0] && text.compare(at, what.size(), what) == 0;
}

}  // namespace

// Fills one class per byte of the text, so classes needs room for text.size() entries. The answer
// is the startsInComment of the following line; an open string is not carried over. Without a
// language the comment state passes through unchanged.
bool ColourLine(const std::string& text, bool startsInComment, const CLanguageSetup* language, uint8_t* classes) {
  memset(classes, kClassPlain, text.size());
  bool endsInComment = startsInComment;
  if (language == nullptr || text.empty()) return endsInComment;
  const CLanguageSetup& l = *language;
  ColourState s{startsInComment};
  const size_t n = text.size();
  for (size_t i = 0; i < n; ++i) {
    auto b = static_cast<uint8_t>(text[i]);
    bool updateFlags = true;
    if (s.inComment) {
      classes[i] = kClassComment;
      updateFlags = false;
      const CStringListDbl& blocks = l.BlockComments();
      for (int k = 0; k < blocks.GetCount(); ++k) {
        const std::string& closer = blocks.GetSecond(k);
        if (!StartsWith(text, i, closer)) continue;
        s.inComment = false;
        endsInComment = false;
        memset(classes + i, kClassComment, closer.size());
        i += closer.size() - 1;
        // The flags are worked out from the closer's last byte; inside the comment they keep their
        // values from before the opener.
        b = static_cast<uint8_t>(text[i]);
        updateFlags = true;
        break;
      }
    } else if (s.inString) {
      classes[i] = kClassString;
      // Tested before the quote, so an escaped quote does not end the string, and an escaped
      // escape byte does not escape the next one.
      if (s.escapeNext) s.escapeNext = false;
      else if (l.IsEscape(b)) s.escapeNext = true;
      else if (b == s.quote) s.inString = false;
    } else if (l.IsQuote(b)) {
      // Remembered because the same byte has to close the string; another kind of quote inside it
      // is content.
      s.quote = b;
      s.inString = true;
      s.inNumber = false;
      classes[i] = kClassString;
    } else {
      const CStringList& lines = l.LineComments();
      for (int k = 0; k < lines.GetCount(); ++k)
        if (StartsWith(text, i, lines.Get(k))) {
          // A line comment takes the rest of the line and cannot reach the next, hence false.
          memset(classes + i, kClassComment, n - i);
          return false;
        }
      bool opened = false;
      const CStringListDbl& blocks = l.BlockComments();
      for (int k = 0; k < blocks.GetCount() && !opened; ++k) {
        const std::string& opener = blocks.Get(k);
        if (!StartsWith(text, i, opener)) continue;
        s.inComment = true;
        endsInComment = true;
        memset(classes + i, kClassComment, opener.size());
        // Stops on the opener's last byte and lets the loop step past it: a two-byte opener at 4
        // sets i to 5, and colouring goes on at 6.
        i += opener.size() - 1;
        opened = true;
      }
      if (opened) continue;
      // A word starts where no letter or underscore comes just before, so a keyword inside a
      // longer word is not looked up. Operator bytes are looked up as well, since a keyword may
      // begin with one.
      bool wordStart = (IsLetterByte(b) || b == '_') && !s.prevLetter;
      if (l.IsOperator(b) || wordStart) {
        int k = l.FindKeyword(text.c_str() + i, l.m_caseSensitive);
        if (k >= 0) {
          // Colouring goes on at the keyword's last byte.
          size_t len = l.Keywords().Get(k).size();
          memset(classes + i, kClassKeyword, len);
          i += len - 1;
          b = static_cast<uint8_t>(text[i]);
        }
      }
      if (l.IsOperator(b)) {
        classes[i] = kClassOperator;
        s.inNumber = false;
      } else if (s.inNumber) {
        // Once begun, a number runs to the next delimiter or operator whatever its bytes are, so
        // letters directly after the digits are coloured with it.
        if (l.IsDelimiter(b)) s.inNumber = false;
        else classes[i] = kClassNumber;
      } else if (s.prevDelimiter && l.IsDigit(b)) {
        classes[i] = kClassNumber;
        s.inNumber = true;
      }
    }
    if (updateFlags) {
      s.prevLetter = IsLetterByte(b) || b == '_';
      s.prevDelimiter = l.IsDelimiter(b);
    }
  }
  return endsInComment;
}

}  // namespace sqleditor
