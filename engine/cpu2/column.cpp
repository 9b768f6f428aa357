// The column root's tidy-up at mount and dismount: temporary objects found
// and removed, the root's vectors extended, the highest id and the free
// list recomputed.
#include <algorithm>
#include <mutex>
#include <vector>

#include "engine/bit/bit.h"
#include "engine/cmp/cmp.h"
#include "engine/cpu2/cpuint.h"
#include "engine/str2/sblob.h"
#include "engine/str2/sops.h"
#include "engine/tst/tdebug.h"
#include "engine/tst/terror.h"
#include "engine/cpu2/ckern.h"

namespace {

constexpr ELT kMapStep = 262143;  // a map grows to multiples of this
constexpr ELT kCmpStep = 131071;  // any other vector, of this
constexpr UINT kBatch = 4096;     // free-list positions per cast

// Every attribute word of the root, by id (index id - 1).
std::vector<MVAL> attr_words(CPU_ENV* env) {
  VID a = vec_get(env->DB_ROOTVEC, DBR_ATTRS);
  std::vector<MVAL> v = map_values(a);
  vec_release(a);
  return v;
}

}  // namespace

ELT col_expand_vec(CVID svec) {
  const bool map = vec_logic_type(svec) == MAP_TYPE;
  const ELT len = map ? map_length(svec) : c_length(svec);
  const ELT step = map ? kMapStep : kCmpStep;
  if (len == 0 || len % step == 0) return 0;
  const ELT add = step - len % step;
  insertelt(svec, len + 1, add);
  return add;
}

ELT col_shrink_vec(CVID svec, ELT finelt) {
  const bool map = vec_logic_type(svec) == MAP_TYPE;
  const ELT len = map ? map_length(svec) : c_length(svec);
  ELT end = 0;
  if (finelt != 0 && svec->vtype == CONNECT_TYPE) {
    ELT before = finelt;
    VID seg = con_bt_search(svec, &before, nullptr, 1);
    if (seg) {
      end = before + seg->physlen;
      con_free_seg(seg);
    }
  } else if (finelt != 0) {
    end = len;  // one block: the segment is the whole vector
  }
  if (end >= len) return 0;
  deletelt(svec, end + 1, len - end);
  return len - end;
}

void col_dismount_shrink(CPU_ENV* env, uint32_t dbcnum, CID maxcol) {
  for (PELT child : {DBR_ATTRS, DBR_LOCKS, DBR_DELTAS}) {
    VID v = vec_get(env->DB_ROOTVEC, child);
    if (v->vtype == CONNECT_TYPE) col_shrink_vec(v, maxcol);
    vec_release(v);
  }
  col_attr_reload(env);
  if (env->COL_ROOTVEC->vtype != CONNECT_TYPE) return;
  const ELT colcnt = c_length(env->COL_ROOTVEC);
  col_shrink_vec(env->COL_ROOTVEC, maxcol);
  const ELT len = c_length(env->COL_ROOTVEC);
  if (len >= colcnt) return;
  // The ids past the new end leave the free list, or a later creation
  // would hand out an id the object vector no longer holds.
  VID t = vec_gettemp(dbcnum);
  BITS batch[kBatch];
  UINT n = 0;
  bool first = true;
  for (ELT id = len + 1; id <= colcnt; id++) {
    batch[n++] = id;
    if (n == kBatch) {
      cast_int2bit(t, batch, n, first ? 0 : 1);
      first = false;
      n = 0;
    }
  }
  if (n) cast_int2bit(t, batch, n, first ? 0 : 1);
  VID f = vec_get(env->DB_ROOTVEC, DBR_FREE);
  bit_boolop(f, f, t, BOOL_ANDNOT);
  vec_release(f);
  vec_remove(t, 1);
  vec_freetemp(t);
}

void col_get_temps(CPU_ENV* env, CVID objsel, std::vector<CID>* ids) {
  const std::vector<MVAL> attrs = attr_words(env);
  std::vector<BITS> list;
  for (size_t i = 0; i < attrs.size(); i++)
    if (attrs[i] != 0 && ((attrs[i] >> ATTR_SCOPE_SHIFT) & 0xF) == 3) list.push_back(i + 1);
  if (objsel) cast_int2bit(objsel, list.data(), static_cast<UINT>(list.size()), 0);
  if (ids) ids->assign(list.begin(), list.end());
}

void col_attr_reload(CPU_ENV* env) { cdata.attr_mirror.assign(attr_words(env)); }

void AttrMirror::set(uint64_t id, uint64_t w) {
  if (id == 0 || id > len_.load(std::memory_order_relaxed))
    cor::error("AttrMirror::set(): id %lu beyond the map\n", static_cast<unsigned long>(id));
  std::atomic<std::atomic<uint64_t>*>& slot = chunks_[(id - 1) >> kShift];
  std::atomic<uint64_t>* c = slot.load(std::memory_order_relaxed);
  if (c == nullptr) {
    if (w == 0) return;
    // Kept to the process's end: a reader may hold it at any time.
    owned_.push_back(std::make_unique<std::atomic<uint64_t>[]>(kMask + 1));
    c = owned_.back().get();
    slot.store(c, std::memory_order_release);
  }
  c[(id - 1) & kMask].store(w, std::memory_order_release);
}

