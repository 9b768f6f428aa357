#include <gtest/gtest.h>

#include <map>
#include <random>

#include "engine/mm/tests/mcrash.h"
#include "engine/vm/tests/vm_fixture.h"
#include "engine/vm/tests/vtree.h"

namespace {

class VcreateTest : public VmTest {
 protected:
  static size_t blocks_in(POOL pool) { return allocated_blocks(pool).size(); }
  int regs_in_use() {
    int n = 0;
    for (REGNUM r = VM_FIRSTREG; r < VM_NREGS; r++) n += base()[r].elt != 0 && base()[r].inuse != 0;
    return n;
  }
};

TEST_F(VcreateTest, RandomTreesMatchTheModel) {
  const size_t fixed_default = blocks_in(DEFAULT_POOL);  // boot and root
  EXPECT_EQ(fixed_default, 2u);
  for (uint64_t seed = 1; seed <= 6; seed++) {
    SCOPED_TRACE(seed);
    TreeWorker w(seed);
    // One tree under the root (kept), one in a temporary.
    VID top = vec_get1(root(), 2);
    top->vflag |= ZERO_VFLAG;
    vec_create(top, CMPND_TYPE, 8, 8);
    freeaddr(top);
    VID temp = vec_gettemp(conn_);
    temp->vflag |= ZERO_VFLAG;
    vec_create(temp, CMPND_TYPE, 8, 8);
    freeaddr(temp);
    Node tn{CMPND_TYPE, 0, 8, {}, std::vector<Node>(8)};
    Node mn = tn;
    for (int op = 0; op < 300; op++) {
      if (w.pick(15) == 0) {
        // Across the pools: copied or moved between the two trees.
        PELT j = 1 + static_cast<PELT>(w.pick(8)), k = 1 + static_cast<PELT>(w.pick(8));
        VID a = vec_get1(top, j), b = vec_get1(temp, k);
        bool into_temp = w.pick(2);
        Node& dn = into_temp ? mn.kids[k - 1] : tn.kids[j - 1];
        Node& sn = into_temp ? tn.kids[j - 1] : mn.kids[k - 1];
        if (w.pick(2)) {
          vec_copy(into_temp ? b : a, into_temp ? a : b);
          dn = sn;
        } else {
          vec_move(into_temp ? b : a, into_temp ? a : b);
          dn = sn;
          sn = Node{};
        }
        a->inuse--;
        b->inuse--;
        continue;
      }
      bool in_temp = w.pick(2);
      w.step(in_temp ? temp : top, in_temp ? mn : tn);
      if (op % 50 == 49 || op == 299) {
        check_elt(getcmpelt(root(), 2), tn, "root");
        check_elt(getcmpelt(base() + temp->parent, temp->elt), mn, "temp");
        ASSERT_FALSE(HasFatalFailure()) << "op " << op;
        ASSERT_EQ(vec_size(top), model_size(tn));
        ASSERT_EQ(vec_size(temp), model_size(mn));
        ASSERT_EQ(regs_in_use(), 15 + 2);
      }
    }
    vec_remove(top, 2);
    top->inuse--;
    vec_freetemp(temp);
    EXPECT_EQ(getcmpelt(root(), 2), 0u);
    EXPECT_EQ(blocks_in(DEFAULT_POOL), fixed_default);
    EXPECT_EQ(regs_in_use(), 15);
  }
  // Without the connection only the temporary-vector root is left.
  vec_detach(conn_);
  EXPECT_EQ(blocks_in(TEMPVEC_POOL), 1u);
  EXPECT_EQ(blocks_in(CONNECT_POOL), 0u);
}

TEST_F(VcreateTest, CompoundPastTheRemovalBufferIsRemovedWhole) {
  constexpr PELT n = VM_REMBUFSIZ + 300;
  VID c = vec_get1(root(), 2);
  c->vflag |= ZERO_VFLAG;
  vec_create(c, CMPND_TYPE, n, 8);
  freeaddr(c);
  UBINT want = vec_blkbytes(n, 8) + vec_blkbytes(2, 8);
  for (PELT j = 1; j <= n; j++) {
    VID k = vec_get1(c, j);
    k->vflag |= NOADDR_VFLAG;
    vec_create(k, MAP_TYPE, 1 + j % 5, 2);
    if (j < n) want += vec_blkbytes(1 + j % 5, 2);
    k->inuse--;
  }
  VID sub = vec_get1(c, n);
  sub->vflag |= ZERO_VFLAG;
  vec_create(sub, CMPND_TYPE, 2, 8);  // replaces the map
  freeaddr(sub);
  sub->inuse--;
  EXPECT_EQ(vec_size(c), want);
  EXPECT_EQ(blocks_in(DEFAULT_POOL), 2u + 1 + n);
  vec_remove(c, 2);
  EXPECT_EQ(blocks_in(DEFAULT_POOL), 2u);
  EXPECT_EQ(regs_in_use(), 15 + 1);
}

TEST_F(VcreateTest, MoveIntoKeepsTheDestinationsPool) {
  VID c = vec_get1(root(), 2);
  c->vflag |= ZERO_VFLAG;
  vec_create(c, CMPND_TYPE, 2, 8);
  freeaddr(c);
  const size_t stored = blocks_in(DEFAULT_POOL);
  // From a temporary: copied into the stored vector's pool, the source left empty.
  VID t = vec_gettemp(conn_);
  vec_create(t, MAP_TYPE, 3, 4);
  for (PELT j = 1; j <= 3; j++) putpelt(t, j, 10 * j);
  freeaddr(t);
  VID d = vec_get1(c, 1);
  vec_move_into(d, t);
  EXPECT_EQ(d->pool, DEFAULT_POOL);
  EXPECT_EQ(t->vtype, ATOMIC_TYPE);
  EXPECT_EQ(blocks_in(DEFAULT_POOL), stored + 1);
  for (PELT j = 1; j <= 3; j++) EXPECT_EQ(getpelt(d, j), 10u * j);
  EXPECT_EQ(UELT{getcmpelt(c, 1)}.frame(), d->vframe);
  // Within one pool: the block itself moves.
  VID s = vec_get1(c, 2);
  vec_create(s, MAP_TYPE, 2, 8);
  freeaddr(s);
  const uint64_t s_at = uint64_t{s->vframe} << 16 | s->voffs;
  vec_move_into(d, s);
  EXPECT_EQ(uint64_t{d->vframe} << 16 | d->voffs, s_at);
  EXPECT_EQ(getcmpelt(c, 2), 0u);
  EXPECT_EQ(blocks_in(DEFAULT_POOL), stored + 1);
  vec_freetemp(t);
  d->inuse--;
  s->inuse--;
  vec_remove(c, 2);
  c->inuse--;
  EXPECT_EQ(blocks_in(DEFAULT_POOL), stored - 1);
}

TEST_F(VcreateTest, CreationEdgeCases) {
  VID c = vec_get1(root(), 2);
  c->vflag |= ZERO_VFLAG;
  vec_create(c, CMPND_TYPE, 4, 8);
  freeaddr(c);
  VID k = vec_get1(c, 1);
  // Inserting into a block that is exactly full grows it one class.
  vec_create(k, MAP_TYPE, 3, 4);  // 16 bytes: class 1
  EXPECT_EQ(getaddr(k)->blksiz(), 1u);
  freeaddr(k);
  freeaddr(k);
  insertpelt(k, 4, 1);
  VHDR* h = getaddr(k);
  EXPECT_EQ(h->blksiz(), 2u);
  EXPECT_EQ(h->length(), 4u);
  EXPECT_EQ(UELT{getcmpelt(c, 1)}.frame(), k->vframe);
  EXPECT_EQ(UELT{getcmpelt(c, 1)}.offset(), k->voffs);
  freeaddr(k);
  freeaddr(k);
  // Deleting from class 1 never shrinks; all but one of 1 MiB does.
  VID small = vec_get1(c, 2);
  vec_create(small, BYTE_TYPE, 10, 1);
  freeaddr(small);
  deletepelt(small, 1, 9);
  EXPECT_EQ(getaddr(small)->blksiz(), 1u);
  freeaddr(small);
  freeaddr(small);
  VID big = vec_get1(c, 3);
  vec_create(big, BYTE_TYPE, MM_PAGESIZE - 4, 1);
  freeaddr(big);
  deletepelt(big, 2, MM_PAGESIZE - 5);
  EXPECT_EQ(getaddr(big)->blksiz(), 1u);
  freeaddr(big);
  freeaddr(big);
  // Removing an empty atomic with how 2 leaves the parent's element alone.
  VID a = vec_get1(c, 4);
  putcmpelt(c, 4, UELT{5});
  a->vvalue = 0;
  vec_remove(a, 2);
  EXPECT_EQ(getcmpelt(c, 4), 5u);
  // A moved atomic: its value to dst's parent element, 0 to src's.
  a->vvalue = 5;
  VID d = vec_get1(c, 2);
  vec_move(d, a);
  EXPECT_EQ(getcmpelt(c, 2), 5u);
  EXPECT_EQ(getcmpelt(c, 4), 0u);
  // A connect vector copied into the default pool: its top in the
  // connect pool, its children in dst's.
  VID con = vec_get1(c, 4);
  con->vflag |= ZERO_VFLAG;
  vec_create(con, CONNECT_TYPE, 2, 8);
  freeaddr(con);
  VID seg = vec_get1(con, 1);
  vec_create(seg, MAP_TYPE, 20, 8);
  freeaddr(seg);
  const uint64_t seg_at = uint64_t{seg->vframe} << 16 | seg->voffs;
  VID dup = vec_get1(c, 1);
  vec_copy(dup, con);
  EXPECT_EQ(dup->pool, DEFAULT_POOL);
  EXPECT_EQ(blocks_in(CONNECT_POOL), 1u);
  VID dseg = vec_get1(dup, 1);
  EXPECT_EQ(dseg->pool, DEFAULT_POOL);
  EXPECT_EQ(dseg->physlen, 20u);
  EXPECT_NE(uint64_t{dseg->vframe} << 16 | dseg->voffs, seg_at);
  // A batch lies in one page; an empty batch changes nothing.
  VID batch = vec_get1(c, 3);
  batch->vflag |= ZERO_VFLAG;
  vec_create(batch, CMPND_TYPE, 5, 8);
  freeaddr(batch);
  REGNUM kids[4] = {0, 100, 7, 3000};
  vec_createm(kids, batch, MAP_TYPE, DEFAULT_POOL, 4, 3);
  for (PELT j = 1; j <= 3; j++) {
    VMREG* kid = base() + kids[j];
    EXPECT_EQ(kid->vframe, base()[kids[1]].vframe);
    EXPECT_EQ(kid->xrefs, 1u);
    EXPECT_EQ(UELT{getcmpelt(batch, j)}.ueltval, uelt_child(kid->vframe, kid->voffs, MAP_TYPE).ueltval);
    freeaddr(kid);
    kid->inuse--;
  }
  EXPECT_EQ(base()[kids[3]].physlen, 3000u);
  UBINT before = vec_size(batch);
  vec_createm(kids, batch, MAP_TYPE, DEFAULT_POOL, 4, 0);
  EXPECT_EQ(vec_size(batch), before);
  getaddr(con);
  EXPECT_FATAL(vec_move(dup, con), "vec_move\\(\\): REGNUM: .* source addressed");
}

// Runs deleted by deletepelt_runs, in one pass or with a stretch's kids
// freed first, store every cached page as one deletepelt a run does: maps
// of 1, 2, 4 and 8 bytes and compound vectors with stored and atomic kids;
// scattered runs from the first element on, clustered runs, runs that
// halve the block several times, and gaps about a 128-byte copy (the last
// run ending the block). Each way runs on a fresh database.
TEST_F(VcreateTest, DeleteRunsInOnePassAsOneByOne) {
  struct Shape {
    VTYPE kind;
    UINT w;
    PELT L;
    int form;  // 0 scattered, 1 clustered, 2 halving, 3 gaps about a copy's chunk
  };
  std::vector<Shape> shapes;
  for (int form = 0; form < 4; form++) {
    for (UINT w : {1u, 2u, 4u, 8u}) shapes.push_back({MAP_TYPE, w, 20000, form});
    shapes.push_back({CMPND_TYPE, 8, 3000, form});
  }
  auto run = [&](const Shape& k, int way) {
    std::mt19937_64 rng(k.L * 13 + k.form * 5 + k.w);
    VID top = vec_get1(root(), 2);
    top->vflag |= ZERO_VFLAG;
    vec_create(top, CMPND_TYPE, 1, 8);
    freeaddr(top);
    VID vec = vec_get1(top, 1);
    vec->vflag |= ZERO_VFLAG;
    vec_create(vec, k.kind, k.L, k.w);
    freeaddr(vec);
    if (k.kind == MAP_TYPE) {
      BYTE* b = reinterpret_cast<BYTE*>(getaddr(vec)) + (k.w == 8 ? 8 : 4);
      for (size_t q = 0; q < size_t{k.L} * k.w; q++) b[q] = static_cast<BYTE>(rng());
      dirtyaddr(vec);
      freeaddr(vec);
    } else {
      for (PELT e = 1; e <= k.L; e++) {
        VID kid = vec_get1(vec, e);
        if (rng() % 3 == 0) {
          vec_create(kid, MAP_TYPE, static_cast<PELT>(1 + rng() % 6), 4);
          freeaddr(kid);
        } else {
          vec_atomic(kid, rng() >> 2);
        }
        kid->inuse--;
      }
      vec_freefamily(vec, 1);
    }
    std::vector<PELT> at, lens;
    static const PELT gaps[] = {1, 15, 16, 17, 31, 32, 33, 100, 2, 127, 128, 129};
    for (PELT p = 1, g = 0; p <= k.L; g++) {
      PELT len = 1, gap = 0;
      switch (k.form) {
        case 0: gap = static_cast<PELT>(rng() % 20); break;
        case 1: len = static_cast<PELT>(1 + rng() % 64), gap = static_cast<PELT>(1 + rng() % 400); break;
        case 2: len = p > k.L / 3 ? static_cast<PELT>(1 + rng() % 30) : 1, gap = static_cast<PELT>(1 + rng() % 4); break;
        default: len = 1 + g % 3, gap = gaps[g % 12]; break;
      }
      if (k.form == 3 && p + len + gap > k.L) len = k.L - p + 1;
      len = std::min(len, k.L - p + 1);
      at.push_back(p);
      lens.push_back(len);
      p += len + gap + (k.form == 0 ? 1 : 0);
    }
    const UINT pins = vec->xrefs;
    const int regs = regs_in_use();
    if (way == 0) {
      PELT deleted = 0;
      for (size_t r = 0; r < at.size(); r++) {
        deletepelt(vec, at[r] - deleted, lens[r]);
        deleted += lens[r];
      }
    } else {
      const bool before = deletepelt_runs_one_pass_set(way == 2);
      deletepelt_runs(vec, at.data(), lens.data(), static_cast<UINT>(at.size()));
      deletepelt_runs_one_pass_set(before);
    }
    while (vec->xrefs > pins) freeaddr(vec);
    EXPECT_EQ(regs_in_use(), regs);
    PELT deleted = 0;
    for (PELT l : lens) deleted += l;
    EXPECT_EQ(vec->physlen, k.L - deleted);
    vec->inuse--;
    top->inuse--;
    return cached_pages();
  };
  for (const Shape& k : shapes) {
    SCOPED_TRACE(testing::Message() << "kind " << k.kind << " w " << k.w << " form " << k.form);
    Pages ways[3];
    for (int way = 0; way < 3; way++) {
      ways[way] = run(k, way);
      TearDown();
      SetUp();
    }
    for (int way = 1; way < 3; way++) {
      ASSERT_EQ(ways[way].size(), ways[0].size());
      for (const auto& [f, bytes] : ways[0]) {
        auto it = ways[way].find(f);
        ASSERT_NE(it, ways[way].end()) << "way " << way << " frame " << f;
        EXPECT_TRUE(it->second == bytes) << "way " << way << " frame " << f;
      }
    }
  }
}

}  // namespace
