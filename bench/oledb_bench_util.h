// The provider's benchmarks against a real corvaned: the service classes in
// the process's class table, a server of the e2e harness with CORVANE set,
// client-library statements of the bench's own, and a logged-in session.
#pragma once

#include <string>
#include <vector>

#include "client/oledb/oledbprovider.h"
#include "platform/oledb/testing/inprocess_services.h"
#include "server/comm/tests/e2e/e2e_server.h"

namespace oledbbench {

// A started server, CORVANE naming it, the services registered; `why` says
// what failed when `ok` is false.
struct Server {
  e2e::ServerFolder folder;
  e2e::Server server{folder};
  oledbtest::InProcessServices services;
  std::string why;
  bool ok = false;
  Server() {
    if (!server.start(&why)) return;
    setenv("CORVANE", folder.corvaneVariable().c_str(), 1);
    ok = true;
  }
  // Statements on a session of the bench's own, committed at the end.
  bool run(const std::vector<std::string>& statements) {
    engapica ca{};
    NETINFO net{};
    if (SessionLogin(&ca, "DBA", "", "corvane", "CORVANE", 10, &net) < 0) {
      why = std::string("login: ") + ca.szMessage + ca.szError;
      return ok = false;
    }
    for (const std::string& s : statements) {
      int32_t q = EngApiCommand(&ca, s.c_str());
      if (q < 0) {
        why = s.substr(0, 60) + ": " + ca.szMessage + ca.szError;
        ok = false;
        break;
      }
      if (q > 0) EngApiQend(&ca, uint32_t(q));
    }
    EngApiCommit(&ca);
    EngApiLogout(&ca);
    return ok;
  }
};

// A data source initialized as DBA and one session of it.
struct Session {
  ComPtr<IDBInitialize> ds;
  ComPtr<IOpenRowset> session;
  Session() {
    ComPtr<IClassFactory> factory;
    ProviderGetClassObject(CLSID_VornProv, IID_IClassFactory, factory.outVoid());
    factory->CreateInstance(nullptr, IID_IDBInitialize, ds.outVoid());
    ComPtr<IDBProperties> props;
    ds->QueryInterface(IID_IDBProperties, props.outVoid());
    DBPROP p[3] = {};
    const std::u16string texts[] = {u"CORVANE", u"corvane", u"DBA"};
    const DBPROPID ids[] = {DBPROP_INIT_LOCATION, DBPROP_INIT_DATASOURCE, DBPROP_AUTH_USERID};
    for (int i = 0; i < 3; ++i) {
      p[i].dwPropertyID = ids[i];
      p[i].vValue.vt = VT_BSTR;
      p[i].vValue.bstrVal = SysAllocString(texts[i].c_str());
    }
    DBPROPSET set{p, 3, DBPROPSET_DBINIT};
    props->SetProperties(1, &set);
    for (DBPROP& x : p) VariantClear(&x.vValue);
    ds->Initialize();
    ComPtr<IDBCreateSession> create;
    ds->QueryInterface(IID_IDBCreateSession, create.outVoid());
    create->CreateSession(nullptr, IID_IOpenRowset, reinterpret_cast<IUnknown**>(session.out()));
  }
};

// A described area of query `q` with buffers for `rows` rows, the block a
// caller fetches whatever the server suggested; DescribeResultSetFree frees it.
inline sqlda* BlockArea(engapica* ca, uint32_t q, int32_t rows) {
  int32_t n = ca->nColumns;
  auto* area = static_cast<sqlda*>(CliMemAlloc(int32_t(SQLDASIZE(n + 1))));
  memset(static_cast<void*>(area), 0, SQLDASIZE(n + 1));
  area->sqln = area->sqld = n;
  EngApiDescribeColumns(ca, q, area);
  for (int32_t c = 0; c < n; ++c) {
    area->sqlvar[c].sqldata = CliMemAlloc(rows * std::max(1, FetchValueSize(area->sqlvar[c])));
    area->sqlvar[c].sqlind = static_cast<int32_t*>(CliMemAlloc(rows * int32_t(sizeof(int32_t))));
  }
  return area;
}

inline DBBINDING Bind(DBORDINAL ordinal, DBTYPE type, DBLENGTH maxLen, DBBYTEOFFSET at) {
  DBBINDING b{};
  b.iOrdinal = ordinal;
  b.wType = type;
  b.cbMaxLen = maxLen;
  b.obValue = at;
  b.dwPart = DBPART_VALUE;
  b.dwMemOwner = DBMEMOWNER_CLIENTOWNED;
  return b;
}

}  // namespace oledbbench
