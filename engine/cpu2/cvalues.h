// Domain values: conversions between texts, decimals and entities; the
// mappings between entities, LIDs (ranks in collation order) and value ids
// (slots of the value store); the values of a map of entities; the value
// writer; and the additions and loads of values (cload). Only engine/cpu2
// includes this header.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/cpu2/cops.h"
#include "engine/math/cnum.h"

constexpr int COL_NODIGITS = -435;   // the text holds no digits
constexpr int COL_BADLEN = -436;     // a value too long for its store
constexpr int COL_INTOVFL = -438;    // the number does not fit the entity
constexpr int COL_FRACTION = -441;   // fraction digits were dropped
constexpr int COL_NEGATIVE = -443;   // a negative number for an unsigned domain
constexpr int COL_ENTZERO = -444;    // the entity would be 0
constexpr int COL_ENTHIGH = -604;    // the entity would pass 0x7FFFFFFFFFFFFFFE
constexpr int COL_NOLOADBUF = -802;  // no load work buffer
constexpr EID COL_MAXEID = 0x7FFFFFFFFFFFFFFE;
constexpr EID COL_NOEID = 0x7FFFFFFFFFFFFFFF;
constexpr uint64_t BIAS_NATURAL = 1, BIAS_INTEGER = 0x80000000;

// The bias of a value-coded type: 1 for 163, 0x80000000 for 164, else 0.
inline uint64_t col_bias(uint32_t vtype) {
  return vtype == DT_NATURAL ? BIAS_NATURAL : vtype == DT_INTEGER ? BIAS_INTEGER : 0;
}

// ---- Conversions: each writes the entity through eidp (or leaves it) ----
int col_asc2uint(EID* eidp, const char* ascbuf, uint32_t len, uint32_t bias);
int col_asc2int(EID* eidp, const char* ascbuf, uint32_t len);
// A null decimal gives -435 and writes nothing.
int col_ctml2uint(EID* eidp, const CNUM* numbuf, uint32_t bias);
int col_ctml2int(EID* eidp, const CNUM* numbuf);
// Text of type 165-168 to its decimal (numbuf: CNUM_LEN bytes): 0
// converted, 1 not (numbuf then the zero of 165 or the null decimal). Never
// reads byte len of val; at most its first 128 bytes are taken.
uint32_t val_num_convert(CNUM* numbuf, uint32_t vtype, const void* val, uint32_t len);

// ---- Mappings inside a stored-value domain ----
// L_s = the LIDs of the entities of the set E_s.
void val_dom_E2I(CVID L_s, CVID RSV, CVID EUV, CVID RUS, CVID E_s);
// E_s = the entities whose LID is in L_s, restricted to sel (null: all).
void val_dom_L2E(CVID E_s, CVID RSV, CVID EUV, CVID RUS, CVID L_s, CVID sel);
// Each element of the map E_s (an entity or 0) replaced by its LID / its
// value id; answer the elements that became 0.
ELT val_dom_E2L(CVID E_s, CVID RSV, CVID EUV, CVID RUS);
ELT val_dom_E2V(CVID E_s, CVID RSV, CVID EUV, CVID RUS, CVID VUV);
// EUV = the LID of each entity of the set E_s, in entity order: 0, or
// non-zero when the session had to stop (EUV then all zeros).
uint32_t val_dom_genEUV(CVID EUV, CVID RUS, CVID E_s);
// E2V's strategy thresholds (tests lower them): rows above few_rows with
// rows x ratio below the domain's size take the distinct entities first;
// rows / ratio above it compose the maps first.
struct ValLimits {
  uint64_t e2v_few_rows = 0x100000;
  uint64_t e2v_ratio = 128;
  // Candidate LIDs a pattern search takes between polls of the deadline.
  uint64_t find_chunk = 65536;
  // Entities beyond which a deletion rebuilds its maps in the big buffer.
  uint64_t delete_big = 0x100000;
};
extern ValLimits val_limits;
void val_set_limits(const ValLimits* lim);
// The strategy E2V took last (1 distinct first, 2 composed, 3 two passes).
uint32_t val_dom_E2V_route();
// The big buffer's elements the last val_dom_delete rebuilt in (0: none).
uint64_t val_dom_delete_bigbuf();

// L_s = the LIDs of the values of a stored-value domain of type vtype
// meeting trie condition cond with value (a numeric text that does not
// convert meets none).
void val_dom_lookup1(CVID L_s, uint32_t vtype, CVID VSV, CVID VXV, uint32_t cond, const VAL* value);

// ---- The value writer ----
struct VALINFO {
  uint32_t numf;
  uint32_t maxlen;
  ELT val_id;
  CNUM* numbuf;
  VID vals;
  VID strvec;
  VID byteval;
  CTXREG* ctxvals;
  CTXREG* ctxV_s;
  CTXREG* ctxLOV;
  CTXREG* ctxSDV;
};
void val_dom_putopen(VALINFO* vi, uint32_t dtype, ELT srclen, CVID vals, CVID svec, CNUM* numbuf);
void val_dom_putnext(VALINFO* vi, ELT elt);
void val_dom_putclose(VALINFO* vi);
// The values of the entities in the map E_s (of sdom, type stype; sdom 0:
// plain numbers less the type's bias) converted to dtype into vals (a map
// of entities for 0, 163, 164, else a values vector): the longest value
// written (0 for a map) or a negative status.
int val_dom_get(CVID vals, CID sdom, CVID E_s, uint32_t dtype, uint32_t stype, uint32_t errf);
// Tests: the rows between polls of the deadline (0: 1024).
void val_set_poll_stride(uint32_t rows);

