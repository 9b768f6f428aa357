// SQL text for remote servers: expressions and query blocks of analysed
// statements in both dialects, the refusals, the connection checks, and
// quoting that keeps names and values from changing the statement.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "server/jastrel/sem/analysis/semremote.h"
#include "server/jastrel/sem/tests/catalog_fixture.h"
#include "server/jastrel/sem/tests/small_stack.h"
#include "engine/math/cnum.h"
#include "server/jastrel/exec/expr/expconv.h"
#include "server/jastrel/sem/tree/semtags.h"
#include "server/jastrel/util/diagmng.h"
#include "server/jastrel/util/except.h"
#include "server/jastrel/util/heap.h"
#include "server/jastrel/util/testing/standin.h"

namespace {

// The remote descriptions the dictionary would hold: kept in a cache of the
// test's, so the callers' releases are the real ones.
CACHEID g_remotes = nullptr;
struct RemoteKey {
  int64_t table, loc, conn;
};

void addRemote(envblock* env, int64_t table, int64_t conn, const char* schema, const char* name, bool link) {
  struct Image {
    ddRemote r;
    char names[2][136];
  } image{};
  image.r.TableId[0] = table;
  image.r.ConnId = conn;
  snprintf(image.names[0], 136, "%s", schema);
  snprintf(image.names[1], 136, "%s", name);
  const RemoteKey key{table, 0, link ? conn : -1};
  const caKeyInfo keys[] = {{static_cast<int64_t>(sizeof key), static_cast<int64_t>(sizeof(Image))}};
  struct Stored {
    Image i;
    RemoteKey k;
  } stored{image, key};
  int64_t status = 0;
  auto* s = static_cast<Stored*>(caInsert(env, g_remotes, 1, keys, ddREMOTE_OBJ, sizeof stored, &stored, &status, 0));
  s->i.r.pszRemoteSchema = s->i.names[0];
  s->i.r.pszRemoteName = s->i.names[1];
  caUnpin(env, s, false);
}

ddRemote* lookup(envblock* env, const RemoteKey& key) {
  return static_cast<ddRemote*>(caLookup(env, g_remotes, sizeof key, &key, ddREMOTE_OBJ, 0));
}

}  // namespace

// Set: the lookup of a remote table runs out of memory.
bool g_remoteLookupFails = false;

ddRemote* ddLookupRemoteById(envblock* env, const int64_t* TableId) {
  if (g_remoteLookupFails) excJump(env->exceptions, excMemory(env, x_CallHeap, 64, "out of memory"));
  return lookup(env, RemoteKey{TableId[0], TableId[1], -1});
}
ddRemote* ddLookupRmtLink(envblock* env, int64_t ConnId, const int64_t* pcTable) {
  return lookup(env, RemoteKey{pcTable[semTABLE_obid], pcTable[semTABLE_locid], ConnId});
}

namespace {

class Remote : public QueryCatalog {
 protected:
  void SetUp() override {
    QueryCatalog::SetUp();
    g_remotes = caCreate(&env_, 1 << 20, 1 << 16, 1 << 16, 0, false);
    // REMOTE (14) lives on connection 5 as ARC.HIST; its stored name holds a quote.
    addRemote(&env_, cat::REMOTE, 5, "ARC", "HI\"ST", false);
  }
  // A diagnostics area of the session heap in place of the bare header, for
  // tests that read the first condition.
  void realArea() {
    user_.pstDiag = nullptr;
    diagStart(&env_, 64);
  }
  // A condition's own text: its message after the catalog's line.
  static std::string ownText(const diagCond* d) {
    const char* nl = d ? strchr(d->pszMessageText, '\n') : nullptr;
    return nl ? nl + 1 : "";
  }
  void TearDown() override {
    user_.pstDiag = &diag_;
    caDestroy(&env_, g_remotes);
    g_remotes = nullptr;
    QueryCatalog::TearDown();
  }

