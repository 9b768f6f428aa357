// Argument validation of the column calls and the object locks: used by the
// interface calls and the operators inside engine/cpu2, nowhere else.
#pragma once

#include <cstdint>

#include "engine/cpu2/cpuint.h"
#include "engine/tst/terror.h"

constexpr int COL_NOTSTRDICT = -303;  // a domain's dictionary is not a string domain
constexpr int COL_BADSPECIAL = -306;  // kind 265 outside operation 1307
constexpr int COL_NOLOAD = -405;      // the column type cannot be loaded or assigned
constexpr int COL_ISDELTA = -406;     // a delta destination refused
constexpr int COL_LOADFORM = -408;    // the destination is in load form
constexpr int COL_SRCNOTCOL = -410;   // a source or selection is not a column
constexpr int COL_NOTDOM = -411;      // the object is not a domain
constexpr int COL_BADSEL = -412;      // the selection is neither EMPTY nor LOGICAL
constexpr int COL_BADSRCTYPE = -413;  // the source type is not EMPTY or META to META_I
constexpr int COL_SRCLOADFORM = -418; // in load form (flag 0x04 without 0x01)
constexpr int COL_SRCITER = -419;     // a source or selection has an open iterator
constexpr int COL_SAMEOBJ = -420;     // destination and source are the same object
constexpr int COL_SELISARG = -423;    // the selection is also the destination or a source
constexpr int COL_LOBTEXT = -427;     // LOB and TEXT domains refused
constexpr int COL_NULLVAL = -702;     // a null value pointer with a length
constexpr int COL_VALTOOLONG = -704;  // a value longer than col_MAX_FLEN
constexpr int COL_FEWVALS = -808;     // too few values
constexpr int COL_BADVALS = -812;     // a value array of another kind
constexpr int COL_BADTOKS = -815;     // a token array not of kind 264
constexpr int COL_NOKEY = -822;       // an encrypted domain without its key
constexpr int COL_DICTNOINDEX = -823; // the dictionary has no value index

constexpr uint64_t COL_MAX_FLEN = 1048571;
constexpr CID COL_CHECKMAX = (uint64_t{1} << 63) - 2;  // maxcid of the col_check_* callers

struct CIV {
  uint32_t dbcnum;
  uint32_t dscope;
  uint32_t dtyp;
  uint32_t s1typ;
  uint32_t s2typ;
  uint32_t seltyp;
  uint64_t dstattr, s1attr, s2attr, selattr;
  CID dbase;
  CID s1delta, s1base;
  CID s2delta, s2base;
  uint32_t delerrf;
  uint32_t s1_dstf;
  uint32_t s1metaf, s2metaf;
  uint32_t s2nullf;
  uint32_t selnulf;
  CID dst, src1, src2, sel;
};

struct DIV {
  uint32_t dbcnum;
  uint32_t dscope;
  uint32_t dstyp;
  uint32_t domtyp;
  uint32_t seltyp;
  uint32_t cryptf;
  uint32_t nondxf;
  uint64_t dsattr, domattr, selattr;
  CID dsdelta, dsbase;
  CID dict;
  uint32_t dstf, domnulf, selnulf;
  CID dstsrc, dom, sel;
};

int64_t col_valid_obj(uint32_t dbcnum, CID coldom);
int col_valid_dst(uint32_t dbcnum, CID col, uint64_t aval, uint32_t deltaerr);
int col_valid_src(uint64_t aval);
// -418 when col (0: none) or the base it reads through is a column between
// its two index steps after a load: the loaded tuples are in no list yet,
// so a reader of its lists would answer a wrong set. Readers through EUV,
// deletes and unloads read such a column.
int col_lists_ready(uint32_t dbcnum, CID col, CID base);
int col_valid_sel(uint32_t dbcnum, CID col);
int col_valid_domobj(uint64_t aval);
int col_valid_loadcol(uint64_t aval);
int col_valid_loaddom(uint32_t dbcnum, CID dom);
int col_valid_dom(uint32_t dbcnum, CID dom, uint32_t vsf);
int col_check_dst(uint32_t dbcnum, CID dst, CID maxcid, uint64_t attrval, uint32_t deltaerr);
int col_check_src(uint32_t, CID, uint64_t attrval, uint32_t metaf);
int col_check_sel(CID sel, CID maxcid, uint64_t attrval, uint32_t nullf);
int col_check_dom(CID dom, CID maxcid, uint64_t attrval, uint32_t nullf);
int col_validate_1(CIV* civ);
int col_validate_2(CIV* civ);
int col_validate_3(DIV* div);
int col_valid_vals(const VALS* vals, uint32_t domop);
int col_valid_toks(const VALS* vals);
// An open iterator of the calling session: 0, or -111, -106, -701, -502.
int col_valid_iterctx(const ITERCTX* ictx);

// The up-front object locks of one call, taken in ascending id order (so
// two calls over the same objects never wait for each other in a circle),
// one lock per object (write wins), released together.
struct ColLockObj {
  CID id;
  UINT mode;  // LK_READ or LK_WRITE
};
struct ColLockSet {
  static constexpr UINT kRoom = 32;
  ColLockObj objs[kRoom];
  UINT n = 0;
  void add(CID id, UINT mode) {
    if (n == kRoom) cor::error("ColLockSet::add(): more than %u objects\n", kRoom);
    objs[n++] = {id, mode};
  }
  // Whether k more objects fit.
  bool room(UINT k) const { return n + k <= kRoom; }
};
// 0, or the first failure (-602, -803) with nothing held.
int col_lockobjs(uint32_t dbcnum, ColLockSet& set);
// col_lockobjs for a call whose checks ran before its locks: an object of
// the set that went into load form meanwhile (a load that held it while the
// call waited) is refused as the checks refuse it, -418 with nothing held.
int col_lockobjs_current(uint32_t dbcnum, ColLockSet& set);
void col_unlockobjs(uint32_t dbcnum, ColLockSet& set);
