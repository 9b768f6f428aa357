// GRANT and REVOKE: the privilege model of the object kinds, the grantee and
// privilege lists, what a grantor may grant and a revoker may take back, and
// the privilege rows; the lookup of an authorization id by name.
#include <cstdio>
#include <cstring>
#include <vector>

#include "server/jastrel/cat/cat.h"
#include "server/jastrel/dd/dd.h"
#include "server/jastrel/dd/ddservices.h"
#include "server/jastrel/ddl/db/ddldb.h"
#include "server/jastrel/ddl/ddl.h"
#include "server/jastrel/ddl/ddlsem.h"
#include "server/jastrel/ddl/routine/prschunk.h"
#include "server/jastrel/util/cache.h"
#include "server/jastrel/util/diagmng.h"
#include "server/jastrel/util/except.h"
#include "server/jastrel/util/heap.h"
#include "server/jastrel/util/xstring.h"
#include "server/jastrel/util/xtrace.h"

// Carries out GRANT and REVOKE in three stages: the parsed statement is turned into a grantee
// list, a privilege bit mask and column items, the rights of the session's user are checked
// against cached privilege objects, and catalog queries then insert, delete or change one row per
// privilege and grantee. The stages pass their results through one ddlGrant or ddlRevoke record,
// whose PrivMask is replaced by the confirmed bits before the execute stage reads it. GRANT and
// REVOKE share ddlConfirmGrantorPrivList, so a change to its rules affects both. This table drives
// the differences between object kinds, and every refusal raises before a privilege row is
// touched.
const ddlPrivKind ddlPrivKinds[9] = {
    {"DBA", 2238, 0, semDBA, diagObjectTypes::Message},
    {"TABLE", 278, 0x3C013E, semTableObj, diagObjectTypes::Table},
    {"DOMAIN", 759, ddPRIV_USAGE, semDomainObj, diagObjectTypes::Domain},
    {"ROUTINE", 802, ddPRIV_EXECUTE, semRoutineObj, diagObjectTypes::Routine},
    {"FUNCTION", 681, ddPRIV_EXECUTE, semRoutineObj, diagObjectTypes::Routine},
    {"PROCEDURE", 680, ddPRIV_EXECUTE, semRoutineObj, diagObjectTypes::Routine},
    {"SCHEMA", 748, 0x101FE, semSchemaObj, diagObjectTypes::Schema},
    {"COLUMN", 377, 0x3C0100, semColumnObj, diagObjectTypes::Column},
    {"", 0, 0, -1, -1},
};

// Turns a parser object tag into a row number of ddlPrivKinds, for instance 748 into the SCHEMA
// row. An unknown tag yields ddlKIND_END, the row with the empty name and kinds of -1, so callers
// index the table with the result without testing it first.
int64_t idx(int64_t lObjType) {
  for (int64_t i = 0; i < ddlKIND_END; i++)
    if (ddlPrivKinds[i].lTag == lObjType) return i;
  return ddlKIND_END;
}

