// The server-to-server client's lower half: the TCP connection to another
// server of this kind and its hello, a request record packed into a packet
// in the byte order the hello agreed, the packet moved both ways, the reply
// read back into the caller's record, and the list of servers to fail over
// to. The packets are the request protocol's; the primitives are the
// connection manager's cursor (server/comm/wire/cmwire.h) with its swap flag.
//
// A connection is used by one thread at a time (the redirector's connection
// lock). Sockets, their count and the server list are touched only during
// login and logout, which the redirector serialises.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>

#include "server/comm/wire/cmwire.h"
#include "server/comm/memres/memres.h"
#include "common/protocol/engrequest.h"

// ---------------------------------------------------------------- codes and texts
constexpr int64_t CLNPK_OK = 1;
constexpr int64_t CLNPK_RC_SOCKET = -950;    // a socket call failed (SocketEH)
constexpr int64_t CLNPK_RC_INI = -3;         // no Host, or no Port/PN, for the connection
constexpr int64_t CLNPK_RC_PROTOCOL = -363;  // versions 3 and 2 refused; TLS asked; -363 in a reply
constexpr int64_t CLNPK_RC_TOO_LARGE = -245; // request above 64 MiB, or a reply that does not fit its packet
constexpr int64_t CLNPK_RC_NO_MEMORY = -50;
constexpr int64_t CLNPK_NEXT_SERVER = 5;     // GetNextServer found one
constexpr const char* CLNPK_TEXT_VERSION = "Communication protocol version mismatch";
constexpr const char* CLNPK_TEXT_TLS = "Remote server requires TLS";
constexpr const char* CLNPK_TEXT_NO_CONNECT = "Couldn't connect to the server";
constexpr const char* CLNPK_TEXT_NO_MEMORY = "No more RAM available to REDIRECTOR";
constexpr int64_t CLNPK_MAX_PACKET = 0x4000000;  // bytes of a request, header included
constexpr int32_t CLNPK_ERROR_TEXT = 128;        // bytes of the caller's hard-error text
constexpr int32_t CLNPK_SERVER_NAME = 32;        // a server's connection name, NUL included
constexpr int16_t CLNPK_HEADER_VERSION = 33;     // the version word of a request's header
constexpr int32_t CLNPK_HELLO_SIZE = 20;
constexpr int32_t CLNPK_TOKEN_SIZE = 16;

// ---------------------------------------------------------------- primitives
// One implementation for both byte orders: the cursor's own fields, in this
// machine's order (NoSwap) or reversed (Swap); sign-extended reads.
using PkFn = void (*)(PkCursor*, int64_t);
using DePkFn = int64_t (*)(PkCursor*);
void PkSiNoSwap(PkCursor* c, int64_t v);
void PkSiSwap(PkCursor* c, int64_t v);
void PkLiNoSwap(PkCursor* c, int64_t v);
void PkLiSwap(PkCursor* c, int64_t v);
void Pk64NoSwap(PkCursor* c, int64_t v);
void Pk64Swap(PkCursor* c, int64_t v);
int64_t DePkSiNoSwap(PkCursor* c);
int64_t DePkSiSwap(PkCursor* c);
int64_t DePkLiNoSwap(PkCursor* c);
int64_t DePkLiSwap(PkCursor* c);
int64_t DePk64NoSwap(PkCursor* c);
int64_t DePk64Swap(PkCursor* c);
inline void PkCh(PkCursor* c, int64_t v) { Pk8(c, v); }
inline int64_t DePkCh(PkCursor* c) { return static_cast<uint8_t>(DePk8(c)); }
inline void PkMemClient(PkCursor* c, const void* bytes, int64_t n) { PkMem(c, bytes, n); }
inline uint8_t* DePkMemClient(PkCursor* c, int64_t n) { return DePkMem(c, n); }
// Presence words are never reversed.
inline void PkPtrClient(PkCursor* c, const void* p) { PkPtr(c, p); }
inline bool DePkPtrClient(PkCursor* c) { return DePkPtr(c) != 0; }
// Reverses n bytes in place.
void swapBytes(void* bytes, int64_t n);

