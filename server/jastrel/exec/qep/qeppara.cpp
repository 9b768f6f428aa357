// Subordinate threads of plan nodes: one table of members and one runner.
// A parent hands the runner its children; each runs on a thread of its own
// in a context of its own (utlParaWorkerEnv), attached to the user's engine
// transaction, and reports through its record, never by an exception on
// another thread. The parent reads the children's slots after all ended.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "server/jastrel/exec/qep/qepexec.h"
#include "server/jastrel/exec/qep/qeptokit.h"
#include "server/jastrel/util/corvane/corvane.h"
#include "server/jastrel/util/diagmng.h"
#include "server/jastrel/util/except.h"
#include "server/jastrel/util/heap.h"
#include "server/jastrel/util/xtrace.h"

namespace {

constexpr uint64_t kSubStack = 262144, kUnionStack = 0x40000;
constexpr int64_t kNoMemory = -10, kFailure = -169;
constexpr const char* kCanceled = "Statement Canceled";  // the bridge's cancel
constexpr int32_t kCancelAsked = 2;
constexpr int64_t kDiagMessage = 6;

constexpr qepParaMember kMembers[QEP_PARA_KINDS] = {
    {"qepPARAPROJ", "Projection", "mthreadQepProject", kSubStack, false},
    {"qepPARALOGOP", "Logop", "mthreadQepLogopSub", kSubStack, false},
    {"qepPARAJOIN", "Join", "mthreadQepJoinSub", kSubStack, true},
    {"qepPARAKEYS", "Join", "mthreadQepJoinSub", kSubStack, true},
    {"qepPARASEMI", "Semi", "mthreadQepSemiSub", kSubStack, false},
    {"qepPARAGRPS", "Grouping", "mthreadQepGrpSub", kSubStack, false},
    {nullptr, "Union", "qepUnion", kUnionStack, true},
    {"qepPARAJNDX", "Jndx", "mthreadQepJndxSub", kSubStack, false},
};

std::atomic<qepParaStartFn> startFn{nullptr};

// What a thread needs besides its record; one per record, in the same
// array.
struct Start {
  qepParaSub sub;
  const qepParaMember* member;
  qepParaWork work;
  // The parent's context and plan handle as they were at the start: the
  // parent may run on meanwhile.
  envblock owner;
  qepSo handle;
};

bool infoTraced() { return xSuppressTrace == 0 && !PCI_Enabled && (xTraceLevel & 0x8000); }

// Attach, work, detach: the member's attach routine.
void attachAndWork(envblock* env, qepSo* so, const Start& s) {
  userctrl* u = env->xactive;
  al_rel_attach(env, u ? u->trncor : 0);
  excStatus_t st;
  excTry(
      env->exceptions, st,
      [&] {
        if (s.member->bJoinLimit && u && u->JoinLimit) al_col_join_lim(env, static_cast<uint64_t>(u->JoinLimit));
        s.work(env, so, s.sub.pvArg);
      },
      excNoHandler, [&](excStatus_t&) { al_rel_detach(env); });
}

// Runs the work in a frame of env's stack; an exception becomes the result.
template <class F>
int64_t guarded(envblock* env, const qepParaMember& m, F&& f) {
  int64_t ret = 0;
  excStatus_t st;
  excTry(
      env->exceptions, st, [&] { f(); },
      [&](excStatus_t& s) {
        const excHead* rec = s.peType;
        const bool traced = infoTraced();
        if (rec->eType == excMEMORY) {
          if (traced) XTracePrintf(env, "%s thread no memory: {%s}\n", m.pszKind, rec->acMessage);
          ret = kNoMemory;
        } else if (rec->eType == excERROR) {
          if (traced) XTracePrintf(env, "%s thread error: {%s}\n", m.pszKind, rec->acMessage);
          ret = reinterpret_cast<const struct excERROR*>(rec)->error;
          if (ret >= 0) ret = kFailure;
          // A member that honoured the request's cancel hands it back (its
          // cleanup has run): its siblings and the parent honour it too.
          if (strcmp(rec->acMessage, kCanceled) == 0 && env->pstThisThread)
            env->pstThisThread->iUserState.store(kCancelAsked);
        } else {
          if (traced) XTracePrintf(env, "%s thread failure.\n", m.pszKind);
          ret = kFailure;
        }
        s.peType = nullptr;  // consumed: nothing crosses the thread
      },
      excNoFinally);
  return ret;
}

void* subordinate(void* arg) {
  auto* s = static_cast<Start*>(arg);
  envblock* owner = s->sub.envptr;
  auto* stack = static_cast<excStack*>(malloc(sizeof(excStack)));
  if (!stack) {
    XTracePrintf(owner, "%s thread no memory.\n", s->member->pszKind);
    s->sub.ThreadRet = kNoMemory;
  } else {
    envblock env;
    utlParaWorkerEnv(&s->owner, &env, stack);
    qepSo so = s->handle;  // header, root and thread memory stay shared
    so.sFlags |= QEP_FLAG_SUBORDINATE;
    s->sub.ThreadRet = guarded(&env, *s->member, [&] { attachAndWork(&env, &so, *s); });
    free(stack);
  }
  utlParaThreadEnd(owner);
  return nullptr;
}

void traverseNode(envblock* env, qepSo* so, void* arg) {
  so->pstCurNode = static_cast<qepNode*>(arg);
  qepTraverse(env, so);
}

[[noreturn]] void fail(envblock* env, const char* text) {
  excHead* rec = excError(env, kFailure, text);
  excJump(env->exceptions, rec);
  excTerminate(rec, nullptr);
}

}  // namespace

