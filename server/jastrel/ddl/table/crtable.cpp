// Table descriptors, the catalog readers and the name and privilege checks;
// CREATE TABLE with its engine relation and catalog rows.
#include <algorithm>
#include <cinttypes>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_set>
#include <vector>

#include "server/jastrel/cat/cat.h"
#include "server/jastrel/dd/dd.h"
#include "server/jastrel/dd/ddload.h"
#include "server/jastrel/ddl/cons/ddlcons.h"
#include "server/jastrel/ddl/routine/prschunk.h"
#include "server/jastrel/ddl/sysdb/ddlsysdb.h"
#include "server/jastrel/ddl/table/ddltable.h"
#include "server/jastrel/exec/expr/expfunc.h"
#include "server/jastrel/sem/tree/semtags.h"
#include "server/jastrel/sem/tree/semtree.h"
#include "server/jastrel/util/diagmng.h"
#include "server/jastrel/util/except.h"
#include "server/jastrel/util/capblob.h"
#include "server/jastrel/util/corvane/corvane.h"
#include "server/jastrel/util/heap.h"
#include "server/jastrel/util/xstring.h"
#include "server/jastrel/util/xtrace.h"

#include "server/jastrel/ddl/table/tabcommon.h"

using namespace ddltab;

namespace {

constexpr int64_t kTableByName = 5320, kColumnCount = 1050;

// A catalog name into out: cut at max, trailing blanks removed, upper case;
// returns the byte behind its terminator.
char* catalogNameInto(char* out, const char* in, size_t max = kNameMax) {
  // At most max bytes are read, so a catalog field without a terminator is fine. The output needs
  // room for the trimmed name and one byte more.
  size_t n = strnlen(in, max);
  while (n > 0 && in[n - 1] == ' ') n--;
  for (size_t i = 0; i < n; i++) out[i] = static_cast<char>(xtoupper(static_cast<unsigned char>(in[i])));
  out[n] = '\0';
  // Returning the next free byte lets ddlQuerySysColumns pack many names into one block, each call
  // starting where the last one ended.
  return out + n + 1;
}

// The comparison must be unsigned: the range runs from the largest positive value across the sign
// change to the seven lowest negative ones. As signed numbers its two ends would be in the wrong
// order and no id would match. Ordinary ids such as 5, and also -1, lie outside.
bool builtinDomain(int64_t dom) {
  const auto u = static_cast<uint64_t>(dom);
  return u >= 0x7fffffffffffffffULL && u <= 0x8000000000000006ULL;
}

}  // namespace

void ddlInitData(envblock* envptr, ddlTabDesc* pstTabDesc) {
  *pstTabDesc = ddlTabDesc{};
  // Without an open database the name stays null, and ddlChkTableStuff then refuses any database
  // name written in the statement.
  if (envptr->curdb >= 0 && x_dbdesc)
    pstTabDesc->pszDatabaseName = x_dbdesc[envptr->curdb].acLocationName;
}

// Compares without regard to case and returns the first match or null. Only the first shNcols
// entries are read, and entries without a name are skipped.
ddlColDesc* ddlChkExist(ddlColDesc* pstColDesc, const char* pszColName, int64_t shNcols) {
  for (int64_t i = 0; i < shNcols; i++)
    if (pstColDesc[i].pszColName && xstrcmp(pstColDesc[i].pszColName, pszColName, XSTR_NOCASE, nullptr) == 0)
      return &pstColDesc[i];
  return nullptr;
}

// Reads the catalog tables by query, where ddlGetTable goes through the dictionary cache. Returns
// 1 or -28. SchemaId is overwritten even if the table is not found; the id, length and column
// count are written only on success.
int64_t ddlQuerySysTables(envblock* envptr, ddlTabDesc* pstTabDesc) {
  // While the catalog itself is being built its tables cannot be asked, so every name counts as
  // new and ddlChkTabDef lets it pass.
  if (envptr->lFlagsMask & ddlCATALOG_BUILD) return -28;
  int64_t schemaId = 0;
  ddlQuerySchemaId(envptr, &schemaId, pstTabDesc->pszSchemaName, nullptr);
  pstTabDesc->SchemaId = schemaId;
  int64_t tableId = 0, tupleSize = 0;
  const char* name = pstTabDesc->pszTableName;
  if (catRunQuery(envptr, kTableByName, 2, static_cast<unsigned>(characterT | static_cast<WdbDataType>(strlen(name))),
                  name, static_cast<unsigned>(integerT), &schemaId, 8, 2, static_cast<unsigned>(integerT), &tableId, 8,
                  static_cast<unsigned>(integerT), &tupleSize, 8) == 0)
    return -28;
  int64_t count = 0;
  catRunQuery(envptr, kColumnCount, 1, static_cast<unsigned>(integerT), &tableId, 8, 1,
              static_cast<unsigned>(integerT), &count, 8);
  pstTabDesc->TableId = tableId;
  pstTabDesc->lTabLen = tupleSize;
  pstTabDesc->shNcols = count;
  return 1;
}

// Fills kind, id and record length but not shNcols, so a caller that wants to size a column array
// needs ddlQuerySysTables instead. The fields are copied before the object is unpinned.
int64_t ddlGetTable(envblock* envptr, ddlTabDesc* pstTabDesc) {
  ddTable* t = ddLookupTableByName(envptr, nullptr, pstTabDesc->pszSchemaName, pstTabDesc->pszTableName);
  if (!t) return -28;
  pstTabDesc->cType = t->cType;
  pstTabDesc->TableId = t->Obid[0];
  pstTabDesc->lTabLen = t->lRecLength;
  caUnpin(envptr, t, false);
  return 1;
}

// Writes the table's columns to pstColDesc from index shColid on and returns how many. With
// shColid 0 it reads a table by itself; any other value appends to columns already there and
// checks the new names against them. shNcols must hold the counted number of columns, since
// callers size their arrays by it.
int64_t ddlQuerySysColumns(envblock* envptr, ddlTabDesc* pstTabDesc, ddlColDesc* pstColDesc, int64_t shColid) {
  const int64_t key[2] = {pstTabDesc->TableId, currentLocation(envptr)};
  ddColumnsOfTable* list = ddLookupColumnsOfTable(envptr, key);
  if (!list || list->sColCount == 0) {
    if (list) caUnpin(envptr, list, false);
    setToken(envptr, pstTabDesc->pszTableName);
    tableError(envptr, pstTabDesc, SQLSTATE_UNKNOWN_TABLE, -28, "table doesn't exist");
  }
  const int64_t n = list->sColCount;
  // The array was sized from the count, so a longer cached list would write past its end: 7 cached
  // against 5 counted is raised as a catalog error. A shorter list is accepted, and the return
  // value tells its length.
  if (n > pstTabDesc->shNcols) {
    caUnpin(envptr, list, false);
    char text[80];
    snprintf(text, sizeof text, "%" PRId64 " columns cached, %" PRId64 " counted", n, pstTabDesc->shNcols);
    excJump(envptr->exceptions, excCatalog(envptr, static_cast<uint64_t>(pstTabDesc->TableId), "system.columns", text));
  }
  // One block for every name: the copies are the statement's, never freed one by one.
  int64_t room = 0;
  // Each column needs its name, a terminator, and 10 bytes for a type name of up to 9 characters
  // with its own terminator. A column ID takes at most 2 + 1 + 10 = 13 bytes.
  for (int64_t i = 0; i < n; i++) room += static_cast<int64_t>(strnlen(list->apstColumn[i]->acName, kNameMax)) + 1 + 10;
  char* names = static_cast<char*>(hpAlloc(envptr, x_CallHeap, room > 0 ? room : 1));
  for (int64_t i = 0; i < n; i++) {
    const ddColumn* c = list->apstColumn[i];
    ddlColDesc& d = pstColDesc[shColid + i];
    d = ddlColDesc{};
    d.pszSchemaName = pstTabDesc->pszSchemaName;
    d.pszColName = names;
    names = catalogNameInto(names, c->acName);
    // The search covers the columns before this block as well as those already copied from it.
    // Every error path here unpins the list first, because raise does not come back.
    if (shColid != 0 && ddlChkExist(pstColDesc, d.pszColName, shColid + i)) {
      caUnpin(envptr, list, false);
      setToken(envptr, d.pszColName);
      diagAddCond(envptr, SQLSTATE_DUPLICATE_COLUMNS, kDiagColumn, pstTabDesc->TableId, d.pszColName,
                  pstTabDesc->pszSchemaName, shColid + i + 1, nullptr);
      raise(envptr, -55, "duplicate column names");
    }
    d.shColid = shColid != 0 ? shColid + i + 1 : c->TableId[0];
    const auto type = static_cast<WdbDataType>(c->stype);
    setColumnType(envptr, type, &d);
    d.lDomId = c->lDomainId;
    // A built-in id is exchanged for the default domain of the column's type, so the descriptor
    // refers to a domain that can be looked up.
    if (builtinDomain(d.lDomId)) ddlSetBaseDomid(envptr, type, &d);
    const char* listed = xgttype(d.lColType);
    d.pszColType = names;
    if (*listed) {
      names = catalogNameInto(names, listed, 9);
    } else {  // a type without a listing name
      // The single blank and its terminator take 2 of the 10 bytes reserved for the type name.
      strcpy(names, " ");
      names += 2;
    }
  }
  caUnpin(envptr, list, false);
  return n;
}

