// Column information of rowsets, and the schema rowsets' column lists.
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>

#include "client/oledb/oledbprovider.h"

namespace {

// Finds the columns of a rowset or command and hands them out as DBCOLUMNINFO entries with their
// names. A schema rowset takes them from the fixed tables here, another rowset from its SQLDA, and
// a command by preparing its query. GetColumnInfo stores the descriptions in the object and
// MapColumnIDs searches what is stored, so a command has to go through GetColumnInfo first, while
// a rowset builds its list when it has none. Both work under the lock of the command or rowset.
constexpr int32_t kChar = CORVANE_TYPE_CHAR, kVarchar = CORVANE_TYPE_VARCHAR, kInt = CORVANE_TYPE_INTEGER,
                  kSmall = CORVANE_TYPE_SMALLINT, kDate = CORVANE_TYPE_DATE, kFlag = 30, kWord = 31;

// Order matters in these tables: a row's position plus one becomes the column's ordinal, and its
// type and width go to ColumnTypeInfo.
constexpr SchemaColumn kProviderTypes[] = {
    {"TYPE_NAME", kChar, 24},        {"DATA_TYPE", kWord, 2},          {"COLUMN_SIZE", kInt, 4},
    {"LITERAL_PREFIX", kChar, 2},    {"LITERAL_SUFFIX", kChar, 2},     {"CREATE_PARAMS", kChar, 16},
    {"IS_NULLABLE", kFlag, 2},       {"CASE_SENSITIVE", kFlag, 2},     {"SEARCHABLE", kInt, 4},
    {"UNSIGNED_ATTRIBUTE", kFlag, 2}, {"FIXED_PREC_SCALE", kFlag, 2},  {"AUTO_UNIQUE_VALUE", kFlag, 2},
    {"LOCAL_TYPE_NAME", kChar, 24},  {"MINIMUM_SCALE", kWord, 4},      {"MAXIMUM_SCALE", kWord, 4},
    {"GUID", kChar, 16},             {"TYPELIB", kChar, 16},           {"VERSION", kChar, 16},
    {"IS_LONG", kFlag, 2},           {"BEST_MATCH", kFlag, 2},         {"IS_FIXEDLENGTH", kFlag, 2}};

constexpr SchemaColumn kTables[] = {
    {"TABLE_CATALOG", kVarchar, 129}, {"TABLE_SCHEMA", kVarchar, 129}, {"TABLE_NAME", kVarchar, 129},
    {"TABLE_TYPE", kVarchar, 20},     {"TABLE_GUID", kChar, 16},       {"DESCRIPTION", kVarchar, 129},
    {"TABLE_PROPID", kInt, 4},        {"DATE_CREATED", kDate, 6},      {"DATE_MODIFIED", kDate, 6}};

constexpr SchemaColumn kColumns[] = {
    {"TABLE_CATALOG", kVarchar, 129},         {"TABLE_SCHEMA", kVarchar, 129},
    {"TABLE_NAME", kVarchar, 129},            {"COLUMN_NAME", kVarchar, 129},
    {"COLUMN_GUID", kChar, 16},               {"COLUMN_PROPID", kInt, 4},
    {"ORDINAL_POSITION", kInt, 4},            {"COLUMN_HASDEFAULT", kFlag, 2},
    {"COLUMN_DEFAULT", kChar, 16},            {"COLUMN_FLAGS", kInt, 4},
    {"IS_NULLABLE", kFlag, 2},                {"DATA_TYPE", kWord, 2},
    {"TYPE_GUID", kChar, 16},                 {"CHARACTER_MAXIMUM_LENGTH", kInt, 4},
    {"CHARACTER_OCTET_LENGTH", kInt, 4},      {"NUMERIC_PRECISION", kWord, 2},
    {"NUMERIC_SCALE", kSmall, 2},             {"DATETIME_PRECISION", kInt, 4},
    {"CHARACTER_SET_CATALOG", kChar, 16},     {"CHARACTER_SET_SCHEMA", kChar, 16},
    {"CHARACTER_SET_NAME", kChar, 257},       {"COLLATION_CATALOG", kChar, 16},
    {"COLLATION_SCHEMA", kChar, 16},          {"COLLATION_NAME", kChar, 257},
    {"DOMAIN_CATALOG", kChar, 16},            {"DOMAIN_SCHEMA", kChar, 129},
    {"DOMAIN_NAME", kChar, 129},              {"DESCRIPTION", kVarchar, 129}};

// Recursion lets the sum be taken at compile time, one row per step.
constexpr int widths(const SchemaColumn* c, int n) { return n == 0 ? 0 : c[0].width + widths(c + 1, n - 1); }
// Changing a width in a table stops the build until its total here is changed too. A new row needs
// both the count and the total adjusted.
static_assert(widths(kProviderTypes, 21) == 150 && widths(kTables, 9) == 568 && widths(kColumns, 28) == 1579);

// The cast is unchecked, so callers first rule out kObjCommand.
CRowset* owner(CBaseObj* obj) { return static_cast<CRowset*>(obj); }

}  // namespace