// ---------------------------------------------------------------- the connection
// One remote connection. The redirector's table holds one per entry; a login
// works on a fresh one of its call and moves it into the entry it claimed.
// Everything but the two flags the table scan reads (bEntryUsed,
// lUserReceipt: under the table lock) belongs to the holder of hMutexUser.
struct clientblock {
  // ---- the redirector's
  bool bEntryUsed;
  int64_t lUniqID;         // index of the entry
  int64_t lUserReceipt;    // receipt of the local caller: index + 2
  int64_t lEngineReceipt;  // receipt of the remote server, put into every request
  int64_t lProtocol;       // 8 once logged in
  int64_t iConnect;        // open physical connections (0 or 1)
  bool bStartedWithXCommandRet;  // the request came with query identifier 10000
  // Created at the entry's first login and kept with the entry.
  std::unique_ptr<std::mutex> hMutexUser;
  char acNodeName[CLNPK_SERVER_NAME];  // this side's node name as sent at login
  xnetinfo stNetInfo;
  // ---- the transport's
  char acServer[CLNPK_SERVER_NAME];  // connection name; a type-4 peer: its dotted address
  char* pszErrorBuff;                // the caller's hard-error text (CLNPK_ERROR_TEXT bytes); may be null
  int tSocket = -1;
  xmsghdr_t MsgHdr;                  // header of the packet being sent
  bool bCommsFailureConnect;         // the last connect failed at network level
  int64_t uiMaxrbuf;                 // wanted capacity of the packet buffer
  int64_t uiMallocSize;              // capacity of pPacketptr (0: none)
  std::unique_ptr<uint8_t[]> pPacketptr;  // the request is built and the reply received here
  int64_t lReceived;                 // bytes of the last reply (header included)
  uint8_t acSecurityToken[CLNPK_TOKEN_SIZE];
  bool bNeedToSwap;                  // the peer's byte order is not this machine's
  int64_t cSrvEndian;                // 'L' or 'B': the peer's order (this machine's until the hello)
  int64_t cCommVer;                  // 3, or 2 after a refusal
  int64_t cSrvType;                  // byte 1 of the peer's hello answer
  PkFn pfPkLi, pfPkSi, pfPk64;
  DePkFn pfDePkLi, pfDePkSi, pfDePk64;
  // Where command 30's table-name list is kept (replacing the one before):
  // the query slot's, when the redirector points it there, else tblst.
  std::unique_ptr<uint8_t[]>* ptblst;
  std::unique_ptr<uint8_t[]> tblst;
};

// n bytes, or null when there is no memory for them.
std::unique_ptr<uint8_t[]> ClntAllocate(int64_t n);

// The reversing packers when bNeedToSwap, else the plain ones.
void SetEndianDependentFunctions(clientblock* pCB);
// The cursor over the connection's packet buffer in the peer's order.
PkCursor ClntCursor(const clientblock* pCB, int64_t length, int64_t pos = 0);

// ---------------------------------------------------------------- transport
// Connects to acServer ("Host" and "Port"/"PN" of section "Connection
// <acServer>" in corvane.ini, no environment override) and says the hello:
// version 3, then 2 on a new connection after a refusal. 1, or
//   -950  a socket call failed (text "%s  %s() = %d   "); bCommsFailureConnect
//         set unless bind failed;
//   -3    no Host, or no Port or PN (the settings reader's text, naming the item);
//   -363  versions 3 and 2 refused ("Communication protocol version mismatch"),
//         or the peer asks for TLS ("Remote server requires TLS").
// On success tSocket is open, cCommVer, cSrvType, the order and the token set.
// On failure the socket is closed and uncounted.
int64_t WdbProtocolConnect(clientblock* pCB);
// Sends size bytes of buffer, writing MsgHdr (in the peer's order) into its
// first 10 bytes first; chunks of at most 32768. 1 or -950 ("send").
int64_t WdbProtocolSend(clientblock* pCB, uint8_t* buffer, int64_t size);
// Receives one packet into pPacketptr, growing it to body + 11 bytes (what
// arrived kept); a zero byte follows the packet; lReceived its length. 1, or
// -950 ("recv"; a close before the packet is complete: 10054), -50, or -245
// for a header whose body length is negative or above 64 MiB.
int64_t WdbProtocolReceive(clientblock* pCB);
// Closes the socket (none: nothing to do). 1 or -950 ("closesocket").
int64_t WdbProtocolDisconnect(clientblock* pCB);
int64_t WdbGetCurrentProtocol();  // 8, TCP
// Open sockets of the process (the socket library's start count).
int64_t WdbOpenSocketCount();
// The wait between connect attempts (1000 ms); null: the real sleep. Tests only.
void WdbClientSetSleepHook(void (*fn)(int64_t ms));
// The trace levels of the client's lines ("Clntpk"); 0 by default.
void WdbClientSetTraceLevel(uint64_t level);
uint64_t WdbClientTraceLevel();

