// Script expressions compiled once and evaluated per row image, against a
// hand-written loop over the same field texts with std::from_chars and the
// same arithmetic. Heap calls per row are counted (operator new and the
// arena's chunks).
#include <benchmark/benchmark.h>

#include <atomic>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "loader/script/expr.h"
#include "bench/script_rows.h"

using namespace loader;

namespace {
// The benchmark builds two expression trees by hand, compiles them, then runs them over prepared
// row images; a second one does the same arithmetic directly on the field texts. Both take an
// argument that selects the condition, the value or both. This counter is raised by the replaced
// global operator new, and the evaluator benchmark reads it before and after its loop to report
// heap calls per row. Only the difference means anything, as allocations from the whole process
// land here.
std::atomic<int64_t> g_News{0};
}  // namespace

// A replacement must be in the global namespace to take effect. The default array form forwards to
// it, so new[] is counted as well. malloc(0) may return null, which would look like a failure, so
// at least one byte is asked for.
__attribute__((noinline)) void* operator new(size_t n) {
  g_News.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
// The memory came from malloc above, so both forms of delete must give it to free.
__attribute__((noinline)) void operator delete(void* p) noexcept { std::free(p); }
__attribute__((noinline)) void operator delete(void* p, size_t) noexcept { std::free(p); }

namespace {

constexpr int kRows = 1000000;
constexpr int kFields = 4;  // a, b, c, d

using scriptbench::Rows;  // kRows images of (4 + 3) x 16 bytes

Rows& Prepared() {
  static Rows rows = [] {
    Rows r(kFields);
    scriptbench::XorShift next;
    auto number = [&] {
      int digits = 1 + static_cast<int>(next() % 9);
      std::string s;
      // Nine digits at most always fit an int32_t. Leading zeros can occur, and both parsers have
      // to read them as decimal.
      for (int k = 0; k < digits; ++k) s += static_cast<char>('0' + next() % 10);
      return s;
    };
    r.Build(kRows, kFields, [&](int k) -> std::string {
      // Two rows in three hold "xyz"; the others hold a shorter text, so the comparison fails on
      // length.
      if (k == 2) return next() % 3 ? "xyz" : "xy";
      return number();
    });
    return r;
  }();
  return rows;
}

void BM_ScriptExpressions(benchmark::State& state) {
  Rows& rows = Prepared();
  const int64_t which = state.range(0);  // 0 both, 1 the condition, 2 the value
  CExprSpace space;
  CEContext* ctx = space.Make<CEContext>(space);
  auto* a = space.Make<CEIntFieldOpr>(space, 0, "a", 1);
  auto* b = space.Make<CEIntFieldOpr>(space, 1, "b", 1);
  auto* c = space.Make<CECharFieldOpr>(space, 2, "c");
  auto* d = space.Make<CEFloatFieldOpr>(space, 3, "d", 1);
  // INT(a) * 3 + INT(b) > 100 && c == 'xyz'
  auto* cond = space.Make<CLogicExp>(space, ctx);
  // Operands and actions are pushed in postfix order, each action working on what was pushed
  // before it. For a = 20, b = 50, c = "xyz": 20 * 3 = 60, 60 + 50 = 110, 110 > 100 holds, the
  // texts match, and the result is true.
  cond->PushOperand(a);
  cond->PushOperand(space.Make<CEIntConstOpr>(3));
  cond->PushAction(space.Make<CEMulAct>());
  cond->PushOperand(b);
  cond->PushAction(space.Make<CEPlusAct>());
  cond->PushOperand(space.Make<CEIntConstOpr>(100));
  cond->PushAction(space.Make<CEGtAct>());
  cond->PushOperand(c);
  cond->PushOperand(space.Make<CECharConstOpr>(space, "xyz", 3));
  cond->PushAction(space.Make<CEEqAct>());
  cond->PushAction(space.Make<CEAndAct>());
  // INT(a) + FLOAT(d)
  auto* value = space.Make<CFieldExp>(space, ctx);
  // The same operand objects a and d serve here; both expressions share one context, so the
  // operands are evaluated once per row.
  value->PushOperand(a);
  value->PushOperand(d);
  value->PushAction(space.Make<CEPlusAct>());
  if (!cond->Compile() || !value->Compile()) {
    state.SkipWithError("compile");
    return;
  }
  CEFamily* family = space.GetThreadFamily();
  auto* impl = static_cast<CEFamilyImpl*>(family);
  // The starting counts are taken after compiling, so setup is left out of the per-row figure.
  int64_t news = g_News.load();
  int32_t chunks = impl->Arena().ChunkCount();
  int64_t trues = 0;
  double sum = 0;
  for (auto _ : state) {
    for (int i = 0; i < kRows; ++i) {
      // Operands are evaluated before either expression; a row where that fails is skipped.
      if (!ctx->EvaluateOperands(rows.Image(i), true, family, nullptr)) continue;
      if (which != 2) {
        const CEValue* t = cond->Evaluate(family);
        trues += t && t->value.nInt;
      }
      if (which != 1)
        if (const CEValue* v = value->Evaluate(family)) sum += v->value.dFloat;
      // Release comes last because the values returned by Evaluate are still read above.
      ctx->Release(family);
    }
  }
  benchmark::DoNotOptimize(trues);
  benchmark::DoNotOptimize(sum);
  const double rowsDone = static_cast<double>(state.iterations()) * kRows;
  state.counters["heap_per_row"] =
      static_cast<double>(g_News.load() - news + impl->Arena().ChunkCount() - chunks) / rowsDone;
  state.SetItemsProcessed(static_cast<int64_t>(rowsDone));
}

// The same condition and value, by hand.
void BM_HandWritten(benchmark::State& state) {
  Rows& rows = Prepared();
  const int64_t which = state.range(0);
  int64_t trues = 0;
  double sum = 0;
  for (auto _ : state) {
    for (int i = 0; i < kRows; ++i) {
      const CRowField* f = rows.Image(i)->Fields();
      int32_t a = 0, b = 0;
      double d = 0;
      // from_chars is given the end of the text, so no terminator is needed; a field that fails to
      // parse skips the row.
      if (std::from_chars(f[0].pText, f[0].pText + f[0].nLength, a).ec != std::errc()) continue;
      if (std::from_chars(f[1].pText, f[1].pText + f[1].nLength, b).ec != std::errc()) continue;
      if (std::from_chars(f[3].pText, f[3].pText + f[3].nLength, d).ec != std::errc()) continue;
      if (which != 2) {
        // The product is formed in double because a * 3 can pass the int32_t limit: 800,000,000 *
        // 3 = 2,400,000,000 is above 2,147,483,647, and such a row adds nothing to trues. The sum
        // with b gets the same check.
        const double left = static_cast<double>(a) * 3;
        if (left <= 2147483647.0) {
          const double s = left + b;
          if (s <= 2147483647.0)
            trues += s > 100 && f[2].nLength == 3 && memcmp(f[2].pText, "xyz", 3) == 0;
        }
      }
      if (which != 1) sum += a + d;
    }
  }
  benchmark::DoNotOptimize(trues);
  benchmark::DoNotOptimize(sum);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kRows);
}

BENCHMARK(BM_ScriptExpressions)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HandWritten)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

}  // namespace