  // The text of an expression; rc the routine's answer.
  std::pair<int64_t, std::string> text(const XLONG* e, int64_t server, const semCST_t* tab = nullptr,
                                       int64_t view = 0) {
    MOB m = mobInstantiate(&env_, 4096, 4096, x_CallHeap);
    semFedInfo f{server, -1, view, -1};
    const int64_t rc = semAllExprTree2String(&env_, m, &f, reinterpret_cast<const char*>(e), tab);
    std::string s(static_cast<size_t>(mobVirtualSize(m)), '\0');
    if (!s.empty()) mobCopy(&env_, m, s.data());
    mobFree(&env_, m, false);
    return {rc, s};
  }
  const XLONG* where(const std::string& cond) {
    Analysis a = analyse("select 1 from orders where " + cond);
    EXPECT_NE(a.query, nullptr) << cond << ": " << a.message;
    return a.query ? semLinked(a.query, semQUERY_rpWhere) : nullptr;
  }
  const XLONG* item(const std::string& expr) {
    Analysis a = analyse("select " + expr + " from orders");
    EXPECT_NE(a.query, nullptr) << expr << ": " << a.message;
    return a.query ? semLinked(semLinked(a.query, semQUERY_rpProj), semPROJNODE_rpArg) : nullptr;
  }
  // The query text, "(none)" for none, "!" and the message when refused.
  std::string query(const std::string& sql, int64_t server = 1, int64_t conn = -1, int64_t view = 0,
                    int64_t* code = nullptr) {
    Analysis a = analyse(sql);
    EXPECT_NE(a.query, nullptr) << sql << ": " << a.message;
    if (!a.query) return "";
    semFedInfo f{server, conn, view, -1};
    char* s = nullptr;
    Analysis r = attempt([&] { s = semBuildQueryStr(&env_, a.query, &f); });
    if (code) *code = r.raised;
    if (r.raised) return "! " + r.message + (r.text.empty() ? "" : " / " + r.text);
    if (!s) return "(none)";
    std::string out = s;
    hpFree(&env_, x_CallHeap, s);
    return out;
  }
};

TEST_F(Remote, ExpressionText) {
  const struct {
    const char* cond;
    int64_t rc1;
    const char* text1;
    int64_t rc4;
    const char* text4;  // null: as for server 1
  } cases[] = {
      {"id + 1 > amount", 1, "( X000.\"ID\" + 1 ) > X000.\"AMOUNT\"", 1, nullptr},
      {"not (note sounds like 'abc')", 1, "NOT X000.\"NOTE\" SOUNDS LIKE 'abc'", 0, ""},
      {"note like 'a%' escape '!'", 1, "X000.\"NOTE\" LIKE 'a%' ESCAPE '!'", 0, "X000.\"NOTE\" LIKE 'a%'"},
      {"note like 'a%' escape ''''", 1, "X000.\"NOTE\" LIKE 'a%' ESCAPE ''''", 0, "X000.\"NOTE\" LIKE 'a%'"},
      {"note is null", 1, "X000.\"NOTE\" IS NULL", 1, nullptr},
      {"id = 1 and amount = 2 and note = 'x'",
       1, "( X000.\"NOTE\" = 'x' AND ( X000.\"AMOUNT\" = 2 AND X000.\"ID\" = 1 ) )", 1, nullptr},
      {"note = 'O''Brien'", 1, "X000.\"NOTE\" = 'O''Brien'", 1, nullptr},
      {"note = 'x'' OR ''1''=''1'", 1, "X000.\"NOTE\" = 'x'' OR ''1''=''1'", 1, nullptr},
      {"trim(both 'x' from note) = 'a'", 1, "TRIM( BOTH 'x' FROM X000.\"NOTE\" ) = 'a'", 1, nullptr},
      {"position('a' in note) = 1", 1, "POSITION( 'a' IN X000.\"NOTE\" ) = 1", 1, "POSSTR( X000.\"NOTE\", 'a' ) = 1"},
      {"id in (1, 2)", 1, "X000.\"ID\" IN ( 2, 1 )", 1, nullptr},
      {"upper(note) = 'A'", 1, "UPPER( X000.\"NOTE\" ) = 'A'", 1, nullptr},
      {"id = 1 or id = 2", 1, "( X000.\"ID\" = 1 OR X000.\"ID\" = 2 )", 1, nullptr},
      {"case when id = 1 then 'a' else 'b' end = note", 1,
       "CASE WHEN X000.\"ID\" = 1 THEN 'a'\nELSE 'b' END = X000.\"NOTE\"", 0, ""},
      {"case when id = 1 then 'a' end = note", 1, "CASE WHEN X000.\"ID\" = 1 THEN 'a'\nELSE NULL END = X000.\"NOTE\"", 0, ""},
  };
  for (const auto& c : cases) {
    const XLONG* w = where(c.cond);
    if (!w) continue;
    auto [rc1, t1] = text(w, 1);
    EXPECT_EQ(rc1, c.rc1) << c.cond;
    EXPECT_EQ(t1, c.text1) << c.cond;
    auto [rc4, t4] = text(w, 4);
    EXPECT_EQ(rc4, c.rc4) << c.cond;
    EXPECT_EQ(t4, c.text4 ? c.text4 : c.text1) << c.cond;
  }
  // Aggregates and a NULL select item.
  auto [rc, t] = text(item("count(distinct id)"), 1);
  EXPECT_EQ(rc, 1);
  EXPECT_EQ(t, "COUNT( DISTINCT X000.\"ID\" )");
  std::tie(rc, t) = text(item("null"), 1);
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(t, "NULL");
}

// A sub-query through its own text; a failing one leaves its reason.
TEST_F(Remote, SubQueries) {
  realArea();
  const std::string noText = std::string(DIAG_BOOTSTRAP_TEXT) + "\n";
  const XLONG* w = where("exists (select 1 from customers c where c.id = orders.id)");
  ASSERT_NE(w, nullptr);
  auto [rc, t] = text(w, 1);
  EXPECT_EQ(rc, 1);
  EXPECT_EQ(t, "EXISTS( SELECT 1 AS \"1\" FROM \"SALES\".\"customers\" X002 WHERE X002.\"ID\" = X000.\"ID\" )");
  std::tie(rc, t) = text(w, 4);
  EXPECT_EQ(rc, 0);
  // A sub-query over a view kept nested cannot be sent.
  storeCatalogViews();
  w = where("exists (select 1 from vgrp g where g.n = orders.id)");
  ASSERT_NE(w, nullptr);
  std::snprintf(env_.errvl1, sizeof env_.errvl1, "%s", "");
  std::tie(rc, t) = text(w, 1);
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(env_.errvl1, noText + "A remote table is nested in a query expression or view.");
  EXPECT_EQ(diagFirstCondition(&env_), nullptr);
  // A table check failing without a condition of its own (a partitioned
  // view without its partition row) leaves the error's own message.
  w = where("exists (select 1 from customers c where c.id = orders.id)");
  ASSERT_NE(w, nullptr);
  std::tie(rc, t) = text(w, 1, nullptr, 400);
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(env_.errvl1, noText + "Remote table error");
  EXPECT_EQ(diagFirstCondition(&env_), nullptr);
  // A failure that leaves no condition at all gives the general reason.
  w = where("exists (select 1 from remote r where r.x = orders.id)");
  ASSERT_NE(w, nullptr);
  MOB m = mobInstantiate(&env_, 4096, 4096, x_CallHeap);
  semFedInfo onConn{1, 5, 0, -1};
  g_remoteLookupFails = true;
  EXPECT_EQ(semAllExprTree2String(&env_, m, &onConn, reinterpret_cast<const char*>(w), nullptr), 0);
  g_remoteLookupFails = false;
  mobFree(&env_, m, false);
  EXPECT_STREQ(env_.errvl1, "The syntax of this remote sub-query is not yet supported.");
  // A scalar sub-query in parentheses.
  w = where("id = (select max(c.id) from customers c where c.id = orders.id)");
  ASSERT_NE(w, nullptr);
  std::tie(rc, t) = text(w, 1);
  EXPECT_EQ(rc, 1);
  EXPECT_EQ(t, "X000.\"ID\" = ( SELECT MAX( X002.\"ID\" ) AS \"1\" FROM \"SALES\".\"customers\" X002 WHERE X002.\"ID\" = "
               "X000.\"ID\" )");
}

TEST_F(Remote, QueryText) {
  storeCatalogViews();
  EXPECT_EQ(query("select id from orders order by id fetch first 10 only"),
            "SELECT X000.\"ID\" AS \"ID\" FROM \"SALES\".\"orders\" X000 ORDER BY 1 ASC NULLS LAST FETCH FIRST 10 ONLY");
  EXPECT_EQ(query("select id from orders order by id"), "(none)");
  EXPECT_EQ(query("select null, id from orders"),
            "SELECT NULL AS \"1\", X000.\"ID\" AS \"ID\" FROM \"SALES\".\"orders\" X000");
  EXPECT_EQ(query("select id from orders union select id from customers union all select id from hr.orders"),
            query("select id from orders union select id from customers union all select id from hr.orders"));
  EXPECT_EQ(query("select id from orders union select id from customers union all select z from onecol"),
            "( SELECT X001.\"ID\" AS \"ID\" FROM \"SALES\".\"orders\" X001 UNION SELECT X002.\"ID\" AS \"ID\" "
            "FROM \"SALES\".\"customers\" X002)  UNION ALL SELECT X000.\"Z\" AS \"1\" FROM \"SALES\".\"onecol\" X000");
  EXPECT_EQ(query("select o.id from orders o, customers c", 4), "! A remote connection does not support joins. / "
                                                                  "A remote connection does not support joins.");
  EXPECT_NE(query("select o.id from orders o, customers c", 1).find("X001"), std::string::npos);
  EXPECT_EQ(query("select 1 from vgrp").rfind("!", 0), 0u);
}

// The tables of a block checked against the connection in use; names from
// the remote description, quoted so that a quote in them stays a name.
TEST_F(Remote, ConnectionChecks) {
  EXPECT_EQ(query("select x from remote", 1, 5), "SELECT X000.\"X\" AS \"X\" FROM \"ARC\".\"HI\"\"ST\" X000");
  EXPECT_EQ(query("select x from remote", 1, 6),
            "! Remote table error / A remote table has an incorrect connection.");
  EXPECT_EQ(query("select id from orders", 1, 5),
            "! Remote table error / A local table was found in a context that requires a remote table.");
  addRemote(&env_, cat::ORDERS, 7, "", "", true);
  EXPECT_EQ(query("select id from orders", 1, 7), "! Remote table error / Remote table queries cannot be nested.");
  EXPECT_EQ(query("select 1 from snap", 1, 5), "! Incorrect remote table reference. / Incorrect remote table reference.");
}

// Quotes in headings, names and values never end the name or literal
// early: the text sent reads back, through this system's own parser and
// analysis, to the same statement.
TEST_F(Remote, Quoting) {
  EXPECT_EQ(query("select id as \"a\"\"b\" from orders"),
            "SELECT X000.\"ID\" AS \"a\"\"b\" FROM \"SALES\".\"orders\" X000");
  for (const char* sql : {"select id as \"a\"\"b\" from orders where note = 'O''Brien'",
                          "select id from orders where note = 'x'' OR ''1''=''1' and customer like 'a%' escape ''''",
                          "select note as \"x\"\" from y --\" from orders"}) {
    const std::string sent = query(sql);
    ASSERT_EQ(sent.rfind("SELECT", 0), 0u) << sql << ": " << sent;
    // The AND items come back in reverse order: twice read back, the same text.
    EXPECT_EQ(query(query(sent)), sent) << sql;
  }
}

// A sum of 100,000 terms cannot be expressed, and is found so on a small stack.
TEST_F(Remote, DeepExpressionOnSmallStack) {
  std::string sum = "id";
  for (int i = 1; i < 100000; ++i) sum += " + id";
  const XLONG* e = item(sum);
  ASSERT_NE(e, nullptr);
  int64_t rc = -1;
  onSmallStack([&] { rc = text(e, 1).first; });
  EXPECT_EQ(rc, 0);
  // The deepest expression still written, on the same stack.
  std::string deepest = "id";
  for (int i = 1; i < semMAX_EXPR_TEXT_DEPTH - 2; ++i) deepest += " + id";
  const XLONG* d = item(deepest);
  ASSERT_NE(d, nullptr);
  onSmallStack([&] { rc = text(d, 1).first; });
  EXPECT_EQ(rc, 1);
}

}  // namespace

