// The aggregate kernels through col_aggr_i against simple models: counts,
// extremes, first and one-of values, and the numeric aggregates against an
// exact oracle.
#include <gmpxx.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "engine/bit/bit.h"
#include "engine/cmp/cmp.h"
#include "engine/cpu2/caggr.h"
#include "engine/cpu2/cops.h"
#include "engine/cpu2/cvalues.h"
#include "engine/cpu2/tests/cpu_fixture.h"
#include "engine/cpu2/tests/cpu_objects.h"
#include "engine/date/date.h"
#include "engine/math/cnum.h"
#include "engine/str2/sblob.h"
#include "engine/tst/trand.h"

namespace {

using Groups = std::vector<std::vector<TID>>;

// Both drivers here do the same thing: take temporary sets, fill a zeroed AIV, call the kernel,
// and copy the results out before the sets go out of scope. Tests therefore compare plain vectors
// and can check object counts afterwards without a result set still being held.
class AggrKernelTest : public OpColTest {
 protected:
  // A CID or type left at 0 means none: no grouping, no source domain, or no destination domain.
  // The source column counts as CT_META_F unless a test sets stype, so a test that passes a
  // CT_META column has to set it as well.
  struct Call {
    uint32_t op;
    CID base, grps = 0, sdom = 0, ddom = 0;
    uint32_t sdtype = 0, ddtype = 0, stype = CT_META_F;
    CID delta = 0;
  };
  struct Result {
    int rc;
    std::vector<MVAL> ents;
    uint32_t nullf;
    uint64_t grpcnt;
  };
  // Runs one aggregate. A failed call returns its status in rc, and its entities are read only if
  // the result set became something other than ATOMIC_TYPE, so tests check rc before they look at
  // ents.
  Result run(const Call& c) {
    TempSet E(db_);
    AIV a{};
    a.dbcnum = db_;
    a.aggrop = c.op;
    a.stype = c.stype;
    a.ddtype = c.ddtype;
    a.sdtype = c.sdtype;
    a.delta = c.delta;
    a.base = c.base;
    a.grps = c.grps;
    a.ddom = c.ddom;
    a.sdom = c.sdom;
    a.E_s = E;
    Result r;
    r.rc = col_aggr_i(&a);
    // The destination is indexed before a caller looks at its values, because decimals() goes
    // through the domain's own vectors. A failed call skips this step, as its group count stands
    // for no finished results.
    if (r.rc == 0) finish(c.ddom, c.ddtype, a.grpcnt);
    r.ents = static_cast<VID>(E)->vtype == ATOMIC_TYPE ? std::vector<MVAL>{} : map_values(E);
    r.nullf = a.nullf;
    r.grpcnt = a.grpcnt;
    return r;
  }
  // As the column interface finishes a stored-value destination.
  void finish(CID ddom, uint32_t ddtype, uint64_t n) {
    // Value-coded domains and plain numbers carry the value in the entity itself, entity 5 of a
    // NATURAL domain being the number 4, so there are no stored values to index.
    if (ddom == 0 || ddtype == DT_NATURAL || ddtype == DT_INTEGER) return;
    CSTATS d;
    col_stats_get(&d, db_, ddom, 0x7F);
    EXPECT_EQ(col_gen_indexdom(db_, &d, n, ddtype), 0);
    col_stats_free(&d);
  }
  // A window call always needs its grouping, which lays out partitions and peers, so grps has no
  // default. The cap member carries the settings of particular functions: tile count, offset,
  // default and frame.
  struct Window {
    uint32_t op;
    CID base, grps, sdom = 0, ddom = 0;
    uint32_t sdtype = 0, ddtype = 0;
    CAP cap{};
  };
  // Runs one window function. It yields one entity per row, not per group, and T_s receives the
  // tuple standing at each row. The window is taken by value, so setting olapop in its cap does
  // not change the caller's copy.
  Result olap(Window w, std::vector<MVAL>* tuples = nullptr) {
    TempSet E(db_), T(db_);
    AIV a{};
    a.dbcnum = db_;
    a.aggrop = w.op;
    a.stype = CT_META_F;
    a.ddtype = w.ddtype;
    a.sdtype = w.sdtype;
    a.base = w.base;
    a.grps = w.grps;
    a.ddom = w.ddom;
    a.sdom = w.sdom;
    w.cap.olapop = w.op;
    a.cap = &w.cap;
    a.E_s = E;
    a.T_s = T;
    Result r;
    r.rc = col_olap_i(&a);
    r.ents = static_cast<VID>(E)->vtype == ATOMIC_TYPE ? std::vector<MVAL>{} : map_values(E);
    if (tuples) *tuples = static_cast<VID>(T)->vtype == ATOMIC_TYPE ? std::vector<MVAL>{} : map_values(T);
    r.nullf = a.nullf;
    r.grpcnt = a.grpcnt;
    // The number of results is passed here instead of grpcnt, since a window function writes one
    // result per row while grpcnt counts partitions: four rows in two partitions report 2 groups.
    if (r.rc == 0) finish(w.ddom, w.ddtype, r.ents.size());
    return r;
  }
  // The decimals of entities of a stored-value domain ("" for null).
  std::vector<std::string> decimals(CID dom, const std::vector<MVAL>& ents) {
    // Entities of a stored-value domain say nothing about the size of their values, so results are
    // compared as bytes. The path is entity to value id through val_dom_E2V, then value id to
    // bytes through the store's offset and data vectors.
    std::vector<std::string> out;
    CSTATS d;
    col_stats_get(&d, db_, dom, 0x3D);
    TempSet M(db_);
    map_assign(M, ents);
    VID VUV = vec_get(d.VSV, 1), SDV = vec_get(d.VSV, 2), LOV = vec_get(d.VSV, 3);
    // The map is rewritten in place: after this call M holds value ids, no longer entities. An
    // entity 0 stays 0, which the loop below turns into the empty string that stands for null.
    val_dom_E2V(M, d.RSV, d.EUV, d.RUS, VUV);
    const std::vector<MVAL> vids = map_values(M);
    vs_open(nullptr, LOV->ctxreg, SDV->ctxreg);
    for (MVAL v : vids) {
      if (v == 0) {
        out.push_back("");
        continue;
      }
      const VSVAL x = vs_next(nullptr, LOV->ctxreg, SDV->ctxreg, v);
      out.emplace_back(reinterpret_cast<const char*>(x.ptr), x.len);
    }
    // The readers are closed before their vectors are released, and the vectors before the domain
    // they were taken from is freed. Keep this order when adding another vector.
    vs_close(nullptr, LOV->ctxreg, SDV->ctxreg);
    vec_release(LOV);
    vec_release(SDV);
    vec_release(VUV);
    col_stats_free(&d);
    return out;
  }
  // The set hands over its entities ascending and without duplicates. Tests that need a
  // destination for counts pass {1}, the number 0, since a NATURAL entity is its number plus 1.
  CID natural_domain(const std::set<EID>& ents) {
    DomainData dd;
    dd.type = DT_NATURAL;
    dd.eids.assign(ents.begin(), ents.end());
    return build_domain(db_, dd);
  }
  // The domain starts without values; the kernels add the decimals they compute, and finish() then
  // indexes it.
  CID numstr_domain() {
    DomainData dd;
    dd.type = DT_NUMSTR;
    return build_domain(db_, dd);
  }
};

// A random split of some of tuples 1..N into g groups (none empty).
Groups random_groups(std::mt19937& g, TID N, size_t k, int pct) {
  Groups out(k);
  // Tuples are dealt in ascending order, so each group is sorted and its front is its smallest
  // tuple. The tests of FIRST rely on that when they take the front as the expected tuple.
  for (TID t = 1; t <= N; t++)
    if (static_cast<int>(g() % 100) < pct) out[g() % k].push_back(t);
  // The filler differs per group, N + 1 + i, so no two groups share a tuple. With N = 400, an
  // empty third group would get tuple 403.
  for (size_t i = 0; i < k; i++)
    if (out[i].empty()) out[i].push_back(N + 1 + i);  // a tuple beyond the column: no value, not null
  return out;
}

std::set<EID> entities_of(const ColModel& m) {
  std::set<EID> ents;
  for (auto [t, e] : m.vals) ents.insert(e);
  return ents;
}

// Builds a grouping held as inverted lists alone. Group k, counted from 0, is stored as entity k +
// 1 because entity 0 would mean null.
CID inverted_only(uint32_t db, const Groups& gs) {
  ColumnData cd;
  cd.type = CT_META_I;
  for (size_t k = 0; k < gs.size(); k++)
    for (TID t : gs[k]) cd.tuples.push_back({t, k + 1});
  return build_column(db, cd);
}

// ---- Counts ----

TEST_F(AggrKernelTest, CountsOfEveryGroupingKind) {
  std::mt19937 g(5);
  const ColModel m = random_model(g, 400, 30, 60, 20);
  const CID full = build_model(db_, m, CT_META), func = build_model(db_, m, CT_META_F);
  const Groups gs = random_groups(g, 400, 13, 80);
  const CID g21 = build_group_column(db_, gs), g22 = inverted_only(db_, gs);
  std::vector<TID> seltids;
  for (TID t = 1; t <= 400; t += 3) seltids.push_back(t);
  const CID sel = build_logical(db_, seltids);
  // Without a grouping the kernels count the tuples the column knows, those with a value or a
  // null. A selection differs: its tuples count under op 769 even when the column holds nothing
  // for them.
  std::set<TID> all;
  for (auto [t, e] : m.vals) all.insert(t);
  all.insert(m.nulls.begin(), m.nulls.end());
  const CID ddom = natural_domain({1});
  struct Grouping {
    CID grps;
    Groups groups;
  };
  const Grouping groupings[] = {
      {0, {std::vector<TID>(all.begin(), all.end())}}, {sel, {seltids}}, {g21, gs}, {g22, gs}};
  for (const Grouping& gr : groupings) {
    for (const CID src : {full, func}) {
      for (uint32_t op = 769; op <= 772; op++) {
        if (op == 770 && gr.grps == g22) continue;  // the column interface refuses it
        SCOPED_TRACE(testing::Message() << "grps " << gr.grps << " src " << src << " op " << op);
        std::vector<MVAL> want;
        for (const auto& grp : gr.groups) {
          std::set<EID> d;
          uint64_t n = 0;
          for (TID t : grp) {
            const bool v = m.vals.count(t) != 0, nul = m.nulls.count(t) != 0;
            // Op 769 counts every tuple of the group, 771 its nulls and 772 its valued tuples,
            // while 770 uses the set d instead. A group with values 4, 4, 9 and one null gives 4,
            // 1 and 3, with 2 distinct.
            n += op == 769 || (op == 771 && nul) || (op == 772 && v);
            if (v) d.insert(m.vals.at(t));
          }
          // The 1 added is the bias of the NATURAL destination, so a count of 0 is entity 1 and
          // stays apart from null. That is also why nullf has to be 0 below.
          want.push_back(1 + (op == 770 ? d.size() : n));
        }
        Call c{op, src};
        c.stype = src == full ? CT_META : CT_META_F;
        c.grps = gr.grps;
        c.ddom = ddom;
        c.ddtype = DT_NATURAL;
        const Result r = run(c);
        ASSERT_EQ(r.rc, 0);
        EXPECT_EQ(r.ents, want);
        EXPECT_EQ(r.nullf, 0u);
        EXPECT_EQ(r.grpcnt, gr.groups.size());
      }
    }
  }
}

// COUNT of a column's values or nulls per group: the lists against the
// valued tuples laid flat, and (sparse tuples) the lists intersected one by
// one; both against the model.
TEST_F(AggrKernelTest, CountsOfValuedTuplesOverManyGroups) {
  struct Case {
    const char* what;
    TID first, step;  // the grouped tuples first, first + step, ...
    size_t tuples, groups;
    bool runs;  // groups of consecutive tuples (else dealt round)
  };
  const Case cases[] = {
      {"one tuple a group", 1, 1, 3000, 3000, true},
      {"runs across words", 1, 1, 5000, 37, true},
      {"dealt round", 1, 1, 20000, 1500, false},
      {"tuples far apart", 7, 700001, 40, 9, false},
  };
  std::mt19937 g(11);
  const CID ddom = natural_domain({1});
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    ColModel m;
    Groups gs(k.groups);
    for (size_t i = 0; i < k.tuples; i++) {
      const TID t = k.first + i * k.step;
      // Of ten draws six give a value, two a null and two nothing at all. The tuple joins its
      // group in all three cases, so the lists also hold tuples that neither op may count.
      const int r = static_cast<int>(g() % 10);
      if (r < 6) m.vals[t] = 1 + g() % 50;
      else if (r < 8) m.nulls.insert(t);
      // Runs use integer scaling: with 5000 tuples in 37 groups, index 135 gives 4995 / 5000 = 0
      // and index 136 gives 5032 / 5000 = 1, so group 0 takes 136 tuples. No case has more groups
      // than tuples, so no group stays empty.
      gs[k.runs ? i * k.groups / k.tuples : i % k.groups].push_back(t);
    }
    const CID src = build_model(db_, m, CT_META_F);
    for (const CID grps : {build_group_column(db_, gs), inverted_only(db_, gs)})
      for (uint32_t op : {771u, 772u}) {
        SCOPED_TRACE(testing::Message() << "grps " << grps << " op " << op);
        std::vector<MVAL> want;
        for (const auto& grp : gs) {
          uint64_t n = 0;
          for (TID t : grp) n += op == 771 ? m.nulls.count(t) : m.vals.count(t);
          want.push_back(1 + n);
        }
        Call c{op, src};
        c.grps = grps;
        c.ddom = ddom;
        c.ddtype = DT_NATURAL;
        const Result r = run(c);
        ASSERT_EQ(r.rc, 0);
        EXPECT_EQ(r.ents, want);
        EXPECT_EQ(r.grpcnt, gs.size());
      }
  }
}

