// The diagnostics area of a handle: posting under the keep-first rule, the
// record's message text, and the three reading functions.
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>
#include <strings.h>
#include <vector>

#include "client/odbc/odbcdriver.h"

namespace {

// The size includes the terminator and must be at least 1. A null text is stored as an empty one,
// which lets callers pass names that were never set.
void copyText(char* out, int32_t size, const char* text) {
  if (!text) text = "";
  int32_t n = CliStrnLen(text, size - 1);
  std::memcpy(out, text, size_t(n));
  out[n] = 0;
}

bool isWarning(const char* sqlstate) { return sqlstate[0] == '0' && sqlstate[1] == '1'; }

bool isAscii(const char* text, int32_t length) {
  // The cast matters where char is signed: a byte such as 0xC3 would compare as negative and pass
  // for ASCII.
  for (int32_t i = 0; i < length; ++i)
    if (static_cast<unsigned char>(text[i]) >= 0x80) return false;
  return true;
}

// The message as stored: whole characters of the text in `kind` within
// kDiagMessageSize - 1 bytes. A character cut at the end (the text was longer,
// or arrived already cut at the limit) is dropped; a byte that is no
// character becomes '?', so the record always converts.
void copyMessage(char* out, const char* message, int32_t kind) {
  constexpr int32_t limit = kDiagMessageSize - 1;
  // One byte beyond the limit is looked at, so a longer text can be told from one that fits.
  int32_t given = CliStrnLen(message, limit + 1);
  int32_t n = given > limit ? limit : given;
  if (isAscii(message, n)) {
    std::memcpy(out, message, size_t(n));
    out[n] = 0;
    return;
  }
  // A text that exactly fills the limit also counts as cut, because it may have been shortened
  // before it came here.
  bool cut = given >= limit;
  int32_t position = 0, written = 0;
  while (position < n) {
    int32_t at = position;
    int32_t codePoint = CliDecodeCodepoint(kind, message, n, &position);
    if (codePoint > 0) {
      // The character's bytes are copied as they stand; decoding serves only to find where it
      // ends.
      std::memcpy(out + written, message + at, size_t(position - at));
      written += position - at;
      continue;
    }
    if (codePoint == 0) break;
    // A character takes at most 4 bytes, so a failure within the last three bytes of a cut text is
    // taken for a split character and dropped. A 3-byte character with only 2 bytes left has n -
    // at = 2 and ends the loop; the same failure 10 bytes before the end becomes '?'.
    if (cut && n - at < 4) break;
    out[written++] = '?';
    // Decoding resumes one byte further on, so a single bad byte costs one '?' and not the
    // characters after it. Output never outgrows the input, since each '?' stands for at least one
    // byte.
    position = at + 1;
  }
  out[written] = 0;
}

// The text with every character outside ASCII as '?', for an application
// whose encoding holds no form of it.
std::string asciiOnly(const char* text, int32_t kind) {
  std::string out;
  auto n = int32_t(std::strlen(text));
  int32_t position = 0;
  while (position < n) {
    int32_t at = position;
    int32_t codePoint = CliDecodeCodepoint(kind, text, n, &position);
    if (codePoint == 0) break;
    // A bad byte is stepped over singly, while a valid character outside ASCII was consumed whole;
    // a 2-byte character therefore yields one '?', not two.
    if (codePoint < 0) position = at + 1;
    out += codePoint > 0 && codePoint < 0x80 ? char(codePoint) : '?';
  }
  return out;
}

}  // namespace

void DiagInit(DiagArea* area) {
  // The owner is saved across the clearing because DiagPost reads the encoding through it. The
  // counter starts at 1, as diagnostic records are numbered from 1.
  void* owner = area->Owner;
  std::memset(area, 0, sizeof *area);
  area->Owner = owner;
  area->NativeCode = -1;
  area->ErrorCounter = 1;
}

