// Domain queries: the one-column block over the domain, its type from the
// domain's data type name, the refusals and the USAGE right.
#include <gtest/gtest.h>

#include <cstring>

#include "server/jastrel/dd/testing/ddfake.h"
#include "server/jastrel/ddl/coldefault.h"
#include "server/jastrel/sem/analysis/semqueryint.h"
#include "server/jastrel/sem/tests/catalog_fixture.h"
#include "server/jastrel/util/corvane/corvane.h"

namespace {

// Analyses SELECT DOMAIN statements against the catalog fixture and checks the outcome three ways:
// whole trees against a golden file, chosen words of the resulting block, and the error fields of
// a refusal. A statement goes through analyse, whose result carries either the block in query or
// the raised code with its message and sqlstate. The block tests follow links from the query to
// its table, projection and symbol nodes. The rights test changes the user, the grants and the
// security switches between analyses, so its steps depend on their order. The last test calls the
// type name lookup directly, without a statement.
constexpr int64_t kAmounts = cat::AMOUNTS, kSalesSchema = 1, kCreator = 1;

// The catalog fixture's domains of schema SALES.
using Domains = QueryCatalog;

TEST_F(Domains, Goldens) {
  checkGoldenFile("domains", goldens({
      {"select domain count from amounts", true},
      {"select domain max (10) from amounts", false},
      {"select domain min from sales.names", false},
      {"select domain values from Names", true},
      {"select domain count from nothere", false},
      {"select domain values from pics", false},
      {"select domain values from flags", false},
      {"select domain count from nodb.sales.amounts", false},
  }));
}

TEST_F(Domains, BlockWords) {
  // The id of the built-in unsigned domain is looked up at run time, because a COUNT result is
  // typed by that domain and not by the one queried.
  const DID unsignedDomain = utlGetDomainId(&env_, unsignedT);
  // One row per statement: count is the number in parentheses, so max (10) expects 10 and a plain
  // max expects 0. MIN, MAX and VALUES take the type of the domain itself, as with amounts and its
  // decimal (10, 2).
  const struct {
    const char* text;
    XLONG quantifier, count;
    WdbDataType type;
    XLONG domain;
    const char* heading;
  } cases[] = {
      {"select domain count from amounts", 1102, 0, unsignedT, static_cast<XLONG>(unsignedDomain), "COUNT"},
      {"select domain max (10) from amounts", 1103, 10, semMakeDecimal(10, 2), kAmounts, "MAX"},
      {"select domain max from amounts", 1103, 0, semMakeDecimal(10, 2), kAmounts, "MAX"},
      {"select domain min (3) from names", 1104, 3, varcharT | 40, 302, "MIN"},
      {"select domain values from names", 1121, 0, varcharT | 40, 302, "VALUE"},
      {"select domain values from \"_STRING_X\"", 1121, 0, varcharT | 4056, 303, "VALUE"},
      // Length 0 and the scale, as the rule has it.
      {"select domain values from rates", 1121, 0, semMakeDecimal(0, 3), 304, "VALUE"},
  };
  for (const auto& c : cases) {
    Analysis a = analyse(c.text);
    // The assertion leaves the whole test at the first statement without a block, since the checks
    // below read through q.
    ASSERT_NE(a.query, nullptr) << c.text << ": " << a.message;
    EXPECT_EQ(a.pinsLeft, 0);
    const XLONG* q = a.query;
    EXPECT_EQ(q[semQUERY_tag], 2014);
    EXPECT_EQ(q[semQUERY_quantifier], c.quantifier) << c.text;
    // For a domain query this word carries the number in parentheses, not a nesting depth: min (3)
    // leaves 3 here.
    EXPECT_EQ(q[semQUERY_nOuterRefDepth], c.count) << c.text;
    EXPECT_EQ(q[semQUERY_nProjFields], 1);
    EXPECT_EQ(q[semQUERY_nTins], 1);
    const XLONG* t = semLinked(q, semQUERY_rpFrom);
    ASSERT_NE(t, nullptr);
    EXPECT_STREQ(semTableText(t, semTABLE_rpszTableName), "_$");
    const XLONG* p = semLinked(q, semQUERY_rpProj);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p[semPROJNODE_type], c.type) << c.text;
    EXPECT_EQ(p[semPROJNODE_domain], c.domain) << c.text;
    EXPECT_STREQ(semTableText(p, semPROJNODE_rpszHeading), c.heading);
    const auto* sym = reinterpret_cast<const semCSTNode_t*>(semLinked(q, semQUERY_rpCSL));
    ASSERT_NE(sym, nullptr);
    // The symbol keeps the queried domain even where the projection does not. For COUNT over
    // amounts the projection carries the unsigned domain while the symbol still names kAmounts; in
    // the other rows both agree.
    EXPECT_EQ(sym->DomainId, c.domain == static_cast<XLONG>(unsignedDomain) ? kAmounts : c.domain);
    // Both bits, 0x800 and 0x80, must be set; other flags may be present.
    EXPECT_EQ(sym->lFlag & 0x880, 0x880);
  }
}

