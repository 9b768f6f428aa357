// The update node: gives the tuples its sub-tree selected (every tuple
// without one) their new values with at most two engine assignments, one
// for the constant columns and one for the per-row columns, the latter
// rounded and translated into the target columns as the insert node does.
// An update through a join reaches its target tuples through the join's
// meta attribute and refuses two source rows for one target tuple. Then the
// checks, the read set, the statistics and the row count as for an insert.
// The statement time-out is on only around the assignments.
//
// A constant may name a server file whose bytes become the value: only a
// session of a user with DBA rights may read one (any other could copy the
// server's own files into a table), and the file must fit one value block.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "server/jastrel/dd/dd.h"
#include "server/jastrel/exec/expr/expeval.h"
#include "server/jastrel/exec/qep/qepexec.h"
#include "server/jastrel/exec/qep/qeptodml.h"
#include "server/jastrel/exec/qep/qeptoexpr.h"
#include "server/jastrel/exec/qep/qeptomap.h"
#include "server/jastrel/exec/riem/riem.h"
#include "server/jastrel/util/corvane/corvane.h"
#include "server/jastrel/util/diagmng.h"
#include "server/jastrel/util/except.h"
#include "server/jastrel/util/heap.h"

namespace {

constexpr ARG kAttributeList = 272, kValueList = 273, kAssignValues = 466;
constexpr ARG kOrderAscendNullsLast = 114, kLinearize = 136;
constexpr int64_t kDiagMessage = 6, kDiagTable = 10;
constexpr int64_t kCheckViolatedCode = -144, kNotDistinctCode = -146, kPrivilegeCode = -91, kFileCode = -169, kMapFailureCode = -169;
constexpr size_t kSystemTextMax = 80;

const qepFileServices* fileServices = nullptr;

[[noreturn]] void raise(envblock* env, excHead* rec) {
  excJump(env->exceptions, rec);
  excTerminate(rec, nullptr);
}

qepNupdto* threadRecord(qepSo* so, const qepNupdso* s) { return reinterpret_cast<qepNupdto*>(so->pcThrmem + s->lThread); }

uint64_t* slotAt(char* thr, int64_t off) { return off ? reinterpret_cast<uint64_t*>(thr + off) : nullptr; }

CID selColumn(envblock* env, SID sel) { return qep_rel_info(env, sel, WHAT_SEL_MASK); }
CID attColumn(envblock* env, AID att) { return qep_rel_info(env, att, WHAT_ATT_REL_COLS); }


RPAIRS* newPairs(envblock* env, int64_t n, ARG what) {
  const size_t bytes = rpairs_size(static_cast<ARG>(n));
  auto* p = static_cast<RPAIRS*>(hpAlloc(env, x_SessHeap, static_cast<int64_t>(bytes)));
  memset(static_cast<void*>(p), 0, bytes);
  p->argc = static_cast<ARG>(n);
  p->what = what;
  return p;
}

// The per-row values are all brought into the translation relation and its
// tuples allocated before the assignment.
AID xlatAttribute(envblock* env, qepNupdto* t, DID over) { return qepMaskedAttribute(env, &t->lXlatRid, over); }

// ---- Files ---------------------------------------------------------------------

[[noreturn]] void fileFailure(envblock* env, const char* text) {
  diagAddCond(env, SQLSTATE_OVERFLOW, kDiagMessage, -1, nullptr, nullptr, -1, text);
  raise(env, excError(env, kFileCode, text));
}

[[noreturn]] void systemFailure(envblock* env, const char* what, int err) {
  char sys[256];
  const char* s = strerror_r(err, sys, sizeof sys);
  char text[160];
  snprintf(text, sizeof text, "data file %s failure: %.*s", what, static_cast<int>(std::min(strlen(s), kSystemTextMax)), s);
  fileFailure(env, text);
}

int openFile(const char* path, int flags) {
  if (fileServices && fileServices->open) return fileServices->open(path, flags);
  return ::open(path, flags);
}

// A descriptor closed on every way out unless taken.
struct FileGuard {
  int fd;
  ~FileGuard() {
    if (fd >= 0) ::close(fd);
  }
};

// ---- Open ----------------------------------------------------------------------

void openBefore(envblock* env, qepSo* so, qepNupdso* s, qepNupdto* t) {
  ddNoteTableWrite(env, static_cast<int64_t>(s->lTableId));
  memset(static_cast<void*>(t), 0, sizeof *t);
  for (int64_t i = 0; i < s->sNcols; i++) t->astCols()[i] = {};
  if (s->lTempOff) {
    t->plTemp = slotAt(so->pcThrmem, s->lTempOff);
    *t->plTemp = qep_rel_create_rel(env, REL_CREATE_TEMPORARY);
  }
}

// A plan is outside input: its constant and per-row counts must be its
// columns' (the pair lists are sized by them), and a file value a large
// binary constant.
void checkCounts(envblock* env, qepNupdso* s) {
  int64_t nConst = 0;
  bool filesOk = true;
  for (int64_t i = 0; i < s->sNcols; i++) {
    const qepNcolsso& c = s->astCols()[i];
    nConst += (c.sFlags & QEP_UPDCOL_CONST) ? 1 : 0;
    const auto type = static_cast<WdbDataType>(c.lType);
    if ((c.sFlags & QEP_UPDCOL_FILE) && !((c.sFlags & QEP_UPDCOL_CONST) && TypeType(type) == binaryT && WdbTypeLength(type) == 0))
      filesOk = false;
  }
  if (filesOk && nConst == s->sNconst && s->sNcols - nConst == s->sNfexpr) return;
  const char* text = "update node: columns and counts disagree";
  diagAddCond(env, SQLSTATE_NOT_SUPPORTED, kDiagMessage, -1, nullptr, nullptr, -1, text);
  raise(env, excError(env, kMapFailureCode, text));
}

void openAfter(envblock* env, qepSo* so, qepNupdso* s, qepNupdto* t) {
  char* thr = so->pcThrmem;
  checkCounts(env, s);
  t->lSelRid = qep_rel_create_sel(env);
  t->plSel = slotAt(thr, s->lSelOff);
  t->plMetaAtt = slotAt(thr, s->lMetaAttOff);
  t->plFkAtt = slotAt(thr, s->lFkAttOff);
  if (!s->pstNode) *t->plSel = s->lTableId;
  if (s->sNconst) t->pstConst = newPairs(env, s->sNconst, kValueList);
  if (s->sNfexpr) {
    t->pstFexpr = newPairs(env, s->sNfexpr, kAttributeList);
    t->lValSel = qep_rel_create_sel(env);
  }
  t->pastConsInfo = nullptr;
  int64_t bufSize = 0, exprSize = 0, nConst = 0, nFexpr = 0;
  for (int64_t i = 0; i < s->sNcols; i++) {
    const qepNcolsso& c = s->astCols()[i];
    qepNcolsto& tc = t->astCols()[i];
    tc.pcVal = nullptr;
    if (c.sFlags & QEP_UPDCOL_CONST) {
      tc.pcVal = ((c.sFlags & QEP_INSCOL_HOSTVAR) ? thr : so->pstHdr->pcDataSegment) + c.lOffset;
      bufSize = std::max(bufSize, utlGetDispSize(static_cast<WdbDataType>(c.lType)));
      if (c.sFlags & QEP_INSCOL_EXPR) exprSize = std::max(exprSize, expSlotSize(c.lType));
      t->pstConst->pairs[nConst++].fst = c.lAid;
    } else {
      t->pstFexpr->pairs[nFexpr++].fst = c.lAid;
    }
    tc.plValAtt = slotAt(thr, c.lValAttOff);
    tc.plValSel = slotAt(thr, c.lValSelOff);
    qepRunChild(env, so, c.pstNode);
  }
  if (bufSize) t->pcBuf = static_cast<char*>(hpAlloc(env, x_SessHeap, bufSize));
  if (exprSize) t->pcExprBuf = static_cast<char*>(hpAlloc(env, x_SessHeap, exprSize));
  // Asks the join below for a materialized meta column.
  if (t->plMetaAtt) *t->plMetaAtt = QEPNJ_TUP_REF;
  so->sState = QEP_STATE_OPENED;
}

// ---- Run -----------------------------------------------------------------------

[[noreturn]] void refused(envblock* env, const char* state, int64_t objtype, int64_t objid, int64_t code, const char* text) {
  diagAddCond(env, state, objtype, objid, nullptr, nullptr, -1, nullptr);
  raise(env, excError(env, code, text));
}

// The constant column's entity in the target domain dom: 0 for NULL; a
// file value's bytes after the session's right to read them.
EID constantEntity(envblock* env, qepSo* so, const qepNupdso* s, qepNupdto* t, const qepNcolsso& c, const qepNcolsto& tc,
                   DID dom) {
  const char* value = tc.pcVal;
  if (c.sFlags & QEP_INSCOL_EXPR) {
    expEvalExpression(env, tc.pcVal, t->pcExprBuf, so->pcThrmem);
    value = t->pcExprBuf;
  }
  const CID domCol = qep_rel_info(env, dom, WHAT_DOM_REL_COLS);
  if (!(c.sFlags & QEP_UPDCOL_FILE)) return qepSlotEntity(env, c.lType, t->pcBuf, value, domCol);
  int64_t indicator;
  memcpy(&indicator, value, sizeof indicator);
  if (indicator != 0) return 0;
  const auto type = static_cast<WdbDataType>(c.lType);
  const int64_t userId = env->xactive ? env->xactive->userID : 0;
  if (!fileServices || !fileServices->semIsDBAUser || !fileServices->semIsDBAUser(env, userId))
    refused(env, SQLSTATE_BAD_PRIVILEGE, kDiagTable, static_cast<int64_t>(s->lTableId), kPrivilegeCode,
            "privilege not found");
  utlQlVal2N(env, type, t->pcBuf, value);
  char* name;
  memcpy(&name, t->pcBuf, sizeof name);
  ReadDataFromFile(env, t, name);
  uint64_t len;
  memcpy(&len, t->pcBlob, sizeof len);
  VAL v{len, reinterpret_cast<const uint8_t*>(t->pcBlob)};
  return al_dom_ent1(env, domCol, DOM_ENT_ENTER, &v);
}

// The per-row column's value attribute over dom, in target order with a
// meta attribute (M: per source row the rank of its target tuple); always
// an attribute of the translation relation. targetSel: the selection
// column of the target tuples.
AID rowValue(envblock* env, qepNupdto* t, const qepNcolsso& c, const qepNcolsto& tc, DID dom, CID M, CID targetSel) {
  const AID V = tc.plValAtt ? *tc.plValAtt : 0;
  const SID VS = tc.plValSel ? *tc.plValSel : 0;
  AID att = qepRoundAndTranslate(env, &t->lXlatRid, qepMaskedAttribute, c.lType, c.lValType, V, VS, dom);
  const CID VScol = VS ? selColumn(env, VS) : 0;
  if (t->plMetaAtt) {
    const AID ordered = xlatAttribute(env, t, dom);
    al_col_map(env, attColumn(env, ordered), M, attColumn(env, att), VScol, COL_MAP_VCOMPOSE);
    att = ordered;
  } else if (att == V) {
    // Copied at the target tuples (or the value's own selection); the
    // destination selection is a copy, as the engine takes none that is
    // also the source's.
    const AID copy = xlatAttribute(env, t, dom);
    const CID from = VScol ? VScol : targetSel;
    const CID at = attColumn(env, xlatAttribute(env, t, 0));
    al_col_subset(env, at, from, 0);
    al_col_assign(env, attColumn(env, copy), at, attColumn(env, V), from);
    att = copy;
  }
  return att;
}

[[noreturn]] void checkViolated(envblock* env, qepSo* so, const qepNupdso* s) {
  so->sState = QEP_STATE_CHECK_FAILED;
  refused(env, SQLSTATE_CHECK_VIOLATED, kDiagTable, static_cast<int64_t>(s->lTableId), kCheckViolatedCode,
          "Check constraint violated");
}

void run(envblock* env, qepSo* so, qepNupdso* s, qepNupdto* t) {
  const int64_t timeout = env->lTimeout;
  env->lTimeout = 0;
  const CID T = selColumn(env, t->lSelRid);
  // A zero slot is every tuple; a relation id there stands for its tuples.
  const SID slot = *t->plSel;
  const CID targetSel = selColumn(env, slot ? slot : s->lTableId);
  CID M = 0;
  if (!t->plMetaAtt) {
    al_col_subset(env, T, targetSel, 0);
  } else {
    const CID S = slot ? selColumn(env, slot) : 0;
    M = attColumn(env, *t->plMetaAtt);
    if (t->plFkAtt && *t->plFkAtt) {
      const CID composed = attColumn(env, xlatAttribute(env, t, 0));
      al_col_map(env, composed, attColumn(env, *t->plFkAtt), M, 0, COL_MAP_VCOMPOSE);
      M = composed;
    }
    al_col_entities(env, T, M, S);
    const auto n = static_cast<uint64_t>(al_col_info(env, T, COL_INFO_SET));
    const auto sources = static_cast<uint64_t>(S ? al_col_info(env, S, COL_INFO_SET) : al_col_info(env, M, COL_INFO_ROWS));
    if (sources != n)
      refused(env, SQLSTATE_TARGETS_NOT_DISTINCT, kDiagTable, static_cast<int64_t>(s->lTableId), kNotDistinctCode,
              "Target tuples not distinct");
    if (s->sNfexpr && n) {
      const CID O = attColumn(env, xlatAttribute(env, t, 0));
      al_col_order(env, O, M, S, 0, kOrderAscendNullsLast);
      const CID R = attColumn(env, xlatAttribute(env, t, 0));
      al_col_map(env, R, O, 0, 0, QEP_MAP_REFINE);
      al_col_linearize(env, R, kLinearize);
      M = R;
    }
  }
  env->rows = 0;
  const auto N = static_cast<uint64_t>(al_col_info(env, T, COL_INFO_SET));
  if (N == 0) return;

  int64_t nConst = 0, nFexpr = 0;
  for (int64_t i = 0; i < s->sNcols; i++) {
    const qepNcolsso& c = s->astCols()[i];
    const qepNcolsto& tc = t->astCols()[i];
    const DID dom = qep_rel_info(env, c.lAid, WHAT_ATT_REL_DOMS);
    qepRunChild(env, so, c.pstNode);
    if (c.sFlags & QEP_UPDCOL_CONST)
      t->pstConst->pairs[nConst++].snd = constantEntity(env, so, s, t, c, tc, dom);
    else
      t->pstFexpr->pairs[nFexpr++].snd = rowValue(env, t, c, tc, dom, M, targetSel);
  }
  if (s->sNcheck && !env->bInStmtBlock) {
    // Undone alone by the request's driver when the statement fails.
    al_rel_begin_statement(env);
    env->bInStmtBlock = 1;
  }
  if (s->sNconst) qepWithTimeout(env, timeout, [&] { al_rel_assign(env, t->lSelRid, 0, t->pstConst, kAssignValues); });
  if (s->sNfexpr) {
    const CID VC = selColumn(env, t->lValSel);
    auto sources = [&] {
      if (!t->plMetaAtt)
        al_col_subset(env, VC, targetSel, 0);
      else
        al_col_exist(env, VC, attColumn(env, t->pstFexpr->pairs[0].snd), COL_EXIST_ALL);
    };
    // The translation relation's tuples up to the last source tuple (added
    // to the selector, then the sources again).
    sources();
    if (const auto last = static_cast<TID>(al_col_info(env, VC, COL_INFO_LAST)); last > 0) {
      al_rel_allocate(env, t->lXlatRid, t->lValSel, last);
      sources();
    }
    qepWithTimeout(env, timeout, [&] { al_rel_assign(env, t->lSelRid, t->lValSel, t->pstFexpr, kAssignValues); });
  }
  if (s->sNcheck && !(s->sFlags & QEP_INS_NO_CHECKS) && qepEvalCheck(env, s->sNcheck, so, s->pastCheckDesc) > 0 &&
      !(s->sFlags & QEP_INS_KEEP_VIOLATED))
    checkViolated(env, so, s);
  if (s->sFlags & QEP_INS_READ_SET) ucReadSet(env, static_cast<int64_t>(s->lTableId), s->sNunique, s->pastUniqDesc);
  ddFlushStats(env, static_cast<int64_t>(s->lTableId));
  env->rows = N;
}

// ---- Close ---------------------------------------------------------------------

void close(envblock* env, qepSo* so, qepNupdso* s, qepNupdto* t) {
  if (t->lSelRid) qep_rel_remove(env, t->lSelRid, REL_REMOVE_SELECTOR);
  if (t->pstConst) hpFree(env, x_SessHeap, t->pstConst);
  if (t->pstFexpr) hpFree(env, x_SessHeap, t->pstFexpr);
  t->pstConst = t->pstFexpr = nullptr;
  if (t->lXlatRid) al_rel_remove(env, t->lXlatRid, REL_REMOVE_RELATION);
  if (t->lValSel) qep_rel_remove(env, t->lValSel, REL_REMOVE_SELECTOR);
  t->lSelRid = t->lXlatRid = t->lValSel = 0;
  for (int64_t i = 0; i < s->sNcols; i++) qepRunChild(env, so, s->astCols()[i].pstNode);
  if (t->plTemp && *t->plTemp) {
    qep_rel_remove(env, *t->plTemp, REL_REMOVE_RELATION);
    *t->plTemp = 0;
  }
  if (t->pcBuf) hpFree(env, x_SessHeap, t->pcBuf);
  if (t->pcExprBuf) hpFree(env, x_SessHeap, t->pcExprBuf);
  free(t->pcBlob);
  t->pcBuf = t->pcExprBuf = t->pcBlob = nullptr;
  so->sState = QEP_STATE_CLOSED;
}

}  // namespace

