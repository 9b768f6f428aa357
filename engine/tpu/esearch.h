// Query evaluation: the rules that need no index (the letters a phonic
// search narrows the dictionary to, the number forms and range of
// `between`, the spelling variants of a query word), the phrase and
// proximity steps over bit vectors of positions, the index and dictionary
// reads, promotion to documents, and the evaluation of a query tree into
// the search's result slots.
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

struct TSTATS;

// Over a bit vector whose single one may be stored as an atomic value:
// the position of its k-th one (0: fewer), the rank of posn among its ones
// (0: not set), and its set positions, ascending.
uint64_t nth_bit(CVID v, uint64_t k);
uint64_t rank_of(CVID v, uint64_t posn);
Posns bit_list(CVID v);

// P keeps the positions p at which W has p + k with no document starting
// at p + 1 .. p + k (PIV: the documents' first positions and the next free
// one).
void phrase_step(CVID P, CVID W, uint64_t k, CVID PIV);
// A keeps the positions a whose window (near, notnear: a - d .. a + d;
// before: a .. a + d; after: a - d .. a; clipped to a's document) holds a
// position of B (none of B for notnear). op is the token code 45 to 48.
void prox_step(CVID A, CVID B, uint32_t op, uint32_t d, CVID PIV);

// res = the positions of the word ids set in wids; ids the index does not
// hold give none. Above half of the index's words it takes all positions
// less those of the words not selected.
void wids2pids(CVID res, const TSTATS* t, CVID wids);

// Promotion of the positions P over the documents set in over: docs = the
// indexed ones that hold a position of P (a document without words never:
// its one position holds no word); offs (null: not wanted) one element per
// document of docs, the character offsets of those positions; counts (null:
// not wanted) per document of docs the positions it holds. Maps each
// position to its document when they are fewer than half the documents of
// over, else reads each document's range of positions; tests and
// benchmarks force one with path (PROM_POSITIONS, PROM_DOCUMENTS).
enum : uint32_t { PROM_BY_SIZE = 0, PROM_POSITIONS = 1, PROM_DOCUMENTS = 2 };
void promote(CVID docs, CVID offs, std::vector<uint64_t>* counts, const TSTATS* t, CVID P, CVID over,
             uint32_t path = PROM_BY_SIZE);

struct DSTATS;

// The string condition a search type matches a query word with: search
// (32) equal with wildcards, phonic (33) sounds alike, fuzzy with distance
// d (33 + d) within edit distance d; any other type equal.
uint32_t stype2strtype(uint32_t stype);

// The positions of one query word of search type stype: the dictionary
// values that meet the type's string condition (a phonic search among the
// values beginning with one of phonic_letters, either case), through the
// dictionary's word ids.
void get_word_PIDs(CVID res, const TSTATS* t, const DSTATS* d, uint32_t stype, const uint8_t* word, uint32_t wlen);

// The positions of the numbers between two number forms (either order):
// the dictionary values that begin with ressym, compared by form_between.
void get_between_PIDs(CVID res, const TSTATS* t, const DSTATS* d, const VSVAL* a, const VSVAL* b, uint8_t ressym);

// The positions of concept's word: the first dictionary value equal to it
// gives a word id, whose synonym set (or the id alone) gives the positions;
// none for a word the dictionary lacks.
void get_concept_PIDs(CVID res, const TSTATS* t, const DSTATS* d, const uint8_t* word, uint32_t wlen);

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
void get_wordphr_PIDs(CVID res, const TSTATS* t, const DSTATS* d, const NSTATS* NAMES, PCPW parse_word,
                      uint32_t stype, const uint8_t* text, uint64_t len);

struct QTREE;

// The vectors of one search: the names domain (or null), the index, the
// candidates (bit vector of document ids), whether offsets are wanted
// (Dposns not null), the result slots and the next free slot. A slot k
// holds a position result (DIDres[k] a bit vector of positions) or a
// document result (DIDres[k] the document ids, Dposnres[k] with offsets a
// compound of one bit vector of offsets per document).
struct SRCH_VECS {
  const NSTATS* NAMES;
  const TSTATS* TINFO;
  VID DIDs;
  VID Dposns;
  VID DIDres;
  VID Dposnres;
  uint32_t resndx;
};
constexpr ELT SRCH_SLOTS = 63;   // slots of a new search
constexpr ELT SRCH_GROW = 64;    // slots added when one more is needed
// Takes two temporaries for the slots (SRCH_SLOTS empty ones each) and sets
// resndx to 1; srch_close gives them back, after every temporary taken
// since.
void srch_open(SRCH_VECS* v, const NSTATS* NAMES, const TSTATS* t, CVID DIDs, CVID Dposns);
void srch_close(SRCH_VECS* v);
// The next free slot (resndx, then raised), the slots grown by SRCH_GROW
// when it is beyond them.
uint32_t slot_new(SRCH_VECS* v);
// Empties slot k, the most recent one, and makes it the next free slot.
void slot_give(SRCH_VECS* v, uint32_t k);
// The documents of slot k's document result (made with offsets) after
// the first from, up to the id upto, appended to out each with its number
// of offsets (none: skipped); answers the number of documents walked.
uint64_t slot_doc_counts(SRCH_VECS* v, uint32_t k, uint64_t from, uint64_t upto,
                         std::vector<std::pair<uint64_t, uint64_t>>* out);
// Evaluates a checked query tree over the candidates: the slot of the
// whole query's document result, the first free one (1 in a new search);
// the slots after it are empty again. crit is
// the text the tree was built from, type the index's document type.
uint32_t reg_search(SRCH_VECS* v, const DSTATS* d, uint32_t type, const QTREE& tree, const uint8_t* crit);