// A count becomes an entity by adding the destination's bias, and these cases sit where that sum
// is smallest. The same checks are then made directly on col_card_put_qbd with sums at the upper
// end.
TEST_F(AggrKernelTest, CountsAtTheEdgesOfTheDestination) {
  ColModel m;
  m.vals = {{1, 4}, {2, 4}};
  const CID src = build_model(db_, m, CT_META_F);
  const CID empty = build_logical(db_, {7, 8});  // tuples without values
  const CID nat = natural_domain({1});
  DomainData id;
  id.type = DT_INTEGER;
  id.eids = {0x80000000};
  const CID integer = build_domain(db_, id);
  struct Case {
    CID grps, ddom;
    uint32_t ddtype;
    int rc;
    MVAL ent;
  };
  // With two valued tuples and neither grouping nor domain, the last case writes the count 2 as it
  // is. The case before it has count 0 and no bias, which would give entity 0, so the call has to
  // fail instead of reporting a null.
  const Case cases[] = {
      {empty, nat, DT_NATURAL, 0, 1},               // count 0: entity 1
      {empty, integer, DT_INTEGER, 0, 0x80000000},  // count 0: the signed bias
      {empty, 0, 0, COL_ENTZERO, 0},                // no domain: entity 0 would mean null
      {0, 0, 0, 0, 2},
  };
  for (const Case& c : cases) {
    Call k{772, src};
    k.grps = c.grps;
    k.ddom = c.ddom;
    k.ddtype = c.ddtype;
    const Result r = run(k);
    EXPECT_EQ(r.rc, c.rc);
    if (c.rc == 0) {
      EXPECT_EQ(r.ents, std::vector<MVAL>{c.ent});
    }
  }
  // The call's entry and return lines.
  Call k{769, src};
  // The two lines are compared to the character, including the level digit in front and the line
  // end. Changing the trace format of the kernel means changing this text too.
  const std::vector<std::string> lines = traced_lines('A', [&] { EXPECT_EQ(run(k).rc, 0); });
  EXPECT_EQ(lines, (std::vector<std::string>{"3 col_aggr_i(769 0 " + std::to_string(src) + " 0 0 0): enter\n",
                                             "4 col_aggr_i(): return 0 (groups: 1 nullf: 0)\n"}));
  // The checks of a count written as an entity.
  TempSet M(db_);
  map_create(M, 2, 4);
  CCTX x = static_cast<VID>(M)->ctxreg;
  mreg_open(x);
  // A signed domain's entity must fit 32 bits: 0x80000000 + 0x80000000 is 0x100000000 and is
  // refused, while 0x80000000 + 0x7FFFFFFF is 0xFFFFFFFF and just fits.
  EXPECT_EQ(col_card_put_qbd(x, 1, BIAS_INTEGER, 0x80000000ull), COL_INTOVFL);
  EXPECT_EQ(col_card_put_qbd(x, 1, BIAS_INTEGER, 0x7FFFFFFFull), 0);
  // The bias is added before the limit is tested: 1 + 0x7FFFFFFFFFFFFFFE is 0x7FFFFFFFFFFFFFFF,
  // which is COL_NOEID and one past COL_MAXEID.
  EXPECT_EQ(col_card_put_qbd(x, 2, 1, 0x7FFFFFFFFFFFFFFEull), COL_ENTHIGH);
  EXPECT_EQ(col_card_put_qbd(x, 2, 0, 0), COL_ENTZERO);
  mreg_close(x);
  // Element 2 was given two refused counts and is still 0, which shows that a refused count writes
  // nothing. Element 1 holds the one accepted sum.
  EXPECT_EQ(map_values(M), (std::vector<MVAL>{0xFFFFFFFFull, 0}));
}

TEST_F(AggrKernelTest, ResultMapsGrowPastTheirFirstBlock) {
  // More results than the map starts with: it grows as they come, nulls
  // unwritten but for an explicit 0 every null_gap elements, and ends as
  // long as the results.
  ColLimits lim;
  lim.null_gap = 1000;
  col_set_limits(&lim);
  // This is 1053575 results, 5000 more than 0xFFFFF.
  const ELT n = 0xFFFFF + 5000;
  TempSet E(db_);
  std::map<ELT, EID> want;
  {
    AggrOut out(db_, E, nullptr, 0, 0, n);
    for (ELT k = 1; k <= n; k++) {
      // Eleven results below 10000 have a value, k = 1, 998 and so on to 9971, and so do the last
      // three. Between them lie 1043601 nulls, so the map must both pass its first size and still
      // place the final values at their right elements.
      if ((k % 997 == 1 && k < 10000) || k > n - 3) {  // then a long run of nulls
        out.put_entity(k, 7 + k);
        want[k] = 7 + k;
      } else {
        out.put_null(k);
      }
    }
    // Closing is what completes the map, and the enclosing block ends the writer's life before the
    // map is read. The valued counter must equal the 14 entities put, with the nulls left out.
    EXPECT_EQ(out.close(), 0u);
    EXPECT_EQ(out.valued, want.size());
  }
  ASSERT_EQ(map_length(E), n);
  const std::vector<MVAL> got = map_values(E);
  for (ELT k = 1; k <= n; k++) {
    const auto it = want.find(k);
    ASSERT_EQ(got[k - 1], it == want.end() ? 0 : it->second) << k;
  }
}

