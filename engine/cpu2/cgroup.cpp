// Grouping refinement, ordering columns (dense ranks of a column's values
// in a domain's order) and the linear order of a grouping.
#include <immintrin.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "engine/bit/bit.h"
#include "engine/bit/bitfmt.h"
#include "engine/bit/bmap.h"
#include "engine/bit/broom.h"
#include "engine/mm/mmblock.h"
#include "engine/sort/sort.h"
#include "engine/cmp/cmp.h"
#include "engine/tst/terror.h"
#include "engine/cpu2/cgroup.h"
#include "engine/cpu2/cmpart.h"
#include "engine/cpu2/cops.h"
#include "engine/cpu2/cvalues.h"

namespace {

using Tmp = ColTemp;

constexpr int CGROUP_COL_NOLID = -801;

// The function form of the meta column (delta over base) on sel (null:
// all): N the null tuples, R the valued ones, M their entities in tuple
// order. Only columns with an entity map are taken.
int meta_func(uint32_t db, CVID N, CVID R, CVID M, const CSTATS* delta, const CSTATS* base, CVID sel) {
  if (delta == nullptr && sel == nullptr && base->EUV != nullptr) {
    set_assign(R, base->RSV);
    set_assign(N, base->NSV);
    vec_remove(M, 2);
    if (set_ones(R) == 0)
      map_create(M, 0, 4);
    else
      vec_copy(M, base->EUV);
    return col_abort(db) ? COL_DEADLINE : 0;
  }
  Tmp dT(db), dN(db), bT(db), bN(db), X(db), Y(db);
  col_split_meta(dT, dN, bT, bN, delta, base, sel);
  bit_boolop(R, dT, bT, BOOL_OR);
  bit_boolop(N, dN, bN, BOOL_OR);
  vec_remove(M, 2);
  map_create(M, 0, 4);
  const BITS n = set_ones(R);
  if (n == 0) return 0;
  insertelt(M, 1, n);
  for (const CSTATS* part : {base, delta}) {
    if (part == nullptr) continue;
    VID T = part == base ? static_cast<VID>(bT) : static_cast<VID>(dT);
    if (set_ones(T) == 0) continue;
    if (part->EUV == nullptr) return COL_UNSUPPORTED;
    bit_cntndx(X, R, T, 0);
    bit_cntndx(Y, part->RSV, T, 0);
    col_assign_ents(M, X, part->EUV, Y);
  }
  return col_abort(db) ? COL_DEADLINE : 0;
}

}  // namespace

int col_order_i(uint32_t dbcnum, CSTATS* dst, CSTATS* delta, CSTATS* base, CVID sel, CSTATS* dom, uint32_t domop) {
  const uint32_t db = dbcnum;
  Tmp N(db), R(db), M(db), D(db), ranks(db);
  const int rc = meta_func(db, N, R, M, delta, base, sel);
  if (rc != 0) return rc;
  const BITS n = set_ones(R), nulls = set_ones(N);
  if (n == 0 && nulls == 0) {
    col_reshape(db, dst, CT_EMPTY);
    return 0;
  }
  const bool wide = n != 0 && map_maxesiz(M) == 8;
  if (dom != nullptr && n != 0) {
    const uint32_t took = col_remap_alloc(db, n, wide ? 1 : 0);
    const ELT missing = val_dom_E2L(M, dom->RSV, dom->EUV, dom->RUS);
    if (took) col_bigbuf_free(db);
    if (missing != 0) return CGROUP_COL_NOLID;
  }
  const bool first = domop == 113 || domop == 115;
  const bool desc = domop == 115 || domop == 116;
  MVAL nullrank = 0;
  if (n != 0) {
    Tmp all(db);
    bit_mask(all, 1, n);
    col_map2bit(D, M, all);
  }
  const BITS b = set_ones(D);
  // Values already 1..b are their own dense ranks ascending with nulls last
  // when there is no null.
  if (desc || first || nulls != 0 || (b != 0 && bit_final(D) != b)) {
    // Dense ranks: the k-th smallest value gets f + k ascending, b + f + 1 - k
    // descending.
    const MVAL f = first ? 1 : 0;
    nullrank = first ? 1 : b + 1;
    vec_remove(ranks, 2);
    map_create(ranks, 0, 4);
    std::vector<MVAL> page(VM_DATASIZE / sizeof(MVAL));
    for (BITS k = 1; k <= b;) {
      const UINT cnt = static_cast<UINT>(std::min<BITS>(page.size(), b + 1 - k));
      for (UINT i = 0; i < cnt; i++, k++) page[i] = desc ? b + f + 1 - k : f + k;
      map_append(ranks, page.data(), cnt);
    }
    if (n != 0) {
      const uint32_t took = col_remap_alloc(db, n, wide ? 1 : 0);
      cast_T2E(M, D, ranks);
      if (took) col_bigbuf_free(db);
    }
  }
  if (col_abort(db)) return COL_DEADLINE;
  col_reshape(db, dst, CT_META_F);
  set_assign(dst->RSV, R);
  if (n != 0) vec_copy(dst->EUV, M);
  if (nulls != 0) {
    Tmp NM(db);
    vec_remove(NM, 2);
    map_createf(NM, nulls, nullrank, 4);
    const int arc = col_assigncol(dst, N, NM, 0);
    if (arc != 0) {
      col_reshape(db, dst, CT_EMPTY);
      return arc;
    }
  }
  return 0;
}

namespace {

// f(first, count) for the ones of a list, unit by unit (adjacent runs are
// not joined). A list of one block is decoded here straight from its code:
// the unit reader's call per unit, each sparse tuple a long form, costs
// more than the decoding. Others go through set_runs.
template <class F>
void list_runs(CVID list, F&& f) {
  if (list->vtype != BIT_TYPE) {
    set_runs(list, f);
    return;
  }
  const VHDR* h = getaddr(list);
  const BYTE* p = reinterpret_cast<const BYTE*>(h) + 4;
  const BYTE* end = p + h->length();
  // Takes the place rather than the walk's pointer, which then stays in a register.
  const BYTE* code = p;
  auto bad = [list, code](const BYTE* at, const char* what) {
    freeaddr(list);
    cor::error("list_runs(): REGNUM: %u %s at offset %u\n", list->regnum, what, static_cast<UINT>(at - code));
  };
  if (p == end || end[-1] != BIT_ENDVEC) bad(p, "code does not end in its marker");
  POSN pos = 0;
  for (;;) {
    const UINT d = *p;
    if (d >= 0x40) {
      p++;
      for (UINT r = d; r != BIT_NOREM;) {
        const uint32_t e = UNPK_TABLE[r];
        const BITS len = e & 0x3F;
        if ((e >> 28) & 1)
          f(pos + 1, len - 1);
        else
          f(pos + len, ELT{1});
        pos += len;
        r = (e >> 16) & 0xFF;
      }
      continue;
    }
    if (d == BIT_ENDVEC) break;
    if (d & 0x18) bad(p, d & 0x08 ? "segment marker in a single block" : "bad code byte");
    // A long form, with room for its bytes and the marker after them.
    const UINT n = (d & 7) + 1;
    if (end - p <= static_cast<ptrdiff_t>(n) + 1) bad(p, "long form past the block");
    // Gaps between sparse tuples take one or two length bytes: read as one
    // word (the marker after the form keeps the second byte inside).
    BITS len = 0;
    if (n <= 2) {
      static_assert(std::endian::native == std::endian::little, "length bytes are stored least significant first");
      uint16_t w;
      std::memcpy(&w, p + 1, sizeof w);
      len = n == 1 ? w & 0xFFu : w;
    } else {
      for (UINT k = n; k > 0; k--) len = len << 8 | p[k];
    }
    if (len < 2) bad(p, "unit shorter than 2");
    if ((d >> 5) & 1)
      f(pos + 1, len - 1);
    else
      f(pos + len, ELT{1});
    pos += len;
    p += n + 1;
  }
  freeaddr(list);
}

// The tuples in group order taken in memory instead of into a map.
struct OrderOut {
  uint32_t* at;
  size_t cap, n;
};

// The walk of col_linearize_ii; with ord given, the tuples in group order
// go there instead of into EUV.
int64_t linear_walk(CVID P_s, CVID O_s, CVID EUV, CVID grpESV, CVID grpRUS, CVID sel, uint32_t what,
                    OrderOut* ord) {
  const uint32_t db = grpRUS->dbcnum;
  const bool pos = (what & (2 | 8 | 16)) != 0, tups = (what & (8 | 16)) != 0, reps = (what & 4) != 0;
  const ELT groups = c_length(grpRUS);
  Tmp all(db), Pm(db);
  if (sel == nullptr) bit_mask(all, 1, groups);
  VID gsel = sel == nullptr ? static_cast<VID>(all) : sel;
  cmp_fetch_elts(grpRUS, nullptr, gsel);
  vec_remove(Pm, 2);
  map_create(Pm, 0, 8);
  std::vector<MVAL> pbuf, obuf, tbuf;
  const size_t cap = VM_DATASIZE / sizeof(MVAL);
  auto flush = [](CVID map, std::vector<MVAL>& buf) {
    if (!buf.empty()) map_append(map, buf.data(), static_cast<UINT>(buf.size()));
    buf.clear();
  };
  auto put = [&](CVID map, std::vector<MVAL>& buf, MVAL v) {
    buf.push_back(v);
    if (buf.size() == cap) flush(map, buf);
  };
  BITS placed = 0, block = 0, largest = 0;
  // The lists walked and the block marks, ascending, read once each; the
  // lists through one reader in order.
  std::vector<POSN> ks;
  if (sel != nullptr) set_runs(gsel, [&](POSN s, ELT len) {
      for (ELT j = 0; j < len; j++) ks.push_back(s + j);
    });
  std::vector<POSN> marks;
  set_runs(grpESV, [&](POSN s, ELT len) {
    for (ELT j = 0; j < len; j++) marks.push_back(s + j);
  });
  size_t mi = 0;
  const BITS cnt = sel == nullptr ? groups : ks.size();
  ListReader lr(grpRUS);
  for (BITS i = 1; i <= cnt; i++) {
    const POSN k = sel == nullptr ? i : ks[i - 1];
    POSN one = 0;
    VID list = lr.at(k, &one);
    while (mi < marks.size() && marks[mi] < k) mi++;
    if (mi < marks.size() && marks[mi] == k) {
      largest = std::max(largest, block);
      block = 0;
      if (reps) put(O_s, obuf, list != nullptr ? bit_index2(list, 1) : one);
      if (pos) put(Pm, pbuf, placed + 1);
    }
    if (pos) {
      auto runs = [&](auto&& f) {
        if (list != nullptr)
          list_runs(list, f);
        else if (one != 0)
          f(one, ELT{1});
      };
      BITS m = 0;
      if (!tups) {
        m = list != nullptr ? set_ones(list) : one != 0;
      } else if (ord != nullptr) {
        uint32_t* o = ord->at + ord->n;
        const size_t room = ord->cap - ord->n;
        size_t got = 0;
        runs([&o, &got, room](POSN s, ELT len) {
          if (len > room - got) cor::error("linear_walk(): more tuples than the %lu grouped\n", static_cast<unsigned long>(room));
          for (ELT j = 0; j < len; j++) o[got + j] = static_cast<uint32_t>(s + j);
          got += len;
        });
        ord->n += got;
        m = got;
      } else {
        runs([&](POSN s, ELT len) {
          for (ELT j = 0; j < len; j++) put(EUV, tbuf, s + j);
          m += len;
        });
      }
      placed += m;
      block += m;
    }
    if (i % 8192 == 0 && col_abort(db)) return COL_DEADLINE;
  }
  largest = std::max(largest, block);
  flush(O_s, obuf);
  flush(EUV, tbuf);
  if (!pos) return 0;
  put(Pm, pbuf, placed + 1);
  flush(Pm, pbuf);
  map2bit_mis(P_s, Pm);
  return static_cast<int64_t>(largest);
}

}  // namespace

