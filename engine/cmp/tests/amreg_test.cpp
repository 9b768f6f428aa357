/*
 * Tests reads and writes through the context register of a map. The random test opens it, runs one
 * kind of operation on the context and on a vector model, closes it, and compares length, width
 * and elements afterwards. A context keeps to the map's own length unless end_count is set after
 * the open; then writes may run past the end, and the close cuts the map after the highest element
 * written. The fixed tests pin that growth, long scans over bytes, and the positions and types
 * that are fatal.
 */
#include <algorithm>
#include <random>

#include "engine/cmp/tests/cmp_fixture.h"

namespace {


using AmregTest = CmpTest;

TEST_F(AmregTest, ContextsMatchTheModel) {
  for (uint64_t seed = 1; seed <= 3; seed++) {
    for (UINT w0 : {1u, 2u, 4u, 8u}) {
      SCOPED_TRACE(testing::Message() << "seed " << seed << " width " << w0);
      std::mt19937_64 rng(seed * 100 + w0);
      auto pick = [&](uint64_t n) { return rng() % n; };
      VID v = vec_get1(root(), 2);
      v->vflag = pick(2) ? SMALLSEG_VFLAG : 0;
      map_create(v, 1 + pick(3000), w0);
      std::vector<MVAL> m(v->physlen);
      UINT w = w0;
      CTXREG* ctx = v->ctxreg;
      for (int op = 0; op < 60; op++) {
        ASSERT_EQ(mreg_open(ctx), m.size());
        ELT len = m.size();
        switch (pick(7)) {
          case 0: {  // writes, some past the end of a growing context
            ctx->end_count = pick(2) ? 1 + pick(100) : 0;
            ELT hi = 0;
            for (int i = 0; i < 20; i++) {
              ELT e = 1 + pick(len + ctx->end_count);
              MVAL x = pick(3) ? value(rng) & 0xFF : value(rng);
              mreg_putnext(ctx, e, x);
              if (e > m.size()) m.resize(std::max<ELT>(e, ctx->beg_index));
              m[e - 1] = x;
              w = std::max(w, need(x));
              hi = std::max(hi, e);
            }
            // The cut can also shorten the map: with 100 elements and 60 as the highest one
            // written, 60 remain.
            if (ctx->end_count) m.resize(hi);  // trimmed after the highest written
            break;
          }
          case 1: {  // the four gathers, ascending, descending and random
            std::vector<UBINT> u8(1 + pick(200));
            for (UBINT& e : u8) e = 1 + pick(len);
            if (pick(3) == 0) std::sort(u8.begin(), u8.end());
            if (pick(3) == 0) std::sort(u8.rbegin(), u8.rend());
            std::vector<UINT> u4(u8.begin(), u8.end());
            std::vector<SORTWORK4> s4(u8.size());
            std::vector<SORTWORK8> s8(u8.size());
            for (size_t i = 0; i < u8.size(); i++) {
              // tid holds the index and eid the position. The gather replaces eid with the value
              // and must leave tid alone.
              s4[i] = SORTWORK4{static_cast<uint32_t>(i), static_cast<uint32_t>(u8[i])};
              s8[i] = SORTWORK8{i, u8[i]};
            }
            // The gathers write their results over the positions, so the positions are kept here
            // for the comparison.
            std::vector<UBINT> idx = u8;
            mreg_get_multi_u8(ctx, u8.data(), static_cast<UINT>(u8.size()));
            mreg_get_multi_s4(ctx, s4.data(), static_cast<UINT>(s4.size()));
            mreg_get_multi_s8(ctx, s8.data(), static_cast<UINT>(s8.size()));
            // The 32-bit gather is fatal on a wider value, as the last test checks, so it runs
            // just when the values fit.
            bool small = std::all_of(m.begin(), m.end(), [](MVAL x) { return x <= 0xFFFFFFFF; });
            if (small) mreg_get_multi_u4(ctx, u4.data(), static_cast<UINT>(u4.size()));
            for (size_t i = 0; i < idx.size(); i++) {
              MVAL want = m[idx[i] - 1];
              ASSERT_EQ(u8[i], want);
              ASSERT_EQ(s8[i].eid, want);
              ASSERT_EQ(s8[i].tid, i);
              // The 4-byte record gets the low 32 bits: 0x123456789 comes back as 0x23456789.
              ASSERT_EQ(s4[i].eid, static_cast<uint32_t>(want));
              ASSERT_EQ(s4[i].tid, i);
              if (small) {
                ASSERT_EQ(u4[i], want);
              }
            }
            // A range read, across blocks of other widths where the map has
            // segments (its own draws: the ops that follow stay the same).
            std::mt19937_64 rr(seed * 7919 + static_cast<uint64_t>(op));
            const ELT e0 = 1 + rr() % len;
            const ELT n = rr() % 2 ? len - e0 + 1 : 1 + rr() % (len - e0 + 1);
            std::vector<UBINT> got(n);
            mreg_get_range_u8(ctx, e0, got.data(), static_cast<UINT>(n));
            ASSERT_TRUE(std::equal(got.begin(), got.end(), m.begin() + static_cast<ptrdiff_t>(e0 - 1)))
                << "range from " << e0 << " of " << n;
            // As 32-bit values: refused only where a block holds 8 bytes.
            std::vector<UINT> got4(n);
            const bool fit = mreg_get_range_u4(ctx, e0, got4.data(), static_cast<UINT>(n));
            // With a width of 8 either answer is accepted, since the range may miss the blocks
            // that are that wide.
            if (std::max(w0, w) <= 4) {
              ASSERT_TRUE(fit);
            }
            if (fit) {
              ASSERT_TRUE(std::equal(got4.begin(), got4.end(), m.begin() + static_cast<ptrdiff_t>(e0 - 1)))
                  << "u4 range from " << e0 << " of " << n;
            }
            break;
          }
          case 2:
          case 3: {  // the four fills, growing past the end or not
            ctx->end_count = pick(2) ? 64 : 0;
            ELT e0 = 1 + pick(len + 1);
            ELT n = 1 + pick(std::max<ELT>(1, len - e0 + 1 + (ctx->end_count ? 64 : 0)));
            // In a fixed context a start at len + 1 leaves nothing to fill: with len 10, e0 = 11
            // and n = 1 become n = 0, and the case ends without a write.
            if (e0 + n - 1 > len + ctx->end_count && ctx->end_count == 0) n = len - e0 + 1;
            if (n == 0 || e0 > len + ctx->end_count) break;
            std::vector<MVAL> vals(n);
            UINT how = static_cast<UINT>(pick(4));
            MVAL one = value(rng);
            for (MVAL& x : vals) x = how == 0 ? one : pick(4) ? value(rng) & 0xFFFF : value(rng);
            if (how == 0) {
              mreg_fillval(ctx, e0, one, n);
            } else if (how == 1) {
              mreg_fill_u8(ctx, e0, vals.data(), static_cast<UINT>(n));
            } else if (how == 3) {
              std::vector<UINT> v4(n);
              for (ELT i = 0; i < n; i++) vals[i] = v4[i] = static_cast<UINT>(vals[i]);
              mreg_fill_u4(ctx, e0, v4.data(), static_cast<UINT>(n));
            } else {
              std::vector<SORTWORK8> recs(n);
              // The fill takes the first field, where the gather above used the second; 77 must
              // not turn up in the map.
              for (ELT i = 0; i < n; i++) recs[i] = SORTWORK8{vals[i], 77};
              mreg_fill_s8(ctx, e0, recs.data(), static_cast<UINT>(n));
            }
            if (e0 + n - 1 > m.size()) m.resize(e0 + n - 1);
            for (ELT i = 0; i < n; i++) {
              m[e0 - 1 + i] = vals[i];
              w = std::max(w, need(vals[i]));
            }
            // A growing fill inside the map shortens it too: len 100, e0 = 10, n = 5 leave 14
            // elements.
            if (ctx->end_count) m.resize(std::max<ELT>(e0 + n - 1, 0));
            break;
          }
          case 4: {  // scan from a position to a value that exists after it
            if (len < 2) break;
            ELT from = 1 + pick(len - 1);
            mreg_next(ctx, from);
            ELT at = from + 1 + pick(len - from);
            MVAL tgt = m[at - 1];
            ELT cnt = 0, want_cnt = 0;
            ELT e = from + 1;
            // The scan stops at the first element not above tgt, which may come before `at`; the
            // element at `at` bounds this loop. The count takes in the even elements passed, and
            // the stopping one if it is even.
            for (; m[e - 1] > tgt; e++) want_cnt += !(m[e - 1] & 1);
            want_cnt += !(m[e - 1] & 1);
            EXPECT_EQ(mreg_scan(ctx, tgt, &cnt), m[e - 1]);
            EXPECT_EQ(cnt, want_cnt);
            EXPECT_EQ(ctx->beg_count + ctx->curr_element, e);
            // A second scan for the largest value must return 0 and leave cnt alone.
            EXPECT_EQ(mreg_scan(ctx, ~MVAL{0}, &cnt), 0u);
            EXPECT_EQ(cnt, want_cnt);
            break;
          }
          default:
            for (int i = 0; i < 30 && len; i++) {
              ELT e = 1 + pick(len);
              ASSERT_EQ(mreg_next(ctx, e), m[e - 1]);
            }
            break;
        }
        mreg_close(ctx);
        // The close has to leave neither a valid context nor a reference held on the map.
        ASSERT_EQ(v->ctx_valid, 0u);
        ASSERT_EQ(v->xrefs, 0u);
        ASSERT_EQ(map_length(v), m.size()) << "op " << op;
        ASSERT_EQ(v->eltsiz, w) << "op " << op;
        for (ELT e = 1; e <= m.size(); e++) ASSERT_EQ(map_get(v, e), m[e - 1]) << "op " << op << " elt " << e;
      }
      v->inuse--;
    }
  }
}

TEST_F(AmregTest, GrowingContextsSetTheLength) {
  VID v = vec_get1(root(), 2);
  CTXREG* ctx = v->ctxreg;
  map_create(v, 0, 1);
  EXPECT_EQ(mreg_open(ctx), 0u);
  ctx->end_count = 16384;
  mreg_putnext(ctx, 1, 5);
  EXPECT_EQ(v->physlen, 16384u);  // grown by the step
  for (ELT e = 2; e <= 10; e++) mreg_putnext(ctx, e, e);
  mreg_putnext(ctx, 7, 0x10000);  // 1 byte straight to 4
  EXPECT_EQ(v->eltsiz, 4u);
  EXPECT_EQ(ctx->end_count, 16384u);
  mreg_close(ctx);
  // The highest element written counts, not the last one, which was 7.
  EXPECT_EQ(map_length(v), 10u);
  EXPECT_EQ(map_get(v, 7), 0x10000u);
  EXPECT_EQ(map_get(v, 10), 10u);
  mreg_open(ctx);  // reopened: no longer growing
  EXPECT_EQ(ctx->end_count, 0u);
  // The map had 10 elements; a growing context that writes nothing still cuts it to none.
  ctx->end_count = 1;
  mreg_close(ctx);  // nothing written: empty
  EXPECT_EQ(map_length(v), 0u);
  v->inuse--;
}

// Long runs of one-byte elements above the target: the stop and the count
// of even elements passed, at every place around 16-, 64- and 128-element steps.
TEST_F(AmregTest, ScanOverLongRunsOfBytes) {
  VID v = vec_get1(root(), 2);
  CTXREG* ctx = v->ctxreg;
  constexpr ELT kLen = 300;
  map_create(v, kLen, 1);
  std::vector<MVAL> m(kLen);
  // The values run from 0x40 to at most 0xDF, so they fit a byte, and the odd factor keeps parity
  // changing.
  for (ELT e = 1; e <= kLen; e++) m[e - 1] = 0x40 + (e * 7) % 0xA0;  // all above 0x3F, both parities
  mreg_open(ctx);
  for (ELT e = 1; e <= kLen; e++) mreg_putnext(ctx, e, m[e - 1]);
  mreg_close(ctx);
  struct Case {
    ELT from, stop;
    MVAL tgt;
  };
  std::vector<Case> cases;
  // stop is the number of elements passed before the stopping one: from 17 with stop 16 ends at
  // 34. Pairs past element 300 are dropped.
  for (ELT from : {ELT{1}, ELT{2}, ELT{17}, ELT{50}})
    for (ELT stop : {ELT{0}, ELT{1}, ELT{15}, ELT{16}, ELT{17}, ELT{32}, ELT{33}, ELT{47}, ELT{63}, ELT{64}, ELT{65},
                     ELT{70}, ELT{127}, ELT{128}, ELT{129}, ELT{191}, ELT{200}, ELT{255}, ELT{256}, ELT{257}})
      if (from + 1 + stop <= kLen) cases.push_back({from, from + 1 + stop, 0x3F});
  cases.push_back({3, kLen, 0x3F});  // the stop is the map's last element
  cases.push_back({3, 4, 0xFF});     // everything stops a target of 0xFF
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "from " << c.from << " stop " << c.stop << " tgt " << c.tgt);
    std::vector<MVAL> w = m;
    // An even position gets 0x3E, an odd one 0x3D, so the stopping element is sometimes in the
    // count. A target of 0xFF needs no change.
    if (c.tgt != 0xFF) w[c.stop - 1] = c.tgt - 1 - (c.stop % 2);
    mreg_open(ctx);
    mreg_putnext(ctx, c.stop, w[c.stop - 1]);
    // The put above moved the context to the stop, so it has to go back to `from` before the scan.
    mreg_next(ctx, c.from);
    ELT cnt = 0, want = 0;
    for (ELT e = c.from + 1; e <= c.stop; e++) want += !(w[e - 1] & 1);
    EXPECT_EQ(mreg_scan(ctx, c.tgt, &cnt), w[c.stop - 1]);
    EXPECT_EQ(cnt, want);
    EXPECT_EQ(ctx->beg_count + ctx->curr_element, c.stop);
    // Puts the old value back, or a later case could stop here too early.
    mreg_putnext(ctx, c.stop, m[c.stop - 1]);
    mreg_close(ctx);
  }
  v->inuse--;
}

