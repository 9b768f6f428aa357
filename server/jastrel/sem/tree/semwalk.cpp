// The tree walker. Statements reach the walker from outside (a long IN list,
// a 100,000-term sum), so the descent keeps its frames on the heap, not on
// the thread's stack. A frame remembers its position among the parent's link
// entries and reads each link word just before descending: callbacks rewrite
// links of nodes not yet reached.
#include "server/jastrel/sem/tree/semwalk.h"

#include <cstdint>
#include <memory>
#include <type_traits>
#include <vector>

#include "server/jastrel/sem/tree/semutl.h"
#include "server/jastrel/util/except.h"
#include "server/jastrel/util/diagmng.h"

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
// What a pre-order visit answered with semContinue does next.
enum class Op : uint8_t { Leaf, Cases, Code, Descend, Self, Push, Array };

struct alignas(64) TypeDesc {
  Kind kind;
  uint8_t nLinks;
  uint8_t codeTable;  // ByCode: which code table, kNoCodeTable for none
  Op op;
  int16_t next;       // Self: the self type; Array: the element type
  int16_t testWord;   // ByCases: the word tested, and the type's row of the case table
  int16_t ordinal;
  int32_t tagWord;
  XLONG tag;  // 0: no fixed tag
  int16_t linkWord[semMAX_LINKS];
  int16_t linkType[semMAX_LINKS];
  int32_t elemBytes;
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

// Each virtual type with cases has a row giving its answer for every value
// below kTabledCodes of the word it tests, so resolving by cases is one read
// after the word's.
constexpr int kCaseTypes = 32;

// The virtual types resolved by code read only the first word: their
// answers for the codes in use are tabled once, so a visit costs no search.
constexpr XLONG kTabledCodes = 6144;
constexpr uint8_t kNoCodeTable = 0xff;
enum CodeTable : uint8_t { kExpr, kExpr2, kBoolean, kBuiltin, kCodeTables };

struct Tables {
  TypeDesc desc[semNODE_TYPE_RECORDS];
  CasesDesc cases[semNODE_TYPE_RECORDS];
  int16_t byCode[kTabledCodes][kCodeTables];  // one line answers every table for a code
  uint8_t byCase[kCaseTypes][kTabledCodes];
  void fill() {
    int ordinals = 0;
    for (XLONG t = 0; t < semNODE_TYPE_RECORDS; t++) {
      const prsNodeInfo& r = x_astNodeInfo[static_cast<size_t>(t)];
      TypeDesc& d = desc[t];
      d = TypeDesc{};
      XLONG word = 0;
      d.tag = semGetTagAndPosition(static_cast<semNodeType_t>(t), &word);
      // A host variable has three tags (marker or name, with an indicator,
      // numbered) and is reached only by them: the walk checks none.
      if (t == semHOSTVAR) d.tag = 0;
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
            }
            k.ordinal = ordinals++;
            d.testWord = static_cast<int16_t>(k.testWord);
            d.ordinal = static_cast<int16_t>(k.ordinal);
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
          d.elemBytes = static_cast<int32_t>(r.nSize * 8);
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
    for (XLONG t = 0; t < semNODE_TYPE_RECORDS; t++) {
      TypeDesc& d = desc[t];
      switch (d.kind) {
        case Kind::Leaf:
          d.op = Op::Leaf;
          break;
        case Kind::ByCases:
          d.op = Op::Cases;
          break;
        case Kind::ByCode:
          d.op = Op::Code;
          break;
        case Kind::Self:
          d.op = Op::Self;
          break;
        case Kind::Linked:
          d.op = d.nLinks == 1 ? Op::Descend : Op::Push;
          break;
        case Kind::Array:
          d.op = Op::Array;
          break;
        case Kind::Exceptional:
          d.op = Op::Push;
          break;
      }
    }
    XASSERT(ordinals <= kCaseTypes);
    for (XLONG t = 0; t < semNODE_TYPE_RECORDS; t++) {
      if (desc[t].kind != Kind::ByCases) continue;
      const CasesDesc& k = cases[t];
      for (XLONG w = 0; w < kTabledCodes; w++) byCase[k.ordinal][w] = static_cast<uint8_t>(k.defType);
      for (int i = k.nCases - 1; i >= 0; i--)  // the first of equal cases wins, as in a search
        if (k.caseValue[i] >= 0 && k.caseValue[i] < kTabledCodes)
          byCase[k.ordinal][k.caseValue[i]] = static_cast<uint8_t>(k.caseType[i]);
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
static_assert(semNODE_TYPE_RECORDS <= 256);

// Filled once, on the first walk, at a fixed address: the walk's loops
// reach it without holding its address in a register.
Tables g_tables;

const Tables& tables() {
  static const bool filled = (g_tables.fill(), true);
  (void)filled;
  return g_tables;
}

// A visit whose children or post-order visit are still to come. Most
// frames need only their node, type and position: a frame with a post-order
// visit, a transparent one and an array's also keep where they hang (their
// Hang record, beside the frame in its chunk).
struct Frame {
  char* X;
  int32_t next;  // position in the type's child sequence
  int16_t T;
  bool post;
  bool hangs;  // its Hang record is set
};
static_assert(sizeof(Frame) == 16);

struct Hang {
  char* P;
  XLONG* L;   // link word reported to the callback
  XLONG* La;  // link word that really leads here (the array count follows it)
  int32_t PT;
  bool skip;
};

// A post-order walk keeps a Hang record for every frame: there it sits in
// the frame itself.
struct FullFrame : Frame {
  Hang hang;
};

// The walk's stack lives in fixed chunks, kept for the walk's length: a long
// list costs neither copying nor fresh pages. A chunk of 16-byte frames
// holds their Hang records after them.
constexpr size_t kChunk = 256;
template <bool Full>
struct Chunk {
  Frame frames[kChunk];
  Hang hangs[kChunk];
};
template <>
struct Chunk<true> {
  FullFrame frames[kChunk];
};

template <bool Full>
class Chunks {
 public:
  using F = std::remove_extent_t<decltype(Chunk<Full>::frames)>;
  F* get(size_t k) {
    if (k == chunks_.size()) chunks_.push_back(std::make_unique_for_overwrite<Chunk<Full>>());
    return chunks_[k]->frames;
  }

 private:
  std::vector<std::unique_ptr<Chunk<Full>>> chunks_;
};

// Where the stack's top is: the top frame (null when empty) within the
// chunk from `lo` to `hi`.
template <bool Full>
struct Sp {
  using F = typename Chunks<Full>::F;
  F* top;
  F* lo;
  F* hi;
  size_t chunk;
};

inline Hang& hang_of(const Sp<false>& sp) { return reinterpret_cast<Chunk<false>*>(sp.lo)->hangs[sp.top - sp.lo]; }
inline Hang& hang_of(const Sp<true>& sp) { return sp.top->hang; }

// The next visit a frame hands out.
struct Child {
  char* X;
  semNodeType_t T;
  char* P;
  semNodeType_t PT;
  XLONG* L;
  XLONG* La;
};

constexpr ptrdiff_t kUnwindAhead = 8;

// The walk for one order and one link mode: relative links, the common
// case, add the holding node, the others the base.
template <semOrder_t Mode, bool Relative>
struct Walk {
  static constexpr bool kFull = Mode == semPostOrder;
  using Sp = ::Sp<kFull>;
  using F = typename Sp::F;
  envblock* env;
  USER_WALK_FUN fn;
  void* pInfo;
  bool withAggrList;
  uintptr_t base;
  static constexpr const Tables& tables = g_tables;  // filled before a Walk is made
  Chunks<kFull> chunks;

  char* target(char* node, XLONG word) const {
    XLONG w = reinterpret_cast<XLONG*>(node)[word];
    if (w == 0) return nullptr;
    uintptr_t from = Relative ? reinterpret_cast<uintptr_t>(node) : base;
    return reinterpret_cast<char*>(from + static_cast<uintptr_t>(w));
  }

  [[gnu::always_inline]] inline F* push(Sp& sp) {
    if (sp.top && sp.top + 1 < sp.hi) [[likely]]
      return ++sp.top;
    return push_chunk(sp);
  }
  [[gnu::noinline]] F* push_chunk(Sp& sp) {
    if (sp.top) {
      sp.chunk++;
      sp.lo = chunks.get(sp.chunk);
      sp.hi = sp.lo + kChunk;
    }
    sp.top = sp.lo;
    return sp.top;
  }
  [[gnu::always_inline]] inline void pop(Sp& sp) {
    if (sp.top > sp.lo) [[likely]] {
      --sp.top;
      return;
    }
    pop_chunk(sp);
  }
  [[gnu::noinline]] void pop_chunk(Sp& sp) {
    if (sp.chunk == 0) {
      sp.top = nullptr;
      return;
    }
    sp.chunk--;
    sp.lo = chunks.get(sp.chunk);
    sp.hi = sp.lo + kChunk;
    sp.top = sp.hi - 1;
  }

  // An empty stack over the first chunk.
  Sp start() {
    Sp sp{nullptr, chunks.get(0), nullptr, 0};
    sp.hi = sp.lo + kChunk;
    return sp;
  }
  void push_plain(Sp& sp, char* X, XLONG T) {
    static_cast<Frame&>(*push(sp)) = Frame{X, 0, static_cast<int16_t>(T), false, false};
  }
  Frame* push_hung(Sp& sp, const Child& c, bool post, bool skip) {
    Frame* f = push(sp);
    *f = Frame{c.X, 0, static_cast<int16_t>(c.T), post, true};
    hang_of(sp) = Hang{c.P, c.L, c.La, static_cast<int32_t>(c.PT), skip};
    return f;
  }
  void push_frame(Sp& sp, const Child& c, bool post, bool skip, bool array) {
    if (post || skip || array)
      push_hung(sp, c, post, skip);
    else
      push_plain(sp, c.X, c.T);
  }

  semNodeType_t resolve(const TypeDesc& d, const char* X, semNodeType_t T) const {
    if (d.kind == Kind::ByCode) {
      XLONG code = *reinterpret_cast<const XLONG*>(X);
      semNodeType_t real = d.codeTable != kNoCodeTable && static_cast<uint64_t>(code) < kTabledCodes
                               ? static_cast<semNodeType_t>(tables.byCode[code][d.codeTable])
                               : semGetVirtualNodeType(X, T);
      XASSERT(real != no_type);
      return real;
    }
    XLONG w = reinterpret_cast<const XLONG*>(X)[d.testWord];
    if (static_cast<uint64_t>(w) < kTabledCodes)
      return static_cast<semNodeType_t>(tables.byCase[d.ordinal][w]);
    const CasesDesc& k = tables.cases[T];
    for (int32_t i = 0; i < k.nCases; i++)
      if (k.caseValue[i] == w) return static_cast<semNodeType_t>(k.caseType[i]);
    return static_cast<semNodeType_t>(k.defType);
  }

  void post_visit(const Child& c) { fn(c.X, c.T, c.P, c.PT, c.L, semPostOrder, pInfo); }

  // Visits a node as its type and then as each type along its resolution
  // chain, and goes on down to a lone child wherever no frame has to wait
  // for it. A visit whose children or post-order visit remain leaves a
  // frame; a virtual type's visit keeps none when nothing is left to do
  // after its resolved ones. `answered`: the first visit's callback has
  // run and asked for `post` and `skip`.
  [[gnu::noinline]] void visit_general(Sp& sp, Child c, bool answered, bool post, bool skip) {
    for (;;) {
      const TypeDesc& d = tables.desc[c.T];
      if (!answered) {
        if (d.tag != 0 && reinterpret_cast<const XLONG*>(c.X)[d.tagWord] != d.tag) tree_error();
        post = true;
        skip = false;
        if constexpr (Mode == semPreOrder) {
          semWalkDir_t a = fn(c.X, c.T, c.P, c.PT, c.L, semPreOrder, pInfo);
          if (a == semStopDescent) return;
          post = a == semRevisit;
          skip = a == semSkip;
        }
      }
      answered = false;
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
          if (post) push_hung(sp, c, true, false)->next = 1;
          c.T = real;
          continue;
        }
        case Kind::Self:
          push_frame(sp, c, post, skip, false);
          c.T = static_cast<semNodeType_t>(d.next);
          continue;
        case Kind::Linked:
          if (d.nLinks == 1 && !post) {
            // The lone link entry is read now, as the frame would read it next.
            char* t = target(c.X, d.linkWord[0]);
            if (!t) return;
            XLONG* link = reinterpret_cast<XLONG*>(c.X) + d.linkWord[0];
            if (!skip) {
              c.P = c.X;
              c.PT = c.T;
              c.L = link;
            }
            c.La = link;
            c.X = t;
            c.T = static_cast<semNodeType_t>(d.linkType[0]);
            continue;
          }
          push_frame(sp, c, post, skip, false);
          return;
        default:
          push_frame(sp, c, post, skip, d.kind == Kind::Array);
          return;
      }
    }
  }

  // A child of the top frame reached through word `word` of its node, which
  // is the child's parent unless the frame is transparent (exceptional nodes
  // stay parents).
  bool link_child(const Sp& sp, XLONG word, semNodeType_t type, bool alwaysParent, Child& c) const {
    const Frame& f = *sp.top;
    char* t = target(f.X, word);
    if (!t) return false;
    XLONG* link = reinterpret_cast<XLONG*>(f.X) + word;
    c = Child{t, type, f.X, static_cast<semNodeType_t>(f.T), link, link};
    if (Mode == semPreOrder && f.hangs) {
      const Hang& h = hang_of(sp);
      if (h.skip) {
        c.L = h.L;
        if (!alwaysParent) {
          c.P = h.P;
          c.PT = static_cast<semNodeType_t>(h.PT);
        }
      }
    }
    return true;
  }

  // The next child of an array or exceptional frame, or false.
  [[gnu::noinline]] bool next_other(const Sp& sp, const TypeDesc& d, Child& c) {
    Frame& f = *sp.top;
    if (d.kind == Kind::Array) {
      // The count is read afresh each time: a callback may have changed it.
      const Hang& h = hang_of(sp);
      XLONG count = h.La ? h.La[1] : 0;
      if (f.next >= count) return false;
      c = Child{f.X + f.next++ * XLONG{d.elemBytes}, static_cast<semNodeType_t>(d.next), h.P,
                static_cast<semNodeType_t>(h.PT), nullptr, nullptr};
      return true;
    }
    if (d.kind != Kind::Exceptional) return false;  // a virtual type's frame waits only for its post-order visit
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
          if (link_child(sp, kQueryEntries[i].word, kQueryEntries[i].type, true, c)) return true;
        }
        return false;
      case semPREDRANGE:
        while (f.next < 3) {
          XLONG i = f.next++;
          if (i == 0 && w[semPREDRANGE_indicator] == 0 && link_child(sp, semPREDRANGE_rpCol, semCSTNODE, true, c))
            return true;
          if (i == 1 && w[semPREDRANGE_rpLoValue] != w[semPREDRANGE_rpHiValue] &&
              link_child(sp, semPREDRANGE_rpLoValue, semEXPR_OPT_HDR, true, c))
            return true;
          if (i == 2 && link_child(sp, semPREDRANGE_rpHiValue, semEXPR_OPT_HDR, true, c)) return true;
        }
        return false;
      case semPANDN:
        while (f.next < w[semPANDN_nItems]) {
          XLONG i = f.next++;
          if (link_child(sp, semPANDN_rpFirst + i, semBOOLEANOP, true, c)) return true;
        }
        return false;
      case semNESTEDTABLE:
      case optNESTEDTABLE:
        while (f.next < 5) {
          XLONG i = f.next++;
          if (link_child(sp, kNestedEntries[i].word, kNestedEntries[i].type, true, c)) return true;
        }
        return false;
      default: {
        bool bKnownStyle = x_astNodeInfo[static_cast<size_t>(f.T)].sFlags == EXCEPTIONAL_NODE;
        XASSERT(bKnownStyle);
        return false;
      }
    }
  }