namespace {

// 128 characters and the terminator. ddlLoadAuthIdByName uses the same size for its buffer, so a
// name is cut at the same place there as on the heap.
constexpr size_t kNameSize = 129;
// Every database's fixed authorization id of PUBLIC, whose rows analysis
// reads for every user.
constexpr int64_t kPublicId = 0;
// kTagDba must stay equal to the tag in the DBA row of ddlPrivKinds: the semantic checks store it
// as lObjType for a DBA statement, and idx then has to find that row.
constexpr int64_t kTagPublic = 1065, kTagGrantOptionFor = 803, kTagAll = 2252, kTagList = 1063, kTagDba = 2238,
                  kTagOwner = 1060, kTagPrivList = 1061, kTagGrant = 352, kTagRevoke = 353;

// Words of the parse tree hold addresses as integers, with 0 for an absent part. A word that may
// be absent has to be tested before it goes through here.
const int64_t* node(int64_t w) { return reinterpret_cast<const int64_t*>(w); }
const char* textAt(int64_t w) { return reinterpret_cast<const char*>(w); }

char* heapName(envblock* env, const char* s) {
  // Names are cut at 128 characters.
  auto* p = static_cast<char*>(hpAlloc(env, x_CallHeap, kNameSize));
  // A null name becomes an empty string; strnlen stops at the limit, so a longer name is not
  // scanned to its end.
  const size_t n = s ? strnlen(s, kNameSize - 1) : 0;
  if (n) memcpy(p, s, n);
  p[n] = '\0';
  return p;
}
char* upperName(envblock* env, const char* s) { return StringUpper(heapName(env, s)); }

// A condition of kind Message carries the text; other kinds carry names.
[[noreturn]] void refuse(envblock* env, const char* state, int64_t kind, int64_t objid, const char* name,
                         const char* schema, int64_t code, const char* text) {
  // The condition has to be added first, because raising the error does not return.
  diagAddCond(env, state, kind, objid, name, schema, -1, kind == diagObjectTypes::Message ? text : nullptr);
  excRaiseError(env, code, text);
}
[[noreturn]] void refuseMessage(envblock* env, const char* state, int64_t code, const char* text) {
  refuse(env, state, diagObjectTypes::Message, -1, nullptr, nullptr, code, text);
}

// The root record of the one statement the chunk source holds (tag).
const int64_t* statementRoot(envblock* env, memChunkSource* chunks, int64_t tag) {
  // Records link to each other by address, so the base that the parser call also hands back is not
  // needed here.
  const char* base = nullptr;
  const int64_t* root = prsStatementRoot(env, chunks, &base);
  XASSERT(root[0] == tag);
  return root;
}

// The session's authorization id; -1 without a session.
int64_t sessionUser(const envblock* env) { return env->xactive ? env->xactive->userID : -1; }

// Trace output needs bit 0x4 of the trace level, and neither trace suppression nor PCI_Enabled may
// be set. The execute functions ask once and keep the answer for the whole statement.
bool tracing() { return (xTraceLevel & 0x4) && !xSuppressTrace && !PCI_Enabled; }

const ddlPrivKind& kindOf(const ObjectInfo* o) { return ddlPrivKinds[idx(o->lObjType)]; }

// Unwraps GRANT OPTION FOR.
const int64_t* privNodeOf(const int64_t* privs) { return privs[0] == kTagGrantOptionFor ? node(privs[1]) : privs; }

// Makes an unlinked item for one pair of privilege bit and column. The caller links it, and a
// colNo of 0 stands until ddlCompleteColumnInformation has found the number by name.
ddlColPrivList* newColItem(envblock* env, int64_t bit, const char* name, int64_t colNo) {
  auto* c = static_cast<ddlColPrivList*>(hpAlloc(env, x_CallHeap, sizeof(ddlColPrivList)));
  *c = ddlColPrivList{colNo, bit, upperName(env, name), ddPrivBitMaskToString(bit), nullptr};
  return c;
}

// Adds one privilege to the mask and, for a column privilege, one item per named column. Items are
// put in front, so SELECT (A, B) leaves B before A; nothing later depends on the order, since each
// item carries its own bit.
void ddlProcessPrivItem(envblock* env, const int64_t* item, int64_t* mask, ddlColPrivList** ppCols) {
  const int64_t bit = ddlGetBitPrivFromTag(item[0]);
  *mask |= bit;
  // A privilege without a column form ends here, so its third word is never read as a column list.
  if (!(bit & ddPRIV_COL_MASK)) return;
  for (int64_t c = item[2]; c; c = node(c)[1]) {
    ddlColPrivList* col = newColItem(env, bit, textAt(node(c)[0]), 0);
    col->next = *ppCols;
    *ppCols = col;
  }
}

// Builds the grantee list in the order written and raises on the first name that cannot be used.
// Repeated names are kept as separate entries. In a grantee record the words are the kind, the
// link to the next one and the name.
ddlAuthList* ddlCheckAuthorizationsList(envblock* env, const int64_t* first, const char* stmt) {
  ddlAuthList* head = nullptr;
  ddlAuthList** tail = &head;
  for (const int64_t* g = first; g; g = g[1] ? node(g[1]) : nullptr) {
    auto* a = static_cast<ddlAuthList*>(hpAlloc(env, x_CallHeap, sizeof(ddlAuthList)));
    a->next = nullptr;
    a->lAuthId = kPublicId;
    if (g[0] == kTagPublic) {
      a->pszAuthName = heapName(env, "PUBLIC");
    } else {
      a->pszAuthName = upperName(env, textAt(g[2]));
      // The name is already in upper case, so dba in any spelling is caught. The test comes before
      // the look-up, so the refusal does not depend on whether such an id exists.
      if (strcmp(a->pszAuthName, "DBA") == 0)
        refuse(env, SQLSTATE_NO_SUCH_AUTH, diagObjectTypes::Authorization, 0, a->pszAuthName, nullptr, -91,
               "Nobody can grant or revoke the generic DBA ");
      a->lAuthId = ddlLoadAuthIdByName(env, a->pszAuthName);
      // The comparison is by id, after the look-up, so it holds for any spelling of the user's own
      // name. PUBLIC takes the other branch and is not compared.
      if (a->lAuthId == sessionUser(env))
        refuse(env, SQLSTATE_AUTH_NOT_USABLE, diagObjectTypes::Authorization, a->lAuthId, a->pszAuthName, nullptr, -91,
               "User can't grant itself ");
    }
    *tail = a;
    tail = &a->next;
  }
  // An empty list is an error for both statements; stmt serves only to choose the text.
  if (!head) excRaiseError(env, -91, strcmp(stmt, "GRANT") == 0 ? "Invalid authorization for GRANT"
                                                        : "Invalid authorization for REVOKE");
  return head;
}

bool hasPublic(const ddlAuthList* a) {
  for (; a; a = a->next)
    if (a->lAuthId == kPublicId) return true;
  return false;
}

// Fills the object's names, database, id and creator from the statement, or raises when no such
// object exists. bGrantOrRevoke is true for GRANT and decides the SQLSTATE and the text of that
// error.
void ddlFetchObjectInfo(envblock* env, ObjectInfo* o, const int64_t* root, bool bGrantOrRevoke) {
  *o = ObjectInfo{};
  o->lObjectId = -1;
  o->lCreatorId = -1;
  const int64_t* privs = privNodeOf(node(root[1]));
  o->lObjType = privs[2];
  // The object's name is the first element of the list at privs[3]. Its words are name, schema and
  // database, and the last two may be 0. Without a schema the session's current SQL id takes its
  // place.
  const int64_t* tn = node(node(node(privs[3])[1])[0]);
  o->pszObjectName = upperName(env, textAt(tn[0]));
  o->pszSchemaName = tn[1] ? upperName(env, textAt(tn[1]))
                           : upperName(env, env->xactive ? env->xactive->achCurrentSqlid : "");
  const bool dbWritten = tn[2] != 0;
  if (dbWritten) {
    o->pszDbName = upperName(env, textAt(tn[2]));
    ddDatabase* db = ddLookupDatabaseByName(env, o->pszDbName);
    if (!db) excRaiseError(env, -280, "Database not found");
    // The id is copied while the cached object is still pinned. Each look-up in this function is
    // paired with its own unpin in the same way.
    o->lDbId = db->DbId;
    caUnpin(env, db, false);
  } else {
    // With no database written the current one applies; with none open the name is empty and the
    // id 0.
    o->pszDbName = upperName(env, env->curdb >= 0 ? x_dbdesc[env->curdb].acLocationName : "");
    o->lDbId = env->curdb >= 0 ? x_dbdesc[env->curdb].LocId : 0;
  }
  const int64_t k = idx(o->lObjType);
  bool found = false;
  if (k == ddlKIND_TABLE) {
    if (ddTable* t = ddLookupTableByName(env, dbWritten ? o->pszDbName : nullptr, o->pszSchemaName, o->pszObjectName)) {
      o->lObjectId = t->Obid[0];
      o->lCreatorId = t->CreatorId;
      caUnpin(env, t, false);
      found = true;
    }
  } else if (k == ddlKIND_ROUTINE || k == ddlKIND_FUNCTION || k == ddlKIND_PROCEDURE) {
    // By schema and name, as every other kind: a name alone could pick the
    // routine of another schema.
    int64_t type = 0, parms = 0;
    excStatus_t st;
    int64_t id = -1;
    // An unknown routine is the statement's "not found" alone: the look-up
    // below would add its own condition ahead of it.
    int64_t probe = 0;
    char probeType[2] = {};
    const bool exists =
        catRunQuery(env, 4640, 2, characterT | static_cast<WdbDataType>(strlen(o->pszObjectName)), o->pszObjectName,
                    characterT | static_cast<WdbDataType>(strlen(o->pszSchemaName)), o->pszSchemaName, 2, integerT,
                    &probe, 8, characterT | 1, probeType) != 0;
    // Only error -265 is turned into "no routine", by clearing the error and leaving id at -1. For
    // any other error the handler leaves the status as it found it.
    if (exists) excTry(
        env->exceptions, st, [&] { id = ddGetRoutineId(env, o->pszObjectName, o->pszSchemaName, &type, &parms); },
        [&](excStatus_t& s) {
          if (s.eType == excERROR && reinterpret_cast<struct excERROR*>(s.peType)->error == -265) {
            s.peType = nullptr;
            id = -1;
          }
        },
        [](excStatus_t&) {});
    if (id >= 0) {
      int64_t creator = -1;
      // A routine counts as found only when its creator row is read too, because the creator
      // decides later whether the user may grant without holding a privilege.
      if (catRunQuery(env, 4740, 1, integerT, &id, 8, 1, integerT, &creator, 8)) {
        o->lObjectId = id;
        o->lCreatorId = creator;
        found = true;
      }
    }
  } else if (k == ddlKIND_SCHEMA) {
    // For a schema the written name is the schema itself, so it replaces the current SQL id set
    // above; otherwise error conditions would name the wrong schema.
    o->pszSchemaName = o->pszObjectName;
    if (ddSchema* s = ddLookupSchemaByName(env, o->pszObjectName)) {
      o->lObjectId = s->lSchemaId;
      o->lCreatorId = s->lAuthId;
      caUnpin(env, s, false);
      found = true;
    }
  } else if (k == ddlKIND_DOMAIN) {
    if (ddDomain* d = ddLookupDomainByName(env, dbWritten ? o->pszDbName : nullptr, o->pszSchemaName,
                                          o->pszObjectName)) {
      o->lObjectId = d->DomId;
      o->lCreatorId = d->lCreatorId;
      caUnpin(env, d, false);
      found = true;
    }
  }
  // Kinds without a branch above, such as COLUMN, also end here. A missing table in a GRANT gives
  // the text "unknown TABLE for GRANT".
  if (!found) {
    const char* stmt = bGrantOrRevoke ? "GRANT" : "REVOKE";
    char text[64];
    snprintf(text, sizeof text, "unknown %s for %s", ddlPrivKinds[k].pszName, stmt);
    refuse(env, bGrantOrRevoke ? SQLSTATE_PRIVILEGE_NOT_GRANTABLE : SQLSTATE_NO_PRIVILEGE_OBJECT,
           ddlPrivKinds[k].lDiagKind, -1, o->pszObjectName, o->pszSchemaName, -280, text);
  }
}

// Replaces the 0 in each item by the column's number. It needs the table id and database id from
// ddlFetchObjectInfo, and must run before column privileges are looked up or written, since both
// go by number.
void ddlCompleteColumnInformation(envblock* env, ddlGrant* g) {
  const int64_t tableId[2] = {g->pstObjectInfo->lObjectId, g->pstObjectInfo->lDbId};
  for (ddlColPrivList* c = g->pstColPrivList; c; c = c->next) {
    ddColumn* col = ddLookupColumnByName(env, tableId, c->pszColName);
    if (!col) {
      diagAddCond(env, SQLSTATE_COLUMN_NOT_FOUND, diagObjectTypes::Column, tableId[0], c->pszColName,
                  g->pstObjectInfo->pszSchemaName, -1, nullptr);
      excRaiseError(env, -280, "Invalid column for GRANT");
    }
    c->lColNumber = col->TableId[0];
    caUnpin(env, col, false);
  }
}

// The held bits that are also held with grant option.
int64_t grantableOf(envblock* env, int64_t type, int64_t authId, int64_t objId, int64_t colSeq) {
  // With lPrivMask 0x6 and lGrantOpMask 0x4 the result is 0x4: a privilege held without grant
  // option does not count, nor does a grant option without the privilege.
  ddPriv* p = ddLookupPriv(env, type, authId, objId, colSeq);
  const int64_t m = p->lPrivMask & p->lGrantOpMask;
  caUnpin(env, p, false);
  return m;
}

// Gives the table privilege that covers a column privilege. REFERENCES falls to the default of 0,
// so a grantor of column REFERENCES is judged by the column's own privilege object.
int64_t tablePrivOfColumnBit(int64_t bit) {
  switch (bit) {
    case ddPRIV_COL_SELECT: return ddPRIV_SELECT;
    case ddPRIV_COL_INSERT: return ddPRIV_INSERT;
    case ddPRIV_COL_UPDATE: return ddPRIV_UPDATE;
    default: return 0;
  }
}

// Checks the whole GRANT and fills g for ddlExecuteGrant. The order matters: the PUBLIC tests need
// the grantee list, and the confirmation needs mask, column items and object together. root[1]
// holds the privileges, root[2] the grantees and root[3] is nonzero for WITH GRANT OPTION.
void ddlCheckGrantSemantic(envblock* env, const int64_t* root, ddlGrant* g) {
  g->pszGrantOp = root[3] ? "Y" : "N";
  g->pstAuth = ddlCheckAuthorizationsList(env, root[2] ? node(root[2]) : nullptr, "GRANT");
  if (root[3] && hasPublic(g->pstAuth))
    refuseMessage(env, SQLSTATE_BAD_PRIVILEGE, -91, "not able to GRANT privileges to PUBLIC WITH GRANT OPTION");
  g->PrivMask = ddlExtractAndCheckPrivList(env, node(root[1]), &g->pstColPrivList);
  if (g->PrivMask == 0) refuseMessage(env, SQLSTATE_NO_PRIVILEGE_NAMED, -91, " Invalid privileges list for GRANT");
  if ((g->PrivMask & ddPRIV_OWNER) && root[3])
    refuseMessage(env, SQLSTATE_NO_PRIVILEGE_NAMED, -91, " OWNER privilege cannot be combined with GRANT OPTION");
  g->pstObjectInfo = static_cast<ObjectInfo*>(hpAlloc(env, x_CallHeap, sizeof(ObjectInfo)));
  if (g->PrivMask & ddPRIV_DBA) {
    *g->pstObjectInfo = ObjectInfo{};
    // A DBA grant has no object to look up; the tag alone leads idx to the DBA row for the
    // messages and the execute step.
    g->pstObjectInfo->lObjType = kTagDba;
    if (hasPublic(g->pstAuth)) refuseMessage(env, SQLSTATE_BAD_PRIVILEGE, -91, " cannot GRANT DBA privilege to PUBLIC");
  } else {
    ddlFetchObjectInfo(env, g->pstObjectInfo, root, true);
  }
  const int64_t confirmed = ddlConfirmGrantorPrivList(env, g);
  if (confirmed < 1) {
    const ObjectInfo* o = g->pstObjectInfo;
    refuse(env, SQLSTATE_BAD_PRIVILEGE, kindOf(o).lDiagKind, o->lObjectId, o->pszObjectName, o->pszSchemaName, -91,
           "User doesn't have all appropriate GRANT privileges for current object");
  }
  // From here on the mask holds only confirmed bits. For ALL PRIVILEGES this swaps the marker bit
  // for real privileges, which the execute loop needs because it writes one row per bit.
  g->PrivMask = confirmed;
}

// Shared by the kinds whose insert takes the same five values: grantor, grantee, object, privilege
// letter and grant option. Column rows carry a column number as well and DBA rows have no object
// or letter, so those two call catRunQuery themselves.
void insertRow(envblock* env, int64_t query, int64_t grantor, int64_t grantee, int64_t objId, const char* letter,
               const char* grantOp) {
  catRunQuery(env, query, 5, integerT, &grantor, 8, integerT, &grantee, 8, integerT, &objId, 8, characterT | 1,
              letter, characterT | 1, grantOp);
}

// Writes the rows of a confirmed GRANT, for each grantee and each set bit. Two grantees and a mask
// with two table privileges make four rows. Nothing is checked again here, so it must follow
// ddlCheckGrantSemantic.
void ddlExecuteGrant(envblock* env, const ddlGrant* g) {
  const ObjectInfo* o = g->pstObjectInfo;
  const int64_t k = idx(o->lObjType);
  int64_t grantor = sessionUser(env);
  const bool trace = tracing();
  if (trace) XTracePrintf(env, "\nObject Type:[%s]", ddlPrivKinds[k].pszName);
  for (const ddlAuthList* a = g->pstAuth; a; a = a->next) {
    int64_t grantee = a->lAuthId;
    if (trace) XTracePrintf(env, "\n\tAuth name:[%s] Id[%ld]", a->pszAuthName, static_cast<long>(grantee));
    // 0x200000 is the highest bit in any lAdmissible of ddlPrivKinds (0x3C013E and 0x3C0100 both
    // reach it), and the confirmed mask stays within those or is the DBA bit. A kind that admits a
    // higher bit needs a higher end here.
    for (int64_t bit = 0x1; bit <= 0x200000; bit <<= 1) {
      if (!(g->PrivMask & bit)) continue;
      const char* letter = ddPrivBitMaskToString(bit);
      if (trace) XTracePrintf(env, "\n\tPrivilege:[%s]", letter);
      if (k == ddlKIND_TABLE && (bit & ddPRIV_COL_MASK)) {
        for (const ddlColPrivList* c = g->pstColPrivList; c; c = c->next) {
          // The list mixes the items of all column privileges, so each pass takes its own. A
          // column bit without items writes no row, as when a DBA or the creator grants ALL
          // PRIVILEGES on a table.
          if (c->lColPrivType != bit) continue;
          int64_t table = o->lObjectId, colNo = c->lColNumber;
          catRunQuery(env, 830, 6, integerT, &grantor, 8, integerT, &grantee, 8, integerT, &table, 8, integerT, &colNo,
                      8, characterT | 1, letter, characterT | 1, g->pszGrantOp);
          if (trace)
            XTracePrintf(env, "TableId[%ld]\tColumn Name[%s] ColNo[%ld] \t", static_cast<long>(table), c->pszColName,
                         static_cast<long>(colNo));
        }
      } else if (k == ddlKIND_TABLE) {
        insertRow(env, 5430, grantor, grantee, o->lObjectId, letter, g->pszGrantOp);
        if (trace) XTracePrintf(env, "TableId[%ld]\n", static_cast<long>(o->lObjectId));
      } else if (k == ddlKIND_ROUTINE || k == ddlKIND_FUNCTION || k == ddlKIND_PROCEDURE) {
        insertRow(env, 4250, grantor, grantee, o->lObjectId, letter, g->pszGrantOp);
        if (trace) XTracePrintf(env, "Routine[%ld]\n", static_cast<long>(o->lObjectId));
      } else if (k == ddlKIND_SCHEMA) {
        insertRow(env, 4850, grantor, grantee, o->lObjectId, letter, g->pszGrantOp);
        if (trace) XTracePrintf(env, "SchemaId[%ld]\n", static_cast<long>(o->lObjectId));
      } else if (k == ddlKIND_DOMAIN) {
        insertRow(env, 2240, grantor, grantee, o->lObjectId, letter, g->pszGrantOp);
        if (trace) XTracePrintf(env, "DomainId[%ld]\n", static_cast<long>(o->lObjectId));
      } else if (k == ddlKIND_DBA) {
        catRunQuery(env, 1810, 3, integerT, &grantor, 8, integerT, &grantee, 8, characterT | 1, g->pszGrantOp);
        if (trace) XTracePrintf(env, "\n\t\t DBA privilege for [%s] inserted. \t", a->pszAuthName);
      }
    }
  }
}

// ---- REVOKE ------------------------------------------------------------------------------
constexpr int64_t kRestrict = 2050, kCascade = 2051;
// Both loops over privilege bits in REVOKE include this bit. A privilege above it would be neither
// confirmed nor revoked.
constexpr int64_t kLastRevokeBit = 0x400000;

bool isRoutineKind(int64_t k) { return k == ddlKIND_ROUTINE || k == ddlKIND_FUNCTION || k == ddlKIND_PROCEDURE; }

[[noreturn]] void refuseOnObject(envblock* env, const char* state, const ObjectInfo* o, int64_t code, const char* text,
                                 bool withText) {
  // The text goes into the condition when the caller asks for it, or when the kind is Message,
  // which has no object name to show.
  diagAddCond(env, state, kindOf(o).lDiagKind, o->lObjectId, o->pszObjectName, o->pszSchemaName, -1,
              withText || kindOf(o).lDiagKind == diagObjectTypes::Message ? text : nullptr);
  excRaiseError(env, code, text);
}

// The privilege object a revokee's holding of bit is read from: held when its
// mask has the bit or DBA (a DBA holds every object through bit 0x1).
bool holdsIn(envblock* env, int64_t type, int64_t auth, int64_t objId, int64_t colSeq, int64_t bit) {
  // The answer is taken before the unpin and p is not read after it. Callers give 0 for the parts
  // of the key that do not apply, such as the column of a whole table.
  ddPriv* p = ddLookupPriv(env, type, auth, objId, colSeq);
  const bool held = (p->lPrivMask & (bit | ddPRIV_DBA)) != 0;
  caUnpin(env, p, false);
  return held;
}

// A column bit is held when any column item of that bit holds it, not the
// last one tested: the rows are then removed per item.
bool revokeeHolds(envblock* env, const ddlRevoke* r, int64_t auth, int64_t bit) {
  // Decides whether one grantee has the privilege at all, whoever granted it. Each kind is read
  // from its own privilege object: DBA from the one with object 0, a column bit from its columns'
  // objects, the rest from the kind's lPrivObjType.
  const ObjectInfo* o = r->pstObjectInfo;
  const int64_t k = idx(o->lObjType);
  if (k == ddlKIND_DBA) return holdsIn(env, semDBA, auth, 0, 0, bit);
  if (k == ddlKIND_TABLE && (bit & ddPRIV_COL_MASK)) {
    for (const ddlColPrivList* c = r->pstColPrivList; c; c = c->next)
      if (c->lColPrivType == bit && holdsIn(env, semColumnObj, auth, o->lObjectId, c->lColNumber, bit)) return true;
    return false;
  }
  return holdsIn(env, ddlPrivKinds[k].lPrivObjType, auth, o->lObjectId, 0, bit);
}

// ALL PRIVILEGES by a DBA or the creator confirms the column bits without
// column items; every column of the table then becomes an item of each, so
// that column rows the revokee holds are revoked too.
void allColumnItems(envblock* env, ddlRevoke* r, int64_t confirmed) {
  const ObjectInfo* o = r->pstObjectInfo;
  const int64_t tableId[2] = {o->lObjectId, o->lDbId};
  ddColumnsOfTable* list = ddLookupColumnsOfTable(env, tableId);
  // Without a column list no items are made, and the column bits then find no holder in
  // revokeeHolds.
  if (!list) return;
  ddlColPrivList** tail = &r->pstColPrivList;
  // Items are grouped by privilege: a table of three columns with two confirmed column bits gets
  // six, three for each bit. Bits that were not confirmed get none.
  for (int64_t bit : {ddPRIV_COL_SELECT, ddPRIV_COL_INSERT, ddPRIV_COL_UPDATE, ddPRIV_COL_REFERENCES}) {
    if (!(confirmed & bit)) continue;
    for (int64_t i = 0; i < list->sColCount; i++) {
      const ddColumn* col = list->apstColumn[i];
      *tail = newColItem(env, bit, col->acName, col->TableId[0]);
      tail = &(*tail)->next;
    }
  }
  caUnpin(env, list, false);
}

// True for the object's creator or a DBA. ddlConfirmGrantorPrivList lets the same two through
// without looking at single privileges, so the two tests should change together.
bool revokerMatchesAll(envblock* env, const ObjectInfo* o) {
  const int64_t user = sessionUser(env);
  if (o->lCreatorId == user) return true;
  ddPriv* dba = ddLookupPriv(env, semDBA, user, 0, 0);
  const bool isDba = (dba->lPrivMask & ddPRIV_DBA) != 0;
  caUnpin(env, dba, false);
  return isDba;
}

// Deletes or sets not grantable the revokee's rows of one letter on an
// object: query plain matches any grantor, query + 5 the revoker's rows.
void changeRows(envblock* env, int64_t query, bool anyGrantor, const char* letter, int64_t grantee, int64_t objId) {
  // The grantor is bound last, so both queries take letter, grantee and object in the same places.
  // For tables, 5400 deletes whoever granted the row and 5405 only the session user's own.
  int64_t grantor = sessionUser(env);
  if (anyGrantor)
    catRunQuery(env, query, 3, characterT | 1, letter, integerT, &grantee, 8, integerT, &objId, 8);
  else
    catRunQuery(env, query + 5, 4, characterT | 1, letter, integerT, &grantee, 8, integerT, &objId, 8, integerT,
                &grantor, 8);
}

// Drops from this session's cache every privilege object the statement read
// for a revokee, so that a next statement reads the rows left.
void dropRevokeeObjects(envblock* env, const ddlRevoke* r) {
  CACHEID cache = env->pDDCache;
  if (!cache) return;
  const ObjectInfo* o = r->pstObjectInfo;
  const int64_t k = idx(o->lObjType);
  for (const ddlAuthList* a = r->pstAuth; a; a = a->next) {
    auto drop = [&](int64_t type, int64_t objId, int64_t col) {
      // The key is the four values in the order authorization, object, type, column, which differs
      // from the order of ddLookupPriv's arguments. All 32 bytes count, so a wrong order would
      // miss the entry.
      const int64_t key[4] = {a->lAuthId, objId, type, col};
      caDelete(env, cache, sizeof key, key, ddPRIV_OBJ);
    };
    if (k == ddlKIND_DBA) {
      drop(semDBA, 0, 0);
      continue;
    }
    drop(ddlPrivKinds[k].lPrivObjType, o->lObjectId, 0);
    if (k != ddlKIND_TABLE) continue;
    drop(semColumnObj, o->lObjectId, 0);
    // Each column has a privilege object of its own, so every column in the item list has to be
    // dropped separately. Items for the same column under two privileges just repeat the deletion.
    for (const ddlColPrivList* c = r->pstColPrivList; c; c = c->next) drop(semColumnObj, o->lObjectId, c->lColNumber);
  }
}

}  // namespace

