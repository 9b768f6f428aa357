/*
 * Turns an error code and its context into text in the caller's buffer, cut to fit. Prefix writes
 * the number and any position first, then Append continues at the terminator, so the order is
 * fixed and further pieces can be added the same way. The scanner, syntax and action formatters
 * each pick a wording and hand it to FormatTyldError or FormatTyldErrorAt. A code holds the
 * message number in its upper 16 bits and, for action messages, an argument in the lower 16. The
 * only changing state kept here is the banner flag; file positions come from GetScannerLineOrigin.
 */
#include "loader/script/messages.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <atomic>

#include "loader/script/lexer.h"
#include "loader/script/script.h"

namespace loader {
namespace {

// Longest text quoted whole. Buffers are sized from it: 1021 characters, three dots and the
// terminator need kQuoteMax + 4 bytes.
constexpr int kQuoteMax = 1021;
// The upper limit printed by messages 20, 21 and 97. It is not checked here; whoever raises those
// codes must apply the same limit.
constexpr int kMaxRecordLength = 262144;

// snprintf returns the length it wanted, not what it stored: 300 for a 256-byte buffer becomes 255
// here, and an error becomes 0. size must be at least 1, or size - 1 wraps around.
size_t Used(int n, size_t size) { return n < 0 ? 0 : std::min(static_cast<size_t>(n), size - 1); }

// Code 0x00310000 gives number 49 and the text "TYLDERROR 0049. ". A line of 0 or less means no
// position. Callers rule out a size of 0 before coming here.
int Prefix(char* out, size_t size, uint32_t code, int line) {
  int number = static_cast<int>(code >> 16);
  if (line > 0) {
    int fileLine = 0;
    const char* file = GetScannerLineOrigin(line, &fileLine);
    return static_cast<int>(Used(
        snprintf(out, size, "TYLDERROR %04d in file '%s' at line %d. ", number, file, fileLine),
        size));
  }
  return static_cast<int>(Used(snprintf(out, size, "TYLDERROR %04d. ", number), size));
}

// Continues at the terminator already in out, so out must hold a terminated string. With size 16
// and 15 characters used there is no room left and the call does nothing. The 0 in the attribute
// says the arguments arrive as a va_list, so the compiler can check just the format string.
__attribute__((format(printf, 3, 0))) void Append(char* out, size_t size, const char* format,
                                                 va_list args) {
  size_t n = strlen(out);
  if (n + 1 < size) vsnprintf(out + n, size - n, format, args);
}

// Extends a message whose number of parts is known only at run time. It writes no prefix, so
// FormatTyldErrorAt has to come first.
__attribute__((format(printf, 3, 4))) void AppendF(char* out, size_t size, const char* format, ...) {
  va_list args;
  va_start(args, format);
  Append(out, size, format, args);
  va_end(args);
}

// Passing a null pointer for %s is undefined, so optional names go through here and print as
// nothing.
const char* Safe(const char* s) { return s ? s : ""; }

// Shared by all threads of the process; atomic so that two first errors at once cannot both claim
// the banner.
std::atomic<bool> g_BannerWritten{false};

// The ODBC import library's exports by position.
constexpr const char* kOdbcExports[] = {
    "TYLDODBC_Connect",    "TYLDODBC_GetColsNumb",  "TYLDODBC_GetColInfo",
    "TYLDODBC_ImportInit", "TYLDODBC_ImportBuffer", "TYLDODBC_ImportDone",
    "TYLDODBC_Disconnect",
};

// The types are bit masks, and an argument fits when given and allowed share a bit: given 4
// against allowed 5 fits, given 2 against allowed 5 does not. A function call reports just its
// first misfit. An operator reports the types of all its operands, since the combination is what
// failed.
void FormatArgumentTypes(char* out, size_t size, const ArgTypeStatus& s, int line) {
  uint32_t code = MakeErrorCode(41, 0);
  // The record's arrays have 16 entries; a count outside 0 to 16 would index past them.
  int count = std::clamp(s.count, 0, 16);
  if (s.isFunction) {
    for (int i = 0; i < count; ++i)
      if ((s.given[i] & s.allowed[i]) == 0) {
        FormatTyldErrorAt(out, size, code, line,
                          "Illegal data type <%s> for argument number %d in '%s' function. '%s' "
                          "requires <%s> not <%s>.\n",
                          Safe(s.givenName[i]), i + 1, Safe(s.name), Safe(s.name),
                          Safe(s.allowedName[i]), Safe(s.givenName[i]));
        return;
      }
    // Reached when each argument inspected fits by its mask, or when there are none, so no single
    // argument can be named.
    FormatTyldErrorAt(out, size, code, line, "Illegal arguments in call of function '%s' found.\n",
                      Safe(s.name));
    return;
  }
  // Left without a line end on purpose of the calls below, which finish the sentence: two operands
  // give "<A>,<B> not operable by" and the operator's name.
  FormatTyldErrorAt(out, size, code, line, "Invalid operator for data type(s). ");
  for (int i = 0; i < count; ++i) AppendF(out, size, "%s<%s>", i ? "," : "", Safe(s.givenName[i]));
  AppendF(out, size, " not operable by '%s'.\n", Safe(s.name));
}

}  // namespace

// Returns the length stored after any cut, not the length the full text would need. A size of 0
// returns 0 and leaves out untouched.
int FormatTyldError(char* out, size_t size, uint32_t code, const char* format, ...) {
  if (!size) return 0;
  Prefix(out, size, code, 0);
  va_list args;
  va_start(args, format);
  Append(out, size, format, args);
  va_end(args);
  return static_cast<int>(strlen(out));
}

// A variadic function cannot pass its arguments on to another one, so the steps of FormatTyldError
// are repeated here with the line added. A line of 0 or less gives the same text as that function.
int FormatTyldErrorAt(char* out, size_t size, uint32_t code, int line, const char* format, ...) {
  if (!size) return 0;
  Prefix(out, size, code, line);
  va_list args;
  va_start(args, format);
  Append(out, size, format, args);
  va_end(args);
  return static_cast<int>(strlen(out));
}

// The lexer state is tested before the symbol kind: for an unclosed comment or an oversized token,
// neither text nor kind is used.
void FormatScannerMessage(char* out, size_t size, int lexState, int kind, const char* text,
                          int line) {
  uint32_t code = MakeErrorCode(28, 0);
  if (lexState == kLexUnclosedComment)
    FormatTyldErrorAt(out, size, code, line, "Unclosed comment.\n");
  else if (lexState == kLexTooLarge)
    FormatTyldErrorAt(out, size, code, line, "Token is too large.\n");
  else {
    char quoted[kQuoteMax + 4];
    snprintf(quoted, sizeof quoted, "%s", Safe(text));
    // snprintf has kept up to 1024 characters; the dots overwrite from index 1021 and the fourth
    // byte copied is the terminator at index 1024. A text of exactly 1021 characters stays whole.
    if (strlen(Safe(text)) > kQuoteMax) memcpy(quoted + kQuoteMax, "...", 4);
    FormatTyldErrorAt(out, size, code, line, "Invalid %s '%s'.\n",
                      kind == kSymSql ? "SQL statement" : "token", quoted);
  }
}

// Kinds in the quote list show their name and the text as written. Other kinds show just the name,
// or the text when TokenKindName leaves the name empty. A null text counts as empty.
void DescribeSymbol(char* out, size_t size, int kind, const char* text) {
  char name[128];
  TokenKindName(kind, false, name, sizeof name);
  text = Safe(text);
  bool quote = kind == kSymIdent || kind == kSymInt || kind == kSymFloat || kind == kSymString ||
               kind == kSymSql || kind == kSymFileName || kind == kSymNullString ||
               kind == kSymPicture || kind == kSymDelimiters || kind == kSymPipeName;
  if (!quote) {
    snprintf(out, size, "%s", name[0] ? name : text);
    return;
  }
  size_t n = strlen(text);
  // The precision stops the copy at 1021 characters, so a long text is cut before the dots and the
  // closing quote, and both survive if out is large enough.
  if (n > kQuoteMax)
    snprintf(out, size, "%s '%.*s...'", name, kQuoteMax, text);
  else
    snprintf(out, size, "%s '%s'", name, text);
}

// The first matching test wins, so narrow cases must stay above general ones. Rules are compared
// as plain numbers: if the grammar is renumbered, these tests must change with it. c.text must not
// be null, because the first test reads its first character.
int ChooseSyntaxMessage(const SyntaxContext& c, const char** phrase) {
  const int R = c.rule, E = c.expected, K = c.kind;
  auto is = [&](std::initializer_list<int> set, int v) {
    return std::find(set.begin(), set.end(), v) != set.end();
  };
  // Sets the phrase and yields the number together, so that no return leaves *phrase unset.
  auto pick = [&](int number, const char* text) {
    *phrase = text;
    return number;
  };
  // With nothing expected, a symbol that could follow a directive suggests the directive was left
  // out; another symbol is taken as a wrong directive.
  if (R == 1 && E == 0) {
    if (c.text[0] == '@' || K == kKwOpenBrace || K == kSymFileName || K == kSymPipeName)
      return pick(49, "Missing directive");
    return pick(50, "Illegal directive");
  }
  if (R == 2) return pick(51, "Missing file specification");
  if (R >= 38 && R <= 44) return pick(52, "Missing value or command specification");
  if (R == 3) {
    if (K == kKwOpenBrace) return pick(54, "Missing section specifier");
    return pick(53, "Illegal command specification");
  }
  if (is({1, 4, 72}, R) && E == 0) return pick(54, "Missing section specifier");
  // Rule 1 gets this far only with a nonzero expected kind, as its zero case has already returned.
  if (is({1, 4, 72}, R) && E == kKwOpenBrace) return pick(55, "Missing section opening delimiter");
  if (R == 22) return pick(55, "Missing section opening delimiter");
  // Rule 32 counts as a field specifier only in word mode; otherwise it falls through to the
  // general tests at the end. An integer, parenthesis, star or delimiters here means the specifier
  // before them is absent, not misspelt.
  if (R == 47 || (R == 32 && c.wordMode)) {
    if (is({kSymInt, kKwOpenParen, kKwStar, kSymDelimiters}, K))
      return pick(57, "Missing field specifier");
    return pick(56, "Invalid field specifier");
  }
  // Another symbol under rule 48 is not answered here and goes on to the tests below.
  if (R == 48 && E == 0 && is({kSymIdent, kKwCloseBrace, kKwPic, kKwNullIf, kKwMissingIf}, K))
    return pick(58, "Missing field definition");
  if (is({35, 36, 37, 54, 55, 58}, R)) return pick(59, "Invalid field definition");
  if (E == 0 && is({34, 56, 57, 59, 60, 64, 65}, R)) return pick(61, "Illegal clause");
  // Stands before the closing brace test: inside an expression where a closing brace was expected,
  // the answer is 62 and not 63.
  if (R == 66 || c.parsingExpression) return pick(62, "Illegal expression");
  if (E == kKwCloseBrace) return pick(63, "Missing section closing delimiter");
  if (K == kKwOpenBrace && R == 20) return pick(64, "Missing table specification");
  // The null phrase tells FormatSyntaxMessage to use the "Unexpected" wording.
  return pick(48, nullptr);
}

// The position sits inside the sentence instead of the prefix, so the line is translated here and
// FormatTyldError is used without one. Returns the message number, not a length.
int FormatSyntaxMessage(char* out, size_t size, const SyntaxContext& c) {
  const char* phrase = nullptr;
  int number = ChooseSyntaxMessage(c, &phrase);
  // Large enough for the longest description: a name of 127 characters, the space and quotes, 1021
  // characters, the dots and the terminator make 1155 of 1181 bytes.
  char found[kQuoteMax + 160];
  DescribeSymbol(found, sizeof found, c.kind, c.text);
  int fileLine = 0;
  const char* file = GetScannerLineOrigin(c.line, &fileLine);
  uint32_t code = MakeErrorCode(number, 0);
  if (!phrase)
    FormatTyldError(out, size, code, "Unexpected %s in file '%s' at line %d.\n", found, file,
                    fileLine);
  else
    FormatTyldError(out, size, code, "%s in file '%s' at line %d found %s.\n", phrase, file,
                    fileLine, found);
  // A quoted name is the first guess of a file: the line after says how one is written.
  if (number == 51) {
    // Continues at the terminator with the room that is left, so a nearly full buffer cuts the
    // hint and keeps the message before it.
    const size_t used = strlen(out);
    snprintf(out + used, size - used, "%s",
             "  A file name follows '@', as in IMPORT @orders.csv { ... }; corvload -h shows a whole script.\n");
  }
  return number;
}

// The upper half of the code picks the message; the lower half means something different per
// message: a length limit for 65 to 72, a variant for 82, an export's position for 100. Messages
// written with FormatTyldError show no position even when line is given. A number without a case
// ends in the unknown error text, under its own number.
void FormatActionMessage(char* out, size_t size, uint32_t code, const ActionErrorArgs& a,
                         int line) {
  const int number = static_cast<int>(code >> 16);
  const int arg = static_cast<int>(code & 0xFFFF);
  const char* field = Safe(a.currentField);
  const char* byArg = Safe(a.fieldByArg);
  switch (number) {
    case 1: case 2: case 3: case 4: case 6: case 7: case 8: {
      // Indexed by the message number itself. Entries 0 and 5 are fillers, as neither number has a
      // case here.
      static const char* const kWhat[] = {"", "MAXERR", "ERRINC", "PROCESS", "SELREF", "",
                                          "IGNORE", "SKIP", "NULL"};
      FormatTyldErrorAt(out, size, code, line, "%s statement has been defined more than once.\n",
                        kWhat[number]);
      return;
    }
    case 9: case 31:
      FormatTyldErrorAt(out, size, code, line, "Invalid %s name: '%s'.\n",
                        number == 9 ? "file" : "pipe", Safe(a.name));
      return;
    case 10:
      FormatTyldErrorAt(out, size, code, line, "Field '%s' has been defined more than once.\n",
                        Safe(a.name));
      return;
    case 11:
      FormatTyldErrorAt(out, size, code, line, "Invalid picture specification on field '%s'.\n",
                        field);
      return;
    // The first undefined field takes precedence over the one numbered by the argument. With
    // neither, just the prefix is written; the "%s" with an empty string avoids an empty format,
    // which compilers warn about.
    case 13:
      if (a.undefinedField)
        FormatTyldError(out, size, code, "Missing field specification: '%s'\n", a.undefinedField);
      else if (a.fieldByArg)
        FormatTyldError(out, size, code, "Missing field specification: '%s'.\n", a.fieldByArg);
      else
        FormatTyldError(out, size, code, "%s", "");
      return;
    case 14:
      FormatTyldError(out, size, code, "Invalid field length specification: '%s'.\n", byArg);
      return;
    case 15:
      FormatTyldError(out, size, code, "Field '%s' is referencing an undefined field.\n", byArg);
      return;
    case 16:
      FormatTyldError(out, size, code, "Illegal remapping of field '%s'.\n", byArg);
      return;
    case 17:
      FormatTyldErrorAt(out, size, code, line, "Column '%s' has been defined more than once.\n",
                        Safe(a.name));
      return;
    // One number serves two places: the column list names both column and field, the SKIPIF clause
    // just the field.
    case 18:
      if (a.inColumnList)
        FormatTyldErrorAt(out, size, code, line,
                          "Column '%s' is referencing an undefined field '%s'.\n", Safe(a.name),
                          Safe(a.name2));
      else
        FormatTyldErrorAt(out, size, code, line, "Undefined field '%s' found in SKIPIF clause.\n",
                          Safe(a.name2));
      return;
    case 19:
      FormatTyldErrorAt(out, size, code, line, "Invalid file name found in SKIPIF: '%s'.\n",
                        Safe(a.name));
      return;
    case 20: case 21:
      FormatTyldErrorAt(out, size, code, line,
                        "Invalid %s value in '%s' (must be >= 1 and <= %d).\n",
                        number == 20 ? "position" : "length", field, kMaxRecordLength);
      return;
    case 22:
      FormatTyldError(out, size, code, "Invalid field mapping specification: '%s'.\n", byArg);
      return;
    case 23:
      FormatTyldError(out, size, code, "Unable to open rejected rows file: '%s'.\n",
                      Safe(a.rejectFile));
      return;
    // Tests the raw pointer, because byArg has already turned null into an empty string. Null here
    // means the reference came from SKIPIF and not from a field.
    case 24:
      if (a.fieldByArg)
        FormatTyldError(out, size, code, "Invalid position reference for field '%s'.\n",
                        a.fieldByArg);
      else
        FormatTyldError(out, size, code, "Invalid position reference %s.\n", "in SKIPIF");
      return;
    // The table starts at message 25, so 26 takes index 1, DELETE. Added numbers have to stay
    // consecutive with it.
    case 25: case 26: case 27: {
      static const char* const kSql[] = {"INSERT", "DELETE", "UPDATE"};
      FormatTyldErrorAt(out, size, code, line, "Error found in SQL <%s>.\n", kSql[number - 25]);
      return;
    }
    case 29:
      FormatTyldErrorAt(out, size, code, line, "Illegal expression type found. Expected <%s>.\n",
                        Safe(a.typeName));
      return;
    case 32:
      FormatTyldError(out, size, code, "ODBC driver connection error.\n");
      return;
    case 33:
      FormatTyldErrorAt(out, size, code, line, "Field '%s' already declared.\n", Safe(a.name));
      return;
    case 34:
      FormatTyldErrorAt(out, size, code, line, "Variable '%s' already defined.\n", Safe(a.name));
      return;
    // The count given decides which limit to quote: one argument where two are the minimum prints
    // "at least 2". A count not below the minimum is reported against the maximum.
    case 35:
      if (a.givenArgs < a.minArgs)
        FormatTyldErrorAt(out, size, code, line,
                          "Wrong number of arguments in '%s' function call. Must be at least %d.\n",
                          Safe(a.functionName), a.minArgs);
      else
        FormatTyldErrorAt(out, size, code, line,
                          "Wrong number of arguments in '%s' function call. Must be maximum %d.\n",
                          Safe(a.functionName), a.maxArgs);
      return;
    case 36:
      FormatTyldErrorAt(out, size, code, line, "Invalid expression.\n");
      return;
    case 37:
      FormatTyldErrorAt(out, size, code, line, "Variable '%s' is recursively referenced.\n",
                        Safe(a.name));
      return;
    case 38:
      FormatTyldErrorAt(out, size, code, line, "Variable '%s' is referenced but not defined.\n",
                        Safe(a.name));
      return;
    case 40:
      FormatTyldErrorAt(out, size, code, line, "Unknown function found: '%s'.\n", Safe(a.name));
      return;
    // Without a status record there is nothing to name, so the case leaves the switch and prints
    // the unknown error text under number 41.
    case 41:
      if (a.status) {
        FormatArgumentTypes(out, size, *a.status, line);
        return;
      }
      break;
    // The limit travels in the code: 0x00450080 is message 69 with argument 128, "File name too
    // long, must be <= 128". Message 73 ignores its argument and prints 128.
    case 65: case 66: case 67: case 68: case 69: case 70: case 71: case 72: case 73: {
      static const char* const kWhat[] = {"Null value",         "Delimiter string",
                                          "Field name",         "Picture specification",
                                          "File name",          "Column name",
                                          "Character constant", "Table name",
                                          "Boolean indicator"};
      FormatTyldErrorAt(out, size, code, line, "%s too long, must be <= %d.\n", kWhat[number - 65],
                        number == 73 ? 128 : arg);
      return;
    }
    case 80:
      FormatTyldError(out, size, code,
                      "Error reading information about fields from the first row in CSV file.\n");
      return;
    case 81:
      FormatTyldError(out, size, code, "Cannot load into system table - operation cancelled.\n");
      return;
    case 82:
      // 0x21: a key of the wrong length, shown with its line.
      FormatTyldErrorAt(out, size, code, arg == 0x21 ? line : 0,
                        "Invalid encryption key format or encryption option specified in the "
                        "script.\n");
      return;
    case 83:
      FormatTyldError(out, size, code,
                      "Maximum number of fields/columns exceeded. Current limit is %d.\n", 4096);
      return;
    case 96:
      FormatTyldErrorAt(out, size, code, line,
                        "Invalid position value in (pos:len). %d (must be >= 1).\n", a.value);
      return;
    case 97:
      FormatTyldErrorAt(out, size, code, line,
                        "Invalid length value in (pos:len). %d (must be >= 1 && <= %d).\n",
                        a.value, kMaxRecordLength);
      return;
    case 98:
      FormatTyldErrorAt(out, size, code, line,
                        "A sign is not allowed for a non-numeric operand. Field '%s'.\n",
                        Safe(a.name));
      return;
    case 99:
      FormatTyldErrorAt(out, size, code, line, "Unable to locate '%s' file.\n", "tyldodbc64.dll");
      return;
    // The argument is an index into kOdbcExports, so 2 names TYLDODBC_GetColInfo. The test against
    // 7 must follow the table's size; a larger argument prints an empty name.
    case 100:
      FormatTyldErrorAt(out, size, code, line, "Unable to find function %s() in '%s'.\n",
                        arg < 7 ? kOdbcExports[arg] : "", "tyldodbc64.dll");
      return;
    case 101:
      FormatTyldError(out, size, code, "Can't open DSN file '%s'.\n", Safe(a.name));
      return;
    case 102:
      FormatTyldError(out, size, code, "DSN file '%s' doesn't exist on the registry.\n",
                      Safe(a.name));
      return;
    case 103:
      FormatTyldErrorAt(out, size, code, line, "Unable to locate '%s' file.\n", Safe(a.name));
      return;
    case 104:
      FormatTyldErrorAt(out, size, code, line,
                        "User library is referencing the built-in function '%s'.\n", Safe(a.name));
      return;
    case 105:
      FormatTyldErrorAt(out, size, code, line, "User function '%s' already defined.\n",
                        Safe(a.name));
      return;
    case 112:
      FormatTyldErrorAt(out, size, code, line, "Unable to find user function '%s'.\n",
                        Safe(a.name));
      return;
    case 113:
      FormatTyldErrorAt(out, size, code, line,
                        "Invalid number of arguments in definition of the user function '%s' "
                        "(must be > 0 and <= %d).\n",
                        Safe(a.name), 10);
      return;
    case 114:
      FormatTyldErrorAt(out, size, code, line, "Too many user functions (must be <= %d).\n", 1024);
      return;
    case 115: case 116: case 117: {
      static const char* const kRule[] = {"PICTURE", "NULLIF", "MISSINGIF"};
      FormatTyldErrorAt(out, size, code, line, "%s has been defined more than once on field '%s'.\n",
                        kRule[number - 115], field);
      return;
    }
    case 118:
      FormatTyldErrorAt(out, size, code, line, "User library '%s' has been already initialized.\n",
                        Safe(a.name));
      return;
    case 119:
      FormatTyldErrorAt(out, size, code, line,
                        "User library '%s' is referenced but not defined.\n", Safe(a.name));
      return;
    case 120:
      FormatTyldErrorAt(out, size, code, line, "Duplicate lookup name '%s'.\n", Safe(a.name));
      return;
    case 121:
      FormatTyldErrorAt(out, size, code, line, "Unknown lookup name '%s'.\n", Safe(a.name));
      return;
    // name is the column and name2 the lookup. Message 124 takes index 2 and reads "Duplicate key
    // column" with both names.
    case 122: case 123: case 124: case 125: {
      static const char* const kWhat[] = {"Duplicate attribute", "Unknown attribute",
                                          "Duplicate key", "Unknown key"};
      FormatTyldErrorAt(out, size, code, line, "%s column '%s' for lookup '%s'.\n",
                        kWhat[number - 122], Safe(a.name), Safe(a.name2));
      return;
    }
    case 126:
      FormatTyldErrorAt(out, size, code, line, "Lookup name must be a character constant.\n");
      return;
    case 127:
      FormatTyldErrorAt(out, size, code, line, "Lookup attribute must be a character constant.\n");
      return;
    case 128:
      FormatTyldErrorAt(out, size, code, line, "Lookup key must be a character constant.\n");
      return;
    case 129:
      FormatTyldError(out, size, code, "Too many data files found (must be <= %d).\n", 16384);
      return;
    case 130:
      FormatTyldError(out, size, code, "No data files found. Nothing to load.\n");
      return;
    case 131:
      FormatTyldError(out, size, code, "No columns defined for load.\n");
      return;
    case 132:
      FormatTyldErrorAt(out, size, code, line, "Lookup name to long.\n");
      return;
    case 133:
      FormatTyldError(out, size, code, "Too many KVF files found (must be <= %d).\n", 16384);
      return;
    default:
      break;
  }
  // Reached from the default case and from message 41 without a status; the other cases return.
  FormatTyldErrorAt(out, size, code, line, "Unknown error occured.\n");
}

// exchange returns the old value, so of several threads calling at once exactly one gets true and
// should write the banner. Asking already takes it: a caller that gets true and writes nothing
// leaves the process without one until the reset.
bool TakeMessageFileBanner() { return !g_BannerWritten.exchange(true); }
void ResetMessageFileBanner() { g_BannerWritten = false; }

}  // namespace loader
