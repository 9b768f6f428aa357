/*
 * Raises errors as typed records that unwind through a stack of open frames. A builder such as
 * excError fills a record, and excJump parks it in jxetype and throws the empty excUnwind, so the
 * record travels in the stack and not in the C++ exception. excCatchRaise then moves it into the
 * catching frame's status, and excCloseFrame raises it again if it is still there. Opening a frame
 * first checks frame count and stack space, and too deep a statement is refused with code -213.
 */
#include "server/jastrel/util/except.h"

#include <pthread.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

#include "engine/tst/terror.h"
#include "server/jastrel/util/heap.h"
#include "server/jastrel/util/mob.h"
#include "server/jastrel/util/diagmng.h"
#include "server/jastrel/util/xtrace.h"

int64_t xshWarnings = 0;

namespace {

// excMemory builds this record inside env->acMemExcReserve, so a record that outgrows the reserve
// must stop the build.
static_assert(sizeof(struct excMEMORY) <= MEM_EXC_RESERVE);

template <class Rec>
Rec* fill_record(Rec* r, excType_t kind, const char* message, size_t keep) {
  // Clearing the whole record matters for the reused ones too: the memory reserve and stTooDeep
  // may still hold an earlier error.
  memset(r, 0, sizeof(Rec));
  r->head.eType = kind;
  if (message) {
    // At most keep bytes are copied and the terminator goes to index n, so acMessage needs keep +
    // 1 bytes.
    size_t n = strnlen(message, keep);
    memcpy(r->head.acMessage, message, n);
    r->head.acMessage[n] = '\0';
  }
  return r;
}

template <class Rec>
Rec* new_record(envblock* env, excType_t kind, const char* message, size_t keep) {
  return fill_record(static_cast<Rec*>(hpAlloc(env, x_CallHeap, sizeof(Rec))), kind, message, keep);
}

}  // namespace

// An shTop of -1 means no frame is open. The owner may be null; a refusal then has no request to
// allocate from and uses the stack's own stTooDeep record.
void excStackInit(excStack_t* stack, envblock* owner) {
  memset(stack->WdbExceptions, 0, sizeof stack->WdbExceptions);
  stack->shTop = -1;
  stack->iWarnings = 0;
  stack->jxetype = nullptr;
  stack->pEnv = owner;
  stack->shCleanup = 0;
  stack->bRefusing = false;
  if (owner) owner->exceptions = stack;
}

// A null record only clears the pending one and returns; any other call leaves by the throw. A
// frame must be open by then, since the unwinding needs a place to land.
void excJump(excStack_t* pstStack, excHead* rec) {
  pstStack->jxetype = rec;
  if (!rec) return;
  XASSERT(pstStack->shTop >= 0);
  throw excUnwind{};
}

void excTerminate(excHead* /*rec*/, void* /*unused*/) { excAssertFail("0", __FILE__, __LINE__); }

namespace {

constexpr char kTooComplex[] = "The statement is too complex";

// Whether the code at this point may go a frame deeper: frames left below
// the kept ones, and stack left for what a frame's body takes; a refusal
// being built always may, and the outermost frame always opens (a refusal
// needs a frame to land in).
bool roomForFrame(const excStack_t* stack) {
  if (stack->bRefusing || stack->shTop < 0) return true;
  // Frame indexes run from 0, so at shTop == EXC_BODY_FRAMES - 2 one more frame may open and takes
  // index EXC_BODY_FRAMES - 1; the next is refused. Cleanup code is measured against its own pair
  // of limits.
  if (stack->shCleanup == 0)
    return stack->shTop < EXC_BODY_FRAMES - 1 && excStackRoom() >= EXC_STACK_RESERVE;
  return stack->shTop < EXC_CLEANUP_FRAMES - 1 && excStackRoom() >= EXC_CLEANUP_STACK_RESERVE;
}

// Raises the refusal of the statement as too complex (text null: the
// usual one) in the innermost open frame.
[[noreturn]] void refuse(excStack_t* stack, envblock* env, const char* text) {
  const char* t = text ? text : kTooComplex;
  excHead* rec;
  // Building the refusal may itself open frames. While the flag is set roomForFrame lets them
  // through, otherwise the refusal would be refused in turn without end.
  stack->bRefusing = true;
  try {
    if (env) {
      // The condition's message is the state's own; a text of the caller's follows it.
      diagAddCond(env, SQLSTATE_TOO_COMPLEX, 6, -1, nullptr, nullptr, -1, text);
      rec = excError(env, -213, t);
    } else {
      rec = &fill_record(&stack->stTooDeep, excERROR, t, EXC_MSG_LEN - 1)->head;
      stack->stTooDeep.error = -213;
    }
  } catch (...) {
    // If building the refusal raises something else, the flag must still drop, or later depth
    // checks on this stack would all pass.
    stack->bRefusing = false;
    throw;
  }
  stack->bRefusing = false;
  excJump(stack, rec);
  abort();
}

}  // namespace

