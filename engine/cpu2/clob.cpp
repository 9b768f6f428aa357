// The large-object store of a LOB domain: objects raw up to 127 bytes,
// else their LZW stream, written through the session's work page and
// spilled in chunks; reads, deletes, and the domain calls over them.
#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/bit/bit.h"
#include "engine/bit/bmap.h"
#include "engine/cmp/cmp.h"
#include "engine/cpu2/ckern.h"
#include "engine/cpu2/clob.h"
#include "engine/cpu2/cops.h"
#include "engine/cpu2/cpuint.h"
#include "engine/cpu2/cvalues.h"
#include "engine/str2/sblob.h"
#include "engine/tpu/eops.h"
#include "engine/tst/tmem.h"

namespace {

// The store's elements.
constexpr ELT kLLV = 1, kLOV = 2, kSDV = 3, kLSV = 4, kLDV = 5, kElts = 7;
// The stream starts this many bytes into the work page and into a chunk alike, so spill, store_one
// and stream_read must agree on it.
constexpr uint32_t kPageHead = 4;
constexpr uint32_t kDirty = 0x20;  // the domain's dirty flag

#define LOB_TRACE(level, ...) printd(cor_debugary['C'] - 1, 'B', level, __VA_ARGS__)

// ---- writing: the work page and its chunks ----

void spill(LGEN* g) {
  // The chunk vector is made at an object's first spill, so a stream that fits the page leaves LDV
  // untouched. It goes to the end of LDV; because lobs_load stores in ascending bids, LDV stays in
  // bid order.
  if (g->valvec == nullptr) {
    const ELT at = c_length(g->LDV) + 1;
    insertelt(g->LDV, at, 1);
    g->valvec = vec_get(g->LDV, at);
    byte_create(g->valvec, 1, 0);
    yreg_open(g->valvec->ctxreg);
  }
  // A chunk takes exactly VS_MAXLEN bytes, which is right only for a full page; page_write calls
  // here only when lobputp has reached lobendp.
  yreg_putnext(g->valvec->ctxreg, g->lobbytes + kPageHead, VS_MAXLEN);
  g->lobputp = g->lobbytes + kPageHead;
}

// The coder's sink. It spills before copying rather than after filling, so a full page leaves only
// when another byte follows. A stream of exactly VS_MAXLEN bytes makes no chunk; one of VS_MAXLEN
// + 1 makes one chunk and leaves one byte in the page.
void page_write(void* ctx, const uint8_t* bytes, uint32_t n) {
  auto* g = static_cast<LGEN*>(ctx);
  while (n) {
    if (g->lobputp == g->lobendp) spill(g);
    const uint32_t k = std::min<uint32_t>(n, static_cast<uint32_t>(g->lobendp - g->lobputp));
    memcpy(g->lobputp, bytes, k);
    g->lobputp += k;
    bytes += k;
    n -= k;
  }
}

// One value of n bytes as the next value of the open store; 1 when its
// stream spilled.
bool store_one(LGEN* g, CCTX ctxLOV, CCTX ctxSDV, ELT bid, const uint8_t* p, uint64_t n) {
  // g may still be null on this path, since lobs_load fetches it at the first long value; nothing
  // here may touch it.
  if (n <= kLobRawMax) {
    vs_put(nullptr, ctxLOV, ctxSDV, bid, p, static_cast<UINT>(n));
    return false;
  }
  // The state is set afresh for each object. A null valvec is also the signal, read after
  // compression, that nothing spilled.
  g->io.write = page_write;
  g->io.read = nullptr;
  g->io.ctx = g;
  g->lobputp = g->lobbytes + kPageHead;
  g->lobendp = g->lobbytes + kPageHead + VS_MAXLEN;
  g->valvec = nullptr;
  lobs_lzw_compress(g, p, n);
  const bool spilled = g->valvec != nullptr;
  if (spilled) {
    yreg_close(g->valvec->ctxreg);
    vec_release(g->valvec);
    g->valvec = nullptr;
  }
  // What remains in the page, 1 to VS_MAXLEN bytes, goes to the value store under bid. So an
  // object with chunks has a value-store entry too, and that entry is the end of its stream.
  vs_put(nullptr, ctxLOV, ctxSDV, bid, g->lobbytes + kPageHead,
         static_cast<UINT>(g->lobputp - (g->lobbytes + kPageHead)));
  return spilled;
}

// ---- reading: the chunks in place, then the value-store bytes ----

struct Source {
  // Lives on the stack of lobs_lzw_decompress and is reached through io.ctx, so it is valid only
  // during that one decode.
  LGEN* g;
  ELT chunk;   // the chunk being read, 0 before the first
  ELT chunks;  // chunks of the object
  bool tail;   // the value-store bytes are being read
};

// The decoder's source. One call hands out bytes from a single piece, so it may return fewer than
// n although more follow; only 0 means the end.
uint32_t stream_read(void* ctx, uint8_t* buf, uint32_t n) {
  auto* s = static_cast<Source*>(ctx);
  LGEN* g = s->g;
  // Equal pointers mean the current piece is used up, and both start out null, so the first call
  // picks a piece too. Being a loop, it also steps over an empty piece instead of reporting the
  // end early.
  while (g->lobgetp == g->lobendp) {
    if (s->chunk < s->chunks) {
      CTXREG* c = g->segvec->ctxreg;
      yreg_next(c, ++s->chunk);
      // The bytes are read where the chunk lies, so the pointers hold only until the next
      // yreg_next or the close of the vector.
      g->lobgetp = reinterpret_cast<uint8_t*>(c->ptr_vhdr) + kPageHead;
      g->lobendp = g->lobgetp + c->phys_len;
    } else if (!s->tail) {
      s->tail = true;
      g->lobgetp = const_cast<uint8_t*>(g->sdval.ptr);
      g->lobendp = g->lobgetp + g->sdval.len;
    } else {
      return 0;
    }
  }
  const uint32_t k = std::min<uint32_t>(n, static_cast<uint32_t>(g->lobendp - g->lobgetp));
  memcpy(buf, g->lobgetp, k);
  g->lobgetp += k;
  return k;
}

}  // namespace

