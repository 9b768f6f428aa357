// Check constraints: descriptors from the parsed statement, the violation
// query compiled, the constraint, column and text rows, the refusals.
#include <string>
#include <vector>

#include "server/jastrel/ddl/table/tests/crtable_fixture.h"
#include "server/jastrel/exec/qeprec.h"

namespace {

using namespace table_test;

// Runs CREATE TABLE statements with check constraints and compares what reaches the fake catalog
// tables with what the conditions say. A statement goes through create(), which answers 10006 on
// success here; the tests then go from the constraint row to its text, column and plan dependency
// rows by ConstraintId. The compile record shows the violation query built for a constraint. Some
// tests skip the parser and call the text, descriptor or processing step directly, to reach limits
// that SQL text cannot.
class Check : public CrTable {
 protected:
  // The filter keeps the stored order of the rows, which the newest-first test relies on.
  std::vector<CatFakeRow> checks() {
    std::vector<CatFakeRow> out;
    for (const CatFakeRow& r : rowsWhere("constraints", "TableId", kNewTable))
      if (textAt("constraints", r, "Type") == "CK") out.push_back(r);
    return out;
  }
  // The text rows of a constraint: (line number, text) in stored order.
  std::vector<std::pair<int64_t, std::string>> lines(int64_t consId) {
    std::vector<std::pair<int64_t, std::string>> out;
    for (const CatFakeRow& r : rowsWhere("checktext", "ConstraintId", consId))
      out.emplace_back(intAt("checktext", r, "lineno"), cell("checktext", r, "text").s);
    return out;
  }
};

TEST_F(Check, AColumnCheckIsCompiledAndStored) {
  ASSERT_EQ(create("create table s.t (a int check (a > 0   ), b int)"), 10006) << last_.text;
  // The blanks before the closing parenthesis are gone from both the query and the stored text.
  // The query counts rows where the condition is false; a row with a null in a gives unknown under
  // NOT too, so it is no violation.
  EXPECT_EQ(ddlCompileRecord().texts, (std::vector<std::string>{"select count(*) from \"S\".\"T\" where  NOT (a > 0)"}));
  auto ck = checks();
  ASSERT_EQ(ck.size(), 1u);
  const int64_t id = intAt("constraints", ck[0], "ConstraintId");
  // The same 7001 is the QepId of the dependency row below, which points back to this constraint
  // by its id. Together the two rows tie the constraint to its plan in both directions.
  EXPECT_EQ(intAt("constraints", ck[0], "EnforceId"), 7001);
  EXPECT_EQ(textAt("constraints", ck[0], "Enabled"), "Y");
  EXPECT_EQ(textAt("constraints", ck[0], "Name").substr(0, 2), "CK");
  EXPECT_EQ(lines(id), (std::vector<std::pair<int64_t, std::string>>{{1, "a > 0"}}));
  auto cc = rowsWhere("constraintcols", "ConstraintId", id);
  ASSERT_EQ(cc.size(), 1u);
  // Column a is the first of the table, hence 1. A check has no key order, so KeySeq stays null.
  EXPECT_EQ(intAt("constraintcols", cc[0], "ColNo"), 1);
  EXPECT_TRUE(cell("constraintcols", cc[0], "KeySeq").null);
  auto deps = rowsWhere("qepdeps", "QepId", 7001);
  ASSERT_EQ(deps.size(), 1u);
  EXPECT_EQ(textAt("qepdeps", deps[0], "Type"), "C");
  EXPECT_EQ(intAt("qepdeps", deps[0], "objectId"), id);
  expectClean();
}

TEST_F(Check, TableChecksNewestFirstWithoutColumnRows) {
  ASSERT_EQ(create("create table s.t (a int, b int, constraint first check (a < b), "
                   "constraint second check (b  <>  a))"),
            10006)
      << last_.text;
  auto ck = checks();
  ASSERT_EQ(ck.size(), 2u);
  // The constraint written last in the statement comes first in the catalog. Code that pairs rows
  // with the statement's clauses must not assume source order.
  EXPECT_EQ(textAt("constraints", ck[0], "Name"), "SECOND");
  EXPECT_EQ(textAt("constraints", ck[1], "Name"), "FIRST");
  // The double blanks inside the condition survive, since blanks are dropped at its ends but not
  // within it.
  EXPECT_EQ(lines(intAt("constraints", ck[0], "ConstraintId")),
            (std::vector<std::pair<int64_t, std::string>>{{1, "b  <>  a"}}));
  // Unlike the check attached to a column, a table check leaves no constraintcols row, even though
  // both conditions name columns.
  for (const CatFakeRow& r : ck)
    EXPECT_TRUE(rowsWhere("constraintcols", "ConstraintId", intAt("constraints", r, "ConstraintId")).empty());
  EXPECT_EQ(ddlCompileRecord().texts.size(), 2u);
}

TEST_F(Check, LongConditionsAreCutInto80CharacterRows) {
  std::string cond;
  // Builds 161 characters, one more than two full rows, so the cut must give 80, 80 and 1.
  for (int i = 0; cond.size() < 161; i++) cond += std::string(1, static_cast<char>('a' + i % 26));
  cond[40] = ' ';  // inner blanks are kept
  ddlStoreCheckText(&env_, cond.c_str(), 55);
  const auto got = lines(55);
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0], (std::pair<int64_t, std::string>{1, cond.substr(0, 80)}));
  EXPECT_EQ(got[1], (std::pair<int64_t, std::string>{2, cond.substr(80, 80)}));
  EXPECT_EQ(got[2], (std::pair<int64_t, std::string>{3, cond.substr(160)}));
  // Exactly 80 characters fill one row and must not leave an empty second one behind.
  ddlStoreCheckText(&env_, std::string(80, 'x').c_str(), 56);
  EXPECT_EQ(lines(56).size(), 1u);
}

