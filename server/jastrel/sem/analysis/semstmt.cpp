// Routine statements: blocks and labels, loops, IF, CASE, RETURN, SET,
// variable and cursor declarations, FOR, OPEN, CLOSE, FETCH and CALL. Each
// check builds its chunk in the statement memory object from the object's
// start; links between the nodes a check builds are distances in the
// object's virtual space, since an expression or a query may have moved the
// object's tail into a block of its own.
#include <strings.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "server/jastrel/sem/analysis/semexprint.h"
#include "server/jastrel/sem/analysis/semroutine.h"
#include "server/jastrel/sem/tree/semtags.h"
#include "server/jastrel/sem/tree/semtype.h"
#include "server/jastrel/util/diagmng.h"
#include "server/jastrel/util/except.h"

namespace {

constexpr XLONG kArgExpr = 2127;
constexpr XLONG kInputModes = 0x2AA;  // any bit: a variable SET may assign
constexpr int64_t kCursorObject = 3;

XLONG* node(const char* base, XLONG link) { return semRoutineNode(base, link); }
const char* text(const char* base, XLONG link) { return semRoutineText(base, link); }

XLONG* words(envblock* env, MOB mob, int64_t n) { return semRoutineWords(env, mob, n); }

// The whole object goes out as one chunk, from address 0 to its virtual size. Whatever an earlier
// statement left in it would go out too, which is why each check has to start from a cleared
// object.
void emitAll(envblock* env, SemanHdr* hdr) { semEmitSemanChunk(env, hdr, hdr->Mob, mobVirtualSize(hdr->Mob)); }

[[noreturn]] void cursorError(envblock* env, const char* sqlstate, int64_t code, const char* message) {
  diagAddCond(env, sqlstate, kCursorObject, 0, nullptr, nullptr, 0, nullptr);
  semBareError(env, code, message);
}

// A host-variable node's name: "name" or "name.subfield".
void hostVarName(const char* base, const XLONG* hv, char* out, size_t room) {
  // FOR declares its columns under names such as r.total, so joining the two parts with a dot here
  // is what lets a reference to r.total find its variable.
  const char* name = text(base, hv[semHOSTVAR_rpszName]);
  const char* sub = text(base, hv[semHOSTVAR_rpszSubfield]);
  if (sub)
    snprintf(out, room, "%s.%s", name ? name : "", sub);
  else
    snprintf(out, room, "%s", name ? name : "");
}

// A parse list (next in word 1) in source order: the grammar pushes each
// element at the head.
std::vector<XLONG*> sourceOrder(const char* base, XLONG first) {
  // The vector holds pointers into the parse chunk itself, so it is good only as long as that
  // chunk's buffer. For FETCH ... INTO a, b, c the list runs c, b, a and the result is a, b, c.
  std::vector<XLONG*> v;
  for (XLONG* n = node(base, first); n; n = node(base, n[1])) v.push_back(n);
  return {v.rbegin(), v.rend()};
}

// Redeclaration is tested before the insert, and the table head must be replaced with what
// semInsertVar returns. The block number stored in the node is the one closeBlock later passes on
// to end the variable's scope.
semVSTNode_t* declareVar(envblock* env, SemanHdr* hdr, const char* name, XLONG type, XLONG block) {
  semVSTNode_t* v = semFillinNode(env, name, type, semVST_LOCAL, block);
  if (semChkRedecl(v, hdr->VarSymTab)) semBareError(env, -411, "redeclaration of var");
  hdr->VarSymTab = semInsertVar(v, hdr->VarSymTab);
  return v;
}

// ---- Blocks --------------------------------------------------------------------

XLONG openBlock(envblock* env, SemanHdr* hdr, const char* label) {
  if (label && semlookupStack(hdr, label)) semBareError(env, -402, "same label name used again");
  // Numbers come from a counter that is not lowered when a block closes, so a later block gets a
  // new number even if it takes over the label of a closed one.
  const XLONG n = hdr->shNlabel++;
  // An unlabelled block is pushed as a single blank. An END that names a label therefore fails on
  // it in closeBlock, while a plain END skips the comparison.
  pushLabel(env, hdr, label ? label : " ", n);
  return n;
}

// Pops the block's label and ends its scope; returns its number. With no
// block open there is nothing the name could match.
XLONG closeBlock(envblock* env, SemanHdr* hdr, const char* name, semEXTNode_t* ex, semDiagVar* diag) {
  label_node* top = popLabel(hdr);
  if (!top) semBareError(env, -403, "label name mismatch");
  if (name && strcasecmp(name, top->label) != 0) semBareError(env, -403, "label name mismatch");
  semInvalidateLocal(top->soffset, hdr->VarSymTab, ex, diag);
  return top->soffset;
}

// With bError set nothing is written, yet for BEGIN and END the caller has already run openBlock
// or closeBlock to get the number, so the label stack stays in step with the source after an
// error.
void writeBlockNode(envblock* env, SemanHdr* hdr, XLONG tag, XLONG number, bool bError) {
  if (bError) return;
  XLONG* w = words(env, hdr->Mob, 2);
  w[0] = tag;
  w[1] = number;
  emitAll(env, hdr);
}

// ---- Conditions and expressions ----------------------------------------------------

// The condition's header, linked from holder[word].
void conditionInto(envblock* env, SemanHdr* hdr, const char* base, XLONG* cond, XLONG* pshFlag, XLONG* holder,
                   XLONG word) {
  XLONG* ch = semChkCondition(env, hdr, base, cond, pshFlag, hdr->Mob);
  holder[word] = semVirtualLink(env, hdr->Mob, holder, ch);
}

void semChkIfLoop(envblock* env, SemanHdr* hdr, const char* base, const XLONG* root, XLONG tag, XLONG* pshFlag) {
  XLONG* n = words(env, hdr->Mob, 2);
  n[0] = tag;
  XLONG* cond = node(base, root[1]);
  // LOOP and WHILE share the tag: only a LOOP comes without a condition.
  if (!cond && tag != semTAG_LOOP) semBareError(env, -413, "empty boolean clause");
  if (cond) conditionInto(env, hdr, base, cond, pshFlag, n, 1);
  emitAll(env, hdr);
}

// The offset is the number of the block that END REPEAT has just closed. The condition is still
// checked when bError is set, so its own errors come out; only the chunk is held back.
void semChkRepeat(envblock* env, SemanHdr* hdr, const char* base, const XLONG* root, XLONG* pshFlag,
                  XLONG offset, bool bError) {
  XLONG* cond = node(base, root[2]);
  if (!cond) semBareError(env, -413, "empty boolean clause");
  XLONG* n = words(env, hdr->Mob, 3);
  n[0] = semTAG_END_REPEAT;
  n[1] = offset;
  conditionInto(env, hdr, base, cond, pshFlag, n, 2);
  if (!bError) emitAll(env, hdr);
}

// RETURN, CASE, WHEN: the tag and the value's expression header.
XLONG* semChkCaseRtrn(envblock* env, SemanHdr* hdr, const char* base, const XLONG* root, XLONG tag, XLONG* pshFlag) {
  XLONG* n = words(env, hdr->Mob, 2);
  n[0] = tag;
  if (XLONG* value = node(base, root[1])) {
    // Besides the header it returns, semChkExpr leaves the value's type in hdr->sReturnType, where
    // the callers read it: RETURN to compare with the function's type, CASE for its operand and
    // WHEN for its value.
    XLONG* e = semChkExpr(env, hdr, base, value, pshFlag, hdr->Mob);
    n[1] = semVirtualLink(env, hdr->Mob, n, e);
  }
  return n;
}

void semChkReturn(envblock* env, SemanHdr* hdr, const char* base, const XLONG* root, XLONG* pshFlag, bool bError) {
  if ((*pshFlag & semRTN_PROCEDURE) && root[1]) semBareError(env, -400, "procedure can't return value by return clause");
  semChkCaseRtrn(env, hdr, base, root, semTAG_RETURN, pshFlag);
  if (!bError) emitAll(env, hdr);
  if ((*pshFlag & semRTN_FUNCTION) && hdr->sRtype != hdr->sReturnType) semBareError(env, -11, "return type doesn't match");
}

// The CASE statement reads its own WHEN, ELSE and END CASE chunks; any other
// chunk up to its END CASE is a statement of its own.
void semChkCaseStmt(envblock* env, CHUNK src, SemanHdr* hdr, const char* base, const XLONG* root,
                    semEXTNode_t** ex, semDiagVar** diag, XLONG* pshFlag, bool bError) {
  // A CASE inside a CASE is read one level down on the thread's stack.
  excCheckDepth(env);
  semChkCaseRtrn(env, hdr, base, root, semTAG_CASE, pshFlag);
  // The operand's type has to be saved now, because the WHEN values and any nested statement with
  // an expression overwrite sReturnType.
  const auto operand = static_cast<WdbDataType>(hdr->sReturnType);
  if (!bError) emitAll(env, hdr);
  void* buffer = nullptr;
  prsChunkHdr* chunk = nullptr;
  for (;;) {
    // Each chunk is built from the object's start, so the previous one must be cleared first. The
    // output pointer is fetched again on every round, after the clearing.
    semClearStatementMemory(env, hdr->Mob);
    if (prsReadChunk(env, src, &buffer, &chunk) != 1) return;
    hdr->pcInBuf = static_cast<char*>(buffer);
    semTreeInfo parse{};
    semDescribeChunk(buffer, chunk, &parse);
    if (parse.pcRoot == parse.pcBase) semBareError(env, -10, "parse chunk is empty");
    const auto* r = reinterpret_cast<const XLONG*>(parse.pcRoot);
    hdr->pcOutBuf = static_cast<char*>(mobPtr(env, hdr->Mob, 0));
    switch (r[0]) {
      case semTAG_WHEN: {
        XLONG* n = semChkCaseRtrn(env, hdr, parse.pcBase, r, semTAG_WHEN, pshFlag);
        if (n[1]) {
          XLONG* e = static_cast<XLONG*>(mobPtr(env, hdr->Mob, mobVirtualAddr(env, hdr->Mob, n) + n[1]));
          // The WHEN value is given the type in which it is to be compared with the operand. If a
          // varchar operand would be compared as character, the operand's own varchar type is used
          // instead.
          WdbDataType t = semGetComparisonType(env, operand, static_cast<WdbDataType>(hdr->sReturnType));
          if (TypeType(operand) == varcharT && TypeType(t) == characterT) t = operand;
          e[semPSM_EXPR_dataType] = t;
        }
        if (!bError) emitAll(env, hdr);
        break;
      }
      case semTAG_CASE_ELSE:
        if (!bError) semWriteMarker(env, hdr, semTAG_CASE_ELSE);
        break;
      case semTAG_END_CASE:
        if (!bError) semWriteMarker(env, hdr, semTAG_END_CASE);
        semClearStatementMemory(env, hdr->Mob);
        return;
      default: {
        semTreeInfo tree{};
        tree.Mob = hdr->Mob;
        tree.ePtrType = semRelativePtr;
        // A nested CASE comes back to semChkCaseStmt from here and reads on from the same src up
        // to its own END CASE, so an END CASE met in this loop belongs to this level.
        semBldSemanChunk(env, src, &parse, hdr, ex, diag, pshFlag, &tree, bError);
      }
    }
  }
}

// ---- Assignments and declarations ----------------------------------------------------

void semChkSetExpr(envblock* env, SemanHdr* hdr, const char* base, const XLONG* root) {
  const XLONG* target = node(base, root[1]);
  XCHECK(env, target != nullptr);
  char name[300];
  const char* qual = text(base, target[1]);
  if (qual)
    snprintf(name, sizeof name, "%s.%s", qual, text(base, target[0]));
  else
    snprintf(name, sizeof name, "%s", text(base, target[0]));
  semVSTNode_t* v = semLookUp(name, hdr->VarSymTab);
  if (!v) semBareError(env, -412, "undeclared variable name");
  if (!(v->smode & kInputModes)) semBareError(env, -431, "declared as input parm");
  ++v->busage;
  MOB mob = hdr->Mob;
  XLONG* n = words(env, mob, 3);
  n[0] = semTAG_SET;
  // The target is reached in two steps, from the SET node to the semTAG_PVAR node to the symbol,
  // and the value hangs from word 2. Each link is relative to the node that holds it, not to the
  // object's start.
  XLONG* pv = words(env, mob, 2);
  pv[0] = semTAG_PVAR;
  semVarNode_t* vn = semBldSymbol(env, v, mob);
  pv[1] = semVirtualLink(env, mob, pv, vn);
  n[1] = semVirtualLink(env, mob, n, pv);
  XLONG* e = semChkAssignedExpr(env, hdr, base, node(base, root[2]), v->pTypeDesc, mob);
  e[semPSM_EXPR_dataType] = v->stype;
  e[semPSM_EXPR_rpBase] = semPSM_EXPR_Size * 8;
  n[2] = semVirtualLink(env, mob, n, e);
  emitAll(env, hdr);
}

void semChkVardec(envblock* env, SemanHdr* hdr, const char* base, const XLONG* root, XLONG* pshFlag) {
  const XLONG block = semCurrentBlock(hdr);
  const WdbDataType type = semRoutineType(env, base, node(base, root[2]));
  MOB mob = hdr->Mob;
  XLONG* n = words(env, mob, 3);
  n[0] = semTAG_DECLARE_VAR;
  XLONG* def = node(base, root[3]);
  // The grammar wraps the value in its DEFAULT clause's node.
  if (def && def[0] == semTAG_DEFAULT_CLAUSE) def = node(base, def[2]);
  // Without a DEFAULT the variables start as NULL, as DEFAULT NULL writes
  // them: the routine's memory holds what an earlier call left.
  XLONG nullDefault[2] = {semTAG_NULL_CONSTANT, 0};
  const bool none = !def;
  // One expression serves the whole name list: DECLARE a, b INTEGER DEFAULT 0 gives one value and
  // two offset nodes chained from word 1. It is analysed before the names are declared, so a
  // DEFAULT cannot refer to the variables of its own statement.
  XLONG* e = semChkExpr(env, hdr, base, none ? nullDefault : def, pshFlag, mob);
  if (none)
    e[semPSM_EXPR_dataType] = type;  // a NULL of the variable's own type
  else
    semAssigntype(env, type, static_cast<WdbDataType>(hdr->sReturnType));
  n[2] = semVirtualLink(env, mob, n, e);
  XLONG* prev = nullptr;
  for (XLONG* name = node(base, root[1]); name; name = node(base, name[1])) {
    semVSTNode_t* v = declareVar(env, hdr, text(base, name[semHOSTVAR_rpszName]), type, block);
    XLONG* d = words(env, mob, 2);
    d[0] = v->lOffset;
    if (prev)
      prev[1] = semVirtualLink(env, mob, prev, d);
    else
      n[1] = semVirtualLink(env, mob, n, d);
    prev = d;
  }
  emitAll(env, hdr);
}

// ---- Cursors and FOR ----------------------------------------------------------------

// The query under a FOR or a cursor declaration, analysed after the node
// that links it; returns its root's virtual address.
RP routineQuery(envblock* env, SemanHdr* hdr, semTreeInfo* parseTree, XLONG* query, semTreeInfo* semTree) {
  semTreeInfo parse = *parseTree;
  parse.pcRoot = reinterpret_cast<char*>(query);
  parse.psnProjNames = nullptr;
  XLONG* q = semProcessQuery(env, hdr, &parse, semTree);
  // An address is returned and not a pointer, since the compaction in at() may move the nodes.
  return mobVirtualAddr(env, hdr->Mob, q);
}

// The object made one block: what the query built is read through its links.
XLONG* at(envblock* env, MOB mob, RP rp) {
  // Pointers taken before this call must be treated as stale: compaction may move the nodes, while
  // virtual addresses keep their value.
  mobCompact(env, mob, 0);
  return static_cast<XLONG*>(mobPtr(env, mob, rp));
}

void semChkDeclCsr(envblock* env, SemanHdr* hdr, const char* base, const XLONG* root, XLONG* pshFlag,
                   semTreeInfo* parseTree, semTreeInfo* semTree) {
  if (*pshFlag & semRTN_IN_FOR) cursorError(env, SQLSTATE_DECLARE_IN_FOR, -404, "can't declare cursor inside forloop");
  semVSTNode_t* c = declareVar(env, hdr, text(base, root[1]), cursorT, semCurrentBlock(hdr));
  MOB mob = hdr->Mob;
  XLONG* n = words(env, mob, 4);
  n[0] = semTAG_DECLARE_CURSOR;
  n[1] = c->lOffset;
  n[2] = root[2] ? 1 : 0;
  const RP q = routineQuery(env, hdr, parseTree, node(base, root[3]), semTree);
  // The statement node is the first thing built and so lies at address 0. That makes q, the
  // query's own address, also its distance from this node, and it can be stored as the link
  // unchanged.
  n = at(env, mob, 0);
  n[3] = q;
  // The number of projected columns is kept on the cursor so that semChkFetch can refuse an INTO
  // list of another length.
  c->sdegree = at(env, mob, q)[semQUERY_nProjFields];
  *pshFlag |= semRTN_CURSOR;
  emitAll(env, hdr);
}

void semChkForloop(envblock* env, SemanHdr* hdr, const char* base, const XLONG* root, XLONG* pshFlag,
                   semTreeInfo* parseTree, semTreeInfo* semTree) {
  // The loop's block is opened first, so the row variable, the optional cursor and the column
  // variables all belong to it and go out of scope at END FOR.
  const XLONG block = openBlock(env, hdr, text(base, root[4]));
  const XLONG* loopName = node(base, root[1]);
  XCHECK(env, loopName != nullptr);
  char loop[260];
  hostVarName(base, loopName, loop, sizeof loop);
  declareVar(env, hdr, loop, rowT, block);
  MOB mob = hdr->Mob;
  XLONG* n = words(env, mob, 6);
  n[0] = semTAG_FOR;
  n[4] = -1;
  semVSTNode_t* cursor = nullptr;
  if (const char* cname = text(base, root[3])) {
    cursor = declareVar(env, hdr, cname, cursorT, block);
    n[1] = cursor->lOffset;
  }
  const RP q = routineQuery(env, hdr, parseTree, node(base, root[2]), semTree);
  const XLONG* query = at(env, mob, q);
  const XLONG nCols = query[semQUERY_nProjFields];
  if (cursor) cursor->sdegree = nCols;
  // The headings and types first: the column nodes grow the object.
  struct Col {
    std::string name;
    XLONG type;
  };
  std::vector<Col> cols;
  for (const XLONG* p = semLinked(query, semQUERY_rpProj); p; p = semLinked(p, semPROJNODE_next)) {
    const auto* heading = reinterpret_cast<const char*>(semLinked(p, semPROJNODE_rpszHeading));
    cols.push_back({std::string(loop) + "." + (heading ? heading : ""), p[semPROJNODE_type]});
  }
  RP prev = 0;
  XLONG count = 0;
  for (const Col& col : cols) {
    // Each column becomes a variable of the loop's block: FOR r over columns id and total declares
    // r.id and r.total after r itself.
    semVSTNode_t* v = declareVar(env, hdr, col.name.c_str(), col.type, block);
    XLONG* c = words(env, mob, 2);
    c[0] = v->lOffset;
    const RP here = mobVirtualAddr(env, mob, c);
    // The previous node is fetched anew each round because growing the object may have moved it. A
    // prev of 0 stands for the FOR node at address 0, whose word 2 heads the list; with column
    // nodes at 200 and 216 the links are 200 in the FOR node and 16 in the first column.
    XLONG* holder = static_cast<XLONG*>(mobPtr(env, mob, prev));
    holder[prev ? 1 : 2] = here - prev;
    prev = here;
    ++count;
  }
  // The n from before the query is stale by now, so the node is read again at address 0.
  n = static_cast<XLONG*>(mobPtr(env, mob, 0));
  n[3] = q;
  n[4] = count;
  emitAll(env, hdr);
  *pshFlag |= semRTN_IN_FOR;
}

void semChkCsr(envblock* env, SemanHdr* hdr, const char* base, const XLONG* root, XLONG tag, XLONG* pshFlag) {
  if (*pshFlag & semRTN_IN_FOR) cursorError(env, SQLSTATE_OPEN_IN_FOR, -405, "can't close cursor inside forloop");
  if (!(*pshFlag & semRTN_CURSOR)) cursorError(env, SQLSTATE_CURSOR_NOT_DECLARED, -406, "cursor not declared");
  semVSTNode_t* c = semLookUp(text(base, root[1]), hdr->VarSymTab);
  if (!c) cursorError(env, SQLSTATE_CURSOR_NOT_DECLARED, -406, "undeclared cursor name");
  XLONG* n = words(env, hdr->Mob, 2);
  n[0] = tag;
  n[1] = c->lOffset;
  emitAll(env, hdr);
}

void semChkFetch(envblock* env, SemanHdr* hdr, const char* base, const XLONG* root, XLONG* pshFlag) {
  if (*pshFlag & semRTN_IN_FOR) cursorError(env, SQLSTATE_FETCH_IN_FOR, -407, "fetch can't come inside forloop");
  semVSTNode_t* c = semLookUp(text(base, root[1]), hdr->VarSymTab);
  if (!c) cursorError(env, SQLSTATE_CURSOR_NOT_DECLARED, -406, "undeclared cursor name");
  MOB mob = hdr->Mob;
  XLONG* n = words(env, mob, 6);
  n[0] = semTAG_FETCH;
  n[1] = c->lOffset;
  n[3] = semTAG_FETCH_NEXT;
  if (const XLONG* o = node(base, root[3])) {
    n[3] = o[0];
    if (o[0] == semTAG_FETCH_PRIOR || o[0] == semTAG_FETCH_ABSOLUTE) {
      const XLONG* value = node(base, o[1]);
      if (value && value[0] == semTAG_HOSTVAR) {
        char name[260];
        hostVarName(base, value, name, sizeof name);
        semVSTNode_t* v = semLookUp(name, hdr->VarSymTab);
        if (!v) semBareError(env, -412, "undeclared variable");
        n[5] = v->lOffset;
      } else {
        n[5] = value ? value[1] : 0;
      }
    }
  }
  XLONG* prev = nullptr;
  XLONG count = 0;
  // Targets are chained from word 2 in source order, which fixes the pairing of variables with the
  // cursor's columns by position.
  for (XLONG* t : sourceOrder(base, root[2])) {
    char name[260];
    hostVarName(base, t, name, sizeof name);
    semVSTNode_t* v = semLookUp(name, hdr->VarSymTab);
    if (!v) semBareError(env, -412, "undeclared variable");
    XLONG* tn = words(env, mob, 6);
    tn[0] = semTAG_INTO_VAR;
    tn[2] = v->lOffset;
    if (prev)
      prev[1] = semVirtualLink(env, mob, prev, tn);
    else
      n[2] = semVirtualLink(env, mob, n, tn);
    prev = tn;
    ++count;
  }
  n[4] = count;
  // The degree was fixed when the cursor was declared: a cursor over three columns takes exactly
  // three targets, and two or four raise the error.
  if (count != c->sdegree) semBareError(env, -419, "Mismatched variable list in cursor.");
  emitAll(env, hdr);
}

}  // namespace

