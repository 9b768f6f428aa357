// Query evaluation over bit vectors of positions and the result slots.
#include "engine/tpu/esearch.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "engine/bit/bit.h"
#include "engine/bit/bmap.h"
#include "engine/cmp/cmp.h"
#include "engine/math/cnum.h"
#include "engine/str2/scheck.h"
#include "engine/str2/sfind.h"
#include "engine/str2/sblob.h"
#include "engine/str2/sops.h"
#include "engine/tpu/eops.h"
#include "engine/tpu/equery.h"
#include "engine/tpu/erank.h"
#include "engine/tpu/stemmer.h"
#include "engine/tpu/eword.h"
#include "engine/tst/terror.h"

namespace {

struct Narrow {
  char code;
  const char* letters;
};
// X is coded S at a word's start, so S lists X: a phonic search must find
// the word itself.
constexpr Narrow NARROW[] = {
    {'A', "AEIOUYWJ"}, {'F', "FPGVW"}, {'H', "HJ"},   {'J', "DGJZ"}, {'K', "CGKQX"}, {'L', "GL"},  {'M', "M"},
    {'N', "GKNP"},     {'P', "BP"},    {'Q', "T"},    {'R', "RW"},   {'S', "CPSZX"}, {'T', "DTWZ"}, {'X', "CST"},
};

void add_letters(char* letters, uint32_t* n, char code) {
  if (code == '0') code = 'Q';  // as the packed code has it
  for (const Narrow& e : NARROW)
    if (e.code == code)
      for (const char* l = e.letters; *l; l++)
        if (!memchr(letters, *l, *n)) letters[(*n)++] = *l;
}

bool ieq(const uint8_t* a, const char* b, uint32_t n) {
  for (uint32_t i = 0; i < n; i++) {
    const uint8_t c = a[i] >= 'A' && a[i] <= 'Z' ? a[i] + 32 : a[i];
    if (c != static_cast<uint8_t>(b[i])) return false;
  }
  return true;
}

}  // namespace

uint32_t phonic_letters(char* letters, const VSVAL* word) {
  char c1[STR_CODE_LEN] = {}, c2[STR_CODE_LEN] = {};
  str_encode1(c1, c2, word);
  uint32_t n = 0;
  add_letters(letters, &n, c1[0]);
  add_letters(letters, &n, c2[0]);
  letters[n] = 0;
  return n;
}

bool form_between(const VSVAL* value, const VSVAL* lo, const VSVAL* hi, uint8_t ressym) {
  auto cmp = [](const VSVAL* a, const VSVAL* b) {
    const int c = memcmp(a->ptr, b->ptr, std::min(a->len, b->len));
    return c ? c : (a->len < b->len ? -1 : a->len > b->len ? 1 : 0);
  };
  if (!value->len || value->ptr[0] != ressym) return false;
  if (cmp(lo, hi) > 0) std::swap(lo, hi);
  return cmp(value, lo) >= 0 && cmp(value, hi) <= 0;
}

void word_variants(WORD_VARIANTS* v, const uint8_t* word, uint32_t len) {
  v->altlen = 0;
  v->nt = 0;
  if (len == 3 && ieq(word, "not", 3)) {
    memcpy(v->alt, "n't", 3);
    v->altlen = 3;
  } else if (len >= 3 && len <= 100 && ieq(word, "mc", 2)) {
    v->alt[0] = word[0];
    v->alt[1] = word[1] >= 'A' && word[1] <= 'Z' ? 'A' : 'a';
    memcpy(v->alt + 2, word + 1, len - 1);
    v->altlen = len + 1;
  } else if (len >= 4 && len <= 101 && ieq(word, "mac", 3)) {
    v->alt[0] = word[0];
    memcpy(v->alt + 1, word + 2, len - 2);
    v->altlen = len - 1;
  }
  if (len >= 4 && ieq(word + len - 3, "n't", 3)) v->nt = len - 3;
}

// ---- bit vectors of positions ----