// Finds an authorization id in the database named in the startup configuration, not in the
// session's current one. The name is copied, cut at 128 characters and put in upper case, so the
// caller's text stays unchanged. An unknown name raises -280.
int64_t ddlLoadAuthIdByName(envblock* envptr, const char* pszAuthName) {
  char name[kNameSize];
  snprintf(name, sizeof name, "%s", pszAuthName ? pszAuthName : "");
  StringUpper(name);
  // Opening the other database changes curdb, so it is saved here and put back by the cleanup
  // step, also when the look-up raises. Otherwise the rest of the statement would run against the
  // wrong database.
  const int64_t savedDb = envptr->curdb;
  int64_t id = 0;
  bool opened = false;
  excStatus_t st;
  excTry(
      envptr->exceptions, st,
      [&] {
        if (ddUp().xopen0(envptr, x_startup.sconfig.acDbName) < 0) excRaiseError(envptr, -123, "System DB Open Error");
        opened = true;
        if (!catRunQuery(envptr, 250, 1, varcharT | 128, name, 1, integerT, &id, 8)) {
          snprintf(envptr->errvl1, sizeof envptr->errvl1, "%s", name);
          diagAddCond(envptr, SQLSTATE_UNKNOWN_OBJECT, diagObjectTypes::Authorization, 0, name, nullptr, -1, nullptr);
          excRaiseError(envptr, -280, "Authorization name doesn't exist");
        }
      },
      excNoHandler,
      [&](excStatus_t&) {
        // Closes only what was opened: if xopen0 itself fails, opened is still false and just
        // curdb is restored.
        if (opened) ddUp().xclose0(envptr, envptr->curdb);
        envptr->curdb = savedDb;
      });
  return id;
}

