// Sessions and OpenRowset rowsets against a real corvaned: logins of their
// own, table references, the row limit, handles, restart, stored rows.
#include <locale.h>
#include <signal.h>

#include <thread>

#include "client/oledb/tests/oledb_server_fixture.h"

namespace {

using oledbtest::BoolProp;
using oledbtest::Internal;
using oledbtest::IntProp;
using oledbtest::LastDescription;

class OleDbSessionTest : public oledbtest::ServerTest {};

TEST_F(OleDbSessionTest, SessionsLogInOnTheirOwn) {
  ComPtr<IOpenRowset> a, b;
  ASSERT_EQ(NewSession(ds_.get(), &a), S_OK) << LastDescription();
  ASSERT_EQ(NewSession(ds_.get(), &b), S_OK);
  CDBSession* sa = Internal<CDBSession>(a.get());
  CDBSession* sb = Internal<CDBSession>(b.get());
  // Different receipts show that each session made a login of its own.
  EXPECT_NE(sa->m_ca.Receipt, sb->m_ca.Receipt);
  CDataSource* ds = Internal<CDataSource>(ds_.get());
  EXPECT_EQ(ds->m_iOpenSessions.load(), 2);
  // Uninitialize is refused while the count of open sessions is above zero; it succeeds below once
  // both sessions are gone.
  EXPECT_EQ(ds_->Uninitialize(), DB_E_OBJECTOPEN);
  EXPECT_EQ(LastDescription(), "[Vorn OLE DB Provider][IDBInitialize::Uninitialize()]:>> Object(s) still open.\n");
  a = ComPtr<IOpenRowset>();  // logs out its own server session only
  EXPECT_EQ(ds->m_iOpenSessions.load(), 1);
  ComPtr<IRowset> rowset;
  // Session b must still work after a has logged out.
  EXPECT_EQ(Open(b.get(), u"t", &rowset), S_OK) << LastDescription();
  rowset = ComPtr<IRowset>();
  b = ComPtr<IOpenRowset>();
  EXPECT_EQ(ds_->Uninitialize(), S_OK);
  // The server's version once a session logged in.
  ComPtr<IDBProperties> props;
  ds_->QueryInterface(IID_IDBProperties, props.outVoid());
  DBPROPID ver = DBPROP_DBMSVER;
  DBPROPIDSET req{&ver, 1, DBPROPSET_DATASOURCEINFO};
  ULONG n = 0;
  DBPROPSET* sets = nullptr;
  ASSERT_EQ(props->GetProperties(1, &req, &n, &sets), S_OK);
  // The ##.##.#### pattern must have given way to a real version by now.
  EXPECT_NE(std::u16string(sets[0].rgProperties[0].vValue.bstrVal), u"##.##.####");
  FreePropertySets(&n, &sets);
}

// The data source itself initializes; the server refuses the login only when a session is created.
TEST_F(OleDbSessionTest, AWrongPasswordFailsWithTheServersText) {
  ComPtr<IDBInitialize> bad = NewDataSource(u"not the password");
  ComPtr<IOpenRowset> s;
  EXPECT_EQ(NewSession(bad.get(), &s), E_FAIL);
  std::string line = LastDescription();
  // rfind with position 0 matches only at the start, so this tests for a prefix.
  EXPECT_EQ(line.rfind("[Vorn OLE DB Provider][IDBCreateSession::CreateSession()]:>> ", 0), 0u) << line;
  // The prefix alone is 61 characters long, so more than 64 means at least four characters of text
  // after it.
  EXPECT_GT(line.size(), 64u) << line;  // the server's text follows
  // A failed login must not leave a session counted, or Uninitialize would be refused.
  EXPECT_EQ(Internal<CDataSource>(bad.get())->m_iOpenSessions.load(), 0);
}

// A user name of 20 characters of two bytes each in UTF-8: converted whole.
TEST_F(OleDbSessionTest, ANonAsciiUserLogsIn) {
  // The locale is process-wide and is set back to "C" at the end. The user is created from UTF-8
  // bytes but logs in from UTF-16, so the provider has to convert the name; its 20 characters
  // become 40 bytes, which a buffer sized by characters would cut.
  ASSERT_NE(setlocale(LC_CTYPE, "C.UTF-8"), nullptr);
  const char* name = "ÄÖÜäöüßÉÈÊàáâãåçñøæé";
  run({std::string("CREATE AUTHORIZATION \"") + name + "\" /\"Pw-12345x\""});
  ComPtr<IDBInitialize> ds = NewDataSource(u"Pw-12345x", u"ÄÖÜäöüßÉÈÊàáâãåçñøæé");
  ComPtr<IOpenRowset> session;
  EXPECT_EQ(NewSession(ds.get(), &session), S_OK) << LastDescription();
  // Session and data source are released before the locale changes back.
  session = ComPtr<IOpenRowset>();
  ds = ComPtr<IDBInitialize>();
  setlocale(LC_CTYPE, "C");
}

TEST_F(OleDbSessionTest, OpenRowsetTakesOnlyTableReferences) {
  run({"CREATE SCHEMA s", "CREATE TABLE s.t (k INTEGER)", "INSERT INTO s.t VALUES (1)"});
  ComPtr<IOpenRowset> session;
  ASSERT_EQ(NewSession(ds_.get(), &session), S_OK);
  DBID id{};
  id.eKind = DBKIND_NAME;
  id.uName.pwszName = const_cast<LPOLESTR>(u"t");
  // A null result pointer is allowed: the call then only tells whether the table can be opened.
  EXPECT_EQ(session->OpenRowset(nullptr, &id, nullptr, IID_IRowset, 0, nullptr, nullptr), S_OK);
  DBID guidId{};
  // Only names are accepted as table IDs, so a GUID is refused.
  guidId.eKind = DBKIND_GUID;
  IUnknown* none = nullptr;
  EXPECT_EQ(session->OpenRowset(nullptr, &guidId, nullptr, IID_IRowset, 0, nullptr, &none), DB_E_NOTABLE);
  EXPECT_EQ(LastDescription(), "[IOpenRowset::OpenRowset()] Vorn OLE DB Provider:>> Cannot open rowset.\n");
  ComPtr<IRowset> rowset;
  // In turn: a second word, a second statement, three name parts, an unclosed quote, a leading
  // digit, an empty name and a trailing comment. None of them may reach the server as part of a
  // query.
  for (const char16_t* bad : {u"t x", u"t;drop table t", u"s.t.u", u"\"open", u"1t", u"", u"t--"})
    EXPECT_EQ(Open(session.get(), bad, &rowset), DB_E_NOTABLE);
  // Unquoted names are folded to upper case, so the table created as s.t is also found as "S"."T",
  // and t as T.
  for (const char16_t* good : {u"\"S\".\"T\"", u"s.t", u"T"}) {
    EXPECT_EQ(Open(session.get(), good, &rowset), S_OK) << LastDescription();
    EXPECT_TRUE(rowset);
  }
  // A doubled quote inside a quoted part stands for one quote, and an unquoted part may hold _, $,
  // # and digits after its first character. A blank before the dot is refused.
  EXPECT_TRUE(IsTableReference("\"a\"\"b\".c_$#9"));
  EXPECT_FALSE(IsTableReference("a .b"));
}

TEST_F(OleDbSessionTest, RowLimitAndRequiredProperties) {
  ComPtr<IOpenRowset> session;
  ASSERT_EQ(NewSession(ds_.get(), &session), S_OK);
  // The table has 8 rows, so with a limit of 5 the fetches of 3 give 3, 2 and 0 rows.
  DBPROP limit = IntProp(DBPROP_MAXROWS, 5);
  DBPROPSET set{&limit, 1, DBPROPSET_ROWSET};
  ComPtr<IRowset> rowset;
  ASSERT_EQ(Open(session.get(), u"t", &rowset, 1, &set), S_OK);
  DBCOUNTITEM got = 0;
  HROW* handles = nullptr;
  EXPECT_EQ(rowset->GetNextRows(0, 0, 3, &got, &handles), S_OK);
  EXPECT_EQ(got, 3u);
  // Handles are numbers that count up from 1 in the order of the rows fetched.
  EXPECT_EQ(handles[0], 1u);
  EXPECT_EQ(handles[2], 3u);
  CoTaskMemFree(handles);
  // Has to be null again before the next call: a non-null pointer is taken as the consumer's own
  // array and filled instead of a new one.
  handles = nullptr;
  EXPECT_EQ(rowset->GetNextRows(0, 0, 3, &got, &handles), DB_S_ENDOFROWSET);  // reaches the fifth
  EXPECT_EQ(got, 2u);
  EXPECT_EQ(handles[1], 5u);
  CoTaskMemFree(handles);
  handles = nullptr;
  EXPECT_EQ(rowset->GetNextRows(0, 0, 3, &got, &handles), DB_S_ENDOFROWSET);
  EXPECT_EQ(got, 0u);
  // Without rows no array is allocated, so there is nothing to free.
  EXPECT_EQ(handles, nullptr);
  // The session's store keeps the limit.
  ComPtr<ISessionProperties> sp;
  session->QueryInterface(IID_ISessionProperties, sp.outVoid());
  // MAXROWS was passed to OpenRowset only, yet it is found in the session's own properties
  // afterwards.
  EXPECT_EQ(Internal<CDBSession>(session.get())->m_prop.find(DBPROP_MAXROWS)->integer, 5);

  // A rowset cannot do without IRowset, so the value false cannot be met. As an optional property
  // this gives a warning and a rowset; as a required one, below, it fails the open and leaves no
  // rowset.
  DBPROP optional = BoolProp(DBPROP_IRowset, false, DBPROPOPTIONS_OPTIONAL);
  DBPROPSET optSet{&optional, 1, DBPROPSET_ROWSET};
  EXPECT_EQ(Open(session.get(), u"t", &rowset, 1, &optSet), DB_S_ERRORSOCCURRED);
  EXPECT_TRUE(rowset);
  DBPROP required = BoolProp(DBPROP_IRowset, false, DBPROPOPTIONS_REQUIRED);
  DBPROPSET reqSet{&required, 1, DBPROPSET_ROWSET};
  EXPECT_EQ(Open(session.get(), u"t", &rowset, 1, &reqSet), DB_E_ERRORSOCCURRED);
  EXPECT_FALSE(rowset);
}

TEST_F(OleDbSessionTest, HandlesReleaseAndRestart) {
  ComPtr<IOpenRowset> session;
  ASSERT_EQ(NewSession(ds_.get(), &session), S_OK);
  ComPtr<IRowset> rowset;
  ASSERT_EQ(Open(session.get(), u"t", &rowset), S_OK);
  // Starts at 7 so that the 0 below proves the call wrote it.
  DBCOUNTITEM got = 7;
  HROW* handles = nullptr;
  EXPECT_EQ(rowset->GetNextRows(0, 0, 0, &got, &handles), S_OK);
  EXPECT_EQ(got, 0u);
  EXPECT_EQ(handles, nullptr);
  // A negative row count and a negative offset are refused with different codes, and neither moves
  // the position: the next fetch still starts at row 1.
  EXPECT_EQ(rowset->GetNextRows(0, 0, -1, &got, &handles), DB_E_CANTFETCHBACKWARDS);
  EXPECT_EQ(rowset->GetNextRows(0, -1, 1, &got, &handles), DB_E_CANTSCROLLBACKWARDS);
  HROW mine[8];
  HROW* into = mine;
  EXPECT_EQ(rowset->GetNextRows(0, 0, 2, &got, &into), S_OK);
  EXPECT_EQ(into, mine);  // the consumer's array
  EXPECT_EQ(mine[0], 1u);
  EXPECT_EQ(mine[1], 2u);
  // Handles number only the rows handed out, so handle 3 here is the table's fourth row.
  EXPECT_EQ(rowset->GetNextRows(0, 1, 1, &got, &into), S_OK);  // row 3 skipped, no handle
  EXPECT_EQ(mine[0], 3u);
  // Four rows are left, so skipping ten runs past the end.
  EXPECT_EQ(rowset->GetNextRows(0, 10, 1, &got, &into), DB_S_ENDOFROWSET);  // past the end
  EXPECT_EQ(got, 0u);

  // Release twice, AddRef with a bad handle.
  DBREFCOUNT counts[2];
  DBROWSTATUS statuses[2];
  HROW one = 1;
  // The fetch gave the row one reference. The first release takes it to 0, and the second finds
  // the handle invalid.
  EXPECT_EQ(rowset->ReleaseRows(1, &one, nullptr, counts, statuses), S_OK);
  EXPECT_EQ(counts[0], 0u);
  EXPECT_EQ(rowset->ReleaseRows(1, &one, nullptr, counts, statuses), DB_E_ERRORSOCCURRED);
  EXPECT_EQ(statuses[0], DBROWSTATUS_E_INVALID);
  HROW pair[] = {2, 99};
  // Handle 99 fails the call, but handle 2 before it has still been counted.
  EXPECT_EQ(rowset->AddRefRows(2, pair, nullptr, nullptr), E_INVALIDARG);
  // A row's index in m_rows is its handle minus 1. One reference is from the fetch and one from
  // AddRefRows.
  EXPECT_EQ(Internal<CRowset>(rowset.get())->m_rows[1].refCount, 2);

  // Restart: the numbering goes on, the old handles are gone.
  EXPECT_EQ(rowset->RestartPosition(0), S_OK) << LastDescription();
  EXPECT_EQ(rowset->GetNextRows(0, 0, 1, &got, &into), S_OK);
  EXPECT_EQ(mine[0], 4u);  // three rows were numbered before
  // Handle 2 still held two references, and the restart dropped it all the same.
  HROW two = 2;
  EXPECT_EQ(rowset->ReleaseRows(1, &two, nullptr, counts, statuses), DB_E_ERRORSOCCURRED);
  EXPECT_EQ(statuses[0], DBROWSTATUS_E_INVALID);

  ComPtr<IRowsetInfo> info;
  ASSERT_EQ(rowset->QueryInterface(IID_IRowsetInfo, info.outVoid()), S_OK);
  IUnknown* spec = nullptr;
  EXPECT_EQ(info->GetSpecification(IID_IUnknown, &spec), S_OK);
  IUnknown* sessionUnknown = nullptr;
  // COM guarantees one IUnknown pointer per object, so comparing these pointers shows that the
  // specification is the session itself.
  session->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&sessionUnknown));
  EXPECT_EQ(spec, sessionUnknown);
  spec->Release();
  sessionUnknown->Release();
  // A non-null start value shows that the failing call clears the output.
  IUnknown* referenced = reinterpret_cast<IUnknown*>(1);
  EXPECT_EQ(info->GetReferencedRowset(0, IID_IRowset, &referenced), DB_E_BADORDINAL);
  EXPECT_EQ(referenced, nullptr);
  ComPtr<IRowsetIdentity> identity;
  ASSERT_EQ(rowset->QueryInterface(IID_IRowsetIdentity, identity.outVoid()), S_OK);
  // Handle 7 was never given out here: the handles are compared as numbers, not looked up.
  EXPECT_EQ(identity->IsSameRow(7, 7), S_OK);
  EXPECT_EQ(identity->IsSameRow(7, 8), S_FALSE);
}

