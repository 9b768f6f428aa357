// The connection's side of three-phase blocks: 16 blocks of 65,536 4-byte
// tokens and 16 blocks of 65,536 decimal values of a value-coded domain
// (type 164, written as texts) copied into a slot, against a loop that only
// copies the same bytes into a preallocated slot with memcpy.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/math/cnum.h"
#include "server/jastrel/load/load3.h"
#include "server/jastrel/util/corvane/testing/fake_engine.h"
#include "server/jastrel/util/except.h"
#include "server/jastrel/util/heap.h"

namespace {

// Measures how fast blocks of tokens or decimal values are taken into a load slot, with plain
// memcpy of the same bytes as the yardstick. FillSession supplies the environment, user and load
// state that the fill functions work on, and Field wraps a block's bytes in the descriptor they
// read. Each benchmark builds its block before the clock starts and sends it kBlocks times per
// iteration. All of them count the same number of items, so their rates compare directly.
constexpr int kBlocks = 16;
constexpr int64_t kCount = 65536;
constexpr DID kDomain = 70;

// The environment, user, load globals and slot point at one another's members, so the object must
// stay where it was built.
struct FillSession {
  excStack_t stack;
  envblock env{};
  userctrl user{};
  LoadGlobals3 g{};
  LoadColInfo3 col{};
  int64_t sent = kCount;
  int32_t tokensSent = 0;
  LoadSlotInfo3 slot{};
  FillSession() {
    excStackInit(&stack);
    env.exceptions = &stack;
    env.curdb = -1;
    env.xactive = &user;
    utlCreateGlobalHeaps(&env, false);
    fakeReset();
    fakeLean(true);
    fakeRecord(false);
    col.ulAttr = 1001;
    col.lDomainId = kDomain;
    col.lVtype = 164;
    col.siNullable = 1;
    g.lNumCols = 1;
    g.pstLoadInfo = &col;
    g.plSentValues = &sent;
    g.pbTokensSent = &tokensSent;
    user.p3Phaze = &g;
    slot.pstInfo = &col;
  }
  ~FillSession() {
    // The load state is a member of this object, so the user lets go of it before the slot's
    // buffers and the heaps are released. If no fill ran, both pointers are null and free does
    // nothing.
    user.p3Phaze = nullptr;
    std::free(slot.pcBuff);
    std::free(slot.pstVals);
    utlDestroyGlobalHeaps(&env);
  }
};

// The descriptor's sqldata points into this object's own string, so a copy would still refer to
// the source's bytes. The block builders return a temporary that is constructed directly in the
// caller's variable, which keeps the pointer right.
struct Field {
  std::string bytes;
  std::vector<char> area;
  Field(int32_t width, std::string data) : bytes(std::move(data)), area(SQLDASIZE(1)) {
    sqlvar* v = var();
    v->sqltype = 6;
    v->sqllen = width;
    v->sqldata = bytes.data();
  }
  sqlvar* var() { return sqlda_var(reinterpret_cast<sqlda*>(area.data()), 0); }
};

Field tokenBlock() {
  std::string b(static_cast<size_t>(kCount) * 4, '\0');
  for (int64_t i = 0; i < kCount; i++) {
    // Tokens run from 1 to 65536, each once and none of them zero.
    const uint32_t t = static_cast<uint32_t>(i % kCount + 1);
    memcpy(&b[static_cast<size_t>(i) * 4], &t, 4);
  }
  return Field(4, b);
}
Field valueBlock() {
  std::string b(static_cast<size_t>(kCount) * CNUM_LEN, '\0');
  for (int64_t i = 0; i < kCount; i++) {
    CNUM n[CNUM_LEN] = {};
    // Distinct, rising values with both signs: row 0 gives -100000, row 12 gives -4972 and row 13
    // gives 2947.
    slb2ctml(n, i * 7919 - 100000);
    memcpy(&b[static_cast<size_t>(i) * CNUM_LEN], n, CNUM_LEN);
  }
  return Field(CNUM_LEN, b);
}

void BM_TokenBlocks(benchmark::State& state) {
  FillSession s;
  Field f = tokenBlock();
  s.col.bDomainSkipped = 0;
  for (auto _ : state)
    for (int b = 0; b < kBlocks; b++)
      if (FillTokenBuffer(&s.env, kCount, f.var(), &s.slot, false) < 0) state.SkipWithError("block refused");
  state.SetItemsProcessed(state.iterations() * kBlocks * kCount);
}
BENCHMARK(BM_TokenBlocks)->Unit(benchmark::kMicrosecond);

void BM_DecimalValueBlocks(benchmark::State& state) {
  FillSession s;
  Field f = valueBlock();
  for (auto _ : state)
    for (int b = 0; b < kBlocks; b++)
      if (FillDomainBuffer(&s.env, static_cast<int64_t>(kDomain), kCount, f.var(), &s.slot) < 0)
        state.SkipWithError("block refused");
  state.SetItemsProcessed(state.iterations() * kBlocks * kCount);
}
BENCHMARK(BM_DecimalValueBlocks)->Unit(benchmark::kMicrosecond);

// The anchor: the block's bytes copied into a preallocated slot.
void copyBlocks(benchmark::State& state, Field f) {
  // Allocated once, outside the timed loop, so the anchor pays for no allocation.
  std::vector<char> slot(f.bytes.size());
  for (auto _ : state) {
    for (int b = 0; b < kBlocks; b++) {
      memcpy(slot.data(), f.bytes.data(), f.bytes.size());
      // Makes the compiler treat the copied bytes as used; otherwise it could drop the repeated
      // memcpy.
      benchmark::ClobberMemory();
    }
  }
  state.SetItemsProcessed(state.iterations() * kBlocks * kCount);
}
void BM_CopyTokenBlocks(benchmark::State& state) { copyBlocks(state, tokenBlock()); }
void BM_CopyValueBlocks(benchmark::State& state) { copyBlocks(state, valueBlock()); }
BENCHMARK(BM_CopyTokenBlocks)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CopyValueBlocks)->Unit(benchmark::kMicrosecond);

}  // namespace
