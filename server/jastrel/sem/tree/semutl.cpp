// Node access: sizes, fixed tags, tag and code resolution, link modes.
#include "server/jastrel/sem/tree/semtags.h"
#include "server/jastrel/sem/tree/semutl.h"

#include <cstring>
#include <map>
#include <utility>
#include <vector>

#include "server/jastrel/util/except.h"
#include "server/jastrel/util/mob.h"

namespace {

// The word where a node type keeps its tag, and the tag expected there. Types without a FIXTAG
// entry keep tag 0, which semCheckNodeType takes as nothing to check.
struct FixedTag {
  XLONG word = 0;
  XLONG tag = 0;
};

constexpr std::array<FixedTag, semNODE_TYPE_RECORDS> fixed_tags() {
  std::array<FixedTag, semNODE_TYPE_RECORDS> t{};
#define FIXTAG(type, word, tag) t[type] = FixedTag{word, tag};
#include "server/jastrel/sem/tree/semnodes.def"
  return t;
}
constexpr auto kFixedTags = fixed_tags();

struct TagType {
  XLONG tag;
  semNodeType_t type;
};

constexpr TagType kTagTypes[] = {
#define TAGTYPE(tag, type) {tag, type},
#include "server/jastrel/sem/tree/semnodes.def"
};

// Predicates by tag (a node reached as semBOOLEANOP).
constexpr TagType kPredicates[] = {
    {1006, semPREDSUBQUERY}, {1029, semPOR},       {1034, semPREDEXPR},
    {1035, semPREDEXISTS},   {1067, semPREDINLIST}, {1125, semPNOT},
    {1193, semPANDN},        {2113, semPVCOMPV},    {2146, semPREDRANGE},
    {2187, predicate},       {2198, basic_subquery_predicate}, {2199, exists_predicate},
    {2201, optPREDEXISTS},   {2212, inlist_predicate},
};

// Value expressions by tag (a node reached as semEXPR); others are functions.
constexpr TagType kExpressions[] = {
    {139, semMETAREF},      {140, semMETACOL},        {152, function_invocation}, {1019, null_constant},
    {1043, semPCON},        {1044, field_name_in_expr}, {1096, semHOSTVAR},       {2191, semHOSTVAR},
    {2192, semHOSTVAR},     {1108, sel_fun_in_expr},  {2014, semQUERY},           {2093, semPFUNCTION},
    {2105, semPSM_EXPR},    {2106, semPVAR},          {2107, semPCOL},            {2109, case_expr},
    {2165, semASL},         {2166, optPAGG},          {2167, semCSL},             {2186, semCOLUMN_REF},
    {2197, nested_query},   {2514, scalar_subquery},  {2515, semSCALARSUBQ},      {2516, optSCALARSUBQ},
    {2517, window_expr},
};

// Operator codes, as inclusive ranges, by function node type.
struct CodeRange {
  XLONG lo, hi;
  semNodeType_t type;
};
// The ranges do not overlap, so their order is free. Neighbouring codes can differ in type: 1200
// and 1202 are ternary but 1201 is binary, so ranges must not be merged across a gap. A code in no
// range, such as 55, yields no_type.
constexpr CodeRange kFunctions[] = {
    {51, 54, semBINARY_FUNC},     {56, 56, semBINARY_FUNC},     {75, 75, semBINARY_FUNC},
    {85, 85, semBINARY_FUNC},     {1075, 1075, semBINARY_FUNC}, {1078, 1079, semBINARY_FUNC},
    {1126, 1126, semBINARY_FUNC}, {1141, 1141, semBINARY_FUNC}, {1162, 1162, semBINARY_FUNC},
    {1166, 1168, semBINARY_FUNC}, {1174, 1176, semBINARY_FUNC}, {1181, 1181, semBINARY_FUNC},
    {1185, 1186, semBINARY_FUNC}, {1188, 1188, semBINARY_FUNC}, {1201, 1201, semBINARY_FUNC},
    {1203, 1206, semBINARY_FUNC}, {5685, 5689, semBINARY_FUNC},
    {71, 74, semUNARY_FUNC},      {77, 83, semUNARY_FUNC},      {86, 87, semUNARY_FUNC},
    {1082, 1082, semUNARY_FUNC},  {1087, 1087, semUNARY_FUNC},  {1122, 1122, semUNARY_FUNC},
    {1135, 1136, semUNARY_FUNC},  {1142, 1143, semUNARY_FUNC},  {1158, 1158, semUNARY_FUNC},
    {1187, 1187, semUNARY_FUNC},  {1207, 1207, semUNARY_FUNC},  {5701, 5715, semUNARY_FUNC},
    {5717, 5748, semUNARY_FUNC},
    {385, 385, semATOMIC_FUNC},   {1117, 1117, semATOMIC_FUNC}, {1169, 1169, semATOMIC_FUNC},
    {1302, 1303, semATOMIC_FUNC},
    {1074, 1074, semOP_DATE},     {1080, 1080, semGENKEY_FUNC}, {1144, 1144, semVALUE_FUNC},
    {1200, 1200, semTERNARY_FUNC}, {1202, 1202, semTERNARY_FUNC}, {1210, 1211, semTERNARY_FUNC},
};

template <size_t N>
semNodeType_t find(const TagType (&table)[N], XLONG tag) {
  // The first match wins, so the order of entries matters should a tag be listed twice.
  for (const TagType& e : table)
    if (e.tag == tag) return e.type;
  return no_type;
}

// A null node reads as tag 0, which the predicate, expression and function tables do not contain.
XLONG first_word(const void* node) { return node ? static_cast<const XLONG*>(node)[0] : 0; }

const prsNodeInfo& record(semNodeType_t type) {
  XASSERT(type >= 0 && type < semNODE_TYPE_RECORDS);
  return x_astNodeInfo[static_cast<size_t>(type)];
}

}  // namespace

