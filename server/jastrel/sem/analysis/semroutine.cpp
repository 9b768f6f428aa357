// Routine body analysis: the driver over a routine's parse chunks, the
// statement dispatch, procedure and function headers, the expressions and
// SQL statements of a routine, and the "sem" and "vst" files.
#include "server/jastrel/sem/analysis/semroutine.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <vector>

#include "server/jastrel/cat/cat.h"
#include "server/jastrel/ddl/routine/prschunk.h"
#include "server/jastrel/sem/tree/semcompact.h"
#include "server/jastrel/sem/analysis/semexprint.h"
#include "server/jastrel/sem/tree/semswizzle.h"
#include "server/jastrel/sem/tree/semtags.h"
#include "server/jastrel/util/capblob.h"
#include "server/jastrel/util/corvane/corvane.h"
#include "server/jastrel/util/diagmng.h"
#include "server/jastrel/util/except.h"
#include "server/jastrel/util/xtrace.h"

namespace {

// Memory factor of the statement memory object: its first block holds the
// largest parse chunk this many times over.
constexpr int64_t xMemMult = 8;

constexpr int64_t kDiagRoutine = 8;
// Query numbers for catRunQuery. semChkHdr runs the two in this order for a parameter that carries
// an expression: the first stores the expression's bytes, the second is handed their size and id.
constexpr int64_t kBlobInsert = 2, kParmExpr = 4050;
constexpr int64_t kTraceErrors = 0x8000;
// Words of a routine's header node. semChkHdr also counts an expression header with it when it
// sizes a blob, so the two six-word layouts have to stay equal.
constexpr int64_t kHeaderWords = 6;

// Tags that semBldSemanChunk passes on to semBldRoutineStmt. A new routine statement needs its tag
// here, or it ends in the -213 of that function's default case.
bool isRoutineStatement(XLONG tag) {
  switch (tag) {
    case semTAG_IF:
    case semTAG_ELSEIF:
    case semTAG_LOOP:
    case semTAG_REPEAT:
    case semTAG_END_REPEAT:
    case semTAG_BEGIN:
    case semTAG_END:
    case semTAG_END_LOOP:
    case semTAG_FOR:
    case semTAG_END_FOR:
    case semTAG_LEAVE:
    case semTAG_RETURN:
    case semTAG_CASE:
    case semTAG_SET:
    case semTAG_DECLARE_VAR:
    case semTAG_PCALL:
    case semTAG_FETCH:
    case semTAG_OPEN:
    case semTAG_CLOSE:
    case semTAG_DECLARE_CURSOR:
    case semTAG_DECLARE_CONDITION:
    case semTAG_HANDLER:
    case semTAG_GET_DIAGNOSTICS:
    case semTAG_GET_DIAGNOSTICS_CONDITION:
    case semTAG_DECLARE_DIAGNOSTICS:
      return true;
    default:
      return false;
  }
}

XLONG* parseNode(const char* base, XLONG link) { return semRoutineNode(base, link); }
const char* parseText(const char* base, XLONG link) { return semRoutineText(base, link); }

// The value of a length, precision or scale constant of a type node.
int64_t constValue(const char* base, XLONG link) {
  const XLONG* c = parseNode(base, link);
  // A constant left out of the type counts as 0, which semRoutineType takes as "not given".
  if (!c) return 0;
  // The bytes read follow the constant's own type: two for SMALLINT, four otherwise. Reading four
  // from a SMALLINT would take in bytes that are not part of its value.
  if (c[semPCON_type] == smallintT) {
    int16_t v;
    memcpy(&v, &c[semPCON_value], sizeof v);
    return v;
  }
  int32_t v;
  memcpy(&v, &c[semPCON_value], sizeof v);
  return v;
}

}  // namespace

