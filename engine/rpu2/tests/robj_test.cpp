// Object information on the new database's system objects, selections by
// value and by object type, object and attach types, the public
// generations, the profile copy and its name tables.
#include <cstring>
#include <thread>

#include "engine/rpu2/tests/rel_fixture.h"
#include "engine/tst/tmutex.h"

namespace robj_test {
namespace {

// Checks object lookups, selections, type bits, public generations and the profile copy against
// known columns, mostly inside the first generation. Tests plant entries straight into columns
// with rcol_ass1, call the layer, then compare the tuples left in a temporary column with a list.
// Lists about system attributes come from atts_of, so they follow rel_sysatt_rel. Hand-planted
// generation entries and transaction numbers are put back before a test ends, because the
// fixture's closing steps run on the same database.
class RelObj : public RelTest {
 protected:
  static CID sel_of(std::initializer_list<TID> ts) {
    // Each listed tuple gets the entry 1, so a duplicate in the list changes nothing. The
    // temporary column is not freed here.
    const CID s = rcol_get_temp(18);
    for (TID t : ts) rcol_ass1(s, t, 1);
    return s;
  }
  // The system attributes of relation r among 1..last.
  static std::vector<TID> atts_of(RID r, AID last = RPU_NSYSATTS, bool ne = false) {
    std::vector<TID> v;
    // Ascending order matters: the result is compared element by element with tuples(). With ne
    // set the test flips, and the attributes of every other relation are kept.
    for (AID a = 1; a <= last; a++)
      if ((rel_sysatt_rel(a) == r) != ne) v.push_back(a);
    return v;
  }
};

TEST_F(RelObj, InformationOfTheSystemObjects) {
  RPU_ENV* e = start_in_first_gen();
  const CID amask = e->ar_mask;
  const EID size = col_info(amask, 35);
  struct Case {
    EID obj;
    ARG what;
    EID want;
  };
  // The sizes follow from the mask column's size. Code 282 multiplies by the attribute count in
  // floating point and truncates once at the end; code 283 multiplies before an integer division,
  // so a size of 4096 gives 409600 / 131072 = 3, where dividing first would give 0. Code 284 wants
  // the lowest attribute of the relation, hence front().
  const Case cases[] = {
      {REL_REL, 274, 10},
      {ATT_REL, 274, static_cast<EID>(atts_of(ATT_REL).size())},
      {ATT_REL, 281, 86},
      {ATT_REL, 282, static_cast<EID>(static_cast<double>(size) * atts_of(ATT_REL).size() / 131072.0)},
      {ATT_REL, 283, size * 100 / 131072},
      {REL_REL, 281, 12},
      {KEY_REL, 281, 0},
      {KEY_REL, 290, 1},
      {CON_REL, 290, 1},
      {ATT_REL, 290, ~EID{0}},
      {200, 290, ~EID{0}},
      {ATT_REL_COLS, 307, ATT_REL_COLS},
      {REL_REL, 280, 0},
      {ATT_REL, 284, atts_of(ATT_REL).front()},
      {DOM_REL, 284, atts_of(DOM_REL).front()},
      {30, 337, 83},
      {30, 341, 85},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.obj << " " << c.what);
    EXPECT_EQ(rel_info_i(0, c.obj, c.what), c.want);
  }
  for (EID r = 1; r <= RPU_NSYSRELS; r++) EXPECT_EQ(rel_info_i(0, r, 286), 1u) << r;
  for (EID a = 1; a <= RPU_NSYSATTS; a++) EXPECT_EQ(rel_info_i(0, a, 317), 1u) << a;
  // 129 and 1025 are one past 128 and 1024, the constants that codes 385 and 386 answer below.
  EXPECT_EQ(rel_info_i(0, 129, 286), 0u);
  EXPECT_EQ(rel_info_i(0, 1025, 317), 0u);
  EXPECT_EQ(rel_info_i(0, 1, 264), 0u);
  // The public entry: constants before any check, internal codes refused.
  EXPECT_EQ(e->tran, 0u);
  EXPECT_EQ(rel_info(0, 386), 1024u);
  EXPECT_EQ(rel_info(0, 385), 128u);
  // Statuses come back through an unsigned result, so the cast is needed to see the negative
  // number.
  EXPECT_EQ(static_cast<int64_t>(rel_info(ATT_REL, 232)), -10201);
  EXPECT_EQ(static_cast<int64_t>(rel_info(ATT_REL, 316)), -10201);
  EXPECT_EQ(static_cast<int64_t>(rel_info(0, 403)), -10201);
  EXPECT_EQ(rel_change_info(0, ATT_REL_COLS, 400), -10201);
}

TEST_F(RelObj, SelectionsByValue) {
  start_in_first_gen();
  // The value set holds REL_REL alone, the relation that the fatal message in the next test prints
  // as 4.
  const CID dst = rcol_get_temp(18), four = sel_of({REL_REL});
  // The fourth argument restricts which tuples are looked at, 0 meaning no restriction; the fifth
  // is the set of values to match.
  rel_select(dst, 0, ATT_REL_RELS, 0, four);
  EXPECT_EQ(tuples(dst), atts_of(REL_REL));
  rel_select_ne(dst, 0, ATT_REL_RELS, 0, four);
  EXPECT_EQ(tuples(dst), atts_of(REL_REL, RPU_NSYSATTS, true));
  rel_select1(dst, ATT_REL_RELS, 0, REL_REL);
  EXPECT_EQ(tuples(dst), atts_of(REL_REL));
  rel_select(dst, 0, ATT_REL_RELS, 0, 0);  // no values: the value 0
  EXPECT_TRUE(tuples(dst).empty());
  // Without the mask the tuples outside it count too.
  rcol_ass1(col_of(ATT_REL_RELS), 2000, REL_REL);
  // Tuple 2000 now holds REL_REL in the column but was never put in the attribute mask, so the
  // masked selection must still miss it.
  rel_select(dst, 0, ATT_REL_RELS, 0, four);
  EXPECT_EQ(tuples(dst), atts_of(REL_REL));
  // The arguments differ from rel_select: here the fourth is the value set and the fifth a single
  // value, used when the set is 0.
  rel_select_nomask(dst, 0, ATT_REL_RELS, 0, REL_REL);
  auto with = atts_of(REL_REL);
  with.push_back(2000);
  EXPECT_EQ(tuples(dst), with);
  rel_select_nomask(dst, 0, ATT_REL_RELS, four, 0);
  EXPECT_EQ(tuples(dst), with);
  // The target may be the selection.
  const CID sel = rcol_get_temp(18);
  for (TID t = 1; t <= 20; t++) rcol_ass1(sel, t, 1);
  rel_select(sel, 0, ATT_REL_RELS, sel, four);
  EXPECT_EQ(tuples(sel), atts_of(REL_REL, 20));
  // The previous call left only attributes of REL_REL in sel, so asking for unequal ones within it
  // leaves nothing.
  rel_select_ne(sel, 0, ATT_REL_RELS, sel, four);
  EXPECT_TRUE(tuples(sel).empty());
  rel_select_i(0, 0, ATT_REL_RELS, 0, 0, REL_REL, 1, 65);  // no target: nothing kept
}

TEST_F(RelObj, SelectionsByObjectType) {
  RPU_ENV* e = start_in_first_gen();
  struct Obj {
    AID att;
    TID tup;
    EID otype;
  };
  const Obj objs[] = {
      {GEN_REL_OTYPES, 2, 0x1200}, {GEN_REL_OTYPES, 3, 0x800}, {GEN_REL_OTYPES, 4, 0x400},
      {REL_REL_OTYPES, 200, 0x840C}, {REL_REL_OTYPES, 201, 0x40C}, {REL_REL_OTYPES, 202, 0xA},
      {REL_REL_OTYPES, 203, 0x20}, {REL_REL_OTYPES, 204, 0x8}, {REL_REL_OTYPES, 205, 0x400},
      {ATT_REL_OTYPES, 2000, 0xC}, {ATT_REL_OTYPES, 2001, 0xA}, {ATT_REL_OTYPES, 2002, 0x20},
      {ATT_REL_OTYPES, 2003, 0xA0}, {ATT_REL_OTYPES, 2004, 0x8},
      {DOM_REL_OTYPES, 20, 0x2004}, {DOM_REL_OTYPES, 21, 0x2104}, {DOM_REL_OTYPES, 22, 0x2044},
      {DOM_REL_OTYPES, 23, 0x4004}, {DOM_REL_OTYPES, 24, 0x44}, {DOM_REL_OTYPES, 25, 0x4040},
      {DOM_REL_OTYPES, 26, 0x2040}, {DOM_REL_OTYPES, 27, 0x2000},
  };
  // GEN_REL_OTYPES is itself used as the column, while the other type attributes are first
  // resolved with col_of.
  for (const Obj& o : objs) rcol_ass1(o.att == GEN_REL_OTYPES ? o.att : col_of(o.att), o.tup, o.otype);
  struct Case {
    RID rel;
    EID otype;
    std::vector<TID> want;
  };
  // A match can need more than the bit asked for. For REL_REL and 0x8, the types 0x840C, 0x40C and
  // 0xA qualify through a further 0x4 or 0x2, but a bare 0x8 (tuple 204) does not. For DOM_REL,
  // 0x2000 also needs 0x4, and 0x2044 then counts under 0x2000 and not under 0x40, while 0x2040
  // counts under 0x40. The planted tuples are in no mask yet, so the mask plays no part.
  const Case cases[] = {
      {GEN_REL, 0x200, {1, 2}}, {GEN_REL, 0x1000, {2}},           {GEN_REL, 0x800, {3}},
      {REL_REL, 0x8, {200, 201, 202}}, {REL_REL, 0x20, {203}},    {ATT_REL, 0x8, {2000, 2001}},
      {ATT_REL, 0x20, {2002, 2003}},   {DOM_REL, 0x2000, {20, 21, 22}}, {DOM_REL, 0x4000, {23}},
      {DOM_REL, 0x40, {24, 25, 26}},
  };
  // One target serves every case, so each selection must replace what the last one left.
  const CID dst = rcol_get_temp(18);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.rel << " " << std::hex << c.otype);
    rel_select_otype(dst, 0, c.rel, c.otype);
    EXPECT_EQ(tuples(dst), c.want);
  }
  // 0x40 is accepted for domains above but not for relations.
  EXPECT_FATAL(rel_select_otype(dst, 0, REL_REL, 0x40), "rel_select_otype\\(4 40\\): bad otype to select on\n");
  EXPECT_FATAL(rel_select_otype(dst, 0, KEY_REL, 0x8), "rel_select_otype\\(7 8\\): bad otype to select on\n");

  // Temporaries: type exactly 0x400, and objects in the mask without a type.
  rcol_ass1(e->rr_mask, 206, 1);
  rcol_ass1(e->ar_mask, 2005, 1);
  // Attribute 2000 is in the mask with type 0xC, which must keep it out of the temporaries; 2005
  // has no type and must be found.
  rcol_ass1(e->ar_mask, 2000, 1);
  rel_select_temps(dst, 0, REL_REL);
  // 205 qualifies by its type without being in the mask, 206 by being in the mask without a type.
  // 201 has 0x40C, which contains 0x400 but is not equal to it.
  EXPECT_EQ(tuples(dst), (std::vector<TID>{205, 206}));
  rel_select_temps(dst, 0, ATT_REL);
  EXPECT_EQ(tuples(dst), (std::vector<TID>{2005}));
  rel_select_temps(dst, 0, KEY_REL);  // no temporaries of keys: untouched
  EXPECT_EQ(tuples(dst), (std::vector<TID>{2005}));

  // Generations that are not garbage.
  const CID gmask = rel_mask_col(GEN_REL);
  rcol_ass1(gmask, 2, 1);
  rcol_ass1(gmask, 3, 1);
  rel_select_nongarb_gens(dst);
  // Generation 3 is in the mask too, but its type 0x800 keeps it out.
  EXPECT_EQ(tuples(dst), (std::vector<TID>{1, 2}));
  rcol_ass1(gmask, 2, 0);
  rcol_ass1(gmask, 3, 0);
  // No second public generation may stay for the dismount's collection.
  for (GID g : {2, 3, 4}) rcol_ass1(GEN_REL_OTYPES, g, 0);
}

