// Internal records and routines of the ODBC driver: the four handle objects,
// the handle registry, the diagnostics area, the text conversions of the entry
// layer and the implementation-layer helpers. Nothing here is exported from
// libvornodbc.so; the version script lists the exports.
#pragma once

#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>
#include <odbcinst.h>

#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>

#include "client/library/clisupport.h"
#include "client/library/engapi.h"
#include "client/odbc/vornodbc.h"

// Encoding kinds of the client library.
constexpr int32_t kOdbcUtf8 = 1;
constexpr int32_t kOdbcAnsi = 2;
constexpr int32_t kOdbcUtf16 = 3;

// ---------------------------------------------------------------- diagnostics
constexpr int32_t kDiagMessageSize = 513;         // 512 bytes and a terminator
constexpr int32_t kDiagConnectionNameSize = 257;  // 256 bytes and a terminator
constexpr int32_t kDiagServerNameSize = 129;      // 128 bytes and a terminator
constexpr int32_t kDiagRecordTextSize = 2049;     // a record's full message, prefix included
constexpr int32_t kDiagFieldTextSize = 16385;     // a text field of SQLGetDiagField
inline constexpr char kDiagPrefix[] = "[ODBC][Corvane ODBC Driver]";

// Packed SQLSTATEs the driver posts (three base-36 characters, two decimal digits).
constexpr uint32_t OdbcPack(const char (&s)[6]) {
  auto digit36 = [](char c) -> uint32_t {
    return c >= '0' && c <= '9' ? uint32_t(c - '0') : uint32_t(c - 'A' + 10);
  };
  return digit36(s[0]) << 24 | digit36(s[1]) << 16 | digit36(s[2]) << 8 |
         uint32_t(s[3] - '0') << 4 | uint32_t(s[4] - '0');
}
constexpr uint32_t kState01004 = OdbcPack("01004");
constexpr uint32_t kState07001 = OdbcPack("07001");
constexpr uint32_t kState07009 = OdbcPack("07009");
constexpr uint32_t kState22001 = OdbcPack("22001");
constexpr uint32_t kState22002 = OdbcPack("22002");
constexpr uint32_t kState22003 = OdbcPack("22003");
constexpr uint32_t kState22008 = OdbcPack("22008");
constexpr uint32_t kState22018 = OdbcPack("22018");
constexpr uint32_t kState22026 = OdbcPack("22026");
constexpr uint32_t kState24000 = OdbcPack("24000");
constexpr uint32_t kState22500 = OdbcPack("22500");
constexpr uint32_t kState08003 = OdbcPack("08003");
constexpr uint32_t kStateHY000 = OdbcPack("HY000");
constexpr uint32_t kStateHY001 = OdbcPack("HY001");
constexpr uint32_t kStateHY003 = OdbcPack("HY003");
constexpr uint32_t kStateHY004 = OdbcPack("HY004");
constexpr uint32_t kStateHY009 = OdbcPack("HY009");
constexpr uint32_t kStateHY010 = OdbcPack("HY010");
constexpr uint32_t kStateHY011 = OdbcPack("HY011");
constexpr uint32_t kStateHY014 = OdbcPack("HY014");
constexpr uint32_t kStateHY016 = OdbcPack("HY016");
constexpr uint32_t kStateHY017 = OdbcPack("HY017");
constexpr uint32_t kStateHY019 = OdbcPack("HY019");
constexpr uint32_t kStateHY021 = OdbcPack("HY021");
constexpr uint32_t kStateHY024 = OdbcPack("HY024");
constexpr uint32_t kStateHY090 = OdbcPack("HY090");
constexpr uint32_t kStateHY091 = OdbcPack("HY091");
constexpr uint32_t kStateHY092 = OdbcPack("HY092");
constexpr uint32_t kStateHY106 = OdbcPack("HY106");
constexpr uint32_t kStateHY107 = OdbcPack("HY107");
constexpr uint32_t kStateHYC00 = OdbcPack("HYC00");
static_assert(kStateHY000 == 0x11220000 && kState08003 == 0x00080003);
static_assert(kStateHYC00 == 0x11220C00 && kStateHY010 == 287440912);

// One diagnostics area per handle; it holds at most one record.
struct DiagArea {
  void* Owner;
  int64_t CursorRowCount;
  const char* DynamicFunction;
  int32_t DynamicFunctionCode;
  int32_t RecordCount;
  int32_t ReturnCode;
  int64_t RowCount;
  int32_t ColumnNumber;
  char ConnectionName[kDiagConnectionNameSize];
  char Message[kDiagMessageSize];
  int32_t NativeCode;
  int64_t RowNumber;
  char ServerName[kDiagServerNameSize];
  char SqlState[6];
  const char* ConnectionNameSource;
  const char* ServerNameSource;
  int32_t ErrorCounter;  // the record number the next SQLError reads
};

void DiagInit(DiagArea* area);
void DiagReset(DiagArea* area);
// The reset at the start of a call; an area the last call left clean (no
// record, success, nothing counted) is not written again.
inline void DiagResetForCall(DiagArea* area) {
  if (area->RecordCount | area->ReturnCode | area->RowCount | area->CursorRowCount |
      area->DynamicFunctionCode | (area->ErrorCounter - 1) | (area->NativeCode + 1) |
      area->SqlState[0] | area->Message[0] || area->DynamicFunction)
    DiagReset(area);
}
void DiagSetOrigin(DiagArea* area, const char* connectionName, const char* serverName);
inline void DiagSetReturnCode(DiagArea* area, int32_t code) { area->ReturnCode = code; }
int32_t DiagRecordCount(const DiagArea* area);
// sqlstate: a text whose first five characters win over packed; message: the
// record's text (else the SQLSTATE's standard text); column: -1 for none.
void DiagPost(DiagArea* area, uint32_t packed, const char* sqlstate, const char* message,
              int32_t column);
void DiagPostState(DiagArea* area, uint32_t packed);
void DiagPostText(DiagArea* area, uint32_t packed, const char* sqlstate, const char* message);
// A negative support code of the client library as a record; -1 when posted.
int32_t DiagPostClientError(DiagArea* area, int32_t code, uint32_t detail, const char* name);
// The record's full message: prefix, bracketed connection name, text.
void DiagMessageText(const DiagArea* area, char* out);  // out: kDiagRecordTextSize bytes

// ---------------------------------------------------------------- handles
struct OdbcHandleHeader {
  uint32_t Kind;  // SQL_HANDLE_ENV .. SQL_HANDLE_DESC; the registry's check reads it
  CliMutex Lock;
  DiagArea Diag;
};

struct OdbcConnection;
struct OdbcStatement;

struct OdbcEnvironment {
  OdbcHandleHeader Header;
  OdbcConnection* FirstConnection;
  int32_t OdbcVersion;  // SQL_OV_ODBC2 or SQL_OV_ODBC3
  int32_t OutputNts;
};

