// Adding and loading values into domains: the load work buffer, batches
// sorted in collation order into the trie and value store, value-coded
// entities, the bulk load and the domain index step.
#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>

#include "engine/bit/bmap.h"
#include "engine/cmp/cmp.h"
#include "engine/cpu2/clob.h"
#include "engine/cpu2/cpu_abort.h"
#include "engine/cpu2/cvalues.h"
#include "engine/mm/mm.h"
#include "engine/str2/c0split.h"
#include "engine/str2/sblob.h"
#include "engine/str2/sops.h"
#include "engine/str2/strtab.h"
#include "engine/tpu/eops.h"
#include "engine/tpu/erank.h"
#include "engine/tst/terror.h"
#include "engine/tst/tmutex.h"

namespace {

thread_local uint64_t clamped = 0;
uint32_t load_chunk = 0;

constexpr uint32_t FL_SNAP = 0x02, FL_LOAD = 0x04, FL_NOINDEX = 0x10, FL_DIRTY = 0x20;
constexpr uint64_t CHUNK_MAX = 0x1400000;

inline bool adding(uint32_t what) { return what >= 5 && what <= 8; }
inline bool sorting(uint32_t what) { return what == 3 || what == 5 || what == 7 || what == 8; }

// The big buffer for a list build of n records whenever the sort buffer
// cannot hold them all (each record 8 bytes, or 16 wide, and one slot for
// the end marker), so that the lists are written in one batch: a list
// reopened once per batch is walked from its start at each append.
bool take_list_batch(uint32_t db, uint64_t n, bool wide) {
  if (col_limits.list_batch_old != 0) {
    if (n <= col_limits.bigbuf_min) return false;
    return col_bigbuf_alloc(db, wide ? 2 * n : n, 0) == 1;
  }
  const uint64_t entries = (wide ? 2 : 1) * (n + 1);
  UINT sorts = 0;
  vec_sortbuf(db, &sorts);
  return entries > sorts && col_bigbuf_alloc(db, entries, 0) == 1;
}

// An empty register made a map of 4-byte elements.
void ensure_map(CVID v) {
  if (v != nullptr && v->vtype == ATOMIC_TYPE) map_create(v, 0, 4);
}

void set_flag(uint32_t db, CSTATS* d, uint32_t bit) {
  if (d->cflag & bit) return;
  col_set_flagbit(db, d->self, bit);
  d->cflag |= bit;
}
void clr_flag(uint32_t db, CSTATS* d, uint32_t bit) {
  if (!(d->cflag & bit)) return;
  col_clr_flagbit(db, d->self, bit);
  d->cflag &= ~bit;
}

// The k smallest clear positions of RSV (from 1), set in RSV; the domain
// marked dirty when any were taken.
std::vector<MVAL> take_free(uint32_t db, CSTATS* d, uint64_t k) {
  if (k == 0) return {};
  ColTemp F(db), M(db);
  bit_mask(F, 1, bit_final(d->RSV) + k);
  bit_boolop(F, F, d->RSV, BOOL_ANDNOT);
  // Only the first k clear positions are listed, however many holes.
  bit_mask(M, 1, bit_index2(F, k));
  bit_boolop(F, F, M, BOOL_AND);
  std::vector<MVAL> pos = map_values_of_bits(F);
  bit_boolop(d->RSV, d->RSV, F, BOOL_OR);
  set_flag(db, d, FL_DIRTY);
  return pos;
}

// Whether the values ascend in the collation (nulls first, then by byte
// weights, a prefix before its extensions).
bool ascending(const VAL* v, uint32_t cnt, const uint8_t* ct) {
  for (uint32_t i = 1; i < cnt; i++) {
    const VAL &a = v[i - 1], &b = v[i];
    if (a.val == nullptr) continue;
    if (b.val == nullptr) return false;
    const uint64_t n = std::min(a.len, b.len);
    int c = 0;
    for (uint64_t k = 0; k < n && c == 0; k++) {
      const uint8_t x = ct ? ct[a.val[k]] : a.val[k], y = ct ? ct[b.val[k]] : b.val[k];
      c = x < y ? -1 : x > y ? 1 : 0;
    }
    if (c > 0 || (c == 0 && a.len > b.len)) return false;
  }
  return true;
}

uint64_t store_limit(const CSTATS* d) { return (d->cflag & 0x08) ? VS_MAXLEN_AES : VS_MAXLEN; }

bool too_long(const CSTATS* d, const VAL* v, uint32_t cnt) {
  const uint64_t lim = store_limit(d);
  for (uint32_t i = 0; i < cnt; i++)
    if (v[i].val != nullptr && v[i].len > lim) return true;
  return false;
}

// Entities appended to a map through a buffer of 65,536.
class Appender {
 public:
  explicit Appender(CVID map) : map_(map) {
    ensure_map(map);
    buf_.reserve(65536);
  }
  ~Appender() { flush(); }
  Appender(const Appender&) = delete;
  Appender& operator=(const Appender&) = delete;
  void put(MVAL e) {
    buf_.push_back(e);
    if (e) {
      lo = std::min(lo, e);
      hi = std::max(hi, e);
    }
    if (buf_.size() == 65536) flush();
  }
  MVAL lo = ~MVAL{0}, hi = 0;  // the smallest and largest non-zero value put

 private:
  void flush() {
    if (!buf_.empty()) map_append(map_, buf_.data(), static_cast<UINT>(buf_.size()));
    buf_.clear();
  }
  VID map_;
  std::vector<MVAL> buf_;
};

void trace_clamped(const char* who, uint64_t clamp) {
  if (clamp) COL_TRACE(4, "%s(): %lu values clamped\n", who, static_cast<unsigned long>(clamp));
  clamped += clamp;
}

uint64_t round_up(uint64_t n, uint64_t m) { return (n + m - 1) / m * m; }

void plan_counts(const DOM_LOAD_INFO* d, uint64_t n, uint64_t* xsiz, uint64_t* lsiz, uint64_t* esiz) {
  *xsiz = round_up(n, 4);
  *esiz = round_up(n, 2);
  *lsiz = round_up(d->lidslots * n, 2);
}

}  // namespace

void col_set_load_chunk(uint32_t n) { load_chunk = n; }
uint64_t col_clamped_count() { return clamped; }

void col_clamped_reset() { clamped = 0; }

// ---- Value-coded domains ----

namespace {

uint64_t val2bin(Appender& out, uint64_t bias, const VAL* valary, uint64_t cnt) {
  uint64_t nulls = 0, clamp = 0;
  for (uint64_t i = 0; i < cnt; i++) {
    const VAL& v = valary[i];
    EID e = 0;
    if (v.val == nullptr || v.len == 0) {
      nulls++;
    } else {
      const char* t = reinterpret_cast<const char*>(v.val);
      const uint32_t len = static_cast<uint32_t>(std::min<uint64_t>(v.len, UINT32_MAX));
      int rc;
      if (bias == BIAS_INTEGER) {
        rc = col_asc2int(&e, t, len);
        if (rc != 0 && rc != COL_FRACTION) {
          // -2147483648 takes the smallest entity; every other failure,
          // a text without digits too, the largest.
          e = rc == COL_INTOVFL && e == 0 ? 1 : 0xFFFFFFFF;
          clamp++;
        }
      } else {
        rc = col_asc2uint(&e, t, len, static_cast<uint32_t>(bias));
        if (rc != 0 && rc != COL_FRACTION) {
          e = COL_MAXEID;
          clamp++;
        }
      }
    }
    out.put(e);
  }
  trace_clamped("col_val2bin", clamp);
  return nulls;
}

uint64_t ary2bin(Appender& out, uint64_t bias, const uint64_t* ebuf, uint64_t cnt) {
  uint64_t nulls = 0, clamp = 0;
  for (uint64_t i = 0; i < cnt; i++) {
    EID e = ebuf[i];
    if (e == 0) {
      nulls++;
    } else if (bias == BIAS_INTEGER ? e >= (uint64_t{1} << 32) : e >= COL_NOEID) {
      e = bias == BIAS_INTEGER ? 0xFFFFFFFF : COL_MAXEID;
      clamp++;
    }
    out.put(e);
  }
  trace_clamped("col_ary2bin", clamp);
  return nulls;
}

// E = the non-zero values of elements first .. first + n - 1 of map, which
// lie in lo .. hi: through a flat bitmap of that range when it is at most
// 64 bits a value (no sort), else map2bit_ndx.
void entity_set(CVID E, CVID map, ELT first, ELT n, MVAL lo, MVAL hi) {
  const uint32_t db = E->dbcnum;
  vec_atomic(E, 0);
  if (n == 0 || hi == 0) return;
  if (hi - lo >= 64 * n) {
    ColTemp X(db);
    bit_mask(X, first, n);
    map2bit_ndx(E, map, X);
    return;
  }
  std::vector<uint64_t> words((hi - lo) / 64 + 1, 0);
  std::vector<UBINT> buf(std::min<ELT>(n, 65536));
  CCTX ctx = map->ctxreg;
  mreg_open(ctx);
  for (ELT at = 0; at < n; at += buf.size()) {
    const UINT N = static_cast<UINT>(std::min<ELT>(buf.size(), n - at));
    for (UINT i = 0; i < N; i++) buf[i] = first + at + i;
    mreg_get_multi_u8(ctx, buf.data(), N);
    for (UINT i = 0; i < N; i++)
      if (buf[i]) words[(buf[i] - lo) / 64] |= uint64_t{1} << ((buf[i] - lo) % 64);
  }
  mreg_close(ctx);
  std::vector<BITS> pos;
  pos.reserve(65536);
  bool any = false;
  auto flush = [&] {
    if (pos.empty()) return;
    cast_int2bit(E, pos.data(), static_cast<UINT>(pos.size()), any ? 1 : 0);
    any = true;
    pos.clear();
  };
  for (size_t w = 0; w < words.size(); w++)
    for (uint64_t b = words[w]; b; b &= b - 1) {
      pos.push_back(lo + 64 * w + static_cast<unsigned>(__builtin_ctzll(b)));
      if (pos.size() == 65536) flush();
    }
  flush();
}

}  // namespace

