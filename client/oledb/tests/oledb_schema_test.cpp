// Schema rowsets: TABLES and COLUMNS of a real corvaned's catalog (views
// listed, restrictions as literals, types, lengths and settings), the
// provider's types, serving the stored rows; and through the fake peer a
// catalog larger than one block, a refused query and a QEL server.
#include <time.h>

#include <fstream>
#include <map>
#include <set>

#include "client/oledb/tests/oledb_server_fixture.h"
#include "client/tests/api_peer_helpers.h"

namespace {

using oledbtest::Internal;
using oledbtest::LastDescription;

// The BSTR belongs to the VARIANT. Schema clears its restrictions, so a Text passed there needs no
// freeing by the test; used elsewhere it needs a VariantClear.
VARIANT Text(const char16_t* text) {
  VARIANT v{};
  v.vt = VT_BSTR;
  v.bstrVal = SysAllocString(text);
  return v;
}

// The 16-bit form that the type restriction of PROVIDER_TYPES requires; a VT_I4 there is refused.
VARIANT Short(int16_t value) {
  VARIANT v{};
  v.vt = VT_I2;
  v.iVal = value;
  return v;
}

// One column of a read row: its text (STR), its number (I4) and whether NULL.
struct Value {
  std::string text;
  int32_t number = 0;
  // Text alone cannot show a NULL, since a present value may be empty too, as INTEGER's
  // LITERAL_PREFIX is.
  bool null = false;
};
using Row = std::map<std::string, Value>;

// Restrictions are matched to the schema's restriction columns by position, and an empty VARIANT
// leaves its column open. For TABLES, {VARIANT{}, Text(u"S5")} skips the catalog and asks for
// schema S5. The HRESULT is returned unchecked, so tests can expect a refusal.
HRESULT Schema(IOpenRowset* session, REFGUID schema, std::vector<VARIANT> restrictions, ComPtr<IRowset>* rowset) {
  ComPtr<IDBSchemaRowset> schemas;
  EXPECT_EQ(session->QueryInterface(IID_IDBSchemaRowset, schemas.outVoid()), S_OK);
  HRESULT hr = schemas->GetRowset(nullptr, schema, ULONG(restrictions.size()), restrictions.data(), IID_IRowset, 0,
                                  nullptr, reinterpret_cast<IUnknown**>(rowset->out()));
  // Runs on success and failure alike. The vector was passed by value but its BSTR pointers were
  // not duplicated, so the caller must not clear its own VARIANTs again.
  for (VARIANT& v : restrictions) VariantClear(&v);
  return hr;
}

// Every row of a rowset, each column read as text and as a number by name.
std::vector<Row> ReadAll(IRowset* rowset, DBCOUNTITEM step = 4) {
  // Each column gets a slot of 600 bytes in the row buffer: text at 0, its status at 264, the
  // number at 400. For the second column that makes 600, 864 and 1000. Two bindings per column
  // fill the slot, and the copying loop further down repeats these offsets, so change them
  // together.
  ComPtr<IColumnsInfo> info;
  rowset->QueryInterface(IID_IColumnsInfo, info.outVoid());
  DBORDINAL n = 0;
  DBCOLUMNINFO* cols = nullptr;
  OLECHAR* names = nullptr;
  EXPECT_EQ(info->GetColumnInfo(&n, &cols, &names), S_OK);
  std::vector<std::string> columnNames;
  std::vector<DBBINDING> bindings;
  for (DBORDINAL c = 0; c < n; ++c) {
    columnNames.push_back(AfxUtf8FromUtf16(cols[c].pwszName));
    // Ordinals start at 1 while c starts at 0. The status is later read 264 bytes into the slot,
    // so this relies on where Binding places it for a value of this length.
    DBBINDING text = oledbtest::Binding(c + 1, DBTYPE_STR, 300, 600 * c, DBPART_VALUE | DBPART_STATUS);
    DBBINDING number = oledbtest::Binding(c + 1, DBTYPE_I4, 4, 600 * c + 400, DBPART_VALUE);
    bindings.push_back(text);
    bindings.push_back(number);
  }
  // The names were copied to UTF-8 above. pwszName points into the names block, so neither block
  // may be freed before that.
  CoTaskMemFree(cols);
  CoTaskMemFree(names);
  ComPtr<IAccessor> accessor;
  rowset->QueryInterface(IID_IAccessor, accessor.outVoid());
  HACCESSOR h = 0;
  EXPECT_EQ(accessor->CreateAccessor(DBACCESSOR_ROWDATA, bindings.size(), bindings.data(), 0, &h, nullptr), S_OK);
  std::vector<Row> rows;
  std::vector<BYTE> buffer(600 * n + 8);
  for (;;) {
    DBCOUNTITEM got = 0;
    // A null array asks the provider to allocate the handles, which are then ours to free.
    HROW* handles = nullptr;
    HRESULT hr = rowset->GetNextRows(0, 0, DBROWCOUNT(step), &got, &handles);
    for (DBCOUNTITEM i = 0; i < got; ++i) {
      // Wiped for each row, or a NULL column could show the text or number of the row before.
      std::fill(buffer.begin(), buffer.end(), 0);
      rowset->GetData(handles[i], h, buffer.data());
      Row row;
      for (DBORDINAL c = 0; c < n; ++c) {
        Value v;
        DBSTATUS status;
        memcpy(&status, buffer.data() + 600 * c + 264, 4);
        v.null = status == DBSTATUS_S_ISNULL;
        v.text = reinterpret_cast<const char*>(buffer.data() + 600 * c);
        memcpy(&v.number, buffer.data() + 600 * c + 400, 4);
        row[columnNames[c]] = v;
      }
      rows.push_back(row);
    }
    // Each batch is given back before the next is fetched, so the reader does not depend on a
    // rowset that can hold rows across calls.
    rowset->ReleaseRows(got, handles, nullptr, nullptr, nullptr);
    CoTaskMemFree(handles);
    // Tested after the rows are stored, because the call that reports the end may still bring
    // some. With 25 rows in steps of 7, the fourth call brings the last 4.
    if (hr != S_OK) break;
  }
  return rows;
}

// A session sees the catalog as its transaction began: each test opens its
// session after its DDL.
class OleDbSchemaTest : public oledbtest::ServerTest {
 protected:
  void Connect() { ASSERT_EQ(NewSession(ds_.get(), &session_), S_OK) << LastDescription(); }
  ComPtr<IOpenRowset> session_;
};

TEST_F(OleDbSchemaTest, SchemasAndRefusals) {
  Connect();
  ComPtr<IDBSchemaRowset> schemas;
  ASSERT_EQ(session_->QueryInterface(IID_IDBSchemaRowset, schemas.outVoid()), S_OK);
  ULONG n = 0;
  GUID* guids = nullptr;
  ULONG* masks = nullptr;
  ASSERT_EQ(schemas->GetSchemas(&n, &guids, &masks), S_OK);
  ASSERT_EQ(n, 3u);
  EXPECT_TRUE(IsEqualGUID(guids[0], DBSCHEMA_TABLES));
  EXPECT_TRUE(IsEqualGUID(guids[1], DBSCHEMA_COLUMNS));
  EXPECT_TRUE(IsEqualGUID(guids[2], DBSCHEMA_PROVIDER_TYPES));
  // One bit per restriction column, counted from bit 0. 14 is 2 + 4 + 8: the second, third and
  // fourth restrictions (schema, name, type) are supported and the catalog is not. The 1 for
  // PROVIDER_TYPES is its first restriction, the data type.
  EXPECT_EQ(masks[0], 14u);
  EXPECT_EQ(masks[1], 14u);
  EXPECT_EQ(masks[2], 1u);
  CoTaskMemFree(guids);
  CoTaskMemFree(masks);

  // Starts as a non-null dummy, so the null check below proves that a refused call clears the
  // output.
  IUnknown* rowset = reinterpret_cast<IUnknown*>(1);
  EXPECT_EQ(schemas->GetRowset(nullptr, DBSCHEMA_TABLE_STATISTICS, 0, nullptr, IID_IRowset, 0, nullptr, &rowset),
            E_INVALIDARG);
  EXPECT_EQ(rowset, nullptr);
  EXPECT_EQ(LastDescription(),
            "[Vorn OLE DB Provider][IDBSchemaRowset::GetRowset()]:>> Requested schema rowset not supported.\n");
  // An interface the rowset lacks and a missing output pointer give different errors, although the
  // schema itself is supported.
  EXPECT_EQ(schemas->GetRowset(nullptr, DBSCHEMA_TABLES, 0, nullptr, IID_NULL, 0, nullptr, &rowset), E_NOINTERFACE);
  EXPECT_EQ(schemas->GetRowset(nullptr, DBSCHEMA_TABLES, 0, nullptr, IID_IRowset, 0, nullptr, nullptr), E_INVALIDARG);
  // A restriction that is not a text; a type restriction that is not 16-bit.
  VARIANT number{};
  // The same VT_I4 serves both refusals: as the schema restriction of TABLES, where a text is
  // needed, and as the data type of PROVIDER_TYPES, where VT_I2 is. It holds no BSTR, so nothing
  // has to be cleared.
  number.vt = VT_I4;
  VARIANT two[] = {VARIANT{}, number};
  EXPECT_EQ(schemas->GetRowset(nullptr, DBSCHEMA_TABLES, 2, two, IID_IRowset, 0, nullptr, &rowset), E_INVALIDARG);
  EXPECT_EQ(LastDescription(), "[Vorn OLE DB Provider][IDBSchemaRowset::GetRowset()]:>> Cannot return requested schema rowset.\n");
  EXPECT_EQ(schemas->GetRowset(nullptr, DBSCHEMA_PROVIDER_TYPES, 1, &number, IID_IRowset, 0, nullptr, &rowset),
            E_INVALIDARG);
  // Refused calls must leave the session's count of open rowsets at 0; one counted and not taken
  // back would show here.
  EXPECT_EQ(Internal<CDBSession>(session_.get())->m_iOpenRowsets.load(), 0);
}

TEST_F(OleDbSchemaTest, TablesListTablesAndViews) {
  run({"CREATE TABLE a1 (i INTEGER)", "CREATE TABLE b2 (d DECIMAL(10,2), v VARCHAR(20))",
       "CREATE VIEW v1 AS SELECT i FROM a1", "CREATE TABLE \"it's\" (x INTEGER)"});
  Connect();
  ComPtr<IRowset> rowset;
  ASSERT_EQ(Schema(session_.get(), DBSCHEMA_TABLES, {}, &rowset), S_OK) << LastDescription();
  std::vector<Row> rows = ReadAll(rowset.get());
  std::map<std::string, std::string> types;
  // The listing also holds the catalog's own objects. Limiting the map to PUBLIC keeps a table of
  // the same name in another schema from overwriting an entry.
  for (const Row& r : rows)
    if (r.at("TABLE_SCHEMA").text == "PUBLIC") types[r.at("TABLE_NAME").text] = r.at("TABLE_TYPE").text;
  // operator[] yields an empty text for a missing name, so an unlisted table fails as a plain
  // mismatch.
  EXPECT_EQ(types["A1"], "TABLE");
  EXPECT_EQ(types["B2"], "TABLE");
  EXPECT_EQ(types["V1"], "VIEW");
  EXPECT_EQ(types["IT'S"], "TABLE");  // the server folds even a quoted name
  ASSERT_GT(rows.size(), 4u);  // and the catalog's own: more than one fetch block
  // Ordered by type code, catalog, schema, name: the tables before the views.
  bool seenView = false, ordered = true;
  // seenView turns true at the first view, and any table after it breaks the order. Only this
  // split by type is checked, not the order of names within a type.
  for (const Row& r : rows) {
    EXPECT_TRUE(r.at("TABLE_CATALOG").null);
    EXPECT_TRUE(r.at("DESCRIPTION").null);
    if (r.at("TABLE_TYPE").text == "VIEW") seenView = true;
    if (seenView && r.at("TABLE_TYPE").text == "TABLE") ordered = false;
  }
  EXPECT_TRUE(ordered);
  // Two dates are accepted because midnight may pass between the CREATE TABLE and this read;
  // comparing with today alone would then fail.
  time_t now = time(nullptr);
  struct tm local;
  localtime_r(&now, &local);
  char today[16], yesterday[16];
  strftime(today, sizeof today, "%Y-%m-%d", &local);
  now -= 86400;
  localtime_r(&now, &local);
  strftime(yesterday, sizeof yesterday, "%Y-%m-%d", &local);
  for (const Row& r : rows) {
    if (r.at("TABLE_NAME").text == "A1") {
      std::string created = r.at("DATE_CREATED").text;
      EXPECT_TRUE(created == today || created == yesterday) << created;
    }
  }

  // The views (the catalog's own among them) or the base tables only.
  struct Case {
    const char16_t* type;
    const char* only;
    const char* listed;
    const char* notListed;
  };
  for (const Case& c : {Case{u"VIEW", "VIEW", "V1", "A1"}, Case{u"TABLE", "TABLE", "A1", "V1"}}) {
    // The type is the fourth restriction, so three empty ones hold the places before it. The cases
    // mirror each other: each lists the object that the other must leave out.
    ASSERT_EQ(Schema(session_.get(), DBSCHEMA_TABLES, {VARIANT{}, VARIANT{}, VARIANT{}, Text(c.type)}, &rowset), S_OK);
    std::set<std::string> names;
    for (const Row& r : ReadAll(rowset.get())) {
      EXPECT_EQ(r.at("TABLE_TYPE").text, c.only) << r.at("TABLE_NAME").text;
      names.insert(r.at("TABLE_NAME").text);
    }
    EXPECT_EQ(names.count(c.listed), 1u) << c.only;
    EXPECT_EQ(names.count(c.notListed), 0u) << c.only;
  }

  // A quote in a name is a literal's: one query, the quote doubled.
  TempDir dir;
  // The stream is a temporary, closed and flushed at the end of this statement. The order matters:
  // write the settings, drop the cached ones, then open the trace, which would otherwise start
  // from the old settings.
  std::ofstream(folder_.settingsFile(), std::ios::app) << "\n[Trace]\nOLEDBTrace=2\nTraceDestination=" << dir.path()
                                                       << "\n";
  CliConfigCacheReset();
  OleDbTraceOpen();
  // Exactly one schema call runs while the trace is open, which is what lets the count below
  // demand a single query. The trace is closed before its file is read.
  HRESULT hr = Schema(session_.get(), DBSCHEMA_TABLES, {VARIANT{}, Text(u"PUBLIC"), Text(u"IT'S")}, &rowset);
  OleDbTraceClose();
  ASSERT_EQ(hr, S_OK) << LastDescription();
  rows = ReadAll(rowset.get());
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].at("TABLE_NAME").text, "IT'S");
  std::string trace = e2e::ReadText(dir.file("oledb.trc"));
  // The restriction IT'S has to reach the server as 'IT''S'; with a single quote the literal would
  // end after IT.
  EXPECT_NE(trace.find("T.Name = 'IT''S'"), std::string::npos) << trace;
  size_t queries = 0;
  // Counts each ">select " in the trace, resuming one character past the last hit. A second query,
  // such as a probe ahead of the real one, would make it 2.
  for (size_t at = trace.find(">select "); at != std::string::npos; at = trace.find(">select ", at + 1)) ++queries;
  EXPECT_EQ(queries, 1u) << trace;
}