// Builds the empty store: lengths by bid in LLV, the value store in LOV and SDV, a bit per spilled
// object in LSV, and one chunk vector per set bit in LDV.
void lobs_create(CVID LRV) {
  if (LRV->pool != TEMPVEC_POOL) LRV->pool = VSINDEX_POOL;
  c_create(LRV, kElts);
  Child LLV(LRV, kLLV), LOV(LRV, kLOV), SDV(LRV, kSDV), LSV(LRV, kLSV), LDV(LRV, kLDV);
  map_create(LLV, 0, 2);
  vs_create(nullptr, LOV, SDV, col_genkey(LRV->dbcnum));
  vec_atomic(LSV, 0);
  c_create(LDV, 0);
}

// Bids go on from the length of LLV, and a null uses none up. With 4 objects stored, the values
// "a", null, "b" become bids 5 and 6, and 1 is returned.
uint64_t lobs_load(CVID LRV, const VAL* valary, uint32_t cnt) {
  LOB_TRACE(2, "lobs_load(): cnt: %u\n", cnt);
  Child LLV(LRV, kLLV), LOV(LRV, kLOV), SDV(LRV, kSDV), LSV(LRV, kLSV), LDV(LRV, kLDV);
  LGEN* g = nullptr;
  ELT bid = map_length(LLV);
  uint64_t nulls = 0;
  std::vector<BITS> spilled;
  vs_open(nullptr, LOV.v->ctxreg, SDV.v->ctxreg);
  for (uint32_t i = 0; i < cnt; i++) {
    const VAL& v = valary[i];
    if (v.val == nullptr) {  // a null; a length without bytes counts as one too
      nulls++;
      continue;
    }
    // The uncompressed length is recorded. lobs_get1 chooses between raw and LZW reading by it
    // alone, so it must be compared with the same kLobRawMax as in store_one.
    map_put(LLV, ++bid, v.len);
    // The session's coder state and work page are fetched once, at the first value that needs
    // compressing; a batch of short values does without them.
    if (v.len > kLobRawMax && g == nullptr) {
      g = col_lgen(LRV->dbcnum);
      g->lobbytes = vec_datapage(LRV->dbcnum);
      g->LDV = LDV;
    }
    if (store_one(g, LOV.v->ctxreg, SDV.v->ctxreg, bid, v.val, v.len)) spilled.push_back(bid);
  }
  vs_close(nullptr, LOV.v->ctxreg, SDV.v->ctxreg);
  // The LGEN outlives this call but the LDV child does not, so the pointer must not stay behind.
  if (g) g->LDV = nullptr;
  // The bit vector's generator works in the same page: marks come last.
  for (BITS b : spilled) bit_setclr(LSV, b, 1);
  LOB_TRACE(2, "lobs_load(): nulls: %lu, objects: %lu\n", static_cast<unsigned long>(nulls),
            static_cast<unsigned long>(bid));
  return nulls;
}

