// Domain values: conversions, mappings between entities, LIDs and value
// ids, the values of a map of entities and the value writer.
#include "engine/cpu2/cvalues.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "engine/bit/bmap.h"
#include "engine/cpu2/cmpart.h"
#include "engine/cpu2/cpu_abort.h"
#include "engine/date/date.h"
#include "engine/mm/mmblock.h"
#include "engine/str2/c0delete.h"
#include "engine/str2/sblob.h"
#include "engine/str2/sfind.h"
#include "engine/tst/terror.h"

// Translates between entities and the values they stand for, in two kinds of domain. In a
// value-coded domain the entity is the number plus a bias. In a stored-value domain the ordinal of
// an entity in RSV indexes EUV, which gives the LID; RUS leads from the LID back to the entity,
// and VUV from the LID to a value id in the store. Searches gather LIDs and turn them into
// entities last, while fetches go from entities to value ids. The limits held here steer the
// route, chunk and buffer choices of those paths.
ValLimits val_limits;

namespace {

// The route (1, 2 or 3) this thread's last val_dom_E2V took, 0 before the first. Being per thread,
// it is not disturbed by calls running elsewhere.
thread_local uint32_t e2v_route = 0;
thread_local uint64_t delete_bigbuf = 0;
// One value for the whole process, unlike the two above. val_dom_get divides by it, so it must not
// be 0.
uint32_t poll_stride = 1024;

inline bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Compares lengths, not contents: EUV has one entry per member and RUS one per LID, so a
// difference means that one was changed without the other. A null vector counts as length 0.
void euv_current(const char* who, CVID EUV, CVID RUS) {
  const ELT e = EUV == nullptr ? 0 : map_length(EUV), r = RUS == nullptr ? 0 : map_length(RUS);
  if (e != r)
    cor::error("%s(): EUV not current: %lu/%lu\n", who, static_cast<unsigned long>(e), static_cast<unsigned long>(r));
}

// The positions 1..n as a set.
void all_positions(CVID v, uint64_t n) {
  // The empty set is written as the atomic 0, so bit_mask is called with a count of at least 1.
  if (n == 0)
    vec_atomic(v, 0);
  else
    bit_mask(v, 1, n);
}

// Digits of an unsigned number from text[i]: -438 past the bound (value
// above bound, or equal and the digit above lastdig); stops at the first
// other character.
int read_digits(const char* t, uint32_t len, uint32_t* i, uint64_t bound, uint32_t lastdig, uint64_t* v) {
  uint64_t x = 0;
  for (; *i < len && is_digit(t[*i]); (*i)++) {
    const uint32_t d = static_cast<uint32_t>(t[*i] - '0');
    // Tested before the multiplication, so x cannot wrap. With bound 0x1999999999999999 and last
    // digit 5, 18446744073709551615 still passes and 18446744073709551616 is refused. On refusal
    // *v keeps its old content.
    if (x > bound || (x == bound && d > lastdig)) return COL_INTOVFL;
    x = x * 10 + d;
  }
  *v = x;
  return 0;
}

}  // namespace

// A null pointer puts the built-in defaults back.
void val_set_limits(const ValLimits* lim) { val_limits = lim ? *lim : ValLimits{}; }
uint32_t val_dom_E2V_route() { return e2v_route; }
uint64_t val_dom_delete_bigbuf() { return delete_bigbuf; }
// 0 restores the default of 1024, which also keeps the row loop's modulo from dividing by zero.
void val_set_poll_stride(uint32_t rows) { poll_stride = rows ? rows : 1024; }

// ---- Conversions ----

int col_asc2uint(EID* eidp, const char* t, uint32_t len, uint32_t bias) {
  // Leading blanks and one plus sign are skipped, then digits are read up to the first other
  // character; what follows the digits is not examined, except that a point directly after them
  // reports a fraction.
  uint32_t i = 0;
  while (i < len && t[i] == ' ') i++;
  if (i == len) return COL_NODIGITS;
  // Refused before reading digits, so "-0" is answered as negative too.
  if (t[i] == '-') return COL_NEGATIVE;
  if (t[i] == '+' && ++i == len) return COL_NODIGITS;
  uint64_t v = 0;
  int rc = 0;
  if (!is_digit(t[i])) {
    if (t[i] != '.') return COL_NODIGITS;
    // A text that starts with the point, such as ".5", counts as 0 with a fraction: the entity
    // becomes the bias itself.
    rc = COL_FRACTION;
  } else {
    if (read_digits(t, len, &i, 0x1999999999999999ull, 5, &v)) return COL_INTOVFL;
    if (i < len && t[i] == '.') rc = COL_FRACTION;
  }
  // The entity is stored before the range tests, so the caller finds it in *eidp even when the
  // answer is COL_ENTZERO or COL_ENTHIGH. Those two codes take precedence over COL_FRACTION: ".5"
  // with bias 0 answers COL_ENTZERO.
  const EID e = v + bias;
  *eidp = e;
  if (e == 0) return COL_ENTZERO;
  if (e > COL_MAXEID) return COL_ENTHIGH;
  return rc;
}

// The signed counterpart of col_asc2uint: the number is placed around BIAS_INTEGER, so -5 becomes
// BIAS_INTEGER - 5 and entity order is the order of the numbers.
int col_asc2int(EID* eidp, const char* t, uint32_t len) {
  uint32_t i = 0;
  while (i < len && t[i] == ' ') i++;
  if (i == len) return COL_NODIGITS;
  bool neg = false;
  if (t[i] == '-' || t[i] == '+') {
    neg = t[i] == '-';
    if (++i == len) return COL_NODIGITS;
  }
  if (!is_digit(t[i])) {
    if (t[i] != '.') return COL_NODIGITS;
    *eidp = BIAS_INTEGER;
    return COL_FRACTION;
  }
  uint64_t v = 0;
  // The bound and last digit admit magnitudes up to 9223372036854775807. The narrower 32-bit limit
  // is applied further down, after *eidp has been written.
  if (read_digits(t, len, &i, 0x0CCCCCCCCCCCCCCCull, 7, &v)) return COL_INTOVFL;
  const int rc = i < len && t[i] == '.' ? COL_FRACTION : 0;
  const EID e = neg ? BIAS_INTEGER - v : BIAS_INTEGER + v;
  *eidp = e;
  // The magnitude is tested without its sign, so -2147483648 is refused just as 2147483648 is.
  // col_ctml2int excludes the same number.
  if (v > 0x7FFFFFFF) return COL_INTOVFL;
  if (e > COL_MAXEID) return COL_ENTHIGH;
  return rc;
}

int col_ctml2uint(EID* eidp, const CNUM* n, uint32_t bias) {
  uint64_t v = 0;
  // Works from the status bits of the math call: overflow is tested first and leaves *eidp alone,
  // and a cut fraction is reported only when the entity itself is in range.
  const MSTAT st = ctml2ulb(&v, n);
  if (st & MS_OVERFLOW) return COL_INTOVFL;
  // engine/math answers a null and a negative number alike (status 1).
  if (st & MS_UNDEF) return n == nullptr || n[0] == 0 ? COL_NODIGITS : COL_NEGATIVE;
  const EID e = v + bias;
  *eidp = e;
  if (e == 0) return COL_ENTZERO;
  if (e > COL_MAXEID) return COL_ENTHIGH;
  return st & MS_CUT ? COL_FRACTION : 0;
}

int col_ctml2int(EID* eidp, const CNUM* n) {
  int32_t v = 0;
  const MSTAT st = ctml2bin(&v, n);
  if (st & MS_OVERFLOW) return COL_INTOVFL;
  if (st & MS_UNDEF) return COL_NODIGITS;  // the integer was never set
  // INT32_MIN would land on entity 0, which stands for null. The remaining numbers map to
  // 1..0xFFFFFFFF: -1 is 0xFFFFFFFF, and adding 0x80000000 modulo 2^32 gives 0x7FFFFFFF.
  if (v == INT32_MIN) return COL_INTOVFL;
  *eidp = static_cast<uint32_t>(static_cast<uint32_t>(v) + 0x80000000u);
  return st & MS_CUT ? COL_FRACTION : 0;
}