// The unit depends on the node's style: words for a real node, bytes for a structure, and for a
// self node another type's value instead of a size.
XLONG semGetNodeSize(semNodeType_t type) { return record(type).nSize; }

XLONG semGetTagAndPosition(semNodeType_t type, XLONG* position) {
  // Called only for its range assertion, which guards the index into kFixedTags below.
  record(type);
  const FixedTag& f = kFixedTags[static_cast<size_t>(type)];
  *position = f.word;
  return f.tag;
}

// The new node is allocated in Mob and points to the expression by a relative link, so the two
// must keep their distance: copying the wrapper alone to another place would break the link.
// Clearing the node first leaves its remaining links null.
XLONG* semWrapInPsmExpr(envblock* envptr, MOB Mob, const semResult_t* pstExpr) {
  auto* w = static_cast<XLONG*>(mobAlloc(envptr, Mob, semPSM_EXPR_Size * 8));
  memset(w, 0, semPSM_EXPR_Size * 8);
  w[semPSM_EXPR_tag] = kFixedTags[static_cast<size_t>(semPSM_EXPR)].tag;
  w[semPSM_EXPR_dataType] = pstExpr->stype;
  w[semPSM_EXPR_rpExpr] = semLinkWord(w, pstExpr->pcExpr, semRelativePtr, nullptr);
  return w;
}

XLONG semGetTag(semNodeType_t type) {
  XLONG position;
  return semGetTagAndPosition(type, &position);
}

// A type with tag 0 is accepted without the node being read.
bool semCheckNodeType(const void* node, semNodeType_t type) {
  XLONG position;
  XLONG tag = semGetTagAndPosition(type, &position);
  return tag == 0 || static_cast<const XLONG*>(node)[position] == tag;
}

semNodeType_t semGetType(XLONG tag) { return find(kTagTypes, tag); }

semNodeType_t semGetFunctionNodeType(const void* node) {
  XLONG op = first_word(node);
  for (const CodeRange& r : kFunctions)
    if (op >= r.lo && op <= r.hi) return r.type;
  return no_type;
}