// The rank of bid's bit in LSV is the number of its chunk vector in LDV: with bits 3 and 8 set,
// bid 8 reads vector 2. Rank 0 means that the value store holds the whole stream.
uint64_t lobs_lzw_decompress(CVID LSV, CVID LDV, CCTX ctxLOV, CCTX ctxSDV, ELT bid, uint8_t* outbuf, uint64_t outlen,
                             bool* damaged) {
  LGEN* g = col_lgen(LSV->dbcnum);
  Source s{g, 0, 0, false};
  const BITS rank = bit_pos2cnt(LSV, bid);
  g->segvec = nullptr;
  if (rank) {
    g->segvec = vec_get(LDV, rank);
    s.chunks = yreg_open(g->segvec->ctxreg);
  }
  g->sdval = vs_next(nullptr, ctxLOV, ctxSDV, bid);
  // Two equal pointers make the first stream_read choose its piece; values left from an earlier
  // object would be read as stream bytes.
  g->lobgetp = g->lobendp = nullptr;
  g->io.ctx = &s;
  g->io.read = stream_read;
  g->io.write = nullptr;
  const uint64_t n = lobs_lzw_decode(g, outbuf, outlen, damaged);
  if (g->segvec) {
    yreg_close(g->segvec->ctxreg);
    vec_release(g->segvec);
    g->segvec = nullptr;
  }
  // The Source goes out of scope here, so its address must not remain in the session's LGEN.
  g->io.ctx = nullptr;
  return n;
}

// The result differs by storage form when flen is short: a 100-byte object read with flen 10
// answers 100, a 1000-byte one answers 10. In both cases 10 bytes are written and no NUL follows.
int64_t lobs_get1(CVID LRV, ELT bid, char* bufp, uint64_t flen) {
  Child LLV(LRV, kLLV), LOV(LRV, kLOV), SDV(LRV, kSDV);
  const ELT objects = map_length(LLV);
  if (bid == 0 || bid > objects) {
    COL_TRACE(1, "lobs_get1(): object %lu of %lu\n", static_cast<unsigned long>(bid),
              static_cast<unsigned long>(objects));
    return LOBS_DAMAGED;
  }
  const uint64_t len = map_get(LLV, bid);
  vs_open(nullptr, LOV.v->ctxreg, SDV.v->ctxreg);
  int64_t rc;
  if (len <= kLobRawMax) {
    const VSVAL v = vs_next(nullptr, LOV.v->ctxreg, SDV.v->ctxreg, bid);
    // A raw object must be stored with exactly the length in LLV; a mismatch is reported before
    // any byte is copied.
    if (v.len != len) {
      COL_TRACE(1, "lobs_get1(): damaged object %lu: %u stored bytes of %lu\n", static_cast<unsigned long>(bid),
                v.len, static_cast<unsigned long>(len));
      rc = LOBS_DAMAGED;
    } else {
      const uint64_t k = std::min<uint64_t>(len, flen);
      if (k) memcpy(bufp, v.ptr, k);
      if (k < flen) bufp[k] = 0;
      rc = static_cast<int64_t>(len);
    }
  } else {
    Child LSV(LRV, kLSV), LDV(LRV, kLDV);
    // Decoding stops at the bytes asked for, so damage beyond flen goes unnoticed. With flen 0
    // nothing is decoded at all.
    const uint64_t want = std::min(len, flen);
    bool damaged = false;
    const uint64_t n = want == 0 ? 0
                                 : lobs_lzw_decompress(LSV, LDV, LOV.v->ctxreg, SDV.v->ctxreg, bid,
                                                       reinterpret_cast<uint8_t*>(bufp), want, &damaged);
    if (damaged || n < want) {
      COL_TRACE(1, "lobs_get1(): damaged object %lu: %lu of %lu bytes decoded\n", static_cast<unsigned long>(bid),
                static_cast<unsigned long>(n), static_cast<unsigned long>(want));
      rc = LOBS_DAMAGED;
    } else {
      if (n < flen) bufp[n] = 0;
      rc = static_cast<int64_t>(n);
    }
  }
  vs_close(nullptr, LOV.v->ctxreg, SDV.v->ctxreg);
  return rc;
}

