// The session and statement records of the client library, as far as the
// wire layer reads and writes them. The session layer completes them.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "client/library/engapi.h"

// Feature bits of the negotiation reply kept in CliSession.features:
// byte 13 in the low byte, byte 17 in bits 8 to 15.
constexpr uint32_t kCliFeatureOnDemand = 0x0001;
constexpr uint32_t kCliFeatureTextRows = 0x0002;
constexpr uint32_t kCliFeatureManyLoads = 0x0004;
constexpr uint32_t kCliFeatureFixedKey = 0x0008;
constexpr uint32_t kCliFeatureTlsAvailable = 0x0020;
constexpr uint32_t kCliFeatureSystemUser = 0x0040;
constexpr uint32_t kCliFeatureSecondUser = 0x0100;
constexpr uint32_t kCliFeatureCatalogView = 0x0200;  // transaction word bits 8-15
constexpr uint32_t kCliFeaturePrepareFetch = 0x0400;

// TLS settings of a connection. The peer's certificate is verified against
// the CA file or folder (none: the system's trust store) and the host name
// (none: the host connected to) unless verify is 0.
struct CliTlsSettings {
  char caFile[257];
  char caPath[257];
  char certFile[257];  // the certificate the library presents; none: one made per process
  char keyFile[257];
  char hostName[257];
  int32_t verify;  // 1 (the default) or 0 (SSLVERIFY=0: not checked, comm.trc says so)
};

struct CliTlsState;

// One TCP connection, plain or under TLS.
struct CliConnection {
  int32_t Socket;  // -1 when not connected
  CliTlsState* tls;
  char host[257];  // as connected to; the TLS host check uses it
  int32_t timeoutMs;  // above 0: each receive, send and handshake step is bounded
  CliTlsSettings tlsSettings;
};

struct CliSession {
  // Where the session connects (the session layer fills these from NETINFO
  // and the connection's settings).
  char szHost[257];
  int32_t Port;
  int32_t bSSL;  // before the greeting: TLS wanted; after it: TLS runs
  int32_t bTlsWanted;  // the login wanted TLS: every connection of it must run TLS
  // Learnt at the greeting.
  char szServerName[257];
  int32_t bUTF8;
  int32_t bOnDemand;
  int32_t bManyLoads;
  // Negotiated at the greeting.
  int32_t bBigEndian;       // the server asked for big-endian bodies ('B')
  int32_t ProtocolVersion;  // 1..4
  int32_t LongSize;         // 4 or 8
  int32_t ServerType;       // 1, 2 or 4
  int32_t ServerVersion[4];  // major, minor, release, build
  int32_t bQELTimestamp;    // 16-byte timestamps on the wire
  uint32_t features;        // kCliFeature* bits
  // Session state the requests carry or the replies change.
  int32_t bDecryption;  // DECRYPTION option: CHAR values starting with byte 6 pass
  uint32_t ServerReceipt;
  int32_t LoadFlags;
  int32_t CatalogView;  // 0 undecided, 1 public, 2 administrator
  char szCatalog[129];
  CliConnection Connection;
  // Packet buffer: the request is packed into it and the reply read into it.
  uint8_t* packet;  // packetAllocation rounded up to a multiple of 8
  int32_t packetSize;
  void* packetAllocation;
  // Large runs of the caller's bytes the packed request sends from where
  // they lie: the packet leaves their room unwritten.
  struct SendSpan {
    int32_t position;  // in the packet
    int32_t length;
    const uint8_t* bytes;
  };
  static constexpr int32_t kSendSpans = 16;
  SendSpan sendSpans[kSendSpans];
  int32_t sendSpanCount;
  // Header of the last reply read.
  int32_t ReplyVersion;
  int32_t ReplyLength;  // total length, header included
  uint32_t ReplyFlags;
  // Streamed fetch: while a stream is set, the round trip hands the
  // connection to the stream's reader after sending; a header the reader
  // took for the round trip waits here.
  struct CliStreamRing* stream;
  uint8_t streamHeader[10];
  int32_t bStreamHeader;

