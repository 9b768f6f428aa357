// Table descriptors, the catalog readers and the name and privilege checks.
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "server/jastrel/cat/cat.h"
#include "server/jastrel/dd/dd.h"
#include "server/jastrel/ddl/table/ddltable.h"
#include "server/jastrel/exec/expr/expfunc.h"
#include "server/jastrel/util/diagmng.h"
#include "server/jastrel/util/except.h"
#include "server/jastrel/util/heap.h"
#include "server/jastrel/util/xstring.h"

namespace {

constexpr int64_t kTableByName = 5320, kColumnCount = 1050;
constexpr int64_t kNameMax = 128;
// Object kinds of a diagnostics condition.
constexpr int64_t kDiagColumn = 1, kDiagDatabase = 4, kDiagSchema = 9, kDiagTable = 10;
constexpr int64_t kPublic = 0;

[[noreturn]] void raise(envblock* env, int64_t code, const char* text) {
  excJump(env->exceptions, excError(env, code, text));
  excTerminate(nullptr, nullptr);
}

void setToken(envblock* env, const char* text, size_t max = ERRVL_LEN) {
  snprintf(env->errvl1, sizeof env->errvl1, "%.*s", static_cast<int>(max), text ? text : "");
}

char* heapCopy(envblock* env, const char* text, size_t max) {
  const size_t n = strnlen(text, max);
  auto* out = static_cast<char*>(hpAlloc(env, x_CallHeap, static_cast<int64_t>(n) + 1));
  memcpy(out, text, n);
  out[n] = '\0';
  return out;
}

// A catalog name into out: cut at max, trailing blanks removed, upper case;
// returns the byte behind its terminator.
char* catalogNameInto(char* out, const char* in, size_t max = kNameMax) {
  size_t n = strnlen(in, max);
  while (n > 0 && in[n - 1] == ' ') n--;
  for (size_t i = 0; i < n; i++) out[i] = static_cast<char>(xtoupper(static_cast<unsigned char>(in[i])));
  out[n] = '\0';
  return out + n + 1;
}

bool builtinDomain(int64_t dom) {
  const auto u = static_cast<uint64_t>(dom);
  return u >= 0x7fffffffffffffffULL && u <= 0x8000000000000006ULL;
}

int64_t currentLocation(envblock* env) { return env->curdb >= 0 ? x_dbdesc[env->curdb].LocId : 0; }

[[noreturn]] void tableError(envblock* env, const ddlTabDesc* d, const char* sqlstate, int64_t code,
                             const char* text) {
  diagAddCond(env, sqlstate, kDiagTable, d->TableId, d->pszTableName, d->pszSchemaName, -1, nullptr);
  raise(env, code, text);
}

}  // namespace

void ddlInitData(envblock* envptr, ddlTabDesc* pstTabDesc) {
  *pstTabDesc = ddlTabDesc{};
  if (envptr->curdb >= 0 && x_dbdesc)
    pstTabDesc->pszDatabaseName = x_dbdesc[envptr->curdb].acLocationName;
}

ddlColDesc* ddlChkExist(ddlColDesc* pstColDesc, const char* pszColName, int64_t shNcols) {
  for (int64_t i = 0; i < shNcols; i++)
    if (pstColDesc[i].pszColName && xstrcmp(pstColDesc[i].pszColName, pszColName, XSTR_NOCASE, nullptr) == 0)
      return &pstColDesc[i];
  return nullptr;
}

