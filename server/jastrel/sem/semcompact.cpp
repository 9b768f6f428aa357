#include "server/jastrel/sem/semcompact.h"

#include <cstring>

#include "server/jastrel/sem/semfrom.h"
#include "server/jastrel/sem/semutl.h"
#include "server/jastrel/util/except.h"

namespace {

constexpr XLONG kTableTag = 9;
constexpr XLONG kMetaTableTag = 133;
constexpr XLONG kMetaRefTag = 139;
constexpr XLONG kColSymTag = 2167;

XLONG* words(void* p) { return static_cast<XLONG*>(p); }

// Target of a relative link word, or null for 0.
XLONG* follow(const void* node, XLONG word) {
  const XLONG rp = static_cast<const XLONG*>(node)[word];
  return rp ? reinterpret_cast<XLONG*>(reinterpret_cast<intptr_t>(node) + rp) : nullptr;
}

// Offset of a table from the root block; the two may lie in different
// memory objects.
RP offsetFrom(const void* root, const void* table) {
  return table ? static_cast<RP>(reinterpret_cast<intptr_t>(table) - reinterpret_cast<intptr_t>(root)) : 0;
}

semCSTNode_t* nextCol(semCSTNode_t* c) { return reinterpret_cast<semCSTNode_t*>(follow(c, 1)); }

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

struct TableNumbering {
  XLONG* next;     // first table not passed yet
  XLONG given = 0;
  XLONG* info;     // table information table
  XLONG nInfo;

  // Gives the table its number when it is stored as such.
  void pass() {
    XLONG* t = next;
    const XLONG tag = t[semTABLE_tag];
    bool numbered = tag == kMetaTableTag;
    if (tag == kTableTag) {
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

semQST_t* semConvertQST(envblock* envptr, char* pcQuery, semCopyInfo* pInfo) {
  XLONG* q = words(pcQuery);
  // Query blocks share no fixed tag: their tags resolve to the type.
  XASSERT(semGetType(q[semQUERY_tag]) == semQUERY);
  const XLONG n = q[semQUERY_nSubqueries];
  auto* qst = n > 0 ? static_cast<semQST_t*>(mobAlloc(envptr, pInfo->OutputMob, n * XLONG{sizeof(semQST_t)})) : nullptr;
  XLONG qsn = 0;
  for (XLONG* b = follow(q, semQUERY_rpQSL); b; qsn++) {
    XASSERT(qsn < n);
    XLONG* next = follow(b, semQUERY_rpQSL);
    semQST_t& e = qst[qsn];
    e.flags = b[semQUERY_nOuterRefDepth] != 0 ? 2 : 1;
    e.quantifier = b[semQUERY_quantifier];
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
    XASSERT(tables.next[semTABLE_tag] != kMetaTableTag);
    semCST_t& r = cst[n];
    r.lFlag = c->lFlag;
    r.sColId = c->sColId;
    r.TableId = c->TableId;
    r.LocId = c->LocId;
    r.lAid = c->lAid;
    r.stype = c->stype;
    r.lDomId = c->DomainId;
    r.shInstanceNum = tables.given;
    r.UniqueCol = r.sOuterCsn = r.sOuterMeta = -1;
    r.sRefs = 0;
    c->scsn = n++;
  }
  while (tables.next) tables.pass();
  q[semQUERY_nCols] = n;
  q[semQUERY_nTins] = tables.given;
  q[semQUERY_rpCST] = offsetFrom(q, cst);

  for (semCSTNode_t* c = head; c; c = nextCol(c)) {
    if (!taken(c) || c->rpOuterCol == 0) continue;
    semCST_t& r = cst[c->scsn];
    XLONG* outer = follow(c, 2);
    if (outer[0] == kMetaRefTag) {
      r.sOuterMeta = follow(outer, semMETAREF_rpTable)[semMETATABLE_tin];
      outer = follow(outer, semMETAREF_rpCol);
    }
    auto* pstOuterCol = reinterpret_cast<semCSTNode_t*>(outer);
    XASSERT(pstOuterCol->tag == kColSymTag);
    checkCsn(pstOuterCol->scsn, n);
    r.sOuterCsn = pstOuterCol->scsn;
    cst[pstOuterCol->scsn].sRefs++;
    r.sRefs++;
  }

  // Remote and remote-statement tables list their columns by address in
  // their defining block; the plan wants symbol numbers.
  for (XLONG* t = follow(q, semQUERY_rpTableList); t; t = follow(t, semTABLE_rpNextTable)) {
    const char type = static_cast<char>(t[semTABLE_type]);
    if (t[semTABLE_tag] != kTableTag || (type != 'L' && type != 'Z')) continue;
    XLONG* block = follow(t, semTABLE_rpViewTree);
    if (!block) continue;
    for (XLONG* e = follow(block, semQUERY_rpInto); e; e = reinterpret_cast<XLONG*>(e[1])) {
      auto* pstCol = reinterpret_cast<semCSTNode_t*>(e[0]);
      checkCsn(pstCol->scsn, n);
      e[0] = pstCol->scsn;
      cst[pstCol->scsn].sRefs++;
    }
  }
  return cst;
}
