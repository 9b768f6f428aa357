// The provider's tests against a real corvaned: a server of the e2e harness
// with a table t of 8 rows, a data source of the provider logged in as DBA,
// and helpers for properties, the objects behind interfaces and the last
// error record.
#pragma once

#include "client/oledb/tests/oledb_test_util.h"
#include "server/comm/tests/e2e/e2e_server.h"

namespace oledbtest {

// The property owns the BSTR allocated here, so the caller has to VariantClear vValue once
// SetProperties has read it. dwOptions stays 0, which is DBPROPOPTIONS_REQUIRED.
inline DBPROP TextProp(DBPROPID id, const std::u16string& text) {
  DBPROP p{};
  p.dwPropertyID = id;
  p.vValue.vt = VT_BSTR;
  p.vValue.bstrVal = SysAllocStringLen(text.data(), UINT(text.size()));
  return p;
}

inline DBPROP IntProp(DBPROPID id, LONG v, DBPROPOPTIONS options = DBPROPOPTIONS_REQUIRED) {
  DBPROP p{};
  p.dwPropertyID = id;
  p.dwOptions = options;
  p.vValue.vt = VT_I4;
  p.vValue.lVal = v;
  return p;
}

inline DBPROP BoolProp(DBPROPID id, bool v, DBPROPOPTIONS options) {
  DBPROP p{};
  p.dwPropertyID = id;
  p.dwOptions = options;
  p.vValue.vt = VT_BOOL;
  // VARIANT_TRUE is -1, so a plain bool of 1 must not be stored.
  p.vValue.boolVal = v ? VARIANT_TRUE : VARIANT_FALSE;
  return p;
}

// A binding of value, length (at + 256) and status (at + 264).
inline DBBINDING Binding(DBORDINAL ordinal, DBTYPE type, DBLENGTH maxLen, DBBYTEOFFSET at, DBPART part = DBPART_VALUE |
                                                                                              DBPART_LENGTH |
                                                                                              DBPART_STATUS) {
  DBBINDING b{};
  b.iOrdinal = ordinal;
  b.wType = type;
  b.cbMaxLen = maxLen;
  b.obValue = at;
  // A binding at 16 has its length at 272 and its status at 280. Bindings 16 bytes apart can share
  // one buffer as long as their values end below offset 256.
  b.obLength = at + 256;
  b.obStatus = at + 264;
  b.dwPart = part;
  b.dwMemOwner = DBMEMOWNER_CLIENTOWNED;
  return b;
}

// The object of the provider behind any of its interfaces. The cast is unchecked: T must be the
// object's real class. The reference is released at once, so the pointer is borrowed and lives
// only as long as the caller's ComPtr.
template <class T>
T* Internal(IUnknown* unknown) {
  IUnknown* self = nullptr;
  unknown->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&self));
  self->Release();
  return static_cast<T*>(static_cast<CBaseObj*>(self));
}


// A data source of the provider on connection CORVANE, database corvane,
// initialized; and a session of it.
inline ComPtr<IDBInitialize> NewDataSource(const std::u16string& password, const std::u16string& user = u"DBA") {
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

// The rows `query` gives on a client-library session of the test's own.
inline int64_t RowCount(const std::string& query) {
  engapica ca{};
  NETINFO net{};
  EXPECT_GE(SessionLogin(&ca, "DBA", "", "corvane", "CORVANE", 10, &net), 0) << ca.szMessage;
  int32_t q = EngApiCommand(&ca, query.c_str());
  EXPECT_GT(q, 0) << query << ": " << ca.szError;
  int64_t total = -1;
  sqlda* area = nullptr;
  int64_t block = 0;
  if (q > 0 && DescribeResultSet(uint32_t(q), &ca, 0, &area, &block) >= 0) {
    total = 0;
    // The rows of a block are added before its 100 ends the loop, so a last, partly filled block
    // counts too.
    for (int32_t rc = 0; rc != 100;) {
      rc = EngApiFetch(&ca, uint32_t(q), area, 0, 0, uint32_t(block));
      if (rc < 0) break;
      total += area->sqlrows;
    }
    DescribeResultSetFree(area);
    EngApiQend(&ca, uint32_t(q));
  }
  EngApiLogout(&ca);
  return total;
}

inline HRESULT NewSession(IDBInitialize* ds, ComPtr<IOpenRowset>* session) {
  ComPtr<IDBCreateSession> create;
  ds->QueryInterface(IID_IDBCreateSession, create.outVoid());
  return create->CreateSession(nullptr, IID_IOpenRowset, reinterpret_cast<IUnknown**>(session->out()));
}

class ServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    ASSERT_TRUE(server_.start(&why)) << why;
    corvane_ = std::make_unique<EnvScope>("CORVANE", folder_.corvaneVariable().c_str());
    // Follows the change of CORVANE, so that no configuration cached for an earlier test's server
    // is used.
    CliConfigCacheReset();
    run({"CREATE TABLE t (a INTEGER, d DATE, v VARCHAR(20))"});
    for (int i = 1; i <= 8; ++i)
      run({"INSERT INTO t VALUES (" + std::to_string(i) + ", '2024-02-29', 'row" + std::to_string(i) + "')"});
    ds_ = NewDataSource(u"");
  }
  void TearDown() override {
    // Released here while the server and the environment variable still exist.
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
    // The rowsets under test read on other sessions, so the changes must be committed before the
    // logout.
    EngApiCommit(&ca);
    EngApiLogout(&ca);
  }
  // These members let tests outside namespace oledbtest call the helpers unqualified.
  ComPtr<IDBInitialize> NewDataSource(const std::u16string& password, const std::u16string& user = u"DBA") {
    return oledbtest::NewDataSource(password, user);
  }
  HRESULT NewSession(IDBInitialize* ds, ComPtr<IOpenRowset>* session) { return oledbtest::NewSession(ds, session); }
  int64_t RowCount(const std::string& query) { return oledbtest::RowCount(query); }
  // Opens `table` by name. The sets, if given, carry the rowset properties, and the HRESULT is
  // returned unchecked so that tests can expect failures.
  HRESULT Open(IOpenRowset* session, const char16_t* table, ComPtr<IRowset>* rowset, ULONG nSets = 0,
               DBPROPSET* sets = nullptr) {
    DBID id{};
    id.eKind = DBKIND_NAME;
    id.uName.pwszName = const_cast<LPOLESTR>(table);
    return session->OpenRowset(nullptr, &id, nullptr, IID_IRowset, nSets, sets,
                               reinterpret_cast<IUnknown**>(rowset->out()));
  }
  // The order matters: server_ is built on folder_, and destruction runs backwards, so the data
  // source goes first and the folder last.
  e2e::ServerFolder folder_;
  e2e::Server server_{folder_};
  std::unique_ptr<EnvScope> corvane_;
  oledbtest::InProcessServices services_;
  ComPtr<IDBInitialize> ds_;
};

}  // namespace oledbtest
