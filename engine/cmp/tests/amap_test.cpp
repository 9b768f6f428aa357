/*
 * Runs maps against plain vectors of 64-bit values and compares the two. The random test holds two
 * maps in one compound vector, repeats each operation on the model of the map it hit, and tracks
 * the expected width beside it as a running maximum. The other tests pin single points: the width
 * boundaries, the bytes in a block, blocks written in place, a remount and the fatal messages.
 * Element numbers start at 1 while model indexes start at 0, hence the e - 1 throughout.
 */
#include <algorithm>
#include <cstring>
#include <random>

#include "engine/cmp/tests/cmp_fixture.h"
#include "engine/mm/tests/mcrash.h"
#include "engine/vm/tests/vtree.h"

namespace {


class AmapTest : public CmpTest {
 protected:
  // Fits a map of a single block, since it asks for MAP_TYPE and for one width in both eltsiz and
  // map_maxesiz. A failed ASSERT returns from this helper only, so a caller that goes on has to
  // test HasFatalFailure itself.
  void expect_map(CVID v, const std::vector<MVAL>& m, UINT w, const char* at) {
    ASSERT_EQ(v->vtype, MAP_TYPE) << at;
    ASSERT_EQ(map_length(v), m.size()) << at;
    ASSERT_EQ(v->eltsiz, w) << at;
    ASSERT_EQ(map_maxesiz(v), w) << at;
    for (ELT e = 1; e <= m.size(); e++) ASSERT_EQ(map_get(v, e), m[e - 1]) << at << " elt " << e;
  }
};

TEST_F(AmapTest, RandomOperationsMatchTheModel) {
  const size_t temp_blocks = allocated_blocks(TEMPVEC_POOL).size();
  for (uint64_t seed = 1; seed <= 3; seed++) {
    for (UINT w0 : {1u, 2u, 4u, 8u}) {
      SCOPED_TRACE(testing::Message() << "seed " << seed << " width " << w0);
      std::mt19937_64 rng(seed * 10 + w0);
      auto pick = [&](uint64_t n) { return rng() % n; };
      VID h = vec_get1(root(), 2);
      c_create(h, 2);
      VID a = vec_get(h, 1), b = vec_get(h, 2);
      map_create(a, 1 + pick(200), w0);
      // b starts at twice the width of a, and at 1 when a has 8, so moves between the two cross
      // widths from the start.
      map_create(b, 1 + pick(200), w0 == 8 ? 1 : w0 * 2);
      std::vector<MVAL> ma(a->physlen), mb(b->physlen);
      UINT wa = w0, wb = b->eltsiz;
      for (int op = 0; op < 150; op++) {
        bool on_a = pick(2);
        VID x = on_a ? a : b;
        std::vector<MVAL>& m = on_a ? ma : mb;
        UINT& w = on_a ? wa : wb;
        switch (pick(8)) {
          case 0:
          case 1: {
            ELT e = 1 + pick(m.size() + 5);  // past the end grows
            MVAL v = value(rng);
            map_put(x, e, v);
            if (e > m.size()) m.resize(e);
            m[e - 1] = v;
            w = std::max(w, need(v));
            break;
          }
          case 2: {
            MVAL thresh = m.empty() || pick(3) == 0 ? value(rng) : m[pick(m.size())];  // equal to a value
            // The arithmetic is unsigned: 0 - 1 is all ones, and adding that lowers thresh by one.
            // A thresh of 0 wraps to the largest value.
            thresh += pick(3) - 1;                                                      // or just below, above
            MVAL delta = value(rng) >> (pick(2) ? 0 : 40);
            map_adjust(x, thresh, delta);
            // Zero elements stay zero whatever the threshold. The width follows from the sum, not
            // from delta.
            for (MVAL& v : m)
              if (v && v >= thresh) {
                v += delta;
                w = std::max(w, need(v));
              }
            break;
          }
          case 3: {
            std::vector<MVAL> list(pick(40));
            for (MVAL& v : list) v = value(rng);
            map_append(x, list.data(), static_cast<UINT>(list.size()));
            for (MVAL v : list) {
              m.push_back(v);
              w = std::max(w, need(v));
            }
            break;
          }
          case 4: {
            VID d = on_a ? b : a;
            std::vector<MVAL>& md = on_a ? mb : ma;
            UINT& wd = on_a ? wb : wa;
            // n is bounded by the shorter map and both starts by n. With lengths 10 and 4 and n =
            // 3, se lies in 1 to 8 and de in 1 to 2.
            ELT most = std::min(m.size(), md.size());
            if (most == 0) break;
            ELT n = 1 + pick(most), se = 1 + pick(m.size() - n + 1), de = 1 + pick(md.size() - n + 1);
            // map_move_range is tried with any pair of widths, vec_move_range just where they
            // differ. With equal widths the case can end here, before the model is touched.
            if (pick(2))
              map_move_range(d, x, de, se, n);
            else if (d->eltsiz != x->eltsiz)
              vec_move_range(d, x, de, se, n);
            else
              break;
            // The source is left zero. The target widens for the values it receives, not for the
            // source's width, so small values from an 8-byte map leave a 1-byte target as it is.
            for (ELT i = 0; i < n; i++) {
              md[de - 1 + i] = m[se - 1 + i];
              m[se - 1 + i] = 0;
              wd = std::max(wd, need(md[de - 1 + i]));
            }
            break;
          }
          case 5:
            if (pick(4) == 0) {
              map_zero(x);
              std::fill(m.begin(), m.end(), 0);
            }
            break;
          default: {
            ELT at = 1 + pick(m.size() + 2), n = 1 + pick(20);
            if (pick(2)) {
              insertelt(x, at, n);
              // Inserting past the end first fills the gap: at = 12, n = 3 in a map of 10 gives 14
              // elements, 11 to 14 zero.
              if (at > m.size() + 1) m.resize(at - 1);
              m.insert(m.begin() + static_cast<ptrdiff_t>(at - 1), n, 0);
            } else {
              deletelt(x, at, n);
              // A deletion is cut at the end: at = 9, n = 5 in a map of 10 removes two elements.
              // One that starts past the end does nothing.
              if (at <= m.size())
                m.erase(m.begin() + static_cast<ptrdiff_t>(at - 1),
                        m.begin() + static_cast<ptrdiff_t>(std::min<ELT>(m.size(), at - 1 + n)));
            }
            break;
          }
        }
        expect_map(a, ma, wa, "a");
        expect_map(b, mb, wb, "b");
        ASSERT_FALSE(HasFatalFailure()) << "op " << op;
        ASSERT_EQ(a->xrefs + b->xrefs, 0u);
      }
      a->inuse--;
      b->inuse--;
      vec_remove(h, 2);
      h->inuse--;
      EXPECT_EQ(allocated_blocks(DEFAULT_POOL).size(), 2u);
      EXPECT_EQ(allocated_blocks(TEMPVEC_POOL).size(), temp_blocks);  // no temporary left behind
    }
  }
}

TEST_F(AmapTest, WideningAtEachBoundary) {
  // fits is the largest value of w0 bytes, widens one that needs w1. The last row goes from 1 byte
  // to 8 in one step.
  struct Case {
    UINT w0;
    MVAL fits, widens;
    UINT w1;
  };
  const Case cases[] = {
      {1, 0xFF, 0x100, 2}, {2, 0xFFFF, 0x10000, 4}, {4, 0xFFFFFFFF, 0x100000000, 8}, {1, 0xFF, 0x100000000, 8}};
  VID v = vec_get1(root(), 2);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.widens);
    // Through each writer: map_put, mreg_putnext, mreg_fillval, mreg_fill_u8.
    for (int route = 0; route < 4; route++) {
      SCOPED_TRACE(route);
      map_create(v, 5, c.w0);
      for (ELT e = 1; e <= 5; e++) map_put(v, e, e);
      auto write = [&](ELT e, MVAL x) {
        if (route == 0) return map_put(v, e, x);
        CTXREG* ctx = v->ctxreg;
        mreg_open(ctx);
        if (route == 1) mreg_putnext(ctx, e, x);
        if (route == 2) mreg_fillval(ctx, e, x, 1);
        if (route == 3) mreg_fill_u8(ctx, e, &x, 1);
        mreg_close(ctx);
      };
      // The largest fitting value goes first and must not widen; the next write must, and has to
      // carry that value and the neighbours 1, 2 and 5 into the new width.
      write(3, c.fits);
      EXPECT_EQ(v->eltsiz, c.w0);
      write(4, c.widens);
      EXPECT_EQ(v->eltsiz, c.w1);
      EXPECT_EQ(map_maxesiz(v), c.w1);
      const MVAL want[] = {1, 2, c.fits, c.widens, 5};
      for (ELT e = 1; e <= 5; e++) EXPECT_EQ(map_get(v, e), want[e - 1]);
    }
    map_createf(v, 4, c.widens, c.w0);  // a fill that does not fit widens first
    EXPECT_EQ(v->eltsiz, c.w1);
    for (ELT e = 1; e <= 4; e++) EXPECT_EQ(map_get(v, e), c.widens);
  }
  map_create(v, 0, 4);
  EXPECT_EQ(map_length(v), 0u);
  map_put(v, 5, 9);  // past the end: zeros between
  EXPECT_EQ(map_length(v), 5u);
  EXPECT_EQ(map_get(v, 4), 0u);
  EXPECT_EQ(map_get(v, 5), 9u);
  v->inuse--;
}