namespace {

// Every text memory object (64 KiB and more) is given back: the call heap's
// free space is where it was after a text and after none; after a refusal
// only the error's own record stays, until the request's heap is reset.
TEST_F(Remote, TextMemoryGivenBack) {
  const struct {
    const char* sql;
    int64_t server;
    bool refused;
  } cases[] = {{"select id from orders where id > 1 order by id fetch first 3 only", 1, false},
               {"select id from orders order by id", 1, false},
               {"select id from orders where note = 'a' and id = ?", 1, false},
               {"select id from orders union select id from customers", 1, false},
               {"select o.id from orders o, customers c", 4, true},
               {"select 1 from snap", 1, true}};
  for (const auto& c : cases) {
    Analysis a = analyse(c.sql);
    ASSERT_NE(a.query, nullptr) << c.sql << ": " << a.message;
    const uint64_t before = x_CallHeap->stats.msTotalFree;
    semFedInfo f{c.server, -1, 0, -1};
    char* s = nullptr;
    Analysis r = attempt([&] { s = semBuildQueryStr(&env_, a.query, &f); });
    EXPECT_EQ(r.raised != 0, c.refused) << c.sql;
    if (s) hpFree(&env_, x_CallHeap, s);
    const uint64_t after = x_CallHeap->stats.msTotalFree;
    if (c.refused)
      EXPECT_LT(before - after, 1024u) << c.sql;
    else
      EXPECT_EQ(after, before) << c.sql;
  }
}

}  // namespace

