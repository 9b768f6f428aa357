#include <cstring>

#include "engine/cmp/tests/abtree_model.h"

namespace {

TEST_F(AbtreeTest, CreateGivesTheFewestLevels) {
  const ELT F = CON_FANOUT;
  struct Case {
    ELT fanout, elts;
    std::vector<ELT> kids;  // slots of the root's children; empty: one node
  };
  const Case cases[] = {
      {F, 1, {}},
      {F, F, {}},
      {F, F + 1, {65535, 65535}},
      {F, 2 * F + 1, {F, 65535, 65535}},
      {4, 17, {8, 9}},
      {5, 26, {13, 13}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "F " << c.fanout << " elts " << c.elts);
    con_set_fanout(static_cast<PELT>(c.fanout));
    VID cv = make_vector(c.elts, 0);
    EXPECT_EQ(cv->vtype, CONNECT_TYPE);
    EXPECT_EQ(cv->xrefs, 0u);
    EXPECT_EQ(con_size(cv), c.elts);
    if (c.kids.empty()) {
      EXPECT_EQ(cv->physlen - 2, c.elts);
    } else {
      ASSERT_EQ(cv->physlen - 2, c.kids.size());
      for (PELT s = 1; s <= c.kids.size(); s++) {
        VID k = slot_of(cv, s);
        EXPECT_EQ(k->vtype, CONNECT_TYPE);
        EXPECT_EQ(con_size(k), c.kids[s - 1]);
      }
    }
    std::vector<Seg> model(c.elts, Seg{0, 0, 0});
    if (c.fanout < 100) check(cv, model);
    vec_release(holder_);
  }
}

// A small tree byte for byte: node header, count map, element 2, slots.
TEST_F(AbtreeTest, SmallTreeLayout) {
  VID cv = make_vector(3, 0);
  std::vector<VID> segs;
  for (VID s = con_get_first_seg(cv); s; s = con_it_next_seg(s)) {
    map_createf(s, 1, segs.size() + 7, 1);
    con_update(s, 100 + segs.size(), 0);
    segs.push_back(s);
    s->inuse++;  // kept for the check below
  }
  ASSERT_EQ(segs.size(), 3u);
  const BYTE* node = reinterpret_cast<const BYTE*>(getaddr(cv));
  UINT word;
  std::memcpy(&word, node, 4);
  EXPECT_EQ(word & 0x07ffffff, 5u | (12u << 20) | (3u << 25));  // 5 elements, connect, 8-byte
  UBINT elts[6];
  std::memcpy(elts, node, sizeof elts);
  VID cm = vec_get1(cv, 1);
  EXPECT_EQ(elts[1], uelt_child(cm->vframe, cm->voffs, MAP_TYPE).ueltval);
  EXPECT_EQ(elts[2], 0u);  // no index map
  for (PELT s = 0; s < 3; s++)
    EXPECT_EQ(elts[3 + s], uelt_child(segs[s]->vframe, segs[s]->voffs, MAP_TYPE).ueltval) << s;
  freeaddr(cv);
  const BYTE* map = reinterpret_cast<const BYTE*>(getaddr(cm));
  const BYTE want[16] = {3, 0, 0x50, static_cast<BYTE>(0x04 | (map[3] & 0xf8)), 100, 0, 0, 0, 101, 0, 0, 0, 102, 0, 0, 0};
  EXPECT_EQ(std::memcmp(map, want, 16), 0);
  freeaddr(cm);
  cm->inuse--;
  for (VID s : segs) s->inuse--;
  vec_release(holder_);
}

TEST_F(AbtreeTest, RandomOperationsMatchTheModel) { run_model(1, 3); }

// Splits, bulk insertion and merges at the full fan-out.
TEST_F(AbtreeTest, ShapesAtTheFullFanout) {
  const PELT F = CON_FANOUT;
  auto kids = [&](CVID cv) {
    std::vector<UINT> n;
    for (PELT s = 1; s <= cv->physlen - 2; s++) n.push_back(con_size(slot_of(cv, s)));
    return n;
  };
  {  // one slot into a full root: the root grows and splits in halves
    VID cv = make_vector(F, 0);
    VID v = cv;
    PELT slot = F + 1;
    con_bt_insert(&v, &slot, 1);
    EXPECT_EQ(slot, 65535u);
    EXPECT_EQ(kids(cv), (std::vector<UINT>{65535, 65535}));
    while (v->xrefs) freeaddr(v);
    v->inuse--;
    vec_release(holder_);
  }
  {  // 2F + 1 slots after the last slot of a full node
    VID cv = make_vector(F, 0);
    VID v = cv;
    PELT slot = F + 1;
    con_bt_insert(&v, &slot, 2 * ELT{F} + 1);
    EXPECT_EQ(kids(cv), (std::vector<UINT>{F, F, 65535, 65535}));
    EXPECT_EQ(slot, 1u);
    EXPECT_EQ(v, slot_of(cv, 2));
    while (v->xrefs) freeaddr(v);
    v->inuse--;
    vec_release(holder_);
  }
  for (ELT extra : {0u, 1u}) {  // neighbours of F (merged) and F + 1 (kept) slots
    VID cv = make_vector(F + 1 + extra, 0);
    ASSERT_EQ(kids(cv), (std::vector<UINT>{65535, UINT(65535 + extra)}));
    VID leaf = slot_of(cv, 1);
    con_bt_delete(&leaf, 3, 1);
    const std::vector<UINT> want = extra ? std::vector<UINT>{65534, 65536} : std::vector<UINT>{F};
    EXPECT_EQ(kids(cv), want);
    vec_release(holder_);
  }
}

// A split at a small odd fan-out keeps both halves: one or two slots put at
// each place of a full node of five, then every node's slots, counts and
// segment values checked against the model. Seven slots split unevenly: the
// old node keeps the smaller half.
TEST_F(AbtreeTest, SplitAtAnOddFanoutKeepsBothHalves) {
  con_set_fanout(5);
  for (PELT m : {1u, 2u})
    for (PELT at = 1; at <= 6; at++) {
      SCOPED_TRACE(testing::Message() << m << " slots at " << at);
      VID cv = make_vector(0, 0);
      cv->inuse++;
      {
        PELT one = 1;
        VID v = cv;
        con_bt_insert(&v, &one, 5);
        while (v->xrefs) freeaddr(v);
        v->inuse--;
      }
      std::vector<Seg> model;
      VID s = seg_at(cv, 0);
      for (MVAL i = 1; i <= 5; i++) {
        map_createf(s, 1, i, 1);
        con_update(s, 10 * i, 0);
        model.push_back({i, 10 * i, 0});
        s = i < 5 ? con_it_next_seg(s) : (con_free_seg(s), nullptr);
      }
      check(cv, model);
      VID leaf = cv;
      PELT slot = at;
      con_bt_insert(&leaf, &slot, m);
      while (leaf->xrefs) freeaddr(leaf);
      leaf->inuse--;
      for (PELT k = 0; k < m; k++) {
        VID n = seg_at(cv, at - 1 + k);
        ASSERT_EQ(n->vtype, ATOMIC_TYPE);
        map_createf(n, 1, 99 - k, 1);
        con_update(n, 7 + k, 0);
        con_free_seg(n);
        model.insert(model.begin() + (at - 1 + k), Seg{99 - k, 7 + k, 0});
      }
      check(cv, model);
      // The root split into two leaves: three and three, or three and four.
      ASSERT_EQ(cv->physlen - 2, 2u);
      EXPECT_EQ(con_size(slot_of(cv, 1)), 3u);
      EXPECT_EQ(con_size(slot_of(cv, 2)), 3u + (m - 1));
      cv->inuse--;
      vec_release(holder_);
    }
}

// A tree of maps written, dismounted and remounted reads back equal; a map
// turned into a connect vector keeps its values and element size.
TEST_F(AbtreeTest, TreeSurvivesARemount) {
  con_set_fanout(4);
  VID cv = make_vector(11, 1);
  std::vector<Seg> model;
  for (VID s = con_get_first_seg(cv); s; s = con_it_next_seg(s)) {
    Seg g{model.size() + 300, 1000 * model.size(), model.size()};
    map_createf(s, 1, g.id, 1);
    con_update(s, g.cnt, g.ones);
    model.push_back(g);
  }
  insertelt(holder_, 2, 1);
  VID plain = vec_get(holder_, 2);
  map_createf(plain, 5, 0x1234, 1);
  VID seg = vec2con(plain);
  EXPECT_EQ(map_get(seg, 5), 0x1234u);
  con_free_seg(seg);
  cv->inuse--;
  plain->inuse--;
  holder_->inuse--;
  remount();
  holder_ = vec_get1(root(), 2);
  cv = vec_get(holder_, 1);
  check(cv, model);
  plain = vec_get(holder_, 2);
  EXPECT_EQ(plain->vtype, CONNECT_TYPE);
  EXPECT_EQ(con_length(plain), 5u);
  EXPECT_EQ(getcmpelt(plain, 2), 2u);
  seg = con_get_first_seg(plain);
  EXPECT_EQ(seg->eltsiz, 2u);
  for (ELT e = 1; e <= 5; e++) EXPECT_EQ(map_get(seg, e), 0x1234u);
  con_free_seg(seg);
  cv->inuse--;
  plain->inuse--;
  vec_release(holder_);
}

}  // namespace

namespace {

TEST_F(AbtreeTest, NodesMoveRaw) {
  con_set_fanout(4);
  VID cv = make_vector(8, 0);
  VID a = vec_get1(cv, 3), b = vec_get1(cv, 4);
  ASSERT_EQ(a->vtype, CONNECT_TYPE);
  ASSERT_EQ(b->physlen, 6u);
  for (PELT s = 1; s <= 4; s++) {
    VID k = vec_get1(a, s + 2);
    vec_atomic(k, 10 + s);
    k->inuse--;
  }
  vec_move_range(b, a, 3, 4, 2);
  for (PELT e = 3; e <= 6; e++) {
    EXPECT_EQ(getcmpelt(a, e), e == 3 || e == 6 ? 10u + e - 2 : 0u) << e;
    EXPECT_EQ(getcmpelt(b, e), e <= 4 ? 10u + e - 1 : 0u) << e;
  }
  EXPECT_FATAL(vec_move_range(cv, a, 3, 3, 1), "vec_move_range\\(\\): wrong VTYPES: 12/12: REGS: [0-9]+/[0-9]+");
  a->inuse--;
  b->inuse--;
  vec_release(cv);
  vec_release(holder_);
}

}  // namespace