SchemaColumns SchemaColumnList(int32_t kind) {
  switch (kind) {
    case CREATOR_IS_PROVIDER_TYPES: return {kProviderTypes, int32_t(std::size(kProviderTypes))};
    case CREATOR_IS_TABLES: return {kTables, int32_t(std::size(kTables))};
    case CREATOR_IS_COLUMNS: return {kColumns, int32_t(std::size(kColumns))};
    // The null list tells BuildRowsetColumns that this is no schema rowset and that the SQLDA must
    // be used.
    default: return {nullptr, 0};
  }
}

// Builds into a local list and replaces the rowset's columns only at the end, so a failure leaves
// the old ones in place. The callers here hold RowsetLock.
bool BuildRowsetColumns(CRowset* rs) {
  std::vector<ColumnDescription> columns;
  SchemaColumns list = SchemaColumnList(rs->m_eCreator);
  if (list.columns != nullptr) {
    for (int32_t i = 0; i < list.count; ++i) {
      ColumnDescription d{};
      snprintf(d.name, sizeof d.name, "%s", list.columns[i].name);
      d.serverType = list.columns[i].type;
      ColumnTypeInfo(d.serverType, list.columns[i].width, &d.length, &d.precision, &d.scale);
      d.ordinal = i + 1;
      columns.push_back(d);
    }
  } else {
    ColumnDescription* made = nullptr;
    int32_t n = 0;
    if (rs->m_pSqlda == nullptr || DescribeColumnsFromSqlda(rs->m_pSqlda, &made, &n) < 0) return false;
    columns.assign(made, made + n);
    // The descriptions are copied by then, and the array came from the client library, so it goes
    // back through CliMemFree.
    CliMemFree(made);
  }
  rs->m_columns = std::move(columns);
  // CreateAccessor checks binding ordinals against this count, so it must change together with the
  // list.
  rs->m_cColumns = rs->m_columns.size();
  return true;
}

