// Sessions and OpenRowset rowsets against a real corvaned: logins of their
// own, table references, the row limit, handles, restart, stored rows.
#include <locale.h>
#include <signal.h>

#include <thread>

#include "client/oledb/tests/oledb_test_util.h"
#include "server/comm/tests/e2e/e2e_server.h"

namespace {

DBPROP TextProp(DBPROPID id, const std::u16string& text) {
  DBPROP p{};
  p.dwPropertyID = id;
  p.vValue.vt = VT_BSTR;
  p.vValue.bstrVal = SysAllocStringLen(text.data(), UINT(text.size()));
  return p;
}

DBPROP IntProp(DBPROPID id, LONG v, DBPROPOPTIONS options = DBPROPOPTIONS_REQUIRED) {
  DBPROP p{};
  p.dwPropertyID = id;
  p.dwOptions = options;
  p.vValue.vt = VT_I4;
  p.vValue.lVal = v;
  return p;
}

DBPROP BoolProp(DBPROPID id, bool v, DBPROPOPTIONS options) {
  DBPROP p{};
  p.dwPropertyID = id;
  p.dwOptions = options;
  p.vValue.vt = VT_BOOL;
  p.vValue.boolVal = v ? VARIANT_TRUE : VARIANT_FALSE;
  return p;
}

template <class T>
T* Internal(IUnknown* unknown) {
  IUnknown* self = nullptr;
  unknown->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&self));
  self->Release();
  return static_cast<T*>(static_cast<CBaseObj*>(self));
}

std::string LastDescription() {
  ComPtr<IErrorInfo> info;
  if (GetErrorInfo(0, info.out()) != S_OK) return "<none>";
  ComPtr<IErrorRecords> records;
  if (FAILED(info->QueryInterface(IID_IErrorRecords, records.outVoid()))) return "<plain>";
  ULONG n = 0;
  records->GetRecordCount(&n);
  ComPtr<IErrorInfo> last;
  if (n == 0 || FAILED(records->GetErrorInfo(n - 1, 0, last.out()))) return "<empty>";
  BSTR b = nullptr;
  last->GetDescription(&b);
  std::string s = AfxUtf8FromBstr(b).str();
  SysFreeString(b);
  return s;
}

class OleDbSessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    ASSERT_TRUE(server_.start(&why)) << why;
    corvane_ = std::make_unique<EnvScope>("CORVANE", folder_.corvaneVariable().c_str());
    CliConfigCacheReset();
    run({"CREATE TABLE t (a INTEGER, d DATE, v VARCHAR(20))"});
    for (int i = 1; i <= 8; ++i)
      run({"INSERT INTO t VALUES (" + std::to_string(i) + ", '2024-02-29', 'row" + std::to_string(i) + "')"});
    ds_ = NewDataSource(u"");
  }
  void TearDown() override {
    ds_ = ComPtr<IDBInitialize>();
    CliConfigCacheReset();
  }
  // Statements on a client-library session of the test's own, committed.
  void run(const std::vector<std::string>& statements) {
    engapica ca{};
    NETINFO net{};
    ASSERT_GE(SessionLogin(&ca, "DBA", "", "corvane", "CORVANE", 10, &net), 0) << ca.szMessage;
    for (const std::string& s : statements) {
      int32_t q = EngApiCommand(&ca, s.c_str());
      ASSERT_GE(q, 0) << s << ": " << ca.szMessage << ca.szError << " " << ca.szSQLState;
      if (q > 0) EngApiQend(&ca, uint32_t(q));
    }
    EngApiCommit(&ca);
    EngApiLogout(&ca);
  }
  ComPtr<IDBInitialize> NewDataSource(const std::u16string& password, const std::u16string& user = u"DBA") {
    ComPtr<IClassFactory> factory;
    EXPECT_EQ(ProviderGetClassObject(CLSID_VornProv, IID_IClassFactory, factory.outVoid()), S_OK);
    ComPtr<IDBInitialize> ds;
    EXPECT_EQ(factory->CreateInstance(nullptr, IID_IDBInitialize, ds.outVoid()), S_OK);
    ComPtr<IDBProperties> props;
    ds->QueryInterface(IID_IDBProperties, props.outVoid());
    DBPROP p[] = {TextProp(DBPROP_INIT_LOCATION, u"CORVANE"), TextProp(DBPROP_INIT_DATASOURCE, u"corvane"),
                  TextProp(DBPROP_AUTH_USERID, user), TextProp(DBPROP_AUTH_PASSWORD, password)};
    DBPROPSET set{p, 4, DBPROPSET_DBINIT};
    EXPECT_EQ(props->SetProperties(1, &set), S_OK);
    for (DBPROP& x : p) VariantClear(&x.vValue);
    EXPECT_EQ(ds->Initialize(), S_OK);
    return ds;
  }
  HRESULT NewSession(IDBInitialize* ds, ComPtr<IOpenRowset>* session) {
    ComPtr<IDBCreateSession> create;
    ds->QueryInterface(IID_IDBCreateSession, create.outVoid());
    return create->CreateSession(nullptr, IID_IOpenRowset, reinterpret_cast<IUnknown**>(session->out()));
  }
  HRESULT Open(IOpenRowset* session, const char16_t* table, ComPtr<IRowset>* rowset, ULONG nSets = 0,
               DBPROPSET* sets = nullptr) {
    DBID id{};
    id.eKind = DBKIND_NAME;
    id.uName.pwszName = const_cast<LPOLESTR>(table);
    return session->OpenRowset(nullptr, &id, nullptr, IID_IRowset, nSets, sets,
                               reinterpret_cast<IUnknown**>(rowset->out()));
  }
  e2e::ServerFolder folder_;
  e2e::Server server_{folder_};
  std::unique_ptr<EnvScope> corvane_;
  oledbtest::InProcessServices services_;
  ComPtr<IDBInitialize> ds_;
};

