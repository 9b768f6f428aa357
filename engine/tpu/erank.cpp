// Relevance arithmetic and synonym groups.
#include "engine/tpu/erank.h"

#include <algorithm>
#include <limits>

#include "engine/bit/bit.h"
#include "engine/cmp/cmp.h"
#include "engine/math/cnum.h"
#include "engine/tpu/equery.h"
#include "engine/tpu/eword.h"

// Computes relevance scores in integers, keeps the synonym groups of a dictionary and cuts a bag
// text into weighted terms. For a score, rank_foft makes one factor per term and rank_score joins
// the factors with the term counts, damped by rank_sqrt. The synonym functions share two vectors:
// the k-th id set in SSV owns element k of SUS, so both must change together. bag_scan records
// only kinds, weights and text positions and evaluates nothing.
const uint32_t SQRT_TBL[100] = {
1414, 1732, 2000, 2236, 2449, 2645, 2828, 3000, 3162, 3316,
3464, 3605, 3741, 3872, 4000, 4123, 4242, 4358, 4472, 4582,
4690, 4795, 4898, 5000, 5099, 5196, 5291, 5385, 5477, 5567,
5656, 5744, 5830, 5916, 6000, 6082, 6164, 6244, 6324, 6403,
6480, 6557, 6633, 6708, 6782, 6855, 6928, 7000, 7071, 7141,
7211, 7280, 7348, 7416, 7483, 7549, 7615, 7681, 7745, 7810,
7874, 7937, 8000, 8062, 8124, 8185, 8246, 8306, 8366, 8426,
8485, 8544, 8602, 8660, 8717, 8774, 8831, 8888, 8944, 9000,
9055, 9110, 9165, 9219, 9273, 9327, 9380, 9433, 9486, 9539,
9591, 9643, 9695, 9746, 9797, 9848, 9899, 9949, 10000, 10049};

namespace {

constexpr uint64_t U64MAX = std::numeric_limits<uint64_t>::max();

// Stops at the largest value instead of wrapping, so that a huge score cannot turn into a small
// one.
uint64_t sat_mul(uint64_t a, uint64_t b) {
  uint64_t r;
  return __builtin_mul_overflow(a, b, &r) ? U64MAX : r;
}

uint64_t sat_add(uint64_t a, uint64_t b) {
  uint64_t r;
  return __builtin_add_overflow(a, b, &r) ? U64MAX : r;
}

// trunc(1000 * f(x)) in engine decimals, f the elementary function code.
uint64_t thousand_times(uint64_t x, int what) {
  CNUM a[CNUM_LEN + 1] = {}, f[CNUM_LEN + 1] = {}, k[CNUM_LEN + 1] = {}, z[CNUM_LEN + 1] = {};
  ulb2ctml(a, x);
  celem(f, a, what);
  uin2ctml(k, 1000);
  // Multiplying before the conversion to an integer keeps three decimals: a function value of
  // 2.6457 gives 2645.
  cmul(z, f, k);
  uint64_t r = 0;
  ctml2ulb(&r, z);
  return r;
}

}  // namespace

uint64_t rank_sqrt(uint64_t n) {
  // Also 0 for n = 1; rank_score passes the count plus 1, so a term that occurs arrives here with
  // at least 2.
  if (n < 2) return 0;
  // The table starts at n = 2: n = 7 reads entry 5, which is 2645.
  if (n <= 101) return SQRT_TBL[n - 2];
  return thousand_times(n, 23);
}

uint32_t rank_foft(uint32_t weight, uint64_t N, uint64_t df) {
  if (!df || !weight) return 0;
  // N / df is an integer division: N = 1000 and df = 300 give 3, so the function is applied to 4.
  // The + 1 keeps its argument at 1 or more even when df exceeds N.
  const uint64_t idf = thousand_times(N / df + 1, 19);
  return static_cast<uint32_t>(std::min<uint64_t>(sat_mul(weight, idf), std::numeric_limits<uint32_t>::max()));
}