// Turns the privilege part of a statement into a mask. ALL PRIVILEGES yields only the marker
// ddPRIV_BLANK, since its meaning depends on the object and the user and is settled in
// ddlConfirmGrantorPrivList. A form it does not know adds no bit, and callers refuse a mask of 0.
int64_t ddlExtractAndCheckPrivList(envblock* envptr, const int64_t* privs, ddlColPrivList** ppCols) {
  int64_t mask = 0;
  *ppCols = nullptr;
  if (privs[0] == kTagGrantOptionFor) {
    mask |= ddPRIV_GRANT_OPTION;
    privs = node(privs[1]);
  }
  if (privs[0] == kTagAll) return mask | ddPRIV_BLANK;
  if (privs[0] != kTagList || !privs[1]) return mask;
  const int64_t* what = node(privs[1]);
  if (what[0] == kTagOwner) return mask | ddPRIV_OWNER;
  if (what[0] == kTagDba) return mask | ddPRIV_DBA;
  if (what[0] != kTagPrivList) return mask;
  for (int64_t it = what[1]; it; it = node(it)[1]) ddlProcessPrivItem(envptr, node(it), &mask, ppCols);
  return mask;
}

// For ALL PRIVILEGES by an ordinary user: collects the columns on which query 840 finds rows for
// that user, replaces the item list with them and returns the bits that had at least one row.
int64_t ddlFindGrantorColPrivs(envblock* envptr, ddlGrant* pstGrant) {
  static constexpr int64_t kOrder[] = {ddPRIV_COL_SELECT, ddPRIV_COL_INSERT, ddPRIV_COL_UPDATE, ddPRIV_COL_REFERENCES};
  const ObjectInfo* o = pstGrant->pstObjectInfo;
  const int64_t tableId[2] = {o->lObjectId, o->lDbId};
  int64_t result = 0;
  ddlColPrivList* head = nullptr;
  ddlColPrivList** tail = &head;
  for (int64_t bit : kOrder) {
    int64_t table = o->lObjectId, grantee = sessionUser(envptr), colNo = 0;
    const char* letter = ddPrivBitMaskToString(bit);
    std::vector<int64_t> cols;
    QUERYH h = catRunQueryMultRows(envptr, 840, 3, integerT, &table, 8, integerT, &grantee, 8, characterT | 1, letter,
                                   1, integerT, &colNo, 8);
    while (h && catGetNextRow(envptr, h)) cols.push_back(colNo);
    // The column look-ups start only after the query has been read to its end, with the numbers
    // kept in cols, as each fetched row overwrites colNo. A number without a column still gets an
    // item, with an empty name.
    for (int64_t c : cols) {
      result |= bit;
      ddColumn* col = ddLookupColumnByNumber(envptr, tableId, c);
      *tail = newColItem(envptr, bit, col ? col->acName : "", c);
      tail = &(*tail)->next;
      if (col) caUnpin(envptr, col, false);
    }
  }
  pstGrant->pstColPrivList = head;
  return result;
}

