// Full-text index objects: the index of a text domain (TSTATS, the eight
// children of the domain's VXV), its pending load (LSTATS), creation,
// opening, information, and the entry points that parse a batch of
// documents, merge it and remove documents.
#pragma once

#include <cstdint>

#include "engine/cmp/cmp.h"
#include "engine/sort/sort.h"

// Children of the index object, in fetch order.
enum : uint32_t {
  TXT_WSV = 1,  // bit vector: the word ids that occur
  TXT_WUS = 2,  // compound: per one of WSV, the bit vector of its positions
  TXT_PIV = 3,  // bit vector: each document's first position, and the next free one
  TXT_DPV = 4,  // compound: per document number, the bit vector of its word offsets
  TXT_DSV = 5,  // bit vector: the indexed document ids
  TXT_DNV = 6,  // map: per rank in DSV, the document number
  TXT_LUV = 7,  // compound of 4: the pending load
  TXT_TPV = 8,  // atomic: the document type, bit 0 stemming
  TXT_NKIDS = 8,
};
// Children of the pending load.
enum : uint32_t {
  TXT_LFV = 1,  // map: per pending document, the first position after it
  TXT_LPV = 2,  // compound: per pending document, the map of its offsets
  TXT_LDV = 3,  // map: the pending documents' ids
  TXT_LRV = 4,  // map: per representation, its position
};

struct TSTATS {
  VID WSV, WUS, PIV, DPV, DSV, DNV, LUV, TPV;
  CTX ctx0;        // context register of register 0 of the session
  uint32_t stemf;  // bit 0 of the document type
};

struct LSTATS {
  VID LFV, LPV, LDV, LRV;
};

// A names domain: a string domain listing known multi-word names.
struct NSTATS {
  VID VSV, VXV;
};

// The dictionary: the text domain's base, a string domain whose entities
// are the word ids.
struct DSTATS {
  VID RUS, VSV, VXV, SSV, SUS;
};

struct CP_WORD;
using PCPW = uint32_t (*)(CP_WORD*);
extern const PCPW cpw_tab[2];
extern const uint8_t sym_tab[2];
extern const uint32_t colltype_tab[2];

void txt_create(CVID VXV, uint32_t type);
void txt_get(TSTATS* TINFO, CVID VXV);
void txt_free(TSTATS* TINFO);
void load_get(LSTATS* LINFO, CVID LUV);
void load_free(LSTATS* LINFO);
uint32_t txt_check_doctype(uint32_t doctype);
// 64 type, 65 documents, 66 distinct words, 67 positions, 68 stemming, 69
// collation type; -1 for any other code and while a load is pending.
int64_t txt_info(CVID VXV, uint32_t what);
void txt_obj_words(CVID words, CVID VXV);
// Parses cnt documents (valary; null val: a null document, skipped) with
// ids E_s[1..cnt] into the word list valvec (rebuilt) and the pending load;
// NAMES may be null. Answers the longest element in bytes.
uint32_t txt_parse_doc(CVID valvec, CVID VXV, const NSTATS* NAMES, CVID E_s, const VAL* valary, uint32_t cnt);
// Merges the pending load: WIDs holds one word id per element of the word
// list of the last parse (0: not indexed).
void txt_index_doc(CVID VXV, CVID WIDs);
// Removes the indexed documents whose ids are set in DOCS.
void txt_remove_doc(CVID VXV, CVID DOCS);
// Replaces DIDs (candidate document ids) by those that satisfy the query
// crit; Dposns (may be null) becomes a compound of one bit vector of
// matched word offsets per selected document. 0, or a query's error code
// (-1 to -4) with DIDs and Dposns unchanged. An empty DIDs searches nothing.
int32_t txt_search(CVID DIDs, CVID Dposns, const DSTATS* DINFO, const NSTATS* NAMES, CVID VXV, const VAL* crit);
