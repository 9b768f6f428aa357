/*
 * Connects to a database over ODBC, copies its catalogue into in-memory maps, and answers
 * questions about tables, columns and SQL text from the connection and those maps. Open builds the
 * connection string, stores the handle in m_hDbc and, when asked, runs ReadCatalogue, which fills
 * the maps step by step and raises m_bCatalogue at the end. GetTableProperties needs both the open
 * handle and the maps: it finds the table in them, asks the driver for its columns and adds the
 * domain links read earlier. The statement methods use a cursor that lives for one call. Failures
 * come back as false with a text, kept in m_strLastError or handed to the caller.
 */
#include "tasks/tablegate/dbclient.h"

#include <string>

#include "tasks/tablegate/odbcgate.h"

using tablegate::odbc::Cursor;
namespace odbc = tablegate::odbc;

namespace {

// ODBC's rule: a value that could end its entry or open a brace is written
// in braces, "}" doubled.
CString ConnectionValue(const CString& value) {
  // Written bare, "a;b" would end its entry at the ";", so it becomes "{a;b}"; "a}b" becomes
  // "{a}}b}". Outer blanks need braces too, because CConnectionString trims them from a bare
  // value.
  const std::string& s = value.str();
  const bool plain = s.find_first_of(";{}") == std::string::npos && (s.empty() || (s.front() != ' ' && s.back() != ' '));
  if (plain) return value;
  CString escaped = value;
  escaped.Replace("}", "}}");
  return "{" + escaped + "}";
}

// An empty value adds nothing, not even its keyword. The separator depends on the text so far, so
// whichever entry comes first starts without a ";".
void AddEntry(CString& text, const char* keyword, const CString& value) {
  if (value.IsEmpty()) return;
  if (!text.IsEmpty()) text += ";";
  text += CString(keyword) + "=" + ConnectionValue(value);
}

// Goes through c_str(), so the text ends at the first zero character.
CString Str(const std::string& s) { return CString(s.c_str()); }

// Builds both forms of the string in one place, so the one without the password differs from the
// real one in the PWD value alone. A data source wins over a driver: with both set, the driver is
// left out.
CString ConnectionText(const CDBConnectInfo& info, bool withPassword) {
  CString text;
  if (!info.m_strServer.IsEmpty()) {
    AddEntry(text, "DSN", info.m_strServer);
  } else if (!info.m_strDriver.IsEmpty()) {
    // The driver name is braced whatever it holds, so it is joined here and not through AddEntry,
    // which would treat these braces as part of the value and escape them again.
    CString escaped = info.m_strDriver;
    escaped.Replace("}", "}}");
    text = "DRIVER={" + escaped + "}";
  }
  AddEntry(text, "CONNECTION", info.m_strConnection);
  AddEntry(text, "DATABASE", info.m_strDatabase);
  AddEntry(text, "UID", info.m_strUser);
  // The mask has a fixed length, so it tells nothing about the password's length. An empty
  // password gives no PWD entry in either form.
  if (!info.m_strPassword.IsEmpty()) AddEntry(text, "PWD", withPassword ? info.m_strPassword : CString("*****"));
  return text;
}

bool IsPlainName(const CString& name) {
  CCheckDBNames check;
  return check.IsValidDBName(name, CCheckDBNames::ntColumn);
}

// A name that passes the column check goes into SQL unchanged; another goes through BracketName
// first.
CString NameForSQL(const CString& name) { return IsPlainName(name) ? name : BracketName(name); }

void Progress(CTextStreamA* log, const char* step, bool ok) {
  if (log) log->AddString(CString(step) + (ok ? "...OK\n" : "...failed\n"));
}

}  // namespace

// --- connection information ------------------------------------------------------

CString CDBConnectInfo::GetConnectionString() const { return ConnectionText(*this, true); }

CString CDBConnectInfo::GetConnectionStringWOPassword() const { return ConnectionText(*this, false); }

// One sequence serves both loading and storing, so the order of these calls is the stored format.
// Moving or dropping one would make existing data load into the wrong fields.
void CDBConnectInfo::Serialize(CArchive& ar) {
  CIOStorage io(ar);
  io(m_strServer, "");
  io(m_strDriver, "");
  io(m_strConnection, "");
  io(m_strDatabase, "");
  io(m_strUser, "");
  // Loading reads the slot into this local and drops it, which keeps the reading position right
  // for whatever follows in the archive. Storing writes the local while it is still empty.
  CString password;  // the slot stays; its text is never stored
  io(password, "");
  if (io.IsLoading()) m_strPassword.Empty();
}