namespace {

// The optimizer's traces render a compacted tree's expressions through its
// column table; the kinds a remote server never sees are named.
TEST_F(Remote, TraceTextsOfCompactedTrees) {
  Analysis a = analyse("select 1 from orders where id = 1 and note = ?");
  ASSERT_NE(a.query, nullptr) << a.message;
  semCompactTree(&env_, reinterpret_cast<char*>(a.query), sem_.Mob);
  const auto* cst = reinterpret_cast<const semCST_t*>(semLinked(a.query, semQUERY_rpCST));
  const XLONG* w = semLinked(a.query, semQUERY_rpWhere);
  MOB m = mobInstantiate(&env_, 4096, 4096, x_CallHeap);
  semFedInfo f{1, -1, 0, -1};
  EXPECT_EQ(optAllExpr2String(&env_, m, &f, reinterpret_cast<const char*>(w), cst), 1);
  std::string s(static_cast<size_t>(mobVirtualSize(m)), '\0');
  mobCopy(&env_, m, s.data());
  mobFree(&env_, m, false);
  EXPECT_EQ(s, "( \"NOTE\" = Host var AND \"ID\" = 1 )");
}

// A HAVING condition reads its aggregates by number: the number is named.
TEST_F(Remote, TraceTextsNameTheAggregatesOfHaving) {
  Analysis a = analyse("select note from orders group by note having max(id) > 1 and count(*) > 0");
  ASSERT_NE(a.query, nullptr) << a.message;
  semCompactTree(&env_, reinterpret_cast<char*>(a.query), sem_.Mob);
  const auto* cst = reinterpret_cast<const semCST_t*>(semLinked(a.query, semQUERY_rpCST));
  const XLONG* h = semLinked(a.query, semQUERY_rpHaving);
  ASSERT_NE(h, nullptr);
  MOB m = mobInstantiate(&env_, 4096, 4096, x_CallHeap);
  semFedInfo f{1, -1, 0, -1};
  EXPECT_EQ(optAllExpr2String(&env_, m, &f, reinterpret_cast<const char*>(h), cst), 1);
  std::string s(static_cast<size_t>(mobVirtualSize(m)), '\0');
  mobCopy(&env_, m, s.data());
  mobFree(&env_, m, false);
  EXPECT_EQ(s, "( Aggregate ASN: 0 > 0 AND Aggregate ASN: 1 > 1 )");
}

}  // namespace

