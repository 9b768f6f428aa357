// Loading a view's stored tree from the catalog, and the check of the copy
// before any of its links is followed: the blob comes from outside.
#include <cstring>

#include "server/jastrel/cat/cat.h"
#include "server/jastrel/sem/tree/semcompact.h"
#include "server/jastrel/sem/analysis/semqueryint.h"
#include "server/jastrel/sem/analysis/semview.h"
#include "server/jastrel/sem/tree/semtags.h"
#include "server/jastrel/util/except.h"
#include "server/jastrel/util/diagmng.h"
#include "server/jastrel/util/xtrace.h"

namespace {

// Fetches a view's stored tree as a blob, copies it into the caller's MOB and returns the copy
// once its links have been tested. semGetViewDefn looks up blob and size, copies, checks the root
// tag and then walks the copy with checkVisit, which sends a node's links through checkLink. The
// visitor shares one Bounds record with its caller: its bad flag, once set, stays set and turns
// into an exception after the walk. The walk has to be pre-order, since a node's links must be
// judged before the walk goes down them.
constexpr int64_t kViewTreeQuery = 5820;
// 2^24 items. The cap is applied before a count is multiplied or added to, so count * 8 stays at
// or below 2^27.
constexpr XLONG kMaxArrayItems = XLONG{1} << 24;

// lo is the first byte of the copy and hi the byte after its last one. visitsLeft is the number of
// node visits still allowed.
struct Bounds {
  uintptr_t lo, hi;
  bool bad;
  int64_t visitsLeft;
};

// Compares bytes with the room left instead of computing a + bytes, which could wrap for a huge
// length; a <= hi has to come first so that hi - a cannot go below zero. With lo 1000 and hi 1100,
// 8 bytes at 1096 fail because only 4 are left.
bool inside(const Bounds& b, const void* p, uint64_t bytes) {
  const auto a = reinterpret_cast<uintptr_t>(p);
  return a >= b.lo && a <= b.hi && bytes <= b.hi - a;
}

// Bytes of a node of the type that a visit may read, before its links.
uint64_t bytesOf(semNodeType_t type, int depth = 0) {
  const prsNodeInfo& r = x_astNodeInfo[static_cast<size_t>(type)];
  switch (r.sFlags) {
    case REAL_NODE:
    // nSize counts words here, so 5 gives 40 bytes, while for a CSTRUCT_NODE below it counts bytes
    // already. A size of zero or less is taken as one unit.
    case EXCEPTIONAL_NODE: return static_cast<uint64_t>(r.nSize > 0 ? r.nSize : 1) * 8;
    case CSTRUCT_NODE: return static_cast<uint64_t>(r.nSize > 0 ? r.nSize : 1);
    // The word with the index in asData[VirtTestValue] must itself be readable, hence the + 1:
    // index 3 asks for 4 words, 32 bytes.
    case VIRTUAL_NODE: return static_cast<uint64_t>(r.asData[VirtTestValue] + 1) * 8;
    // nSize names another node type here. The depth limit ends a chain of such types after five
    // hops with the minimum of 8 bytes.
    case SELF_NODE: return depth > 4 ? 8 : bytesOf(static_cast<semNodeType_t>(r.nSize), depth + 1);
    default: return 8;
  }
}

// The link at word w of node n, declared of type t, leads inside.
void checkLink(Bounds& b, const XLONG* n, XLONG w, semNodeType_t t) {
  // The link word itself has to lie inside before it is read.
  if (!inside(b, n + w, 8)) {
    b.bad = true;
    return;
  }
  if (n[w] == 0) return;
  // A link is a byte offset from the start of its node, not from the link word: 64 in a node at
  // 1000 leads to 1064.
  const char* target = reinterpret_cast<const char*>(n) + n[w];
  const prsNodeInfo& r = x_astNodeInfo[static_cast<size_t>(t)];
  if (r.sFlags == ARRAY_NODE) {
    // The element count is the word after the link.
    const XLONG count = inside(b, n + w + 1, 8) ? n[w + 1] : -1;
    // A count that could not be read arrives as -1 and is refused with the negative ones.
    if (count < 0 || count > kMaxArrayItems ||
        !inside(b, target, static_cast<uint64_t>(count) * static_cast<uint64_t>(r.nSize) * 8))
      b.bad = true;
    return;
  }
  if (t == a_string) {
    // The terminating zero must come before hi, or a later string read would run past the copy.
    // The one-byte test first makes the length given to memchr at least 1.
    if (!inside(b, target, 1) || !memchr(target, 0, b.hi - reinterpret_cast<uintptr_t>(target))) b.bad = true;
    return;
  }
  // Only the target's own extent is tested here, not the links it holds.
  if (!inside(b, target, bytesOf(t))) b.bad = true;
}

// Word indexes of a query block's links. The query cases of checkVisit break before the
// table-driven loop of the default case, so a link word absent from this list is not tested for a
// query block.
constexpr XLONG kQueryLinks[] = {
    semQUERY_rpProj,         semQUERY_rpFrom,           semQUERY_rpFirstMetaTable, semQUERY_rpLastMetaTable,
    semQUERY_rpTableList,    semQUERY_rpWhere,          semQUERY_rpInto,           semQUERY_rpGroupBy,
    semQUERY_rpHaving,       semQUERY_rpOrderBy,        semQUERY_rpOptimizerDirectives, semQUERY_rpParentQuery,
    semQUERY_rpMaster,       semQUERY_rpViewInfo,       semQUERY_rpTableListEnd,   semQUERY_rpLastTableOfBlock,
    semQUERY_rpUnionExpr,    semQUERY_rpVST,            semQUERY_rpCSL,            semQUERY_rpASL,
    semQUERY_rpASLBlock,     semQUERY_rpCSLBlock,       semQUERY_rpQSL,            semQUERY_rpViews,
    semQUERY_rpWithSample,   semQUERY_rpFetchFirst,     semQUERY_rpProjNames};

semWalkDir_t checkVisit(char* pcNode, semNodeType_t eType, char* /*pcParent*/, semNodeType_t /*eParent*/,
                        XLONG* /*pcLink*/, semOrder_t /*eMode*/, void* pInfo) {
  auto& b = *static_cast<Bounds*>(pInfo);
  auto* n = reinterpret_cast<XLONG*>(pcNode);
  // No word of the node is read until inside has accepted it. Once bad is set, the remaining
  // visits end here.
  if (b.bad || --b.visitsLeft < 0 || !inside(b, n, bytesOf(eType))) {
    b.bad = true;
    return semStopDescent;
  }
  const prsNodeInfo& r = x_astNodeInfo[static_cast<size_t>(eType)];
  switch (eType) {
    case semQUERY:
    case semSUBQUERY:
    case semSUBQUERYEXPR:
    case semQUERY_ARG:
      // A stored view is of the semantic form: the optimizer's arrays never.
      if (n[semQUERY_bOptimizerForm] != 0) b.bad = true;
      for (XLONG w : kQueryLinks) checkLink(b, n, w, semREDUNDANT);
      break;
    case semPANDN:
      // The count is limited first, so the sum cannot overflow; then the whole array must fit.
      // With semPANDN_rpFirst at 2, three items need (2 + 3) * 8 = 40 bytes.
      if (n[semPANDN_nItems] < 0 || n[semPANDN_nItems] > kMaxArrayItems ||
          !inside(b, n, static_cast<uint64_t>(semPANDN_rpFirst + n[semPANDN_nItems]) * 8)) {
        b.bad = true;
        break;
      }
      for (XLONG i = 0; i < n[semPANDN_nItems]; ++i) checkLink(b, n, semPANDN_rpFirst + i, semREDUNDANT);
      break;
    case semPREDRANGE:
      checkLink(b, n, semPREDRANGE_rpCol, semCSTNODE);
      checkLink(b, n, semPREDRANGE_rpLoValue, semREDUNDANT);
      checkLink(b, n, semPREDRANGE_rpHiValue, semREDUNDANT);
      break;
    case semNESTEDTABLE:
      for (XLONG w : {semMETATABLE_rpHints, semMETATABLE_rpFirstTin, semMETATABLE_rpMetaRef,
                      semNESTEDTABLE_rpRstrMeta, semNESTEDTABLE_rpQuery})
        checkLink(b, n, w, semREDUNDANT);
      break;
    case semTABLE:
      // Followed by expansion, though not by the walk.
      for (XLONG w : {semTABLE_rpMetaRef, semTABLE_rpRstrMeta, semTABLE_rpViewTree}) checkLink(b, n, w, semREDUNDANT);
      [[fallthrough]];
    default:
      // For these kinds asData holds pairs of link word and target type: link 1 is read from
      // asData[2] and asData[3]. Other kinds use asData differently, as bytesOf does for a
      // VIRTUAL_NODE.
      if (r.sFlags == REAL_NODE || r.sFlags == CSTRUCT_NODE || r.sFlags == SELF_NODE ||
          r.sFlags == EXCEPTIONAL_NODE)
        for (XLONG i = 0; i < r.u && i < semMAX_LINKS; ++i)
          checkLink(b, n, r.asData[2 * i], static_cast<semNodeType_t>(r.asData[2 * i + 1]));
      if (eType == semMETATABLE) checkLink(b, n, semMETATABLE_rpMetaRef, semREDUNDANT);
      break;
  }
  return b.bad ? semStopDescent : semContinue;
}

// Must not return: semGetViewDefn carries on after its calls as if the tested condition held.
[[noreturn]] void inconsistent(envblock* env, int64_t view, const char* text) {
  diagAddCond(env, SQLSTATE_OPERATION_FAILED, 10, -1, nullptr, nullptr, -1, nullptr);
  excJump(env->exceptions, excCatalog(env, static_cast<uint64_t>(view), "system.viewsem", text));
  excTerminate(nullptr, nullptr);
}

}  // namespace