// Splits the text from left to right. "DSN=x; DATABASE={a;b}" gives the pairs DSN, x and DATABASE,
// a;b. Blanks around keywords and bare values are dropped, blanks inside braces are kept, and a
// rest without "=" ends the reading.
CConnectionString::CConnectionString(const CString& text) {
  const std::string& s = text.str();
  size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && (s[i] == ' ' || s[i] == ';')) ++i;
    const size_t eq = s.find('=', i);
    if (eq == std::string::npos) break;
    std::string keyword = s.substr(i, eq - i);
    while (!keyword.empty() && keyword.back() == ' ') keyword.pop_back();
    i = eq + 1;
    while (i < s.size() && s[i] == ' ') ++i;
    std::string value;
    if (i < s.size() && s[i] == '{') {
      for (++i; i < s.size(); ++i) {
        // A doubled "}" stands for one and the value goes on; a single one closes it. So "{a}}b}"
        // reads as "a}b". Text between the closing brace and the next ";" is skipped, and an
        // unclosed brace takes the rest of the string.
        if (s[i] == '}') {
          if (i + 1 < s.size() && s[i + 1] == '}') {
            value += '}';
            ++i;
            continue;
          }
          ++i;
          break;
        }
        value += s[i];
      }
      while (i < s.size() && s[i] != ';') ++i;
    } else {
      const size_t end = s.find(';', i);
      value = s.substr(i, end == std::string::npos ? std::string::npos : end - i);
      while (!value.empty() && value.back() == ' ') value.pop_back();
      i = end == std::string::npos ? s.size() : end;
    }
    m_pairs.emplace_back(CString(std::move(keyword)), CString(std::move(value)));
  }
}

// Pairs keep the order of the text and repeats are stored as well, so the first of several equal
// keywords wins.
CString CConnectionString::Get(const char* keyword) const {
  for (const auto& [key, value] : m_pairs)
    if (key.CompareNoCase(keyword) == 0) return value;
  return CString();
}

// --- the client ------------------------------------------------------------------

CDBClient::CDBClient(CDBManager* manager) : m_pManager(manager) {}

// The manager is borrowed and not freed here. The connection belongs to the manager's ODBC
// environment, so the manager must outlive this client.
CDBClient::~CDBClient() { Close(true); }

// Returns false so that a caller can record the reason and leave in one statement.
bool CDBClient::Fail(const CString& error) {
  m_strLastError = error;
  return false;
}

// False does not always mean closed: when the connection succeeds but the catalogue read fails,
// the handle stays open and ReadCatalogue can be tried again. When the connection itself fails,
// m_hDbc stays null and m_ConnectInfo keeps the information of the last successful one.
bool CDBClient::Open(const CDBConnectInfo& info, bool readCatalogue, CTextStreamA* log) {
  Close(true);
  m_strLastError.Empty();
  if (m_pManager == nullptr || !m_pManager->Init()) {
    Progress(log, "Connecting", false);
    return Fail("The ODBC driver manager cannot be started.");
  }
  std::string error;
  m_hDbc = odbc::Connect(m_pManager->GetEnvironment(), info.GetConnectionString().str(), &error);
  if (m_hDbc == nullptr) {
    Progress(log, "Connecting", false);
    return Fail(error.empty() ? CString("The connection cannot be opened.") : Str(error));
  }
  m_ConnectInfo = info;
  Progress(log, "Connecting", true);
  CSQLKeyWords::SetConnectionWords(Str(odbc::Keywords(m_hDbc)));
  m_strUserName = Str(odbc::UserName(m_hDbc));
  return readCatalogue ? ReadCatalogue(log) : true;
}

