// The trigger lists of a data-change plan: built from the stored lists into
// arrays of the session heap, run in order, freed at close. No plan builds
// them yet (creating a trigger is refused); the CALLs go through the entry
// the start-up fills.
#include <cstring>

#include "server/jastrel/exec/expr/expeval.h"
#include "server/jastrel/exec/qep/qepexec.h"
#include "server/jastrel/exec/qep/qeptodml.h"
#include "server/jastrel/util/except.h"
#include "server/jastrel/util/heap.h"

namespace {

qepTriggerCallFn triggerCall = nullptr;

qepTrig* startClass(envblock* env, int64_t n, qepSo* pstQep, const qepTrigDesc* desc) {
  if (n == 0) return nullptr;
  auto* trig = static_cast<qepTrig*>(hpAlloc(env, x_SessHeap, n * static_cast<int64_t>(sizeof(qepTrig))));
  qepStartTriggerClass(n, pstQep, desc, trig);
  return trig;
}

void freeClass(envblock* env, qepTrig* trig) {
  if (trig) hpFree(env, x_SessHeap, trig);
}

}  // namespace

void qepSetTriggerCall(qepTriggerCallFn fn) { triggerCall = fn; }

void qepStartTriggers(envblock* env, int64_t sNbs, int64_t sNbr, int64_t sNar, int64_t sNas, qepSo* pstQep,
                      const qepTrigso* pstTrigso, qepTrigto* pstTrigto) {
  pstTrigto->pstTrigBS = startClass(env, sNbs, pstQep, pstTrigso->pstBS);
  pstTrigto->pstTrigBR = startClass(env, sNbr, pstQep, pstTrigso->pstBR);
  pstTrigto->pstTrigAR = startClass(env, sNar, pstQep, pstTrigso->pstAR);
  pstTrigto->pstTrigAS = startClass(env, sNas, pstQep, pstTrigso->pstAS);
}

void qepStartTriggerClass(int64_t sNtrigs, qepSo* pstQep, const qepTrigDesc* pstTrigDesc, qepTrig* pstTrig) {
  char* data = pstQep->pstHdr->pcDataSegment;
  for (int64_t i = 0; i < sNtrigs; i++) {
    pstTrig[i].pcWhen = pstTrigDesc[i].lWhen ? data + pstTrigDesc[i].lWhen : nullptr;
    pstTrig[i].pcAct = data + pstTrigDesc[i].lAct;
  }
}

void qepExecTriggers(envblock* env, int64_t sNtrigs, qepSo* pstQep, const qepTrig* pstTrig) {
  // The condition's value slot: the indicator and a value of at most a
  // decimal's 36 bytes; 1 in its first byte fires the trigger.
  alignas(8) char result[64];
  for (int64_t i = 0; i < sNtrigs; i++) {
    int64_t fire = 1;
    if (pstTrig[i].pcWhen) {
      memset(result, 0, sizeof result);
      expEvalExpression(env, pstTrig[i].pcWhen, result, pstQep->pcThrmem);
      int64_t null;
      memcpy(&null, result, sizeof null);
      fire = null == 0 && result[8] == 1;
    }
    if (!fire) continue;
    if (!triggerCall) excJump(env->exceptions, excError(env, -1, "qepTriggerCall not set up"));
    triggerCall(env, nullptr, pstTrig[i].pcAct, nullptr);  // an action record has no entries
  }
}

void qepCloseTriggers(envblock* env, qepTrigto* pstTrigto) {
  if (!pstTrigto) return;
  freeClass(env, pstTrigto->pstTrigBS);
  freeClass(env, pstTrigto->pstTrigBR);
  freeClass(env, pstTrigto->pstTrigAR);
  freeClass(env, pstTrigto->pstTrigAS);
  hpFree(env, x_SessHeap, pstTrigto);
}
