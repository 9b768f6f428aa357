// Joined tables: both components as table instances, the meta tables of
// outer and match joins, the ON condition checked side against side and
// ANDed into the block's WHERE.
#include <strings.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "server/jastrel/sem/tree/semop.h"
#include "server/jastrel/sem/analysis/semqueryint.h"
#include "server/jastrel/sem/tree/semtags.h"
#include "server/jastrel/util/cache.h"
#include "server/jastrel/util/except.h"
#include "server/jastrel/util/diagmng.h"

namespace {

// Analyses joined tables by building a list of units for both sides, recursing through
// semCheckJoinedComponent when a side is itself a join. Joins of kind 2207 simply concatenate
// their lists, while other kinds are wrapped in a meta table, so that an enclosing join sees one
// unit. The ON condition is checked against the two separate lists before they are merged, then
// ANDed into the block's WHERE. The last three functions resolve table names in optimizer
// directives against the FROM list and turn usable directives into a chain of hints.
constexpr XLONG kJoinOrder = 2011;

// Carried through semWalkTree as the callback's state. The two side flags work inverted: both true
// means no column was met, both false means that columns of both sides were mixed, which
// noteColumnTin refuses.
struct semJoinCheck {
  envblock* envptr;
  MOB Mob;
  XLONG* pcLeftTins;
  XLONG* pcRightTins;
  XLONG eKindOfJoin;
  bool bInComplexExpr;
  bool bLeft;   // no column of a left-side unit met yet
  bool bRight;  // the same for the right side
  bool bInRange = false;  // inside the range predicate being checked
};

[[noreturn]] void refuse(envblock* env, const char* sqlstate, int64_t code, const char* condText,
                         const char* message) {
  diagAddCond(env, sqlstate, 6, 0, nullptr, nullptr, 0, condText);
  excJump(env->exceptions, excError(env, code, message));
  // Reached only if excJump comes back, which keeps the noreturn promise.
  excTerminate(nullptr, nullptr);
}

[[noreturn]] void unsupportedPredicate(envblock* env) {
  static const char kText[] = "a joined table expression contains predicate that is not supported";
  refuse(env, SQLSTATE_BAD_COLUMN, -20, kText, kText);
}

// Counts in words of 8 bytes and zeroes them, so links that are not set afterwards read as null.
// The list walks here depend on that to stop.
XLONG* newWords(envblock* env, MOB Mob, int64_t words) {
  auto* n = static_cast<XLONG*>(mobAlloc(env, Mob, words * 8));
  memset(n, 0, static_cast<size_t>(words) * 8);
  return n;
}

// A one-element TIN list; the first element is always allocated with the
// two words that hold the list's last element and count.
XLONG* newTinList(envblock* env, MOB Mob, const XLONG* unit) {
  XLONG* l = newWords(env, Mob, 5);
  semSetLink(l, semTINLIST_rpTable, unit);
  l[semTINLIST_tag] = semTAG_TINLIST;
  l[semTINLIST_nTins] = 1;
  return l;
}

// The last link is set only once lists are merged. A fresh one-element list has none and is its
// own last element.
XLONG* lastOf(XLONG* list) {
  XLONG* last = semLinked(list, semTINLIST_last);
  return last ? last : list;
}

// The table instance number of a unit: a table's and a meta table's share
// one word.
XLONG unitTin(const XLONG* unit) {
  static_assert(semTABLE_tin == semMETATABLE_tin);
  return unit[semTABLE_tin];
}

// Compares the units of this list alone and does not look inside a meta table. A column reached
// through a meta table must therefore arrive as a semMETAREF, which carries the meta table's own
// number.
bool listHoldsTin(XLONG* list, XLONG tin) {
  for (XLONG* e = list; e; e = semLinked(e, semTINLIST_next))
    if (unitTin(semLinked(e, semTINLIST_rpTable)) == tin) return true;
  return false;
}

void noteColumnTin(semJoinCheck* c, XLONG tin) {
  if (listHoldsTin(c->pcLeftTins, tin)) {
    c->bLeft = false;
  } else if (listHoldsTin(c->pcRightTins, tin)) {
    c->bRight = false;
  } else {
    static const char kText[] = "outer join column missing";
    refuse(c->envptr, SQLSTATE_COLUMN_NOT_FOUND, -20, kText, kText);
  }
  if (!c->bLeft && !c->bRight) unsupportedPredicate(c->envptr);
}

void walkOperand(semJoinCheck* c, XLONG* pred, XLONG word, bool* metLeft, bool* metRight) {
  // Reset per operand, so that a.x = b.y passes with one side in each operand, while a.x + b.y = 1
  // is refused for mixing both in one.
  c->bLeft = c->bRight = true;
  if (XLONG* e = semLinked(pred, word))
    semWalkTree(c->envptr, reinterpret_cast<char*>(e), semPSM_EXPR, semCheckJoins, c, semPreOrder, semRelativePtr,
                c->Mob);
  *metLeft = !c->bLeft;
  *metRight = !c->bRight;
}

semWalkDir_t checkPredicate(semJoinCheck* c, XLONG* n, bool inList) {
  n[semPREDEXPR_JoinOnPred] = c->eKindOfJoin;
  // Inside an OR or CASE the surrounding walk goes on into the operands and gathers their columns
  // in the shared flags. Resetting them here would lose what was already met.
  if (c->bInComplexExpr) return semContinue;
  const XLONG op = n[semPREDEXPR_op];
  if (!inList && op != PMATCH && op != PNMATCH) n[semPREDEXPR_kindOfJoin] = c->eKindOfJoin;
  bool leftMetL = false, leftMetR = false, rightMetL = false, rightMetR = false;
  walkOperand(c, n, semPREDEXPR_rpLeftExpr, &leftMetL, &leftMetR);
  if (!inList) walkOperand(c, n, semPREDEXPR_rpRightExpr, &rightMetL, &rightMetR);
  // No operand touched a column, as in 1 = 2.
  if (!leftMetL && !leftMetR && !rightMetL && !rightMetR) unsupportedPredicate(c->envptr);
  // For these two kinds the left operand is to belong to the left side. With a on the left, b.y <
  // a.x is turned into a.x > b.y. An IN list never gets here, because its right operand was not
  // walked and rightMetL stays false.
  if (leftMetR && rightMetL && (c->eKindOfJoin == 2205 || c->eKindOfJoin == 2203)) {
    XLONG* l = semLinked(n, semPREDEXPR_rpLeftExpr);
    XLONG* r = semLinked(n, semPREDEXPR_rpRightExpr);
    semSetLink(n, semPREDEXPR_rpLeftExpr, r);
    semSetLink(n, semPREDEXPR_rpRightExpr, l);
    FlipOperator(&n[semPREDEXPR_op]);
  }
  // The operands have been walked already, and descending again would note their columns a second
  // time across operand borders.
  return semStopDescent;
}

}  // namespace

