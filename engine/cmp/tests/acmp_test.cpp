/*
 * Exercises compound vectors through their child registers (vec_get, itov, vtoi), through the creg
 * iterator and through c_find_empty. The tests that start from make_top know what each element
 * holds from its number alone. An iterator run is creg_open, then creg_next, then creg_close, and
 * the last argument selects child registers, bare positions (CREG_POS) or writable positions
 * (CREG_WRITE). Registers are counted by hand, so a test ends by dropping its use of the top
 * vector.
 */
#include <cstring>

#include "engine/cmp/tests/cmp_fixture.h"
#include "engine/mm/tests/mcrash.h"
#include "engine/mm/tests/mm_fixture.h"
#include "engine/vm/tests/vtree.h"

namespace {

class AcmpTest : public CmpTest {
 protected:
  // Root element 2 becomes a compound vector of n elements: odd ones atomic
  // (the element number), every fourth a map of one element (its number
  // times 10), every other even one empty.
  VID make_top(PELT n) {
    VID top = vec_get1(root(), 2);
    c_create(top, n);
    for (PELT j = 1; j <= n; j++) {
      if (j % 2) {
        itov(top, j, j);
      } else if (j % 4 == 0) {
        VID k = vec_get(top, j);
        vec_create(k, MAP_TYPE, 1, 4);
        putpelt(k, 1, j * 10);
        freeaddr(k);
        vec_free(k);
      }
    }
    // The use taken by vec_get1 passes to the caller, who drops it with top->inuse--.
    return top;
  }
};

TEST_F(AcmpTest, GetFreeReleaseAndAtomicShortcuts) {
  VID top = make_top(8);
  VID a = vec_get(top, 4);
  VID b = vec_get(top, 4);
  EXPECT_EQ(a, b);
  // vec_free returns the uses that remain: two gets less one free leaves 1.
  EXPECT_EQ(vec_free(a), 1u);
  EXPECT_EQ(a->inuse, 1u);
  vec_release(a);
  EXPECT_EQ(a->elt, 0u);  // freed at the last use

  // A compound child's release frees its family.
  VID c = vec_get(top, 2);
  c_create(c, 3);
  VID g = vec_get(c, 2);
  // With no uses left, g keeps its element number and stays cached under c until c itself is
  // released.
  vec_free(g);
  EXPECT_NE(g->elt, 0u);
  vec_release(c);
  EXPECT_EQ(g->elt, 0u);
  EXPECT_EQ(c->elt, 0u);

  for (UBINT v : {UBINT{0}, UBINT{1}, UBINT{0xFFFFFFFF}, UBINT{1} << 32, (UBINT{1} << 63) - 1}) {
    itov(top, 6, v);
    EXPECT_EQ(vtoi(top, 6), v);
    EXPECT_EQ(getcmpelt(top, 6), v);
  }
  // The calls above leave the register of element 6 assigned to top with no uses, so a later
  // access can find it again.
  bool cached = false;
  for (REGNUM r = VM_FIRSTREG; r < VM_NREGS; r++)
    cached |= base()[r].parent == top->regnum && base()[r].elt == 6 && base()[r].inuse == 0;
  EXPECT_TRUE(cached);
  EXPECT_EQ(vtoi(top, 8), 0u);  // a stored child holds no value
  EXPECT_EQ(c_length(top), 8u);
  EXPECT_EQ(vec_logic_type(top), CMPND_TYPE);
  check_kid_registers(top);
  top->inuse--;
}

TEST_F(AcmpTest, IteratorReadsEveryChild) {
  VID top = make_top(9);
  // With unit_VRG 1 a map child arrives already pinned (xrefs 1); with 0 it arrives without a pin.
  for (UINT unit : {0u, 1u}) {
    CTXREG* ctx = top->ctxreg;
    ASSERT_EQ(creg_open(ctx), 9u);
    ctx->unit_VRG = unit;
    VID kid = nullptr;
    for (ELT j = 1; j <= 9; j++) {
      // The previous child is handed back at each step, starting from null, and creg_close takes
      // the last one. That is why no register is left under top after the close.
      kid = creg_next(ctx, j, kid);
      ASSERT_EQ(kid->parent, top->regnum);
      ASSERT_EQ(kid->elt, j);
      if (j % 2) {
        EXPECT_EQ(kid->vtype, ATOMIC_TYPE);
        EXPECT_EQ(kid->vvalue, j);
      } else if (j % 4 == 0) {
        EXPECT_EQ(kid->vtype, MAP_TYPE);
        EXPECT_EQ(kid->xrefs, unit);
        EXPECT_EQ(getpelt(kid, 1), j * 10);
      } else {
        EXPECT_EQ(kid->vtype, ATOMIC_TYPE);
        EXPECT_EQ(kid->vvalue, 0u);
      }
    }
    creg_close(ctx, kid);
    EXPECT_EQ(top->ctx_valid, 0u);
    EXPECT_EQ(top->xrefs, 0u);
    for (REGNUM r = VM_FIRSTREG; r < VM_NREGS; r++) EXPECT_FALSE(base()[r].parent == top->regnum && base()[r].elt);
  }
  EXPECT_EQ(c_length(top), 9u);
  top->inuse--;
}

TEST_F(AcmpTest, PositionWritesSurviveARemount) {
  VID top = make_top(6);
  CTXREG* ctx = top->ctxreg;
  creg_open(ctx);
  for (ELT j = 1; j <= 6; j += 2) {
    // In this mode creg_next returns the marker instead of a register, and creg_elt points at the
    // element itself.
    EXPECT_EQ(creg_next(ctx, j, CREG_WRITE), CREG_WRITE);
    EXPECT_EQ(*creg_elt(ctx), j);
    *creg_elt(ctx) = 100 + j;
  }
  creg_close(ctx, CREG_WRITE);
  top->inuse--;
  remount();
  VID t = vec_get1(root(), 2);
  for (ELT j = 1; j <= 6; j++) {
    // Element 3 becomes 103, elements 2 and 6 stay empty, and element 4 must still be a stored
    // child.
    UBINT want = j % 2 ? 100 + j : 0;
    if (j % 4 == 0) {
      EXPECT_EQ(UELT{getcmpelt(t, static_cast<PELT>(j))}.etype(), 1u);
    } else {
      EXPECT_EQ(vtoi(t, j), want) << j;
    }
  }
  t->inuse--;
}

TEST_F(AcmpTest, WritingIteratorGrowsAndTrims) {
  VID top = make_top(3);
  CTXREG* ctx = top->ctxreg;
  creg_open(ctx);
  // end_count is the growth step: 3 + 8 = 11 elements at the first visit past the end, then 11 + 8
  // = 19.
  ctx->end_count = 8;
  creg_next(ctx, 4, CREG_WRITE);  // the element after the last grows by 8
  EXPECT_EQ(top->physlen, 11u);
  EXPECT_EQ(ctx->beg_index, 11u);
  *creg_elt(ctx) = 44;
  creg_next(ctx, 12, CREG_WRITE);  // and again
  EXPECT_EQ(top->physlen, 19u);
  *creg_elt(ctx) = 1212;
  creg_close(ctx, CREG_WRITE);
  EXPECT_EQ(top->physlen, 12u);  // trimmed after the highest visited
  EXPECT_EQ(vtoi(top, 4), 44u);
  // Elements gained by growth and not written read as 0.
  EXPECT_EQ(vtoi(top, 11), 0u);
  EXPECT_EQ(vtoi(top, 12), 1212u);

  // An existing vector is trimmed too, stored children with it.
  VID k = vec_get(top, 12);
  vec_create(k, MAP_TYPE, 1, 1);
  freeaddr(k);
  vec_free(k);
  // Counted after the map is stored in element 12, so cutting the vector to 2 elements must give
  // back exactly that one block.
  size_t blocks = allocated_blocks(DEFAULT_POOL).size();
  creg_open(ctx);
  ctx->end_count = 1;
  creg_next(ctx, 2, CREG_POS);
  creg_close(ctx, CREG_POS);
  EXPECT_EQ(c_length(top), 2u);
  EXPECT_EQ(vtoi(top, 1), 1u);
  EXPECT_EQ(allocated_blocks(DEFAULT_POOL).size(), blocks - 1);
  top->inuse--;
}

TEST_F(AcmpTest, FindEmpty) {
  struct Case {
    PELT len;
    std::vector<PELT> filled;
    ELT want;
  };
  // The answer is the first empty element, or the length plus one when all are filled: {1, 2, 4}
  // of 5 gives 3, a full 4 gives 5.
  const Case cases[] = {
      {0, {}, 1}, {4, {1, 2, 3, 4}, 5}, {5, {1, 2, 4}, 3}, {5, {}, 1}, {300, {}, 1},
  };
  VID top = vec_get1(root(), 2);
  for (const Case& c : cases) {
    c_create(top, c.len);
    for (PELT j : c.filled) itov(top, j, 7);
    EXPECT_EQ(c_find_empty(top), c.want) << c.len;
    EXPECT_EQ(top->ctx_valid, 0u);
  }
  // Relies on the last case having left 300 empty elements; filling 1 to 299 leaves just the final
  // one.
  for (PELT j = 1; j < 300; j++) itov(top, j, j);
  EXPECT_EQ(c_find_empty(top), 300u);
  top->inuse--;
}

TEST_F(AcmpTest, FatalErrors) {
  VID top = make_top(3);
  CTXREG* ctx = top->ctxreg;
  EXPECT_FATAL(vec_get(top, 0), "vec_get\\(\\): REGNUM: [0-9]+ elt=0");
  EXPECT_FATAL(itov(top, 0, 1), "vec_get\\(\\): REGNUM: [0-9]+ elt=0");
  EXPECT_FATAL(
      {
        VID k = vec_get(top, 1);
        vec_get(k, 1);
      },
      "vec_get\\(\\): REGNUM: [0-9]+ wrong logical VTYPE");
  EXPECT_FATAL(
      {
        creg_open(ctx);
        creg_next(ctx, 0, CREG_POS);
      },
      "creg_next\\(\\): REGNUM: [0-9]+ elt: 0 out-of-range");
  EXPECT_FATAL(
      {
        creg_open(ctx);
        creg_next(ctx, 4, CREG_POS);
      },
      "creg_next\\(\\): REGNUM: [0-9]+ elt: 4 out-of-range");
  // bit_index stands for the highest element visited; 5 is more than the 3 elements there are, so
  // the trim at close must stop.
  EXPECT_FATAL(
      {
        creg_open(ctx);
        ctx->end_count = 1;
        ctx->bit_index = 5;
        creg_close(ctx, CREG_POS);
      },
      "creg_close\\(\\): finelt GT totelt: 5/3");
  EXPECT_FATAL(
      {
        VID k = vec_get(top, 2);
        vec_create(k, MAP_TYPE, 2, 1);
        k->ctxreg->base_vec = k;
        creg_open(k->ctxreg);
      },
      "creg_open\\(\\): REGS: [0-9]+/[0-9]+ wrong VTYPE");
  EXPECT_EQ(printed([] { cmp_ver(); }), "     CMP:8.1.3498        DEVEL:OFF DEBUG:OFF PROBE:OFF\n");
  top->inuse--;
}

}  // namespace
