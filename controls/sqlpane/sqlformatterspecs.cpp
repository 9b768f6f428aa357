/*
 * Follows a token stream with a small context (statement kind, clause, parenthesis level) and
 * picks a text pattern for each token by it. The caller feeds each token type and the last context
 * to advanceContext, asks a rule table for the spec that fits, and lets that spec's apply put the
 * token into its pattern. getSpec returns a pointer the table owns; the string from apply belongs
 * to the caller.
 */
#include "controls/sqlpane/sqlformatterspecs.h"

#include <string>

using namespace Atomic;
using namespace Atomic::SQL;

namespace {

struct KindOf {
  int32_t type;
  int32_t kind;
};

// Several token types can share one kind: the three SELECT forms are all 1. The numbers are used
// again in advanceContext and in the default rows, so they must agree.
constexpr KindOf kStatementKinds[] = {
    {KW_SELECT, 1}, {GR_SELECT_ALL, 1}, {GR_SELECT_DISTINCT, 1},
    {groupCode(KW_CREATE, KW_SCHEMA), 2}, {groupCode(KW_CREATE, KW_TABLE), 2}, {groupCode(KW_CREATE, KW_VIEW), 2},
    {groupCode(KW_CREATE, KW_DOMAIN), 2}, {groupCode(KW_CREATE, KW_AUTHORIZATION), 2},
    {KW_UPDATE, 3}, {GR_INSERT_INTO, 4}, {GR_DELETE_FROM, 5}, {KW_GRANT, 6}, {KW_REVOKE, 7},
    {groupCode(KW_ALTER, KW_TABLE), 8}, {groupCode(KW_ALTER, KW_AUTHORIZATION), 8},
    {KW_COMMIT, 9}, {groupCode(KW_COMMIT, KW_WORK), 9}, {KW_ROLLBACK, 10}, {groupCode(KW_ROLLBACK, KW_WORK), 10},
    {groupCode(KW_DROP, KW_SCHEMA), 11}, {groupCode(KW_DROP, KW_TABLE), 11}, {groupCode(KW_DROP, KW_VIEW), 11},
    {groupCode(KW_DROP, KW_DOMAIN), 11}, {groupCode(KW_DROP, KW_AUTHORIZATION), 11},
    {groupCode(KW_RENAME, KW_TABLE), 12}, {groupCode(KW_RENAME, KW_DOMAIN), 12},
    {groupCode(KW_SET, KW_SCHEMA), 13},
    {groupCode(KW_SHUTDOWN, KW_IMMEDIATE), 14}, {groupCode(KW_SHUTDOWN, KW_DEFERRED), 14},
};

bool matches(int32_t rule, int32_t value) { return rule == -1 || rule == value; }

}  // namespace

int32_t statementKindOf(int32_t type) {
  for (const KindOf& k : kStatementKinds)
    if (k.type == type) return k.kind;
  return 0;
}

// For SELECT a FROM t the start context (0, 0, 0) becomes (1, 0, 0) at SELECT, (1, 2, 0) at the
// next token and (1, 3, 0) at FROM.
SqlContext advanceContext(int32_t type, const SqlContext& previous) {
  int32_t kind = previous.getStatementKind(), clause = previous.getClause(), level = previous.getLevel();
  if (type == LeftParen) level++;
  else if (type == RightParen && level > 0) level--;
  // Clause 1 means the token before was the semicolon. Then, or while no statement is known, this
  // token alone decides the kind; a blank gives 0, so the search goes on with the next token.
  if (clause == 1 || kind == 0) return SqlContext(statementKindOf(type), 0, level);
  if (type == Semicolon) clause = 1;
  else if (type == KW_FROM) clause = kind == 1 ? 3 : kind == 3 ? 18 : kind == 5 ? 23 : 0;
  else if (type == KW_WHERE) clause = kind == 1 ? 4 : kind == 3 ? 19 : kind == 5 ? 24 : 0;
  else if (type == GR_GROUP_BY) clause = kind == 1 ? 5 : 0;
  else if (type == KW_HAVING) clause = kind == 1 ? 6 : 0;
  else if (type == GR_ORDER_BY) clause = kind == 1 ? 8 : 0;
  else if (clause == 0 && kind == 1) clause = 2;
  return SqlContext(kind, clause, level);
}

// ---------------------------------------------------------------- rules

SqlFormatterSpecImpl::SqlFormatterSpecImpl(const String* pattern, int32_t type, const SqlContext& context)
    : m_patternLength(pattern != nullptr ? pattern->Length() : 0),
      m_pattern(pattern != nullptr ? static_cast<String*>(const_cast<String*>(pattern)->Clone())
                                   : static_cast<String*>(String::FromStatic(u""))),
      m_lastInput(String::FromStatic(u"")),
      m_lastOutput(String::FromStatic(u"")),
      m_type(type),
      m_context(context) {}

SqlFormatterSpecImpl::SqlFormatterSpecImpl(const char16_t* pattern, int32_t type, const SqlContext& context)
    : m_patternLength(0),
      m_pattern(String::FromWide(pattern)),
      m_lastInput(String::FromStatic(u"")),
      m_lastOutput(String::FromStatic(u"")),
      m_type(type),
      m_context(context) {
  m_patternLength = m_pattern->Length();
}