bool CDBClient::ReadCatalogue(CTextStreamA* log) {
  if (!IsOpen()) return Fail("Not connected to a database.");
  // Lowered before the maps are emptied, so the map getters return null until a full read
  // succeeds. If a later step fails, the maps may be partly filled, but the getters do not hand
  // them out.
  m_bCatalogue = false;
  m_Schemas.RemoveAll();
  m_Tables.RemoveAll();
  m_TypeInfos.RemoveAll();
  m_Domains.RemoveAll();
  m_ColumnDomains.clear();
  m_Schemas.SetUserName(m_strUserName);
  bool ok = ReadSchemas();
  Progress(log, "Reading schemas", ok);
  if (!ok) return false;
  ok = ReadTables();
  Progress(log, "Reading tables", ok);
  if (!ok) return false;
  ok = ReadTypeInfos();
  Progress(log, "Reading type information", ok);
  if (!ok) return false;
  // Must follow ReadTypeInfos, because each domain's type name is looked up in m_TypeInfos. The
  // two domain reads return nothing, so their failure does not fail the catalogue.
  ReadDomains();
  ReadColumnDomains();
  Progress(log, "Reading domains", true);
  m_bCatalogue = true;
  return true;
}

// Runs one catalogue call and hands each row on; false with the driver's text.
template <class OnRow>
bool CDBClient::ReadRows(bool (Cursor::*call)(), OnRow onRow) {
  // Without a valid statement there is no cursor to ask for errors, so the connection's own
  // records are used. After that the cursor holds them. A fetch gives a positive number for a row,
  // 0 at the end and a negative number on an error; rows handed on before an error stay in the
  // maps.
  Cursor c(m_hDbc);
  if (!c.valid()) return Fail(Str(odbc::ConnectionErrors(m_hDbc)));
  if (!(c.*call)()) return Fail(Str(c.errors()));
  int row;
  while ((row = c.fetch()) > 0) onRow(c);
  return row == 0 ? true : Fail(Str(c.errors()));
}

bool CDBClient::ReadSchemas() {
  return ReadRows(&Cursor::schemas, [&](Cursor& c) { m_Schemas.Add(CSchema(Str(c.text(2)))); });
}

bool CDBClient::ReadTables() {
  return ReadRows(&Cursor::tables, [&](Cursor& c) {
    CTable table(Str(c.text(1)), Str(c.text(2)), Str(c.text(3)), Str(c.text(4)));
    // Runs before the mask test, so the schema of a system table is recorded even when the mask
    // keeps that table out of m_Tables. The array is global, so it is shared by all clients.
    if (table.IsSysTable()) g_arrSystemSchema.Add(table.GetSchemaName());
    if (table.IsOfType(m_TableTypeMask)) m_Tables.Add(table);
  });
}

bool CDBClient::ReadTypeInfos() {
  return ReadRows(&Cursor::typeInfo, [&](Cursor& c) {
    // The numbers are the column positions of ODBC's type information result, so they must follow
    // that layout and not the order of the fields.
    CTypeInfo t;
    t.m_strTypeName = Str(c.text(1));
    t.m_nDataType = static_cast<short>(c.number(2));
    t.m_nColumnSize = static_cast<int>(c.number(3));
    t.m_strLiteralPrefix = Str(c.text(4));
    t.m_strLiteralSuffix = Str(c.text(5));
    t.m_strCreateParams = Str(c.text(6));
    t.m_nNullable = static_cast<short>(c.number(7, 1));
    t.m_nCaseSensitive = static_cast<short>(c.number(8));
    t.m_nSearchable = static_cast<short>(c.number(9));
    t.m_nUnsignedAttribute = static_cast<short>(c.number(10));
    t.m_nFixedPrecScale = static_cast<short>(c.number(11));
    t.m_nAutoUniqueValue = static_cast<short>(c.number(12));
    t.m_strLocalTypeName = Str(c.text(13));
    t.m_nMinimumScale = static_cast<short>(c.number(14));
    t.m_nMaximumScale = static_cast<short>(c.number(15));
    m_TypeInfos.Add(t);
  });
}

// The driver has no catalogue call for domains; the server's dictionary views
// name them. A server without those views simply has none.
void CDBClient::ReadDomains() {
  Cursor c(m_hDbc);
  if (!c.valid() ||
      !c.execDirect("SELECT D.NAME, S.NAME, T.TYPE, D.LENGTH, D.SCALE FROM PUBLIC.DOMAINS D, PUBLIC.SCHEMAS S, "
                    "PUBLIC.DATATYPES T WHERE D.SCHEMAID = S.SCHEMAID AND D.DATATYPE = T.DATATYPE"))
    return;
  while (c.fetch() > 0) {
    CDomain d;
    d.m_Link = CDomainLink(Str(c.text(2)), Str(c.text(1)));
    const CTypeInfo* type = m_TypeInfos.GetTypeInfoFromName(Str(c.text(3)));
    if (type == nullptr) continue;  // a type this connection cannot describe
    d.m_nSQLType = type->m_nDataType;
    // A type that takes no precision gets its own column size: with a size of 10, the domain's
    // precision is 10 whatever LENGTH says.
    d.m_nPrecision = type->IsNeedSetupPrecision() ? static_cast<int>(c.number(4)) : type->m_nColumnSize;
    d.m_nScale = static_cast<int>(c.number(5));
    m_Domains.Add(d);
  }
}

