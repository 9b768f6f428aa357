// Models of bit vectors for the tests: a sorted list of positions, its runs,
// its unit decomposition, a reference encoder of the writer's byte choices,
// and a fixture that writes and reads sets against them.
#pragma once

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <random>
#include <set>
#include <vector>

#include "engine/bit/bit.h"
#include "engine/cmp/cmp.h"
#include "engine/mm/mmblock.h"
#include "engine/vm/tests/vm_fixture.h"

namespace bitmodel {

// Long randomized runs only when CORVANE_LONG is set.
inline bool long_enabled() {
  const char* on = getenv("CORVANE_LONG");
  return on && *on;
}

using Posns = std::vector<POSN>;
struct Unit {
  UINT g;
  BITS len;
  bool operator==(const Unit&) const = default;
};
struct BitRun {
  UINT v;
  BITS len;
};

// The models walk their vectors by plain pointers and fill them to a size
// counted first: the sets reach millions of positions, and unoptimised
// element access and regrowth were most of the bit tests' time.

// Alternating runs from position 1 up to the last one.
inline std::vector<BitRun> runs_of(const Posns& ps) {
  const POSN* p = ps.data();
  const size_t np = ps.size();
  size_t n = np == 0 ? 0 : 2;
  for (size_t i = 1; i < np; i++) n += p[i] != p[i - 1] + 1 ? 2 : 0;
  std::vector<BitRun> r(n);
  BitRun* out = r.data();
  POSN next = 1;
  for (size_t i = 0; i < np;) {
    size_t j = i;
    while (j + 1 < np && p[j + 1] == p[j] + 1) j++;
    if (p[i] > next) *out++ = {0, p[i] - next};
    *out++ = {1, p[j] - p[i] + 1};
    next = p[j] + 1;
    i = j + 1;
  }
  r.resize(static_cast<size_t>(out - r.data()));
  return r;
}

// Longest run plus the opposite bit; a final run of ones ends virtually.
inline std::vector<Unit> decompose(const Posns& ps) {
  std::vector<BitRun> runs = runs_of(ps);
  BitRun* r = runs.data();
  const size_t nr = runs.size();
  std::vector<Unit> units(nr);
  Unit* u = units.data();
  for (size_t i = 0; i < nr; i++) {
    if (r[i].len == 0) continue;
    if (i + 1 == nr) {
      *u++ = {1, r[i].len + 1};
      break;
    }
    *u++ = {r[i].v, r[i].len + 1};
    r[i + 1].len -= 1;
  }
  units.resize(static_cast<size_t>(u - units.data()));
  return units;
}

// One segment of code: its bytes (marker included) and the counts the
// connect tree records for it.
struct Seg {
  std::vector<uint8_t> code;
  BITS bits;
  BITS ones;
  bool operator==(const Seg&) const = default;
};

// The writer's choices: shortest long form above 31, a byte of its own for
// 6..31, up to two units of 2..5 or three of 2..3 per byte. A byte or long
// form that would take the last byte of a 0xFFFC-byte segment starts the
// next segment; every segment but the last ends in 0x3E.
inline std::vector<Seg> encode_segs(const std::vector<Unit>& us) {
  constexpr size_t room = 0xFFFB;
  std::vector<Seg> segs(1, Seg{{}, 0, 0});
  auto put = [&](const uint8_t* bytes, size_t n, BITS bits, BITS ones) {
    if (segs.back().code.size() + n > room) {
      segs.back().code.push_back(0x3E);
      segs.push_back(Seg{{}, 0, 0});
    }
    Seg& s = segs.back();
    s.code.insert(s.code.end(), bytes, bytes + n);
    s.bits += bits;
    s.ones += ones;
  };
  std::vector<Unit> pend;
  auto emit = [&] {
    if (pend.empty()) return;
    uint8_t b = 0;
    if (pend.size() == 1) b = static_cast<uint8_t>(0x40 | pend[0].g << 5 | (pend[0].len - 2));
    if (pend.size() == 2)
      b = static_cast<uint8_t>(0x80 | pend[0].g << 5 | pend[1].g << 4 | (pend[1].len - 2) << 2 | (pend[0].len - 2));
    if (pend.size() == 3)
      b = static_cast<uint8_t>(0xC0 | pend[0].g << 5 | pend[1].g << 4 | pend[2].g << 3 | (pend[1].len - 2) << 2 |
                               (pend[2].len - 2) << 1 | (pend[0].len - 2));
    BITS bits = 0, ones = 0;
    for (const Unit& u : pend) {
      bits += u.len;
      ones += u.g ? u.len - 1 : 1;
    }
    put(&b, 1, bits, ones);
    pend.clear();
  };
  for (const Unit& u : us) {
    if (u.len > 31) {
      emit();
      UINT n = 1;
      while (n < 8 && (u.len >> (8 * n)) != 0) n++;
      uint8_t lf[9] = {static_cast<uint8_t>(u.g << 5 | (n - 1))};
      for (UINT k = 0; k < n; k++) lf[k + 1] = static_cast<uint8_t>(u.len >> (8 * k));
      put(lf, n + 1, u.len, u.g ? u.len - 1 : 1);
      continue;
    }
    bool merge = (pend.size() == 1 && pend[0].len <= 5 && u.len <= 5) ||
                 (pend.size() == 2 && pend[0].len <= 3 && pend[1].len <= 3 && u.len <= 3);
    if (!merge) emit();
    pend.push_back(u);
  }
  emit();
  segs.back().code.push_back(0x3F);
  // The last segment's bits stop at the last one.
  if (!us.empty() && us.back().g) segs.back().bits -= 1;
  return segs;
}

inline std::vector<uint8_t> encode(const std::vector<Unit>& us) {
  std::vector<Seg> s = encode_segs(us);
  return s.size() == 1 ? s[0].code : std::vector<uint8_t>{};
}

// Random sets by shape: 0..7 stay within one segment, 8 takes a few
// segments, 9 more than the 16 buffers of one multi-create.
constexpr int SHAPES = 9;
inline Posns random_set(std::mt19937_64& rng, int shape) {
  if (shape >= 8) {
    Posns ps;
    POSN p = 0;
    if (shape == 8) {  // dense uniform, density 1/2
      for (int i = 0; i < 1000000; i++)
        if (rng() % 2) ps.push_back(i + 1);
    } else {  // units of 2 or 3, three to a byte: past 16 x 64 KiB of code
      for (int i = 0; i < 3400000; i++) ps.push_back(p += 2 + rng() % 2);
    }
    return ps;
  }
  std::set<POSN> s;
  auto pick = [&](POSN lo, POSN hi) { return lo + rng() % (hi - lo + 1); };
  switch (shape) {
    case 0: break;
    case 1: s.insert(pick(1, 1000)); break;
    case 2: { POSN p = pick(1, 50); s.insert(p); s.insert(p + 1); break; }
    case 3: for (POSN p = 1; p <= 20000; p++) if (rng() % 2) s.insert(p); break;  // dense
    case 4: for (int i = 0; i < 2000; i++) s.insert(pick(1, 2000000)); break;     // sparse
    case 5: {  // clustered runs
      POSN p = pick(1, 100);
      for (int i = 0; i < 300; i++) {
        POSN n = pick(1, 400);
        for (POSN k = 0; k < n; k++) s.insert(p + k);
        p += n + pick(1, 5000);
      }
      break;
    }
    case 6: {  // gaps needing 5- to 8-byte long forms, positions above 2^32
      POSN p = 0;
      for (int i = 0; i < 200; i++) {
        int b = static_cast<int>(pick(2, 54));
        p += pick(1, POSN{1} << b);
        s.insert(p);
        if (rng() % 3 == 0) s.insert(++p);
      }
      break;
    }
    default: {  // short units only: packed bytes
      POSN p = 0;
      for (int i = 0; i < 5000; i++) {
        p += pick(1, 4);
        s.insert(p);
      }
    }
  }
  return Posns(s.begin(), s.end());
}

class BitTest : public VmTest {
 protected:
  void SetUp() override {
    VmTest::SetUp();
    v_ = vec_get1(root(), 2);
  }
  void TearDown() override {
    con_set_fanout(0);  // tests that lower it leave it low when they fail
    v_->inuse--;
    VmTest::TearDown();
  }
  std::vector<uint8_t> code(CVID v) {
    if (v->vtype != BIT_TYPE) return {};
    const uint8_t* b = reinterpret_cast<const uint8_t*>(getaddr(v)) + 4;
    std::vector<uint8_t> c(b, b + v->physlen);
    freeaddr(v);
    return c;
  }
  // The segments of a connect vector with the counts its tree records.
  std::vector<Seg> segs(CVID v) {
    std::vector<Seg> out;
    for (VID s = con_get_first_seg(v); s; s = con_it_next_seg(s)) {
      const uint8_t* b = reinterpret_cast<const uint8_t*>(getaddr(s)) + 4;
      out.push_back(Seg{std::vector<uint8_t>(b, b + s->physlen), con_node_bits(s), con_node_ones(s)});
      freeaddr(s);
    }
    return out;
  }
  // What v stores: its segments, its block's code, or its atomic value.
  std::vector<Seg> stored(CVID v) {
    if (v->vtype == CONNECT_TYPE) return segs(v);
    if (v->vtype == BIT_TYPE) return std::vector<Seg>{Seg{code(v), 0, 0}};
    return std::vector<Seg>{Seg{{}, v->vvalue, 0}};
  }
  static BTYPE class_of(const Posns& ps) {
    if (ps.size() < 2) return ps.empty() ? BCLASS_EMPTY : BCLASS_SINGLE;
    return encode_segs(decompose(ps)).size() == 1 ? BCLASS_BIT : BCLASS_CONNECT;
  }
  // The stored form equals the reference encoder's, byte for byte, with
  // the tree's counts for every segment.
  void check_code(CVID v, const Posns& ps) {
    if (ps.size() < 2) {
      ASSERT_EQ(v->vtype, ATOMIC_TYPE);
      ASSERT_EQ(v->vvalue, ps.empty() ? 0 : ps[0]);
      return;
    }
    const std::vector<Seg> ref = encode_segs(decompose(ps));
    if (ref.size() == 1) {
      ASSERT_EQ(v->vtype, BIT_TYPE);
      ASSERT_EQ(code(v), ref[0].code);
      return;
    }
    ASSERT_EQ(v->vtype, CONNECT_TYPE);
    const std::vector<Seg> got = segs(v);
    ASSERT_EQ(got.size(), ref.size());
    for (size_t i = 0; i < ref.size(); i++) ASSERT_EQ(got[i], ref[i]) << "segment " << i;
    EXPECT_EQ(con_bits(v), ps.back());
    EXPECT_EQ(con_ones(v), ps.size());
  }
  // After edits the tail is spliced as bytes, so the code may pack
  // differently from fresh code: its units are the model's decomposition,
  // each segment within 0xFFFC bytes ends in its marker, and the tree's
  // counts equal a scan of each segment.
  void check_structure(CVID v, const Posns& ps) {
    if (ps.size() < 2) {
      ASSERT_EQ(v->vtype, ATOMIC_TYPE);
      ASSERT_EQ(v->vvalue, ps.empty() ? 0 : ps[0]);
      return;
    }
    std::vector<Seg> got;
    if (v->vtype == BIT_TYPE) {
      got.push_back(Seg{code(v), 0, 0});
    } else {
      ASSERT_EQ(v->vtype, CONNECT_TYPE);
      got = segs(v);
      ASSERT_GE(got.size(), 2u);
    }
    std::vector<Unit> units;
    for (size_t i = 0; i < got.size(); i++) {
      const std::vector<uint8_t>& c = got[i].code;
      const bool last = i + 1 == got.size();
      ASSERT_LE(c.size(), BIT_SEGMAX);
      ASSERT_EQ(c.back(), last ? 0x3F : 0x3E) << "segment " << i;
      const uint8_t* p = c.data();
      UINT rem = BIT_NOREM;
      BITS bits = 0, ones = 0;
      BITUNIT u;
      for (;;) {
        const int r = bit_decode(&p, c.data() + c.size(), &rem, &u);
        if (r != BITDEC_UNIT) {
          ASSERT_EQ(r, last ? BITDEC_END : BITDEC_SEGEND) << "segment " << i;
          ASSERT_EQ(p, c.data() + c.size() - 1) << "segment " << i;
          break;
        }
        units.push_back(Unit{u.uVRG, u.ulength});
        bits += u.ulength;
        ones += u.uVRG ? u.ulength - 1 : 1;
      }
      if (last && units.back().g) bits -= 1;
      if (got.size() > 1) {
        EXPECT_EQ(got[i].bits, bits) << "segment " << i;
        EXPECT_EQ(got[i].ones, ones) << "segment " << i;
      }
    }
    ASSERT_EQ(units, decompose(ps));
    if (got.size() > 1) {
      EXPECT_EQ(con_bits(v), ps.back());
      EXPECT_EQ(con_ones(v), ps.size());
    }
  }
  BTYPE write_bits(CVID v, const Posns& ps, std::mt19937_64& rng, UINT mode) {
    std::vector<BitRun> r = runs_of(ps);
    BGEN* g = gen_open(v, mode);
    for (size_t i = 0; i < r.size(); i++) {
      while (r[i].len > 0) {
        const UINT val = r[i].v;
        BITS k = 1 + rng() % r[i].len;
        int how = static_cast<int>(rng() % 6);
        if (k == 1 && how == 0) {
          put_unit(g, 1 - val, 1);  // the single bit val
        } else if (k == r[i].len && i + 1 < r.size() && how < 3) {
          put_unit(g, val, k + 1);  // takes the next run's first bit
          r[i + 1].len--;
        } else {
          put_unit(g, VRG_ZEROS | val, k);
        }
        r[i].len -= k;
      }
    }
    if (rng() % 2) put_unit(g, VRG_ZEROS, 1 + rng() % 100);
    return gen_close(g);
  }
  // Atomic for fewer than two ones, else fresh code.
  void make(CVID v, const Posns& ps) {
    if (ps.size() < 2) vec_atomic(v, ps.empty() ? 0 : ps[0]);
    else write_units(v, ps);
  }
  BTYPE write_units(CVID v, const Posns& ps) {
    BGEN* g = gen_open(v, GEN_DIRECT);
    for (const Unit& u : decompose(ps)) put_impulse(g, u.g, u.len);
    return gen_close(g);
  }
  void check_units(CVID v, const Posns& ps) {
    Posns got;
    POSN pos;
    CTXREG* c = v->ctxreg;
    BITS r = breg_openXL(c, &pos);
    while (r) {
      if (r == 1) {
        got.push_back(pos);
      } else {
        for (BITS k = 0; k + 1 < r; k++) got.push_back(pos + k);
        pos += r - 1;
      }
      ASSERT_LE(got.size(), ps.size());
      r = breg_nextXL(c, &pos);
    }
    breg_closeXL(c);
    EXPECT_EQ(got, ps);
    EXPECT_EQ(v->ctx_valid, 0u);
  }
  // Random forward and backward requests, with closes and reopens.
  void check_positional(CVID v, const Posns& ps, std::mt19937_64& rng) {
    const POSN last = ps.empty() ? 0 : ps.back();
    CTXREG* c = v->ctxreg;
    breg_open(c);
    for (int i = 0; i < 300; i++) {
      if (rng() % 2) {
        POSN p;
        switch (rng() % 4) {
          case 0: p = ps.empty() ? 1 : ps[rng() % ps.size()]; break;
          case 1: p = ps.empty() ? 2 : ps[rng() % ps.size()] + 1; break;
          case 2: p = 1 + rng() % (last + 3); break;
          default: p = last + 1 + rng() % 3;
        }
        auto it = std::lower_bound(ps.begin(), ps.end(), p);
        BITS want = it != ps.end() && *it == p ? static_cast<BITS>(it - ps.begin()) + 1 : 0;
        ASSERT_EQ(breg_nextcnt(c, p), want) << "nextcnt " << p;
      } else {
        BITS n = 1 + rng() % (ps.size() + 2);
        POSN want = n <= ps.size() ? ps[n - 1] : 0;
        ASSERT_EQ(breg_nextpos(c, n), want) << "nextpos " << n;
      }
      if (rng() % 16 == 0) {
        breg_close(c);
        EXPECT_EQ(v->xrefs, 0u);
        breg_open(c);
      }
    }
    breg_close(c);
    EXPECT_EQ(v->xrefs, 0u);
  }
  // Every query, answered from a valid context or from a fresh reader.
  void check_queries(CVID v, const Posns& ps, std::mt19937_64& rng) {
    const POSN last = ps.empty() ? 0 : ps.back();
    for (int i = 0; i < 200; i++) {
      if (rng() % 4 == 0) v->ctx_valid = 0;
      const POSN p = rng() % 8 == 0 ? last + rng() % 3 : ps.empty() ? rng() % 4 : ps[rng() % ps.size()] + rng() % 3 - 1;
      const auto at = std::upper_bound(ps.begin(), ps.end(), p);
      const BITS upto = static_cast<BITS>(at - ps.begin());
      const bool set = p && upto && ps[upto - 1] == p;
      switch (rng() % 7) {
        case 0: ASSERT_EQ(bit_count2(v, p), upto) << p; break;
        case 1: ASSERT_EQ(bit_pos2cnt(v, p), set ? upto : 0) << p; break;
        case 2: ASSERT_EQ(bit_iseov(v, p), p > last ? 1u : 0u) << p; break;
        case 3: {
          const BITS n = rng() % (ps.size() + 2);
          ASSERT_EQ(bit_index2(v, n), n && n <= ps.size() ? ps[n - 1] : 0) << n;
          break;
        }
        case 4: ASSERT_EQ(bit_final(v), last); break;
        case 5: ASSERT_EQ(bit_onesXL(v), ps.size()); break;
        default: ASSERT_EQ(bit_ones(v), ps.size());
      }
    }
  }
  // bit_exist against the model's first common position.
  void check_exist(CVID v, const Posns& ps, std::mt19937_64& rng) {
    Posns other = random_set(rng, static_cast<int>(rng() % 8));
    if (rng() % 2)
      for (POSN p : ps)
        if (rng() % 50 == 0) other.push_back(p);
    std::sort(other.begin(), other.end());
    other.erase(std::unique(other.begin(), other.end()), other.end());
    POSN want = 0;
    for (POSN p : other)
      if (std::binary_search(ps.begin(), ps.end(), p)) {
        want = p;
        break;
      }
    VID w = vec_gettemp(conn_);
    write_units(w, other);
    EXPECT_EQ(bit_exist(v, w), want);
    EXPECT_EQ(bit_exist(w, v), want);
    EXPECT_EQ(bit_exist(v, v), ps.empty() ? 0 : ps[0]);
    EXPECT_EQ(v->ctx_valid | w->ctx_valid, 0u);
    vec_freetemp(w);
  }
  // Random edits at ones, unit edges, gaps and past the end; the vector
  // equals the edited model after each, byte for byte in canonical code.
  void check_edits(CVID v, Posns ps, std::mt19937_64& rng, int edits) {
    for (int i = 0; i < edits; i++) {
      const POSN last = ps.empty() ? 0 : ps.back();
      POSN p = rng() % 4 == 0 ? 1 + rng() % (last + 5)
               : ps.empty()   ? 1 + rng() % 5
                              : ps[rng() % ps.size()] + rng() % 3 - 1;
      if (v->vtype == CONNECT_TYPE && rng() % 3 == 0) {
        // At a segment's first or last bits.
        std::vector<Seg> ss = segs(v);
        POSN at = 0;
        const size_t k = rng() % ss.size();
        for (size_t j = 0; j < k; j++) at += ss[j].bits;
        p = at + rng() % 3;
      }
      if (p == 0) p = 1;
      const UINT wide = static_cast<UINT>(rng() % 8);
      BITS b = wide == 0 ? 1 + rng() % (BITS{1} << 40) : wide == 1 ? 1 + rng() % 300000 : 1 + rng() % 6;
      const UINT op = static_cast<UINT>(rng() % 6);
      SCOPED_TRACE(testing::Message() << "edit " << i << " op " << op << " at " << p << " bits " << b);
      if (rng() % 3 == 0) v->ctx_valid = 0;
      const auto at = std::lower_bound(ps.begin(), ps.end(), p);
      const bool was = at != ps.end() && *at == p;
      auto shift = [&](BITS by, bool up) {
        for (POSN& x : ps)
          if (x >= p) x = up ? x + by : x - by;
      };
      BTYPE cls = 0;
      switch (op) {
        case 0:
        case 1:
          cls = bit_setclr(v, p, op);
          if (op && !was) ps.insert(at, p);
          if (!op && was) ps.erase(at);
          break;
        case 2: {
          const BITS want = static_cast<BITS>(at - ps.begin()) + 1;
          ASSERT_EQ(bit_tst_set(v, p), want);
          if (!was) ps.insert(at, p);
          cls = v->vtype == CONNECT_TYPE ? BCLASS_CONNECT : class_of(ps);
          break;
        }
        case 3:
          cls = bit_insert_00s(v, p, b);
          shift(b, true);
          break;
        case 4:
          cls = bit_insert_10s(v, p, b);
          shift(b, true);
          ps.insert(std::lower_bound(ps.begin(), ps.end(), p), p);
          break;
        default:
          cls = bit_delete_xx(v, p, b);
          ps.erase(std::remove_if(ps.begin(), ps.end(), [&](POSN x) { return x >= p && x - p < b; }), ps.end());
          shift(b, false);
      }
      ASSERT_EQ(cls, ps.size() < 2 ? class_of(ps) : v->vtype == CONNECT_TYPE ? BCLASS_CONNECT : BCLASS_BIT);
      check_structure(v, ps);
      if (i % 10 == 9) check_units(v, ps);
      if (HasFailure()) return;
    }
  }
  // Seeds from first on, shapes by seed (seed % shapes); shape, when not
  // negative, is the one shape of every seed.
  void run_seeds(int seeds, int first, int shape = -1, int edits = 30, int shapes = SHAPES) {
    for (int seed = first; seed < first + seeds; seed++) {
      std::mt19937_64 rng(seed);
      const int sh = shape >= 0 ? shape : seed % shapes;
      Posns ps = random_set(rng, sh);
      SCOPED_TRACE(testing::Message() << "seed " << seed << " shape " << sh << " ones " << ps.size());
      const BTYPE want = class_of(ps);
      ASSERT_EQ(write_units(v_, ps), want);
      check_code(v_, ps);
      EXPECT_EQ(bit_ones(v_), ps.size());
      ASSERT_EQ(write_bits(v_, ps, rng, rng() % 2 ? GEN_DIRECT : GEN_THROUGH_TEMP), want);
      check_code(v_, ps);
      check_units(v_, ps);
      check_positional(v_, ps, rng);
      check_queries(v_, ps, rng);
      check_exist(v_, ps, rng);
      check_edits(v_, ps, rng, edits);
      if (HasFailure()) return;
    }
  }
  VID v_ = nullptr;
};

}  // namespace bitmodel