// Word 0 of the node is the type class; words 1 and 2 link to its constants, a length for the
// string types, precision and scale for decimalT. Classes without a case of their own are returned
// as they stand.
WdbDataType semRoutineType(envblock* env, const char* base, const XLONG* node) {
  XCHECK(env, node != nullptr);
  const auto cls = static_cast<WdbDataType>(node[0]);
  switch (cls) {
    case characterT:
    case varcharT:
      return semMakeString(cls, constValue(base, node[1]));
    case binaryT:
      return binaryT;
    case decimalT: {
      const int64_t p = constValue(base, node[1]), s = constValue(base, node[2]);
      // FLOAT(n) arrives as a decimal with its n in the scale position: FLOAT(24) gives p = 0, s =
      // 24 and becomes an approximate type. DECIMAL(7,2) gives p = 7, s = 2, and DECIMAL without
      // constants falls to the next line as DECIMAL(5,0).
      if (p == 0 && s != 0) return semMakeApprox(static_cast<int>(s));  // FLOAT(n)
      return semMakeDecimal(p ? static_cast<int>(p) : 5, static_cast<int>(s));
    }
    case 1:
      diagAddCond(env, SQLSTATE_NOT_SUPPORTED, 6, 0, nullptr, nullptr, 0,
                  "domain types of routine parameters are not supported");
      semBareError(env, -64, "domain types of routine parameters are not supported");
    default:
      return cls;
  }
}

namespace {

// Error tracing needs its bit in xTraceLevel, and either xSuppressTrace or PCI_Enabled turns it
// off again.
bool tracingErrors() { return (xTraceLevel & kTraceErrors) && !xSuppressTrace && !PCI_Enabled; }

}  // namespace

XLONG* semRoutineWords(envblock* env, MOB mob, int64_t n) {
  auto* w = static_cast<XLONG*>(mobAlloc(env, mob, n * 8));
  memset(w, 0, static_cast<size_t>(n * 8));
  return w;
}

XLONG* semRoutineNode(const char* base, XLONG link) {
  return link ? reinterpret_cast<XLONG*>(reinterpret_cast<intptr_t>(base) + link) : nullptr;
}
const char* semRoutineText(const char* base, XLONG link) {
  return reinterpret_cast<const char*>(semRoutineNode(base, link));
}

void semWriteMarker(envblock* env, SemanHdr* hdr, XLONG tag) {
  auto* w = static_cast<XLONG*>(mobAlloc(env, hdr->Mob, sizeof(XLONG)));
  *w = tag;
  // The chunk is cut from the start of the object, so the tag is what gets written only if nothing
  // was built in hdr->Mob since the last reset.
  semEmitSemanChunk(env, hdr, hdr->Mob, sizeof(XLONG));
}

void semClearStatementMemory(envblock* env, MOB mob) {
  mobReset(env, mob, 0);
  // This has to follow the reset: pcNextAvail then marks the start of the free space that the next
  // statement fills, and the clear runs from there to the end of the block.
  memset(mob->pcNextAvail, 0, static_cast<size_t>(mob->pcEndOfBlock - mob->pcNextAvail));
}

void semDescribeChunk(void* buffer, const prsChunkHdr* chunk, semTreeInfo* parse) {
  *parse = semTreeInfo{};
  // rpBase is the link value that stands for the buffer's first byte. With the buffer at 0x5000,
  // rpBase 0x1000 and rpRoot 0x1040, the base is 0x4000 and the root 0x5040, which is 0x40 into
  // the buffer. The base may thus lie outside the buffer and is only good for adding links to.
  const intptr_t base = reinterpret_cast<intptr_t>(buffer) - chunk->rpBase;
  parse->pcBase = reinterpret_cast<char*>(base);
  parse->ePtrType = semBasedPtr;
  parse->pcRoot = reinterpret_cast<char*>(base + chunk->rpRoot);
}

XLONG* semBuildExprHeader(envblock* envptr, MOB Blobmgr) {
  auto* h = static_cast<XLONG*>(mobAlloc(envptr, Blobmgr, semPSM_EXPR_Size * 8));
  memset(h, 0, semPSM_EXPR_Size * 8);
  h[semPSM_EXPR_tag] = semTAG_PSM_EXPR;
  return h;
}

void semEmitSemanChunk(envblock* envptr, SemanHdr* pstSemHdr, MOB Blobmgr, int64_t ulChunkSize) {
  // A size below the object's is normal: semChkHdr writes its 48 header bytes while parameter
  // expressions lie behind them. A size of 0 writes an empty chunk and skips the compaction.
  XCHECK(envptr, ulChunkSize >= 0 && ulChunkSize <= mobVirtualSize(Blobmgr));
  const void* bytes = ulChunkSize ? mobCompact(envptr, Blobmgr, 0) : nullptr;
  memWriteChunk(envptr, static_cast<CHUNK>(pstSemHdr->Chunkmgr), bytes, ulChunkSize);
}

