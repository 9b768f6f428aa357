// Ordering columns against a model of dense ranks (std::map), and the
// linear order of groupings against a model of their lists.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "engine/bit/bit.h"
#include "engine/cmp/cmp.h"
#include "engine/cpu2/cops.h"
#include "engine/cpu2/tests/cpu_fixture.h"
#include "engine/cpu2/tests/cpu_objects.h"

namespace {

using Set = std::set<BITS>;

uint32_t ctype_of(uint32_t db, CID id) { return attr_ctype(col_get_attrval(db, id)); }

std::vector<MVAL> map_of(CVID v) {
  std::vector<MVAL> out;
  const ELT n = v->vtype == ATOMIC_TYPE ? 0 : map_length(v);
  for (ELT k = 1; k <= n; k++) out.push_back(map_get(v, k));
  return out;
}

// The ordering column the operation must leave: each selected tuple's rank.
std::map<TID, EID> order_model(const ColModel& m, const Set* sel, uint32_t domop, const std::map<EID, MVAL>* lid) {
  std::map<TID, MVAL> vals;
  std::set<TID> nulls;
  for (auto [t, e] : m.vals)
    if (sel == nullptr || sel->count(t)) vals[t] = lid ? lid->at(e) : e;
  for (TID t : m.nulls)
    if (sel == nullptr || sel->count(t)) nulls.insert(t);
  const bool first = domop == 113 || domop == 115, desc = domop == 115 || domop == 116;
  std::map<TID, EID> out;
  if (!desc && nulls.empty()) {
    for (auto [t, v] : vals) out[t] = v;
    return out;
  }
  std::set<MVAL> d;
  for (auto [t, v] : vals) d.insert(v);
  const std::vector<MVAL> sorted(d.begin(), d.end());
  const MVAL b = sorted.size(), f = first ? 1 : 0;
  for (auto [t, v] : vals) {
    const MVAL k = std::lower_bound(sorted.begin(), sorted.end(), v) - sorted.begin() + 1;
    out[t] = desc ? b + f + 1 - k : f + k;
  }
  for (TID t : nulls) out[t] = first ? 1 : b + 1;
  return out;
}

class GroupTest : public OpColTest {
 protected:
  int order(CID dst, CID delta, CID base, const Set* sel, CID dom, uint32_t domop) {
    CSTATS od = open_object(db_, dst), ob = open_object(db_, base), oe{}, om{};
    if (delta) oe = open_object(db_, delta);
    if (dom) col_stats_get(&om, db_, dom, 0x0D);  // RSV, EUV and RUS, as the interface opens it
    int rc;
    {
      TempSet S(db_, sel ? *sel : Set{});
      rc = col_order_i(db_, &od, delta ? &oe : nullptr, &ob, sel ? static_cast<VID>(S) : nullptr, dom ? &om : nullptr,
                       domop);
    }
    if (dom) col_stats_free(&om);
    if (delta) col_stats_free(&oe);
    col_stats_free(&ob);
    col_stats_free(&od);
    return rc;
  }
};

TEST_F(GroupTest, OrderingGivesDenseRanksInTheDomainsOrder) {
  std::mt19937 g(11);
  // A string domain whose value order differs from its entity order.
  const std::vector<std::string> values = {"pear", "apple", "kiwi", "fig", "date", "lime", "plum", "yam"};
  DomainData dd;
  dd.type = 169;
  dd.values = values;
  for (EID e = 1; e <= values.size(); e++) dd.eids.push_back(e);
  const CID dom = build_domain(db_, dd);
  std::map<std::string, EID> by;
  for (size_t k = 0; k < values.size(); k++) by[values[k]] = k + 1;
  std::map<EID, MVAL> lid;
  MVAL next = 1;
  for (auto& [v, e] : by) lid[e] = next++;
  for (int round = 0; round < 16; round++) {
    const uint32_t domop = 113 + round % 4;
    const bool withdom = round % 8 >= 4, nulls = round % 3 != 0, delta = round % 5 == 1;
    const uint32_t type = round % 2 ? CT_META : CT_META_F;
    ColModel bm = random_model(g, 300, values.size(), 70, nulls ? 10 : 0);
    ColModel dm = delta ? random_model(g, 300, values.size(), 20, nulls ? 5 : 0) : ColModel{};
    const CID base = build_model(db_, bm, type);
    const CID dcol = delta ? build_model(db_, dm, CT_META_F) : 0;
    const Set sel = random_set(g, 300, 60);
    const bool usesel = round % 4 == 3;
    const ColModel meta = meta_model(bm, delta ? &dm : nullptr);
    const CID dst = build_model(db_, ColModel{}, CT_EMPTY);
    const VID before = next_temp();
    ASSERT_EQ(order(dst, dcol, base, usesel ? &sel : nullptr, withdom ? dom : 0, domop), 0) << round;
    EXPECT_EQ(next_temp(), before);
    const auto want = order_model(meta, usesel ? &sel : nullptr, domop, withdom ? &lid : nullptr);
    EXPECT_EQ(ctype_of(db_, dst), want.empty() ? CT_EMPTY : CT_META_F) << round;
    const ColModel got = read_column(db_, dst);
    EXPECT_TRUE(got.nulls.empty());
    EXPECT_EQ(got.vals, want) << "round " << round << " domop " << domop;
  }
}

TEST_F(GroupTest, OrderingEdgesAndRefusals) {
  // Three values descending with nulls last: 3, 2, 1 and 4 for the null;
  // with nulls first and no null the values still start at 2.
  ColModel m;
  m.vals = {{1, 30}, {2, 10}, {3, 20}};
  const CID col = build_model(db_, m, CT_META_F);
  m.nulls = {4};
  const CID withnull = build_model(db_, m, CT_META_F);
  const CID dst = build_model(db_, ColModel{}, CT_EMPTY);
  ASSERT_EQ(order(dst, 0, withnull, nullptr, 0, 116), 0);
  EXPECT_EQ(read_column(db_, dst).vals, (std::map<TID, EID>{{1, 1}, {2, 3}, {3, 2}, {4, 4}}));
  ASSERT_EQ(order(dst, 0, col, nullptr, 0, 115), 0);
  EXPECT_EQ(read_column(db_, dst).vals, (std::map<TID, EID>{{1, 2}, {2, 4}, {3, 3}}));
  ASSERT_EQ(order(dst, 0, withnull, nullptr, 0, 113), 0);
  EXPECT_EQ(read_column(db_, dst).vals, (std::map<TID, EID>{{1, 4}, {2, 2}, {3, 3}, {4, 1}}));
  ASSERT_EQ(order(dst, 0, col, nullptr, 0, 114), 0);  // entities kept as they are
  EXPECT_EQ(read_column(db_, dst).vals, (std::map<TID, EID>{{1, 30}, {2, 10}, {3, 20}}));
  // An entity without a LID: -801, dst as it was.
  DomainData dd;
  dd.values = {"a", "b"};
  dd.eids = {10, 20};
  const CID dom = build_domain(db_, dd);
  EXPECT_EQ(order(dst, 0, col, nullptr, dom, 114), -801);
  EXPECT_EQ(read_column(db_, dst).vals, (std::map<TID, EID>{{1, 30}, {2, 10}, {3, 20}}));
  // Nothing selected: a new column.
  const Set none = {7, 9};
  ASSERT_EQ(order(dst, 0, col, &none, 0, 116), 0);
  EXPECT_EQ(ctype_of(db_, dst), CT_EMPTY);
  // Refused by a passed deadline.
  col_set_timelimit(db_, 1);
  EXPECT_EQ(order(dst, 0, withnull, nullptr, 0, 116), COL_DEADLINE);
  col_set_timelimit(db_, 0);
}

// A grouping: groups[k] the tuples of group k + 1.
struct Grouping {
  std::vector<std::vector<TID>> groups;
  Set marks;  // block starts (group numbers)
};

Grouping random_grouping(std::mt19937& g, TID n, uint32_t G) {
  Grouping r;
  r.groups.resize(G);
  for (TID t = 1; t <= n; t++)
    if (g() % 10 != 0) r.groups[g() % G].push_back(t);
  r.groups.erase(std::remove_if(r.groups.begin(), r.groups.end(), [](auto& v) { return v.empty(); }), r.groups.end());
  r.marks.insert(1);
  for (BITS k = 2; k <= r.groups.size(); k++)
    if (g() % 3 == 0) r.marks.insert(k);
  return r;
}

struct Linear {
  Set P;
  std::vector<MVAL> O, order, posof;
  int64_t largest = 0;
};

Linear linear_model(const Grouping& gr) {
  Linear L;
  std::map<TID, MVAL> pos;
  int64_t block = 0;
  for (size_t k = 0; k < gr.groups.size(); k++) {
    if (gr.marks.count(k + 1)) {
      L.largest = std::max(L.largest, block);
      block = 0;
      L.P.insert(L.order.size() + 1);
      L.O.push_back(gr.groups[k].front());
    }
    for (TID t : gr.groups[k]) {
      L.order.push_back(t);
      pos[t] = L.order.size();
    }
    block += gr.groups[k].size();
  }
  L.largest = std::max(L.largest, block);
  L.P.insert(L.order.size() + 1);
  for (auto [t, p] : pos) L.posof.push_back(p);
  return L;
}

TEST_F(GroupTest, LinearizationMatchesModel) {
  std::mt19937 g(5);
  const uint32_t flagsets[] = {2, 4, 8, 16, 2 | 4, 4 | 8, 2 | 4 | 16, 2 | 8};
  for (int round = 0; round < 24; round++) {
    const uint32_t flags = flagsets[round % 8];
    const int shape = round / 8;  // 0 inverted-only with markers, 1 a full column, 2 the single marker
    Grouping gr = random_grouping(g, 250, 1 + g() % 40);
    ColumnData cd;
    cd.type = shape == 1 ? CT_META : CT_META_I;
    for (size_t k = 0; k < gr.groups.size(); k++)
      for (TID t : gr.groups[k]) cd.tuples.push_back({t, k + 1});
    const CID col = build_column(db_, cd);
    if (shape == 1) {
      gr.marks.clear();
      for (BITS k = 1; k <= gr.groups.size(); k++) gr.marks.insert(k);
    } else {
      if (shape == 2) gr.marks = {1};
      set_child_bits(db_, col, CRV_ESV, std::vector<BITS>(gr.marks.begin(), gr.marks.end()));
    }
    const Linear want = linear_model(gr);
    CSTATS cs = open_object(db_, col);
    TempSet P(db_), O(db_), E(db_);
    const int64_t r = col_linearize_i(P, O, E, &cs, flags);
    const bool pos = (flags & (2 | 8 | 16)) != 0;
    SCOPED_TRACE(testing::Message() << "round " << round << " flags " << flags);
    EXPECT_EQ(r, pos ? want.largest : 0);
    EXPECT_EQ(P.set(), pos ? want.P : Set{});
    EXPECT_EQ(map_of(O), (flags & 4) ? want.O : std::vector<MVAL>{});
    EXPECT_EQ(map_of(E), (flags & 8) ? want.order : (flags & 16) ? want.posof : std::vector<MVAL>{});
    col_stats_free(&cs);
  }
}

TEST_F(GroupTest, LinearizationStopsAtThePoll) {
  // 8192 single-tuple groups: the poll after the last one sees the deadline.
  ColumnData cd;
  cd.type = CT_META_I;
  for (TID t = 1; t <= 8192; t++) cd.tuples.push_back({t, t});
  const CID col = build_column(db_, cd);
  CSTATS cs = open_object(db_, col);
  {
    TempSet P(db_), O(db_), E(db_);
    col_set_timelimit(db_, 1);
    EXPECT_EQ(col_linearize_i(P, O, E, &cs, 2 | 8), COL_DEADLINE);
    col_set_timelimit(db_, 0);
    EXPECT_EQ(col_linearize_i(P, O, E, &cs, 2), 1);
  }
  col_stats_free(&cs);
}

}  // namespace
