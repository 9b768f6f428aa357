// The OLE DB road as a consumer meets it: the provider registered into a
// registry of the bench's own and created by ProgID through the class root,
// against the client library called directly, the same corvaned of the e2e
// harness in the same run.
//
// BM_OleDbConnect: create the data source, set its DBINIT texts, Initialize,
// CreateSession, release all; against EngApiLogin + EngApiLogout.
// BM_OleDbOneRowSelect: a command's Execute of a one-row SELECT, GetNextRows,
// GetData of its columns as text; against EngApiCommand, describe, fetch,
// the values as text, EngApiQend.
// BM_CorvoledbScan: corvoledb -e "SELECT * FROM big" over 1,000,000 rows of
// five columns (its loop: GetNextRows blocks of 1,000, GetData of every column
// as text, one line a row), the whole process's wall time; against the
// client library in process fetching blocks of 1,000 and writing the same
// lines.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "client/library/engapi.h"
#include "platform/afx/afxstr.h"
#include "platform/com/comimpl.h"
#include "platform/oledb/oledbiface.h"
#include "server/comm/tests/e2e/e2e_server.h"

namespace {

// The setup SQL spells this 1000 out again in a.k * 1000 + c.k, so the two must change together:
// with a larger kSide, i would repeat in big.
constexpr int kSide = 1000;  // kSide * kSide rows

// Construction does the whole setup. Any step that fails leaves ok false with its reason in why,
// which the benchmarks pass to SkipWithError. server is built from folder and so is declared after
// it, which also means it is destroyed first.
struct World {
  e2e::ServerFolder folder;
  e2e::Server server{folder};
  std::string why;
  bool ok = false;
  std::vector<std::string> environment;
  World() {
    if (!server.start(&why)) return;
    std::string registry = folder.path() + "/registry";
    // Both variables are set here for the provider and client library in this process, and again
    // in environment for the corvoledb children. The registry path must be the same in both, since
    // a child registers the provider and this process then looks up its ProgID.
    setenv("CORVANE", folder.corvaneVariable().c_str(), 1);
    setenv("CORVANE_REGISTRY", registry.c_str(), 1);
    environment = {"CORVANE=" + folder.corvaneVariable(), "CORVANE_REGISTRY=" + registry, "CORVOLEDB_PASSWORD="};
    std::string out;
    if (e2e::RunProgram(CORVOLEDB_PATH, {"--register"}, "", environment, &out, 60) != 0) {
      why = "corvoledb --register: " + out;
      return;
    }
    std::string statements = "CREATE TABLE h (k INTEGER);\n";
    for (int i = 0; i < kSide; ++i) statements += "INSERT INTO h VALUES (" + std::to_string(i) + ");\n";
    // The join of h with itself gives every pair (a.k, c.k) once, so i runs over 0 to 999,999
    // without repeats. For a.k = 2 and c.k = 5 the row has i = 2005, b = 19 and d = 2.25.
    statements +=
        "CREATE TABLE big (i INTEGER, b INTEGER, v VARCHAR(20), d DECIMAL(12,2), t TIMESTAMP);\n"
        "INSERT INTO big SELECT a.k * 1000 + c.k, a.k * 7 + c.k, 'text row', a.k + 0.25, "
        "{ts '2024-01-02 03:04:05.000250'} FROM h a, h c;\n"
        "CREATE TABLE one (i INTEGER, v VARCHAR(10));\nINSERT INTO one VALUES (1, 'one');\n";
    std::string script = folder.path() + "/setup.sql";
    FILE* f = fopen(script.c_str(), "w");
    fputs(statements.c_str(), f);
    fclose(f);
    if (e2e::RunProgram(CORVOLEDB_PATH, {"--stop-on-error", "-f", script}, "", environment, &out, 600) != 0) {
      why = "setup: " + out.substr(0, 400);
      return;
    }
    ok = true;
  }
};

// Built on the first call and kept until the program ends. The benchmarks call it before their
// timed loops, so the server start and the fill are not measured, and repeated calls of a
// benchmark function share one database.
World& world() {
  static World w;
  return w;
}

// The BSTR is allocated here and belongs to the caller, who must VariantClear the value. The
// zeroed dwOptions marks the property as required.
DBPROP Text(DBPROPID id, const char16_t* text) {
  DBPROP p{};
  p.dwPropertyID = id;
  p.vValue.vt = VT_BSTR;
  p.vValue.bstrVal = SysAllocString(text);
  return p;
}

// A data source created by ProgID and initialized, and one session of it.
struct Connection {
  ComPtr<IDBInitialize> ds;
  ComPtr<IDBCreateCommand> session;
  bool open() {
    CLSID clsid;
    if (FAILED(CLSIDFromProgID(u"VornProv", &clsid)) ||
        FAILED(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDBInitialize, ds.outVoid())))
      return false;
    // The properties must be set before Initialize, which connects with them. The 4 in the set
    // below is this array's length.
    DBPROP p[] = {Text(DBPROP_INIT_LOCATION, u"CORVANE"), Text(DBPROP_INIT_DATASOURCE, u"corvane"),
                  Text(DBPROP_AUTH_USERID, u"DBA"), Text(DBPROP_AUTH_PASSWORD, u"")};
    DBPROPSET set{p, 4, DBPROPSET_DBINIT};
    ComPtr<IDBProperties> props;
    ds->QueryInterface(IID_IDBProperties, props.outVoid());
    HRESULT hr = props->SetProperties(1, &set);
    // Runs whether or not SetProperties succeeded, since the texts stay the consumer's to free.
    // From here each step runs only if the one before it succeeded, so hr keeps the first failure.
    for (DBPROP& x : p) VariantClear(&x.vValue);
    if (SUCCEEDED(hr)) hr = ds->Initialize();
    ComPtr<IDBCreateSession> create;
    if (SUCCEEDED(hr)) hr = ds->QueryInterface(IID_IDBCreateSession, create.outVoid());
    if (SUCCEEDED(hr)) hr = create->CreateSession(nullptr, IID_IDBCreateCommand, reinterpret_cast<IUnknown**>(session.out()));
    return SUCCEEDED(hr);
  }
};