TEST_F(OleDbSchemaTest, ColumnsOfATable) {
  run({"CREATE TABLE b2 (d DECIMAL(10,2), v VARCHAR(20), t TIMESTAMP, s SMALLINT)"});
  Connect();
  // The setting is appended after Connect, so the cache must be dropped for it to be seen. It
  // comes back as CHARACTER_SET_NAME in every row checked below.
  std::ofstream(folder_.settingsFile(), std::ios::app) << "\n[OLEDB]\nCHARACTERSET=UTF-8\n";
  CliConfigCacheReset();
  ComPtr<IRowset> rowset;
  ASSERT_EQ(Schema(session_.get(), DBSCHEMA_COLUMNS, {VARIANT{}, VARIANT{}, Text(u"B2")}, &rowset), S_OK)
      << LastDescription();
  // A step of 3 over four rows makes the reader fetch more than once.
  std::vector<Row> rows = ReadAll(rowset.get(), 3);
  ASSERT_EQ(rows.size(), 4u);
  std::map<std::string, Row> byName;
  // Keyed by name, so the checks below do not depend on row order; ORDINAL_POSITION carries the
  // order of the CREATE TABLE.
  for (const Row& r : rows) byName[r.at("COLUMN_NAME").text] = r;
  const Row& d = byName["D"];
  EXPECT_EQ(d.at("DATA_TYPE").number, DBTYPE_NUMERIC);
  EXPECT_EQ(d.at("NUMERIC_PRECISION").number, 10);
  EXPECT_EQ(d.at("NUMERIC_SCALE").number, 2);
  EXPECT_EQ(d.at("COLUMN_FLAGS").number, 0x68);
  EXPECT_EQ(d.at("ORDINAL_POSITION").number, 1);
  // Columns that do not apply to a type are NULL, not 0: no character length for a number, and no
  // precision or scale for a text.
  EXPECT_TRUE(d.at("CHARACTER_MAXIMUM_LENGTH").null);
  const Row& v = byName["V"];
  EXPECT_EQ(v.at("DATA_TYPE").number, DBTYPE_STR);
  // VARCHAR(20) is reported as 21 in both length columns, one more than declared.
  EXPECT_EQ(v.at("CHARACTER_MAXIMUM_LENGTH").number, 21);
  EXPECT_EQ(v.at("CHARACTER_OCTET_LENGTH").number, 21);
  EXPECT_TRUE(v.at("NUMERIC_PRECISION").null);
  EXPECT_TRUE(v.at("NUMERIC_SCALE").null);
  EXPECT_EQ(v.at("ORDINAL_POSITION").number, 2);
  EXPECT_EQ(v.at("COLUMN_FLAGS").number, 0x68);
  const Row& t = byName["T"];
  EXPECT_EQ(t.at("DATA_TYPE").number, DBTYPE_DBTIMESTAMP);
  EXPECT_EQ(t.at("DATETIME_PRECISION").number, 6);
  // Differs from the 0x68 of the DECIMAL and the VARCHAR by the bit 0x10 alone.
  EXPECT_EQ(t.at("COLUMN_FLAGS").number, 0x78);
  // In decimal digits: the largest SMALLINT, 32767, has five.
  EXPECT_EQ(byName["S"].at("NUMERIC_PRECISION").number, 5);
  for (const Row& r : rows) {
    // These two are read through a text binding, hence the words. The table was created without
    // NOT NULL or DEFAULT, so each of its columns is nullable and has no default.
    EXPECT_EQ(r.at("IS_NULLABLE").text, "True");
    EXPECT_EQ(r.at("COLUMN_HASDEFAULT").text, "False");
    EXPECT_EQ(r.at("CHARACTER_SET_NAME").text, "UTF-8");
    EXPECT_TRUE(r.at("COLLATION_NAME").null);
    EXPECT_TRUE(r.at("TABLE_CATALOG").null);
    EXPECT_EQ(r.at("TABLE_NAME").text, "B2");
  }
}