XLONG* semProcessQuery(envblock* envptr, SemanHdr* pstSemHdr, semTreeInfo* pstParseTree,
                       semTreeInfo* pstSemanticTree) {
  MOB Mob = pstSemHdr->Mob;
  // Bytes already in the object, such as the node of an enclosing FOR or cursor declaration. The
  // root's expected place and the tree's size are both measured from here.
  const int64_t before = mobVirtualSize(Mob);
  pstSemanticTree->Mob = Mob;
  pstSemanticTree->ePtrType = semRelativePtr;
  pstSemanticTree->pcRoot = nullptr;
  pstSemanticTree->bRoutine = true;
  XLONG* q = semBuildIntermediateTree(envptr, pstParseTree, 3, nullptr, pstSemanticTree, pstSemHdr->VarSymTab);
  XCHECK(envptr, q != nullptr);
  // The root is the first node the statement built: the object's first
  // node, or the node after a FOR's or a cursor declaration's own.
  const RP at = mobVirtualAddr(envptr, Mob, pstSemanticTree->pcRoot);
  // The expected address is the old size rounded up to a multiple of 8: 48 stays 48, 50 becomes
  // 56.
  XCHECK(envptr, at == ((before + 7) & ~int64_t{7}));
  char* root = semCompactTree(envptr, pstSemanticTree->pcRoot, Mob);
  // Compaction has to leave the root where it was, since the statement's node is expected at the
  // place checked above.
  XCHECK(envptr, root == pstSemanticTree->pcRoot);
  // Taken after compaction, so that it covers what compaction added. It counts from the old end of
  // the object, so padding in front of the root is included.
  reinterpret_cast<XLONG*>(root)[semQUERY_TreeSize] = mobVirtualSize(Mob) - before;
  semSwizzleTree(envptr, root, Mob);
  return reinterpret_cast<XLONG*>(root);
}

namespace {

// One expression of a routine statement over the routine's variables: a
// plain check, or (pColumn) a value assigned to a variable of that
// descriptor. The header and its nodes end the object, compacted and
// swizzled; sReturnType takes the value's type.
XLONG* routineExpr(envblock* envptr, SemanHdr* pstSemHdr, const char* pcBase, XLONG* rpRoot, ddColumn* pColumn,
                   MOB Blobmgr, bool bCondition = false) {
  // Marks where this expression begins. Expressions may pile up in one object, as the parameter
  // expressions of semChkHdr do, and both the condition's size and the last compaction must leave
  // out what came before.
  const int64_t before = mobVirtualSize(Blobmgr);
  semExprInfo info{};
  info.pcCommonSpace = const_cast<char*>(pcBase);
  // A working stack in an object of its own, apart from Blobmgr, so partial results do not end up
  // in the chunk. The last step of the excTry below frees it, whether or not the analysis raised
  // an error.
  info.ResultStack = mobInstantiate(envptr, 120, 48, x_CallHeap);
  info.ePurpose = semRoutineExpr;
  info.envptr = envptr;
  info.Mob = Blobmgr;
  info.pVSL = pstSemHdr->VarSymTab;
  semResult_t result{};
  semExpansionScope expansion;
  excStatus_t st{};
  excTry(
      envptr->exceptions, st,
      [&] {
        if (pColumn) {
          result = *semProcessExpr(envptr, reinterpret_cast<char*>(rpRoot), &info, pColumn, nullptr);
          return;
        }
        // Post-order visits operands before the operator above them, so their results are already
        // on the stack when semCheckExpr reaches the operator.
        semWalkTree(envptr, reinterpret_cast<char*>(rpRoot), semEXPR2, semCheckExpr, &info, semPostOrder,
                    semBasedPtr, Blobmgr);
        // A complete walk leaves exactly one result. It is copied out by value because the stack
        // is freed before the result is used.
        XCHECK(envptr, mobVirtualSize(info.ResultStack) == sizeof(semResult_t));
        result = *semTopResult(&info, 0);
      },
      excNoHandler, [&](excStatus_t&) { mobFree(envptr, info.ResultStack, false); });
  // Callers read the type here right after the call, before another expression overwrites it.
  pstSemHdr->sReturnType = result.stype;
  XLONG* header = nullptr;
  if (bCondition) {
    header = static_cast<XLONG*>(mobAlloc(envptr, Blobmgr, semBOOL_EXPR_Size * 8));
    header[semBOOL_EXPR_tag] = semTAG_BOOL_EXPR;
    // A placeholder: the size is known only after compaction and is filled in below.
    header[semBOOL_EXPR_exprSize] = 0;
    header[semBOOL_EXPR_rpExpr] = semLinkWord(header, result.pcExpr, semRelativePtr, nullptr);
  } else {
    header = semWrapInPsmExpr(envptr, Blobmgr, &result);
  }
  char* image = semCompactExpression(envptr, reinterpret_cast<char*>(header), Blobmgr);
  // Kept as a virtual address because the final mobCompact may move the bytes, after which image
  // could no longer be used. The address is turned back into a pointer at the end.
  const RP at = mobVirtualAddr(envptr, Blobmgr, image);
  // Compaction copies a condition's operands, not its predicate nodes: its
  // size is all it built but the header.
  if (bCondition)
    reinterpret_cast<XLONG*>(image)[semBOOL_EXPR_exprSize] = mobVirtualSize(Blobmgr) - before - semBOOL_EXPR_Size * 8;
  semSwizzleExpression(envptr, image, Blobmgr);
  // Joins the header and its nodes into one contiguous run, which lets semChkHdr hand them to the
  // catalog as a single buffer.
  mobCompact(envptr, Blobmgr, before);
  return static_cast<XLONG*>(mobPtr(envptr, Blobmgr, at));
}

}  // namespace