TEST_F(OleDbSessionTest, SessionsLogInOnTheirOwn) {
  ComPtr<IOpenRowset> a, b;
  ASSERT_EQ(NewSession(ds_.get(), &a), S_OK) << LastDescription();
  ASSERT_EQ(NewSession(ds_.get(), &b), S_OK);
  CDBSession* sa = Internal<CDBSession>(a.get());
  CDBSession* sb = Internal<CDBSession>(b.get());
  EXPECT_NE(sa->m_ca.Receipt, sb->m_ca.Receipt);
  CDataSource* ds = Internal<CDataSource>(ds_.get());
  EXPECT_EQ(ds->m_iOpenSessions.load(), 2);
  EXPECT_EQ(ds_->Uninitialize(), DB_E_OBJECTOPEN);
  EXPECT_EQ(LastDescription(), "[Vorn OLE DB Provider][IDBInitialize::Uninitialize()]:>> Object(s) still open.\n");
  a = ComPtr<IOpenRowset>();  // logs out its own server session only
  EXPECT_EQ(ds->m_iOpenSessions.load(), 1);
  ComPtr<IRowset> rowset;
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
  EXPECT_NE(std::u16string(sets[0].rgProperties[0].vValue.bstrVal), u"##.##.####");
  FreePropertySets(&n, &sets);
}

TEST_F(OleDbSessionTest, AWrongPasswordFailsWithTheServersText) {
  ComPtr<IDBInitialize> bad = NewDataSource(u"not the password");
  ComPtr<IOpenRowset> s;
  EXPECT_EQ(NewSession(bad.get(), &s), E_FAIL);
  std::string line = LastDescription();
  EXPECT_EQ(line.rfind("[Vorn OLE DB Provider][IDBCreateSession::CreateSession()]:>> ", 0), 0u) << line;
  EXPECT_GT(line.size(), 64u) << line;  // the server's text follows
  EXPECT_EQ(Internal<CDataSource>(bad.get())->m_iOpenSessions.load(), 0);
}

// A user name of 20 characters of two bytes each in UTF-8: converted whole.
TEST_F(OleDbSessionTest, ANonAsciiUserLogsIn) {
  ASSERT_NE(setlocale(LC_CTYPE, "C.UTF-8"), nullptr);
  const char* name = "ÄÖÜäöüßÉÈÊàáâãåçñøæé";
  run({std::string("CREATE AUTHORIZATION \"") + name + "\" /\"Pw-12345x\""});
  ComPtr<IDBInitialize> ds = NewDataSource(u"Pw-12345x", u"ÄÖÜäöüßÉÈÊàáâãåçñøæé");
  ComPtr<IOpenRowset> session;
  EXPECT_EQ(NewSession(ds.get(), &session), S_OK) << LastDescription();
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
  EXPECT_EQ(session->OpenRowset(nullptr, &id, nullptr, IID_IRowset, 0, nullptr, nullptr), S_OK);
  DBID guidId{};
  guidId.eKind = DBKIND_GUID;
  IUnknown* none = nullptr;
  EXPECT_EQ(session->OpenRowset(nullptr, &guidId, nullptr, IID_IRowset, 0, nullptr, &none), DB_E_NOTABLE);
  EXPECT_EQ(LastDescription(), "[IOpenRowset::OpenRowset()] Vorn OLE DB Provider:>> Cannot open rowset.\n");
  ComPtr<IRowset> rowset;
  for (const char16_t* bad : {u"t x", u"t;drop table t", u"s.t.u", u"\"open", u"1t", u"", u"t--"})
    EXPECT_EQ(Open(session.get(), bad, &rowset), DB_E_NOTABLE);
  for (const char16_t* good : {u"\"S\".\"T\"", u"s.t", u"T"}) {
    EXPECT_EQ(Open(session.get(), good, &rowset), S_OK) << LastDescription();
    EXPECT_TRUE(rowset);
  }
  EXPECT_TRUE(IsTableReference("\"a\"\"b\".c_$#9"));
  EXPECT_FALSE(IsTableReference("a .b"));
}