void AttrMirror::resize(uint64_t n) {
  if (n > kChunks << kShift) cor::error("AttrMirror::resize(): %lu ids beyond the mirror\n", static_cast<unsigned long>(n));
  const uint64_t len = len_.load(std::memory_order_relaxed);
  if (n < len) {
    len_.store(n, std::memory_order_release);
    for (uint64_t id = n + 1; id <= len; id++)
      if (std::atomic<uint64_t>* c = chunks_[(id - 1) >> kShift].load(std::memory_order_relaxed))
        c[(id - 1) & kMask].store(0, std::memory_order_relaxed);
  } else {
    // The words past the old length are 0 already.
    len_.store(n, std::memory_order_release);
  }
}

void AttrMirror::assign(const std::vector<uint64_t>& words) {
  resize(0);
  resize(words.size());
  for (uint64_t id = 1; id <= words.size(); id++) set(id, words[id - 1]);
}

CID col_used_max(CPU_ENV* env) {
  const std::vector<MVAL> attrs = attr_words(env);
  CID id = std::min<CID>(attrs.size(), c_length(env->COL_ROOTVEC));
  while (id > 0 && attrs[id - 1] == 0) id--;
  return id;
}

namespace {

void attr_write(CPU_ENV* env, CID id, MVAL w);

// Element id of the object vector becomes 0 without reading what it names.
void root_elt_clear(CPU_ENV* env, CID id) {
  VID v = env->COL_ROOTVEC;
  if (v->vtype == CONNECT_TYPE) {
    ELT before = id;
    VID seg = con_bt_search(v, &before, nullptr, 1);
    putcmpelt(seg, static_cast<PELT>(id - before), UELT{0});
    con_free_seg(seg);
  } else {
    putcmpelt(v, static_cast<PELT>(id), UELT{0});
  }
}

}  // namespace

void col_mount_tidy(CPU_ENV* env, uint32_t dbcnum) {
  col_attr_reload(env);  // another database's words
  // Lock words a crash left behind would make the removals below wait.
  VID k = vec_get(env->DB_ROOTVEC, DBR_LOCKS);
  map_zero(k);
  col_expand_vec(k);
  vec_release(k);
  col_lock_reset();
  cdata.col_maxcid = col_used_max(env);
  // No iterator outlives a mount: a column flagged iterating by a session
  // that a crash ended would be refused as destination and source for ever
  // (on a domain the flag means "changed" and stays).
  col_iter_reset();
  {
    const std::vector<MVAL> words = attr_words(env);
    for (size_t i = 0; i < words.size(); i++)
      if (attr_otype(words[i]) == OBJ_COLUMN && (words[i] & ATTR_ITER)) attr_write(env, i + 1, words[i] & ~ATTR_ITER);
  }
  std::vector<CID> temps;
  col_get_temps(env, nullptr, &temps);
  for (CID id : temps) {
    COL_TRACE(6, "col_mount(): REMOVE'ing TEMP: %lu\n", static_cast<unsigned long>(id));
    // Its vectors lay in the temporary pool, which no checkpoint keeps:
    // the element names blocks that are gone, so it is cleared unread.
    if (id <= c_length(env->COL_ROOTVEC)) root_elt_clear(env, id);
    col_remove_i(dbcnum, id, 0);
  }
  VID a = vec_get(env->DB_ROOTVEC, DBR_ATTRS);
  col_expand_vec(a);
  cdata.attr_mirror.resize(map_length(a));
  vec_release(a);
  VID d = vec_get(env->DB_ROOTVEC, DBR_DELTAS);
  col_expand_vec(d);
  vec_release(d);
  col_expand_vec(env->COL_ROOTVEC);

  cdata.col_maxcid = col_used_max(env);
  COL_TRACE(6, "col_mount(): max CID: %lu\n", static_cast<unsigned long>(cdata.col_maxcid.load()));

  // The free list: exactly the ids of the object vector that no object uses
  // (the ids the extension added among them).
  const std::vector<MVAL> attrs = attr_words(env);
  const ELT len = c_length(env->COL_ROOTVEC);
  VID f = vec_get(env->DB_ROOTVEC, DBR_FREE);
  BITS batch[kBatch];
  UINT n = 0;
  bool first = true;
  for (ELT id = 1; id <= len; id++) {
    if (id <= attrs.size() && attrs[id - 1] != 0) continue;
    batch[n++] = id;
    if (n == kBatch) {
      cast_int2bit(f, batch, n, first ? 0 : 1);
      first = false;
      n = 0;
    }
  }
  if (n || first) cast_int2bit(f, batch, n, first ? 0 : 1);
  vec_release(f);
}

