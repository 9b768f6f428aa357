// The schema rowsets: TABLES and COLUMNS read from the server's catalog
// with one query each, PROVIDER_TYPES from a table of our own; all three
// stored whole as fixed records when the rowset is made.
#include <cstdlib>
#include <cstring>
#include <string>

#include "client/oledb/oledbprovider.h"
#include "platform/com/comimpl.h"

namespace {

CDBSession* oledbschema_owner(CBaseObj* obj) { return static_cast<CDBSession*>(obj); }

constexpr const char* kRowsetText = "Cannot return requested schema rowset.";
// 64 MiB, the longest statement catalogRowset will send. A longer one is answered with
// E_OUTOFMEMORY.
constexpr size_t kStatementMax = 64 * 1024 * 1024;

// The base condition lists the views too ('U' updatable, 'R' read-only).
constexpr const char* kTablesQuery =
    "select '%s' TABLE_CATALOG,S.Name as TABLE_SCHEMA,T.Name as TABLE_NAME,T.Type as TABLE_TYPE, ' ' TABLE_GUID, ' ' "
    "DESCRIPTION, ' ' TABLE_PROPID, T.CREATED as DATE_CREATED, T.ALTERED as DATE_MODIFIED from %s WHERE T.Type IN "
    "('B','S','N','L','U','R') AND T.SchemaId = S.SchemaId %s";
// The three places take the database name, the list of tables and the closing clause, in that
// order. DATA_TYPE must stay ahead of COLUMN_LENGTH and DATA_SCALE, because fillColumns reads the
// columns from left to right and needs the type for both.
constexpr const char* kColumnsQuery =
    "select '%s' TABLE_CATALOG, S.Name AS TABLE_SCHEMA, T.Name AS TABLE_NAME,C.Name AS COLUMN_NAME, C.ColNo AS "
    "ORDINAL_POSITION, C.Datatype AS DATA_TYPE,C.Length AS COLUMN_LENGTH, C.Scale AS DATA_SCALE, S.Name AS "
    "DOMAIN_SCHEMA,'' DOMAIN_NAME, C.Remarks  AS REMARKS from %s where T.TableId = C.TableId and S.SchemaId = "
    "T.SchemaId  %s";

// One PROVIDER_TYPES row; null texts are NULL values, "" present empty ones.
struct ProviderType {
  const char* name;
  DBTYPE type;
  int32_t size;
  // Written before and after a literal of the type. DATE has a single quote on both sides, INTEGER
  // has empty texts, and SMALLINT has none, which leaves both columns NULL.
  const char* prefix;
  const char* suffix;
  // The parameters written in the type's brackets, such as "precision,scale" for DECIMAL.
  const char* createParams;
  bool caseSensitive;
  int32_t searchable;
  bool isUnsigned;
  bool fixedPrecScale;
  int32_t minimumScale, maximumScale;  // -1: NULL
  bool fixedLength;
};
constexpr ProviderType kProviderTypes[] = {
    {"VARCHAR()", DBTYPE_STR, 4056, "'", "'", "length", true, 4, false, false, -1, -1, false},
    {"INTEGER", DBTYPE_I4, 10, "", "", nullptr, false, 3, false, true, -1, -1, true},
    {"SMALLINT", DBTYPE_I2, 5, nullptr, nullptr, nullptr, false, 3, false, true, -1, -1, true},
    {"DECIMAL()", DBTYPE_NUMERIC, 31, nullptr, nullptr, "precision,scale", false, 3, false, false, 0, 27, true},
    {"DOUBLE PRECISION", DBTYPE_R8, 15, nullptr, nullptr, nullptr, false, 3, false, true, -1, -1, true},
    {"FLOAT", DBTYPE_R4, 6, nullptr, nullptr, nullptr, false, 3, false, true, -1, -1, true},
    {"DATE", DBTYPE_DBDATE, 10, "'", "'", nullptr, false, 3, false, true, -1, -1, true},
    {"TIME", DBTYPE_DBTIME, 8, "'", "'", "", false, 3, false, true, -1, -1, true},
    {"TIMESTAMP", DBTYPE_DBTIMESTAMP, 26, "'", "'", nullptr, false, 3, false, false, -1, -1, true},
    // The server's BIGINT values are signed.
    {"BIGINT", DBTYPE_I8, 19, "", "", nullptr, false, 3, false, true, -1, -1, true},
};
// Index 9 of the ten rows. BIGINT must stay the last row of the table, or providerTypesRowset
// would leave out another type.
constexpr size_t kBigintRow = std::size(kProviderTypes) - 1;

// A server type code's DATA_TYPE and COLUMN_FLAGS in COLUMNS rows.
struct ColumnType {
  int32_t serverType;
  DBTYPE type;
  int32_t flags;
};
// The two flag values differ in bit 0x10 alone. It is off for CHAR, VARCHAR, VARBINARY and DECIMAL
// and on for the rest.
constexpr ColumnType kColumnTypes[] = {
    {CORVANE_TYPE_SMALLINT, DBTYPE_I2, 0x78},   {CORVANE_TYPE_INTEGER, DBTYPE_I4, 0x78},
    {CORVANE_TYPE_DOUBLE, DBTYPE_R8, 0x78},     {CORVANE_TYPE_DATE, DBTYPE_DBDATE, 0x78},
    {CORVANE_TYPE_CHAR, DBTYPE_STR, 0x68},      {CORVANE_TYPE_TIME, DBTYPE_DBTIME, 0x78},
    {CORVANE_TYPE_DECIMAL, DBTYPE_NUMERIC, 0x68}, {CORVANE_TYPE_VARCHAR, DBTYPE_STR, 0x68},
    {CORVANE_TYPE_TIMESTAMP, DBTYPE_DBTIMESTAMP, 0x78}, {CORVANE_TYPE_REAL, DBTYPE_R4, 0x78},
    {CORVANE_TYPE_BIGINT, DBTYPE_I8, 0x78},     {CORVANE_TYPE_VARBINARY, DBTYPE_BYTES, 0x68},
    {30, DBTYPE_BOOL, 0x78},                    {31, DBTYPE_UI2, 0x78},
};

ColumnType columnTypeOf(int32_t serverType) {
  for (const ColumnType& t : kColumnTypes)
    if (t.serverType == serverType) return t;
  // A type code that is not in the table is still reported, as DBTYPE_IUNKNOWN, so its column does
  // not vanish from the list.
  return {serverType, DBTYPE_IUNKNOWN, 0x68};
}

// The text between single quotes, each quote doubled.
std::string literal(const char* text) {
  // O'Neil becomes 'O''Neil'. Without the doubling, the quote inside the name would end the
  // literal early.
  std::string out = "'";
  for (const char* p = text; *p != 0; ++p) {
    out += *p;
    if (*p == '\'') out += '\'';
  }
  return out + "'";
}

// Restriction i (from 1) as OEM text: false when it does not take part;
// *bad when its variant is neither VT_EMPTY nor VT_BSTR (or does not convert).
bool restriction(ULONG cRestrictions, const VARIANT rgRestrictions[], ULONG i, std::string* text, bool* bad) {
  // The count is tested before the array is read, so a null array is fine when there are no
  // restrictions.
  if (cRestrictions < i || rgRestrictions[i - 1].vt == VT_EMPTY) return false;
  const VARIANT& v = rgRestrictions[i - 1];
  char* oem = nullptr;
  if (v.vt != VT_BSTR || WideToOemAlloc(v.bstrVal, &oem) < 0) {
    *bad = true;
    return false;
  }
  *text = oem;
  // WideToOemAlloc hands over a malloc block. It is copied into the string first and then freed
  // here.
  free(oem);
  return true;
}

// Each pass replaces the first place still left, so the parts must be listed in the order of the
// query's places. A query with fewer than three would make replace throw.
std::string format(const char* query, const std::string& database, const std::string& tables,
                   const std::string& clause) {
  std::string out = query;
  for (const std::string* part : {&database, &tables, &clause}) {
    size_t at = out.find("%s");
    out.replace(at, 2, *part);
  }
  return out;
}

// The value of a fetched entry's first row.
std::string textOf(const sqlvar& v) {
  const char* data = static_cast<const char*>(v.sqldata);
  if (v.sqltype == CORVANE_TYPE_VARCHAR) {
    int32_t n;
    memcpy(&n, data, 4);
    // The length word is held between 0 and sqllen, the same rule StoreFetchedRow applies to a
    // VARCHAR.
    return std::string(data + 4, size_t(std::max(0, std::min(n, v.sqllen))));
  }
  if (v.sqltype == CORVANE_TYPE_CHAR) {
    std::string s(data, size_t(std::max(0, v.sqllen)));
    // The text is cut at its first zero byte and then loses its padding, so "ORDERS   " is
    // returned as "ORDERS".
    s.resize(strnlen(s.c_str(), s.size()));
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
  }
  return "";
}

// Catalog numbers may arrive in several types, so each is read at its own width and widened with
// its sign.
int64_t integerOf(const sqlvar& v) {
  const BYTE* data = static_cast<const BYTE*>(v.sqldata);
  switch (v.sqltype) {
    case CORVANE_TYPE_SMALLINT: {
      int16_t x;
      memcpy(&x, data, 2);
      return x;
    }
    case CORVANE_TYPE_INTEGER: {
      int32_t x;
      memcpy(&x, data, 4);
      return x;
    }
    case CORVANE_TYPE_BIGINT: {
      int64_t x;
      memcpy(&x, data, 8);
      return x;
    }
    case CORVANE_TYPE_DECIMAL:
      // DECIMAL is fetched as text, and strtoll stops at the decimal point: "12.00" gives 12.
      return strtoll(static_cast<const char*>(v.sqldata), nullptr, 10);
    default:
      // Text columns are parsed as digits. For a type textOf does not know, the text is empty and
      // the result is 0.
      return strtoll(textOf(v).c_str(), nullptr, 10);
  }
}

// One stored record of a kind: the values at the list's widths back to back,
// then a 32-bit indicator per column (COLUMNS: after 1580 bytes).
class Record {
 public:
  // Lays out the columns by adding up their widths, as serveSchemaRows does when it reads the
  // record back. Both must use the same list, or the values would be read from the wrong places.
  explicit Record(int32_t kind) : m_list(SchemaColumnList(kind)) {
    int32_t at = 0;
    for (int32_t c = 0; c < m_list.count; ++c) {
      m_offsets[size_t(c)] = at;
      at += m_list.columns[c].width;
    }
    m_indicatorsAt = SchemaValuesBytes(kind);
    m_bytes.assign(size_t(SchemaRecordBytes(kind)), 0);
    // Each column starts as NULL, so the fill functions only need to touch the columns for which
    // they have a value.
    for (int32_t c = 0; c < m_list.count; ++c) setNull(c);
  }
  // Returns -1 for a name that is not in the list. The setters index with the result as it is, so
  // a name passed straight on to them has to exist for this kind.
  int32_t column(const char* name) const {
    for (int32_t c = 0; c < m_list.count; ++c)
      if (strcmp(m_list.columns[c].name, name) == 0) return c;
    return -1;
  }
  // The value is zeroed as well, so nothing of an earlier one stays behind the NULL mark.
  void setNull(int32_t c) {
    memset(value(c), 0, size_t(m_list.columns[c].width));
    setStatus(c, -1);
  }
  // 0 marks a present value and -1 a NULL. The setters write 0 themselves, so a status taken from
  // the query must be set after the value.
  void setStatus(int32_t c, int32_t indicator) {
    memcpy(m_bytes.data() + m_indicatorsAt + 4 * c, &indicator, 4);
  }
  // A text too long for its column is cut to the width and still marked as present.
  void setText(int32_t c, const std::string& text) {
    CopyTextCut(reinterpret_cast<char*>(value(c)), size_t(m_list.columns[c].width), text.c_str());
    setStatus(c, 0);
  }
  // The column is zeroed first and at most its width is copied. A value narrower than the column
  // leaves zeros behind it, and a wider one cannot run into the next column.
  template <class T>
  void set(int32_t c, T v) {
    memset(value(c), 0, size_t(m_list.columns[c].width));
    memcpy(value(c), &v, std::min(sizeof v, size_t(m_list.columns[c].width)));
    setStatus(c, 0);
  }
  // -1 sets all 16 bits, which is how OLE Automation writes true in a VARIANT_BOOL.
  void setBool(int32_t c, bool v) { set<int16_t>(c, v ? -1 : 0); }
  const std::vector<BYTE>& bytes() const { return m_bytes; }

