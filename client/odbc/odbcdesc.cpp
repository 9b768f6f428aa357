// Descriptors: the record table and its operations, the value checks of
// application records, and the five descriptor functions. Every function
// holds the descriptor's own lock for the whole call; a descriptor shared as
// the ARD or APD of several statements is therefore changed by one call at a
// time.
#include <cstring>

#include "client/odbc/odbcdriver.h"

// ---------------------------------------------------------------- records

DescRecord* DescRecordPeek(OdbcDescriptor* desc, int32_t n) {
  // A null result covers both a number outside the table and a slot inside it that was never
  // filled, so callers test one pointer for both. Nothing is created here and Count is not
  // consulted.
  if (n < 0 || n >= desc->Capacity) return nullptr;
  return desc->Records[n];
}

namespace {

// Count is the highest record number in use, found by scanning down from the top of the table. The
// scan stops above 0, so a record 0 never counts: with records 0, 1 and 4 present Count is 4, with
// record 0 alone it is 0.
void recomputeCount(OdbcDescriptor* desc) {
  int32_t count = 0;
  for (int32_t n = desc->Capacity - 1; n > 0; --n) {
    if (desc->Records[n]) {
      count = n;
      break;
    }
  }
  desc->Count = count;
}

}  // namespace

// Returns record n, creating it zeroed if its slot is empty and growing the table if n lies beyond
// it. Null means a number out of range or a failed allocation. Callers validate their input first,
// because a successful call can raise Count.
DescRecord* DescRecordGet(OdbcDescriptor* desc, int32_t n) {
  // The upper bound keeps n + 16 below from overflowing int32_t.
  if (n < 0 || n > INT32_MAX - 16) return nullptr;
  if (n >= desc->Capacity) {
    // The 16 extra slots spare a reallocation for the next few records: asking for record 20 in a
    // table of 17 gives 36 slots, numbered 0 to 35.
    int32_t capacity = n + 16;
    // The allocator takes its size as int32_t, so the product is formed in 64 bits and refused if
    // it would not fit.
    if (int64_t(capacity) * int64_t(sizeof(DescRecord*)) > INT32_MAX) return nullptr;
    auto* table = static_cast<DescRecord**>(CliMemAlloc(int32_t(capacity * sizeof(DescRecord*))));
    if (!table) return nullptr;
    // Null slots mean "no record", so the new table has to be cleared before the old pointers are
    // copied over its front. Only the pointer table moves; the records stay where they are, and a
    // DescRecord pointer obtained earlier survives the growth.
    std::memset(static_cast<void*>(table), 0, size_t(capacity) * sizeof(DescRecord*));
    if (desc->Capacity > 0)
      std::memcpy(static_cast<void*>(table), desc->Records, size_t(desc->Capacity) * sizeof(DescRecord*));
    CliMemFree(desc->Records);
    desc->Records = table;
    desc->Capacity = capacity;
  }
  DescRecord* record = desc->Records[n];
  if (!record) {
    record = static_cast<DescRecord*>(CliMemAlloc(int32_t(sizeof(DescRecord))));
    if (!record) return nullptr;
    std::memset(static_cast<void*>(record), 0, sizeof *record);
    desc->Records[n] = record;
  }
  // Reached only once the record exists, so a failed allocation leaves Count alone. Count only
  // rises here; filling a gap below it changes nothing.
  if (desc->Count < n) desc->Count = n;
  return record;
}

void DescRecordFree(OdbcDescriptor* desc, int32_t n) {
  if (n < 0 || n >= desc->Capacity) return;
  CliMemFree(desc->Records[n]);
  desc->Records[n] = nullptr;
  // Freeing the top record can lower Count by more than one when there are gaps: with records 1, 2
  // and 5, freeing 5 leaves Count at 2.
  recomputeCount(desc);
}

void DescRecordsFreeFrom(OdbcDescriptor* desc, int32_t n) {
  if (n < 0) n = 0;
  for (int32_t i = n; i < desc->Capacity; ++i) {
    CliMemFree(desc->Records[i]);
    desc->Records[i] = nullptr;
  }
  // Starting from 0 gives up the table as well as the records. Clearing both Records and Capacity
  // returns the descriptor to its initial empty state, from which DescRecordGet can build a new
  // table.
  if (n == 0) {
    CliMemFree(desc->Records);
    desc->Records = nullptr;
    desc->Capacity = 0;
  }
  recomputeCount(desc);
}

// Moves each existing record that is not unbound, record 0 included, to kRecordBound, whatever its
// state was. Unbound records keep their state, so they do not become bound by this route.
void DescMarkBound(OdbcDescriptor* desc) {
  for (int32_t n = 0; n < desc->Capacity; ++n)
    if (DescRecord* record = desc->Records[n]; record && record->State != kRecordUnbound)
      record->State = kRecordBound;
}

int32_t DescInit(DiagArea* area, OdbcDescriptor* desc, OdbcConnection* dbc, OdbcStatement* owner,
                 int32_t allocType, int32_t role) {
  // Zeroing comes first, since it would wipe anything set earlier. It also gives the empty record
  // table (null Records, Capacity 0, Count 0) that the record functions start from.
  std::memset(static_cast<void*>(desc), 0, sizeof *desc);
  desc->Header.Diag.Owner = desc;
  DiagInit(&desc->Header.Diag);
  DiagSetOrigin(&desc->Header.Diag, dbc->DataSourceName, dbc->Netinfo.szConnection);
  CliMutexCreate(&desc->Header.Lock);
  desc->Header.Kind = SQL_HANDLE_DESC;
  desc->Connection = dbc;
  desc->Statement = owner;
  desc->AllocType = allocType;
  desc->ArraySize = 1;
  desc->Role = role;
  // Registration is the last step, so the handle is entered only when its lock, kind and
  // connection are in place. If it fails, the lock is destroyed and Kind cleared again; the
  // descriptor's own memory is left to the caller.
  if (RegistryAdd(area, desc, SQL_HANDLE_DESC) < 0) {
    CliMutexDestroy(&desc->Header.Lock);
    desc->Header.Kind = 0;
    return -1;
  }
  return 0;
}

