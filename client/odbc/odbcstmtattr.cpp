// Statement attributes and their ODBC 2 options, and the cursor name. Many
// attributes are views of descriptor header fields; the cursor models are
// forward-only and static read-only, other requests are refused or replaced.
#include <cstring>

#include "client/odbc/odbcdriver.h"
#include "client/odbc/odbcentry.h"

namespace {

// Posted as a warning when a requested cursor type is replaced by the static one.
constexpr uint32_t kState01S02 = OdbcPack("01S02");

// The registry is asked before the cast, so a stale or foreign handle is not used as a statement.
// Callers turn null into SQL_INVALID_HANDLE.
OdbcStatement* statementOf(SQLHSTMT handle) {
  return RegistryCheck(handle, SQL_HANDLE_STMT) ? static_cast<OdbcStatement*>(handle) : nullptr;
}

// Decides how OdbcGetStmtAttr writes a value: Integer in a chosen width, Pointer and Descriptor as
// a whole pointer. Unknown is refused with HY092 by both getter and setter.
enum class AttrKind { Unknown, Integer, Pointer, Descriptor };

// 9 and 13 are left out and so are Unknown. SQL_ROWSET_SIZE is turned into SQL_ATTR_ROW_ARRAY_SIZE
// by the ODBC 2 option calls before it gets here.
AttrKind kindOf(int32_t attribute) {
  switch (attribute) {
    case SQL_ATTR_CURSOR_SENSITIVITY:
    case SQL_ATTR_CURSOR_SCROLLABLE:
    case 0: case 1: case 2: case 3: case 4: case 5: case 6: case 7: case 8:
    case 10: case 11: case 12: case 14: case 15:
    case SQL_ATTR_PARAM_BIND_TYPE:
    case SQL_ATTR_PARAMSET_SIZE:
    case SQL_ATTR_ROW_ARRAY_SIZE:
    case SQL_ATTR_METADATA_ID:
      return AttrKind::Integer;
    case 16: case 17: case 19: case 20: case 21: case 23: case 24: case 25: case 26:
      return AttrKind::Pointer;
    case SQL_ATTR_APP_ROW_DESC:
    case SQL_ATTR_APP_PARAM_DESC:
    case SQL_ATTR_IMP_ROW_DESC:
    case SQL_ATTR_IMP_PARAM_DESC:
      return AttrKind::Descriptor;
    default:
      return AttrKind::Unknown;
  }
}

// The ODBC width of an integer attribute: the counts and sizes are SQLULEN.
int32_t integerWidth(int32_t attribute) {
  switch (attribute) {
    case SQL_ATTR_MAX_ROWS:
    case SQL_ATTR_MAX_LENGTH:
    case SQL_ATTR_ROW_ARRAY_SIZE:
    case SQL_ATTR_PARAMSET_SIZE:
    case SQL_ATTR_ROW_NUMBER:
    case SQL_ATTR_KEYSET_SIZE:
    case SQL_ATTR_QUERY_TIMEOUT:
    case SQL_ATTR_ROW_BIND_TYPE:
    case SQL_ATTR_PARAM_BIND_TYPE:
      return 8;
    default:
      return 4;
  }
}

// The attributes OdbcSetStmtAttr refuses to change while the statement has result columns.
bool cursorAttribute(int32_t attribute) {
  return attribute == SQL_ATTR_CONCURRENCY || attribute == SQL_ATTR_CURSOR_SCROLLABLE ||
         attribute == SQL_ATTR_CURSOR_SENSITIVITY || attribute == SQL_ATTR_CURSOR_TYPE ||
         attribute == SQL_ATTR_SIMULATE_CURSOR || attribute == SQL_ATTR_USE_BOOKMARKS;
}

// The descriptor an attribute belongs to, or null.
OdbcDescriptor* descriptorOf(OdbcStatement* stmt, int32_t attribute) {
  // These cases must agree with where setCore, integerValue and pointerValue keep each value,
  // because the caller locks what is returned here. An attribute moved into a descriptor but not
  // added here would be read and written without that lock. Null means the value lives in the
  // statement itself.
  switch (attribute) {
    case 5: case 23: case 24: case 27: case SQL_ATTR_APP_ROW_DESC:
      return stmt->CurrentArd;
    case 17: case 18: case 19: case 22: case SQL_ATTR_APP_PARAM_DESC:
      return stmt->CurrentApd;
    case 20: case 21: case SQL_ATTR_IMP_PARAM_DESC:
      return stmt->Ipd;
    case 25: case 26: case SQL_ATTR_IMP_ROW_DESC:
      return stmt->Ird;
    default:
      return nullptr;
  }
}

// Holds a descriptor's header lock for a scope, or does nothing for null. It keeps the pointer it
// locked, so the unlock reaches the same descriptor even when setAppDescriptor has switched the
// statement to another one meanwhile. Copying is deleted because a copy would unlock twice.
struct OptionalLock {
  explicit OptionalLock(OdbcDescriptor* d) : desc(d) {
    if (desc) HandleLock(&desc->Header);
  }
  ~OptionalLock() {
    if (desc) HandleUnlock(&desc->Header);
  }
  OptionalLock(const OptionalLock&) = delete;
  OptionalLock& operator=(const OptionalLock&) = delete;
  OdbcDescriptor* desc;
};

// The four cursor fields are set together so that type, scrollability, concurrency and sensitivity
// describe one model whichever of them was asked for.
void forwardOnly(OdbcStatement* s) {
  s->CursorType = SQL_CURSOR_FORWARD_ONLY;
  s->CursorScrollable = SQL_NONSCROLLABLE;
  s->Concurrency = SQL_CONCUR_READ_ONLY;
  s->CursorSensitivity = SQL_INSENSITIVE;
}

// The scrollable counterpart of forwardOnly, equally read-only and insensitive.
void staticCursor(OdbcStatement* s) {
  s->CursorType = SQL_CURSOR_STATIC;
  s->CursorScrollable = SQL_SCROLLABLE;
  s->Concurrency = SQL_CONCUR_READ_ONLY;
  s->CursorSensitivity = SQL_INSENSITIVE;
}

// Limits from above only: 3,000,000,000 becomes 2147483647. Callers have already refused values
// below 1.
int32_t capped(int64_t v) { return v > 2147483647 ? 2147483647 : int32_t(v); }

// An application descriptor as the statement's ARD or APD.
SQLRETURN setAppDescriptor(DiagArea* area, OdbcStatement* stmt, void* value, bool row) {
  OdbcDescriptor* embedded = row ? &stmt->EmbeddedArd : &stmt->EmbeddedApd;
  // A reference to the statement's own pointer, so assigning to it switches the descriptor in use.
  OdbcDescriptor*& current = row ? stmt->CurrentArd : stmt->CurrentApd;
  // Null, or the statement's own embedded descriptor, returns the statement to that embedded one.
  if (!value || value == embedded) {
    current = embedded;
    return SQL_SUCCESS;
  }
  // No diagnostic is posted on this path; OdbcSetStmtAttr passes the code straight through.
  if (!RegistryCheck(value, SQL_HANDLE_DESC)) return SQL_INVALID_HANDLE;
  auto* desc = static_cast<OdbcDescriptor*>(value);
  // Only a descriptor the application allocated on the same connection may be assigned, and not
  // one that serves as an IPD or IRD.
  if (desc->AllocType != SQL_DESC_ALLOC_USER || desc->Role == kDescRoleIpd ||
      desc->Role == kDescRoleIrd || desc->Connection != stmt->Connection) {
    DiagPostState(area, kStateHY000);
    return SQL_ERROR;
  }
  // Role and Statement are written under the new descriptor's own lock. When an attribute call
  // leads here, the lock held by OptionalLock belongs to the descriptor that was current before.
  DescriptorLock held(desc);
  desc->Role = row ? kDescRoleArd : kDescRoleApd;
  desc->Statement = stmt;
  current = desc;
  return SQL_SUCCESS;
}

// Posts the state and returns SQL_ERROR, so a case can refuse in one expression. HY024 carries its
// own message text.
SQLRETURN refuse(DiagArea* area, uint32_t state) {
  if (state == kStateHY024)
    DiagPost(area, state, nullptr, "invalid attribute value", 0);
  else
    DiagPostState(area, state);
  return SQL_ERROR;
}

// Applies one attribute without checking the handle, the asynchronous state or open results.
// Callers do that first, and they also hold the lock of the descriptor that descriptorOf names,
// since the cases write into descriptors directly.
SQLRETURN setCore(DiagArea* area, OdbcStatement* s, int32_t attribute, void* value) {
  auto v = int64_t(reinterpret_cast<intptr_t>(value));
  // The value travels inside the pointer argument and is read both signed and unsigned. With the
  // unsigned view a test such as u > 1 also refuses negatives, because -1 becomes the largest
  // value.
  auto u = uint64_t(reinterpret_cast<uintptr_t>(value));
  switch (attribute) {
    case SQL_ATTR_QUERY_TIMEOUT:
      s->QueryTimeout = int32_t(v);
      return SQL_SUCCESS;
    case SQL_ATTR_MAX_ROWS:
      if (v < 0) return refuse(area, kStateHY024);
      s->MaxRows = v;
      return SQL_SUCCESS;
    case SQL_ATTR_NOSCAN:
      if (u > 1) return refuse(area, kStateHY024);
      s->NoScan = int32_t(u);
      return SQL_SUCCESS;
    case SQL_ATTR_MAX_LENGTH:
      if (v < 0) return refuse(area, kStateHY024);
      // A limit at or above 2147483647 is stored as 0, which ODBC defines as no limit, so a later
      // read returns 0 and not the number that was set.
      s->MaxLength = v >= 2147483647 ? 0 : v;
      return SQL_SUCCESS;
    case SQL_ATTR_ASYNC_ENABLE:
      if (u > 1) return refuse(area, kStateHY024);
      s->AsyncEnable = int32_t(u);
      return SQL_SUCCESS;
    case SQL_ATTR_ROW_BIND_TYPE:
      // Stored in the current ARD, not in the statement, so the setting stays with that descriptor
      // if another one is assigned later.
      s->CurrentArd->BindType = v;
      return SQL_SUCCESS;
    case SQL_ATTR_CURSOR_TYPE:
      if (u == SQL_CURSOR_FORWARD_ONLY) {
        forwardOnly(s);
        return SQL_SUCCESS;
      }
      if (u > 3) return refuse(area, kStateHY024);
      // Types 1 to 3 all end as static. A request for keyset-driven (1) or dynamic (2) succeeds
      // with warning 01S02 posted, while static (3) gets no warning.
      staticCursor(s);
      if (u == SQL_CURSOR_STATIC) return SQL_SUCCESS;
      DiagPost(area, kState01S02, nullptr, "Cursor changed to STATIC", 0);
      return SQL_SUCCESS;
    case SQL_ATTR_CONCURRENCY:
      if (u == SQL_CONCUR_READ_ONLY) {
        s->Concurrency = SQL_CONCUR_READ_ONLY;
        s->CursorSensitivity = SQL_INSENSITIVE;
        return SQL_SUCCESS;
      }
      // 2 to 4 are valid ODBC concurrencies that are not supported, hence HYC00. 0, or 5 and
      // above, is no concurrency at all, hence HY024.
      return refuse(area, u >= 2 && u <= 4 ? kStateHYC00 : kStateHY024);
    case SQL_ATTR_KEYSET_SIZE:
      // Any keyset size is refused, even one ODBC would accept.
      return refuse(area, kStateHYC00);
    case SQL_ATTR_SIMULATE_CURSOR:
      // 0 to 2 are valid ODBC values and get HYC00; anything else gets HY024.
      return refuse(area, u <= 2 ? kStateHYC00 : kStateHY024);
    case SQL_ATTR_RETRIEVE_DATA:
      if (u > 1) return refuse(area, kStateHY024);
      s->RetrieveData = int32_t(u);
      return SQL_SUCCESS;
    case SQL_ATTR_USE_BOOKMARKS:
      if (u > 2) return refuse(area, kStateHY024);
      s->UseBookmarks = int32_t(u);
      return SQL_SUCCESS;
    case SQL_ATTR_ROW_NUMBER:
      // The number is 1-based and must lie within the rows now held. With 10 rows held, 1 to 10
      // are accepted, and 3 is stored as CurrentRow 2.
      if (s->RowsHeld <= 0 || v < 1 || v > s->RowsHeld) return refuse(area, kStateHY024);
      s->CurrentRow = int32_t(v - 1);
      return SQL_SUCCESS;
    case SQL_ATTR_ENABLE_AUTO_IPD:
      if (u > 1) return refuse(area, kStateHY024);
      s->EnableAutoIpd = int32_t(u);
      return SQL_SUCCESS;
    case SQL_ATTR_FETCH_BOOKMARK_PTR:
      s->FetchBookmarkPtr = value;
      return SQL_SUCCESS;
    case SQL_ATTR_PARAM_BIND_OFFSET_PTR:
      s->CurrentApd->BindOffsetPtr = static_cast<SQLLEN*>(value);
      return SQL_SUCCESS;
    case SQL_ATTR_PARAM_BIND_TYPE:
      s->CurrentApd->BindType = v;
      return SQL_SUCCESS;
    case SQL_ATTR_PARAM_OPERATION_PTR:
      s->CurrentApd->ArrayStatusPtr = static_cast<SQLUSMALLINT*>(value);
      return SQL_SUCCESS;
    case SQL_ATTR_PARAM_STATUS_PTR:
      // The status array and the processed count are outputs, so they go to the IPD, whereas the
      // parameter operation array above goes to the APD. The row side splits the same way between
      // IRD and ARD.
      s->Ipd->ArrayStatusPtr = static_cast<SQLUSMALLINT*>(value);
      return SQL_SUCCESS;
    case SQL_ATTR_PARAMS_PROCESSED_PTR:
      s->Ipd->RowsProcessedPtr = static_cast<SQLULEN*>(value);
      return SQL_SUCCESS;
    case SQL_ATTR_PARAMSET_SIZE:
      if (v < 1) return refuse(area, kStateHY024);
      // A larger count is reduced to the 32-bit maximum without a warning.
      s->CurrentApd->ArraySize = capped(v);
      return SQL_SUCCESS;
    case SQL_ATTR_ROW_BIND_OFFSET_PTR:
      s->CurrentArd->BindOffsetPtr = static_cast<SQLLEN*>(value);
      return SQL_SUCCESS;
    case SQL_ATTR_ROW_OPERATION_PTR:
      s->CurrentArd->ArrayStatusPtr = static_cast<SQLUSMALLINT*>(value);
      return SQL_SUCCESS;
    case SQL_ATTR_ROW_STATUS_PTR:
      s->Ird->ArrayStatusPtr = static_cast<SQLUSMALLINT*>(value);
      return SQL_SUCCESS;
    case SQL_ATTR_ROWS_FETCHED_PTR:
      s->Ird->RowsProcessedPtr = static_cast<SQLULEN*>(value);
      return SQL_SUCCESS;
    case SQL_ATTR_ROW_ARRAY_SIZE:
      if (v < 1) return refuse(area, kStateHY024);
      s->CurrentArd->ArraySize = capped(v);
      return SQL_SUCCESS;
    case SQL_ATTR_APP_ROW_DESC:
      return setAppDescriptor(area, s, value, true);
    case SQL_ATTR_APP_PARAM_DESC:
      return setAppDescriptor(area, s, value, false);
    case SQL_ATTR_METADATA_ID:
      if (u > 1) return refuse(area, kStateHY024);
      s->MetadataId = int32_t(u);
      return SQL_SUCCESS;
    case SQL_ATTR_CURSOR_SCROLLABLE:
      if (u > 1) return refuse(area, kStateHY024);
      // Scrollability selects a whole cursor model, so setting it also rewrites the cursor type,
      // concurrency and sensitivity.
      if (u == 0)
        forwardOnly(s);
      else
        staticCursor(s);
      return SQL_SUCCESS;
    case SQL_ATTR_CURSOR_SENSITIVITY:
      // Unspecified (0) and insensitive (1) are both stored as insensitive, so a read after
      // setting 0 returns 1. Sensitive (2) is a valid request that is not supported.
      if (v == 0 || v == 1) {
        s->CursorSensitivity = SQL_INSENSITIVE;
        s->Concurrency = SQL_CONCUR_READ_ONLY;
        return SQL_SUCCESS;
      }
      return refuse(area, v == 2 ? kStateHYC00 : kStateHY024);
    default:
      return refuse(area, kStateHY092);
  }
}

// Widens each value to 64 bits and leaves the narrowing to the caller. KeysetSize and
// SimulateCursor can be read here although setCore refuses to change them.
int64_t integerValue(const OdbcStatement* s, int32_t attribute) {
  switch (attribute) {
    case SQL_ATTR_QUERY_TIMEOUT: return s->QueryTimeout;
    case SQL_ATTR_MAX_ROWS: return s->MaxRows;
    case SQL_ATTR_NOSCAN: return s->NoScan;
    case SQL_ATTR_MAX_LENGTH: return s->MaxLength;
    case SQL_ATTR_ASYNC_ENABLE: return s->AsyncEnable;
    case SQL_ATTR_ROW_BIND_TYPE: return s->CurrentArd->BindType;
    case SQL_ATTR_CURSOR_TYPE: return s->CursorType;
    case SQL_ATTR_CONCURRENCY: return s->Concurrency;
    case SQL_ATTR_KEYSET_SIZE: return s->KeysetSize;
    case SQL_ATTR_SIMULATE_CURSOR: return s->SimulateCursor;
    case SQL_ATTR_RETRIEVE_DATA: return s->RetrieveData;
    case SQL_ATTR_USE_BOOKMARKS: return s->UseBookmarks;
    // Turns the 0-based row back into ODBC's 1-based number; a CurrentRow of -1 reads as 0.
    case SQL_ATTR_ROW_NUMBER: return int64_t(s->CurrentRow) + 1;
    case SQL_ATTR_ENABLE_AUTO_IPD: return s->EnableAutoIpd;
    case SQL_ATTR_PARAM_BIND_TYPE: return s->CurrentApd->BindType;
    case SQL_ATTR_PARAMSET_SIZE: return s->CurrentApd->ArraySize;
    case SQL_ATTR_ROW_ARRAY_SIZE: return s->CurrentArd->ArraySize;
    case SQL_ATTR_METADATA_ID: return s->MetadataId;
    case SQL_ATTR_CURSOR_SCROLLABLE: return s->CursorScrollable;
    case SQL_ATTR_CURSOR_SENSITIVITY: return s->CursorSensitivity;
    default: return 0;
  }
}

// For the descriptor attributes the address itself is the handle the application receives. With no
// descriptor of its own assigned, it gets the embedded one.
void* pointerValue(const OdbcStatement* s, int32_t attribute) {
  switch (attribute) {
    case SQL_ATTR_FETCH_BOOKMARK_PTR: return s->FetchBookmarkPtr;
    case SQL_ATTR_PARAM_BIND_OFFSET_PTR: return s->CurrentApd->BindOffsetPtr;
    case SQL_ATTR_PARAM_OPERATION_PTR: return s->CurrentApd->ArrayStatusPtr;
    case SQL_ATTR_PARAM_STATUS_PTR: return s->Ipd->ArrayStatusPtr;
    case SQL_ATTR_PARAMS_PROCESSED_PTR: return s->Ipd->RowsProcessedPtr;
    case SQL_ATTR_ROW_BIND_OFFSET_PTR: return s->CurrentArd->BindOffsetPtr;
    case SQL_ATTR_ROW_OPERATION_PTR: return s->CurrentArd->ArrayStatusPtr;
    case SQL_ATTR_ROW_STATUS_PTR: return s->Ird->ArrayStatusPtr;
    case SQL_ATTR_ROWS_FETCHED_PTR: return s->Ird->RowsProcessedPtr;
    case SQL_ATTR_APP_ROW_DESC: return s->CurrentArd;
    case SQL_ATTR_APP_PARAM_DESC: return s->CurrentApd;
    case SQL_ATTR_IMP_ROW_DESC: return s->Ird;
    case SQL_ATTR_IMP_PARAM_DESC: return s->Ipd;
    default: return nullptr;
  }
}

// The bytes an integer is written in: a width the BufferLength names, else
// the attribute's own.
int32_t writeWidth(int32_t attribute, int32_t bufferLength) {
  // 0 means the length names no width. MAX_ROWS is then written in 8 bytes and NOSCAN in 4.
  int32_t named = NamedIntegerWidth(bufferLength);
  return named ? named : integerWidth(attribute);
}

}  // namespace

