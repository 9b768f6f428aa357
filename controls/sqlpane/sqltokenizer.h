// The SQL tokenizer of the formatter: a scanner (Tokenizer) that returns one
// typed token at a time, and TokenizerAdv, which scans a whole text and then
// joins qualified names into one word and fixed keyword groups (ORDER BY,
// LEFT OUTER JOIN, ...) into one token. Nothing in the input is an error:
// every character ends up in some token. Objects of one thread at a time;
// only the default keyword table is shared (made once, then only read).
// Needs the class library's environment (AtomicStartup) like every String.
#pragma once

#include <cstdint>

#include "client/zephrin/Libraries/Atomic/Sources/Atomic.h"

namespace Atomic::SQL {

enum TokenType_ : int32_t {
  EndOfInput = 0,
  Literal = 1,
  Comment = 2,
  Word = 3,
  Space = 4,
  Number = 5,
  Minus = 100,
  Plus = 101,
  Multiply = 102,
  Divide = 103,
  LeftParen = 104,
  RightParen = 105,
  Semicolon = 106,
  Dot = 107,
  Less = 109,
  LessEqual = 110,
  Greater = 111,
  GreaterEqual = 112,
  Equal = 113,
  NotEqual = 114,
  AllColumns = 116,
  Comma = 117,
};

// The types of the default keywords.
enum Keyword : int32_t {
  KW_SELECT = 1001, KW_INSERT, KW_DELETE, KW_UPDATE, KW_CREATE, KW_DROP, KW_ALTER, KW_RENAME, KW_GRANT,
  KW_REVOKE, KW_COMMIT, KW_ROLLBACK, KW_SHUTDOWN, KW_SET, KW_USE, KW_TRUNCATE,
  KW_SCHEMA = 1100, KW_TABLE, KW_VIEW, KW_DOMAIN, KW_COLUMN, KW_AUTHORIZATION, KW_SESSION,
  KW_FROM = 1200, KW_WHERE, KW_ORDER, KW_GROUP, KW_BY, KW_HAVING, KW_DISTINCT, KW_INTO, KW_ADD, KW_IN, KW_NOT,
  KW_UNION, KW_ALL, KW_AND, KW_OR, KW_AS, KW_OF, KW_VALUES,
  KW_UNIQUE = 1219, KW_ANY, KW_ASC, KW_DESC, KW_JOIN, KW_INNER, KW_OUTER, KW_RIGHT, KW_LEFT, KW_FULL, KW_MATCH,
  KW_ON, KW_NULL, KW_BETWEEN, KW_TIMEOUT, KW_DOMINDEX, KW_PASSWORD, KW_DEFAULT, KW_DIVISION, KW_CONSTRAINT,
  KW_WORK, KW_WITH, KW_SAMPLE, KW_TRANSACTION, KW_READ, KW_ONLY, KW_WRITE, KW_IMMEDIATE, KW_DEFERRED, KW_KEEP,
  KW_CHANGE, KW_LIKE, KW_FACTOR, KW_IS, KW_ESCAPE, KW_TO,
  KW_CHAR = 1500, KW_VARCHAR, KW_INTEGER, KW_SMALLINT, KW_TIMESTAMP, KW_TIME, KW_DATE,
};

// A joined group's type: the sum of its members' squares plus 10000, in
// unsigned 32-bit arithmetic (so independent of the members' order).
constexpr int32_t groupCode(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(a) +
                              static_cast<uint32_t>(b) * static_cast<uint32_t>(b) + 10000u);
}
constexpr int32_t groupCode(int32_t a, int32_t b, int32_t c) {
  return static_cast<int32_t>(static_cast<uint32_t>(groupCode(a, b)) + static_cast<uint32_t>(c) * static_cast<uint32_t>(c));
}

// The groups the formatter names.
inline constexpr int32_t GR_SELECT_ALL = groupCode(KW_SELECT, KW_ALL);
inline constexpr int32_t GR_SELECT_DISTINCT = groupCode(KW_SELECT, KW_DISTINCT);
inline constexpr int32_t GR_ORDER_BY = groupCode(KW_ORDER, KW_BY);
inline constexpr int32_t GR_GROUP_BY = groupCode(KW_GROUP, KW_BY);
inline constexpr int32_t GR_UNION_ALL = groupCode(KW_UNION, KW_ALL);
inline constexpr int32_t GR_INSERT_INTO = groupCode(KW_INSERT, KW_INTO);
inline constexpr int32_t GR_DELETE_FROM = groupCode(KW_DELETE, KW_FROM);
inline constexpr int32_t GR_INNER_JOIN = groupCode(KW_INNER, KW_JOIN);
inline constexpr int32_t GR_LEFT_JOIN = groupCode(KW_LEFT, KW_JOIN);
inline constexpr int32_t GR_RIGHT_JOIN = groupCode(KW_RIGHT, KW_JOIN);
inline constexpr int32_t GR_FULL_JOIN = groupCode(KW_FULL, KW_JOIN);
inline constexpr int32_t GR_LEFT_OUTER_JOIN = groupCode(KW_LEFT, KW_OUTER, KW_JOIN);
inline constexpr int32_t GR_RIGHT_OUTER_JOIN = groupCode(KW_RIGHT, KW_OUTER, KW_JOIN);
inline constexpr int32_t GR_FULL_OUTER_JOIN = groupCode(KW_FULL, KW_OUTER, KW_JOIN);
inline constexpr int32_t GR_LEFT_MATCH_JOIN = groupCode(KW_LEFT, KW_MATCH, KW_JOIN);
inline constexpr int32_t GR_RIGHT_MATCH_JOIN = groupCode(KW_RIGHT, KW_MATCH, KW_JOIN);
inline constexpr int32_t GR_WITH_SAMPLE_OF = groupCode(KW_WITH, KW_SAMPLE, KW_OF);