namespace clnpk {
// Host (64) and port (32) of the connection: 1, or -3 with the text.
int64_t GetAddrAndPort(clientblock* pCB, char* pszHost, size_t hostSize, char* pszPort, size_t portSize);
// The error text "%s  %s() = %d   " for the socket error number (a WSA
// number), traced "TCP error handler = %s"; -950.
int64_t SocketEH(clientblock* pCB, const char* pszFunction, int64_t lError);
int64_t GetSockErrNo();  // errno as a WSA number
bool ValidDottedIpAddress(const char* pszText);
void strtrim(char* pszText);  // trailing white space removed
}  // namespace clnpk

// ---------------------------------------------------------------- packing
// Packs the request into pPacketptr (allocated at uiMaxrbuf, or the packet's
// size when larger; replaced when too small) and sets MsgHdr; *pulSize the
// packet's bytes. Returns the buffer, or null with *piStatus -245 (above
// 64 MiB, "Requested packet is larger than max buffer size") or -50. A
// single-row string sent without the take-data bit whose stored length is
// negative or above sqllen is corrected in the caller's value first.
// Memory forms: a varying string (9, 10) or binary value (23) is a 32-bit
// length and the characters, rows 4 + sqllen bytes at multiples of 4.
uint8_t* WdbClientPack(clientblock* pCB, QueryValues* pstQV, int64_t* piStatus, int64_t* pulSize);
// Reads the reply in pPacketptr (lReceived bytes) into the request record:
// fixed part, control bytes (replacing the request's), communication area,
// strings (pointing into the packet, valid until the next call), data blocks
// (command 30's list into *ptblst as pointers then names; command 18's
// conditions into the caller's EngApiCond records, at most the request's
// sNumber, texts pointing into the packet) and descriptor areas (the
// caller's sqln kept, names copied into name buffers, values for a return
// code >= 0 and not 100, or -811). Returns the reply's return code, or
// -363 ("Couldn't connect to the server"), -245 (a reply that does not fit
// its packet; nothing read beyond it), -50.
int64_t WdbClientUnPack(clientblock* pCB, QueryValues* pstQV);

int64_t XClntSizeForNetPacket(clientblock* pCB, QueryValues* pstQV);
// Values of `rows` rows of one variable of the given width reversed in place
// (types 1, 2, 3, 15, 21 whole; 4 three 16-bit fields; 11 the fields at 0 and 8).
void swapData(void* data, int32_t sqltype, int64_t width, int64_t rows);

// ---------------------------------------------------------------- server list
// "ServerList" of section "client" (1023 characters), once per process:
// 1 when a list was read, else the lookup's code.
int64_t LoadServerList(const char* pszPrimary);
void MarkServerAsTried(const char* pszName);
// Method 1 (random) or 2 (in order): 5 and the name (CLNPK_SERVER_NAME bytes),
// or 0 when every server was tried.
int64_t GetNextServer(const char* pszPrimary, char* pszNext, int64_t iMethod);
void GetHotServer(const char* pszPrimary, char* pszHot);
// Names of the loaded list, in order (tests and the trace).
int64_t ServerListCount();
const char* ServerListName(int64_t i);
// Forgets the list (tests).
void ServerListResetForTest();

