// Conditions, handlers and diagnostics of a stored routine: the exception
// table's entries, the diagnostics areas and the variables GET DIAGNOSTICS
// reads into.
#include <strings.h>

#include <cstdio>
#include <cstring>

#include "server/jastrel/prs/lexstuff.h"
#include "server/jastrel/sem/analysis/semexprint.h"
#include "server/jastrel/sem/analysis/semroutine.h"
#include "server/jastrel/sem/tree/semtags.h"
#include "server/jastrel/sem/tree/semtype.h"
#include "server/jastrel/util/diagmng.h"
#include "server/jastrel/util/except.h"
#include "server/jastrel/util/heap.h"

namespace {

// Checks a routine block's condition, handler and diagnostics-area declarations, and builds
// semantic chunks for handlers and GET DIAGNOSTICS. Conditions and handlers share one exception
// table: a condition declaration adds an entry, and a handler marks an existing entry or adds its
// own, linked through sindex to one found in another block. Redeclaration is judged by comparing
// labelnum, or a diagnostics area's sscope, with the current block. Diagnostics areas must be
// declared before use, because items read from them become variables named after the area. The
// code after a failed check relies on semBareError not coming back.
constexpr XLONG kGeneralNode = 3;
constexpr int64_t kSqlstateObject = 6;

XLONG* node(const char* base, XLONG link) { return semRoutineNode(base, link); }
const char* text(const char* base, XLONG link) { return semRoutineText(base, link); }

XLONG* words(envblock* env, MOB mob, int64_t n) { return semRoutineWords(env, mob, n); }

char* copyText(envblock* env, const char* s) {
  const size_t n = strlen(s);
  auto* c = static_cast<char*>(hpAlloc(env, x_CallHeap, static_cast<int64_t>(n + 1)));
  memcpy(c, s, n + 1);
  return c;
}

// A valid entry of the current block with no handler, no name, no state.
semEXTNode_t* newEntry(envblock* env, XLONG block) {
  auto* e = static_cast<semEXTNode_t*>(hpAlloc(env, x_CallHeap, sizeof(semEXTNode_t)));
  memset(static_cast<void*>(e), 0, sizeof *e);
  // An sindex of -1 means the entry is linked to no other. Callers replace it with the lOffset of
  // an entry from another block.
  e->sindex = -1;
  e->labelnum = block;
  e->svalid = 1;
  e->sqlcode = -1;
  return e;
}

// The SQLSTATE's flag by its length: 2 a class, 4 a full state.
// The routine blob's flag of an SQLEXCEPTION entry (rtnEXC_ANY_EXCEPTION).
constexpr XLONG kAnyException = 0x8;

// The length alone decides: "23" gives 2, "23505" gives 4, and "235" or an empty string is
// refused. semBareError has to leave the function, since no value is returned after it.
XLONG stateFlag(envblock* env, const char* s) {
  const size_t n = strlen(s);
  if (n == 2) return 2;
  if (n == 5) return 4;
  diagAddCond(env, SQLSTATE_OPERATION_FAILED, kSqlstateObject, 0, nullptr, nullptr, 0, nullptr);
  semBareError(env, -421, "Invalid sqlstate");
}

// Copies at most five characters into a cleared field, so a class such as "23" is followed by zero
// bytes. The caller must pass the flag that fits the length.
void setState(semEXTNode_t* e, const char* s, XLONG flag) {
  memset(e->sqlstate, 0, sizeof e->sqlstate);
  memcpy(e->sqlstate, s, strnlen(s, 5));
  e->sflag = flag;
}

void markHandler(semEXTNode_t* e, XLONG kind) {
  e->stype = kind;
  e->shandlerflag = 1;
}

struct Item {
  XLONG code;
  WdbDataType type;
  const char* suffix;
};
constexpr WdbDataType kName = varcharT | 128;
// The suffixes as the executor's variables are named, COMMAND_FUCNTION_CODE
// and row_count among them. The condition items from 776 have names of
// their own.
constexpr Item kItems[] = {
    {718, integerT, "NUMBER"},
    {719, characterT | 1, "MORE"},
    {720, kName, "COMMAND_FUNCTION"},
    {721, integerT, "COMMAND_FUCNTION_CODE"},
    {722, integerT, "row_count"},
    {725, integerT, "TRANSACTION_ACTIVE"},
    {726, integerT, "CONDITION_NUMBER"},
    {727, characterT | 5, "RETURNED_SQLSTATE"},
    {728, kName, "SCHEMA_NAME"},
    {729, kName, "TABLE_NAME"},
    {730, kName, "COLUMN_NAME"},
    {731, kName, "CURSOR_NAME"},
    {732, kName, "MESSAGE_TEXT"},
    {733, integerT, "MESSAGE_LENGTH"},
    {776, kName, "CONSTRAINT_SCHEMA"},
    {777, kName, "CONSTRAINT_NAME"},
    {778, kName, "TRIGGER_SCHEMA"},
    {779, kName, "TRIGGER_NAME"},
    {780, kName, "ROUTINE_SCHEMA"},
    {781, kName, "ROUTINE_NAME"},
    {782, kName, "PARAMETER_NAME"},
};

// Codes need not be contiguous: 723 is absent, so it yields null, which semGetInfoType turns into
// type 0 and semGetInfoString passes on as null.
const Item* item(XLONG code) {
  for (const Item& i : kItems)
    if (i.code == code) return &i;
  return nullptr;
}

}  // namespace

