// GENKEY(a, b) over 1,000,000 rows of two VARCHAR(16) columns through the
// column-expression node's key function (the row pipeline with the keys'
// window and batch, the entity ids, the texts' round trip and
// expGenKeyEval) against a hand-written loop making the same bridge calls
// and the same per-row work over the same texts (target: within 1.3x).
// Over the bridge's lean fake engine with fixed texts; keys per second.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>

#include "bench/qep_row_loop.h"
#include "server/jastrel/exec/expr/expeval.h"
#include "server/jastrel/exec/qep/qepto.h"

namespace {

using namespace qep_bench;

constexpr CID kSrcB = 820, kSrcBDom = 830;
constexpr AID kAttA = 700, kAttB = 701;
constexpr DID kDomA = 805, kDomB = 825;
constexpr WdbDataType kVarchar16 = varcharT | 16;
constexpr uint64_t kKeySlot = 24, kKeyBatch = 2097144;

// Column a's texts "key-a-<i % 97>", b's "b-<i % 89>"; every entity id set.
void fillTexts(const std::string& name, const std::vector<uint64_t>& args, void* buf) {
  if (name == "col_dump") {
    auto* ids = static_cast<EID*>(buf);
    std::fill(ids, ids + args[3], EID{1});
    return;
  }
  if (name != "dom_retrieve") return;
  const uint64_t w = args[4];
  auto* out = static_cast<char*>(buf);
  const bool a = args[1] == kSrc;
  // The window of two sources of width w.
  for (uint64_t i = 0; i < kWindowBytes / (2 * w); i++)
    snprintf(out + i * w, w, a ? "key-a-%u" : "b-%u", static_cast<unsigned>(a ? i % 97 : i % 89));
}

Request& request() {
  static Request r([](char*, uint64_t) {});
  static bool once = [] {
    fakeOnFill(fillTexts);
    fakeSetRelInfo(kAttA, 306, kSrc);
    fakeSetRelInfo(kAttA, 308, kDomA);
    fakeSetRelInfo(kDomA, 258, kSrcDom);
    fakeSetRelInfo(kAttB, 306, kSrcB);
    fakeSetRelInfo(kAttB, 308, kDomB);
    fakeSetRelInfo(kDomB, 258, kSrcBDom);
    return true;
  }();
  (void)once;
  return r;
}

void BM_genkey_node(benchmark::State& state) {
  Request& r = request();
  uint64_t att = 0, rid = 0;
  inFrame(r, [&] {
    rid = qep_rel_create_rel(&r.env, 49);
    att = qep_rel_create_att(&r.env, rid, TEMP_DOM_NATIVE, 65);
  });
  alignas(8) char so[sizeof(qepNexprso) + 2 * sizeof(qepNexprparamso)] = {};
  auto* s = reinterpret_cast<qepNexprso*>(so);
  s->sNParams = 2;
  s->lOper = 1080;
  s->lResltType = characterT | 19;
  s->astParams()[0] = {0, 0, kVarchar16, 0, nullptr};
  s->astParams()[1] = {0, 0, kVarchar16, 0, nullptr};
  alignas(8) char to[sizeof(qepNexprto) + 2 * sizeof(qepNexprparamto)] = {};
  auto* t = reinterpret_cast<qepNexprto*>(to);
  t->plResltRid = &rid;
  t->plResltAtt = &att;
  uint64_t attA = kAttA, attB = kAttB;
  t->astParams()[0].plAtt = &attA;
  t->astParams()[1].plAtt = &attB;
  for (auto _ : state) inFrame(r, [&] { expGenKey(&r.env, s, t); });
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kRows));
}
BENCHMARK(BM_genkey_node)->Unit(benchmark::kMillisecond);

// The same calls and per-row work written out: per window the selection's
// rows, both columns' ids and texts; per row both texts through their SQL
// slot and back, then the key; one load of every key.
void BM_genkey_loop(benchmark::State& state) {
  Request& r = request();
  envblock* env = &r.env;
  const auto w = static_cast<uint64_t>(utlGetDispSize(kVarchar16));
  const uint64_t W = std::min<uint64_t>(kWindowBytes / (2 * w), kRows), B = std::min(kKeyBatch, kRows);
  for (auto _ : state) {
    inFrame(r, [&] {
      const auto n = static_cast<uint64_t>(al_col_info(env, kSrc, 36));
      const SID sel = qep_rel_create_sel(env);
      const CID iter = qep_rel_info(env, sel, 353);
      char* fetch = static_cast<char*>(malloc((2 * w + 16) * W));
      EID* idsA = reinterpret_cast<EID*>(fetch);
      EID* idsB = idsA + W;
      char* textsA = fetch + 16 * W;
      char* textsB = textsA + w * W;
      char* load = static_cast<char*>(malloc(kKeySlot * B));
      auto* vals = static_cast<VALS*>(malloc(offsetof(VALS, u) + B * sizeof(VAL)));
      vals->argc = 0;
      vals->arytype = 0x101;
      vals->coldom = 0;
      char sqlSlot[64], engA[32], engB[32];
      uint64_t pos = W;
      char* slot = load;
      for (uint64_t t = 1; t <= n; t++) {
        if (pos == W) {
          const uint64_t rows = std::min(W, n - t + 1);
          al_col_count(env, iter, kSrc, t, static_cast<uint32_t>(rows));
          al_col_dump(env, kSrc, iter, idsA, static_cast<uint32_t>(rows));
          al_dom_retrieve(env, kSrcDom, kSrc, iter, textsA, w, w - 1);
          al_col_dump(env, kSrcB, iter, idsB, static_cast<uint32_t>(rows));
          al_dom_retrieve(env, kSrcBDom, kSrcB, iter, textsB, w, w - 1);
          pos = 0;
        }
        char* a = textsA + pos * w;
        char* b = textsB + pos * w;
        const bool null = idsA[pos] == 0 || idsB[pos] == 0;
        pos++;
        a[w - 1] = b[w - 1] = '\0';
        VAL& v = vals->u.vals[vals->argc++];
        if (null) {
          v = VAL{0, nullptr};
        } else {
          utlNVal2Ql(env, kVarchar16, sqlSlot, a, 0);
          engA[utlQlVal2N(env, kVarchar16, engA, sqlSlot)] = '\0';
          utlNVal2Ql(env, kVarchar16, sqlSlot, b, 0);
          engB[utlQlVal2N(env, kVarchar16, engB, sqlSlot)] = '\0';
          const char* pv[2] = {engA, engB};
          expKeyVal key{slot, 0};
          expGenKeyEval(2, pv, &key);
          v = VAL{19, reinterpret_cast<const uint8_t*>(slot)};
        }
        slot += kKeySlot;
        if (vals->argc == B || t == n) {
          al_col_count(env, iter, kSrc, t - vals->argc + 1, vals->argc);
          al_col_load(env, kDst, iter, kDstDom, vals);
          vals->argc = 0;
          slot = load;
        }
      }
      utlColIndex(env, kDst);
      al_dom_index(env, kDstDom);
      qep_rel_remove(env, sel, 37);
      free(fetch);
      free(load);
      free(vals);
    });
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kRows));
}
BENCHMARK(BM_genkey_loop)->Unit(benchmark::kMillisecond);

}  // namespace