TEST_F(AggrKernelTest, DistinctCountsByEachRoute) {
  // Over the inverted lists (all valued tuples), through map2cnt_sel (some
  // of them), and past the partitioned form's threshold, whose pending
  // helper sends it back to map2cnt_sel.
  std::mt19937 g(8);
  const ColModel m = random_model(g, 300, 40, 70, 10);
  const CID full = build_model(db_, m, CT_META);
  std::vector<TID> half;
  for (auto [t, e] : m.vals)
    if (t % 2) half.push_back(t);
  const CID sel = build_logical(db_, half);
  std::set<EID> dall, dhalf;
  for (auto [t, e] : m.vals) {
    dall.insert(e);
    if (t % 2) dhalf.insert(e);
  }
  const CID nat = natural_domain({1});
  // The first threshold lies far above what this small column reaches, the second far below it.
  // Both rounds expect the same counts, so the choice of route may not show in the result.
  for (const uint64_t multi : {uint64_t{1} << 26, uint64_t{4}}) {
    ColLimits lim;
    lim.multi_min = multi;
    col_set_limits(&lim);
    for (const auto& [grps, want] : {std::pair{CID{0}, dall.size()}, std::pair{sel, dhalf.size()}}) {
      Call c{770, full};
      c.stype = CT_META;
      c.grps = grps;
      c.ddom = nat;
      c.ddtype = DT_NATURAL;
      const Result r = run(c);
      ASSERT_EQ(r.rc, 0);
      EXPECT_EQ(r.ents, std::vector<MVAL>{want + 1}) << multi;
    }
  }
}

// ---- Extremes, first and one-of ----

TEST_F(AggrKernelTest, ExtremesFirstAndOneOfOverValueCodedSources) {
  std::mt19937 g(21);
  const ColModel m = random_model(g, 300, 50, 60, 20);
  const CID src = build_model(db_, m, CT_META_F);
  Groups gs = random_groups(g, 300, 17, 70);
  // Tuples 351 and 352 lie past the column, so this group must give null for all four ops, and
  // nullf has to be set.
  gs.push_back({351, 352});  // a group without values
  const CID g21 = build_group_column(db_, gs), g22 = inverted_only(db_, gs);
  const CID sdom = natural_domain(entities_of(m));
  // A fixed seed makes the sampling of op 776 repeat from run to run, so a failing draw can be
  // reproduced.
  RANCTX ran;
  cor_ran_init(&ran, 77);
  col_set_sample_ctx(&ran);
  for (const bool gap : {false, true}) {
    ColLimits lim;
    if (gap) lim.null_gap = 1;  // an explicit 0 for every null group
    col_set_limits(&lim);
    for (const CID grps : {g21, g22}) {
      // Op 773 is the smallest value, 774 the largest, 775 the first tuple's and 776 some tuple's.
      // An inverted-only grouping is tried with 776 alone, where the kernel is expected to take
      // the first tuple.
      for (uint32_t op = 773; op <= 776; op++) {
        if (grps == g22 && op != 776) continue;
        SCOPED_TRACE(testing::Message() << "grps " << grps << " op " << op << " gap " << gap);
        Call c{op, src};
        c.grps = grps;
        c.sdom = c.ddom = sdom;
        c.sdtype = c.ddtype = DT_NATURAL;
        const Result r = run(c);
        ASSERT_EQ(r.rc, 0);
        ASSERT_EQ(r.ents.size(), gs.size());
        bool nulls = false;
        for (size_t k = 0; k < gs.size(); k++) {
          std::vector<EID> v;
          for (TID t : gs[k])
            if (m.vals.count(t)) v.push_back(m.vals.at(t));
          // FIRST does not skip to the first valued tuple: if the group's first tuple has no value
          // the result is null, even when later tuples have one.
          const EID first = m.vals.count(gs[k][0]) ? m.vals.at(gs[k][0]) : 0;
          EID want = 0;
          // Comparing entities is enough here, because a NATURAL entity is its number plus 1 and
          // keeps the numbers' order. Stored values need the collation order instead, which a
          // later test covers.
          if (op == 773 && !v.empty()) want = *std::min_element(v.begin(), v.end());
          if (op == 774 && !v.empty()) want = *std::max_element(v.begin(), v.end());
          if (op == 775 || (op == 776 && grps == g22)) want = first;
          if (op == 776 && grps == g21) {
            // Some tuple of the group: its value, or null for a null one.
            const bool ok = r.ents[k] == 0 ? v.size() < gs[k].size() : std::count(v.begin(), v.end(), r.ents[k]) > 0;
            EXPECT_TRUE(ok) << k;
            nulls |= r.ents[k] == 0;
            continue;
          }
          EXPECT_EQ(r.ents[k], want) << k;
          nulls |= want == 0;
        }
        EXPECT_EQ(r.nullf, nulls ? 1u : 0u);
      }
    }
  }
}

// FIRST and ONEOF over every grouping kind: no grouping, a selection, a
// group column with and without its first tuples (a linearization without
// bit 4 keeps none), one whose groups are blocks of several lists, and an
// inverted-only grouping (ONEOF only). Each result is a value of its group:
// FIRST its first tuple's in group order, ONEOF some tuple's.
TEST_F(AggrKernelTest, FirstAndOneOfOverEveryGroupingKind) {
  std::mt19937 g(33);
  const ColModel m = random_model(g, 300, 40, 70, 15);
  const CID src = build_model(db_, m, CT_META_F);
  Groups gs = random_groups(g, 300, 12, 80);
  // Blocks: lists 1-3, 4, 5-9, 10-12.
  const std::set<uint64_t> firsts{1, 4, 5, 10};
  Groups blocks;
  for (size_t k = 0; k < gs.size(); k++) {
    // List numbers count from 1, as in firsts. The set must contain 1, since otherwise blocks
    // would still be empty when back() is taken. With these firsts the twelve lists form four
    // blocks of 3, 1, 5 and 3 lists.
    if (firsts.count(k + 1)) blocks.emplace_back();
    blocks.back().insert(blocks.back().end(), gs[k].begin(), gs[k].end());
  }
  std::vector<TID> all, half;
  for (auto [t, e] : m.vals) all.push_back(t);
  all.insert(all.end(), m.nulls.begin(), m.nulls.end());
  // The valued tuples come first and the nulls after them, so without the sort the front would not
  // be the smallest tuple and FIRST without a grouping would be checked against the wrong one.
  std::sort(all.begin(), all.end());
  for (TID t : all)
    if (t % 2) half.push_back(t);
  const CID sdom = natural_domain(entities_of(m));
  RANCTX ran;
  cor_ran_init(&ran, 9);
  col_set_sample_ctx(&ran);
  struct Grouping {
    const char* what;
    CID grps;
    Groups groups;
    bool oneof_first;  // ONEOF takes the group's first tuple
  };
  const Grouping groupings[] = {
      {"none", 0, {all}, false},
      {"selection", build_logical(db_, half), {half}, false},
      {"group column", build_group_column(db_, gs), gs, false},
      {"group column without first tuples", build_group_column(db_, gs, {}, false), gs, false},
      {"blocks", build_group_column(db_, gs, firsts), blocks, false},
      {"blocks without first tuples", build_group_column(db_, gs, firsts, false), blocks, false},
      {"inverted-only", inverted_only(db_, gs), gs, true},
  };
  // Null tuples and tuples the column does not hold both map to 0, so a null result passes the
  // ONEOF check below exactly when the group has such a tuple.
  const auto value = [&](TID t) -> EID { return m.vals.count(t) ? m.vals.at(t) : 0; };
  for (const Grouping& gr : groupings) {
    for (const uint32_t op : {775u, 776u}) {
      if (op == 775 && gr.oneof_first) continue;  // the column interface refuses it
      SCOPED_TRACE(testing::Message() << gr.what << " op " << op);
      // Several draws, so that ONEOF reaches beyond a block's first list.
      std::vector<std::set<EID>> seen(gr.groups.size());
      // FIRST has one right answer and runs once. ONEOF runs eight times, and the entities seen
      // are gathered per group for the check on blocks further down.
      for (int draw = 0; draw < (op == 776 ? 8 : 1); draw++) {
        Call c{op, src};
        c.grps = gr.grps;
        c.sdom = c.ddom = sdom;
        c.sdtype = c.ddtype = DT_NATURAL;
        const Result r = run(c);
        ASSERT_EQ(r.rc, 0);
        ASSERT_EQ(r.grpcnt, gr.groups.size());
        ASSERT_EQ(r.ents.size(), gr.groups.size());
        bool nulls = false;
        for (size_t k = 0; k < gr.groups.size(); k++) {
          const std::vector<TID>& grp = gr.groups[k];
          nulls |= r.ents[k] == 0;
          if (op == 775 || gr.oneof_first) {
            EXPECT_EQ(r.ents[k], value(grp.front())) << k;
            continue;
          }
          const bool some = std::any_of(grp.begin(), grp.end(), [&](TID t) { return value(t) == r.ents[k]; });
          EXPECT_TRUE(some) << k << " " << r.ents[k];
          seen[k].insert(r.ents[k]);
        }
        EXPECT_EQ(r.nullf, nulls ? 1u : 0u);
      }
      // This checks a random outcome, and it is repeatable only through the two seeds above.
      // Adding a grouping in front or changing the number of draws shifts the sequence, and may
      // then call for more draws.
      if (op == 776 && std::string(gr.what).starts_with("blocks")) {
        // The first block's draws reach beyond its first list.
        std::set<EID> first;
        for (TID t : gs[0]) first.insert(value(t));
        // An entity that no tuple of the first list has can only come from a later list of the
        // same block, so one such draw proves that the draw covers the whole block.
        EXPECT_TRUE(std::any_of(seen[0].begin(), seen[0].end(), [&](EID e) { return first.count(e) == 0; }));
      }
    }
  }
}