// ---------------------------------------------------------------------------
// The object model: attribute words, base and delta links, creation,
// emptying, removal, the open vectors of an object.

namespace {

// The attribute word of id under read-write lock 3 (held by the caller);
// 0 beyond the map.
MVAL attr_read(CPU_ENV* env, CID id) {
  (void)env;  // the words are in memory
  return cdata.attr_mirror.get(id);
}

// Stores the word under read-write lock 3 (write, held by the caller); a
// map that grew is extended to its next step.
void attr_write(CPU_ENV* env, CID id, MVAL w) {
  VID a = vec_get(env->DB_ROOTVEC, DBR_ATTRS);
  const bool grew = id > map_length(a);
  map_put(a, id, w);
  if (grew) col_expand_vec(a);
  AttrMirror& m = cdata.attr_mirror;
  if (m.size() < id) m.resize(map_length(a));
  m.set(id, w);
  vec_release(a);
}

// The free list's lock (read-write lock 2), held for a few bit operations
// on the list; other sessions' temporaries take it beside commits that hold
// the server's database mutex.
class FreeListLock {
 public:
  FreeListLock() { corrwl_wrlock_brief(CPU_FREERWL); }
  ~FreeListLock() { corrwl_unlock(CPU_FREERWL); }
  FreeListLock(const FreeListLock&) = delete;
  FreeListLock& operator=(const FreeListLock&) = delete;
};

// Adds the ids of list (ascending) to the free list (read-write lock 2).
void free_ids(CPU_ENV* env, uint32_t dbcnum, const std::vector<BITS>& list) {
  if (list.empty()) return;
  FreeListLock g;
  VID f = vec_get(env->DB_ROOTVEC, DBR_FREE);
  if (list.size() == 1) {
    bit_setclr(f, list[0], 1);
  } else {
    VID t = vec_gettemp(dbcnum);
    cast_int2bit(t, list.data(), static_cast<UINT>(list.size()), 0);
    bit_boolop(f, f, t, BOOL_OR);
    vec_remove(t, 1);
    vec_freetemp(t);
  }
  vec_release(f);
}

// Removes every vector of the object (its CRV stays, empty) and its base
// link, and sets its attribute word to 0.
void remove_object(CPU_ENV* env, uint32_t dbcnum, CID id, MVAL attr) {
  {
    ColRwl g(CPU_ROOTRWL, false);
    if (id <= c_length(col_objvec(env))) {
      VID crv = vec_get(env->COL_ROOTVEC, id);
      vec_remove(crv, 2);
      vec_release(crv);
    }
  }
  if (attr & ATTR_HASBASE) col_set_basecol(dbcnum, id, 0);
  ColRwl g(CPU_ATTRRWL, true);
  attr_write(env, id, 0);
  if (attr_otype(attr) == OBJ_DOMAIN) col_dom_ended(id);
}

// Child n of crv opened and emptied.
void empty_child(CVID crv, UINT n) {
  VID v = vec_get(crv, n);
  vec_remove(v, 2);
  vec_release(v);
}
void map_child(CVID crv, UINT n) {
  VID v = vec_get(crv, n);
  vec_remove(v, 2);
  map_create(v, 0, 1);
  vec_release(v);
}
void cmp_child(CVID crv, UINT n) {
  VID v = vec_get(crv, n);
  vec_remove(v, 2);
  c_create(v, 0);
  vec_release(v);
}

constexpr const char* kChildName[8] = {"", "RSV", "NSV", "EUV", "ESV", "RUS", "VSV", "VXV"};
// Mask bit of each child, by child number.
constexpr uint32_t kChildMask[8] = {0, 0x01, 0x10, 0x04, 0x02, 0x08, 0x20, 0x40};

// A bit vector of one block or of segments (a connect vector), or atomic.
bool atom_or_bit(CVID v) { return v->vtype == ATOMIC_TYPE || vec_logic_type(v) == BIT_TYPE; }
bool is_map(CVID v) { return vec_logic_type(v) == MAP_TYPE; }
bool is_cmp(CVID v) { return vec_logic_type(v) == CMPND_TYPE; }
bool is_empty(CVID v) { return v->vtype == ATOMIC_TYPE && v->vvalue == 0; }

// Whether child n of an object of type ct (flag byte fl) may have v's kind.
bool kind_ok(UINT n, uint32_t otype, uint32_t ct, uint32_t fl, CVID v) {
  const uint64_t f = static_cast<uint64_t>(fl) << ATTR_FLAG_SHIFT;
  if (otype == OBJ_COLUMN) {
    switch (n) {
      case CRV_NSV: case CRV_RSV: case CRV_ESV: return atom_or_bit(v);
      case CRV_EUV:
        if (ct == CT_META || ct == CT_META_F) return is_map(v);
        if (ct == CT_META_G) return is_empty(v) || is_map(v);
        return is_empty(v);
      case CRV_RUS: return is_cmp(v) || is_empty(v);
      case CRV_VSV: return ct == CT_META_G ? is_map(v) : is_empty(v) || is_cmp(v);
      default: return ct == CT_META_G ? v->vtype == ATOMIC_TYPE : is_empty(v) || is_cmp(v);
    }
  }
  switch (n) {
    case CRV_NSV:
      if ((f & ATTR_FLAG02) && ct >= DT_NUMSTR && ct <= DT_UTF8C) return is_cmp(v) && c_length(v) == 2;
      return atom_or_bit(v);
    case CRV_RSV:
      return atom_or_bit(v) || ((f & ATTR_LOADFORM) && (ct == DT_NATURAL || ct == DT_INTEGER) && is_cmp(v));
    case CRV_EUV: return is_map(v);
    case CRV_ESV: return is_empty(v) || is_cmp(v);
    case CRV_RUS: return is_map(v);
    case CRV_VSV: return is_cmp(v);
    default: return is_empty(v) || is_cmp(v);
  }
}

}  // namespace

