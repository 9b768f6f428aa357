// Login to another server with fail-over over the server list, one login
// attempt, and the logout.
#include <strings.h>

#include <cstdio>
#include <cstring>

#include "server/comm/clnpk/clnpk.h"
#include "server/comm/clnpk/redirstate.h"
#include "server/lib/cosi/wdbini.h"
#include "common/encrypt/wdbencrypt.h"
#include "common/encrypt/wdblogin.h"
#include "common/trace/wdbtrace.h"

namespace {

constexpr int32_t kCmdLogin = 55;
constexpr uint8_t kSendControl = 24;  // 0x18
constexpr int64_t kVermark = 0xFFFFFFFF;
constexpr int32_t kNodeMax = CLNPK_SERVER_NAME - 1;

// Keeps at most 31 characters and terminates the copy. The precision also bounds the read, so a
// source that fills its field without a NUL is not overrun.
void copyName(char (&to)[CLNPK_SERVER_NAME], const char* from) {
  std::snprintf(to, sizeof to, "%.*s", kNodeMax, from);
}

// The private key of the password block of command 55: LOGINKEY of the
// connection, else the fixed key. The caller wipes it.
void loginKey(const clientblock* cb, char* key, size_t size) {
  char section[64];
  std::snprintf(section, sizeof section, "Connection %s", cb->acServer);
  if (WdbIniStringGet("corvane.ini", section, "LOGINKEY", key, size) > 0) return;
  // The buffer is cleared in full first, so nothing the lookup may have left in it can follow the
  // fixed key. The key's length is later taken with strlen.
  explicit_bzero(key, size);
  WdbFixedLoginKey(key);
}

// The caller's fields a login attempt replaces.
struct LoginFields {
  // Pointers and sizes only, not the bytes behind them: the caller's password string and network
  // information have to stay valid through the whole fail-over loop.
  void* pvData1;
  int32_t iData1Size;
  uint8_t byControlData1;
  char* pcString3;
  uint8_t byControlString3;
  void* pvData2;
  int32_t iData2Size;
  uint8_t byControlData2;
  int64_t engine_notices;
};
LoginFields saveFields(const QueryValues* q) {
  return {q->pvData1,  q->iData1Size, q->byControlData1, q->pcString3,     q->byControlString3,
          q->pvData2, q->iData2Size, q->byControlData2, q->engine_notices};
}
void restoreFields(QueryValues* q, const LoginFields& f) {
  q->pvData1 = f.pvData1;
  q->iData1Size = f.iData1Size;
  q->byControlData1 = f.byControlData1;
  q->pcString3 = f.pcString3;
  q->byControlString3 = f.byControlString3;
  q->pvData2 = f.pvData2;
  q->iData2Size = f.iData2Size;
  q->byControlData2 = f.byControlData2;
  q->engine_notices = f.engine_notices;
}

// Claims an entry, builds the node name and connects.
int64_t RedirBefore_xgetrcpt(clientblock* cb) {
  // When no entry is free, bEntryUsed is still false, so the clean-up in RedirAfterXGetrcpt frees
  // nothing. The status is neither a load-balance answer nor a network failure, which ends the
  // fail-over at once.
  const int64_t index = CIUniqIDGet();
  if (index < 0) return RedirFail(cb, nullptr, index, REDIR_TEXT_TOO_MANY_USERS);
  cb->lUniqID = index;
  cb->bEntryUsed = true;
  cb->iConnect = 1;
  MakeNodeName(cb->stNetInfo.thisnode, index, cb->acNodeName);
  return WdbProtocolConnect(cb);
}

// A failed attempt leaves nothing claimed or open; a successful one is
// published in the table: the entry, or null with -50.
int64_t RedirAfterXGetrcpt(clientblock* cb, QueryValues* q, int64_t rc, clientblock** ppEntry) {
  *ppEntry = nullptr;
  if (rc < 0) {
    // Also reached when the connect itself failed or no entry was claimed; bEntryUsed tells
    // whether there is an entry to give back.
    WdbProtocolDisconnect(cb);
    cb->iConnect = 0;
    if (cb->bEntryUsed) RedirFreeEntry(cb->lUniqID);
    cb->bEntryUsed = false;
    return rc;
  }
  // lLong1 holds the remote server's receipt here and must be saved before it is overwritten with
  // the local one. The caller sees only the local receipt: entry 5 gives receipt 7.
  cb->lEngineReceipt = q->lLong1;
  cb->lUserReceipt = cb->lUniqID + 2;
  q->lLong1 = q->stApiCA.receipt = cb->lUserReceipt;
  q->stApiCA.lTransactionActive = cb->cSrvType;
  cb->lProtocol = WdbGetCurrentProtocol();
  cb->bEntryUsed = true;
  // Kept apart because the record is handed over to the table on the next line, while the failure
  // path still needs the index.
  const int64_t index = cb->lUniqID;
  clientblock* entry = MoveLocalEnvToGlobal(cb);
  if (!entry) {
    // Not published: the remote session is given up with the entry.
    WdbProtocolDisconnect(cb);
    RedirFreeEntry(index);
    return RedirFail(cb, q, CLNPK_RC_NO_MEMORY, CLNPK_TEXT_NO_MEMORY);
  }
  *ppEntry = entry;
  return CLNPK_OK;
}

// One attempt on cb->acServer.
int64_t ci_xgetrcpt(clientblock* cb, QueryValues* q, const LoginFields& caller, int64_t extraNotices,
                    clientblock** ppEntry) {
  RedirReadErrorLog();
  // Every attempt starts from the caller's own fields and notices, so a notice bit set by the
  // previous attempt does not carry over; the fail-over's bits are then added again.
  restoreFields(q, caller);
  q->engine_notices |= extraNotices;
  int64_t rc = RedirBefore_xgetrcpt(cb);
  uint8_t block[REDIR_PASSWORD_BLOCK];
  if (rc >= 0) {
    // Command 55 carries the node name in string 3, the other login in data block 1 with its NUL
    // counted. String 3 held the password, which is why it is read from the saved fields below.
    if (q->iCommand == kCmdLogin) {
      q->pvData1 = nullptr;
      q->iData1Size = 0;
      q->byControlData1 = 0;
      q->pcString3 = cb->acNodeName;
      q->byControlString3 = kSendControl;
    } else {
      q->pvData1 = cb->acNodeName;
      q->iData1Size = static_cast<int32_t>(std::strlen(cb->acNodeName) + 1);
      q->byControlData1 = kSendControl;
      q->pcString3 = nullptr;
      q->byControlString3 = 0;
    }
    RedirPasswordBlock(caller.pcString3, block);
    char key[260] = {};
    if (q->iCommand == kCmdLogin) {
      loginKey(cb, key, sizeof key);
      q->engine_notices |= REDIR_NOTICE_FIXED_KEY;
    } else {
      // Logins other than 55 use the connection name as the key, so it has to be the name of the
      // server being tried now, not the primary's.
      std::snprintf(key, sizeof key, "%s", cb->acServer);
    }
    // The token is set by a successful connect, so the keys can only be made after it and must be
    // made anew for each attempt.
    WdbEncryptPermute keys = WdbLoginKeys(reinterpret_cast<const char*>(cb->acSecurityToken), CLNPK_TOKEN_SIZE,
                                          key, static_cast<int64_t>(std::strlen(key)));
    int64_t size = REDIR_PASSWORD_BLOCK;
    // Scrambled in place: input and output are the same 128 bytes and share one size variable.
    WdbEncrypt(cb->bNeedToSwap, reinterpret_cast<char*>(block), &size, reinterpret_cast<char*>(block), &size, &keys);
    explicit_bzero(key, sizeof key);
    q->pvData2 = block;
    q->iData2Size = REDIR_PASSWORD_BLOCK;
    q->byControlData2 = kSendControl;
    rc = internal_xputcommand(cb, q);
    q->stApiCA.receipt = q->lLong1;
    explicit_bzero(block, sizeof block);
  }
  rc = RedirAfterXGetrcpt(cb, q, rc, ppEntry);
  // The record points at nothing of this call's.
  const int64_t notices = q->engine_notices;
  // pvData2 still points at the local block and another field at the node name in the connection
  // record, so the caller's pointers go back on success and on failure. The notices are the
  // exception and keep the attempt's value.
  restoreFields(q, caller);
  q->engine_notices = notices;
  return rc;
}

}  // namespace

