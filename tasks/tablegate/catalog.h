// The catalogue as the task workflow reads it: keyed collections of
// schemas, tables, type information and domains, tables and their columns,
// and the table-type filter. Plain values, no connection.
#pragma once

#include <unordered_map>
#include <utility>
#include <vector>

#include "mfc/standard/standard.h"

// Keys of the collections: 32-bit, -1 (0xFFFFFFFF) invalid, the default.
template <int Tag>
class CCatalogKey : public CKey {
 public:
  CCatalogKey() = default;
  explicit CCatalogKey(UINT key) { Set(key); }
};
using CTableKey = CCatalogKey<1>;
using CSchemaKey = CCatalogKey<2>;
using CCorDBKey = CCatalogKey<3>;
using CTypeInfoKey = CCatalogKey<4>;
using CDomainKey = CCatalogKey<5>;

// A keyed collection. Add hands out keys from 0 in insertion order; a
// position walks the entries in insertion order (null after the last).
template <class KEY, class VALUE>
class CCatalogMap {
 public:
  CCatalogMap() = default;
  CCatalogMap(const CCatalogMap&) = default;
  CCatalogMap& operator=(const CCatalogMap&) = default;
  virtual ~CCatalogMap() = default;

  int GetCount() const { return static_cast<int>(m_items.size()); }
  bool IsEmpty() const { return m_items.empty(); }
  POSITION GetStartPosition() const { return m_items.empty() ? nullptr : ToPosition(0); }
  // The entry at pos; pos moves to the next one (null after the last).
  void GetNextAssoc(POSITION& pos, KEY& key, VALUE& value) const {
    const size_t at = FromPosition(pos);
    if (at >= m_items.size()) {
      pos = nullptr;
      return;
    }
    key = KEY(m_items[at].first);
    value = m_items[at].second;
    pos = at + 1 < m_items.size() ? ToPosition(at + 1) : nullptr;
  }
  bool Lookup(KEY key, VALUE& value) const {
    const VALUE* v = Find(key);
    if (v == nullptr) return false;
    value = *v;
    return true;
  }
  const VALUE* Find(KEY key) const {
    auto it = m_index.find(key.Get());
    return it == m_index.end() ? nullptr : &m_items[it->second].second;
  }
  VALUE* Find(KEY key) {
    auto it = m_index.find(key.Get());
    return it == m_index.end() ? nullptr : &m_items[it->second].second;
  }
  // The next key; the key argument is ignored (the collection derives it).
  KEY Add(KEY /*ignored*/, const VALUE& value) { return Add(value); }
  KEY Add(const VALUE& value) {
    const uint32_t key = m_nNextKey++;
    m_index[key] = m_items.size();
    m_items.emplace_back(key, value);
    return KEY(key);
  }
  virtual bool RemoveAll() {
    m_items.clear();
    m_index.clear();
    m_nNextKey = 0;
    return true;
  }
  // Entries in insertion order.
  const std::vector<std::pair<uint32_t, VALUE>>& Items() const { return m_items; }

 private:
  static POSITION ToPosition(size_t at) { return reinterpret_cast<POSITION>(at + 1); }
  static size_t FromPosition(POSITION pos) { return reinterpret_cast<size_t>(pos) - 1; }

  std::vector<std::pair<uint32_t, VALUE>> m_items;
  std::unordered_map<uint32_t, size_t> m_index;
  uint32_t m_nNextKey = 0;
};

// Which table kinds a list shows: bit 0 tables, 1 views, 2 system tables,
// 3 aliases, 4 synonyms, 5 other objects (63 all). Stored as the mask.
class CTableTypeMask {
 public:
  enum : uint32_t { ttTable = 1, ttView = 2, ttSysTable = 4, ttAlias = 8, ttSynonym = 16, ttOther = 32, ttAll = 63 };
  explicit CTableTypeMask(uint32_t mask = ttAll) : m_nMask(mask) {}
  uint32_t Get() const { return m_nMask; }
  void Set(uint32_t mask) { m_nMask = mask; }
  bool IsSet(uint32_t bit) const { return (m_nMask & bit) != 0; }
  bool operator==(const CTableTypeMask&) const = default;

 private:
  uint32_t m_nMask;
};

// "[" + text + "]" with every "]" doubled.
CString BracketName(const CString& name);

// A catalogue object as the driver lists it: database, schema, name and
// its kind's text ("TABLE", "VIEW", "SYSTEM TABLE", "ALIAS", "SYNONYM" or
// another), and whether it may be used.
class CODBCTable {
 public:
  CODBCTable() = default;
  CODBCTable(const CString& db, const CString& schema, const CString& name, const CString& type)
      : m_strDBName(db), m_strSchemaName(schema), m_strName(name), m_strType(type) {}
  CODBCTable(const CODBCTable&) = default;
  CODBCTable& operator=(const CODBCTable&) = default;
  virtual ~CODBCTable() = default;
  bool operator==(const CODBCTable& o) const {
    return m_strDBName == o.m_strDBName && m_strSchemaName == o.m_strSchemaName && m_strName == o.m_strName &&
           m_strType == o.m_strType && m_ValidState == o.m_ValidState;
  }

