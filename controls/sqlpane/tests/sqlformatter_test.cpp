/*
 * Pins down how SQL text is laid out, from whole statements down to single rules. SqlFormatterImpl
 * takes one input and gives two results: the laid-out text, null when the grammar rejects the
 * input, and a single-line text that is there either way. The parser, the default rule table, the
 * context stepping and the single-line table are also driven directly, so a failure shows which
 * layer changed. Input strings belong to the fixture until the test ends, while strings returned
 * by a rule's apply are deleted by the caller.
 */
#include "controls/sqlpane/sqlformatter.h"

#include <cstdlib>
#include <random>

#include "controls/sqlpane/tests/sqlpane_fixture.h"

namespace {

using namespace Atomic::SQL;

class FormatterTest : public SqlpaneTest {};

// One formatter serves all rows, so a result left over from the row before shows up as a mismatch.
// SELECT statements are broken into lines; in "DELETE FROM t; SELECT a FROM t" the DELETE part
// stays as written.
TEST_F(FormatterTest, StatementsLaidOutByteForByte) {
  struct Case {
    const char* text;
    const char* formatted;  // null: rejected
    // Filled in for rejected rows too: the single line does not depend on the grammar's answer.
    const char* singleLine;
  } cases[] = {
      {"SELECT a FROM t", "SELECT\r\n    a \r\nFROM\r\n    t", "SELECT a FROM t"},
      {"select a, b from t1 left outer join t2 on t1.x = t2.x where c = 1 and d = 2 order by a desc; "
       "delete from t where x = 1",
       "select\r\n    a,\r\n    b \r\nfrom\r\n    t1 \r\nleft outer join\r\n    t2 on t1.x = t2.x \r\nwhere\r\n"
       "    c = 1 \r\nand\r\n    d = 2 \r\norder by\r\n    a desc; delete from t where x = 1",
       "select a, b from t1 left outer join t2 on t1.x = t2.x where c = 1 and d = 2 order by a desc; "
       "delete from t where x = 1"},
      {"SELECT * FROM t;", "SELECT\r\n    * \r\nFROM\r\n    t;", "SELECT * FROM t;"},
      {"SELECT FROM t", "SELECT\r\n\r\nFROM\r\n    t", "SELECT FROM t"},
      {"SELECT a FROM", "SELECT\r\n    a \r\nFROM\r\n", "SELECT a FROM"},
      {"-- note\nSELECT a FROM t", "-- note\nSELECT\r\n    a \r\nFROM\r\n    t", "SELECT a FROM t"},
      {"DELETE FROM t; SELECT a FROM t", "DELETE FROM t; SELECT\r\n    a \r\nFROM\r\n    t",
       "DELETE FROM t; SELECT a FROM t"},
      {"INSERT INTO t SELECT a FROM u", "INSERT INTO t SELECT\r\n    a \r\nFROM\r\n    u", "INSERT INTO t SELECT a FROM u"},
      {"SELECT a FROM t UNION ALL SELECT b FROM u ORDER BY 1",
       "SELECT\r\n    a \r\nFROM\r\n    t \r\nUNION ALL\r\nSELECT\r\n    b \r\nFROM\r\n    u \r\nORDER BY\r\n    1",
       "SELECT a FROM t UNION ALL SELECT b FROM u ORDER BY 1"},
      {"SELECT a FROM t UNION (SELECT b FROM u)", "SELECT\r\n    a \r\nFROM\r\n    t \r\nUNION\r\n(SELECT b FROM u)",
       "SELECT a FROM t UNION (SELECT b FROM u)"},
      {"SELECT a FROM (SELECT  y\n FROM z) q", "SELECT\r\n    a \r\nFROM\r\n    (SELECT y FROM z) q",
       "SELECT a FROM (SELECT y FROM z) q"},
      {"SELECT a FROM t WHERE (b = 1 OR c = 2) AND d BETWEEN 1 AND 2",
       "SELECT\r\n    a \r\nFROM\r\n    t \r\nWHERE\r\n    (b = 1 OR c = 2) \r\nAND\r\n    d BETWEEN 1 \r\nAND\r\n    2",
       "SELECT a FROM t WHERE (b = 1 OR c = 2) AND d BETWEEN 1 AND 2"},
      {"SELECT a FROM t WITH SAMPLE OF 10 ORDER BY a",
       "SELECT\r\n    a \r\nFROM\r\n    t \r\nWITH SAMPLE OF 10 \r\nORDER BY\r\n    a",
       "SELECT a FROM t WITH SAMPLE OF 10 ORDER BY a"},
      {"SELECT a, COUNT(*) FROM t GROUP BY a HAVING COUNT(*) > 1 OR a = 2",
       "SELECT\r\n    a,\r\n    COUNT(*) \r\nFROM\r\n    t \r\nGROUP BY\r\n    a \r\nHAVING\r\n    COUNT(*) > 1 \r\nOR\r\n"
       "    a = 2",
       "SELECT a, COUNT(*) FROM t GROUP BY a HAVING COUNT(*) > 1 OR a = 2"},
      {"select a from t inner join u on x = y, v",
       "select\r\n    a \r\nfrom\r\n    t \r\ninner join\r\n    u on x = y,\r\n    v", "select a from t inner join u on x = y, v"},
      {"UPDATE t SET a = 1;\n\nSELECT a FROM t;  DELETE FROM t",
       "UPDATE t SET a = 1;\n\nSELECT\r\n    a \r\nFROM\r\n    t;  DELETE FROM t",
       "UPDATE t SET a = 1; SELECT a FROM t; DELETE FROM t"},
      // An unclosed "(" keeps the keywords after it in the text; a stray ")" is text.
      {"SELECT a FROM t WHERE (b = 1 ORDER BY a", "SELECT\r\n    a \r\nFROM\r\n    t \r\nWHERE\r\n    (b = 1 ORDER BY a",
       "SELECT a FROM t WHERE (b = 1 ORDER BY a"},
      {"SELECT a) FROM t", "SELECT\r\n    a) \r\nFROM\r\n    t", "SELECT a) FROM t"},
      // Each blank or comment inside an item is one blank; a group keeps what is inside it.
      {"SELECT a -- x\n FROM t ORDER\nBY a", "SELECT\r\n    a   \r\nFROM\r\n    t \r\nORDER BY\r\n    a",
       "SELECT a  FROM t ORDER\nBY a"},
      {"SELECT 1", nullptr, "SELECT 1"},
      {"FROM t", nullptr, "FROM t"},
      {"SELECT a FROM t WHERE", nullptr, "SELECT a FROM t WHERE"},
      {"", nullptr, ""},
      {"  \r\n", "  \r\n", ""},
  };
  SqlFormatterImpl formatter;
  for (const Case& c : cases) {
    // getInput is compared by pointer below, so format must hand back this very string and not a
    // copy.
    const Atomic::String* text = S(c.text);
    EXPECT_EQ(U8(formatter.format(text)), c.formatted != nullptr ? c.formatted : "<none>") << c.text;
    EXPECT_EQ(U8(formatter.getSingleLine()), c.singleLine) << c.text;
    EXPECT_EQ(formatter.getInput(), text);
  }
}

TEST_F(FormatterTest, RulesAndStateAcrossRuns) {
  SqlFormatterImpl formatter;
  EXPECT_EQ(formatter.getFormatted(), nullptr);
  EXPECT_EQ(U8(formatter.getInput()), "");
  EXPECT_EQ(U8(formatter.getSingleLine()), "");
  SqlFormatterSpecs* specs = formatter.getSpecs();
  ASSERT_NE(specs, nullptr);

  const Atomic::String* text = S("SELECT a FROM t");
  std::string first = U8(formatter.format(text));
  EXPECT_EQ(U8(formatter.format(text)), first);
  EXPECT_EQ(U8(formatter.getFormatted()), first);
  EXPECT_EQ(formatter.getSpecs(), specs);  // not rebuilt

  // Without a table getSpecs stays null until the next format, which builds the 18 default rows
  // again.
  formatter.setSpecs(nullptr);
  EXPECT_EQ(formatter.getSpecs(), nullptr);
  EXPECT_EQ(U8(formatter.format(text)), first);
  ASSERT_NE(formatter.getSpecs(), nullptr);
  EXPECT_EQ(static_cast<SqlFormatterSpecsImpl*>(formatter.getSpecs())->size(), 18u);

  // A null input counts as a run: it clears the input and the single line left by the one before.
  EXPECT_EQ(formatter.format(nullptr), nullptr);
  EXPECT_EQ(U8(formatter.getInput()), "");
  EXPECT_EQ(U8(formatter.getSingleLine()), "");
}

// parse answers 0 for an accepted text, 1 for a rejected one and 2 for a full stack; the last two
// leave exactly one error text.
TEST_F(FormatterTest, TheParserReportsRejectionsAndStackExhaustion) {
  struct Case {
    std::string text;
    int result;
    const char* error;
  } cases[] = {
      {"SELECT 1", 1, "parse error"},
      {"SELECT a FROM t", 0, nullptr},
  };
  for (const Case& c : cases) {
    SQLFORMATTER parser(S(c.text));
    EXPECT_EQ(parser.parse(), c.result) << c.text;
    ASSERT_EQ(parser.errorCount(), c.error != nullptr ? 1u : 0u);
    if (c.error != nullptr) {
      EXPECT_EQ(U8(parser.error(0)), c.error);
    }
  }
  // UNION chains nest to the right: a long one exhausts the stacks, a
  // shorter one is accepted.
  auto chain = [](int unions) {
    std::string text = "SELECT a FROM t";
    for (int i = 0; i < unions; i++) text += " UNION SELECT a FROM t";
    return text;
  };
  // With right nesting no UNION can be reduced before the last SELECT is read, so the stack grows
  // with the chain. 200 and 3000 lie on either side of the limit; a change to the grammar or the
  // stack size can move it past one of them.
  SQLFORMATTER deep(S(chain(3000)));
  EXPECT_EQ(deep.parse(), 2);
  ASSERT_EQ(deep.errorCount(), 1u);
  EXPECT_EQ(U8(deep.error(0)), "parser stack overflow");
  SQLFORMATTER fine(S(chain(200)));
  EXPECT_EQ(fine.parse(), 0);
}

// The standard fixes mt19937's output and the pieces are picked with %, not with a distribution,
// so a given seed always builds the same statements. A variable that does not start with a number
// gives seed 0.
unsigned Seed() {
  const char* s = std::getenv("CORVANE_SEED");
  return s != nullptr ? static_cast<unsigned>(std::strtoul(s, nullptr, 10)) : 20270103u;
}

// Random statements of SQL pieces (no comments): an accepted text keeps
// every character but white space, in order; nothing hangs or overruns.
TEST_F(FormatterTest, RandomPiecesKeepEveryCharacterButBlanks) {
  // Comments must stay out of this list: the single line drops them, so their characters would be
  // missing from the comparison.
  const char* pieces[] = {"select", "SELECT DISTINCT", "from", "where", "and", "or", "group by", "having",
                          "order by", "union", "union all", "with sample of", "left outer join", "join", "on",
                          "a", "t.b", "\"q c\"", "'x  y'", "1", "-2", ",", ";", "(", ")", "=", "*", "+",
                          "delete from", "insert into", "values", " ", "  ", "\r\n", "\t"};
  std::mt19937 rng(Seed());
  auto bare = [](const std::string& text) {
    std::string out;
    for (char c : text)
      if (c != ' ' && c != '\t' && c != '\r' && c != '\n') out += c;
    return out;
  };
  int accepted = 0;
  for (int round = 0; round < 400; round++) {
    std::string text;
    for (int n = static_cast<int>(rng() % 25); n-- > 0;) {
      text += pieces[rng() % std::size(pieces)];
      // The blank keeps neighbours apart; without it "a" and "1" would become the one word "a1".
      text += ' ';
    }
    SqlFormatterImpl formatter;
    const Atomic::String* formatted = formatter.format(S(text));
    // Quoted pieces keep their inner blanks: compare without them on both sides.
    EXPECT_EQ(bare(U8(formatter.getSingleLine())), bare(text)) << text;
    if (formatted == nullptr) continue;
    accepted++;
    EXPECT_EQ(bare(U8(formatted)), bare(text)) << text;
  }
  // If the grammar rejected nearly everything, the layout check above would hardly run and the
  // test would still pass; this floor prevents that.
  EXPECT_GT(accepted, 20);
}

// ---------------------------------------------------------------- rules

TEST_F(FormatterTest, RulesMatchByTypeAndContext) {
  // A match is a sum of bits: 1 for the type, 2 for the statement kind, 4 and 8 for clause and
  // level, with -1 in a rule fitting whatever is asked. A full match is 15, and a wrong type alone
  // leaves 14.
  SqlFormatterSpecImpl any(S("[%s]"), Space, SqlContext(-1, -1, -1));
  EXPECT_EQ(any.match(Space, SqlContext(3, 19, 2)), 15);
  EXPECT_EQ(any.match(Word, SqlContext(3, 19, 2)), 14);
  // Type and kind agree, but clause 2 is not 4 and level 0 is not 1, which leaves 1 + 2 = 3.
  SqlFormatterSpecImpl narrow(S("%s"), Comma, SqlContext(1, 2, 0));
  EXPECT_EQ(narrow.match(Comma, SqlContext(1, 4, 1)), 1 | 2);

  // The returned string is the caller's to delete. The last output is read after that delete, so
  // the rule has to keep a text of its own.
  Atomic::String* out = any.apply(S("x"));
  EXPECT_EQ(U8(out), "[x]");
  delete out;
  EXPECT_EQ(U8(any.getLastInput()), "x");
  EXPECT_EQ(U8(any.getLastOutput()), "[x]");
  EXPECT_EQ(any.getTokenType(), Space);
  EXPECT_TRUE(any.getContext() == SqlContext(-1, -1, -1));

  std::unique_ptr<SqlFormatterSpecsImpl> table(defaultSpecs());
  ASSERT_EQ(table->size(), 18u);
  // The commas show how narrow a row is: kind 1, clause 2, level 0 breaks the line, while clause 4
  // or level 1 falls back to "%s", the text unchanged.
  struct Case {
    int32_t type;
    SqlContext context;
    const char* pattern;
    int32_t rule;  // 1-based row of the default table; 0: the fallback
  } cases[] = {
      {Comma, {1, 2, 0}, "%s\r\n", 6},   {Comma, {1, 4, 0}, "%s", 0},          {Comma, {1, 2, 1}, "%s", 0},
      {KW_SELECT, {0, 0, 0}, "\r\n%s\r\n", 5}, {KW_SELECT, {1, 0, 1}, "%s", 0}, {Space, {7, 7, 7}, "", 1},
      {GR_UNION_ALL, {1, 3, 0}, "\r\n%s\r\n", 18}, {Word, {1, 2, 0}, "%s", 0},
  };
  for (const Case& c : cases) {
    SqlFormatterSpec* rule = table->getSpec(c.type, c.context);
    ASSERT_NE(rule, nullptr);
    auto* impl = static_cast<SqlFormatterSpecImpl*>(rule);
    EXPECT_EQ(U8(impl->getPattern()), c.pattern) << c.type;
    if (c.rule > 0) {
      EXPECT_EQ(impl, table->at(static_cast<uint32_t>(c.rule - 1))) << c.type;
    } else {
      // With no matching row the table answers with a rule made for the asked type and context,
      // not with null.
      EXPECT_EQ(impl->getTokenType(), c.type);
      EXPECT_TRUE(impl->getContext() == c.context);
    }
  }
  // A later rule overrides an earlier one.
  table->addSpec(new SqlFormatterSpecImpl(S("<%s>"), Comma, SqlContext(-1, -1, -1)));
  EXPECT_EQ(U8(static_cast<SqlFormatterSpecImpl*>(table->getSpec(Comma, SqlContext(1, 2, 0)))->getPattern()), "<%s>");
}

// Contexts read {kind, clause, level}, and each step starts from what the step before left, so the
// rows cannot be reordered. Clause numbers depend on the kind: WHERE is 4 in kind 1, 19 in kind 3
// and 24 in kind 5. A semicolon keeps the kind and sets clause 1; the token after it starts from
// zero or opens a new kind. An extra ")" leaves the level at 0.
TEST_F(FormatterTest, TheContextFollowsTheStatement) {
  struct Step {
    int32_t type;
    SqlContext after;
  } steps[] = {
      {KW_SELECT, {1, 0, 0}}, {Space, {1, 2, 0}},     {Word, {1, 2, 0}},     {LeftParen, {1, 2, 1}},
      {RightParen, {1, 2, 0}}, {RightParen, {1, 2, 0}}, {KW_FROM, {1, 3, 0}}, {KW_WHERE, {1, 4, 0}},
      {GR_GROUP_BY, {1, 5, 0}}, {KW_HAVING, {1, 6, 0}}, {GR_ORDER_BY, {1, 8, 0}}, {Semicolon, {1, 1, 0}},
      {Space, {0, 0, 0}},     {KW_UPDATE, {3, 0, 0}},  {KW_FROM, {3, 18, 0}}, {KW_WHERE, {3, 19, 0}},
      {GR_ORDER_BY, {3, 0, 0}}, {Semicolon, {3, 1, 0}}, {GR_DELETE_FROM, {5, 0, 0}}, {KW_WHERE, {5, 24, 0}},
      {Semicolon, {5, 1, 0}}, {Comment, {0, 0, 0}},   {Word, {0, 0, 0}},     {GR_INSERT_INTO, {4, 0, 0}},
  };
  SqlContext context(0, 0, 0);
  for (const Step& s : steps) {
    context = advanceContext(s.type, context);
    EXPECT_TRUE(context == s.after) << s.type << " gave " << context.getStatementKind() << "," << context.getClause()
                                    << "," << context.getLevel();
  }
  EXPECT_EQ(statementKindOf(groupCode(KW_SHUTDOWN, KW_DEFERRED)), 14);
  EXPECT_EQ(statementKindOf(groupCode(KW_ROLLBACK, KW_WORK)), 10);
}

TEST_F(FormatterTest, TheSingleLineTableDropsCommentsAndShrinksBlanks) {
  SqlFormatterSpecs_SingleLine_Impl table;
  struct Piece {
    int32_t type;
    const char* text;
  } pieces[] = {{KW_SELECT, "SELECT"}, {Space, "  "}, {Word, "a"}, {Space, "\n"}, {Comment, "-- c"},
                {Space, " "},         {KW_FROM, "FROM"}, {Space, "\t"}, {Word, "t"}};
  std::string line;
  for (const Piece& p : pieces) {
    Atomic::String* out = table.getSpec(p.type, SqlContext(1, 2, 0))->apply(S(p.text));
    line += U8(out);
    delete out;
  }
  // Two blanks remain before FROM: the comment gives nothing, and the blanks on either side of it
  // shrink to one each without being merged.
  EXPECT_EQ(line, "SELECT a  FROM t");
}

}  // namespace
