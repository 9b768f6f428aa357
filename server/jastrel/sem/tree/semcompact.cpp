/*
 * Turns an analysed query tree into the numbered form a plan uses. A tree walk drives it, with
 * semCompact as callback: at the main query block it builds the sub-query, column, table
 * information and aggregate tables, and links to symbols then give way to numbers in them. Nodes
 * outside expressions are changed where they stand; expressions are copied node by node into the
 * output mob. The semCopyInfo passed along holds the column table and a stack of node images,
 * whose top is the copy the next child is linked into. Sub-queries are numbered first, then tables
 * and columns, then aggregates, because later steps read the earlier numbers.
 */
#include "server/jastrel/sem/tree/semcompact.h"

#include <cstring>

#include "server/jastrel/sem/tree/semfrom.h"
#include "server/jastrel/sem/tree/semfunc.h"
#include "server/jastrel/sem/tree/semtags.h"
#include "server/jastrel/sem/tree/semutl.h"
#include "server/jastrel/util/except.h"
#include "server/jastrel/util/heap.h"

namespace {


XLONG* words(void* p) { return static_cast<XLONG*>(p); }

// Target of a relative link word, or null for 0.
XLONG* follow(const void* node, XLONG word) {
  const XLONG rp = static_cast<const XLONG*>(node)[word];
  return rp ? reinterpret_cast<XLONG*>(reinterpret_cast<intptr_t>(node) + rp) : nullptr;
}

// Offset of a table from the root block; the two may lie in different
// memory objects.
RP offsetFrom(const void* root, const void* table) {
  // A missing table gives 0, which follow() turns back into null.
  return table ? static_cast<RP>(reinterpret_cast<intptr_t>(table) - reinterpret_cast<intptr_t>(root)) : 0;
}

semCSTNode_t* nextCol(semCSTNode_t* c) { return reinterpret_cast<semCSTNode_t*>(follow(c, 1)); }

// Tells whether a column list entry gets a row in the column table. semConvertCST asks this in
// several passes and changes only scsn in the entries meanwhile, so the answers agree; a test on a
// field those passes write could make the count and the rows differ.
bool taken(semCSTNode_t* c) {
  if (c->sColId < 0 || c->iNumRef < 1) return false;
  // A column reached once only through its table's first-column entry when
  // the table has others.
  semCSTNode_t* n = nextCol(c);
  return !((c->lFlag & 0x80) && c->iNumRef == 1 && n && n->shInstanceNum == c->shInstanceNum);
}

// A column symbol number used as an index into a table of count records.
void checkCsn(XLONG sCsn, XLONG count) {
  XASSERT((sCsn >= 0) && (sCsn <= SEM_MAX_COL_REFS));
  XASSERT(sCsn < count);
}

// Moves once along the table list and hands out numbers without gaps. pass() overwrites a table's
// old number, so a search by old number works only on tables not passed yet. With old numbers 5, 7
// and 9, where 7 is not stored as a table, passing the first two leaves given at 1: table 5 became
// 0, table 7 kept its 7, and table 9 will become 1.
struct TableNumbering {
  XLONG* next;     // first table not passed yet
  XLONG given = 0;
  XLONG* info;     // table information table
  XLONG nInfo;

  // Gives the table its number when it is stored as such.
  void pass() {
    XLONG* t = next;
    const XLONG tag = t[semTABLE_tag];
    // A nested table is an instance of its own, as a meta table is.
    bool numbered = tag == semTAG_METATABLE || tag == semTAG_NESTEDTABLE || tag == semTAG_OPT_NESTEDTABLE;
    if (tag == semTAG_TABLE) {
      const char cTabType = static_cast<char>(t[semTABLE_type]);
      XASSERT(cTabType != 'Y');
      numbered = IsTableBase(cTabType);
    }
    if (numbered) {
      XASSERT(given < nInfo);
      t[semTABLE_tin] = given;
      info[given++] = tag;
    }
    next = follow(t, semTABLE_rpNextTable);
  }
};

}  // namespace

