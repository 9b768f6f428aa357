#include "server/jastrel/sem/tree/semsym.h"

#include <strings.h>

#include <cstring>

#include "server/jastrel/sem/tree/semfrom.h"
#include "server/jastrel/util/cache.h"
#include "server/jastrel/util/except.h"
#include "server/jastrel/util/heap.h"
#include "server/jastrel/util/diagmng.h"

namespace {

template <typename T>
T* callAlloc(envblock* env) {
  auto* p = static_cast<T*>(hpAlloc(env, x_CallHeap, sizeof(T)));
  memset(static_cast<void*>(p), 0, sizeof(T));
  return p;
}

void copyName(char* dst, size_t room, const char* src) {
  size_t n = strnlen(src, room - 1);
  memcpy(dst, src, n);
  memset(dst + n, 0, room - n);
}

// Relative link from one node to another, computed on integers: the nodes
// may sit in different blocks.
RP relLink(const void* from, const void* to) {
  return to ? static_cast<RP>(reinterpret_cast<intptr_t>(to) - reinterpret_cast<intptr_t>(from)) : 0;
}

}  // namespace

semVSTNode_t* semInitVST(envblock* env, XLONG type) {
  auto* head = callAlloc<semVSTNode_t>(env);
  head->stype = type;
  return head;
}

semVSTNode_t* semFillinNode(envblock* env, const char* varname, XLONG type, XLONG mode, XLONG scope) {
  XASSERT(varname != nullptr);
  if (!varname) return nullptr;
  auto* v = callAlloc<semVSTNode_t>(env);
  copyName(v->name, sizeof v->name, varname);
  v->stype = type;
  v->smode = mode;
  v->sScope = scope;
  v->svalid = 1;
  auto* desc = callAlloc<ddColumn>(env);
  desc->stype = type;
  desc->sFlags = 1;
  v->pTypeDesc = desc;
  return v;
}

semVSTNode_t* semInsertVar(semVSTNode_t* NewVar, semVSTNode_t* SymTab) {
  XASSERT(NewVar != nullptr);
  if (!NewVar) return SymTab;
  if (SymTab && SymTab->stype != 0) {
    NewVar->lOffset = SymTab->lOffset + 1;
    NewVar->next = SymTab;
  } else {
    // A procedure's head (type 0) only marks the empty table.
    NewVar->lOffset = 0;
    NewVar->next = nullptr;
  }
  return NewVar;
}

semVSTNode_t* semLookUp(const char* name, semVSTNode_t* SymTab) {
  for (semVSTNode_t* v = SymTab; v; v = v->next)
    if (v->svalid && strcasecmp(v->name, name) == 0) return v;
  return nullptr;
}

int semChkRedecl(semVSTNode_t* NewVar, semVSTNode_t* SymTab) {
  semVSTNode_t* v = semLookUp(NewVar->name, SymTab);
  return v && v->sScope == NewVar->sScope ? 1 : 0;
}

void semInvalidateLocal(XLONG blknum, semVSTNode_t* SymTab, semEXTNode_t* ExceptionTab, semDiagVar* DiagTab) {
  for (semVSTNode_t* v = SymTab; v && v->sScope >= blknum; v = v->next) v->svalid = 0;
  for (semEXTNode_t* e = ExceptionTab; e && e->labelnum >= blknum; e = e->next) e->svalid = 0;
  for (semDiagVar* d = DiagTab; d && d->sscope >= blknum; d = d->next) d->svalid = 0;
}

semVarNode_t* semBldSymbol(envblock* env, semVSTNode_t* SymbolNode, MOB Blobmgr) {
  auto* n = static_cast<semVarNode_t*>(mobAlloc(env, Blobmgr, sizeof(semVarNode_t)));
  n->lOffset = SymbolNode->lOffset;
  n->stype = SymbolNode->stype;
  return n;
}

semEXTNode_t* semInsertEx(semEXTNode_t* NewVar, semEXTNode_t* SymTab) {
  XASSERT(NewVar != nullptr);
  if (!NewVar) return SymTab;
  NewVar->lOffset = SymTab ? SymTab->lOffset + 1 : 0;
  NewVar->next = SymTab;
  return NewVar;
}

semEXTNode_t* semLookUpEx(const char* name, semEXTNode_t* SymTab, XLONG flag) {
  for (semEXTNode_t* e = SymTab; e; e = e->next) {
    if (!e->svalid) continue;
    // A general condition's entry carries the class it matches, not a
    // declared SQLSTATE.
    if (flag != semEX_BY_NAME && e->sqlcode >= semSQLEXCEPTION && e->sqlcode <= semNOTFOUND) continue;
    const char* key = flag == semEX_BY_NAME ? e->exceptName : e->sqlstate;
    if (key && strcasecmp(key, name) == 0) return e;
  }
  return nullptr;
}

semEXTNode_t* semLookUpOther(XLONG sqlcode, semEXTNode_t* SymTab) {
  for (semEXTNode_t* e = SymTab; e; e = e->next)
    if (e->svalid && e->sqlcode == sqlcode) return e;
  return nullptr;
}