// The USAGE right, looked for on the schema (owning it counts) and on the
// domain, PUBLIC's before the user's; the creator, security off and a
// system request need none. A statement that passes meets the statement
// privilege check, which the pseudo table's column passes.
TEST_F(Domains, UsageRight) {
  const char* text = "select domain count from amounts";
  env_.secuoff = 0;
  // Runs the same statement as the given user. The pin and sysman checks apply to refusals as well
  // as to successes, so a raised error must also release what the analysis pinned.
  auto outcome = [&](int64_t user) {
    user_.userID = user;
    Analysis a = analyse(text);
    EXPECT_EQ(a.pinsLeft, 0) << user;
    EXPECT_TRUE(a.sysmanKept) << user;
    return a;
  };
  auto passes = [&](int64_t user) {
    Analysis a = outcome(user);
    return a.raised == 0;
  };
  EXPECT_TRUE(passes(kCreator));
  // User 7 has no grant yet, so this must run before the grant to user 0 below.
  Analysis refused = outcome(7);
  EXPECT_EQ(refused.raised, -91);
  EXPECT_EQ(refused.message, "User does not have usage privilege");
  EXPECT_EQ(refused.sqlstate, "54500");
  EXPECT_EQ(refused.objtype, 5);
  EXPECT_EQ(refused.objname, "AMOUNTS");

  ddFakeAddPriv(&env_, semDomainObj, 8, kAmounts, 0, ddPRIV_USAGE);
  EXPECT_TRUE(passes(8));
  ddFakeAddPriv(&env_, semSchemaObj, 9, kSalesSchema, 0, ddPRIV_OWNER);
  EXPECT_TRUE(passes(9));
  // A right on the schema does not count by itself: SELECT leaves user 10 refused, where OWNER let
  // user 9 through.
  ddFakeAddPriv(&env_, semSchemaObj, 10, kSalesSchema, 0, ddPRIV_SELECT);
  EXPECT_FALSE(passes(10));
  // Grants accumulate, and this one goes to user 0, which stands for PUBLIC. It comes after the
  // refusals because it opens the domain to users without a grant of their own: user 7, refused
  // above, now passes.
  ddFakeAddPriv(&env_, semDomainObj, 0, kAmounts, 0, ddPRIV_USAGE);
  EXPECT_TRUE(passes(7));

  env_.secuoff = 1;
  EXPECT_NE(outcome(11).query, nullptr);
  env_.secuoff = 0;
  env_.sysman = 1;
  EXPECT_NE(outcome(11).query, nullptr);
}

TEST_F(Domains, InternalTypeNames) {
  const struct {
    const char* name;
    int64_t number;
  } known[] = {{"SMALLINT", 1}, {"integer", 2}, {"FLOAT", 3},    {"DATE", 4},      {"CHARACTER", 6},
               {"TIMESTAMP", 11}, {"TIME", 7}, {"DECIMAL", 8}, {"VARCHAR", 9},  {"REAL", 15},
               {"BLOB", 23},    {"UNSIGNED", 21}};
  ddlColDesc desc{};
  // The lower-case integer among the names shows that the lookup ignores case.
  for (const auto& k : known) {
    // Reset for each name, so a call that stores nothing cannot pass on the previous number.
    int64_t got = 0;
    ASSERT_EQ(attempt([&] { got = ddlGetInternalType(&env_, k.name, 0, &desc, "T"); }).raised, 0) << k.name;
    EXPECT_EQ(got, k.number) << k.name;
  }
  // Both names raise the same code and sqlstate, so the message alone tells a recognised but
  // unsupported type from an unknown one.
  for (const auto& [name, message] : {std::pair{"BOOLEAN", "Unsupported type"}, std::pair{"MONEY", "Unknown type"}}) {
    Analysis a = attempt([&] { ddlGetInternalType(&env_, name, 0, &desc, "T"); });
    EXPECT_EQ(a.raised, -64);
    EXPECT_EQ(a.message, message);
    EXPECT_EQ(a.sqlstate, "0A000");
    EXPECT_EQ(a.objtype, 1);
  }
}

}  // namespace
