// SELECT DOMAIN VALUES, COUNT, MIN and MAX: the domain and the user's right
// to use it checked, then a one-column block over a pseudo table.
#include <cctype>
#include <cstring>

#include "server/jastrel/dd/dd.h"
#include "server/jastrel/ddl/coldefault.h"
#include "server/jastrel/sem/analysis/seman.h"
#include "server/jastrel/sem/analysis/semqueryint.h"
#include "server/jastrel/sem/tree/semtags.h"
#include "server/jastrel/util/cache.h"
#include "server/jastrel/util/corvane/corvane.h"
#include "server/jastrel/util/except.h"
#include "server/jastrel/util/diagmng.h"

namespace {

constexpr XLONG kValues = 1121, kCount = 1102, kMin = 1104, kMax = 1103;
constexpr int64_t kStringDomainLength = 4056;

// Works in place and accepts null. The cast to unsigned char is needed because toupper is
// undefined for negative values other than EOF.
void upper(char* s) {
  for (; s && *s; ++s) *s = static_cast<char>(toupper(static_cast<unsigned char>(*s)));
}

// Either bit is enough; an alsoBit of 0 leaves USAGE as the only one that counts. The privilege
// entry is unpinned before the answer is returned, and a missing entry means no.
bool holdsUsage(envblock* env, int64_t type, int64_t auth, int64_t object, int64_t alsoBit) {
  ddPriv* p = ddLookupPriv(env, type, auth, object, 0);
  if (!p) return false;
  const bool usage = (p->lPrivMask & (ddPRIV_USAGE | alsoBit)) != 0;
  caUnpin(env, p, false);
  return usage;
}

}  // namespace