void qepSetFileServices(const qepFileServices* services) { fileServices = services; }

void ReadDataFromFile(envblock* envptr, qepNupdto* pstTnupdso, char* pcBlob) {
  int64_t stored;
  memcpy(&stored, pcBlob, sizeof stored);
  const size_t len = stored > 8 ? static_cast<size_t>(stored - 8) : 0;
  if (len > QEP_FILE_NAME_MAX) fileFailure(envptr, "data file open failure: file name too long");
  if (memchr(pcBlob + 8, 0, len)) fileFailure(envptr, "data file open failure: file name holds a NUL byte");
  char name[QEP_FILE_NAME_MAX + 1];
  memcpy(name, pcBlob + 8, len);
  name[len] = 0;
  char line[QEP_FILE_NAME_MAX + 32];
  snprintf(line, sizeof line, "Update from file: '%s'", name);  // the line's end is the trace's
  qepInfoLine(envptr, line);

  FileGuard f{openFile(name, O_RDONLY | O_CLOEXEC)};
  if (f.fd < 0) systemFailure(envptr, "open", errno);
  struct stat st;
  if (fstat(f.fd, &st) != 0) systemFailure(envptr, "stat", errno);
  if (st.st_size > QEP_FILE_MAX_BYTES) fileFailure(envptr, "data file size failure: larger than 268435448 bytes");
  const auto size = static_cast<size_t>(st.st_size);
  // The earlier file column's value is entered already.
  free(pstTnupdso->pcBlob);
  pstTnupdso->pcBlob = nullptr;
  char* block = static_cast<char*>(malloc(size + 8));
  if (!block) fileFailure(envptr, "data file malloc failure");
  size_t got = 0;
  int readErr = 0;
  while (got < size) {
    const ssize_t n = ::read(f.fd, block + 8 + got, size - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) readErr = errno;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  if (got < size) {
    free(block);
    if (readErr) systemFailure(envptr, "read", readErr);
    fileFailure(envptr, "data file read failure: the file shrank while read");
  }
  const int fd = f.fd;
  f.fd = -1;
  if (::close(fd) != 0) {
    const int err = errno;
    free(block);
    systemFailure(envptr, "close", err);
  }
  const uint64_t total = got + 8;
  memcpy(block, &total, sizeof total);
  pstTnupdso->pcBlob = block;
}

void qepNupd(envblock* env, qepSo* so) {
  qepNupdso* s = so->pstCurNode->op.pstNupdso;
  qepNupdto* t = threadRecord(so, s);
  qepChangeNodeAction(
      env, so, s->pstNode, [&] { openBefore(env, so, s, t); },
      [&](int64_t op) {
        switch (op) {
          case QEPSTART: openAfter(env, so, s, t); break;
          case QEPFETCH: run(env, so, s, t); break;
          case QEPCLOSE: close(env, so, s, t); break;
          default: break;
        }
      });
}