uint64_t rank_score(const uint32_t* foft, const uint64_t* tf, uint32_t termnum, uint64_t length) {
  if (!length) return 0;
  uint64_t sum = 0;
  for (uint32_t k = 0; k < termnum; k++)
    if (foft[k] && tf[k]) sum = sat_add(sum, sat_mul(foft[k], rank_sqrt(sat_add(tf[k], 1))));
  // Adding 100 softens the advantage of very short documents. With factors 2000 and 500, counts 3
  // and 0 and length 100, the first term gives 2000 x 2000, the second is skipped, and 4,000,000 /
  // 200 = 20,000.
  return sum / sat_add(length, 100);
}

// ---- synonym groups ----

namespace {

// The element of wid's set in SUS, 0 when it has none.
ELT syn_rank(const DSTATS* D, uint64_t wid) {
  if (D->SUS->vtype != CMPND_TYPE && D->SUS->vtype != CONNECT_TYPE) return 0;
  return static_cast<ELT>(bit_pos2cnt(D->SSV, wid));
}

ELT syn_make(const DSTATS* D, uint64_t wid) {
  if (const ELT r = syn_rank(D, wid)) return r;
  const ELT r = static_cast<ELT>(bit_tst_set(D->SSV, wid));
  // Inserting at the new id's rank keeps SUS aligned with SSV and moves later sets up by one: with
  // ids 5 and 9 present, 7 gets element 2 and the set of 9 becomes element 3. A rank fetched
  // earlier may therefore be out of date.
  insertelt(D->SUS, r, 1);
  return r;
}

void syn_add(const DSTATS* D, ELT r, uint64_t wid) {
  VID e = vec_get(D->SUS, r);
  bit_setclr(e, wid, 1);
  vec_free(e);
}

// Removes other from wid's set; false when wid has no set holding it.
bool syn_cut(const DSTATS* D, uint64_t wid, uint64_t other) {
  const ELT r = wid ? syn_rank(D, wid) : 0;
  if (!r) return false;
  VID e = vec_get(D->SUS, r);
  const bool held = other && bit_pos2cnt(e, other);
  if (held) bit_setclr(e, other, 0);
  const bool single = e->vtype == ATOMIC_TYPE || bit_onesXL(e) <= 1;
  vec_free(e);
  // A set left with one id or none says nothing a missing set would not, so element and SSV bit go
  // together. This happens even when other was not in the set.
  if (single) {
    deletelt(D->SUS, r, 1);
    bit_setclr(D->SSV, wid, 0);
  }
  return held;
}

}  // namespace

// Links the first id with each of the others, but not the others among themselves: 5, 7, 9 give 5
// the set {5, 7, 9}, 7 the set {5, 7} and 9 the set {5, 9}. Sets that exist are extended, and ids
// of 0 are skipped.
void txt_syn_insert(const DSTATS* DICT, CVID WIDs) {
  if (DICT->SUS->vtype != CMPND_TYPE && DICT->SUS->vtype != CONNECT_TYPE) c_create(DICT->SUS, 0);
  const ELT n = map_length(WIDs);
  if (n < 1) return;
  const uint64_t head = map_get(WIDs, 1);
  if (n >= 2 && head) {
    // h is used up before the loop below calls syn_make again, which could shift it.
    const ELT h = syn_make(DICT, head);
    for (ELT k = 1; k <= n; k++)
      if (const uint64_t w = map_get(WIDs, k)) syn_add(DICT, h, w);
  }
  for (ELT k = 2; k <= n; k++) {
    const uint64_t w = map_get(WIDs, k);
    if (!w) continue;
    const ELT r = syn_make(DICT, w);
    // A head of 0 names no word: the member keeps only itself.
    if (head) syn_add(DICT, r, head);
    syn_add(DICT, r, w);
  }
}

void txt_syn_get(CVID syns, const DSTATS* DICT, uint64_t wid) {
  vec_atomic(syns, 0);
  if (!wid) return;
  if (const ELT r = syn_rank(DICT, wid)) {
    VID e = vec_get(DICT->SUS, r);
    vec_copy(syns, e);
    vec_free(e);
    return;
  }
  // A word without a set is its own only synonym; only wid 0 gets an empty answer here.
  bit_setclr(syns, wid, 1);
}

int32_t txt_syn_remove(const DSTATS* DICT, uint64_t wid1, uint64_t wid2) {
  int32_t res = 0;
  if (!syn_cut(DICT, wid1, wid2)) res = 1;
  // Runs even if the first cut failed, so a link held on one side only is still removed, with
  // answer 1. After inserting 5, 7, 9, removing 5 and 7 leaves 5 with {5, 9} and drops the set of
  // 7.
  if (!syn_cut(DICT, wid2, wid1)) res = 1;
  return res;
}