// Unlike DiagInit, this keeps the owner and the sources of the connection and server names, so
// later posts on the same handle still carry them. The empty SqlState marks the area as free for
// the next post.
void DiagReset(DiagArea* area) {
  area->SqlState[0] = 0;
  area->Message[0] = 0;
  area->NativeCode = -1;
  area->ErrorCounter = 1;
  area->CursorRowCount = 0;
  area->DynamicFunction = nullptr;
  area->DynamicFunctionCode = 0;
  area->RecordCount = 0;
  area->ReturnCode = 0;
  area->RowCount = 0;
}

void DiagSetOrigin(DiagArea* area, const char* connectionName, const char* serverName) {
  // Only the pointers are kept, and DiagPost reads through them later, so both strings must
  // outlive their use by this area.
  area->ConnectionNameSource = connectionName;
  area->ServerNameSource = serverName;
  // A record posted before the names were known is given them now.
  if (area->SqlState[0]) {
    copyText(area->ConnectionName, kDiagConnectionNameSize, connectionName);
    copyText(area->ServerName, kDiagServerNameSize, serverName);
  }
}

int32_t DiagRecordCount(const DiagArea* area) { return area->RecordCount; }

// A given sqlstate is used in place of the packed one, and a null message takes the default text
// of the state. A null area and the state 00000 are ignored.
void DiagPost(DiagArea* area, uint32_t packed, const char* sqlstate, const char* message,
              int32_t column) {
  if (!area) return;
  char state[6];
  if (sqlstate) {
    copyText(state, sizeof state, sqlstate);
  } else {
    CliSqlstateUnpack(state, packed);
  }
  if (strcasecmp(state, "00000") == 0) return;
  char text[kDiagMessageSize];
  if (message) {
    // The message is taken to be in the driver encoding of the owning handle, so Owner must point
    // to a handle header.
    copyMessage(text, message, OdbcDriverEncoding(static_cast<OdbcHandleHeader*>(area->Owner)));
  } else {
    char copy[6];
    std::memcpy(copy, state, sizeof copy);
    CliSqlstateDefaultText(text, nullptr, CliSqlstatePack(copy));
  }
  CliTraceFile* trace = OdbcTrace();
  // The trace line is written before the keep-first test, so diagnostics that are not kept still
  // show up in the trace.
  if (CliTraceLock(trace)) {
    std::vector<char> line(sizeof text + 64);
    std::snprintf(line.data(), line.size(), "0x%016" PRIXPTR " [DIAG] %s: %s\n",
                  reinterpret_cast<uintptr_t>(area->Owner), state, text);
    CliTraceWrite(trace, 1, line.data());
    CliTraceUnlock(trace);
  }
  // The first record stays unless it is a warning and the new one is not. With 01004 stored, HY000
  // replaces it but 01S02 does not; with HY000 stored, nothing does.
  if (area->SqlState[0] && !(isWarning(area->SqlState) && !isWarning(state))) return;
  area->RecordCount = 1;
  copyText(area->ConnectionName, kDiagConnectionNameSize, area->ConnectionNameSource);
  copyText(area->ServerName, kDiagServerNameSize, area->ServerNameSource);
  std::memcpy(area->Message, text, std::strlen(text) + 1);
  std::memcpy(area->SqlState, state, sizeof state);
  // The posting helpers pass -1 for no column, which is stored as 0.
  area->ColumnNumber = column == -1 ? 0 : column;
  char copy[6];
  std::memcpy(copy, state, sizeof copy);
  // The native code is the packed form of the SQLSTATE, made from a copy so that the state itself
  // stays untouched.
  area->NativeCode = int32_t(CliSqlstatePack(copy));
  area->RowNumber = SQL_NO_ROW_NUMBER;
}

void DiagPostState(DiagArea* area, uint32_t packed) { DiagPost(area, packed, nullptr, nullptr, -1); }

void DiagPostText(DiagArea* area, uint32_t packed, const char* sqlstate, const char* message) {
  DiagPost(area, packed, sqlstate, message, -1);
}

