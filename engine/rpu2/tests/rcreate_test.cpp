// Creating objects in a transaction: the first objects of a new database
// with their numbers, type words, columns and marks; temporary objects and
// selections; a new attribute over existing tuples; the refusals in their
// order; a domain's full-text index built and dropped. Transactions cannot
// end yet: every test stops its database as a crash would.
#include <cstring>
#include <vector>

#include "engine/rpu2/tests/rel_fixture.h"

namespace rcreate_test {
namespace {

constexpr uint32_t QBD_REFS_FLAG = 0x02;
constexpr ARG INFO_SCOPE = 33, INFO_TYPE = 50, INFO_TUPLES = 36, INFO_NULLS = 38;

// A row whose code is the column layer's own.
constexpr int COLUMN_LAYER_CODE = 1;
constexpr int E_DOM_USED = -10502, E_DOM_DICT = -10503;

int st(EID x) { return static_cast<int>(static_cast<int64_t>(x)); }

class RelCreate : public RelTest {
 protected:
  void TearDown() override {
    crash_close();
    RelTest::TearDown();
  }
  void begin(ARG perm = PERM_READWRITE, ARG type = XTYPE_ORDINARY) {
    ASSERT_GE(open_new(), 0);
    ASSERT_FALSE(rpu_is_status(rel_create_tran(0, type, ISOLA_131, BASE_FIXED, perm)));
  }
  static EID info(EID obj, ARG what) { return rel_info_i(0, obj, what); }
  static EID col_of_att(AID a) { return info(a, WHAT_ATT_REL_COLS); }
  // The value of a system attribute held as a selection or a column of
  // tuples, read from the generation's column.
  static EID sysval(AID sysatt, TID tup) { return rcol_ent1(col_of_att(sysatt), tup); }
  // Domains answer no column information: their scope is in their stats.
  static uint32_t dom_scope(CID dom) {
    CSTATS cs{};
    col_stats_get(&cs, static_cast<uint32_t>(col_dbcnum()), dom, 0);
    const uint32_t sc = cs.oscope;
    col_stats_free(&cs);
    return sc;
  }
  static bool qbd_refs(CID col) {
    CSTATS cs{};
    col_stats_get(&cs, static_cast<uint32_t>(col_dbcnum()), col, 0);
    const bool f = (cs.cflag & QBD_REFS_FLAG) != 0;
    col_stats_free(&cs);
    return f;
  }
};

// The first objects made as database creation makes them: six permanent
// domains, a relation and an attribute over the second domain; then the
// other kinds of attribute and the temporary objects.
TEST_F(RelCreate, FirstObjectsOfANewDatabase) {
  begin();
  const ARG vtypes[] = {161, 163, 164, 165, 169, 169 | 0x40};
  for (DID d = 1; d <= 6; d++) {
    ASSERT_EQ(rel_create_dom(vtypes[d - 1], 51), d);
    EXPECT_EQ(info(d, WHAT_DOM_REL_OTYPES), OT_PERMANENT);
    const CID dc = info(d, WHAT_DOM_REL_COLS);
    ASSERT_NE(dc, 0u);
    EXPECT_EQ(dom_scope(dc), 1u);
    EXPECT_EQ(dom_info(dc, 178), static_cast<EID>(vtypes[d - 1] & ~0x40)) << d;
  }
  ASSERT_EQ(rel_create_rel(51), 129u);
  EXPECT_EQ(info(129, WHAT_REL_REL_OTYPES), OT_USER | OT_OWNED | OT_PERMANENT);
  const CID tusc = info(129, WHAT_REL_REL_TUSCS), mask = info(129, WHAT_REL_REL_MASKS);
  ASSERT_NE(tusc, 0u);
  ASSERT_NE(mask, 0u);
  EXPECT_NE(tusc, mask);
  for (CID c : {tusc, mask}) {
    EXPECT_EQ(rcol_info(c, INFO_SCOPE), 1u);
    EXPECT_EQ(rcol_info(c, INFO_TYPE), 18u);
  }

  ASSERT_EQ(rel_create_att(129, 2, 65), 1025u);
  EXPECT_EQ(info(1025, WHAT_ATT_REL_OTYPES), OT_OWNED | OT_PERMANENT);
  EXPECT_EQ(info(1025, WHAT_ATT_REL_RELS), 129u);
  EXPECT_EQ(info(1025, WHAT_ATT_REL_DOMS), 2u);
  EXPECT_EQ(sysval(ATT_REL_PERMBITS, 1025), 1u);

  // Each kind of attribute: entry type, scope and the value-coded mark.
  struct Case {
    RID rel;
    DID dom;
    ARG what;
    ARG etype, scope;
    bool qbd;
    EID otype;
  } cases[] = {
      {129, 2, 65, 19, 1, true, OT_OWNED | OT_PERMANENT},
      {129, 3, 65, 19, 1, true, OT_OWNED | OT_PERMANENT},
      {129, 4, 65, 19, 1, false, OT_OWNED | OT_PERMANENT},
      {129, 1, 65, 20, 1, false, OT_OWNED | OT_PERMANENT},  // a LOB domain: function column
      {129, 5, 66, 20, 1, false, OT_OWNED | OT_PERMANENT},
      {129, 0, 65, 19, 1, false, OT_OWNED | OT_PERMANENT},
      {0, 5, 65, 19, 3, false, 0},  // an attribute of no relation is temporary
      {0, 0, 66, 20, 3, false, 0},
  };
  for (const Case& c : cases) {
    OCPAIR p{};
    ASSERT_EQ(rel_create_att_and_info(&p, c.rel, c.dom, c.what), 0) << c.dom << " " << c.what;
    EXPECT_EQ(p.col, col_of_att(p.obj));
    EXPECT_EQ(rcol_info(p.col, INFO_TYPE), static_cast<EID>(c.etype)) << p.obj;
    EXPECT_EQ(rcol_info(p.col, INFO_SCOPE), static_cast<EID>(c.scope)) << p.obj;
    EXPECT_EQ(qbd_refs(p.col), c.qbd) << p.obj;
    EXPECT_EQ(info(p.obj, WHAT_ATT_REL_OTYPES), c.otype) << p.obj;
    EXPECT_EQ(info(p.obj, WHAT_ATT_REL_RELS), c.rel) << p.obj;
    EXPECT_EQ(info(p.obj, WHAT_ATT_REL_DOMS), c.dom) << p.obj;
    EXPECT_EQ(sysval(ATT_REL_PERMBITS, p.obj), c.scope == 1 ? 1u : 0u) << p.obj;
  }

  // Temporary objects: a relation without mask, a selection with one of
  // scope 3, a domain of scope 3, and an attribute of the relation.
  const RID trel = rel_create_rel(REL_CREATE_TEMPORARY);
  EXPECT_EQ(trel, 130u);
  EXPECT_EQ(info(trel, WHAT_REL_REL_OTYPES), OT_USER);
  EXPECT_EQ(value_or0(info(trel, WHAT_REL_REL_MASKS)), 0u);
  OCPAIR sp{};
  ASSERT_EQ(rel_create_sel_and_info(&sp), 0);
  EXPECT_EQ(sp.obj, 131u);
  EXPECT_EQ(info(sp.obj, WHAT_REL_REL_MASKS), sp.col);
  EXPECT_EQ(rcol_info(sp.col, INFO_SCOPE), 3u);
  EXPECT_EQ(rcol_info(sp.col, INFO_TYPE), 18u);
  EXPECT_EQ(info(sp.obj, WHAT_REL_REL_OTYPES), 0u);
  EXPECT_EQ(rel_create_sel(), 132u);
  const DID tdom = rel_create_dom(164, REL_CREATE_TEMPORARY);
  EXPECT_EQ(tdom, 7u);
  EXPECT_EQ(info(tdom, WHAT_DOM_REL_OTYPES), 0u);
  EXPECT_EQ(dom_scope(info(tdom, WHAT_DOM_REL_COLS)), 3u);
  const AID tatt = rel_create_att(trel, tdom, 65);
  ASSERT_FALSE(rpu_is_status(tatt));
  EXPECT_EQ(info(tatt, WHAT_ATT_REL_OTYPES), 0u);
  EXPECT_EQ(rcol_info(col_of_att(tatt), INFO_SCOPE), 3u);
  EXPECT_TRUE(qbd_refs(col_of_att(tatt)));
}

// A new attribute of a relation that has tuples covers them with null.
TEST_F(RelCreate, NewAttributeCoversExistingTuples) {
  begin();
  const RID rel = rel_create_rel(51);
  const AID first = rel_create_att(rel, 0, 65);
  ASSERT_FALSE(rpu_is_status(first));
  for (TID t = 1; t <= 3; t++) ASSERT_EQ(rel_allocate_and_change(rel, 0, 0, 465), t);
  const AID late = rel_create_att(rel, 0, 65);
  ASSERT_FALSE(rpu_is_status(late));
  const CID col = col_of_att(late);
  EXPECT_EQ(rcol_info(col, INFO_TUPLES), 3u);
  EXPECT_EQ(rcol_info(col, INFO_NULLS), 3u);
  EXPECT_EQ(values(col, 3), (std::vector<EID>{0, 0, 0}));
  // The relation's attributes as its generation sees them.
  const CID atts = rcol_get_temp(RPU_ETYPE_SEL);
  rel_atts(atts, 0, rel);
  EXPECT_EQ(tuples(atts), (std::vector<TID>{first, late}));
  rcol_free_temp(atts);
  EXPECT_EQ(rel_info_i(0, rel, 284), first);
}

// Every refusal of the creation paths in its order, and that a refused
// call leaves the system relations' masks as they were.
TEST_F(RelCreate, RefusalsInOrder) {
  ASSERT_EQ(st(rel_create_rel(51)), RPU_E_NOT_ATTACHED);
  ASSERT_GE(open_new(), 0);
  // Outside a transaction the transaction check answers, after the codes.
  EXPECT_EQ(st(rel_create_dom(160, 51)), RPU_E_BAD_CODE);
  EXPECT_LT(st(rel_create_dom(164, 51)), 0);
  EXPECT_LT(st(rel_create_sel()), 0);
  EXPECT_EQ(st(rel_create_att(0, 0, 64)), RPU_E_BAD_CODE);
  EXPECT_LT(st(rel_create_att(0, 0, 65)), 0);
  crash_close();
  begin();
  const DID pdom = rel_create_dom(164, 51), tdom = rel_create_dom(164, REL_CREATE_TEMPORARY);
  const RID prel = rel_create_rel(51), trel = rel_create_rel(REL_CREATE_TEMPORARY);
  ASSERT_FALSE(rpu_is_status(pdom) || rpu_is_status(tdom) || rpu_is_status(prel) || rpu_is_status(trel));
  const auto masks = [] {
    std::vector<std::vector<TID>> v;
    for (RID r : {REL_REL, ATT_REL, DOM_REL}) v.push_back(tuples(rel_info_i(0, r, WHAT_REL_REL_MASKS)));
    return v;
  };
  const auto before = masks();
  struct Case {
    const char* name;
    int rc;
    EID (*call)(DID pdom, DID tdom, RID prel, RID trel);
  } cases[] = {
      {"rel stype", RPU_E_BAD_CODE, [](DID, DID, RID, RID) { return rel_create_rel(52); }},
      {"dom stype", RPU_E_BAD_CODE, [](DID, DID, RID, RID) { return rel_create_dom(164, 48); }},
      {"dom view", RPU_E_BAD_CODE, [](DID, DID, RID, RID) { return rel_create_dom(164, 50); }},
      {"vtype low", RPU_E_BAD_CODE, [](DID, DID, RID, RID) { return rel_create_dom(160, 51); }},
      {"vtype high", RPU_E_BAD_CODE, [](DID, DID, RID, RID) { return rel_create_dom(177 | 0x40, 51); }},
      {"vtype before stype", RPU_E_BAD_CODE, [](DID, DID, RID, RID) { return rel_create_dom(0, 0); }},
      {"what low", RPU_E_BAD_CODE, [](DID d, DID, RID r, RID) { return rel_create_att(r, d, 64); }},
      {"what high", RPU_E_BAD_CODE, [](DID d, DID, RID r, RID) { return rel_create_att(r, d, 68); }},
      {"perm rel, temp dom", RPU_E_TEMP_DOM_READ, [](DID, DID t, RID r, RID) { return rel_create_att(r, t, 65); }},
      {"kind 67 on a relation", RPU_E_NOT_MATERIALIZED,
       [](DID, DID, RID r, RID p) { return rel_create_att(r, p, 67); }},
      {"kind 67 without rel", RPU_E_NOT_MATERIALIZED, [](DID, DID, RID, RID p) { return rel_create_att(0, p, 67); }},
      {"missing rel", RPU_E_NO_REL, [](DID, DID, RID, RID) { return rel_create_att(999, 0, 65); }},
      {"null pair", RPU_E_BAD_ID,
       [](DID d, DID, RID r, RID) { return static_cast<EID>(int64_t{rel_create_att_and_info(nullptr, r, d, 65)}); }},
      {"null sel pair", RPU_E_BAD_ID,
       [](DID, DID, RID, RID) { return static_cast<EID>(int64_t{rel_create_sel_and_info(nullptr)}); }},
      // The column layer refuses these value types: its code, nothing recorded.
      {"dom_create 162", COLUMN_LAYER_CODE, [](DID, DID, RID, RID) { return rel_create_dom(162, 51); }},
      {"dom_create 0x40 on 164", COLUMN_LAYER_CODE,
       [](DID, DID, RID, RID) { return rel_create_dom(164 | 0x40, REL_CREATE_TEMPORARY); }},
  };
  for (const Case& c : cases) {
    const EID r = c.call(pdom, tdom, prel, trel);
    if (c.rc == COLUMN_LAYER_CODE)
      EXPECT_TRUE(rpu_is_status(r) && st(r) < 0 && st(r) > -10000) << c.name << " " << st(r);
    else
      EXPECT_EQ(st(r), c.rc) << c.name;
  }
  EXPECT_EQ(masks(), before);
}

// Each alteration's effect on the type word or default, and its refusals in
// their order; a collection pass refuses the domain's collection classes.
TEST_F(RelCreate, AlterEffectsAndRefusals) {
  begin();
  const DID pdom = rel_create_dom(169, 51), tdom = rel_create_dom(164, REL_CREATE_TEMPORARY);
  const RID prel = rel_create_rel(51), trel = rel_create_rel(REL_CREATE_TEMPORARY);
  const AID patt = rel_create_att(prel, pdom, 65), tatt = rel_create_att(trel, tdom, 65);
  const CID dcol = info(pdom, WHAT_DOM_REL_COLS);
  for (const char* v : {"a", "b"}) {
    VAL val{std::strlen(v), reinterpret_cast<const uint8_t*>(v)};
    ASSERT_FALSE(rpu_is_status(dom_ent1(dcol, 194, &val)));
  }
  enum Obj { PDOM, TDOM, PREL, TREL, PATT, TATT, NONE };
  const EID objs[] = {pdom, tdom, prel, trel, patt, tatt, 999};
  struct Case {
    Obj obj;
    ARG what;
    EID aux;
    int rc;
    ARG code;   // what the effect is read through (0: none)
    EID bits;   // of the answer looked at
    EID value;  // expected under bits
  } cases[] = {
      {PDOM, 527, 0, RPU_E_BAD_CODE, 0, 0, 0},
      {PDOM, 538, 0, RPU_E_BAD_CODE, 0, 0, 0},
      {PDOM, 529, 0, RPU_E_NOT_ALLOWED, 0, 0, 0},
      {PDOM, 528, 0, 0, WHAT_DOM_REL_OTYPES, 0x6000, 0x2000},
      {PDOM, 530, 0, 0, WHAT_DOM_REL_OTYPES, 0x6000, 0x6000},
      {PDOM, 531, 0, 0, WHAT_DOM_REL_OTYPES, 0x6000, 0},
      {PREL, 532, 0, 0, WHAT_REL_REL_OTYPES, OT_8000, OT_8000},
      {PREL, 533, 0, 0, WHAT_REL_REL_OTYPES, OT_8000, 0},
      {PDOM, 528, 1, RPU_E_NOT_ALLOWED, WHAT_DOM_REL_OTYPES, 0x6000, 0},
      {PREL, 532, 1, RPU_E_NOT_ALLOWED, WHAT_REL_REL_OTYPES, OT_8000, 0},
      {TDOM, 528, 0, RPU_E_TEMP_DOM_READ, 0, 0, 0},
      {TDOM, 537, 0, RPU_E_TEMP_DOM_READ, 0, 0, 0},
      {TREL, 532, 0, RPU_E_TEMP_REL_READ, 0, 0, 0},
      {TATT, 536, 0, RPU_E_TEMP_REL_READ, 0, 0, 0},
      {PREL, 534, 0, RPU_E_NOT_MATERIALIZED, 0, 0, 0},
      {PREL, 535, 0, RPU_E_NOT_MATERIALIZED, 0, 0, 0},
      {PDOM, 537, 2, 0, WHAT_DOM_REL_DEFAULTS, ~EID{0}, 2},
      {PDOM, 537, 3, RPU_E_NOT_IN_DOMAIN, WHAT_DOM_REL_DEFAULTS, ~EID{0}, 2},
      {PDOM, 537, 0, 0, WHAT_DOM_REL_DEFAULTS, ~EID{0}, 0},
      {PATT, 536, 1, 0, WHAT_ATT_REL_DEFAULTS, ~EID{0}, 1},
      {PATT, 536, 7, RPU_E_NOT_IN_DOMAIN, WHAT_ATT_REL_DEFAULTS, ~EID{0}, 1},
  };
  for (const Case& c : cases) {
    const EID obj = objs[c.obj];
    EXPECT_EQ(st(rel_alter(obj, c.what, c.aux)), c.rc) << c.what << " on " << obj << " aux " << c.aux;
    if (c.code != 0) {
      EXPECT_EQ(value_or0(info(obj, c.code)) & c.bits, c.value) << c.what << " on " << obj;
    }
  }
  EXPECT_LT(st(rel_alter(objs[NONE], 528, 0)), 0);
  // Entity 0 is answered without looking at the domain.
  EXPECT_EQ(rel_check_eid_in_dom(999, 0), 0);
  EXPECT_EQ(rel_check_eid_in_dom(pdom, 2), 0);
  EXPECT_EQ(rel_check_eid_in_dom(pdom, 3), RPU_E_NOT_IN_DOMAIN);

  rpu_state_set_for_test(5);
  EXPECT_EQ(st(rel_alter(pdom, 528, 0)), RPU_E_BUSY);
  EXPECT_EQ(st(rel_alter(pdom, 530, 0)), RPU_E_BUSY);
  EXPECT_EQ(st(rel_alter(pdom, 531, 0)), RPU_E_BUSY);
  EXPECT_EQ(st(rel_alter(prel, 532, 0)), 0);
  rpu_state_set_for_test(4);
  EXPECT_EQ(value_or0(info(pdom, WHAT_DOM_REL_OTYPES)) & 0x6000, 0u);
}

// A view made with its own version (new, outdated, to be rebuilt in full,
// released), its attributes, dependencies on base attributes made by 534
// and 535, and its removal with them; a base is kept while a view depends
// on it.
TEST_F(RelCreate, MaterializedViewCreatedAlteredAndRemoved) {
  begin();
  const DID pdom = rel_create_dom(169, 51), tdom = rel_create_dom(169, REL_CREATE_TEMPORARY);
  const RID base = rel_create_rel(51), trel = rel_create_rel(REL_CREATE_TEMPORARY);
  const AID batt = rel_create_att(base, pdom, 65), tatt = rel_create_att(trel, 0, 65);
  ASSERT_EQ(rel_info_i(0, VER_REL, WHAT_REL_EMPTYMASK), 1u);
  // Another connection holds the number the view would get: refused, and
  // nothing is left of it.
  {
    RPU_ENV* ea = rel_get_env();
    const int a = attached_.front();
    ea->conn_keep_access_f = 1;  // the quiet period's hold of lock 10 stands in for access otherwise
    const std::vector<TID> rels = tuples(info(REL_REL, WHAT_REL_REL_MASKS));
    attach();
    ASSERT_EQ(rel_access(rels.back() + 1, 33, 21), 0);
    ASSERT_EQ(col_setdbcnum(static_cast<uint32_t>(a)), 0);
    EXPECT_EQ(st(rel_create_rel(50)), RPU_E_LOCKED);
    EXPECT_EQ(tuples(info(REL_REL, WHAT_REL_REL_MASKS)), rels);
    EXPECT_EQ(rel_info_i(0, VER_REL, WHAT_REL_EMPTYMASK), 1u);
    ea->conn_keep_access_f = 0;
  }
  const RID view = rel_create_rel(50);
  ASSERT_FALSE(rpu_is_status(view));
  EXPECT_EQ(info(view, WHAT_REL_REL_OTYPES), OT_MATERIALIZED);
  EXPECT_EQ(value_or0(info(view, WHAT_REL_REL_TUSCS)), 0u);
  const CID mask = info(view, WHAT_REL_REL_MASKS);
  ASSERT_NE(value_or0(mask), 0u);
  EXPECT_EQ(rcol_info(mask, INFO_TYPE), 18u);
  EXPECT_EQ(rcol_info(mask, INFO_SCOPE), 1u);
  const EID ver = info(view, WHAT_REL_REL_VERS);
  ASSERT_NE(value_or0(ver), 0u);
  EXPECT_EQ(info(view, WHAT_REL_REL_OWNEDBITS), 1u);
  EXPECT_EQ(col_ent1(VER_REL_MVS, ver), view);
  for (AID a : {VER_REL_OUTDATEBITS, VER_REL_FORCEFULLBITS}) EXPECT_EQ(col_ent1(a, ver), 1u) << a;
  EXPECT_EQ(value_or0(col_ent1(VER_REL_LOCKCONNP1S, ver)), 0u);
  EXPECT_EQ(rel_info_i(0, VER_REL, WHAT_REL_EMPTYMASK), 0u);

  // Its attributes: a value attribute and a reference to a permanent relation.
  OCPAIR va{}, ra{};
  ASSERT_EQ(rel_create_att_and_info(&va, view, pdom, 65), 0);
  EXPECT_EQ(info(va.obj, WHAT_ATT_REL_OTYPES), OT_MATERIALIZED);
  EXPECT_EQ(sysval(ATT_REL_PERMBITS, va.obj), 1u);
  EXPECT_EQ(rcol_info(va.col, INFO_SCOPE), 1u);
  ASSERT_EQ(rel_create_att_and_info(&ra, view, base, 67), 0);
  EXPECT_EQ(info(ra.obj, WHAT_ATT_REL_OTYPES), OT_MATERIALIZED | OT_0080);
  EXPECT_EQ(sysval(ATT_REL_DRELS, ra.obj), base);
  EXPECT_EQ(value_or0(info(ra.obj, WHAT_ATT_REL_DOMS)), 0u);
  EXPECT_EQ(rcol_info(ra.col, INFO_TYPE), 19u);
  EXPECT_EQ(st(rel_create_att(view, tdom, 65)), RPU_E_TEMP_DOM_READ);
  EXPECT_EQ(st(rel_create_att(view, trel, 67)), RPU_E_TEMP_REL_READ);
  EXPECT_EQ(st(rel_create_att(view, 0, 67)), RPU_E_NO_REL);

  // Dependencies: 534 a plain one, 535 an aggregating one over the domain.
  const int E_AUX_OF_VIEW = -10631;
  EXPECT_EQ(st(rel_alter(base, 534, batt)), RPU_E_NOT_MATERIALIZED);
  EXPECT_EQ(st(rel_alter(view, 534, va.obj)), E_AUX_OF_VIEW);
  EXPECT_EQ(st(rel_alter(view, 535, tatt)), RPU_E_TEMP_REL_READ);
  EXPECT_TRUE(rpu_is_status(rel_alter(view, 534, 999)));
  const EID dep = rel_alter(view, 534, batt), adep = rel_alter(view, 535, batt);
  ASSERT_FALSE(rpu_is_status(dep) || rpu_is_status(adep));
  EXPECT_EQ(tuples(info(MVD_REL, WHAT_REL_REL_MASKS)), (std::vector<TID>{dep, adep}));
  for (EID d : {dep, adep}) {
    EXPECT_EQ(sysval(MVD_REL_DEPRELS, d), view);
    EXPECT_EQ(sysval(MVD_REL_BASEATTS, d), batt);
    EXPECT_EQ(sysval(MVD_REL_BASERELS, d), base);
    const CID unapplied = sysval(MVD_REL_UNAPPLIED, d);
    EXPECT_EQ(rcol_info(unapplied, INFO_TYPE), 18u);
    EXPECT_EQ(rcol_info(unapplied, INFO_SCOPE), 1u);
    EXPECT_TRUE(rcol_empty(unapplied));
  }
  EXPECT_EQ(value_or0(sysval(MVD_REL_VIEW_BASIS, dep)), 0u);
  EXPECT_EQ(value_or0(sysval(MVD_REL_AGGRBITS, dep)), 0u);
  const CID basis = sysval(MVD_REL_VIEW_BASIS, adep);
  EXPECT_EQ(rcol_info(basis, INFO_TYPE), 20u);
  EXPECT_EQ(rcol_info(basis, INFO_SCOPE), 1u);
  EXPECT_EQ(sysval(MVD_REL_AGGRBITS, adep), 1u);
  EXPECT_EQ(sysval(MVD_REL_BASEDOMS, adep), pdom);

  // Removal: the base and its attribute are kept for the view; the view's
  // attributes go only with it.
  const int E_VIEW_DEPENDS = -10641;
  EXPECT_EQ(rel_remove(base, 33), E_VIEW_DEPENDS);
  EXPECT_EQ(rel_remove(batt, 34), E_VIEW_DEPENDS);
  EXPECT_EQ(rel_remove(va.obj, 34), RPU_E_NOT_ALLOWED);
  ASSERT_EQ(rel_remove(view, 33), 0);
  EXPECT_TRUE(rpu_is_status(rel_valid_usrrel(view, 64)));
  for (AID a : {va.obj, ra.obj}) EXPECT_TRUE(rpu_is_status(rel_valid_att(0, a, 64))) << a;
  EXPECT_TRUE(tuples(info(MVD_REL, WHAT_REL_REL_MASKS)).empty());
  EXPECT_FALSE(rpu_is_status(rcol_info(va.col, 34)));  // left to the column sweep
  EXPECT_EQ(rel_remove(batt, 34), 0);
  EXPECT_EQ(rel_remove(base, 33), 0);
}

// Inside a statement only the defaults of objects it made may be altered
// and only objects it made removed; rel_remove(0, 0) waits for its end.
TEST_F(RelCreate, InsideAStatementOnlyWhatItMade) {
  begin();
  const DID pdom = rel_create_dom(169, 51);
  const RID prel = rel_create_rel(51);
  const AID patt = rel_create_att(prel, pdom, 65);
  const RID view = rel_create_rel(50);
  rel_begin_statement_i();
  const DID ndom = rel_create_dom(169, 51);
  const AID natt = rel_create_att(prel, ndom, 65), gone = rel_create_att(prel, 0, 65);
  const RID trel = rel_create_rel(REL_CREATE_TEMPORARY);
  ASSERT_FALSE(rpu_is_status(ndom) || rpu_is_status(natt) || rpu_is_status(gone) || rpu_is_status(trel));
  struct Case {
    EID obj;
    ARG what;
    int rc;
  } alters[] = {
      {pdom, 528, RPU_E_IN_STATEMENT}, {ndom, 528, RPU_E_IN_STATEMENT}, {prel, 532, RPU_E_IN_STATEMENT},
      {view, 534, RPU_E_IN_STATEMENT}, {pdom, 537, RPU_E_IN_STATEMENT}, {patt, 536, RPU_E_IN_STATEMENT},
      {ndom, 537, 0},                  {natt, 536, 0},
  };
  for (const Case& c : alters)
    EXPECT_EQ(st(rel_alter(c.obj, c.what, c.what == 534 ? patt : 0)), c.rc) << c.what << " on " << c.obj;
  EXPECT_EQ(value_or0(info(prel, WHAT_REL_REL_OTYPES)) & OT_8000, 0u);
  EXPECT_EQ(value_or0(info(pdom, WHAT_DOM_REL_OTYPES)) & 0x6000, 0u);
  const Case removals[] = {
      {pdom, 35, RPU_E_IN_STATEMENT}, {patt, 34, RPU_E_IN_STATEMENT}, {prel, 33, RPU_E_IN_STATEMENT},
      {view, 33, RPU_E_IN_STATEMENT}, {0, 0, RPU_E_IN_STATEMENT},     {gone, 34, 0},
      {trel, 33, 0},
  };
  for (const Case& c : removals) EXPECT_EQ(rel_remove(c.obj, c.what), c.rc) << c.obj << " " << c.what;
  EXPECT_FALSE(rpu_is_status(rel_valid_usrrel(prel, 64)));
  EXPECT_EQ(info(view, WHAT_REL_REL_OTYPES), OT_MATERIALIZED);
  EXPECT_FALSE(rpu_is_status(rel_valid_att(0, patt, 64)));
  EXPECT_TRUE(rpu_is_status(rel_valid_att(0, gone, 64)));
  ASSERT_EQ(rel_end_statement_i(497), 0);
  EXPECT_EQ(rel_alter(prel, 532, 0), 0u);
  EXPECT_EQ(rel_remove(natt, 34), 0);
  EXPECT_EQ(rel_remove(0, 0), 0);
}

// Removal: argument codes, a domain in use until its attribute is gone, a
// temporary relation's columns removed at once and a permanent one's left.
TEST_F(RelCreate, RemoveChecksAndColumns) {
  begin();
  const DID pdom = rel_create_dom(164, 51), tdom = rel_create_dom(164, REL_CREATE_TEMPORARY);
  const RID prel = rel_create_rel(51), trel = rel_create_rel(REL_CREATE_TEMPORARY);
  const AID patt = rel_create_att(prel, pdom, 65), tatt = rel_create_att(trel, tdom, 65);
  const CID pcol = col_of_att(patt), tcol = col_of_att(tatt);
  const CID tdcol = info(tdom, WHAT_DOM_REL_COLS);
  const auto exists = [](CID c) { return !rpu_is_status(rcol_info(c, 34)); };
  struct Case {
    EID obj;
    ARG type;
    int rc;
  } refusals[] = {
      {0, 33, RPU_E_BAD_ID}, {pdom, 0, RPU_E_BAD_CODE}, {pdom, 32, RPU_E_BAD_CODE}, {pdom, 39, RPU_E_BAD_CODE},
      {pdom, 35, E_DOM_USED}, {tdom, 35, E_DOM_USED},
  };
  for (const Case& c : refusals) EXPECT_EQ(rel_remove(c.obj, c.type), c.rc) << c.obj << " " << c.type;
  EXPECT_LT(rel_remove(999, 33), 0);
  EXPECT_FALSE(rpu_is_status(rel_valid_obj(DOM_REL, pdom, 64)));

  ASSERT_EQ(rel_remove(trel, 33), 0);
  EXPECT_TRUE(rpu_is_status(rel_valid_usrrel(trel, 64)));
  EXPECT_TRUE(rpu_is_status(rel_valid_att(0, tatt, 64)));
  EXPECT_FALSE(exists(tcol));
  ASSERT_EQ(rel_remove(tdom, 35), 0);
  EXPECT_TRUE(rpu_is_status(rel_valid_obj(DOM_REL, tdom, 64)));
  EXPECT_TRUE(rpu_is_status(col_info(tdcol, 34)) || rpu_is_status(dom_info(tdcol, 178)));

  ASSERT_EQ(rel_remove(patt, 34), 0);
  EXPECT_TRUE(rpu_is_status(rel_valid_att(0, patt, 64)));
  EXPECT_TRUE(exists(pcol));  // left to the column sweep
  ASSERT_EQ(rel_remove(pdom, 35), 0);
  ASSERT_EQ(rel_remove(prel, 33), 0);
  EXPECT_TRUE(rpu_is_status(rel_valid_usrrel(prel, 64)));
}

// A relation's attributes are found by their relation: removing one
// temporary relation among others, its attributes interleaved with theirs,
// takes its own attributes and columns and leaves every other relation's
// attributes, columns, values and counts as they were.
TEST_F(RelCreate, RemovingATemporaryLeavesTheOthers) {
  begin();
  const DID dom = rel_create_dom(164, 51);
  const RID rels[] = {rel_create_rel(51), rel_create_rel(REL_CREATE_TEMPORARY), rel_create_rel(REL_CREATE_TEMPORARY),
                      rel_create_rel(51)};
  const RID gone = rels[1];
  std::vector<AID> atts[4];
  for (int round = 0; round < 3; round++)
    for (int r = 0; r < 4; r++) atts[r].push_back(rel_create_att(rels[r], r == 0 || r == 3 ? dom : 0, 65));
  const AID loose = rel_create_att(0, 0, 65);
  std::vector<CID> cols[4];
  for (int r = 0; r < 4; r++)
    for (const AID a : atts[r]) {
      ASSERT_FALSE(rpu_is_status(a));
      cols[r].push_back(col_of_att(a));
      rcol_ass1(cols[r].back(), 1, 7);
    }
  const CID loosecol = col_of_att(loose);
  rcol_ass1(loosecol, 2, 9);

  ASSERT_EQ(rel_remove(gone, 33), 0);
  EXPECT_TRUE(rpu_is_status(rel_valid_usrrel(gone, 64)));
  for (size_t i = 0; i < atts[1].size(); i++) {
    EXPECT_TRUE(rpu_is_status(rel_valid_att(0, atts[1][i], 64))) << atts[1][i];
    EXPECT_TRUE(rpu_is_status(rcol_info(cols[1][i], 34))) << cols[1][i];
  }
  for (const int r : {0, 2, 3}) {
    EXPECT_FALSE(rpu_is_status(rel_valid_usrrel(rels[r], 64))) << rels[r];
    EXPECT_EQ(info(rels[r], WHAT_REL_NATTS), 3u) << rels[r];
    for (size_t i = 0; i < atts[r].size(); i++) {
      const AID a = atts[r][i];
      EXPECT_FALSE(rpu_is_status(rel_valid_att(rels[r], a, 64))) << a;
      EXPECT_EQ(info(a, WHAT_ATT_REL_RELS), rels[r]) << a;
      EXPECT_EQ(col_of_att(a), cols[r][i]) << a;
      EXPECT_EQ(rcol_ent1(cols[r][i], 1), 7u) << a;
    }
  }
  EXPECT_FALSE(rpu_is_status(rel_valid_att(0, loose, 64)));
  EXPECT_EQ(rcol_ent1(loosecol, 2), 9u);
  // The domain is still used by the permanent relations' attributes.
  EXPECT_EQ(rel_remove(dom, 35), E_DOM_USED);
  // The second temporary goes the same way; the permanent ones stay.
  ASSERT_EQ(rel_remove(rels[2], 33), 0);
  for (const AID a : atts[2]) EXPECT_TRUE(rpu_is_status(rel_valid_att(0, a, 64))) << a;
  for (const int r : {0, 3}) EXPECT_EQ(info(rels[r], WHAT_REL_NATTS), 3u) << rels[r];
}

// rel_remove(0, 0) removes every temporary object and its columns and
// leaves the permanent ones; rel_empty_temps empties them in place.
TEST_F(RelCreate, TemporaryObjectsRemovedOrEmptied) {
  begin();
  const RID prel = rel_create_rel(51);
  const AID patt = rel_create_att(prel, 0, 65);
  const auto make_temps = [] {
    const DID tdom = rel_create_dom(169, REL_CREATE_TEMPORARY);
    const RID trel = rel_create_rel(REL_CREATE_TEMPORARY);
    const AID tatt = rel_create_att(trel, tdom, 65), free_att = rel_create_att(0, 0, 65);
    OCPAIR sp{};
    EXPECT_EQ(rel_create_sel_and_info(&sp), 0);
    rcol_ass1(sp.col, 3, 1);
    rcol_ass1(col_of_att(free_att), 2, 7);
    VAL v{1, reinterpret_cast<const uint8_t*>("x")};
    EXPECT_FALSE(rpu_is_status(dom_ent1(info(tdom, WHAT_DOM_REL_COLS), 194, &v)));
    return std::vector<EID>{tdom, trel, tatt, free_att, sp.obj};
  };
  std::vector<EID> t = make_temps();
  const CID dcol = info(t[0], WHAT_DOM_REL_COLS), acol = col_of_att(t[3]), scol = info(t[4], WHAT_REL_REL_MASKS);
  ASSERT_EQ(rel_empty_temps(), 0);
  EXPECT_FALSE(rpu_is_status(rel_valid_att(0, t[3], 64)));
  EXPECT_EQ(col_of_att(t[3]), acol);
  EXPECT_TRUE(rcol_empty(acol));
  EXPECT_TRUE(rcol_empty(scol));
  const CID ents = rcol_get_temp(18);
  dom_exist(ents, dcol);
  EXPECT_TRUE(rcol_empty(ents));
  rcol_free_temp(ents);

  ASSERT_EQ(rel_remove(0, 0), 0);
  for (EID o : {t[1], t[4]}) EXPECT_TRUE(rpu_is_status(rel_valid_usrrel(o, 64))) << o;
  for (EID o : {t[2], t[3]}) EXPECT_TRUE(rpu_is_status(rel_valid_att(0, o, 64))) << o;
  EXPECT_TRUE(rpu_is_status(rel_valid_obj(DOM_REL, t[0], 64)));
  EXPECT_TRUE(rpu_is_status(rcol_info(acol, 34)));
  EXPECT_TRUE(rpu_is_status(rcol_info(scol, 34)));
  EXPECT_FALSE(rpu_is_status(rel_valid_usrrel(prel, 64)));
  EXPECT_FALSE(rpu_is_status(rel_valid_att(0, patt, 64)));
  EXPECT_FALSE(rpu_is_status(rcol_info(col_of_att(patt), 34)));

  // A temporary attribute naming a permanent column is a damaged state.
  t = make_temps();
  rel_att_ass1(ATT_REL_COLS, t[3], rcol_create(RPU_SCOPE_SYS, 19), 1);
  EXPECT_FATAL(rel_empty_temps(), "rel_empty_temps\\(\\): col/dom [0-9]+ not temporary");
}

// A LOB domain of two documents gets a full-text index over a dictionary
// and a names domain, and loses it again; each refusal leaves the domains'
// classes as they were.
TEST_F(RelCreate, TextIndexBuiltAndDropped) {
  begin(PERM_READWRITE, XTYPE_EXCLUSIVE);
  const DID lob = rel_create_dom(161, 51), dict = rel_create_dom(170, 51), names = rel_create_dom(170, 51);
  const DID tdict = rel_create_dom(170, REL_CREATE_TEMPORARY), nat = rel_create_dom(163, 51);
  const CID lobcol = info(lob, WHAT_DOM_REL_COLS), dictcol = info(dict, WHAT_DOM_REL_COLS);
  for (const char* d : {"boat car", "zebra"}) {
    VAL v{std::strlen(d), reinterpret_cast<const uint8_t*>(d)};
    ASSERT_FALSE(rpu_is_status(dom_ent1(lobcol, 194, &v)));
  }
  const auto otype = [&](DID d) { return value_or0(info(d, WHAT_DOM_REL_OTYPES)); };
  const auto unchanged = [&] {
    EXPECT_EQ(otype(lob) & OT_TEXT, 0u);
    EXPECT_EQ(otype(dict) & OT_DICT, 0u);
    EXPECT_EQ(otype(names) & OT_NOGC, 0u);
    EXPECT_EQ(value_or0(info(lob, WHAT_DOM_REL_AUX)), 0u);
    EXPECT_EQ(dom_info(lobcol, 178), 161u);
  };
  struct Case {
    DID dom, dict, names;
    ARG type;
    int rc;
  } refusals[] = {
      {lob, tdict, 0, 0, RPU_E_TEMP_DOM_READ},   {lob, dict, tdict, 0, RPU_E_TEMP_DOM_READ},
      {lob, dict, 0, 208, RPU_E_NOT_ALLOWED},    {lob, dict, names, 211, RPU_E_NOT_ALLOWED},
      {lob, 0, 0, 0, RPU_E_NO_TEXT_INDEX},       {nat, 0, names, 0, RPU_E_NO_TEXT_INDEX},
      {nat, dict, 0, 209, -303},  // the column layer's own code
  };
  for (const Case& c : refusals) {
    EXPECT_EQ(rel_index_txt(c.dom, c.dict, c.names, c.type), c.rc) << c.dom << " " << c.dict << " " << c.type;
    unchanged();
  }
  EXPECT_LT(rel_index_txt(999, dict, 0, 0), 0);
  EXPECT_LT(rel_index_txt(lob, 999, 0, 0), 0);
  unchanged();
  rpu_state_set_for_test(5);
  EXPECT_EQ(rel_index_txt(lob, dict, names, 0), RPU_E_BUSY);
  rpu_state_set_for_test(4);
  rel_begin_statement_i();
  EXPECT_EQ(rel_index_txt(lob, dict, names, 0), RPU_E_IN_STATEMENT);
  ASSERT_EQ(rel_end_statement_i(498), 0);
  unchanged();

  ASSERT_EQ(rel_index_txt(lob, dict, names, 0), 0);
  EXPECT_EQ(otype(lob) & OT_TEXT, OT_TEXT);
  EXPECT_EQ(otype(dict) & OT_DICT, OT_DICT);
  EXPECT_EQ(otype(names) & OT_NOGC, OT_NOGC);
  EXPECT_EQ(otype(lob) & OT_ANY_PERMANENT, otype(nat) & OT_ANY_PERMANENT);
  EXPECT_EQ(info(lob, WHAT_DOM_REL_AUX), dict);
  EXPECT_EQ(dom_info(lobcol, 178), 162u);
  EXPECT_EQ(dom_info(lobcol, 187), dictcol);
  // The dictionary is in use while the index lives.
  EXPECT_EQ(rel_remove(dict, 35), E_DOM_DICT);

  EXPECT_EQ(rel_index_txt(lob, 0, names, 0), RPU_E_BAD_ID);
  EXPECT_EQ(otype(lob) & OT_TEXT, OT_TEXT);
  ASSERT_EQ(rel_index_txt(lob, 0, 0, 0), 0);
  EXPECT_EQ(otype(lob) & OT_TEXT, 0u);
  EXPECT_EQ(value_or0(info(lob, WHAT_DOM_REL_AUX)), 0u);
  EXPECT_EQ(dom_info(lobcol, 178), 161u);
  EXPECT_EQ(rel_index_txt(lob, 0, 0, 0), RPU_E_NO_TEXT_INDEX);
  EXPECT_EQ(rel_remove(dict, 35), 0);
}

// Only an exclusive transaction builds or drops a text index.
TEST_F(RelCreate, TextIndexNeedsExclusiveTransaction) {
  begin();
  const DID lob = rel_create_dom(161, 51), dict = rel_create_dom(170, 51);
  EXPECT_EQ(rel_index_txt(lob, dict, 0, 0), RPU_E_NEED_EXCLUSIVE);
  EXPECT_EQ(rel_index_txt(lob, 0, 0, 0), RPU_E_NEED_EXCLUSIVE);
  EXPECT_EQ(value_or0(info(lob, WHAT_DOM_REL_OTYPES)) & OT_TEXT, 0u);
}

}  // namespace
}  // namespace rcreate_test