bool DescDestroy(OdbcDescriptor* desc) {
  // Leaving the registry comes before any teardown, and when it fails the descriptor is not
  // touched at all. The final memset clears the structure, but the memory itself is not released
  // here.
  if (!RegistryRemove(desc, SQL_HANDLE_DESC)) return false;
  DescRecordsFreeFrom(desc, 0);
  CliMutexDestroy(&desc->Header.Lock);
  std::memset(static_cast<void*>(desc), 0, sizeof *desc);
  return true;
}

// ---------------------------------------------------------------- value checks

namespace {

// The largest numeric precision depends on the server behind the connection: 50 when ServerType is
// 1 or 2 and the first version number is at least 6, otherwise 31. A descriptor must therefore
// have its Connection set before a numeric record is checked.
int32_t numericPrecisionLimit(const OdbcDescriptor* desc) {
  const NETINFO& n = desc->Connection->Netinfo;
  return (n.ServerType == 1 || n.ServerType == 2) && n.ServerVersion[0] >= 6 ? 50 : 31;
}

}  // namespace

// This list serves three purposes: IsValidCType and AppRecordConsistent fall back on it, and
// DescRecordSetCType gives its members radix 10. A type added here is thereby accepted, bindable
// without further checks and decimal.
bool IsIntegerCType(int32_t cType) {
  switch (cType) {
    case SQL_C_STINYINT:
    case SQL_C_UTINYINT:
    case SQL_C_SSHORT:
    case SQL_C_USHORT:
    case SQL_C_SLONG:
    case SQL_C_ULONG:
    case SQL_C_SBIGINT:
    case SQL_C_UBIGINT:
      return true;
    default:
      return false;
  }
}

// Decides which C types an application record may carry. Interval and GUID types are not in the
// list, so setting one ends in HY003.
bool IsValidCType(int32_t cType) {
  switch (cType) {
    case SQL_C_CHAR:
    case SQL_C_WCHAR:
    case SQL_C_BINARY:
    case SQL_C_BIT:
    case SQL_C_NUMERIC:
    case SQL_C_FLOAT:
    case SQL_C_DOUBLE:
    case SQL_C_TYPE_DATE:
    case SQL_C_TYPE_TIME:
    case SQL_C_TYPE_TIMESTAMP:
    case SQL_C_DEFAULT:
      return true;
    default:
      return IsIntegerCType(cType);
  }
}

// The test a record must pass to become bound; it runs when a data pointer is set and at the end
// of OdbcSetDescRec. It only reads the record, leaving the state change to the caller.
bool AppRecordConsistent(const OdbcDescriptor* desc, const DescRecord* record) {
  int32_t cType = record->ConciseType;
  switch (cType) {
    case SQL_C_CHAR:
    case SQL_C_WCHAR:
    case SQL_C_BIT:
    case SQL_C_BINARY:
      return record->Length >= 0;
    case SQL_C_NUMERIC:
      // Scale is measured against Precision, so 10 digits with scale 12 fails. Precision 40 passes
      // where the limit is 50 and fails where it is 31. A record fresh from DescRecordSetCType
      // (precision 0, scale 0, radix 10) passes.
      return record->Precision >= 0 && record->Precision <= numericPrecisionLimit(desc) &&
             record->Scale >= 0 && record->Scale <= record->Precision && record->NumPrecRadix == 10;
    case SQL_C_TYPE_TIMESTAMP:
      return record->Precision >= 0;
    case SQL_C_FLOAT:
    case SQL_C_DOUBLE:
    case SQL_C_TYPE_DATE:
    case SQL_C_TYPE_TIME:
    case SQL_C_DEFAULT:
      return true;
    default:
      return IsIntegerCType(cType);
  }
}

// Setting a type starts the record afresh: lengths, precision, scale, pointers and state are all
// zeroed, then the defaults of the type are filled in. Callers must set the other fields after
// this call, or they are lost.
void DescRecordSetCType(DescRecord* record, int32_t cType) {
  std::memset(static_cast<void*>(record), 0, sizeof *record);
  record->ConciseType = cType;
  record->Type = cType;
  if (cType == SQL_C_NUMERIC || IsIntegerCType(cType)) record->NumPrecRadix = 10;
  if (cType == SQL_C_FLOAT || cType == SQL_C_DOUBLE) record->NumPrecRadix = 2;
  if (cType == SQL_C_TYPE_DATE || cType == SQL_C_TYPE_TIME || cType == SQL_C_TYPE_TIMESTAMP) {
    // The three datetime C types are consecutive, so the offset gives the code: date 1, time 2,
    // timestamp 3. The record then holds SQL_DATETIME in Type and the specific type in
    // ConciseType; setRecordField reverses the same sum.
    record->DatetimeIntervalCode = cType - SQL_C_TYPE_DATE + 1;
    record->Type = SQL_DATETIME;
  }
}

// Copies text into a buffer of bufferLength bytes, terminator included, and reports the bytes
// copied rather than the full length. "CUSTOMER" into 5 bytes gives "CUST", length 4 and 01004; it
// needs 9 bytes to fit whole. A null text counts as empty.
SQLRETURN CopyDescString(DiagArea* area, char* buffer, int64_t bufferLength, int64_t* length,
                         const char* text) {
  if (bufferLength < 0) {
    if (length) *length = 0;
    DiagPostState(area, kStateHY090);
    return SQL_ERROR;
  }
  if (!text) text = "";
  int64_t full = int64_t(std::strlen(text));
  int64_t copied = 0;
  // With length 0 the buffer is not touched, not even for a terminator. Non-empty text then still
  // reports truncation below, while empty text succeeds.
  if (bufferLength > 0) {
    copied = full < bufferLength - 1 ? full : bufferLength - 1;
    std::memcpy(buffer, text, size_t(copied));
    buffer[copied] = 0;
  }
  if (length) *length = copied;
  if (copied < full) {
    DiagPostState(area, kState01004);
    return SQL_SUCCESS_WITH_INFO;
  }
  return SQL_SUCCESS;
}

