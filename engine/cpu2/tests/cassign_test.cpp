// Assignment of a meta column or a selection into the tuples of another
// column, position by position, against a model; merges of a delta into
// its base. read_column checks the destination's invariants.
#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <set>
#include <vector>

#include "engine/bit/bit.h"
#include "engine/cmp/cmp.h"
#include "engine/cpu2/cops.h"
#include "engine/cpu2/tests/cpu_fixture.h"
#include "engine/cpu2/tests/cpu_objects.h"

namespace {

using Model = ColModel;
using Set = std::set<BITS>;
using Val = std::optional<EID>;  // empty: a null

uint32_t ctype_of(uint32_t db, CID id) { return attr_ctype(col_get_attrval(db, id)); }

// The source's tuples on ssel in order, each a value or a null.
std::vector<Val> source_of(const Model& m, const Set* ssel) {
  std::map<TID, Val> all;
  for (auto [t, e] : m.vals) all[t] = e;
  for (TID t : m.nulls) all[t] = std::nullopt;
  std::vector<Val> out;
  for (auto& [t, v] : all)
    if (ssel == nullptr || ssel->count(t)) out.push_back(v);
  return out;
}

// The destination after the k-th source tuple went to the k-th tuple of
// dsel, a short source padded by its last value (or nulls), a long one cut.
Model assigned(Model dst, const Set& dsel, const std::vector<Val>& src) {
  size_t k = 0;
  const Val pad = src.back();
  for (TID t : dsel) {
    const Val v = k < src.size() ? src[k] : pad;
    k++;
    if (v) {
      dst.nulls.erase(t);
      dst.vals[t] = *v;
    } else {
      dst.vals.erase(t);
      dst.nulls.insert(t);
    }
  }
  return dst;
}

class AssignTest : public OpColTest {
 protected:
  CSTATS open(CID id) { return open_object(db_, id); }
  int assign(CID dst, const Set& dsel, CID delta, CID base, const Set* ssel) {
    CSTATS od = open(dst), ob = open(base), oe{};
    if (delta) oe = open(delta);
    TempSet DS(db_, dsel), SS(db_, ssel ? *ssel : Set{});
    const int rc = col_assign_meta(&od, DS, delta ? &oe : nullptr, &ob, ssel ? static_cast<VID>(SS) : nullptr);
    if (delta) col_stats_free(&oe);
    col_stats_free(&ob);
    col_stats_free(&od);
    return rc;
  }
  void expect_model(CID id, const Model& want, const std::string& what) {
    const Model got = read_column(db_, id);
    EXPECT_EQ(got.vals, want.vals) << what;
    EXPECT_EQ(got.nulls, want.nulls) << what;
  }
};

TEST_F(AssignTest, MetaSourcesMatchModel) {
  std::mt19937 g(41);
  struct Route {
    const char* what;
    uint64_t refs1;
  };
  // The inverse rebuilt at the end, or updated tuple by tuple.
  const Route routes[] = {{"rebuilt", 0}, {"updated", 1ull << 40}};
  for (const Route& r : routes) {
    ColLimits L;
    L.del_refs1 = r.refs1;
    L.del_refs2 = r.refs1;
    col_set_limits(&L);
    for (int round = 0; round < 24; round++) {
      const uint32_t dtype = round % 3 == 1 ? CT_META_F : CT_META;
      const bool withdelta = round % 4 >= 2;
      const Model dm = round % 6 == 5 ? Model{} : random_model(g, 150, 10, 40, 15);
      const Model bm = random_model(g, 120, 12, 60, 15, round % 5 == 0);
      Model em;
      if (withdelta)
        for (TID t = 1; t <= 120; t += 1 + g() % 4) {
          if (g() % 5 == 0)
            em.nulls.insert(t);
          else
            em.vals[t] = 1 + g() % 12;
        }
      const Set ssel = random_set(g, 130, 40 + round);
      const Model meta = meta_model(bm, withdelta ? &em : nullptr);
      const std::vector<Val> src = source_of(meta, &ssel);
      if (src.empty()) continue;
      // Shorter, as long, longer: from an offset so appends, overwrites and
      // insertions among the destination's tuples all occur.
      const size_t want = round % 3 == 0 ? src.size() / 2 + 1 : round % 3 == 1 ? src.size() : src.size() * 2;
      Set dsel;
      const TID from = round % 2 ? 1 : 100;
      for (TID t = from; dsel.size() < want; t += 1 + g() % 3) dsel.insert(t);
      const CID dst = build_model(db_, dm, dtype);
      const CID b = build_model(db_, bm, CT_META);
      const CID e = withdelta ? build_model(db_, em, CT_META) : 0;
      const std::string what = std::string(r.what) + " round " + std::to_string(round);
      const VID next = next_temp();
      ASSERT_EQ(assign(dst, dsel, e, b, &ssel), 0) << what;
      EXPECT_EQ(next_temp(), next) << what;
      expect_model(dst, assigned(dm, dsel, src), what);
      expect_model(b, bm, what + " source");
    }
  }
}

TEST_F(AssignTest, PaddingIntoInterleavedDestination) {
  // The destination holds values between the padded tuples: each padded
  // tuple gets the pad, the others keep theirs.
  Model dm;
  for (TID t = 2; t <= 40; t += 2) dm.vals[t] = 7;
  Model sm;
  sm.vals[1] = 3;
  sm.vals[2] = 4;
  for (uint32_t dtype : {CT_META, CT_META_F}) {
    const CID dst = build_model(db_, dm, dtype), src = build_model(db_, sm, CT_META);
    Set dsel;
    for (TID t = 1; t <= 39; t += 2) dsel.insert(t);
    ASSERT_EQ(assign(dst, dsel, 0, src, nullptr), 0);
    expect_model(dst, assigned(dm, dsel, source_of(sm, nullptr)), "interleaved");
  }
  // A source ending in a null pads with nulls.
  Model nm;
  nm.vals[1] = 5;
  nm.nulls.insert(2);
  const CID dst = build_model(db_, dm, CT_META), src = build_model(db_, nm, CT_META);
  const Set dsel = {1, 3, 5, 7, 41};
  ASSERT_EQ(assign(dst, dsel, 0, src, nullptr), 0);
  expect_model(dst, assigned(dm, dsel, source_of(nm, nullptr)), "null pad");
}

TEST_F(AssignTest, SelectionSourcesAndEmptyDestinations) {
  // A selection's k-th tuple number is the k-th entity; an empty
  // destination takes its prototype's type.
  const CID sel = build_logical(db_, {4, 9});
  struct Case {
    uint32_t proto;  // 0 full, 1 function column
    Set dsel;
  };
  const Case cases[] = {{1, {1, 2}}, {0, {1, 2, 3, 4}}, {0, {5}}};
  for (const Case& c : cases) {
    const CID dst = build_model(db_, Model{}, CT_EMPTY);
    col_set_proto(db_, dst, c.proto);
    ASSERT_EQ(assign(dst, c.dsel, 0, sel, nullptr), 0);
    EXPECT_EQ(ctype_of(db_, dst), c.proto == 0 ? CT_META : CT_META_F);
    expect_model(dst, assigned(Model{}, c.dsel, {EID{4}, EID{9}}), "selection");
  }
}

TEST_F(AssignTest, RefusalsChangeNothing) {
  Model m;
  m.vals[1] = 2;
  m.vals[3] = 5;
  const CID src = build_model(db_, m, CT_META), inv = build_model(db_, m, CT_META_I);
  const CID dst = build_model(db_, m, CT_META);
  const Set none = {50};
  EXPECT_EQ(assign(dst, {1, 2}, 0, src, &none), -810);  // no source tuple on ssel
  EXPECT_EQ(assign(dst, {}, 0, src, nullptr), -810);    // nowhere to assign
  EXPECT_EQ(assign(dst, {1, 2, 3}, 0, inv, nullptr), -101);
  const CID empty = build_model(db_, Model{}, CT_EMPTY);
  col_set_proto(db_, empty, 2);
  EXPECT_EQ(assign(empty, {1}, 0, src, nullptr), -405);
  EXPECT_EQ(ctype_of(db_, empty), CT_EMPTY);
  expect_model(dst, m, "refused");
  // A passed deadline stops the assignment; the source is untouched.
  col_set_timelimit(db_, 1);
  EXPECT_EQ(assign(dst, {7, 8}, 0, src, nullptr), COL_DEADLINE);
  col_set_timelimit(db_, 0);
  expect_model(src, m, "source after a stop");
}

TEST_F(AssignTest, MergeFoldsTheDeltaIntoItsBase) {
  std::mt19937 g(43);
  const Model bm = random_model(g, 100, 9, 70, 10);
  Model em;
  em.vals[3] = 11;
  em.vals[150] = 12;
  em.nulls.insert(*bm.vals.rbegin() == *bm.vals.begin() ? 5 : bm.vals.begin()->first);
  for (int withsel = 0; withsel < 3; withsel++) {
    const CID b = build_model(db_, bm, CT_META), e = build_model(db_, em, CT_META);
    col_set_flagbit(db_, e, 0x04);
    const Set misses = {200, 201};
    const Set some = {3, 150};
    const Set* sel = withsel == 0 ? nullptr : withsel == 1 ? &misses : &some;
    CSTATS ob, oe;
    col_stats_get(&ob, db_, b, 0x1F);
    col_stats_get(&oe, db_, e, 0x1F);
    TempSet S(db_, sel ? *sel : Set{});
    EXPECT_EQ(col_merge_meta(db_, &oe, &ob, sel ? static_cast<VID>(S) : nullptr), 0);
    col_stats_free(&oe);
    col_stats_free(&ob);
    EXPECT_EQ(col_get_attrval(db_, e) >> 24 & 0x04, 0u);
    Model d = em;
    if (sel != nullptr) {
      Model cut;
      for (auto [t, v] : em.vals)
        if (sel->count(t)) cut.vals[t] = v;
      for (TID t : em.nulls)
        if (sel->count(t)) cut.nulls.insert(t);
      d = cut;
    }
    expect_model(b, meta_model(bm, &d), "merge " + std::to_string(withsel));
  }
}

}  // namespace
