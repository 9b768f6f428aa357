// DROP and REFRESH MATERIALIZED JOIN, and what CREATE does below the
// optimizer: the names and catalog rows, the walk turning the plan's merge
// joins into the engine's join condition, the index build.
#include "server/jastrel/ddl/cons/ddlmatjoin.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "server/jastrel/cat/cat.h"
#include "server/jastrel/cost/pm/predmgr.h"
#include "server/jastrel/ddl/cons/ddlcons.h"
#include "server/jastrel/ddl/routine/prschunk.h"
#include "server/jastrel/ddl/table/ddltable.h"
#include "server/jastrel/opt/gen/genemit.h"
#include "server/jastrel/opt/opt.h"
#include "server/jastrel/opt/optcodes.h"
#include "server/jastrel/sem/tree/semdump.h"
#include "server/jastrel/sem/analysis/seman.h"
#include "server/jastrel/sem/tree/semop.h"
#include "server/jastrel/sem/tree/semtags.h"
#include "server/jastrel/sem/tree/semtree.h"
#include "server/jastrel/util/diagmng.h"
#include "server/jastrel/util/except.h"
#include "server/jastrel/util/heap.h"
#include "server/jastrel/util/xstring.h"
#include "server/jastrel/util/xtrace.h"

namespace {

constexpr int64_t kJoinInsert = 450, kDepInsert = 455, kJoinByName = 460;
constexpr int64_t kStmtWordName = 1;
// A name node's name and schema.
constexpr int64_t kNameWord = 0, kSchemaWord = 1;
// Compacted expression tags: an expression header, a column, a comparison.
constexpr XLONG kPsmExprWord = 4, kColCsnWord = 1, kBoolExprWord = 1;
constexpr XLONG kPredLeft = 1, kPredRight = 2, kPredOp = 3;
// Relation information: an attribute's domain, a domain's value column;
// domain information: 0 when the domain is indexed.
constexpr ARG kAttDomain = 308, kDomValues = 258;

[[noreturn]] void raise(envblock* env, int64_t code, const char* text) {
  excJump(env->exceptions, excError(env, code, text));
  excTerminate(nullptr, nullptr);
}

[[noreturn]] void notSupported(envblock* env) {
  ddlMatRefuse(env, SQLSTATE_BAD_COLUMN, -20,
               "a materialized join expression contains a predicate that is not supported");
}

XLONG* linked(XLONG* n, XLONG w) { return n[w] ? reinterpret_cast<XLONG*>(reinterpret_cast<char*>(n) + n[w]) : nullptr; }

WdbDataType charOf(const char* s) { return characterT | static_cast<WdbDataType>(strlen(s)); }

int64_t schemaOrRefuse(envblock* env, ddlMatName& m) {
  int64_t schemaId = 0;
  if (!ddlCheckPrivOnSchema(env, m.schema, &schemaId)) {
    diagAddCond(env, SQLSTATE_NO_SCHEMA_PRIVILEGE, 9, -1, m.schema, nullptr, -1, nullptr);
    raise(env, -91, "No privilege on schema");
  }
  return schemaId;
}

// The join id of the name in the schema, or 0.
int64_t joinIdOf(envblock* env, ddlMatName& m, int64_t schemaId) {
  int64_t join = 0;
  if (catRunQuery(env, kJoinByName, 2, charOf(m.name), m.name, integerT, &schemaId, 8, 1, integerT, &join, 8) == 0)
    return 0;
  return join;
}

}  // namespace

void ddlMatRefuse(envblock* env, const char* state, int64_t code, const char* text) {
  diagAddCond(env, state, 6, 0, nullptr, nullptr, 0, text);
  raise(env, code, text);
}

const int64_t* ddlMatStatementRoot(envblock* env, CHUNK chunks) {
  memBeginReadingChunks(env, chunks);
  void* buffer = nullptr;
  prsChunkHdr* hdr = nullptr;
  XASSERT(prsReadChunk(env, chunks, &buffer, &hdr) == 1);
  return reinterpret_cast<const int64_t*>(static_cast<char*>(buffer) - hdr->rpBase + hdr->rpRoot);
}

ddlMatName ddlMatNameOf(envblock* env, const int64_t* node) {
  ddlMatName m{};
  const auto* name = reinterpret_cast<const char*>(node[kNameWord]);
  const auto* schema = reinterpret_cast<const char*>(node[kSchemaWord]);
  if (!schema) schema = env->xactive ? env->xactive->achCurrentSqlid : "";
  snprintf(m.name, sizeof m.name, "%s", name ? name : "");
  snprintf(m.schema, sizeof m.schema, "%s", schema);
  StringUpper(m.name);
  StringUpper(m.schema);
  return m;
}

