// The remote-table node: the node's SQL text runs on the other server, its
// whole result is fetched row by row into two load buffers and loaded into
// a private result relation (one buffer on the worker "rmtLoad" while the
// node's thread fills the other), indexed once; the rest of the plan reads
// the relation like local columns. Also the type rule of a remote column,
// the remote describe and the optimizer's row-count estimate.
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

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
#include "server/jastrel/sem/semtree.h"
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

constexpr int64_t kQueryFailed = -355;
constexpr int64_t kTypeRefused = -11;
constexpr int64_t kNoMemory = -10;
constexpr int64_t kFailure = -169;
constexpr int64_t kBadDecimal = -58;
constexpr int64_t kEndOfData = 100;
constexpr ARG kLoadPairs = 272, kDomainPairs = 274;
constexpr ARG kResultAtt = 66;
constexpr uint32_t kValueArray = 257;
constexpr int64_t kBufferBytes = 4194304;
constexpr int64_t kMaxBufferRows = 262143;
constexpr uint64_t kLoadStack = 262144;
constexpr int64_t kEnd = 3;
constexpr size_t kErrorText = 1024;
constexpr size_t kNameArea = 129;
constexpr char kPlainDa[] = "SQLDA   ";
constexpr char kExportDa[] = "SQLDC00 ";
constexpr DID kPseudoFirst = 0x7FFFFFFFFFFFFFFFull, kPseudoLast = 0x8000000000000006ull;
constexpr int64_t kTextStatement = 679;
constexpr float kMaxEstimate = 281474976710656.0f;

// The info lines (bit 0x8000): never while the data-protection library is on.
bool infoTraced() { return XTraced(XTRC_INFO) && !PCI_Enabled; }

qepNremoteto* threadRecord(qepSo* so, qepNremoteso* s) {
  return reinterpret_cast<qepNremoteto*>(so->pcThrmem + s->lThread);
}

[[noreturn]] void failWith(envblock* env, const char* sqlstate, int64_t code, const char* text) {
  diagAddCond(env, sqlstate, diagObjectTypes::Message, -1, nullptr, nullptr, -1, text);
  excRaiseError(env, code, text);
}

// The remote error text of a failed call on ca.
std::string remoteText(EngApiCA* ca, int64_t rc) {
  char text[kErrorText];
  x_dgeterr(ca, rc, text);
  text[kErrorText - 1] = '\0';
  return text;
}

void emptyDa(sqlda* d) {
  memset(d, 0, sizeof *d);
  memcpy(d->sqldaid, kPlainDa, 8);
  d->sqlabc = 80;
}

// ---- Type rule --------------------------------------------------------------------------