// Every pair of widths, a block widened in place and one split into
// segments (a connect map's segment too): every value kept, and the same
// stored bytes as widening a load and a store an element.
TEST_F(AmapTest, WideningKeepsEveryValue) {
  // Joins the element bytes of the blocks in order without their headers, so the result does not
  // show where the segments were cut.
  auto bytes = [](CVID v) {
    std::vector<uint8_t> out;
    auto block = [&out](CVID b) {
      // Elements from byte 4 (8 for 8-byte ones, after a padding word).
      const auto* p = reinterpret_cast<const uint8_t*>(getaddr(b)) + (b->eltsiz == 8 ? 8 : 4);
      out.insert(out.end(), p, p + size_t{b->physlen} * b->eltsiz);
      freeaddr(b);
    };
    if (v->vtype == MAP_TYPE) block(v);
    if (v->vtype == CONNECT_TYPE)
      for (VID g = con_get_first_seg(v); g; g = con_it_next_seg(g)) block(g);
    return out;
  };
  struct Case {
    UINT from, to;
    ELT n;
  };
  std::vector<Case> cases;
  for (UINT from : {1u, 2u, 4u})
    for (UINT to : {2u, 4u, 8u})
      if (to > from) {
        cases.push_back({from, to, 1000});
        cases.push_back({from, to, 200000});  // past one block of 8-byte elements
      }
  cases.push_back({1, 4, 700000});  // past one block of 4-byte elements
  cases.push_back({2, 8, 600000});  // a connect map's 2-byte segment split
  std::mt19937_64 rng(3);
  VID h = vec_get1(root(), 2);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.from << " to " << c.to << ", " << c.n << " elements");
    std::vector<MVAL> m(c.n);
    const MVAL top = c.from == 8 ? ~MVAL{0} : (MVAL{1} << (8 * c.from)) - 1;
    for (MVAL& x : m) x = rng() % (top + 1);
    const ELT at = 1 + rng() % c.n;
    // to = 4 gives 1 << 16 plus 7, too large for 2 bytes. The other values fit `from` bytes, so
    // this one element forces the widening.
    m[at - 1] = (MVAL{1} << (8 * c.to - 8 * (c.to / 2))) + 7;  // needs exactly `to` bytes
    std::vector<uint8_t> got[2];
    for (bool old : {false, true}) {
      c_create(h, 1);
      VID v = vec_get(h, 1);
      map_create(v, 0, c.from);
      std::vector<MVAL> before = m;
      // Appended as zero first, so the append keeps the old width and the single put below does
      // the widening while the switch is set.
      before[at - 1] = 0;
      map_append(v, before.data(), static_cast<UINT>(c.n));
      ASSERT_EQ(map_maxesiz(v), c.from);
      // The limit of a block is 1 << 20 bytes here: 600,000 elements of 2 bytes take 1,200,000 and
      // start out in segments, 200,000 of 4 bytes do not.
      ASSERT_EQ(v->vtype, c.n * c.from > (1u << 20) ? CONNECT_TYPE : MAP_TYPE);
      const bool was = map_widen_old_set(old);
      map_put(v, at, m[at - 1]);
      map_widen_old_set(was);
      ASSERT_EQ(map_maxesiz(v), c.to);
      ASSERT_EQ(map_length(v), c.n);
      for (ELT e = 1; e <= c.n; e++) ASSERT_EQ(map_get(v, e), m[e - 1]) << "elt " << e;
      got[old] = bytes(v);
      vec_release(v);
      vec_remove(h, 2);
    }
    EXPECT_TRUE(got[0] == got[1]);
    if (HasFailure()) break;
  }
  h->inuse--;
}