// The node name is cut, never the index, so that names stay distinct per entry. A 31-character
// node with index 12 has the suffix ":12": 31 + 3 exceeds 31, so 28 characters are kept and the
// result has exactly 31.
void MakeNodeName(const char* pszThisNode, int64_t index, char* pszOut) {
  char suffix[24];
  const int n = std::snprintf(suffix, sizeof suffix, ":%lld", static_cast<long long>(index));
  const size_t node = strnlen(pszThisNode, CLNPK_SERVER_NAME);
  const size_t keep = node + static_cast<size_t>(n) > kNodeMax ? kNodeMax - static_cast<size_t>(n) : node;
  std::snprintf(pszOut, CLNPK_SERVER_NAME, "%.*s%s", static_cast<int>(keep), pszThisNode, suffix);
}

// The first 8 bytes tell the two forms apart: the mark means the current layout, anything else is
// read as the old one and converted. The caller's memory must hold the whole of its form. Null
// gives a zeroed record and so an empty server name.
void CopyNetInfoToGlobals(clientblock* cb, const void* pvNetInfo) {
  cb->stNetInfo = xnetinfo{};
  if (pvNetInfo) {
    int64_t mark = 0;
    std::memcpy(&mark, pvNetInfo, sizeof mark);
    if (mark == kVermark) {
      std::memcpy(&cb->stNetInfo, pvNetInfo, sizeof cb->stNetInfo);
    } else {
      oldnetinfo old{};
      std::memcpy(&old, pvNetInfo, sizeof old);
      cb->stNetInfo.vermark = kVermark;
      cb->stNetInfo.size = sizeof(xnetinfo);
      std::memcpy(cb->stNetInfo.server, old.server, sizeof old.server);
      std::memcpy(cb->stNetInfo.thisnode, old.thisnode, sizeof old.thisnode);
      cb->stNetInfo.ninterrupt = old.ninterrupt;
      cb->stNetInfo.timeout = old.timeout;
      cb->stNetInfo.protoflags = WdbGetCurrentProtocol();
    }
  }
  // The names were copied as raw bytes and may fill their fields; they are terminated before being
  // used as strings.
  cb->stNetInfo.server[sizeof cb->stNetInfo.server - 1] = 0;
  cb->stNetInfo.thisnode[sizeof cb->stNetInfo.thisnode - 1] = 0;
  cb->uiMaxrbuf = REDIR_PACKET_BUFFER;
  copyName(cb->acServer, cb->stNetInfo.server);
}

