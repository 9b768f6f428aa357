/*
 * Keeps one request and its reply in a `MsgCon`, each as a raw packet together with its decoded
 * record, and builds the router's own messages into the same container. A request enters through
 * `MsgConSetClientMsg`, which decodes and classifies it; a reply enters through
 * `MsgConSetServerMsg` or is made by one of the `MsgCreateServer...` functions. Decoded strings
 * and data point into the packet held beside them, so releasing or replacing a packet ends the
 * life of its record's pointers. Diagnostics sit in a third slot with a longer life: clearing the
 * container leaves them, and `MsgClearErrorMsg`, a new error or `MsgConFreeThis` releases them.
 */
#include "skarvel/msgcon.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "client/library/clisupport.h"
#include "skarvel/logger.h"
#include "skarvel/msgcodec.h"
#include "skarvel/skarvel.h"

// The position in the table is the error number, and its return code is -12000 minus that
// position: entry 5 travels as -12005. Inserting or reordering entries therefore changes the
// meaning of codes, and a change in size also touches the limits 36 and -12036 below.
const RouterError kRouterErrors[37] = {
    {"Q0100", "Error state Q0100:  Skarvel Error: Skarvel is running in Read Only mode"},
    {"HY008", "Error state HY008:  Skarvel Info: Kill query completed sucessfully"},
    {"HY008", "Error state HY008:  Skarvel Warning: An administrator killed your query"},
    {"Q0100", "Error state Q0100:  Skarvel Error: Private Update Mode, No Commit Work allowed"},
    {"IM001", "Error state IM001:  Skarvel Error: Function not supported"},
    {"42000", "Error state 42000:  Skarvel Error: This SQL function is not supported by Skarvel"},
    {"HY007", "Error state HY007:  Skarvel Error: The Query ID used in this request is already closed"},
    {"HY000", "Error state HY000:  Skarvel Error: The Query ID used in this request does not exist"},
    {"08007", "Error state 08007:  Skarvel Error: Execution aborted. The Server processing this request was terminated. Please retry"},
    {"08007", "Error state 08007:  Skarvel Error: Execution aborted. The Server terminated unexpectedly while processing this request"},
    {"08007", "Error state 08007:  Skarvel Error: Execution aborted. Lost connection to remote host. Please retry"},
    {"08007", "Error state 08007:  Skarvel Error: Update exclusive is already set"},
    {"54500", "Error state 54500:  Skarvel Error: dba privileges are required for this operation"},
    {"HY000", "Error state HY000:  Skarvel Error: Internal Error..."},
    {"Q0100", "Error state Q0100:  Skarvel Error: Public update mode is required for this operation"},
    {"Q0101", "Error state Q0101:  Skarvel Error: Execution aborted. Server is in update exclusive mode"},
    {"Q0101", "Error state Q0101:  Skarvel Error: Updates are disabled. The system is in maintenance mode"},
    {"54500", "Error state 54500:  Skarvel Error: Update exclusive mode is not set"},
    {"54500", "Error state 54500:  Skarvel Error: DBA or exclusive user Authorization is required for this operation"},
    {"HY000", "Error state HY000:  Skarvel Error: Keep Change Failed. Check Skarvel log for more details"},
    {"HY000", "Error state HY000:  Skarvel Error: Keep Change Failed. No changes were made"},
    {"HY000", "Error state HY000:  Skarvel Warning: Password changed. After committing changes, this user's connections will be severed"},
    {"54500", "Error state 54500:  Skarvel Error: The specified user does not have dba privileges"},
    {"HY000", "Error state HY000:  Skarvel Error: Sql Optimizer is not active on this instance"},
    {"08007", "Error state 08007:  Skarvel Error: Execution aborted. Cannot connect to the server. Please retry."},
    {"08007", "Error state 08007:  Skarvel Info: Execution aborted. The client terminated this session."},
    {"Q0100", "Error state Q0100:  Skarvel Error: Rollback Work issued: Another transaction bound this user to another server."},
    {"Q0100", "Error state Q0100:  Skarvel Error: Rollback Work issued: This user was removed from the Non-persistent change list."},
    {"Q0100", "Error state Q0100:  Skarvel Error: Rollback Work issued: This user was added in the Non-persistent change list."},
    {"Q0100", "Error state Q0100:  Skarvel Error: On-demand database runmode does not support client versions earlier than 4.1. Update client."},
    {"Q0100", "Error state Q0100:  Skarvel Error: The requested database (ODDB) was not found on the server."},
    {"Q0100", "Error state Q0100:  Skarvel Error: The requested database (ODDB) could not be started. See the server log file for more details."},
    {"Q0100", "Error state Q0100:  Skarvel Error: No SubClass currently active to start the requested database. (ODDB)"},
    {"HY008", "Error state HY008:  Skarvel Error: An administrator terminated this database instance. (ODDB)"},
    {"Q0100", "Error state Q0100:  Skarvel Error: This connection is already assigned to a Context."},
    {"Q0100", "Error state Q0100:  Skarvel Error: On-demand database (ODDB) runmode does not support Non-persistent update feature."},
    {"Q0100", "Error state Q0100:  Skarvel Error: SubClasses currently active cannot start the requested database due to Cache size.(ODDB)"},
};

