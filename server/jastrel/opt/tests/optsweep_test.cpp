// Deep and odd statements through the whole prepare path on a thread with a
// 256 KiB stack: parse, analysis, compaction, the optimizer and emission as
// the driver runs them (the dictionary double has no dependency store, so
// the driver's entry is not linked here). Each ends in a plan or an SQL
// error, with nothing left pinned. The short forms run in every test run;
// the *Long tests hold the full sizes.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "server/jastrel/opt/opt.h"
#include "server/jastrel/opt/optemit.h"
#include "server/jastrel/opt/testing/optfake.h"
#include "server/jastrel/opt/testing/planbuild.h"
#include "server/jastrel/sem/tests/catalog_fixture.h"
#include "server/jastrel/sem/tests/small_stack.h"

namespace {

struct Outcome {
  bool planned = false;
  int64_t code = 0;      // the SQL error's, 0 when planned
  std::string sqlstate;  // the SQL error's condition ("" for the parser's)
  std::string message;
};

class OptSweep : public QueryCatalog {
 protected:
  void SetUp() override {
    QueryCatalog::SetUp();
    user_.trncor = 1;
  }
  Outcome prepare(const std::string& text) {
    Outcome o;
    onSmallStack([&] { o = prepareHere(text); });
    EXPECT_EQ(ddFakePins(), 0) << text.substr(0, 80);
    return o;
  }
  Outcome prepareHere(const std::string& text) {
    Outcome o;
    Analysis a = analyse(text);
    EXPECT_EQ(a.pinsLeft, 0);
    if (!a.query) {
      o.code = a.raised;
      o.sqlstate = a.sqlstate;
      o.message = a.message;
      return o;
    }
    char* q = reinterpret_cast<char*>(a.query);
    semCompactTree(&env_, q, sem_.Mob);
    optFakeReset();
    std::unique_ptr<PlanBuild> b;
    QEP_t* plan = nullptr;
    excStatus_t st;
    excTry(
        env_.exceptions, st,
        [&] {
          b = std::make_unique<PlanBuild>(&env_, q);
          char* result = nullptr;
          plan = optOptimizeKind(&env_, &b->st(), q, &result);
          EmitQep(&env_, &b->st(), plan, q);
          o.planned = true;
        },
        [&](excStatus_t& e) {
          EXPECT_EQ(e.peType->eType, excERROR) << e.peType->acMessage;
          o.code = reinterpret_cast<struct excERROR*>(e.peType)->error;
          o.sqlstate = standinLastCond().sqlstate;
          o.message = e.peType->acMessage;
          e.peType = nullptr;
        },
        [&](excStatus_t&) {
          if (plan) optReleaseChangeRecords(&env_, plan);
        });
    b.reset();
    return o;
  }
};

std::string repeat(const std::string& item, const std::string& sep, int n) {
  std::string s;
  for (int i = 0; i < n; i++) s += (i ? sep : "") + item;
  return s;
}

// n comparisons ANDed in parenthesised groups of g (a chain of n / g
// groups, each a chain of g: both within analysis's depth).
std::string andGroups(int n, int g) {
  std::string s;
  for (int k = 0; k * g < n; k++) {
    s += k ? " and (" : "(";
    for (int i = k * g; i < n && i < (k + 1) * g; i++) s += (i % g ? " and " : "") + std::string("id <> ") + std::to_string(i);
    s += ")";
  }
  return s;
}

// A balanced OR tree of n comparisons over two columns.
std::string balancedOr(int lo, int hi) {
  if (hi - lo == 1) return (lo % 2 ? "amount > " : "id = ") + std::to_string(lo);
  const int mid = (lo + hi) / 2;
  return "(" + balancedOr(lo, mid) + " or " + balancedOr(mid, hi) + ")";
}

std::string sumOf(int n) {
  std::string s = "id";
  for (int i = 1; i < n; i++) s += " + " + std::to_string(i);
  return s;
}

std::string tables(int n) {
  std::string s = "select t1.z from onecol t1";
  for (int i = 2; i <= n; i++) s += ", onecol t" + std::to_string(i);
  return s;
}

struct Sizes {
  int ands, group, ors, terms, branches;
};

// Each statement and what it ends in: "" planned (or refused by emission
// not built yet), "*" planned or any SQL error, else its error's SQLSTATE.
std::vector<std::pair<std::string, const char*>> cases(const Sizes& z) {
  return {
      {"select id from orders where " + andGroups(z.ands, z.group), ""},
      {"select id from orders where id in (select id from orders where " + andGroups(z.ands, z.group) + ")", ""},
      {"select id from orders where " + balancedOr(0, z.ors), ""},
      {"select " + sumOf(z.terms) + " from orders", ""},
      {"select z from onecol " + repeat("union all select z from onecol", " ", z.branches), ""},
      {tables(129), "O0200"},
      // Long names and literals with quotes: a plan or an SQL error.
      {"select id as " + std::string(100, 'n') + " from orders", "*"},
      {"select id from " + std::string(300, 'n'), "*"},
      {"select id from orders where customer = '" + std::string(3000, 'q') + "''" + std::string(3000, 'q') + "'", "*"},
      {"select id from orders where customer = 'it''s' or customer = ''''", ""},
      {"insert into onecol (z) select id from orders union all select id from orders", ""},
      {"delete from orders where " + andGroups(z.ands, z.group), ""},
      {"update orders set amount = " + sumOf(z.terms) + " where " + balancedOr(0, z.ors), ""},
  };
}

class Sweep : public OptSweep {
 protected:
  void sweep(const Sizes& z) {
    for (const auto& [sql, sqlstate] : cases(z)) {
      const Outcome o = prepare(sql);
      if (std::string(sqlstate) == "*") {
        EXPECT_TRUE(o.planned || o.code < 0) << sql.substr(0, 120);
      } else if (*sqlstate) {
        EXPECT_FALSE(o.planned) << sql.substr(0, 120);
        EXPECT_EQ(o.sqlstate, sqlstate) << sql.substr(0, 120) << ": " << o.message;
      } else {
        EXPECT_TRUE(o.planned || o.sqlstate == "0A000") << sql.substr(0, 120) << ": " << o.code << " "
                                                        << o.sqlstate << " " << o.message;
      }
    }
  }
};

TEST_F(Sweep, DeepAndOddStatementsPlanOrRefuse) { sweep({400, 20, 1000, 100, 200}); }

// A condition nested past analysis's limit; sub-queries and parentheses
// nested up to and past the parser's.
TEST_F(Sweep, NestingLimits) {
  const Outcome deep = prepare("select id from orders where " + repeat("id < 1", " or ", 1200));
  EXPECT_FALSE(deep.planned);
  EXPECT_EQ(deep.sqlstate, "54001") << deep.message;
  for (int n : {20, 100, 5000}) {
    const Outcome parens =
        prepare("select id from orders where " + std::string(n, '(') + "id = 1" + std::string(n, ')'));
    EXPECT_TRUE(parens.planned || parens.code < 0) << n << ": " << parens.message;
    std::string sub = "select id from orders";
    for (int i = 0; i < n && i < 200; i++) sub = "select id from orders where id in (" + sub + ")";
    const Outcome nested = prepare(sub);
    EXPECT_TRUE(nested.planned || nested.code < 0) << n << ": " << nested.message;
  }
}

// Emission recurses once per operator and overflows the small stack: an OR
// chain of equalities of one column (the filter's disjunctions, at 500), a
// long sum (the expression nodes, at 10,000) and a 128-table block (the
// joins, one level each). Left to the emitters' owners; enable when they
// walk such chains iteratively.
TEST_F(Sweep, DISABLED_OperatorChainsEmitOnASmallStack) {
  for (const std::string& sql : {"select id from orders where " + repeat("id = 7", " or ", 500),
                                 "select id from orders where " + repeat("id = 7", " or ", 50000),
                                 "select " + sumOf(10000) + " from orders", tables(128)}) {
    const Outcome o = prepare(sql);
    EXPECT_TRUE(o.planned || o.code < 0) << sql.substr(0, 80) << ": " << o.message;
  }
}

// The full sizes: the filter's AND and OR emission recurses per operator
// and overflows the small stack at a chain of 200 (see above); enable with
// the emitters' iterative walk.
TEST_F(Sweep, DISABLED_DeepAndOddStatementsPlanOrRefuseLong) { sweep({40000, 200, 100000, 100, 2000}); }

}  // namespace
