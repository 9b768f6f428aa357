// Join indexes against a nested-loop model: creation and its description,
// lookup, packaging, and refresh (incremental, full and the choice between
// them) after base changes made through the recording calls. Transactions
// cannot end yet: every test stops its database as a crash would.
#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <vector>

#include "engine/rpu2/tests/rel_tran_fixture.h"

namespace rndx_test {
namespace {

constexpr ARG EQ = 1281, LT = 1284, GE = 1286;

int st(EID x) { return static_cast<int>(static_cast<int64_t>(x)); }

struct Base {
  RID rel = 0;
  std::vector<AID> atts;
  std::vector<std::vector<int64_t>> v;  // v[att][t - 1], 0 null
  std::vector<bool> live;               // live[t - 1]
};

// One pair of the model: instance and attribute index on each side.
struct MPair {
  uint32_t li, ri;
  size_t la, ra;
  ARG op;
};
struct MStep {
  ARG type;
  std::vector<MPair> pairs;
};

bool holds(int64_t a, int64_t b, ARG op) {
  switch (op) {
    case 1281: return a == b;
    case 1282: return a != b;
    case 1283: return a <= b;
    case 1284: return a < b;
    case 1285: return a > b;
    default: return a >= b;
  }
}

using Rows = std::vector<std::vector<TID>>;  // per row, the base tuple of each instance (ascending instance)

class RelIndex : public RelInTran {
 protected:
  void begin() {
    ASSERT_GE(open_new(), 0);
    ASSERT_FALSE(rpu_is_status(rel_create_tran(0, XTYPE_ORDINARY, ISOLA_131, BASE_FIXED, PERM_READWRITE)));
    nat_ = rel_create_dom(163, 51);
    ASSERT_FALSE(rpu_is_status(nat_));
  }
  static CID colof(EID a) { return rel_info_i(0, a, WHAT_ATT_REL_COLS); }
  static CID maskof(RID r) { return rel_info_i(0, r, WHAT_REL_REL_MASKS); }
  static CID dcol(DID d) { return rel_info_i(0, d, WHAT_DOM_REL_COLS); }
  static EID entity(int64_t v) { return v == 0 ? 0 : static_cast<EID>(v) + 1; }

  void put(Base& b, size_t a, TID t, int64_t val) {
    b.v[a][t - 1] = val;
    rcol_assign1_user(colof(b.atts[a]), 0, t, entity(val));
    if (val != 0) {
      const CID ents = rcol_get_temp(RPU_ETYPE_SEL);
      rcol_ass1(ents, entity(val), 1);
      EXPECT_EQ(dom_subset(dcol(nat_), 0, ents), 0);
      rcol_free_temp(ents);
    }
  }
  // A permanent relation of n tuples and natts attributes of random values
  // 1..range (some null).
  Base make_base(TID n, size_t natts, int range, std::mt19937& rng) {
    Base b;
    b.rel = rel_create_rel(51);
    EXPECT_FALSE(rpu_is_status(b.rel));
    const CID sel = rcol_get_temp(RPU_ETYPE_SEL);
    EXPECT_EQ(rel_allocate_and_change(b.rel, sel, n, 466), 0u);
    rcol_free_temp(sel);
    b.live.assign(n, true);
    for (size_t a = 0; a < natts; a++) {
      const AID id = rel_create_att(b.rel, nat_, 65);
      EXPECT_FALSE(rpu_is_status(id));
      b.atts.push_back(id);
      b.v.emplace_back(n, 0);
      for (TID t = 1; t <= n; t++) put(b, a, t, rng() % 7 == 0 ? 0 : 1 + static_cast<int64_t>(rng() % static_cast<uint32_t>(range)));
    }
    return b;
  }
  // Base changes as the recording layer leaves them.
  void update(Base& b, size_t a, TID t, int64_t val) {
    put(b, a, t, val);
    std::vector<std::byte> buf(rpairs_size(1));
    auto* ps = reinterpret_cast<RPAIRS*>(buf.data());
    ps->argc = 1;
    ps->what = 273;
    ps->pairs[0] = RPAIR{b.atts[a], 0, 0, 0, 0, 0};
    const CID sel = sel_of({t});
    rel_maintain_mv_meta(0, sel, ps, 0, 0, 98);
    rcol_free_temp(sel);
  }
  TID insert(Base& b, const std::vector<int64_t>& vals) {
    const CID sel = rcol_get_temp(RPU_ETYPE_SEL);
    EXPECT_EQ(rel_allocate_and_change(b.rel, sel, 1, 466), 0u);
    const TID t = tuples(sel).at(0);
    if (b.live.size() < t) {
      b.live.resize(t, false);
      for (auto& col : b.v) col.resize(t, 0);
    }
    b.live[t - 1] = true;
    for (size_t a = 0; a < b.atts.size(); a++) put(b, a, t, vals[a]);
    rel_maintain_mv_meta(b.rel, sel, nullptr, 0, 1, 98);
    rcol_free_temp(sel);
    return t;
  }
  void erase(Base& b, TID t) {
    const CID sel = sel_of({t});
    rel_maintain_mv_meta(b.rel, sel, nullptr, 0, 0, 98);
    EXPECT_EQ(rel_delete_and_change(b.rel, sel, 0, 0), 0);
    rcol_free_temp(sel);
    b.live[t - 1] = false;
  }