// Five children must stay in step: the value store and LLV close up by themselves when their
// elements go, while LSV and LDV are worked out here from the old marks. The marks are therefore
// read before anything is deleted.
void lobs_delete(CVID LRV, CVID B_s) {
  const std::vector<MVAL> gone = map_values_of_bits(B_s);
  if (gone.empty()) return;
  Child LLV(LRV, kLLV), LOV(LRV, kLOV), SDV(LRV, kSDV), LSV(LRV, kLSV), LDV(LRV, kLDV);
  // Chunk vectors go by their rank in LSV; the marks that stay move down by
  // the deleted bids below them.
  std::vector<BITS> kept;
  std::vector<ELT> dropped;
  size_t below = 0;
  const std::vector<MVAL> marks = map_values_of_bits(LSV);
  // Both lists ascend, so one pass is enough. With marks 2, 5, 9 and deleted bids 3, 5: mark 2
  // stays 2, mark 5 drops chunk vector 2, and mark 9 has two deleted bids below it and becomes 7.
  for (size_t r = 0; r < marks.size(); r++) {
    while (below < gone.size() && gone[below] < marks[r]) below++;
    if (below < gone.size() && gone[below] == marks[r])
      dropped.push_back(static_cast<ELT>(r + 1));
    else
      kept.push_back(marks[r] - below);
  }
  // From the highest rank down, because deleting a vector moves the later ones and would shift
  // ranks still to be deleted.
  for (auto r = dropped.rbegin(); r != dropped.rend(); ++r) deletelt(LDV, *r, 1);
  vs_delete(nullptr, LOV, SDV, B_s);
  deletelt_sel(LLV, B_s);
  // With no marks before the delete LSV is empty already; otherwise it is rebuilt from the moved
  // marks.
  if (!dropped.empty() || !kept.empty()) {
    vec_atomic(LSV, 0);
    if (!kept.empty()) cast_int2bit(LSV, kept.data(), static_cast<UINT>(kept.size()), 0);
  }
}

// ---- the domain calls ----

namespace {

// The bid of each entity in RSV's order: EUV when in step with RUS, else
// derived from RUS.
std::vector<MVAL> entity_bids(CSTATS* dom) {
  // Equal lengths are the test for being in step. Otherwise pairs of entity and bid are sorted:
  // RUS 7, 3, 5 gives (3,2), (5,3), (7,1) and so the bids 2, 3, 1.
  if (map_length(dom->EUV) == map_length(dom->RUS)) return map_values(dom->EUV);
  const std::vector<MVAL> rus = map_values(dom->RUS);
  std::vector<std::pair<MVAL, MVAL>> byent;
  byent.reserve(rus.size());
  for (size_t b = 0; b < rus.size(); b++) byent.emplace_back(rus[b], b + 1);
  std::sort(byent.begin(), byent.end());
  std::vector<MVAL> out;
  out.reserve(byent.size());
  for (const auto& eb : byent) out.push_back(eb.second);
  return out;
}

// The domain emptied as a LOB domain with a new empty store; its open
// children fetched again.
void empty_lob_domain(uint32_t db, CSTATS* dom) { col_empty_dom(db, dom, DT_LOB); }

// The domain's index vector, held for a scope whether or not the caller
// opened it.
class IndexVec {
 public:
  // A vector the domain already holds is borrowed; one fetched here is released by the destructor.
  // Copying is deleted because two copies would release it twice.
  explicit IndexVec(const CSTATS* dom) : held_(dom->VXV != nullptr), v_(held_ ? dom->VXV : vec_get(dom->CRV, CRV_VXV)) {}
  ~IndexVec() {
    if (!held_) vec_release(v_);
  }
  IndexVec(const IndexVec&) = delete;
  IndexVec& operator=(const IndexVec&) = delete;
  operator VID() const { return v_; }