// One record of a descriptor; texts are in the connection's driver-side
// encoding. Record 0 is the bookmark record.
constexpr int32_t kDescNameSize = 129;
struct DescRecord {
  int32_t AutoUniqueValue;
  char BaseColumnName[kDescNameSize];
  char BaseTableName[kDescNameSize];
  int32_t CaseSensitive;
  char CatalogName[kDescNameSize];
  int32_t ConciseType;
  void* DataPtr;
  int32_t DatetimeIntervalCode;
  int32_t DatetimeIntervalPrecision;
  int32_t DisplaySize;
  int32_t FixedPrecScale;
  SQLLEN* IndicatorPtr;
  char Label[kDescNameSize];
  int32_t Length;
  char LiteralPrefix[17];
  char LiteralSuffix[17];
  char LocalTypeName[65];
  char Name[kDescNameSize];
  int32_t Nullable;
  int32_t NumPrecRadix;
  int64_t OctetLength;
  SQLLEN* OctetLengthPtr;
  int32_t ParameterType;
  int32_t Precision;
  int32_t Rowver;
  int32_t Scale;
  char SchemaName[kDescNameSize];
  int32_t Searchable;
  char TableName[kDescNameSize];
  int32_t Type;
  char TypeName[68];
  int32_t Unnamed;
  int32_t Unsigned;
  int32_t Updatable;
  int32_t State;  // kRecordUnbound, kRecordBound, 2..5 data-at-execution progress
  int32_t ParamSqlType;
  int64_t ParamColumnSize;
  int32_t ParamDecimalDigits;
  int32_t DomainId;
  int32_t DomainType;
  int64_t LongDataOffset;  // next large-value read; -1 once the value was returned whole
  int32_t ServerType;      // IRD: the described entry's server type and sqllen, so that
  int32_t ServerLength;    // the result area can be rebuilt for large values too
  char DomainName[kDescNameSize];
  char DomainSchema[kDescNameSize];
};
constexpr int32_t kRecordUnbound = 0;
constexpr int32_t kRecordBound = 1;
// IPD records of parameters during an execution.
constexpr int32_t kParamConverted = 2;     // the value is in the parameter area
constexpr int32_t kParamDataNeeded = 3;    // data at execution is owed
constexpr int32_t kParamReceiving = 4;     // SQLParamData handed out its token
constexpr int32_t kParamReceived = 5;      // SQLPutData sent (some of) it

struct OdbcDescriptor {
  OdbcHandleHeader Header;
  OdbcDescriptor* Next;  // the connection's explicit descriptors
  OdbcDescriptor* Previous;
  OdbcConnection* Connection;
  OdbcStatement* Statement;  // the owner of an embedded descriptor
  DescRecord** Records;      // slot n holds record n or null
  int32_t Capacity;          // slots in Records
  int32_t AllocType;         // SQL_DESC_ALLOC_AUTO or SQL_DESC_ALLOC_USER
  int32_t ArraySize;
  SQLUSMALLINT* ArrayStatusPtr;
  SQLLEN* BindOffsetPtr;
  int64_t BindType;
  int32_t Count;  // the highest record number held, 0 when none
  SQLULEN* RowsProcessedPtr;
  int32_t Role;  // kDescRole*
};
constexpr int32_t kDescRoleIrd = 0;
constexpr int32_t kDescRoleArd = 1;
constexpr int32_t kDescRoleIpd = 2;
constexpr int32_t kDescRoleApd = 3;
constexpr int32_t kDescRoleExplicit = 4;

struct OdbcConnection {
  OdbcHandleHeader Header;
  OdbcConnection* Next;
  OdbcConnection* Previous;
  OdbcEnvironment* Environment;
  OdbcStatement* FirstStatement;
  OdbcDescriptor* FirstDescriptor;
  char DataSourceName[257];
  int32_t AnsiIsUtf8;
  int32_t BrowseConnectPending;
  // Data source options copied at connect.
  int32_t bReturnStatistics;
  int32_t ReturnDomainColumns;
  int32_t bBulkInsert;
  int32_t BulkInsertDelay;
  int32_t bEnableTimeout;
  int64_t MaxRowsAlert;
  int32_t MaximumStatements;  // 0 or negative: no limit
  int32_t IndexesPending;
  // Session flags.
  int32_t SessionOptionsUnsupported;
  int32_t LoginCancel;
  int32_t OldServer;
  int32_t EscapeOption;
  int32_t Receipt;  // 0 while not connected
  char Role[129];   // the session's second user when it logged in with a role
  NETINFO Netinfo;
  CatalogList Catalogs;
  // Current session values.
  int32_t AccessMode;
  int32_t AutoIpd;
  int32_t Autocommit;
  int32_t ConnectionTimeout;
  int32_t ConnectionDead;
  int32_t LoginTimeout;
  int32_t PacketSize;
  void* QuietMode;
  int32_t TxnIsolation;
  int32_t AutoRefresh;  // 1 off, 2 commit, 3 rollback, as the session reports it
  int32_t LoadActive;   // a bulk load is open on the session
  // Defaults handed to every new statement.
  int32_t DefaultAsyncEnable;
  int32_t DefaultEnableAutoIpd;
  int64_t DefaultMaxRows;
  int32_t DefaultMetadataId;
  int32_t DefaultQueryTimeout;
  // Requested by the application, applied at the next login.
  int32_t RequestedAutocommit;
  int32_t RequestedAccessMode;
  int32_t RequestedIsolation;
  int32_t StatementCount;
};

struct OdbcStatement {
  OdbcHandleHeader Header;
  OdbcStatement* Next;
  OdbcStatement* Previous;
  OdbcEnvironment* Environment;
  OdbcConnection* Connection;
  OdbcDescriptor EmbeddedApd;
  OdbcDescriptor EmbeddedArd;
  OdbcDescriptor EmbeddedIpd;
  OdbcDescriptor EmbeddedIrd;
  char* StatementText;
  int32_t ParamCount;
  int32_t ResultColumnCount;
  int64_t RowCount;
  sqlda* ResultSqlda;
  sqlda* ParamSqlda;
  int32_t RowsHeld;
  int32_t RowsFetched;
  int32_t CurrentRow;
  int32_t GetDataColumn;    // the column the last SQLGetData read; -1 none
  int64_t RowsetStart;      // the rowset's first row; 0 before the start, kAfterEnd
  int64_t LastResultRow;    // the result's last row once known (under the row limit); -1 not yet
  int64_t ClientNextRow;    // the row the client library's next forward fetch delivers; 0 unknown
  int32_t BulkBatchRows;
  char* LongDataBuffer;     // staging of one large value's raw bytes
  int64_t LongDataSize;
  int64_t LongDataFilled;
  int64_t LongDataConsumed;
  int32_t LongDataColumn;   // whose bytes are staged; -1 none
  int32_t LongDataAtEnd;    // the server has no more bytes of that value
  char* DaeBuffer;          // pieces of a character or binary value sent at execution
  int64_t DaeSize;
  int64_t DaeFilled;
  int32_t BulkText;         // every parameter travels as text (the bulk insert)
  int32_t QueryId;
  int32_t AsyncResult;
  int32_t Prepared;
  int32_t CatalogFunction;
  int32_t BulkInsertActive;
  int32_t RequestRunning;
  int32_t BulkRowsPending;
  int32_t CurrentDaeParam;
  int32_t AsyncState;       // 11 or 12 while an asynchronous run is pending; atomic
  int32_t NeedData;
  int32_t CurrentFunction;
  OdbcDescriptor* CurrentApd;
  OdbcDescriptor* CurrentArd;
  int32_t AsyncEnable;
  int32_t Concurrency;
  int32_t CursorScrollable;
  int32_t CursorSensitivity;
  int32_t CursorType;
  int32_t EnableAutoIpd;
  void* FetchBookmarkPtr;
  OdbcDescriptor* Ipd;
  OdbcDescriptor* Ird;
  int64_t KeysetSize;
  int64_t MaxLength;
  int64_t MaxRows;
  int32_t MetadataId;
  int32_t NoScan;
  int32_t QueryTimeout;
  int32_t RetrieveData;
  int32_t SimulateCursor;
  int32_t UseBookmarks;
  DiagArea AsyncDiag;  // what an asynchronous run posts, handed over at the poll that ends it
};