  [[noreturn, gnu::noinline, gnu::cold]] void tree_error() {
    static const char kText[] = "Fatal ERROR processing the semantic tree";
    diagAddCond(env, SQLSTATE_NOT_SUPPORTED, 6, 0, nullptr, nullptr, 0, kText);
    excJump(env->exceptions, excError(env, -213, kText));
    __builtin_unreachable();
  }

  // The pre-order walk, one pass through this loop a visit, with the node,
  // its type, parent and links in locals. After a semContinue answer (the
  // usual one: no post-order visit, not transparent) the type's step is one
  // computed jump away; any other answer takes the general visit.
  void run_pre(char* root, semNodeType_t type) {
    if (!root) return;
    static const void* const kStep[] = {&&leaf, &&cases, &&code, &&descend, &&self, &&push, &&array};
    static_assert(static_cast<int>(Op::Array) == 6);
    const USER_WALK_FUN call = fn;
    void* const info = pInfo;
    Sp sp = start();
    char* X = root;
    XLONG T = type;
    char* P = nullptr;
    XLONG PT = no_type;
    XLONG* L = nullptr;
    XLONG* La = nullptr;
    const TypeDesc* d;
    F* f;
  visit:
    d = &tables.desc[T];
    if (d->tag != 0 && reinterpret_cast<const XLONG*>(X)[d->tagWord] != d->tag) tree_error();
    {
      semWalkDir_t a =
          call(X, static_cast<semNodeType_t>(T), P, static_cast<semNodeType_t>(PT), L, semPreOrder, info);
      if (a != semContinue) [[unlikely]] {
        if (a == semStopDescent) goto next;
        if (a == semRevisit || a == semSkip) {
          visit_general(sp, Child{X, static_cast<semNodeType_t>(T), P, static_cast<semNodeType_t>(PT), L, La}, true,
                        a == semRevisit, a == semSkip);
          goto next;
        }
      }
    }
    goto* kStep[static_cast<uint8_t>(d->op)];
  cases: {
    // Nearly every such type tests the first word: reading it does not wait
    // for the record to say which word it is.
    XLONG w;
    if (d->testWord == 0) [[likely]]
      w = *reinterpret_cast<const XLONG*>(X);
    else
      w = reinterpret_cast<const XLONG*>(X)[d->testWord];
    T = static_cast<uint64_t>(w) < kTabledCodes ? tables.byCase[d->ordinal][w]
                                                 : XLONG{resolve(*d, X, static_cast<semNodeType_t>(T))};
    if (T == no_type) goto next;
    goto visit;
  }
  code: {
    XLONG c = *reinterpret_cast<const XLONG*>(X);
    XLONG real = d->codeTable != kNoCodeTable && static_cast<uint64_t>(c) < kTabledCodes
                     ? tables.byCode[c][d->codeTable]
                     : XLONG{semGetVirtualNodeType(X, static_cast<semNodeType_t>(T))};
    XASSERT(real != no_type);
    T = real;
    goto visit;
  }
  descend: {
    char* t = target(X, d->linkWord[0]);
    if (!t) goto next;
    P = X;
    PT = T;
    L = La = reinterpret_cast<XLONG*>(X) + d->linkWord[0];
    X = t;
    T = d->linkType[0];
    goto visit;
  }
  self:
    push_plain(sp, X, T);
    T = d->next;
    goto visit;
  push:
    push_plain(sp, X, T);
    goto next;
  array:
    push_hung(sp, Child{X, static_cast<semNodeType_t>(T), P, static_cast<semNodeType_t>(PT), L, La}, false, false);
    goto next;
  leaf:
  next:
    // The next child from the frames, or the end of the walk.
    f = sp.top;
    if (!f) return;
    d = &tables.desc[f->T];
    {
      // Only the linked kinds have link entries in their record; the
      // others walk their own way.
      const int32_t n = d->nLinks;
      if (n == 0) {
        Child c;
        if (next_other(sp, *d, c)) {
          X = c.X;
          T = c.T;
          P = c.P;
          PT = c.PT;
          L = c.L;
          La = c.La;
          goto visit;
        }
      } else {
        for (int32_t at = f->next; at < n; at++) {
          char* t = target(f->X, d->linkWord[at]);
          if (!t) continue;
          La = reinterpret_cast<XLONG*>(f->X) + d->linkWord[at];
          X = t;
          T = d->linkType[at];
          P = f->X;
          PT = f->T;
          L = La;
          if (f->hangs) [[unlikely]] {
            const Hang& h = hang_of(sp);
            if (h.skip) {
              P = h.P;
              PT = h.PT;
              L = h.L;
            }
          }
          // Nothing is left for a frame after its last link entry but its
          // post-order visit: without one it goes before its child comes.
          f->next = at + 1;
          if (at + 1 == n && !f->post) pop(sp);
          goto visit;
        }
      }
    }
    // Unwinding a long list returns to nodes left long ago: fetch ahead.
    if (f - sp.lo >= kUnwindAhead) __builtin_prefetch((f - kUnwindAhead)->X);
    if (f->post) {
      const Hang& h = hang_of(sp);
      post_visit(Child{f->X, static_cast<semNodeType_t>(f->T), h.P, static_cast<semNodeType_t>(h.PT), h.L, h.La});
    }
    pop(sp);
    goto next;
  }