semWalkDir_t semCheckJoins(char* pcNode, semNodeType_t eType, char*, semNodeType_t, XLONG*, semOrder_t,
                           void* pInfo) {
  auto* c = static_cast<semJoinCheck*>(pInfo);
  auto* n = reinterpret_cast<XLONG*>(pcNode);
  switch (eType) {
    case semPREDEXPR: return checkPredicate(c, n, false);
    case semPREDINLIST: return checkPredicate(c, n, true);
    case semPREDRANGE:
      // Every other predicate outside an OR or CASE is a fresh comparison:
      // its columns are not one operand with the previous predicate's.
      if (c->bInComplexExpr || c->bInRange) return semContinue;
      c->bLeft = c->bRight = true;
      c->bInRange = true;
      semWalkTree(c->envptr, pcNode, semPREDRANGE, semCheckJoins, c, semPreOrder, semRelativePtr, c->Mob);
      c->bInRange = false;
      // Over no column a range compares constants, refused as a comparison
      // of constants is: the plan would filter the preserved side by it.
      if (c->bLeft && c->bRight) unsupportedPredicate(c->envptr);
      c->bLeft = c->bRight = true;
      return semStopDescent;
    case semPOR:
    case case_expr:
      if (c->bInComplexExpr) return semContinue;
      // An OR starts fresh and is judged as a whole: a.x = 1 OR b.y = 2 touches both sides and is
      // refused. A CASE keeps the flags, since it is part of an operand whose other columns count
      // with it.
      if (eType == semPOR) c->bLeft = c->bRight = true;
      c->bInComplexExpr = true;
      semWalkTree(c->envptr, pcNode, eType == semPOR ? semBOOLEANOP : semEXPR, semCheckJoins, c, semPreOrder,
                  semRelativePtr, c->Mob);
      c->bInComplexExpr = false;
      // An OR over no column compares constants only, as above.
      if (eType == semPOR && c->bLeft && c->bRight) unsupportedPredicate(c->envptr);
      return semStopDescent;
    case semCSL: noteColumnTin(c, reinterpret_cast<semCSTNode_t*>(n)->shInstanceNum); return semStopDescent;
    case semMETAREF: noteColumnTin(c, unitTin(semLinked(n, semMETAREF_rpTable))); return semStopDescent;
    case semSUBQUERYEXPR:
    case semPREDEXISTS:
    case semPREDSUBQUERY: {
      static const char kText[] = "a joined table expression contains a subquery";
      refuse(c->envptr, SQLSTATE_NOT_SUPPORTED, -64, kText, kText);
    }
    default: return semContinue;
  }
}