uint64_t col_get_attrval(uint32_t dbcnum, CID coldom) { return attr_read(col_env(dbcnum), coldom); }

void col_get_attrvals(uint32_t dbcnum, uint64_t* objs, uint64_t N) {
  CPU_ENV* env = col_env(dbcnum);
  for (uint64_t i = 0; i < N; i++) objs[i] = attr_read(env, objs[i]);
}

void col_set_attrval(uint32_t dbcnum, CID coldom, uint64_t attrval) {
  CPU_ENV* env = col_env(dbcnum);
  ColRwl g(CPU_ATTRRWL, true);
  attr_write(env, coldom, attrval);
}

void col_set_scope(uint32_t dbcnum, CID coldom, uint32_t scope) {
  if (scope < 1 || scope > 3)
    cor::error("col_set_scope(): obj: %lu bad scope: %x\n", static_cast<unsigned long>(coldom), scope);
  CPU_ENV* env = col_env(dbcnum);
  ColRwl g(CPU_ATTRRWL, true);
  const MVAL w = attr_read(env, coldom);
  attr_write(env, coldom, (w & ~(0xFull << ATTR_SCOPE_SHIFT)) | (uint64_t{scope} << ATTR_SCOPE_SHIFT));
}

void col_set_proto(uint32_t dbcnum, CID col, uint32_t cproto) {
  CPU_ENV* env = col_env(dbcnum);
  ColRwl g(CPU_ATTRRWL, true);
  const MVAL w = attr_read(env, col);
  if (attr_otype(w) != OBJ_COLUMN || cproto > 3)
    cor::error("col_set_proto(): col: %lu bad proto: %x\n", static_cast<unsigned long>(col), cproto);
  attr_write(env, col, (w & ~ATTR_PROTO_MASK) | (uint64_t{cproto} << ATTR_PROTO_SHIFT));
}

void col_set_ctype(uint32_t dbcnum, CID coldom, uint32_t ctype) {
  CPU_ENV* env = col_env(dbcnum);
  ColRwl g(CPU_ATTRRWL, true);
  const MVAL w = attr_read(env, coldom);
  const uint32_t ot = attr_otype(w);
  const bool ok = (ot == OBJ_COLUMN && ctype >= CT_EMPTY && ctype <= CT_META_I) ||
                  (ot == OBJ_DOMAIN && ctype >= DT_LOB && ctype <= DT_UTF8C);
  if (!ok)
    cor::error("col_set_ctype(): obj: %lu bad ctype: %x(%x)\n", static_cast<unsigned long>(coldom), ctype, ot);
  attr_write(env, coldom, (w & ~(0xFFull << ATTR_TYPE_SHIFT)) | (uint64_t{ctype} << ATTR_TYPE_SHIFT));
}

// Every asked bit is set (or cleared); bits already so stay as they are.
void col_set_flagbit(uint32_t dbcnum, CID coldom, uint32_t flagbit) {
  CPU_ENV* env = col_env(dbcnum);
  const uint64_t bits = uint64_t{flagbit & 0xFF} << ATTR_FLAG_SHIFT;
  ColRwl g(CPU_ATTRRWL, true);
  const MVAL w = attr_read(env, coldom);
  if ((w & bits) != bits) attr_write(env, coldom, w | bits);
}

void col_clr_flagbit(uint32_t dbcnum, CID coldom, uint32_t flagbit) {
  CPU_ENV* env = col_env(dbcnum);
  const uint64_t bits = uint64_t{flagbit & 0xFF} << ATTR_FLAG_SHIFT;
  ColRwl g(CPU_ATTRRWL, true);
  const MVAL w = attr_read(env, coldom);
  if (w & bits) attr_write(env, coldom, w & ~bits);
}