semDiagVar* semInsertDiagVar(semDiagVar* NewVar, semDiagVar* DiagVarTab) {
  XASSERT(NewVar != nullptr);
  if (!NewVar) return DiagVarTab;
  NewVar->next = DiagVarTab;
  return NewVar;
}

semDiagVar* semLookupDiagVar(const char* pcVar, semDiagVar* DiagVarTab) {
  for (semDiagVar* d = DiagVarTab; d; d = d->next)
    if (d->svalid && d->var && strcasecmp(d->var, pcVar) == 0) return d;
  return nullptr;
}

void pushLabel(envblock* env, SemanHdr* pstSemHdr, const char* label, XLONG offset) {
  auto* l = callAlloc<label_node>(env);
  copyName(l->label, 129, label);
  l->soffset = offset;
  l->next = pstSemHdr->stackptr;
  pstSemHdr->stackptr = l;
}

label_node* popLabel(SemanHdr* pstSemHdr) {
  label_node* top = pstSemHdr->stackptr;
  if (top) pstSemHdr->stackptr = top->next;
  return top;
}

label_node* semlookupStack(SemanHdr* pstSemHdr, const char* label) {
  for (label_node* l = pstSemHdr->stackptr; l; l = l->next)
    if (strcasecmp(l->label, label) == 0) return l;
  return nullptr;
}

semCSTNode_t* semNextCol(const semCSTNode_t* col) {
  if (col->rpNext == 0) return nullptr;
  return reinterpret_cast<semCSTNode_t*>(reinterpret_cast<intptr_t>(col) + col->rpNext);
}

semCSTNode_t* semFillColNode(envblock* env, const ddColumn* pColumn, XLONG tin, const void* pcOuterCol, MOB Mob) {
  XASSERT(pColumn != nullptr);
  if (!pColumn) return nullptr;
  auto* c = static_cast<semCSTNode_t*>(mobAlloc(env, Mob, sizeof(semCSTNode_t)));
  memset(static_cast<void*>(c), 0, sizeof *c);
  c->tag = 2167;
  copyName(c->ColName, 130, pColumn->acName);
  const XLONG colNo = pColumn->TableId[0];
  bool base = true;
  if (pColumn->sFlags & ddCOL_VIEWCOL) {
    base = false;
  } else if (!(pColumn->sFlags & ddCOL_BASECOL)) {
    if (ddTable* t = ddLookupTableById(env, &pColumn->TableId[1])) {
      base = IsTableBase(t->cType);
      caUnpin(env, t, false);
    } else {
      assert_warn("semFillColNode: bad table id, assuming table");
    }
  }
  c->sColId = base ? colNo : -1;
  c->sViewColId = base ? -1 : colNo;
  c->TableId = pColumn->TableId[1];
  c->LocId = pColumn->TableId[2];
  c->shInstanceNum = tin;
  c->stype = pColumn->stype;
  c->lAid = pColumn->lAid;
  c->DomainId = pColumn->lDomainId;
  c->lFlag = (pColumn->sFlags & ddCOL_NULLABLE ? 16 : 0) | (pColumn->sFlags & ddCOL_VIEWCOL ? 1 << 8 : 0) |
             (pColumn->sFlags & ddCOL_BASECOL ? 1 << 9 : 0);
  c->scsn = -1;
  c->rpOuterCol = relLink(c, pcOuterCol);
  return c;
}

semCSTNode_t* semInsertCol(semCSTNode_t* NewCol, semCSTNode_t* SymTab) {
  XASSERT(NewCol != nullptr);
  if (!NewCol) return SymTab;
  if (!SymTab || SymTab->shInstanceNum > NewCol->shInstanceNum) {
    NewCol->rpNext = relLink(NewCol, SymTab);
    return NewCol;
  }
  semCSTNode_t* prev = SymTab;
  for (semCSTNode_t* n = semNextCol(prev); n && n->shInstanceNum <= NewCol->shInstanceNum; n = semNextCol(n))
    prev = n;
  NewCol->rpNext = relLink(NewCol, semNextCol(prev));
  prev->rpNext = relLink(prev, NewCol);
  return SymTab;
}

semCSTNode_t* semInitCST(envblock* env) {
  auto* c = callAlloc<semCSTNode_t>(env);
  c->scsn = -1;
  c->shInstanceNum = -1;
  return c;
}

ddTable* semCheckTable(envblock* env, const char* pszLocation, const char* pszSchema, const char* pszName) {
  // The lookup trims and upper-cases in place: work on copies.
  char schema[136];
  char name[136];
  copyName(schema, sizeof schema, pszSchema ? pszSchema : "");
  copyName(name, sizeof name, pszName ? pszName : "");
  ddTable* t = ddLookupTableByName(env, pszLocation, schema, name);
  if (!t) {
    static constexpr const char* kText = "Table doesn't exist.";
    diagAddCond(env, SQLSTATE_UNKNOWN_TABLE, 10, -1, pszName, pszSchema, 0, kText);
    excJump(env->exceptions, excError(env, -28, kText));
  }
  return t;
}