// Points the units at the meta table, including those nested in other meta tables. For a plain
// table the caller picks the word through rpRef; a nested meta table gets rpMetaRef whatever rpRef
// is. A table already inside a meta table is thus redirected to the newest one around it.
void semUpdateMetatable(XLONG* /*pcQuery*/, XLONG* pcTableList, XLONG* pcMetaTable, XLONG rpRef) {
  XASSERT(pcTableList && pcTableList[semTINLIST_tag] == semTAG_TINLIST);
  std::vector<XLONG*> lists{pcTableList};
  while (!lists.empty()) {
    XLONG* list = lists.back();
    lists.pop_back();
    for (XLONG* e = list; e; e = semLinked(e, semTINLIST_next)) {
      XLONG* unit = semLinked(e, semTINLIST_rpTable);
      if (unit[0] == semTAG_TABLE) {
        semSetLink(unit, rpRef, pcMetaTable);
      } else if (unit[0] == semTAG_METATABLE) {
        semSetLink(unit, semMETATABLE_rpMetaRef, pcMetaTable);
        lists.push_back(semLinked(unit, semMETATABLE_rpFirstTin));
      } else {
        XASSERT(!"a TIN list unit of an unknown kind");
      }
    }
  }
}

// Expects pcLeftTables to hold the units of both sides already, since the new meta table takes
// over that list and its count. pcRightTables is read for kind 2205 alone and may be null
// otherwise.
XLONG* semAddMetaTable(envblock* envptr, semTreeInfo* pstSemanticTree, XLONG* pcQuery, XLONG* pcLeftTables,
                       XLONG* pcRightTables, XLONG lKindOfJoin) {
  MOB Mob = pstSemanticTree->Mob;
  XLONG* meta = newWords(envptr, Mob, semMETATABLE_Size);
  XLONG* hint = lKindOfJoin != 2207 ? newWords(envptr, Mob, semHINT_Size) : nullptr;
  meta[semMETATABLE_tag] = semTAG_METATABLE;

  if (XLONG* last = semLinked(pcQuery, semQUERY_rpLastMetaTable))
    semSetLink(last, semMETATABLE_next, meta);
  else
    semSetLink(pcQuery, semQUERY_rpFirstMetaTable, meta);
  semSetLink(pcQuery, semQUERY_rpLastMetaTable, meta);
  // The meta table joins two chains: the query's own meta tables and the master query's list of
  // tables. The latter mixes tables and meta tables, hence the assertion that both keep the link
  // in the same word.
  XLONG* master = semMasterOf(pcQuery);
  XLONG* lastOfStatement = semLinked(master, semQUERY_rpTableListEnd);
  XASSERT(lastOfStatement);
  static_assert(semTABLE_rpNextTable == semMETATABLE_rpNextTable);
  semSetLink(lastOfStatement, semTABLE_rpNextTable, meta);
  semSetLink(master, semQUERY_rpTableListEnd, meta);

  // The number is taken before the count goes up: with 3 instances so far the meta table becomes
  // number 3 and the count 4. A count equal to semMAX_TINS is still accepted.
  meta[semMETATABLE_tin] = master[semQUERY_nTins];
  if (++master[semQUERY_nTins] > semMAX_TINS)
    refuse(envptr, SQLSTATE_TOO_MANY_TABLES, -20, "unable to add a meta table for an outer join",
           "query has too many table references");
  meta[semMETATABLE_nTins] = pcLeftTables[semTINLIST_nTins];
  semSetLink(meta, semMETATABLE_rpFirstTin, pcLeftTables);
  ++pcQuery[semQUERY_nTinsBlock];
  if (hint) {
    hint[semHINT_type] = kJoinOrder;
    semSetLink(hint, semHINT_rpTin, pcLeftTables);
    semSetLink(meta, semMETATABLE_rpHints, hint);
  }

  semUpdateMetatable(pcQuery, pcLeftTables, meta, semTABLE_rpMetaRef);
  // For 2205 the right side's tables are marked, for 2208 those of both sides, because the left
  // list already includes the right one.
  if (lKindOfJoin == 2205)
    semUpdateMetatable(pcQuery, pcRightTables, meta, semTABLE_rpRstrMeta);
  else if (lKindOfJoin == 2208)
    semUpdateMetatable(pcQuery, pcLeftTables, meta, semTABLE_rpRstrMeta);
  // Callers get a list of one unit, however many tables lie beneath it.
  return newTinList(envptr, Mob, meta);
}