// The checks run from statement state to attribute, so a statement with an asynchronous call
// pending reports HY010 even for an unknown attribute. Only then is the descriptor locked and
// setCore called.
SQLRETURN OdbcSetStmtAttr(SQLHSTMT handle, SQLINTEGER attribute, SQLPOINTER value) {
  OdbcStatement* stmt = statementOf(handle);
  if (!stmt) return SQL_INVALID_HANDLE;
  StatementCall call(stmt);
  if (stmt->AsyncState != 0) return call.fail(kStateHY010);
  // The cursor model has to stay as it was once a result with columns exists.
  if (cursorAttribute(attribute) && stmt->ResultColumnCount > 0) return call.fail(kStateHY010);
  // The application descriptors may not be exchanged while NeedData is set. That flag is read with
  // an atomic acquire load, unlike the other state tested here.
  if ((attribute == SQL_ATTR_APP_ROW_DESC || attribute == SQL_ATTR_APP_PARAM_DESC) &&
      __atomic_load_n(&stmt->NeedData, __ATOMIC_ACQUIRE) != 0)
    return call.fail(kStateHY010);
  // Tested before the kind, since kindOf knows both as Descriptor. They would otherwise reach the
  // default of setCore and report HY092 in place of HY091.
  if (attribute == SQL_ATTR_IMP_ROW_DESC || attribute == SQL_ATTR_IMP_PARAM_DESC)
    return call.fail(kStateHY091);
  if (kindOf(attribute) == AttrKind::Unknown) return call.fail(kStateHY092);
  SQLRETURN rc;
  {
    // The inner scope releases the descriptor before call.finish runs.
    OptionalLock held(descriptorOf(stmt, attribute));
    rc = setCore(call.area(), stmt, attribute, value);
  }
  // The invalid handle here is the descriptor passed as the value, not the statement.
  if (rc == SQL_INVALID_HANDLE) return rc;
  return call.finish(rc);
}