uint64_t col_val2bin(CVID E_s, uint64_t bias, const VAL* valary, uint64_t cnt) {
  Appender out(E_s);
  return val2bin(out, bias, valary, cnt);
}

uint64_t col_ary2bin(CVID E_s, uint64_t bias, const uint64_t* ebuf, uint64_t cnt) {
  Appender out(E_s);
  return ary2bin(out, bias, ebuf, cnt);
}

void qbd_dom_add(CID dom, CVID E_s) {
  const uint32_t db = E_s->dbcnum;
  ColOpen d(db, dom, 0x01);
  ColTemp E(db);
  map2bit(E, E_s);
  if (d.cs.cflag & FL_DIRTY) {
    bit_boolop(d.cs.RSV, d.cs.RSV, E, BOOL_OR);
    return;
  }
  bit_boolop(E, E, d.cs.RSV, BOOL_ANDNOT);
  if (bit_ones(E) == 0) return;
  bit_boolop(d.cs.RSV, d.cs.RSV, E, BOOL_OR);
  set_flag(db, &d.cs, FL_DIRTY);
}

// ---- The load work buffer ----

int col_val2tok_getbuf(DOM_LOAD_INFO* d) {
  const uint64_t n = d->chunksiz;
  if (n > CHUNK_MAX) cor::error("col_val2tok_getbuf(): too big: %lu\n", static_cast<unsigned long>(n));
  d->lidslots = !d->eidf && d->sortf && d->maxlen >= 9 ? 2 : 1;
  const uint64_t maxlen = d->maxlen ? d->maxlen : 1;
  const uint64_t bpv = maxlen > 32 && !d->allf ? maxlen * 7 / 10 : maxlen;
  uint64_t xsiz, lsiz, esiz;
  plan_counts(d, n, &xsiz, &lsiz, &esiz);
  uint64_t want = 4 * xsiz + 8 * lsiz;
  if (d->eidf) want += 8 * esiz;
  if (d->valf) want += 16 * (n + 1) + 4 + n * bpv;
  uint64_t min = d->eidf ? 48 : 32;
  if (d->lidslots == 2 && n >= 2) min += 16;
  if (d->valf) min += (n < 2 ? 32 : 48) + 4 + maxlen * (n < 2 ? 1 : 2);
  const uint64_t plan = std::max(want, min);
  d->plan = plan;
  d->mallocf = 0;
  d->databuf = nullptr;
  char* buf = nullptr;
  uint64_t size = 0;
  bool capped = false;
  UINT have = 0;
  if (void* b = vec_bigbuf(d->dbcnum, &have); b != nullptr) {
    buf = static_cast<char*>(b);
    size = uint64_t{have} * 8;
  } else if (plan > col_alloc_max()) {
    uint64_t elts = (plan + 7) / 8;
    if (plan > (uint64_t{512} << 20) && !d->allf) {
      elts = 0x4000000;
      capped = true;
    }
    col_bigbuf_alloc(d->dbcnum, elts, 0);
    buf = static_cast<char*>(vec_bigbuf(d->dbcnum, &have));
    size = uint64_t{have} * 8;
    d->databuf = buf;
  } else {
    buf = static_cast<char*>(mm_malloc(static_cast<UINT>(plan)));
    size = buf ? plan : 0;
    d->mallocf = 1;
    d->databuf = buf;
  }
  d->size = size;
  if (buf == nullptr || size < min || (d->allf && size < plan)) {
    col_val2tok_freebuf(d);
    return COL_NOLOADBUF;
  }
  uint64_t cnt = n;
  if (!d->allf && (size != plan || capped)) {
    cnt = std::min<uint64_t>(n, size / (bpv + 20 + 8 * (d->eidf + d->lidslots)));
    plan_counts(d, cnt, &xsiz, &lsiz, &esiz);
  }
  d->cnt = static_cast<uint32_t>(cnt);
  char* p = buf;
  d->X_s = reinterpret_cast<uint32_t*>(p);
  p += 4 * xsiz;
  d->LIDs = reinterpret_cast<int64_t*>(p);
  p += 8 * lsiz;
  d->EIDs = nullptr;
  if (d->eidf) {
    d->EIDs = reinterpret_cast<EID*>(p);
    p += 8 * esiz;
  }
  d->valsp = nullptr;
  d->valbuf = nullptr;
  if (d->valf) {
    d->valsp = reinterpret_cast<VALS*>(p);
    p += 16 * (cnt + 1);
    d->valbuf = reinterpret_cast<uint8_t*>(p);
  }
  const uint64_t used = static_cast<uint64_t>(p - buf);
  d->bytes = size >= used + 4 ? size - used - 4 : 0;
  return 0;
}

void col_val2tok_freebuf(DOM_LOAD_INFO* d) {
  if (d->databuf != nullptr) {
    if (d->mallocf)
      mm_free(d->databuf);
    else
      col_bigbuf_free(d->dbcnum);
  }
  d->databuf = nullptr;
}

// ---- Batches ----

namespace {

bool same_value(const VAL& a, const VAL& b) {
  if (a.val == nullptr || b.val == nullptr) return a.val == b.val;
  return a.len == b.len && (a.len == 0 || std::memcmp(a.val, b.val, a.len) == 0);
}

// One batch in collation order with each run of equal values once: only
// the runs go into the trie (a repeat would walk it again for the id its
// first occurrence got), and their entities go back to every row. The
// order and the runs need no domain, so a shared domain is held for the
// insertion alone, and so is the packed copy of the runs' values.
class TokBatch {
 public:
  // X_s gets the order; LIDs is the sort's scratch, then each ordered
  // place's run.
  TokBatch(const VAL* valary, uint32_t cnt, uint32_t* X_s, int64_t* LIDs, const uint8_t* ct, uint32_t what)
      : v_(valary), cnt_(cnt), X_(X_s), run_(LIDs) {
    if (!(ct == nullptr && sorting(what) && distinct_first())) sort_rows(ct, what);
    packed_ = pack_runs();
  }

  // The runs into the domain (open with mask 0x7F): 0, or COL_BADLEN with
  // nothing added.
  int64_t insert(uint32_t db, CSTATS* d, uint32_t what) {
    const uint32_t runs = static_cast<uint32_t>(first_.size());
    const uint64_t lim = store_limit(d);
    for (uint32_t k : first_)
      if (v_[k].val != nullptr && v_[k].len > lim) return COL_BADLEN;
    const bool add = adding(what);
    if (add && !(d->cflag & FL_SNAP)) {
      ColTemp rsv(db), nsv(db);
      vec_copy(rsv, d->RSV);
      vec_copy(nsv, d->NSV);
      c_create(d->NSV, 2);
      {
        Child c1(d->NSV, 1), c2(d->NSV, 2);
        vec_copy(c1, rsv);
        vec_copy(c2, nsv);
      }
      set_flag(db, d, FL_SNAP);
    }
    lids_.assign(runs, 0);
    if (packed_) {
      if (str_insert(lids_.data(), d->VSV, d->VXV, keys_.data(), order_.data(), runs, add ? 2 : 1) == VS_TOOLONG)
        return COL_BADLEN;
      keys_ = {};
      order_ = {};
      bytes_ = {};
    } else if (str_insert(lids_.data(), d->VSV, d->VXV, v_, first_.data(), runs, add ? 2 : 1) == VS_TOOLONG) {
      return COL_BADLEN;
    }
    uint64_t fresh = 0;
    for (int64_t l : lids_) fresh += l < 0;
    if (add && fresh) str_extend_vec(d->RUS, lids_.data(), runs);
    const std::vector<MVAL> ents = take_free(db, d, fresh);
    ents_.assign(runs, 0);
    size_t next = 0;
    const ELT rlen = map_length(d->RUS);
    CCTX rc = d->RUS->ctxreg;
    if (rlen) mreg_open(rc);
    int64_t prev_lid = 0;
    EID prev = 0;
    for (uint32_t r = 0; r < runs; r++) {
      const int64_t l = lids_[r];
      EID e = 0;
      if (l == 0) continue;
      if (l == prev_lid) {
        e = prev;
      } else if (l < 0) {
        e = ents[next++];
        mreg_putnext(rc, static_cast<ELT>(-l), e);
      } else {
        e = mreg_next(rc, static_cast<ELT>(l));
      }
      prev_lid = l < 0 ? -l : l;
      prev = ents_[r] = e;
    }
    if (rlen) mreg_close(rc);
    return 0;
  }