TEST_F(AggrKernelTest, StoredValueExtremesAgreeOnEveryRoute) {
  DomainData dd;
  // Entities follow this order of insertion but the texts do not sort that way: entity 27 is a26,
  // which sorts before entity 2, b1. Among the first 35 the greatest text is z25, entity 26, so
  // comparing entities would give the wrong extreme.
  for (int i = 0; i < 40; i++) dd.values.push_back(std::string(1, static_cast<char>('a' + i % 26)) + std::to_string(i));
  const CID sdom = build_domain(db_, dd);
  std::mt19937 g(4);
  // Few values (under half the domain), most of them (the complement), and
  // the partitioned form's threshold lowered (its pending helper falls
  // back).
  for (const int vals : {5, 35}) {
    ColModel m;
    for (TID t = 1; t <= 200; t++)
      if (g() % 4) m.vals[t] = 1 + g() % vals;
    const CID src = build_model(db_, m, CT_META_F);
    // The start values lose to whatever comes first: std::string compares bytes as unsigned, so
    // 0xFF is above these lower-case texts, and the empty string is below them.
    std::string lo = "\xff", hi;
    for (auto [t, e] : m.vals) lo = std::min(lo, dd.values[e - 1]), hi = std::max(hi, dd.values[e - 1]);
    for (const uint64_t multi : {uint64_t{1} << 26, uint64_t{2}}) {
      ColLimits lim;
      lim.multi_min = multi;
      col_set_limits(&lim);
      for (const uint32_t op : {773u, 774u}) {
        Call c{op, src};
        c.sdom = c.ddom = sdom;
        c.sdtype = c.ddtype = 169;
        const Result r = run(c);
        ASSERT_EQ(r.rc, 0);
        ASSERT_EQ(r.ents.size(), 1u);
        EXPECT_EQ(dd.values[r.ents[0] - 1], op == 773 ? lo : hi) << vals << " " << multi;
      }
    }
  }
  // Into another string domain: the values are added there.
  ColModel m;
  // Entities 3, 7 and 5 are c2, g6 and e4, so the largest is g6. The other domain holds zz alone,
  // as entity 1, so g6 must receive a different entity there.
  m.vals = {{1, 3}, {2, 7}, {3, 5}};
  const CID src = build_model(db_, m, CT_META_F);
  DomainData od;
  od.values = {"zz"};
  const CID other = build_domain(db_, od);
  Call c{774, src};
  c.sdom = sdom;
  c.ddom = other;
  c.sdtype = c.ddtype = 169;
  const Result r = run(c);
  ASSERT_EQ(r.rc, 0);
  ASSERT_EQ(r.ents.size(), 1u);
  TempSet V(db_);
  map_assign(V, r.ents);
  TempSet out(db_);
  ASSERT_GE(val_dom_get(out, other, V, 169, 169, 1), 0);
  EXPECT_NE(r.ents[0], 1u);  // not "zz"
}

// ---- Numeric aggregates ----

// A decimal as an exact rational.
mpq_class rational_of(const CNUM* n) {
  // Goes through the printed form and reads it back exactly. For example -1.25E3 gives the digits
  // 125 and scale -2, the exponent raises the scale to 1, and the result is -(125 x 10) = -1250.
  char txt[128];
  ctml2asc(txt, n, 0, 0);
  std::string s(txt);
  s.erase(0, s.find_first_not_of(' '));
  bool neg = false;
  size_t i = 0;
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) neg = s[i++] == '-';
  std::string digits;
  long scale = 0;
  bool point = false;
  for (; i < s.size() && (isdigit(s[i]) || s[i] == '.'); i++) {
    if (s[i] == '.') {
      point = true;
      continue;
    }
    digits += s[i];
    if (point) scale--;
  }
  // The position is moved to the end once the exponent is taken, so the check that follows reports
  // text left over after a number without an exponent.
  if (i < s.size() && (s[i] == 'E' || s[i] == 'e')) {
    const size_t at = i + 1;
    i = s.size();
    scale += std::stol(s.substr(at));
  }
  // The failure is recorded and the function carries on with 0, since it returns a value and the
  // fatal assertions of the test library work only in functions that return nothing.
  if (digits.empty() || i != s.size()) ADD_FAILURE() << "decimal text [" << txt << "]";
  mpz_class z;
  if (!digits.empty() && z.set_str(digits, 10) != 0) ADD_FAILURE() << "decimal digits [" << digits << "] of [" << txt << "]";
  mpq_class q(z);
  mpz_class p10;
  mpz_ui_pow_ui(p10.get_mpz_t(), 10, static_cast<unsigned long>(scale < 0 ? -scale : scale));
  if (scale < 0) q /= p10;
  if (scale > 0) q *= p10;
  q.canonicalize();
  return neg ? mpq_class(-q) : q;
}
mpq_class rational_of(const std::string& bytes) { return rational_of(reinterpret_cast<const CNUM*>(bytes.c_str())); }

// The exact value of code op over a group's values (a median, sums,
// moments); for STDDEV, SKEWNESS and KURTOSIS the square of the variance
// it divides by is reached through *sq.
struct Oracle {
  bool null = false;
  mpq_class v;
};
mpq_class qpow(const mpq_class& x, int k) {
  mpq_class r = 1;
  for (int i = 0; i < k; i++) r *= x;
  return r;
}
// 512 bits are about 154 decimal digits, far more than the 50 the comparisons ask for, so rounding
// here cannot decide a test.
mpf_class fsqrt(const mpq_class& q) {
  mpf_class f(q, 512);
  return sqrt(f);
}
// The values come by copy because they are sorted and perhaps thinned. A group without values is
// null for every op, unlike the counts.
Oracle oracle(uint32_t op, std::vector<mpq_class> v) {
  Oracle o;
  if (v.empty()) {
    o.null = true;
    return o;
  }
  std::sort(v.begin(), v.end());
  // The distinct forms drop repeats before the size is taken, so the average divides by the number
  // of distinct values: 2, 2, 3 gives 2.5.
  if (op == 778 || op == 780) v.erase(std::unique(v.begin(), v.end()), v.end());
  const size_t n = v.size();
  mpq_class s = 0;
  for (auto& x : v) s += x;
  const mpq_class N(static_cast<unsigned long>(n));
  const mpq_class mean = s / N;
  // The first helper gives the k-th central moment, a mean of powers of the distance from the
  // mean; the second gives the plain sum of k-th powers. Both are exact rationals.
  auto cm = [&](int k) {
    mpq_class r = 0;
    for (auto& x : v) r += qpow(x - mean, k);
    return mpq_class(r / N);
  };
  auto ps = [&](int k) {
    mpq_class r = 0;
    for (auto& x : v) r += qpow(x, k);
    return r;
  };
  // When all values are equal, as with a single one, the measures of spread are set to 0. Together
  // with the limits on n this keeps N - 1, N - 2 and N - 3 from being zero divisors.
  const bool single = std::all_of(v.begin(), v.end(), [&](const mpq_class& x) { return x == v[0]; });
  switch (op) {
    case 777:
    case 778: o.v = s; break;
    case 779:
    case 780: o.v = mean; break;
    // With an even count the two middle values are averaged: 1, 2, 3, 4 takes v[1] and v[2] and
    // gives 2.5.
    case 781: o.v = n % 2 ? v[n / 2] : mpq_class((v[n / 2 - 1] + v[n / 2]) / 2); break;
    case 782: o.v = ps(2); break;
    case 783: o.v = ps(3); break;
    case 784: o.v = ps(4); break;
    case 785: o.v = single ? 0 : cm(2); break;
    case 786: o.v = single || n < 3 ? 0 : cm(3); break;
    case 787: o.v = single || n < 4 ? 0 : cm(4); break;
    case 788:
    // The standard deviation shares the sample variance, with N - 1 as divisor, because its root
    // is in general not rational. The caller takes the root afterwards.
    case 789: o.v = single || n < 2 ? 0 : mpq_class(cm(2) * N / (N - 1)); break;
    case 790: o.v = single || n < 3 ? 0 : mpq_class(N * N * cm(3) / ((N - 1) * (N - 2))); break;
    case 791:
      // This is the numerator of the bias-corrected excess kurtosis; close_to divides it by the
      // squared sample variance. In the same way the skewness above still lacks its division by
      // the variance to the power 1.5.
      o.v = single || n < 4 ? 0 : mpq_class(N * N * ((N + 1) * cm(4) - 3 * (N - 1) * cm(2) * cm(2)) / ((N - 1) * (N - 2) * (N - 3)));
      break;
    case 792: {
      mpq_class d = 0;
      for (auto& x : v) d += abs(x - mean);
      o.v = d / N;
      break;
    }
    default: break;
  }
  return o;
}
// Whether got is the oracle's value to the decimal's last digit.
::testing::AssertionResult close_to(uint32_t op, const std::vector<mpq_class>& vals, const std::string& got) {
  const Oracle o = oracle(op, vals);
  if (o.null) return got.empty() ? ::testing::AssertionSuccess() : ::testing::AssertionFailure() << "not null";
  if (got.empty()) return ::testing::AssertionFailure() << "null";
  const mpq_class g = rational_of(got);
  mpf_class want(o.v, 512), gf(g, 512);
  // These three need the sample variance of the same values, so the oracle is asked again with
  // 788. If that variance is 0, the expected value stays the 0 the oracle gave and nothing is
  // divided.
  if (op == 789 || op == 790 || op == 791) {
    std::vector<mpq_class> w = vals;
    const mpq_class var = oracle(788, w).v;
    if (op == 789) want = fsqrt(var);
    if (op == 790 && var != 0) want = mpf_class(o.v, 512) / (fsqrt(var) * var);
    if (op == 791 && var != 0) want = mpf_class(o.v, 512) / mpf_class(var * var, 512);
  }
  // The tolerance is one part in 10^50 of the expected value plus 10^-60. The second term is what
  // leaves room when the expected value is 0, where a relative bound alone would demand an exact
  // match.
  mpf_class err = abs(gf - want), tol = abs(want) * mpf_class("1e-50", 512) + mpf_class("1e-60", 512);
  if (err <= tol) return ::testing::AssertionSuccess();
  mp_exp_t ex = 0;
  return ::testing::AssertionFailure() << "got " << g.get_str() << " want " << want.get_str(ex, 10, 60) << "e" << ex;
}