// Looks into the stored row directly: each column lies in row.data at its offset, already
// converted to the OLE DB structure of its type.
TEST_F(OleDbSessionTest, StoredRowBuffers) {
  run({"CREATE TABLE v (d DATE, ts TIMESTAMP, n DECIMAL(5,2), z INTEGER)",
       "INSERT INTO v VALUES ('2024-02-29', '2024-01-02-03.04.05.000250', 123.45, NULL)"});
  ComPtr<IOpenRowset> session;
  ASSERT_EQ(NewSession(ds_.get(), &session), S_OK);
  ComPtr<IRowset> rowset;
  ASSERT_EQ(Open(session.get(), u"v", &rowset), S_OK) << LastDescription();
  DBCOUNTITEM got = 0;
  HROW* handles = nullptr;
  ASSERT_EQ(rowset->GetNextRows(0, 0, 1, &got, &handles), S_OK) << LastDescription();
  ASSERT_EQ(got, 1u);
  // Frees the array of handles only; the row stays in m_rows until its handle is released.
  CoTaskMemFree(handles);
  const RowRecord& row = Internal<CRowset>(rowset.get())->m_rows[0];
  ASSERT_EQ(row.columns, 4);
  DBDATE d;
  // Copied out rather than cast, so the offsets need not be aligned for the structure.
  memcpy(&d, row.data.data() + row.offsets[0], sizeof d);
  EXPECT_EQ(d.year, 2024);
  EXPECT_EQ(d.month, 2);
  EXPECT_EQ(d.day, 29);
  DBTIMESTAMP ts;
  memcpy(&ts, row.data.data() + row.offsets[1], sizeof ts);
  EXPECT_EQ(ts.second, 5);
  EXPECT_EQ(ts.fraction, 250000u);  // 250 microseconds as nanoseconds
  DB_NUMERIC n;
  memcpy(&n, row.data.data() + row.offsets[2], sizeof n);
  EXPECT_EQ(n.precision, 5);
  EXPECT_EQ(n.scale, 2);
  EXPECT_EQ(n.sign, 1);
  // The unscaled value is stored low byte first: 12345 is 0x3039, so val[0] is 0x39 and val[1] is
  // 0x30, and the scale of 2 makes it 123.45.
  EXPECT_EQ(n.val[0] | n.val[1] << 8, 12345);
  // An indicator of -1 marks NULL, as for column z.
  EXPECT_EQ(row.indicators[3], -1);
}