WdbDataType semGetInfoType(XLONG ulInfo) {
  const Item* i = item(ulInfo);
  return i ? i->type : 0;
}

const char* semGetInfoString(XLONG ulInfo) {
  const Item* i = item(ulInfo);
  return i ? i->suffix : nullptr;
}

void semChkExcptDecl(envblock* envptr, SemanHdr* pstSemHdr, const char* pcBase, const XLONG* rpRoot,
                     semEXTNode_t** pstExceptionTab) {
  envblock* env = envptr;
  const XLONG block = semCurrentBlock(pstSemHdr);
  const char* name = text(pcBase, rpRoot[1]);
  XCHECK(env, name != nullptr);
  // Without FOR SQLSTATE the condition has a name only.
  const char* state = nullptr;
  // Two links are followed, the clause and then its list of states, and the text of the list's
  // first element is taken.
  if (const XLONG* sn = node(pcBase, rpRoot[2]))
    if (const XLONG* first = node(pcBase, sn[2])) state = text(pcBase, first[0]);
  semEXTNode_t* e = newEntry(env, block);
  // The state is looked up only if the name is not found. Example: block 1 declared the name at
  // lOffset 2, so declaring it again in block 3 gives the new entry sindex 2, while a second
  // declaration in block 1 fails with -420.
  if (semEXTNode_t* old = semLookUpEx(name, *pstExceptionTab, semEX_BY_NAME)) {
    if (old->labelnum == block) semBareError(env, -420, "redeclaration of exception");
    e->sindex = old->lOffset;
  } else if (semEXTNode_t* same = state ? semLookUpEx(state, *pstExceptionTab, semEX_BY_STATE) : nullptr) {
    if (same->labelnum == block) semBareError(env, -420, "redeclaration of exception");
    e->sindex = same->lOffset;
  }
  // stateFlag runs before the insertion, so a state of the wrong length stops the declaration
  // while the table is still unchanged.
  if (state) setState(e, state, stateFlag(env, state));
  e->exceptName = copyText(env, name);
  *pstExceptionTab = semInsertEx(e, *pstExceptionTab);
}

