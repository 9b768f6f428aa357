// GENKEY over four texts of 8 to 30 bytes per row through the expression
// evaluator, against OpenSSL's MD5 over the same bytes with the same
// separators (one reused digest context, as a caller would keep it).
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <string>
#include <vector>

#include "loader/script/expr.h"
#include "loader/script/functions.h"

using namespace loader;

namespace {

constexpr int kRows = 1000000;
constexpr int kFields = 4;

struct Rows {
  std::string text;
  std::vector<uint64_t> images;
  size_t stride = CRowImage::SizeFor(kFields) / 8;
  CRowImage* Image(int i) { return reinterpret_cast<CRowImage*>(images.data() + static_cast<size_t>(i) * stride); }
};

Rows& Prepared() {
  static Rows rows = [] {
    Rows r;
    std::vector<std::pair<size_t, int32_t>> spans;
    uint64_t seed = 88172645463325252ull;
    auto next = [&] {
      seed ^= seed << 13;
      seed ^= seed >> 7;
      seed ^= seed << 17;
      return seed;
    };
    for (int i = 0; i < kRows * kFields; ++i) {
      const int n = 8 + static_cast<int>(next() % 23);
      spans.push_back({r.text.size(), n});
      for (int k = 0; k < n; ++k) r.text += static_cast<char>('a' + next() % 26);
    }
    r.images.assign(static_cast<size_t>(kRows) * r.stride, 0);
    for (int i = 0; i < kRows; ++i)
      for (int k = 0; k < kFields; ++k) {
        auto [pos, len] = spans[static_cast<size_t>(i * kFields + k)];
        r.Image(i)->Fields()[k].pText = r.text.data() + pos;
        r.Image(i)->Fields()[k].nLength = len;
      }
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
  static const unsigned char kSeparator = 0xFF;
  unsigned char x = 0;
  for (auto _ : state) {
    for (int i = 0; i < kRows; ++i) {
      const CRowField* f = rows.Image(i)->Fields();
      EVP_DigestInit_ex(md, EVP_md5(), nullptr);
      for (int k = 0; k < kFields; ++k) {
        EVP_DigestUpdate(md, f[k].pText, static_cast<size_t>(f[k].nLength));
        EVP_DigestUpdate(md, &kSeparator, 1);
      }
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
