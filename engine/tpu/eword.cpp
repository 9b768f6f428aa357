// Word splitting, name particles and stop words, multi-word names and the
// parse of one document. Byte classes are the C locale's whatever the
// process's locale: the split is stored, so it may not follow the
// environment (bytes above 127 are separators).
#include "engine/tpu/eword.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/bit/bmap.h"
#include "engine/tst/terror.h"

#include "engine/math/cnum.h"
#include "engine/str2/sfind.h"
#include "engine/str2/sops.h"
#include "engine/tpu/stemmer.h"

namespace {

// Cuts text into words, joins words that spell a known name, writes a document's words and their
// alternative forms as numbered elements, and merges elements into an index or removes documents
// from it. parse_1doc calls a cutter through a pointer until it answers 0 and appends a primary
// element before its representations. index_doc replays that order against the representation map
// to recover positions, so the order of appends matters. Two pairs of tables stay in step by rank:
// DSV with DNV, and WSV with WUS. PIV marks where documents start and, as its last bit, the
// position after the last one.
constexpr bool eword_is_digit(uint8_t c) { return c >= '0' && c <= '9'; }
constexpr bool is_alpha(uint8_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
constexpr bool eword_is_alnum(uint8_t c) { return eword_is_digit(c) || is_alpha(c); }
constexpr bool is_print(uint8_t c) { return c >= 0x20 && c < 0x7f; }
constexpr uint8_t eword_lower(uint8_t c) { return c >= 'A' && c <= 'Z' ? static_cast<uint8_t>(c + 32) : c; }

// Reading the text: every probe past the end answers "no byte".
struct Text {
  const uint8_t* b;
  uint64_t n;
  bool wild;
  bool has(uint64_t i) const { return i < n; }
  bool digit(uint64_t i) const { return i < n && eword_is_digit(b[i]); }
  bool wildc(uint64_t i) const { return wild && i < n && (b[i] == '%' || b[i] == '_'); }
  bool wordc(uint64_t i) const { return i < n && (eword_is_alnum(b[i]) || wildc(i)); }
  bool digit_or_wild(uint64_t i) const { return digit(i) || wildc(i); }
};

// Where the next word starts at or after i (t.n when none); numeric start
// in *num.
uint64_t find_start(const Text& t, uint64_t i, bool* num) {
  for (; i < t.n; i++) {
    const uint8_t c = t.b[i];
    if (eword_is_alnum(c)) {
      *num = eword_is_digit(c);
      return i;
    }
    // A wildcard may start a word unless a backslash stands before it; an escaped one is passed
    // over as a separator.
    if (t.wildc(i) && !(i > 0 && t.b[i - 1] == '\\')) {
      *num = false;
      return i;
    }
    // A sign or point belongs to a number when a digit follows, but not directly after a letter:
    // after the word "a" in "a.5" the next word is "5", not ".5".
    if ((c == '-' || c == '.') && t.digit_or_wild(i + 1) && !(i > 0 && is_alpha(t.b[i - 1]))) {
      *num = true;
      return i;
    }
    // Covers a sign before a bare decimal point, as in "-.5", which the test above misses because
    // the byte after the hyphen is no digit.
    if (c == '-' && t.has(i + 1) && t.b[i + 1] == '.' && t.digit_or_wild(i + 2)) {
      *num = true;
      return i;
    }
  }
  return t.n;
}

// A percent or underscore gets here only in wild mode, since copy_word copies those bytes only
// after a wildcard test. The codes 5 and 4 then stand for them in the output.
uint8_t out_byte(uint8_t c) { return c == '%' ? 5 : c == '_' ? 4 : c; }

}  // namespace

uint32_t copy_word(CP_WORD* cw) {
  const Text t{cw->inbuf, cw->inlen, cw->wild != 0};
  bool nf = false;
  const uint64_t start = find_start(t, cw->from, &nf);
  // With catf set the unchanged length is returned, not 0, so a caller that appends must compare
  // lengths to learn that the text has run out, as check_name does.
  if (start >= t.n) {
    cw->from = t.n;
    if (!cw->catf) cw->to = 0;
    cw->numf = 0;
    return cw->catf ? cw->to : 0;
  }
  if (!cw->catf) cw->dposn = start + 1;
  // When appending, the capacity still counts from the start of the buffer, so the bytes already
  // there use part of it.
  const uint32_t base = cw->catf ? cw->to : 0;
  const uint64_t cap = cw->outlen;
  uint8_t* out = cw->outbuf;
  uint64_t o = base;
  uint64_t i = start;
  bool seen_e = false;
  int dots = 0;
  // It starts at 0 even when appending, so the rules below look at this word alone. It keeps the
  // text byte, not the output code, so that wildcards can still be recognised.
  uint8_t last = 0;  // the text byte last copied into this word, 0 none
  auto copy = [&](uint64_t k) {
    out[o++] = out_byte(t.b[k]);
    last = t.b[k];
  };
  auto last_wordc = [&] { return eword_is_alnum(last) || (t.wild && (last == '%' || last == '_')); };
  // One turn copies at most one byte, which makes this test enough to hold the capacity. A longer
  // word is cut and its rest becomes the next word: 250 letters come out as 100, 100 and 50.
  while (i < t.n && o < cap) {
    const uint8_t c = t.b[i];
    if (eword_is_alnum(c)) {
      // A numeric start survives one exponent letter: "12e5" stays numeric, while "12ab" and
      // "1e5e" stay whole words but lose the flag.
      if (nf && is_alpha(c)) {
        if ((c == 'e' || c == 'E') && !seen_e)
          seen_e = true;
        else
          nf = false;
      }
      copy(i++);
      continue;
    }
    if (t.wildc(i)) {
      copy(i++);
      continue;
    }
    if (c == '+') {
      // A plus sign is kept only directly after the exponent letter, as in "1e+5"; elsewhere it
      // ends the word.
      if (!(nf && (last == 'e' || last == 'E'))) break;
      copy(i++);
      continue;
    }
    if (c == '-') {
      // find_start stops on a hyphen only when a number follows, so a leading one is copied
      // without a further test.
      if (o == base) {
        copy(i++);
        continue;
      }
      uint64_t j = i + 1;
      if (!t.has(j)) break;
      if (!is_print(t.b[j])) {
        // A hyphen at a line end joins the word across it.
        while (t.has(j) && !is_print(t.b[j])) j++;
        // The skipped run is control bytes and bytes from 127 up, so "exam-", a newline and "ple"
        // give "example". A space is printable and stops the skip, so an indented next line is not
        // joined.
        if (t.wordc(j)) {
          copy(j);
          i = j + 1;
          continue;
        }
        i = j;
        break;
      }
      const bool num_follows = t.digit_or_wild(j) || (t.b[j] == '.' && t.digit_or_wild(j + 1));
      // The hyphen of "1e-5" is an exponent sign and stays; in "1e-x" it ends the word.
      if (nf && (last == 'e' || last == 'E')) {
        if (!num_follows) break;
        copy(i++);
        continue;
      }
      // The hyphen is stepped over, not left for the next search: "10-5" gives "10" and "5",
      // whereas a search starting on the hyphen would find "-5".
      if (last_wordc()) {
        i++;
        break;
      }
      // Reached when the last byte is itself punctuation, as after the plus sign in "1e+-5".
      const bool after_other = t.digit_or_wild(j) || (t.b[j] == '.' && t.digit(j + 1));
      if (!after_other) break;
      copy(i++);
      continue;
    }
    if (c == '.') {
      // A point stays inside a word only before a digit or wildcard, not after a letter or an
      // exponent. "1.2.3" remains one word, but its second point clears the numeric flag; "1e5.2"
      // splits into "1e5" and ".2".
      if (!(t.digit_or_wild(i + 1) && !is_alpha(last) && !seen_e)) break;
      if (++dots > 1) nf = false;
      copy(i++);
      continue;
    }
    if (c == '\'') {
      const uint64_t x = i + 1;
      // True when exactly one word byte follows the apostrophe, the shape of "it's" and "can't".
      const bool single = t.wordc(x) && !t.wordc(x + 1);
      bool keep = false;
      if (single) {
        const uint8_t X = t.b[x];
        const bool last_wild = t.wild && (last == '%' || last == '_');
        keep = X == 's' || X == 'S' || ((X == 't' || X == 'T') && (last == 'n' || last == 'N' || last_wild)) ||
               t.wildc(x);
      }
      if (keep) {
        copy(i++);
        continue;
      }
      if (t.wordc(x)) {
        copy(x);
        i = x + 1;
        continue;
      }
      i++;
      break;
    }
    break;  // a backslash or any other byte ends the word
  }
  cw->from = i;
  cw->to = static_cast<uint32_t>(o);
  cw->numf = nf;
  return cw->to;
}

namespace {

// The lists must stay lower case and in word_cmp's order, or bisect misses entries. "van't" is the
// one entry with an apostrophe, and check_name handles that shape apart.
constexpr const char* trigger_words[] = {
    "ad",  "af",  "al",  "ar",  "as",  "at",  "ben",  "bin",   "da",     "de",     "del",   "dela",  "den",
    "der", "des", "di",  "do",  "dos", "du",  "el",   "ibn",   "la",     "le",     "les",   "los",   "mac",
    "mc",  "ssu", "sy",  "van", "van't", "vande", "vanden", "vander", "von", "vonde", "vonden", "vonder"};
constexpr const char* slevel1_words[] = {"a", "an", "the"};
constexpr const char* slevel2_words[] = {"a",  "an", "and", "be", "but", "had", "has", "it",
                                         "it's", "its", "mr", "mrs", "ms", "or", "the"};

// Case-blind byte order of the lowercased bytes, a prefix first; the lists
// above are sorted in it (an apostrophe before the letters).
int word_cmp(const uint8_t* w, uint32_t wlen, const char* e) {
  const uint32_t elen = static_cast<uint32_t>(std::strlen(e));
  const uint32_t n = std::min(wlen, elen);
  for (uint32_t k = 0; k < n; k++) {
    const uint8_t a = eword_lower(w[k]), b = static_cast<uint8_t>(e[k]);
    if (a != b) return a < b ? -1 : 1;
  }
  // With equal common bytes the shorter word sorts first, so "de" comes before "del".
  return wlen < elen ? -1 : wlen > elen ? 1 : 0;
}

template <size_t N>
uint32_t bisect(const char* const (&list)[N], const uint8_t* w, uint32_t wlen) {
  // The half-open range from lo to hi holds the entries not yet ruled out; it is empty when the
  // word is absent.
  size_t lo = 0, hi = N;
  while (lo < hi) {
    const size_t mid = (lo + hi) / 2;
    const int c = word_cmp(w, wlen, list[mid]);
    if (c == 0) return 1;
    if (c < 0)
      hi = mid;
    else
      lo = mid + 1;
  }
  return 0;
}

}  // namespace

uint32_t word_lookup(const uint8_t* word, uint32_t wlen, uint32_t type) {
  if (wlen == 0) return 0;
  switch (type) {
    case 1: return bisect(slevel1_words, word, wlen);
    case 2: return bisect(slevel2_words, word, wlen);
    case 4: return bisect(trigger_words, word, wlen);
    default: return 0;
  }
}

namespace {

// The names lookups: condition 4 on the concatenation, with a trailing
// any-sequence code for "a name begins with it". A query's wildcard codes
// inside it make a pattern, searched among all the names.
struct NameSearch {
  const NSTATS* names;
  // A temporary held for the whole search object, which owns it; copying is deleted so that it is
  // released once.
  VID dst;
  ELT count;
  explicit NameSearch(const NSTATS* n) : names(n), dst(vec_gettemp(n->VSV->dbcnum)) {
    VSET v;
    str_get(&v, n->VSV, nullptr);
    count = v.VUV ? map_length(v.VUV) : 0;
    str_free(&v);
  }
  ~NameSearch() { vec_freetemp(dst); }
  NameSearch(const NameSearch&) = delete;
  NameSearch& operator=(const NameSearch&) = delete;
  // Here w must hold at most TXT_OUTLEN bytes: crit has room for those, the trailing code and one
  // byte more.
  bool find(const uint8_t* w, uint32_t n, bool prefix) {
    uint8_t crit[TXT_OUTLEN + 2];
    std::memcpy(crit, w, n);
    if (prefix) crit[n++] = STR_WILDN;
    // dst carries the previous call's result, so it is set again to elements 1 to count before the
    // search.
    if (count)
      bit_mask(dst, 1, count);
    else
      vec_atomic(dst, 0);
    const VSVAL v{crit, n};
    if (str_find_cc(dst, names->VSV, names->VXV, &v, STR_EQ) != 0) return false;
    return dst->vtype != ATOMIC_TYPE || dst->vvalue != 0;
  }
};

}  // namespace

uint32_t check_name(const NSTATS* NAMES, PCPW parse_word, CP_WORD* cw) {
  NameSearch search(NAMES);
  const uint64_t save_from = cw->from;
  const uint32_t save_catf = cw->catf;
  const uint32_t wlen0 = cw->to;
  uint8_t* W = cw->outbuf;
  // The following words are now appended without a space: "van", "der", "berg" grow in the buffer
  // as "vander" and then "vanderberg", while copy_word leaves dposn at the first word.
  cw->catf = 1;
  bool apos = false;
  // "van't" is searched as "vant", so with "Hoff" after it the candidate is "vantHoff". The
  // apostrophe comes back only if no name is found.
  if (wlen0 == 5 && W[3] == '\'') {
    W[3] = W[4];
    cw->to = 4;
    apos = true;
  }
  uint32_t best_len = 0;
  uint64_t best_from = save_from;
  for (int pass = 1; pass <= 4; pass++) {
    const uint32_t before = cw->to;
    const uint32_t n = parse_word(cw);
    // No growth means that the text has ended or the buffer is full.
    if (n <= before) break;
    const uint32_t alen = n - before;
    const bool trig = name_particle(W + before, alen);
    // A particle goes on without the prefix search, and the fourth pass needs none because no pass
    // follows it. Any other word must leave a beginning of some known name, or the search stops.
    if (!trig && pass < 4) {
      if (n >= cw->outlen) break;
      if (!search.find(W, n, true)) break;
    }
    // The text grows with each pass, so the last hit is the longest. The cursor is remembered with
    // it, since later passes may read words that are not part of the name.
    if (search.find(W, n, false)) {
      best_len = n;
      best_from = cw->from;
    }
  }
  cw->catf = save_catf;
  cw->from = best_from;
  if (best_len) {
    cw->to = best_len;
    return best_len;
  }
  if (apos) {
    // The appended words began at byte 4, so byte 3 still holds the letter moved there and the
    // original word can be rebuilt.
    W[4] = W[3];
    W[3] = '\'';
  }
  cw->to = wlen0;
  return wlen0;
}

namespace {

void append_elt(SAVE_WORD* sw, const uint8_t* b, uint32_t n) {
  const ELT k = ++sw->tot_word_cnt;
  const ELT have = c_length(sw->valvec);
  // The list grows by at least 64 elements and otherwise doubles, so it can be longer than
  // tot_word_cnt, which is the true count.
  if (k > have) insertelt(sw->valvec, have + 1, std::max<ELT>(64, have));
  VID e = vec_get(sw->valvec, k);
  str_asc2byte(e, reinterpret_cast<const char*>(b), n);
  vec_free(e);
}

void append_rep(SAVE_WORD* sw, const uint8_t* b, uint32_t n, uint64_t pid) {
  // The element and its map entry are written as a pair in the same order, as index_doc takes the
  // entries one after the other.
  append_elt(sw, b, n);
  mreg_putnext(sw->ctxmrepPIDs, ++sw->rep_cnt, pid);
}

}  // namespace

uint32_t number_form(uint8_t* out, uint8_t ressym, const uint8_t* word, uint32_t len) {
  // As the document parse makes it: a text that does not convert leaves
  // the decimal empty.
  char text[TXT_OUTLEN + 1];
  const uint32_t n = std::min<uint32_t>(len, TXT_OUTLEN);
  memcpy(text, word, n);
  text[n] = 0;
  // One byte more than the decimal's length and zero-filled, so the length taken below ends at the
  // first zero byte or at CNUM_LEN.
  CNUM c[CNUM_LEN + 1] = {};
  out[0] = ressym;
  asc2ctml(c, text);
  const uint32_t m = static_cast<uint32_t>(strnlen(reinterpret_cast<const char*>(c), CNUM_LEN));
  memcpy(out + 1, c, m);
  return 1 + m;
}

uint64_t parse_1doc(CP_WORD* cw, SAVE_WORD* sw, const NSTATS* NAMES, CCTX ctxDPNs, PCPW parse_word,
                    uint64_t curr_pid) {
  cw->dposn = 0;
  cw->from = 0;
  cw->catf = 0;
  cw->to = 0;
  uint32_t n = parse_word(cw);
  // A document without words still takes one position, held by an empty element, and gets no
  // offsets.
  if (n == 0) {
    append_elt(sw, nullptr, 0);
    return curr_pid + 1;
  }
  uint64_t p = curr_pid;
  uint8_t* W = sw->word;
  while (n) {
    // Read before check_name, whose further cuts overwrite the cursor's flag. A word extended to a
    // name counts as not numeric.
    bool numf = cw->numf != 0;
    if (NAMES && name_particle(W, n)) {
      const uint32_t m = check_name(NAMES, parse_word, cw);
      if (m != n) numf = false;
      n = m;
    }
    p++;
    const uint32_t wlen = n;
    const uint64_t dposn = cw->dposn;
    uint64_t cur = p;
    // The full word goes in first, before the stemmer alters the buffer, and is the primary
    // element of position p.
    append_elt(sw, W, wlen);
    uint32_t stripped = 0;
    bool nt = false;
    if (wlen > 2 && W[wlen - 2] == '\'') {
      if (W[wlen - 1] == 's' || W[wlen - 1] == 'S') {
        // "dog's" is stored whole, with "dog" as a second form at the same position.
        append_rep(sw, W, wlen - 2, p);
        stripped = 2;
      } else if (wlen > 3 && eword_lower(W[wlen - 3]) == 'n' && eword_lower(W[wlen - 1]) == 't') {
        append_rep(sw, W, wlen - 3, p);
        append_elt(sw, reinterpret_cast<const uint8_t*>("n't"), 3);
        // "doesn't" at p gives "does" at p and a new primary "n't" at p + 1. Forms written after
        // it carry p + 1, because index_doc ties a representation to the latest primary element.
        cur = p + 1;
        stripped = 3;
        nt = true;
      }
    }
    // The number form is made from the word before the stemmer changes it.
    uint8_t form[CNUM_LEN + 2];
    const uint32_t formlen = numf ? number_form(form, sw->ressym, W, wlen) : 0;
    const uint32_t L = wlen - stripped;
    if (sw->stemf && L >= 3) {
      // The comparison is with the byte as it was: the stemmer works in place.
      const uint8_t orig = W[L - 1];
      const uint32_t sl = stemmer(reinterpret_cast<char*>(W), L);
      // A stem is stored when its length or last byte changed: "running" gives "run" and "happy"
      // gives "happi". An unchanged word adds nothing.
      if (sl != L || W[L - 1] != orig || orig > 127) append_rep(sw, W, sl, cur);
    }
    if (numf) append_rep(sw, form, formlen, cur);
    sw->maxlen = std::max({sw->maxlen, wlen, formlen});
    // The key is the position within the document, counted from 1, and the value is the offset in
    // the text.
    mreg_putnext(ctxDPNs, p - curr_pid, dposn);
    if (nt) {
      p++;
      // For "don't" at offset 10 the second position gets 10 + 5 - 3 = 12, where its "n" stands.
      mreg_putnext(ctxDPNs, p - curr_pid, dposn + wlen - 3);
    }
    cw->catf = 0;
    n = parse_word(cw);
  }
  return p;
}

// ---- merging a parsed batch, removing documents ----

namespace {

bool bit_empty(CVID v) { return v->vtype == ATOMIC_TYPE ? v->vvalue == 0 : bit_onesXL(v) == 0; }

// The list of wid in WUS, made (empty, at its rank) when wid is new.
VID word_list(TSTATS* t, uint64_t wid) {
  // The rank of a word id in WSV is the number of its list in WUS. A new bit moves the later ranks
  // up by one, so the list must be inserted at that same rank. The caller frees the element
  // returned.
  ELT r = bit_pos2cnt(t->WSV, wid);
  if (r == 0) {
    bit_setclr(t->WSV, wid, 1);
    r = bit_pos2cnt(t->WSV, wid);
    insertelt(t->WUS, r, 1);
  }
  return vec_get(t->WUS, r);
}

// Up to 99 elements: pairs sorted by wid, one OR per wid.
void index_small(TSTATS* t, const std::vector<uint64_t>& wids, const std::vector<uint64_t>& pos) {
  const UINT dbcnum = t->WSV->dbcnum;
  UINT cap = 0;
  auto* list = static_cast<SORTWORK8*>(vec_sortbuf(dbcnum, &cap));
  const UINT pairs_cap = cap / 2;
  size_t k = 0;
  while (k < wids.size()) {
    UINT N = 0;
    // Elements with word id 0 get no list entry, though their positions stay used. When the buffer
    // fills, the outer loop goes on with another batch.
    for (; k < wids.size() && N < pairs_cap; k++)
      if (wids[k]) list[N++] = SORTWORK8{pos[k], wids[k]};
    corsort_s8(list, N, 2);
    for (UINT a = 0; a < N;) {
      UINT b = a;
      std::vector<BITS> ps;
      // Two forms at one position can share a word id; with the pairs sorted, such duplicates are
      // neighbours and go in once.
      for (; b < N && list[b].eid == list[a].eid; b++)
        if (ps.empty() || ps.back() != list[b].tid) ps.push_back(list[b].tid);
      VID tmp = vec_gettemp(dbcnum);
      cast_int2bit(tmp, ps.data(), static_cast<UINT>(ps.size()), 0);
      VID wl = word_list(t, list[a].eid);
      bit_boolop(wl, wl, tmp, 32);
      vec_free(wl);
      vec_freetemp(tmp);
      a = b;
    }
  }
}

// More elements: one inverted-list merge per level (primary words, the
// first representation of each position, the second, ...), since a merge
// takes each position at most once.
void index_bulk(TSTATS* t, const std::vector<uint64_t>& wids, const std::vector<uint64_t>& pos,
                const std::vector<uint32_t>& level) {
  const UINT dbcnum = t->WSV->dbcnum;
  const uint32_t levels = level.empty() ? 0 : *std::max_element(level.begin(), level.end()) + 1;
  for (uint32_t lv = 0; lv < levels; lv++) {
    // For "running" at 5, its form "run" at 5 and "fast" at 6, level 0 takes positions 5 and 6 and
    // level 1 takes 5 again. The nth position belongs to the nth word id, so both lists are filled
    // together.
    std::vector<BITS> ps;
    std::vector<MVAL> ws;
    for (size_t k = 0; k < wids.size(); k++)
      if (level[k] == lv && wids[k]) {
        ps.push_back(pos[k]);
        ws.push_back(wids[k]);
      }
    if (ps.empty()) continue;
    VID RSV = vec_gettemp(dbcnum);
    VID EUV = vec_gettemp(dbcnum);
    cast_int2bit(RSV, ps.data(), static_cast<UINT>(ps.size()), 0);
    map_create(EUV, 0, 1);
    for (size_t k = 0; k < ws.size(); k += 4096)
      map_append(EUV, ws.data() + k, static_cast<UINT>(std::min<size_t>(4096, ws.size() - k)));
    cast_map2rus(t->WSV, t->WUS, RSV, EUV, RSV, 0);
    vec_freetemp(EUV);
    vec_freetemp(RSV);
  }
}

}  // namespace

void index_doc(TSTATS* t, LSTATS* l, CVID WIDs) {
  const std::vector<uint64_t> lfv = map_values(l->LFV);
  const std::vector<uint64_t> ldv = map_values(l->LDV);
  const std::vector<uint64_t> lrv = map_values(l->LRV);
  const std::vector<uint64_t> wids = map_values(WIDs);
  if (ldv.size() != lfv.size() || c_length(l->LPV) != lfv.size())
    cor::error("txt_index_doc(): pending load out of step: %zu/%zu\n", lfv.size(), ldv.size());
  // 1: the new documents' successors' first positions.
  for (uint64_t f : lfv) bit_setclr(t->PIV, f, 1);
  // 2: document ids, numbers and offsets.
  const ELT old_docs = map_length(t->DNV);
  for (uint64_t id : ldv) {
    // The bit is set within the same loop, so an id repeated in the batch is caught as well as one
    // indexed before.
    if (id == 0 || bit_pos2cnt(t->DSV, id)) cor::error("txt_index_doc(): document id %llu indexed\n", (unsigned long long)id);
    bit_setclr(t->DSV, id, 1);
  }
  std::vector<size_t> order(ldv.size());
  for (size_t i = 0; i < order.size(); i++) order[i] = i;
  std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return ldv[a] < ldv[b]; });
  // New entries at their final ranks, consecutive ranks as one run.
  std::vector<ELT> rank(order.size()), beg, num;
  for (size_t j = 0; j < order.size(); j++) {
    // Ranks are read after all new ids are set. With ids 10 and 20 present and 30, 15, 12 loaded,
    // the sorted ids 12, 15, 30 get ranks 2, 3, 5, hence the runs (2, length 2) and (5, length 1).
    rank[j] = bit_pos2cnt(t->DSV, ldv[order[j]]);
    if (!beg.empty() && beg.back() + num.back() == rank[j])
      num.back()++;
    else {
      beg.push_back(rank[j]);
      num.push_back(1);
    }
  }
  constexpr size_t RUNS = 65536;
  for (size_t k = 0; k < beg.size(); k += RUNS)
    insertelt_bulk(t->DNV, beg.data() + k, num.data() + k, static_cast<UINT>(std::min(RUNS, beg.size() - k)));
  // Document numbers follow load order, not id order: in that example 30, 15 and 12 become
  // documents 3, 4 and 5.
  for (size_t j = 0; j < order.size(); j++) map_put(t->DNV, rank[j], old_docs + order[j] + 1);
  const ELT dpv_len = c_length(t->DPV);
  // Surplus elements past the known documents are cut off, so the new ones start at old_docs + 1.
  if (dpv_len > old_docs) deletelt(t->DPV, old_docs + 1, dpv_len - old_docs);
  if (!ldv.empty()) insertelt(t->DPV, old_docs + 1, ldv.size());
  for (size_t i = 0; i < ldv.size(); i++) {
    VID m = vec_get(l->LPV, i + 1);
    if (m->vtype != ATOMIC_TYPE && map_length(m)) {
      VID d = vec_get(t->DPV, old_docs + i + 1);
      map2bit(d, m);
      vec_free(d);
    }
    vec_free(m);
  }
  // 3: every element's position.
  const uint64_t n = wids.size(), nreps = lrv.size();
  const POSN last = bit_final(t->PIV);
  if (nreps > n || n - nreps >= last) cor::error("txt_index_doc(): %llu elements, %llu representations\n", (unsigned long long)n, (unsigned long long)nreps);
  // The primary elements fill the positions just before the end mark set in step 1: with the mark
  // at 21, 7 elements and 2 representations, they take 16 to 20.
  uint64_t next = last - (n - nreps), cur = 0;
  size_t r = 0;
  std::vector<uint64_t> pos(n);
  std::vector<uint32_t> level(n);
  uint32_t lv = 0;
  for (size_t k = 0; k < n; k++) {
    // An element is a further form when the next map entry names the current position; otherwise
    // it is a primary and opens a new one. cur is 0 before the first element, which is therefore a
    // primary.
    if (cur && r < nreps && lrv[r] == cur) {
      r++;
      level[k] = ++lv;
    } else {
      cur = next++;
      level[k] = lv = 0;
    }
    pos[k] = cur;
  }
  // Entries left over mean that the map and the element list do not describe the same sequence.
  if (r != nreps) cor::error("txt_index_doc(): %llu representations left\n", (unsigned long long)(nreps - r));
  // 4: the words' position lists.
  if (n <= 99)
    index_small(t, wids, pos);
  else
    index_bulk(t, wids, pos, level);
}