int64_t col_linearize_ii(CVID P_s, CVID O_s, CVID EUV, CVID grpESV, CVID grpRUS, CVID sel, uint32_t what) {
  return linear_walk(P_s, O_s, EUV, grpESV, grpRUS, sel, what, nullptr);
}

void col_invert_windows(const uint32_t* ord, size_t n, size_t span,
                        const std::function<void(const uint32_t* at, size_t count)>& emit) {
  // The order is a few increasing runs when groups are large (one per
  // group at most): then the inverse is written one window of span tuples
  // at a time, each run advanced to the window's end, so the writes stay
  // in cache. Many runs cost more passes than the misses they save.
  std::vector<size_t> cur, end;
  size_t s = 0;
  for (size_t i = 1; i <= n; i++)
    if (i == n || ord[i] <= ord[i - 1]) {
      cur.push_back(s);
      end.push_back(i);
      s = i;
      if (cur.size() > span / 8) break;
    }
  if (n == 0) return;
  if (cur.size() > span / 8 || n <= span) {
    auto at = work_room<uint32_t>(n);
    for (size_t i = 0; i < n; i++) at[ord[i] - 1] = static_cast<uint32_t>(i + 1);
    emit(at.get(), n);
    return;
  }
  auto w = work_room<uint32_t>(span);
  size_t runs = cur.size();
  for (uint64_t lo = 0; runs != 0; lo += span) {
    const uint64_t hi = lo + span;
    size_t live = 0;
    for (size_t r = 0; r < runs; r++) {
      size_t c = cur[r];
      const size_t e = end[r];
      for (; c < e && ord[c] <= hi; c++) w[ord[c] - 1 - lo] = static_cast<uint32_t>(c + 1);
      if (c < e) {
        cur[live] = c;
        end[live] = e;
        live++;
      }
    }
    runs = live;
    emit(w.get(), std::min<size_t>(span, n - lo));
  }
}

void col_invert_order(const uint32_t* ord, uint32_t* at, size_t n, size_t span) {
  size_t done = 0;
  col_invert_windows(ord, n, span, [&](const uint32_t* w, size_t k) {
    std::copy_n(w, k, at + done);
    done += k;
  });
}

int64_t col_linearize_i(CVID P, CVID O, CVID tmap, CSTATS* col, uint32_t flags) {
  const uint32_t db = col->RSV->dbcnum;
  const BITS cntT_s = set_ones(col->RSV);
  const ELT cntE_s = col->rus_len;
  vec_atomic(P, 0);
  vec_remove(O, 2);
  map_create(O, 0, 4);
  vec_remove(tmap, 2);
  map_create(tmap, 0, 4);
  int64_t r = -901;
  Tmp marks(db);
  if (col->ctype == CT_META_I)
    set_assign(marks, col->ESV);
  else
    bit_mask(marks, 1, cntE_s);
  if (cntT_s > col_mpart_min(134217728) && cntE_s > 1) {
    r = col_linear_mpart(P, O, tmap, marks, col->RUS, nullptr, flags);
    if (r >= 0 && col->ctype == CT_META_I && set_ones(marks) == 1 && bit_index2(marks, 1) == 1) {
      vec_atomic(P, 0);
      bit_setclr(P, 1, 1);
      bit_setclr(P, cntT_s + 1, 1);
    }
  }
  // Tuples 1..n inverted in memory: each tuple is its own ordinal.
  const bool direct = (flags & 16) != 0 && cntT_s < col_limits.multi_min && cntT_s <= 0xFFFFFFFFu &&
                      bit_final(col->RSV) == cntT_s;
  WorkRoom<uint32_t> ord;
  OrderOut out{nullptr, 0, 0};
  bool walked = false;
  if (r < 0) {
    vec_atomic(P, 0);
    vec_remove(O, 2);
    map_create(O, 0, 4);
    vec_remove(tmap, 2);
    map_create(tmap, 0, 4);
    if (direct) {
      // The order is inverted at once: it never goes through the map.
      ord = work_room<uint32_t>(cntT_s);
      out = OrderOut{ord.get(), cntT_s, 0};
      walked = true;
    }
    r = linear_walk(P, O, tmap, marks, col->RUS, nullptr, flags, walked ? &out : nullptr);
  }
  if (r > 0 && (flags & 16) != 0) {
    Tmp inv(db), ords(db);
    bit_mask(ords, 1, cntT_s);
    vec_remove(inv, 2);
    map_create(inv, 0, 4);
    if (cntT_s < col_limits.multi_min || col_multi_inverse(db, inv, ords, tmap) != 0) {
      if (direct) {
        std::vector<MVAL> page(VM_DATASIZE / sizeof(MVAL));
        if (!walked) {
          ord = work_room<uint32_t>(cntT_s);
          std::vector<UINT> got(page.size());
          CCTX c = tmap->ctxreg;
          mreg_open(c);
          for (ELT p = 0; p < cntT_s;) {
            const UINT cnt = static_cast<UINT>(std::min<ELT>(got.size(), cntT_s - p));
            for (UINT i = 0; i < cnt; i++) got[i] = static_cast<UINT>(p + i + 1);
            mreg_get_multi_u4(c, got.data(), cnt);
            std::copy(got.begin(), got.begin() + cnt, ord.get() + p);
            p += cnt;
          }
          mreg_close(c);
          out.n = cntT_s;
        }
        if (out.n != cntT_s) cor::error("col_linearize_i(): %lu tuples ordered of %lu\n",
                                        static_cast<unsigned long>(out.n), static_cast<unsigned long>(cntT_s));
        // The inverse replaces the order, appended a page at a time as it
        // comes.
        vec_remove(tmap, 2);
        map_create(tmap, 0, 4);
        size_t fill = 0;
        col_invert_windows(ord.get(), cntT_s, INVERT_SPAN, [&](const uint32_t* w, size_t k) {
          while (k != 0) {
            const size_t take = std::min(k, page.size() - fill);
            std::copy_n(w, take, page.begin() + static_cast<ptrdiff_t>(fill));
            fill += take;
            w += take;
            k -= take;
            if (fill == page.size()) {
              map_append(tmap, page.data(), static_cast<UINT>(fill));
              fill = 0;
            }
          }
        });
        if (fill != 0) map_append(tmap, page.data(), static_cast<UINT>(fill));
        return r;
      }
      const uint32_t took = col_remap_alloc(db, cntT_s, 0);
      map_inverse(inv, col->RSV, ords, tmap);
      if (took) col_bigbuf_free(db);
    }
    vec_remove(tmap, 2);
    vec_copy(tmap, inv);
  }
  return r;
}

namespace {

void append_all(CVID map, const std::vector<MVAL>& vals) {
  for (size_t a = 0; a < vals.size(); a += VM_DATASIZE / sizeof(MVAL)) {
    const size_t k = std::min<size_t>(VM_DATASIZE / sizeof(MVAL), vals.size() - a);
    map_append(map, vals.data() + a, static_cast<UINT>(k));
  }
}

}  // namespace

bool col_group_table(const CSTATS* col, std::vector<EID>& ents, EID& lo, std::vector<uint32_t>& lut) {
  const ELT lists = col->rus_len;
  ents.clear();
  ents.reserve(lists);
  set_runs(col->ESV, [&ents](POSN s, ELT len) {
    for (ELT j = 0; j < len; j++) ents.push_back(s + j);
  });
  if (lists == 0 || ents.size() != lists) return false;
  lo = ents.front();
  const EID span = ents.back() - lo + 1;
  // A table of up to an eighth of the tuples: a shared domain numbers a
  // column's few values where they first came (0..999 over 2.3 x 10^5
  // entities in a database holding other INTEGER columns), and the table
  // is small beside the passes over the tuples.
  const uint64_t most = std::max({uint64_t{1} << 16, 16 * uint64_t{lists}, set_ones(col->RSV) / 8});
  if (span > most || span > (uint64_t{1} << 24)) return false;
  lut.assign(span, COL_GROUP_NONE);
  for (size_t k = 0; k < ents.size(); k++) lut[ents[k] - lo] = static_cast<uint32_t>(k);
  return true;
}

namespace {

// A column's entities and their ranks (their places in entity order), by
// open addressing over a power of two at least twice their number.
class RankTable {
 public:
  explicit RankTable(const std::vector<EID>& ents) {
    while ((size_t{1} << bits_) < 2 * ents.size()) bits_++;
    slots_.assign(size_t{1} << bits_, Slot{0, 0});
    for (size_t r = 0; r < ents.size(); r++) {
      size_t h = hash(ents[r]);
      while (slots_[h].e != 0) h = (h + 1) & mask();
      slots_[h] = Slot{ents[r], static_cast<uint32_t>(r)};
    }
  }
  uint32_t rank(EID e) const {
    for (size_t h = hash(e);; h = (h + 1) & mask()) {
      const Slot& s = slots_[h];
      if (s.e == e) return s.r;
      if (s.e == 0) cor::error("col_group_key_i(): entity %lu without a list\n", static_cast<unsigned long>(e));
    }
  }

 private:
  struct Slot {
    EID e;
    uint32_t r;
  };
  size_t mask() const { return (size_t{1} << bits_) - 1; }
  size_t hash(EID e) const { return static_cast<size_t>((e * 0x9E3779B97F4A7C15ull) >> (64 - bits_)); }
  uint32_t bits_ = 1;
  std::vector<Slot> slots_;
};

}  // namespace

