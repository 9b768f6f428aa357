// The compiler's driver, its statements and activation records, labels,
// resolution and the blob writer.
#include "server/jastrel/psm/psmcomp.h"

#include <fcntl.h>
#include <unistd.h>

#include <cinttypes>
#include <cstring>

#include "server/jastrel/dd/dd.h"
#include "server/jastrel/exec/qep/format/qepfmt.h"
#include "server/jastrel/opt/gen/genemit.h"
#include "server/jastrel/opt/opt.h"
#include "server/jastrel/opt/optrec.h"
#include "server/jastrel/sem/tree/semtags.h"
#include "server/jastrel/util/except.h"
#include "server/jastrel/util/heap.h"
#include "server/jastrel/util/xtrace.h"

namespace {

// Null selects optBuildAndStoreQep. psmSetQepBuilder replaces the pointer for the whole process,
// not for one compilation.
psmQepBuilder qep_builder = nullptr;

// Every plan of a routine is built through here, at compile time. The returned id goes into the
// QEP or cursor record as its first word.
int64_t buildQep(envblock* env, char* root) { return qep_builder ? qep_builder(env, root) : optBuildAndStoreQep(env, root); }

// Variables of the row and cursor types get no slot in the thread segment, see the loop in
// psmCodeGenerator.
constexpr int64_t kRowType = 0x6000000;
constexpr int64_t kCursorType = 0x7000000;
constexpr int64_t kEqual = 5;  // comparison code of CASE's PVCOMPV

// The caller must know that word i lies within the node, because nothing is checked here.
int64_t w(const char* node, int64_t i) { return rtnGetWord(node + RTN_WORD * i); }
// The node a link word of `node` names, or null for 0.
char* linked(char* node, int64_t i) {
  // Links are byte offsets from the start of the node that holds them, not from the chunk. A link
  // of 64 in a node at chunk offset 128 names chunk offset 192, so a list must be walked with each
  // element as the new base.
  const int64_t rel = w(node, i);
  return rel ? node + rel : nullptr;
}

bool tracing() { return !xSuppressTrace && (xTraceLevel & PSM_TRACE_MEMBERS); }
void chunkTrace(envblock* env, const char* label) {
  if (tracing()) XTracePrintf(env, "\nChunk Type: %s\n", label);
}

// ---- Tables ---------------------------------------------------------------------------

bool readAt(int fd, void* buf, int64_t n, int64_t off) {
  // pread may deliver fewer bytes than asked for, so the loop goes on until n is used up. End of
  // file before that counts as a failure, so a truncated table is never half accepted.
  auto* p = static_cast<char*>(buf);
  while (n > 0) {
    const ssize_t got = pread(fd, p, static_cast<size_t>(n), off);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    p += got;
    n -= got;
    off += got;
  }
  return true;
}

[[noreturn]] void vstFailed(envblock* env, const char* path) {
  // The error number and the path are set before the jump because control does not come back.
  // excTerminate stands behind excJump so that the function keeps its noreturn promise.
  env->error = -213;
  snprintf(env->errvl1, sizeof env->errvl1, "%.*s", static_cast<int>(sizeof env->errvl1 - 1), path);
  excJump(env->exceptions, excError(env, -213, "the routine's variable file cannot be read"));
  excTerminate(nullptr, nullptr);
}

// Reads both tables of the "vst" file into the compilation's memory.
void readTables(envblock* env, psmRoutine* r, const char* name) {
  char path[CHUNK_PATH_MAX];
  if (!memPrivateFilePath(env, name, "vst", path, sizeof path)) vstFailed(env, path);
  // O_NOFOLLOW makes the open fail when the last path component is a symbolic link, and O_CLOEXEC
  // keeps the descriptor out of programs started by exec.
  const int fd = open(path, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) vstFailed(env, path);
  // Both lambdas share ok and at. After a failure the remaining reads do nothing, which lets the
  // function close fd in one place before it raises.
  bool ok = true;
  int64_t at = 0;
  // Reads an entry count and bounds the table to 2^24 bytes, so that n * each cannot overflow in
  // words. With entries of 64 bytes, at most 262144 are accepted.
  auto count = [&](int64_t each) {
    unsigned char b[8];
    // The comma expression clears ok and returns 0, so the allocation that follows a failed count
    // stays at one entry.
    if (!readAt(fd, b, 8, at)) return ok = false, int64_t{0};
    at += 8;
    const int64_t n = rtnGetWord(reinterpret_cast<char*>(b));
    if (n < 0 || n > (int64_t{1} << 24) / each) return ok = false, int64_t{0};
    return n;
  };
  // Fills dst from the current file position and moves the position on. An empty table reads
  // nothing and is no error.
  auto words = [&](void* dst, int64_t n, int64_t each) {
    if (!ok || n == 0) return;
    auto* p = static_cast<char*>(dst);
    if (!readAt(fd, p, n * each, at)) {
      ok = false;
      return;
    }
    at += n * each;
    // Little-endian words in the file; the records are all words but the SQLSTATE.
    if constexpr (std::endian::native == std::endian::big)
      for (int64_t i = 0; i < n * each; i += 8)
        if (each != sizeof(semEXT_t) || i % each != offsetof(semEXT_t, sqlstate)) rtnPutWord(p + i, rtnGetWord(p + i));
  };
  r->nVariables = count(sizeof(semVST_t));
  // The one entry more than counted keeps the request above zero bytes when the table is empty.
  r->astVarSymTbl = static_cast<semVST_t*>(mobAlloc(env, r->Mob, (r->nVariables + 1) * sizeof(semVST_t)));
  words(r->astVarSymTbl, r->nVariables, sizeof(semVST_t));
  // The exception count follows directly behind the variable entries, so it can be read only when
  // these were read in full. Otherwise nExcepts keeps its initial value.
  if (ok) r->nExcepts = count(sizeof(semEXT_t));
  r->astExcepts = static_cast<semEXT_t*>(mobAlloc(env, r->Mob, (r->nExcepts + 1) * sizeof(semEXT_t)));
  words(r->astExcepts, r->nExcepts, sizeof(semEXT_t));
  close(fd);
  if (!ok) vstFailed(env, path);
}

// Bytes of the exception section: the count and each entry with a handler.
int64_t exceptSectSize(const psmRoutine* r) {
  // The code segment's start offset is derived from this size before any chunk is compiled. It
  // must match what writeBlob writes later, so no entry may gain, lose or change its stype in
  // between.
  int64_t n = RTN_WORD;
  for (int64_t i = 0; i < r->nExcepts; i++)
    if (r->astExcepts[i].stype) n += rtnExcEntrySize(r->astExcepts[i].stype);
  return n;
}

// The Id of table entry i in the blob: entries without a handler are left out.
int64_t blobExcId(const psmRoutine* r, int64_t i) {
  // Counts the entries with a handler before i. With stype values 1, 0, 2 the entries 0 and 2 get
  // the ids 0 and 1. Called with nExcepts it gives the number of entries in the blob, here 2.
  int64_t id = 0;
  for (int64_t k = 0; k < i; k++)
    if (r->astExcepts[k].stype) id++;
  return id;
}

// ---- Labels ---------------------------------------------------------------------------

psmLabel* getLabel(psmRoutine* r, int64_t n) {
  // Label numbers partly come from the chunks, so one out of range gives null and the callers
  // check it.
  if (n < 0 || n >= r->stLabels.sCount) return nullptr;
  psmLabelSection* s = r->stLabels.pstFirstSect;
  // Section k holds the numbers from k * psmLABELS_PER_SECTION on. This works because sections are
  // only appended at the end and never removed singly.
  for (int64_t k = n / psmLABELS_PER_SECTION; k > 0; k--) s = s->pstNext;
  return &s->pstLabInfo[n % psmLABELS_PER_SECTION];
}

// Sections live on the call heap and not in the Mob, so mobFree does not release them; freeLabels
// must.
void newSection(envblock* env, psmRoutine* r) {
  auto* s = static_cast<psmLabelSection*>(hpAlloc(env, x_CallHeap, sizeof(psmLabelSection)));
  s->pstNext = nullptr;
  s->pstLabInfo = static_cast<psmLabel*>(hpAlloc(env, x_CallHeap, psmLABELS_PER_SECTION * sizeof(psmLabel)));
  for (int64_t i = 0; i < psmLABELS_PER_SECTION; i++) s->pstLabInfo[i] = psmLabel{-1, 0, 0};
  if (r->stLabels.pstLastSect)
    r->stLabels.pstLastSect->pstNext = s;
  else
    r->stLabels.pstFirstSect = s;
  r->stLabels.pstLastSect = s;
}

int64_t newLabel(envblock* env, psmRoutine* r) {
  // The count is a multiple of the section size exactly when all sections are full, which includes
  // the very first label with a count of 0.
  if (r->stLabels.sCount % psmLABELS_PER_SECTION == 0) newSection(env, r);
  return r->stLabels.sCount++;
}

void freeLabels(envblock* env, psmRoutine* r) {
  for (psmLabelSection* s = r->stLabels.pstFirstSect; s;) {
    // The link is read before its section is freed.
    psmLabelSection* next = s->pstNext;
    hpFree(env, x_CallHeap, s->pstLabInfo);
    hpFree(env, x_CallHeap, s);
    s = next;
  }
  // The header is reset so that no pointer to a freed section remains.
  r->stLabels = psmLabelHdr{};
}

// The actions are or-ed into sState as bits. compileIf, compileCase and labelTarget ask for
// placement through psmLABEL_PLACED, so kPlace must stay the same bit as that constant.
constexpr int64_t kPlace = 1;
constexpr int64_t kRefer = 2;
// Label n (or a new one for -1) with the action's state bit; placing sets
// its offset to the current segment's next offset. Returns its number.
int64_t labelAction(envblock* env, psmRoutine* r, int64_t n, int64_t action) {
  // A label may be referred to before it is placed: the instruction keeps the number and
  // resolveSegment puts in the offset. Placing a label twice overwrites its offset, and then all
  // its references go to the later place.
  if (n == -1) n = newLabel(env, r);
  psmLabel* l = getLabel(r, n);
  XCHECK(env, l != nullptr);
  l->sState |= action;
  if (action == kPlace) {
    // The offset counts in the numbering of the current segment. The segment type is kept with it
    // because handler offsets start at 0 and labelTarget has to move them.
    l->lOffset = r->pstCurSeg->lNextOffset;
    l->sSegment = r->pstCurSeg->sSegmentType;
  }
  return n;
}

// ---- Emitters -------------------------------------------------------------------------

int64_t emit(envblock* env, psmRoutine* r, int64_t code, std::initializer_list<int64_t> ops) {
  // The instruction table gives the length including the code word. An operand list that does not
  // fit is caught here, before a reader of the blob could lose step with the instructions.
  const rtnInstrInfo* info = rtnInstr(code);
  XCHECK(env, info && static_cast<int64_t>(ops.size()) + 1 == info->Words);
  int64_t off = 0;
  utlSegMember* m = psmAppendMember(env, r->Mob, r->pstCurSeg, code, info->Words * RTN_WORD, &off);
  rtnPutWord(m->aData, code);
  int64_t i = 1;
  // Label operands are still label numbers and data operands still offsets within the data
  // segment. resolveSegment turns both into blob offsets.
  for (int64_t op : ops) rtnPutWord(m->aData + RTN_WORD * i++, op);
  return off;
}

// A data record of the given words.
int64_t emitRecord(envblock* env, psmRoutine* r, int64_t kind, const int64_t* words, int64_t n) {
  // Records go to the data segment whichever code segment is current, so handler bodies and the
  // main body share it. The returned offset is relative to that segment.
  int64_t off = 0;
  utlSegMember* m = psmAppendMember(env, r->Mob, &r->stData, kind, n * RTN_WORD, &off);
  for (int64_t i = 0; i < n; i++) rtnPutWord(m->aData + RTN_WORD * i, words[i]);
  return off;
}

// Each call takes a new slot, of type -1. That is also the type exprType reports for a node that
// is not a PSM_EXPR.
int64_t truthWord(envblock* env, psmRoutine* r) { return psmEmitVar(env, r->Mob, &r->stThread, -1); }

const semVST_t& var(envblock* env, psmRoutine* r, int64_t i) {
  // The index comes out of a chunk, so it is checked before it reaches the table.
  XCHECK(env, i >= 0 && i < r->nVariables);
  return r->astVarSymTbl[i];
}

// A value entry of variable i: slot size, thread offset, type.
void varEntry(envblock* env, psmRoutine* r, int64_t i, int64_t* out) {
  // The caller provides room for three words and moves on by three. The offset is copied, so the
  // variable must have its slot before any record names it.
  const semVST_t& v = var(env, r, i);
  out[0] = qepValueSlotSize(v.ltype);
  out[1] = v.lOffset;
  out[2] = v.ltype;
}

// The data offset of the stored tree of an expression node.
int64_t emitExprTree(envblock* env, psmRoutine* r, char* node) {
  int64_t size = 0;
  char* tree = node;
  switch (w(node, 0)) {
    case semTAG_PSM_EXPR:
      // The node is a fixed part of 48 bytes and a tail whose length is word 5. A tail of 16 gives
      // 64 bytes.
      size = w(node, 5) + 48;
      break;
    case semTAG_PVCOMPV:
      // Five words, the same layout that compileCase builds by hand in cmp.
      size = 40;
      break;
    default:  // a wrapper: word 1 the size, word 2 the tree
      size = w(node, 1);
      tree = linked(node, 2);
      XCHECK(env, tree != nullptr);
      break;
  }
  psmResolveInfo_t ri{};
  ri.Mob = r->Mob;
  ri.astVarSymTable = reinterpret_cast<char*>(r->astVarSymTbl);
  // The current segment is taken at the time of the call, so within a handler body the handler
  // segment is passed and not the main code.
  ri.pstCode = r->pstCurSeg;
  ri.pstData = &r->stData;
  ri.pstThread = &r->stThread;
  ri.bUseColIds = 0;
  ri.envptr = env;
  return expEmitExpr(env, tree, &ri, size);
}

// The SQL type of an expression node (a PSM_EXPR's word 1).
int64_t exprType(const char* node) { return w(node, 0) == semTAG_PSM_EXPR ? w(node, 1) : -1; }

void evalInto(envblock* env, psmRoutine* r, int64_t tag, char* expr, int64_t slot) {
  // The tree is stored first because the EVAL instruction carries its data offset.
  const int64_t tree = emitExprTree(env, r, expr);
  emit(env, r, rtnOP_EVAL, {tree, slot, tag});
}

// ---- Activation records ------------------------------------------------------------------

int64_t sqlRecord(envblock* env, psmRoutine* r, char* node) {
  const int64_t tag = w(node, 0);
  // compileChunk sends a bare QUERY here too, and this check does not accept it.
  XCHECK(env, tag != semTAG_QUERY);
  const int64_t plan = buildQep(env, node);
  const int64_t nIns = w(node, 11);
  // Word 9 is read as a number of targets for SELECT INTO alone. Other statements write an output
  // count of 0.
  const int64_t nOuts = tag == semTAG_SELECT_INTO ? w(node, 9) : 0;
  XCHECK(env, nIns >= 0 && nOuts >= 0);
  auto* rec = static_cast<int64_t*>(mobAlloc(env, r->Mob, rtnQepRecSize(nIns, nOuts)));
  int64_t k = 0;
  // The record is the plan id, a zero word, the input count with three words per input, then the
  // output count with three words per output. Two inputs and one output take 3 + 6 + 1 + 3 = 13
  // words.
  rec[k++] = plan;
  rec[k++] = 0;
  rec[k++] = nIns;
  char* hv = nIns ? linked(node, 10) : nullptr;
  XCHECK(env, nIns == 0 || hv != nullptr);
  // Inputs are an array of 24-byte entries with the variable index in word 1. The INTO targets
  // below are a linked list instead, with the next link in word 1 and the index in word 2.
  for (int64_t i = 0; i < nIns; i++, k += 3) varEntry(env, r, w(hv + 24 * i, 1), rec + k);
  rec[k++] = nOuts;
  char* into = nOuts ? linked(node, 7) : nullptr;
  XCHECK(env, nOuts == 0 || into != nullptr);
  for (int64_t i = 0; i < nOuts; i++, k += 3) {
    XCHECK(env, into != nullptr);
    varEntry(env, r, w(into, 2), rec + k);
    into = linked(into, 1);
  }
  return emitRecord(env, r, SEGMEM_RTN_QEP_REC, rec, k);
}

psmCrsInfo* declareCursor(envblock* env, psmRoutine* r, int64_t cursorVar, char* query) {
  // The plan is built once, at the declaration. The OPEN, FETCH and CLOSE records compiled later
  // repeat its id.
  XCHECK(env, query != nullptr);
  const int64_t plan = buildQep(env, query);
  const int64_t n = w(query, 11) > 0 ? w(query, 11) : 0;
  auto* c = static_cast<psmCrsInfo*>(hpAlloc(env, x_CallHeap, (n + 3) * RTN_WORD));
  c->QepId = plan;
  c->sNumVars = n;
  char* hv = n ? linked(query, 10) : nullptr;
  // Only the variable indexes are kept, because the chunk with the query is left behind when OPEN
  // comes. crsRecord looks up slots and types then.
  for (int64_t i = 0; i < n; i++) c->aVarIdx[i] = w(hv + 24 * i, 1);
  XCHECK(env, cursorVar >= 0 && cursorVar < r->nVariables);
  // Declaring the same cursor variable again frees the earlier information, so a returned pointer
  // is good only until then. Records already emitted hold copies and are not affected.
  if (r->apCursors[cursorVar]) hpFree(env, x_CallHeap, r->apCursors[cursorVar]);
  r->apCursors[cursorVar] = c;
  return c;
}

int64_t fetchOrientation(int64_t o) {
  // Any code not listed, including the 0 passed by the FOR operations, is treated like 2142.
  switch (o) {
    case 2142: return 0;
    case 2141: return 2;
    case 2140: return 3;
    case 2139: return 4;
    default: return 0;
  }
}

int64_t crsRecord(envblock* env, psmRoutine* r, const psmCrsInfo* c, int64_t op, int64_t orientation, char* into,
                  int64_t nInto) {
  XCHECK(env, c != nullptr);
  // OPEN carries the input variables of the declaration and FETCH its targets. All other
  // operations, those of FOR included, carry no variables.
  const int64_t n = op == rtnCRS_OPEN ? c->sNumVars : op == rtnCRS_FETCH ? nInto : 0;
  auto* rec = static_cast<int64_t*>(mobAlloc(env, r->Mob, rtnCrsRecSize(op, n)));
  int64_t k = 0;
  // The record is plan id, operation, the orientation if the operation has an operand, the count
  // and three words per variable. With an operand and two variables that is 2 + 1 + 1 + 6 = 10
  // words.
  rec[k++] = c->QepId;
  rec[k++] = op;
  if (rtnCrsHasOperand(op)) rec[k++] = fetchOrientation(orientation);
  rec[k++] = n;
  for (int64_t i = 0; i < n; i++, k += 3) {
    if (op == rtnCRS_OPEN) {
      varEntry(env, r, c->aVarIdx[i], rec + k);
    } else {
      XCHECK(env, into != nullptr);
      varEntry(env, r, w(into, 2), rec + k);
      into = linked(into, 1);
    }
  }
  return emitRecord(env, r, SEGMEM_RTN_CURSOR_REC, rec, k);
}

psmCrsInfo* cursorOf(envblock* env, psmRoutine* r, int64_t i) {
  // A null entry means that no declaration has been compiled yet, so the cursor's declaration must
  // come earlier in the chunk stream than its use.
  XCHECK(env, i >= 0 && i < r->nVariables && r->apCursors[i] != nullptr);
  return r->apCursors[i];
}

void crsop(envblock* env, psmRoutine* r, int64_t rec, int64_t result) { emit(env, r, rtnOP_CRSOP, {rec, result}); }

int64_t callRecord(envblock* env, psmRoutine* r, char* node) {
  const int64_t nArgs = w(node, 2);
  const int64_t resultType = w(node, 4);
  XCHECK(env, nArgs >= 0);
  // A result type of 0 means a call without result. Otherwise the result is counted as an entry
  // and comes before the arguments: two arguments and a result give n = 3 and 2 + 9 = 11 words.
  const int64_t n = nArgs + (resultType ? 1 : 0);
  auto* rec = static_cast<int64_t*>(mobAlloc(env, r->Mob, rtnCallRecSize(n)));
  int64_t k = 0;
  rec[k++] = w(node, 1);
  rec[k++] = n;
  if (resultType) {
    rec[k++] = qepValueSlotSize(resultType);
    rec[k++] = psmEmitVar(env, r->Mob, &r->stThread, resultType);
    rec[k++] = resultType;
  }
  char* arg = linked(node, 3);
  for (int64_t i = 0; i < nArgs; i++, k += 3) {
    XCHECK(env, arg != nullptr);
    if (w(arg, 0) == semTAG_VAR_ARG) {
      // A variable argument names the variable's own slot, with no EVAL and no copy.
      varEntry(env, r, w(arg, 2), rec + k);
    } else {
      char* expr = linked(arg, 2);
      XCHECK(env, expr != nullptr);
      const int64_t type = exprType(expr);
      // Any other argument is evaluated into a slot of its own. The EVAL is emitted while the
      // record is being built, so it runs before the CALL that compileChunk emits afterwards.
      const int64_t slot = psmEmitVar(env, r->Mob, &r->stThread, type);
      evalInto(env, r, rtnCALLPARAM, expr, slot);
      rec[k] = qepValueSlotSize(type);
      rec[k + 1] = slot;
      rec[k + 2] = type;
    }
    arg = linked(arg, 1);
  }
  return emitRecord(env, r, SEGMEM_RTN_CALL_REC, rec, k);
}

int64_t diagRecord(envblock* env, psmRoutine* r, char* node, int64_t form, int64_t condSlot) {
  const int64_t n = w(node, 2);
  XCHECK(env, n >= 0);
  auto* rec = static_cast<int64_t*>(mobAlloc(env, r->Mob, rtnDiagRecSize(form, n)));
  int64_t k = 0;
  // The condition form puts the slot of the condition number in front of the count. With two items
  // it takes 1 + 1 + 6 = 8 words, and the statement form 7.
  if (form == rtnCONDITION) rec[k++] = condSlot;
  rec[k++] = n;
  char* item = linked(node, 3);
  for (int64_t i = 0; i < n; i++) {
    XCHECK(env, item != nullptr);
    const semVST_t& v = var(env, r, w(item, 0));
    // The three words are offset, item and type. There is no slot size, unlike in the entries of
    // varEntry.
    rec[k++] = v.lOffset;
    rec[k++] = w(item, 2);
    rec[k++] = v.ltype;
    item = linked(item, 1);
  }
  return emitRecord(env, r, SEGMEM_RTN_EXPR_TREE, rec, k);
}

// ---- Statements -----------------------------------------------------------------------

struct Reader {
  // One Reader is passed by reference through the whole recursion, so after a nested statement buf
  // holds the last chunk that statement read. Anything needed from an earlier chunk must be taken
  // out before the next read.
  CHUNK src;
  char* buf = nullptr;
  int64_t size = 0;
  // The next chunk, or false at the stream's end.
  bool next(envblock* env) { return memReadChunk(env, src, &buf, &size) == 1; }
};

// Declared ahead because compound statements compile their bodies through it. The result is 0, or
// -1 when the stream ends within a statement.
int64_t compileChunk(envblock* env, Reader& in, psmRoutine* r, bool inLoop);

// Compiles the chunks up to the one of tag `close` (which stays in in.buf);
// false when the stream ends first.
bool bodyUntil(envblock* env, Reader& in, psmRoutine* r, int64_t close, bool inLoop) {
  for (;;) {
    if (!in.next(env)) return false;
    // Nested statements consume their own end chunks inside compileChunk, so a closing tag seen
    // here belongs to this level.
    if (w(in.buf, 0) == close) return true;
    if (compileChunk(env, in, r, inLoop) < 0) return false;
  }
}

int64_t compileIf(envblock* env, Reader& in, psmRoutine* r, bool inLoop) {
  // TEST goes to its label when the condition does not hold. next is where the current branch goes
  // in that case and end is the place behind END IF. A plain IF needs one place only, so both
  // start as the same label.
  int64_t t = truthWord(env, r);
  evalInto(env, r, rtnIF, linked(in.buf, 1), t);
  int64_t next = newLabel(env, r);
  int64_t end = next;
  emit(env, r, rtnOP_TEST, {labelAction(env, r, next, kRefer), t});
  for (;;) {
    if (!in.next(env)) return -1;
    switch (w(in.buf, 0)) {
      case semTAG_ELSEIF:
        chunkTrace(env, "ELSEIF clause");
        // The first further branch separates the two labels. With label 5 for the IF, an ELSEIF
        // makes end 6, jumps there after the first body, places 5 and takes 7 as the new next. END
        // IF then places 6 and 7 at the same offset.
        if (next == end) end = newLabel(env, r);
        emit(env, r, rtnOP_JUMP, {labelAction(env, r, end, kRefer)});
        labelAction(env, r, next, kPlace);
        t = truthWord(env, r);
        evalInto(env, r, rtnELSEIF, linked(in.buf, 1), t);
        next = newLabel(env, r);
        emit(env, r, rtnOP_TEST, {labelAction(env, r, next, kRefer), t});
        break;
      case semTAG_ELSE:
        chunkTrace(env, "ELSE clause");
        // A directly following ELSE still finds one shared label. Without a new end, the jump out
        // of the first body would lead into the ELSE body.
        if (next == end) end = newLabel(env, r);
        emit(env, r, rtnOP_JUMP, {labelAction(env, r, end, kRefer)});
        labelAction(env, r, next, kPlace);
        break;
      case semTAG_END_IF:
        chunkTrace(env, "END IF statement");
        labelAction(env, r, end, kPlace);
        // Without ELSE the last failed condition has to land here. After an ELSE the label is
        // already placed at its body, and placing it again would make the failed condition skip
        // that body.
        if (!(getLabel(r, next)->sState & psmLABEL_PLACED)) labelAction(env, r, next, kPlace);
        return 0;
      default:
        if (compileChunk(env, in, r, inLoop) < 0) return -1;
    }
  }
}

int64_t compileCase(envblock* env, Reader& in, psmRoutine* r, bool inLoop) {
  char* operand = linked(in.buf, 1);
  XCHECK(env, operand != nullptr);
  const int64_t type = exprType(operand);
  // The operand is evaluated once into this slot, however many WHEN clauses follow.
  const int64_t v = psmEmitVar(env, r->Mob, &r->stThread, type);
  evalInto(env, r, rtnCASE, operand, v);
  int64_t next = -1, end = -1;
  const int64_t wslot = psmEmitVar(env, r->Mob, &r->stThread, type);
  // The comparison of the operand slot with the WHEN slot is built as a node by hand. Its tree is
  // stored once, and each WHEN evaluates it again after filling wslot.
  char cmp[40];
  rtnPutWord(cmp, semTAG_PVCOMPV);
  rtnPutWord(cmp + 8, v);
  rtnPutWord(cmp + 16, wslot);
  rtnPutWord(cmp + 24, kEqual);
  rtnPutWord(cmp + 32, type);
  const int64_t c = emitExprTree(env, r, cmp);
  const int64_t t = truthWord(env, r);
  for (;;) {
    if (!in.next(env)) return -1;
    switch (w(in.buf, 0)) {
      case semTAG_WHEN: {
        chunkTrace(env, "WHEN clause");
        const int64_t value = emitExprTree(env, r, linked(in.buf, 1));
        // The first WHEN has no body before it to jump out of. Later ones close the preceding body
        // and receive its failed comparison.
        if (next != -1) {
          emit(env, r, rtnOP_JUMP, {labelAction(env, r, end, kRefer)});
          labelAction(env, r, next, kPlace);
        }
        emit(env, r, rtnOP_EVAL, {value, wslot, rtnWHEN});
        emit(env, r, rtnOP_EVAL, {c, t, rtnWHEN});
        next = newLabel(env, r);
        // end is created after next, so the two differ from the first WHEN on.
        if (end == -1) end = newLabel(env, r);
        emit(env, r, rtnOP_TEST, {labelAction(env, r, next, kRefer), t});
        break;
      }
      case semTAG_CASE_ELSE:
        chunkTrace(env, "WHENELSE clause");
        // The labels are equal here only when both are -1, which is an ELSE without any WHEN. Then
        // the body follows straight on, with no jump.
        if (next == end) end = newLabel(env, r);
        if (next != -1) {
          emit(env, r, rtnOP_JUMP, {labelAction(env, r, end, kRefer)});
          labelAction(env, r, next, kPlace);
        }
        break;
      case semTAG_END_CASE:
        chunkTrace(env, "END CASE statement");
        // A CASE without WHEN and ELSE has no end label yet.
        if (end == -1) end = newLabel(env, r);
        labelAction(env, r, end, kPlace);
        // Without an ELSE, a value that matches no WHEN goes on behind the statement.
        if (next != -1 && !(getLabel(r, next)->sState & psmLABEL_PLACED)) labelAction(env, r, next, kPlace);
        return 0;
      default:
        if (compileChunk(env, in, r, inLoop) < 0) return -1;
    }
  }
}

int64_t compileLoop(envblock* env, Reader& in, psmRoutine* r) {
  // The label stands before the condition, so the jump back evaluates it again on each round.
  const int64_t top = labelAction(env, r, -1, kPlace);
  const int64_t end = newLabel(env, r);
  // A link of 0 is a loop without condition. Its end label is placed all the same but nothing
  // refers to it.
  if (char* cond = linked(in.buf, 1)) {
    const int64_t t = truthWord(env, r);
    evalInto(env, r, rtnWHILE, cond, t);
    emit(env, r, rtnOP_TEST, {labelAction(env, r, end, kRefer), t});
  }
  if (!bodyUntil(env, in, r, semTAG_END_LOOP, true)) return -1;
  chunkTrace(env, "END LOOP statement");
  emit(env, r, rtnOP_JUMP, {labelAction(env, r, top, kRefer)});
  labelAction(env, r, end, kPlace);
  // bodyUntil leaves the END LOOP chunk in in.buf, and its word 1 is the label a LEAVE jumps to.
  // For -1, labelAction takes a new label that nothing refers to.
  labelAction(env, r, w(in.buf, 1), kPlace);
  return 0;
}

int64_t compileRepeat(envblock* env, Reader& in, psmRoutine* r) {
  const int64_t top = labelAction(env, r, -1, kPlace);
  if (!bodyUntil(env, in, r, semTAG_END_REPEAT, true)) return -1;
  chunkTrace(env, "END REPEAT statement");
  const int64_t t = truthWord(env, r);
  // The condition comes with the END REPEAT chunk, so it is evaluated behind the body and the body
  // runs at least once. TEST goes back to the top as long as UNTIL does not hold.
  evalInto(env, r, rtnUNTIL, linked(in.buf, 2), t);
  emit(env, r, rtnOP_TEST, {labelAction(env, r, top, kRefer), t});
  labelAction(env, r, w(in.buf, 1), kPlace);
  return 0;
}

int64_t compileFor(envblock* env, Reader& in, psmRoutine* r) {
  // One slot takes the result of all the cursor operations of this loop. The TEST must therefore
  // directly follow the fetch, before the body can change anything.
  const int64_t result = truthWord(env, r);
  psmCrsInfo* c = declareCursor(env, r, w(in.buf, 1), linked(in.buf, 3));
  crsop(env, r, crsRecord(env, r, c, rtnCRS_FOR_OPEN, 0, nullptr, 0), result);
  // The label is behind the open, so a new round fetches the next row without opening the cursor
  // again.
  const int64_t top = labelAction(env, r, -1, kPlace);
  crsop(env, r, crsRecord(env, r, c, rtnCRS_FOR_FETCH, 0, nullptr, 0), result);
  const int64_t end = newLabel(env, r);
  emit(env, r, rtnOP_TEST, {labelAction(env, r, end, kRefer), result});
  if (!bodyUntil(env, in, r, semTAG_END_FOR, true)) return -1;
  chunkTrace(env, "END FOR statement");
  emit(env, r, rtnOP_JUMP, {labelAction(env, r, top, kRefer)});
  labelAction(env, r, end, kPlace);
  // Placed before the close, so that a LEAVE out of the body closes the cursor as the normal end
  // does.
  labelAction(env, r, w(in.buf, 1), kPlace);
  crsop(env, r, crsRecord(env, r, c, rtnCRS_FOR_CLOSE, 0, nullptr, 0), result);
  return 0;
}

// A declaration inside a handler body (nested) activates its entries where
// it stands and jumps over its own body, so that the enclosing body goes on
// behind it with the entries active.
int64_t compileHandler(envblock* env, Reader& in, psmRoutine* r, bool inLoop) {
  // While a handler body is compiled, the handler segment is the current one. That is how a
  // declaration within it is recognised.
  const bool nested = r->pstCurSeg == &r->stHandler;
  for (char* e = linked(in.buf, 1); e; e = linked(e, 1)) {
    const int64_t id = w(e, 0);
    XCHECK(env, id >= 0 && id < r->nExcepts && r->astExcepts[id].stype != 0);
    const semEXT_t& x = r->astExcepts[id];
    // sindex names the entry this one stands in for. That one is switched off first, and the END
    // of the block reverses both steps.
    if (x.sindex >= 0) emit(env, r, rtnOP_DEACTIVATE, {blobExcId(r, x.sindex)});
    emit(env, r, rtnOP_ACTIVATE, {blobExcId(r, id)});
  }
  const int64_t over = nested ? newLabel(env, r) : -1;
  if (nested) emit(env, r, rtnOP_JUMP, {labelAction(env, r, over, kRefer)});
  // Taken after the jump above. In the nested case that jump lies in this same segment, and the
  // handler would otherwise start with the jump over itself.
  const int64_t h = r->stHandler.lNextOffset;
  for (char* e = linked(in.buf, 1); e; e = linked(e, 1)) {
    semEXT_t& x = r->astExcepts[w(e, 0)];
    if (nested) x.sflag |= rtnEXC_IN_HANDLER;
    // Still relative to the handler segment; writeBlob adds the start of that segment.
    x.lOffset = h;
  }
  psmRoutSeg_t* saved = r->pstCurSeg;
  r->pstCurSeg = &r->stHandler;
  // The body is one statement or one BEGIN block. BEGIN and END come as flat chunks, so they are
  // counted: BEGIN, SET, END gives 1, 1, 0 and stops, while a single SET stays at 0 and stops at
  // once.
  int64_t blocks = 0;
  int64_t rc = 0;
  do {
    if (!in.next(env)) {
      rc = -1;
      break;
    }
    const int64_t tag = w(in.buf, 0);
    if (tag == semTAG_END) blocks--;
    if (tag == semTAG_BEGIN) blocks++;
    rc = compileChunk(env, in, r, inLoop);
    if (rc < 0) break;
  } while (blocks > 0);
  // Ends the handler body, which would otherwise run on into the next handler in the segment.
  emit(env, r, rtnOP_RETURN, {});
  // Restored before the label is placed, so that the label belongs to the enclosing body.
  r->pstCurSeg = saved;
  if (nested) labelAction(env, r, over, kPlace);
  chunkTrace(env, "exception declaration end");
  return rc;
}

int64_t compileChunk(envblock* env, Reader& in, psmRoutine* r, bool inLoop) {
  char* node = in.buf;
  const int64_t tag = w(node, 0);
  switch (tag) {
    case semTAG_COMMIT:
      chunkTrace(env, "COMMIT statement");
      emit(env, r, rtnOP_COMMIT, {});
      return 0;
    case semTAG_ROLLBACK:
      chunkTrace(env, "ROLLBACK statement");
      emit(env, r, rtnOP_ROLLBACK, {});
      return 0;
    case semTAG_QUERY:
    case semTAG_INSERT:
    case semTAG_UPDATE:
    case semTAG_DELETE:
    case semTAG_INSERT_SELECT:
    case semTAG_SELECT_INTO: {
      chunkTrace(env, "SQL statement");
      const int64_t rec = sqlRecord(env, r, node);
      // The record is complete before the instruction is emitted, because the instruction needs
      // its data offset.
      emit(env, r, rtnOP_SQLOP, {rec, truthWord(env, r)});
      return 0;
    }
    case semTAG_TRIGGER:
    case semTAG_PROCEDURE:
    case semTAG_FUNCTION_DECL:
      chunkTrace(env, "PROCEDURE/FUNCTION declaration");
      // This id goes into the blob header, is the one the executable is stored under and is
      // returned by psmCodeGenerator.
      r->stRoutHdr.lRoutineId = w(node, 1);
      if (!xSuppressTrace && (xTraceLevel & 0x20)) XTracePrintf(env, "Routine Id: %" PRId64 "\n", w(node, 1));
      return 0;
    case semTAG_PCALL: {
      chunkTrace(env, "CALL stmt");
      const int64_t rec = callRecord(env, r, node);
      emit(env, r, rtnOP_CALL, {rec});
      return 0;
    }
    case semTAG_RETURN:
      chunkTrace(env, "RETURN statement");
      // No slot is allocated for the value: the operand is 0 and the tag rtnRETURN marks the
      // evaluation.
      if (char* value = linked(node, 1)) evalInto(env, r, rtnRETURN, value, 0);
      emit(env, r, rtnOP_RETURN, {});
      return 0;
    case semTAG_BEGIN:
      chunkTrace(env, "BEGIN statement");
      return 0;
    case semTAG_END: {
      chunkTrace(env, "END statement");
      const int64_t label = w(node, 1);
      // The label is placed before the handlers are switched off, so that a LEAVE of the block
      // also passes through those instructions.
      labelAction(env, r, label, kPlace);
      for (int64_t i = 0; i < r->nExcepts; i++) {
        const semEXT_t& x = r->astExcepts[i];
        // Only entries whose scope is this block end here. Each is switched off before the entry
        // it replaced is switched on again, the reverse of compileHandler.
        if (!x.stype || x.labelnum != label) continue;
        emit(env, r, rtnOP_DEACTIVATE, {blobExcId(r, i)});
        if (x.sindex >= 0) emit(env, r, rtnOP_ACTIVATE, {blobExcId(r, x.sindex)});
      }
      return 0;
    }
    case semTAG_SET: {
      chunkTrace(env, "SET statement");
      char* targets = linked(node, 1);
      XCHECK(env, targets != nullptr);
      char* target = linked(targets, 1);
      XCHECK(env, target != nullptr);
      evalInto(env, r, rtnSET, linked(node, 2), var(env, r, w(target, 0)).lOffset);
      return 0;
    }
    case semTAG_DECLARE_VAR: {
      chunkTrace(env, "VARIABLE declaration");
      char* deflt = linked(node, 2);
      char* first = linked(node, 1);
      // A declaration without default emits nothing, since the slots were given out before the
      // first chunk.
      if (!deflt || !first) return 0;
      const semVST_t& a = var(env, r, w(first, 0));
      evalInto(env, r, rtnDEFAULT, deflt, a.lOffset);
      // The default is evaluated once and copied to the other variables of the list, so all of
      // them start with the same value.
      for (char* v = linked(first, 1); v; v = linked(v, 1)) {
        const semVST_t& b = var(env, r, w(v, 0));
        emit(env, r, rtnOP_COPY, {b.lOffset, a.lOffset, qepValueSlotSize(b.ltype)});
      }
      return 0;
    }
    case semTAG_LEAVE:
      chunkTrace(env, "LEAVE statement");
      // The number is one of those reserved at the start. It is usually placed later, by the chunk
      // that ends the statement or block.
      emit(env, r, rtnOP_JUMP, {labelAction(env, r, w(node, 1), kRefer)});
      return 0;
    case semTAG_FETCH: {
      chunkTrace(env, "fetch from CURSOR");
      const int64_t rec = crsRecord(env, r, cursorOf(env, r, w(node, 1)), rtnCRS_FETCH, w(node, 3), linked(node, 2),
                                    w(node, 4));
      crsop(env, r, rec, truthWord(env, r));
      return 0;
    }
    case semTAG_OPEN: {
      chunkTrace(env, "open CURSOR");
      const int64_t rec = crsRecord(env, r, cursorOf(env, r, w(node, 1)), rtnCRS_OPEN, 0, nullptr, 0);
      crsop(env, r, rec, truthWord(env, r));
      return 0;
    }
    case semTAG_CLOSE: {
      chunkTrace(env, "close CURSOR");
      const int64_t rec = crsRecord(env, r, cursorOf(env, r, w(node, 1)), rtnCRS_CLOSE, 0, nullptr, 0);
      crsop(env, r, rec, truthWord(env, r));
      return 0;
    }
    case semTAG_DECLARE_CURSOR:
      chunkTrace(env, "CURSOR declaration");
      // Emits no instruction; it only builds the plan and records what a later OPEN needs.
      declareCursor(env, r, w(node, 1), linked(node, 3));
      return 0;
    case semTAG_GET_DIAGNOSTICS: {
      chunkTrace(env, "GET DIAGNOSTICS statement");
      r->nGetDiag++;
      emit(env, r, rtnOP_GETDIAG, {diagRecord(env, r, node, rtnSTATEMENT, 0), rtnSTATEMENT});
      return 0;
    }
    case semTAG_GET_DIAGNOSTICS_CONDITION: {
      chunkTrace(env, "GET DIAGNOSTICS EXCEPTION statement");
      r->nGetDiag++;
      char* number = linked(node, 1);
      XCHECK(env, number != nullptr);
      // The condition number is an expression and must be evaluated into its slot before GETDIAG
      // reads it.
      const int64_t slot = psmEmitVar(env, r->Mob, &r->stThread, exprType(number));
      evalInto(env, r, rtnDIAGCOND, number, slot);
      emit(env, r, rtnOP_GETDIAG, {diagRecord(env, r, in.buf, rtnCONDITION, slot), rtnCONDITION});
      return 0;
    }
    case semTAG_IF:
      chunkTrace(env, "IF...THEN clause");
      return compileIf(env, in, r, inLoop);
    case semTAG_CASE:
      chunkTrace(env, "CASE statement");
      return compileCase(env, in, r, inLoop);
    case semTAG_LOOP:
      chunkTrace(env, "LOOP stmt");
      return compileLoop(env, in, r);
    case semTAG_REPEAT:
      chunkTrace(env, "REPEAT stmt");
      return compileRepeat(env, in, r);
    case semTAG_FOR:
      chunkTrace(env, "FOR statement");
      return compileFor(env, in, r);
    case semTAG_HANDLER:
      chunkTrace(env, "exception declaration start");
      return compileHandler(env, in, r, inLoop);
    default:
      excJump(env->exceptions, excData(env, node, trcPsmCompiler, "psmGenerateCodeForChunk: Unknown semantic chunk type.",
                                       r->astVarSymTbl, nullptr, nullptr));
      excTerminate(nullptr, nullptr);
  }
}

// ---- Resolution and the writer ------------------------------------------------------------

int64_t labelTarget(envblock* env, psmRoutine* r, int64_t n, int64_t codeEnd) {
  const psmLabel* l = getLabel(r, n);
  // A label that was referred to but never placed stops the compilation here, before the blob is
  // stored.
  XCHECK(env, l != nullptr && (l->sState & psmLABEL_PLACED));
  // Code offsets already count from the start of the blob. Handler code lies behind the main code
  // and its end word, so with 8-byte words, a codeEnd of 400 and a handler offset of 24 the target
  // is 432.
  return l->lOffset + (l->sSegment == SEG_ROUTINE_HANDLER ? codeEnd + RTN_WORD : 0);
}

void resolveSegment(envblock* env, psmRoutine* r, psmRoutSeg_t* seg, int64_t codeEnd, int64_t dataBase) {
  // Changes the operands in place and adds to them, so it may run only once per segment.
  for (utlSegMember* m = seg->pstHead; m; m = m->pstNextMember) {
    char* op1 = m->aData + RTN_WORD;
    switch (m->lType) {
      case rtnOP_EVAL:
      case rtnOP_SQLOP:
      case rtnOP_CALL:
      case rtnOP_CRSOP:
      case rtnOP_GETDIAG:
        // The first operand of these instructions is a data record or tree. Their other operands
        // are thread slots or tags and stay as they are.
        rtnPutWord(op1, rtnGetWord(op1) + dataBase);
        break;
      case rtnOP_TEST:
      case rtnOP_JUMP:
        rtnPutWord(op1, labelTarget(env, r, rtnGetWord(op1), codeEnd));
        break;
      default:
        break;
    }
  }
}

// The blob of a compiled routine, on the call heap (the caller frees it).
char* writeBlob(envblock* env, psmRoutine* r) {
  // The code segment was started behind the header and the exception section, so its next offset
  // is already a blob offset. Those of the handler and data segments are plain sizes.
  const int64_t codeEnd = r->stCode.lNextOffset;
  const int64_t handlerSize = r->stHandler.lNextOffset;
  const int64_t dataSize = r->stData.lNextOffset;
  // The alloc operand is the first code member's word 1.
  rtnPutWord(r->stCode.pstHead->aData + RTN_WORD, r->stThread.lNextOffset);
  // The data starts behind the code, the handlers and an end word for each, hence the 16. With
  // codeEnd 400 and 120 bytes of handlers it starts at 536, and a record at 32 is found at 568.
  resolveSegment(env, r, &r->stCode, codeEnd, codeEnd + handlerSize + 16);
  resolveSegment(env, r, &r->stHandler, codeEnd, codeEnd + handlerSize + 16);
  // RTN_END_WORDS must cover the three end words written below, one for each segment; the last
  // check of this function depends on it.
  r->stRoutHdr.lRoutineSize = codeEnd + handlerSize + dataSize + RTN_END_WORDS;
  const int64_t size = r->stRoutHdr.lRoutineSize;
  char* blob = static_cast<char*>(hpAlloc(env, x_CallHeap, size));
  // Bytes that no write below reaches are 0 and do not carry old heap contents into the stored
  // routine.
  memset(blob, 0, static_cast<size_t>(size));
  rtnPutWord(blob, size);
  rtnPutWord(blob + 8, r->stRoutHdr.lRoutineId);
  int64_t p = RTN_EXC_COUNT_OFF;
  rtnPutWord(blob + p, blobExcId(r, r->nExcepts));
  p += RTN_WORD;
  for (int64_t i = 0; i < r->nExcepts; i++) {
    const semEXT_t& x = r->astExcepts[i];
    if (!x.stype) continue;
    rtnPutWord(blob + p + RTN_EXC_ID, blobExcId(r, i));
    rtnPutWord(blob + p + RTN_EXC_TYPE, x.stype);
    rtnPutWord(blob + p + RTN_EXC_FLAGS_OFF, x.sflag);
    // The same shift as for handler labels: past the main code and its end word.
    rtnPutWord(blob + p + RTN_EXC_HANDLER, x.lOffset + codeEnd + RTN_WORD);
    // The scope is the offset of the END of the declaring block, whose label is placed by then.
    if (rtnExcHasScope(x.stype)) rtnPutWord(blob + p + RTN_EXC_SCOPE, labelTarget(env, r, x.labelnum, codeEnd));
    memcpy(blob + p + rtnExcSqlstateOff(x.stype), x.sqlstate, 6);
    p += rtnExcEntrySize(x.stype);
  }
  // All code offsets were given out on the assumption that the exception section has exactly this
  // size.
  XCHECK(env, p == RTN_HDR_SIZE + exceptSectSize(r));
  char* out = blob + p;
  // The order code, handlers, data is fixed by the offsets computed above.
  psmWriteSeg(env, &r->stCode, &out);
  rtnPutWord(out, sSegEnd);
  out += RTN_WORD;
  psmWriteSeg(env, &r->stHandler, &out);
  rtnPutWord(out, sSegEnd);
  out += RTN_WORD;
  psmWriteSeg(env, &r->stData, &out);
  rtnPutWord(out, sSegEnd);
  out += RTN_WORD;
  XCHECK(env, out == blob + size);
  return blob;
}

void cleanup(envblock* env, psmRoutine* r) {
  // The array itself lies in the Mob but its entries on the call heap, so the entries are freed
  // before the Mob. The array is null when the compilation failed before it was allocated.
  if (r->apCursors)
    for (int64_t i = 0; i < r->nVariables; i++)
      if (r->apCursors[i]) hpFree(env, x_CallHeap, r->apCursors[i]);
  r->apCursors = nullptr;
  freeLabels(env, r);
  if (r->Mob) mobFree(env, r->Mob, false);
  r->Mob = nullptr;
}

}  // namespace

