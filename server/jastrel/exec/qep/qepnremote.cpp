// The remote-table node: the node's SQL text runs on the other server and
// its whole result is loaded into a private result relation, indexed once;
// the rest of the plan reads the relation like local columns. A describe
// marked "SQLDC00 " is read from the other server's column export (each
// domain group's values, then its columns' tokens, loaded on the worker
// "rmtFastLoad" while the next block arrives); any other is fetched row by
// row into two load buffers (one on the worker "rmtLoad" while the node's
// thread fills the other). Also the type rule of a remote column, the
// remote describe and the optimizer's row-count estimate.
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <array>
#include <vector>

#include "engine/math/cnum.h"
#include "server/comm/memres/memres.h"
#include "server/jastrel/cost/cost.h"
#include "server/jastrel/dd/dd.h"
#include "server/jastrel/ddl/table/ddltable.h"
#include "server/jastrel/exec/qep/qepexec.h"
#include "server/jastrel/exec/qep/qeptokit.h"
#include "server/jastrel/exec/qep/rmt.h"
#include "server/jastrel/opt/optlink.h"
#include "server/jastrel/opt/optrec.h"
#include "server/jastrel/sem/tree/semtree.h"
#include "server/jastrel/util/cache.h"
#include "server/jastrel/util/corvane/corvane.h"
#include "server/jastrel/util/diagmng.h"
#include "server/jastrel/util/except.h"
#include "server/jastrel/util/heap.h"
#include "server/jastrel/util/xtrace.h"
#include "server/lib/wdbu/xdecimal.h"

using opt::linked;
using opt::word;

namespace {

// Loads the answer of a remote statement into a temporary relation during the fetch phase. The
// node connects, prepares and describes, and the eight-byte mark of the descriptor then selects
// rmtDCFastLoad or rmtFetchLoad; both finish by indexing what they loaded. The node's thread and a
// worker share the thread record and take turns through two events: the node writes iState and the
// load's data before posting hStartEvent, and reads lRet after waiting for hFinishEvent. Close
// releases whatever a load that stopped early left in the record. Separately, rmtSizeTable asks
// the remote side for table counts to estimate the rows of a query.
constexpr int64_t kQueryFailed = -355;
constexpr int64_t kTypeRefused = -11;
constexpr int64_t kNoMemory = -10;
constexpr int64_t kFailure = -169;
constexpr int64_t kBadDecimal = -58;
constexpr int64_t kEndOfData = 100;
constexpr ARG kLoadPairs = 272, kDomainPairs = 274;
constexpr uint32_t kValueArray = 257;
constexpr int64_t kBufferBytes = 4194304;
constexpr int64_t kMaxBufferRows = 262143;
constexpr uint64_t kLoadStack = 262144;
// The end state for both workers. It lies outside the fetch load's buffer numbers 0 and 1 and the
// fast load's commands 0 to 2, so it cannot be taken for work.
constexpr int64_t kEnd = 3;
constexpr size_t kErrorText = 1024;
constexpr size_t kNameArea = 129;
// Both marks are copied and compared as exactly eight bytes, trailing blank included; the field in
// the descriptor has no terminator.
constexpr char kPlainDa[] = "SQLDA   ";
constexpr char kExportDa[] = "SQLDC00 ";
// An inclusive range of eight domain identifiers that stand for no real domain. A column with one
// of them gets a temporary domain before its attribute is created.
constexpr DID kPseudoFirst = 0x7FFFFFFFFFFFFFFFull, kPseudoLast = 0x8000000000000006ull;
constexpr int64_t kTextStatement = 679;
// The value is 2 to the power 48, the ceiling rmtSizeTable puts on its running product.
constexpr float kMaxEstimate = 281474976710656.0f;

// The info lines (bit 0x8000): never while the data-protection library is on.
bool infoTraced() { return XTraced(XTRC_INFO) && !PCI_Enabled; }

qepNremoteto* threadRecord(qepSo* so, qepNremoteso* s) {
  return reinterpret_cast<qepNremoteto*>(so->pcThrmem + s->lThread);
}

// The remote error text of a failed call on ca.
std::string remoteText(EngApiCA* ca, int64_t rc) {
  char text[kErrorText];
  x_dgeterr(ca, rc, text);
  // Terminates the text at the last byte, however much of the buffer the call filled.
  text[kErrorText - 1] = '\0';
  return text;
}

// With no entries this descriptor is passed to the execute calls as a parameter list without
// parameters; remoteCount also starts from it before adding its one entry.
void emptyDa(sqlda* d) {
  memset(d, 0, sizeof *d);
  memcpy(d->sqldaid, kPlainDa, 8);
  d->sqlabc = 80;
}

// ---- Type rule --------------------------------------------------------------------------

bool accepted(WdbDataType src, WdbDataType tgt, bool quasiBinary) {
  // Decides for two types that differ; rmtCheckTypeCompat has already let equal ones through. What
  // no branch accepts is refused.
  const WdbDataType from = TypeType(src), to = TypeType(tgt);
  const bool character = from == characterT || from == varcharT;
  switch (to) {
    case double_floatT: return src == floatT;
    case characterT:
    // Fixed and varying character types take each other, provided the remote length is not the
    // greater one.
    case varcharT: return character && WdbTypeLength(src) <= WdbTypeLength(tgt);
    case decimalT: {
      const int64_t p = WdbTypePrecision(tgt), s = WdbTypeScale(tgt);
      // Precision 0 is a floating decimal, whose scale field then counts significant digits: a
      // double needs 16 of them, a float 8.
      if (p == 0) return (src == double_floatT && s >= 16) || (src == floatT && s >= 8);
      // Whole digits the target can hold. An integer needs 10 and a smallint 5, so DECIMAL(12,2)
      // takes an integer with its 10, and DECIMAL(11,2) with 9 does not.
      const int64_t m = p - s;
      if (src == integerT) return m >= 10 && !quasiBinary;
      if (src == smallintT) return m >= 5 && !quasiBinary;
      if (from != decimalT) return false;
      const int64_t sp = WdbTypePrecision(src), ss = WdbTypeScale(src);
      // Whole digits and scale must each fit. DECIMAL(7,2) goes into DECIMAL(9,3), 5 within 6 and
      // 2 within 3, but not into DECIMAL(7,3), which has room for 4 whole digits.
      return sp - ss <= m && ss <= s;
    }
    default: break;
  }
  if (tgt == integerT) return src == smallintT || (from == decimalT && WdbTypeScale(src) == 0);
  if (tgt == smallintT || tgt == unsignedT) return from == decimalT && WdbTypeScale(src) == 0;
  return false;
}

// ---- Fetch load ------------------------------------------------------------------------

// One block of the two load buffers and one of the value arrays, both
// system memory: a buffer may be far larger than a heap block.
void allocateSets(envblock* env, qepNremoteso* s, qepNremoteto* t, int64_t rowSize) {
  const auto rows = static_cast<size_t>(t->lBuffCount), n = static_cast<size_t>(s->sNCols);
  // Per array a 16-byte head and 16 bytes for each row, at least 32. With 3 columns and 1000 rows
  // an array takes 16016 bytes, and the block holds 6 pointers followed by 6 such arrays.
  const size_t valsBytes = std::max<size_t>(32, 16 + 16 * rows);
  t->pcLoadBuff_0 = static_cast<char*>(malloc(2 * rows * static_cast<size_t>(rowSize)));
  t->ppVals_0 = static_cast<VALS**>(malloc(2 * n * (sizeof(VALS*) + valsBytes)));
  // If one of the two allocations succeeded, its pointer is already in the record, and freeSets
  // frees it when the node closes.
  if (!t->pcLoadBuff_0 || !t->ppVals_0)
    excRaiseState(env, SQLSTATE_REMOTE_FAILED, kQueryFailed, "Not enough heap memory");
  t->pcLoadBuff_1 = t->pcLoadBuff_0 + rows * static_cast<size_t>(rowSize);
  char* arrays = reinterpret_cast<char*>(t->ppVals_0 + 2 * n);
  for (size_t i = 0; i < 2 * n; i++) {
    auto* v = reinterpret_cast<VALS*>(arrays + i * valsBytes);
    v->argc = 0;
    v->arytype = kValueArray;
    v->coldom = 0;
    t->ppVals_0[i] = v;
  }
  // The second set is the upper half of the same pointer table, as the second buffer is the upper
  // half of its block; neither is an allocation of its own.
  t->ppVals_1 = t->ppVals_0 + n;
}

// Frees the two blocks through their first halves. The pointers are then cleared because close
// calls this again after rmtFetchLoad has done so.
void freeSets(qepNremoteto* t) {
  free(t->pcLoadBuff_0);
  free(t->ppVals_0);
  t->pcLoadBuff_0 = t->pcLoadBuff_1 = nullptr;
  t->ppVals_0 = t->ppVals_1 = nullptr;
}

// The engine text of a packed decimal of precision p and scale s: what the
// rewrite into the engine's number (rmtDecToCent) and its conversion into
// engine form (utlQlVal2N) make of it, byte for byte, without the two
// passes through the number: blank-padded to 1 + p (+ 1 with a point), the
// sign before the first shown character, one 0 for a zero whole part. The
// fetched value has the column's own precision and scale (the remote server
// converts into the local type), so there is nothing to round. -1 for a
// bad sign or digit nibble, where the rewrite fails.
int64_t decimalText(const uint8_t* dec, int p, int s, char* out) {
  // A packed decimal has two digits per byte, with the sign in the last half byte: precision 5
  // takes 3 bytes, precision 6 takes 4.
  const int bytes = p / 2 + 1;
  const int sign = dec[bytes - 1] & 0xF;
  if (sign != 0xC && sign != 0xD) return -1;
  // For precision 5 this is 0, for precision 6 it is 1.
  const int first = 2 * bytes - 1 - p;  // the pad nibble of an even precision is skipped
  char digits[64];
  // Lets a zero with a negative sign come out with a blank in place of the minus.
  bool nonzero = false;
  for (int i = 0; i < p; i++) {
    const int k = first + i;
    const int v = k % 2 == 0 ? dec[k / 2] >> 4 : dec[k / 2] & 0xF;
    if (v > 9) return -1;
    nonzero |= v != 0;
    digits[i] = static_cast<char>('0' + v);
  }
  const int whole = p - s;
  // Looks for the first whole digit that is not 0; if there is none, from stays at whole and the
  // next test backs up by one digit.
  int from = whole;
  for (int i = 0; i < whole && from == whole; i++)
    if (digits[i] != '0') from = i;
  if (whole > 0 && from == whole) from = whole - 1;
  // The full text width, which depends on the type and not on the value. For precision 5 and scale
  // 2 it is 7: the bytes 01 23 0D give the digits 01230, shown is 6, and the result is one blank
  // followed by -12.30.
  const int width = 1 + p + (s > 0 ? 1 : 0);
  const int shown = 1 + (whole - from) + (s > 0 ? 1 + s : 0);
  char* o = out;
  for (int i = 0; i < width - shown; i++) *o++ = ' ';
  *o++ = nonzero && sign == 0xD ? '-' : ' ';
  for (int i = from; i < whole; i++) *o++ = digits[i];
  if (s > 0) {
    *o++ = '.';
    for (int i = whole; i < p; i++) *o++ = digits[i];
  }
  *o = '\0';
  // The length leaves out the terminator and equals width for every valid value.
  return o - out;
}

// Converts column c's fetched value into the buffer at pos; its length.
uint64_t convertValue(envblock* env, const qepNremoteColso& c, qepNremoteColto& ct, char* pos) {
  // The fetch buffer has its indicator at offset 0 and the value at offset 8. The caller has
  // already dealt with NULL, so a value is present here.
  const auto type = static_cast<WdbDataType>(c.lType);
  char* fetched = ct.pcFetchBuff;
  switch (TypeType(type)) {
    // Fixed character data arrives without a terminator, and one is set behind it for utlQlVal2N
    // below. The buffer therefore needs a byte beyond the type's length.
    case characterT: fetched[8 + WdbTypeLength(type)] = '\0'; break;
    case decimalT: {
      if (WdbTypePrecision(type) == 0) {
        // A floating decimal arrives as a double: read into the engine's
        // number through its shortest exact text.
        double d = 0;
        // Copied out first, because asc2ctml writes the number over the very bytes the double came
        // from. Seventeen significant digits are enough to tell any two doubles apart.
        memcpy(&d, fetched + 8, sizeof d);
        char text[40];
        snprintf(text, sizeof text, "%.17g", d);
        if (asc2ctml(reinterpret_cast<CNUM*>(fetched + 8), text) & (MS_UNDEF | MS_OVERFLOW | MS_BADFUNC))
          excRaiseState(env, SQLSTATE_REMOTE_FAILED, kQueryFailed, "Invalid decimal value from the remote server");
        break;
      }
      // A packed decimal is written straight to its final text at pos and returns here, without
      // passing through utlQlVal2N.
      const int64_t n = decimalText(reinterpret_cast<const uint8_t*>(fetched + 8), static_cast<int>(WdbTypePrecision(type)),
                                    static_cast<int>(WdbTypeScale(type)), pos);
      if (n < 0)
        excRaiseState(env, SQLSTATE_REMOTE_FAILED, kQueryFailed, "Invalid decimal value from the remote server");
      return static_cast<uint64_t>(n);
    }
    default: break;
  }
  return static_cast<uint64_t>(utlQlVal2N(env, type, pos, fetched));
}

// Holds the connection of a copied area (re-entrant for its holder).
class ConnectionHold {
 public:
  // The connection is found through the area's pszPriority field, which holds a pointer to the
  // RemoteConnect; the area must therefore have been set up by a connect first.
  ConnectionHold(envblock* env, EngApiCA* ca)
      : env_(env), r_(reinterpret_cast<RemoteConnect*>(const_cast<char*>(ca->pszPriority))) {
    XSemMutexGet(env_, &r_->mtxConnection, -1);
  }
  ~ConnectionHold() { XSemMutexRelease(env_, &r_->mtxConnection); }
  // A copy would release the mutex a second time when it is destroyed.
  ConnectionHold(const ConnectionHold&) = delete;
  ConnectionHold& operator=(const ConnectionHold&) = delete;

