/*
 * Turns the token list into terminals for the clause grammar. m_clause tells which clause the scan
 * is in and m_level how many parentheses are open. At level zero lex first tries the keyword
 * rules, which also move m_clause; whatever does not match goes to collectText, which joins tokens
 * up to the next stop token of that clause. The texts live in m_values until the parser ends,
 * because lex hands them out as pointers.
 */
#include "controls/sqlpane/sqlformatparser.h"

#include <algorithm>

namespace {

using namespace Atomic::SQL;

// Stop tokens of each clause state's text symbol.
constexpr int32_t kStops0[] = {KW_SELECT, GR_SELECT_ALL, GR_SELECT_DISTINCT};
constexpr int32_t kStops1[] = {KW_FROM, Comma};
constexpr int32_t kStops2[] = {KW_WHERE,   GR_GROUP_BY,        GR_WITH_SAMPLE_OF,  KW_HAVING,          GR_ORDER_BY,
                               KW_UNION,   GR_UNION_ALL,       Comma,              KW_JOIN,            GR_INNER_JOIN,
                               GR_LEFT_JOIN, GR_RIGHT_JOIN,    GR_FULL_JOIN,       GR_LEFT_OUTER_JOIN, GR_RIGHT_OUTER_JOIN,
                               GR_FULL_OUTER_JOIN, GR_LEFT_MATCH_JOIN, GR_RIGHT_MATCH_JOIN};
constexpr int32_t kStops3[] = {GR_GROUP_BY, KW_HAVING, GR_WITH_SAMPLE_OF, GR_ORDER_BY, KW_UNION, GR_UNION_ALL, KW_AND, KW_OR};
constexpr int32_t kStops4[] = {KW_HAVING, GR_WITH_SAMPLE_OF, GR_ORDER_BY, KW_UNION, GR_UNION_ALL, Comma};
constexpr int32_t kStops5[] = {GR_WITH_SAMPLE_OF, GR_ORDER_BY, KW_UNION, GR_UNION_ALL, KW_AND, KW_OR};
constexpr int32_t kStops6[] = {KW_UNION, GR_UNION_ALL, Comma};
constexpr int32_t kStops7[] = {GR_ORDER_BY, KW_UNION, GR_UNION_ALL};

struct TextSymbol {
  const int32_t* stops;
  size_t count;
  bool collapsed;
  int terminal;
};
// Indexed by m_clause: 0 outside a SELECT, 1 select list, 2 FROM, 3 WHERE, 4 GROUP BY, 5 HAVING, 6
// ORDER BY, 7 sample. A stop token must have a keyword rule for the same state, or lex would
// return empty texts without moving on.
constexpr TextSymbol kTextSymbols[] = {
    {kStops0, std::size(kStops0), false, SQLF_OTHER_TEXT},   {kStops1, std::size(kStops1), true, SQLF_ITEM_TEXT},
    {kStops2, std::size(kStops2), true, SQLF_ITEM_TEXT},     {kStops3, std::size(kStops3), true, SQLF_CONDITION_TEXT},
    {kStops4, std::size(kStops4), true, SQLF_ITEM_TEXT},     {kStops5, std::size(kStops5), true, SQLF_CONDITION_TEXT},
    {kStops6, std::size(kStops6), true, SQLF_ITEM_TEXT},     {kStops7, std::size(kStops7), true, SQLF_SAMPLE_TEXT},
};

// A keyword's terminal: the clause states where it counts, the state it
// leads to (-1: unchanged).
struct KeywordRule {
  std::initializer_list<int32_t> types;
  std::initializer_list<int32_t> states;
  int32_t next;
  int terminal;
};

// For SELECT a, b FROM t the state goes from 0 to 1, stays 1 at the comma, then becomes 2. A
// keyword in a state its rule does not list is no terminal: WHERE in state 1 becomes part of the
// item text.
const KeywordRule kKeywordRules[] = {
    {{KW_SELECT, GR_SELECT_ALL, GR_SELECT_DISTINCT}, {0}, 1, SQLF_SELECT_KW},
    {{KW_FROM}, {0, 1}, 2, SQLF_FROM_KW},
    {{KW_WHERE}, {0, 2}, 3, SQLF_WHERE_KW},
    {{GR_GROUP_BY}, {0, 2, 3}, 4, SQLF_GROUP_BY_KW},
    {{KW_HAVING}, {0, 2, 3, 4}, 5, SQLF_HAVING_KW},
    {{GR_WITH_SAMPLE_OF}, {0, 2, 3, 4, 5}, 7, SQLF_SAMPLE_KW},
    {{GR_ORDER_BY}, {0, 2, 3, 4, 5, 7}, 6, SQLF_ORDER_BY_KW},
    {{KW_UNION, GR_UNION_ALL}, {0, 2, 3, 4, 5, 6, 7}, 0, SQLF_UNION_KW},
    {{KW_AND, KW_OR}, {3, 5}, -1, SQLF_AND_OR},
    {{KW_JOIN, GR_INNER_JOIN, GR_LEFT_JOIN, GR_RIGHT_JOIN, GR_FULL_JOIN, GR_LEFT_OUTER_JOIN, GR_RIGHT_OUTER_JOIN,
      GR_FULL_OUTER_JOIN, GR_LEFT_MATCH_JOIN, GR_RIGHT_MATCH_JOIN},
     {2}, -1, SQLF_JOIN_KW},
    {{Comma}, {1, 2, 4, 6}, -1, ','},
};

bool contains(std::initializer_list<int32_t> list, int32_t v) { return std::find(list.begin(), list.end(), v) != list.end(); }

}  // namespace