// The client library's login as DBA on connection CORVANE.
int32_t login(engapica* ca) {
  // Zeroed, so the fields not filled below stay empty.
  NETINFO net{};
  snprintf(net.szConnection, sizeof net.szConnection, "CORVANE");
  snprintf(net.szCatalog, sizeof net.szCatalog, "corvane");
  snprintf(net.szUID, sizeof net.szUID, "DBA");
  return EngApiLogin(ca, &net, 10, nullptr);
}

void BM_OleDbConnect(benchmark::State& state) {
  if (!world().ok) return state.SkipWithError(world().why.c_str());
  for (auto _ : state) {
    // Scoped to the loop body, so its release at the end of each pass is timed along with the
    // connect, as the logout is in BM_ClientLibraryLogin.
    Connection c;
    if (!c.open()) return state.SkipWithError("connect failed");
  }
}
BENCHMARK(BM_OleDbConnect)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_ClientLibraryLogin(benchmark::State& state) {
  if (!world().ok) return state.SkipWithError(world().why.c_str());
  for (auto _ : state) {
    engapica ca{};
    if (login(&ca) < 0) return state.SkipWithError("login failed");
    EngApiLogout(&ca);
  }
}
BENCHMARK(BM_ClientLibraryLogin)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_OleDbOneRowSelect(benchmark::State& state) {
  if (!world().ok) return state.SkipWithError(world().why.c_str());
  Connection c;
  if (!c.open()) return state.SkipWithError("connect failed");
  // The command and its accessor are made once, outside the timing. Each pass pays for Execute,
  // the fetch, the conversion to text and the releases.
  ComPtr<ICommandText> command;
  c.session->CreateCommand(nullptr, IID_ICommandText, reinterpret_cast<IUnknown**>(command.out()));
  command->SetCommandText(DBGUID_DEFAULT, u"SELECT i, v FROM one");
  ComPtr<IAccessor> accessor;
  command->QueryInterface(IID_IAccessor, accessor.outVoid());
  // Each column gets 64 bytes of the 128-byte row: column 1 at offset 0, column 2 at 64. As UTF-16
  // that is 31 characters and the terminator. Only the value is bound, with no length or status,
  // which suits a row without nulls.
  DBBINDING b[2] = {};
  for (int k = 0; k < 2; ++k) {
    b[k].iOrdinal = DBORDINAL(k + 1);
    b[k].wType = DBTYPE_WSTR;
    b[k].cbMaxLen = 64;
    b[k].obValue = DBBYTEOFFSET(64 * k);
    b[k].dwPart = DBPART_VALUE;
  }
  HACCESSOR h = 0;
  accessor->CreateAccessor(DBACCESSOR_ROWDATA, 2, b, 128, &h, nullptr);
  for (auto _ : state) {
    ComPtr<IRowset> rowset;
    DBROWCOUNT affected = 0;
    command->Execute(nullptr, IID_IRowset, nullptr, &affected, reinterpret_cast<IUnknown**>(rowset.out()));
    DBCOUNTITEM got = 0;
    HROW* handles = nullptr;
    rowset->GetNextRows(0, 0, 1, &got, &handles);
    BYTE row[128];
    // got is tested first, so handles[0] is not read when no row came.
    if (got != 1 || rowset->GetData(handles[0], h, row) != S_OK) return state.SkipWithError("no row");
    benchmark::DoNotOptimize(row);
    // The row handles are released first, then the array that held them, which GetNextRows
    // allocated because handles was null on entry.
    rowset->ReleaseRows(got, handles, nullptr, nullptr, nullptr);
    CoTaskMemFree(handles);
  }
}
BENCHMARK(BM_OleDbOneRowSelect)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The client library's values of row r as one text line, as corvoledb prints them.
void lineOf(const sqlda* area, int r, std::string* line) {
  line->clear();
  char text[64];
  for (int c = 0; c < area->sqld; ++c) {
    const sqlvar& v = area->sqlvar[c];
    if (c > 0) *line += '\t';
    // An indicator of -1 marks a null, whose data cell is not read.
    if (v.sqlind[r] == -1) {
      *line += "NULL";
      continue;
    }
    const char* data = static_cast<const char*>(v.sqldata);
    switch (v.sqltype) {
      case CORVANE_TYPE_INTEGER: {
        int32_t x;
        memcpy(&x, data + 4 * r, 4);
        snprintf(text, sizeof text, "%d", x);
        *line += text;
        break;
      }
      case CORVANE_TYPE_VARCHAR: {
        // A cell is a 4-byte length and then the text, the whole rounded up to a multiple of 4. An
        // sqllen of 20 gives (20 + 7) & ~3 = 24 bytes, so row 2 starts at byte 48. The text has no
        // terminator to rely on; n bounds it.
        const char* at = data + r * ((v.sqllen + 7) & ~3);
        int32_t n;
        memcpy(&n, at, 4);
        line->append(at + 4, size_t(n));
        break;
      }
      case CORVANE_TYPE_DECIMAL: {
        // The width comes from the second-lowest byte of sqllen, plus 2. With 12 there, cells lie
        // 14 bytes apart. The text may fill its cell with no zero after it, hence strnlen.
        int stride = ((v.sqllen >> 8) & 0xFF) + 2;
        *line += std::string(data + r * stride, strnlen(data + r * stride, size_t(stride)));
        break;
      }
      case CORVANE_TYPE_TIMESTAMP: {
        // Seven 4-byte integers, year to second and then microseconds: a last value of 250 prints
        // as .000250.
        int32_t t[7];
        memcpy(t, data + 28 * r, 28);
        snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d.%06d", t[0], t[1], t[2], t[3], t[4], t[5], t[6]);
        *line += text;
        break;
      }
      // An unlisted type leaves its field empty but keeps the tab. A new column type in the tables
      // needs a case here and a width in BM_ClientLibraryScan.
      default: break;
    }
  }
}