// The result indexes envblock's defaultDomains. Variable and fixed binaries share one entry, a
// null type is treated as an integer, and an unlisted type gives -1.
int64_t ddlDefaultDomainIndex(WdbDataType type) {
  switch (TypeType(type)) {
    case nullT:
    case integerT: return 2;
    case unsignedT: return 21;
    case smallintT: return 1;
    case floatT: return 15;
    case timeT: return 7;
    case dateT: return 4;
    case timestampT: return 11;
    // The second lowest byte of the type decides: any value but 0 there selects entry 8, and 0
    // selects entry 3, the same as a double.
    case decimalT: return ((type >> 8) & 0xFF) != 0 ? 8 : 3;
    case double_floatT: return 3;
    case intervalT: return 5;
    case characterT: return 6;
    case binaryT:
    case varbinaryT: return 23;
    case varcharT: return 9;
    default: return -1;
  }
}

// Gives a column without a domain of its own the SYSTEM domain of its type. A built-in id is first
// turned into 0 and so replaced too; any other id is kept. If there is no default table, no name
// or no such domain, the id stays 0.
void ddlSetBaseDomid(envblock* envptr, WdbDataType type, ddlColDesc* pstCurCol) {
  if (builtinDomain(pstCurCol->lDomId)) pstCurCol->lDomId = 0;
  if (pstCurCol->lDomId != 0) return;
  const int64_t index = ddlDefaultDomainIndex(type);
  if (index < 0) {
    XASSERT(0);
    return;
  }
  if (!envptr->defaultDomains) return;
  const char* name = envptr->defaultDomains[index].domainName;
  if (!name || !*name) return;
  if (ddDomain* d = ddLookupDomainByName(envptr, nullptr, "SYSTEM", name)) {
    pstCurCol->lDomId = d->DomId;
    caUnpin(envptr, d, false);
  }
}

// Resolves the three written name parts into the descriptor. The names are turned to upper case
// inside the parse nodes themselves, so a later pass over the same nodes, such as likeTable, finds
// them already converted.
void ddlChkTableStuff(envblock* envptr, const int64_t* pstTableNode, ddlTabDesc* pstTabDesc) {
  auto* table = reinterpret_cast<char*>(pstTableNode[0]);
  auto* schema = reinterpret_cast<char*>(pstTableNode[1]);
  auto* database = reinterpret_cast<char*>(pstTableNode[2]);
  if (database) {
    // Only the open database may be named. With none known, every written database name is
    // refused.
    if (!pstTabDesc->pszDatabaseName ||
        xstrcmp(database, pstTabDesc->pszDatabaseName, XSTR_NOCASE, nullptr) != 0) {
      StringUpper(database);
      diagAddCond(envptr, SQLSTATE_OTHER_DATABASE, kDiagDatabase, -1, database, nullptr, -1, nullptr);
      raise(envptr, -288, "can't reference a different database");
    }
    pstTabDesc->pszDatabaseName = StringUpper(database);
  }
  pstTabDesc->pszTableName = StringUpper(table);
  // The current schema is copied because StringUpper works in place and would otherwise change the
  // session's own setting.
  if (!schema) schema = heapCopy(envptr, envptr->xactive ? envptr->xactive->achCurrentSqlid : "", kNameMax);
  pstTabDesc->pszSchemaName = StringUpper(schema);
  // The descriptor already holds both names at this point, so the error can report them.
  if (strlen(schema) > static_cast<size_t>(kNameMax)) {
    setToken(envptr, "authorization name too long");
    tableError(envptr, pstTabDesc, SQLSTATE_SYNTAX_OR_ACCESS, -273, "authid name too big");
  }
  // Besides testing the right, the call writes SchemaId, which the catalog rows of a new table
  // need.
  if (!ddlCheckPrivOnSchema(envptr, schema, &pstTabDesc->SchemaId))
    tableError(envptr, pstTabDesc, SQLSTATE_NO_USE_PRIVILEGE, -201, "no priv to create a table in this schema");
}

// Success here means that the table does not exist: finding it, a return of 1, is the error.
void ddlChkTabDef(envblock* envptr, const int64_t* rpRoot, ddlTabDesc* pstTabDesc) {
  ddlChkTableStuff(envptr, reinterpret_cast<const int64_t*>(rpRoot[1]), pstTabDesc);
  StringUpper(pstTabDesc->pszTableName);
  if (ddlQuerySysTables(envptr, pstTabDesc) == 1) {
    setToken(envptr, pstTabDesc->pszTableName);
    tableError(envptr, pstTabDesc, SQLSTATE_TABLE_EXISTS, -56, "duplicate table name");
  }
}

// With iOption 1 the columns are loaded as well; any other value stops at id, length and column
// count. The first pass of ddlChkColDef uses 0, since it only needs the count.
void ddlBldColDef(envblock* envptr, const int64_t* rpTable, ddlTabDesc* pstTabDesc, int64_t iOption) {
  ddlChkTableStuff(envptr, rpTable, pstTabDesc);
  if (ddlQuerySysTables(envptr, pstTabDesc) != 1) {
    setToken(envptr, pstTabDesc->pszTableName);
    tableError(envptr, pstTabDesc, SQLSTATE_UNKNOWN_TABLE, -28, "table doesn't exist");
  }
  if (iOption != 1) return;
  const int64_t n = pstTabDesc->shNcols;
  // At least one entry is allocated, so a table without counted columns still gets a valid array
  // and the failure is reported by ddlQuerySysColumns.
  auto* cols = static_cast<ddlColDesc*>(hpAlloc(envptr, x_CallHeap, (n > 0 ? n : 1) * static_cast<int64_t>(sizeof(ddlColDesc))));
  memset(cols, 0, static_cast<size_t>(n > 0 ? n : 1) * sizeof(ddlColDesc));
  pstTabDesc->pstColDesc = cols;
  ddlQuerySysColumns(envptr, pstTabDesc, cols, 0);
}

// ---- Column definitions ------------------------------------------------------------

