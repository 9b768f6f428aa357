// The optimizer plan dump and the explain plan, drawn with the tree
// printers of sem/semdump.h; the table-array dump and the name helpers.
// Numbers are printed from their low 32 bits, as the trace has always
// shown them.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "server/jastrel/cost/cost.h"
#include "server/jastrel/dd/dd.h"
#include "server/jastrel/ddl/cons/ddlcons.h"
#include "server/jastrel/exec/qeprec.h"
#include "server/jastrel/opt/opt.h"
#include "server/jastrel/opt/optlink.h"
#include "server/jastrel/sem/analysis/semremote.h"
#include "server/jastrel/util/heap.h"
#include "server/jastrel/cost/pm/predmgr.h"
#include "server/jastrel/util/xtrace.h"

using opt::linked;
using opt::word;

namespace {

constexpr int64_t kTextWidth = 60;  // the operation text, without its NUL
constexpr int64_t kPredTextWidth = 54;
constexpr int64_t kTextStatementTag = 679;  // a remote statement kept as text

int32_t lo(int64_t v) { return static_cast<int32_t>(v); }
// For the %u formats: a value of -1 prints as 4294967295.
uint32_t ulo(int64_t v) { return static_cast<uint32_t>(v); }

// Statement texts carry the statement's literals: none while data
// protection is on.
bool statementTextAllowed() { return PCI_Enabled == 0; }

// DumpInfo_t carries its tables as untyped pointers, and these three helpers give them back their
// types. A result can be null, so the callers test it before use. The casts that drop const are
// there because the predicate manager and costing calls take non-const pointers.
const semCST_t* cstOf(const DumpInfo_t& d) { return static_cast<const semCST_t*>(d.astColSymTab); }
PREDMGR* pmOf(const DumpInfo_t& d) { return const_cast<PREDMGR*>(static_cast<const PREDMGR*>(d.Predmgr)); }
semQST_t* sqtOf(const DumpInfo_t& d) { return const_cast<semQST_t*>(static_cast<const semQST_t*>(d.astSQT)); }

// Copies text at *ppc within *pw characters; a text that does not fit ends
// in "..." when more than two characters were allowed. A NUL follows.
int64_t OptStrCpy(char** ppc, const char* text, int64_t w) {
  const int64_t given = w;
  char* p = *ppc;
  while (w > 0 && *text) {
    *p++ = *text++;
    w--;
  }
  // Text is left over only when w has run down to 0, so exactly given characters were written and
  // p - 3 lies inside them. "abcdef" with w 5 becomes "ab...".
  if (*text && given > 2) memcpy(p - 3, "...", 3);
  *p = 0;
  *ppc = p;
  // The room still free, which Label keeps for its next piece. After a cut it is 0, and later
  // pieces then add nothing but the NUL.
  return w;
}

// The operation text of a node, built by pieces in 60 characters.
struct Label {
  char buf[kTextWidth + 1] = {};
  // cur points into this object's own buf, so a copied Label would go on writing into the
  // original. Hand Labels on by reference.
  char* cur = buf;
  int64_t left = kTextWidth;
  void put(const char* s) { left = OptStrCpy(&cur, s, left); }
};

// The table is indexed by operator number less one, with the numbering that MapNCompOp takes: 6 is
// ">" and 9 is "<=". The order of the strings must therefore not change. Numbers outside 1 to 26
// give "unknown operator".
const char* GetOperation(int64_t op) {
  static const char* const kOps[] = {"= null",        "!= null",         "= true",      "!= true",
                                     "=",             ">",               "<",           "!=",
                                     "<=",            ">=",              "match",       "not match",
                                     "sounds like",   "sounds unlike",   "regexp like", "regexp unlike",
                                     "spelled like",  "spelled unlike",  "within text search",
                                     "outside text search", "!= all",    "< all",       "> all",
                                     "= all",         ">= all",          "<= all"};
  return op >= 1 && op <= 26 ? kOps[op - 1] : "unknown operator";
}

// Adds a readable name in every case: "@-table" for table id 0, "?" when the dictionary does not
// know the id. A found entry is pinned by the lookup, and its name is copied into the label before
// the unpin.
void optCopyTableName(envblock* env, Label& l, int64_t tableId, int64_t dbId) {
  if (tableId == 0) return l.put("@-table");
  const int64_t id[2] = {tableId, dbId};
  ddTable* t = ddLookupTableById(env, id);
  if (!t) return l.put("?");
  l.put(t->pszName ? t->pszName : "");
  caUnpin(env, t, false);
}

// Table id 0 is tested before column number 0, so a column without a stored table reads
// "derived-col" whatever its number is. As with table names, the text is copied while the entry is
// still pinned.
void optCopyColumnName(envblock* env, Label& l, int64_t tableId, int64_t colNo, int64_t dbId) {
  if (tableId == 0) return l.put("derived-col");
  if (colNo == 0) return l.put("ZERO-column");
  const int64_t id[2] = {tableId, dbId};
  ddColumn* c = ddLookupColumnByNumber(env, id, colNo);
  if (!c) return l.put("?");
  l.put(c->acName);
  caUnpin(env, c, false);
}

void columnName(envblock* env, Label& l, const semCST_t* cst, CSN csn) {
  // A negative csn, or a dump without a symbol table, has no entry to look at. There is no upper
  // check: csn must be a valid index into cst.
  if (!cst || csn < 0) return l.put("derived-col");
  optCopyColumnName(env, l, cst[csn].TableId, cst[csn].sColId, cst[csn].LocId);
}

// The table's name, or exactly w characters of it (blanks after); w 0: as it is.
void optDumpTableName(envblock* env, int64_t tableId, int64_t dbId, int64_t w) {
  if (tableId == 0) {
    XTracePrintf(env, "%-*s", static_cast<int>(w), "@-table");
    return;
  }
  const int64_t id[2] = {tableId, dbId};
  ddTable* t = ddLookupTableById(env, id);
  const char* known = !t ? "?" : t->pszName ? t->pszName : "";
  const size_t n = strlen(known) + 1;
  // The name is copied to the session heap so that the dictionary entry can be unpinned before the
  // trace is written. "?" and the empty name are literals and take the same path, which is why the
  // unpin depends on t and the free does not.
  auto* name = static_cast<char*>(hpAlloc(env, x_SessHeap, static_cast<int64_t>(n)));
  memcpy(name, known, n);
  if (t) caUnpin(env, t, false);
  if (w == 0)
    XTracePrintf(env, "%s", name);
  else
    XTracePrintf(env, "%-*.*s", static_cast<int>(w), static_cast<int>(w), name);
  hpFree(env, x_SessHeap, name);
}

// The SQL text of expression X into B, at most M characters (a longer text
// is cut to M - 2 and ".."); nothing without a column symbol table, while
// data protection is on, or when the expression cannot be written.
void SemDumpSQL2String(envblock* env, char* B, int64_t M, const DumpInfo_t& d, const char* X) {
  if (!cstOf(d) || !X || !statementTextAllowed() || M <= 0) return;
  MOB mob = mobInstantiate(env, 0x10000, 4096, x_CallHeap);
  semFedInfo fed{WDB_SERVER_JASTREL, -1, -1, -1};
  // A result of 0 means no text was produced. The memory object still has to be freed on this
  // path.
  if (optAllExpr2String(env, mob, &fed, X, cstOf(d)) == 0) {
    mobFree(env, mob, false);
    return;
  }
  // The object is sized by its content alone, so one byte is added for the NUL.
  const int64_t len = mobVirtualSize(mob);
  auto* text = static_cast<char*>(hpAlloc(env, x_CallHeap, len + 1));
  mobCopy(env, mob, text);
  text[len] = 0;
  mobFree(env, mob, false);
  const int64_t n = len < M ? len : M;
  memcpy(B, text, static_cast<size_t>(n));
  // With M 54 and a text of 80 characters, n is 54: characters 0 to 51 stay, 52 and 53 become dots
  // and the NUL goes to B[54].
  if (len > M && n >= 2) B[n - 1] = B[n - 2] = '.';
  B[n] = 0;
  hpFree(env, x_CallHeap, text);
}

// Plan dump: the text as it is. Explain plan: the operation column of
// 60 - Depth characters, a text too long for it cut to 58 - Depth and "...".
void OptPrintOperation(envblock* env, const char* T, const DumpInfo_t& d, bool bExplain) {
  if (!bExplain) {
    XTracePrintf(env, "%s", T);
    return;
  }
  // The tree lead in front of the text grows with Depth, so the text column shrinks by the same
  // amount and the cost columns stay aligned. Above Depth 60 W is negative and the text is
  // dropped.
  const int64_t W = kTextWidth - d.Depth;
  char out[2 * kTextWidth + 8];
  int64_t pos = 0;
  const int64_t len = static_cast<int64_t>(strlen(T));
  while (pos < len && pos <= W) {
    // The dots are used only when at least four characters remain. At Depth 2 W is 58: a text of
    // 60 characters is cut at position 56 and ends in "...", 59 in all, while a text of 59 is
    // printed whole, as it takes no more room than the cut form.
    if (pos == W - 2 && len - pos >= 4) {
      memcpy(out + pos, "...", 3);
      pos += 3;
      break;
    }
    out[pos] = T[pos];
    pos++;
  }
  while (pos < W) out[pos++] = ' ';
  out[pos] = 0;
  XTracePrintf(env, "%s", out);
}

// Ends the output line as well, so callers must put everything that belongs on the node's line
// before this call. A node without bCosted has no usable estimates and prints UNCOSTED in their
// place.
void printCost(envblock* env, const QEP_t* n, bool bExplain) {
  if (!n->bCosted)
    XTracePrintf(env, " UNCOSTED");
  else if (bExplain)
    XTracePrintf(env, " %12.3f    %.2e", n->stCost.dExpectedTime, static_cast<double>(n->stCost.fRows));
  else
    XTracePrintf(env, " Cost: %f, Rows: %g", n->stCost.dExpectedTime, static_cast<double>(n->stCost.fRows));
  XTracePrintf(env, "\n");
}

void DumpOptTree(envblock* env, QEP_t* n, DumpInfo_t d, char* pcStmt, bool bExplain);

// "Pred: " and at most 54 characters of the predicate's text; the caller ends the line.
void DumpOptPredicate(envblock* env, PREDID p, DumpInfo_t d, bool bExplain) {
  Label l;
  l.put("Pred: ");
  if (pmOf(d) && p >= 0 && p < pmGetNumPreds(pmOf(d)))
    SemDumpSQL2String(env, l.cur, kPredTextWidth, d, pmGetPredicate(pmOf(d), p)->pcExpr);
  PrintText1(env, &d, bExplain, "%s", "");
  OptPrintOperation(env, l.buf, d, bExplain);
}

QEP_t* firstChild(const QEP_t* n) { return n->nChilds > 0 ? n->apstChildNodes[0] : nullptr; }

// Marks child as the last branch and prints it. The mark stays in child, so nothing more may be
// drawn with that state at this level afterwards.
void lastChild(envblock* env, QEP_t* c, DumpInfo_t& child, char* pcStmt, bool bExplain) {
  SetLastChild(&child);
  DumpOptTree(env, c, child, pcStmt, bExplain);
}

void dumpTableScan(envblock* env, const QEP_t* n, const DumpInfo_t& d, bool bExplain) {
  const auto* t = static_cast<const TableInfo_t*>(n->Data);
  if (bExplain) {
    XTracePrintf(env, "Table ");
    // 54 is the 60 character column less the 6 of "Table ". The width is held at 1 or more because
    // optDumpTableName takes 0 as "do not pad or cut".
    const int64_t w = 54 - d.Depth;
    optDumpTableName(env, t->u.TableId, t->LocId, w > 0 ? w : 1);
    // A scan shows its row estimate but no cost; the blanks fill the place of the cost column.
    if (n->bCosted) XTracePrintf(env, "                 %.2e", static_cast<double>(n->stCost.fRows));
  } else {
    optDumpTableName(env, t->u.TableId, t->LocId, 0);
    XTracePrintf(env, ", Table %d (TIN %d)", lo(t->u.TableId), lo(t->sTin));
    if (n->bCosted) XTracePrintf(env, "        Rows: %g", static_cast<double>(n->stCost.fRows));
  }
  XTracePrintf(env, "\n");
}

// Prints the filter's own line, then the subqueries its predicates use with their plans, then one
// line per predicate, and the input last. The branch state c serves all of these, so only the
// input may mark it as finished.
void dumpFilter(envblock* env, QEP_t* n, const DumpInfo_t& d, DumpInfo_t& c, char* pcStmt, bool bExplain) {
  const auto* f = static_cast<const optPredInfo_t*>(n->Data);
  OptPrintOperation(env, "Filter", d, bExplain);
  if (!bExplain && !n->bPreGroupOp) XTracePrintf(env, " PostGroup ");
  printCost(env, n, bExplain);
  PREDMGR* pm = pmOf(d);
  semQST_t* sqt = sqtOf(d);
  // With no predicate data the count is 0, which keeps both loops below from touching f.
  const int64_t nPreds = f ? f->sPreds : 0;
  if (pm) {
    for (int64_t i = nPreds - 1; i >= 0; i--) {
      const semPredicate* p = pmGetPredicate(pm, f->aPredIds[i]);
      for (int64_t k = 0; k < p->nSubqueries; k++) {
        const QSN q = p->pSubqueryList[k];
        // DumpInfo_t is copied at each level, but the copies point to the same array, so a mark
        // set here is seen by the whole dump.
        if (d.bSubqueryPrinted && q >= 0 && q < d.nSubqueries) d.bSubqueryPrinted[q] = true;
        DumpInfo_t line = c;
        PrintText1(env, &line, bExplain, "%s", "");
        char text[kTextWidth + 1];
        snprintf(text, sizeof text, "Filter subquery QSN: %u", ulo(q));
        OptPrintOperation(env, text, line, bExplain);
        XTracePrintf(env, "\n");
        if (sqt && q >= 0 && sqt[q].pcPlan) {
          DumpInfo_t g;
          if (!InitChildDumpStruct(env, &g, &c)) continue;
          SetLastChild(&g);
          // The subquery's plan is printed with the subquery's own statement instead of pcStmt,
          // since its groupings have to be named from that statement.
          DumpOptTree(env, reinterpret_cast<QEP_t*>(sqt[q].pcPlan), g, linked(&sqt[q], semQST_rpSubquery), bExplain);
        }
      }
    }
  }
  const QEP_t* in = firstChild(n);
  // Predicates are listed from last to first, so the one with the smallest row estimate comes at
  // the top and the rows grow towards the input.
  for (int64_t i = nPreds - 1; i >= 0; i--) {
    DumpOptPredicate(env, f->aPredIds[i], c, bExplain);
    if (pm && n->bCosted) {
      // Rows left after predicates 0 to i, rounded up after each one. With 10 input rows and
      // selectivities 0.25 and 0.5, predicate 0 leaves 3 (from 2.5) and predicate 1 leaves 2 (from
      // 1.5). Without an input the count starts at 0.
      float R = in ? in->stCost.fRows : 0.0f;
      for (int64_t j = 0; j <= i; j++)
        R = std::ceil(static_cast<float>(R * GetPredicateSelectivity(env, pm, f->aPredIds[j])));
      const double t = CostFilterPred(env, pm, sqt, f->aPredIds[i], R);
      if (bExplain)
        XTracePrintf(env, " %12.3f    %.2e", t, static_cast<double>(R));
      else
        XTracePrintf(env, " Cost: %f, Rows: %4e", t, static_cast<double>(R));
    }
    XTracePrintf(env, "\n");
  }
  // The input belongs to the same statement: a grouping below a HAVING
  // filter names its columns from it.
  if (in) lastChild(env, firstChild(n), c, pcStmt, bExplain);
}

// Several flags can be set at once and the first match wins, so combinations are tested before
// single flags. With the plain semijoin test moved up, a Cartesian semijoin would read "Semijoin".
// A left outer join that also has the star flag reads "Left outer join".
const char* joinLabel(int64_t f) {
  if ((f & qepSEMIJOIN) && (f & qepCARTESIAN)) return "Cartesian semijoin ";
  if ((f & qepSEMIJOIN) && (f & qepFULLOUTER)) return "Outer semijoin ";
  if ((f & qepSEMIJOIN) && (f & qepOUTERPRESERVED)) return "Left outer semijoin ";
  if (f & qepSEMIJOIN) return "Semijoin ";
  if (f & qepMATCH) return "Match join ";
  if (f & qepFULLOUTER) return "Full outer join ";
  if (f & qepOUTERPRESERVED) return "Left outer join ";
  if (f & qepSTARJOIN) return "Star join ";
  if (f & qepCARTESIAN) return "Cartesian product ";
  return "Join ";
}

// "U" for a stored column unique by its table's keys.
const char* uniqueMark(envblock* env, const semCST_t* cst, CSN csn) {
  const semCST_t& c = cst[csn];
  return c.lAid != 0 && c.TableId != 0 && CheckUniqueCSN(env, const_cast<semCST_t*>(cst), csn) == 1 ? "U" : "";
}

void dumpMergeJoin(envblock* env, QEP_t* n, DumpInfo_t& d, DumpInfo_t& c, char* pcStmt, bool bExplain) {
  const auto* m = static_cast<const MergeInfo_t*>(n->Data);
  const int64_t K = m->sNumKeys;
  const bool semi = (m->sFlags & qepSEMIJOIN) != 0;
  const bool cartesian = (m->sFlags & qepCARTESIAN) != 0;
  const semCST_t* cst = cstOf(d);
  Label l;
  l.put(joinLabel(m->sFlags));
  // Key names need the symbol table; without it the line carries just the kind of join. A single
  // key is written out here, while several are only announced and listed below in the plan dump.
  if (cst) {
    if (K > 1) {
      l.put("Multi-Keys ");
    } else if (K == 1 && m->aOuterKeys && m->aInnerKeys) {
      // A semijoin is written with its inner key on the left. The uniqueness marks move with the
      // keys: bLeftUnique always belongs to the outer key and bRightUnique to the inner one.
      const CSN first = semi ? m->aInnerKeys[0] : m->aOuterKeys[0];
      const CSN second = semi ? m->aOuterKeys[0] : m->aInnerKeys[0];
      columnName(env, l, cst, first);
      if (semi ? m->bRightUnique : m->bLeftUnique) l.put("(U)");
      // A join without an operator array compares with operator 5, "=".
      l.put(GetOperation(m->pasOp ? m->pasOp[0] : 5));
      columnName(env, l, cst, second);
      if (semi ? m->bLeftUnique : m->bRightUnique) l.put("(U)");
    }
    if (m->nOnIds != 0) l.put(" On ...");
  }
  OptPrintOperation(env, l.buf, d, bExplain);
  if (!bExplain) {
    if (!n->bPreGroupOp) XTracePrintf(env, " PostGroup ");
    if (pmOf(d) && !cartesian) {
      // The product over the keys that have a predicate; a negative id is skipped. Selectivities
      // 0.5 and 0.1 give 0.05, and a join without such keys shows 1.
      double sel = 1.0;
      for (int64_t k = 0; k < K; k++)
        if (m->aPredIds && m->aPredIds[k] >= 0) sel *= GetPredicateSelectivity(env, pmOf(d), m->aPredIds[k]);
      XTracePrintf(env, " Sel %f", sel);
    }
  }
  printCost(env, n, bExplain);
  if (!bExplain && cst) {
    // A single key already stands on the operation line, so only joins with several keys get these
    // lines. With K 0 the loop does nothing.
    if (K != 1 && !cartesian && m->aOuterKeys && m->aInnerKeys) {
      for (int64_t k = K - 1; k >= 0; k--) {
        const CSN o = m->aOuterKeys[k], i = m->aInnerKeys[k];
        PrintTextn(env, &d, false, "Key, (TIN %d, CSN %d", lo(cst[o].shInstanceNum), lo(o));
        // The mark follows the number directly: a unique column 7 reads "CSN 7U".
        XTracePrintf(env, "%s", uniqueMark(env, cst, o));
        XTracePrintf(env, ") %s (Tin %d, CSN %d", GetOperation(m->pasOp ? m->pasOp[k] : 5), lo(cst[i].shInstanceNum),
                     lo(i));
        XTracePrintf(env, "%s)\n", uniqueMark(env, cst, i));
      }
    }
    if (TablesetNotEmpty(&m->TabsWithoutDupRows)) {
      PrintTextn(env, &d, false, "Tabs w/o dup rows: ");
      TablesetPrint(env, &m->TabsWithoutDupRows);
      XTracePrintf(env, "\n");
    }
  }
  // A join prints its inner input first, a semijoin its outer one.
  auto child = [&](int64_t k) { return k < n->nChilds ? n->apstChildNodes[k] : nullptr; };
  // Child 0 is the outer input and child 1 the inner one; a is the input to print first.
  QEP_t* a = child(semi ? 0 : 1);
  QEP_t* b = child(semi ? 1 : 0);
  if (a && b) DumpOptTree(env, a, c, pcStmt, bExplain);
  // When one input is missing the other is still printed, and as the last branch, so the tree
  // closes properly.
  if (a || b) lastChild(env, b ? b : a, c, pcStmt, bExplain);
}

// Names the grouping from statement S, since the plan node itself is not consulted for it. Without
// a statement nothing is added and the node reads "Group by: .  ". Grouping by a column region and
// an expression gives "region, expr".
void groupingText(envblock* env, Label& l, const DumpInfo_t& d, const char* S) {
  if (!S) return;
  const auto* proj = reinterpret_cast<const XLONG*>(linked(S, semQUERY_rpProj));
  const char* e = linked(S, semQUERY_rpGroupBy);
  // No GROUP BY list: "@" when the statement has its rpMaster word set, otherwise the whole input
  // forms one group.
  if (!e) return l.put(word(S, semQUERY_rpMaster) ? "@" : "One Group");
  for (bool first = true; e; e = linked(e, semGROUPBY_next), first = false) {
    if (!first) l.put(", ");
    // A negative result means that the element is not a plain column, and it is shown as "expr".
    const CSN csn = optGroupingByCol(reinterpret_cast<const XLONG*>(e), proj);
    if (csn < 0)
      l.put("expr");
    else
      columnName(env, l, cstOf(d), csn);
  }
}

void dumpRemote(envblock* env, QEP_t* n, DumpInfo_t& d, bool bExplain) {
  const auto* r = static_cast<const RemoteLinkInfo_t*>(n->Data);
  Label l;
  l.put("Remote op: ");
  const char* sem = r->pcRemoteDef;
  // The first word of the definition tells its two forms apart: a statement kept as text, or a
  // tree that must be turned into SQL first.
  if (sem && word(sem, 0) == kTextStatementTag) {
    const char* text = linked(sem, semQUERY_pszText);
    // This text is copied as it stands, so the data protection test has to be made here. The
    // branch below relies on the same test inside SemDumpSQL2String.
    if (text && statementTextAllowed()) l.put(text);
  } else if (sem) {
    // After the 11 characters of "Remote op: " 49 are left. The call writes behind them without
    // moving cur, so no further piece may follow.
    SemDumpSQL2String(env, l.cur, l.left, d, sem);
  }
  OptPrintOperation(env, l.buf, d, bExplain);
  if (!bExplain) XTracePrintf(env, "Id %d (TIN %d)", lo(r->TableId[0]), lo(r->sTin));
  printCost(env, n, bExplain);
  // Explain output gives each node one line; connection and column details belong to the plan
  // dump.
  if (bExplain) return;
  PrintTextn(env, &d, false, "\tWith connection %d to server type %d\n", lo(r->ConnId), lo(r->lSrvType));
  PrintTextn(env, &d, false, "\tLoading CSNs:");
  for (int64_t i = 0; i < r->sCsnNum && r->aCSNs; i++) XTracePrintf(env, " %d", lo(r->aCSNs[i]));
  XTracePrintf(env, "\n");
}

void dumpMatJoin(envblock* env, QEP_t* n, const DumpInfo_t& d, DumpInfo_t& c, char* pcStmt, bool bExplain) {
  const auto* j = static_cast<const JndxInfo_t*>(n->Data);
  Label l;
  l.put("Matjoin: ");
  char name[129];
  ddlLookupIndexName(env, name, static_cast<int64_t>(j->JoinId));
  l.put(name);
  for (int64_t i = 0; i < j->nTins; i++) {
    // aTins holds indexes into astTables, not table ids.
    const TableInfo_t& t = j->astTables[j->aTins[i]];
    l.put(", ");
    optCopyTableName(env, l, t.u.TableId, t.LocId);
    if (j->aMetas && j->aMetas[i] == QEPNJ_ATT_REF) l.put("(FK)");
  }
  OptPrintOperation(env, l.buf, d, bExplain);
  printCost(env, n, bExplain);
  // Counts the branches still to print, predicates and inputs together, so that the last one is
  // marked whichever kind it is. With 2 predicates and 1 input it runs 3, 2, 1 and the input is
  // marked; with no input the second predicate is.
  int64_t left = j->nJoinPreds + n->nChilds;
  for (int64_t k = j->nJoinPreds - 1; k >= 0; k--, left--) {
    if (left == 1) SetLastChild(&c);
    DumpOptPredicate(env, j->aJoinPreds[k], c, bExplain);
    XTracePrintf(env, "\n");
  }
  for (int64_t k = 0; k < n->nChilds; k++, left--) {
    if (left == 1) SetLastChild(&c);
    DumpOptTree(env, n->apstChildNodes[k], c, pcStmt, bExplain);
  }
}

void labelAndCost(envblock* env, const char* text, const QEP_t* n, const DumpInfo_t& d, bool bExplain) {
  OptPrintOperation(env, text, d, bExplain);
  printCost(env, n, bExplain);
}

// Prints one node and recurses into its inputs. d describes this node's branch and comes by value,
// so changes to it do not reach the caller. pcStmt is the statement the node belongs to, needed to
// name groupings; unions, nested tables and filter subqueries replace it on the way down.
void DumpOptTree(envblock* env, QEP_t* n, DumpInfo_t d, char* pcStmt, bool bExplain) {
  if (!n) {
    XTracePrintf(env, "**** ERROR ****\n");
    return;
  }
  // Stops a very deep plan with a message, before any lead is drawn or a child state is set up.
  if (d.Depth > DUMP_MAX_DEPTH - 1) {
    XTracePrintf(env, "**** ERROR, STRUCTURE TOO DEEP TO DUMP (DEPTH > %u)****\n", ulo(d.Depth));
    return;
  }
  // Draws the tree lead only; the handler for the node type adds the text and the line end.
  PrintText1(env, &d, bExplain, "%s", "");
  DumpInfo_t c;
  // Set up before the node type is known, as most types print inputs below themselves. If it
  // fails, the dump of this branch ends here.
  if (!InitChildDumpStruct(env, &c, &d)) return;
  switch (n->eOpType) {
    case TABLE_SCAN:
      return dumpTableScan(env, n, d, bExplain);
    case FILTER:
      return dumpFilter(env, n, d, c, pcStmt, bExplain);
    case MERGE_JOIN:
      return dumpMergeJoin(env, n, d, c, pcStmt, bExplain);
    case GROUP_NODE: {
      Label l;
      l.put("Group by: ");
      groupingText(env, l, d, pcStmt);
      l.put(".  ");
      labelAndCost(env, l.buf, n, d, bExplain);
      if (firstChild(n)) lastChild(env, firstChild(n), c, pcStmt, bExplain);
      return;
    }
    case UNION_NODE: {
      labelAndCost(env, "Union", n, d, bExplain);
      const auto* u = static_cast<const UnionInfo_t*>(n->Data);
      for (int64_t i = 0; i < n->nChilds; i++) {
        if (i == n->nChilds - 1) SetLastChild(&c);
        // Each input of a union is a statement of its own. An input without an entry in apcSubOrds
        // gets no statement, and its groupings are left unnamed.
        DumpOptTree(env, n->apstChildNodes[i], c, u && i < u->sSubs ? u->apcSubOrds[i] : nullptr, bExplain);
      }
      return;
    }
    case SUBQUERY:
    case INSERT_NODE:
      labelAndCost(env, n->eOpType == SUBQUERY ? "Subquery" : "Insert", n, d, bExplain);
      if (firstChild(n)) lastChild(env, firstChild(n), c, pcStmt, bExplain);
      return;
    case DELETE_NODE:
    case UPDATE_NODE:
      labelAndCost(env, n->eOpType == DELETE_NODE ? "Delete" : "Update", n, d, bExplain);
      // The input is not tested here: a missing one is passed on as null and shows up as the error
      // line. The subquery and insert nodes above leave a missing input out.
      return lastChild(env, firstChild(n), c, pcStmt, bExplain);
    case optNESTED_LINK: {
      labelAndCost(env, "Nested Query/Table", n, d, bExplain);
      const auto* link = static_cast<const NestTabLinkInfo_t*>(n->Data);
      // The input belongs to the nested query, so its groupings are named from that query.
      if (firstChild(n)) lastChild(env, firstChild(n), c, link ? link->pcQuery : nullptr, bExplain);
      return;
    }
    case optREMOTE_LINK:
      return dumpRemote(env, n, d, bExplain);
    case optMAT_JOIN:
      return dumpMatJoin(env, n, d, c, pcStmt, bExplain);
    default:
      XTracePrintf(env, "**** ERROR **** eNodeType: %u\n", ulo(n->eOpType));
  }
}

// count must stay below 128 to leave room for the NUL.
void line(envblock* env, char ch, int count) {
  char buf[128];
  memset(buf, ch, static_cast<size_t>(count));
  buf[count] = 0;
  XTracePrintf(env, "%s\n", buf);
}

}  // namespace

