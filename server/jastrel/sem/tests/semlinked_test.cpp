// Linked and remote tables over the scripted other server: the remote query
// each gets (its text as the remote server is sent it), the conjuncts, folds
// and joined tables moved into it, and the connections made.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>

#include "server/jastrel/dd/dd.h"
#include "server/jastrel/ddl/ddlsem.h"
#include "server/jastrel/sem/rewrite/semoptint.h"
#include "server/jastrel/sem/analysis/semqueryint.h"
#include "server/jastrel/sem/tree/semsym.h"
#include "server/jastrel/sem/tree/semtags.h"
#include "server/jastrel/util/corvane/corvane.h"
#include "server/jastrel/sem/analysis/semremote.h"
#include "server/jastrel/sem/testing/rmtscript.h"
#include "server/jastrel/sem/tests/analysis_fuzz.h"
#include "server/jastrel/sem/tests/catalog_fixture.h"
#include "server/jastrel/util/heap.h"

// The dictionary's remote look-ups over the script, for the whole program.
ddRemote* ddLookupRemoteById(envblock* env, const int64_t* TableId) { return rmtscript::link(env, TableId); }
// Answers the reverse of the look-up above: for a local table, the name by which the server on
// connection ConnId reaches it. BASE and BASEN get such an entry through addLinkBack.
ddRemote* ddLookupRmtLink(envblock* env, int64_t ConnId, const int64_t* pcTable) {
  return rmtscript::linkBack(env, ConnId, pcTable);
}

namespace {

constexpr int64_t LNK = 90, LNK2 = 91, LNK3 = 92, LOCAL_LT = 93, LT_BLANK = 94, LT_QUOTE = 95, BASE = 96, GONE = 97,
                  BASEN = 98, NUMBER_DOMAIN = 310;

// A nested remote statement as the table DDL builds it: its text kept,
// fields A and B as the other server described them, connection 7.
char* passThrough(envblock* env, MOB Mob, const char*, const char* pszStmt) {
  // Node sizes are counted in 8-byte words, hence the factor 8. The memset is needed because words
  // not set below must read as zero, which the list walks take for the end of a chain.
  auto* q = static_cast<XLONG*>(mobAlloc(env, Mob, semQUERY_Size * 8));
  memset(q, 0, semQUERY_Size * 8);
  q[semQUERY_tag] = 679;
  semSetLink(q, semQUERY_pszText, semCopyText(env, Mob, pszStmt));
  // rewritten() reads this word back as the connection of a pass-through query, as it has no link
  // in the script to go by.
  q[semQUERY_subjectLocId] = 7;
  XLONG* last = nullptr;
  // The fields are A and B whatever pszStmt selects, so statements with a nested remote query can
  // name only these two. semQUERY_nProjFields below has to equal the length of this chain.
  for (const char* name : {"A", "B"}) {
    auto* p = static_cast<XLONG*>(mobAlloc(env, Mob, semPROJCOL_Size * 8));
    memset(p, 0, semPROJCOL_Size * 8);
    p[semPROJNODE_tag] = semTAG_PROJEXPR;
    semSetLink(p, semPROJNODE_rpszHeading, semCopyText(env, Mob, name));
    p[semPROJNODE_type] = p[semPROJNODE_origtype] = integerT;
    if (last)
      semSetLink(last, semPROJNODE_next, p);
    else
      semSetLink(q, semQUERY_rpProj, p);
    last = p;
  }
  q[semQUERY_nProjFields] = 2;
  return reinterpret_cast<char*>(q);
}

// The linked tables of these tests, their links in the script.
void registerLinked(envblock* env) {
  rmtscript::install(env);
  semSetRemoteTreeBuilder(passThrough);
  // Column ids run on through all the tables: the increment comes first, so LNK's A, B, G and S
  // take 9501 to 9504 and LNK2's A takes 9505.
  int64_t aid = 9500;
  auto table = [&](const char* name, char type, int64_t id, std::initializer_list<const char*> cols) {
    ddFakeAddTable(env, "SALES", name, type, id, 0);
    for (const char* c : cols) ddFakeAddTypedColumn(env, id, 0, c, integerT, 0, ++aid, 0x3);
  };
  table("LNK", 'L', LNK, {"A", "B", "G"});
  ddFakeAddTypedColumn(env, LNK, 0, "S", varcharT | 40, 0, ++aid, 0x3);
  table("LNK2", 'L', LNK2, {"A", "C"});
  table("LNK3", 'L', LNK3, {"A", "D"});
  // A local table whose name is the start of the two quoted names below, so a name cut at its
  // blank or quote would find this table instead of failing.
  table("LT", 'B', LOCAL_LT, {"Q"});
  table("LT X", 'L', LT_BLANK, {"A", "E"});
  table("LT\"X", 'L', LT_QUOTE, {"A", "H"});
  table("BASE", 'B', BASE, {"A", "F"});
  // GONE is in the dictionary but gets no addLink below, which is what makes a query on it fail
  // with -280.
  table("GONE", 'L', GONE, {"A"});
  // LNK and LNK2 share connection 5 while LNK3 is on 6, so the joins in the tests cover both one
  // server and two. rewritten() repeats this assignment when it picks a connection.
  rmtscript::addLink(env, LNK, 5, "R", "RLNK");
  rmtscript::addLink(env, LNK2, 5, "R", "RLNK2");
  rmtscript::addLink(env, LNK3, 6, "R", "RLNK3");
  rmtscript::addLink(env, LT_BLANK, 5, "R", "RBLANK");
  rmtscript::addLink(env, LT_QUOTE, 5, "R", "RQUOTE");
  // BASE stays a local table, but the server on connection 5 can read it as RBASE, which gives a
  // join with LNK a remote form.
  rmtscript::addLinkBack(env, BASE, 5, "R", "RBASE");
  // Columns of user domains: a "_NUMBER" one and another.
  ddDomain* d = ddFakeAddDomain(env, "SALES", "_NUMBER_10", NUMBER_DOMAIN);
  // Both this type and the column's are INTEGER, yet the moved column is expected in the decimal
  // domain: the "_NUMBER" name decides, not the type.
  std::strncpy(d->acDataType, "INTEGER", sizeof d->acDataType - 1);
  ddFakeAddTable(env, "SALES", "BASEN", 'B', BASEN, 0);
  ddFakeAddTypedColumn(env, BASEN, 0, "N", integerT, NUMBER_DOMAIN, ++aid, 0x3);
  ddFakeAddTypedColumn(env, BASEN, 0, "M", semMakeDecimal(10, 2), cat::AMOUNTS, ++aid, 0x3);
  rmtscript::addLinkBack(env, BASEN, 5, "R", "RBASEN");
}

void unregisterLinked(envblock* env) {
  // The builder is set without an env, so it would outlive this fixture's env_ if it were not
  // cleared here.
  semSetRemoteTreeBuilder(nullptr);
  rmtscript::reset(env);
}

// Registers the linked tables once the base fixture has set up env_, and takes them away while
// env_ is still usable, so the two calls in TearDown must keep their order.
class Linked : public QueryCatalog {
 protected:
  void SetUp() override {
    QueryCatalog::SetUp();
    // Admits ? markers and turns rewriting on inside analyse(); without the rewriting no conjunct
    // or join would move into a remote query.
    flags_ = 3;
    registerLinked(&env_);
  }
  void TearDown() override {
    unregisterLinked(&env_);
    QueryCatalog::TearDown();
  }