// Bytes behind the password keep their own index as value: "abc" gives a, b, c, 0, 4, 5 and so on
// up to 127. A password of 128 or more characters fills the block without a terminator; null
// counts as empty.
void RedirPasswordBlock(const char* pszPassword, uint8_t block[REDIR_PASSWORD_BLOCK]) {
  for (int32_t i = 0; i < REDIR_PASSWORD_BLOCK; ++i) block[i] = static_cast<uint8_t>(i);
  const size_t n = pszPassword ? strnlen(pszPassword, REDIR_PASSWORD_BLOCK) : 0;
  std::memcpy(block, pszPassword ? pszPassword : "", n);
  if (n < REDIR_PASSWORD_BLOCK) block[n] = 0;
}

// Loops over servers until a login succeeds, fails for a reason other than load balancing or the
// network, or the final attempt is over. cb->acServer changes with each try, while primary keeps
// the name first asked for.
int64_t internal_initgetrcpt(clientblock* cb, QueryValues* q, clientblock** ppEntry) {
  *ppEntry = nullptr;
  CopyNetInfoToGlobals(cb, q->pvData1);
  char primary[CLNPK_SERVER_NAME];
  copyName(primary, cb->acServer);
  const LoginFields caller = saveFields(q);
  const uint64_t level = WdbClientTraceLevel();
  bool listLoaded = false, listFailed = false, final = false, retriedPrimary = false;
  int64_t extra = 0;  // notices the fail-over adds
  int64_t rc = 0;
  for (;;) {
    // Describes one attempt only: left over from an earlier server, it would make a refused login
    // look like a network failure and go on to the next server.
    cb->bCommsFailureConnect = false;
    WdbTrace(level, WDBTRACE_DETL, "Clntpk", "InitGetRcpt", "Login to server %s, command %d%s", cb->acServer,
             q->iCommand, final ? ", final attempt" : "");
    rc = ci_xgetrcpt(cb, q, caller, extra, ppEntry);
    // Leaves before cb is looked at again, since a successful login has moved the record into its
    // table entry.
    if (rc >= 0) break;
    const bool balance = rc == REDIR_RC_LOAD_BALANCE;
    const bool network = cb->bCommsFailureConnect;
    WdbTrace(level, WDBTRACE_ERRS, "Clntpk", "InitGetRcpt", "Login to server %s failed with %lld%s", cb->acServer,
             static_cast<long long>(rc), network ? " (network)" : "");
    if ((!balance && !network) || final) break;
    // The failed attempt closed its connection: no quit-receipt can travel.
    if (!listLoaded && !listFailed) (LoadServerList(primary) == CLNPK_OK ? listLoaded : listFailed) = true;
    // Without a list only the primary is tried. A network failure earns one retry and a second one
    // ends the loop; a load-balance answer leads to a final attempt asking for no balancing. That
    // makes three attempts at most.
    if (!listLoaded) {
      if (!balance && retriedPrimary) break;
      retriedPrimary = true;
      if (balance) {
        final = true;
        extra |= REDIR_NOTICE_NO_BALANCE;
      }
      copyName(cb->acServer, primary);
      continue;
    }
    // Marked before the next name is asked for, so the list runs out and the loop ends. Load
    // balancing picks at random, a network failure goes in order.
    MarkServerAsTried(cb->acServer);
    char next[CLNPK_SERVER_NAME] = {};
    if (GetNextServer(primary, next, balance ? 1 : 2) == CLNPK_NEXT_SERVER) {
      copyName(cb->acServer, next);
      continue;
    }
    // Every server was tried: one last login goes to the hot server, and its result stands
    // whatever it is.
    final = true;
    extra |= REDIR_NOTICE_NO_BALANCE;
    char hot[CLNPK_SERVER_NAME];
    GetHotServer(primary, hot);
    copyName(cb->acServer, hot);
  }
  return rc < 0 ? rc : CLNPK_OK;
}

