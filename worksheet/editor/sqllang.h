// The SQL editor's languages and syntax colouring: a language describes
// which bytes open and escape literals, which are operators and word
// delimiters, the comment starters and the keywords; colouring gives every
// byte of a line one of six colour classes and carries the block-comment
// state to the next line. Three languages are built in (SQL, C-like,
// script) beside a plain mode. Text is 8-bit; bytes 0x80 and above (UTF-8
// sequences) count as letters.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/win/winmsg.h"

namespace sqleditor {

// Colour classes, one byte per text byte.
enum : uint8_t { kClassPlain = 0, kClassString = 1, kClassOperator = 2, kClassNumber = 3, kClassComment = 4, kClassKeyword = 5 };

// Colour table: 128 entries (32 groups of 4), the first 28 used. For class
// k the entries 4k and 4k + 1 are foreground and background when editable,
// 4k + 2 and 4k + 3 when read-only; 24/25 (and 26/27) the selection pair.
constexpr int kColourTableSize = 128;
constexpr int kSelectionColours = 24;
// The defaults from the system colours as they are now.
void MakeDefaultColours(COLORREF table[kColourTableSize]);

// Owned strings kept sorted in plain byte order (strcmp).
class CStringList {
 public:
  virtual ~CStringList() = default;
  // Inserts by the binary search below; the new count, or -1 (nothing
  // added) for a string already held.
  int Add(const char* text);
  int GetCount() const { return static_cast<int>(m_items.size()); }
  const std::string& Get(int index) const { return m_items[static_cast<size_t>(index)]; }

 protected:
  // Where text goes (its index), or -1 when held: low 0, high count, probe
  // (low + high) / 2; smaller sets high to the probe (to low when high is
  // the probe already), larger sets low to it (plus 1 when low is it).
  int Place(const char* text) const;
  std::vector<std::string> m_items;
};

// Pairs sorted by their first string; the second array moves with it.
class CStringListDbl : public CStringList {
 public:
  int Add(const char* first, const char* second);
  const std::string& GetSecond(int index) const { return m_second[static_cast<size_t>(index)]; }

 private:
  std::vector<std::string> m_second;
};

class CLanguageSetup {
 public:
  virtual ~CLanguageSetup() = default;
  void SetEscapeChars(const char* chars) { Set(m_escape, kEscape, chars); }
  void SetQuoteChars(const char* chars) { Set(m_quotes, kQuote, chars); }
  void SetOperatorChars(const char* chars) { Set(m_operators, kOperator, chars); }
  void SetDelimiterChars(const char* chars) { Set(m_delimiters, kDelimiter, chars); }
  void SetIndentAfterChars(const char* chars) { Set(m_indentAfter, kIndentAfter, chars); }
  void AddLineComment(const char* starter) { m_lineComments.Add(starter); }
  void AddBlockComment(const char* opener, const char* closer) { m_blockComments.Add(opener, closer); }
  // The new count of keywords, -1 for one held already.
  int AddKeyword(const char* word) { return m_keywords.Add(word); }

  bool IsEscape(uint8_t b) const { return m_kinds[b] & kEscape; }
  bool IsDigit(uint8_t b) const { return m_kinds[b] & kDigit; }
  bool IsQuote(uint8_t b) const { return m_kinds[b] & kQuote; }
  bool IsOperator(uint8_t b) const { return m_kinds[b] & kOperator; }
  bool IsDelimiter(uint8_t b) const { return m_kinds[b] & kDelimiter; }
  bool IsIndentAfter(uint8_t b) const { return m_kinds[b] & kIndentAfter; }
  // The index of the keyword beginning at text (NUL-terminated), or -1.
  // A binary search over the sorted list comparing over the probed
  // keyword's length (ASCII case folded unless caseSensitive); a match
  // needs the byte after it to be neither a letter nor "_". Of two keywords
  // one of which begins the other, the one the search meets first wins.
  int FindKeyword(const char* text, bool caseSensitive) const;

  const CStringList& LineComments() const { return m_lineComments; }
  const CStringListDbl& BlockComments() const { return m_blockComments; }
  const CStringList& Keywords() const { return m_keywords; }

  bool m_caseSensitive = true;

 private:
  enum : uint8_t { kEscape = 1, kDigit = 2, kQuote = 4, kOperator = 8, kDelimiter = 16, kIndentAfter = 32 };
  // Replaces a set; the byte table answers the membership tests (NUL is in
  // no set).
  void Set(std::string& set, uint8_t kind, const char* chars);
  // The digits are the ten decimal ones in every language (row 48-57 below).
  std::string m_escape, m_quotes, m_operators, m_delimiters, m_indentAfter;
  uint8_t m_kinds[256] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                          0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                          2, 2, 2, 2, 2, 2, 2, 2, 2, 2};
  CStringList m_lineComments;
  CStringListDbl m_blockComments;
  CStringList m_keywords;
};

// The language of the editor's creation style (bits 0-3): 1 SQL, 3 C-like,
// 4 script, any other value plain (no keywords, no comments, digits only).
std::unique_ptr<CLanguageSetup> MakeLanguage(unsigned styleBits);

// A letter as the colouring sees one: ASCII letters and every byte 0x80 and
// above (the bytes of a UTF-8 sequence).
inline bool IsLetterByte(uint8_t b) { return (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || b >= 0x80; }

// The colour classes of one line (classes must hold text's length) and
// whether it ends inside a block comment, given the state it starts in.
// Without a language every byte is plain and the end state the start's.
bool ColourLine(const std::string& text, bool startsInComment, const CLanguageSetup* language, uint8_t* classes);

}  // namespace sqleditor