int64_t ddlMatJoinChkCatalog(envblock* env, ddlMatName& m) {
  const int64_t schemaId = schemaOrRefuse(env, m);
  if (joinIdOf(env, m, schemaId) != 0) {
    diagAddCond(env, SQLSTATE_JOIN_NAME_EXISTS, 6, -1, m.name, nullptr, -1, nullptr);
    raise(env, -18, "Unique constraint violated");
  }
  return schemaId;
}

void ddlMatJoinInsCatalog(envblock* env, int64_t SchemaId, char* acMatName, int64_t nDeps, const int64_t* aDepTabs,
                          int64_t JoinId) {
  catRunQuery(env, kJoinInsert, 3, charOf(acMatName), acMatName, integerT, &JoinId, 8, integerT, &SchemaId, 8);
  for (int64_t i = 0; i < nDeps; i++) {
    int64_t table = aDepTabs[i];
    catRunQuery(env, kDepInsert, 2, integerT, &JoinId, 8, integerT, &table, 8);
  }
}

namespace {

// The join id of an existing join after the schema's right, else "63400".
int64_t existingJoin(envblock* env, CHUNK chunks) {
  const int64_t* root = ddlMatStatementRoot(env, chunks);
  ddlMatName m = ddlMatNameOf(env, reinterpret_cast<const int64_t*>(root[kStmtWordName]));
  const int64_t schemaId = schemaOrRefuse(env, m);
  const int64_t join = joinIdOf(env, m, schemaId);
  if (join == 0) {
    diagAddCond(env, SQLSTATE_OBJECT_NOT_FOUND, 6, -1, m.name, nullptr, -1, nullptr);
    raise(env, -280, "Materialized join does not exist");
  }
  return join;
}

// Runs body with the request's timeout at the user's statement time limit,
// 0 again on every way out.
template <class Body>
void underTimeLimit(envblock* env, Body&& body) {
  excStatus_t st{};
  excTry(
      env->exceptions, st, [&] {
        env->lTimeout = env->xactive ? env->xactive->lDuration : 0;
        body();
      },
      excNoHandler, [&](excStatus_t&) { env->lTimeout = 0; });
}

// The column symbol of a key operand; anything but a column fails the check.
CSN columnOf(envblock* env, XLONG* e) {
  if (e && e[0] == semTAG_PSM_EXPR) e = linked(e, kPsmExprWord);
  XCHECK(env, e && e[0] == semTAG_PCOL);
  return e[kColCsnWord];
}

void requireIndexedDomain(envblock* env, const semCST_t& col) {
  const EID dom = qep_rel_info(env, qep_rel_info(env, static_cast<EID>(col.lAid), kAttDomain), kDomValues);
  if (al_dom_info(env, static_cast<CID>(dom), DOM_INFO_NOINDEX) != 0)
    ddlMatRefuse(env, SQLSTATE_NOT_SUPPORTED, -64, "A joined column has a domain that is not indexed.");
}

void mergeToPairs(envblock* env, QEP_t* node, optPlanInfo_t* st, int64_t* pnDeps, int64_t* aDepTabs, MTJCOND* joins,
                  uint32_t room, MOB mob) {
  auto* m = static_cast<MergeInfo_t*>(node->Data);
  XCHECK(env, m && node->nChilds == 2);
  // A semi-join copy comes only with a restriction's prefilter (refused as such).
  if ((m->sFlags & (qepCARTESIAN | qepSEMIJOIN)) || m->nOnIds != 0) notSupported(env);
  if (joins->argc >= room) notSupported(env);
  int64_t joinType = 0, compound = 0;
  MapJoinType(m->sFlags, &joinType, &compound);
  const ARG n = static_cast<ARG>(m->sNumKeys);
  auto* list = static_cast<RPAIRS*>(mobAlloc(env, mob, static_cast<int64_t>(rpairs_size(n))));
  memset(static_cast<void*>(list), 0, rpairs_size(n));
  list->argc = n;
  list->what = static_cast<ARG>(joinType);
  for (ARG i = 0; i < n; i++) {
    const semPredicate* p = pmGetPredicate(st->Predmgr, m->aPredIds[i]);
    XLONG* e = reinterpret_cast<XLONG*>(p->pcExpr);
    if (e && e[0] == semTAG_BOOL_EXPR) e = linked(e, kBoolExprWord);
    XCHECK(env, e && e[0] == semTAG_PREDEXPR);
    XLONG op = e[kPredOp];
    XLONG mirrored = op;
    FlipOperator(&mirrored);
    // The merge builder may have oriented the key's operator already.
    XCHECK(env, m->pasOp[i] == op || m->pasOp[i] == mirrored);
    const CSN a = columnOf(env, linked(e, kPredLeft));
    const CSN b = columnOf(env, linked(e, kPredRight));
    CSN left = -1, right = -1;
    bool leftFromRight = false;
    if (a == m->aOuterKeys[i]) {
      left = a;
    } else {
      right = a;
      leftFromRight = true;
    }
    if (b == m->aInnerKeys[i])
      right = b;
    else
      left = b;
    XCHECK(env, left >= 0 && right >= 0 && left < st->nColumns && right < st->nColumns);
    const semCST_t& l = st->astColSymTab[left];
    const semCST_t& r = st->astColSymTab[right];
    requireIndexedDomain(env, l);
    requireIndexedDomain(env, r);
    if (leftFromRight) op = mirrored;
    int64_t negated = 0;
    RPAIR& pair = list->pairs[i];
    pair.fst = static_cast<EID>(l.lAid);
    pair.snd = static_cast<EID>(r.lAid);
    pair.linst = static_cast<uint32_t>(l.shInstanceNum + 1);
    pair.rinst = static_cast<uint32_t>(r.shInstanceNum + 1);
    pair.what = static_cast<ARG>(MapNCompOp(op, &negated));
    pair.flag = 0;
    ddlMatAddDep(pnDeps, aDepTabs, l.TableId);
    ddlMatAddDep(pnDeps, aDepTabs, r.TableId);
  }
  ddlTravMatJoinPlan(env, node->apstChildNodes[0], st, pnDeps, aDepTabs, joins, room, mob);
  ddlTravMatJoinPlan(env, node->apstChildNodes[1], st, pnDeps, aDepTabs, joins, room, mob);
  if (joins->argc >= room) notSupported(env);
  joins->rpairs[joins->argc++] = list;
}

}  // namespace

