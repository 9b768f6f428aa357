/*
 * Answers questions about a catalogue already held in memory: how an object's name is written,
 * whether a filter shows it, which entry a name or SQL type refers to, and whether two columns
 * agree. Lookups scan the entries in insertion order, so the earliest of several equal matches
 * wins, and an output argument is written only on a match. System schemas sit in one global list
 * that the default-schema choice and the domain links consult, so their answers depend on what has
 * been added so far. The Serialize methods pass members to the archive in a fixed order, which is
 * the stored layout.
 */
#include "tasks/tablegate/catalog.h"

namespace {

bool SameText(const CString& a, const CString& b) { return a.CompareNoCase(b) == 0; }

}  // namespace

CString BracketName(const CString& name) {
  CString escaped = name;
  // A single "]" inside the name would end the bracketed name early. The doubling must come before
  // the outer brackets are added, or the closing one would be doubled too.
  escaped.Replace("]", "]]");
  return "[" + escaped + "]";
}

// --- CODBCTable ----------------------------------------------------------------

CString CODBCTable::GetFullName() const {
  CString name;
  for (const CString* part : {&m_strDBName, &m_strSchemaName}) {
    // Skipping an empty part drops its dot as well: database d, no schema and table t give
    // [d].[t].
    if (part->IsEmpty()) continue;
    name += BracketName(*part) + ".";
  }
  return name + BracketName(m_strName);
}

CString CODBCTable::GetFullNameWODB() const {
  // Nothing is escaped, so schema "a.b" with name "c" and schema "a" with name "b.c" both give
  // "a.b.c"; the text cannot be split back reliably.
  return m_strSchemaName.IsEmpty() ? m_strName : m_strSchemaName + "." + m_strName;
}

CString CODBCTable::GetFullNameWODBAndBrackets() const {
  return m_strSchemaName.IsEmpty() ? BracketName(m_strName)
                                   : BracketName(m_strSchemaName) + "." + BracketName(m_strName);
}

CString CODBCTable::GetShortType() const {
  // The kind texts are compared exactly and exclude one another, so the order of the tests does
  // not matter. Anything else, an empty kind included, ends as "O".
  if (IsUserTable()) return "T";
  if (IsView()) return "V";
  if (IsSysTable()) return "ST";
  if (IsAlias()) return "A";
  if (IsSynonym()) return "SY";
  return "O";
}

// Follows the same chain as GetShortType; a new kind has to be added to both and to IsOther. With
// mask 3, tables and views pass and the rest do not.
bool CODBCTable::IsOfType(const CTableTypeMask& mask) const {
  if (IsUserTable()) return mask.IsSet(CTableTypeMask::ttTable);
  if (IsView()) return mask.IsSet(CTableTypeMask::ttView);
  if (IsSysTable()) return mask.IsSet(CTableTypeMask::ttSysTable);
  if (IsAlias()) return mask.IsSet(CTableTypeMask::ttAlias);
  if (IsSynonym()) return mask.IsSet(CTableTypeMask::ttSynonym);
  return mask.IsSet(CTableTypeMask::ttOther);
}

void CODBCTable::Serialize(CArchive& ar) {
  CIOStorage io(ar);
  io(m_strDBName, "");
  io(m_strSchemaName, "");
  io(m_strName, "");
  io(m_strType, "");
  m_ValidState.Serialize(ar);
}

// --- schemas and tables --------------------------------------------------------

bool CSchemas::FindSchema(const CString& name, CSchemaKey& key) const {
  // Two passes, so that an exact spelling beats an earlier entry differing only in case: with
  // "abc" at key 0 and "ABC" at key 1, asking for "ABC" gives key 1.
  for (const auto& [k, schema] : Items())
    if (schema.GetName() == name) return key.Set(k), true;
  for (const auto& [k, schema] : Items())
    if (SameText(schema.GetName(), name)) return key.Set(k), true;
  return false;
}

bool CSchemas::IsExistSchema(const CString& name) const {
  CSchemaKey key;
  return FindSchema(name, key);
}