// ---------------------------------------------------------------- the field table

namespace {

constexpr uint32_t kIrd = 1u << kDescRoleIrd;
constexpr uint32_t kArd = 1u << kDescRoleArd;
constexpr uint32_t kIpd = 1u << kDescRoleIpd;
constexpr uint32_t kApd = 1u << kDescRoleApd;
constexpr uint32_t kExplicit = 1u << kDescRoleExplicit;
// Explicitly allocated descriptors follow the same field rules as the ARD and APD.
constexpr uint32_t kApp = kArd | kApd | kExplicit;
constexpr uint32_t kAll = kIrd | kIpd | kApp;

// Integer widths are their own byte counts and can be used directly as sizes. Pointer is 9 only to
// differ from Long; DescFieldWidth turns it back into 8 bytes.
enum class Width : int8_t { Text = -1, Short = 2, Integer = 4, Long = 8, Pointer = 9 };

// readable: roles that read the field; settable: roles whose set is taken
// (on the IPD a record field is accepted and nothing stored).
struct FieldRule {
  int32_t field;
  bool record;
  Width width;
  uint32_t readable;
  uint32_t settable;
};

// One row per field, in any order, because RuleIndex looks rows up by field number; a second row
// for a field would replace the first. A row alone is not enough for a new field: its value also
// needs a case in integerField, pointerField or textField, which otherwise return 0, null or an
// empty string.
constexpr FieldRule kFields[] = {
    {SQL_DESC_ALLOC_TYPE, false, Width::Short, kAll, 0},
    {SQL_DESC_ARRAY_SIZE, false, Width::Long, kApp, kApp},
    {SQL_DESC_ARRAY_STATUS_PTR, false, Width::Pointer, kAll, kAll},
    {SQL_DESC_BIND_OFFSET_PTR, false, Width::Pointer, kApp, kApp},
    {SQL_DESC_BIND_TYPE, false, Width::Integer, kApp, kApp},
    {SQL_DESC_COUNT, false, Width::Short, kAll, kApp},
    {SQL_DESC_ROWS_PROCESSED_PTR, false, Width::Pointer, kIrd | kIpd, kIrd | kIpd},
    {SQL_DESC_CONCISE_TYPE, true, Width::Short, kAll, kApp | kIpd},
    {SQL_DESC_TYPE, true, Width::Short, kAll, kApp | kIpd},
    {SQL_DESC_DATETIME_INTERVAL_CODE, true, Width::Short, kAll, kApp | kIpd},
    {SQL_DESC_DATETIME_INTERVAL_PRECISION, true, Width::Integer, kAll, kApp | kIpd},
    {SQL_DESC_LENGTH, true, Width::Long, kAll, kApp | kIpd},
    {SQL_DESC_PRECISION, true, Width::Short, kAll, kApp | kIpd},
    {SQL_DESC_SCALE, true, Width::Short, kAll, kApp | kIpd},
    {SQL_DESC_OCTET_LENGTH, true, Width::Long, kAll, kApp | kIpd},
    {SQL_DESC_NUM_PREC_RADIX, true, Width::Integer, kAll, kApp | kIpd},
    {SQL_DESC_DATA_PTR, true, Width::Pointer, kApp, kApp | kIpd},
    {SQL_DESC_INDICATOR_PTR, true, Width::Pointer, kApp, kApp | kIpd},
    {SQL_DESC_OCTET_LENGTH_PTR, true, Width::Pointer, kApp, kApp | kIpd},
    {SQL_DESC_PARAMETER_TYPE, true, Width::Short, kIpd, kApp | kIpd},
    {SQL_DESC_UNNAMED, true, Width::Short, kIrd | kIpd, kApp | kIpd},
    {SQL_DESC_NAME, true, Width::Text, kIrd | kIpd, 0},
    {SQL_DESC_NULLABLE, true, Width::Short, kIrd | kIpd, 0},
    {SQL_DESC_UNSIGNED, true, Width::Short, kIrd | kIpd, 0},
    {SQL_DESC_FIXED_PREC_SCALE, true, Width::Short, kIrd | kIpd, 0},
    {SQL_DESC_CASE_SENSITIVE, true, Width::Integer, kIrd | kIpd, 0},
    {SQL_DESC_TYPE_NAME, true, Width::Text, kIrd | kIpd, 0},
    {SQL_DESC_LOCAL_TYPE_NAME, true, Width::Text, kIrd | kIpd, 0},
    {SQL_DESC_ROWVER, true, Width::Short, kIrd | kIpd, 0},
    {SQL_DESC_DISPLAY_SIZE, true, Width::Long, kIrd, 0},
    {SQL_DESC_UPDATABLE, true, Width::Short, kIrd, 0},
    {SQL_DESC_AUTO_UNIQUE_VALUE, true, Width::Integer, kIrd, 0},
    {SQL_DESC_SEARCHABLE, true, Width::Short, kIrd, 0},
    {SQL_DESC_TABLE_NAME, true, Width::Text, kIrd, 0},
    {SQL_DESC_SCHEMA_NAME, true, Width::Text, kIrd, 0},
    {SQL_DESC_CATALOG_NAME, true, Width::Text, kIrd, 0},
    {SQL_DESC_LABEL, true, Width::Text, kIrd, 0},
    {SQL_DESC_BASE_COLUMN_NAME, true, Width::Text, kIrd, 0},
    {SQL_DESC_BASE_TABLE_NAME, true, Width::Text, kIrd, 0},
    {SQL_DESC_LITERAL_PREFIX, true, Width::Text, kIrd, 0},
    {SQL_DESC_LITERAL_SUFFIX, true, Width::Text, kIrd, 0},
    {VORN_DESC_DOMAIN_ID, true, Width::Integer, kIrd, 0},
    {VORN_DESC_DOMAIN_NAME, true, Width::Text, kIrd, 0},
    {VORN_DESC_DOMAIN_SCHEMA, true, Width::Text, kIrd, 0},
    {VORN_DESC_DOMAIN_TYPE, true, Width::Integer, kIrd, 0},
};

constexpr int32_t kRuleCount = int32_t(sizeof kFields / sizeof kFields[0]);

// Field numbers to rules without a search: the ODBC fields lie below 1100,
// the driver's own four from VORN_DESC_DOMAIN_ID on.
struct RuleIndex {
  int8_t slot[1100 + 4];  // rule number + 1, 0 for none
  // Built at compile time, so a field number that fell outside slot would stop the build instead
  // of writing past the array. Storing the rule number plus 1 leaves 0 free to mean "no rule".
  constexpr RuleIndex() : slot{} {
    for (int32_t i = 0; i < kRuleCount; ++i) {
      int32_t f = kFields[i].field;
      slot[f >= VORN_DESC_DOMAIN_ID ? 1100 + f - VORN_DESC_DOMAIN_ID : f] = int8_t(i + 1);
    }
  }
};
constexpr RuleIndex kRuleIndex;
// Keeps every rule number plus 1 within int8_t.
static_assert(kRuleCount < 127);

// Finds a field's rule, or null for an identifier outside the table. Numbers below 1100 index
// directly, VORN_DESC_DOMAIN_ID lands on slot 1100, and numbers between the two ranges or negative
// ones are turned away before the array is read.
const FieldRule* ruleOf(int32_t field) {
  int32_t at = field >= 0 && field < 1100 ? field
               : field >= VORN_DESC_DOMAIN_ID && field <= VORN_DESC_DOMAIN_TYPE
                   ? 1100 + field - VORN_DESC_DOMAIN_ID
                   : -1;
  if (at < 0 || kRuleIndex.slot[at] == 0) return nullptr;
  return &kFields[kRuleIndex.slot[at] - 1];
}

// Role is used as a shift count and matched against the masks above, so it must be one of the
// kDescRole values.
uint32_t roleBit(const OdbcDescriptor* desc) { return 1u << desc->Role; }

// An integer field's current value.
int64_t integerField(const OdbcDescriptor* desc, const DescRecord* r, int32_t field) {
  // The descriptor-level cases do not touch r, which may then be null, as it is when
  // OdbcGetDescField reads a header field. The other cases need a record. Everything is widened to
  // 64 bits; the caller narrows it to the width it writes.
  switch (field) {
    case SQL_DESC_ALLOC_TYPE:
      return desc->AllocType;
    case SQL_DESC_ARRAY_SIZE:
      return desc->ArraySize;
    case SQL_DESC_BIND_TYPE:
      return desc->BindType;
    case SQL_DESC_COUNT:
      return desc->Count;
    case SQL_DESC_CONCISE_TYPE:
      return r->ConciseType;
    case SQL_DESC_TYPE:
      return r->Type;
    case SQL_DESC_DATETIME_INTERVAL_CODE:
      return r->DatetimeIntervalCode;
    case SQL_DESC_DATETIME_INTERVAL_PRECISION:
      return r->DatetimeIntervalPrecision;
    case SQL_DESC_LENGTH:
      return r->Length;
    case SQL_DESC_PRECISION:
      return r->Precision;
    case SQL_DESC_SCALE:
      return r->Scale;
    case SQL_DESC_OCTET_LENGTH:
      return r->OctetLength;
    case SQL_DESC_NUM_PREC_RADIX:
      return r->NumPrecRadix;
    case SQL_DESC_PARAMETER_TYPE:
      return r->ParameterType;
    case SQL_DESC_UNNAMED:
      return r->Unnamed;
    case SQL_DESC_NULLABLE:
      return r->Nullable;
    case SQL_DESC_UNSIGNED:
      return r->Unsigned;
    case SQL_DESC_FIXED_PREC_SCALE:
      return r->FixedPrecScale;
    case SQL_DESC_CASE_SENSITIVE:
      return r->CaseSensitive;
    case SQL_DESC_ROWVER:
      return r->Rowver;
    case SQL_DESC_DISPLAY_SIZE:
      return r->DisplaySize;
    case SQL_DESC_UPDATABLE:
      return r->Updatable;
    case SQL_DESC_AUTO_UNIQUE_VALUE:
      return r->AutoUniqueValue;
    case SQL_DESC_SEARCHABLE:
      return r->Searchable;
    case VORN_DESC_DOMAIN_ID:
      return r->DomainId;
    case VORN_DESC_DOMAIN_TYPE:
      return r->DomainType;
    default:
      return 0;
  }
}

// Yields the stored address itself, without reading what it points to. As in integerField, r may
// be null for the three header pointers.
const void* pointerField(const OdbcDescriptor* desc, const DescRecord* r, int32_t field) {
  switch (field) {
    case SQL_DESC_ARRAY_STATUS_PTR:
      return desc->ArrayStatusPtr;
    case SQL_DESC_BIND_OFFSET_PTR:
      return desc->BindOffsetPtr;
    case SQL_DESC_ROWS_PROCESSED_PTR:
      return desc->RowsProcessedPtr;
    case SQL_DESC_DATA_PTR:
      return r->DataPtr;
    case SQL_DESC_INDICATOR_PTR:
      return r->IndicatorPtr;
    case SQL_DESC_OCTET_LENGTH_PTR:
      return r->OctetLengthPtr;
    default:
      return nullptr;
  }
}

const char* textField(const DescRecord* r, int32_t field) {
  switch (field) {
    case SQL_DESC_NAME:
      return r->Name;
    case SQL_DESC_TYPE_NAME:
      return r->TypeName;
    case SQL_DESC_LOCAL_TYPE_NAME:
      return r->LocalTypeName;
    case SQL_DESC_TABLE_NAME:
      return r->TableName;
    case SQL_DESC_SCHEMA_NAME:
      return r->SchemaName;
    case SQL_DESC_CATALOG_NAME:
      return r->CatalogName;
    case SQL_DESC_LABEL:
      // A column without a label of its own reports its name instead.
      return r->Label[0] ? r->Label : r->Name;
    case SQL_DESC_BASE_COLUMN_NAME:
      return r->BaseColumnName;
    case SQL_DESC_BASE_TABLE_NAME:
      return r->BaseTableName;
    case SQL_DESC_LITERAL_PREFIX:
      return r->LiteralPrefix;
    case SQL_DESC_LITERAL_SUFFIX:
      return r->LiteralSuffix;
    case VORN_DESC_DOMAIN_NAME:
      return r->DomainName;
    case VORN_DESC_DOMAIN_SCHEMA:
      return r->DomainSchema;
    default:
      return "";
  }
}

}  // namespace