 private:
  envblock* env_;
  RemoteConnect* r_;
};

// Starts the worker: parallel work first, then the thread, which reports
// ready once it has its context and engine connection.
void startWorker(envblock* env, qepNremoteto* t) {
  // Parallel work is begun before anything else is created, so both failure paths below end it
  // again before raising. They also reset the handles to 0, since a non-zero hStartEvent means
  // elsewhere that a worker exists.
  utlBeginParallel(env);
  if (WdbEventCreate(&t->hStartEvent, nullptr, false) != COSI_OK ||
      WdbEventCreate(&t->hFinishEvent, nullptr, false) != COSI_OK) {
    if (t->hStartEvent) WdbEventClose(&t->hStartEvent);
    if (t->hFinishEvent) WdbEventClose(&t->hFinishEvent);
    t->hStartEvent = t->hFinishEvent = 0;
    utlEndParallel(env);
    excRaiseState(env, SQLSTATE_REMOTE_FAILED, kQueryFailed, "Not enough heap memory");
  }
  // Set before the thread begins, as the thread reads its owner's environment from here.
  t->envptr = env;
  if (WdbNamedThreadBegin(&t->hThread, rmtLoadThread, kLoadStack, nullptr, t, "rmtLoad") != 1) {
    WdbEventClose(&t->hStartEvent);
    WdbEventClose(&t->hFinishEvent);
    t->hStartEvent = t->hFinishEvent = 0;
    t->hThread = 0;
    utlEndParallel(env);
    excRaiseState(env, SQLSTATE_REMOTE_FAILED, kQueryFailed, "Not enough heap memory");
  }
  // Takes the ready signal, so that the next finish stands for a load. A worker that could not get
  // its memory posts as well, and the caller then finds the reason in lRet.
  WdbEventWait(t->hFinishEvent, WDB_INFINITE);
  WdbEventReset(t->hFinishEvent);
  al_col_setdbcnum(env, static_cast<uint32_t>(env->hParaCtx));
}

// Ends the worker and the parallel work; without waiting for a load still
// running only when the worker already failed.
void endWorker(envblock* env, qepNremoteto* t) {
  // hStartEvent tells whether there is a worker, so a second call, such as the one from close,
  // does nothing.
  if (!t->hStartEvent) return;
  // Written before the post, since the worker looks at iState once it has woken. A worker still
  // inside a load finishes it first and meets this post at its next wait.
  t->iState = kEnd;
  WdbEventPost(t->hStartEvent);
  // The events stay open until the thread is gone, because it may still be using them up to that
  // point.
  WdbThreadWait(t->hThread);
  WdbEventClose(&t->hStartEvent);
  WdbEventClose(&t->hFinishEvent);
  t->hStartEvent = t->hFinishEvent = 0;
  t->hThread = 0;
  utlEndParallel(env);
}

// The index step after the last load: the first non-zero result counts.
void indexResult(envblock* env, qepNremoteso* s, qepNremoteto* t, uint64_t rows) {
  env->lTimeout = 0;
  const auto n = static_cast<size_t>(s->sNCols);
  CID* cols = static_cast<CID*>(hpAlloc(env, x_CallHeap, static_cast<int64_t>(n * sizeof(CID))));
  excStatus_t st;
  excTry(
      env->exceptions, st,
      [&] {
        for (size_t i = 0; i < n; i++) cols[i] = qep_rel_info(env, *t->astCols()[i].plAtt, WHAT_ATT_REL_COLS);
        // The three index calls all run even if an earlier one reports an error; the check follows
        // at the end, with the first code kept.
        int64_t rc = utlInitialIndex(env, static_cast<int64_t>(n), cols, rows);
        const int64_t relRc = al_rel_index_rel(env, t->lRid);
        if (rc == 0) rc = relRc;
        // The list that paired the load's attributes is reused for the domains. This has to wait
        // until the worker has ended, since its loads read the same list; there is room, as there
        // are no more domains than columns.
        RPAIRS* p = t->pPairs;
        p->argc = 0;
        p->what = kDomainPairs;
        for (size_t i = 0; i < n; i++) {
          const DID d = qep_rel_info(env, *t->astCols()[i].plAtt, WHAT_ATT_REL_DOMS);
          // A domain shared by several columns is listed once: columns over the domains A, B, A
          // give the two pairs A and B.
          bool seen = false;
          for (ARG k = 0; k < p->argc && !seen; k++) seen = p->pairs[k].fst == d;
          if (seen) continue;
          p->pairs[p->argc].fst = p->pairs[p->argc].snd = d;
          p->argc++;
        }
        const int64_t domRc = al_rel_index_doms(env, p);
        if (rc == 0) rc = domRc;
        if (rc != 0) al_check_retcode(env, rc, "load/index");
      },
      excNoHandler, [&](excStatus_t&) { hpFree(env, x_CallHeap, cols); });
}

}  // namespace

// ---- Type rule, descriptors, decimals -----------------------------------------------------

void rmtCheckTypeCompat(envblock* env, WdbDataType src, WdbDataType tgt, const sqlvar* domain) {
  // The fetch load passes null for domain, in which case the quasi-binary restriction on integers
  // does not apply.
  if (src == tgt) return;
  if (accepted(src, tgt, domain && (domain->sqlflags & 1))) return;
  excRaiseState(env, SQLSTATE_BAD_PICTURE, kTypeRefused, "a remote datatype does not match a local datatype");
}

// One heap block holds the descriptor, its n entries and then n name areas, so a single hpFree
// releases them all. The count is stored in 16 bits, which bounds n.
sqlda* rmtAllocDa(envblock* env, int64_t n) {
  const size_t entries = SQLDASIZE(static_cast<int>(n));
  const size_t bytes = entries + static_cast<size_t>(n) * kNameArea;
  auto* d = static_cast<sqlda*>(hpAlloc(env, x_CallHeap, static_cast<int64_t>(bytes)));
  memset(d, 0, bytes);
  memcpy(d->sqldaid, kPlainDa, 8);
  // Two entries give 48 x 2 + 32 = 128 bytes; a descriptor without entries states 80, the same as
  // one entry.
  d->sqlabc = n > 0 ? static_cast<int32_t>(48 * n + 32) : 80;
  d->sqln = static_cast<int16_t>(n);
  d->sqld = 0;
  char* names = reinterpret_cast<char*>(d) + entries;
  for (int64_t i = 0; i < n; i++) {
    sqlvar* v = sqlda_var(d, static_cast<int>(i));
    v->sqlname = names + static_cast<size_t>(i) * kNameArea;
    v->sqlnamecap = static_cast<int32_t>(kNameArea);
  }
  return d;
}

// The first describe has room for one entry and serves to learn the number of columns; the
// descriptor is then allocated again at its real size.
sqlda* rmtDCDesc(envblock* env, EngApiCA* ca, int32_t qd) {
  sqlda* d = rmtAllocDa(env, 1);
  int64_t rc = rmtEngApiDescrib(env, ca, qd, d);
  // Neither entries nor more to come: the statement delivers no columns, and the descriptor goes
  // back with sqln 0.
  if (rc >= 0 && d->sqld == 0 && ca->sMore == 0) {
    d->sqln = 0;
    return d;
  }
  rmtCheckRet(env, ca, rc);
  const int64_t n = d->sqld > 0 ? d->sqld : ca->sMore;
  hpFree(env, x_CallHeap, d);
  // Twice the columns, because an export describe adds an entry for each domain group, and
  // rmtDCInitLoad accepts no more groups than columns.
  d = rmtAllocDa(env, 2 * n);
  rc = rmtEngApiDCDescribe(env, ca, qd, d);
  // Without the export mark the buffer is described again in the ordinary way. sqln is then cut
  // back to n, since rmtFetchLoad binds sqln entries.
  if (memcmp(d->sqldaid, kExportDa, 8) != 0) {
    memcpy(d->sqldaid, kPlainDa, 8);
    d->sqln = static_cast<int16_t>(2 * n);
    rc = rmtEngApiDescrib(env, ca, qd, d);
    rmtCheckRet(env, ca, rc);
    d->sqln = static_cast<int16_t>(n);
    return d;
  }
  // In the export form the call returns the number of remote columns. sqln keeps that number,
  // while sqld also counts the domain entries that lie behind them.
  d->sqln = static_cast<int16_t>(rc);
  // Cuts a column name at its first double quote.
  for (int i = 0; i < d->sqln; i++)
    if (char* name = sqlda_var(d, i)->sqlname)
      if (char* quote = strchr(name, '"')) *quote = '\0';
  return d;
}

