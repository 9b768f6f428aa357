// Unions of many bit vectors against a sorted-set model: arrays of bit
// vectors of every form in compound and connect vectors, selections, and the
// register and pin balance after each union.
#pragma once

#include "engine/bit/tests/bitvec_model.h"

namespace bitmodel {

// Sets for union inputs, cheaper than random_set's largest shapes:
// 0 empty, 1 one position, 2 a small block, 3 a dense block, 4 clustered
// runs, 5 positions above 2^32, 6 several segments (one-byte units with
// gaps of 5..30), 7 the same shapes drawn from shape 0..5 at random.
inline Posns union_set(std::mt19937_64& rng, int shape, POSN base = 0) {
  auto pick = [&](POSN lo, POSN hi) { return lo + rng() % (hi - lo + 1); };
  Posns ps;
  POSN p = base + pick(0, 5000);
  switch (shape) {
    case 0: break;
    case 1: ps.push_back(base + pick(1, 1000000)); break;
    case 2: for (int i = 0; i < 50; i++) ps.push_back(p += pick(1, 300)); break;
    case 3: for (int i = 0; i < 3000; i++) if (rng() % 2) ps.push_back(p + i); break;
    case 4:
      for (int i = 0; i < 40; i++) {
        p += pick(2, 20000);
        const BITS n = pick(1, 2000);
        for (BITS k = 0; k < n; k++) ps.push_back(p + k);
        p += n;
      }
      break;
    case 5:
      p = base + (POSN{1} << 32) + pick(0, POSN{1} << 33);
      for (int i = 0; i < 100; i++) {
        ps.push_back(p);
        if (rng() % 3 == 0) ps.push_back(++p);
        p += pick(2, POSN{1} << pick(2, 30));
      }
      break;
    case 6:
      for (int i = 0; i < 70000; i++) ps.push_back(p += pick(5, 30));
      break;
    default: return union_set(rng, static_cast<int>(rng() % 6), base);
  }
  return ps;
}

// The union of sorted sets, merged two at a time by plain pointers (a
// sort of them all was much of the tests' time); sets out of order are
// sorted first.
inline Posns union_of(const std::vector<Posns>& sets) {
  std::vector<Posns> parts(sets);
  for (Posns& s : parts)
    if (!std::is_sorted(s.begin(), s.end())) std::sort(s.begin(), s.end());
  auto merge = [](const Posns& a, const Posns& b) {
    Posns r(a.size() + b.size());
    const POSN *x = a.data(), *xe = x + a.size(), *y = b.data(), *ye = y + b.size();
    POSN *const o0 = r.data(), *o = o0;
    auto put = [&](POSN v) {
      if (o == o0 || o[-1] != v) *o++ = v;
    };
    while (x != xe && y != ye) put(*x < *y ? *x++ : *y++);
    while (x != xe) put(*x++);
    while (y != ye) put(*y++);
    r.resize(static_cast<size_t>(o - o0));
    return r;
  };
  if (parts.empty()) return {};
  if (parts.size() == 1) return merge(parts[0], {});
  while (parts.size() > 1) {
    std::vector<Posns> next;
    for (size_t i = 0; i + 1 < parts.size(); i += 2) next.push_back(merge(parts[i], parts[i + 1]));
    if (parts.size() % 2) next.push_back(std::move(parts.back()));
    parts = std::move(next);
  }
  return std::move(parts[0]);
}

class UnionTest : public BitTest {
 protected:
  // Registers in use, use counts and address pins of the connection.
  struct Balance {
    UINT regs = 0, uses = 0, pins = 0, temps = 0;
    bool operator==(const Balance&) const = default;
  };
  Balance balance() {
    Balance b;
    for (REGNUM r = VM_FIRSTREG; r < VM_NREGS; r++) {
      const VMREG& v = base()[r];
      if (v.elt == 0) continue;
      b.regs += v.inuse != 0;
      b.uses += v.inuse;
      b.pins += v.xrefs;
    }
    b.temps = vdata.sesstbl[conn_]->tempcount;
    return b;
  }
  // arr (a register) = a compound vector of sets.size() elements, a connect
  // vector (64-KiB segments, at least `connect_len` elements) when
  // connect_len is not 0; element k holds sets[k - 1], the rest are empty.
  void make_array(CVID arr, const std::vector<Posns>& sets, ELT connect_len = 0) {
    const ELT n = std::max<ELT>(sets.size(), connect_len);
    if (connect_len) arr->vflag |= SMALLSEG_VFLAG;
    c_create(arr, n);
    if (connect_len) {
      ASSERT_EQ(arr->vtype, CONNECT_TYPE);
    }
    for (size_t k = 0; k < sets.size(); k++) {
      if (sets[k].empty()) continue;
      VID kid = vec_get(arr, k + 1);
      make(kid, sets[k]);
      vec_release(kid);
    }
  }
  // A selection of the element numbers.
  void make_sel(CVID sel, const std::vector<ELT>& elts) {
    Posns ps(elts.begin(), elts.end());
    make(sel, ps);
  }
  static std::vector<ELT> random_elts(std::mt19937_64& rng, ELT from, ELT to, size_t n) {
    std::vector<ELT> all;
    for (ELT e = from; e <= to; e++) all.push_back(e);
    std::shuffle(all.begin(), all.end(), rng);
    all.resize(std::min(n, all.size()));
    std::sort(all.begin(), all.end());
    return all;
  }
  static std::vector<Posns> picked(const std::vector<Posns>& sets, const std::vector<ELT>& elts) {
    std::vector<Posns> out;
    for (ELT e : elts) out.push_back(e <= sets.size() ? sets[e - 1] : Posns{});
    return out;
  }