void optInitDumpStruct(envblock* env, DumpInfo_t* state, const optPlanInfo_t* P, const OptimizerInfo_t* O) {
  InitDumpStruct(env, state, nullptr, nullptr);
  // P wins when both are given. With neither, the state stays as InitDumpStruct left it and no
  // array is allocated here.
  if (P) {
    state->astColSymTab = P->astColSymTab;
    state->astSQT = P->astSubQTab;
    state->Predmgr = P->Predmgr;
    state->nSubqueries = static_cast<int32_t>(P->nSubqueries);
  } else if (O) {
    state->astColSymTab = O->astColSymTab;
    state->astSQT = O->astSQT;
    state->Predmgr = O->Predmgr;
    state->nSubqueries = static_cast<int32_t>(O->nSubqueries);
  } else {
    return;
  }
  // One flag per subquery, and at least one so that the request is never for zero bytes. The array
  // comes from the call heap and the caller has to free it, as optDumpOptimizerPlan does.
  const int64_t n = state->nSubqueries > 0 ? state->nSubqueries : 1;
  state->bSubqueryPrinted = static_cast<bool*>(hpAlloc(env, x_CallHeap, n));
  memset(state->bSubqueryPrinted, 0, static_cast<size_t>(n));
}

// Prints one line per entry, in the order of the array. Explain output keeps just the first two
// columns, and the tests on bExplain keep heading, rule and rows in step.
void optDumpTableInfo(envblock* env, const TableInfo_t* astTables, int64_t nTables, bool bExplain) {
  XTracePrintf(env, "         Name,   TableId,");
  if (!bExplain) XTracePrintf(env, "    LocId,      Tin, TinCount,   NumCol, csnStart,      Qsn,   Other ");
  XTracePrintf(env, "\n");
  XTracePrintf(env, " ========================");
  if (!bExplain) XTracePrintf(env, "%s", std::string(70, '=').c_str());
  XTracePrintf(env, "\n");
  for (int64_t i = 0; i < nTables; i++) {
    const TableInfo_t& t = astTables[i];
    // sTinCount decides which member of u is valid: a table id below 2, the array of table numbers
    // from 2 on. Reading u without this test would take one for the other.
    if (t.sTinCount < 2) {
      if (t.u.TableId == 0)
        XTracePrintf(env, "      @-table");
      else
        optDumpTableName(env, t.u.TableId, t.LocId, 13);
      XTracePrintf(env, ", %8d,", lo(t.u.TableId));
    } else {
      XTracePrintf(env, "nested-table ,         ,");
    }
    if (!bExplain) {
      XTracePrintf(env, " %8d, %8d, %8d, %8d, %8d, %8d,", lo(t.LocId), lo(t.sTin), lo(t.sTinCount), lo(t.sNumCols),
                   lo(t.csnStart), lo(t.Qsn));
      static constexpr struct {
        int64_t flag;
        const char* name;
      } kFlags[] = {{META_OUTERJOIN, " META_OUTERJOIN"},
                    {USED_IN_SEM_META, " USED_IN_SEM_META"},
                    {NESTEDTABLE, " NESTEDTABLE"},
                    {REMOTE_LINK, " REMOTE_LINK"}};
      for (const auto& f : kFlags)
        if (t.sFlags == f.flag) XTracePrintf(env, "%s", f.name);
      if (t.sTinCount > 1)
        for (int64_t k = 0; k < t.sTinCount; k++) XTracePrintf(env, " %d,", lo(t.u.aTins[k]));
    }
    XTracePrintf(env, "\n");
  }
  XTracePrintf(env, "\n");
}