void semCheckJoinedComponent(envblock* envptr, const XLONG* pcTableRef, semExprInfo* pstExprInfo,
                             const int64_t* SubjectTable, XLONG** ppcTables) {
  const XLONG* item = semParseWord(pcTableRef, table_ref_rpItem);
  switch (item[table_name_tag]) {
    case semTAG_TABLE_NAME: {
      XLONG* t = semAddTable(envptr, pstExprInfo->pstSemanticTree, pstExprInfo->pstParseTree, item,
                             pstExprInfo->pcQuery, SubjectTable);
      semAddFirstColumnToCSL(envptr, t, pstExprInfo->pcQuery, pstExprInfo->Mob);
      *ppcTables = newTinList(envptr, pstExprInfo->Mob, t);
      return;
    }
    // A nested join gets a non-null ppcTables, by which semCheckJoinedTable tells it from an
    // outermost one.
    case semTAG_JOINED_TABLE: semCheckJoinedTable(envptr, item, pstExprInfo, SubjectTable, ppcTables); return;
    case semTAG_SUBQ_TABLE:
    case semTAG_REMOTE_TABLE: {
      XLONG* t = semAddSubqTable(envptr, const_cast<XLONG*>(item), pstExprInfo, SubjectTable);
      semAddFirstColumnToCSL(envptr, t, pstExprInfo->pcQuery, pstExprInfo->Mob);
      *ppcTables = newTinList(envptr, pstExprInfo->Mob, t);
      return;
    }
    default: XASSERT(!"a join component of an unknown kind"); return;
  }
}