namespace {

// Static texts that `pSqlStr` can point at without owning anything; no clearing function here
// frees `pSqlStr`.
const char kCommit[] = "Commit Work; -- ApiFnc";
const char kRollback[] = "Rollback Work; -- ApiFnc";
const char kPhase1[] = "2 Phase Commit - Phase 1; -- ApiFnc";
const char kPhase2[] = "2 Phase Commit - Phase 2; -- ApiFnc";
const char kCatalog[] = "-- Catalog Query";

// The first letter of `label` matters: with 'C' (a client record) and command 55, `pcString2` is
// logged as ** instead of its content. A new label has to keep that letter for the masking to
// work.
void dump(const char* label, const MsgHdr& h, const QueryValues& q) {
  if (!CvtAllocated || !cvt || !(cvt->TraceLevel & TRACE_MESSAGE)) return;
  auto s = [](const char* t) { return t ? t : "(NULL)"; };
  LogTrace(TRACE_MESSAGE, "stMsgHdr.version   = %d", h.version);
  LogTrace(TRACE_MESSAGE, "stMsgHdr.pktsize   = %d", static_cast<int>(h.pktsize));
  LogTrace(TRACE_MESSAGE, "stMsgHdr.msgflags  = %d", static_cast<int>(h.msgflags));
  LogTrace(TRACE_MESSAGE, "%s.iStructVersion   = %d", label, q.iStructVersion);
  LogTrace(TRACE_MESSAGE, "%s.iQueryId         = %d", label, q.iQueryId);
  LogTrace(TRACE_MESSAGE, "%s.iRealQueryId     = %d", label, q.iRealQueryId);
  LogTrace(TRACE_MESSAGE, "%s.iCommand         = %d", label, q.iCommand);
  LogTrace(TRACE_MESSAGE, "%s.lLong1           = %" PRId64, label, q.lLong1);
  LogTrace(TRACE_MESSAGE, "%s.engine_notices   = %d", label, static_cast<int>(q.engine_notices));
  LogTrace(TRACE_MESSAGE, "%s.iReturnCode      = %d", label, q.iReturnCode);
  LogTrace(TRACE_MESSAGE, "%s.iInteger1        = %d", label, q.iInteger1);
  LogTrace(TRACE_MESSAGE, "%s.pcString1        = %s", label, s(q.pcString1));
  LogTrace(TRACE_MESSAGE, "%s.pcString2        = %s", label, q.pcString2 && label[0] == 'C' && q.iCommand == 55 ? "**" : s(q.pcString2));
  LogTrace(TRACE_MESSAGE, "%s.pcString3        = %s", label, s(q.pcString3));
  LogTrace(TRACE_MESSAGE, "%s.iData1Size       = %d", label, q.iData1Size);
  LogTrace(TRACE_MESSAGE, "%s.iData2Size       = %d", label, q.iData2Size);
  LogTrace(TRACE_MESSAGE, "%s.stApiCA.receipt            = %d", label, static_cast<int>(q.stApiCA.receipt));
  LogTrace(TRACE_MESSAGE, "%s.stApiCA.acHardError        = %s", label, q.stApiCA.acHardError);
  LogTrace(TRACE_MESSAGE, "%s.stApiCA.sNumber            = %d", label, q.stApiCA.sNumber);
  LogTrace(TRACE_MESSAGE, "%s.stApiCA.pszCommandFunction = %s", label, s(q.stApiCA.pszCommandFunction));
}

// Null stands both for nothing to copy (null pointer, or a size of zero or less) and for lack of
// memory, so a caller that cares has to compare with its source.
uint8_t* copyOf(const void* p, int n) {
  if (!p || n <= 0) return nullptr;
  auto* out = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(n)));
  if (out) std::memcpy(out, p, static_cast<size_t>(n));
  return out;
}