// The rowset and the insert share the session's m_ca, so the insert overwrites what the open query
// left there. Releasing the rowset must end its query regardless.
TEST_F(OleDbSessionTest, ARowsetEndsItsQueryAfterAnInsert) {
  ComPtr<IOpenRowset> session;
  ASSERT_EQ(NewSession(ds_.get(), &session), S_OK);
  ComPtr<IRowset> rowset;
  ASSERT_EQ(Open(session.get(), u"t", &rowset), S_OK);
  CDBSession* s = Internal<CDBSession>(session.get());
  {
    // Calls on the session's m_ca are made under its lock. The block ends before the rowset is
    // released, because that release makes a call on the same m_ca.
    CMTLockHeld held(s->m_callLock);
    ASSERT_GE(EngApiCommand(&s->m_ca, "INSERT INTO t VALUES (9, '2024-03-01', 'row9')"), 0);
    EXPECT_LE(s->m_ca.nColumns, 0);  // a statement without columns ran on the session
  }
  // Read before the release, since the CRowset is gone after it.
  int32_t query = Internal<CRowset>(rowset.get())->m_iQueryId;
  rowset = ComPtr<IRowset>();
  CMTLockHeld held(s->m_callLock);
  EXPECT_LT(EngApiQend(&s->m_ca, uint32_t(query)), 0);  // ended already by the release
}

