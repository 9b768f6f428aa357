// The SQL layer's exception stack and its consistency assertions.
//
// A function that needs clean-up opens a frame with excTry: the body runs,
// a raise anywhere below comes back to the innermost frame, its handler may
// clear the pending record, its finally part runs on every path, and what is
// still pending is raised again in the next outer frame. The non-local
// return is a C++ exception, so destructors of the skipped scopes run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "server/jastrel/util/envblock.h"

constexpr int64_t EXC_MAX_FRAMES = 256;
// Frames a body may open. A body frame that would go past them, or that
// finds less than EXC_STACK_RESERVE bytes of the thread's stack free, is
// not opened: the statement is refused as too complex ("54001", -213) in
// the innermost open frame. The frames above are kept for the handlers and
// finally parts that run while such a refusal (or any raise) unwinds; one
// of theirs past EXC_CLEANUP_FRAMES (or with less than
// EXC_CLEANUP_STACK_RESERVE bytes of stack) is refused the same way, its
// record pending in the frame whose clean-up it is. The last frames serve
// the building of a refusal's record, so no statement, however deep,
// reaches the 256th frame.
constexpr int64_t EXC_BODY_FRAMES = EXC_MAX_FRAMES - 32;
constexpr int64_t EXC_CLEANUP_FRAMES = EXC_MAX_FRAMES - 8;
// As the analysis's and the optimizer's own reserves: a request thread may
// have as little as 256 KiB.
constexpr int64_t EXC_STACK_RESERVE = 32 * 1024;
constexpr int64_t EXC_CLEANUP_STACK_RESERVE = 16 * 1024;

enum excType_t : int32_t {
  excTRY = 0,
  excFINALLY = 1,
  excMEMORY = 2,
  excSQL = 3,
  excDATA = 4,
  excERROR = 5,
  excCATALOG = 6,
  excRUNERR = 7,
};

enum trcDataObjectType_t : int32_t {
  trcSemanticTreeIntermed = 0,
  trcSemanticTree = 1,
  trcSemanticExprTreeIntermed = 2,
  trcSemanticExprTree = 3,
  trcPredicateId = 4,
  trcColumnSymbolNo = 5,
  trcPredicateMgr = 6,
  trcColumnSymbolTable = 7,
  trcOptimizerPlan = 8,
  trcTableId = 9,
  trcPsmCompiler = 10,
};

constexpr size_t EXC_MSG_LEN = 80;  // longest message kept (79 for excERROR)

// Beginning of every exception record. The kinds share their names with the
// records, so the records are named with `struct` where both are in scope.
struct excHead {
  excType_t eType;
  char acMessage[EXC_MSG_LEN + 1];
};

struct excERROR {
  excHead head;
  int64_t error;
};
struct excMEMORY {
  excHead head;
  uint64_t msSize;
  void* Object;
};
struct excSQL {
  excHead head;
  int64_t iSqlError;  // never positive
  const char* cmdstr;
};
struct excDATA {
  excHead head;
  void* Object;
  int32_t eDataObjectType;  // trcDataObjectType_t, or -1 from the chunk sources
  void* aObjs[3];
};
struct excCATALOG {
  excHead head;
  uint64_t Obid;
  const char* pszSysTable;
};
struct errSqlstate {
  int64_t sqlcode;
  char sqlstate[6];
  char text[129];
};
struct excRUNERR {
  excHead head;
  errSqlstate* pstSqlstate;
};

struct excStatus;
using excStatus_t = excStatus;

struct excStack {
  excStatus_t* WdbExceptions[EXC_MAX_FRAMES];  // the open frames, innermost at shTop
  int64_t shTop;
  int64_t iWarnings;
  excHead* jxetype;  // record being raised
  // Beside the frames: the request context that owns the stack (its
  // refusals as too complex carry their diagnostics condition; without one
  // the record alone is raised, from stTooDeep), how many handlers and
  // finally parts are running (their frames may use the kept ones), and
  // whether a refusal's record is being built (its frames open freely).
  envblock* pEnv;
  int64_t shCleanup;
  bool bRefusing;
  struct excERROR stTooDeep;
};
using excStack_t = excStack;

struct excStatus {
  excHead* peType = nullptr;     // pending record
  excType_t eType = excTRY;      // its kind
  excHead* peOldType = nullptr;  // the record as first caught
  bool bFin = false;             // finally part still to run
};

// What travels between a raise and the frame that catches it.
struct excUnwind {};

extern int64_t xshWarnings;
constexpr bool xCrashAssert = true;

// Empties the stack; the request context that owns it, when given, gets it
// as its exceptions.
void excStackInit(excStack_t* stack, envblock* owner = nullptr);

// Raises the record in the innermost open frame; a null record returns.
void excJump(excStack_t* stack, excHead* rec);
[[noreturn]] void excTerminate(excHead* rec, void* unused);

excHead* excError(envblock* env, int64_t code, const char* message);
excHead* excMemory(envblock* env, void* heap, uint64_t size, const char* message);
excHead* excSql(envblock* env, const char* cmdstr, int64_t code, const char* message);
excHead* excData(envblock* env, void* object, int32_t kind, const char* message, void* obj1, void* obj2,
                 void* obj3);
excHead* excCatalog(envblock* env, uint64_t obid, const char* systable, const char* message);
excHead* excRunErr(envblock* env, int64_t code, void* rtndesc, const char* message);

