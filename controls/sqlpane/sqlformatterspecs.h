// Formatting rules: a rule (SqlFormatterSpec) wraps a token's text in a
// pattern with one "%s" where the token stands (its type and a context of
// statement kind, clause and parenthesis level); a rule table
// (SqlFormatterSpecs) picks the rule for a token type in a context. The
// context follows a statement token by token (advanceContext). One thread
// at a time; nothing is shared.
#pragma once

#include <memory>

#include "controls/sqlpane/sqltokenizer.h"

// Statement kinds: 0 none yet (or one not listed), 1 SELECT, 2 CREATE ...,
// 3 UPDATE, 4 INSERT INTO, 5 DELETE FROM, 6 GRANT, 7 REVOKE, 8 ALTER
// TABLE/AUTHORIZATION, 9 COMMIT, 10 ROLLBACK, 11 DROP ..., 12 RENAME
// TABLE/DOMAIN, 13 SET SCHEMA, 14 SHUTDOWN. Clauses: 0 statement head, 1
// after the statement's semicolon, 2 select list, 3/4 FROM/WHERE of a
// SELECT, 5 GROUP BY, 6 HAVING, 8 ORDER BY, 18/19 FROM/WHERE of an UPDATE,
// 23/24 FROM/WHERE of a DELETE FROM. In a rule -1 stands for any value.
class SqlContext : public Atomic::Object {
 public:
  SqlContext(int32_t kind, int32_t clause, int32_t level) : m_kind(kind), m_clause(clause), m_level(level) {}
  int32_t getStatementKind() const { return m_kind; }
  int32_t getClause() const { return m_clause; }
  int32_t getLevel() const { return m_level; }
  bool operator==(const SqlContext& o) const {
    return m_kind == o.m_kind && m_clause == o.m_clause && m_level == o.m_level;
  }

 private:
  int32_t m_kind, m_clause, m_level;
};

// The context after a token of this type (the previous one is a value here:
// nothing to delete).
SqlContext advanceContext(int32_t type, const SqlContext& previous);
// The statement kind a statement's first keyword (or group) begins, else 0.
int32_t statementKindOf(int32_t type);

class SqlFormatterSpec : public Atomic::Object {
 public:
  // The pattern with text in place of its "%s" ("%%" is one "%"); records
  // the text and the result as last input and output. A new String the
  // caller owns.
  virtual Atomic::String* apply(const Atomic::String* text) = 0;
  // Owned by the rule.
  virtual const Atomic::String* getLastInput() = 0;
  virtual const Atomic::String* getLastOutput() = 0;
  virtual int32_t getTokenType() = 0;
  virtual SqlContext getContext() = 0;
};

class SqlFormatterSpecImpl : public SqlFormatterSpec {
 public:
  // The pattern is copied.
  SqlFormatterSpecImpl(const Atomic::String* pattern, int32_t type, const SqlContext& context);
  SqlFormatterSpecImpl(const char16_t* pattern, int32_t type, const SqlContext& context);
  ~SqlFormatterSpecImpl() override;
  SqlFormatterSpecImpl(const SqlFormatterSpecImpl&) = delete;
  SqlFormatterSpecImpl& operator=(const SqlFormatterSpecImpl&) = delete;

  Atomic::String* apply(const Atomic::String* text) override;
  const Atomic::String* getLastInput() override { return m_lastInput; }
  const Atomic::String* getLastOutput() override { return m_lastOutput; }
  int32_t getTokenType() override { return m_type; }
  SqlContext getContext() override { return m_context; }
  const Atomic::String* getPattern() const { return m_pattern; }
  // Four bits: 1 the type equals the rule's; 2, 4, 8 the kind, clause and
  // level equal the rule's or the rule's is -1. 15 is a full match.
  int32_t match(int32_t type, const SqlContext& context) const;

 private:
  uint32_t m_patternLength;
  Atomic::String* m_pattern;
  Atomic::String* m_lastInput;
  Atomic::String* m_lastOutput;
  int32_t m_type;
  SqlContext m_context;
};

class SqlFormatterSpecs : public Atomic::Object {
 public:
  // The rule for the type in the context, never null; owned by the table
  // and valid until its next getSpec or its end.
  virtual SqlFormatterSpec* getSpec(int32_t type, const SqlContext& context) = 0;
};

// Rules in the order added; a later full match overrides an earlier one;
// no match gives a "%s" rule for the type and context.
class SqlFormatterSpecsImpl : public SqlFormatterSpecs {
 public:
  SqlFormatterSpecsImpl();
  ~SqlFormatterSpecsImpl() override;
  SqlFormatterSpecsImpl(const SqlFormatterSpecsImpl&) = delete;
  SqlFormatterSpecsImpl& operator=(const SqlFormatterSpecsImpl&) = delete;
  SqlFormatterSpec* getSpec(int32_t type, const SqlContext& context) override;
  // Takes ownership.
  void addSpec(SqlFormatterSpecImpl* rule);
  uint32_t size() { return m_rules->Size(); }
  SqlFormatterSpecImpl* at(uint32_t i) { return m_rules->At(i); }

 private:
  Atomic::Vector<SqlFormatterSpecImpl>* m_rules;
  std::unique_ptr<SqlFormatterSpecImpl> m_fallback;
};

// One line: a Space is one blank, a Comment nothing, every other token its text.
class SqlFormatterSpecs_SingleLine_Impl : public SqlFormatterSpecs {
 public:
  SqlFormatterSpec* getSpec(int32_t type, const SqlContext& context) override;

 private:
  std::unique_ptr<SqlFormatterSpecImpl> m_last;
};

// The default multi-line table (18 rules), a new table the caller owns.
SqlFormatterSpecsImpl* defaultSpecs();