namespace {

// A temporary register for one scope; temporaries go back in reverse
// order, which nested scopes give.
class Temp {
 public:
  explicit Temp(UINT dbcnum) : v_(vec_gettemp(dbcnum)) {}
  ~Temp() { vec_freetemp(v_); }
  Temp(const Temp&) = delete;
  Temp& operator=(const Temp&) = delete;
  operator VID() const { return v_; }
  VID operator->() const { return v_; }

 private:
  VID v_;
};

// An element's register for one scope.
class Elt {
 public:
  Elt(CVID cmp, ELT k) : v_(vec_get(cmp, k)) {}
  ~Elt() { vec_free(v_); }
  Elt(const Elt&) = delete;
  Elt& operator=(const Elt&) = delete;
  operator VID() const { return v_; }

 private:
  VID v_;
};

// Ascending positions written into a bit vector a batch at a time.
class Appender {
 public:
  explicit Appender(CVID v) : v_(v) { vec_atomic(v_, 0); }
  ~Appender() { flush(); }
  Appender(const Appender&) = delete;
  Appender& operator=(const Appender&) = delete;
  void add(POSN p) {
    buf_[n_++] = p;
    if (n_ == std::size(buf_)) flush();
  }
  void flush() {
    if (!n_) return;
    cast_int2bit(v_, buf_, n_, started_);
    started_ = 1;
    n_ = 0;
  }

 private:
  VID v_;
  POSN buf_[512];
  UINT n_ = 0;
  UINT started_ = 0;
};

bool none(CVID v) { return v->vtype == ATOMIC_TYPE && v->vvalue == 0; }

uint64_t count_to(CVID v, uint64_t posn) {
  if (!posn) return 0;
  if (v->vtype == ATOMIC_TYPE) return v->vvalue && v->vvalue <= posn ? 1 : 0;
  return bit_count2(v, posn);
}

// Positions x become x - j (those up to j go) / x + j.
void shift_down(CVID v, BITS j) {
  if (j && !none(v)) bit_delete_xx(v, 1, j);
}
void shift_up(CVID v, BITS j) {
  if (j && !none(v)) bit_insert_00s(v, 1, j);
}

// The positions p whose window p + 1 .. p + k holds a document start,
// grown one k at a time.
class Crossing {
 public:
  Crossing(UINT db, CVID PIV) : set_(db), starts_(db) {
    vec_atomic(set_, 0);
    vec_copy(starts_, PIV);
  }
  VID upto(uint64_t k) {
    for (; k_ < k; k_++) {
      shift_down(starts_, 1);
      bit_boolop(set_, set_, starts_, BOOL_OR);
    }
    return set_;
  }

 private:
  Temp set_, starts_;
  uint64_t k_ = 0;
};

// P keeps p where W has p + k, given the crossing positions for k.
void phrase_keep(CVID P, CVID W, uint64_t k, CVID crossing) {
  Temp w(P->dbcnum);
  vec_copy(w, W);
  shift_down(w, k);
  bit_boolop(P, P, w, BOOL_AND);
  bit_boolop(P, P, crossing, BOOL_ANDNOT);
}

}  // namespace

uint64_t nth_bit(CVID v, uint64_t k) {
  if (v->vtype == ATOMIC_TYPE) return k == 1 ? v->vvalue : 0;
  return bit_index2(v, k);
}

uint64_t rank_of(CVID v, uint64_t posn) {
  if (v->vtype == ATOMIC_TYPE) return posn && v->vvalue == posn ? 1 : 0;
  return bit_pos2cnt(v, posn);
}

Posns bit_list(CVID v) {
  Posns out;
  if (v->vtype == ATOMIC_TYPE) {
    if (v->vvalue) out.push_back(v->vvalue);
    return out;
  }
  for (BITS k = 1, n = bit_onesXL(v); k <= n; k++) out.push_back(bit_index2(v, k));
  return out;
}

void phrase_step(CVID P, CVID W, uint64_t k, CVID PIV) {
  Crossing c(P->dbcnum, PIV);
  phrase_keep(P, W, k, c.upto(k));
}

