// The semantic phase entry: a parse chunk to its compacted tree, the fixed
// steps around the analysis, sysman kept on every path, the trace dumps.
#include <gtest/gtest.h>

#include <string>

#include "server/jastrel/sem/tests/catalog_fixture.h"

namespace {

class Phase : public QueryCatalog {
 protected:
  // Parses the text (none: an empty chunk source) and runs the entry; the
  // root in query, the request's sysman afterwards in sysman.
  struct Entered : Analysis {
    int64_t sysman = 0;
  };
  Entered enter(const char* text, int64_t flags) {
    CHUNK chunks = nullptr;
    CHUNK empty = nullptr;
    if (text) {
      Outcome o = run(text);
      EXPECT_EQ(o.raised, 0) << text << ": " << o.message;
      chunks = pcb_.Chunkmgr;
    } else {
      chunks = empty = memCreateChunkSource(&env_, nullptr, nullptr, 1);
    }
    diag_.sNumber = 0;  // each request starts with an empty diagnostics area
    MOB mob = nullptr;
    char* root = nullptr;
    Entered e;
    static_cast<Analysis&>(e) = attempt([&] { root = semQuery(&env_, chunks, nullptr, flags, &mob, nullptr); });
    e.query = e.raised ? nullptr : reinterpret_cast<XLONG*>(root);
    EXPECT_TRUE(!e.query || mob != nullptr);
    if (empty) memDestroyChunkSource(&env_, empty);
    e.sysman = env_.sysman;
    EXPECT_EQ(e.pinsLeft, 0) << (text ? text : "");
    return e;
  }
};

TEST_F(Phase, EntryRefusalsAndSysman) {
  const struct {
    const char* text;
    int64_t flags;
    int64_t code;
    const char* message;
    const char* sqlstate;
  } cases[] = {
      {nullptr, 3, -10, "no command!", "0H000"},
      {"select id from orders where id = ?", 1, -243, "host variables not allowed in this command", "0H000"},
      {"select id from orders where id = ?", 2, 0, "", ""},
      {"select id from orders where id = ?", 3, 0, "", ""},
      {"select nosuch from orders", 3, -9, "  FIELD: NOSUCH", "22014"},
      {"select 1 from viewro", 3, -1, "semGetViewDefn: no blob for view", "0H000"},
  };
  for (const int64_t sysman : {0, 1}) {
    for (const auto& c : cases) {
      env_.sysman = sysman;
      Entered e = enter(c.text, c.flags);
      const char* t = c.text ? c.text : "(none)";
      EXPECT_EQ(e.raised, c.code) << t << " " << e.message;
      EXPECT_EQ(e.message, c.message) << t;
      EXPECT_EQ(e.sqlstate, c.sqlstate) << t;
      EXPECT_EQ(e.sysman, sysman) << t;
      EXPECT_EQ(e.query != nullptr, c.code == 0) << t;
    }
  }
  // Security on and no system request: the privilege check runs, and a
  // user holding nothing is refused.
  env_.sysman = 0;
  env_.secuoff = 0;
  user_.userID = 7;
  Entered e = enter("select id from orders", 3);
  EXPECT_EQ(e.raised, -91);
  EXPECT_EQ(e.sqlstate, "54500");
  EXPECT_EQ(e.sysman, 0);
  env_.sysman = 1;
  e = enter("select id from orders", 3);
  EXPECT_EQ(e.raised, 0) << e.message;
  EXPECT_EQ(e.sysman, 1);
}

// The compacted tree by default, the tree as built with flag 4.
TEST_F(Phase, CompactedUnlessAskedNotTo) {
  Entered e = enter("select id from orders where id = 1", 3);
  ASSERT_NE(e.query, nullptr) << e.message;
  EXPECT_NE(e.query[semQUERY_bOptimizerForm], 0);
  e = enter("select id from orders where id = 1", 7);
  ASSERT_NE(e.query, nullptr) << e.message;
  EXPECT_EQ(e.query[semQUERY_bOptimizerForm], 0);
}

// A union is analysed from its rightmost block, which carries the union.
TEST_F(Phase, UnionStartsAtItsRightmostBlock) {
  Analysis a = analyse("select id from orders union select id from customers");
  EXPECT_EQ(a.raised, 0) << a.message;
  auto* block = reinterpret_cast<XLONG*>(parse_.pcRoot);
  EXPECT_EQ(block[query_tag], 2014);
  const XLONG* u = reinterpret_cast<const XLONG*>(block[query_rpUnionExpr]);
  ASSERT_NE(u, nullptr);
  EXPECT_EQ(reinterpret_cast<const XLONG*>(u[union_op_rpRight]), block);
  auto* q = reinterpret_cast<XLONG*>(sem_.pcRoot);
  EXPECT_EQ(semLinked(q, semQUERY_rpFrom)[semTABLE_obid], cat::CUSTOMERS);
}

// A remote target: INSERT ... SELECT refused inside an open transaction,
// marked as remote as a transaction's first statement; a partition view by
// its catalog row.
TEST_F(Phase, PartitionAndRemoteTargets) {
  flags_ = 1;
  user_.trncor = 7;
  Analysis a = analyse("insert into remote select z from onecol");
  EXPECT_EQ(a.raised, -73);
  EXPECT_EQ(a.sqlstate, "0A000");
  EXPECT_EQ(a.text, "No active transactions are allowed at the start of INSERT SELECT to a remote table");
  EXPECT_EQ(a.pinsLeft, 0);
  EXPECT_TRUE(a.sysmanKept);
  user_.trncor = 0;
  a = analyse("insert into remote select z from onecol");
  EXPECT_EQ(a.raised, 0) << a.message;  // past the check
  EXPECT_EQ(semCheckPartitionView(&env_, reinterpret_cast<XLONG*>(parse_.pcRoot)), semREMOTE_PARTITION);

  a = analyse("delete from viewro");
  EXPECT_EQ(semCheckPartitionView(&env_, reinterpret_cast<XLONG*>(parse_.pcRoot)), 0);
  ddFakeCatRow(5580, {cat::VIEW_RO}, {41});
  EXPECT_EQ(semCheckPartitionView(&env_, reinterpret_cast<XLONG*>(parse_.pcRoot)), 41);
  a = analyse("delete from orders");
  EXPECT_EQ(semCheckPartitionView(&env_, reinterpret_cast<XLONG*>(parse_.pcRoot)), 0);
  EXPECT_EQ(ddFakePins(), 0);
}

// A data change through a partition view: analysed without rewriting, left
// uncompacted with the partition's identifier; a DELETE through one over a
// join is refused after its analysis.
TEST_F(Phase, PartitionViews) {
  storeView("VPART", 63, "select id, customer from orders", 'U');
  storeView("VPJOIN", 64, "select o.id from orders o, customers c where o.id = c.id", 'U');
  ddFakeCatRow(5580, {63}, {77});
  ddFakeCatRow(5580, {64}, {78});
  Entered e = enter("update vpart set customer = 'x'", 1);
  ASSERT_NE(e.query, nullptr) << e.message;
  EXPECT_EQ(e.query[semQUERY_bOptimizerForm], 0);
  EXPECT_EQ(e.query[semQUERY_partitionTableId], 77);
  EXPECT_EQ(semLinked(e.query, semQUERY_rpFrom)[semTABLE_obid], cat::ORDERS);  // the view expanded
  e = enter("delete from vpjoin", 1);
  EXPECT_EQ(e.raised, -105);
  EXPECT_EQ(e.message, "can't delete from view that is a join");
  e = enter("delete from vpart", 1);
  EXPECT_EQ(e.raised, 0) << e.message;
}

// Dumps after the analysis and after compaction under their trace bits,
// framed by banners; none while card data may be in the statement.
TEST_F(Phase, TraceDumps) {
  const int64_t level = xTraceLevel;
  xTraceLevel = 0x4 | 0x800;
  testing::internal::CaptureStdout();
  Entered e = enter("select id from orders", 3);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(e.query, nullptr);
  const std::string after = "* semBuildIntermediateTree - after semPsmQuery *";
  EXPECT_NE(out.find(std::string(after.size(), '*') + "\n" + after + "\n"), std::string::npos) << out;
  EXPECT_NE(out.find("* semBuildIntermediateTree - after semOpt *"), std::string::npos);
  EXPECT_NE(out.find("* semQuery - after semCompactTree *"), std::string::npos);
  EXPECT_EQ(out.find("after semViewExpand"), std::string::npos);
  storeView("VT", 65, "select id from orders");
  testing::internal::CaptureStdout();
  e = enter("select id from vt", 3);
  out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("* semBuildIntermediateTree - after semViewExpand *"), std::string::npos) << out;
  PCI_Enabled = 1;
  testing::internal::CaptureStdout();
  e = enter("select id from orders", 3);
  out = testing::internal::GetCapturedStdout();
  PCI_Enabled = 0;
  xTraceLevel = level;
  EXPECT_EQ(out.find("semBuildIntermediateTree"), std::string::npos) << out;
  EXPECT_EQ(out.find("semQuery"), std::string::npos);
}

}  // namespace