// Stores a reply the router built, releasing the one held.
void storeReply(MsgCon* c, uint8_t* packet, int size) {
  // A null `packet` also drops the held reply and leaves size 0, which is how the builders below
  // report failure. Callers build the new packet first, so their inputs may still point into the
  // old reply.
  std::free(c->ServerMsg);
  c->ServerMsg = packet;
  c->ServerMsgSize = packet ? size : 0;
}

char* dup(const std::string& s) { return strdup(s.c_str()); }

// Kind 10 counts as quoted, but the caller leaves it out when adding quotes, because `binaryText`
// already supplies them.
bool quoted(int kind) { return kind == 2 || kind == 7 || kind == 8 || kind == 9 || kind == 10; }

// A binary value within its captured length, as X'..' of at most 64 bytes.
std::string binaryText(const MsgParam* p) {
  std::string out = "X'";
  size_t n = p->Length < 64 ? p->Length : 64;
  char h[3];
  for (size_t i = 0; i < n; ++i) {
    // Without the cast to unsigned char, a byte such as 0xFF could be sign-extended and print as
    // FFFFFFFF, cut off by the 3-byte buffer. Bytes 0A FF give X'0AFF'.
    std::snprintf(h, sizeof h, "%02X", static_cast<unsigned char>(p->Text[i]));
    out += h;
  }
  return out + "'";
}

}  // namespace

// The zeroed allocation matters because `MsgConInit` does not touch the decoded records; the
// getters read zeros from them until a message is set. Null when memory runs out.
MsgCon* MsgConNew(int clientComVersion, int bSwap) {
  TRACE_IN("MsgConNew(ClientComVersion = %d, bSwap = %d) Start:", clientComVersion, bSwap);
  auto* c = static_cast<MsgCon*>(std::calloc(1, sizeof(MsgCon)));
  if (c) {
    MsgConInit(c);
    c->ClientComVersion = clientComVersion;
    c->bSwap = bSwap;
  }
  TRACE_OUT("MsgConNew() End: pMsgCon = %p", static_cast<void*>(c));
  return c;
}

void MsgConInit(MsgCon* c) { MsgConInitEx(c, 0, 0); }

// Only resets fields and frees nothing, so whatever the container owns must have been released or
// handed over before. `bSwap`, `ClientComVersion` and the decoded records stay as they are, which
// lets the builders call it and still use the connection's settings.
void MsgConInitEx(MsgCon* c, int isActiveMsg, int keepClient) {
  if (!keepClient) {
    c->ClientMsg = nullptr;
    c->ClientMsgSize = 0;
    c->ClientReceipt = 0;
    c->pSqlStr = nullptr;
    c->Command = 0;
    c->ParamList = nullptr;
    c->SqlType = 0;
    c->KeepChangeSetCurrent = 0;
    c->SqlObjectName = nullptr;
  }
  c->ServerMsg = nullptr;
  c->ServerMsgSize = 0;
  c->ServerReturnCode = -1;
  // With `isActiveMsg` set the stored diagnostics survive the reset, so an error can still be read
  // after its message has been cleared.
  if (!isActiveMsg) {
    c->ServerErrorMsg = nullptr;
    c->ServerErrorMsgSize = 0;
  }
}

// With `keepClient` set, the request, its captured parameters and the object name stay, and just
// the reply is released. The decoded records are not wiped, so pointers in the record of a
// released packet must not be followed.
int MsgConClearEx(MsgCon* c, int keepClient) {
  if (!keepClient) {
    std::free(c->ClientMsg);
    llFreeList(&c->ParamList);
    std::free(c->SqlObjectName);
  }
  std::free(c->ServerMsg);
  MsgConInitEx(c, 1, keepClient);
  return 0;
}

int MsgConClear(MsgCon* c) { return MsgConClearEx(c, 0); }

// Diagnostics need their own free because `MsgConClear` keeps them. The answer is null in every
// case, so a caller can assign it back to its pointer.
MsgCon* MsgConFreeThis(MsgCon* c) {
  if (!c) return nullptr;
  MsgConClear(c);
  std::free(c->ServerErrorMsg);
  std::free(c);
  return nullptr;
}