// ---- Calls ---------------------------------------------------------------------------

XLONG* semChkCall(envblock* envptr, SemanHdr* pstSemHdr, const char* pcBase, const XLONG* rpRoot, XLONG* pshFlag,
                  MOB Blobmgr, bool bHandler) {
  envblock* env = envptr;
  const XLONG* nameNode = node(pcBase, rpRoot[1]);
  XCHECK(env, nameNode != nullptr);
  // The lookup upper-cases both names in place.
  char name[260], schema[260];
  snprintf(name, sizeof name, "%s", text(pcBase, nameNode[0]));
  const char* given = text(pcBase, nameNode[1]);
  snprintf(schema, sizeof schema, "%s", given ? given : env->xactive ? env->xactive->achCurrentSqlid : "");
  int64_t rtype = -1, nParms = 0;
  const int64_t rid = ddGetRoutineId(env, name, schema, &rtype, &nParms);
  const std::vector<XLONG*> args = sourceOrder(pcBase, rpRoot[2]);
  // The check also guards the loop below, where parms is indexed by argument position and stays
  // null for a routine without parameters.
  if (static_cast<int64_t>(args.size()) > nParms) semBareError(env, -415, "called with more args than defined");
  parm_t* parms = nullptr;
  if (nParms > 0) ddGetparmsByRid(env, rid, nParms, &parms);
  // The node records nParms and not the number of arguments given, as the defaults below fill the
  // list up to that count.
  XLONG* n = words(env, Blobmgr, 6);
  n[0] = semTAG_PCALL;
  n[1] = rid;
  n[2] = nParms;
  XLONG* prev = nullptr;
  // Every argument node keeps its next link in word 1, so given arguments and defaults form one
  // list headed by word 3 of the call.
  auto append = [&](XLONG* a) {
    if (prev)
      prev[1] = semVirtualLink(env, Blobmgr, prev, a);
    else
      n[3] = semVirtualLink(env, Blobmgr, n, a);
    prev = a;
  };
  for (size_t k = 0; k < args.size(); k++) {
    const parm_t& parm = parms[k];
    XLONG* expr = node(pcBase, args[k][0]);
    XCHECK(env, expr != nullptr);
    if (expr[0] == semTAG_HOSTVAR) {
      char var[260];
      hostVarName(pcBase, expr, var, sizeof var);
      semVSTNode_t* v = semLookUp(var, pstSemHdr->VarSymTab);
      if (!v) semBareError(env, -412, "undeclared variable name");
      // With equal types the variable's own offset is passed. On a mismatch control falls through
      // and the variable is treated as an expression, which gets the parameter's type once
      // semAssigntype has seen both.
      if (v->stype == parm.stype) {
        ++v->busage;
        XLONG* a = words(env, Blobmgr, 3);
        a[0] = semTAG_VAR_ARG;
        a[2] = v->lOffset;
        append(a);
        continue;
      }
    }
    XLONG* a = words(env, Blobmgr, 3);
    a[0] = kArgExpr;
    append(a);
    XLONG* e = semChkExpr(env, pstSemHdr, pcBase, expr, pshFlag, Blobmgr);
    semAssigntype(env, static_cast<WdbDataType>(parm.stype), static_cast<WdbDataType>(pstSemHdr->sReturnType));
    e[semPSM_EXPR_dataType] = parm.stype;
    a[2] = semVirtualLink(env, Blobmgr, a, e);
  }
  // With three parameters and one argument this loop runs for k = 1 and 2. Arguments match
  // parameters by position, so they can be left out only from the end of the list.
  for (int64_t k = static_cast<int64_t>(args.size()); k < nParms; k++) {
    const parm_t& parm = parms[k];
    if (parm.shSize == 0 || !parm.expr) semBareError(env, -416, "no default defined");
    XLONG* a = words(env, Blobmgr, 3);
    a[0] = kArgExpr;
    append(a);
    // A header over a copy of the stored default right behind it.
    XLONG* h = semBuildExprHeader(env, Blobmgr);
    h[semPSM_EXPR_dataType] = parm.stype;
    h[semPSM_EXPR_exprSize] = parm.shSize;
    // The stored default is copied as shSize bytes into the call's own object, so the finished
    // chunk does not depend on parms.
    void* copy = mobAlloc(env, Blobmgr, parm.shSize);
    memcpy(copy, parm.expr, static_cast<size_t>(parm.shSize));
    h[semPSM_EXPR_rpExpr] = semVirtualLink(env, Blobmgr, h, copy);
    a[2] = semVirtualLink(env, Blobmgr, a, h);
  }
  // With bHandler set nothing is emitted: the caller gets the node and goes on with the object
  // itself. It also finds the routine's type in word 4 and in sReturnType, as after an expression.
  if (!bHandler) {
    semEmitSemanChunk(env, pstSemHdr, Blobmgr, mobVirtualSize(Blobmgr));
    return n;
  }
  n[4] = rtype;
  pstSemHdr->sReturnType = rtype;
  return n;
}