int32_t DiagPostClientError(DiagArea* area, int32_t code, uint32_t detail, const char* name) {
  // Non-negative codes and these three negative ones post nothing and return 0. Any other code is
  // posted and returns -1, so a caller can pass the result on as its own.
  if (code >= 0 || code == -102 || code == -103 || code == -104) return 0;
  char text[kDiagMessageSize];
  char state[6];
  CliErrorText(text, state, code, detail, name);
  DiagPost(area, 0, state, text, -1);
  return -1;
}

// The full text is put together on reading, not on posting, so a connection name supplied later by
// DiagSetOrigin appears in it.
void DiagMessageText(const DiagArea* area, char* out) {
  int n = std::snprintf(out, kDiagRecordTextSize, "%s", kDiagPrefix);
  if (area->ConnectionName[0])
    n += std::snprintf(out + n, size_t(kDiagRecordTextSize - n), "[%s]", area->ConnectionName);
  std::snprintf(out + n, size_t(kDiagRecordTextSize - n), "%s",
                area->Message[0] ? area->Message : "Error unknown");
}

// ---------------------------------------------------------------- reading

namespace {

// The record of an area into the caller's buffers; the counter is the caller's.
SQLRETURN readRecord(int32_t wide, OdbcHandleHeader* handle, SQLSMALLINT record, void* sqlstate,
                     SQLINTEGER* native, void* message, SQLSMALLINT bufferLength,
                     SQLSMALLINT* textLength) {
  const DiagArea* area = &handle->Diag;
  // Bad arguments return SQL_ERROR without posting, since a read must not alter the record it is
  // asked for.
  if (record < 1 || bufferLength < 0) return SQL_ERROR;
  char state[6] = "00000";
  char text[kDiagRecordTextSize] = "";
  SQLRETURN code = SQL_SUCCESS;
  // Past the last record the outputs are still written: state 00000, native code 0 and an empty
  // message.
  if (record > area->RecordCount) {
    code = SQL_NO_DATA;
    if (native) *native = 0;
  } else {
    copyText(state, sizeof state, area->SqlState[0] ? area->SqlState : "HY000");
    if (native) *native = area->NativeCode;
    DiagMessageText(area, text);
  }
  int64_t ignored = 0;
  if (sqlstate) {
    SQLRETURN rc = OdbcTextOut(handle, SQL_SUCCESS, wide, false, true, state, sqlstate, 6, &ignored);
    if (rc == SQL_ERROR) return rc;
  }
  int64_t length = 0;
  SQLRETURN rc = SQL_SUCCESS;
  // Text that the application's encoding cannot hold is sent with '?' for its non-ASCII
  // characters, so the reader still gets the message instead of a conversion failure.
  if (!OdbcTextConvertible(handle, wide, text)) {
    std::string plain = asciiOnly(text, OdbcDriverEncoding(handle));
    rc = OdbcTextOut(handle, SQL_SUCCESS, wide, false, true, plain.c_str(), message, bufferLength,
                     &length);
  } else {
    rc = OdbcTextOut(handle, SQL_SUCCESS, wide, false, true, text, message, bufferLength, &length);
  }
  if (textLength) *textLength = SQLSMALLINT(length);
  if (rc == SQL_ERROR) return rc;
  // SQL_NO_DATA takes precedence over a truncation result, but not over the error returned above.
  if (code == SQL_NO_DATA) return code;
  return rc;
}

bool allowed(int32_t kind, std::initializer_list<int32_t> kinds) {
  for (int32_t k : kinds)
    if (k == kind) return true;
  return false;
}

}  // namespace

