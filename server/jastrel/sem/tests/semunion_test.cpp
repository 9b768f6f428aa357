// UNION and UNION ALL: the grouping of members into union nodes, the
// profile's unified types and names, the clauses only the last member may
// carry, and the members of an INSERT ... SELECT.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "server/jastrel/sem/analysis/semqueryint.h"
#include "server/jastrel/sem/tests/catalog_fixture.h"
#include "server/jastrel/sem/tree/semtags.h"
#include "server/jastrel/util/corvane/corvane.h"

namespace {

using Unions = QueryCatalog;

TEST_F(Unions, Goldens) {
  checkGoldenFile("unions", goldens({
      {"select id from orders union all select id from customers", true},
      {"select id from orders union select id from customers union all select id from hr.orders", false},
      {"select id, customer from orders union select 1, name from customers", false},
      {"select id from hr.orders union select id from orders", false},
      {"select id from orders union select id from customers order by 1", false},
      {"select id from orders union select id from customers order by id", false},
      {"(select id from orders order by id) union select id from customers", false},
      {"(select id from orders with sample of 10) union select id from customers", false},
      {"(select id from orders fetch first 3 only) union select id from customers", false},
      {"select id, customer from orders union select id from customers", false},
      {"insert into customers (name) select customer from orders union select name from customers", false},
  }));
}

// The member table of a union node: links relative to their own word, 0 for
// the outermost block.
std::vector<const XLONG*> members(const XLONG* u) {
  std::vector<const XLONG*> out;
  const XLONG* table = semLinked(u, semUNION_rpQueryTable);
  for (XLONG i = 0; i < u[semUNION_nItems]; ++i) out.push_back(table[i] ? semLinked(&table[i], 0) : nullptr);
  return out;
}

TEST_F(Unions, Grouping) {
  const char* a = "select id from orders";
  const char* b = "select id from customers";
  const char* c = "select id from hr.orders";
  // A UNION B UNION ALL C: UNION ALL over (UNION (A, B), C).
  Analysis x = analyse(std::string(a) + " union " + b + " union all " + c);
  ASSERT_NE(x.query, nullptr) << x.message;
  const XLONG* top = semLinked(x.query, semQUERY_rpUnionExpr);
  ASSERT_EQ(top[semUNION_op], 333);
  std::vector<const XLONG*> m = members(top);
  ASSERT_EQ(m.size(), 2u);
  EXPECT_EQ(m[1], nullptr);
  ASSERT_EQ(m[0][semUNION_op], 303);
  std::vector<const XLONG*> inner = members(m[0]);
  ASSERT_EQ(inner.size(), 2u);
  EXPECT_EQ(semLinked(inner[0], semQUERY_rpFrom)[semTABLE_obid], cat::ORDERS);
  EXPECT_EQ(semLinked(inner[1], semQUERY_rpFrom)[semTABLE_obid], cat::CUSTOMERS);
  // Members numbered from the statement's counter, in the order analysed.
  EXPECT_EQ(x.query[semQUERY_qsn], -3);  // the counter
  EXPECT_EQ(inner[0][semQUERY_qsn], -1);
  EXPECT_EQ(inner[1][semQUERY_qsn], -2);

  // A UNION ALL B UNION C: one UNION over three.
  x = analyse(std::string(a) + " union all " + b + " union " + c);
  ASSERT_NE(x.query, nullptr) << x.message;
  top = semLinked(x.query, semQUERY_rpUnionExpr);
  EXPECT_EQ(top[semUNION_op], 303);
  m = members(top);
  ASSERT_EQ(m.size(), 3u);
  EXPECT_EQ(m[2], nullptr);

  // A UNION ALL B: A's block, then 0.
  x = analyse(std::string(a) + " union all " + b);
  ASSERT_NE(x.query, nullptr) << x.message;
  top = semLinked(x.query, semQUERY_rpUnionExpr);
  EXPECT_EQ(top[semUNION_op], 333);
  m = members(top);
  ASSERT_EQ(m.size(), 2u);
  EXPECT_EQ(semLinked(m[0], semQUERY_rpFrom)[semTABLE_obid], cat::ORDERS);
  EXPECT_EQ(m[1], nullptr);
  EXPECT_EQ(x.pinsLeft, 0);
}

// The union's ORDER BY by position orders the outermost block's result
// columns; a position beyond them is refused.
TEST_F(Unions, OrderByPosition) {
  Analysis x = analyse("select id, customer from orders union select id, name from customers order by 2 desc, 1");
  ASSERT_NE(x.query, nullptr) << x.message;
  const XLONG* o = semLinked(x.query, semQUERY_rpOrderBy);
  ASSERT_NE(o, nullptr);
  EXPECT_EQ(o[semGROUPBY_projPos], 2);
  EXPECT_EQ(o[semGROUPBY_colSpecd], 2125);
  EXPECT_EQ(o[semGROUPBY_ascDesc], 116);
  o = semLinked(o, semGROUPBY_next);
  ASSERT_NE(o, nullptr);
  EXPECT_EQ(o[semGROUPBY_projPos], 1);
  EXPECT_EQ(o[semGROUPBY_ascDesc], 114);
  EXPECT_EQ(semLinked(o, semGROUPBY_next), nullptr);
  x = analyse("select id from orders union select id from customers order by 2");
  EXPECT_EQ(x.raised, -30);
  EXPECT_EQ(x.sqlstate, "50500");
}

// SMALLINT against INTEGER: the comparison type with its default domain; a
// constant of the last member wrapped to it; headings common or numbered.
TEST_F(Unions, UnifiedTypesAndNames) {
  Analysis x = analyse("select id, customer from orders union select 1, name from customers");
  ASSERT_NE(x.query, nullptr) << x.message;
  x = analyse("select id, clerk from hr.orders union select 7, region from customers");
  ASSERT_NE(x.query, nullptr) << x.message;
  const XLONG* p0 = semLinked(x.query, semQUERY_rpProj);
  const XLONG* p1 = semLinked(p0, semPROJNODE_next);
  // SMALLINT against a SMALLINT constant; CHAR(10) against CHAR(2).
  EXPECT_EQ(p0[semPROJNODE_type], smallintT);
  EXPECT_STREQ(semTableText(p0, semPROJNODE_rpszHeading), "1");
  EXPECT_EQ(p1[semPROJNODE_type], characterT | 10);
  EXPECT_STREQ(semTableText(p1, semPROJNODE_rpszHeading), "2");

  // A member's column converted to the widened type is no plain column any
  // more: its heading is its position, which the profile then takes.
  x = analyse("select id from hr.orders union select id from orders");
  ASSERT_NE(x.query, nullptr) << x.message;
  const XLONG* p = semLinked(x.query, semQUERY_rpProj);
  EXPECT_EQ(p[semPROJNODE_type], integerT);
  EXPECT_EQ(p[semPROJNODE_domain], static_cast<XLONG>(utlGetDomainId(&env_, integerT)));
  EXPECT_STREQ(semTableText(p, semPROJNODE_rpszHeading), "1");
  const XLONG* up = semLinked(semLinked(x.query, semQUERY_rpUnionExpr), semUNION_rpProj);
  EXPECT_EQ(up[semPROJNODE_type], integerT);
  x = analyse("select id from customers union select id from orders");
  ASSERT_NE(x.query, nullptr) << x.message;
  EXPECT_STREQ(semTableText(semLinked(x.query, semQUERY_rpProj), semPROJNODE_rpszHeading), "ID");

  // The last member's constant: kept when of the unified type, else wrapped.
  x = analyse("select id from hr.orders union select 5 from customers");
  ASSERT_NE(x.query, nullptr) << x.message;
  p = semLinked(x.query, semQUERY_rpProj);
  EXPECT_EQ(p[semPROJNODE_tag], 2195);
  x = analyse("select id from orders union select 1.5 from customers");
  ASSERT_NE(x.query, nullptr) << x.message;
  p = semLinked(x.query, semQUERY_rpProj);
  EXPECT_EQ(p[semPROJNODE_tag], 2125);
  const XLONG* wrap = semLinked(p, semPROJEXPR_rpExpr);
  EXPECT_EQ(wrap[semPSM_EXPR_tag], semTAG_PSM_EXPR);
  EXPECT_EQ(wrap[semPSM_EXPR_dataType], p[semPROJNODE_type]);
  EXPECT_NE(p[semPROJNODE_type], semLinked(wrap, semPSM_EXPR_rpExpr)[semPCON_type]);
}

// String members: VARCHAR of the larger length when any member varies,
// whichever member is the last; CHAR members alone stay CHAR. The
// outermost block and the union node agree.
TEST_F(Unions, StringMembersGiveOneTypeInEitherOrder) {
  const struct {
    const char* sql;
    WdbDataType type;
  } cases[] = {
      {"select customer from orders union select name from customers", varcharT | 40},
      {"select name from customers union select customer from orders", varcharT | 40},
      {"select region from customers union select note from orders", varcharT | 100},
      {"select note from orders union all select region from customers", varcharT | 100},
      {"select region from customers union select note from orders union select clerk from hr.orders", varcharT | 100},
      {"select note from orders union select 'abc' from customers", varcharT | 100},
      {"select 'abc' from customers union select note from orders", varcharT | 100},
      {"select clerk from hr.orders union select customer from orders", characterT | 20},
      {"select region from customers union select clerk from hr.orders", characterT | 10},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sql);
    Analysis x = analyse(c.sql);
    ASSERT_NE(x.query, nullptr) << x.message;
    EXPECT_EQ(semLinked(x.query, semQUERY_rpProj)[semPROJNODE_type], c.type);
    const XLONG* up = semLinked(semLinked(x.query, semQUERY_rpUnionExpr), semUNION_rpProj);
    EXPECT_EQ(up[semPROJNODE_type], c.type);
  }
}