int col_group_key_i(uint32_t db, CID dst, const CID* srcs, uint32_t n, CVID T) {
  const BITS nt = set_ones(T);
  if (n < 2 || nt == 0 || nt > 0xFFFFFFFFu) return 1;
  // Each source's entities in order (a META column's lists', a function
  // column's present at T's tuples) and, for the direct code, its share:
  // the last source's entity varies fastest.
  struct Src {
    CID id = 0;
    bool func = false;
    std::vector<EID> ents;
    uint64_t stride = 1;
    bool dense = false;  // its valued tuples are 1 .. n: a tuple is its ordinal
  };
  struct Run {
    POSN at;
    ELT len;
  };
  const auto runs_of = [](CVID v) {
    std::vector<Run> r;
    set_runs(v, [&r](POSN b, ELT len) { r.push_back({b, len}); });
    return r;
  };
  std::vector<Src> s(n);
  // The stretches of T (its tuples, runs in order) and, for a source not
  // dense, of T's ordinals in it: the same count, walked alike.
  const std::vector<Run> truns = runs_of(T);
  std::vector<std::vector<Run>> oruns(n);
  for (uint32_t i = 0; i < n; i++) {
    ColOpen o(db, srcs[i], 0x1F);
    const CSTATS& c = o.cs;
    const bool func = c.ctype == CT_META_F;
    if ((!func && (c.ctype != CT_META || c.RUS == nullptr || c.rus_len == 0)) || c.EUV == nullptr ||
        c.EUV->vtype == ATOMIC_TYPE || map_length(c.EUV) != set_ones(c.RSV))
      return 1;
    s[i].id = srcs[i];
    s[i].func = func;
    if (!func) {
      set_runs(c.ESV, [&s, i](POSN b, ELT len) {
        for (ELT j = 0; j < len; j++) s[i].ents.push_back(b + j);
      });
      if (s[i].ents.size() != c.rus_len) return 1;
    }
    // Every tuple of T valued (so none null).
    ColTemp X(db);
    bit_boolop(X, T, c.RSV, BOOL_AND);
    if (set_ones(X) != nt) return 1;
    s[i].dense = bit_final(c.RSV) == set_ones(c.RSV);
    if (!s[i].dense) {
      ColTemp R(db);
      bit_cntndx(R, c.RSV, T, 0);
      oruns[i] = runs_of(R);
    }
  }
  // The entities at places a .. b - 1 of T of source i, batch by batch,
  // through session wdb's register of its map.
  const auto walk = [&](uint32_t wdb, uint32_t i, BITS a, BITS b, auto&& batch) -> int {
    const std::vector<Run>& rs = s[i].dense ? truns : oruns[i];
    CSTATS own{};
    col_stats_get(&own, wdb, s[i].id, 0x04);
    CCTX ce = own.EUV->ctxreg;
    mreg_open(ce);
    std::vector<UINT> e4(4096);
    std::vector<UBINT> e8(4096);
    // Short runs (a sparse T) gathered, their elements read in one call.
    constexpr UINT kShort = 64;
    std::vector<UBINT> g8;
    g8.reserve(4096);
    BITS gp = 0;
    const auto flush = [&] {
      if (g8.empty()) return;
      mreg_get_multi_u8(ce, g8.data(), static_cast<UINT>(g8.size()));
      batch(gp, g8.data(), static_cast<UINT>(g8.size()));
      g8.clear();
    };
    BITS seen = 0;
    size_t k = 0;
    while (k < rs.size() && seen + rs[k].len <= a) seen += rs[k++].len;
    BITS p = a;
    ELT off = a - seen;
    while (p < b && k < rs.size()) {
      const UINT N = static_cast<UINT>(std::min<BITS>({4096, rs[k].len - off, b - p}));
      const ELT ord = rs[k].at + off;
      if (N < kShort) {
        if (g8.empty()) gp = p;
        for (UINT j = 0; j < N; j++) g8.push_back(ord + j);
        if (g8.size() > 4096 - kShort) flush();
      } else {
        flush();
        if (mreg_get_range_u4(ce, ord, e4.data(), N)) {
          batch(p, e4.data(), N);
        } else {
          mreg_get_range_u8(ce, ord, e8.data(), N);
          batch(p, e8.data(), N);
        }
      }
      p += N;
      off += N;
      if (off == rs[k].len) k++, off = 0;
    }
    flush();
    mreg_close(ce);
    col_stats_free(&own);
    return col_abort(wdb) ? COL_DEADLINE : 0;
  };
  // A function column's entities: those at T's tuples, distinct, in order.
  for (uint32_t i = 0; i < n; i++) {
    if (!s[i].func) continue;
    std::vector<EID> seen;
    const int r = walk(db, i, 0, nt, [&seen](BITS, const auto* v, UINT N) { seen.insert(seen.end(), v, v + N); });
    if (r != 0) return r;
    // Entities within a span of some 64 per tuple: marked in a bitmap and
    // read back in order; else sorted.
    const EID top = seen.empty() ? 0 : *std::max_element(seen.begin(), seen.end());
    if (top / 64 <= nt + (EID{1} << 14)) {
      std::vector<uint64_t> marks(static_cast<size_t>(top / 64) + 1, 0);
      for (EID e : seen) marks[e / 64] |= uint64_t{1} << (e % 64);
      seen.clear();
      for (size_t w = 0; w < marks.size(); w++)
        for (uint64_t m = marks[w]; m != 0; m &= m - 1) seen.push_back(w * 64 + static_cast<EID>(__builtin_ctzll(m)));
    } else {
      std::sort(seen.begin(), seen.end());
      seen.erase(std::unique(seen.begin(), seen.end()), seen.end());
    }
    s[i].ents = std::move(seen);
  }
  std::vector<RankTable> ranks;
  ranks.reserve(n);
  for (const Src& x : s) {
    if (x.ents.empty() || x.ents.front() == 0) return 1;
    ranks.emplace_back(x.ents);
  }
  uint64_t combos = 1;
  bool small = true;
  for (const Src& x : s) {
    small = small && combos * x.ents.size() < 0xFFFF;
    if (small) combos *= x.ents.size();
  }
  WorkRoom<uint32_t> code = work_room<uint32_t>(static_cast<size_t>(nt));
  if (small) {
    // Each tuple's code directly: its entities' ranks times the shares, in
    // parts of T's places over the workers (each reads the maps through its
    // own session).
    for (uint32_t i = n - 1; i > 0; i--) s[i - 1].stride = s[i].stride * s[i].ents.size();
    const uint32_t parts = col_mpart_thrcnt(MP_GROUP, nt, combos, cdata.mop_cnt);
    const uint32_t ranges = parts == 1 ? 1 : 8 * parts;
    std::atomic<uint32_t> taken{0};
    const int rc = col_run_parts(db, parts, [&](uint32_t wdb, uint32_t) -> int {
      int r = 0;
      for (uint32_t q = 0; r == 0 && (q = taken.fetch_add(1, std::memory_order_relaxed)) < ranges;) {
        const BITS a = nt * q / ranges, b = nt * (q + 1) / ranges;
        std::fill(code.get() + a, code.get() + b, 0u);
        for (uint32_t i = 0; i < n && r == 0; i++) {
          const uint32_t stride = static_cast<uint32_t>(s[i].stride);
          const RankTable& rk = ranks[i];
          r = walk(wdb, i, a, b, [&](BITS p, const auto* v, UINT N) {
            uint32_t* out = code.get() + p;
            for (UINT j = 0; j < N; j++) out[j] += rk.rank(v[j]) * stride;
          });
        }
      }
      return r;
    });
    if (rc != 0) return rc;
  } else {
    // Many combinations: 64-bit codes in lexicographic order, made dense
    // (each code's rank among those present) whenever the next source's
    // ranks would not fit beside them, and at the end.
    // Each pass in ranges of T's places over the workers: the codes
    // extended by a source, the codes' slices sorted, the codes replaced by
    // their ranks.
    std::vector<uint64_t> c64(static_cast<size_t>(nt), 0);
    uint64_t radix = 1;
    const uint32_t parts = col_mpart_thrcnt(MP_GROUP, nt, 0, cdata.mop_cnt);
    const uint32_t ranges = parts == 1 ? 1 : 8 * parts;
    const auto in_ranges = [&](auto&& body) -> int {
      std::atomic<uint32_t> taken{0};
      return col_run_parts(db, parts, [&](uint32_t wdb, uint32_t) -> int {
        int r = 0;
        for (uint32_t q = 0; r == 0 && (q = taken.fetch_add(1, std::memory_order_relaxed)) < ranges;)
          r = body(wdb, nt * q / ranges, nt * (q + 1) / ranges);
        return r;
      });
    };
    const auto densify = [&]() -> int {
      if (parts == 1 && nt <= UINT32_MAX) {
        // On one thread by one sort of (place, code) records and a pass
        // over them, each place given its code's rank (no search a place).
        std::vector<SORTWORK8> w(static_cast<size_t>(nt));
        for (size_t p = 0; p < w.size(); p++) w[p] = SORTWORK8{p, c64[p]};
        corsort_s8(w.data(), static_cast<UINT>(w.size()), 1);
        uint64_t rank = 0;
        for (size_t i = 0; i < w.size(); i++) {
          rank += i > 0 && w[i].eid != w[i - 1].eid;
          c64[w[i].tid] = rank;
        }
        radix = w.empty() ? 0 : rank + 1;
        return 0;
      }
      std::vector<uint64_t> d(c64);
      // A slice per part sorted, then the slices merged pairwise.
      const auto cut = [&](uint32_t q) { return d.begin() + static_cast<ptrdiff_t>(nt * q / parts); };
      int r = col_run_parts(db, parts, [&](uint32_t, uint32_t part) {
        std::sort(cut(part), cut(part + 1));
        return 0;
      });
      if (r != 0) return r;
      for (uint32_t w = 1; w < parts; w *= 2)
        for (uint32_t q = 0; q + w < parts; q += 2 * w) std::inplace_merge(cut(q), cut(q + w), cut(std::min(q + 2 * w, parts)));
      d.erase(std::unique(d.begin(), d.end()), d.end());
      r = in_ranges([&](uint32_t, BITS a, BITS b) {
        for (BITS p = a; p < b; p++)
          c64[p] = static_cast<uint64_t>(std::lower_bound(d.begin(), d.end(), c64[p]) - d.begin());
        return 0;
      });
      radix = d.size();
      return r;
    };
    for (uint32_t i = 0; i < n; i++) {
      const uint64_t k = s[i].ents.size();
      if (radix > UINT64_MAX / k) {
        if (const int r = densify(); r != 0) return r;
      }
      const RankTable& rk = ranks[i];
      const int r = in_ranges([&](uint32_t wdb, BITS a, BITS b) {
        return walk(wdb, i, a, b, [&](BITS p, const auto* v, UINT N) {
          for (UINT j = 0; j < N; j++) c64[p + j] = c64[p + j] * k + rk.rank(v[j]);
        });
      });
      if (r != 0) return r;
      radix *= k;
    }
    if (const int r = densify(); r != 0) return r;
    for (BITS p = 0; p < nt; p++) code[p] = static_cast<uint32_t>(c64[p]);
  }
  // dst: T's tuples, each with its code's entity.
  col_empty_i(db, dst, CT_META_F);
  ColOpen d(db, dst, 0x15);
  vec_copy(d.cs.RSV, T);
  vec_remove(d.cs.EUV, 2);
  map_create(d.cs.EUV, 0, 4);
  CCTX ci = d.cs.EUV->ctxreg;
  mreg_open(ci);
  ci->end_count = static_cast<ELT>(std::min<BITS>(nt, vec_maxlen(d.cs.EUV, 4)));
  // Entities are codes + 1, written a page at a time.
  std::vector<UINT> page(std::min<BITS>(VM_DATASIZE / sizeof(UINT), nt));
  for (BITS p = 0; p < nt;) {
    const UINT N = static_cast<UINT>(std::min<BITS>(page.size(), nt - p));
    for (UINT j = 0; j < N; j++) page[j] = code[p + j] + 1;
    mreg_fill_u4(ci, p + 1, page.data(), N);
    p += N;
  }
  mreg_close(ci);
  return 0;
}

namespace {

constexpr EID kFuncReach = EID{1} << 16;
constexpr uint32_t kNone = COL_GROUP_NONE;

// One col_group_direct call's state, shared by its phases.
struct Direct {
  Direct(CVID p, CVID o, CVID i, CSTATS* c, uint32_t f, CVID l) : P(p), O(o), inv(i), col(c), flags(f), lists_out(l) {}
  CVID P, O, inv;
  CSTATS* col;
  uint32_t flags;
  CVID lists_out;
  uint32_t db = 0;
  BITS n = 0, nulls = 0;
  // A function column has no lists: its entities come from its map, and
  // its lists (lists_out) from the positions.
  bool func = false;
  ELT lists = 0;
  CID self = 0;
  bool dense = false;
  // Each entity's group (its list's ordinal) by a table over the entities'
  // span.
  std::vector<EID> ents;
  std::vector<uint32_t> lut;
  EID lo = 0, span = 0;
  // The valued tuples' groups in tuple order (a function column's: the
  // entity's distance from lo, its group found after), then their
  // positions; per part of them each group's size and the ordinal of its
  // first tuple there (0: none).
  uint32_t parts = 1;
  std::vector<ELT> cut;
  WorkRoom<uint32_t> gid;
  std::vector<std::vector<uint64_t>> cnt, first;
  BITS all = 0;  // tuples of RSV | NSV
  CTXREG* ci = nullptr;
  std::function<void()> grow;
  // Per part and group the position its first tuple there takes; the
  // groups' first tuples, the valued tuples placed and the largest group.
  std::vector<std::vector<uint64_t>> next;
  std::vector<MVAL> firsts;
  uint64_t placed = 0, largest = 0;
  // A function column's positions' tuples.
  WorkRoom<uint32_t> tup;