SQLRETURN OdbcGetDiagRec(int32_t wide, SQLSMALLINT kind, SQLHANDLE handle, SQLSMALLINT record,
                         void* sqlstate, SQLINTEGER* native, void* message,
                         SQLSMALLINT bufferLength, SQLSMALLINT* textLength) {
  // The handle kinds run from SQL_HANDLE_ENV to SQL_HANDLE_DESC without a gap, and the range is
  // tested before the registry is asked.
  if (kind < SQL_HANDLE_ENV || kind > SQL_HANDLE_DESC || !RegistryCheck(handle, kind))
    return SQL_INVALID_HANDLE;
  auto* header = static_cast<OdbcHandleHeader*>(handle);
  header->Diag.ErrorCounter = 1;
  return readRecord(wide, header, record, sqlstate, native, message, bufferLength, textLength);
}

SQLRETURN OdbcGetDiagField(int32_t wide, SQLSMALLINT kind, SQLHANDLE handle, SQLSMALLINT record,
                           SQLSMALLINT identifier, SQLPOINTER info, SQLSMALLINT bufferLength,
                           SQLSMALLINT* stringLength) {
  if (kind < SQL_HANDLE_ENV || kind > SQL_HANDLE_DESC || !RegistryCheck(handle, kind))
    return SQL_INVALID_HANDLE;
  auto* header = static_cast<OdbcHandleHeader*>(handle);
  DiagArea* area = &header->Diag;
  area->ErrorCounter = 1;
  constexpr int32_t dbc = SQL_HANDLE_DBC, stmt = SQL_HANDLE_STMT,
                    desc = SQL_HANDLE_DESC;
  auto integer = [&](SQLINTEGER value) -> SQLRETURN {
    if (info) *static_cast<SQLINTEGER*>(info) = value;
    if (stringLength) *stringLength = SQL_IS_INTEGER;
    return SQL_SUCCESS;
  };
  // Counts are SQLLEN wide, as the ODBC headers type them.
  auto length = [&](int64_t value) -> SQLRETURN {
    if (info) *static_cast<SQLLEN*>(info) = SQLLEN(value);
    if (stringLength) *stringLength = SQLSMALLINT(sizeof(SQLLEN));
    return SQL_SUCCESS;
  };
  auto text = [&](const char* value, SQLRETURN code) -> SQLRETURN {
    if (bufferLength < 0) return SQL_ERROR;
    std::vector<char> prepared(kDiagFieldTextSize);
    copyText(prepared.data(), kDiagFieldTextSize, value);
    int64_t written = 0;
    SQLRETURN rc = OdbcTextOut(header, SQL_SUCCESS, wide, true, true, prepared.data(), info,
                               bufferLength, &written);
    if (stringLength) *stringLength = SQLSMALLINT(written);
    // An output error comes first, then SQL_NO_DATA; otherwise the result of the copy, such as a
    // truncation, is returned.
    if (rc == SQL_ERROR || code == SQL_NO_DATA) return rc == SQL_ERROR ? rc : code;
    return rc;
  };

  // These fields belong to the area as a whole, so the record number is not looked at. The row
  // counts and the dynamic function exist for statements only and give SQL_ERROR on other handles.
  switch (identifier) {
    case SQL_DIAG_RETURNCODE:
      if (info) *static_cast<SQLRETURN*>(info) = SQLRETURN(area->ReturnCode);
      if (stringLength) *stringLength = SQL_IS_SMALLINT;
      return SQL_SUCCESS;
    case SQL_DIAG_NUMBER:
      return integer(area->RecordCount);
    case SQL_DIAG_ROW_COUNT:
      return kind == stmt ? length(area->RowCount) : SQL_ERROR;
    case SQL_DIAG_CURSOR_ROW_COUNT:
      return kind == stmt ? length(area->CursorRowCount) : SQL_ERROR;
    case SQL_DIAG_DYNAMIC_FUNCTION:
      return kind == stmt ? text(area->DynamicFunction, SQL_SUCCESS) : SQL_ERROR;
    case SQL_DIAG_DYNAMIC_FUNCTION_CODE:
      return kind == stmt ? integer(area->DynamicFunctionCode) : SQL_ERROR;
    default:
      break;
  }

  // The identifier is checked against the handle kind before the record number is compared, so an
  // unknown field gives SQL_ERROR even past the last record, not SQL_NO_DATA.
  bool known = true;
  switch (identifier) {
    case SQL_DIAG_SQLSTATE:
    case SQL_DIAG_NATIVE:
    case SQL_DIAG_MESSAGE_TEXT:
    case SQL_DIAG_CLASS_ORIGIN:
    case SQL_DIAG_SUBCLASS_ORIGIN:
      break;
    case SQL_DIAG_CONNECTION_NAME:
    case SQL_DIAG_SERVER_NAME:
      known = allowed(kind, {dbc, stmt, desc});
      break;
    case SQL_DIAG_ROW_NUMBER:
      known = kind == stmt;
      break;
    case SQL_DIAG_COLUMN_NUMBER:
      known = allowed(kind, {stmt, desc});
      break;
    default:
      known = false;
  }
  if (!known || record < 1) return SQL_ERROR;
  // State, native code and message text are given blank values here; the remaining fields leave
  // the caller's buffers untouched.
  if (record > area->RecordCount) {
    switch (identifier) {
      case SQL_DIAG_SQLSTATE:
        return text("00000", SQL_NO_DATA);
      case SQL_DIAG_NATIVE:
        // Only the stores are wanted here; the lambda's SQL_SUCCESS is dropped.
        integer(0);
        return SQL_NO_DATA;
      case SQL_DIAG_MESSAGE_TEXT:
        return text("", SQL_NO_DATA);
      default:
        return SQL_NO_DATA;
    }
  }
  switch (identifier) {
    case SQL_DIAG_SQLSTATE:
      return text(area->SqlState[0] ? area->SqlState : "HY000", SQL_SUCCESS);
    case SQL_DIAG_NATIVE:
      return integer(area->NativeCode);
    case SQL_DIAG_MESSAGE_TEXT: {
      char message[kDiagRecordTextSize];
      DiagMessageText(area, message);
      return text(message, SQL_SUCCESS);
    }
    case SQL_DIAG_CLASS_ORIGIN:
    case SQL_DIAG_SUBCLASS_ORIGIN:
      return text("ISO 9075", SQL_SUCCESS);
    case SQL_DIAG_CONNECTION_NAME:
      return text(area->ConnectionName, SQL_SUCCESS);
    case SQL_DIAG_SERVER_NAME:
      return text(area->ServerName, SQL_SUCCESS);
    case SQL_DIAG_ROW_NUMBER:
      return length(area->RowNumber);
    case SQL_DIAG_COLUMN_NUMBER:
      return integer(area->ColumnNumber);
    default:
      return SQL_ERROR;
  }
}