TEST_F(RelObj, ObjectAndAttachTypes) {
  RPU_ENV* e = start_in_first_gen();
  const CID otypes = col_of(REL_REL_OTYPES);
  rcol_ass1(otypes, 200, 0x8);
  rel_set_otype(0, 200, REL_REL, 0x4);
  EXPECT_EQ(col_ent1(otypes, 200), 0xCu);
  // The change must show both in the column and in a lookup through the connection's environment.
  EXPECT_EQ(rel_env_lookup1(e, 0, 200, 273), 0xCu);
  rel_clr_otype(200, REL_REL, 0x8);
  EXPECT_EQ(col_ent1(otypes, 200), 0x4u);
  EXPECT_EQ(rel_env_lookup1(e, 0, 200, 273), 0x4u);
  rel_set_otype(0, 2000, ATT_REL, 0x20);
  EXPECT_EQ(rel_env_lookup1(e, 0, 2000, 305), 0x20u);
  // Object 0 stands for the current generation, here 1: 0x200 becomes 0x1200 in the column and in
  // the copy held in gen_otype.
  rel_set_otype(0, 0, GEN_REL, 0x1000);
  EXPECT_EQ(col_ent1(GEN_REL_OTYPES, 1), 0x1200u);
  EXPECT_EQ(e->gen_otype, 0x1200u);
  rel_clr_otype(0, GEN_REL, 0x1000);
  EXPECT_EQ(e->gen_otype, 0x200u);

  // Attach types of a hand-made transaction, from several connections.
  std::vector<std::thread> ts;
  std::vector<int> dbcs(4);
  for (int i = 0; i < 4; i++)
    ts.emplace_back([&, i] {
      // Each thread writes only its own element of the presized vector, so no lock is needed.
      dbcs[static_cast<size_t>(i)] = rel_attach(0);
      RPU_ENV* mine = rel_get_env();
      // Distinct transactions 10 to 13 give each thread its own tuple in the shared column. Every
      // round sets 0x5 and clears 0x1, so an update lost between threads would show as something
      // other than 0x4.
      mine->tran = 10 + static_cast<XID>(i);
      for (int k = 0; k < 50; k++) {
        rel_set_atype(0x4 | 0x1);
        rel_clr_atype(0x1);
        EXPECT_EQ(rel_get_CPG(), RPU_FIRST_GEN);
      }
      EXPECT_EQ(mine->tran_atype, 0x4u);
    });
  for (auto& t : ts) t.join();
  // Filled after the joins, from one thread, as a vector cannot take concurrent push_back calls.
  for (int n : dbcs) attached_.push_back(n);
  for (XID t = 10; t < 14; t++) EXPECT_EQ(col_ent1(TRAN_REL_ATYPES, t), 0x4u);
  e->tran = 15;
  e->tran_writebit = 1;
  rel_tran_make_readonly();
  EXPECT_EQ(e->tran_writebit, 0u);
  EXPECT_EQ(col_ent1(TRAN_REL_WRITEBITS, 15), 0u);
  EXPECT_TRUE(rel_tran_readonly(15));
  e->tran_xtype = 180;
  EXPECT_TRUE(rel_tran_loading());
  // Only the environment is set here, not the column. The later rel_set_atype(0x4) must therefore
  // store the whole combined value, parallel bit included.
  e->tran_atype = AT_PARALLEL;
  EXPECT_FATAL(rel_set_atype(8), "shouldn't be setting atype: mvupdate\n");
  EXPECT_FATAL(rel_clr_atype(8), "shouldn't be setting atype: mvupdate\n");
  rel_set_atype(0x4);  // other bits may change while parallel
  EXPECT_EQ(col_ent1(TRAN_REL_ATYPES, 15), AT_PARALLEL | 0x4);
  // The made-up transaction must not outlive the test on this connection.
  e->tran = 0;
}