void prox_step(CVID A, CVID B, uint32_t op, uint32_t d, CVID PIV) {
  if (none(A)) return;
  if (none(B)) {
    if (op != QT_NOTNEAR) vec_atomic(A, 0);
    return;
  }
  const UINT db = A->dbcnum;
  // hit: the positions a with a position b of B at a + j in a's document,
  // for every offset j of the window.
  Temp hit(db), b(db), cross(db), starts(db), x(db);
  vec_copy(hit, B);
  // ahead, b = a + j: no document starts in a + 1 .. a + j; behind,
  // b = a - j: none of a - j + 1 .. a is a document start.
  auto side = [&](bool ahead) {
    vec_copy(b, B);
    vec_atomic(cross, 0);
    vec_copy(starts, PIV);
    for (uint32_t j = 1; j <= d; j++) {
      if (ahead) {
        shift_down(b, 1);
        shift_down(starts, 1);
      } else {
        shift_up(b, 1);
      }
      bit_boolop(cross, cross, starts, BOOL_OR);
      if (!ahead) shift_up(starts, 1);
      bit_boolop(x, b, cross, BOOL_ANDNOT);
      bit_boolop(hit, hit, x, BOOL_OR);
    }
  };
  if (op != QT_AFTER) side(true);
  if (op != QT_BEFORE) side(false);
  bit_boolop(A, A, hit, op == QT_NOTNEAR ? BOOL_ANDNOT : BOOL_AND);
}

// ---- reading the index ----

void wids2pids(CVID res, const TSTATS* t, CVID wids) {
  const UINT db = res->dbcnum;
  Temp sel(db);
  bit_cntndx(sel, t->WSV, wids, 0);  // element numbers in WUS
  const BITS m = bit_onesXL(sel), total = bit_onesXL(t->WSV);
  if (!m) {
    vec_atomic(res, 0);
  } else if (2 * m > total) {
    // All positions but those of the words not selected.
    Temp rest(db), other(db);
    bit_mask(rest, 1, total);
    bit_boolop(rest, rest, sel, BOOL_ANDNOT);
    dfm_rus2bit(other, t->WUS, rest);
    bit_mask(res, 1, bit_final(t->PIV) - 1);
    bit_boolop(res, res, other, BOOL_ANDNOT);
  } else {
    dfm_rus2bit(res, t->WUS, sel);  // one or two by OR, more in one union
  }
}