SQLRETURN OdbcGetStmtAttr(SQLHSTMT handle, SQLINTEGER attribute, SQLPOINTER value,
                          SQLINTEGER bufferLength, SQLINTEGER* stringLength) {
  OdbcStatement* stmt = statementOf(handle);
  if (!stmt) return SQL_INVALID_HANDLE;
  StatementCall call(stmt);
  if (stmt->AsyncState != 0) return call.fail(kStateHY010);
  AttrKind kind = kindOf(attribute);
  if (kind == AttrKind::Unknown) return call.fail(kStateHY092);
  // Held until the function returns, so the value is read and written out under the lock.
  OptionalLock held(descriptorOf(stmt, attribute));
  if (kind != AttrKind::Integer) {
    void* p = pointerValue(stmt, attribute);
    // Copied bytewise, so the caller's buffer needs no pointer alignment.
    if (value) std::memcpy(value, &p, sizeof p);
    if (stringLength) *stringLength = 8;
    return call.finish(SQL_SUCCESS);
  }
  int64_t v = integerValue(stmt, attribute);
  // Without a value buffer the BufferLength is ignored and the attribute's own width is reported.
  int32_t width = value ? writeWidth(attribute, bufferLength) : integerWidth(attribute);
  if (value) {
    // A narrower width keeps only the low bytes: 300 written in one byte is stored as 44.
    switch (width) {
      case 1: StoreValue(value, uint8_t(v)); break;
      case 2: StoreValue(value, uint16_t(v)); break;
      case 4: StoreValue(value, uint32_t(v)); break;
      default: StoreValue(value, uint64_t(v)); break;
    }
  }
  if (stringLength) *stringLength = width;
  return call.finish(SQL_SUCCESS);
}