// Returns the bits of the request the session's user may pass on, or 0 when it may not. A DBA and
// the creator are answered first, then the owner of the schema, and only then are the user's
// grantable bits gathered in G. It may fill or replace pstColPrivList on the way.
int64_t ddlConfirmGrantorPrivList(envblock* envptr, ddlGrant* pstGrant) {
  const ObjectInfo* o = pstGrant->pstObjectInfo;
  const int64_t k = idx(o->lObjType);
  const ddlPrivKind& kind = ddlPrivKinds[k];
  const int64_t M = pstGrant->PrivMask;
  const int64_t user = sessionUser(envptr);
  if (user < 0) return 0;
  if (pstGrant->pstColPrivList) ddlCompleteColumnInformation(envptr, pstGrant);
  if ((M & ddPRIV_OWNER) && k != ddlKIND_SCHEMA)
    refuseMessage(envptr, SQLSTATE_PRIVILEGE_NOT_PASSABLE, -91, "Specific privilege OWNER is valid only for schemas");
  ddPriv* dba = ddLookupPriv(envptr, semDBA, user, 0, 0);
  const bool isDba = (dba->lPrivMask & ddPRIV_DBA) != 0;
  const bool dbaGrantable = isDba && (dba->lGrantOpMask & ddPRIV_DBA);
  caUnpin(envptr, dba, false);
  // The result 1 is the DBA bit itself, so the caller can use it as the confirmed mask. Holding
  // DBA is not enough here; it must be held with grant option.
  if (M & ddPRIV_DBA) return dbaGrantable ? 1 : 0;
  // What the kind admits of the request; for ALL PRIVILEGES all of it but OWNER.
  auto admitted = [&] { return (M & ddPRIV_BLANK) ? kind.lAdmissible & ~ddPRIV_OWNER : M & kind.lAdmissible; };
  // A named privilege the kind does not admit drops out: EXECUTE alone on a table leaves 0, which
  // the caller refuses.
  if (isDba || o->lCreatorId == user) return admitted();
  const int64_t schemaId = k == ddlKIND_SCHEMA ? o->lObjectId : -1;
  int64_t G = 0;
  {
    int64_t sid = schemaId;
    if (sid < 0) {
      if (ddSchema* s = ddLookupSchemaByName(envptr, o->pszSchemaName)) {
        sid = s->lSchemaId;
        caUnpin(envptr, s, false);
      }
    }
    if (sid >= 0) {
      ddPriv* sp = ddLookupPriv(envptr, semSchemaObj, user, sid, 0);
      // Grantable privileges on the schema count for the objects in it: SELECT held on the schema
      // with grant option lets the user grant SELECT on its tables. The schema's owner passes for
      // everything admitted except OWNER.
      G = sp->lPrivMask & sp->lGrantOpMask;
      const bool owner = (G & ddPRIV_OWNER) != 0;
      caUnpin(envptr, sp, false);
      if (owner) return admitted() & ~ddPRIV_OWNER;
    }
  }
  if (k != ddlKIND_SCHEMA) G |= grantableOf(envptr, kind.lPrivObjType, user, o->lObjectId, 0);
  if (k == ddlKIND_TABLE) {
    for (const ddlColPrivList* c = pstGrant->pstColPrivList; c; c = c->next) {
      const int64_t tablePriv = tablePrivOfColumnBit(c->lColPrivType);
      // With grantable SELECT on the table, SELECT (A, B) is confirmed for both columns without
      // reading a column object. Otherwise each column is checked by itself, and one failure
      // refuses the whole statement.
      if (tablePriv && (G & tablePriv)) {
        G |= c->lColPrivType;
        continue;
      }
      ddPriv* cp = ddLookupPriv(envptr, semColumnObj, user, o->lObjectId, c->lColNumber);
      const bool ok = (cp->lPrivMask & c->lColPrivType) && cp->lGrantOpMask != 0;
      caUnpin(envptr, cp, false);
      if (!ok) {
        diagAddCond(envptr, SQLSTATE_BAD_PRIVILEGE, diagObjectTypes::Column, o->lObjectId, c->pszColName,
                    o->pszSchemaName, -1, nullptr);
        excRaiseError(envptr, -91, "User doesn't have appropriate privileges to grant one or more columns");
      }
      G |= c->lColPrivType;
    }
  }
  int64_t request = M;
  if (M & ddPRIV_BLANK) {
    if (k == ddlKIND_TABLE) G |= ddlFindGrantorColPrivs(envptr, pstGrant);
    // ALL PRIVILEGES asks for exactly what was found, so the test below cannot fail for it; it
    // grants less instead. A user with nothing grantable gets 0 and is refused by the caller. A
    // named request must be covered in full.
    request = G;
  }
  // A schema's grantable bits can hold what the kind does not admit (EXECUTE
  // on a table): never written for it.
  return (request & ~G) == 0 ? request & kind.lAdmissible : 0;
}