XLONG* semChkExpr(envblock* envptr, SemanHdr* pstSemHdr, const char* pcBase, XLONG* rpRoot, XLONG* /*pshFlag*/,
                  MOB Blobmgr) {
  return routineExpr(envptr, pstSemHdr, pcBase, rpRoot, nullptr, Blobmgr);
}

XLONG* semChkCondition(envblock* envptr, SemanHdr* pstSemHdr, const char* pcBase, XLONG* rpRoot, XLONG* /*pshFlag*/,
                        MOB Blobmgr) {
  return routineExpr(envptr, pstSemHdr, pcBase, rpRoot, nullptr, Blobmgr, true);
}

XLONG* semChkAssignedExpr(envblock* envptr, SemanHdr* pstSemHdr, const char* pcBase, XLONG* rpRoot,
                          ddColumn* pColumn, MOB Blobmgr) {
  return routineExpr(envptr, pstSemHdr, pcBase, rpRoot, pColumn, Blobmgr);
}

// Routines are created where tables are: by the system manager, a DBA,
// the schema's owner, or a holder (the user or PUBLIC) of the schema's
// ALL privilege.
static bool mayCreateRoutineIn(envblock* env, const char* schema) {
  // Without an active transaction block there is no user to check; -1 stands for that and is
  // refused.
  const int64_t user = env->xactive ? env->xactive->userID : -1;
  if (user < 0) return false;
  if (env->xactive->supper || semIsDBAUser(env, user)) return true;
  char upper[129];
  snprintf(upper, sizeof upper, "%s", schema);
  // The schema is looked up by its upper-case name, so the spelling given in the statement does
  // not matter. An unknown schema gives no right to create.
  for (char* c = upper; *c; c++) *c = static_cast<char>(toupper(static_cast<unsigned char>(*c)));
  ddSchema* s = ddLookupSchemaByName(env, upper);
  if (!s) return false;
  // Both values are taken from the cached schema entry before it is unpinned; the entry must not
  // be read after that.
  const int64_t schemaId = s->lSchemaId;
  const bool owner = s->lAuthId == user;
  caUnpin(env, s, false);
  if (owner) return true;
  bool granted = false;
  // The caller's setting is put back in the last step of the excTry, so an error in the privilege
  // lookup cannot leave the session with system rights.
  const int64_t saved = env->sysman;
  excStatus_t st;
  excTry(
      env->exceptions, st,
      [&] {
        env->sysman = 1;  // the privilege rows are read with the system's rights
        // Id 0 is PUBLIC. Its row is tried first, then the user's own, and one row with the owner
        // bit is enough.
        for (int64_t who : {int64_t{0}, user}) {
          ddPriv* p = ddLookupPriv(env, semSchemaObj, who, schemaId, 0);
          if (!p) continue;
          granted = (p->lPrivMask & ddPRIV_OWNER) != 0;
          caUnpin(env, p, false);
          if (granted) break;
        }
      },
      excNoHandler, [&](excStatus_t&) { env->sysman = saved; });
  return granted;
}