// Turns the chain of sub-query blocks into an array and stores in each block its index, which
// semConvertAST and semCompact read later. With no sub-queries nothing is allocated and the link
// to the table is 0.
semQST_t* semConvertQST(envblock* envptr, char* pcQuery, semCopyInfo* pInfo) {
  XLONG* q = words(pcQuery);
  // Query blocks share no fixed tag: their tags resolve to the type.
  XASSERT(semGetType(q[semQUERY_tag]) == semQUERY);
  const XLONG n = q[semQUERY_nSubqueries];
  auto* qst = n > 0 ? static_cast<semQST_t*>(mobAlloc(envptr, pInfo->OutputMob, n * XLONG{sizeof(semQST_t)})) : nullptr;
  XLONG qsn = 0;
  for (XLONG* b = follow(q, semQUERY_rpQSL); b; qsn++) {
    XASSERT(qsn < n);
    // Read before the link is cleared further down, or the walk would end after the first block.
    XLONG* next = follow(b, semQUERY_rpQSL);
    semQST_t& e = qst[qsn];
    e.flags = b[semQUERY_nOuterRefDepth] != 0 ? 2 : 1;
    e.quantifier = b[semQUERY_quantifier];
    // Relative to this row, not to the query block or the start of the table: semCompactSubqueries
    // adds it to the row's own address.
    e.rpSubquery = offsetFrom(&e, b);
    e.pcPlan = 0;
    e.SubqTin = -1;
    e.rpResult = 0;
    b[semQUERY_qsn] = qsn;
    // The table replaces the chain; a sub-query block holds no symbol table.
    b[semQUERY_rpQSL] = 0;
    b = next;
  }
  XASSERT(q[semQUERY_nSubqueries] == qsn);
  q[semQUERY_rpQST] = offsetFrom(q, qst);
  return qst;
}

