// The script scanner: character input with put-back (CInputSym), the general
// keyword scanner (CLexBlock) and the script language's scanner (CScriptLex).
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <bitset>

namespace loader {

constexpr int kSymbolMax = 262144;     // characters of a symbol
constexpr int kShortSymbolMax = 262142;  // delimiter words, NULL strings, SQL and brace text

// Symbol kinds without a keyword.
enum : int {
  kSymNone = -1,
  kSymEnd = 1,
  kSymIdent = 2,
  kSymInt = 3,
  kSymFloat = 4,
  kSymString = 5,
  kSymSql = 22,
  kSymBrace = 31,
  kSymFileName = 33,
  kSymNullString = 50,
  kSymColumnName = 60,
  kSymTableName = 61,
  kSymPicture = 62,
  kSymDelimiters = 63,
  kSymPipeName = 64,
  kSymPosRange = 90,
};
// Keyword kinds the scanner itself treats specially.
enum : int {
  kKwExecSql = 6,
  kKwOpenBrace = 7,
  kKwCloseBrace = 8,
  kKwExport = 9,
  kKwKvfExport = 10,
  kKwOdbcImport = 14,
  kKwImport = 15,
  kKwKvfImport = 16,
  kKwOpenParen = 27,
  kKwStar = 29,
  kKwPic = 40,
  kKwNullIf = 41,
  kKwMissingIf = 42,
};

// Lexical error states.
enum : int { kLexOk = 0, kLexInvalid = 3, kLexUnclosedComment = 4, kLexTooLarge = 5 };

struct KeywordEntry {
  int32_t id;
  const char* text;
  int32_t cls;  // 1 keyword, 2 operator that may start a longer one, 3 keyword and value, 4 operator
  const char* description;
};
constexpr int kKeywordCount = 92;
// In the table's stored order.
extern const KeywordEntry g_Keywords[kKeywordCount];

// The kind's name as messages print it (keyword description first, then the
// fixed names, else empty); with capitalise a leading letter is upper case.
// Writes a terminated text and returns its length.
int TokenKindName(int kind, bool capitalise, char* out, size_t size);

// Internal misuse: the message on standard output, exit code 9.
[[noreturn]] void LexFatal(const char* message);

class CInputSym {
 public:
  void Bind(const char* text, int64_t length);
  int GetChar();
  void PutBack(int ch);
  void PutBackText(const char* text, int n);
  int Line() const { return m_nLine; }

  // A position: the input pointer and the line there.
  struct Pos {
    const unsigned char* at = nullptr;
    int line = 1;
  };
  Pos Here() const { return {m_pCur, m_nLine}; }
  void Restore(Pos p) {
    m_pCur = p.at;
    m_nLine = p.line;
  }
  bool AtEnd() const { return m_pCur == m_pEnd; }
  int64_t Offset() const { return m_pCur - m_pBegin; }
  int64_t Length() const { return m_pEnd - m_pBegin; }

 protected:
  const unsigned char* m_pBegin = nullptr;
  const unsigned char* m_pEnd = nullptr;
  const unsigned char* m_pCur = nullptr;
  int m_nLine = 1;
};

class CLexBlock : public CInputSym {
 public:
  CLexBlock();
  virtual ~CLexBlock() = default;

  // Slots in order.
  virtual int SkipComment();
  virtual int RecognizeConstant(bool numbersOnly);
  virtual int RecognizeIdentifier();
  virtual int RecognizeKeyword();
  virtual int RecognizeEndOfInput();
  virtual int GetSymbol();
  virtual bool Interrupted() { return false; }
  virtual bool KeywordMayEnd(int cls, int next);
  virtual bool IsBlank(int ch) const;
  virtual bool IsIdentChar(int ch, bool first) const;

  int Advance();
  void Rewind();
  void RewindToSymbol();
  void SkipBlanks(std::bitset<256>* seen = nullptr);

  // The raw record of a recogniser that may fail: where the buffered stretch
  // began. Putting it back restores that position and its line, which is
  // putting back every character read, last first, however many they were.
  void EnableLexBuffering();
  void DisableLexBuffering(bool putBack);
  bool Buffering() const { return m_bBuffering; }

  int Kind() const { return m_nKind; }
  const char* Text() const { return m_szText; }
  int TextLength() const { return m_nTextLen; }
  int LexError() const { return m_nLexError; }
  // The line where the current symbol (or the failing one) starts.
  int SymbolLine() const { return m_nSymLine; }
  void SetLexError(int state) { m_nLexError = state; }