namespace {

// Copies the text, so it outlives later calls that reuse the same engapica.
std::string messageOf(const engapica& ca) { return ca.szMessage[0] != 0 ? ca.szMessage : ca.szError; }

// The consumer's two blocks for `columns`: the infos and the names, converted
// whole, back to back. E_OUTOFMEMORY (nothing made) when a block is missing.
HRESULT columnBlocks(const std::vector<ColumnDescription>& columns, DBCOLUMNINFO** infos, OLECHAR** names) {
  // Two passes: the first converts the names and adds up their room, the second copies them into
  // one block. "ID" and "NAME" need 3 + 5 = 8 units and start at 0 and 3.
  std::vector<std::u16string> wide;
  size_t units = 0;
  for (const ColumnDescription& d : columns) {
    OLECHAR* w = nullptr;
    if (OemToWideAlloc(d.name, &w) < 0) {
      // A name that does not convert becomes an empty one, keeping wide[i] in step with
      // columns[i].
      wide.emplace_back();
    } else {
      wide.emplace_back(w);
      free(w);
    }
    units += wide.back().size() + 1;
  }
  // Room for at least one element is requested even without columns, so a null block below can
  // only mean that memory ran out.
  size_t count = columns.size();
  *infos = static_cast<DBCOLUMNINFO*>(CoTaskMemAlloc(sizeof(DBCOLUMNINFO) * (count > 0 ? count : 1)));
  *names = static_cast<OLECHAR*>(CoTaskMemAlloc(sizeof(OLECHAR) * (units > 0 ? units : 1)));
  if (*infos == nullptr || *names == nullptr) {
    // CoTaskMemFree accepts null, so this frees whichever of the two was made.
    CoTaskMemFree(*infos);
    CoTaskMemFree(*names);
    *infos = nullptr;
    *names = nullptr;
    return E_OUTOFMEMORY;
  }
  OLECHAR* at = *names;
  for (size_t i = 0; i < count; ++i) {
    DBCOLUMNINFO& info = (*infos)[i];
    memset(&info, 0, sizeof info);
    memcpy(at, wide[i].c_str(), (wide[i].size() + 1) * sizeof(OLECHAR));
    // The infos point into the names block, so the consumer must keep both for as long as it uses
    // the names.
    info.pwszName = at;
    FillColumnInfo(columns[i], &info);
    // A null GUID with DBKIND_NAME is the form mapName accepts, so an ID handed out here can be
    // passed to MapColumnIDs as it is.
    info.columnid.uGuid.guid = GUID_NULL;
    info.columnid.eKind = DBKIND_NAME;
    info.columnid.uName.pwszName = at;
    at += wide[i].size() + 1;
  }
  return S_OK;
}

// A command's columns, learnt without running its text: a query is prepared,
// described and ended; any other statement has none. Under the command's lock.
HRESULT commandColumns(CCommand* c, std::string* text) {
  if ((c->m_dwStatus.load() & kCommandTextSet) == 0) {
    *text = "Cannot get columns information.";
    return DB_E_NOCOMMAND;
  }
  HRESULT hr = S_OK;
  char* statement = CommandStatementText(c, &hr);
  if (statement == nullptr) {
    // Apart from lack of memory, the reason is read from the object's error text, which FailWith
    // writes under this same lock.
    std::lock_guard<std::mutex> held(c->m_errorLock);
    *text = hr == E_OUTOFMEMORY ? "Cannot get columns information." : c->m_szErrorText;
    return hr;
  }
  std::vector<ColumnDescription> columns;
  // A statement that is no query keeps the empty list and succeeds, so the consumer sees zero
  // columns.
  if (IsQueryText(statement)) {
    // The engapica belongs to the session, so the lock is held from the prepare until the message
    // is copied and the query ended. It is taken inside the command's lock; taking the two in the
    // other order elsewhere could deadlock.
    CMTLockHeld held(c->m_pSession->m_callLock);
    engapica* ca = &c->m_pSession->m_ca;
    ca->nRows = 0;
    OleDbTrace(2, ">IColumnsInfo::GetColumnInfo, preparing command:\n");
    OleDbTraceStatement(2, ">%s\n", statement);
    int32_t query = EngApiPrepare(ca, statement);
    if (query < 0) {
      *text = messageOf(*ca);
      hr = DB_E_ERRORSINCOMMAND;
    } else {
      ColumnDescription* made = nullptr;
      int32_t n = 0;
      int32_t rc = DescribeColumns(uint32_t(query), ca, &made, &n);
      if (rc < 0) {
        *text = messageOf(*ca);
        if (text->empty()) *text = "Cannot get columns information.";
        hr = DB_E_ERRORSINCOMMAND;
      } else {
        columns.assign(made, made + n);
      }
      CliMemFree(made);
      // Reached whether or not the describing worked, so a prepared query is not left open. A
      // failure's message has been copied before this call uses `ca` again.
      EngApiQend(ca, uint32_t(query));
    }
  }
  CliMemFree(statement);
  // On failure the columns from an earlier success stay, and MapColumnIDs goes on using them.
  if (SUCCEEDED(hr)) c->m_columns = std::move(columns);
  return hr;
}

// The ordinal of the column of exactly `name` (the first one), or DB_INVALIDCOLUMN.
DBORDINAL mapName(const std::vector<ColumnDescription>& columns, const DBID& id) {
  DBORDINAL result = DB_INVALIDCOLUMN;
  char* wanted = nullptr;
  // The conversion comes last in the chain, so `wanted` is allocated only for an ID that passed
  // the other tests. Names are compared in OEM form and by case: "id" does not find "ID".
  if (id.eKind == DBKIND_NAME && IsEqualGUID(id.uGuid.guid, GUID_NULL) && id.uName.pwszName != nullptr &&
      WideToOemAlloc(id.uName.pwszName, &wanted) >= 0) {
    for (const ColumnDescription& d : columns) {
      if (strcmp(d.name, wanted) == 0) {
        result = DBORDINAL(d.ordinal);
        break;
      }
    }
    free(wanted);
  }
  return result;
}

}  // namespace

