// The query table: local identifiers 1 to lMaxQDs for the remote servers'
// query descriptors, shared by every remote connection of the process.
#include <cstdio>

#include "server/comm/clnpk/clnpk.h"
#include "server/comm/clnpk/redirstate.h"

namespace {

qcb& slotAt(int64_t index) { return Redir().x_pGlobalQcb[static_cast<size_t>(index)]; }
// Identifiers from 10000 up are never slots.
bool isLocalId(int64_t id) { return id >= 1 && id <= Redir().settings.lMaxQDs && id < REDIR_NO_QUERY; }

}  // namespace

std::recursive_mutex& get_qcb_sem() { return *Redir().x_semQcb; }

int64_t findqid(int64_t id) {
  if (!isLocalId(id)) return -1;
  std::lock_guard<std::recursive_mutex> lock(get_qcb_sem());
  return slotAt(id - 1).asQdctx.iQueryId;
}

void clearqid(int64_t index, bool lock) {
  if (index < 0 || index >= Redir().settings.lMaxQDs) return;
  std::unique_lock<std::recursive_mutex> guard(get_qcb_sem(), std::defer_lock);
  if (lock) guard.lock();
  qcb& s = slotAt(index);
  BulkFetchEnd(&s);  // the block freed
  s.asQdctx.iQueryId = -1;
  s.asQdctx.lReceipt = 0;
  s.asQdctx.fldsp.reset();
  s.asQdctx.recsp.reset();
  s.asQdctx.tblst.reset();
  s.asQdctx.recpos.reset();
}

void xcloseqd(int64_t lUserReceipt) {
  std::lock_guard<std::recursive_mutex> lock(get_qcb_sem());
  for (int64_t i = 0; i < Redir().settings.lMaxQDs; ++i) {
    const QueryContext& c = slotAt(i).asQdctx;
    if (c.iQueryId >= 0 && c.lReceipt == lUserReceipt) clearqid(i, false);
  }
}

void redir_freeall() {
  std::lock_guard<std::recursive_mutex> lock(get_qcb_sem());
  for (int64_t i = 0; i < Redir().settings.lMaxQDs; ++i)
    if (slotAt(i).asQdctx.iQueryId >= 0) clearqid(i, false);
}

int64_t getqid(clientblock* pCB, int64_t remote) {
  {
    std::lock_guard<std::recursive_mutex> lock(get_qcb_sem());
    const int64_t n = Redir().settings.lMaxQDs;
    for (int64_t i = 0; i < n; ++i) {
      const QueryContext& c = slotAt(i).asQdctx;
      if (c.iQueryId == remote && c.lReceipt == pCB->lUserReceipt) clearqid(i, false);
    }
    for (int64_t i = 0; i < n; ++i) {
      QueryContext& c = slotAt(i).asQdctx;
      if (c.iQueryId >= 0) continue;
      c.iQueryId = remote;
      c.lReceipt = pCB->lUserReceipt;
      return i + 1;
    }
  }
  // No slot: the remote query must not stay open unseen (not under the
  // table's mutex: this goes over the network).
  xrealqend(pCB, remote);
  return REDIR_RC_TOO_MANY_QUERIES;
}

void RedirMarkBulkFetch(int64_t id) {
  if (!isLocalId(id)) return;
  std::lock_guard<std::recursive_mutex> lock(get_qcb_sem());
  qcb& s = slotAt(id - 1);
  if (s.asQdctx.iQueryId >= 0) s.atBulkFetch.bBulkFetchPossible = true;
}

qcb* RedirOwnedSlot(const clientblock* pCB, int64_t id) {
  if (!isLocalId(id)) return nullptr;
  std::lock_guard<std::recursive_mutex> lock(get_qcb_sem());
  qcb& s = slotAt(id - 1);
  return s.asQdctx.iQueryId >= 0 && s.asQdctx.lReceipt == pCB->lUserReceipt ? &s : nullptr;
}

bool RedirSlot(int64_t id, int64_t* remote, int64_t* receipt, bool* bulk) {
  if (!isLocalId(id)) return false;
  std::lock_guard<std::recursive_mutex> lock(get_qcb_sem());
  const qcb& s = slotAt(id - 1);
  *remote = s.asQdctx.iQueryId;
  *receipt = s.asQdctx.lReceipt;
  *bulk = s.atBulkFetch.bBulkFetchPossible;
  return true;
}

int64_t internal_xqname(clientblock* pCB, QueryValues* pstQV) {
  void* callerPlace = pstQV->pvData1;
  const int64_t id = pstQV->iQueryId;
  // The list lives in the query's slot; the slot is this connection's while
  // its user mutex is held (only its own calls end or remap it).
  pCB->ptblst = isLocalId(id) ? &slotAt(id - 1).asQdctx.tblst : nullptr;
  const int64_t rc = internal_xputcommand(pCB, pstQV);
  pCB->ptblst = nullptr;
  if (rc >= 0 && callerPlace && pstQV->pvData1 != callerPlace) *static_cast<void**>(callerPlace) = pstQV->pvData1;
  return rc;
}

int64_t xrealqend(clientblock* pCB, int64_t remote) {
  QueryValues q;
  Setup_EngApiQend(&q, static_cast<int32_t>(remote));
  char* keep = pCB->pszErrorBuff;
  char scratch[CLNPK_ERROR_TEXT] = {};
  pCB->pszErrorBuff = scratch;  // the caller's text is the -22 that follows
  q.stApiCA.receipt = pCB->lEngineReceipt;
  int64_t size = 0, status = 0;
  int64_t rc = WdbClientPack(pCB, &q, &status, &size) ? SendReceivePacket(pCB, size) : status;
  if (rc >= 0) rc = WdbClientUnPack(pCB, &q);
  pCB->pszErrorBuff = keep;
  return rc;
}
