/*
 * Turns script text into symbols, one for each successful GetSymbol call. Characters come from a
 * bound byte range through GetChar, and a recogniser that finds no match puts back what it read,
 * so the next one starts at the same place. The recognisers share one text buffer, one kind and
 * one error state, and the order in which they are tried decides ambiguous input. Recognisers
 * return 1 for a match, while GetSymbol returns 0 for success. Init must bind the text and read
 * the first symbol before a CScriptLex is used, and an error state stays set until Init or
 * SetLexError changes it.
 */
#include "loader/script/lexer.h"

#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <array>

#include "loader/base/base.h"

namespace loader {

// Texts must be upper case, because input is folded to upper case before it is compared. The
// number of entries must equal kKeywordCount: a missing one would leave a null text for the sort
// to read. The third value selects the rule in KeywordMayEnd.
const KeywordEntry g_Keywords[kKeywordCount] = {
    {43, "MAXERR", 1, "\"MAXERR\" keyword"},
    {44, "ERRINC", 1, "\"ERRINC\" keyword"},
    {45, "SELFREF", 1, "\"SELFREF\" keyword"},
    {46, "IGNORE", 1, "\"IGNORE\" keyword"},
    {34, "SKIPHEADER", 1, "\"SKIPHEADER\" keyword"},
    {48, "PROCESS", 1, "\"PROCESS\" keyword"},
    {25, "RECORD", 1, "\"RECORD\" keyword"},
    {15, "IMPORT", 1, "\"IMPORT\" keyword"},
    {14, "ODBCIMPORT", 1, "\"ODBCIMPORT\" keyword"},
    {9, "EXPORT", 1, "\"EXPORT\" keyword"},
    {6, "EXECSQL", 1, "\"EXECSQL\" keyword"},
    {65, "LIBRARY", 1, "\"LIBRARY\" keyword"},
    {69, "INIT", 1, "\"INIT\" keyword"},
    {70, "LOOKUP", 1, "\"LOOKUP\" keyword"},
    {73, "LOOKUPBUFFER", 1, "\"LOOKUPBUFFER\" keyword"},
    {71, "ATTRIBUTES", 1, "\"ATTRIBUTES\" keyword"},
    {72, "KEYS", 1, "\"KEYS\" keyword"},
    {74, "SCRIPT", 1, "\"SCRIPT\" keyword"},
    {47, "SKIP", 3, "\"SKIP\" keyword"},
    {51, "SKIPIF", 1, "\"SKIPIF\" keyword"},
    {11, "TABLE", 1, "\"TABLE\" keyword"},
    {75, "COLUMN", 1, "\"COLUMN\" keyword"},
    {40, "PIC", 1, "\"PIC\" keyword"},
    {49, "NULL", 3, "\"NULL\" keyword"},
    {41, "NULLIF", 1, "\"NULLIF\" keyword"},
    {42, "MISSINGIF", 1, "\"MISSINGIF\" keyword"},
    {30, "DSNSTR", 1, "\"DSNSTR\" keyword"},
    {32, "DSNFILE", 1, "\"DSNFILE\" keyword"},
    {17, "SQL", 1, "\"SQL\" keyword"},
    {18, "UPSERT", 1, "\"UPSERT\" keyword"},
    {19, "ALTERNATESQL", 1, "\"ALTERNATESQL\" keyword"},
    {20, "ELSE", 1, "\"ELSE\" keyword"},
    {13, "SELECT", 1, "\"SELECT\" keyword"},
    {21, "INSERT", 1, "\"INSERT\" keyword"},
    {23, "DELETE", 1, "\"DELETE\" keyword"},
    {24, "UPDATE", 1, "\"UPDATE\" keyword"},
    {29, "*", 4, "\"*\""},
    {87, "/", 4, "\"/\""},
    {58, "+", 4, "\"+\""},
    {59, "-", 4, "\"-\""},
    {88, "%", 4, "\"%\""},
    {78, "?", 4, "\"?\""},
    {76, "TYPE", 1, "\"TYPE\" keyword"},
    {77, "VAR", 1, "\"VAR\" keyword"},
    {66, "INT", 1, "\"INT\" keyword"},
    {67, "FLOAT", 1, "\"FLOAT\" keyword"},
    {68, "CHAR", 1, "\"CHAR\" keyword"},
    {91, "TRUE", 1, "\"TRUE\" keyword"},
    {92, "FALSE", 1, "\"FALSE\" keyword"},
    {93, "CASESENS", 1, "\"CASESENS\" keyword"},
    {94, "CASEINSENS", 1, "\"CASEINSENS\" keyword"},
    {95, "#", 4, "\"#\""},
    {96, "@@", 4, "\"@@\""},
    {52, "IF", 1, "\"IF\" keyword"},
    {53, "ERROR", 1, "\"ERROR\" keyword"},
    {54, "THEN", 1, "\"THAN\" keyword"},
    {55, "SET", 1, "\"SET\" keyword"},
    {56, "TO", 1, "\"TO\" keyword"},
    {57, "REJECT", 1, "\"REJECT\" keyword"},
    {35, ",", 4, "\",\""},
    {7, "{", 4, "\"{\""},
    {8, "}", 4, "\"}\""},
    {27, "(", 4, "\"(\""},
    {28, ")", 4, "\")\""},
    {12, ":", 4, "\":\""},
    {97, "~", 4, "\"~\""},
    {89, "!", 2, "\"!\""},
    {81, "==", 4, "\"==\""},
    {82, "!=", 4, "\"!=\""},
    {83, "<", 2, "\"<\""},
    {84, "<=", 4, "\"<=\""},
    {85, ">", 2, "\">\""},
    {86, ">=", 4, "\">=\""},
    {80, "&&", 4, "\"&&\""},
    {79, "||", 4, "\"||\""},
    {16, "KVFIMPORT", 1, "\"KVFIMPORT\" keyword"},
    {101, "KVFFILE", 1, "\"KVFFILE\" keyword"},
    {102, "DDLFILE", 1, "\"DDLFILE\" keyword"},
    {10, "KVFEXPORT", 1, "\"KVFEXPORT\" keyword"},
    {98, "LOAD", 1, "\"LOAD\" keyword"},
    {91, "TRUE", 1, "\"TRUE\" keyword"},
    {92, "FALSE", 1, "\"FALSE\" keyword"},
    {99, "YES", 1, "\"YES\" keyword"},
    {100, "NO", 1, "\"NO\" keyword"},
    {26, "CSVFORMAT", 1, "\"CSVFORMAT\" keyword"},
    {38, "FIELDSEPARATOR", 1, "\"FIELDSEPARATOR\" keyword"},
    {39, "RECORDSEPARATOR", 1, "\"RECORDSEPARATOR\" keyword"},
    {37, "NUMBEROFFIELDS", 1, "\"NUMBEROFFIELDS\" keyword"},
    {36, "FIELDNAMESINFILE", 1, "\"FIELDNAMESINFILE\" keyword"},
    {104, "CRYPTOKEY", 1, "\"CRYPTOKEY\" keyword"},
    {103, "CRYPTOLEVEL", 1, "\"CRYPTOLEVEL\" keyword"},
    {105, "PMMLIMPFILE", 1, "\"PMMLIMPFILE\" keyword"},
};

namespace {

// The table sorted by text once per process; read-only afterwards.
const std::array<const KeywordEntry*, kKeywordCount>& SortedKeywords() {
  // A function-local static is initialised once even if several threads arrive together. It holds
  // pointers into g_Keywords, so the stored order of the table stays as it is.
  static const std::array<const KeywordEntry*, kKeywordCount> sorted = [] {
    std::array<const KeywordEntry*, kKeywordCount> a{};
    for (int i = 0; i < kKeywordCount; ++i) a[i] = &g_Keywords[i];
    // Byte order puts a text before the longer texts it begins, such as "<" before "<=" and SKIP
    // before SKIPIF, and keeps texts with a common prefix together. RecognizeKeyword depends on
    // both.
    std::stable_sort(a.begin(), a.end(), [](const KeywordEntry* x, const KeywordEntry* y) {
      return strcmp(x->text, y->text) < 0;  // strcmp compares as unsigned char
    });
    return a;
  }();
  return sorted;
}

// These helpers cover ASCII only and ignore the locale. They accept the end marker -1, which is no
// letter, digit or space and is returned unchanged here.
int LexerUpper(int c) { return c >= 'a' && c <= 'z' ? c - 32 : c; }
bool LexerIsDigit(int c) { return c >= '0' && c <= '9'; }
bool IsLetter(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsHex(int c) { return LexerIsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool LexerIsSpace(int c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

struct KindName {
  int kind;
  const char* name;
};
// Names for kinds that have no keyword entry. Kinds 31 and 90 are in neither table, so
// TokenKindName gives an empty text for them.
constexpr KindName kKindNames[] = {
    {kSymEnd, "end of file"},          {kSymIdent, "identifier"},
    {kSymInt, "integer constant"},     {kSymFloat, "float constant"},
    {kSymString, "string"},            {kSymSql, "SQL command"},
    {kSymFileName, "file name"},       {kSymNullString, "NULL string"},
    {kSymColumnName, "column name"},   {kSymTableName, "table name"},
    {kSymPicture, "picture specification"}, {kSymDelimiters, "field delimiters"},
    {kSymPipeName, "named pipe name"},
};

}  // namespace

int TokenKindName(int kind, bool capitalise, char* out, size_t size) {
  // With no room even for the terminator, out must not be touched; the code below reads out[0].
  if (!size) return 0;
  const char* name = "";
  bool found = false;
  for (const KeywordEntry& e : g_Keywords)
    if (e.id == kind) {
      name = e.description;
      found = true;
      break;
    }
  if (!found)
    for (const KindName& k : kKindNames)
      if (k.kind == kind) {
        name = k.name;
        break;
      }
  int n = snprintf(out, size, "%s", name);
  // Descriptions that begin with a quotation mark stay as they are, and so does an empty name,
  // whose first character is the terminator.
  if (capitalise && IsLetter(static_cast<unsigned char>(out[0])))
    out[0] = static_cast<char>(LexerUpper(static_cast<unsigned char>(out[0])));
  // snprintf returns the length the full name would need. With size 8, "identifier" gives 10, but
  // only "identif" is stored, so the result is 7.
  return std::min(n, static_cast<int>(size) - 1);
}

void LexFatal(const char* message) {
  char buf[256];
  // The message is passed as an argument and not as the format, so a percent sign in it prints as
  // itself. Text beyond 255 characters is cut.
  snprintf(buf, sizeof buf, "%s", message);
  fputs(buf, stdout);
  EndProcess(9, true);
}

// ------------------------------------------------------------ CInputSym

void CInputSym::Bind(const char* text, int64_t length) {
  // Reading bytes as unsigned keeps values from 128 up positive, so byte 255 cannot be confused
  // with the end marker -1. The text is not copied.
  m_pBegin = reinterpret_cast<const unsigned char*>(text);
  // A negative length gives an empty input.
  m_pEnd = m_pBegin + (length > 0 ? length : 0);
  m_pCur = m_pBegin;
  m_nLine = 1;
}

int CInputSym::GetChar() {
  // Only the pointer decides the end, so a zero byte in the text is an ordinary character. Reading
  // at the end moves nothing and returns -1 each time.
  if (m_pCur >= m_pEnd) return -1;
  int c = *m_pCur++;
  if (c == '\n') ++m_nLine;
  return c;
}

// Characters must go back in the reverse order of reading, with the same values, because each is
// checked against the byte before the pointer. Putting back -1 moves nothing and is allowed only
// at the end of the input, so callers can return whatever GetChar gave them without a test.
void CInputSym::PutBack(int ch) {
  if (ch == -1) {
    if (m_pCur != m_pEnd) LexFatal("Attempt to put back wrong EOF symbol.\n");
    return;
  }
  if (m_pCur == m_pBegin) LexFatal("Attempt to put back extra symbol.\n");
  if (m_pCur[-1] != ch) LexFatal("Attempt to put back changed symbol.\n");
  --m_pCur;
  // Mirrors the count in GetChar, so the line stays right however often a newline is read and put
  // back.
  if (ch == '\n') --m_nLine;
}

void CInputSym::PutBackText(const char* text, int n) {
  // Runs from the last character to the first, as PutBack requires. The cast matches the unsigned
  // value GetChar returned where char is signed.
  for (int i = n - 1; i >= 0; --i) PutBack(static_cast<unsigned char>(text[i]));
}

// ------------------------------------------------------------ CLexBlock

CLexBlock::CLexBlock() {
  m_pKeywords = SortedKeywords().data();
  m_nKeywordCount = kKeywordCount;
  m_szText[0] = 0;
}

// Control characters, including the zero byte, count as blanks; -1 does not, so blank skipping
// stops at the end.
bool CLexBlock::IsBlank(int ch) const { return (ch >= 0 && ch <= 32) || ch == 127; }

bool CLexBlock::IsIdentChar(int ch, bool first) const {
  if (ch == '#' || ch == '$' || ch == '_' || IsLetter(ch)) return true;
  return !first && LexerIsDigit(ch);
}

// Here a keyword ends wherever its text ends, even inside a longer word. CScriptLex overrides this
// with rules by class.
bool CLexBlock::KeywordMayEnd(int, int) { return true; }

// On overflow the buffering is closed and the error state set, so the caller must return 0
// directly; a later Fail would find no buffering and end the process. The text has no terminator
// until SetSymbol or an error path writes it.
bool CLexBlock::Append(int ch, int limit) {
  if (m_nTextLen >= limit) {
    FailWithError(kLexTooLarge);
    return false;
  }
  m_szText[m_nTextLen++] = static_cast<char>(ch);
  return true;
}

void CLexBlock::EnableLexBuffering() {
  // There is one saved position, so buffered stretches cannot be nested: a second call would
  // overwrite the first start.
  m_Buffer = Here();
  m_bBuffering = true;
}

void CLexBlock::DisableLexBuffering(bool putBack) {
  if (!m_bBuffering) LexFatal("DisableLexBuffering() has been called without EnableLexBuffering()\n");
  if (putBack) Restore(m_Buffer);
  m_bBuffering = false;
}

int CLexBlock::Advance() {
  // The position is taken before the blanks in front of the symbol, so Rewind returns to those
  // blanks too.
  m_Remembered = Here();
  return GetSymbol();
}

// Only position and line go back. Kind, text and error state keep their values until the next
// read.
void CLexBlock::Rewind() { Restore(m_Remembered); }

void CLexBlock::RewindToSymbol() {
  Rewind();
  // Moves past blanks and comments, so the remembered position is the first character of the
  // symbol itself.
  SkipBlanks();
  m_Remembered = Here();
}

// Alternates between blanks and comments until neither follows. The optional set records blanks
// outside comments, so a newline within a block comment is not recorded. An unclosed comment also
// ends the loop, which is why callers test m_nLexError afterwards.
void CLexBlock::SkipBlanks(std::bitset<256>* seen) {
  for (;;) {
    int c = GetChar();
    if (c != -1 && IsBlank(c)) {
      if (seen) seen->set(static_cast<size_t>(c));
      continue;
    }
    PutBack(c);
    if (!SkipComment()) return;
  }
}

int CLexBlock::SkipComment() {
  int c = GetChar();
  if (c != '/') {
    PutBack(c);
    return 0;
  }
  int d = GetChar();
  if (d == '/') {
    for (;;) {
      int e = GetChar();
      if (e == '\n' || e == -1) {
        // The newline is left for SkipBlanks, which then records it as seen; word mode needs to
        // know that the line has ended.
        PutBack(e);
        return 1;
      }
    }
  }
  if (d == '*') {
    int startLine = m_nLine;
    int e = GetChar();
    for (;;) {
      if (e == -1) {
        m_nLexError = kLexUnclosedComment;
        // Reports the line where the comment opened, not the last line of the text. GetSymbol
        // returns on the error before it sets the symbol line again.
        m_nSymLine = startLine;
        return 0;
      }
      if (e == '*') {
        e = GetChar();
        if (e == '/') return 1;
        continue;  // "**/" ends it too
      }
      e = GetChar();
    }
  }
  PutBack(d);
  PutBack(c);
  return 0;
}

// Walks the sorted table while reading as little input as possible. The first j characters of
// m_szText are those already consumed, and each entry extends them as far as it matches. For
// SKIPIF, the entry SKIP consumes four characters but is refused because a letter follows;
// SKIPHEADER fails at its fifth character, and SKIPIF then needs only the last two. If no entry is
// accepted, the j characters go back.
int CLexBlock::RecognizeKeyword() {
  ClearSymbol();
  int j = 0;
  for (int i = 0; i < m_nKeywordCount; ++i) {
    const KeywordEntry* e = m_pKeywords[i];
    const char* t = e->text;
    int same = 0;
    while (same < j && t[same] && LexerUpper(static_cast<unsigned char>(m_szText[same])) ==
                                      static_cast<unsigned char>(t[same]))
      ++same;
    if (same < j) break;  // sorted: no later entry can match
    int k = j;
    while (t[k]) {
      int c = GetChar();
      if (c == -1 || LexerUpper(c) != static_cast<unsigned char>(t[k])) {
        PutBack(c);
        break;
      }
      m_szText[k++] = static_cast<char>(c);
    }
    j = k;
    if (!t[k]) {
      // Looks at the following character without consuming it; a refusal lets the loop go on to a
      // longer entry, as from "<" to "<=".
      int next = GetChar();
      PutBack(next);
      if (KeywordMayEnd(e->cls, next)) {
        m_nTextLen = k;
        SetSymbol(e->id);
        return 1;
      }
    }
  }
  PutBackText(m_szText, j);
  ClearSymbol();
  return 0;
}

// A state machine in which each state names what was read last. Numbers keep their source
// spelling. A number that breaks off, such as "12E+", fails as a whole and is put back; it is not
// cut down to 12.
int CLexBlock::RecognizeConstant(bool numbersOnly) {
  enum { Start, Sign, Integer, LeadingPoint, Fraction, Exponent, ExpSign, ExpDigit1, ExpDigit2, Str };
  ClearSymbol();
  EnableLexBuffering();
  int state = Start;
  for (;;) {
    int c = GetChar();
    switch (state) {
      case Start:
        if (LexerIsDigit(c)) state = Integer;
        else if (c == '.') state = LeadingPoint;
        else if (c == '+' || c == '-') state = Sign;
        else if (c == '\'' && !numbersOnly) {
          state = Str;
          // Skips the Append below, so the opening quote is not part of the text.
          continue;
        } else return Fail();
        break;
      case Sign:
        if (!LexerIsDigit(c)) return Fail();
        state = Integer;
        break;
      case Integer:
        if (c == '.') state = Fraction;
        else if (c == 'E' || c == 'e') state = Exponent;
        else if (!LexerIsDigit(c)) {
          PutBack(c);
          DisableLexBuffering(false);
          SetSymbol(kSymInt);
          return 1;
        }
        break;
      case LeadingPoint:
        if (LexerIsDigit(c)) state = Fraction;
        else if (c == 'E' || c == 'e') state = Exponent;
        else return Fail();
        break;
      case Fraction:
        if (c == 'E' || c == 'e') state = Exponent;
        else if (!LexerIsDigit(c)) {
          PutBack(c);
          DisableLexBuffering(false);
          SetSymbol(kSymFloat);
          return 1;
        }
        break;
      case Exponent:
        if (c == '+' || c == '-') state = ExpSign;
        else if (LexerIsDigit(c)) state = ExpDigit1;
        else return Fail();
        break;
      case ExpSign:
        if (!LexerIsDigit(c)) return Fail();
        state = ExpDigit1;
        break;
      case ExpDigit1:
      case ExpDigit2:
        if (!LexerIsDigit(c)) {
          PutBack(c);
          DisableLexBuffering(false);
          SetSymbol(kSymFloat);
          return 1;
        }
        if (state == ExpDigit2) {
          // The third exponent digit ends the number without a look at what follows: "1E1234"
          // gives the float "1E123", and the 4 is left for the next symbol.
          if (!Append(c, kSymbolMax)) return 0;
          DisableLexBuffering(false);
          SetSymbol(kSymFloat);
          return 1;
        }
        state = ExpDigit2;
        break;
      case Str:
        // An unclosed string sets no error here. All of it is put back, with the line count, and
        // the other recognisers get their turn.
        if (c == -1) return Fail();
        if (c == '\'') {
          // Two quotes in a row stand for one: 'it''s' gives it's. A single quote ends the string
          // and is dropped.
          int d = GetChar();
          if (d != '\'') {
            PutBack(d);
            DisableLexBuffering(false);
            SetSymbol(kSymString);
            return 1;
          }
        }
        if (!Append(c, kSymbolMax)) return 0;
        continue;
    }
    if (!Append(c, kSymbolMax)) return 0;
  }
}

int CLexBlock::RecognizeIdentifier() {
  ClearSymbol();
  int c = GetChar();
  if (!IsIdentChar(c, true)) {
    PutBack(c);
    return 0;
  }
  // The text length is zero only for the first character, which is how a digit is refused there
  // but accepted later.
  while (IsIdentChar(c, m_nTextLen == 0)) {
    if (!Append(c, kSymbolMax)) return 0;
    c = GetChar();
  }
  PutBack(c);
  SetSymbol(kSymIdent);
  return 1;
}

int CLexBlock::RecognizeEndOfInput() {
  int c = GetChar();
  if (c == -1) {
    ClearSymbol();
    SetSymbol(kSymEnd);
    return 1;
  }
  PutBack(c);
  return 0;
}

int CLexBlock::GetSymbol() {
  // Returns 1 without setting an error state, so a caller has to look at LexError() to tell an
  // interruption from a lexical error.
  if (Interrupted()) return 1;
  ClearSymbol();
  SkipBlanks();
  if (m_nLexError) return 1;
  m_nSymLine = m_nLine;
  if (RecognizeEndOfInput() || RecognizeKeyword()) return 0;
  if (m_nLexError) return 1;
  if (RecognizeConstant(false)) return 0;
  if (m_nLexError) return 1;
  if (RecognizeIdentifier()) return 0;
  if (m_nLexError) return 1;
  m_nLexError = kLexInvalid;
  return 1;
}

// ------------------------------------------------------------ CScriptLex

CScriptLex::CScriptLex() { m_szPrevText[0] = 0; }

bool CScriptLex::Init(const char* text, int64_t length) {
  Bind(text, length);
  m_nScriptLength = Length();
  m_bBuffering = false;
  m_nLexError = kLexOk;
  m_bWordMode = m_bPosRangesOff = m_bNullStringMode = m_bSqlMode = m_bBraceMode = false;
  m_bDottedMode = m_bLookupCall = false;
  // Must come before Advance, because GetSymbol copies the current symbol into the previous one.
  // After Init, PrevKind() is therefore kSymNone, even when the scanner is reused for another
  // text.
  ClearSymbol();
  m_nPrevKind = kSymNone;
  m_szPrevText[0] = 0;
  m_nPrevLine = m_nSymLine = 1;
  m_pSymStart = m_pMark = m_pBegin;
  Advance();
  return m_nLexError == kLexOk;
}

// Words (1 and 3) end only where no identifier character follows, so TABLES is not TABLE; the end
// of the input ends them as well. Class 2 gives way when "=" follows, so that "<=" is not read as
// "<". Other operators end at once.
bool CScriptLex::KeywordMayEnd(int cls, int next) {
  switch (cls) {
    case 1:
    case 3:
      return !IsIdentChar(next, false);
    case 2:
      return next != '=';
    default:
      return true;
  }
}

// Runs on each GetSymbol, rereads included: after Rewind and a new read, the previous symbol is
// the one that was rewound. Only the used part of the large buffer is copied, plus its terminator.
void CScriptLex::SavePreviousSymbol() {
  m_nPrevLine = m_nSymLine;
  m_nPrevKind = m_nKind;
  memcpy(m_szPrevText, m_szText, static_cast<size_t>(m_nTextLen) + 1);
}

int64_t CScriptLex::CopySource(char* buffer) {
  if (m_pMark > m_pSymStart) LexFatal("Invalid parameters in CopySrc() call.\n");
  // The latest symbol itself is not included. Its start was taken before its leading blanks, so
  // the copy ends right after the symbol before it, and comments in between are copied as written.
  int64_t n = m_pSymStart - m_pMark;
  memcpy(buffer, m_pMark, static_cast<size_t>(n));
  buffer[n] = 0;
  return n;
}

// Bytes from 128 up count as delimiters, and so do "#", "$" and "_", although the last three may
// also start an identifier. The star is left out because word mode reads it as a keyword.
bool CScriptLex::IsDelimiterChar(int ch) const {
  return ch != -1 && !IsBlank(ch) && ch != '*' && !IsLetter(ch) && !LexerIsDigit(ch);
}

int CScriptLex::GetSymbol() {
  SavePreviousSymbol();
  m_pSymStart = m_pCur;
  ClearSymbol();
  if (m_bWordMode) {
    std::bitset<256> seen;
    SkipBlanks(&seen);
    if (m_nLexError) return 1;
    m_nSymLine = m_nLine;
    // A delimiter word must begin on the same line as the symbol before it. After a newline the
    // general rules below apply, even in word mode.
    if (!seen.test('\n')) {
      Pos at = Here();
      int r = RecognizeKeyword();
      if (!r && !m_nLexError) r = RecognizeConstant(true);
      if (r) {
        // In word mode these few symbols win over a delimiter word. Any other match, a float or a
        // comma for example, is undone and the same characters are tried as a delimiter word
        // first.
        if (m_nKind == kSymInt || m_nKind == kKwStar || m_nKind == kKwPic ||
            m_nKind == kKwNullIf || m_nKind == kKwMissingIf)
          return 0;
        Restore(at);  // the symbol is read again below
        ClearSymbol();
      } else if (m_nLexError) {
        return 1;
      }
      if (RecognizeDelimiterWord()) return 0;
      if (m_nLexError) return 1;
    }
  }
  SkipBlanks();
  if (m_nLexError) return 1;
  m_nSymLine = m_nLine;
  // Folds the result and the error state into 1 for a match, 0 for no match and -1 for an error.
  // Each line below can then return r < 0, which is 0 on success and 1 on error.
  auto tried = [this](int r) { return r ? 1 : (m_nLexError ? -1 : 0); };
  int r = 0;
  // The mode recognisers come before the end test and the keywords because their text may begin
  // with anything. In SQL and brace mode, reaching the end of the input is therefore an error and
  // not an end symbol.
  if (m_bNullStringMode && (r = tried(RecognizeNullString()))) return r < 0;
  if (m_bSqlMode && (r = tried(RecognizeSqlText()))) return r < 0;
  if (m_bBraceMode && (r = tried(RecognizeBraceBlock()))) return r < 0;
  // Has to precede the keywords, where "(" would match at once. With ranges off, "(" is read as
  // that keyword.
  if (!m_bPosRangesOff && (r = tried(RecognizePositionRange()))) return r < 0;
  if ((r = tried(RecognizeEndOfInput()))) return r < 0;
  if ((r = tried(RecognizeKeyword()))) return r < 0;
  if ((r = tried(RecognizeConstant(false)))) return r < 0;
  // Three parts are tried before two and two before one; otherwise "a.b.c" would be read as "a.b"
  // with ".c" left over. Quoted names also have to precede pictures, since both open with a double
  // quote: "a"."b" is a table name, while "a" alone is a picture.
  if ((r = tried(RecognizeQualifiedName(kSymColumnName, 3)))) return r < 0;
  if ((r = tried(RecognizeQualifiedName(kSymTableName, 2)))) return r < 0;
  if ((r = tried(RecognizeIdentifier()))) return r < 0;
  if ((r = tried(RecognizeFileName()))) return r < 0;
  if ((r = tried(RecognizePicture()))) return r < 0;
  if (!m_bWordMode && (r = tried(RecognizeDelimiterWord()))) return r < 0;
  // Nothing fits: the offending character is the text the message shows.
  ClearSymbol();
  if (m_pCur < m_pEnd) {
    m_szText[0] = static_cast<char>(*m_pCur);
    m_szText[1] = 0;
    m_nTextLen = 1;
  }
  m_nLexError = kLexInvalid;
  return 1;
}

int CScriptLex::ParenLookAhead() {
  // Looks at the text after "(" without consuming it: the collected stretch
  // runs to the end or, outside comments, to the first character that may
  // start an identifier or a "}" (the first character is always taken).
  const unsigned char* p = m_pCur;
  const unsigned char* end = m_pEnd;
  const unsigned char* q = p;
  bool first = true;
  bool open = false;
  while (q < end) {
    int c = *q;
    if (!first && (IsIdentChar(c, true) || c == '}')) break;
    first = false;
    // Comments are jumped over as a unit, so letters inside them do not end the stretch.
    if (c == '/' && q + 1 < end && q[1] == '*') {
      const unsigned char* r = q + 2;
      while (r + 1 < end && !(r[0] == '*' && r[1] == '/')) ++r;
      if (r + 1 >= end) {
        open = true;
        break;
      }
      q = r + 2;
      continue;
    }
    if (c == '/' && q + 1 < end && q[1] == '/') {
      q += 2;
      while (q < end && *q != '\n') ++q;
      continue;
    }
    ++q;
  }
  if (open) return -1;
  const unsigned char* stop = q;
  // Skips blanks and (complete) comments inside the collected stretch.
  auto skip = [&](const unsigned char* s) {
    for (;;) {
      while (s < stop && IsBlank(*s)) ++s;
      if (s + 1 < stop && s[0] == '/' && s[1] == '*') {
        s += 2;
        while (s + 1 < stop && !(s[0] == '*' && s[1] == '/')) ++s;
        s = s + 2 <= stop ? s + 2 : stop;
        continue;
      }
      if (s + 1 < stop && s[0] == '/' && s[1] == '/') {
        while (s < stop && *s != '\n') ++s;
        continue;
      }
      return s;
    }
  };
  const unsigned char* s = skip(p);
  // Nothing but blanks and comments before the stop, or a star, leaves the "(" in the word: "(
  // abc" keeps it, while "(abc" reaches the next test and does not.
  if (s == stop || *s == '*') return 1;
  if (!LexerIsDigit(*s)) return 0;
  // Digits may be separated by blanks or comments, as ReadDigitRun allows in a real position
  // range.
  for (;;) {
    while (s < stop && LexerIsDigit(*s)) ++s;
    const unsigned char* t = skip(s);
    if (t == s) break;
    s = t;
    if (s == stop || !LexerIsDigit(*s)) break;
  }
  // Tells a position range from a plain number: "(1:5)" gives 0, so the word ends before the "(",
  // while "(5)" and "(1:)" give 1.
  if (s < stop && *s == ':') {
    s = skip(s + 1);
    if (s == stop || LexerIsDigit(*s)) return 0;
  }
  return 1;
}

// Collects delimiter characters until one does not fit, and puts that one back. It works without
// lex buffering, so each branch that ends the word must itself put back what it read ahead, last
// character first.
int CScriptLex::RecognizeDelimiterWord() {
  ClearSymbol();
  for (;;) {
    int c = GetChar();
    if (m_bDottedMode && c == '.') {
      // In dotted mode a period closes the word and is part of it.
      if (!Append(c, kShortSymbolMax)) return 0;
      break;
    }
    if (!IsDelimiterChar(c)) {
      PutBack(c);
      break;
    }
    if (c == '/') {
      int d = GetChar();
      PutBack(d);
      // The start of a comment ends the word, and the slash stays in the input for SkipBlanks.
      if (d == '/' || d == '*') {
        PutBack(c);
        break;
      }
    } else if (c == '(') {
      int d = GetChar();
      if (d == '/') {
        int e = GetChar();
        PutBack(e);
        if (e == '/' || e == '*') {
          PutBack(d);
          PutBack(c);
          break;
        }
        PutBack(d);  // a delimiter character: the "(" belongs to the word
      } else if (d == '+' || d == '-') {
        int e = GetChar();
        PutBack(e);
        PutBack(d);
        // A signed number after "(" ends the word before it: "(-5" leaves all three characters,
        // while "(-)" stays in the word.
        if (LexerIsDigit(e)) {
          PutBack(c);
          break;
        }
      } else if (IsDelimiterChar(d)) {
        PutBack(d);
      } else {
        PutBack(d);
        int belongs = ParenLookAhead();
        if (belongs < 0) return FailWithError(kLexUnclosedComment);
        if (!belongs) {
          PutBack(c);
          break;
        }
      }
    } else if (c == '\\') {
      int d = GetChar();
      if (d == '\\' || d == 'r' || d == 'n' || d == 's' || d == 't') {
        // These escapes are checked but not decoded: backslash and letter are both stored, and the
        // \x form below is kept as four characters.
        if (!Append(c, kShortSymbolMax) || !Append(d, kShortSymbolMax)) return 0;
        continue;
      }
      if (d == 'x') {
        int e = GetChar();
        int f = GetChar();
        if (IsHex(e) && IsHex(f)) {
          if (!Append(c, kShortSymbolMax) || !Append(d, kShortSymbolMax) ||
              !Append(e, kShortSymbolMax) || !Append(f, kShortSymbolMax))
            return 0;
          continue;
        }
        // Without two hexadecimal digits the word ends before the backslash. The -1 values read at
        // the end of the input can be put back like characters.
        PutBack(f);
        PutBack(e);
        PutBack(d);
        PutBack(c);
        break;
      }
      if (d != -1 && d < 128) {
        // For any other ASCII character only the character is stored, without its backslash. This
        // lets a letter or a blank into the word.
        if (!Append(d, kShortSymbolMax)) return 0;
        continue;
      }
      PutBack(d);
    }
    if (!Append(c, kShortSymbolMax)) return 0;
  }
  if (m_nTextLen == 0) {
    ClearSymbol();
    return 0;
  }
  SetSymbol(kSymDelimiters);
  return 1;
}

// Joins digits across blanks and comments, so "1 2" reads as 12. False means either no digit or an
// error, and the caller tells them apart by m_nLexError.
bool CScriptLex::ReadDigitRun() {
  int n = 0;
  for (;;) {
    SkipBlanks();
    if (m_nLexError) return false;
    int c = GetChar();
    if (!LexerIsDigit(c)) {
      PutBack(c);
      return n > 0;
    }
    if (!Append(c, kSymbolMax)) return false;
    ++n;
  }
}

int CScriptLex::RecognizePositionRange() {
  ClearSymbol();
  EnableLexBuffering();
  int c = GetChar();
  if (c != '(') return Fail();
  // After an error Fail must not be used: an overflow in Append has already closed the buffering,
  // and Fail would end the process. FailWithError copes with both cases and keeps the state it is
  // given.
  if (!ReadDigitRun()) return m_nLexError ? FailWithError(m_nLexError) : Fail();
  SkipBlanks();
  if (m_nLexError) return FailWithError(m_nLexError);
  if (GetChar() != ':') return Fail();
  if (!Append(':', kSymbolMax)) return 0;
  if (!ReadDigitRun()) return m_nLexError ? FailWithError(m_nLexError) : Fail();
  SkipBlanks();
  if (m_nLexError) return FailWithError(m_nLexError);
  if (GetChar() != ')') return Fail();
  DisableLexBuffering(false);
  // The text holds only digits and the colon: "( 1 : 5 )" gives "1:5".
  SetSymbol(kSymPosRange);
  return 1;
}

// Reads exactly the given number of parts, joined by periods with no blanks between. Quotes around
// a part stay in the text, and a quoted part ends at the next quote. If a part is missing, all
// input goes back, so the same text can be tried with fewer parts.
int CScriptLex::RecognizeQualifiedName(int kind, int parts) {
  ClearSymbol();
  EnableLexBuffering();
  // A text over the limit is an error only once it proves to be such a name:
  // a long picture or identifier must not fail here.
  bool overflow = false;
  auto add = [&](int c) {
    if (m_nTextLen >= kSymbolMax) overflow = true;
    else m_szText[m_nTextLen++] = static_cast<char>(c);
  };
  for (int part = 0; part < parts; ++part) {
    if (part > 0) {
      if (GetChar() != '.') return Fail();
      add('.');
    }
    int c = GetChar();
    if (c == '"') {
      add(c);
      int64_t inside = 0;
      for (;;) {
        c = GetChar();
        if (c == -1) return Fail();
        if (c != '"' && ++inside > m_nScriptLength) overflow = true;
        add(c);
        if (c == '"') break;
      }
    } else if (IsIdentChar(c, false)) {
      while (IsIdentChar(c, false)) {
        add(c);
        c = GetChar();
      }
      PutBack(c);
    } else {
      return Fail();
    }
  }
  if (overflow) return FailWithError(kLexTooLarge);
  DisableLexBuffering(false);
  SetSymbol(kind);
  return 1;
}

int CScriptLex::RecognizeFileName() {
  ClearSymbol();
  EnableLexBuffering();
  int c = GetChar();
  int kind = c == '@' ? kSymFileName : c == '|' ? kSymPipeName : 0;
  if (!kind) return Fail();
  bool quoting = false;
  bool closed = false;
  for (;;) {
    c = GetChar();
    if (c == -1 || c < 32 || c == 127) {
      PutBack(c);
      break;
    }
    // After the closing quote the rest of the line is read and dropped, up to a control character.
    if (closed) continue;
    if (c == '"') {
      if (quoting) closed = true;
      quoting = true;
      continue;
    }
    // A space ends the name only outside quotes. The leading "@" or "|" and the quotes are not
    // stored, so @"my file" gives the text: my file.
    if (!quoting && c == ' ') {
      PutBack(c);
      break;
    }
    if (!Append(c, kSymbolMax)) return 0;
  }
  // A bare "@" or an empty pair of quotes is no file name, and everything read goes back.
  if (m_nTextLen == 0) return Fail();
  DisableLexBuffering(false);
  SetSymbol(kind);
  return 1;
}

int CScriptLex::RecognizePicture() {
  ClearSymbol();
  EnableLexBuffering();
  if (GetChar() != '"') return Fail();
  for (;;) {
    int c = GetChar();
    if (c == -1) return Fail();
    if (c == '"') {
      int d = GetChar();
      if (d != '"') {
        PutBack(d);
        break;
      }
      // Both quotes of a doubled pair are kept, unlike in RecognizeConstant, where a pair becomes
      // one.
      if (!Append(c, kSymbolMax) || !Append(d, kSymbolMax)) return 0;
      continue;
    }
    if (!Append(c, kSymbolMax)) return 0;
  }
  DisableLexBuffering(false);
  SetSymbol(kSymPicture);
  return 1;
}

int CScriptLex::RecognizeNullString() {
  ClearSymbol();
  EnableLexBuffering();
  int c = GetChar();
  if (c == -1) return Fail();
  bool quoted = c == '"';
  if (!quoted && !Append(c, kShortSymbolMax)) return 0;
  for (;;) {
    c = GetChar();
    if (c == -1) return Fail();
    // The line end closes even a quoted text and stays in the input; a space ends only an unquoted
    // one. Reaching the end of the input instead makes the recogniser fail and put everything
    // back.
    if (c == '\r' || c == '\n' || (!quoted && c == ' ')) {
      PutBack(c);
      break;
    }
    if (quoted && c == '"') break;
    if (!Append(c, kShortSymbolMax)) return 0;
  }
  DisableLexBuffering(false);
  SetSymbol(kSymNullString);
  return 1;
}

// Takes everything up to the first semicolon, which is consumed but not stored. Each white-space
// character becomes one space, so line breaks vanish while the length stays the same.
int CScriptLex::RecognizeSqlText() {
  ClearSymbol();
  EnableLexBuffering();
  for (;;) {
    int c = GetChar();
    if (c == ';') break;
    if (c == -1 || c == '}') {
      m_nKind = kSymSql;  // the text read so far names the invalid statement
      DisableLexBuffering(false);
      m_szText[m_nTextLen] = 0;
      m_nLexError = kLexInvalid;
      return 0;
    }
    if (!Append(LexerIsSpace(c) ? ' ' : c, kShortSymbolMax)) return 0;
  }
  DisableLexBuffering(false);
  SetSymbol(kSymSql);
  return 1;
}

int CScriptLex::RecognizeBraceBlock() {
  ClearSymbol();
  EnableLexBuffering();
  // Starts at one because the opening brace is expected to have been read already. Nested pairs
  // are kept as text: from "a {b} c }" the symbol is "a {b} c ".
  int depth = 1;
  for (;;) {
    int c = GetChar();
    if (c == -1) return FailWithError(kLexInvalid);
    if (c == '{') ++depth;
    if (c == '}' && --depth == 0) {
      // The closing brace is left to be read as its own symbol. Brace mode has to be switched off
      // first, or the next read stops at the same brace and gives an empty block.
      PutBack(c);
      break;
    }
    if (!Append(c, kShortSymbolMax)) return 0;
  }
  DisableLexBuffering(false);
  SetSymbol(kSymBrace);
  return 1;
}

}  // namespace loader
