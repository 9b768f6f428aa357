// Descriptors: which fields each role reads and sets, the value checks, the
// record table through its edge cases, the integer widths written, and a
// descriptor shared by two statements under two threads.
#include <cstring>
#include <thread>
#include <vector>

#include "client/odbc/tests/odbc_helpers.h"

namespace {

// The statement's four embedded descriptors and the explicit one by role.
class DescTest : public OdbcSessionTest {
 protected:
  // The role is looked up again on each call, and the ARD and APD come through CurrentArd and
  // CurrentApd, so a test that swaps the current descriptor sees the new one. Any role value other
  // than the four embedded ones answers the fixture's explicit descriptor, desc.
  OdbcDescriptor* role(int32_t r) {
    OdbcStatement* s = AsStatement(stmt);
    switch (r) {
      case kDescRoleIrd:
        return s->Ird;
      case kDescRoleArd:
        return s->CurrentArd;
      case kDescRoleIpd:
        return s->Ipd;
      case kDescRoleApd:
        return s->CurrentApd;
      default:
        return static_cast<OdbcDescriptor*>(desc);
    }
  }
  // Record n of any role, made through the core (the IRD and IPD are filled
  // only by the description).
  DescRecord* record(OdbcDescriptor* d, int32_t n) {
    // DescRecordGet can grow the table and move Count, so the descriptor's lock is held around it.
    // The returned pointer outlives the lock, which works here because the tests that use it have
    // a single thread on the descriptor.
    HandleLock(&d->Header);
    DescRecord* r = DescRecordGet(d, n);
    HandleUnlock(&d->Header);
    return r;
  }
  // SQLSTATE of the first diagnostic on the descriptor itself. Read it right after the call under
  // test: the next ODBC call on the same handle clears the diagnostics and replaces the answer.
  std::string state(SQLHDESC d) { return DiagState(SQL_HANDLE_DESC, d); }
};

// The values serve as indexes into kRoleNames and into the five-character answer strings below, so
// the role constants must run from 0 to 4 in this same order.
constexpr int32_t kRoles[] = {kDescRoleIrd, kDescRoleArd, kDescRoleIpd, kDescRoleApd,
                              kDescRoleExplicit};
const char* const kRoleNames[] = {"IRD", "ARD", "IPD", "APD", "explicit"};

// R: readable per role in the order IRD, ARD, IPD, APD, explicit.
struct ReadCase {
  SQLSMALLINT field;
  // One character per role, indexed by the role's value. ".R.RR" for SQL_DESC_ARRAY_SIZE means
  // that the ARD, APD and explicit descriptor answer it, while the IRD and IPD refuse with HY091.
  const char* readable;
};
// A new readable field needs a row here. The last row, 4711, is no field at all and stands for an
// unknown identifier, which every role must refuse in the same way as a field of another role.
constexpr ReadCase kReadable[] = {
    {SQL_DESC_ALLOC_TYPE, "RRRRR"},        {SQL_DESC_ARRAY_SIZE, ".R.RR"},
    {SQL_DESC_ARRAY_STATUS_PTR, "RRRRR"},  {SQL_DESC_BIND_OFFSET_PTR, ".R.RR"},
    {SQL_DESC_BIND_TYPE, ".R.RR"},         {SQL_DESC_COUNT, "RRRRR"},
    {SQL_DESC_ROWS_PROCESSED_PTR, "R.R.."}, {SQL_DESC_CONCISE_TYPE, "RRRRR"},
    {SQL_DESC_TYPE, "RRRRR"},              {SQL_DESC_DATETIME_INTERVAL_CODE, "RRRRR"},
    {SQL_DESC_DATETIME_INTERVAL_PRECISION, "RRRRR"}, {SQL_DESC_LENGTH, "RRRRR"},
    {SQL_DESC_PRECISION, "RRRRR"},         {SQL_DESC_SCALE, "RRRRR"},
    {SQL_DESC_OCTET_LENGTH, "RRRRR"},      {SQL_DESC_NUM_PREC_RADIX, "RRRRR"},
    {SQL_DESC_DATA_PTR, ".R.RR"},          {SQL_DESC_INDICATOR_PTR, ".R.RR"},
    {SQL_DESC_OCTET_LENGTH_PTR, ".R.RR"},  {SQL_DESC_PARAMETER_TYPE, "..R.."},
    {SQL_DESC_UNNAMED, "R.R.."},           {SQL_DESC_NAME, "R.R.."},
    {SQL_DESC_NULLABLE, "R.R.."},          {SQL_DESC_UNSIGNED, "R.R.."},
    {SQL_DESC_FIXED_PREC_SCALE, "R.R.."},  {SQL_DESC_CASE_SENSITIVE, "R.R.."},
    {SQL_DESC_TYPE_NAME, "R.R.."},         {SQL_DESC_LOCAL_TYPE_NAME, "R.R.."},
    {SQL_DESC_ROWVER, "R.R.."},            {SQL_DESC_DISPLAY_SIZE, "R...."},
    {SQL_DESC_UPDATABLE, "R...."},         {SQL_DESC_AUTO_UNIQUE_VALUE, "R...."},
    {SQL_DESC_SEARCHABLE, "R...."},        {SQL_DESC_TABLE_NAME, "R...."},
    {SQL_DESC_SCHEMA_NAME, "R...."},       {SQL_DESC_CATALOG_NAME, "R...."},
    {SQL_DESC_LABEL, "R...."},             {SQL_DESC_BASE_COLUMN_NAME, "R...."},
    {SQL_DESC_BASE_TABLE_NAME, "R...."},   {SQL_DESC_LITERAL_PREFIX, "R...."},
    {SQL_DESC_LITERAL_SUFFIX, "R...."},    {VORN_DESC_DOMAIN_ID, "R...."},
    {VORN_DESC_DOMAIN_NAME, "R...."},      {VORN_DESC_DOMAIN_SCHEMA, "R...."},
    {VORN_DESC_DOMAIN_TYPE, "R...."},      {4711, "....."},
};

TEST_F(DescTest, EachRoleReadsItsFieldsAndNoOthers) {
  // Record 1 must exist in every role before the reads. Without it a record field would answer
  // SQL_NO_DATA, because the record lies past the count, and the R entries would fail for the
  // wrong reason.
  for (int32_t r : kRoles) record(role(r), 1);
  for (const ReadCase& c : kReadable) {
    for (int32_t r : kRoles) {
      SCOPED_TRACE(std::string(kRoleNames[r]) + " field " + std::to_string(c.field));
      // One buffer takes text, integers and pointers in turn, hence the 8-byte alignment and the
      // room for the longest text expected.
      alignas(8) char value[256];
      SQLINTEGER length = -1;
      SQLRETURN rc = SQLGetDescField(role(r), 1, c.field, value, sizeof value, &length);
      if (c.readable[r] == 'R') {
        EXPECT_EQ(rc, SQL_SUCCESS);
      } else {
        EXPECT_EQ(rc, SQL_ERROR);
        EXPECT_EQ(state(role(r)), "HY091");
      }
    }
  }
  alignas(8) char value[8];
  // A null value pointer is an error with its own state, HY009. The statement handle two lines on
  // is refused before any descriptor is touched, so there is no state to read for it.
  EXPECT_EQ(SQLGetDescField(desc, 0, SQL_DESC_COUNT, nullptr, 0, nullptr), SQL_ERROR);
  EXPECT_EQ(state(desc), "HY009");
  EXPECT_EQ(SQLGetDescField(stmt, 0, SQL_DESC_COUNT, value, 0, nullptr), SQL_INVALID_HANDLE);
}

// What a set answers per role, in the order IRD, ARD, IPD, APD, explicit:
// S stored or accepted, 6 HY016, 1 HY091.
struct SetCase {
  SQLSMALLINT field;
  // Passed by the ODBC convention: an integer field carries its number in the pointer itself, a
  // pointer field carries the address.
  SQLPOINTER value;
  const char* answers;
};

TEST_F(DescTest, EachRoleSetsItsFieldsAndTheIrdOnlyItsStatusPointers) {
  // Static, because the descriptors keep these addresses after the test body has returned and
  // until the fixture releases the handles.
  static SQLUSMALLINT statuses[4];
  static SQLULEN processed;
  static SQLLEN offset;
  static SQLINTEGER data;
  // The rows run in order against the same record 1 of each role. Type, length and radix come
  // before SQL_DESC_DATA_PTR, since setting the data pointer is what checks the record for
  // consistency and binds it.
  const SetCase cases[] = {
      {SQL_DESC_ALLOC_TYPE, SQLPOINTER(SQL_DESC_ALLOC_USER), "11111"},
      {SQL_DESC_ARRAY_SIZE, SQLPOINTER(4), "6S1SS"},
      {SQL_DESC_ARRAY_STATUS_PTR, statuses, "SSSSS"},
      {SQL_DESC_BIND_OFFSET_PTR, &offset, "6S1SS"},
      {SQL_DESC_BIND_TYPE, SQLPOINTER(16), "6S1SS"},
      {SQL_DESC_COUNT, SQLPOINTER(2), "6S1SS"},
      {SQL_DESC_ROWS_PROCESSED_PTR, &processed, "S1S11"},
      {SQL_DESC_CONCISE_TYPE, SQLPOINTER(SQL_C_SLONG), "6SSSS"},
      {SQL_DESC_LENGTH, SQLPOINTER(10), "6SSSS"},
      {SQL_DESC_OCTET_LENGTH, SQLPOINTER(10), "6SSSS"},
      {SQL_DESC_NUM_PREC_RADIX, SQLPOINTER(10), "6SSSS"},
      {SQL_DESC_DATA_PTR, &data, "6SSSS"},
      {SQL_DESC_INDICATOR_PTR, &offset, "6SSSS"},
      {SQL_DESC_PARAMETER_TYPE, SQLPOINTER(SQL_PARAM_INPUT), "6SSSS"},
      {SQL_DESC_UNNAMED, SQLPOINTER(SQL_UNNAMED), "6SSSS"},
      {SQL_DESC_NAME, SQLPOINTER("abc"), "11111"},
      {SQL_DESC_TYPE_NAME, SQLPOINTER("abc"), "11111"},
      {SQL_DESC_NULLABLE, SQLPOINTER(1), "11111"},
      {VORN_DESC_DOMAIN_ID, SQLPOINTER(1), "11111"},
      {4711, SQLPOINTER(1), "11111"},
  };
  for (const SetCase& c : cases) {
    for (int32_t r : kRoles) {
      SCOPED_TRACE(std::string(kRoleNames[r]) + " field " + std::to_string(c.field));
      // Record number 1 is passed for header fields too, which belong to no record. SQL_NTS has a
      // meaning for the two text rows only; the other fields are integers or pointers.
      SQLRETURN rc = SQLSetDescField(role(r), 1, c.field, c.value, SQL_NTS);
      // A field that the IRD shares with other roles answers HY016 there, while a field that
      // cannot be set in any role, such as SQL_DESC_NAME, answers HY091 even on the IRD.
      switch (c.answers[r]) {
        case 'S':
          EXPECT_EQ(rc, SQL_SUCCESS) << state(role(r));
          break;
        case '6':
          EXPECT_EQ(rc, SQL_ERROR);
          EXPECT_EQ(state(role(r)), "HY016");
          break;
        default:
          EXPECT_EQ(rc, SQL_ERROR);
          EXPECT_EQ(state(role(r)), "HY091");
      }
    }
  }
  // The IPD accepts record fields and stores nothing; the status pointers stick.
  EXPECT_EQ(role(kDescRoleIpd)->Count, 0);
  // Both addresses must survive all the refused sets that followed them in the table.
  EXPECT_EQ(role(kDescRoleIrd)->ArrayStatusPtr, statuses);
  EXPECT_EQ(role(kDescRoleIrd)->RowsProcessedPtr, &processed);
  EXPECT_EQ(role(kDescRoleArd)->BindType, 16);
}

TEST_F(DescTest, ValueChecksRefuseAndLeaveEarlierFieldsAlone) {
  // These four sets give the known state, length 20, octet length 21, type SQL_C_CHAR and array
  // size 7, which every refused set below must leave as it is.
  ASSERT_EQ(SQLSetDescField(desc, 1, SQL_DESC_CONCISE_TYPE, SQLPOINTER(SQL_C_CHAR), 0), SQL_SUCCESS);
  ASSERT_EQ(SQLSetDescField(desc, 1, SQL_DESC_LENGTH, SQLPOINTER(20), 0), SQL_SUCCESS);
  ASSERT_EQ(SQLSetDescField(desc, 1, SQL_DESC_OCTET_LENGTH, SQLPOINTER(21), 0), SQL_SUCCESS);
  ASSERT_EQ(SQLSetDescField(desc, 0, SQL_DESC_ARRAY_SIZE, SQLPOINTER(7), 0), SQL_SUCCESS);
  struct Case {
    SQLSMALLINT record;
    SQLSMALLINT field;
    // Signed and as wide as a pointer, so that -1 and 2147483648 (INT32_MAX + 1) reach the driver
    // unchanged. The second shows that the range check happens before the value is narrowed to 32
    // bits.
    intptr_t value;
    const char* state;
  } cases[] = {
      {0, SQL_DESC_ARRAY_SIZE, 0, "HY092"},
      {0, SQL_DESC_ARRAY_SIZE, -1, "HY092"},
      {0, SQL_DESC_BIND_TYPE, -1, "HY092"},
      {0, SQL_DESC_COUNT, -1, "07009"},
      {-1, SQL_DESC_LENGTH, 5, "07009"},
      {1, SQL_DESC_LENGTH, -1, "HY092"},
      {1, SQL_DESC_LENGTH, intptr_t(INT32_MAX) + 1, "HY092"},
      {1, SQL_DESC_PRECISION, -3, "HY092"},
      {1, SQL_DESC_SCALE, -3, "HY092"},
      {1, SQL_DESC_OCTET_LENGTH, -1, "HY092"},
      {1, SQL_DESC_NUM_PREC_RADIX, 8, "HY092"},
      {1, SQL_DESC_CONCISE_TYPE, SQL_C_GUID, "HY003"},
      {1, SQL_DESC_CONCISE_TYPE, 4711, "HY003"},
      {1, SQL_DESC_TYPE, SQL_DATETIME, "HY003"},
      {1, SQL_DESC_DATETIME_INTERVAL_CODE, 1, "HY003"},
      {1, SQL_DESC_DATETIME_INTERVAL_PRECISION, 3, "HY003"},
  };
  // The states follow the kind of mistake: 07009 for a bad record number or count, HY092 for a
  // value out of range, HY003 for a type the descriptor does not know or a datetime part set on
  // its own.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.field) + " = " + std::to_string(c.value));
    EXPECT_EQ(SQLSetDescField(desc, c.record, c.field, SQLPOINTER(c.value), 0), SQL_ERROR);
    EXPECT_EQ(state(desc), c.state);
    // BufferLength is 0 in the reads below, so the driver writes each field at its natural width.
    // The variables must match it: 8 bytes for the lengths and the array size, 2 for the type and
    // count.
    SQLLEN length = 0, octets = 0;
    SQLULEN size = 0;
    SQLSMALLINT type = 0, count = 0;
    EXPECT_EQ(SQLGetDescField(desc, 1, SQL_DESC_LENGTH, &length, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(SQLGetDescField(desc, 1, SQL_DESC_OCTET_LENGTH, &octets, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(SQLGetDescField(desc, 1, SQL_DESC_CONCISE_TYPE, &type, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(SQLGetDescField(desc, 0, SQL_DESC_ARRAY_SIZE, &size, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(SQLGetDescField(desc, 0, SQL_DESC_COUNT, &count, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(length, 20);
    EXPECT_EQ(octets, 21);
    EXPECT_EQ(type, SQL_C_CHAR);
    EXPECT_EQ(size, 7u);
    // Still 1: neither the refused count of -1 nor the refused record -1 may add or drop a record.
    EXPECT_EQ(count, 1);
  }
  // Above the cap the array size is held at the largest 32-bit value.
  EXPECT_EQ(SQLSetDescField(desc, 0, SQL_DESC_ARRAY_SIZE, SQLPOINTER(intptr_t(1) << 40), 0),
            SQL_SUCCESS);
  // The value set was 2 to the 40th, 1099511627776. It reads back as 2147483647, and the set
  // reports plain success rather than a warning.
  SQLULEN size = 0;
  EXPECT_EQ(SQLGetDescField(desc, 0, SQL_DESC_ARRAY_SIZE, &size, 0, nullptr), SQL_SUCCESS);
  EXPECT_EQ(size, SQLULEN(INT32_MAX));
  // A record busy with data at execution is refused.
  AsConnection(dbc);
  // The state is written by hand because nothing executes in this test. Both ways of changing the
  // record, by field and by SQLSetDescRec, have to look at it and answer HY010.
  static_cast<OdbcDescriptor*>(desc)->Records[1]->State = 3;
  EXPECT_EQ(SQLSetDescField(desc, 1, SQL_DESC_LENGTH, SQLPOINTER(1), 0), SQL_ERROR);
  EXPECT_EQ(state(desc), "HY010");
  EXPECT_EQ(SQLSetDescRec(desc, 1, SQL_C_CHAR, 0, 1, 1, 0, nullptr, nullptr, nullptr), SQL_ERROR);
  EXPECT_EQ(state(desc), "HY010");
}

TEST_F(DescTest, CountGrowsAndShrinksTheRecordTable) {
  SQLHDESC ard = role(kDescRoleArd);
  SQLSMALLINT count = -1;
  SQLULEN size = 0;
  EXPECT_EQ(SQLGetDescField(ard, 0, SQL_DESC_COUNT, &count, 0, nullptr), SQL_SUCCESS);
  EXPECT_EQ(SQLGetDescField(ard, 0, SQL_DESC_ARRAY_SIZE, &size, 0, nullptr), SQL_SUCCESS);
  // A fresh ARD has no records but an array size of 1, that is, one row per fetch.
  EXPECT_EQ(count, 0);
  EXPECT_EQ(size, 1u);
  // A record field on record 3 creates it; it stays unbound until its data pointer.
  ASSERT_EQ(SQLSetDescField(ard, 3, SQL_DESC_CONCISE_TYPE, SQLPOINTER(SQL_C_SLONG), 0), SQL_SUCCESS);
  EXPECT_EQ(SQLGetDescField(ard, 0, SQL_DESC_COUNT, &count, 0, nullptr), SQL_SUCCESS);
  // The count is the highest record number in use, not the number of records made: record 3 is the
  // only one, yet the count is 3.
  EXPECT_EQ(count, 3);
  EXPECT_EQ(role(kDescRoleArd)->Records[3]->State, kRecordUnbound);
  SQLINTEGER target = 0;
  ASSERT_EQ(SQLSetDescField(ard, 3, SQL_DESC_DATA_PTR, &target, 0), SQL_SUCCESS);
  EXPECT_EQ(role(kDescRoleArd)->Records[3]->State, kRecordBound);
  // Moving the indicator keeps it bound; any other field unbinds it.
  SQLLEN indicator = 0;
  ASSERT_EQ(SQLSetDescField(ard, 3, SQL_DESC_INDICATOR_PTR, &indicator, 0), SQL_SUCCESS);
  EXPECT_EQ(role(kDescRoleArd)->Records[3]->State, kRecordBound);
  // The data pointer is still set, but a changed length makes the earlier consistency check stale,
  // so the record goes back to unbound until the data pointer is set again.
  ASSERT_EQ(SQLSetDescField(ard, 3, SQL_DESC_OCTET_LENGTH, SQLPOINTER(4), 0), SQL_SUCCESS);
  EXPECT_EQ(role(kDescRoleArd)->Records[3]->State, kRecordUnbound);
  // Record 2 was never made: an empty slot. Record 4 is past the count.
  SQLSMALLINT type = 0;
  // A hole below the count is an error with 07009, whereas a number past the count is SQL_NO_DATA
  // without a state.
  EXPECT_EQ(SQLGetDescField(ard, 2, SQL_DESC_TYPE, &type, 0, nullptr), SQL_ERROR);
  EXPECT_EQ(state(ard), "07009");
  // A marker value: SQL_NO_DATA must leave the caller's variable alone, so 77 has to come back.
  type = 77;
  EXPECT_EQ(SQLGetDescField(ard, 4, SQL_DESC_TYPE, &type, 0, nullptr), SQL_NO_DATA);
  EXPECT_EQ(type, 77);
  SQLCHAR name[8];
  SQLSMALLINT nameLength = 5;
  EXPECT_EQ(SQLGetDescRec(ard, 4, name, sizeof name, &nameLength, nullptr, nullptr, nullptr,
                          nullptr, nullptr, nullptr),
            SQL_NO_DATA);
  // Unlike SQLGetDescField, SQLGetDescRec does write on SQL_NO_DATA: the name length goes from 5
  // to 0.
  EXPECT_EQ(nameLength, 0);
  // 5 keeps 1 to 3 and makes 5; 3 drops 5; 0 drops all.
  for (int32_t n : {1, 2}) ASSERT_NE(record(role(kDescRoleArd), n), nullptr);
  ASSERT_EQ(SQLSetDescField(ard, 0, SQL_DESC_COUNT, SQLPOINTER(5), 0), SQL_SUCCESS);
  EXPECT_EQ(SQLGetDescField(ard, 0, SQL_DESC_COUNT, &count, 0, nullptr), SQL_SUCCESS);
  EXPECT_EQ(count, 5);
  // DescRecordPeek looks a record up without making it. DescRecordGet would create the missing
  // record and so hide the loss that the checks below look for.
  EXPECT_NE(DescRecordPeek(role(kDescRoleArd), 5), nullptr);
  ASSERT_EQ(SQLSetDescField(ard, 0, SQL_DESC_COUNT, SQLPOINTER(3), 0), SQL_SUCCESS);
  EXPECT_EQ(SQLGetDescField(ard, 0, SQL_DESC_COUNT, &count, 0, nullptr), SQL_SUCCESS);
  EXPECT_EQ(count, 3);
  // Records 1 and 2 were filled in before the count was raised, so this shows that both growing
  // and shrinking keep every record at or below the new count.
  for (int32_t n : {1, 2, 3}) EXPECT_NE(DescRecordPeek(role(kDescRoleArd), n), nullptr) << n;
  EXPECT_EQ(DescRecordPeek(role(kDescRoleArd), 5), nullptr);
  ASSERT_EQ(SQLSetDescField(ard, 0, SQL_DESC_COUNT, SQLPOINTER(0), 0), SQL_SUCCESS);
  EXPECT_EQ(SQLGetDescField(ard, 0, SQL_DESC_COUNT, &count, 0, nullptr), SQL_SUCCESS);
  EXPECT_EQ(count, 0);
  for (int32_t n : {1, 2, 3}) EXPECT_EQ(DescRecordPeek(role(kDescRoleArd), n), nullptr) << n;
}

TEST_F(DescTest, RecordOperationsKeepTheCountTrue) {
  OdbcDescriptor* d = role(kDescRoleExplicit);
  // The core functions are called directly from here on, so the test takes the lock that the API
  // functions would otherwise take.
  HandleLock(&d->Header);
  EXPECT_EQ(DescRecordGet(d, -1), nullptr);
  DescRecord* seven = DescRecordGet(d, 7);
  ASSERT_NE(seven, nullptr);
  EXPECT_EQ(d->Count, 7);
  // Records are indexed by their own number and slot 0 belongs to the bookmark, so record 7 needs
  // at least 8 slots.
  EXPECT_GE(d->Capacity, 8);
  seven->Length = 99;
  // An existing record keeps its fields.
  EXPECT_EQ(DescRecordGet(d, 7), seven);
  EXPECT_EQ(seven->Length, 99);
  ASSERT_NE(DescRecordGet(d, 2), nullptr);
  // Making a lower record must not pull the count down.
  EXPECT_EQ(d->Count, 7);
  DescRecordFree(d, 7);
  // Freeing the top record moves the count down to the next record that exists. With 2 and 7
  // present it falls to 2, not to 6.
  EXPECT_EQ(d->Count, 2);
  seven = DescRecordGet(d, 7);
  // Any state other than unbound will do here. DescMarkBound turns the 4 back into bound but must
  // leave the unbound record 2 alone, since that one has not passed the check.
  seven->State = 4;
  DescRecordGet(d, 2)->State = kRecordUnbound;
  DescMarkBound(d);
  EXPECT_EQ(seven->State, kRecordBound);
  EXPECT_EQ(DescRecordPeek(d, 2)->State, kRecordUnbound);
  DescRecordsFreeFrom(d, 3);
  EXPECT_EQ(d->Count, 2);
  // Freeing from 3 drops records but keeps the table for reuse. Freeing from 0, below, also
  // releases the table, so Records is null and Capacity 0, and a peek has to cope with that.
  EXPECT_GT(d->Capacity, 0);
  DescRecordsFreeFrom(d, 0);
  EXPECT_EQ(d->Count, 0);
  EXPECT_EQ(d->Capacity, 0);
  EXPECT_EQ(d->Records, nullptr);
  EXPECT_EQ(DescRecordPeek(d, 0), nullptr);
  HandleUnlock(&d->Header);
}

TEST_F(DescTest, NumericBindsWithRadixTenOnly) {
  static char buffer[32];
  // Both rounds use record 1. In the second round the record starts out bound, so it also shows
  // that a failed bind does not leave the old binding in force.
  for (intptr_t radix : {10, 0}) {
    SCOPED_TRACE(radix);
    ASSERT_EQ(SQLSetDescField(desc, 1, SQL_DESC_CONCISE_TYPE, SQLPOINTER(SQL_C_NUMERIC), 0), SQL_SUCCESS);
    ASSERT_EQ(SQLSetDescField(desc, 1, SQL_DESC_PRECISION, SQLPOINTER(10), 0), SQL_SUCCESS);
    ASSERT_EQ(SQLSetDescField(desc, 1, SQL_DESC_SCALE, SQLPOINTER(2), 0), SQL_SUCCESS);
    // Radix 0 is accepted at this point. The refusal, HY021, comes only when the data pointer is
    // set, because until then the fields may be given in any order.
    ASSERT_EQ(SQLSetDescField(desc, 1, SQL_DESC_NUM_PREC_RADIX, SQLPOINTER(radix), 0), SQL_SUCCESS);
    SQLRETURN rc = SQLSetDescField(desc, 1, SQL_DESC_DATA_PTR, buffer, 0);
    DescRecord* r = static_cast<OdbcDescriptor*>(desc)->Records[1];
    if (radix == 10) {
      EXPECT_EQ(rc, SQL_SUCCESS);
      EXPECT_EQ(r->State, kRecordBound);
    } else {
      EXPECT_EQ(rc, SQL_ERROR);
      EXPECT_EQ(state(desc), "HY021");
      EXPECT_EQ(r->State, kRecordUnbound);
    }
  }
  // A precision over the server's limit does not bind either.
  ASSERT_EQ(SQLSetDescRec(desc, 2, SQL_C_NUMERIC, 0, 19, 32, 2, buffer, nullptr, nullptr), SQL_ERROR);
  EXPECT_EQ(state(desc), "HY021");
  // 31 digits is the highest precision that binds and 32 the first that does not. No radix is set
  // on record 2 by the test, so SQLSetDescRec has to leave one that passes the check.
  ASSERT_EQ(SQLSetDescRec(desc, 2, SQL_C_NUMERIC, 0, 19, 31, 2, buffer, nullptr, nullptr), SQL_SUCCESS);
}

TEST_F(DescTest, SetDescRecMakesDatetimeAndTypedRecords) {
  static char buffer[64];
  SQLLEN length = 0, indicator = 0;
  // The arguments after the type are subtype 3, length 16, precision 0 and scale 6. For a datetime
  // type the fraction digits come from the scale argument and are stored as the precision, so the
  // record reads precision 6 and scale 0.
  ASSERT_EQ(SQLSetDescRec(desc, 1, SQL_DATETIME, 3, 16, 0, 6, buffer, &length, &indicator),
            SQL_SUCCESS);
  DescRecord* r = static_cast<OdbcDescriptor*>(desc)->Records[1];
  EXPECT_EQ(r->ConciseType, SQL_C_TYPE_TIMESTAMP);
  EXPECT_EQ(r->Precision, 6);
  EXPECT_EQ(r->State, kRecordBound);
  // Starts non-empty so that the empty name written for an application descriptor can be told from
  // no write at all.
  SQLCHAR name[16] = "x";
  SQLSMALLINT nameLength = -1, type = 0, subType = 0, precision = 0, scale = -1, nullable = -1;
  SQLLEN octets = 0;
  EXPECT_EQ(SQLGetDescRec(desc, 1, name, sizeof name, &nameLength, &type, &subType, &octets,
                          &precision, &scale, &nullable),
            SQL_SUCCESS);
  EXPECT_EQ(type, SQL_DATETIME);
  EXPECT_EQ(subType, 3);
  EXPECT_EQ(octets, 16);
  EXPECT_EQ(precision, 6);
  EXPECT_EQ(scale, 0);
  EXPECT_EQ(nameLength, 0);
  EXPECT_STREQ(reinterpret_cast<char*>(name), "");

  struct Case {
    SQLSMALLINT type, subType;
    SQLLEN length;
    SQLSMALLINT precision, scale;
    // The expected state; an empty string means the call succeeds.
    const char* state;
  } cases[] = {
      {SQL_DATETIME, 4, 16, 0, 0, "HY003"},   {SQL_C_GUID, 0, 16, 0, 0, "HY003"},
      {SQL_C_CHAR, 0, 10, -1, 0, "HY092"},    {SQL_C_NUMERIC, 0, 19, 5, -1, "HY092"},
      {SQL_C_SLONG, 0, -4, 0, 0, "HY092"},    {SQL_C_CHAR, 0, 10, 9, 0, ""},
      {SQL_C_SLONG, 0, 4, -1, -1, ""},        {SQL_C_DEFAULT, 0, 8, 8, 0, ""},
  };
  // The checks depend on the type: a precision of -1 is refused for SQL_C_CHAR but ignored for
  // SQL_C_SLONG, while a negative length is refused even for the integer. Subtype 4 fails because
  // datetime codes run from 1 to 3.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    SQLRETURN rc = SQLSetDescRec(desc, 2, c.type, c.subType, c.length, c.precision, c.scale,
                                 buffer, nullptr, nullptr);
    EXPECT_EQ(rc, c.state[0] ? SQL_ERROR : SQL_SUCCESS);
    EXPECT_EQ(state(desc), c.state);
  }
  // All rows wrote to record 2, so what stands is the last one.
  DescRecord* two = static_cast<OdbcDescriptor*>(desc)->Records[2];
  EXPECT_EQ(two->ConciseType, SQL_C_DEFAULT);
  EXPECT_EQ(two->Length, 8);
  // The IRD refuses; the IPD accepts and stores nothing.
  EXPECT_EQ(SQLSetDescRec(role(kDescRoleIrd), 1, SQL_C_CHAR, 0, 1, 1, 0, buffer, nullptr, nullptr),
            SQL_ERROR);
  EXPECT_EQ(state(role(kDescRoleIrd)), "HY016");
  EXPECT_EQ(SQLSetDescRec(role(kDescRoleIpd), 1, SQL_C_CHAR, 0, 1, 1, 0, buffer, nullptr, nullptr),
            SQL_SUCCESS);
  EXPECT_EQ(role(kDescRoleIpd)->Count, 0);
  EXPECT_EQ(SQLSetDescRec(desc, -1, SQL_C_CHAR, 0, 1, 1, 0, buffer, nullptr, nullptr), SQL_ERROR);
  EXPECT_EQ(state(desc), "07009");
}

TEST_F(DescTest, ImplementationTextsAndTheLabelFallBack) {
  DescRecord* r = record(role(kDescRoleIrd), 1);
  std::strcpy(r->Name, "K\xc3\xa4se");  // four characters, five bytes
  std::strcpy(r->TableName, "orders");
  r->Nullable = SQL_NULLABLE;
  char text[64];
  SQLINTEGER length = 0;
  EXPECT_EQ(SQLGetDescField(role(kDescRoleIrd), 1, SQL_DESC_LABEL, text, sizeof text, &length), SQL_SUCCESS);
  EXPECT_STREQ(text, "K\xc3\xa4se");
  // The narrow form counts bytes of UTF-8, so four characters give 5. No label was set on the
  // record, so the text is the name.
  EXPECT_EQ(length, 5);
  SQLWCHAR wide[16];
  EXPECT_EQ(SQLGetDescFieldW(role(kDescRoleIrd), 1, SQL_DESC_NAME, wide, sizeof wide, &length),
            SQL_SUCCESS);
  EXPECT_EQ(length, 8);  // bytes in both forms
  EXPECT_EQ(wide[1], 0xE4);
  // Cut to the buffer: 01004 and the full length.
  EXPECT_EQ(SQLGetDescField(role(kDescRoleIrd), 1, SQL_DESC_TABLE_NAME, text, 4, &length),
            SQL_SUCCESS_WITH_INFO);
  EXPECT_STREQ(text, "ord");
  EXPECT_EQ(length, 6);
  EXPECT_EQ(state(role(kDescRoleIrd)), "01004");
  // SQLGetDescRec names IRD records, in characters.
  SQLSMALLINT nameLength = 0, nullable = 0;
  EXPECT_EQ(SQLGetDescRecW(role(kDescRoleIrd), 1, wide, 16, &nameLength, nullptr, nullptr,
                           nullptr, nullptr, nullptr, &nullable),
            SQL_SUCCESS);
  // Here 4 characters, where SQLGetDescFieldW gave 8 bytes for the same name. The buffer size of
  // 16 is in characters as well.
  EXPECT_EQ(nameLength, 4);
  EXPECT_EQ(nullable, SQL_NULLABLE);
}

TEST_F(DescTest, IntegerFieldsAreWrittenAtTheirOdbcWidth) {
  ASSERT_EQ(SQLSetDescField(desc, 0, SQL_DESC_COUNT, SQLPOINTER(3), 0), SQL_SUCCESS);
  // BufferLength 0 (ignored for integers): a 2-byte field writes 2 bytes.
  struct {
    // The guards sit directly on both sides of the 2-byte count without padding, so a write of 4
    // or 8 bytes would damage the after bytes.
    unsigned char before[4];
    SQLSMALLINT count;
    unsigned char after[4];
  } guarded;
  std::memset(&guarded, 0xAB, sizeof guarded);
  SQLINTEGER length = 0;
  EXPECT_EQ(SQLGetDescField(desc, 0, SQL_DESC_COUNT, &guarded.count, 0, &length), SQL_SUCCESS);
  EXPECT_EQ(guarded.count, 3);
  EXPECT_EQ(length, 2);
  for (unsigned char c : guarded.before) EXPECT_EQ(c, 0xAB);
  for (unsigned char c : guarded.after) EXPECT_EQ(c, 0xAB);
  // An SQLULEN field fills all 8 bytes.
  SQLULEN size;
  // Filled with ones so that a write of only the low 4 bytes would leave a huge number instead of
  // 1.
  std::memset(&size, 0xFF, sizeof size);
  EXPECT_EQ(SQLGetDescField(desc, 0, SQL_DESC_ARRAY_SIZE, &size, 0, &length), SQL_SUCCESS);
  EXPECT_EQ(size, 1u);
  EXPECT_EQ(length, 8);
  // A BufferLength that names a width is honoured.
  struct Width {
    SQLINTEGER bufferLength;
    int32_t written;
  } widths[] = {{1, 1},  {2, 2},  {SQL_IS_SMALLINT, 2}, {SQL_IS_USMALLINT, 2}, {4, 4},
                {SQL_IS_INTEGER, 4}, {SQL_IS_UINTEGER, 4}, {8, 8}, {SQL_IS_POINTER, 8},
                {0, 2},  {100, 2}, {-1, 2}};
  // The widths 1, 2, 4 and 8 and the SQL_IS_ codes are obeyed; 0, 100 and -1 name no width and
  // fall back to the 2 bytes of the field.
  for (const Width& w : widths) {
    SCOPED_TRACE(w.bufferLength);
    // Two bytes more than the widest write, so an overrun shows at width 8 too.
    unsigned char bytes[10];
    std::memset(bytes, 0xEE, sizeof bytes);
    EXPECT_EQ(SQLGetDescField(desc, 0, SQL_DESC_COUNT, bytes, w.bufferLength, &length), SQL_SUCCESS);
    EXPECT_EQ(length, w.written);
    // The low byte comes first, as on a little-endian machine; the remaining written bytes are the
    // zero extension of 3.
    EXPECT_EQ(bytes[0], 3);
    for (int32_t i = 1; i < w.written; ++i) EXPECT_EQ(bytes[i], 0) << i;
    for (int32_t i = w.written; i < 10; ++i) EXPECT_EQ(bytes[i], 0xEE) << i;
  }
  // Pointers always write 8.
  void* pointer = &length;
  // A BufferLength of 2 would cut an address short, so pointer fields ignore it. The null read
  // back is the offset pointer's initial value.
  EXPECT_EQ(SQLGetDescField(desc, 0, SQL_DESC_BIND_OFFSET_PTR, &pointer, 2, &length), SQL_SUCCESS);
  EXPECT_EQ(pointer, nullptr);
  EXPECT_EQ(length, 8);
  for (SQLSMALLINT field : {SQL_DESC_COUNT, SQL_DESC_TYPE, SQL_DESC_NULLABLE, SQL_DESC_CONCISE_TYPE})
    EXPECT_EQ(DescFieldWidth(field), 2) << field;
  for (SQLSMALLINT field : {SQL_DESC_ARRAY_SIZE, SQL_DESC_OCTET_LENGTH, SQL_DESC_LENGTH,
                            SQL_DESC_DISPLAY_SIZE, SQL_DESC_DATA_PTR})
    EXPECT_EQ(DescFieldWidth(field), 8) << field;
}

TEST_F(DescTest, CopyDescIsNotSupported) {
  EXPECT_EQ(SQLCopyDesc(desc, role(kDescRoleArd)), SQL_ERROR);
  // The state is on the source descriptor, the first argument, and that handle alone decides
  // between SQL_ERROR and SQL_INVALID_HANDLE: a null target is still just SQL_ERROR.
  EXPECT_EQ(state(desc), "HYC00");
  EXPECT_EQ(SQLCopyDesc(desc, nullptr), SQL_ERROR);
  EXPECT_EQ(SQLCopyDesc(stmt, desc), SQL_INVALID_HANDLE);
}

// An explicit descriptor as the ARD of two statements (the attribute that
// shares it comes later: set through the core), changed from two threads.
TEST_F(DescTest, SharedDescriptorIsChangedByOneCallAtATime) {
  SQLHSTMT second = newStatement();
  auto* shared = static_cast<OdbcDescriptor*>(desc);
  // Written without a lock, which holds only because neither thread has been started yet.
  AsStatement(stmt)->CurrentArd = shared;
  AsStatement(second)->CurrentArd = shared;
  constexpr int32_t kRounds = 400;
  auto work = [&](SQLHSTMT s, int32_t first) {
    SQLHDESC ard = AsStatement(s)->CurrentArd;
    static SQLINTEGER data;
    for (int32_t i = 0; i < kRounds; ++i) {
      // The first thread works on records 1 to 8 and the second on 9 to 16, so they meet in the
      // shared table and its count rather than in one record.
      SQLSMALLINT n = SQLSMALLINT(first + i % 8);
      EXPECT_EQ(SQLSetDescField(ard, n, SQL_DESC_CONCISE_TYPE, SQLPOINTER(SQL_C_SLONG), 0), SQL_SUCCESS);
      SQLRETURN rc = SQLSetDescField(ard, n, SQL_DESC_DATA_PTR, &data, 0);
      EXPECT_TRUE(rc == SQL_SUCCESS || rc == SQL_ERROR);  // the other thread may have dropped it
      SQLSMALLINT count = 0;
      EXPECT_EQ(SQLGetDescField(ard, 0, SQL_DESC_COUNT, &count, 0, nullptr), SQL_SUCCESS);
      // Each thread cuts the table to four records every 50 rounds, 8 times in 400. That drops
      // records of both threads, possibly between the other's two sets, which then act on a newly
      // made record.
      if (i % 50 == 49) SQLSetDescField(ard, 0, SQL_DESC_COUNT, SQLPOINTER(4), 0);
    }
  };
  std::thread a(work, stmt, 1);
  std::thread b(work, second, 9);
  a.join();
  b.join();
  HandleLock(&shared->Header);
  int32_t highest = 0;
  // Walks the table slot by slot and compares with the count. A lost update between the threads
  // would leave a record above the count, or a count with no record behind it.
  for (int32_t n = 0; n < shared->Capacity; ++n)
    if (shared->Records[n]) highest = n;
  EXPECT_EQ(shared->Count, highest);
  HandleUnlock(&shared->Header);
  // Freeing the descriptor gives both statements their own ARD back.
  ASSERT_EQ(SQLFreeHandle(SQL_HANDLE_DESC, desc), SQL_SUCCESS);
  // The handle is gone, so the fixture must not find it here again.
  desc = nullptr;
  EXPECT_EQ(AsStatement(stmt)->CurrentArd, &AsStatement(stmt)->EmbeddedArd);
  EXPECT_EQ(AsStatement(second)->CurrentArd, &AsStatement(second)->EmbeddedArd);
}

}  // namespace
