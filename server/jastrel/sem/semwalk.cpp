// The tree walker. Statements reach the walker from outside (a long IN list,
// a 100,000-term sum), so the descent keeps its frames on the heap, not on
// the thread's stack. A frame remembers its position among the parent's link
// entries and reads each link word just before descending: callbacks rewrite
// links of nodes not yet reached.
#include "server/jastrel/sem/semwalk.h"

#include <vector>

#include "server/jastrel/sem/semutl.h"
#include "server/jastrel/util/except.h"
#include "server/jastrel/util/standin.h"

namespace {

struct QueryEntry {
  XLONG word;
  semNodeType_t type;
};

// Link words of a query block in walking order: 18 always, then 4 of the
// optimizer form or 5 of the semantic form.
constexpr QueryEntry kQueryEntries[27] = {
    {semQUERY_rpProj, semPROJFIELD},
    {semQUERY_rpFrom, semFROMCLAUSE},
    {semQUERY_rpFirstMetaTable, semMETALIST},
    {semQUERY_rpLastMetaTable, semREDUNDANT},
    {semQUERY_rpTableList, semALLTABLES},
    {semQUERY_rpWhere, semBOOLEANOP},
    {semQUERY_rpInto, semINTO},
    {semQUERY_rpGroupBy, semGROUPBY},
    {semQUERY_rpHaving, semHAVING},
    {semQUERY_rpOrderBy, semORDERBY},
    {semQUERY_rpOptimizerDirectives, semHINT},
    {semQUERY_rpParentQuery, semSUPERQUERY},
    {semQUERY_rpMaster, semSUPERQUERY},
    {semQUERY_rpViewInfo, semVIEWINFO},
    {semQUERY_rpTableListEnd, semREDUNDANT},
    {semQUERY_rpLastTableOfBlock, semREDUNDANT},
    {semQUERY_rpUnionExpr, semUNION},
    {semQUERY_rpVST, semVARIABLE_SYMBOL_TABLE},
    {semQUERY_rpCST, semCOLUMN_SYMBOL_TABLE},
    {semQUERY_rpAST, semAGGREGATE_SYMBOL_TABLE},
    {semQUERY_rpQST, semQUERY_SYMBOL_TABLE},
    {semQUERY_rpTableInfoTable, semTABLE_INFO_TABLE},
    {semQUERY_rpCSL, semCOLUMN_SYMBOL_LIST},
    {semQUERY_rpASL, semAGGRLISTALL},
    {semQUERY_rpASLBlock, semAGGRLIST_REDUNDANT},
    {semQUERY_rpCSLBlock, semCSTNODE_REDUNDANT},
    {semQUERY_rpQSL, semQUERY_SYMBOL_LIST},
};
constexpr int kAlways = 18, kOptFirst = 18, kOptEnd = 22, kSemFirst = 22, kEntryASL = 23, kEntryQSL = 26;

constexpr QueryEntry kNestedEntries[5] = {
    {semMETATABLE_rpHints, semHINT},   {semMETATABLE_rpFirstTin, semTINS}, {semMETATABLE_rpMetaRef, semREDUNDANT},
    {semNESTEDTABLE_rpRstrMeta, semREDUNDANT}, {semNESTEDTABLE_rpQuery, semQUERY_ARG},
};

// The virtual types resolved by code read only the first word: their
// answers for the codes in use are tabled once, so a visit costs no search.
constexpr XLONG kTabledCodes = 6144;
struct CodeTables {
  semNodeType_t expr[kTabledCodes], expr2[kTabledCodes], boolean[kTabledCodes], builtin[kTabledCodes];
  XLONG tagWord[semNODE_TYPE_RECORDS], tag[semNODE_TYPE_RECORDS];
  CodeTables() {
    for (XLONG t = 0; t < semNODE_TYPE_RECORDS; t++) tag[t] = semGetTagAndPosition(static_cast<semNodeType_t>(t), &tagWord[t]);
    for (XLONG code = 0; code < kTabledCodes; code++) {
      XLONG node[1] = {code};
      expr[code] = semGetVirtualNodeType(node, semEXPR);
      expr2[code] = semGetVirtualNodeType(node, semEXPR2);
      boolean[code] = semGetVirtualNodeType(node, semBOOLEANOP);
      builtin[code] = semGetFunctionNodeType(node);
    }
  }
};

const CodeTables& code_tables() {
  static const CodeTables tables;
  return tables;
}

bool carries_fixed_tag(const CodeTables& t, const char* node, semNodeType_t type) {
  return t.tag[type] == 0 || reinterpret_cast<const XLONG*>(node)[t.tagWord[type]] == t.tag[type];
}

semNodeType_t virtual_by_code(const CodeTables& tables, const char* node, semNodeType_t type) {
  XLONG code = *reinterpret_cast<const XLONG*>(node);
  if (code >= 0 && code < kTabledCodes) {
    switch (type) {
      case semEXPR:
        return tables.expr[code];
      case semEXPR2:
        return tables.expr2[code];
      case semBOOLEANOP:
        return tables.boolean[code];
      case semBUILTIN_FUNCTION:
        return tables.builtin[code];
      default:
        break;
    }
  }
  return semGetVirtualNodeType(node, type);
}

// One visit of a node as one type.
struct Frame {
  char* X;
  semNodeType_t T;
  char* P;
  semNodeType_t PT;
  XLONG* L;   // link word reported to the callback
  XLONG* La;  // link word that really leads here (the array count follows it)
  XLONG next; // position in the child sequence of the style
  bool entered;
  bool post;
  bool skip;
};

struct Walk {
  envblock* env;
  USER_WALK_FUN fn;
  void* pInfo;
  semOrder_t eMode;
  semPtrType_t ePtrs;
  bool withAggrList;
  uintptr_t base;
  const CodeTables& tables;
  std::vector<Frame> stack;