 protected:
  void ClearSymbol() {
    m_nKind = kSymNone;
    m_nTextLen = 0;
    m_szText[0] = 0;
  }
  // Appends one character; false (error state 5) beyond limit characters.
  bool Append(int ch, int limit);
  void SetSymbol(int kind) {
    m_nKind = kind;
    m_szText[m_nTextLen] = 0;
  }
  // A failing recogniser: everything read is put back.
  int Fail() {
    DisableLexBuffering(true);
    ClearSymbol();
    return 0;
  }
  // A recogniser that set the error state keeps its input where it stopped.
  int FailWithError(int state) {
    if (Buffering()) DisableLexBuffering(false);
    m_nLexError = state;
    m_szText[m_nTextLen] = 0;
    return 0;
  }

  const KeywordEntry* const* m_pKeywords = nullptr;  // sorted by text
  int m_nKeywordCount = 0;
  Pos m_Remembered;
  Pos m_Buffer;
  bool m_bBuffering = false;
  int m_nKind = kSymNone;
  int m_nTextLen = 0;
  int m_nLexError = kLexOk;
  int m_nSymLine = 1;
  char m_szText[kSymbolMax + 1];
};

class CScriptLex : public CLexBlock {
 public:
  CScriptLex();

  // Binds the text (which must outlive the scanner), resets the line, the
  // modes and the error state, and reads the first symbol; false on a
  // lexical error.
  bool Init(const char* text, int64_t length);

  int GetSymbol() override;
  bool KeywordMayEnd(int cls, int next) override;

  int RecognizeDelimiterWord();
  int RecognizePositionRange();
  int RecognizeQualifiedName(int kind, int parts);
  int RecognizeFileName();
  int RecognizePicture();
  int RecognizeNullString();
  int RecognizeSqlText();
  int RecognizeBraceBlock();

  void SavePreviousSymbol();
  int PrevKind() const { return m_nPrevKind; }
  const char* PrevText() const { return m_szPrevText; }
  int PrevLine() const { return m_nPrevLine; }

  void MarkSource() { m_pMark = m_pSymStart; }
  // Copies the raw text from the mark to the start of the latest GetSymbol;
  // the buffer holds that length + 1. Returns the length.
  int64_t CopySource(char* buffer);
  // Offset in the text where the latest GetSymbol started.
  int64_t SymbolStartOffset() const { return m_pSymStart - m_pBegin; }

  // Mode switches.
  void WordModeOn() { m_bWordMode = true; }
  void WordModeOff() { m_bWordMode = false; }
  void PositionRangesOff() { m_bPosRangesOff = true; }
  void PositionRangesOn() { m_bPosRangesOff = false; }
  void NullStringModeOn() { m_bNullStringMode = true; }
  void NullStringModeOff() { m_bNullStringMode = false; }
  void SqlCommandModeOn() { m_bSqlMode = true; }
  void SqlCommandModeOff() { m_bSqlMode = false; }
  void BraceBlockModeOn() { m_bBraceMode = true; }
  void BraceBlockModeOff() { m_bBraceMode = false; }
  void DottedWordModeOn() { m_bDottedMode = true; }
  void DottedWordModeOff() { m_bDottedMode = false; }
  void SetLookupCall(bool on) { m_bLookupCall = on; }
  bool LookupCall() const { return m_bLookupCall; }

 private:
  bool IsDelimiterChar(int ch) const;
  // The decision for a "(" inside a delimiter word, the next character
  // already known to be a blank, "*", letter or digit: 1 the "(" belongs to
  // the word, 0 the word ends before it, -1 an unclosed comment.
  int ParenLookAhead();
  bool ReadDigitRun();

  int m_nPrevKind = kSymNone;
  int m_nPrevLine = 1;
  int64_t m_nScriptLength = 0;
  const unsigned char* m_pSymStart = nullptr;
  const unsigned char* m_pMark = nullptr;
  bool m_bWordMode = false;
  bool m_bPosRangesOff = false;
  bool m_bNullStringMode = false;
  bool m_bSqlMode = false;
  bool m_bBraceMode = false;
  bool m_bDottedMode = false;
  bool m_bLookupCall = false;
  char m_szPrevText[kSymbolMax + 1];
};

}  // namespace loader