// Root words: 1 is the name node, 2 the parameter chain, 3 the return type. Parameter words: 0
// goes unchanged to the symbol table and the catalog, 1 links the next parameter, 2 is the name, 3
// the type, 4 an optional expression. The caller must have set the routine's kind in *pshFlag and
// started a new symbol table, because both are used here.
void semChkHdr(envblock* envptr, SemanHdr* pstSemHdr, const char* pcBase, XLONG* rpRoot, XLONG chunktype,
               XLONG* pshFlag, MOB Blobmgr) {
  envblock* env = envptr;
  const XLONG* nameNode = parseNode(pcBase, rpRoot[1]);
  XCHECK(env, nameNode != nullptr);
  const char* name = parseText(pcBase, nameNode[0]);
  const char* given = parseText(pcBase, nameNode[1]);
  char schema[129];
  // A name without a schema takes the session's current SQLID, or an empty schema when there is no
  // active block.
  snprintf(schema, sizeof schema, "%s", given ? given : env->xactive ? env->xactive->achCurrentSqlid : "");
  if (!env->secuoff && !env->sysman && !mayCreateRoutineIn(env, schema)) {
    diagAddCond(env, SQLSTATE_BAD_PRIVILEGE, kDiagRoutine, 0, name, schema, 0, nullptr);
    semBareError(env, -91, "no routine create privilege");
  }
  // The header node comes first: its chunk is the object's first six words.
  auto* node = static_cast<XLONG*>(mobAlloc(env, Blobmgr, kHeaderWords * 8));
  memset(node, 0, kHeaderWords * 8);
  node[0] = chunktype;
  // A procedure has no return type and is registered with -1 in its place.
  const XLONG rtype = chunktype == semTAG_FUNCTION_DECL
                          ? static_cast<XLONG>(semRoutineType(env, pcBase, parseNode(pcBase, rpRoot[3])))
                          : -1;
  // The routine is registered before its parameters because their rows carry the id returned here.
  const int64_t id = Insert_Routine(env, name, schema, static_cast<WdbDataType>(rtype), *pshFlag);
  pstSemHdr->sRtype = rtype;
  node[1] = id;
  std::vector<XLONG*> parms;
  // Inserting at the front reverses the chain: links that run c, b, a give the order a, b, c, and
  // so the positions 1, 2, 3.
  for (XLONG* p = parseNode(pcBase, rpRoot[2]); p; p = parseNode(pcBase, p[1])) parms.insert(parms.begin(), p);
  int64_t position = 0;
  for (XLONG* p : parms) {
    ++position;
    const WdbDataType type = semRoutineType(env, pcBase, parseNode(pcBase, p[3]));
    semVSTNode_t* v = semFillinNode(env, parseText(pcBase, p[2]), type, p[0], 0);
    // Checked before the insertion, so a second parameter of the same name is reported as -411 and
    // does not enter the table.
    if (semChkRedecl(v, pstSemHdr->VarSymTab)) semBareError(env, -411, "redeclaration of var");
    pstSemHdr->VarSymTab = semInsertVar(v, pstSemHdr->VarSymTab);
    insert_parm(env, id, position, type, p[0]);
    if (!p[4]) continue;
    // The parameter and those before it are already in the symbol table, so the expression is
    // analysed with them visible; later parameters are not there yet. Its nodes go behind the
    // header node in the same object.
    XLONG* expr = semChkExpr(env, pstSemHdr, pcBase, parseNode(pcBase, p[4]), pshFlag, Blobmgr);
    semAssigntype(env, type, static_cast<WdbDataType>(pstSemHdr->sReturnType));
    // Header plus the nodes behind it: with 80 bytes of nodes the blob is 48 + 80 = 128 bytes.
    int64_t size = kHeaderWords * 8 + expr[semPSM_EXPR_exprSize];
    int64_t blobId = utlCorObid(env, "BLOBS", "SYSTEM");
    CapBlobData blob{size, reinterpret_cast<char*>(expr)};
    catRunQuery(env, kBlobInsert, 3, integerT, &blobId, 8, integerT, &size, 8, binaryT, &blob);
    int64_t rid = id, pos = position;
    // Routine id and position identify the parameter that receives the blob's size and id, so the
    // blob's id has to be obtained first.
    catRunQuery(env, kParmExpr, 4, integerT, &size, 8, integerT, &blobId, 8, integerT, &rid, 8, integerT, &pos, 8);
  }
  // Just the header node becomes the chunk. The parameter expressions behind it have gone to the
  // catalog and are dropped at the next reset.
  semEmitSemanChunk(env, pstSemHdr, Blobmgr, kHeaderWords * 8);
}