SQLRETURN OdbcError(int32_t wide, SQLHENV env, SQLHDBC dbc, SQLHSTMT stmt, void* sqlstate,
                    SQLINTEGER* native, void* message, SQLSMALLINT bufferLength,
                    SQLSMALLINT* textLength) {
  // The most specific handle wins: a statement before a connection, a connection before an
  // environment.
  SQLHANDLE handle = stmt ? stmt : dbc ? dbc : env;
  SQLSMALLINT kind = stmt ? SQL_HANDLE_STMT : dbc ? SQL_HANDLE_DBC : SQL_HANDLE_ENV;
  if (!handle || !RegistryCheck(handle, kind)) return SQL_INVALID_HANDLE;
  DiagArea* area = &static_cast<OdbcHandleHeader*>(handle)->Diag;
  // The counter is read first because OdbcGetDiagRec sets it back to 1. The first call reads
  // record 1 and leaves 2; the second finds no record 2, returns SQL_NO_DATA and leaves the
  // counter at 1.
  int32_t number = area->ErrorCounter;
  SQLRETURN rc = OdbcGetDiagRec(wide, kind, handle, SQLSMALLINT(number), sqlstate, native, message,
                                bufferLength, textLength);
  if (SQL_SUCCEEDED(rc)) area->ErrorCounter = number + 1;
  return rc;
}