// A deep copy of the packets, with the records decoded again so that their pointers refer to the
// new buffers. Stored diagnostics are not copied. With `isClientOnly` the reply is left out,
// though its return code is still taken over.
MsgCon* MsgConCopyMsgCon(const MsgCon* c, int isClientOnly) {
  if (!c) return nullptr;
  auto* n = static_cast<MsgCon*>(std::calloc(1, sizeof(MsgCon)));
  if (!n) return nullptr;
  MsgConInit(n);
  uint8_t* client = c->ClientMsg ? copyOf(c->ClientMsg, c->ClientMsgSize) : nullptr;
  uint8_t* server = !isClientOnly && c->ServerMsg ? copyOf(c->ServerMsg, c->ServerMsgSize) : nullptr;
  char* name = c->SqlObjectName ? strdup(c->SqlObjectName) : nullptr;
  // Tells a failed copy from an absent source: a null copy counts as failure only where the source
  // has something. All copies are made before the new container takes any of them, so they can be
  // freed one by one here.
  if ((c->ClientMsg && !client) || (!isClientOnly && c->ServerMsg && !server) || (c->SqlObjectName && !name)) {
    std::free(client);
    std::free(server);
    std::free(name);
    std::free(n);
    return nullptr;
  }
  MsgHdr h;
  if (client) {
    n->ClientMsg = client;
    // Byte order and version come from the source, since the new container's own fields are filled
    // in further down.
    MsgUnpackQv(client, static_cast<size_t>(c->ClientMsgSize), &n->ClientMsgQv, &h, 0, &n->ParamList, c->bSwap,
                c->ClientComVersion);
  }
  if (server) {
    n->ServerMsg = server;
    MsgUnpackQv(server, static_cast<size_t>(c->ServerMsgSize), &n->ServerMsgQv, &h, 1, nullptr, c->bSwap,
                c->ClientComVersion);
  }
  n->SqlObjectName = name;
  n->bSwap = c->bSwap;
  n->ClientComVersion = c->ClientComVersion;
  n->ClientMsgSize = client ? c->ClientMsgSize : 0;
  n->ServerMsgSize = server ? c->ServerMsgSize : 0;
  n->ServerReturnCode = c->ServerReturnCode;
  n->ClientReceipt = c->ClientReceipt;
  n->Command = c->Command;
  n->SqlType = c->SqlType;
  if (c->pSqlStr) {
    // A statement that is the request's first string is moved to the copy's own string; the
    // source's pointer would dangle once the source packet is freed. Other values, such as the
    // constant commit text, are shared.
    n->pSqlStr = c->pSqlStr == c->ClientMsgQv.pcString1 ? n->ClientMsgQv.pcString1 : c->pSqlStr;
  }
  return n;
}

// Takes over `packet`, storing it before decoding so that a malformed one is still released with
// the container. A request already held is not freed here; callers clear or reset first. The
// answer is the command after the mapping below, or `kMsgMalformed`.
int MsgConSetClientMsg(MsgCon* c, uint8_t* packet, int size, int sessionId) {
  TRACE_IN("MsgConSetClientMsg(pMsgCon = %p, ClientMsgSize = %d) Start:", static_cast<void*>(c), size);
  c->ClientMsg = packet;
  c->ClientMsgSize = size;
  MsgHdr h{};
  if (MsgUnpackQv(packet, static_cast<size_t>(size), &c->ClientMsgQv, &h, 0, &c->ParamList, c->bSwap,
                  c->ClientComVersion) != 0) {
    LogTrace(TRACE_MESSAGE, "MsgConSetClientMsg() malformed request: version %d, pktsize %u, %d bytes", h.version,
             h.pktsize, size);
    return kMsgMalformed;
  }
  c->Command = c->ClientMsgQv.iCommand;
  c->ClientReceipt = static_cast<int>(c->ClientMsgQv.stApiCA.receipt);
  dump("ClientMsgQv", h, c->ClientMsgQv);
  switch (c->Command) {
    case 23: case 25: case 52: case 54:
      MsgConExtractAndAnalyseSqlStatement(c, sessionId);
      break;
    case 59:
      c->SqlType = SQL_SELECT;
      // The fallback keeps `pSqlStr` non-null for command 59 even when the request has no first
      // string.
      c->pSqlStr = c->ClientMsgQv.pcString1 ? c->ClientMsgQv.pcString1 : kCatalog;
      break;
    // Commit, rollback and the two phases are presented as command 23 with a fixed text, so that
    // later code can handle them as statements. Just `Command` changes: for a request with command
    // 8, `ClientMsgQv.iCommand` and the packet still say 8.
    case 8: c->SqlType = SQL_API_COMMIT, c->pSqlStr = kCommit, c->Command = 23; break;
    case 2: c->SqlType = SQL_API_ROLLBACK, c->pSqlStr = kRollback, c->Command = 23; break;
    case 60: c->SqlType = SQL_TWO_PHASE_1, c->pSqlStr = kPhase1, c->Command = 23; break;
    case 61: c->SqlType = SQL_TWO_PHASE_2, c->pSqlStr = kPhase2, c->Command = 23; break;
    default: c->SqlType = SQL_NONE, c->pSqlStr = nullptr; break;
  }
  TRACE_OUT("MsgConSetClientMsg() End: Command = %d", c->Command);
  return c->Command;
}