// Fills numbuf with the decimal of a numeric or date text and returns 0, or writes the type's
// empty decimal and returns 1. Empty input also returns 1, so callers that accept an empty value
// have to look at the length themselves.
uint32_t val_num_convert(CNUM* numbuf, uint32_t vtype, const void* val, uint32_t len) {
  if (vtype < DT_NUMSTR || vtype > 168) cor::error("val_num_convert(): bad VTYPE: %u\n", vtype);
  char buf[129];
  // At most 128 bytes are copied, because the parsers want a terminated string and val need not
  // have a terminator; longer text is cut.
  const uint32_t n = std::min<uint32_t>(len, 128);
  if (n) std::memcpy(buf, val, n);
  buf[n] = 0;
  // The empty decimal differs by type: DT_NUMSTR has the byte 0x80 before the terminator, the
  // others are just the terminator. Its length is therefore 1 or 0 when measured with strlen.
  auto fail = [&]() -> uint32_t {
    if (vtype == DT_NUMSTR) {
      numbuf[0] = 0x80;
      numbuf[1] = 0;
    } else {
      numbuf[0] = 0;
    }
    return 1;
  };
  if (n == 0) return fail();
  if (vtype == DT_NUMSTR) return asc2ctml(numbuf, buf) & MS_UNDEF ? fail() : 0;
  if (vtype == 168) return asc2dtv(numbuf, buf) ? fail() : 0;
  CNUM tz[CNUM_LEN];
  UINT dtc = 0;
  return asc2dt(numbuf, tz, &dtc, buf, 4) ? fail() : 0;
}

// ---- Mappings ----

void val_dom_E2I(CVID L_s, CVID RSV, CVID EUV, CVID RUS, CVID E_s) {
  // EUV is indexed by ordinals in RSV, so RSV and EUV must describe the same state. A caller that
  // removes members has to call this before it changes RSV.
  euv_current("val_dom_E2I", EUV, RUS);
  ColTemp X(L_s->dbcnum);
  bit_cntndx(X, RSV, E_s, 0);
  col_map2bit(L_s, EUV, X);
}

// The entities of the LIDs in L_s that also lie in sel, or in RSV when sel is null. It picks among
// three routes by set sizes, with the same answer from each. Some routes write E_s before they
// read the selection, so the two must be different vectors.
void val_dom_L2E(CVID E_s, CVID RSV, CVID EUV, CVID RUS, CVID L_s, CVID sel) {
  const uint32_t db = E_s->dbcnum;
  CVID S = sel == nullptr ? RSV : sel;
  const ELT r = map_length(RUS);
  if (L_s->vtype == ATOMIC_TYPE) {
    const ELT lid = L_s->vvalue;
    // An atomic L_s is a single LID or 0. A LID beyond RUS is treated like 0 and gives the empty
    // set.
    const EID e = lid == 0 || lid > r ? 0 : map_get(RUS, lid);
    ColTemp one(db);
    vec_atomic(one, e);
    if (e == 0)
      vec_atomic(E_s, 0);
    else
      bit_boolop(E_s, one, S, BOOL_AND);
    return;
  }
  const BITS nL = bit_ones(L_s), nS = bit_ones(S);
  ColTemp X(db), L(db);
  // A selection under two thirds the size of L_s: its own members are taken to LIDs, cut with L_s
  // and taken back, so that the mappings cost the selection and not L_s.
  if (15 * nS < 10 * nL) {
    euv_current("val_dom_L2E", EUV, RUS);
    ColTemp S1(db);
    bit_boolop(S1, S, RSV, BOOL_AND);
    bit_cntndx(X, RSV, S1, 0);
    col_map2bit(L, EUV, X);
    bit_boolop(L, L, L_s, BOOL_AND);
    col_map2bit(E_s, RUS, L);
  } else if (2 * nL >= r) {
    // At least half of the LIDs are wanted, so the unwanted ones are mapped and removed from RSV.
    // With 100 LIDs, 60 wanted and 50 selected, 750 < 600 fails and 120 >= 100 holds: 40 LIDs are
    // mapped in place of 60.
    all_positions(L, r);
    bit_boolop(L, L, L_s, BOOL_ANDNOT);
    col_map2bit(X, RUS, L);
    bit_boolop(E_s, RSV, X, BOOL_ANDNOT);
    bit_boolop(E_s, E_s, S, BOOL_AND);
  } else {
    col_map2bit(E_s, RUS, L_s);
    bit_boolop(E_s, E_s, S, BOOL_AND);
  }
}

// Replaces the entities in E_s by their LIDs in place. The count returned is of rows that end as
// 0, whether they were null before or hold an entity outside the domain.
ELT val_dom_E2L(CVID E_s, CVID RSV, CVID EUV, CVID RUS) {
  euv_current("val_dom_E2L", EUV, RUS);
  if (map_length(E_s) > 0xA00000) map_rah(E_s, nullptr, 0, 0);
  return cast_T2E(E_s, RSV, EUV);
}

// Turns E_s in place from entities into value ids by composing EUV and VUV. The result is the
// count of rows left 0 after the entity step; rows that were null on entry are part of it, so a
// caller looking for missing entities must subtract them.
ELT val_dom_E2V(CVID E_s, CVID RSV, CVID EUV, CVID RUS, CVID VUV) {
  euv_current("val_dom_E2V", EUV, RUS);
  const uint32_t db = E_s->dbcnum;
  const uint64_t n = map_length(E_s), r = map_length(RUS);
  const ValLimits& L = val_limits;
  ELT zeros = 0;
  if (n > L.e2v_few_rows && n * L.e2v_ratio < r) {
    // Few rows against a large domain: EUV and VUV are first cut down to the entities and then the
    // LIDs that occur in E_s, so the two casts work with small tables.
    e2v_route = 1;
    ColTemp D(db), X(db), LD(db);
    map2bit(D, E_s);
    bit_boolop(D, D, RSV, BOOL_AND);
    bit_cntndx(X, RSV, D, 0);
    map_sel(LD, EUV, X);
    // After this cast E_s holds LIDs, and D is rebuilt from them below, because VUV is indexed by
    // LID and not by entity.
    zeros = cast_T2E(E_s, D, LD);
    map2bit(D, E_s);
    map_sel(LD, VUV, D);
    cast_T2E(E_s, D, LD);
  } else if (n / L.e2v_ratio > r) {
    // Many rows per domain value: EUV and VUV are joined once in a copy, at the cost of the
    // domain, and the rows then need one cast where route 3 needs two. The copy keeps the domain's
    // own EUV unchanged.
    e2v_route = 2;
    ColTemp C(db), A(db);
    vec_copy(C, EUV);
    all_positions(A, r);
    cast_T2E(C, A, VUV);
    zeros = cast_T2E(E_s, RSV, C);
  } else {
    // Neither extreme: entity to LID, then LID to value id, each over the rows with the full
    // tables.
    e2v_route = 3;
    ColTemp A(db);
    zeros = cast_T2E(E_s, RSV, EUV);
    all_positions(A, r);
    cast_T2E(E_s, A, VUV);
  }
  return zeros;
}

// Rebuilds EUV for the entities E_s from RUS: the LIDs whose entity is in E_s are picked, and the
// map from them to their entities is inverted. Returns 0 or the code that stopped it.
uint32_t val_dom_genEUV(CVID EUV, CVID RUS, CVID E_s) {
  const uint32_t db = EUV->dbcnum;
  const uint64_t r = map_length(RUS);
  const BITS ne = bit_ones(E_s);
  ColTemp A(db), Ls(db), Ents(db);
  all_positions(A, r);
  const uint32_t took = r > 0x100000 ? col_bigbuf_alloc(db, r / 4, 0) : 0;
  uint32_t stop = map2bit_val(Ls, A, RUS, A, E_s);
  // Given back before the stop code is looked at, so both ways out leave the buffer free.
  if (took) col_bigbuf_free(db);
  if (stop == 0 && col_abort(db)) stop = COL_DEADLINE;
  if (stop != 0) {
    // Even when stopped, EUV gets as many entries as E_s has members; its contents are then not a
    // usable mapping.
    map_createf(EUV, ne, 0, 4);
    return stop;
  }
  map_sel(Ents, RUS, Ls);
  map_inverse(EUV, E_s, Ls, Ents);
  return 0;
}

// ---- The value writer ----

void val_dom_putopen(VALINFO* vi, uint32_t dtype, ELT srclen, CVID vals, CVID svec, CNUM* numbuf) {
  // The children stand in the order of a domain's value store: 1 the map from row to value id, 2
  // SDV, 3 LOV. The references taken here stay held until val_dom_putclose releases them.
  c_create(vals, 3);
  VID V_s = vec_get(vals, 1), SDV = vec_get(vals, 2), LOV = vec_get(vals, 3);
  map_create(V_s, srclen, 4);
  vs_create(nullptr, LOV, SDV, 0);
  *vi = VALINFO{};
  vi->numf = dtype >= DT_NUMSTR && dtype <= 168 ? 1 : 0;
  // numbuf and svec are kept by pointer. The caller refills one of them before each
  // val_dom_putnext, and they have to live until the writer is closed.
  vi->numbuf = numbuf;
  vi->vals = vals;
  vi->strvec = svec;
  vi->ctxvals = vals->ctxreg;
  vi->ctxV_s = V_s->ctxreg;
  vi->ctxLOV = LOV->ctxreg;
  vi->ctxSDV = SDV->ctxreg;
  // An empty map is not opened; val_dom_putclose makes the same test through the map's length, so
  // open and close stay paired.
  if (srclen) mreg_open(vi->ctxV_s);
  vs_open(nullptr, vi->ctxLOV, vi->ctxSDV);
}