// A fetch that fails while skipping is a failure, not an empty success.
TEST_F(OleDbSessionTest, AFailedFetchIsAnError) {
  ComPtr<IOpenRowset> session;
  ASSERT_EQ(NewSession(ds_.get(), &session), S_OK);
  ComPtr<IRowset> rowset;
  ASSERT_EQ(Open(session.get(), u"t", &rowset), S_OK);
  // SIGKILL gives the server no chance to end its connections in order.
  server_.stop(SIGKILL, 10);  // the connection is lost
  DBCOUNTITEM got = 9;
  HROW* handles = nullptr;
  // Skipping two rows already needs the server, so the failure comes before any row could be
  // returned. The count goes from 9 to 0 and no array is allocated.
  EXPECT_EQ(rowset->GetNextRows(0, 2, 1, &got, &handles), E_FAIL);
  EXPECT_EQ(got, 0u);
  EXPECT_EQ(handles, nullptr);
  std::string line = LastDescription();
  EXPECT_EQ(line.rfind("[Vorn OLE DB Provider][IRowset::GetNextRows()]:>> Error fetching data: ", 0), 0u) << line;
  EXPECT_EQ(rowset->GetNextRows(0, 0, 1, &got, &handles), E_FAIL);  // and a block fetch the same
}

TEST_F(OleDbSessionTest, TwoThreadsReadTheirOwnRowsets) {
  std::vector<std::string> inserts = {"CREATE TABLE h (k INTEGER)"};
  for (int i = 0; i < 100; ++i) inserts.push_back("INSERT INTO h VALUES (" + std::to_string(i) + ")");
  inserts.push_back("CREATE TABLE big (k INTEGER)");
  // Joining the 100 rows of h with themselves gives a.k * 100 + b.k, each number from 0 to 9999
  // once. For example 42 and 7 give 4207.
  inserts.push_back("INSERT INTO big SELECT a.k * 100 + b.k FROM h a, h b");
  run(inserts);
  ComPtr<IOpenRowset> session;
  ASSERT_EQ(NewSession(ds_.get(), &session), S_OK);
  // Both threads use the one session but open a rowset each, so their calls interleave on the same
  // connection. A failed ASSERT returns from the lambda only; the totals checked after the join
  // then show it.
  auto reader = [&](int64_t* total, int64_t* sum, bool* ordered) {
    ComPtr<IRowset> rowset;
    ASSERT_EQ(Open(session.get(), u"big", &rowset), S_OK);
    HROW last = 0;
    *ordered = true;
    for (;;) {
      DBCOUNTITEM got = 0;
      HROW* handles = nullptr;
      // Up to 500 rows a call. The rows are processed before hr is looked at, because the call
      // that reports the end may still return some.
      HRESULT hr = rowset->GetNextRows(0, 0, 500, &got, &handles);
      CRowset* rs = Internal<CRowset>(rowset.get());
      for (DBCOUNTITEM i = 0; i < got; ++i) {
        *ordered &= handles[i] == last + 1;
        last = handles[i];
        int32_t k;
        // Column k is the first, so its value is at the start of the row's data. It has to be read
        // before ReleaseRows gives the row up.
        memcpy(&k, rs->m_rows[handles[i] - 1].data.data(), 4);
        *sum += k;
      }
      *total += int64_t(got);
      rowset->ReleaseRows(got, handles, nullptr, nullptr, nullptr);
      CoTaskMemFree(handles);
      if (hr != S_OK) break;
    }
  };
  int64_t total[2] = {0, 0}, sum[2] = {0, 0};
  bool ordered[2] = {false, false};
  // Each thread writes only its own array elements, and they are read after both joins, so they
  // need no lock.
  std::thread one(reader, &total[0], &sum[0], &ordered[0]), two(reader, &total[1], &sum[1], &ordered[1]);
  one.join();
  two.join();
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(total[i], 10000);
    // The sum of 0 to 9999 is 49995000. Together with the row count it shows rows lost, doubled or
    // mixed up between the rowsets.
    EXPECT_EQ(sum[i], 10000LL * 9999 / 2);
    EXPECT_TRUE(ordered[i]);
  }
}

}  // namespace