int MsgConSetServerMsg(MsgCon* c, uint8_t* packet, int size) {
  // Releases the previous reply but keeps the request it belongs to, and resets the return code to
  // -1 before the new packet is stored.
  if (c->ServerMsg) MsgConClearEx(c, 1);
  c->ServerMsg = packet;
  c->ServerMsgSize = size;
  MsgHdr h{};
  if (MsgUnpackQv(packet, static_cast<size_t>(size), &c->ServerMsgQv, &h, 1, nullptr, c->bSwap, c->ClientComVersion) !=
      0) {
    LogTrace(TRACE_MESSAGE, "MsgConSetServerMsg() malformed reply: version %d, pktsize %u, %d bytes", h.version,
             h.pktsize, size);
    return kMsgMalformed;
  }
  // The narrowing restores the sign of a 16-bit code: the pattern 53531 becomes -12005, which the
  // test for router errors in `MsgConGetErrorString` relies on.
  c->ServerReturnCode = static_cast<int16_t>(c->ServerMsgQv.iReturnCode);
  dump("ServerMsgQv", h, c->ServerMsgQv);
  return c->ServerReturnCode;
}

int MsgGetClientQueryId(const MsgCon* c) { return static_cast<int16_t>(c->ClientMsgQv.iRealQueryId); }
// In this and the following accessors, `s` selects the side: nonzero reads the reply, zero the
// request.
int MsgConExtractRcp(const MsgCon* c, int s) {
  return static_cast<int>((s ? c->ServerMsgQv : c->ClientMsgQv).stApiCA.receipt);
}
int64_t MsgConGetLong1(const MsgCon* c, int s) { return (s ? c->ServerMsgQv : c->ClientMsgQv).lLong1; }
// Read as a signed 16-bit value, so the pattern 0xFFFF comes back as -1.
int MsgConGetInt1(const MsgCon* c, int s) { return static_cast<int16_t>((s ? c->ServerMsgQv : c->ClientMsgQv).iInteger1); }
// The pointer leads into the held packet, not to a copy: it must not be freed, and it is valid
// only as long as that packet is.
void* MsgConGetData1(const MsgCon* c, int* length, int s) {
  const QueryValues& q = s ? c->ServerMsgQv : c->ClientMsgQv;
  *length = q.iData1Size;
  return q.pvData1;
}
void* MsgConGetData2(const MsgCon* c, int* length, int s) {
  const QueryValues& q = s ? c->ServerMsgQv : c->ClientMsgQv;
  *length = q.iData2Size;
  return q.pvData2;
}
uint64_t MsgConGetRSetRowCount(const MsgCon* c) { return static_cast<uint64_t>(c->ServerMsgQv.stApiCA.lRowCount); }
int MsgConGetSoftErrorCount(const MsgCon* c) {
  // A hard error is counted in `sNumber` too, so it is taken off: 3 entries with a hard error
  // leave 2 soft ones. The clamp covers a hard error reported with a count of 0.
  int n = c->ServerMsgQv.stApiCA.sNumber - (c->ServerMsgQv.stApiCA.acHardError[0] ? 1 : 0);
  return n < 0 ? 0 : n;
}

// Yields the major version in the upper 16 bits with a zero lower half. A reply whose filler
// starts with "Snapshot: 12" gives 12 << 16 = 786432; otherwise the router's own major version is
// used, or 0 before its shared state exists.
int MsgGetNewVersion(const MsgCon* c) {
  char filler[33];
  // The 32 filler bytes need not end in a NUL, so they are copied and terminated before the string
  // functions see them.
  std::memcpy(filler, c->ServerMsgQv.stApiCA.acFiller, 32);
  filler[32] = '\0';
  int major = 0;
  int v;
  // The comparison with `filler` accepts the marker only at the very start, and 10 is the length
  // of that marker.
  if (std::strstr(filler, "Snapshot: ") == filler && std::sscanf(filler + 10, "%d", &major) == 1)
    v = static_cast<int>(static_cast<unsigned>(major) << 16);
  else
    v = CvtAllocated && cvt ? static_cast<int>(static_cast<unsigned>(cvt->Version.load()) & 0xFFFF0000u) : 0;
  LogTrace(TRACE_EXIT, "MsgGetNewVersion() End: ReturnVersion = %d.%d", static_cast<int>(static_cast<unsigned>(v) >> 16),
           v & 0xFFFF);
  return v;
}