// Answers an ODBC 2 option that has no counterpart here. An asynchronous call in progress still
// takes precedence, as in the attribute calls.
SQLRETURN OdbcStmtOptionRefused(SQLHSTMT handle) {
  OdbcStatement* stmt = statementOf(handle);
  if (!stmt) return SQL_INVALID_HANDLE;
  StatementCall call(stmt);
  return call.fail(stmt->AsyncState != 0 ? kStateHY010 : kStateHY092);
}

// Every statement reports the same name, "default". bufferLength is in bytes for the wide form
// too, and the name is cut to fit and terminated when there is room for at least one character.
SQLRETURN OdbcGetCursorName(int32_t wide, SQLHSTMT handle, void* name, SQLSMALLINT bufferLength,
                            SQLSMALLINT* nameLength) {
  OdbcStatement* stmt = statementOf(handle);
  if (!stmt) return SQL_INVALID_HANDLE;
  StatementCall call(stmt);
  if (stmt->QueryId == 0) return call.fail(kStateHY010);
  if (stmt->CurrentRow == -1) return call.fail(kState24000);
  static constexpr char kName[] = "default";
  // room counts characters including the terminator, and the full name needs 8. With room for 5
  // the caller gets "defa", a terminator and warning 01004.
  int32_t room = wide ? bufferLength / 2 : bufferLength;
  if (name && room > 0 && room < 8) DiagPostState(call.area(), kState01004);
  if (name && bufferLength > 0) {
    if (wide) {
      int32_t units = bufferLength / 2;
      int32_t n = units - 1 < 7 ? units - 1 : 7;
      for (int32_t i = 0; i < n; ++i) StoreValue(static_cast<char*>(name) + 2 * i, uint16_t(kName[i]));
      // An odd single byte gives units 0 and n -1. The loop then copies nothing, and this test
      // prevents a store in front of the buffer.
      if (units > 0) StoreValue(static_cast<char*>(name) + 2 * n, uint16_t(0));
    } else {
      int32_t n = bufferLength - 1 < 7 ? bufferLength - 1 : 7;
      std::memcpy(name, kName, size_t(n));
      static_cast<char*>(name)[n] = 0;
    }
  }
  // The full length in characters, not bytes, and also when the name was cut, so the caller can
  // tell how much room it needs.
  if (nameLength) *nameLength = 7;
  return call.finish(SQL_SUCCESS);
}

