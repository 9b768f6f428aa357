// The semantic phase entry: a statement's parse chunk to its analysed and
// compacted semantic tree, through the fixed steps of one statement tree.
#include <cstdio>
#include <cstring>

#include "server/jastrel/cat/cat.h"
#include "server/jastrel/psm/psm.h"
#include "server/jastrel/ddl/routine/prschunk.h"
#include "server/jastrel/sem/tree/semcompact.h"
#include "server/jastrel/sem/tree/semdump.h"
#include "server/jastrel/sem/tree/semfrom.h"
#include "server/jastrel/sem/analysis/semexprint.h"
#include "server/jastrel/sem/analysis/semqueryint.h"
#include "server/jastrel/sem/analysis/semrewrite.h"
#include "server/jastrel/sem/tree/semsym.h"
#include "server/jastrel/sem/analysis/semview.h"
#include "server/jastrel/sem/tree/semtags.h"
#include "server/jastrel/util/cache.h"
#include "server/jastrel/util/chunk.h"
#include "server/jastrel/util/except.h"
#include "server/jastrel/util/diagmng.h"
#include "server/jastrel/util/xtrace.h"

namespace {

// Takes a parsed statement from its chunk to a finished semantic tree. semQuery reads the chunk,
// sets up the tree's memory and calls semBuildIntermediateTree, which analyses the blocks, tests
// privileges, expands views and optimizes, in that order; semQuery then compacts the result. The
// order matters: privileges are tested while views are still whole, so the rights asked for are
// those on the view and not on the tables beneath it. A data change whose target yields a
// partition number skips both the optimizing step and the compaction.
constexpr int64_t kPartitionsQuery = 5580;
constexpr int64_t kTraceSteps = 0x4, kTraceCompacted = 0x800;

bool tracing(int64_t bit) { return (xTraceLevel & bit) && !xSuppressTrace && !PCI_Enabled; }

void dumpUnder(envblock* env, const char* banner, const char* root) {
  const std::string stars(strlen(banner), '*');
  XTracePrintf(env, "%s\n%s\n%s\n", stars.c_str(), banner, stars.c_str());
  ShowRootNode(env, root);
}

}  // namespace

// Returns 0 for an ordinary target, semREMOTE_PARTITION for a table of type L, and for a target
// that is not a base table the number the catalog query finds, if there is one. The target is the
// statement's subject table or, without one, the first FROM item.
int64_t semCheckPartitionView(envblock* envptr, XLONG* pcRoot) {
  const XLONG* subject = semParseWord(pcRoot, query_rpSubjectTable);
  if (!subject) {
    const XLONG* from = semParseWord(pcRoot, query_rpFromList);
    subject = from ? semParseWord(from, table_ref_rpItem) : nullptr;
  }
  if (!subject) return 0;
  int64_t id = 0;
  // Read before semCheckTable, so it tells whether a transaction was open on entry, whatever the
  // lookup itself does.
  const uint64_t open = envptr->xactive ? envptr->xactive->trncor : 0;
  ddTable* t = nullptr;
  excStatus_t st{};
  excTry(
      envptr->exceptions, st,
      [&] {
        t = semCheckTable(envptr, semParseText(subject, table_name_rpszLocationName),
                          semParseText(subject, table_name_rpszAuthId),
                          semParseText(subject, table_name_rpszTableName));
        if (t->cType == 'L') {
          if (pcRoot[query_tag] == semTAG_INSERT_SELECT && open) {
            static const char kText[] =
                "No active transactions are allowed at the start of INSERT SELECT to a remote table";
            diagAddCond(envptr, SQLSTATE_NOT_SUPPORTED, 6, 0, nullptr, nullptr, 0, kText);
            excJump(envptr->exceptions, excError(envptr, -73, kText));
          }
          id = semREMOTE_PARTITION;
        } else if (!IsTableBase(t->cType)) {
          int64_t view = t->Obid[0], partition = 0;
          if (catRunQuery(envptr, kPartitionsQuery, 1, static_cast<unsigned>(integerT), &view, 8, 1,
                          static_cast<unsigned>(integerT), &partition, 8))
            id = partition;
        }
      },
      excNoHandler,
      [&](excStatus_t&) {
        if (t) caUnpin(envptr, t, false);
      });
  return id;
}

