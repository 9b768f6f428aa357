// The row pipeline's benchmarks' request over the bridge's lean fake engine
// (recording off; its retrieve fills every field of the window with fill's
// texts) and the hand-written loop they measure the pipeline against: the
// same bridge calls (one al_col_count and al_dom_retrieve per window, one
// al_col_count and al_col_load per batch, the selection, the two index
// builds) with a row function per text.
#pragma once

#include <cstdlib>
#include <cstring>
#include <vector>

#include "server/jastrel/exec/qep/qeprow.h"
#include "server/jastrel/util/corvane/corvane.h"
#include "server/jastrel/util/corvane/testing/fake_engine.h"
#include "server/jastrel/util/except.h"
#include "server/jastrel/util/heap.h"
#include "server/jastrel/util/xtrace.h"

namespace qep_bench {

constexpr CID kSrc = 800, kSrcDom = 810, kDst = 900, kDstDom = 910;
constexpr uint64_t kRows = 1000000;
constexpr uint64_t kWindowBytes = 524288, kBatch = 262136;

// Writes field i of a window (w bytes, terminated).
using FillFn = void (*)(char* field, uint64_t i);

struct Request {
  explicit Request(FillFn fill) {
    excStackInit(&stack);
    env.exceptions = &stack;
    env.xactive = &user;
    env.pstThisThread = &thread;
    fakeLean(true);
    fakeRecord(false);
    fakeSetInfo(kSrc, 36, kRows);
    fakeSetPair(5000, 5001);
    static FillFn fillFn;
    fillFn = fill;
    fakeOnFill([](const std::string& name, const std::vector<uint64_t>& args, void* buf) {
      if (name != "dom_retrieve") return;
      const uint64_t w = args[4];
      auto* out = static_cast<char*>(buf);
      const uint64_t fields = kWindowBytes / w;
      for (uint64_t i = 0; i < fields; i++) fillFn(out + i * w, i);
    });
    user.trncor = 1;
    user.lIsoLevel = 1001;
    xTraceLevel = 0;
    xSuppressTrace = 0;
    if (x_startup.maxusers < 1) x_startup.maxusers = 1;
    utlCreateGlobalHeaps(&env, false);
    user.pvTempPool = TempPoolInitialize(&env);
  }
  excStack_t stack;
  userctrl user{};
  ThreadInfo thread;
  envblock env{};
};

template <class F>
void inFrame(Request& r, F&& f) {
  excStatus_t st;
  excTry(r.env.exceptions, st, f, [](excStatus_t&) {}, [](excStatus_t&) {});
}

// The pipeline's calls written out by hand for one source of field width w
// into slots of L bytes; row(text, slot) gives the value's length.
template <class Row>
void handLoop(envblock* env, uint64_t w, uint64_t L, Row&& row) {
  const uint64_t W = kWindowBytes / w, B = kBatch;
  const auto n = static_cast<uint64_t>(al_col_info(env, kSrc, 36));
  const SID sel = qep_rel_create_sel(env);
  const CID iter = qep_rel_info(env, sel, 353);
  char* fetch = static_cast<char*>(malloc(w * W));
  char* load = static_cast<char*>(malloc(L * B));
  auto* vals = static_cast<VALS*>(malloc(offsetof(VALS, u) + B * sizeof(VAL)));
  vals->argc = 0;
  vals->arytype = 0x101;
  vals->coldom = 0;
  uint64_t pos = W;
  char* slot = load;
  for (uint64_t t = 1; t <= n; t++) {
    if (pos == W) {
      const uint64_t rows = W < n - t + 1 ? W : n - t + 1;
      al_col_count(env, iter, kSrc, t, static_cast<uint32_t>(rows));
      al_dom_retrieve(env, kSrcDom, kSrc, iter, fetch, w, w - 1);
      pos = 0;
    }
    char* text = fetch + pos++ * w;
    text[w - 1] = '\0';
    VAL& v = vals->u.vals[vals->argc++];
    if (text[0] == '\0' || (text[0] == ' ' && text[1] == '\0')) {
      v = VAL{0, nullptr};
    } else {
      const int64_t len = row(text, slot);
      v = VAL{static_cast<uint64_t>(len), reinterpret_cast<const uint8_t*>(slot)};
    }
    slot += L;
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
}

}  // namespace qep_bench