// Reads only ViewObid[0]. The result belongs to Mob and keeps its relative links, so nothing has
// to be rebased after the copy.
char* semGetViewDefn(envblock* envptr, const int64_t* ViewObid, MOB Mob) {
  int64_t view = ViewObid[0], blob = 0, size = 0;
  if (!catRunQuery(envptr, kViewTreeQuery, 1, static_cast<unsigned>(integerT), &view, 8, 2,
                   static_cast<unsigned>(integerT), &blob, 8, static_cast<unsigned>(integerT), &size, 8))
    inconsistent(envptr, view, "semGetViewDefn: no blob for view");
  // The lower limit makes the root block readable for the tag test below; the upper one, 2^40,
  // keeps the rounding and size * 4 far from overflow.
  if (size < semQUERY_Size * 8 || size > (int64_t{1} << 40)) inconsistent(envptr, view, "stored view tree of a bad size");
  char* bytes = nullptr;
  excStatus_t st{};
  excTry(
      envptr->exceptions, st, [&] { bytes = blobFetch(envptr, blob, size); },
      [&](excStatus_t& s) {
        // The handler clears the exception and leaves bytes null, so a failed fetch is reported by
        // the one test below.
        s.peType = nullptr;
        bytes = nullptr;
      },
      excNoFinally);
  if (!bytes) {
    diagAddCond(envptr, SQLSTATE_OPERATION_FAILED, 10, -1, nullptr, nullptr, -1, nullptr);
    excJump(envptr->exceptions, excError(envptr, -213, "Could not fetch blob"));
  }
  // Rounded up to whole words plus 32 bytes: a size of 1001 gives 1008 + 32 = 1040. The part
  // behind the blob stays zero.
  auto* copy = static_cast<char*>(mobAlloc(envptr, Mob, ((size + 7) & ~int64_t{7}) + 32));
  memset(copy, 0, static_cast<size_t>(((size + 7) & ~int64_t{7}) + 32));
  memcpy(copy, bytes, static_cast<size_t>(size));
  blobRelease(envptr, bytes);
  const XLONG tag = reinterpret_cast<XLONG*>(copy)[semQUERY_tag];
  // Has to precede the walk, which takes the root to be a semQUERY without asking.
  if (tag != semTAG_QUERY) inconsistent(envptr, view, "stored view tree without its query block");
  // hi comes from size and not from the padded length, so a link into the padding counts as
  // outside.
  Bounds b{reinterpret_cast<uintptr_t>(copy), reinterpret_cast<uintptr_t>(copy) + static_cast<uintptr_t>(size), false, 0};
  b.visitsLeft = size * 4 + 1000;  // a link back to an ancestor would walk for ever
  semWalkTreeWithAggrList(envptr, copy, semQUERY, checkVisit, &b, semPreOrder, semRelativePtr);
  // A walk that used up its visits ends here too, with the same text.
  if (b.bad) inconsistent(envptr, view, "stored view tree with a link outside it");
  return copy;
}
