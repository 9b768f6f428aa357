// The plan header and blob: FillQepHeader then BuildQepBlob for a statement
// of 20 inputs, 200 result columns, 400 column symbols and 20 table
// instances (code: a scan per instance and a node per result column; data: a
// value slot per result column), against memcpy of the blob's bytes into a
// buffer of that size, timed in the same run.
// BM_blob: "over_memcpy" is the header and blob's time over the copy's
// (target at most 3); "fill_ns" the header's share of "build_ns";
// "blob_bytes" the blob's size.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "bench/bench_clock.h"
#include "bench/prs_request.h"
#include "server/jastrel/exec/qep/format/qepfmt.h"
#include "server/jastrel/opt/opt.h"
#include "server/jastrel/opt/optlink.h"
#include "server/jastrel/psm/psmseg.h"
#include "server/jastrel/util/heap.h"
#include "server/jastrel/util/mob.h"

namespace {

// Prepares one statement's symbol tables, projection list and plan segments by hand, then
// repeatedly fills the header and builds the blob from them, timing a plain memory copy of equal
// size after each build. The Statement is set up once and reused by all rounds; just the finished
// blob is freed in between. A trial build before the loop supplies the size for the copy's
// buffers.
constexpr int64_t kInputs = 20;
constexpr int64_t kOutputs = 200;
constexpr int64_t kColumns = 400;
constexpr int64_t kTables = 20;
constexpr int64_t kProjWords = 9;

// st keeps raw pointers into these vectors, so they must not be resized, nor the Statement copied,
// once the constructor has run.
struct Statement : PrsBenchRequest {
  std::vector<XLONG> vars = std::vector<XLONG>(kInputs * 3);
  std::vector<XLONG> proj = std::vector<XLONG>(kOutputs * kProjWords);
  std::vector<semCST_t> cst = std::vector<semCST_t>(kColumns);
  std::vector<TableInfo_t> tables = std::vector<TableInfo_t>(kTables);
  optPlanInfo_t st{};
  MOB mob = nullptr;

