// The tree walker. Statements reach the walker from outside (a long IN list,
// a 100,000-term sum), so the descent keeps its frames on the heap, not on
// the thread's stack. A frame remembers its position among the parent's link
// entries and reads each link word just before descending: callbacks rewrite
// links of nodes not yet reached.
#include "server/jastrel/sem/semwalk.h"

#include <cstdint>
#include <memory>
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

// What a visit does with a node of a type, decided once per type.
enum class Kind : uint8_t {
  Leaf,         // real or structure without link entries: no frame
  Linked,       // real or structure: its link entries in order
  Self,         // first as its self type, then its own link entries
  ByCode,       // virtual, resolved by the operator or tag code in word 0
  ByCases,      // virtual, resolved by the cases of its record
  Array,        // elements, counted by the word after the link
  Exceptional,  // query blocks, ranges, AND lists, nested tables
};

// Everything a visit reads of its type, in one cache line; link entries are
// copied out of the descriptor table so a visit never re-decodes it.
struct alignas(64) TypeDesc {
  Kind kind;
  uint8_t nLinks;
  uint8_t codeTable;  // ByCode: which code table, kNoCodeTable for none
  int16_t next;       // Self: the self type; Array: the element type
  int32_t tagWord;
  XLONG tag;          // 0: no fixed tag
  XLONG elemBytes;
  int16_t linkWord[semMAX_LINKS];
  int16_t linkType[semMAX_LINKS];
};
static_assert(sizeof(TypeDesc) == 64);

// How a virtual type with cases resolves: the word tested, the cases, and
// the type when none matches; `ordinal` is its row of the case table.
struct CasesDesc {
  int32_t testWord;
  int32_t nCases;
  int32_t defType;
  int32_t ordinal;
  int32_t caseType[semMAX_VIRTUAL_CASES];
  XLONG caseValue[semMAX_VIRTUAL_CASES];
};

// Every case value below kTabledCodes gets a slot (0: no type's case), and
// each virtual type with cases a row giving its answer for every slot, so
// resolving by cases is two reads.
constexpr int kCaseTypes = 32, kCaseSlots = 128;

// The virtual types resolved by code read only the first word: their
// answers for the codes in use are tabled once, so a visit costs no search.
constexpr XLONG kTabledCodes = 6144;
constexpr uint8_t kNoCodeTable = 0xff;
enum CodeTable : uint8_t { kExpr, kExpr2, kBoolean, kBuiltin, kCodeTables };