void semResolveRp(envblock* envptr, SemanHdr* pstSemHdr, MOB /*Blobmgr*/) {
  // Nothing in this analysis puts a call on the list.
  XCHECK(envptr, pstSemHdr->callhead == nullptr && pstSemHdr->bCall == 0);
}

int64_t semTrace(envblock* /*envptr*/, CHUNK /*Chunkmgr*/) { return 1; }

// Sends one parse chunk to the check for its root tag. The checks also run when bError is set, so
// that later errors in the routine are still found; the flag holds back the markers written here
// and is passed on to semBldRoutineStmt.
void semBldSemanChunk(envblock* envptr, CHUNK ParseChunkmgr, semTreeInfo* pstParseTree, SemanHdr* pstSemHdr,
                      semEXTNode_t** pstExceptTab, semDiagVar** pstDiagVars, XLONG* pshFlag,
                      semTreeInfo* pstSemanticTree, bool bError) {
  envblock* env = envptr;
  // A root link of 0 makes the root equal to the base, which means that the chunk has no tree.
  if (pstParseTree->pcRoot == pstParseTree->pcBase) semBareError(env, -10, "parse chunk is empty");
  auto* root = reinterpret_cast<XLONG*>(pstParseTree->pcRoot);
  const char* base = pstParseTree->pcBase;
  MOB Mob = pstSemHdr->Mob;
  pstSemHdr->pcOutBuf = static_cast<char*>(mobPtr(env, Mob, 0));
  const XLONG tag = root[0];
  switch (tag) {
    case semTAG_COMMIT:
    case semTAG_ROLLBACK:
      // Refused inside a FOR loop; elsewhere the two are written as one-word markers like ELSE and
      // END IF.
      if (*pshFlag & semRTN_IN_FOR) semBareError(env, -410, "commit,rollback can't come inside forloop");
      [[fallthrough]];
    case semTAG_ELSE:
    case semTAG_END_IF:
      if (!bError) semWriteMarker(env, pstSemHdr, tag);
      return;
    case semTAG_QUERY:
      // This cannot hold under this case label, so a bare query is stopped here. A SELECT with
      // INTO has a tag of its own and goes on to semProcessQuery.
      XCHECK(env, tag != semTAG_QUERY);
      [[fallthrough]];
    case semTAG_INSERT:
    case semTAG_UPDATE:
    case semTAG_DELETE:
    case semTAG_INSERT_SELECT:
    case semTAG_SELECT_INTO:
      semProcessQuery(env, pstSemHdr, pstParseTree, pstSemanticTree);
      semEmitSemanChunk(env, pstSemHdr, Mob, mobVirtualSize(Mob));
      return;
    case semTAG_TRIGGER:
      *pshFlag |= semRTN_TRIGGER;
      // The header of a trigger, procedure or function starts a new symbol table in place of the
      // one semSemanticChk set up, and it must do so before the header check inserts names.
      pstSemHdr->VarSymTab = semInitVST(env, 0);
      semChkTriggerHdr(env, pstSemHdr, base, root, tag, pshFlag, Mob);
      return;
    case semTAG_PROCEDURE:
      // Word 3 of the root is the return clause: forbidden for a procedure, required for a
      // function.
      if (root[3]) semBareError(env, -400, "no return allowed in procedure");
      *pshFlag |= semRTN_PROCEDURE;
      pstSemHdr->VarSymTab = semInitVST(env, 0);
      semChkHdr(env, pstSemHdr, base, root, tag, pshFlag, Mob);
      return;
    case semTAG_FUNCTION_DECL:
      if (!root[3]) semBareError(env, -401, "function must have return clause");
      // A function's table is started with its return type, where a procedure's and a trigger's
      // get 0.
      pstSemHdr->VarSymTab = semInitVST(env, semRoutineType(env, base, parseNode(base, root[3])));
      *pshFlag |= semRTN_FUNCTION;
      semChkHdr(env, pstSemHdr, base, root, tag, pshFlag, Mob);
      return;
    // Accepted without analysis, and no semantic chunk is written for it.
    case semTAG_SIGNAL:
      return;
    case semTAG_TRIGGER_STATE:
      // Valid only after a TRIGGER chunk of the same routine, which sets the flag; by then the
      // trigger must also have its id.
      if (!(*pshFlag & semRTN_TRIGGER)) semBareError(env, -20, "trigger state specified in non-trigger");
      XCHECK(env, pstSemHdr->TrigId != 0);
      return;
    default:
      if (isRoutineStatement(tag)) {
        semBldRoutineStmt(env, ParseChunkmgr, pstParseTree, pstSemHdr, pstExceptTab, pstDiagVars, pshFlag,
                          pstSemanticTree, bError);
        return;
      }
      semBareError(env, -213, "no case for this in semBldSemanChunk");
  }
}