namespace {
// The separator keeps different names from giving one key: without it, "AB" with "C" and "A" with
// "BC" would be equal. ReadColumnDomains stores under this key and GetTableProperties looks it up,
// so both must pass the parts in the same order.
std::string ColumnKey(const CString& schema, const CString& table, const CString& column) {
  return schema.str() + '\x1f' + table.str() + '\x1f' + column.str();
}
}  // namespace

// Every column of a domain of its own, in one query, so a table's properties
// take one catalogue call.
void CDBClient::ReadColumnDomains() {
  Cursor c(m_hDbc);
  if (!c.valid() ||
      !c.execDirect("SELECT S.NAME, T.NAME, C.NAME, D.NAME, DS.NAME FROM PUBLIC.COLUMNS C, PUBLIC.TABLES T, "
                    "PUBLIC.SCHEMAS S, PUBLIC.DOMAINS D, PUBLIC.SCHEMAS DS WHERE C.TABLEID = T.TABLEID AND "
                    "T.SCHEMAID = S.SCHEMAID AND C.DOMAINID = D.DOMAINID AND D.SCHEMAID = DS.SCHEMAID AND "
                    "DS.NAME <> 'SYSTEM'"))
    return;
  while (c.fetch() > 0) {
    // The link takes the schema first, which is the fifth column of the query, then the domain's
    // name, which is the fourth.
    const CDomainLink link(Str(c.text(5)), Str(c.text(4)));
    if (link.IsSystemDomain()) continue;  // the engine's implicit domains
    m_ColumnDomains[ColumnKey(Str(c.text(1)), Str(c.text(2)), Str(c.text(3)))] = link;
  }
}

// Collects into a local array and fills `info` only after every check has passed, so a failure
// leaves the caller's object as it was.
bool CDBClient::GetTableProperties(CTableKey key, CTableFullInfo* info) {
  if (info == nullptr) return Fail("No place for the table's properties.");
  if (!IsOpen()) return Fail("Not connected to a database.");
  const CTable* table = m_Tables.Find(key);
  if (table == nullptr) return Fail("The table is not in the catalogue.");
  Cursor c(m_hDbc);
  if (!c.valid()) return Fail(Str(odbc::ConnectionErrors(m_hDbc)));
  const CString schema = table->GetSchemaName(), name = table->GetName();
  // The names are search patterns; rows of other tables they match are skipped.
  if (!c.columns(schema.str(), name.str())) return Fail(Str(c.errors()));
  CColumnArray columns;
  int row;
  while ((row = c.fetch()) > 0) {
    // "_" in a pattern matches any one character, so asking for "A_B" can also return the columns
    // of "AXB". Without this test they would be mixed into the result.
    if (Str(c.text(2)) != schema || Str(c.text(3)) != name) continue;
    CColumnInfo col;
    col.m_strName = Str(c.text(4));
    col.m_nSQLType = static_cast<short>(c.number(5));
    col.m_strTypeName = Str(c.text(6));
    col.m_nPrecision = static_cast<int>(c.number(7));
    col.m_nScale = static_cast<int>(c.number(9));
    col.m_nNullable = static_cast<int>(c.number(11, 2));
    columns.Add(col);
  }
  if (row != 0) return Fail(Str(c.errors()));
  // An unknown table gives an empty result and no driver error, so a table dropped since the
  // catalogue read ends here.
  if (columns.IsEmpty()) return Fail("The table " + table->GetFullNameWODB() + " has no columns.");
  // The links date from the last catalogue read; a domain change made on the server since then
  // shows after ReadCatalogue runs again.
  for (INT_PTR i = 0; i < columns.GetSize(); ++i) {
    auto link = m_ColumnDomains.find(ColumnKey(schema, name, columns[i].m_strName));
    if (link != m_ColumnDomains.end()) columns.ElementAt(i).m_DomainLink = link->second;
  }
  info->m_Table = *table;
  info->m_arrColumns.RemoveAll();
  for (INT_PTR i = 0; i < columns.GetSize(); ++i) info->m_arrColumns.Add(columns[i]);
  return true;
}