  // Every row's entity in input order into EIDs and appended to toks (when
  // given): the count of nulls.
  int64_t spread(CVID toks, EID* EIDs) const {
    int64_t nulls = 0;
    for (uint32_t i = 0; i < cnt_; i++) {
      const auto r = static_cast<size_t>(run_[i]);
      nulls += lids_[r] == 0;
      if (EIDs) EIDs[inorder_ ? i : X_[i]] = ents_[r];
    }
    if (toks != nullptr && EIDs != nullptr) {
      ensure_map(toks);
      map_append(toks, EIDs, cnt_);
    }
    return nulls;
  }

 private:
  // In byte order each distinct value is found by hash in input order and
  // only those are sorted (the rows keep their places: run_ by input
  // index). False when more than a quarter of the batch is distinct
  // (or half of its first sixteenth): sorting the rows is then cheaper.
  bool distinct_first() {
    const uint32_t most = std::max<uint32_t>(cnt_ / 4, 1);
    // The table and a packed copy of the distinct values stay in cache
    // where the batch does not.
    struct Slot {
      uint64_t h;
      uint32_t num;  // the distinct value's number + 1
      uint32_t len;
      uint64_t off;  // its bytes in packed
    };
    std::vector<Slot> slot(4096, Slot{});
    std::vector<uint8_t> packed;
    uint64_t mask = slot.size() - 1;
    int64_t nullnum = -1;
    // Hashed some rows ahead, their slots fetched while the rows before
    // are probed.
    constexpr uint32_t kAhead = 16;
    uint64_t ahead[kAhead];
    const auto hash_at = [&](uint32_t i) { return v_[i].val == nullptr ? 0 : hash_value(v_[i]); };
    for (uint32_t i = 0; i < kAhead && i < cnt_; i++) {
      ahead[i] = hash_at(i);
      __builtin_prefetch(&slot[ahead[i] & mask]);
    }
    // A sixteenth of a large batch mostly distinct: the rest will be too.
    const uint32_t sample = cnt_ >= 65536 ? cnt_ / 16 : 0;
    for (uint32_t i = 0; i < cnt_; i++) {
      if (i == sample && sample != 0 && 2 * first_.size() > sample) return false;
      const VAL& v = v_[i];
      const uint64_t h = ahead[i % kAhead];
      if (i + kAhead < cnt_) {
        ahead[i % kAhead] = hash_at(i + kAhead);
        __builtin_prefetch(&slot[ahead[i % kAhead] & mask]);
      }
      if (v.val == nullptr && nullnum >= 0) {
        run_[i] = nullnum;
        continue;
      }
      for (uint64_t at = h & mask;; at = (at + 1) & mask) {
        const Slot& x = slot[at];
        if (v.val != nullptr && x.num != 0) {
          if (x.h == h && x.len == v.len && (v.len == 0 || std::memcmp(packed.data() + x.off, v.val, v.len) == 0)) {
            run_[i] = x.num - 1;
            break;
          }
          continue;
        }
        if (first_.size() == most) return false;
        run_[i] = static_cast<int64_t>(first_.size());
        first_.push_back(i);
        if (v.val == nullptr) {
          nullnum = run_[i];
          break;
        }
        slot[at] = Slot{h, static_cast<uint32_t>(first_.size()), static_cast<uint32_t>(v.len), packed.size()};
        packed.insert(packed.end(), v.val, v.val + v.len);
        if (2 * first_.size() > slot.size()) {
          std::vector<Slot> old(2 * slot.size(), Slot{});
          old.swap(slot);
          mask = slot.size() - 1;
          for (const Slot& o : old) {
            if (o.num == 0) continue;
            uint64_t a = o.h & mask;
            while (slot[a].num != 0) a = (a + 1) & mask;
            slot[a] = o;
          }
        }
        break;
      }
    }
    const auto u = static_cast<uint32_t>(first_.size());
    std::vector<VAL> dv(u);
    uint64_t longest = 0;
    for (uint32_t k = 0; k < u; k++) {
      dv[k] = v_[first_[k]];
      longest = std::max<uint64_t>(longest, dv[k].val ? dv[k].len : 0);
      X_[k] = k;
    }
    std::vector<uint64_t> scratch(2 * size_t{u});
    corsort_vals(dv.data(), X_, scratch.data(), u, static_cast<UINT>(std::min<uint64_t>(longest, 17)), nullptr);
    std::vector<UINT> sorted(u);
    std::vector<int64_t> rank(u);
    for (uint32_t p = 0; p < u; p++) {
      sorted[p] = first_[X_[p]];
      rank[X_[p]] = p;
    }
    first_.swap(sorted);
    for (uint32_t i = 0; i < cnt_; i++) run_[i] = rank[static_cast<size_t>(run_[i])];
    inorder_ = true;
    return true;
  }

  void sort_rows(const uint8_t* ct, uint32_t what) {
    first_.clear();
    for (uint32_t i = 0; i < cnt_; i++) X_[i] = i;
    // Input said to be in collation order is sorted all the same when it
    // is not: the trie takes its batch in that order or is damaged.
    if (sorting(what) || !ascending(v_, cnt_, ct)) {
      uint64_t longest = 0;
      for (uint32_t i = 0; i < cnt_; i++) longest = std::max<uint64_t>(longest, v_[i].val ? v_[i].len : 0);
      // A batch planned unsorted has no room to sort in: its own scratch.
      std::vector<uint64_t> own(sorting(what) ? 0 : 2 * size_t{cnt_});
      corsort_vals(v_, X_, own.empty() ? static_cast<void*>(run_) : own.data(), cnt_,
                   static_cast<UINT>(std::min<uint64_t>(longest, 17)), ct);
    }
    for (uint32_t i = 0; i < cnt_; i++) {
      if (i == 0 || !same_value(v_[X_[i]], v_[X_[i - 1]])) first_.push_back(X_[i]);
      run_[i] = static_cast<int64_t>(first_.size() - 1);
    }
  }

  // The runs' values copied side by side in their order (keys_, order_ the
  // identity): the trie pass reads each key a few times in that order,
  // while the batch's values lie in input order, a cache miss each. The
  // pass sees the same values in the same order. False when the copy would
  // be large: the batch is passed as it is.
  bool pack_runs() {
    constexpr uint64_t kMostBytes = uint64_t{64} << 20;
    const size_t runs = first_.size();
    uint64_t bytes = 0;
    for (UINT k : first_)
      if (v_[k].val != nullptr) bytes += v_[k].len;
    if (bytes + runs * (sizeof(VAL) + sizeof(UINT)) > kMostBytes) return false;
    keys_.resize(runs);
    order_.resize(runs);
    bytes_.resize(bytes + 1);
    uint8_t* at = bytes_.data();
    constexpr size_t kAhead = 16;
    for (size_t r = 0; r < runs; r++) {
      if (r + kAhead < runs) {
        const VAL& ahead = v_[first_[r + kAhead]];
        __builtin_prefetch(&ahead);
        if (r + kAhead / 2 < runs) __builtin_prefetch(v_[first_[r + kAhead / 2]].val);
      }
      const VAL& x = v_[first_[r]];
      order_[r] = static_cast<UINT>(r);
      if (x.val == nullptr) {
        keys_[r] = VAL{0, nullptr};
        continue;
      }
      if (x.len != 0) std::memcpy(at, x.val, x.len);
      keys_[r] = VAL{x.len, at};
      at += x.len;
    }
    return true;
  }

  static uint64_t hash_value(const VAL& v) {
    uint64_t h = (v.len + 1) * 0x9E3779B97F4A7C15ull;
    uint64_t k = 0;
    for (; k + 8 <= v.len; k += 8) {
      uint64_t w;
      std::memcpy(&w, v.val + k, 8);
      h = (h ^ w) * 0xFF51AFD7ED558CCDull;
      h ^= h >> 32;
    }
    uint64_t w = 0;
    if (k < v.len) std::memcpy(&w, v.val + k, v.len - k);
    h ^= w;
    h = (h ^ (h >> 33)) * 0xFF51AFD7ED558CCDull;
    h = (h ^ (h >> 33)) * 0xC4CEB9FE1A85EC53ull;
    return h ^ (h >> 33);
  }