// Free bytes of the calling thread's stack below the caller (INT64_MAX when
// the thread's stack is unknown): recursions over a statement's nested
// blocks refuse the statement before a request thread's stack runs out.
int64_t excStackRoom();
// Refuses the request's statement as too complex: the condition "54001"
// with the text (null: "The statement is too complex"), raised as -213.
[[noreturn]] void excTooComplex(envblock* env, const char* text = nullptr);
// For a recursion that opens no frame of its own: refuses the statement as
// excTooComplex does when the thread's stack has less than
// EXC_STACK_RESERVE bytes free, or the request's frames are used up to
// EXC_BODY_FRAMES.
void excCheckDepth(envblock* env);
// Where excRunErr takes the SQLSTATE record of its code: the dictionary
// installs its reader with the globals; null restores utlSqlstateOfCode.
using excSqlstateFn = void (*)(envblock* env, int64_t code, errSqlstate* out);
void excSetSqlstateReader(excSqlstateFn fn);
// The record of a code when no reader is installed (tests below the
// dictionary): the code alone, SQLSTATE "HY000", no text.
void utlSqlstateOfCode(envblock* env, int64_t code, errSqlstate* out);
// Where excRunErr appends a condition it is given to the user's routine
// diagnostics area: the routine layer installs its linker with its globals;
// null restores the default, which does nothing.
using excRtnLinkerFn = void (*)(envblock* env, void* rtndesc, errSqlstate* rec);
void excSetRtnLinker(excRtnLinkerFn fn);

int assert_warn(const char* text);
[[noreturn]] void excAssertFail(const char* cond, const char* file, int line);

#define XASSERT(cond)                                                    \
  do {                                                                   \
    if (!(cond) && xCrashAssert) excAssertFail(#cond, __FILE__, __LINE__); \
  } while (0)

// A check that guards only one statement's own plan or values, never state
// other requests share: its failure writes the trace lines of an assertion
// ("Statement check failure: ", the condition) and raises an excERROR with
// code -213 and "internal error: (<condition>) <unit>:<line>" (SQLSTATE
// "0H000"), so the statement fails and the server goes on. Checks of shared
// engine or cache state stay XASSERT.
[[noreturn]] void excStatementCheckFail(envblock* env, const char* cond, const char* file, int line);

#define XCHECK(env, cond)                                                        \
  do {                                                                           \
    if (!(cond)) excStatementCheckFail((env), #cond, __FILE__, __LINE__);       \
  } while (0)

// Frame protocol, steps 1 to 4 and 7; excTry below strings them together.
void excOpenFrame(excStack_t* stack, excStatus_t& st);
void excCatchRaise(excStack_t* stack, excStatus_t& st);
void excCloseFrame(excStack_t* stack, excStatus_t& st);

// Runs body in a new frame of the stack. handler(st) runs when a record is
// pending and clears st.peType for what it handles; finally(st) runs once on
// every path. A record raised by the handler or the finally part becomes the
// pending one. What is pending at the end is raised in the next outer frame.
// The body may take the status to leave a record pending instead of raising.
// Counts a handler or finally part as running for its scope.
struct excCleanupScope {
  explicit excCleanupScope(excStack_t* s) : stack(s) { stack->shCleanup++; }
  ~excCleanupScope() { stack->shCleanup--; }
  excCleanupScope(const excCleanupScope&) = delete;
  excCleanupScope& operator=(const excCleanupScope&) = delete;
  excStack_t* stack;
};

template <class Body, class Handler, class Finally>
void excTry(excStack_t* stack, excStatus_t& st, Body&& body, Handler&& handler, Finally&& finally) {
  excOpenFrame(stack, st);
  int64_t top = stack->shTop;
  bool caught = false;
  try {
    if constexpr (std::is_invocable_v<Body, excStatus_t&>)
      body(st);
    else
      body();
  } catch (const excUnwind&) {
    excCatchRaise(stack, st);
    caught = true;
  } catch (...) {
    // Not ours (std::bad_alloc and the like): clean up, keep the stack in step, let it pass.
    if (st.bFin) {
      st.bFin = false;
      try {
        excCleanupScope c(stack);
        finally(st);
      } catch (const excUnwind&) {
        stack->jxetype = nullptr;
      }
    }
    stack->WdbExceptions[top] = nullptr;
    stack->shTop = top - 1;
    throw;
  }
  // A record the body left pending is not caught: it goes out after the finally part.
  if (caught && st.peType) {
    try {
      excCleanupScope c(stack);
      handler(st);
    } catch (const excUnwind&) {
      excCatchRaise(stack, st);
    }
  }
  if (st.bFin) {
    st.bFin = false;
    try {
      excCleanupScope c(stack);
      finally(st);
    } catch (const excUnwind&) {
      excCatchRaise(stack, st);
    }
  }
  excCloseFrame(stack, st);
}

inline constexpr auto excNoHandler = [](excStatus_t&) {};
inline constexpr auto excNoFinally = [](excStatus_t&) {};

// Raises excError(code, text) in the innermost open frame.
[[noreturn]] void excRaiseError(envblock* env, int64_t code, const char* text);

// Raises -1 "<entry> not set up": the default of a service-table entry whose
// layer the program has not installed.
[[noreturn]] void excNotSetUp(envblock* env, const char* entry);
