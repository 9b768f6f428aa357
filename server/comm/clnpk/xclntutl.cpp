// The generic call (a request packed, sent, answered and unpacked, with the
// receipts and query identifiers mapped both ways), the per-command work
// around it, and the error dump.
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "server/comm/clnpk/clnpk.h"
#include "server/comm/clnpk/redirstate.h"
#include "server/lib/cosi/wdbini.h"

namespace {

constexpr int32_t kCmdQend = 1, kCmdClose = 14, kCmdStatus = 20, kCmdExecvar = 24;
// Identifiers from 1 to this value are local numbers that findqid translates. A larger one from
// the server is passed to the caller unchanged.
constexpr int32_t kLastLocalId = 9999;

// Logins may be sent while iConnect is still 0, and they go out with the receipt the caller put in
// the request.
bool isLogin(int32_t cmd) { return cmd == 6 || cmd == 55; }

}  // namespace

// Both possible areas must have room for CLNPK_ERROR_TEXT bytes, as longer text is cut to that
// size with its NUL. The status comes back unchanged, so a caller can report and return in one
// statement.
int64_t RedirFail(clientblock* pCB, QueryValues* pstQV, int64_t status, const char* text) {
  char* area = pCB && pCB->pszErrorBuff ? pCB->pszErrorBuff : pstQV ? pstQV->stApiCA.acHardError : nullptr;
  if (area) std::snprintf(area, CLNPK_ERROR_TEXT, "%s", text);
  return status;
}

void FreePacketBuf(clientblock* pCB) {
  pCB->pPacketptr.reset();
  pCB->uiMallocSize = 0;
  pCB->lReceived = 0;
}

// After a failed send the receive is skipped, since no reply would come.
int64_t SendReceivePacket(clientblock* pCB, int64_t size) {
  if (!pCB->pPacketptr) return RedirFail(pCB, nullptr, CLNPK_RC_NO_MEMORY, CLNPK_TEXT_NO_MEMORY);
  int64_t rc = WdbProtocolSend(pCB, pCB->pPacketptr.get(), size);
  if (rc < 0) return rc;
  return WdbProtocolReceive(pCB);
}

int64_t internal_GenericCall(clientblock* pCB, QueryValues* q) {
  const int32_t cmd = q->iCommand;
  if (pCB->iConnect == 0 && !isLogin(cmd))
    return RedirFail(pCB, q, REDIR_RC_INVALID_RECEIPT, REDIR_TEXT_INVALID_RECEIPT);
  // The caller knows only lUserReceipt while the server expects lEngineReceipt, so each return
  // after this line must first put the user's receipt back.
  if (!isLogin(cmd)) q->stApiCA.receipt = pCB->lEngineReceipt;
  auto restore = [pCB, q](int64_t rc) {
    q->stApiCA.receipt = pCB->lUserReceipt;
    return rc;
  };
  if (q->iQueryId >= 1 && q->iQueryId <= kLastLocalId) {
    const int64_t remote = findqid(q->iQueryId);
    if (remote < 0) return restore(RedirFail(pCB, q, REDIR_RC_UNDEFINED_QUERY, REDIR_TEXT_UNDEFINED_QUERY));
    q->iRealQueryId = static_cast<int32_t>(remote);
  }
  int64_t status = 0, size = 0;
  if (!WdbClientPack(pCB, q, &status, &size)) return restore(status);
  int64_t rc = SendReceivePacket(pCB, size);
  if (rc >= 0) rc = WdbClientUnPack(pCB, q);
  // A negative result equal to iReturnCode is the server's own answer. It falls through to the
  // common end, where the query mapping is skipped and the code returned.
  if (rc < 0 && rc != q->iReturnCode) return restore(rc);  // no reply to read
  q->stApiCA.receipt = pCB->lUserReceipt;
  if (q->iReturnCode >= 0) {
    if (q->iRealQueryId > kLastLocalId) {
      q->iQueryId = q->iRealQueryId;
    } else if (q->iRealQueryId >= 0 && pCB->bStartedWithXCommandRet) {
      // If the server's identifier is 7 and getqid answers 3, iQueryId and the return code both
      // become 3, while iRealQueryId stays 7.
      const int64_t local = getqid(pCB, q->iRealQueryId);
      if (local < 0) return RedirFail(pCB, q, local, REDIR_TEXT_TOO_MANY_QUERIES);
      q->iQueryId = q->iReturnCode = static_cast<int32_t>(local);
    }
  }
  return q->iReturnCode;
}

