/*
 * Runs insertelt, deletelt, vec_move_range and insertelt_bulk on stored vectors and repeats each
 * operation on a plain std::vector, which defines the expected result. The random tests work on
 * two sibling vectors under one holder, so a move can stay inside a vector or cross to the other.
 * make_pair sets them up, and drop_pair removes them and checks that their blocks are gone. The
 * last two tests use fixed cases for the grouping of bulk insertions, the length limits and the
 * fatal errors.
 */
#include <algorithm>
#include <cstring>
#include <random>

#include "engine/cmp/tests/cmp_fixture.h"
#include "engine/mm/tests/mcrash.h"
#include "engine/vm/tests/vtree.h"

namespace {

// ---- the model: one by one, on a std::vector ----
template <class T>
void model_insert(std::vector<T>& v, ELT at, ELT n) {
  // An insertion past the end also fills the gap with empty elements. With 5 elements, inserting 2
  // at 8 becomes inserting 4 at 6, for a length of 9.
  if (at > v.size() + 1) {
    n += at - v.size() - 1;
    at = v.size() + 1;
  }
  v.insert(v.begin() + static_cast<ptrdiff_t>(at - 1), n, T{});
}
template <class T>
void model_delete(std::vector<T>& v, ELT at, ELT n) {
  // This return has to come first: for a start further out, the unsigned size() - at + 1 below
  // would wrap to a huge count.
  if (at > v.size()) return;
  n = std::min<ELT>(n, v.size() - at + 1);
  v.erase(v.begin() + static_cast<ptrdiff_t>(at - 1), v.begin() + static_cast<ptrdiff_t>(at - 1 + n));
}
// d and s may be the same vector with overlapping ranges. Copying to tmp and emptying the source
// before the target is written gives the right result there too.
template <class T>
void model_move(std::vector<T>& d, std::vector<T>& s, ELT de, ELT se, ELT n) {
  std::vector<T> tmp(s.begin() + static_cast<ptrdiff_t>(se - 1), s.begin() + static_cast<ptrdiff_t>(se - 1 + n));
  for (ELT i = 0; i < n; i++) s[se - 1 + i] = T{};
  for (ELT i = 0; i < n; i++) d[de - 1 + i] = std::move(tmp[i]);
}

// Up to 5 ascending bulk insertions into a vector of len elements, mostly
// close together, sometimes up to far_gap apart; false when the result
// would pass maxlen.
template <class Pick>
bool random_bulk(Pick& pick, ELT len, ELT maxlen, ELT far_gap, std::vector<ELT>* beg, std::vector<ELT>* num) {
  // Positions refer to the vector as it stands after the earlier insertions, which is how
  // model_insert replays them.
  ELT N = 1 + pick(5);
  beg->resize(N);
  num->resize(N);
  ELT cur = 1 + pick(len + 3), fin = len;
  for (ELT i = 0; i < N; i++) {
    (*beg)[i] = cur;
    (*num)[i] = 1 + pick(4);
    cur += (*num)[i] + (pick(8) ? pick(6) : pick(far_gap));
    // Tracks the final length, gaps included. For length 5 and insertions of 2 at 3, 1 at 20 and 1
    // at 30: max(5, 2) + 2 = 7, max(7, 19) + 1 = 20, max(20, 29) + 1 = 30.
    fin = std::max(fin, (*beg)[i] - 1) + (*num)[i];
  }
  return fin <= maxlen;
}

// An atomic element lives inside its parent's block; any other node has one block of its own, plus
// those of its children.
size_t model_blocks(const Node& n) {
  if (n.type == ATOMIC_TYPE) return 0;
  size_t c = 1;
  for (const Node& k : n.kids) c += model_blocks(k);
  return c;
}

// Every element of a one-block map or compound vector, read from its block.
std::vector<UBINT> read_all(CVID v) {
  const BYTE* b = reinterpret_cast<const BYTE*>(getaddr(v));
  std::vector<UBINT> out(v->physlen);
  UINT w = v->eltsiz;
  // Elements start after the 4-byte header, but 8-byte ones start at byte 8. Element 3 is at byte
  // 12 for width 4 and at byte 24 for width 8. The output words start as 0, so narrow elements
  // come out zero-extended.
  for (PELT e = 1; e <= v->physlen; e++) std::memcpy(&out[e - 1], b + (w == 8 ? 8 * size_t{e} : 4 + size_t{e - 1} * w), w);
  freeaddr(v);
  return out;
}

// Holds three registers from make_pair to drop_pair: the holder and its two children. A test must
// call the two in turn, once for each combination it tries.
class AinsertTest : public CmpTest {
 protected:
  // Root element 2: a compound holder of two vectors a and b.
  void make_pair(VTYPE t, UINT esz, bool small) {
    holder_ = vec_get1(root(), 2);
    c_create(holder_, 2);
    a_ = vec_get(holder_, 1);
    b_ = vec_get(holder_, 2);
    for (VID v : {a_, b_}) {
      // The flags go in before vec_create. With NOADDR_VFLAG set no freeaddr follows the create,
      // and the tests expect xrefs to be 0 afterwards.
      if (small) v->vflag |= SMALLSEG_VFLAG;
      v->vflag |= ZERO_VFLAG | NOADDR_VFLAG;
      vec_create(v, t, 0, esz);
    }
  }
  void drop_pair() {
    // The children's uses are dropped before their blocks are removed through the holder. The 2
    // blocks left are the same 2 that the compound test adds to its model count.
    a_->inuse--;
    b_->inuse--;
    vec_remove(holder_, 2);
    holder_->inuse--;
    EXPECT_EQ(allocated_blocks(DEFAULT_POOL).size(), 2u);
  }

