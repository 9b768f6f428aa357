// Relation joins against a nested-loop model on small random relations
// (every type, mode, comparison, one to three pairs, selections, unique
// sides, pairs of one domain fused or not, translated domains), the result
// forms, the refusals in their order and a deadline; translation between
// domains and attribute maps. Transactions cannot end yet: every test stops
// its database as a crash would.
#include <algorithm>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "engine/rpu2/tests/rel_tran_fixture.h"
#include "engine/tst/tenv.h"

namespace rjoin_test {

namespace {

constexpr ARG EQ = 1281, NE = 1282, LE = 1283, LT = 1284, GT = 1285, GE = 1286;
constexpr EID INT_BIAS = 0x80000000;

[[maybe_unused]] int st(EID x) { return static_cast<int>(static_cast<int64_t>(x)); }

struct Row {
  TID l, r;
  bool operator<(const Row& o) const { return l != o.l ? l < o.l : r < o.r; }
  bool operator==(const Row& o) const = default;
};

// An attribute with its values by tuple (0: null), as the model reads them.
struct Att {
  AID id;
  DID dom;
  std::vector<int64_t> v;  // v[t - 1]
};

struct Side {
  RID rel;
  TID n;
  std::vector<Att> atts;
};

bool holds(int64_t a, int64_t b, ARG op) {
  switch (op) {
    case EQ: return a == b;
    case NE: return a != b;
    case LE: return a <= b;
    case LT: return a < b;
    case GT: return a > b;
    default: return a >= b;
  }
}

void PrintTo(const Row& r, std::ostream* os) { *os << "(" << r.l << "," << r.r << ")"; }

struct Pair {
  size_t la, ra;
  ARG op;
};

// The nested loop over both sides: L and R are the tuples taking part.
std::vector<Row> model(const Side& a, const Side& b, const std::vector<TID>& L, const std::vector<TID>& R,
                       const std::vector<Pair>& ps, ARG type) {
  std::vector<Row> out;
  std::vector<bool> lhit(a.n + 1), rhit(b.n + 1);
  for (TID l : L) {
    bool first = true;
    for (TID r : R) {
      bool ok = true;
      if (type != 518) {
        for (const Pair& p : ps) {
          const int64_t x = a.atts[p.la].v[l - 1], y = b.atts[p.ra].v[r - 1];
          if (x == 0 || y == 0 || !holds(x, y, p.op)) ok = false;
        }
      }
      if (!ok) continue;
      lhit[l] = rhit[r] = true;
      if (type == 517 && !first) continue;
      first = false;
      out.push_back({l, r});
    }
  }
  if (type == 514 || type == 516)
    for (TID l : L)
      if (!lhit[l]) out.push_back({l, 0});
  if (type == 515 || type == 516)
    for (TID r : R)
      if (!rhit[r]) out.push_back({0, r});
  std::sort(out.begin(), out.end());
  return out;
}

bool form_fits(ARG how, int form) {
  switch (how) {
    case 545: return form >= 529 && form <= 533;
    case 546: return form == 529 || form == 530 || form == 532;
    case 547: return form == 529 || form == 531 || form == 533;
    default: return form == 529;
  }
}

std::vector<TID> all_tuples(TID n) {
  std::vector<TID> v;
  for (TID t = 1; t <= n; t++) v.push_back(t);
  return v;
}

class RelJoin : public RelInTran {
 public:
  void begin() {
    ASSERT_GE(open_new(), 0);
    ASSERT_FALSE(rpu_is_status(rel_create_tran(0, XTYPE_ORDINARY, ISOLA_131, BASE_FIXED, PERM_READWRITE)));
    nat_ = rel_create_dom(163, 51);
    int_ = rel_create_dom(164, 51);
    nat2_ = rel_create_dom(163, 51);
    ASSERT_FALSE(rpu_is_status(nat_) || rpu_is_status(int_) || rpu_is_status(nat2_));
    jl_ = rel_create_att(0, 0, 66);
    jr_ = rel_create_att(0, 0, 66);
    jm_ = rel_create_sel();
    ASSERT_FALSE(rpu_is_status(jl_) || rpu_is_status(jr_) || rpu_is_status(jm_));
  }
  static CID colof(EID obj) { return rel_info_i(0, obj, WHAT_ATT_REL_COLS); }
  static CID maskof(EID sel) { return rel_info_i(0, sel, WHAT_SEL_MASK); }
  static CID dcol(DID d) { return rel_info_i(0, d, WHAT_DOM_REL_COLS); }
  static EID entity(DID dom, int64_t v) {
    if (v == 0 || dom == 0) return static_cast<EID>(v);
    const EID typ = dom_info(dcol(dom), 178);
    return typ == 164 ? static_cast<EID>(v) + INT_BIAS : static_cast<EID>(v) + 1;
  }
  // A permanent relation of n tuples.
  static Side make_side(TID n) {
    Side s{rel_create_rel(51), n, {}};
    EXPECT_FALSE(rpu_is_status(s.rel));
    const CID sel = rcol_get_temp(RPU_ETYPE_SEL);
    EXPECT_EQ(rel_allocate_and_change(s.rel, sel, n, 466), 0u);
    rcol_free_temp(sel);
    return s;
  }
  static AID add_att(Side& s, DID dom, std::vector<int64_t> vals) {
    const AID a = rel_create_att(s.rel, dom, 65);
    EXPECT_FALSE(rpu_is_status(a)) << st(a) << " dom " << dom;
    const CID c = colof(a);
    // The domain holds the entities, as a load would leave it.
    const CID ents = rcol_get_temp(RPU_ETYPE_SEL);
    for (TID t = 1; t <= s.n; t++) {
      const EID e = entity(dom, vals[t - 1]);
      rcol_assign1_user(c, 0, t, e);
      if (e != 0) rcol_ass1(ents, e, 1);
    }
    if (dom != 0 && !rcol_empty(ents)) {
      EXPECT_EQ(dom_subset(dcol(dom), 0, ents), 0);
    }
    rcol_free_temp(ents);
    s.atts.push_back(Att{a, dom, std::move(vals)});
    return a;
  }
  // A selection of the given tuples.
  static SID make_sel(const std::vector<TID>& ts) {
    const SID s = rel_create_sel();
    for (TID t : ts) rcol_ass1(maskof(s), t, 1);
    return s;
  }
  static std::vector<std::byte> pair_list(const std::vector<RPAIR>& ps, ARG what = 272) {
    std::vector<std::byte> b(rpairs_size(static_cast<ARG>(ps.size())));
    auto* p = reinterpret_cast<RPAIRS*>(b.data());
    p->argc = static_cast<ARG>(ps.size());
    p->what = what;
    for (size_t i = 0; i < ps.size(); i++) p->pairs[i] = ps[i];
    return b;
  }
  static RPAIRS* rp(std::vector<std::byte>& b) { return reinterpret_cast<RPAIRS*>(b.data()); }