  const VAL* v_;
  uint32_t cnt_;
  uint32_t* X_;
  int64_t* run_;
  bool inorder_ = false;
  bool packed_ = false;
  std::vector<UINT> first_;  // the input index of each run's first value
  std::vector<int64_t> lids_;
  std::vector<EID> ents_;
  std::vector<VAL> keys_;  // pack_runs
  std::vector<UINT> order_;
  std::vector<uint8_t> bytes_;
};

}  // namespace

int64_t col_val2tok(uint32_t db, CVID toks, CSTATS* d, const VAL* valary, uint32_t cnt, uint32_t* X_s, int64_t* LIDs,
                    EID* EIDs, uint32_t what) {
  const uint8_t* ct = str_coltabnum(d->VXV) == 0 ? nullptr : str_coltab(d->VXV);
  TokBatch b(valary, cnt, X_s, LIDs, ct, what);
  if (const int64_t rc = b.insert(db, d, what); rc != 0) return rc;
  return b.spread(toks, EIDs);
}

int64_t col_val2lob(uint32_t db, CVID toks, CSTATS* d, const VAL* valary, uint32_t cnt) {
  // Large objects and texts: a store of objects of any length.
  const bool lob = d->ctype == DT_LOB || d->ctype == DT_TEXT;
  if (!lob && !(d->cflag & FL_NOINDEX)) return COL_UNSUPPORTED;
  if (!lob && too_long(d, valary, cnt)) return COL_BADLEN;
  auto is_null = [](const VAL& v) { return v.val == nullptr; };
  int64_t nulls = 0;
  for (uint32_t i = 0; i < cnt; i++) nulls += is_null(valary[i]);
  if (toks) ensure_map(toks);
  const uint64_t stored = cnt - static_cast<uint64_t>(nulls);
  const std::vector<MVAL> ents = take_free(db, d, stored);
  std::vector<MVAL> out(cnt, 0);
  if (stored && lob) {
    lobs_load(d->VSV, valary, cnt);
    size_t k = 0;
    for (uint32_t i = 0; i < cnt; i++)
      if (!is_null(valary[i])) out[i] = ents[k++];
    map_append(d->RUS, ents.data(), static_cast<UINT>(ents.size()));
    d->rus_len = map_length(d->RUS);
  } else if (stored) {
    Child LOV(d->VSV, 3), SDV(d->VSV, 2);
    ELT vid = vs_open(nullptr, LOV.v->ctxreg, SDV.v->ctxreg);
    size_t k = 0;
    for (uint32_t i = 0; i < cnt; i++) {
      if (valary[i].val == nullptr) continue;
      vs_put(nullptr, LOV.v->ctxreg, SDV.v->ctxreg, ++vid, valary[i].val, static_cast<UINT>(valary[i].len));
      out[i] = ents[k++];
    }
    vs_close(nullptr, LOV.v->ctxreg, SDV.v->ctxreg);
    std::vector<MVAL> rus(ents.begin(), ents.end());
    map_append(d->RUS, rus.data(), static_cast<UINT>(rus.size()));
    d->rus_len = map_length(d->RUS);
  }
  if (toks) map_append(toks, out.data(), cnt);
  return nulls;
}

// ---- The domain index step ----

int col_RUS2EUV(uint32_t db, CSTATS* d) {
  if (d->ctype == DT_NATURAL || d->ctype == DT_INTEGER) {
    if (d->RSV->vtype == CMPND_TYPE) {
      ColTemp all(db);
      const ELT k = c_length(d->RSV);
      for (ELT e = 1; e <= k; e++) {
        Child c(d->RSV, e);
        bit_boolop(all, all, c, BOOL_OR);
      }
      vec_remove(d->RSV, 0);
      vec_copy(d->RSV, all);
    }
    clr_flag(db, d, FL_LOAD);
    return 0;
  }
  const uint64_t r = map_length(d->RUS);
  d->rus_len = r;
  if (bit_ones(d->RSV) != r) map2bit(d->RSV, d->RUS);
  if (d->cflag & FL_SNAP) {
    ColTemp fresh(db), keep(db);
    {
      Child snap(d->NSV, 1), old(d->NSV, 2);
      bit_boolop(fresh, d->RSV, snap, BOOL_ANDNOT);
      vec_copy(keep, old);
    }
    vec_remove(d->NSV, 0);
    vec_copy(d->NSV, keep);
    if (bit_ones(fresh) != 0 && !(d->cflag & FL_NOINDEX)) {
      ColTemp A(db), L(db);
      bit_mask(A, 1, r);
      map2bit_val(L, A, d->RUS, A, fresh);
      if (bit_ones(L) == 0) cor::error("col_RUS2EUV(): <newL_s> is EMPTY\n");
      str_split(d->VSV, d->VXV, L);
    }
    clr_flag(db, d, FL_SNAP);
  }
  if (map_length(d->EUV) != r) {
    const uint64_t factor = r <= 0x800000 ? 4 : r <= 0x2000000 ? 6 : r <= 0x8000000 ? 10 : 20;
    const bool big = r > 0x100000;
    const uint32_t took = big ? col_bigbuf_alloc(db, r / factor, 0) : 0;
    ColTemp A(db);
    if (r == 0) {
      map_create(d->EUV, 0, 4);
    } else {
      bit_mask(A, 1, r);
      map_inverse(d->EUV, d->RSV, A, d->RUS);
    }
    if (took) col_bigbuf_free(db);
  }
  clr_flag(db, d, FL_LOAD);
  return 0;
}

// ---- The bulk load ----

namespace {

// The values a chunk may hold once it holds one of len bytes: a sort of values longer than 8 bytes needs 16 bytes of scratch a
// value, which a layout of one LID slot without entities has for half the
// chunk only.
uint32_t sort_room(const DOM_LOAD_INFO& dl, uint64_t len, uint32_t limit) {
  if (len <= 8 || !dl.sortf || dl.eidf || dl.lidslots == 2) return limit;
  return std::min(limit, std::max<uint32_t>(dl.cnt / 2, 1));
}

// The request of a load work buffer for rows values.
DOM_LOAD_INFO load_plan(uint32_t db, uint64_t rows, uint32_t allf, bool eidf, bool valf, bool sortf, uint64_t maxlen) {
  DOM_LOAD_INFO dl{};
  dl.dbcnum = db;
  dl.chunksiz = static_cast<uint32_t>(std::min<uint64_t>(rows, load_chunk ? load_chunk : CHUNK_MAX));
  dl.allf = allf;
  dl.eidf = eidf;
  dl.valf = valf;
  dl.sortf = sortf;
  dl.maxlen = static_cast<uint32_t>(std::min<uint64_t>(maxlen, UINT32_MAX));
  return dl;
}


// The stored-value part of a load, batch by batch: each chunk of the values
// (converted to decimal texts for a decimal domain) sorted with its runs
// found, which needs only the domain's type and collation, then put into the
// open domain. Staging the first batch before the domain is taken lets the
// loads of other columns into that domain go on meanwhile.
class StoredLoad {
 public:
  StoredLoad(uint32_t db, uint32_t type, UINT coll, bool toks, VALS* vals)
      : db_(db), type_(type), coll_(coll), toks_(toks), vals_(vals), argc_(vals->argc) {
    const uint32_t arytype = vals->arytype;
    what_ = arytype == 258 || arytype == 260 ? 6 : 5;
    convert_ = type >= DT_NUMSTR && type <= 168 && (arytype == 257 || arytype == 258);
    ct_ = coll == 0 ? nullptr : str_ctary[coll];
    uint64_t longest = 0;
    for (uint64_t i = 0; i < argc_; i++)
      if (vals->u.vals[i].val) longest = std::max<uint64_t>(longest, vals->u.vals[i].len);
    const uint64_t maxlen = convert_ ? (longest + 1) / 2 + 3 : what_ == 5 && !toks ? longest : 1;
    dl_ = load_plan(db, argc_, 1, toks, convert_, what_ == 5, maxlen);
  }
  ~StoredLoad() {
    if (buffered_) col_val2tok_freebuf(&dl_);
  }
  StoredLoad(const StoredLoad&) = delete;
  StoredLoad& operator=(const StoredLoad&) = delete;

  // The work buffer: 0 or its status.
  int begin() {
    if (const int rc = col_val2tok_getbuf(&dl_); rc) return rc;
    buffered_ = true;
    return 0;
  }
  bool more() const { return at_ < argc_; }
  bool fits(uint32_t type, UINT coll, bool toks) const { return type == type_ && coll == coll_ && toks == toks_; }