CString CSchemas::GetDefaultSchemaName(const CString& user) const {
  if (!user.IsEmpty()) {
    CString upper = user;
    upper.MakeUpper();
    // Only the upper-cased name is looked for, and exactly: user "bob" finds schema "BOB", while a
    // schema "bob" can be chosen only by the loop below.
    for (const auto& item : Items())
      if (item.second.GetName() == upper) return upper;
  }
  for (const auto& item : Items())
    if (!g_arrSystemSchema.IsSystemSchema(item.second.GetName())) return item.second.GetName();
  return CString();
}

// Schema and name must match within the same pass. An empty schema is no wildcard; it finds only
// tables without one.
bool CTables::SearchTableByFullName(const CString& schema, const CString& name, CTableKey& key) const {
  for (const auto& [k, t] : Items())
    if (t.GetSchemaName() == schema && t.GetName() == name) return key.Set(k), true;
  for (const auto& [k, t] : Items())
    if (SameText(t.GetSchemaName(), schema) && SameText(t.GetName(), name)) return key.Set(k), true;
  return false;
}

bool CTables::SearchTableByFullName(const CString& schema, const CString& name, CTable& table) const {
  CTableKey key;
  return SearchTableByFullName(schema, name, key) && Lookup(key, table);
}

// --- types and domains ---------------------------------------------------------

bool CTypeInfo::IsNeedSetupPrecision(short sqlType) {
  switch (sqlType) {
    case 1:    // CHAR
    case 12:   // VARCHAR
    case -1:   // LONG VARCHAR
    case -2:   // BINARY
    case -3:   // VARBINARY
    case -8:   // WCHAR
    case -9:   // WVARCHAR
    case 2:    // NUMERIC
    case 3:    // DECIMAL
      return true;
    default:
      return false;
  }
}

bool CTypeInfo::IsNeedSetupScale(short sqlType) { return sqlType == 2 || sqlType == 3; }

// The lower bound of 1 keeps the range from turning inside out: a column size of 0 gives 1 to 1.
CRange<int> CTypeInfo::GetLimitValuesToPrecision() const { return CRange<int>(1, std::max(1, m_nColumnSize), 1); }

CRange<int> CTypeInfo::GetLimitValuesToScale() const {
  return CRange<int>(m_nMinimumScale, std::max(m_nMinimumScale, m_nMaximumScale), 1);
}

// Several entries may share an SQL type. The pointer leads into the collection's own storage, so
// it must not be kept across an Add or RemoveAll.
const CTypeInfo* CTypeInfos::GetTypeInfoFromSQLType(short sqlType) const {
  for (const auto& item : Items())
    if (item.second.m_nDataType == sqlType) return &item.second;
  return nullptr;
}

bool CTypeInfos::GetTypeInfoFromSQLType(short sqlType, CTypeInfo& info) const {
  const CTypeInfo* found = GetTypeInfoFromSQLType(sqlType);
  if (found == nullptr) return false;
  info = *found;
  return true;
}

// A single pass without regard to case; an exact spelling gets no preference here, unlike in the
// schema and table searches.
const CTypeInfo* CTypeInfos::GetTypeInfoFromName(const CString& name) const {
  for (const auto& item : Items())
    if (SameText(item.second.m_strTypeName, name)) return &item.second;
  return nullptr;
}

CString CDomainLink::GetFullName() const {
  return m_strSchemaName.IsEmpty() ? m_strName : m_strSchemaName + "." + m_strName;
}

bool CDomainLink::IsSystemDomain() const { return g_arrSystemSchema.IsSystemSchema(m_strSchemaName); }

void CDomainLink::Serialize(CArchive& ar) {
  CIOStorage io(ar);
  io(m_strSchemaName, "");
  io(m_strName, "");
}

bool CDomains::GetItem(const CDomainLink& link, CDomain& domain) const {
  for (const auto& item : Items())
    if (SameText(item.second.m_Link.GetName(), link.GetName()) &&
        SameText(item.second.m_Link.GetSchemaName(), link.GetSchemaName())) {
      domain = item.second;
      return true;
    }
  return false;
}

// --- columns -------------------------------------------------------------------

CColumnInfo::CColumnInfo(const CTypeInfo& type)
    : m_strTypeName(type.m_strTypeName),
      m_nSQLType(type.m_nDataType),
      m_nPrecision(type.m_nColumnSize),
      m_nScale(type.m_nMinimumScale),
      m_nNullable(1) {}