// Gives other code the same values without the lock, the role check or the record lookup of the
// descriptor calls. A record field needs a non-null record.
int64_t DescIntegerFieldValue(const OdbcDescriptor* desc, const DescRecord* record, int32_t field) {
  return integerField(desc, record, field);
}

const char* DescTextFieldValue(const DescRecord* record, int32_t field) {
  return textField(record, field);
}

namespace {

// The implementation frame of a descriptor call: the lock for the whole
// call, the area reset, the return code stored.
struct DescCall {
  // The lock is taken before the diagnostics are reset, so one call cannot clear the area while
  // another is still posting to it.
  explicit DescCall(OdbcDescriptor* d) : desc(d) {
    CliMutexLock(&desc->Header.Lock);
    DiagResetForCall(&desc->Header.Diag);
  }
  // Runs after the return expression has been evaluated, so the return code stored by finish or
  // fail is written while the lock is still held, on every exit path.
  ~DescCall() { CliMutexUnlock(&desc->Header.Lock); }
  DescCall(const DescCall&) = delete;
  DescCall& operator=(const DescCall&) = delete;
  SQLRETURN finish(SQLRETURN rc) {
    DiagSetReturnCode(&desc->Header.Diag, rc);
    return rc;
  }
  // Posts the state before storing SQL_ERROR and hands that code back, so a check can end the call
  // with a single return statement.
  SQLRETURN fail(uint32_t state) {
    DiagPostState(&desc->Header.Diag, state);
    return finish(SQL_ERROR);
  }
  OdbcDescriptor* desc;
};


// A missing record is not busy. Both set functions ask this before changing a record and answer
// HY010 while its state is 3, 4 or 5.
bool busy(const DescRecord* record) { return record && record->State >= 3 && record->State <= 5; }

}  // namespace