  char* target(char* node, XLONG word) const {
    XLONG w = reinterpret_cast<XLONG*>(node)[word];
    if (w == 0) return nullptr;
    uintptr_t from = ePtrs == semRelativePtr ? reinterpret_cast<uintptr_t>(node) : base;
    return reinterpret_cast<char*>(from + static_cast<uintptr_t>(w));
  }
  static XLONG* word_at(char* node, XLONG word) { return reinterpret_cast<XLONG*>(node) + word; }

  // A node without link entries is visited at once; others get a frame.
  // Either way the caller's frame has already moved past this child.
  void push(char* X, semNodeType_t T, char* P, semNodeType_t PT, XLONG* L, XLONG* La) {
    const prsNodeInfo& r = x_astNodeInfo[static_cast<size_t>(T)];
    if ((r.sFlags == REAL_NODE || r.sFlags == CSTRUCT_NODE) && r.u == 0) {
      if (!carries_fixed_tag(tables, X, T)) tree_error();
      if (eMode == semPostOrder || fn(X, T, P, PT, L, semPreOrder, pInfo) == semRevisit)
        fn(X, T, P, PT, L, semPostOrder, pInfo);
      return;
    }
    stack.push_back(Frame{X, T, P, PT, L, La, 0, false, false, false});
  }
  // A child reached through word `word` of f's node, which is its parent
  // unless f is transparent (exceptional nodes stay parents).
  bool push_link(const Frame& f, XLONG word, semNodeType_t type, bool alwaysParent) {
    char* t = target(f.X, word);
    if (!t) return false;
    XLONG* link = word_at(f.X, word);
    // Read everything from f before the push may move it.
    bool transparent = f.skip && !alwaysParent;
    char* parent = transparent ? f.P : f.X;
    semNodeType_t ptype = transparent ? f.PT : f.T;
    XLONG* reported = f.skip ? f.L : link;
    push(t, type, parent, ptype, reported, link);
    return true;
  }