int64_t ddlGrantPriv(envblock* envptr, memChunkSource* Chunkmgr) {
  const int64_t* root = statementRoot(envptr, Chunkmgr, kTagGrant);
  ddlGrant grant{};
  ddlCheckGrantSemantic(envptr, root, &grant);
  ddlExecuteGrant(envptr, &grant);
  return 1;
}

// Tells whether the revokee has passed the privilege on: lAuthId is bound as the grantor, and the
// rows it granted are counted. REVOKE RESTRICT must not go ahead while there are some.
bool CheckDerivedPriv(envblock* envptr, int64_t lObjType, int64_t lObjId, int64_t lAuthId, int64_t lPriv) {
  const int64_t k = idx(lObjType);
  int64_t grantor = lAuthId, obj = lObjId, n = 0;
  if (k == ddlKIND_DBA) {
    catRunQuery(envptr, 1870, 1, integerT, &grantor, 8, 1, integerT, &n, 8);
    return n > 0;
  }
  const char* letter = ddPrivBitMaskToString(lPriv);
  auto count = [&](int64_t query) {
    int64_t c = 0;
    catRunQuery(envptr, query, 3, characterT | 1, letter, integerT, &grantor, 8, integerT, &obj, 8, 1, integerT, &c, 8);
    return c;
  };
  // Table and column rows are counted separately and added, so no table rows and two column rows
  // still make the answer true.
  if (k == ddlKIND_TABLE) n = count(5450) + count(860);
  else if (isRoutineKind(k)) n = count(4270);
  else if (k == ddlKIND_SCHEMA) n = count(4870);
  else if (k == ddlKIND_DOMAIN) n = count(2260);
  return n > 0;
}