// Success empties `error` but leaves m_strLastError alone, so an earlier failure can still be
// found there. A null statement is sent as an empty one.
bool CDBClient::ExecuteSQL(const char* sql, CString* error, bool keepError) {
  auto failed = [&](const CString& text) {
    if (error) *error = text;
    if (keepError) m_strLastError = text;
    return false;
  };
  if (!IsOpen()) return failed("Not connected to a database.");
  Cursor c(m_hDbc);
  if (!c.valid()) return failed(Str(odbc::ConnectionErrors(m_hDbc)));
  if (!c.execDirect(sql ? sql : "")) return failed(Str(c.errors()));
  if (error) error->Empty();
  return true;
}

// Unlike Open and the catalogue reads, this leaves m_strLastError untouched; the text goes to
// `error` alone.
bool CDBClient::ParseSQL(const char* sql, CString* error) {
  CString text;
  if (!IsOpen()) {
    text = "Not connected to a database.";
  } else {
    Cursor c(m_hDbc);
    if (c.valid() && c.prepare(sql ? sql : "")) {
      if (error) error->Empty();
      return true;
    }
    text = Str(c.valid() ? c.errors() : odbc::ConnectionErrors(m_hDbc));
  }
  if (error) *error = text;
  return false;
}

// The output pointers other than `error` must not be null. They are untouched until the query has
// run; an error while fetching leaves the rows read so far in `rows`.
bool CDBClient::FetchRows(const char* sql, int maxRows, CStringArray* columns, std::vector<CStringArray>* rows,
                          bool* more, CString* error) {
  auto failed = [&](const CString& text) {
    if (error) *error = text;
    return false;
  };
  if (!IsOpen()) return failed("Not connected to a database.");
  Cursor c(m_hDbc);
  if (!c.valid()) return failed(Str(odbc::ConnectionErrors(m_hDbc)));
  if (!c.execDirect(sql ? sql : "")) return failed(Str(c.errors()));
  const int n = c.columnCount();
  columns->RemoveAll();
  for (int i = 1; i <= n; ++i) columns->Add(Str(c.columnName(i)));
  rows->clear();
  *more = false;
  int row;
  while ((row = c.fetch()) > 0) {
    // Tested after the fetch, so `more` is set only when a further row really exists. With maxRows
    // 2 and three rows, the third fetch succeeds, sets `more` and stops; with two rows, it returns
    // 0 and `more` stays false.
    if (static_cast<int>(rows->size()) >= maxRows) {
      *more = true;
      break;
    }
    CStringArray values;
    for (int i = 1; i <= n; ++i) {
      bool isNull = false;
      const std::string v = c.text(i, &isNull);
      // Keeps a null apart from an empty text, which is added as it is.
      values.Add(isNull ? CString("<NULL>") : Str(v));
    }
    rows->push_back(values);
  }
  if (row < 0) return failed(Str(c.errors()));
  if (error) error->Empty();
  return true;
}

// With clearCatalogue false, the maps and m_bCatalogue survive, so the getters and IsValidColumn
// go on working without a connection. m_ConnectInfo is kept either way.
bool CDBClient::Close(bool clearCatalogue) {
  odbc::Disconnect(m_hDbc);
  m_hDbc = nullptr;
  if (clearCatalogue) {
    m_bCatalogue = false;
    m_Schemas.RemoveAll();
    m_Tables.RemoveAll();
    m_TypeInfos.RemoveAll();
    m_Domains.RemoveAll();
    m_ColumnDomains.clear();
  }
  return true;
}

// The table-type mask and the manager stay, so the client can be opened again with the same
// filter.
bool CDBClient::Reset() {
  Close(true);
  m_ConnectInfo = CDBConnectInfo();
  m_strLastError.Empty();
  m_strUserName.Empty();
  return true;
}

bool CDBClient::GetLastError(CString& error) const {
  error = m_strLastError;
  return !m_strLastError.IsEmpty();
}

// --- column descriptions ---------------------------------------------------------

