// Builders of bit vectors from position lists, against sorted-set models.
#include "engine/bit/tests/bitvec_model.h"
#include "engine/cmp/cmp.h"
#include "engine/sort/sort.h"

using namespace bitmodel;

namespace {

// A sorted list with repeats and, now and then, a leading 0.
std::vector<BITS> list_of(const Posns& ps, std::mt19937_64& rng) {
  std::vector<BITS> l;
  if (rng() % 2) l.assign(1 + rng() % 2, 0);
  for (POSN p : ps) {
    l.push_back(p);
    if (rng() % 5 == 0) l.push_back(p);
  }
  return l;
}

Posns merged(Posns a, const Posns& b) {
  a.insert(a.end(), b.begin(), b.end());
  std::sort(a.begin(), a.end());
  a.erase(std::unique(a.begin(), a.end()), a.end());
  return a;
}

class BuildTest : public BitTest {};

TEST_F(BuildTest, HandCheckedBytes) {
  const BITS l45[] = {4, 5};
  cast_int2bit(v_, l45, 2, 0);
  EXPECT_EQ(code(v_), (std::vector<uint8_t>{0x92, 0x3F}));
  VID t = vec_gettemp(conn_);
  cast_int2bit(t, l45, 2, 0);
  EXPECT_EQ(code(t), (std::vector<uint8_t>{0x42, 0x60, 0x3F}));
  const UINT u[] = {2, 2, 5, 6, 7, 9};
  ary2bit_u4(t, u, 6);
  // (0,2) (0,3) (1,3) (1,2), a byte each.
  EXPECT_EQ(code(t), (std::vector<uint8_t>{0x40, 0x41, 0x61, 0x60, 0x3F}));
  // Sparse positions with one-, two- and three-byte long forms, a pair of
  // neighbours and a gap of one between them.
  const UINT w[] = {3, 40, 1000, 1001, 1003, 70000};
  ary2bit_u4(t, w, 6);
  EXPECT_EQ(code(t), (std::vector<uint8_t>{0x41, 0x00, 0x25, 0x01, 0xC0, 0x03, 0x60, 0x60, 0x02, 0x84, 0x0D, 0x01, 0x3F}));
  SORTWORK4 r[6];
  for (int i = 0; i < 6; i++) r[i] = SORTWORK4{0, u[i]};
  EXPECT_EQ(ary2bit_s4(v_, r, 6), 5u);
  check_structure(v_, {2, 5, 6, 7, 9});
  const BITS l3[] = {3};
  cast_int2bit(v_, l3, 1, 0);
  EXPECT_EQ(v_->vtype, ATOMIC_TYPE);
  EXPECT_EQ(v_->vvalue, 3u);
  cast_int2bit(v_, l3, 0, 0);
  EXPECT_EQ(v_->vvalue, 0u);
  vec_freetemp(t);
}

// Every builder on random lists of every shape; packed builds into an
// empty target give the reference encoder's bytes.
TEST_F(BuildTest, RandomListsMatchTheModel) {
  for (int seed = 1; seed <= 16; seed++) {
    std::mt19937_64 rng(seed);
    const int shape = seed % 8;
    const Posns ps = random_set(rng, shape);
    SCOPED_TRACE(testing::Message() << "seed " << seed << " shape " << shape);
    const std::vector<BITS> l = list_of(ps, rng);
    const UINT n = static_cast<UINT>(l.size());
    VID t = vec_gettemp(conn_);
    cast_int2bit(v_, l.data(), n, 0);
    check_code(v_, ps);
    cast_int2bit(t, l.data(), n, 0);
    check_structure(t, ps);
    std::vector<SORTWORK8> r8(n);
    std::vector<SORTWORK4> r4(n);
    for (UINT i = 0; i < n; i++) {
      r8[i] = SORTWORK8{l[i], l[i]};
      r4[i] = SORTWORK4{static_cast<uint32_t>(l[i]), static_cast<uint32_t>(l[i])};
    }
    EXPECT_EQ(ary2bit_s8(t, r8.data(), n), ps.size());
    check_structure(t, ps);
    if (ps.empty() || ps.back() < (POSN{1} << 32)) {
      std::vector<UINT> u(l.begin(), l.end());
      ary2bit_u4(v_, u.data(), n);
      check_structure(v_, ps);
      EXPECT_EQ(ary2bit_s4(v_, r4.data(), n), ps.size());
      check_structure(v_, ps);
    }
    // Appends in batches give the same set.
    vec_atomic(v_, 0);
    for (UINT i = 0; i < n;) {
      UINT k = 1 + static_cast<UINT>(rng() % (n - i));
      // The next batch starts at or after the last position so far.
      cast_int2bit(v_, l.data() + i, k, 1);
      i += k;
    }
    check_structure(v_, ps);
    vec_freetemp(t);
    if (HasFailure()) return;
  }
}

// One byte per unit, single bytes and long forms mixed, across several
// segments: the cut before a unit that would take a segment's marker byte.
TEST_F(BuildTest, DirectCodeAcrossSegments) {
  std::mt19937_64 rng(9);
  Posns ps;
  for (POSN p = 0; ps.size() < 150000;) ps.push_back(p += 1 + rng() % (rng() % 2 ? 30 : 3000));
  const std::vector<UINT> u(ps.begin(), ps.end());
  ary2bit_u4(v_, u.data(), static_cast<UINT>(u.size()));
  ASSERT_EQ(v_->vtype, CONNECT_TYPE);
  check_structure(v_, ps);
  VID t = vec_gettemp(conn_);
  const std::vector<BITS> l(ps.begin(), ps.end());
  cast_int2bit(t, l.data(), static_cast<UINT>(l.size()), 0);
  check_structure(t, ps);
  vec_freetemp(t);
}

// cast_ary2bit_s8 through each of its paths: atomic target below the list
// or inside it, compressed target extended at its end (continuing its last
// run, one zero after it, far after it), compressed target with the list
// inside, in both pools.
TEST_F(BuildTest, AddingRecordsToEveryTarget) {
  std::mt19937_64 rng(7);
  for (int round = 0; round < 40; round++) {
    const Posns base = random_set(rng, static_cast<int>(rng() % 8));
    const POSN last = base.empty() ? 0 : base.back();
    Posns add;
    switch (round % 5) {
      case 0: add = {last + 1, last + 2, last + 9}; break;
      case 1: add = {last + 2, last + 3}; break;
      case 2: add = {last + 1 + rng() % 100000, last + 200001}; break;
      case 3: add = random_set(rng, static_cast<int>(rng() % 8)); break;
      default: add = {1 + rng() % (last + 1)}; if (rng() % 2) add.push_back(add[0] + 1);
    }
    SCOPED_TRACE(testing::Message() << "round " << round << " |base| " << base.size() << " add " << add.size());
    std::vector<SORTWORK8> r;
    if (rng() % 2) r.push_back(SORTWORK8{0, 0});  // a leading 0 is skipped
    for (POSN p : add) r.push_back(SORTWORK8{p, 0});
    const Posns want = merged(base, add);
    VID t = vec_gettemp(conn_);
    for (CVID v : {v_, t}) {
      make(v, base);
      cast_ary2bit_s8(v, r.data(), 0, static_cast<UINT>(r.size()));
      check_structure(v, want);
      if (v == v_ && base.size() < 2) check_code(v, want);  // fresh packed code
    }
    if (want.back() < (POSN{1} << 32)) {
      std::vector<SORTWORK4> r4;
      for (const SORTWORK8& x : r) r4.push_back(SORTWORK4{static_cast<uint32_t>(x.tid), 0});
      make(t, base);
      cast_ary2bit_s4(t, r4.data(), 0, static_cast<UINT>(r4.size()));
      check_structure(t, want);
    }
    vec_freetemp(t);
    if (HasFailure()) return;
  }
}

// Maps of ascending values, one and several batches long, with leading
// zeros and repeats.
TEST_F(BuildTest, MapsOfAscendingValues) {
  std::mt19937_64 rng(12);
  for (int round = 0; round < 8; round++) {
    const Posns ps = round == 7 ? random_set(rng, 8) : random_set(rng, round);
    const std::vector<BITS> l = list_of(ps, rng);
    SCOPED_TRACE(testing::Message() << "round " << round << " entries " << l.size());
    VID m = vec_gettemp(conn_);
    if (l.empty()) {
      map_create(m, 0, 8);
    } else {
      map_create(m, l.size(), 8);
      for (size_t i = 0; i < l.size(); i++) map_put(m, i + 1, l[i]);
    }
    map2bit_mis(v_, m);
    check_structure(v_, ps);
    vec_freetemp(m);
  }
}

}  // namespace