// Stores the value now in numbuf or strvec under the next value id and enters that id at row elt.
// Equal values are not merged here: two rows with the same value get two ids.
void val_dom_putnext(VALINFO* vi, ELT elt) {
  vi->val_id++;
  mreg_putnext(vi->ctxV_s, elt, vi->val_id);
  const uint8_t* p;
  uint32_t len;
  // Declared outside the branch because p points into it until vs_put has returned.
  std::string bytes;
  if (vi->numf) {
    p = vi->numbuf;
    len = static_cast<uint32_t>(std::strlen(reinterpret_cast<const char*>(vi->numbuf)));
  } else {
    bytes = byte_value(vi->strvec);
    p = reinterpret_cast<const uint8_t*>(bytes.data());
    len = static_cast<uint32_t>(bytes.size());
  }
  if (vs_put(nullptr, vi->ctxLOV, vi->ctxSDV, vi->val_id, p, len) != 0)
    cor::error("val_dom_putnext(): value of %u bytes\n", len);
  vi->maxlen = std::max(vi->maxlen, len);
}

void val_dom_putclose(VALINFO* vi) {
  // The vectors are fetched from the contexts before closing, as they are needed for the releases
  // that follow and the contexts are the writer's only way to them.
  VID V_s = vi->ctxV_s->base_vec, SDV = vi->ctxSDV->base_vec, LOV = vi->ctxLOV->base_vec;
  if (map_length(V_s)) mreg_close(vi->ctxV_s);
  vs_close(nullptr, vi->ctxLOV, vi->ctxSDV);
  vec_release(LOV);
  vec_release(SDV);
  vec_release(V_s);
  vi->ctxV_s = vi->ctxLOV = vi->ctxSDV = nullptr;
}

// The content of a byte vector; another vector type gives an empty string. The text begins 4 bytes
// into the block and physlen counts one byte more than the text, hence n - 1.
std::string byte_value(CVID v) {
  if (v->vtype != BYTE_TYPE) return {};
  VHDR* h = getaddr(v);
  const char* b = reinterpret_cast<const char*>(h) + 4;
  const UINT n = v->physlen;
  std::string s(b, n ? n - 1 : 0);
  freeaddr(v);
  return s;
}

// ---- Values of a map of entities ----

namespace {

// A decimal as text in free form, without the sign's blank.
std::string ctml_text(const CNUM* num) {
  char txt[96];
  if (ctml2asc(txt, num, 0, 0) & MS_UNDEF) return {};
  const char* p = txt;
  while (*p == ' ') p++;
  return p;
}

bool is_string_type(uint32_t t) { return t >= 169 && t <= DT_UTF8C; }

}  // namespace

// Fetches the value of each entity in E_s and writes it to vals: as a map of entities when dtype
// is value-coded, otherwise through the value writer. Returns 0 for a map, the longest value's
// length for stored values, or an error code. With a stored source, E_s itself is overwritten by
// value ids, so callers pass a map they can spare.
int val_dom_get(CVID vals, CID sdom, CVID E_s, uint32_t dtype, uint32_t stype, uint32_t errf) {
  const uint32_t db = vals->dbcnum;
  const ELT n = map_length(E_s);
  const bool mapdst = dtype == 0 || dtype == DT_NATURAL || dtype == DT_INTEGER;
  const uint64_t dbias = col_bias(dtype);
  const bool coded = sdom == 0 || stype == DT_NATURAL || stype == DT_INTEGER;
  const uint64_t sbias = col_bias(stype);

  // The source's stored values, reached by value id.
  ColOpen dom(db, coded ? 0 : sdom, 0x3D);
  VID LOV = nullptr, SDV = nullptr;
  if (!coded) {
    const CSTATS& c = dom.cs;
    ColTemp nulls(db);
    // Nulls already in E_s are counted first. Only zeros beyond that number are entities the
    // source domain does not hold, and errf makes those an error.
    const ELT zeros0 = map_nulls(nulls, E_s);
    ELT zeros;
    // Without a value index the LID is the value id, so the EUV step suffices; otherwise VUV has
    // to be applied as well.
    if (c.cflag & 0x10) {
      zeros = cast_T2E(E_s, c.RSV, c.EUV);
    } else {
      VID VUV = vec_get(c.VSV, 1);
      const uint32_t took = col_remap_alloc(db, n, map_maxesiz(E_s) == 8);
      zeros = val_dom_E2V(E_s, c.RSV, c.EUV, c.RUS, VUV);
      if (took) col_bigbuf_free(db);
      vec_release(VUV);
    }
    if (errf && zeros > zeros0) cor::error("val_dom_get(): missing EIDs: %lu\n", static_cast<unsigned long>(zeros - zeros0));
    LOV = vec_get(c.VSV, 3);
    SDV = vec_get(c.VSV, 2);
    vs_open(nullptr, LOV->ctxreg, SDV->ctxreg);
  }

  CNUM num[XCNUM_LEN + 8];
  ColTemp strvec(db);
  VALINFO vi{};
  if (mapdst) {
    map_create(vals, n, 4);
    if (n) mreg_open(vals->ctxreg);
  } else {
    val_dom_putopen(&vi, dtype, n, vals, strvec, num);
  }
  if (n) mreg_open(E_s->ctxreg);
  int rc = 0;
  for (ELT row = 1; row <= n && rc == 0; row++) {
    // The deadline sets rc and leaves the loop rather than returning, so that the maps, the writer
    // and the store below are closed on this path too.
    if (row % poll_stride == 0 && col_abort(db)) {
      rc = COL_DEADLINE;
      break;
    }
    const MVAL e = mreg_next(E_s->ctxreg, row);
    // The row is passed over and stays without an entry in vals, which keeps null rows null.
    if (e == 0) continue;
    // The source value: a decimal in num, or bytes in text.
    std::string text;
    bool isnum = true;
    if (coded) {
      if (stype == DT_INTEGER)
        slb2ctml(num, static_cast<int64_t>(e) - static_cast<int64_t>(BIAS_INTEGER));
      else
        ulb2ctml(num, e - sbias);
    } else {
      const VSVAL v = vs_next(nullptr, LOV->ctxreg, SDV->ctxreg, e);
      if (is_string_type(stype)) {
        text.assign(reinterpret_cast<const char*>(v.ptr), v.len);
        isnum = false;
      } else {
        // The stored decimal is copied with its length because it has no terminator of its own to
        // rely on; num gets one here.
        const uint32_t k = std::min<uint32_t>(v.len, 27);
        std::memcpy(num, v.ptr, k);
        num[k] = 0;
      }
    }
    if (is_string_type(dtype)) {
      if (isnum) text = ctml_text(num);
      str_asc2byte(strvec, text.data(), static_cast<UINT>(text.size()));
      // row is the position in vals, not a count of values, so skipped nulls leave gaps in the row
      // map while value ids stay consecutive.
      val_dom_putnext(&vi, row);
      continue;
    }
    if (!isnum) {
      char buf[129];
      const size_t k = std::min<size_t>(text.size(), 128);
      std::memcpy(buf, text.data(), k);
      buf[k] = 0;
      // Text that is no number becomes the empty decimal. A map destination then gets COL_NODIGITS
      // from the conversion below, while a stored one receives the empty value.
      if (asc2ctml(num, buf) & MS_UNDEF) num[0] = 0;
    }
    if (!mapdst) {
      val_dom_putnext(&vi, row);
      continue;
    }
    EID ent = 0;
    const int cv = dbias == BIAS_INTEGER ? col_ctml2int(&ent, num) : col_ctml2uint(&ent, num, static_cast<uint32_t>(dbias));
    // A cut fraction counts as a failure as well: 2.5 leaves the row null, or ends the fetch when
    // errf is set, and is not stored as 2.
    if (cv != 0) {
      if (errf) rc = cv;
      continue;
    }
    mreg_putnext(vals->ctxreg, row, ent);
  }
  if (n) mreg_close(E_s->ctxreg);
  if (mapdst) {
    if (n) mreg_close(vals->ctxreg);
  } else {
    val_dom_putclose(&vi);
  }
  if (!coded) {
    vs_close(nullptr, LOV->ctxreg, SDV->ctxreg);
    vec_release(SDV);
    vec_release(LOV);
  }
  if (rc) return rc;
  return mapdst ? 0 : static_cast<int>(vi.maxlen);
}

// ---- One value, and retrieval into fixed-length fields ----