// Builds the column table and the table information table from the linked lists and gives tables
// and columns their final numbers. It may run only once on a query: it replaces old table numbers,
// and column addresses in remote tables' lists, with new numbers that a second run would misread.
semCST_t* semConvertCST(envblock* envptr, char* pcQuery, MOB Mob) {
  XLONG* q = words(pcQuery);
  // Query blocks share no fixed tag: their tags resolve to the type.
  XASSERT(semGetType(q[semQUERY_tag]) == semQUERY);
  auto* head = reinterpret_cast<semCSTNode_t*>(follow(q, semQUERY_rpCSL));

  const XLONG nTins = q[semQUERY_nTins];
  XLONG* info = nTins > 0 ? static_cast<XLONG*>(mobAlloc(envptr, Mob, nTins * 8)) : nullptr;
  if (info) memset(info, 0, static_cast<size_t>(nTins) * 8);
  q[semQUERY_rpTableInfoTable] = offsetFrom(q, info);

  XLONG count = 0;
  for (semCSTNode_t* c = head; c; c = nextCol(c)) count += taken(c) ? 1 : 0;
  // The larger of the two counts, so the rows filled below fit even if the block's own count is
  // lower; nCols is then set to the number really filled.
  const XLONG room = count > q[semQUERY_nCols] ? count : q[semQUERY_nCols];
  auto* cst = room > 0 ? static_cast<semCST_t*>(mobAlloc(envptr, Mob, room * XLONG{sizeof(semCST_t)})) : nullptr;
  if (cst) memset(static_cast<void*>(cst), 0, static_cast<size_t>(room) * sizeof(semCST_t));

  TableNumbering tables{follow(q, semQUERY_rpTableList), 0, info, nTins};
  XLONG n = 0;
  for (semCSTNode_t* c = head; c; c = nextCol(c)) {
    if (!taken(c)) continue;
    // The list is ordered so that the entries' tables come in list order.
    while (tables.next && tables.next[semTABLE_tin] != c->shInstanceNum) tables.pass();
    XASSERT(tables.next != nullptr);
    XASSERT(tables.next[semTABLE_tag] != semTAG_METATABLE);
    semCST_t& r = cst[n];
    r.lFlag = c->lFlag;
    r.sColId = c->sColId;
    r.TableId = c->TableId;
    r.LocId = c->LocId;
    r.lAid = c->lAid;
    r.stype = c->stype;
    r.lDomId = c->DomainId;
    // The column's table is next in line but not passed, so given is the number it is about to
    // receive. Leaving it unpassed keeps its old number, by which further columns of the same
    // table find it.
    r.shInstanceNum = tables.given;
    // 0 is a valid column or table number, so -1 stands for none.
    r.UniqueCol = r.sOuterCsn = r.sOuterMeta = -1;
    // Counting starts afresh: sRefs grows with the references made in the new form and does not
    // take over iNumRef from the list.
    r.sRefs = 0;
    c->scsn = n++;
  }
  while (tables.next) tables.pass();
  q[semQUERY_nCols] = n;
  q[semQUERY_nTins] = tables.given;
  q[semQUERY_rpCST] = offsetFrom(q, cst);

  // A pass of its own, because an outer column may stand later in the list and has its number only
  // once the loop above has ended. Meta tables also have their final numbers by now.
  for (semCSTNode_t* c = head; c; c = nextCol(c)) {
    if (!taken(c) || c->rpOuterCol == 0) continue;
    semCST_t& r = cst[c->scsn];
    XLONG* outer = follow(c, 2);
    if (outer[0] == semTAG_METAREF) {
      r.sOuterMeta = follow(outer, semMETAREF_rpTable)[semMETATABLE_tin];
      outer = follow(outer, semMETAREF_rpCol);
    }
    auto* pstOuterCol = reinterpret_cast<semCSTNode_t*>(outer);
    XASSERT(pstOuterCol->tag == semTAG_CSL);
    checkCsn(pstOuterCol->scsn, n);
    r.sOuterCsn = pstOuterCol->scsn;
    cst[pstOuterCol->scsn].sRefs++;
    r.sRefs++;
  }

  // Remote and remote-statement tables list their columns by address in
  // their defining block; the plan wants symbol numbers.
  for (XLONG* t = follow(q, semQUERY_rpTableList); t; t = follow(t, semTABLE_rpNextTable)) {
    const char type = static_cast<char>(t[semTABLE_type]);
    if (t[semTABLE_tag] != semTAG_TABLE || (type != 'L' && type != 'Z')) continue;
    XLONG* block = follow(t, semTABLE_rpViewTree);
    if (!block) continue;
    // This list is linked by absolute addresses, so follow() must not be used on it.
    for (XLONG* e = follow(block, semQUERY_rpInto); e; e = reinterpret_cast<XLONG*>(e[1])) {
      auto* pstCol = reinterpret_cast<semCSTNode_t*>(e[0]);
      checkCsn(pstCol->scsn, n);
      e[0] = pstCol->scsn;
      cst[pstCol->scsn].sRefs++;
    }
  }
  return cst;
}

namespace {

// Size of an expression header's image. The mark kept in the header is the output size just behind
// that image, so a mark of 1048 puts the header at 1000.
constexpr XLONG kHeaderBytes = 6 * 8;

bool stackEmpty(MOB stack) { return mobVirtualSize(stack) == 0; }

char* stackTop(envblock* env, MOB stack) { return *static_cast<char**>(mobPtrBack(env, stack, 8)); }

void stackPush(envblock* env, MOB stack, char* image) { mobPush(env, stack, 8, &image); }

void stackPop(envblock* env, MOB stack) {
  XASSERT(!stackEmpty(stack));
  mobReset(env, stack, mobVirtualSize(stack) - 8);
}

void raiseRefs(semCopyInfo* info, XLONG csn, XLONG count) {
  if (!info->astCST) return;
  checkCsn(csn, count);
  info->astCST[csn].sRefs++;
}

// Without a column table, as when an expression is compacted alone, the limit is chosen so that
// the second check in checkCsn is no stricter than the first.
XLONG colCount(semCopyInfo* info) { return info->astCST ? info->nCST : SEM_MAX_COL_REFS + 1; }

// Bytes of a node's image.
XLONG imageBytes(const char* node, semNodeType_t type) {
  // The node table gives bytes for C structures and words for other nodes; function nodes add
  // their extra operand words. A size of 0 means the node itself tells its length: a semPANDN of 3
  // items takes 8 * (3 + 2) = 40 bytes.
  const prsNodeInfo& r = x_astNodeInfo[static_cast<size_t>(type)];
  const auto* w = reinterpret_cast<const XLONG*>(node);
  XLONG bytes = r.sFlags == CSTRUCT_NODE ? r.nSize : r.nSize * 8;
  if (type == semBINARY_FUNC || type == semUNARY_FUNC || type == semATOMIC_FUNC || type == semTERNARY_FUNC)
    bytes += 8 * semGetNumOfExtraOpFields(w[0]);
  if (bytes != 0) return bytes;
  switch (type) {
    case a_string: return static_cast<XLONG>(strlen(node)) + 1;
    case semPCON: return semPconSize(w[semPCON_type]);
    case semPANDN: return 8 * (w[semPANDN_nItems] + 2);
    case semPFUNCTION: return w[semPFUNCTION_sizeOfThisNode];
    default: break;
  }
  XASSERT(!"node type of size 0 without a size rule");
  return 8;
}

}  // namespace

