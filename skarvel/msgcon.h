// The message container of one exchange: the client's packet and its
// decoded request, the engine's (or the router's own) reply and its
// decoded form, the diagnostics kept from the last failed request, the
// command as the router treats it, the parameter display list, and the
// statement kind with its object name. The decoded records point into the
// owned packets. A container belongs to the thread processing its request;
// nothing here locks.
#pragma once

#include <cstdint>

#include "common/protocol/engrequest.h"
#include "skarvel/lllist.h"

struct MsgCon {
  int bSwap;
  char LoginUserText[1024];
  int ClientComVersion;
  uint8_t* ClientMsg;
  int ClientMsgSize;
  int ClientReceipt;
  const char* pSqlStr;
  int Command;
  llLink* ParamList;
  int SqlType;
  int KeepChangeSetCurrent;
  char* SqlObjectName;
  uint8_t* ServerMsg;
  int ServerMsgSize;
  int16_t ServerReturnCode;
  uint8_t* ServerErrorMsg;
  int ServerErrorMsgSize;
  QueryValues ClientMsgQv;
  QueryValues ServerMsgQv;
  QueryValues ErrorMsgQv;
};

// The router's errors 0..36: reply code -12000 - n, a text beginning with
// its SQLSTATE.
struct RouterError {
  const char* sqlstate;
  const char* text;
};
extern const RouterError kRouterErrors[37];

// Life cycle.
MsgCon* MsgConNew(int clientComVersion, int bSwap);
void MsgConInit(MsgCon* c);
void MsgConInitEx(MsgCon* c, int isActiveMsg, int keepClient);
int MsgConClearEx(MsgCon* c, int keepClient);
int MsgConClear(MsgCon* c);  // keeps the stored diagnostics
MsgCon* MsgConFreeThis(MsgCon* c);  // null; frees the diagnostics too
MsgCon* MsgConCopyMsgCon(const MsgCon* c, int isClientOnly);

// Takes the packet: `Command`, or kMsgMalformed (the packet is kept for the
// trace; the caller ends the connection).
int MsgConSetClientMsg(MsgCon* c, uint8_t* packet, int size, int sessionId);
// Takes the reply: `ServerReturnCode`, or kMsgMalformed.
int MsgConSetServerMsg(MsgCon* c, uint8_t* packet, int size);

// Accessors (`isServer` 1: the reply).
int MsgGetClientQueryId(const MsgCon* c);
int MsgConExtractRcp(const MsgCon* c, int isServer);
int64_t MsgConGetLong1(const MsgCon* c, int isServer);
int MsgConGetInt1(const MsgCon* c, int isServer);
void* MsgConGetData1(const MsgCon* c, int* length, int isServer);
void* MsgConGetData2(const MsgCon* c, int* length, int isServer);
uint64_t MsgConGetRSetRowCount(const MsgCon* c);
int MsgConGetSoftErrorCount(const MsgCon* c);
int MsgGetNewVersion(const MsgCon* c);

// In-place rewriters of the packets.
int MsgSetClientQueryId(MsgCon* c, int queryId);
int MsgSetServerQueryId(MsgCon* c, int queryId);
int MsgSetServerReturnCode(MsgCon* c, int returnCode);  // return code and real query id
int MsgConReplaceRcp(MsgCon* c, int receipt, int isServer);
int MsgConReplaceCommand(MsgCon* c, int command);
int64_t MsgConSetLong1(MsgCon* c, int64_t value, int isServer);

// Request builders: the new packet's length, 0 on failure.
int MsgCreateClientApiLogin(MsgCon* c, int notices, const char* user, const void* password, int passwordSize,
                            const char* database, const char* data1Text, const char* applicationId);
int MsgCreateApiCancel(MsgCon* c, int receipt, int queryId);
int MsgConSetSqlStatesMsg(MsgCon* c, const QueryValues* previous);
int MsgCreateClientExecCommandEx(MsgCon* c, const char* sql, const QueryValues* previous, int replaceSql);
int MsgCreateClientExecCommand(MsgCon* c, const char* sql, const QueryValues* previous);
int MsgCreateClientApi(MsgCon* c, int function, const void* strMsg, int strMsgLength, const void* data2, int data2Size,
                       const char* string1);
