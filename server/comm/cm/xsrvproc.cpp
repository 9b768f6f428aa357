// The requests of a connection: decoding a packet, the commands the
// connection thread serves itself (login, logout, cancel) from sub-requests
// it hands to engine threads, the data blocks some commands need, the
// notices of older clients, the SHUTDOWN result and the reply.
#include <algorithm>
#include <strings.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "server/comm/cm/cm.h"
#include "server/jastrel/api/api.h"
#include "server/jastrel/session/security/intrcpt.h"
#include "server/lib/cosi/wdbini.h"
#include "common/encrypt/wdbencrypt.h"
#include "common/encrypt/wdblogin.h"
#include "common/trace/tracedump.h"
#include "server/lib/wdbu/xpicture.h"

char x_szConnectionName[32] = {};
std::atomic<int32_t> x_bPciMode{0};
int64_t x_lShutDownCountDown = 0;
char* x_pszChangeFile = nullptr;
std::atomic<int32_t> x_lResetTime{0};
std::atomic<int64_t> g_lGblExit{0};
std::atomic<int32_t> g_bGblMemoryAllocated{0};
std::atomic<int64_t> x_lLoginTimeoutMs{30000};
std::atomic<int64_t> x_lLoginFailDelayMs{250};
std::atomic<int32_t> x_bClearLoginRefused{0};