namespace {

constexpr uint32_t DOM_NOINDEX = 0x10, DOM_DIRTY = 0x20;
constexpr int64_t DOM_NOTIN = -801;

// At most flen bytes of the text into the field; a NUL follows when fewer
// were written.
uint64_t put_field(char* field, const char* p, uint64_t len, uint64_t flen) {
  const uint64_t n = std::min(len, flen);
  if (n) std::memcpy(field, p, n);
  // A field filled to its end has no terminator. With flen 5, "abc" is followed by a NUL, while
  // "abcdefg" leaves "abcde" and nothing after it.
  if (n < flen) field[n] = 0;
  return n;
}

// The decimal digits of entity - bias (signed for the 32-bit form).
std::string coded_text(EID e, uint64_t bias) {
  char t[24];
  if (bias == BIAS_INTEGER)
    std::snprintf(t, sizeof t, "%ld", static_cast<long>(static_cast<int64_t>(e) - static_cast<int64_t>(bias)));
  else
    std::snprintf(t, sizeof t, "%lu", static_cast<unsigned long>(e - bias));
  return t;
}

// The bias of a value-coded domain's texts: 0 for all entity numbers.
uint64_t coded_bias(const CSTATS* dom) {
  if (dom == nullptr) return 0;
  return dom->ctype == DT_INTEGER ? BIAS_INTEGER : BIAS_NATURAL;
}

// The text of a stored value: numeric types from at most 28 stored bytes.
std::string stored_text(const VSVAL& v, uint32_t vtype) {
  if (is_string_type(vtype)) return std::string(reinterpret_cast<const char*>(v.ptr), v.len);
  CNUM num[32];
  const uint32_t k = std::min<uint32_t>(v.len, 28);
  std::memcpy(num, v.ptr, k);
  num[k] = 0;
  if (vtype == DT_NUMSTR) return ctml_text(num);
  char out[96] = {};
  // A date that cannot be turned into text comes out as the empty string, the same as an empty
  // value.
  if (vtype == 168 ? dtv2asc(out, num) : dt2asc(out, num, nullptr, 4)) return {};
  return out;
}

// The value store of an open domain, read by value id.
struct StoreReader {
  VID LOV, SDV;
  // Opening takes two child references and a read session; the destructor ends the session before
  // it releases the vectors it runs on. Copying is deleted since a copy would close and release
  // them twice.
  explicit StoreReader(const CSTATS* d) : LOV(vec_get(d->VSV, 3)), SDV(vec_get(d->VSV, 2)) {
    count = vs_open(nullptr, LOV->ctxreg, SDV->ctxreg);
  }
  ~StoreReader() {
    vs_close(nullptr, LOV->ctxreg, SDV->ctxreg);
    vec_release(SDV);
    vec_release(LOV);
  }
  StoreReader(const StoreReader&) = delete;
  StoreReader& operator=(const StoreReader&) = delete;
  VSVAL get(ELT vid) const { return vs_next(nullptr, LOV->ctxreg, SDV->ctxreg, vid); }
  ELT count = 0;
};

}  // namespace

// Converts the value to its entity, which needs no search. COL_NOEID means that the value has no
// exact entity here (null, empty, not a number, fractional, out of range), 0 that it has one which
// the domain lacks. With a null dom the entity is returned unchecked.
EID qbd_dom_find1(uint32_t db, CSTATS* dom, const VAL* value, uint64_t bias, uint32_t insertf) {
  if (value->val == nullptr || value->len == 0) return COL_NOEID;
  char buf[129];
  const size_t n = std::min<uint64_t>(value->len, 128);
  std::memcpy(buf, value->val, n);
  buf[n] = 0;
  CNUM num[XCNUM_LEN + 8];
  if (asc2ctml(num, buf) & MS_UNDEF) return COL_NOEID;
  EID e = 0;
  const int rc = bias == BIAS_INTEGER ? col_ctml2int(&e, num) : col_ctml2uint(&e, num, static_cast<uint32_t>(bias));
  if (rc != 0) return COL_NOEID;
  if (dom == nullptr || bit_pos2cnt(dom->RSV, e) != 0) return e;
  if (!insertf) return 0;
  bit_setclr(dom->RSV, e, 1);
  // The flag is written to the column once and mirrored in the open statistics, so later additions
  // through the same CSTATS skip that call.
  if (!(dom->cflag & DOM_DIRTY)) {
    col_set_flagbit(db, dom->self, DOM_DIRTY);
    dom->cflag |= DOM_DIRTY;
  }
  return e;
}

// The length of the text copied, or DOM_NOTIN. A null buf turns the call into a membership test
// answered with 0. Unlike val_dom_get1, no NUL is added, so the caller depends on the returned
// length.
int64_t qbd_dom_get1(uint32_t, CSTATS* dom, EID entity, void* buf, uint64_t flen) {
  if (entity == 0 || entity > COL_MAXEID || (dom != nullptr && bit_pos2cnt(dom->RSV, entity) == 0)) return DOM_NOTIN;
  if (buf == nullptr) return 0;
  const std::string t = coded_text(entity, coded_bias(dom));
  const uint64_t k = std::min<uint64_t>(t.size(), flen);
  std::memcpy(buf, t.data(), k);
  return static_cast<int64_t>(k);
}

EID val_dom_find1(uint32_t db, CSTATS* dom, const VAL* value, uint32_t insertf) {
  if (value->val == nullptr) return COL_NOEID;
  VAL v = *value;
  CNUM num[XCNUM_LEN + 8];
  if (dom->ctype >= DT_NUMSTR && dom->ctype <= 168) {
    // A non-empty text that does not convert cannot be a value of the
    // domain; the empty one is searched as its type's empty decimal.
    if (val_num_convert(num, dom->ctype, value->val, static_cast<uint32_t>(std::min<uint64_t>(value->len, 128))) != 0 &&
        value->len != 0)
      return COL_NOEID;
    // From here v points into the local num, and comparisons run on the decimal's bytes, so texts
    // that convert to the same decimal find the same value.
    v = VAL{std::strlen(reinterpret_cast<const char*>(num)), num};
  }
  // Finding or adding: the trie's insertion pass answers a value it holds
  // without writing, so a search before it would walk the trie twice for
  // a new value (in a large domain the walk is the cost of an insert).
  if (insertf && !(dom->cflag & DOM_NOINDEX)) return val_dom_add1(db, dom, &v);
  EID e = 0;
  if (dom->cflag & DOM_NOINDEX) {
    // No trie: the store's slots are the LIDs.
    const StoreReader s(dom);
    // Reads the store slot by slot until the value turns up, so the cost grows with the domain.
    // The loop stops at the shorter of store and RUS, since a slot past RUS has no entity.
    for (ELT lid = 1; lid <= s.count && lid <= map_length(dom->RUS); lid++) {
      const VSVAL x = s.get(lid);
      if (x.len == v.len && (v.len == 0 || std::memcmp(x.ptr, v.val, v.len) == 0)) {
        e = map_get(dom->RUS, lid);
        break;
      }
    }
  } else {
    ColTemp L(db);
    const VSVAL crit{v.val, static_cast<uint32_t>(v.len)};
    str_find_cc(L, dom->VSV, dom->VXV, &crit, STR_EQ_LIT);
    const BITS hits = bit_ones(L);
    if (hits > 1) return COL_NOEID;
    const POSN lid = hits ? bit_index2(L, 1) : 0;
    if (lid != 0 && lid <= map_length(dom->RUS)) e = map_get(dom->RUS, lid);
  }
  // An insert reaches this point only for a domain without an index, after the scan has shown that
  // the value is not there.
  if (e != 0 || !insertf) return e;
  return val_dom_add1(db, dom, &v);
}

EID val_dom_find1(uint32_t db, CSTATS* dom, const VAL* value) { return val_dom_find1(db, dom, value, 0); }

int64_t val_dom_get1(uint32_t, CSTATS* dom, EID entity, void* buf, uint64_t flen) {
  euv_current("val_dom_get1", dom->EUV, dom->RUS);
  const BITS k = entity == 0 || entity > COL_MAXEID ? 0 : bit_pos2cnt(dom->RSV, entity);
  if (k == 0) return DOM_NOTIN;
  if (buf == nullptr) return 0;
  // The ordinal in RSV leads to the LID and, with an index, VUV to the value id. If the entity is
  // the third member, EUV[3] is 5 and VUV[5] is 9, then value 9 is read. An empty VUV means that
  // LID and value id are the same number.
  ELT vid = map_get(dom->EUV, k);
  if (!(dom->cflag & DOM_NOINDEX)) {
    VID VUV = vec_get(dom->VSV, 1);
    if (map_length(VUV) != 0) vid = map_get(VUV, vid);
    vec_release(VUV);
  }
  const StoreReader s(dom);
  const std::string t = stored_text(s.get(vid), dom->ctype);
  return static_cast<int64_t>(put_field(static_cast<char*>(buf), t.data(), t.size(), flen));
}