int64_t internal_xputcommand(clientblock* pCB, QueryValues* q) {
  const int32_t cmd = q->iCommand;
  // Kept from before the call, because internal_GenericCall may overwrite iQueryId.
  const int64_t id = q->iQueryId;
  // Clearing the first 8 bytes beforehand keeps old contents from passing for a status when the
  // call fails. A smaller block is left alone.
  if (cmd == kCmdStatus && q->pvData1 && q->iData1Size >= 8) std::memset(q->pvData1, 0, 8);
  if (cmd == kCmdQend && id > kLastLocalId)
    return RedirFail(pCB, q, REDIR_RC_UNDEFINED_QUERY, REDIR_TEXT_UNDEFINED_QUERY);
  if (cmd == kCmdExecvar)
    if (qcb* slot = RedirOwnedSlot(pCB, id)) BulkFetchReexecute(pCB, q, slot);
  const int64_t rc = internal_GenericCall(pCB, q);
  if (cmd == kCmdQend) {
    if (id < 0 || id > kLastLocalId) return RedirFail(pCB, q, REDIR_RC_UNDEFINED_QUERY, REDIR_TEXT_UNDEFINED_QUERY);
    // clearqid counts from 0, so query 5 clears index 4.
    clearqid(id - 1, true);  // whatever the remote server answered
  } else if (cmd == kCmdClose) {
    xcloseqd(pCB->lUserReceipt);
  }
  return rc < 0 ? rc : q->iReturnCode;
}

void RedirReadErrorLog() {
  RedirGlobals& g = Redir();
  char name[sizeof g.acTraceFile] = {};
  // The settings are read before fileLock is taken, so a dump never waits for that. A missing or
  // empty setting leaves an empty name, which turns the dump off.
  if (WdbIniStringGet("corvane.ini", "RedirTrace", "ErrorLog", name, sizeof name) <= 0) name[0] = 0;
  std::lock_guard<std::mutex> lock(g.fileLock);
  std::memcpy(g.acTraceFile, name, sizeof name);
}

void DumpErrorParmsToFile(const QueryValues* q, int64_t status) {
  RedirGlobals& g = Redir();
  // Held until the file is closed, so the name cannot change midway and records of different
  // threads do not mix.
  std::lock_guard<std::mutex> lock(g.fileLock);
  if (!g.acTraceFile[0]) return;
  const int fd = open(g.acTraceFile, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return;
  time_t now = time(nullptr);
  tm local{};
  localtime_r(&now, &local);
  char when[32];
  strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S", &local);
  // Strings 1 and 2 only: string 3 and the blocks of a login carry the
  // password.
  char text[1024];
  const int n = std::snprintf(
      text, sizeof text,
      "%s status %lld command %d query %d/%d receipt %lld notices %lld\n  string1 %s\n  string2 %s\n  error %.128s\n",
      when, static_cast<long long>(status), q->iCommand, q->iQueryId, q->iRealQueryId,
      static_cast<long long>(q->stApiCA.receipt), static_cast<long long>(q->engine_notices),
      q->pcString1 ? q->pcString1 : "", q->pcString2 ? q->pcString2 : "", q->stApiCA.acHardError);
  if (n > 0) {
    // snprintf answers the length the full text would have had. With n at 1500 only the 1023
    // characters that fit are written, without the NUL.
    const ssize_t w = write(fd, text, static_cast<size_t>(n < static_cast<int>(sizeof text) ? n : sizeof text - 1));
    (void)w;
  }
  close(fd);
}
