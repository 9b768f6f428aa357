// The column layer's test fixture: a fresh database made by the page
// manager's builder in a private folder, the layer started (by the test
// main) and brought back to state 2 after every test.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "engine/bit/bmap.h"
#include "engine/cmp/cmp.h"
#include "engine/cpu2/cops.h"
#include "engine/cpu2/cpuint.h"
#include "engine/cpu2/tests/cpu_objects.h"
#include "engine/mm/mm.h"
#include "engine/mm/tests/mdb_fixture.h"
#include "engine/tst/harness/harness.h"

struct DbBuilder : DbTest {
  using DbTest::create_database;
};

class ColTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(cdata.cpu_state.load(), CPU_STARTED);
    path_ = dir_.file("db.N00");
    make_database(path_);
  }
  void TearDown() override {
    col_set_clock(nullptr);
    col_set_mount_hook(nullptr);
    for (uint32_t i = 0; i < COL_NSESS; i++)
      if (cdata.sesstbl[i].load()) {
        ASSERT_EQ(col_setdbcnum(i), 0);
        ASSERT_EQ(col_detach(), 0);
      }
    if (cdata.cpu_state == CPU_MOUNTED) {
      EXPECT_EQ(col_crash(), 0);
    }
    if (cdata.cpu_state == CPU_DOWN) {
      EXPECT_EQ(col_startup(), 0);
    }
    EXPECT_EQ(cdata.cpu_state.load(), CPU_STARTED);
  }

  // A new database, as the page manager's builder makes it.
  static void make_database(const std::string& path) { DbBuilder::create_database(path); }

  static CPU_ENV* env_of(int n) { return cdata.sesstbl[n].load(); }

  // The column root's version word (the word after its header).
  static uint32_t root_version(CPU_ENV* env) {
    VHDR* h = getaddr(env->DB_ROOTVEC);
    const uint32_t v = reinterpret_cast<uint32_t*>(h)[1];
    freeaddr(env->DB_ROOTVEC);
    return v;
  }
  static void set_root_version(CPU_ENV* env, uint32_t v) {
    VHDR* h = getaddr(env->DB_ROOTVEC);
    reinterpret_cast<uint32_t*>(h)[1] = v;
    env->DB_ROOTVEC->vflag |= DIRTY_VFLAG;
    freeaddr(env->DB_ROOTVEC);
  }

  TempDir dir_;
  std::string path_;
};

// A mounted fresh database with a session on the test thread (db_).
class SessionColTest : public ColTest {
 protected:
  void SetUp() override {
    ColTest::SetUp();
    ASSERT_EQ(col_mount(path_.c_str()), 0);
    const int n = col_attach();
    ASSERT_GE(n, 0);
    db_ = static_cast<uint32_t>(n);
  }
  uint32_t db_ = 0;
};

// Cache pages lent out as engine memory.
inline UINT lent_pages() {
  UINT n = 0;
  for (PAGE p = 1; p <= mdata->pagecount; p++) n += pxrefs_lent(mdata->cachectl[p].pxrefs);
  return n;
}

// The operator kernels' tests: the route thresholds, the sample seed and
// the batch buffer back to production after each test.
class OpColTest : public SessionColTest {
 protected:
  void TearDown() override {
    col_set_limits(nullptr);
    col_set_sample_ctx(nullptr);
    cast_set_batch_limit(0);
    SessionColTest::TearDown();
  }
  // The register the next temporary would get: a kernel that leaves one
  // behind changes it.
  VID next_temp() {
    VID v = vec_gettemp(db_);
    vec_freetemp(v);
    return v;
  }
};

// The column calls' tests: the data of a column, a delta made over a base,
// an object's type, a result's tuples, and no lock left on any of a list
// of objects.
inline ColumnData column_data(std::vector<std::pair<TID, EID>> tuples, std::vector<TID> nulls = {},
                              uint32_t type = CT_META) {
  ColumnData d;
  d.type = type;
  d.tuples = std::move(tuples);
  d.nulls = std::move(nulls);
  return d;
}
class CallColTest : public OpColTest {
 protected:
  uint32_t type_of(CID id) { return attr_ctype(col_get_attrval(db_, id)); }
  // The tuples of a result: none for an EMPTY column.
  std::vector<BITS> tuples(CID id) {
    return type_of(id) == CT_EMPTY ? std::vector<BITS>{} : child_bits(db_, id, CRV_RSV);
  }
  CID delta_of(CID base, const ColumnData& d) {
    const CID id = build_column(db_, d);
    col_set_basecol(db_, id, base);
    col_set_flagbit(db_, id, 0x01);
    return id;
  }
  void unlocked(std::initializer_list<CID> ids) {
    for (CID id : ids) EXPECT_EQ(col_lock_word(db_, id), 0u) << id;
  }
  const CPU_STATS& stats() { return env_of(static_cast<int>(db_))->stats; }
};

// A value array of texts (kind 257) owned here; an entry of nulls marked
// true is a null value.
class Texts {
 public:
  explicit Texts(std::vector<std::string> t, const std::vector<bool>& nulls = {})
      : t_(std::move(t)), mem_(2 + 2 * std::max<size_t>(t_.size(), 1)) {
    v_ = reinterpret_cast<VALS*>(mem_.data());
    v_->argc = static_cast<uint32_t>(t_.size());
    v_->arytype = 257;
    for (size_t i = 0; i < t_.size(); i++)
      v_->u.vals[i] = i < nulls.size() && nulls[i] ? VAL{0, nullptr}
                                                   : VAL{t_[i].size(), reinterpret_cast<const uint8_t*>(t_[i].data())};
  }
  Texts(const Texts&) = delete;
  Texts& operator=(const Texts&) = delete;
  VALS* get() { return v_; }

 private:
  std::vector<std::string> t_;
  std::vector<uint64_t> mem_;
  VALS* v_;
};
