/*
 * Runs whole statements through the fixture and checks the raised code, the kind, the last
 * condition and the root nodes the parser wrote. Nodes are read as arrays of int64_t: word 0 of a
 * root is its tag, and later words hold values or the addresses of further nodes, which is why the
 * casts recur. roots() answers for the latest run, in the order the roots were written, so a test
 * has to call run first and fetch the roots again after the next run.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "server/jastrel/prs/tests/grammar_cases.h"

namespace {

TEST_F(Grammar, AcceptanceTable) {
  for (const Case& c : kAccepted) {
    Outcome o = run(c.text);
    EXPECT_EQ(o.raised, 0) << c.text << ": " << o.message;
    EXPECT_EQ(o.kind, c.result) << c.text;
  }
  // In this table result is the code raised, while in kAccepted it is the kind of the statement. A
  // result of -65 goes with SQLSTATE 0A000; every other refusal in the table must give 42000.
  for (const Case& c : kRefused) {
    Outcome o = run(c.text);
    EXPECT_EQ(o.raised, c.result) << c.text;
    EXPECT_EQ(standinLastCond().sqlstate, c.result == -65 ? "0A000" : "42000") << c.text;
  }
}

TEST_F(Grammar, MoreThan32QueryBlocksAreRefused) {
  // The first block is in the INSERT itself, so the loop adds blocks - 1 unions: insert(32) has 31
  // of them and parses, and one union more raises -81.
  auto insert = [](int blocks) {
    std::string s = "insert into t select a from u";
    for (int i = 1; i < blocks; ++i) s += " union select a from u";
    return s;
  };
  EXPECT_EQ(run(insert(32)).raised, 0);
  EXPECT_EQ(run(insert(33)).raised, -81);
  EXPECT_EQ(standinLastCond().sqlstate, "42100");
}

TEST_F(Grammar, KeywordsReadAsNamesWhereNoKeywordFits) {
  const Case cases[] = {
      {"select order from t", 2014},                 // ORDER cannot start an item
      {"select a from table", 2014},                 // nor TABLE a table name
      {"select a only from t", 2014},                // FETCH's ONLY is a name elsewhere
      {"select a from t where first = 1", 2014},     // so is FIRST
      {"select a from t order by a fetch first 2 only", 2014},
      {"select a from t where b in (select c from u order by c) order by a", 2014},
      {"select a from t where where = 1", 2014},
      {"select a from t count", 2014},               // a correlation name
      {"select location, alias, unique from t", 2014},  // words of CREATE
      {"create table location (alias int)", 2010},
      {"select keep, deferred, change from t", 2014},  // words of SHUTDOWN
      {"shutdown immediate", 2502},
      {"select public, locations, at from t", 2014},   // words of grantees
      {"grant select on locations to at, public", 352},
      {"grant execute on procedure run to bind", 352}, // words of privileges
      {"select execute, bind from run", 2014},
      {"select a from t order", -20},                // ORDER may follow: kept a keyword
      {"select a from t where where 1", -20},        // a failure right after a retry
      {"select a from t order by", -20},
  };
  for (const Case& c : cases) {
    Outcome o = run(c.text);
    // The sign of result says what a row expects. "select a from t order" has -20, so that code
    // must be raised and the kind is not looked at; "shutdown immediate" has 2502, so nothing may
    // be raised and the kind must be 2502.
    EXPECT_EQ(o.raised, c.result < 0 ? c.result : 0) << c.text;
    if (o.raised == 0) {
      EXPECT_EQ(o.kind, c.result) << c.text;
    }
  }
}

TEST_F(Grammar, QueryIntoTableWritesTheQueryThenTheTable) {
  EXPECT_EQ(run("select * from t into u").kind, 2022);
  // One statement leaves two roots here, and the kind that run reports is the tag of the second
  // one.
  auto r = roots();
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[0][0], 2014);
  EXPECT_EQ(r[1][0], 2022);
}

TEST_F(Grammar, DomainQueryNamesItsItem) {
  run("select domain min(5) from d");
  const int64_t* r = roots().back();
  // Word 1 of the root leads to the item, and word 1 of the item to its operand. That operand word
  // is nonzero for min(5) and zero for the bare max below.
  const auto* min = reinterpret_cast<const int64_t*>(r[1]);
  EXPECT_EQ(min[0], 1104);
  EXPECT_NE(min[1], 0);
  run("select domain values from d");
  EXPECT_EQ(reinterpret_cast<const int64_t*>(roots().back()[1])[0], 1121);
  run("select domain max from d");
  EXPECT_EQ(reinterpret_cast<const int64_t*>(roots().back()[1])[1], 0);
}

TEST_F(Grammar, SessionStatementRoots) {
  run("shutdown deferred keep change 'x' set current");
  const int64_t* r = roots().back();
  EXPECT_EQ(r[1], 529);
  EXPECT_EQ(r[2], 1);
  // Word 3 holds the address of the quoted text, without its quotes, whereas the words around it
  // hold plain numbers.
  EXPECT_STREQ(reinterpret_cast<const char*>(r[3]), "x");
  EXPECT_EQ(r[4], 1);
  run("set transaction isolation level read committed read only");
  // The transaction options form a list that hangs from word 1 of the root. Each element links to
  // the next through its own word 1 and has its value in word 2, so the two values are 549 and
  // then 818.
  const auto* head = reinterpret_cast<const int64_t*>(roots().back()[1]);
  EXPECT_EQ(head[0], 2511);
  EXPECT_EQ(head[2], 549);
  EXPECT_EQ(reinterpret_cast<const int64_t*>(head[1])[2], 818);
}

TEST_F(Grammar, ViewsAndTablesFromQueriesWriteTheQueryFirst) {
  const Case cases[] = {
      {"create view v as select a from t order by a", 1059},
      {"create table t as select a from u", 2022},
  };
  // The kind is that of the creating statement although the query's root, 2014, is written before
  // it. The size is asserted first because r[1] is read below.
  for (const Case& c : cases) {
    EXPECT_EQ(run(c.text).kind, c.result) << c.text;
    auto r = roots();
    ASSERT_EQ(r.size(), 2u) << c.text;
    EXPECT_EQ(r[0][0], 2014) << c.text;
    EXPECT_EQ(r[0][12], 0) << c.text;  // the view's ORDER BY is dropped
    EXPECT_EQ(r[1][0], c.result) << c.text;
  }
  run("create table t (a boolean)");
  EXPECT_EQ(standinLastCond().sqlstate, "0A000");
  EXPECT_EQ(standinLastCond().text, "  Datatype not supported");
}

TEST_F(Grammar, GrantListsKeepTheirOwnTails) {
  run("grant select (a, b), update on t to u1, public with grant option");
  const int64_t* grant = roots().back();
  const auto* privs = reinterpret_cast<const int64_t*>(grant[1]);
  EXPECT_EQ(privs[2], 278);
  // Two steps through word 1 lead from privs to the node checked here, and a third leads to 288.
  // The zero in second[1] shows that the chain ends there and does not run on into the grantees,
  // which hang from grant[2].
  const auto* first = reinterpret_cast<const int64_t*>(reinterpret_cast<const int64_t*>(privs[1])[1]);
  EXPECT_EQ(first[0], 2217);
  const auto* second = reinterpret_cast<const int64_t*>(first[1]);
  EXPECT_EQ(second[0], 288);
  EXPECT_EQ(second[1], 0);
  EXPECT_EQ(reinterpret_cast<const int64_t*>(reinterpret_cast<const int64_t*>(grant[2])[1])[0], 1065);
  EXPECT_EQ(grant[3], 1);
}

TEST_F(Grammar, AlterTableRoots) {
  const char* text = "alter table t add column c int";
  run(text);
  const int64_t* r = roots().back();
  EXPECT_EQ(reinterpret_cast<const int64_t*>(r[2])[0], 2027);
  // Word 3 is the offset of the clause within the statement. "alter table t " has 14 characters,
  // so ADD starts at 14.
  EXPECT_EQ(r[3], static_cast<int64_t>(std::string(text).find("add")));
  run("alter table t dimension of d");
  r = roots().back();
  EXPECT_NE(r[1], 0);  // the table
  EXPECT_NE(r[3], 0);  // the dimension
  run("create domain d as char(10) collate latin01");
  r = roots().back();
  EXPECT_EQ(r[5], 2262);
  // The offset of the data type: "create domain d as " has 19 characters, so CHAR starts at 19.
  EXPECT_EQ(r[6], static_cast<int64_t>(std::string("create domain d as ").size()));
}

TEST_F(Grammar, DropBehaviours) {
  const Case cases[] = {
      {"drop table t", 2050},
      {"drop authorization u", 2050},
      {"drop authorization u preserve", 2232},
      {"drop schema s cascade", 2051},
  };
  // Here result is word 2 of the root, the drop behaviour, and not the kind. With no behaviour
  // word it is 2050; PRESERVE gives 2232 and CASCADE 2051.
  for (const Case& c : cases) {
    EXPECT_EQ(run(c.text).raised, 0) << c.text;
    EXPECT_EQ(roots().back()[2], c.result) << c.text;
  }
  run("drop full connection c");
  EXPECT_NE(roots().back()[3], 0);
}

TEST_F(Grammar, DmlRootsCarryTheirOwnText) {
  run("insert into t select a from u union select b from v  ;");
  auto r = roots();
  // Word 2 of the INSERT's root leads to the query block that holds the text in its word 7. A
  // DELETE has its text in word 7 of its own root.
  const auto* last = reinterpret_cast<const int64_t*>(r.back()[2]);
  // An INSERT's text starts at INSERT, kept in the union's last block.
  EXPECT_STREQ(reinterpret_cast<const char*>(last[7]), "insert into t select a from u union select b from v  ;");
  run("delete from t where a = 1");
  EXPECT_STREQ(reinterpret_cast<const char*>(roots().back()[7]), "delete from t where a = 1");
}

TEST_F(Grammar, OperatorsGroupByPrecedence) {
  // Negation is 0 - x: its operand is the right one.
  constexpr int64_t plus = 51, minus = 52, times = 53, concat = 1079;
  // Word 1 of an operator is its left operand and word 2 its right one. So "a - b - c" has the
  // inner minus in word 1, as (a - b) - c, while "a * b || c" has the concatenation in word 2, as
  // a * (b || c). The sign lies between the two: "- a * b" is (0 - a) * b, but "- a || b" is 0 -
  // (a || b).
  auto child = [](const int64_t* n, int w) { return reinterpret_cast<const int64_t*>(n[w]); };
  struct Grouping {
    const char* text;
    int64_t root;   // tag of the top operator
    int operand;    // word of the operand that holds the inner operator
    int64_t inner;  // its tag
  } groupings[] = {
      {"select a + b * c from t", plus, 2, times},    {"select a - b - c from t", minus, 1, minus},
      {"select a || b || c from t", concat, 1, concat}, {"select a * b || c from t", times, 2, concat},
      {"select a + b || c from t", plus, 2, concat},  {"select - a * b from t", times, 1, minus},
      {"select - a || b from t", minus, 2, concat},
  };
  for (const Grouping& g : groupings) {
    const int64_t* e = item(g.text);
    ASSERT_NE(e, nullptr) << g.text;
    EXPECT_EQ(e[0], g.root) << g.text;
    EXPECT_EQ(child(e, g.operand)[0], g.inner) << g.text;
  }
  const int64_t* neg = item("select - a from t");
  // The zero that negation subtracts from is a constant node of its own, of type smallint.
  EXPECT_EQ(child(neg, 1)[0], 1043);
  EXPECT_EQ(child(neg, 1)[1], smallintT);
  EXPECT_EQ(child(neg, 1)[3], 0);
}

TEST_F(Grammar, ConditionsGroupOrBelowAndBelowNot) {
  auto where = [&](const std::string& cond) {
    EXPECT_EQ(run("select a from t where " + cond).raised, 0) << cond;
    return reinterpret_cast<const int64_t*>(roots().back()[4]);
  };
  // The tags are taken from the simplest conditions instead of being written as numbers, so the
  // nested cases below check only the grouping.
  int64_t orTag = where("a = 1 or b = 2")[0], andTag = where("a = 1 and b = 2")[0];
  int64_t notTag = where("not a = 1")[0];
  EXPECT_NE(orTag, andTag);
  const int64_t* w = where("a = 1 or b = 2 and c = 3");
  EXPECT_EQ(w[0], orTag);
  EXPECT_EQ(reinterpret_cast<const int64_t*>(w[2])[0], andTag);
  w = where("not a = 1 and b = 2");
  EXPECT_EQ(w[0], andTag);
  EXPECT_EQ(reinterpret_cast<const int64_t*>(w[2])[0], notTag);
  // The first AND belongs to BETWEEN; the second must still join the two conditions at the top.
  w = where("x between 1 and 2 and c = 3");
  EXPECT_EQ(w[0], andTag);
}

TEST_F(Grammar, NestingStopsAtTheStackLimit) {
  auto nested = [](int depth) {
    return "select " + std::string(static_cast<size_t>(depth), '(') + "a" +
           std::string(static_cast<size_t>(depth), ')') + " from t";
  };
  // The two assertions establish what the bisection relies on. The first probe is at 500, and the
  // loop ends with hi == lo + 1, so lo is the deepest nesting that parses.
  int lo = 1, hi = 1000;  // lo parses, hi does not
  ASSERT_EQ(run(nested(lo)).raised, 0);
  ASSERT_EQ(run(nested(hi)).raised, -213);
  while (hi - lo > 1) {
    int mid = (lo + hi) / 2;
    (run(nested(mid)).raised == 0 ? lo : hi) = mid;
  }
  // Each parenthesis holds one state, beside the few of the query around it.
  EXPECT_GT(lo, 480);
  EXPECT_LT(lo, 500);
  // The last probe of the search may have been a depth that parses, so the failing depth is run
  // once more before errvl1 is read.
  EXPECT_EQ(run(nested(hi)).raised, -213);
  EXPECT_EQ(std::string(env_.errvl1).empty(), false);
}

// Mutations of the acceptance table for a few seconds (a longer run has the
// label long).
TEST_F(Grammar, FuzzedStatementsFailCleanly) { fuzz(kAccepted, 3); }

}  // namespace
