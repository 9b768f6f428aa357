// Evaluation rules over sorted position lists.
#include "engine/tpu/esearch.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "engine/bit/bit.h"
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

// The first position of starts above p, or past the end.
Posns::const_iterator next_start(const Posns& starts, uint64_t p) {
  return std::upper_bound(starts.begin(), starts.end(), p);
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

Posns phrase_step(const Posns& P, const Posns& W, uint64_t k, const Posns& starts) {
  Posns out;
  for (uint64_t p : P) {
    const auto s = next_start(starts, p);
    if (s != starts.end() && *s <= p + k) continue;
    if (std::binary_search(W.begin(), W.end(), p + k)) out.push_back(p);
  }
  return out;
}

Posns prox_step(const Posns& A, const Posns& B, uint32_t op, uint32_t d, const Posns& starts) {
  Posns out;
  for (uint64_t a : A) {
    const auto s = next_start(starts, a);
    const uint64_t first = s == starts.begin() ? 1 : *(s - 1);
    const uint64_t last = s == starts.end() ? UINT64_MAX : *s - 1;
    uint64_t lo = op == QT_BEFORE ? a : (a > d ? a - d : 1);
    uint64_t hi = op == QT_AFTER ? a : a + d;
    lo = std::max(lo, first);
    hi = std::min(hi, last);
    const auto b = std::lower_bound(B.begin(), B.end(), lo);
    const bool hit = b != B.end() && *b <= hi;
    if (hit != (op == QT_NOTNEAR)) out.push_back(a);
  }
  return out;
}

// ---- reading the index ----

namespace {

// The k-th one of a bit vector; a single value is stored atomic.
uint64_t nth_bit(CVID v, uint64_t k) {
  if (v->vtype == ATOMIC_TYPE) return k == 1 ? v->vvalue : 0;
  return bit_index2(v, k);
}

uint64_t rank_of(CVID v, uint64_t posn) {
  if (v->vtype == ATOMIC_TYPE) return posn && v->vvalue == posn ? 1 : 0;
  return bit_pos2cnt(v, posn);
}

}  // namespace

Posns bit_list(CVID v) {
  Posns out;
  if (v->vtype == ATOMIC_TYPE) {
    if (v->vvalue) out.push_back(v->vvalue);
    return out;
  }
  for (BITS k = 1, n = bit_onesXL(v); k <= n; k++) out.push_back(bit_index2(v, k));
  return out;
}

Posns wids2pids(const TSTATS* t, const std::vector<uint64_t>& wids) {
  Posns out;
  for (uint64_t w : wids) {
    const uint64_t r = w ? rank_of(t->WSV, w) : 0;
    if (!r) continue;
    VID e = vec_get(t->WUS, static_cast<ELT>(r));
    const Posns p = bit_list(e);
    out.insert(out.end(), p.begin(), p.end());
    vec_free(e);
  }
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

std::vector<DOC_HIT> get_results(const TSTATS* t, const Posns& P, const std::vector<uint64_t>& cands, bool offsets) {
  std::vector<DOC_HIT> out;
  if (P.empty()) return out;
  for (uint64_t d : cands) {
    const uint64_t r = rank_of(t->DSV, d);
    if (!r) continue;
    const uint64_t n = t->DNV->vtype == ATOMIC_TYPE ? 0 : map_get(t->DNV, static_cast<ELT>(r));
    if (!n) continue;
    const uint64_t first = nth_bit(t->PIV, n), next = nth_bit(t->PIV, n + 1);
    auto a = std::lower_bound(P.begin(), P.end(), first);
    const auto b = std::lower_bound(a, P.end(), next);
    if (a == b) continue;
    DOC_HIT h{d, static_cast<uint64_t>(b - a), {}};
    if (offsets) {
      VID e = vec_get(t->DPV, static_cast<ELT>(n));
      for (; a != b; ++a) h.offsets.push_back(nth_bit(e, *a - first + 1));
      vec_free(e);
    }
    out.push_back(std::move(h));
  }
  return out;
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
  VSET v{};
  ELT count = 0;
  VID ids;
  explicit DictSearch(const DSTATS* dict) : d(dict), ids(vec_gettemp(dict->VSV->dbcnum)) {
    str_get(&v, d->VSV, nullptr);
    count = v.VUV ? map_length(v.VUV) : 0;
  }
  ~DictSearch() {
    vec_freetemp(ids);
    str_free(&v);
  }
  DictSearch(const DictSearch&) = delete;
  DictSearch& operator=(const DictSearch&) = delete;
  void set(const Posns& vids) {
    if (vids.empty()) vec_atomic(ids, 0);
    else cast_int2bit(ids, vids.data(), static_cast<UINT>(vids.size()), 0);
  }
  void all() {
    if (count) bit_mask(ids, 1, count);
    else vec_atomic(ids, 0);
  }
  // The value ids among ids that meet cond on the bytes.
  Posns find(const uint8_t* crit, uint32_t len, uint32_t cond) {
    const VSVAL c{crit, len};
    if (!count || str_find_cc(ids, d->VSV, d->VXV, &c, cond) != 0) return {};
    return bit_list(ids);
  }
  std::vector<uint64_t> wids(const Posns& vids) const {
    std::vector<uint64_t> w;
    for (uint64_t id : vids)
      if (const uint64_t x = map_get(d->RUS, static_cast<ELT>(id))) w.push_back(x);
    return w;
  }
};

}  // namespace

Posns get_word_PIDs(const TSTATS* t, const DSTATS* d, uint32_t stype, const uint8_t* word, uint32_t wlen) {
  DictSearch s(d);
  if (stype == QT_PHONIC) {
    // The prefix searches take the letters in both cases: a dictionary of
    // a case-sensitive collation must not lose the lower-case words.
    const VSVAL w{word, wlen};
    char letters[64];
    Posns cand;
    for (uint32_t i = 0, n = phonic_letters(letters, &w); i < n; i++)
      for (const char c : {letters[i], static_cast<char>(letters[i] + 32)}) {
        const uint8_t crit[2] = {static_cast<uint8_t>(c), STR_WILDN};
        s.all();
        const Posns p = s.find(crit, 2, STR_EQ);
        cand.insert(cand.end(), p.begin(), p.end());
      }
    std::sort(cand.begin(), cand.end());
    cand.erase(std::unique(cand.begin(), cand.end()), cand.end());
    if (cand.empty()) return {};
    s.set(cand);
  } else {
    s.all();
  }
  return wids2pids(t, s.wids(s.find(word, wlen, stype2strtype(stype))));
}

Posns get_between_PIDs(const TSTATS* t, const DSTATS* d, const VSVAL* a, const VSVAL* b, uint8_t ressym) {
  DictSearch s(d);
  s.all();
  const uint8_t crit[2] = {ressym, STR_WILDN};
  const Posns forms = s.find(crit, 2, STR_EQ);
  Posns vids;
  if (!forms.empty()) {
    CTXREG *cu = s.v.VUV->ctxreg, *cl = s.v.LOV->ctxreg, *cs = s.v.SDV->ctxreg;
    vs_open(cu, cl, cs);
    for (uint64_t id : forms) {
      const VSVAL v = vs_next(cu, cl, cs, static_cast<ELT>(id));
      if (form_between(&v, a, b, ressym)) vids.push_back(id);
    }
    vs_close(cu, cl, cs);
  }
  return wids2pids(t, s.wids(vids));
}

Posns get_concept_PIDs(const TSTATS* t, const DSTATS* d, const uint8_t* word, uint32_t wlen) {
  uint64_t wid = 0;
  {
    DictSearch s(d);
    s.all();
    const std::vector<uint64_t> w = s.wids(s.find(word, wlen, STR_EQ));
    if (w.empty()) return {};
    wid = w.front();
  }
  VID syns = vec_gettemp(d->VSV->dbcnum);
  txt_syn_get(syns, d, wid);
  const Posns out = wids2pids(t, bit_list(syns));
  vec_freetemp(syns);
  return out;
}

uint32_t stem_query_word(uint8_t* word, uint32_t wlen) {
  if (wlen >= 2 && word[wlen - 2] == '\'') {
    word[wlen - 2] = word[wlen - 1];
    wlen--;
  }
  return stemmer(reinterpret_cast<char*>(word), wlen);
}

namespace {

Posns united(Posns a, const Posns& b) {
  Posns out;
  std::set_union(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(out));
  return out;
}

// One word of a phrase with its spelling variants.
Posns word_and_variants(const TSTATS* t, const DSTATS* d, uint32_t stype, const uint8_t* w, uint32_t n,
                        const Posns& starts) {
  Posns out = get_word_PIDs(t, d, stype, w, n);
  WORD_VARIANTS v;
  word_variants(&v, w, n);
  if (v.altlen) out = united(std::move(out), get_word_PIDs(t, d, stype, v.alt, v.altlen));
  if (v.nt) {
    const Posns base = get_word_PIDs(t, d, stype, w, v.nt);
    if (!base.empty()) {
      static constexpr uint8_t NOT[] = {'n', 'o', 't'};
      out = united(std::move(out), phrase_step(base, get_word_PIDs(t, d, stype, NOT, 3), 1, starts));
    }
  }
  return out;
}

}  // namespace

Posns get_wordphr_PIDs(const TSTATS* t, const DSTATS* d, const NSTATS* NAMES, PCPW parse_word, uint32_t stype,
                       const uint8_t* text, uint64_t len) {
  uint8_t buf[TXT_OUTLEN + 1];
  CP_WORD cw = word_cursor(text, len, buf, stype == QT_SEARCH);
  const Posns starts = bit_list(t->PIV);
  uint32_t n = parse_word(&cw);
  if (!n) return get_word_PIDs(t, d, stype, buf, 0);
  Posns P;
  uint64_t k = 0;
  for (bool first = true; n; first = false) {
    if (NAMES && n >= 2 && n <= 6 && word_lookup(buf, n, 4)) n = check_name(NAMES, parse_word, &cw);
    const Posns W = word_and_variants(t, d, stype, buf, n, starts);
    P = first ? W : phrase_step(P, W, k, starts);
    if (P.empty()) break;
    WORD_VARIANTS v;
    word_variants(&v, buf, n);
    k += v.nt ? 2 : 1;
    cw.catf = 0;
    n = parse_word(&cw);
  }
  return P;
}

// ---- evaluation of a query tree ----

namespace {

struct Result {
  bool doc = false;
  Posns pos;   // a position result
  DocRes docs;  // a document result
};

struct Eval {
  const TSTATS* t;
  const DSTATS* d;
  const NSTATS* names;
  uint32_t type;
  const QTREE& tree;
  const uint8_t* crit;
  const Posns& cands;
  bool offsets;
  Posns starts;

  PCPW parse_word() const { return cpw_tab[type & 1]; }

  DocRes promote(const Result& r, const Posns& over) const {
    if (r.doc) {
      DocRes out;
      for (const auto& e : r.docs)
        if (std::binary_search(over.begin(), over.end(), e.first)) out.push_back(e);
      return out;
    }
    DocRes out;
    for (DOC_HIT& h : get_results(t, r.pos, over, offsets)) out.emplace_back(h.docid, std::move(h.offsets));
    return out;
  }

  // Every word offset of a document (its DPV element).
  Posns all_offsets(uint64_t docid) const {
    const uint64_t r = rank_of(t->DSV, docid);
    if (!r) return {};
    const uint64_t n = t->DNV->vtype == ATOMIC_TYPE ? 0 : map_get(t->DNV, static_cast<ELT>(r));
    if (!n) return {};
    VID e = vec_get(t->DPV, static_cast<ELT>(n));
    Posns out = bit_list(e);
    vec_free(e);
    return out;
  }

  // The first word of a quoted text, cut in query mode with the name rule.
  uint32_t first_word(uint8_t* buf, const QNODE& q) const {
    CP_WORD cw = word_cursor(crit + q.pos, q.len, buf, true);
    uint32_t n = parse_word()(&cw);
    if (names && n >= 2 && n <= 6 && word_lookup(buf, n, 4)) n = check_name(names, parse_word(), &cw);
    return n;
  }

  Result run(int32_t i) {
    const QNODE& q = tree.nodes[static_cast<size_t>(i)];
    Result r;
    switch (q.tok) {
      case QT_SEARCH:
      case QT_PHONIC:
        r.pos = get_wordphr_PIDs(t, d, names, parse_word(), q.tok, crit + q.pos, q.len);
        break;
      case QT_FUZZY:
        r.pos = get_wordphr_PIDs(t, d, names, parse_word(), QT_PHONIC + q.arg, crit + q.pos, q.len);
        break;
      case QT_CONCEPT: {
        uint8_t buf[TXT_OUTLEN + 1];
        const uint32_t n = first_word(buf, q);
        if (n) r.pos = get_concept_PIDs(t, d, buf, n);
        break;
      }
      case QT_STEM: {
        uint8_t buf[TXT_OUTLEN + 1];
        const uint32_t n = stem_query_word(buf, first_word(buf, q));
        r.pos = get_wordphr_PIDs(t, d, names, parse_word(), QT_SEARCH, buf, n);
        break;
      }
      case QT_BETWEEN: {
        uint8_t fa[CNUM_LEN + 2], fb[CNUM_LEN + 2];
        const uint8_t sym = sym_tab[type & 1];
        const VSVAL a{fa, number_form(fa, sym, crit + q.pos, static_cast<uint32_t>(q.len))};
        const VSVAL b{fb, number_form(fb, sym, crit + q.pos2, static_cast<uint32_t>(q.len2))};
        r.pos = get_between_PIDs(t, d, &a, &b, sym);
        break;
      }
      case QT_NOT: {
        const QNODE& o = tree.nodes[static_cast<size_t>(q.l)];
        if (o.tok == QT_NOT && !o.arg) return run(o.l);  // two in a row cancel
        const DocRes in = promote(run(q.l), cands);
        r.doc = true;
        size_t k = 0;
        for (uint64_t c : cands) {
          while (k < in.size() && in[k].first < c) k++;
          if (k < in.size() && in[k].first == c) continue;
          r.docs.emplace_back(c, offsets ? all_offsets(c) : Posns{});
        }
        break;
      }
      case QT_AND:
      case QT_OR: {
        Result a = run(q.l), b = run(q.r);
        if (!a.doc && b.doc) std::swap(a, b);
        const DocRes first = promote(a, cands);
        Posns over;
        if (q.tok == QT_AND)
          for (const auto& e : first) over.push_back(e.first);
        const DocRes second = promote(b, q.tok == QT_AND ? over : cands);
        r.doc = true;
        size_t x = 0, y = 0;
        while (x < first.size() || y < second.size()) {
          if (y == second.size() || (x < first.size() && first[x].first < second[y].first)) {
            if (q.tok == QT_OR) r.docs.push_back(first[x]);
            x++;
          } else if (x == first.size() || second[y].first < first[x].first) {
            if (q.tok == QT_OR) r.docs.push_back(second[y]);
            y++;
          } else {
            r.docs.emplace_back(first[x].first, united(first[x].second, second[y].second));
            x++, y++;
          }
        }
        break;
      }
      default: {  // the proximity operators, over two position results
        const Result a = run(q.l), b = run(q.r);
        r.pos = prox_step(a.pos, b.pos, q.tok, q.arg, starts);
        break;
      }
    }
    return r;
  }
};

}  // namespace

DocRes qry_eval(const TSTATS* t, const DSTATS* d, const NSTATS* NAMES, uint32_t type, const QTREE& tree,
                const uint8_t* crit, const Posns& cands, bool offsets) {
  Eval e{t, d, NAMES, type, tree, crit, cands, offsets, bit_list(t->PIV)};
  if (tree.root < 0) return {};
  return e.promote(e.run(tree.root), cands);
}