void ddlMatAddDep(int64_t* pnDeps, int64_t* aDepTabs, int64_t TabId) {
  if (std::find(aDepTabs, aDepTabs + *pnDeps, TabId) == aDepTabs + *pnDeps) aDepTabs[(*pnDeps)++] = TabId;
}

int64_t ddlMatJoinCountMerges(const QEP_t* pstPlan) {
  if (!pstPlan) return 0;
  int64_t n = pstPlan->eOpType == MERGE_JOIN ? 1 : 0;
  for (int64_t i = 0; i < pstPlan->nChilds; i++) n += ddlMatJoinCountMerges(pstPlan->apstChildNodes[i]);
  return n;
}

void ddlTravMatJoinPlan(envblock* env, QEP_t* pstPlan, optPlanInfo_t* pstInfo, int64_t* pnDeps, int64_t* aDepTabs,
                        MTJCOND* pJoins, uint32_t nRoom, MOB Mob) {
  XCHECK(env, pstPlan != nullptr);
  switch (pstPlan->eOpType) {
    case TABLE_SCAN: return;
    case FILTER: notSupported(env);
    case MERGE_JOIN: mergeToPairs(env, pstPlan, pstInfo, pnDeps, aDepTabs, pJoins, nRoom, Mob); return;
    default: XCHECK(env, !"a materialized join plan holds scans and merge joins only");
  }
}

int64_t ddlGenMatJoinId(envblock* env, QEP_t* pstPlan, optPlanInfo_t* pstInfo, int64_t* pnDeps, int64_t* aDepTabs) {
  const int64_t nPreds = pmGetNumPreds(pstInfo->Predmgr);
  const int64_t room = nPreds > 0 ? nPreds : 1;
  MOB work = mobInstantiate(env, 80 * room, 56 * room, x_SessHeap);
  int64_t joinId = 0;
  excStatus_t st{};
  excTry(
      env->exceptions, st,
      [&] {
        auto* preds = static_cast<PREDID*>(mobAlloc(env, work, 8 * room));
        const auto nJoins = static_cast<uint32_t>(GetJoinsInQuery(pstInfo->Predmgr, preds, -1));
        // A join without a join predicate cannot have its list: refused before any is written.
        if (ddlMatJoinCountMerges(pstPlan) > nJoins) notSupported(env);
        const size_t size = mtjcond_size(nJoins);
        auto* cond = static_cast<MTJCOND*>(mobAlloc(env, work, static_cast<int64_t>(size)));
        memset(static_cast<void*>(cond), 0, size);
        *pnDeps = 0;
        ddlTravMatJoinPlan(env, pstPlan, pstInfo, pnDeps, aDepTabs, cond, nJoins, work);
        // The engine builds a join index only outside a statement unit.
        underTimeLimit(env, [&] {
          alOutsideStatement(env, [&] { joinId = static_cast<int64_t>(al_rel_create_index(env, cond)); });
        });
      },
      excNoHandler, [&](excStatus_t&) { mobFree(env, work, false); });
  return joinId;
}

int64_t ddlDropMatjoin(envblock* envptr, CHUNK Chunkmgr) {
  ddlMatJoinRemove(envptr, existingJoin(envptr, Chunkmgr));
  return 1;
}

int64_t ddlRefreshMatjoin(envblock* envptr, CHUNK Chunkmgr) {
  const int64_t join = existingJoin(envptr, Chunkmgr);
  underTimeLimit(envptr, [&] {
    alOutsideStatement(envptr, [&] { al_rel_update_index(envptr, static_cast<RID>(join)); });
  });
  return 1;
}