void semChkHndlrDecl(envblock* envptr, SemanHdr* pstSemHdr, const char* pcBase, const XLONG* rpRoot,
                     semEXTNode_t** pstExceptionTab, XLONG* pshFlag, MOB Blobmgr) {
  envblock* env = envptr;
  const XLONG block = semCurrentBlock(pstSemHdr);
  const char* kindText = text(pcBase, rpRoot[3]);
  const XLONG kind = kindText ? XengSearchReserved(kindText, stHandlerTypeReserved, iX_HandlerTypeSize) : 0;
  // Word 1 links to the first condition cell, word 2 counts the cells and word 3 links to the
  // handler's call. The count is incremented without being set first, so words must hand out
  // zeroed memory.
  XLONG* h = words(env, Blobmgr, 4);
  h[0] = semTAG_HANDLER;
  XLONG* prev = nullptr;
  // Appends a cell holding the entry's lOffset, the link to the next cell and the node kind. A new
  // entry must go through semInsertEx first, because newEntry leaves its lOffset at zero.
  auto append = [&](const semEXTNode_t* e, XLONG nodeKind) {
    XLONG* c = words(env, Blobmgr, 3);
    c[0] = e->lOffset;
    c[2] = nodeKind;
    if (prev)
      prev[1] = semVirtualLink(env, Blobmgr, prev, c);
    else
      h[1] = semVirtualLink(env, Blobmgr, h, c);
    prev = c;
    ++h[2];
  };
  for (const XLONG* cond = node(pcBase, rpRoot[4]); cond; cond = node(pcBase, cond[1])) {
    switch (cond[0]) {
      case semEX_BY_STATE:
        for (const XLONG* s = node(pcBase, cond[2]); s; s = node(pcBase, s[1])) {
          const char* state = text(pcBase, s[0]);
          XCHECK(env, state != nullptr);
          const XLONG flag = stateFlag(env, state);
          // Looked up afresh for every state in the list, after the previous one was inserted. A
          // state listed twice in one handler therefore meets its own entry and is refused with
          // -422.
          semEXTNode_t* e = semLookUpEx(state, *pstExceptionTab, semEX_BY_STATE);
          if (e && e->labelnum == block) {
            if (e->shandlerflag) semBareError(env, -422, "redeclaration of handler");
            // The block declared a condition with this state but has no handler for it yet, so
            // that entry becomes the handler's and no second one is added.
            markHandler(e, kind);
          } else {
            semEXTNode_t* n = newEntry(env, block);
            // Linked only to an entry that has a handler. A condition merely declared in another
            // block leaves sindex at -1.
            if (e && e->shandlerflag) n->sindex = e->lOffset;
            setState(n, state, flag);
            markHandler(n, kind);
            *pstExceptionTab = semInsertEx(n, *pstExceptionTab);
            e = n;
          }
          append(e, semEX_BY_STATE);
        }
        break;
      case semEX_BY_NAME: {
        const char* name = text(pcBase, cond[2]);
        semEXTNode_t* e = name ? semLookUpEx(name, *pstExceptionTab, semEX_BY_NAME) : nullptr;
        if (!e) semBareError(env, -423, "undeclared exception");
        if (e->labelnum == block && e->shandlerflag) semBareError(env, -422, "redeclaration of handler");
        // The other block's entry already carries a handler, and marking it again would overwrite
        // that handler's kind. A copy for this block takes over state and flag and points back
        // through sindex.
        if (e->labelnum != block && e->shandlerflag) {
          semEXTNode_t* n = newEntry(env, block);
          n->sindex = e->lOffset;
          // The name's pointer is shared, not duplicated, so the string has to live as long as
          // both entries.
          n->exceptName = e->exceptName;
          memcpy(n->sqlstate, e->sqlstate, sizeof n->sqlstate);
          n->sflag = e->sflag;
          markHandler(n, kind);
          *pstExceptionTab = semInsertEx(n, *pstExceptionTab);
          e = n;
        } else {
          markHandler(e, kind);
        }
        append(e, semEX_BY_NAME);
        break;
      }
      case semSQLEXCEPTION:
      case semSQLWARNING:
      case semNOTFOUND: {
        // General conditions have no declaration to attach to, so an entry found in the same block
        // already means a second handler, and no shandlerflag test is needed.
        semEXTNode_t* e = semLookUpOther(cond[0], *pstExceptionTab);
        if (e && e->labelnum == block) semBareError(env, -422, "redeclaration of handler");
        semEXTNode_t* n = newEntry(env, block);
        n->sindex = e ? e->lOffset : -1;
        // Replaces the -1 from newEntry, which entries for a state or a name keep.
        n->sqlcode = cond[0];
        // What the routine blob matches: SQLWARNING and NOT FOUND are the
        // classes 01 and 02, SQLEXCEPTION every other class but 00.
        if (cond[0] == semSQLEXCEPTION)
          n->sflag = kAnyException;
        else
          setState(n, cond[0] == semSQLWARNING ? "01" : "02", 2);
        markHandler(n, kind);
        *pstExceptionTab = semInsertEx(n, *pstExceptionTab);
        append(n, kGeneralNode);
        break;
      }
      default:
        XCHECK(env, !"a handled condition of an unknown kind");
    }
  }
  // A handler without an action leaves word 3 of its node unset.
  if (rpRoot[1]) {
    XLONG* call = semChkCall(env, pstSemHdr, pcBase, rpRoot, pshFlag, Blobmgr, true);
    h[3] = semVirtualLink(env, Blobmgr, h, call);
  }
  // Emitted last, when the cells and the call are in the blob, because the size passed is what the
  // blob holds at this moment.
  semEmitSemanChunk(env, pstSemHdr, Blobmgr, mobVirtualSize(Blobmgr));
}