// Turns the two linked lists into arrays indexed by lOffset and writes them to the "vst" file.
// Returns 1 on success; on failure it returns 213 and leaves -213 and the path in envptr.
int64_t semCreateVST(envblock* envptr, const char* acFileName, semVSTNode_t* VarSymTab_Link,
                     semEXTNode_t* ExceptTab_Link) {
  // The head's offset sizes the array, so the head must hold the highest one: offset 2 gives three
  // records. A head with stype 0 counts as an empty table.
  int64_t nVars = VarSymTab_Link && VarSymTab_Link->stype != 0 ? VarSymTab_Link->lOffset + 1 : 0;
  std::vector<semVST_t> vars(static_cast<size_t>(nVars));
  for (semVSTNode_t* v = VarSymTab_Link; v && nVars; v = v->next) {
    // An entry beyond the head's offset would land outside the array and is passed over.
    if (v->lOffset < 0 || v->lOffset >= nVars) continue;
    vars[static_cast<size_t>(v->lOffset)] = semVST_t{v->stype, v->sScope, v->lOffset};
  }
  int64_t nEx = ExceptTab_Link ? ExceptTab_Link->lOffset + 1 : 0;
  std::vector<semEXT_t> exs(static_cast<size_t>(nEx));
  for (semEXTNode_t* e = ExceptTab_Link; e; e = e->next) {
    if (e->lOffset < 0 || e->lOffset >= nEx) continue;
    semEXT_t& r = exs[static_cast<size_t>(e->lOffset)];
    r = semEXT_t{e->stype, e->sindex, e->lOffset, e->labelnum, {}, e->sflag};
    memcpy(r.sqlstate, e->sqlstate, 6);
  }
  char path[CHUNK_PATH_MAX];
  FILE* f = memOpenPrivateFile(envptr, acFileName, "vst", path, sizeof path);
  if (!f) {
    envptr->error = -213;
    // The error value keeps the path's start when the path is longer.
    snprintf(envptr->errvl1, sizeof envptr->errvl1, "%.*s", static_cast<int>(sizeof envptr->errvl1 - 1), path);
    return 213;
  }
  // File layout: the variable count, the variable records, the condition count, the condition
  // records. The structs are written as they lie in memory, so a change to semVST_t or semEXT_t
  // changes the file format.
  bool ok = fwrite(&nVars, sizeof nVars, 1, f) == 1 &&
            (vars.empty() || fwrite(vars.data(), sizeof(semVST_t), vars.size(), f) == vars.size()) &&
            fwrite(&nEx, sizeof nEx, 1, f) == 1 &&
            (exs.empty() || fwrite(exs.data(), sizeof(semEXT_t), exs.size(), f) == exs.size());
  // fclose stands first so that it runs even after a failed write, and its result counts because
  // buffered bytes may not reach the file until then.
  ok = fclose(f) == 0 && ok;
  if (!ok) {
    envptr->error = -213;
    // The error value keeps the path's start when the path is longer.
    snprintf(envptr->errvl1, sizeof envptr->errvl1, "%.*s", static_cast<int>(sizeof envptr->errvl1 - 1), path);
    return 213;
  }
  return 1;
}

