// Thread records of data change: insert (277), delete (278), update (279)
// and the trigger lists.
#pragma once

#include "server/jastrel/exec/qep/qeptokit.h"

// ---- 277 insert ---------------------------------------------------------------------

struct qepNinsColto {
  char* pcVal;         // VALUES: the value's slot (thread memory or data segment)
  uint64_t* plValAtt;  // source query: the value attribute's slot, or null
  uint64_t* plValSel;  // its selector slot, or null (all tuples)
};
static_assert(sizeof(qepNinsColto) == 24);

struct qepTrigto;
struct qepNinsto {
  uint64_t lTmpSel;      // a selector of the source query's run, removed at close
  uint64_t lSelRel;      // the assignment selector: the source tuples that become rows
  uint64_t lXlatRid;     // relation of rounded and translated values; made on first need
  uint64_t* plTemp;      // the node's temporary relation slot, or null
  int64_t lInsertRows;   // rows to insert
  char* pcBuf;           // engine text of one VALUES value (x_SessHeap)
  char* pcExprBuf;       // an evaluated VALUES expression (x_SessHeap)
  RPAIRS* pstAeps;       // the assignment's pairs (x_SessHeap)
  qepTrigto* pstTrigto;  // trigger lists; no plan builds them
  void* pastCCto;        // foreign keys, parent keys and unique keys at run time:
  void* pastPCto;        // carried in the record, not acted on
  void* pastUniqto;
  qepNinsColto* astCols() { return reinterpret_cast<qepNinsColto*>(this + 1); }
};
static_assert(sizeof(qepNinsto) == 96 && offsetof(qepNinsto, lInsertRows) == 32 && offsetof(qepNinsto, pstAeps) == 56 &&
              offsetof(qepNinsto, pastUniqto) == 88);
constexpr int64_t qepNinstoSize(int64_t n) { return static_cast<int64_t>(sizeof(qepNinsto) + n * sizeof(qepNinsColto)); }
static_assert(qepNinstoSize(0) <= qepStateObjSize(10, 0, 0, 0, 0) && qepNinstoSize(1) <= qepStateObjSize(10, 0, 0, 0, 1) &&
              qepNinstoSize(1000) <= qepStateObjSize(10, 0, 0, 0, 1000));

// Bits of qepNinsertso::sFlags.
constexpr int64_t QEP_INS_NO_CHECKS = 0x2;      // check constraints are not evaluated
constexpr int64_t QEP_INS_READ_SET = 0x8;       // the unique keys go into the read set
constexpr int64_t QEP_INS_KEEP_VIOLATED = 0x800;  // a violated check is not raised
// Bits of qepNcolsso::sFlags.
constexpr int64_t QEP_INSCOL_SINGLE = 0x1;   // one value for all rows: its selection is ignored
constexpr int64_t QEP_INSCOL_HOSTVAR = 0x4;  // the VALUES value is in thread memory
constexpr int64_t QEP_INSCOL_EXPR = 0x8;     // the VALUES value is an expression tree
// sState of a plan whose insert failed a check constraint.
constexpr int64_t QEP_STATE_CHECK_FAILED = 6;

// A new attribute over dom in the translation relation *plXlatRid, which
// it makes on first need.
using qepXlatAttFn = AID (*)(envblock* env, uint64_t* plXlatRid, DID dom);
// The per-row value attribute att (selector sel, 0: all) of type lValType
// as an attribute over dom for a target column of type lType: rounded
// (utlAssignNumeric) when RoundResult says so, translated (utlDomTrans) when
// its domain is not dom; att itself when neither. New attributes come from
// newAttribute.
AID qepRoundAndTranslate(envblock* env, uint64_t* plXlatRid, qepXlatAttFn newAttribute, int64_t lType, int64_t lValType, AID att,
                         SID sel, DID dom);
// A qepXlatAttFn whose relation is made with a mask (no tuples yet): the
// engine assigns from a temporary relation's attributes only on tuples of
// its mask, which the caller allocates up to the last source tuple (removed
// with al_rel_remove).
AID qepMaskedAttribute(envblock* env, uint64_t* plXlatRid, DID dom);

// ---- 278 delete, 279 update -------------------------------------------------------

struct qepNdelto {
  uint64_t* plSel;   // the selector slot the sub-tree fills (0: every tuple)
  uint64_t* plTemp;  // the node's temporary relation slot, or null
};
static_assert(sizeof(qepNdelto) == 16 && sizeof(qepNdelto) <= qepStateObjSize(11, 0));