int64_t qbd_dom_retrieve(CVID E_s, CSTATS* dom, void* buf, uint64_t tlen, uint64_t flen) {
  const ELT n = map_length(E_s);
  const uint64_t bias = coded_bias(dom);
  auto* out = static_cast<char*>(buf);
  if (n) mreg_open(E_s->ctxreg);
  for (ELT row = 1; row <= n; row++) {
    const MVAL e = mreg_next(E_s->ctxreg, row);
    const std::string t = e == 0 ? std::string() : coded_text(e, bias);
    // Row 3 with tlen 10 starts at byte 20. flen must not exceed tlen, or a long text would run
    // into the next row's field. A null row is written as an empty text.
    put_field(out + (row - 1) * tlen, t.data(), t.size(), flen);
  }
  if (n) mreg_close(E_s->ctxreg);
  return 0;
}

// Overwrites E_s with value ids and then writes the text of each row. Entities the domain lacks
// become 0 and come out as empty fields, not to be told apart from nulls.
int64_t val_dom_retrieve(CVID E_s, CSTATS* dom, void* buf, uint64_t tlen, uint64_t flen) {
  const uint32_t db = E_s->dbcnum;
  const ELT n = map_length(E_s);
  if (dom->cflag & DOM_NOINDEX) {
    cast_T2E(E_s, dom->RSV, dom->EUV);
  } else {
    VID VUV = vec_get(dom->VSV, 1);
    const uint32_t took = col_remap_alloc(db, n, map_maxesiz(E_s) == 8);
    val_dom_E2V(E_s, dom->RSV, dom->EUV, dom->RUS, VUV);
    if (took) col_bigbuf_free(db);
    vec_release(VUV);
  }
  auto* out = static_cast<char*>(buf);
  const StoreReader s(dom);
  if (n) mreg_open(E_s->ctxreg);
  for (ELT row = 1; row <= n; row++) {
    const MVAL vid = mreg_next(E_s->ctxreg, row);
    const std::string t = vid == 0 ? std::string() : stored_text(s.get(vid), dom->ctype);
    put_field(out + (row - 1) * tlen, t.data(), t.size(), flen);
  }
  if (n) mreg_close(E_s->ctxreg);
  return 0;
}

// ---- Conditions on value-coded domains ----

namespace {

// v = the positions lo..hi (none when hi < lo).
void set_range(CVID v, EID lo, EID hi) {
  // The clamps let callers pass v - 1 or v + 1 without testing the ends: v = 1 gives 1..0 and v =
  // COL_MAXEID gives a start beyond the end, both the empty set. bit_mask takes a count, so 5..9
  // is passed as 5 and 5.
  if (lo == 0) lo = 1;
  if (hi > COL_MAXEID) hi = COL_MAXEID;
  if (hi < lo)
    vec_atomic(v, 0);
  else
    bit_mask(v, lo, hi - lo + 1);
}

// v = the range of a comparison 1309-1316 with the least m and greatest M
// of a set, up to top; false for another code.
bool set_range_cc(CVID v, uint32_t op, uint64_t m, uint64_t M, uint64_t top) {
  if (op < 1309 || op > 1316) return false;
  // The codes come in pairs, the first measured against the least member and the second against
  // the greatest. With m = 4, M = 9 and top = 20, 1312 gives 1..8 and 1313 gives 5..20.
  const uint64_t x = (op - 1309) % 2 ? M : m;
  switch (op) {
    case 1309: case 1310: set_range(v, 1, x); break;
    case 1311: case 1312: set_range(v, 1, x - 1); break;
    case 1313: case 1314: set_range(v, x + 1, top); break;
    default: set_range(v, x, top);
  }
  return true;
}

// E_s = U and R; a null U stands for every entity number.
void keep_in(CVID E_s, CVID U, CVID R) {
  if (U == nullptr)
    set_assign(E_s, R);
  else
    bit_boolop(E_s, U, R, BOOL_AND);
}

}  // namespace

// Answers a comparison by arithmetic on entities, since their order is the order of the numbers,
// then cuts the range with the domain and the selection. E_s is cleared before the values are
// converted, so an error leaves it empty; it must not be the vector passed as sel.
int qbd_dom_find_cc(CVID E_s, CSTATS* dom, CVID sel, uint32_t domop, VALS* vals) {
  const uint32_t db = E_s->dbcnum;
  ColTemp Ut(db), R(db);
  VID U = nullptr;
  if (dom != nullptr && sel != nullptr) {
    bit_boolop(Ut, dom->RSV, sel, BOOL_AND);
    U = Ut;
  } else if (dom != nullptr || sel != nullptr) {
    U = dom != nullptr ? dom->RSV : sel;
  }
  vec_atomic(E_s, 0);
  if (domop < 1281 || domop > 1295) return 0;
  const uint64_t bias = dom == nullptr ? 0 : col_bias(dom->ctype);
  const bool list = domop == 1287 || domop == 1288;
  const uint32_t want = list ? vals->argc : domop >= 1289 && domop <= 1293 ? 2 : 1;
  const uint32_t n = std::min(want, vals->argc);
  std::vector<EID> ents(n, 0);
  for (uint32_t k = 0; k < n; k++) {
    const VAL& v = vals->u.vals[k];
    // A missing value stays entity 0, which the branches below treat as null: lists drop it,
    // comparisons with it match nothing.
    if (v.len == 0 || v.val == nullptr) continue;
    const auto* t = reinterpret_cast<const char*>(v.val);
    const uint32_t len = static_cast<uint32_t>(std::min<uint64_t>(v.len, 128));
    const int rc = bias == BIAS_INTEGER ? col_asc2int(&ents[k], t, len)
                                        : col_asc2uint(&ents[k], t, len, static_cast<uint32_t>(bias));
    if (rc < 0) return rc;
  }
  if (list || domop == 1281 || domop == 1282 || domop == 1294 || domop == 1295) {
    std::vector<BITS> given;
    for (const EID e : ents)
      if (e != 0) given.push_back(e);
    const bool neg = domop == 1282 || domop == 1288 || domop == 1295;
    // A null compares with nothing; a list skips it.
    if (!list && given.empty()) return 0;
    // The entities are put in ascending order without duplicates before they are handed over as
    // set positions; the value list comes in the caller's order.
    std::sort(given.begin(), given.end());
    given.erase(std::unique(given.begin(), given.end()), given.end());
    cast_int2bit(R, given.data(), static_cast<UINT>(given.size()), 0);
    if (!neg) {
      keep_in(E_s, U, R);
    } else {
      ColTemp A(db);
      // With neither domain nor selection there is no set to subtract from, so the full entity
      // range is built for the complement.
      if (U == nullptr) set_range(A, 1, COL_MAXEID);
      bit_boolop(E_s, U == nullptr ? static_cast<VID>(A) : U, R, BOOL_ANDNOT);
    }
    return 0;
  }
  const EID v = ents[0], w = n > 1 ? ents[1] : 0;
  if (v == 0 || (domop >= 1289 && w == 0)) return 0;
  switch (domop) {
    case 1283: set_range(R, 1, v); break;
    case 1284: set_range(R, 1, v - 1); break;
    case 1285: set_range(R, v + 1, COL_MAXEID); break;
    case 1286: set_range(R, v, COL_MAXEID); break;
    case 1289: set_range(R, v, w); break;
    case 1290: set_range(R, v, w - 1); break;
    case 1291: set_range(R, v + 1, w); break;
    case 1292: set_range(R, v + 1, w - 1); break;
    default:  // 1293
      // Outside v..w. When w < v nothing lies between the bounds, so the whole range qualifies.
      // Otherwise two pieces are joined: 5 and 8 give 1..4 and 9..COL_MAXEID.
      if (w < v) {
        set_range(R, 1, COL_MAXEID);
      } else {
        ColTemp hi(db);
        set_range(R, 1, v - 1);
        set_range(hi, w + 1, COL_MAXEID);
        bit_boolop(R, R, hi, BOOL_OR);
      }
  }
  keep_in(E_s, U, R);
  return 0;
}

int qbd_dom_select_cc(CVID E_s, CSTATS* dom, VALS* vals, uint32_t domop) {
  EID m = 0, M = 0;
  for (uint32_t k = 0; k < vals->argc; k++) {
    const EID e = vals->u.eids[k];
    // Zero and oversized entries are ignored. The rest count even when the domain lacks them,
    // because in a value-coded domain an entity can be compared without being a member.
    if (e == 0 || e > COL_MAXEID) continue;
    m = m == 0 ? e : std::min(m, e);
    M = std::max(M, e);
  }
  vec_atomic(E_s, 0);
  if (m == 0) return 0;
  ColTemp R(E_s->dbcnum);
  if (!set_range_cc(R, domop, m, M, COL_MAXEID)) return 0;
  keep_in(E_s, dom == nullptr ? nullptr : dom->RSV, R);
  return 0;
}

// ---- Conditions on stored-value domains ----

