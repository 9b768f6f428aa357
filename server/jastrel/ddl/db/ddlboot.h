// The fixed description of a database's core catalog tables, their columns
// and domains that ddlPopulateCache (ddl/ddl.h) puts into x_DDCache before the
// database is mounted. It matches the relations, attributes and domains that
// database creation makes first. Library jastrel_ddlboot: the dictionary and
// util only, so the dictionary's tests link it.
#pragma once

#include <cstdint>
#include <cstring>
#include <iterator>

#include "server/jastrel/util/wdbtype.h"

struct ddlBootDomain {
  int64_t DomId;
  const char* name;
  const char* type;
  int64_t length;
  int64_t collation;  // -1: none
};
inline constexpr ddlBootDomain DDL_BOOT_DOMAINS[6] = {
    {1, "_STR_", "varchar", 1, 2260}, {2, "_INT_", "integer", 4, -1}, {3, "_NUM_", "float", 8, -1},
    {4, "_TIM_", "timestamp", 12, -1}, {5, "_DAT_", "date", 6, -1},  {6, "_BLO_", "blob", 0, -1}};

struct ddlBootColumn {
  const char* name;
  WdbDataType type;
  int64_t domain;  // DomId of DDL_BOOT_DOMAINS
  bool nullable;
};

namespace ddlboot_detail {
constexpr int64_t S = 1, I = 2, T = 4, B = 6;  // the domains the columns use
constexpr bool N = true, X = false;
inline constexpr ddlBootColumn kTables[] = {
    {"NAME", varcharT | 128, S, X},  {"TABLEID", integerT, I, X}, {"SCHEMAID", integerT, I, X},
    {"TYPE", characterT | 1, S, X},  {"TUPLESIZE", integerT, I, X}, {"REMARKS", varcharT | 80, S, N},
    {"CREATOR", integerT, I, N},     {"CREATED", timestampT, T, X}, {"ALTERED", timestampT, T, N}};
inline constexpr ddlBootColumn kCatalogQeps[] = {{"QUERYID", integerT, I, X}, {"CATQEPID", integerT, I, X}};
inline constexpr ddlBootColumn kBlobs[] = {
    {"BLOBID", integerT, I, X}, {"BLOBSIZE", integerT, I, X}, {"BLOBDATA", binaryT, B, X}};
inline constexpr ddlBootColumn kColumns[] = {
    {"NAME", varcharT | 128, S, X}, {"COLNO", integerT, I, X},    {"STORENO", integerT, I, X},
    {"DATATYPE", integerT, I, X},   {"LENGTH", integerT, I, X},   {"SCALE", integerT, I, X},
    {"TABLEID", integerT, I, X},    {"DOMAINID", integerT, I, X}, {"REMARKS", varcharT | 80, S, N},
    {"CREATOR", integerT, I, N},    {"CREATED", timestampT, T, X}, {"ALTERED", timestampT, T, N}};
inline constexpr ddlBootColumn kConstraints[] = {
    {"NAME", varcharT | 128, S, X}, {"TYPE", characterT | 2, S, X}, {"CONSTRAINTID", integerT, I, X},
    {"SCHEMAID", integerT, I, X},   {"TABLEID", integerT, I, X},    {"ENABLED", characterT | 1, S, X},
    {"ENFORCEID", integerT, I, N},  {"CREATOR", integerT, I, N},    {"CREATED", timestampT, T, X}};
inline constexpr ddlBootColumn kConstraintCols[] = {
    {"CONSTRAINTID", integerT, I, X}, {"TABLEID", integerT, I, X}, {"COLNO", integerT, I, X}, {"KEYSEQ", integerT, I, N}};
}  // namespace ddlboot_detail

struct ddlBootTable {
  const char* name;
  int64_t TableId;  // the engine relation
  int64_t sColCount;
  uint64_t lCard;     // estimated rows
  int64_t attrBase;   // column n has attribute attrBase + n
  const ddlBootColumn* columns;
};
// In the order their columns are inserted.
inline constexpr ddlBootTable DDL_BOOT_TABLES[6] = {
    {"TABLES", 131, 9, 100, 1025, ddlboot_detail::kTables},
    {"CATALOGQEPS", 135, 2, 200, 1046, ddlboot_detail::kCatalogQeps},
    {"BLOBS", 136, 3, 500, 1048, ddlboot_detail::kBlobs},
    {"COLUMNS", 132, 12, 1000, 1034, ddlboot_detail::kColumns},
    {"CONSTRAINTS", 133, 9, 100, 1051, ddlboot_detail::kConstraints},
    {"CONSTRAINTCOLS", 134, 4, 1000, 1060, ddlboot_detail::kConstraintCols}};
static_assert(std::size(ddlboot_detail::kTables) == 9 && std::size(ddlboot_detail::kCatalogQeps) == 2 &&
              std::size(ddlboot_detail::kBlobs) == 3 && std::size(ddlboot_detail::kColumns) == 12 &&
              std::size(ddlboot_detail::kConstraints) == 9 && std::size(ddlboot_detail::kConstraintCols) == 4);
// The order the tables themselves are inserted in.
inline constexpr const ddlBootTable* DDL_BOOT_TABLE_ORDER[6] = {&DDL_BOOT_TABLES[1], &DDL_BOOT_TABLES[2],
                                                                &DDL_BOOT_TABLES[0], &DDL_BOOT_TABLES[3],
                                                                &DDL_BOOT_TABLES[4], &DDL_BOOT_TABLES[5]};

// The database id of the boot entries of a slot's location id (0 has none of its own).
int64_t ddlBootDbId(int64_t locId);
// Key sizes: name NUL "SYSTEM" NUL database id; table id, database id, name NUL.
inline int64_t ddlBootTableNameKeySize(const char* name) { return static_cast<int64_t>(strlen(name) + 16); }
inline int64_t ddlBootColumnNameKeySize(const char* name) { return static_cast<int64_t>(strlen(name) + 17); }