struct Tables {
  TypeDesc desc[semNODE_TYPE_RECORDS];
  CasesDesc cases[semNODE_TYPE_RECORDS];
  int16_t byCode[kTabledCodes][kCodeTables];  // one line answers every table for a code
  uint8_t caseSlot[kTabledCodes] = {};
  int16_t byCase[kCaseTypes][kCaseSlots];
  Tables() {
    int ordinals = 0, slots = 1;
    for (XLONG t = 0; t < semNODE_TYPE_RECORDS; t++) {
      const prsNodeInfo& r = x_astNodeInfo[static_cast<size_t>(t)];
      TypeDesc& d = desc[t];
      d = TypeDesc{};
      XLONG word = 0;
      d.tag = semGetTagAndPosition(static_cast<semNodeType_t>(t), &word);
      d.tagWord = static_cast<int32_t>(word);
      d.codeTable = kNoCodeTable;
      switch (r.sFlags) {
        case REAL_NODE:
        case CSTRUCT_NODE:
          d.kind = r.u == 0 ? Kind::Leaf : Kind::Linked;
          break;
        case SELF_NODE:
          d.kind = Kind::Self;
          d.next = static_cast<int16_t>(r.nSize);
          break;
        case VIRTUAL_NODE:
          d.kind = r.asData[nVirtCases] == -1 ? Kind::ByCode : Kind::ByCases;
          if (d.kind == Kind::ByCases) {
            CasesDesc& k = cases[t];
            k.testWord = static_cast<int32_t>(r.asData[VirtTestValue]);
            k.nCases = static_cast<int32_t>(r.asData[nVirtCases]);
            k.defType = static_cast<int32_t>(r.u);
            for (XLONG i = 0; i < k.nCases; i++) {
              k.caseValue[i] = r.asData[VirtFirstCaseValue + i * VirtCaseSize + VirtCaseValue];
              k.caseType[i] = static_cast<int32_t>(r.asData[VirtFirstCaseValue + i * VirtCaseSize + VirtCaseSubType]);
              XLONG v = k.caseValue[i];
              if (v >= 0 && v < kTabledCodes && caseSlot[v] == 0) caseSlot[v] = static_cast<uint8_t>(slots++);
            }
            k.ordinal = ordinals++;
          }
          switch (t) {
            case semEXPR:
              d.codeTable = kExpr;
              break;
            case semEXPR2:
              d.codeTable = kExpr2;
              break;
            case semBOOLEANOP:
              d.codeTable = kBoolean;
              break;
            case semBUILTIN_FUNCTION:
              d.codeTable = kBuiltin;
              break;
            default:
              break;
          }
          break;
        case ARRAY_NODE:
          d.kind = Kind::Array;
          d.next = static_cast<int16_t>(r.u);
          d.elemBytes = r.nSize * 8;
          break;
        case EXCEPTIONAL_NODE:
          d.kind = Kind::Exceptional;
          break;
        default:
          d.kind = Kind::Exceptional;  // no style of the catalogue; the walk refuses it
          break;
      }
      if (d.kind == Kind::Linked || d.kind == Kind::Self) {
        d.nLinks = static_cast<uint8_t>(r.u);
        for (XLONG i = 0; i < r.u; i++) {
          d.linkWord[i] = static_cast<int16_t>(r.asData[2 * i]);
          d.linkType[i] = static_cast<int16_t>(r.asData[2 * i + 1]);
        }
      }
    }
    XASSERT(ordinals <= kCaseTypes && slots <= kCaseSlots);
    for (XLONG t = 0; t < semNODE_TYPE_RECORDS; t++) {
      if (desc[t].kind != Kind::ByCases) continue;
      const CasesDesc& k = cases[t];
      for (int slot = 0; slot < kCaseSlots; slot++) byCase[k.ordinal][slot] = static_cast<int16_t>(k.defType);
      for (int i = k.nCases - 1; i >= 0; i--)  // the first of equal cases wins, as in a search
        if (k.caseValue[i] >= 0 && k.caseValue[i] < kTabledCodes)
          byCase[k.ordinal][caseSlot[k.caseValue[i]]] = static_cast<int16_t>(k.caseType[i]);
    }
    for (XLONG code = 0; code < kTabledCodes; code++) {
      XLONG node[1] = {code};
      byCode[code][kExpr] = static_cast<int16_t>(semGetVirtualNodeType(node, semEXPR));
      byCode[code][kExpr2] = static_cast<int16_t>(semGetVirtualNodeType(node, semEXPR2));
      byCode[code][kBoolean] = static_cast<int16_t>(semGetVirtualNodeType(node, semBOOLEANOP));
      byCode[code][kBuiltin] = static_cast<int16_t>(semGetFunctionNodeType(node));
    }
  }
};
static_assert(semNODE_TYPE_RECORDS < INT16_MAX);

const Tables& tables() {
  static const Tables t;
  return t;
}

// A visit whose children or post-order visit are still to come.
struct Frame {
  char* X;
  char* P;
  XLONG* L;    // link word reported to the callback
  XLONG* La;   // link word that really leads here (the array count follows it)
  int32_t T;
  int32_t PT;
  int32_t next;  // position in the type's child sequence
  bool post;
  bool skip;
};

// The walk's stack in fixed chunks: a frame never moves while it lives, and
// a long list costs neither copying nor fresh pages on every walk.
class FrameStack {
 public:
  bool empty() const { return top_ == nullptr; }
  Frame* top() const { return top_; }
  // The frame `depth` below the top, if it is in the same chunk.
  const Frame* below(ptrdiff_t depth) const { return top_ - begin_ >= depth ? top_ - depth : nullptr; }
  Frame* push() {
    if (top_ && top_ + 1 < end_) return ++top_;
    return push_chunk();
  }
  void pop() {
    if (top_ > begin_) {
      --top_;
      return;
    }
    if (chunk_ == 0) {
      top_ = nullptr;
      return;
    }
    --chunk_;
    begin_ = chunks_[chunk_].get();
    end_ = begin_ + kChunk;
    top_ = end_ - 1;
  }

 private:
  static constexpr size_t kChunk = 256;
  Frame* push_chunk() {
    size_t next = top_ ? chunk_ + 1 : 0;
    if (next == chunks_.size()) chunks_.push_back(std::make_unique_for_overwrite<Frame[]>(kChunk));
    chunk_ = next;
    begin_ = chunks_[chunk_].get();
    end_ = begin_ + kChunk;
    top_ = begin_;
    return top_;
  }
  std::vector<std::unique_ptr<Frame[]>> chunks_;
  size_t chunk_ = 0;
  Frame* begin_ = nullptr;
  Frame* end_ = nullptr;
  Frame* top_ = nullptr;
};

// The next visit a frame hands out.
struct Child {
  char* X;
  semNodeType_t T;
  char* P;
  semNodeType_t PT;
  XLONG* L;
  XLONG* La;
};