namespace {

constexpr int DOM_REGEX_BAD = -824, DOM_REGEX_FAILED = -825;

// The trie condition of each code 1281..1306.
constexpr UINT ccode2scode[26] = {4, 3, 5, 1, 2, 6, 4, 4, 6, 6, 2, 2, 1, 4, 3, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18};

// A search value: numeric texts as their decimal (false: it does not
// convert, so nothing matches it).
struct Crit {
  CNUM num[XCNUM_LEN + 8];
  VSVAL v{};
  // For numeric types v points into this object's own num, so a Crit must stay where it is after
  // prepare: copying or moving it would leave v on the old buffer. val_dom_find_cc sizes its
  // vector before preparing.
  bool prepare(uint32_t vtype, const VAL& in) {
    if (vtype < DT_NUMSTR || vtype > 168) {
      v = VSVAL{in.val, static_cast<uint32_t>(in.len)};
      return true;
    }
    const uint32_t len = static_cast<uint32_t>(std::min<uint64_t>(in.len, 128));
    if (val_num_convert(num, vtype, in.val, len) != 0 && in.len != 0) return false;
    v = VSVAL{num, static_cast<uint32_t>(std::strlen(reinterpret_cast<const char*>(num)))};
    return true;
  }
};

// find_in_chunks over parts workers: the chunks of the candidates within
// first .. last gathered, then taken in turn by the workers, each reading
// the store through its own session; the answer appended in chunk order.
int find_in_parts(CVID L, const CSTATS* d, const VSVAL& crit, UINT cond, ELT first, ELT last, uint64_t step,
                  uint32_t parts) {
  const uint32_t db = L->dbcnum;
  const bool ne = cond == STR_NE;
  std::vector<uint32_t> below, above;  // for NOT, candidates outside the range: kept
  std::vector<std::vector<uint32_t>> chunks(1);
  set_runs(L, [&](POSN s, ELT len) {
    // The runs are split into chunks of at most step ids. Ids are held in 32 bits, which is why
    // the caller takes this route only when the LID count is below 0xFFFFFFFF.
    for (POSN id = s; id < s + len; id++) {
      if (id < first || id > last) {
        if (ne) (id < first ? below : above).push_back(static_cast<uint32_t>(id));
        continue;
      }
      if (chunks.back().size() >= step) chunks.emplace_back();
      chunks.back().push_back(static_cast<uint32_t>(id));
    }
  });
  std::vector<std::vector<uint32_t>> found(chunks.size());
  // Hands out chunk numbers. A number goes to one worker, which alone writes found[k], so the
  // result lists need no lock.
  std::atomic<size_t> taken{0};
  std::atomic<int> failed{0};
  const int rc = col_run_parts(db, parts, [&](uint32_t wdb, uint32_t) -> int {
    std::optional<ColOpen> w;
    VID vsv = d->VSV, vxv = d->VXV;
    // A worker on another database number opens the domain for itself; the one on the caller's
    // number uses the vectors already open.
    if (wdb != db) {
      w.emplace(wdb, d->self, 0x60);
      vsv = w->cs.VSV;
      vxv = w->cs.VXV;
    }
    ColTemp C(wdb), M(wdb);
    std::vector<BITS> ids, kept;
    for (size_t k; (k = taken.fetch_add(1, std::memory_order_relaxed)) < chunks.size();) {
      const std::vector<uint32_t>& c = chunks[k];
      if (c.empty()) continue;
      ids.assign(c.begin(), c.end());
      cast_int2bit(C, ids.data(), static_cast<UINT>(ids.size()), 0);
      vec_copy(M, C);
      const int r = str_find_cc(M, vsv, vxv, &crit, ne ? STR_EQ : cond);
      if (r == STR_REGEX_BAD) return DOM_REGEX_BAD;
      // Noted but not final: the remaining chunks are still searched, and the code is returned
      // after the answer has been put into L.
      if (r == STR_REGEX_FAILED) failed.store(DOM_REGEX_FAILED);
      if (ne)
        bit_boolop(M, C, M, BOOL_ANDNOT);
      else
        bit_boolop(M, M, C, BOOL_AND);
      // M has just been cut to the chunk's candidates, so room for as many ids as the chunk has is
      // enough.
      kept.resize(ids.size());
      const BITS got = bit_positions(M, kept.data(), static_cast<BITS>(kept.size()));
      found[k].assign(kept.begin(), kept.begin() + static_cast<ptrdiff_t>(got));
      if (col_abort(wdb)) return COL_DEADLINE;
    }
    return 0;
  });
  if (rc != 0) return rc;
  ColTemp out(db);
  std::vector<BITS> answer;
  bool started = false;
  const auto append = [&](const std::vector<uint32_t>& ids) {
    answer.assign(ids.begin(), ids.end());
    if (answer.empty()) return;
    cast_int2bit(out, answer.data(), static_cast<UINT>(answer.size()), started ? 1 : 0);
    started = true;
  };
  // Below the range, the chunks in order, above it: the ids reach cast_int2bit ascending,
  // whichever worker finished first. The first call builds the set and later ones append to it.
  append(below);
  for (const std::vector<uint32_t>& f : found) append(f);
  append(above);
  set_assign(L, out);
  return failed.load();
}

// L = the candidates of L meeting cond, searched find_chunk candidates at a
// time with the deadline polled between chunks. A pattern that must not
// match is matched, and the chunk's candidates less the matches kept: the
// trie's complement runs over every LID, also those of other chunks. Only
// the LIDs a pattern's literal prefix leaves are searched (the trie finds
// them once; a prefix alone is answered by them), so a prefix costs its
// matches, not the domain. The candidates are read once, in order, and the
// answer appended chunk by chunk: no pass over all of them per chunk.
int find_in_chunks(CVID L, const CSTATS* d, const VSVAL& crit, UINT cond) {
  const uint32_t db = L->dbcnum;
  // A limit of 0 is raised to 1; otherwise the chunk size could not serve as a step.
  const uint64_t r = d->rus_len, step = std::max<uint64_t>(val_limits.find_chunk, 1);
  ELT first = 1, last = r;
  const bool whole = str_find_range(d->VSV, d->VXV, &crit, cond, &first, &last) == 1;
  last = std::min<ELT>(last, r);
  const bool ne = cond == STR_NE;
  // The prefix range is the complete answer here, so no chunk is searched: candidates inside it
  // are kept, or removed when the condition is negated.
  if (whole) {
    ColTemp acc(db), W(db);
    set_range(W, first, last);
    bit_boolop(acc, L, W, ne ? BOOL_ANDNOT : BOOL_AND);
    set_assign(L, acc);
    return 0;
  }
  ColTemp out(db), C(db), M(db);
  std::vector<BITS> chunk, kept, answer;  // answer: ids not yet in out, ascending
  bool started = false;
  auto flush = [&] {
    if (answer.empty()) return;
    cast_int2bit(out, answer.data(), static_cast<UINT>(answer.size()), started ? 1 : 0);
    started = true;
    answer.clear();
  };
  auto append = [&](const BITS* ids, size_t k) {
    answer.insert(answer.end(), ids, ids + k);
    // Ids are collected to 65536 before they are appended to the set, so many small chunks do not
    // each cost an append.
    if (answer.size() >= 65536) flush();
  };
  int failed = 0;
  // The chunk's matches (its candidates less them for NOT) appended.
  auto search = [&]() -> int {
    cast_int2bit(C, chunk.data(), static_cast<UINT>(chunk.size()), 0);
    vec_copy(M, C);
    const int rc = str_find_cc(M, d->VSV, d->VXV, &crit, ne ? STR_EQ : cond);
    if (rc == STR_REGEX_BAD) return DOM_REGEX_BAD;
    if (rc == STR_REGEX_FAILED) failed = DOM_REGEX_FAILED;
    // Prefix ranges and comparisons answer beyond the candidates.
    if (ne)
      bit_boolop(M, C, M, BOOL_ANDNOT);
    else
      bit_boolop(M, M, C, BOOL_AND);
    kept.resize(chunk.size());
    append(kept.data(), bit_positions(M, kept.data(), static_cast<BITS>(kept.size())));
    chunk.clear();
    return col_abort(db) ? COL_DEADLINE : 0;
  };
  const BITS n = bit_onesXL(L);
  // Many candidates: their chunks searched over the workers.
  if (n != 0 && r < 0xFFFFFFFFu) {
    const uint32_t parts = col_mpart_thrcnt(MP_CONVERT, std::min<BITS>(n, last - first + 1), 0, cdata.mop_cnt);
    if (parts > 1) {
      return find_in_parts(L, d, crit, cond, first, last, step, parts);
    }
  }
  if (n != 0) {
    chunk.reserve(static_cast<size_t>(std::min<uint64_t>(n, step)));
    CTXREG* cc = L->ctxreg;
    cc->base_vec = L;
    POSN pos = 0;
    OnesRun runs[512];
    breg_openrunsXL(cc, &pos);
    int rc = 0;
    for (UINT got; rc == 0 && (got = breg_runsXL(cc, &pos, runs, 512)) != 0;) {
      for (UINT u = 0; u < got && rc == 0; u++) {
        POSN id = runs[u].first;
        for (const POSN stop = id + runs[u].count; id < stop && rc == 0; id++) {
          if (id < first || id > last) {
            if (!ne) continue;
            // An id outside the range cannot match, so NOT keeps it. The pending chunk holds
            // smaller ids and has to be answered first, or the answer would lose its ascending
            // order: with 5 and 6 pending, 9 must wait.
            if (!chunk.empty()) rc = search();
            const BITS one = id;
            append(&one, 1);
            continue;
          }
          chunk.push_back(id);
          if (chunk.size() >= step) rc = search();
        }
      }
    }
    breg_closeXL(cc);
    if (rc == 0 && !chunk.empty()) rc = search();
    // Tested after the context has been closed, and before L is assigned, so a stopped search
    // leaves the candidates in L as they were.
    if (rc != 0) return rc;
  }
  flush();
  set_assign(L, out);
  return failed;
}

}  // namespace