// Replaces the packed decimal at offset 8 by the engine's number, in place: packed to text, text
// to a number in local storage, and that rounded to the column's precision and scale over the
// original bytes. The result is 0, or kBadDecimal if a step fails.
int64_t rmtDecToCent(envblock*, WdbDataType type, char* fetchBuff) {
  auto* value = reinterpret_cast<uint8_t*>(fetchBuff + 8);
  char text[80];
  if (xdectos(value, type & 0xFFFF, text) != 0) return kBadDecimal;
  CNUM n[CNUM_LEN];
  if (asc2ctml(n, text) & (MS_UNDEF | MS_OVERFLOW | MS_BADFUNC)) return kBadDecimal;
  if (cround(value, n, static_cast<int>(WdbTypePrecision(type)), static_cast<int>(WdbTypeScale(type))) &
      (MS_UNDEF | MS_OVERFLOW | MS_BADFUNC))
    return kBadDecimal;
  return 0;
}

// ---- The worker --------------------------------------------------------------------------

namespace {
// A load worker's life inside its transaction: a finish posted at every
// hand-over, one step per start, until the end state.
template <class Step>
void workerLoop(envblock& env, qepNremoteto* t, Step step) {
  // Both workers attach to the owner's transaction, or to 0 when there is none, and detach in the
  // last callback whether the loop ends or raises.
  al_rel_attach(&env, env.xactive ? env.xactive->trncor : 0);
  excStatus_t inner;
  excTry(
      env.exceptions, inner,
      [&] {
        for (;;) {
          // The first post, before there is any work, is the ready signal the starting thread
          // waits for. Later ones report the step just done, whose lRet is already in place.
          WdbEventPost(t->hFinishEvent);
          WdbEventWait(t->hStartEvent, WDB_INFINITE);
          WdbEventReset(t->hStartEvent);
          // Leaves without a further post, so the thread that ends the worker waits for the thread
          // itself and not for a finish.
          if (t->iState == kEnd) break;
          step();
        }
      },
      excNoHandler, [&](excStatus_t&) { al_rel_detach(&env); });
}
}  // namespace

void* rmtLoadThread(void* arg) {
  auto* t = static_cast<qepNremoteto*>(arg);
  envblock* owner = t->envptr;
  // The worker needs an exception stack of its own. Until it has one it cannot raise, so a failed
  // allocation is reported through lRet and a finish.
  auto* stack = static_cast<excStack*>(malloc(sizeof(excStack)));
  if (!stack) {
    if (infoTraced()) XTracePrintf(owner, "rmtLoadThread no memory.\n");
    t->lRet = kNoMemory;
    WdbEventPost(t->hFinishEvent);
    return nullptr;
  }
  envblock env;
  utlParaWorkerEnv(owner, &env, stack);
  excStatus_t st;
  excTry(
      env.exceptions, st,
      [&] {
        workerLoop(env, t, [&] {
          // iState names the set the node fills, and the worker loads the other one. After filling
          // set 0 the node stores 1 and posts, and the worker then takes ppVals_0.
          VALS** set = t->iState == 0 ? t->ppVals_1 : t->ppVals_0;
          // The arrays of a set have the same number of rows, so the first one's count stands for
          // all. There is a first one, because rmtFetchLoad returns earlier when the node has no
          // columns.
          t->lRet = al_rel_load(&env, t->pPairs, const_cast<const VALS**>(set), set[0]->argc);
        });
      },
      [&](excStatus_t& s) {
        const excHead* rec = s.peType;
        const char* sep = rec->acMessage[0] ? ": " : "";
        const bool traced = infoTraced();
        // The kind of the record decides the code left in lRet: memory, the error's own number, or
        // a general failure.
        if (rec->eType == excMEMORY) {
          if (traced) XTracePrintf(&env, "memory allocation error%s%s\n", sep, rec->acMessage);
          t->lRet = kNoMemory;
        } else if (rec->eType == excERROR) {
          if (traced) XTracePrintf(&env, "rmtLoadThread error%s%s\n", sep, rec->acMessage);
          t->lRet = reinterpret_cast<const struct excERROR*>(rec)->error;
        } else {
          if (traced) XTracePrintf(&env, "rmtLoadThread Failure\n");
          t->lRet = kFailure;
        }
        // Clearing the type ends the exception here; the node raises it in its own thread from
        // lRet.
        s.peType = nullptr;
        // The node waits for a finish at every hand-over: it learns of the
        // failure there and ends the thread.
        WdbEventPost(t->hFinishEvent);
        // Stays on and answers starts with finishes until the end state, so a node already waiting
        // for this worker is not left hanging.
        for (;;) {
          WdbEventWait(t->hStartEvent, WDB_INFINITE);
          WdbEventReset(t->hStartEvent);
          if (t->iState == kEnd) break;
          WdbEventPost(t->hFinishEvent);
        }
      },
      excNoFinally);
  free(stack);
  return nullptr;
}

// ---- Fetch load ------------------------------------------------------------------------------

void rmtFetchLoad(envblock* env, qepNremoteso* s, qepNremoteto* t) {
  sqlda* da = t->pstDA;
  // The entries the node does not read land in the common buffer, which
  // holds the widest value (a VARCHAR of 4056).
  for (int i = 0; i < da->sqln; i++) {
    sqlvar* v = sqlda_var(da, i);
    v->sqlind = reinterpret_cast<int16_t*>(t->pcFetchBuff);
    v->sqldata = t->pcFetchBuff + 8;
    v->sqlname = nullptr;
    v->sqlnamecap = 0;
  }
  const int64_t n = s->sNCols;
  // Sized for n pairs, at least one, which is also enough for the domain list indexResult writes
  // here later. Close frees the block.
  const size_t pairBytes = sizeof(RPAIRS) + static_cast<size_t>(std::max<int64_t>(n, 1)) * sizeof(RPAIR);
  t->pPairs = static_cast<RPAIRS*>(calloc(1, pairBytes));
  if (!t->pPairs) excRaiseState(env, SQLSTATE_REMOTE_FAILED, kQueryFailed, "Not enough heap memory");
  t->pPairs->argc = static_cast<ARG>(n);
  t->pPairs->what = kLoadPairs;
  int64_t rowSize = 0;
  for (int64_t i = 0; i < n; i++) {
    const qepNremoteColso& c = s->astCols()[i];
    qepNremoteColto& ct = t->astCols()[i];
    // lProjNum counts the remote columns from 1, the descriptor's entries from 0.
    sqlvar* v = sqlda_var(da, static_cast<int>(c.lProjNum - 1));
    const auto local = static_cast<WdbDataType>(c.lType);
    // The check has to see the type the remote side described; the lines below overwrite it with
    // the local type.
    rmtCheckTypeCompat(env, rmtConvertType(env, v->sqltype, v->sqllen), local, nullptr);
    // The remote server converts into the entry's type: ask for the local
    // one, whose slot the column's fetch buffer is sized for.
    int64_t len = 0;
    v->sqltype = static_cast<int16_t>(utlEngToUserType(env, local, &len));
    v->sqllen = static_cast<int32_t>(len);
    v->sqlind = reinterpret_cast<int16_t*>(ct.pcFetchBuff);
    v->sqldata = ct.pcFetchBuff + 8;
    if (ct.Dom >= kPseudoFirst && ct.Dom <= kPseudoLast) ct.Dom = utlTempDomCreate(env, ct.Dom);
    const AID att = al_rel_create_att(env, t->lRid, ct.Dom, REL_ATT_FUNCTION);
    *ct.plAtt = att;
    if (ct.plSel) *ct.plSel = t->lSelRel;
    t->pPairs->pairs[i].fst = t->pPairs->pairs[i].snd = att;
    // A row takes the display widths of its columns added together, a fixed slot for each.
    rowSize += c.lDispSize;
  }

  alignas(8) char none[sizeof(sqlda)];
  emptyDa(reinterpret_cast<sqlda*>(none));
  const int64_t exec = rmtEngApiExecvar(env, &t->stCA, static_cast<int32_t>(t->iQd), reinterpret_cast<sqlda*>(none));
  if (exec < 0) {
    const std::string text = remoteText(&t->stCA, exec);
    excRaiseState(env, SQLSTATE_REMOTE_FAILED, kQueryFailed, text.c_str());
  }
  // Without columns or width there is nothing to buffer. The query is ended here, and iQd is set
  // to -1 so that close does not end it again.
  if (n == 0 || rowSize <= 0) {
    rmtEngApiQend(env, &t->stCA, static_cast<int32_t>(t->iQd));
    t->iQd = -1;
    return;
  }
  // With 100-byte rows a buffer takes 41943 of them. The second limit takes effect for rows of 16
  // bytes or less.
  int64_t perBuffer = std::min(kBufferBytes / rowSize, kMaxBufferRows);
  // One more than the stated count leaves room for the fetch that reports the end. With 500 rows
  // and a limit of 501, the first block already ends as exhausted and is loaded below without
  // starting a worker.
  if (t->stCA.lRowCount >= 0 && t->stCA.lRowCount < perBuffer) perBuffer = t->stCA.lRowCount + 1;
  // A row wider than the whole buffer size would give 0; one row is then the least that makes
  // progress.
  t->lBuffCount = std::max<int64_t>(perBuffer, 1);
  allocateSets(env, s, t, rowSize);

  const bool traced = XTraced(XTRC_REMOTE);
  t->iState = 0;
  t->lRet = 0;
  uint64_t loaded = 0;
  bool exhausted = false, workerFailed = false;
  int64_t failedRc = 0;
  std::string failedText;
  excStatus_t st;
  excTry(
      env->exceptions, st,
      [&] {
        for (;;) {
          // The set to fill follows iState, which changes only at a hand-over. A block loaded
          // directly by this thread leaves it alone, and the same set is filled again.
          const int64_t set = t->iState == 0 ? 0 : 1;
          char* buffer = set ? t->pcLoadBuff_1 : t->pcLoadBuff_0;
          VALS** vals = set ? t->ppVals_1 : t->ppVals_0;
          alTime start{};
          alRusage usage{};
          if (traced) {
            XTracePrintf(env, "-> %2.2ld Remote Fetch Block\n", static_cast<long>(col_dbcnum()));
            alGetTime(&start);
            alGetRusage(&usage);
          }
          int64_t rows = 0;
          char* pos = buffer;
          // The block's fetches as one hold of the connection: each call's
          // own take is then the holder's re-entry.
          ConnectionHold hold(env, &t->stCA);
          while (rows < t->lBuffCount) {
            const int64_t rc = rmtEngApiFetch(env, &t->stCA, static_cast<int32_t>(t->iQd), da);
            // The text is fetched at once, before another call on the same area. The failure then
            // counts as the end of the data, and it is raised after the worker is gone and the
            // buffers are freed.
            if (rc < 0) {
              failedRc = rc;
              failedText = remoteText(&t->stCA, rc);
              diagAddCond(env, SQLSTATE_REMOTE_FAILED, diagObjectTypes::Message, -1, nullptr, nullptr, -1,
                          failedText.c_str());
            }
            if (rc < 0 || rc == kEndOfData) {
              exhausted = true;
              break;
            }
            for (int64_t i = 0; i < n; i++) {
              const qepNremoteColso& c = s->astCols()[i];
              qepNremoteColto& ct = t->astCols()[i];
              VAL& e = vals[i]->u.vals[rows];
              // An indicator of -1 is NULL, which the load takes as a null pointer with length 0.
              if (*reinterpret_cast<int16_t*>(ct.pcFetchBuff) == -1) {
                e.len = 0;
                e.val = nullptr;
              } else {
                e.len = convertValue(env, c, ct, pos);
                e.val = reinterpret_cast<const uint8_t*>(pos);
              }
              // Moves on by the full width for a NULL or a short value too, so a block of rows
              // cannot outgrow its buffer.
              pos += c.lDispSize;
            }
            rows++;
          }
          if (traced) al_trace_ret(env, &start, &usage, 1234, 1);
          // The answer ended exactly with the previous block. That block may still be loading, and
          // the wait after the loop collects its result.
          if (rows == 0) break;
          for (int64_t i = 0; i < n; i++) vals[i]->argc = static_cast<uint32_t>(rows);
          loaded += static_cast<uint64_t>(rows);
          // The last block with no worker running, or a block inside a statement block, is loaded
          // by this thread. A result that fits one block therefore needs no thread.
          if (!t->hStartEvent && (exhausted || env->bInStmtBlock)) {
            t->lRet = al_rel_load(env, t->pPairs, const_cast<const VALS**>(vals), static_cast<TID>(rows));
            if (exhausted || t->lRet != 0) break;
            continue;
          }
          // The previous load must be finished before the next set is handed over; its own set is
          // the one to be filled next. A new worker has only its ready signal to give, which
          // startWorker takes.
          if (t->hStartEvent) {
            WdbEventWait(t->hFinishEvent, WDB_INFINITE);
            WdbEventReset(t->hFinishEvent);
          } else {
            startWorker(env, t);
          }
          if (t->lRet != 0) {
            // Its finish has already been taken, so the wait after the loop must be left out or it
            // would not end.
            workerFailed = true;
            break;
          }
          // Changed while the worker is idle: the worker reads it to find its set, and this thread
          // to find the one to fill next.
          t->iState = set ? 0 : 1;
          WdbEventPost(t->hStartEvent);
          if (exhausted) break;
        }
        if (t->hStartEvent && !workerFailed) {
          WdbEventWait(t->hFinishEvent, WDB_INFINITE);
          WdbEventReset(t->hFinishEvent);
        }
      },
      excNoHandler, [&](excStatus_t&) { endWorker(env, t); });
  // Follows the end of the worker, which reads these arrays and texts while it loads.
  freeSets(t);
  rmtEngApiQend(env, &t->stCA, static_cast<int32_t>(t->iQd));
  t->iQd = -1;
  // The remote failure goes before the load's own result, and neither lets the indexing below run.
  // An empty answer leaves it out as well.
  if (failedRc < 0) excRaiseError(env, kQueryFailed, failedText.c_str());
  if (loaded == 0) return;
  if (t->lRet != 0) al_check_retcode(env, t->lRet, "load/index");
  indexResult(env, s, t, loaded);
}