// Reads the parse chunks in order, writes a semantic chunk source of the same name, and sets
// *pSemanticChunkmgr only when the whole routine went through. Symbol table, condition list,
// diagnostics list and flags live across all statements; the statement memory is emptied after
// each one.
int64_t semSemanticChk(envblock* envptr, CHUNK ParseChunkmgr, CHUNK* pSemanticChunkmgr) {
  envblock* env = envptr;
  *pSemanticChunkmgr = nullptr;
  char name[9];
  snprintf(name, sizeof name, "%s", memGetName(ParseChunkmgr));
  const int64_t largest = memGetMaxChunkSize(ParseChunkmgr);
  memBeginReadingChunks(env, ParseChunkmgr);
  CHUNK sem = memCreateChunkSource(env, name, "sem", 0);
  SemanHdr hdr{};
  hdr.Chunkmgr = sem;
  hdr.Mob = nullptr;
  semEXTNode_t* exceptTab = nullptr;
  semDiagVar* diagVars = nullptr;
  XLONG flags = 0;
  bool failed = false;
  excStatus_t outer{};
  excTry(
      env->exceptions, outer,
      [&] {
        int64_t zero = 0;
        // Reserves the first chunk for the block count, which is not known until all statements
        // are analysed. Its id is kept so that it can be rewritten in place.
        const CHUNKID countAt = memWriteChunk(env, sem, &zero, sizeof zero);
        // A largest chunk of 500 bytes gives a first block of 4000. The 1 guards against a
        // zero-sized block when the source reports no chunk size.
        hdr.Mob = mobInstantiate(env, (largest > 0 ? largest : 1) * xMemMult, 200 * xMemMult, x_CallHeap);
        semClearStatementMemory(env, hdr.Mob);
        hdr.VarSymTab = semInitVST(env, 0);
        void* buffer = nullptr;
        prsChunkHdr* chunk = nullptr;
        while (prsReadChunk(env, ParseChunkmgr, &buffer, &chunk) == 1) {
          excStatus_t st{};
          // Each statement has its own excTry, so an error ends that statement and the loop goes
          // on with the next. Its last step clears the statement memory in either case.
          excTry(
              env->exceptions, st,
              [&] {
                semTreeInfo parse{};
                semDescribeChunk(buffer, chunk, &parse);
                hdr.pcInBuf = static_cast<char*>(buffer);
                semTreeInfo tree{};
                tree.Mob = hdr.Mob;
                tree.ePtrType = semRelativePtr;
                semBldSemanChunk(env, ParseChunkmgr, &parse, &hdr, &exceptTab, &diagVars, &flags, &tree, failed);
              },
              [&](excStatus_t& s) {
                // Conditions other than errors keep peType set, so they are not taken as handled
                // here.
                if (s.peType->eType != excERROR) return;
                failed = true;
                if (tracingErrors()) {
                  XTracePrintf(env, "PSM SEMANTIC ERROR ");
                  XTracePrintf(env, ": %s\n", s.peType->acMessage);
                  XTracePrintf(env, "\n");
                }
                // Marks the error as handled; the failed flag carries it to the end of the loop.
                s.peType = nullptr;
              },
              [&](excStatus_t&) { semClearStatementMemory(env, hdr.Mob); });
        }
        // One closing error stands for all statement errors. It is raised inside the outer excTry,
        // so the cleanup there sees it and destroys the partly written source.
        if (failed) {
          diagAddCond(env, SQLSTATE_ROUTINE_NOT_COMPILED, kDiagRoutine, 0, nullptr, nullptr, 0, nullptr);
          semBareError(env, -169, "Error: Unable to compile routine");
        }
        int64_t blocks = hdr.shNlabel;
        memRewriteChunk(env, sem, &blocks, sizeof blocks, countAt);
        memEndWritingChunks(env, sem);
        if (semCreateVST(env, name, hdr.VarSymTab, exceptTab) != 1)
          semBareError(env, -213, "can't open file");
      },
      excNoHandler,
      [&](excStatus_t& s) {
        // Mob is still null if the error came before it was created.
        if (hdr.Mob) mobFree(env, hdr.Mob, false);
        memEndReadingChunks(env, ParseChunkmgr);
        // A pending error means the semantic chunks are incomplete: they are destroyed and the
        // caller's pointer stays null.
        if (s.peType) {
          memDestroyChunkSource(env, sem);
          return;
        }
        *pSemanticChunkmgr = sem;
      });
  return 0;
}
