// The expressions a SUM or AVG reads, evaluated in binary without their
// column (col_expr_values): each node over exact integers at its own
// decimal scale, rounded and checked as col_expr's decimals are, never
// entered into a domain. Anything the decimals would treat otherwise is
// left to them (the route is not taken).
#include <algorithm>
#include <atomic>
#include <cstring>
#include <vector>

#include "engine/bit/bit.h"
#include "engine/bit/broom.h"
#include "engine/cmp/cmp.h"
#include "engine/cpu2/caggr.h"
#include "engine/cpu2/cexpr.h"
#include "engine/cpu2/cmpart.h"
#include "engine/cpu2/cops.h"
#include "engine/math/cnum.h"
#include "engine/tst/terror.h"

namespace {

using i128 = __int128;

constexpr uint32_t kAdd = 578, kSub = 579, kMul = 580;
constexpr uint32_t kRangeNone = 273, kRangeInt32 = 275;
constexpr UINT kBatch = 2048;
// Every value stays below 2^100: sums and aligned operands cannot pass
// 128 bits, and no value has the 52 digits a decimal would round.
constexpr int kMaxScale = 30;
const i128 kLimit = static_cast<i128>(1) << 100;
constexpr int kNotTaken = 1;

i128 pow10(int k) {
  i128 r = 1;
  while (k-- > 0) r *= 10;
  return r;
}

i128 iabs(i128 v) { return v < 0 ? -v : v; }

// Significant digits: trailing zeros are none (a decimal drops them).
int digits(i128 v) {
  v = iabs(v);
  while (v != 0 && v % 10 == 0) v /= 10;
  int d = 0;
  for (; v != 0; v /= 10) d++;
  return d;
}

// a x b within kLimit, else false.
bool mul_within(i128 a, i128 b, i128* r) {
  const i128 x = iabs(a), y = iabs(b);
  if (x != 0 && y > kLimit / x) return false;
  *r = a * b;
  return iabs(*r) < kLimit;
}

// An operand of a node: a leaf's value, a constant, or an earlier node's.
struct Arg {
  enum Kind { LEAF, CONST, NODE } kind = CONST;
  uint32_t k = 0;
  i128 c = 0;     // a constant at scale s
  int s = 0;      // decimal digits after the point
  i128 align = 1; // times this to the node's exact scale (addition, subtraction)
};

struct Node {
  uint32_t op = 0;
  Arg a[2];
  int exact = 0;  // the exact result's digits after the point
  int scale = 0;  // after rounding
  i128 unit = 1;  // 10^(exact - scale): the rounding's divisor
  bool sig = false;   // precision 0: at most p significant digits, else refused
  int sigdigits = 0;
  i128 over = 0;      // |value| at this limit or above: the precision refused (0: no check)
  i128 range = 0;     // |value| above this: the range refused (0: no check)
  uint32_t rtype = 0;
};

struct Leaf {
  CID col = 0, dom = 0;
  uint32_t dtype = 0;
  int scale = 0;
  int64_t bias = 0;
  DecInts ints;
  bool dense = false;  // its valued tuples are R's: the same ordinals
  WorkRoom<uint32_t> ords;
  CSTATS cs{};
  bool open = false;
};

// What one evaluation holds: leaves opened once each, nodes laid out.
struct Plan {
  explicit Plan(uint32_t d) : db(d) {}
  ~Plan() {
    for (Leaf& l : leaves)
      if (l.open) col_stats_free(&l.cs);
  }
  Plan(const Plan&) = delete;
  Plan& operator=(const Plan&) = delete;
  uint32_t db;
  std::vector<Leaf> leaves;
  std::vector<Node> nodes;
};

bool value_coded(uint32_t t) { return t == DT_NATURAL || t == DT_INTEGER; }

// A literal as col_expr converts it: its value and its digits after the point.
bool literal(const AGGREXSRC& s, Arg* a) {
  const uint32_t t = static_cast<uint32_t>(s.dom);
  if (t < DT_NATURAL || t > DT_NUMSTR || s.val.val == nullptr || s.val.len > 128) return false;
  CNUM num[XCNUM_LEN];
  if (convertstr(num, reinterpret_cast<const char*>(s.val.val), static_cast<UINT>(s.val.len)) != 0) return false;
  int64_t m = 0;
  int f = 0;
  if (!ctml2scaled(&m, &f, num) || 2 * f > kMaxScale) return false;
  a->kind = Arg::CONST;
  a->c = m;
  a->s = 2 * f;
  return true;
}

// The leaf of column col in domain dom, added once.
bool leaf(Plan& p, const AGGREXSRC& s, Arg* a) {
  for (uint32_t k = 0; k < p.leaves.size(); k++)
    if (p.leaves[k].col == s.col) {
      if (p.leaves[k].dom != s.dom) return false;
      a->kind = Arg::LEAF;
      a->k = k;
      a->s = p.leaves[k].scale;
      return true;
    }
  const uint64_t attr = col_get_attrval(p.db, s.col);
  const uint32_t ct = attr_ctype(attr);
  if ((ct != CT_META && ct != CT_META_F) || (attr & ATTR_HASBASE) || s.dom == 0) return false;
  Leaf l;
  l.col = s.col;
  l.dom = s.dom;
  l.dtype = col_domtype(p.db, s.dom).vtyp;
  if (l.dtype == DT_INTEGER) {
    l.bias = static_cast<int64_t>(BIAS_INTEGER);
  } else if (l.dtype == DT_NATURAL) {
    l.bias = 1;
  } else if (l.dtype == DT_NUMSTR) {
    // A domain's table made once and kept (a permanent one) serves every
    // later call, whatever share of its values this column reads.
    const uint32_t sc = attr_scope(col_get_attrval(p.db, s.dom));
    uint64_t most;
    {
      ColOpen c(p.db, s.col, 0x01);
      most = set_ones(c.cs.RSV);
    }
    most = sc == 1 || sc == 2 ? std::max<uint64_t>(most, uint64_t{1} << 26) : 4 * most + 1024;
    if (!col_aggr_dec_ints(p.db, s.dom, s.col, most, &l.ints, true) || 2 * l.ints.scale > kMaxScale) return false;
    l.scale = 2 * l.ints.scale;
  } else {
    return false;
  }
  a->kind = Arg::LEAF;
  a->k = static_cast<uint32_t>(p.leaves.size());
  a->s = l.scale;
  p.leaves.push_back(std::move(l));
  return true;
}

// The nodes laid out: scales, alignments, the rounding and the checks of
// each result as col_eval_trunc makes them; false for a form not taken.
bool lay_out(Plan& p, const AGGREX& ex) {
  if (ex.n == 0 || ex.n > AGGREX_MAXNODES || ex.nodes == nullptr) return false;
  for (uint32_t k = 0; k < ex.n; k++) {
    const AGGREXNODE& e = ex.nodes[k];
    Node n;
    n.op = e.exprop;
    n.rtype = e.rtype;
    if ((n.op != kAdd && n.op != kSub && n.op != kMul) || e.rtype < DT_NATURAL || e.rtype > DT_NUMSTR) return false;
    for (int i = 0; i < 2; i++) {
      const AGGREXSRC& s = e.src[i];
      Arg& a = n.a[i];
      if (s.kind == AGGREX_COLUMN) {
        if (!leaf(p, s, &a)) return false;
      } else if (s.kind == AGGREX_LITERAL) {
        if (!literal(s, &a)) return false;
      } else if (s.kind == AGGREX_NODE && s.node < k) {
        a.kind = Arg::NODE;
        a.k = s.node;
        a.s = p.nodes[s.node].scale;
      } else {
        return false;
      }
    }
    if (n.a[0].kind == Arg::CONST && n.a[1].kind == Arg::CONST) return false;
    if (n.op == kMul) {
      n.exact = n.a[0].s + n.a[1].s;
    } else {
      n.exact = std::max(n.a[0].s, n.a[1].s);
      for (Arg& a : n.a) a.align = pow10(n.exact - a.s);
    }
    if (n.exact > kMaxScale) return false;
    // cround: precision w, scale q. w 0 and q 0: as it stands; q 52 or
    // more: a copy; w 0 otherwise: q significant digits; else q digits
    // after the point, half away from zero, and at most w - q before it.
    const int w = static_cast<int>(e.param1), q = static_cast<int>(e.param2);
    n.scale = n.exact;
    if ((w != 0 || q != 0) && q < 52) {
      if (w == 0) {
        n.sig = true;
        n.sigdigits = q;
      } else {
        if (n.exact > q) n.scale = q;
        n.unit = pow10(n.exact - n.scale);
        if (w - q + n.scale < 38) n.over = pow10(w - q + n.scale);
      }
    }
    if (w != 0 && e.param3 != kRangeNone) n.range = (e.param3 == kRangeInt32 ? 2147483647 : 32767) * pow10(n.scale);
    // A value-coded result is an integer entity.
    if (value_coded(n.rtype) && n.scale != 0) return false;
    p.nodes.push_back(n);
  }
  return true;
}

// R = the tuples every column operand has a value at, within every
// node's selection; each leaf opened, its ordinals of R worked out.
bool tuples(Plan& p, const AGGREX& ex, CVID R) {
  bool first = true;
  for (Leaf& l : p.leaves) {
    col_stats_get(&l.cs, p.db, l.col, 0x05);
    l.open = true;
    if (l.cs.EUV == nullptr || l.cs.EUV->vtype == ATOMIC_TYPE || map_length(l.cs.EUV) != set_ones(l.cs.RSV))
      return false;
    if (first)
      set_assign(R, l.cs.RSV);
    else
      bit_boolop(R, R, l.cs.RSV, BOOL_AND);
    first = false;
  }
  if (ex.press != 0) {
    ColOpen s(p.db, ex.press, 0x01);
    bit_boolop(R, R, s.cs.RSV, BOOL_AND);
  }
  for (uint32_t k = 0; k < ex.n; k++) {
    const CID sel = ex.nodes[k].sel;
    if (sel == 0) continue;
    bool seen = false;
    for (uint32_t j = 0; j < k; j++) seen = seen || ex.nodes[j].sel == sel;
    if (seen) continue;
    ColOpen s(p.db, sel, 0x01);
    bit_boolop(R, R, s.cs.RSV, BOOL_AND);
  }
  const BITS n = set_ones(R);
  if (n == 0 || n > 0xFFFFFFFFu) return false;
  for (Leaf& l : p.leaves) {
    l.dense = set_ones(l.cs.RSV) == n;
    if (l.dense) continue;
    ColTemp O(p.db);
    bit_cntndx(O, l.cs.RSV, R, 0);
    l.ords = work_room<uint32_t>(static_cast<size_t>(n));
    uint32_t* o = l.ords.get();
    size_t i = 0;
    set_runs(O, [&](POSN s, ELT len) {
      for (ELT j = 0; j < len; j++) o[i++] = static_cast<uint32_t>(s + j);
    });
  }
  return true;
}

// The results of R's ordinals a + 1 .. b into out (times 10^up each, the
// sum's unit); kNotTaken at the first value the decimals would treat
// otherwise.
int evaluate(const Plan& p, uint32_t db, const std::vector<VID>& euvs, ELT a, ELT b, int up, int64_t* out) {
  const size_t nl = p.leaves.size(), nn = p.nodes.size();
  std::vector<std::vector<i128>> lv(nl, std::vector<i128>(kBatch)), nv(nn, std::vector<i128>(kBatch));
  std::vector<UBINT> e8(kBatch);
  const i128 lift = pow10(up);
  std::vector<CTXREG*> ctx(nl);
  for (size_t k = 0; k < nl; k++) {
    ctx[k] = euvs[k]->ctxreg;
    mreg_open(ctx[k]);
  }
  // One batch of N from ordinal at: 0 or kNotTaken.
  const auto batch = [&](ELT at, UINT N) -> int {
    for (size_t k = 0; k < nl; k++) {
      const Leaf& l = p.leaves[k];
      if (l.dense) {
        mreg_get_range_u8(ctx[k], at + 1, e8.data(), N);
      } else {
        for (UINT i = 0; i < N; i++) e8[i] = l.ords[at + i];
        mreg_get_multi_u8(ctx[k], e8.data(), N);
      }
      i128* v = lv[k].data();
      if (l.dtype == DT_NUMSTR) {
        const size_t lim = l.ints.size;
        for (UINT i = 0; i < N; i++) {
          const UBINT e = e8[i];
          if (e == 0 || e >= lim)
            cor::error("col_expr_values(): entity %lu outside the domain\n", static_cast<unsigned long>(e));
          v[i] = l.ints[e];
        }
      } else if (l.dtype == DT_INTEGER) {
        for (UINT i = 0; i < N; i++) v[i] = static_cast<int64_t>(e8[i]) - l.bias;
      } else {
        for (UINT i = 0; i < N; i++) v[i] = static_cast<i128>(e8[i]) - l.bias;
      }
    }
    for (size_t k = 0; k < nn; k++) {
      const Node& n = p.nodes[k];
      const i128* x[2];
      for (int j = 0; j < 2; j++) {
        const Arg& g = n.a[j];
        x[j] = g.kind == Arg::LEAF ? lv[g.k].data() : g.kind == Arg::NODE ? nv[g.k].data() : nullptr;
      }
      i128* r = nv[k].data();
      for (UINT i = 0; i < N; i++) {
        const i128 u = x[0] ? x[0][i] : n.a[0].c, w = x[1] ? x[1][i] : n.a[1].c;
        i128 v;
        if (n.op == kMul) {
          if (!mul_within(u, w, &v)) return kNotTaken;
        } else {
          i128 ua, wa;
          if (!mul_within(u, n.a[0].align, &ua) || !mul_within(w, n.a[1].align, &wa)) return kNotTaken;
          v = n.op == kAdd ? ua + wa : ua - wa;
          if (iabs(v) >= kLimit) return kNotTaken;
        }
        if (n.unit != 1) {
          // Half away from zero: the first digit dropped 5 or more.
          const i128 m = iabs(v), q = m / n.unit, rem = m % n.unit;
          const i128 t = 2 * rem >= n.unit ? q + 1 : q;
          v = v < 0 ? -t : t;
        }
        if (n.sig && digits(v) > n.sigdigits) return kNotTaken;
        if (n.over != 0 && iabs(v) >= n.over) return kNotTaken;
        if (n.range != 0 && iabs(v) > n.range) return kNotTaken;
        if (n.rtype == DT_INTEGER && (v > 2147483647 || v < -2147483647)) return kNotTaken;
        if (n.rtype == DT_NATURAL && (v < 0 || v >= (static_cast<i128>(1) << 62))) return kNotTaken;
        r[i] = v;
      }
    }
    const i128* root = nv[nn - 1].data();
    for (UINT i = 0; i < N; i++) {
      i128 v;
      if (!mul_within(root[i], lift, &v) || v > INT64_MAX || v < -INT64_MAX) return kNotTaken;
      out[at + i] = static_cast<int64_t>(v);
    }
    return 0;
  };
  int rc = 0;
  for (ELT at = a; at < b && rc == 0;) {
    const UINT N = static_cast<UINT>(std::min<ELT>(kBatch, b - at));
    rc = batch(at, N);
    at += N;
    if (rc == 0 && N == kBatch && col_abort(db)) rc = COL_DEADLINE;
  }
  for (size_t k = 0; k < nl; k++) mreg_close(ctx[k]);
  return rc;
}

}  // namespace