// ---------------------------------------------------------------- data source settings
constexpr int32_t kSettingTextSize = 257;     // 256 characters and a terminator
constexpr int32_t kOutConnectionSize = 2049;  // 2048 characters and a terminator

struct OdbcTransactionSettings {
  int32_t Applied;
  int32_t AutoCommit;   // 1 on, 2 off
  int32_t AutoRefresh;  // 0 not set, 1 off, 2 commit, 3 rollback
  int32_t ReadOnly;     // 1 read-only, 2 read-write
  int32_t Isolation;    // 0 none, 3 read committed, 4 repeatable read, 5 serializable
  int64_t MaxRowsAlert;
};

// One connect attempt's settings, gathered from the arguments, the
// connection string, the data source's section and the section "default".
struct OdbcConnectInfo {
  char szODBCFile[kSettingTextSize];
  char szInstallationFile[kSettingTextSize];
  char szDSN[kSettingTextSize];
  char szConnection[kSettingTextSize];
  char szCatalog[kSettingTextSize];
  char szHost[kSettingTextSize];
  int32_t Port;
  char szUID[kSettingTextSize];
  char szPassword[kSettingTextSize];
  char szRole[kSettingTextSize];
  char szUID2[kSettingTextSize];
  char szPassword2[kSettingTextSize];
  char szKeyCode[kSettingTextSize];
  char szDatePicture[kSettingTextSize];
  char szTimePicture[kSettingTextSize];
  char szTimestampPicture[kSettingTextSize];
  char szDecimalPicture[kSettingTextSize];
  char szMoneyPicture[kSettingTextSize];
  int32_t MaximumStatements;
  int32_t BulkInsertDelay;
  int32_t bReturnSqlColumns;
  int32_t bBulkInsert;
  int32_t bReturnStatistics;
  int32_t bPasswordProvided;
  int32_t bEnableTimeout;
  int32_t PromptRole;
  int32_t NoPrompt;
  int32_t bCorvaneApplication;
  int32_t bUTF8Data;
  int32_t bSSL;
  OdbcTransactionSettings Transaction;
};

// connection: SQL_NTS or a count (below 1 otherwise: no string); the
// arguments' lengths likewise (below 1: absent; a present user or password
// is not looked up again). 0, or -1 with the record posted.
int32_t ReadConnectSettings(DiagArea* area, OdbcConnection* dbc, const char* connection,
                            int32_t connectionLength, const char* dsn, int32_t dsnLength,
                            const char* user, int32_t userLength, const char* password,
                            int32_t passwordLength, OdbcConnectInfo* info);
int32_t ApplyConnectSettings(DiagArea* area, OdbcConnection* dbc, const OdbcConnectInfo* info);
// One key: the connection string first, then the data source's section of
// ODBC.INI, then its section "default". out: kSettingTextSize bytes. 0 found,
// 100 none, -1 on a malformed string (IM015 posted when area is given).
int32_t ReadDataSourceValue(DiagArea* area, const char* connection, const char* dsn,
                            const char* key, char* out);
// out: kOutConnectionSize bytes.
void BuildOutConnectionString(char* out, const OdbcConnection* dbc, int32_t role,
                              int32_t promptRole);
void BuildLoginWindowString(char* out, const OdbcConnectInfo* info);
// The dumps of print_dbc_information (to the standard error stream).
void PrintConnectInfo(const char* label, const OdbcConnectInfo* info);
void PrintNetinfo(const char* label, const NETINFO* netinfo);
// A NETINFO cleared except its date, time and decimal picture texts.
void NetinfoClearKeepingPictures(NETINFO* netinfo);
// The installer's configuration mode is process-wide: every sequence of
// installer calls runs under this lock, the mode saved before and restored after.
std::mutex& InstallerLock();

// ---------------------------------------------------------------- call bridge
// The only callers of the client library's EngApi entries. Each returns 0 or
// -1 and posts at most one record into area (which may be null). Without a
// usable session (receipt 0 or dead flag 1) a call is refused with 08003
// "Connection is closed" and sends nothing; login and logout have no check.
int32_t BridgeFinish(DiagArea* area, const engapica* ca, int32_t r);
void BridgeCopySessionState(const engapica* ca, OdbcConnection* dbc);
// The login record from EngApiNetinfo, its password, second user, second
// password and key code kept as they were (the connect cleared them).
void BridgeRefreshNetinfo(OdbcConnection* dbc, const NETINFO* fresh);
int32_t BridgeCancel(DiagArea* area, OdbcStatement* stmt);
int32_t BridgeCatalog(DiagArea* area, OdbcStatement* stmt, int32_t function, uint32_t param1,
                      uint32_t param2, uint32_t param3, const char* text1, const char* text2,
                      const char* text3, const char* text4, const char* text5, const char* text6);
int32_t BridgeCommand(DiagArea* area, OdbcStatement* stmt, const char* text);
int32_t BridgeDescribeColumns(DiagArea* area, OdbcStatement* stmt, sqlda* columns);
int32_t BridgeDescribeParameter(DiagArea* area, OdbcStatement* stmt, sqlda* parameters);
int32_t BridgeExecute(DiagArea* area, OdbcStatement* stmt, sqlda* parameters);
// raw: the client library's own result (99 when the statement's row limit
// cut the rows, 100 when none was left).
int32_t BridgeFetch(DiagArea* area, OdbcStatement* stmt, sqlda* rows, uint32_t direction,
                    int64_t position, uint32_t count, int32_t* raw);
// offset grows by the bytes read.
int32_t BridgeGetData(DiagArea* area, OdbcStatement* stmt, const void* reference,
                      uint32_t referenceLength, uint64_t* offset, void* data, uint32_t size);
int32_t BridgePrepare(DiagArea* area, OdbcStatement* stmt, const char* text);
int32_t BridgeQend(DiagArea* area, OdbcStatement* stmt);
int32_t BridgeCommit(DiagArea* area, OdbcConnection* dbc);
int32_t BridgeRollback(DiagArea* area, OdbcConnection* dbc);
int32_t BridgeFreeCatalogs(DiagArea* area, OdbcConnection* dbc);
int32_t BridgeGetCatalogs(DiagArea* area, OdbcConnection* dbc, const char* connection,
                          uint32_t ssl, int32_t* odbc);
int32_t BridgeLoadbegin(DiagArea* area, OdbcConnection* dbc, const char* table, sqlda* in,
                        sqlda* out);
int32_t BridgeLoaddata(DiagArea* area, OdbcConnection* dbc, sqlda* in, sqlda* answer);
int32_t BridgeLoadindex(DiagArea* area, OdbcConnection* dbc);
int32_t BridgeConnCommand(DiagArea* area, OdbcConnection* dbc, const char* text);
int32_t BridgeSyntax(DiagArea* area, OdbcConnection* dbc, const char* text);
int32_t BridgeLogin(DiagArea* area, OdbcConnection* dbc);
int32_t BridgeLogout(DiagArea* area, OdbcConnection* dbc);
// A second session with `record` (the caller's copy of the login record)
// for a change of database; the record's secrets are wiped afterwards.
int32_t BridgeSecondLogin(DiagArea* area, OdbcConnection* dbc, NETINFO* record, int32_t* receipt);
// The databases of a connection name without a session (0 or -1), and the
// list given back.
int32_t BridgeListCatalogs(const char* connection, uint32_t ssl, CatalogList* list,
                           int32_t* onDemand);