  // The next chunk made a sorted batch with its runs.
  void stage() {
    uint32_t cnt = static_cast<uint32_t>(std::min<uint64_t>(dl_.cnt, argc_ - at_));
    const VAL* batch = vals_->u.vals + at_;
    if (convert_) {
      VAL* out = dl_.valsp->u.vals;
      uint64_t used = 0;
      uint32_t k = 0;
      uint32_t limit = cnt;
      for (; k < limit; k++) {
        const VAL& v = batch[k];
        CNUM num[XCNUM_LEN + 8];
        if (v.val == nullptr ||
            val_num_convert(num, type_, v.val, static_cast<uint32_t>(std::min<uint64_t>(v.len, 128))) != 0) {
          out[k] = VAL{0, nullptr};
          continue;
        }
        const size_t len = std::strlen(reinterpret_cast<const char*>(num));
        if (used + len + 1 > dl_.bytes) break;
        limit = sort_room(dl_, len, limit);
        if (k >= limit) break;
        std::memcpy(dl_.valbuf + used, num, len + 1);
        out[k] = VAL{len, dl_.valbuf + used};
        used += len + 1;
      }
      if (k == 0) cor::error("val_dom_stuffbuf(): cnt=0\n");
      cnt = k;
      dl_.valsp->argc = cnt;
      dl_.valsp->arytype = vals_->arytype;
      batch = out;
    }
    batch_.emplace(batch, cnt, dl_.X_s, dl_.LIDs, ct_, what_);
    at_ += cnt;
  }

  // The staged batch into the open domain d: its nulls, or a status.
  int64_t put(CSTATS* d, CVID toks) {
    int64_t rc = batch_->insert(db_, d, what_);
    if (rc == 0) rc = batch_->spread(toks, dl_.EIDs);
    batch_.reset();
    return rc;
  }

 private:
  uint32_t db_, type_;
  UINT coll_;
  bool toks_;
  VALS* vals_;
  uint64_t argc_, at_ = 0;
  uint32_t what_ = 5;
  bool convert_ = false, buffered_ = false;
  const uint8_t* ct_ = nullptr;
  DOM_LOAD_INFO dl_{};
  std::optional<TokBatch> batch_;
};

// Whether the open domain's stored values take a prepared batch.
bool stored_values(const CSTATS* d) {
  const uint32_t type = d->ctype;
  return type != DT_TEXT && type != DT_LOB && !(d->cflag & FL_NOINDEX) && type != DT_NATURAL && type != DT_INTEGER;
}

}  // namespace

bool col_stored_collation(const CSTATS* d, UINT* coll) {
  if (!stored_values(d) || d->VXV == nullptr) return false;
  *coll = str_coltabnum(d->VXV);
  return true;
}

struct LoadPrep {
  std::optional<StoredLoad> load;
  void drop() { load.reset(); }
};

void LoadPrepDelete::operator()(LoadPrep* p) const { delete p; }

LoadPrepPtr col_loaddom_prepare(uint32_t db, uint32_t dtype, UINT coll, VALS* vals) {
  if (dtype == DT_TEXT || dtype == DT_LOB || dtype == DT_NATURAL || dtype == DT_INTEGER) return nullptr;
  if (vals->arytype == 261 || vals->argc == 0 || coll >= STR_NCOLL) return nullptr;
  LoadPrepPtr p(new LoadPrep);
  p->load.emplace(db, dtype, coll, true, vals);
  if (p->load->begin() != 0) return nullptr;
  p->load->stage();
  return p;
}

int64_t col_loaddom(uint32_t db, CVID resE_s, CSTATS* d, VALS* vals, LoadPrep* prep) {
  const uint32_t type = d->ctype;
  const uint64_t argc = vals->argc;
  const uint32_t arytype = vals->arytype;
  set_flag(db, d, FL_LOAD);
  if (prep != nullptr && !stored_values(d)) prep->drop();
  if (type == DT_TEXT) {
    ColTemp toks(db);
    const int64_t rc = txt_load(db, toks, d, vals);
    if (rc >= 0 && resE_s != nullptr) {
      ensure_map(resE_s);
      const std::vector<MVAL> ents = map_values(toks);
      map_append(resE_s, ents.data(), static_cast<UINT>(ents.size()));
    }
    return rc;
  }
  if (type == DT_LOB || (d->cflag & FL_NOINDEX)) return col_val2lob(db, resE_s, d, vals->u.vals, static_cast<uint32_t>(argc));
  if (type == DT_NATURAL || type == DT_INTEGER) {
    const uint64_t bias = col_bias(type);
    if (d->RSV->vtype != CMPND_TYPE) {
      ColTemp old(db);
      vec_copy(old, d->RSV);
      c_create(d->RSV, 1);
      Child c1(d->RSV, 1);
      vec_copy(c1, old);
    }
    // The entities go straight into resE_s; E is the set of this call's.
    ColTemp call(db), E(db);
    CVID target = resE_s ? resE_s : static_cast<VID>(call);
    ensure_map(target);
    const ELT first = map_length(target) + 1;
    uint64_t nulls;
    MVAL lo, hi;
    {
      Appender out(target);
      nulls = arytype == 265 ? ary2bin(out, bias, vals->u.eids, argc) : val2bin(out, bias, vals->u.vals, argc);
      lo = out.lo;
      hi = out.hi;
    }
    entity_set(E, target, first, argc, lo, hi);
    const ELT k = c_length(d->RSV) + 1;
    insertelt(d->RSV, k, 1);
    bool keep = true;
    {
      Child ck(d->RSV, k);
      vec_copy(ck, E);
      if (!(d->cflag & FL_DIRTY)) {
        Child c1(d->RSV, 1);
        bit_boolop(ck, ck, c1, BOOL_ANDNOT);
        keep = bit_ones(ck) != 0;
      }
    }
    if (keep)
      set_flag(db, d, FL_DIRTY);
    else
      deletelt(d->RSV, k, 1);
    return static_cast<int64_t>(nulls);
  }
  // Stored values: sorted batches through the planned buffer.
  // A synonym group needs its words' entities.
  ColTemp group(db);
  CVID toks = resE_s != nullptr || arytype != 261 ? resE_s : static_cast<VID>(group);
  const ELT first = toks == nullptr ? 0 : map_length(toks) + 1;
  if (argc == 0) return 0;
  const UINT coll = str_coltabnum(d->VXV);
  std::optional<StoredLoad> own;
  StoredLoad* load =
      prep != nullptr && prep->load && prep->load->fits(type, coll, toks != nullptr) ? &*prep->load : nullptr;
  if (load == nullptr) {
    // A batch staged for another domain state gives its buffer back first.
    if (prep != nullptr) prep->drop();
    own.emplace(db, type, coll, toks != nullptr, vals);
    if (const int rc = own->begin(); rc) return rc;
    own->stage();
    load = &*own;
  }
  int64_t nulls = 0, rc = 0;
  for (;;) {
    rc = load->put(d, toks);
    if (rc < 0) break;
    nulls += rc;
    if (!load->more()) break;
    load->stage();
  }
  // The work buffer goes back before the index step a synonym load takes.
  own.reset();
  if (prep != nullptr) prep->drop();
  if (rc < 0) return rc;
  if (arytype == 261) {
    col_RUS2EUV(db, d);
    ColTemp W(db);
    std::vector<MVAL> ents = map_values(toks);
    ents.erase(ents.begin(), ents.begin() + static_cast<std::ptrdiff_t>(first - 1));
    map_assign(W, ents);
    // The synonym sets live in NSV, their uses in ESV.
    const bool held = d->ESV != nullptr;
    VID esv = held ? d->ESV : vec_get(d->CRV, CRV_ESV);
    const DSTATS dict{d->RUS, d->VSV, d->VXV, d->NSV, esv};
    txt_syn_insert(&dict, W);
    if (!held) vec_release(esv);
  }
  return nulls;
}

// ---- Adding values ----

namespace {

// One value into an open domain: its entity, 0 when absent and what does
// not add, COL_NOEID when the store cannot hold it.
EID add_one(uint32_t db, CSTATS* d, const VAL& v, uint32_t what) {
  if (v.val != nullptr && v.len > store_limit(d)) return COL_NOEID;
  int64_t lid = 0;
  const ELT before = map_length(d->RUS);
  if (d->cflag & FL_NOINDEX) {
    if (v.val == nullptr) return 0;
    Child LOV(d->VSV, 3), SDV(d->VSV, 2);
    const ELT n = vs_open(nullptr, LOV.v->ctxreg, SDV.v->ctxreg);
    vs_put(nullptr, LOV.v->ctxreg, SDV.v->ctxreg, n + 1, v.val, static_cast<UINT>(v.len));
    vs_close(nullptr, LOV.v->ctxreg, SDV.v->ctxreg);
    lid = -static_cast<int64_t>(n + 1);
  } else {
    const UINT ndx = 0;
    if (str_insert(&lid, d->VSV, d->VXV, &v, &ndx, 1, adding(what) ? 2 : 1) == VS_TOOLONG) return COL_NOEID;
    if (lid == 0) return 0;
    if (lid > 0) return map_get(d->RUS, static_cast<ELT>(lid));
  }
  const ELT L = static_cast<ELT>(-lid);
  const EID e = take_free(db, d, 1)[0];
  insertelt(d->RUS, L, 1);
  map_put(d->RUS, L, e);
  d->rus_len = map_length(d->RUS);
  if (L <= before) map_adjust(d->EUV, L, 1);
  const BITS k = bit_pos2cnt(d->RSV, e);
  insertelt(d->EUV, k, 1);
  map_put(d->EUV, k, L);
  return e;
}

bool is_values_vector(CVID vals) {
  if (vals->vtype != CMPND_TYPE || c_length(vals) != 3) return false;
  Child c1(vals, 1);
  return c1.v->vtype == MAP_TYPE || c1.v->vtype == CONNECT_TYPE;
}

}  // namespace