CID col_get_basecol(uint32_t dbcnum, CID delta) {
  CPU_ENV* env = col_env(dbcnum);
  ColRwl g(CPU_DELTARWL, false);
  VID d = vec_get(env->DB_ROOTVEC, DBR_DELTAS);
  CID base = 0;
  if (delta <= c_length(d)) {
    VID e = vec_get(d, delta);
    base = e->vtype == ATOMIC_TYPE ? e->vvalue : (uint64_t{1} << 63) - 1;
    vec_release(e);
  }
  vec_release(d);
  return base;
}

void col_set_basecol(uint32_t dbcnum, CID delta, CID base) {
  CPU_ENV* env = col_env(dbcnum);
  ColRwl g(CPU_DELTARWL, true);
  VID d = vec_get(env->DB_ROOTVEC, DBR_DELTAS);
  const CID need = std::max(delta, base);
  if (need > c_length(d)) {
    const UINT pins = d->xrefs;
    insertelt(d, c_length(d) + 1, need - c_length(d));
    col_expand_vec(d);
    while (d->xrefs > pins) freeaddr(d);
  }
  const UBINT old = vtoi(d, delta);
  itov(d, delta, base);
  if (base == 0 && old != 0 && old <= c_length(d)) {
    VID b = vec_get(d, old);
    bit_setclr(b, delta, 0);
    vec_release(b);
  } else if (base != 0) {
    VID b = vec_get(d, base);
    bit_setclr(b, delta, 1);
    vec_release(b);
  }
  vec_release(d);
}

uint64_t col_delta_cnt(uint32_t dbcnum, VMREG* listvec, CID base) {
  CPU_ENV* env = col_env(dbcnum);
  ColRwl g(CPU_DELTARWL, false);
  VID d = vec_get(env->DB_ROOTVEC, DBR_DELTAS);
  uint64_t n = 0;
  if (base != 0 && base <= c_length(d)) {
    VID b = vec_get(d, base);
    n = bit_ones(b);
    if (listvec) {
      if (n)
        vec_copy(listvec, b);
      else
        vec_remove(listvec, 2);
    }
    vec_release(b);
  } else if (listvec) {
    vec_remove(listvec, 2);
  }
  vec_release(d);
  return n;
}

uint32_t col_genkey(uint32_t dbcnum) {
  VID t = vec_gettemp(dbcnum);
  bit_random(t, 32);
  uint32_t key = 0;
  const BITS n = bit_ones(t);
  for (BITS i = 1; i <= n; i++) key |= 1u << (bit_index2(t, i) - 1);
  vec_remove(t, 1);
  vec_freetemp(t);
  return key;
}

DOMTYPE col_domtype(uint32_t dbcnum, CID dom) {
  if (dom == 0) return {0, 1};
  CPU_ENV* env = col_env(dbcnum);
  DOMTYPE t{0, 0};
  if (dom <= cdata.attr_mirror.size()) {
    t.vtyp = attr_ctype(attr_read(env, dom));
    t.qbdf = t.vtyp == DT_NATURAL || t.vtyp == DT_INTEGER;
  }
  return t;
}

namespace {

// Sessions growing the object vector one after the other: the second finds
// the first's block of ids in the free list instead of appending another.
std::mutex grow_mu;

CID take_free_id(CPU_ENV* env) {
  FreeListLock g;
  VID f = vec_get(env->DB_ROOTVEC, DBR_FREE);
  const CID id = bit_index2(f, 1);
  if (id) bit_setclr(f, id, 0);
  vec_release(f);
  return id;
}

}  // namespace

CID col_create_i(uint32_t dbcnum, uint32_t otype, uint32_t ctype, uint32_t scope) {
  CPU_ENV* env = col_env(dbcnum);
  CID id = take_free_id(env);
  if (id == 0) {
    std::lock_guard<std::mutex> grow(grow_mu);
    id = take_free_id(env);
    if (id == 0) {
      // The block appended beyond the new id goes to the free list.
      ELT add = 0;
      {
        ColRwl g(CPU_ROOTRWL, true);
        const ELT len = c_length(col_objvec(env));
        const UINT pins = env->COL_ROOTVEC->xrefs;
        insertelt(env->COL_ROOTVEC, len + 1, 1);
        id = len + 1;
        add = col_expand_vec(env->COL_ROOTVEC);
        // The insertions leave the block addressed; a pinned register would
        // never be loaded afresh after another session's growth.
        while (env->COL_ROOTVEC->xrefs > pins) freeaddr(env->COL_ROOTVEC);
      }
      std::vector<BITS> added;
      added.reserve(add);
      for (ELT i = 1; i <= add; i++) added.push_back(id + i);
      // Each creator raises col_maxcid to its own id before using it.
      free_ids(env, dbcnum, added);
    }
  }
  // An atomic maximum rather than mutex 30: creations run under read-write
  // lock 1 (shared), which mount and dismount take exclusive under mutex 30.
  for (CID m = cdata.col_maxcid.load(); id > m && !cdata.col_maxcid.compare_exchange_weak(m, id);) {
  }
  {
    ColRwl g(CPU_ROOTRWL, false);
    VID crv = vec_get(col_objvec(env), id);
    vec_remove(crv, 2);
    if (scope == 3) crv->pool = TEMPVEC_POOL;
    c_create(crv, 0);
    vec_release(crv);
  }
  {
    ColRwl g(CPU_ATTRRWL, true);
    attr_write(env, id, otype | (uint64_t{scope} << ATTR_SCOPE_SHIFT) | (uint64_t{CT_EMPTY} << ATTR_TYPE_SHIFT));
  }
  col_stamp_new_life(id);
  if (ctype != CT_EMPTY) {
    col_lockcol_i(dbcnum, id, LK_WRITE);
    col_empty_i(dbcnum, id, ctype);
    col_lockcol_i(dbcnum, id, LK_RELEASE);
  }
  env->stats.creates[otype == OBJ_DOMAIN ? 2 : 1]++;
  return id;
}