TEST_F(OleDbSchemaTest, ProviderTypes) {
  struct Case {
    std::vector<VARIANT> restrictions;
    size_t rows;
  };
  Connect();
  ComPtr<IRowset> rowset;
  ASSERT_EQ(Schema(session_.get(), DBSCHEMA_PROVIDER_TYPES, {}, &rowset), S_OK);
  std::vector<Row> rows = ReadAll(rowset.get());
  ASSERT_EQ(rows.size(), 10u);
  EXPECT_EQ(rows[0].at("TYPE_NAME").text, "VARCHAR()");
  EXPECT_EQ(rows[0].at("COLUMN_SIZE").number, 4056);
  // LITERAL_PREFIX takes three forms in the first three rows: a quote, an empty text and NULL. The
  // last two look the same as text, so the null flag decides.
  EXPECT_EQ(rows[0].at("LITERAL_PREFIX").text, "'");
  EXPECT_FALSE(rows[1].at("LITERAL_PREFIX").null);  // INTEGER's: present and empty
  EXPECT_TRUE(rows[2].at("LITERAL_PREFIX").null);
  EXPECT_EQ(rows[9].at("TYPE_NAME").text, "BIGINT");
  EXPECT_EQ(rows[9].at("DATA_TYPE").number, DBTYPE_I8);
  // The data type is the one restriction this schema takes. 131 leaves the DECIMAL() row alone.
  ASSERT_EQ(Schema(session_.get(), DBSCHEMA_PROVIDER_TYPES, {Short(131)}, &rowset), S_OK);
  rows = ReadAll(rowset.get());
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].at("TYPE_NAME").text, "DECIMAL()");
  EXPECT_EQ(rows[0].at("MINIMUM_SCALE").number, 0);
  EXPECT_EQ(rows[0].at("MAXIMUM_SCALE").number, 27);
  EXPECT_EQ(rows[0].at("CREATE_PARAMS").text, "precision,scale");
  EXPECT_EQ(rows[0].at("SEARCHABLE").number, 3);
  // A type that no row has is not an error: the call succeeds with an empty rowset.
  ASSERT_EQ(Schema(session_.get(), DBSCHEMA_PROVIDER_TYPES, {Short(999)}, &rowset), S_OK);
  EXPECT_TRUE(ReadAll(rowset.get()).empty());
}