CString CDBClient::aGetStrType(const CTypeInfos* types, const CColumnInfo& column) {
  // The name from the type list wins over the one stored in the column, which serves when the list
  // is null or lacks the type.
  const CTypeInfo* type = types ? types->GetTypeInfoFromSQLType(column.m_nSQLType) : nullptr;
  CString text = type ? type->m_strTypeName : column.m_strTypeName;
  // Scale is tested first because a type that takes both must get "(10,2)"; testing precision
  // first would cut it to "(10)".
  if (CTypeInfo::IsNeedSetupScale(column.m_nSQLType))
    text += StringFormat("(%i,%i)", column.m_nPrecision, column.m_nScale);
  else if (CTypeInfo::IsNeedSetupPrecision(column.m_nSQLType))
    text += StringFormat("(%i)", column.m_nPrecision);
  return text;
}

// Schema and domain are checked and bracketed one by one, so the dot between them stays outside
// any brackets. A column ID of type NUMERIC with precision 10 and scale 2 that refuses nulls gives
// "ID NUMERIC(10,2) NOT NULL".
CString CDBClient::GetFullDescColumnType(const CTypeInfos* types, const CColumnInfo& column, bool withType) {
  CString text = NameForSQL(column.m_strName) + " ";
  if (column.IsDomain() && !withType) {
    const CDomainLink& link = column.m_DomainLink;
    if (!link.GetSchemaName().IsEmpty()) text += NameForSQL(link.GetSchemaName()) + ".";
    text += NameForSQL(link.GetName());
  } else {
    text += aGetStrType(types, column);
  }
  if (!column.IsNullable()) text += " NOT NULL";
  return text;
}

bool CDBClient::IsValidColumn(const CDomains* domains, const CTypeInfos* types, const CColumnInfo& column,
                              CString* reason) {
  auto refuse = [&](const CString& why) {
    if (reason) *reason = why;
    return false;
  };
  CCheckDBNames names;
  if (!names.IsValidDBName(column.m_strName, CCheckDBNames::ntColumn))
    return refuse("Column '" + column.m_strName + "': " + names.GetLastError() + ".");
  // A domain column is accepted on the domain's existence alone; its own type, precision and scale
  // are not looked at. A null domain list refuses it.
  if (column.IsDomain()) {
    CDomain domain;
    if (domains == nullptr || !domains->GetItem(column.m_DomainLink, domain))
      return refuse("Column '" + column.m_strName + "': the domain " + column.m_DomainLink.GetFullName() +
                    " does not exist.");
    if (reason) reason->Empty();
    return true;
  }
  const CTypeInfo* type = types ? types->GetTypeInfoFromSQLType(column.m_nSQLType) : nullptr;
  if (type == nullptr)
    return refuse(StringFormat("Column '%s': the type %s (%i) is not supported.", column.m_strName.GetString(),
                               column.m_strTypeName.GetString(), column.m_nSQLType));
  if (type->IsNeedSetupPrecision()) {
    const CRange<int> range = type->GetLimitValuesToPrecision();
    if (column.m_nPrecision < range.m_low || column.m_nPrecision > range.m_high)
      return refuse(StringFormat("Column '%s': the precision %i is outside %i to %i.", column.m_strName.GetString(),
                                 column.m_nPrecision, range.m_low, range.m_high));
  }
  if (type->IsNeedSetupScale()) {
    const CRange<int> range = type->GetLimitValuesToScale();
    // The scale may not exceed the precision even when the type's range allows it. With a range of
    // 0 to 10, precision 5 and scale 7, the column is refused and the message gives 0 to 5, hence
    // the std::min.
    if (column.m_nScale < range.m_low || column.m_nScale > range.m_high || column.m_nScale > column.m_nPrecision)
      return refuse(StringFormat("Column '%s': the scale %i is outside %i to %i.", column.m_strName.GetString(),
                                 column.m_nScale, range.m_low, std::min(range.m_high, column.m_nPrecision)));
  }
  if (reason) reason->Empty();
  return true;
}

// Before a catalogue read both lists are null, so a column with a valid name is still refused, as
// a missing domain or an unsupported type.
bool CDBClient::IsValidColumn(const CColumnInfo& column, CString* reason) const {
  return IsValidColumn(m_bCatalogue ? &m_Domains : nullptr, m_bCatalogue ? &m_TypeInfos : nullptr, column, reason);
}