TEST_F(AmregTest, FatalErrors) {
  VID v = vec_get1(root(), 2);
  CTXREG* ctx = v->ctxreg;
  map_create(v, 4, 8);
  map_put(v, 2, MVAL{1} << 32);
  EXPECT_FATAL(
      {
        mreg_open(ctx);
        mreg_putnext(ctx, 5, 1);
      },
      "mreg_posn\\(\\): out-of-range: elt: 5 REGNUM: [0-9]+");
  EXPECT_FATAL(
      {
        mreg_open(ctx);
        mreg_next(ctx, 0);
      },
      "mreg_posn\\(\\): out-of-range: elt: 0 REGNUM: [0-9]+");
  // Element 2 holds 1 << 32, which does not fit a 32-bit entry, so the gather fails on it. A comma
  // between braces would split the macro's argument, so list[1] has to be set by itself.
  EXPECT_FATAL(
      {
        mreg_open(ctx);
        UINT list[2] = {1};
        list[1] = 2;
        mreg_get_multi_u4(ctx, list, 2);
      },
      "mreg_get_multi_u4\\(\\): ");
  EXPECT_FATAL(
      {
        c_create(v, 1);
        mreg_open(ctx);
      },
      "mreg_open\\(\\): wrong VTYPE: REGS: [0-9]+/[0-9]+");
  v->inuse--;
}

}  // namespace
