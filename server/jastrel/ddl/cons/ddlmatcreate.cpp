// CREATE MATERIALIZED JOIN: the joined tables analysed, checked and
// rewritten as a query of their own and planned by the optimizer; the
// index is built from the plan (ddlmatjoin.cpp) and recorded.
#include <cstdio>
#include <cstring>
#include <string>

#include "server/jastrel/ddl/cons/ddlcons.h"
#include "server/jastrel/ddl/cons/ddlmatjoin.h"
#include "server/jastrel/opt/opt.h"
#include "server/jastrel/psm/psm.h"
#include "server/jastrel/sem/tree/semcompact.h"
#include "server/jastrel/sem/tree/semdump.h"
#include "server/jastrel/sem/analysis/seman.h"
#include "server/jastrel/sem/analysis/semrewrite.h"
#include "server/jastrel/sem/tree/semtags.h"
#include "server/jastrel/sem/tree/semtree.h"
#include "server/jastrel/util/except.h"
#include "server/jastrel/util/heap.h"
#include "server/jastrel/util/mob.h"
#include "server/jastrel/util/sqlstate.h"
#include "server/jastrel/util/xtrace.h"

namespace {

constexpr int64_t kBaseTable = 'B';
constexpr int64_t kStmtWordName = 1, kStmtWordJoin = 2;
// A table_ref's item; the words of a parse query node.
constexpr int64_t kRefItem = 2, kParseQueryWords = 19;
constexpr int64_t kTraceAnalysed = 0x4, kTraceCompacted = 0x800, kTraceInfo = 0x8000;

XLONG* linked(XLONG* n, XLONG w) { return n[w] ? reinterpret_cast<XLONG*>(reinterpret_cast<char*>(n) + n[w]) : nullptr; }

void banner(envblock* env, const char* text, const char* tree) {
  const std::string stars(strlen(text), '*');
  XTracePrintf(env, "%s\n%s\n%s\n", stars.c_str(), text, stars.c_str());
  ShowRootNode(env, tree);
}

}  // namespace