void BridgeFreeCatalogList(CatalogList* list);
// The connection takes the second session's receipt (its old one logged out).
void BridgeAdoptSession(OdbcConnection* dbc, int32_t receipt);

// ---------------------------------------------------------------- connecting
// The connect core: 0 connected, 99 information missing and nobody may be
// asked, 100 cancelled, -1 failed (no session left behind). out: null or
// kOutConnectionSize bytes for the out connection string.
// A login refused for its user or password is 28000 (the client library
// gives that state to the server's -93 and -96, keeping -10104), any other
// refusal by the server 08004. Both open the dialog under every completion
// but SQL_DRIVER_NOPROMPT; when no setup library loads, the refusal fails the
// connect with its record (SQL_NO_DATA would read as a cancel).
int32_t ConnectWithSettings(DiagArea* area, OdbcConnection* dbc, char* out,
                            const char* connection, int32_t connectionLength, const char* dsn,
                            int32_t dsnLength, const char* user, int32_t userLength,
                            const char* password, int32_t passwordLength, int32_t completion,
                            void* window);
// 0 a session, 99 information missing, negative the login failed.
int32_t LoginSession(DiagArea* area, OdbcConnection* dbc, OdbcConnectInfo* info);
int32_t LogoutSession(DiagArea* area, OdbcConnection* dbc);
// The server of a new session: too old a Corvane or Skarvel is refused
// (HYC00, -1); older ones set the old-server flag.
int32_t ServerCheck(DiagArea* area, OdbcConnection* dbc);

// ---------------------------------------------------------------- attributes and information
// The session options; mode 0 initial, 1 changes only. 0 or the failing
// statement's result (see the routine for the initial mode's rule).
int32_t ApplySessionOptions(DiagArea* area, OdbcConnection* dbc, OdbcTransactionSettings* settings,
                            int32_t mode);
// The bytes SQLGetConnectAttr writes for an integer attribute.
int32_t ConnectAttrWriteWidth(int32_t attribute, int32_t bufferLength);
// The width an integer BufferLength names (SQL_IS_* or 1, 2, 4, 8); 0 for none.
int32_t NamedIntegerWidth(int32_t bufferLength);
SQLRETURN OdbcSetConnectAttr(SQLHDBC handle, SQLINTEGER attribute, SQLPOINTER value,
                             SQLINTEGER length);
SQLRETURN OdbcGetConnectAttr(int32_t wide, SQLHDBC handle, SQLINTEGER attribute, SQLPOINTER value,
                             SQLINTEGER bufferLength, SQLINTEGER* stringLength);
SQLRETURN OdbcEndTran(SQLSMALLINT kind, SQLHANDLE handle, SQLSMALLINT completion);
SQLRETURN OdbcGetInfo(int32_t wide, SQLHDBC handle, SQLUSMALLINT infoType, SQLPOINTER value,
                      SQLSMALLINT bufferLength, SQLSMALLINT* stringLength);
SQLRETURN OdbcNativeSql(int32_t wide, SQLHDBC handle, const void* in, SQLINTEGER inLength,
                        void* out, SQLINTEGER bufferLength, SQLINTEGER* outLength);

// ---------------------------------------------------------------- installation
// The installer's two calls, replaceable by tests (which count them).
struct OdbcInstallerCalls {
  BOOL (*install)(LPCSTR driver, LPCSTR pathIn, LPSTR pathOut, WORD pathOutMax,
                  WORD* pathOutLength, WORD request, LPDWORD usageCount);
  BOOL (*remove)(LPCSTR driver, BOOL removeDataSources, LPDWORD usageCount);
};
OdbcInstallerCalls* OdbcInstaller();
void OdbcInstallerReset();
// The installer's attribute list of the driver at modulePath into list
// (2080 bytes) and its folder (1025 bytes, empty when unknown or too long);
// the list's length with its final terminator, -1 when it does not fit.
int32_t BuildDriverAttributes(char* list, char* folder, const char* modulePath);
extern "C" int32_t DllRegisterServer();
extern "C" int32_t DllUnregisterServer();

// ---------------------------------------------------------------- login dialogs
// The setup library's dialogs (vornlogin.h): 0 when the dialog ended with a
// session, 100 otherwise (no library, no entry, cancelled). The prompt
// answers kNoLoginWindow when no setup library loads, it has no LoginWindowA
// or that answers that no dialog can be shown, leaving the area as it was; a
// dialog that runs starts from an empty area.
constexpr int32_t kNoLoginWindow = 101;
int32_t RunPromptLoginWindow(DiagArea* area, OdbcConnection* dbc, void* window,
                             OdbcConnectInfo* info);
int32_t RunAppLoginWindow(DiagArea* area, OdbcConnection* dbc, void* window, const char* in);
// The message box of a failed try; by default a level-1 line of the call
// trace. Null restores the default.
using LoginMessageHook = void (*)(void* owner, const char* title, const char* text);
void SetLoginMessageHook(LoginMessageHook hook);

// ---------------------------------------------------------------- registry
constexpr int32_t kRegistryChunkEntries = 8192;
int32_t RegistryAdd(DiagArea* area, void* object, int32_t kind);  // 0, or -1 after HY001
bool RegistryCheck(const void* object, int32_t kind);
bool RegistryRemove(const void* object, int32_t kind);
// At unload: the memory of an empty registry goes back (a registry with a
// live handle stays as it is).
void RegistryRelease();
int32_t RegistryChunkCount();
int32_t RegistrySlot(const void* object);  // entry number along the chain, -1 when absent  // chunks in the chain, the static first one included
// Tests only: the next chunk allocation fails as if memory were short.
void RegistryFailNextChunk();

// ---------------------------------------------------------------- locks
// Recursive per handle; taken environment, connection, statement, descriptor.
void HandleLock(OdbcHandleHeader* handle);
void HandleUnlock(OdbcHandleHeader* handle);

// ---------------------------------------------------------------- call frames
// The frame of a connection call: its lock for the whole call, the area
// reset, the final code (success with a record becomes success with info).
struct OdbcConnectionCall {
  explicit OdbcConnectionCall(OdbcConnection* c) : dbc(c) {
    HandleLock(&dbc->Header);
    DiagResetForCall(&dbc->Header.Diag);
  }
  ~OdbcConnectionCall() { HandleUnlock(&dbc->Header); }
  OdbcConnectionCall(const OdbcConnectionCall&) = delete;
  OdbcConnectionCall& operator=(const OdbcConnectionCall&) = delete;
  DiagArea* area() { return &dbc->Header.Diag; }
  SQLRETURN finish(SQLRETURN rc) {
    if (rc == SQL_SUCCESS && DiagRecordCount(area()) > 0) rc = SQL_SUCCESS_WITH_INFO;
    DiagSetReturnCode(area(), rc);
    return rc;
  }
  SQLRETURN fail(uint32_t state, const char* text = nullptr) {
    if (text)
      DiagPostText(area(), state, nullptr, text);
    else
      DiagPostState(area(), state);
    return finish(SQL_ERROR);
  }
  OdbcConnection* dbc;
};