  Statement() {
    const WdbDataType types[] = {integerT, characterT | 10, varcharT | 10, integerT};
    for (int64_t i = 0; i < kInputs; i++) {
      // Three words an input: type, index, and an offset that steps by 64, so input 2 gets 136.
      vars[3 * i] = types[i % 4];
      vars[3 * i + 1] = i;
      vars[3 * i + 2] = 8 + 64 * i;
    }
    for (int64_t i = 0; i < kOutputs; i++) {
      XLONG* p = proj.data() + i * kProjWords;
      p[semPROJNODE_tag] = 2168;
      p[semPROJNODE_type] = types[i % 4];
      p[semPROJNODE_compiler] = 4096 + 24 * i;
      // The link is a distance in bytes, 9 words * 8 = 72, the same for each node; the last keeps
      // 0, which ends the list.
      if (i + 1 < kOutputs) p[semPROJNODE_next] = kProjWords * 8;
    }
    for (int64_t c = 0; c < kColumns; c++) {
      semCST_t& s = cst[c];
      s.lFlag = 0x03;
      // Columns are dealt round the 20 tables: column 45 goes to table 305, instance 5, as
      // attribute 3. Each table ends up with attributes 1 to 20.
      s.TableId = 300 + c % kTables;
      s.shInstanceNum = c % kTables;
      s.lAid = c / kTables + 1;
      s.lBaseAttOff = 16 * c;
      // Columns 49, 99 and so on up to 399, eight in all, get 0; the others get -1.
      s.sOuterCsn = c % 50 == 49 ? 0 : -1;  // a few outer references
    }
    for (int64_t t = 0; t < kTables; t++) {
      tables[t].u.TableId = 300 + t;
      tables[t].sTin = t;
      tables[t].sTinCount = 1;
      tables[t].lSelOff = 64 * t;
    }
    // Sized from the same counts that FillQepHeader and st receive; changing one without the
    // others would break the header's layout.
    st.lHdrSize = qepHeaderSize(kInputs, kOutputs, kColumns, kTables);
    st.nVariables = kInputs;
    st.nColumns = kColumns;
    st.nTables = kTables;
    st.astColSymTab = cst.data();
    st.astVarSymTab = reinterpret_cast<char*>(vars.data());
    st.astTables = tables.data();
    mob = mobInstantiate(&env, st.lHdrSize + (64 << 10), 16 << 10, x_CallHeap);
    st.pstHeader = static_cast<optQepHeader_t*>(mobAlloc(&env, mob, st.lHdrSize));
    memset(st.pstHeader, 0, static_cast<size_t>(st.lHdrSize));
    st.pstHeader->QEPId = -1;
    st.pstHeader->lVersion = 1;
    // The code segment starts at the header's size, the value BuildQepBlob is also given; the
    // other two start at 0.
    psmInitSegment(&env, &st.Code, SEG_QEP_CODE, st.lHdrSize);
    psmInitSegment(&env, &st.Data, SEG_QEP_DATA, 0);
    psmInitSegment(&env, &st.Thread, SEG_QEP_THREAD, 0);
    // Payloads come to 20 * 128 + 200 * 48 = 12,160 bytes of code and 200 * 16 = 3,200 of data;
    // the thread segment stays empty.
    for (int64_t t = 0; t < kTables; t++) member(&st.Code, 128, t);
    for (int64_t i = 0; i < kOutputs; i++) member(&st.Code, 48, i);
    for (int64_t i = 0; i < kOutputs; i++) member(&st.Data, 16, i);
  }
  // The element comes from mob, so it lives as long as the header. The mask keeps the fill byte
  // within 0 to 127: 130 becomes 2.
  void member(optQepSeg_t* seg, int64_t bytes, int64_t fill) {
    optSegMem_t* m = psmMakeSegElem(&env, mob, bytes);
    m->lType = 1;
    m->lDataLength = bytes;
    memset(m->aData, static_cast<int>(fill & 0x7f), static_cast<size_t>(bytes));
    psmInsertSegMember(&env, seg, m);
  }
};

void BM_blob(benchmark::State& state) {
  Statement s;
  envblock* env = &s.env;
  int64_t bytes = 0;
  {
    char* blob = nullptr;
    FillQepHeader(env, &s.st, kInputs, s.st.astVarSymTab, kOutputs, reinterpret_cast<char*>(s.proj.data()));
    blob = BuildQepBlob(env, &s.st, &bytes, s.st.lHdrSize);
    hpFree(env, x_CallHeap, blob);
  }
  // Both buffers are written here, so the timed copies don't pay for first touching their pages.
  std::vector<char> from(static_cast<size_t>(bytes), 'x');
  std::vector<char> to(static_cast<size_t>(bytes));
  double build = 0, fill = 0, copy = 0;
  int64_t rounds = 0;
  for (auto _ : state) {
    Clock::time_point t0 = Clock::now();
    FillQepHeader(env, &s.st, kInputs, s.st.astVarSymTab, kOutputs, reinterpret_cast<char*>(s.proj.data()));
    Clock::time_point tf = Clock::now();
    int64_t size = 0;
    char* blob = BuildQepBlob(env, &s.st, &size, s.st.lHdrSize);
    benchmark::DoNotOptimize(blob);
    benchmark::ClobberMemory();
    Clock::time_point t1 = Clock::now();
    memcpy(to.data(), from.data(), static_cast<size_t>(bytes));
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
    Clock::time_point t2 = Clock::now();
    // t0 to t1 spans header and blob, so fill is a part of build and not an addition to it.
    build += secs(t0, t1);
    fill += secs(t0, tf);
    copy += secs(t1, t2);
    rounds++;
    // Freed after the last clock reading, so the counters leave it out, although the benchmark's
    // own reported time includes it.
    hpFree(env, x_CallHeap, blob);
  }
  state.counters["blob_bytes"] = static_cast<double>(bytes);
  state.counters["build_ns"] = rounds ? build / rounds * 1e9 : 0;
  state.counters["fill_ns"] = rounds ? fill / rounds * 1e9 : 0;
  state.counters["memcpy_ns"] = rounds ? copy / rounds * 1e9 : 0;
  state.counters["over_memcpy"] = copy > 0 ? build / copy : 0;
  // Must come after the last round, since each one reuses the header and segments held in this
  // heap.
  hpFreeAll(env, x_CallHeap);  // the header, the segments and their memory object
}
BENCHMARK(BM_blob)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