namespace {

// One document holding positions of a promoted result.
struct Hit {
  uint64_t id, n;       // document id and number
  uint64_t first, next;  // its first position, the next document's
  uint64_t before;      // positions of the result before it
  uint64_t count;       // positions of the result in it
};

uint64_t doc_number(const TSTATS* t, uint64_t rank) {
  if (!rank || t->DNV->vtype == ATOMIC_TYPE) return 0;
  return map_get(t->DNV, static_cast<ELT>(rank));
}

// The documents of the positions, walked position by position. Each
// vector is asked one kind of question in ascending order, so that its
// reader goes on from where it stopped: PIV counts, then the starts of
// the documents found. Numbers become ids through DNV: a guess that the
// number is the rank, else one pass over DNV.
void hits_by_positions(std::vector<Hit>* hits, const TSTATS* t, CVID P, BITS npos) {
  for (BITS k = 1; k <= npos; k++) {
    const uint64_t n = count_to(t->PIV, nth_bit(P, k));
    if (!hits->empty() && hits->back().n == n) hits->back().count++;
    else hits->push_back(Hit{0, n, 0, 0, k - 1, 1});
  }
  for (Hit& h : *hits) {
    h.first = nth_bit(t->PIV, h.n);
    h.next = nth_bit(t->PIV, h.n + 1);
  }
  std::erase_if(*hits, [](const Hit& h) { return !h.next; });  // past the last document
  const ELT ndocs = t->DNV->vtype == ATOMIC_TYPE ? 0 : map_length(t->DNV);
  size_t missing = 0;
  for (Hit& h : *hits)
    if (h.n <= ndocs && doc_number(t, h.n) == h.n) h.id = nth_bit(t->DSV, h.n);
    else missing++;
  if (missing) {
    CTXREG* c = t->DNV->ctxreg;
    mreg_open(c);
    for (ELT r = 1; r <= ndocs && missing; r++) {
      const uint64_t n = mreg_next(c, r);
      auto h = std::lower_bound(hits->begin(), hits->end(), n, [](const Hit& a, uint64_t b) { return a.n < b; });
      if (h != hits->end() && h->n == n && !h->id) {
        h->id = nth_bit(t->DSV, r);
        missing--;
      }
    }
    mreg_close(c);
  }
  std::erase_if(*hits, [](const Hit& h) { return !h.id; });
  std::sort(hits->begin(), hits->end(), [](const Hit& a, const Hit& b) { return a.id < b.id; });
}

// The candidates walked one by one: each one's range of positions counted.
void hits_by_documents(std::vector<Hit>* hits, const TSTATS* t, CVID P, CVID over, BITS ncand) {
  for (BITS k = 1; k <= ncand; k++) {
    const uint64_t id = nth_bit(over, k);
    const uint64_t n = doc_number(t, rank_of(t->DSV, id));
    if (!n) continue;
    const uint64_t first = nth_bit(t->PIV, n), next = nth_bit(t->PIV, n + 1);
    const uint64_t before = count_to(P, first - 1), c = count_to(P, next - 1) - before;
    if (c) hits->push_back(Hit{id, n, first, next, before, c});
  }
}

bool wordless(const TSTATS* t, const Hit& h) {
  if (h.next != h.first + 1) return false;
  Elt e(t->DPV, static_cast<ELT>(h.n));
  return none(e);
}

}  // namespace

void promote(CVID docs, CVID offs, std::vector<uint64_t>* counts, const TSTATS* t, CVID P, CVID over,
             uint32_t path) {
  std::vector<Hit> hits;
  const BITS npos = bit_onesXL(P), ncand = bit_onesXL(over);
  if (npos && ncand) {
    if (path == PROM_POSITIONS || (path == PROM_BY_SIZE && 2 * npos < ncand)) {
      hits_by_positions(&hits, t, P, npos);
      std::erase_if(hits, [&](const Hit& h) { return !rank_of(over, h.id); });
    } else {
      hits_by_documents(&hits, t, P, over, ncand);
    }
    // A document without words has one position and no word at it; only
    // the complement of a word set holds such a position.
    std::erase_if(hits, [&](const Hit& h) { return wordless(t, h); });
  }
  {
    Appender a(docs);
    for (const Hit& h : hits) a.add(h.id);
  }
  if (counts) {
    counts->clear();
    for (const Hit& h : hits) counts->push_back(h.count);
  }
  if (!offs) return;
  vec_remove(offs, 0);
  c_create(offs, static_cast<ELT>(hits.size()));
  for (size_t k = 0; k < hits.size(); k++) {
    const Hit& h = hits[k];
    Elt e(offs, static_cast<ELT>(k + 1)), dpv(t->DPV, static_cast<ELT>(h.n));
    Appender a(e);
    for (uint64_t r = 1; r <= h.count; r++) a.add(nth_bit(dpv, nth_bit(P, h.before + r) - h.first + 1));
  }
}

// ---- dictionary lookups ----

uint32_t stype2strtype(uint32_t stype) {
  static constexpr uint32_t TAB[] = {STR_EQ, STR_SOUNDS, 10, 11, 12, 13, 14, 15, 16, 17, 18};
  return stype >= QT_SEARCH && stype - QT_SEARCH < std::size(TAB) ? TAB[stype - QT_SEARCH] : STR_EQ;
}

