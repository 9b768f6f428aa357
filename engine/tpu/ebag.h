// Bags of terms: the documents of a candidate set scored against weighted
// words, phrases and bracketed queries. The column calculations set a bag
// up once for a text column, ask for every row's score and release it.
#pragma once

#include <cstdint>

#include "engine/tpu/eops.h"

// A bag. Its three vectors are session temporaries taken by txt_bag_init:
// release bags in the reverse order of their setting up, after any
// temporary taken since.
struct CTXBAG {
  CTX ctxfdts;     // map: entry (i - 1) x termnum + k + 1, the count of term k in the i-th candidate
  CTX ctxlengths;  // map: entry i, the positions of the i-th candidate when a term occurs in it, else 0
  CTX ctxtmpDIDs;  // bit vector: a copy of the candidates
  VID lastvec;     // the caller's; the bag operations leave it alone
  uint32_t foft[50];  // per term its weight x idf
  uint32_t termnum;
};

// The session's operation was interrupted while counting.
constexpr int32_t BAG_ABORTED = -6;

// Sets the bag up over the candidates DIDs (a bit vector of document ids)
// of the index VXV with its dictionary DINFO and names NAMES (may be null)
// for the bag text crit. 0, or an error: -2 (a malformed term, a weight
// without a term or digits or above 2^31 - 1, an unterminated quoted text
// or bracket, more than 49 terms), BAG_ABORTED, or a bracketed query's own
// code. Empty candidates give a bag without terms. Call txt_bag_fini in
// every case; after an error the bag holds nothing.
int32_t txt_bag_init(CTXBAG* BAG, CVID DIDs, CVID VXV, const DSTATS* DINFO, const NSTATS* NAMES, const VAL* crit);
// The score of one candidate document; 0 for a document that holds no
// term, has no positions or is no candidate.
uint64_t txt_bag_relv(CTXBAG* BAG, uint64_t docid);
// Closes the iterators and frees the vectors; a bag left empty by an error
// (or released already) is left as it is.
void txt_bag_fini(CTXBAG* BAG);

// Tests: candidates counted at a time (0: the default, 65,536).
void bag_set_chunk(uint64_t n);