// With a valid statement this is refused as unsupported in every state.
SQLRETURN OdbcSetCursorName(SQLHSTMT handle) {
  OdbcStatement* stmt = statementOf(handle);
  if (!stmt) return SQL_INVALID_HANDLE;
  StatementCall call(stmt);
  return call.fail(kStateHYC00);
}

// The keyset argument is ODBC 2's: a cursor model when not positive, else
// a keyset size, which is refused (the rowset size then stays). One call
// frame, so a warning of an earlier step stays readable.
SQLRETURN OdbcSetScrollOptions(SQLHSTMT handle, SQLUSMALLINT concurrency, SQLLEN keyset,
                               SQLUSMALLINT rowset) {
  OdbcStatement* stmt = statementOf(handle);
  if (!stmt) return SQL_INVALID_HANDLE;
  StatementCall call(stmt);
  // setCore does not look at the statement's state, so the checks of OdbcSetStmtAttr that matter
  // here are repeated.
  if (stmt->AsyncState != 0 || stmt->ResultColumnCount > 0) return call.fail(kStateHY010);
  // Packs a number into the pointer form setCore unpacks.
  auto value = [](int64_t v) { return reinterpret_cast<void*>(intptr_t(v)); };
  // Concurrency goes first, so a refused one leaves cursor type and rowset size as they were.
  if (setCore(call.area(), stmt, SQL_ATTR_CONCURRENCY, value(concurrency)) == SQL_ERROR)
    return call.finish(SQL_ERROR);
  SQLRETURN rc;
  switch (keyset) {
    case SQL_SCROLL_FORWARD_ONLY:
      rc = setCore(call.area(), stmt, SQL_ATTR_CURSOR_TYPE, value(SQL_CURSOR_FORWARD_ONLY));
      break;
    case SQL_SCROLL_STATIC:
      rc = setCore(call.area(), stmt, SQL_ATTR_CURSOR_TYPE, value(SQL_CURSOR_STATIC));
      break;
    case SQL_SCROLL_KEYSET_DRIVEN:
    case SQL_SCROLL_DYNAMIC:
      // Both models are requested as keyset-driven, which setCore replaces with static and reports
      // as 01S02.
      rc = setCore(call.area(), stmt, SQL_ATTR_CURSOR_TYPE, value(SQL_CURSOR_KEYSET_DRIVEN));
      break;
    default:
      rc = setCore(call.area(), stmt, SQL_ATTR_KEYSET_SIZE, value(keyset));
      break;
  }
  if (rc == SQL_ERROR) return call.finish(SQL_ERROR);
  // The steps before this one touch only statement fields; the rowset size lives in the ARD, so
  // its lock is taken just now. A rowset of 0 is refused with HY024 after the cursor type has
  // already been changed.
  DescriptorLock ard(stmt->CurrentArd);
  return call.finish(setCore(call.area(), stmt, SQL_ATTR_ROW_ARRAY_SIZE, value(rowset)));
}