// ---------------------------------------------------------------- the redirector
// Statuses and texts of the redirector's own failures.
constexpr int64_t REDIR_RC_INVALID_RECEIPT = -95;
constexpr int64_t REDIR_RC_UNDEFINED_QUERY = -16;
constexpr int64_t REDIR_RC_TOO_MANY_USERS = -90;
constexpr int64_t REDIR_RC_TOO_MANY_QUERIES = -22;
constexpr int64_t REDIR_RC_LOAD_BALANCE = -380;
constexpr const char* REDIR_TEXT_INVALID_RECEIPT = "Invalid receipt. (Should register first)";
constexpr const char* REDIR_TEXT_UNDEFINED_QUERY = "Undefined query identifier or database not open.";
constexpr const char* REDIR_TEXT_TOO_MANY_USERS = "Too many users registered.";
constexpr const char* REDIR_TEXT_TOO_MANY_QUERIES = "Too many queries open at same time";
constexpr int64_t REDIR_PACKET_BUFFER = 61200;  // uiMaxrbuf at login
constexpr int32_t REDIR_PASSWORD_BLOCK = 128;
constexpr int32_t REDIR_NO_QUERY = 10000;       // a request about no existing query
constexpr int64_t REDIR_NOTICE_MULTI_ROW = 0x02;
constexpr int64_t REDIR_NOTICE_FIXED_KEY = 0x01;
constexpr int64_t REDIR_NOTICE_NO_BALANCE = 0x04;

// The multi-row fetch of a query slot: fetches of a remote query answered
// from a block of rows that one block fetch (command 35) refills. Touched
// only by the calls of the slot's own connection (its user mutex held).
struct BulkFetch_t {
  bool bBulkFetchPossible;    // fetches may be served from the buffer
  int64_t iColsPerRec;        // the caller's sqln at the start
  int64_t dwRecSize;          // bytes per row used for sizing
  int64_t lState;             // 0 start, 1 refill, 2 serve, 3 end
  int64_t lRecsRetrieved;     // rows of the current block
  int64_t lRecsPerBulkFetch;  // rows asked for per block
  int64_t lCursor;            // next row of the block (-1 after reset)
  bool bNoMoreRecords;        // the current block is the last one
  sqlda* pstSqlDA;            // the multi-row area at the start of the block
  char* pvData;               // the block's data section
  std::unique_ptr<uint8_t[]> pBlock;   // S + D bytes, zeroed
  std::unique_ptr<sqlvar[]> pLayout;   // the entries as laid out, put back before every refill
};
// The flag's value at end of data.
struct BulkFetchSave_t {
  bool bBulkFetchPossible;
};

constexpr int64_t BULK_BLOCK_BYTES = 524288;  // structure and data section of one block
constexpr int64_t BULK_MAX_ROWS = 65535;      // before rounding up to a multiple of 8
constexpr int64_t BULK_RC_NO_MEMORY = -10;
constexpr int64_t BULK_RC_OUT_OF_RANGE = -4;
constexpr const char* BULK_TEXT_NO_MEMORY = "No more RAM memory available";
constexpr const char* BULK_TEXT_OUT_OF_RANGE = "Numeric value out of range";
// Bytes of a block's structure section for the columns.
constexpr int64_t BulkStructBytes(int64_t cols) { return 48 * cols + 32; }

struct QueryContext {
  int64_t iQueryId = -1;  // the remote server's identifier; -1: slot free
  int64_t lReceipt;       // lUserReceipt of the owning connection
  std::unique_ptr<uint8_t[]> recsp, recpos, fldsp;
  std::unique_ptr<uint8_t[]> tblst;  // the last query-name list
};

// One remote query descriptor; local identifier n is slot n - 1.
struct qcb {
  QueryContext asQdctx;
  BulkFetch_t atBulkFetch;
  BulkFetchSave_t stBulkFetchSaveInfo;
};