// ---- Column fast load --------------------------------------------------------------------

namespace {

constexpr int64_t kFastBytes = 0x3FFF060;  // 67,104,864: a streaming buffer and the largest block
constexpr ARG kWorkAtt = REL_ATT_NORMAL;
constexpr uint32_t kDomainValues = 258, kDecimalValues = 260, kTokens = 264, kEntities = 265;
// Commands for the fast-load worker, passed in iState. kLoadValues leads to al_dom_load, the other
// two to al_col_load.
constexpr int64_t kLoadEntities = 0, kLoadValues = 1, kLoadTokens = 2;
constexpr EID kDecimalDomain = 165, kDateDomain = 166, kTimestampDomain = 167;
constexpr int16_t kWantValues = 6, kWantTokens = 2;
constexpr uint32_t kTokenSize = 4, kEntitySlot = 16, kUnsignedEntitySlot = 24, kNumberSize = 28;
constexpr int64_t kRemoteUnsigned = 21;

bool isPseudo(DID d) { return d >= kPseudoFirst && d <= kPseudoLast; }
bool numericRemote(int64_t type) {
  return type == 1 || type == 2 || type == 21 || type == 15 || type == 3 || type == 8;
}

[[noreturn]] void badExport(envblock* env) {
  excRaiseState(env, SQLSTATE_REMOTE_FAILED, kQueryFailed, "Invalid column export answer");
}

// The export descriptor's entries of node column i: its remote column and
// the domain entry of its group.
sqlvar* remoteEntry(qepNremoteso* s, sqlda* da, int64_t i) {
  return sqlda_var(da, static_cast<int>(s->astCols()[i].lProjNum - 1));
}
// The group number is in the bits above the lowest three. Flags of 17 mean group 2, whose domain
// entry follows the ncols column entries as number ncols + 2.
int64_t groupOf(const sqlvar* column) { return static_cast<uint16_t>(column->sqlflags) >> 3; }

// A one-entry block request: up to `want` items of `width` bytes at dst.
struct Block {
  int64_t n = 0;         // items delivered
  int64_t width = 0;     // their width
  const char* at = nullptr;  // where they are
};

// A 16-byte head plus the elements, with 32 bytes as the size for one element or none.
size_t valsBytes(int64_t n, size_t element) { return n > 1 ? 16 + element * static_cast<size_t>(n) : 32; }
// A value array of n elements, with own bytes behind them for its texts.
VALS* newVals(envblock* env, uint32_t kind, int64_t n, size_t element, size_t own = 0) {
  // Comes from malloc and belongs to whoever loads it: the worker frees what it is handed, this
  // thread what it loads itself, and freePending the rest.
  auto* v = static_cast<VALS*>(rmtMalloc(env, static_cast<int64_t>(valsBytes(n, element) + own)));
  v->argc = static_cast<uint32_t>(n);
  v->arytype = kind;
  v->coldom = 0;
  return v;
}

// Widens without sign. Other widths do not reach the default branch, because request refuses
// tokens that are not 1, 2, 4 or 8 bytes wide. The copies allow for items that are not aligned.
uint64_t widened(const char* item, int64_t width) {
  switch (width) {
    case 1: return static_cast<uint8_t>(*item);
    case 2: { uint16_t x; memcpy(&x, item, 2); return x; }
    case 4: { uint32_t x; memcpy(&x, item, 4); return x; }
    default: { uint64_t x; memcpy(&x, item, 8); return x; }
  }
}

// Carries one load by the column export. A block that request delivers takes one of three ways:
// collected for a multi-column load, loaded at once by this thread, or handed to the worker. Until
// then its value array is parked in ppVals_0, where cleanup finds it after a failure.
struct FastLoad {
  envblock* env = nullptr;
  qepNremoteso* s = nullptr;
  qepNremoteto* t = nullptr;
  sqlda* da = nullptr;
  int64_t ncols = 0;  // remote result columns
  int64_t rowSize = 0;
  int64_t c = -1;  // rows
  // True when the row count is known and the result fits one buffer. Blocks are then laid one
  // behind the other and collected, and no worker runs; otherwise each block starts at the front
  // of the buffer and is loaded separately.
  bool whole = false;
  char* pos = nullptr;
  int64_t pending = 0;  // loads collected for one multi-column load
  uint64_t largest = 0;
  bool firstAlloc = true;
  int64_t allocations = 0;
  uint64_t allocated = 0;  // rows of the result so far
  bool busy = false;       // the worker has a load it has not reported
  // Note what has been loaded but not yet indexed, so that cleanup can index it after a failure.
  bool relIndex = false, domIndex = false;
  // masterSel gathers the rows of all allocations. The three lists hold, row by row, the column,
  // selector and domain column of the loads collected.
  CID masterSel = 0, multiCols = 0, multiSels = 0, multiDoms = 0;
  int64_t lastCmd = kLoadTokens;
  std::vector<bool> toLoad;
  std::vector<std::array<CID, 3>> multi;  // the lists' entries, as written
  int64_t savedTimeout = 0;
  alTime start{};
  bool traced = false;

  int64_t conn() const { return static_cast<int64_t>(col_dbcnum()); }
  void trace(const char* fmt, int64_t x) {
    if (traced) XTracePrintf(env, fmt, conn(), x);
  }
  char* bufferEnd() const { return t->pcLoadBuff_0 + t->BuffSize; }

  void chooseMode() {
    // A count of -1 means unknown and gives streaming. With 100-byte rows the limit is 671048: one
    // row less is kept whole, that many are streamed.
    whole = c > 0 && c < kFastBytes / rowSize;
    t->lBuffCount = whole ? c : 0;
  }

  // A request for up to want items of width bytes; a streaming block that
  // needs more room than the buffer grows it (the worker, whose buffer has
  // the old size, is ended).
  Block request(bool values, int64_t key, int16_t type, int64_t want, uint32_t width, bool tokens) {
    // A streaming block starts at the front again, over the one before it. In whole mode pos stays
    // behind the blocks already collected, whose arrays may still point at them.
    if (!whole) pos = t->pcLoadBuff_0;
    alignas(8) char area[SQLDASIZE(1)];
    auto* d = reinterpret_cast<sqlda*>(area);
    memset(area, 0, sizeof area);
    memcpy(d->sqldaid, kPlainDa, 8);
    // sqlabc goes out as the number of items wanted and comes back as the number delivered; sqllen
    // likewise carries the slot width out and the item width back.
    d->sqlabc = static_cast<int32_t>(want);
    d->sqln = d->sqld = 1;
    sqlvar* v = sqlda_var(d, 0);
    v->sqltype = type;
    v->sqllen = static_cast<int32_t>(width);
    v->sqldata = pos;
    const auto qd = static_cast<int32_t>(t->iQd);
    const int64_t rc = values ? rmtEngApiDCValues(env, &t->stCA, qd, key, d) : rmtEngApiDCTokens(env, &t->stCA, qd, key, d);
    Block b;
    // A result with n 0 is the end of the data, and the loops of both callers stop on it.
    if (rc == kEndOfData || d->sqlabc <= 0) return b;
    b.n = d->sqlabc;
    b.width = v->sqllen;
    b.at = v->sqldata;
    const bool widthOk = tokens ? (b.width == 1 || b.width == 2 || b.width == 4 || b.width == 8)
                                : (b.width > 0 && b.width <= static_cast<int64_t>(width));
    if (!widthOk || !b.at) badExport(env);
    // Counted with the slot width asked for, not the narrower width delivered, since loadValues
    // may later spread the items over full slots in this same buffer.
    const auto need = static_cast<uint64_t>(b.n) * width;
    if (!whole && need > static_cast<uint64_t>(t->BuffSize)) {
      if (traced) XTracePrintf(env, "<> %2.2" PRId64 " Resize: %" PRId64 " to %" PRId64 "\n", conn(), t->BuffSize,
                               static_cast<int64_t>(need));
      char* grown = static_cast<char*>(rmtMalloc(env, static_cast<int64_t>(need)));
      // Copied before the old buffer is freed, as the delivered items may lie in it.
      memcpy(grown, b.at, static_cast<size_t>(b.n * b.width));
      free(t->pcLoadBuff_0);
      t->pcLoadBuff_0 = pos = grown;
      t->BuffSize = static_cast<int64_t>(need);
      endThread();
    } else {
      if (need > static_cast<uint64_t>(bufferEnd() - pos)) badExport(env);
      // The answer may name a place other than pos, even an overlapping one, hence memmove.
      if (b.at != pos) memmove(pos, b.at, static_cast<size_t>(b.n * b.width));
    }
    b.at = pos;
    return b;
  }