namespace {

constexpr int64_t kColumnDef = 1008, kLike = 2184, kMaxColumns = 4096;
constexpr int64_t kOptCheck = 2038, kOptReferences = 2041, kOptDeferred = 2250, kOptPrimary = 2179, kOptUnique = 2180,
                  kOptNotNull = 2183;
constexpr int64_t kDomainType = 1;

// Bytes of the fixed types, by internal type code.
constexpr int64_t kByteLength[24] = {1, 2, 8, 8, 6, 1, 1, 3, 1, 1, 1, 12, 1, 1, 1, 4, 1, 1, 1, 1, 1, 8, 1, 16};

enum class SizeRule { Fixed, Decimal, Chars, Blob };
// The written types: the type node's code, the type name, the internal code
// (also the default-domain index), how the size is read, and the length
// without a size.
struct TypeRow {
  WdbDataType code;
  const char* name;
  int64_t internal;
  SizeRule rule;
  int64_t defaultLength;
};
constexpr TypeRow kTypes[] = {
    {smallintT, "SMALLINT", 1, SizeRule::Fixed, 0},    {integerT, "INTEGER", 2, SizeRule::Fixed, 0},
    {unsignedT, "UNSIGNED", 21, SizeRule::Fixed, 0},   {double_floatT, "FLOAT", 3, SizeRule::Fixed, 0},
    {floatT, "REAL", 15, SizeRule::Fixed, 0},          {decimalT, "DECIMAL", 8, SizeRule::Decimal, 5},
    {dateT, "DATE", 4, SizeRule::Fixed, 0},            {timeT, "TIME", 7, SizeRule::Fixed, 0},
    {timestampT, "TIMESTAMP", 11, SizeRule::Fixed, 0}, {characterT, "CHAR", 6, SizeRule::Chars, 1},
    {varcharT, "VARCHAR", 9, SizeRule::Chars, 4056},   {binaryT, "BLOB", 23, SizeRule::Blob, 0},
    {varbinaryT, "BLOB", 23, SizeRule::Blob, 0},
};

const TypeRow* typeRow(int64_t code) {
  const auto c = static_cast<WdbDataType>(code);
  // Codes from decimalT up carry size details in their lower bits. Only the top four bits are
  // compared, so a type with a length still finds its row.
  const WdbDataType key = c >= decimalT ? (c & 0xF0000000u) : c;
  for (const TypeRow& r : kTypes)
    if (r.code == key) return &r;
  return nullptr;
}

const int64_t* node(int64_t w) { return reinterpret_cast<const int64_t*>(w); }

// A size value: an integer-constant node (slot 1 its type, slot 3 its value).
bool sizeIn(const int64_t* size, bool integerToo, int64_t lo, int64_t hi, int64_t* value) {
  // A size must be a smallint constant; only blobs also accept an integer one, as their upper
  // limit does not fit a smallint. The value is written even when it is out of range, so callers
  // must look at the result first.
  const auto type = static_cast<WdbDataType>(size[1]);
  if (type != smallintT && !(integerToo && type == integerT)) return false;
  *value = size[3];
  return *value >= lo && *value <= hi;
}

// The table a column names in its conditions.
ddlTabDesc columnTable(const char* table, const char* schema) {
  ddlTabDesc t{};
  t.pszTableName = const_cast<char*>(table);
  t.pszSchemaName = const_cast<char*>(schema);
  return t;
}

// A USAGE check on a named domain: the first of PUBLIC and the user on the
// domain's schema (OWNER counts), then on the domain, that holds USAGE.
bool holdsUsage(envblock* env, const ddDomain* d) {
  // Without a session the user is -1, which leaves the PUBLIC rows as the ones that can grant
  // anything to everybody.
  const int64_t user = env->xactive ? env->xactive->userID : -1;
  const struct {
    int64_t kind, who, id;
  } rows[] = {{semSchemaObj, kPublic, d->lSchemaId},
              {semSchemaObj, user, d->lSchemaId},
              {semDomainObj, kPublic, d->DomId},
              {semDomainObj, user, d->DomId}};
  for (const auto& r : rows) {
    ddPriv* p = ddLookupPriv(env, r.kind, r.who, r.id, 0);
    if (!p) continue;
    int64_t mask = p->lPrivMask;
    caUnpin(env, p, false);
    // Owning the schema counts as USAGE on its domains, while an owner mark on the domain row
    // itself is not converted.
    if (r.kind == semSchemaObj && (mask & ddPRIV_OWNER)) mask |= ddPRIV_USAGE;
    if (mask & ddPRIV_USAGE) return true;
  }
  return false;
}

// The LIKE table's names into a fresh descriptor (the first pass upper-cased
// the node's names; a one-part name is in the current schema).
void likeTable(envblock* env, const int64_t* tableNode, ddlTabDesc* like) {
  ddlInitData(env, like);
  like->pszTableName = reinterpret_cast<char*>(tableNode[0]);
  auto* schema = reinterpret_cast<char*>(tableNode[1]);
  if (!schema) schema = StringUpper(heapCopy(env, env->xactive ? env->xactive->achCurrentSqlid : "", kNameMax));
  like->pszSchemaName = schema;
}

}  // namespace