int col_expr_values(uint32_t dbcnum, const AGGREX* ex, ExprValues* out) {
  const uint32_t db = dbcnum;
  if (ex == nullptr) return kNotTaken;
  Plan p(db);
  if (!lay_out(p, *ex) || p.leaves.empty() || !tuples(p, *ex, out->R)) return kNotTaken;
  const Node& root = p.nodes.back();
  const BITS n = set_ones(out->R);
  // The sum's unit: base-100 digits after the point.
  out->scale = (root.scale + 1) / 2;
  out->rtype = root.rtype;
  out->n = n;
  out->vals = work_room<int64_t>(static_cast<size_t>(n));
  const int up = 2 * out->scale - root.scale;
  const uint32_t parts = col_mpart_thrcnt(MP_GROUP, n, 1, cdata.mop_cnt);
  const uint32_t ranges = parts == 1 ? 1 : 8 * parts;
  std::atomic<uint32_t> taken{0};
  std::atomic<int> stop{0};
  const int rc = col_run_parts(db, parts, [&](uint32_t wdb, uint32_t) -> int {
    // A worker reads the leaves through its own session.
    std::vector<CSTATS> own(wdb != db ? p.leaves.size() : 0);
    std::vector<VID> euvs(p.leaves.size());
    for (size_t k = 0; k < p.leaves.size(); k++) {
      if (wdb != db) {
        col_stats_get(&own[k], wdb, p.leaves[k].col, 0x04);
        euvs[k] = own[k].EUV;
      } else {
        euvs[k] = p.leaves[k].cs.EUV;
      }
    }
    int r = 0;
    for (uint32_t q = 0; r == 0 && stop.load(std::memory_order_relaxed) == 0 &&
                         (q = taken.fetch_add(1, std::memory_order_relaxed)) < ranges;) {
      const ELT a = n * q / ranges, b = n * (q + 1) / ranges;
      if (b > a) r = evaluate(p, wdb, euvs, a, b, up, out->vals.get());
      if (r != 0) stop.store(r, std::memory_order_relaxed);
    }
    for (CSTATS& c : own) col_stats_free(&c);
    return r;
  });
  if (rc == COL_DEADLINE || stop.load() == COL_DEADLINE) return COL_DEADLINE;
  if (rc != 0 || stop.load() != 0) return kNotTaken;
  if (ex->press != 0) {
    // Pressed: each tuple numbered by its place among the selection's.
    ColOpen s(db, ex->press, 0x01);
    bit_cntndx(out->R, s.cs.RSV, out->R, 0);
  }
  return 0;
}
