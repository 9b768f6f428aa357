// Index builds and loads over the smallest cache: the workers of
// col_index_multi and col_load_multi pin their working sets side by side,
// and together they must stay within the pages the cache has idle; a build
// beside pages held elsewhere keeps its big buffer out of the cache and
// stores what a roomy cache stores.
#include <gtest/gtest.h>

#include <memory>
#include <numeric>
#include <string>
#include <vector>

#include "engine/cpu2/cpu.h"
#include "engine/cpu2/tests/cpu_fixture.h"

namespace {

// Whole cache pages held as engine memory, as other sessions would hold
// them, given back at the end.
class HeldPages {
 public:
  explicit HeldPages(uint32_t n) {
    for (uint32_t k = 0; k < n; k++) held_.push_back(mm_malloc(MM_PAGESIZE));
  }
  ~HeldPages() {
    for (void* p : held_) mm_free(p);
  }
  HeldPages(const HeldPages&) = delete;
  HeldPages& operator=(const HeldPages&) = delete;

 private:
  std::vector<void*> held_;
};

class SmallCacheTest : public CallColTest {
 protected:
  void SetUp() override {
    CallColTest::SetUp();
    mc_ = cdata.mop_cnt;
    cdata.mop_cnt = 4;
    dom_ = col_create_i(db_, OBJ_DOMAIN, DT_NATURAL, 1);
  }
  void TearDown() override {
    cdata.mop_cnt = mc_;
    CallColTest::TearDown();
  }
  // ncols columns loaded with the same rows values (distinct ones, or
  // `groups` values spread over the rows), in load form.
  std::vector<CID> loaded(uint32_t ncols, uint64_t rows, uint64_t groups = 0) {
    std::vector<std::string> texts(rows);
    for (uint64_t r = 0; r < rows; r++) texts[r] = std::to_string(groups ? r * 2654435761u % groups + 1 : r + 1);
    std::vector<TID> tids(rows);
    std::iota(tids.begin(), tids.end(), TID{1});
    const CID sel = build_logical(db_, tids);
    std::vector<CID> cols;
    // One array of values for every load: col_load only reads it.
    Texts t(std::move(texts));
    for (uint32_t k = 0; k < ncols; k++) {
      const CID c = col_create(1);
      EXPECT_EQ(col_load(c, sel, dom_, t.get()), 0);
      cols.push_back(c);
    }
    return cols;
  }
  // The index build of cols as the server runs it (the loads into pieces,
  // then the pieces into the lists): the first step's thread count, every
  // entry indexed.
  uint32_t index(const std::vector<CID>& cols) {
    std::vector<std::pair<TID, EID>> t;
    for (size_t k = 0; k < cols.size(); k++) t.push_back({k + 1, cols[k]});
    uint32_t thr = 0;
    for (int step = 0; step < 2; step++) {
      const CID il = build_column(db_, column_data(t, {}, CT_META_F));
      for (const std::string& l : traced_lines('Z', [&] { EXPECT_EQ(col_index_multi(il, cols.size(), nullptr), 0); }))
        if (step == 0) std::sscanf(l.c_str(), "4 col_index_multi(): cols: %*u doms: %*u rows: %*u thrcnt: %u", &thr);
      for (MVAL v : child_map(db_, il, CRV_EUV)) EXPECT_EQ(v, 0u);
    }
    for (CID c : cols) EXPECT_EQ(col_get_attrval(db_, c) & ATTR_LOADFORM, 0u) << c;
    return thr;
  }
  std::vector<uint8_t> index_form(CID col) {
    CSTATS cs = open_object(db_, col);
    std::vector<uint8_t> f;
    for (CVID v : {cs.ESV, cs.RUS, cs.EUV, cs.RSV, cs.NSV}) stored_form(v, &f);
    col_stats_free(&cs);
    return f;
  }
  // Two equal columns, one indexed with all but `left` idle pages held
  // elsewhere (fewer than its big buffer and the pages the build binds
  // beside it), then the other with the cache idle, its buffer lent by the
  // cache whole as a roomy cache lends it.
  void same_index_beside_held(uint64_t rows, uint64_t groups, uint32_t left) {
    const std::vector<CID> cols = loaded(2, rows, groups);
    {
      HeldPages h(mm_idle_pages() - left);
      index({cols[0]});
    }
    index({cols[1]});
    const std::vector<uint8_t> roomy = index_form(cols[1]);
    EXPECT_GT(roomy.size(), rows / 8);
    EXPECT_TRUE(roomy == index_form(cols[0])) << rows;
  }
  uint32_t mc_ = 0;
  CID dom_ = 0;
};

TEST_F(SmallCacheTest, IndexWorkersFitTheIdlePages) {
  struct Case {
    uint64_t rows;
    uint32_t held;  // cache pages taken before the build
    uint32_t most;  // the thread count at most
    uint32_t least;
  } cases[] = {
      {2000, 0, 4, 4},      // small columns: every worker
      {400000, 0, 4, 2},    // a share of the cache each
      {600000, 30, 1, 1},   // what the cache has left holds one
  };
  for (const Case& c : cases) {
    const std::vector<CID> cols = loaded(4, c.rows);
    HeldPages h(c.held);
    const uint32_t thr = index(cols);
    EXPECT_LE(thr, c.most) << c.rows;
    EXPECT_GE(thr, c.least) << c.rows;
  }
}

TEST_F(SmallCacheTest, IndexBesideHeldPagesStoresTheSameLists) { same_index_beside_held(1000000, 1000, 8); }

// A row-wise load's block as the server hands it over: seven decimal
// columns sharing one domain, loaded by the many-column call, whose
// workers each hold a load buffer of the block's size for all their
// entries while the column ahead puts its batch into the domain; beside
// pages held elsewhere, the cache lending one of those buffers.
TEST_F(SmallCacheTest, ManyColumnLoadIntoOneDomainBesideHeldPages) {
  constexpr uint32_t ncols = 7;
  constexpr uint64_t rows = 150000;
  constexpr UINT left = 34;  // a buffer and the pages kept beside it
  cdata.mop_cnt = 8;
  const CID num = col_create_i(db_, OBJ_DOMAIN, DT_NUMSTR, 1);
  auto list = [&](const std::vector<CID>& ids) {
    std::vector<std::pair<TID, EID>> t;
    for (size_t k = 0; k < ids.size(); k++) t.push_back({k + 1, ids[k]});
    return build_column(db_, column_data(t, {}, CT_META_F));
  };
  std::vector<std::unique_ptr<Texts>> texts;
  std::vector<VALS*> vals;
  std::vector<CID> cols, sels;
  std::vector<TID> tids(rows);
  std::iota(tids.begin(), tids.end(), TID{1});
  for (uint32_t k = 0; k < ncols; k++) {
    // Distinct values in no order (a multiplication modulo a prime).
    std::vector<std::string> t(rows);
    for (uint64_t r = 0; r < rows; r++) t[r] = std::to_string((r * ncols + k + 1) * 2654435761u % 4294967311u) + ".25";
    texts.push_back(std::make_unique<Texts>(std::move(t)));
    vals.push_back(texts.back()->get());
    cols.push_back(col_create(1));
    sels.push_back(build_logical(db_, tids));
  }
  const CID dsts = list(cols), lsels = list(sels), doms = list(std::vector<CID>(ncols, num));
  ASSERT_GT(mm_idle_pages(), left);
  {
    HeldPages h(mm_idle_pages() - left);
    EXPECT_EQ(col_load_multi(dsts, lsels, doms, vals.data(), rows, nullptr), 0);
  }
  for (MVAL v : child_map(db_, dsts, CRV_EUV)) EXPECT_EQ(v, 0u);
  CSTATS cs{};
  col_stats_get(&cs, db_, num, 0x7F);
  EXPECT_EQ(map_length(cs.RUS), ncols * rows);
  col_stats_free(&cs);
}

// A row-wise load of four million rows, as the server indexes it.
TEST_F(SmallCacheTest, FourMillionRowIndexLong) { EXPECT_EQ(index(loaded(4, 4000000)), 1u); }

// The largest column whose big buffer the cache lends (half the cache),
// distinct values, and eight million rows, whose buffer is never lent.
TEST_F(SmallCacheTest, IndexBesideHeldPagesStoresTheSameListsLong) {
  same_index_beside_held(4190000, 0, 8);
  same_index_beside_held(8000000, 0, 8);
}

}  // namespace

// The engine as the server starts it with its smallest cache.
int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  harness_setenv("CP:64");
  if (col_startup() != 0) return 2;
  return RUN_ALL_TESTS();
}
