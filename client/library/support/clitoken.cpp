// The SQL token reader shared by the escape translation, the client-side
// statement interpreter and the picture readers.
#include <strings.h>

#include <cctype>
#include <cstring>

#include "client/library/clisupport.h"
#include "client/library/support/cliinternal.h"

namespace {

// Longest identifier, quoted name or number in characters, without the terminator: 256 pass, 257
// give kCliErrParser. A caller's tokenText therefore needs room for 257 bytes.
constexpr int32_t kMaxToken = 256;
// The limit counts the terminating zero, so the longest body between the quotes that
// CliSqlNextString accepts is 67108863 bytes, with a doubled quote still counting as two.
constexpr int64_t kMaxStringLiteral = 67108864;

bool isWhite(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
// The cast matters because isalpha has undefined behaviour for negative values, which a plain char
// above 127 can have.
bool isLetter(char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// A null tokenText means that the caller wants just the kind and the new position. There is no
// bound check here: the buffer must hold length + 1 bytes.
void setText(char* tokenText, const char* from, int32_t length) {
  if (!tokenText) return;
  std::memcpy(tokenText, from, static_cast<size_t>(length));
  tokenText[length] = '\0';
}

// A quoted name up to `close`, the doubled close standing for one.
int32_t readQuoted(char* tokenText, const char* text, int32_t* position, char close) {
  int32_t p = *position + 1;
  // The name is collected locally, so an unclosed or overlong name fails before the text or
  // *position has been written.
  char name[kMaxToken + 1];
  int32_t n = 0;
  for (;;) {
    char c = text[p];
    if (c == '\0') return kCliErrParser;
    if (c == close) {
      // For "a""b" the first inner quote is followed by another, so one is skipped and one is
      // stored, giving a"b. A single close ends the name.
      if (text[p + 1] != close) break;
      ++p;
    }
    if (n == kMaxToken) return kCliErrParser;
    name[n++] = c;
    ++p;
  }
  setText(tokenText, name, n);
  *position = p + 1;
  return kCliTokenQuotedIdentifier;
}

// Skips white space and comments; false on a comment that never ends.
bool skipBlankAndComments(const char* text, int32_t* position) {
  int32_t p = *position;
  for (;;) {
    if (isWhite(text[p])) {
      ++p;
    } else if (text[p] == '-' && text[p + 1] == '-') {
      while (text[p] && text[p] != '\n') ++p;
    } else if (text[p] == '/' && text[p + 1] == '*') {
      int32_t depth = 0;
      // The test stands at the end because depth starts at 0 and the first pass is the one that
      // counts the opening.
      do {
        // *position is still unmoved here, so after a failure the caller keeps the place where the
        // skipping began.
        if (text[p] == '\0') return false;
        if (text[p] == '/' && text[p + 1] == '*') {
          ++depth, p += 2;
        } else if (text[p] == '*' && text[p + 1] == '/') {
          --depth, p += 2;
        } else {
          ++p;
        }
      } while (depth > 0);
    } else {
      break;
    }
  }
  *position = p;
  return true;
}

}  // namespace

// Reads one token at *position and does not skip comments: "--" comes back as two minus tokens. On
// an error *position stays where it was. The text buffer is emptied first, so kinds without text
// leave an empty string.
int32_t CliSqlTokenRaw(char* tokenText, const char* text, int32_t* position,
                       int32_t bracketOption, int32_t plainIdentifierOption, CliTokenSpan* span) {
  if (tokenText) tokenText[0] = '\0';
  if (!text || !position) return kCliErrParser;
  int32_t p = *position;
  // It takes both options to turn brackets into blanks. With one of them zero, '[' opens a quoted
  // name that runs to ']'.
  bool bracketsBlank = bracketOption && plainIdentifierOption;
  char c = text[p];

  if (isWhite(c) || (bracketsBlank && (c == '[' || c == ']'))) {
    while (isWhite(text[p]) || (bracketsBlank && (text[p] == '[' || text[p] == ']'))) ++p;
    // A whole run of blanks becomes one token whose text is a single space.
    setText(tokenText, " ", 1);
    *position = p;
    return kCliTokenWhiteSpace;
  }
  // The position does not move at the end of the text, so a further call reports the end again. A
  // ';' is stepped over instead, and the next call reads what follows it.
  if (c == '\0') return kCliTokenEnd;
  if (c == ';') {
    *position = p + 1;
    return kCliTokenEnd;
  }
  if (isLetter(c) || c == '_') {
    int32_t start = p;
    while (isLetter(text[p]) || isDigit(text[p]) || text[p] == '_') ++p;
    if (p - start > kMaxToken) return kCliErrParser;
    setText(tokenText, text + start, p - start);
    *position = p;
    return kCliTokenIdentifier;
  }
  // A dot starts a number only before a digit: ".5" is a number, ".x" is a dot and then an
  // identifier.
  if (isDigit(c) || (c == '.' && isDigit(text[p + 1]))) {
    int32_t start = p;
    for (;;) {
      char d = text[p];
      if (isDigit(d) || d == '.' || d == 'E' || d == 'e') {
        ++p;
      } else if ((d == '+' || d == '-') && (text[p - 1] == 'E' || text[p - 1] == 'e')) {
        ++p;
      } else {
        break;
      }
    }
    if (p - start > kMaxToken) return kCliErrParser;
    setText(tokenText, text + start, p - start);
    *position = p;
    return kCliTokenNumber;
  }
  if (c == '\'') {
    int32_t start = p + 1;
    int32_t q = start;
    for (;;) {
      if (text[q] == '\0') return kCliErrParser;
      if (text[q] == '\'') {
        if (text[q + 1] != '\'') break;
        ++q;
      }
      ++q;
    }
    // The literal is reported by place and not copied to tokenText. For 'it''s' at position 0 the
    // span is {1, 5}, quotes still doubled, and the position becomes 7.
    if (span) *span = CliTokenSpan{start, q - start};
    *position = q + 1;
    return kCliTokenString;
  }
  if (c == '"') return readQuoted(tokenText, text, position, '"');
  if (c == '[') return readQuoted(tokenText, text, position, ']');

  // The text handed back can differ from the character read: '@' yields ":" and a lone ']' yields
  // a space.
  auto single = [&](int32_t kind, const char* as) {
    setText(tokenText, as, static_cast<int32_t>(std::strlen(as)));
    *position = p + 1;
    return kind;
  };
  auto pair = [&](const char* as) {
    setText(tokenText, as, 2);
    *position = p + 2;
    return c == '|' ? kCliTokenConcat : kCliTokenCompare;
  };
  char next = text[p + 1];
  switch (c) {
    case '=': return single(kCliTokenCompare, "=");
    case '<':
      if (next == '=') return pair("<=");
      if (next == '>') return pair("<>");
      return single(kCliTokenCompare, "<");
    case '>':
      if (next == '=') return pair(">=");
      return single(kCliTokenCompare, ">");
    case '!':
      if (next == '=') return pair("!=");
      return kCliErrParser;
    case '|':
      if (next == '|') return pair("||");
      return kCliErrParser;
    case ':':
    case '@': return single(kCliTokenColon, ":");
    case ',': return single(kCliTokenComma, ",");
    case '(': return single(kCliTokenOpenParen, "(");
    case ')': return single(kCliTokenCloseParen, ")");
    case '{': return single(kCliTokenOpenBrace, "{");
    case '}': return single(kCliTokenCloseBrace, "}");
    case ']': return single(kCliTokenCloseBracket, " ");
    case '.': return single(kCliTokenDot, ".");
    case '+': return single(kCliTokenPlus, "+");
    case '-': return single(kCliTokenMinus, "-");
    case '/': return single(kCliTokenSlash, "/");
    case '*': return single(kCliTokenStar, "*");
    case '#': return single(kCliTokenHash, "#");
    case '?': return single(kCliTokenQuestion, "?");
    case '^': return single(kCliTokenCaret, "^");
    case '\\': return single(kCliTokenBackslash, "\\");
    default: return kCliErrParser;
  }
}

bool CliSqlSkipBlank(const char* text, int32_t* position) {
  return skipBlankAndComments(text, position);
}

// Unlike CliSqlTokenRaw, this skips blanks and comments first and reads brackets as name quotes.
// The token goes to a local buffer, since CROSS may still turn into a comma.
int32_t CliSqlNextToken(char* tokenText, const char* text, int32_t* position) {
  if (tokenText) tokenText[0] = '\0';
  if (!text || !position) return kCliErrParser;
  if (!skipBlankAndComments(text, position)) return kCliErrParser;
  char word[kCliTokenTextSize];
  int32_t kind = CliSqlTokenRaw(word, text, position, 1, 0);
  // A quoted "CROSS" has another kind and stays a name.
  if (kind == kCliTokenIdentifier && strcasecmp(word, "CROSS") == 0) {
    // CROSS JOIN reads as a comma: a join without condition is a product.
    int32_t after = *position;
    char second[kCliTokenTextSize];
    // The look-ahead moves its own copy of the position. If JOIN does not follow, CROSS is
    // returned as an ordinary identifier and the next call starts right after it.
    if (skipBlankAndComments(text, &after) &&
        CliSqlTokenRaw(second, text, &after, 1, 0) == kCliTokenIdentifier &&
        strcasecmp(second, "JOIN") == 0) {
      *position = after;
      setText(tokenText, ",", 1);
      return kCliTokenComma;
    }
  }
  if (tokenText) std::memcpy(tokenText, word, std::strlen(word) + 1);
  return kind;
}

// Returns the next string literal with doubled quotes reduced, in memory from CliMemAlloc that
// passes to the caller. On anything else it returns null and leaves *position alone, so the caller
// can try another reading.
char* CliSqlNextString(const char* text, int32_t* position) {
  if (!text || !position) return nullptr;
  int32_t p = *position;
  if (!skipBlankAndComments(text, &p)) return nullptr;
  CliTokenSpan span{0, 0};
  if (CliSqlTokenRaw(nullptr, text, &p, 1, 0, &span) != kCliTokenString) return nullptr;
  if (static_cast<int64_t>(span.length) + 1 > kMaxStringLiteral) return nullptr;
  // The span length is enough for the copy, because reducing quotes can only shorten the text.
  auto* copy = static_cast<char*>(CliMemAlloc(span.length + 1));
  if (!copy) return nullptr;
  int32_t n = 0;
  for (int32_t i = 0; i < span.length; ++i) {
    copy[n++] = text[span.start + i];
    if (text[span.start + i] == '\'') ++i;  // '' stands for one quote
  }
  copy[n] = '\0';
  *position = p;
  return copy;
}