  // The statement, its trace under bit 0x1, the rewritten block, and the
  // remote text of each linked table.
  std::string rewritten(const std::string& text) {
    std::string s = "== " + text + "\n";
    // The trace goes to stdout, so the level is raised only around analyse() and the capture is
    // closed before anything else is printed. Only one capture can be open at a time.
    xTraceLevel = 0x1;
    testing::internal::CaptureStdout();
    Analysis a = analyse(text);
    s += testing::internal::GetCapturedStdout();
    xTraceLevel = 0;
    // A refusal becomes golden text instead of a test failure: code -280 with SQLSTATE 90400
    // starts the line "-- refused -280 90400", followed by the message.
    if (!a.query) {
      return s + "-- refused " + std::to_string(a.raised) + " " + a.sqlstate + " " + a.message + "\n";
    }
    s += dump(a.query);
    for (XLONG* t = semLinked(a.query, semQUERY_rpTableList); t; t = semLinked(t, semTABLE_rpNextTable)) {
      if (t[semTABLE_type] != 'L' && t[semTABLE_type] != 'Z') continue;
      XLONG* R = semLinked(t, semTABLE_rpViewTree);
      if (!R) continue;
      // Three cases: a pass-through query carries its own connection (7), LNK3 is on 6, and the
      // remaining tables are on 5. A linked table added on another connection needs a case here,
      // or its text is built for the wrong server.
      const int64_t conn = R[0] == 679 ? R[semQUERY_subjectLocId] : t[semTABLE_obid] == LNK3 ? 6 : 5;
      // The last two values select a partitioned view and one of its members; -1 in both asks for
      // the whole query.
      semFedInfo fed{1, conn, -1, -1};
      char* sql = nullptr;
      Analysis r;
      if (R[0] == 679)
        s += "-- pass-through: " + std::string(static_cast<const char*>(semLinkTarget(R, semQUERY_pszText, semRelativePtr, nullptr))) +
             " fields " + std::to_string(R[semQUERY_nProjFields]) + "\n";
      else
        r = attempt([&] { sql = semBuildSqlStr(&env_, R, &fed, false); });
      if (R[0] != 679)
        s += "-- remote " + std::to_string(t[semTABLE_obid]) + ": " + (sql ? sql : "(none) " + r.message) + "\n";
      // Lists the local symbols the remote row is read into, each with its field position, such as
      // G@1. The order is that of the list, so a changed order shows in the golden file too.
      std::string cols;
      for (auto* e = static_cast<LinkedList_t*>(semLinkTarget(R, semQUERY_rpInto, semRelativePtr, nullptr)); e;
           e = e->next) {
        const auto* c = static_cast<const semCSTNode_t*>(e->pcPtr);
        cols += std::string(" ") + c->ColName + "@" + std::to_string(c->sColId);
      }
      s += "-- columns" + cols + "\n";
      // The text was allocated on the call heap and is owned here; it can go only now that s holds
      // a copy.
      if (sql) hpFree(&env_, x_CallHeap, sql);
    }
    return s;
  }
};

TEST_F(Linked, RemoteQueryGoldens) {
  checkGoldenFile("rewrite_linked", [&] {
    std::string out;
    for (const char* text : {
             "select a, b from lnk where a = 5 and b = ?",
             "select a, b from lnk where a = 5",
             "select g, count(*) from lnk group by g",
             "select count(*) from lnk",
             "select a from lnk order by a",
             "select a from lnk order by a fetch first 3 only",
             "select distinct a from lnk where b = 1",
             "select l.a, m.c from lnk l, lnk2 m where l.a = m.a",
             "select l.a, m.d from lnk l, lnk3 m where l.a = m.a",
             "select l.a, b.f from lnk l, base b where l.a = b.a",
             "select l.a, o.id from lnk l, orders o where l.a = o.id",
             "select x.e from \"LT X\" x, lt where x.a = 1",
             "select x.h from \"LT\"\"X\" x",
             "select l.a, o.id from orders o left join lnk l on l.a = o.id and l.b = 3",
             "select a from gone",
             "select length(s) from lnk",
             "select r.a from (::select a, b from x:: with connection c) as r where r.a = 1",
             "select count(*) from (::select a, b from x:: with connection c) as r",
             "select distinct a from lnk",
             "select l.a from lnk l, lnk2 m where m.a is not null",
             "select l.a, count(*) from lnk l, lnk2 m group by l.a",
             "select a, b from lnk where a = 5 union all select id, id from orders fetch first 2 only",
             "select a from lnk with sample of 10",
             "select l.a from lnk l, lnk2 m",
             "select l.a, o.id from lnk l left join orders o on l.b = 3 and l.a = o.id",
             "select o.id from orders o left join lnk l on l.a = o.id where l.b is null",
             "select a from lnk where a in (select id from orders)",
             "select a from lnk where a in (select a from base)",
             "select a, (select max(id) from orders where id = lnk.b) from lnk",
         })
      out += rewritten(text);
    return out;
  }());
}

// What the block keeps: its WHERE items, grouping flag, the moved
// symbols' flags and positions.
TEST_F(Linked, TheBlockKeepsWhatStaysLocal) {
  // Of the two conjuncts a = 5 moves into the remote query and b = ? stays, so one item is left.
  // It is still wrapped in an AND node (tag 1193), the form a rewritten WHERE has even for a
  // single predicate.
  XLONG* q = analyse("select a, b from lnk where a = 5 and b = ?").query;
  ASSERT_NE(q, nullptr);
  const XLONG* w = semLinked(q, semQUERY_rpWhere);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w[0], 1193);
  EXPECT_EQ(w[semPANDN_nItems], 1);  // the marker's conjunct, alone in its AND
  EXPECT_EQ(q[semQUERY_nTinsBlock], 1);

