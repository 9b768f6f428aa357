// Deep and odd statements through the whole prepare path on a thread with a
// 256 KiB stack: parse, analysis, compaction, the optimizer and emission as
// the driver runs them (the dictionary double has no dependency store, so
// the driver's entry is not linked here). Each ends in a plan or an SQL
// error, with nothing left pinned. The short forms run in every test run;
// the *Long tests hold the full sizes.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "server/jastrel/opt/opt.h"
#include "server/jastrel/opt/gen/genemit.h"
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
  std::map<int64_t, int64_t> kinds;  // the plan's code nodes by kind
};

class OptSweep : public QueryCatalog {
 protected:
  void SetUp() override {
    QueryCatalog::SetUp();
    user_.trncor = 1;
  }
  Outcome prepare(const std::string& text, size_t stack = 256 * 1024) {
    Outcome o;
    onSmallStack([&] { o = prepareHere(text); }, stack);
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
          for (const optSegMem_t* m = b->st().Code.pstHead; m; m = m->pstNextMember) o.kinds[m->lType]++;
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

std::string nest(const std::string& open, const std::string& inner, const std::string& close, int n) {
  std::string s = inner;
  for (int i = 0; i < n; i++) s = open + s + close;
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
      {"select z from onecol " + repeat("union all select z from onecol", " ", z.branches),
       z.branches < 512 ? "" : "O0200"},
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

// Blocks nested inside one another, each form up to the parser's limit:
// analysis and emission recurse once per block and refuse the statement
// ("54001") when the thread's stack runs short, never overflow it.
TEST_F(Sweep, NestedBlocksPlanOrRefuseCleanly) {
  const char* forms[] = {
      "select id from orders where exists (@)",
      "select id from orders where id in (@)",
      "select id from orders where not exists (@)",
      "select id from orders where id = any (@)",
      "select (@) from orders",
      "select id from (@) d",
      "select id from orders where id = 1 or exists (@)",
      "select id from orders where id in (select id from orders union all @)",
  };
  for (const std::string form : forms) {
    const size_t at = form.find('@');
    auto nested = [&](int n) {
      std::string s = "select id from orders";
      for (int i = 0; i < n; i++) s = form.substr(0, at) + s + form.substr(at + 1);
      return s;
    };
    const Outcome shallow = prepare(nested(30));
    EXPECT_TRUE(shallow.planned) << form << ": " << shallow.sqlstate << " " << shallow.message;
    for (int n = 40; n <= 120; n += 5) {
      const Outcome o = prepare(nested(n));
      if (o.code < 0 && o.sqlstate.empty()) break;  // past the parser's limit
      EXPECT_TRUE(o.planned || o.sqlstate == "54001") << form << " " << n << ": " << o.sqlstate << " " << o.message;
    }
  }
  // A smaller stack holds fewer blocks.
  for (const auto& [n, sqlstate] : {std::pair{1, ""}, std::pair{90, "54001"}}) {
    std::string s = "select id from orders";
    for (int i = 0; i < n; i++) s = "select (" + s + ") from orders";
    const Outcome o = prepare(s, 80 * 1024);
    EXPECT_EQ(o.sqlstate, sqlstate) << n << ": " << o.message;
    EXPECT_EQ(o.planned, !*sqlstate) << n;
  }
}

// Chains as long as analysis lets them (a condition nested to its depth
// limit, a sum of thousands of terms), walked by the emitters on a request
// thread's stack: each plans with one node per operator.
TEST_F(Sweep, OperatorChainsPlanOnASmallStack) {
  struct Chain {
    std::string sql;
    int64_t kind;   // the code nodes counted
    int64_t nodes;  // how many there are, -1 for no count
  };
  const Chain chains[] = {
      {"select id from orders where " + repeat("id = 7", " or ", 990), QEP_OP_LOGOP, 989},
      {"select id from orders where " + repeat("id <> 7", " and ", 990), QEP_OP_LOGOP, -1},
      {"select id from orders where " + repeat("id + 1", " + ", 3000) + " > 0", QEP_OP_EXPR, 5999},
      {"select " + sumOf(10000) + " from orders", QEP_OP_EXPR, 9999},
      {"select " + nest("-(", "id", ")", 100) + " from orders", QEP_OP_EXPR, -1},
      {"select " + nest("substr(", "note", ", 1, 5)", 100) + " from orders", QEP_OP_EXPR, 100},
      {"select note" + repeat(" || 'x'", "", 2000) + " from orders", QEP_OP_EXPR, 2000},
      {"select " + nest("case when id = 1 then ", "id", " else 0 end", 100) + " from orders", QEP_OP_EXPR, -1},
      {"select case when " + repeat("id = 7", " or ", 990) + " then 1 else 0 end from orders", QEP_OP_LOGOP, 989},
      {"select id from orders where " + nest("not (", "id = 1", ")", 100), QEP_OP_LOGOP, -1},
      {"select count(*) from orders group by id having " + repeat("count(*) > 1", " or ", 990), QEP_OP_LOGOP, 989},
      {tables(128), QEP_OP_LOGOP, -1},
  };
  for (const Chain& c : chains) {
    const Outcome o = prepare(c.sql);
    ASSERT_TRUE(o.planned) << c.sql.substr(0, 80) << ": " << o.sqlstate << " " << o.message;
    if (c.nodes >= 0) {
      EXPECT_EQ(o.kinds.count(c.kind) ? o.kinds.at(c.kind) : 0, c.nodes) << c.sql.substr(0, 80);
    }
  }
  // Past analysis's depth: refused, never a deeper walk.
  const Outcome deep = prepare("select id from orders where " + repeat("id = 7", " or ", 50000));
  EXPECT_EQ(deep.sqlstate, "54001") << deep.message;
}

// The full sizes (a UNION ALL of 2,000 branches is past the statement's
// 512 table instances).
TEST_F(Sweep, DeepAndOddStatementsPlanOrRefuseLong) {
  sweep({40000, 200, 100000, 100, 2000});
  sweep({400, 20, 1000, 100, 511});
}

}  // namespace
