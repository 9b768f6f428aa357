// A routine's cursor over a cached stored plan: open (one input), 1,000
// fetches of three INTEGER outputs into the routine's variables, close,
// through crsExec, against the same steps written by hand: qepMapQep, the
// input's memcpy, the open and fetch traversals with three memcpys per row,
// the descriptor's release (target: within 1.2x). The plan's root is a
// trivial executor that writes its three output slots.
// Two more runs add to the hand-written steps the two a cursor instruction
// cannot skip: finding the record of (invocation, plan id) in the user's
// table, and then copying by the fetch's list (count, offsets and sizes
// read per value) against the plan's output descriptors.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "bench/prs_request.h"
#include "server/jastrel/api/api.h"
#include "server/jastrel/exec/psm/crs.h"
#include "server/jastrel/exec/psm/rtnblob.h"
#include "server/jastrel/exec/psm/rtnexec.h"
#include "server/jastrel/exec/psm/testing/rtnasm.h"
#include "server/jastrel/exec/qep/format/testing/qeptestblob.h"
#include "server/jastrel/exec/qep/qepexec.h"
#include "server/jastrel/exec/qep/qepqd.h"
#include "server/jastrel/exec/qep/testing/qepfakes.h"
#include "server/jastrel/util/cache.h"
#include "server/jastrel/util/mob.h"
#include "server/jastrel/util/wdbtype.h"