namespace {

// One lookup's open dictionary: a temporary set of value ids and the
// values' reader.
struct DictSearch {
  const DSTATS* d;
  Temp ids;
  VSET v{};
  ELT count = 0;
  explicit DictSearch(const DSTATS* dict) : d(dict), ids(dict->VSV->dbcnum) {
    str_get(&v, d->VSV, nullptr);
    count = v.VUV ? map_length(v.VUV) : 0;
  }
  ~DictSearch() { str_free(&v); }
  DictSearch(const DictSearch&) = delete;
  DictSearch& operator=(const DictSearch&) = delete;
  void all() {
    if (count) bit_mask(ids, 1, count);
    else vec_atomic(ids, 0);
  }
  // Keeps the value ids that meet cond on the bytes; whether any.
  bool find(const uint8_t* crit, uint32_t len, uint32_t cond) {
    const VSVAL c{crit, len};
    if (!count || str_find_cc(ids, d->VSV, d->VXV, &c, cond) != 0) vec_atomic(ids, 0);
    return !none(ids);
  }
  // The word ids of the values kept.
  void wids(CVID out) const {
    if (none(ids)) vec_atomic(out, 0);
    else map2bit_ndx(out, d->RUS, ids);
  }
};

}  // namespace

void get_word_PIDs(CVID res, const TSTATS* t, const DSTATS* d, uint32_t stype, const uint8_t* word, uint32_t wlen) {
  DictSearch s(d);
  if (stype == QT_PHONIC) {
    // The prefix searches take the letters in both cases: a dictionary of
    // a case-sensitive collation must not lose the lower-case words.
    const VSVAL w{word, wlen};
    char letters[64];
    Temp cand(res->dbcnum);
    vec_atomic(cand, 0);
    for (uint32_t i = 0, n = phonic_letters(letters, &w); i < n; i++)
      for (const char c : {letters[i], static_cast<char>(letters[i] + 32)}) {
        const uint8_t crit[2] = {static_cast<uint8_t>(c), STR_WILDN};
        s.all();
        if (s.find(crit, 2, STR_EQ)) bit_boolop(cand, cand, s.ids, BOOL_OR);
      }
    vec_copy(s.ids, cand);
  } else {
    s.all();
  }
  if (none(s.ids) || !s.find(word, wlen, stype2strtype(stype))) {
    vec_atomic(res, 0);
    return;
  }
  Temp w(res->dbcnum);
  s.wids(w);
  wids2pids(res, t, w);
}

void get_between_PIDs(CVID res, const TSTATS* t, const DSTATS* d, const VSVAL* a, const VSVAL* b, uint8_t ressym) {
  DictSearch s(d);
  s.all();
  const uint8_t crit[2] = {ressym, STR_WILDN};
  Temp in(res->dbcnum);
  if (s.find(crit, 2, STR_EQ)) {
    Appender sel(in);
    CTXREG *cu = s.v.VUV->ctxreg, *cl = s.v.LOV->ctxreg, *cs = s.v.SDV->ctxreg;
    vs_open(cu, cl, cs);
    for (BITS k = 1, n = bit_onesXL(s.ids); k <= n; k++) {
      const uint64_t id = nth_bit(s.ids, k);
      const VSVAL v = vs_next(cu, cl, cs, static_cast<ELT>(id));
      if (form_between(&v, a, b, ressym)) sel.add(id);
    }
    vs_close(cu, cl, cs);
  } else {
    vec_atomic(in, 0);
  }
  vec_copy(s.ids, in);
  Temp w(res->dbcnum);
  s.wids(w);
  wids2pids(res, t, w);
}

void get_concept_PIDs(CVID res, const TSTATS* t, const DSTATS* d, const uint8_t* word, uint32_t wlen) {
  uint64_t wid = 0;
  {
    DictSearch s(d);
    s.all();
    if (s.find(word, wlen, STR_EQ))
      for (BITS k = 1, n = bit_onesXL(s.ids); k <= n && !wid; k++) wid = map_get(d->RUS, static_cast<ELT>(nth_bit(s.ids, k)));
  }
  if (!wid) {
    vec_atomic(res, 0);
    return;
  }
  Temp syns(res->dbcnum);
  txt_syn_get(syns, d, wid);
  wids2pids(res, t, syns);
}

