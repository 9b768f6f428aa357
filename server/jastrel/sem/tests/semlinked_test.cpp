// Linked and remote tables over the scripted other server: the remote query
// each gets (its text as the remote server is sent it), the conjuncts, folds
// and joined tables moved into it, and the connections made.
#include <gtest/gtest.h>

#include <string>

#include "server/jastrel/dd/dd.h"
#include "server/jastrel/sem/semoptint.h"
#include "server/jastrel/sem/semremote.h"
#include "server/jastrel/sem/testing/rmtscript.h"
#include "server/jastrel/sem/tests/catalog_fixture.h"
#include "server/jastrel/util/heap.h"

// The dictionary's remote look-ups over the script, for the whole program.
ddRemote* ddLookupRemoteById(envblock* env, const int64_t* TableId) { return rmtscript::link(env, TableId); }
ddRemote* ddLookupRmtLink(envblock* env, int64_t ConnId, const int64_t* pcTable) {
  return rmtscript::linkBack(env, ConnId, pcTable);
}

namespace {

constexpr int64_t LNK = 90, LNK2 = 91, LNK3 = 92, LOCAL_LT = 93, LT_BLANK = 94, LT_QUOTE = 95, BASE = 96, GONE = 97;

class Linked : public QueryCatalog {
 protected:
  void SetUp() override {
    QueryCatalog::SetUp();
    flags_ = 3;
    rmtscript::install(&env_);
    int64_t aid = 9500;
    auto table = [&](const char* name, char type, int64_t id, std::initializer_list<const char*> cols) {
      ddFakeAddTable(&env_, "SALES", name, type, id, 0);
      for (const char* c : cols) ddFakeAddTypedColumn(&env_, id, 0, c, integerT, 0, ++aid, 0x3);
    };
    table("LNK", 'L', LNK, {"A", "B", "G"});
    table("LNK2", 'L', LNK2, {"A", "C"});
    table("LNK3", 'L', LNK3, {"A", "D"});
    table("LT", 'B', LOCAL_LT, {"Q"});
    table("LT X", 'L', LT_BLANK, {"A", "E"});
    table("LT\"X", 'L', LT_QUOTE, {"A", "H"});
    table("BASE", 'B', BASE, {"A", "F"});
    table("GONE", 'L', GONE, {"A"});
    ddFakeAddTypedColumn(&env_, LNK, 0, "S", varcharT | 40, 0, ++aid, 0x3);
    rmtscript::addLink(&env_, LNK, 5, "R", "RLNK");
    rmtscript::addLink(&env_, LNK2, 5, "R", "RLNK2");
    rmtscript::addLink(&env_, LNK3, 6, "R", "RLNK3");
    rmtscript::addLink(&env_, LT_BLANK, 5, "R", "RBLANK");
    rmtscript::addLink(&env_, LT_QUOTE, 5, "R", "RQUOTE");
    rmtscript::addLinkBack(&env_, BASE, 5, "R", "RBASE");
  }
  void TearDown() override {
    rmtscript::reset(&env_);
    QueryCatalog::TearDown();
  }

  // The statement, its trace under bit 0x1, the rewritten block, and the
  // remote text of each linked table.
  std::string rewritten(const std::string& text) {
    std::string s = "== " + text + "\n";
    xTraceLevel = 0x1;
    testing::internal::CaptureStdout();
    Analysis a = analyse(text);
    s += testing::internal::GetCapturedStdout();
    xTraceLevel = 0;
    if (!a.query) {
      return s + "-- refused " + std::to_string(a.raised) + " " + a.sqlstate + " " + a.message + "\n";
    }
    s += dump(a.query);
    for (XLONG* t = semLinked(a.query, semQUERY_rpTableList); t; t = semLinked(t, semTABLE_rpNextTable)) {
      if (t[semTABLE_type] != 'L' && t[semTABLE_type] != 'Z') continue;
      XLONG* R = semLinked(t, semTABLE_rpViewTree);
      if (!R) continue;
      semFedInfo fed{1, t[semTABLE_obid] == LNK3 ? 6 : 5, -1, -1};
      char* sql = nullptr;
      Analysis r = attempt([&] { sql = semBuildSqlStr(&env_, R, &fed, false); });
      s += "-- remote " + std::to_string(t[semTABLE_obid]) + ": " + (sql ? sql : "(none) " + r.message) + "\n";
      std::string cols;
      for (auto* e = static_cast<LinkedList_t*>(semLinkTarget(R, semQUERY_rpInto, semRelativePtr, nullptr)); e;
           e = e->next) {
        const auto* c = static_cast<const semCSTNode_t*>(e->pcPtr);
        cols += std::string(" ") + c->ColName + "@" + std::to_string(c->sColId);
      }
      s += "-- columns" + cols + "\n";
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
         })
      out += rewritten(text);
    return out;
  }());
}

// One connection per linked table of a prepare.
TEST_F(Linked, EachLinkedTableConnectsOnce) {
  Analysis a = analyse("select l.a, m.d from lnk l, lnk3 m where l.a = m.a");
  ASSERT_NE(a.query, nullptr) << a.message;
  EXPECT_EQ(rmtscript::connects(), (std::map<int64_t, int64_t>{{5, 1}, {6, 1}}));
}

TEST_F(Linked, ATableTheCatalogNoLongerKnowsFails) {
  Analysis a = analyse("select a from gone");
  EXPECT_EQ(a.raised, -280);
  EXPECT_EQ(a.sqlstate, "90400");
  EXPECT_EQ(a.message, "Remote table does not exist");
}

}  // namespace
namespace {
TEST_F(Linked, DbgTypes) {
  flags_ = 2;
  Analysis a = analyse("select length(s) from lnk");
  XLONG* f = semLinked(a.query, semQUERY_rpProj);
  XLONG* arg = semLinked(f, semPROJNODE_rpArg);
  fprintf(stderr, "tag %lld type %llx orig %llx argtag %lld psmtype %llx\n", (long long)f[semPROJNODE_tag],
          (unsigned long long)f[semPROJNODE_type], (unsigned long long)f[semPROJNODE_origtype], (long long)arg[0],
          (unsigned long long)arg[semPSM_EXPR_dataType]);
}
}  // namespace
