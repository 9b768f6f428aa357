/*
 * Namespace-level state (the registered plans, two counters, the call log and the per-opcode
 * behaviours) links the setup calls to the fake ddInstQep and the recording executor, which read
 * and update it during a run. A test registers blobs and behaviours, runs the code that loads
 * plans or executes nodes, then reads the counters and the log. The state outlives a single test,
 * so counts start from zero only after qepFakeReset.
 */
#include "server/jastrel/exec/qep/testing/qepfakes.h"

#include <cstring>
#include <map>
#include <string>

#include "server/jastrel/dd/dd.h"
#include "server/jastrel/exec/qep/format/qepfmt.h"
#include "server/jastrel/exec/qep/qepqd.h"
#include "server/jastrel/psm/psm.h"
#include "server/jastrel/util/cache.h"
#include "server/jastrel/util/diagmng.h"
#include "server/jastrel/util/except.h"
#include "server/jastrel/util/heap.h"
#include "server/jastrel/util/xtrace.h"

namespace {

struct Plan {
  std::string blob;
  char state;
};

// Entries past the limit hold this handle, so the real allocator passes them.
qepSo pastLimit;
constexpr int64_t kUsers = 511;
std::map<int64_t, Plan> plans;
int64_t instCalls = 0;
int64_t recompiles = 0;
std::vector<QepFakeCall> calls;
std::map<int64_t, std::function<void(envblock*, qepSo*)>> behaviours;

[[noreturn]] void raise(envblock* env, int64_t code, const char* text) {
  excHead* rec = excError(env, code, text);
  excJump(env->exceptions, rec);
  excTerminate(rec, nullptr);
}

void recording(envblock* env, qepSo* so) {
  const qepNode* n = so->pstCurNode;
  // Logged before the behaviour runs, so a behaviour that raises still leaves its entry. The entry
  // holds the node's address, so it can be followed only while the plan's memory lives.
  calls.push_back({n->sOpcode, so->sOp, n});
  auto it = behaviours.find(n->sOpcode);
  if (it != behaviours.end() && it->second) it->second(env, so);
}

}  // namespace

int64_t ddlTABLES_AID_OFFSET = 0;
int64_t ddlCOLUMNS_AID_OFFSET = 0;

char* ddInstQep(envblock* envptr, int64_t QepId) {
  // Counted before the lookup, so requests that end in -169 count too.
  instCalls++;
  auto it = plans.find(QepId);
  if (it == plans.end() || (it->second.state != 'A' && it->second.state != 'R')) {
    diagAddCond(envptr, SQLSTATE_NOT_SUPPORTED, 6, -1, nullptr, nullptr, -1, "A QEP could not be recompiled");
    raise(envptr, -169, "A QEP could not be recompiled");
  }
  // The first request turns 'R' into 'A': two requests for one such plan give two inst calls but
  // one recompile.
  if (it->second.state == 'R') {
    recompiles++;
    it->second.state = 'A';
  }
  const std::string& b = it->second.blob;
  auto* out = static_cast<char*>(hpAlloc(envptr, x_CallHeap, static_cast<int64_t>(b.size())));
  memcpy(out, b.data(), b.size());
  return out;
}

void qepFakeSetSlotLimit(int64_t limit) {
  if (!qepQdUserMask(0)) {  // no table yet
    qepQdAlloc(kUsers, kQepFakeSlots);
    x_startup.maxquery = kQepFakeSlots;
  }
  // Only free slots are marked, so a descriptor already open past the limit stays open. With limit
  // 3, free slots 3 to 15 get the marker; a later limit of 5 clears 3 and 4 again.
  for (int64_t i = 0; i < kQepFakeSlots; i++) {
    if (i >= limit && !qepQdGet(i)) qepQdSetEntry(i, &pastLimit);
    if (i < limit && qepQdGet(i) == &pastLimit) qepQdSetEntry(i, nullptr);
  }
}
int64_t qepFakeOpenSlots() {
  int64_t n = 0;
  for (int64_t i = 0; i < kQepFakeSlots; i++) n += qepQdGet(i) && qepQdGet(i) != &pastLimit;
  return n;
}

void qepFakeRegisterPlan(int64_t id, const char* blob, int64_t size, char state) {
  // The explicit size keeps zero bytes inside the blob. Registering an id again replaces both its
  // blob and its state.
  plans[id] = Plan{std::string(blob, static_cast<size_t>(size)), state};
}
int64_t qepFakeInstCalls() { return instCalls; }
int64_t qepFakeRecompiles() { return recompiles; }

void qepFakeRecordAll() {
  for (const qepOpcodeEntry& e : qepOpcodeTable) qepSetExecutor(e.sOpcode, recording);
}
void qepFakeOnExecute(int64_t sOpcode, std::function<void(envblock*, qepSo*)> behaviour) {
  behaviours[sOpcode] = std::move(behaviour);
}
const std::vector<QepFakeCall>& qepFakeCalls() { return calls; }

void qepFakeReset() {
  qepQdAlloc(kUsers, kQepFakeSlots);
  x_startup.maxquery = kQepFakeSlots;
  plans.clear();
  instCalls = 0;
  recompiles = 0;
  calls.clear();
  behaviours.clear();
  qepResetExecutors();
  qepResetRowSources();
  bExplainPlan = 0;
  ddlTABLES_AID_OFFSET = 0;
  ddlCOLUMNS_AID_OFFSET = 0;
}