// Either P or O may be null. The same tree walk serves both layouts, and bExplain chooses the
// heading, the columns and the closing line.
void optDumpOptimizerPlan(envblock* env, QEP_t* pstPlan, const optPlanInfo_t* P, const OptimizerInfo_t* O,
                          char* pcStmt, bool bExplain) {
  if (xSuppressTrace) return;
  DumpInfo_t d;
  optInitDumpStruct(env, &d, P, O);
  if (!bExplain) {
    XTracePrintf(env, "\n##### Dump of optimizer plan #####\n");
    // A negative qsn is the outer query. The table list is printed just for it, from P when there
    // is one, so subquery plans do not repeat it.
    if (O && O->qsn < 0) {
      XTracePrintf(env, "\n Tables in Plan\n ---------------\n");
      if (P)
        optDumpTableInfo(env, P->astTables, P->nTables, bExplain);
      else
        optDumpTableInfo(env, O->astTables, O->nTables, bExplain);
    }
  }
  // The heading is laid out for the 60 character operation column that OptPrintOperation fills and
  // the two numbers that printCost adds. Change them together.
  if (bExplain) {
    XTracePrintf(env, "\n\n");
    line(env, '#', 89);
    XTracePrintf(env, "##### Explain Plan #####\n");
    XTracePrintf(env, "                                                            | Estimated  |  Estimated  |\n");
    XTracePrintf(env, "Operation                                                   |    Cost    |     Rows    |\n");
    line(env, '-', 88);
  } else if (!O) {
    XTracePrintf(env, " Query \n ======\n");
  } else if (O->qsn < 0) {
    XTracePrintf(env, " Query (QSN %d)\n ===============\n", lo(O->qsn));
  } else {
    XTracePrintf(env, " Subquery (QSN %d)\n ===================\n", lo(O->qsn));
  }
  DumpOptTree(env, pstPlan, d, pcStmt, bExplain);
  if (bExplain)
    line(env, '#', 89);
  else
    XTracePrintf(env, "##### end of optimizer plan #####\n");
  XTracePrintf(env, "\n");
  // Freed after the whole tree is printed, because every copy of d made on the way down points to
  // this one array.
  if (d.bSubqueryPrinted) hpFree(env, x_CallHeap, d.bSubqueryPrinted);
}