  CString GetName() const { return m_strName; }
  void SetName(const CString& name) { m_strName = name; }
  CString GetSchemaName() const { return m_strSchemaName; }
  void SetSchemaName(const CString& schema) { m_strSchemaName = schema; }
  CString GetDBName() const { return m_strDBName; }
  void SetDBName(const CString& db) { m_strDBName = db; }
  CString GetType() const { return m_strType; }
  void SetType(const CString& type) { m_strType = type; }
  const CValidState& GetValidState() const { return m_ValidState; }
  void SetValidState(const CValidState& state) { m_ValidState = state; }

  // "[db].[schema].[name]" (parts that are empty left out with their dot).
  CString GetFullName() const;
  // "schema.name", or the name alone without a schema.
  CString GetFullNameWODB() const;
  // "[schema].[name]", or "[name]" without a schema.
  CString GetFullNameWODBAndBrackets() const;
  // "T", "V", "ST", "A", "SY" or "O" (the filter buttons' letters).
  CString GetShortType() const;
  bool IsUserTable() const { return m_strType == "TABLE"; }
  bool IsView() const { return m_strType == "VIEW"; }
  bool IsSysTable() const { return m_strType == "SYSTEM TABLE"; }
  bool IsAlias() const { return m_strType == "ALIAS"; }
  bool IsSynonym() const { return m_strType == "SYNONYM"; }
  bool IsOther() const { return !IsUserTable() && !IsView() && !IsSysTable() && !IsAlias() && !IsSynonym(); }
  // Names no table that takes rows: a view, alias, synonym, other object or
  // an object without a kind.
  bool IsNoTable() const { return !IsUserTable() && !IsSysTable(); }
  // Whether the type mask lists the object's kind.
  bool IsOfType(const CTableTypeMask& mask) const;

  // Database, schema, name, kind, then the valid state.
  virtual void Serialize(CArchive& ar);

 protected:
  CString m_strDBName;
  CString m_strSchemaName;
  CString m_strName;
  CString m_strType;
  CValidState m_ValidState;
};

class CTable : public CODBCTable {
 public:
  using CODBCTable::CODBCTable;
};

// Schemas, tables of the catalogue.
class CSchema {
 public:
  CSchema() = default;
  explicit CSchema(const CString& name) : m_strName(name) {}
  CString GetName() const { return m_strName; }
  bool operator==(const CSchema&) const = default;

 private:
  CString m_strName;
};

class CSchemas : public CCatalogMap<CSchemaKey, CSchema> {
 public:
  // Exact name first, else without regard to case.
  bool IsExistSchema(const CString& name) const;
  bool FindSchema(const CString& name, CSchemaKey& key) const;
  // The user's own schema (its name upper-cased) when it exists, else the
  // first schema that is not a system schema, else empty.
  CString GetDefaultSchemaName(const CString& user = CString()) const;
  void SetUserName(const CString& user) { m_strUser = user; }
  CString GetDefaultSchemaNameForUser() const { return GetDefaultSchemaName(m_strUser); }

 private:
  CString m_strUser;
};

class CTables : public CCatalogMap<CTableKey, CTable> {
 public:
  // By schema and name: an exact match first, else one without regard to
  // case. False when none.
  bool SearchTableByFullName(const CString& schema, const CString& name, CTable& table) const;
  bool SearchTableByFullName(const CString& schema, const CString& name, CTableKey& key) const;
};

// One row of the driver's type information.
class CTypeInfo {
 public:
  CTypeInfo() = default;
  CTypeInfo(const CString& name, short sqlType, int columnSize, short minScale, short maxScale)
      : m_strTypeName(name), m_nDataType(sqlType), m_nColumnSize(columnSize), m_nMinimumScale(minScale),
        m_nMaximumScale(maxScale) {}
  bool operator==(const CTypeInfo&) const = default;

  // Character, binary and decimal types take a precision; decimal types a
  // scale.
  static bool IsNeedSetupPrecision(short sqlType);
  static bool IsNeedSetupScale(short sqlType);
  bool IsNeedSetupPrecision() const { return IsNeedSetupPrecision(m_nDataType); }
  bool IsNeedSetupScale() const { return IsNeedSetupScale(m_nDataType); }
  // Clamping ranges (kind 1): precision 1 to the column size; scale from the
  // minimum to the maximum scale.
  CRange<int> GetLimitValuesToPrecision() const;
  CRange<int> GetLimitValuesToScale() const;

  CString m_strTypeName;
  short m_nDataType = 0;
  int m_nColumnSize = 0;
  CString m_strLiteralPrefix;
  CString m_strLiteralSuffix;
  CString m_strCreateParams;
  short m_nNullable = 1;
  short m_nCaseSensitive = 0;
  short m_nSearchable = 0;
  short m_nUnsignedAttribute = 0;
  short m_nFixedPrecScale = 0;
  short m_nAutoUniqueValue = 0;
  CString m_strLocalTypeName;
  short m_nMinimumScale = 0;
  short m_nMaximumScale = 0;
};