// Stored rows served a few at a time, restarted, skipped; their columns
// described without the server.
TEST_F(OleDbSchemaTest, StoredRowsAreServedInSteps) {
  // A schema of its own makes the listing exactly these five tables, whatever else the catalog
  // holds. Names are folded to upper case, so the restriction and the expected texts are too.
  run({"CREATE SCHEMA s5", "CREATE TABLE s5.t1 (k INTEGER)", "CREATE TABLE s5.t2 (k INTEGER)",
       "CREATE TABLE s5.t3 (k INTEGER)", "CREATE TABLE s5.t4 (k INTEGER)", "CREATE TABLE s5.t5 (k INTEGER)"});
  Connect();
  ComPtr<IRowset> rowset;
  ASSERT_EQ(Schema(session_.get(), DBSCHEMA_TABLES, {VARIANT{}, Text(u"S5")}, &rowset), S_OK) << LastDescription();
  // GetData before any GetColumnInfo.
  ComPtr<IAccessor> accessor;
  rowset->QueryInterface(IID_IAccessor, accessor.outVoid());
  // Ordinal 3 is TABLE_NAME. No status is bound, as each row here has a name.
  DBBINDING name = oledbtest::Binding(3, DBTYPE_STR, 64, 0, DBPART_VALUE);
  HACCESSOR h = 0;
  ASSERT_EQ(accessor->CreateAccessor(DBACCESSOR_ROWDATA, 1, &name, 0, &h, nullptr), S_OK);
  // Skips offset rows, fetches up to n and compares status and names. A firstHandle of 0 means
  // that the handle is not checked.
  auto step = [&](DBROWOFFSET offset, DBROWCOUNT n, HRESULT want, std::vector<std::string> names,
                  HROW firstHandle = 0) {
    DBCOUNTITEM got = 0;
    HROW* handles = nullptr;
    EXPECT_EQ(rowset->GetNextRows(0, offset, n, &got, &handles), want);
    std::vector<std::string> read;
    for (DBCOUNTITEM i = 0; i < got; ++i) {
      char buffer[64] = {};
      EXPECT_EQ(rowset->GetData(handles[i], h, buffer), S_OK);
      read.emplace_back(buffer);
    }
    // Handles is indexed only if a row came back; at the end of the rowset there may be no array.
    if (firstHandle != 0 && got > 0) {
      EXPECT_EQ(handles[0], firstHandle);
    }
    EXPECT_EQ(read, names);
    // Each step gives its rows back, so none is held when RestartPosition is called; a rowset may
    // refuse to restart while rows are out.
    rowset->ReleaseRows(got, handles, nullptr, nullptr, nullptr);
    CoTaskMemFree(handles);
  };
  step(0, 2, S_OK, {"T1", "T2"}, 1);
  step(0, 2, S_OK, {"T3", "T4"});
  // One row is left for a request of two, so it arrives together with the end status. Asking again
  // gives the same status and no row.
  step(0, 2, DB_S_ENDOFROWSET, {"T5"});
  step(0, 2, DB_S_ENDOFROWSET, {});
  ASSERT_EQ(rowset->RestartPosition(0), S_OK);
  // Handles are numbered on and not reused: the five rows of the first pass took 1 to 5, so T1
  // comes back as 6.
  step(0, 2, S_OK, {"T1", "T2"}, 6);  // new handles
  ASSERT_EQ(rowset->RestartPosition(0), S_OK);
  // After the restart the offset of 1 passes over T1, and the next three follow.
  step(1, 3, S_OK, {"T2", "T3", "T4"});

  ComPtr<IColumnsInfo> info;
  rowset->QueryInterface(IID_IColumnsInfo, info.outVoid());
  DBORDINAL n = 0;
  DBCOLUMNINFO* cols = nullptr;
  OLECHAR* names = nullptr;
  ASSERT_EQ(info->GetColumnInfo(&n, &cols, &names), S_OK);
  // The nine columns of TABLES in their fixed order. Array index 8 is ordinal 9, since ordinals
  // count from 1.
  ASSERT_EQ(n, 9u);
  EXPECT_EQ(std::u16string(cols[0].pwszName), u"TABLE_CATALOG");
  EXPECT_EQ(std::u16string(cols[8].pwszName), u"DATE_MODIFIED");
  EXPECT_EQ(cols[7].wType, DBTYPE_DBDATE);
  EXPECT_EQ(cols[8].iOrdinal, 9u);
  CoTaskMemFree(cols);
  CoTaskMemFree(names);
}