namespace {

// Constants written by hand: intervals by their unit, a date, a timestamp.
TEST_F(Remote, Constants) {
  auto constant = [](WdbDataType type, std::vector<XLONG>& n) {
    n.assign(8, 0);
    n[semPCON_tag] = semTAG_PCON;
    n[semPCON_type] = type;
    return n.data();
  };
  std::vector<XLONG> n;
  const struct {
    WdbDataType type;
    const char* value;
    int64_t rc;
    const char* text;
  } intervals[] = {{intervalYMT, "2", 1, "2 MONTHS"},
                   {intervalDaysT, "3", 1, "3 DAYS"},
                   {intervalHMST, "4", 1, "4 SECONDS"},
                   {intervalMicroT, "1.5", 1, "1500000 MICROSECONDS"},
                   {intervalMicroT, "-0.000002", 1, "-2 MICROSECONDS"},
                   {static_cast<WdbDataType>(0x20001000), "1", 0, ""}};
  for (const auto& c : intervals) {
    XLONG* k = constant(c.type, n);
    ASSERT_EQ(asc2ctml(reinterpret_cast<CNUM*>(&k[semPCON_value]), c.value), CTMLOK) << c.value;
    auto [rc, t] = text(k, 1);
    EXPECT_EQ(rc, c.rc) << c.value;
    EXPECT_EQ(t, c.text) << c.value;
    EXPECT_EQ(text(k, 4).first, 0) << c.value;  // no intervals for an archive server
  }
  XLONG* d = constant(dateT, n);
  packdate(&d[semPCON_value], 2020, 1, 2);
  EXPECT_EQ(text(d, 1), (std::pair<int64_t, std::string>{1, "DATE( '2020-01-02' )"}));
  EXPECT_EQ(text(d, 4), text(d, 1));
  XLONG* ts = constant(timestampT, n);
  EXPECT_EQ(text(ts, 1).first, 0);
  XLONG* tm = constant(timeT, n);
  const int8_t hms[3] = {12, 30, 5};
  memcpy(&tm[semPCON_value], hms, sizeof hms);
  EXPECT_EQ(text(tm, 1), (std::pair<int64_t, std::string>{1, "TIME( '12.30.05' )"}));
  XLONG* null = constant(integerT, n);
  null[semPCON_isnull] = 1;
  EXPECT_EQ(text(null, 1), (std::pair<int64_t, std::string>{0, "NULL"}));
}

// The function families in both dialects: the archive server's names, and
// what it cannot take.
TEST_F(Remote, FunctionFamilies) {
  const struct {
    const char* expr;
    const char* text1;
    const char* text4;  // null: cannot be expressed
  } cases[] = {
      {"sqrt(qty)", "SQRT( X000.\"QTY\" )", "SQRT( X000.\"QTY\" )"},
      {"exp(qty)", "EXP( X000.\"QTY\" )", nullptr},
      {"ln(qty)", "LOG( X000.\"QTY\" )", "LN( X000.\"QTY\" )"},
      {"log10(qty)", "LOG10( X000.\"QTY\" )", "LOG( X000.\"QTY\" )"},
      {"day(on_day)", "EXTRACT( DAY FROM X000.\"ON_DAY\" )", "DAY( X000.\"ON_DAY\" )"},
      {"decimal(qty)", "DECIMAL( X000.\"QTY\" )", nullptr},
      {"mod(qty, 2)", "MOD( X000.\"QTY\", 2 )", "MOD( X000.\"QTY\", 2 )"},
      {"round(qty, 1)", "ROUND( X000.\"QTY\", 1 )", nullptr},
      {"lpad('a', qty, 'b')", "LPAD( 'a', X000.\"QTY\", 'b' )", "LPAD( 'a', X000.\"QTY\", 'b' )"},
      {"3 days", "3 DAYS", nullptr},  // folded: the constant interval
      {"genkey(qty, 1)", "GENKEY( X000.\"QTY\", 1 )", nullptr},
      {"user", "USER", nullptr},
      {"current time", "CURRENT TIME", "CURRENT TIME"},
      {"max(qty)", "MAX( X000.\"QTY\" )", "MAX( X000.\"QTY\" )"},
      {"stddev(qty)", "STDDEV( X000.\"QTY\" )", nullptr},
      {"count(*)", "COUNT(*)", "COUNT(*)"},
  };
  for (const auto& c : cases) {
    Analysis a = analyse(std::string("select ") + c.expr + " from events");
    ASSERT_NE(a.query, nullptr) << c.expr << ": " << a.message;
    const XLONG* x = semLinked(semLinked(a.query, semQUERY_rpProj), semPROJNODE_rpArg);
    EXPECT_EQ(text(x, 1), (std::pair<int64_t, std::string>{1, c.text1})) << c.expr;
    auto r4 = text(x, 4);
    EXPECT_EQ(r4.first, c.text4 ? 1 : 0) << c.expr;
    EXPECT_EQ(r4.second, c.text4 ? std::string(c.text4) : r4.second) << c.expr;
  }
}

}  // namespace