// Resets name and domain along with the type. Called on a column with an alias, it assigns only
// the base part and leaves the alias as it was.
void CColumnInfo::SetDefault() { *this = CColumnInfo(); }

// Leaves the name alone, so a column can take another's type and stay itself.
void CColumnInfo::CopyTypeData(const CColumnInfo& other) {
  m_strTypeName = other.m_strTypeName;
  m_nSQLType = other.m_nSQLType;
  m_nPrecision = other.m_nPrecision;
  m_nScale = other.m_nScale;
  m_nNullable = other.m_nNullable;
  m_DomainLink = other.m_DomainLink;
}

bool CColumnInfo::IsEqualType(const CColumnInfo& other) const {
  // The type name and domain do not count: differently named types with the same code, precision
  // and scale are equal.
  return m_nSQLType == other.m_nSQLType && m_nPrecision == other.m_nPrecision && m_nScale == other.m_nScale;
}

bool CColumnInfo::IsEqualODBCInfo(const CColumnInfo& other) const {
  // Nullability is compared by code, so 1 and 2 differ here although IsNullable is true for both.
  return m_strName == other.m_strName && IsEqualType(other) && m_nNullable == other.m_nNullable;
}

CString CColumnInfo::GetStrPrecision() const { return StringFormat("%i", m_nPrecision); }

CString CColumnInfo::GetStrScale() const { return StringFormat("%i", m_nScale); }

// The unknown code 2 also prints as "NULL", since only 0 counts as not nullable.
CString CColumnInfo::GetStrNullable() const { return IsNullable() ? "NULL" : "NOT NULL"; }

void CColumnInfo::Serialize(CArchive& ar) {
  CIOStorage io(ar);
  io(m_strName, "");
  io(m_strTypeName, "");
  io(m_nSQLType, 1);
  io(m_nPrecision, 1);
  io(m_nScale, 0);
  io(m_nNullable, 1);
  m_DomainLink.Serialize(ar);
}

CString CColumnInfoWAlias::GetNameForSQL() const { return BracketName(m_strName); }

CString CColumnInfoWAlias::GetNameForTYLD() const { return m_strName; }

void CColumnInfoWAlias::Serialize(CArchive& ar) {
  CColumnInfo::Serialize(ar);
  CIOStorage io(ar);
  io(m_strAlias, "");
}

bool CColumnArray::IsEqualODBCInfo(const CColumnArray& other) const {
  // Comparing sizes first keeps the index valid in both arrays. Columns are then paired by
  // position, so the same columns in another order are unequal.
  if (GetSize() != other.GetSize()) return false;
  for (INT_PTR i = 0; i < GetSize(); ++i)
    if (!GetAt(i).IsEqualODBCInfo(other.GetAt(i))) return false;
  return true;
}

void CColumnArray::ClearDomainInfo() {
  for (INT_PTR i = 0; i < GetSize(); ++i) ElementAt(i).m_DomainLink.Clear();
}

void CColumnArrayWAlias::CopyTo(CColumnArray& out) const {
  out.RemoveAll();
  // Add takes a plain column, so the alias is cut off here.
  for (INT_PTR i = 0; i < GetSize(); ++i) out.Add(GetAt(i));
}

void CTableFullInfo::Serialize(CArchive& ar) {
  m_Table.Serialize(ar);
  m_arrColumns.Serialize(ar);
}

void CTableFullInfoWAlias::Serialize(CArchive& ar) {
  m_Table.Serialize(ar);
  m_arrColumns.Serialize(ar);
}

// --- system schemas ------------------------------------------------------------

CSystemSchemaArray g_arrSystemSchema;

CSystemSchemaArray::CSystemSchemaArray() : m_names{CString("SYSTEM")} {}

bool CSystemSchemaArray::IsSystemSchema(const CString& schema) const {
  for (const CString& n : m_names)
    if (SameText(n, schema)) return true;
  return false;
}

void CSystemSchemaArray::Add(const CString& schema) {
  // The test ignores case, so adding "system" changes nothing, and repeated reads of one schema do
  // not lengthen the list.
  if (!IsSystemSchema(schema)) m_names.push_back(schema);
}