// The real server reports no total for a catalog query: 3,000 tables are
// read whole (a CREATE TABLE costs about 16 ms in the optimised build).
TEST_F(OleDbSchemaTest, ManyTablesAreReadWholeLong) {
  std::vector<std::string> statements = {"CREATE SCHEMA many"};
  // The tables get a schema of their own, so the 3,000 expected below are these and no catalog
  // objects.
  for (int i = 0; i < 3000; ++i) statements.push_back("CREATE TABLE many.t" + std::to_string(i) + " (k INTEGER)");
  run(statements);
  Connect();
  ComPtr<IRowset> rowset;
  ASSERT_EQ(Schema(session_.get(), DBSCHEMA_TABLES, {VARIANT{}, Text(u"MANY")}, &rowset), S_OK) << LastDescription();
  // The exact count matters: a reader that stopped after a first block would still return S_OK,
  // with fewer rows.
  EXPECT_EQ(ReadAll(rowset.get(), 1000).size(), 3000u);
}

// A user whose name does not begin with DBA reads the privilege-filtered views.
TEST_F(OleDbSchemaTest, OtherUsersReadThePublicCatalog) {
  run({"CREATE AUTHORIZATION reader / \"Rd-12345x\"", "CREATE TABLE seen (k INTEGER)"});
  ComPtr<IDBInitialize> ds = NewDataSource(u"Rd-12345x", u"READER");
  ComPtr<IOpenRowset> session;
  ASSERT_EQ(NewSession(ds.get(), &session), S_OK) << LastDescription();
  ComPtr<IRowset> rowset;
  // READER is granted nothing on SEEN here, so the test asks just for a listing that is not empty
  // and does not look for that table.
  ASSERT_EQ(Schema(session.get(), DBSCHEMA_TABLES, {}, &rowset), S_OK) << LastDescription();
  EXPECT_FALSE(ReadAll(rowset.get()).empty());
  rowset = ComPtr<IRowset>();
  session = ComPtr<IOpenRowset>();
}

