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
#include "engine/cpu2/cgroup.h"
#include "engine/cpu2/cmpart.h"
#include "engine/cpu2/cops.h"
#include "engine/cpu2/tests/cpu_fixture.h"
#include "engine/cpu2/tests/cpu_objects.h"

namespace cgroup_test {
namespace {

using Set = std::set<BITS>;

uint32_t ctype_of(uint32_t db, CID id) { return attr_ctype(col_get_attrval(db, id)); }

std::vector<MVAL> map_of(CVID v) { return map_values(v); }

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
  // Ascending without nulls: dense ranks too, over ties and gaps.
  ColModel ties;
  ties.vals = {{1, 30}, {2, 10}, {3, 20}, {4, 10}, {5, 30}};
  ASSERT_EQ(order(dst, 0, build_model(db_, ties, CT_META_F), nullptr, 0, 114), 0);
  EXPECT_EQ(read_column(db_, dst).vals, (std::map<TID, EID>{{1, 3}, {2, 1}, {3, 2}, {4, 1}, {5, 3}}));
  ASSERT_EQ(order(dst, 0, col, nullptr, 0, 114), 0);
  EXPECT_EQ(read_column(db_, dst).vals, (std::map<TID, EID>{{1, 3}, {2, 1}, {3, 2}}));
  // An entity without a LID: -801, dst as it was.
  DomainData dd;
  dd.values = {"a", "b"};
  dd.eids = {10, 20};
  const CID dom = build_domain(db_, dd);
  EXPECT_EQ(order(dst, 0, col, nullptr, dom, 114), -801);
  EXPECT_EQ(read_column(db_, dst).vals, (std::map<TID, EID>{{1, 3}, {2, 1}, {3, 2}}));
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

// dense: every tuple 1..n grouped.
Grouping random_grouping(std::mt19937& g, TID n, uint32_t G, bool dense) {
  Grouping r;
  r.groups.resize(G);
  for (TID t = 1; t <= n; t++)
    if (dense || g() % 10 != 0) r.groups[g() % G].push_back(t);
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
    Grouping gr = random_grouping(g, 250, 1 + g() % 40, round % 3 == 0);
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

// Lists whose code holds every form the walk decodes: units of 2 and 3
// packed by twos and threes (a stored column), runs of ones of 1 to 60,
// long forms of one, two and three length bytes; in a stored and a
// temporary column (one byte per unit), each tuple's position and the
// tuples in group order.
TEST_F(GroupTest, LinearizationReadsEveryCodeForm) {
  constexpr TID n = 150000;
  Grouping gr;
  gr.groups.resize(4);
  TID run = 1, left = 1;
  bool ones = true;
  for (TID t = 1; t <= n; t++) {
    size_t k = 3;
    if (t < 2000) {
      k = t % 2 == 0 ? 0 : 3;
    } else if (t < 8000) {
      k = ones ? 1 : 3;
      if (--left == 0) {
        ones = !ones;
        run = ones ? run % 60 + 1 : run;
        left = ones ? run : 1 + t % 5;
      }
    } else if (t % 300 == 0 && (t < 50000 || t > 120000)) {
      k = 2;
    }
    gr.groups[k].push_back(t);
  }
  gr.marks = {1, 3};
  const Linear want = linear_model(gr);
  for (uint32_t scope : {1u, 3u}) {
    ColumnData cd;
    cd.type = CT_META_I;
    cd.scope = scope;
    for (size_t k = 0; k < gr.groups.size(); k++)
      for (TID t : gr.groups[k]) cd.tuples.push_back({t, k + 1});
    const CID col = build_column(db_, cd);
    set_child_bits(db_, col, CRV_ESV, std::vector<BITS>(gr.marks.begin(), gr.marks.end()));
    CSTATS cs = open_object(db_, col);
    for (uint32_t flags : {2u | 8u, 2u | 16u}) {
      SCOPED_TRACE(testing::Message() << "scope " << scope << " flags " << flags);
      TempSet P(db_), O(db_), E(db_);
      ASSERT_EQ(col_linearize_i(P, O, E, &cs, flags), want.largest);
      EXPECT_EQ(P.set(), want.P);
      EXPECT_EQ(map_of(E), (flags & 8) ? want.order : want.posof);
    }
    col_stats_free(&cs);
  }
}

// The windowed inversion against the plain scatter: orders of g groups
// over n tuples (each group's tuples ascending, as a linear order holds
// them), around the window size and the run limit (span / 8 runs).
TEST(InvertOrder, WindowsGiveThePlainInverse) {
  constexpr size_t span = 64;
  struct Case {
    size_t n, groups;
  } cases[] = {{0, 1}, {1, 1}, {63, 3}, {64, 8}, {65, 8}, {129, 1}, {200, 8}, {200, 9}, {1000, 7}, {4099, 8}, {300, 300}};
  std::mt19937 g(11);
  for (const Case& c : cases) {
    std::vector<std::vector<uint32_t>> by(c.groups);
    for (uint32_t t = 1; t <= c.n; t++) by[g() % c.groups].push_back(t);
    std::vector<uint32_t> ord;
    for (const auto& l : by) ord.insert(ord.end(), l.begin(), l.end());
    std::vector<uint32_t> want(c.n), got(c.n, 0);
    for (size_t i = 0; i < c.n; i++) want[ord[i] - 1] = static_cast<uint32_t>(i + 1);
    col_invert_order(ord.data(), got.data(), c.n, span);
    EXPECT_EQ(got, want) << "n " << c.n << " groups " << c.groups;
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

// ---- Refinement ----

constexpr EID LAST = ~EID{0};  // the null's place: after every entity

// The groups of a refinement: by major entity (nulls last), then minor
// entity (nulls last); tuples missing in the minor are not grouped.
std::vector<Set> refine_model(const ColModel& maj, const ColModel* min, const Set* sel, uint64_t lim) {
  std::map<std::pair<EID, EID>, Set> by;
  auto key2 = [&](TID t, EID& e) {
    if (min == nullptr) return e = 0, true;
    if (min->vals.count(t)) return e = min->vals.at(t), true;
    if (min->nulls.count(t)) return e = LAST, true;
    return false;
  };
  auto put = [&](TID t, EID major) {
    EID e;
    if ((sel == nullptr || sel->count(t)) && key2(t, e)) by[{major, e}].insert(t);
  };
  for (auto [t, e] : maj.vals) put(t, e);
  for (TID t : maj.nulls) put(t, LAST);
  std::vector<Set> out;
  for (auto& [k, v] : by)
    if (out.size() < lim) out.push_back(v);
  return out;
}

struct Refined {
  uint32_t type = 0;
  Set RSV, ESV;
  std::vector<Set> groups;
};

class RefineTest : public GroupTest {
 protected:
  void TearDown() override { GroupTest::TearDown(); }
  Refined read(CID id) {
    Refined r;
    r.type = ctype_of(db_, id);
    if (r.type != CT_META_I) return r;
    CSTATS cs = open_object(db_, id);
    r.RSV = set_of(cs.RSV);
    r.ESV = set_of(cs.ESV);
    for (ELT k = 1; k <= cs.rus_len; k++) {
      VID l = vec_get(cs.RUS, k);
      r.groups.push_back(set_of(l));
      vec_free(l);
    }
    col_stats_free(&cs);
    return r;
  }
  int refine(CID dst, CID tdelta, CID tbase, CID edelta, CID ebase, const Set* sel, uint32_t what) {
    CSTATS od = open_object(db_, dst), tb = open_object(db_, tbase), td{}, ed{}, eb{};
    if (tdelta) td = open_object(db_, tdelta);
    if (edelta) ed = open_object(db_, edelta);
    if (ebase) eb = open_object(db_, ebase);
    int rc;
    {
      TempSet S(db_, sel ? *sel : Set{});
      rc = col_map_refine(db_, &od, tdelta ? &td : nullptr, &tb, edelta ? &ed : nullptr, ebase ? &eb : nullptr,
                          sel ? static_cast<VID>(S) : nullptr, what);
    }
    for (CSTATS* c : {&eb, &ed, &td})
      if (c->self) col_stats_free(c);
    col_stats_free(&tb);
    col_stats_free(&od);
    return rc;
  }
};

TEST_F(RefineTest, GroupsComposeInMajorThenMinorOrder) {
  std::mt19937 g(21);
  ColLimits lim;
  lim.refine_exact = 6;  // the exact-lists path from six selected groups
  col_set_limits(&lim);
  const uint32_t majtypes[] = {CT_META, CT_META_F, CT_META_I};
  const uint32_t mintypes[] = {0, CT_META, CT_META_F, CT_META_I};
  for (int round = 0; round < 48; round++) {
    const uint32_t mt = majtypes[round % 3], nt = mintypes[(round / 3) % 4];
    const bool usesel = round % 2 == 1, tdelta = round % 7 == 2 && mt != CT_META_I;
    const bool edelta = round % 5 == 3 && nt != 0 && nt != CT_META_I;
    const bool limit = round % 6 == 5;
    // 12 groups: past the lowered exact-lists threshold; 40: past the one
    // above which the tuples and a list-only minor are read into tables.
    const EID majE = round % 4 == 3 ? 12 : round % 4 == 1 ? 40 : 4;
    ColModel tb = random_model(g, 200, majE, 75, 10), td = random_model(g, 200, majE, 15, 5);
    for (ColModel* m : {&tb, &td})
      for (auto& [t, e] : m->vals) e *= 3;  // entities with gaps: ordinals differ from entities
    ColModel eb = random_model(g, 200, 5, 70, 15), ed = random_model(g, 200, 5, 20, 5);
    const Set sel = random_set(g, 200, 50);
    const CID tbase = build_model(db_, tb, mt), tdel = tdelta ? build_model(db_, td, CT_META_F) : 0;
    const CID ebase = nt ? build_model(db_, eb, nt) : 0, edel = edelta ? build_model(db_, ed, CT_META_F) : 0;
    const ColModel tm = meta_model(tb, tdelta ? &td : nullptr), em = meta_model(eb, edelta ? &ed : nullptr);
    const uint64_t grplim = limit ? 1 + g() % 6 : ~uint64_t{0};
    const CID dst = limit ? build_logical(db_, {static_cast<TID>(grplim), 300}) : build_model(db_, ColModel{}, CT_EMPTY);
    const VID before = next_temp();
    SCOPED_TRACE(testing::Message() << "round " << round << " major " << mt << " minor " << nt);
    ASSERT_EQ(refine(dst, tdel, tbase, edel, ebase, usesel ? &sel : nullptr, limit ? 101 : 100), 0);
    EXPECT_EQ(next_temp(), before);
    const auto want = refine_model(tm, nt ? &em : nullptr, usesel ? &sel : nullptr, grplim);
    const Refined got = read(dst);
    if (want.empty()) {
      EXPECT_EQ(got.type, CT_EMPTY);
      continue;
    }
    ASSERT_EQ(got.type, CT_META_I);
    EXPECT_EQ(got.groups, want);
    Set all, marks;
    for (const Set& s : want) all.insert(s.begin(), s.end());
    for (BITS k = 1; k <= want.size(); k++) marks.insert(k);
    EXPECT_EQ(got.RSV, all);
    EXPECT_EQ(got.ESV, marks);
  }
}

// A META column refined alone, with no selection or one of every tuple
// (valued and null: a query's of a whole table), takes its own lists as
// its groups; a selection lacking one tuple rebuilds them from the map.
// Each answers the model's groups.
TEST_F(RefineTest, AWholeColumnsListsAreItsGroups) {
  std::mt19937 g(5);
  for (int round = 0; round < 6; round++) {
    ColModel tb = random_model(g, 300, 1 + round * 3, round % 2 ? 90 : 60, round % 3 ? 10 : 0);
    for (auto& [t, e] : tb.vals) e = e * 5 + 2;  // entities with gaps
    const CID tbase = build_model(db_, tb, CT_META);
    Set every, most;
    for (auto [t, e] : tb.vals) every.insert(t);
    every.insert(tb.nulls.begin(), tb.nulls.end());
    most = every;
    if (!most.empty()) most.erase(most.begin());
    for (const Set* sel : std::initializer_list<const Set*>{nullptr, &every, &most}) {
      const char* how = sel == nullptr ? " no selection" : sel == &every ? " every tuple" : " one left out";
      SCOPED_TRACE(testing::Message() << "round " << round << how);
      const CID dst = build_model(db_, ColModel{}, CT_EMPTY);
      ASSERT_EQ(refine(dst, 0, tbase, 0, 0, sel, 100), 0);
      const auto want = refine_model(meta_model(tb, nullptr), nullptr, sel, ~uint64_t{0});
      const Refined got = read(dst);
      if (want.empty()) {
        EXPECT_EQ(got.type, CT_EMPTY);
        continue;
      }
      ASSERT_EQ(got.type, CT_META_I);
      EXPECT_EQ(got.groups, want);
    }
  }
}

TEST_F(RefineTest, BlocksAreKeptWithCode102) {
  // Groups 1..4 of a grouping in blocks {1, 2} and {3, 4}; the minor splits
  // them, and group 3's tuples have no minor value or null, so the second
  // block starts at group 4's first new group.
  ColumnData cd;
  cd.type = CT_META_I;
  cd.tuples = {{1, 1}, {2, 1}, {3, 2}, {4, 3}, {5, 4}, {6, 4}, {7, 4}};
  cd.nulls = {8};
  const CID maj = build_column(db_, cd);
  set_child_bits(db_, maj, CRV_ESV, {1, 3});
  ColModel mn;
  mn.vals = {{1, 2}, {2, 1}, {3, 1}, {5, 1}, {6, 2}};
  mn.nulls = {7, 8};
  const CID minor = build_model(db_, mn, CT_META);
  const CID dst = build_model(db_, ColModel{}, CT_EMPTY);
  ASSERT_EQ(refine(dst, 0, maj, 0, minor, nullptr, 102), 0);
  Refined r = read(dst);
  EXPECT_EQ(r.groups, (std::vector<Set>{{2}, {1}, {3}, {5}, {6}, {7}}));
  EXPECT_EQ(r.ESV, (Set{1, 4}));
  EXPECT_EQ(r.RSV, (Set{1, 2, 3, 5, 6, 7}));  // the major-null tuple is not grouped
  // Without a minor: the groups as they are, one block.
  ASSERT_EQ(refine(dst, 0, maj, 0, 0, nullptr, 102), 0);
  r = read(dst);
  EXPECT_EQ(r.groups, (std::vector<Set>{{1, 2}, {3}, {4}, {5, 6, 7}}));
  EXPECT_EQ(r.ESV, (Set{1}));
  // The small cases: {t1, t2, t3}, {t4} by a, b, null, a and by a, a, b, a.
  ColumnData two;
  two.type = CT_META_I;
  two.tuples = {{1, 1}, {2, 1}, {3, 1}, {4, 2}};
  const CID g2 = build_column(db_, two);
  ColModel m1, m2;
  m1.vals = {{1, 1}, {2, 2}, {4, 1}};
  m1.nulls = {3};
  m2.vals = {{1, 1}, {2, 1}, {3, 2}, {4, 1}};
  const CID c1 = build_model(db_, m1, CT_META_F), c2 = build_model(db_, m2, CT_META_I);
  ASSERT_EQ(refine(dst, 0, g2, 0, c1, nullptr, 100), 0);
  EXPECT_EQ(read(dst).groups, (std::vector<Set>{{1}, {2}, {3}, {4}}));
  ASSERT_EQ(refine(dst, 0, g2, 0, c2, nullptr, 100), 0);
  EXPECT_EQ(read(dst).groups, (std::vector<Set>{{1, 2}, {3}, {4}}));
  // A passed deadline stops the split.
  col_set_timelimit(db_, 1);
  EXPECT_EQ(refine(dst, 0, g2, 0, c2, nullptr, 100), COL_DEADLINE);
  col_set_timelimit(db_, 0);
  EXPECT_DEATH(refine(dst, 0, g2, 0, c2, nullptr, 101), "LIMREFINE: bad ETYPE: 16");
}


// ---- Partitioned refinement ----

TEST(RefineParts, GroupsDealtIntoPartitions) {
  const std::vector<uint64_t> ten(10, 5), skew{1, 1, 40, 1, 1, 1, 1, 1};
  const std::vector<bool> blocks{true, false, false, false, true, false, true, false};
  struct Case {
    const char* name;
    size_t n;
    const std::vector<uint64_t>* tups;
    uint64_t tupcnt;
    uint32_t thrcnt;
    const std::vector<bool>* cuttable;
    std::vector<size_t> want;
  } cases[] = {
      {"one group each", 2, &ten, 10, 2, nullptr, {0, 1, 2}},
      {"value limit 6", 10, &ten, 500, 4, nullptr, {0, 6, 10, 10, 10}},
      {"by tuples", 10, &ten, 50, 2, nullptr, {0, 5, 10}},
      {"a huge group closes its partition", 8, &skew, 47, 3, nullptr, {0, 3, 8, 8}},
      {"cuts wait for a block", 8, &skew, 47, 3, &blocks, {0, 4, 8, 8}},
      {"one thread", 8, &skew, 47, 1, nullptr, {0, 8}},
      {"equal numbers", 10, nullptr, 0, 3, nullptr, {0, 3, 6, 10}},
      {"equal numbers, blocks", 8, nullptr, 0, 3, &blocks, {0, 4, 4, 8}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(col_refine_parts(c.n, c.tups, c.tupcnt, c.thrcnt, c.cuttable), c.want) << c.name;
}

class RefineMpartTest : public RefineTest {
 protected:
  void TearDown() override {
    col_mpart_set_hooks(nullptr);
    col_mpart_set_scale(1);
    cdata.mop_cnt = mc_;
    RefineTest::TearDown();
  }
  // The refinement serially, then partitioned at MC 1, 2 and 4 (the
  // thresholds scaled down): the same column each time. Answers how many
  // runs went partitioned.
  int same_partitioned(CID tbase, CID ebase, const Set* sel, uint32_t what) {
    const CID dst = build_model(db_, ColModel{}, CT_EMPTY);
    EXPECT_EQ(refine(dst, 0, tbase, 0, ebase, sel, what), 0);
    const Refined want = read(dst);
    int ran = 0;
    col_mpart_set_scale(uint64_t{1} << 24);
    for (const uint32_t mc : {1u, 2u, 4u}) {
      cdata.mop_cnt = mc;
      const CID got = build_model(db_, ColModel{}, CT_EMPTY);
      int rc = -1;
      const auto lines = traced_lines('Z', [&] { rc = refine(got, 0, tbase, 0, ebase, sel, what); });
      EXPECT_EQ(rc, 0) << mc;
      const bool tried = std::find(lines.begin(), lines.end(), "4 col_multi_refine(): return 0\n") != lines.end();
      ran += tried;
      const Refined r = read(got);
      EXPECT_EQ(r.type, want.type) << mc;
      EXPECT_EQ(r.groups, want.groups) << mc;
      EXPECT_EQ(r.RSV, want.RSV) << mc;
      EXPECT_EQ(r.ESV, want.ESV) << mc;
    }
    col_mpart_set_scale(1);
    return ran;
  }
  uint32_t mc_ = cdata.mop_cnt;
};

TEST_F(RefineMpartTest, PartitionedEqualsSerial) {
  std::mt19937 g(31);
  const uint32_t majtypes[] = {CT_META, CT_META_F, CT_META_I};
  const uint32_t mintypes[] = {0, CT_META, CT_META_F, CT_META_I};
  int ran = 0;
  for (int round = 0; round < 12; round++) {
    const uint32_t mt = majtypes[round % 3], nt = mintypes[round / 3];
    // Skewed majors: one value holds about half the tuples; every fourth
    // round has more than 512 groups (equal numbers per partition).
    ColModel tb = random_model(g, 1500, round % 4 == 1 ? 700 : 9, 80, 10);
    for (auto& [t, e] : tb.vals)
      if (g() % 2) e = 2;
    ColModel eb = random_model(g, 1500, 4, 70, 15);
    const Set sel = random_set(g, 1500, 60);
    const CID tbase = build_model(db_, tb, mt), ebase = nt ? build_model(db_, eb, nt) : 0;
    SCOPED_TRACE(testing::Message() << "round " << round << " major " << mt << " minor " << nt);
    ran += same_partitioned(tbase, ebase, round % 2 ? &sel : nullptr, 100);
  }
  EXPECT_GE(ran, 24);
  // Blocks (102): the grouping's blocks stay whole in their partitions.
  ColumnData cd;
  cd.type = CT_META_I;
  for (TID t = 1; t <= 900; t++)
    if (g() % 9) cd.tuples.push_back({t, 1 + g() % 12});
  const CID maj = build_column(db_, cd);
  set_child_bits(db_, maj, CRV_ESV, {1, 4, 5, 9, 12});
  const CID minor = build_model(db_, random_model(g, 900, 3, 60, 20), CT_META_F);
  EXPECT_EQ(same_partitioned(maj, minor, nullptr, 102), 3);
  // Two groups at MC 8: two threads, one group each.
  ColumnData two;
  two.type = CT_META_I;
  for (TID t = 1; t <= 40; t++) two.tuples.push_back({t, 1 + t % 2});
  const CID g2 = build_column(db_, two);
  col_mpart_set_scale(uint64_t{1} << 24);
  cdata.mop_cnt = 8;
  const CID dst = build_model(db_, ColModel{}, CT_EMPTY);
  auto lines = traced_lines('Z', [&] { EXPECT_EQ(refine(dst, 0, g2, 0, minor, nullptr, 100), 0); });
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const std::string& l) {
              return l.rfind("6 col_refine_mpart(): rows: ", 0) == 0 && l.find(" vals: 2 thrcnt: 2 grplim: ") != std::string::npos;
            }),
            1);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "4 col_refine_mpart_wt(): return 1\n"), 2);
  const Refined two_got = read(dst);
  // A refused worker: -901 from the partitions, the serial result.
  const MpartHooks refuse{[](uint32_t n) { return n == 1 ? 1 : 0; }, nullptr, nullptr};
  col_mpart_set_hooks(&refuse);
  const CID dst2 = build_model(db_, ColModel{}, CT_EMPTY);
  lines = traced_lines('Z', [&] { EXPECT_EQ(refine(dst2, 0, g2, 0, minor, nullptr, 100), 0); });
  EXPECT_NE(std::find(lines.begin(), lines.end(), "4 col_multi_refine(): return -901\n"), lines.end());
  EXPECT_EQ(read(dst2).groups, two_got.groups);
}

}  // namespace
}  // namespace cgroup_test