// ---------------------------------------------------------------- start-up
// The first allocation starts the client library and the call trace; runs once.
void OdbcStartUp();
CliTraceFile* OdbcTrace();
const char* OdbcModulePath();  // this library's own file; empty when unknown

// ---------------------------------------------------------------- text
// The connection a handle's texts belong to (null for an environment).
OdbcConnection* OdbcOwningConnection(OdbcHandleHeader* handle);
// The driver-side encoding of a handle's texts: the session's UTF-8 or ANSI.
int32_t OdbcDriverEncoding(OdbcHandleHeader* handle);

// A text argument on its way in. `text` and `length` are replaced by the
// driver-side copy (length in bytes, its terminator counted when converted);
// free with OdbcTextInRelease. lengthCountsBytes: the W length is in bytes.
// Result SQL_SUCCESS, or SQL_ERROR after posting HY009 or HY001 on the handle.
struct OdbcTextArg {
  const void* text;
  int32_t length;
  void* owned;  // the converted copy, or null when passed through
};
SQLRETURN OdbcTextIn(OdbcHandleHeader* handle, int32_t wide, bool lengthCountsBytes,
                     const void* text, int32_t length, OdbcTextArg* out);
void OdbcTextInRelease(OdbcTextArg* arg);

// The conversion of one output text into the application's buffer, cut at a
// whole character when it does not fit. *fullLength receives the full length
// in bytes (ANSI) or 16-bit units (UTF-16), without the terminator.
// Result 0 fitted, 1 cut, -1 the text cannot be converted.
int32_t OdbcTextConvertOut(const char* text, int32_t sourceKind, int32_t wide, void* buffer,
                           int64_t bufferBytes, int64_t* fullLength);
// The whole output step of a function: converts `text` (driver-side) into
// the buffer of `bufferLength` (characters, or bytes when lengthCountsBytes),
// reports the length in the same unit. A cut text gives SQL_SUCCESS_WITH_INFO
// and posts 01004 unless quiet; a failed conversion posts HY090 and gives
// SQL_ERROR with length 0. Runs only on SQL_SUCCESS and SQL_SUCCESS_WITH_INFO
// of `code`, else sets the length to 0 and returns code.
SQLRETURN OdbcTextOut(OdbcHandleHeader* handle, SQLRETURN code, int32_t wide,
                      bool lengthCountsBytes, bool quiet, const char* text, void* buffer,
                      int64_t bufferLength, int64_t* length);
// Whether a terminated text of the handle's driver encoding has a form in
// the application's (ANSI or, with `wide`, UTF-16).
bool OdbcTextConvertible(OdbcHandleHeader* handle, int32_t wide, const char* text);

// Input length check of text arguments: SQL_NTS is measured, negative or
// over a positive maximum posts HY090.
SQLRETURN CheckInputLength(DiagArea* area, const void* text, int32_t* length, int32_t maximum);

// ---------------------------------------------------------------- implementation
SQLRETURN OdbcAllocHandle(SQLSMALLINT kind, SQLHANDLE input, SQLHANDLE* output);
SQLRETURN OdbcConnect(int32_t wide, SQLHDBC handle, const void* dsn, SQLSMALLINT dsnLength,
                      const void* user, SQLSMALLINT userLength, const void* password,
                      SQLSMALLINT passwordLength);
SQLRETURN OdbcDriverConnect(int32_t wide, SQLHDBC handle, SQLHWND window, const void* in,
                            SQLSMALLINT inLength, void* out, SQLSMALLINT bufferLength,
                            SQLSMALLINT* outLength, SQLUSMALLINT completion);
SQLRETURN OdbcBrowseConnect(int32_t wide, SQLHDBC handle, const void* in, SQLSMALLINT inLength,
                            void* out, SQLSMALLINT bufferLength, SQLSMALLINT* outLength);
SQLRETURN OdbcDisconnect(SQLHDBC handle);
SQLRETURN OdbcFreeHandle(SQLSMALLINT kind, SQLHANDLE handle);
SQLRETURN OdbcSetEnvAttr(SQLHENV env, SQLINTEGER attribute, SQLPOINTER value);
SQLRETURN OdbcGetEnvAttr(SQLHENV env, SQLINTEGER attribute, SQLPOINTER value,
                         SQLINTEGER bufferLength, SQLINTEGER* stringLength);
SQLRETURN OdbcBulkOperations(SQLHSTMT stmt, SQLSMALLINT operation);
// Entry wrappers of the diagnostics functions (wide: 0 ANSI, 1 UTF-16).
SQLRETURN OdbcGetDiagRec(int32_t wide, SQLSMALLINT kind, SQLHANDLE handle, SQLSMALLINT record,
                         void* sqlstate, SQLINTEGER* native, void* message,
                         SQLSMALLINT bufferLength, SQLSMALLINT* textLength);
SQLRETURN OdbcGetDiagField(int32_t wide, SQLSMALLINT kind, SQLHANDLE handle, SQLSMALLINT record,
                           SQLSMALLINT identifier, SQLPOINTER info, SQLSMALLINT bufferLength,
                           SQLSMALLINT* stringLength);
SQLRETURN OdbcError(int32_t wide, SQLHENV env, SQLHDBC dbc, SQLHSTMT stmt, void* sqlstate,
                    SQLINTEGER* native, void* message, SQLSMALLINT bufferLength,
                    SQLSMALLINT* textLength);

// The connection back to the not-connected state: statements and explicit
// descriptors freed, session values cleared. Connection lock held.
void OdbcConnectionReset(OdbcConnection* dbc);
// Frees the connection's statements (its lock held), stopping at a release
// that finds its handle gone.
void OdbcFreeStatements(OdbcConnection* dbc);

// ---------------------------------------------------------------- statement calls
// The frame of a statement call: the lock for the whole call, the area
// reset, the return code stored (with the warning a posting left).
struct StatementCall {
  explicit StatementCall(OdbcStatement* s) : stmt(s) {
    HandleLock(&stmt->Header);
    DiagResetForCall(&stmt->Header.Diag);
  }
  ~StatementCall() { HandleUnlock(&stmt->Header); }
  StatementCall(const StatementCall&) = delete;
  StatementCall& operator=(const StatementCall&) = delete;
  DiagArea* area() { return &stmt->Header.Diag; }
  SQLRETURN finish(SQLRETURN rc) {
    if (rc == SQL_SUCCESS && DiagRecordCount(area()) > 0) rc = SQL_SUCCESS_WITH_INFO;
    DiagSetReturnCode(area(), rc);
    return rc;
  }
  SQLRETURN fail(uint32_t state) {
    DiagPostState(area(), state);
    return finish(SQL_ERROR);
  }
  OdbcStatement* stmt;
};

struct DescriptorLock {
  explicit DescriptorLock(OdbcDescriptor* d) : desc(d) { HandleLock(&desc->Header); }
  ~DescriptorLock() { HandleUnlock(&desc->Header); }
  DescriptorLock(const DescriptorLock&) = delete;
  DescriptorLock& operator=(const DescriptorLock&) = delete;
  OdbcDescriptor* desc;
};

