// Column references: a name resolved to a column symbol of the statement's
// column symbol list, in the own block or outward, and the entry of a
// column into that list (with the limit of 8192 symbols).
#include <strings.h>

#include <cstdio>
#include <cstring>

#include "server/jastrel/sem/tree/semcompact.h"
#include "server/jastrel/sem/analysis/semqueryint.h"
#include "server/jastrel/sem/tree/semreferr.h"
#include "server/jastrel/sem/tree/semsym.h"
#include "server/jastrel/sem/tree/semtags.h"
#include "server/jastrel/util/cache.h"
#include "server/jastrel/util/except.h"
#include "server/jastrel/util/diagmng.h"

namespace {


// The column symbol a link stands for: through a meta reference when it is one.
XLONG* throughMetaRef(XLONG* n) { return n && n[0] == semTAG_METAREF ? semLinked(n, semMETAREF_rpCol) : n; }

// Both sides of the search in semPutColumnInCSL are unwrapped this way, so two references to the
// same outer column compare equal even when one of them came through a meta reference.
semCSTNode_t* outerColumnOf(semCSTNode_t* e) {
  return reinterpret_cast<semCSTNode_t*>(throughMetaRef(semLinked(reinterpret_cast<XLONG*>(e), 2)));
}

// A null pcExpr is the answer "no such column here", not an error; the callers test it to go on
// outward or to report.
void notFound(semResult_t* r) { r->pcExpr = nullptr; }

// Looks in one block alone. A qualified name is tied to one table; a bare name is tried against
// the tables of the From list, and the column is then entered through semPutColumnInCSL. A name
// that is not there leaves pcExpr null, while an ambiguous one raises an error.
void resolveRefInBlock(envblock* env, tnode* node, XLONG* q, int64_t lFlag, MOB Mob, semResult_t* res) {
  notFound(res);
  XLONG* found = nullptr;
  ddColumn subq{};
  bool haveSubq = false;
  if (node->corrname) {
    found = semResolveTableRef(env, node->corrname, node->uSchemaName, q);
    if (!found) return;
  } else {
    int64_t hits = 0;
    XLONG* t = semLinked(q, semQUERY_rpFrom);
    // In a block that has a parent, the first entry of the From list is passed over, so a bare
    // name is never matched against it.
    if (q[semQUERY_rpParentQuery] && t) t = semLinked(t, semTABLE_next);
    for (; t; t = semLinked(t, semTABLE_next)) {
      const char type = static_cast<char>(t[semTABLE_type]);
      if (type == 'Q' || type == 'Z') {
        ddColumn c{};
        // Each derived table is tried with a fresh descriptor, and subq is overwritten only on a
        // hit, so a later miss cannot spoil the one already found.
        if (semGetSubqColumn(env, &c, t, node->symbol)) {
          ++hits;
          found = t;
          subq = c;
          haveSubq = true;
        }
        continue;
      }
      const int64_t key[2] = {t[semTABLE_obid], semCurrentLocation(env)};
      if (ddColumn* c = ddLookupColumnByName(env, key, node->symbol)) {
        // Only the existence of the column matters here, so the pin is given back at once.
        // semPutColumnInCSL looks the column up again if it needs a new entry.
        caUnpin(env, c, false);
        ++hits;
        found = t;
      }
    }
    // The whole list is scanned before this test, because a second match makes the name ambiguous:
    // with a column ID in two tables hits is 2 and error -34 is raised, without trying an outer
    // block.
    if (hits > 1) {
      char text[200];
      snprintf(text, sizeof text, "  Column: %s", node->symbol);
      diagAddCond(env, SQLSTATE_BAD_COLUMN, 6, 0, nullptr, nullptr, 0, text);
      excJump(env->exceptions, excError(env, -34, text));
    }
    if (!found) return;
  }
  const char type = static_cast<char>(found[semTABLE_type]);
  ddColumn* desc = nullptr;
  if (type == 'Q' || type == 'Z') {
    // A qualified name, or a later table of the block that had no such name.
    if (!haveSubq && !semGetSubqColumn(env, &subq, found, node->symbol)) return;
    desc = &subq;
  }
  const int64_t key[2] = {found[semTABLE_obid], found[semTABLE_locid]};
  semPutColumnInCSL(env, key, found[semTABLE_tin], desc ? desc->acName : node->symbol, nullptr, q, lFlag, Mob, desc,
                    res);
  // The wrapper is made for this reference alone; the column symbol list keeps the bare symbol.
  // Code that needs the symbol's fields must therefore go through throughMetaRef first.
  if (res->pcExpr && found[semTABLE_rpMetaRef]) {
    auto* m = static_cast<XLONG*>(mobAlloc(env, Mob, semMETAREF_Size * 8));
    m[semMETAREF_tag] = semTAG_METAREF;
    semSetLink(m, semMETAREF_rpCol, res->pcExpr);
    semSetLink(m, semMETAREF_rpTable, semLinked(found, semTABLE_rpMetaRef));
    res->pcExpr = m;
  }
}

// Recurses towards the outermost block until the name is found, then enters the column into each
// block on the way back, linked to the result of the block outside it. For a column found two
// blocks out, the depth is 0 there, 1 in the middle block and 2 in the innermost. With bOutrSymb
// set the own block is skipped, but the parent is searched normally.
void resolveOuterRef(envblock* env, tnode* node, XLONG* q, int64_t lFlag, MOB Mob, semResult_t* res,
                     int64_t* depth, bool bOutrSymb) {
  notFound(res);
  if (!bOutrSymb) {
    resolveRefInBlock(env, node, q, lFlag, Mob, res);
    if (res->pcExpr) {
      *depth = 0;
      return;
    }
  }
  XLONG* parent = semLinked(q, semQUERY_rpParentQuery);
  if (!parent) return;
  int64_t inner = 0;
  resolveOuterRef(env, node, parent, lFlag, Mob, res, &inner, false);
  if (!res->pcExpr) return;
  *depth = inner + 1;
  // The block keeps the largest depth of its references: after a reference of depth 2, one of
  // depth 1 leaves the field at 2.
  if (q[semQUERY_nOuterRefDepth] < *depth) q[semQUERY_nOuterRefDepth] = *depth;
  XLONG* outerResult = res->pcExpr;
  auto* sym = reinterpret_cast<semCSTNode_t*>(throughMetaRef(outerResult));
  const int64_t key[2] = {sym->TableId, sym->LocId};
  ddColumn desc{};
  // A null descriptor is a valid outcome here: semPutColumnInCSL then finds the column by table
  // and name in the dictionary.
  ddColumn* pDesc = semOuterColumnDesc(sym, sym->lAid, &desc);
  XLONG* anchor = semOuterRefTable(q);
  XASSERT(anchor != nullptr);
  char name[sizeof sym->ColName];
  memcpy(name, sym->ColName, sizeof name);
  // The entry goes under the number of the block's anchor table, not the table number it has in
  // the outer block. That number also lets semPutColumnInCSL tell it from the block's own columns.
  semPutColumnInCSL(env, key, anchor ? anchor[semTABLE_tin] : 0, name, outerResult, q, lFlag, Mob, pDesc, res);
  XASSERT(res->pcExpr != nullptr);
}

}  // namespace

// Rebuilds a descriptor from a symbol with bit 0x100 or 0x200, and returns null for others. The
// result is the caller's own storage, so it must not be unpinned. If both bits are set, 0x100 wins
// and the view column number is used.
ddColumn* semOuterColumnDesc(const semCSTNode_t* sym, int64_t lAid, ddColumn* desc) {
  if (!(sym->lFlag & 0x300)) return nullptr;
  const bool derived = (sym->lFlag & 0x100) != 0;
  *desc = ddColumn{};
  desc->lDomainId = sym->DomainId;
  desc->lAid = lAid;
  desc->stype = sym->stype;
  desc->sFlags = derived ? 0x40 : 0x80;
  desc->TableId[0] = derived ? sym->sViewColId : sym->sColId;
  desc->TableId[1] = sym->TableId;
  desc->TableId[2] = sym->LocId;
  memcpy(desc->acName, sym->ColName, sizeof desc->acName);
  return desc;
}

// curdb indexes the table directly, so a current database must be set before the call.
int64_t semCurrentLocation(envblock* envptr) { return x_dbdesc[envptr->curdb].LocId; }

// Finds or creates the symbol of a column in the list of the master query, which the blocks share.
// A repeated reference gets the existing entry, with its flags merged and its count raised. If the
// dictionary has no such column, pcExpr comes back null.
void semPutColumnInCSL(envblock* envptr, const int64_t* TabId, XLONG stin, const char* ColName, XLONG* pcOuterRef,
                       XLONG* pcQuery, int64_t lFlag, MOB Mob, ddColumn* pCol, semResult_t* pstExpr) {
  XLONG* master = semMasterOf(pcQuery);
  auto* outerCmp = reinterpret_cast<semCSTNode_t*>(throughMetaRef(pcOuterRef));
  semCSTNode_t* entry = nullptr;
  ddColumn* looked = nullptr;
  excStatus_t st{};
  excTry(
      envptr->exceptions, st,
      [&] {
        for (auto* e = reinterpret_cast<semCSTNode_t*>(semLinked(master, semQUERY_rpCSL)); e; e = semNextCol(e)) {
          // The early stop relies on the list being in ascending order of shInstanceNum;
          // semInsertCol has to keep that order, or existing entries would be missed and entered
          // twice.
          if (e->shInstanceNum > stin) break;
          // The outer link is part of the identity: the same table number, table and name with
          // another outer symbol needs an entry of its own.
          if (e->shInstanceNum == stin && e->TableId == TabId[0] && strcasecmp(e->ColName, ColName) == 0 &&
              outerColumnOf(e) == outerCmp) {
            entry = e;
            break;
          }
        }
        if (!entry) {
          ddColumn* desc = pCol;
          // A descriptor given by the caller stays the caller's. Only one looked up here is
          // remembered in looked, and it is unpinned after semFillColNode has read it.
          if (!desc) {
            char name[136];
            snprintf(name, sizeof name, "%s", ColName);
            desc = looked = ddLookupColumnByName(envptr, TabId, name);
          }
          // This leaves the inner function only; entry is still null, and the test after excTry
          // turns that into "not found".
          if (!desc) return;
          entry = semFillColNode(envptr, desc, stin, pcOuterRef, Mob);
          auto* head = reinterpret_cast<semCSTNode_t*>(semLinked(master, semQUERY_rpCSL));
          semSetLink(master, semQUERY_rpCSL, semInsertCol(entry, head));
          // Only new entries count, not repeated references. Exactly SEM_MAX_COL_REFS entries are
          // accepted, and the next one raises -20.
          if (++master[semQUERY_nCols] > SEM_MAX_COL_REFS) {
            diagAddCond(envptr, SQLSTATE_TOO_MANY_COLUMN_REFERENCES, 1, entry->TableId, entry->ColName, nullptr,
                        entry->sColId >= 0 ? entry->sColId : entry->sViewColId, nullptr);
            excJump(envptr->exceptions, excError(envptr, -20, "query has too many column references"));
          }
        }
      },
      excNoHandler,
      [&](excStatus_t&) {
        if (looked) caUnpin(envptr, looked, false);
      });
  if (!entry) {
    pstExpr->pcExpr = nullptr;
    return;
  }
  entry->lFlag |= lFlag;
  ++entry->iNumRef;
  pstExpr->stype = static_cast<WdbDataType>(entry->stype);
  pstExpr->sFlags = semRESULT_COLUMN | semRESULT_LEAF;
  pstExpr->pcExpr = reinterpret_cast<XLONG*>(entry);
  const XLONG* anchor = semOuterRefTable(pcQuery);
  // A column entered under the anchor's number belongs to an outer block and must not become the
  // block's own representative column.
  if (anchor && anchor[semTABLE_tin] == stin) return;
  auto* rep = reinterpret_cast<semCSTNode_t*>(semLinked(pcQuery, semQUERY_rpCSLBlock));
  // The first own column normally stays the representative. It gives way to a later one only while
  // it has bit 0x80 and at most one reference.
  if (!rep || ((rep->lFlag & 0x80) && rep->iNumRef <= 1)) semSetLink(pcQuery, semQUERY_rpCSLBlock, entry);
}

void semResolveFieldRef(envblock* envptr, tnode* pcNode, XLONG* pcQuery, int64_t lFlag, MOB Mob,
                        semResult_t* pstResult) {
  // Bit 0x20 has to be read before the next statement flips it. A node with 0x60 is resolved
  // outward this time and left at 0x40, so the next visit starts in the own block.
  const bool outer = (pcNode->typesymb & 0x20) != 0;
  if (pcNode->typesymb & 0x40) pcNode->typesymb = static_cast<char>(pcNode->typesymb ^ 0x20);
  // With either of these bits the search stays in the given block, and a name that exists only
  // outside it is left unresolved.
  if (lFlag & (0x08 | 0x20)) {
    resolveRefInBlock(envptr, pcNode, pcQuery, lFlag, Mob, pstResult);
  } else {
    int64_t depth = 0;
    resolveOuterRef(envptr, pcNode, pcQuery, lFlag, Mob, pstResult, &depth, outer);
  }
  // For these uses the caller receives the column symbol itself; other callers must be ready for a
  // meta reference.
  if (pstResult->pcExpr && (lFlag & (0x04 | 0x08 | 0x20 | 0x40)))
    pstResult->pcExpr = throughMetaRef(pstResult->pcExpr);
}

// The record is pushed first and filled in place, so a field adds exactly one result to the stack.
// Without a query there is no block to search, and the field is reported as an error just like an
// unknown name.
void semCheckField(tnode* pcNode, semExprInfo* pstExprInfo) {
  envblock* env = pstExprInfo->envptr;
  semResult_t* r = semPushResult(pstExprInfo, 0, 0, nullptr);
  if (pstExprInfo->pcQuery)
    semResolveFieldRef(env, pcNode, pstExprInfo->pcQuery, pstExprInfo->lGregFlag, pstExprInfo->Mob, r);
  if (!pstExprInfo->pcQuery || !r->pcExpr) semFoundFieldRefError(env, pcNode);
}