TEST_F(OleDbSessionTest, RowLimitAndRequiredProperties) {
  ComPtr<IOpenRowset> session;
  ASSERT_EQ(NewSession(ds_.get(), &session), S_OK);
  DBPROP limit = IntProp(DBPROP_MAXROWS, 5);
  DBPROPSET set{&limit, 1, DBPROPSET_ROWSET};
  ComPtr<IRowset> rowset;
  ASSERT_EQ(Open(session.get(), u"t", &rowset, 1, &set), S_OK);
  DBCOUNTITEM got = 0;
  HROW* handles = nullptr;
  EXPECT_EQ(rowset->GetNextRows(0, 0, 3, &got, &handles), S_OK);
  EXPECT_EQ(got, 3u);
  EXPECT_EQ(handles[0], 1u);
  EXPECT_EQ(handles[2], 3u);
  CoTaskMemFree(handles);
  handles = nullptr;
  EXPECT_EQ(rowset->GetNextRows(0, 0, 3, &got, &handles), DB_S_ENDOFROWSET);  // reaches the fifth
  EXPECT_EQ(got, 2u);
  EXPECT_EQ(handles[1], 5u);
  CoTaskMemFree(handles);
  handles = nullptr;
  EXPECT_EQ(rowset->GetNextRows(0, 0, 3, &got, &handles), DB_S_ENDOFROWSET);
  EXPECT_EQ(got, 0u);
  EXPECT_EQ(handles, nullptr);
  // The session's store keeps the limit.
  ComPtr<ISessionProperties> sp;
  session->QueryInterface(IID_ISessionProperties, sp.outVoid());
  EXPECT_EQ(Internal<CDBSession>(session.get())->m_prop.find(DBPROP_MAXROWS)->integer, 5);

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
  DBCOUNTITEM got = 7;
  HROW* handles = nullptr;
  EXPECT_EQ(rowset->GetNextRows(0, 0, 0, &got, &handles), S_OK);
  EXPECT_EQ(got, 0u);
  EXPECT_EQ(handles, nullptr);
  EXPECT_EQ(rowset->GetNextRows(0, 0, -1, &got, &handles), DB_E_CANTFETCHBACKWARDS);
  EXPECT_EQ(rowset->GetNextRows(0, -1, 1, &got, &handles), DB_E_CANTSCROLLBACKWARDS);
  HROW mine[8];
  HROW* into = mine;
  EXPECT_EQ(rowset->GetNextRows(0, 0, 2, &got, &into), S_OK);
  EXPECT_EQ(into, mine);  // the consumer's array
  EXPECT_EQ(mine[0], 1u);
  EXPECT_EQ(mine[1], 2u);
  EXPECT_EQ(rowset->GetNextRows(0, 1, 1, &got, &into), S_OK);  // row 3 skipped, no handle
  EXPECT_EQ(mine[0], 3u);
  EXPECT_EQ(rowset->GetNextRows(0, 10, 1, &got, &into), DB_S_ENDOFROWSET);  // past the end
  EXPECT_EQ(got, 0u);

  // Release twice, AddRef with a bad handle.
  DBREFCOUNT counts[2];
  DBROWSTATUS statuses[2];
  HROW one = 1;
  EXPECT_EQ(rowset->ReleaseRows(1, &one, nullptr, counts, statuses), S_OK);
  EXPECT_EQ(counts[0], 0u);
  EXPECT_EQ(rowset->ReleaseRows(1, &one, nullptr, counts, statuses), DB_E_ERRORSOCCURRED);
  EXPECT_EQ(statuses[0], DBROWSTATUS_E_INVALID);
  HROW pair[] = {2, 99};
  EXPECT_EQ(rowset->AddRefRows(2, pair, nullptr, nullptr), E_INVALIDARG);
  EXPECT_EQ(Internal<CRowset>(rowset.get())->m_rows[1].refCount, 2);

  // Restart: the numbering goes on, the old handles are gone.
  EXPECT_EQ(rowset->RestartPosition(0), S_OK) << LastDescription();
  EXPECT_EQ(rowset->GetNextRows(0, 0, 1, &got, &into), S_OK);
  EXPECT_EQ(mine[0], 4u);  // three rows were numbered before
  HROW two = 2;
  EXPECT_EQ(rowset->ReleaseRows(1, &two, nullptr, counts, statuses), DB_E_ERRORSOCCURRED);
  EXPECT_EQ(statuses[0], DBROWSTATUS_E_INVALID);

  ComPtr<IRowsetInfo> info;
  ASSERT_EQ(rowset->QueryInterface(IID_IRowsetInfo, info.outVoid()), S_OK);
  IUnknown* spec = nullptr;
  EXPECT_EQ(info->GetSpecification(IID_IUnknown, &spec), S_OK);
  IUnknown* sessionUnknown = nullptr;
  session->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&sessionUnknown));
  EXPECT_EQ(spec, sessionUnknown);
  spec->Release();
  sessionUnknown->Release();
  IUnknown* referenced = reinterpret_cast<IUnknown*>(1);
  EXPECT_EQ(info->GetReferencedRowset(0, IID_IRowset, &referenced), DB_E_BADORDINAL);
  EXPECT_EQ(referenced, nullptr);
  ComPtr<IRowsetIdentity> identity;
  ASSERT_EQ(rowset->QueryInterface(IID_IRowsetIdentity, identity.outVoid()), S_OK);
  EXPECT_EQ(identity->IsSameRow(7, 7), S_OK);
  EXPECT_EQ(identity->IsSameRow(7, 8), S_FALSE);
}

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
  CoTaskMemFree(handles);
  const RowRecord& row = Internal<CRowset>(rowset.get())->m_rows[0];
  ASSERT_EQ(row.columns, 4);
  DBDATE d;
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
  EXPECT_EQ(n.val[0] | n.val[1] << 8, 12345);
  EXPECT_EQ(row.indicators[3], -1);
}