// Size of a field's value in bytes, with -1 for text and 0 for an identifier that has no rule.
int32_t DescFieldWidth(int32_t field) {
  const FieldRule* rule = ruleOf(field);
  if (!rule) return 0;
  if (rule->width == Width::Text) return -1;
  return rule->width == Width::Pointer ? 8 : int32_t(rule->width);
}

namespace {

// The width a BufferLength names; 0 when it names none.
int32_t namedWidth(int32_t bufferLength) {
  // The SQL_IS_ constants are negative, so they cannot collide with the plain byte counts 1, 2, 4
  // and 8.
  switch (bufferLength) {
    case 1:
      return 1;
    case 2:
    case SQL_IS_SMALLINT:
    case SQL_IS_USMALLINT:
      return 2;
    case 4:
    case SQL_IS_INTEGER:
    case SQL_IS_UINTEGER:
      return 4;
    case 8:
    case SQL_IS_POINTER:
      return 8;
    default:
      return 0;
  }
}

// BufferLength that is not a width (ODBC ignores it for integer fields):
// the field's own width, never more or less.
int32_t integerWriteWidth(const FieldRule* rule, int32_t bufferLength) {
  // A width named by the caller wins over the field's own: SQL_DESC_COUNT is written as 2 bytes
  // with BufferLength 0, but as 4 with SQL_IS_INTEGER. The rule must be that of an integer field,
  // since the Text and Pointer values are not usable sizes here.
  int32_t named = namedWidth(bufferLength);
  return named ? named : int32_t(rule->width);
}

}  // namespace

int32_t DescIntegerWriteWidth(int32_t field, int32_t bufferLength) {
  int32_t named = namedWidth(bufferLength);
  if (named) return named;
  int32_t width = DescFieldWidth(field);
  // Unlike integerWriteWidth this takes any field number, so text and unknown fields, whose widths
  // are -1 and 0, fall back to 4 bytes.
  return width > 0 ? width : 4;
}

// ---------------------------------------------------------------- SQLGetDescField

namespace {

// Apart from the integer path, which its buffer would only weigh down.
__attribute__((noinline)) SQLRETURN readTextField(OdbcDescriptor* desc, const DescRecord* record,
                                                  int32_t field, int32_t wide, SQLPOINTER value,
                                                  SQLINTEGER bufferLength,
                                                  SQLINTEGER* stringLength) {
  // Room for 1024 bytes and a terminator. Text goes out in two steps: this narrow copy first, then
  // OdbcTextOut, which receives the first result, delivers narrow or wide text to the caller and
  // supplies the final return code.
  char text[1025];
  int64_t copied = 0;
  SQLRETURN rc =
      CopyDescString(&desc->Header.Diag, text, sizeof text, &copied, textField(record, field));
  int64_t length = 0;
  rc = OdbcTextOut(&desc->Header, rc, wide, true, false, text, value, bufferLength, &length);
  if (stringLength) *stringLength = SQLINTEGER(length);
  return rc;
}

}  // namespace