EID val_dom_add1(CID dom, CVID value, uint32_t what) {
  const uint32_t db = value->dbcnum;
  ColOpen d(db, dom, 0x7D);
  const std::string b = byte_value(value);
  const VAL v{b.size(), value->vtype == BYTE_TYPE ? reinterpret_cast<const uint8_t*>(b.data()) : nullptr};
  return add_one(db, &d.cs, v, what);
}

EID val_dom_add1(uint32_t dbcnum, CSTATS* dom, const VAL* value) { return add_one(dbcnum, dom, *value, 5); }

namespace {

// The domain an add goes into: held open by its caller or for the whole
// add, or, shared with other sessions' adds, opened for each use under
// the operation mutex that orders them.
class AddTarget {
 public:
  explicit AddTarget(CSTATS* cs) : cs_(cs) {}
  AddTarget(uint32_t db, CID dom, uint32_t mutnum) : db_(db), dom_(dom), mutnum_(mutnum) {
    if (mutnum != 0) return;
    held_ = std::make_unique<ColOpen>(db, dom, 0x7D);
    cs_ = &held_->cs;
  }
  template <class F>
  auto use(F&& f) {
    if (cs_ != nullptr) return f(cs_);
    CorMutexGuard guard(mutnum_);
    ColOpen d(db_, dom_, 0x7D);
    return f(&d.cs);
  }

 private:
  CSTATS* cs_ = nullptr;
  uint32_t db_ = 0;
  CID dom_ = 0;
  uint32_t mutnum_ = 0;
  std::unique_ptr<ColOpen> held_;
};

int add_values(CVID resE_s, AddTarget& t, CVID vals, uint32_t maxlen, uint32_t what) {
  const uint32_t db = vals->dbcnum;
  struct Kind {
    bool noindex, appended;
    const uint8_t* ct;
  };
  const Kind kind = t.use([](CSTATS* cs) {
    const bool noindex = (cs->cflag & FL_NOINDEX) != 0;
    // Large objects have no trie: appended to their store like non-indexed values.
    const bool appended = noindex || cs->ctype == DT_LOB || cs->ctype == DT_TEXT;
    const uint8_t* ct = appended || str_coltabnum(cs->VXV) == 0 ? nullptr : str_coltab(cs->VXV);
    return Kind{noindex, appended, ct};
  });
  if (kind.noindex && what == 3) what = 5;
  ensure_map(resE_s);
  if (vals->vtype != CMPND_TYPE || c_length(vals) == 0) return 0;
  const bool vv = is_values_vector(vals);
  if (!vv && c_length(vals) == 1) {
    Child c1(vals, 1);
    const std::string b = byte_value(c1);
    const VAL v{b.size(), c1.v->vtype == BYTE_TYPE ? reinterpret_cast<const uint8_t*>(b.data()) : nullptr};
    const EID e = t.use([&](CSTATS* cs) { return add_one(db, cs, v, what); });
    if (resE_s) map_put(resE_s, 1, e == COL_NOEID ? 0 : e);
    return e == COL_NOEID ? COL_BADLEN : 0;
  }
  // The rows, read one by one: from a values vector's store, or from byte
  // vectors.
  VID V_s = nullptr, SDV = nullptr, LOV = nullptr;
  ELT rows;
  if (vv) {
    V_s = vec_get(vals, 1);
    SDV = vec_get(vals, 2);
    LOV = vec_get(vals, 3);
    rows = map_length(V_s);
    vs_open(nullptr, LOV->ctxreg, SDV->ctxreg);
    if (rows) mreg_open(V_s->ctxreg);
  } else {
    rows = c_length(vals);
  }
  // A store's value is read in place until the next read.
  static const uint8_t kEmpty = 0;
  auto row_value = [&](ELT r, std::string* hold) -> VAL {
    if (vv) {
      const MVAL k = mreg_next(V_s->ctxreg, r);
      if (k == 0) return VAL{0, nullptr};
      const VSVAL s = vs_next(nullptr, LOV->ctxreg, SDV->ctxreg, k);
      return VAL{s.len, s.len ? s.ptr : &kEmpty};
    }
    Child c(vals, r);
    if (c.v->vtype != BYTE_TYPE) return VAL{0, nullptr};
    *hold = byte_value(c);
    return VAL{hold->size(), reinterpret_cast<const uint8_t*>(hold->data())};
  };
  DOM_LOAD_INFO dl = load_plan(db, rows, 0, resE_s != nullptr, 1, sorting(what), maxlen);
  int64_t rc = col_val2tok_getbuf(&dl);
  std::string hold;
  for (ELT r = 1; r <= rows && rc >= 0;) {
    VAL* out = dl.valsp->u.vals;
    uint64_t used = 0;
    uint32_t k = 0;
    uint32_t limit = dl.cnt;
    for (; k < limit && r + k <= rows; k++) {
      const VAL v = row_value(r + k, &hold);
      if (v.val == nullptr) {
        out[k] = v;
        continue;
      }
      if (used + v.len > dl.bytes) break;
      limit = sort_room(dl, v.len, limit);
      if (k >= limit) break;
      if (v.len) std::memcpy(dl.valbuf + used, v.val, v.len);
      out[k] = VAL{v.len, dl.valbuf + used};
      used += v.len;
    }
    if (k == 0) cor::error("val_dom_stuffbuf(): cnt=0\n");
    if (kind.appended) {
      rc = t.use([&](CSTATS* cs) { return col_val2lob(db, resE_s, cs, out, k); });
    } else {
      TokBatch b(out, k, dl.X_s, dl.LIDs, kind.ct, what);
      rc = t.use([&](CSTATS* cs) { return b.insert(db, cs, what); });
      if (rc == 0) rc = b.spread(resE_s, dl.EIDs);
    }
    r += k;
  }
  if (vv) {
    if (rows) mreg_close(V_s->ctxreg);
    vs_close(nullptr, LOV->ctxreg, SDV->ctxreg);
    vec_release(LOV);
    vec_release(SDV);
    vec_release(V_s);
  }
  if (rc >= 0 && what >= 5 && what <= 7) t.use([&](CSTATS* cs) { return col_RUS2EUV(db, cs); });
  col_val2tok_freebuf(&dl);
  return rc < 0 ? static_cast<int>(rc) : 0;
}

}  // namespace

int val_dom_add(CVID resE_s, CID dom, CVID vals, uint32_t maxlen, uint32_t what, uint32_t mutnum) {
  AddTarget t(vals->dbcnum, dom, mutnum);
  return add_values(resE_s, t, vals, maxlen, what);
}

int val_dom_add(CVID resE_s, CSTATS* cs, CVID vals, uint32_t maxlen, uint32_t what) {
  AddTarget t(cs);
  return add_values(resE_s, t, vals, maxlen, what);
}

// ---- Column storage forms ----

namespace {

constexpr uint32_t CF_DELTA = 0x01, CF_LOAD = 0x04, CF_PIECES = 0x08;
constexpr uint32_t kKidMask[8] = {0, 0x01, 0x10, 0x04, 0x02, 0x08, 0x20, 0x40};



}  // namespace

void col_reshape(uint32_t db, CSTATS* cs, uint32_t type) {
  for (VID* v : {&cs->RSV, &cs->NSV, &cs->EUV, &cs->ESV, &cs->RUS, &cs->VSV, &cs->VXV})
    if (*v) {
      vec_free(*v);
      *v = nullptr;
    }
  col_empty_i(db, cs->self, type);
  cs->ctype = type;
  cs->rus_len = 0;
  const uint32_t mask = type2mask[type - CT_EMPTY];
  VID* slot[8] = {nullptr, &cs->RSV, &cs->NSV, &cs->EUV, &cs->ESV, &cs->RUS, &cs->VSV, &cs->VXV};
  const ELT kids = c_length(cs->CRV);
  for (UINT c = 1; c <= 7 && c <= kids; c++)
    if (mask & kKidMask[c]) *slot[c] = vec_get(cs->CRV, c);
}

