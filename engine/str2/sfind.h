// String conditions: the values of a string domain that meet a comparison,
// a pattern, a regular expression, an edit distance or a sound-alike
// criterion, as a bit vector of value ids.
#pragma once

#include <cstdint>

#include "engine/cmp/cmp.h"
#include "engine/str2/vsval.h"

// Condition codes of str_find_cc; codes outside 1 to 18 behave as STR_EQ_LIT.
enum : UINT {
  STR_LT = 1,
  STR_GT = 2,
  STR_NE = 3,        // with a wildcard code: does not match the pattern
  STR_EQ = 4,        // with a wildcard code: matches the pattern
  STR_LE = 5,
  STR_GE = 6,
  STR_EQ_LIT = 7,    // equal, bytes 4 and 5 taken literally
  STR_SOUNDS = 8,    // the phonetic codes meet
  STR_REGEX = 9,     // POSIX extended regular expression
  STR_DIST1 = 10,    // 10 to 18: within edit distance cond - 9
  STR_DIST9 = 18,
};

// Statuses of str_find_cc: a regular expression that does not compile (or
// fills a data page or more), and a value its matcher failed on.
constexpr int STR_REGEX_BAD = -1;
constexpr int STR_REGEX_FAILED = -2;

// dst = the value ids whose values meet condition cond on crit (a null ptr
// with len 0 is the null criterion). For patterns, regular expressions,
// edit distances and sound-alike codes dst holds the candidate ids on entry
// and the answer is among them; comparisons and prefix ranges ignore it.
// 0, STR_REGEX_BAD (dst empty) or STR_REGEX_FAILED (dst holds the matches
// of the other values).
int str_find_cc(CVID dst, CVID VSV, CVID VXV, const VSVAL* crit, UINT cond);

// The ids lo to hi outside which no value matches the pattern of crit (cond
// STR_EQ or STR_NE with wildcard codes) as the trie tells it: the values that
// begin with the pattern's literal bytes, or 1 to n for any other pattern or
// condition (lo > hi: none). 1 when those values are the whole answer of
// STR_EQ (the literal bytes and one trailing multi-character wildcard), else
// 0. One trie search and a few value reads.
int str_find_range(CVID VSV, CVID VXV, const VSVAL* crit, UINT cond, ELT* lo, ELT* hi);

// What a prefix range needs: room for the trie's context and search
// request (each search starts afresh in it) and the open domain.
struct OGEN;
struct OSRCH;
struct VSET;
struct FARG {
  OGEN* genp;
  VSET* vecs;
  OSRCH* searchp;
};
// dst = the values that begin with the len bytes at yp under the domain's
// collation: all of them when dst is empty on entry, else those of dst.
void str_find_search_range(CVID dst, FARG* args, const uint8_t* yp, UINT len);

// Tests: called with each value and tre_regexec's answer on it; what it
// returns stands for the answer. Null restores the plain call.
void str_find_set_regexec_hook(int (*hook)(const char* value, int answer));
// Tests: called with each expression just before TRE compiles it (one it
// refuses beforehand never comes); null for none.
void str_find_set_regcomp_hook(void (*hook)(const char* ex));
// Tests: the candidate count from which a leading-wildcard scan first drops
// the values whose stored length cannot match; 0 restores 16,777,216.
void str_find_set_lenchk_min(UBINT n);