uint32_t stem_query_word(uint8_t* word, uint32_t wlen) {
  if (wlen >= 2 && word[wlen - 2] == '\'') {
    word[wlen - 2] = word[wlen - 1];
    wlen--;
  }
  return stemmer(reinterpret_cast<char*>(word), wlen);
}

namespace {

// One word of a phrase with its spelling variants; answers the positions
// the word takes (a word ending in "n't" two).
uint32_t word_and_variants(CVID out, const TSTATS* t, const DSTATS* d, uint32_t stype, const uint8_t* w, uint32_t n,
                           Crossing* cross) {
  get_word_PIDs(out, t, d, stype, w, n);
  WORD_VARIANTS v;
  word_variants(&v, w, n);
  const UINT db = out->dbcnum;
  if (v.altlen) {
    Temp alt(db);
    get_word_PIDs(alt, t, d, stype, v.alt, v.altlen);
    bit_boolop(out, out, alt, BOOL_OR);
  }
  if (v.nt) {
    Temp base(db);
    get_word_PIDs(base, t, d, stype, w, v.nt);
    if (!none(base)) {
      static constexpr uint8_t NOT[] = {'n', 'o', 't'};
      Temp no(db);
      get_word_PIDs(no, t, d, stype, NOT, 3);
      phrase_keep(base, no, 1, cross->upto(1));
      bit_boolop(out, out, base, BOOL_OR);
    }
  }
  return v.nt ? 2 : 1;
}

}  // namespace

void get_wordphr_PIDs(CVID res, const TSTATS* t, const DSTATS* d, const NSTATS* NAMES, PCPW parse_word,
                      uint32_t stype, const uint8_t* text, uint64_t len) {
  uint8_t buf[TXT_OUTLEN + 1];
  CP_WORD cw = word_cursor(text, len, buf, stype == QT_SEARCH);
  uint32_t n = parse_word(&cw);
  if (!n) {
    get_word_PIDs(res, t, d, stype, buf, 0);
    return;
  }
  const UINT db = res->dbcnum;
  Crossing cross(db, t->PIV);
  Temp W(db);
  uint64_t k = 0;
  for (bool first = true; n; first = false) {
    if (NAMES && name_particle(buf, n)) n = check_name(NAMES, parse_word, &cw);
    uint32_t took;
    if (first) {
      took = word_and_variants(res, t, d, stype, buf, n, &cross);
    } else {
      took = word_and_variants(W, t, d, stype, buf, n, &cross);
      phrase_keep(res, W, k, cross.upto(k));
    }
    if (none(res)) break;  // nothing further can match
    k += took;
    cw.catf = 0;
    n = parse_word(&cw);
  }
}

// ---- result slots ----

void srch_open(SRCH_VECS* v, const NSTATS* NAMES, const TSTATS* t, CVID DIDs, CVID Dposns) {
  v->NAMES = NAMES;
  v->TINFO = t;
  v->DIDs = DIDs;
  v->Dposns = Dposns;
  v->DIDres = vec_gettemp(DIDs->dbcnum);
  v->Dposnres = vec_gettemp(DIDs->dbcnum);
  c_create(v->DIDres, SRCH_SLOTS);
  c_create(v->Dposnres, SRCH_SLOTS);
  v->resndx = 1;
}

void srch_close(SRCH_VECS* v) {
  vec_freetemp(v->Dposnres);
  vec_freetemp(v->DIDres);
  v->DIDres = v->Dposnres = nullptr;
}

uint32_t slot_new(SRCH_VECS* v) {
  const ELT have = c_length(v->DIDres);
  if (v->resndx > have) {
    insertelt(v->DIDres, have + 1, SRCH_GROW);
    insertelt(v->Dposnres, have + 1, SRCH_GROW);
  }
  return v->resndx++;
}

void slot_give(SRCH_VECS* v, uint32_t k) {
  if (k + 1 != v->resndx) cor::error("slot_give(): slot %u is not the last of %u\n", k, v->resndx - 1);
  {
    Elt d(v->DIDres, k), o(v->Dposnres, k);
    vec_atomic(d, 0);
    vec_atomic(o, 0);
  }
  v->resndx = k;
}