int val_dom_find_cc(CVID E_s, CSTATS* dom, CVID sel, uint32_t domop, VALS* vals) {
  const uint32_t db = E_s->dbcnum;
  vec_atomic(E_s, 0);
  if (domop < 1281 || domop > 1306) return 0;
  // The final translation cuts with this set. RSV as the default leaves the answer unrestricted,
  // since the entities of LIDs are members of it.
  CVID S = sel != nullptr ? sel : dom->RSV;
  const uint64_t r = dom->rus_len;
  const bool list = domop == 1287 || domop == 1288;
  const uint32_t n = std::min<uint32_t>(list ? vals->argc : domop >= 1289 && domop <= 1293 ? 2 : 1, vals->argc);
  std::vector<Crit> crit(n);
  for (uint32_t k = 0; k < n; k++)
    if (!crit[k].prepare(dom->ctype, vals->u.vals[k])) return 0;
  if (n == 0 && !list) return 0;
  const UINT cond = ccode2scode[domop - 1281];
  ColTemp L(db), L2(db);
  if (list) {
    for (uint32_t k = 0; k < n; k++) {
      str_find_cc(L2, dom->VSV, dom->VXV, &crit[k].v, STR_EQ);
      bit_boolop(L, L, L2, BOOL_OR);
    }
    if (domop == 1288) {
      // The complement runs over 1..r, the LIDs in existence, and not over entity numbers; L2 is
      // free for reuse here.
      set_range(L2, 1, r);
      bit_boolop(L, L2, L, BOOL_ANDNOT);
    }
  } else if (domop >= 1289 && domop <= 1292) {
    str_find_cc(L, dom->VSV, dom->VXV, &crit[0].v, cond);
    // The lower bound's condition came from the table; 1289 and 1291 include the upper bound, 1290
    // and 1292 exclude it.
    str_find_cc(L2, dom->VSV, dom->VXV, &crit[1].v, domop == 1289 || domop == 1291 ? STR_LE : STR_LT);
    bit_boolop(L, L, L2, BOOL_AND);
  } else if (domop == 1293) {
    // Below the first or above the second. Reversed bounds need no special case: each value then
    // meets at least one of the two conditions, which agrees with qbd_dom_find_cc.
    str_find_cc(L, dom->VSV, dom->VXV, &crit[0].v, STR_LT);
    str_find_cc(L2, dom->VSV, dom->VXV, &crit[1].v, STR_GT);
    bit_boolop(L, L, L2, BOOL_OR);
  } else if (domop <= 1293) {
    str_find_cc(L, dom->VSV, dom->VXV, &crit[0].v, cond);
  } else {
    if (r == 0) return 0;
    // Candidates: the selection's LIDs when it is the smaller.
    if (sel != nullptr && bit_ones(sel) < r) {
      ColTemp S1(db);
      bit_boolop(S1, sel, dom->RSV, BOOL_AND);
      val_dom_E2I(L, dom->RSV, dom->EUV, dom->RUS, S1);
    } else {
      set_range(L, 1, r);
    }
    const int rc = find_in_chunks(L, dom, crit[0].v, cond);
    // E_s was cleared at the start and is not filled yet, so a regex or deadline code comes back
    // with an empty answer.
    if (rc != 0) return rc;
  }
  val_dom_L2E(E_s, dom->RSV, dom->EUV, dom->RUS, L, S);
  return 0;
}

// Compares through LIDs: the least and greatest LID of the given entities bound a LID range, which
// is then translated to entities. This rests on LIDs running in value order; entity numbers say
// nothing about it here.
int val_dom_select_cc(CVID E_s, CSTATS* dom, VALS* vals, uint32_t domop) {
  const uint32_t db = E_s->dbcnum;
  vec_atomic(E_s, 0);
  euv_current("val_dom_select_cc", dom->EUV, dom->RUS);
  ELT m = 0, M = 0;
  for (uint32_t k = 0; k < vals->argc; k++) {
    const EID e = vals->u.eids[k];
    const BITS o = e == 0 || e > COL_MAXEID ? 0 : bit_pos2cnt(dom->RSV, e);
    if (o == 0) continue;
    const ELT lid = map_get(dom->EUV, o);
    m = m == 0 ? lid : std::min(m, lid);
    M = std::max(M, lid);
  }
  // No member of the set in the domain: nothing compares.
  if (m == 0) return 0;
  const uint64_t r = dom->rus_len;
  ColTemp L(db);
  if (!set_range_cc(L, domop, m, M, r)) return 0;
  val_dom_L2E(E_s, dom->RSV, dom->EUV, dom->RUS, L, nullptr);
  return 0;
}

// ---- One-value lookup and deletion ----

namespace {

// The open children of a domain given back for a call that opens or
// rebuilds the domain itself, and opened again after it.
class Reopen {
 public:
  // Frees the children that are open and nulls their pointers, so the CSTATS must not be read
  // through them while this object lives. It keeps a pointer to the CSTATS, which has to outlive
  // it.
  explicit Reopen(CSTATS* d) : d_(d) {
    for (UINT c = 1; c <= 7; c++)
      if (*slot(c)) {
        open_[c] = true;
        vec_free(*slot(c));
        *slot(c) = nullptr;
      }
  }
  ~Reopen() {
    // The call in between may have left the domain with fewer children. Those past the present
    // count are not reopened and their pointers stay null.
    const ELT kids = c_length(d_->CRV);
    for (UINT c = 1; c <= 7 && c <= kids; c++)
      if (open_[c]) *slot(c) = vec_get(d_->CRV, c);
  }
  Reopen(const Reopen&) = delete;
  Reopen& operator=(const Reopen&) = delete;

 private:
  // The number is the child's position under CRV, so the order of this table has to match the
  // order in which the domain stores its children.
  VID* slot(UINT c) {
    VID* s[8] = {nullptr, &d_->RSV, &d_->NSV, &d_->EUV, &d_->ESV, &d_->RUS, &d_->VSV, &d_->VXV};
    return s[c];
  }
  CSTATS* d_;
  bool open_[8] = {};
};

}  // namespace

void val_dom_lookup1(CVID L_s, uint32_t vtype, CVID VSV, CVID VXV, uint32_t cond, const VAL* value) {
  Crit c;
  if (!c.prepare(vtype, *value)) {
    vec_atomic(L_s, 0);
    return;
  }
  str_find_cc(L_s, VSV, VXV, &c.v, cond);
}

void col_empty_dom(uint32_t db, CSTATS* dom, uint32_t etype) {
  {
    // The inner block ends the Reopen, and so refetches the children, before rus_len is set.
    const Reopen r(dom);
    col_empty_i(db, dom->self, etype);
  }
  dom->rus_len = 0;
}