 private:
  // Must be declared before v_: members are initialized in declaration order, and v_'s initializer
  // reads held_.
  bool held_;
  VID v_;
};

// The words of the pending documents (a compound of byte vectors, in
// parse order) into the dictionary, and their entities as word ids into
// the index. Words the dictionary could not take are left unindexed.
void index_words(uint32_t db, CVID vxv, CSTATS* dict, CVID words, uint32_t longest) {
  ColTemp wids(db);
  map_create(wids, 0, 4);
  const ELT n = c_length(words);
  const int rc = n ? val_dom_add(wids, dict, words, longest, 7) : 0;
  if (rc < 0) COL_TRACE(1, "index_words(): dictionary add: %d\n", rc);
  // The index needs one id per word, so ids missing after a failed or partial add are filled with
  // 0, keeping the positions in step with the words.
  for (ELT k = map_length(wids) + 1; k <= n; k++) map_put(wids, k, 0);
  txt_index_doc(vxv, wids);
}

}  // namespace

// Stores the value under the next bid, gives it an entity, and updates RSV, RUS and EUV together;
// the rank k is meaningful only after e's bit is set.
EID lob_dom_put1(uint32_t db, CSTATS* dom, const VAL* value) {
  Child LLV(dom->VSV, kLLV);
  const ELT bid = map_length(LLV) + 1;
  lobs_load(dom->VSV, value, 1);
  // The smallest entity not in RSV.
  const BITS ones = bit_ones(dom->RSV);
  EID e = ones + 1;
  // If the highest bit equals the count, there is no gap and ones + 1 is free. Otherwise a gap
  // lies within 1 to ones, and the search finds the first position with fewer set bits up to it
  // than its own number. For RSV 1, 2, 4 that is 3.
  if (bit_final(dom->RSV) != ones) {
    EID lo = 1, hi = ones;
    while (lo < hi) {
      const EID mid = lo + (hi - lo) / 2;
      if (bit_count2(dom->RSV, mid) < mid)
        hi = mid;
      else
        lo = mid + 1;
    }
    e = lo;
  }
  bit_setclr(dom->RSV, e, 1);
  map_put(dom->RUS, bid, e);
  dom->rus_len = map_length(dom->RUS);
  const BITS k = bit_pos2cnt(dom->RSV, e);
  // EUV follows entity order, so a reused entity is inserted in the middle and the bids of higher
  // entities move up by one.
  insertelt(dom->EUV, k, 1);
  map_put(dom->EUV, k, bid);
  if (!(dom->cflag & kDirty)) {
    col_set_flagbit(db, dom->self, kDirty);
    dom->cflag |= kDirty;
  }
  return e;
}

int64_t lob_dom_get1(uint32_t, CSTATS* dom, EID entity, void* buf, uint64_t flen) {
  const BITS k = entity == 0 ? 0 : bit_pos2cnt(dom->RSV, entity);
  if (k == 0) return LOB_NOTINDOM;
  // A null buffer only asks whether the entity exists; 0 then means yes.
  if (buf == nullptr) return 0;
  EID bid = 0;
  if (map_length(dom->EUV) == map_length(dom->RUS)) {
    bid = map_get(dom->EUV, k);
  } else {
    const std::vector<MVAL> rus = map_values(dom->RUS);
    const auto at = std::find(rus.begin(), rus.end(), entity);
    // An entity in RSV but not in RUS leaves bid 0, which lobs_get1 answers with LOBS_DAMAGED.
    if (at != rus.end()) bid = static_cast<EID>(at - rus.begin()) + 1;
  }
  return lobs_get1(dom->VSV, bid, static_cast<char*>(buf), flen);
}

// Writes one field per entity of E_s, tlen bytes apart and at most flen bytes each. A damaged
// object ends the call at once, leaving the later fields unwritten.
int64_t lob_dom_retrieve(CVID E_s, CSTATS* dom, void* buf, uint64_t tlen, uint64_t flen) {
  const std::vector<MVAL> ents = map_values(E_s);
  if (ents.empty() || flen == 0) return 0;
  const std::vector<MVAL> bids = entity_bids(dom);
  auto* out = static_cast<char*>(buf);
  for (size_t j = 0; j < ents.size(); j++) {
    char* field = out + j * tlen;
    const BITS k = ents[j] == 0 ? 0 : bit_pos2cnt(dom->RSV, ents[j]);
    // Entity 0, and one the domain no longer holds, read as the empty text.
    if (k == 0 || k > bids.size()) {
      field[0] = 0;
      continue;
    }
    const int64_t rc = lobs_get1(dom->VSV, bids[k - 1], field, flen);
    if (rc < 0) return rc;
  }
  return 0;
}