namespace {

// VSV or VXV of an open column, opened when its mask left it out (the
// close gives it back).
VID kid(CSTATS* cs, UINT c) {
  VID* slot = c == CRV_VSV ? &cs->VSV : &cs->VXV;
  if (*slot == nullptr && c_length(cs->CRV) >= c) *slot = vec_get(cs->CRV, c);
  return *slot;
}

// Emptied to an atomic 0, whatever it held.
void drop_vec(CVID v) {
  if (v->vtype != ATOMIC_TYPE) vec_remove(v, 0);
  vec_atomic(v, 0);
}

// The load snapshot taken out of VSV (its elements ORed into snap); false
// when there was none.
bool take_snapshot(CSTATS* cs, CVID snap) {
  VID vsv = kid(cs, CRV_VSV);
  vec_atomic(snap, 0);
  if (vsv == nullptr || vsv->vtype == ATOMIC_TYPE) return false;
  const ELT n = c_length(vsv);
  for (ELT k = 1; k <= n; k++) {
    VID s = vec_get(vsv, k);
    bit_boolop(snap, snap, s, BOOL_OR);
    vec_free(s);
  }
  drop_vec(vsv);
  return n != 0;
}

// Non-null ordinals of E_s: 1..len without Z.
void valued_ordinals(CVID dst, CVID Z, ELT len) {
  bit_mask(dst, 1, len);
  if (set_ones(Z) != 0) bit_boolop(dst, dst, Z, BOOL_ANDNOT);
}

}  // namespace

void col_expand_EUV(CVID EUV, CVID X_s) {
  if (set_ones(X_s) == 0) return;
  BYTE* page = vec_datapage(EUV->dbcnum);
  UINT cap = vec_datasize() / 16;
  if (col_limits.expand_pairs != 0) cap = std::min<UINT>(cap, static_cast<UINT>(col_limits.expand_pairs));
  auto* beg = reinterpret_cast<ELT*>(page);
  ELT* num = beg + cap;
  UINT N = 0;
  // Runs of positions go in as one insertion each; the pairs are applied
  // when the page is full, so later positions are already final numbers.
  set_runs(X_s, [&](POSN start, ELT len) {
    beg[N] = start;
    num[N] = len;
    if (++N == cap) {
      insertelt_bulk(EUV, beg, num, N);
      N = 0;
    }
  });
  if (N) insertelt_bulk(EUV, beg, num, N);
}

int col_map2rus(CVID ESV, CVID RUS, CVID RSV, CVID EUV, CVID T_s) {
  const BITS n = std::min<BITS>(set_ones(T_s), 0x10000000);
  if (n == 0) return 0;
  const uint32_t db = RUS->dbcnum;
  const bool wide = bit_final(T_s) >= (POSN{1} << 32) || map_maxesiz(EUV) == 8;
  const bool took = take_list_batch(db, n, wide);
  cast_map2rus(ESV, RUS, RSV, EUV, T_s, 0);
  if (took) col_bigbuf_free(db);
  return 0;
}

int col_assigncol(CSTATS* dst, CVID T_s, CVID E_s, uint32_t nullf) {
  const uint32_t db = T_s->dbcnum;
  ColTemp T(db), Zm(db), Z(db), N(db), S(db), X(db), New(db);
  const ELT elen = map_length(E_s);
  set_assign(T, T_s);
  ELT nulls = 0;
  if (nullf) {
    nulls = map_nulls(Zm, E_s);
    if (nulls != 0) {
      map2bit(Z, Zm);
      bit_cntndx(N, T_s, Z, 1);
      bit_boolop(dst->NSV, dst->NSV, N, BOOL_OR);
      bit_boolop(T, T, N, BOOL_ANDNOT);
    }
  }
  const BITS cnt = set_ones(T);
  if (cnt == 0) return 0;
  // A tuple that was null and now gets a value is no longer null; one that
  // had a value already keeps its element and gets the new entity.
  if (set_ones(dst->NSV) != 0) bit_boolop(dst->NSV, dst->NSV, T, BOOL_ANDNOT);
  const POSN oldfin = set_ones(dst->RSV) ? bit_final(dst->RSV) : 0;
  const bool append = bit_index2(T, 1) > oldfin;
  bit_boolop(New, T, dst->RSV, BOOL_ANDNOT);
  bit_boolop(dst->RSV, dst->RSV, T, BOOL_OR);
  const ELT euvlen = map_length(dst->EUV);
  const bool samepool = E_s->pool == dst->EUV->pool;
  if (append && samepool && !(nulls != 0 && 10 * nulls >= elen)) {
    if (nulls != 0) deletelt_sel(E_s, Z);
    if (euvlen == 0) {
      vec_move(dst->EUV, E_s);
    } else if (dst->EUV->vtype == CONNECT_TYPE && E_s->vtype == CONNECT_TYPE) {
      CTXREG* ctx = dst->EUV->ctxreg;
      mreg_open(ctx);
      ctx_putsegs(ctx, E_s);
      mreg_close(ctx);
      map_create(E_s, 0, 4);
    } else {
      insertelt(dst->EUV, euvlen + 1, cnt);
      bit_mask(X, euvlen + 1, cnt);
      bit_mask(S, 1, cnt);
      col_assign_ents(dst->EUV, X, E_s, S);
    }
    return 0;
  }
  if (append) {
    insertelt(dst->EUV, euvlen + 1, cnt);
    bit_mask(X, euvlen + 1, cnt);
  } else {
    bit_cntndx(X, dst->RSV, New, 0);
    col_expand_EUV(dst->EUV, X);
    bit_cntndx(X, dst->RSV, T, 0);
  }
  valued_ordinals(S, Z, elen);
  col_assign_ents(dst->EUV, X, E_s, S);
  return 0;
}

int col_loadcol(CSTATS* dst, CVID T_s, CVID E_s, uint32_t nullf) {
  const uint32_t db = T_s->dbcnum;
  if (!(dst->cflag & CF_LOAD)) {
    if (dst->ctype == CT_META) {
      VID vsv = kid(dst, CRV_VSV);
      if (vsv == nullptr || !(vsv->vtype == ATOMIC_TYPE ? vsv->vvalue == 0 : c_length(vsv) == 0))
        cor::error("col_loadcol(): bad state: dst: %lu\n", static_cast<unsigned long>(dst->self));
      c_create(vsv, 1);
      VID snap = vec_get(vsv, 1);
      set_assign(snap, dst->RSV);
      vec_free(snap);
    }
    set_flag(db, dst, CF_LOAD);
  }
  if (dst->oscope == 3) return col_assigncol(dst, T_s, E_s, nullf);
  // A snapshot (the write side) never sees half a batch.
  ColRwl g(1, false);
  return col_assigncol(dst, T_s, E_s, nullf);
}

namespace {

// The number of pieces in VXV (element 1 their counter).
ELT piece_count(CVID vxv) {
  if (vxv == nullptr || vxv->vtype == ATOMIC_TYPE) return 0;
  const ELT len = c_length(vxv);
  return len < 3 ? 0 : (len - 1) / 2;
}

// Piece k's entity set and lists (elements 2k and 2k + 1 of VXV).
struct Piece {
  VID E, R;
  Piece(CVID vxv, ELT k) : E(vec_get(vxv, 2 * k)), R(vec_get(vxv, 2 * k + 1)) {}
  ~Piece() {
    vec_free(R);
    vec_free(E);
  }
  Piece(const Piece&) = delete;
  Piece& operator=(const Piece&) = delete;
};

void drop_pieces(uint32_t db, CSTATS* cs) {
  drop_vec(kid(cs, CRV_VXV));
  clr_flag(db, cs, CF_PIECES);
}

void merge_pieces(uint32_t db, CSTATS* cs) {
  VID vxv = kid(cs, CRV_VXV);
  const ELT k = piece_count(vxv);
  ColTemp U(db), M(db), NewE(db);
  if (k != 0) {
    std::vector<BITS> at(k);
    for (ELT p = 1; p <= k; p++) at[p - 1] = 2 * p;
    cast_int2bit(M, at.data(), static_cast<UINT>(k), 0);
    col_or_ruvs(U, vxv, M);
  }
  const BITS u = set_ones(U);
  // Without new entities (a load of nulls only) there is nothing to add.
  if (u == 0) {
    drop_pieces(db, cs);
    return;
  }
  if (k == 1 && set_ones(cs->ESV) == 0) {
    {
      Piece pc(vxv, 1);
      vec_move(cs->ESV, pc.E);
      vec_move(cs->RUS, pc.R);
    }
    cs->rus_len = c_length(cs->RUS);
    drop_pieces(db, cs);
    return;
  }
  const uint64_t c = vtoi(vxv, 1);
  bit_boolop(NewE, U, cs->ESV, BOOL_ANDNOT);
  if (set_ones(NewE) != 0) {
    const uint64_t t = std::min<uint64_t>(2 * c / u, 0x8000000);
    bool took = false;
    if (t > col_limits.bigbuf_min) {
      const bool wide = set_ones(cs->RSV) != 0 && bit_final(cs->RSV) >= (POSN{1} << 32);
      took = col_bigbuf_alloc(db, wide ? 2 * t : t, 0) == 1;
    }
    rus_expand(cs->ESV, cs->RUS, NewE);
    if (took) col_bigbuf_free(db);
  }
  if (c == u) {
    // Every piece tuple has an entity of its own: single tuples, no unions.
    for (ELT p = 1; p <= k; p++) {
      Piece pc(vxv, p);
      const std::vector<MVAL> ents = map_values_of_bits(pc.E);
      for (size_t j = 0; j < ents.size(); j++) {
        VID l = vec_get(pc.R, j + 1);
        const POSN t = bit_index2(l, 1);
        vec_free(l);
        VID dst = vec_get(cs->RUS, bit_pos2cnt(cs->ESV, ents[j]));
        if (set_ones(dst) == 0)
          vec_atomic(dst, t);
        else
          bit_setclr(dst, t, 1);
        vec_free(dst);
      }
    }
  } else {
    const std::vector<MVAL> all = map_values_of_bits(U);
    for (ELT first = 1; first <= k; first += 16) {
      const ELT last = std::min<ELT>(k, first + 15);
      struct Cur {
        std::vector<MVAL> ents;
        size_t at = 0;
        VID R = nullptr;
      };
      std::vector<Cur> cur(last + 1 - first);
      for (ELT p = first; p <= last; p++) {
        VID e = vec_get(vxv, 2 * p);
        cur[p - first].ents = map_values_of_bits(e);
        vec_free(e);
        cur[p - first].R = vec_get(vxv, 2 * p + 1);
      }
      VID src[16];
      for (MVAL e : all) {
        UINT n = 0;
        for (Cur& x : cur)
          if (x.at < x.ents.size() && x.ents[x.at] == e) src[n++] = vec_get(x.R, ++x.at);
        if (n == 0) continue;
        VID dst = vec_get(cs->RUS, bit_pos2cnt(cs->ESV, e));
        merge_bit(dst, src, n);
        vec_free(dst);
        for (UINT i = 0; i < n; i++) {
          drop_vec(src[i]);
          vec_free(src[i]);
        }
      }
      for (Cur& x : cur) vec_free(x.R);
    }
  }
  cs->rus_len = c_length(cs->RUS);
  drop_pieces(db, cs);
}

}  // namespace