// Stores the distance to a child's image in its parent. Within an expression the parent is the
// image on top of the stack, otherwise the original node. The word is the one the link has in the
// original: a link 32 bytes into the parent is word 4 of the image too. With bPush the child
// becomes the new top, and its post-order visit must pop it.
void semLinkImageToParent(envblock* envptr, char* pcImage, char* pcParent, semNodeType_t eParent, XLONG* pcLink,
                          bool bPush, MOB ImageStack, MOB OutputMob) {
  XASSERT(pcLink);
  auto* parent = words(pcParent);
  // Both bounds of the range share one value. The two link words must stay equal, so the low one
  // is copied from the high one after linking.
  const bool mirrored = eParent == semPREDRANGE && parent[semPREDRANGE_rpLoValue] == parent[semPREDRANGE_rpHiValue];
  char* image;
  XLONG dist;
  if (!stackEmpty(ImageStack)) {
    image = stackTop(envptr, ImageStack);
    dist = mobDiff(envptr, OutputMob, image, pcImage);
  } else {
    image = pcParent;
    dist = offsetFrom(pcParent, pcImage);
  }
  if (bPush) stackPush(envptr, ImageStack, pcImage);
  auto* pw = words(image);
  pw[(reinterpret_cast<char*>(pcLink) - pcParent) / 8] = dist;
  if (mirrored) pw[semPREDRANGE_rpLoValue] = pw[semPREDRANGE_rpHiValue];
}

// Called before a node's children and, where it answered semRevisit, again after them. The first
// visit replaces links by numbers or copies the node and pushes the image; the second pops it.
// Pushes and pops must match, or children would be linked into the wrong parent.
semWalkDir_t semCompact(char* pcNode, semNodeType_t eType, char* pcParent, semNodeType_t eParent, XLONG* pcLink,
                        semOrder_t eMode, void* pInfo) {
  auto* info = static_cast<semCopyInfo*>(pInfo);
  envblock* env = info->envptr;
  MOB stack = info->ImageStack;
  MOB out = info->OutputMob;
  XLONG* x = words(pcNode);
  const XLONG nCols = colCount(info);

  if (eMode == semPostOrder) {
    if ((stackEmpty(stack) && eType != semPSM_EXPR) || eType == semREDUNDANT) return semContinue;
    if (eType == semPSM_EXPR) {
      char* top = stackTop(env, stack);
      const XLONG mark = words(top)[5];
      // Gathers the expression from its header on. The header may move in doing so, hence the new
      // link to the parent below, made after the pop so that the parent's image is on top.
      auto* header = static_cast<XLONG*>(mobCompact(env, out, mark - kHeaderBytes));
      header[5] = mobVirtualSize(out) - mark;
      header[2] = kHeaderBytes;
      stackPop(env, stack);
      if (!pcParent)
        info->pcRootImage = reinterpret_cast<char*>(header);
      else if (reinterpret_cast<char*>(header) != top)
        semLinkImageToParent(env, reinterpret_cast<char*>(header), pcParent, eParent, pcLink, false, stack, out);
    } else if (eType == semUNARY_FUNC && x[semUNARY_FUNC_op] == semTAG_SCALAR) {
      // Word 3 held the output size right after this node was copied; now it becomes the size of
      // what its operand added. A mark of 480 and a size of 600 give 120.
      auto* top = words(stackTop(env, stack));
      top[3] = mobVirtualSize(out) - top[3];
      stackPop(env, stack);
    } else {
      stackPop(env, stack);
    }
    return semContinue;
  }

  switch (eType) {
    case semQUERY:
      // The order matters: aggregates read sub-query and column numbers, and the sub-query blocks
      // contain links to aggregates. The column table must be in info before the last two steps,
      // which count references in it.
      semConvertQST(env, pcNode, info);
      info->astCST = semConvertCST(env, pcNode, out);
      info->nCST = x[semQUERY_nCols];
      semConvertAST(env, pcNode, info);
      semCompactSubqueries(env, pcNode, info);
      break;
    case semPSM_EXPR:
      // Inside another expression a header is copied only under these parents.
      if (!stackEmpty(stack) && eParent != semPROJEXPR && eParent != semPREDEXPR && eParent != semPREDINLIST)
        return semSkip;
      break;
    // The tag is changed in the original before any copy is made below, so an image carries it as
    // well.
    case semPROJCOL: x[0] = semTAG_OPT_PROJCOL; break;
    case semPROJAGG: x[0] = semTAG_OPT_PROJAGG; break;
    case semGROUPBYCOL: x[2] = 2124; break;
    case semTINLIST: x[2] = 146; break;
    case semPREDEXISTS: x[0] = semTAG_OPT_PREDEXISTS; break;
    case semSUBQUERYREF: x[0] = semTAG_OPT_SUBQUERYREF; break;
    case semSCALARSUBQ: x[0] = semTAG_OPT_SCALARSUBQ; break;
    case semNESTEDTABLE: x[0] = semTAG_OPT_NESTEDTABLE; break;
    case semCSTNODE: {
      const XLONG sCsn = reinterpret_cast<semCSTNode_t*>(x)->scsn;
      checkCsn(sCsn, nCols);
      if (eParent == semPREDRANGE) words(pcParent)[semPREDRANGE_indicator] = 1;
      XASSERT(pcLink);
      *pcLink = sCsn;
      raiseRefs(info, sCsn, nCols);
      break;
    }
    // A repeated link gets the number too, but adds no reference to the count.
    case semCSTNODE_REDUNDANT: {
      const XLONG sCsn = reinterpret_cast<semCSTNode_t*>(x)->scsn;
      checkCsn(sCsn, nCols);
      XASSERT(pcLink);
      *pcLink = sCsn;
      return semStopDescent;
    }
    case semAGGRLIST:
    case semAGGRLIST_REDUNDANT:
      XASSERT(pcLink);
      *pcLink = x[semAGGRLIST_asn];
      if (eType == semAGGRLIST && x[semAGGRLIST_parameterType] == semTAG_PCOL)
        raiseRefs(info, reinterpret_cast<semCSTNode_t*>(follow(x, semCOLAGGR_rpCSL))->scsn, nCols);
      return semStopDescent;
    case semFROMNODE_REDUNDANT:
      XASSERT(pcLink);
      *pcLink = x[semTABLE_tin];
      return semStopDescent;
    case semSUBQUERYEXPR:
      // The block itself is not entered from here, since semCompactSubqueries walks it from its
      // table row. In an expression the number goes into the parent's image, as the original is no
      // longer used there.
      if (pcLink) {
        if (stackEmpty(stack))
          *pcLink = x[semQUERY_qsn];
        else
          words(stackTop(env, stack))[(reinterpret_cast<char*>(pcLink) - pcParent) / 8] = x[semQUERY_qsn];
      }
      return semStopDescent;
    case semCOLUMN_SYMBOL_LIST:
    case semCOLUMN_SYMBOL_TABLE:
    case semAGGRLISTALL:
    case semAGGREGATE_SYMBOL_TABLE:
    case semQUERY_SYMBOL_TABLE:
    case semQUERY_SYMBOL_LIST:
    case semHINT:
      return semStopDescent;
    default:
      break;
  }

  // An empty stack means the walk is outside any expression: the node stays where it is and only
  // the changes above apply to it.
  if ((stackEmpty(stack) && eType != semPSM_EXPR) || eType == semREDUNDANT) return semContinue;

  const XLONG style = x_astNodeInfo[static_cast<size_t>(eType)].sFlags;
  // An aggregate becomes a leaf of three words. It is not pushed, because the descent stops and no
  // second visit would pop it.
  if (eType == semASL) {
    auto* image = static_cast<XLONG*>(mobAlloc(env, out, 3 * 8));
    image[0] = semTAG_OPT_PAGG;
    image[1] = x[semAGGRLIST_asn];
    image[2] = x[semAGGRLIST_resultType];
    if (x[semAGGRLIST_parameterType] == semTAG_PCOL)
      raiseRefs(info, reinterpret_cast<semCSTNode_t*>(follow(x, semCOLAGGR_rpCSL))->scsn, nCols);
    semLinkImageToParent(env, reinterpret_cast<char*>(image), pcParent, eParent, pcLink, false, stack, out);
    return semStopDescent;
  }
  if (style == VIRTUAL_NODE) return semContinue;
  if (style == SELF_NODE) {
    // Such a node has no image of its own but is revisited. The next image copied is pushed twice,
    // so that both second visits find an entry to pop.
    info->bSelfNode = 1;
    return semRevisit;
  }
  if (eType == semCSL || eType == semMETAREF) {
    char* entry = eType == semCSL ? pcNode : reinterpret_cast<char*>(follow(x, semMETAREF_rpCol));
    XASSERT(semCheckNodeType(entry, semCSL));
    auto* col = reinterpret_cast<semCSTNode_t*>(entry);
    const XLONG sCsn = col->scsn;
    checkCsn(sCsn, nCols);
    const XLONG n = eType == semCSL ? 3 : 4;
    auto* image = static_cast<XLONG*>(mobAlloc(env, out, n * 8));
    image[0] = eType == semCSL ? 2107 : 140;
    image[1] = sCsn;
    // The cast clears the upper half of the word: a negative type would otherwise fill it with
    // sign bits.
    image[2] = static_cast<XLONG>(static_cast<uint32_t>(col->stype));
    if (eType == semMETAREF) image[3] = follow(x, semMETAREF_rpTable)[semMETATABLE_tin];
    raiseRefs(info, sCsn, nCols);
    semLinkImageToParent(env, reinterpret_cast<char*>(image), pcParent, eParent, pcLink, false, stack, out);
    return semStopDescent;
  }

  // The image fills whole words: a plan copies the compacted tree as it lies,
  // so the bytes after a shorter node (a constant, a string) are zeroed.
  const XLONG bytes = imageBytes(pcNode, eType);
  // Rounds up to whole words: 13 bytes take 16, and 16 stay 16.
  const XLONG room = (bytes + 7) & ~XLONG{7};
  auto* image = static_cast<char*>(mobAlloc(env, out, room));
  memcpy(image, pcNode, static_cast<size_t>(bytes));
  memset(image + bytes, 0, static_cast<size_t>(room - bytes));
  if (eType == semPSM_EXPR) words(image)[5] = mobVirtualSize(out);
  if (eType == semUNARY_FUNC && x[semUNARY_FUNC_op] == semTAG_SCALAR) words(image)[3] = mobVirtualSize(out);
  if (pcParent) {
    semLinkImageToParent(env, image, pcParent, eParent, pcLink, true, stack, out);
  } else {
    stackPush(env, stack, image);
    info->pcRootImage = image;
  }
  if (info->bSelfNode) {
    stackPush(env, stack, image);
    info->bSelfNode = 0;
  }
  return semRevisit;
}

// Builds the aggregate table. An aggregate's column is not counted as a reference here; semCompact
// counts it where the aggregate is used.
optAST_t* semConvertAST(envblock* envptr, char* pcQuery, semCopyInfo* pInfo) {
  XLONG* q = words(pcQuery);
  const XLONG n = q[semQUERY_nAggs];
  auto* ast = n > 0 ? static_cast<optAST_t*>(mobAlloc(envptr, pInfo->OutputMob, n * XLONG{sizeof(optAST_t)})) : nullptr;
  XLONG i = 0;
  for (XLONG* e = follow(q, semQUERY_rpASL); e; e = follow(e, semAGGRLIST_next), i++) {
    XASSERT(i < n);
    optAST_t& a = ast[i];
    a.lFlags = 0;
    a.lAggFun = e[semAGGRLIST_op];
    a.lParmType = e[semAGGRLIST_parameterType];
    a.lParmOffset = 0;
    a.lQsn = follow(e, semAGGRLIST_rpQuery)[semQUERY_qsn];
    a.lAttOff = -1;
    a.lResultType = e[semAGGRLIST_resultType];
    a.lDomId = 0;
    switch (e[semAGGRLIST_parameterType]) {
      case semTAG_PCOL: {
        const XLONG sCsn = reinterpret_cast<semCSTNode_t*>(follow(e, semCOLAGGR_rpCSL))->scsn;
        checkCsn(sCsn, colCount(pInfo));
        a.lParm = sCsn;
        break;
      }
      case semTAG_PSM_EXPR: {
        semWalkTreeWithAggrList(envptr, reinterpret_cast<char*>(e), semEXPRAGGR, semCompact, pInfo, semPreOrder,
                                semRelativePtr);
        // Read only after the walk, which has replaced this link with one to the compacted copy.
        XLONG* header = follow(e, semEXPRAGGR_rpExpr);
        a.lParm = offsetFrom(&a, header);
        break;
      }
      default:
        XASSERT(e[semAGGRLIST_parameterType] == semGetTag(semSPECAGGR));
        a.lParm = 0;
        break;
    }
    // semCompact writes this number in place of links to the aggregate, so the table must be
    // complete before the query's other parts are walked.
    e[semAGGRLIST_asn] = i;
  }
  q[semQUERY_rpAST] = offsetFrom(q, ast);
  q[semQUERY_nAggs] = i;
  return ast;
}

// Walks the blocks with the main query's info, so their column references are counted in the same
// column table.
void semCompactSubqueries(envblock* envptr, char* pcQuery, semCopyInfo* pInfo) {
  XLONG* q = words(pcQuery);
  auto* qst = reinterpret_cast<semQST_t*>(follow(q, semQUERY_rpQST));
  for (XLONG i = 0; i < q[semQUERY_nSubqueries]; i++) {
    char* block = reinterpret_cast<char*>(&qst[i]) + qst[i].rpSubquery;
    semWalkTreeWithAggrList(envptr, block, semSUBQUERY, semCompact, pInfo, semPreOrder, semRelativePtr);
  }
}

namespace {

// Returns the copy of the root, or the root itself when the walk made no copy of it.
char* compact(envblock* envptr, char* pcRoot, MOB Mob, semNodeType_t eType) {
  semCopyInfo info{mobInstantiate(envptr, 100, 20, x_CallHeap), Mob, envptr, nullptr, 0, 0, nullptr};
  semWalkTreeWithAggrList(envptr, pcRoot, eType, semCompact, &info, semPreOrder, semRelativePtr);
  mobFree(envptr, info.ImageStack, false);
  return info.pcRootImage ? info.pcRootImage : pcRoot;
}

}  // namespace

// Changes the query block in place and returns that same block; the mark for the new form is set
// only after the walk has finished.
char* semCompactTree(envblock* envptr, char* pcRoot, MOB Mob) {
  XASSERT(semGetType(words(pcRoot)[semQUERY_tag]) == semQUERY);
  (void)compact(envptr, pcRoot, Mob, semROOT);
  words(pcRoot)[semQUERY_bOptimizerForm] = 1;
  return pcRoot;
}

// Compacts one expression without building tables. Column numbers are taken from the symbol
// entries as they stand, so these must be numbered beforehand.
char* semCompactExpression(envblock* envptr, char* pcRoot, MOB Mob) { return compact(envptr, pcRoot, Mob, semANYTHING); }