// ---------------------------------------------------------------- through the fake peer

// A peer that answers the login, the catalog query (no total by default),
// its description (suggesting blocks of 10) and blocks of 10 rows from `rows`,
// the end and the logout.
struct CatalogPeer {
  // Each entry of rows needs one value per column, in this order; block() indexes both with the
  // same c.
  std::vector<PeerColumn> columns;
  std::vector<std::vector<std::string>> rows;  // the values as texts; "" for NULL
  // The total that the answer to the command reports; the default stands for none known, so the
  // client has to read on until the end is signalled.
  int64_t commandRows = -1;
  int64_t describedRows = 10;
  std::string refuse;  // a query with this text is refused
  uint8_t serverType = 1;
  // How many rows have been handed out. It is shared, because script() copies the peer into a
  // const callback that must still advance the count. It is not rewound: a peer serves its rows
  // once.
  std::shared_ptr<size_t> served = std::make_shared<size_t>(0);

  std::vector<uint8_t> describe() const {
    ReplyFixed f;
    f.queryId = 5;
    f.command = EngApiDescribCmd;
    f.present[3] = true;
    f.controls[5] = 0x12;
    WireBuilder b = StartReply(4, false, f);
    auto n = uint16_t(columns.size());
    ReplyResults(&b, 4, "", 0, n, 0, describedRows, 0);
    b.zeros(8).u32(0).u16(n).u16(n);
    // block() repeats each column's type and length with an empty name. The two have to agree, as
    // the client needs those widths to find the values.
    for (const PeerColumn& c : columns) b.u16(0x02).u16(uint16_t(c.type)).u32(uint32_t(c.len)).text(c.name);
    return b.finish(4);
  }
  // A BLOCKFETCH answer of rows [from, from + count): indicators, then the
  // values (CHAR padded with blanks, INTEGER 32-bit), column after column.
  std::vector<uint8_t> block(size_t from, size_t count, bool last) const {
    // The last block carries 200 where the others carry 0. For 25 rows the blocks hold 10, 10 and
    // 5, and the third is marked.
    WireBuilder b = StartBlockFetchReply(false, int32_t(columns.size()), uint32_t(count), last ? 200 : 0);
    for (const PeerColumn& c : columns) b.u16(0x02).u16(uint16_t(c.type)).u32(uint32_t(c.len)).text("");
    for (size_t c = 0; c < columns.size(); ++c) {
      b.align();
      // An empty text stands for NULL: its indicator is 0xFFFF, any other value's is 0. The
      // indicators are two bytes each, so align() pads before the values start.
      for (size_t r = from; r < from + count; ++r) b.u16(rows[r][c].empty() ? 0xFFFF : 0);
      b.align();
      // A NULL still takes up its full width, as blanks or as 0; leaving it out would shift every
      // later value.
      for (size_t r = from; r < from + count; ++r) {
        const std::string& v = rows[r][c];
        if (columns[c].type == CORVANE_TYPE_INTEGER) {
          b.u32(uint32_t(atoi(v.c_str())));
        } else {
          std::string padded = v;
          // Fills up to the column's length and also cuts a longer text: T24 in a CHAR(20) becomes
          // 3 letters and 17 blanks.
          padded.resize(size_t(columns[c].len), ' ');
          b.raw(std::vector<uint8_t>(padded.begin(), padded.end()));
        }
      }
    }
    return b.finish(4);
  }
  FakeScript script() const {
    FakeScript s = Serving({});
    s.greeting.type = serverType;
    auto responder = std::make_shared<FakeResponder>();
    // Fixed answers, chosen by command. The catalog query and the block fetches have no rule, so
    // they reach the callback below, which keeps the position.
    responder->rules = {{EngApiLoginCmd, "", SimpleReply(EngApiLoginCmd, 0, "", 4242)},
                        {EngApiDescribCmd, "", describe()},
                        {EngApiQendCmd, "", SimpleReply(EngApiQendCmd, 0)},
                        {EngApiLogoutCmd, "", SimpleReply(EngApiLogoutCmd, 0)}};
    // The callback holds its own copy and does not depend on how long this object lives.
    CatalogPeer copy = *this;
    responder->unexpected = [copy](const FakePacket& p) {
      if (p.command == EngApiCommandCmd) {
        // The test for an empty refuse is needed: searching for an empty text succeeds in any
        // string, and every query would be refused.
        if (!copy.refuse.empty() && p.text.find(copy.refuse) != std::string::npos)
          return SimpleReply(EngApiCommandCmd, -1, "Table not found in the catalog");
        return StatementReply(EngApiCommandCmd, 5, 0, int32_t(copy.columns.size()), copy.commandRows);
      }
      if (p.command == EngApiBlockfetchCmd) {
        // from is at most rows.size(), as count never exceeds what is left, so the subtraction
        // cannot wrap. It is read before the count is advanced. A fetch past the end gets a count
        // of 0 and the plain 100 reply.
        size_t from = *copy.served, count = std::min<size_t>(10, copy.rows.size() - from);
        *copy.served += count;
        if (count == 0) return SimpleReply(EngApiBlockfetchCmd, 100);
        return copy.block(from, count, from + count == copy.rows.size());
      }
      // Anything unplanned is refused, so a new kind of request makes the test fail and not hang.
      return SimpleReply(p.command, -1, "unexpected request");
    };
    s.responder = responder;
    return s;
  }
};