// ---------------------------------------------------------------- traced entries and exports

SQLRETURN entrySetStmtAttr(SQLHSTMT stmt, SQLINTEGER attribute, SQLPOINTER value,
                           SQLINTEGER length) {
  // The length argument is only traced; no attribute handled here is a string, so the setter has
  // no use for it.
  TraceBlock([&] {
    TraceEntryHeader("SQLSetStmtAttr");
    TracePointer("hstmt", stmt);
    TraceStmtAttrName("Attribute", attribute);
    TraceStmtAttrValue("ValuePtr", attribute, value, true);
    TraceLength("StringLength", length);
    TraceBlankLine();
  });
  SQLRETURN rc = OdbcSetStmtAttr(stmt, attribute, value);
  TraceBlock([&] {
    TraceReturnHeader("SQLSetStmtAttr");
    TraceReturnCode(rc, stmt);
  });
  return rc;
}

// Traces around OdbcGetStmtAttr and shows the value as it was written to the caller's buffer.
SQLRETURN entryGetStmtAttr(SQLHSTMT stmt, SQLINTEGER attribute, SQLPOINTER value,
                           SQLINTEGER bufferLength, SQLINTEGER* stringLength) {
  TraceBlock([&] {
    TraceEntryHeader("SQLGetStmtAttr");
    TracePointer("hstmt", stmt);
    TraceStmtAttrName("Attribute", attribute);
    TracePointer("ValuePtr", value);
    TraceInteger("BufferLength", bufferLength);
    TracePointer("StringLengthPtr", stringLength);
    TraceBlankLine();
  });
  // A local length gives the trace its byte count even when the caller passes no StringLengthPtr.
  // The caller's variable is written only on success.
  SQLINTEGER written = 0;
  SQLRETURN rc = OdbcGetStmtAttr(stmt, attribute, value, bufferLength, &written);
  if (stringLength && SQL_SUCCEEDED(rc)) *stringLength = written;
  TraceBlock([&] {
    TraceReturnHeader("SQLGetStmtAttr");
    if (SQL_SUCCEEDED(rc) && value) {
      // Starts at zero because a narrow attribute fills only part of it. The copy length is
      // limited to the 8 bytes it holds.
      uint64_t shown = 0;
      std::memcpy(&shown, value, size_t(written > 0 && written <= 8 ? written : 0));
      TraceStmtAttrValue("*ValuePtr", attribute, reinterpret_cast<void*>(shown), true);
    }
    TraceReturnCode(rc, stmt);
  });
  return rc;
}