int MsgSetClientQueryId(MsgCon* c, int id) {
  // Only the packet is patched. `ClientMsgQv` keeps the id it was decoded with, and
  // `MsgGetClientQueryId` goes on answering that one.
  if (c->ClientMsg) MsgPatchRealQueryId(c->ClientMsg, id, c->bSwap);
  return id;
}
int MsgSetServerQueryId(MsgCon* c, int id) {
  if (c->ServerMsg) MsgPatchRealQueryId(c->ServerMsg, id, c->bSwap);
  return id;
}
int MsgSetServerReturnCode(MsgCon* c, int rc) {
  if (c->ServerMsg) {
    MsgPatchReturnCode(c->ServerMsg, rc, c->ClientComVersion, c->bSwap);
    // The reply's real query id field receives the same value as the return code, so both fields
    // of the packet change together.
    MsgPatchRealQueryId(c->ServerMsg, rc, c->bSwap);
  }
  c->ServerReturnCode = static_cast<int16_t>(rc);
  return rc;
}
// Patches the packet and the decoded record alike so that the two agree. `ClientReceipt` is left
// alone and keeps the receipt taken when the request was set.
int MsgConReplaceRcp(MsgCon* c, int receipt, int s) {
  uint8_t* p = s ? c->ServerMsg : c->ClientMsg;
  if (p) MsgPatchReceipt(p, receipt, c->ClientComVersion, c->bSwap);
  (s ? c->ServerMsgQv : c->ClientMsgQv).stApiCA.receipt = receipt;
  return 0;
}
// Changes all three places that hold the command: packet, record and `Command`. The SQL type and
// statement text are not worked out again.
int MsgConReplaceCommand(MsgCon* c, int command) {
  if (c->ClientMsg) MsgPatchCommand(c->ClientMsg, command, c->bSwap);
  c->ClientMsgQv.iCommand = command;
  c->Command = command;
  return 0;
}
int64_t MsgConSetLong1(MsgCon* c, int64_t value, int s) {
  uint8_t* p = s ? c->ServerMsg : c->ClientMsg;
  if (p) MsgPatchLong1(p, value, c->ClientComVersion, c->bSwap);
  (s ? c->ServerMsgQv : c->ClientMsgQv).lLong1 = value;
  return value;
}

// The container is reset without freeing, so it must not own a message at this point. Returns the
// packet's size, or 0 when none could be built, in which case the container stays reset.
int MsgCreateClientApiLogin(MsgCon* c, int notices, const char* user, const void* password, int passwordSize,
                            const char* database, const char* data1Text, const char* applicationId) {
  MsgConInit(c);
  int n = 0;
  uint8_t* p = MsgBuildApiLogin(&n, notices, user, password, passwordSize, database, applicationId, data1Text,
                                c->bSwap, c->ClientComVersion);
  if (!p) return 0;
  MsgConSetClientMsg(c, p, n, 0);
  return n;
}

int MsgCreateApiCancel(MsgCon* c, int receipt, int queryId) {
  MsgConInit(c);
  int n = 0;
  uint8_t* p = MsgBuildApiCancel(&n, receipt, queryId, c->bSwap, c->ClientComVersion);
  if (!p) return 0;
  MsgConSetClientMsg(c, p, n, 0);
  return n;
}

int MsgConSetSqlStatesMsg(MsgCon* c, const QueryValues* previous) {
  QueryValues prev = *previous;  // it may be the container's own
  // Since the reset frees nothing, strings that `prev` points to in an earlier packet can still be
  // read by the builder below.
  MsgConInit(c);
  int n = 0;
  uint8_t* p = MsgBuildSqlStatesRequest(&n, &prev, c->bSwap, c->ClientComVersion);
  if (!p) return 0;
  MsgConSetClientMsg(c, p, n, 0);
  return n;
}