// Turns a type node into the column's type, length, scale and domain. A named domain supplies all
// of them plus its default, after a privilege check. A plain type computes them from its table row
// and sizes, then looks up the matching default domain just for the id.
void ddlDataType(envblock* envptr, const int64_t* rpType, ddlColDesc* pstCurCol, const char* pszDatabase,
                 const char* pszTableName, const char* pszSchemaName) {
  const ddlTabDesc table = columnTable(pszTableName, pszSchemaName);
  const char* colName = pstCurCol->pszColName;
  const int64_t colNo = pstCurCol->shColid;
  // Stays -1 if the type is unknown or the domain lookup fails, so a domain id is present only
  // when one was really found.
  pstCurCol->lDomId = -1;
  const int64_t code = rpType[0];
  const char* domainName = nullptr;
  const char* domainSchema = "SYSTEM";
  const char* domainDb = nullptr;
  if (code == kDomainType) {
    const int64_t* triple = node(rpType[1]);
    auto* name = reinterpret_cast<char*>(triple[0]);
    auto* schema = reinterpret_cast<char*>(triple[1]);
    auto* db = reinterpret_cast<char*>(triple[2]);
    StringUpper(name);
    if (schema) {
      StringUpper(schema);
    } else {
      schema = StringUpper(heapCopy(envptr, envptr->xactive ? envptr->xactive->achCurrentSqlid : "", kNameMax));
    }
    // A database name equal to the current one is dropped, so the lookup gets a database only when
    // another one is meant.
    if (db && !(pszDatabase && xstrcmp(db, pszDatabase, XSTR_NOCASE, nullptr) == 0)) domainDb = StringUpper(db);
    domainName = name;
    domainSchema = schema;
    // Nine characters and a terminator, matching the most that is copied from acDataType below.
    pstCurCol->pszColType = static_cast<char*>(hpAlloc(envptr, x_CallHeap, 10));
    pstCurCol->pszColType[0] = '\0';
  } else {
    const TypeRow* row = typeRow(code);
    // An unknown type is no error here: the column gets type 0, length 1 and a blank type name,
    // and no domain is looked up.
    if (!row) {
      pstCurCol->pszColType = const_cast<char*>(" ");
      pstCurCol->lColType = 0;
      pstCurCol->shLen = 1;
      pstCurCol->shScale = 0;
      return;
    }
    int64_t length = row->rule == SizeRule::Fixed ? kByteLength[row->internal] : row->defaultLength;
    int64_t scale = 0;
    int64_t internal = row->internal;
    const char* name = row->name;
    const int64_t* first = rpType[1] ? node(rpType[1]) : nullptr;
    const int64_t* second = rpType[2] ? node(rpType[2]) : nullptr;
    switch (row->rule) {
      case SizeRule::Fixed: break;
      case SizeRule::Decimal:
        if (first) {
          if (!sizeIn(first, false, 1, 50, &length))
            columnError(envptr, &table, colName, colNo, true, SQLSTATE_BAD_PRECISION, -178, "invalid precision");
          // The scale may not exceed the precision just read: DECIMAL(7,2) gives length 7 and
          // scale 2, while DECIMAL(3,5) fails because 5 is above 3.
          if (second && !sizeIn(second, false, 0, length, &scale))
            columnError(envptr, &table, colName, colNo, true, SQLSTATE_BAD_SCALE, -179, "invalid scale");
        } else if (second) {  // FLOAT(n)
          // The number is kept in the scale and the length becomes that of a FLOAT: FLOAT(20) ends
          // as internal type 3, length 8 and scale 20.
          if (!sizeIn(second, false, 1, 50, &scale))
            columnError(envptr, &table, colName, colNo, true, SQLSTATE_BAD_PRECISION, -178, "iinvalid precision");
          name = "FLOAT";
          internal = 3;
          length = kByteLength[3];
        }
        break;
      case SizeRule::Chars:
        // Without a size the row's default holds, 1 for CHAR and 4056 for VARCHAR; a written size
        // may be 1 to 4056.
        if (first && !sizeIn(first, false, 1, 4056, &length)) {
          setToken(envptr, row->internal == 9 ? "invalid varchar length" : colName);
          columnError(envptr, &table, colName, colNo, true, SQLSTATE_BAD_VARCHAR, -60, "illegal var char size");
        }
        break;
      case SizeRule::Blob:
        // A blob size may be 0 and goes up to 0x10000000, or 268435456. Without one the length is
        // 0.
        if (first && !sizeIn(first, true, 0, 0x10000000, &length)) {
          setToken(envptr, "invalid blob size");
          columnError(envptr, &table, colName, colNo, false, SQLSTATE_SYNTAX_OR_ACCESS, -60, "illegal blob size");
        }
        break;
    }
    pstCurCol->pszColType = const_cast<char*>(name);
    pstCurCol->lColType = internal;
    pstCurCol->shLen = length;
    pstCurCol->shScale = scale;
    const DefaultDomainStruct* table0 = envptr->defaultDomains;
    // Uses the internal code after the sizes were read, so FLOAT(n) takes the domain of entry 3
    // and not that of DECIMAL. An empty name ends in the error for a domain not found.
    domainName = table0 && table0[internal].domainName ? table0[internal].domainName : "";
  }
  ddDomain* d = *domainName ? ddLookupDomainByName(envptr, domainDb, domainSchema, domainName) : nullptr;
  if (!d) {
    setToken(envptr, domainName);
    columnError(envptr, &table, colName, colNo, true, SQLSTATE_DOMAIN_NOT_FOUND, -280, "Domain not found");
  }
  pstCurCol->lDomId = d->DomId;
  // For a plain type only the domain's id is wanted; length, scale and type name were set above.
  if (code != kDomainType) {
    caUnpin(envptr, d, false);
    return;
  }
  excStatus_t st;
  // The domain object stays pinned while it is checked and copied, and the last part unpins it
  // even if the privilege check or the type conversion raises.
  excTry(
      envptr->exceptions, st,
      [&] {
        const int64_t user = envptr->xactive ? envptr->xactive->userID : -1;
        // The domain's creator needs no grant, nor does a session with secuoff or sysman set.
        // Everyone else goes through holdsUsage.
        if (!envptr->secuoff && !envptr->sysman && user != d->lCreatorId && !holdsUsage(envptr, d)) {
          diagAddCond(envptr, SQLSTATE_NO_USE_PRIVILEGE, kDiagTable, 0, pszTableName, pszSchemaName, -1, colName);
          raise(envptr, -91, "current user doesn't have usage privilege on the domain");
        }
        pstCurCol->shLen = d->sLength;
        pstCurCol->shScale = d->sScale;
        size_t n = strnlen(d->acDataType, 9);
        while (n > 0 && d->acDataType[n - 1] == ' ') n--;
        memcpy(pstCurCol->pszColType, d->acDataType, n);
        pstCurCol->pszColType[n] = '\0';
        pstCurCol->lColType = ddlGetInternalType(envptr, pstCurCol->pszColType, pstCurCol->shLen, pstCurCol,
                                                 pszTableName);
        takeDomainDefault(envptr, d, pstCurCol);  // a copy: the domain's object is released below
      },
      excNoHandler, [&](excStatus_t&) { caUnpin(envptr, d, false); });
}

namespace {

// The elements of a list the parser built newest first, in written order.
std::vector<const int64_t*> writtenOrder(int64_t head) {
  // A list linked c, b, a comes back as a, b, c. A head of 0 gives an empty vector.
  std::vector<const int64_t*> out;
  for (int64_t e = head; e; e = node(e)[1]) out.push_back(node(e));
  std::reverse(out.begin(), out.end());
  return out;
}

const char* optionName(envblock* env, const int64_t* opt, const char* prefix) {
  // A name written by the user wins; otherwise one is generated from the prefix, so constraints
  // handled this way always have a name.
  return opt[2] ? reinterpret_cast<const char*>(opt[2]) : ddlGetConstraint(env, prefix);
}

}  // namespace