  // The rows of a result in the form its code names.
  std::vector<Row> rows_of(int form, AID lpair, AID rpair, bool lgiven, bool rgiven) {
    std::vector<Row> out;
    const CID lc = lgiven ? colof(jl_) : 0, rc = rgiven ? colof(jr_) : 0;
    for (TID row : tuples(maskof(jm_))) {
      switch (form) {
        case 530: out.push_back({row, at(rc, row)}); break;
        case 531: out.push_back({at(lc, row), row}); break;
        case 532: out.push_back({row, at(rc, at(colof(lpair), row))}); break;
        case 533: out.push_back({at(lc, at(colof(rpair), row)), row}); break;
        default: out.push_back({at(lc, row), at(rc, row)}); break;
      }
    }
    std::sort(out.begin(), out.end());
    return out;
  }

  // Random relations against the model. Attributes 0-2 of each side share the
  // NATURAL domain (attribute 1 unique on the right, so that it can be a key;
  // attribute 2 unique on the left), attribute 3 is INTEGER and attribute 4
  // over a temporary NATURAL domain, both translated.
  // wide: larger relations over three values, equality pairs of the shared
  // domain only, so that two or three of them are fused.
  void random_rounds(uint32_t seed, int rounds, bool wide = false) {
    std::mt19937 rng(seed);
    const auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<uint32_t>(n)); };
    int forms[6] = {};
    for (int round = 0; round < rounds; round++) {
      const TID na = wide ? 20 + pick(30) : 1 + pick(9), nb = wide ? 20 + pick(30) : 1 + pick(9);
      Side a = make_side(na), b = make_side(nb);
      const auto vals = [&](TID n, bool unique) {
        std::vector<int64_t> v(n);
        for (TID k = 0; k < n; k++) v[k] = unique ? static_cast<int64_t>(k + 1) : (pick(5) == 0 ? 0 : 1 + pick(wide ? 3 : 4));
        if (unique) std::shuffle(v.begin(), v.end(), rng);
        return v;
      };
      for (Side* s : {&a, &b}) {
        const bool right = s == &b;
        add_att(*s, nat_, vals(s->n, false));
        add_att(*s, nat_, vals(s->n, right));
        add_att(*s, nat_, vals(s->n, !right));
        add_att(*s, right ? int_ : nat_, vals(s->n, false));
        add_att(*s, right ? nat2_ : nat_, vals(s->n, false));
      }
      const ARG type = 513 + static_cast<ARG>(pick(6));
      const ARG how = 545 + static_cast<ARG>(pick(4));
      const int npairs = type == 518 ? 1 : (wide ? 2 + pick(2) : 1 + pick(3));
      std::vector<Pair> ps;
      std::vector<RPAIR> rps;
      for (int k = 0; k < npairs; k++) {
        // Mostly equality pairs of the shared domain, so that keys, fusion
        // and the prefilter take part.
        Pair p{static_cast<size_t>(pick(5)), static_cast<size_t>(pick(5)),
               pick(3) == 0 ? static_cast<ARG>(1281 + pick(6)) : EQ};
        if (wide) p = Pair{static_cast<size_t>(k), static_cast<size_t>(k == 1 ? 0 : k), EQ};
        if (pick(2) == 0 && p.ra > 2) p.ra = static_cast<size_t>(pick(3));
        ps.push_back(p);
        rps.push_back(RPAIR{a.atts[p.la].id, b.atts[p.ra].id, 0, 0, p.op, 0});
      }
      std::vector<TID> L = all_tuples(na), R = all_tuples(nb);
      SID lsel = 0, rsel = 0;
      const auto subset = [&](std::vector<TID>& v) {
        std::vector<TID> keep;
        for (TID x : v)
          if (pick(3) != 0) keep.push_back(x);
        v = keep;
      };
      if (pick(3) == 0) {
        subset(L);
        lsel = make_sel(L);
      }
      if (pick(3) == 0) {
        subset(R);
        rsel = make_sel(R);
      }
      const bool lgiven = pick(4) != 0, rgiven = !lgiven || pick(3) != 0;
      auto sp = pair_list(rps);
      const int64_t objs = col_obj_cnt();
      const int form = rel_join(lgiven ? jl_ : 0, rgiven ? jr_ : 0, jm_, rp(sp), lsel, rsel, type, how);
      EXPECT_EQ(col_obj_cnt(), objs) << "temporaries left";
      std::string what = "seed " + std::to_string(seed) + " round " + std::to_string(round) + " type " +
                         std::to_string(type) + " how " + std::to_string(how) + " pairs";
      for (const Pair& p : ps) what += " " + std::to_string(p.la) + "/" + std::to_string(p.ra) + "/" + std::to_string(p.op);
      ASSERT_GE(form, 529) << what;
      ASSERT_LE(form, 533) << what;
      forms[form - 529]++;
      EXPECT_TRUE(form_fits(how, form)) << what << " form " << form;
      std::vector<Row> want = model(a, b, L, R, ps, type);
      std::vector<Row> got = rows_of(form, rps[0].fst, rps[0].snd, lgiven, rgiven);
      // A missing destination reads as 0: compare the sides that were given.
      for (auto* v : {&want, &got}) {
        for (Row& r : *v) {
          if (!lgiven && form != 530 && form != 532) r.l = 0;
          if (!rgiven && form != 531 && form != 533) r.r = 0;
        }
        std::sort(v->begin(), v->end());
      }
      std::string data = " given " + std::to_string(lgiven) + std::to_string(rgiven) + " sels " +
                       std::to_string(lsel != 0) + std::to_string(rsel != 0);
    for (const Pair& p : ps) {
      data += " L:";
      for (int64_t x : a.atts[p.la].v) data += " " + std::to_string(x);
      data += " R:";
      for (int64_t x : b.atts[p.ra].v) data += " " + std::to_string(x);
    }
    ASSERT_EQ(got, want) << what << " form " << form << data;
    }
    for (int f = 0; f < 5; f++) RecordProperty("form" + std::to_string(529 + f), forms[f]);
  }