// Every member of an INSERT ... SELECT is checked against the target's
// columns and ends with its own copy of the default projections.
TEST_F(Unions, InsertSelectMembers) {
  Analysis x = analyse("insert into customers (name) select customer from orders union select name from customers");
  ASSERT_NE(x.query, nullptr) << x.message;
  EXPECT_EQ(x.query[semQUERY_nProjFields], 3);
  std::vector<const XLONG*> m = members(semLinked(x.query, semQUERY_rpUnionExpr));
  ASSERT_EQ(m.size(), 2u);
  const XLONG* member = m[0];
  EXPECT_EQ(member[semQUERY_nProjFields], 3);
  std::vector<const XLONG*> own, outer;
  for (const XLONG* p = semLinked(member, semQUERY_rpProj); p; p = semLinked(p, semPROJNODE_next)) own.push_back(p);
  for (const XLONG* p = semLinked(x.query, semQUERY_rpProj); p; p = semLinked(p, semPROJNODE_next)) outer.push_back(p);
  ASSERT_EQ(own.size(), 3u);
  ASSERT_EQ(outer.size(), 3u);
  for (size_t i = 1; i < 3; ++i) {
    EXPECT_NE(own[i], outer[i]);
    EXPECT_EQ(semLinked(own[i], semPROJNODE_rpArg), semLinked(outer[i], semPROJNODE_rpArg));
  }
  // The target's type holds: a CHAR(20) value fits VARCHAR(40), a member's
  // refused value is refused.
  EXPECT_EQ(outer[0][semPROJNODE_type], varcharT | 40);
  x = analyse("insert into customers (name) select customer from orders union select id from customers");
  EXPECT_EQ(x.raised, -11);
  EXPECT_EQ(x.pinsLeft, 0);
}

}  // namespace
