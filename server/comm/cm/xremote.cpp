// The in-process entry to the engine thread pool.
#include "server/comm/cm/cm.h"
#include "server/comm/cm/cmentry.h"
#include "server/comm/clnpk/wdbredir.h"

namespace {

void releaseSlot(CmUser* u) {
  SetCmUserToNeutral(u);
  CmListGuard g;
  CmSet(u->bInUse, 0);
  CmSet(u->bOccupied, 0);
}

}  // namespace

int64_t EngineApiCall(QueryValues* pstQv) {
  QueryValues* q = pstQv;
  if (q->stApiCA.lServerId == 3) {
    int64_t rc = wdbredir(q);
    return rc < 0 ? rc : q->iReturnCode;
  }
  const int32_t cmd = q->iCommand;
  const bool takesSlot = cmd >= 5 && cmd <= 7;
  CmUser* u = nullptr;
  if (takesSlot) {
    if (AssignFreeCmListEntry(&u) < 0) {
      CmSetHardError(q, "WDB Communication Manager out of memory.");
      q->iReturnCode = static_cast<int32_t>(CM_RC_MEMORY);
      return CM_RC_MEMORY;
    }
    // A slot a connection thread used keeps its socket and protocol: the
    // request must not pass for a client's.
    CmRegisterSession(u, 0, CM_PROTOCOL_INPROCESS);
  } else if (!GetCmUserByReceipt(&u, q->stApiCA.receipt, 0)) {
    CmSetHardError(q, "Invalid receipt. (Should register first)");
    q->iReturnCode = static_cast<int32_t>(CM_RC_INVALID_RECEIPT);
    return CM_RC_INVALID_RECEIPT;
  }

  mpasswd login{};
  void* pvData1 = q->pvData1;
  int32_t iData1Size = q->iData1Size;
  if (cmd == 6) {
    login.username = q->pcString2;
    login.password = q->pcString3;
    login.receipt = q->lLong1;
    q->pvData1 = &login;
    q->iData1Size = static_cast<int32_t>(sizeof login);
  }

  GiveToEngineThread(q, u);

  if (cmd == 6) {
    q->lLong1 = login.receipt;
    q->pvData1 = pvData1;
    q->iData1Size = iData1Size;
    if (q->iReturnCode >= 0) {
      // The record's protocol is the client's version: the session's goes last.
      CmRegisterUser(u, &login, q->stApiCA.pszPriority);
      CmRegisterSession(u, 0, CM_PROTOCOL_INPROCESS);
    } else {
      // A failed login would keep the slot taken for good.
      releaseSlot(u);
    }
  }
  if (cmd == 9 || cmd == 5 || cmd == 7) releaseSlot(u);
  return q->iReturnCode;
}