TEST_F(AggrKernelTest, NumericAggregatesAgainstAnExactOracle) {
  std::mt19937 g(33);
  const CID ddom = numstr_domain();
  for (const uint32_t sdtype : {uint32_t{DT_NATURAL}, uint32_t{DT_INTEGER}}) {
    ColModel m;
    for (TID t = 1; t <= 240; t++) {
      const int r = static_cast<int>(g() % 10);
      // NATURAL entities 1 to 25 are the numbers 0 to 24; INTEGER entities run from 12 below the
      // bias to 12 above it, the numbers -12 to 12, so odd powers and means can cancel. Draws of 8
      // and 9 leave the tuple out of the column.
      if (r < 7) m.vals[t] = sdtype == DT_NATURAL ? 1 + g() % 25 : BIAS_INTEGER - 12 + g() % 25;
      if (r == 7) m.nulls.insert(t);
    }
    auto value = [&](EID e) {
      return sdtype == DT_NATURAL ? mpq_class(static_cast<unsigned long>(e - 1))
                                  : mpq_class(static_cast<long>(e) - static_cast<long>(BIAS_INTEGER));
    };
    const CID src = build_model(db_, m, CT_META_F);
    std::set<EID> ents;
    for (auto [t, e] : m.vals) ents.insert(e);
    DomainData sd;
    sd.type = sdtype;
    sd.eids.assign(ents.begin(), ents.end());
    const CID sdom = build_domain(db_, sd);
    Groups gs = random_groups(g, 240, 9, 85);
    // Tuple 300 is past the 240 of the column, so this tenth group checks that each op writes
    // null, not 0, when there is nothing to aggregate.
    gs.push_back({300});  // no values: null
    const CID g21 = build_group_column(db_, gs);
    std::vector<TID> seltids;
    for (TID t = 2; t <= 240; t += 2) seltids.push_back(t);
    const CID sel = build_logical(db_, seltids);
    std::vector<TID> alltids;
    for (TID t = 1; t <= 240; t++)
      if (m.vals.count(t) || m.nulls.count(t)) alltids.push_back(t);
    struct Grouping {
      CID grps;
      Groups groups;
    };
    const Grouping groupings[] = {{0, {alltids}}, {sel, {seltids}}, {g21, gs}};
    for (const uint64_t ary : {uint64_t{0}, uint64_t{3}}) {  // the array path, or the bit path past 2 positions
      ColLimits lim;
      lim.aggr_ary = ary;
      col_set_limits(&lim);
      for (const Grouping& gr : groupings) {
        for (uint32_t op = 777; op <= 792; op++) {
          SCOPED_TRACE(testing::Message() << "type " << sdtype << " grps " << gr.grps << " op " << op << " ary " << ary);
          Call c{op, src};
          c.grps = gr.grps;
          c.sdom = sdom;
          c.sdtype = sdtype;
          c.ddom = ddom;
          c.ddtype = DT_NUMSTR;
          const Result r = run(c);
          ASSERT_EQ(r.rc, 0);
          const std::vector<std::string> got = decimals(ddom, r.ents);
          ASSERT_EQ(got.size(), gr.groups.size());
          for (size_t k = 0; k < gr.groups.size(); k++) {
            std::vector<mpq_class> vals;
            for (TID t : gr.groups[k])
              if (m.vals.count(t)) vals.push_back(value(m.vals.at(t)));
            // A group's values are passed with their repeats, as the oracle itself removes them
            // for the distinct ops.
            EXPECT_TRUE(close_to(op, vals, got[k])) << "group " << k;
          }
        }
      }
    }
  }
}

TEST_F(AggrKernelTest, NumericEdgeCases) {
  const CID ddom = numstr_domain();
  struct Case {
    uint32_t op;
    std::vector<EID> vals;  // NATURAL entities: value + 1
    const char* want;
  };
  // Entities are one above their numbers. Thus 792 over 2, 3, 4, 7 means 1, 2, 3, 6 with mean 3,
  // distances 2, 1, 0, 3 and result 6 / 4 = 1.5. Ops 790 and 791 get one value fewer than they
  // need, so they must give 0, not null.
  const Case cases[] = {
      {781, {2, 3, 4, 5}, "2.5"}, {781, {2, 3, 3, 10}, "2"},  {778, {3, 3, 4}, "5"},  {780, {3, 3, 4}, "2.5"},
      {792, {2, 3, 4, 7}, "1.5"}, {788, {6}, "0"},            {789, {6}, "0"},        {790, {2, 5}, "0"},
      {791, {2, 5, 9}, "0"},      {785, {4, 4, 4}, "0"},
  };
  for (const Case& k : cases) {
    ColModel m;
    TID t = 1;
    for (EID e : k.vals) m.vals[t++] = e;
    const CID src = build_model(db_, m, CT_META_F);
    Call c{k.op, src};
    c.sdtype = DT_NATURAL;
    c.sdom = natural_domain(std::set<EID>(k.vals.begin(), k.vals.end()));
    c.ddom = ddom;
    c.ddtype = DT_NUMSTR;
    const Result r = run(c);
    ASSERT_EQ(r.rc, 0) << k.op;
    // The stored bytes are compared here, not the numbers, so the result must also have the form
    // decimal_of gives it.
    EXPECT_EQ(decimals(ddom, r.ents), std::vector<std::string>{decimal_of(k.want)}) << k.op;
  }
  // AVG into an integer destination drops the fraction; a group without
  // values is null.
  ColModel m;
  // Tuples 1 and 2 hold the numbers 1 and 2. Tuple 3 is null and alone in its group, so that group
  // has nothing to average.
  m.vals = {{1, 2}, {2, 3}};
  m.nulls = {3};
  const CID src = build_model(db_, m, CT_META_F);
  const CID g21 = build_group_column(db_, {{1, 2}, {3}});
  Call c{779, src};
  c.grps = g21;
  c.sdtype = DT_NATURAL;
  c.ddom = natural_domain({1});
  c.ddtype = DT_NATURAL;
  const Result r = run(c);
  ASSERT_EQ(r.rc, 0);
  EXPECT_EQ(r.ents, (std::vector<MVAL>{2, 0}));  // 1.5 -> 1, entity 2
  EXPECT_EQ(r.nullf, 1u);
}

TEST_F(AggrKernelTest, SumsExactBeyondSixtyFourBits) {
  // No domain (entity = number), a NATURAL source and a signed one; the
  // per-value form of a full column and the position form of the same
  // values in a function column.
  const CID ddom = numstr_domain();
  const uint64_t big = 0x7000000000000000ull;
  struct Case {
    uint32_t sdtype;
    std::vector<EID> ents;
    mpq_class sum;
  };
  std::vector<Case> cases;
  {
    Case c{0, {}, 0};
    // The number big ends up in five tuples, once from this loop and four times from the next. The
    // form that works per value must therefore weigh an entity by its tuples. The total is 63 x
    // 2^60 + 10, well past 2^64.
    for (int i = 0; i < 5; i++) c.ents.push_back(big + i), c.sum += mpq_class(mpz_class(std::to_string(big + i)));
    for (int i = 0; i < 4; i++) c.ents.push_back(big), c.sum += mpq_class(mpz_class(std::to_string(big)));  // 4 x big: past 2^63
    cases.push_back(c);
  }
  {
    Case c{DT_INTEGER, {}, 0};
    for (int i = 0; i < 6; i++) {
      // Six numbers near 3 x 2^60 add up past 2^64, while the negative ones start at entity 0x10,
      // that is -0x7FFFFFF0. Adding entities without taking off the bias, or in 64 bits, would
      // miss the sum.
      const EID pos = BIAS_INTEGER + 0x3000000000000000ull + i, neg = BIAS_INTEGER - 0x7FFFFFF0 + i;
      c.ents.push_back(pos);
      c.ents.push_back(neg);
      c.sum += mpq_class(mpz_class(std::to_string(pos - BIAS_INTEGER)));
      c.sum -= 0x7FFFFFF0 - i;
    }
    cases.push_back(c);
  }
  for (const Case& k : cases) {
    ColModel m;
    TID t = 1;
    for (EID e : k.ents) m.vals[t++] = e;
    for (const uint32_t type : {uint32_t{CT_META}, uint32_t{CT_META_F}}) {
      const CID src = build_model(db_, m, type);
      for (const uint32_t op : {777u, 779u}) {
        Call c{op, src};
        c.stype = type;
        c.sdtype = k.sdtype;
        c.ddom = ddom;
        c.ddtype = DT_NUMSTR;
        const Result r = run(c);
        ASSERT_EQ(r.rc, 0);
        const std::vector<std::string> got = decimals(ddom, r.ents);
        ASSERT_EQ(got.size(), 1u);
        if (op == 777) {
          EXPECT_EQ(rational_of(got[0]), k.sum) << k.sdtype << " " << type;  // exact
        } else {
          // An average depends only on the total and the count, so a list of zeros and the known
          // total, as long as the real one, has the same average.
          std::vector<mpq_class> one(k.ents.size() - 1, 0);
          one.push_back(k.sum);  // the same total and count
          EXPECT_TRUE(close_to(779, one, got[0])) << k.sdtype << " " << type;
        }
      }
    }
  }
}