SQLRETURN OdbcGetDescField(int32_t wide, SQLHDESC handle, SQLSMALLINT recordNumber,
                           SQLSMALLINT field, SQLPOINTER value, SQLINTEGER bufferLength,
                           SQLINTEGER* stringLength) {
  // The handle is looked up before it is used as a descriptor. An unknown one gets no diagnostic
  // record, as there is no descriptor to post it to.
  if (!RegistryCheck(handle, SQL_HANDLE_DESC)) return SQL_INVALID_HANDLE;
  auto* desc = static_cast<OdbcDescriptor*>(handle);
  DescCall call(desc);
  if (!value) return call.fail(kStateHY009);
  const FieldRule* rule = ruleOf(field);
  // An unknown field and one this descriptor's role may not read give the same state; for example,
  // SQL_DESC_LABEL is readable on the IRD alone.
  if (!rule || !(rule->readable & roleBit(desc))) return call.fail(kStateHY091);
  const DescRecord* record = nullptr;
  if (rule->record) {
    // Past Count means no more data, while a negative number or a gap below Count is an error:
    // with records 1 and 3, asking for 4 gives SQL_NO_DATA and asking for 2 gives 07009. Header
    // fields ignore the record number.
    if (recordNumber > desc->Count) return call.finish(SQL_NO_DATA);
    record = DescRecordPeek(desc, recordNumber);
    if (!record) return call.fail(kState07009);
  }
  if (rule->width == Width::Pointer) {
    const void* pointer = pointerField(desc, record, field);
    // Copied bytewise, like the integers below, so the caller's buffer needs no particular
    // alignment.
    std::memcpy(value, &pointer, sizeof pointer);
    if (stringLength) *stringLength = SQLINTEGER(sizeof pointer);
    return call.finish(SQL_SUCCESS);
  }
  if (rule->width == Width::Text)
    return call.finish(readTextField(desc, record, field, wide, value, bufferLength, stringLength));
  int64_t number = integerField(desc, record, field);
  int32_t width = integerWriteWidth(rule, bufferLength);
  // The number is converted to the target type before copying, so the right bytes are written on
  // either byte order. A width narrower than the value keeps its low bits: 70000 written as 2
  // bytes arrives as 4464.
  switch (width) {
    case 1: {
      auto narrow = int8_t(number);
      std::memcpy(value, &narrow, 1);
      break;
    }
    case 2: {
      auto narrow = int16_t(number);
      std::memcpy(value, &narrow, 2);
      break;
    }
    case 8:
      std::memcpy(value, &number, 8);
      break;
    default: {
      auto narrow = int32_t(number);
      std::memcpy(value, &narrow, 4);
      break;
    }
  }
  if (stringLength) *stringLength = width;
  return call.finish(SQL_SUCCESS);
}

// ---------------------------------------------------------------- SQLSetDescField

namespace {

// A record field set on an application descriptor. Every check runs before
// anything changes, so a refused set leaves the record as it was.
SQLRETURN setRecordField(DescCall& call, int32_t n, int32_t field, SQLPOINTER value) {
  OdbcDescriptor* desc = call.desc;
  DescRecord* existing = DescRecordPeek(desc, n);
  // Integer values travel in the pointer argument itself and are not dereferenced. Fields of
  // SQLSMALLINT size use only the low 16 bits, so whatever lies above them has no effect.
  auto number = int64_t(reinterpret_cast<intptr_t>(value));
  auto small = int16_t(number);
  // Creating the record is put off until a field's value has been accepted; otherwise a refused
  // set could leave a new empty record behind and raise Count.
  auto take = [&]() -> DescRecord* { return DescRecordGet(desc, n); };
  auto unbind = [&](DescRecord* r) { r->State = kRecordUnbound; };
  switch (field) {
    case SQL_DESC_CONCISE_TYPE:
    case SQL_DESC_TYPE: {
      int32_t cType = small;
      // SQL_DATETIME names no specific type, so the code already in the record must complete it:
      // code 2 gives SQL_C_TYPE_TIME. Without a record or a code from 1 to 3 the set ends in
      // HY003.
      if (field == SQL_DESC_TYPE && cType == SQL_DATETIME) {
        int32_t code = existing ? existing->DatetimeIntervalCode : 0;
        if (code < 1 || code > 3) return call.fail(kStateHY003);
        cType = SQL_C_TYPE_DATE + code - 1;
      }
      if (!IsValidCType(cType)) return call.fail(kStateHY003);
      DescRecord* r = take();
      if (!r) return call.fail(kStateHY001);
      DescRecordSetCType(r, cType);
      return call.finish(SQL_SUCCESS);
    }
    case SQL_DESC_DATETIME_INTERVAL_CODE: {
      if (!existing || existing->Type != SQL_DATETIME) return call.fail(kStateHY003);
      if (small < 1 || small > 3) return call.fail(kStateHY092);
      // Changing the code changes the concrete type, so the record is reset as for a new type, and
      // its pointers and lengths have to be set again.
      DescRecordSetCType(existing, SQL_C_TYPE_DATE + small - 1);
      return call.finish(SQL_SUCCESS);
    }
    case SQL_DESC_DATETIME_INTERVAL_PRECISION: {
      if (!existing || existing->Type != SQL_DATETIME || existing->DatetimeIntervalCode < 1 ||
          existing->DatetimeIntervalCode > 3)
        return call.fail(kStateHY003);
      // Only a timestamp (code 3) has its value checked and kept; for date and time any value is
      // accepted and 0 is stored.
      if (existing->DatetimeIntervalCode == 3 && (number < 0 || number > INT32_MAX))
        return call.fail(kStateHY092);
      unbind(existing);
      existing->DatetimeIntervalPrecision =
          existing->DatetimeIntervalCode == 3 ? int32_t(number) : 0;
      return call.finish(SQL_SUCCESS);
    }
    case SQL_DESC_NUM_PREC_RADIX:
    case SQL_DESC_LENGTH:
    case SQL_DESC_PRECISION:
    case SQL_DESC_SCALE:
    case SQL_DESC_OCTET_LENGTH: {
      // Precision and scale are sign-extended from 16 bits, so a low half of 65535 becomes -1. The
      // unsigned comparison then rejects negative values and those above INT32_MAX in one test.
      // OctetLength keeps all 64 bits and needs only to be non-negative.
      int64_t v = field == SQL_DESC_PRECISION || field == SQL_DESC_SCALE ? small : number;
      bool ok = field == SQL_DESC_NUM_PREC_RADIX ? (v == 0 || v == 2 || v == 10)
                : field == SQL_DESC_OCTET_LENGTH ? v >= 0
                                                 : uint64_t(v) <= uint64_t(INT32_MAX);
      if (!ok) return call.fail(kStateHY092);
      DescRecord* r = take();
      if (!r) return call.fail(kStateHY001);
      // A changed attribute could invalidate the earlier consistency check, so the record loses
      // its binding until SQL_DESC_DATA_PTR is set again. DataPtr keeps its value meanwhile.
      unbind(r);
      if (field == SQL_DESC_NUM_PREC_RADIX) r->NumPrecRadix = int32_t(v);
      if (field == SQL_DESC_LENGTH) r->Length = int32_t(v);
      if (field == SQL_DESC_PRECISION) r->Precision = int32_t(v);
      if (field == SQL_DESC_SCALE) r->Scale = int32_t(v);
      if (field == SQL_DESC_OCTET_LENGTH) r->OctetLength = v;
      return call.finish(SQL_SUCCESS);
    }
    case SQL_DESC_OCTET_LENGTH_PTR:
    case SQL_DESC_INDICATOR_PTR: {
      DescRecord* r = take();
      if (!r) return call.fail(kStateHY001);
      // A bound record stays bound when only its length pointers move.
      if (r->State != kRecordBound) unbind(r);
      if (field == SQL_DESC_OCTET_LENGTH_PTR) r->OctetLengthPtr = static_cast<SQLLEN*>(value);
      if (field == SQL_DESC_INDICATOR_PTR) r->IndicatorPtr = static_cast<SQLLEN*>(value);
      return call.finish(SQL_SUCCESS);
    }
    case SQL_DESC_DATA_PTR: {
      DescRecord* r = take();
      if (!r) return call.fail(kStateHY001);
      // Setting the data pointer is what binds a record, so it belongs last in a sequence of sets.
      // The pointer is stored before the check: on HY021 it stays in the record, which is left
      // unbound.
      r->DataPtr = value;
      if (AppRecordConsistent(desc, r)) {
        r->State = kRecordBound;
        return call.finish(SQL_SUCCESS);
      }
      r->State = kRecordUnbound;
      return call.fail(kStateHY021);
    }
    case SQL_DESC_PARAMETER_TYPE:
    case SQL_DESC_UNNAMED:
      // Accepted without effect: nothing is stored and no record is created.
      return call.finish(SQL_SUCCESS);
    default:
      return call.fail(kStateHY091);
  }
}

}  // namespace