TEST_F(AmapTest, StoredBytesOfThreeElementMaps) {
  // Header word: length 3, MAP_TYPE (5) at bit 20, log2 of the width at
  // bit 25; the block class (bit 27 on) is the page manager's.
  struct Case {
    UINT w;
    std::vector<uint8_t> bytes;
  };
  // For width 2 the header is 3 + (5 << 20) + (1 << 25) = 0x02500003, stored low byte first. Width
  // 8 has four bytes of padding after it.
  const Case cases[] = {
      {1, {0x03, 0x00, 0x50, 0x00, 0x11, 0x22, 0x33}},
      {2, {0x03, 0x00, 0x50, 0x02, 0x11, 0x01, 0x22, 0x02, 0x33, 0x03}},
      {4, {0x03, 0x00, 0x50, 0x04, 0x11, 0x00, 0x00, 0x01, 0x22, 0, 0, 0x02, 0x33, 0, 0, 0x03}},
      {8, {0x03, 0x00, 0x50, 0x06, 0, 0, 0, 0, 0x11, 0, 0, 0, 0, 0, 0, 0x01, 0x22, 0, 0, 0, 0, 0, 0, 0x02,
           0x33, 0, 0, 0, 0, 0, 0, 0x03}},
  };
  VID v = vec_get1(root(), 2);
  for (const Case& c : cases) {
    map_create(v, 3, c.w);
    // Lowest byte 0x11 * e, highest byte e: element 2 at width 2 is 0x222, stored 22 02. At width
    // 1 both would be the same byte, so top is 0.
    const MVAL top = c.w == 1 ? 0 : MVAL{1} << (8 * c.w - 8);
    for (ELT e = 1; e <= 3; e++) map_put(v, e, 0x11 * e + top * e);
    std::vector<uint8_t> got(c.bytes.size());
    std::memcpy(got.data(), getaddr(v), got.size());
    freeaddr(v);
    // Bits 24 to 26 stay, so the width is still compared while the block class is cleared.
    got[3] &= 0x07;  // blksiz
    EXPECT_EQ(got, c.bytes) << "width " << c.w;
  }
  v->inuse--;
}

