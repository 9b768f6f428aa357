// The insert root: EmitQep of INSERT INTO w VALUES (100001, ..., 100500)
// (500 constants) into a table with 10 foreign keys, 5 referenced keys of 3
// referencing keys each, 5 checks and 3 unique keys (their sets looked up,
// so pinned, each round, as the optimizer would), dependencies recorded,
// against the anchor: memcpy of the same number of node words from a
// prepared buffer plus the same number of depInsertDep calls.
// "over_anchor" is emission's time over the anchor's (target at most 3).
// Emission asks the engine for each target attribute's domain, 500 calls
// through the bridge: "domains_us" times those calls alone, and
// "rest_over_anchor" is emission without them over the anchor. The engine
// double answers lean (no call record), as an engine would.
#include <cstring>
#include <string>
#include <vector>

#include "bench/opt_emit_request.h"
#include "server/jastrel/dd/dd.h"
#include "server/jastrel/util/corvane/corvane.h"
#include "server/jastrel/util/corvane/testing/fake_engine.h"

namespace {

constexpr int kColumns = 500;
constexpr int64_t kTable = 12;

void registerSets(envblock* env) {
  std::vector<ddFakeForeignKey> fks;
  for (int64_t i = 0; i < 10; i++) fks.push_back({1000 + i, 2000 + i, 0, {i + 1}});
  ddFakeAddChildConstraints(env, kTable, 0, fks);
  std::vector<ddFakeReferencedKey> keys;
  for (int64_t i = 0; i < 5; i++) {
    ddFakeReferencedKey k{1100 + i, {20 + i}, {}};
    for (int64_t j = 0; j < 3; j++) k.children.push_back({1200 + 3 * i + j, ddCONS_DEL_RESTRICT, 0, 0, 0});
    keys.push_back(k);
  }
  ddFakeAddParentConstraints(env, kTable, 0, keys);
  std::vector<ddFakeCheck> checks;
  for (int64_t i = 0; i < 5; i++) checks.push_back({1300 + i, 2300 + i});
  ddFakeAddCheckConstraints(env, kTable, 0, checks);
  ddFakeAddUniqConstraints(env, kTable, 0, {{1400, 2400, {1}}, {1401, 2401, {2}}, {1402, 2402, {3, 4}}});
}

void BM_insert(benchmark::State& state) {
  fakeLean(true);
  OptEmitRequest r(kColumns);
  r.user.trncor = 1;  // the attributes' domains are asked in the user's transaction
  registerSets(&r.env);
  std::vector<EID> aids;
  for (int64_t a = r.aid - kColumns + 1; a <= r.aid; a++) {
    aids.push_back(static_cast<EID>(a));
    fakeSetRelInfo(static_cast<EID>(a), WHAT_ATT_REL_DOMS, 200);
  }
  std::string text = "insert into w values (";
  for (int k = 1; k <= kColumns; ++k) text += (k > 1 ? ", " : "") + std::to_string(100000 + k);
  text += ")";
  int64_t nodeBytes = 0, deps = 0;
  double compact = 0, emit = 0;
  const int64_t rounds = r.rounds(
      state, text,
      [&](PlanBuild& b, char*) {
        b.st().mobDepends = mobInstantiate(&r.env, 1024, 1024, x_CallHeap);
        return b.node(INSERT_NODE, b.insertInfo(), {});
      },
      &compact, &emit);
  if (rounds == 0) return;
  // The node's size and dependency count, as the generator sizes them.
  nodeBytes = 136 + 72 * kColumns + 10 * (32 + 24) + 5 * (32 + 24 + 3 * 16) + 5 * 16 + 2 * (32 + 8) + (32 + 16);
  deps = 1 + 10 + 5 + 5 + 3;

  // The anchor, timed over as many rounds.
  std::vector<char> source(static_cast<size_t>(nodeBytes), '\x5a');
  std::vector<char> target(static_cast<size_t>(nodeBytes));
  MOB mob = mobInstantiate(&r.env, 1024, 1024, x_CallHeap);
  const int64_t id[2] = {1, 0};
  Clock::time_point a0 = Clock::now();
  for (int64_t k = 0; k < rounds; k++) {
    memcpy(target.data(), source.data(), source.size());
    benchmark::DoNotOptimize(target.data());
    for (int64_t d = 0; d < deps; d++) depInsertDep(&r.env, mob, id, 'C');
    mobReset(&r.env, mob, 0);
  }
  const double anchor = secs(a0, Clock::now());

  // The domain asks alone, as many rounds.
  Clock::time_point d0 = Clock::now();
  for (int64_t k = 0; k < rounds; k++)
    for (EID a : aids) benchmark::DoNotOptimize(qep_rel_info(&r.env, a, WHAT_ATT_REL_DOMS));
  const double domains = secs(d0, Clock::now());
  state.counters["over_anchor"] = emit / anchor;
  state.counters["rest_over_anchor"] = (emit - domains) / anchor;
  state.counters["domains_us"] = domains * 1e6 / static_cast<double>(rounds);
  state.counters["emit_us"] = emit * 1e6 / static_cast<double>(rounds);
  state.counters["anchor_us"] = anchor * 1e6 / static_cast<double>(rounds);
}
BENCHMARK(BM_insert)->Unit(benchmark::kMicrosecond);

}  // namespace
