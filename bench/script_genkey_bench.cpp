// GENKEY over four texts of 8 to 30 bytes per row through the expression
// evaluator, against OpenSSL's MD5 over the same bytes with the same
// separators (one reused digest context, as a caller would keep it).
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <string>
#include <vector>

#include "loader/script/expr.h"
#include "loader/script/functions.h"
#include "bench/script_rows.h"

using namespace loader;

namespace {

// Both benchmarks hash the same prepared rows, one through a compiled expression and one by
// calling OpenSSL directly on the field texts. The rows are built once on first use, outside the
// timed loops. In each loop one byte of every result is XORed into x, which DoNotOptimize keeps
// alive.
constexpr int kRows = 1000000;
constexpr int kFields = 4;

using scriptbench::Rows;

Rows& Prepared() {
  static Rows rows = [] {
    Rows r(kFields);
    scriptbench::XorShift next;
    r.Build(kRows, kFields, [&](int) {
      // next() % 23 is 0 to 22, so lengths run from 8 to 30 and a row hashes 36 to 124 bytes,
      // separators included.
      std::string s(8 + static_cast<size_t>(next() % 23), ' ');
      for (char& c : s) c = static_cast<char>('a' + next() % 26);
      return s;
    });
    return r;
  }();
  return rows;
}

void BM_GenKey(benchmark::State& state) {
  Rows& rows = Prepared();
  CExprSpace space;
  CEContext* ctx = space.Make<CEContext>(space);
  auto* exp = space.Make<CFieldExp>(space, ctx);
  const char* names[kFields] = {"a", "b", "c", "d"};
  for (int k = 0; k < kFields; ++k) exp->PushOperand(space.Make<CECharFieldOpr>(space, k, names[k]));
  // The four field operands go in first, in order a to d; the function's action follows and is
  // created for that same number of arguments.
  exp->PushAction(FindFunction("GENKEY")->pFactory(space, kFields));
  if (!exp->Compile()) {
    state.SkipWithError("compile");
    return;
  }
  CEFamily* family = space.GetThreadFamily();
  unsigned char x = 0;
  for (auto _ : state) {
    for (int i = 0; i < kRows; ++i) {
      if (!ctx->EvaluateOperands(rows.Image(i), true, family, nullptr)) continue;
      // The result text is read before Release ends the row's evaluation.
      if (const CEValue* v = exp->Evaluate(family)) x ^= static_cast<unsigned char>(v->value.pText[0]);
      ctx->Release(family);
    }
  }
  benchmark::DoNotOptimize(x);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kRows);
}

void BM_OpenSslMd5(benchmark::State& state) {
  Rows& rows = Prepared();
  EVP_MD_CTX* md = EVP_MD_CTX_new();
  // Marks where a field ends, so "ab", "c" and "a", "bc" hash differently. The byte cannot occur
  // in the texts, which are lowercase letters.
  static const unsigned char kSeparator = 0xFF;
  unsigned char x = 0;
  for (auto _ : state) {
    for (int i = 0; i < kRows; ++i) {
      const CRowField* f = rows.Image(i)->Fields();
      // Initializing again resets the reused context, so no state carries over from the previous
      // row and no context is allocated per row.
      EVP_DigestInit_ex(md, EVP_md5(), nullptr);
      for (int k = 0; k < kFields; ++k) {
        EVP_DigestUpdate(md, f[k].pText, static_cast<size_t>(f[k].nLength));
        // The separator follows every field, the last one included.
        EVP_DigestUpdate(md, &kSeparator, 1);
      }
      // An MD5 digest is 16 bytes long.
      unsigned char digest[16];
      unsigned int n = 0;
      EVP_DigestFinal_ex(md, digest, &n);
      x ^= digest[0];
    }
  }
  EVP_MD_CTX_free(md);
  benchmark::DoNotOptimize(x);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kRows);
}

BENCHMARK(BM_GenKey)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenSslMd5)->Unit(benchmark::kMillisecond);

}  // namespace
