// Building the keys of a table description: engine key, constraint rows,
// the dictionary objects they make stale; the name of a join index.
#include "server/jastrel/ddl/cons/ddlcons.h"

#include <cstdio>
#include <cstring>

#include "server/jastrel/cat/cat.h"
#include "server/jastrel/ddl/cons/ddlconsutil.h"
#include "server/jastrel/dd/dd.h"
#include "server/jastrel/dd/ddservices.h"
#include "server/jastrel/util/corvane/corvane.h"
#include "server/jastrel/util/except.h"
#include "server/jastrel/util/heap.h"
#include "server/jastrel/util/diagmng.h"
#include "server/jastrel/util/xstring.h"
#include "server/jastrel/util/xtrace.h"

namespace {

constexpr int64_t kConsColInsert = 1260;
constexpr int64_t kFkInsert = 2820;
constexpr int64_t kConstraintInsert = 1430, kConstraintOfTable = 1500, kPlanDependency = 3240;
constexpr ARG kUniqueKey = 81, kPrimaryKey = 82, kForeignKey = 83;
constexpr ARG kCheckedAtOnce = 85, kDeferrable = 86;
constexpr ARG kEnable = 92, kImmediate = 98;
constexpr ARG kJoinIndexOfKey = 343;
constexpr ARG kAttributeList = 0x110;

// A pair list on the call heap, freed when the key exists (or the build fails).
struct Pairs {
  envblock* env;
  RPAIRS* p;
  Pairs(envblock* e, int64_t n) : env(e) {
    p = static_cast<RPAIRS*>(hpAlloc(e, x_CallHeap, static_cast<int64_t>(rpairs_size(static_cast<ARG>(n)))));
    memset(p, 0, rpairs_size(static_cast<ARG>(n)));
    p->argc = static_cast<ARG>(n);
    p->what = kAttributeList;
  }
  ~Pairs() { release(); }
  Pairs(const Pairs&) = delete;
  Pairs& operator=(const Pairs&) = delete;
  // May be called more than once: the pointer is cleared, so the destructor does nothing after an
  // early release.
  void release() {
    if (p) hpFree(env, x_CallHeap, p);
    p = nullptr;
  }
};

// Gives the engine attribute id of a column number; tableKey is the pair of table id and location.
// The id is copied out before caUnpin, because the cached descriptor must not be read once its pin
// is gone.
int64_t attributeOf(envblock* env, const int64_t* tableKey, int64_t colNo) {
  ddColumn* c = ddLookupColumnByNumber(env, tableKey, colNo);
  XASSERT(c != nullptr);
  const int64_t aid = c->lAid;
  caUnpin(env, c, false);
  return aid;
}

// Runs f once the engine key exists: an error of the error kind removes the
// key and goes on, unless drop says to swallow it.
template <class F>
void afterKey(envblock* env, KID key, bool drop, F&& f) {
  excStatus_t st;
  excTry(
      env->exceptions, st, [&] { f(); },
      [&](excStatus_t& s) {
        // Other kinds of exception pass on with the key left in place. Clearing peType below marks
        // the error as dealt with, so it goes no further.
        if (s.peType->eType != excERROR) return;
        al_rel_remove(env, key, REL_REMOVE_KEY);
        if (drop) s.peType = nullptr;
      },
      excNoFinally);
}

void insertColumns(envblock* env, int64_t consId, int64_t tableId, const ddlKeyDesc* keys, int64_t n) {
  for (int64_t i = 0; i < n; i++) {
    int64_t colNo = keys[i].shColid, seq = keys[i].shSeqNo;
    catRunQuery(env, kConsColInsert, 4, integerT, &consId, 8, integerT, &tableId, 8, integerT, &colNo, 8, integerT,
                &seq, 8);
  }
}

// System tables have their column lists in x_DDCache, others in the cache of env, which may be
// null; then there is nothing to delete. The cache key is 16 bytes, table id and location.
void deleteColumnList(envblock* env, const int64_t* tableKey) {
  CACHEID cache = ddUp().IsTableSystem(env, tableKey[0], tableKey[1]) ? x_DDCache : env->pDDCache;
  if (cache) caDelete(env, cache, 2 * sizeof(int64_t), tableKey, ddCOLUMNSOFTABLE_OBJ);
}

int64_t currentUser(envblock* env) { return env->xactive ? env->xactive->userID : 0; }

// Serves unique and primary keys alike: pszType "PK" selects the primary key, anything else a
// unique key. The engine key comes first because its number goes into the constraint row, and from
// then on afterKey guards the remaining steps.
void ddlUniqueConstraint(envblock* env, const ddlKeyDesc* pstKeyDesc, int64_t sNumKeys, const char* pszType,
                         const char* pszName, ddlTabDesc* pstTabDesc, ddlUniqKeyDesc* /*pstUkeyDesc*/) {
  const int64_t tableKey[2] = {pstTabDesc->TableId, ddlCurrentLocation(env)};
  deleteColumnList(env, tableKey);
  Pairs pairs(env, sNumKeys);
  for (int64_t i = 0; i < sNumKeys; i++) {
    const auto aid = static_cast<EID>(attributeOf(env, tableKey, pstKeyDesc[i].shColid));
    // A unique key has no second table, so each attribute is paired with itself; a foreign key
    // puts the referenced column in fst and its own in snd.
    pairs.p->pairs[i].fst = aid;
    pairs.p->pairs[i].snd = aid;
  }
  const KID key = al_rel_create_key(env, pairs.p, strcmp(pszType, "PK") == 0 ? kPrimaryKey : kUniqueKey,
                                    kCheckedAtOnce, kDeferrable, 0, 0);
  afterKey(env, key, (env->lFlagsMask & ddlCATALOG_BUILD) != 0, [&] {
    al_rel_set_key(env, key, kEnable, kImmediate);
    pairs.release();
    const int64_t consId = utlCorObid(env, "CONSTRAINTID", "SYSTEM");
    ddlInsertConstraints(env, pszName, pszType, consId, pstTabDesc->SchemaId, pstTabDesc->pszTableName,
                         pstTabDesc->TableId, currentUser(env), static_cast<int64_t>(key));
    insertColumns(env, consId, pstTabDesc->TableId, pstKeyDesc, sNumKeys);
    // attributeOf may have brought the list back into the cache since the deletion at the top, so
    // it is dropped again now that the key exists.
    deleteColumnList(env, tableKey);
  });
}

// Engine code for a referential action letter: OnUpd 'C' with OnDel 'N' is passed as 89 and 90.
// Any other letter gives 0, the value unique keys pass too.
ARG actionCode(char letter) {
  switch (letter) {
    case 'R': return 88;
    case 'C': return 89;
    case 'N': return 90;
    case 'D': return 91;
    default: return 0;
  }
}

// Builds one foreign key. The referenced columns come as a linked list of names, the referencing
// ones as an array; both are walked in step, so they must be in the same order, and a name list
// shorter than shNkeys fails the assertion.
void ddlPopulConsTabs(envblock* env, ddlTabDesc* pstTabDesc, ddlForeignDesc* fk) {
  const int64_t loc = ddlCurrentLocation(env);
  // A ptabid of 0 means the table refers to itself. The id is stored back because
  // ddlBuildCorFkCons uses it afterwards for its cache key.
  if (fk->ptabid == 0) fk->ptabid = pstTabDesc->TableId;
  const int64_t tableKey[2] = {pstTabDesc->TableId, loc};
  const int64_t refKey[2] = {fk->ptabid, loc};
  Pairs pairs(env, fk->shNkeys);
  const ddlColName* name = fk->pstUKey;
  for (int64_t i = 0; i < fk->shNkeys; i++) {
    XASSERT(name != nullptr);
    char buf[129];
    snprintf(buf, sizeof buf, "%s", name->pszColName);
    ddColumn* ref = ddLookupColumnByName(env, refKey, buf);
    XASSERT(ref != nullptr);
    pairs.p->pairs[i].fst = static_cast<EID>(ref->lAid);
    caUnpin(env, ref, false);
    pairs.p->pairs[i].snd = static_cast<EID>(attributeOf(env, tableKey, fk->pstFkeys[i].shColid));
    name = name->next;
  }
  const KID key = al_rel_create_key(env, pairs.p, kForeignKey, kCheckedAtOnce, kDeferrable, actionCode(fk->OnUpd),
                                    actionCode(fk->OnDel));
  afterKey(env, key, false, [&] {
    al_rel_set_key(env, key, kEnable, kImmediate);
    pairs.release();
    fk->ConstraintId = utlCorObid(env, "CONSTRAINTID", "SYSTEM");
    ddlInsertConstraints(env, fk->pszFkeyName, "FK", fk->ConstraintId, pstTabDesc->SchemaId,
                         pstTabDesc->pszTableName, pstTabDesc->TableId, currentUser(env), static_cast<int64_t>(key));
    // The table's own keys exist only now.
    if (fk->ptabid == pstTabDesc->TableId) ddlCheckParentConstraint(env, fk);
    // The join index number is asked for by way of the key, so this has to follow
    // al_rel_create_key.
    auto join = static_cast<int64_t>(al_rel_ndx_info(env, key, kJoinIndexOfKey));
    int64_t consId = fk->ConstraintId, refId = fk->PConstrId, none = -1;
    char upd[2] = {fk->OnUpd, '\0'}, del[2] = {fk->OnDel, '\0'};
    catRunQuery(env, kFkInsert, 7, integerT, &consId, 8, integerT, &refId, 8, characterT | 1, upd, characterT | 1,
                del, integerT, &none, 8, integerT, &none, 8, integerT, &join, 8);
    insertColumns(env, consId, pstTabDesc->TableId, fk->pstFkeys, fk->shNkeys);
    if ((xTraceLevel & XTRC_INFO) && !PCI_Enabled) {
      char indexName[129];
      ddlLookupIndexName(env, indexName, join);
      XTracePrintf(env, "JoinIndex ForeignKey Name: %s\n", indexName);
    }
  });
}

}  // namespace