// Whether a sum of two (or three) members' squares is a group of two (or three).
bool isTwoKeywordGroup(int32_t code);
bool isThreeKeywordGroup(int32_t code);

// One token. Text is the value (a literal or a quoted identifier without its
// quotes, doubled quotes collapsed); source text the token as written; for
// every other token the two are equal. Positions: offsets 0-based, columns
// and lines 1-based, the end ones after the last character; all 0 for a
// token the rewriting passes made. The token owns its two Strings; a
// default token has none and every field 0.
class Token : public Object {
 public:
  Token() = default;
  Token(const Token& other);
  Token& operator=(const Token& other);
  ~Token() override;
  Object* Clone() override { return new Token(*this); }

  // Takes ownership of both Strings (either may be null).
  void setTexts(String* text, String* sourceText);
  bool isSignificant() const { return type != Space && type != Comment; }

  int32_t startOffset = 0, endOffset = 0;
  int32_t startColumn = 0, endColumn = 0;
  int32_t startLine = 0, endLine = 0;
  int32_t type = EndOfInput;
  String* text = nullptr;
  String* sourceText = nullptr;
};

struct TokenListEntry : public Object {
  ~TokenListEntry() override { delete keyword; }
  TokenListEntry* next = nullptr;
  String* keyword = nullptr;  // upper-cased, owned
  int32_t type = 0;
};

// The keyword table: 128 buckets by the String hash AND 127.
class TokenList : public Object {
 public:
  TokenList() = default;
  TokenList(const TokenList&) = delete;
  TokenList& operator=(const TokenList&) = delete;
  ~TokenList() override;
  // Upper-cases the keyword and puts a new entry at its bucket's head: a
  // keyword added twice keeps both, and the later one is found.
  void add(const String* keyword, int32_t type);
  // The type of the upper-cased word, 0 when absent.
  int32_t lookup(const String* word) const;
  // The 84 default keywords.
  void addDefaultKeywords();

 private:
  TokenListEntry* m_buckets[128] = {};
};

// The process-wide default table, made and filled on the first call (one
// table for concurrent first calls: the class library's monitor on its
// holder). It lives as long as the environment; its memory goes back when
// the environment ends, and the next call makes it again.
TokenList* defaultKeywords();

// The scanner over one text; it cannot be rewound.
class Tokenizer : public Object {
 public:
  // The text is read through the class library's reader, one character
  // (code point) at a time. A null table means defaultKeywords(). The
  // text must outlive the tokenizer.
  Tokenizer(const String* text, TokenList* table);
  Tokenizer(const Tokenizer&) = delete;
  Tokenizer& operator=(const Tokenizer&) = delete;
  ~Tokenizer() override;
  // The next token (overwritten by the next call), or null at the end.
  Token* nextToken();

 private:
  int32_t read();
  void pushBack(int32_t c);

  IO::Reader* m_reader = nullptr;
  TokenList* m_table;
  int32_t m_pushed = -1;
  int32_t m_previousType = 0;
  int32_t m_line = 1, m_column = 1, m_offset = 0;
  Token m_token;
};

// The whole text scanned and rewritten, with a cursor (starting before the
// first token) that only moves forward.
class TokenizerAdv : public Object {
 public:
  TokenizerAdv(const String* text, TokenList* table);
  TokenizerAdv(const TokenizerAdv&) = delete;
  TokenizerAdv& operator=(const TokenizerAdv&) = delete;
  ~TokenizerAdv() override;

  // The token at the cursor, or null at or past the end (and before next).
  Token* current();
  Token* next();
  // Moves at least once, then on over Space and Comment tokens.
  Token* nextSignificant();
  uint32_t size() { return m_tokens->Size(); }
  Token* at(uint32_t i) { return m_tokens->ElementAt(i); }

 private:
  void readAllTokens(const String* text, TokenList* table);
  void joinQualifiedNames();
  void joinKeywordGroups();

  Vector<Token>* m_tokens;
  int32_t m_cursor = -1;
};

// From before - 1 (the list's size for -1) down to 0: the first index of a
// significant token, -1 when none.
int32_t lastSignificantIndex(Vector<Token>* list, int32_t before);

}  // namespace Atomic::SQL