TEST_F(RelObj, PublicGenerations) {
  start_in_first_gen();
  EXPECT_EQ(rel_get_IPG(), RPU_FIRST_GEN);
  EXPECT_EQ(rel_get_CPG(), RPU_FIRST_GEN);
  EXPECT_FATAL(
      {
        rcol_ass1(GEN_REL_OTYPES, 2, 0x1200);
        rel_get_IPG();
      },
      "rel_get_IPG\\(\\): more than one match\n");
  // Generations 1 and 2 are both public and not linked to each other, so there is no single
  // answer.
  EXPECT_FATAL(
      {
        rcol_ass1(GEN_REL_OTYPES, 2, 0x200);
        rel_get_CPG();
      },
      "rel_get_CPG\\(\\): more than one match\n");
  // Linked as successor and predecessor, the two are one chain again.
  rcol_ass1(GEN_REL_OTYPES, 2, 0x200);
  rcol_ass1(GEN_REL_SUCCS, 1, 2);
  rcol_ass1(GEN_REL_PREDS, 2, 1);
  // With the link in place, the first of the chain answers rel_get_IPG and the last answers
  // rel_get_CPG.
  EXPECT_EQ(rel_get_IPG(), 1u);
  EXPECT_EQ(rel_get_CPG(), 2u);
  // Generation 1 stops being public while 2 still names it as predecessor, so neither qualifies as
  // the first.
  EXPECT_FATAL(
      {
        rcol_ass1(GEN_REL_OTYPES, 1, 0x800);
        rel_get_IPG();
      },
      "rel_get_IPG\\(\\): no match \n");
  rcol_ass1(GEN_REL_OTYPES, 2, 0);
  rcol_ass1(GEN_REL_SUCCS, 1, 0);
}