// The request is built in a record of its own, so the caller's gets back only the row count,
// sNumber and lLong1. The table entry and its query slots are not freed in this function.
int64_t ci_xqutrcpt(clientblock* cb, QueryValues* pstQV, bool bLogout) {
  QueryValues q;
  if (bLogout) {
    Setup_EngApiLogout(&q, cb->lEngineReceipt);
  } else {
    Setup_EngApiQutrcpt(&q, cb->lEngineReceipt);
  }
  q.stApiCA = pstQV->stApiCA;
  // Must follow the copy above, which replaces the whole communication area, receipt included.
  q.stApiCA.receipt = cb->lUserReceipt;
  int64_t rc = internal_xputcommand(cb, &q);
  pstQV->stApiCA.lRowCount = q.stApiCA.lRowCount;
  pstQV->stApiCA.sNumber = q.stApiCA.sNumber;
  pstQV->lLong1 = q.lLong1;
  WdbTrace(WdbClientTraceLevel(), WDBTRACE_DETL, "Clntpk", "QutRcpt", "%s of receipt %lld: %lld",
           bLogout ? "Logout" : "Quit receipt", static_cast<long long>(cb->lUserReceipt), static_cast<long long>(rc));
  cb->iConnect = cb->iConnect > 0 ? cb->iConnect - 1 : 0;
  // The connection is closed even when the request failed. A failed close replaces the request's
  // status; otherwise that status is returned, negative or not.
  const int64_t closed = WdbProtocolDisconnect(cb);
  if (closed < 0) rc = closed;
  return rc;
}