// ---- Values vectors and byte vectors ----
// The bytes of a byte vector made by str_asc2byte (without its last byte).
std::string byte_value(CVID v);

// ---- Adding and loading (cload) ----
struct DOM_LOAD_INFO {
  uint32_t mallocf;
  uint32_t cnt;
  uint64_t bytes;
  char* databuf;
  uint32_t* X_s;
  int64_t* LIDs;
  EID* EIDs;
  VALS* valsp;
  uint8_t* valbuf;
  uint32_t dbcnum;
  uint32_t chunksiz;
  uint32_t allf;
  uint32_t eidf;
  uint32_t valf;
  uint32_t sortf;
  uint32_t maxlen;
  uint32_t lidslots;  // 1 or 2 LID slots per value
  uint64_t plan;      // bytes planned
  uint64_t size;      // bytes of the buffer taken
};
// A stored-value load's first batch made ready before its domain is taken:
// the numbers of a decimal domain converted, the batch sorted and its runs
// found; all it needs is the domain's type and collation number, which
// col_loaddom checks against the open domain. It holds the session's load
// work buffer. Null when the type or values take no such batch or there is
// no work buffer. The values stay the caller's until the load is done.
struct LoadPrep;
struct LoadPrepDelete {
  void operator()(LoadPrep* p) const;
};
using LoadPrepPtr = std::unique_ptr<LoadPrep, LoadPrepDelete>;
LoadPrepPtr col_loaddom_prepare(uint32_t dbcnum, uint32_t dtype, UINT coll, VALS* vals);
// The collation number a prepared batch of the open domain d needs; false
// for a domain whose loads take none.
bool col_stored_collation(const CSTATS* d, UINT* coll);

// The order of a many-column load's entries over the domains they write
// (col_load_multi): the entries of one domain reach it in list order, as on
// one thread, so its values get the same entities and store whatever the
// workers' timing; an entry stages its first batch while the one before it
// holds the domain (one staged batch a domain at a time). Entries of no
// shared domain (0) wait for nothing.
class LoadTurns {
 public:
  explicit LoadTurns(const std::vector<CID>& doms);
  // The collation the first entry of k's domain found there, waiting until
  // it opened the domain and every entry of the domain before k but the
  // last is done: false when it never opened it or k is its domain's first
  // (or has none).
  bool collation(uint32_t k, UINT* coll);
  void learn(uint32_t k, UINT coll);
  // Until every earlier entry of k's domain is done.
  void wait(uint32_t k);
  // Entry k is through its domain (or ended without it); again is harmless.
  void done(uint32_t k);

 private:
  static constexpr uint32_t NONE = ~0u;
  std::mutex m_;
  std::condition_variable cv_;
  std::vector<uint32_t> prev_, head_;
  std::vector<uint8_t> done_;
  std::vector<int64_t> coll_;  // by head entry; -1 not yet known
};
// col_load as entry k of a load in turns (turns may be null).
int col_load_in_turn(CID dst, CID sel, CID ddom, VALS* vals, LoadTurns* turns, uint32_t k);
// Plans and takes the load work buffer: 0 or -802 (dlip is filled in).
int col_val2tok_getbuf(DOM_LOAD_INFO* dlip);
// Gives back what col_val2tok_getbuf took (nothing for a borrowed buffer).
void col_val2tok_freebuf(DOM_LOAD_INFO* dlip);
// One batch into an indexed stored-value domain, open with mask 0x7F:
// entities appended in input order to toks (when given); the count of
// nulls, or -436 (a value too long for the store: nothing added).
int64_t col_val2tok(uint32_t dbcnum, CVID toks, CSTATS* dom, const VAL* valary, uint32_t cnt, uint32_t* X_s,
                    int64_t* LIDs, EID* EIDs, uint32_t what);
// One batch into a non-indexed domain (the same contract).
int64_t col_val2lob(uint32_t dbcnum, CVID toks, CSTATS* dom, const VAL* valary, uint32_t cnt);
// Adds (or looks up, by what) a values vector or a compound of byte
// vectors to the domain: 0, -802 or -436. With mutnum, a domain other
// sessions add to at the same time: each batch's values are ordered
// outside that operation mutex, and only their insertion holds it.
int val_dom_add(CVID resE_s, CID dom, CVID vals, uint32_t maxlen, uint32_t what, uint32_t mutnum = 0);
// The same into a domain its caller holds open (mask 0x7D at least).
int val_dom_add(CVID resE_s, CSTATS* dom, CVID vals, uint32_t maxlen, uint32_t what);
// One value given as a byte vector: its entity, 0 when absent and what
// does not add, 0x7FFFFFFFFFFFFFFF when it cannot be stored.
EID val_dom_add1(CID dom, CVID value, uint32_t what);
// The entities of the map E_s into a value-coded domain's RSV.
void qbd_dom_add(CID dom, CVID E_s);
// Tests: the values of one chunk of a load (0: 0x1400000).
void col_set_load_chunk(uint32_t n);
// Value-coded loads that clamped a value (tests; reset by the caller).
uint64_t col_clamped_count();
void col_clamped_reset();