  // An insertion, deletion or update of a random tuple of r.
  void random_change(Base& r, std::mt19937& rng) {
    std::vector<TID> live;
    for (TID t = 1; t <= r.live.size(); t++)
      if (r.live[t - 1]) live.push_back(t);
    const auto val = [&] { return 1 + static_cast<int64_t>(rng() % 4); };
    switch (rng() % 3) {
      case 0: {
        std::vector<int64_t> v;
        for (size_t i = 0; i < r.atts.size(); i++) v.push_back(val());
        insert(r, v);
        break;
      }
      case 1:
        if (live.size() > 2) erase(r, live[rng() % live.size()]);
        break;
      default:
        if (!live.empty()) update(r, rng() % r.atts.size(), live[rng() % live.size()], val());
    }
  }
  // A condition in engine-independent storage.
  struct Cond {
    std::vector<std::vector<std::byte>> steps;
    std::vector<std::byte> head;
    MTJCOND* get() {
      head.assign(mtjcond_size(static_cast<uint32_t>(steps.size())), std::byte{0});
      auto* c = reinterpret_cast<MTJCOND*>(head.data());
      c->argc = static_cast<uint32_t>(steps.size());
      for (size_t i = 0; i < steps.size(); i++) c->rpairs[i] = reinterpret_cast<RPAIRS*>(steps[i].data());
      return c;
    }
  };
  Cond cond_of(const std::vector<MStep>& ms, const std::vector<const Base*>& inst) {
    Cond c;
    for (const MStep& s : ms) {
      std::vector<std::byte> b(rpairs_size(static_cast<ARG>(s.pairs.size())));
      auto* p = reinterpret_cast<RPAIRS*>(b.data());
      p->argc = static_cast<ARG>(s.pairs.size());
      p->what = s.type;
      for (size_t i = 0; i < s.pairs.size(); i++) {
        const MPair& m = s.pairs[i];
        p->pairs[i] = RPAIR{inst[m.li - 1]->atts[m.la], inst[m.ri - 1]->atts[m.ra], m.li, m.ri, m.op, 0};
      }
      c.steps.push_back(std::move(b));
    }
    return c;
  }
  // The nested loop over every live combination of the instances.
  static Rows model(const std::vector<MStep>& ms, const std::vector<const Base*>& inst) {
    Rows out;
    std::vector<TID> cur(inst.size());
    const auto rec = [&](auto&& self, size_t k) -> void {
      if (k == inst.size()) {
        for (const MStep& s : ms)
          for (const MPair& p : s.pairs) {
            const int64_t x = inst[p.li - 1]->v[p.la][cur[p.li - 1] - 1], y = inst[p.ri - 1]->v[p.ra][cur[p.ri - 1] - 1];
            if (x == 0 || y == 0 || !holds(x, y, p.op)) return;
          }
        out.push_back(cur);
        return;
      }
      for (TID t = 1; t <= inst[k]->live.size(); t++)
        if (inst[k]->live[t - 1]) {
          cur[k] = t;
          self(self, k + 1);
        }
    };
    rec(rec, 0);
    std::sort(out.begin(), out.end());
    return out;
  }
  // The index's rows, its attributes read per instance from its package.
  static Rows rows_of(RID ndx) {
    MTJCOND* c = rel_package_index(ndx);
    std::map<uint32_t, AID> atts;
    for (uint32_t s = 0; s < c->argc; s++) {
      const RPAIRS* p = c->rpairs[s];
      if (p->lndxatt != 0) atts[p->pairs[0].linst] = p->lndxatt;
      if (p->rndxatt != 0) atts[p->pairs[0].rinst] = p->rndxatt;
    }
    rel_free_package(c);
    Rows out;
    for (TID t : set(maskof(ndx))) {
      std::vector<TID> row;
      for (const auto& [i, a] : atts) row.push_back(at(colof(a), t));
      out.push_back(row);
    }
    std::sort(out.begin(), out.end());
    return out;
  }
  static EID ver_flag(RID ndx, AID att) { return at(att, rel_info_i(0, ndx, WHAT_REL_REL_VERS)); }
  // The NDX_REL tuples of ndx.
  static std::vector<TID> ndx_tuples(RID ndx) {
    std::vector<TID> v;
    for (TID t : set(maskof(NDX_REL)))
      if (ent(NDX_REL_NDXS, t) == ndx) v.push_back(t);
    return v;
  }
  static size_t deps_of(RID ndx) {
    size_t n = 0;
    for (TID t : set(maskof(MVD_REL))) n += ent(MVD_REL_DEPRELS, t) == ndx ? 1 : 0;
    return n;
  }