SQLRETURN OdbcSetDescField(int32_t wide, SQLHDESC handle, SQLSMALLINT recordNumber,
                           SQLSMALLINT field, SQLPOINTER value, SQLINTEGER bufferLength) {
  if (!RegistryCheck(handle, SQL_HANDLE_DESC)) return SQL_INVALID_HANDLE;
  auto* desc = static_cast<OdbcDescriptor*>(handle);
  DescCall call(desc);
  const FieldRule* rule = ruleOf(field);
  // No text field is settable: a text value (converted or not) ends in
  // HY091 like any identifier outside the table, so it is never read.
  (void)wide;
  (void)bufferLength;
  // This precedes the role checks, so a field nobody can set gives HY091 on the IRD too, not
  // HY016.
  if (!rule || rule->settable == 0) return call.fail(kStateHY091);
  bool statusPointer = field == SQL_DESC_ARRAY_STATUS_PTR || field == SQL_DESC_ROWS_PROCESSED_PTR;
  // The IRD describes results and takes only these two header pointers.
  if (desc->Role == kDescRoleIrd && !statusPointer) return call.fail(kStateHY016);
  if (!(rule->settable & roleBit(desc))) return call.fail(kStateHY091);
  auto number = int64_t(reinterpret_cast<intptr_t>(value));
  if (rule->record) {
    if (recordNumber < 0) return call.fail(kState07009);
    if (busy(DescRecordPeek(desc, recordNumber))) return call.fail(kStateHY010);
    // The IPD returns here, after the record number and busy checks, so those errors are still
    // reported although the value is dropped.
    if (desc->Role == kDescRoleIpd) return call.finish(SQL_SUCCESS);
    return setRecordField(call, recordNumber, field, value);
  }
  switch (field) {
    case SQL_DESC_ARRAY_SIZE:
      if (number <= 0) return call.fail(kStateHY092);
      // Sizes too large for the field are capped, not refused; zero and negative ones were turned
      // away above.
      desc->ArraySize = number > INT32_MAX ? INT32_MAX : int32_t(number);
      break;
    case SQL_DESC_ARRAY_STATUS_PTR:
      desc->ArrayStatusPtr = static_cast<SQLUSMALLINT*>(value);
      break;
    case SQL_DESC_BIND_OFFSET_PTR:
      desc->BindOffsetPtr = static_cast<SQLLEN*>(value);
      break;
    case SQL_DESC_ROWS_PROCESSED_PTR:
      desc->RowsProcessedPtr = static_cast<SQLULEN*>(value);
      break;
    case SQL_DESC_BIND_TYPE:
      if (number < 0) return call.fail(kStateHY092);
      desc->BindType = number;
      break;
    case SQL_DESC_COUNT: {
      int32_t count = int16_t(number);
      if (count < 0) return call.fail(kState07009);
      if (count > desc->Count) {
        // Raising the count creates only the record with that number. Going from 2 to 5 makes
        // record 5 and leaves 3 and 4 empty, so reading those gives 07009 until they are set.
        if (!DescRecordGet(desc, count)) return call.fail(kStateHY001);
        desc->Count = count;
      } else if (count < desc->Count) {
        // Freeing starts at count + 1, so even a count of 0 keeps record 0 and the table itself.
        DescRecordsFreeFrom(desc, count + 1);
      }
      break;
    }
    default:
      return call.fail(kStateHY091);
  }
  return call.finish(SQL_SUCCESS);
}

// ---------------------------------------------------------------- SQLGetDescRec