TEST_F(Check, DelimitedNamesAreQuotedInTheViolationQuery) {
  // The schema has a blank in its name, and the table name holds a quote and a dot. The quote must
  // be doubled again in the query, or the text would not parse back to the same table.
  addSchema("MY S", 21, 42);
  ASSERT_EQ(create("create table \"MY S\".\"A\"\"B.C\" (a int check (a > 0))"), 10006) << last_.text;
  EXPECT_EQ(ddlCompileRecord().texts,
            (std::vector<std::string>{"select count(*) from \"MY S\".\"A\"\"B.C\" where  NOT (a > 0)"}));
}

TEST_F(Check, RefusalsBeforeAnythingIsWritten) {
  // The condition alone is 5 + 32800 + 10 = 32815 characters, already over 32768 before the select
  // is put in front. The blanks lie inside it, so trimming the ends cannot shorten it.
  const std::string longCond = "a > 0" + std::string(32800, ' ') + " and a < 9";
  const struct {
    std::string what, sql;
    int64_t code;
    const char* sqlstate;
    const char* message;
  } cases[] = {
      {"query over 32768", "create table s.t (a int, check (" + longCond + "))", -279, "42000",
       "check condition too long"},
      {"EXISTS in a column check", "create table s.t (a int check (exists (select * from s.p)))", -64, "0A000",
       nullptr},
      {"IN (SELECT) in a table check", "create table s.t (a int, check (a in (select a from s.p)))", -64, "0A000",
       nullptr},
      {"a scalar sub-query", "create table s.t (a int, check (a > (select max(a) from s.p)))", -64, "0A000",
       nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Sizes are taken anew for each case, because the fixture's own rows are already in these
    // catalogs.
    const size_t tables = catFakeTable("tables").size(), columns = catFakeTable("columns").size();
    EXPECT_EQ(create(c.sql), c.code);
    EXPECT_EQ(standinLastCond().sqlstate, c.sqlstate);
    if (c.message) {
      EXPECT_STREQ(env_.errvl1, c.message);
    }
    EXPECT_EQ(catFakeTable("tables").size(), tables);
    EXPECT_EQ(catFakeTable("columns").size(), columns);
    // An empty compile record shows that the refusal comes before the violation query is compiled,
    // and so before the relation is made.
    EXPECT_TRUE(ddlCompileRecord().texts.empty());
    EXPECT_TRUE(calls("rel_create_rel").empty());
  }
}

TEST_F(Check, ANameOver128IsRefused) {
  // The lexer refuses such names; the descriptor's own check stands behind it.
  char name[130];
  memset(name, 'k', 129);
  name[129] = '\0';
  const char sql[] = "a > 0";
  // The node is built by hand: slot 2 holds the name's address, and the final 5 is the length of
  // the condition in sql.
  const int64_t node[6] = {2038, 0, reinterpret_cast<int64_t>(name), 0, 0, 5};
  ddlTabDesc t = named("S", "T");
  Raised r = run([&] { ddlBldCondition(&env_, node, &t, nullptr, sql); });
  EXPECT_EQ(r.code, -279);
  EXPECT_EQ(r.text, "constraint name too long");
  EXPECT_STREQ(env_.errvl1, "constraint name too long");
  EXPECT_EQ(standinLastCond().sqlstate, "42000");
  EXPECT_EQ(t.pstChkDesc, nullptr);
  // Shortens the same buffer to 128 characters, the longest name accepted. The node still points
  // at it, so the second call sees the shorter name.
  name[128] = '\0';
  run([&] { ddlBldCondition(&env_, node, &t, nullptr, sql); });
  ASSERT_NE(t.pstChkDesc, nullptr);
  EXPECT_STREQ(t.pstChkDesc->pszChkCond, "a > 0");
  EXPECT_FALSE(t.pstChkDesc->bColumn);
}

TEST_F(Check, ProcessCheckConditionAnswersItsPlanRecord) {
  ddlTabDesc t = named("S", "T");
  t.TableId = 777;
  t.SchemaId = kSchemaS;
  ddlCheckDesc c{};
  c.pszCheckName = text("ck_direct");
  c.pszChkCond = text("x <> 1");
  qepCheckDesc* q = ddlProcessCheckCondition(&env_, &c, &t);
  ASSERT_NE(q, nullptr);
  EXPECT_EQ(q->QepId, 7001);
  // The record carries one constraint id, with a zero in the slot after it.
  EXPECT_EQ(q->CheckId[1], 0);
  auto rows = rowsWhere("constraints", "ConstraintId", q->CheckId[0]);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(textAt("constraints", rows[0], "Name"), "CK_DIRECT");
  // The same name again on the table: refused, nothing compiled twice into rows.
  EXPECT_EQ(run([&] { ddlProcessCheckCondition(&env_, &c, &t); }).code, -18);
  EXPECT_EQ(standinLastCond().sqlstate, "J0400");
}

}  // namespace