int col_empty_i(uint32_t dbcnum, CID coldom, uint32_t etype) {
  CPU_ENV* env = col_env(dbcnum);
  const unsigned long id = static_cast<unsigned long>(coldom);
  const uint32_t vt = etype & ~DT_NOINDEX;
  printd(cor_debugary['C'] - 1, 'C', 2, "col_empty_i(%lu %#x): enter: %#x\n", id, etype, vt);
  if (vt == DT_TEXT) cor::error("col_empty_i(%lu): bad VTYPE: %#x\n", id, etype);
  env->stats.fnstats[0]++;
  env->stats.fnstats[2]++;
  if (vt >= CT_EMPTY && vt <= CT_META_I)
    env->stats.cempties[vt - CT_EMPTY]++;
  else if (vt >= DT_LOB && vt <= DT_UTF8C)
    env->stats.dempties[vt - DT_LOB]++;
  else
    cor::error("col_empty_i(%lu): bad VTYPE: %#x\n", id, etype);

  const UINT kids = vt == CT_EMPTY ? 0 : (vt == CT_LOGICAL || vt == DT_NATURAL || vt == DT_INTEGER) ? 1 : vt == CT_META_F ? 3 : 7;
  // The form of a group column's EUV goes with its vectors.
  const uint64_t w = col_get_attrval(dbcnum, coldom);
  if (attr_otype(w) == OBJ_COLUMN && (w & ATTR_BYPOS)) col_clr_flagbit(dbcnum, coldom, ATTR_BYPOS >> ATTR_FLAG_SHIFT);
  CSTATS cs{};
  col_stats_get(&cs, dbcnum, coldom, 0);
  VID crv = cs.CRV;
  {
    ColRwl g(CPU_ROOTRWL, false);
    col_objvec(env);  // the element it rewrites, where the vector lies now
    if (crv->vtype != CMPND_TYPE && crv->vtype != CONNECT_TYPE) {
      vec_remove(crv, 2);
      c_create(crv, kids);
    } else {
      const ELT have = c_length(crv);
      if (have > kids) {
        vec_freefamily(crv, kids + 1);
        for (ELT e = kids + 1; e <= have; e++) empty_child(crv, e);
        deletelt(crv, kids + 1, have - kids);
      } else if (have < kids) {
        insertelt(crv, have + 1, kids - have);
      }
    }
  }
  if (kids >= 1) empty_child(crv, CRV_RSV);
  if (kids >= 3) empty_child(crv, CRV_NSV);
  if (kids == 7) empty_child(crv, CRV_ESV);
  printd(cor_debugary['C'] - 1, 'C', 2, "col_empty_i(): col: %lu: BIT vectors done\n", id);
  if (vt == CT_META || vt == CT_META_F || vt == CT_META_G) {
    map_child(crv, CRV_EUV);
    printd(cor_debugary['C'] - 1, 'C', 2, "col_empty_i(): col: %lu: EUV done\n", id);
  } else if (vt == CT_META_I) {
    empty_child(crv, CRV_EUV);
  }
  if (vt == CT_META || vt == CT_META_G || vt == CT_META_I) {
    cmp_child(crv, CRV_RUS);
    printd(cor_debugary['C'] - 1, 'C', 2, "col_empty_i(): col: %lu: RUS done\n", id);
    if (vt == CT_META_G) map_child(crv, CRV_VSV);
  }
  if (vt == DT_LOB || (vt >= DT_NUMSTR && vt <= DT_UTF8C)) {
    map_child(crv, CRV_EUV);
    map_child(crv, CRV_RUS);
    VID vsv = vec_get(crv, CRV_VSV);
    vec_remove(vsv, 2);
    if (vt == DT_LOB) {
      lobs_create(vsv);
    } else if (etype & DT_NOINDEX) {
      c_create(vsv, 3);
      VID c1 = vec_get(vsv, 1);
      map_create(c1, 0, 1);
      VID c2 = vec_get(vsv, 2);
      VID c3 = vec_get(vsv, 3);
      vs_create(nullptr, c3, c2, col_genkey(dbcnum));
      vec_release(c3);
      vec_release(c2);
      vec_release(c1);
    } else {
      static constexpr UINT kScol[12] = {0, 0, 0, 0, 0, 1, 2, 3, 4, 5, 0, 0};
      VID vxv = vec_get(crv, CRV_VXV);
      vec_remove(vxv, 2);
      str_create(vsv, vxv, kScol[vt - DT_NUMSTR], vt >= 169 ? col_genkey(dbcnum) : 0);
      vec_release(vxv);
    }
    vec_release(vsv);
  }
  col_stats_free(&cs);
  col_set_ctype(dbcnum, coldom, vt);
  printd(cor_debugary['C'] - 1, 'C', 2, "col_empty_i(): exit\n");
  return 0;
}