// The cursor is built over the private copy, so m_input has to be set first; the destructor frees
// the two in the opposite order.
SQLFORMATTER::SQLFORMATTER(const Atomic::String* text)
    : m_input(text != nullptr ? static_cast<Atomic::String*>(const_cast<Atomic::String*>(text)->Clone())
                              : Atomic::String::FromStatic(u"")),
      m_cursor(new TokenizerAdv(m_input, nullptr)),
      m_errors(new Atomic::Vector<Atomic::String>(0, 5)) {
  m_cursor->next();
}

SQLFORMATTER::~SQLFORMATTER() {
  for (uint32_t i = 0; i < m_errors->Size(); i++) delete m_errors->At(i);
  delete m_errors;
  delete m_cursor;
  delete m_input;
}

void SQLFORMATTER::reportError(const char* message) { m_errors->Add(Atomic::String::FromAnsi(message)); }

Atomic::String* SQLFORMATTER::output() { return Atomic::String::FromWide(m_output.c_str()); }

std::u16string* SQLFORMATTER::value(std::u16string text) {
  // A deque leaves its elements in place when it grows at the end, so pointers handed out earlier
  // stay valid; a vector could move them.
  m_values.push_back(std::move(text));
  return &m_values.back();
}

int SQLFORMATTER::lex(std::u16string** value) {
  Token* t = m_cursor->current();
  if (t == nullptr) return 0;
  if (t->type == Semicolon) {
    // An unclosed parenthesis must not carry over, or the next statement's keywords would go
    // unseen.
    m_clause = 0;
    m_level = 0;
    m_cursor->next();
    return ';';
  }
  if (m_level == 0) {
    for (const KeywordRule& rule : kKeywordRules) {
      if (!contains(rule.types, t->type) || !contains(rule.states, m_clause)) continue;
      if (rule.terminal != ',') *value = this->value(t->text->GetChars());
      if (rule.next >= 0) m_clause = rule.next;
      m_cursor->nextSignificant();
      return rule.terminal;
    }
  }
  // collectText counts only the parentheses it advances to, so the token it starts on is counted
  // here.
  if (t->type == LeftParen) m_level++;
  else if (t->type == RightParen && m_level > 0) m_level--;
  const TextSymbol& symbol = kTextSymbols[m_clause];
  *value = collectText(symbol.stops, symbol.count, symbol.collapsed);
  return symbol.terminal;
}

std::u16string* SQLFORMATTER::collectText(const int32_t* stops, size_t count, bool collapsed) {
  Atomic::FermelVector<int32_t> stopList(0, 5);
  for (size_t i = 0; i < count; i++) stopList.Insert(stops[i]);
  auto stopsAt = [&](int32_t type) {
    for (uint32_t i = 0; i < stopList.Count(); i++)
      if (stopList.At(i) == type) return true;
    return false;
  };
  std::u16string* text = value();
  // In f(a, b), c the first comma lies at level 1 and is kept, and the second ends the text. A
  // semicolon ends it at every level.
  for (Token* t = m_cursor->current(); t != nullptr && t->type != Semicolon && !(m_level == 0 && stopsAt(t->type));) {
    if (!collapsed || t->isSignificant()) *text += t->sourceText->GetChars();
    else *text += u' ';
    t = m_cursor->next();
    if (t != nullptr && t->type == LeftParen) m_level++;
    else if (t != nullptr && t->type == RightParen && m_level > 0) m_level--;
  }
  return text;
}