void ddlInsertConstraints(envblock* env, const char* pszConstrName, const char* pszConstrType, int64_t ConstrId,
                          int64_t SchemaId, const char* pszName, int64_t TableId, int64_t creator, int64_t QepId) {
  char name[129];
  ddlCatalogName(name, pszConstrName ? pszConstrName : "");
  StringUpper(name);
  char type[3] = {};
  strncpy(type, pszConstrType, 2);
  const bool notNull = strcmp(type, "NN") == 0;
  excStatus_t st;
  excTry(
      env->exceptions, st,
      [&] {
        // Names are checked per table: the query gets TableId and the upper-cased name, and a
        // nonzero result means the name is taken. The check sits inside excTry so that a refused
        // NN constraint also loses its engine key.
        char found[129] = {};
        if (catRunQuery(env, kConstraintOfTable, 2, integerT, &TableId, 8,
                        varcharT | static_cast<WdbDataType>(strlen(name)), name, 1, varcharT | 128, found) != 0) {
          diagAddCond(env, SQLSTATE_DUPLICATE_CONSTRAINT, 10, TableId, pszName, nullptr, -1, nullptr);
          excRaiseError(env, -18, "Duplicate constraint name");
        }
        catRunQuery(env, kConstraintInsert, 7, varcharT | static_cast<WdbDataType>(strlen(name)), name,
                    characterT | 2, type, integerT, &ConstrId, 8, integerT, &SchemaId, 8, integerT, &TableId, 8,
                    integerT, &QepId, 8, integerT, &creator, 8);
        // Only a check constraint with a positive QepId gets a row linking that number to the
        // constraint.
        if (strcmp(type, "CK") == 0 && QepId > 0)
          catRunQuery(env, kPlanDependency, 2, integerT, &QepId, 8, integerT, &ConstrId, 8);
      },
      [&](excStatus_t& s) {
        // Only NN is cleaned up here. Errors of UK, PK and FK go on to afterKey in the builders
        // above, which removes the key; doing it here as well would remove it twice.
        if (!notNull || !s.peType || s.peType->eType != excERROR) return;
        al_rel_remove(env, static_cast<EID>(QepId), REL_REMOVE_KEY);
        // Outside a catalog build the error still reaches the caller, after the key is gone.
        if ((env->lFlagsMask & ddlCATALOG_BUILD) == 0) return;
        if ((xTraceLevel & XTRC_INFO) && !PCI_Enabled)
          XTracePrintf(env, "catalog build: constraint %s of %s not inserted: %s\n", name, pszName ? pszName : "",
                       s.peType->acMessage);
        s.peType = nullptr;
      },
      excNoFinally);
}

