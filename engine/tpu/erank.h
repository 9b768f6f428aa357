// Relevance arithmetic of bags of terms (the weight of a term over the
// candidates, the damped term count, a document's score) and the synonym
// groups kept with a text domain's dictionary.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/tpu/eops.h"

// Entry j: trunc(1000 * sqrt(j + 2)).
extern const uint32_t SQRT_TBL[100];

// s(n) = trunc(1000 * sqrt(n)) for n >= 2, from the table up to 101.
uint64_t rank_sqrt(uint64_t n);
// A term's weight over N candidates of which df hold it:
// weight * trunc(1000 * ln(floor(N / df) + 1)), 0 when df or weight is 0.
// The product saturates at 2^32 - 1: a large weight must never rank a term
// below a small one.
uint32_t rank_foft(uint32_t weight, uint64_t N, uint64_t df);
// The score of a document of length positions whose term k occurs tf[k]
// times: sum of foft[k] * s(tf[k] + 1) over the terms with both non-zero,
// divided by length + 100; 0 for length 0. Saturating.
uint64_t rank_score(const uint32_t* foft, const uint64_t* tf, uint32_t termnum, uint64_t length);

// Adds the group WIDs (a map of wids, the first the head): the head's set
// gets every member, each other member's set the head and itself.
void txt_syn_insert(const DSTATS* DICT, CVID WIDs);
// syns becomes wid's set, {wid} when it has none, empty for wid 0.
void txt_syn_get(CVID syns, const DSTATS* DICT, uint64_t wid);
// Separates the two words in both directions; 0 when both held the other,
// 1 otherwise. A set left with one word or none is deleted.
int32_t txt_syn_remove(const DSTATS* DICT, uint64_t wid1, uint64_t wid2);

// One term of a bag text: a word or a quoted phrase (searched as a quoted
// text) or a bracketed query, with its weight.
enum : uint32_t { BAG_WORD = 0, BAG_PHRASE = 1, BAG_QUERY = 2 };
struct BAG_TERM {
  uint32_t kind;
  uint32_t weight;
  uint64_t pos, len;  // the term's text in the bag text
};
constexpr uint32_t BAG_MAXTERMS = 49;

// Cuts a bag text into terms; answers their count or an error: -2 (a
// malformed term, a weight without a term or digits or above 2^31 - 1, an
// unterminated quoted text or bracket, more than 49 terms) or the error of
// a bracketed query, unchanged. Names are not extended here.
int32_t bag_scan(std::vector<BAG_TERM>* terms, const uint8_t* crit, uint64_t len, PCPW parse_word, uint32_t stemf);