namespace {

// Column names for traces, within a width.
TEST_F(Remote, ColumnNamesInWidth) {
  const struct {
    int64_t table, col, width;
    const char* text;
    int64_t left;
  } cases[] = {{cat::ORDERS, 2, -1, "CUSTOMER", -1}, {cat::ORDERS, 2, 4, "CUST", 0},
               {cat::ORDERS, 0, 20, "ZERO-column", 9}, {0, 3, 20, "@-table col", 9}};
  for (const auto& c : cases) {
    char buf[300] = "";
    int64_t width = c.width;
    semDumpColumnName(&env_, buf, c.table, c.col, 0, &width);
    EXPECT_STREQ(buf, c.text);
    EXPECT_EQ(width, c.left) << c.text;
  }
  char buf[300];
  semColId2String(&env_, buf, cat::ORDERS, 4, 0);
  EXPECT_STREQ(buf, "\"NOTE\"");
  semColId2String(&env_, buf, 0, 4, 0);
  EXPECT_STREQ(buf, "@-table column");
  EXPECT_EQ(ddFakePins(), 0);
}

}  // namespace

namespace {

// Partitioned views: without a partition row neither is compatible, and a
// nested table inside one is then refused; two partitions without tables match.
TEST_F(Remote, PartitionDimensions) {
  EXPECT_FALSE(CheckPartnDimension(&env_, 90, 91));
  ddFakeCatRow(5580, {90}, {900});
  EXPECT_FALSE(CheckPartnDimension(&env_, 90, 91));
  ddFakeCatRow(5580, {91}, {901});
  EXPECT_TRUE(CheckPartnDimension(&env_, 90, 91));
  storeCatalogViews();
  Analysis a = analyse("select 1 from vgrp");
  ASSERT_NE(a.query, nullptr) << a.message;
  semFedInfo f{1, -1, 92, -1};
  Analysis r = attempt([&] { semBuildQueryStr(&env_, a.query, &f); });
  EXPECT_EQ(r.raised, -64);
  EXPECT_EQ(r.text, "Incompatible partitioned table reference.");
  EXPECT_EQ(ddFakePins(), 0);
}

}  // namespace