bool accepted(WdbDataType src, WdbDataType tgt, bool quasiBinary) {
  const WdbDataType from = TypeType(src), to = TypeType(tgt);
  const bool character = from == characterT || from == varcharT;
  switch (to) {
    case double_floatT: return src == floatT;
    case characterT:
    case varcharT: return character && WdbTypeLength(src) <= WdbTypeLength(tgt);
    case decimalT: {
      const int64_t p = WdbTypePrecision(tgt), s = WdbTypeScale(tgt);
      if (p == 0) return (src == double_floatT && s >= 16) || (src == floatT && s >= 8);
      const int64_t m = p - s;
      if (src == integerT) return m >= 10 && !quasiBinary;
      if (src == smallintT) return m >= 5 && !quasiBinary;
      if (from != decimalT) return false;
      const int64_t sp = WdbTypePrecision(src), ss = WdbTypeScale(src);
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
  const size_t valsBytes = std::max<size_t>(32, 16 + 16 * rows);
  t->pcLoadBuff_0 = static_cast<char*>(malloc(2 * rows * static_cast<size_t>(rowSize)));
  t->ppVals_0 = static_cast<VALS**>(malloc(2 * n * (sizeof(VALS*) + valsBytes)));
  if (!t->pcLoadBuff_0 || !t->ppVals_0) failWith(env, "Q0200", kQueryFailed, "Not enough heap memory");
  t->pcLoadBuff_1 = t->pcLoadBuff_0 + rows * static_cast<size_t>(rowSize);
  char* arrays = reinterpret_cast<char*>(t->ppVals_0 + 2 * n);
  for (size_t i = 0; i < 2 * n; i++) {
    auto* v = reinterpret_cast<VALS*>(arrays + i * valsBytes);
    v->argc = 0;
    v->arytype = kValueArray;
    v->coldom = 0;
    t->ppVals_0[i] = v;
  }
  t->ppVals_1 = t->ppVals_0 + n;
}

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
  const int bytes = p / 2 + 1;
  const int sign = dec[bytes - 1] & 0xF;
  if (sign != 0xC && sign != 0xD) return -1;
  const int first = 2 * bytes - 1 - p;  // the pad nibble of an even precision is skipped
  char digits[64];
  bool nonzero = false;
  for (int i = 0; i < p; i++) {
    const int k = first + i;
    const int v = k % 2 == 0 ? dec[k / 2] >> 4 : dec[k / 2] & 0xF;
    if (v > 9) return -1;
    nonzero |= v != 0;
    digits[i] = static_cast<char>('0' + v);
  }
  const int whole = p - s;
  int from = whole;
  for (int i = 0; i < whole && from == whole; i++)
    if (digits[i] != '0') from = i;
  if (whole > 0 && from == whole) from = whole - 1;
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
  return o - out;
}

// Converts column c's fetched value into the buffer at pos; its length.
uint64_t convertValue(envblock* env, const qepNremoteColso& c, qepNremoteColto& ct, char* pos) {
  const auto type = static_cast<WdbDataType>(c.lType);
  char* fetched = ct.pcFetchBuff;
  switch (TypeType(type)) {
    case characterT: fetched[8 + WdbTypeLength(type)] = '\0'; break;
    case decimalT: {
      if (WdbTypePrecision(type) == 0) {
        // A floating decimal arrives as a double: read into the engine's
        // number through its shortest exact text.
        double d = 0;
        memcpy(&d, fetched + 8, sizeof d);
        char text[40];
        snprintf(text, sizeof text, "%.17g", d);
        if (asc2ctml(reinterpret_cast<CNUM*>(fetched + 8), text) & (MS_UNDEF | MS_OVERFLOW | MS_BADFUNC))
          failWith(env, "Q0200", kQueryFailed, "Invalid decimal value from the remote server");
        break;
      }
      const int64_t n = decimalText(reinterpret_cast<const uint8_t*>(fetched + 8), static_cast<int>(WdbTypePrecision(type)),
                                    static_cast<int>(WdbTypeScale(type)), pos);
      if (n < 0) failWith(env, "Q0200", kQueryFailed, "Invalid decimal value from the remote server");
      return static_cast<uint64_t>(n);
    }
    default: break;
  }
  return static_cast<uint64_t>(utlQlVal2N(env, type, pos, fetched));
}

// Holds the connection of a copied area (re-entrant for its holder).
class ConnectionHold {
 public:
  ConnectionHold(envblock* env, EngApiCA* ca)
      : env_(env), r_(reinterpret_cast<RemoteConnect*>(const_cast<char*>(ca->pszPriority))) {
    XSemMutexGet(env_, &r_->mtxConnection, -1);
  }
  ~ConnectionHold() { XSemMutexRelease(env_, &r_->mtxConnection); }
  ConnectionHold(const ConnectionHold&) = delete;
  ConnectionHold& operator=(const ConnectionHold&) = delete;

 private:
  envblock* env_;
  RemoteConnect* r_;
};

// Starts the worker: parallel work first, then the thread, which reports
// ready once it has its context and engine connection.
void startWorker(envblock* env, qepNremoteto* t) {
  utlBeginParallel(env);
  if (WdbEventCreate(&t->hStartEvent, nullptr, false) != COSI_OK ||
      WdbEventCreate(&t->hFinishEvent, nullptr, false) != COSI_OK) {
    if (t->hStartEvent) WdbEventClose(&t->hStartEvent);
    if (t->hFinishEvent) WdbEventClose(&t->hFinishEvent);
    t->hStartEvent = t->hFinishEvent = 0;
    utlEndParallel(env);
    failWith(env, "Q0200", kQueryFailed, "Not enough heap memory");
  }
  t->envptr = env;
  if (WdbNamedThreadBegin(&t->hThread, rmtLoadThread, kLoadStack, nullptr, t, "rmtLoad") != 1) {
    WdbEventClose(&t->hStartEvent);
    WdbEventClose(&t->hFinishEvent);
    t->hStartEvent = t->hFinishEvent = 0;
    t->hThread = 0;
    utlEndParallel(env);
    failWith(env, "Q0200", kQueryFailed, "Not enough heap memory");
  }
  WdbEventWait(t->hFinishEvent, WDB_INFINITE);
  WdbEventReset(t->hFinishEvent);
  al_col_setdbcnum(env, static_cast<uint32_t>(env->hParaCtx));
}

// Ends the worker and the parallel work; without waiting for a load still
// running only when the worker already failed.
void endWorker(envblock* env, qepNremoteto* t) {
  if (!t->hStartEvent) return;
  t->iState = kEnd;
  WdbEventPost(t->hStartEvent);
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
        int64_t rc = utlInitialIndex(env, static_cast<int64_t>(n), cols, rows);
        const int64_t relRc = al_rel_index_rel(env, t->lRid);
        if (rc == 0) rc = relRc;
        RPAIRS* p = t->pPairs;
        p->argc = 0;
        p->what = kDomainPairs;
        for (size_t i = 0; i < n; i++) {
          const DID d = qep_rel_info(env, *t->astCols()[i].plAtt, WHAT_ATT_REL_DOMS);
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
  if (src == tgt) return;
  if (accepted(src, tgt, domain && (domain->sqlflags & 1))) return;
  failWith(env, "22500", kTypeRefused, "a remote datatype does not match a local datatype");
}

sqlda* rmtAllocDa(envblock* env, int64_t n) {
  const size_t entries = SQLDASIZE(static_cast<int>(n));
  const size_t bytes = entries + static_cast<size_t>(n) * kNameArea;
  auto* d = static_cast<sqlda*>(hpAlloc(env, x_CallHeap, static_cast<int64_t>(bytes)));
  memset(d, 0, bytes);
  memcpy(d->sqldaid, kPlainDa, 8);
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

sqlda* rmtDCDesc(envblock* env, EngApiCA* ca, int32_t qd) {
  sqlda* d = rmtAllocDa(env, 1);
  int64_t rc = rmtEngApiDescrib(env, ca, qd, d);
  if (rc >= 0 && d->sqld == 0 && ca->sMore == 0) {
    d->sqln = 0;
    return d;
  }
  rmtCheckRet(env, ca, rc);
  const int64_t n = d->sqld > 0 ? d->sqld : ca->sMore;
  hpFree(env, x_CallHeap, d);
  d = rmtAllocDa(env, 2 * n);
  rc = rmtEngApiDCDescribe(env, ca, qd, d);
  if (memcmp(d->sqldaid, kExportDa, 8) != 0) {
    memcpy(d->sqldaid, kPlainDa, 8);
    d->sqln = static_cast<int16_t>(2 * n);
    rc = rmtEngApiDescrib(env, ca, qd, d);
    rmtCheckRet(env, ca, rc);
    d->sqln = static_cast<int16_t>(n);
    return d;
  }
  d->sqln = static_cast<int16_t>(rc);
  for (int i = 0; i < d->sqln; i++)
    if (char* name = sqlda_var(d, i)->sqlname)
      if (char* quote = strchr(name, '"')) *quote = '\0';
  return d;
}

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

void* rmtLoadThread(void* arg) {
  auto* t = static_cast<qepNremoteto*>(arg);
  envblock* owner = t->envptr;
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
        al_rel_attach(&env, env.xactive ? env.xactive->trncor : 0);
        excStatus_t inner;
        excTry(
            env.exceptions, inner,
            [&] {
              for (;;) {
                WdbEventPost(t->hFinishEvent);
                WdbEventWait(t->hStartEvent, WDB_INFINITE);
                WdbEventReset(t->hStartEvent);
                if (t->iState == kEnd) break;
                VALS** set = t->iState == 0 ? t->ppVals_1 : t->ppVals_0;
                t->lRet = al_rel_load(&env, t->pPairs, const_cast<const VALS**>(set), set[0]->argc);
              }
            },
            excNoHandler, [&](excStatus_t&) { al_rel_detach(&env); });
      },
      [&](excStatus_t& s) {
        const excHead* rec = s.peType;
        const char* sep = rec->acMessage[0] ? ": " : "";
        const bool traced = infoTraced();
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
        s.peType = nullptr;
        // The node waits for a finish at every hand-over: it learns of the
        // failure there and ends the thread.
        WdbEventPost(t->hFinishEvent);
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
  const size_t pairBytes = sizeof(RPAIRS) + static_cast<size_t>(std::max<int64_t>(n, 1)) * sizeof(RPAIR);
  t->pPairs = static_cast<RPAIRS*>(calloc(1, pairBytes));
  if (!t->pPairs) failWith(env, "Q0200", kQueryFailed, "Not enough heap memory");
  t->pPairs->argc = static_cast<ARG>(n);
  t->pPairs->what = kLoadPairs;
  int64_t rowSize = 0;
  for (int64_t i = 0; i < n; i++) {
    const qepNremoteColso& c = s->astCols()[i];
    qepNremoteColto& ct = t->astCols()[i];
    sqlvar* v = sqlda_var(da, static_cast<int>(c.lProjNum - 1));
    const auto local = static_cast<WdbDataType>(c.lType);
    rmtCheckTypeCompat(env, rmtConvertType(env, v->sqltype, v->sqllen), local, nullptr);
    // The remote server converts into the entry's type: ask for the local
    // one, whose slot the column's fetch buffer is sized for.
    int64_t len = 0;
    v->sqltype = static_cast<int16_t>(utlEngToUserType(env, local, &len));
    v->sqllen = static_cast<int32_t>(len);
    v->sqlind = reinterpret_cast<int16_t*>(ct.pcFetchBuff);
    v->sqldata = ct.pcFetchBuff + 8;
    if (ct.Dom >= kPseudoFirst && ct.Dom <= kPseudoLast) ct.Dom = utlTempDomCreate(env, ct.Dom);
    const AID att = al_rel_create_att(env, t->lRid, ct.Dom, kResultAtt);
    *ct.plAtt = att;
    if (ct.plSel) *ct.plSel = t->lSelRel;
    t->pPairs->pairs[i].fst = t->pPairs->pairs[i].snd = att;
    rowSize += c.lDispSize;
  }

  alignas(8) char none[sizeof(sqlda)];
  emptyDa(reinterpret_cast<sqlda*>(none));
  const int64_t exec = rmtEngApiExecvar(env, &t->stCA, static_cast<int32_t>(t->iQd), reinterpret_cast<sqlda*>(none));
  if (exec < 0) {
    const std::string text = remoteText(&t->stCA, exec);
    failWith(env, "Q0200", kQueryFailed, text.c_str());
  }
  if (n == 0 || rowSize <= 0) {
    rmtEngApiQend(env, &t->stCA, static_cast<int32_t>(t->iQd));
    t->iQd = -1;
    return;
  }
  int64_t perBuffer = std::min(kBufferBytes / rowSize, kMaxBufferRows);
  if (t->stCA.lRowCount >= 0 && t->stCA.lRowCount < perBuffer) perBuffer = t->stCA.lRowCount + 1;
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
            if (rc < 0) {
              failedRc = rc;
              failedText = remoteText(&t->stCA, rc);
              diagAddCond(env, "Q0200", diagObjectTypes::Message, -1, nullptr, nullptr, -1, failedText.c_str());
            }
            if (rc < 0 || rc == kEndOfData) {
              exhausted = true;
              break;
            }
            for (int64_t i = 0; i < n; i++) {
              const qepNremoteColso& c = s->astCols()[i];
              qepNremoteColto& ct = t->astCols()[i];
              VAL& e = vals[i]->u.vals[rows];
              if (*reinterpret_cast<int16_t*>(ct.pcFetchBuff) == -1) {
                e.len = 0;
                e.val = nullptr;
              } else {
                e.len = convertValue(env, c, ct, pos);
                e.val = reinterpret_cast<const uint8_t*>(pos);
              }
              pos += c.lDispSize;
            }
            rows++;
          }
          if (traced) al_trace_ret(env, &start, &usage, 1234, 1);
          if (rows == 0) break;
          for (int64_t i = 0; i < n; i++) vals[i]->argc = static_cast<uint32_t>(rows);
          loaded += static_cast<uint64_t>(rows);
          if (!t->hStartEvent && (exhausted || env->bInStmtBlock)) {
            t->lRet = al_rel_load(env, t->pPairs, const_cast<const VALS**>(vals), static_cast<TID>(rows));
            if (exhausted || t->lRet != 0) break;
            continue;
          }
          if (t->hStartEvent) {
            WdbEventWait(t->hFinishEvent, WDB_INFINITE);
            WdbEventReset(t->hFinishEvent);
          } else {
            startWorker(env, t);
          }
          if (t->lRet != 0) {
            workerFailed = true;
            break;
          }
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
  freeSets(t);
  rmtEngApiQend(env, &t->stCA, static_cast<int32_t>(t->iQd));
  t->iQd = -1;
  if (failedRc < 0) excRaiseError(env, kQueryFailed, failedText.c_str());
  if (loaded == 0) return;
  if (t->lRet != 0) al_check_retcode(env, t->lRet, "load/index");
  indexResult(env, s, t, loaded);
}

// ---- The node ----------------------------------------------------------------------------

namespace {

uint64_t* cell(qepSo* so, int64_t off) { return off ? reinterpret_cast<uint64_t*>(so->pcThrmem + off) : nullptr; }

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
  t->iQd = rc;
  t->pstDA = rmtDCDesc(env, &t->stCA, static_cast<int32_t>(t->iQd));
  if (memcmp(t->pstDA->sqldaid, kExportDa, 8) == 0) {
    // No column fast load yet: the rows are fetched after a plain describe
    // into the same descriptor.
    sqlda* d = t->pstDA;
    const int16_t columns = d->sqln;
    memcpy(d->sqldaid, kPlainDa, 8);
    d->sqln = static_cast<int16_t>(2 * columns);
    rmtCheckRet(env, &t->stCA, rmtEngApiDescrib(env, &t->stCA, static_cast<int32_t>(t->iQd), d));
    d->sqln = columns;
  }
  rmtFetchLoad(env, s, t);
  for (int64_t i = 0; i < s->sNCols; i++)
    if (uint64_t* sel = t->astCols()[i].plSel) *sel = t->lRid;
}

void close(envblock* env, qepNremoteto* t) {
  endWorker(env, t);
  freeSets(t);
  if (t->pPairs) free(t->pPairs);
  t->pPairs = nullptr;
  if (t->iQd >= 0) rmtEngApiQend(env, &t->stCA, static_cast<int32_t>(t->iQd));
  t->iQd = -1;
  if (t->lSelRel) qep_rel_remove(env, t->lSelRel, REL_REMOVE_SELECTOR);
  if (t->lRid) al_rel_remove(env, t->lRid, REL_REMOVE_RELATION);
  if (t->TempRel) qep_rel_remove(env, t->TempRel, REL_REMOVE_RELATION);
  t->lSelRel = t->lRid = t->TempRel = 0;
}

}  // namespace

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
        if (rc == kEndOfData || ind == -1) count = 0;
        rc = EngApiQend(ca, static_cast<int32_t>(qd));
        qd = -1;
        check(rc);
      },
      excNoHandler,
      [&](excStatus_t&) {
        if (qd >= 0) EngApiQend(ca, static_cast<int32_t>(qd));
      });
  if (!failed.empty()) failWith(env, "Q0200", kQueryFailed, failed.c_str());
  return count;
}