void BM_ClientLibraryOneRowSelect(benchmark::State& state) {
  if (!world().ok) return state.SkipWithError(world().why.c_str());
  engapica ca{};
  login(&ca);
  alignas(8) BYTE storage[SQLDASIZE(3)] = {};
  auto* area = reinterpret_cast<sqlda*>(storage);
  int32_t i = 0, indicators[2] = {};
  alignas(4) char v[16] = {};
  std::string line;
  for (auto _ : state) {
    int32_t q = EngApiCommand(&ca, "SELECT i, v FROM one");
    // Matches the two columns of the SELECT; lineOf walks sqld columns.
    area->sqln = area->sqld = 2;
    EngApiDescribeColumns(&ca, uint32_t(q), area);
    area->sqlvar[0].sqldata = &i;
    area->sqlvar[1].sqldata = v;
    area->sqlvar[0].sqlind = &indicators[0];
    area->sqlvar[1].sqlind = &indicators[1];
    if (EngApiFetch(&ca, uint32_t(q), area, 0, 0, 1) < 0 || area->sqlrows != 1) return state.SkipWithError("no row");
    lineOf(area, 0, &line);
    benchmark::DoNotOptimize(line);
    EngApiQend(&ca, uint32_t(q));
  }
  EngApiLogout(&ca);
}
BENCHMARK(BM_ClientLibraryOneRowSelect)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_CorvoledbScan(benchmark::State& state) {
  if (!world().ok) return state.SkipWithError(world().why.c_str());
  int64_t bytes = 0;
  for (auto _ : state) {
    std::string out;
    if (e2e::RunProgram(CORVOLEDB_PATH, {"-e", "SELECT * FROM big"}, "", world().environment, &out, 600) != 0)
      return state.SkipWithError("corvoledb failed");
    // Keeps the size of the last pass only, not a sum.
    bytes = int64_t(out.size());
  }
  state.counters["output_MB"] = double(bytes) / 1e6;
  state.SetItemsProcessed(state.iterations() * kSide * kSide);
}
BENCHMARK(BM_CorvoledbScan)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_ClientLibraryScan(benchmark::State& state) {
  if (!world().ok) return state.SkipWithError(world().why.c_str());
  engapica ca{};
  login(&ca);
  int64_t bytes = 0;
  for (auto _ : state) {
    int32_t q = EngApiCommand(&ca, "SELECT * FROM big");
    int32_t n = ca.nColumns;
    auto* area = static_cast<sqlda*>(calloc(1, SQLDASIZE(n + 1)));
    area->sqln = area->sqld = n;
    EngApiDescribeColumns(&ca, uint32_t(q), area);
    for (int c = 0; c < n; ++c) {
      sqlvar& v = area->sqlvar[c];
      // Bytes per row, known only after the describe has filled in the types. Each must be at
      // least the stride lineOf reads with: DECIMAL gets one byte more than its stride, and
      // INTEGER takes the 8 of the last branch though it needs 4.
      int width = v.sqltype == CORVANE_TYPE_VARCHAR ? (v.sqllen + 7) & ~3
                  : v.sqltype == CORVANE_TYPE_DECIMAL ? ((v.sqllen >> 8) & 0xFF) + 3
                  : v.sqltype == CORVANE_TYPE_TIMESTAMP ? 28
                                                        : 8;
      v.sqldata = malloc(size_t(width) * 1000);
      v.sqlind = static_cast<int32_t*>(malloc(4 * 1000));
    }
    std::string out, line;
    for (;;) {
      // The 1000 rows asked for are what the data and indicator buffers hold, so a larger block
      // needs larger buffers.
      int32_t rc = EngApiFetch(&ca, uint32_t(q), area, 0, 0, 1000);
      if (rc < 0) break;
      for (int r = 0; r < area->sqlrows; ++r) {
        lineOf(area, r, &line);
        out += line;
        out += '\n';
      }
      // Tested after the rows are written, so rows that arrive together with the end code 100 are
      // not lost. A short block alone does not end the loop.
      if (rc == 100) break;
    }
    bytes = int64_t(out.size());
    for (int c = 0; c < n; ++c) {
      free(area->sqlvar[c].sqldata);
      free(area->sqlvar[c].sqlind);
    }
    free(area);
    EngApiQend(&ca, uint32_t(q));
  }
  state.counters["output_MB"] = double(bytes) / 1e6;
  // iterations() is 64-bit and comes first, so the product is formed in 64 bits: 3 passes count
  // 3,000,000 rows.
  state.SetItemsProcessed(state.iterations() * kSide * kSide);
  EngApiLogout(&ca);
}
BENCHMARK(BM_ClientLibraryScan)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace
