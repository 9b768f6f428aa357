// Privilege checks: the right on a data change's target (or its columns)
// and SELECT on every table and column the statement reads, before views
// are expanded; and the one test of a right on a table or column.
#include <cstring>

#include "server/jastrel/ddl/ddlsem.h"
#include "server/jastrel/sem/analysis/semqueryint.h"
#include "server/jastrel/sem/tree/semtags.h"
#include "server/jastrel/util/cache.h"
#include "server/jastrel/util/except.h"
#include "server/jastrel/util/diagmng.h"

namespace {

// Decides whether the request's user may run an analysed statement, raising -91 at the first right
// found missing. semCheckPrivileges first tests the right that the statement's tag calls for on
// the target, falling back to column rights for INSERT and UPDATE, then walks the tree with
// semCheckQueryPrivs to test SELECT on what is read. Both put their questions to semFindPriv,
// which looks from the widest grant to the narrowest: schema owner, schema record, table, column.
// The catalog lookups return pinned objects, so the code that looked one up also unpins it.
constexpr int64_t kIntoAbsent = 0x2;

// The condition is recorded before the jump, so the handler finds the object's kind, number and
// name. Code after a call to refused may rely on the right being held, because the call doesn't
// come back.
[[noreturn]] void refused(envblock* env, int64_t kind, int64_t objid, const char* objname, int64_t optid) {
  diagAddCond(env, SQLSTATE_BAD_PRIVILEGE, kind, objid, objname, nullptr, optid, nullptr);
  excJump(env->exceptions, excError(env, -91, "privilege not found"));
  excTerminate(nullptr, nullptr);
}

// One privilege record of authorization auth: it holds one of the bits.
bool holds(envblock* env, int64_t kind, int64_t auth, int64_t obj, int64_t col, int64_t bits) {
  ddPriv* p = ddLookupPriv(env, kind, auth, obj, col);
  const bool yes = p && (p->lPrivMask & bits) != 0;
  // The mask has been read by now; p must not be touched once its pin is given up.
  if (p) caUnpin(env, p, false);
  return yes;
}

// PUBLIC's record, then the user's own.
bool heldByUser(envblock* env, int64_t user, int64_t kind, int64_t obj, int64_t col, int64_t bits) {
  return holds(env, kind, 0, obj, col, bits) || holds(env, kind, user, obj, col, bits);
}

// Every target column of the INTO list needs the right; the first refused raises.
void checkTargetColumns(envblock* env, XLONG* root, int64_t table, int64_t right, bool countAndFlags) {
  int64_t n = 0;
  for (const XLONG* i = semLinked(root, semQUERY_rpInto); i; i = semLinked(i, semINTO_next)) {
    if (countAndFlags) {
      // The counter moves before the flag test, so entries marked absent use up a place as well:
      // with nProjFields 2 and the first entry absent, the second is tested and the third ends the
      // loop.
      if (n++ >= root[semQUERY_nProjFields]) break;
      if (i[semINTO_flags] & kIntoAbsent) continue;
    }
    if (!semFindPriv(env, right, semColumnObj, table, i[semINTO_sColNo]))
      refused(env, 1, table, nullptr, i[semINTO_sColNo]);
  }
}

// The target of a DELETE, or of an UPDATE naming it in its table list: the
// first node of the statement's table list.
int64_t tableListTarget(XLONG* root) {
  const XLONG* t = semLinked(root, semQUERY_rpTableList);
  XASSERT(t && t[semTABLE_tag] == semTAG_TABLE && t[semTABLE_obid] != 0);
  return t ? t[semTABLE_obid] : 0;
}

}  // namespace

// Raises when the table (-28) or its schema (-387) can't be found, so false means that the lookups
// worked and no grant matched. A return inside the body leaves just that closure; the cleanup
// closure then unpins whichever of s and t were obtained.
bool semFindPriv(envblock* envptr, int64_t lPrivType, int64_t sObjectType, int64_t lTableId, int64_t sColumnSeq) {
  const int64_t user = envptr->xactive ? envptr->xactive->userID : 0;
  const int64_t key[2] = {lTableId, semCurrentLocation(envptr)};
  ddTable* t = nullptr;
  ddSchema* s = nullptr;
  bool granted = false;
  excStatus_t st{};
  excTry(
      envptr->exceptions, st,
      [&] {
        t = ddLookupTableById(envptr, key);
        if (!t) {
          diagAddCond(envptr, SQLSTATE_UNKNOWN_TABLE, 10, lTableId, nullptr, nullptr, 0, nullptr);
          excJump(envptr->exceptions, excError(envptr, -28, "table not found"));
        }
        s = ddLookupSchemaByName(envptr, t->pszSchema);
        if (!s) {
          diagAddCond(envptr, SQLSTATE_CANNOT_OPEN, 9, -1, t->pszSchema, t->pszSchema, -1, nullptr);
          excJump(envptr->exceptions, excError(envptr, -387, "schema not found"));
        }
        if (s->lAuthId == user || user == 1) {
          granted = true;
          return;
        }
        // holds accepts a record with one of the bits asked for, so with the owner bit added
        // either ownership or the right itself on the schema is enough.
        if (heldByUser(envptr, user, semSchemaObj, s->lSchemaId, 0, ddPRIV_OWNER | lPrivType)) {
          granted = true;
          return;
        }
        int64_t wanted = lPrivType;
        if (sObjectType == semColumnObj) {
          if (lPrivType & ddPRIV_SELECT) wanted |= ddPRIV_COL_SELECT;
          if (lPrivType & ddPRIV_INSERT) wanted |= ddPRIV_COL_INSERT;
          if (lPrivType & ddPRIV_UPDATE) wanted |= ddPRIV_COL_UPDATE;
          if (heldByUser(envptr, user, semTableObj, lTableId, 0, wanted)) {
            granted = true;
            return;
          }
        }
        granted = heldByUser(envptr, user, sObjectType, lTableId, sColumnSeq, wanted);
      },
      excNoHandler,
      [&](excStatus_t&) {
        if (s) caUnpin(envptr, s, false);
        if (t) caUnpin(envptr, t, false);
      });
  return granted;
}