enum class Next : uint8_t { None, Child, LastChild };

constexpr ptrdiff_t kUnwindAhead = 8;

struct Walk {
  envblock* env;
  USER_WALK_FUN fn;
  void* pInfo;
  bool relative;
  bool withAggrList;
  uintptr_t base;
  const Tables& tables;
  FrameStack stack;

  char* target(char* node, XLONG word) const {
    XLONG w = reinterpret_cast<XLONG*>(node)[word];
    if (w == 0) return nullptr;
    uintptr_t from = relative ? reinterpret_cast<uintptr_t>(node) : base;
    return reinterpret_cast<char*>(from + static_cast<uintptr_t>(w));
  }

  // A child reached through word `word` of f's node, which is its parent
  // unless f is transparent (exceptional nodes stay parents).
  bool link_child(const Frame& f, XLONG word, semNodeType_t type, bool alwaysParent, Child& c) const {
    char* t = target(f.X, word);
    if (!t) return false;
    XLONG* link = reinterpret_cast<XLONG*>(f.X) + word;
    bool transparent = f.skip && !alwaysParent;
    c = Child{t, type, transparent ? f.P : f.X, static_cast<semNodeType_t>(transparent ? f.PT : f.T),
              f.skip ? f.L : link, link};
    return true;
  }

  semNodeType_t resolve(const TypeDesc& d, const char* X, semNodeType_t T) const {
    if (d.kind == Kind::ByCode) {
      XLONG code = *reinterpret_cast<const XLONG*>(X);
      semNodeType_t real = d.codeTable != kNoCodeTable && code >= 0 && code < kTabledCodes
                               ? static_cast<semNodeType_t>(tables.byCode[code][d.codeTable])
                               : semGetVirtualNodeType(X, T);
      XASSERT(real != no_type);
      return real;
    }
    const CasesDesc& k = tables.cases[T];
    XLONG w = reinterpret_cast<const XLONG*>(X)[k.testWord];
    if (w >= 0 && w < kTabledCodes) return static_cast<semNodeType_t>(tables.byCase[k.ordinal][tables.caseSlot[w]]);
    for (int32_t i = 0; i < k.nCases; i++)
      if (k.caseValue[i] == w) return static_cast<semNodeType_t>(k.caseType[i]);
    return static_cast<semNodeType_t>(k.defType);
  }

  Frame* push(const Child& c, bool post, bool skip) {
    Frame* f = stack.push();
    *f = Frame{c.X, c.P, c.L, c.La, static_cast<int32_t>(c.T), static_cast<int32_t>(c.PT), 0, post, skip};
    return f;
  }

  void post_visit(const Child& c) { fn(c.X, c.T, c.P, c.PT, c.L, semPostOrder, pInfo); }

  // Visits a node as its type and then as each type along its resolution
  // chain, and goes on down to a lone child wherever no frame has to wait
  // for it. A visit whose children or post-order visit remain leaves a
  // frame; a virtual type's visit keeps none when nothing is left to do
  // after its resolved ones.
  template <semOrder_t Mode>
  [[gnu::always_inline]] inline void visit(Child c) {
    for (;;) {
      const TypeDesc& d = tables.desc[c.T];
      if (d.tag != 0 && reinterpret_cast<const XLONG*>(c.X)[d.tagWord] != d.tag) tree_error();
      bool post = true, skip = false;
      if constexpr (Mode == semPreOrder) {
        semWalkDir_t a = fn(c.X, c.T, c.P, c.PT, c.L, semPreOrder, pInfo);
        if (a == semStopDescent) return;
        post = a == semRevisit;
        skip = a == semSkip;
      }
      switch (d.kind) {
        case Kind::Leaf:
          if (post) post_visit(c);
          return;
        case Kind::ByCode:
        case Kind::ByCases: {
          semNodeType_t real = resolve(d, c.X, c.T);
          if (real == no_type) {
            if (post) post_visit(c);
            return;
          }
          // Only its post-order visit is left; an answer here steers this visit only.
          if (post) push(c, true, false)->next = 1;
          c.T = real;
          continue;
        }
        case Kind::Self:
          push(c, post, skip);
          c.T = static_cast<semNodeType_t>(d.next);
          continue;
        case Kind::Linked:
          if (d.nLinks == 1 && !post) {
            // The lone link entry is read now, as the frame would read it next.
            Frame f{c.X, c.P, c.L, c.La, static_cast<int32_t>(c.T), static_cast<int32_t>(c.PT), 0, false, skip};
            if (!link_child(f, d.linkWord[0], static_cast<semNodeType_t>(d.linkType[0]), false, c)) return;
            continue;
          }
          push(c, post, skip);
          return;
        default:
          push(c, post, skip);
          return;
      }
    }
  }