uint64_t slot_doc_counts(SRCH_VECS* v, uint32_t k, uint64_t from, uint64_t upto,
                         std::vector<std::pair<uint64_t, uint64_t>>* out) {
  Elt D(v->DIDres, k), O(v->Dposnres, k);
  const uint64_t last = count_to(D, upto);
  for (uint64_t r = from + 1; r <= last; r++) {
    Elt e(O, static_cast<ELT>(r));
    if (const BITS n = bit_onesXL(e)) out->emplace_back(nth_bit(D, r), n);
  }
  return last;
}

namespace {

// The evaluation of a tree: every node's result lives in a slot; a binary
// node's result takes its left operand's slot (the lower) and gives the
// right one back.
struct Eval {
  SRCH_VECS* v;
  const DSTATS* d;
  uint32_t type;
  const QTREE& tree;
  const uint8_t* crit;

  struct Res {
    uint32_t slot;
    bool doc;
  };

  const TSTATS* t() const { return v->TINFO; }
  UINT db() const { return v->DIDs->dbcnum; }
  bool offsets() const { return v->Dposns != nullptr; }
  PCPW parse_word() const { return cpw_tab[type & 1]; }

  // The first word of a quoted text, cut in query mode with the name rule.
  uint32_t first_word(uint8_t* buf, const QNODE& q) const {
    CP_WORD cw = word_cursor(crit + q.pos, q.len, buf, true);
    uint32_t n = parse_word()(&cw);
    if (v->NAMES && name_particle(buf, n)) n = check_name(v->NAMES, parse_word(), &cw);
    return n;
  }

  void operand(CVID res, const QNODE& q) const {
    switch (q.tok) {
      case QT_SEARCH:
      case QT_PHONIC:
        get_wordphr_PIDs(res, t(), d, v->NAMES, parse_word(), q.tok, crit + q.pos, q.len);
        break;
      case QT_FUZZY:
        get_wordphr_PIDs(res, t(), d, v->NAMES, parse_word(), QT_PHONIC + q.arg, crit + q.pos, q.len);
        break;
      case QT_CONCEPT: {
        uint8_t buf[TXT_OUTLEN + 1];
        const uint32_t n = first_word(buf, q);
        if (n) get_concept_PIDs(res, t(), d, buf, n);
        else vec_atomic(res, 0);
        break;
      }
      case QT_STEM: {
        uint8_t buf[TXT_OUTLEN + 1];
        const uint32_t n = stem_query_word(buf, first_word(buf, q));
        get_wordphr_PIDs(res, t(), d, v->NAMES, parse_word(), QT_SEARCH, buf, n);
        break;
      }
      default: {  // between
        uint8_t fa[CNUM_LEN + 2], fb[CNUM_LEN + 2];
        const uint8_t sym = sym_tab[type & 1];
        const VSVAL a{fa, number_form(fa, sym, crit + q.pos, static_cast<uint32_t>(q.len))};
        const VSVAL b{fb, number_form(fb, sym, crit + q.pos2, static_cast<uint32_t>(q.len2))};
        get_between_PIDs(res, t(), d, &a, &b, sym);
        break;
      }
    }
  }

  // A position result becomes the document result over the documents of
  // over.
  void to_doc(Res* r, CVID over) const {
    if (r->doc) return;
    Elt P(v->DIDres, r->slot), O(v->Dposnres, r->slot);
    Temp docs(db());
    promote(docs, offsets() ? static_cast<VID>(O) : nullptr, nullptr, t(), P, over);
    vec_move(P, docs);
    r->doc = true;
  }