TEST_F(AggrKernelTest, DecimalSourcesAndOverflow) {
  DomainData sd;
  sd.type = DT_NUMSTR;
  // The order of insertion differs from that of size: by size the entities run 2, 1, 4, 3. A
  // median or maximum taken by entity would pick the wrong value.
  sd.values = {decimal_of("1.25"), decimal_of("-3.5"), decimal_of("9E123"), decimal_of("100")};
  const CID sdom = build_domain(db_, sd);
  const CID ddom = numstr_domain();
  ColModel m;
  // The tuples hold 1.25, -3.5, 1.25 and 100, which add up to 99. The two middle values are both
  // 1.25, so the median is 1.25 as well.
  m.vals = {{1, 1}, {2, 2}, {3, 1}, {4, 4}};
  const CID src = build_model(db_, m, CT_META_F);
  Call c{777, src};
  c.sdom = sdom;
  c.sdtype = DT_NUMSTR;
  c.ddom = ddom;
  c.ddtype = DT_NUMSTR;
  Result r = run(c);
  ASSERT_EQ(r.rc, 0);
  EXPECT_EQ(decimals(ddom, r.ents), std::vector<std::string>{decimal_of("99")});
  c.op = 781;  // by LID: -3.5, 1.25, 1.25, 100
  r = run(c);
  ASSERT_EQ(r.rc, 0);
  EXPECT_EQ(decimals(ddom, r.ents), std::vector<std::string>{decimal_of("1.25")});
  // By groups of a group column: sums by value id, medians by LID.
  const CID g21 = build_group_column(db_, {{1, 2}, {3, 4}});
  // The first group is 1.25 and -3.5, with sum -2.25 and median half of that, -1.125; the second
  // is 1.25 and 100, with sum 101.25 and median 50.625. Op 774 has no texts because its results
  // are checked as entities.
  const std::pair<uint32_t, std::vector<const char*>> grouped[] = {{777, {"-2.25", "101.25"}},
                                                                    {781, {"-1.125", "50.625"}},
                                                                    {774, {}}};
  for (const auto& [op, want] : grouped) {
    c.op = op;
    c.grps = g21;
    // A maximum is one of the source's own values, so with the source as destination its entities
    // are known in advance. Sums and medians are new values and go to the separate domain.
    c.ddom = op == 774 ? sdom : ddom;
    r = run(c);
    ASSERT_EQ(r.rc, 0) << op;
    if (op == 774) {  // the largest value of each group: 1.25, then 100
      EXPECT_EQ(r.ents, (std::vector<MVAL>{1, 4}));
      continue;
    }
    std::vector<std::string> w;
    for (const char* x : want) w.push_back(decimal_of(x));
    EXPECT_EQ(decimals(ddom, r.ents), w) << op;
  }
  c.grps = 0;
  c.ddom = ddom;
  // The sum of ten 9E123 passes the decimal's range.
  ColModel big;
  // Entity 3 is 9E123, and 2000 of them make 1.8E127.
  for (TID t = 1; t <= 2000; t++) big.vals[t] = 3;
  const CID bsrc = build_model(db_, big, CT_META_F);
  c.op = 777;
  c.base = bsrc;
  // The overflow shows only while the kernel is working, so the object count is taken on both
  // sides: a failed run must give back whatever it had opened or created.
  const int64_t objs = col_obj_cnt();
  EXPECT_EQ(run(c).rc, COL_NUMOVFL);
  EXPECT_EQ(col_obj_cnt(), objs);
}

TEST_F(AggrKernelTest, IntervalSumsAndAverages) {
  // The string constructor copies up to the first zero byte, which gives the interval's bytes
  // without their terminator, the form the domain builder is given here.
  auto dtv = [](const char* text) {
    CNUM v[48];
    EXPECT_EQ(asc2dtv(v, text), 0u) << text;
    return std::string(reinterpret_cast<const char*>(v));
  };
  DomainData sd;
  sd.type = 168;
  sd.values = {dtv("+1 120000000000"), dtv("+0 130000000000")};
  const CID sdom = build_domain(db_, sd);
  DomainData dd;
  dd.type = 168;
  const CID ddom = build_domain(db_, dd);
  ColModel m;
  m.vals = {{1, 1}, {2, 2}, {3, 2}};  // 1 day 12 h, 13 h twice
  const CID src = build_model(db_, m, CT_META_F);
  struct Case {
    uint32_t op;
    const char* want;
  };
  // In hours the values are 36, 13 and 13. The sum is 62, or 2 days 14; the distinct sum 49, or 2
  // days 1; the average 62 / 3, or 20 hours 40 minutes; the distinct average 24.5, or 1 day and 30
  // minutes.
  const Case cases[] = {{777, "+2 140000000000"}, {778, "+2 010000000000"}, {779, "+0 204000000000"}, {780, "+1 003000000000"}};
  for (const Case& k : cases) {
    Call c{k.op, src};
    c.sdom = sdom;
    c.sdtype = 168;
    c.ddom = ddom;
    c.ddtype = 168;
    const Result r = run(c);
    ASSERT_EQ(r.rc, 0) << k.op;
    const std::vector<std::string> got = decimals(ddom, r.ents);
    ASSERT_EQ(got.size(), 1u);
    char out[40] = {};
    dtv2asc(out, reinterpret_cast<const CNUM*>(got[0].c_str()));
    EXPECT_STREQ(out, k.want) << k.op;
  }
}

TEST_F(AggrKernelTest, EveryKernelStopsAtTheDeadline) {
  ColModel m;
  m.vals = {{1, 2}, {2, 3}, {4, 2}};
  m.nulls = {3};
  const CID src = build_model(db_, m, CT_META_F);
  const CID g21 = build_group_column(db_, {{1, 3}, {2, 4}});
  const CID nat = natural_domain({1});
  for (uint32_t op = 769; op <= 792; op++) {
    for (const CID grps : {CID{0}, g21}) {
      SCOPED_TRACE(testing::Message() << "op " << op << " grps " << grps);
      // The next temporary, the object count and the big buffer are compared around the stopped
      // call. Equal values show that the early exit released its temporaries just as a normal
      // return would.
      const VID before = next_temp();
      const int64_t objs = col_obj_cnt();
      Call c{op, src};
      c.grps = grps;
      c.sdtype = DT_NATURAL;
      c.ddom = nat;
      c.ddtype = DT_NATURAL;
      col_set_timelimit(db_, 1);
      EXPECT_EQ(run(c).rc, COL_DEADLINE);
      // The limit is lifted before the checks and the next round, because it belongs to the
      // session and would otherwise stop the calls that follow.
      col_set_timelimit(db_, 0);
      EXPECT_EQ(col_obj_cnt(), objs);
      EXPECT_EQ(col_bigbuf_size(db_), 0u);
      EXPECT_EQ(next_temp(), before);
    }
  }
}

// ---- Window functions ----

// Partitions of peer groups (tuple lists) laid out in group order.
struct Layout {
  Groups peers;             // in order
  std::set<uint64_t> firsts;  // the peer groups (1 up) that begin a partition
  std::vector<TID> at;      // the tuple at each position (0 up)
  // For each position these give the index, from 0 up, into parts and into peers. Two positions
  // are peers exactly when their peer_of values are equal.
  std::vector<size_t> part_of, peer_of;
  std::vector<std::pair<size_t, size_t>> parts;  // first position and size
};
// Lays out partitions given as lists of peer group sizes. For {{2, 1, 3}, {1}} the firsts are 1
// and 4 and the parts are (0, 6) and (6, 1). Tuples are numbered from *next, which moves on so
// that a second layout in one test gets fresh tuples.
Layout random_layout(std::mt19937& g, const std::vector<std::vector<size_t>>& parts, TID* next) {
  Layout l;
  for (const auto& sizes : parts) {
    // This must come before the partition's peer groups are appended, as it is their count so far
    // that gives the number of the first one.
    l.firsts.insert(l.peers.size() + 1);
    l.parts.push_back({l.at.size(), 0});
    for (size_t q : sizes) {
      std::vector<TID> grp;
      for (size_t j = 0; j < q; j++) grp.push_back((*next)++);
      // The draw advances g even though the sort settles the order, so removing it would change
      // the random columns that tests build from the same generator afterwards.
      if (g() % 2) std::reverse(grp.begin(), grp.end());  // tuple order within a peer group is ascending anyway
      std::sort(grp.begin(), grp.end());
      for (TID t : grp) {
        l.at.push_back(t);
        l.part_of.push_back(l.parts.size() - 1);
        l.peer_of.push_back(l.peers.size());
      }
      l.parts.back().second += q;
      l.peers.push_back(grp);
    }
  }
  return l;
}