  // Identity and login copy (the session layer's own fields).
  int32_t Number;  // the Receipt callers see
  // The command of the request that holds the session lock, 0 between
  // requests; other threads (a cancel) may read it.
  std::atomic<int32_t> RunningCommand;
  char szPrimaryConnection[129];  // the name the creating login asked for
  char szConnection[129];  // upper case
  char szUID[129];
  char szPWD[129];  // kept to log in again; wiped when the session is freed
  char szRemoteName[257];  // REMOTENAME, upper case
  char szSchema[129];  // as it stands in SET SCHEMA: a quoted name keeps its quotes
  int32_t Timezone;
  int32_t bUTF8Wanted;
  int32_t FetchBufferSize;
  int32_t MaxReply;  // MAXREPLY as read at connect; 0: the default
  // Statement options (ALTER SESSION and the connection settings).
  int32_t FetchRows;          // FETCHROWS: rows per block when above 0
  int64_t MaxRows;            // session row limit; 0 or less: none
  int32_t bDescribe;          // DESCRIBE: DCDESCRIBE before DESCRIBECOLUMNS
  int32_t DescribeQbd;        // its QBD option (Integer1)
  int32_t bDescribeForce;     // FORCE: no DESCRIBECOLUMNS fallback
  int32_t bReturnFetchRows;   // RETURNFETCHROWS: the sizing in szMessage
  int32_t bStreamedFetch;     // results stream (fetch mode of new statements)
  int32_t bNoFileSend;        // FILESEND=0: the server's file requests are refused
  int32_t bAutoCommit;        // AUTOCOMMIT: every change is committed by the request that made it
  int32_t AutoRefresh;        // AUTOREFRESH: 0 off, 8 COMMIT or 2 ROLLBACK before a query
  int64_t MaxRowsAlert;       // MAXROWSALERT
  int32_t RetryOnBusy;  // seconds
  int32_t ShareCount;
  int32_t bRecycled;
  int32_t bFailOverGuard;  // a fail-over runs for this session
  int32_t bUncommitted;
  int32_t DeferredCommand;  // 0, 8 commit or 2 rollback
  int32_t bDeferredTakenOver;  // the deferred command came over from the caller's options
  int32_t bLoadActive;
  int32_t bLoad3Active;
  int32_t bCommitFailed;  // a COMMIT failed: the session is never handed to another login
  int32_t ReadOnly;
  int32_t Isolation;
  int32_t Duration;
  char szDatePicture[1025];
  char szTimePicture[1025];
  char szDecimalPicture[1025];
  CliDatePicture stDatePicture;
  CliTimePicture stTimePicture;
  CliDecimalPicture stDecimalPicture;
  int32_t bOnDemandList;  // an on-demand server's database list was read
  struct CliDatabaseName* databases;  // sorted without regard to case
  int32_t databaseCount;
  CliObjectTable* statements;  // numbered from 100
  sqlda* LoadArea;  // the rows of a bIndex caller's LOADDATA without the index entry
  CliMutex lock;  // held by the thread that runs a call on the session
  // Cancels on other threads use the session without its lock: it is freed
  // only once none holds a reference (taken under the table lock).
  std::atomic<int32_t> references;
};

// One name of an on-demand server's database list.
struct CliDatabaseName {
  CliDatabaseName* next;
  char name[129];
};

struct CliStatement;

// ---------------------------------------------------------------- session table
// One table per process. Numbers start at 100 and only grow for the whole
// process, so a stale Receipt never reaches a later login's session.
int32_t CliSessionCreate(CliSession** out);  // 0 or -10001
void CliSessionFree(CliSession* session);
// Library shutdown: logs every connected session out, then frees them all.
void CliSessionFreeAll();
CliSession* CliSessionFind(int32_t number);
CliSession* CliSessionLock(int32_t number);  // the session lock is taken after the table lock
void CliSessionUnlock(CliSession* session);
// The first session, in the order added, with the same connection, database
// and user (any case) and exactly the same password.
CliSession* CliSessionFindFunnel(const NETINFO* netinfo);
// Tests only: forget the table so that numbering starts again at 100.
void CliSessionTableResetForTests();
// The session with that number, kept alive until CliSessionRelease even
// when another thread frees it meanwhile (CliSessionFree waits).
CliSession* CliSessionAcquire(int32_t number);
void CliSessionRelease(CliSession* session);