TEST_F(OleDbSessionTest, ARowsetEndsItsQueryAfterAnInsert) {
  ComPtr<IOpenRowset> session;
  ASSERT_EQ(NewSession(ds_.get(), &session), S_OK);
  ComPtr<IRowset> rowset;
  ASSERT_EQ(Open(session.get(), u"t", &rowset), S_OK);
  CDBSession* s = Internal<CDBSession>(session.get());
  {
    CMTLockHeld held(s->m_callLock);
    ASSERT_GE(EngApiCommand(&s->m_ca, "INSERT INTO t VALUES (9, '2024-03-01', 'row9')"), 0);
    EXPECT_LE(s->m_ca.nColumns, 0);  // a statement without columns ran on the session
  }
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
  server_.stop(SIGKILL, 10);  // the connection is lost
  DBCOUNTITEM got = 9;
  HROW* handles = nullptr;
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
  inserts.push_back("INSERT INTO big SELECT a.k * 100 + b.k FROM h a, h b");
  run(inserts);
  ComPtr<IOpenRowset> session;
  ASSERT_EQ(NewSession(ds_.get(), &session), S_OK);
  auto reader = [&](int64_t* total, int64_t* sum, bool* ordered) {
    ComPtr<IRowset> rowset;
    ASSERT_EQ(Open(session.get(), u"big", &rowset), S_OK);
    HROW last = 0;
    *ordered = true;
    for (;;) {
      DBCOUNTITEM got = 0;
      HROW* handles = nullptr;
      HRESULT hr = rowset->GetNextRows(0, 0, 500, &got, &handles);
      CRowset* rs = Internal<CRowset>(rowset.get());
      for (DBCOUNTITEM i = 0; i < got; ++i) {
        *ordered &= handles[i] == last + 1;
        last = handles[i];
        int32_t k;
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
  std::thread one(reader, &total[0], &sum[0], &ordered[0]), two(reader, &total[1], &sum[1], &ordered[1]);
  one.join();
  two.join();
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(total[i], 10000);
    EXPECT_EQ(sum[i], 10000LL * 9999 / 2);
    EXPECT_TRUE(ordered[i]);
  }
}

}  // namespace