// Turns the declared type of a position into a more specific one by looking at the node's first
// word. The answer may itself be virtual: a node with code 51 asked for as semEXPR gives
// semBUILTIN_FUNCTION, and only a second call with that type gives semBINARY_FUNC.
semNodeType_t semGetVirtualNodeType(const void* node, semNodeType_t type) {
  XLONG tag = first_word(node);
  switch (type) {
    case no_type:
      return no_type;
    case semROOT: {
      if (tag == semTAG_QUERY || tag == semTAG_INSERT || tag == semTAG_UPDATE || tag == semTAG_DELETE ||
          tag == semTAG_INSERT_SELECT || tag == semTAG_SELECT_INTO || tag == semTAG_QUERY_SHAPED)
        return semQUERY;
      bool bRootTagKnown = tag == semTAG_NESTED_QUERY;
      XASSERT(bRootTagKnown);
      return query;
    }
    case semBOOLEANOP:
      return find(kPredicates, tag);
    // Here a node may be a predicate or a value, so the predicates are tried first. Without that
    // step a predicate would fall through and be reported as a built-in function.
    case semEXPR2:
      // The constant predicates true and false (1304, 1305) are no expression either.
      if (semNodeType_t p = find(kPredicates, tag); p != no_type || tag == semTAG_TRUE || tag == semTAG_FALSE) return p;
      [[fallthrough]];
    case semEXPR:
      if (semNodeType_t e = find(kExpressions, tag); e != no_type) return e;
      return semBUILTIN_FUNCTION;
    case semBUILTIN_FUNCTION: {
      semNodeType_t function = semGetFunctionNodeType(node);
      XASSERT(function != no_type);
      return function;
    }
    default: {
      bool bResolvableType = false;
      XASSERT(bResolvableType);
      return no_type;
    }
  }
}

// A zero word is null in every mode, so no relative link can lead to its own node. The addition
// wraps, which lets a relative link point backwards: a word of -16 leads to 16 bytes before the
// node.
void* semLinkTarget(const void* node, XLONG word, semPtrType_t mode, const void* base) {
  XLONG w = static_cast<const XLONG*>(node)[word];
  if (w == 0) return nullptr;
  // Integer arithmetic: the target may lie in another allocation.
  uintptr_t from = 0;
  switch (mode) {
    case semRelativePtr:
      from = reinterpret_cast<uintptr_t>(node);
      break;
    case semBasedPtr:
      from = reinterpret_cast<uintptr_t>(base);
      break;
    case semAbsolutePtr:
      break;
  }
  return reinterpret_cast<void*>(from + static_cast<uintptr_t>(w));
}

XLONG* semLinked(const XLONG* node, XLONG word) {
  return static_cast<XLONG*>(semLinkTarget(node, word, semRelativePtr, nullptr));
}

// The inverse of semLinkTarget for the same mode, node and base. In based mode a target at the
// base itself would give 0 and read back as null, so nothing that is linked to may start there.
XLONG semLinkWord(const void* node, const void* target, semPtrType_t mode, const void* base) {
  if (!target) return 0;
  uintptr_t from = mode == semRelativePtr ? reinterpret_cast<uintptr_t>(node)
                   : mode == semBasedPtr  ? reinterpret_cast<uintptr_t>(base)
                                          : 0;
  return static_cast<XLONG>(reinterpret_cast<uintptr_t>(target) - from);
}

// Bytes of a constant node: 32 ahead of the value, then the value's room by type class. Decimals
// and intervals take 28, hence 60; CHAR(10) gives 32 + 10 + 1 = 43 and VARCHAR(10) gives 32 + 10 +
// 4 + 1 = 47. The result is not rounded up to a whole word.
XLONG semPconSize(XLONG dataType) {
  auto t = static_cast<uint32_t>(dataType);
  XLONG length = t & 0x0FFFFFFF;
  switch (t >> 28) {
    case 0:  // fixed types: their byte length in bits 16 to 23
      return 32 + ((t >> 16) & 0xFF);
    case 1:  // decimal
    case 2:  // interval
      return 60;
    case 4:  // character
      return 32 + length + 1;
    case 5:  // binary; a large object keeps room for its length and address
      return 32 + length + (t == 0x50000000 ? 16 : 0);
    case 6:  // varying character
      return 32 + length + 4 + 1;
    case 7:  // varying binary
      return 32 + length + 4;
    default: {
      bool bKnownTypeClass = false;
      XASSERT(bKnownTypeClass);
      return 0;
    }
  }
}