void semCheckJoinedTable(envblock* envptr, const XLONG* pcTable, semExprInfo* pstExprInfo,
                         const int64_t* SubjectTable, XLONG** ppcTables) {
  XLONG* q = pstExprInfo->pcQuery;
  MOB Mob = pstExprInfo->Mob;
  XLONG* left = nullptr;
  XLONG* right = nullptr;
  semCheckJoinedComponent(envptr, semParseWord(pcTable, joined_table_rpLeft), pstExprInfo, SubjectTable, &left);
  semCheckJoinedComponent(envptr, semParseWord(pcTable, joined_table_rpRight), pstExprInfo, SubjectTable, &right);
  XLONG kind = pcTable[joined_table_kindOfJoin];
  // Swapping the sides turns 2206 into 2205 and 2204 into 2203, so the code below has to handle
  // only one of each pair.
  if (kind == 2206 || kind == 2204) {
    kind = kind == 2206 ? 2205 : 2203;
    std::swap(left, right);
  }
  // Tried for an outermost join only. If the WHERE rejects the NULL-extended rows, kind becomes
  // 2207 and no meta table is built below.
  if (!ppcTables && (kind == 2205 || kind == 2208)) kind = semCheckOuterIsInner(envptr, pstExprInfo, kind, left, right);
  if (kind != 2207) {
    // Reduces both sides to one unit. When the left side is an inner join of a and b, its list of
    // 2 goes under a 2207 meta table and a list of 1 replaces it.
    if (left[semTINLIST_nTins] > 1) left = semAddMetaTable(envptr, pstExprInfo->pstSemanticTree, q, left, nullptr, 2207);
    if (right[semTINLIST_nTins] > 1)
      right = semAddMetaTable(envptr, pstExprInfo->pstSemanticTree, q, right, nullptr, 2207);
  }

  // The ON condition, analysed as a search condition of the block.
  auto* holder = const_cast<XLONG*>(pcTable);
  const semExprPurpose purpose = pstExprInfo->ePurpose;
  const int64_t greg = pstExprInfo->lGregFlag;
  // The link is read from the holder again before each step, because NotsProcessing is given the
  // holder and its word and may put another node there.
  semWalkTree(envptr, reinterpret_cast<char*>(holder[joined_table_rpJoinCondition]), semBOOLEANOP,
              semProcessCasePreds, pstExprInfo, semPreOrder, semBasedPtr, Mob);
  pstExprInfo->ePurpose = semRestriction;
  pstExprInfo->lGregFlag = 2;
  NotsProcessing(envptr, reinterpret_cast<XLONG*>(holder[joined_table_rpJoinCondition]), false, holder,
                 joined_table_rpJoinCondition, 0, Mob);
  semWalkTree(envptr, reinterpret_cast<char*>(holder[joined_table_rpJoinCondition]), semBOOLEANOP, semCheckExpr,
              pstExprInfo, semPostOrder, semBasedPtr, Mob);
  pstExprInfo->ePurpose = purpose;
  pstExprInfo->lGregFlag = greg;
  // Analysing the condition must leave exactly one result. It is taken off the stack, so that the
  // next expression starts with an empty one.
  XASSERT(mobVirtualSize(pstExprInfo->ResultStack) == sizeof(semResult_t));
  XLONG* cond = semTopResult(pstExprInfo, 0)->pcExpr;
  mobReset(envptr, pstExprInfo->ResultStack, 0);

  semJoinCheck check{envptr, Mob, left, right, kind, false, true, true};
  // Has to run before the lists are linked below. Afterwards the left list would also contain the
  // right side's units, and their columns would count as left.
  semWalkTree(envptr, reinterpret_cast<char*>(cond), semBOOLEANOP, semCheckJoins, &check, semPreOrder, semRelativePtr,
              Mob);

  // The old last element is fetched before the head's last link moves on to the right side's end.
  // Lists of 2 and 1 units become one of 3.
  XLONG* lastLeft = lastOf(left);
  semSetLink(lastLeft, semTINLIST_next, right);
  semSetLink(left, semTINLIST_last, lastOf(right));
  left[semTINLIST_nTins] += right[semTINLIST_nTins];
  if (kind != 2207) left = semAddMetaTable(envptr, pstExprInfo->pstSemanticTree, q, left, right, kind);
  if (ppcTables) *ppcTables = left;

  semAndIntoWhere(pstExprInfo, cond);
}