namespace {

// The constructs a remote server cannot take: refused, or no text so the
// query stays local.
TEST_F(Remote, RefusalsAndClauses) {
  storeCatalogViews();
  realArea();
  const struct {
    const char* sql;
    int64_t server;
    const char* text;
  } cases[] = {
      {"select id from orders order by id fetch first 10 in 20 only", 1, "(none)"},
      {"select id from orders with sample of 10", 1, "SELECT X000.\"ID\" AS \"ID\" FROM \"SALES\".\"orders\" X000 WITH SAMPLE OF 10"},
      {"select id from orders with sample of 10", 4,
       "! A remote connection does not support single argument WITH SAMPLE. / "
       "A remote connection does not support single argument WITH SAMPLE."},
      {"select id from orders with sample of 10 in 20", 4,
       "SELECT X000.\"ID\" AS \"ID\" FROM \"SALES\".\"orders\" X000 WITH SAMPLE OF 10 IN 20"},
      {"select id from orders fetch first 10 in 20 only", 1,
       "SELECT X000.\"ID\" AS \"ID\" FROM \"SALES\".\"orders\" X000 FETCH FIRST 10 IN 20 ONLY"},
      {"select distinct o.id + 1 as n from orders o", 1,
       "SELECT DISTINCT ( X000.\"ID\" + 1 ) AS \"n\" FROM \"SALES\".\"orders\" X000"},
      {"select customer, count(*) from orders group by customer having count(*) > 1", 1,
       "SELECT X000.\"CUSTOMER\" AS \"CUSTOMER\", COUNT(*) AS \"2\" FROM \"SALES\".\"orders\" X000 GROUP BY 1 "
       "HAVING COUNT(*) > 1"},
      {"select count(*) from orders group by customer", 1,
       "SELECT COUNT(*) AS \"1\" FROM \"SALES\".\"orders\" X000 GROUP BY X000.\"CUSTOMER\""},
      {"select id, note from orders order by note desc nulls first, 1 fetch first 10 only", 1,
       "SELECT X000.\"ID\" AS \"ID\", X000.\"NOTE\" AS \"NOTE\" FROM \"SALES\".\"orders\" X000 "
       "ORDER BY 2 DESC NULLS FIRST, 1 ASC NULLS LAST FETCH FIRST 10 ONLY"},
      {"select o.id from orders o left join customers c on o.id = c.id", 1,
       "! A remote table has an incorrect join type. / A remote table has an incorrect join type."},
      {"select 1 from vgrp", 1,
       "! A remote table is nested in a query expression or view. / "
       "A remote table is nested in a query expression or view."},
  };
  for (const auto& c : cases) {
    XResInitDiag(&env_);
    int64_t code = 0;
    EXPECT_EQ(query(c.sql, c.server, -1, 0, &code), c.text) << c.sql << " (server " << c.server << ")";
    EXPECT_EQ(code, c.text[0] == '!' ? -64 : 0) << c.sql;
    if (c.text[0] == '!') {
      const diagCond* d = diagFirstCondition(&env_);
      ASSERT_NE(d, nullptr) << c.sql;
      EXPECT_STREQ(d->acReturnedSqlstate, "0A000") << c.sql;
    }
  }
}

// Ranges the rewriting builds: one bound node for both, one bound, both
// bounds, and the empty range.
TEST_F(Remote, Ranges) {
  const XLONG* w = where("id = 1 or id = 2");
  ASSERT_NE(w, nullptr);
  const XLONG* first = semLinked(w, 1);
  const XLONG* col = semLinked(first, semPREDEXPR_rpLeftExpr);
  if (col[0] == semTAG_PSM_EXPR) col = semLinked(col, semPSM_EXPR_rpExpr);
  const XLONG* one = semLinked(first, semPREDEXPR_rpRightExpr);
  const XLONG* two = semLinked(semLinked(w, 2), semPREDEXPR_rpRightExpr);
  const struct {
    const XLONG *lo, *hi;
    XLONG flags;
    const char* text;
  } cases[] = {
      {one, one, 0x4 | 0x40, "X000.\"ID\" = 1"},
      {one, nullptr, 0x4 | 0x80, "X000.\"ID\" >= 1"},
      {one, nullptr, 0x80, "X000.\"ID\" > 1"},
      {nullptr, two, 0x8 | 0x40, "X000.\"ID\" <= 2"},
      {nullptr, two, 0x8, "X000.\"ID\" < 2"},
      {one, two, 0x4 | 0x40, "X000.\"ID\" <= 2 AND X000.\"ID\" >= 1"},
      {one, two, 0x1, "0 = 1"},
  };
  auto link = [](const XLONG* from, const XLONG* to) -> XLONG {
    return to ? static_cast<XLONG>(reinterpret_cast<uintptr_t>(to) - reinterpret_cast<uintptr_t>(from)) : 0;
  };
  for (const auto& c : cases) {
    std::vector<XLONG> r(8, 0);
    r[semPREDRANGE_tag] = semTAG_PREDRANGE;
    r[semPREDRANGE_rpCol] = link(r.data(), col);
    r[semPREDRANGE_rpLoValue] = link(r.data(), c.lo);
    r[semPREDRANGE_rpHiValue] = link(r.data(), c.hi);
    r[semPREDRANGE_flags] = c.flags;
    EXPECT_EQ(text(r.data(), 1), (std::pair<int64_t, std::string>{1, c.text})) << c.text;
  }
}

// Partitioned views: the partitions' tables are walked in step, compatible
// when their connections agree row by row and both lists end together; a
// list left unfinished is released.
TEST_F(Remote, PartitionLists) {
  const struct {
    std::vector<int64_t> a, b;  // connections of the two partitions' tables, in order
    bool compatible;
    int64_t released;
  } cases[] = {
      {{5, 6}, {5, 6}, true, 0}, {{5, 6}, {5, 7}, false, 2}, {{5, 6}, {6, 5}, false, 2},
      {{5}, {5, 6}, false, 1},   {{5, 6}, {5}, false, 1},    {{}, {5}, false, 1},
      {{}, {}, true, 0},
  };
  int64_t view = 100;
  for (const auto& c : cases) {
    const int64_t va = view++, vb = view++;
    ddFakeCatRow(5580, {va}, {va * 10});
    ddFakeCatRow(5580, {vb}, {vb * 10});
    for (const int64_t conn : c.a) ddFakeCatRow(5595, {va * 10}, {conn * 100, conn});
    for (const int64_t conn : c.b) ddFakeCatRow(5595, {vb * 10}, {conn * 100 + 1, conn});
    const int64_t before = ddFakeCatReleased();
    EXPECT_EQ(CheckPartnDimension(&env_, va, vb), c.compatible) << va;
    EXPECT_EQ(ddFakeCatReleased() - before, c.released) << va;
    EXPECT_EQ(ddFakeCatOpen(), 0) << va;
  }
}

// Inside a partitioned view a FROM table must be reached on every
// partition table's connection; the table's own names are then used.
TEST_F(Remote, PartitionedViewTables) {
  Analysis a = analyse("select x from remote");
  realArea();
  ASSERT_NE(a.query, nullptr) << a.message;
  XLONG* table = semLinked(a.query, semQUERY_rpFrom);
  const struct {
    int64_t view;
    std::vector<int64_t> conns;  // null list: the view has no partition
    bool partition, ok;
    const char* schema;
    const char* name;
    const char* condition;
    int64_t released;
  } cases[] = {
      {200, {5, 5}, true, true, "SALES", "remote", "", 0},
      {201, {}, true, true, "SALES", "remote", "", 0},
      {202, {5, 6, 5}, true, false, "", "", "A remote table has an incorrect connection.", 1},
      {203, {6}, true, false, "", "", "A remote table has an incorrect connection.", 1},
      {204, {}, false, false, "", "", "", 0},
  };
  for (const auto& c : cases) {
    if (c.partition) ddFakeCatRow(5580, {c.view}, {c.view * 10});
    for (const int64_t conn : c.conns) ddFakeCatRow(5595, {c.view * 10}, {cat::REMOTE, conn});
    XResInitDiag(&env_);
    semFedInfo f{1, 9, c.view, -1};
    char schema[129] = "", name[129] = "";
    const int64_t before = ddFakeCatReleased();
    EXPECT_EQ(semCheckRemoteFromName(&env_, table, &f, schema, name), c.ok) << c.view;
    EXPECT_EQ(f.ConnId, c.partition ? -1 : 9) << c.view;
    if (c.ok) {
      EXPECT_STREQ(schema, c.schema);
      EXPECT_STREQ(name, c.name);
    }
    const diagCond* d = diagFirstCondition(&env_);
    EXPECT_EQ(ownText(d), c.condition) << c.view;
    EXPECT_EQ(ddFakeCatReleased() - before, c.released) << c.view;
    EXPECT_EQ(ddFakeCatOpen(), 0) << c.view;
  }
  // A lookup raising inside the walk still gives the query back.
  ddFakeCatRow(5580, {205}, {2050});
  for (const int64_t conn : {5, 5}) ddFakeCatRow(5595, {2050}, {cat::REMOTE, conn});
  semFedInfo raising{1, 9, 205, -1};
  char schema1[129] = "", name1[129] = "";
  g_remoteLookupFails = true;
  Analysis r = attempt([&] { semCheckRemoteFromName(&env_, table, &raising, schema1, name1); });
  g_remoteLookupFails = false;
  EXPECT_EQ(r.message, "out of memory");
  EXPECT_EQ(raising.ConnId, -1);
  EXPECT_EQ(ddFakeCatOpen(), 0);
  // A union member is checked on the connection in use, by its remote names.
  XResInitDiag(&env_);
  semFedInfo member{1, 5, 200, 0};
  char schema[129] = "", name[129] = "";
  EXPECT_TRUE(semCheckRemoteFromName(&env_, table, &member, schema, name));
  EXPECT_STREQ(name, "HI\"ST");
  // The block's text under the view.
  EXPECT_EQ(query("select x from remote", 1, -1, 200), "SELECT X000.\"X\" AS \"X\" FROM \"SALES\".\"remote\" X000");
  EXPECT_EQ(query("select x from remote", 1, -1, 202),
            "! Remote table error / A remote table has an incorrect connection.");
  EXPECT_EQ(ddFakeCatOpen(), 0);
  EXPECT_EQ(ddFakePins(), 0);
}

// A view nested in a partitioned view is sent when their partitions match,
// named by the dictionary's table of its subject.
TEST_F(Remote, NestedUnderPartitionedView) {
  storeCatalogViews();
  ddFakeCatRow(5580, {300}, {3000});
  ddFakeCatRow(5580, {301}, {3010});
  ddFakeCatRow(5580, {41}, {410});
  for (const int64_t conn : {5, 6}) {
    ddFakeCatRow(5595, {3000}, {conn * 100, conn});
    ddFakeCatRow(5595, {410}, {conn * 100 + 1, conn});
  }
  ddFakeCatRow(5595, {3010}, {500, 5});
  EXPECT_EQ(query("select 1 from vgrp", 1, -1, 300), "SELECT 1 AS \"1\" FROM \"SALES\".\"VGRP\" X000");
  EXPECT_EQ(query("select 1 from vgrp", 1, -1, 301),
            "! Incompatible partitioned table reference. / Incompatible partitioned table reference.");
  EXPECT_EQ(ddFakeCatOpen(), 0);
  EXPECT_EQ(ddFakePins(), 0);
}

// The text of a union member of a partitioned view names the partition
// table that member reads of a view nested in it.
TEST_F(Remote, UnionMemberNamesItsPartitionTable) {
  storeView("PVM", 310, "select id from orders union all select id from hr.orders");
  ddFakeCatRow(5580, {300}, {3000});
  ddFakeCatRow(5580, {310}, {3100});
  for (const int64_t conn : {5, 6}) {
    ddFakeCatRow(5595, {3000}, {conn * 100, conn});
    ddFakeCatRow(5595, {3100}, {conn * 100 + 1, conn});
  }
  Analysis a = analyse("select 1 from pvm");
  ASSERT_NE(a.query, nullptr) << a.message;
  std::vector<std::string> texts;
  for (const int64_t member : {0, 1}) {
    semFedInfo f{1, -1, 300, member};
    char* s = nullptr;
    Analysis r = attempt([&] { s = semBuildQueryStr(&env_, a.query, &f); });
    ASSERT_EQ(r.raised, 0) << r.message;
    ASSERT_NE(s, nullptr);
    texts.emplace_back(s);
    hpFree(&env_, x_CallHeap, s);
  }
  // As the view's members name them.
  EXPECT_EQ(texts, (std::vector<std::string>{"SELECT 1 AS \"1\" FROM \"SALES\".\"orders\" X000",
                                             "SELECT 1 AS \"1\" FROM \"hr\".\"orders\" X000"}));
  EXPECT_EQ(ddFakeCatOpen(), 0);
  EXPECT_EQ(ddFakePins(), 0);
}

}  // namespace