TEST_F(RelObj, ProfileCopy) {
  ASSERT_EQ(rel_mount(path_.c_str(), 417), 0);
  RPU_PROF p{};
  // Mounted but not yet attached.
  EXPECT_EQ(rel_dump_prof(&p), -10105);
  ASSERT_GE(attach(), 0);
  {
    CorMutexGuard g(34);
    rprof.prof_update_count = 7;
    rprof.acc_units_gcd[9][8] = 3;
  }
  // A fill pattern makes bytes that the copy leaves unwritten differ in the memcmp below, which
  // covers the whole structure, padding included.
  std::memset(&p, 0xAB, sizeof p);
  EXPECT_EQ(rel_dump_prof(&p), 0);
  {
    CorMutexGuard g(34);
    EXPECT_EQ(std::memcmp(&p, &rprof, sizeof p), 0);
  }
  EXPECT_EQ(p.prof_update_count, 7u);
  EXPECT_EQ(p.acc_units_gcd[9][8], 3u);
  EXPECT_EQ(rel_get_env()->gen, RPU_FIRST_GEN);  // switched to the current public one
  rel_get_env()->tran = 3;
  // Any nonzero transaction refuses the copy.
  EXPECT_EQ(rel_dump_prof(&p), -10115);
  rel_get_env()->tran = 0;
}