// A failure's own text into ca's error text (translated); CliErrorSet later
// completes it with the code's standard message and SQLSTATE.
void CliSessionMessageSet(engapica* ca, const char* message);
// The message and SQLSTATE of a result code into ca, from the error text
// already there; with a connected session, the server's diagnostics fill a
// negative code that has no text.
void CliErrorSet(engapica* ca, CliSession* session, int32_t code);
// A failure's SQLSTATE when none was set (the code's own, else HY000), and
// with withText its text of the session error table when ca has none.
void CliErrorFillMissing(engapica* ca, int32_t code, bool withText);
// ---------------------------------------------------------------- login
// Set-up of a session: settings, greeting attempts, login. With a session
// given, that session logs in again. On failure a new session is freed, a
// given one disconnected, and *netinfo zeroed (callers pass a working copy).
int32_t CliSessionSetup(engapica* ca, int32_t loginTimeout, NETINFO* netinfo, const int32_t* cancel,
                        CliSession* session);
// The set-up, repeated once a second for `seconds` while the server is busy or locked.
int32_t CliLoginBusyRetry(engapica* ca, int32_t loginTimeout, NETINFO* netinfo, const int32_t* cancel,
                          CliSession* session, int32_t seconds);
// A login over the primary connection name and then the fail-over list. New
// login: netinfo is the caller's record (completed on success, unchanged on
// failure); re-login: netinfo null and the session given. Every attempt of a
// login that wanted TLS uses TLS.
int32_t CliLoginFailOver(engapica* ca, int32_t loginTimeout, NETINFO* netinfo, const int32_t* cancel,
                         CliSession* session);

// ---------------------------------------------------------------- transactions
// LOGOUT unless other logins share the session; a server without LOGOUT
// (-10002) gets CLOSE and QUTRCPT. The result of the last request sent.
int32_t CliSessionLogout(engapica* ca, CliSession* session);
// Forgets the transaction state; servers of type 1 or 2 from version 4 keep
// their read-only, isolation and time-out options across transactions.
void CliSessionResetTransaction(CliSession* session);
// Sends COMMIT (8) or ROLLBACK (2) and returns its result: -10000 when
// refused (another command, a load running, a result set open: a prepared
// statement does not count); a failed COMMIT leaves its
// message and SQLSTATE in ca and marks the session bCommitFailed.
int32_t CliSessionEndTransaction(engapica* ca, CliSession* session, int32_t command);
// 1 when the name is empty or "SET SCHEMA <name>" succeeded, else 0. A name
// that is neither a plain identifier nor one whole quoted identifier is
// never sent.
int32_t CliSessionSetSchema(CliSession* session, const char* name);
// "SET TRANSACTION TIMEOUT <seconds>" (below 0 sent as 0; 0 sends nothing).
// Success makes it the session's Duration, failure makes that 0.
int32_t CliSessionSetTxTimeout(CliSession* session, int32_t seconds);

// ---------------------------------------------------------------- round trip
// One request with the busy retry (RetryOnBusy seconds; never while the
// session has uncommitted changes, since the retry would drop them).
int32_t CliRequest(engapica* ca, CliSession* session, const CliStatement* statement, CliQueryValues* request);
// One round trip: the result is the client code of the reply.
int32_t CliRequestSend(engapica* ca, CliSession* session, const CliStatement* statement,
                       CliQueryValues* request);
// The largest reply the session accepts: MAXREPLY of the connection
// (default 256 MiB), never below the fetch buffer plus 1 MiB. The setting
// is read when the session connects (CliSessionReplyLimitRead), not per
// reply: a change is seen by the next login.
int32_t CliSessionReplyLimit(const CliSession* session);
// Reads MAXREPLY of the primary connection (else the connection) into
// MaxReply.
void CliSessionReplyLimitRead(CliSession* session);
// Rows per block of a fetch buffer for rows of `rowSize` bytes (64-bit:
// the widths come from the server): FETCHROWS when above 0, else the fetch
// buffer size / row size; at most the row limit (above 0), 1..65535, 1 for
// one row at a time. A row or block beyond the reply limit is refused with
// -10001 before anything is allocated.
int32_t CliFetchRowsPerBlock(engapica* ca, const CliSession* session, int64_t rowSize, int32_t fetchRows,
                             int64_t rowLimit, int32_t oneRow, int32_t* rows);