  DID nat_ = 0, int_ = 0, nat2_ = 0;
  AID jl_ = 0, jr_ = 0;
  SID jm_ = 0;
};

}  // namespace

// A join runs on its caller's thread: under ThreadSanitizer fewer rounds.
TEST_F(RelJoin, AgainstNestedLoopModel) {
  begin();
  random_rounds(1, tsan_size(150, 40));
  random_rounds(4, tsan_size(40, 10), true);
}

TEST_F(RelJoin, AgainstNestedLoopModelFusingThreeFold) {
  harness_setenv("CP:512 RGF:3");
  get_parm_reset();
  begin();
  random_rounds(2, tsan_size(60, 20));
  random_rounds(3, tsan_size(40, 10), true);
  harness_setenv("CP:512");
  get_parm_reset();
}

namespace {

struct Refusal {
  const char* name;
  int rc;
  std::function<int()> call;
};

}  // namespace

// The refusals in the order they are checked: each row breaks one rule with
// everything after it broken too.
TEST_F(RelJoin, RefusalsInTheirOrder) {
  {
    std::vector<std::byte> none = pair_list({});
    EXPECT_EQ(rel_join(1, 2, 3, rp(none), 0, 0, 513, 545), RPU_E_NOT_ATTACHED);
  }
  begin();
  Side a = make_side(3), b = make_side(3), c = make_side(2);
  const AID a0 = add_att(a, nat_, {1, 2, 3}), b0 = add_att(b, nat_, {1, 2, 3}), c0 = add_att(c, nat_, {1, 2});
  const DID lob = rel_create_dom(161, 51);
  const AID alob = rel_create_att(a.rel, lob, 65);
  ASSERT_FALSE(rpu_is_status(alob));
  const AID perm_dst = rel_create_att(c.rel, 0, 66);
  auto ok = pair_list({{a0, b0, 0, 0, EQ, 0}});
  auto two = pair_list({{a0, b0, 0, 0, EQ, 0}, {a0, b0, 0, 0, LT, 0}});
  auto empty = pair_list({});
  auto kind = pair_list({{a0, b0, 0, 0, EQ, 0}}, 273);
  auto badop = pair_list({{a0, b0, 0, 0, 1287, 0}});
  auto lobpair = pair_list({{alob, b0, 0, 0, EQ, 0}});
  auto tworels = pair_list({{a0, b0, 0, 0, EQ, 0}, {c0, b0, 0, 0, EQ, 0}});
  auto noatt = pair_list({{a0, 99999, 0, 0, EQ, 0}});
  const std::vector<Refusal> rows = {
      {"type low", RPU_E_BAD_CODE, [&] { return rel_join(0, 0, 0, nullptr, 0, 0, 512, 545); }},
      {"type high", RPU_E_BAD_CODE, [&] { return rel_join(0, 0, 0, nullptr, 0, 0, 519, 545); }},
      {"mode of keys", RPU_E_BAD_CODE, [&] { return rel_join(0, 0, 0, nullptr, 0, 0, 513, 549); }},
      {"no list", RPU_E_BAD_ID, [&] { return rel_join(0, 0, 0, nullptr, 0, 0, 518, 545); }},
      {"empty list", RPU_E_EMPTY_LIST, [&] { return rel_join(0, 0, 0, rp(empty), 0, 0, 518, 545); }},
      {"cross of two pairs", RPU_E_NOT_ALLOWED, [&] { return rel_join(0, 0, 0, rp(two), 0, 0, 518, 545); }},
      {"list kind", RPU_E_BAD_CODE, [&] { return rel_join(0, 0, 0, rp(kind), 0, 0, 513, 545); }},
      {"no attribute", RPU_E_NO_ATT, [&] { return rel_join(0, 0, 0, rp(noatt), 0, 0, 513, 545); }},
      {"comparison", RPU_E_BAD_CODE, [&] { return rel_join(0, 0, 0, rp(badop), 0, 0, 513, 545); }},
      {"LOB", RPU_E_XLATE, [&] { return rel_join(0, 0, 0, rp(lobpair), 0, 0, 513, 545); }},
      {"two left relations", RPU_E_NOT_OF_REL, [&] { return rel_join(0, 0, 0, rp(tworels), 0, 0, 513, 545); }},
      {"no destination", -10533, [&] { return rel_join(0, 0, 0, rp(ok), 0, 0, 513, 545); }},
      {"same destination", RPU_E_ATT_TWICE, [&] { return rel_join(jl_, jl_, 0, rp(ok), 0, 0, 513, 545); }},
      {"permanent destination", RPU_E_NO_JOIN_READ, [&] { return rel_join(jl_, perm_dst, 0, rp(ok), 0, 0, 513, 545); }},
      {"no mask", RPU_E_BAD_ID, [&] { return rel_join(jl_, jr_, 0, rp(ok), 0, 0, 513, 545); }},
      {"relation as mask", RPU_E_BAD_ID, [&] { return rel_join(jl_, jr_, a.rel, rp(ok), 0, 0, 513, 545); }},
      {"left selection", RPU_E_NO_SEL, [&] { return rel_join(jl_, jr_, jm_, rp(ok), 99999, 0, 513, 545); }},
      {"right selection", RPU_E_NO_SEL, [&] { return rel_join(jl_, jr_, jm_, rp(ok), a.rel, 99999, 513, 545); }},
  };
  for (const Refusal& r : rows) EXPECT_EQ(r.call(), r.rc) << r.name;
  // A cross join may pair domains that could not meet otherwise.
  EXPECT_EQ(rel_join(jl_, jr_, jm_, rp(lobpair), 0, 0, 518, 548), 529);
}