void remove_docs(TSTATS* t, CVID DOCS) {
  struct Gone {
    POSN first;
    BITS count;
    ELT num;
    ELT rank;
  };
  std::vector<Gone> gone;
  const BITS ndocs = bit_onesXL(DOCS);
  // Everything is looked up before a table changes, because ranks, numbers and positions would
  // shift under later lookups. An unknown id also stops the removal here, with nothing altered.
  for (BITS k = 1; k <= ndocs; k++) {
    const POSN id = bit_index2(DOCS, k);
    const ELT r = bit_pos2cnt(t->DSV, id);
    if (r == 0) cor::error("txt_remove_doc(): document id %llu not indexed\n", (unsigned long long)id);
    const ELT num = map_get(t->DNV, r);
    const POSN f = bit_index2(t->PIV, num);
    // The length runs to the next start bit; for the last document that is the end mark.
    gone.push_back({f, bit_index2(t->PIV, num + 1) - f, num, r});
  }
  if (gone.empty()) return;
  const UINT dbcnum = t->WSV->dbcnum;
  // 2: the document tables.
  std::vector<BITS> nums, ranks;
  for (const Gone& g : gone) {
    nums.push_back(g.num);
    ranks.push_back(g.rank);
  }
  std::sort(nums.begin(), nums.end());
  VID sel = vec_gettemp(dbcnum);
  cast_int2bit(sel, ranks.data(), static_cast<UINT>(ranks.size()), 0);
  bit_boolop(t->DSV, t->DSV, DOCS, 72);
  deletelt_sel(t->DNV, sel);
  // DNV is ordered by id rank but DPV by document number, so the selection is built anew.
  cast_int2bit(sel, nums.data(), static_cast<UINT>(nums.size()), 0);
  deletelt_sel(t->DPV, sel);
  vec_freetemp(sel);
  const ELT left = map_length(t->DNV);
  for (ELT k = 1; k <= left; k++) {
    const ELT old = map_get(t->DNV, k);
    // Numbers close up over the gaps: with 2 and 5 removed, document 3 becomes 2 and document 7
    // becomes 5.
    const ELT below = std::lower_bound(nums.begin(), nums.end(), old) - nums.begin();
    map_put(t->DNV, k, old - below);
  }
  // 3: runs of touching ranges, in position order.
  std::sort(gone.begin(), gone.end(), [](const Gone& a, const Gone& b) { return a.first < b.first; });
  std::vector<std::pair<POSN, BITS>> runs;
  // Ranges that touch are deleted in one go, which spares a walk over the word lists: first 5 with
  // 3 positions and first 8 with 2 become one run of 5 from 5.
  for (const Gone& g : gone) {
    if (!runs.empty() && runs.back().first + runs.back().second == g.first)
      runs.back().second += g.count;
    else
      runs.push_back({g.first, g.count});
  }
  const ELT nwords = c_length(t->WUS);
  BITS shift = 0;
  for (const auto& [f, cnt] : runs) {
    // Earlier deletions have moved the later positions down: after a run of 5, one recorded at 20
    // is deleted at 15. PIV and the word lists take the same cut, so they keep agreeing.
    bit_delete_xx(t->PIV, f - shift, cnt);
    for (ELT k = 1; k <= nwords; k++) {
      VID e = vec_get(t->WUS, k);
      if (!bit_empty(e)) bit_delete_xx(e, f - shift, cnt);
      vec_free(e);
    }
    shift += cnt;
  }
  // 4: words left without positions.
  std::vector<BITS> empty_elts, empty_wids;
  for (ELT k = 1; k <= nwords; k++) {
    VID e = vec_get(t->WUS, k);
    if (bit_empty(e)) {
      empty_elts.push_back(k);
      // The word id is read while WSV still has its old ranks; both tables then lose the same
      // words, which keeps them in step.
      empty_wids.push_back(bit_index2(t->WSV, k));
    }
    vec_free(e);
  }
  if (!empty_elts.empty()) {
    VID s = vec_gettemp(dbcnum);
    cast_int2bit(s, empty_elts.data(), static_cast<UINT>(empty_elts.size()), 0);
    deletelt_sel(t->WUS, s);
    cast_int2bit(s, empty_wids.data(), static_cast<UINT>(empty_wids.size()), 0);
    bit_boolop(t->WSV, t->WSV, s, 72);
    vec_freetemp(s);
  }
}
