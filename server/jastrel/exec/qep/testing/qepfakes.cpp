#include "server/jastrel/exec/qep/testing/qepfakes.h"

#include <cstring>
#include <map>
#include <string>

#include "server/jastrel/api/api.h"
#include "server/jastrel/dd/dd.h"
#include "server/jastrel/exec/qep/format/qepfmt.h"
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

qepSo* handles[kQepFakeSlots];
int64_t slotLimit = kQepFakeSlots;
int64_t openSlots = 0;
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
  calls.push_back({n->sOpcode, so->sOp, n});
  auto it = behaviours.find(n->sOpcode);
  if (it != behaviours.end() && it->second) it->second(env, so);
}

}  // namespace

qepSo** x_qeps = handles;
int64_t ddlTABLES_AID_OFFSET = 0;
int64_t ddlCOLUMNS_AID_OFFSET = 0;

void apiGetAvailSlot(envblock* env, int64_t* slot) {
  for (int64_t i = 0; i < slotLimit; i++) {
    if (handles[i]) continue;
    auto* so = static_cast<qepSo*>(hpAlloc(env, x_SessHeap, sizeof(qepSo)));
    memset(static_cast<void*>(so), 0, sizeof *so);
    handles[i] = so;
    openSlots++;
    *slot = i;
    return;
  }
  raise(env, -427, "no free query identifiers");
}

void apiFreeQep(envblock* env, int64_t slot, int64_t /*client*/) {
  qepSo* so = slot >= 0 && slot < kQepFakeSlots ? handles[slot] : nullptr;
  if (!so) {
    XTracePrintf(env, " Invalid QD\n");
    return;
  }
  if ((so->sFlags & QEP_FLAG_OPENED) && so->sState != QEP_STATE_CLOSED && so->pstRoot) {
    so->pstCurNode = so->pstRoot;
    so->sOp = QEPCLOSE;
    qepTraverse(env, so);
  }
  if (so->pstHdr && so->pstHdr->lQepId == QEP_TRANSIENT_ID) mobFree(env, so->pstHdr->Mob, false);
  if (so->pQepCache) caUnpin(env, so->pQepCache, false);
  if (so->pcThrmem) hpFree(env, x_SessHeap, so->pcThrmem);
  hpFree(env, x_SessHeap, so);
  handles[slot] = nullptr;
  openSlots--;
}

int64_t QepAction(envblock* env, int64_t slot, int64_t action) {
  qepSo* so = handles[slot];
  so->pstCurNode = so->pstRoot;
  so->sOp = action;
  if (action == QEP_OPEN) so->sFlags |= QEP_FLAG_OPENED;
  qepTraverse(env, so);
  return 0;
}

char* ddInstQep(envblock* envptr, int64_t QepId) {
  instCalls++;
  auto it = plans.find(QepId);
  if (it == plans.end() || (it->second.state != 'A' && it->second.state != 'R')) {
    diagAddCond(envptr, "0A000", 6, -1, nullptr, nullptr, -1, "A QEP could not be recompiled");
    raise(envptr, -169, "A QEP could not be recompiled");
  }
  if (it->second.state == 'R') {
    recompiles++;
    it->second.state = 'A';
  }
  const std::string& b = it->second.blob;
  auto* out = static_cast<char*>(hpAlloc(envptr, x_CallHeap, static_cast<int64_t>(b.size())));
  memcpy(out, b.data(), b.size());
  return out;
}

void qepFakeSetSlotLimit(int64_t limit) { slotLimit = limit < kQepFakeSlots ? limit : kQepFakeSlots; }
int64_t qepFakeOpenSlots() { return openSlots; }

void qepFakeRegisterPlan(int64_t id, const char* blob, int64_t size, char state) {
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
  for (auto& h : handles) h = nullptr;
  slotLimit = kQepFakeSlots;
  openSlots = 0;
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