// Codes of the forms: a one-pair inner join on a unique right side leaves
// the rows as the left tuples where the mode accepts it; empty inputs give
// an empty complete result.
TEST_F(RelJoin, ResultFormsByMode) {
  begin();
  Side a = make_side(4), b = make_side(3);
  const AID l = add_att(a, nat_, {1, 2, 2, 3}), r = add_att(b, nat_, {2, 3, 9});
  auto sp = pair_list({{l, r, 0, 0, EQ, 0}});
  const std::vector<Row> want = {{2, 1}, {3, 1}, {4, 2}};
  struct Case {
    ARG how;
    int form;
  } cases[] = {{545, 530}, {546, 530}, {547, 529}, {548, 529}};
  for (const Case& c : cases) {
    EXPECT_EQ(rel_join(jl_, jr_, jm_, rp(sp), 0, 0, 513, c.how), c.form) << c.how;
    EXPECT_EQ(rows_of(c.form, l, r, true, true), want) << c.how;
  }
  // With few key tuples against many matches the key side's lookup itself.
  Side big = make_side(8);
  const AID bl = add_att(big, nat_, {2, 2, 2, 3, 3, 3, 2, 1});
  auto bsp = pair_list({{bl, r, 0, 0, EQ, 0}});
  EXPECT_EQ(rel_join(jl_, jr_, jm_, rp(bsp), 0, 0, 513, 546), 532);
  EXPECT_EQ(rows_of(532, bl, r, true, true),
            (std::vector<Row>{{1, 1}, {2, 1}, {3, 1}, {4, 2}, {5, 2}, {6, 2}, {7, 1}}));
  const SID none = make_sel({});
  for (ARG type : {513u, 514u, 517u}) {
    EXPECT_EQ(rel_join(jl_, jr_, jm_, rp(sp), none, 0, type, 548), 529) << type;
    EXPECT_TRUE(tuples(maskof(jm_)).empty()) << type;
  }
  // Foreign-key mode: the left side is the key, rows are right tuples.
  const CID jmcol = maskof(jm_);
  auto fk = pair_list({{r, l, 0, 0, EQ, 0}});
  EXPECT_EQ(rel_join_i(colof(jl_), colof(jr_), jmcol, rp(fk), 0, 0, 513, 549), 531);
  EXPECT_EQ(rows_of(531, r, l, true, true), (std::vector<Row>{{1, 2}, {1, 3}, {2, 4}}));
}