  // Every word offset of each document of docs.
  void all_offsets(CVID offs, CVID docs) const {
    const BITS n = bit_onesXL(docs);
    c_create(offs, static_cast<ELT>(n));
    for (BITS k = 1; k <= n; k++) {
      const uint64_t dn = doc_number(t(), rank_of(t()->DSV, nth_bit(docs, k)));
      if (!dn) continue;
      Elt e(offs, static_cast<ELT>(k)), dpv(t()->DPV, static_cast<ELT>(dn));
      vec_copy(e, dpv);
    }
  }

  void complement(Res* r) const {
    to_doc(r, v->DIDs);
    Elt D(v->DIDres, r->slot), O(v->Dposnres, r->slot);
    Temp docs(db());
    bit_boolop(docs, v->DIDs, D, BOOL_ANDNOT);
    if (offsets()) {
      vec_remove(O, 0);
      all_offsets(O, docs);
    }
    vec_move(D, docs);
  }

  // and / or of two results into a's slot.
  void andor(Res a, Res b, uint32_t op) const {
    Res* first = &a;
    Res* second = &b;
    if (!a.doc && b.doc) std::swap(first, second);
    to_doc(first, v->DIDs);
    if (!second->doc) {
      Elt F(v->DIDres, first->slot);
      if (op == QT_AND) {
        to_doc(second, F);
      } else if (!offsets()) {
        Temp rest(db());
        bit_boolop(rest, v->DIDs, F, BOOL_ANDNOT);
        to_doc(second, rest);
      } else {
        to_doc(second, v->DIDs);
      }
    }
    Elt Da(v->DIDres, a.slot), Db(v->DIDres, b.slot);
    Temp docs(db());
    bit_boolop(docs, Da, Db, op == QT_AND ? BOOL_AND : BOOL_OR);
    if (offsets()) {
      Elt Oa(v->Dposnres, a.slot), Ob(v->Dposnres, b.slot);
      Temp offs(db());
      const BITS n = bit_onesXL(docs);
      c_create(offs, static_cast<ELT>(n));
      for (BITS k = 1; k <= n; k++) {
        const uint64_t id = nth_bit(docs, k);
        const uint64_t ja = rank_of(Da, id), jb = rank_of(Db, id);
        Elt e(offs, static_cast<ELT>(k));
        if (ja && jb) {
          Elt x(Oa, static_cast<ELT>(ja)), y(Ob, static_cast<ELT>(jb));
          bit_boolop(e, x, y, BOOL_OR);
        } else {
          Elt x(ja ? Oa : Ob, static_cast<ELT>(ja ? ja : jb));
          vec_copy(e, x);
        }
      }
      vec_move(Oa, offs);
    }
    vec_move(Da, docs);
  }

  Res run(int32_t i) {
    const QNODE& q = tree.nodes[static_cast<size_t>(i)];
    switch (q.tok) {
      case QT_NOT: {
        const QNODE& o = tree.nodes[static_cast<size_t>(q.l)];
        if (o.tok == QT_NOT && !o.arg) return run(o.l);  // two in a row cancel
        Res r = run(q.l);
        complement(&r);
        return r;
      }
      case QT_AND:
      case QT_OR: {
        const Res a = run(q.l), b = run(q.r);
        andor(a, b, q.tok);
        slot_give(v, b.slot);
        return Res{a.slot, true};
      }
      case QT_NOTNEAR:
      case QT_NEAR:
      case QT_BEFORE:
      case QT_AFTER: {
        const Res a = run(q.l), b = run(q.r);
        {
          Elt A(v->DIDres, a.slot), B(v->DIDres, b.slot);
          prox_step(A, B, q.tok, q.arg, t()->PIV);
        }
        slot_give(v, b.slot);
        return a;
      }
      default: {
        const uint32_t k = slot_new(v);
        Elt res(v->DIDres, k);
        operand(res, q);
        return Res{k, false};
      }
    }
  }
};

}  // namespace

uint32_t reg_search(SRCH_VECS* v, const DSTATS* d, uint32_t type, const QTREE& tree, const uint8_t* crit) {
  Eval e{v, d, type, tree, crit};
  Eval::Res r = e.run(tree.root);
  e.to_doc(&r, v->DIDs);
  return r.slot;
}
