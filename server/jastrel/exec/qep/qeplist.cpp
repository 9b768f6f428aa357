// The raw plan listing: the execution tree drawn with the tree printers of
// the semantic dumps, one line per node with its accumulated time and rows,
// and the labels that say which role a child plays. Each kind is a row of
// data (kKinds): its name, its pattern and its children in order; one
// walker lists them. Nothing is allocated; the walk moves pstCurNode and
// puts it back.
#include <cinttypes>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#include "server/jastrel/exec/qep/qepexec.h"
#include "server/jastrel/exec/qep/qepto.h"
#include "server/jastrel/exec/qeprec.h"
#include "server/jastrel/util/treedump.h"
#include "server/jastrel/util/xtrace.h"

namespace {

enum class Pattern : uint8_t {
  None,      // no children
  Single,    // one child, drawn as the last
  Counted,   // the present children under one level, the last drawn with "\"
  Labelled,  // each present child under a label line of its own
  Note,      // a continuation line with a fixed text
  LeafNote,  // a leaf continuation line with a fixed text
};

// Lines a kind writes besides its pattern.
enum class Extra : uint8_t {
  None,
  SkipEmpty,      // no level at all when no child is present
  ColcmpLabels,   // a continuation line with the child's label before each child
  AggrOperation,  // the operation line before the child
  GroupCount,     // the grouping-column count line before the children
  MultiOp,        // the operation's line as the level's last child
};

// A child member: in the record, or in each element of a repeated group (the
// count member and the elements, trailing at base or through the pointer at
// base); second, when set, is a further member of each element with its own
// label, listed right after the first.
struct ListChild {
  const char* label = nullptr;
  int32_t off = 0;
  bool repeated = false;
  int32_t countOff = 0;
  int32_t base = 0;
  int32_t stride = 0;
  const char* label2 = nullptr;
  int32_t off2 = -1;
};

constexpr ListChild child(size_t off, const char* label = nullptr) {
  ListChild c{};
  c.label = label;
  c.off = static_cast<int32_t>(off);
  return c;
}
constexpr ListChild each(size_t countOff, size_t base, size_t stride, size_t off, const char* label = nullptr) {
  ListChild c = child(off, label);
  c.repeated = true;
  c.countOff = static_cast<int32_t>(countOff);
  c.base = static_cast<int32_t>(base);
  c.stride = static_cast<int32_t>(stride);
  return c;
}
constexpr ListChild eachPair(size_t countOff, size_t base, size_t stride, size_t off, const char* label, size_t off2,
                             const char* label2) {
  ListChild c = each(countOff, base, stride, off, label);
  c.off2 = static_cast<int32_t>(off2);
  c.label2 = label2;
  return c;
}

#define OFF(R, m) offsetof(R, m)

constexpr ListChild kN2ql[] = {child(OFF(qepN2QLso, pstSub))};
constexpr ListChild kRestr[] = {child(OFF(qepNrso, pstSub)), child(OFF(qepNrso, pstNode))};
constexpr ListChild kLogop[] = {
    child(OFF(qepNlogso, pstSub)),
    each(OFF(qepNlogso, sNsubs), sizeof(qepNlogso), sizeof(qepNlogsubso), OFF(qepNlogsubso, pstNode)),
    child(OFF(qepNlogso, pstMultiMap)),
    child(OFF(qepNlogso, pstMultiAgg)),
};
constexpr ListChild kJoin[] = {
    child(OFF(qepNjso, pstOnSub)), child(OFF(qepNjso, pstMultiMap)), child(OFF(qepNjso, pstNtrav)),
    child(OFF(qepNjso, pstRSub)),  child(OFF(qepNjso, pstLSub)),
};
constexpr ListChild kTrav[] = {child(OFF(qepNtrso, pstSub))};
constexpr ListChild kSub[] = {
    child(OFF(qepNsubso, pstQbsub), "Subquery: Query block\n"),
    each(OFF(qepNsubso, sNOutr), sizeof(qepNsubso), sizeof(qepNSubOuterso), OFF(qepNSubOuterso, pstOuterSub),
         "Subquery: Outer reference\n"),
    child(OFF(qepNsubso, pstSubnode), "Subquery: Selector subordinate\n"),
    child(OFF(qepNsubso, pstExprnode), "Subquery: Expression subordinate\n"),
    child(OFF(qepNsubso, pstLnode), "Subquery: Left operand subordinate\n"),
};
constexpr ListChild kColcmp[] = {
    child(OFF(qepNColcmpso, pstSub), "Subordinate\n"),
    child(OFF(qepNColcmpso, pstCol1), "Col 1\n"),
    child(OFF(qepNColcmpso, pstCol2), "Col 2\n"),
};
constexpr ListChild kAggr[] = {child(OFF(qepNaggso, pstNode))};
constexpr ListChild kGrp[] = {each(OFF(qepNgrpso, sNgrps), sizeof(qepNgrpso), sizeof(qepNgroup), OFF(qepNgroup, pstNode))};
constexpr ListChild kMap[] = {child(OFF(qepNmapso, pstSub))};
constexpr ListChild kQry[] = {
    child(OFF(qepNqryso, pstSub), "Query: Pregroup\n"),
    child(OFF(qepNqryso, pstMultiMap), "Query: Pregroup multimap\n"),
    child(OFF(qepNqryso, pstPJoinExp), "Query: Pregroup, postjoin exp\n"),
    child(OFF(qepNqryso, pstGroup), "Query: Grouping\n"),
    child(OFF(qepNqryso, pstMultiAgg), "Query: Aggregation\n"),
    child(OFF(qepNqryso, pstHaving), "Query: Having/Post group join\n"),
    child(OFF(qepNqryso, pstPHaveExp), "Query: Post having exp\n"),
    each(OFF(qepNqryso, sNCols), sizeof(qepNqryso), sizeof(qepNqryColso), OFF(qepNqryColso, pstNode), "Query: Project\n"),
    child(OFF(qepNqryso, pstPostSub), "Query: Post Group Subordinate\n"),
    child(OFF(qepNqryso, pstSelDst), "Query: Select distinct\n"),
    child(OFF(qepNqryso, pstSample), "Query: Sample\n"),
    child(OFF(qepNqryso, pstOrderby), "Query: Orderby\n"),
    child(OFF(qepNqryso, pstFirst), "Query: Fetch first\n"),
    child(OFF(qepNqryso, pstSemij), "Query: Postgroup semijoin\n"),
};
constexpr ListChild kOrder[] = {
    each(OFF(qepNorderso, sNCols), sizeof(qepNorderso), sizeof(qepNorderColso), OFF(qepNorderColso, pstNode))};
constexpr ListChild kUnion[] = {each(OFF(qepNunionso, sNSubs), sizeof(qepNunionso), sizeof(qepNode*), 0)};
constexpr ListChild kSemi[] = {
    child(OFF(qepNsemiso, pstLSub)),
    child(OFF(qepNsemiso, pstRSub)),
    child(OFF(qepNsemiso, pstOSub)),
    child(OFF(qepNsemiso, pstISub)),
};
constexpr ListChild kLink[] = {child(OFF(qepNlinkso, pstSub))};
constexpr ListChild kExpr[] = {
    each(OFF(qepNexprso, sNParams), sizeof(qepNexprso), sizeof(qepNexprparamso), OFF(qepNexprparamso, pstNode))};
constexpr ListChild kCase[] = {
    child(OFF(qepNcaseso, pstNode), "Case: case expression\n"),
    eachPair(OFF(qepNcaseso, sNum), sizeof(qepNcaseso), sizeof(qepNcasewhenso), OFF(qepNcasewhenso, pstWhen),
             "Case: when\n", OFF(qepNcasewhenso, pstNode), "Case: then\n"),
};
constexpr ListChild kWind[] = {
    child(OFF(qepNwindso, pstPartn), "Wind: partn\n"),
    child(OFF(qepNwindso, pstOrder), "Wind: Order\n"),
    child(OFF(qepNwindso, pstSub), "Wind: Sub\n"),
};
constexpr ListChild kMulti[] = {each(OFF(qepNmultiOpso, NSubs), sizeof(qepNmultiOpso), sizeof(qepNode*), 0)};
constexpr ListChild kJndx[] = {
    each(OFF(qepNjndxso, sNTabs), sizeof(qepNjndxso), sizeof(qepNjndxTabso), OFF(qepNjndxTabso, pstSub))};
constexpr ListChild kInsert[] = {child(OFF(qepNinsertso, pstSub))};

#undef OFF

struct ListKind {
  int64_t opcode;
  const char* name;
  Pattern pattern;
  std::span<const ListChild> children{};
  Extra extra = Extra::None;
  const char* note = nullptr;
};

constexpr ListKind kKinds[] = {
    {22, "N2QL", Pattern::Single, kN2ql},
    {23, "Restriction", Pattern::Counted, kRestr},
    {24, "Logical Op", Pattern::Counted, kLogop, Extra::SkipEmpty},
    {26, "Join", Pattern::Counted, kJoin},
    {27, "Traverse (hierarchy to map)", Pattern::Single, kTrav},
    {28, "Subquery", Pattern::Labelled, kSub},
    {30, "Col compare", Pattern::Counted, kColcmp, Extra::ColcmpLabels},
    {32, "Aggr", Pattern::Single, kAggr, Extra::AggrOperation},
    {33, "Group", Pattern::Counted, kGrp, Extra::GroupCount},
    {34, "Col map", Pattern::Single, kMap},
    {35, "Count distinct *", Pattern::None},
    {36, "Select distinct", Pattern::None},
    {37, "Query", Pattern::Labelled, kQry},
    {38, "Order", Pattern::Counted, kOrder},
    {39, "Union", Pattern::Counted, kUnion},
    {40, "Semijoin", Pattern::Counted, kSemi},
    {41, "Link", Pattern::Single, kLink},
    {42, "Arithmetic expr", Pattern::Counted, kExpr},
    {43, "Case", Pattern::Labelled, kCase},
    {44, "Window", Pattern::Labelled, kWind},
    {48, "Sample", Pattern::LeafNote, {}, Extra::None, "Sample: no obvious children\n"},
    {49, "Remote", Pattern::Note, {}, Extra::None, "Remote (could traverse further)"},
    {50, "Multi", Pattern::Counted, kMulti, Extra::MultiOp},
    {51, "Materialized Join (join index)", Pattern::Counted, kJndx},
    {277, "Ninsert", Pattern::Single, kInsert},
    {278, "Delete", Pattern::Note, {}, Extra::None, "Delete (could traverse further)"},
    {279, "Update", Pattern::Note, {}, Extra::None, "Update (could traverse further)"},
};

const ListKind* kindOf(int64_t opcode) {
  for (const ListKind& k : kKinds)
    if (k.opcode == opcode) return &k;
  return nullptr;
}

const char* rec(const qepNode* node) { return reinterpret_cast<const char*>(node->op.pstN2qlso); }

qepNode* nodeAt(const char* p) {
  qepNode* n;
  memcpy(&n, p, sizeof n);
  return n;
}

int64_t wordAt(const char* p) {
  int64_t v;
  memcpy(&v, p, sizeof v);
  return v;
}

// Calls fn(label, child) for each present child of the kind, in order.
template <class Fn>
void forEachChild(const ListKind& k, const char* r, Fn&& fn) {
  for (const ListChild& c : k.children) {
    if (!c.repeated) {
      if (qepNode* n = nodeAt(r + c.off)) fn(c.label, n);
      continue;
    }
    const int64_t count = wordAt(r + c.countOff);
    for (int64_t i = 0; i < count; i++) {
      const char* e = r + c.base + i * c.stride;
      if (qepNode* n = nodeAt(e + c.off)) fn(c.label, n);
      if (c.off2 >= 0)
        if (qepNode* n = nodeAt(e + c.off2)) fn(c.label2, n);
    }
  }
}

const char* qepRLDumpNodeName(const qepSo* pstQep) {
  const ListKind* k = kindOf(pstQep->pstCurNode->sOpcode);
  return k ? k->name : "Unknown node type";
}

// A node line at the level; with a counter, the child that finds it at 1
// is the level's last.
void qepRLDumpString(envblock* env, const char* string, DumpInfo_t* pstDs, bool bExplain, int* pnChilds) {
  if (pnChilds) {
    if (*pnChilds == 1) SetLastChild(pstDs);
    (*pnChilds)--;
  }
  PrintText1(env, pstDs, bExplain, "%s", string);
}

// The node's statistics record, or null when its offset is not a whole
// record inside thread memory on a word (the listing never reads outside).
const qepNstatsto* statsOf(const qepSo* so, const qepNode* node) {
  const int64_t off = node->lStatsOffset;
  const int64_t size = so->pstHdr ? so->pstHdr->lThrSize : 0;
  if (!so->pcThrmem || off < QEP_THRMEM_FIRST_SLOT || off % 8 != 0 || off > size - QEP_STATS_SIZE) return nullptr;
  return reinterpret_cast<const qepNstatsto*>(so->pcThrmem + off);
}

void writeStatistics(envblock* env, const qepSo* so, const qepNode* node) {
  const qepNstatsto* st = statsOf(so, node);
  if (!st || !st->bExeStarted) return;
  qepTimeb finish = st->stTimebFinish;
  qepRusage usage = st->stRusageFinish;
  if (!st->bExeComplete) {
    XTracePrintf(env, " ***CURRENT***");
    qepTimeNow(&finish);
    qepProcessUsage(&usage);
  }
  XTracePrintf(env, " acc time: (%03ld:%03ld:%03ld:%03ld:%03ld)", static_cast<long>(finish.time - st->stTimebStart.time),
               static_cast<long>(usage.ru_utime.tv_sec - st->stRusageStart.ru_utime.tv_sec),
               static_cast<long>(usage.ru_stime.tv_sec - st->stRusageStart.ru_stime.tv_sec),
               static_cast<long>(usage.ru_inblock - st->stRusageStart.ru_inblock),
               static_cast<long>(usage.ru_oublock - st->stRusageStart.ru_oublock));
  if (st->bExeComplete && st->Rows <= QEP_ROWS_UNKNOWN - 1) XTracePrintf(env, "(rows %" PRIu64 ")", st->Rows);
}

void qepRLDumpTraverse(envblock* env, qepSo* so, DumpInfo_t stDs, bool bExplain, int* pnChilds);

// Lists child as the only child of level.
void listAlone(envblock* env, qepSo* so, DumpInfo_t level, qepNode* child) {
  SetLastChild(&level);
  so->pstCurNode = child;
  qepRLDumpTraverse(env, so, level, false, nullptr);
}

// The aggregate's ids at a fetch, through its thread record's slots (a null
// slot or a plan without thread memory prints 0).
void aggrIds(envblock* env, qepSo* so, const qepNode* self, DumpInfo_t stDs) {
  const qepNaggso* a = self->op.pstNaggso;
  const qepNaggto* t = so->pcThrmem ? reinterpret_cast<const qepNaggto*>(so->pcThrmem + a->lThread) : nullptr;
  auto id = [](const uint64_t* slot) { return static_cast<int64_t>(slot ? *slot : 0); };
  PrintTextn(env, &stDs, false, "%s", "");
  XTracePrintf(env, "Dst Att: %" PRId64 ", ", t ? id(t->plResltAtt) : 0);
  XTracePrintf(env, "Att: %" PRId64 ", ", t ? id(t->plSourceAtt) : 0);
  XTracePrintf(env, "Group Col: %" PRId64 ", ", t ? id(t->plGroupCid) : 0);
  XTracePrintf(env, "Dst Rid: %" PRId64 ", ", t ? id(t->plResltRid) : 0);
  if (a->lMultiAggOff != 0 && t && t->pstMultiAgg) XTracePrintf(env, "Multi Agg Count: %ld", static_cast<long>(t->pstMultiAgg->Cnt));
  XTracePrintf(env, "\n");
}

void listChildren(envblock* env, qepSo* so, const ListKind& k, qepNode* self, DumpInfo_t stDs) {
  const char* r = rec(self);
  int present = 0;
  forEachChild(k, r, [&](const char*, qepNode*) { present++; });
  switch (k.pattern) {
    case Pattern::None: return;
    case Pattern::Note: PrintTextn(env, &stDs, false, "%s", k.note); return;
    case Pattern::LeafNote: PrintTextnLeaf(env, &stDs, false, "%s", k.note); return;
    case Pattern::Single: {
      if (k.extra == Extra::AggrOperation && so->sOp == QEPSTART) {
        PrintTextn(env, &stDs, false, "%s", "");
        XTracePrintf(env, "Operation: 0x%" PRIx64 "\n", static_cast<uint64_t>(self->op.pstNaggso->lOper));
      } else if (k.extra == Extra::AggrOperation && so->sOp == QEPFETCH) {
        aggrIds(env, so, self, stDs);
      }
      if (present == 0) return;
      DumpInfo_t level;
      if (!InitChildDumpStruct(env, &level, &stDs)) return;
      forEachChild(k, r, [&](const char*, qepNode* n) { listAlone(env, so, level, n); });
      return;
    }
    case Pattern::Counted: {
      if (k.extra == Extra::SkipEmpty && present == 0) return;
      if (k.extra == Extra::GroupCount) {
        const qepNgrpso* g = self->op.pstNgrpso;
        if (g->sNgrps == 0) return;
        if (present == 0)
          PrintTextnLeaf(env, &stDs, false, "Number Of Grouping columns:");
        else
          PrintTextn(env, &stDs, false, "Number Of Grouping columns:");
        XTracePrintf(env, " %hd\n", static_cast<short>(g->sNgrps));
      }
      DumpInfo_t level;
      if (!InitChildDumpStruct(env, &level, &stDs)) return;
      int counter = k.extra == Extra::MultiOp ? present + 1 : present;
      forEachChild(k, r, [&](const char* label, qepNode* n) {
        if (k.extra == Extra::ColcmpLabels) PrintTextn(env, &stDs, false, "%s", label);
        so->pstCurNode = n;
        qepRLDumpTraverse(env, so, level, false, &counter);
      });
      if (k.extra == Extra::MultiOp) {
        const int64_t op = self->op.pstNmultiso->MultiOp;
        const char* text = op == 1 ? "multiMAP\n" : op == 2 ? "multiEXP\n" : op == 3 ? "multiAGG\n" : nullptr;
        if (text) qepRLDumpString(env, text, &level, false, &counter);
      }
      return;
    }
    case Pattern::Labelled: {
      DumpInfo_t labels;
      if (!InitChildDumpStruct(env, &labels, &stDs)) return;
      int counter = present;
      bool open = true;
      forEachChild(k, r, [&](const char* label, qepNode* n) {
        if (!open) return;
        qepRLDumpString(env, label, &labels, false, &counter);
        DumpInfo_t below;
        if (!InitChildDumpStruct(env, &below, &labels)) {
          open = false;
          return;
        }
        listAlone(env, so, below, n);
      });
      return;
    }
  }
}

void qepRLDumpTraverse(envblock* env, qepSo* so, DumpInfo_t stDs, bool bExplain, int* pnChilds) {
  qepNode* self = so->pstCurNode;
  qepRLDumpString(env, "", &stDs, bExplain, pnChilds);
  XTracePrintf(env, "%s", qepRLDumpNodeName(so));
  switch (so->sOp) {
    case QEPSTART: XTracePrintf(env, " TBE "); break;
    case QEPFETCH:
    case QEPCLOSE: writeStatistics(env, so, self); break;
    case QEPTRAVR: XTracePrintf(env, " QEPTRAVR "); break;
    default: XTracePrintf(env, " UNKNOWN "); break;
  }
  XTracePrintf(env, "\n");
  if (const ListKind* k = kindOf(self->sOpcode)) listChildren(env, so, *k, self, stDs);
}

}  // namespace

void qepDumpTraverse(envblock* env, qepSo* so, bool bDumpFromRoot) {
  if (so->sFlags & QEP_FLAG_NO_WORKERS) return;
  DumpInfo_t ds;
  InitDumpStruct(env, &ds, nullptr, nullptr);
  qepNode* saved = so->pstCurNode;
  qepNode* start = saved;
  if (bDumpFromRoot) {
    start = so->pstRoot;
    if (start && start->sOpcode == QEP_OP_N2QL) start = start->op.pstN2qlso->pstSub;
  }
  SetLastChild(&ds);
  XTracePrintf(env, "\nDump of Execution tree ");
  switch (so->sOp) {
    case QEPSTART: XTracePrintf(env, "QEPSTART\n"); break;
    case QEPFETCH: XTracePrintf(env, "QEPFETCH\n"); break;
    case QEPCLOSE: XTracePrintf(env, "QEPCLOSE\n"); break;
    default: break;
  }
  if (start) {
    so->pstCurNode = start;
    qepRLDumpTraverse(env, so, ds, false, nullptr);
  }
  so->pstCurNode = saved;
  XTracePrintf(env, "End of Dump of Execution tree\n\n");
}