// The statement kind of a COMMAND's result in ca->Function (0 for other
// commands); 10020 and 10021 ended the transaction on the server, so the
// session forgets it unless keepTransaction is set. Returns the function.
int32_t CliCommandFunction(engapica* ca, CliSession* session, int32_t command, int32_t returnCode,
                           int32_t keepTransaction);
// After the connection broke during a request: the code the request ends with.
int32_t CliSessionFailOver(engapica* ca, CliSession* session, const CliStatement* statement,
                           CliQueryValues* request);

// The diagnostics of the last error (command 18) as one message of at most
// 512 characters: 0, 100 (none) or a negative code.
int32_t CliDiagFetch(engapica* ca, CliSession* session, char* sqlstate, char* message);
// The message of one diagnostics entry (kCliDiagnosticSlots slots).
void CliDiagCompose(const uintptr_t* slots, char* sqlstate, char* message);

// Copies the login texts, then completes host, port, remote name and the TLS
// wish from "CONNECTION <name>". 0 or -10101.
int32_t CliSessionConnectSettings(engapica* ca, CliSession* session, const NETINFO* netinfo);
// Fills the caller's record from the session (zeroed first; no session:
// only zeroed). No record: -10000 "Missing NETINFO buffer".
int32_t CliSessionNetinfoGet(engapica* ca, const CliSession* session, NETINFO* netinfo);
// Takes the connection of one idle session of the same login (not `self`,
// whose lock this thread may hold): closed, marked recycled. 1 when one was
// taken. A session whose COMMIT failed, or whose deferred COMMIT fails now,
// is never taken.
int32_t CliSessionRecycleIdle(const CliSession* self, const NETINFO* netinfo);
// The TLS settings of "CONNECTION <name>" (section) into the session's connection.
void CliTlsSettingsRead(CliSession* session, const char* section);
// A settings result as a session error: 0 for code >= 0, else -10101.
int32_t CliConnectError(engapica* ca, int32_t code, const char* section, const char* key);
// FETCHBUFFER of the connection's section: missing or below 0 524288, 0 32768000.
int32_t CliSessionFetchBufferSize(const char* section);
// The connection attempts of a login: time-out (login time-out, else
// CONNECTTIMEOUT), retries and delay; retries are 0 without a delay.
struct CliConnectPlan {
  int32_t timeout;
  int32_t retries;
  int32_t delay;
};
CliConnectPlan CliSessionConnectPlan(const char* section, int32_t loginTimeout);

// Fills one password block (password, NUL, then each filler byte equal to its
// position; 128 characters or more: no NUL) and scrambles it with the
// connection token. 1 when the fixed key was used, 0 for another key,
// -10101 when no key can be formed.
int32_t CliPasswordBlock(engapica* ca, const CliSession* session, const uint8_t* token,
                         int32_t tokenLength, uint8_t* block, int32_t blockSize,
                         const char* password, int32_t passwordLimit);

// The greeting: connect, agree on version, byte order, long size and
// features, start TLS when the server says so, read the 16-byte token.
// timeout: seconds, 0 the default of 120, below 0 none. 0, or -10001,
// -10101 (message in ca), -10104, -10510, -10511, -10515, -10516; the
// connection is closed on failure.
int32_t CliHello(engapica* ca, CliSession* session, int32_t timeout, const int32_t* cancel,
                 uint8_t* token);
// Gives back the session's packet buffer.
void CliSessionFreePacket(CliSession* session);