  // The position map emptied and open for its fill, its first block.
  void open_map() {
    vec_remove(inv, 2);
    map_create(inv, 0, 4);
    mreg_open(ci);
    ci->end_count = static_cast<ELT>(std::min<BITS>(all, vec_maxlen(inv, 4)));
  }
  // A refusal after the map was grown: left empty.
  int64_t refused() {
    if (grow) {
      vec_remove(inv, 2);
      vec_atomic(inv, 0);
    }
    return -1;
  }
};

// The column's refusals and its group table; false: the shape is not
// taken.
bool direct_table(Direct& d) {
  const CSTATS* col = d.col;
  d.db = col->RSV->dbcnum;
  d.n = set_ones(col->RSV);
  d.nulls = set_ones(col->NSV);
  d.func = col->ctype == CT_META_F;
  if (d.func ? d.lists_out == nullptr : col->ctype != CT_META) return false;
  d.lists = d.func ? 0 : col->rus_len;
  if ((!d.func && d.lists == 0) || d.n == 0 || col->EUV == nullptr || col->EUV->vtype == ATOMIC_TYPE ||
      map_length(col->EUV) != d.n || d.n + d.nulls > 0xFFFFFFFFu || (d.func && bit_final(col->RSV) > 0xFFFFFFFFu))
    return false;
  d.self = col->self;
  d.dense = bit_final(col->RSV) == d.n;
  if (!d.func) {
    if (!col_group_table(col, d.ents, d.lo, d.lut)) return false;
    d.span = d.lut.size();
  } else {
    // A function column's entities lie within 2^16 of each other: the
    // table spans 2^16 either side of the map's first entity, so the pass
    // finds the groups without a pass for the span before it; the span the
    // entities present take is checked after.
    UBINT e1 = 0;
    CCTX x = col->EUV->ctxreg;
    mreg_open(x);
    mreg_get_range_u8(x, 1, &e1, 1);
    mreg_close(x);
    d.lo = e1 - kFuncReach;
    d.span = 2 * kFuncReach;
    d.lut.assign(d.span, kNone);
  }
  return true;
}

// The counting pass over the entity map in parts (the workers' sessions
// read their own register of it): each valued tuple's group, each part's
// group sizes and first tuples; a function column's groups found. In parts
// the caller grows the position map to its length beside the workers (the
// workers fill its blocks in place after). -1: the shape is not taken.
int direct_count(Direct& d) {
  const BITS n = d.n;
  d.parts = col_grouped_parts(n, d.func ? d.span : d.lists, cdata.mop_cnt);
  const uint32_t parts = d.parts;
  d.cut.assign(parts + 1, 0);
  for (uint32_t k = 0; k <= parts; k++) d.cut[k] = n * k / parts;
  d.gid = work_room<uint32_t>(n);
  const ELT slots = d.func ? d.span : d.lists;
  d.all = n + d.nulls;
  d.ci = d.inv->ctxreg;
  if (parts > 1)
    d.grow = [&d] {
      d.open_map();
      for (BITS t = 1; t <= d.all; t = d.ci->end_index + 1) mreg_posn(d.ci, t, d.ci->end_count);
      d.ci->bit_index = d.all;
      mreg_close(d.ci);
    };
  d.cnt.assign(parts, std::vector<uint64_t>(slots));
  d.first.assign(parts, std::vector<uint64_t>(slots));
  const uint32_t* lut = d.lut.data();
  const EID lo = d.lo, span = d.span;
  const bool func = d.func;
  // Entries of up to four bytes are read as stored, unwidened.
  const auto body = [&](uint32_t part, ELT a, const auto* v, UINT N) {
    uint64_t* c = d.cnt[part].data();
    uint64_t* f = d.first[part].data();
    uint32_t* out = d.gid.get() + a;
    for (UINT i = 0; i < N; i++) {
      const UBINT e = v[i] - lo;
      const uint32_t g = func ? e < span ? static_cast<uint32_t>(e) : kNone : e < span ? lut[e] : kNone;
      if (g == kNone) return -1;
      out[i] = g;
      if (c[g]++ == 0) f[g] = a + i + 1;
    }
    return 0;
  };
  const uint32_t k0 = d.grow ? 1 : 0;
  int rc = col_run_parts(d.db, parts + k0, [&](uint32_t wdb, uint32_t p) -> int {
    if (k0 != 0 && p == 0) {
      d.grow();
      return 0;
    }
    const uint32_t part = p - k0;
    CSTATS own{};
    VID euv = d.col->EUV;
    if (wdb != d.db) {
      col_stats_get(&own, wdb, d.self, 0x04);
      euv = own.EUV;
    }
    std::vector<UBINT> buf(std::min<ELT>(8192, d.cut[part + 1] - d.cut[part] + 1));
    std::vector<UINT> buf4(buf.size());
    CCTX x = euv->ctxreg;
    mreg_open(x);
    int r = 0;
    for (ELT a = d.cut[part]; a < d.cut[part + 1] && r == 0;) {
      const UINT N = static_cast<UINT>(std::min<ELT>(buf.size(), d.cut[part + 1] - a));
      if (mreg_get_range_u4(x, a + 1, buf4.data(), N)) {
        r = body(part, a, buf4.data(), N);
      } else {
        mreg_get_range_u8(x, a + 1, buf.data(), N);
        r = body(part, a, buf.data(), N);
      }
      a += N;
      if (r == 0 && N == buf.size() && col_abort(wdb)) r = COL_DEADLINE;
    }
    mreg_close(x);
    if (wdb != d.db) col_stats_free(&own);
    return r;
  });
  if (rc < 0) {
    d.refused();
    return rc;
  }
  if (d.func) {
    // The entities present, in order, are the groups: the counts and firsts
    // narrowed to them.
    for (EID k = 0; k < span; k++)
      for (uint32_t part = 0; part < parts; part++)
        if (d.cnt[part][k] != 0) {
          d.lut[k] = static_cast<uint32_t>(d.ents.size());
          d.ents.push_back(lo + k);
          break;
        }
    if (d.ents.front() == 0 || d.ents.back() - d.ents.front() >= kFuncReach) return static_cast<int>(d.refused());
    d.lists = d.ents.size();
    for (uint32_t part = 0; part < parts; part++) {
      for (ELT k = 0; k < d.lists; k++) {
        d.cnt[part][k] = d.cnt[part][d.ents[k] - lo];
        d.first[part][k] = d.first[part][d.ents[k] - lo];
      }
      d.cnt[part].resize(d.lists);
      d.first[part].resize(d.lists);
    }
  }
  return 0;
}

// Group starts and the largest group into P, as the list walk leaves them;
// O's elements (each group's first tuple where flags ask).
void direct_starts(Direct& d) {
  const ELT lists = d.lists;
  d.next.assign(d.parts, std::vector<uint64_t>(lists));
  d.firsts.assign(lists, 0);
  {
    Tmp Pm(d.db);
    vec_remove(Pm, 2);
    map_create(Pm, 0, 8);
    std::vector<MVAL> pbuf;
    pbuf.reserve(lists + 1);
    for (ELT k = 0; k < lists; k++) {
      pbuf.push_back(d.placed + 1);
      const uint64_t start = d.placed;
      for (uint32_t part = 0; part < d.parts; part++) {
        d.next[part][k] = d.placed + 1;
        d.placed += d.cnt[part][k];
        if (d.firsts[k] == 0) d.firsts[k] = d.first[part][k];
      }
      d.largest = std::max(d.largest, d.placed - start);
    }
    pbuf.push_back(d.placed + 1);
    append_all(Pm, pbuf);
    vec_atomic(d.P, 0);
    map2bit_mis(d.P, Pm);
  }
  // O's elements as wide as the walk leaves them: the partitioned walk's
  // start narrow.
  vec_remove(d.O, 2);
  map_create(d.O, 0, d.n > col_mpart_min(134217728) && lists > 1 ? 1 : 4);
  if (d.flags & 4) {
    std::vector<MVAL> obuf(lists);
    for (ELT k = 0; k < lists; k++) obuf[k] = d.dense ? d.firsts[k] : bit_index2(d.col->RSV, d.firsts[k]);
    append_all(d.O, obuf);
  }
}

// Each valued tuple's position, in place of its group (a function
// column's: each position's tuple too). In parts early runs beside on the
// caller meanwhile.
int direct_positions(Direct& d, bool early, const std::function<void()>& beside) {
  d.tup = work_room<uint32_t>(d.func ? d.n : 1);
  const int rc = col_run_parts(d.db, d.parts + (early ? 1 : 0), [&](uint32_t, uint32_t p) -> int {
    if (early && p == 0) {
      beside();
      return 0;
    }
    const uint32_t part = early ? p - 1 : p;
    std::vector<uint64_t>& nx = d.next[part];
    uint32_t* g = d.gid.get();
    if (d.func) {
      for (ELT a = d.cut[part]; a < d.cut[part + 1]; a++) g[a] = static_cast<uint32_t>(nx[d.lut[g[a]]]++);
      // Each position's tuple, for the lists: valued tuples 1 to n here.
      if (d.dense)
        for (ELT a = d.cut[part]; a < d.cut[part + 1]; a++) d.tup[g[a] - 1] = static_cast<uint32_t>(a + 1);
    } else {
      for (ELT a = d.cut[part]; a < d.cut[part + 1]; a++) g[a] = static_cast<uint32_t>(nx[g[a]]++);
    }
    return 0;
  });
  if (rc < 0) return rc;
  if (d.func && !d.dense) {
    const uint32_t* g = d.gid.get();
    ELT a = 0;
    set_runs(d.col->RSV, [&](POSN s, ELT len) {
      for (ELT j = 0; j < len; j++, a++) d.tup[g[a] - 1] = static_cast<uint32_t>(s + j);
    });
  }
  return 0;
}

// A function column's lists: each group's tuples, ascending, one run of
// tup each (a list of one tuple its atomic form). In parts: runs of whole
// groups about equal in tuples, each list made by the same builder in a
// worker's session and handed over through a chunk column (the same stored
// vectors as made here).
int direct_lists(Direct& d) {
  const ELT lists = d.lists;
  const uint32_t db = d.db;
  CVID lists_out = d.lists_out;
  // Group k's sizes[k] tuples from at[k] on.
  std::vector<uint64_t> sizes(lists), at(lists + 1);
  for (ELT k = 0; k < lists; k++) {
    for (uint32_t part = 0; part < d.parts; part++) sizes[k] += d.cnt[part][k];
    at[k + 1] = at[k] + sizes[k];
  }
  // Groups g0 to g1 - 1 into out's elements g0 - base + 1 on.
  const auto build_lists = [&](CVID out, ELT g0, ELT g1, ELT base) {
    for (ELT k = g0; k < g1; k++) {
      VID l = vec_get(out, k - base + 1);
      if (sizes[k] == 1)
        vec_atomic(l, d.tup[at[k]]);
      else
        cast_ary2bit_u4(l, d.tup.get() + at[k], static_cast<UINT>(sizes[k]));
      vec_free(l);
    }
  };
  vec_remove(lists_out, 0);
  c_create(lists_out, 0);
  insertelt(lists_out, 1, lists);
  const uint32_t lp = static_cast<uint32_t>(std::min<uint64_t>(d.parts, lists));
  if (lp <= 1) {
    build_lists(lists_out, 0, lists, 0);
    return 0;
  }
  std::vector<ELT> gcut(lp + 1, lists);
  gcut[0] = 0;
  ELT k = 0;
  for (uint32_t p = 1; p < lp; p++) {
    while (k < lists && at[k] < at[lists] * p / lp) k++;
    gcut[p] = std::max(gcut[p - 1], k);
  }
  Chunks chunks(db, lp - 1, lp);
  std::vector<uint8_t> handed(lp - 1, 0);
  for (CID id : chunks.ids) {
    col_empty_i(db, id, CT_META);
    col_lockcol_i(db, id, LK_RELEASE);
  }
  const int r = col_run_parts(db, lp, [&](uint32_t wdb, uint32_t p) -> int {
    const ELT g0 = gcut[p], g1 = gcut[p + 1];
    if (g0 == g1) return 0;
    if (wdb == db) {
      // Here (part 0, or a worker that did not start): in place.
      build_lists(lists_out, g0, g1, 0);
      return 0;
    }
    Tmp mine(wdb);
    vec_remove(mine, 0);
    c_create(mine, 0);
    insertelt(mine, 1, g1 - g0);
    build_lists(mine, g0, g1, g0);
    ColOpen pc(wdb, chunks.ids[p - 1], 0x08);
    vec_move_into(pc.cs.RUS, mine);
    handed[p - 1] = 1;
    return 0;
  });
  if (r < 0) return r;
  for (uint32_t p = 1; p < lp; p++) {
    const ELT g0 = gcut[p], g1 = gcut[p + 1];
    if (g0 == g1 || handed[p - 1] == 0) continue;
    ColOpen pc(db, chunks.ids[p - 1], 0x08);
    if (pc.cs.RUS->pool == lists_out->pool) {
      vec_move_range(lists_out, pc.cs.RUS, g0 + 1, 1, g1 - g0);
    } else {
      for (ELT g = g0; g < g1; g++) {
        VID from = vec_get(pc.cs.RUS, g - g0 + 1), to = vec_get(lists_out, g + 1);
        vec_copy(to, from);
        vec_free(to);
        vec_free(from);
      }
    }
  }
  return 0;
}

// The position map: per tuple of RSV | NSV a valued tuple's position, or
// for a null one the next after all valued ones. In parts a window of the
// map's blocks at a time is held here and filled in place on the workers,
// side (when given) running on the caller beside the first window's fill;
// else written here and side run after.
int direct_write(Direct& d, const std::function<void()>& side) {
  const uint32_t db = d.db;
  const BITS all = d.all, nulls = d.nulls;
  std::vector<BITS> nullords;
  if (nulls != 0) {
    Tmp T(db), R(db);
    bit_boolop(T, d.col->RSV, d.col->NSV, BOOL_OR);
    bit_cntndx(R, T, d.col->NSV, 0);
    nullords.reserve(nulls);
    set_runs(R, [&nullords](POSN s, ELT len) {
      for (ELT j = 0; j < len; j++) nullords.push_back(s + j);
    });
    if (nullords.size() != nulls) cor::error("col_group_direct(): %lu null ranks of %lu\n",
                                             static_cast<unsigned long>(nullords.size()), static_cast<unsigned long>(nulls));
  }
  const uint64_t placed = d.placed;
  if (d.parts > 1) {
    const uint32_t parts = d.parts;
    const size_t room = static_cast<size_t>(std::max<uint64_t>(1, col_limits.fill_blocks));
    bool aside = static_cast<bool>(side);
    std::vector<MapBlock> held;
    held.reserve(room);
    for (BITS t = 1; t <= all;) {
      held.clear();
      while (held.size() < room && t <= all) {
        held.push_back(map_block_get(d.inv, t));
        if (held.back().width != sizeof(UINT))
          cor::error("col_group_direct(): a block of %u bytes an element\n", held.back().width);
        t = held.back().before + held.back().count + 1;
      }
      const BITS w0 = held.front().before, w1 = t - 1;  // tuples w0 + 1 .. w1
      const int rc = col_run_parts(db, parts, [&](uint32_t, uint32_t part) -> int {
        if (aside && part == 0) {
          side();
          return 0;
        }
        const uint32_t k0 = aside ? 1 : 0, ks = parts - k0;
        const BITS a = w0 + (w1 - w0) * (part - k0) / ks, b = w0 + (w1 - w0) * (part - k0 + 1) / ks;
        if (a == b) return 0;
        size_t nj = static_cast<size_t>(std::lower_bound(nullords.begin(), nullords.end(), a + 1) - nullords.begin());
        const uint32_t* src = d.gid.get() + (a - nj);
        size_t h = 0;
        while (held[h].before + held[h].count <= a) h++;
        for (BITS x = a; x < b; h++) {
          const MapBlock& k = held[h];
          const BITS y = std::min<BITS>(b, k.before + k.count);
          UINT* out = reinterpret_cast<UINT*>(k.data) + (x - k.before);
          if (nj == nullords.size() || nullords[nj] > y) {
            std::memcpy(out, src, (y - x) * sizeof(UINT));
            src += y - x;
          } else {
            for (BITS e = x; e < y; e++) {
              if (nj < nullords.size() && nullords[nj] == e + 1)
                *out++ = static_cast<UINT>(placed + ++nj);
              else
                *out++ = *src++;
            }
          }
          x = y;
        }
        return 0;
      });
      aside = false;
      for (const MapBlock& k : held) map_block_free(d.inv, k);
      if (rc < 0) return rc;
    }
    return 0;
  }
  d.open_map();
  std::vector<UINT> page(std::min<BITS>(VM_DATASIZE / sizeof(UINT), all));
  uint64_t nullpos = placed;
  size_t nj = 0;
  const uint32_t* pos = d.gid.get();
  for (BITS t = 0; t < all;) {
    const UINT N = static_cast<UINT>(std::min<BITS>(page.size(), all - t));
    if (nj == nullords.size()) {
      mreg_fill_u4(d.ci, t + 1, pos, N);
      pos += N;
      t += N;
      continue;
    }
    for (UINT i = 0; i < N; i++, t++) {
      if (nj < nullords.size() && nullords[nj] == t + 1) {
        page[i] = static_cast<UINT>(++nullpos);
        nj++;
      } else {
        page[i] = *pos++;
      }
    }
    mreg_fill_u4(d.ci, t - N + 1, page.data(), N);
  }
  mreg_close(d.ci);
  if (side) side();
  return 0;
}

}  // namespace