// Character domains: LATIN-1 values translated into the NATIVE domain; an
// INTEGER side makes the NATURAL side translate.
TEST_F(RelJoin, TranslatedDomains) {
  begin();
  const DID native = rel_create_dom(169, 51), latin = rel_create_dom(171, 51);
  Side a = make_side(4), b = make_side(3);
  const AID la = rel_create_att(a.rel, latin, 65), nb = rel_create_att(b.rel, native, 65);
  const auto put = [](AID att, DID dom, TID t, const char* s) {
    VAL v{strlen(s), reinterpret_cast<const uint8_t*>(s)};
    const EID e = dom_ent1(dcol(dom), 194, &v);
    ASSERT_FALSE(rpu_is_status(e));
    rcol_assign1_user(colof(att), 0, t, e);
  };
  const char* lv[] = {"abc", "Abc", "xyz", "abc"};
  const char* rv[] = {"xyz", "abc", "q"};
  for (TID t = 1; t <= 4; t++) put(la, latin, t, lv[t - 1]);
  for (TID t = 1; t <= 3; t++) put(nb, native, t, rv[t - 1]);
  auto sp = pair_list({{la, nb, 0, 0, EQ, 0}});
  const int form = rel_join(jl_, jr_, jm_, rp(sp), 0, 0, 513, 548);
  EXPECT_EQ(form, 529);
  EXPECT_EQ(rows_of(form, la, nb, true, true), (std::vector<Row>{{1, 2}, {3, 1}, {4, 2}}));
  // A left outer join keeps the unmatched tuple once.
  EXPECT_EQ(rel_join(jl_, jr_, jm_, rp(sp), 0, 0, 514, 548), 529);
  EXPECT_EQ(rows_of(529, la, nb, true, true), (std::vector<Row>{{1, 2}, {2, 0}, {3, 1}, {4, 2}}));

  Side c = make_side(3), d = make_side(3);
  const AID nat = add_att(c, nat_, {1, 5, 7}), in = add_att(d, int_, {7, 1, 4});
  auto ni = pair_list({{nat, in, 0, 0, LT, 0}});
  EXPECT_EQ(rel_join(jl_, jr_, jm_, rp(ni), 0, 0, 513, 548), 529);
  EXPECT_EQ(rows_of(529, nat, in, true, true), (std::vector<Row>{{1, 1}, {1, 3}, {2, 1}}));
}