// With `replaceSql` the container's current request is swapped for the new one and released;
// without it the container is reset and nothing is freed. If building fails, a replacing call
// leaves the container as it was.
int MsgCreateClientExecCommandEx(MsgCon* c, const char* sql, const QueryValues* previous, int replaceSql) {
  QueryValues prev = *previous;
  std::string text = sql;  // `sql` may point into the packet about to go
  if (!replaceSql) MsgConInit(c);
  int n = 0;
  uint8_t* p = MsgBuildExecCommand(&n, text.c_str(), &prev, c->bSwap, c->ClientComVersion);
  if (!p) return 0;
  // Must come after the build: `prev` can hold pointers into the packet that is freed here.
  if (replaceSql) MsgConClearEx(c, 0);
  MsgConSetClientMsg(c, p, n, 0);
  return n;
}

int MsgCreateClientExecCommand(MsgCon* c, const char* sql, const QueryValues* previous) {
  return MsgCreateClientExecCommandEx(c, sql, previous, 0);
}

int MsgCreateClientApi(MsgCon* c, int function, const void* strMsg, int strMsgLength, const void* data2, int data2Size,
                       const char* string1) {
  int n = 0;
  // The function number goes out as the packet's long value with return code 0;
  // `MsgCreateServerApi` does the reverse, sending long value 0 and a real return code.
  uint8_t* p = MsgBuildApi(&n, strMsg, strMsgLength, function, 0, data2, data2Size, string1, c->bSwap,
                           c->ClientComVersion);
  if (!p) return 0;
  std::free(c->ClientMsg);
  c->ClientMsg = p;
  c->ClientMsgSize = n;
  c->Command = 101;
  return n;
}

// The reply is derived from the decoded request, so a request should have been set before. Returns
// the size of the reply, or 0 when it could not be built; the previous reply is gone in both
// cases.
int MsgCreateServerRetOkEx(MsgCon* c, const char* hardError, const char* filler, int returnCode) {
  int n = 0;
  uint8_t* p = MsgBuildServerRetOk(&n, &c->ClientMsgQv, returnCode, hardError, filler, c->bSwap, c->ClientComVersion);
  storeReply(c, p, n);
  if (p) {
    MsgHdr h;
    MsgUnpackQv(p, static_cast<size_t>(n), &c->ServerMsgQv, &h, 1, nullptr, c->bSwap, c->ClientComVersion);
    c->ServerReturnCode = static_cast<int16_t>(returnCode);
  }
  return c->ServerMsgSize;
}

int MsgCreateServerRetOk(MsgCon* c, const char* hardError, const char* filler) {
  return MsgCreateServerRetOkEx(c, hardError, filler, 10001);
}

int MsgCreateServerError(MsgCon* c, int error) {
  // Numbers outside the table become 13, the general internal error, which also keeps the index
  // below within bounds.
  if (error < 0 || error > 36) error = 13;
  int n = 0;
  uint8_t* p = MsgBuildServerError(&n, &c->ClientMsgQv, kRouterErrors[error].text, error, c->bSwap, c->ClientComVersion);
  storeReply(c, p, n);
  if (p) {
    MsgHdr h;
    MsgUnpackQv(p, static_cast<size_t>(n), &c->ServerMsgQv, &h, 1, nullptr, c->bSwap, c->ClientComVersion);
    // Mirrors the table position: error 13 gives -12013, and `MsgGetErrorText` turns that back
    // into entry 13. The lowest code, -12036, fits in 16 bits.
    c->ServerReturnCode = static_cast<int16_t>(-12000 - error);
  }
  return c->ServerMsgSize;
}

int MsgCreateServerApi(MsgCon* c, int returnCode, const void* strMsg, int strMsgLength, const void* data2,
                       int data2Size) {
  int n = 0;
  uint8_t* p = MsgBuildApi(&n, strMsg, strMsgLength, 0, returnCode, data2, data2Size, nullptr, c->bSwap,
                           c->ClientComVersion);
  storeReply(c, p, n);
  if (p) c->ServerReturnCode = static_cast<int16_t>(returnCode);
  return c->ServerMsgSize;
}

int MsgClearErrorMsg(MsgCon* c) {
  std::free(c->ServerErrorMsg);
  c->ServerErrorMsg = nullptr;
  c->ServerErrorMsgSize = 0;
  return 0;
}

int MsgConAddError(MsgCon* c, const void* errorMsg, int size) {
  // Copied before the old error is released, so `errorMsg` may point into the one already held.
  // With null or empty input, or without memory, the old error stays and the answer is 0.
  uint8_t* p = copyOf(errorMsg, size);
  if (!p) return 0;
  MsgClearErrorMsg(c);
  c->ServerErrorMsg = p;
  c->ServerErrorMsgSize = size;
  MsgHdr h;
  MsgUnpackQv(p, static_cast<size_t>(size), &c->ErrorMsgQv, &h, 1, nullptr, c->bSwap, c->ClientComVersion);
  return 1;
}