  // One union through `how`: 0 rus2bit_sel, 1 dfm_rus2bit, 2
  // bit_dataflow_machine (3 and more), 3 array_or over a copy of the
  // selected elements; the result against the model, valid code, the
  // array unchanged, the balance kept.
  void check_union(CVID arr, const std::vector<Posns>& sets, const std::vector<ELT>& elts, int how) {
    SCOPED_TRACE(testing::Message() << "how " << how << " selected " << elts.size());
    const Posns want = union_of(picked(sets, elts));
    VID sel = vec_gettemp(conn_);
    VID dst = vec_gettemp(conn_);
    make_sel(sel, elts);
    const Balance before = balance();
    switch (how) {
      case 0: rus2bit_sel(dst, arr, sel); break;
      case 1: dfm_rus2bit(dst, arr, sel); break;
      case 2: {
        const BTYPE cls = bit_dataflow_machine(dst, arr, sel);
        EXPECT_EQ(cls, want.size() < 2 ? class_of(want)
                       : dst->vtype == CONNECT_TYPE ? BTYPE{BCLASS_CONNECT} : BTYPE{BCLASS_BIT});
        break;
      }
      default: {
        std::vector<Posns> some = picked(sets, elts);
        VID copy = vec_gettemp(conn_);
        make_array(copy, some);
        const Balance b2 = balance();
        array_or(copy);
        EXPECT_EQ(balance(), b2);
        vec_move(dst, copy);
        vec_freetemp(copy);
      }
    }
    EXPECT_EQ(balance(), before);
    check_structure(dst, want);
    if (!HasFailure() && elts.size() > 1) {
      // The elements read are unchanged.
      const ELT e = elts[elts.size() / 2];
      VID kid = vec_get(arr, e);
      check_structure(kid, e <= sets.size() ? sets[e - 1] : Posns{});
      vec_release(kid);
    }
    vec_freetemp(dst);
    vec_freetemp(sel);
  }

  // Random arrays of 1..300 vectors of every form, compound or connect,
  // random selections through every entry point.
  void run_arrays(int seed, int rounds) {
    std::mt19937_64 rng(seed);
    for (int round = 0; round < rounds; round++) {
      const ELT n = 1 + rng() % 300;
      const bool connect = rng() % 2;
      std::vector<Posns> sets;
      const int mix = static_cast<int>(rng() % 3);
      for (ELT k = 0; k < n; k++) {
        int shape = static_cast<int>(rng() % 8);
        if (shape == 6 && rng() % 8) shape = 4;  // several segments, now and then
        if (mix == 0) shape = 1;                  // single tuples only
        sets.push_back(union_set(rng, shape));
      }
      SCOPED_TRACE(testing::Message() << "seed " << seed << " round " << round << " n " << n << " connect "
                                      << connect);
      VID arr = vec_gettemp(conn_);
      const ELT clen = connect ? 9000 + rng() % 9000 : 0;
      make_array(arr, sets, clen);
      const ELT total = std::max<ELT>(n, clen);
      for (int how = 0; how < 4; how++) {
        size_t k = 1 + rng() % n;
        if (how == 2 && k < 3) k = 3;
        // Connect arrays: elements beyond the sets too (empty lists).
        const std::vector<ELT> elts = random_elts(rng, 1, connect && rng() % 2 ? total : n, k);
        if (how == 2 && elts.size() < 3) continue;
        check_union(arr, sets, elts, how);
        if (HasFailure()) break;
      }
      vec_freetemp(arr);
      if (HasFailure()) return;
    }
  }
};

}  // namespace bitmodel