// A deadline already passed stops the prefilter and the column operations.
TEST_F(RelJoin, DeadlinePassed) {
  begin();
  Side a = make_side(4), b = make_side(4);
  const AID l0 = add_att(a, nat_, {1, 2, 3, 4}), l1 = add_att(a, nat_, {1, 1, 2, 2});
  const AID r0 = add_att(b, nat_, {1, 2, 3, 4}), r1 = add_att(b, nat_, {1, 2, 1, 2});
  auto one = pair_list({{l1, r1, 0, 0, EQ, 0}});
  auto two = pair_list({{l1, r1, 0, 0, EQ, 0}, {l0, r0, 0, 0, LE, 0}});
  rel_test_now = 1000;
  col_set_clock(rel_test_clock);
  ASSERT_EQ(rel_timeout(5), 0);
  EXPECT_EQ(rel_join(jl_, jr_, jm_, rp(two), 0, 0, 513, 548), 529);
  rel_test_now = 1010;
  EXPECT_EQ(rel_join(jl_, jr_, jm_, rp(two), 0, 0, 513, 548), -803);
  EXPECT_EQ(rel_join(jl_, jr_, jm_, rp(one), 0, 0, 514, 548), -803);
  ASSERT_EQ(rel_timeout(0), 0);
  EXPECT_EQ(rel_join(jl_, jr_, jm_, rp(one), 0, 0, 514, 548), 529);
  col_set_clock(nullptr);
}

// Translation into one domain: without adding, adding and marking, and
// into the second domain; the destination's domain follows the first two.
TEST_F(RelJoin, TranslateAttributes) {
  EXPECT_EQ(rel_xlate(1, 2, 3, 0, 0, 769), RPU_E_NOT_ATTACHED);
  begin();
  Side a = make_side(3), b = make_side(2);
  const AID sa = add_att(a, nat_, {1, 2, 3}), sb = add_att(b, int_, {2, 5});
  const AID dst = rel_create_att(0, 0, 65), nodom = add_att(a, 0, {1, 2, 3});
  const DID lob = rel_create_dom(161, 51);
  const AID alob = rel_create_att(a.rel, lob, 65);
  const auto dom_has = [](DID d, EID e) {
    const CID s = rcol_get_temp(RPU_ETYPE_SEL);
    dom_exist(s, dcol(d));
    const bool has = at(s, e) != 0;
    rcol_free_temp(s);
    return has;
  };
  EXPECT_EQ(rel_xlate(dst, sa, sb, 0, 0, 768), RPU_E_BAD_CODE);
  EXPECT_EQ(rel_xlate(dst, sa, nodom, 0, 0, 769), RPU_E_NO_DOM);
  EXPECT_EQ(rel_xlate(dst, sa, alob, 0, 0, 769), RPU_E_XLATE);
  EXPECT_EQ(rel_xlate(dst, sa, 99999, 0, 0, 769), RPU_E_NO_ATT);
  EXPECT_EQ(rel_xlate(dst, sa, sb, 99999, 0, 769), RPU_E_NO_SEL);

  EXPECT_EQ(rel_xlate(dst, sa, sb, 0, 0, 770), 0);
  EXPECT_EQ(values(colof(dst), 3), (std::vector<EID>{0, 2 + INT_BIAS, 0}));
  EXPECT_EQ(rel_info_i(0, dst, WHAT_ATT_REL_DOMS), int_);
  EXPECT_FALSE(dom_has(int_, 1 + INT_BIAS));
  EXPECT_EQ(at(rel_info_i(0, DOM_REL_GARBITS, WHAT_ATT_REL_COLS), int_), 0u);

  EXPECT_EQ(rel_xlate(dst, sa, sb, 0, 0, 769), 0);
  EXPECT_EQ(values(colof(dst), 3), (std::vector<EID>{1 + INT_BIAS, 2 + INT_BIAS, 3 + INT_BIAS}));
  EXPECT_TRUE(dom_has(int_, 1 + INT_BIAS));
  EXPECT_NE(at(rel_info_i(0, DOM_REL_GARBITS, WHAT_ATT_REL_COLS), int_), 0u);

  // 771 goes into the second domain whatever the table says.
  const AID dst2 = rel_create_att(0, 0, 65);
  EXPECT_EQ(rel_xlate(dst2, sb, sa, 0, 0, 771), 0);
  EXPECT_EQ(values(colof(dst2), 2), (std::vector<EID>{3, 6}));
  EXPECT_TRUE(dom_has(nat_, 6));
  EXPECT_EQ(at(rel_info_i(0, DOM_REL_GARBITS, WHAT_ATT_REL_COLS), nat_), 0u);
  EXPECT_EQ(rel_info_i(0, dst2, WHAT_ATT_REL_DOMS), 0u);
  // On a selection: only its tuples.
  const SID s = make_sel({3});
  EXPECT_EQ(rel_xlate(dst2, sa, sb, s, 0, 770), 0);
  EXPECT_EQ(values(colof(dst2), 3), (std::vector<EID>{0, 0, 3 + INT_BIAS}));
}

