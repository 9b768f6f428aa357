// The node executors and the tables qepTraverse dispatches through. Every
// executor performs so->sOp (QEPSTART, QEPFETCH, QEPCLOSE, QEPTRAVR) on
// so->pstCurNode: the kind's record is in the node's op, its thread-state
// record at so->pcThrmem + the record's lThread. A child runs by setting
// so->pstCurNode to it, calling qepTraverse and setting it back; results go
// through thread memory and so->sState, never through the call. Failures
// raise through the request's exception stack.
#pragma once

#include <cstdint>

#include "engine/cpu2/cpu.h"
#include "server/jastrel/exec/qep.h"
#include "server/jastrel/psm/psm.h"
#include "server/jastrel/util/xtrace.h"

// An empty column of qepnodes.def gives nullptr; a full one its function.
#define QEP_NODE_FN(...) QEP_NODE_FN_FIRST(__VA_ARGS__ __VA_OPT__(, ) nullptr)
#define QEP_NODE_FN_FIRST(fn, ...) fn

#define QEP_NODE(kind, opcode, name, record, member, thread, executor, ...) void executor(envblock* env, qepSo* so);
#include "server/jastrel/exec/qep/qepnodes.def"

// The engine path of a column expression. Without a queue: al_col_expr
// into the result column dst (domain column ddom) and its result. With the
// multi-expression record of an enclosing multi-operation scope: the
// expression is queued there (copies of *src and *sel) and 0 answered; it
// runs when the scope runs its queue.
struct qepMultiExp;
int64_t multi_col_expr(envblock* env, qepMultiExp* pstMultiExp, CID dst, CID ddom, CEX* src, VAL* sel, ARG exprop);

// The plan traces, written with XTracePrintf (trace file and standard
// output). Both only read: plan, records and thread memory stay as they are;
// nothing is allocated, no lock is taken, no error is raised.
//
// qepDumpQep (qepdump.cpp): the readable dump of so->pstCurNode for the
// operation so->sOp, on entry (bEntry) or on leaving: one header line
// "+-+-+-+ <curusr> ->|<- <label>: <operation> +-+-+-+" each way; with
// trace bit 0x10 (not suppressed) the shared state object after the entry
// header of QEPSTART and the thread state object before the exit header of
// QEPFETCH (N2QL: both at QEPSTART, nothing at all at QEPFETCH); the plan
// roots (22, 277, 278, 279) add the start banner and an empty line after
// their QEPCLOSE exit header. Executors call it only while plans are traced
// (qepPlanTraced), with pstCurNode their node. An opcode outside the kinds
// is an internal inconsistency (XASSERT).
void qepDumpQep(envblock* env, qepSo* so, bool bEntry);
// qepDumpTraverse (qeplist.cpp): the raw listing of the execution tree, one
// line per node with its accumulated time and rows (from its statistics
// record) and the labels of the children's roles, between "\nDump of
// Execution tree <operation>" and "End of Dump of Execution tree". From the
// root (the N2QL root's sub node) with bDumpFromRoot, else from pstCurNode,
// which is restored. A catalog plan (QEP_FLAG_NO_WORKERS) writes nothing.
// The N2QL close calls it while plans are traced or explained.
void qepDumpTraverse(envblock* env, qepSo* so, bool bDumpFromRoot);

// Frees the plan handle's column-export state (so->dce); the result-row
// node's close calls it when the state is there.
void FreeDCFetch(envblock* env, qepSo* so);

// ---- Shared by the data-change nodes ----------------------------------------------
// Whether values of type lSrcType must be rounded to the column type lDstType
// before they are assigned (one table: destination class, source class,
// rule; a decimal or interval destination's integer digits are P - S, or S
// when P is 0).
bool RoundResult(int64_t lDstType, int64_t lSrcType);

struct qepCheckDesc;
// Evaluates the first sNchecks check constraints in order: each one's
// enabled flag is read from the catalog (query 1522), a disabled one ("N"
// or anything but "Y") is skipped, an enabled one's check plan runs through
// qepEvalChk. The first count above 0 is returned at once; 0 when none is
// violated. pstQep is the caller's plan (not used). A failing check plan's
// exception passes on.
int64_t qepEvalCheck(envblock* env, int64_t sNchecks, qepSo* pstQep, const qepCheckDesc* pastCheckDesc);
// Where qepEvalCheck reads a constraint's enabled flag (the catalog is
// above the executor): the flag's character, or 0 when the constraint has
// no row. Programs install the catalog's query 1522 (apiInstallServices);
// unset, a read raises -1 "qepEnabledReader not set up".
using qepEnabledFn = char (*)(envblock* env, int64_t constraintId);
void qepSetEnabledReader(qepEnabledFn fn);