  void waitWorker(const char* fmt, int64_t j) {
    if (!t->hStartEvent) return;
    trace(fmt, j);
    alTime begin{};
    alRusage usage{};
    if (traced) {
      alGetTime(&begin);
      alGetRusage(&usage);
    }
    WdbEventWait(t->hFinishEvent, WDB_INFINITE);
    WdbEventReset(t->hFinishEvent);
    // The finish has been taken. Cleared before the check below can raise, or cleanup would wait
    // for a second one that does not come.
    busy = false;
    if (traced) al_trace_ret(env, &begin, &usage, t->lRet, 1);
    if (t->lRet != 0) al_check_retcode(env, t->lRet, lastCmd == kLoadValues ? "dom_load" : "col_load");
  }

  void startWorker() {
    // The worker's buffer gets the current BuffSize, because the two are exchanged at hand-overs.
    // The worker frees it when it ends.
    t->pcLoadBuff_1 = static_cast<char*>(rmtMalloc(env, t->BuffSize));
    utlBeginParallel(env);
    t->envptr = env;
    if (WdbEventCreate(&t->hStartEvent, nullptr, false) != COSI_OK ||
        WdbEventCreate(&t->hFinishEvent, nullptr, false) != COSI_OK ||
        WdbNamedThreadBegin(&t->hThread, rmtFastLoadThread, kLoadStack, nullptr, t, "rmtFastLoad") != 1) {
      if (t->hStartEvent) WdbEventClose(&t->hStartEvent);
      if (t->hFinishEvent) WdbEventClose(&t->hFinishEvent);
      t->hStartEvent = t->hFinishEvent = 0;
      t->hThread = 0;
      free(t->pcLoadBuff_1);
      t->pcLoadBuff_1 = nullptr;
      utlEndParallel(env);
      excRaiseState(env, SQLSTATE_THREAD_NOT_STARTED, kFailure, "rmtFastLoad could not be started");
    }
    // Takes the ready signal. A worker that failed to set itself up posts here too, and its lRet
    // is seen at the first wait after a hand-over.
    WdbEventWait(t->hFinishEvent, WDB_INFINITE);
    WdbEventReset(t->hFinishEvent);
    al_col_setdbcnum(env, static_cast<uint32_t>(env->hParaCtx));
  }

  // The worker loads v while this thread goes on in the other buffer.
  void handOver(int64_t cmd, VALS* v, CID col, CID sel, CID dom, bool exchange = true) {
    if (!t->hStartEvent) startWorker();
    // The items of v lie in the buffer just filled, so that one goes to the worker and the other
    // becomes free for the next request.
    if (exchange) std::swap(t->pcLoadBuff_0, t->pcLoadBuff_1);
    t->p_Vals = v;
    t->col = col;
    t->sel = sel;
    t->dom = dom;
    t->iState = cmd;
    lastCmd = cmd;
    // The array now belongs to the worker; left in the slot it would be freed a second time by
    // freePending. While streaming nothing is collected, so the slot in use is 0.
    t->ppVals_0[0] = nullptr;
    busy = true;
    WdbEventPost(t->hStartEvent);
  }

  void endThread() {
    // If this raises, busy stays set, but the worker's handles are already 0 and cleanup tests
    // those first.
    rmtCheckEndThread(env, t);
    busy = false;
  }

  void collect(VALS* v, CID col, CID sel, CID dom, int64_t n) {
    // The lists hold one load per node column; a column sent in more
    // blocks than one makes them full.
    if (pending >= s->sNCols) loadPending(largest, true);
    t->ppVals_0[pending] = v;
    // Rows of the engine's lists count from 1, the array's slots from 0.
    const auto k = static_cast<TID>(pending + 1);
    al_col_assign1(env, multiCols, 0, k, col);
    al_col_assign1(env, multiSels, 0, k, sel);
    al_col_assign1(env, multiDoms, 0, k, dom);
    multi.push_back({col, sel, dom});
    pending++;
    largest = std::max(largest, static_cast<uint64_t>(n));
  }

  // Loads everything collected. rows goes to the multi-column call alone; noteDomains records that
  // domains have received values and need indexing.
  void loadPending(uint64_t rows, bool noteDomains) {
    if (pending == 0) return;
    int64_t rc;
    const char* name;
    // A single load takes the plain call. A selector means tokens for a column, 0 means values for
    // a domain; name follows the call for the error text.
    if (pending == 1) {
      const auto& [col, sel, dom] = multi[0];
      if (sel) {
        rc = al_col_load(env, col, sel, dom, t->ppVals_0[0]);
        name = "col_load";
      } else {
        rc = al_dom_load(env, col, dom, t->ppVals_0[0]);
        name = "dom_load";
      }
    } else {
      rc = al_col_load_multi(env, multiCols, multiSels, multiDoms, t->ppVals_0, rows);
      name = "col_load_multi";
    }
    al_check_retcode(env, rc, name);
    if (noteDomains) domIndex = true;
    freePending();
    // Empties the three lists for the next round. With the loads done, no collected array needs
    // the buffer any more, and pos can return to its front.
    for (CID list : {multiCols, multiSels, multiDoms}) al_col_subset(env, list, list, 0);
    multi.clear();
    pos = t->pcLoadBuff_0;
    largest = 0;
    pending = 0;
  }

  void freePending() {
    if (!t->ppVals_0) return;
    // One slot more than there are columns: an array under construction is parked in slot pending,
    // which can equal the column count. Unused slots are null, and free ignores them.
    for (int64_t k = 0; k <= s->sNCols; k++) {
      free(t->ppVals_0[k]);
      t->ppVals_0[k] = nullptr;
    }
  }

  void checkTimeout() {
    // The engine's own time-out is off during the load, so the statement's limit is tested here
    // between blocks, in whole seconds. A limit of 0 or less means none.
    if (savedTimeout <= 0) return;
    alTime now{};
    alGetTime(&now);
    if (now.sec - start.sec <= savedTimeout) return;
    diagAddCond(env, SQLSTATE_TIMED_OUT, diagObjectTypes::Routine, 0, "col_timeout", "CPU2", 0, nullptr);
    excRaiseError(env, kFailure, " Statement timed out");
  }

  // The rows of the result: allocated with the first column's blocks.
  CID selector(int64_t tokens, int64_t n) {
    const CID sel = qep_rel_info(env, t->lSelRel, WHAT_SEL_MASK);
    if (firstAlloc) {
      // Blocks of the first column each add their n rows to the relation, with the new rows marked
      // in lSelRel.
      al_rel_allocate(env, t->lRid, t->lSelRel, static_cast<TID>(n));
      allocations++;
      allocated += static_cast<uint64_t>(n);
      relIndex = true;
      al_col_setop(env, masterSel, masterSel, sel, COL_SETOP_OR);
    } else if (allocations > 1) {
      // Later columns find their rows by position among the rows gathered in masterSel: after 800
      // tokens the next block begins at the 801st. After a single allocation lSelRel still marks
      // its rows and is used as it stands.
      al_col_count(env, sel, masterSel, static_cast<TID>(tokens + 1), static_cast<uint32_t>(n));
    }
    return sel;
  }

  // After the first column: its tokens tell the rows when the execute did
  // not; false when there are none.
  bool columnDone(int64_t tokens) {
    firstAlloc = false;
    if (c >= 0) return true;
    // The first column's tokens are one per row, so their number is the row count. With it the
    // choice between whole and streaming is made again.
    c = tokens;
    if (c == 0) return false;
    chooseMode();
    if (whole) {
      // The worker goes before the buffers change, since whole mode runs without it. For 1000 rows
      // of 100 bytes, 100000 bytes then replace the streaming buffer.
      endThread();
      char* buffer = static_cast<char*>(rmtMalloc(env, c * rowSize));
      free(t->pcLoadBuff_0);
      t->pcLoadBuff_0 = pos = buffer;
      t->BuffSize = c * rowSize;
    }
    return true;
  }

  // One column's tokens (entity numbers of a quasi-binary domain when qb),
  // loaded through domCol; false when the load ends (no rows).
  bool loadColumn(int64_t j, bool qb, CID domCol) {
    qepNremoteColto& ct = t->astCols()[j];
    const char* tag = qb ? "QBD" : "Col";
    std::string f = std::string("<> %2.2") + PRId64 + " " + tag + ": %" PRId64;
    trace((f + " Loading...\n").c_str(), j);
    const int64_t remote = s->astCols()[j].lProjNum - 1;
    int64_t tokens = 0;
    // A quasi-binary column goes straight to its domain's column and has no value column that
    // could be empty.
    bool checkedEmpty = qb;
    for (bool done = false; !done;) {
      // Streaming asks for as many items as fill the buffer, 16776216 tokens of 4 bytes. A column
      // sent in several blocks takes more turns of the loop.
      const int64_t want = whole ? c : kFastBytes / ct.TokSize;
      const Block b = request(false, remote, qb ? kWantValues : kWantTokens, want, ct.TokSize, true);
      if (b.n == 0) break;
      VALS* v = qb ? newVals(env, kEntities, b.n, 8) : newVals(env, kTokens, b.n, 4);
      // Parked here so that cleanup frees it if a call below raises; each of the three ways on
      // clears the slot.
      t->ppVals_0[pending] = v;
      for (int64_t k = 0; k < b.n; k++) {
        const uint64_t x = widened(b.at + k * b.width, b.width);
        if (qb)
          v->u.eids[k] = x;
        else
          v->u.toks[k] = static_cast<uint32_t>(x);
      }
      largest = std::max(largest, static_cast<uint64_t>(b.n));
      // Placed after the block has been received and widened, so that work overlaps with the
      // worker's previous load.
      waitWorker((std::string("-> %2.2") + PRId64 + " " + tag + ": %" PRId64 + " Wait\n").c_str(), j);
      if (!checkedEmpty) {
        // A group without values: its tokens are all 0.
        if (al_col_info(env, domCol, COL_INFO_TYPE) == COL_TYPE_EMPTY) al_col_assign1(env, domCol, 0, 1, 0);
        checkedEmpty = true;
      }
      const CID target = qep_rel_info(env, *ct.plAtt, WHAT_ATT_REL_COLS);
      // tokens still counts the earlier blocks here, which is the position selector needs; it is
      // raised on the next line.
      const CID sel = selector(tokens, b.n);
      tokens += b.n;
      // With a known count the loop stops without asking for an empty block. With an unknown one
      // it runs until request delivers nothing.
      done = c >= 0 && tokens >= c;
      if (whole) {
        // Moves by the slot width that request reserved, though the items may be narrower.
        pos += b.n * ct.TokSize;
        t->ppVals_0[pending] = nullptr;
        collect(v, target, sel, domCol, b.n);
        trace((f + " Assign\n").c_str(), j);
      } else if (!t->hStartEvent && ((qb ? done && s->sNCols == 1 : done) || env->bInStmtBlock)) {
        const int64_t rc = al_col_load(env, target, sel, domCol, v);
        // This load is complete on return, so the array is freed here. An array handed to the
        // worker is freed over there.
        free(v);
        t->ppVals_0[pending] = nullptr;
        al_check_retcode(env, rc, "col_load");
        trace((f + " Load\n").c_str(), j);
      } else {
        handOver(qb ? kLoadEntities : kLoadTokens, v, target, sel, domCol);
        trace((f + " Post\n").c_str(), j);
      }
      if (!whole) domIndex = true;
      checkTimeout();
    }
    toLoad[static_cast<size_t>(j)] = false;
    remoteEntry(s, da, j)->sqldata = nullptr;
    const bool more = columnDone(tokens);
    trace((f + " Finish\n").c_str(), j);
    return more;
  }