  // The post-order walk: every visit waits for its children, so each leaves
  // a frame, a virtual type's only for its post-order visit.
  void run_post(char* root, semNodeType_t type) {
    if (!root) return;
    Sp sp = start();
    Child v{root, type, nullptr, no_type, nullptr, nullptr};
    for (;;) {
      // Visit v.X as v.T and along its resolution chain.
      for (;;) {
        const TypeDesc& d = tables.desc[v.T];
        if (d.tag != 0 && reinterpret_cast<const XLONG*>(v.X)[d.tagWord] != d.tag) tree_error();
        if (d.op == Op::Leaf) {
          post_visit(v);
          break;
        }
        if (d.op == Op::Cases || d.op == Op::Code) {
          semNodeType_t real = resolve(d, v.X, v.T);
          if (real == no_type) {
            post_visit(v);
            break;
          }
          push_hung(sp, v, true, false)->next = 1;
          v.T = real;
          continue;
        }
        push_hung(sp, v, true, false);
        if (d.op != Op::Self) break;
        v.T = static_cast<semNodeType_t>(d.next);
      }
      // The next child from the frames, or the end of the walk.
      for (;;) {
        F* f = sp.top;
        if (!f) return;
        const TypeDesc& d = tables.desc[f->T];
        if (d.kind == Kind::Linked || d.kind == Kind::Self) {
          bool found = false;
          while (f->next < d.nLinks) {
            int32_t at = f->next++;
            char* t = target(f->X, d.linkWord[at]);
            if (!t) continue;
            XLONG* link = reinterpret_cast<XLONG*>(f->X) + d.linkWord[at];
            v = Child{t, static_cast<semNodeType_t>(d.linkType[at]), f->X, static_cast<semNodeType_t>(f->T), link,
                      link};
            found = true;
            break;
          }
          if (found) break;
        } else if (next_other(sp, d, v)) {
          break;
        }
        if (f - sp.lo >= kUnwindAhead) __builtin_prefetch((f - kUnwindAhead)->X);
        const Hang& h = hang_of(sp);
        post_visit(Child{f->X, static_cast<semNodeType_t>(f->T), h.P, static_cast<semNodeType_t>(h.PT), h.L, h.La});
        pop(sp);
      }
    }
  }