// Where a trigger's CALL runs (the routine executor is above the executor):
// programs install its rtnExecCall (apiInstallServices); unset, a fired
// trigger raises -1 "qepTriggerCall not set up".
struct rtnTso;
using qepTriggerCallFn = void (*)(envblock* env, rtnTso* pstTso, const char* pcCurptr, char* pcThread);
void qepSetTriggerCall(qepTriggerCallFn fn);

// Trigger lists (qeptrig.cpp, its CALLs through qepSetTriggerCall). Start: an array of count x 16 bytes on x_SessHeap per
// non-empty class, null for an empty one. Exec: each trigger whose
// condition yields 1 (no condition: 1) runs its CALL; a false condition
// skips that trigger only. Close frees the arrays and the record itself.
struct qepTrigso;
struct qepTrigDesc;
struct qepTrigto;
struct qepTrig;
void qepStartTriggers(envblock* env, int64_t sNbs, int64_t sNbr, int64_t sNar, int64_t sNas, qepSo* pstQep,
                      const qepTrigso* pstTrigso, qepTrigto* pstTrigto);
void qepStartTriggerClass(int64_t sNtrigs, qepSo* pstQep, const qepTrigDesc* pstTrigDesc, qepTrig* pstTrig);
void qepExecTriggers(envblock* env, int64_t sNtrigs, qepSo* pstQep, const qepTrig* pstTrig);
void qepCloseTriggers(envblock* env, qepTrigto* pstTrigto);

// ---- The executor table ---------------------------------------------------------
// One entry per opcode of the node table. Tests put their own executor in
// place (the previous one is returned) and put the built-in table back with
// qepResetExecutors; only a valid opcode may be replaced.
qepExecFn qepSetExecutor(int64_t sOpcode, qepExecFn fn);
void qepResetExecutors();
// The remote-table node's entry of the table (qepRemoteNode) runs the
// executor installed here: the program's start-up installs qepNremote
// (rmt.h), which lies above this library with the remote connections.
// Unset: -1 "qepNremote not set up".
void qepSetRemoteNode(qepExecFn fn);

// ---- Row counts of the statistics -----------------------------------------------
// What a kind's thread-state record says of its result: a selection S and a
// column C (engine ids; 0 or a special code above 0x7FFFFFFFFFFFFFFE is not
// valid), and whether C is a group's result column (counted with selector
// 37 whatever S is).
struct qepRowSource {
  uint64_t S;
  uint64_t C;
  bool bGroup;
};
// A kind's row source; asked only while statistics are wanted and a plan is
// executing. A kind without one has no known row count.
using qepRowSourceFn = qepRowSource (*)(envblock* env, qepSo* so, qepNode* node);
// The kinds' row sources, in their units.
#define QEP_NODE_ROWS(...) __VA_OPT__(qepRowSource __VA_ARGS__(envblock* env, qepSo* so, qepNode* node);)
#define QEP_NODE(kind, opcode, name, record, member, thread, executor, rows, ...) QEP_NODE_ROWS rows
#include "server/jastrel/exec/qep/qepnodes.def"
#undef QEP_NODE_ROWS
qepRowSourceFn qepSetRowSource(int64_t sOpcode, qepRowSourceFn fn);
void qepResetRowSources();

// Statistics are wanted: plans are traced (bit 0x100, not suppressed) or
// explained. Only then are fetch steps timed.
constexpr int64_t QEP_TRACE_PLANS = 0x100;
inline bool qepStatsWanted() { return (xSuppressTrace == 0 && (xTraceLevel & QEP_TRACE_PLANS)) || bExplainPlan.load(std::memory_order_relaxed); }

// A non-zero engine id below the special codes.
constexpr bool qepValidId(uint64_t id) { return id != 0 && id <= 0x7FFFFFFFFFFFFFFE; }

// The clock and the process's resource use as the statistics record them:
// the bridge's clock (which tests set) with the local zone, and the usage
// of the whole process.
void qepTimeNow(qepTimeb* out);
void qepProcessUsage(qepRusage* out);