void excTooComplex(envblock* env, const char* text) { refuse(env->exceptions, env, text); }

void excCheckDepth(envblock* env) {
  if (!roomForFrame(env->exceptions)) excTooComplex(env);
}

// Both checks come before the push, so a refusal lands in the enclosing frame and st is never
// entered in the table. The first check is the hard bound of WdbExceptions and holds even while a
// refusal is being built.
void excOpenFrame(excStack_t* stack, excStatus_t& st) {
  if (stack->shTop >= EXC_MAX_FRAMES - 1) excTerminate(nullptr, nullptr);
  if (!roomForFrame(stack)) refuse(stack, stack->pEnv, nullptr);
  st.bFin = true;
  stack->shTop++;
  stack->WdbExceptions[stack->shTop] = &st;
  st.peType = nullptr;
  st.peOldType = nullptr;
  st.eType = excTRY;
}

// Taking the record out of jxetype leaves the stack free for a raise from the handler. Without a
// pending record the status stays excTRY.
void excCatchRaise(excStack_t* stack, excStatus_t& st) {
  st.peType = stack->jxetype;
  st.peOldType = stack->jxetype;
  stack->jxetype = nullptr;
  st.eType = st.peType ? st.peType->eType : excTRY;
}

// The frame is popped before the record is raised again, so it reaches the enclosing frame and not
// this one. Whoever has dealt with the error must have set peType to null by now.
void excCloseFrame(excStack_t* stack, excStatus_t& st) {
  stack->WdbExceptions[stack->shTop] = nullptr;
  stack->shTop--;
  if (st.peType) excJump(stack, st.peType);
}

// Besides building the record, this drops the user's routine diagnostics area and records a
// condition, but only if the diagnostics are still empty. An earlier, more exact condition, such
// as the one refuse adds, therefore stays the only one.
excHead* excError(envblock* env, int64_t code, const char* message) {
  auto* r = new_record<struct excERROR>(env, excERROR, message, EXC_MSG_LEN - 1);
  r->error = code;
  if (userctrl* u = env->xactive) {
    if (rtnDiag* rd = u->pstRtnDiag) {
      // The area lives in its own memory object: detach it before the free.
      MOB mob = rd->mobDiag;
      rd->mobDiag = nullptr;
      u->pstRtnDiag = nullptr;
      if (mob) mobFree(env, mob, false);
    }
    // The condition takes the whole message (the diagnostics keep their
    // own limit); only the record is cut.
    if (u->pstDiag && u->pstDiag->sNumber == 0)
      diagAddCond(env, SQLSTATE_OPERATION_FAILED, 6, 0, nullptr, nullptr, 0, message ? message : "");
  }
  return &r->head;
}

// A failure of the call heap uses the one reserve in env, so a second such failure overwrites the
// first record. Other heaps' records come from the call heap.
excHead* excMemory(envblock* env, void* heap, uint64_t size, const char* message) {
  auto* r = heap && heap == x_CallHeap
                ? fill_record(reinterpret_cast<struct excMEMORY*>(env->acMemExcReserve), excMEMORY, message,
                              EXC_MSG_LEN)
                : new_record<struct excMEMORY>(env, excMEMORY, message, EXC_MSG_LEN);
  r->msSize = size;
  r->Object = heap;
  return &r->head;
}

excHead* excSql(envblock* env, const char* cmdstr, int64_t code, const char* message) {
  auto* r = new_record<struct excSQL>(env, excSQL, message, EXC_MSG_LEN);
  // The record holds errors as negative codes: 204 and -204 both become -204, and 0 stays 0.
  r->iSqlError = code > 0 ? -code : code;
  r->cmdstr = cmdstr;
  return &r->head;
}

excHead* excData(envblock* env, void* object, int32_t kind, const char* message, void* obj1, void* obj2,
                 void* obj3) {
  auto* r = new_record<struct excDATA>(env, excDATA, message, EXC_MSG_LEN);
  r->Object = object;
  r->eDataObjectType = kind;
  r->aObjs[0] = obj1;
  r->aObjs[1] = obj2;
  r->aObjs[2] = obj3;
  return &r->head;
}

excHead* excCatalog(envblock* env, uint64_t obid, const char* systable, const char* message) {
  auto* r = new_record<struct excCATALOG>(env, excCATALOG, message, EXC_MSG_LEN);
  r->Obid = obid;
  r->pszSysTable = systable;
  return &r->head;
}

