// Target lists of INSERT and UPDATE: INTO lists in statement order with the
// defaults of the columns an INSERT does not name, the count checks and
// the refusals of names.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "server/jastrel/sem/analysis/semqueryint.h"
#include "server/jastrel/sem/tree/semsym.h"
#include "server/jastrel/sem/tests/catalog_fixture.h"
#include "server/jastrel/sem/tree/semtags.h"
#include "server/jastrel/util/testing/standin.h"

namespace {

// EVENTS.QTY is NOT NULL with the stored default 5.
class Targets : public QueryCatalog {
 protected:
  struct Into {
    XLONG colNo, flags;
  };
  // Follows the links from the query to the end of the list and keeps column number and flags in
  // list order. The tag and instance checks do not stop the walk, so a wrong node still appears in
  // the result.
  static std::vector<Into> intoList(const XLONG* q) {
    std::vector<Into> out;
    for (const XLONG* n = semLinked(q, semQUERY_rpInto); n; n = semLinked(n, semINTO_next)) {
      EXPECT_EQ(n[semINTO_tag], 2194);
      EXPECT_EQ(n[semINTO_tin], -1);
      out.push_back({n[semINTO_sColNo], n[semINTO_flags]});
    }
    return out;
  }
};

TEST_F(Targets, Goldens) {
  // Accepted and refused statements are mixed here. Several of them return in IntoLists and
  // Refusals, which spell out the expected lists, codes and messages.
  checkGoldenFile("targets", goldens({
      {"insert into customers (name) values ('x')", true},
      {"insert into customers values (1, 'x', 'ab')", false},
      {"insert into events (on_day) values ('2001-01-01')", true},
      {"insert into customers (id) select id from orders", false},
      {"insert into customers (name, NAME) values ('x', 'y')", false},
      {"insert into customers (nope, name, region, id) values (1, 2, 3, 4)", false},
      {"insert into customers (nope) values (1)", false},
      {"insert into customers (id, name) values (1)", false},
      {"insert into customers values (1, 'x')", false},
      {"insert into customers (id) values ((select id from orders))", false},
      {"insert into customers (name) values (?)", false},
      {"update customers set name = 'x', region = 'ab' where id = 1", true},
      {"update customers set name = 'x', NAME = 'y'", false},
      {"update customers set name from 'some text'", false},
      {"update customers set name = 'x' from orders, customers where orders.id = customers.id", false},
      {"update customers set name = 'x' from orders", false},
  }));
}

TEST_F(Targets, IntoLists) {
  // Bit 0x1 goes with the column: NAME and REGION (2 and 3) carry it and ID (1) does not. Bit 0x2
  // is added for a column the INSERT leaves out, so an unnamed REGION shows 0x3. Bit 0x4 appears
  // for a value given with FROM. An UPDATE lists just the columns it sets.
  const struct {
    const char* text;
    std::vector<Into> into;
    // Equals the length of the INTO list in these cases: an INSERT into the three-column table
    // projects three values however many it names, an UPDATE one per column set.
    XLONG projFields;
  } cases[] = {
      // The named column, then the others in column order flagged 0x2.
      {"insert into customers (name) values ('x')", {{2, 0x1}, {1, 0x2}, {3, 0x3}}, 3},
      {"insert into customers (region, id) values ('ab', 1)", {{3, 0x1}, {1, 0x0}, {2, 0x3}}, 3},
      {"insert into customers values (1, 'x', 'ab')", {{1, 0x0}, {2, 0x1}, {3, 0x1}}, 3},
      {"update customers set region = 'ab', name = 'x'", {{3, 0x1}, {2, 0x1}}, 2},
      {"update customers set name from 'some text'", {{2, 0x1 | 0x4}}, 1},
  };
  for (const auto& c : cases) {
    Analysis a = analyse(c.text);
    ASSERT_NE(a.query, nullptr) << c.text << ": " << a.message;
    EXPECT_EQ(a.pinsLeft, 0);
    const std::vector<Into> got = intoList(a.query);
    ASSERT_EQ(got.size(), c.into.size()) << c.text;
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].colNo, c.into[i].colNo) << c.text << " #" << i;
      EXPECT_EQ(got[i].flags, c.into[i].flags) << c.text << " #" << i;
    }
    EXPECT_EQ(a.query[semQUERY_nProjFields], c.projFields) << c.text;
  }
  // The values follow the INTO list: the named one, then the defaults.
  Analysis a = analyse("insert into events (on_day) values ('2001-01-01')");
  ASSERT_NE(a.query, nullptr) << a.message;
  std::vector<const XLONG*> proj;
  for (const XLONG* p = semLinked(a.query, semQUERY_rpProj); p; p = semLinked(p, semPROJNODE_next)) proj.push_back(p);
  // EVENTS has four columns: the value for ON_DAY comes first and three filled-in values follow in
  // column order.
  ASSERT_EQ(proj.size(), 4u);
  // QTY is the last column, so its stored default 5 stands at the end, as a constant that is not
  // null.
  const XLONG* qty = semLinked(proj[3], semPROJCON_rpExpr);
  EXPECT_EQ(qty[semPCON_isnull], 0);
  EXPECT_EQ(qty[semPCON_value], 5);
  // A column without a stored default gets a null constant that still carries the column's own
  // type.
  const XLONG* atTime = semLinked(proj[1], semPROJCON_rpExpr);
  EXPECT_EQ(atTime[semPCON_type], timeT);
  EXPECT_EQ(atTime[semPCON_isnull], 1);
}