// A projection counts either by its own tag or, for an expression projection, by the tag of what
// its wrapper holds. A missing link or another kind of wrapper gives false.
bool optProjIsCon(const XLONG* pcProj) {
  if (!pcProj) return false;
  if (pcProj[semPROJNODE_tag] == semTAG_PROJCON || pcProj[semPROJNODE_tag] == semTAG_PROJVAR) return true;
  if (pcProj[semPROJNODE_tag] != semTAG_PROJEXPR) return false;
  const auto* wrapper = static_cast<const XLONG*>(semLinkTarget(pcProj, semPROJEXPR_rpExpr, semRelativePtr, nullptr));
  if (!wrapper || wrapper[0] != semTAG_PSM_EXPR) return false;
  const auto* e = static_cast<const XLONG*>(semLinkTarget(wrapper, semPSM_EXPR_rpExpr, semRelativePtr, nullptr));
  return e && (e[0] == semTAG_PCON || e[0] == semTAG_HOSTVAR || e[0] == semTAG_SPEC || e[0] == semTAG_SCALAR);
}

// Items count from 1. A number below 1 or past the end of the list gives null.
XLONG* GetProjItem(const XLONG* pcProjList, XLONG lItem) {
  if (lItem < 1) return nullptr;
  const XLONG* p = pcProjList;
  for (XLONG i = 1; p && i < lItem; i++)
    p = static_cast<const XLONG*>(semLinkTarget(p, semPROJNODE_next, semRelativePtr, nullptr));
  return const_cast<XLONG*>(p);
}

// Visitor that looks for the first column in pre-order. The caller sets *psCsn to -1 beforehand;
// any other value means a column has been found.
semWalkDir_t GetCaseExprCsn(char* pcNode, semNodeType_t eType, char* /*pcParent*/, semNodeType_t /*eParent*/,
                            XLONG* /*pcLink*/, semOrder_t /*eMode*/, void* pInfo) {
  auto* s = static_cast<stCaseExprInfo*>(pInfo);
  // Stopping the descent does not end the walk, so later siblings still arrive here and must
  // change neither the column nor bHasGroups.
  if (*s->psCsn != -1) return semStopDescent;
  const auto* w = reinterpret_cast<const XLONG*>(pcNode);
  switch (eType) {
    case semPCOL:
    case semMETACOL:
    case semPREDRANGE:
      *s->psCsn = w[1];
      return semStopDescent;
    case optPAGG: {
      s->bHasGroups = 1;
      if (!s->astAggTab) return semStopDescent;
      const optAST_t& e = s->astAggTab[w[optPAGG_asn]];
      // For a plain column lParm is the column number itself. Otherwise it is a byte offset from
      // this table entry to the argument's tree, which is walked with the same state.
      if (e.lParmType == semTAG_PCOL) {
        *s->psCsn = e.lParm;
      } else if (e.lAggFun != 21 && e.lParm != 0) {
        char* arg = const_cast<char*>(reinterpret_cast<const char*>(&e)) + e.lParm;
        semWalkTree(s->envptr, arg, semPSM_EXPR, GetCaseExprCsn, s, semPreOrder, semRelativePtr, nullptr);
      }
      return semStopDescent;
    }
    case optPREDEXISTS:
    case optSUBQUERYREF:
    case optSCALARSUBQ:
      // Subqueries are not entered, so columns used only inside them do not count.
      return semStopDescent;
    default:
      return semContinue;
  }
}

// ---- The probe kept per node ---------------------------------------------------