::testing::AssertionResult near(const std::string& got, const mpq_class& want) {
  if (got.empty()) return ::testing::AssertionFailure() << "null";
  const mpq_class g = rational_of(got);
  mpz_class p50;
  mpz_ui_pow_ui(p50.get_mpz_t(), 10, 50);
  // The bound is relative alone, 10^-50 of the expected value, so an expected 0 has to be met
  // exactly.
  if (abs(g - want) * p50 <= abs(want)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "got " << g.get_str() << " want " << want.get_str();
}

TEST_F(AggrKernelTest, RanksAndTilesAgainstAModel) {
  std::mt19937 g(3);
  TID next = 1;
  // Peers 2, 1, 3 in one partition; a one-row partition; two peer rows
  // alone; ten rows of one peer each (tiles 3, 3, 2, 2 of four); three rows.
  const Layout l = random_layout(g, {{2, 1, 3}, {1}, {2}, {1, 1, 1, 1, 1, 1, 1, 1, 1, 1}, {1, 2}}, &next);
  const CID grps = build_group_column(db_, l.peers, l.firsts);
  const CID nat = natural_domain({1}), num = numstr_domain();
  for (uint32_t op = 1025; op <= 1030; op++) {
    for (const uint32_t tiles : {4u, 7u}) {
      // The tile count matters to op 1030 alone, so the other functions run once. Seven tiles is
      // more than some partitions have rows.
      if (op != 1030 && tiles == 7) continue;
      SCOPED_TRACE(testing::Message() << "op " << op << " tiles " << tiles);
      // The grouping column also serves as the base, since ranks depend on positions and peers,
      // not on source values.
      Window w{op, grps, grps};
      const bool dec = op == 1026 || op == 1029;
      w.ddom = dec ? num : nat;
      w.ddtype = dec ? uint32_t{DT_NUMSTR} : uint32_t{DT_NATURAL};
      w.cap.tilecnt = tiles;
      std::vector<MVAL> tuples;
      const Result r = olap(w, &tuples);
      ASSERT_EQ(r.rc, 0);
      EXPECT_EQ(tuples, std::vector<MVAL>(l.at.begin(), l.at.end()));
      ASSERT_EQ(r.ents.size(), l.at.size());
      const std::vector<std::string> got = dec ? decimals(num, r.ents) : std::vector<std::string>{};
      for (size_t p = 0; p < l.at.size(); p++) {
        const auto [s, N] = l.parts[l.part_of[p]];
        const size_t row = p - s;
        size_t start = p;  // the first and last rows of the row's peers
        while (start > s && l.peer_of[start - 1] == l.peer_of[p]) start--;
        size_t end = p;
        while (end + 1 < s + N && l.peer_of[end + 1] == l.peer_of[p]) end++;
        const size_t rank = start - s + 1;
        const size_t dense = l.peer_of[p] - l.peer_of[s] + 1;
        const size_t q = N / tiles, e = N % tiles;
        // The first e tiles take one row more. Ten rows in four tiles give q = 2 and e = 2: row 5
        // is in 5 / 3 + 1 = 2, row 6 in 2 + 0 / 2 + 1 = 3. With fewer rows than tiles q is 0, but
        // then each row takes the first branch and nothing is divided by 0.
        const size_t tile = row < e * (q + 1) ? row / (q + 1) + 1 : e + (row - e * (q + 1)) / q + 1;
        switch (op) {
          // Row counts from 0, so one is added for the row number and another for the NATURAL
          // bias. The ranks and tiles below count from 1 already and need the bias alone.
          case 1025: EXPECT_EQ(r.ents[p], row + 2) << p; break;
          case 1027: EXPECT_EQ(r.ents[p], rank + 1) << p; break;
          case 1028: EXPECT_EQ(r.ents[p], dense + 1) << p; break;
          case 1030: EXPECT_EQ(r.ents[p], tile + 1) << p; break;
          case 1026: EXPECT_TRUE(near(got[p], mpq_class(end - s + 1, N))) << p; break;  // peers share one value
          // In the partition of peers 2, 1, 3 the last three rows have rank 4 and give 3 / 5. A
          // partition of one row has no divisor and is defined as 0.
          case 1029: EXPECT_TRUE(near(got[p], N > 1 ? mpq_class(rank - 1, N - 1) : mpq_class(0))) << p; break;
          default: break;
        }
      }
    }
  }
}

TEST_F(AggrKernelTest, LagAndLeadWithDefaultsAndDomains) {
  std::mt19937 g(6);
  TID next = 1;
  const Layout l = random_layout(g, {{1, 2, 1}, {3}, {1}, {2, 2, 1, 1}}, &next);
  const CID grps = build_group_column(db_, l.peers, l.firsts);
  ColModel m;
  for (TID t = 1; t < next; t++)
    if (g() % 5) m.vals[t] = 2 + g() % 9;  // NATURAL values 1 to 9
  const CID src = build_model(db_, m, CT_META_F);
  std::set<EID> ents;
  for (auto [t, e] : m.vals) ents.insert(e);
  // Entity 20, the number 19, stands in no tuple, so a default can be told apart from a value of
  // the column. It is put in the source domain because the default is given as an entity of that
  // domain.
  ents.insert(20);
  const CID sdom = natural_domain(ents);
  for (const uint32_t op : {1039u, 1040u}) {
    // The largest partition has 6 rows, so an offset of 9 leaves every one and gives nothing but
    // defaults, while 4 leaves it for some rows only.
    for (const uint32_t offset : {1u, 2u, 4u, 9u}) {
      for (const EID defval : {EID{0}, EID{20}}) {
        for (const bool plain : {false, true}) {  // the source domain, or plain numbers
          SCOPED_TRACE(testing::Message() << "op " << op << " offset " << offset << " def " << defval << " plain " << plain);
          Window w{op, src, grps};
          w.sdom = sdom;
          w.sdtype = DT_NATURAL;
          w.ddom = plain ? 0 : sdom;
          w.ddtype = plain ? 0u : uint32_t{DT_NATURAL};
          w.cap.offset = offset;
          w.cap.defval = defval;
          const Result r = olap(w);
          ASSERT_EQ(r.rc, 0);
          ASSERT_EQ(r.ents.size(), l.at.size());
          bool nulls = false;
          for (size_t p = 0; p < l.at.size(); p++) {
            const auto [s, N] = l.parts[l.part_of[p]];
            const int64_t from = static_cast<int64_t>(p) + (op == 1039 ? -int64_t(offset) : int64_t(offset));
            EID want = defval;
            // The default is for rows outside the partition. A row inside it without a value gives
            // null even when a default is set.
            if (from >= int64_t(s) && from < int64_t(s + N)) {
              const TID t = l.at[from];
              want = m.vals.count(t) ? m.vals.at(t) : 0;
            }
            // With no destination domain the result is the number, one below its entity, and this
            // holds for the default too, 19 for entity 20. Numbers here start at 1, so no result
            // turns into 0 and looks like null.
            if (plain && want) want -= 1;  // the value itself
            EXPECT_EQ(r.ents[p], want) << p;
            nulls |= want == 0;
          }
          EXPECT_EQ(r.nullf, nulls ? 1u : 0u);
        }
      }
    }
  }
}

TEST_F(AggrKernelTest, FramedAggregatesAgainstAModel) {
  std::mt19937 g(12);
  TID next = 1;
  const Layout l = random_layout(g, {{3, 1, 2, 4}, {1}, {2, 2}, {1, 1, 1, 5, 1, 1, 1}}, &next);
  const CID grps = build_group_column(db_, l.peers, l.firsts);
  ColModel m;
  for (TID t = 1; t < next; t++)
    if (g() % 4) m.vals[t] = 1 + g() % 6;
  const CID src = build_model(db_, m, CT_META_F);
  std::set<EID> ents;
  for (auto [t, e] : m.vals) ents.insert(e);
  const CID sdom = natural_domain(ents), nat = natural_domain({1}), num = numstr_domain();
  // No partition has more than 11 rows, so 13 reaches past its end on either side. The frames -5
  // to -3, 1 to 2 and 2 to 4 leave out the current row and are empty near one end of the
  // partition.
  const std::pair<int32_t, int32_t> frames[] = {{-2, 0}, {-1, 1}, {0, 3}, {-5, -3}, {1, 2}, {-13, 0}, {-13, 13}, {2, 4}};
  for (uint32_t op = 1031; op <= 1038; op++) {
    for (const auto& [lower, upper] : frames) {
      SCOPED_TRACE(testing::Message() << "op " << op << " frame " << lower << " " << upper);
      Window w{op, src, grps};
      w.sdom = sdom;
      w.sdtype = DT_NATURAL;
      const bool count = op <= 1032, ext = op == 1033 || op == 1034;
      w.ddom = count ? nat : ext ? sdom : num;
      w.ddtype = count || ext ? uint32_t{DT_NATURAL} : uint32_t{DT_NUMSTR};
      w.cap.wframe = CWF{290, lower, upper};
      const Result r = olap(w);
      ASSERT_EQ(r.rc, 0);
      ASSERT_EQ(r.ents.size(), l.at.size());
      const std::vector<std::string> got = count || ext ? std::vector<std::string>{} : decimals(num, r.ents);
      for (size_t p = 0; p < l.at.size(); p++) {
        const auto [s, N] = l.parts[l.part_of[p]];
        const int64_t i = p - s, a = std::max<int64_t>(0, i + lower), b = std::min<int64_t>(N - 1, i + upper);
        // Needed for the row count: at the last row with frame 2 to 4, a is N + 1 and b is N - 1,
        // so b - a + 1 would be -1 instead of 0. The loops over x need no such help, as they
        // simply do not run.
        const bool empty = i + upper < 0 || i + lower > int64_t(N) - 1;
        std::vector<EID> v;
        for (int64_t x = a; !empty && x <= b; x++)
          if (m.vals.count(l.at[s + x])) v.push_back(m.vals.at(l.at[s + x]));
        std::vector<mpq_class> q;
        for (EID e : v) q.push_back(mpq_class(static_cast<unsigned long>(e - 1)));
        switch (op) {
          // Rows count whether or not they hold a value, so an empty frame gives entity 1, the
          // number 0. The extremes and numeric ops give null for a frame without values.
          case 1031: EXPECT_EQ(r.ents[p], 1 + (empty ? 0 : b - a + 1)) << p; break;
          case 1032: EXPECT_EQ(r.ents[p], 1 + std::set<EID>(v.begin(), v.end()).size()) << p; break;
          case 1033: EXPECT_EQ(r.ents[p], v.empty() ? 0 : *std::min_element(v.begin(), v.end())) << p; break;
          case 1034: EXPECT_EQ(r.ents[p], v.empty() ? 0 : *std::max_element(v.begin(), v.end())) << p; break;
          // The ops from 1035 to 1038 run parallel to 777 to 780, sum, distinct sum, average and
          // distinct average, so the same oracle serves: 1037 becomes 779.
          default: EXPECT_TRUE(close_to(op - 1035 + 777, q, got[p])) << p; break;
        }
      }
    }
  }
  // Integer sums straight into a value-coded destination, and into plain
  // numbers, where a sum of 0 would need entity 0.
  for (const auto& [lower, upper] : frames) {
    for (const bool plain : {false, true}) {
      SCOPED_TRACE(testing::Message() << "frame " << lower << " " << upper << " plain " << plain);
      Window w{1035, src, grps};
      w.sdom = sdom;
      w.sdtype = DT_NATURAL;
      w.ddom = plain ? 0 : nat;
      w.ddtype = plain ? 0u : uint32_t{DT_NATURAL};
      w.cap.wframe = CWF{290, lower, upper};
      const Result r = olap(w);
      std::vector<MVAL> want;
      bool zero = false;
      for (size_t p = 0; p < l.at.size(); p++) {
        const auto [s, N] = l.parts[l.part_of[p]];
        const int64_t i = p - s, a = std::max<int64_t>(0, i + lower), b = std::min<int64_t>(N - 1, i + upper);
        uint64_t sum = 0, n = 0;
        for (int64_t x = a; x <= b; x++)
          if (m.vals.count(l.at[s + x])) sum += m.vals.at(l.at[s + x]) - 1, n++;
        // A frame without values is null, written 0, while a real sum of 0 is entity 1 in the
        // NATURAL destination. Keeping n apart from the sum is what separates the two.
        want.push_back(n == 0 ? 0 : sum + (plain ? 0 : 1));
        zero |= n != 0 && sum == 0;
      }
      // Without a domain a sum of 0 cannot be written, and a single such row fails the whole call,
      // so the entities are not compared in that case.
      if (plain && zero) {
        EXPECT_EQ(r.rc, COL_ENTZERO);
        continue;
      }
      ASSERT_EQ(r.rc, 0);
      EXPECT_EQ(r.ents, want);
    }
  }
  // A running SUM and AVG over 1, 2, 3.
  TID t0 = next;
  // The tuples continue after those of the first layout, and t0 was saved beforehand because this
  // call moves next on.
  const Layout run3 = random_layout(g, {{1, 1, 1}}, &next);
  const CID g3 = build_group_column(db_, run3.peers, run3.firsts);
  ColModel m3;
  // Entities 2, 3 and 4 are the numbers 1, 2 and 3. With a frame from 3 rows back to the current
  // one, the sums run 1, 3, 6 and the averages 1, 1.5, 2.
  for (TID k = 0; k < 3; k++) m3.vals[t0 + k] = k + 2;
  const CID src3 = build_model(db_, m3, CT_META_F);
  for (const auto& [op, want] : {std::pair{1035u, std::vector<const char*>{"1", "3", "6"}},
                                 std::pair{1037u, std::vector<const char*>{"1", "1.5", "2"}}}) {
    Window w{op, src3, g3};
    w.sdom = natural_domain({2, 3, 4});
    w.sdtype = DT_NATURAL;
    w.ddom = num;
    w.ddtype = DT_NUMSTR;
    w.cap.wframe = CWF{290, -3, 0};
    const Result r = olap(w);
    ASSERT_EQ(r.rc, 0);
    std::vector<std::string> expect;
    for (const char* x : want) expect.push_back(decimal_of(x));
    EXPECT_EQ(decimals(num, r.ents), expect) << op;
  }
}

// Framed SUM and AVG over a decimal domain: all its values integers (each
// entity's value read once, the frame slid in binary) and with a fraction
// (each frame summed as decimals) give the exact decimal either way.
TEST_F(AggrKernelTest, FramedDecimalSumsOfIntegersAndFractions) {
  std::mt19937 g(5);
  TID next = 1;
  const Layout l = random_layout(g, {{2, 1, 3}, {1}, {1, 1, 4, 1}}, &next);
  const CID grps = build_group_column(db_, l.peers, l.firsts);
  ColModel m;
  for (TID t = 1; t < next; t++)
    if (g() % 5) m.vals[t] = 1 + g() % 4;
  const CID src = build_model(db_, m, CT_META_F), num = numstr_domain();
  // The decimals of entities 1..4 and their rationals; 9E18 sums past 64 bits.
  const std::pair<std::vector<const char*>, std::vector<const char*>> doms[] = {
      {{"-7", "100", "9000000000000000000", "12"}, {"-7", "100", "9000000000000000000", "12"}},
      {{"-7", "1.25", "3", "12"}, {"-7", "5/4", "3", "12"}}};
  const std::pair<int32_t, int32_t> frames[] = {{-13, 0}, {-1, 1}, {-5, -3}, {2, 4}};
  // Each domain is given twice, as decimal text for the store and as text for mpq_class, which
  // reads 5/4 but not 1.25. Both lists are indexed by entity minus 1 and must stay in step.
  for (const auto& [texts, ratios] : doms) {
    DomainData sd;
    sd.type = DT_NUMSTR;
    for (const char* x : texts) sd.values.push_back(decimal_of(x));
    const CID sdom = build_domain(db_, sd);
    for (const uint32_t op : {1035u, 1037u}) {
      for (const auto& [lower, upper] : frames) {
        SCOPED_TRACE(testing::Message() << texts[1] << " op " << op << " frame " << lower << " " << upper);
        Window w{op, src, grps};
        w.sdom = sdom;
        w.sdtype = DT_NUMSTR;
        w.ddom = num;
        w.ddtype = DT_NUMSTR;
        w.cap.wframe = CWF{290, lower, upper};
        const Result r = olap(w);
        ASSERT_EQ(r.rc, 0);
        const std::vector<std::string> got = decimals(num, r.ents);
        ASSERT_EQ(got.size(), l.at.size());
        for (size_t p = 0; p < l.at.size(); p++) {
          const auto [s, N] = l.parts[l.part_of[p]];
          const int64_t i = p - s, a = std::max<int64_t>(0, i + lower), b = std::min<int64_t>(N - 1, i + upper);
          std::vector<mpq_class> q;
          for (int64_t x = a; x <= b; x++)
            if (m.vals.count(l.at[s + x])) q.push_back(mpq_class(ratios[m.vals.at(l.at[s + x]) - 1]));
          // Averages can have endless fractions and are compared within the tolerance. An empty
          // frame goes the same way, since the oracle then expects null.
          if (op == 1037 || q.empty()) {
            EXPECT_TRUE(close_to(779, q, got[p])) << p;
            continue;
          }
          mpq_class sum = 0;
          for (const mpq_class& x : q) sum += x;
          sum.canonicalize();
          // A whole sum must match the stored decimal byte for byte, in the domain with a fraction
          // too: four times 1.25 is 5. The denominator can be tested against 1 only because the
          // sum was reduced first.
          if (sum.get_den() == 1)
            EXPECT_EQ(got[p], decimal_of(sum.get_str().c_str())) << p;
          else
            EXPECT_TRUE(close_to(777, q, got[p])) << p;
        }
      }
    }
  }
}

TEST_F(AggrKernelTest, FramedExtremesOfAStringDomain) {
  DomainData dd;
  // By text the order is apple, fig, kiwi, pear, which is entities 2, 4, 3, 1. The smaller of pear
  // and apple is entity 2, not entity 1, so a kernel comparing entities would fail here.
  dd.values = {"pear", "apple", "kiwi", "fig"};
  const CID sdom = build_domain(db_, dd);
  std::mt19937 g(7);
  TID next = 1;
  const Layout l = random_layout(g, {{1, 1, 1, 1, 1}, {1, 1}}, &next);
  const CID grps = build_group_column(db_, l.peers, l.firsts);
  ColModel m;
  // One entity for each of the layout's seven rows; a longer layout needs a longer list, since it
  // is indexed by tuple minus 1.
  const EID ents[] = {1, 2, 3, 4, 1, 3, 4};
  for (TID t = 1; t < next; t++) m.vals[t] = ents[t - 1];
  const CID src = build_model(db_, m, CT_META_F);
  for (const uint32_t op : {1033u, 1034u}) {
    Window w{op, src, grps};
    w.sdom = w.ddom = sdom;
    w.sdtype = w.ddtype = 169;
    w.cap.wframe = CWF{290, -1, 0};
    const Result r = olap(w);
    ASSERT_EQ(r.rc, 0);
    ASSERT_EQ(r.ents.size(), l.at.size());
    for (size_t p = 0; p < l.at.size(); p++) {
      const auto [s, N] = l.parts[l.part_of[p]];
      std::string want = dd.values[m.vals.at(l.at[p]) - 1];
      // The frame covers the row before and the row itself, but stops at the partition's edge. The
      // first row of the second partition is therefore compared with its own value alone.
      if (p > s) {
        const std::string prev = dd.values[m.vals.at(l.at[p - 1]) - 1];
        want = op == 1033 ? std::min(want, prev) : std::max(want, prev);
      }
      EXPECT_EQ(dd.values[r.ents[p] - 1], want) << op << " " << p;
    }
  }
}

TEST_F(AggrKernelTest, EveryWindowKernelStopsAtTheDeadline) {
  std::mt19937 g(1);
  TID next = 1;
  const Layout l = random_layout(g, {{2, 1}, {1}}, &next);
  const CID grps = build_group_column(db_, l.peers, l.firsts);
  ColModel m;
  m.vals = {{1, 2}, {2, 3}, {4, 2}};
  const CID src = build_model(db_, m, CT_META_F);
  const CID nat = natural_domain({1, 2, 3});
  for (uint32_t op = 1025; op <= 1040; op++) {
    SCOPED_TRACE(testing::Message() << "op " << op);
    const VID before = next_temp();
    const int64_t objs = col_obj_cnt();
    Window w{op, src, grps};
    w.sdom = w.ddom = nat;
    // One window serves all sixteen functions, so it carries the settings of every kind: tiles,
    // offset and frame. A NATURAL destination also takes the ranks and averages that other tests
    // send to decimals.
    w.sdtype = w.ddtype = DT_NATURAL;
    w.cap.tilecnt = 2;
    w.cap.offset = 1;
    w.cap.wframe = CWF{290, -1, 0};
    col_set_timelimit(db_, 1);
    EXPECT_EQ(olap(w).rc, COL_DEADLINE);
    col_set_timelimit(db_, 0);
    EXPECT_EQ(col_obj_cnt(), objs);
    EXPECT_EQ(next_temp(), before);
    // The same window runs again with the limit lifted and must now succeed, so the stop left
    // nothing behind that hinders the next call.
    const std::vector<std::string> lines = traced_lines('O', [&] { EXPECT_EQ(olap(w).rc, 0); });
    ASSERT_EQ(lines.size(), 2u);
    // Two groups are the two partitions. Tuple 3 has no value, but its frame also holds tuple 2,
    // so no framed result is null. LAG and LEAD with offset 1 and default 0 do leave a partition
    // at its edge, which gives a null.
    EXPECT_EQ(lines[1], "4 col_olap_i(): return 0 (groups: 2 nullf: " + std::string(op == 1039 || op == 1040 ? "1" : "0") + ")\n");
  }
}

}  // namespace