// Process-wide settings, fixed by the first use (section "client").
struct RedirSettings {
  int64_t lMaxUsers;     // "ClientMaxUsers": missing or < 1: 32; 1 to 9: 10
  int64_t lMaxQDs;       // "ClientMaxQueries": missing or < 1: 128; 1 to 31: 32
  bool bBulkFetch;       // "ClientBulkFetch": 0 off, else on
  uint64_t tTraceLevel;  // "ClientTraceType": missing, negative or > 0xFFFFFFFF: 0
};

// First use, once for the process: settings, tables, mutexes. 1, or -50.
int64_t InitializeGlobals();
RedirSettings RedirCurrentSettings();
// Reads the settings again and builds fresh tables (every entry and slot
// free); the mutexes stay. Tests only; no call may be running.
void RedirResetForTest();
// The connection of the receipt (its low 29 bits: 2 <= r < lMaxUsers + 2,
// an entry in use whose lUserReceipt is r), its user mutex taken: 1, or -95
// (nothing touched), -50 (no mutex).
int64_t SetLocalEnvByReceipt(int64_t receipt, clientblock** ppCB);
// Claims the first free entry for a login: its index, or -90.
int64_t CIUniqIDGet();
// Frees the entry (claimed or logged in): flags and receipts cleared, the
// rest of the record reset; the user mutex kept.
void RedirFreeEntry(int64_t index);
// A successful login: the entry's user mutex taken (created when missing),
// the record moved into the entry and its receipt published. The entry, or
// null (-50) when no mutex could be made.
clientblock* MoveLocalEnvToGlobal(clientblock* pLocal);
// Entries in use (tests).
int64_t RedirUsedEntries();

// The query table, under its own mutex.
// The remote identifier of local identifier id: -1 outside 1..lMaxQDs or free.
int64_t findqid(int64_t id);
// A local identifier for the remote one of the connection (a stale mapping
// of the same remote identifier dropped first); none free: the remote query
// is ended, -22.
int64_t getqid(clientblock* pCB, int64_t remote);
// Frees slot `index` (0-based); lock: take the table's mutex.
void clearqid(int64_t index, bool lock);
// Frees every slot of the receipt.
void xcloseqd(int64_t lUserReceipt);
// Frees every used slot.
void redir_freeall();
// Marks the slot of local identifier id as allowing the multi-row fetch.
void RedirMarkBulkFetch(int64_t id);
// The slot of local identifier id when it is in use by the connection, else
// null. Its fetch state is the connection's while its user mutex is held.
qcb* RedirOwnedSlot(const clientblock* pCB, int64_t id);
// The slot's fetch state (tests and the bulk fetch); false outside the table.
bool RedirSlot(int64_t id, int64_t* remote, int64_t* receipt, bool* bulk);
std::recursive_mutex& get_qcb_sem();