  semNodeType_t resolve_virtual(const Frame& f) const {
    const prsNodeInfo& r = x_astNodeInfo[static_cast<size_t>(f.T)];
    XLONG cases = r.asData[nVirtCases];
    if (cases == -1) {
      semNodeType_t real = virtual_by_code(tables, f.X, f.T);
      XASSERT(real != no_type);
      return real;
    }
    if (cases > 0) {
      XLONG w = reinterpret_cast<XLONG*>(f.X)[r.asData[VirtTestValue]];
      for (XLONG c = 0; c < cases; c++) {
        const XLONG* k = &r.asData[VirtFirstCaseValue + c * VirtCaseSize];
        if (k[VirtCaseValue] == w) return static_cast<semNodeType_t>(k[VirtCaseSubType]);
      }
    }
    return static_cast<semNodeType_t>(r.u);
  }

  // Pushes f's next child and returns true, or returns false when f has no
  // children left. f is stack.back() and is copied before any push.
  bool next_child(Frame& f) {
    const prsNodeInfo& r = x_astNodeInfo[static_cast<size_t>(f.T)];
    switch (r.sFlags) {
      case REAL_NODE:
      case CSTRUCT_NODE:
        return next_link(f, r, f.next);
      case SELF_NODE:
        if (f.next == 0) {
          f.next = 1;
          Frame c = f;
          push(c.X, static_cast<semNodeType_t>(r.nSize), c.P, c.PT, c.L, c.La);
          return true;
        }
        return next_link(f, r, f.next - 1);
      case VIRTUAL_NODE: {
        if (f.next++ != 0) return false;
        semNodeType_t real = resolve_virtual(f);
        if (real == no_type) return false;
        Frame c = f;
        push(c.X, real, c.P, c.PT, c.L, c.La);
        return true;
      }
      case ARRAY_NODE: {
        XLONG count = f.La ? f.La[1] : 0;
        if (f.next >= count) return false;
        Frame c = f;
        char* elem = c.X + c.next++ * r.nSize * 8;
        stack.back().next = c.next;
        push(elem, static_cast<semNodeType_t>(r.u), c.P, c.PT, nullptr, nullptr);
        return true;
      }
      case EXCEPTIONAL_NODE:
        return next_exceptional(f);
      default: {
        bool bKnownStyle = false;
        XASSERT(bKnownStyle);
        return false;
      }
    }
  }

  bool next_link(Frame& f, const prsNodeInfo& r, XLONG at) {
    while (at < r.u) {
      XLONG word = r.asData[2 * at], type = r.asData[2 * at + 1];
      at++;
      f.next++;
      if (push_link(f, word, static_cast<semNodeType_t>(type), false)) return true;
    }
    return false;
  }