int64_t ddlCreateMatjoin(envblock* envptr, CHUNK Chunkmgr, semTreeInfo* pstParseTree) {
  const int64_t sysman = envptr->sysman;
  xStopBggc(envptr, 0);
  excStatus_t st{};
  excTry(
      envptr->exceptions, st,
      [&] {
        const int64_t* root = ddlMatStatementRoot(envptr, Chunkmgr);
        ddlMatName m = ddlMatNameOf(envptr, reinterpret_cast<const int64_t*>(root[kStmtWordName]));
        const auto* ref = reinterpret_cast<const XLONG*>(root[kStmtWordJoin]);
        const auto* joined = reinterpret_cast<const XLONG*>(ref[kRefItem]);
        const int64_t schemaId = ddlMatJoinChkCatalog(envptr, m);

        semTreeInfo tree{};
        tree.Mob = mobInstantiate(envptr, 32768, 8192, x_CallHeap);
        MOB plans = nullptr;
        int64_t* deps = nullptr;
        excStatus_t inner{};
        excTry(
            envptr->exceptions, inner,
            [&] {
              auto* q = static_cast<XLONG*>(mobAlloc(envptr, tree.Mob, semQUERY_Size * 8));
              memset(q, 0, semQUERY_Size * 8);
              q[semQUERY_tag] = semTAG_QUERY;
              q[semQUERY_qsn] = -1;
              tree.pcRoot = reinterpret_cast<char*>(q);
              tree.ePtrType = semRelativePtr;
              // The statement is no query: an outer join's check for a WHERE
              // clause over its inner tables reads an empty query node.
              XLONG noQuery[kParseQueryWords] = {};
              semTreeInfo parse = pstParseTree ? *pstParseTree : semTreeInfo{};
              parse.pcRoot = reinterpret_cast<char*>(noQuery);
              semExprInfo info{};
              info.pcCommonSpace = parse.pcBase;
              info.ResultStack = mobInstantiate(envptr, 120, 48, x_CallHeap);
              info.ePurpose = semRestriction;
              info.envptr = envptr;
              info.Mob = tree.Mob;
              info.lGregFlag = 2;
              info.pcQuery = q;
              info.pstParseTree = &parse;
              info.pstSemanticTree = &tree;
              envptr->sysman = 1;
              semCheckJoinedTable(envptr, joined, &info, nullptr, nullptr);
              mobFree(envptr, info.ResultStack, false);
              if (XTraced(kTraceAnalysed) && !PCI_Enabled)
                banner(envptr, "* ddlCreateMatjoin - after semCheckJoinedTable *", tree.pcRoot);
              for (XLONG* t = linked(q, semQUERY_rpFrom); t; t = linked(t, semTABLE_next))
                if (t[semTABLE_type] != kBaseTable)
                  ddlMatRefuse(envptr, SQLSTATE_NOT_SUPPORTED, -64, "A referenced table is not a user base table");

              envptr->sysman = sysman;
              if (sysman == 0 && envptr->secuoff == 0) semCheckPrivileges(envptr, &tree);
              envptr->sysman = 1;
              semOpt(envptr, q, tree.Mob);
              char* compact = semCompactTree(envptr, tree.pcRoot, tree.Mob);
              if (XTraced(kTraceCompacted)) banner(envptr, "* ddlCreateMatjoin - after semCompactTree *", compact);
              if (pstParseTree && pstParseTree->Mob) {
                mobFree(envptr, pstParseTree->Mob, false);
                pstParseTree->Mob = nullptr;
              }

              auto* c = reinterpret_cast<XLONG*>(compact);
              const int64_t nTins = c[semQUERY_nTins];
              optPlanInfo_t plan{};
              plan.nTables = nTins;
              plan.nColumns = c[semQUERY_nCols];
              plan.astColSymTab = reinterpret_cast<semCST_t*>(linked(c, semQUERY_rpCST));
              plan.mobMemSrc = plans = mobInstantiate(envptr, 440 * nTins + 8000, 320, x_CallHeap);
              plan.bUseMatJoins = 0;
              if (XTraced(OPT_TRACE)) XTracePrintf(envptr, ">>>> Begin QEP Generation\n");
              QEP_t* qep = OptimizeQEP(envptr, &plan, compact);
              if (XTraced(OPT_TRACE)) {
                XTracePrintf(envptr, "-- Final Materialized Join Plan --\n");
                optDumpOptimizerPlan(envptr, qep, &plan, nullptr, compact, false);
                XTracePrintf(envptr, ">>>> End QEP Generation\n");
              }
              envptr->sysman = sysman;
              envptr->error = 0;

              deps = static_cast<int64_t*>(hpAlloc(envptr, x_CallHeap, 8 * (nTins > 0 ? nTins : 1)));
              int64_t nDeps = 0;
              const int64_t joinId = ddlGenMatJoinId(envptr, qep, &plan, &nDeps, deps);
              mobFree(envptr, plans, false);
              plans = nullptr;
              mobFree(envptr, tree.Mob, false);
              tree.Mob = nullptr;
              ddlMatJoinInsCatalog(envptr, schemaId, m.name, nDeps, deps, joinId);
              hpFree(envptr, x_CallHeap, deps);
              deps = nullptr;
              if (XTraced(kTraceInfo) && !PCI_Enabled) {
                char name[129] = {};
                ddlLookupIndexName(envptr, name, joinId);
                XTracePrintf(envptr, "MatJoin Index Name: %s\n", name);
              }
            },
            excNoHandler,
            [&](excStatus_t&) {
              if (plans) mobFree(envptr, plans, false);
              if (tree.Mob) mobFree(envptr, tree.Mob, false);
              if (deps) hpFree(envptr, x_CallHeap, deps);
            });
      },
      excNoHandler,
      [&](excStatus_t&) {
        envptr->sysman = sysman;
        xCheckRestartBggc(envptr);
      });
  return 1;
}