void semChkDiagDecl(envblock* envptr, SemanHdr* pstSemHdr, const char* pcBase, const XLONG* rpRoot,
                    semDiagVar** pstDiagVars) {
  envblock* env = envptr;
  const XLONG block = semCurrentBlock(pstSemHdr);
  const char* name = text(pcBase, rpRoot[1]);
  XCHECK(env, name != nullptr);
  // Names are compared without regard to case and only among valid areas of this block, so an
  // inner block may reuse an outer block's name.
  for (semDiagVar* d = *pstDiagVars; d; d = d->next)
    if (d->svalid && d->sscope == block && strcasecmp(d->var, name) == 0)
      semBareError(env, -411, "Redeclaration of diagnostic area");
  auto* d = static_cast<semDiagVar*>(hpAlloc(env, x_CallHeap, sizeof(semDiagVar)));
  memset(static_cast<void*>(d), 0, sizeof *d);
  d->var = copyText(env, name);
  d->svalid = 1;
  d->sscope = block;
  *pstDiagVars = semInsertDiagVar(d, *pstDiagVars);
}

void semChkDiagnos(envblock* envptr, SemanHdr* pstSemHdr, const char* pcBase, const XLONG* rpRoot, XLONG chunktype,
                   semDiagVar** pstDiagVars, XLONG* pshFlag, MOB Blobmgr) {
  envblock* env = envptr;
  const XLONG block = semCurrentBlock(pstSemHdr);
  // Word 1 links to the condition number's expression, word 2 counts the items and word 3 links to
  // the first item cell.
  XLONG* n = words(env, Blobmgr, 4);
  n[0] = chunktype;
  XLONG* prev = nullptr;
  for (const XLONG* i = node(pcBase, rpRoot[1]); i; i = node(pcBase, i[1])) {
    const char* area = text(pcBase, i[2]);
    if (!area || !semLookupDiagVar(area, *pstDiagVars)) semBareError(env, -412, "Diagnostics variable not declared.");
    const char* suffix = semGetInfoString(i[0]);
    XCHECK(env, suffix != nullptr);
    char name[300];
    // Area "d" with code 722 gives the variable "d.row_count". The buffer cuts a longer name at
    // 299 characters.
    snprintf(name, sizeof name, "%s.%s", area, suffix);
    semVSTNode_t* v = semLookUp(name, pstSemHdr->VarSymTab);
    // The first use creates the variable with the type from the item table. A later statement
    // reading the same item finds it by name and shares its lOffset.
    if (!v) {
      v = semFillinNode(env, name, semGetInfoType(i[0]), semVST_LOCAL, block);
      pstSemHdr->VarSymTab = semInsertVar(v, pstSemHdr->VarSymTab);
    }
    XLONG* c = words(env, Blobmgr, 3);
    c[0] = v->lOffset;
    c[2] = i[0];
    if (prev)
      prev[1] = semVirtualLink(env, Blobmgr, prev, c);
    else
      n[3] = semVirtualLink(env, Blobmgr, n, c);
    prev = c;
    ++n[2];
  }
  // Only the condition form names a condition by number, so for other chunk types word 1 stays
  // unset.
  if (chunktype == semTAG_GET_DIAGNOSTICS_CONDITION) {
    XLONG* number = node(pcBase, rpRoot[2]);
    XCHECK(env, number != nullptr);
    XLONG* e = semChkExpr(env, pstSemHdr, pcBase, number, pshFlag, Blobmgr);
    n[1] = semVirtualLink(env, Blobmgr, n, e);
  }
  semEmitSemanChunk(env, pstSemHdr, Blobmgr, mobVirtualSize(Blobmgr));
}