// Removes the selected values, or the whole content for a null sel. Returns 0 when there was
// nothing to remove and 801 when the domain changed.
int val_dom_delete(uint32_t db, CSTATS* dom, CVID sel) {
  delete_bigbuf = 0;
  const BITS ones = bit_ones(dom->RSV);
  if (ones == 0) return 0;
  const uint32_t etype = dom->ctype | (dom->cflag & DOM_NOINDEX ? DT_NOINDEX : 0);
  if (sel == nullptr) {
    col_empty_dom(db, dom, etype);
    return 801;
  }
  ColTemp S(db), L(db);
  bit_boolop(S, sel, dom->RSV, BOOL_AND);
  const BITS hit = bit_ones(S);
  if (hit == 0) return 0;
  // The selection covers the whole domain, so it is emptied outright and the store, trie and maps
  // need no rebuild.
  if (hit == ones) {
    col_empty_dom(db, dom, etype);
    return 801;
  }
  // The LIDs must be taken while RSV still holds the deleted entities, because their ordinals
  // index the old EUV. The next statement makes those ordinals invalid.
  val_dom_E2I(L, dom->RSV, dom->EUV, dom->RUS, S);
  bit_boolop(dom->RSV, dom->RSV, S, BOOL_ANDNOT);
  // The rebuild's sorts take the big buffer when it is held.
  const uint64_t n = std::max(hit, ones - hit);
  const bool big = n > val_limits.delete_big;
  const uint32_t took = big ? col_bigbuf_alloc(db, std::max<uint64_t>(n / 4, 1), 0) : 0;
  delete_bigbuf = big ? col_bigbuf_size(db) : 0;
  if (dom->cflag & DOM_NOINDEX) {
    VID VUV = vec_get(dom->VSV, 1), LOV = vec_get(dom->VSV, 3), SDV = vec_get(dom->VSV, 2);
    vs_delete(map_length(VUV) ? VUV : nullptr, LOV, SDV, L);
    vec_release(SDV);
    vec_release(LOV);
    vec_release(VUV);
  } else {
    str_delete(dom->VSV, dom->VXV, L);
  }
  // The surviving LIDs close up in their order; EUV is their inverse.
  const uint64_t r = map_length(dom->RUS);
  {
    ColTemp keep(db), rus(db), all(db), euv(db);
    set_range(keep, 1, r);
    bit_boolop(keep, keep, L, BOOL_ANDNOT);
    // With RUS = 30, 10, 20 and entity 10 deleted, LID 2 goes: RUS becomes 30, 20. RSV is now {20,
    // 30}, so the new EUV is 2, 1. RSV must already be reduced when map_inverse runs.
    map_sel(rus, dom->RUS, keep);
    set_range(all, 1, map_length(rus));
    map_inverse(euv, dom->RSV, all, rus);
    vec_copy(dom->RUS, rus);
    vec_copy(dom->EUV, euv);
  }
  dom->rus_len = map_length(dom->RUS);
  if (took) col_bigbuf_free(db);
  return 801;
}

// ---- Copying values between domains ----

int val_dom_insert(uint32_t db, CSTATS* ddom, CSTATS* sdom, CVID sel) {
  // The source entities become a map, their values are fetched in the target's type, and the
  // target adds them. Returns 0 when there is nothing to copy, or the failing step's code.
  ColTemp E(db), M(db), vals(db), res(db);
  if (sel != nullptr)
    bit_boolop(E, sdom->RSV, sel, BOOL_AND);
  else
    set_assign(E, sdom->RSV);
  if (bit_ones(E) == 0) return 0;
  bit2map(M, E);
  const uint32_t dtype = ddom->ctype, stype = sdom->ctype;
  int maxlen = 0;
  {
    // The fetch opens the source itself.
    const Reopen r(sdom);
    // The fetch rewrites M. errf is set, so one value that does not convert to the target ends the
    // copy before the target is touched.
    maxlen = val_dom_get(vals, sdom->self, M, dtype, stype, 1);
  }
  if (maxlen < 0) return maxlen;
  int rc = 0;
  {
    const Reopen r(ddom);
    if (dtype == DT_NATURAL || dtype == DT_INTEGER)
      qbd_dom_add(ddom->self, vals);
    else
      rc = val_dom_add(res, ddom->self, vals, static_cast<uint32_t>(maxlen), 5);
  }
  // The add worked on the domain through its id, so the open statistics are brought up to date
  // here, also when it failed.
  if (ddom->RUS) ddom->rus_len = map_length(ddom->RUS);
  return rc;
}

// ---- Translating a column into another domain ----

namespace {

bool coded_type(uint32_t t) { return t == 0 || t == DT_NATURAL || t == DT_INTEGER; }

// An entity of a value-coded type (0: plain numbers) as one of another:
// 0 when it falls out.
EID shift_entity(EID e, uint32_t from, uint32_t to) {
  // Zero lies at 0 for plain numbers, at 1 for DT_NATURAL and at the bias for DT_INTEGER. Natural
  // 6 is the number 5 and plain 5; natural 1 is zero and falls out as plain. e must not be 0: a
  // null would turn into natural 1.
  const int64_t zero_from = from == DT_INTEGER ? int64_t{BIAS_INTEGER} : from == DT_NATURAL ? 1 : 0;
  const int64_t zero_to = to == DT_INTEGER ? int64_t{BIAS_INTEGER} : to == DT_NATURAL ? 1 : 0;
  const int64_t x = static_cast<int64_t>(e) - zero_from + zero_to;
  return x <= 0 || x > static_cast<int64_t>(COL_MAXEID) ? 0 : static_cast<EID>(x);
}

}  // namespace

int val_xlate_i(uint32_t db, CSTATS* dst, CSTATS* delta, CSTATS* base, CVID sel, CSTATS* sdom, CSTATS* xdom,
                uint32_t stype, uint32_t xtype) {
  // The result is built in these temporaries and dst is first touched at the reshape near the end,
  // so the error returns before it leave dst as it was.
  ColTemp NSV(db), RSV(db), EUV(db);
  {
    const Reopen rb(base);
    // Held by pointer because the delta is optional and a Reopen can neither be empty nor be
    // copied.
    std::unique_ptr<Reopen> rd(delta ? new Reopen(delta) : nullptr);
    const int rc = col_build_func_i(NSV, RSV, EUV, delta ? delta->self : 0, base->self, sel);
    if (rc != 0) return rc;
  }
  const uint32_t st = sdom ? stype : 0, xt = xdom ? xtype : 0;
  // D: the source entities in use; T: the entity of each in xdom.
  const ELT n = map_length(EUV);
  ColTemp Dset(db);
  if (n) map2bit(Dset, EUV);
  // Each distinct source entity is translated once, and T stays parallel to D: T[k] is the new
  // entity of D[k], 0 if it has none.
  const std::vector<MVAL> D = map_values_of_bits(Dset);
  std::vector<MVAL> T(D.size(), 0);
  if (coded_type(st) && coded_type(xt)) {
    for (size_t k = 0; k < D.size(); k++) {
      const EID e = st == xt ? D[k] : shift_entity(D[k], st, xt);
      T[k] = e != 0 && xdom != nullptr && bit_pos2cnt(xdom->RSV, e) == 0 ? 0 : e;
    }
  } else if (!D.empty()) {
    ColTemp Dm(db), vals(db), res(db);
    map_assign(Dm, D);
    int maxlen = 0;
    {
      std::unique_ptr<Reopen> rs(sdom ? new Reopen(sdom) : nullptr);
      // errf is 0: a value that cannot be converted becomes null in the result and does not stop
      // the translation.
      maxlen = val_dom_get(vals, sdom ? sdom->self : 0, Dm, xt, st, 0);
    }
    if (maxlen < 0) return maxlen;
    if (coded_type(xt)) {
      T = map_values(vals);
      for (MVAL& e : T)
        if (e != 0 && bit_pos2cnt(xdom->RSV, e) == 0) e = 0;
    } else {
      {
        const Reopen rx(xdom);
        const int rc = val_dom_add(res, xdom->self, vals, static_cast<uint32_t>(maxlen), 3);
        if (rc < 0) return rc;
      }
      if (xdom->RUS) xdom->rus_len = map_length(xdom->RUS);
      T = map_values(res);
    }
    // Padded with nulls to the length of D, since the cast below pairs the two by position.
    T.resize(D.size(), 0);
  }
  // Each source entity replaced through (D, T); the tuples whose entity
  // fell out become null.
  ColTemp Tm(db), Np(db), Nb(db), Nt(db);
  map_assign(Tm, T);
  ELT zeros = 0;
  if (n) {
    const uint32_t took = col_remap_alloc(db, n, 1);
    zeros = cast_T2E(EUV, Dset, Tm);
    if (took) col_bigbuf_free(db);
  }
  if (zeros) {
    map_nulls(Np, EUV);
    map2bit(Nb, Np);
    // Nb holds positions in EUV, and this turns them into tuples while RSV still matches EUV. With
    // RSV {4, 7, 9} and the second entry null, Nb is {2} and Nt is {7}: RSV becomes {4, 9}, NSV
    // gains 7, and EUV keeps two entries.
    bit_cntndx(Nt, RSV, Nb, 1);
    deletelt_sel(EUV, Nb);
    bit_boolop(RSV, RSV, Nt, BOOL_ANDNOT);
    bit_boolop(NSV, NSV, Nt, BOOL_OR);
  }
  col_reshape(db, dst, CT_META_F);
  set_assign(dst->RSV, RSV);
  set_assign(dst->NSV, NSV);
  // With no tuple left in RSV there is no function to copy. A result made of nulls alone keeps its
  // form, and one with neither tuples nor nulls is turned into CT_EMPTY below.
  if (bit_ones(RSV) != 0) vec_copy(dst->EUV, EUV);
  if (bit_ones(RSV) == 0 && bit_ones(NSV) == 0) col_reshape(db, dst, CT_EMPTY);
  return 0;
}