char* MsgGetErrorText(int returnCode) {
  // Bounds for the index below: -12000 reads entry 0 and -12036 entry 36. The text is a heap copy
  // that the caller frees.
  if (returnCode < -12036 || returnCode > -12000) return nullptr;
  return strdup(kRouterErrors[-12000 - returnCode].text);
}

// Sources are tried in order: a router code first, then the stored diagnostics, then the reply's
// hard error. The first that applies decides, even if its answer is null; a code under -12036
// gives null although diagnostics may be held. The caller frees the text.
char* MsgConGetErrorString(const MsgCon* c) {
  if (c->ServerReturnCode <= -12000) return MsgGetErrorText(c->ServerReturnCode);
  if (c->ServerErrorMsg) {
    const QueryValues& q = c->ErrorMsgQv;
    if (!q.pvData1) return nullptr;
    // Bytes left from the diagnostics record to the end of its packet, which bounds the formatter.
    // With a 500-byte packet and the record at offset 120, that is 380.
    size_t room = static_cast<size_t>(c->ServerErrorMsg + c->ServerErrorMsgSize - static_cast<uint8_t*>(q.pvData1));
    return MsgFormatDiagnostics(q.pvData1, room, c->bSwap);
  }
  if (!c->ServerMsg || !c->ServerMsgQv.stApiCA.acHardError[0]) return nullptr;
  return strdup(c->ServerMsgQv.stApiCA.acHardError);
}

// Builds a display text that the caller frees. With `prepare`, its statement is combined with the
// parameters captured in `c`: "a = ? and b = '?'" with the integer 5 becomes "a = 5 and b = '?';
// -- Prepare/ExecVar". Without it, the container's own statement is shown with its secrets masked.
char* MsgConGetSqlString(const MsgCon* c, const MsgCon* prepare) {
  if (prepare) {
    if (!prepare->pSqlStr) return nullptr;
    std::string out;
    const char* s = prepare->pSqlStr;
    llLink* param = c->ParamList;
    bool literal = false;
    for (; *s && param; ++s) {
      if (*s == '\'') {
        // A doubled quote inside a literal is an escaped quote, not its end. Treating it as two
        // ends would still balance, but taking both at once keeps `literal` true throughout.
        if (literal && s[1] == '\'') {
          out += "''";
          ++s;
          continue;
        }
        literal = !literal;
        out += *s;
        continue;
      }
      if (*s == '?' && !literal) {
        // The cast depends on `link` being the first member of `MsgParam`.
        const auto* p = reinterpret_cast<const MsgParam*>(param);
        std::string value = p->Kind == 10 ? binaryText(p) : std::string(p->Text);
        if (quoted(p->Kind) && p->Kind != 10) value = "'" + value + "'";
        out += value;
        param = param->Next;
        continue;
      }
      out += *s;
    }
    // The loop stops when the parameters run out, so the rest of the statement is added unchanged,
    // including any markers left over.
    out += s;
    out += "; -- Prepare/ExecVar";
    return dup(out);
  }
  if (!c->pSqlStr) return nullptr;
  // These two statement types are replaced as a whole by a fixed text, so neither the name nor the
  // password reaches the display.
  if (c->SqlType == SQL_SET_PASSWORD) return strdup("Alter Authorization ****** Set Passwd ******");
  if (c->SqlType == SQL_CREATE_AUTHORIZATION) return strdup("Create Authorization ******/******");
  std::string text = c->pSqlStr;
  // With `PCIFeature` on, each quoted literal is shown as '******' whatever its length: name =
  // 'O''Brien' becomes name = '******'. The inner loop steps over doubled quotes and stops on the
  // closing one; a literal that never closes is masked to the end of the text.
  if (CvtAllocated && cvt && cvt->PCIFeature) {
    std::string masked;
    for (size_t i = 0; i < text.size(); ++i) {
      if (text[i] != '\'') {
        masked += text[i];
        continue;
      }
      masked += "'******'";
      for (++i; i < text.size(); ++i) {
        if (text[i] == '\'' && i + 1 < text.size() && text[i + 1] == '\'') {
          ++i;
          continue;
        }
        if (text[i] == '\'') break;
      }
    }
    text = masked;
  }
  // No password literal of any statement form is shown (the classification
  // above only knows the six-token form).
  return dup(CliMaskPasswordLiterals(text.c_str()));
}