// Narrows the request to the bits that can be revoked, or raises. The revoker must have the right
// to grant them, no revokee may have passed them on, and the revokees must hold them. A result
// below 1 means the revoker lacks the right; the caller raises for that.
int64_t ddlConfirmRevoke(envblock* envptr, ddlRevoke* pstRevoke) {
  ddlGrant grant{pstRevoke->pstAuth, pstRevoke->pstObjectInfo, pstRevoke->pstColPrivList, "N", pstRevoke->PrivMask};
  const int64_t confirmed = ddlConfirmGrantorPrivList(envptr, &grant);
  if (confirmed < 1) return confirmed;
  // The confirmation worked on a copy of the request, and for ALL PRIVILEGES it may have put a new
  // column list there. Without copying it back the execute step would miss those columns.
  pstRevoke->pstColPrivList = grant.pstColPrivList;
  const ObjectInfo* o = pstRevoke->pstObjectInfo;
  const bool all = (pstRevoke->PrivMask & ddPRIV_BLANK) != 0;
  if (all && idx(o->lObjType) == ddlKIND_TABLE && !pstRevoke->pstColPrivList)
    allColumnItems(envptr, pstRevoke, confirmed);
  int64_t revoked = 0;
  for (int64_t bit = 0x1; bit <= kLastRevokeBit; bit <<= 1) {
    if (!(confirmed & bit)) continue;
    for (const ddlAuthList* a = pstRevoke->pstAuth; a; a = a->next) {
      // This comes before the holding test and covers every confirmed bit. Under ALL PRIVILEGES
      // one privilege passed on by one grantee therefore stops the whole statement.
      if (pstRevoke->iRevokeBehavoir != kCascade && CheckDerivedPriv(envptr, o->lObjType, o->lObjectId, a->lAuthId, bit))
        refuseOnObject(envptr, SQLSTATE_PRIVILEGES_PASSED_ON, o, -91,
                       "REVOKE RESTRICT cannot be done. One or more privileges have been delegated to another user(s)",
                       true);
      // A named privilege must be held by every grantee listed, while ALL PRIVILEGES skips what is
      // missing. If A holds SELECT and B does not, ALL keeps the bit because of A, and a named
      // SELECT is refused because of B.
      if (revokeeHolds(envptr, pstRevoke, a->lAuthId, bit))
        revoked |= bit;
      else if (!all)
        refuseOnObject(envptr, SQLSTATE_PRIVILEGE_NOT_PASSABLE, o, -280, "Unexistent privilege can't be revoked ",
                       false);
    }
  }
  // Reached with nothing found only under ALL PRIVILEGES, when no grantee holds any confirmed bit.
  if (!revoked)
    refuseOnObject(envptr, SQLSTATE_PRIVILEGE_NOT_PASSABLE, o, -280, "Unexistent privilege can't be revoked ", false);
  return revoked;
}