  [[gnu::always_inline]] inline Next next_child(Frame& f, const TypeDesc& d, Child& c) {
    switch (d.kind) {
      case Kind::Linked:
      case Kind::Self:
        while (f.next < d.nLinks) {
          int32_t at = f.next++;
          if (link_child(f, d.linkWord[at], static_cast<semNodeType_t>(d.linkType[at]), false, c))
            return f.next == d.nLinks ? Next::LastChild : Next::Child;
        }
        return Next::None;
      case Kind::Array: {
        // The count is read afresh each time: a callback may have changed it.
        XLONG count = f.La ? f.La[1] : 0;
        if (f.next >= count) return Next::None;
        c = Child{f.X + f.next++ * d.elemBytes, static_cast<semNodeType_t>(d.next), f.P,
                  static_cast<semNodeType_t>(f.PT), nullptr, nullptr};
        return Next::Child;
      }
      case Kind::Exceptional:
        return next_exceptional(f, c) ? Next::Child : Next::None;
      default:
        return Next::None;  // a virtual type's frame waits only for its post-order visit
    }
  }

  bool next_exceptional(Frame& f, Child& c) {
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
          if (link_child(f, kQueryEntries[i].word, kQueryEntries[i].type, true, c)) return true;
        }
        return false;
      case semPREDRANGE:
        while (f.next < 3) {
          XLONG i = f.next++;
          if (i == 0 && w[semPREDRANGE_indicator] == 0 && link_child(f, semPREDRANGE_rpCol, semCSTNODE, true, c))
            return true;
          if (i == 1 && w[semPREDRANGE_rpLoValue] != w[semPREDRANGE_rpHiValue] &&
              link_child(f, semPREDRANGE_rpLoValue, semEXPR_OPT_HDR, true, c))
            return true;
          if (i == 2 && link_child(f, semPREDRANGE_rpHiValue, semEXPR_OPT_HDR, true, c)) return true;
        }
        return false;
      case semPANDN:
        while (f.next < w[semPANDN_nItems]) {
          XLONG i = f.next++;
          if (link_child(f, semPANDN_rpFirst + i, semBOOLEANOP, true, c)) return true;
        }
        return false;
      case semNESTEDTABLE:
      case optNESTEDTABLE:
        while (f.next < 5) {
          XLONG i = f.next++;
          if (link_child(f, kNestedEntries[i].word, kNestedEntries[i].type, true, c)) return true;
        }
        return false;
      default: {
        bool bKnownStyle = x_astNodeInfo[static_cast<size_t>(f.T)].sFlags == EXCEPTIONAL_NODE;
        XASSERT(bKnownStyle);
        return false;
      }
    }
  }

  [[noreturn]] void tree_error() {
    static const char kText[] = "Fatal ERROR processing the semantic tree";
    diagAddCond(env, "0A000", 6, 0, nullptr, nullptr, 0, kText);
    excJump(env->exceptions, excError(env, -213, kText));
    __builtin_unreachable();
  }

  template <semOrder_t Mode>
  void run(char* root, semNodeType_t type) {
    if (!root) return;
    visit<Mode>(Child{root, type, nullptr, no_type, nullptr, nullptr});
    while (!stack.empty()) {
      Frame* f = stack.top();
      Child c;
      Next n = next_child(*f, tables.desc[f->T], c);
      if (n != Next::None) {
        // Nothing is left for a frame after its last link entry but its
        // post-order visit: without one it goes before its child comes.
        if (n == Next::LastChild && !f->post) stack.pop();
        visit<Mode>(c);
        continue;
      }
      // Unwinding a long list returns to nodes left long ago: fetch ahead.
      if (const Frame* ahead = stack.below(kUnwindAhead)) __builtin_prefetch(ahead->X);
      if (f->post)
        post_visit(Child{f->X, static_cast<semNodeType_t>(f->T), f->P, static_cast<semNodeType_t>(f->PT), f->L,
                         f->La});
      stack.pop();
    }
  }
};

void walk(envblock* envptr, char* pcTree, semNodeType_t eType, USER_WALK_FUN fn, void* pInfo, semOrder_t eMode,
          semPtrType_t ePtrs, bool withAggrList) {
  uintptr_t base = 0;
  if (ePtrs != semRelativePtr && pInfo) base = static_cast<uintptr_t>(*static_cast<XLONG*>(pInfo));
  Walk w{envptr, fn, pInfo, ePtrs == semRelativePtr, withAggrList, base, tables(), {}};
  if (eMode == semPreOrder)
    w.run<semPreOrder>(pcTree, eType);
  else
    w.run<semPostOrder>(pcTree, eType);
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