TEST(RelNames, Tables) {
  const std::vector<std::string> levels = {"Pub   ", "Sysrel", "Trans ", "Cols  ", "Att   ",
                                           "Merge ", "Reclam", "Renumb", "Dom   ", "Dict  "};
  const std::vector<std::string> objs = {"GARCOLS", "COLS", "TRANS", "GENS", "RELS", "DOMS", "ATTS", "KEYS", "MV_DEPS"};
  const std::vector<std::string> rcs = {"Finish", "No work", "Visit", "Garbage", "Renum",
                                        "Not imp", "No acc", "Timeout", "Error"};
  const std::vector<std::string> ops = {"Gc init", "Gc fini", "Gc unit", "Commit ", "Tranend"};
  struct Table {
    const std::vector<std::string>* names;
    const char* (*fn)(ARG);
  };
  // The lambda adapts rel_gclevel_name to the table's function pointer type; having no capture, it
  // converts to one.
  const Table tables[] = {{&levels, [](ARG i) { return rel_gclevel_name(i); }},
                          {&objs, rel_prof_obj_name},
                          {&rcs, rel_prof_rc_name},
                          {&ops, rel_prof_op_name}};
  for (const Table& t : tables) {
    for (ARG i = 0; i < t.names->size(); i++) {
      // This must stop the test on null, since building a std::string from a null pointer is
      // undefined.
      ASSERT_NE(t.fn(i), nullptr) << i;
      EXPECT_EQ(std::string(t.fn(i)), (*t.names)[i]);
    }
    // The first index past the names and the largest ARG must both give null, so the bound check
    // has to hold over the full unsigned range.
    EXPECT_EQ(t.fn(static_cast<ARG>(t.names->size())), nullptr);
    EXPECT_EQ(t.fn(~ARG{0}), nullptr);
  }
}

}  // namespace
}  // namespace robj_test