// Answers 801 when something was deleted and 0 when nothing was selected. Deleting every entity,
// by a null sel or a full match, empties the domain instead of renumbering it.
int lob_dom_delete(uint32_t db, CSTATS* dom, CVID sel) {
  const BITS ones = bit_ones(dom->RSV);
  if (ones == 0) return 0;
  if (sel == nullptr) {
    empty_lob_domain(db, dom);
    return 801;
  }
  ColTemp S(db);
  bit_boolop(S, sel, dom->RSV, BOOL_AND);
  const BITS hit = bit_ones(S);
  if (hit == 0) return 0;
  if (hit == ones) {
    empty_lob_domain(db, dom);
    return 801;
  }
  // bids lines up with RSV position by position, so both must be read before RSV loses the
  // selected bits.
  const std::vector<MVAL> bids = entity_bids(dom);
  const std::vector<MVAL> rsv = map_values_of_bits(dom->RSV);
  std::vector<MVAL> gone;
  gone.reserve(hit);
  const std::vector<MVAL> sel_ents = map_values_of_bits(S);
  for (size_t k = 0, s = 0; k < rsv.size() && s < sel_ents.size(); k++)
    if (rsv[k] == sel_ents[s]) {
      gone.push_back(bids[k]);
      s++;
    }
  // The bids were gathered in entity order, which need not be bid order.
  std::sort(gone.begin(), gone.end());
  bit_boolop(dom->RSV, dom->RSV, S, BOOL_ANDNOT);
  ColTemp L(db), keep(db), rus(db), all(db), euv(db);
  cast_int2bit(L, gone.data(), static_cast<UINT>(gone.size()), 0);
  lobs_delete(dom->VSV, L);
  // RUS keeps the surviving bids' entities, renumbered; EUV its inverse
  // in entity order.
  const ELT r = map_length(dom->RUS);
  // With RUS 4, 1, 6 and entity 1 deleted, L holds bid 2, keep holds 1 and 3, and RUS becomes 4,
  // 6. That matches the store, where the old bid 3 is now 2.
  bit_mask(keep, 1, r);
  bit_boolop(keep, keep, L, BOOL_ANDNOT);
  map_sel(rus, dom->RUS, keep);
  const ELT n = map_length(rus);
  bit_mask(all, 1, n);
  const uint32_t took = col_remap_alloc(db, n, map_maxesiz(dom->RUS) == 8);
  map_inverse(euv, dom->RSV, all, rus);
  // Freed only if col_remap_alloc reported taking it.
  if (took) col_bigbuf_free(db);
  vec_copy(dom->RUS, rus);
  vec_copy(dom->EUV, euv);
  dom->rus_len = n;
  return 801;
}

int txt_dom_delete(uint32_t db, CSTATS* dom, CVID sel) {
  const BITS ones = bit_ones(dom->RSV);
  if (ones == 0) return 0;
  BITS hit = ones;
  ColTemp S(db);
  if (sel != nullptr) {
    bit_boolop(S, sel, dom->RSV, BOOL_AND);
    hit = bit_ones(S);
  }
  if (hit == 0) return 0;
  // The document type lives in the index, so it is read before the domain is emptied. The inner
  // scope also gives up the index vector before the domain's children are replaced.
  int64_t doctype = 0;
  {
    const IndexVec vxv(dom);
    if (hit < ones)
      txt_remove_doc(vxv, S);
    else
      doctype = txt_info(vxv, 64);
  }
  if (hit < ones) return lob_dom_delete(db, dom, S);
  // Emptied: a fresh store and a fresh index of the same document type.
  empty_lob_domain(db, dom);
  {
    const IndexVec vxv(dom);
    txt_create(vxv, static_cast<uint32_t>(doctype < 0 ? 0 : doctype));
  }
  // empty_lob_domain leaves a LOB domain, so the text type has to be set again.
  col_set_ctype(db, dom->self, DT_TEXT);
  dom->ctype = DT_TEXT;
  return 801;
}

