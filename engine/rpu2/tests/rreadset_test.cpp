// Read sets: what every read code records under each effective isolation in
// read-only and writing transactions, the refusals of rel_readset in their
// order, reading in parallel, a read whose relation access is refused, and
// the reads the layer records itself. Transactions cannot end yet: every
// test stops its databases as a crash would.
#include <cstring>
#include <map>
#include <ostream>

#include "engine/rpu2/tests/rel_fixture.h"

namespace rreadset_test {
namespace {

constexpr RID R = 129, SEL = 130, TEMP_REL = 131;
constexpr AID A = 1025, A2 = 1026, TEMP_ATT = 1027;
constexpr DID D = 1, TEMP_DOM = 2;

// What a transaction's generation holds in its read sets: the non-empty
// ATT_REL_TREADS and ATT_REL_VREADEQS entries and the ATT_REL_ALLBITS set.
struct Reads {
  std::map<AID, std::vector<TID>> t;
  std::map<AID, std::vector<EID>> v;
  std::vector<AID> all;
  bool operator==(const Reads&) const = default;
};
void PrintTo(const Reads& r, std::ostream* os) {
  const auto list = [os](const std::vector<uint64_t>& xs) {
    for (uint64_t x : xs) *os << " " << x;
  };
  for (const auto& [a, ts] : r.t) *os << " T" << a << ":", list(ts);
  for (const auto& [a, vs] : r.v) *os << " V" << a << ":", list(vs);
  *os << " all:", list(r.all);
}

class RelReadSet : public RelTest {
 protected:
  void TearDown() override {
    crash_close();
    RelTest::TearDown();
  }

  static void relation(RID rel, EID otype, std::vector<TID> mask) {
    rcol_ass1(rel_get_env()->rr_mask, rel, 1);
    rel_att_ass1(REL_REL_OTYPES, rel, otype);
    rel_att_ass1(REL_REL_MASKS, rel, sys_sel(mask));
  }
  static void domain(DID dom, EID otype, CID col) {
    rcol_ass1(rel_get_env()->dr_mask, dom, 1);
    rel_att_ass1(DOM_REL_OTYPES, dom, otype);
    rel_att_ass1(DOM_REL_COLS, dom, col);
  }

  // In the first generation: the permanent relation R over tuples 1-5 with
  // attributes A (on the string domain D) and A2, the selection SEL over
  // 2 and 4, and a temporary relation, attribute and domain. D's entities
  // 1-4 hold "d", "b", "a", "c", so value order and entity order differ; A
  // holds entities 1, 2, 3, 4, 2 at tuples 1-5.
  void add_objects() {
    rel_env_update(RPU_FIRST_GEN, 1);
    relation(R, OT_USER | OT_PERMANENT | OT_OWNED, {1, 2, 3, 4, 5});
    relation(SEL, 0, {2, 4});
    relation(TEMP_REL, OT_USER, {1});
    const CID dcol = dom_create(RPU_SCOPE_SYS, 169);
    EID ent = 1;
    for (const char* s : {"d", "b", "a", "c"}) {
      VAL v{std::strlen(s), reinterpret_cast<const uint8_t*>(s)};
      ASSERT_EQ(dom_ent1(dcol, 194, &v), ent++);
    }
    domain(D, OT_PERMANENT, dcol);
    domain(TEMP_DOM, 0, dom_create(RPU_SCOPE_SYS, 163));
    const CID acol = rcol_create(RPU_SCOPE_SYS, 19);
    TID t = 1;
    for (EID v : {1, 2, 3, 4, 2}) rcol_ass1(acol, t++, v);
    user_att(A, R, acol, OT_PERMANENT | OT_OWNED, D);
    user_att(A2, R, rcol_create(RPU_SCOPE_SYS, 19), OT_PERMANENT | OT_OWNED);
    user_att(TEMP_ATT, TEMP_REL, rcol_create(RPU_SCOPE_SYS, 19), 0);
    rel_env_update(0, 1);
  }
  // A new database with the objects, and a transaction begun on it.
  XID begin_on_new(ARG type, ARG isol, ARG base, ARG perm) {
    EXPECT_GE(open_new(), 0);
    add_objects();
    return rel_create_tran(0, type, isol, base, perm);
  }