// The request layer's view of a statement. The flags are atomic: a cancel
// on another thread reads them while the request thread changes them.
struct CliStatement {
  mutable std::atomic<int32_t> QueryID{-1};  // the server's query identifier, negative when none
  int32_t Number = 0;  // its handle in the session's statement table
  mutable std::atomic<int32_t> bReplyOutstanding{0};  // sent, reply header not yet read
  mutable std::atomic<int32_t> bCancelRequested{0};   // from a CANCEL until the next QEND/COMMAND/...
  std::atomic<int32_t> references{0};  // cancels using it; freed only at 0
  // Kept for a re-prepare after fail-over, with the command that prepared it.
  std::string text;
  int32_t PrepareCommand = 0;  // PREPARE 25 or PREPAREVAR 52
  int32_t bBookmark = 0;       // the first result column (and parameter) is a bookmark
  int32_t bIndex = 0;          // the caller's area has a leading row-number entry
  int32_t CatalogKind = 0;     // 0 for an ordinary statement
  int32_t CatalogParameter = 0;  // COLUMNS: ODBC version; TYPES: ODBC version; TABLES: administrator view
  int32_t bCatalogList = 0;    // rows come from the session's database list
  int32_t FetchMode = 0;       // 0 blocks of rows, 1 text rows (QELFETCH)
  int32_t bExportFetch = 0;    // a text block goes to the caller untouched
  int32_t bOneRow = 0;         // fetch one row at a time
  int32_t PreparedParameters = 0;  // entries of the parameter descriptor as prepared
  // Fetch state. RowsFetched: the absolute number of the buffer's last row;
  // -1 no cursor, -2 the end was reached while the total was unknown.
  int64_t RowLimit = -1;  // -1: none
  int64_t TotalRows = -1;  // -1: not known
  int64_t RowsFetched = 0;
  int32_t CurrentRow = 0;  // 1-based index of the row served within the buffer
  int32_t RowsInBuffer = 0;
  int32_t LastBlockSize = 0;  // old servers: the first block's size
  int64_t RowSize = 0;
  int32_t RowsPerBlock = 0;
  // Rows the fetch buffer's arrays hold: fewer than RowsPerBlock when the
  // result's total was known at the describe; a larger refill grows them.
  int32_t BufferRows = 0;
  // Descriptors (CliSqldaAlloc): the result columns with the fetch buffer's
  // arrays, the parameters, and a catalog statement's client-shaped columns.
  sqlda* Output = nullptr;
  sqlda* Parameters = nullptr;
  sqlda* Catalog = nullptr;
};
// Adds a new statement to the session's table (its Number set): 0 or -10001.
int32_t CliStatementCreate(CliSession* session, CliStatement** out);
// Removes it from the table and frees it once no cancel uses it.
void CliStatementFree(CliSession* session, CliStatement* statement);
// The statement with that handle, referenced like CliSessionAcquire.
CliStatement* CliStatementAcquire(CliSession* session, int32_t number);
void CliStatementRelease(CliStatement* statement);
// The statement with that number, or none (no reference taken).
CliStatement* CliStatementFind(CliSession* session, int32_t number);
// The statements that have a query on the server.
int32_t CliStatementCount(CliSession* session);
// Statements whose result set is open on the server (a cursor, not just a
// prepared statement): a COMMIT or ROLLBACK would take it from the caller.
int32_t CliStatementOpenCursors(CliSession* session);
// QEND for a statement with a server query; its position and limit become 0.
// The result of QEND, or 0.
int32_t CliStatementClose(CliSession* session, CliStatement* statement);
// free: every statement closed and freed; else those with a query closed.
void CliStatementCloseAll(CliSession* session, int32_t free);
// A zeroed descriptor with room for n entries (1 when n <= 0); sqln = n.
sqlda* CliSqldaAlloc(int32_t n);
// Frees a descriptor and, with arrays set, each entry's data and indicators.
void CliSqldaFree(sqlda* area, int32_t arrays);
// Describes the result columns and parameters of a statement that got a
// server query, sizes and makes its fetch buffer. parameterCount below 0:
// asked of the server. knownRows: the open cursor's row count when the
// server reported it (-1 unknown); the arrays then hold no more rows.
int32_t CliDescribe(engapica* ca, CliSession* session, CliStatement* statement, int32_t parameterCount,
                    int32_t columnCount, int64_t rowLimit, int64_t knownRows = -1);