namespace {

// The later result of two calls, keeping a warning of the earlier one.
SQLRETURN combined(SQLRETURN first, SQLRETURN second) {
  // An error of the second call is returned as it is, even after a warning of the first.
  return first == SQL_SUCCESS_WITH_INFO && second == SQL_SUCCESS ? first : second;
}

}  // namespace

SQLRETURN SQL_API SQLSetStmtAttr(SQLHSTMT StatementHandle, SQLINTEGER Attribute, SQLPOINTER Value,
                                 SQLINTEGER StringLength) {
  return entrySetStmtAttr(StatementHandle, Attribute, Value, StringLength);
}

// Shares the ANSI path, as there are no string attributes whose text would need converting.
SQLRETURN SQL_API SQLSetStmtAttrW(SQLHSTMT StatementHandle, SQLINTEGER Attribute, SQLPOINTER Value,
                                  SQLINTEGER StringLength) {
  return entrySetStmtAttr(StatementHandle, Attribute, Value, StringLength);
}

SQLRETURN SQL_API SQLGetStmtAttr(SQLHSTMT StatementHandle, SQLINTEGER Attribute, SQLPOINTER Value,
                                 SQLINTEGER BufferLength, SQLINTEGER* StringLength) {
  return entryGetStmtAttr(StatementHandle, Attribute, Value, BufferLength, StringLength);
}

SQLRETURN SQL_API SQLGetStmtAttrW(SQLHSTMT StatementHandle, SQLINTEGER Attribute, SQLPOINTER Value,
                                  SQLINTEGER BufferLength, SQLINTEGER* StringLength) {
  return entryGetStmtAttr(StatementHandle, Attribute, Value, BufferLength, StringLength);
}

SQLRETURN SQL_API SQLSetStmtOption(SQLHSTMT StatementHandle, SQLUSMALLINT Option, SQLULEN Value) {
  // Must come before the limit test and the attribute lookup: SQL_ROWSET_SIZE itself is an unknown
  // attribute to kindOf. Options above 12 are refused even where an attribute of that number
  // exists, such as 14, the row number. That refusal returns before anything is traced.
  if (Option == SQL_ROWSET_SIZE) Option = SQL_ATTR_ROW_ARRAY_SIZE;
  else if (Option > 12) return OdbcStmtOptionRefused(StatementHandle);
  return entrySetStmtAttr(StatementHandle, Option, reinterpret_cast<SQLPOINTER>(Value), 0);
}