semWalkDir_t semCheckQueryPrivs(char* pcNode, semNodeType_t eType, char* /*pcParent*/, semNodeType_t /*eParent*/,
                                XLONG* /*pcLink*/, semOrder_t /*eMode*/, void* pInfo) {
  auto* env = static_cast<envblock*>(pInfo);
  auto* n = reinterpret_cast<XLONG*>(pcNode);
  switch (eType) {
    case semTABLE: {
      const int64_t table = n[semTABLE_obid];
      if (table != 0 && !semFindPriv(env, ddPRIV_SELECT, semColumnObj, table, 0)) refused(env, 10, table, nullptr, -1);
      return semContinue;
    }
    case semCSL:
    case semCSTNODE: {
      auto* c = reinterpret_cast<semCSTNode_t*>(n);
      // Follows an outer reference to the symbol it stands for, so that the right is tested on
      // that symbol's table and column; a METAREF on the way is one extra hop.
      while (c->rpOuterCol) {
        auto* o = semLinked(reinterpret_cast<XLONG*>(c), 2);
        if (o[0] == semTAG_METAREF) o = semLinked(o, semMETAREF_rpCol);
        c = reinterpret_cast<semCSTNode_t*>(o);
      }
      if (c->TableId == 0) return semContinue;
      const int64_t col = c->sColId == -1 ? c->sViewColId : c->sColId;
      if (!semFindPriv(env, ddPRIV_SELECT, semColumnObj, c->TableId, col)) refused(env, 1, c->TableId, c->ColName, 0);
      return semContinue;
    }
    // The walk doesn't go below these nodes. The INTO list, for one, names where an INSERT or
    // UPDATE writes, and semCheckPrivileges tests that under the right of the change, not under
    // SELECT.
    case semINTO:
    case semCOLUMN_SYMBOL_LIST:
    case semAGGRLISTALL:
    case semQUERY_SYMBOL_LIST:
    case semVIEWINFO:
    case semALLTABLES:
    case semMETALIST: return semStopDescent;
    default: return semContinue;
  }
}

void semCheckPrivileges(envblock* envptr, semTreeInfo* pstSemanticTree) {
  auto* root = reinterpret_cast<XLONG*>(pstSemanticTree->pcRoot);
  // Kept for the cleanup closure, which puts it back after a refusal too; otherwise a refused
  // statement would leave the request with sysman at 1.
  const int64_t saved = envptr->sysman;
  envptr->sysman = 1;
  XLONG removedFrom = 0;
  excStatus_t st{};
  excTry(
      envptr->exceptions, st,
      [&] {
        const XLONG tag = root[semQUERY_tag];
        XASSERT(tag == semTAG_QUERY || tag == semTAG_SELECT_INTO || tag == semTAG_INSERT ||
                tag == semTAG_INSERT_SELECT || tag == semTAG_UPDATE || tag == semTAG_DELETE);
        const int64_t kind = ddlGetBitPrivFromTag(tag);
        const int64_t subject = root[semQUERY_subjectTableId];
        if (kind == ddPRIV_INSERT) {
          if (!semFindPriv(envptr, ddPRIV_INSERT, semTableObj, subject, 0))
            checkTargetColumns(envptr, root, subject, ddPRIV_INSERT, true);
        } else if (kind == ddPRIV_DELETE) {
          const int64_t target = tableListTarget(root);
          if (!semFindPriv(envptr, ddPRIV_DELETE, semTableObj, target, 0)) refused(envptr, 10, target, nullptr, -1);
        } else if (kind == ddPRIV_UPDATE) {
          const int64_t target = subject ? subject : tableListTarget(root);
          if (!semFindPriv(envptr, ddPRIV_UPDATE, semTableObj, target, 0))
            checkTargetColumns(envptr, root, target, ddPRIV_UPDATE, false);
        }
        if (kind != ddPRIV_SELECT && subject == 0) {
          removedFrom = root[semQUERY_rpFrom];
          root[semQUERY_rpFrom] = 0;
        }
        semWalkTree(envptr, reinterpret_cast<char*>(root), semROOT, semCheckQueryPrivs, envptr, semPreOrder,
                    semRelativePtr, pstSemanticTree->Mob);
      },
      excNoHandler,
      [&](excStatus_t&) {
        // The link must go back into its own slot, as semBuildIntermediateTree follows rpFrom to
        // look for views right after this check.
        if (removedFrom) root[semQUERY_rpFrom] = removedFrom;
        envptr->sysman = saved;
      });
}

// Looks at the authorization's own record alone; unlike heldByUser, it doesn't ask for PUBLIC's.
bool semIsDBAUser(envblock* envptr, int64_t lAuthId) { return holds(envptr, semDBA, lAuthId, 0, 0, ddPRIV_DBA); }