  bool next_exceptional(Frame& f) {
    auto* w = reinterpret_cast<XLONG*>(f.X);
    switch (f.T) {
      case semQUERY:
      case semSUBQUERY:
      case semSUBQUERYEXPR:
      case semQUERY_ARG:
        while (f.next < 27) {
          XLONG i = f.next++;
          if (i == kOptFirst && w[semQUERY_bOptimizerForm]) {
            bool tablesOnlyInTop =
                f.T == semQUERY || (!w[semQUERY_rpCST] && !w[semQUERY_rpAST] && !w[semQUERY_rpQST]);
            XASSERT(tablesOnlyInTop);
          }
          if (i >= kAlways) {
            bool optimizerForm = w[semQUERY_bOptimizerForm] != 0;
            if (optimizerForm && i >= kOptEnd) return false;
            if (!optimizerForm && i < kSemFirst) continue;
            if (i == kEntryASL && !withAggrList) continue;
            if (i == kEntryQSL && f.T != semQUERY) continue;
          }
          if (push_link(f, kQueryEntries[i].word, kQueryEntries[i].type, true)) return true;
        }
        return false;
      case semPREDRANGE:
        while (f.next < 3) {
          XLONG i = f.next++;
          const Frame& c = f;
          if (i == 0 && w[semPREDRANGE_indicator] == 0 && push_link(c, semPREDRANGE_rpCol, semCSTNODE, true))
            return true;
          if (i == 1 && w[semPREDRANGE_rpLoValue] != w[semPREDRANGE_rpHiValue] &&
              push_link(c, semPREDRANGE_rpLoValue, semEXPR_OPT_HDR, true))
            return true;
          if (i == 2 && push_link(c, semPREDRANGE_rpHiValue, semEXPR_OPT_HDR, true)) return true;
        }
        return false;
      case semPANDN:
        while (f.next < w[semPANDN_nItems]) {
          XLONG i = f.next++;
          if (push_link(f, semPANDN_rpFirst + i, semBOOLEANOP, true)) return true;
        }
        return false;
      case semNESTEDTABLE:
      case optNESTEDTABLE:
        while (f.next < 5) {
          XLONG i = f.next++;
          if (push_link(f, kNestedEntries[i].word, kNestedEntries[i].type, true)) return true;
        }
        return false;
      default:
        return false;
    }
  }

  [[noreturn]] void tree_error() {
    static const char kText[] = "Fatal ERROR processing the semantic tree";
    diagAddCond(env, "0A000", 6, 0, nullptr, nullptr, 0, kText);
    excJump(env->exceptions, excError(env, -213, kText));
    __builtin_unreachable();
  }

  void run(char* root, semNodeType_t type) {
    if (!root) return;
    stack.reserve(64);
    push(root, type, nullptr, no_type, nullptr, nullptr);
    while (!stack.empty()) {
      Frame& f = stack.back();
      if (!f.entered) {
        f.entered = true;
        if (!carries_fixed_tag(tables, f.X, f.T)) tree_error();
        if (eMode == semPreOrder) {
          semWalkDir_t a = fn(f.X, f.T, f.P, f.PT, f.L, semPreOrder, pInfo);
          Frame& g = stack.back();  // the callback may have walked another tree, never this stack
          if (a == semStopDescent) {
            stack.pop_back();
            continue;
          }
          g.post = a == semRevisit;
          g.skip = a == semSkip;
        } else {
          f.post = true;
        }
      }
      Frame& top = stack.back();
      if (next_child(top)) continue;
      if (!top.post) {
        stack.pop_back();
        continue;
      }
      Frame done = top;
      stack.pop_back();
      fn(done.X, done.T, done.P, done.PT, done.L, semPostOrder, pInfo);
    }
  }
};

void walk(envblock* envptr, char* pcTree, semNodeType_t eType, USER_WALK_FUN fn, void* pInfo, semOrder_t eMode,
          semPtrType_t ePtrs, bool withAggrList) {
  uintptr_t base = 0;
  if (ePtrs != semRelativePtr && pInfo) base = static_cast<uintptr_t>(*static_cast<XLONG*>(pInfo));
  Walk w{envptr, fn, pInfo, eMode, ePtrs, withAggrList, base, code_tables(), {}};
  w.run(pcTree, eType);
  XLONG error = envptr->error;
  XASSERT(error != 1 && error != 2);
}

}  // namespace

void semWalkTree(envblock* envptr, char* pcTree, semNodeType_t eType, USER_WALK_FUN fn, void* pInfo,
                 semOrder_t eMode, semPtrType_t ePtrs, MOB /*Mob*/) {
  walk(envptr, pcTree, eType, fn, pInfo, eMode, ePtrs, false);
}

void semWalkTreeWithAggrList(envblock* envptr, char* pcTree, semNodeType_t eType, USER_WALK_FUN fn, void* pInfo,
                             semOrder_t eMode, semPtrType_t ePtrs) {
  walk(envptr, pcTree, eType, fn, pInfo, eMode, ePtrs, true);
}