// Every refusal leaves the session's current schema as it was; the count
// mismatch names the target table.
TEST_F(Targets, Refusals) {
  // Names are compared without regard to case and reported in upper case. Four names for a table
  // of three columns give the column mismatch, naming ID, the last of them, even though NOPE is no
  // column; NOPE alone gives -9.
  const struct {
    const char* text;
    int64_t code;
    const char* message;
    const char* sqlstate;
    int64_t objtype;
    const char* objname;
    // Rows that leave this out expect the target table's id. The last row overrides it with -1,
    // because its target does not occur in the FROM clause.
    int64_t objid = 11;  // the target table
  } cases[] = {
      {"insert into customers (name, NAME) values ('x', 'y')", -55, "duplicate column specified in names list",
       "K0600", 1, "NAME"},
      {"insert into customers (nope, name, region, id) values (1, 2, 3, 4)", -55, "column mismatch", "K0600", 1,
       "ID"},
      {"insert into customers (nope) values (1)", -9, "update/insert field not found", "K0400", 1, "NOPE"},
      {"insert into customers (id, name) values (1)", -54, "number mismatch between projection and into lists",
       "M0100", 10, ""},
      {"update customers set name = 'x', NAME = 'y'", -55, "duplicate column specified in set clause", "K0600", 1,
       "NAME"},
      {"update customers set name = 'x' from orders", -28, "The target table was not found in the FROM clause",
       "90400", 6, "", -1},
  };
  for (const auto& c : cases) {
    Analysis a = analyse(c.text);
    EXPECT_EQ(a.raised, c.code) << c.text;
    EXPECT_EQ(a.message, c.message) << c.text;
    EXPECT_EQ(a.sqlstate, c.sqlstate) << c.text;
    EXPECT_EQ(a.objtype, c.objtype) << c.text;
    EXPECT_EQ(a.objname, c.objname) << c.text;
    EXPECT_EQ(standinLastCond().objid, c.objid) << c.text;
    EXPECT_EQ(a.pinsLeft, 0) << c.text;
    EXPECT_STREQ(user_.achCurrentSqlid, "SALES") << c.text;
  }
}

// More targets than the statement's column references may hold.
TEST_F(Targets, TooManyTargets) {
  constexpr int64_t kTable = 90, kColumns = 8193;
  ddFakeAddTable(&env_, "SALES", "HUGE", 'B', kTable, 0);
  std::string text = "insert into huge (";
  for (int64_t i = 1; i <= kColumns; ++i) {
    const std::string name = "C" + std::to_string(i);
    // The column is added to the dictionary as well as to the text, so the refusal comes from the
    // number of targets and not from an unknown name.
    ddFakeAddTypedColumn(&env_, kTable, 0, name.c_str(), integerT, 202, 5000 + i, 0x3);
    text += (i > 1 ? ", " : "") + name;
  }
  // One value is enough: the limit on column references is reported before the number of values is
  // compared with the number of targets, which would raise -54.
  text += ") values (1)";
  Analysis a = analyse(text);
  EXPECT_EQ(a.raised, -20);
  EXPECT_EQ(a.message, "query has too many column references");
  EXPECT_EQ(a.sqlstate, "O0201");
  EXPECT_EQ(a.text, "unable to add in columns for the into clause");
  EXPECT_EQ(a.pinsLeft, 0);
}