double selectivity(envblock* env, char* pred) { return pred ? GetSelectivityOfRestr(env, nullptr, pred) : 1.0; }

}  // namespace

uint64_t rmtSizeTable(envblock* env, RemoteLinkInfo_t* pstRemote) {
  char* q = pstRemote->pcRemoteDef;
  if (!q || word(q, 0) == kTextStatement) return 10000;
  char* groups = linked(q, semQUERY_rpGroupBy);
  if (groups || word(q, semQUERY_bHasGroups)) {
    int64_t items = 0;
    for (char* g = groups; g; g = linked(g, semGROUPBY_next)) items++;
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
      const int64_t id[2] = {word(t, semTABLE_obid), word(t, semTABLE_locid)};
      link = ddLookupRemoteById(env, id);
    }
    if (link) {
      schema = link->pszRemoteSchema ? link->pszRemoteSchema : "";
      name = link->pszRemoteName ? link->pszRemoteName : "";
      caUnpin(env, link, false);
    } else {
      const char* a = linked(t, semTABLE_rpszAuthId);
      const char* n = linked(t, semTABLE_rpszTableName);
      schema = a ? a : "";
      name = n ? n : "";
    }
    const std::string sql = "SELECT COUNT(*) FROM " + quoted(schema.c_str()) + "." + quoted(name.c_str());
    estimate *= static_cast<float>(remoteCount(env, &ca, sql));
    if (estimate > kMaxEstimate) estimate = kMaxEstimate;
  }
  const double rows = static_cast<double>(estimate) * selectivity(env, linked(q, semQUERY_rpWhere));
  return static_cast<uint64_t>(std::ceil(rows));
}