// A null function brings back the default builder.
void psmSetQepBuilder(psmQepBuilder fn) { qep_builder = fn; }

int64_t psmCodeGenerator(envblock* envptr, CHUNK Chunkmgr) {
  envblock* env = envptr;
  // Lives outside the guarded part so that the last lambda can release whatever was built before a
  // failure.
  psmRoutine r{};
  char* blob = nullptr;
  excStatus_t st{};
  excTry(
      env->exceptions, st,
      [&] {
        r.Mob = mobInstantiate(env, 3200, 320, x_CallHeap);
        // The tables come first: the number of exception entries decides where the code starts,
        // and the variables need their types to get slots.
        readTables(env, &r, memGetName(Chunkmgr));
        r.apCursors = static_cast<psmCrsInfo**>(mobAlloc(env, r.Mob, (r.nVariables + 1) * sizeof(psmCrsInfo*)));
        // Null marks a cursor variable not declared yet, which both cursorOf and cleanup depend
        // on.
        memset(r.apCursors, 0, (r.nVariables + 1) * sizeof(psmCrsInfo*));
        const int64_t excSize = exceptSectSize(&r);
        // Only this segment starts at its final blob offset. The others start at 0 because their
        // place depends on the sizes of the segments before them.
        psmInitSegment(env, &r.stCode, SEG_ROUTINE_CODE, RTN_HDR_SIZE + excSize);
        psmInitSegment(env, &r.stData, SEG_ROUTINE_DATA, 0);
        psmInitSegment(env, &r.stThread, SEG_ROUTINE_THREAD, 0);
        psmInitSegment(env, &r.stHandler, SEG_ROUTINE_HANDLER, 0);
        r.pstCurSeg = &r.stCode;
        Reader in{Chunkmgr};
        memBeginReadingChunks(env, Chunkmgr);
        const bool first = in.next(env);
        // The stream opens with a chunk of one word, the number of labels the chunks themselves
        // refer to.
        XCHECK(env, first && in.size == static_cast<int64_t>(sizeof(XLONG)));
        const int64_t userLabels = w(in.buf, 0);
        XCHECK(env, userLabels >= 0);
        // Reserves the numbers 0 to userLabels - 1, so that numbers in the chunks name these
        // labels directly. With 3 of them, the first label the compiler takes for itself is 3.
        for (int64_t i = 0; i < userLabels; i++) newLabel(env, &r);
        // Must be the first member of the code segment, because writeBlob patches the size of the
        // thread area into it once all slots are known.
        emit(env, &r, rtnOP_ALLOC, {-1});
        for (int64_t i = 0; i < r.nVariables; i++) {
          semVST_t& v = r.astVarSymTbl[i];
          if (v.ltype == kRowType || v.ltype == kCursorType) continue;
          // Done before the first statement, since records and instructions copy the offset.
          v.lOffset = psmEmitVar(env, r.Mob, &r.stThread, v.ltype);
        }
        while (in.next(env))
          if (compileChunk(env, in, &r, false) < 0) break;
        memDestroyChunkSource(env, Chunkmgr);
        // Cleared so that the cleanup below does not destroy the source a second time.
        Chunkmgr = nullptr;
        // Ends a routine whose body does not finish with a RETURN of its own.
        emit(env, &r, rtnOP_RETURN, {});
        blob = writeBlob(env, &r);
        int64_t previous = 0;
        utlUpdateExecutable(env, r.stRoutHdr.lRoutineId, r.stRoutHdr.lRoutineSize, blob, false, &previous);
        psmMakeAssemFile(env, blob, r.stRoutHdr.lRoutineSize);
      },
      excNoHandler,
      [&](excStatus_t&) {
        // This part also runs after success and is the only place that frees the blob. A source
        // still set here means that the compilation was left before the stream was done.
        if (Chunkmgr) memDestroyChunkSource(env, Chunkmgr);
        if (blob) hpFree(env, x_CallHeap, blob);
        cleanup(env, &r);
      });
  // cleanup leaves the routine header alone, so the id can still be read here.
  return r.stRoutHdr.lRoutineId;
}