  // One local domain a group's values load into: its value column.
  struct Target {
    CID valueCol;
    CID domCol;
    EID vtype;
  };

  // The group's values, read once, into the value column of each local
  // domain its node columns have. A number item's text is built from the
  // last item to the first at k x ValSize (wider than the item), in place
  // unless another domain of the group takes the items themselves.
  void loadValues(int64_t i, const std::vector<Target>& targets) {
    qepNremoteColto& ct = t->astCols()[i];
    const sqlvar* col = remoteEntry(s, da, i);
    const sqlvar* dom = sqlda_var(da, static_cast<int>(ncols + groupOf(col)));
    const bool numeric = numericRemote(col->sqltype);
    // Numbers are wanted raw by decimal domains and as text by the others; items that are not
    // numeric go raw to every target.
    bool rawWanted = !numeric, textWanted = false;
    for (const Target& g : targets) (numeric && g.vtype != kDecimalDomain ? textWanted : rawWanted) = true;
    const bool inPlace = !rawWanted;
    trace((std::string("<> %2.2") + PRId64 + " Dom: %" PRId64 " Loading...\n").c_str(), dom->sqllen);
    // A group's values can outnumber its rows: one item per row of each of
    // its remote columns.
    int64_t members = 0;
    // Counts the remote columns of the group, including those the node does not read, since their
    // values come along. With 1000 rows and 2 members, up to 2000 values are asked for.
    for (int64_t e = 0; e < ncols; e++) members += groupOf(sqlda_var(da, static_cast<int>(e))) == groupOf(col);
    const auto vs = static_cast<int64_t>(ct.ValSize);
    for (bool done = false; !done;) {
      const int64_t want = whole ? std::min<int64_t>(c * std::max<int64_t>(members, 1), (bufferEnd() - pos) / vs)
                                 : kFastBytes / vs;
      const Block b = request(true, dom->sqllen, kWantValues, want, ct.ValSize, false);
      if (b.n == 0) break;
      char* items = const_cast<char*>(b.at);
      // Texts of numbers (in place, or in a copy each text array owns).
      std::vector<char> texts;
      std::vector<size_t> lengths;
      if (textWanted) {
        if (!inPlace) texts.resize(static_cast<size_t>(b.n * vs));
        lengths.resize(static_cast<size_t>(b.n));
        // With 8-byte items and 28-byte slots, text 1 covers bytes 28 to 55, where items 3 to 6
        // begin. Going downwards, those have been read already, and the items still to come lie
        // below.
        for (int64_t k = b.n - 1; k >= 0; k--) {
          char text[128];
          CNUM number[CNUM_LEN + 1] = {};
          // The number is copied out before its text is written, because slot and item can
          // overlap. Shorter items are filled up with zeros.
          memcpy(number, items + k * b.width, static_cast<size_t>(std::min<int64_t>(b.width, CNUM_LEN)));
          if (ctml2asc(text, number, 0, 0) != 0 || strlen(text) > ct.ValSize)
            excRaiseState(env, SQLSTATE_REMOTE_FAILED, kQueryFailed, "Invalid internal number format");
          const size_t len = strlen(text);
          memcpy(inPlace ? items + k * vs : texts.data() + k * vs, text, len);
          // The texts are stored without a terminator, so their lengths are kept here.
          lengths[static_cast<size_t>(k)] = len;
        }
      }
      for (size_t m = 0; m < targets.size(); m++) {
        const Target& g = targets[m];
        const bool text = numeric && g.vtype != kDecimalDomain;
        // A text that could not be built in place is copied behind the array's elements. It then
        // lives exactly as long as the array, while texts is gone at the end of this turn of the
        // loop.
        const size_t own = text && !inPlace ? static_cast<size_t>(b.n * vs) : 0;
        VALS* v = newVals(env, g.vtype == kDecimalDomain ? kDecimalValues : kDomainValues, b.n, sizeof(VAL), own);
        t->ppVals_0[pending] = v;
        char* copy = own ? reinterpret_cast<char*>(v) + valsBytes(b.n, sizeof(VAL)) : nullptr;
        if (copy) memcpy(copy, texts.data(), own);
        for (int64_t k = 0; k < b.n; k++) {
          VAL& e = v->u.vals[k];
          if (text) {
            e.val = reinterpret_cast<const uint8_t*>((copy ? copy : items) + k * vs);
            e.len = lengths[static_cast<size_t>(k)];
            continue;
          }
          const char* item = items + k * b.width;
          // An item narrower than its width ends at the first zero byte; one that fills the width
          // has none.
          e.len = strnlen(item, static_cast<size_t>(b.width));
          e.val = reinterpret_cast<const uint8_t*>(item);
          // A date of more than 9 bytes or a timestamp of more than 21 stops the load here, before
          // the array reaches the engine.
          if (g.vtype == kDateDomain && e.len > 9) excRaiseState(env, SQLSTATE_OUT_OF_RANGE, -4, "Date overflow");
          if (g.vtype == kTimestampDomain && e.len > 21)
            excRaiseState(env, SQLSTATE_OUT_OF_RANGE, -4, "Timestamp overflow");
        }
        waitWorker((std::string("-> %2.2") + PRId64 + " Dom: %" PRId64 " Wait\n").c_str(), dom->sqllen);
        if (whole) {
          t->ppVals_0[pending] = nullptr;
          // The selector 0 marks this entry as a load of values when loadPending takes it.
          collect(v, g.valueCol, 0, g.domCol, b.n);
          trace((std::string("<> %2.2") + PRId64 + " Dom: %" PRId64 " Assign\n").c_str(), dom->sqllen);
        } else if (env->bInStmtBlock) {
          const int64_t rc = al_dom_load(env, g.valueCol, g.domCol, v);
          free(v);
          t->ppVals_0[pending] = nullptr;
          al_check_retcode(env, rc, "dom_load");
          trace((std::string("<> %2.2") + PRId64 + " Dom: %" PRId64 " Load\n").c_str(), dom->sqllen);
        } else {
          // The block's items stay in the worker's buffer for every domain.
          handOver(kLoadValues, v, g.valueCol, 0, g.domCol, m == 0);
          trace((std::string("<> %2.2") + PRId64 + " Dom: %" PRId64 " Post\n").c_str(), dom->sqllen);
        }
      }
      // In whole mode one request brings the group's values. The buffer keeps them until
      // loadPending, so pos moves behind them.
      if (whole) {
        done = true;
        pos += b.n * vs;
      } else {
        domIndex = true;
      }
      checkTimeout();
    }
  }

  // These columns belong to TempRel and disappear with it when the node closes.
  CID workColumn() { return qep_rel_info(env, qep_rel_create_att(env, t->TempRel, 0, kWorkAtt), WHAT_ATT_REL_COLS); }

  void run() {
    chooseMode();
    t->BuffSize = whole ? c * rowSize : kFastBytes;
    t->pcLoadBuff_0 = pos = static_cast<char*>(rmtMalloc(env, t->BuffSize));
    t->iState = 0;
    t->lRet = 0;
    masterSel = workColumn();
    multiCols = workColumn();
    multiSels = workColumn();
    multiDoms = workColumn();
    const auto n = static_cast<size_t>(s->sNCols);
    t->ppVals_0 = static_cast<VALS**>(rmtMalloc(env, static_cast<int64_t>((n + 1) * sizeof(VALS*))));
    // Zeroed, because freePending frees every slot whether or not it was used.
    memset(t->ppVals_0, 0, (n + 1) * sizeof(VALS*));
    // Two node columns are in the same group exactly when this returns the same entry, so the
    // loops below compare the pointers.
    auto domEntry = [&](int64_t i) { return sqlda_var(da, static_cast<int>(ncols + groupOf(remoteEntry(s, da, i)))); };
    // Quasi-binary columns first, each from its entities alone.
    for (int64_t i = 0; i < s->sNCols; i++) {
      if (!toLoad[static_cast<size_t>(i)] || !(domEntry(i)->sqlflags & 1)) continue;
      for (int64_t j = i; j < s->sNCols; j++) {
        if (!toLoad[static_cast<size_t>(j)] || domEntry(j) != domEntry(i)) continue;
        const CID domCol = qep_rel_info(env, t->astCols()[j].Dom, WHAT_DOM_REL_COLS);
        // False means the first column showed that there are no rows. cleanup then frees the
        // buffers, and close ends the query, since iQd is still set.
        if (!loadColumn(j, true, domCol)) return;
      }
    }
    // Then each group: its values, then every member's tokens.
    for (int64_t i = 0; i < s->sNCols; i++) {
      if (!toLoad[static_cast<size_t>(i)]) continue;
      // One value column per local domain of the group's node columns.
      std::vector<Target> targets;
      std::vector<DID> doms;
      for (int64_t j = i; j < s->sNCols; j++) {
        if (!toLoad[static_cast<size_t>(j)] || domEntry(j) != domEntry(i)) continue;
        qepNremoteColto& cj = t->astCols()[j];
        // Node columns of the group with the same local domain share one value column; each
        // further domain gets its own, filled from the same items.
        const size_t k = static_cast<size_t>(std::find(doms.begin(), doms.end(), cj.Dom) - doms.begin());
        if (k == doms.size()) {
          const CID domCol = qep_rel_info(env, cj.Dom, WHAT_DOM_REL_COLS);
          doms.push_back(cj.Dom);
          targets.push_back({workColumn(), domCol, al_dom_info(env, domCol, DOM_INFO_TYPE)});
        }
        // The tokens of this column refer to the value column, so they are loaded through it and
        // not through the domain.
        cj.DomCid = targets[k].valueCol;
      }
      loadValues(i, targets);
      // The values must be in place before the tokens that refer to them. In whole mode this call
      // also takes along the tokens collected for the previous group.
      loadPending(largest, true);
      trace((std::string("<> %2.2") + PRId64 + " Dom: %" PRId64 " Finish\n").c_str(), domEntry(i)->sqllen);
      for (int64_t j = i; j < s->sNCols; j++) {
        if (!toLoad[static_cast<size_t>(j)] || domEntry(j) != domEntry(i)) continue;
        qepNremoteColto& cj = t->astCols()[j];
        if (!loadColumn(j, false, cj.DomCid)) return;
      }
    }
    // The tokens of the last group are still waiting. Their domains were noted when the values
    // were loaded.
    loadPending(static_cast<uint64_t>(c), false);
    endThread();
    free(t->pcLoadBuff_0);
    t->pcLoadBuff_0 = nullptr;
    rmtEngApiQend(env, &t->stCA, static_cast<int32_t>(t->iQd));
    t->iQd = -1;
    trace((std::string("<> %2.2") + PRId64 + " Indexing...\n").c_str(), 0);
    const int64_t rc = rmtLoadIndex(env, s, t, relIndex, domIndex, static_cast<uint64_t>(c));
    // Cleared before the check, so that cleanup does not index a second time when the indexing
    // reported an error.
    relIndex = domIndex = false;
    al_check_retcode(env, rc, "rmtLoadIndex");
    trace((std::string("<> %2.2") + PRId64 + " Indexing Complete\n").c_str(), 0);
  }