// Grows the fetch buffer's arrays to RowsPerBlock rows before a refill of
// `block` rows that they cannot hold: 0 or a negative code.
int32_t CliFetchBufferRoom(engapica* ca, CliStatement* statement, int64_t block);
// Executes a prepared statement once per parameter row of `parameters`
// (statuses into the caller's status area when given). When some rows
// failed: 0 with a message naming how many and the first failure, 01S01.
int32_t CliExecuteParamSets(engapica* ca, CliSession* session, CliStatement* statement, int32_t command,
                            sqlda* parameters, int32_t* statuses);
// Answers the server's requests for a client file. A file is read only when
// its path stands in the statement's text and the connection allows it
// (FILESEND, on by default); otherwise status -3 and nothing is opened.
int32_t CliFileSend(engapica* ca, CliSession* session, CliStatement* statement, CliQueryValues* request,
                    int32_t previous);

// Cancels the running request of the session the Receipt of ca names:
// handle 0 or below the whole session, else that statement's query. Runs
// on any thread, without the session lock, over a connection of its own
// that uses TLS whenever the session's login wanted it.
int32_t CliCancel(engapica* ca, int32_t handle);
// Changes the session's pictures on the server and in the session; a null
// or empty text keeps that picture.
int32_t CliPictureChange(engapica* ca, CliSession* session, const char* date, const char* time,
                         const char* decimal);
// The client identification text of the session's connection: host name,
// process and count, then ":%08ld%04ld.%ld" (process, socket, session number).
void CliSessionClientText(char* out, size_t size, const CliSession* session);
// GETRCPT: a receipt for the session's user, `purpose` in string 1, the
// client text and one 128-byte block (a password block, or zeros), notices
// the request's flag word (0x01: the block is scrambled with the fixed key).
// Result of the request; the session's server receipt on success.
int32_t CliReceiptRequest(engapica* ca, CliSession* session, const char* purpose, uint32_t marker,
                          uint8_t* block, uint32_t notices = 0);
// STATUS with the session's own pictures (the older login).
int32_t CliPictureStatusSend(engapica* ca, CliSession* session);
// Asks an on-demand server for its databases (command 102) into `list`
// (none: the session's own list). Always 0.
int32_t CliSessionOnDemandList(engapica* ca, CliSession* session, CliDatabaseName** list, int32_t* count);
void CliDatabaseListFree(CliDatabaseName** list);

// The arguments of a catalog request (the Data1 of command 59).
struct CliCatalogInfo {
  int32_t Function;
  int32_t bMetadata;
  int32_t iParam1;
  int32_t iParam2;
  int32_t iParam3;
  const char* szParam[6];
};

// ---------------------------------------------------------------- row arrays
// New data and indicator arrays for `rows` rows in every entry of a
// multi-row area (old ones freed; zeroed): 0, -10000 for a type without
// row elements, -10001 without memory.
int32_t CliRowBufferAlloc(engapica* ca, sqlda* area, int32_t rows);
// Accessors of one value (an entry without arrays is left alone): text
// copies between CHAR and VARCHAR (up to the first zero byte), texts with
// trailing blanks cut, indicators, integers (the low 32 bits of a BIGINT).
void CliColumnCopy(sqlvar* target, int32_t row, const sqlvar* source);
char* CliColumnGetText(const sqlvar* entry, int32_t row, char* out);
int32_t CliColumnGetIndicator(const sqlvar* entry, int32_t row);
int32_t CliColumnGetInt(const sqlvar* entry, int32_t row);
void CliColumnSetText(sqlvar* entry, int32_t row, const char* text);
void CliColumnSetDouble(sqlvar* entry, int32_t row, double value);
void CliColumnSetInt(sqlvar* entry, int32_t row, int64_t value);
void CliColumnSetNotNull(sqlvar* entry, int32_t row);
void CliColumnSetNull(sqlvar* entry, int32_t row);
// One value of a served row into the caller's entry: NULLs, the type check
// and the conversion. `column` is the 0-based target entry and
// `sourceColumn` the 1-based source column of the messages; a CHAR value
// into VARCHAR for a TABLES query's TABLE_TYPE column loses its trailing
// blanks. 0 or -10000 (a number that does not fit: 22003).
int32_t CliColumnConvert(engapica* ca, const CliSession* session, sqlvar* target, int32_t targetRow,
                         const sqlvar* source, int32_t sourceRow, int32_t column, int32_t sourceColumn,
                         int32_t tableTypeColumn);