// Works through the clauses of one column. Keys written at the column become one-column keys in
// the table's own lists, so the later steps treat them like keys written at table level.
void ddlColOption(envblock* envptr, const int64_t* rpOpt, ddlColDesc* pstCurCol, ddlTabDesc* pstTabDesc,
                  const char* pszQuery) {
  const char* col = pstCurCol->pszColName;
  const int64_t colNo = pstCurCol->shColid;
  bool check = false, references = false, primary = false, unique = false, notNull = false, deflt = false;
  // A clause given twice: its token, then the condition on the column.
  auto twice = [&](const char* sqlstate, bool upper, const char* token, const char* text) {
    setToken(envptr, token);
    columnError(envptr, pstTabDesc, col, colNo, upper, sqlstate, -284, text);
  };
  // Written order decides which of two repeated clauses is reported, and it is the order in which
  // keys enter the table's lists.
  for (const int64_t* opt : writtenOrder(reinterpret_cast<int64_t>(rpOpt))) {
    switch (opt[0]) {
      case kOptCheck:
        if (check) twice(SQLSTATE_DUPLICATE_CHECK, false, "check", "duplicate check clause");
        check = true;
        ddlBldCondition(envptr, opt, pstTabDesc, pstCurCol, pszQuery);
        break;
      case kOptReferences:
      case kOptDeferred: {
        if (references) twice(SQLSTATE_DUPLICATE_REFERENCES, false, "references", "duplicate references clause");
        references = true;
        auto* fk = heapArray<ddlForeignDesc>(envptr, 1);
        fk->pstFkeys = heapArray<ddlKeyDesc>(envptr, 1);
        int64_t length = 0;
        ddlBldKeyInfo(envptr, pstTabDesc, pstCurCol, fk->pstFkeys, 1, &length);
        fk->shNkeys = 1;
        // The new key is linked in before ddlChkForeign runs, since that call is given the table
        // descriptor and the clause but not the key itself.
        fk->next = pstTabDesc->pstFkeyDesc;
        pstTabDesc->pstFkeyDesc = fk;
        // The clause kind is passed on because it tells a normal reference from one whose check
        // ddlWalkSchemaTab has put off.
        ddlChkForeign(envptr, opt, pstTabDesc, opt[0]);
        break;
      }
      case kOptPrimary: {
        // The table's key list catches a primary key given at an earlier column, and the two flags
        // catch a repeat or a UNIQUE on this same column.
        if (pstTabDesc->pstPkeys || primary || unique)
          twice(SQLSTATE_PRIMARY_KEY_EXISTS, true, "primary key", "duplicate primary key clause");
        primary = true;
        auto* key = heapArray<ddlKeyDesc>(envptr, 1);
        pstTabDesc->shKeyLen = 0;
        ddlBldKeyInfo(envptr, pstTabDesc, pstCurCol, key, 1, &pstTabDesc->shKeyLen);
        pstTabDesc->pstPkeys = key;
        pstTabDesc->shNpkeys = 1;
        pstTabDesc->pszPKeyName = const_cast<char*>(optionName(envptr, opt, "PK"));
        // Compares with the unique keys known so far. Those that come later compare themselves
        // with the primary key in their own case, so each pair is checked whichever is written
        // first.
        for (ddlUniqKeyDesc* u = pstTabDesc->pstUkeyDesc; u; u = u->next)
          ddlChkKeyNotSubset(envptr, pstTabDesc, key, 1, u->pstUkeys, u->shNkeys);
        // A primary key column is made NOT NULL without a constraint name. ddlInsertColumn creates
        // a separate NOT NULL key only if there is a name, so PRIMARY KEY alone does not lead to
        // one.
        pstCurCol->shFlag |= ddlCOL_NOTNULL;
        break;
      }
      case kOptUnique: {
        if (unique || primary) twice(SQLSTATE_DUPLICATE_UNIQUE, true, "unique", "duplicate unique clause");
        unique = true;
        auto* u = heapArray<ddlUniqKeyDesc>(envptr, 1);
        u->pstUkeys = heapArray<ddlKeyDesc>(envptr, 1);
        int64_t length = 0;
        ddlBldKeyInfo(envptr, pstTabDesc, pstCurCol, u->pstUkeys, 1, &length);
        u->shNkeys = 1;
        u->next = pstTabDesc->pstUkeyDesc;
        pstTabDesc->pstUkeyDesc = u;
        // Starts behind the new entry, which would otherwise be compared with itself.
        for (ddlUniqKeyDesc* old = u->next; old; old = old->next)
          ddlChkKeyNotSubset(envptr, pstTabDesc, u->pstUkeys, 1, old->pstUkeys, old->shNkeys);
        if (pstTabDesc->pstPkeys)
          ddlChkKeyNotSubset(envptr, pstTabDesc, u->pstUkeys, 1, pstTabDesc->pstPkeys, pstTabDesc->shNpkeys);
        u->pszUKeyName = const_cast<char*>(optionName(envptr, opt, "UK"));
        break;
      }
      case kOptNotNull:
        if (notNull) twice(SQLSTATE_DUPLICATE_NOT_NULL, false, "not null", "duplicate not null clause");
        notNull = true;
        pstCurCol->shFlag |= ddlCOL_NOTNULL;
        pstCurCol->pszNotNullName = const_cast<char*>(optionName(envptr, opt, "NN"));
        break;
      case semTAG_DEFAULT_CLAUSE:
        if (deflt) twice(SQLSTATE_DUPLICATE_DEFAULT, false, "with default", "duplicate default clause");
        deflt = true;
        ddlProcessDefault(envptr, reinterpret_cast<const int64_t*>(opt[2]), pstCurCol, kDiagColumn,
                          pstTabDesc->TableId, col, pstTabDesc->pszSchemaName, -1, pstTabDesc->pszTableName);
        break;
      default: break;
    }
  }
  // Tested after the loop so that the order of the clauses does not matter; NOT NULL may follow
  // the default, or come from PRIMARY KEY.
  if (deflt && (pstCurCol->shFlag & ddlCOL_NOTNULL) && pstCurCol->pstDefaultVal &&
      pstCurCol->pstDefaultVal->shTag == semTAG_NULL_CONSTANT) {
    setToken(envptr, "not null,default null");
    columnError(envptr, pstTabDesc, col, colNo, false, SQLSTATE_DEFAULT_MISMATCH, -20,
                "cannot specify not null and default null");
  }
}

