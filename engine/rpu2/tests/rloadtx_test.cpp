// Load transactions into permanent relations, end to end: an exclusive load
// (179) writing the base columns, a load beside queries (180) merging its
// tuples at the relation's indexing, the load bits, the square check, and
// the checks of prepare and rollback.
#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "engine/rpu2/tests/rel_tran_fixture.h"
#include "engine/rpu2/tests/rel_vals.h"

namespace rloadtx_test {
namespace {

constexpr EID INT_BIAS = 0x80000000;
constexpr ARG PERM = 51, NORMAL = 65, INTEGER = 164, NATIVE = 169;
constexpr ARG INFO_BASE = 46, DOM_LOADFORM = 181;
constexpr int NOTHING_LOADED = 10118, NOT_SQUARE = -10534, NONLOAD_KEYS = -10501;

int st(EID x) { return static_cast<int>(static_cast<int64_t>(x)); }

using rel_test::Pairs;
using rel_test::Vals;

// A committed permanent relation with an INTEGER and a NATIVE attribute on
// permanent domains, then a load bracket of the given mode around a load
// transaction of the matching type.
class RelLoadTx : public RelInTran {
 protected:
  RID rel_ = 0;
  AID ai_ = 0, as_ = 0;
  DID di_ = 0, ds_ = 0;