  VID holder_ = nullptr, a_ = nullptr, b_ = nullptr;
};

TEST_F(AinsertTest, MapsMatchTheModel) {
  for (UINT esz : {1u, 2u, 4u, 8u}) {
    for (bool small : {false, true}) {
      SCOPED_TRACE(testing::Message() << "esz " << esz << " small " << small);
      // A fixed seed for each width and size makes a failing run repeatable.
      std::mt19937_64 rng(esz * 2 + small);
      auto pick = [&](uint64_t n) { return rng() % n; };
      make_pair(MAP_TYPE, esz, small);
      // The limit of one block. Staying within it matters because read_all reads a single block
      // and cannot follow a vector split into segments.
      const ELT maxlen = vec_maxlen(a_, esz);
      std::vector<UBINT> ma, mb;
      bool reached_max = false;
      for (int op = 0; op < 160; op++) {
        bool on_a = pick(2);
        VID x = on_a ? a_ : b_;
        std::vector<UBINT>& m = on_a ? ma : mb;
        ELT len = m.size();
        reached_max |= len == maxlen;
        // Guarantees that reached_max is set: at this step the vector is either full already or
        // filled here. Later operations then meet a full vector as well.
        if (op == 100 && len < maxlen) {
          // Up to the limit of one block.
          ELT at = 1 + pick(len + 1);
          insertelt(x, at, maxlen - len);
          model_insert(m, at, maxlen - len);
          len = maxlen;
          ASSERT_EQ(read_all(x), m);
          reached_max = true;
        }
        switch (pick(8)) {
          case 0:
          case 1: {
            ELT at = 1 + pick(len + 6);  // inside, at the end, past it
            // The padding counts against the limit too. With 10 elements and at 14, the new
            // elements follow position 13, so the room is maxlen - 13.
            if (std::max(len, at - 1) >= maxlen) break;
            ELT room = maxlen - std::max(len, at - 1);
            ELT n = std::min<ELT>(room, pick(30) ? 1 + pick(300) : room);  // sometimes up to the limit
            insertelt(x, at, n);
            model_insert(m, at, n);
            break;
          }
          case 2: {
            ELT at = 1 + pick(len + 3);  // inside, across the end, past it
            ELT n = 1 + pick(len + 2);
            deletelt(x, at, n);
            model_delete(m, at, n);
            break;
          }
          case 3: {
            bool to_a = pick(2);
            VID d = to_a ? a_ : b_;
            std::vector<UBINT>& md = to_a ? ma : mb;
            // The range must exist in both vectors, because a move overwrites elements and never
            // lengthens the target.
            ELT most = std::min<ELT>(len, md.size());
            if (most == 0) break;
            ELT n = 1 + pick(most);
            ELT se = 1 + pick(len - n + 1), de = 1 + pick(md.size() - n + 1);
            vec_move_range(d, x, de, se, n);
            model_move(md, m, de, se, n);
            break;
          }
          case 4: {
            // Bulk: every inserted element is written afterwards, as
            // callers of a map's bulk insertion do.
            std::vector<ELT> beg, num;
            if (!random_bulk(pick, len, maxlen, 5000, &beg, &num)) break;
            ELT N = beg.size();
            insertelt_bulk(x, beg.data(), num.data(), static_cast<UINT>(N));
            for (ELT i = 0; i < N; i++) model_insert(m, beg[i], num[i]);
            ASSERT_EQ(x->physlen, m.size());
            // The positions are still valid after the whole bulk call: each later insertion starts
            // at or after the end of the run before it, so it does not shift that run.
            for (ELT i = 0; i < N; i++)
              for (ELT k = 0; k < num[i]; k++) {
                UBINT v = rng() & width_mask(esz);
                putpelt(x, static_cast<PELT>(beg[i] + k), v);
                m[beg[i] + k - 1] = v;
              }
            break;
          }
          default:
            for (int i = 0; i < 5 && len; i++) {
              PELT e = static_cast<PELT>(1 + pick(len));
              // Masked to the element width, so that the 64-bit model value equals what is read
              // back.
              UBINT v = rng() & width_mask(esz);
              putpelt(x, e, v);
              m[e - 1] = v;
            }
            break;
        }
        ASSERT_EQ(x->xrefs, 0u);
        ASSERT_EQ(a_->eltsiz, esz);
        // Both vectors are compared whichever one was changed, which also catches damage to the
        // neighbour.
        ASSERT_EQ(read_all(a_), ma) << "op " << op;
        ASSERT_EQ(read_all(b_), mb) << "op " << op;
      }
      EXPECT_TRUE(reached_max);
      drop_pair();
    }
  }
}

// The same operations on vectors whose elements can own blocks and registers. Besides the
// contents, the checks cover the cached child registers, the number of blocks and the registers in
// use, since a shift changes the element numbers of the children.
TEST_F(AinsertTest, CompoundVectorsMatchTheModel) {
  for (uint64_t seed = 1; seed <= 4; seed++) {
    for (bool small : {false, true}) {
      SCOPED_TRACE(testing::Message() << "seed " << seed << " small " << small);
      TreeWorker w(seed);
      auto pick = [&](uint64_t n) { return static_cast<ELT>(w.pick(n)); };
      make_pair(CMPND_TYPE, 8, small);
      const ELT maxlen = vec_maxlen(a_, 8);
      // The model includes the holder, so a single check_elt from the root's element 2 covers both
      // vectors.
      Node hn{CMPND_TYPE, 0, 8, {}, std::vector<Node>(2)};
      for (Node& k : hn.kids) k = Node{CMPND_TYPE, 0, 8, {}, {}};
      for (int op = 0; op < 120; op++) {
        bool on_a = pick(2);
        VID x = on_a ? a_ : b_;
        std::vector<Node>& m = hn.kids[on_a ? 0 : 1].kids;
        ELT len = m.size();
        switch (pick(8)) {
          case 0: {
            ELT at = 1 + pick(len + 6);
            if (std::max(len, at - 1) >= maxlen) break;
            ELT room = maxlen - std::max(len, at - 1);
            ELT n = std::min<ELT>(room, small && pick(40) == 0 ? room : 1 + pick(12));
            insertelt(x, at, n);
            model_insert(m, at, n);
            break;
          }
          case 1: {
            ELT at = 1 + pick(len + 3);
            ELT n = 1 + pick(std::min<ELT>(len, 12) + 2);
            deletelt(x, at, n);
            model_delete(m, at, n);
            break;
          }
          case 2: {
            bool to_a = pick(2);
            VID d = to_a ? a_ : b_;
            std::vector<Node>& md = hn.kids[to_a ? 0 : 1].kids;
            ELT most = std::min<ELT>(len, md.size());
            if (most == 0) break;
            ELT n = 1 + pick(std::min<ELT>(most, 10));
            ELT se = 1 + pick(len - n + 1), de = 1 + pick(md.size() - n + 1);
            vec_move_range(d, x, de, se, n);
            model_move(md, m, de, se, n);
            break;
          }
          case 3: {
            std::vector<ELT> beg, num;
            if (!random_bulk(pick, len, maxlen, 6, &beg, &num)) break;
            ELT N = beg.size();
            insertelt_bulk(x, beg.data(), num.data(), static_cast<UINT>(N));
            for (ELT i = 0; i < N; i++) model_insert(m, beg[i], num[i]);
            break;
          }
          default:
            // Gives w.step some elements to work on when the vector is empty.
            if (len == 0) {
              insertelt(x, 1, 3);
              model_insert(m, 1, 3);
            }
            x->inuse++;
            w.step(x, hn.kids[on_a ? 0 : 1]);
            x->inuse--;
            break;
        }
        ASSERT_EQ(x->xrefs, 0u);
        // Long vectors get the full comparison only at every tenth operation. The model carries on
        // in between, so a difference that persists still shows at the next check.
        if (m.size() > 1000 && op % 10) continue;
        check_elt(getcmpelt(root(), 2), hn, "holder");
        // A fatal failure inside a helper returns only from that helper, so it has to be tested
        // here to end the run.
        ASSERT_FALSE(HasFatalFailure()) << "op " << op;
        check_kid_registers(a_);
        check_kid_registers(b_);
        ASSERT_FALSE(HasFatalFailure()) << "op " << op;
        ASSERT_EQ(allocated_blocks(DEFAULT_POOL).size(), 2 + model_blocks(hn)) << "op " << op;
        // The 3 are holder_, a_ and b_; a register left in use by an operation would raise the
        // count.
        ASSERT_EQ(regs_in_use(), 15 + 3);
      }
      drop_pair();
    }
  }
}

TEST_F(AinsertTest, BulkGroupsAndLongRuns) {
  struct Case {
    ELT len;
    std::vector<ELT> beg, num;
  };
  // Distances are counted from the end of the previous run: 4107 - 10 - 1 = 4,096 in the first
  // case and 5011 - 10 - 1 = 5,000 in the second. The mixed case has distances of 4,097, 90 and
  // 4,797.
  const Case cases[] = {
      {12000, {10, 4107, 8204}, {1, 1, 1}},           // 4,096 apart: one group
      {12000, {10, 5011, 10012}, {1, 1, 1}},          // 5,000 apart: one by one
      {12000, {10, 4108, 4200, 9000}, {1, 2, 3, 4}},  // mixed
      {130000, {1, 129500}, {1, 1}},                  // a run past the buffer
      {5, {3, 20, 30}, {2, 1, 1}},                    // runs past the old end
  };
  VID v = vec_get1(root(), 2);
  for (const Case& c : cases) {
    c_create(v, c.len);
    std::vector<UBINT> m(c.len);
    CTXREG* ctx = v->ctxreg;
    creg_open(ctx);
    // Each element holds its own number, so a misplaced element can be recognised by its value.
    for (ELT j = 1; j <= c.len; j++) {
      creg_next(ctx, j, CREG_WRITE);
      *creg_elt(ctx) = m[j - 1] = j;
    }
    creg_close(ctx, CREG_WRITE);
    std::vector<ELT> beg = c.beg, num = c.num;
    // The long case calls the compound routine directly on the context. Its 130,002 elements still
    // fit the one-block limit of 131,071.
    if (c.len > 100000)
      insertelt_bulk_cmp(ctx, beg.data(), num.data(), beg.size());
    else
      insertelt_bulk(v, beg.data(), num.data(), static_cast<UINT>(beg.size()));
    for (size_t i = 0; i < beg.size(); i++) model_insert(m, beg[i], num[i]);
    EXPECT_EQ(read_all(v), m) << c.len << " " << c.beg[1];
    EXPECT_EQ(v->xrefs, 0u);
  }
  v->inuse--;
}

TEST_F(AinsertTest, LimitsAndDeletionsPastTheEnd) {
  VID v = vec_get1(root(), 2);
  struct Lim {
    UINT esz;
    UINT big, small;
  };
  // The limits follow from the layout read_all uses: (2^20 - 4) / 4 = 262,143 for width 4, and
  // (2^20 - 8) / 8 = 131,071 for width 8. Small blocks have 2^16 in place of 2^20, which gives
  // 16,383 and 8,191.
  for (Lim l : {Lim{1, 1048572, 65532}, Lim{2, 524286, 32766}, Lim{4, 262143, 16383}, Lim{8, 131071, 8191}}) {
    v->vflag &= ~SMALLSEG_VFLAG;
    EXPECT_EQ(vec_maxlen(v, l.esz), l.big);
    v->vflag |= SMALLSEG_VFLAG;
    EXPECT_EQ(vec_maxlen(v, l.esz), l.small);
  }
  // A width that no element can have gives 0.
  EXPECT_EQ(vec_maxlen(v, 3), 0u);
  v->vflag |= ZERO_VFLAG | NOADDR_VFLAG;
  // SMALLSEG_VFLAG is still set from the loop, so this vector has the small limit of 16,383
  // elements that the steps below rely on.
  vec_create(v, MAP_TYPE, 5, 4);
  for (PELT e = 1; e <= 5; e++) putpelt(v, e, e);
  // A start past the length deletes nothing, however many are asked for.
  for (ELT at : {ELT{6}, ELT{7}, ELT{1} << 40}) {
    deletelt(v, at, 3);
    deletelt(v, at, ~ELT{0});
    EXPECT_EQ(read_all(v), (std::vector<UBINT>{1, 2, 3, 4, 5}));
  }
  // A start inside the vector with a huge count deletes up to the end, here elements 4 and 5.
  deletelt(v, 4, ~ELT{0});
  EXPECT_EQ(read_all(v), (std::vector<UBINT>{1, 2, 3}));
  insertelt(v, 6, 2);  // past the end: zeros up to 7
  EXPECT_EQ(read_all(v), (std::vector<UBINT>{1, 2, 3, 0, 0, 0, 0}));
  // The caller's pin is kept.
  getaddr(v);
  insertelt(v, 1, 1);
  deletelt(v, 1, 1);
  EXPECT_EQ(v->xrefs, 1u);
  freeaddr(v);
  // The vector has 7 elements at this point, so this fills the block exactly.
  insertelt(v, 1, 16383 - 7);
  EXPECT_EQ(v->physlen, 16383u);
  // One more than the block holds: a connect map of two segments, and back.
  insertelt(v, 1, 1);
  EXPECT_EQ(v->vtype, CONNECT_TYPE);
  EXPECT_EQ(map_length(v), 16384u);
  EXPECT_EQ(con_size(v), 2u);
  deletelt(v, 1, 1);
  // Once the elements fit in one block again, the vector returns to a plain map.
  EXPECT_EQ(v->vtype, MAP_TYPE);
  EXPECT_EQ(v->physlen, 16383u);
  EXPECT_FATAL(insertelt(v, 0, 1), "insertelt\\(\\): REGNUM: [0-9]+ elt=0");
  EXPECT_FATAL(deletelt(v, 0, 1), "deletelt\\(\\): REGNUM: [0-9]+ elt=0");
  ELT b = 1, n = 1;
  EXPECT_FATAL(
      {
        str_asc2byte(v, "ab", 2);
        insertelt_bulk(v, &b, &n, 1);
      },
      "insertelt_bulk\\(\\): bad VTYPE: 2: REGNUM: [0-9]+");
  // Ranges outside either vector, however far, stop before any access.
  EXPECT_FATAL(vec_move_range(v, v, 1, ~ELT{0} - 2, 5), "vec_move_range\\(\\): REGS: [0-9]+/[0-9]+ range");
  // Position 16383 exists, but two elements from there would end at 16384, one past the length.
  EXPECT_FATAL(vec_move_range(v, v, 16383, 1, 2), "vec_move_range\\(\\): REGS: [0-9]+/[0-9]+ range");
  // Neither type in the message is the 2 of the byte vector made in the bulk case above: v is a
  // map again here, so what an EXPECT_FATAL block does to it does not carry over.
  EXPECT_FATAL(
      {
        VID w = vec_get1(base() + 4, 2);
        c_create(w, 5);
        vec_move_range(w, v, 1, 1, 1);
      },
      "vec_move_range\\(\\): wrong VTYPES: 5/9: REGS: [0-9]+/[0-9]+");
  v->inuse--;
}

}  // namespace