  q = analyse("select g, count(*) from lnk group by g").query;
  ASSERT_NE(q, nullptr);
  // The grouping has moved as a whole: with both words zero, the block passes on the remote rows
  // without grouping them again.
  EXPECT_EQ(q[semQUERY_rpGroupBy], 0);
  EXPECT_EQ(q[semQUERY_bHasGroups], 0);
  q = analyse("select count(*) from lnk").query;
  ASSERT_NE(q, nullptr);
  // Without a GROUP BY the block keeps its grouping flag, unlike the grouped query above.
  EXPECT_EQ(q[semQUERY_bHasGroups], 1);
  for (auto* c = reinterpret_cast<semCSTNode_t*>(semLinked(q, semQUERY_rpCSL)); c; c = semNextCol(c)) {
    if (std::string(c->ColName).rfind("_", 0) == 0) {
      // Both bits are required: a symbol with 0x200 alone gives 0x200 under the mask and fails.
      EXPECT_EQ(c->lFlag & 0x201, 0x201) << c->ColName;
    }
  }

  // Narrowed: G is the remote query's only field, its symbol moved up with
  // the shift flag.
  q = analyse("select l.g from lnk l, orders o where l.g = o.id").query;
  ASSERT_NE(q, nullptr);
  XLONG* lnk = nullptr;
  // ORDERS is in the same FROM chain, so the linked table is found by its id and not by its place.
  for (XLONG* t = semLinked(q, semQUERY_rpFrom); t; t = semLinked(t, semTABLE_next))
    if (t[semTABLE_obid] == LNK) lnk = t;
  ASSERT_NE(lnk, nullptr);
  EXPECT_EQ(semLinked(lnk, semTABLE_rpViewTree)[semQUERY_nProjFields], 1);
  const auto* e = static_cast<LinkedList_t*>(semLinkTarget(semLinked(lnk, semTABLE_rpViewTree), semQUERY_rpInto,
                                                           semRelativePtr, nullptr));
  ASSERT_NE(e, nullptr);
  const auto* g = static_cast<const semCSTNode_t*>(e->pcPtr);
  EXPECT_STREQ(g->ColName, "G");
  // G was registered as LNK's third column; as the only field fetched it is now number 1. A symbol
  // still at 3 would point past the one-field remote row.
  EXPECT_EQ(g->sColId, 1);
  EXPECT_EQ(g->lFlag & 0x200, 0x200);
  EXPECT_EQ(e->next, nullptr);
}