// Values mapped through a tuple mapping, onto the mapping itself only by
// value composition without a selection.
TEST_F(RelJoin, AttributeMaps) {
  EXPECT_EQ(rel_att_map(1, 2, 3, 0, 98), RPU_E_NOT_ATTACHED);
  begin();
  Side b = make_side(3);
  const AID e = add_att(b, nat_, {4, 5, 6});
  const AID t = rel_create_att(0, 0, 65), d = rel_create_att(0, 0, 66);
  const CID tc = colof(t);
  const EID map[] = {3, 1, 3, 2};
  for (TID r = 1; r <= 4; r++) rcol_assign1_user(tc, 0, r, map[r - 1]);
  EXPECT_EQ(rel_att_map(d, t, e, 0, 96), -304);
  EXPECT_EQ(rel_att_map(d, t, e, 0, 104), -304);
  EXPECT_EQ(rel_att_map(t, t, e, 0, 97), RPU_E_NOT_ALLOWED);
  const SID s = make_sel({1, 2});
  EXPECT_EQ(rel_att_map(t, t, e, s, 98), RPU_E_NOT_ALLOWED);
  EXPECT_EQ(rel_att_map(99999, t, e, 0, 98), RPU_E_NO_DST_ATT);
  EXPECT_EQ(rel_att_map(d, 99999, e, 0, 98), RPU_E_NO_SRC_ATT);
  EXPECT_EQ(rel_att_map(d, t, 99999, 0, 98), RPU_E_NO_SRC_ATT);

  EXPECT_EQ(rel_att_map(d, t, e, 0, 98), 0);
  EXPECT_EQ(values(colof(d), 4), (std::vector<EID>{7, 5, 7, 6}));
  EXPECT_EQ(rel_att_map(d, t, e, s, 98), 0);
  EXPECT_EQ(values(colof(d), 4), (std::vector<EID>{7, 5, 0, 0}));
  // Every other code reaches the column layer, but the limited refinement,
  // which needs a selection as its destination.
  for (ARG what : {97u, 99u, 100u, 102u, 103u}) EXPECT_NE(rel_att_map(d, t, e, 0, what), -304) << what;
  EXPECT_EQ(rel_att_map(d, t, e, 0, 101), RPU_E_NOT_ALLOWED);
  // Onto a mapping of its own (a function column): it then holds values of
  // e's domain.
  const AID f = rel_create_att(0, 0, 66);
  for (TID r = 1; r <= 4; r++) rcol_assign1_user(colof(f), 0, r, map[r - 1]);
  EXPECT_EQ(rel_att_map(f, f, e, 0, 98), 0);
  EXPECT_EQ(values(colof(f), 4), (std::vector<EID>{7, 5, 7, 6}));
  EXPECT_EQ(rel_info_i(0, f, WHAT_ATT_REL_DOMS), nat_);
}