// ---------------------------------------------------------------- descriptors
// Record operations. Callers hold the descriptor's lock.
DescRecord* DescRecordPeek(OdbcDescriptor* desc, int32_t n);  // creates nothing
// Record n, created cleared when missing (an existing record keeps its
// fields); the count rises to n. Null for n < 0 or when memory is short.
DescRecord* DescRecordGet(OdbcDescriptor* desc, int32_t n);
void DescRecordFree(OdbcDescriptor* desc, int32_t n);
// Every record from n on; for n = 0 the table goes too.
void DescRecordsFreeFrom(OdbcDescriptor* desc, int32_t n);
void DescMarkBound(OdbcDescriptor* desc);  // every record in use becomes bound
// A descriptor built whole and then registered (HY001 on `area` when the
// registry cannot grow: result -1, nothing registered).
int32_t DescInit(DiagArea* area, OdbcDescriptor* desc, OdbcConnection* dbc, OdbcStatement* owner,
                 int32_t allocType, int32_t role);
// Leaves the registry; only then its records, table and lock go. False when
// it was not registered.
bool DescDestroy(OdbcDescriptor* desc);

// Value checks of application records by C type.
bool IsIntegerCType(int32_t cType);  // the eight integer C types
bool IsValidCType(int32_t cType);
bool AppRecordConsistent(const OdbcDescriptor* desc, const DescRecord* record);
void DescRecordSetCType(DescRecord* record, int32_t cType);
// A descriptor text into a driver-side buffer: HY090 for a negative length,
// cut to bufferLength - 1 bytes with 01004, the bytes copied reported.
SQLRETURN CopyDescString(DiagArea* area, char* buffer, int64_t bufferLength, int64_t* length,
                         const char* text);

// A record's integer or text field as SQLGetDescField reads it.
int64_t DescIntegerFieldValue(const OdbcDescriptor* desc, const DescRecord* record, int32_t field);
const char* DescTextFieldValue(const DescRecord* record, int32_t field);

// The ODBC width in bytes of a descriptor field: 2, 4 or 8 for integers and
// pointers, -1 for a text, 0 for an identifier the driver does not know.
int32_t DescFieldWidth(int32_t field);
// The bytes SQLGetDescField writes for an integer field with this BufferLength.
int32_t DescIntegerWriteWidth(int32_t field, int32_t bufferLength);

// Implementations (wide: 0 ANSI, 1 UTF-16).
SQLRETURN OdbcGetDescField(int32_t wide, SQLHDESC handle, SQLSMALLINT record, SQLSMALLINT field,
                           SQLPOINTER value, SQLINTEGER bufferLength, SQLINTEGER* stringLength);
SQLRETURN OdbcSetDescField(int32_t wide, SQLHDESC handle, SQLSMALLINT record, SQLSMALLINT field,
                           SQLPOINTER value, SQLINTEGER bufferLength);
SQLRETURN OdbcGetDescRec(int32_t wide, SQLHDESC handle, SQLSMALLINT record, void* name,
                         SQLSMALLINT bufferLength, SQLSMALLINT* stringLength, SQLSMALLINT* type,
                         SQLSMALLINT* subType, SQLLEN* length, SQLSMALLINT* precision,
                         SQLSMALLINT* scale, SQLSMALLINT* nullable);
SQLRETURN OdbcSetDescRec(SQLHDESC handle, SQLSMALLINT record, SQLSMALLINT type,
                         SQLSMALLINT subType, SQLLEN length, SQLSMALLINT precision,
                         SQLSMALLINT scale, SQLPOINTER data, SQLLEN* stringLength,
                         SQLLEN* indicator);
SQLRETURN OdbcCopyDesc(SQLHDESC source, SQLHDESC target);

// ---------------------------------------------------------------- result areas
// The client-side descriptor areas the driver builds (CliMemAlloc). Callers
// hold the statement's lock.
sqlda* SqldaNew(int32_t n);  // zeroed, sqln = n; null for n < 0 or no memory
// freeBuffers: each entry's data and indicator buffers go too.
void SqldaFree(sqlda* area, bool freeBuffers);
// Bytes one row of an entry takes in sqldata; 0 for an unknown server type.
int32_t SqldaRowWidth(int32_t serverType, int32_t sqllen);
// Row buffers for n rows (HY004 with the entry number, HY001); 0 or -1.
int32_t SqldaSetRowCapacity(DiagArea* area, sqlda* rows, int32_t count);
void SqldaMarkAllNull(sqlda* area);
// A result area from the IRD's records 0 .. count (07001 for a missing
// record, HY001); null on failure.
sqlda* SqldaFromIrd(DiagArea* area, OdbcDescriptor* ird, int32_t qelTimestamp);

