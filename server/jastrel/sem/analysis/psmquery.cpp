// Query-block analysis: the order of the clause analyses, the block's place
// in the statement's tree of blocks, the subject-table checks of data
// changes and the host-variable table.
#include <strings.h>

#include <cstring>

#include "server/jastrel/prs/prsouter.h"
#include "server/jastrel/sem/tree/semfrom.h"
#include "server/jastrel/sem/analysis/semqueryint.h"
#include "server/jastrel/sem/tree/semsym.h"
#include "common/protocol/engrequest.h"
#include "server/jastrel/sem/tree/semtags.h"
#include "server/jastrel/util/cache.h"
#include "server/jastrel/util/corvane/corvane.h"
#include "server/jastrel/util/except.h"
#include "server/jastrel/util/diagmng.h"

namespace {

// condText: the condition's text when it differs from the error's.
[[noreturn]] void refuse(envblock* env, const char* sqlstate, int64_t ids, int64_t code, const char* text,
                         const char* condText = nullptr) {
  // The condition is recorded first because nothing after excJump runs. excTerminate backs the
  // noreturn promise in case control ever came back.
  diagAddCond(env, sqlstate, 6, ids, nullptr, nullptr, ids, condText ? condText : text);
  excJump(env->exceptions, excError(env, code, text));
  excTerminate(nullptr, nullptr);
}

// A copy of the projection names (each NUL-terminated, an empty one last).
char* copyProjNames(envblock* env, MOB Mob, const char* names) {
  // Steps over one name and its NUL at a time until it meets the empty name. For "A", "BC" and the
  // empty end n goes 2, 5, and the increment below adds the closing NUL for 6 bytes, allocated as
  // 8.
  size_t n = 0;
  while (names[n]) n += strlen(names + n) + 1;
  ++n;
  auto* c = static_cast<char*>(mobAlloc(env, Mob, static_cast<int64_t>((n + 7) & ~size_t{7})));
  memcpy(c, names, n);
  return c;
}

// Checks the subject table of a data change; returns it pinned when the block
// keeps it (a subject table of its own), else null.
ddTable* checkSubject(envblock* env, const XLONG* root, XLONG* q, XLONG* working) {
  const XLONG* subject = semParseWord(root, query_rpSubjectTable);
  if (subject) {
    // With a subject table of its own, a block whose tag is neither INSERT nor UPDATE, such as a
    // select, is handled as INSERT_SELECT from here on.
    if (*working != semTAG_INSERT && *working != semTAG_UPDATE) *working = semTAG_INSERT_SELECT;
  } else {
    // Without a subject table the first FROM item is the one checked. If there is none, the block
    // passes with no checks at all.
    const XLONG* from = semParseWord(root, query_rpFromList);
    subject = from ? semParseWord(from, table_ref_rpItem) : nullptr;
    if (!subject) return nullptr;
  }
  ddTable* t = semCheckTable(env, semParseText(subject, table_name_rpszLocationName),
                             semParseText(subject, table_name_rpszAuthId), semParseText(subject, table_name_rpszTableName));
  ddTable* kept = nullptr;
  excStatus_t st{};
  excTry(
      env->exceptions, st,
      [&] {
        // A table of type 'L' is accepted only as the target of an INSERT_SELECT.
        if (t->cType == 'L' && *working != semTAG_INSERT_SELECT)
          refuse(env, SQLSTATE_REMOTE_FAILED, -1, -355, "  Inserts/updates/deletes on remote tables are not allowed");
        // A table that is not a base table is refused unless bit 0x20 of the block's flags is set.
        if (!IsTableBase(t->cType) && !(root[query_flags] & 0x20))
          refuse(env, SQLSTATE_NOT_IMPLEMENTED, 0, -64, "  Inserts/updates/deletes on views are currently disabled");
        // Type 'N' needs an active transaction with supper set; having no transaction counts as
        // not set.
        if (t->cType == 'N' && !(env->xactive && env->xactive->supper))
          refuse(env, SQLSTATE_INSERT_WHILE_SELECTED, 0, -64,
                 "  snapshot tables can not be modified by insert/update/delete");
        // Left alone otherwise, so both fields keep the zero that semPsmQuery gave the whole
        // block.
        if (t->DimCount > 0) {
          q[semQUERY_nDimensions] = t->DimCount;
          q[semQUERY_dimensionTab] = t->Obid[0];
        }
        if (root[query_rpSubjectTable]) {
          q[semQUERY_subjectTableId] = t->Obid[0];
          q[semQUERY_subjectLocId] = t->Obid[1];
          // Set as the last step, so a table refused by one of the checks above is not marked as
          // kept and the cleanup below releases its pin.
          kept = t;
        }
      },
      excNoHandler,
      [&](excStatus_t&) {
        if (!kept) caUnpin(env, t, false);
      });
  return kept;
}

// Compares each entry with those after it, so a pair is tested once and no entry meets itself.
// Case is ignored, so T1 and t1 clash; an entry without an item or a name is passed over.
void checkWithNames(envblock* env, const XLONG* list) {
  for (const XLONG* a = list; a; a = semParseWord(a, table_ref_next)) {
    const XLONG* ea = semParseWord(a, table_ref_rpItem);
    for (const XLONG* b = semParseWord(a, table_ref_next); b; b = semParseWord(b, table_ref_next)) {
      const XLONG* eb = semParseWord(b, table_ref_rpItem);
      const char* na = ea ? semParseText(ea, subq_table_rpszCorrName) : nullptr;
      const char* nb = eb ? semParseText(eb, subq_table_rpszCorrName) : nullptr;
      if (na && nb && strcasecmp(na, nb) == 0)
        refuse(env, SQLSTATE_CORRELATION_NOT_UNIQUE, 0, -34, "with clause name not unique");
    }
  }
}

}  // namespace

