// Phonetic string codes: the primary and alternate sound codes of a value
// (at most four characters each) and the primary code packed in 32 bits.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/str2/vsval.h"

// Code buffers need 5 bytes each (four characters and the NUL).
constexpr int STR_CODE_LEN = 5;

// Writes the codes (code2 may be null); answers the alternate code's length.
int str_encode1(char* code1, char* code2, const VSVAL* val);
// The packed primary code: character i in bits 31−8i .. 24−8i, "0" as "Q".
uint32_t str_encode(const VSVAL* val);
// Appends first to c1 and second to c2 (each when not null), never past four
// characters.
void code_add(char* c1, char* c2, const char* first, const char* second);

// ---- the pattern matcher and the edit distance ----

// Actions of the pattern matcher, looked up in check_tbl.
enum CHECK_STATE : uint8_t { NOTFOUND = 0, FOUND = 1, ADV_BOTH = 2, ADV_CRIT = 3, CCHK = 4, CHK_CAND = 5 };
// [candidate flag][after a multi-character wildcard][data left][criterion
// class: 0 exhausted, 1 single-character wildcard, 2 multi-character
// wildcard, 3 literal byte].
extern const CHECK_STATE check_tbl[2][2][2][4];

// The bytes of the criterion other than the multi-character wildcard.
uint32_t wc_minlen(const uint8_t* crit, uint32_t len);
// 1 when data matches the pattern crit (byte 4 one character, byte 5 any
// run) under collation ctn, else 0. No recursion: on a mismatch the match
// resumes from the most recent multi-character wildcard, so the cost is at
// most data length times criterion length.
int str_wc_check(const VSVAL* data, const VSVAL* crit, int cand, unsigned ctn);
// A criterion prepared once for many values: check gives str_wc_check's
// answer (cand 0). A criterion of literal bytes and multi-character
// wildcards only (the common LIKE '%word%word%') is matched by finding each
// literal stretch leftmost after the previous one, the first and the last
// anchored at the ends unless a wildcard stands there: with no
// single-character wildcard the leftmost fit never loses a match. Any other
// criterion goes to str_wc_check. The criterion's bytes must outlive it.
class WcMatcher {
 public:
  WcMatcher(const VSVAL* crit, unsigned ctn);
  int check(const VSVAL* data) const;

 private:
  struct Piece {
    uint32_t at, len;  // in the criterion
    uint32_t rare;     // the offset of its least common byte in text
  };
  bool find(const uint8_t* d, uint32_t n, uint32_t* pos, const Piece& p) const;
  bool same(const uint8_t* d, const Piece& p) const;
  VSVAL crit_;
  unsigned ctn_;
  const uint8_t* w_;
  bool raw_;     // the collation's weights are the bytes
  bool plain_;   // literals and multi-character wildcards only, one at least
  bool lead_ = false, trail_ = false;
  uint32_t minlen_ = 0;
  std::vector<Piece> pieces_;
};
// 1 when the edit distance of val1 and val2 (bytes folded through the
// collation-1 table) is at most fuzz, else 0. Only the band of cells within
// fuzz of the diagonal is computed, in two columns at cols and cols +
// clen / 2; nothing is written past cols + clen. A clen too small for the
// band is fatal.
int edit_dist_calc(const VSVAL* val1, const VSVAL* val2, uint32_t* cols, uint32_t clen, uint32_t fuzz);