int64_t col_group_direct(CVID P, CVID O, CVID inv, CSTATS* col, uint32_t flags, const std::function<void()>& beside,
                         CVID lists_out) {
  Direct d(P, O, inv, col, flags, lists_out);
  if (!direct_table(d)) return -1;
  int rc = direct_count(d);
  if (rc != 0) return rc;
  direct_starts(d);
  // In parts the work beside (not a function column's lists, which need
  // the positions) runs while the positions are placed.
  const bool early = d.parts > 1 && !d.func && beside;
  if ((rc = direct_positions(d, early, beside)) < 0) return rc;
  if ((rc = direct_write(d, early ? std::function<void()>{} : beside)) < 0) return rc;
  if (d.func && (rc = direct_lists(d)) < 0) return rc;
  return static_cast<int64_t>(d.largest);
}

// ---- Grouping refinement ----

namespace {

// The new groups of one run: lists appended to dstRUS, the limit counted.
struct RefineOut {
  VID RUS;
  ELT made;
  uint64_t grplim;
  bool full() const { return made >= grplim; }
  void add(CVID list) {
    insertelt(RUS, made + 1, 1);
    VID d = vec_get(RUS, made + 1);
    vec_copy(d, list);
    vec_free(d);
    made++;
  }
  // The first lists of a temporary compound moved in, as many as the limit
  // leaves room for.
  void take(CVID lists) {
    const ELT n = std::min<ELT>(c_length(lists), grplim - made);
    if (n == 0) return;
    insertelt(RUS, made + 1, n);
    vec_move_range(RUS, lists, made + 1, 1, n);
    made += n;
  }
};

// Major groups above which a refinement reads the tuples to group, and a
// minor without an entity map, into tables once: intersected group by group
// each major group costs a pass over all the tuples, and its split list by
// list an intersection with every list of the minor.
constexpr BITS kRefineTablesMin = 16;

// Positions as a table: 1 at each one of a vector.
std::vector<uint8_t> position_marks(CVID vec) {
  std::vector<uint8_t> marks;
  std::vector<POSN> at(set_ones(vec));
  const BITS n = at.empty() ? 0 : bit_positions(vec, at.data(), at.size());
  if (n != 0) marks.assign(at[n - 1] + 1, 0);
  for (BITS i = 0; i < n; i++) marks[at[i]] = 1;
  return marks;
}

// The minor's list number by tuple position (0 none), read from its lists
// when a minor without an entity map first splits a group of a run.
struct MinorLists {
  bool tried = false;
  std::vector<uint32_t> of;
};

// 0 (the table is left empty when the numbers do not fit it), or -803 when
// the session had to stop.
int read_minor_lists(uint32_t db, MinorLists& ml, const ECOLINFO* re) {
  ml.tried = true;
  const ELT lists = c_length(re->RUS);
  const POSN last = bit_final(re->RSV);
  if (lists >= UINT32_MAX || last >= (POSN{1} << 32)) return 0;
  std::vector<uint32_t> of(last + 1, 0);
  std::vector<POSN> at;
  for (ELT k = 1; k <= lists; k++) {
    VID l = vec_get(re->RUS, k);
    at.resize(set_ones(l));
    const BITS n = at.empty() ? 0 : bit_positions(l, at.data(), at.size());
    vec_free(l);
    for (BITS i = 0; i < n; i++)
      if (at[i] <= last) of[at[i]] = static_cast<uint32_t>(k);
    if (k % 4096 == 0 && col_abort(db)) return COL_DEADLINE;
  }
  ml.of = std::move(of);
  return 0;
}

// gT (valued ones of the minor, at least two) split by the list numbers
// of ml: one new group a list, in list order, as the split list by list.
void split_by_list_numbers(uint32_t db, RefineOut& out, CVID gT, BITS valued, const MinorLists& ml) {
  std::vector<POSN> at(valued);
  const BITS n = bit_positions(gT, at.data(), valued);
  std::vector<std::pair<uint32_t, POSN>> keyed;
  keyed.reserve(n);
  for (BITS i = 0; i < n; i++)
    if (at[i] < ml.of.size() && ml.of[at[i]] != 0) keyed.emplace_back(ml.of[at[i]], at[i]);
  std::sort(keyed.begin(), keyed.end());
  Tmp part(db);
  for (size_t i = 0; i < keyed.size() && !out.full();) {
    size_t j = i;
    for (; j < keyed.size() && keyed[j].first == keyed[i].first; j++) at[j - i] = keyed[j].second;
    cast_int2bit(part, at.data(), static_cast<UINT>(j - i), 0);
    out.add(part);
    i = j;
  }
}

// One group g split by the minor: its valued tuples by entity ascending,
// then its minor-null tuples. -803 when the session had to stop. ml, when
// given, holds or is to hold a minor's list numbers for the groups of a run.
int refine_group(uint32_t db, RefineOut& out, CVID g, const ECOLINFO* re, MinorLists* ml = nullptr) {
  if (re == nullptr || re->RSV == nullptr || set_ones(g) == 1) {
    out.add(g);
    return 0;
  }
  Tmp gT(db), gN(db);
  bit_boolop(gT, g, re->RSV, BOOL_AND);
  if (re->N_s != nullptr) bit_boolop(gN, g, re->N_s, BOOL_AND);
  const BITS valued = set_ones(gT);
  if (valued != 0 && !out.full()) {
    if (valued == 1) {
      out.add(gT);
    } else if (re->EUV != nullptr) {
      Tmp E(db), L(db);
      vec_remove(L, 0);
      c_create(L, 0);
      cast_map2rus(E, L, re->RSV, re->EUV, gT, 0);
      if (col_abort(db)) return COL_DEADLINE;
      out.take(L);
    } else if (ml != nullptr && (ml->tried || read_minor_lists(db, *ml, re) == 0) && !ml->of.empty()) {
      split_by_list_numbers(db, out, gT, valued, *ml);
      if (col_abort(db)) return COL_DEADLINE;
    } else {
      Tmp part(db);
      const ELT lists = c_length(re->RUS);
      BITS placed = 0;
      for (ELT k = 1; k <= lists && placed < valued && !out.full(); k++) {
        VID l = vec_get(re->RUS, k);
        bit_boolop(part, l, gT, BOOL_AND);
        vec_free(l);
        const BITS m = set_ones(part);
        if (m != 0) {
          out.add(part);
          placed += m;
        }
        if (k % 4096 == 0 && col_abort(db)) return COL_DEADLINE;
      }
    }
  }
  if (set_ones(gN) != 0 && !out.full()) out.add(gN);
  return 0;
}

}  // namespace