SQLRETURN SQL_API SQLGetStmtOption(SQLHSTMT StatementHandle, SQLUSMALLINT Option, SQLPOINTER Value) {
  if (Option == SQL_ROWSET_SIZE) Option = SQL_ATTR_ROW_ARRAY_SIZE;
  else if (Option > 12) return OdbcStmtOptionRefused(StatementHandle);
  // The ODBC 2 call has no length arguments. A null length pointer is fine, because
  // entryGetStmtAttr keeps its own.
  return entryGetStmtAttr(StatementHandle, Option, Value, 0, nullptr);
}

// Two separate attribute calls, each traced as SQLSetStmtAttr. A refused size, such as 0, stops
// before pirow is stored; if the second call fails, the new size stays in place.
SQLRETURN SQL_API SQLParamOptions(SQLHSTMT StatementHandle, SQLULEN crow, SQLULEN* pirow) {
  SQLRETURN first = entrySetStmtAttr(StatementHandle, SQL_ATTR_PARAMSET_SIZE,
                                     reinterpret_cast<SQLPOINTER>(crow), 0);
  if (!SQL_SUCCEEDED(first)) return first;
  return combined(first, entrySetStmtAttr(StatementHandle, SQL_ATTR_PARAMS_PROCESSED_PTR, pirow, 0));
}

// Traced under its own name, because OdbcSetScrollOptions goes to setCore directly and not through
// the traced attribute entries.
SQLRETURN SQL_API SQLSetScrollOptions(SQLHSTMT StatementHandle, SQLUSMALLINT fConcurrency,
                                      SQLLEN crowKeyset, SQLUSMALLINT crowRowset) {
  TraceBlock([&] {
    TraceEntryHeader("SQLSetScrollOptions");
    TracePointer("hstmt", StatementHandle);
    TraceInteger("fConcurrency", fConcurrency);
    TraceInteger("crowKeyset", crowKeyset);
    TraceInteger("crowRowset", crowRowset);
    TraceBlankLine();
  });
  SQLRETURN rc = OdbcSetScrollOptions(StatementHandle, fConcurrency, crowKeyset, crowRowset);
  TraceBlock([&] {
    TraceReturnHeader("SQLSetScrollOptions");
    TraceReturnCode(rc, StatementHandle);
  });
  return rc;
}

SQLRETURN SQL_API SQLGetCursorName(SQLHSTMT StatementHandle, SQLCHAR* CursorName,
                                   SQLSMALLINT BufferLength, SQLSMALLINT* NameLengthPtr) {
  return OdbcGetCursorName(0, StatementHandle, CursorName, BufferLength, NameLengthPtr);
}

SQLRETURN SQL_API SQLSetCursorName(SQLHSTMT StatementHandle, SQLCHAR* CursorName,
                                   SQLSMALLINT NameLength) {
  (void)CursorName;
  (void)NameLength;
  return OdbcSetCursorName(StatementHandle);
}

SQLRETURN SQL_API SQLGetCursorNameW(SQLHSTMT StatementHandle, SQLWCHAR* CursorName,
                                    SQLSMALLINT BufferLength, SQLSMALLINT* NameLengthPtr) {
  // The caller counts characters, OdbcGetCursorName bytes. Doubling 16384 gives 32768, one more
  // than SQLSMALLINT holds, so larger buffers are treated as 32766 bytes, far more than the name
  // needs.
  SQLSMALLINT bytes = BufferLength > 16383 ? SQLSMALLINT(32766) : SQLSMALLINT(BufferLength * 2);
  return OdbcGetCursorName(1, StatementHandle, CursorName, bytes, NameLengthPtr);
}

SQLRETURN SQL_API SQLSetCursorNameW(SQLHSTMT StatementHandle, SQLWCHAR* CursorName,
                                    SQLSMALLINT NameLength) {
  (void)CursorName;
  (void)NameLength;
  return OdbcSetCursorName(StatementHandle);
}

extern "C" {
// The A names are second symbols for the functions above, not wrappers. The alias attribute needs
// its target defined in this translation unit under exactly the quoted symbol name, so a renamed
// target must be changed here too.
SQLRETURN SQL_API SQLSetStmtAttrA(SQLHSTMT, SQLINTEGER, SQLPOINTER, SQLINTEGER)
    __attribute__((alias("SQLSetStmtAttr")));
SQLRETURN SQL_API SQLGetStmtAttrA(SQLHSTMT, SQLINTEGER, SQLPOINTER, SQLINTEGER, SQLINTEGER*)
    __attribute__((alias("SQLGetStmtAttr")));
SQLRETURN SQL_API SQLGetCursorNameA(SQLHSTMT, SQLCHAR*, SQLSMALLINT, SQLSMALLINT*)
    __attribute__((alias("SQLGetCursorName")));
SQLRETURN SQL_API SQLSetCursorNameA(SQLHSTMT, SQLCHAR*, SQLSMALLINT)
    __attribute__((alias("SQLSetCursorName")));
}  // extern "C"