int64_t ddlQuerySysTables(envblock* envptr, ddlTabDesc* pstTabDesc) {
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

int64_t ddlGetTable(envblock* envptr, ddlTabDesc* pstTabDesc) {
  ddTable* t = ddLookupTableByName(envptr, nullptr, pstTabDesc->pszSchemaName, pstTabDesc->pszTableName);
  if (!t) return -28;
  pstTabDesc->cType = t->cType;
  pstTabDesc->TableId = t->Obid[0];
  pstTabDesc->lTabLen = t->lRecLength;
  caUnpin(envptr, t, false);
  return 1;
}

int64_t ddlQuerySysColumns(envblock* envptr, ddlTabDesc* pstTabDesc, ddlColDesc* pstColDesc, int64_t shColid) {
  const int64_t key[2] = {pstTabDesc->TableId, currentLocation(envptr)};
  ddColumnsOfTable* list = ddLookupColumnsOfTable(envptr, key);
  if (!list || list->sColCount == 0) {
    if (list) caUnpin(envptr, list, false);
    setToken(envptr, pstTabDesc->pszTableName);
    tableError(envptr, pstTabDesc, "90400", -28, "table doesn't exist");
  }
  const int64_t n = list->sColCount;
  if (n > pstTabDesc->shNcols) {
    caUnpin(envptr, list, false);
    char text[80];
    snprintf(text, sizeof text, "%" PRId64 " columns cached, %" PRId64 " counted", n, pstTabDesc->shNcols);
    excJump(envptr->exceptions, excCatalog(envptr, static_cast<uint64_t>(pstTabDesc->TableId), "system.columns", text));
  }
  // One block for every name: the copies are the statement's, never freed one by one.
  int64_t room = 0;
  for (int64_t i = 0; i < n; i++) room += static_cast<int64_t>(strnlen(list->apstColumn[i]->acName, kNameMax)) + 1 + 10;
  char* names = static_cast<char*>(hpAlloc(envptr, x_CallHeap, room > 0 ? room : 1));
  for (int64_t i = 0; i < n; i++) {
    const ddColumn* c = list->apstColumn[i];
    ddlColDesc& d = pstColDesc[shColid + i];
    d = ddlColDesc{};
    d.pszSchemaName = pstTabDesc->pszSchemaName;
    d.pszColName = names;
    names = catalogNameInto(names, c->acName);
    if (shColid != 0 && ddlChkExist(pstColDesc, d.pszColName, shColid + i)) {
      caUnpin(envptr, list, false);
      setToken(envptr, d.pszColName);
      diagAddCond(envptr, "K0200", kDiagColumn, pstTabDesc->TableId, d.pszColName, pstTabDesc->pszSchemaName,
                  shColid + i + 1, nullptr);
      raise(envptr, -55, "duplicate column names");
    }
    d.shColid = shColid != 0 ? shColid + i + 1 : c->TableId[0];
    const auto type = static_cast<WdbDataType>(c->stype);
    int64_t length = 0;
    d.lColType = utlEngToUserType(envptr, type, &length);
    const WdbDataType cls = TypeType(type);
    if (cls == decimalT || cls == intervalT) {
      d.shLen = (type >> 8) & 0xFF;
      d.shScale = type & 0xFF;
      if (d.lColType == 3 && d.shScale != 0) d.shLen = length;  // FLOAT(n)
    } else {
      d.shLen = length;
    }
    d.lDomId = c->lDomainId;
    if (builtinDomain(d.lDomId)) ddlSetBaseDomid(envptr, type, &d);
    const char* listed = xgttype(d.lColType);
    d.pszColType = names;
    if (*listed) {
      names = catalogNameInto(names, listed, 9);
    } else {  // a type without a listing name
      strcpy(names, " ");
      names += 2;
    }
  }
  caUnpin(envptr, list, false);
  return n;
}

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

void ddlQuerySchemaId(envblock* envptr, int64_t* plSchId, char* pcName, int64_t* plAuthId) {
  StringUpper(pcName);
  ddSchema* s = ddLookupSchemaByName(envptr, pcName);
  if (!s) {
    setToken(envptr, pcName, 143);
    diagAddCond(envptr, "70400", kDiagSchema, -1, pcName, nullptr, -1, nullptr);
    raise(envptr, -280, "Schema not found");
  }
  *plSchId = s->lSchemaId;
  if (plAuthId) *plAuthId = s->lAuthId;
  caUnpin(envptr, s, false);
}

bool ddlCheckPrivOnSchema(envblock* envptr, char* pszSchemaName, int64_t* plSchemaId) {
  int64_t schemaId = 0, owner = 0;
  ddlQuerySchemaId(envptr, &schemaId, pszSchemaName, &owner);
  if (plSchemaId) *plSchemaId = schemaId;
  const int64_t user = envptr->xactive ? envptr->xactive->userID : -1;
  if (envptr->secuoff || envptr->sysman || user == owner) return true;
  bool granted = false;
  const int64_t saved = envptr->sysman;
  excStatus_t st;
  excTry(
      envptr->exceptions, st,
      [&] {
        envptr->sysman = 1;
        for (int64_t who : {kPublic, user}) {
          ddPriv* p = ddLookupPriv(envptr, semSchemaObj, who, schemaId, 0);
          if (!p) continue;
          granted = (p->lPrivMask & ddPRIV_OWNER) != 0;
          caUnpin(envptr, p, false);
          if (granted) break;
        }
      },
      excNoHandler, [&](excStatus_t&) { envptr->sysman = saved; });
  return granted;
}

void ddlChkTableStuff(envblock* envptr, const int64_t* pstTableNode, ddlTabDesc* pstTabDesc) {
  auto* table = reinterpret_cast<char*>(pstTableNode[0]);
  auto* schema = reinterpret_cast<char*>(pstTableNode[1]);
  auto* database = reinterpret_cast<char*>(pstTableNode[2]);
  if (database) {
    if (!pstTabDesc->pszDatabaseName ||
        xstrcmp(database, pstTabDesc->pszDatabaseName, XSTR_NOCASE, nullptr) != 0) {
      StringUpper(database);
      diagAddCond(envptr, "O0100", kDiagDatabase, -1, database, nullptr, -1, nullptr);
      raise(envptr, -288, "can't reference a different database");
    }
    pstTabDesc->pszDatabaseName = StringUpper(database);
  }
  pstTabDesc->pszTableName = StringUpper(table);
  if (!schema) schema = heapCopy(envptr, envptr->xactive ? envptr->xactive->achCurrentSqlid : "", kNameMax);
  pstTabDesc->pszSchemaName = StringUpper(schema);
  if (strlen(schema) > static_cast<size_t>(kNameMax)) {
    setToken(envptr, "authorization name too long");
    tableError(envptr, pstTabDesc, "42000", -273, "authid name too big");
  }
  if (!ddlCheckPrivOnSchema(envptr, schema, &pstTabDesc->SchemaId))
    tableError(envptr, pstTabDesc, "42545", -201, "no priv to create a table in this schema");
}

void ddlChkTabDef(envblock* envptr, const int64_t* rpRoot, ddlTabDesc* pstTabDesc) {
  ddlChkTableStuff(envptr, reinterpret_cast<const int64_t*>(rpRoot[1]), pstTabDesc);
  StringUpper(pstTabDesc->pszTableName);
  if (ddlQuerySysTables(envptr, pstTabDesc) == 1) {
    setToken(envptr, pstTabDesc->pszTableName);
    tableError(envptr, pstTabDesc, "90100", -56, "duplicate table name");
  }
}

void ddlBldColDef(envblock* envptr, const int64_t* rpTable, ddlTabDesc* pstTabDesc, int64_t iOption) {
  ddlChkTableStuff(envptr, rpTable, pstTabDesc);
  if (ddlQuerySysTables(envptr, pstTabDesc) != 1) {
    setToken(envptr, pstTabDesc->pszTableName);
    tableError(envptr, pstTabDesc, "90400", -28, "table doesn't exist");
  }
  if (iOption != 1) return;
  const int64_t n = pstTabDesc->shNcols;
  auto* cols = static_cast<ddlColDesc*>(hpAlloc(envptr, x_CallHeap, (n > 0 ? n : 1) * static_cast<int64_t>(sizeof(ddlColDesc))));
  memset(cols, 0, static_cast<size_t>(n > 0 ? n : 1) * sizeof(ddlColDesc));
  pstTabDesc->pstColDesc = cols;
  ddlQuerySysColumns(envptr, pstTabDesc, cols, 0);
}