int col_refine_i(CVID dstRUS, CVID P_s, TCOLINFO* rt, ECOLINFO* re, CVID T_s, CVID selE_s) {
  const uint32_t db = dstRUS->dbcnum;
  RefineOut out{dstRUS, c_length(dstRUS), rt->grplim};
  const bool restrict_ = rt->allf == 0 || (re != nullptr && re->unkf != 0);
  const bool blocks = rt->what == 102;
  bool pending = false;
  std::vector<MVAL> starts;
  Tmp g(db);
  const BITS cnt = set_ones(selE_s);
  const bool tables = cnt > kRefineTablesMin;
  MinorLists ml;
  std::vector<uint8_t> inT;
  std::vector<POSN> at;
  if (tables && restrict_) inT = position_marks(T_s);
  for (BITS i = 1; i <= cnt && !out.full(); i++) {
    const POSN k = bit_index2(selE_s, i);
    if (blocks && bit_pos2cnt(rt->ESV, k) != 0) pending = true;
    VID list = vec_get(rt->RUS, k);
    if (restrict_ && tables) {
      at.resize(set_ones(list));
      const BITS n = at.empty() ? 0 : bit_positions(list, at.data(), at.size());
      BITS kept = 0;
      for (BITS j = 0; j < n; j++)
        if (at[j] < inT.size() && inT[at[j]] != 0) at[kept++] = at[j];
      if (kept != 0)
        cast_int2bit(g, at.data(), static_cast<UINT>(kept), 0);
      else
        vec_atomic(g, 0);
    } else if (restrict_) {
      bit_boolop(g, list, T_s, BOOL_AND);
    } else {
      set_assign(g, list);
    }
    vec_free(list);
    if (set_ones(g) == 0) continue;
    const ELT before = out.made;
    const int rc = refine_group(db, out, g, re, tables ? &ml : nullptr);
    if (rc != 0) return rc;
    // A block whose first groups all fell away starts at its first new group.
    if (pending && out.made > before) {
      starts.push_back(before + 1);
      pending = false;
    }
    if (i % 4096 == 0 && col_abort(db)) return COL_DEADLINE;
  }
  if (blocks && P_s != nullptr && !starts.empty()) map_append(P_s, starts.data(), static_cast<UINT>(starts.size()));
  return col_abort(db) ? COL_DEADLINE : 0;
}

namespace {

// col_map_refine with the group limit read (what 100 or 102).
// Whether sel holds exactly base's tuples, valued or null: the column is
// then read as it stands (a query's selection of a whole table).
bool selects_all(uint32_t db, CVID sel, const CSTATS* base) {
  const BITS r = set_ones(base->RSV), nn = set_ones(base->NSV);
  if (r == 0 || set_ones(sel) != r + nn) return false;
  Tmp X(db);
  bit_boolop(X, base->RSV, sel, BOOL_ANDNOT);
  if (set_ones(X) != 0) return false;
  if (nn == 0) return true;
  bit_boolop(X, base->NSV, sel, BOOL_ANDNOT);
  return set_ones(X) == 0;
}

// Whether a META column's lists are its groups as they stand: one list
// per entity of its entity set, none empty, together its valued tuples
// (what col_map2rus would build from its map, in the same order).
bool lists_are_groups(const CSTATS* col) {
  if (col->ctype != CT_META || col->RUS == nullptr || col->ESV == nullptr || col->rus_len == 0 ||
      set_ones(col->ESV) != col->rus_len || c_length(col->RUS) != col->rus_len)
    return false;
  BITS total = 0;
  for (ELT j = 1; j <= col->rus_len; j++) {
    VID list = vec_get(col->RUS, j);
    const BITS n = set_ones(list);
    vec_free(list);
    if (n == 0) return false;
    total += n;
  }
  return total == set_ones(col->RSV);
}

int map_refine(uint32_t db, CSTATS* dst, CSTATS* tdelta, CSTATS* tbase, CSTATS* edelta, CSTATS* ebase, CVID sel,
               uint32_t what, uint64_t grplim) {
  const bool minor = ebase != nullptr;
  Tmp T_s(db), majN(db), majESV(db), majRUS(db), E_s(db), marks(db);
  Tmp bN(db), bR(db), bM(db), eN(db), eR(db), eM(db), All(db), X(db), newRUS(db), P(db), Pbits(db), one(db);
  TCOLINFO rt{};
  rt.what = what;
  rt.grplim = grplim;
  rt.type = 1;
  vec_remove(majRUS, 0);
  c_create(majRUS, 0);
  ELT groups = 0;
  bool stored22 = false;
  // The major side: its groups as lists by ordinal, the tuples to group.
  if (tdelta != nullptr || tbase->ctype == CT_META_F || (tbase->ctype == CT_META && !minor)) {
    VID majEUV = bM;
    // A selection of every tuple (a query's of a whole table) reads the
    // base as it stands.
    const bool whole = tdelta == nullptr && tbase->EUV != nullptr && (sel == nullptr || selects_all(db, sel, tbase));
    if (whole) {
      // The base's own map is read in place, not copied.
      set_assign(bR, tbase->RSV);
      set_assign(bN, tbase->NSV);
      if (col_abort(db)) return COL_DEADLINE;
      majEUV = tbase->EUV;
    } else {
      const int rc = meta_func(db, bN, bR, bM, tdelta, tbase, sel);
      if (rc != 0) return rc;
    }
    // A whole column's own lists are its groups: copied, not rebuilt from
    // its map by sorting.
    if (set_ones(bR) != 0) {
      if (whole && !minor && lists_are_groups(tbase))
        vec_copy(majRUS, tbase->RUS);
      else
        col_map2rus(majESV, majRUS, bR, majEUV, bR);
    }
    if (col_abort(db)) return COL_DEADLINE;
    bit_boolop(T_s, bR, bN, BOOL_OR);
    set_assign(majN, bN);
    rt.RUS = majRUS;
    rt.allf = 1;
    groups = c_length(majRUS);
    bit_mask(E_s, 1, groups);
  } else {
    if (tbase->ctype != CT_META && tbase->ctype != CT_META_I) return COL_UNSUPPORTED;
    stored22 = tbase->ctype == CT_META_I;
    set_assign(All, tbase->RSV);
    if (set_ones(tbase->NSV) != 0) bit_boolop(All, All, tbase->NSV, BOOL_OR);
    set_on(T_s, All, sel);
    set_on(majN, tbase->NSV, sel);
    rt.RUS = tbase->RUS;
    groups = tbase->rus_len;
    Tmp out(db);
    if (sel != nullptr) bit_boolop(out, tbase->RSV, sel, BOOL_ANDNOT);
    if (sel == nullptr || set_ones(out) == 0) {
      rt.allf = 1;
      bit_mask(E_s, 1, groups);
    } else if (stored22 || what == 102) {
      bit_mask(E_s, 1, groups);
    } else {
      Tmp V(db), ents(db);
      bit_boolop(V, tbase->RSV, sel, BOOL_AND);
      col_T2E(ents, tbase, V);
      const BITS cnt = set_ones(ents);
      if (cnt >= col_limits.refine_exact) {
        vec_remove(majRUS, 0);
        c_create(majRUS, 0);
        const bool took = cnt > col_limits.bigbuf_min && col_bigbuf_alloc(db, set_ones(V) / 4, 0) == 1;
        const UINT rc = map2rus_sel(majESV, majRUS, tbase->RSV, tbase->EUV, V);
        if (took) col_bigbuf_free(db);
        if (rc != 0) return COL_DEADLINE;
        rt.RUS = majRUS;
        rt.allf = 1;
        groups = c_length(majRUS);
        bit_mask(E_s, 1, groups);
      } else {
        bit_cntndx(E_s, tbase->ESV, ents, 0);
      }
    }
  }
  if (what == 102) {
    if (stored22)
      set_assign(marks, tbase->ESV);
    else
      bit_mask(marks, 1, 1);
    rt.ESV = marks;
    // The major-null tuples are not grouped.
    bit_boolop(T_s, T_s, majN, BOOL_ANDNOT);
    vec_atomic(majN, 0);
  }
  // The minor side: its valued and null tuples, T_s cut to those.
  ECOLINFO re{};
  if (minor) {
    if (edelta != nullptr) {
      const int rc = meta_func(db, eN, eR, eM, edelta, ebase, sel);
      if (rc != 0) return rc;
      re.RSV = eR;
      re.EUV = eM;
      re.N_s = eN;
    } else {
      if (ebase->ctype != CT_META && ebase->ctype != CT_META_F && ebase->ctype != CT_META_I) return COL_UNSUPPORTED;
      re.RSV = ebase->RSV;
      re.EUV = ebase->ctype == CT_META_I ? nullptr : ebase->EUV;
      re.RUS = ebase->RUS;
      re.N_s = ebase->NSV;
      if (re.RSV != nullptr && re.EUV == nullptr && re.RUS == nullptr) return COL_UNSUPPORTED;
    }
    re.type = edelta != nullptr ? CT_META_F : ebase->ctype;
    Tmp has(db);
    set_assign(has, re.RSV);
    if (set_ones(re.N_s) != 0) bit_boolop(has, has, re.N_s, BOOL_OR);
    const BITS before = set_ones(T_s);
    bit_boolop(T_s, T_s, has, BOOL_AND);
    re.unkf = set_ones(T_s) != before ? 1 : 0;
    if (re.N_s == nullptr) re.N_s = one;
    bit_boolop(majN, majN, T_s, BOOL_AND);
  }
  rt.T_s = T_s;
  rt.N_s = majN;
  rt.E_s = E_s;
  rt.tupcnt = set_ones(T_s);
  rt.grpcnt = set_ones(E_s);
  rt.ecolf = minor ? 1 : 0;
  vec_remove(newRUS, 0);
  c_create(newRUS, 0);
  vec_remove(P, 0);
  map_create(P, 0, 8);
  int rc = -901;
  bool moved = false;
  if (!minor && what == 100 && grplim == ~uint64_t{0} && rt.allf == 1 && rt.RUS == static_cast<VID>(majRUS)) {
    // The lists just made are the groups as they stand (none is empty):
    // moved, not copied.
    vec_move_into(newRUS, majRUS);
    moved = true;
    rc = col_abort(db) ? COL_DEADLINE : 0;
  }
  if (!moved && grplim == ~uint64_t{0} && rt.tupcnt > col_mpart_min(col_limits.multi_min) && rt.grpcnt > 1)
    rc = col_multi_refine(newRUS, P, &rt, minor ? &re : nullptr, T_s, E_s);
  if (!moved && rc < 0) {
    vec_remove(newRUS, 0);
    c_create(newRUS, 0);
    vec_remove(P, 0);
    map_create(P, 0, 8);
    rc = col_refine_i(newRUS, P, &rt, minor ? &re : nullptr, T_s, E_s);
  }
  if (rc != 0) return rc;
  // The major-null tuples: one more major group at the end.
  if (what != 102 && set_ones(majN) != 0 && c_length(newRUS) < grplim) {
    RefineOut out{newRUS, c_length(newRUS), grplim};
    rc = refine_group(db, out, majN, minor ? &re : nullptr);
    if (rc != 0) return rc;
  }
  ELT made = c_length(newRUS);
  if (made >= grplim) {
    if (made > grplim) deletelt(newRUS, grplim + 1, made - grplim);
    made = grplim;
    Tmp ords(db);
    bit_mask(ords, 1, made);
    col_or_ruvs(T_s, newRUS, ords);
  }
  if (col_abort(db)) return COL_DEADLINE;
  if (set_ones(T_s) == 0 || made == 0) {
    col_reshape(db, dst, CT_EMPTY);
    return 0;
  }
  col_reshape(db, dst, CT_META_I);
  set_assign(dst->RSV, T_s);
  vec_move_into(dst->RUS, newRUS);
  dst->rus_len = made;
  if (what != 102) {
    bit_mask(dst->ESV, 1, made);
  } else if (minor && map_length(P) != 0) {
    map2bit_mis(Pbits, P);
    set_assign(dst->ESV, Pbits);
  } else {
    bit_mask(dst->ESV, 1, 1);
  }
  return 0;
}

}  // namespace