void ddlCheckRevokeSemantic(envblock* envptr, const int64_t* root, ddlRevoke* pstRevoke) {
  // Anything but an explicit CASCADE counts as RESTRICT. CASCADE is refused next, before names are
  // looked up.
  pstRevoke->iRevokeBehavoir = root[3] == kCascade ? kCascade : kRestrict;
  if (pstRevoke->iRevokeBehavoir == kCascade)
    refuseMessage(envptr, SQLSTATE_NOT_SUPPORTED, -91, " REVOKE CASCADE is not supported in current version. ");
  pstRevoke->pstAuth = ddlCheckAuthorizationsList(envptr, root[2] ? node(root[2]) : nullptr, "REVOKE");
  pstRevoke->PrivMask = ddlExtractAndCheckPrivList(envptr, node(root[1]), &pstRevoke->pstColPrivList);
  if (pstRevoke->PrivMask == 0)
    refuseMessage(envptr, SQLSTATE_NO_PRIVILEGE_NAMED, -91, "  Invalid privileges list for REVOKE");
  pstRevoke->pstObjectInfo = static_cast<ObjectInfo*>(hpAlloc(envptr, x_CallHeap, sizeof(ObjectInfo)));
  if (pstRevoke->PrivMask & ddPRIV_DBA) {
    *pstRevoke->pstObjectInfo = ObjectInfo{};
    pstRevoke->pstObjectInfo->lObjType = kTagDba;
  } else {
    ddlFetchObjectInfo(envptr, pstRevoke->pstObjectInfo, root, false);
  }
  const int64_t confirmed = ddlConfirmRevoke(envptr, pstRevoke);
  if (confirmed < 1)
    refuseOnObject(envptr, SQLSTATE_BAD_PRIVILEGE, pstRevoke->pstObjectInfo, -91,
                   "User doesn't have all appropriate privileges for REVOKE ", false);
  // ddlConfirmRevoke returns privilege bits only, so the GRANT OPTION FOR flag is added again from
  // the old mask; without it the execute step would delete the rows instead of only taking away
  // the grant option.
  pstRevoke->PrivMask = confirmed | (pstRevoke->PrivMask & ddPRIV_GRANT_OPTION);
}

// Changes the rows for each confirmed bit and each grantee. With GRANT OPTION FOR the rows stay
// and lose their grant option, otherwise they are deleted; each kind has one query number for
// either case. It relies on ddlCheckRevokeSemantic having checked everything.
void ddlExecuteRevoke(envblock* envptr, const ddlRevoke* pstRevoke) {
  const ObjectInfo* o = pstRevoke->pstObjectInfo;
  const int64_t k = idx(o->lObjType);
  const bool option = (pstRevoke->PrivMask & ddPRIV_GRANT_OPTION) != 0;
  const char* what = option ? "Grant Option " : "Privilege ";
  // A DBA or the creator takes back every grantor's rows; anyone else only
  // the rows it granted itself.
  const bool anyGrantor = revokerMatchesAll(envptr, o);
  const bool trace = tracing();
  for (int64_t bit = 0x1; bit <= kLastRevokeBit; bit <<= 1) {
    // The grant option bit shares the mask with the privileges but only says how to revoke them,
    // so it gets no row change of its own.
    if (!(pstRevoke->PrivMask & bit) || bit == ddPRIV_GRANT_OPTION) continue;
    const char* letter = ddPrivBitMaskToString(bit);
    if (trace) XTracePrintf(envptr, "\n\tPrivilege:[%s]", letter);
    for (const ddlAuthList* a = pstRevoke->pstAuth; a; a = a->next) {
      int64_t grantee = a->lAuthId;
      if (trace) XTracePrintf(envptr, "\n\tAuth name:[%s] Id[%ld]", a->pszAuthName, static_cast<long>(grantee));
      if (k == ddlKIND_TABLE && (bit & ddPRIV_COL_MASK)) {
        for (const ddlColPrivList* c = pstRevoke->pstColPrivList; c; c = c->next) {
          if (c->lColPrivType != bit) continue;
          int64_t table = o->lObjectId, colNo = c->lColNumber, grantor = sessionUser(envptr);
          // The numbering follows changeRows, with 5 added when only the revoker's own rows may
          // go: GRANT OPTION FOR by an ordinary user runs 905, a plain REVOKE by a DBA 810.
          const int64_t query = option ? 900 : 810;
          if (anyGrantor)
            catRunQuery(envptr, query, 4, characterT | 1, letter, integerT, &grantee, 8, integerT, &table, 8, integerT,
                        &colNo, 8);
          else
            catRunQuery(envptr, query + 5, 5, characterT | 1, letter, integerT, &grantee, 8, integerT, &table, 8,
                        integerT, &colNo, 8, integerT, &grantor, 8);
          if (trace)
            XTracePrintf(envptr, "\n\t\tTableId[%ld]\tColumn Name[%s] ColNo[%ld] \t ", static_cast<long>(table),
                         c->pszColName, static_cast<long>(colNo));
        }
      } else if (k == ddlKIND_TABLE) {
        changeRows(envptr, option ? 5480 : 5400, anyGrantor, letter, grantee, o->lObjectId);
        if (trace) XTracePrintf(envptr, "TableId[%ld] %s %s\n", static_cast<long>(o->lObjectId), what, letter);
      } else if (isRoutineKind(k)) {
        changeRows(envptr, option ? 4300 : 4230, anyGrantor, letter, grantee, o->lObjectId);
        if (trace) XTracePrintf(envptr, "RoutineId[%ld]\n", static_cast<long>(o->lObjectId));
      } else if (k == ddlKIND_SCHEMA) {
        changeRows(envptr, option ? 4900 : 4820, anyGrantor, letter, grantee, o->lObjectId);
        if (trace) XTracePrintf(envptr, "SchemaId[%ld]\n", static_cast<long>(o->lObjectId));
      } else if (k == ddlKIND_DOMAIN) {
        changeRows(envptr, option ? 2290 : 2230, anyGrantor, letter, grantee, o->lObjectId);
        if (trace) XTracePrintf(envptr, "DomainId[%ld]\n", static_cast<long>(o->lObjectId));
      } else if (k == ddlKIND_DBA) {
        // Revoking DBA needs DBA with grant option: every grantor's row goes.
        catRunQuery(envptr, option ? 1850 : 1800, 1, integerT, &grantee, 8);
        if (trace) XTracePrintf(envptr, "\n\t\t DBA %s from [%s] is revoked", what, a->pszAuthName);
      } else {
        refuseOnObject(envptr, SQLSTATE_NO_PRIVILEGE_OBJECT, o, -280, "Unknown object for REVOKE ", false);
      }
    }
  }
  // Comes after all row changes, because the checks before them have read the revokees' old masks
  // into the cache.
  dropRevokeeObjects(envptr, pstRevoke);
}

// Returns 1 or raises. The record starts zeroed, so the item list is empty and the mask 0 until
// the check fills them; the execute step may run only after the check has returned.
int64_t ddlRevokePriv(envblock* envptr, memChunkSource* Chunkmgr) {
  const int64_t* root = statementRoot(envptr, Chunkmgr, kTagRevoke);
  ddlRevoke revoke{};
  ddlCheckRevokeSemantic(envptr, root, &revoke);
  ddlExecuteRevoke(envptr, &revoke);
  return 1;
}