 private:
  BYTE* value(int32_t c) { return m_bytes.data() + m_offsets[size_t(c)]; }
  SchemaColumns m_list;
  // Room for 32 columns. A schema with a longer list needs a larger array here.
  int32_t m_offsets[32] = {};
  int32_t m_indicatorsAt = 0;
  std::vector<BYTE> m_bytes;
};

// Both view letters give the same word. The words must match those in catalogRowset's kTypes,
// since a caller may send back a type it has read here as a restriction.
const char* tableTypeText(char code) {
  switch (code) {
    case 'U':
    case 'R': return "VIEW";
    case 'B': return "TABLE";
    case 'S': return "SYSTEM TABLE";
    case 'N': return "SNAPSHOT TABLE";
    case 'L': return "LINKED TABLE";
    default: return "";
  }
}

// Turns the one row of the fetch area into a TABLES record. Statuses are first set by position;
// the branches below then set values by column name and may change the status again.
void fillTables(const sqlda* area, const std::vector<std::string>& names, Record* r) {
  for (int32_t p = 0; p < area->sqld; ++p) {
    const sqlvar& v = area->sqlvar[p];
    bool null = v.sqlind[0] == -1;
    if (p < 9) r->setStatus(p, v.sqlind[0]);  // the query's columns in record order
    const std::string& name = names[size_t(p)];
    // These four are reported as NULL even though the query selects something for them. The first
    // pass by position may have marked them as present, so the mark is taken back here.
    if (name == "TABLE_CATALOG" || name == "TABLE_GUID" || name == "DESCRIPTION" || name == "TABLE_PROPID") {
      r->setNull(r->column(name.c_str()));
    } else if (null) {
      if (int32_t c = r->column(name.c_str()); c >= 0) r->setNull(c);
    } else if (name == "TABLE_SCHEMA" || name == "TABLE_NAME") {
      r->setText(r->column(name.c_str()), textOf(v));
    } else if (name == "TABLE_TYPE") {
      std::string code = textOf(v);
      // Only the first letter counts. An empty code is passed on as 0 and gives an empty text.
      r->setText(r->column("TABLE_TYPE"), tableTypeText(code.empty() ? 0 : code[0]));
    } else if (name == "DATE_CREATED" || name == "DATE_MODIFIED") {
      // A date is fetched as three 32-bit numbers for year, month and day, while DBDATE holds them
      // in 16 bits each.
      int32_t f[3];
      memcpy(f, v.sqldata, sizeof f);
      r->set(r->column(name.c_str()), DBDATE{SHORT(f[0]), USHORT(f[1]), USHORT(f[2])});
    }
  }
}

struct ColumnsSettings {
  // An empty text leaves its column NULL.
  std::string characterSet, collation;
  int32_t serverType;
};

void fillColumns(const sqlda* area, const std::vector<std::string>& names, const ColumnsSettings& settings,
                 Record* r) {
  // Set when DATA_TYPE is met and read by the length and scale branches that follow. Until then it
  // matches none of the types they test for.
  DBTYPE type = DBTYPE_EMPTY;
  const int32_t dataType = r->column("DATA_TYPE"), precision = r->column("NUMERIC_PRECISION"),
                scale = r->column("NUMERIC_SCALE");
  for (int32_t p = 0; p < area->sqld; ++p) {
    const sqlvar& v = area->sqlvar[p];
    int32_t indicator = v.sqlind[0];
    bool null = indicator == -1;
    const std::string& name = names[size_t(p)];
    if (name == "TABLE_SCHEMA" || name == "TABLE_NAME" || name == "COLUMN_NAME") {
      if (!null) r->setText(r->column(name.c_str()), textOf(v));
    } else if (name == "ORDINAL_POSITION") {
      if (!null) r->set(r->column(name.c_str()), int32_t(integerOf(v)));
    } else if (name == "DATA_TYPE") {
      auto t = int32_t(integerOf(v));
      ColumnType ct = columnTypeOf(t);
      type = ct.type;
      r->set(dataType, uint16_t(type));
      // set has just marked the value as present, so the query's own indicator is put back after
      // it. The later branches use the same order.
      r->setStatus(dataType, indicator);
      r->set(r->column("COLUMN_FLAGS"), ct.flags);
      r->setBool(r->column("IS_NULLABLE"), true);
      // A TIMESTAMP has 6 digits after the seconds, DATE and TIME have 0, and for any other type
      // the column stays NULL.
      int32_t datetime = r->column("DATETIME_PRECISION");
      if (t == CORVANE_TYPE_TIMESTAMP)
        r->set(datetime, int32_t(6));
      else if (t == CORVANE_TYPE_DATE || t == CORVANE_TYPE_TIME)
        r->set(datetime, int32_t(0));
    } else if (name == "COLUMN_LENGTH") {
      auto length = int32_t(integerOf(v));
      // Only character types get the two length columns, and both are one above the catalog's
      // figure: a length of 20 is stored as 21.
      if (type == DBTYPE_STR) {
        for (const char* n : {"CHARACTER_MAXIMUM_LENGTH", "CHARACTER_OCTET_LENGTH"}) {
          r->set(r->column(n), length + 1);
          r->setStatus(r->column(n), indicator);
        }
      }
      // Number types have a fixed digit count. NUMERIC keeps the catalog's length, so a DECIMAL of
      // length 10 gets precision 10. -1 stands for types without a precision, whose column stays
      // NULL.
      int32_t digits = length;
      switch (type) {
        case DBTYPE_I2:
        case DBTYPE_UI2: digits = 5; break;
        case DBTYPE_I4: digits = 10; break;
        case DBTYPE_R4: digits = 6; break;
        case DBTYPE_R8: digits = 15; break;
        case DBTYPE_I8: digits = 19; break;
        case DBTYPE_STR:
        case DBTYPE_DBDATE:
        case DBTYPE_DBTIME:
        case DBTYPE_DBTIMESTAMP: digits = -1; break;
        default: break;
      }
      if (digits >= 0) {
        r->set(precision, uint16_t(digits));
        r->setStatus(precision, indicator);
      }
    } else if (name == "DATA_SCALE") {
      if (type == DBTYPE_NUMERIC) {
        r->set(scale, int16_t(integerOf(v)));
        r->setStatus(scale, indicator);
      } else if (type == DBTYPE_I8 && settings.serverType == CORVANE_SERVER_QEL) {
        // On this server type a BIGINT column is shown as NUMERIC with precision 20 and scale 0,
        // replacing the I8 type and the 19 digits set earlier. providerTypesRowset leaves out the
        // BIGINT row for the same server type, so the two rowsets agree.
        r->set(scale, int16_t(0));
        r->setStatus(scale, indicator);
        r->set(dataType, uint16_t(DBTYPE_NUMERIC));
        r->set(precision, uint16_t(20));
      }
    }
  }
  r->setBool(r->column("COLUMN_HASDEFAULT"), false);
  if (!settings.characterSet.empty()) r->setText(r->column("CHARACTER_SET_NAME"), settings.characterSet);
  if (!settings.collation.empty()) r->setText(r->column("COLLATION_NAME"), settings.collation);
}

std::string setting(const char* key) {
  char value[257] = "";
  // A missing or empty setting gives an empty text, which fillColumns takes as no value.
  if (CliConfigGet(value, sizeof value, "OLEDB", key, 0) <= 0) value[0] = 0;
  return value;
}

// A schema rowset of `kind` for the session, not yet asked for an interface.
HRESULT newRowset(CDBSession* s, IUnknown* pUnkOuter, RowsetCreator kind, CRowset** made) {
  *made = nullptr;
  CRowset* rowset;
  try {
    // The pointer leaves the unique_ptr at once, as the rowset's life is governed by its reference
    // count from here on.
    rowset = std::make_unique<CRowset>(pUnkOuter).release();
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  if (!rowset->InitRowset(s)) {
    // The rowset is deleted directly. Its session is not set yet, so the destructor gives back
    // nothing and the session's count of open rowsets is not touched.
    std::unique_ptr<CRowset> gone(rowset);
    return DB_E_NOTABLE;
  }
  rowset->m_eCreator = kind;
  rowset->m_pSession = s;
  // A second reference to the session, besides the one InitRowset took for the creator. The
  // destructor releases both.
  s->Controlling()->AddRef();
  // CRowset::Release takes this back. The rowset has no command, so there it is the session's
  // counter that goes down.
  s->m_iOpenRowsets.fetch_add(1);
  rowset->m_cColumns = DBORDINAL(SchemaColumnList(kind).count);
  *made = rowset;
  return S_OK;
}

// The rowset handed out as riid, or released on a failure.
HRESULT handOut(CRowset* rowset, HRESULT hr, REFIID riid, IUnknown** ppRowset) {
  // On success QueryInterface adds the caller's reference and ours is dropped. On a failure ours
  // is the last one, so Release destroys the rowset. The pointer must not be used after this
  // function.
  rowset->AddRef();  // a reference of our own while it is asked
  if (SUCCEEDED(hr)) hr = rowset->QueryInterface(riid, reinterpret_cast<void**>(ppRowset));
  rowset->Release();
  return hr;
}

// TABLES and COLUMNS: the catalog query run and every row read into records.
HRESULT catalogRowset(CDBSession* s, IUnknown* pUnkOuter, RowsetCreator kind, REFIID riid, ULONG cRestrictions,
                      const VARIANT rgRestrictions[], IUnknown** ppRowset) {
  bool tables = kind == CREATOR_IS_TABLES;
  const char* name = tables ? "GetTablesRowset" : "GetColumnsRowset";
  char iid[kOleDbNameSize];
  OleDbTrace(2, "> IDBSchemaRowset::%s, enter: riid=%s\n", name, GuidName(riid, iid));
  std::string clause;
  bool bad = false;
  std::string value;
  // Restriction 1, the catalog, is not looked at. Restrictions 2, 3 and 4 are schema, table and
  // then column or table type, and those present are joined with AND.
  if (cRestrictions >= 2) {
    clause = " ";
    std::string conditions;
    if (restriction(cRestrictions, rgRestrictions, 2, &value, &bad)) conditions += " AND S.Name = " + literal(value.c_str());
    if (restriction(cRestrictions, rgRestrictions, 3, &value, &bad)) conditions += " AND T.Name = " + literal(value.c_str());
    if (restriction(cRestrictions, rgRestrictions, 4, &value, &bad)) {
      if (!tables) {
        conditions += " AND C.Name = " + literal(value.c_str());
      } else {
        // The way back from the words of tableTypeText to the catalog's letters. VIEW has to ask
        // for both of its letters.
        static const struct {
          const char* word;
          const char* condition;
        } kTypes[] = {{"VIEW", " AND (T.Type = 'U' OR T.Type = 'R') "}, {"TABLE", " AND T.Type = 'B'"},
                      {"SYSTEM TABLE", " AND T.Type = 'S'"}, {"SNAPSHOT TABLE", " AND T.Type = 'N'"},
                      {"LINKED TABLE", " AND T.Type = 'L'"}};
        // The word is compared with the start of the value, so text after it does no harm. "SYSTEM
        // TABLE" does not match "TABLE", because the comparison begins at the first character.
        for (const auto& t : kTypes)
          if (value.compare(0, strlen(t.word), t.word) == 0) {
            conditions += t.condition;
            break;
          }
      }
    }
    clause += conditions;
  }
  // The numbers are positions in the select list: type, catalog, schema and name for TABLES;
  // catalog, schema and table for COLUMNS. Moving a column in the query changes the sort order.
  clause += tables ? " ORDER BY 4, 1, 2, 3" : " ORDER BY 1, 2, 3";
  auto done = [&](HRESULT hr) {
    char result[kOleDbNameSize];
    OleDbTrace(2, tables ? "> IDBSchemaRowset::%s, return: riid=%s\n" : "> IDBSchemaRowset::%s, return: hr=%s\n", name,
               tables ? iid : HResultName(hr, result));
    return hr;
  };
  // Tested once after all restrictions are read. No rowset exists yet, so there is nothing to
  // undo.
  if (bad) return done(E_INVALIDARG);

  CDataSource* ds = s->m_pDataSource;
  char user[4 * kLoginTextUnits], database[4 * kLoginTextUnits];
  {
    // The login texts are copied under the data source's lock, which is released before the
    // session's call lock is taken further down.
    CMTLockHeld held(ds->m_lock);
    if (!WideToOem(ds->m_wszUID, user, sizeof user)) user[0] = 0;
    if (!WideToOem(ds->m_wszDBN, database, sizeof database)) database[0] = 0;
  }
  bool dba = strncmp(user, "DBA", 3) == 0;
  // A DBA user reads the system tables, others the public ones. The aliases T, S and C must be the
  // same in both lists, since the queries and the conditions use them.
  std::string list = tables ? (dba ? "system.tables T, system.schemas S" : "public.tables T, public.schemas S")
                            : (dba ? "system.schemas S, system.tables T, system.columns C"
                                   : "public.schemas S, public.tables T, public.columns C");
  std::string db = literal(database);
  // The query already has quotes around its first place, so the outer pair is cut off and only the
  // doubled inner quotes remain: O'B goes in as O''B.
  std::string query = format(tables ? kTablesQuery : kColumnsQuery, db.substr(1, db.size() - 2), list, clause);
  if (query.size() > kStatementMax) return done(E_OUTOFMEMORY);
  ColumnsSettings settings{tables ? "" : setting("CHARACTERSET"), tables ? "" : setting("COLLATION"),
                           ds->ServerType.load()};

  CRowset* rowset = nullptr;
  // The rowset is made before the query runs. From here on a failure has to go through handOut,
  // which releases it.
  HRESULT hr = newRowset(s, pUnkOuter, kind, &rowset);
  if (FAILED(hr)) return done(hr);
  std::vector<BYTE> rows;
  int64_t count = 0;
  {
    CMTLockHeld held(s->m_callLock);
    engapica* ca = &s->m_ca;
    // Cleared so that the row figure passed to DescribeResultSet below is not one left by an
    // earlier statement of the session.
    ca->nRows = 0;
    // Set for this one command only. The call area belongs to the whole session, so a flag left on
    // would also mark the next statement.
    ca->bMetadataQuery = 1;
    OleDbTraceStatement(2, ">%s\n", query.c_str());
    int32_t q = EngApiCommand(ca, query.c_str());
    ca->bMetadataQuery = 0;
    sqlda* area = nullptr;
    if (q < 0) {
      OleDbTrace(2, tables ? ">IDBSchemaRowset::GetTablesRowset: Error during executing command, RetCode=iQueryId%d\n"
                           : ">IDBSchemaRowset::GetColumnsRowset: Error during executing command, RetCode=iQueryId%d\n",
                 int(q));
      hr = E_FAIL;
    } else {
      int64_t block = 0;
      int32_t rc = DescribeResultSet(uint32_t(q), ca, ca->nRows, &area, &block);
      if (rc < 0) {
        OleDbTrace(2, tables ? ">IDBSchemaRowset::GetTablesRowset: Error during DescribeResultSet(), RetCode=%d\n"
                             : ">IDBSchemaRowset::GetColumnsRowset: Error during DescribeResultSet(), RetCode=%d\n",
                   int(rc));
        hr = E_FAIL;
      } else {
        // Until the server says there is no more: the block figure is only a
        // first size, and a catalog larger than one block is read whole.
        rows.reserve(size_t(block) * size_t(SchemaRecordBytes(kind)));
        // The result columns' names as described (a fetch may name them anew).
        std::vector<std::string> names;
        for (int32_t p = 0; p < area->sqld; ++p) names.emplace_back(area->sqlvar[p].sqlname);
        for (;;) {
          ca->MaxRows = 0;
          // One row at a time, because the fill functions read only the first row of the area.
          rc = EngApiFetch(ca, uint32_t(q), area, 0, 0, 1);
          if (rc < 0) break;  // the rows read before it stay
          if (area->sqlrows >= 1) {
            Record r(kind);
            if (tables)
              fillTables(area, names, &r);
            else
              fillColumns(area, names, settings, &r);
            rows.insert(rows.end(), r.bytes().begin(), r.bytes().end());
            ++count;
          }
          // Tested after the row is stored, as the fetch that reports the end may still bring one.
          // A fetch without a row ends the loop too, so it cannot go round for ever.
          if (rc == 100 || area->sqlrows < 1) break;
        }
      }
      // The rowset is complete: its query is ended now, not at its release.
      EngApiQend(ca, uint32_t(q));
    }
    DescribeResultSetFree(area);
  }
  if (SUCCEEDED(hr)) {
    // serveSchemaRows reads the records from here and takes m_cRowsPerFetch as their number, so
    // the two must be set together.
    rowset->m_schemaRows = std::move(rows);
    rowset->m_cRowsPerFetch = count;
  }
  return done(handOut(rowset, hr, riid, ppRowset));
}

HRESULT providerTypesRowset(CDBSession* s, IUnknown* pUnkOuter, REFIID riid, ULONG cRestrictions,
                            const VARIANT rgRestrictions[], IUnknown** ppRowset) {
  char iid[kOleDbNameSize], result[kOleDbNameSize];
  OleDbTrace(2, "> IDBSchemaRowset::GetDataTypesRowset, enter: riid=%s\n", GuidName(riid, iid));
  auto done = [&](HRESULT hr) {
    OleDbTrace(2, "> IDBSchemaRowset::GetDataTypesRowset, return: hr=%s\n", HResultName(hr, result));
    return hr;
  };
  // The only restriction here is the data type. An empty variant counts as not given.
  bool restricted = cRestrictions >= 1 && rgRestrictions[0].vt != VT_EMPTY;
  int16_t wanted = 0;
  if (restricted) {
    const VARIANT& v = rgRestrictions[0];
    // Both variants keep their 16 bits in the same place, so iVal can be read for either. The cast
    // to DBTYPE below makes the value unsigned again.
    if (v.vt == VT_I2 || v.vt == VT_UI2)
      wanted = v.iVal;
    else
      return done(E_INVALIDARG);
  }
  CRowset* rowset = nullptr;
  HRESULT hr = newRowset(s, pUnkOuter, CREATOR_IS_PROVIDER_TYPES, &rowset);
  if (FAILED(hr)) return done(hr);
  bool qel = s->m_pDataSource->ServerType.load() == CORVANE_SERVER_QEL;
  std::vector<BYTE> rows;
  int64_t count = 0;
  for (size_t i = 0; i < std::size(kProviderTypes); ++i) {
    const ProviderType& t = kProviderTypes[i];
    // A restriction to DBTYPE_STR keeps only the VARCHAR row. When no row matches, the rowset is
    // still made, and its first GetNextRows reports the end.
    if ((qel && i == kBigintRow) || (restricted && DBTYPE(wanted) != t.type)) continue;
    Record r(CREATOR_IS_PROVIDER_TYPES);
    // A null text is skipped and the column stays NULL, as Record set it up. An empty text is
    // stored as a present value.
    auto text = [&](const char* column, const char* value) {
      if (value != nullptr) r.setText(r.column(column), value);
    };
    text("TYPE_NAME", t.name);
    r.set(r.column("DATA_TYPE"), uint16_t(t.type));
    r.set(r.column("COLUMN_SIZE"), t.size);
    text("LITERAL_PREFIX", t.prefix);
    text("LITERAL_SUFFIX", t.suffix);
    text("CREATE_PARAMS", t.createParams);
    r.setBool(r.column("IS_NULLABLE"), true);
    r.setBool(r.column("CASE_SENSITIVE"), t.caseSensitive);
    r.set(r.column("SEARCHABLE"), t.searchable);
    r.setBool(r.column("UNSIGNED_ATTRIBUTE"), t.isUnsigned);
    r.setBool(r.column("FIXED_PREC_SCALE"), t.fixedPrecScale);
    r.setBool(r.column("AUTO_UNIQUE_VALUE"), false);
    // -1 leaves the column NULL. Only DECIMAL has scales, 0 to 27.
    if (t.minimumScale >= 0) r.set(r.column("MINIMUM_SCALE"), uint16_t(t.minimumScale));
    if (t.maximumScale >= 0) r.set(r.column("MAXIMUM_SCALE"), uint16_t(t.maximumScale));
    r.setBool(r.column("IS_LONG"), false);
    r.setBool(r.column("BEST_MATCH"), true);
    r.setBool(r.column("IS_FIXEDLENGTH"), t.fixedLength);
    rows.insert(rows.end(), r.bytes().begin(), r.bytes().end());
    ++count;
  }
  rowset->m_schemaRows = std::move(rows);
  rowset->m_cRowsPerFetch = count;
  rowset->m_lRowLimit = count;
  return done(handOut(rowset, S_OK, riid, ppRowset));
}

}  // namespace

int32_t SchemaValuesBytes(int32_t kind) {
  SchemaColumns list = SchemaColumnList(kind);
  int32_t bytes = 0;
  for (int32_t c = 0; c < list.count; ++c) bytes += list.columns[c].width;
  // The widths add up to 1579, and one more byte brings the indicators to 1580. Record and
  // serveSchemaRows both take the place from here, so writer and reader stay in step.
  return kind == CREATOR_IS_COLUMNS ? bytes + 1 : bytes;  // COLUMNS' indicators after 1580 bytes
}

// A 32-bit indicator per column follows the values. This is also the step from one stored record
// to the next.
int32_t SchemaRecordBytes(int32_t kind) { return SchemaValuesBytes(kind) + 4 * SchemaColumnList(kind).count; }

HRESULT GetTablesRowset(CDBSession* s, IUnknown* pUnkOuter, REFIID riid, ULONG cRestrictions,
                        const VARIANT rgRestrictions[], IUnknown** ppRowset) {
  return catalogRowset(s, pUnkOuter, CREATOR_IS_TABLES, riid, cRestrictions, rgRestrictions, ppRowset);
}

HRESULT GetColumnsRowset(CDBSession* s, IUnknown* pUnkOuter, REFIID riid, ULONG cRestrictions,
                         const VARIANT rgRestrictions[], IUnknown** ppRowset) {
  return catalogRowset(s, pUnkOuter, CREATOR_IS_COLUMNS, riid, cRestrictions, rgRestrictions, ppRowset);
}

HRESULT GetDataTypesRowset(CDBSession* s, IUnknown* pUnkOuter, REFIID riid, ULONG cRestrictions,
                           const VARIANT rgRestrictions[], IUnknown** ppRowset) {
  return providerTypesRowset(s, pUnkOuter, riid, cRestrictions, rgRestrictions, ppRowset);
}

// ---------------------------------------------------------------- IDBSchemaRowset

HRESULT CImpIDBSchemaRowset::GetRowset(IUnknown* pUnkOuter, REFGUID rguidSchema, ULONG cRestrictions,
                                       const VARIANT rgRestrictions[], REFIID riid, ULONG, DBPROPSET[],
                                       IUnknown** ppRowset) {
  CDBSession* s = oledbschema_owner(m_pObj);
  s->ClearError();
  char schema[kOleDbNameSize], name[kOleDbNameSize];
  OleDbTrace(2, "> IDBSchemaRowset::GetRowset, enter: Schema=%s, restrictions:%d\n", GuidName(rguidSchema, schema),
             int(cRestrictions));
  constexpr const char* kFormat = "[Vorn OLE DB Provider][IDBSchemaRowset::GetRowset()]:>> %s\n";
  HRESULT hr;
  const char* text = kRowsetText;
  // Tested before ppRowset, so a null interface id gives E_NOINTERFACE whatever the other
  // arguments are.
  if (IsEqualIID(riid, IID_NULL)) {
    hr = E_NOINTERFACE;
  } else if (ppRowset == nullptr) {
    hr = E_INVALIDARG;
    // Without a text no error record is posted for this case; see the test at the end.
    text = nullptr;
  } else {
    *ppRowset = nullptr;
    // COM lets an aggregated object be asked only for IUnknown when it is created. The null array
    // test that follows matters to the functions below, which index rgRestrictions by its count
    // alone.
    if (pUnkOuter != nullptr && !IsEqualIID(riid, IID_IUnknown))
      hr = DB_E_NOAGGREGATION;
    else if (cRestrictions > 0 && rgRestrictions == nullptr)
      hr = E_INVALIDARG;
    else if (IsEqualGUID(rguidSchema, DBSCHEMA_TABLES))
      hr = GetTablesRowset(s, pUnkOuter, riid, cRestrictions, rgRestrictions, ppRowset);
    else if (IsEqualGUID(rguidSchema, DBSCHEMA_COLUMNS))
      hr = GetColumnsRowset(s, pUnkOuter, riid, cRestrictions, rgRestrictions, ppRowset);
    else if (IsEqualGUID(rguidSchema, DBSCHEMA_PROVIDER_TYPES))
      hr = GetDataTypesRowset(s, pUnkOuter, riid, cRestrictions, rgRestrictions, ppRowset);
    else {
      hr = E_INVALIDARG;
      text = "Requested schema rowset not supported.";
      OleDbTrace(2, "> IDBSchemaRowset::GetRowset, %s\n", text);
    }
  }
  if (FAILED(hr) && text != nullptr) FailWith(s, hr, IID_IDBSchemaRowset, kFormat, text);
  OleDbTrace(2, "> IDBSchemaRowset::GetRowset, return hr=%s\n", HResultName(hr, name));
  return hr;
}

// Returns two parallel arrays, the schema ids and a bit mask of the restrictions each one accepts.
// The caller owns both and frees them with CoTaskMemFree.
HRESULT CImpIDBSchemaRowset::GetSchemas(ULONG* pcSchemas, GUID** prgSchemas, ULONG** prgRestrictionSupport) {
  CDBSession* s = oledbschema_owner(m_pObj);
  s->ClearError();
  OleDbTrace(2, "> IDBSchemaRowset::GetSchemas, enter\n");
  HRESULT hr = S_OK;
  if (pcSchemas == nullptr || prgSchemas == nullptr) {
    hr = E_INVALIDARG;
  } else {
    *pcSchemas = 0;
    *prgSchemas = nullptr;
    if (prgRestrictionSupport != nullptr) *prgRestrictionSupport = nullptr;
    auto* guids = static_cast<GUID*>(CoTaskMemAlloc(3 * sizeof(GUID)));
    ULONG* masks = prgRestrictionSupport != nullptr ? static_cast<ULONG*>(CoTaskMemAlloc(3 * sizeof(ULONG))) : nullptr;
    // Both blocks are checked before any output is set, so a failure leaves a count of 0 and null
    // pointers. CoTaskMemFree accepts null, so both can be passed without a test.
    if (guids == nullptr || (prgRestrictionSupport != nullptr && masks == nullptr)) {
      CoTaskMemFree(guids);
      CoTaskMemFree(masks);
      hr = FailWith(s, E_OUTOFMEMORY, IID_IDBSchemaRowset, "[Vorn OLE DB Provider][IDBSchemaRowset::GetSchemas()]:>> %s\n",
                    "Cannot return schemas.");
    } else {
      guids[0] = DBSCHEMA_TABLES;
      guids[1] = DBSCHEMA_COLUMNS;
      guids[2] = DBSCHEMA_PROVIDER_TYPES;
      *pcSchemas = 3;
      *prgSchemas = guids;
      if (masks != nullptr) {
        // Bit 0 stands for restriction 1. 14 is 2 + 4 + 8, so restrictions 2, 3 and 4, the ones
        // catalogRowset reads. The 1 for PROVIDER_TYPES is its data type. The order must match the
        // ids above.
        masks[0] = 14;
        masks[1] = 14;
        masks[2] = 1;
        *prgRestrictionSupport = masks;
      }
    }
  }
  char name[kOleDbNameSize];
  OleDbTrace(2, "> IDBSchemaRowset::GetSchemas, return hr=%s\n", HResultName(hr, name));
  return hr;
}