// A remote server knows only the built-in domains: a moved column of a
// "_NUMBER" domain takes the decimal one, another user domain its type's.
TEST_F(Linked, MovedColumnsTakeBuiltInDomains) {
  XLONG* q = analyse("select l.a, b.n, b.m from lnk l, basen b where l.a = b.n").query;
  ASSERT_NE(q, nullptr);
  std::map<std::string, int64_t> domains;
  // Moved symbols are renamed by table instance and column number: b is instance 1, so its N
  // becomes _001_0001 and its M _001_0002. Cutting the five-character prefix leaves the map keys
  // 0001 and 0002.
  for (auto* c = reinterpret_cast<semCSTNode_t*>(semLinked(q, semQUERY_rpCSL)); c; c = semNextCol(c))
    if ((c->lFlag & 0x200) && std::string(c->ColName).rfind("_001_", 0) == 0)  // b's, instance 1
      domains[std::string(c->ColName).substr(5)] = c->DomainId;
  // Checked before the look-ups below, because operator[] on a missing key would quietly insert a
  // domain of 0.
  ASSERT_EQ(domains.size(), 2u);
  EXPECT_EQ(domains["0001"], static_cast<int64_t>(utlGetDomainId(&env_, decimalT)));
  EXPECT_EQ(domains["0002"], static_cast<int64_t>(utlGetDomainId(&env_, semMakeDecimal(10, 2))));
}

// One connection per linked table of a prepare.
TEST_F(Linked, EachLinkedTableConnectsOnce) {
  Analysis a = analyse("select l.a, m.d from lnk l, lnk3 m where l.a = m.a");
  ASSERT_NE(a.query, nullptr) << a.message;
  // The map goes from connection to number of connects: LNK accounts for the one on 5, LNK3 for
  // the one on 6.
  EXPECT_EQ(rmtscript::connects(), (std::map<int64_t, int64_t>{{5, 1}, {6, 1}}));
}

TEST_F(Linked, ATableTheCatalogNoLongerKnowsFails) {
  Analysis a = analyse("select a from gone");
  EXPECT_EQ(a.raised, -280);
  EXPECT_EQ(a.sqlstate, "90400");
  EXPECT_EQ(a.message, "Remote table does not exist");
}

// The parse-and-analyse fuzz over the linked tables, rewriting on.
class LinkedFuzz : public AnalysisFuzz {
 protected:
  void SetUp() override {
    AnalysisFuzz::SetUp();
    registerLinked(&env_);
  }
  void TearDown() override {
    unregisterLinked(&env_);
    AnalysisFuzz::TearDown();
  }
};

TEST_F(LinkedFuzz, MutatedStatementsEndInATreeOrAnSqlError) {
  flags_ = 3;
  // The default transaction kind, needed when rewriting looks something up in the engine.
  user_.lIsoLevel = 1001;
  fuzz(2);
}

}  // namespace