const qepParaMember& qepParaMemberOf(qepParaKind kind) { return kMembers[kind]; }

void qepParaSetStart(qepParaStartFn fn) { startFn.store(fn); }

void qepParaRun(envblock* env, qepSo* so, qepParaKind kind, int64_t n, void* const* args, qepParaWork work,
                qepParaDone done) {
  if (n <= 0) return;
  const qepParaMember& m = kMembers[kind];
  const bool nested = so->sFlags & QEP_FLAG_SUBORDINATE;
  qepParaStartFn start = startFn.load();
  if (!start) start = WdbNamedThreadBegin;
  if (userctrl* u = env->xactive; u && !nested) {
    // Subordinates join the user's transaction: it exists before they
    // start, or the first engine call of each would open one of its own.
    utlAttachCorvane(env);
    if (u->trncor == 0) al_rel_create_tran(env, 0, u->lIsoLevel);
  }
  auto* recs = static_cast<Start*>(hpAlloc(env, x_CallHeap, n * static_cast<int64_t>(sizeof(Start))));
  char message[96] = {};
  bool notStarted = false;
  excStatus_t st;
  excTry(
      env->exceptions, st,
      [&] {
        for (int64_t i = 0; i < n; i++) {
          recs[i].sub = {env, so, args[i], 0, 0};
          recs[i].member = &m;
          recs[i].work = work;
        }
        // A subordinate never waits: not for a level (siblings on other
        // subordinates hold them too) and not for an admission.
        const bool opened = nested ? utlTryBeginParallel(env) : (utlBeginParallel(env), true);
        int64_t started = 0;
        for (; started < n; started++) {
          Start& r = recs[started];
          if (nested && (!opened || !utlParaThreadTryBegin(env))) {
            // Waiting here could wait forever (the admissions may all be
            // held by subordinates waiting the same way): run it here.
            qepSo own = *so;
            r.sub.ThreadRet = guarded(env, m, [&] { work(env, &own, r.sub.pvArg); });
            continue;
          }
          if (!nested) utlParaThreadBegin(env);
          r.owner = *env;
          r.handle = *so;
          if (start(&r.sub.hThread, subordinate, m.ulStack, nullptr, &r, m.pszThread) != 1) {
            r.sub.hThread = 0;
            utlParaThreadEnd(env);
            snprintf(message, sizeof message, "%s Subordinate %ld did not start", m.pszKind, static_cast<long>(started));
            r.sub.ThreadRet = kNoMemory;
            notStarted = true;
            break;
          }
        }
        for (int64_t i = 0; i < n; i++)
          if (recs[i].sub.hThread) WdbThreadWait(recs[i].sub.hThread);
        if (!notStarted)
          for (int64_t i = 0; i < n; i++)
            if (recs[i].sub.ThreadRet < 0) {
              snprintf(message, sizeof message, "%s Subordinate Error (%ld)", m.pszKind, static_cast<long>(recs[i].sub.ThreadRet));
              break;
            }
        if (opened) utlEndParallel(env);
        if (done)
          for (int64_t i = 0; i < n; i++) done(recs[i].sub.pvArg, recs[i].sub);
        if (notStarted) diagAddCond(env, SQLSTATE_THREAD_NOT_STARTED, kDiagMessage, -1, nullptr, nullptr, -1, message);
        // A cancel a member honoured, or one that came meanwhile, ends the
        // section as the cancel.
        al_check_cancel(env);
        if (message[0]) fail(env, message);
      },
      excNoHandler, [&](excStatus_t&) { hpFree(env, x_CallHeap, recs); });
}

void qepParaRunNodes(envblock* env, qepSo* so, qepParaKind kind, qepNode* const* nodes, int64_t n) {
  int64_t present = 0;
  for (int64_t i = 0; i < n; i++) present += nodes[i] ? 1 : 0;
  auto* args = static_cast<void**>(hpAlloc(env, x_CallHeap, (present ? present : 1) * static_cast<int64_t>(sizeof(void*))));
  int64_t k = 0;
  for (int64_t i = 0; i < n; i++)
    if (nodes[i]) args[k++] = nodes[i];
  qepNode* self = so->pstCurNode;
  excStatus_t st;
  excTry(
      env->exceptions, st, [&] { qepParaRun(env, so, kind, present, args, traverseNode); }, excNoHandler,
      [&](excStatus_t&) {
        so->pstCurNode = self;
        hpFree(env, x_CallHeap, args);
      });
}