// ---- the bag text ----

namespace {

bool is_digit(uint8_t c) { return c >= '0' && c <= '9'; }
bool is_alnum(uint8_t c) { return is_digit(c) || ((c | 32) >= 'a' && (c | 32) <= 'z'); }

}  // namespace

int32_t bag_scan(std::vector<BAG_TERM>* terms, const uint8_t* crit, uint64_t len, PCPW parse_word, uint32_t stemf) {
  terms->clear();
  // An operator character counts only without a backslash directly before it.
  auto bare = [&](uint64_t p, uint8_t c) { return crit[p] == c && (p == 0 || crit[p - 1] != '\\'); };
  auto numlike = [&](uint64_t p) {
    return p < len && (is_digit(crit[p]) || crit[p] == '%' || crit[p] == '_');
  };
  auto add = [&](uint32_t kind, uint64_t pos, uint64_t n) -> int32_t {
    if (terms->size() >= BAG_MAXTERMS) return QERR_STRUCTURE;
    terms->push_back(BAG_TERM{kind, 1, pos, n});
    return 0;
  };
  uint64_t p = 0;
  while (p < len) {
    const uint8_t c = crit[p];
    const bool word = is_alnum(c) || bare(p, '%') || bare(p, '_') || ((c == '.' || c == '-') && numlike(p + 1)) ||
                      (c == '-' && p + 1 < len && crit[p + 1] == '.' && numlike(p + 2));
    if (word) {
      uint8_t out[TXT_OUTLEN + 1];
      CP_WORD cw = word_cursor(crit, len, out, true);
      cw.from = p;
      const uint32_t n = parse_word(&cw);
      if (!n) return QERR_STRUCTURE;
      // The text runs to where the routine stopped, so that searching it
      // cuts the same word: an apostrophe it drops or a hyphen joining a
      // line end stays inside.
      if (const int32_t e = add(BAG_WORD, cw.dposn - 1, cw.from - (cw.dposn - 1))) return e;
      // Moves on by at least one byte, so the loop ends whatever the routine reports.
      p = std::max(cw.from, p + 1);
      continue;
    }
    if (bare(p, '"')) {
      uint64_t q = p + 1;
      while (q < len && !bare(q, '"')) q++;
      if (q >= len) return QERR_STRUCTURE;
      if (const int32_t e = add(BAG_PHRASE, p + 1, q - p - 1)) return e;
      p = q + 1;
      continue;
    }
    if (bare(p, '/')) {
      if (terms->empty()) return QERR_STRUCTURE;
      uint64_t q = p + 1;
      while (q < len && (crit[q] == ' ' || crit[q] == '\t' || crit[q] == '\n')) q++;
      if (q >= len || !is_digit(crit[q])) return QERR_STRUCTURE;
      uint64_t w = 0;
      // The limit is tested after each digit, so w cannot overflow however many follow. The weight
      // replaces that of the latest term, and a weight of 0 makes rank_foft answer 0.
      for (; q < len && is_digit(crit[q]); q++)
        if ((w = w * 10 + (crit[q] - '0')) > 2147483647u) return QERR_STRUCTURE;
      terms->back().weight = static_cast<uint32_t>(w);
      p = q;
      continue;
    }
    if (bare(p, '[')) {
      uint64_t q = p + 1;
      for (uint32_t depth = 1; q < len; q++) {
        if (bare(q, '[')) depth++;
        if (bare(q, ']') && --depth == 0) break;
      }
      if (q >= len) return QERR_STRUCTURE;
      QTREE t;
      // The tree is dropped; parsing here only makes a bad query fail now, with its own code. The
      // term keeps the text between the brackets.
      if (const int32_t e = qry_parse(&t, crit + p + 1, q - p - 1, parse_word, stemf)) return e;
      if (const int32_t e = add(BAG_QUERY, p + 1, q - p - 1)) return e;
      p = q + 1;
      continue;
    }
    p++;
  }
  // The count is never negative, which sets it apart from the error codes; after an error the list
  // may still hold the terms found before it.
  return static_cast<int32_t>(terms->size());
}