namespace {

[[noreturn]] void duplicateColumn(envblock* env, ddlTabDesc* t, const char* name, int64_t colNo) {
  setToken(env, name);
  columnError(env, t, name, colNo, true, SQLSTATE_DUPLICATE_COLUMNS, -55, "duplicate column names");
}

// One column definition; checkName compares its name with every earlier
// column (ddlChkColDef checks through a hash of the names instead).
void buildColumn(envblock* envptr, const int64_t* rpList, ddlTabDesc* pstTabDesc, ddlColDesc* pstCurCol,
                 ddlColDesc* pstSelColDesc, int64_t shNcols, const char* pszQuery, int64_t iCmdType, bool checkName) {
  *pstCurCol = ddlColDesc{};
  pstCurCol->pszSchemaName = pstTabDesc->pszSchemaName;
  pstCurCol->shColid = shNcols;
  pstCurCol->pszColName = reinterpret_cast<tnode*>(rpList[2])->symbol;
  const char* name = pstCurCol->pszColName;
  // shNcols is the 1-based number of this column, so the columns before it are the first shNcols -
  // 1 entries and the first column needs no check.
  if (checkName && shNcols > 1 && ddlChkExist(pstTabDesc->pstColDesc, name, shNcols - 1))
    duplicateColumn(envptr, pstTabDesc, name, shNcols);
  if (rpList[3]) {
    ddlDataType(envptr, node(rpList[3]), pstCurCol, pstTabDesc->pszDatabaseName, pstTabDesc->pszTableName,
                pstTabDesc->pszSchemaName);
  } else if (iCmdType == 2022 && pstSelColDesc && pstTabDesc->shNcols >= shNcols) {
    // A column written without a type takes type, length and scale from the matching column of the
    // query; its domain is not copied.
    pstCurCol->pszColType = pstSelColDesc->pszColType;
    pstCurCol->lColType = pstSelColDesc->lColType;
    pstCurCol->shLen = pstSelColDesc->shLen;
    pstCurCol->shScale = pstSelColDesc->shScale;
  } else {
    setToken(envptr, name);
    columnError(envptr, pstTabDesc, name, shNcols, true, SQLSTATE_DOMAIN_NOT_FOUND, -44, "no data specified");
  }
  // Options come last because keys, checks and defaults need the column's name, number and type to
  // be in place.
  if (rpList[4]) ddlColOption(envptr, node(rpList[4]), pstCurCol, pstTabDesc, pszQuery);
}

std::string upperName(const char* name) {
  std::string s(name);
  for (char& c : s) c = static_cast<char>(xtoupper(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

// The entry for a single column outside the bulk path: it compares the name with all earlier
// columns one by one, so pstTabDesc->pstColDesc must already hold them.
void ddlColumn(envblock* envptr, const int64_t* rpList, ddlTabDesc* pstTabDesc, ddlColDesc* pstCurCol,
               ddlColDesc* pstSelColDesc, int64_t shNcols, const char* pszQuery, int64_t iCmdType) {
  buildColumn(envptr, rpList, pstTabDesc, pstCurCol, pstSelColDesc, shNcols, pszQuery, iCmdType, true);
}

// Appends the columns of the LIKE table behind the shColid columns already built and returns how
// many were added. pstCurCol must be the entry at index shColid, and the array must have room for
// them all.
int64_t ddlLikeCol(envblock* envptr, const int64_t* rpList, ddlColDesc* pstColDesc, ddlColDesc* pstCurCol,
                   int64_t shColid) {
  XASSERT(pstCurCol == pstColDesc + shColid);
  ddlTabDesc like;
  likeTable(envptr, node(rpList[2]), &like);
  if (ddlQuerySysTables(envptr, &like) != 1) {
    setToken(envptr, like.pszTableName);
    tableError(envptr, &like, SQLSTATE_UNKNOWN_TABLE, -28, "table doesn't exist");
  }
  const int64_t n = ddlQuerySysColumns(envptr, &like, pstColDesc, shColid);
  // The copies are numbered on from the columns before them: with shColid 3 and two added columns
  // they become 4 and 5.
  for (int64_t i = 0; i < n; i++) pstCurCol[i].shColid = shColid + i + 1;
  return n;
}

// Goes through the elements twice: first to count, so that the array gets its final size in one
// allocation, then to build. The array must not move later, since column pointers into it are
// handed out while the options are processed.
void ddlChkColDef(envblock* envptr, const int64_t* rpRoot, ddlTabDesc* pstTabDesc, ddlColDesc* pstSelColDesc,
                  const char* pszQuery, int64_t iCmdType) {
  int64_t count = 0;
  for (int64_t e = rpRoot[2]; e; e = node(e)[1]) {
    const int64_t* element = node(e);
    if (element[0] == kColumnDef) {
      count++;
    } else if (element[0] == kLike) {
      ddlTabDesc like;
      ddlInitData(envptr, &like);
      // Also reports an unknown LIKE table early, and turns the names in its node to upper case,
      // which likeTable relies on in the second pass.
      ddlBldColDef(envptr, node(element[2]), &like, 0);
      count += like.shNcols;
    }
  }
  if (count > kMaxColumns)
    tableError(envptr, pstTabDesc, SQLSTATE_TOO_MANY_COLUMNS, -61, "number of columns over max columns");
  ddlColDesc* cols = heapArray<ddlColDesc>(envptr, count);
  pstTabDesc->pstColDesc = cols;
  // The names so far, upper case: the pairwise comparison of ddlColumn is
  // quadratic in the column count.
  std::unordered_set<std::string> names;
  names.reserve(static_cast<size_t>(count));
  int64_t n = 0;
  for (int64_t e = rpRoot[2]; e; e = node(e)[1]) {
    const int64_t* element = node(e);
    if (element[0] == kColumnDef) {
      XASSERT(n < count);
      // Counted up before the build, so n is the column's 1-based number and its entry is cols[n -
      // 1].
      n++;
      const char* name = reinterpret_cast<tnode*>(element[2])->symbol;
      // insert reports false for a name already present. Since the names are upper-cased first, Id
      // and ID collide.
      if (!names.insert(upperName(name)).second) duplicateColumn(envptr, pstTabDesc, name, n);
      buildColumn(envptr, element, pstTabDesc, &cols[n - 1], pstSelColDesc, n, pszQuery, iCmdType, false);
      // Steps along with the column definitions only, so the k-th written column is paired with
      // the k-th column of the query.
      if (iCmdType == 2022 && pstSelColDesc) pstSelColDesc++;
    } else if (element[0] == kLike) {
      const int64_t added = ddlLikeCol(envptr, element, cols, &cols[n], n);
      for (int64_t i = n; i < n + added; i++) {
        // ddlQuerySysColumns left the schema of the LIKE table here; the columns now belong to the
        // new table.
        cols[i].pszSchemaName = pstTabDesc->pszSchemaName;
        // Entered so that a column defined after the LIKE clause is refused if it repeats one of
        // these names. Repeats of earlier columns were already refused while copying.
        names.insert(upperName(cols[i].pszColName));
      }
      n += added;
    }
  }
  pstTabDesc->shNcols = n;
  pstTabDesc->lTabLen = 0;
}

// ---- CREATE TABLE: engine relation and catalog rows -------------------------------------

namespace {

constexpr int64_t kCreateTable = 2010, kCreateLike = 2047;
constexpr int64_t kTableInsert = 5220, kColumnInsert = 1020, kConstraintColumn = 1250, kBlobInsert = 2, kDefaultInsert = 2010;
constexpr ARG kAttributeList = 272, kNotNullKey = 80, kCheckedAtOnce = 85, kDeferrable = 86;
constexpr ARG kEnable = 92, kImmediate = 98;
constexpr ARG kAttributeDefault = 536;
constexpr uint64_t kBuiltinNumeric = 0x8000000000000000ULL;
constexpr int64_t kDecimal = 8, kInterval = 5;

bool building(const envblock* env) { return (env->lFlagsMask & ddlCATALOG_BUILD) != 0; }
// Tells ordinary statement errors from the other kinds, which even the catalog build does not
// ignore.
bool sqlKind(const excStatus_t& s) { return s.peType && (s.peType->eType == excERROR || s.peType->eType == excSQL); }
int64_t currentUser(const envblock* env) { return env->xactive ? env->xactive->userID : 0; }
bool tracingInfo() { return (xTraceLevel & XTRC_INFO) && !PCI_Enabled; }

}  // namespace

namespace ddltab {

// The domain an attribute is created over: a built-in id stands for the
// default domain of the column's type.
DID engineDomain(envblock* env, const ddlColDesc* col) {
  if (!builtinDomain(col->lDomId)) return static_cast<DID>(col->lDomId);
  const DefaultDomainStruct* table = env->defaultDomains;
  // The type code is used as an index, so it is tested against both ends of the table. A type
  // without an entry keeps the built-in id.
  const char* name = table && col->lColType > 0 && col->lColType < DEFAULT_DOMAIN_ENTRIES
                         ? table[col->lColType].domainName
                         : nullptr;
  ddDomain* d = name && *name ? ddLookupDomainByName(env, nullptr, "SYSTEM", name) : nullptr;
  XASSERT(d != nullptr && "0");
  if (!d) return static_cast<DID>(col->lDomId);
  const auto id = static_cast<DID>(d->DomId);
  caUnpin(env, d, false);
  return id;
}

// Everything the catalog step wrote for the table, removed again.
void removeTable(envblock* env, int64_t id) {
  constexpr int64_t qBlobDelete = 400, qColumnsDelete = 1000, qConstraintsOfTable = 1445, qDefaultsDelete = 2000, qDefaultBlobs = 2040, qTableDelete = 5210;
  constexpr WdbDataType kType3 = characterT | 3, kName129 = characterT | 129;
  // The engine relation goes first, then the cached objects, then the catalog rows that describe
  // them.
  al_rel_remove(env, static_cast<EID>(id), REL_REMOVE_RELATION);
  const int64_t key[2] = {id, currentLocation(env)};
  ddEradicateTableInfo(env, key);
  byId(env, qTableDelete, id);
  byId(env, qColumnsDelete, id);
  // The default rows and blobs, and any constraint, would otherwise name a
  // table that no longer exists.
  std::vector<int64_t> blobs;
  {
    int64_t blob = 0, table = id;
    QUERYH q = catRunQueryMultRows(env, qDefaultBlobs, 1, integerT, &table, 8, 1, integerT, &blob, 8);
    while (q && catGetNextRow(env, q)) blobs.push_back(blob);
  }
  // The blob ids were collected first, and the default rows go only afterwards, because those rows
  // are what ties the blobs to the table.
  for (int64_t b : blobs)
    if (b > 0) byId(env, qBlobDelete, b);
  byId(env, qDefaultsDelete, id);
  std::vector<std::pair<std::string, int64_t>> constraints;
  {
    char type[4] = {}, schema[130] = {}, name[130] = {};
    int64_t consId = 0, table = id;
    QUERYH q = catRunQueryMultRows(env, qConstraintsOfTable, 1, integerT, &table, 8, 4, kType3, type, kName129, schema,
                                   kName129, name, integerT, &consId, 8);
    while (q && catGetNextRow(env, q)) constraints.emplace_back(std::string(type, 2), consId);
  }
  // Runs over a finished list, so the deletions do not touch rows that the query is still reading.
  // The type is cut to its two letters, such as NN.
  for (const auto& [type, consId] : constraints) ddlDelConstraint(env, type.c_str(), consId);
}

// The domain number as the catalog stores it: built-in ids become small negative codes. The id
// kBuiltinNumeric gives -3 on an INTEGER column but -2 on a DECIMAL or INTERVAL one; every other
// built-in id gives -2, and a real domain keeps its own id.
int64_t catalogDomainId(const ddlColDesc* col) {
  const auto u = static_cast<uint64_t>(col->lDomId);
  if (u == kBuiltinNumeric && col->lColType != kDecimal && col->lColType != kInterval) return -3;
  if (builtinDomain(col->lDomId)) return -2;
  return col->lDomId;
}

void dropCachedTable(envblock* env, int64_t tableId) {
  // The cached objects of the fixed catalog tables stay, whichever statement asks for their
  // removal.
  if (tableId >= ddlBOOT_TABLES && tableId <= ddlBOOT_BLOBS) return;
  const int64_t key[2] = {tableId, currentLocation(env)};
  ddEradicateTableInfo(env, key);
}

// The same, but passes on the column numbers and the user cache, for a change that concerns
// certain columns.
void dropCachedTable(envblock* env, int64_t tableId, const int64_t* colNos, int64_t count) {
  if (tableId >= ddlBOOT_TABLES && tableId <= ddlBOOT_BLOBS) return;
  const int64_t key[2] = {tableId, currentLocation(env)};
  ddEradicateTableInfo(env, key, ddUserCache(env), colNos, count);
}

}  // namespace ddltab

namespace {

// The NOT NULL key of one column: created, enabled, its constraint rows.
void notNullKey(envblock* env, ddlTabDesc* t, ddlColDesc* col) {
  const size_t bytes = rpairs_size(1);
  auto* pairs = static_cast<RPAIRS*>(hpAlloc(env, x_CallHeap, static_cast<int64_t>(bytes)));
  memset(pairs, 0, bytes);
  pairs->argc = 1;
  pairs->what = kAttributeList;
  // One pair with the column's attribute on both sides: the key covers just this column.
  pairs->pairs[0].fst = static_cast<EID>(col->lAid);
  pairs->pairs[0].snd = static_cast<EID>(col->lAid);
  const KID key = al_rel_create_key(env, pairs, kNotNullKey, kCheckedAtOnce, kDeferrable, 0, 0);
  hpFree(env, x_CallHeap, pairs);
  al_rel_set_key(env, key, kEnable, kImmediate);
  // The engine key exists by now, so its number can go into the constraint row; that row is what
  // connects the catalog's constraint with the engine's key.
  int64_t consId = utlCorObid(env, "CONSTRAINTID", "SYSTEM");
  ddlInsertConstraints(env, col->pszNotNullName, "NN", consId, t->SchemaId, t->pszTableName, t->TableId,
                       currentUser(env), static_cast<int64_t>(key));
  int64_t tableId = t->TableId, colNo = col->shColid;
  catRunQuery(env, kConstraintColumn, 3, integerT, &consId, 8, integerT, &tableId, 8, integerT, &colNo, 8);
}

// The default record as a blob and its default row; a constant also
// becomes the attribute's default value in the engine.
void columnDefault(envblock* env, ddlTabDesc* t, ddlColDesc* col) {
  const ddlColDefault* d = col->pstDefaultVal;
  // The stored size is the text length plus 32, so a default of 5 bytes is kept as 37. The same
  // size goes into the blob, its row and the default row.
  int64_t size = d->shDefLen + 32;
  // The record's meaningful bytes, padded to the stored size.
  auto* bytes = static_cast<char*>(hpAlloc(env, x_CallHeap, size));
  memset(bytes, 0, static_cast<size_t>(size));
  memcpy(bytes, d, static_cast<size_t>(offsetof(ddlColDefault, acData) + d->shDefLen));
  int64_t blobId = utlCorObid(env, "BLOBS", "SYSTEM");
  CapBlobData blob{size, bytes};
  catRunQuery(env, kBlobInsert, 3, integerT, &blobId, 8, integerT, &size, 8, binaryT, &blob);
  // The blob is inserted before the row that refers to it by blobId.
  int64_t tableId = t->TableId, colNo = col->shColid;
  catRunQuery(env, kDefaultInsert, 4, integerT, &tableId, 8, integerT, &colNo, 8, integerT, &blobId, 8, integerT,
              &size, 8);
  hpFree(env, x_CallHeap, bytes);
  // Other kinds of default have no fixed value to give the engine, so they exist only as the
  // stored record.
  if (d->shTag != semTAG_PCON) return;
  VAL value{static_cast<uint64_t>(d->shDefLen), reinterpret_cast<const uint8_t*>(d->acData)};
  // The engine takes a default as an entry of the attribute's domain, so the constant is entered
  // there first. engineDomain is the same choice that was made when the attribute was created.
  const EID entry = al_dom_ent1(env, qep_rel_info(env, engineDomain(env, col), WHAT_DOM_REL_COLS), DOM_ENT_ENTER, &value);
  al_rel_alter(env, static_cast<EID>(col->lAid), kAttributeDefault, entry);
}

struct BootTable {
  const char* name;
  int64_t id;
  int64_t firstAid;  // 0: its attributes exist with the relation
};
constexpr BootTable kBootTables[] = {
    {"TABLES", ddlBOOT_TABLES, 0},
    {"COLUMNS", ddlBOOT_COLUMNS, 0},
    {"CONSTRAINTS", ddlBOOT_CONSTRAINTS, ddlCONSTRAINTS_AID_OFFSET + 1},
    {"CONSTRAINTCOLS", ddlBOOT_CONSTRAINTCOLS, ddlCONSTRAINTCOLS_AID_OFFSET + 1},
    {"CATALOGQEPS", ddlBOOT_CATALOGQEPS, 0},
    {"BLOBS", ddlBOOT_BLOBS, 0},
};

}  // namespace

// Returns 1 only if this call began the unit, and that result must be handed to ddlTabRollback.
// Inside a unit that is already open it returns 0, so the outer owner alone ends it. A table
// without checks or keys needs no unit either.
int64_t ddlTabSavepoint(envblock* envptr, ddlTabDesc* pstTabDesc) {
  if (envptr->bInStmtBlock) return 0;
  if (pstTabDesc && !pstTabDesc->pstChkDesc && !pstTabDesc->pstFkeyDesc && !pstTabDesc->pstUkeyDesc &&
      !pstTabDesc->pstPkeys)
    return 0;
  al_rel_begin_statement(envptr);
  // Set after the begin, so a failed begin does not leave the flag claiming an open unit.
  envptr->bInStmtBlock = 1;
  return 1;
}

// Ends the unit that ddlTabSavepoint began, undoing its work if lUndo is set and keeping it
// otherwise. With lBeginStmt 0 it does nothing. A failed end is traced but not swallowed, so
// callers decide what becomes of that error.
void ddlTabRollback(envblock* envptr, int64_t lBeginStmt, int64_t lUndo) {
  if (!lBeginStmt) return;
  // Cleared first: a failed end leaves no unit behind to end again.
  envptr->bInStmtBlock = 0;
  excStatus_t st;
  excTry(
      envptr->exceptions, st, [&] { al_rel_end_statement(envptr, lUndo ? REL_END_STATEMENT_UNDO : REL_END_STATEMENT_KEEP, alDdlStatementKind); },
      [&](excStatus_t&) {
        if (tracingInfo()) XTracePrintf(envptr, "rel_end_statement not successful\n");
      },
      excNoFinally);
}

int64_t ddlCrtCorvaneTable(envblock* envptr, ddlTabDesc* pstTabDesc) {
  const RID rel = al_rel_create_rel(envptr, REL_CREATE_SQL);
  // The id is stored before any attribute is created, so the caller's cleanup can find the
  // relation even if an attribute fails.
  pstTabDesc->TableId = static_cast<int64_t>(rel);
  for (int64_t i = 0; i < pstTabDesc->shNcols; i++) {
    ddlColDesc& c = pstTabDesc->pstColDesc[i];
    // lAid is what ties the column to the engine: NOT NULL keys, defaults and the column's catalog
    // row all use it later.
    c.lAid = static_cast<int64_t>(al_rel_create_att(envptr, rel, engineDomain(envptr, &c), REL_ATT_NORMAL));
  }
  return 1;
}

// During the catalog build, gives the SYSTEM tables listed in kBootTables their fixed ids and
// returns that id. Returns 0 for any other table, which tells ddlInsertCatalog to create a
// relation.
int64_t ddlBaseTables(envblock* envptr, ddlTabDesc* pstTabDesc) {
  if (!building(envptr) || !pstTabDesc->pszSchemaName ||
      xstrcmp(pstTabDesc->pszSchemaName, "SYSTEM", XSTR_NOCASE, nullptr) != 0)
    return 0;
  for (const BootTable& b : kBootTables) {
    if (xstrcmp(pstTabDesc->pszTableName, b.name, XSTR_NOCASE, nullptr) != 0) continue;
    pstTabDesc->TableId = b.id;
    // Where the attributes already exist with the relation, lAid is left as it was; only the
    // tables with a firstAid get theirs created here.
    if (b.firstAid == 0) return b.id;
    for (int64_t i = 0; i < pstTabDesc->shNcols; i++) {
      ddlColDesc& c = pstTabDesc->pstColDesc[i];
      c.lAid = static_cast<int64_t>(
          al_rel_create_att(envptr, static_cast<RID>(b.id), engineDomain(envptr, &c), REL_ATT_NORMAL));
      // The first new attribute must get exactly the number listed for the table; the numbers of
      // the others are not compared.
      if (i == 0 && c.lAid != b.firstAid)
        excAssertFail("first attribute of a fixed catalog relation out of place", "ddl/crtable", __LINE__);
    }
    return b.id;
  }
  return 0;
}

void ddlInsertSysTables(envblock* envptr, ddlTabDesc* pstTabDesc) {
  char name[kNameMax + 1];
  catalogNameInto(name, pstTabDesc->pszTableName);
  // A descriptor whose kind was never set is recorded as 'B'.
  char type[2] = {pstTabDesc->cType ? pstTabDesc->cType : 'B', '\0'};
  int64_t tableId = pstTabDesc->TableId, schemaId = pstTabDesc->SchemaId, tupleSize = pstTabDesc->lTabLen,
          creator = currentUser(envptr);
  catRunQuery(envptr, kTableInsert, 6, varcharT | static_cast<WdbDataType>(strlen(name)), name, integerT, &tableId, 8,
              integerT, &schemaId, 8, characterT | 1, type, integerT, &tupleSize, 8, integerT, &creator, 8);
}

// Writes the column row first, then the NOT NULL key and the default, which use the lAid and
// TableId set when the relation was made. It must therefore run after ddlCrtCorvaneTable or
// ddlBaseTables.
void ddlInsertColumn(envblock* envptr, ddlTabDesc* pstTabDesc, ddlColDesc* pstColDesc) {
  char name[kNameMax + 1];
  catalogNameInto(name, pstColDesc->pszColName);
  int64_t colNo = pstColDesc->shColid, aid = pstColDesc->lAid, type = pstColDesc->lColType,
          length = pstColDesc->shLen, scale = pstColDesc->shScale, tableId = pstTabDesc->TableId,
          domain = catalogDomainId(pstColDesc), creator = currentUser(envptr);
  catRunQuery(envptr, kColumnInsert, 9, varcharT | static_cast<WdbDataType>(strlen(name)), name, integerT, &colNo, 8,
              integerT, &aid, 8, integerT, &type, 8, integerT, &length, 8, integerT, &scale, 8, integerT, &tableId, 8,
              integerT, &domain, 8, integerT, &creator, 8);
  // Both conditions are needed: a column that is NOT NULL only through its primary key has the
  // flag but no name.
  if ((pstColDesc->shFlag & ddlCOL_NOTNULL) && pstColDesc->pszNotNullName)
    notNullKey(envptr, pstTabDesc, pstColDesc);
  if ((pstColDesc->shFlag & ddlCOL_DEFAULT) && pstColDesc->pstDefaultVal)
    columnDefault(envptr, pstTabDesc, pstColDesc);
}

void ddlInsertSysColumns(envblock* envptr, ddlTabDesc* pstTabDesc) {
  for (int64_t i = 0; i < pstTabDesc->shNcols; i++) {
    ddlColDesc* c = &pstTabDesc->pstColDesc[i];
    // Set when the catalog build swallows an error. The rest of this table's columns are then
    // skipped and the build goes on with what was inserted.
    bool stop = false;
    excStatus_t st;
    excTry(
        envptr->exceptions, st, [&] { ddlInsertColumn(envptr, pstTabDesc, c); },
        [&](excStatus_t& s) {
          // Leaving peType set lets the error travel on. That is the rule for normal statements,
          // and for errors of other kinds even during the build.
          if (!building(envptr) || !sqlKind(s)) return;
          // The catalog build goes on; the trace shows what the column cost.
          if (tracingInfo())
            XTracePrintf(envptr, "catalog build: column %s of %s.%s not inserted: %s\n", c->pszColName,
                         pstTabDesc->pszSchemaName, pstTabDesc->pszTableName, s.peType->acMessage);
          s.peType = nullptr;
          stop = true;
        },
        excNoFinally);
    if (stop) break;
  }
}

// The relation comes first because its id and attribute numbers are values in the rows that
// follow. The caller must have finished the column array and the SchemaId.
void ddlInsertCatalog(envblock* envptr, ddlTabDesc* pstTabDesc) {
  if (ddlBaseTables(envptr, pstTabDesc) == 0) ddlCrtCorvaneTable(envptr, pstTabDesc);
  ddlInsertSysTables(envptr, pstTabDesc);
  ddlInsertSysColumns(envptr, pstTabDesc);
}

// ---- CREATE TABLE ------------------------------------------------------------------------

int64_t ddlCreateTable(envblock* envptr, memChunkSource* Chunkmgr, const char* pszQuery) {
  const int64_t* root = statementRoot(envptr, Chunkmgr, "ddl/crtable");
  ddlTabDesc desc;
  ddlInitData(envptr, &desc);
  // Declared outside the body because the last part needs it: it stays 0 until a unit is begun,
  // and ddlTabRollback then does nothing.
  int64_t begun = 0;
  excStatus_t st;
  excTry(
      envptr->exceptions, st,
      [&] {
        // Tables made while the catalog is being built are marked 'S', all others 'B'.
        desc.cType = building(envptr) ? 'S' : 'B';
        ddlChkTabDef(envptr, root, &desc);
        if (root[0] == kCreateTable) {
          ddlChkColDef(envptr, root, &desc, nullptr, pszQuery, kCreateTable);
          ddlChkConstraint(envptr, node(root[2]), &desc, pszQuery);
        } else if (root[0] == kCreateLike) {
          ddlTabDesc like;
          ddlInitData(envptr, &like);
          // Only the columns, their count and the record length are taken over from the LIKE
          // table. The new descriptor keeps empty key and check lists, so no unit is begun on this
          // path.
          ddlBldColDef(envptr, node(root[3]), &like, 1);
          desc.shNcols = like.shNcols;
          desc.lTabLen = like.lTabLen;
          desc.pstColDesc = like.pstColDesc;
        } else {
          excAssertFail("0", "ddl/crtable", __LINE__);
        }
        // Begun after all checks of the statement and before the first write, so an undo covers
        // the relation, the catalog rows and the constraints.
        begun = ddlTabSavepoint(envptr, &desc);
        ddlInsertCatalog(envptr, &desc);
        if (root[0] == kCreateTable) {
          // Checks and keys follow the catalog step because they belong to a table that must
          // already have its TableId and attribute numbers.
          ddlCheckCondition(envptr, &desc);
          ddlBldUnqConstraints(envptr, &desc);
          if (desc.pstFkeyDesc) ddlBuildCorFkCons(envptr, &desc);
        }
      },
      excNoHandler,
      [&](excStatus_t& s) {
        if (s.peType) {  // the first error stays the one raised
          excStatus_t quiet;
          excTry(
              envptr->exceptions, quiet, [&] { ddlTabRollback(envptr, begun, 1); },
              [](excStatus_t& q) { q.peType = nullptr; }, excNoFinally);
          // Dropped after the undo, so that nothing cached during the failed statement outlives
          // the table it described.
          dropCachedTable(envptr, desc.TableId);
          return;
        }
        // A unit that did not end as kept is a failed statement.
        excStatus_t end;
        excTry(
            envptr->exceptions, end, [&] { ddlTabRollback(envptr, begun, 0); },
            [&](excStatus_t&) { dropCachedTable(envptr, desc.TableId); }, excNoFinally);
      });
  return 1;
}
