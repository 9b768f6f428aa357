// Column storage forms against a model: batches stored by appending and
// inserting, loads indexed piece by piece and merged, loads undone, and
// function columns made full. read_column checks every column's invariants
// (its inverse exactly that of its map) on the way.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <random>
#include <thread>
#include <vector>

#include "engine/bit/bit.h"
#include "engine/bit/bmap.h"
#include "engine/cmp/cmp.h"
#include "engine/cpu2/cops.h"
#include "engine/cpu2/tests/cpu_fixture.h"
#include "engine/cpu2/tests/cpu_objects.h"
#include "engine/tst/harness/harness.h"

namespace {

using Model = ColModel;

// A temporary map holding vals, given back at scope end.
class TempMap {
 public:
  TempMap(uint32_t db, const std::vector<MVAL>& vals) : v_(vec_gettemp(db)) {
    map_create(v_, 0, 4);
    if (!vals.empty()) map_append(v_, vals.data(), static_cast<UINT>(vals.size()));
  }
  ~TempMap() { vec_freetemp(v_); }
  TempMap(const TempMap&) = delete;
  TempMap& operator=(const TempMap&) = delete;
  operator VID() const { return v_; }

 private:
  VID v_;
};

CID build_scoped(uint32_t db, const Model& m, uint32_t type, uint32_t scope) {
  ColumnData s;
  s.type = type;
  s.scope = scope;
  s.tuples.assign(m.vals.begin(), m.vals.end());
  s.nulls.assign(m.nulls.begin(), m.nulls.end());
  return build_column(db, s);
}

void expect_model(uint32_t db, CID id, const Model& want, const char* what) {
  const Model got = read_column(db, id);
  EXPECT_EQ(got.vals, want.vals) << what;
  EXPECT_EQ(got.nulls, want.nulls) << what;
}

uint32_t ctype_of(uint32_t db, CID id) { return attr_ctype(col_get_attrval(db, id)); }
uint32_t flags_of(uint32_t db, CID id) { return static_cast<uint32_t>(col_get_attrval(db, id) >> 24) & 0xFF; }

// A batch: tuples in order with their entities (0 a null).
struct Batch {
  std::vector<TID> tuples;
  std::vector<MVAL> ents;
};

// Stores the batch into the open column with the kernel, and into the model.
int store(uint32_t db, CSTATS* cs, const Batch& b, Model* m, bool load) {
  std::set<BITS> ts(b.tuples.begin(), b.tuples.end());
  TempSet T(db, ts);
  TempMap E(db, b.ents);
  for (size_t i = 0; i < b.tuples.size(); i++) {
    const TID t = b.tuples[i];
    if (b.ents[i] == 0) {
      m->vals.erase(t);
      m->nulls.insert(t);
    } else {
      m->nulls.erase(t);
      m->vals[t] = b.ents[i];
    }
  }
  return load ? col_loadcol(cs, T, E, 1) : col_assigncol(cs, T, E, 1);
}

// Tuples from..to (step), entities drawn from 1..E, nulls one in nullevery
// (0: none).
Batch make_batch(std::mt19937& g, TID from, TID to, TID step, EID E, int nullevery) {
  Batch b;
  for (TID t = from; t <= to; t += step) {
    b.tuples.push_back(t);
    b.ents.push_back(nullevery != 0 && g() % nullevery == 0 ? 0 : 1 + g() % E);
  }
  return b;
}

class StoreTest : public OpColTest {
 protected:
  CSTATS open(CID id) { return open_object(db_, id); }
  // The body of the test whose full-size cases run in its Long twin.
  void lists_in_one_batch(bool full);
};

TEST_F(StoreTest, AssignedBatchesMatchModel) {
  std::mt19937 g(7);
  // Insertions applied a few runs at a time, so that the pairs fill the
  // work page many times over.
  ColLimits lim;
  lim.expand_pairs = 7;
  col_set_limits(&lim);
  struct Case {
    const char* what;
    uint32_t type, scope;
    TID base;         // tuples 1..base valued in the column first (0: empty)
    TID from, to, step;
    int nullevery;    // 0 none, 3 many (a third), 40 few
  };
  const Case cases[] = {
      {"append, no nulls", CT_META, 1, 10, 11, 20, 1, 0},
      {"append, many nulls", CT_META, 1, 30, 31, 90, 1, 3},
      {"append, few nulls, temporary", CT_META, 3, 30, 31, 400, 1, 40},
      {"append, many nulls, temporary", CT_META_F, 3, 30, 31, 90, 1, 3},
      {"empty temporary takes the batch", CT_META_F, 3, 0, 1, 50, 1, 0},
      {"empty temporary, few nulls", CT_META, 3, 0, 1, 500, 1, 40},
      {"insertion among tuples", CT_META, 1, 0, 1, 2399, 2, 0},
      {"insertion with nulls", CT_META_F, 3, 0, 2, 1200, 4, 5},
  };
  for (const Case& c : cases) {
    Model m;
    if (c.step == 1) {
      for (TID t = 1; t <= c.base; t++) m.vals[t] = 1 + g() % 9;
    } else {
      // Every other tuple already there: the batch fills the gaps, one run
      // each (more runs than one data page holds).
      for (TID t = c.from + 1; t <= c.to + 1; t += 2) m.vals[t] = 1 + g() % 9;
      if (c.nullevery) m.nulls.insert(c.to + 3);
    }
    const CID col = build_scoped(db_, m, c.type, c.scope);
    CSTATS cs = open(col);
    const Batch b = make_batch(g, c.from, c.to, c.step, 12, c.nullevery);
    const VID before = next_temp();
    ASSERT_EQ(store(db_, &cs, b, &m, false), 0) << c.what;
    EXPECT_EQ(next_temp(), before) << c.what;
    if (c.type == CT_META) {
      // The inverse is the index step's: rebuilt here for the check.
      vec_atomic(cs.ESV, 0);
      vec_remove(cs.RUS, 0);
      c_create(cs.RUS, 0);
      col_map2rus(cs.ESV, cs.RUS, cs.RSV, cs.EUV, cs.RSV);
    }
    col_stats_free(&cs);
    expect_model(db_, col, m, c.what);
  }
}

// The index step's lists of a column the sort buffer cannot hold in one
// batch are written once each from the big buffer, where below bigbuf_min
// they were appended to once per sort-buffer batch (list_batch_old): the
// same lists by their readers, and the same bytes unless a list's code
// takes several segments (appended per batch, they were cut elsewhere).
// The ordinary run takes a sparse column past one sort batch, scattered
// lists and lists of several segments; the twin every case.
TEST_F(StoreTest, ListsBuiltInOneBatchReadAsInBatches) { lists_in_one_batch(false); }
TEST_F(StoreTest, ListsBuiltInOneBatchReadAsInBatchesLong) {
  SKIP_UNLESS_LONG();
  lists_in_one_batch(true);
}

void StoreTest::lists_in_one_batch(bool full) {
  struct Case {
    const char* what;
    TID n, span, gap;  // span 0: each tuple its own entity; gap: tuple i is 1 + i * gap
    bool same_bytes;
  };
  const Case cases[] = {
      {"a tuple an entity", 300000, 0, 1, true},
      {"a tuple an entity, sparse", VM_SORTSIZ + 9, 0, 3, true},
      {"1000 entities", 300000, 1000, 1, true},
      {"70000 entities, sparse", 200000, 70000, 2, true},
      {"2 entities, sparse", 500000, 2, 5, true},
      {"3 entities, lists of several segments", 900000, 3, 1, false},
  };
  for (const Case& c : cases) {
    const bool ordinary = c.n == VM_SORTSIZ + 9 || c.span == 70000 || c.span == 3;
    if (!full && !ordinary) continue;
    // Under ThreadSanitizer the lists of several segments (900,000 tuples,
    // three quarters of the test's time there) are left to the other
    // flavours: the only threads here are the sort's workers, which the
    // other cases start too.
    if (kUnderTsan && c.span == 3) continue;
    SCOPED_TRACE(c.what);
    std::vector<MVAL> ents;
    std::vector<POSN> tups;
    for (TID i = 0; i < c.n; i++) {
      tups.push_back(1 + i * c.gap);
      ents.push_back(1 + (c.span ? (i * 2654435761u) % c.span : i));
    }
    TempMap EUV(db_, ents);
    const VID RSV = vec_gettemp(db_);
    cast_int2bit(RSV, tups.data(), static_cast<UINT>(tups.size()), 0);
    std::vector<std::vector<std::vector<uint8_t>>> bytes(2);
    std::vector<std::vector<std::vector<MVAL>>> read(2);
    std::vector<MVAL> esv[2];
    for (int old = 0; old < 2; old++) {
      ColLimits lim;
      lim.list_batch_old = old;
      col_set_limits(&lim);
      const VID ESV = vec_gettemp(db_), RUS = vec_gettemp(db_);
      c_create(RUS, 0);
      ASSERT_EQ(col_map2rus(ESV, RUS, RSV, EUV, RSV), 0);
      col_set_limits(nullptr);
      esv[old] = map_values_of_bits(ESV);
      for (ELT j = 1; j <= c_length(RUS); j++) {
        VID l = vec_get(RUS, j);
        bytes[old].push_back(stored_list(l));
        read[old].push_back(map_values_of_bits(l));
        vec_free(l);
      }
      vec_freetemp(RUS);
      vec_freetemp(ESV);
    }
    vec_freetemp(RSV);
    EXPECT_EQ(esv[0], esv[1]);
    ASSERT_EQ(read[0].size(), c.span ? c.span : c.n);
    EXPECT_TRUE(read[0] == read[1]);
    EXPECT_EQ(bytes[0] == bytes[1], c.same_bytes);
    if (!c.same_bytes) {
      for (const auto& b : bytes[0]) EXPECT_EQ(b[0], CONNECT_TYPE);
    }
  }
}

TEST_F(StoreTest, ConnectMapsAppendBySegments) {
  // Two batches longer than a block each onto a temporary: the first
  // becomes the map, the second's segments are appended.
  std::mt19937 g(3);
  const CID col = build_scoped(db_, Model{}, CT_META_F, 3);
  CSTATS cs = open(col);
  Model m;
  const TID n = 300000;
  for (int round = 0; round < 2; round++) {
    Batch b = make_batch(g, 1 + round * n, (round + 1) * n, 1, 1000, 0);
    if (round == 1) b.ents[5] = 0;  // one null: deleted from the batch
    ASSERT_EQ(store(db_, &cs, b, &m, false), 0);
    EXPECT_EQ(cs.EUV->vtype, CONNECT_TYPE);
  }
  col_stats_free(&cs);
  expect_model(db_, col, m, "segments");
}

TEST_F(StoreTest, LoadsInPiecesMatchOneBuild) {
  std::mt19937 g(11);
  struct Case {
    const char* what;
    uint32_t scope;
    TID base;       // valued tuples 1..base before the load
    int batches;
    TID per;        // tuples a batch
    EID ents;       // entity range (distinct when 0)
    bool nullsonly;
  };
  const Case cases[] = {
      {"two loads", 1, 10, 2, 10, 4, false},
      {"many pieces into an empty column", 1, 0, 20, 7, 5, false},
      {"single tuples, distinct entities", 1, 0, 18, 1, 0, false},
      {"single tuples onto values", 3, 25, 17, 1, 0, false},
      {"temporary, large batches", 3, 40, 3, 300, 30, false},
      {"nulls only into a column with lists", 1, 30, 2, 10, 1, true},
  };
  for (const Case& c : cases) {
    Model m;
    for (TID t = 1; t <= c.base; t++) m.vals[t] = 1 + g() % 6;
    const CID col = build_scoped(db_, m, CT_META, c.scope);
    TID next = c.base + 1;
    EID distinct = 100;
    for (int k = 0; k < c.batches; k++) {
      CSTATS cs = open(col);
      Batch b;
      for (TID i = 0; i < c.per; i++) {
        b.tuples.push_back(next++);
        b.ents.push_back(c.nullsonly ? 0 : c.ents == 0 ? distinct++ : (g() % 5 == 0 ? 0 : 1 + g() % c.ents));
      }
      ASSERT_EQ(store(db_, &cs, b, &m, true), 0) << c.what;
      EXPECT_TRUE(flags_of(db_, col) & 0x04) << c.what;
      ASSERT_EQ(col_EUV2RUS(db_, &cs), 0) << c.what;
      col_stats_free(&cs);
      EXPECT_EQ(flags_of(db_, col) & 0x0C, 0x08u) << c.what;
    }
    CSTATS cs = open(col);
    ASSERT_EQ(col_EUV2RUS(db_, &cs), 0) << c.what;
    col_stats_free(&cs);
    EXPECT_EQ(flags_of(db_, col) & 0x0C, 0u) << c.what;
    EXPECT_EQ(child_bits(db_, col, CRV_VXV), std::vector<BITS>{}) << c.what;
    EXPECT_EQ(ctype_of(db_, col), CT_META) << c.what;
    expect_model(db_, col, m, c.what);
  }
}

TEST_F(StoreTest, IndexStepLeavesOnePiecePerLoad) {
  std::mt19937 g(5);
  Model m;
  for (TID t = 1; t <= 10; t++) m.vals[t] = t % 3 + 1;
  const CID col = build_model(db_, m, CT_META);
  for (int k = 1; k <= 2; k++) {
    CSTATS cs = open(col);
    ASSERT_EQ(store(db_, &cs, make_batch(g, 1 + 10 * k, 10 + 10 * k, 1, 4, 0), &m, true), 0);
    ASSERT_EQ(col_EUV2RUS(db_, &cs), 0);
    VID vxv = vec_get(cs.CRV, CRV_VXV);
    EXPECT_EQ(c_length(vxv), 1u + 2u * k);
    EXPECT_EQ(vtoi(vxv, 1), 10u * k);
    vec_free(vxv);
    col_stats_free(&cs);
  }
  CSTATS cs = open(col);
  ASSERT_EQ(col_EUV2RUS(db_, &cs), 0);
  col_stats_free(&cs);
  expect_model(db_, col, m, "merged");
}

TEST_F(StoreTest, IndexOfAColumnWithoutTuplesEmptiesIt) {
  const CID col = build_model(db_, Model{}, CT_META);
  CSTATS cs = open(col);
  ASSERT_EQ(col_EUV2RUS(db_, &cs), 0);
  EXPECT_EQ(cs.ctype, CT_EMPTY);
  col_stats_free(&cs);
  EXPECT_EQ(ctype_of(db_, col), CT_EMPTY);
}

using StoreDeathTest = StoreTest;

TEST_F(StoreDeathTest, SecondFirstLoadWithSnapshotIsFatal) {
  std::mt19937 g(1);
  Model m;
  m.vals[1] = 1;
  const CID col = build_model(db_, m, CT_META);
  CSTATS cs = open(col);
  ASSERT_EQ(store(db_, &cs, make_batch(g, 2, 4, 1, 3, 0), &m, true), 0);
  col_clr_flagbit(db_, col, 0x04);
  cs.cflag &= ~0x04u;
  EXPECT_DEATH(store(db_, &cs, make_batch(g, 5, 6, 1, 3, 0), &m, true), "col_loadcol\\(\\): bad state: dst: ");
  col_stats_free(&cs);
}

TEST_F(StoreTest, PermanentLoadWaitsForTheSnapshotLock) {
  std::mt19937 g(2);
  for (uint32_t scope : {3u, 1u}) {
    Model m;
    const CID col = build_scoped(db_, m, CT_META_F, scope);
    CSTATS cs = open(col);
    std::atomic<bool> held{false}, released{false}, go{false};
    std::thread t([&] {
      ThreadSlot slot;
      corrwl_wrlock(1);
      held = true;
      // A temporary's load finishes while the lock is held; a permanent
      // column's waits for its release.
      for (int i = 0; i < 300 && !go; i++) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      released = true;
      corrwl_unlock(1);
    });
    while (!held) std::this_thread::yield();
    ASSERT_EQ(store(db_, &cs, make_batch(g, 1, 20, 1, 5, 0), &m, true), 0);
    EXPECT_EQ(released.load(), scope == 1) << scope;
    go = true;
    t.join();
    col_stats_free(&cs);
    expect_model(db_, col, m, "locked");
  }
}

// The kept tuples of a model.
Model kept(const Model& m, TID keepmax) {
  Model k;
  for (auto [t, e] : m.vals)
    if (t <= keepmax) k.vals[t] = e;
  for (TID t : m.nulls)
    if (t <= keepmax) k.nulls.insert(t);
  return k;
}

TEST_F(StoreTest, UnloadKeepsExactlyTheKeptTuples) {
  std::mt19937 g(13);
  struct Case {
    const char* what;
    uint32_t type;
    int before;      // 0 empty, 1 values, 2 nulls only, 3 values and nulls
    bool indexfirst;  // a first load indexed before the second
    int nullevery;
  };
  const Case cases[] = {
      {"empty column, nulls in the load", CT_META, 0, false, 3},
      {"column with values", CT_META, 1, false, 4},
      {"column with only nulls", CT_META, 2, false, 0},
      {"function column with values", CT_META_F, 3, false, 3},
      {"after an indexed first piece", CT_META, 1, true, 5},
      {"empty column, first piece indexed", CT_META, 0, true, 4},
  };
  for (const Case& c : cases) {
    Model m;
    for (TID t = 1; t <= 10; t++) {
      if (c.before == 1 || (c.before == 3 && t % 3 != 0)) m.vals[t] = 1 + g() % 4;
      if (c.before == 2 || (c.before == 3 && t % 3 == 0)) m.nulls.insert(t);
    }
    const CID col = build_model(db_, m, c.type);
    const Model orig = m;
    TID keepmax = 10;
    CSTATS cs = open(col);
    if (c.indexfirst) {
      ASSERT_EQ(store(db_, &cs, make_batch(g, 11, 30, 1, 6, c.nullevery), &m, true), 0);
      ASSERT_EQ(col_EUV2RUS(db_, &cs), 0);
      keepmax = 20;  // half the first load stays
    }
    ASSERT_EQ(store(db_, &cs, make_batch(g, 31, 60, 1, 6, c.nullevery), &m, true), 0);
    ASSERT_EQ(store(db_, &cs, make_batch(g, 61, 70, 1, 6, c.nullevery), &m, true), 0);
    std::set<BITS> keep;
    for (TID t = 1; t <= keepmax; t++) keep.insert(t);
    {
      TempSet K(db_, keep);
      ASSERT_EQ(col_unload_i(db_, &cs, K), 0) << c.what;
    }
    if (cs.ctype == CT_META && (cs.cflag & 0x08)) {
      col_clr_flagbit(db_, col, 0x04);
      cs.cflag &= ~0x04u;
      ASSERT_EQ(col_EUV2RUS(db_, &cs), 0) << c.what;
    }
    col_stats_free(&cs);
    const Model want = kept(m, keepmax);
    if (want.vals.empty() && want.nulls.empty()) {
      EXPECT_EQ(ctype_of(db_, col), CT_EMPTY) << c.what;
      continue;
    }
    EXPECT_EQ(ctype_of(db_, col), c.type) << c.what;
    expect_model(db_, col, want, c.what);
    if (!c.indexfirst) {
      EXPECT_EQ(want.vals, orig.vals) << c.what;
    }
  }
}

TEST_F(StoreDeathTest, UnloadWithNothingToKeepIsFatal) {
  const CID col = build_model(db_, Model{}, CT_META_F);
  CSTATS cs = open(col);
  TempSet K(db_);
  EXPECT_DEATH(col_unload_i(db_, &cs, K), "col_unload_i\\(\\): allT_s is EMPTY: REGNUM: ");
  col_stats_free(&cs);
}

TEST_F(StoreTest, NormalizeGivesAFreshBuild) {
  std::mt19937 g(17);
  ColLimits L;
  L.bigbuf_min = 64;
  col_set_limits(&L);
  const Model m = random_model(g, 400, 30, 60, 20);
  const CID col = build_model(db_, m, CT_META_F);
  CSTATS cs = open(col);
  const VID before = next_temp();
  ASSERT_EQ(col_func_normalize(db_, &cs), 0);
  EXPECT_EQ(next_temp(), before);
  EXPECT_EQ(cs.ctype, CT_META);
  EXPECT_EQ(cs.rus_len, c_length(cs.RUS));
  col_stats_free(&cs);
  EXPECT_EQ(ctype_of(db_, col), CT_META);
  EXPECT_EQ(col_bigbuf_size(db_), 0u);
  expect_model(db_, col, m, "normalized");
}

TEST_F(StoreTest, NormalizeStoppedLeavesTheFunctionColumn) {
  std::mt19937 g(19);
  cast_set_batch_limit(4);
  const Model m = random_model(g, 300, 20, 70, 10);
  const CID col = build_model(db_, m, CT_META_F);
  CSTATS cs = open(col);
  col_set_timelimit(db_, 1);
  EXPECT_EQ(col_func_normalize(db_, &cs), COL_DEADLINE);
  col_set_timelimit(db_, 0);
  EXPECT_EQ(cs.ctype, CT_META_F);
  col_stats_free(&cs);
  EXPECT_EQ(ctype_of(db_, col), CT_META_F);
  expect_model(db_, col, m, "stopped");
}

}  // namespace