XLONG* semBuildVarTable(envblock* envptr, int64_t nHostVars, MOB Mob) {
  // With no descriptor area every entry starts as undeterminedT.
  return semBuildHostVarTable(envptr, nullptr, nHostVars, Mob);
}

XLONG* semBuildHostVarTable(envblock* envptr, const sqlda* pstSqlda, int64_t nHostVars, MOB Mob) {
  // An entry is three 8-byte words. Room for one is taken even when there are no variables, so the
  // request is at least 24 bytes.
  auto* tab = static_cast<XLONG*>(mobAlloc(envptr, Mob, (nHostVars > 0 ? nHostVars : 1) * 3 * 8));
  // The descriptor may cover fewer variables than the statement has. With sqln 2 and five
  // variables, entries 0 and 1 can take a described type and 2 to 4 stay undetermined; surplus
  // descriptors are ignored.
  const int64_t described = pstSqlda ? (pstSqlda->sqln < nHostVars ? pstSqlda->sqln : nHostVars) : 0;
  for (int64_t i = 0; i < nHostVars; ++i) {
    XLONG* e = tab + i * 3;
    WdbDataType type = undeterminedT;
    // An entry of type 0 describes nothing: a client that counts the
    // markers sends a zeroed area, and its markers take their types from
    // where they stand (typed NULL, no value could be sent).
    if (i < described && sqlda_var(pstSqlda, static_cast<int>(i))->sqltype != 0) {
      const sqlvar* v = sqlda_var(pstSqlda, static_cast<int>(i));
      type = utlUserToEngType(envptr, v->sqltype, v->sqllen);
    }
    e[semVARIABLE_type] = type;
    e[semVARIABLE_vsn] = -1;
    e[semVARIABLE_offset] = -1;
  }
  return tab;
}

// A null node starts the walk at the block's first projection. A caller must therefore stop at a
// null result, since passing it back in would begin again.
XLONG* semGetNextProjNode(envblock* /*envptr*/, const XLONG* pcQuery, const XLONG* pcProjNode) {
  return pcProjNode ? semLinked(pcProjNode, semPROJNODE_next) : semLinked(pcQuery, semQUERY_rpProj);
}

// Two separate limits guard the recursion over nested blocks: the exception frames in use and the
// native stack left. Both need their reserve free. semPsmQuery calls this before it allocates or
// links anything, so a refused block leaves the semantic tree as it was.
void semCheckBlockDepth(envblock* envptr) {
  if (envptr->exceptions->shTop < EXC_MAX_FRAMES - semBLOCK_FRAME_RESERVE && excStackRoom() >= semBLOCK_STACK_RESERVE)
    return;
  excTooComplex(envptr, "query blocks nested too deeply");
}

// Builds the semantic node of one block in the tree's memory object and links it before its
// clauses are analysed, so that those analyses can reach its parent and master. apProjProfile is
// the column profile handed in by the caller; UPDATE and SELECT INTO blocks must come without one.
XLONG* semPsmQuery(envblock* envptr, semTreeInfo* pstParseTree, ddColumn** apProjProfile, const sqlda* pstSqlda,
                   void* pstVarSymTab, XLONG* pcParent, semTreeInfo* pstSemanticTree) {
  semCheckBlockDepth(envptr);
  MOB Mob = pstSemanticTree->Mob;
  auto* root = reinterpret_cast<XLONG*>(pstParseTree->pcRoot);

  auto* q = static_cast<XLONG*>(mobAlloc(envptr, Mob, semQUERY_Size * 8));
  // Zero means an absent clause, and later tests such as the one for GROUP BY read fields that may
  // not have been set.
  memset(q, 0, semQUERY_Size * 8);
  // Keeps the parsed tag even when checkSubject changes the working one; the width check further
  // down compares the two.
  q[semQUERY_tag] = root[query_tag];
  if (pstParseTree->psnProjNames)
    semSetLink(q, semQUERY_rpProjNames, copyProjNames(envptr, Mob, pstParseTree->psnProjNames));
  q[semQUERY_nVars] = root[query_nHostVars];

  XASSERT(pstSemanticTree->ePtrType == semRelativePtr);
  pstSemanticTree->ePtrType = semRelativePtr;

  // Null while the tree has no root yet, which is how the first block is recognised below.
  auto* master = reinterpret_cast<XLONG*>(pstSemanticTree->pcRoot);
  auto* pVSL = static_cast<semVSTNode_t*>(pstVarSymTab);
  if (const int64_t n = root[query_nHostVars]) {
    XLONG* tab = nullptr;
    // Descriptor types are used only when no symbol table is passed. With one, a subquery, a block
    // under an existing root or a routine's block gets a fresh undetermined table and keeps pVSL
    // for its lookups.
    if (!pstVarSymTab) {
      tab = semBuildHostVarTable(envptr, pstSqlda, n, Mob);
    } else if (pcParent || master || pstSemanticTree->bRoutine) {
      tab = semBuildVarTable(envptr, n, Mob);
    } else {
      // The block of a derived table shares the enclosing statement's markers.
      tab = static_cast<XLONG*>(pstVarSymTab);
      pVSL = nullptr;
    }
    semSetLink(q, semQUERY_rpVST, tab);
  }

  if (pcParent) {
    XLONG* outermost = semMasterOf(pcParent);
    if (outermost != master) assert_warn("!!!subquery's parent's master not same as one passed in");
    semSetLink(q, semQUERY_rpParentQuery, pcParent);
    semSetLink(q, semQUERY_rpMaster, outermost);
    // The block takes over the old list head before it becomes the head itself; the other way
    // round it would link to itself. Subqueries thus stand in the outermost block's list with the
    // latest first.
    semSetLink(q, semQUERY_rpQSL, semLinked(outermost, semQUERY_rpQSL));
    semSetLink(outermost, semQUERY_rpQSL, q);
    ++outermost[semQUERY_nSubqueries];
  } else if (master) {
    // The block takes the master's current number and leaves the next lower one. As the root
    // starts at -1, the first block to come here gets -1 and leaves -2 for the second.
    q[semQUERY_qsn] = master[semQUERY_qsn]--;
    semSetLink(q, semQUERY_rpMaster, master);
  } else {
    pstSemanticTree->pcRoot = reinterpret_cast<char*>(q);
    q[semQUERY_qsn] = -1;
  }
  // Looked up again because the first block came in without a master, and the code below reads
  // through this pointer.
  master = semMasterOf(q);

  semExprInfo info{};
  info.pcCommonSpace = pstParseTree->pcBase;
  info.ResultStack = mobInstantiate(envptr, 120, 48, x_CallHeap);
  info.ePurpose = semRestriction;
  info.envptr = envptr;
  info.Mob = Mob;
  info.lGregFlag = 2;
  info.pcQuery = q;
  // Expressions use the master's variable table, not the one linked to this block.
  info.arpHostVars = semLinked(master, semQUERY_rpVST);
  info.pVSL = pVSL;
  info.pstParseTree = pstParseTree;
  info.pstSemanticTree = pstSemanticTree;

  // Both pointers live outside the guarded body so that the cleanup can see how far it got; null
  // means there is nothing to unpin.
  ddTable* subject = nullptr;
  ddColumnsOfTable* targetCols = nullptr;
  excStatus_t st{};
  excTry(
      envptr->exceptions, st,
      [&] {
        XLONG working = root[query_tag];
        if (working == semTAG_INSERT || working == semTAG_UPDATE || working == semTAG_DELETE ||
            root[query_rpSubjectTable])
          subject = checkSubject(envptr, root, q, &working);
        if (root[query_rpWithSubs]) {
          checkWithNames(envptr, semParseWord(root, query_rpWithSubs));
          // Stores the raw link word, not the address semParseWord would give. It has to be in
          // place before TransformOuterJoinOp, which receives it.
          pstParseTree->pcWith = reinterpret_cast<char*>(root[query_rpWithSubs]);
        }
        TransformOuterJoinOp(envptr, reinterpret_cast<int64_t>(root), reinterpret_cast<int64_t>(pstParseTree->pcWith));
        if (pcParent) semAddSubqOuterTable(envptr, &info);
        // Read only after checkSubject has had its chance to fill these fields; both are 0 when it
        // kept no table.
        int64_t subjectKey[2] = {q[semQUERY_subjectTableId], q[semQUERY_subjectLocId]};
        semCheckFromList(envptr, &info, working == semTAG_INSERT_SELECT ? subjectKey : nullptr);
        if (root[query_rpOptimizerDirectives])
          semSetLink(q, semQUERY_rpOptimizerDirectives,
                     semChkDir(envptr, semParseWord(root, query_rpOptimizerDirectives), q[semQUERY_nTins],
                               semLinked(q, semQUERY_rpFrom), info.Mob));
        ddColumn** profile = apProjProfile;
        // -1 stands for no target list and switches off the width check. A count of 0 or more must
        // match the number of projected fields.
        int64_t targets = -1;
        if (working == semTAG_INSERT || working == semTAG_INSERT_SELECT) {
          q[semQUERY_rpProjNames] = 0;
          targetCols = semTableColumns(envptr, subjectKey);
          // The target columns are settled before the select list, because semChkProjlist takes
          // the resulting profile. A profile handed in goes to semCheckSetUnion; otherwise the
          // names list decides, or semCreateNamesList when the statement has none.
          if (apProjProfile)
            targets = semCheckSetUnion(envptr, q, pstParseTree, pstSemanticTree, targetCols);
          else if (root[insertion_rpNamesList])
            targets = semCheckSetClause(envptr, pstParseTree, pstSemanticTree, targetCols, &profile);
          else
            targets = semCreateNamesList(envptr, pstParseTree, pstSemanticTree, targetCols, &profile);
          XASSERT(profile != nullptr && targets > 0);
        } else if (working == semTAG_UPDATE) {
          XASSERT(apProjProfile == nullptr);
          const XLONG* first = semLinked(master, semQUERY_rpFrom);
          XASSERT(subject || first);
          if (!subject && !first) semNotAnalysedYet(envptr, "UPDATE without its table");
          // The updated table is the block's own subject table if checkSubject kept one, else the
          // first table in the master's FROM list.
          const int64_t key[2] = {subject ? subject->Obid[0] : first[semTABLE_obid],
                                  subject ? subject->Obid[1] : first[semTABLE_locid]};
          q[semQUERY_rpProjNames] = 0;
          targetCols = semTableColumns(envptr, key);
          targets = semCheckSetClause(envptr, pstParseTree, pstSemanticTree, targetCols, &profile);
        } else if (working == semTAG_SELECT_INTO) {
          XASSERT(apProjProfile == nullptr);
          targets = semCheckIntoClause(envptr, &info, &profile);
        }
        if (root[query_rpSelectList]) semChkProjlist(envptr, &info, profile);
        if (working == semTAG_UPDATE) {
          const XLONG* target = semLinked(q, semQUERY_rpFrom);
          if (subject) {
            // The FROM entry must agree in both parts of the key. Without a subject table the
            // first entry is the target and no search is made.
            while (target && (target[semTABLE_obid] != subject->Obid[0] || target[semTABLE_locid] != subject->Obid[1]))
              target = semLinked(target, semTABLE_next);
            if (!target)
              refuse(envptr, SQLSTATE_UNKNOWN_TABLE, -1, -28, "The target table was not found in the FROM clause");
          }
          semAddIntoToCSL(envptr, working, target, q, Mob);
        }
        if (targets >= 0 && q[semQUERY_nProjFields] != targets) {
          static const char kMismatch[] = "number mismatch between projection and into lists";
          // An insert whose parsed tag equals the working one reports a column list mismatch. A
          // select turned into INSERT_SELECT differs in tag and reports unequal union widths.
          // UPDATE and SELECT INTO add no condition, and all of them end in the same error.
          if ((working == semTAG_INSERT || working == semTAG_INSERT_SELECT) && q[semQUERY_tag] == working) {
            diagAddCond(envptr, SQLSTATE_COLUMN_LIST_MISMATCH, 10, master[semQUERY_subjectTableId], nullptr, nullptr,
                        -1, nullptr);
          } else if (working == semTAG_INSERT_SELECT) {
            diagAddCond(envptr, SQLSTATE_UNION_WIDTHS_DIFFER, 6, 0, nullptr, nullptr, 0,
                        "all query blocks of a union must project the same number of fields");
          }
          excJump(envptr->exceptions, excError(envptr, -54, kMismatch));
        }
        if (targets >= 0 && (working == semTAG_INSERT || working == semTAG_INSERT_SELECT))
          q[semQUERY_nProjFields] = targetCols->sColCount;
        if (root[query_rpWhere]) semCheckWhereHaving(envptr, &info, query_rpWhere);
        XLONG* select = semParseWord(root, query_rpSelectList);
        semGroupedField* grouped = nullptr;
        if (root[query_rpGroupBy])
          semSetLink(q, semQUERY_rpGroupBy,
                     semChkGrpOdr(envptr, semParseWord(root, query_rpGroupBy), select, q, Mob, 0, &grouped));
        // Fixed before HAVING is analysed, so nothing that analysis adds to the block can turn it
        // into a grouped one.
        const bool groups = q[semQUERY_rpGroupBy] || q[semQUERY_bHasGroups];
        if (groups) semCheckProjForGroupby(envptr, q, grouped);
        if (root[query_rpHaving]) {
          semCheckWhereHaving(envptr, &info, query_rpHaving);
          if (!groups)
            refuse(envptr, SQLSTATE_HAVING_WITHOUT_AGGREGATE, 0, -103,
                   "having without group by, no aggregate in projection", "Having without Group By");
          semCheckHavingForGroupby(envptr, q);
        }
        if (root[query_rpWithSample])
          semSetLink(q, semQUERY_rpWithSample, semChkSample(envptr, semParseWord(root, query_rpWithSample), q, Mob));
        if (root[query_rpOrderBy] && root[query_rpUnionExpr]) semCheckUnionOrderBy(envptr, root);
        // Shares semChkGrpOdr with GROUP BY, told apart by the 1 in place of 0, and gets the
        // grouped fields found there, or null if the block has no GROUP BY.
        if (root[query_rpOrderBy])
          semSetLink(q, semQUERY_rpOrderBy,
                     semChkGrpOdr(envptr, semParseWord(root, query_rpOrderBy), select, q, Mob, 1, &grouped));
        if (root[query_rpFetchFirst])
          semSetLink(q, semQUERY_rpFetchFirst, semChkSample(envptr, semParseWord(root, query_rpFetchFirst), q, Mob));
        if (root[query_rpUnionExpr]) {
          // The union comes last because it builds on this block's finished projection. A separate
          // pointer lets semCreateUnionProfile replace the profile; the members are then analysed
          // against it, and the projection types are set once all are done.
          ddColumn** members = profile;
          semCreateUnionProfile(envptr, pstSemanticTree, &members);
          XLONG* u = semCheckUnionExpr(envptr, pstParseTree, members, pstSqlda, pstVarSymTab, pstSemanticTree);
          semSetUnionProjType(envptr, pstSemanticTree, members);
          semSetLink(q, semQUERY_rpUnionExpr, u);
        }
      },
      excNoHandler,
      [&](excStatus_t&) {
        // The pins taken in the body are released here, so they must not be used after excTry; the
        // returned node lives in the tree's own memory object.
        if (targetCols) caUnpin(envptr, targetCols, false);
        if (subject) caUnpin(envptr, subject, false);
      });
  return q;
}