namespace {

constexpr const char* kTextInvalidReceipt = "Invalid receipt. (Should register first)";
constexpr const char* kTextNotServed = "Command not served on a connection.";
constexpr const char* kTextNoRequest = "Undefined query identifier or database not open.";

std::atomic<CmDbLockedFn> g_dbLocked{nullptr};
std::atomic<CmInterruptFn> g_interrupt{nullptr};

// A halted request's engine work: an interrupt can land just before the
// engine's next operation clears it, so it is given again while the mark
// stands, for at most kInterruptRounds * kInterruptStepMs.
constexpr int kInterruptRounds = 30;
constexpr int kInterruptStepMs = 50;
bool marked(const ThreadInfo* t) {
  const int32_t s = CmGet(t->iUserState);
  return s == 2 || s == 3;
}
void interruptUntilHonoured(ThreadInfo* t) {
  CmInterruptFn fn = g_interrupt.load();
  if (!fn) return;
  for (int round = 0; round < kInterruptRounds && marked(t); ++round) {
    fn(t);
    std::this_thread::sleep_for(std::chrono::milliseconds(kInterruptStepMs));
  }
}

uint64_t traceLevel() { return x_ulGeneralTraceLevel.load(std::memory_order_relaxed); }

#define CM_INFO(place, ...) WdbTrace(traceLevel(), WDBTRACE_INFO, "CommsX", place, __VA_ARGS__)

// The descriptor areas are followed only inside the packet and the decoded
// space: a handler may leave markers or its own memory in their variables.
void dump(const char* banner, const QueryValues* q, const CmRequestWire* wire, const CmDecodeSpace* space) {
  if (!(traceLevel() & CM_TRACE_DUMP)) return;
  WdbTrace(traceLevel(), CM_TRACE_DUMP, "CommsX", "GenCom", "%s", banner);
  const TraceDumpOwned owned{{{wire->packet, static_cast<size_t>(std::max<int64_t>(wire->length, 0))},
                              {space->start, static_cast<size_t>(std::max<int64_t>(space->size, 0))}}};
  DumpQueryValues(q, "CommsX", &owned);
}

// A sub-request of the connection thread for the slot's session.
QueryValues subRequest(const CmUser* u, int32_t iCommand, int64_t lReceipt) {
  QueryValues s;
  std::memset(&s, 0, sizeof s);
  s.iStructVersion = 4;
  s.iQueryId = s.iRealQueryId = CM_NO_QUERY;
  s.iCommand = iCommand;
  s.stApiCA.lServerId = 1;
  s.stApiCA.lThreadId = u->iArrayIndex;
  s.stApiCA.receipt = lReceipt;
  return s;
}

int64_t fail(QueryValues* q, int64_t rc, const char* text) {
  CmFailRequest(q, static_cast<int32_t>(rc), text);
  return rc;
}

bool hasText(const char* s) { return s && s[0]; }

// ---------------------------------------------------------------- password blocks
// The private key of the password blocks, into key (wiped by the caller).
void privateKey(char* key, size_t size, int64_t notices) {
  if ((notices & CM_NOTICE_FIXED_KEY) && !x_bPciMode.load()) {
    char section[64];
    std::snprintf(section, sizeof section, "Connection %s", x_szConnectionName);
    if (WdbIniStringGet("corvane.ini", section, "LOGINKEY", key, size) > 0) return;
    explicit_bzero(key, size);
    WdbFixedLoginKey(key);
    return;
  }
  std::snprintf(key, size, "%s", x_szConnectionName);
}

// The deciphered blocks of a login, NUL-terminated; wiped at the end.
struct Blocks {
  char text[3][CM_PASSWORD_BLOCK + 1] = {};
  ~Blocks() { explicit_bzero(text, sizeof text); }
};

// Deciphers `count` blocks of data block 2 in place and copies them out; the
// blocks in the packet are wiped after the copy.
void decipher(const CmUser* u, QueryValues* q, int count, Blocks* out) {
  char key[260] = {};
  privateKey(key, sizeof key, q->engine_notices);
  WdbEncryptPermute keys = WdbLoginKeys(u->acSecurityToken, WDB_TOKEN_LEN, key, static_cast<int64_t>(strlen(key)));
  auto* data = static_cast<char*>(q->pvData2);
  for (int i = 0; i < count; ++i) {
    char* block = data + i * CM_PASSWORD_BLOCK;
    int64_t n = CM_PASSWORD_BLOCK;
    WdbDecrypt(block, &n, block, &n, &keys);
    std::memcpy(out->text[i], block, CM_PASSWORD_BLOCK);
    out->text[i][CM_PASSWORD_BLOCK] = 0;
    explicit_bzero(block, CM_PASSWORD_BLOCK);
  }
  explicit_bzero(key, sizeof key);
}

// ---------------------------------------------------------------- login record
// The texts of a login record, owned here.
struct LoginTexts {
  std::string user, user2, domain, realm;
};

void cutUsers(const QueryValues* q, LoginTexts* t) {
  std::string user = q->pcString2 ? q->pcString2 : "";
  const int64_t notices = q->engine_notices;
  size_t quote = user.find('"');
  if ((notices & CM_NOTICE_SECOND_USER) && quote != std::string::npos) {
    std::string rest = user.substr(quote + 1);
    user.resize(quote);
    std::string* tail = (notices & CM_NOTICE_DOMAIN) ? &t->domain : (notices & CM_NOTICE_REALM) ? &t->realm : nullptr;
    size_t next = rest.find('"');
    if (next != std::string::npos) {
      t->user2 = rest.substr(0, next);
      if (tail) *tail = rest.substr(next + 1);
    } else {
      *(tail ? tail : &t->user2) = rest;
    }
  }
  t->user = user;
  if ((notices & CM_NOTICE_OS_USER) && q->pcString3) {
    if (const char* at = std::strchr(q->pcString3, '"')) t->domain = at + 1;
  }
}

char* textOrNull(std::string& s) { return s.empty() ? nullptr : s.data(); }

void nodeName(mpasswd* pw, const char* text, size_t max) {
  std::memset(pw->nodename, 0, sizeof pw->nodename);
  size_t n = text ? strnlen(text, max) : 0;
  if (n > sizeof pw->nodename - 1) n = sizeof pw->nodename - 1;
  if (n) std::memcpy(pw->nodename, text, n);
  // A node text may carry a domain after a double quote.
  if (char* quote = std::strchr(pw->nodename, '"')) *quote = 0;
}

// Gives the sub-request's failure to the client's request.
int64_t takeFailure(QueryValues* q, const QueryValues& s) {
  std::memcpy(q->stApiCA.acHardError, s.stApiCA.acHardError, sizeof q->stApiCA.acHardError);
  q->iReturnCode = s.iReturnCode;
  return s.iReturnCode;
}

// The status record of a login: time zone and the pictures of data block 1.
void loginStatus(const QueryValues* q, statinfo* st) {
  std::memset(st, 0, sizeof *st);
  st->statflg = 1;
  st->precision = 2;
  st->size = sizeof(statinfo);
  st->timezone = q->iInteger1;
  st->defdate = 2;
  st->deftime = 2;
  st->p_date[0] = 4;
  st->p_time[0] = 7;
  if (!q->pvData1 || q->iData1Size <= 0) return;
  std::string text(static_cast<const char*>(q->pvData1),
                   strnlen(static_cast<const char*>(q->pvData1), static_cast<size_t>(q->iData1Size)));
  size_t lf = text.find('\n');
  std::string date = text.substr(0, lf), time = lf == std::string::npos ? "" : text.substr(lf + 1);
  uint16_t pic[8];
  if (!date.empty() && date.size() < 256 && xparsepic(date.data(), 4, pic) >= 0) {
    std::memcpy(st->p_date, pic, sizeof pic);
    st->defdate = 4;
  }
  if (!time.empty() && time.size() < 256 && xparsepic(time.data(), 7, pic) >= 0) {
    std::memcpy(st->p_time, pic, sizeof pic);
    st->deftime = 4;
  }
}

// Undoes a login that got its receipt: quit receipt, slot neutral.
void undoLogin(CmUser* u, QueryValues* q, int64_t lReceipt) {
  QueryValues quit = subRequest(u, 9, lReceipt);
  quit.stApiCA = q->stApiCA;
  quit.stApiCA.receipt = lReceipt;
  quit.lLong1 = lReceipt;
  GiveToEngineThread(&quit, u);
  CmDeRegisterUser(u);
  CmSet(u->bIssuedLogoff, 1);
  q->stApiCA.receipt = 0;
  q->lLong1 = 0;
}

// The failure text of a status or open step.
int64_t stepFailure(CmUser* u, QueryValues* q, const QueryValues& s, int64_t lReceipt, const char* fallback) {
  int64_t rc = s.iReturnCode;
  takeFailure(q, s);
  if (rc == -10 || rc == -16 || rc == -22 || rc == -50 || rc == -95) return rc;
  if (!hasText(q->stApiCA.acHardError)) {
    if (fallback) {
      CmSetHardError(q, fallback);
    } else {
      int32_t room = s.stApiCA.sNumber > 0 ? s.stApiCA.sNumber : 1;
      QueryValues c = subRequest(u, 18, lReceipt);
      c.stApiCA.sNumber = static_cast<int16_t>(room);
      int64_t crc = GiveToEngineThread(&c, u);
      CmCondSource conds = CmCondsOverDiag(crc >= 0 ? static_cast<const diagHeader*>(c.pvData1) : nullptr,
                                           static_cast<int32_t>(crc));
      CmCondView first{};
      if (conds.count > 0) conds.at(conds.context, 0, &first);
      if (conds.count > 0 && hasText(first.sqlstate)) {
        char text[160];
        std::snprintf(text, sizeof text, "Error state %s.  %s", first.sqlstate, first.texts[13] ? first.texts[13] : "");
        CmSetHardError(q, text);
      } else {
        CmSetHardError(q, "Cannot open database");
      }
    }
  }
  q->iReturnCode = static_cast<int32_t>(CM_RC_OPEN_FAILED);
  return CM_RC_OPEN_FAILED;
}

// A login the load balancer does not admit (unless the client asked with
// notice 0x04 not to be refused): receipt 0 and -380.
bool refusedByBalance(QueryValues* q) {
  if (!x_bLoadBalanceActive.load() || (q->engine_notices & CM_NOTICE_NO_BALANCE) || LoadBalanceServer() == 1)
    return false;
  q->stApiCA.receipt = 0;
  fail(q, CM_RC_LOAD_BALANCE, "The Server has rejected connection due to load balance requirements.");
  return true;
}

// The login of command 55.
int64_t login55(CmUser* u, QueryValues* q, int64_t ulSession, int64_t ulProtocol) {
  LoginTexts t;
  cutUsers(q, &t);
  mpasswd pw{};
  pw.username = textOrNull(t.user);
  pw.username2 = textOrNull(t.user2);
  pw.domain = textOrNull(t.domain);
  pw.realm = textOrNull(t.realm);
  nodeName(&pw, q->pcString3, 31);
  const bool marker = q->lLong1 == SEC_INTERNAL_LOGIN_MARKER;
  pw.receipt = marker ? SEC_INTERNAL_LOGIN_MARKER : 0;
  pw.protocol = ulProtocol;
  pw.session = ulSession;
  pw.bGetUID = (q->engine_notices & CM_NOTICE_OS_USER) ? 1 : 0;

  Blocks blocks;
  int64_t bytes = q->pvData2 ? q->iData2Size : 0;
  const bool keyCode = (q->engine_notices & CM_NOTICE_KEY_CODE) != 0;
  if (bytes > 0 && bytes % CM_PASSWORD_BLOCK == 0) {
    int count = 1;
    int64_t left = bytes - CM_PASSWORD_BLOCK;
    if (left > 0) ++count, left -= CM_PASSWORD_BLOCK;
    const bool third = count == 2 && left == CM_PASSWORD_BLOCK && keyCode;
    if (third) ++count;
    decipher(u, q, count, &blocks);
    pw.password = blocks.text[0];
    if (count >= 2) {
      if (count == 2 && keyCode)
        pw.keycode = blocks.text[1];
      else
        pw.password2 = blocks.text[1];
    }
    if (count == 3) pw.keycode = blocks.text[2];
  }

  if (refusedByBalance(q)) return CM_RC_LOAD_BALANCE;

  QueryValues r = subRequest(u, 6, 0);
  r.pvData1 = &pw;
  r.iData1Size = static_cast<int32_t>(sizeof pw);
  r.pcString2 = pw.username;
  r.lLong1 = pw.receipt;
  r.stApiCA.sBulkFlag = marker ? CM_BULK_LOAD_FLAG : q->stApiCA.sBulkFlag;
  int64_t rc = GiveToEngineThread(&r, u);
  if (rc < 0) {
    q->stApiCA.receipt = 0;
    return takeFailure(q, r);
  }
  const int64_t lReceipt = pw.receipt;
  q->stApiCA.receipt = lReceipt;
  q->stApiCA.pszPriority = r.stApiCA.pszPriority;
  q->stApiCA.sBulkFlag = r.stApiCA.sBulkFlag;
  CmRegisterUser(u, &pw, r.stApiCA.pszPriority);
  const QueryValues* last = &r;

  statinfo st;
  QueryValues s = subRequest(u, 20, lReceipt);
  if (q->iInteger1 != 0 || (q->pvData1 && q->iData1Size > 0)) {
    loginStatus(q, &st);
    s.pvData1 = &st;
    s.iData1Size = s.iInteger1 = static_cast<int32_t>(sizeof st);
    if (GiveToEngineThread(&s, u) < 0) {
      stepFailure(u, q, s, lReceipt, "Invalid picture");
      undoLogin(u, q, lReceipt);
      return q->iReturnCode;
    }
    last = &s;
  }
  static char empty[] = "";
  QueryValues o = subRequest(u, 3, lReceipt);
  o.pcString1 = q->pcString1;
  o.pcString2 = empty;
  if (GiveToEngineThread(&o, u) < 0) {
    stepFailure(u, q, o, lReceipt, nullptr);
    undoLogin(u, q, lReceipt);
    return q->iReturnCode;
  }
  last = &o;
  q->lLong1 = lReceipt;
  q->stApiCA.pszCommandFunction = last->stApiCA.pszCommandFunction;
  q->stApiCA.lCommandFunctionCode = last->stApiCA.lCommandFunctionCode;
  q->stApiCA.lTransactionActive = last->stApiCA.lTransactionActive;
  q->iReturnCode = o.iReturnCode;
  return o.iReturnCode;
}

// The older login (command 6). The long argument is 0, the internal login
// marker or, for a column-load connection, a live receipt of the same user;
// the internal receipt never comes from the network.
int64_t login6(CmUser* u, QueryValues* q, int64_t ulSession, int64_t ulProtocol) {
  const int64_t given = q->lLong1;
  if (given != 0 && SecIsInternalReceipt(given)) {
    char text[128];
    std::snprintf(text, sizeof text, "Logging into Server '%s' requires security on at user node.",
                  x_szConnectionName);
    q->lLong1 = 0;
    return fail(q, CM_RC_INTERNAL_RECEIPT, text);
  }
  const char* user = q->pcString2 ? q->pcString2 : "";
  bool columnLoad = false;
  if (given != 0 && given != SEC_INTERNAL_LOGIN_MARKER) {
    CmListGuard g;
    CmUser* other = nullptr;
    columnLoad = GetCmUserByReceipt(&other, given, 1) && other != u && CmGet(other->bOccupied) &&
                 other->lReceipt != 0 && strcasecmp(other->acUserName, user) == 0;
  }
  if (given != 0 && given != SEC_INTERNAL_LOGIN_MARKER && !columnLoad) {
    q->lLong1 = 0;
    return fail(q, CM_RC_INVALID_RECEIPT, kTextInvalidReceipt);
  }

  mpasswd pw{};
  pw.username = const_cast<char*>(user);
  // A column-load connection logs in afresh: the engine verifies the password.
  pw.receipt = columnLoad ? 0 : given;
  pw.protocol = ulProtocol;
  pw.session = ulSession;
  nodeName(&pw, static_cast<const char*>(q->pvData1), q->pvData1 && q->iData1Size > 0 ? q->iData1Size : 0);
  Blocks blocks;
  if (q->pvData2 && q->iData2Size >= CM_PASSWORD_BLOCK) {
    decipher(u, q, 1, &blocks);
    pw.password = blocks.text[0];
  }
  if (refusedByBalance(q)) return CM_RC_LOAD_BALANCE;

  void* pvData1 = q->pvData1;
  int32_t iData1Size = q->iData1Size;
  q->pvData1 = &pw;
  q->iData1Size = static_cast<int32_t>(sizeof pw);
  if (given == SEC_INTERNAL_LOGIN_MARKER) q->stApiCA.sBulkFlag = CM_BULK_LOAD_FLAG;
  int64_t rc = GiveToEngineThread(q, u);
  q->pvData1 = pvData1;
  q->iData1Size = iData1Size;
  if (rc < 0) {
    q->lLong1 = q->stApiCA.receipt = 0;
    if (columnLoad) return fail(q, CM_RC_INVALID_RECEIPT, kTextInvalidReceipt);
    return rc;
  }
  {
    // Only a verified login ends the other session of its name and node.
    CmListGuard g;
    int64_t lOther = 0;
    if (!columnLoad && CmUserAtNodeRegistered(&pw, &lOther, 1)) {
      CmUser* other = nullptr;
      if (GetCmUserByReceipt(&other, lOther, 1) && other != u) CmLogoutUser(lOther, 1);
    }
    CmRegisterUser(u, &pw, q->stApiCA.pszPriority);
  }
  q->lLong1 = q->stApiCA.receipt = pw.receipt;
  return rc;
}

// ---------------------------------------------------------------- data blocks per command
// What a request's data blocks become for the time of the run, and back.
struct Prepared {
  void* pvData1 = nullptr;
  void* pvData2 = nullptr;
  int32_t iData1Size = 0, iData2Size = 0, iInteger1 = 0;
  bool restore = false;
  std::vector<uint8_t> area;           // command 11
  CmCondSource condSource{};  // command 18
  statinfo status{};                   // commands 19, 20
  uint8_t wire[CM_STATUS_WIRE_SIZE] = {};
  bool wireStatus = false;
};

// False when the request is refused (the record holds the reply).
bool prepare(CmUser* u, QueryValues* q, Prepared* p) {
  p->pvData1 = q->pvData1;
  p->pvData2 = q->pvData2;
  p->iData1Size = q->iData1Size;
  p->iData2Size = q->iData2Size;
  p->iInteger1 = q->iInteger1;
  switch (q->iCommand) {
    case 11: {
      int64_t n = q->iData1Size;
      if (n < 0 || n > CM_MAX_REPLY) {
        fail(q, CM_RC_TOO_LARGE, CM_TEXT_TOO_LARGE);
        return false;
      }
      p->area.assign(static_cast<size_t>(n), 0);
      q->pvData1 = p->area.data();
      return true;
    }
    case 18:
      // The SQL layer hands its diagnostics header back in the block.
      q->pvData1 = nullptr;
      q->iData1Size = 0;
      q->stApiCA.sNumber = CM_MAX_CONDITIONS;
      p->restore = true;
      return true;
    case 19:
      p->wireStatus = q->iData1Size == CM_STATUS_WIRE_SIZE;
      p->status.size = p->wireStatus ? static_cast<int64_t>(sizeof(statinfo)) : q->iData1Size;
      if (p->status.size < 0 || p->status.size > static_cast<int64_t>(sizeof(statinfo)))
        p->status.size = sizeof(statinfo);
      q->pvData1 = &p->status;
      q->iData1Size = q->iInteger1 = static_cast<int32_t>(p->status.size);
      return true;
    case 20:
      if (q->pvData1 && q->iData1Size == CM_STATUS_WIRE_SIZE) {
        CmStatusFromWire(static_cast<const uint8_t*>(q->pvData1), &p->status);
        q->pvData1 = &p->status;
        q->iData1Size = q->iInteger1 = static_cast<int32_t>(sizeof(statinfo));
        p->restore = true;
      }
      return true;
    case 48:
    case 49:
    case 50:
    case 51:
      q->iInteger1 = static_cast<int32_t>(u->sClientV1);
      return true;
    case 58:
      q->pvData1 = reinterpret_cast<void*>(&xSuperFetch);
      q->pvData2 = u;
      p->restore = true;
      return true;
    default:
      return true;
  }
}

void finish(QueryValues* q, Prepared* p, CmReplyLists* lists) {
  switch (q->iCommand) {
    case 18:
      p->condSource = CmCondsOverDiag(q->iReturnCode >= 0 ? static_cast<const diagHeader*>(q->pvData1) : nullptr,
                                      q->iInteger1);
      lists->conditions = &p->condSource;
      break;
    case 19:
      if (p->wireStatus) {
        CmStatusToWire(&p->status, p->wire);
        q->pvData1 = p->wire;
        q->iData1Size = CM_STATUS_WIRE_SIZE;
      }
      break;
    default:
      break;
  }
  if (p->restore) {
    q->pvData1 = p->pvData1;
    q->pvData2 = p->pvData2;
    q->iData1Size = p->iData1Size;
    q->iData2Size = p->iData2Size;
    if (q->iCommand == 20) q->iInteger1 = p->iInteger1;
  }
}

// The notice word as an older client knows it.
void oldNotices(QueryValues* q) {
  int64_t w = q->stApiCA.lTransactionActive;
  const bool login = q->iCommand == 55 || q->iCommand == 6;
  int64_t second = (w >> 8) & 0xFF;
  if (login && second == 1) {
    w = 101;
  } else if (login && second == 2) {
    w = 102;
  } else {
    w &= 0xFF;
    if (w >= 8 && w <= 12) w = 6;
  }
  q->stApiCA.lTransactionActive = w;
}

bool dbLockedByOther(const CmUser* u) {
  if (u->bForcedExclusive) return false;
  for (int64_t i = 0; i < g_iMaxNumUsersInCmUserChunks; ++i) {
    const CmUser* p = x_papstCmUser[i];
    if (p != u && CmGet(p->bOccupied) && p->bForcedExclusive) return true;
  }
  CmDbLockedFn fn = g_dbLocked.load();
  return fn && fn(u->lReceipt);
}

// The SHUTDOWN result: the mode taken, or the request refused.
int64_t shutdownResult(CmUser* u, QueryValues* q) {
  {
    CmListGuard g;
    if (x_iCmShutDownType.load() != 0) {
      CmSetHardError(q, "Shutdown already activated");
      return CM_RC_SHUTDOWN_REFUSED;
    }
    if (dbLockedByOther(u)) {
      CmSetHardError(q, "Database is locked");
      return CM_RC_SHUTDOWN_REFUSED;
    }
    x_iCmShutDownType = q->iInteger1;
    x_lShutDownCountDown = q->lLong1;
    std::free(x_pszChangeFile);
    // KEEP CHANGE without a name gives an empty text, which still keeps the
    // changes (under the default name): only no text means none.
    x_pszChangeFile = q->pcString1 ? strdup(q->pcString1) : nullptr;
  }
  CheckForServerShutDown(u, q, &q->stApiCA);
  int64_t rc = q->iReturnCode;
  if (g_lGblExit.load() < 0) rc = g_lGblExit.load();
  else if (hasText(q->stApiCA.acHardError)) rc = -1;
  return rc;
}

bool growSend(CmSendBuffer* b, int64_t size) {
  auto* u = static_cast<CmUser*>(b->context);
  if (GrowBuffer(&u->packetSend.pbyAddr, &u->packetSend.ulMax, size, __FILE__, __LINE__) < 0) return false;
  b->data = u->packetSend.pbyAddr;
  b->capacity = u->packetSend.ulMax;
  return true;
}

// The free space after the packet, from an 8-aligned offset.
CmDecodeSpace spaceAfter(CmUser* u, const CmRequestWire& wire) {
  int64_t at = (wire.length + 7) / 8 * 8;
  if (at > u->packetRecv.ulMax) at = u->packetRecv.ulMax;
  return CmDecodeSpace{u->packetRecv.pbyAddr + at, u->packetRecv.ulMax - at, 0, {nullptr, nullptr}};
}

int64_t packReply(CmUser* u, QueryValues* q, int32_t version, const CmReplyLists* lists) {
  CmSendBuffer out{u->packetSend.pbyAddr, u->packetSend.ulMax, u, growSend};
  int64_t n = packputcommand(q, q->iReturnCode, version, lists, &out);
  u->packetSend.ulLen = n > 0 ? n : 0;
  return q->iReturnCode;
}

bool servedBeforeLogin(int32_t iCommand) { return iCommand == 6 || iCommand == 55 || iCommand == 57; }

void refusalDelay() {
  const int64_t ms = x_lLoginFailDelayMs.load();
  if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// Under the table lock: the slot a cancel may reach, or null. Every slot is
// looked at whatever matches, so a refused cancel of a live receipt takes
// the time of an unknown one. The cancel path of the client library is a
// second connection from the session's host, not logged in; a session may
// name itself. Every local user shares the loopback's address: there the
// two client ends must belong to one operating-system user as well.
CmUser* cancelTarget(const CmUser* canceller, int64_t lReceipt) {
  CmUser* found = nullptr;
  const int64_t wanted = lReceipt & CM_RECEIPT_MASK;
  for (int64_t i = 0; i < g_iMaxNumUsersInCmUserChunks; ++i) {
    CmUser* p = x_papstCmUser[i];
    const bool match = wanted != 0 && (p->lReceipt & CM_RECEIPT_MASK) == wanted;
    if (match && !found) found = p;
  }
  if (!canceller) return found;
  const CmUser* against = found ? found : canceller;
  const bool sameOwner = canceller->lPeerOwner == against->lPeerOwner &&
                         (canceller->lPeerOwner >= 0 || !CmIsLoopbackAddress(canceller->acPeerAddress));
  const bool samePeer = std::strcmp(canceller->acPeerAddress, against->acPeerAddress) == 0 && sameOwner &&
                        against->ulProtocol != CM_PROTOCOL_INPROCESS;
  const bool allowed = canceller->lReceipt != 0 ? found && canceller->lReceipt == found->lReceipt : samePeer;
  return found && allowed ? found : nullptr;
}

}  // namespace

void CmResetConnectionStateForTest() {
  std::memset(x_szConnectionName, 0, sizeof x_szConnectionName);
  x_bPciMode = 0;
  x_lShutDownCountDown = 0;
  std::free(x_pszChangeFile);
  x_pszChangeFile = nullptr;
  x_lResetTime = 0;
  g_lGblExit = 0;
  g_bGblMemoryAllocated = 0;
  g_dbLocked = nullptr;
  x_lLoginTimeoutMs = 30000;
  x_lLoginFailDelayMs = 250;
  x_bClearLoginRefused = 0;
}

void CmSetDbLockedHook(CmDbLockedFn fn) { g_dbLocked = fn; }
void CmSetInterruptHook(CmInterruptFn fn) { g_interrupt = fn; }

// ---------------------------------------------------------------- status block
namespace {

// A field of the 720-byte form: 16-bit words (count of them) or bytes.
struct StatusField {
  int16_t wire;
  size_t server;
  int16_t count;
  bool bytes;
  bool words;  // 16-bit words on both sides (the pictures)
};
const StatusField kStatusFields[] = {
    {12, offsetof(statinfo, precision), 1, false, false},
    {14, offsetof(statinfo, auditon), 1, false, false},
    {16, offsetof(statinfo, flogon), 1, false, false},
    {19, offsetof(statinfo, syspath), 130, true, false},
    {149, offsetof(statinfo, tmpath), 130, true, false},
    {280, offsetof(statinfo, ilevel), 1, false, false},
    {282, offsetof(statinfo, autocom), 1, false, false},
    {284, offsetof(statinfo, time_out), 1, false, false},
    {290, offsetof(statinfo, ebcdic), 1, false, false},
    {292, offsetof(statinfo, compatflg), 1, false, false},
    {294, offsetof(statinfo, defdate), 1, false, false},
    {296, offsetof(statinfo, deftime), 1, false, false},
    {298, offsetof(statinfo, sortarray), 256, true, false},
    {554, offsetof(statinfo, timezone), 1, false, false},
    {556, offsetof(statinfo, p_date), 8, false, true},
    {572, offsetof(statinfo, p_time), 8, false, true},
    {590, offsetof(statinfo, acSystemAuthId), 129, true, false},
};
constexpr int16_t kStatusWireSizeAt = 286;

}  // namespace

void CmStatusFromWire(const uint8_t* pbyWire, statinfo* pstStatus) {
  std::memset(pstStatus, 0, sizeof *pstStatus);
  auto* s = reinterpret_cast<uint8_t*>(pstStatus);
  for (const StatusField& f : kStatusFields) {
    if (f.bytes) {
      std::memcpy(s + f.server, pbyWire + f.wire, static_cast<size_t>(f.count));
      continue;
    }
    for (int i = 0; i < f.count; ++i) {
      int16_t v;
      std::memcpy(&v, pbyWire + f.wire + 2 * i, 2);
      if (f.words) {
        std::memcpy(s + f.server + 2 * i, &v, 2);
      } else {
        int64_t w = v;
        std::memcpy(s + f.server, &w, 8);
      }
    }
  }
  pstStatus->acSystemAuthId[128] = 0;
  pstStatus->size = sizeof(statinfo);
}

void CmStatusToWire(const statinfo* pstStatus, uint8_t* pbyWire) {
  std::memset(pbyWire, 0, CM_STATUS_WIRE_SIZE);
  const auto* s = reinterpret_cast<const uint8_t*>(pstStatus);
  for (const StatusField& f : kStatusFields) {
    if (f.bytes) {
      std::memcpy(pbyWire + f.wire, s + f.server, static_cast<size_t>(f.count));
      continue;
    }
    for (int i = 0; i < f.count; ++i) {
      int16_t v;
      if (f.words) {
        std::memcpy(&v, s + f.server + 2 * i, 2);
      } else {
        int64_t w;
        std::memcpy(&w, s + f.server, 8);
        v = static_cast<int16_t>(w);
      }
      std::memcpy(pbyWire + f.wire + 2 * i, &v, 2);
    }
  }
  int16_t size = CM_STATUS_WIRE_SIZE;
  std::memcpy(pbyWire + kStatusWireSizeAt, &size, 2);
}

// ---------------------------------------------------------------- entry
int64_t CMEngineEntry(CmUser* pstCmUser) {
  CmUser* u = pstCmUser;
  const int32_t version = static_cast<int32_t>(u->cClientVersion);
  QueryValues q;
  std::memset(&q, 0, sizeof q);
  CmRequestWire wire{};
  if (DePkFixedPart(&q, &wire, u->packetRecv.pbyAddr, u->ulRecvPacketLen, version) < 0)
    return packReply(u, &q, version, nullptr);
  CmDecodeSpace space = spaceAfter(u, wire);
  return xprocess(u, u->iArrayIndex, CmGet(u->ulSession), u->ulProtocol, version, &q, &wire, &space);
}

int64_t xprocess(CmUser* pstCmUser, int64_t iSlot, int64_t ulSession, int64_t ulProtocol, int32_t iVersion,
                 QueryValues* q, CmRequestWire* wire, CmDecodeSpace* space) {
  CmUser* u = pstCmUser;
  int32_t drc = 0;
  for (int64_t attempt = 1;; ++attempt) {
    drc = unpackxputu_i(q, wire, space);
    if (drc != CM_RC_TOO_LARGE) break;
    // A client names output areas of any size: the buffer grows by 256 KiB
    // times the try, never past 256 MiB.
    int64_t size = u->packetRecv.ulMax + CM_DECODE_STEP * attempt;
    if (size > CM_DECODE_LIMIT) {
      fail(q, CM_RC_TOO_LARGE, CM_TEXT_TOO_LARGE);
      break;
    }
    int64_t grc = GrowBuffer(&u->packetRecv.pbyAddr, &u->packetRecv.ulMax, size, __FILE__, __LINE__);
    if (grc < 0) {
      fail(q, grc, "WDB Communication Manager out of memory.");
      drc = static_cast<int32_t>(grc);
      break;
    }
    std::memset(q, 0, sizeof *q);
    if (DePkFixedPart(q, wire, u->packetRecv.pbyAddr, u->ulRecvPacketLen, iVersion) < 0) break;
    *space = spaceAfter(u, *wire);
  }
  if (drc < 0) return packReply(u, q, iVersion, nullptr);

  dump("************** Before Engine *******************", q, wire, space);
  q->stApiCA.lServerId = 1;
  q->stApiCA.lThreadId = iSlot;
  const int32_t cmd = q->iCommand;
  int64_t lSlotReceipt = 0;
  {
    CmUserGuard g(u);
    lSlotReceipt = u->lReceipt;
  }

  Prepared prepared;
  CmReplyLists lists{nullptr, nullptr};
  int64_t rc = 0;
  // The program's own commands (global allocation and free) never come from
  // a network connection; before a login only the logins and a cancel do.
  if (cmd == 5 || cmd == 7 || cmd < 1 || cmd > 62) {
    rc = fail(q, CM_RC_UNSERVED, kTextNotServed);
  } else if (lSlotReceipt == 0 && !servedBeforeLogin(cmd)) {
    rc = fail(q, CM_RC_INVALID_RECEIPT, kTextInvalidReceipt);
  } else if (cmd == 6 || cmd == 55) {
    rc = xLogin(u, &q->stApiCA, q, ulSession, ulProtocol);
  } else if (cmd == 9 || cmd == 56) {
    rc = xLogout(u, &q->stApiCA, q);
  } else if (cmd == 57) {
    rc = xCancel(q, u);
  } else if (prepare(u, q, &prepared)) {
    rc = GiveToEngineThread(q, u, space);
    finish(q, &prepared, &lists);
  } else {
    rc = q->iReturnCode;
  }
  q->iReturnCode = static_cast<int32_t>(rc);

  if (!u->bBetterNotices) oldNotices(q);
  dump("************** After Engine *******************", q, wire, space);
  if (q->iReturnCode == CM_RC_SHUTDOWN) q->iReturnCode = static_cast<int32_t>(shutdownResult(u, q));
  return packReply(u, q, iVersion, &lists);
}

int64_t xLogin(CmUser* pstCmUser, EngApiCA* pstCA, QueryValues* q, int64_t ulSession, int64_t ulProtocol) {
  (void)pstCA;
  CmUser* u = pstCmUser;
  if (x_bClearLoginRefused.load() && !u->pSSL) {
    // Beyond the loopback the password blocks and the receipt must not
    // travel in the clear: the scrambling of the blocks is no encryption.
    char text[128];
    std::snprintf(text, sizeof text, "Logging into Server '%s' requires security on at user node.",
                  x_szConnectionName);
    q->lLong1 = q->stApiCA.receipt = 0;
    WdbTrace(traceLevel() | WDBTRACE_ERRS, WDBTRACE_ERRS, "CommsX", "Login", "Login without TLS refused from %s.",
             u->acPeerAddress);
    return fail(q, CM_RC_CLEAR_LOGIN, text);
  }
  int64_t rc = q->iCommand == 55 ? login55(u, q, ulSession, ulProtocol) : login6(u, q, ulSession, ulProtocol);
  q->iReturnCode = static_cast<int32_t>(rc);
  if (rc < 0) {
    // Guessing passwords costs the delay per try and a new connection every
    // few tries. The user name is traced, never a password.
    const int32_t n = ++u->lFailedLogins;
    // The name is the client's text: no control byte of it reaches the trace.
    char user[129] = {};
    for (size_t i = 0; q->pcString2 && q->pcString2[i] && i < sizeof user - 1; ++i) {
      const auto c = static_cast<unsigned char>(q->pcString2[i]);
      user[i] = c < 0x20 || c == 0x7F ? '?' : static_cast<char>(c);
    }
    WdbTrace(traceLevel() | WDBTRACE_ERRS, WDBTRACE_ERRS, "CommsX", "Login", "Failed login %d of user '%s' from %s: %d.",
             static_cast<int>(n), user, u->acPeerAddress[0] ? u->acPeerAddress : "a local socket", static_cast<int>(rc));
    refusalDelay();
    if (n >= CM_LOGIN_FAILURES_MAX) CmSet(u->bCloseAfterReply, 1);
  }
  return rc;
}

int64_t xLogout(CmUser* pstCmUser, EngApiCA* pstCA, QueryValues* q) {
  CmUser* u = pstCmUser;
  int64_t rc = 0;
  if (q->iCommand == 56) {
    QueryValues c = subRequest(u, 14, pstCA->receipt);
    c.stApiCA = *pstCA;
    rc = GiveToEngineThread(&c, u);
    const QueryValues* last = &c;
    QueryValues quit = subRequest(u, 9, pstCA->receipt);
    if (rc != CM_RC_INVALID_RECEIPT) {
      quit.stApiCA = *pstCA;
      quit.lLong1 = pstCA->receipt;
      rc = GiveToEngineThread(&quit, u);
      if (rc >= 0) CmDeRegisterUser(u);
      last = &quit;
    }
    std::memcpy(pstCA->acHardError, last->stApiCA.acHardError, sizeof pstCA->acHardError);
  } else {
    rc = GiveToEngineThread(q, u);
    if (rc >= 0) CmDeRegisterUser(u);
  }
  CmSet(u->bIssuedLogoff, 1);
  pstCA->receipt = 0;
  q->iReturnCode = static_cast<int32_t>(rc);
  return rc;
}

int64_t xCancel(QueryValues* q, CmUser* pstCanceller) {
  int64_t rc = 0;
  ThreadInfo* halted = nullptr;
  bool refused = false;
  {
    CmListGuard g;
    CmUser* target = cancelTarget(pstCanceller, q->lLong1);
    if (target)
      rc = NotifyEngineOfKillMode(2, target, &halted);
    else
      refused = true;
  }
  if (refused) {
    if (pstCanceller) {
      refusalDelay();
      if (++pstCanceller->lRefusedCancels >= CM_CANCEL_REFUSALS_MAX) CmSet(pstCanceller->bCloseAfterReply, 1);
    }
    return fail(q, CM_RC_INVALID_RECEIPT, kTextInvalidReceipt);
  }
  // The canceller's reply waits (bounded) until the engine saw the halt.
  if (halted) interruptUntilHonoured(halted);
  if (rc == -1) CmSetHardError(q, "Cannot cancel non-DML execution");
  if (rc == CM_RC_NO_REQUEST) CmSetHardError(q, kTextNoRequest);
  q->iReturnCode = static_cast<int32_t>(rc);
  return rc;
}

// The SQL layer calls it through its own pointer type: one signature.
static_assert(std::is_same_v<decltype(&xSuperFetch), SUPERFETCH_CALLBACK>);
static_assert(SUPERFETCH_HEADER == ENGAPI_HEADER_SIZE);

int64_t xSuperFetch(void* pvCmUser, int64_t lQueryId, int64_t lLength, char* pcBuffer) {
  if (lLength < ENGAPI_HEADER_SIZE || lLength - ENGAPI_HEADER_SIZE > INT32_MAX) return -1;
  auto* buffer = reinterpret_cast<uint8_t*>(pcBuffer);
  xmsghdr_t h{static_cast<int16_t>(lQueryId), static_cast<int32_t>(lLength - ENGAPI_HEADER_SIZE), 2};
  xmsghdr_encode(&h, buffer);
  return NetworkSend(static_cast<CmUser*>(pvCmUser), buffer, lLength);
}

void CheckForServerShutDown(CmUser* pstCmUser, QueryValues* q, EngApiCA* pstCA) {
  (void)q;
  int64_t mode = x_iCmShutDownType.load();
  if (mode == CM_SHUTDOWN_TIMED || mode == CM_SHUTDOWN_SCHEDULED) {
    int64_t countDown = 0;
    {
      CmListGuard g;
      countDown = x_lShutDownCountDown;
    }
    CM_INFO("Proces", "Shutdown in %ld seconds", static_cast<long>(countDown / 1000));
    x_lResetTime = 1;
    WdbEventPost(x_hEventServerExit);
  } else if (mode == CM_SHUTDOWN_NOW) {
    CM_INFO("Proces", "Shutdown immediate");
    bool keep = false;
    {
      CmListGuard g;
      keep = x_pszChangeFile != nullptr;
    }
    if (keep) ShutdownKeepChange(pstCmUser, pstCA);
    // The reply still goes out on this socket; it is closed last.
    x_ShutdownSocket = CmGet(pstCmUser->ulSession);
    WdbEventPost(x_hEventServerExit);
  } else if (mode == CM_SHUTDOWN_LAST) {
    CM_INFO("Proces", "Shutdown disconnect");
    x_bShutDownOnLastDisconnect = 1;
  }
}

int64_t NotifyEngineOfKillMode(int32_t iKillMode, CmUser* pstCmUser, ThreadInfo** ppstMarked) {
  if (ppstMarked) *ppstMarked = nullptr;
  CmEngineControlLock();
  int64_t rc = CM_RC_NO_REQUEST;
  EngineThreadControl* e = CmGet(pstCmUser->pstEngThreadControl);
  ThreadInfo* t = e ? e->pstThreadInfo : nullptr;
  if (t) {
    // The slot may still name a thread that already went on to another
    // slot's request: only one serving this slot is marked.
    CmEntryGuard g(e);
    if (e->pstCmUser != pstCmUser || CmGet(t->iState) != CM_ENGINE_BUSY || t->pstQueryValues == nullptr) {
      rc = CM_RC_NO_REQUEST;
    } else if (!CmGet(t->bCancellable)) {
      rc = -1;
    } else {
      CmSet(t->iUserState, iKillMode);
      rc = 0;
    }
  }
  CmEngineControlUnlock();
  if (rc == 0) {
    // The pool's ThreadInfo records live until the pool ends.
    if (CmInterruptFn fn = g_interrupt.load()) fn(t);
    if (ppstMarked) *ppstMarked = t;
  }
  if (rc == -1)
    WdbTrace(traceLevel() | WDBTRACE_ERRS, WDBTRACE_ERRS, "CommsX", "Cancel",
             "Ignoring attempt to cancel non-DML execution.");
  return rc;
}

void ProcessRdbaFunctions(QueryValues* q) {
  if (q->iCommand != 32 || q->iReturnCode < 0) return;
  switch (q->iInteger1) {
    case 1:
      CM_INFO("Rdba", "Logout user with %ld.", static_cast<long>(q->lLong1));
      CmLogoutUser(q->lLong1, 0);
      break;
    case 2: {
      CM_INFO("Rdba", "Halt query with %ld.", static_cast<long>(q->lLong1));
      CmListGuard g;
      CmUser* target = nullptr;
      if (GetCmUserByReceipt(&target, q->lLong1, 1)) NotifyEngineOfKillMode(2, target);
      break;
    }
    case 3:
    case 4:
      CM_INFO("Rdba", "Force Exclusive Use.");
      CmGetExclusive(q);
      break;
    default:
      break;
  }
}