  void make(bool unique_key = false) {
    ASSERT_GE(open_new(), 0);
    begin_rw();
    di_ = rel_create_dom(INTEGER, PERM);
    ds_ = rel_create_dom(NATIVE, PERM);
    rel_ = rel_create_rel(PERM);
    ai_ = rel_create_att(rel_, di_, NORMAL);
    as_ = rel_create_att(rel_, ds_, NORMAL);
    ASSERT_FALSE(rpu_is_status(ai_) || rpu_is_status(as_));
    if (unique_key) {
      const Pairs k(272, {{ai_, 0}});
      const KID key = rel_create_key(k.get(), 81, 0, 0, 0, 0);
      ASSERT_FALSE(rpu_is_status(key)) << st(key);
      ASSERT_EQ(rel_set_key(key, 92, 0), 0);
    }
    commit();
  }
  static void commit() {
    ASSERT_EQ(rel_prepare(), 0);
    ASSERT_FALSE(rpu_is_status(rel_commit(209)));
  }
  static void begin_load(ARG mode) {
    ASSERT_EQ(rel_load_init(mode), 0);
    const XID t = rel_create_tran(0, mode == 482 ? XTYPE_LOAD : XTYPE_LOAD_SHARED, ISOLA_129, BASE_FIXED,
                                  PERM_READWRITE);
    ASSERT_FALSE(rpu_is_status(t)) << st(t);
  }
  int load(const std::vector<int>& ints, const std::vector<std::string>& texts) const {
    const Vals a(eids(ints)), b(texts);
    const Pairs p(272, {{ai_, 0}, {as_, 0}});
    std::vector<const VALS*> v{a.get(), b.get()};
    return rel_load(p.get(), v.data(), ints.size());
  }
  int index_doms() const { return rel_index_doms(Pairs(274, {{di_, 0}, {ds_, 0}}).get()); }
  EID relbit() const { return at(rel_info_i(0, REL_REL_LOADBITS, WHAT_ATT_REL_COLS), rel_); }
  static EID dombit(DID d) { return at(DOM_REL_LOADBITS, d); }
  CID col(AID a) const { return rel_info_i(0, a, WHAT_ATT_REL_COLS); }
  // What a later transaction reads: the INTEGER values on the mask.
  std::vector<EID> committed_ints() const {
    rel_env_update(0, 1);
    EXPECT_FALSE(rpu_is_status(rel_create_tran(0, XTYPE_ORDINARY, ISOLA_131, BASE_FIXED, PERM_READWRITE)));
    std::vector<EID> v;
    const CID m = rel_info_i(0, rel_, WHAT_REL_REL_MASKS);
    if (m != 0 && !rpu_is_status(m))
      for (TID t : tuples(m)) v.push_back(at(col(ai_), t));
    return v;
  }
  static std::vector<EID> eids(const std::vector<int>& vs) {
    std::vector<EID> e;
    for (int v : vs) e.push_back(INT_BIAS + static_cast<uint64_t>(static_cast<int64_t>(v)));
    return e;
  }
};

TEST_F(RelLoadTx, ExclusiveLoadWritesTheBaseColumns) {
  make();
  begin_load(482);
  const CID before = col(ai_);
  ASSERT_EQ(load({5, -3, 7}, {"pear", "fig", "apple"}), 0);
  // Straight into the column the public generation names: no delta, no
  // own column.
  EXPECT_EQ(col(ai_), before);
  EXPECT_EQ(relbit(), 1u);
  EXPECT_EQ(dombit(di_), 1u);
  EXPECT_EQ(dombit(ds_), 1u);
  EXPECT_EQ(rel_prepare(), RPU_E_LOAD_REPAIR);
  EXPECT_EQ(rel_index_rel(rel_), 0);
  EXPECT_EQ(relbit(), 0u);
  EXPECT_EQ(col(ai_), before);
  EXPECT_EQ(values(before, 3), eids({5, -3, 7}));
  EXPECT_EQ(rel_index_rel(rel_), NOTHING_LOADED);
  EXPECT_EQ(index_doms(), 0);
  EXPECT_EQ(dombit(di_), 0u);
  EXPECT_EQ(dombit(ds_), 0u);
  EXPECT_EQ(index_doms(), NOTHING_LOADED);
  commit();
  EXPECT_EQ(rel_load_fini(), 0);
  EXPECT_EQ(committed_ints(), eids({5, -3, 7}));
}

TEST_F(RelLoadTx, LoadBesideQueriesMergesAtTheIndexing) {
  make();
  begin_load(481);
  ASSERT_EQ(load({1, 2}, {"a", "b"}), 0);
  EXPECT_EQ(relbit(), 1u);
  // The string domain is in load form until indexed.
  EXPECT_NE(rdom_info(rel_info_i(0, ds_, WHAT_DOM_REL_COLS), DOM_LOADFORM), 0u);
  EXPECT_EQ(rel_prepare(), RPU_E_LOAD_NOT_INDEXED);
  EXPECT_EQ(index_doms(), 0);
  EXPECT_EQ(rel_prepare(), RPU_E_LOAD_REPAIR);
  EXPECT_EQ(rel_index_rel(rel_), 0);
  EXPECT_EQ(relbit(), 0u);
  // Every attribute names its base column again, which holds the tuples.
  for (AID a : {ai_, as_}) {
    EXPECT_EQ(rcol_info(col(a), INFO_BASE), 0u) << a;
    EXPECT_EQ(rel_info_i(0, a, WHAT_ATT_REL_OTYPES) & OT_OWNED, 0u) << a;
  }
  EXPECT_EQ(rel_index_rel(rel_), NOTHING_LOADED);
  commit();
  EXPECT_EQ(rel_load_fini(), 0);
  EXPECT_EQ(committed_ints(), eids({1, 2}));
}

// The INTEGER domain holds every value a load brought once the relation is
// indexed, whichever load transaction: a search of the domain finds each
// value, and the tuples of each value are as many as the load had.
TEST_F(RelLoadTx, TheIntegerDomainHoldsTheLoadedValues) {
  for (const ARG mode : {482, 481}) {
    SCOPED_TRACE(mode);
    make();
    begin_load(mode);
    const std::vector<int> loaded{5, -3, 7, 5, 5, -3};
    ASSERT_EQ(load(loaded, {"a", "b", "c", "d", "e", "f"}), 0);
    ASSERT_EQ(index_doms(), 0);
    ASSERT_EQ(rel_index_rel(rel_), 0);
    commit();
    ASSERT_EQ(rel_load_fini(), 0);
    ASSERT_EQ(committed_ints(), eids(loaded));
    std::map<int, size_t> model;
    for (int v : loaded) model[v]++;
    const CID dcol = rel_info_i(0, di_, WHAT_DOM_REL_COLS);
    const CID all = rcol_get_temp(RPU_ETYPE_SEL), found = rcol_get_temp(RPU_ETYPE_SEL),
              picked = rcol_get_temp(RPU_ETYPE_SEL);
    ASSERT_EQ(dom_exist(all, dcol), 0);
    std::vector<TID> expect;
    for (const auto& [v, n] : model) expect.push_back(eids({v})[0]);
    std::sort(expect.begin(), expect.end());
    EXPECT_EQ(tuples(all), expect);
    for (const auto& [v, n] : model) {
      const Vals text(std::vector<std::string>{std::to_string(v)});
      ASSERT_EQ(dom_find_cc(found, dcol, 0, 1281, const_cast<VALS*>(text.get())), 0) << v;
      EXPECT_EQ(tuples(found), std::vector<TID>{eids({v})[0]}) << v;
      ASSERT_EQ(col_select(picked, col(ai_), 0, found, COL_SELECT_IN), 0) << v;
      EXPECT_EQ(tuples(picked).size(), n) << v;
    }
    for (CID c : {all, found, picked}) rcol_free_temp(c);
  }
}

TEST_F(RelLoadTx, AColumnNotCoveringTheTuplesIsNotSquare) {
  make();
  begin_load(482);
  ASSERT_EQ(load({5, 6}, {"x", "y"}), 0);
  // A third tuple without values in either column.
  ASSERT_FALSE(rpu_is_status(rel_allocate_and_change(rel_, 0, 1, 465)));
  EXPECT_EQ(rel_index_rel(rel_), NOT_SQUARE);
  EXPECT_EQ(relbit(), 1u);
  EXPECT_EQ(rel_prepare(), RPU_E_LOAD_REPAIR);
}

TEST_F(RelLoadTx, AnEnabledUniqueKeyRefusesTheLoad) {
  make(true);
  begin_load(482);
  EXPECT_EQ(load({1}, {"a"}), NONLOAD_KEYS);
  EXPECT_EQ(relbit(), 0u);
}

TEST_F(RelLoadTx, ALoadThatWroteNothingPreparesReadOnly) {
  make();
  begin_load(482);
  RPU_ENV* e = rel_get_env();
  EXPECT_FALSE(rel_tran_readonly(e->tran));
  EXPECT_EQ(rel_prepare(), 0);
  EXPECT_TRUE(rel_tran_readonly(e->tran));
  EXPECT_EQ(st(rel_commit(209)), RPU_I_READONLY_COMMIT);
  EXPECT_EQ(rel_load_fini(), 0);
}

TEST_F(RelLoadTx, RollbackRunsTheSameChecks) {
  make();
  begin_load(481);
  ASSERT_EQ(load({1, 2}, {"a", "b"}), 0);
  EXPECT_EQ(rel_rollback(0), RPU_E_LOAD_NOT_INDEXED);
  EXPECT_EQ(index_doms(), 0);
  // Beside queries the loaded columns are the transaction's own, over base
  // columns not in load form: they go with the rollback.
  EXPECT_EQ(rel_rollback(0), 0);
  EXPECT_EQ(rel_load_fini(), 0);
  EXPECT_TRUE(committed_ints().empty());
  // In an exclusive load the domains are not checked; the base columns in
  // load form are.
  crash_close();
  make();
  begin_load(482);
  ASSERT_EQ(load({3}, {"c"}), 0);
  EXPECT_EQ(rel_rollback(0), RPU_E_LOAD_REPAIR);
  EXPECT_EQ(rel_index_rel(rel_), 0);
  EXPECT_EQ(rel_rollback(0), 0);
  // The domains a rolled-back exclusive load filled wait for their
  // indexing in a later load transaction.
  EXPECT_EQ(rel_load_fini(), RPU_E_LOAD_NOT_INDEXED);
  ASSERT_FALSE(rpu_is_status(rel_create_tran(0, XTYPE_LOAD, ISOLA_129, BASE_FIXED, PERM_READWRITE)));
  EXPECT_EQ(index_doms(), 0);
  EXPECT_EQ(rel_rollback(0), 0);
  EXPECT_EQ(rel_load_fini(), 0);
  EXPECT_TRUE(committed_ints().empty());
}

// Parallel loaders allocate into the mask they find: given the load
// transaction's own mask first, their tuples go with its rollback, and the
// committed mask is as it was.
TEST_F(RelLoadTx, AParallelLoadIntoItsOwnMaskRollsBack) {
  make();
  begin_load(482);
  ASSERT_EQ(load({4}, {"d"}), 0);
  ASSERT_EQ(rel_index_rel(rel_), 0);
  ASSERT_EQ(index_doms(), 0);
  commit();
  ASSERT_EQ(rel_load_fini(), 0);
  const CID committed = rel_info_i(0, rel_, WHAT_REL_REL_MASKS);
  begin_load(482);
  ASSERT_EQ(rel_own_mask(rel_), 0);
  EXPECT_NE(rel_info_i(0, rel_, WHAT_REL_REL_MASKS), committed);
  // Made once: a second call keeps the copy.
  const CID own = rel_info_i(0, rel_, WHAT_REL_REL_MASKS);
  ASSERT_EQ(rel_own_mask(rel_), 0);
  EXPECT_EQ(rel_info_i(0, rel_, WHAT_REL_REL_MASKS), own);
  ASSERT_EQ(rel_begin_parallel(), 0);
  EXPECT_EQ(rel_own_mask(rel_), RPU_E_PARALLEL);
  const SID sel = rel_create_sel();
  ASSERT_FALSE(rpu_is_status(sel));
  ASSERT_EQ(st(rel_allocate(rel_, sel, 3)), 0);
  EXPECT_EQ(set(own).size(), 4u);
  EXPECT_EQ(set(committed).size(), 1u);
  ASSERT_EQ(rel_end_parallel(static_cast<int>(col_dbcnum())), 0);
  EXPECT_EQ(rel_rollback(0), 10202);  // the selection went with it
  EXPECT_EQ(rel_load_fini(), 0);
  EXPECT_EQ(committed_ints(), eids({4}));
}

}  // namespace
}  // namespace rloadtx_test