// Reply builders: `ServerMsgSize`.
int MsgCreateServerRetOk(MsgCon* c, const char* hardError, const char* filler);
int MsgCreateServerRetOkEx(MsgCon* c, const char* hardError, const char* filler, int returnCode);
int MsgCreateServerError(MsgCon* c, int error);
int MsgCreateServerApi(MsgCon* c, int returnCode, const void* strMsg, int strMsgLength, const void* data2,
                       int data2Size);

// Error texts (heap, the caller frees them; null when none).
int MsgClearErrorMsg(MsgCon* c);
int MsgConAddError(MsgCon* c, const void* errorMsg, int size);
char* MsgGetErrorText(int returnCode);
char* MsgConGetErrorString(const MsgCon* c);
// The statement as status replies and statistics show it: with `prepare`
// its text with the execute's parameter values; passwords and, with
// PCIFeature, literals masked.
char* MsgConGetSqlString(const MsgCon* c, const MsgCon* prepare);

// Statement kinds (`SqlType`).
enum : int {
  SQL_NONE = 0, SQL_SELECT = 1, SQL_API_COMMIT = 2, SQL_API_ROLLBACK = 3, SQL_COMMIT = 4, SQL_ROLLBACK = 5,
  SQL_SET_SCHEMA = 6, SQL_SET_TRANSACTION_TIMEOUT = 7, SQL_ALTER_SESSION = 9, SQL_CREATE_AUTHORIZATION = 11,
  SQL_DROP_AUTHORIZATION = 12, SQL_ALTER_AUTHORIZATION = 13, SQL_GRANT = 14, SQL_REVOKE = 15,
  SQL_SET_PASSWORD = 16, SQL_SET_TRANSACTION = 17, SQL_ISOLATION_EXCLUSIVE = 18, SQL_REFRESH = 19,
  SQL_ALTER = 26, SQL_CREATE = 27, SQL_DROP = 28, SQL_RENAME = 29, SQL_INSERT = 30, SQL_UPDATE = 31,
  SQL_DELETE = 32, SQL_UPDATE_EXCLUSIVE = 42, SQL_KEEP_CHANGE = 43, SQL_SHUTDOWN = 44, SQL_EXCLUSIVE_ACCESS = 45,
  SQL_BULK_LOAD = 46, SQL_UPDATE_PUBLIC = 47, SQL_KEEP_CHANGE_SHUTDOWN = 48, SQL_READ_ONLY = 49,
  SQL_SET_SQLOPTIMIZER = 50, SQL_UPDATE_EXCLUSIVE_WAIT = 51, SQL_KEEP_CHANGE_WAIT = 52,
  SQL_KEEP_CHANGE_SHUTDOWN_WAIT = 53, SQL_LOGIN = 54, SQL_LOGOUT = 55, SQL_SET_STATUS = 56,
  SQL_OPEN_DATABASE = 57, SQL_CLOSE_DATABASE = 58, SQL_GET_STATUS = 59, SQL_NON_PERSISTENT = 60,
  SQL_NORMAL = 61, SQL_UNBIND = 62, SQL_UPDATE_STATUS = 63, SQL_REFRESH_USER_LIST = 64, SQL_SET_CONTEXT = 65,
  SQL_SET_CONTEXT_TEMPORARY = 66, SQL_SET_CONTEXT_PRIVATE = 67, SQL_DROP_CONTEXT = 68, SQL_UNBIND_CONTEXT = 69,
  SQL_TWO_PHASE_1 = 70, SQL_TWO_PHASE_2 = 71,
};

// The classifier of the request's SQL text (`ClientMsgQv.pcString1`).
void MsgConExtractAndAnalyseSqlStatement(MsgCon* c, int sessionId);
// The first words into 8 slots of 100: the number counted (0 to 8).
int MsgConTokenizeSql(char tokens[8][100], const char* sql);
// 1 when the text is the word, optionally WORK, then its end or ";".
int MsgConValidateCommitRollbackSyntax(const char* sql, const char* firstToken);
