// The CASE node's fetch: 8 WHEN branches and an ELSE, every value an
// integer constant, each condition a trivial leaf that leaves its selection
// in its word, over the bridge's lean fake engine (recording off), against
// a hand-written sequence of the same bridge calls (target: within 1.1x).
// The bridge calls per branch are counted once with recording on and
// reported as counters (all calls, set operations, assignments). Fetches of one execution keep
// their scratch objects in the request's pool until the statement ends, so
// both variants run a fixed 20,000 fetches.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "bench/prs_request.h"
#include "server/jastrel/exec/qep/qepexec.h"
#include "server/jastrel/exec/qep/qepto.h"
#include "server/jastrel/exec/qep/testing/qepfakes.h"
#include "server/jastrel/exec/qep/testing/qepkit.h"
#include "server/jastrel/util/cache.h"
#include "server/jastrel/util/corvane/corvane.h"
#include "server/jastrel/util/corvane/testing/fake_engine.h"

namespace {

constexpr int64_t kWhens = 8;
constexpr AID kDrvAtt = 700;
constexpr SID kCondSel = 600;  // condition k selects 600 + k
constexpr DID kResDom = 950;

// A condition: writes its record's lDomId into the word at lResltAtt.
void leaf(envblock*, qepSo* so) {
  const qepNcdso* r = so->pstCurNode->op.pstNcdso;
  if (so->sOp == QEPFETCH) memcpy(so->pcThrmem + r->lResltAtt, &r->lDomId, 8);
}

std::string intSlot(int64_t v) {
  std::string s(16, '\0');
  memcpy(s.data() + 8, &v, 8);
  return s;
}

struct Bench {
  Bench() {
    fakeReset();
    fakeLean(true);
    fakeRecord(false);
    fakeSetPair(5000, 5001);
    fakeSetRelInfo(5000, 308, kResDom);
    fakeSetRelInfo(kResDom, 258, 960);
    fakeSetRelInfo(kDrvAtt, 306, 701);
    for (int64_t k = 0; k < kWhens; k++) fakeSetRelInfo(static_cast<EID>(kCondSel + k), 353, static_cast<int64_t>(610 + k));
    qepFakeReset();
    qepSetExecutor(QEP_OP_CDSTAR, leaf);
    r.env.pstThisThread = &thread;
    r.user.trncor = 1;
    r.user.lIsoLevel = 1001;
    r.user.pvTempPool = TempPoolInitialize(&r.env);
    r.user.pQepCache = caCreate(&r.env, 1 << 20, 64 << 10, 16 << 10, 0, false);
  }
  ~Bench() {
    qepResetExecutors();
    caDestroy(&r.env, r.user.pQepCache);
    r.user.pQepCache = nullptr;
    TempPoolDestroy(&r.env);
    qepFakeReset();
  }
  qepNode* plan() {
    const int64_t n = kWhens + 1;
    qepNode* node = kit.ncase(n, kResDom);
    qepNcaseso* s = node->op.pstNcaseso;
    s->lAttOff = kit.word(kDrvAtt);
    for (int64_t i = 0; i < n; i++) {
      qepNcasewhenso& w = s->astWhens()[i];
      if (i < kWhens) {
        w.lWhenSelOff = kit.word();
        w.pstWhen = kit.node(QEP_OP_CDSTAR, sizeof(qepNcdso));
        w.pstWhen->op.pstNcdso->lResltAtt = w.lWhenSelOff;
        w.pstWhen->op.pstNcdso->lDomId = static_cast<uint64_t>(kCondSel + i);
      }
      w.sFlag = QEP_EXPR_CONSTANT;
      w.lType = integerT;
      w.lOffset = kit.constant(integerT, intSlot(i));
    }
    return node;
  }
  PrsBenchRequest r;
  ThreadInfo thread;
  QepKit kit;
};

template <class F>
void inFrame(envblock* env, F&& f) {
  excStatus_t st;
  excTry(env->exceptions, st, f, [](excStatus_t&) {}, [](excStatus_t&) {});
}

void fetchOnce(envblock* env, QepRun& run) {
  run.so()->sOp = QEPFETCH;
  run.so()->pstCurNode = run.so()->pstRoot;
  qepTraverse(env, run.so());
}

void BM_case_fetch(benchmark::State& state) {
  Bench b;
  envblock* env = &b.r.env;
  qepNode* root = b.plan();
  QepRun run(env, b.kit, root);
  inFrame(env, [&] { run.open(); });
  // One fetch recorded: the bridge calls per branch.
  fakeRecord(true);
  inFrame(env, [&] { fetchOnce(env, run); });
  fakeRecord(false);
  const double perBranch = static_cast<double>(fakeCalls().size()) / (kWhens + 1);
  double setops = 0, assigns = 0;
  for (const FakeCall& c : fakeCalls()) {
    setops += c.name == "col_setop";
    assigns += c.name == "col_assign1";
  }
  for (auto _ : state) {
    inFrame(env, [&] { fetchOnce(env, run); });
  }
  inFrame(env, [&] { run.close(); });
  state.counters["calls_per_branch"] = perBranch;
  state.counters["setops_per_branch"] = setops / (kWhens + 1);
  state.counters["assigns_per_branch"] = assigns / (kWhens + 1);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_case_fetch)->Unit(benchmark::kNanosecond)->Iterations(20000);

// The same bridge calls by hand: the driving column, the branch selection,
// A and R, then per branch the set operations and the constant's entity.
void BM_hand_calls(benchmark::State& state) {
  Bench b;
  envblock* env = &b.r.env;
  RID rid = 0;
  AID resAtt = 0;
  char* bufs[kWhens + 1];
  std::vector<std::string> slots;
  for (int64_t i = 0; i <= kWhens; i++) slots.push_back(intSlot(i));
  inFrame(env, [&] {
    rid = qep_rel_create_rel(env, 49);
    resAtt = qep_rel_create_att(env, rid, kResDom, 65);
    for (char*& p : bufs) p = static_cast<char*>(hpAlloc(env, x_SessHeap, utlGetDispSize(integerT)));
  });
  SID sid = 0;
  for (auto _ : state) {
    inFrame(env, [&] {
      const CID D = qep_rel_info(env, qep_rel_create_att(env, rid, 0, 65), 306);
      al_col_exist(env, D, qep_rel_info(env, kDrvAtt, 306), 49);
      if (sid) qep_rel_remove(env, sid, 37);
      sid = qep_rel_create_sel(env);
      const CID W = qep_rel_info(env, sid, 353);
      const CID A = qep_rel_info(env, qep_rel_create_att(env, rid, 0, 65), 306);
      const CID R = qep_rel_info(env, qep_rel_create_att(env, rid, 0, 65), 306);
      const CID C = qep_rel_info(env, resAtt, 306);
      for (int64_t i = 0; i <= kWhens; i++) {
        if (i < kWhens) {
          const CID S = qep_rel_info(env, static_cast<SID>(kCondSel + i), 353);
          if (al_col_info(env, S, 34) == 17) {
            al_col_subset(env, W, W, 0);
          } else {
            al_col_setop(env, W, S, D, 81);
            al_col_setop(env, R, W, A, 81);
            al_col_setop(env, W, W, R, 83);
            al_col_setop(env, A, A, W, 82);
          }
        } else {
          al_col_setop(env, W, D, A, 83);
        }
        if (al_col_info(env, W, 34) == 17) continue;
        const DID dom = qep_rel_info(env, resAtt, 308);
        const int64_t n = utlQlVal2N(env, integerT, bufs[i], slots[static_cast<size_t>(i)].data());
        VAL v{static_cast<uint64_t>(n), reinterpret_cast<const uint8_t*>(bufs[i])};
        al_col_assign1(env, C, W, 0, al_dom_ent1(env, qep_rel_info(env, dom, 258), 194, &v));
      }
    });
  }
  inFrame(env, [&] {
    for (char* p : bufs) hpFree(env, x_SessHeap, p);
  });
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_hand_calls)->Unit(benchmark::kNanosecond)->Iterations(20000);

}  // namespace