int col_remove_i(uint32_t dbcnum, CID coldom, uint32_t objtype) {
  CPU_ENV* env = col_env(dbcnum);
  if (coldom == 0) return COL_IDZERO;
  if (coldom > cdata.col_maxcid) return COL_IDTOOBIG;
  const MVAL w = col_get_attrval(dbcnum, coldom);
  if (attr_ctype(w) == 0) return COL_NOOBJ;
  if (objtype == OBJ_DOMAIN && attr_otype(w) != OBJ_DOMAIN) return COL_NOTDOMAIN;
  if (objtype == OBJ_COLUMN && attr_otype(w) != OBJ_COLUMN) return COL_NOTCOLUMN;
  if (attr_otype(w) == OBJ_COLUMN && (w & ATTR_ITER)) return COL_ITERATING;
  if (!(w & ATTR_HASBASE) && col_delta_cnt(dbcnum, nullptr, coldom) != 0) return COL_HASDELTAS;
  const int rc = col_lockcol_i(dbcnum, coldom, LK_WRITE);
  if (rc < 0) return rc;
  remove_object(env, dbcnum, coldom, w);
  col_lockcol_i(dbcnum, coldom, LK_RELEASE);
  free_ids(env, dbcnum, {coldom});
  return 0;
}

int col_removesel_i(uint32_t dbcnum, VMREG* objs) {
  CPU_ENV* env = col_env(dbcnum);
  const BITS n = bit_ones(objs);
  std::vector<CID> ids(n);
  for (BITS i = 1; i <= n; i++) ids[i - 1] = bit_index2(objs, i);
  std::vector<uint64_t> attrs(ids.begin(), ids.end());
  col_get_attrvals(dbcnum, attrs.data(), attrs.size());
  // Another session's iterator is ordinary concurrency: nothing is removed.
  for (size_t i = 0; i < n; i++)
    if (attr_otype(attrs[i]) == OBJ_COLUMN && (attrs[i] & ATTR_ITER)) return COL_ITERATING;
  for (size_t i = 0; i < n; i++) {
    if (attrs[i] == 0 || !(attrs[i] & ATTR_HASBASE)) continue;
    col_lockcol_i(dbcnum, ids[i], LK_WRITE);
    remove_object(env, dbcnum, ids[i], attrs[i]);
    col_lockcol_i(dbcnum, ids[i], LK_RELEASE);
  }
  std::vector<BITS> freed;
  for (size_t i = 0; i < n; i++) {
    if (attrs[i] & ATTR_HASBASE) {
      freed.push_back(ids[i]);
      continue;
    }
    if (attrs[i] != 0 && col_delta_cnt(dbcnum, nullptr, ids[i]) != 0) continue;  // kept
    if (attrs[i] != 0) {
      col_lockcol_i(dbcnum, ids[i], LK_WRITE);
      remove_object(env, dbcnum, ids[i], attrs[i]);
      col_lockcol_i(dbcnum, ids[i], LK_RELEASE);
    }
    freed.push_back(ids[i]);
  }
  free_ids(env, dbcnum, freed);
  return 0;
}