  static CID col_of_att(AID a) {
    const EID c = rel_info_i(0, a, WHAT_ATT_REL_COLS);
    return rpu_is_status(c) || c == RPU_UNSET ? 0 : c;
  }
  static CID entry(CID col, TID t) {
    const EID v = col == 0 ? 0 : col_ent1(col, t);
    return rpu_is_status(v) || v == RPU_UNSET ? 0 : v;
  }
  // Each object with an entry in the column of system attribute holder,
  // and that entry.
  static std::vector<std::pair<TID, CID>> entries(AID holder) {
    std::vector<std::pair<TID, CID>> v;
    const CID col = col_of_att(holder);
    if (col == 0) return v;
    const CID s = rcol_get_temp(18);
    col_exist(s, col, 49);
    for (TID t : tuples(s))
      if (const CID c = entry(col, t); c != 0) v.emplace_back(t, c);
    rcol_free_temp(s);
    return v;
  }
  static Reads reads() {
    Reads r;
    for (auto [a, c] : entries(ATT_REL_TREADS))
      if (auto ts = tuples(c); !ts.empty()) r.t[a] = ts;
    for (auto [a, c] : entries(ATT_REL_VREADEQS))
      if (auto vs = tuples(c); !vs.empty()) r.v[a] = vs;
    if (const CID all = col_of_att(ATT_REL_ALLBITS); all != 0) r.all = tuples(all);
    return r;
  }
  static void clear_reads() {
    const auto empty = [](CID c) {
      for (TID t : tuples(c)) rcol_ass1(c, t, 0);
    };
    for (AID holder : {ATT_REL_TREADS, ATT_REL_VREADEQS})
      for (auto [a, c] : entries(holder)) empty(c);
    if (const CID all = col_of_att(ATT_REL_ALLBITS); all != 0) empty(all);
  }
};

using T = std::map<AID, std::vector<TID>>;
const std::vector<TID> kMask = {1, 2, 3, 4, 5};

// Every read code under every isolation, read-only and writing. The
// expected columns follow the recording steps: nothing under 133 or, read
// only, 129; under 129 a writing transaction records system attributes and
// forced reads only, and a forced whole read as the all-read bit; 131 keeps
// tuples; 132 adds the values read by equality and counts whole, unequal
// and range reads as reads of the whole attribute. SEL read as values is
// {2, 4}: "b" and "c".
TEST_F(RelReadSet, EveryCodeUnderEveryIsolation) {
  const Reads none;
  const Reads rel_and_atts{T{{REL_REL_MASKS, {R}}, {ATT_REL_RELS, {A, A2}}}, {}, {}};
  const Reads rel_only{T{{REL_REL_MASKS, {R}}}, {}, {}};
  const Reads dom{T{{DOM_REL_COLS, {D}}}, {}, {}};
  const Reads att{T{{REL_REL_MASKS, {R}}, {ATT_REL_COLS, {A}}}, {}, {}};
  const Reads whole{T{{A, kMask}}, {}, {}};
  const Reads allbit{{}, {}, {A}};
  const Reads sel{T{{A, {2, 4}}}, {}, {}};
  const Reads eq{T{{A, {2, 4, 5}}}, {}, {}};
  const Reads eq_vals{T{{A, {2, 4, 5}}}, {{A, {2, 4}}}, {}};
  struct Row {
    ARG what;
    EID obj;
    SID sel;
    Reads rw129, ro131, rw131, i132;  // 132: read-only and writing alike
  };
  const Row rows[] = {
      {113, R, 0, rel_and_atts, rel_and_atts, rel_and_atts,
       Reads{rel_and_atts.t, {{ATT_REL_RELS, {R}}}, {}}},
      {114, R, 0, rel_only, rel_only, rel_only, rel_only},
      {115, D, 0, dom, dom, dom, dom},
      {116, A, 0, att, att, att, att},
      {117, A, 0, none, whole, whole, allbit},
      {118, A, 0, allbit, whole, allbit, allbit},
      {119, A, SEL, none, sel, sel, sel},
      {119, A, 0, none, whole, whole, whole},
      {120, A, SEL, sel, sel, sel, sel},
      {120, A, 0, whole, whole, whole, whole},
      {121, A, SEL, none, eq, eq, eq_vals},
      {122, A, SEL, eq, eq, eq, eq_vals},
      {123, A, SEL, none, Reads{T{{A, {1, 3}}}, {}, {}}, Reads{T{{A, {1, 3}}}, {}, {}}, allbit},
      // "a" and "b"; "a"; "d"; "c" and "d".
      {124, A, SEL, none, Reads{T{{A, {2, 3, 5}}}, {}, {}}, Reads{T{{A, {2, 3, 5}}}, {}, {}}, allbit},
      {125, A, SEL, none, Reads{T{{A, {3}}}, {}, {}}, Reads{T{{A, {3}}}, {}, {}}, allbit},
      {126, A, SEL, none, Reads{T{{A, {1}}}, {}, {}}, Reads{T{{A, {1}}}, {}, {}}, allbit},
      {127, A, SEL, none, Reads{T{{A, {1, 4}}}, {}, {}}, Reads{T{{A, {1, 4}}}, {}, {}}, allbit},
  };
  enum Col { NONE, RW129, RO131, RW131, I132 };
  const struct {
    const char* name;
    ARG type, isol, base, perm;
    EID isola;
    Col col;
  } trans[] = {
      {"read-only 129", XTYPE_ORDINARY, ISOLA_129, BASE_VARYING, PERM_READONLY, ISOLA_129, NONE},
      {"read-only 131", XTYPE_ORDINARY, ISOLA_131, BASE_VARYING, PERM_READONLY, ISOLA_131, RO131},
      {"read-only 132", XTYPE_ORDINARY, ISOLA_132, BASE_VARYING, PERM_READONLY, ISOLA_132, I132},
      {"read-only fixed base (133)", XTYPE_ORDINARY, ISOLA_132, BASE_FIXED, PERM_READONLY, ISOLA_NONE, NONE},
      {"writing 129", XTYPE_ORDINARY, ISOLA_129, BASE_FIXED, PERM_READWRITE, ISOLA_129, RW129},
      {"writing 131", XTYPE_ORDINARY, ISOLA_131, BASE_FIXED, PERM_READWRITE, ISOLA_131, RW131},
      {"writing 132", XTYPE_ORDINARY, ISOLA_132, BASE_VARYING, PERM_READWRITE, ISOLA_132, I132},
      {"exclusive (133)", XTYPE_EXCLUSIVE, ISOLA_131, BASE_FIXED, PERM_READWRITE, ISOLA_NONE, NONE},
  };
  for (const auto& x : trans) {
    SCOPED_TRACE(x.name);
    ASSERT_FALSE(rpu_is_status(begin_on_new(x.type, x.isol, x.base, x.perm)));
    ASSERT_EQ(rel_get_env()->tran_isolation, x.isola);
    EXPECT_EQ(reads(), none);
    for (const Row& r : rows) {
      SCOPED_TRACE(testing::Message() << r.what << " sel " << r.sel);
      clear_reads();
      EXPECT_EQ(rel_readset(r.obj, r.sel, r.what), 0);
      const Reads* want[] = {&none, &r.rw129, &r.ro131, &r.rw131, &r.i132};
      EXPECT_EQ(reads(), *want[x.col]);
    }
    // Under 133 nothing is looked at, not even the object.
    if (x.isola == ISOLA_NONE) {
      EXPECT_EQ(rel_readset(TEMP_REL, 0, 113), 0);
      EXPECT_EQ(rel_readset(0, 0, 121), 0);
    }
  }
}

TEST_F(RelReadSet, RefusalsInTheirOrder) {
  ASSERT_EQ(rel_mount(path_.c_str(), 417), 0);
  EXPECT_EQ(rel_readset(R, 0, 200), RPU_E_NOT_ATTACHED);  // nobody attached
  ASSERT_GE(attach(), 0);
  EXPECT_EQ(rel_readset(R, 0, 200), RPU_E_BAD_CODE);
  EXPECT_EQ(rel_readset(R, 0, 114), RPU_E_NO_TRAN);
  ASSERT_FALSE(rpu_is_status(begin_on_new(XTYPE_ORDINARY, ISOLA_131, BASE_FIXED, PERM_READWRITE)));
  RPU_ENV* e = rel_get_env();
  const struct {
    const char* what;
    ARG code;
    EID obj;
    SID sel;
    int rc;
  } cases[] = {
      {"code below", 112, R, 0, RPU_E_BAD_CODE},
      {"code above", 128, R, 0, RPU_E_BAD_CODE},
      {"relation 0", 113, 0, 0, RPU_E_BAD_ID},
      {"relation not well formed", 114, RPU_UNSET, 0, RPU_E_BAD_ID},
      {"missing relation", 113, 200, 0, RPU_E_NO_REL},
      {"system relation", 114, ATT_REL, 0, RPU_E_NO_REL},
      {"a selection as relation", 114, SEL, 0, RPU_E_NO_REL},
      {"temporary relation", 113, TEMP_REL, 0, RPU_E_TEMP_REL_READ},
      {"temporary relation 114", 114, TEMP_REL, 0, RPU_E_TEMP_REL_READ},
      {"domain 0", 115, 0, 0, RPU_E_BAD_ID},
      {"missing domain", 115, 9, 0, RPU_E_NO_DOM},
      {"temporary domain", 115, TEMP_DOM, 0, RPU_E_TEMP_DOM_READ},
      {"attribute 0", 116, 0, 0, RPU_E_BAD_ID},
      {"missing attribute", 117, 1100, 0, RPU_E_NO_ATT},
      {"system attribute", 119, ATT_REL_COLS, 0, RPU_E_NO_ATT},
      {"temporary attribute", 119, TEMP_ATT, 0, RPU_E_TEMP_REL_READ},
      {"temporary attribute before its selection", 121, TEMP_ATT, 0, RPU_E_TEMP_REL_READ},
      {"no selection for 121", 121, A, 0, RPU_E_BAD_ID},
      {"no selection for 127", 127, A, 0, RPU_E_BAD_ID},
      {"missing selection", 119, A, 200, RPU_E_NO_SEL},
      {"system relation as selection", 120, A, KEY_REL, RPU_E_NO_SEL},
      {"user relation as selection", 121, A, R, RPU_E_BAD_ID},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(rel_readset(c.obj, c.sel, c.code), c.rc);
    EXPECT_EQ(reads(), Reads{});
  }
  // The transaction's state: a quiet period, bound to roll back, prepared,
  // ended; inside a statement reads are recorded.
  e->conn_quiet_f = 1;
  EXPECT_EQ(rel_readset(R, 0, 114), RPU_E_QUIET);
  e->conn_quiet_f = 0;
  const struct {
    EID atype;
    int rc;
  } states[] = {{AT_MUST_ROLLBACK, RPU_E_MUST_ROLLBACK}, {AT_PREPARED, RPU_E_PREPARED},
                {AT_MUST_ROLLBACK | AT_PREPARED, RPU_E_MUST_ROLLBACK}, {AT_ENDED, RPU_E_NO_TRAN},
                {AT_STATEMENT, 0}};
  for (const auto& s : states) {
    SCOPED_TRACE(s.atype);
    rel_set_atype(s.atype);
    EXPECT_EQ(rel_readset(R, 0, 114), s.rc);
    rel_clr_atype(s.atype);
  }
  EXPECT_EQ(reads(), (Reads{T{{REL_REL_MASKS, {R}}}, {}, {}}));
}

TEST_F(RelReadSet, ReadingInParallelRecordsNothing) {
  ASSERT_FALSE(rpu_is_status(begin_on_new(XTYPE_ORDINARY, ISOLA_132, BASE_FIXED, PERM_READWRITE)));
  rel_set_atype(AT_PARALLEL);
  for (ARG what = 113; what <= 127; what++) EXPECT_EQ(rel_readset(what <= 114 ? R : A, SEL, what), RPU_I_PARALLEL_READ) << what;
  EXPECT_EQ(rel_readset(TEMP_REL, 0, 113), RPU_I_PARALLEL_READ);  // before the object is looked at
  EXPECT_EQ(reads(), Reads{});
  rel_clr_atype(AT_PARALLEL);
  EXPECT_EQ(rel_readset(A, SEL, 121), 0);
  EXPECT_EQ(reads(), (Reads{T{{A, {2, 4, 5}}}, {{A, {2, 4}}}, {}}));
}

// Another connection holds R exclusively: the tuples read cannot be
// recorded safely, so the whole attribute counts as read; system attributes
// need no access.
TEST_F(RelReadSet, RefusedAccessRecordsTheWholeAttribute) {
  ASSERT_GE(open_new(), 0);
  add_objects();
  {
    RelLockGuard g(34);
    rdata.reduce_colent1s = 0;  // the connections take object access
  }
  const int other = attach();
  ASSERT_EQ(rel_access(R, REL_ACC_REL, REL_ACC_EXCL), 0);
  const int reader = attach();
  ASSERT_FALSE(rpu_is_status(rel_create_tran(0, XTYPE_ORDINARY, ISOLA_131, BASE_FIXED, PERM_READWRITE)));
  ASSERT_EQ(rel_get_env()->conn_keep_access_f, 1u);
  EXPECT_EQ(rel_readset(A, SEL, 119), 0);
  EXPECT_EQ(rel_readset(A, SEL, 124), 0);
  EXPECT_EQ(rel_readset(R, 0, 114), 0);
  EXPECT_EQ(reads(), (Reads{T{{REL_REL_MASKS, {R}}}, {}, {A}}));
  EXPECT_TRUE(tuples(rel_get_env()->conn_rels_access).empty());

  ASSERT_EQ(col_setdbcnum(static_cast<uint32_t>(other)), 0);
  ASSERT_EQ(rel_access(R, REL_ACC_REL, REL_ACC_RELEASE), 0);
  ASSERT_EQ(col_setdbcnum(static_cast<uint32_t>(reader)), 0);
  clear_reads();
  EXPECT_EQ(rel_readset(A2, SEL, 119), 0);
  EXPECT_EQ(reads(), (Reads{T{{A2, {2, 4}}}, {}, {}}));
  EXPECT_EQ(tuples(rel_get_env()->conn_rels_access), std::vector<TID>{R});
}

// The layer's own reads through rel_readset_i: a single tuple, an equality
// with one value, a system attribute read whole, a range over a domain
// without value order, an insertion, and nothing outside a transaction.
TEST_F(RelReadSet, TheLayersOwnReads) {
  ASSERT_GE(open_new(), 0);
  add_objects();
  rel_env_update(RPU_FIRST_GEN, 1);
  rel_readset_i(A, 0, 3, 119);
  rel_readset_i(ATT_REL_DEFAULTS, 0, 0, 117);
  EXPECT_EQ(reads(), Reads{});
  rel_env_update(0, 1);

  struct Step {
    AID att;
    EID val;
    ARG what;
  };
  const struct {
    const char* name;
    ARG isol, perm;
    bool lob;  // D a LOB domain: no value order
    std::vector<Step> steps;
    Reads want;
  } cases[] = {
      {"a tuple", ISOLA_131, PERM_READONLY, false, {{A, 3, 119}}, Reads{T{{A, {3}}}, {}, {}}},
      {"one value", ISOLA_132, PERM_READONLY, false, {{A, 2, 121}}, Reads{T{{A, {2, 5}}}, {{A, {2}}}, {}}},
      {"one value, forced", ISOLA_129, PERM_READWRITE, false, {{A, 4, 122}}, Reads{T{{A, {4}}}, {}, {}}},
      {"a system attribute whole, writing", ISOLA_129, PERM_READWRITE, false, {{ATT_REL_DEFAULTS, 0, 117}},
       Reads{{}, {}, {ATT_REL_DEFAULTS}}},
      {"a system attribute whole, read-only", ISOLA_131, PERM_READONLY, false, {{DOM_REL_DEFAULTS, 0, 117}},
       Reads{T{{DOM_REL_DEFAULTS, {D, TEMP_DOM}}}, {}, {}}},
      {"an insert's reads", ISOLA_132, PERM_READWRITE, false, {{REL_REL_MASKS, R, 119}, {ATT_REL_RELS, R, 121}},
       Reads{T{{REL_REL_MASKS, {R}}, {ATT_REL_RELS, {A, A2}}}, {{ATT_REL_RELS, {R}}}, {}}},
      {"a range without value order", ISOLA_131, PERM_READWRITE, true, {{A, 2, 125}}, Reads{{}, {}, {A}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_GE(open_new(), 0);
    add_objects();
    if (c.lob) {
      rel_env_update(RPU_FIRST_GEN, 1);
      domain(D, OT_PERMANENT, dom_create(RPU_SCOPE_SYS, 161));
      rel_env_update(0, 1);
    }
    ASSERT_FALSE(rpu_is_status(rel_create_tran(0, XTYPE_ORDINARY, c.isol, BASE_VARYING, c.perm)));
    for (const Step& s : c.steps) rel_readset_i(s.att, 0, s.val, s.what);
    EXPECT_EQ(reads(), c.want);
  }
  // An insertion reads the relation and its list of attributes.
  ASSERT_GE(open_new(), 0);
  add_objects();
  ASSERT_FALSE(rpu_is_status(rel_create_tran(0, XTYPE_ORDINARY, ISOLA_131, BASE_FIXED, PERM_READWRITE)));
  EXPECT_EQ(rel_allocate_and_change(R, 0, 1, 466), 6u);
  EXPECT_EQ(reads(), (Reads{T{{REL_REL_MASKS, {R}}, {ATT_REL_RELS, {A, A2}}}, {}, {}}));
  // The same reads when an assignment inserts, its attributes selected once.
  clear_reads();
  std::vector<std::byte> buf(rpairs_size(0));
  auto* none = reinterpret_cast<RPAIRS*>(buf.data());
  none->argc = 0;
  EXPECT_EQ(rel_assign_and_change(R, 0, 0, none, 466, 1), 0);
  const Reads after = reads();
  EXPECT_EQ(after.t.count(REL_REL_MASKS) ? after.t.at(REL_REL_MASKS) : std::vector<TID>{}, std::vector<TID>{R});
  EXPECT_EQ(after.t.count(ATT_REL_RELS) ? after.t.at(ATT_REL_RELS) : std::vector<TID>{}, (std::vector<TID>{A, A2}));
}

}  // namespace
}  // namespace rreadset_test
