// Comparison, value ranges, inverse and joins through their column calls,
// against simple models on small random columns (deltas over bases,
// selections, nulls, repeating and unique entities, value-coded and
// stored-value domains).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "engine/cpu2/ccalls.h"
#include "engine/cpu2/cbase.h"
#include "engine/cpu2/cmpart.h"
#include "engine/cpu2/tests/cpu_fixture.h"
#include "engine/cpu2/tests/cpu_objects.h"

namespace {

using Bits = std::vector<BITS>;
using Row = std::pair<TID, TID>;  // (outer tuple, inner tuple), 0 for none
using Rows = std::vector<Row>;
using Order = std::map<EID, uint64_t>;  // an entity's place in value order (empty: the entity itself)

// One side as the calls see it: its valued tuples (by their place in value
// order) and all its tuples within the selection.
struct SideModel {
  std::map<TID, uint64_t> vals;
  std::set<TID> all;
};

SideModel side_model(const ColModel& m, const std::set<BITS>* sel, const Order& order) {
  SideModel s;
  auto in = [&](TID t) { return sel == nullptr || sel->count(t) != 0; };
  for (auto [t, e] : m.vals)
    if (in(t)) {
      s.vals[t] = order.empty() ? e : order.at(e);
      s.all.insert(t);
    }
  for (TID t : m.nulls)
    if (in(t)) s.all.insert(t);
  return s;
}

bool holds(uint64_t a, uint64_t b, ARG op) {
  switch (op) {
    case 1281: return a == b;
    case 1282: return a != b;
    case 1283: return a <= b;
    case 1284: return a < b;
    case 1285: return a > b;
    default: return a >= b;
  }
}

// The rows of a join: matched pairs by entity (or band of outer values),
// outer tuple, inner tuple; then unmatched outer and inner tuples.
Rows model_join(const SideModel& o, const SideModel& i, ARG op, ARG what) {
  const bool oe = o.all.empty(), ie = i.all.empty();
  if ((oe && ie) || (what <= 150 && (oe || ie)) || ((what == 151 || what == 152) && oe) ||
      ((what == 153 || what == 154) && ie))
    return {};
  Rows rows;
  if (what <= 146) {
    for (TID a : o.all)
      for (TID b : i.all) rows.emplace_back(a, b);
    return rows;
  }
  std::map<uint64_t, std::vector<TID>> ov, iv;
  for (auto [t, v] : o.vals) ov[v].push_back(t);
  for (auto [t, v] : i.vals) iv[v].push_back(t);
  std::vector<std::pair<std::vector<TID>, std::vector<TID>>> groups;
  auto inner_where = [&](auto&& pred) {
    std::vector<TID> out;
    for (auto [t, v] : i.vals)
      if (pred(v)) out.push_back(t);
    return out;
  };
  if (op == 1281 || op == 1282) {
    std::vector<TID> rest;
    for (auto& [v, ts] : ov) {
      if (iv.count(v) == 0) {
        rest.insert(rest.end(), ts.begin(), ts.end());
        continue;
      }
      groups.emplace_back(ts, op == 1281 ? iv[v] : inner_where([&](uint64_t w) { return w != v; }));
    }
    std::sort(rest.begin(), rest.end());
    if (op == 1282 && !rest.empty()) groups.emplace_back(rest, inner_where([](uint64_t) { return true; }));
  } else {
    for (auto& [v, ts] : ov) {
      const std::vector<TID> q = inner_where([&](uint64_t w) { return holds(v, w, op); });
      if (q.empty()) continue;
      if (!groups.empty() && groups.back().second == q) {
        auto& g = groups.back().first;
        g.insert(g.end(), ts.begin(), ts.end());
        std::sort(g.begin(), g.end());
      } else {
        groups.emplace_back(ts, q);
      }
    }
  }
  const bool single = what == 147 || what == 148;
  std::set<TID> mo, mi;
  for (auto& [os, is] : groups)
    for (TID a : os)
      for (TID b : is) {
        rows.emplace_back(a, b);
        mo.insert(a);
        mi.insert(b);
        if (single) break;
      }
  if (what == 151 || what == 152 || what >= 155)
    for (TID t : o.all)
      if (mo.count(t) == 0) rows.emplace_back(t, 0);
  if (what >= 153)
    for (TID t : i.all)
      if (mi.count(t) == 0) rows.emplace_back(0, t);
  return rows;
}

class OpsTest : public CallColTest {
 protected:
  struct Src {
    CID id;
    ColModel m;
  };
  // A base of type over tuples 1..N (values 1..E) with, when asked, a delta
  // changing some of its tuples.
  Src source(std::mt19937& g, TID N, EID E, bool delta, uint32_t type = CT_META, bool unique = false) {
    ColModel bm = random_model(g, N, E, 60, 15, unique);
    if (unique)
      for (auto& [t, e] : bm.vals) e = e / 3;  // distinct 1..N
    const CID base = build_model(db_, bm, type);
    if (!delta) return {base, bm};
    ColModel dm = random_model(g, N, E, 15, 5);
    ColumnData d;
    d.type = type;
    d.tuples.assign(dm.vals.begin(), dm.vals.end());
    d.nulls.assign(dm.nulls.begin(), dm.nulls.end());
    return {delta_of(base, d), meta_model(bm, &dm)};
  }
  // A selection of about pct % of 1..N (0: none).
  std::pair<CID, std::set<BITS>> selection(std::mt19937& g, TID N, int pct) {
    if (pct == 0) return {0, {}};
    std::set<BITS> s = random_set(g, N, pct);
    return {build_logical(db_, std::vector<TID>(s.begin(), s.end())), s};
  }
  // One side's tuple per row of a join result (0: none), the rows checked
  // to be 1..n split between RSV and NSV.
  std::vector<TID> side_rows(CID dst) {
    if (type_of(dst) == CT_EMPTY) return {};
    const Bits R = child_bits(db_, dst, CRV_RSV);
    const Bits N = type_of(dst) == CT_META_F ? child_bits(db_, dst, CRV_NSV) : Bits{};
    const std::vector<MVAL> M = child_map(db_, dst, CRV_EUV);
    EXPECT_EQ(M.size(), R.size());
    const size_t n = R.size() + N.size();
    std::vector<TID> out(n, 0);
    std::set<BITS> seen;
    for (size_t k = 0; k < R.size() && k < M.size(); k++) {
      EXPECT_TRUE(R[k] >= 1 && R[k] <= n);
      if (R[k] >= 1 && R[k] <= n) out[R[k] - 1] = M[k];
      seen.insert(R[k]);
    }
    for (BITS r : N) EXPECT_TRUE(seen.insert(r).second && r <= n);
    return out;
  }
  // Both calls of a pair: the rows they number alike.
  Rows join_rows(CID o, CID i, CID osel, CID isel, CID dom, ARG op, ARG odd, int* rc) {
    const CID d1 = col_create(1), d2 = col_create(1);
    *rc = col_join(d1, o, i, osel, isel, dom, op, odd);
    const int rc2 = col_join(d2, o, i, osel, isel, dom, op, odd + 1);
    EXPECT_EQ(rc2, *rc);
    if (*rc != 0) return {};
    const std::vector<TID> a = side_rows(d1), b = side_rows(d2);
    EXPECT_EQ(a.size(), b.size()) << odd;
    Rows rows;
    for (size_t k = 0; k < std::min(a.size(), b.size()); k++) rows.emplace_back(a[k], b[k]);
    if (odd == 145) {
      read_column(db_, d1);  // a full column: its lists are checked against its map
      read_column(db_, d2);
    }
    col_remove(d1);
    col_remove(d2);
    return rows;
  }
  // A stored-value domain of E strings whose collation order differs from
  // the entity order; order gets each entity's LID.
  CID string_domain(std::mt19937& g, EID E, Order* order) {
    std::vector<EID> eids;
    std::vector<std::string> values;
    for (EID e = 1; e <= E; e++) eids.push_back(e);
    std::shuffle(eids.begin(), eids.end(), g);
    for (EID k = 0; k < E; k++) {
      values.push_back("v" + std::to_string(100 + k));
      (*order)[eids[k]] = k + 1;
    }
    return build_domain(db_, DomainData{169, eids, values});
  }
  // No temporary and no big buffer left behind by a call.
  void clean_after(const std::function<void()>& fn) {
    const VID before = next_temp();
    fn();
    EXPECT_EQ(next_temp(), before);
    EXPECT_EQ(col_bigbuf_size(db_), 0u);
  }
};

TEST_F(OpsTest, JoinsMatchANestedLoopModel) {
  // Small sides rebuild stored lists cut to them and cut the inner side to
  // few outer entities first; the second pass keeps the stored lists and
  // never cuts first.
  ColLimits keep;
  keep.join_keep_rows = keep.join_keep_ratio = keep.join_prefilter = 0;
  keep.join_keep_ents = ~uint64_t{0};
  for (const ColLimits* lim : std::vector<const ColLimits*>{nullptr, &keep}) {
  col_set_limits(lim);
  std::mt19937 g(87);
  Order order;
  const CID sdom = string_domain(g, 9, &order);
  std::vector<EID> nat(40);
  for (EID e = 1; e <= 40; e++) nat[e - 1] = e;
  const CID ndom = build_domain(db_, DomainData{163, nat, {}});  // value-coded: entity order
  const Order none;
  for (int round = 0; round < 14; round++) {
    const TID N = 12 + g() % 20;
    const EID E = round % 4 == 3 ? 40 : 1 + g() % 8;
    const uint32_t otype = round % 5 == 4 ? CT_META_F : CT_META, itype = round % 6 == 5 ? CT_META_I : CT_META;
    const Src o = source(g, N, round % 4 == 3 ? N : E, round % 3 == 1, otype, round % 4 == 3);
    const Src i = source(g, N, E, round % 3 == 2, itype);
    auto [osel, os] = selection(g, N, round % 2 ? 70 : 0);
    auto [isel, is] = selection(g, N, round % 4 == 1 ? 60 : 0);
    const bool strings = round % 2 == 0 && E <= 9 && otype == CT_META;
    const CID dom = strings ? sdom : round % 4 == 1 ? ndom : 0;
    const Order& ord = strings ? order : none;
    // Equality joins number their pairs by entity, order joins by value.
    const SideModel oe = side_model(o.m, osel ? &os : nullptr, none), ie = side_model(i.m, isel ? &is : nullptr, none);
    const SideModel ov = side_model(o.m, osel ? &os : nullptr, ord), iv = side_model(i.m, isel ? &is : nullptr, ord);
    for (ARG op = 1281; op <= 1286; op++) {
      if (itype == CT_META_I && op != 1281) continue;  // inverted-only: equality joins only
      const SideModel& om = op <= 1282 ? oe : ov;
      const SideModel& im = op <= 1282 ? ie : iv;
      for (ARG what = op == 1281 && itype != CT_META_I ? 145 : 147; what <= 155; what += 2) {
        clean_after([&] {
          int rc = 0;
          const Rows got = join_rows(o.id, i.id, osel, isel, dom, what == 145 ? 0 : op, what, &rc);
          ASSERT_EQ(rc, 0) << round << " " << op << " " << what;
          EXPECT_EQ(got, model_join(om, im, op, what)) << round << " " << op << " " << what;
        });
      }
    }
    // A self-join: each tuple pairs with itself and the others of its value.
    int rc = 0;
    EXPECT_EQ(join_rows(o.id, o.id, osel, osel, 0, 1281, 155, &rc), model_join(oe, oe, 1281, 155)) << round;
  }
  }
  // Stored lists of the sources are what they were.
  std::mt19937 g(88);
  const Src a = source(g, 30, 5, false);
  const ColModel before = read_column(db_, a.id);
  int rc = 0;
  join_rows(a.id, a.id, 0, 0, 0, 1282, 149, &rc);
  join_rows(a.id, a.id, 0, 0, 0, 1284, 151, &rc);
  EXPECT_EQ(read_column(db_, a.id).vals, before.vals);
}

TEST_F(OpsTest, JoinEdgesFromTheirDefinitions) {
  // Under > outer {3, 4, 6} and inner {2, 5}: 3 and 4 pair with 2, 6 with
  // both; outer 1 pairs with none.
  const CID o = build_column(db_, column_data({{1, 3}, {2, 4}, {3, 6}, {4, 1}}));
  const CID i = build_column(db_, column_data({{1, 2}, {2, 5}}));
  int rc = 0;
  EXPECT_EQ(join_rows(o, i, 0, 0, 0, 1285, 149, &rc), (Rows{{1, 1}, {2, 1}, {3, 1}, {3, 2}}));
  // Under < with every outer value above: no pair, a left join keeps all.
  const CID above = build_column(db_, column_data({{1, 6}, {2, 7}}));
  EXPECT_EQ(join_rows(above, i, 0, 0, 0, 1284, 149, &rc).size(), 0u);
  EXPECT_EQ(join_rows(above, i, 0, 0, 0, 1284, 151, &rc), (Rows{{1, 0}, {2, 0}}));
  // Under <= equal values pair; under < they do not.
  EXPECT_EQ(join_rows(i, i, 0, 0, 0, 1283, 149, &rc), (Rows{{1, 1}, {1, 2}, {2, 2}}));
  EXPECT_EQ(join_rows(i, i, 0, 0, 0, 1284, 149, &rc), (Rows{{1, 2}}));
  // {1, 2} <> {2, 3}: entity 2 first (outer 2 with inner 3), then outer 1
  // with both.
  const CID a = build_column(db_, column_data({{1, 1}, {2, 2}}));
  const CID b = build_column(db_, column_data({{1, 2}, {2, 3}}));
  EXPECT_EQ(join_rows(a, b, 0, 0, 0, 1282, 149, &rc), (Rows{{2, 2}, {1, 1}, {1, 2}}));
  // Nulls never match; a full join keeps them on both sides.
  const CID n1 = build_column(db_, column_data({{1, 7}}, {2}));
  const CID n2 = build_column(db_, column_data({{3, 7}}, {1}));
  EXPECT_EQ(join_rows(n1, n2, 0, 0, 0, 1281, 155, &rc), (Rows{{1, 3}, {2, 0}, {0, 1}}));
  // A single-match join takes the lowest qualifying inner tuple.
  const CID many = build_column(db_, column_data({{5, 7}, {2, 7}, {9, 7}}));
  EXPECT_EQ(join_rows(n1, many, 0, 0, 0, 1281, 147, &rc), (Rows{{1, 2}}));
  // A join without rows leaves an EMPTY column.
  const CID dst = col_create(1);
  EXPECT_EQ(col_join(dst, a, build_column(db_, column_data({{1, 9}})), 0, 0, 0, 1281, 150), 0);
  EXPECT_EQ(type_of(dst), CT_EMPTY);
  // By value order in a domain lacking an entity: -801, dst unchanged.
  const CID sdom = build_domain(db_, DomainData{169, {1, 2}, {"b", "a"}});
  const CID kept = build_logical(db_, {4});
  EXPECT_EQ(col_join(kept, a, b, 0, 0, sdom, 1283, 149), -801);
  EXPECT_EQ(tuples(kept), (Bits{4}));
  // In LID order "a" (entity 2) is below "b" (entity 1): outer 2 < inner 1.
  EXPECT_EQ(join_rows(a, a, 0, 0, sdom, 1284, 149, &rc), (Rows{{2, 1}}));
}

TEST_F(OpsTest, JoinLimitAndDeadline) {
  const CID o = build_column(db_, column_data({{1, 1}, {2, 1}, {3, 2}}, {4}));
  const CID i = build_column(db_, column_data({{1, 1}, {2, 2}, {3, 3}}));
  // Cross product 4 x 3 = 12, equality 3 pairs, the left join's one
  // unmatched (null) tuple after them, the full join under <= 8 pairs + 1.
  const struct {
    ARG op, what;
    uint64_t rows;
  } cases[] = {{0, 145, 12}, {0, 146, 12}, {1281, 149, 3}, {1281, 152, 4}, {1283, 155, 9}};
  for (const auto& c : cases) {
    for (uint64_t lim : {c.rows, c.rows - 1}) {
      ASSERT_EQ(col_join_lim(lim), 0);
      const CID dst = build_logical(db_, {9});
      clean_after([&] { EXPECT_EQ(col_join(dst, o, i, 0, 0, 0, c.op, c.what), lim == c.rows ? 0 : -806) << c.what; });
      if (lim == c.rows)
        EXPECT_EQ(side_rows(dst).size(), c.rows) << c.what;
      else
        EXPECT_EQ(tuples(dst), (Bits{9})) << c.what;
      unlocked({dst, o, i});
    }
  }
  ASSERT_EQ(col_join_lim(uint64_t{1} << 39), 0);
  // 1100 x 1000 rows cannot be made in the one second left: -803 at once.
  static int64_t now = 1700000000;
  col_set_clock([] { return now; });
  col_set_timelimit(db_, now + 1);
  std::vector<std::pair<TID, EID>> big;
  for (TID t = 1; t <= 1100; t++) big.emplace_back(t, 1);
  const CID bo = build_column(db_, column_data(big));
  big.resize(1000);
  const CID bi = build_column(db_, column_data(big));
  const CID dst = build_logical(db_, {9});
  clean_after([&] { EXPECT_EQ(col_join(dst, bo, bi, 0, 0, 0, 0, 145), -803); });
  EXPECT_EQ(tuples(dst), (Bits{9}));
  // A deadline already past refuses even a small product.
  col_set_timelimit(db_, now - 5);
  EXPECT_EQ(col_join(dst, o, i, 0, 0, 0, 0, 145), -803);
  col_set_timelimit(db_, 0);
  EXPECT_EQ(tuples(dst), (Bits{9}));
}

TEST_F(OpsTest, ComparisonsMatchTheModel) {
  std::mt19937 g(1284);
  Order order;
  const CID sdom = string_domain(g, 9, &order);
  const Order none;
  ColLimits lim;
  const uint32_t mc = cdata.mop_cnt;
  for (int round = 0; round < 12; round++) {
    const TID N = 20 + g() % 40;
    const Src a = source(g, N, 1 + g() % 9, round % 3 == 1, round % 4 == 3 ? CT_META_F : CT_META);
    const Src b = source(g, N, 1 + g() % 9, round % 3 == 2);
    auto [sel, ss] = selection(g, N, round % 2 ? 75 : 0);
    const bool strings = round % 2 == 0;
    const SideModel am = side_model(a.m, sel ? &ss : nullptr, strings ? order : none);
    const SideModel bm = side_model(b.m, nullptr, strings ? order : none);
    for (uint64_t lists : {uint64_t{0}, uint64_t{1} << 40, uint64_t{2}}) {
      lim.compare_lists = lists == 2 ? ColLimits{}.compare_lists : lists;  // the inverted lists always, or never
      lim.bigbuf_min = lists == 2 ? ColLimits{}.bigbuf_min : 0;               // the map scan's arrays in the big buffer
      col_set_limits(&lim);
      // The third pass partitions the comparison over two workers.
      cdata.mop_cnt = lists == 2 ? 2 : mc;
      col_mpart_set_scale(lists == 2 ? uint64_t{1} << 24 : 1);
      for (ARG op = 1281; op <= 1286; op++) {
        Bits want;
        for (auto [t, v] : am.vals)
          if (bm.vals.count(t) && holds(v, bm.vals.at(t), op)) want.push_back(t);
        const CID dst = col_create(1);
        clean_after([&] { ASSERT_EQ(col_compare(dst, a.id, b.id, sel, strings ? sdom : 0, op), 0); });
        EXPECT_EQ(tuples(dst), want) << round << " " << op << " " << lists;
        // > is < with the columns swapped.
        if (op == 1285) {
          const CID sw = col_create(1);
          ASSERT_EQ(col_compare(sw, b.id, a.id, sel, strings ? sdom : 0, 1284), 0);
          EXPECT_EQ(tuples(sw), want);
        }
      }
    }
  }
  cdata.mop_cnt = mc;
  col_mpart_set_scale(1);
}

TEST_F(OpsTest, RangesMatchTheModel) {
  auto vals_of = [](const std::vector<std::string>& texts, std::vector<char>* buf) {
    buf->assign(sizeof(VALS) + texts.size() * sizeof(VAL), 0);
    VALS* v = reinterpret_cast<VALS*>(buf->data());
    v->argc = static_cast<uint32_t>(texts.size());
    v->arytype = 257;
    for (size_t k = 0; k < texts.size(); k++)
      v->u.vals[k] = VAL{texts[k].size(), reinterpret_cast<const uint8_t*>(texts[k].data())};
    return v;
  };
  // Value-coded: entities as numbers (bias 0, 1, 2^31).
  const EID B = 0x80000000;
  const struct {
    uint32_t vtype;
    std::vector<EID> ents;
    std::vector<std::string> ends;
  } coded[] = {
      {0, {1, 5, 10, 11, 20, 30}, {"0", "10", "20"}},
      {0, {3, 7}, {"1", "1"}},
      {163, {1, 2, 6, 100}, {"-1", "0", "5", "99999999999999999999999"}},
      {164, {1, B - 3, B, B + 4, 0xFFFFFFFF}, {"-2147483648", "-3", "0", "+4", "2147483647"}},
      {164, {1, B, 0xFFFFFFFF}, {"-3000000000", "3000000000"}},
      {164, {B - 1, B, B + 1}, {"5", "-5", "0"}},  // not ascending: later ranges overwrite
  };
  std::vector<char> buf;
  for (const auto& c : coded) {
    const uint64_t bias = c.vtype == 0 ? 0 : c.vtype == 163 ? 1 : B;
    const CID dom = c.vtype == 0 ? 0 : build_domain(db_, DomainData{c.vtype, c.ents, {}});
    std::vector<std::pair<TID, EID>> tv;
    for (size_t k = 0; k < c.ents.size(); k++) tv.emplace_back(k + 1, c.ents[k]);
    const CID src = build_column(db_, column_data(tv, {static_cast<TID>(tv.size() + 1)}));
    std::map<TID, EID> want;
    for (auto [t, e] : tv) {
      const long double v = static_cast<long double>(e) - static_cast<long double>(bias);
      for (size_t k = 1; k < c.ends.size(); k++)
        if (std::strtold(c.ends[k - 1].c_str(), nullptr) < v && v <= std::strtold(c.ends[k].c_str(), nullptr))
          want[t] = k;
    }
    const CID dst = col_create(1);
    clean_after([&] { ASSERT_EQ(col_range(dst, src, 0, dom, vals_of(c.ends, &buf)), 0); });
    const ColModel got = read_column(db_, dst);
    EXPECT_EQ(got.vals, want) << c.vtype << " " << c.ends[0];
    EXPECT_EQ(got.nulls.size(), tv.size() + 1 - want.size());
  }
  // Fewer than two endpoints (the call refuses them; the kernel makes every
  // valued tuple null).
  {
    const CID one = build_column(db_, column_data({{1, 4}, {3, 6}}, {2}));
    const CID dst = col_create(1);
    CSTATS d = open_object(db_, dst), c = open_object(db_, one);
    EXPECT_EQ(col_range_i(db_, &d, nullptr, &c, nullptr, nullptr, vals_of({"5"}, &buf)), 0);
    col_stats_free(&c);
    col_stats_free(&d);
    const ColModel got = read_column(db_, dst);
    EXPECT_TRUE(got.vals.empty());
    EXPECT_EQ(got.nulls, (std::set<TID>{1, 2, 3}));
  }
  // No number: -435 with dst as it was.
  const CID src = build_column(db_, column_data({{1, 4}}));
  const CID kept = build_logical(db_, {9});
  EXPECT_EQ(col_range(kept, src, 0, 0, vals_of({"1", "x"}, &buf)), -435);
  EXPECT_EQ(tuples(kept), (Bits{9}));
  // Stored values by collation order, over a delta and a selection.
  std::mt19937 g(5103);
  Order order;
  const CID sdom = string_domain(g, 9, &order);
  std::map<uint64_t, EID> by_lid;
  for (auto [e, l] : order) by_lid[l] = e;
  const Src s = source(g, 40, 9, true);
  auto [sel, ss] = selection(g, 40, 80);
  const std::vector<std::string> ends = {"v100", "v1025", "v104", "v108", "v2"};
  std::map<TID, EID> want;
  for (auto [t, e] : s.m.vals) {
    if (!ss.count(t)) continue;
    const std::string v = "v" + std::to_string(100 + order[e] - 1);
    for (size_t k = 1; k < ends.size(); k++)
      if (ends[k - 1] < v && v <= ends[k]) want[t] = k;
  }
  const CID dst = col_create(1);
  clean_after([&] { ASSERT_EQ(col_range(dst, s.id, sel, sdom, vals_of(ends, &buf)), 0); });
  EXPECT_EQ(read_column(db_, dst).vals, want);
}

TEST_F(OpsTest, TransposeInvertsOneToOneColumns) {
  std::mt19937 g(5104);
  ColLimits lim;
  for (int round = 0; round < 6; round++) {
    lim.bigbuf_min = round % 2 ? 4 : ColLimits{}.bigbuf_min;  // the big buffer taken while inverting
    col_set_limits(&lim);
    const Src s = source(g, 40, 0, false, round % 3 == 2 ? CT_META_F : CT_META, true);
    auto [sel, ss] = selection(g, 40, round >= 3 ? 70 : 0);
    std::map<TID, EID> want;
    for (auto [t, e] : s.m.vals)
      if (sel == 0 || ss.count(t)) want[e] = t;
    // A whole base column is inverted from its own map, read in place (the
    // copy first: the old way); the base is left as it was.
    lim.transpose_copy = round == 1 || round == 4;
    col_set_limits(&lim);
    const CID dst = col_create(1);
    clean_after([&] { ASSERT_EQ(col_transpose(dst, s.id, sel), 0); });
    EXPECT_EQ(read_column(db_, dst).vals, want);
    EXPECT_EQ(read_column(db_, s.id).vals, s.m.vals);
  }
  // A delta over a base: still one-to-one.
  const CID base = build_column(db_, column_data({{1, 5}, {2, 6}, {3, 7}}));
  const CID dl = delta_of(base, column_data({{2, 9}}, {3}));
  const CID dst = col_create(1);
  EXPECT_EQ(col_transpose(dst, dl, 0), 0);
  EXPECT_EQ(read_column(db_, dst).vals, (std::map<TID, EID>{{5, 1}, {9, 2}}));
  // Two tuples sharing an entity: -415, dst unchanged.
  const CID dup = delta_of(base, column_data({{3, 5}}));
  const CID kept = build_logical(db_, {9});
  clean_after([&] { EXPECT_EQ(col_transpose(kept, dup, 0), -415); });
  EXPECT_EQ(tuples(kept), (Bits{9}));
}

TEST_F(OpsTest, ADeadlinePassedStopsWithNothingLeft) {
  const CID a = build_column(db_, column_data({{1, 1}, {2, 5}, {3, 3}}, {4}));
  const CID b = build_column(db_, column_data({{1, 2}, {2, 5}, {3, 1}}));
  const CID dl = delta_of(a, column_data({{2, 7}}));
  const uint8_t lo[] = "0", hi[] = "9";
  alignas(VALS) uint8_t buf[sizeof(VALS) + 2 * sizeof(VAL)] = {};
  VALS& ends = *reinterpret_cast<VALS*>(buf);
  ends.arytype = 257;
  ends.argc = 2;
  ends.u.vals[0] = VAL{1, lo};
  ends.u.vals[1] = VAL{1, hi};
  const struct {
    const char* what;
    std::function<int(CID)> call;
  } calls[] = {{"compare", [&](CID d) { return col_compare(d, a, b, 0, 0, 1284); }},
               {"range", [&](CID d) { return col_range(d, a, 0, 0, &ends); }},
               {"transpose", [&](CID d) { return col_transpose(d, dl, 0); }},
               {"cross", [&](CID d) { return col_join(d, a, b, 0, 0, 0, 0, 146); }},
               {"equality", [&](CID d) { return col_join(d, a, b, 0, 0, 0, 1281, 155); }},
               {"inequality", [&](CID d) { return col_join(d, a, b, 0, 0, 0, 1282, 150); }},
               {"order", [&](CID d) { return col_join(d, a, b, 0, 0, 0, 1286, 151); }}};
  for (const auto& c : calls) {
    const CID dst = build_logical(db_, {9});
    col_set_timelimit(db_, 1);
    clean_after([&] { EXPECT_EQ(c.call(dst), -803) << c.what; });
    col_set_timelimit(db_, 0);
    EXPECT_EQ(tuples(dst), (Bits{9})) << c.what;
    unlocked({dst, a, b, dl});
  }
}

}  // namespace