HRESULT CImpIColumnsInfo::GetColumnInfo(DBORDINAL* pcColumns, DBCOLUMNINFO** prgInfo, OLECHAR** ppStringsBuffer) {
  OleDbTrace(2, "> IColumnsInfo::GetColumnInfo, enter\n");
  m_pObj->ClearError();
  // The outputs are cleared before anything can fail and filled only on success, so a failed call
  // leaves zero and nulls in those that were given.
  if (pcColumns != nullptr) *pcColumns = 0;
  if (prgInfo != nullptr) *prgInfo = nullptr;
  if (ppStringsBuffer != nullptr) *ppStringsBuffer = nullptr;
  std::string text;
  HRESULT hr = S_OK;
  DBCOLUMNINFO* infos = nullptr;
  OLECHAR* names = nullptr;
  DBORDINAL count = 0;
  if (pcColumns == nullptr || prgInfo == nullptr || ppStringsBuffer == nullptr) {
    text = "Cannot get columns information.";
    hr = E_INVALIDARG;
  } else if (m_pObj->m_iKind == kObjCommand) {
    auto* c = static_cast<CCommand*>(m_pObj);
    OleDbTrace(2, "> IColumnsInfo::GetColumnInfo, CREATOR is COMMAND.\n");
    // Held while the query is prepared and the blocks are built, so the columns cannot be replaced
    // between the two steps.
    CMTLockHeld held(c->m_lock);
    hr = commandColumns(c, &text);
    if (SUCCEEDED(hr)) {
      hr = columnBlocks(c->m_columns, &infos, &names);
      count = c->m_columns.size();
    }
  } else {
    CRowset* rs = owner(m_pObj);
    CMTLockHeld held(rs->RowsetLock);
    if (rs->m_eCreator >= CREATOR_IS_PROVIDER_TYPES)
      OleDbTrace(2, "> IColumnsInfo::GetColumnInfo, CREATOR is SCHEMAROWSET(%d).\n", int(rs->m_eCreator));
    else
      OleDbTrace(2, "> IColumnsInfo::GetColumnInfo, CREATOR is OPENROWSET.\n");
    // The list is rebuilt on each call here, whereas MapColumnIDs builds it only when it is empty.
    if (!BuildRowsetColumns(rs)) {
      text = "Error in IColumnsInfo::GetColumnInfo() created by OpenRowset().";
      hr = E_FAIL;
    } else {
      hr = columnBlocks(rs->m_columns, &infos, &names);
      count = rs->m_columns.size();
    }
  }
  // columnBlocks returns a code but no text, so its failure gets the general message here.
  if (hr == E_OUTOFMEMORY && text.empty()) text = "Cannot get columns information.";
  if (SUCCEEDED(hr)) {
    *pcColumns = count;
    *prgInfo = infos;
    *ppStringsBuffer = names;
  }
  char name[kOleDbNameSize];
  OleDbTrace(2, "> IColumnsInfo::GetColumnInfo, return hr=%s\n", HResultName(hr, name));
  // By now the command's or rowset's lock is released, and only the error lock is taken for the
  // report.
  if (FAILED(hr))
    FailWith(m_pObj, hr, IID_IColumnsInfo, "[Vorn OLE DB Provider][IColumnsInfo::GetColumnInfo()]:>> %s.\n",
             text.c_str());
  return hr;
}

HRESULT CImpIColumnsInfo::MapColumnIDs(DBORDINAL cColumnIDs, const DBID rgColumnIDs[], DBORDINAL rgColumns[]) {
  OleDbTrace(2, "> IColumnsInfo::MapColumnIDs, enter: cColumnIDs=%lld\n", static_cast<long long>(cColumnIDs));
  char name[kOleDbNameSize];
  auto done = [&](HRESULT hr) {
    OleDbTrace(2, "> IColumnsInfo::MapColumnIDs, return hr=%s\n", HResultName(hr, name));
    return hr;
  };
  if (cColumnIDs == 0 || rgColumnIDs == nullptr || rgColumns == nullptr) return done(S_OK);
  DBORDINAL errors = 0;
  auto map = [&](const std::vector<ColumnDescription>& columns) {
    for (DBORDINAL i = 0; i < cColumnIDs; ++i) {
      // An ID that is not found does not stop the loop: its slot gets DB_INVALIDCOLUMN and the
      // others are still mapped.
      rgColumns[i] = mapName(columns, rgColumnIDs[i]);
      if (rgColumns[i] == DB_INVALIDCOLUMN) ++errors;
    }
  };
  if (m_pObj->m_iKind == kObjCommand) {
    auto* c = static_cast<CCommand*>(m_pObj);
    OleDbTrace(2, "> CImpIColumnsInfo::MapColumnIDs, ROWSET CREATOR is COMMAND.\n");
    CMTLockHeld held(c->m_lock);
    if ((c->m_dwStatus.load() & kCommandTextSet) == 0) return done(S_OK);
    map(c->m_columns);  // from the last GetColumnInfo; none before it
  } else {
    CRowset* rs = owner(m_pObj);
    CMTLockHeld held(rs->RowsetLock);
    OleDbTrace(2, "> CImpIColumnsInfo::MapColumnIDs, ROWSET CREATOR is (SCHEMA)ROWSET(%d).\n", int(rs->m_eCreator));
    if (rs->m_columns.empty() && !BuildRowsetColumns(rs)) return done(E_OUTOFMEMORY);
    map(rs->m_columns);
  }
  // With three IDs, none missing gives S_OK, one or two missing DB_S_ERRORSOCCURRED, and all three
  // DB_E_ERRORSOCCURRED.
  return done(errors == 0 ? S_OK : errors < cColumnIDs ? DB_S_ERRORSOCCURRED : DB_E_ERRORSOCCURRED);
}