namespace {

using Answer = semCaseExprAnswers::Answer;

// A sub-tree's answer into the node that holds it, as the walk of
// GetCaseExprCsn would take it: nothing once a column is had.
void takeInto(Answer& into, const Answer& a) {
  // Order matters, as in the plain walk: {-1, 1} followed by {7, 0} gives {7, 1}, but {7, 0}
  // followed by {-1, 1} stays {7, 0}.
  if (into.csn != -1) return;
  into.groups |= a.groups;
  if (a.csn != -1) into.csn = a.csn;
}

struct Filling {
  semCaseExprAnswers* s;
  envblock* env;
  const optAST_t* aggs;
  std::vector<std::pair<const char*, Answer>> open;  // the nodes on the walk's path
};

// Declared ahead because it and fillKept call each other: an aggregate's argument is a tree of its
// own.
Answer probeKept(char* pcExpr, semNodeType_t start, envblock* env, const optAST_t* aggs);

// On the way down a kept answer or a leaf is folded into the parent at once, while any other node
// is pushed and revisited. On the way up its finished answer is kept and passed on. The aggregate
// table is part of the key, since the same node can give another column with another table.
semWalkDir_t fillKept(char* pcNode, semNodeType_t eType, char*, semNodeType_t, XLONG*, semOrder_t eMode, void* pInfo) {
  auto* f = static_cast<Filling*>(pInfo);
  const auto key = std::make_pair(static_cast<const char*>(pcNode), f->aggs);
  if (eMode == semPostOrder) {
    const auto done = f->open.back();
    // Popped before the fold, so that the back of open is then the parent.
    f->open.pop_back();
    f->s->kept[key] = done.second;
    takeInto(f->open.back().second, done.second);
    return semContinue;
  }
  if (const auto it = f->s->kept.find(key); it != f->s->kept.end()) {
    takeInto(f->open.back().second, it->second);
    return semStopDescent;
  }
  const auto* w = reinterpret_cast<const XLONG*>(pcNode);
  Answer a{-1, 0};
  switch (eType) {
    case semPCOL:
    case semMETACOL:
    case semPREDRANGE:
      a.csn = w[1];
      break;
    case optPAGG: {
      a.groups = 1;
      if (!f->aggs) break;
      const optAST_t& e = f->aggs[w[optPAGG_asn]];
      if (e.lParmType == semTAG_PCOL) {
        a.csn = e.lParm;
      } else if (e.lAggFun != 21 && e.lParm != 0) {
        char* arg = const_cast<char*>(reinterpret_cast<const char*>(&e)) + e.lParm;
        // Only the column is taken, as groups is already 1. The nested probe has its own Filling,
        // so this walk's path stays untouched.
        a.csn = probeKept(arg, semPSM_EXPR, f->env, f->aggs).csn;
      }
      break;
    }
    case optPREDEXISTS:
    case optSUBQUERYREF:
    case optSCALARSUBQ:
      break;
    default:
      f->open.emplace_back(pcNode, Answer{-1, 0});
      return semRevisit;
  }
  f->s->kept[key] = a;
  takeInto(f->open.back().second, a);
  return semStopDescent;
}

// Needs a current memo, which semCaseExprProbe checks before calling.
Answer probeKept(char* pcExpr, semNodeType_t start, envblock* env, const optAST_t* aggs) {
  semCaseExprAnswers* s = semCaseExprMemo::current();
  if (const auto it = s->kept.find({pcExpr, aggs}); it != s->kept.end()) return it->second;
  Filling f{s, env, aggs, {}};
  // A bottom entry that belongs to no node: it gives the root a parent to fold into and ends up
  // holding the whole answer.
  f.open.emplace_back(nullptr, Answer{-1, 0});
  semWalkTree(env, pcExpr, start, fillKept, &f, semPreOrder, semRelativePtr, nullptr);
  return f.open.front().second;
}

}  // namespace

// Gives the same result with and without a memo; the memo only saves walking sub-trees again.
void semCaseExprProbe(char* pcExpr, stCaseExprInfo* probe) {
  if (!semCaseExprMemo::current()) {
    semWalkTree(probe->envptr, pcExpr, semEXPR, GetCaseExprCsn, probe, semPreOrder, semRelativePtr, nullptr);
    return;
  }
  if (*probe->psCsn != -1) return;
  const Answer a = probeKept(pcExpr, semEXPR, probe->envptr, probe->astAggTab);
  // The flag is set but never cleared, so one probe can gather over several expressions in turn.
  if (a.groups) probe->bHasGroups = 1;
  if (a.csn != -1) *probe->psCsn = a.csn;
}