namespace {
// Both hooks are optional. The release store pairs with the acquire load in excRunErr, so a thread
// that sees the function also sees what was set up before it was installed.
std::atomic<excSqlstateFn> sqlstate_reader{nullptr};
std::atomic<excRtnLinkerFn> rtn_linker{nullptr};
}

void utlSqlstateOfCode(envblock* /*env*/, int64_t code, errSqlstate* out) {
  out->sqlcode = code;
  memcpy(out->sqlstate, SQLSTATE_GENERAL, 6);
  out->text[0] = '\0';
}

void excSetSqlstateReader(excSqlstateFn fn) { sqlstate_reader.store(fn, std::memory_order_release); }
void excSetRtnLinker(excRtnLinkerFn fn) { rtn_linker.store(fn, std::memory_order_release); }

excHead* excRunErr(envblock* env, int64_t code, void* rtndesc, const char* message) {
  auto* r = new_record<struct excRUNERR>(env, excRUNERR, message, EXC_MSG_LEN);
  // The state block is cleared before the reader fills it, and the linker runs last because it
  // works on the filled block. Without a reader, utlSqlstateOfCode gives the general state and an
  // empty text.
  r->pstSqlstate = static_cast<errSqlstate*>(hpAlloc(env, x_CallHeap, sizeof(errSqlstate)));
  memset(r->pstSqlstate, 0, sizeof(errSqlstate));
  excSqlstateFn fn = sqlstate_reader.load(std::memory_order_acquire);
  (fn ? fn : utlSqlstateOfCode)(env, code, r->pstSqlstate);
  if (rtndesc)
    if (excRtnLinkerFn link = rtn_linker.load(std::memory_order_acquire)) link(env, rtndesc, r->pstSqlstate);
  return &r->head;
}

int assert_warn(const char* text) {
  XTracePrintf(nullptr, "%s", text);
  xshWarnings++;
  return 1;
}

namespace {

// The source unit as the SQL layer names it: its path below jastrel, no extension.
void unitName(const char* file, char (&name)[256]) {
  const char* unit = file;
  if (const char* p = strstr(file, "jastrel/")) unit = p + strlen("jastrel/");
  size_t n = strnlen(unit, sizeof name - 1);
  memcpy(name, unit, n);
  name[n] = '\0';
  // A path ending in "jastrel/util/except.cpp" gives "util/except". A dot followed by a slash
  // belongs to a folder name and is left alone.
  if (char* dot = strrchr(name, '.'); dot && !strchr(dot, '/')) *dot = '\0';
}

}  // namespace

void excAssertFail(const char* cond, const char* file, int line) {
  char name[256];
  unitName(file, name);
  assert_warn("Fatal assertion failure: ");
  XTracePrintf(nullptr, "(%s)\n", cond);
  cor::error("Assertion failure: (%s) %s:%d\n", cond, name, line);
}

void excStatementCheckFail(envblock* env, const char* cond, const char* file, int line) {
  char name[256];
  unitName(file, name);
  assert_warn("Statement check failure: ");
  XTracePrintf(nullptr, "(%s) %s:%d\n", cond, name, line);
  // The record keeps what fits of the text.
  const std::string text = std::string("internal error: (") + cond + ") " + name + ":" + std::to_string(line);
  // excError copies the text into the record, so the local string may be destroyed by the
  // unwinding.
  excJump(env->exceptions, excError(env, -213, text.c_str()));
  abort();
}

void excRaiseError(envblock* env, int64_t code, const char* text) {
  excHead* rec = excError(env, code, text);
  excJump(env->exceptions, rec);
  excTerminate(rec, nullptr);
}

void excNotSetUp(envblock* env, const char* entry) {
  char text[EXC_MSG_LEN];
  snprintf(text, sizeof text, "%s not set up", entry);
  excJump(env->exceptions, excError(env, -1, text));
  abort();
}

int64_t excStackRoom() {
  // The thread's lowest stack address, looked up once per thread.
  thread_local const char* floor = [] {
    pthread_attr_t a;
    if (pthread_getattr_np(pthread_self(), &a) != 0) return static_cast<const char*>(nullptr);
    void* addr = nullptr;
    size_t size = 0;
    const bool known = pthread_attr_getstack(&a, &addr, &size) == 0;
    pthread_attr_destroy(&a);
    return known ? static_cast<const char*>(addr) : nullptr;
  }();
  // The frame's own address: a local may live on a sanitizer's fake stack.
  const auto* here = static_cast<const char*>(__builtin_frame_address(0));
  // The distance is measured down to the lowest address, as the stack grows downwards: a frame
  // 65536 bytes above floor yields 65536. If the bounds are unknown or do not contain this frame,
  // the maximum is returned and only the frame counts limit the depth.
  if (!floor || here < floor) return std::numeric_limits<int64_t>::max();
  return here - floor;
}