// Index pair lists: permanent attributes only, and instance numbers bound to
// one relation per side on first use.
TEST_F(RelJoin, IndexPairListsBindInstances) {
  begin();
  Side a = make_side(2), b = make_side(2);
  const AID a0 = add_att(a, nat_, {1, 2}), a1 = add_att(a, nat_, {1, 2}), b0 = add_att(b, nat_, {1, 2});
  const AID temp = rel_create_att(0, 0, 65);
  const CID inst = rcol_get_temp(RPU_ETYPE_VAL20);
  auto ok = pair_list({{a0, b0, 1, 2, EQ, 0}, {a1, b0, 1, 2, LT, 0}}, 513);
  EXPECT_EQ(rel_valid_spec(rp(ok), 513, inst), 0);
  EXPECT_EQ(at(inst, 1), a.rel);
  EXPECT_EQ(at(inst, 2), b.rel);
  // Bound now: the same list passes again, a relation other than the bound
  // one does not.
  EXPECT_EQ(rel_valid_spec(rp(ok), 513, inst), 0);
  auto swapped = pair_list({{b0, a0, 1, 2, EQ, 0}}, 513);
  EXPECT_EQ(rel_valid_spec(rp(swapped), 513, inst), RPU_E_NOT_OF_REL);
  auto mixed = pair_list({{a0, b0, 3, 4, EQ, 0}, {a1, b0, 5, 4, EQ, 0}}, 513);
  EXPECT_EQ(rel_valid_spec(rp(mixed), 513, inst), RPU_E_NOT_OF_REL);
  auto unbound = pair_list({{a0, b0, 1, 2, EQ, 0}, {a1, b0, 6, 2, EQ, 0}}, 513);
  EXPECT_EQ(rel_valid_spec(rp(unbound), 513, inst), RPU_E_NOT_OF_REL);
  auto tmp = pair_list({{a0, temp, 1, 2, EQ, 0}}, 513);
  EXPECT_EQ(rel_valid_spec(rp(tmp), 513, inst), RPU_E_TEMP_REL_READ);
  EXPECT_EQ(rel_valid_spec(rp(ok), 518, inst), RPU_E_NOT_ALLOWED);
  EXPECT_EQ(rel_valid_spec(rp(ok), 513, 0), RPU_E_BAD_CODE);
  auto join = pair_list({{a0, b0, 0, 0, EQ, 0}});
  EXPECT_EQ(rel_valid_spec(rp(join), 513, 0), 0);
  rcol_free_temp(inst);
}

// A one-pair outer join between a permanent and a temporary domain keeps
// its type: the permanent side is translated into the temporary domain,
// adding values, and the column join keeps the unmatched tuples.
TEST_F(RelJoin, OuterJoinIntoTemporaryDomain) {
  begin();
  const DID tint = rel_create_dom(164, REL_CREATE_TEMPORARY);
  const RID trel = rel_create_rel(REL_CREATE_TEMPORARY);
  const AID tatt = rel_create_att(trel, tint, 65);
  ASSERT_FALSE(rpu_is_status(tatt));
  const int64_t tv[] = {5, 2, 2};
  const CID ents = rcol_get_temp(RPU_ETYPE_SEL);
  for (TID t = 1; t <= 3; t++) {
    rcol_assign1_user(colof(tatt), 0, t, static_cast<EID>(tv[t - 1]) + INT_BIAS);
    rcol_ass1(ents, static_cast<EID>(tv[t - 1]) + INT_BIAS, 1);
  }
  ASSERT_EQ(dom_subset(dcol(tint), 0, ents), 0);
  rcol_free_temp(ents);
  Side a = make_side(4);
  const AID pa = add_att(a, nat_, {2, 3, 5, 0});
  struct Case {
    RPAIR pair;
    ARG type;
    std::vector<Row> rows;
  } cases[] = {
      {{pa, tatt, 0, 0, EQ, 0}, 514, {{1, 2}, {1, 3}, {2, 0}, {3, 1}, {4, 0}}},
      {{tatt, pa, 0, 0, EQ, 0}, 515, {{0, 2}, {0, 4}, {1, 3}, {2, 1}, {3, 1}}},
      {{pa, tatt, 0, 0, LT, 0}, 516, {{1, 1}, {2, 1}, {3, 0}, {4, 0}, {0, 2}, {0, 3}}},
  };
  for (Case& c : cases) {
    auto sp = pair_list({c.pair});
    EXPECT_EQ(rel_join(jl_, jr_, jm_, rp(sp), 0, 0, c.type, 548), 529) << c.type;
    std::sort(c.rows.begin(), c.rows.end());
    EXPECT_EQ(rows_of(529, c.pair.fst, c.pair.snd, true, true), c.rows) << c.type;
  }
}

}  // namespace rjoin_test
