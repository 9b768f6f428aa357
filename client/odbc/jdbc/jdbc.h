// The native half of the JDBC driver class corvane.Driver. A Java program
// names a connection by its slot number (0 to 1023) and a statement by the
// pair (slot, statement index 0 to 4095); every native method drives the
// driver's traced entries in their narrow form (odbcentry.h), so a Java
// program is traced like an ODBC application, into jdbc.trc.
//
// Results: 0 or a non-negative identifier on success, a negative code below
// on failure. Strings: Java's modified UTF-8 is decoded to UTF-16 here and
// converted to the driver's narrow text (the LC_CTYPE codeset) by the client
// library; a Java string that does not convert fails the method with
// kJdbcNoMemory (a null Java string is an empty text).
//
// Locks: one client-library mutex guards the claiming of slots and statement
// indices; everything else relies on the driver's own handle locks, so a
// handle freed by one thread is refused, not used, by another.
#pragma once

#include <jni.h>

#include <cstdint>
#include <string>

#include "client/odbc/odbcentry.h"

constexpr int32_t kJdbcSlotCount = 1024;
constexpr int32_t kJdbcStatementCount = 4096;

// Result codes.
constexpr int32_t kJdbcFailed = -10001;
constexpr int32_t kJdbcInvalidHandle = -10002;
constexpr int32_t kJdbcNoData = -10003;
constexpr int32_t kJdbcNoJavaClass = -10004;
constexpr int32_t kJdbcNoMemory = -10005;
constexpr int32_t kJdbcBadDescField = -10007;
constexpr int32_t kJdbcNoSlot = -10100;
constexpr int32_t kJdbcNoStatementIndex = -10101;
constexpr int32_t kJdbcBadConnection = -10102;
constexpr int32_t kJdbcBadStatement = -10103;
constexpr int32_t kJdbcRefusedQ0 = -10105;
constexpr int32_t kJdbcRefusedQ0101 = -10106;
constexpr int32_t kJdbcNotConnected = -10109;
constexpr int32_t kJdbcRefused2E000 = -10201;
constexpr int32_t kJdbcRefused08001 = -10202;
constexpr int32_t kJdbcRefusedLogin = -10203;
constexpr int32_t kJdbcRefused08 = -10206;
constexpr int32_t kJdbcRefused08S00 = -10207;
constexpr int32_t kJdbcParamLengths = -10305;
constexpr int32_t kJdbcFetchLengths = -10306;
constexpr int32_t kJdbcNegativeBytes = -10308;
constexpr int32_t kJdbcNullWithoutCType = -10400;
constexpr int32_t kJdbcNoMapping = -10402;

// Value kinds of parameters and fetched values.
enum JdbcValueKind : int32_t {
  kJdbcKindNotSet = 0,
  kJdbcKindString = 1,
  kJdbcKindLongText = 3,
  kJdbcKindBytes = 4,
  kJdbcKindLongBinary = 6,
  kJdbcKindFloat = 14,
  kJdbcKindDouble = 15,
  kJdbcKindDate = 16,
  kJdbcKindTime = 17,
  kJdbcKindTimestamp = 18,
  kJdbcKindNull = -1,
};

// One connection of the Java side; free while environment is null.
struct JdbcSlot {
  SQLHENV environment;
  SQLHDBC connection;
  SQLHSTMT statements[kJdbcStatementCount];
  int32_t connected;
  char* pendingMessage;  // CliMemAlloc; the last failed connection-level method's text
};

// One per process, never freed; allocated zero-filled so untouched slots cost no pages.
struct JdbcSlotTable {
  CliMutex mutex;
  JdbcSlot slots[kJdbcSlotCount];
};

// Creates the table once (also when two threads call first), after naming
// the trace "JDBCTrace"/"jdbc.trc". Null when its memory could not be had.
JdbcSlotTable* JdbcTable();

// The checks of every method, in order: connection number, its connection
// handle, connected; with a statement also the index and its entry. 0 or the code.
int32_t JdbcCheckConnection(int32_t connection);
int32_t JdbcCheckStatement(int32_t connection, int32_t statement);
JdbcSlot* JdbcSlotOf(int32_t connection);  // after a passed check

// The code of a refused connect by its SQLSTATE; `code` when none matches.
int32_t JdbcConnectCode(const char* state, int32_t code);
// The names of a function list's set bits in their fixed order, each with
// its comma, kept to 512 bytes; info is SQL_NUMERIC_FUNCTIONS and the like.
std::string JdbcFunctionList(SQLUSMALLINT info, uint32_t mask);

int32_t JdbcNewStatement(int32_t connection);
void JdbcDropStatement(int32_t connection, int32_t index);
int32_t JdbcResultCode(SQLRETURN rc);
// The common ending on the final code; returns it.
int32_t JdbcCheckConnectionLoss(JdbcSlot* slot, int32_t code);
void JdbcDiscardPending(JdbcSlot* slot);
// The connection's diagnostic text kept as the pending message (after -10001).
void JdbcKeepPending(JNIEnv* env, JdbcSlot* slot);
// Record 1 of a handle's diagnostics as "text. [SQLSTATE]"; null for none.
jstring JdbcDiagText(JNIEnv* env, SQLSMALLINT kind, SQLHANDLE handle);

// Java string to a new driver text (CliMemFree). A null Java string gives an
// empty text; *failed is set when a non-null string could not be had,
// allocated or converted, and the result is then null.
char* JdbcStringToText(JNIEnv* env, jstring string, bool* failed);
// Driver text to a new Java string; null text gives "", null when it cannot be made.
jstring JdbcTextToString(JNIEnv* env, const char* text);
void JdbcEndText(char* text, int64_t length);

// The conversions under them, for their table tests.
void JdbcDecodeModifiedUtf8(const char* text, std::u16string* out);
void JdbcEncodeModifiedUtf8(const char16_t* text, size_t units, std::string* out);