  DID nat_ = 0;
};

// Three relations chained in two steps (the second of two pairs).
std::vector<MStep> chain() {
  return {{513, {{1, 2, 0, 0, EQ}}}, {513, {{2, 3, 1, 0, EQ}, {2, 3, 2, 1, GE}}}};
}

TEST_F(RelIndex, CreationRefusesBadConditions) {
  begin();
  std::mt19937 rng(1);
  Base a = make_base(4, 1, 3, rng), b = make_base(4, 1, 3, rng);
  EXPECT_EQ(st(rel_create_index(nullptr)), RPU_E_BAD_ID);
  Cond c = cond_of({{513, {{1, 2, 0, 0, EQ}}}}, {&a, &b});
  MTJCOND* m = c.get();
  m->argc = 0;
  EXPECT_EQ(st(rel_create_index(m)), RPU_E_EMPTY_VALS);
  EXPECT_EQ(st(rel_find_index(m)), RPU_E_EMPTY_VALS);
  // 129 steps: creation refuses, lookup examines them.
  std::vector<MStep> many(129, MStep{513, {{1, 2, 0, 0, EQ}}});
  Cond big = cond_of(many, {&a, &b});
  EXPECT_EQ(st(rel_create_index(big.get())), RPU_E_TOO_MANY_STEPS);
  EXPECT_EQ(rel_find_index(big.get()), 0u);
  rel_begin_statement_i();
  EXPECT_EQ(st(rel_create_index(c.get())), RPU_E_IN_STATEMENT);
  rel_end_statement_i(498);
  // An attribute that is no attribute: the validation's code, no index left.
  Cond bad = cond_of({{513, {{1, 2, 0, 0, EQ}}}}, {&a, &b});
  reinterpret_cast<RPAIRS*>(bad.steps[0].data())->pairs[0].snd = 999999;
  const size_t rels = set(maskof(REL_REL)).size();
  EXPECT_LT(st(rel_create_index(bad.get())), 0);
  EXPECT_EQ(set(maskof(REL_REL)).size(), rels);
  rpu_state_set_for_test(3);
  EXPECT_EQ(st(rel_create_index(c.get())), RPU_E_NOT_ATTACHED);
  EXPECT_EQ(st(rel_update_index(1, 0)), RPU_E_NOT_ATTACHED);
  rpu_state_set_for_test(4);
}

TEST_F(RelIndex, CreationDescribesAndFillsTheIndex) {
  begin();
  std::mt19937 rng(2);
  Base a = make_base(12, 2, 4, rng), b = make_base(15, 3, 4, rng), c = make_base(9, 2, 4, rng);
  const std::vector<MStep> ms = chain();
  Cond cond = cond_of(ms, {&a, &b, &c});
  const RID ndx = rel_create_index(cond.get());
  ASSERT_FALSE(rpu_is_status(ndx)) << st(ndx);
  EXPECT_EQ(rel_info_i(0, ndx, WHAT_REL_REL_OTYPES) & OT_MATERIALIZED, OT_MATERIALIZED);
  EXPECT_EQ(rows_of(ndx), model(ms, {&a, &b, &c}));
  EXPECT_NE(cond.get()->rpairs[0]->lndxatt, 0u);
  EXPECT_NE(cond.get()->rpairs[0]->rndxatt, 0u);
  EXPECT_EQ(reinterpret_cast<RPAIRS*>(cond.steps[1].data())->lndxatt, 0u);
  // Three pairs: six description tuples, six dependencies.
  const std::vector<TID> ts = ndx_tuples(ndx);
  ASSERT_EQ(ts.size(), 6u);
  std::multiset<EID> orders;
  for (TID t : ts) {
    orders.insert(ent(NDX_REL_ORDER, t));
    const EID o = ent(NDX_REL_ORDER, t);
    if (o == 2 && ent(NDX_REL_BASES, t) == b.atts[2]) {
      EXPECT_EQ(ent(NDX_REL_TYPES, t), GE);
    }
    if (o == 130 && ent(NDX_REL_BASES, t) == c.atts[1]) {
      EXPECT_EQ(ent(NDX_REL_TYPES, t), 1283u);
    }
  }
  EXPECT_EQ(orders, (std::multiset<EID>{1, 2, 2, 129, 130, 130}));
  EXPECT_EQ(deps_of(ndx), 6u);
  EXPECT_EQ(ver_flag(ndx, VER_REL_OUTDATEBITS), 0u);
  EXPECT_EQ(ver_flag(ndx, VER_REL_LOCKCONNP1S), 0u);
}

TEST_F(RelIndex, SelfJoinAndOuterStepsAreDescribed) {
  begin();
  std::mt19937 rng(3);
  Base a = make_base(10, 2, 3, rng), b = make_base(10, 1, 3, rng);
  const std::vector<MStep> ms = {{513, {{1, 2, 0, 1, LT}}}};
  Cond self = cond_of(ms, {&a, &a});
  const RID ndx = rel_create_index(self.get());
  ASSERT_FALSE(rpu_is_status(ndx)) << st(ndx);
  EXPECT_EQ(rows_of(ndx), model(ms, {&a, &a}));
  const RPAIRS* s0 = self.get()->rpairs[0];
  EXPECT_NE(s0->lndxatt, s0->rndxatt);
  EXPECT_EQ(rel_info_i(0, s0->lndxatt, WHAT_ATT_REL_RELS), ndx);
  // A left outer step is mirrored in its reverse tuple.
  Cond outer = cond_of({{514, {{1, 2, 0, 0, EQ}}}}, {&a, &b});
  const RID o = rel_create_index(outer.get());
  ASSERT_FALSE(rpu_is_status(o)) << st(o);
  for (TID t : ndx_tuples(o)) {
    EXPECT_EQ(ent(NDX_REL_JOINTYPE, t), ent(NDX_REL_ORDER, t) == 1 ? 514u : 515u);
  }
  // Incremental refresh is refused for it and the version stays outdated.
  update(a, 0, 1, 2);
  EXPECT_NE(ver_flag(o, VER_REL_OUTDATEBITS), 0u);
  EXPECT_EQ(rel_update_index(o, 545), RPU_E_FORCED_FULL);
  EXPECT_NE(ver_flag(o, VER_REL_OUTDATEBITS), 0u);
  EXPECT_EQ(ver_flag(o, VER_REL_LOCKCONNP1S), 0u);
}

TEST_F(RelIndex, RandomConditionsMatchTheModel) {
  begin();
  std::mt19937 rng(4);
  for (int round = 0; round < 6; round++) {
    Base a = make_base(3 + rng() % 12, 2, 4, rng), b = make_base(3 + rng() % 12, 2, 4, rng),
         c = make_base(3 + rng() % 12, 2, 4, rng);
    const auto op = [&] { return rng() % 3 == 0 ? static_cast<ARG>(1281 + rng() % 6) : EQ; };
    std::vector<MStep> ms = {{513, {{1, 2, rng() % 2, rng() % 2, op()}}}};
    // The second step joins the third relation to either of the first two.
    const uint32_t from = 1 + rng() % 2;
    ms.push_back({513, {{from, 3, rng() % 2, rng() % 2, op()}}});
    if (rng() % 2) ms[1].pairs.push_back({from, 3, 1, 1, op()});
    // Sometimes the step names the new relation on its left.
    if (rng() % 3 == 0) {
      ms[1].pairs.resize(1);
      std::swap(ms[1].pairs[0].li, ms[1].pairs[0].ri);
      std::swap(ms[1].pairs[0].la, ms[1].pairs[0].ra);
    }
    Cond cond = cond_of(ms, {&a, &b, &c});
    const RID ndx = rel_create_index(cond.get());
    ASSERT_FALSE(rpu_is_status(ndx)) << "round " << round << " " << st(ndx);
    EXPECT_EQ(rows_of(ndx), model(ms, {&a, &b, &c})) << "round " << round;
  }
}

TEST_F(RelIndex, LookupFindsTheBestIndex) {
  begin();
  std::mt19937 rng(5);
  Base a = make_base(6, 2, 3, rng), b = make_base(6, 2, 3, rng), c = make_base(6, 2, 3, rng);
  // Nothing to find: 0 without looking at the steps.
  Cond junk = cond_of({{513, {{1, 2, 0, 0, EQ}}}}, {&a, &b});
  reinterpret_cast<RPAIRS*>(junk.steps[0].data())->pairs[0].fst = 999999;
  EXPECT_EQ(rel_find_index(junk.get()), 0u);
  const std::vector<MStep> one = {{513, {{1, 2, 0, 0, EQ}}}};
  Cond c1 = cond_of(one, {&a, &b});
  const RID n1 = rel_create_index(c1.get());
  ASSERT_FALSE(rpu_is_status(n1));
  // An index over one attribute more is no candidate for the smaller join.
  Cond wide = cond_of({{513, {{1, 2, 0, 0, EQ}, {1, 2, 1, 1, EQ}}}}, {&a, &b});
  const RID n2 = rel_create_index(wide.get());
  ASSERT_FALSE(rpu_is_status(n2));
  Cond q = cond_of(one, {&a, &b});
  EXPECT_EQ(rel_find_index(q.get()), n1);
  const RPAIRS* s = q.get()->rpairs[0];
  EXPECT_EQ(s->pairs[0].flag, 1u);
  EXPECT_EQ(s->lndxatt, c1.get()->rpairs[0]->lndxatt);
  EXPECT_EQ(s->rndxatt, c1.get()->rpairs[0]->rndxatt);
  // The same pair read the other way round is found by the reversed lookup.
  Cond rev = cond_of({{513, {{2, 1, 0, 0, EQ}}}}, {&a, &b});
  EXPECT_EQ(rel_find_index(rev.get()), n1);
  EXPECT_EQ(rev.get()->rpairs[0]->lndxatt, c1.get()->rpairs[0]->rndxatt);
  // The wide index is found for its own condition; not for two steps.
  Cond qw = cond_of({{513, {{1, 2, 0, 0, EQ}, {1, 2, 1, 1, EQ}}}}, {&a, &b});
  EXPECT_EQ(rel_find_index(qw.get()), n2);
  Cond two = cond_of({{513, {{1, 2, 0, 0, EQ}}}, {513, {{2, 3, 0, 0, EQ}}}}, {&a, &b, &c});
  EXPECT_EQ(rel_find_index(two.get()), 0u);
  // Two indexes over the same condition: the smaller one, then the lower id.
  const RID n3 = rel_create_index(cond_of(one, {&a, &b}).get());
  ASSERT_FALSE(rpu_is_status(n3));
  EXPECT_EQ(rel_find_index(cond_of(one, {&a, &b}).get()), n1);
  const CID m3 = maskof(n3);
  if (!rcol_empty(m3)) {
    EXPECT_EQ(rel_delete_and_change(n3, sel_of({tuples(m3).front()}), 0, 0), 0);
    EXPECT_EQ(rel_find_index(cond_of(one, {&a, &b}).get()), n3);
  }
  // A 514 step matches a stored 515 step read backwards.
  const RID lo = rel_create_index(cond_of({{515, {{2, 1, 1, 1, EQ}}}}, {&a, &b}).get());
  ASSERT_FALSE(rpu_is_status(lo)) << st(lo);
  Cond ql = cond_of({{514, {{1, 2, 1, 1, EQ}}}}, {&a, &b});
  EXPECT_EQ(rel_find_index(ql.get()), lo);
  EXPECT_EQ(ql.get()->rpairs[0]->pairs[0].flag, 1u);
}

TEST_F(RelIndex, PackagingRebuildsTheCondition) {
  begin();
  std::mt19937 rng(6);
  Base a = make_base(5, 2, 3, rng), b = make_base(5, 3, 3, rng), c = make_base(5, 2, 3, rng);
  const std::vector<MStep> ms = chain();
  Cond cond = cond_of(ms, {&a, &b, &c});
  const RID ndx = rel_create_index(cond.get());
  ASSERT_FALSE(rpu_is_status(ndx));
  MTJCOND* p = rel_package_index(ndx);
  ASSERT_EQ(p->argc, 2u);
  for (uint32_t s = 0; s < 2; s++) {
    const RPAIRS* want = cond.get()->rpairs[s];
    const RPAIRS* got = p->rpairs[s];
    EXPECT_EQ(got->what, want->what);
    ASSERT_EQ(got->argc, want->argc);
    EXPECT_EQ(got->lndxatt, want->lndxatt) << "step " << s;
    EXPECT_EQ(got->rndxatt, want->rndxatt) << "step " << s;
    for (ARG i = 0; i < got->argc; i++) {
      EXPECT_EQ(got->pairs[i].fst, want->pairs[i].fst);
      EXPECT_EQ(got->pairs[i].snd, want->pairs[i].snd);
      EXPECT_EQ(got->pairs[i].linst, want->pairs[i].linst);
      EXPECT_EQ(got->pairs[i].rinst, want->pairs[i].rinst);
      EXPECT_EQ(got->pairs[i].what, want->pairs[i].what);
    }
  }
  EXPECT_EQ(p->rpairs[1]->lndxatt, 0u);
  rel_free_package(p);
  // A relation without description packages to no steps.
  MTJCOND* none = rel_package_index(a.rel);
  EXPECT_EQ(none->argc, 0u);
  rel_free_package(none);
}

TEST_F(RelIndex, RefreshChoosesAndFollowsTheChanges) {
  begin();
  std::mt19937 rng(7);
  Base a = make_base(10, 1, 3, rng), b = make_base(10, 2, 3, rng), c = make_base(10, 1, 3, rng);
  const std::vector<MStep> ms = {{513, {{1, 2, 0, 0, EQ}}}, {513, {{2, 3, 1, 0, EQ}}}};
  const RID ndx = rel_create_index(cond_of(ms, {&a, &b, &c}).get());
  ASSERT_FALSE(rpu_is_status(ndx));
  // Up to date: nothing done, no lock taken.
  EXPECT_EQ(rel_update_index(ndx, 0), 0);
  EXPECT_EQ(rel_update_index(ndx, 7), RPU_E_BAD_CODE);
  // 4 of 10 changed in a two-step join: below 0.75, incremental.
  for (TID t = 1; t <= 4; t++) update(b, 0, t, 1 + static_cast<int64_t>(rng() % 3));
  EXPECT_NE(ver_flag(ndx, VER_REL_OUTDATEBITS), 0u);
  uint64_t full = rel_index_rebuilds();
  const int64_t objs = col_obj_cnt();
  EXPECT_EQ(rel_update_index(ndx, 0), 0);
  EXPECT_EQ(col_obj_cnt(), objs) << "temporaries left";
  EXPECT_EQ(rel_index_rebuilds(), full);
  EXPECT_EQ(rows_of(ndx), model(ms, {&a, &b, &c}));
  EXPECT_EQ(ver_flag(ndx, VER_REL_OUTDATEBITS), 0u);
  // 5 of 10: rebuilt.
  for (TID t = 1; t <= 5; t++) update(c, 0, t, 1 + static_cast<int64_t>(rng() % 3));
  EXPECT_EQ(rel_update_index(ndx, 0), 0);
  EXPECT_EQ(rel_index_rebuilds(), full + 1);
  EXPECT_EQ(rows_of(ndx), model(ms, {&a, &b, &c}));
  // Two new tuples joining each other (and a third) give one row.
  const TID ta = insert(a, {3}), tb = insert(b, {3, 2});
  (void)ta;
  (void)tb;
  update(c, 0, 6, 2);
  EXPECT_EQ(rel_update_index(ndx, 545), 0);
  EXPECT_EQ(rows_of(ndx), model(ms, {&a, &b, &c}));
  // A forced-full version is rebuilt even for a small change.
  update(a, 0, 2, 1);
  ASSERT_EQ(rel_update_mv(ndx, 546), 0);
  EXPECT_EQ(rel_update_mv(ndx, 546), RPU_E_MVUPDATE);
  EXPECT_EQ(rel_update_mv(ndx, 548), 0);
  EXPECT_NE(ver_flag(ndx, VER_REL_FORCEFULLBITS), 0u);
  EXPECT_EQ(rel_update_index(ndx, 545), RPU_E_FORCED_FULL);
  full = rel_index_rebuilds();
  EXPECT_EQ(rel_update_index(ndx, 0), 0);
  EXPECT_EQ(rel_index_rebuilds(), full + 1);
  EXPECT_EQ(rows_of(ndx), model(ms, {&a, &b, &c}));
  EXPECT_EQ(ver_flag(ndx, VER_REL_FORCEFULLBITS), 0u);
}

TEST_F(RelIndex, OneChangedRelationOfTenRebuildsAtHalf) {
  begin();
  std::mt19937 rng(8);
  Base a = make_base(10, 1, 3, rng), b = make_base(10, 1, 3, rng);
  const std::vector<MStep> ms = {{513, {{1, 2, 0, 0, EQ}}}};
  const RID ndx = rel_create_index(cond_of(ms, {&a, &b}).get());
  ASSERT_FALSE(rpu_is_status(ndx));
  for (TID t = 1; t <= 5; t++) update(a, 0, t, 1 + static_cast<int64_t>(rng() % 3));
  const uint64_t full = rel_index_rebuilds();
  EXPECT_EQ(rel_update_index(ndx, 0), 0);
  EXPECT_EQ(rel_index_rebuilds(), full + 1);
  EXPECT_EQ(rows_of(ndx), model(ms, {&a, &b}));
}

TEST_F(RelIndex, IncrementalMatchesFullAfterRandomChanges) {
  begin();
  std::mt19937 rng(9);
  Base a = make_base(20, 2, 4, rng), b = make_base(25, 3, 4, rng), c = make_base(15, 2, 4, rng);
  const std::vector<MStep> ms = chain();
  const RID inc = rel_create_index(cond_of(ms, {&a, &b, &c}).get());
  const RID full = rel_create_index(cond_of(ms, {&a, &b, &c}).get());
  ASSERT_FALSE(rpu_is_status(inc) || rpu_is_status(full));
  Base* rels[] = {&a, &b, &c};
  for (int round = 0; round < 8; round++) {
    for (int k = 0; k < 3; k++) random_change(*rels[rng() % 3], rng);
    const int64_t objs = col_obj_cnt();
    ASSERT_EQ(rel_update_index(inc, 545), 0) << "round " << round;
    ASSERT_EQ(rel_update_index(full, 546), 0) << "round " << round;
    EXPECT_EQ(col_obj_cnt(), objs) << "temporaries left";
    const Rows want = model(ms, {&a, &b, &c});
    EXPECT_EQ(rows_of(inc), want) << "round " << round;
    EXPECT_EQ(rows_of(full), want) << "round " << round;
  }
}

TEST_F(RelIndex, MaterializedEntryRefusals) {
  begin();
  std::mt19937 rng(10);
  Base a = make_base(4, 1, 3, rng), b = make_base(4, 1, 3, rng);
  const RID ndx = rel_create_index(cond_of({{513, {{1, 2, 0, 0, EQ}}}}, {&a, &b}).get());
  ASSERT_FALSE(rpu_is_status(ndx));
  EXPECT_EQ(rel_update_mv(a.rel, 546), RPU_E_NOT_MATERIALIZED);
  EXPECT_EQ(rel_update_mv(ndx, 549), RPU_E_BAD_CODE);
  EXPECT_EQ(rel_update_mv(ndx, 547), RPU_E_VER_NOT_HELD);
  // Up to date: a lock for a refresh is refused.
  EXPECT_EQ(rel_update_mv(ndx, 545), RPU_E_NOT_OUTDATED);
  update(a, 0, 1, 1);
  ASSERT_EQ(rel_update_mv(ndx, 545), 0);
  EXPECT_EQ(rel_update_index(ndx, 0), RPU_E_REFRESHING);
  EXPECT_EQ(rel_update_mv(ndx, 547), 0);
  EXPECT_EQ(ver_flag(ndx, VER_REL_OUTDATEBITS), 0u);
  EXPECT_EQ(rel_update_index(a.rel, 0), RPU_E_NOT_MATERIALIZED);
  const RID view = rel_create_rel(50);
  ASSERT_FALSE(rpu_is_status(view));
  EXPECT_EQ(rel_update_index(view, 0), RPU_E_NO_INDEX_DESC);
}

// A deadline passed during the refresh: -803, the version outdated and
// forced full, and the next refresh rebuilds the same rows; a creation that
// fails so leaves no index. A version another connection holds is refused.
TEST_F(RelIndex, DeadlineAndAnotherHolder) {
  begin();
  std::mt19937 rng(11);
  Base a = make_base(10, 1, 3, rng), b = make_base(10, 1, 3, rng);
  const std::vector<MStep> ms = {{513, {{1, 2, 0, 0, EQ}}}};
  const RID ndx = rel_create_index(cond_of(ms, {&a, &b}).get());
  ASSERT_FALSE(rpu_is_status(ndx));
  update(a, 0, 1, 1);
  rel_test_now = 1000;
  col_set_clock(rel_test_clock);
  ASSERT_EQ(rel_timeout(5), 0);
  rel_test_now = 1010;
  const size_t rels = set(maskof(REL_REL)).size(), descs = set(maskof(NDX_REL)).size();
  EXPECT_EQ(st(rel_create_index(cond_of(ms, {&a, &b}).get())), -803);
  EXPECT_EQ(set(maskof(REL_REL)).size(), rels);
  EXPECT_EQ(set(maskof(NDX_REL)).size(), descs);
  EXPECT_EQ(rel_update_index(ndx, 0), -803);
  ASSERT_EQ(rel_timeout(0), 0);
  col_set_clock(nullptr);
  EXPECT_NE(ver_flag(ndx, VER_REL_OUTDATEBITS), 0u);
  EXPECT_NE(ver_flag(ndx, VER_REL_FORCEFULLBITS), 0u);
  EXPECT_EQ(ver_flag(ndx, VER_REL_LOCKCONNP1S), 0u);
  const uint64_t full = rel_index_rebuilds();
  EXPECT_EQ(rel_update_index(ndx, 0), 0);
  EXPECT_EQ(rel_index_rebuilds(), full + 1);
  EXPECT_EQ(rows_of(ndx), model(ms, {&a, &b}));
  // Another connection's number in the lock.
  update(b, 0, 2, 2);
  const EID ver = rel_info_i(0, ndx, WHAT_REL_REL_VERS);
  rcol_ass1(VER_REL_LOCKCONNP1S, ver, EID{rel_get_env()->dbc} + 7);
  EXPECT_EQ(rel_update_index(ndx, 0), RPU_E_VER_LOCKED);
  EXPECT_EQ(rel_update_mv(ndx, 546), RPU_E_VER_LOCKED);
  rcol_ass1(VER_REL_LOCKCONNP1S, ver, 0);
  EXPECT_EQ(rel_update_index(ndx, 545), 0);
  EXPECT_EQ(rows_of(ndx), model(ms, {&a, &b}));
}

// A third step between two relations already joined closes a cycle: only
// rows meeting themselves stay, in the fill and in the refresh.
TEST_F(RelIndex, CycleOfThreeSteps) {
  begin();
  std::mt19937 rng(12);
  Base a = make_base(12, 2, 3, rng), b = make_base(12, 2, 3, rng), c = make_base(12, 2, 3, rng);
  const std::vector<MStep> ms = {{513, {{1, 2, 0, 0, EQ}}}, {513, {{2, 3, 1, 0, EQ}}}, {513, {{3, 1, 1, 1, LT}}}};
  const RID ndx = rel_create_index(cond_of(ms, {&a, &b, &c}).get());
  ASSERT_FALSE(rpu_is_status(ndx)) << st(ndx);
  EXPECT_EQ(rows_of(ndx), model(ms, {&a, &b, &c}));
  update(a, 1, 3, 3);
  update(c, 0, 4, 1);
  insert(b, {2, 2});
  EXPECT_EQ(rel_update_index(ndx, 545), 0);
  EXPECT_EQ(rows_of(ndx), model(ms, {&a, &b, &c}));
}

// Across transactions ended as a commit would publish them: the base
// changes of each are logged for the indexes made in the first; refreshed
// incrementally in some of them and at the end, one index agrees with the
// model and with the other, rebuilt in full.
TEST_F(RelIndex, DifferentialAcrossPublishedTransactions) {
  ASSERT_GE(open_new(), 0);
  std::mt19937 rng(13);
  Base a, b, c;
  RID inc = 0, full = 0;
  const std::vector<MStep> ms = chain();
  commit_by_hand([&] {
    nat_ = rel_create_dom(163, 51);
    a = make_base(15, 2, 4, rng);
    b = make_base(15, 3, 4, rng);
    c = make_base(15, 2, 4, rng);
    inc = rel_create_index(cond_of(ms, {&a, &b, &c}).get());
    full = rel_create_index(cond_of(ms, {&a, &b, &c}).get());
  });
  ASSERT_FALSE(rpu_is_status(inc) || rpu_is_status(full));
  Base* rels[] = {&a, &b, &c};
  for (int round = 0; round < 6; round++)
    commit_by_hand([&] {
      for (int k = 0; k < 4; k++) random_change(*rels[rng() % 3], rng);
      if (round % 2 == 1) {
        EXPECT_EQ(rel_update_index(inc, 545), 0) << "round " << round;
        EXPECT_EQ(rows_of(inc), model(ms, {&a, &b, &c})) << "round " << round;
      }
    });
  begin_rw();
  EXPECT_NE(ver_flag(full, VER_REL_OUTDATEBITS), 0u);
  EXPECT_EQ(rel_update_index(inc, 545), 0);
  EXPECT_EQ(rel_update_index(full, 546), 0);
  const Rows want = model(ms, {&a, &b, &c});
  EXPECT_EQ(rows_of(inc), want);
  EXPECT_EQ(rows_of(full), want);
}

}  // namespace
}  // namespace rndx_test