int col_EUV2RUS(uint32_t db, CSTATS* cs) {
  if ((cs->cflag & CF_PIECES) && !(cs->cflag & CF_LOAD)) {
    merge_pieces(db, cs);
  } else if (!(cs->cflag & CF_DELTA)) {
    VID vxv = kid(cs, CRV_VXV);
    if (!(cs->cflag & CF_PIECES)) {
      drop_vec(vxv);
      c_create(vxv, 0);
      set_flag(db, cs, CF_PIECES);
    }
    ColTemp snap(db), New(db);
    if (take_snapshot(cs, snap)) {
      bit_boolop(New, cs->RSV, snap, BOOL_ANDNOT);
      const BITS cnt = set_ones(New);
      if (cnt != 0) {
        ELT len = c_length(vxv);
        if (len == 0) {
          insertelt(vxv, 1, 1);
          len = 1;
        }
        itov(vxv, 1, vtoi(vxv, 1) + cnt);
        insertelt(vxv, len + 1, 2);
        VID E = vec_get(vxv, len + 1), R = vec_get(vxv, len + 2);
        // The first piece is merged into the column as it stands; later
        // ones live only until the final index step.
        if (cs->oscope != 3) {
          E->pool = len == 1 ? CPUVECS_POOL : TEMPVEC_POOL;
          R->pool = len == 1 ? CPUVECS_POOL : FLATREL_POOL;
        }
        vec_atomic(E, 0);
        c_create(R, 0);
        col_map2rus(E, R, cs->RSV, cs->EUV, New);
        vec_free(R);
        vec_free(E);
      }
    }
    clr_flag(db, cs, CF_LOAD);
  }
  if (set_ones(cs->NSV) == 0 && set_ones(cs->RSV) == 0) col_reshape(db, cs, CT_EMPTY);
  return 0;
}

int col_unload_i(uint32_t db, CSTATS* cs, CVID keep) {
  if (set_ones(keep) == 0) cor::error("col_unload_i(): allT_s is EMPTY: REGNUM: %u\n", keep->regnum);
  ColTemp snap(db), gone(db), dels(db), X(db), idx(db), Pc(db), M(db), vals(db), delRUS(db);
  take_snapshot(cs, snap);
  if (set_ones(cs->RSV) != map_length(cs->EUV))
    cor::error("col_unload_i(): inconsistent RSV/EUV: %lu/%lu\n", static_cast<unsigned long>(set_ones(cs->RSV)),
               static_cast<unsigned long>(map_length(cs->EUV)));
  bit_boolop(gone, cs->RSV, cs->NSV, BOOL_OR);
  bit_boolop(gone, gone, keep, BOOL_ANDNOT);
  if (set_ones(gone) == 0) return 0;
  bit_boolop(dels, cs->RSV, gone, BOOL_AND);
  if (cs->ctype == CT_META && set_ones(dels) != 0) {
    // Only the snapshot's tuples outside the pending pieces have lists in
    // RUS; the tuples loaded since have none yet.
    VID vxv = (cs->cflag & CF_PIECES) ? kid(cs, CRV_VXV) : nullptr;
    const ELT k = piece_count(vxv);
    for (ELT p = 1; p <= k; p++) {
      Piece pc(vxv, p);
      ColTemp L(db), out(db);
      const ELT n = c_length(pc.R);
      if (n == 0) continue;
      bit_mask(M, 1, n);
      col_or_ruvs(L, pc.R, M);
      bit_boolop(Pc, Pc, L, BOOL_OR);
      bit_boolop(out, L, gone, BOOL_AND);
      const BITS cut = set_ones(out);
      if (cut == 0) continue;
      // The piece loses the gone tuples; emptied lists leave with their
      // entities.
      std::vector<BITS> emptied;
      for (ELT j = 1; j <= n; j++) {
        VID l = vec_get(pc.R, j);
        bit_boolop(l, l, gone, BOOL_ANDNOT);
        if (set_ones(l) == 0) emptied.push_back(j);
        vec_free(l);
      }
      if (!emptied.empty()) {
        ColTemp Xe(db), Ee(db);
        cast_int2bit(Xe, emptied.data(), static_cast<UINT>(emptied.size()), 0);
        bit_cntndx(Ee, pc.E, Xe, 1);
        bit_boolop(pc.E, pc.E, Ee, BOOL_ANDNOT);
        col_del_rus(pc.R, Xe);
      }
      itov(vxv, 1, vtoi(vxv, 1) - cut);
    }
    bit_boolop(idx, dels, snap, BOOL_AND);
    if (set_ones(Pc) != 0) bit_boolop(idx, idx, Pc, BOOL_ANDNOT);
    if (set_ones(idx) != 0 && cs->rus_len != 0) {
      bit_cntndx(X, cs->RSV, idx, 0);
      map2bit_sel(vals, cs->RSV, cs->EUV, idx);
      c_create(delRUS, 0);
      map2rus_sel(vals, delRUS, cs->RSV, cs->EUV, idx);
      col_del_inv(cs->ESV, cs->RUS, vals, delRUS);
      cs->rus_len = c_length(cs->RUS);
    }
  }
  if (set_ones(dels) != 0) {
    bit_cntndx(X, cs->RSV, dels, 0);
    deletelt_sel(cs->EUV, X);
    bit_boolop(cs->RSV, cs->RSV, dels, BOOL_ANDNOT);
  }
  if (set_ones(cs->NSV) != 0) bit_boolop(cs->NSV, cs->NSV, gone, BOOL_ANDNOT);
  if (set_ones(cs->NSV) == 0 && set_ones(cs->RSV) == 0) col_reshape(db, cs, CT_EMPTY);
  return 0;
}

int col_func_normalize(uint32_t db, CSTATS* cs) {
  ColTemp N(db), R(db), E(db);
  auto take = [&] {
    set_assign(N, cs->NSV);
    set_assign(R, cs->RSV);
    vec_copy(E, cs->EUV);
  };
  auto put = [&] {
    set_assign(cs->NSV, N);
    set_assign(cs->RSV, R);
    vec_remove(cs->EUV, 0);
    vec_copy(cs->EUV, E);
  };
  take();
  col_reshape(db, cs, CT_META);
  put();
  const BITS n = set_ones(cs->RSV);
  const bool took = n > col_limits.bigbuf_min && col_bigbuf_alloc(db, n / 2, 0) == 1;
  const UINT stop = n == 0 ? 0 : map2rus_sel(cs->ESV, cs->RUS, cs->RSV, cs->EUV, cs->RSV);
  if (took) col_bigbuf_free(db);
  if (stop != 0 || col_abort(db)) {
    col_reshape(db, cs, CT_META_F);
    put();
    return COL_DEADLINE;
  }
  cs->rus_len = c_length(cs->RUS);
  return 0;
}