// A SET column at run time: the insert's column record (its value's slot,
// the per-row value's attribute and selector slots).
using qepNcolsto = qepNinsColto;
struct qepNupdto {
  uint64_t* plSel;      // the selector slot the sub-tree fills
  uint64_t* plMetaAtt;  // the meta attribute's slot, or null
  uint64_t* plFkAtt;    // the foreign-key attribute's slot, or null
  uint64_t lSelRid;     // the update selector: the target tuples
  uint64_t lXlatRid;    // relation of rounded, translated and mapped values; made on first need
  uint64_t lValSel;     // the source selector of the per-row assignment, or 0
  uint64_t* plTemp;     // the node's temporary relation slot, or null
  char* pcBuf;          // engine text of one constant (x_SessHeap)
  char* pcExprBuf;      // an evaluated constant expression (x_SessHeap)
  char* pcBlob;         // the block read from a file (malloc), or null
  RPAIRS* pstConst;     // the constant columns' pairs, what 273 (x_SessHeap)
  RPAIRS* pstFexpr;     // the per-row columns' pairs, what 272 (x_SessHeap)
  void* pastConsInfo;   // referenced keys at run time: carried, not acted on
  qepNcolsto* astCols() { return reinterpret_cast<qepNcolsto*>(this + 1); }
};
static_assert(sizeof(qepNupdto) == 104 && offsetof(qepNupdto, lSelRid) == 24 && offsetof(qepNupdto, pcBlob) == 72 &&
              offsetof(qepNupdto, pstFexpr) == 88);
constexpr int64_t qepNupdtoSize(int64_t n) { return static_cast<int64_t>(sizeof(qepNupdto) + n * sizeof(qepNcolsto)); }
static_assert(qepNupdtoSize(0) <= qepStateObjSize(12, 0, 0, 0, 0) && qepNupdtoSize(1) <= qepStateObjSize(12, 0, 0, 0, 1) &&
              qepNupdtoSize(1000) <= qepStateObjSize(12, 0, 0, 0, 1000));

// Bits of qepNupdso::sFlags are the insert's (QEP_INS_NO_CHECKS,
// QEP_INS_READ_SET, QEP_INS_KEEP_VIOLATED). Bits of an update column's
// sFlags: QEP_INSCOL_HOSTVAR and QEP_INSCOL_EXPR as for VALUES, and
constexpr int64_t QEP_UPDCOL_CONST = 0x1;  // a constant value (else a per-row value)
constexpr int64_t QEP_UPDCOL_FILE = 0x20;  // the constant is a binary block naming a server file
// The largest file a file value reads: the block (bytes + 8) stays within
// 0x10000000 bytes.
constexpr int64_t QEP_FILE_MAX_BYTES = 0x10000000 - 8;
constexpr size_t QEP_FILE_NAME_MAX = 255;

// File values: UPDATE t SET c FROM 'name' stores a server file's bytes as
// one large binary value (a block of an 8-byte length word counting itself,
// then the bytes). All checked before anything is assigned:
// 1. Only a session whose user holds DBA rights reads a file
//    (`semIsDBAUser` below; unset, nobody does): any other gets "54500", -91
//    "privilege not found" and the file is never opened.
// 2. The name is at most 255 bytes and holds no NUL byte ("N0001", -169
//    "data file open failure: ..."); it is traced ("Update from file: '%s'",
//    bit 0x8000) only after that check and never in data-protection mode. A
//    relative name resolves against the working folder, which the database
//    open sets to the database folder.
// 3. At most 268,435,448 bytes (a block of 0x10000000): a larger file fails
//    "data file size failure: larger than 268435448 bytes", never cut.
// 4. The file opens read-only with O_CLOEXEC (through `open` below when set),
//    is read to its size; a read error or a file that shrinks fails "data
//    file read failure: ..." with `strerror_r`'s text cut to 80 characters.
// The file value's calls outside the executor: the DBA check of the
// session's user (sem/seman.h) and the file's opening (open(2) flags).
// Unset (null table or entry): nobody holds DBA rights, so every file value
// is refused; files open with open(2). Tests install recording ones.
struct qepFileServices {
  bool (*semIsDBAUser)(envblock* env, int64_t lAuthId);
  int (*open)(const char* path, int flags);
};
// Installs the table (kept by address); null restores the defaults.
void qepSetFileServices(const qepFileServices* services);

// Reads the server file named by the binary value block pcBlob (an 8-byte
// length word counting itself, then the name's bytes; relative names
// resolve against the process's working folder) into a new malloc block of
// the same layout, kept in pstTnupdso->pcBlob (a block an earlier file
// column left there is freed first; close frees the last). Fails with
// "N0001" (object type Message) and -169 "data file open failure: file name
// too long" (more than 255 bytes), "...: file name holds a NUL byte",
// "data file open failure: <system text>", "data file stat failure: ...",
// "data file size failure: larger than 268435448 bytes", "data file malloc
// failure", "data file read failure: ..." (also a file that shrinks while
// read) or "data file close failure: ..."; nothing is kept then. The caller
// has checked the session's right to read server files.
void ReadDataFromFile(envblock* envptr, qepNupdto* pstTnupdso, char* pcBlob);

// ---- Trigger lists of data change -------------------------------------------------

struct qepTrig {
  char* pcAct;   // the trigger's CALL instruction
  char* pcWhen;  // its condition, or null
};
static_assert(sizeof(qepTrig) == 16);

struct qepTrigto {
  qepTrig* pstTrigBS;  // before statement, before row, after row, after statement;
  qepTrig* pstTrigBR;  // each an array on x_SessHeap, null when the class is empty
  qepTrig* pstTrigAR;
  qepTrig* pstTrigAS;
};
static_assert(sizeof(qepTrigto) == 32);
