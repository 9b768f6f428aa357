// The rules of query evaluation that need no index: the letters a phonic
// search narrows the dictionary to, the number forms and range of
// `between`, the spelling variants of a query word, and the phrase and
// proximity steps over sorted position lists.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "engine/cmp/cmp.h"
#include "engine/str2/vsval.h"
#include "engine/tpu/eops.h"

using Posns = std::vector<uint64_t>;  // ascending positions

// Writes the initial letters whose words a phonic search for word takes as
// candidates (the union over the first characters of both of its sound
// codes), NUL-terminated; answers their count (0: no candidates).
uint32_t phonic_letters(char* letters, const VSVAL* word);

// Whether a dictionary value is a number form between the two forms (in
// either order), comparing raw bytes: a dictionary's collation may reorder
// the decimal's digit bytes.
bool form_between(const VSVAL* value, const VSVAL* lo, const VSVAL* hi, uint8_t ressym);

// A query word's spelling variants, each matched in place of the word:
// "not" also "n't"; a word beginning with "mc" also with "mac" (so up to
// 101 bytes for a 100-byte word), one beginning with "mac" of four or more
// bytes also with "mc". A word of four or more bytes ending in "n't" gives
// in split its base: it also matches the base followed by "not".
struct WORD_VARIANTS {
  uint8_t alt[102];
  uint32_t altlen;  // 0: none
  uint32_t nt;      // bytes of the base before "n't", 0: not such a word
};
void word_variants(WORD_VARIANTS* v, const uint8_t* word, uint32_t len);

// The positions p of P at which W has p + k and no document starts at
// p + 1 .. p + k; starts holds the documents' first positions and the next
// free one.
Posns phrase_step(const Posns& P, const Posns& W, uint64_t k, const Posns& starts);
// The positions a of A whose window (near, notnear: a - d .. a + d;
// before: a .. a + d; after: a - d .. a; clipped to a's document) holds a
// position of B (none of B for notnear). op is the token code 45 to 48.
Posns prox_step(const Posns& A, const Posns& B, uint32_t op, uint32_t d, const Posns& starts);

struct TSTATS;

// The set positions of a bit vector, ascending (a single one is stored as
// an atomic value).
Posns bit_list(CVID v);

// The positions of a set of word ids (ascending); ids the index does not
// hold give none.
Posns wids2pids(const TSTATS* t, const std::vector<uint64_t>& wids);

// One document of a promoted position result: its id, how many of the
// positions it holds, and (when asked) the character offsets of those.
struct DOC_HIT {
  uint64_t docid;
  uint64_t count;
  Posns offsets;
};
// The candidates (ascending ids) that are indexed and hold a position of
// P, in id order.
std::vector<DOC_HIT> get_results(const TSTATS* t, const Posns& P, const std::vector<uint64_t>& cands, bool offsets);

struct DSTATS;

// The string condition a search type matches a query word with: search
// (32) equal with wildcards, phonic (33) sounds alike, fuzzy with distance
// d (33 + d) within edit distance d; any other type equal.
uint32_t stype2strtype(uint32_t stype);

// The positions of one query word of search type stype: the dictionary
// values that meet the type's string condition (a phonic search among the
// values beginning with one of phonic_letters, either case), through the
// dictionary's word ids.
Posns get_word_PIDs(const TSTATS* t, const DSTATS* d, uint32_t stype, const uint8_t* word, uint32_t wlen);

// The positions of the numbers between two number forms (either order):
// the dictionary values that begin with ressym, compared by form_between.
Posns get_between_PIDs(const TSTATS* t, const DSTATS* d, const VSVAL* a, const VSVAL* b, uint8_t ressym);

// The positions of concept's word: the first dictionary value equal to it
// gives a word id, whose synonym set (or the id alone) gives the positions;
// none for a word the dictionary lacks.
Posns get_concept_PIDs(const TSTATS* t, const DSTATS* d, const uint8_t* word, uint32_t wlen);

// The word stem's search looks for, in place: an apostrophe second to last
// is dropped, then the stemmer runs. Answers the new length.
uint32_t stem_query_word(uint8_t* word, uint32_t wlen);

struct NSTATS;

// The positions of a quoted text's phrase: the first word's positions p at
// which word k stands at p + k (a word ending in "n't" counting as two)
// with no document starting in between. The text is cut with parse_word,
// in query mode for a search (stype 32); a name particle is extended to a
// name of NAMES (may be null); each word also matches its spelling
// variants. A text without a word searches the empty word.
Posns get_wordphr_PIDs(const TSTATS* t, const DSTATS* d, const NSTATS* NAMES, PCPW parse_word, uint32_t stype,
                       const uint8_t* text, uint64_t len);

struct QTREE;

// A document result: per selected document (ascending ids) its offsets
// (empty unless asked for).
using DocRes = std::vector<std::pair<uint64_t, Posns>>;

// Evaluates a checked query tree over the candidates (ascending ids): the
// documents that satisfy it and, when offsets is set, the offsets of their
// matched words. crit is the query text the tree was built from; type the
// index's document type.
DocRes qry_eval(const TSTATS* t, const DSTATS* d, const NSTATS* NAMES, uint32_t type, const QTREE& tree,
                const uint8_t* crit, const Posns& cands, bool offsets);