  // Every path: the worker ended, the arrays and buffer freed, what was
  // loaded indexed, the time-out back.
  void cleanup(bool failed) {
    if (t->hStartEvent) {
      // Waits just for a finish that is still to come; one already taken would not be posted
      // again.
      if (busy) {
        WdbEventWait(t->hFinishEvent, WDB_INFINITE);
        WdbEventReset(t->hFinishEvent);
      }
      endWorker(env, t);
      busy = false;
    }
    freePending();
    free(t->ppVals_0);
    t->ppVals_0 = nullptr;
    free(t->pcLoadBuff_0);
    t->pcLoadBuff_0 = nullptr;
    if (relIndex || domIndex) {
      // The rows really allocated, because after an early failure c may still be -1 or more than
      // was loaded.
      const uint64_t rows = allocated;
      excStatus_t st;
      excTry(
          env->exceptions, st, [&] { rmtLoadIndex(env, s, t, relIndex, domIndex, rows); },
          [&](excStatus_t& e) {
            if (failed) e.peType = nullptr;  // the load's own failure is the one passed on
          },
          excNoFinally);
    }
    env->lTimeout = savedTimeout;
  }
};

}  // namespace

void* rmtMalloc(envblock* env, int64_t size) {
  // A size of 0 or less raises like a failed allocation, so callers do not test for null.
  void* p = size > 0 ? malloc(static_cast<size_t>(size)) : nullptr;
  if (!p) excRaiseState(env, SQLSTATE_REMOTE_FAILED, kNoMemory, "Not enough heap memory");
  return p;
}

// Matches the node's columns with the export descriptor, creates their attributes and returns the
// buffer bytes one row needs. The column and group numbers are checked before they are used to
// reach an entry.
int64_t rmtDCInitLoad(envblock* env, qepNremoteso* s, qepNremoteto* t) {
  sqlda* da = t->pstDA;
  const int64_t ncols = da->sqln;
  int64_t rowSize = 0;
  for (int64_t i = 0; i < s->sNCols; i++) {
    const qepNremoteColso& c = s->astCols()[i];
    qepNremoteColto& ct = t->astCols()[i];
    if (c.lProjNum < 1 || c.lProjNum > ncols) badExport(env);
    sqlvar* v = remoteEntry(s, da, i);
    const int64_t group = groupOf(v);
    // The first test keeps to the entries the remote side filled, the second to the 2 x ncols that
    // were allocated.
    if (ncols + group >= da->sqld || ncols + group >= 2 * ncols) badExport(env);
    const sqlvar* dom = sqlda_var(da, static_cast<int>(ncols + group));
    const auto local = static_cast<WdbDataType>(c.lType);
    rmtCheckTypeCompat(env, rmtConvertType(env, v->sqltype, v->sqllen), local, dom);
    v->sqlind = reinterpret_cast<int16_t*>(ct.pcFetchBuff);
    v->sqldata = ct.pcFetchBuff + 8;
    // The group loads into one local domain: its first node column's.
    int64_t first = i, same = i;
    // first becomes the group's earliest node column, same the earliest one with the same local
    // domain identifier as well.
    for (int64_t j = 0; j < i; j++) {
      if (groupOf(remoteEntry(s, da, j)) != group) continue;
      if (first == i) first = j;
      if (same == i && s->astCols()[j].lDid == c.lDid) same = j;
    }
    if (same < i) {
      // Takes the domain that column ended up with, so two columns with one placeholder identifier
      // share a single temporary domain.
      ct.Dom = t->astCols()[same].Dom;
    } else if (isPseudo(ct.Dom)) {
      const WdbDataType kind = TypeType(local);
      const int64_t collation = (static_cast<uint16_t>(dom->sqlflags)) >> 1;
      ARG vtype = 0;
      if (kind == characterT || kind == varcharT) {
        // Five collation numbers of character columns select a domain type of their own. For the
        // rest vtype stays 0, and utlTempDomCreate makes the domain.
        switch (collation) {
          case 2261: vtype = 170; break;
          case 2262: vtype = 171; break;
          case 2263: vtype = 172; break;
          case 2268: vtype = 173; break;
          case 2269: vtype = 174; break;
          default: break;
        }
      }
      ct.Dom = vtype ? qep_rel_create_dom(env, vtype, REL_CREATE_TEMPORARY) : utlTempDomCreate(env, ct.Dom);
    }
    *ct.plAtt = al_rel_create_att(env, t->lRid, ct.Dom, REL_ATT_FUNCTION);
    if (ct.plSel) *ct.plSel = t->lSelRel;
    const bool qb = dom->sqlflags & 1;
    ct.TokSize = qb ? (v->sqltype == kRemoteUnsigned ? kUnsignedEntitySlot : kEntitySlot) : kTokenSize;
    int64_t val = c.lDispSize;
    if (numericRemote(v->sqltype)) val = std::max<int64_t>(val, kNumberSize);
    int64_t missing = 0;  // remote members of the group no node column delivers
    for (int64_t e = 0; e < ncols; e++) {
      const sqlvar* m = sqlda_var(da, static_cast<int>(e));
      if (groupOf(m) != group) continue;
      // Values are read for the group as a whole, so the slot has to hold the widest member, even
      // one the node does not read.
      val = std::max(val, utlGetDispSize(rmtConvertType(env, m->sqltype, m->sqllen)));
      bool delivered = false;
      for (int64_t j = 0; j < s->sNCols && !delivered; j++) delivered = s->astCols()[j].lProjNum - 1 == e;
      missing += !delivered;
    }
    ct.ValSize = static_cast<uint32_t>(val);
    // The larger of the two, as a column's share of the buffer must be enough for its tokens and
    // for its values.
    rowSize += std::max<int64_t>(ct.TokSize, ct.ValSize);
    // Members that are not read still send values. Charged once per group: with 3 members of 28
    // bytes and one of them read, a row needs 28 + 2 x 28 = 84.
    if (first == i) rowSize += missing * val;
  }
  return rowSize;
}

void rmtDCFastLoad(envblock* env, qepNremoteso* s, qepNremoteto* t) {
  FastLoad f;
  f.env = env;
  f.s = s;
  f.t = t;
  f.da = t->pstDA;
  f.ncols = t->pstDA->sqln;
  f.rowSize = rmtDCInitLoad(env, s, t);
  f.toLoad.assign(static_cast<size_t>(s->sNCols), true);
  alignas(8) char none[sizeof(sqlda)];
  emptyDa(reinterpret_cast<sqlda*>(none));
  rmtEngApiDCExec(env, &t->stCA, static_cast<int32_t>(t->iQd), reinterpret_cast<sqlda*>(none));
  f.c = t->stCA.lRowCount;
  // Returns before anything is allocated. The query stays open, and close ends it because iQd is
  // still set.
  if (f.c == 0 || s->sNCols == 0 || f.rowSize <= 0) return;
  f.traced = XTraced(XTRC_REMOTE);
  // Kept before the field is set to 0; cleanup puts it back, and checkTimeout measures against it
  // meanwhile.
  f.savedTimeout = env->lTimeout;
  env->lTimeout = 0;
  if (f.savedTimeout > 0) alGetTime(&f.start);
  excStatus_t st;
  excTry(
      env->exceptions, st, [&] { f.run(); }, excNoHandler,
      [&](excStatus_t& e) { f.cleanup(e.peType != nullptr); });
}

void* rmtFastLoadThread(void* arg) {
  auto* t = static_cast<qepNremoteto*>(arg);
  envblock* owner = t->envptr;
  // Shared by both failure paths. After the report it keeps answering starts, freeing each array
  // it is still handed, until the end state arrives.
  auto failed = [&](envblock* env) {
    if (infoTraced()) XTracePrintf(env, "rmtFastLoadThread Failure\n");
    t->lRet = kFailure;
    // The node learns of it at its next wait and ends the thread.
    WdbEventPost(t->hFinishEvent);
    for (;;) {
      WdbEventWait(t->hStartEvent, WDB_INFINITE);
      WdbEventReset(t->hStartEvent);
      if (t->iState == kEnd) break;
      free(t->p_Vals);
      t->p_Vals = nullptr;
      WdbEventPost(t->hFinishEvent);
    }
  };
  auto* stack = static_cast<excStack*>(malloc(sizeof(excStack)));
  // Without an exception stack no environment of its own can be built, so the owner's serves for
  // the trace.
  if (!stack) {
    failed(owner);
    free(t->pcLoadBuff_1);
    t->pcLoadBuff_1 = nullptr;
    return nullptr;
  }
  envblock env;
  utlParaWorkerEnv(owner, &env, stack);
  excStatus_t st;
  excTry(
      env.exceptions, st,
      [&] {
        workerLoop(env, t, [&] {
          VALS* v = t->p_Vals;
          t->lRet = t->iState == kLoadValues ? al_dom_load(&env, t->col, t->dom, v)
                                             : al_col_load(&env, t->col, t->sel, t->dom, v);
          // Freed before the loop posts the finish, so the node finds no array left in the record.
          free(v);
          t->p_Vals = nullptr;
        });
      },
      [&](excStatus_t& e) {
        e.peType = nullptr;
        // When the load raised, the free above was not reached, and p_Vals still holds the array.
        free(t->p_Vals);
        t->p_Vals = nullptr;
        failed(&env);
      },
      excNoFinally);
  // The exchanges at hand-overs leave the buffer not held by the node in pcLoadBuff_1, whichever
  // allocation it is.
  free(t->pcLoadBuff_1);
  t->pcLoadBuff_1 = nullptr;
  free(stack);
  return nullptr;
}

// Expects a hand-over whose finish has not been taken, as this waits for exactly one. FastLoad
// keeps to that: after each waitWorker that returns normally in the streaming loops comes another
// hand-over.
void rmtCheckEndThread(envblock* env, qepNremoteto* t) {
  if (!t->hStartEvent) return;
  WdbEventWait(t->hFinishEvent, WDB_INFINITE);
  WdbEventReset(t->hFinishEvent);
  const int64_t rc = t->lRet;
  // Read now, because endWorker overwrites iState with the end state.
  const bool values = t->iState == kLoadValues;
  // Ended before the check raises, so that a failure leaves no thread.
  endWorker(env, t);
  // A worker started later in this load must not inherit the old result.
  t->lRet = 0;
  if (rc != 0) al_check_retcode(env, rc, values ? "dom_load" : "col_load");
}

