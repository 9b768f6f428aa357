// One traversal step: the node's statistics record, then its executor by
// opcode. Plans run as nested calls of it, one per node and operation.
#include <array>
#include <atomic>

#include "server/jastrel/exec/qep/format/qepfmt.h"
#include "server/jastrel/exec/qep/qepexec.h"
#include "server/jastrel/util/except.h"

namespace {

constexpr int64_t kSlots = QEP_OP_UPD + 1;  // indexed by opcode

using Table = std::array<qepExecFn, kSlots>;

constexpr Table builtIn() {
  Table t{};
#define QEP_NODE(kind, opcode, name, record, member, thread, executor, ...) t[QEP_OP_##kind] = executor;
#include "server/jastrel/exec/qep/qepnodes.def"
  return t;
}

constexpr Table kBuiltIn = builtIn();
Table executors = kBuiltIn;

}  // namespace

qepExecFn qepExecutor(int64_t sOpcode) {
  return sOpcode >= 0 && sOpcode < kSlots ? executors[static_cast<size_t>(sOpcode)] : nullptr;
}

qepExecFn qepSetExecutor(int64_t sOpcode, qepExecFn fn) {
  XASSERT(qepIsValidOpcode(sOpcode) && fn);
  auto& slot = executors[static_cast<size_t>(sOpcode)];
  qepExecFn old = slot;
  slot = fn;
  return old;
}

void qepResetExecutors() { executors = kBuiltIn; }

namespace {
std::atomic<qepExecFn> remoteNode{nullptr};
}  // namespace

void qepSetRemoteNode(qepExecFn fn) { remoteNode.store(fn); }

void qepRemoteNode(envblock* env, qepSo* so) {
  const qepExecFn fn = remoteNode.load();
  if (!fn) excNotSetUp(env, "qepNremote");
  fn(env, so);
}

namespace {

// A fetch while statistics are wanted: timed, and its row count taken.
[[gnu::noinline]] void timedFetch(envblock* env, qepSo* so, qepNode* node, qepNstatsto* st, qepExecFn fn) {
  if (!st->bExeStarted) {
    st->bExeStarted = 1;
    qepTimeNow(&st->stTimebStart);
    qepProcessUsage(&st->stRusageStart);
  }
  fn(env, so);
  qepTimeNow(&st->stTimebFinish);
  qepProcessUsage(&st->stRusageFinish);
  st->bExeComplete = 1;
  st->Rows = qepStatsCalcRows(env, so, node);
}

[[gnu::noinline]] void resetStats(qepNstatsto* st) {
  st->stTimebStart.time = 0;
  st->stTimebFinish.time = 0;
  st->stRusageStart.ru_utime.tv_sec = 0;
  st->stRusageStart.ru_stime.tv_sec = 0;
  st->stRusageFinish.ru_utime.tv_sec = 0;
  st->stRusageFinish.ru_stime.tv_sec = 0;
  st->Rows = QEP_ROWS_UNKNOWN;
  st->bExeStarted = 0;
  st->bExeComplete = 0;
}

}  // namespace

namespace {

// Every step but an untimed fetch of a completed record.
[[gnu::noinline]] void slowStep(envblock* env, qepSo* so, qepNode* node, qepNstatsto* st, int64_t op, qepExecFn fn) {
  if (!fn) {
    XCHECK(env, !"an opcode without an executor");
    return;
  }
  if (op == QEPFETCH) {
    // Only a dump reads the times, and dumps are written only while
    // statistics are wanted: otherwise a fetch reads no clock.
    if (qepStatsWanted()) return timedFetch(env, so, node, st, fn);
    // Complete implies started; a fetch that raises leaves a record that
    // has not completed yet started and not complete.
    st->bExeStarted = 1;
    fn(env, so);
    st->bExeComplete = 1;
    return;
  }
  if (op == QEPSTART) resetStats(st);
  fn(env, so);
}

}  // namespace

void qepTraverse(envblock* env, qepSo* so) {
  qepNode* node = so->pstCurNode;
  if (!node) return;
  // The offset comes from the blob: a record outside thread memory or off a
  // word makes the plan unusable. Rotated by three bits, an offset off a
  // word is above any bound, so one comparison checks both.
  static_assert(QEP_THRMEM_FIRST_SLOT % 8 == 0);
  const int64_t off = node->lStatsOffset;
  const uint64_t rel = static_cast<uint64_t>(off - QEP_THRMEM_FIRST_SLOT);
  const uint64_t room = static_cast<uint64_t>(so->pstHdr->lThrSize - QEP_STATS_SIZE - QEP_THRMEM_FIRST_SLOT);
  if (((rel >> 3) | (rel << 61)) > (room >> 3) || room > static_cast<uint64_t>(INT64_MAX)) qepMapFailure(env);
  auto* st = reinterpret_cast<qepNstatsto*>(so->pcThrmem + off);
  const int64_t op = so->sOp;
  const bool complete = st->bExeComplete;  // read before the store, which it never aliases
  st->sOp = op;
  const qepExecFn fn = qepExecutor(node->sOpcode);
  // The common step: a fetch after the first, statistics not wanted.
  if (op == QEPFETCH && complete && fn && !qepStatsWanted()) [[likely]]
    return fn(env, so);
  slowStep(env, so, node, st, op, fn);
}
