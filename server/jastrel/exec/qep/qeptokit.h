// What every executor shares: running children and actions, the time-out
// bracket, and the subordinate-thread family.
#pragma once

#include <cstddef>
#include <cstdint>

#include <cstddef>
#include <cstdint>
#include <type_traits>
#include "server/jastrel/exec/qep.h"
#include "server/jastrel/exec/qeprec.h"
#include "server/jastrel/exec/qep/qepexec.h"
#include "server/jastrel/util/except.h"
#include "engine/cpu2/cpu.h"
#include "engine/rpu2/rpu.h"
#include "server/lib/cosi/cosi.h"

// ---- Shared by the executors ------------------------------------------------------

// Plans are traced: bit 0x100 and traces not suppressed.
bool qepPlanTraced();
// Writes line as an info trace: bit 0x8000, traces not suppressed, not in
// PCI mode.
void qepInfoLine(envblock* env, const char* line);
// A child that runs although its parent was cut short: announced ("Short
// Circuit Subordinate Has Needed Map"), then run with the current action.
void qepRunNeededMap(envblock* env, qepSo* so, qepNode* child);
// Runs child as the current node with the current action, then makes self
// current again (also when the child raises). A null child does nothing.
void qepRunChild(envblock* env, qepSo* so, qepNode* child);
// One action of the current node: before (its sub-nodes), the entry dump
// when plans are traced, then act; on every way out the node is current
// again and, after an entry dump, the exit dump is written.
template <class Before, class Act>
void qepNodeAction(envblock* env, qepSo* so, Before&& before, Act&& act) {
  qepNode* self = so->pstCurNode;
  const bool traced = qepPlanTraced();
  bool entered = false;
  excStatus_t st;
  excTry(
      env->exceptions, st,
      [&] {
        before();
        if (traced) {
          qepDumpQep(env, so, true);
          entered = true;
        }
        act();
      },
      [](excStatus_t&) {},
      [&](excStatus_t&) {
        so->pstCurNode = self;
        if (entered) qepDumpQep(env, so, false);
      });
}

// The delete and update nodes' action: the row-selecting sub-tree child
// runs first with the node's action, at open with the statement time-out
// off (after prepare, the node's work before it; the time-out is back on
// every way out); then act(action).
template <class Prepare, class Act>
void qepChangeNodeAction(envblock* env, qepSo* so, qepNode* child, Prepare&& prepare, Act&& act) {
  const int64_t op = so->sOp;
  qepNodeAction(
      env, so,
      [&] {
        if (op != QEPSTART) {
          qepRunChild(env, so, child);
          return;
        }
        const int64_t saved = env->lTimeout;
        env->lTimeout = 0;
        excStatus_t st;
        excTry(
            env->exceptions, st,
            [&] {
              prepare();
              qepRunChild(env, so, child);
            },
            excNoHandler, [&](excStatus_t&) { env->lTimeout = saved; });
      },
      [&] { act(op); });
}
// Runs f with the statement time-out at saved; off again every way out.
template <class F>
void qepWithTimeout(envblock* env, int64_t saved, F&& f) {
  env->lTimeout = saved;
  excStatus_t st;
  excTry(env->exceptions, st, [&] { f(); }, excNoHandler, [&](excStatus_t&) { env->lTimeout = 0; });
}

// ---- Subordinate threads of plan nodes (qeppara.cpp) -----------------------------

// The members of the family: one row each in qepParaMemberOf.
enum qepParaKind : int32_t {
  QEP_PARA_PROJ,
  QEP_PARA_LOGOP,
  QEP_PARA_JOIN,
  QEP_PARA_KEYS,
  QEP_PARA_SEMI,
  QEP_PARA_GRPS,
  QEP_PARA_UNION,
  QEP_PARA_JNDX,
  QEP_PARA_KINDS
};
struct qepParaMember {
  const char* pszTag;     // info trace tag ("qepPARAPROJ"); null for the union
  const char* pszKind;    // the messages' kind word ("Projection")
  const char* pszThread;  // thread name
  uint64_t ulStack;       // stack asked for
  bool bJoinLimit;        // the subordinate's attachment gets userctrl.JoinLimit
};
const qepParaMember& qepParaMemberOf(qepParaKind kind);

// A subordinate's work: runs on its thread with its own context and its own
// copy of the plan handle, attached to the user's engine transaction.
using qepParaWork = void (*)(envblock* env, qepSo* so, void* pvArg);
// One subordinate's record (mthread_project_info and its kin).
struct qepParaSub {
  envblock* envptr;
  qepSo* pstQep;
  void* pvArg;  // the child node, or the member's own record
  THREADHANDLE hThread;
  int64_t ThreadRet;  // 0, or the negative code it ended with
};
static_assert(sizeof(qepParaSub) == 40);
// Called by the parent after the waits, record by record (the union keeps
// handle and result in its branch records).
using qepParaDone = void (*)(void* pvArg, const qepParaSub& sub);

// Runs work(args[i]) for every i < n, each on a subordinate thread of kind's
// member inside one parallel section, waits for all of them in order and
// then fails with "Q0300" and error -169 "<Kind> Subordinate <i> did not
// start" (a start failed: no more started) or error -169 "<Kind>
// Subordinate Error (<code>)" (the first failed record). A subordinate's
// exception never leaves its thread. The parent's context being a
// subordinate's (so is a subordinate's copy), a child that finds all
// admissions taken runs on the caller's thread instead of waiting for one.
void qepParaRun(envblock* env, qepSo* so, qepParaKind kind, int64_t n, void* const* args, qepParaWork work,
                qepParaDone done = nullptr);
// Traverses the present nodes (null entries skipped) on subordinates.
void qepParaRunNodes(envblock* env, qepSo* so, qepParaKind kind, qepNode* const* nodes, int64_t n);
// Test hook: the thread start the runner calls (null: WdbNamedThreadBegin).
using qepParaStartFn = XOSRET (*)(THREADHANDLE* phThread, WDBTHREADENTRY pfnStart, uint64_t ulStackSize, void* pvStack,
                                  void* pvArg, const char* pszName);
void qepParaSetStart(qepParaStartFn fn);