// With no label open the answer is 0; otherwise it is the number of the innermost open block, the
// same value openBlock handed out.
XLONG semCurrentBlock(const SemanHdr* pstSemHdr) { return pstSemHdr->stackptr ? pstSemHdr->stackptr->soffset : 0; }

XLONG semVirtualLink(envblock* env, MOB mob, const void* from, const void* to) {
  // Zero stands for no link, so it cannot mean the holder itself. For from at 48 and to at 112 the
  // link is 64; a target placed before its holder gives a negative link.
  if (!to) return 0;
  return mobVirtualAddr(env, mob, to) - mobVirtualAddr(env, mob, from);
}

// ---- The dispatch ----------------------------------------------------------------------

void semBldRoutineStmt(envblock* envptr, CHUNK ParseChunkmgr, semTreeInfo* pstParseTree, SemanHdr* pstSemHdr,
                       semEXTNode_t** pstExceptTab, semDiagVar** pstDiagVars, XLONG* pshFlag,
                       semTreeInfo* pstSemanticTree, bool bError) {
  envblock* env = envptr;
  SemanHdr* hdr = pstSemHdr;
  const char* base = pstParseTree->pcBase;
  const auto* root = reinterpret_cast<const XLONG*>(pstParseTree->pcRoot);
  const XLONG tag = root[0];
  switch (tag) {
    case semTAG_BEGIN:
      writeBlockNode(env, hdr, semTAG_BEGIN, openBlock(env, hdr, text(base, root[1])), bError);
      return;
    case semTAG_LOOP:
      // Here the label sits in word 2, because word 1 holds the WHILE condition.
      openBlock(env, hdr, text(base, root[2]));
      semChkIfLoop(env, hdr, base, root, tag, pshFlag);
      return;
    case semTAG_REPEAT:
      openBlock(env, hdr, text(base, root[1]));
      if (!bError) semWriteMarker(env, hdr, semTAG_REPEAT);
      return;
    case semTAG_FOR:
      semChkForloop(env, hdr, base, root, pshFlag, pstParseTree, pstSemanticTree);
      return;
    case semTAG_END:
    case semTAG_END_LOOP:
    case semTAG_END_FOR: {
      const XLONG n = closeBlock(env, hdr, text(base, root[1]), *pstExceptTab, *pstDiagVars);
      if (tag == semTAG_END_FOR) *pshFlag &= ~semRTN_IN_FOR;
      writeBlockNode(env, hdr, tag, n, bError);
      return;
    }
    case semTAG_END_REPEAT:
      // The closeBlock argument is evaluated first, so the block is already closed when
      // semChkRepeat analyses the UNTIL condition.
      semChkRepeat(env, hdr, base, root, pshFlag,
                   closeBlock(env, hdr, text(base, root[1]), *pstExceptTab, *pstDiagVars), bError);
      return;
    case semTAG_LEAVE: {
      const char* label = text(base, root[1]);
      // LEAVE needs a label that is still open; the node carries the block's number, not the name.
      label_node* l = label ? semlookupStack(hdr, label) : nullptr;
      if (!l) semBareError(env, -409, "label not found");
      writeBlockNode(env, hdr, semTAG_LEAVE, l->soffset, bError);
      return;
    }
    case semTAG_IF:
    case semTAG_ELSEIF:
      semChkIfLoop(env, hdr, base, root, tag, pshFlag);
      return;
    case semTAG_RETURN:
      semChkReturn(env, hdr, base, root, pshFlag, bError);
      return;
    case semTAG_CASE:
      // CASE is the one statement here that is handed the chunk stream, since it reads the chunks
      // that follow up to its END CASE.
      semChkCaseStmt(env, ParseChunkmgr, hdr, base, root, pstExceptTab, pstDiagVars, pshFlag, bError);
      return;
    case semTAG_SET:
      semChkSetExpr(env, hdr, base, root);
      return;
    case semTAG_DECLARE_VAR:
      semChkVardec(env, hdr, base, root, pshFlag);
      return;
    case semTAG_PCALL:
      semChkCall(env, hdr, base, root, pshFlag, hdr->Mob, false);
      return;
    case semTAG_DECLARE_CURSOR:
      semChkDeclCsr(env, hdr, base, root, pshFlag, pstParseTree, pstSemanticTree);
      return;
    case semTAG_OPEN:
    case semTAG_CLOSE:
      semChkCsr(env, hdr, base, root, tag, pshFlag);
      return;
    case semTAG_FETCH:
      semChkFetch(env, hdr, base, root, pshFlag);
      return;
    case semTAG_DECLARE_CONDITION:
      semChkExcptDecl(env, hdr, base, root, pstExceptTab);
      return;
    case semTAG_HANDLER:
      semChkHndlrDecl(env, hdr, base, root, pstExceptTab, pshFlag, hdr->Mob);
      return;
    case semTAG_DECLARE_DIAGNOSTICS:
      semChkDiagDecl(env, hdr, base, root, pstDiagVars);
      return;
    case semTAG_GET_DIAGNOSTICS:
    case semTAG_GET_DIAGNOSTICS_CONDITION:
      semChkDiagnos(env, hdr, base, root, tag, pstDiagVars, pshFlag, hdr->Mob);
      return;
    default:
      semBareError(env, -213, "no case for this in semBldSemanChunk");
  }
}