// The values of one served row: source columns 0, 1, ... into target
// entries first, first + 1, ... while both have columns, each as
// CliColumnConvert does (catalogKind 9 marks the TABLE_TYPE column).
int32_t CliRowConvert(engapica* ca, const CliSession* session, sqlda* target, int32_t targetRow, int32_t first,
                      const sqlda* source, int32_t sourceRow, int32_t catalogKind);

// One row of the statement's result into row `row` of the caller's area
// (export fetch: `row` is the rows wanted). position 0 the next row, n > 0
// absolute row n, negative nothing. 0 served, 100 no row, 99 the session's
// row limit is reached, negative an error (text in ca).
int32_t CliFetchRow(engapica* ca, CliSession* session, CliStatement* statement, sqlda* target, int32_t row,
                    int64_t position);

// The text rows of a QELFETCH reply (`rows` rows of `sqld` NUL-ended values,
// 0x7F alone for NULL) into the fetch buffer's types; its sqlrows becomes
// the rows stored. 0, or -10000 ("could not convert ... (column n): text",
// "Invalid packet size" for a block that ends inside a row).
int32_t CliQelRowsStore(engapica* ca, const CliSession* session, sqlda* buffer, const char* block, int64_t size,
                        int32_t rows);

// ---------------------------------------------------------------- catalog queries
// What the text of a catalog query depends on besides its arguments.
struct CliCatalogContext {
  const char* database;   // the session's database: the catalog of every row
  int32_t administrator;  // catalog view: 1 reads schema "system", 0 "public"
  int32_t overlay;        // column types from the mivo_cat tables
  const char* user;       // the session's user ("DBA" sees foreign keys)
  int32_t databaseList;   // the session holds an on-demand server's database list
};
// The name of a catalog function in the request comment ("UNKNOWN" for others).
const char* CliCatalogName(int32_t function);
// A comparison ready to follow a column name ("= '...'" or "LIKE '...'"),
// written into at least 320 bytes; none when the argument is refused.
char* CliCatalogPattern(char* out, const char* text, int32_t metadata, int32_t pattern);
// "IN (...)" of the server's table kinds for an ODBC table-type mask.
char* CliCatalogTableTypes(char* out, int32_t mask, int32_t administrator);
// The SQL text of one catalog function: 0, or -10000 ("Invalid parameter",
// "Invalid catalog function", "unknown type name").
int32_t CliCatalogText(engapica* ca, std::string* out, const CliCatalogInfo* info, const CliCatalogContext& ctx);
// The client-shaped descriptor of the statement's catalog kind (privileges
// 1 and 8, columns 2, tables 9, types 10, special columns 11; other kinds
// are served as the query returns them).
int32_t CliCatalogResultSqlda(engapica* ca, CliSession* session, CliStatement* statement);
// A server's description of a catalog result in the client's column shape
// (a bookmark first when the statement has one): the entries filled, or
// -10000 "Internal catalog error" for a column no list names or a type its
// list does not take.
int32_t CliCatalogColumnsMap(engapica* ca, CliSession* session, CliStatement* statement, const sqlda* server,
                             sqlda* client);
// Rewrites the block just fetched into the shaped descriptor: 0 or negative.
int32_t CliCatalogShape(engapica* ca, CliSession* session, CliStatement* statement);
// Runs a catalog function on the statement: CATALOG where a server serves
// it, else its SQL text over the server's catalog tables as a COMMAND (the
// session's catalog view decided first). The result of that request.
int32_t CliCatalogQuery(engapica* ca, CliSession* session, CliStatement* statement, const CliCatalogInfo* info);