class OleDbSchemaPeerTest : public ::testing::Test {
 protected:
  void Open(const CatalogPeer& peer) {
    // The peer comes first, because its port is written into the settings. The environment then
    // points at them and the cache is dropped, all before the data source connects.
    peer_ = std::make_unique<FakePeer>(std::vector<FakeScript>{peer.script()});
    std::ofstream(dir_.file("corvane.ini")) << "[CONNECTION CORVANE]\nHOST=127.0.0.1\nPORT=" << peer_->port() << "\n";
    corvane_ = std::make_unique<EnvScope>("CORVANE", ("SUPPORT: " + dir_.path()).c_str());
    CliConfigCacheReset();
    ds_ = oledbtest::NewDataSource(u"");
    ASSERT_EQ(oledbtest::NewSession(ds_.get(), &session_), S_OK) << LastDescription();
  }
  // The session and the data source go first, while the peer can still answer their logout. The
  // cache is dropped last, so the next test does not find this peer's port. A test may also call
  // this by hand, so it has to bear running twice; the null check covers an Open that did not get
  // far.
  void TearDown() override {
    session_ = ComPtr<IOpenRowset>();
    ds_ = ComPtr<IDBInitialize>();
    if (peer_) peer_->stop();
    corvane_.reset();
    CliConfigCacheReset();
  }
  // TABLE_TYPE is one character here: the server sends a code, and the provider turns it into a
  // word, "B" into "TABLE".
  static std::vector<PeerColumn> TablesColumns() {
    return {{CORVANE_TYPE_CHAR, 10, "TABLE_CATALOG"}, {CORVANE_TYPE_CHAR, 20, "TABLE_SCHEMA"},
            {CORVANE_TYPE_CHAR, 20, "TABLE_NAME"},   {CORVANE_TYPE_CHAR, 1, "TABLE_TYPE"},
            {CORVANE_TYPE_CHAR, 1, "TABLE_GUID"},     {CORVANE_TYPE_CHAR, 1, "DESCRIPTION"},
            {CORVANE_TYPE_CHAR, 1, "TABLE_PROPID"},   {CORVANE_TYPE_CHAR, 1, "DATE_CREATED"},
            {CORVANE_TYPE_CHAR, 1, "DATE_MODIFIED"}};
  }
  // These are the columns of the catalog query, not of the COLUMNS rowset. The provider derives
  // the reported type, precision and scale from DATA_TYPE, COLUMN_LENGTH and DATA_SCALE.
  static std::vector<PeerColumn> ColumnsColumns() {
    return {{CORVANE_TYPE_CHAR, 10, "TABLE_CATALOG"},    {CORVANE_TYPE_CHAR, 20, "TABLE_SCHEMA"},
            {CORVANE_TYPE_CHAR, 20, "TABLE_NAME"},       {CORVANE_TYPE_CHAR, 20, "COLUMN_NAME"},
            {CORVANE_TYPE_INTEGER, 4, "ORDINAL_POSITION"}, {CORVANE_TYPE_INTEGER, 4, "DATA_TYPE"},
            {CORVANE_TYPE_INTEGER, 4, "COLUMN_LENGTH"},    {CORVANE_TYPE_INTEGER, 4, "DATA_SCALE"},
            {CORVANE_TYPE_CHAR, 20, "DOMAIN_SCHEMA"},    {CORVANE_TYPE_CHAR, 1, "DOMAIN_NAME"},
            {CORVANE_TYPE_CHAR, 10, "REMARKS"}};
  }
  TempDir dir_;
  std::unique_ptr<FakePeer> peer_;
  std::unique_ptr<EnvScope> corvane_;
  // Members are destroyed in reverse order, so this one, declared before ds_ and session_,
  // outlives both.
  oledbtest::InProcessServices services_;
  ComPtr<IDBInitialize> ds_;
  ComPtr<IOpenRowset> session_;
};