class CTypeInfos : public CCatalogMap<CTypeInfoKey, CTypeInfo> {
 public:
  // The first entry of the SQL type; null when none.
  const CTypeInfo* GetTypeInfoFromSQLType(short sqlType) const;
  bool GetTypeInfoFromSQLType(short sqlType, CTypeInfo& info) const;
  const CTypeInfo* GetTypeInfoFromName(const CString& name) const;
  bool IsTypeSupport(short sqlType) const { return GetTypeInfoFromSQLType(sqlType) != nullptr; }
};

// The two name parts of a domain.
class CDomainLink {
 public:
  CDomainLink() = default;
  CDomainLink(const CString& schema, const CString& name) : m_strSchemaName(schema), m_strName(name) {}
  bool operator==(const CDomainLink&) const = default;
  CString GetSchemaName() const { return m_strSchemaName; }
  CString GetName() const { return m_strName; }
  void SetName(const CString& name) { m_strName = name; }
  bool IsEmpty() const { return m_strName.IsEmpty(); }
  // "schema.name", or the name alone.
  CString GetFullName() const;
  bool IsSystemDomain() const;
  void Clear() {
    m_strSchemaName.Empty();
    m_strName.Empty();
  }
  void Serialize(CArchive& ar);

 private:
  CString m_strSchemaName;
  CString m_strName;
};

// A domain and the type it stands for.
class CDomain {
 public:
  bool operator==(const CDomain&) const = default;
  CDomainLink m_Link;
  short m_nSQLType = 0;
  int m_nPrecision = 0;
  int m_nScale = 0;
};

class CDomains : public CCatalogMap<CDomainKey, CDomain> {
 public:
  // The domain the link names (name parts compared without regard to case).
  bool GetItem(const CDomainLink& link, CDomain& domain) const;
};

// One column: name, SQL type, precision, scale, nullability (the ODBC
// codes: 0 no nulls, 1 nullable, 2 unknown) and its domain.
class CColumnInfo {
 public:
  CColumnInfo() = default;
  // A column of the type with its widest precision and smallest scale.
  explicit CColumnInfo(const CTypeInfo& type);
  CColumnInfo(const CColumnInfo&) = default;
  CColumnInfo& operator=(const CColumnInfo&) = default;
  virtual ~CColumnInfo() = default;
  bool operator==(const CColumnInfo& o) const = default;

  void SetDefault();
  // Type, precision, scale, nullability and domain of another column.
  void CopyTypeData(const CColumnInfo& other);
  bool IsDomain() const { return !m_DomainLink.IsEmpty(); }
  bool IsNullable() const { return m_nNullable != 0; }
  // Same SQL type, precision and scale.
  bool IsEqualType(const CColumnInfo& other) const;
  // The ODBC description: name, type, precision, scale, nullability.
  bool IsEqualODBCInfo(const CColumnInfo& other) const;
  CString GetStrPrecision() const;
  CString GetStrScale() const;
  // "NULL" or "NOT NULL".
  CString GetStrNullable() const;

  // Name, type name, SQL type, precision, scale, nullability, domain.
  virtual void Serialize(CArchive& ar);

  CString m_strName;
  CString m_strTypeName;
  short m_nSQLType = 1;
  int m_nPrecision = 1;
  int m_nScale = 0;
  int m_nNullable = 1;
  CDomainLink m_DomainLink;
};

// A column with the name the source gives it.
class CColumnInfoWAlias : public CColumnInfo {
 public:
  CColumnInfoWAlias() = default;
  explicit CColumnInfoWAlias(const CColumnInfo& column) : CColumnInfo(column) {}
  bool operator==(const CColumnInfoWAlias&) const = default;
  // The bracketed name ("[a]]b]").
  CString GetNameForSQL() const;
  // The name as a loader script names the field: the name itself (a name
  // the script cannot use is refused by CCheckDBNames).
  CString GetNameForTYLD() const;
  void Serialize(CArchive& ar) override;

  CString m_strAlias;
};

class CColumnArray : public CSafeArrayIO<CColumnInfo, const CColumnInfo&> {
 public:
  bool IsEqualODBCInfo(const CColumnArray& other) const;
  void ClearDomainInfo();
};

class CColumnArrayWAlias : public CSafeArrayIO<CColumnInfoWAlias, const CColumnInfoWAlias&> {
 public:
  // The columns as plain columns.
  void CopyTo(CColumnArray& out) const;
};

class CTableFullInfo {
 public:
  // The table, then its columns.
  void Serialize(CArchive& ar);
  CTable m_Table;
  CColumnArray m_arrColumns;
};

class CTableFullInfoWAlias {
 public:
  void Serialize(CArchive& ar);
  CTable m_Table;
  CColumnArrayWAlias m_arrColumns;
};

// The schemas the server keeps its own objects in: "SYSTEM", and each
// schema a catalogue read finds a "SYSTEM TABLE" in (added, never removed).
class CSystemSchemaArray {
 public:
  CSystemSchemaArray();
  // Without regard to case.
  bool IsSystemSchema(const CString& schema) const;
  void Add(const CString& schema);

 private:
  std::vector<CString> m_names;
};
extern CSystemSchemaArray g_arrSystemSchema;