// ---------------------------------------------------------------- value conversion
// A value of a row buffer or bound array, read or written at any alignment.
template <typename T>
T LoadValue(const void* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
template <typename T>
void StoreValue(void* p, T v) {
  std::memcpy(p, &v, sizeof v);
}
// The session's compiled date and time pictures; null for the defaults.
inline const CliDatePicture* SessionDatePicture(const OdbcConnection* dbc) {
  return dbc->Netinfo.stDatePicture.picture[0] ? &dbc->Netinfo.stDatePicture : nullptr;
}
inline const CliTimePicture* SessionTimePicture(const OdbcConnection* dbc) {
  return dbc->Netinfo.stTimePicture.picture[0] ? &dbc->Netinfo.stTimePicture : nullptr;
}
// The fixed size of a C type; 0 where the buffer length decides.
int32_t CTypeSize(int32_t cType);
// Fetched values: character output is always terminated when the buffer has room for a
// terminator; a cut value posts 01004 and reports its full length in bytes (UTF-16 counts two per
// unit; a UTF-8 text is cut at a whole character); binary output is cut without terminator, with
// 01004 and the full length. A number outside the C type's range fails the column with 22003, a
// text that is no number with 22018 (a dropped fraction is not an error). A large value comes in
// pieces: a piece after which data remains posts 01004 with SQL_NO_TOTAL, the last one succeeds
// with its own length, the call after it answers SQL_NO_DATA; an empty value is a value of length
// 0. A NULL leaves the buffer untouched.
//
// Column n of ResultSqlda, rows CurrentRow .. CurrentRow + k - 1, into the
// ARD's bound rows r .. r + k - 1. SQL_SUCCESS (a warning may be posted),
// SQL_NO_DATA or SQL_ERROR.
// rowStatus: when given, entry j becomes SQL_ROW_SUCCESS_WITH_INFO for a row
// whose value posted a warning and SQL_ROW_ERROR for the row that failed.
SQLRETURN ConvertColumnToC(DiagArea* area, OdbcStatement* stmt, int32_t n, int32_t r, int32_t k,
                           SQLUSMALLINT* rowStatus = nullptr);
// Copies at most size units (less one with terminate) of 1- or 2-byte units,
// stopping at a zero unit; a byte above 126 posts 22003 (record `number`)
// and gives -1. The count copied.
int32_t CopyAsciiDigits(DiagArea* area, int32_t number, char* buffer, int32_t size,
                        const void* source, int32_t sourceBytes, int32_t unit, bool terminate);
void NumericStructFromText(SQL_NUMERIC_STRUCT* out, int32_t precision, int32_t scale,
                           const char* text);
// buffer: at least 176 bytes. A scale of 0 or less takes the struct's own.
void NumericStructToText(char* buffer, const SQL_NUMERIC_STRUCT* value, int32_t scale);
// The 128-bit magnitude routines under them: digits (no sign, no point) to
// 16 little-endian bytes, and back (no leading zeros; "0" for none or for more
// than 38 digits). out of Binary128ToDecimalText: at least 40 bytes.
void DecimalTextToBinary128(const char* digits, int32_t count, uint8_t out[16]);
void Binary128ToDecimalText(const uint8_t value[16], char* out);

// Parameters: a value that does not fit its marker fails its parameter set (22001 for texts and
// bytes, binary ones included; 22003 for numbers out of the marker's range, NaN and infinities); a
// fraction dropped on the way to an integer is not an error. A set that fails is skipped (status
// `SQL_PARAM_ERROR`), the good ones go in one `EngApiExecute`; no good set gives HY010 "No valid
// data". A fresh execution converts every value again (the IPD states go back to bound). A text
// holding a "?" marker outside literals and comments is prepared whatever its first word, so a
// bound value is never dropped; marker-free texts other than INSERT, DELETE, UPDATE, SELECT and
// WITH are only syntax-checked and sent at execution, and described then when they give rows.
// Character and binary data at execution may come in several pieces (22001 past the marker's
// length); other C types take one piece (HY019). A wide text into VARBINARY goes as its UTF-16
// bytes.
//
// Parameter n of bound rows r .. r + k - 1 into ParamSqlda rows d ..:
// SQL_SUCCESS, SQL_NEED_DATA (data at execution owed) or SQL_ERROR.
SQLRETURN ConvertParameterToServer(DiagArea* area, OdbcStatement* stmt, int32_t n, int32_t r,
                                   int32_t d, int32_t k);

// ---------------------------------------------------------------- preparing and executing
// The statement resets of SQLFreeStmt (SQL_CLOSE, SQL_DROP, SQL_UNBIND,
// SQL_RESET_PARAMS) and two of the driver's own: the start of every
// execution, and everything before new text or a free. 0 or -1.
constexpr int32_t kResetStatement = 100;
constexpr int32_t kResetExecution = 200;
int32_t StmtReset(DiagArea* area, OdbcStatement* stmt, int32_t option);
// The staging buffer, an open bulk load and the server query end. 0 or -1.
int32_t StmtEndQuery(DiagArea* area, OdbcStatement* stmt);
// The cores under the implementations: 0, 99 (data at execution owed) or -1.
// length: bytes or SQL_NTS.
int32_t PrepareCore(DiagArea* area, OdbcStatement* stmt, const char* text, int32_t length);
int32_t ExecuteCore(DiagArea* area, OdbcStatement* stmt);
int32_t ExecDirectCore(DiagArea* area, OdbcStatement* stmt, const char* text, int32_t length);
int32_t ParamDataCore(DiagArea* area, OdbcStatement* stmt, SQLPOINTER* value);
int32_t PutDataCore(DiagArea* area, OdbcStatement* stmt, SQLPOINTER data, SQLLEN length);

SQLRETURN OdbcPrepare(int32_t wide, SQLHSTMT handle, const void* text, int32_t length);
SQLRETURN OdbcExecute(SQLHSTMT handle);
SQLRETURN OdbcExecDirect(int32_t wide, SQLHSTMT handle, const void* text, int32_t length);
SQLRETURN OdbcParamData(SQLHSTMT handle, SQLPOINTER* value);
SQLRETURN OdbcPutData(SQLHSTMT handle, SQLPOINTER data, SQLLEN length);
SQLRETURN OdbcNumParams(SQLHSTMT handle, SQLSMALLINT* count);
SQLRETURN OdbcDescribeParam(SQLHSTMT handle, SQLUSMALLINT number, SQLSMALLINT* dataType,
                            SQLULEN* size, SQLSMALLINT* digits, SQLSMALLINT* nullable);
SQLRETURN OdbcRowCount(SQLHSTMT handle, SQLLEN* count);
SQLRETURN OdbcMoreResults(SQLHSTMT handle);
SQLRETURN OdbcCloseCursor(SQLHSTMT handle);
SQLRETURN OdbcFreeStmt(SQLHSTMT handle, SQLUSMALLINT option);
// While an asynchronous run is pending: true, with HY010 posted on `area`.
bool StatementRunPending(DiagArea* area, OdbcStatement* stmt);
// No lock and no diagnostics reset: it may run while another thread is
// inside a call of the statement.
SQLRETURN OdbcCancel(SQLHSTMT handle);

// printf's "%*.*e" of `v` into `out` (the same rounding and exponent form,
// without printf's cost); the length written.
int FormatExponent(char* out, size_t size, int width, int precision, double v);

// ---------------------------------------------------------------- bulk insert
// A prepared INSERT as a row-wise load: 0 the statement is now a bulk
// insert, 100 run it as an ordinary insert (a warning may be posted), -1
// posted. A failure after the load began ends the load first.
int32_t BulkInsertSetup(DiagArea* area, OdbcStatement* stmt, const char* text);
// Sends the pending rows with an answer; *notLoaded counts the rows the
// server did not load (all of them when the call failed). -1 when it failed.
int32_t BulkFlush(DiagArea* area, OdbcStatement* stmt, int64_t* notLoaded);
// Posts 01000 with the count of rows a flush did not load, when there are any.
void BulkReportNotLoaded(DiagArea* area, int64_t notLoaded);

// ---------------------------------------------------------------- fetching and reading
constexpr int32_t kApiFetch = 13;
constexpr int32_t kApiGetData = 43;
constexpr int32_t kApiExtendedFetch = 59;
constexpr int32_t kApiFetchScroll = 1021;
constexpr int64_t kAfterEnd = -1;  // RowsetStart past the last row
// One rowset into the bound buffers: SQL_SUCCESS (a warning may be posted),
// SQL_NO_DATA or SQL_ERROR.
SQLRETURN FetchRowset(DiagArea* area, OdbcStatement* stmt, int32_t orientation, int64_t offset);
SQLRETURN OdbcFetch(SQLHSTMT handle);
SQLRETURN OdbcFetchScroll(SQLHSTMT handle, SQLSMALLINT orientation, SQLLEN offset);
SQLRETURN OdbcExtendedFetch(SQLHSTMT handle, SQLUSMALLINT orientation, SQLLEN offset,
                            SQLULEN* rowCount, SQLUSMALLINT* rowStatus);
SQLRETURN OdbcGetData(SQLHSTMT handle, SQLUSMALLINT column, SQLSMALLINT cType, SQLPOINTER value,
                      SQLLEN bufferLength, SQLLEN* indicator);
SQLRETURN OdbcSetPos(SQLHSTMT handle, SQLSETPOSIROW row, SQLUSMALLINT operation,
                     SQLUSMALLINT lockType);

// ---------------------------------------------------------------- statement attributes
SQLRETURN OdbcSetStmtAttr(SQLHSTMT handle, SQLINTEGER attribute, SQLPOINTER value);
// *stringLength: the bytes written (or that would be).
SQLRETURN OdbcGetStmtAttr(SQLHSTMT handle, SQLINTEGER attribute, SQLPOINTER value,
                          SQLINTEGER bufferLength, SQLINTEGER* stringLength);
// An ODBC 2 option with no attribute of its own: HY010 during a run, else HY092.
SQLRETURN OdbcStmtOptionRefused(SQLHSTMT handle);
SQLRETURN OdbcGetCursorName(int32_t wide, SQLHSTMT handle, void* name, SQLSMALLINT bufferLength,
                            SQLSMALLINT* nameLength);
SQLRETURN OdbcSetCursorName(SQLHSTMT handle);
SQLRETURN OdbcSetScrollOptions(SQLHSTMT handle, SQLUSMALLINT concurrency, SQLLEN keyset,
                               SQLUSMALLINT rowset);

// ---------------------------------------------------------------- description and binding
// Server type to SQL type; false for a type outside the mapping.
bool SqlTypeOfServerType(int32_t serverType, int32_t* sqlType);
// Clears the record and sets the type information of an SQL type; length
// and digits as the server passed them.
void IrdRecordForSqlType(OdbcConnection* dbc, DescRecord* record, int32_t sqlType, int32_t length,
                         int32_t precision, int32_t scale);
// IRD records 0 .. sqld - 1 from a described area; 0, or -1 after HY004/HY001.
int32_t IrdFromSqlda(DiagArea* area, OdbcStatement* stmt, OdbcDescriptor* ird,
                     const sqlda* described);
// After prepare and execute: the IRD and IPD described again. 0 or -1.
int32_t DescribeStatement(DiagArea* area, OdbcStatement* stmt);
int32_t DefaultCType(int32_t sqlType);
int32_t MapCTypeOdbc2(const OdbcStatement* stmt, int32_t cType);
int32_t MapSqlTypeOdbc2(const OdbcStatement* stmt, int32_t sqlType);
int32_t ConciseTypeForOdbc2(const OdbcStatement* stmt, int32_t sqlType);
bool IsValidSqlType(int32_t sqlType);

SQLRETURN OdbcNumResultCols(SQLHSTMT handle, SQLSMALLINT* count);
SQLRETURN OdbcDescribeCol(int32_t wide, SQLHSTMT handle, SQLUSMALLINT column, void* name,
                          SQLSMALLINT bufferLength, SQLSMALLINT* nameLength, SQLSMALLINT* dataType,
                          SQLULEN* columnSize, SQLSMALLINT* decimalDigits, SQLSMALLINT* nullable);
// odbc2: the identifiers of SQLColAttributes.
SQLRETURN OdbcColAttribute(int32_t wide, bool odbc2, SQLHSTMT handle, SQLUSMALLINT column,
                           SQLUSMALLINT field, SQLPOINTER text, SQLSMALLINT bufferLength,
                           SQLSMALLINT* stringLength, SQLLEN* number);
SQLRETURN OdbcBindCol(SQLHSTMT handle, SQLUSMALLINT column, SQLSMALLINT cType, SQLPOINTER buffer,
                      SQLLEN bufferLength, SQLLEN* indicator);
SQLRETURN OdbcBindParameter(SQLHSTMT handle, SQLUSMALLINT parameter, SQLSMALLINT ioType,
                            SQLSMALLINT cType, SQLSMALLINT sqlType, SQLULEN columnSize,
                            SQLSMALLINT decimalDigits, SQLPOINTER buffer, SQLLEN bufferLength,
                            SQLLEN* indicator);

// ---------------------------------------------------------------- call trace
// The driver's one call trace per process (odbc.trc, or jdbc.trc once the
// JDBC start-up renamed it), opened by the first allocation.
struct OdbcCallTrace {
  CliTraceFile File;
  const char* Key;       // "ODBCTrace" or "JDBCTrace"
  const char* FileName;  // "odbc.trc" or "jdbc.trc"
};
extern OdbcCallTrace gOdbcCallTrace;
OdbcCallTrace* OdbcTraceRecord();
// Before the first allocation only: the JDBC names.
void OdbcTraceSetNames(const char* key, const char* fileName);
// Tests: closes the trace and opens it again under the current names.
void OdbcTraceRestart();

// A block is written between TraceBegin (1 when the trace is on; its lock
// is then held) and TraceEnd. Every writer writes one whole line at its
// level: headers, blank line and return code at 2, arguments at 3.
int32_t TraceBeginLocked();
// With the trace off an entry costs this one test before and after the call.
inline int32_t TraceBegin() { return gOdbcCallTrace.File.level != 0 ? TraceBeginLocked() : 0; }
void TraceEnd();
bool TraceArguments();  // level 3: argument lines are wanted
void TraceEntryHeader(const char* name);
void TraceReturnHeader(const char* name);
void TraceReturnCode(SQLRETURN code, const void* handle);
void TraceBlankLine();
void TracePointer(const char* label, const void* pointer);
void TraceInteger(const char* label, int64_t value);
void TraceLength(const char* label, int64_t length);
// The marker of a text that could not be converted to the narrow form.
extern const char kTraceConversionError[];
void TraceText(const char* label, const char* text);
void TraceTextLen(const char* label, const char* text, int64_t length);
// A statement text: passwords masked, then cut.
void TraceStatementText(const char* label, const char* text, int64_t length);
// A connection string: cut before the first "PWD" in any case.
void TraceConnectionString(const char* label, const char* text, int64_t length);
// The login's block at level 3: where the connection goes, never a password.
void TraceConnectionAttributes(const OdbcConnection* dbc);
// A UTF-16 argument as the narrow text it converts to; the result is
// kTraceConversionError when it cannot be converted. units: SQL_NTS or a
// count of 16-bit units.
std::string TraceNarrow(const void* wideText, int64_t units);

// Name tables.
struct TraceName {
  int32_t code;
  const char* name;
};
struct TraceNameTable {
  const TraceName* entries;
  int32_t count;
};
enum class TraceTable {
  HandleType,
  FetchOrientation,
  SqlType,
  CType,
  EnvAttr,
  ConnectAttr,
  StmtAttr,
  DescField,
  DiagId,
  InfoType,
  Nullable,
  LengthKind,  // SQL_IS_INTEGER and its kin
};
TraceNameTable TraceTableOf(TraceTable table);
const char* TraceNameOf(TraceTable table, int64_t code);  // null when unlisted
// "label: NAME", or the number when the code has no name.
void TraceNamed(const char* label, TraceTable table, int64_t code);
// The same with a table of the caller's.
void TraceNamedIn(const char* label, const TraceName* names, int32_t count, int64_t code);
void TraceSqlTypeName(const char* label, int64_t code);
void TraceCTypeName(const char* label, int64_t code);
void TraceConnectAttrName(const char* label, int64_t code);
void TraceStmtAttrName(const char* label, int64_t code);
void TraceEnvAttrName(const char* label, int64_t code);
void TraceDescFieldName(const char* label, int64_t code);
void TraceDiagIdName(const char* label, int64_t code);
void TraceInfoTypeName(const char* label, int64_t code);

// Value printers. byValue: the pointer is itself the value (the Set
// functions); else the value is read through it. limit: the bytes the call
// wrote there when fewer than the field's own width (0: no limit).
void TraceConnectAttrValue(const char* label, int32_t attribute, const void* value, bool byValue);
void TraceStmtAttrValue(const char* label, int32_t attribute, const void* value, bool byValue);
void TraceEnvAttrValue(const char* label, int32_t attribute, const void* value, bool byValue);
void TraceDescFieldValue(const char* label, int32_t field, const void* value, bool byValue,
                         int32_t limit = 0);
void TraceDiagValue(const char* label, int32_t identifier, const void* value);
void TraceInfoValue(const char* label, int32_t infoType, const void* value);
void TraceColAttrNumeric(const char* label, int32_t field, const void* value, bool byValue);

// The lines of one trace block, written only when the trace is on.
template <typename Lines>
void TraceBlock(Lines&& lines) {
  if (!TraceBegin()) return;
  lines();
  TraceEnd();
}