// No total reported and blocks of 10 suggested: all 25 rows still appear.
TEST_F(OleDbSchemaPeerTest, ACatalogLargerThanABlockIsReadWhole) {
  CatalogPeer peer;
  peer.columns = TablesColumns();
  for (int i = 0; i < 25; ++i) peer.rows.push_back({"", "PUBLIC", "T" + std::to_string(i), "B", "", "", "", "", ""});
  Open(peer);
  ComPtr<IRowset> rowset;
  ASSERT_EQ(Schema(session_.get(), DBSCHEMA_TABLES, {}, &rowset), S_OK) << LastDescription();
  // A step of 7 does not line up with the peer's blocks of 10, so fetches cross block borders: 10,
  // 10, 5 are served and 7, 7, 7, 4 are read.
  std::vector<Row> rows = ReadAll(rowset.get(), 7);
  ASSERT_EQ(rows.size(), 25u);
  EXPECT_EQ(rows[24].at("TABLE_NAME").text, "T24");
  EXPECT_EQ(rows[24].at("TABLE_TYPE").text, "TABLE");
}

TEST_F(OleDbSchemaPeerTest, ARefusedColumnsQueryIsAFailure) {
  CatalogPeer peer;
  peer.columns = ColumnsColumns();
  // Matched against the query the provider sends. If that query stopped containing this text, the
  // peer would accept it and the refusal would go untested.
  peer.refuse = "C.Datatype";
  Open(peer);
  ComPtr<IRowset> rowset;
  // The refusal is reported as a failure with the provider's general message, not as an empty
  // rowset, and the output stays null. The peer's own text does not appear in the description.
  EXPECT_EQ(Schema(session_.get(), DBSCHEMA_COLUMNS, {}, &rowset), E_FAIL);
  EXPECT_FALSE(rowset);
  EXPECT_EQ(LastDescription(), "[Vorn OLE DB Provider][IDBSchemaRowset::GetRowset()]:>> Cannot return requested schema rowset.\n");
}

// A BIGINT column: DBTYPE_I8 of 19 digits, or on a QEL server NUMERIC(20, 0)
// (and its PROVIDER_TYPES has no BIGINT row).
TEST_F(OleDbSchemaPeerTest, BigintColumnsByServerType) {
  struct Case {
    uint8_t serverType;
    int32_t type, precision;
    bool scale;
    size_t providerTypes;
  };
  // Only the server type in the greeting differs; the catalog row served is the same. Type 1 gives
  // DBTYPE_I8 with 19 digits and no scale, type 4 gives NUMERIC with 20 digits and a scale, and
  // one provider type fewer.
  for (const Case& c : {Case{1, DBTYPE_I8, 19, false, 10}, Case{4, DBTYPE_NUMERIC, 20, true, 9}}) {
    CatalogPeer peer;
    peer.serverType = c.serverType;
    peer.columns = ColumnsColumns();
    // In the order of ColumnsColumns: ordinal 1, type code 21, length 8, scale 0. The empty texts
    // are sent as NULL.
    peer.rows = {{"", "PUBLIC", "B", "X", "1", "21", "8", "0", "PUBLIC", "", ""}};
    Open(peer);
    ComPtr<IRowset> rowset;
    ASSERT_EQ(Schema(session_.get(), DBSCHEMA_COLUMNS, {}, &rowset), S_OK) << LastDescription();
    std::vector<Row> rows = ReadAll(rowset.get());
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].at("DATA_TYPE").number, c.type);
    EXPECT_EQ(rows[0].at("NUMERIC_PRECISION").number, c.precision);
    EXPECT_EQ(!rows[0].at("NUMERIC_SCALE").null, c.scale);
    ASSERT_EQ(Schema(session_.get(), DBSCHEMA_PROVIDER_TYPES, {}, &rowset), S_OK);
    EXPECT_EQ(ReadAll(rowset.get()).size(), c.providerTypes);
    // Release the rowset before TearDown; it would otherwise live until the end of the loop body,
    // after its session is gone and the peer stopped.
    rowset = ComPtr<IRowset>();
    // Called by hand so that the next case opens against a fresh peer and fresh settings. The
    // framework calls it once more after the last case.
    TearDown();
  }
}

}  // namespace
