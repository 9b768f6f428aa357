// The redirector: an engine call whose communication area names server 3
// goes to the remote server its receipt was logged in to.
#include <cstdint>
#include <mutex>
#include <system_error>

#include "server/comm/clnpk/clnpk.h"
#include "server/comm/clnpk/redirstate.h"
#include "server/comm/clnpk/wdbredir.h"
#include "common/trace/wdbtrace.h"

namespace {

constexpr int32_t kWdbredirCmdFetch = 4, kWdbredirCmdMovefetch = 28, kCmdQuit = 9, kCmdLogout = 56, kCmdQname = 30;

bool isLogin(int32_t cmd) { return cmd == 6 || cmd == 55; }
bool marksBulk(int32_t cmd) { return cmd == 23 || cmd == 24 || cmd == 25 || cmd == 52; }

int64_t finish(QueryValues* q, int64_t rc) {
  if (rc < 0) {
    q->iReturnCode = static_cast<int32_t>(rc);
    DumpErrorParmsToFile(q, rc);
  }
  return rc;
}

}  // namespace

int64_t wdbredir(QueryValues* q) {
  if (InitializeGlobals() < 0) return finish(q, RedirFail(nullptr, q, CLNPK_RC_NO_MEMORY, CLNPK_TEXT_NO_MEMORY));
  RedirGlobals& g = Redir();
  const int32_t cmd = q->iCommand;
  clientblock fresh{};
  clientblock* cb = nullptr;
  const bool logout = cmd == kCmdQuit || cmd == kCmdLogout;
  // Logins and logouts are serialised; a logout takes the lock before its
  // connection's, so that every thread takes the two in the same order.
  std::unique_lock<std::recursive_mutex> init(*g.g_semInitGetRcpt, std::defer_lock);
  if (isLogin(cmd) || logout) {
    try {
      init.lock();
    } catch (const std::system_error&) {
      return finish(q, RedirFail(nullptr, q, CLNPK_RC_NO_MEMORY, CLNPK_TEXT_NO_MEMORY));
    }
  }
  if (isLogin(cmd)) {
    cb = &fresh;
  } else {
    const int64_t found = SetLocalEnvByReceipt(q->stApiCA.receipt, &cb);
    if (found < 0)
      return finish(q, RedirFail(nullptr, q, found,
                                 found == CLNPK_RC_NO_MEMORY ? CLNPK_TEXT_NO_MEMORY : REDIR_TEXT_INVALID_RECEIPT));
  }
  // cb's user mutex is held from here (a login: once it succeeded).
  clientblock* held = isLogin(cmd) ? nullptr : cb;
  if (q->iQueryId <= g.settings.lMaxQDs && q->iQueryId < REDIR_NO_QUERY && findqid(q->iQueryId) < 0) {
    if (held) held->hMutexUser->unlock();
    return finish(q, RedirFail(nullptr, q, REDIR_RC_UNDEFINED_QUERY, REDIR_TEXT_UNDEFINED_QUERY));
  }
  cb->bStartedWithXCommandRet = q->iQueryId == REDIR_NO_QUERY;
  cb->pszErrorBuff = q->stApiCA.acHardError;

  int64_t rc = 0;
  bool handledHere = false;
  if (cmd == kWdbredirCmdFetch || cmd == kWdbredirCmdMovefetch) {
    rc = CheckBulkFetch(cb, q);
  } else if (isLogin(cmd)) {
    rc = internal_initgetrcpt(cb, q, &held);
    q->stApiCA.receipt = q->lLong1;
    init.unlock();
    handledHere = true;
  } else if (logout) {
    rc = ci_xqutrcpt(cb, q, cmd == kCmdLogout);
    handledHere = true;
  } else if (cmd == kCmdQname) {
    rc = internal_xqname(cb, q);
  } else {
    rc = internal_xputcommand(cb, q);
  }
  if (handledHere) q->iReturnCode = static_cast<int16_t>(rc);
  if (logout) {
    FreePacketBuf(cb);
    RedirFreeEntry(cb->lUniqID);
  }
  if (rc >= 0 && (q->engine_notices & REDIR_NOTICE_MULTI_ROW) && g.settings.bBulkFetch && marksBulk(cmd))
    RedirMarkBulkFetch(q->iQueryId);
  if (held) held->hMutexUser->unlock();
  return finish(q, rc);
}