SqlFormatterSpecImpl::~SqlFormatterSpecImpl() {
  delete m_pattern;
  delete m_lastInput;
  delete m_lastOutput;
}

String* SqlFormatterSpecImpl::apply(const String* text) {
  const char16_t* value = text != nullptr ? text->GetChars() : u"";
  std::u16string out;
  out.reserve(m_patternLength + (text != nullptr ? text->Length() : 0) + 1);
  // Only the pattern is scanned, so a percent sign in the token text stays as it is. With the
  // pattern %%%s and the text a the result is %a; a percent sign before another character or at
  // the end is copied.
  const char16_t* p = m_pattern->GetChars();
  for (uint32_t i = 0; i < m_patternLength; i++) {
    if (p[i] == u'%' && i + 1 < m_patternLength && (p[i + 1] == u's' || p[i + 1] == u'%')) {
      if (p[i + 1] == u's') out += value;
      else out += u'%';
      i++;
    } else {
      out += p[i];
    }
  }
  delete m_lastInput;
  m_lastInput = String::FromWide(value);
  delete m_lastOutput;
  m_lastOutput = String::FromWide(out.c_str());
  return String::FromWide(out.c_str());
}

// Each part that fits sets one bit, and 15 means all four. A comma rule for (1, 2, 0) tested
// against a comma in (1, 3, 0) gives 1 + 2 + 8 = 11. The type has no wildcard.
int32_t SqlFormatterSpecImpl::match(int32_t type, const SqlContext& context) const {
  return (type == m_type ? 1 : 0) | (matches(m_context.getStatementKind(), context.getStatementKind()) ? 2 : 0) |
         (matches(m_context.getClause(), context.getClause()) ? 4 : 0) |
         (matches(m_context.getLevel(), context.getLevel()) ? 8 : 0);
}

// ---------------------------------------------------------------- tables

SqlFormatterSpecsImpl::SqlFormatterSpecsImpl() : m_rules(new Vector<SqlFormatterSpecImpl>(0, 5)) {}

SqlFormatterSpecsImpl::~SqlFormatterSpecsImpl() {
  for (uint32_t i = 0; i < m_rules->Size(); i++) delete m_rules->At(i);
  delete m_rules;
}

void SqlFormatterSpecsImpl::addSpec(SqlFormatterSpecImpl* rule) { m_rules->Add(rule); }

SqlFormatterSpec* SqlFormatterSpecsImpl::getSpec(int32_t type, const SqlContext& context) {
  // Searched from the end, so a rule added later wins over an earlier one that also matches.
  for (uint32_t i = m_rules->Size(); i-- > 0;)
    if (m_rules->At(i)->match(type, context) == 15) return m_rules->At(i);
  // This replaces the last fallback, so a spec returned for an unmatched token lives only until
  // the next unmatched lookup.
  m_fallback = std::make_unique<SqlFormatterSpecImpl>(u"%s", type, context);
  return m_fallback.get();
}

SqlFormatterSpec* SqlFormatterSpecs_SingleLine_Impl::getSpec(int32_t type, const SqlContext& context) {
  const char16_t* pattern = type == Space ? u" " : type == Comment ? u"" : u"%s";
  // The rule returned before is freed here, so it must be used before the next call.
  m_last = std::make_unique<SqlFormatterSpecImpl>(pattern, type, context);
  return m_last.get();
}

SqlFormatterSpecsImpl* defaultSpecs() {
  struct Row {
    int32_t type;
    const char16_t* pattern;
    int32_t kind, clause, level;
  };
  // -1 fits every value. Commas break the line only at level 0, so the one in f(a, b) falls back
  // to %s. No two rows fit the same token, so their order is free.
  static constexpr Row kRows[] = {
      {Space, u"", -1, -1, -1},
      {Comment, u"%s\r\n", -1, -1, -1},
      {GR_SELECT_ALL, u"\r\n%s\r\n", -1, 0, 0},
      {GR_SELECT_DISTINCT, u"\r\n%s\r\n", -1, 0, 0},
      {KW_SELECT, u"\r\n%s\r\n", -1, 0, 0},
      {Comma, u"%s\r\n", 1, 2, 0},
      {KW_FROM, u"\r\n%s\r\n", 1, -1, 0},
      {Comma, u"%s\r\n", 1, 3, 0},
      {KW_WHERE, u"\r\n%s\r\n", 1, -1, 0},
      {KW_HAVING, u"\r\n%s\r\n", 1, -1, 0},
      {KW_AND, u"\r\n%s\r\n", 1, -1, 0},
      {KW_OR, u"\r\n%s\r\n", 1, -1, 0},
      {GR_GROUP_BY, u"\r\n%s\r\n", 1, -1, 0},
      {Comma, u"%s\r\n", 1, 5, 0},
      {GR_ORDER_BY, u"\r\n%s\r\n", 1, -1, 0},
      {Comma, u"%s\r\n", 1, 8, 0},
      {KW_UNION, u"\r\n%s\r\n", 1, -1, 0},
      {GR_UNION_ALL, u"\r\n%s\r\n", 1, -1, 0},
  };
  auto* table = new SqlFormatterSpecsImpl;
  for (const Row& r : kRows) table->addSpec(new SqlFormatterSpecImpl(r.pattern, r.type, SqlContext(r.kind, r.clause, r.level)));
  return table;
}