// The flags choose the parts: the columns and the relation, and the domains. The first code that
// is not 0 is returned for the caller to check, and a bad code does not stop the later steps.
int64_t rmtLoadIndex(envblock* env, qepNremoteso* s, qepNremoteto* t, bool relIndex, bool domIndex, uint64_t rows) {
  int64_t result = 0;
  const auto n = static_cast<size_t>(s->sNCols);
  auto keep = [&](int64_t rc) {
    if (result == 0) result = rc;
  };
  if (relIndex) {
    CID* cols = static_cast<CID*>(hpAlloc(env, x_CallHeap, static_cast<int64_t>(std::max<size_t>(n, 1) * sizeof(CID))));
    excStatus_t st;
    excTry(
        env->exceptions, st,
        [&] {
          for (size_t i = 0; i < n; i++) cols[i] = qep_rel_info(env, *t->astCols()[i].plAtt, WHAT_ATT_REL_COLS);
          keep(utlInitialIndex(env, static_cast<int64_t>(n), cols, rows));
        },
        excNoHandler, [&](excStatus_t&) { hpFree(env, x_CallHeap, cols); });
    keep(al_rel_index_rel(env, t->lRid));
  }
  if (domIndex) {
    const size_t bytes = sizeof(RPAIRS) + std::max<size_t>(n, 1) * sizeof(RPAIR);
    auto* p = static_cast<RPAIRS*>(hpAlloc(env, x_CallHeap, static_cast<int64_t>(bytes)));
    memset(p, 0, bytes);
    p->what = kDomainPairs;
    for (size_t i = 0; i < n; i++) {
      const DID d = t->astCols()[i].Dom;
      // Node columns over the same domain are entered once.
      bool seen = false;
      for (ARG k = 0; k < p->argc && !seen; k++) seen = p->pairs[k].fst == d;
      if (seen) continue;
      p->pairs[p->argc].fst = p->pairs[p->argc].snd = d;
      p->argc++;
    }
    excStatus_t st;
    excTry(
        env->exceptions, st, [&] { keep(al_rel_index_doms(env, p)); }, excNoHandler,
        [&](excStatus_t&) { hpFree(env, x_CallHeap, p); });
  }
  return result;
}

// ---- The node ----------------------------------------------------------------------------

namespace {

uint64_t* cell(qepSo* so, int64_t off) { return off ? reinterpret_cast<uint64_t*>(so->pcThrmem + off) : nullptr; }

// The fields are cleared before anything is created, so that close can tell what exists if a later
// step raises.
void open(envblock* env, qepSo* so, qepNremoteso* s, qepNremoteto* t) {
  t->lSelRel = 0;
  t->lRid = 0;
  t->TempRel = 0;
  memset(&t->stCA, 0, sizeof t->stCA);
  t->pPairs = nullptr;
  t->pcLoadBuff_0 = t->pcLoadBuff_1 = nullptr;
  t->ppVals_0 = t->ppVals_1 = nullptr;
  t->hStartEvent = t->hFinishEvent = 0;
  t->hThread = 0;
  t->pstDA = nullptr;
  // Query numbers from 0 upwards count as open in close, so -1 stands for none.
  t->iQd = -1;
  for (int64_t i = 0; i < s->sNCols; i++) {
    const qepNremoteColso& c = s->astCols()[i];
    qepNremoteColto& ct = t->astCols()[i];
    ct.Dom = c.lDid;
    ct.plAtt = cell(so, c.lAtt);
    ct.plSel = cell(so, c.lSel);
    if (ct.plSel) *ct.plSel = 0;
    ct.pcFetchBuff = so->pcThrmem + c.lFetchOff;
  }
  t->pcSqlQuery = so->pstHdr->pcDataSegment + s->lSqlOff;
  t->pcFetchBuff = so->pcThrmem + s->lFetchOff;
  t->lSelRel = qep_rel_create_sel(env);
  t->lRid = al_rel_create_rel(env, REL_CREATE_TEMPORARY);
  al_rel_allocate(env, t->lRid, 0, 0);
  t->TempRel = qep_rel_create_rel(env, REL_CREATE_TEMPORARY);
}

void run(envblock* env, qepNremoteso* s, qepNremoteto* t) {
  rmtConnect(env, &t->stCA, s->lConnId);
  if (infoTraced()) XTracePrintf(env, "Remote SQL: %s\n", t->pcSqlQuery);
  const int64_t rc = rmtEngApiPrepare(env, &t->stCA, t->pcSqlQuery);
  rmtCheckRet(env, &t->stCA, rc);
  // A successful prepare returns the query's number. From here on close ends the query if the load
  // has not.
  t->iQd = rc;
  t->pstDA = rmtDCDesc(env, &t->stCA, static_cast<int32_t>(t->iQd));
  if (memcmp(t->pstDA->sqldaid, kExportDa, 8) == 0)
    rmtDCFastLoad(env, s, t);
  else
    rmtFetchLoad(env, s, t);
  // During the load these cells named the selector; the nodes that read the result get the whole
  // relation.
  for (int64_t i = 0; i < s->sNCols; i++)
    if (uint64_t* sel = t->astCols()[i].plSel) *sel = t->lRid;
}

void close(envblock* env, qepNremoteto* t) {
  // The worker goes first, since it may still be reading what the next lines free.
  endWorker(env, t);
  freeSets(t);
  if (t->pPairs) free(t->pPairs);
  t->pPairs = nullptr;
  // Still open after a failure or an answer without rows; a completed load has already set iQd to
  // -1.
  if (t->iQd >= 0) rmtEngApiQend(env, &t->stCA, static_cast<int32_t>(t->iQd));
  t->iQd = -1;
  if (t->lSelRel) qep_rel_remove(env, t->lSelRel, REL_REMOVE_SELECTOR);
  if (t->lRid) al_rel_remove(env, t->lRid, REL_REMOVE_RELATION);
  if (t->TempRel) qep_rel_remove(env, t->TempRel, REL_REMOVE_RELATION);
  t->lSelRel = t->lRid = t->TempRel = 0;
}

}  // namespace

// There are no child nodes to run, so the first callback is empty. The entire remote result is
// loaded in the one fetch.
void qepNremote(envblock* env, qepSo* so) {
  qepNremoteso* s = so->pstCurNode->op.pstNremoteso;
  qepNremoteto* t = threadRecord(so, s);
  qepNodeAction(
      env, so, [] {},
      [&] {
        switch (so->sOp) {
          case QEPSTART: open(env, so, s, t); break;
          case QEPFETCH: run(env, s, t); break;
          case QEPCLOSE: close(env, t); break;
          default: break;
        }
      });
}

// ---- Row-count estimate -------------------------------------------------------------------

namespace {

// name as a quoted identifier: every double quote doubled.
std::string quoted(const char* name) {
  // The name a"b becomes "a""b"; a null name gives an empty pair of quotes.
  std::string out = "\"";
  for (const char* p = name ? name : ""; *p; p++) {
    out += *p;
    if (*p == '"') out += '"';
  }
  return out + "\"";
}

// The remote count of one table; a failure ends the open query and raises.
uint64_t remoteCount(envblock* env, EngApiCA* ca, const std::string& sql) {
  int64_t qd = -1;
  std::string failed;  // the failed call's text, taken before the end
  uint64_t count = 0;
  // Keeps the error text and lets the body return normally. The raise follows after the query has
  // been ended.
  auto check = [&](int64_t rc) {
    if (rc < 0) failed = remoteText(ca, rc);
    return rc >= 0;
  };
  excStatus_t st;
  excTry(
      env->exceptions, st,
      [&] {
        int64_t rc = EngApiPrepare(ca, sql.c_str());
        if (!check(rc)) return;
        // Kept outside the body so that the last callback can end the query if a later call fails.
        qd = rc;
        alignas(8) char none[sizeof(sqlda)];
        emptyDa(reinterpret_cast<sqlda*>(none));
        if (!check(EngApiExecvar(ca, static_cast<int32_t>(qd), reinterpret_cast<sqlda*>(none)))) return;
        alignas(8) char area[SQLDASIZE(1)];
        auto* d = reinterpret_cast<sqlda*>(area);
        emptyDa(d);
        d->sqln = d->sqld = 1;
        int16_t ind = 0;
        sqlvar* v = sqlda_var(d, 0);
        v->sqltype = 21;
        v->sqllen = 8;
        v->sqldata = reinterpret_cast<char*>(&count);
        v->sqlind = &ind;
        rc = EngApiFetch(ca, static_cast<int32_t>(qd), d);
        if (!check(rc)) return;
        // No row or a NULL counts as 0.
        if (rc == kEndOfData || ind == -1) count = 0;
        rc = EngApiQend(ca, static_cast<int32_t>(qd));
        // Cleared before the result of the end is checked, so a failed end is not tried again
        // below.
        qd = -1;
        check(rc);
      },
      excNoHandler,
      [&](excStatus_t&) {
        if (qd >= 0) EngApiQend(ca, static_cast<int32_t>(qd));
      });
  if (!failed.empty()) excRaiseState(env, SQLSTATE_REMOTE_FAILED, kQueryFailed, failed.c_str());
  return count;
}

// Without a predicate no rows are filtered out, which is the factor 1.
double selectivity(envblock* env, char* pred) { return pred ? GetSelectivityOfRestr(env, nullptr, pred) : 1.0; }

}  // namespace

uint64_t rmtSizeTable(envblock* env, RemoteLinkInfo_t* pstRemote) {
  char* q = pstRemote->pcRemoteDef;
  // Without a query tree there is nothing to count, and a fixed 10000 is returned.
  if (!q || word(q, 0) == kTextStatement) return 10000;
  char* groups = linked(q, semQUERY_rpGroupBy);
  if (groups || word(q, semQUERY_bHasGroups)) {
    int64_t items = 0;
    for (char* g = groups; g; g = linked(g, semGROUPBY_next)) items++;
    // A grouped query is estimated without asking the remote side. Two grouping items give 1 + 24
    // x 2 = 49 rows; a HAVING selectivity of 0.5 makes 24.5, rounded up to 25.
    const double rows = static_cast<double>(1 + 24 * items) * selectivity(env, linked(q, semQUERY_rpHaving));
    return static_cast<uint64_t>(std::ceil(rows));
  }
  EngApiCA ca{};
  rmtConnect(env, &ca, pstRemote->ConnId);
  float estimate = 1.0f;
  for (char* t = linked(q, semQUERY_rpFrom); t; t = linked(t, semTABLE_next)) {
    std::string schema, name;
    ddRemote* link = nullptr;
    if (static_cast<char>(word(t, semTABLE_type)) == 'L') {
      // A linked table is known remotely under other names, which its catalogue entry supplies. If
      // the lookup finds none, the names in the query are used.
      const int64_t id[2] = {word(t, semTABLE_obid), word(t, semTABLE_locid)};
      link = ddLookupRemoteById(env, id);
    }
    if (link) {
      schema = link->pszRemoteSchema ? link->pszRemoteSchema : "";
      name = link->pszRemoteName ? link->pszRemoteName : "";
      // Released after both names have been copied into strings.
      caUnpin(env, link, false);
    } else {
      const char* a = linked(t, semTABLE_rpszAuthId);
      const char* n = linked(t, semTABLE_rpszTableName);
      schema = a ? a : "";
      name = n ? n : "";
    }
    const std::string sql = "SELECT COUNT(*) FROM " + quoted(schema.c_str()) + "." + quoted(name.c_str());
    // The counts are multiplied as for a join without conditions: 1000 and 200 rows give 200000,
    // and a WHERE selectivity of 0.25 then leaves 50000. An empty table makes the estimate 0.
    estimate *= static_cast<float>(remoteCount(env, &ca, sql));
    // Limited after each table, so that a long FROM list cannot drive the product out of range.
    if (estimate > kMaxEstimate) estimate = kMaxEstimate;
  }
  const double rows = static_cast<double>(estimate) * selectivity(env, linked(q, semQUERY_rpWhere));
  return static_cast<uint64_t>(std::ceil(rows));
}