namespace {

using oledbtest::Binding;

class OleDbGetDataTest : public OleDbSessionTest {
 protected:
  // The first row of `table` and its rowset.
  void OpenFirstRow(const char16_t* table) {
    ASSERT_EQ(NewSession(ds_.get(), &session_), S_OK);
    ASSERT_EQ(Open(session_.get(), table, &rowset_), S_OK) << LastDescription();
    DBCOUNTITEM got = 0;
    HROW* handles = nullptr;
    ASSERT_EQ(rowset_->GetNextRows(0, 0, 2, &got, &handles), S_OK);
    ASSERT_EQ(got, 2u);
    CoTaskMemFree(handles);
    ASSERT_EQ(rowset_->QueryInterface(IID_IAccessor, accessor_.outVoid()), S_OK);
  }
  // Creates an accessor for row data that must succeed; tests that expect a refusal call
  // CreateAccessor themselves.
  HACCESSOR Make(std::vector<DBBINDING> bindings) {
    HACCESSOR h = 0;
    EXPECT_EQ(accessor_->CreateAccessor(DBACCESSOR_ROWDATA, bindings.size(), bindings.data(), 0, &h, nullptr), S_OK);
    return h;
  }
  // Destroyed in reverse order: the accessor interface, then the rowset, then the session it was
  // opened on.
  ComPtr<IOpenRowset> session_;
  ComPtr<IRowset> rowset_;
  ComPtr<IAccessor> accessor_;
};

TEST_F(OleDbGetDataTest, ColumnInformationOfARowset) {
  run({"CREATE TABLE c (I INTEGER, D DECIMAL(10,2), V VARCHAR(20), T TIMESTAMP)",
       "INSERT INTO c VALUES (1, 2.5, 'x', '2024-01-02-03.04.05.000000')",
       "INSERT INTO c VALUES (2, 3.5, 'y', '2024-01-02-03.04.05.000000')"});
  OpenFirstRow(u"c");
  ComPtr<IColumnsInfo> info;
  ASSERT_EQ(rowset_->QueryInterface(IID_IColumnsInfo, info.outVoid()), S_OK);
  DBORDINAL n = 0;
  DBCOLUMNINFO* cols = nullptr;
  OLECHAR* names = nullptr;
  ASSERT_EQ(info->GetColumnInfo(&n, &cols, &names), S_OK);
  ASSERT_EQ(n, 4u);
  struct Expected {
    const char16_t* name;
    DBTYPE type;
    BYTE precision, scale;
    DBLENGTH size;
    DBCOLUMNFLAGS flags;
  };
  // A precision or scale of 255 means it does not apply. Sizes are those of the C types, 19 for
  // DB_NUMERIC and 16 for DBTIMESTAMP, while VARCHAR(20) counts its terminator and gives 21. The
  // flags differ in 0x10, DBCOLUMNFLAGS_ISFIXEDLENGTH, which the decimal and the string lack.
  const Expected expected[] = {{u"I", DBTYPE_I4, 255, 255, 4, 0x78},
                               {u"D", DBTYPE_NUMERIC, 10, 2, 19, 0x68},
                               {u"V", DBTYPE_STR, 255, 255, 21, 0x68},
                               {u"T", DBTYPE_DBTIMESTAMP, 26, 6, 16, 0x78}};
  for (DBORDINAL i = 0; i < 4; ++i) {
    EXPECT_EQ(std::u16string(cols[i].pwszName), expected[i].name);
    // Each name is one letter and a terminator, two units, so name i starts at 2 * i in the shared
    // block.
    EXPECT_EQ(cols[i].pwszName, names + 2 * i);  // back to back
    EXPECT_EQ(cols[i].iOrdinal, i + 1);
    EXPECT_EQ(cols[i].wType, expected[i].type);
    EXPECT_EQ(cols[i].bPrecision, expected[i].precision);
    EXPECT_EQ(cols[i].bScale, expected[i].scale);
    EXPECT_EQ(cols[i].ulColumnSize, expected[i].size);
    EXPECT_EQ(cols[i].dwFlags, expected[i].flags);
    EXPECT_EQ(cols[i].columnid.eKind, DBKIND_NAME);
    EXPECT_EQ(cols[i].columnid.uName.pwszName, cols[i].pwszName);
  }
  // Two allocations in all: the pwszName pointers lead into `names` and are not freed one by one.
  CoTaskMemFree(cols);
  CoTaskMemFree(names);
  EXPECT_EQ(info->GetColumnInfo(&n, nullptr, &names), E_INVALIDARG);
  EXPECT_EQ(LastDescription(),
            "[Vorn OLE DB Provider][IColumnsInfo::GetColumnInfo()]:>> Cannot get columns information..\n");
}

TEST_F(OleDbGetDataTest, ValuesLengthsStatusesAndNulls) {
  run({"CREATE TABLE g (k INTEGER, v VARCHAR(100), n INTEGER)", "INSERT INTO g VALUES (42, 'abc', NULL)",
       "INSERT INTO g VALUES (7, 'abcdefghijkl', NULL)"});
  OpenFirstRow(u"g");
  // Column 1 has its value at 0, column 3 at 16; their lengths are at 256 and 272, their statuses
  // at 264 and 280.
  HACCESSOR h = Make({Binding(1, DBTYPE_I4, 0, 0), Binding(3, DBTYPE_I4, 0, 16)});
  BYTE buffer[512];
  // The 0xAB pattern makes bytes that GetData leaves alone recognizable.
  memset(buffer, 0xAB, sizeof buffer);
  ASSERT_EQ(rowset_->GetData(1, h, buffer), S_OK);
  int32_t value;
  DBLENGTH length;
  DBSTATUS status;
  memcpy(&value, buffer, 4);
  memcpy(&length, buffer + 256, 8);
  memcpy(&status, buffer + 264, 4);
  EXPECT_EQ(value, 42);
  EXPECT_EQ(length, 4u);
  EXPECT_EQ(status, DBSTATUS_S_OK);
  memcpy(&status, buffer + 16 + 264, 4);
  EXPECT_EQ(status, DBSTATUS_S_ISNULL);
  EXPECT_EQ(buffer[16], 0xAB);        // the value untouched
  EXPECT_EQ(buffer[16 + 256], 0xAB);  // and its length

  struct Case {
    HROW row;
    DBLENGTH maxLen;
    const char* text;
    DBSTATUS status;
    DBLENGTH length;
  };
  // cbMaxLen includes the terminator: 10 bytes hold 9 characters of 'abcdefghijkl' and a zero. The
  // length still reports the full 12, which tells the consumer how much it missed.
  const Case cases[] = {{1, 10, "abc", DBSTATUS_S_OK, 3},
                        {2, 10, "abcdefghi", DBSTATUS_S_TRUNCATED, 12},
                        {1, 200, "abc", DBSTATUS_S_OK, 3}};
  for (const Case& c : cases) {
    HACCESSOR t = Make({Binding(2, DBTYPE_STR, c.maxLen, 0)});
    memset(buffer, 0xAB, sizeof buffer);
    ASSERT_EQ(rowset_->GetData(c.row, t, buffer), S_OK);
    EXPECT_STREQ(reinterpret_cast<char*>(buffer), c.text);
    if (c.maxLen == 10) {
      // Byte 10 is the first one beyond a cbMaxLen of 10.
      EXPECT_EQ(buffer[10], 0xAB) << "written past cbMaxLen";
    }
    memcpy(&length, buffer + 256, 8);
    memcpy(&status, buffer + 264, 4);
    EXPECT_EQ(status, c.status) << c.text;
    EXPECT_EQ(length, c.length) << c.text;
  }

  // A refused conversion in some bindings, then in all of them.
  HACCESSOR mixed = Make({Binding(1, DBTYPE_I4, 0, 0), Binding(1, DBTYPE_IUNKNOWN, 8, 32), Binding(2, DBTYPE_STR, 20, 64)});
  // One refused binding of three gives a warning, and the others are still filled. Only when all
  // are refused, as with `none` below, does the call fail.
  ASSERT_EQ(rowset_->GetData(1, mixed, buffer), DB_S_ERRORSOCCURRED);
  memcpy(&status, buffer + 32 + 264, 4);
  EXPECT_EQ(status, DBSTATUS_E_CANTCONVERTVALUE);
  memcpy(&status, buffer + 264, 4);
  EXPECT_EQ(status, DBSTATUS_S_OK);
  HACCESSOR none = Make({Binding(1, DBTYPE_IUNKNOWN, 8, 0), Binding(2, DBTYPE_IUNKNOWN, 8, 32),
                         Binding(1, DBTYPE_IUNKNOWN, 8, 64)});
  EXPECT_EQ(rowset_->GetData(1, none, buffer), DB_E_ERRORSOCCURRED);
  std::string line = LastDescription();
  EXPECT_EQ(line.rfind("[Vorn OLE DB Provider][IRowset::GetData()]:>> IRowset::GetData()- data conversion error:", 0), 0u)
      << line;

  // Handle errors write nothing.
  memset(buffer, 0xAB, sizeof buffer);
  EXPECT_EQ(rowset_->GetData(0, h, buffer), DB_E_BADROWHANDLE);
  EXPECT_EQ(rowset_->GetData(1, 0, buffer), DB_E_BADACCESSORHANDLE);
  HROW one = 1;
  // The only reference to row 1 goes, so its handle is bad from here on.
  rowset_->ReleaseRows(1, &one, nullptr, nullptr, nullptr);
  EXPECT_EQ(rowset_->GetData(1, h, buffer), DB_E_BADROWHANDLE);
  EXPECT_EQ(buffer[0], 0xAB);
}

TEST_F(OleDbGetDataTest, AccessorsAndTheirChecks) {
  OpenFirstRow(u"t");  // 3 columns
  // Table t has ordinals 1 to 3, so 4 lies past the end, and 0, the bookmark column, is refused as
  // well.
  DBBINDING three[] = {Binding(1, DBTYPE_I4, 0, 0), Binding(4, DBTYPE_I4, 0, 0), Binding(0, DBTYPE_I4, 0, 0)};
  DBBINDSTATUS statuses[3];
  HACCESSOR h = 99;
  // One bad binding is enough to refuse the accessor and set the handle to 0, but the statuses
  // still judge each binding separately.
  EXPECT_EQ(accessor_->CreateAccessor(DBACCESSOR_ROWDATA, 3, three, 0, &h, statuses), DB_E_ERRORSOCCURRED);
  EXPECT_EQ(h, 0u);
  EXPECT_EQ(statuses[0], DBBINDSTATUS_OK);
  EXPECT_EQ(statuses[1], DBBINDSTATUS_BADORDINAL);
  EXPECT_EQ(statuses[2], DBBINDSTATUS_BADORDINAL);
  EXPECT_EQ(LastDescription(), "[Vorn OLE DB Provider][IAccessor::CreateAccessor()]:>> Cannot create accessor.\n");

  struct Check {
    DBTYPE type;
    DBMEMOWNER owner;
    DBBINDSTATUS status;
  };
  // Provider-owned memory is refused for a plain integer, BYREF is accepted alone but not combined
  // with ARRAY, and DBTYPE_EMPTY is no type to bind to.
  const Check checks[] = {{DBTYPE_I4, DBMEMOWNER_PROVIDEROWNED, DBBINDSTATUS_BADBINDINFO},
                          {DBTYPE_WSTR | DBTYPE_BYREF, DBMEMOWNER_CLIENTOWNED, DBBINDSTATUS_OK},
                          {DBTYPE_I4 | DBTYPE_BYREF | DBTYPE_ARRAY, DBMEMOWNER_CLIENTOWNED, DBBINDSTATUS_BADBINDINFO},
                          {DBTYPE_EMPTY, DBMEMOWNER_CLIENTOWNED, DBBINDSTATUS_BADBINDINFO}};
  for (const Check& c : checks) {
    DBBINDING b = Binding(1, c.type, 0, 0);
    b.dwMemOwner = c.owner;
    DBBINDSTATUS s = 99;
    accessor_->CreateAccessor(DBACCESSOR_ROWDATA, 1, &b, 0, &h, &s);
    EXPECT_EQ(s, c.status) << c.type;
  }
  // An accessor's handle is its place in m_accessors plus 1. The size is taken here because a
  // check above has already created one.
  size_t before = Internal<CRowset>(rowset_.get())->m_accessors.size();
  HACCESSOR a = Make({Binding(1, DBTYPE_I4, 0, 0)}), b = Make({Binding(2, DBTYPE_STR, 30, 0)}),
            c = Make({Binding(3, DBTYPE_STR, 30, 0)});
  EXPECT_EQ(a, before + 1);
  EXPECT_EQ(b, before + 2);
  EXPECT_EQ(c, before + 3);
  DBREFCOUNT count = 9;
  // The released accessor keeps its place, so the handles a and c stay valid.
  EXPECT_EQ(accessor_->ReleaseAccessor(b, &count), S_OK);
  EXPECT_EQ(count, 0u);
  BYTE buffer[512];
  EXPECT_EQ(rowset_->GetData(1, a, buffer), S_OK);
  EXPECT_EQ(rowset_->GetData(1, c, buffer), S_OK);
  EXPECT_EQ(accessor_->AddRefAccessor(b, &count), S_OK);  // counts again, stays unusable
  EXPECT_EQ(count, 1u);
  DBACCESSORFLAGS flags;
  DBCOUNTITEM n;
  DBBINDING* got = nullptr;
  EXPECT_EQ(accessor_->GetBindings(b, &flags, &n, &got), DB_E_BADACCESSORHANDLE);
  EXPECT_EQ(rowset_->GetData(1, b, buffer), DB_E_BADACCESSORHANDLE);
  EXPECT_EQ(accessor_->GetBindings(0, &flags, &n, &got), DB_E_BADACCESSORHANDLE);
  ASSERT_EQ(accessor_->GetBindings(c, &flags, &n, &got), S_OK);
  EXPECT_EQ(n, 1u);
  EXPECT_EQ(got[0].iOrdinal, 3u);
  // GetBindings allocates the array and the consumer frees it.
  CoTaskMemFree(got);
  HACCESSOR empty = 0;
  EXPECT_EQ(accessor_->CreateAccessor(DBACCESSOR_ROWDATA, 0, nullptr, 0, &empty, nullptr), S_OK);
  EXPECT_NE(empty, 0u);
  // Without bindings nothing is written, so even a null buffer is accepted.
  EXPECT_EQ(rowset_->GetData(1, empty, nullptr), S_OK);  // a null accessor
}

TEST_F(OleDbGetDataTest, ColumnNamesMapToTheColumnOfThatName) {
  run({"CREATE TABLE m (A INTEGER, AB INTEGER, B INTEGER)", "INSERT INTO m VALUES (1, 2, 3)",
       "INSERT INTO m VALUES (4, 5, 6)"});
  OpenFirstRow(u"m");
  ComPtr<IColumnsInfo> info;
  ASSERT_EQ(rowset_->QueryInterface(IID_IColumnsInfo, info.outVoid()), S_OK);
  DBID ids[3] = {};
  // AB ends in the name of another column, B, and starts with that of A, so a match on part of a
  // name would give a wrong ordinal.
  const char16_t* names[] = {u"AB", u"A", u"C"};
  for (int i = 0; i < 3; ++i) {
    ids[i].eKind = DBKIND_NAME;
    ids[i].uName.pwszName = const_cast<LPOLESTR>(names[i]);
  }
  DBORDINAL out[3];
  // C does not exist, but two of the three names were found, so this is a warning and only C gets
  // DB_INVALIDCOLUMN.
  EXPECT_EQ(info->MapColumnIDs(3, ids, out), DB_S_ERRORSOCCURRED);
  EXPECT_EQ(out[0], 2u);  // AB itself, not B within it
  EXPECT_EQ(out[1], 1u);
  EXPECT_EQ(out[2], DB_INVALIDCOLUMN);
  ids[0].eKind = DBKIND_GUID_NAME;
  // An ID of GUID and name is not matched even though its name exists; as it is the only one asked
  // for, the call fails.
  EXPECT_EQ(info->MapColumnIDs(1, ids, out), DB_E_ERRORSOCCURRED);
  EXPECT_EQ(info->MapColumnIDs(3, ids, nullptr), S_OK);
}

}  // namespace