// Login with fail-over over "ServerList" (6 or 55): 1 and *ppEntry the
// logged-in entry (its user mutex held), or the negative status.
int64_t internal_initgetrcpt(clientblock* pCB, QueryValues* pstQV, clientblock** ppEntry);
// Logout (56) or quit-receipt (9) of the connection, then disconnect.
int64_t ci_xqutrcpt(clientblock* pCB, QueryValues* pstQV, bool bLogout);
// Pre- and post-processing around the generic call.
int64_t internal_xputcommand(clientblock* pCB, QueryValues* pstQV);
// Packs, sends, receives and unpacks, with receipt and identifier mapping.
int64_t internal_GenericCall(clientblock* pCB, QueryValues* pstQV);
int64_t SendReceivePacket(clientblock* pCB, int64_t size);
// Command 30: the list kept in the slot, the caller's pointer set to it.
int64_t internal_xqname(clientblock* pCB, QueryValues* pstQV);
// Ends a remote query by its remote identifier (command 1).
int64_t xrealqend(clientblock* pCB, int64_t remote);
// ---------------------------------------------------------------- the multi-row fetch (bulkfetc)
// Commands 4 and 28: served from the slot's buffer when its flag is set and
// the command is 4, or 28 with iInteger1 0 (fetch next), and the slot is
// the connection's; BulkFetch's answer stands when the flag is still set
// afterwards or it answered 100, else the fetch goes out as a normal request.
int64_t CheckBulkFetch(clientblock* pCB, QueryValues* pstQV);
// One step of the slot's fetch: 1 (a row in the caller's area, iReturnCode
// 0), 100 (end of data without a request, iReturnCode 100), or
//   -10  no memory for the block ("No more RAM memory available"), state 0;
//   -4   a 64-bit item outside the 32-bit range for a 4-byte entry
//        ("Numeric value out of range"); the row is used up;
//   the block fetch's code, its hard-error text and sNumber in the caller's
//        area; state 1, so the next fetch asks again;
// or 1 with the flag cleared when not even 8 rows fit in a block (the fetch
// then goes out normally). A block without rows ends the data like a last one.
int64_t BulkFetch(clientblock* pCB, QueryValues* pstQV, qcb* pQcb);
// State 0, cursor -1, no block.
void BulkFetchInit(BulkFetch_t* pBF);
// Frees the slot's block and resets its state and saved flag.
void BulkFetchEnd(qcb* pQcb);
// A new execution (command 24) of the slot's query: a fetch under way ends,
// so that the next fetch starts with a new block fetch.
void BulkFetchReexecute(clientblock* pCB, QueryValues* pstQV, qcb* pQcb);
// Bytes per row of the area: over its sqln entries, the running sum rounded
// up to 8, then 2 for the indicator and the item width (5, 8: packed decimal
// bytes; 9, 10, 23: 4 + sqllen rounded up to 4; others sqllen).
int64_t SqlDAComputeDataSize(const sqlda* pstApp);
int64_t BulkItemWidth(int32_t sqltype, int32_t sqllen);
// Rows per block: 524,288 / row size, at most 65,535, rounded up to 8 and
// then 8 fewer until structure and data section fit in 524,288 bytes (0:
// not even 8 rows fit).
int64_t BulkRowsPerBlock(int64_t cols, int64_t recSize);
// The header of the block's area: sqlabc rows, sqln and sqld columns.
void InitBulkFetchSqlDA(sqlda* pstBF, int64_t cols, int64_t rows);
// Type and length of each entry from the caller's.
void InitBulkFetchSqlDAFromAppSqlDA(sqlda* pstBF, const sqlda* pstApp, int64_t cols);
// Per column the indicator array at a multiple of 8 of the data section,
// the value array right after it.
void InitBFSqlDADataPtrs(sqlda* pstBF, char* pvData, int64_t cols, int64_t rows);
// Row lCursor into the caller's area: the indicator (-1 leaves the value as
// it was), the item at its width; a 4-byte buffered integer widened for an
// 8-byte entry, an 8-byte one narrowed for a 4-byte entry (-4 outside the
// range). Copies never exceed the caller's entry. lCursor advances.
int64_t FetchFromBulkFetchBuffer(clientblock* pCB, BulkFetch_t* pBF, QueryValues* pstQV);
void SaveBulkFetchInfo(qcb* pQcb);
void RestoreBulkFetchInfo(qcb* pQcb);
// "thisnode:index", cut so that the whole has at most 31 characters.
void MakeNodeName(const char* pszThisNode, int64_t index, char* pszOut);
// The caller's network information (either form) into the connection.
void CopyNetInfoToGlobals(clientblock* pCB, const void* pvNetInfo);
void FreePacketBuf(clientblock* pCB);
// Appends the failed request (never string 3 nor a data block) to the file
// "ErrorLog" of section "RedirTrace" names, when it names one; mode 0600.
void DumpErrorParmsToFile(const QueryValues* pstQV, int64_t status);
// The "ErrorLog" file name, read at every login.
void RedirReadErrorLog();
// The 128-byte password block before scrambling (tests).
void RedirPasswordBlock(const char* pszPassword, uint8_t block[REDIR_PASSWORD_BLOCK]);
// The redirector's text into the caller's hard-error area and status.
int64_t RedirFail(clientblock* pCB, QueryValues* pstQV, int64_t status, const char* text);