// Bit 1 of sFlags asks for the optimizing step; bit 2 skips the partition lookup and the host
// variable test. For a union the parse tree's root and names are changed, and the caller sees that
// change.
XLONG* semBuildIntermediateTree(envblock* envptr, semTreeInfo* pstParseTree, int64_t sFlags, const sqlda* pstSqlda,
                                semTreeInfo* pstSemanticTree, void* pstVarSymTab) {
  const int64_t saved = envptr->sysman;
  // Restored on every path without a frame of its own: nested analyses
  // (derived tables, WITH elements) come back here once per level.
  semSysmanRestore restore(envptr);
  semExpansionScope expansion;
  envptr->sysman = 1;
  XLONG* q = nullptr;
  auto* top = reinterpret_cast<XLONG*>(pstParseTree->pcRoot);
  XLONG* root = top;
  while (root[0] == semTAG_UNION || root[0] == semTAG_UNION_ALL) root = semParseWord(root, union_op_rpRight);
  // A union is analysed from its rightmost block, which keeps the union's top in rpUnionExpr so
  // that the other blocks can still be reached: for (A UNION B) UNION C the new root is C.
  if (root != top) {
    root[query_rpUnionExpr] = reinterpret_cast<XLONG>(top);
    pstParseTree->pcRoot = reinterpret_cast<char*>(root);
    pstParseTree->psnProjNames = nullptr;
  }
  const XLONG tag = root[query_tag];
  int64_t flags = sFlags;
  int64_t partition = 0;
  if (!(flags & 2)) {
    if (tag == semTAG_UPDATE || tag == semTAG_DELETE || tag == semTAG_INSERT_SELECT) {
      partition = semCheckPartitionView(envptr, root);
      if (partition != 0) {
        root[query_flags] |= 0x20;
        flags &= ~int64_t{1};
      }
    }
    if (tag != semTAG_DOMAIN_QUERY && root[query_nHostVars] != 0)
      semBareError(envptr, -243, "host variables not allowed in this command");
  }
  if ((tag >= 2014 && tag <= semTAG_DELETE) || tag == semTAG_INSERT_SELECT || tag == semTAG_SELECT_INTO) {
    q = semPsmQuery(envptr, pstParseTree, nullptr, pstSqlda, pstVarSymTab, nullptr, pstSemanticTree);
    if (tracing(kTraceSteps))
      dumpUnder(envptr, "* semBuildIntermediateTree - after semPsmQuery *", reinterpret_cast<char*>(q));
  } else if (tag == semTAG_DOMAIN_QUERY) {
    q = semDomainQuery(envptr, root, pstSemanticTree, saved);
  } else {
    XASSERT(!"a statement tree of an unknown kind");
  }
  envptr->sysman = saved;
  // The analysis above runs with sysman at 1, so a nested call made from it saves 1 and skips this
  // test, leaving it to the outer call's walk. sysman is back at the caller's value for the test
  // and goes to 1 again for the steps after it.
  if (saved == 0 && envptr->secuoff == 0 && q) semCheckPrivileges(envptr, pstSemanticTree);
  envptr->sysman = 1;
  if (!q) return q;
  const XLONG* t = semLinked(q, semQUERY_rpFrom);
  bool views = false;
  // One view is enough to call semViewExpand, so the search stops at the first; it is bounded by
  // nTins as well as by the end of the chain.
  for (int64_t i = 0; t && i < q[semQUERY_nTins] && !views; ++i, t = semLinked(t, semTABLE_rpNextTable))
    views = t[semTABLE_tag] == 9 && !IsTableBase(static_cast<char>(t[semTABLE_type]));
  if (views) {
    semViewExpand(envptr, q, pstSemanticTree->Mob);
    if (tracing(kTraceSteps))
      dumpUnder(envptr, "* semBuildIntermediateTree - after semViewExpand *", reinterpret_cast<char*>(q));
  }
  if (flags & 1) {
    // Loaded once, ahead of semOpt, so a change of the switches during that step doesn't affect
    // this statement.
    const int64_t switches = x_lJoinOptimizations.load(std::memory_order_relaxed);
    semOpt(envptr, q, pstSemanticTree->Mob);
    if ((switches & 0x40) && semOptSelfSemijoin(envptr, q, pstSemanticTree->Mob) &&
        tracing(kTraceSteps)) {
      XTracePrintf(envptr, "\n");
      dumpUnder(envptr, "* semOptSelfSemijoin - after self semijoin optimization *", reinterpret_cast<char*>(q));
    }
    if (tracing(kTraceSteps))
      dumpUnder(envptr, "* semBuildIntermediateTree - after semOpt *", reinterpret_cast<char*>(q));
  }
  if (partition != 0) q[semQUERY_partitionTableId] = partition;
  return q;
}

char* semQuery(envblock* envptr, CHUNK Chunkmgr, char* psnProjNames, int64_t sFlags, MOB* pMob,
               const sqlda* pstSqlda) {
  memBeginReadingChunks(envptr, Chunkmgr);
  void* buffer = nullptr;
  prsChunkHdr* hdr = nullptr;
  if (prsReadChunk(envptr, Chunkmgr, &buffer, &hdr) != 1) semBareError(envptr, -10, "no command!");
  semTreeInfo parse{};
  // Offsets in the chunk count from a base that can lie before the buffer. With the buffer at
  // 5000, rpBase 200 and rpRoot 264, pcBase is 4800 and the root 5064, which is 64 bytes into the
  // buffer.
  parse.pcBase = static_cast<char*>(buffer) - hdr->rpBase;
  parse.ePtrType = semBasedPtr;
  parse.pcRoot = parse.pcBase + hdr->rpRoot;
  parse.psnProjNames = psnProjNames;
  const int64_t largest = memGetMaxChunkSize(Chunkmgr);
  semTreeInfo tree{};
  tree.Mob = mobInstantiate(envptr, (largest + 2000) * 8, largest * 2 + 4000, x_CallHeap);
  tree.ePtrType = semRelativePtr;
  XLONG* q = semBuildIntermediateTree(envptr, &parse, sFlags, pstSqlda, &tree, nullptr);
  char* root = reinterpret_cast<char*>(q);
  if (q[semQUERY_partitionTableId] == 0 && !(sFlags & 4)) {
    // From here on root is what the caller gets, while q still addresses the tree as it was before
    // compaction.
    root = semCompactTree(envptr, root, tree.Mob);
    if (tracing(kTraceCompacted)) dumpUnder(envptr, "* semQuery - after semCompactTree *", root);
    if (reinterpret_cast<XLONG*>(root)[0] != semTAG_INSERT) semOptExpressionMatch(envptr, root, tree.Mob);
  }
  *pMob = tree.Mob;
  // Comes after view expansion, which can put several table instances into a block that named one
  // view: a view joining two tables gives 2 and is refused.
  if (q[semQUERY_tag] == semTAG_DELETE && q[semQUERY_nTinsBlock] > 1)
    semBareError(envptr, -105, "can't delete from view that is a join");
  return root;
}
