// Routine headers through the routine analysis over the real dictionary and
// the catalog's double: the rows of the routine, its function record and
// parameters, and a stored default's blob linked to its parameter row. The
// chunks are made by hand (links are addresses, as in memory).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/tst/harness/harness.h"
#include "server/jastrel/dd/tests/dd_fixture.h"
#include "server/jastrel/sem/analysis/seman.h"
#include "server/jastrel/sem/analysis/semexprint.h"
#include "server/jastrel/sem/tree/semtags.h"
#include "server/jastrel/util/chunk.h"

namespace semroutine_dd_test {
namespace {

using namespace dd_test;

class RoutineDd : public Dd {
 protected:
  void SetUp() override {
    Dd::SetUp();
    catalog();
    snprintf(x_startup.tmppath, sizeof x_startup.tmppath, "%s", tmp_.path().c_str());
    env_.secuoff = 1;
    snprintf(user_.achCurrentSqlid, sizeof user_.achCurrentSqlid, "SALES");
  }
  void TearDown() override {
    x_startup.tmppath[0] = '\0';
    Dd::TearDown();
  }
  static const CatFakeRow* find(const char* table, const char* col, int64_t v, int64_t pos = 0) {
    for (const CatFakeRow& r : catFakeTable(table))
      if (at(table, r, col).i == v && (!pos || at(table, r, "Position").i == pos)) return &r;
    return nullptr;
  }
  // A chunk of the words, its root the first one.
  void add(CHUNK src, std::vector<int64_t> words) {
    auto& c = store_.emplace_back(std::move(words));
    c.resize(c.size() + 2);
    const auto at = static_cast<int64_t>(reinterpret_cast<intptr_t>(c.data()));
    c[c.size() - 2] = c[c.size() - 1] = at;
    memWriteChunk(&env_, src, c.data(), static_cast<int64_t>(c.size() * 8));
  }
  static int64_t addr(const void* p) { return static_cast<int64_t>(reinterpret_cast<intptr_t>(p)); }
  TempDir tmp_;
  std::vector<std::vector<int64_t>> store_;
};

TEST_F(RoutineDd, FunctionHeaderWithAStoredDefault) {
  // FUNCTION f (IN a INTEGER, INOUT b DECIMAL(12,2) DEFAULT 42) RETURNS INTEGER, then COMMIT.
  const char* name = "F";
  std::vector<int64_t> nameNode{addr(name), 0};
  std::vector<int64_t> intType{integerT};
  std::vector<int64_t> twelve{semTAG_PCON, smallintT, 0, 12, 0, 0}, two{semTAG_PCON, smallintT, 0, 2, 0, 0};
  std::vector<int64_t> decType{decimalT, addr(twelve.data()), addr(two.data())};
  std::vector<int64_t> value{semTAG_PCON, integerT, 0, 42, 0, 0};
  const char *a = "a", *b = "b";
  // The grammar's list runs from the last parameter.
  std::vector<int64_t> parmA{1, 0, addr(a), addr(intType.data()), 0};
  std::vector<int64_t> listHead{3, addr(parmA.data()), addr(b), addr(decType.data()), addr(value.data())};
  CHUNK src = memCreateChunkSource(&env_, nullptr, nullptr, 2);
  add(src, {2092, addr(nameNode.data()), addr(listHead.data()), addr(intType.data()), 0, 0, 0});
  add(src, {1072});
  CHUNK out = nullptr;
  Raised r = run([&] { semSemanticChk(&env_, src, &out); });
  ASSERT_FALSE(r.raised) << r.text;
  ASSERT_NE(out, nullptr);
  memDestroyChunkSource(&env_, out);
  const CatFakeRow* routine = nullptr;
  for (const CatFakeRow& row : catFakeTable("routines"))
    if (at("routines", row, "Name").s == "F") routine = &row;
  ASSERT_NE(routine, nullptr);
  const int64_t id = at("routines", *routine, "RoutineId").i;
  EXPECT_EQ(at("routines", *routine, "Type").s, "F");
  EXPECT_EQ(at("routines", *routine, "SchemaId").i, 10);
  const CatFakeRow* fn = find("functions", "RoutineId", id);
  ASSERT_NE(fn, nullptr);
  EXPECT_EQ(at("functions", *fn, "dataType").i, 2);
  // Parameters in source order, the default linked to the second.
  const CatFakeRow* pa = find("routineparms", "RoutineId", id, 1);
  const CatFakeRow* pb = find("routineparms", "RoutineId", id, 2);
  ASSERT_NE(pa, nullptr);
  ASSERT_NE(pb, nullptr);
  EXPECT_EQ(at("routineparms", *pa, "Type").s, "I");
  EXPECT_EQ(at("routineparms", *pa, "ExprSize").i, 0);
  EXPECT_EQ(at("routineparms", *pb, "Type").s, "B");
  EXPECT_EQ(at("routineparms", *pb, "Length").i, 12);
  EXPECT_EQ(at("routineparms", *pb, "Scale").i, 2);
  EXPECT_EQ(at("routineparms", *pb, "ExprSize").i, 88);
  const int64_t blobId = at("routineparms", *pb, "Expr").i;
  const CatFakeRow* blob = find("blobs", "BlobId", blobId);
  ASSERT_NE(blob, nullptr);
  std::string want;
  for (int64_t w : {int64_t{2105}, int64_t{integerT}, int64_t{48}, int64_t{0}, int64_t{48}, int64_t{40},
                    int64_t{semTAG_PCON}, int64_t{integerT}, int64_t{0}, int64_t{42}, int64_t{0}})
    want.append(reinterpret_cast<const char*>(&w), 8);
  EXPECT_EQ(at("blobs", *blob, "BlobData").s, want);
  EXPECT_EQ(at("blobs", *blob, "BlobSize").i, 88);
  // The same name again: the dictionary's refusal fails the routine.
  src = memCreateChunkSource(&env_, nullptr, nullptr, 2);
  add(src, {2092, addr(nameNode.data()), 0, addr(intType.data()), 0, 0, 0});
  r = run([&] { semSemanticChk(&env_, src, &out); });
  EXPECT_EQ(r.code, -169);
  EXPECT_EQ(standinLastCond().sqlstate, "39100");
}

}  // namespace
}  // namespace semroutine_dd_test