int col_map_refine(uint32_t dbcnum, CSTATS* dst, CSTATS* tdelta, CSTATS* tbase, CSTATS* edelta, CSTATS* ebase, CVID sel,
                   uint32_t what) {
  uint64_t grplim = ~uint64_t{0};
  if (what == 101) {
    if (dst->ctype != CT_LOGICAL) cor::error("col_map_refine(): LIMREFINE: bad ETYPE: %x\n", dst->ctype);
    grplim = bit_index2(dst->RSV, 1);
    what = 100;
  }
  return map_refine(dbcnum, dst, tdelta, tbase, edelta, ebase, sel, what, grplim);
}

// ---- The first groups of an ordering ----

namespace {

// Past e[i]: the start of the first group of sixteen holding an entity as
// good as w (Desc: at least w, else at most w), or where fewer than sixteen
// are left.
template <bool Desc>
size_t skip_worse_plain(const UBINT* e, size_t i, size_t n, MVAL w) {
  for (; i + 16 <= n; i += 16) {
    bool any = false;
    for (size_t j = 0; j < 16; j++) any |= Desc ? e[i + j] >= w : e[i + j] <= w;
    if (any) break;
  }
  return i;
}

// The same, four entities a compare: unsigned tests as signed ones of both
// sides less 2^63 (Desc: e > w - 1, else w + 1 > e).
template <bool Desc>
__attribute__((target("avx2"))) size_t skip_worse_avx2(const UBINT* e, size_t i, size_t n, MVAL w) {
  const __m256i flip = _mm256_set1_epi64x(INT64_MIN);
  const __m256i t = _mm256_set1_epi64x(static_cast<int64_t>((Desc ? w - 1 : w + 1) ^ uint64_t{1} << 63));
  for (; i + 16 <= n; i += 16) {
    __m256i any = _mm256_setzero_si256();
    for (size_t q = 0; q < 16; q += 4) {
      const __m256i x = _mm256_xor_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(e + i + q)), flip);
      any = _mm256_or_si256(any, Desc ? _mm256_cmpgt_epi64(x, t) : _mm256_cmpgt_epi64(t, x));
    }
    if (!_mm256_testz_si256(any, any)) break;
  }
  return i;
}

template <bool Desc>
size_t skip_worse(const UBINT* e, size_t i, size_t n, MVAL w, bool avx2) {
  // w - 1 and w + 1 must not wrap for the vector test.
  if (avx2 && (Desc ? w != 0 : w != ~MVAL{0})) return skip_worse_avx2<Desc>(e, i, n, w);
  return skip_worse_plain<Desc>(e, i, n, w);
}

// The worst kept value the selections of one pass share: each one's
// `want`-th best distinct value read so far, the best of them, bounds
// every selection's (no element worse than it can be among the best).
// Unset: 0 descending, all ones ascending (bounds nothing either way).
struct TopBound {
  std::atomic<MVAL> worst;
  explicit TopBound(bool desc) : worst(desc ? 0 : ~MVAL{0}) {}
};

// The entities of the best `want` distinct values among those read, and
// every element holding one, without ranking the rest: elements worse
// than the worst kept (or than the shared bound) are passed over; the
// kept ones are cut back to the best `want` whenever they fill their room.
class TopSelect {
 public:
  TopSelect(uint64_t want, bool desc, TopBound* shared = nullptr)
      : want_(want), desc_(desc), room_(std::max<uint64_t>(4 * want, col_limits.top_room)),
        avx2_(bit_simd_level() >= BIT_SIMD_AVX2), shared_(shared) {}
  // Elements first .. first + n - 1 hold entities e[0 .. n - 1].
  void add(ELT first, const UBINT* e, size_t n) {
    if (desc_)
      add_all<true>(first, e, n);
    else
      add_all<false>(first, e, n);
  }
  // The elements kept by parts, selections over elements none of this
  // one's reads, taken in element order: the union of the kept sets holds
  // the best of all.
  void merge(const std::vector<TopSelect>& parts) {
    std::vector<std::pair<ELT, MVAL>> all;
    for (const TopSelect& p : parts) all.insert(all.end(), p.cand_.begin(), p.cand_.end());
    std::sort(all.begin(), all.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& c : all) {
      if (have_ && worse(c.second, worst_)) continue;
      cand_.push_back(c);
      if (cand_.size() >= room_) cut();
    }
  }
  // The kept elements in element order and the kept entities best first.
  void finish() { cut(); }
  const std::vector<std::pair<ELT, MVAL>>& elements() const { return cand_; }
  const std::vector<MVAL>& best() const { return best_; }
  bool better(MVAL a, MVAL b) const { return desc_ ? a > b : a < b; }
  bool descending() const { return desc_; }
  // A fresh selection of the same kind bounded by shared.
  TopSelect sharing(TopBound* shared) const { return TopSelect(want_, desc_, shared); }

 private:
  bool worse(MVAL a, MVAL b) const { return better(b, a); }
  // The bound of the next tests: the worst kept, or the shared bound
  // where that is better.
  void bound(bool* have, MVAL* w) const {
    *have = have_;
    *w = worst_;
    if (shared_ == nullptr) return;
    const MVAL s = shared_->worst.load(std::memory_order_relaxed);
    if (s != (desc_ ? 0 : ~MVAL{0}) && (!*have || better(s, *w))) {
      *have = true;
      *w = s;
    }
  }
  // The loop of add: past the first cut most entities fail the one test.
  template <bool Desc>
  void add_all(ELT first, const UBINT* e, size_t n) {
    bool have = false;
    MVAL w = 0;
    bound(&have, &w);
    for (size_t i = 0; i < n; i++) {
      if (have) {
        i = skip_worse<Desc>(e, i, n, w, avx2_);
        while (i < n && (Desc ? e[i] < w : e[i] > w)) i++;
        if (i == n) break;
      }
      cand_.push_back({first + i, e[i]});
      if (cand_.size() >= room_) {
        cut();
        bound(&have, &w);
      }
    }
  }
  void cut() {
    best_.clear();
    for (const auto& c : cand_) best_.push_back(c.second);
    std::sort(best_.begin(), best_.end(), [this](MVAL a, MVAL b) { return better(a, b); });
    best_.erase(std::unique(best_.begin(), best_.end()), best_.end());
    if (best_.size() > want_) best_.resize(want_);
    if (best_.size() == want_ && want_ != 0) {
      have_ = true;
      worst_ = best_.back();
      std::erase_if(cand_, [this](const std::pair<ELT, MVAL>& c) { return worse(c.second, worst_); });
      if (shared_ != nullptr) {
        MVAL s = shared_->worst.load(std::memory_order_relaxed);
        while (better(worst_, s) && !shared_->worst.compare_exchange_weak(s, worst_, std::memory_order_relaxed)) {
        }
      }
    }
    // Ties of the kept values may fill the room again at once: grow it.
    if (cand_.size() * 2 > room_) room_ = cand_.size() * 2;
  }
  uint64_t want_;
  bool desc_;
  uint64_t room_;
  bool avx2_;
  TopBound* shared_;
  bool have_ = false;
  MVAL worst_ = 0;
  std::vector<std::pair<ELT, MVAL>> cand_;
  std::vector<MVAL> best_;
};

// One list of tuples (ascending) appended to RUS as its next group.
void add_list(uint32_t db, CVID RUS, ELT* made, const std::vector<BITS>& tuples) {
  Tmp l(db);
  for (size_t i = 0; i < tuples.size(); i += 65536) {
    const size_t m = std::min<size_t>(65536, tuples.size() - i);
    cast_int2bit(l, tuples.data() + i, static_cast<UINT>(m), i ? 1 : 0);
  }
  insertelt(RUS, *made + 1, 1);
  VID d = vec_get(RUS, *made + 1);
  vec_copy(d, l);
  vec_free(d);
  (*made)++;
}

// The whole ranking into a temporary, then the limited refinement.
int order_top_ranked(uint32_t db, CSTATS* dst, CSTATS* delta, CSTATS* base, CVID sel, CSTATS* dom, uint32_t domop,
                     uint64_t groups) {
  const CID tmp = col_create_i(db, OBJ_COLUMN, CT_EMPTY, 3);
  CSTATS cs;
  col_stats_get(&cs, db, tmp, type2mask[0]);
  int rc = col_order_i(db, &cs, delta, base, sel, dom, domop);
  if (rc == 0 && cs.ctype == CT_EMPTY) col_reshape(db, dst, CT_EMPTY);
  else if (rc == 0) rc = map_refine(db, dst, nullptr, &cs, nullptr, nullptr, nullptr, 100, groups);
  col_stats_free(&cs);
  col_remove_i(db, tmp, OBJ_COLUMN);
  return rc;
}

// Per entity of a stored-value domain, its place in value order (0: not
// in the domain); empty when the domain is not current or its entity
// numbers spread too far for a flat table (the ranking then serves). The
// table spans the domain's entities (tens of megabytes for a domain that
// many columns share): a room of huge pages written once, gaps included,
// in place of a zeroed vector faulted in page by page.
struct Places {
  WorkRoom<uint32_t> at;
  size_t n = 0;
  size_t size() const { return n; }
  bool empty() const { return n == 0; }
  uint32_t operator[](size_t e) const { return at[e]; }
};

// Whether a domain's places can serve: current, and its entity numbers
// within a flat table's reach (else the ranking serves); *last its last
// entity.
bool places_current(CSTATS* dom, POSN* last) {
  const ELT r = map_length(dom->RUS);
  if (r == 0 || r >= UINT32_MAX || map_length(dom->EUV) != r || set_ones(dom->RSV) != r) return false;
  *last = 0;
  set_runs(dom->RSV, [&](POSN first, ELT cnt) { *last = first + cnt - 1; });
  return *last <= 4 * r + 65536;
}

Places value_places(CSTATS* dom) {
  Places place;
  POSN last = 0;
  if (!places_current(dom, &last)) return place;
  place.at = work_room<uint32_t>(static_cast<size_t>(last) + 1);
  place.n = static_cast<size_t>(last) + 1;
  uint32_t* out = place.at.get();
  std::vector<UBINT> buf(std::min<ELT>(map_length(dom->EUV), 65536));
  CCTX c = dom->EUV->ctxreg;
  mreg_open(c);
  ELT k = 1;
  POSN gap = 0;  // the first entity not yet written
  set_runs(dom->RSV, [&](POSN first, ELT cnt) {
    std::fill(out + gap, out + first, 0u);
    for (ELT done = 0; done < cnt;) {
      const UINT m = static_cast<UINT>(std::min<ELT>(buf.size(), cnt - done));
      mreg_get_range_u8(c, k, buf.data(), m);
      for (UINT i = 0; i < m; i++) out[first + done + i] = static_cast<uint32_t>(buf[i]);
      done += m;
      k += m;
    }
    gap = first + cnt;
  });
  mreg_close(c);
  std::fill(out + gap, out + place.n, 0u);
  return place;
}

