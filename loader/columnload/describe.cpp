// The table description of a session: built from a DDL file or the server,
// or empty, and freed again; the type table both builders share.
#include <ctype.h>
#include <inttypes.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include <memory>
#include <new>
#include <string>
#include <vector>

#include "loader/columnload/dclint.h"

namespace loader {

namespace {

constexpr size_t kMaxPart = 128;
constexpr int32_t kMaxFetchRows = 1000000;

engapica areaOf(const DCL_HANDLE* h) {
  engapica ca{};
  ca.Receipt = static_cast<uint32_t>(h->Receipt);
  return ca;
}

void endQuery(const DCL_HANDLE* h, int32_t id) {
  if (id <= 0) return;
  engapica ca = areaOf(h);
  EngApiQend(&ca, static_cast<uint32_t>(id));
}

// A name inside "...": every double quote doubled; inside '...': every
// single quote doubled. Ordinary names pass unchanged.
std::string doubled(const std::string& name, char quote) {
  std::string out;
  for (char c : name) {
    out += c;
    if (c == quote) out += c;
  }
  return out;
}
std::string inDouble(const std::string& name) { return "\"" + doubled(name, '"') + "\""; }
std::string inSingle(const std::string& name) { return "'" + doubled(name, '\'') + "'"; }

bool oldCountServer(const DCL_HANDLE* h) {
  return (h->ServerType == 1 || h->ServerType == 2) && h->ServerVersion[0] == 4 &&
         (h->ServerVersion[1] == 0 || h->ServerVersion[1] == 1);
}
bool oldCatalogServer(const DCL_HANDLE* h) {
  return (h->ServerType == 1 || h->ServerType == 2) && h->ServerVersion[0] < 4;
}

// The import's [schema.]table: quoted parts up to their closing quote ("" is
// one quote), plain parts up to the first point; both upper-cased.
bool parseTableText(const char* text, std::string* schema, std::string* table) {
  std::string parts[2];
  int count = 0;
  size_t i = 0, n = strlen(text);
  while (count < 2) {
    std::string part;
    if (i < n && text[i] == '"') {
      for (i++;; i++) {
        if (i >= n) return false;
        if (text[i] == '"') {
          if (i + 1 < n && text[i + 1] == '"') {
            part += '"';
            i++;
            continue;
          }
          i++;
          break;
        }
        part += text[i];
      }
    } else {
      size_t end = count == 0 ? strcspn(text + i, ".") + i : n;
      part.assign(text + i, end - i);
      i = end;
    }
    if (part.empty() || part.size() > kMaxPart) return false;
    for (char& c : part) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    parts[count++] = part;
    if (i == n) break;
    if (text[i] != '.' || count == 2) return false;
    i++;
  }
  if (i != n) return false;
  if (count == 2) {
    *schema = parts[0];
    *table = parts[1];
  } else {
    schema->clear();
    *table = parts[0];
  }
  return true;
}

// A column list entry that begins with a double quote is passed through only
// as one well-formed quoted identifier.
bool quotedIdentifier(const char* name) {
  size_t n = strlen(name);
  if (n < 3 || name[0] != '"' || name[n - 1] != '"') return false;
  for (size_t i = 1; i < n - 1; i++)
    if (name[i] == '"') {
      if (name[i + 1] != '"' || i + 1 == n - 1) return false;
      i++;
    }
  return true;
}

// The rows of a query as texts (SqldaGetText); a NULL value is "". The
// column skip is fetched without a data buffer.
struct Rows {
  int64_t counted = -1;  // the command's row count, -1 unknown
  std::vector<std::vector<std::string>> rows;
  engapica refused{};  // a command that failed unreported: its area
};

// With `report` false a failing command is left unreported in out->refused.
int32_t selectRows(SESSION_PARAMS* s, DCL_HANDLE* h, const std::string& sql, int32_t maxRows, Rows* out,
                   int32_t skip = -1, bool report = true) {
  engapica ca = areaOf(h);
  int32_t id = EngApiCommand(&ca, sql.c_str());
  if (id < 0 && !report) {
    out->refused = ca;
    return id;
  }
  if (id < 0) return DclServerFail(s, ca, id);
  out->counted = ca.nRows;
  int32_t columns = ca.nColumns;
  if (id == 0 || columns <= 0) {
    endQuery(h, id);
    return kDclOk;
  }
  std::unique_ptr<sqlda, void (*)(sqlda*)> area(SqldaAlloc(columns), [](sqlda* a) { SqldaFree(a, false); });
  if (!area) {
    endQuery(h, id);
    return kDclNoMemory;
  }
  engapica dc = areaOf(h);
  int32_t rc = EngApiDescribeColumns(&dc, static_cast<uint32_t>(id), area.get());
  if (rc < 0) {
    endQuery(h, id);
    return DclServerFail(s, dc, rc);
  }
  int32_t count = area->sqld < columns ? area->sqld : columns;
  std::vector<std::vector<char>> data(static_cast<size_t>(count > 0 ? count : 0));
  std::vector<int32_t> nulls(data.size());
  for (int32_t c = 0; c < count; c++) {
    sqlvar& v = area->sqlvar[c];
    v.sqlind = &nulls[static_cast<size_t>(c)];
    if (c == skip) {
      v.sqldata = nullptr;
      continue;
    }
    int32_t len = v.sqllen > 0 && v.sqllen < (1 << 20) ? v.sqllen : 0;
    data[static_cast<size_t>(c)].assign(static_cast<size_t>(len) + 64, 0);
    v.sqldata = data[static_cast<size_t>(c)].data();
  }
  area->sqld = count;
  rc = kDclOk;
  for (int32_t row = 0; row < maxRows; row++) {
    engapica fa = areaOf(h);
    int32_t f = EngApiFetch(&fa, static_cast<uint32_t>(id), area.get(), row == 0 ? 4 : 0, row == 0 ? 1 : 0, 1);
    if (f == kDclNoData) break;
    if (f < 0) {
      rc = DclServerFail(s, fa, f);
      break;
    }
    if (area->sqlrows < 1) break;
    std::vector<std::string> values;
    for (int32_t c = 0; c < count; c++) {
      char text[4096];
      text[0] = '\0';
      if (c != skip && nulls[static_cast<size_t>(c)] != -1) SqldaGetText(area.get(), c, text, sizeof text);
      values.emplace_back(text);
    }
    out->rows.push_back(std::move(values));
  }
  endQuery(h, id);
  return rc;
}

std::string cut(const std::string& text, size_t n) { return text.size() > n ? text.substr(0, n) : text; }

template <typename T>
T* callocArray(size_t n) {
  return static_cast<T*>(calloc(n > 0 ? n : 1, sizeof(T)));
}

// The partitioning columns of a partition, in key order.
std::string columnQuery(long id) {
  char text[512];
  snprintf(text, sizeof text,
    "SELECT\n  c.Name as NAME\nFROM\n  system.partitioncols pc,\n  system.columns c\nWHERE\n    "
    "pc.PartitionId = %ld\n  AND\n    pc.ViewId = c.TableId\n  AND\n    pc.ColNo = c.ColNo\nORDER BY\n  "
    "pc.KeySeq", id);
  return text;
}

}  // namespace

std::string DclPartitionQuery(const std::string& schema, const std::string& table) {
  return schema.empty()
             ? "SELECT PartitionId, Type FROM system.partitions WHERE ViewId IN (SELECT TableId FROM "
               "system.tables T WHERE T.Name = " + inSingle(table) + ")"
             : "SELECT PartitionId, Type FROM system.partitions WHERE ViewId IN (SELECT TableId FROM "
               "system.tables T, system.schemas S WHERE T.Name = " + inSingle(table) +
                   " AND S.Name = " + inSingle(schema) + " AND T.SchemaId = S.SchemaId)";
}

bool DclImportText(const char* tableText, const DCL_COLUMN_LIST* list, bool oldCount, DclImportTexts* out) {
  out->badColumn = false;
  if (!parseTableText(tableText, &out->schema, &out->table)) return false;
  std::string target =
      out->schema.empty() ? inDouble(out->table) : inDouble(out->schema) + "." + inDouble(out->table);
  out->count = (oldCount ? "SELECT CHAR(COUNT(*)) FROM " : "SELECT COUNT(*) FROM ") + target;
  out->select = "SELECT ";
  if (list && list->count > 0 && list->names) {
    for (int32_t i = 0; i < list->count; i++) {
      const char* name = list->names[i] ? list->names[i] : "";
      if (i) out->select += ",";
      if (name[0] == '"') {
        if (!quotedIdentifier(name)) {
          out->badColumn = true;
          return false;
        }
        out->select += name;
      } else {
        out->select += inDouble(name);
      }
    }
  } else {
    out->select += "*";
  }
  out->select += " FROM " + target;
  return true;
}

// A user who may not read the catalog's partitions (a plain user) may still
// see its table: one base table of that name has none.
bool visibleBaseTable(SESSION_PARAMS* s, DCL_HANDLE* h, const std::string& schema, const std::string& table) {
  const std::string sql =
      schema.empty() ? "SELECT Type FROM public.tables WHERE Name = " + inSingle(table)
                     : "SELECT T.Type FROM public.tables T, public.schemas S WHERE T.Name = " + inSingle(table) +
                           " AND S.Name = " + inSingle(schema) + " AND T.SchemaId = S.SchemaId";
  Rows found;
  return selectRows(s, h, sql, 2, &found, -1, false) == kDclOk && found.rows.size() == 1 &&
         !found.rows[0].empty() && found.rows[0][0] == "B";
}

int32_t DclReadPartitions(SESSION_PARAMS* s, DCL_HANDLE* h, const std::string& schema, const std::string& table,
                          DCL_PARTITIONS** out) {
  *out = nullptr;
  std::string sql = DclPartitionQuery(schema, table);
  Rows found;
  int32_t rc = selectRows(s, h, sql, 2, &found, -1, false);
  if (rc != kDclOk) {
    if (strcmp(found.refused.szSQLState, "54500") == 0 && visibleBaseTable(s, h, schema, table)) return kDclOk;
    return DclServerFail(s, found.refused, rc);
  }
  if (found.counted > 1 || found.rows.size() > 1)
    return DclFail(s, "Duplicate partition name found, or table schema name not specific enough");
  if (found.rows.empty() && found.counted != 1) return kDclOk;  // not partitioned
  if (found.rows.empty() || found.rows[0].size() < 2)
    return DclFail(s, "Invalid partition information (no partition found)");
  const std::vector<std::string>& row = found.rows[0];
  char* end = nullptr;
  long id = strtol(row[0].c_str(), &end, 10);
  std::string type = row[1];
  while (!type.empty() && type.back() == ' ') type.pop_back();
  int32_t kind = strcasecmp(type.c_str(), "RR") == 0   ? kDclPartRoundRobin
                 : strcasecmp(type.c_str(), "RA") == 0 ? kDclPartRange
                 : strcasecmp(type.c_str(), "HA") == 0 ? kDclPartHash
                                                       : 0;
  if (row[0].empty() || *end || id < 0 || kind == 0)
    return DclFail(s, "Invalid partition information (no partition found)");

  auto* parts = callocArray<DCL_PARTITIONS>(1);
  if (!parts) return kDclNoMemory;
  std::unique_ptr<DCL_PARTITIONS, void (*)(DCL_PARTITIONS*)> guard(parts, [](DCL_PARTITIONS* p) {
    free(p->Destinations);
    if (p->Kind == kDclPartHash) free(p->Hash.HashColumns);
    free(p->RangeBounds);
    free(p);
  });
  parts->Kind = kind;
  char text[2048];
  snprintf(text, sizeof text,
           "SELECT\n  r.RemoteSchema as SCHEMA,\n  r.RemoteTable  as TABLE,\n  c.HostName     as CONNECTION,\n  "
           "c.DbName       as DATABASE,\n  c.AuthName     as UID,\n  c.Password     as PWD,\n  c.Created      as "
           "CREATED\nFROM\n    system.partitiontabs p\n  LEFT JOIN\n    system.remotetabs r\n  ON\n    "
           "p.TableId = r.TableId\n  LEFT JOIN\n    system.connections c\n  ON\n    r.ConnectionId = "
           "c.ConnectionId\nWHERE\n  PartitionId = %ld\nORDER BY\n  p.PartSeq",
           id);
  Rows dest;
  rc = selectRows(s, h, text, kMaxFetchRows, &dest, 5);
  if (rc != kDclOk) return rc;
  if (dest.rows.empty()) return DclFail(s, "No destination found for partition");
  parts->DestinationCount = static_cast<int32_t>(dest.rows.size());
  parts->Destinations = callocArray<DCL_DESTINATION>(dest.rows.size());
  if (!parts->Destinations) return kDclNoMemory;
  for (size_t i = 0; i < dest.rows.size(); i++) {
    const std::vector<std::string>& r = dest.rows[i];
    DCL_DESTINATION& d = parts->Destinations[i];
    auto field = [&](size_t c) { return c < r.size() ? cut(r[c], 128) : std::string(); };
    snprintf(d.Schema, sizeof d.Schema, "%s", field(0).c_str());
    snprintf(d.Table, sizeof d.Table, "%s", field(1).c_str());
    snprintf(d.Connection, sizeof d.Connection, "%s", field(2).c_str());
    snprintf(d.Database, sizeof d.Database, "%s", field(3).c_str());
    snprintf(d.UID, sizeof d.UID, "%s", field(4).c_str());
  }
  if (kind == kDclPartRange || kind == kDclPartHash) {
    Rows cols;
    rc = selectRows(s, h, columnQuery(id), kMaxFetchRows, &cols);
    if (rc != kDclOk) return rc;
    if (kind == kDclPartRange) {
      if (cols.rows.size() >= 2) return DclFail(s, "More than one column is not supported or RANGE partitioning");
      if (cols.rows.empty() || cols.rows[0].empty())
        return DclFail(s, "Invalid partition information (column name not found for RANGE partitioning)");
      snprintf(parts->RangeColumn, sizeof parts->RangeColumn, "%.130s", cols.rows[0][0].c_str());
      snprintf(text, sizeof text,
               "SELECT\n  p.Value as VALUE,\n  p.PartSeq as PARTSEQ\nFROM\n    system.partitiontabs p\n  LEFT "
               "JOIN\n    system.remotetabs r\n  ON\n    p.TableId = r.TableId\n  LEFT JOIN\n    "
               "system.connections c\n  ON\n    r.ConnectionId = c.ConnectionId\nWHERE\n  PartitionId = "
               "%ld\nORDER BY\n  p.PartSeq",
               id);
      Rows bounds;
      rc = selectRows(s, h, text, parts->DestinationCount, &bounds);
      if (rc != kDclOk) return rc;
      if (bounds.rows.empty()) return DclFail(s, "Invalid partition information (no partitions found)");
      parts->RangeBounds = callocArray<DCL_RANGE_BOUND>(static_cast<size_t>(parts->DestinationCount));
      if (!parts->RangeBounds) return kDclNoMemory;
      for (size_t i = 0; i < bounds.rows.size(); i++) {
        const std::vector<std::string>& r = bounds.rows[i];
        if (r.size() < 2) continue;
        snprintf(parts->RangeBounds[i].Value, sizeof parts->RangeBounds[i].Value, "%.4056s", r[0].c_str());
        parts->RangeBounds[i].PartSeq = static_cast<int32_t>(strtol(r[1].c_str(), nullptr, 10));
      }
    } else {
      if (cols.rows.empty()) return DclFail(s, "More than one column is not supported or RANGE partitioning");
      parts->Hash.HashColumns = callocArray<char[129]>(cols.rows.size());
      if (!parts->Hash.HashColumns) return kDclNoMemory;
      parts->Hash.HashColumnCount = static_cast<int32_t>(cols.rows.size());
      for (size_t i = 0; i < cols.rows.size(); i++)
        snprintf(parts->Hash.HashColumns[i], 129, "%s", cols.rows[i].empty() ? "" : cut(cols.rows[i][0], 128).c_str());
    }
  } else if (kind != kDclPartRoundRobin) {
    return DclFail(s, "Partition type not yet supported");
  }
  *out = guard.release();
  return kDclOk;
}

namespace {

struct BuiltDomain {
  DOMAIN_HEADER header;
  std::vector<COLUMN_HEADER> columns;
};

}  // namespace

int32_t DclDescribeArea(SESSION_PARAMS* s, DCL_HANDLE* h, const DCL_PARAMS* p, const sqlda* area,
                        const char* name, int64_t rows) {
  bool isExport = (p->Flags & kDclExport) != 0;
  bool isImport = (p->Flags & kDclImport) != 0;
  bool oldType = h->ServerType == 1 || h->ServerType == 2;
  int32_t columns = area ? area->sqld : 0;
  std::string tableName = cut(name ? name : "", 263);
  if (tableName.empty() && columns > 0) {
    const sqlvar& first = area->sqlvar[0];
    std::string schema = cut(first.sqlschema, 128), table = cut(first.sqltable, 128);
    tableName = schema.empty() ? table : schema + "." + table;
    if (isExport)
      for (int32_t i = 1; i < columns; i++)
        if (strcmp(area->sqlvar[i].sqlschema, first.sqlschema) != 0 ||
            strcmp(area->sqlvar[i].sqltable, first.sqltable) != 0) {
          tableName.clear();
          break;
        }
  }
  if (tableName.empty() && isImport && p->szTable) tableName = cut(p->szTable, 263);
  if (tableName.empty()) tableName = "_UNKNOWN";

  std::vector<BuiltDomain> domains;
  std::vector<int32_t> domainOf(static_cast<size_t>(columns > 0 ? columns : 0));
  for (int32_t i = 0; i < columns; i++) {
    const sqlvar& v = area->sqlvar[i];
    if (v.sqldomainid == 0) return DclFail(s, "Invalid DomainID.  Please verify that client and server match");
    int32_t found = -1;
    for (size_t d = 0; d < domains.size(); d++)
      if (domains[d].header.DomID == v.sqldomainid) found = static_cast<int32_t>(d);
    if (found >= 0) {
      domains[static_cast<size_t>(found)].header.NbColumns++;
    } else {
      BuiltDomain b{};
      DOMAIN_HEADER& d = b.header;
      int32_t number = static_cast<int32_t>(domains.size()) + 1;
      if (v.sqldomain[0])
        snprintf(d.DomName, sizeof d.DomName, "%.130s", v.sqldomain);
      else
        snprintf(d.DomName, sizeof d.DomName, "_Domain%ld", static_cast<long>(number));
      d.DomID = v.sqldomainid;
      d.CollTab = v.sqlcollation;
      d.DomIdx = number;
      d.NbColumns = 1;
      switch (v.sqldomaintype) {
        case 1: d.DomainType = 0; break;
        case 2: d.DomainType = 3; break;
        case 3: d.DomainType = 2; break;
        case 4: d.DomainType = 1; break;
        case 6: d.DomainType = 6; break;
        default: d.DomainType = (v.sqlflags & NATURAL) ? 2 : (v.sqlflags & QUASIBINARY) ? 1 : 0;
      }
      found = static_cast<int32_t>(domains.size());
      domains.push_back(std::move(b));
    }
    domainOf[static_cast<size_t>(i)] = found;
  }
  bool serverColumnNames = isImport && (p->Flags & kDclServerTarget);
  for (size_t d = 0; d < domains.size(); d++) {
    DOMAIN_HEADER& dh = domains[d].header;
    for (size_t e = 0; e < d; e++)
      if (strcasecmp(domains[e].header.DomName, dh.DomName) == 0)
        return DclFail(s, "Invalid Domain.  Cannot have same domain name even when in separate schemas");
    if (dh.CollTab == 0 || dh.CollTab == -1) dh.CollTab = kCollBinary;
    for (int32_t i = 0; i < columns; i++) {
      if (domainOf[static_cast<size_t>(i)] != static_cast<int32_t>(d)) continue;
      const sqlvar& v = area->sqlvar[i];
      COLUMN_HEADER c{};
      snprintf(c.DomName, sizeof c.DomName, "%s", dh.DomName);
      snprintf(c.ColName, sizeof c.ColName, "%.130s", serverColumnNames && v.sqlcolumn[0] ? v.sqlcolumn : v.sqlname);
      c.DomIdx = dh.DomIdx;
      c.ColIdx = i + 1;
      c.ColId = i;
      c.DataType = v.sqltype;
      c.Nulls = v.sqlflags & NULLABLE;
      c.DataLen = v.sqllen;
      c.Precision = (v.sqllen >> 8) & 255;
      c.Scale = v.sqllen & 255;
      int32_t type = c.DataType;
      if (type == CORVANE_TYPE_BLOB || type == CORVANE_TYPE_CLOB || type == CORVANE_TYPE_UDCLOB) {
        bool clob = type != CORVANE_TYPE_BLOB;
        if (isExport && oldType)
          return DclFail(s, clob ? "Clob format is not supported for this server"
                                 : "Blob format from this server is not supported");
        if (serverColumnNames && oldType)
          return DclFail(s, clob ? "Clob format is not supported for this server"
                                 : "Blob format is not supported for this server");
      }
      if (!DclDescribeType(&c, dh.DomainType, &dh.NumConv))
        return DclFail(s, "Server returned unknown or unsupported datatype");
      if (c.DataLen > dh.MaxLen) dh.MaxLen = c.DataLen;
      domains[d].columns.push_back(c);
    }
    if (static_cast<int32_t>(domains[d].columns.size()) != dh.NbColumns)
      return DclFail(s, "Number of columns for domain no longer match");
  }

  TABLE_HEADER* t = s->Table;
  if (!t) {
    t = DclAllocTable(static_cast<int32_t>(domains.size()));
    if (!t) return kDclNoMemory;
    s->Table = t;  // a failed build is freed by DCL_Begin
  } else if (!domains.empty()) {
    t->pDomHdr = callocArray<DOMAIN_HEADER>(domains.size());
    if (!t->pDomHdr) return kDclNoMemory;
    t->NbDomains = static_cast<int32_t>(domains.size());
  }
  snprintf(t->name, sizeof t->name, "%s", tableName.c_str());
  t->Rows = rows;
  t->NbColumns = columns > 0 ? columns : 0;
  t->flags = area ? (area->sqlflags & 3) : 0;
  for (size_t d = 0; d < domains.size(); d++) {
    DOMAIN_HEADER& dh = t->pDomHdr[d];
    dh = domains[d].header;
    dh.pColHdr = callocArray<COLUMN_HEADER>(domains[d].columns.size());
    if (!dh.pColHdr) return kDclNoMemory;
    memcpy(dh.pColHdr, domains[d].columns.data(), domains[d].columns.size() * sizeof(COLUMN_HEADER));
  }
  for (int32_t d = 0; d < t->NbDomains; d++) t->pDomHdr[d].collationTable = CollationTable(t->pDomHdr[d].CollTab);
  return kDclOk;
}

namespace {

// The description from a prepared query's describe.
int32_t describe(SESSION_PARAMS* s, DCL_HANDLE* h, const DCL_PARAMS* p, int32_t id, int32_t columns,
                 const char* tableText, const char* name, int64_t rows) {
  std::unique_ptr<sqlda, void (*)(sqlda*)> area(nullptr, [](sqlda* a) { SqldaFree(a, false); });
  if (columns > 0) {
    area.reset(SqldaAlloc(columns));
    if (!area) return kDclNoMemory;
    engapica ca = areaOf(h);
    int32_t rc = EngApiDescribeColumns(&ca, static_cast<uint32_t>(id), area.get());
    if (rc < 0) return DclServerFail(s, ca, rc);
    if (area->sqld != columns) return DclFail(s, "Number of columns no longer match");
    if (oldCatalogServer(h)) DCL_ReadCatalogColumns(static_cast<uint32_t>(h->Receipt), tableText, area.get());
  }
  return DclDescribeArea(s, h, p, area.get(), name, rows);
}

int32_t prepare(SESSION_PARAMS* s, DCL_HANDLE* h, const std::string& sql, int32_t* id, int32_t* columns) {
  engapica ca = areaOf(h);
  int32_t rc = EngApiPrepare(&ca, sql.c_str());
  if (rc < 0) return DclServerFail(s, ca, rc);
  *id = rc;
  *columns = ca.nColumns;
  return kDclOk;
}

int32_t command(SESSION_PARAMS* s, DCL_HANDLE* h, const char* sql, bool report) {
  engapica ca = areaOf(h);
  int32_t rc = EngApiCommand(&ca, sql);
  if (rc < 0) return report ? DclServerFail(s, ca, rc) : rc;
  endQuery(h, rc);
  return kDclOk;
}

int32_t describeImport(SESSION_PARAMS* s, DCL_HANDLE* h, const DCL_PARAMS* p) {
  if (!p->szTable || !*p->szTable) return DclFail(s, "Table name not provided");
  std::string schema, table;
  DclImportTexts texts;
  if (!DclImportText(p->szTable, p->pColumnList, oldCountServer(h), &texts))
    return DclFail(s, texts.badColumn ? "Invalid column name" : "Invalid table name");
  schema = texts.schema;
  table = texts.table;
  int64_t rows = -2;
  engapica ca = areaOf(h);
  int32_t rc = DCL_RunCountQuery(s, &ca, &rows, texts.count.c_str());
  if (rc != kDclOk) return rc;
  rc = command(s, h, "ALTER SESSION SET FULL DESCRIBE FORCE ON", true);
  if (rc != kDclOk) return rc;
  if (p->Flags & kDclQbd) command(s, h, "ALTER SESSION SET DESCRIBE QBD ON", false);
  const std::string& sql = texts.select;
  int32_t id = 0, columns = 0;
  rc = prepare(s, h, sql, &id, &columns);
  if (rc != kDclOk) return rc;
  DCL_PARTITIONS* parts = nullptr;
  rc = DclReadPartitions(s, h, schema, table, &parts);
  if (rc == kDclOk && parts) {
    s->Table = DclAllocTable(0);
    if (!s->Table) {
      free(parts->Destinations);
      if (parts->Kind == kDclPartHash) free(parts->Hash.HashColumns);
      free(parts->RangeBounds);
      free(parts);
      rc = kDclNoMemory;
    } else {
      s->Table->partitions = parts;
    }
  }
  if (rc == kDclOk) rc = describe(s, h, p, id, columns, p->szTable, p->szTable, rows);
  endQuery(h, id);
  return rc;
}

int32_t describeExport(SESSION_PARAMS* s, DCL_HANDLE* h, const DCL_PARAMS* p) {
  int32_t rc = command(s, h, "ALTER SESSION SET FULL DESCRIBE ON", true);
  if (rc != kDclOk) return rc;
  if (p->Flags & kDclQbd) command(s, h, "ALTER SESSION SET DESCRIBE QBD ON", false);
  int64_t rows = -1;
  std::string sql, tableText;
  SESSION_PARAMS quiet{};
  if (p->szTable && *p->szTable) {
    std::string count = (oldCountServer(h) ? "SELECT CHAR(COUNT(*)) FROM " : "SELECT COUNT(*) FROM ") +
                        std::string(p->szTable);
    engapica ca = areaOf(h);
    DCL_RunCountQuery(&quiet, &ca, &rows, count.c_str());
    sql = "SELECT * FROM " + std::string(p->szTable);
    tableText = p->szTable;
  } else {
    if (!p->szCommand || !*p->szCommand) return DclFail(s, "Export command not provided");
    sql = p->szCommand;
    char token[kCliTokenTextSize];
    int32_t pos = 0;
    if (h->ServerType != 4 && CliSqlNextToken(token, sql.c_str(), &pos) == kCliTokenIdentifier &&
        strcasecmp(token, "select") == 0) {
      for (int32_t kind; (kind = CliSqlNextToken(token, sql.c_str(), &pos)) > 0;) {
        if (kind != kCliTokenIdentifier || strcasecmp(token, "from") != 0) continue;
        std::string count;
        if (oldCountServer(h)) {
          tableText = sql.substr(static_cast<size_t>(pos));
          count = "SELECT CHAR(COUNT(*)) FROM " + tableText;
        } else {
          count = "SELECT COUNT(*) FROM (" + sql + ") xxdwesasdfvr";
        }
        engapica ca = areaOf(h);
        DCL_RunCountQuery(&quiet, &ca, &rows, count.c_str());
        break;
      }
    }
  }
  int32_t id = 0, columns = 0;
  rc = prepare(s, h, sql, &id, &columns);
  if (rc != kDclOk) return rc;
  rc = describe(s, h, p, id, columns, tableText.c_str(), p->szTable, rows);
  if (rc == kDclOk && id > 0)
    h->ExportQuery = id;
  else
    endQuery(h, id);
  return rc;
}

}  // namespace

int32_t DclDescribeFromServer(SESSION_PARAMS* s, DCL_HANDLE* h, const DCL_PARAMS* p) {
  return (p->Flags & kDclExport) ? describeExport(s, h, p) : describeImport(s, h, p);
}

int32_t DCL_RunCountQuery(SESSION_PARAMS* s, engapica* ca, int64_t* count, const char* sql) {
  *count = -2;
  int32_t id = EngApiCommand(ca, sql);
  if (id < 0) return DclServerFail(s, *ca, id);
  uint32_t receipt = ca->Receipt;
  auto end = [&] {
    if (id <= 0) return;
    engapica qe{};
    qe.Receipt = receipt;
    EngApiQend(&qe, static_cast<uint32_t>(id));
  };
  if (id == 0) return DclFail(s, "Count didn't return 1 value");
  std::unique_ptr<sqlda, void (*)(sqlda*)> area(SqldaAlloc(1), [](sqlda* a) { SqldaFree(a, false); });
  if (!area) {
    end();
    return kDclNoMemory;
  }
  engapica dc{};
  dc.Receipt = receipt;
  int32_t rc = EngApiDescribeColumns(&dc, static_cast<uint32_t>(id), area.get());
  if (rc < 0) {
    end();
    return DclServerFail(s, dc, rc);
  }
  char buffer[128 + 8] = {};
  int32_t null = 0;
  area->sqld = 1;
  if (area->sqlvar[0].sqllen > 128) area->sqlvar[0].sqllen = 128;
  area->sqlvar[0].sqldata = buffer;
  area->sqlvar[0].sqlind = &null;
  int32_t got = 0;
  for (int32_t row = 0; row < 2; row++) {
    engapica fa{};
    fa.Receipt = receipt;
    int32_t f = EngApiFetch(&fa, static_cast<uint32_t>(id), area.get(), row == 0 ? 4 : 0, row == 0 ? 1 : 0, 1);
    if (f == kDclNoData || (f >= 0 && area->sqlrows < 1)) break;
    if (f < 0) {
      end();
      return DclServerFail(s, fa, f);
    }
    if (++got == 1) *count = null == -1 ? -1 : SqldaGetInt64(area.get(), 0);
  }
  end();
  if (got != 1) {
    *count = -2;
    return DclFail(s, "Count didn't return 1 value");
  }
  if (*count < 0) {
    *count = -2;
    return DclFail(s, "Server returned invalid row count");
  }
  return kDclOk;
}

void DCL_ReadCatalogColumns(uint32_t receipt, const char* tableText, sqlda* area) {
  if (!tableText || !area) return;
  // Plain parts upper-cased, quoted parts kept.
  std::string parts[2];
  int count = 0;
  for (const char* p = tableText; *p && count < 2;) {
    std::string part;
    if (*p == '"') {
      for (p++; *p && !(*p == '"' && p[1] != '"'); p++) {
        if (*p == '"') p++;
        part += *p;
      }
      if (*p) p++;
    } else {
      for (; *p && *p != '.'; p++) part += static_cast<char>(toupper(static_cast<unsigned char>(*p)));
    }
    parts[count++] = part;
    if (*p == '.') p++;
    else break;
  }
  std::string schemaTest = count == 2 ? inSingle(parts[0]) : "CURRENT SQLID";
  std::string table = doubled(count == 2 ? parts[1] : parts[0], '\'');
  DCL_HANDLE h;
  h.Receipt = static_cast<int32_t>(receipt);
  SESSION_PARAMS quiet{};
  auto entry = [&](const std::string& name) -> sqlvar* {
    for (int32_t i = 0; i < area->sqld && i < area->sqln; i++)
      if (strcasecmp(area->sqlvar[i].sqlname, name.c_str()) == 0) return &area->sqlvar[i];
    return nullptr;
  };
  std::string sql =
      "select c.name,                     \n       t.name,                     \n       s.name                      "
      "\nfrom   schemas s,                  \n       tables t,                   \n       columns c,                "
      "  \n       constraintcols cc,          \n       constraints    cs           \nwhere  t.schemaid = "
      "s.schemaid  and\n       t.tableid  = c.tableid   and\n       s.name     = " + schemaTest +
      "      and\n       t.name     = '" + table +
      "'        and\n       cc.tableid = c.tableid   and\n       cc.colno   = c.colno     and\n       "
      "cc.constraintid = cs.constraintid and\n       cs.type    = 'NN'";
  Rows nn;
  if (selectRows(&quiet, &h, sql, kMaxFetchRows, &nn) != kDclOk) return;
  for (const auto& r : nn.rows)
    if (!r.empty())
      if (sqlvar* v = entry(r[0])) v->sqlflags &= ~NULLABLE;
  sql = "select c.name,                     \n       t.name,                     \n       s.name,                     "
        "\n       d.name,                      \n       c.domainid                  \nfrom   schemas s,            "
        "      \n       tables t,                   \n       columns c,                  \n       domains d       "
        "            \nwhere  t.schemaid = s.schemaid  and\n       t.tableid  = c.tableid   and\n       "
        "d.domainid = c.domainid  and\n       s.name     = " + schemaTest + "      and\n       t.name     = '" +
        table + "'\n";
  Rows named;
  if (selectRows(&quiet, &h, sql, kMaxFetchRows, &named) != kDclOk) return;
  for (const auto& r : named.rows) {
    if (r.size() < 5) continue;
    sqlvar* v = entry(r[0]);
    if (!v) continue;
    snprintf(v->sqlcolumn, sizeof v->sqlcolumn, "%.128s", r[0].c_str());
    snprintf(v->sqltable, sizeof v->sqltable, "%.128s", r[1].c_str());
    snprintf(v->sqlschema, sizeof v->sqlschema, "%.128s", r[2].c_str());
    snprintf(v->sqldomain, sizeof v->sqldomain, "%.128s", r[3].c_str());
    v->sqldomainid = static_cast<int32_t>(strtol(r[4].c_str(), nullptr, 10));
  }
}

TABLE_HEADER* DclAllocTable(int32_t domains) {
  auto* t = static_cast<TABLE_HEADER*>(calloc(1, sizeof(TABLE_HEADER)));
  if (!t || domains <= 0) return t;
  t->pDomHdr = static_cast<DOMAIN_HEADER*>(calloc(static_cast<size_t>(domains), sizeof(DOMAIN_HEADER)));
  if (!t->pDomHdr) {
    free(t);
    return nullptr;
  }
  t->NbDomains = domains;
  return t;
}

bool DclDescribeType(COLUMN_HEADER* c, int32_t domainType, int32_t* numConv) {
  bool qbdOrCardinal = domainType == kDclKindQbd || domainType == kDclKindCardinal;
  int32_t precision = c->Precision, scale = c->Scale;
  c->Precision = 0;
  c->Scale = -1;
  c->TokenSize = 4;
  int32_t length = c->DataLen;
  switch (c->DataType) {
    case CORVANE_TYPE_SMALLINT:
      c->Precision = 5, c->Scale = 0, c->DataLen = 6;
      if (!qbdOrCardinal) *numConv = 1;
      break;
    case CORVANE_TYPE_INTEGER:
      c->Precision = 10, c->Scale = 0, c->DataLen = 11;
      if (!qbdOrCardinal) *numConv = 1;
      break;
    case CORVANE_TYPE_DOUBLE:
      c->Precision = 15, c->DataLen = 22, *numConv = 1;
      break;
    case CORVANE_TYPE_DATE:
      c->DataLen = 9;
      break;
    case CORVANE_TYPE_CHAR:
    case CORVANE_TYPE_VARCHAR:
    case CORVANE_TYPE_VARBINARY:
      c->DataLen = length;
      break;
    case CORVANE_TYPE_TIME:
      c->DataLen = 17;
      break;
    case CORVANE_TYPE_DECIMAL:
      // The caller has set Precision and Scale; the text width must fit.
      if (precision < 0 || precision > INT32_MAX - 3) return false;
      c->Precision = precision, c->Scale = scale, c->DataLen = precision + 3;
      *numConv = 1;
      break;
    case CORVANE_TYPE_TIMESTAMP:
      c->DataLen = 28;
      break;
    case CORVANE_TYPE_REAL:
      c->Precision = 6, c->DataLen = 13, *numConv = 1;
      break;
    case CORVANE_TYPE_BIGINT:
      c->Precision = 19, c->Scale = 0, c->DataLen = 19;
      if (qbdOrCardinal)
        c->TokenSize = 8;
      else
        *numConv = 1;
      break;
    case CORVANE_TYPE_BLOB:
    case CORVANE_TYPE_CLOB:
    case CORVANE_TYPE_UDCLOB:
      c->DataLen = 256;
      break;
    case CORVANE_TYPE_QELTIMESTAMP:
      c->DataType = CORVANE_TYPE_TIMESTAMP, c->DataLen = 32;
      break;
    default:
      return false;
  }
  return true;
}

void DCL_FreeTableHeader(TABLE_HEADER* t) {
  if (!t) return;
  if (DCL_PARTITIONS* p = t->partitions) {
    free(p->Destinations);
    if (p->Kind == kDclPartHash) free(p->Hash.HashColumns);
    free(p->RangeBounds);
    free(p);
  }
  if (t->pDomHdr)
    for (int32_t i = 0; i < t->NbDomains; i++) free(t->pDomHdr[i].pColHdr);
  free(t->pDomHdr);
  free(t);
}

int32_t DCL_BuildTableHeader(SESSION_PARAMS* s, DCL_HANDLE* h, const DCL_PARAMS* p) {
  s->Table = nullptr;
  if (!h) return DclFail(s, "Invalid session");
  h->ExportQuery = 0;
  if (h->KvfTarget) h->QelTimestamp = 1;
  if (p->Flags & kDclDdlFile) return DCL_ReadDdlFile(s, h, p);
  if (p->Flags & (kDclExport | kDclImport)) return DclDescribeFromServer(s, h, p);
  TABLE_HEADER* t = DclAllocTable(0);
  if (!t) return kDclNoMemory;
  t->Rows = -1;
  s->Table = t;
  return kDclOk;
}

}  // namespace loader