namespace {

constexpr int kFetches = 1000;
constexpr int64_t kPlan = 910;
constexpr int64_t kSlot = 16;
constexpr int64_t kIn = 8 + 2 * QEP_STATS_SIZE;
constexpr int64_t kOut[3] = {kIn + 16, kIn + 32, kIn + 48};
constexpr int64_t kThr = kIn + 64;
constexpr int64_t kVarOut[3] = {16, 32, 48};

int64_t rowNo = 0;

void rowExec(envblock*, qepSo* so) {
  if (so->sOp != QEPFETCH) return;
  rowNo++;
  for (int c = 0; c < 3; c++) memcpy(so->pcThrmem + kOut[c] + 8, &rowNo, 8);
  so->sState = QEP_STATE_ROW;
}

struct Setup {
  PrsBenchRequest r;
  std::string blob, routine;
  const char *open = nullptr, *fetch = nullptr, *close = nullptr;
  std::vector<char> vars = std::vector<char>(64, 0);
  rtnTso tso{};
  Setup() {
    qepFakeReset();
    QepTestHeader h;
    h.lQepId = kPlan;
    h.lThrSize = kThr;
    h.ins = {{integerT, kSlot, kIn}};
    for (int64_t off : kOut) h.outs.push_back({integerT, kSlot, off});
    QepTestBlob b(h);
    const int64_t leaf = b.nextOffset() + 7 * 8;
    b.words({QEP_OP_N2QL, 8, 0, 0, leaf, 0, 0});
    b.words({QEP_OP_CDSTAR, 8 + QEP_STATS_SIZE, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    char* p = b.finish();
    blob.assign(p, static_cast<size_t>(b.size()));
    qepFakeRegisterPlan(kPlan, blob.data(), b.size(), 'A');
    qepSetExecutor(QEP_OP_N2QL, rowExec);
    r.user.pQepCache = caCreate(&r.env, 1 << 20, 64 << 10, 16 << 10, 0, false);
    r.env.lFlagsMask = 0x1;
    RtnAsm a(1);
    const int64_t o = a.crsRec(kPlan, rtnCRS_OPEN, 0, {{kSlot, 0, integerT}});
    const int64_t f = a.crsRec(kPlan, rtnCRS_FETCH, QEP_FETCH_NEXT,
                               {{kSlot, kVarOut[0], integerT}, {kSlot, kVarOut[1], integerT}, {kSlot, kVarOut[2], integerT}});
    const int64_t c = a.crsRec(kPlan, rtnCRS_CLOSE, 0, {});
    routine = a.build();
    open = routine.data() + a.dataOff(o);
    fetch = routine.data() + a.dataOff(f);
    close = routine.data() + a.dataOff(c);
    tso.pcThrmem = vars.data();
  }
  ~Setup() {
    crsCursorInfo& info = r.user.stCursorInfo;
    crsCloseCursors(&r.env, &info, 0);
    if (info.Mob) mobFree(&r.env, info.Mob, false);
    info = crsCursorInfo{};
    caDestroy(&r.env, r.user.pQepCache);
    r.user.pQepCache = nullptr;
    qepFakeReset();
  }
};

void BM_CursorThroughCrsExec(benchmark::State& state) {
  Setup s;
  for (auto _ : state) {
    crsExec(&s.r.env, &s.tso, s.open, 0);
    for (int i = 0; i < kFetches; i++) crsExec(&s.r.env, &s.tso, s.fetch, 0);
    crsExec(&s.r.env, &s.tso, s.close, 0);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kFetches);
}

// The open by hand: the plan mapped, its input copied, one traversal.
qepSo* openByHand(Setup& s, int64_t* qd) {
  const int64_t ids[2] = {kPlan, 0};
  *qd = qepMapQep(&s.r.env, nullptr, ids);
  qepSo* so = qepQdGet(*qd);
  memcpy(so->pcThrmem + kIn, s.vars.data(), kSlot);
  so->pstCurNode = so->pstRoot;
  so->sOp = QEPSTART;
  so->sFlags |= QEP_FLAG_OPENED;
  qepTraverse(&s.r.env, so);
  return so;
}

void BM_CursorByHand(benchmark::State& state) {
  Setup s;
  char* vars = s.vars.data();
  for (auto _ : state) {
    int64_t qd = -1;
    qepSo* so = openByHand(s, &qd);
    for (int i = 0; i < kFetches; i++) {
      so->sOp = QEPFETCH;
      so->sOrientation = QEP_FETCH_NEXT;
      so->pstCurNode = so->pstRoot;
      qepTraverse(&s.r.env, so);
      if (so->sState != QEP_STATE_NOROW)
        for (int c = 0; c < 3; c++) memcpy(vars + kVarOut[c], so->pcThrmem + kOut[c], kSlot);
    }
    qepQdFreeQep(&s.r.env, qd, 0);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kFetches);
}

// bList false: the record lookup only; true: and the list-driven copy.
template <bool bList>
void BM_CursorByHandWithRecord(benchmark::State& state) {
  Setup s;
  // The record exists (an open and close made it); each run reopens it by hand.
  crsExec(&s.r.env, &s.tso, s.open, 0);
  crsExec(&s.r.env, &s.tso, s.close, 0);
  char* vars = s.vars.data();
  const char* outs = s.fetch + 3 * 8;
  for (auto _ : state) {
    int64_t qd = -1;
    crsCursorTo* rec = s.r.user.stCursorInfo.stCursor.pstNext;
    rec->pstQep = openByHand(s, &qd);
    rec->Qd = qd;
    for (int i = 0; i < kFetches; i++) {
      crsCursorTo* to = s.r.env.xactive->stCursorInfo.stCursor.pstNext;
      while (to->RoutineId != &s.tso || to->QepId != kPlan) to = to->pstNext;
      qepSo* fso = to->pstQep;
      fso->sOp = QEPFETCH;
      fso->sOrientation = QEP_FETCH_NEXT;
      fso->pstCurNode = fso->pstRoot;
      qepTraverse(&s.r.env, fso);
      if (fso->sState == QEP_STATE_NOROW) continue;
      if (bList) {
        const qepInt* d = fso->pstHdr->plstOuts;
        const int64_t n = rtnGetWord(outs);
        const char* e = outs + 8;
        for (int64_t c = 0; c < n; c++, d++, e += RTN_PENT_SIZE) {
          const int64_t lSize = rtnGetWord(e);
          char* to = vars + rtnGetWord(e + 8);
          const char* from = fso->pcThrmem + d->lOffset;
          if (lSize == kSlot)
            memcpy(to, from, kSlot);
          else
            memcpy(to, from, static_cast<size_t>(lSize));
        }
      } else {
        for (int c = 0; c < 3; c++) memcpy(vars + kVarOut[c], fso->pcThrmem + kOut[c], kSlot);
      }
    }
    qepQdFreeQep(&s.r.env, qd, 0);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kFetches);
}

BENCHMARK(BM_CursorThroughCrsExec)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CursorByHand)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CursorByHandWithRecord<false>)->Name("BM_CursorByHandWithRecordLookup")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CursorByHandWithRecord<true>)->Name("BM_CursorByHandWithLookupAndListCopy")->Unit(benchmark::kMicrosecond);

}  // namespace
