// Languages: the sorted string lists, keyword search and the built-in sets.
#include <cstring>

#include "worksheet/editor/sqllang.h"

namespace sqleditor {

namespace {

// Builds the language descriptions that the editor uses to recognise keywords, operators and
// comments, together with the default colour table. MakeLanguage picks one of the built-in sets,
// lets Fill set the character classes, and adds the keywords one by one to a list that Place keeps
// sorted and free of duplicates. FindKeyword then searches that list by halving, so its comparison
// has to agree with the order in which Place stored the words. The arrays here may therefore be
// unsorted and repeat a word.
constexpr const char* kSqlKeywords[] = {
    "ABS", "ABSVAL", "ACOS", "ASC", "ASIN", "ATAN", "AVG", "CEIL", "CEILING", "CONCAT", "COS", "COUNT", "DAY",
    "DAYOFYEAR", "DIGIT", "EXP", "FACTORIAL", "FLOOR", "HOUR", "LN", "LOG", "LOG10", "LOWER", "LCASE", "LTRIM", "MAX",
    "MICROSECOND", "MIN", "MINUTE", "MOD", "MONTH", "POSSTR", "POWER", "ROUND", "RTRIM", "SUBSTRING", "SUBSTRING",
    "SUM", "SQRT", "TRIM", "WEEKDAY", "WEEKOFYEAR", "YEAR", "SIN", "STDDEV", "TAN", "UPPER", "UCASE", "VARIANCE",
    "MEAN", "MEDIAN", "TOP", "BOTTOM", "BLOB", "BOOLEAN", "CHAR", "CURSOR", "DATE", "DECIMAL", "REAL", "ROW",
    "SMALLINT", "TIME", "TIMESTAMP", "VARCHAR", "NUMERIC", "INT", "INTEGER", "DOUBLE PRECISION", "CHARACTER VARYING",
    "CHAR VARYING", "DEC", "UNSIGNED", "AUTHORIZATION", "COLUMN", "DOMAIN", "SCHEMA", "TABLE", "VIEW", "BETWEEN", "IN",
    "EXISTS", "NOT", "OR", "AND", "IS", "LIKE", "TRUE", "FALSE", "PI", "NULL", "PUBLIC", "DBA", "USER", "SYSTEM",
    "ADD", "ALTER", "BY", "CALL", "CREATE", "COMMIT", "DELETE", "DISTINCT", "DISCONNECT", "DROP", "EXECUTE", "FROM",
    "GRANT", "GROUP", "HAVING", "INSERT", "ORDER", "REVOKE", "ROLLBACK", "SELECT", "SET", "SHUTDOWN", "TRUNCATE",
    "UPDATE", "WHERE", "WORK", "IMMEDIATE", "INTO", "VALUES", "WITH SAMPLE OF", "KEEP", "CHANGE", "CONSTRAINT",
    "CONSTRAINTS", "DEFAULT", "UNIQUE", "PRIMARY", "FOREIGN", "CHECK", "KEY", "FULL", "JOIN", "INNER", "OUTER", "LEFT",
    "INTERSECT", "UNION", "ALL", "AS", "OPTION", "ON", "TO", "COLLATE", "BINARY", "BINARY_UPCASE", "LATIN01",
    "LATIN01_UPCASE"};

constexpr const char* kCKeywords[] = {
    "include", "if", "ifdef", "ifndef", "elif", "else", "endif", "define", "defined", "class", "typedef",
    "struct", "enum", "template", "break", "do", "for", "return", "while", "switch", "case", "unsigned",
    "long", "int", "short", "char", "void", "this", "new", "delete", "true", "false", "null"};

constexpr const char* kScriptKeywords[] = {"function", "if", "else", "break", "do", "for", "return", "while", "switch",
                                            "case", "var", "void", "this", "new", "true", "false", "null"};

constexpr char kSqlOperators[] = ";(){}[]*.,<>/";
constexpr char kCOperators[] = "!%&(){}[]*+,-./<=>^|~;#:";

// The text against a keyword over the keyword's length, as strncmp or
// (ASCII case folded) strncasecmp.
int Compare(const char* text, const std::string& keyword, bool caseSensitive) {
  for (size_t i = 0; i < keyword.size(); ++i) {
    unsigned a = static_cast<uint8_t>(text[i]), b = static_cast<uint8_t>(keyword[i]);
    if (!caseSensitive) {
      if (a >= 'A' && a <= 'Z') a += 'a' - 'A';
      if (b >= 'A' && b <= 'Z') b += 'a' - 'A';
    }
    if (a != b) return a < b ? -1 : 1;
    if (a == 0) return 0;
  }
  return 0;
}

void Fill(CLanguageSetup& l, const char* operators, const char* lineComment) {
  l.SetQuoteChars("'\"");
  l.SetOperatorChars(operators);
  // Every operator also ends a word, as do space, tab and both quotes.
  std::string delimiters = std::string(operators) + " '\"\t";
  l.SetDelimiterChars(delimiters.c_str());
  l.AddLineComment(lineComment);
}

}  // namespace

void CLanguageSetup::Set(std::string& set, uint8_t kind, const char* chars) {
  set = chars != nullptr ? chars : "";
  // Each byte value has a set of flag bits. Only this kind's bit is cleared before the new
  // characters get it, so a character such as '(' can be operator and delimiter at once. Null
  // empties the set.
  for (uint8_t& k : m_kinds) k &= static_cast<uint8_t>(~kind);
  for (char c : set) m_kinds[static_cast<uint8_t>(c)] |= kind;
}

// Returns the index at which the text keeps the list in strcmp order, or -1 if it is already
// there.
int CStringList::Place(const char* text) const {
  size_t low = 0, high = m_items.size();
  while (low != high) {
    size_t probe = (low + high) / 2;
    int c = strcmp(text, m_items[probe].c_str());
    if (c == 0) return -1;
    if (c < 0) high = high == probe ? low : probe;
    else low = low == probe ? probe + 1 : probe;
  }
  return static_cast<int>(low);
}

int CStringList::Add(const char* text) {
  if (text == nullptr) return -1;
  int at = Place(text);
  if (at < 0) return -1;
  m_items.insert(m_items.begin() + at, text);
  // The result is the new count, not the position of the item; -1 means null or a duplicate.
  return GetCount();
}

int CStringListDbl::Add(const char* first, const char* second) {
  if (first == nullptr) return -1;
  int at = Place(first);
  if (at < 0) return -1;
  m_items.insert(m_items.begin() + at, first);
  // Both vectors get their entry at the same index, which is what pairs them. A null second string
  // is stored as empty, and a duplicate first string leaves the existing pair unchanged.
  m_second.insert(m_second.begin() + at, second != nullptr ? second : "");
  return GetCount();
}

// Looks for a keyword at the start of the text, which may run on after it, and returns its index
// or -1.
int CLanguageSetup::FindKeyword(const char* text, bool caseSensitive) const {
  size_t low = 0, high = static_cast<size_t>(m_keywords.GetCount());
  while (low != high) {
    size_t probe = (low + high) / 2;
    const std::string& kw = m_keywords.Get(static_cast<int>(probe));
    int c = Compare(text, kw, caseSensitive);
    if (c == 0) {
      auto after = static_cast<uint8_t>(text[strnlen(text, kw.size())]);
      // A prefix match counts only if the word ends there. For "INTO" against "IN" the next byte
      // is a letter, so the search goes on to the right, where longer words with that prefix are
      // sorted.
      if (!IsLetterByte(after) && after != '_') return static_cast<int>(probe);
    }
    if (c < 0) high = high == probe ? low : probe;
    else low = low == probe ? probe + 1 : probe;
  }
  return -1;
}

std::unique_ptr<CLanguageSetup> MakeLanguage(unsigned styleBits) {
  auto l = std::make_unique<CLanguageSetup>();
  // Only the low four bits choose the language: 0x53 gives 3. Values without a case return a setup
  // with no keywords or comment marks added.
  switch (styleBits & 0xF) {
    case 1:
      Fill(*l, kSqlOperators, "--");
      l->m_caseSensitive = false;
      for (const char* k : kSqlKeywords) l->AddKeyword(k);
      break;
    case 3:
      Fill(*l, kCOperators, "//");
      l->SetEscapeChars("\\");
      l->AddBlockComment("/*", "*/");
      for (const char* k : kCKeywords) l->AddKeyword(k);
      break;
    case 4:
      Fill(*l, kCOperators, "//");
      l->SetEscapeChars("\\");
      l->AddBlockComment("/*", "*/");
      for (const char* k : kScriptKeywords) l->AddKeyword(k);
      break;
    default: break;
  }
  return l;
}

// Fills the table from the system colours as they are at the call; a later change of theme needs
// another call. Entries not set below stay 0, which is black.
void MakeDefaultColours(COLORREF table[kColourTableSize]) {
  for (int i = 0; i < kColourTableSize; ++i) table[i] = 0;
  const COLORREF foreground[6] = {GetSysColor(COLOR_WINDOWTEXT), RGB(0, 0, 127), RGB(127, 0, 0),
                                  RGB(100, 0, 0),                RGB(0, 127, 0), RGB(0, 0, 255)};
  for (int k = 0; k < 6; ++k) {
    // Each of the six groups takes four entries, two pairs of text and background: group 5 fills
    // 20 to 23. The pairs share the text colour and differ in background, window or button face.
    table[4 * k] = foreground[k];
    table[4 * k + 1] = GetSysColor(COLOR_WINDOW);
    table[4 * k + 2] = foreground[k];
    table[4 * k + 3] = GetSysColor(COLOR_BTNFACE);
  }
  for (int k = kSelectionColours; k < kSelectionColours + 4; k += 2) {
    table[k] = GetSysColor(COLOR_HIGHLIGHTTEXT);
    table[k + 1] = GetSysColor(COLOR_HIGHLIGHT);
  }
}

}  // namespace sqleditor