void col_stats_get(CSTATS* cs, uint32_t dbcnum, CID coldom, uint32_t mask) {
  CPU_ENV* env = col_env(dbcnum);
  env->stats.fnstats[0]++;
  env->stats.fnstats[55]++;
  MVAL w;
  if (mask & 0x80) {
    w = cs->self;
    mask &= ~0x80u;
  } else {
    w = col_get_attrval(dbcnum, coldom);
  }
  *cs = CSTATS{};
  cs->self = coldom;
  cs->objtype = attr_otype(w);
  cs->oscope = attr_scope(w);
  cs->ctype = attr_ctype(w);
  cs->cflag = static_cast<uint32_t>((w >> ATTR_FLAG_SHIFT) & 0xFF);
  if (mask != 0 && cs->objtype == OBJ_COLUMN && cs->ctype == CT_EMPTY && col_delta_cnt(dbcnum, nullptr, coldom) != 0) {
    // An EMPTY base read through its deltas: an empty temporary of the
    // prototype's type.
    cs->cflag |= 0x100;
    cs->ctype = proto2type[attr_proto(w)];
    const UINT kids = cs->ctype == CT_META_F ? 3 : 7;
    cs->CRV = vec_gettemp(dbcnum);
    c_create(cs->CRV, kids);
    map_child(cs->CRV, CRV_EUV);
    if (cs->ctype == CT_META) cmp_child(cs->CRV, CRV_RUS);
  } else {
    ColRwl g(CPU_ROOTRWL, false);
    cs->CRV = vec_get(col_objvec(env), coldom);
    // A temporary's vectors, and what is made under them, stay in the
    // temporary pool (its children's registers inherit the pool).
    if (cs->oscope == 3) cs->CRV->pool = TEMPVEC_POOL;
  }
  VID* slot[8] = {nullptr, &cs->RSV, &cs->NSV, &cs->EUV, &cs->ESV, &cs->RUS, &cs->VSV, &cs->VXV};
  const ELT kids = c_length(cs->CRV);
  for (UINT c = 1; c <= 7; c++) {
    if (!(mask & kChildMask[c]) || c > kids) continue;
    VID v = vec_get(cs->CRV, c);
    if (!kind_ok(c, cs->objtype, cs->ctype, cs->cflag & 0xFF, v))
      cor::error("col_stats_get(): %s REGNUM: %u: wrong logical VTYPE\n", kChildName[c], v->regnum);
    if (c == CRV_RUS) {
      cs->rus_len = cs->objtype == OBJ_COLUMN ? c_length(v) : map_length(v);
      if (cs->objtype == OBJ_DOMAIN || (cs->cflag & 0x02)) v->vflag |= SMALLSEG_VFLAG;
    }
    if (c == CRV_VSV && cs->objtype == OBJ_DOMAIN && (cs->cflag & 0x08)) v->vvalue = dom_getkey(dbcnum, coldom);
    *slot[c] = v;
  }
}

void col_stats_free(CSTATS* cs) {
  if (cs->self != ~CID{0}) {
    CPU_ENV* env = col_env(cs->CRV ? cs->CRV->dbcnum : 0);
    if (env) {
      env->stats.fnstats[0]++;
      env->stats.fnstats[56]++;
    }
  }
  for (VID* v : {&cs->RSV, &cs->NSV, &cs->EUV, &cs->ESV, &cs->RUS, &cs->VSV, &cs->VXV})
    if (*v) {
      vec_free(*v);
      *v = nullptr;
    }
  if (cs->CRV) {
    if (cs->cflag & 0x100) {
      vec_remove(cs->CRV, 1);
      vec_freetemp(cs->CRV);
    } else {
      vec_release(cs->CRV);
    }
    cs->CRV = nullptr;
  }
  cs->self = ~CID{0};
  cs->objtype = cs->oscope = cs->ctype = ~0u;
}

uint64_t col_atomval(uint64_t uval) { return uval & ~(uint64_t{1} << 63); }

void col_vec_release(VMREG* vec) { vec_release(vec); }

void col_vec_shadow(VMREG* dst, ELT elt, VMREG* src) {
  UBINT v = 0;
  if (src) v = src->vtype == ATOMIC_TYPE ? col_atomval(src->vvalue) : uelt_child(src->vframe, src->voffs, src->vtype).ueltval;
  VID k = vec_get(dst, elt);
  if (k->vtype > 8) vec_freefamily(k, 1);  // registers under the old block
  VID parent = k + (static_cast<int64_t>(k->parent) - static_cast<int64_t>(k->regnum));
  putcmpelt(parent, k->elt, UELT{v});
  vec_reget1(k);
  vec_release(k);
}

void col_gen_logical(uint32_t dbcnum, CID col, VMREG* sel) {
  CPU_ENV* env = col_env(dbcnum);
  col_lockcol_i(dbcnum, col, LK_WRITE);
  const uint32_t t = bit_ones(sel) != 0 ? CT_LOGICAL : CT_EMPTY;
  env->stats.fnstats[0]++;
  env->stats.fnstats[2]++;
  env->stats.cempties[t - CT_EMPTY]++;
  const ELT kids = t == CT_LOGICAL ? 1 : 0;
  CSTATS cs{};
  col_stats_get(&cs, dbcnum, col, 0);
  const bool rebuild = c_length(cs.CRV) != kids;
  if (rebuild) {
    ColRwl g(CPU_ROOTRWL, false);
    col_objvec(env);
    vec_remove(cs.CRV, 2);
    c_create(cs.CRV, kids);
  }
  if (kids) {
    VID rsv = vec_get(cs.CRV, CRV_RSV);
    vec_move_into(rsv, sel);
    vec_release(rsv);
  } else {
    vec_remove(sel, 2);
  }
  col_stats_free(&cs);
  if (rebuild || attr_ctype(col_get_attrval(dbcnum, col)) != t) col_set_ctype(dbcnum, col, t);
  col_lockcol_i(dbcnum, col, LK_RELEASE);
}