TEST_F(AmapTest, SurvivesARemount) {
  VID v = vec_get1(root(), 2);
  std::vector<MVAL> m = {7, 0, 0x1234, 0xFFFFFFFFFFFF, 3};
  map_create(v, 0, 1);
  map_append(v, m.data(), static_cast<UINT>(m.size()));
  v->inuse--;
  remount();
  v = vec_get1(root(), 2);
  expect_map(v, m, 8, "remounted");
  v->inuse--;
}

// Blocks held at once and written in place, in a map of one block and in
// one of several segments of different widths: each block serves the
// elements it holds, and the writes are kept across a remount.
TEST_F(AmapTest, BlocksHeldAndWrittenInPlace) {
  for (UINT segs : {0u, SMALLSEG_VFLAG}) {
    SCOPED_TRACE(testing::Message() << "vflag " << segs);
    VID v = vec_get1(root(), 2);
    v->vflag = segs;
    std::vector<MVAL> m(segs ? 20000 : 40);
    for (size_t k = 0; k < m.size(); k++) m[k] = k % 700 == 5 ? 0x123456789 : k * 3;
    map_create(v, 0, 1);
    map_append(v, m.data(), static_cast<UINT>(m.size()));
    std::vector<MapBlock> held;
    // A block's before and count give the next start: before 40 and count 60 lead to element 101.
    // The blocks stay held together until the writes are done.
    for (ELT e = 1; e <= m.size(); e = held.back().before + held.back().count + 1) {
      held.push_back(map_block_get(v, e));
      ASSERT_EQ(held.back().before, e - 1);
    }
    EXPECT_EQ(held.size() > 1, segs != 0);
    for (const MapBlock& b : held) {
      const ELT mid = b.before + 1 + b.count / 2;
      const MapBlock c = map_block_get(v, mid);
      EXPECT_EQ(c.data, b.data);
      EXPECT_EQ(c.before, b.before);
      map_block_free(v, c);
      for (ELT k = 0; k < b.count; k++) {
        MVAL x = 0;
        std::memcpy(&x, b.data + k * b.width, b.width);
        ASSERT_EQ(x, m[b.before + k]) << "elt " << b.before + k + 1;
        // A write in place cannot widen, so the new value must fit the block's width. Below 8
        // bytes the mask clears bit 0 and the carry: at width 1, 7 becomes 8 and 255 becomes 0.
        m[b.before + k] = b.width == 8 ? x + 0x100000000 : (x + 1) & ((MVAL{1} << (8 * b.width)) - 2);
        std::memcpy(b.data + k * b.width, &m[b.before + k], b.width);
      }
    }
    for (const MapBlock& b : held) map_block_free(v, b);
    v->inuse--;
    remount();
    v = vec_get1(root(), 2);
    EXPECT_EQ(map_values(v), m);
    EXPECT_FATAL(map_block_get(v, 0), "map_block_get\\(\\): elt 0 past the length: REGNUM: [0-9]+");
    EXPECT_FATAL(map_block_get(v, m.size() + 1), "map_block_get\\(\\): elt [0-9]+ past the length");
    v->inuse--;
  }
}

TEST_F(AmapTest, FatalErrors) {
  VID v = vec_get1(root(), 2);
  map_create(v, 3, 2);
  EXPECT_FATAL(map_get(v, 0), "map_get\\(\\): out-of-range: elt: 0 REGNUM: [0-9]+");
  EXPECT_FATAL(map_get(v, 4), "map_get\\(\\): out-of-range: elt: 4 REGNUM: [0-9]+");
  // A put past the end grows the map, so 0 is the element tried here.
  EXPECT_FATAL(map_put(v, 0, 1), "map_put\\(\\): elt=0: REGNUM: [0-9]+");
  MVAL one = 1;
  // c_create turns v into a compound vector; the append then fails on opening a map context for
  // it.
  EXPECT_FATAL(
      {
        c_create(v, 2);
        map_append(v, &one, 1);
      },
      "mreg_open\\(\\): wrong VTYPE: REGS: [0-9]+/[0-9]+");
  v->inuse--;
}

}  // namespace