void lob_dom_convert(uint32_t db, CSTATS* dom, CSTATS* dict, CSTATS* names, uint32_t doctype) {
  // The document type as the column interface codes it (209, 210), or
  // already as the index's (0, 1).
  const uint32_t tdoc = doctype >= 209 ? doctype - 209 : doctype;
  const IndexVec vxv(dom);
  // The index is created before the check for entities, so an empty domain gets one too.
  txt_create(vxv, tdoc);
  const std::vector<MVAL> ents = map_values_of_bits(dom->RSV);
  if (ents.empty()) return;
  const std::vector<MVAL> bids = entity_bids(dom);
  uint64_t maxlen = 0;
  {
    Child LLV(dom->VSV, kLLV);
    for (const MVAL len : map_values(LLV)) maxlen = std::max<uint64_t>(maxlen, len);
  }
  // One buffer for the longest object.
  corblk* heap = nullptr;
  std::vector<char> huge;
  char* buf = nullptr;
  // cor_gethmem takes a 32-bit size; a longer buffer comes from the vector. The extra byte also
  // keeps the size above 0 when all objects are empty.
  if (maxlen + 1 <= UINT32_MAX - 8) {
    buf = static_cast<char*>(cor_gethmem(&heap, static_cast<uint32_t>(maxlen + 1)));
  } else {
    huge.resize(maxlen + 1);
    buf = huge.data();
  }
  const NSTATS nm{names ? names->VSV : nullptr, names ? names->VXV : nullptr};
  ColTemp all(db), one(db), ids(db);
  c_create(all, 0);
  map_create(ids, 1, 8);
  uint32_t longest = 0;
  for (size_t k = 0; k < ents.size() && k < bids.size(); k++) {
    const int64_t len = lobs_get1(dom->VSV, bids[k], buf, maxlen);
    // A damaged object (traced by the read) stays out of the index.
    if (len < 0) continue;
    // ids has a single element, overwritten for each document, so that the parser files the words
    // under this entity.
    map_put(ids, 1, ents[k]);
    const VAL doc{static_cast<uint64_t>(len), reinterpret_cast<const uint8_t*>(buf)};
    longest = std::max(longest, txt_parse_doc(one, vxv, names ? &nm : nullptr, ids, &doc, 1));
    const ELT got = c_length(one), at = c_length(all) + 1;
    if (got == 0) continue;
    // Words are collected over all documents, in document and then parse order, and reach the
    // dictionary in one add after the loop.
    insertelt(all, at, got);
    vec_move_range(all, one, at, 1, got);
  }
  cor_freehmem(&heap);
  index_words(db, vxv, dict, all, longest);
}

// The document is stored first because its words are indexed under the entity that the store hands
// out.
EID txt_dom_put1(uint32_t db, CSTATS* dom, CSTATS* dict, CSTATS* names, const VAL* document) {
  const EID e = lob_dom_put1(db, dom, document);
  const IndexVec vxv(dom);
  const NSTATS nm{names ? names->VSV : nullptr, names ? names->VXV : nullptr};
  ColTemp words(db), ids(db);
  map_create(ids, 1, 8);
  map_put(ids, 1, e);
  const uint32_t longest = txt_parse_doc(words, vxv, names ? &nm : nullptr, ids, document, 1);
  index_words(db, vxv, dict, words, longest);
  return e;
}

int64_t txt_load(uint32_t db, CVID toks, CSTATS* dom, const VALS* vals) {
  const CID dict = col_get_basecol(db, dom->self);
  // A text domain indexes its documents' words through its dictionary.
  if (dict == 0) return COL_UNSUPPORTED;
  const uint32_t cnt = static_cast<uint32_t>(vals->argc);
  const int64_t nulls = col_val2lob(db, toks, dom, vals->u.vals, cnt);
  // On an error, or when all values were null, there is nothing to parse, and the count goes back
  // unchanged.
  if (nulls < 0 || nulls == cnt) return nulls;
  const IndexVec vxv(dom);
  ColOpen nm(db, vals->coldom, 0x60), dc(db, dict, 0x7D);
  const NSTATS names{nm.cs.VSV, nm.cs.VXV};
  ColTemp words(db);
  const uint32_t longest = txt_parse_doc(words, vxv, vals->coldom ? &names : nullptr, toks, vals->u.vals, cnt);
  index_words(db, vxv, &dc.cs, words, longest);
  return nulls;
}