  void run(char* root, semNodeType_t type) {
    if constexpr (Mode == semPreOrder)
      run_pre(root, type);
    else
      run_post(root, type);
  }
};

template <semOrder_t Mode, bool Relative>
[[gnu::noinline]] void run(envblock* envptr, char* pcTree, semNodeType_t eType, USER_WALK_FUN fn, void* pInfo,
                           uintptr_t base, bool withAggrList) {
  tables();
  Walk<Mode, Relative> w{envptr, fn, pInfo, withAggrList, base, {}};
  w.run(pcTree, eType);
}

void walk(envblock* envptr, char* pcTree, semNodeType_t eType, USER_WALK_FUN fn, void* pInfo, semOrder_t eMode,
          semPtrType_t ePtrs, bool withAggrList) {
  uintptr_t base = 0;
  if (ePtrs != semRelativePtr && pInfo) base = static_cast<uintptr_t>(*static_cast<XLONG*>(pInfo));
  bool relative = ePtrs == semRelativePtr;
  if (eMode == semPreOrder) {
    if (relative)
      run<semPreOrder, true>(envptr, pcTree, eType, fn, pInfo, base, withAggrList);
    else
      run<semPreOrder, false>(envptr, pcTree, eType, fn, pInfo, base, withAggrList);
  } else {
    if (relative)
      run<semPostOrder, true>(envptr, pcTree, eType, fn, pInfo, base, withAggrList);
    else
      run<semPostOrder, false>(envptr, pcTree, eType, fn, pInfo, base, withAggrList);
  }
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