int64_t ddlCurrentLocation(envblock* env) { return env->curdb >= 0 ? x_dbdesc[env->curdb].LocId : 0; }

// Has to run before ddlBuildCorFkCons when a foreign key refers to its own table, since the parent
// check then needs the keys built here.
void ddlBldUnqConstraints(envblock* env, ddlTabDesc* pstTabDesc) {
  for (ddlUniqKeyDesc* u = pstTabDesc->pstUkeyDesc; u; u = u->next)
    ddlUniqueConstraint(env, u->pstUkeys, u->shNkeys, "UK", u->pszUKeyName, pstTabDesc, u);
  if (pstTabDesc->pstPkeys)
    ddlUniqueConstraint(env, pstTabDesc->pstPkeys, pstTabDesc->shNpkeys, "PK", pstTabDesc->pszPKeyName, pstTabDesc,
                        nullptr);
}

void ddlBuildCorFkCons(envblock* env, ddlTabDesc* pstTabDesc) {
  // The caller's sysman is put back by the finally step on success and on error alike. With no
  // handler, an error ends the loop and goes on to the caller.
  const int64_t savedSysman = env->sysman;
  excStatus_t st;
  excTry(
      env->exceptions, st,
      [&] {
        env->sysman = 1;
        const int64_t loc = ddlCurrentLocation(env);
        for (ddlForeignDesc* fk = pstTabDesc->pstFkeyDesc; fk; fk = fk->next) {
          ddlPopulConsTabs(env, pstTabDesc, fk);
          const int64_t child[2] = {pstTabDesc->TableId, loc};
          const int64_t parent[2] = {fk->ptabid, loc};
          // Comes after ddlPopulConsTabs, which has filled in a zero ptabid. For a self reference
          // both keys are equal and only the object kind tells the two entries apart.
          caDelete(env, env->pDDCache, sizeof child, child, ddCONSTRAINT_RICHILD_OBJ);
          caDelete(env, env->pDDCache, sizeof parent, parent, ddCONSTRAINT_RIPARENT_OBJ);
        }
      },
      excNoHandler, [&](excStatus_t&) { env->sysman = savedSysman; });
}