// SELECT ... INTO of a routine: the variables in statement order, their
// type descriptors as the profile; an unknown variable and one named twice.
TEST_F(Targets, SelectIntoVariables) {
  semVSTNode_t* vars = semInitVST(&env_, 0);
  semVSTNode_t* x = semFillinNode(&env_, "x", integerT, 683, 1);
  semVSTNode_t* y = semFillinNode(&env_, "y", characterT | 4, 683, 1);
  vars = semInsertVar(y, semInsertVar(x, vars));
  // With equal slots the order checks on semINTO_vsn below could not tell the two variables apart.
  ASSERT_NE(x->lOffset, y->lOffset);
  // Builds a parse tree by hand, runs semCheckIntoClause on it with a fresh memory object, and
  // returns the outcome together with the semantic query node. The profile and the count come back
  // through the pointers.
  auto intoList = [&](std::vector<const char*> written, ddColumn*** profile, int64_t* n) {
    // The grammar's list: the last written first, each name in word 3.
    static std::vector<std::vector<XLONG>> nodes;
    // The parse nodes are static so that they outlive the call; the next call overwrites them. The
    // outer vector gets its full size here, so the addresses taken in the loop stay valid.
    nodes.assign(written.size(), std::vector<XLONG>(4, 0));
    static std::vector<XLONG> root;
    root.assign(19, 0);
    root[query_tag] = semTAG_SELECT_INTO;
    XLONG next = 0;
    for (size_t i = 0; i < written.size(); ++i) {
      nodes[i] = {1096, next, static_cast<XLONG>(i + 1), reinterpret_cast<XLONG>(written[i])};
      // Node i links to node i - 1 and the root gets the last one. For {"Y", "x"} the root leads
      // to x, then Y, then 0, and the check has to turn that order round.
      next = reinterpret_cast<XLONG>(nodes[i].data());
    }
    root[query_rpInto] = next;
    semTreeInfo parse{};
    parse.pcRoot = reinterpret_cast<char*>(root.data());
    sem_ = semTreeInfo{};
    sem_.Mob = mobInstantiate(&env_, 4096, 4096, x_CallHeap);
    auto* q = static_cast<XLONG*>(mobAlloc(&env_, sem_.Mob, semQUERY_Size * 8));
    std::memset(q, 0, semQUERY_Size * 8);
    q[semQUERY_tag] = semTAG_SELECT_INTO;
    sem_.pcRoot = reinterpret_cast<char*>(q);
    semExprInfo info{};
    info.pstParseTree = &parse;
    info.pstSemanticTree = &sem_;
    info.pVSL = vars;
    // When the check raises, the assignment to *n does not happen and n keeps its earlier value.
    Analysis a = attempt([&] { *n = semCheckIntoClause(&env_, &info, profile); });
    return std::pair{a, q};
  };
  ddColumn** profile = nullptr;
  int64_t n = 0;
  auto [a, q] = intoList({"Y", "x"}, &profile, &n);
  ASSERT_EQ(a.raised, 0) << a.message;
  EXPECT_EQ(n, 2);
  ASSERT_NE(profile, nullptr);
  EXPECT_EQ(profile[0], y->pTypeDesc);
  EXPECT_EQ(profile[1], x->pTypeDesc);
  // The profile ends with a null entry after the last descriptor.
  EXPECT_EQ(profile[2], nullptr);
  const XLONG* into = semLinked(q, semQUERY_rpInto);
  ASSERT_NE(into, nullptr);
  // Entries for variables have tag 2193 and carry the variable's slot, where those for table
  // columns have 2194 and a column number.
  EXPECT_EQ(into[semINTO_tag], 2193);
  EXPECT_EQ(into[semINTO_vsn], y->lOffset);
  const XLONG* second = semLinked(into, semINTO_next);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second[semINTO_vsn], x->lOffset);
  EXPECT_EQ(semLinked(second, semINTO_next), nullptr);

  const struct {
    std::vector<const char*> names;
    int64_t code;
    const char* message;
  } bad[] = {{{"x", "nope"}, -9, "variable not found"},
             {{"x", "y", "X"}, -55, "duplicate variable specified in into list"}};
  for (const auto& b : bad) {
    auto [r, unused] = intoList(b.names, &profile, &n);
    EXPECT_EQ(r.raised, b.code) << b.message;
    EXPECT_EQ(r.message, b.message);
  }
}

}  // namespace