XLONG* semSrchTable(envblock* envptr, const XLONG* rplist, XLONG* pcFrom) {
  const XLONG* name = semParseWord(rplist, 0);
  // A qualified name is resolved to an object id and matched by that. The id is copied out before
  // the dictionary entry is unpinned.
  if (name[table_name_order] & 2) {
    // Named with its schema: the table the dictionary knows by that name.
    XLONG obid = 0;
    char schema[256] = "";
    char table[256] = "";
    if (const char* s = semParseText(name, table_name_rpszAuthId)) snprintf(schema, sizeof schema, "%s", s);
    if (const char* t = semParseText(name, table_name_rpszTableName)) snprintf(table, sizeof table, "%s", t);
    if (ddTable* d = ddLookupTableByName(envptr, nullptr, schema, table)) {
      obid = d->Obid[0];
      caUnpin(envptr, d, false);
    }
    for (XLONG* t = pcFrom; t; t = semLinked(t, semTABLE_next))
      if (t[semTABLE_obid] == obid) return t;
    return nullptr;
  }
  const char* wanted = semParseText(name, table_name_rpszTableName);
  // Compares table names, not correlation names, without regard to case. If a table occurs twice
  // in the FROM list, its first instance is returned.
  for (XLONG* t = pcFrom; t; t = semLinked(t, semTABLE_next)) {
    const char* stored = semTableText(t, semTABLE_rpszTableName);
    if (wanted && stored && strcasecmp(wanted, stored) == 0) return t;
  }
  return nullptr;
}

// One unknown name voids the whole list. With elipses 0 the directive must name as many tables as
// nTables says: 2 names for 3 tables give null, while a nonzero value lets the shorter list pass.
XLONG* semChkTables(envblock* envptr, const XLONG* rplist, int64_t nTables, XLONG* pcFrom, XLONG elipses, MOB Mob) {
  XLONG* first = nullptr;
  XLONG* last = nullptr;
  int64_t n = 0;
  for (const XLONG* e = rplist; e; e = semParseWord(e, 1), ++n) {
    XLONG* t = semSrchTable(envptr, e, pcFrom);
    if (!t) return nullptr;
    // These entries have two words, a number and a next link, with no room for the last element
    // and count, so lastOf must not be used on them.
    XLONG* entry = newWords(envptr, Mob, 2);
    entry[optTINLIST_tin] = t[semTABLE_tin];
    if (last)
      semSetLink(last, semTINLIST_next, entry);
    else
      first = entry;
    last = entry;
  }
  if (elipses == 0 && n != nTables) return nullptr;
  return first;
}

XLONG* semChkDir(envblock* envptr, const XLONG* rpDirect, int64_t nTables, XLONG* pcFrom, MOB Mob) {
  XLONG* first = nullptr;
  XLONG* last = nullptr;
  for (const XLONG* d = rpDirect; d; d = semParseWord(d, 1)) {
    const XLONG kind = d[0];
    if (kind != kJoinOrder && kind != 1 && kind != 2) continue;
    // Only a join order carries the flag word. The other two kinds pass -1, which switches off the
    // check on the number of tables.
    const XLONG flags = kind == kJoinOrder ? d[3] : -1;
    XLONG* tins = semChkTables(envptr, semParseWord(d, 2), nTables, pcFrom, flags, Mob);
    // A directive that does not resolve is dropped without an error and the rest are still
    // processed. The result is null when none remains.
    if (!tins) continue;
    XLONG* h = newWords(envptr, Mob, kind == kJoinOrder ? 4 : 3);
    h[semHINT_type] = kind;
    semSetLink(h, semHINT_rpTin, tins);
    if (kind == kJoinOrder) h[semHINT_flag] = flags;
    if (last)
      semSetLink(last, semHINT_next, h);
    else
      first = h;
    last = h;
  }
  return first;
}