SQLRETURN OdbcGetDescRec(int32_t wide, SQLHDESC handle, SQLSMALLINT recordNumber, void* name,
                         SQLSMALLINT bufferLength, SQLSMALLINT* stringLength, SQLSMALLINT* type,
                         SQLSMALLINT* subType, SQLLEN* length, SQLSMALLINT* precision,
                         SQLSMALLINT* scale, SQLSMALLINT* nullable) {
  if (!RegistryCheck(handle, SQL_HANDLE_DESC)) return SQL_INVALID_HANDLE;
  auto* desc = static_cast<OdbcDescriptor*>(handle);
  DescCall call(desc);
  // The record tests follow OdbcGetDescField: past Count is SQL_NO_DATA, while a negative number
  // or a gap falls through to 07009.
  if (recordNumber > desc->Count) {
    if (stringLength) *stringLength = 0;
    return call.finish(SQL_NO_DATA);
  }
  const DescRecord* record = DescRecordPeek(desc, recordNumber);
  if (!record) return call.fail(kState07009);
  // Only implementation descriptors report a name; on the others the caller receives an empty
  // string.
  bool implementation = desc->Role == kDescRoleIrd || desc->Role == kDescRoleIpd;
  char text[1025];
  int64_t copied = 0;
  SQLRETURN rc = CopyDescString(&desc->Header.Diag, text, sizeof text, &copied,
                                implementation ? record->Name : "");
  int64_t written = 0;
  rc = OdbcTextOut(&desc->Header, rc, wide, false, false, text, name, bufferLength, &written);
  if (stringLength) *stringLength = SQLSMALLINT(written);
  // On error the remaining outputs are left untouched. A truncated name is only a warning, so the
  // fields below are still filled and the warning is returned at the end.
  if (rc == SQL_ERROR) return call.finish(rc);
  // This is the verbose type, so a timestamp comes back as SQL_DATETIME with subtype 3. The length
  // below is the octet length, not the Length field.
  if (type) *type = SQLSMALLINT(record->Type);
  if (subType) *subType = SQLSMALLINT(record->DatetimeIntervalCode);
  if (length) *length = SQLLEN(record->OctetLength);
  if (precision) *precision = SQLSMALLINT(record->Precision);
  if (scale) *scale = SQLSMALLINT(record->Scale);
  if (nullable) *nullable = SQLSMALLINT(record->Nullable);
  return call.finish(rc);
}

// ---------------------------------------------------------------- SQLSetDescRec

SQLRETURN OdbcSetDescRec(SQLHDESC handle, SQLSMALLINT recordNumber, SQLSMALLINT type,
                         SQLSMALLINT subType, SQLLEN length, SQLSMALLINT precision,
                         SQLSMALLINT scale, SQLPOINTER data, SQLLEN* stringLength,
                         SQLLEN* indicator) {
  if (!RegistryCheck(handle, SQL_HANDLE_DESC)) return SQL_INVALID_HANDLE;
  auto* desc = static_cast<OdbcDescriptor*>(handle);
  DescCall call(desc);
  if (desc->Role == kDescRoleIrd) return call.fail(kStateHY016);
  if (recordNumber < 0) return call.fail(kState07009);
  if (busy(DescRecordPeek(desc, recordNumber))) return call.fail(kStateHY010);
  int32_t cType = type;
  if (type == SQL_DATETIME) {
    if (subType < 1 || subType > 3) return call.fail(kStateHY003);
    // Combines the pair into one concrete type, for instance subtype 3 into SQL_C_TYPE_TIMESTAMP.
    // For other types subType is ignored.
    cType = SQL_C_TYPE_DATE + subType - 1;
  }
  if (desc->Role == kDescRoleIpd) return call.finish(SQL_SUCCESS);
  if (!IsValidCType(cType)) return call.fail(kStateHY003);
  // Which of Precision and Scale the type uses, checked before anything changes.
  bool lengthFromPrecision = false, usesPrecision = false, usesScale = false,
       precisionFromScale = false;
  // The parameters mean different things by type. For character, bit and binary types precision
  // fills both Length and Precision. For a timestamp scale supplies the Precision field, as its
  // fractional digits, and the precision argument is ignored. Integer, floating, date and time
  // types use neither.
  switch (cType) {
    case SQL_C_CHAR:
    case SQL_C_WCHAR:
    case SQL_C_BIT:
    case SQL_C_BINARY:
      lengthFromPrecision = usesPrecision = true;
      break;
    case SQL_C_NUMERIC:
      usesPrecision = usesScale = true;
      break;
    case SQL_C_TYPE_TIMESTAMP:
      precisionFromScale = usesScale = true;
      break;
    case SQL_C_DEFAULT:
      lengthFromPrecision = usesPrecision = usesScale = true;
      break;
    default:
      break;
  }
  // Only arguments the type uses are checked, so a date with precision -1 passes. Timestamps set
  // usesScale for this test alone; the scale is then stored as Precision.
  if ((usesPrecision && precision < 0) || (usesScale && scale < 0)) return call.fail(kStateHY092);
  if (length < 0) return call.fail(kStateHY092);
  DescRecord* record = DescRecordGet(desc, recordNumber);
  if (!record) return call.fail(kStateHY001);
  // The reset comes before the assignments below because it zeroes the whole record.
  DescRecordSetCType(record, cType);
  if (lengthFromPrecision) record->Length = precision;
  if (usesPrecision) record->Precision = precision;
  if (usesScale && !precisionFromScale) record->Scale = scale;
  if (precisionFromScale) record->Precision = scale;
  record->OctetLength = length;
  record->OctetLengthPtr = stringLength;
  record->IndicatorPtr = indicator;
  record->DataPtr = data;
  // Cross-field rules are tested on the finished record: numeric precision 3 with scale 5 passes
  // the sign checks but fails here. The new values then remain in the record, unbound.
  if (AppRecordConsistent(desc, record)) {
    record->State = kRecordBound;
    return call.finish(SQL_SUCCESS);
  }
  record->State = kRecordUnbound;
  return call.fail(kStateHY021);
}

// ---------------------------------------------------------------- SQLCopyDesc

SQLRETURN OdbcCopyDesc(SQLHDESC source, SQLHDESC) {
  if (!RegistryCheck(source, SQL_HANDLE_DESC)) return SQL_INVALID_HANDLE;
  auto* desc = static_cast<OdbcDescriptor*>(source);
  DescCall call(desc);
  // Copying is not supported: each call with a valid source ends in HYC00, posted on the source
  // descriptor. The second handle is neither checked nor used.
  return call.fail(kStateHYC00);
}