// Resolves the domain, derives its engine type, checks the right to use it and then builds the
// query tree directly, without a parsed SELECT behind it. Failures leave through excJump, so a
// returned pointer is a complete block.
XLONG* semDomainQuery(envblock* envptr, XLONG* pcRoot, semTreeInfo* pstSemanticTree, int64_t sysman) {
  const XLONG* item = semParseWord(pcRoot, 1);
  XLONG* nameNode = semParseWord(pcRoot, 2);
  auto* domName = const_cast<char*>(semParseText(nameNode, table_name_rpszTableName));
  auto* schemaName = const_cast<char*>(semParseText(nameNode, table_name_rpszAuthId));
  auto* dbName = const_cast<char*>(semParseText(nameNode, table_name_rpszLocationName));
  char currentDb[sizeof x_dbdesc[0].acLocationName];
  if (!dbName && envptr->curdb >= 0) {
    // The location name is copied because upper() below writes in place and must not alter the
    // shared database table. Without a current database dbName stays null, which upper() accepts.
    memcpy(currentDb, x_dbdesc[envptr->curdb].acLocationName, sizeof currentDb);
    dbName = currentDb;
  }
  char currentSchema[sizeof envptr->xactive->achCurrentSqlid] = {};
  if (!schemaName) {
    if (envptr->xactive) memcpy(currentSchema, envptr->xactive->achCurrentSqlid, sizeof currentSchema);
    schemaName = currentSchema;
  }
  upper(dbName);
  upper(schemaName);
  upper(domName);

  ddDomain* d = ddLookupDomainByName(envptr, dbName, schemaName, domName);
  if (!d) {
    diagAddCond(envptr, SQLSTATE_NO_SUCH_DOMAIN, 5, -1, domName, schemaName, -1, nullptr);
    excJump(envptr->exceptions, excError(envptr, -280, "Domain does not exist"));
  }
  int64_t domId = 0, schemaId = 0, creator = 0;
  WdbDataType type = undeterminedT;
  excStatus_t st{};
  // The domain stays pinned while it is read. Its identifiers are copied to locals because the
  // cleanup unpins it, and d must not be used after this call.
  excTry(
      envptr->exceptions, st,
      [&] {
        // The extra zero byte ends the text even when the type name fills its whole field.
        char dataType[sizeof d->acDataType + 1] = {};
        memcpy(dataType, d->acDataType, sizeof d->acDataType);
        if (strcasecmp(dataType, "BLOB") == 0) {
          static const char kText[] = "Query of BLOB domain is not supported";
          diagAddCond(envptr, SQLSTATE_NOT_SUPPORTED, 6, -1, nullptr, nullptr, -1, kText);
          excJump(envptr->exceptions, excError(envptr, -64, kText));
        }
        ddlColDesc desc{};
        // The comparison covers seven characters, so every domain name that starts with _STRING
        // gets the fixed length instead of its stored one.
        desc.shLen = strncmp(d->pszName, "_STRING", 7) == 0 ? kStringDomainLength : d->sLength;
        desc.shScale = d->sScale;
        int64_t number = ddlGetInternalType(envptr, dataType, desc.shLen, &desc, "");
        // A type number 3 with a scale is turned into number 8 with length 0; with scale 2 the
        // packed length below becomes 0 * 256 + 2 = 2.
        if (number == 3 && desc.shScale != 0) {
          number = 8;
          desc.shLen = 0;
        }
        // For number 8 the length and scale share one value: length 10 and scale 2 give 10 * 256 +
        // 2 = 2562. Other types pass their plain length.
        const int64_t len = number == 8 ? (desc.shLen & 0xff) * 256 + desc.shScale : desc.shLen;
        type = utlUserToEngType(envptr, number, len);
        domId = d->DomId;
        schemaId = d->lSchemaId;
        creator = d->lCreatorId;
      },
      excNoHandler, [&](excStatus_t&) { caUnpin(envptr, d, false); });

  // The caller's value has to be in force for the privilege check; it is replaced by 1 only after
  // the check has passed, and is still 1 on return.
  envptr->sysman = sysman;
  const int64_t user = envptr->xactive ? envptr->xactive->userID : 0;  // none: PUBLIC alone
  if (envptr->secuoff == 0 && envptr->sysman == 0 && user != creator) {
    // Rights are tried from the schema to the domain, each for PUBLIC (user 0) and then for the
    // user. Owning the schema is enough, whereas on the domain itself only USAGE counts.
    const bool usage = holdsUsage(envptr, semSchemaObj, 0, schemaId, ddPRIV_OWNER) ||
                       holdsUsage(envptr, semSchemaObj, user, schemaId, ddPRIV_OWNER) ||
                       holdsUsage(envptr, semDomainObj, 0, domId, 0) ||
                       holdsUsage(envptr, semDomainObj, user, domId, 0);
    if (!usage) {
      diagAddCond(envptr, SQLSTATE_BAD_PRIVILEGE, 5, 0, domName, schemaName, -1, nullptr);
      excJump(envptr->exceptions, excError(envptr, -91, "User does not have usage privilege"));
    }
  }
  envptr->sysman = 1;

  MOB Mob = pstSemanticTree->Mob;
  auto* q = static_cast<XLONG*>(mobAlloc(envptr, Mob, semQUERY_Size * 8));
  // Links and counters that are not set below must read as zero, so both nodes are cleared after
  // allocation.
  memset(q, 0, semQUERY_Size * 8);
  q[semQUERY_tag] = semTAG_QUERY;
  q[semQUERY_qsn] = -1;
  pstSemanticTree->pcRoot = reinterpret_cast<char*>(q);
  pstSemanticTree->ePtrType = semRelativePtr;
  auto* t = static_cast<XLONG*>(mobAlloc(envptr, Mob, semTABLE_Size * 8));
  memset(t, 0, semTABLE_Size * 8);
  t[semTABLE_tag] = 9;
  t[semTABLE_type] = 'B';
  semSetLink(t, semTABLE_rpszTableName, semCopyText(envptr, Mob, "_$"));
  semSetLink(t, semTABLE_rpszAuthId, semCopyText(envptr, Mob, "_$"));
  // The pseudo table is the only one, so it is both the first and the last entry of the From list
  // and of the table list.
  for (XLONG w : {semQUERY_rpFrom, semQUERY_rpLastTableOfBlock, semQUERY_rpTableList, semQUERY_rpTableListEnd})
    semSetLink(q, w, t);
  // One table number is in use, and it is 0 from the clearing above; the column is entered under
  // the same 0 below.
  q[semQUERY_nTins] = 1;
  q[semQUERY_nTinsBlock] = 1;

  const XLONG op = item[0];
  int64_t count = 0;
  // A count is taken for MIN and MAX only. Without one, or with a constant of another type, it
  // stays 0.
  if (const XLONG* n = semParseWord(item, 1); n && (op == kMin || op == kMax)) {
    if (n[semPCON_type] == integerT) {
      count = n[semPCON_value];
    } else if (n[semPCON_type] == smallintT) {
      int16_t v;
      // A smallint occupies the first two bytes of the value word, so those bytes are copied
      // instead of reading the whole word.
      memcpy(&v, &n[semPCON_value], sizeof v);
      count = v;
    }
  }
  const WdbDataType result = op == kCount ? unsignedT : type;
  const char* name = op == kCount ? "COUNT" : op == kMax ? "MAX" : op == kMin ? "MIN" : "VALUE";
  XASSERT(op == kCount || op == kMax || op == kMin || op == kValues);

  // The descriptor is made by hand and passed along, so semPutColumnInCSL never looks for the key
  // {0, 0} in the dictionary.
  ddColumn col{};
  col.lDomainId = domId;
  col.stype = result;
  col.sFlags = 0x80;
  col.TableId[0] = 1;
  strncpy(col.acName, name, sizeof col.acName - 1);
  const int64_t key[2] = {0, 0};
  semResult_t r{};
  semPutColumnInCSL(envptr, key, 0, name, nullptr, q, 0x880, Mob, &col, &r);
  XLONG* p = semBuildProjNode(envptr, &r, name, Mob, nullptr, result);
  // COUNT yields a number, not a value of the queried domain, so its projection gets the domain of
  // the unsigned type.
  if (op == kCount) p[semPROJNODE_domain] = static_cast<XLONG>(utlGetDomainId(envptr, unsignedT));
  semSetLink(q, semQUERY_rpProj, p);
  q[semQUERY_nProjFields] = 1;
  // In a domain query two fields carry other contents: quantifier holds the operator code, and
  // nOuterRefDepth holds the MIN or MAX count rather than a nesting depth.
  q[semQUERY_quantifier] = op;
  q[semQUERY_nOuterRefDepth] = count;
  return q;
}
