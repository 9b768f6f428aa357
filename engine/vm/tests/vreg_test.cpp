#include <gtest/gtest.h>

#include "engine/vm/tests/vm_fixture.h"

namespace {

class VregTest : public VmTest {
 protected:
  // A compound vector of n empty elements at root element 2 (held).
  VID parent_of_n(PELT n) {
    VID c = vec_get1(root(), 2);
    c->vflag |= ZERO_VFLAG;
    vec_create(c, CMPND_TYPE, n, 8);
    freeaddr(c);
    return c;
  }
};

TEST_F(VregTest, FetchesHandOutFreeRegistersThenCachedOnesAllAtOnce) {
  // Attach holds 4 (temporary vector), 5 (cache parent), 6..18 (caches).
  for (REGNUM r = 4; r <= 18; r++) EXPECT_EQ(base()[r].inuse, 1u) << r;
  VID c = parent_of_n(300);
  EXPECT_EQ(c->regnum, 19u);
  VID first = vec_get1(c, 1);
  EXPECT_EQ(first->regnum, 20u);
  EXPECT_EQ(vec_get1(c, 1), first);
  EXPECT_EQ(first->inuse, 2u);
  first->inuse = 0;
  // A cached register keeps its fields: the element is not read again.
  putcmpelt(c, 1, UELT{77});
  VID again = vec_get1(c, 1);
  EXPECT_EQ(again, first);
  EXPECT_EQ(again->vvalue, 0u);
  // Freed, the element is loaded afresh.
  again->inuse = 0;
  vec_freereg(again);
  VID fresh = vec_get1(c, 1);
  EXPECT_EQ(fresh->vvalue, 77u);
  EXPECT_EQ(fresh->regnum, 20u);

  // Registers 21..255 go out in order; released, they stay cached.
  for (PELT e = 2; e <= 236; e++) {
    VID k = vec_get1(c, e);
    ASSERT_EQ(k->regnum, 19 + e);
    k->inuse = 0;
  }
  EXPECT_EQ(*freehead_of(base()), 0u);
  // A dry free list: every cached register comes back in one scan, except
  // the parent of one in use (its number must keep naming it).
  VID k = vec_get1(c, 290);
  EXPECT_GT(k->regnum, 20u);
  EXPECT_EQ(regs_taken(), 15 + 3);
  EXPECT_EQ(c->inuse, 1u);
}

TEST_F(VregTest, NoRegisterLeftOrAPinnedOneReclaimedIsFatal) {
  VID c = parent_of_n(300);
  EXPECT_FATAL(
      {
        for (PELT e = 1; e <= 237; e++) vec_get1(c, e);
      },
      "vec_get1\\(\\): no free REGISTER");
  // A cached register still pinned is never reclaimed.
  VID k = vec_get1(c, 1);
  vec_create(k, MAP_TYPE, 4, 4);
  k->inuse = 0;
  EXPECT_FATAL(
      {
        for (PELT e = 2; e <= 237; e++) vec_get1(c, e);
      },
      "vec_freereg\\(\\): REGNUM: 20 still addressed");
}

TEST_F(VregTest, ChildMovedByAnotherConnectionIsReread) {
  VID c = parent_of_n(4);
  VID kid = vec_get1(c, 1);
  vec_create(kid, MAP_TYPE, 10, 4);
  freeaddr(kid);
  kid->inuse--;
  c->inuse--;

  UINT other = vec_attach();
  VID oc = vec_get1(vec_getroot(other), 2);
  oc->vflag |= REREAD_VFLAG;
  VID okid = vec_get1(oc, 1);
  EXPECT_EQ(okid->vframe, kid->vframe);
  okid->inuse--;

  // This connection moves the block; the other's cached child follows.
  VID mine = vec_get1(vec_get1(root(), 2), 1);
  expandvec(mine, 5000);
  freeaddr(mine);
  FRAME nf = mine->vframe;
  UINT no = mine->voffs;
  VID seen = vec_get1(oc, 1);
  EXPECT_EQ(seen, okid);
  EXPECT_EQ(seen->vframe, nf);
  EXPECT_EQ(seen->voffs, no);
  seen->inuse--;
  oc->inuse--;
  vec_detach(other);
}

TEST_F(VregTest, FreeingFixedOrPinnedRegistersIsFatal) {
  vec_get1(root(), 2)->inuse--;
  EXPECT_FATAL(vec_freefamily(root(), 1), "vec_freereg\\(\\): fixed REGNUM: 3");
  VID c = parent_of_n(2);
  VID kid = vec_get1(c, 1);
  vec_create(kid, BYTE_TYPE, 8, 1);
  EXPECT_FATAL(vec_freereg(kid), "vec_freereg\\(\\): REGNUM: 20 still addressed");
  EXPECT_FATAL(vec_get1(c, 0), "vec_get\\(\\): REGNUM: 19 elt=0");
}

TEST_F(VregTest, FreefamilyByHashAndByScan) {
  for (PELT n : {PELT{20}, PELT{600}}) {
    SCOPED_TRACE(n);
    VID c = parent_of_n(n);
    VID sub = vec_get1(c, 2);
    sub->vflag |= ZERO_VFLAG;
    vec_create(sub, CMPND_TYPE, 3, 8);
    freeaddr(sub);
    VID grandkid = vec_get1(sub, 1);
    VID k1 = vec_get1(c, 1);
    VID klast = vec_get1(c, n);
    vec_freefamily(c, 2);
    EXPECT_EQ(grandkid->elt, 0u);
    EXPECT_EQ(sub->elt, 0u);
    EXPECT_EQ(klast->elt, 0u);
    EXPECT_EQ(k1->elt, 1u);
    EXPECT_TRUE(c->vflag & KIDS_VFLAG);
    vec_freefamily(c, 1);
    EXPECT_EQ(k1->elt, 0u);
    EXPECT_FALSE(c->vflag & KIDS_VFLAG);
    vec_remove(c, 2);
    c->inuse--;
    vec_freereg(c);
  }
}

}  // namespace