// Entities e[0 .. n - 1] replaced by their places; false when one has none.
// The table is far past the caches: each entry is asked for ahead.
bool to_places(UBINT* e, size_t n, const Places& place) {
  constexpr size_t kAhead = 16;
  bool all = true;
  for (size_t i = 0; i < n; i++) {
    if (i + kAhead < n && e[i + kAhead] < place.size()) __builtin_prefetch(place.at.get() + e[i + kAhead]);
    e[i] = e[i] < place.size() ? place[e[i]] : 0;
    all &= e[i] != 0;
  }
  return all;
}

// Whether one of the n entities of M has no place.
bool lacks_place(CVID M, BITS n, const Places& place) {
  std::vector<UBINT> buf(std::min<BITS>(n, 65536));
  CCTX c = M->ctxreg;
  mreg_open(c);
  bool lacks = false;
  for (ELT at = 1; at <= n && !lacks; at += buf.size()) {
    const UINT cnt = static_cast<UINT>(std::min<ELT>(buf.size(), n + 1 - at));
    mreg_get_range_u8(c, at, buf.data(), cnt);
    lacks = !to_places(buf.data(), cnt, place);
  }
  mreg_close(c);
  return lacks;
}

// Runs of a set's ones with the ones before each.
struct CountedRun {
  POSN first;
  ELT cnt, before;
};
std::vector<CountedRun> counted_runs(CVID S) {
  std::vector<CountedRun> runs;
  ELT before = 0;
  set_runs(S, [&](POSN first, ELT cnt) {
    runs.push_back({first, cnt, before});
    before += cnt;
  });
  return runs;
}

// The kept entities of a whole META column read by its own lists: only
// its entity set's places (read from the domain's map for these entities,
// no table over the domain's span, which a shared domain makes ten times
// the column's) pass the selection, each kept entity's list then its
// tuples; no walk of the column's map. The entities go in ranges of their
// ordinals to the workers, each keeping a selection over the ranges it
// takes, merged in ordinal order as the map walk merges. False, nothing
// kept, where the lists do not stand, an entity has no place or a kept
// list is empty: the map walk then serves (and refuses alike).
bool top_by_lists(uint32_t db, CSTATS* base, CSTATS* dom, TopSelect& top, std::vector<std::vector<BITS>>& lists) {
  if (!col_limits.top_lists || base->ctype != CT_META || base->ESV == nullptr || base->RUS == nullptr ||
      base->rus_len == 0)
    return false;
  const BITS ne = set_ones(base->ESV);
  if (ne != base->rus_len || c_length(base->RUS) != ne) return false;
  // The k-th entity (k from 1) of a set of runs: its run found once for a
  // range, then walked.
  const std::vector<CountedRun> own = counted_runs(base->ESV);
  std::vector<CountedRun> doms;
  if (dom != nullptr) doms = counted_runs(dom->RSV);
  const MapRanges r = col_map_ranges(ne, 1, 8, col_limits.top_keys);
  TopBound shared(top.descending());
  std::vector<TopSelect> part(r.threads, top.sharing(&shared));
  constexpr int kNoPlace = 1;
  const int rc = col_map_pass(
      db, dom != nullptr ? dom->EUV : base->EUV, r.cuts, r.threads - 1,
      [&](uint32_t pdb, uint32_t slot, uint32_t, CCTX c, ELT first, ELT cnt) {
        auto o = std::upper_bound(own.begin(), own.end(), first - 1,
                                  [](ELT k, const CountedRun& x) { return k < x.before; }) - 1;
        POSN e = o->first + (first - 1 - o->before);
        auto d = doms.begin();
        if (dom != nullptr)
          d = std::upper_bound(doms.begin(), doms.end(), e, [](POSN v, const CountedRun& x) { return v < x.first; });
        // A buffer within the first-level cache.
        std::vector<UBINT> key(4096);
        for (ELT at = first; at < first + cnt; at += key.size()) {
          const UINT m = static_cast<UINT>(std::min<ELT>(key.size(), first + cnt - at));
          for (UINT i = 0; i < m; i++, e++) {
            if (e == o->first + o->cnt) e = (++o)->first;
            key[i] = e;
          }
          if (dom != nullptr) {
            // Each entity's element in the domain's map: its rank in the
            // domain's entity set, both ascending.
            for (UINT i = 0; i < m; i++) {
              while (d != doms.end() && d->first <= key[i]) ++d;
              if (d == doms.begin()) return kNoPlace;
              const CountedRun& x = *(d - 1);
              if (key[i] >= x.first + x.cnt) return kNoPlace;
              key[i] = x.before + (key[i] - x.first) + 1;
            }
            mreg_get_multi_u8(c, key.data(), m);
            if (std::find(key.begin(), key.begin() + m, UBINT{0}) != key.begin() + m) return kNoPlace;
          }
          part[slot].add(at, key.data(), m);
          if (col_abort(pdb)) return COL_DEADLINE;
        }
        return 0;
      });
  if (rc != 0) return false;
  top.merge(part);
  top.finish();
  const std::vector<MVAL>& best = top.best();
  lists.assign(best.size(), {});
  std::vector<uint32_t> entities(best.size());
  for (const auto& [j, place] : top.elements()) {
    const size_t g = static_cast<size_t>(
        std::lower_bound(best.begin(), best.end(), place, [&](MVAL a, MVAL b) { return top.better(a, b); }) -
        best.begin());
    VID l = vec_get(base->RUS, j);
    const size_t had = lists[g].size();
    set_runs(l, [&](POSN first, ELT cnt) {
      for (ELT k = 0; k < cnt; k++) lists[g].push_back(first + k);
    });
    vec_free(l);
    if (lists[g].size() == had) return false;
    entities[g]++;
  }
  // A value some entities share: their tuples in one ascending list.
  for (size_t g = 0; g < lists.size(); g++)
    if (entities[g] > 1) std::sort(lists[g].begin(), lists[g].end());
  return true;
}

}  // namespace

int col_order_top_i(uint32_t dbcnum, CSTATS* dst, CSTATS* delta, CSTATS* base, CVID sel, CSTATS* dom, uint32_t domop,
                    uint64_t groups) {
  const uint32_t db = dbcnum;
  if (groups > col_limits.top_max) return order_top_ranked(db, dst, delta, base, sel, dom, domop, groups);
  // A stored-value domain: entities compared by their places in value order.
  POSN last = 0;
  if (dom != nullptr && !places_current(dom, &last)) return order_top_ranked(db, dst, delta, base, sel, dom, domop, groups);
  Tmp tN(db), tR(db), tM(db);
  VID N = tN, R = tR, M = tM;
  const bool whole = delta == nullptr && base->EUV != nullptr && (sel == nullptr || selects_all(db, sel, base));
  if (whole) {
    // The column's own vectors are read in place.
    R = base->RSV;
    N = base->NSV;
    M = base->EUV;
  } else if (const int rc = meta_func(db, tN, tR, tM, delta, base, sel); rc != 0) {
    return rc;
  }
  const BITS n = set_ones(R), nulls = set_ones(N);
  const bool nulls_first = domop == 113 || domop == 115;
  const bool desc = domop == 115 || domop == 116;
  const bool null_group = nulls != 0;
  const uint64_t want = groups == 0 ? 0 : nulls != 0 && nulls_first ? groups - 1 : groups;
  // An entity the domain lacks is refused even when none is read.
  if (dom != nullptr && n != 0 && want == 0 && lacks_place(M, n, value_places(dom))) return CGROUP_COL_NOLID;
  if ((n == 0 && nulls == 0) || groups == 0) {
    col_reshape(db, dst, CT_EMPTY);
    return 0;
  }
  TopSelect top(want, desc);
  // The kept elements' tuples, group by group in the order's sequence.
  std::vector<std::vector<BITS>> lists;
  const bool by_lists = n != 0 && want != 0 && whole && top_by_lists(db, base, dom, top, lists);
  if (col_abort(db)) return COL_DEADLINE;
  if (!by_lists) top = TopSelect(want, desc);
  Places place;
  if (!by_lists && dom != nullptr && n != 0 && want != 0) place = value_places(dom);
  if (!by_lists && n != 0 && want != 0) {
    // Small ranges of the map dealt to the threads (a late one holds back
    // little), each thread keeping its own selection over the ranges it
    // takes, in element order; the kept elements then merged in element
    // order.
    const MapRanges r = col_map_ranges(n, 1, 16);
    TopBound shared(desc);
    std::vector<TopSelect> part(r.threads, top.sharing(&shared));
    const int rc = col_map_pass(db, M, r.cuts, r.threads - 1,
                                [&](uint32_t pdb, uint32_t slot, uint32_t, CCTX c, ELT first, ELT cnt) {
                                  // A buffer within the first-level cache.
                                  std::vector<UBINT> buf(4096);
                                  for (ELT at = first; at < first + cnt; at += buf.size()) {
                                    const UINT m = static_cast<UINT>(std::min<ELT>(buf.size(), first + cnt - at));
                                    mreg_get_range_u8(c, at, buf.data(), m);
                                    if (dom != nullptr && !to_places(buf.data(), m, place)) return CGROUP_COL_NOLID;
                                    part[slot].add(at, buf.data(), m);
                                    if (col_abort(pdb)) return COL_DEADLINE;
                                  }
                                  return 0;
                                });
    if (rc != 0) return rc;
    top.merge(part);
    top.finish();
  }
  const std::vector<MVAL>& best = top.best();
  if (!by_lists) lists.assign(best.size(), {});
  const auto& elts = top.elements();
  size_t next = 0;
  ELT seen = 0;
  auto group_of = [&](MVAL e) {
    return static_cast<size_t>(std::lower_bound(best.begin(), best.end(), e, [&](MVAL a, MVAL b) { return top.better(a, b); }) -
                               best.begin());
  };
  if (!by_lists && !elts.empty()) {
    set_runs(R, [&](POSN first, ELT cnt) {
      for (; next < elts.size() && elts[next].first <= seen + cnt; next++)
        lists[group_of(elts[next].second)].push_back(first + (elts[next].first - seen - 1));
      seen += cnt;
    });
  }
  if (col_abort(db)) return COL_DEADLINE;
  Tmp RUS(db), T(db);
  vec_remove(RUS, 0);
  c_create(RUS, 0);
  ELT made = 0;
  std::vector<BITS> nullt;
  if (null_group) {
    set_runs(N, [&](POSN first, ELT cnt) {
      for (ELT k = 0; k < cnt; k++) nullt.push_back(first + k);
    });
  }
  if (null_group && nulls_first) add_list(db, RUS, &made, nullt);
  for (const auto& l : lists) add_list(db, RUS, &made, l);
  if (null_group && !nulls_first && made < groups) add_list(db, RUS, &made, nullt);
  Tmp ords(db);
  bit_mask(ords, 1, made);
  col_or_ruvs(T, RUS, ords);
  if (col_abort(db)) return COL_DEADLINE;
  col_reshape(db, dst, CT_META_I);
  set_assign(dst->RSV, T);
  vec_move_into(dst->RUS, RUS);
  dst->rus_len = made;
  bit_mask(dst->ESV, 1, made);
  return 0;
}
